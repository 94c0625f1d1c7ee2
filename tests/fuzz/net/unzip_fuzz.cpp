// The gzip decoder on outside bytes, fed in pieces whose sizes the first
// byte chooses; whatever the status, the stream must end cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/netstream.h"
#include "net/netunzip.h"
#include "net/neturl.h"

namespace {
int SinkPut(void*, const char*, int32_t) { return 0; }
void SinkEnd(void*) {}
void SinkAbort(void*, int) {}
unsigned SinkReady(void*) { return 1u << 16; }
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("sink", SinkPut, SinkEnd, SinkAbort, SinkReady, nullptr, cx);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A function static, so the sink is registered once per process and not again for each input.
  static bool registered = NET_AddContentConverter("*", FO_PRESENT, nullptr, Sink) >= 0;
  (void)registered;
  if (size == 0) return 0;
  // Pieces are 1 to 64 bytes long: a first byte of 130 gives 130 % 64 + 1 = 3, so ten bytes of
  // input go in as three pieces of 3.
  size_t step = data[0] % 64 + 1;
  URLRecord* r = NET_AllocURLRecord("http://h/x.txt", 0);
  r->contentType = strdup("text/plain");
  NetStream* s = NET_UnzipStream(FO_PRESENT, nullptr, r, nullptr);
  if (!s) abort();
  // Starts non-negative, so an input of one byte skips the loop and goes straight to complete.
  int status = 1;
  for (size_t at = 1; at < size && status >= 0; at += step) {
    size_t n = size - at < step ? size - at : step;
    status = s->putBlock(s->data, reinterpret_cast<const char*>(data + at), static_cast<int32_t>(n));
  }
  // Exactly one of abort and complete ends the stream; the NetStream struct itself is freed
  // afterwards.
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  NET_ReleaseURLRecord(r);
  return 0;
}
