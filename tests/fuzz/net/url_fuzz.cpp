// Address utilities on outside text: the input is a base and a relative
// address separated by a newline. Resolving, simplifying, part extraction,
// percent coding and relative addresses must stay inside their buffers, and
// percent coding must read back to the text it encoded.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/neturlutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input.erase(std::remove(input.begin(), input.end(), '\0'), input.end());
  size_t nl = input.find('\n');
  std::string base = input.substr(0, nl);
  std::string relative = nl == std::string::npos ? "" : input.substr(nl + 1);

  NET_SchemeKind(base.c_str());
  free(NET_ResolveAgainstBase(base.c_str(), relative.c_str()));
  char* simplified = strdup(relative.c_str());
  if (strlen(NET_SimplifyPath(simplified)) > relative.size()) abort();
  free(simplified);
  for (int mask = 0; mask < 0x80; ++mask) free(NET_CopyURLParts(base.c_str(), mask));

  for (int mask : {1, 4}) {
    char* encoded = NET_PercentEncode(relative.c_str(), mask);
    if (static_cast<int>(strlen(encoded)) + 1 != NET_PercentEncodedSize(relative.c_str(), mask)) abort();
    if (strcmp(NET_DecodePercentInPlace(encoded), relative.c_str()) != 0) abort();
    free(encoded);
  }
  std::string counted = relative;
  int n = NET_DecodePercentCounted(counted.data(), static_cast<int32_t>(counted.size()));
  if (n < 0 || static_cast<size_t>(n) > counted.size()) abort();

  char* out = nullptr;
  NET_MakeRelativeAddress(base.c_str(), relative.c_str(), &out);
  free(out);
  NET_ParseDate(relative.c_str());
  return 0;
}
