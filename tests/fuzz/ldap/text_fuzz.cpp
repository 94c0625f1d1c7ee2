// Fuzz target for the directory client's text parsers, all of which see
// outside input: search filters (from addresses in documents), LDAP URLs,
// distinguished names, sort-key texts and the UTF-8 walkers.
#include <cstdint>
#include <cstring>
#include <string>

#include "ldap/ldap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the parsers take NUL-terminated text

  BerBuf* ber = BER_NewElementDER();
  std::string copy = text;
  LDC_PutFilter(ber, copy.data());
  BER_FreeElement(ber, 1);

  LdcUrlDesc* d = nullptr;
  if (LDC_ParseURL(text.c_str(), &d) == 0) LDC_FreeURLDesc(d);
  d = nullptr;
  if (LDC_ParseURLCore(text.c_str(), &d, 0) == 0) LDC_FreeURLDesc(d);
  copy = text;
  LDC_URLUnescape(copy.data());

  for (int mode = 1; mode <= 2; ++mode)
    for (int notypes = 0; notypes <= 1; ++notypes) LDC_FreeValues(LDC_ExplodeDN(text.c_str(), notypes, mode));
  LDC_Free(LDC_DNToUFN(text.c_str()));
  LDC_FreeStringList(LDC_SplitDNSName(text.c_str()));

  LdcSortKey** keys = nullptr;
  if (LDC_CreateSortKeyList(&keys, text.c_str()) == 0) LDC_FreeSortKeyList(keys);

  // The walkers need a terminating NUL they may stop on.
  LDC_UTF8CharCount(text.c_str());
  const char* p = text.c_str();
  while (*p) LDC_UTF8Decode(&p, 0xFFFD);
  copy = text;
  char* save = nullptr;
  for (char* t = LDC_UTF8Tokenize(copy.data(), ",;\xe2\x82\xac", &save); t;
       t = LDC_UTF8Tokenize(nullptr, ",;\xe2\x82\xac", &save)) {
  }
  return 0;
}
