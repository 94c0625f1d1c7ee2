// A user preference file from outside run through the reader (first-line
// rule, the natives, the script engine), then written and read back: what
// the writer makes of any table must read back to the same lines.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "prefs/prefengine.h"
#include "prefs/prefint.h"
#include "script/jsvalue.h"
#include "tests/fuzz/fuzzdir.h"

namespace {

unsigned gBranches = 0;

// Scripts from the fuzzer may loop forever; stop them after a while.
bool StopLongScripts(ScriptContext*, ScriptCode*) { return ++gBranches < 100000; }

std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// The entry lines: everything after the generated-file notice.
std::string Lines(const std::string& file) {
  const std::string notice = "// This is a generated file!  Do not edit.\n\n";
  size_t at = file.find(notice);
  if (at == std::string::npos) abort();
  return file.substr(at + notice.size());
}

bool Start() {
  PREF_Cleanup();
  if (PREF_Init(nullptr) != 1) abort();
  prefeng_SetBranchCallback(StopLongScripts);
  gBranches = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    setenv("NO_PREF_SPAM", "1", 1);
    std::string made = fuzzdir::Make("/tmp/fuzz_pref_file.XXXXXX");
    return made.empty() ? std::string("/tmp") : made;
  }();
  const std::string a = dir + "/a.js", b = dir + "/b.js";
  Start();
  PREF_EvalBuffer((const char*)data, size, "fuzz.js", false, false, true);
  PREF_SetNotify(true);
  if (PREF_SaveUserFileAs(a.c_str()) != 0) abort();
  std::string first = ReadAll(a);

  Start();
  if (PREF_ReadFile(a.c_str(), true, false, false, true) != 0) abort();
  if (PREF_SaveUserFileAs(b.c_str()) != 0) abort();
  if (Lines(ReadAll(b)) != Lines(first)) abort();
  PREF_Cleanup();
  unlink(a.c_str());
  unlink(b.c_str());
  return 0;
}
