// Interim frame layer: the radio and wizard pages have no
// address until their components are installed, and a frame layer linked
// without the shell has no shutdown to run.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "runtime/frontend/fealerts.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xframe/dashboard.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"
#include "xframe/xframe.h"

__attribute__((weak)) const char* fe_RadioPageAddress() { return nullptr; }
__attribute__((weak)) const char* fe_WizardPageAddress() { return nullptr; }
// The program's shell runs the other subsystems' shutdowns (shell/shutdown.cpp);
// a frame layer linked without the shell has none to run.
__attribute__((weak)) void fe_FrameShutdownServices() {}

// ---- Views' neighbours -------------------------------------------------------------
// The network library will stop the loads of a window tree; until then a
// window tree is busy while its front end counts loads.

#include "runtime/xp_list.h"
#include "xframe/view.h"

__attribute__((weak)) bool fe_ContextTreeActive(ViewContext* context) {
  if (!context) return false;
  if (context->feData && (context->feData->busy || context->feData->loadCount > 0)) return true;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor)))
    if (fe_ContextTreeActive(cell)) return true;
  return false;
}
