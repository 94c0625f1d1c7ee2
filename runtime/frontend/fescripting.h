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

struct FE_ScriptingOps {
  bool (*defineAutoInstall)(ScriptContext* cx, ScriptObject* global);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallScriptingOps(const FE_ScriptingOps& ops);
// Every slot back to its default.
void FE_ResetScriptingOps();
