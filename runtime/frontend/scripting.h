// Document scripting's calls the preferences make: the software-installation
// object their configuration scripts see. Scripting sits far above the
// preferences; until software installation exists nobody installs the
// slot, and it answers that the object could not be defined after logging
// its name. A test installs its own double.
#pragma once

struct ScriptContext;
struct ScriptObject;

// Defines the software-installation object AutoInstall on the global object
// of a script context; false when it could not be defined.
bool lk_DefineAutoInstall(ScriptContext* cx, ScriptObject* global);

struct ScriptingServices {
  bool (*defineAutoInstall)(ScriptContext* cx, ScriptObject* global);
};

// The table in use; the non-null slots of `services` replace the current
// ones.
void FE_InstallScriptingServices(const ScriptingServices& services);
// Every slot back to its default, and the reports of slots not installed
// forgotten (tests).
void FE_ResetScriptingServices();
