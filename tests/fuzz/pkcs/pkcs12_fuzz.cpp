// Fuzz target for the PKCS #12 version 1.0 decoder: the file streamed in
// pieces through the decoder with an in-memory store, the integrity pass
// and bag validation without a certificate database; then the same bytes
// through the draft-form reader. Nothing is imported.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "security/ssl/pkcs12.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

struct Store {
  std::string bytes;
  size_t at = 0;
};
int Open(void* arg, int phase) {
  auto* s = static_cast<Store*>(arg);
  if (phase == 0) s->bytes.clear();
  s->at = 0;
  return 0;
}
void Close(void*, int) {}
int Read(void* arg, uint8_t* buf, int len) {
  auto* s = static_cast<Store*>(arg);
  size_t n = std::min(size_t(len), s->bytes.size() - s->at);
  std::memcpy(buf, s->bytes.data() + s->at, n);
  s->at += n;
  return int(n);
}
int Write(void* arg, const uint8_t* data, int len) {
  static_cast<Store*>(arg)->bytes.append(reinterpret_cast<const char*>(data), size_t(len));
  return len;
}
SecDatum* Cancel(SecDatum*, int* cancel, void*) {
  *cancel = 1;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    P11W_InitModuleList(nullptr);
    for (int32_t id : {0x20001, 0x20002, 0x20009, 0x2000A, 0x20011, 0x20012}) SPKCS12_EnableCipher(id, 1);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 18)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  size_t step = size_t(data[0]) + 1;
  SPKCS12_LooksLikePfx(body.data(), int(body.size()), body.size());
  // "p12 secret", the password of the corpus files.
  static const char kText[] = "p12 secret";
  SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(kText)), 10}, bmp = {};
  if (SPKCS12_ConvertUcs2(nullptr, &bmp, &text, 1, 1) != 0) return 0;
  Store store;
  SecP12Decoder* d =
      SPKCS12_DecoderStart(&bmp, nullptr, nullptr, Open, Close, Read, Write, &store, SPKCS12_ConvertUcs2);
  SDATUM_WipeRelease(&bmp, 0);
  if (!d) return 0;
  int rc = 0;
  for (size_t at = 0; rc == 0 && at < body.size(); at += step)
    rc = SPKCS12_DecoderUpdate(d, body.data() + at, uint32_t(std::min(step, body.size() - at)));
  if (rc == 0) rc = SPKCS12_VerifyIntegrity(d);
  if (rc == 0) SPKCS12_ValidateBags(d, Cancel);
  SPKCS12_DecoderDestroy(d);
  // The same bytes as a file of the earlier draft form, read whole.
  SecDatum file = {0, body.data(), uint32_t(body.size())};
  SPKCS12_ImportDraft(&file, &text, Cancel, nullptr, SPKCS12_ConvertUcs2, nullptr);
  // Names as UCS-2, both ways.
  SecDatum in = {0, body.data(), uint32_t(body.size())}, out = {};
  if (SPKCS12_ConvertUcs2(nullptr, &out, &in, 0, data[0] & 1) == 0) SDATUM_Release(&out, 0);
  if (SPKCS12_ConvertUcs2(nullptr, &out, &in, 1, data[0] & 1) == 0) SDATUM_Release(&out, 0);
  return 0;
}
