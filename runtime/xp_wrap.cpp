// Word wrapping for plain-text bodies and folded header lines. Widths and
// break classes come from xp_intl_default.h, so multibyte charsets wrap once
// the charset subsystem supplies its tables.
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/xp_intl_default.h"
#include "runtime/xp_str.h"

namespace {

inline bool Blank(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool LineEnd(unsigned char c) { return c == '\r' || c == '\n'; }

char* Finish(const std::string& out) {
  char* r = static_cast<char*>(std::malloc(out.size() + 1));
  if (r) std::memcpy(r, out.c_str(), out.size() + 1);
  return r;
}

}  // namespace

char* XP_WrapText(uint16_t charset, const char* text, int column, bool quoting) {
  return XP_WrapTextEx(charset, text, column, quoting, nullptr, false);
}

char* XP_WrapTextEx(uint16_t charset, const char* text, int column, bool quoting, const char* linePrefix, bool crlf) {
  if (!text) return nullptr;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const char* eol = crlf ? "\r\n" : "\n";
  std::string prefix = linePrefix ? linePrefix : "";
  std::string out;
  const bool twoByte = XP_IntlIsTwoByteClass(charset);

  size_t i = 0;
  bool textLineStart = true;  // the quoting rule applies to lines of the text only
  while (s[i]) {
    size_t start = i;
    int count = 0;
    size_t breakAt = 0;  // 0: no break point (a break at the line start is useless)
    bool quoted = quoting && textLineStart && s[i] == '>';
    bool prevMulti = false;
    bool broke = false;
    while (s[i] && !LineEnd(s[i])) {
      int len = XP_IntlCharByteLen(charset, s + i);
      if (len < 1) len = 1;
      bool multi = len > 1;
      if (!quoted) {
        if (twoByte && multi && !prevMulti && i > start) breakAt = i;
        count += XP_IntlCharColumns(charset, s + i);
        bool over = count > column && !(Blank(s[i]) && count == column + 1);
        if (over && breakAt > start) {
          size_t end = breakAt;
          if (!crlf && Blank(s[end - 1])) --end;
          out.append(text + start, end - start);
          out += eol;
          out += prefix;
          i = breakAt;
          broke = true;
          break;
        }
      }
      size_t next = i + len;
      if (!quoted) {
        if (Blank(s[i]) && s[next] && !Blank(s[next]) && !LineEnd(s[next])) breakAt = next;
        if (twoByte && multi && XP_IntlLineBreakClass(charset, s + i) != 2) {
          int nextLen = s[next] ? XP_IntlCharByteLen(charset, s + next) : 1;
          if (!(nextLen > 1 && XP_IntlLineBreakClass(charset, s + next) == 1)) breakAt = next;
        }
      }
      prevMulti = multi;
      i = next;
    }
    if (broke) {
      textLineStart = false;
      continue;
    }
    out.append(text + start, i - start);
    if (!s[i]) break;
    // A line end of the text: CR LF counts as one.
    if (s[i] == '\r' && s[i + 1] == '\n') i += 2;
    else ++i;
    out += eol;
    out += prefix;
    textLineStart = true;
  }
  return Finish(out);
}
