// Fuzz target for the vCard reader: any text parses or gives nothing, and
// what parsed writes and reads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mime/vcparse.h"
#include "mime/vobject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  VCardNode* first = VCARD_ParseMemory(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  if (first) {
    int32_t length = 0;
    char* text = VCARD_WriteListToMemory(nullptr, &length, first);
    if (text) VCARD_FreeList(VCARD_ParseMemory(text, length));
    std::free(text);
  }
  VCARD_FreeList(first);
  return 0;
}
