// Fuzz target for key-database input; the first byte picks one: 0 a
// version 3 entry value, 1 a version 2 entry value of the old file, 2 a
// PKCS #8 PrivateKeyInfo (what decodes must encode and decode back to the
// same key). Nothing may crash or read outside the input.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/ssl/keydb.h"
#include "security/token/secrsa.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Entry(const std::vector<uint8_t>& in, int version) {
  SecKeyDBEntry e{};
  if (SKEYDB_DecodeEntry(in.data(), uint32_t(in.size()), version, &e) != 0) return;
  Check(e.version == version);
  Check(e.saltLength + e.encryptedLength <= in.size());
}

bool SameItem(const SecDatum& a, const SecDatum& b) {
  return a.len == b.len && (a.len == 0 || memcmp(a.data, b.data, a.len) == 0);
}

void Pkcs8(std::vector<uint8_t>& in) {
  SecDatum d = {0, in.data(), uint32_t(in.size())};
  SecLowPrivateKey* k = SKEY_DecodeLowPrivateKeyInfo(&d);
  if (!k) return;
  SecDatum der{};
  if (SKEY_EncodeLowPrivateKeyInfo(k, &der) == 0) {
    SecLowPrivateKey* again = SKEY_DecodeLowPrivateKeyInfo(&der);
    Check(again != nullptr && again->keyType == k->keyType);
    if (k->keyType == SLOWKEY_RSA) Check(SameItem(again->u.rsa.modulus, k->u.rsa.modulus));
    SKEY_DestroyLowPrivateKey(again);
    SDATUM_WipeRelease(&der, 0);
  }
  SKEY_DestroyLowPrivateKey(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<uint8_t> in(data + 1, data + size);
  switch (data[0] % 3) {
    case 0: Entry(in, 3); break;
    case 1: Entry(in, 2); break;
    case 2: Pkcs8(in); break;
  }
  return 0;
}
