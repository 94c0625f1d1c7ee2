// A preference file from outside read into the front end's record, the
// record written to a file and that file read into a second record: every
// row (but the two whose values belong to the document fonts) must read
// back as it was written, and nothing may crash on any value of any type.
#include "xprefs/tests/prefsfile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "prefs/prefengine.h"
#include "tests/fuzz/fuzzdir.h"
#include "xprefs/prefsrecord.h"

namespace {

unsigned gBranches = 0;
bool StopLongScripts(ScriptContext*, ScriptCode*) { return ++gBranches < 100000; }

void Start() {
  PREF_Cleanup();
  if (PREF_Init(nullptr) != 1) abort();
  prefeng_SetBranchCallback(StopLongScripts);
  gBranches = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    setenv("NO_PREF_SPAM", "1", 1);
    setenv("HOME", "/nonexistent-home", 1);
    std::string made = fuzzdir::Make("/tmp/fuzz_xprefs_record.XXXXXX");
    return made.empty() ? std::string("/tmp") : made;
  }();
  xptest::prefsPath = dir + "/a.js";
  Start();
  PREF_EvalBuffer(reinterpret_cast<const char*>(data), size, "fuzz.js", false, false, true);
  PREF_SetNotify(true);
  fe_PrefsRecord first;
  fe_ReadAllPrefRows(&first);
  // The password rows are set aside unless kept; keep them so they round-trip.
  first.setFlag("mail.remember_password", true);
  first.setFlag("editor.publish_save_password", true);
  if (!fe_StoreAllPrefsRecord(xptest::prefsPath.c_str(), &first)) abort();

  Start();
  if (PREF_ReadFile(xptest::prefsPath.c_str(), true, false, false, true) != 0) abort();
  fe_PrefsRecord second;
  fe_ReadAllPrefRows(&second);
  for (int i = 0; i < fe_prefTableCount; ++i) {
    const fe_PrefRow& row = fe_prefTable[i];
    if (row.kind == fe_PrefFontCharset || row.kind == fe_PrefFontList) continue;
    const fe_PrefValue &a = first.values[i], &b = second.values[i];
    if (a.text != b.text || a.number != b.number || memcmp(a.rgb, b.rgb, 3) != 0) abort();
  }
  PREF_Cleanup();
  unlink(xptest::prefsPath.c_str());
  return 0;
}
