// Outside bookmark and address-book files through the reader of both window
// kinds, then written and read once more: no crash, and the second read of
// what was written gives the same file again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/bmint.h"
#include "runtime/viewcontext.h"

namespace {

char g_dir[] = "/tmp/cv-bmfuzz-XXXXXX";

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
  for (uint32_t type : {uint32_t(VC_Bookmarks), uint32_t(VC_AddressBook)}) {
    ViewContext context{};
    context.type = type;
    if (BMK_InitWindow(&context) != 0) abort();
    BMK_ReadFile(&context, (dir + "/in").c_str(), nullptr);
    if (BMK_WriteFile(&context, (dir + "/one").c_str()) == 1) {
      BMK_ReadFile(&context, (dir + "/one").c_str(), nullptr);
      BMK_WriteFile(&context, (dir + "/two").c_str());
      BMK_ReadFile(&context, (dir + "/two").c_str(), nullptr);
      std::string two = Slurp(dir + "/two");
      BMK_WriteFile(&context, (dir + "/one").c_str());
      if (Slurp(dir + "/one") != two) {
        std::fprintf(stderr, "a written file does not read back the same\n");
        abort();
      }
    }
    BMK_CloseWindow(&context);
  }
  return 0;
}
