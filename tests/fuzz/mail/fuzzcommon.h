// Shared set-up of the mail-store fuzz targets: the summary classes, a
// private temporary directory, and the front end's date formatter.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"
#include "tests/fuzz/fuzzdir.h"

struct ViewContext;
size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int, const struct tm* fields) {
  return strftime(buffer, size, "%x %H:%M", fields);
}

namespace mailfuzz {

inline const std::string& Dir() {
  static std::string dir = [] {
    std::string made = fuzzdir::Make("/tmp/cvmailfuzzXXXXXX");
    return made.empty() ? std::string("/tmp") : made;
  }();
  return dir;
}

inline void SetUp() {
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace mailfuzz
