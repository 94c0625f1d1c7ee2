// The multipart converter on outside documents with a boundary taken from
// the first line, fed in pieces whose sizes the first byte chooses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/ghist.h"
#include "net/extcache.h"
#include "net/netmultipart.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"
#include "tests/fuzz/fuzzdir.h"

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
  static bool registered = [] {
    // Visits go into a history of the target's own, never the user's.
    XP_SetProfileDirectory(fuzzdir::Make("/tmp/cv-multipartfuzz-XXXXXX").c_str());
    return NET_AddContentConverter("*", FO_PRESENT, nullptr, Sink) >= 0;
  }();
  (void)registered;
  if (size == 0) return 0;
  size_t step = data[0] % 64 + 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nl = text.find('\n');
  URLRecord* r = NET_AllocURLRecord("http://h/push", 0);
  if (nl != std::string::npos && nl > 0) {
    r->boundary = strdup(text.substr(0, nl).c_str());
    text.erase(0, nl + 1);
  }
  NetStream* s = NET_MultipartStream(FO_PRESENT, reinterpret_cast<void*>(intptr_t{data[0] & 1 ? 999 : 0}), r, nullptr);
  if (!s) abort();
  int status = 0;
  for (size_t at = 0; at < text.size() && status >= 0; at += step) {
    size_t n = text.size() - at < step ? text.size() - at : step;
    status = s->putBlock(s->data, text.data() + at, static_cast<int32_t>(n));
  }
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  NET_ReleaseURLRecord(r);
  // The input's visit goes with it: the process-wide store left open holds
  // what LeakSanitizer would count against every later input.
  GH_CloseAndRemove();
  // So do the external caches its headers asked for: each input starts with
  // none asked, and the program's own shutdown is never reached.
  NET_ForgetExternalCaches();
  return 0;
}
