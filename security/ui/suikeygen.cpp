// Key-size choices for forms. PQG texts come from the page, so they are
// decoded with every length checked against what is left of the input.
#include "security/ui/suikeygen.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fe_msg.h"
#include "security/token/secb64.h"
#include "security/token/secdsa.h"
#include "security/ui/suicipher.h"

namespace {

// One DER element at p (tag, then a definite length of at most 4 bytes);
// false when it runs past end.
bool Element(const uint8_t*& p, const uint8_t* end, uint8_t tag, const uint8_t** body, size_t* length) {
  if (end - p < 2 || p[0] != tag) return false;
  size_t n = p[1];
  const uint8_t* q = p + 2;
  if (n & 0x80) {
    size_t bytes = n & 0x7f;
    if (bytes == 0 || bytes > 4 || size_t(end - q) < bytes) return false;
    n = 0;
    for (size_t i = 0; i < bytes; i++) n = (n << 8) | *q++;
  }
  if (size_t(end - q) < n) return false;
  *body = q;
  *length = n;
  p = q + n;
  return true;
}

// p, q and g of one base64 PQG text; false when it is no such sequence.
struct Pqg {
  std::string der;
  const uint8_t* part[3];
  size_t length[3];
};

bool DecodeText(const std::string& text, Pqg* out) {
  uint32_t n = 0;
  uint8_t* bytes = SB64_Decode(text.c_str(), &n);
  if (!bytes) return false;
  out->der.assign(reinterpret_cast<char*>(bytes), n);
  free(bytes);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(out->der.data());
  const uint8_t* end = p + out->der.size();
  const uint8_t* body = nullptr;
  size_t length = 0;
  if (!Element(p, end, 0x30, &body, &length)) return false;
  const uint8_t* q = body;
  const uint8_t* bodyEnd = body + length;
  for (int i = 0; i < 3; i++)
    if (!Element(q, bodyEnd, 0x02, &out->part[i], &out->length[i])) return false;
  return true;
}

int32_t PrimeBits(const Pqg& pqg) {
  size_t i = 0;
  while (i < pqg.length[0] && pqg.part[0][i] == 0) i++;
  return int32_t((pqg.length[0] - i) * 8);
}

// The comma-separated texts of a PQG list, blanks around them dropped.
template <typename F>
void ForEachText(const char* list, F f) {
  std::string all = list ? list : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string one = all.substr(start, comma - start);
    size_t a = one.find_first_not_of(" \t\r\n"), b = one.find_last_not_of(" \t\r\n");
    if (a != std::string::npos && !f(one.substr(a, b - a + 1))) return;
    start = comma + 1;
  }
}

bool IsDsa(const char* keyType) { return keyType && strcasecmp(keyType, "dsa") == 0; }

}  // namespace

const KeySizeChoice* SUI_KeySizeChoices() {
  static const KeySizeChoice kChoices[] = {
      {strdup(FE_MessageText(16582)), 1024},
      {strdup(FE_MessageText(16583)), 768},
      {strdup(FE_MessageText(16584)), 512},
      {nullptr, 0},
  };
  return kChoices;
}

int32_t SUI_PqgPrimeBits(const char* pqgText) {
  Pqg pqg;
  return pqgText && DecodeText(pqgText, &pqg) ? PrimeBits(pqg) : 0;
}

const char** SUI_KeyGenChoices_(const char* keyType, const char* pqgList) {
  auto** labels = static_cast<const char**>(calloc(4, sizeof(const char*)));
  if (!labels) return nullptr;
  const KeySizeChoice* rows = SUI_KeySizeChoices();
  int n = 0;
  if (!IsDsa(keyType)) {
    for (const KeySizeChoice* r = rows; r->bits; r++)
      if (r->bits <= SUI_KeyGenMaxBits()) labels[n++] = r->label;
    return labels;
  }
  ForEachText(pqgList, [&](const std::string& text) {
    int32_t bits = SUI_PqgPrimeBits(text.c_str());
    for (const KeySizeChoice* r = rows; r->bits; r++)
      if (r->bits == bits) labels[n++] = r->label;
    return n < 3;
  });
  return labels;
}

SecPqgParams* SUI_DecodePqg(const char* pqgList, int32_t bits) {
  SecPqgParams* found = nullptr;
  ForEachText(pqgList, [&](const std::string& text) {
    Pqg pqg;
    if (!DecodeText(text, &pqg) || PrimeBits(pqg) != bits) return true;
    ArenaPool* pool = SPOOL_New(1024);
    auto* params = pool ? static_cast<SecPqgParams*>(SPOOL_ZAlloc(pool, sizeof(SecPqgParams))) : nullptr;
    if (!params) {
      if (pool) SPOOL_Free(pool);
      return false;
    }
    params->pool = pool;
    SecDatum* items[3] = {&params->prime, &params->subPrime, &params->base};
    for (int i = 0; i < 3; i++) {
      auto* copy = static_cast<uint8_t*>(SPOOL_Alloc(pool, pqg.length[i] ? pqg.length[i] : 1));
      if (!copy) {
        SPQG_Free(params);
        return false;
      }
      if (pqg.length[i]) memcpy(copy, pqg.part[i], pqg.length[i]);
      items[i]->data = copy;
      items[i]->len = uint32_t(pqg.length[i]);
    }
    found = params;
    return false;
  });
  return found;
}

int SUI_KeyGenForForm(ViewContext* window, void* element, const char* label, const char* challenge, const char* keyType,
                      const char* pqgList, char** result, void* formData) {
  const KeySizeChoice* row = SUI_KeySizeChoices();
  while (row->bits && (!label || strcmp(row->label, label) != 0)) row++;
  if (!row->bits) return 0;
  bool rsa = !keyType || strcasecmp(keyType, "rsa") == 0;
  if (!rsa && !IsDsa(keyType)) return 0;
  SecPqgParams* params = nullptr;
  if (!rsa && !(params = SUI_DecodePqg(pqgList, row->bits))) return 0;
  if (result) {
    free(*result);
    *result = nullptr;
  }
  return SUI_KeyGenDialog(window, element, row->bits, challenge, rsa ? 1 : 2, params, result, formData);
}
