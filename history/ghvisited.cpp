// The visited check layout makes for every link it draws: one lookup, and
// the clock of the latest recording instead of a fresh reading of the time.
// Kept apart from the store so a test's own answer can stand in for it.
#include "history/ghint.h"

int GH_VisitedState(const char* address) {
  GH_State& s = GH_StateOf();
  if (!address || !s.store) return -1;
  std::string key = address;
  DBT k;
  k.data = key.data();
  k.size = key.size() + 1;
  DBT v;
  if (s.store->get(s.store, &k, &v, 0) != 0) return -1;
  if (s.expiration > 0 && int64_t(GH_LastVisitOf(v)) + int64_t(s.expiration) < int64_t(s.clock)) {
    s.store->del(s.store, &k, 0);
    s.dirty = true;
    s.staleForCompletion = true;
    GH_NotifyViews(2, key.c_str());
    return -1;
  }
  return 1;
}
