// The registry file reader on arbitrary bytes: the input becomes all three
// registry files of a scratch data directory; reading must stay inside its
// 64-byte fields, and every name read must come back as a canonical name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar/services/locale/nlsregistry.h"

namespace {

std::string ScratchDirectory() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/nlsfuzzXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = std::string(tmpl) + "/";
    std::atexit([] {
      for (const char* name : {"encreg.txt", "aliasreg.txt", "javareg.txt"}) unlink((dir + name).c_str());
      rmdir(dir.c_str());
    });
  }
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = ScratchDirectory();
  for (const char* name : {"encreg.txt", "aliasreg.txt", "javareg.txt"}) {
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TEncodingRegistry registry;
  registry.ReadRegistryFiles(dir.c_str());
  std::string token;
  for (size_t i = 0; i <= size; ++i) {
    char c = i < size ? static_cast<char>(data[i]) : ' ';
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\0') {
      if (!token.empty()) {
        const char* canonical = registry.CanonicalName(token.c_str());
        if (!canonical) std::abort();
        registry.NamePairForward(token.c_str());
        token.clear();
      }
    } else if (token.size() < 200) {
      token += c;
    }
  }
  registry.CanConvert("*", "*");
  return 0;
}
