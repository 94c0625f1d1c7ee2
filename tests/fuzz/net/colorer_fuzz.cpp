// Page source from outside through the colorer, in the splits the first
// byte picks. The output may only grow by the colorer's own texts (a bound
// per input byte), and outside script blocks every "<" it writes opens one
// of its own tags: the source adds no markup of its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netstream.h"
#include "net/netviewsrc.h"

namespace {
std::string g_out;
int Put(void*, const char* b, int32_t n) {
  g_out.append(b, static_cast<size_t>(n));
  return 0;
}
unsigned Ready(void*) { return 1u << 30; }
void End(void*) {}
void Abort(void*, int) {}

bool OwnTag(const std::string& s, size_t at) {
  for (const char* tag :
       {"<B>", "</B>", "<I>", "</I>", "<FONT ", "</FONT>", "<BLINK>", "</BLINK>", "<PRE>", "</PRE>", "<XMP>", "</XMP>"})
    if (s.compare(at, std::strlen(tag), tag) == 0) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  g_out.clear();
  NetStream* out = NET_MakeStream("collect", Put, End, Abort, Ready, nullptr, nullptr);
  ColorerData* colorer = out ? NET_NewColorer(out) : nullptr;
  if (!colorer) return 0;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  for (size_t at = 0; at < size - 1; at += piece)
    NET_ColorHTMLWrite(colorer, text + at, static_cast<int32_t>(std::min(piece, size - 1 - at)));
  NET_FreeColorer(colorer);
  if (g_out.size() > 64 * size + 64) std::abort();
  bool script = false;
  for (size_t i = 0; i < g_out.size(); ++i) {
    if (g_out[i] != '<') continue;
    if (g_out.compare(i, 5, "<XMP>") == 0) script = true;
    if (g_out.compare(i, 6, "</XMP>") == 0) script = false;
    if (!script && !OwnTag(g_out, i)) std::abort();
  }
  return 0;
}
