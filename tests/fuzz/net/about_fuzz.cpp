// about: addresses from outside (links, typed text, scripts): each load
// ends exactly once, and the window pages (FeCoNtExT=, with a pointer in
// the address) only ever describe a live window: an address naming any
// other pointer is "inactive", never read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netabout.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {
int gExits;
int Put(void*, const char*, int32_t) { return 0; }
unsigned Ready(void*) { return 1 << 16; }
void Complete(void*) {}
void Abort(void*, int) {}
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("sink", Put, Complete, Abort, Ready, nullptr, cx);
}
void Exit(URLRecord*, int32_t, ViewContext*) { ++gExits; }
}  // namespace

static void SlotShowAlert(ViewContext*, const char*) {}
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    if (PREF_Init(nullptr) != 1) return false;
    NET_RegisterAboutModule();
    for (OutputFormat f : {1, 2, 3, 4, 67}) NET_AddContentConverter("*", f, nullptr, Sink);
    atexit(NET_FreeConverterRegistry);
    return true;
  }();
  if (!once) abort();
  static const char* kPrefixes[] = {"about:", "about:FeCoNtExT=", "about:cache?", "about:pics?", "about:http://h/"};
  if (size == 0) return 0;
  std::string address = kPrefixes[data[0] % 5] + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (address.find('\0') != std::string::npos) return 0;
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  gExits = 0;
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  if (!r) return 0;
  NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
  for (int i = 0; i < 100000 && gExits == 0; ++i) NET_PollConnections(-1, 2);
  if (gExits != 1) abort();
  NET_ReleaseURLRecord(r);
  return 0;
}
