// The addresses of script-written documents: "wysiwyg://N/" and the source
// address after it. The network library parses them; these are the
// scripting names for the same.
#include "docscript/lkscript.h"

const char* lk_WysiwygSourceAddress(const char* address) { return NET_WysiwygSourceAddress(address); }

const char* lk_StripWysiwygURL(const char* address) { return NET_StripWysiwygURL(address); }
