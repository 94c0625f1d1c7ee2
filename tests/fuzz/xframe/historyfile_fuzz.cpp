// The location bar's history file as anything may have left it: at most
// the asked number of addresses, each trimmed, non-empty, not a comment,
// shorter than a line buffer, and no address twice.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xframe/urlbar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/zqhistory-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return 0;
    close(fd);
    path = name;
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  static char lines[10][1024];
  int n = VOR_URLBar::readHistoryFile(path.c_str(), lines, 10);
  if (n < 0 || n > 10) abort();
  for (int i = 0; i < n; ++i) {
    size_t length = strnlen(lines[i], sizeof lines[i]);
    if (length == 0 || length >= sizeof lines[i] || lines[i][0] == '#' || lines[i][0] == ' ' ||
        lines[i][length - 1] == ' ')
      abort();
    for (int j = 0; j < i; ++j)
      if (!strcmp(lines[i], lines[j])) abort();
  }
  return 0;
}
