// Document scripting: the calls other subsystems make into it.
#pragma once

struct ScriptContext;
struct ScriptObject;

// Defines the software-installation object AutoInstall on the global object
// of a script context; false when it could not be defined.
bool lk_DefineAutoInstall(ScriptContext* cx, ScriptObject* global);
