// The preference snapshot the Java security side reads: up to 20 boolean
// preferences, read once each; asking for a name a second time freezes
// the table, so that the values Java started with hold for the run and no
// later name is read.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

constexpr size_t kMaxPairs = 20;

struct Snapshot {
  std::vector<std::pair<std::string, bool>> pairs;
  bool frozen = false;
};
Snapshot& Table() {
  static Snapshot& s = *new Snapshot;
  return s;
}

}  // namespace

bool BJ_PrefSnapshot(const char* name, bool* value) {
  if (!name) return false;
  Snapshot& s = Table();
  for (const auto& [n, v] : s.pairs)
    if (n == name) {
      s.frozen = true;
      if (value) *value = v;
      return true;
    }
  if (s.frozen) return false;
  bool read = false;
  if (PREF_ReadBool(name, &read) != PREF_NOERROR) return false;
  if (s.pairs.size() < kMaxPairs) s.pairs.emplace_back(name, read);
  if (value) *value = read;
  return true;
}

bool BJ_PrefSnapshotValue(const char* name) {
  bool value = false;
  return BJ_PrefSnapshot(name, &value) && value;
}

bool BJ_CodebasePrincipalsOff() { return !BJ_PrefSnapshotValue("signed.applets.codebase_principal_support"); }

bool BJ_LocalClassesFullPowers() { return BJ_PrefSnapshotValue("signed.applets.local_classes_have_30_powers"); }

void BJ_ForgetPrefSnapshotForTest() {
  Snapshot& s = Table();
  s.pairs.clear();
  s.frozen = false;
}

void BJ_TakePrefSnapshot() {
  for (const char* name :
       {"java.applets.stop_on_iconify", "signed.applets.simulate_signatures_on_system_classes",
        "security.lower_java_network_security_by_trusting_proxies", "signed.applets.local_classes_have_30_powers",
        "signed.applets.low_security_for_local_classes", "signed.applets.verbose_security_exception",
        "signed.applets.codebase_principal_support", "signed.applets.capabilitiesDB.lock_to_current",
        "signed.applets.capabilitiesDB.lock_to_current"})
    BJ_PrefSnapshotValue(name);
}
