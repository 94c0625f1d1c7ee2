// A whole gopher load whose answer is outside bytes: a loopback server of
// the driver's own accepts the connection, swallows the selector and hands
// out the input in pieces whose sizes come from its first bytes, one piece
// between polls of the load engine, through the real socket layer. The
// byte after the splits picks a menu or a CSO search. The load must end
// exactly once, and a CSO page's every "<" must open one of its own tags:
// the phone book's lines add no markup.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/gopher.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "security/token/secerr.h"

struct hostent;

namespace {

const char* gData;
size_t gLeft;
std::vector<uint8_t> gSplits;
size_t gSplitAt;
std::string gPage;
int gExits;

int Put(void*, const char* bytes, int32_t length) {
  gPage.append(bytes, static_cast<size_t>(length));
  return 0;
}
unsigned Ready(void*) { return 1 << 16; }
void Complete(void*) {}
void Abort(void*, int) {}
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("sink", Put, Complete, Abort, Ready, nullptr, cx);
}
void Exit(URLRecord*, int32_t, ViewContext*) { ++gExits; }

int gListen = -1;
int gPort;
int gConn = -1;
bool gShut;

bool Listen() {
  gListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (gListen < 0 || bind(gListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(gListen, 8) != 0 ||
      getsockname(gListen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return false;
  gPort = ntohs(a.sin_port);
  return true;
}

// One step of the server: takes a new connection (a redirect to the same
// host may open one; the input goes on where it was), drops what the client
// sent and writes the next piece, or ends its side once all is written.
void Serve() {
  int c = accept4(gListen, nullptr, nullptr, SOCK_NONBLOCK);
  if (c >= 0) {
    if (gConn >= 0) close(gConn);
    gConn = c;
    gShut = false;
  }
  if (gConn < 0) return;
  char sink[4096];
  while (recv(gConn, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  if (gLeft == 0) {
    if (!gShut) shutdown(gConn, SHUT_WR);
    gShut = true;
    return;
  }
  size_t n = gSplits.empty() ? 1 : gSplits[gSplitAt++ % gSplits.size()] % 64 + 1;
  if (n > gLeft) n = gLeft;
  ssize_t sent = send(gConn, gData, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent > 0) {
    gData += sent;
    gLeft -= static_cast<size_t>(sent);
  }
}

}  // namespace

// No names resolve: redirects to other hosts end quietly.
static int TestLookupHost(ViewContext*, const char*, hostent**, int32_t) { return -1; }
static void SlotShowAlert(ViewContext*, const char*) {}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    NET_RegisterGopherModule();
    for (OutputFormat f : {1, 2, 3, 67}) NET_AddContentConverter("*", f, nullptr, Sink);
    atexit(NET_FreeConverterRegistry);
    return Listen();
  }();
  if (!once) abort();
  size_t splitCount = size ? data[0] % 8 : 0;
  if (splitCount + 2 > size) return 0;
  gSplits.assign(data + 1, data + 1 + splitCount);
  gSplitAt = 0;
  const bool cso = data[1 + splitCount] & 1;
  size_t skip = 2 + splitCount;
  gData = reinterpret_cast<const char*>(data) + skip;
  gLeft = size - skip;
  gPage.clear();
  gExits = 0;

  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  std::string address = "gopher://127.0.0.1:" + std::to_string(gPort) + (cso ? "/2book?jones" : "/1/dir");
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
  for (int i = 0; i < 200000 && gExits == 0; ++i) {
    Serve();
    NET_PollConnections(-1, 2);
  }
  if (gExits != 1) abort();
  if (cso)
    for (size_t at = gPage.find('<'); at != std::string::npos; at = gPage.find('<', at + 1)) {
      bool own = false;
      for (const char* tag : {"<H1>", "</H1>", "<H2>", "</H2>", "<PRE>", "</PRE>"})
        own |= gPage.compare(at, strlen(tag), tag) == 0;
      if (!own) abort();
    }
  NET_ReleaseURLRecord(r);
  if (gConn >= 0) close(gConn);
  gConn = -1;
  return 0;
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_NetOps ops = {};
    ops.lookupHost = TestLookupHost;
    FE_InstallNetOps(ops);
  }
});
