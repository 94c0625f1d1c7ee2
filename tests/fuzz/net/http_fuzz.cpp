// A whole HTTP load whose response is outside bytes: a loopback server of
// the driver's own accepts the connection, swallows the request and hands
// out the input in pieces whose sizes come from its first bytes, one piece
// between polls of the load engine, through the real socket layer. The status line and header lines go through the
// module's readers and the header parser. The load must end exactly once and
// deliver no more bytes than it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/ghist.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "security/token/secerr.h"
#include "tests/fuzz/fuzzdir.h"
#include "tests/fuzz/net/loopfeed.h"

struct hostent;

namespace {

loopfeed::Feed gFeed;
size_t gDelivered;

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
void Exit(URLRecord*, int32_t, ViewContext*) { ++gFeed.exits; }

}  // namespace

// No names resolve: redirects to other hosts end quietly.
static int TestLookupHost(ViewContext*, const char*, hostent**, int32_t) { return -1; }
static void SlotShowAlert(ViewContext*, const char*) {}

// The alert table gets this binary's doubles; no document scripting hears
// that a window's loads are done.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
  NET_ScriptOps script = {};
  script.postDocumentEvent = [](ViewContext*, uint32_t, void (*)(void*), void*, int32_t, int) {};
  NET_InstallScriptOps(script);
});

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    NET_RegisterHTTPModule();
    for (OutputFormat f : {1, 2, 3, 67}) NET_AddContentConverter("*", f, nullptr, Sink);
    atexit(NET_FreeConverterRegistry);
    // A redirect records a visit: in a history of the target's own.
    XP_SetProfileDirectory(fuzzdir::Make("/tmp/cv-httpfuzz-XXXXXX").c_str());
    return gFeed.Listen();
  }();
  if (!once) abort();
  size_t splitCount = size ? data[0] % 8 : 0;
  if (splitCount + 1 > size) splitCount = size ? size - 1 : 0;
  size_t skip = size ? 1 + splitCount : 0;
  gFeed.Start(data, size, splitCount, size ? 1 : 0, skip);
  size_t given = gFeed.left;
  gDelivered = 0;

  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  URLRecord* r = gFeed.Load(&cx, "http", "/dir/doc.html", Exit);
  if (gFeed.exits != 1 || gDelivered > given + 128) abort();  // 128: the upload-error prefix at most
  NET_HTTPCloseIdleSockets();
  NET_ReleaseURLRecord(r);
  gFeed.EndConnection();
  // The input's visit goes with it: the process-wide store left open holds
  // what LeakSanitizer would count against every later input.
  GH_CloseAndRemove();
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
