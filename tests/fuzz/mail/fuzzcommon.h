// Shared set-up of the mail-store fuzz targets: the summary classes and a
// private temporary directory. Dates are formatted by the runtime's own
// formatter, as in the program.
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
