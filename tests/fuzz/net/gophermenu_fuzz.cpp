// Gopher menu lines from outside as HTML. For an item line (one with a tab;
// a line without one is the server's own text, written as it stands) every
// "<" of the HTML opens one of the menu's own tags, and a link's address
// holds no quote or angle bracket: the item adds no markup or attribute.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/protocols/gopher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string html = NET_GopherMenuLine(line.c_str());
  std::string item = line;
  while (item.size() > 1 && std::isspace(static_cast<unsigned char>(item.back()))) item.pop_back();
  if (item.find('\t', 1) == std::string::npos || line.find('\0') != std::string::npos) return 0;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') continue;
    bool own = false;
    for (const char* tag : {"<A HREF=\"", "</A>", "<IMG ALIGN=absbottom BORDER=0 SRC=\""})
      own |= html.compare(i, std::strlen(tag), tag) == 0;
    if (!own) std::abort();
    if (html.compare(i, 9, "<A HREF=\"") == 0) {
      const size_t close = html.find('"', i + 9);
      if (close == std::string::npos || html.compare(close, 2, "\">") != 0) std::abort();
      if (html.substr(i + 9, close - i - 9).find_first_of("\"<>") != std::string::npos) std::abort();
    }
  }
  return 0;
}
