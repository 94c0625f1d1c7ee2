// File names made from dragged addresses: whatever the address, the name is
// one path component (no "/", no NUL, never empty, "." or ".."), and the
// URL file written for it lies directly in the drag's own directory, which
// goes with the drag. Attachment names of received mail, whatever their
// bytes, become one such component too.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzzdir.h"
#include "xframe/desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string tmp;
  if (tmp.empty()) {
    tmp = fuzzdir::Make("/tmp/zqnames-XXXXXX");
    if (tmp.empty()) return 0;
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  std::string attachment = fe_CleanAttachmentName(reinterpret_cast<const char*>(data), size);
  if (attachment.empty() || attachment.find('/') != std::string::npos || attachment.find('\0') != std::string::npos ||
      attachment == "." || attachment == "..")
    abort();
  std::string url(reinterpret_cast<const char*>(data), size);
  url = url.c_str();  // addresses are C texts
  VOR_URLDesktopType list(url.c_str());
  char* name = fileNameForURL(&list, 0);
  if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) abort();
  free(name);
  list.writeFiles(false);
  if (const char* file = list.fileName(0)) {
    std::string dir = list.directory();
    std::string f = file;
    if (f.compare(0, dir.size() + 1, dir + "/") != 0 || f.find('/', dir.size() + 1) != std::string::npos) abort();
    struct stat st;
    if (lstat(file, &st) != 0 || !S_ISREG(st.st_mode)) abort();
  }
  std::string dir = list.directory() ? list.directory() : "";
  list.removeFiles();
  if (!dir.empty() && access(dir.c_str(), F_OK) == 0) abort();
  return 0;
}
