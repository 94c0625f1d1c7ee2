// Outside older bookmark list files through the older list reader, then
// written and read once more: no crash, and what was written reads back to
// the same file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/bmtree.h"

namespace {

// The input is saved as "in" in a directory that every run of the process shares, then loaded into
// the list held behind the BMK_OldList calls. That list goes through repeated write and read
// rounds using "one" and "two". mkdtemp overwrites the X characters of this array in place, so the
// exit handler finds the real name here when it removes the files and then the directory.
char g_dir[] = "/tmp/cv-oldlistfuzz-XXXXXX";

std::string Slurp(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char b[4096];
  for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = [] {
    if (!mkdtemp(g_dir)) abort();
    atexit([] {
      for (const char* n : {"/in", "/one", "/two"}) unlink((std::string(g_dir) + n).c_str());
      rmdir(g_dir);
    });
    return true;
  }();
  (void)made;
  std::string dir = g_dir;
  FILE* f = std::fopen((dir + "/in").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (BMK_OldListRead((dir + "/in").c_str(), "http://base/dir/") != 0) abort();
  BMK_OldListSetDirty();
  if (BMK_OldListWrite((dir + "/one").c_str()) == 0 && BMK_OldListRead((dir + "/one").c_str(), nullptr) == 0) {
    BMK_OldListSetDirty();
    BMK_OldListWrite((dir + "/two").c_str());
    BMK_OldListRead((dir + "/two").c_str(), nullptr);
    BMK_OldListSetDirty();
    // This overwrites "one" with the list read from "two", so the comparison is between the second
    // and third writes. Whatever the first write changes in the outside data does not count as a
    // difference.
    BMK_OldListWrite((dir + "/one").c_str());
    if (Slurp(dir + "/one") != Slurp(dir + "/two")) {
      std::fprintf(stderr, "a written list does not read back the same\n");
      abort();
    }
  }
  BMK_OldListFree();
  return 0;
}
