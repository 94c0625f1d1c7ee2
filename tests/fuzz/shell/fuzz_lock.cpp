// The profile lock link's text is whatever another process (or user) left
// there: parsing it must accept only "<dotted IPv4>:<non-zero pid>".
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/shellint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  uint32_t address = 0, pid = 0;
  if (fe_ParseLockText(text.c_str(), &address, &pid)) {
    if (pid == 0) abort();
    size_t colon = text.rfind(':');
    struct in_addr a;
    if (colon == std::string::npos || inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1 || a.s_addr != address)
      abort();
  }
  return 0;
}
