// Desktop URL files and web-jump files as they come from anywhere on disk:
// the contents are written to a scratch file and read back as the URL
// loader and the drop sites do. A URL found is one line of the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xframe/desktop.h"

namespace {
// One scratch file per process, gone when the process ends.
struct Scratch {
  std::string path;
  ~Scratch() {
    if (!path.empty()) unlink(path.c_str());
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::string& path = scratch.path;
  if (path.empty()) {
    char name[] = "/tmp/zqurlfile-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return 0;
    close(fd);
    path = name;
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::string contents(reinterpret_cast<const char*>(data), size);
  for (bool jump : {false, true}) {
    char* url = nullptr;
    bool found = fe_URLFromDesktopFile(("file:" + path).c_str(), &url, jump);
    if (found != (url != nullptr)) abort();
    if (url && (!*url || strchr(url, '\n') || contents.find(url) == std::string::npos)) abort();
    free(url);
  }
  if (FILE* in = fopen(path.c_str(), "r")) {
    VOR_URLDesktopType list(in);
    if (list.count() > 1 || (list.count() == 1 && !list.firstURL())) abort();
    fclose(in);
  }
  return 0;
}
