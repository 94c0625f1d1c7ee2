// Interim calls into the network library's later modules: central
// administration, location keywords, online help and host guessing. Those
// modules replace each definition here (all weak). Until then each answers
// that it has nothing: no search address, no rewritten host; a call that
// could fail fails. Nothing here claims a success.
#include "net/netlater.h"
#include "net/netheader.h"
#include "net/netmime.h"
#include "net/netstream.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>


__attribute__((weak)) bool NET_AutoAdminProxyActive() { return false; }

__attribute__((weak)) char* NET_MakeSearchURL(const char*, const char*, int) { return nullptr; }
// Leaves the record as it is, so a help address ends as unrecognised.
__attribute__((weak)) int NET_PrepareHelpLoad(URLRecord*) { return 1; }

// Until the front-end framework declares it: no push-channel component.
__attribute__((weak)) bool FE_PushChannelsEnabled() { return false; }

// No host guessing yet: the end of a load stores nothing more, and an
// address is never rewritten.
__attribute__((weak)) void NET_CacheEndOfLoad(URLRecord*) {}
__attribute__((weak)) bool NET_GuessHostAndRetry(ViewContext*, URLRecord*, int) { return false; }

// The message store's re-buffering stream, kept here until the message store
// (which sits below this library and cannot see its streams) offers one:
// holds up to 10,240 bytes and passes them on as the next stream becomes
// write-ready; a block that does not fit is passed on at once.
namespace {

struct ReBuffer {
  NetStream* next;
  std::string held;
};
constexpr size_t kReBufferSize = 10240;

int FlushReBuffer(ReBuffer* b, bool all) {
  while (!b->held.empty()) {
    size_t ready = b->next->isWriteReady(b->next->data);
    if (ready == 0 && !all) return 0;
    size_t n = ready == 0 || all ? b->held.size() : std::min(ready, b->held.size());
    int s = b->next->putBlock(b->next->data, b->held.data(), static_cast<int32_t>(n));
    if (s < 0) return s;
    b->held.erase(0, n);
  }
  return 0;
}

int ReBufferPut(void* data, const char* bytes, int32_t length) {
  auto* b = static_cast<ReBuffer*>(data);
  int s = FlushReBuffer(b, false);
  if (s < 0) return s;
  b->held.append(bytes, length);
  return FlushReBuffer(b, b->held.size() > kReBufferSize);
}

unsigned ReBufferReady(void* data) {
  auto* b = static_cast<ReBuffer*>(data);
  return b->held.size() >= kReBufferSize ? 0 : static_cast<unsigned>(kReBufferSize - b->held.size());
}

void ReBufferComplete(void* data) {
  auto* b = static_cast<ReBuffer*>(data);
  if (FlushReBuffer(b, true) < 0) b->next->abort(b->next->data, -1);
  else b->next->complete(b->next->data);
  free(b->next);
  delete b;
}

void ReBufferAbort(void* data, int status) {
  auto* b = static_cast<ReBuffer*>(data);
  b->next->abort(b->next->data, status);
  free(b->next);
  delete b;
}

}  // namespace

__attribute__((weak)) NetStream* MSG_MakeReBufferingStream(NetStream* next, URLRecord*, ViewContext* context) {
  if (!next) return nullptr;
  auto* b = new (std::nothrow) ReBuffer{next, {}};
  if (!b) return nullptr;
  NetStream* s = NET_MakeStream("ReBuffering Stream", ReBufferPut, ReBufferComplete, ReBufferAbort, ReBufferReady, b,
                                context);
  if (!s) delete b;
  return s;
}
