// Fuzz target for the PKCS #7 decoder: the input decoded in one piece and
// again in pieces whose sizes the input's first bytes choose, with and
// without an output. Both runs must agree on success and on the content;
// what decodes is queried and encoded again.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "security/ssl/pkcs7.h"
#include "security/token/secerr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Collect(void* arg, const uint8_t* data, uint32_t len) {
  static_cast<std::string*>(arg)->append(reinterpret_cast<const char*>(data), len);
}

int Allow(const SecAlgorithmIdentifier*, SecSymKey*) { return 1; }

SecPkcs7Info* Decode(const uint8_t* data, size_t size, const uint8_t* steps, size_t nsteps, std::string* out) {
  SecPkcs7Decoder* d = SPKCS7_DecoderStart(out ? Collect : nullptr, out, nullptr, nullptr, nullptr, nullptr, Allow);
  if (!d) return nullptr;
  size_t at = 0, i = 0;
  while (at < size) {
    size_t n = nsteps ? size_t(steps[i++ % nsteps] % 64) + 1 : size;
    if (n > size - at) n = size - at;
    if (SPKCS7_DecoderUpdate(d, data + at, uint32_t(n)) != 0) break;
    at += n;
  }
  return SPKCS7_DecoderFinish(d);
}

void Explore(SecPkcs7Info* info) {
  SPKCS7_ContentType(info);
  SPKCS7_GetContent(info);
  SPKCS7_GetBulkAlgorithm(info);
  SPKCS7_GetRawCertificates(info);
  SPKCS7_GetKeyLength(info);
  SPKCS7_ContainsCertsOrCrls(info);
  SPKCS7_IsContentEmpty(info, 0);
  SPKCS7_IsEncrypted(info);
  if (SPKCS7_IsSigned(info)) SPKCS7_SigningTime(info);
  SecDatum* der = SPKCS7_EncodeToItem(nullptr, nullptr, info, nullptr, nullptr, nullptr);
  if (der) SDATUM_Release(der, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18)) return 0;
  size_t nsteps = data[0] % 8;
  if (size < 1 + nsteps) return 0;
  std::vector<uint8_t> steps(data + 1, data + 1 + nsteps);
  std::vector<uint8_t> body(data + 1 + nsteps, data + size);  // exact bounds for the sanitizers
  std::string whole, split;
  SecPkcs7Info* a = Decode(body.data(), body.size(), nullptr, 0, &whole);
  SecPkcs7Info* b = Decode(body.data(), body.size(), steps.data(), steps.size(), &split);
  Check((a == nullptr) == (b == nullptr));
  if (a) Check(whole == split);
  if (a) Explore(a);
  SPKCS7_Release(a);
  SPKCS7_Release(b);
  // Kept in the message when there is no output.
  SecPkcs7Info* c = Decode(body.data(), body.size(), steps.data(), steps.size(), nullptr);
  if (c) Explore(c);
  SPKCS7_Release(c);
  return 0;
}
