// Filled in the program by java/install/swiqueue.cpp and
// security/ui/suistartup.cpp.
// Document scripting's calls the preferences make (the software-installation
// object their configuration scripts see) and scripting's own calls up into
// the dialogs (a script error page shown as an HTML alert) and into software
// installation (which sits above it with the Java integration). Scripting
// sits below the dialogs and far above the preferences; a slot nobody
// installed logs its name and fails. A test installs its own double.
#pragma once

#include <cstdint>

struct ScriptContext;
struct ScriptObject;

// Defines the software-installation object AutoInstall on the global object
// of a script context; false when it could not be defined.
bool lk_DefineAutoInstall(ScriptContext* cx, ScriptObject* global);

struct ViewContext;
// Shows an HTML page text in an alert dialog over the window (OK only);
// false when it could not be shown.
bool FE_ShowHTMLAlert(ViewContext* context, const char* html);

// Starts installing the software package at the address for the window
// with the flags (software installation's own start, which also checks that
// installation is enabled); false when it was not started.
bool FE_StartSoftwareInstall(ViewContext* context, const char* address, int32_t flags);

struct FE_ScriptingOps {
  bool (*defineAutoInstall)(ScriptContext* cx, ScriptObject* global);
  bool (*showHTMLAlert)(ViewContext* context, const char* html);
  bool (*startSoftwareInstall)(ViewContext* context, const char* address, int32_t flags);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallScriptingOps(const FE_ScriptingOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetScriptingOps();
