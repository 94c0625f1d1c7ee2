// Outside bytes as a plug-in archive's manifest, and as a text the spell
// scanner cuts into words: every record and token stays inside the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compat/speller/speller.h"
#include "editor/edtplugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (const EditPluginRecord& r : ParsePluginManifest(text, size, "/a.jar"))
    if (r.name.size() > size || r.category.size() > size) abort();
  std::vector<SPL_Token> tokens;
  auto length = static_cast<int32_t>(size);
  int32_t consumed = SPL_Scan(text, length, size % 2 == 0, &tokens);
  if (consumed < 0 || consumed > length) abort();
  for (const SPL_Token& t : tokens)
    if (t.offset < 0 || t.length <= 0 || t.offset + t.length > length) abort();
  return 0;
}
