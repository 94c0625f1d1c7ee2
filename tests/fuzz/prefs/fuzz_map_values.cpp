// Preference map values and the attribute values they select, as a directory
// server sends them, parsed and applied: the script cache made from them must
// run as exactly the preference lines it holds (no value turns into script).
//
// Input lines: "map:<zqPrefMap value>" or "attr:<name>=<value>".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "prefs/prefint.h"
#include "prefs/prefprofile.h"
#include "runtime/fe_msg.h"

const char* FE_MessageText(XPMessageId id) { return XP_GetBuiltinString(id); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = PREF_Init(nullptr) == 1;
  if (!ready) return 0;
  setenv("NO_PREF_SPAM", "1", 1);
  std::string text((const char*)data, size);
  CPrefStoreRemoteLDAP store("LDAP_Preferences", "ldap://127.0.0.1:1", 0);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    line = line.c_str();
    pos = end + 1;
    if (line.compare(0, 4, "map:") == 0) {
      PREF_ParseMapValue(store.mapTable(), line.c_str() + 4);
    } else if (line.compare(0, 5, "attr:") == 0) {
      size_t eq = line.find('=', 5);
      if (eq == std::string::npos || eq == 5) continue;
      std::string name = line.substr(5, eq - 5);
      char** values = (char**)PR_HashTableFind(store.attributeTable(), name.c_str());
      int n = 0;
      while (values && values[n]) ++n;
      char** grown = (char**)realloc(values, sizeof(char*) * (n + 2));
      if (!grown) continue;
      grown[n] = strdup(line.c_str() + eq + 1);
      grown[n + 1] = nullptr;
      if (values) {
        // Same key: the table's entry now points at the grown array.
        RtHashEntry** hep = PR_HashTableProbe(store.attributeTable(), PREF_HashNoCase(name.c_str()), name.c_str());
        if (hep && *hep) (*hep)->value = grown;
      } else {
        PR_HashTableInsert(store.attributeTable(), strdup(name.c_str()), grown);
      }
    }
  }
  CProfile profile;
  store.ApplyPreferenceMap(&profile, gPref.table);
  // The cache runs as preference lines only: any statement a value smuggled
  // in would be a script error or a call to something else.
  std::string cache = store.cacheText();
  for (size_t at = 0; at < cache.size();) {
    size_t nl = cache.find('\n', at);
    std::string one = cache.substr(at, nl - at);
    at = nl == std::string::npos ? cache.size() : nl + 1;
    if (one.empty()) continue;
    if (one.compare(0, 9, "lockPref(") != 0 && one.compare(0, 12, "defaultPref(") != 0 &&
        one.compare(0, 5, "pref(") != 0) {
      fprintf(stderr, "cache line is no preference line: %s\n", one.c_str());
      abort();
    }
  }
  std::string script = "with (PrefConfig) {\n" + cache + "}\n";
  if (PREF_EvalBuffer(script.data(), script.size(), "fuzz", false, false, false) != 1) {
    fprintf(stderr, "cache does not run:\n%s\n", script.c_str());
    abort();
  }
  return 0;
}
