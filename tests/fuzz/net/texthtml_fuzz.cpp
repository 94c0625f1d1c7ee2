// Message text from outside shown as HTML. The first byte picks the buffer
// size and whether citations are styled; the rest is one line, then the same
// bytes as an HTML text. A line's output must stay inside its buffer, and
// every "<" in it must open one of the converter's own tags: the text can add
// no markup, and a link's attribute holds no quote of the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/nettext.h"
#include "prefs/prefapi.h"

namespace {
bool OwnTag(const char* p) {
  for (const char* tag : {"<A HREF=\"", "</A>", "<I>", "</I>", "<B>", "</B>", "<FONT SIZE=", "<FONT COLOR=", "</FONT>"})
    if (std::strncmp(p, tag, std::strlen(tag)) == 0) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = PREF_Init(nullptr) == 1;
  (void)ready;
  if (size == 0) return 0;
  const int32_t outSize = 41 + (data[0] >> 1) * 8;
  const bool plain = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out(size_t(outSize) + 16, '\x7f');
  NET_TextLineToHTML(nullptr, text.data(), int32_t(text.size()), out.data(), outSize, plain);
  const size_t n = std::strlen(out.c_str());
  if (n >= size_t(outSize)) std::abort();
  for (size_t i = 0; i < n; i++) {
    if (out[i] != '<') continue;
    if (!OwnTag(out.c_str() + i)) std::abort();
    if (out.compare(i, 9, "<A HREF=\"") == 0) {
      size_t close = out.find('"', i + 9);
      if (close == std::string::npos || close > n || out.compare(close, 2, "\">") != 0) std::abort();
    }
  }
  const std::string html(text.c_str());  // up to a NUL, as a C string
  if (char* linked = NET_LinkifyHTML(html.c_str())) {
    // Markup of the text is copied, so only the amount of text may grow.
    if (std::strlen(linked) < html.size()) std::abort();
    std::free(linked);
  }
  return 0;
}
