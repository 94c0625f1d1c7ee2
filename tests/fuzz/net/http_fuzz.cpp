// A whole HTTP load whose response is outside bytes: the socket layer is
// replaced by one that connects at once, swallows the request and hands out
// the input in pieces whose sizes come from its first bytes (every fourth
// read would block). The status line and header lines go through the
// module's readers and the header parser. The load must end exactly once and
// deliver no more bytes than it was given.
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "security/token/secerr.h"
#include "shell/viewcontext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

struct hostent;

namespace {

const char* gData;
size_t gLeft;
std::vector<uint8_t> gSplits;
size_t gSplitAt;
size_t gDelivered;
int gExits;

int Put(void*, const char*, int32_t length) {
  gDelivered += length;
  return 0;
}
unsigned Ready(void*) { return 1 << 16; }
void Complete(void*) {}
void Abort(void*, int) {}
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("sink", Put, Complete, Abort, Ready, nullptr, cx);
}
void Exit(URLRecord*, int32_t, ViewContext*) { ++gExits; }

}  // namespace

int SSOCK_OpenStream(int, int, int) { return open("/dev/null", O_RDONLY); }
int SSOCK_Connect(int, const sockaddr*, socklen_t) { return 0; }
int SSOCK_Ioctl(int, unsigned long, void*) { return 0; }
int SSOCK_Write(int, const void*, int length) { return length; }
int SSOCK_Close(int socket) { return close(socket); }
int SSOCK_Read(int, void* buffer, int size) {
  static unsigned calls;
  if (++calls % 4 == 0) {
    SERR_Set(11);
    return -1;
  }
  size_t n = gSplits.empty() ? 1 : gSplits[gSplitAt++ % gSplits.size()] % 64 + 1;
  if (n > gLeft) n = gLeft;
  if (n > static_cast<size_t>(size)) n = size;
  if (n) memcpy(buffer, gData, n);
  gData += n;
  gLeft -= n;
  return static_cast<int>(n);
}
// No names resolve: redirects to other hosts end quietly.
int FE_LookupHost(ViewContext*, const char*, hostent**, int32_t) { return -1; }
void FE_ShowAlert(ViewContext*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    NET_RegisterHTTPModule();
    for (OutputFormat f : {1, 2, 3, 67}) NET_AddContentConverter("*", f, nullptr, Sink);
    atexit(NET_FreeConverterRegistry);
    return true;
  }();
  (void)once;
  size_t splitCount = size ? data[0] % 8 : 0;
  if (splitCount + 1 > size) splitCount = size ? size - 1 : 0;
  gSplits.assign(data + (size ? 1 : 0), data + (size ? 1 : 0) + splitCount);
  gSplitAt = 0;
  size_t skip = size ? 1 + splitCount : 0;
  gData = reinterpret_cast<const char*>(data) + skip;
  gLeft = size - skip;
  size_t given = gLeft;
  gDelivered = 0;
  gExits = 0;

  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  URLRecord* r = NET_AllocURLRecord("http://127.0.0.1:8080/dir/doc.html", 0);
  NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
  for (int i = 0; i < 200000 && gExits == 0; ++i) NET_PollConnections(-1, 2);
  if (gExits != 1 || gDelivered > given + 128) abort();  // 128: the upload-error prefix at most
  NET_HTTPCloseIdleSockets();
  NET_ReleaseURLRecord(r);
  return 0;
}
