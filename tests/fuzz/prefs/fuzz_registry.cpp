// A client registry file from outside (another program's, or one damaged on
// disk) opened and walked through every reading call, then written to and
// packed: each call must answer a status, never crash or run without end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/registry/reg.h"
#include "tests/fuzz/fuzzdir.h"

namespace {

std::string TempPath() {
  static std::string dir;
  if (dir.empty()) {
    dir = fuzzdir::Make("/tmp/fuzzreg.XXXXXX");
    if (dir.empty()) abort();
    setenv("HOME", dir.c_str(), 1);
    REG_Startup();
  }
  return dir + "/registry.dat";
}

bool Known(RegStatus st) { return st >= 0 && st <= 19; }

void Check(RegStatus st) {
  if (!Known(st)) {
    fprintf(stderr, "status %d is no registry status\n", st);
    abort();
  }
}

void WalkKey(HREG h, RegKey key) {
  char buf[2048];
  for (int mode = 0; mode < 3; ++mode) {
    RegEnumState state = 0;
    RegStatus st;
    // A looping file may enumerate for ever; a caller stops, so does this.
    for (int n = 0; n < 200 && (st = REG_EnumSubkeys(h, key, &state, buf, sizeof buf, mode)) == REGERR_OK; ++n) {
      RegKey sub = 0;
      Check(REG_GetKey(h, key, buf, &sub));
    }
  }
  RegEnumState state = 0;
  RegEntryInfo info = {sizeof info, 0, 0};
  for (int n = 0; n < 200 && REG_EnumEntries(h, key, &state, buf, sizeof buf, &info) == REGERR_OK; ++n) {
    uint8_t value[REG_MAX_VALUE + 8];
    uint32_t len = sizeof value;
    Check(REG_GetEntry(h, key, buf, value, &len));
    Check(REG_GetEntryString(h, key, buf, (char*)value, sizeof value));
    Check(REG_GetEntryInfo(h, key, buf, &info));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = TempPath();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  HREG h = nullptr;
  RegStatus st = REG_Open(path.c_str(), &h);
  Check(st);
  if (st == REGERR_OK) {
    for (RegKey k :
         {ROOTKEY_ROOT, ROOTKEY_USERS, ROOTKEY_COMMON, ROOTKEY_CURRENT_USER, ROOTKEY_PRIVATE, ROOTKEY_VERSIONS})
      WalkKey(h, k);
    RegKey k = 0;
    Check(REG_AddKey(h, ROOTKEY_COMMON, "fuzz/added", &k));
    if (k) Check(REG_SetEntryString(h, k, "name", "value"));
    Check(REG_DeleteKey(h, ROOTKEY_COMMON, "fuzz/added"));
    Check(REG_Pack(h, nullptr, nullptr));
    WalkKey(h, ROOTKEY_ROOT);
    Check(REG_Close(h));
  }
  unlink(path.c_str());
  return 0;
}
