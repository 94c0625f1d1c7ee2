// Fuzz target for the patch reader: the input as a patch applied to a fixed
// source in a private directory. Whatever the bytes, the reader must not
// crash, must remove the patch, and must leave nothing in the directory but
// the source and, on success, the one patched copy.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "java/install/swipatch.h"
#include "tests/fuzz/fuzzdir.h"

namespace {

int Entries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
  closedir(d);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static std::string dir = [] {
    std::string made = fuzzdir::Make("/tmp/cvpatchXXXXXX");
    return made.empty() ? std::string("/tmp") : made;
  }();
  std::string source = dir + "/source", patch = dir + "/patch";
  FILE* f = fopen(source.c_str(), "wb");
  if (!f) return 0;
  for (int i = 0; i < 4096; ++i) fputc(i * 7 & 0xff, f);
  fclose(f);
  f = fopen(patch.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::string out;
  int r = SWI_ApplyPatch(source.c_str(), patch.c_str(), &out);
  if (access(patch.c_str(), F_OK) == 0) abort();
  if (Entries(dir) != (r == kPatchOk ? 2 : 1)) abort();
  if (r == kPatchOk) unlink(out.c_str());
  return 0;
}
