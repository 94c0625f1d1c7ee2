// A fuzz target's own folder under /tmp: removed when the process exits
// normally, kept after a crash so its files can be looked at.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzdir {

// Never destroyed: the exit handler may run after other statics are gone.
inline std::vector<std::string>& Made() {
  static auto* made = new std::vector<std::string>;
  return *made;
}

inline void RemoveMade() {
  for (const std::string& dir : Made()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

// pattern ends in XXXXXX; "" when no folder could be made.
inline std::string Make(const char* pattern) {
  std::string path = pattern;
  if (!mkdtemp(path.data())) return "";
  static const bool registered = std::atexit(RemoveMade) == 0;
  (void)registered;
  Made().push_back(path);
  return path;
}

}  // namespace fuzzdir
