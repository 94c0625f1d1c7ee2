// The software-installation trigger the configuration scripts see: the
// object "AutoInstall" with its version class "VersionInfo", and the global
// functions alert, prompt and getPlatform, defined in the preference
// engine's script context. Installs themselves go through the front end's
// scripting table (FE_StartSoftwareInstall).
#pragma once

#include <cstdint>

struct ScriptContext;
struct ScriptObject;

struct LkVersion {
  int32_t major, minor, release, build;
};

// 4 or -4 when only one record exists; else the first differing field
// decides: major +-4, minor +-3, release +-2, build +-1 (positive when a's
// is greater); 0 when equal.
int lk_CompareVersions(const LkVersion* a, const LkVersion* b);
// The four properties "major", "minor", "release", "build" as integers;
// missing or non-numeric properties read as 0.
bool lk_SetVersionProperties(ScriptContext* cx, const LkVersion* version, ScriptObject* object);
bool lk_GetVersionProperties(ScriptContext* cx, ScriptObject* object, LkVersion* version);
// Defines the object and functions on the global of the context; false
// without a context or global, or when they cannot be defined.
bool lk_InitInstallTrigger(ScriptContext* cx, ScriptObject* global);
