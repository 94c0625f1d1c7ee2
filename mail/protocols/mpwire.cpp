/*
 * Joins a record's post headers and post data into one text, then copies it character by character
 * into wire form, where bare CR, bare LF and CR LF each become one CR LF and a dot that opens a
 * line is doubled.
 */
#include "mail/protocols/mpwire.h"

#include "net/neturl.h"

std::string MP_WireCopy(const URLRecord* r) {
  std::string text;
  if (r->postHeaders) {
    text = r->postHeaders;
    // Headers end with one line end; the body follows one empty line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) text += "\n\n";
  }
  if (r->postData) text.append(r->postData, r->postDataLength > 0 ? r->postDataLength : 0);
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (lineStart && c == '.') out += '.';
    lineStart = false;
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, so "a\r\nb" yields one line end, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    out += c;
  }
  if (!out.empty() && !lineStart) out += "\r\n";
  return out;
}
