// The proxy script's answer as NET_ChooseProxy reads it: entries, keywords
// and host texts from outside. The first byte says how many choices in a row
// fail before the next ask; the clock advances with each.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netlater.h"
#include "net/netpac.h"

namespace {
time_t gNow = 1000000;
time_t Clock() { return gNow; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  NET_SetPACClock(Clock);
  int failures = data[0] % 5;
  std::string list(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* proxy = nullptr;
  uint32_t socks = 0;
  uint16_t port = 0;
  for (int i = 0; i <= failures; ++i) {
    gNow += 700;
    bool usable = NET_ChooseProxy(nullptr, list.c_str(), &proxy, &socks, &port);
    if (!usable && (proxy || socks)) abort();
    if (proxy && (strlen(proxy) == 0 || strlen(proxy) > 64)) abort();
  }
  NET_ResetProxyAutoConfig();
  return 0;
}
