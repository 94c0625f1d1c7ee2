// The addresses of script-written documents: "wysiwyg://N/" and the source
// address after it. On their own, so that the network library's callers
// link them without the script thread.
#include <cstring>

#include "docscript/lkscript.h"

// "wysiwyg://" is ten characters; the window number follows up to the
// next "/".
const char* lk_WysiwygSourceAddress(const char* address) {
  if (!address || strlen(address) <= 10) return nullptr;
  const char* slash = strchr(address + 10, '/');
  return slash ? slash + 1 : nullptr;
}

const char* lk_StripWysiwygURL(const char* address) {
  if (address && strncmp(address, "wysiwyg:", 8) == 0)
    if (const char* inner = lk_WysiwygSourceAddress(address)) return inner;
  return address;
}
