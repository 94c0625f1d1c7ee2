// mime.types and mailcap lines from outside files: each line parsed as a
// key=value entry and looked up again, the whole input read as a mailcap
// file (inputs that name a test are skipped, since a test runs a command),
// and the mailcap expansions.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netfiletypes.h"
#include "net/netmailcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  NET_InitFileTypes(nullptr, nullptr);
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    std::string copy = line;
    char* source = strdup(line.c_str());
    NET_ParseMimeTypesLine(copy.data(), true, true, &source);
    free(source);
    NET_TypeRecordForName(line.c_str());
    NET_EncodingInfoForName(line.c_str());
    NET_SetTypeExtensions("x/fuzz", line.c_str());
    char out[1024];
    NET_ExpandMailcapTest(out, sizeof out, line.c_str(), "/tmp/f");
    NET_ViewerCommandLevel(line.c_str(), nullptr);
    NET_ExpandPercentCodes(line.c_str(), 's', "S", 'u', "U", 0);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (lower.find("test") == std::string::npos && lower.find('\0') == std::string::npos) {
    if (FILE* f = fmemopen(text.data(), text.size(), "r")) {
      std::string slot;
      while (NET_ReadMailcapEntry(f, &slot, true)) {
      }
      fclose(f);
    }
    NET_SaveMailcap(nullptr);
  }
  NET_SaveFileTypes(nullptr);
  return 0;
}
