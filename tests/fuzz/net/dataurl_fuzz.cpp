// data: addresses from outside: the media part applied as a Content-Type
// value, base64 or plain text, into a stream that counts what arrives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/internalurl.h"

namespace {

int64_t gBytes = 0;
int Put(void*, const char*, int32_t length) {
  gBytes += length;
  return 0;
}
unsigned Ready(void*) { return 1u << 20; }
void End(void*) {}
void Abort(void*, int) {}
NetStream* Counting(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("count", Put, End, Abort, Ready, nullptr, cx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    NET_AddContentConverter("*", FO_PRESENT, nullptr, Counting);
    atexit(NET_FreeConverterRegistry);
  }
  std::string address = "data:" + std::string(reinterpret_cast<const char*>(data), size);
  address.resize(strlen(address.c_str()));
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  if (!r) return 0;
  ConnectionEntry e{};
  e.record = r;
  e.socket = -1;
  e.connectSocket = -1;
  e.format = FO_PRESENT;
  gBytes = 0;
  if (NET_DataURLLoad(&e) != -1) abort();
  const char* comma = strchr(address.c_str(), ',');
  if (!comma && e.status != -209) abort();
  // Plain text arrives as written; base64 never grows.
  if (comma && e.status >= 0 && gBytes > static_cast<int64_t>(strlen(comma + 1))) abort();
  NET_ReleaseURLRecord(r);
  return 0;
}
