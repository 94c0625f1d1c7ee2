// Fuzz target for the PQG texts of a key-generation element (outside page
// text): the input is the comma-separated list as a page gives it. Every
// label offered names a size of the table, and the parameters decoded for
// a size have a prime of that size.
#include <cstdlib>
#include <cstring>
#include <string>

#include "security/token/secdsa.h"
#include "security/ui/suikeygen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string list(reinterpret_cast<const char*>(data), size);
  list = list.c_str();  // a page's attribute text ends at its first NUL
  SUI_PqgPrimeBits(list.c_str());
  const char** labels = SUI_KeyGenChoices_("dsa", list.c_str());
  int n = 0;
  for (const char** l = labels; l && *l; l++, n++) {
    bool known = false;
    for (const KeySizeChoice* c = SUI_KeySizeChoices(); c->bits; c++) known |= strcmp(c->label, *l) == 0;
    if (!known || n >= 3) std::abort();
  }
  free(labels);
  for (const KeySizeChoice* c = SUI_KeySizeChoices(); c->bits; c++) {
    SecPqgParams* params = SUI_DecodePqg(list.c_str(), c->bits);
    if (!params) continue;
    size_t bytes = params->prime.len;
    const uint8_t* p = params->prime.data;
    while (bytes > 0 && *p == 0) p++, bytes--;
    if (bytes * 8 < size_t(c->bits) - 7 || bytes * 8 > size_t(c->bits)) std::abort();
    SPQG_Free(params);
  }
  return 0;
}
