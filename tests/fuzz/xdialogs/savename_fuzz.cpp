// Names offered for saving whatever address a page or link gives: one path
// component of safe characters, never longer than the address, never
// leading with a dot.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/frontend/fealerts.h"
#include "xdialogs/xdcalls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string address(reinterpret_cast<const char*>(data), size);
  address = address.c_str();  // addresses are C texts
  char* name = fe_SuggestedSaveName(address.c_str());
  if (!name) return 0;
  size_t n = strlen(name);
  if (n > address.size() || strchr(name, '/') || strchr(name, '#') || strchr(name, '?') || name[0] == '.') abort();
  for (size_t i = 0; i < n; ++i)
    if (!(isalnum(static_cast<unsigned char>(name[i])) || strchr("+-.=@[]_", name[i]))) abort();
  free(name);
  return 0;
}
