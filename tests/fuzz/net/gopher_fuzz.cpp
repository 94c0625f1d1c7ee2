// A whole gopher load whose answer is outside bytes: a loopback server of
// the driver's own accepts the connection, swallows the selector and hands
// out the input in pieces whose sizes come from its first bytes, one piece
// between polls of the load engine, through the real socket layer. The
// byte after the splits picks a menu or a CSO search. The load must end
// exactly once, and a CSO page's every "<" must open one of its own tags:
// the phone book's lines add no markup.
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
#include "tests/fuzz/net/loopfeed.h"

struct hostent;

namespace {

loopfeed::Feed gFeed;
std::string gPage;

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
void Exit(URLRecord*, int32_t, ViewContext*) { ++gFeed.exits; }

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
    return gFeed.Listen();
  }();
  if (!once) abort();
  size_t splitCount = size ? data[0] % 8 : 0;
  if (splitCount + 2 > size) return 0;
  const bool cso = data[1 + splitCount] & 1;
  gFeed.Start(data, size, splitCount, 1, 2 + splitCount);
  gPage.clear();

  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  URLRecord* r = gFeed.Load(&cx, "gopher", cso ? "/2book?jones" : "/1/dir", Exit);
  if (gFeed.exits != 1) abort();
  if (cso)
    for (size_t at = gPage.find('<'); at != std::string::npos; at = gPage.find('<', at + 1)) {
      bool own = false;
      for (const char* tag : {"<H1>", "</H1>", "<H2>", "</H2>", "<PRE>", "</PRE>"})
        own |= gPage.compare(at, strlen(tag), tag) == 0;
      if (!own) abort();
    }
  NET_ReleaseURLRecord(r);
  gFeed.EndConnection();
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
