// Two addresses (split at the first NUL) through the origin rules: the
// same-origin test must be symmetric and reflexive, and document.domain
// narrowing of one's origin by the other must not crash or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkorigin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string a = input.substr(0, nul);
  std::string b = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  b = b.substr(0, b.find('\0'));

  char* na = lk_NormalizeOrigin(a.c_str());
  char* nb = lk_NormalizeOrigin(b.c_str());
  if (!na || !nb) abort();
  if (lk_SameOrigin(nullptr, a.c_str(), b.c_str()) != lk_SameOrigin(nullptr, b.c_str(), a.c_str())) abort();
  if (lk_SameOrigin(nullptr, na, nb) != lk_SameOrigin(nullptr, nb, na)) abort();
  if (!lk_SameOrigin(nullptr, na, na)) abort();

  bool refused = false;
  char* narrowed = lk_NarrowedOrigin(na, b.c_str(), &refused);
  if (narrowed && refused) abort();
  free(narrowed);
  free(lk_CodebaseDirectory(na));
  free(lk_CanonicalFileURL(a.c_str()));
  lk_StripWysiwygIfAny(a.c_str());
  free(na);
  free(nb);
  return 0;
}
