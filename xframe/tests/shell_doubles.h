// Test doubles of the shell that frames call, with the switches tests turn:
// the live-context list behaves like the shell's, the rest answers from
// these fields. Test code only.
#pragma once

#include <map>
#include <string>
#include <vector>

// The link targets frames open ("openTargetUrl"); toolbar_test.cpp records
// them in place of the frame layer's opener.
extern std::vector<std::string> g_targets;

#include <X11/Intrinsic.h>

#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"

namespace xfdouble {
struct Shell {
  Widget top = nullptr;
  bool startupDone = true;
  bool editorLockedOut = false;
  bool conference = false;
  const char* calendarPath = nullptr;
  const char* conferencePath = nullptr;
  const char* hostOnDemandPath = nullptr;
  std::vector<char*> restartArgs;
  std::vector<ViewContext*> live;             // most recently used first
  std::vector<std::string> served;            // shells made remote-control targets
  std::map<std::string, std::string> texts;   // the global resource texts
  std::vector<ViewContext*> logoClicks;       // fe_LogoCommand's contexts
  const fe_LogoImages* customLogo = nullptr;  // what start-up "loaded"
  std::vector<std::string> loads;             // FE_OpenURLInContext's addresses
  // Set by tests that need FE_OpenURLInContext's loads to run: its answer.
  int (*openURL)(ViewContext* context, URLRecord* url) = nullptr;
  std::vector<std::string> newWindows;     // FE_NewWindowContext's addresses
  std::vector<std::string> loadsInto;      // fe_LoadURLInto's addresses
  std::vector<std::string> copiedLinks;    // fe_CopyURLToSelections's addresses
  std::vector<ViewContext*> securityInfo;  // fe_ShowSecurityInfo's contexts
};
Shell& shell();
}  // namespace xfdouble
