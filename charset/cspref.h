// How the charset subsystem reads its few preferences. The preference table
// sits above this layer, so it installs its readers here when it starts;
// until it does (and in processes without preferences) every read finds
// nothing and the built-in defaults apply.
#pragma once

struct I18N_PrefSource {
  int (*readStringCopy)(const char* name, char** out);  // 0 with a new string
  int (*readBool)(const char* name, bool* out);         // 0 with the value
  // Calls callback(name, closure) after a preference under the prefix changed.
  void (*watchBranch)(const char* prefix, int (*callback)(const char* name, void* closure), void* closure);
};

// The source stays the caller's; null removes it.
void I18N_SetPrefSource(const I18N_PrefSource* source);

// Readers for this subsystem: a new string (caller frees) or null; the value
// or the default.
char* I18N_PrefString(const char* name);
bool I18N_PrefBool(const char* name, bool fallback);
void I18N_PrefWatch(const char* prefix, int (*callback)(const char* name, void* closure), void* closure);
