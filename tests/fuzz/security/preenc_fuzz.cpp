// Fuzz target for the pre-encrypted reader: the bytes after the first are a
// document read in pieces whose sizes the first byte seeds, over a key code
// that takes any FORTEZZA header and decrypts by XOR. Whatever reaches the
// inner type's converter lies inside the decrypted input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/ghist.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "security/ui/suipreenc.h"

namespace {

size_t g_delivered = 0;

int Xor(SecCryptoContext*, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len) {
  if (room < len) return -1;
  for (uint32_t i = 0; i < len; i++) out[i] = in[i] ^ 0xa5;
  *outLen = len;
  return 0;
}

PreEncCipher* Open(const uint8_t* h, int, ViewContext*) {
  if (h[4] != 0 || (h[5] != 255 && h[5] != 245)) return nullptr;
  auto* c = new PreEncCipher;
  c->context = reinterpret_cast<SecCryptoContext*>(&g_delivered);
  c->op = Xor;
  c->destroy = [](SecCryptoContext*, int) {};
  return c;
}

NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* window) {
  return NET_MakeStream(
      "sink",
      [](void*, const char*, int32_t n) {
        g_delivered += size_t(n);
        return 0;
      },
      [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    static const PreEncKeyCode code = {Open, nullptr, nullptr};
    SUI_SetPreEncKeyCodeForTest(&code);
    NET_AddContentConverter("*", 3, nullptr, Sink);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 17)) return 0;
  g_delivered = 0;
  URLRecord* url = NET_AllocURLRecord("http://fuzz/doc", 0);
  NetStream* s = PREENC_NewReadStream(3, nullptr, url, nullptr);
  if (!s) std::abort();
  uint32_t seed = data[0] + 1u;
  int rc = 0;
  for (size_t at = 1; rc >= 0 && at < size;) {
    size_t n = std::min<size_t>(1 + seed % 97, size - at);
    seed = seed * 1103515245u + 12345u;
    rc = s->putBlock(s->data, reinterpret_cast<const char*>(data + at), int32_t(n));
    at += n;
  }
  if (rc >= 0) s->complete(s->data);
  else s->abort(s->data, rc);
  free(s);
  NET_ReleaseURLRecord(url);
  GH_Close();  // the visit opened the history store, which the program closes at exit
  if (g_delivered > size) std::abort();
  return 0;
}
