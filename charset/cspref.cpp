/*
 * Forwards preference reads and watches to one installed table of readers, giving null or the
 * caller's default when the table, the reader or the value is absent.
 */
#include "charset/cspref.h"

#include <atomic>

namespace {
std::atomic<const I18N_PrefSource*> gSource{nullptr};
}

void I18N_SetPrefSource(const I18N_PrefSource* source) { gSource.store(source); }

char* I18N_PrefString(const char* name) {
  // Loaded once per call, so a concurrent I18N_SetPrefSource cannot mix two tables between the
  // checks and the call.
  const I18N_PrefSource* s = gSource.load();
  char* out = nullptr;
  if (!s || !s->readStringCopy || s->readStringCopy(name, &out) != 0) return nullptr;
  return out;
}

bool I18N_PrefBool(const char* name, bool fallback) {
  const I18N_PrefSource* s = gSource.load();
  bool v = fallback;
  if (!s || !s->readBool || s->readBool(name, &v) != 0) return fallback;
  return v;
}

void I18N_PrefWatch(const char* prefix, int (*callback)(const char* name, void* closure), void* closure) {
  const I18N_PrefSource* s = gSource.load();
  if (s && s->watchBranch) s->watchBranch(prefix, callback, closure);
}
