// Plain text to HTML. Text comes from outside (messages, server replies):
// everything that is not a recognised address is escaped, and an address
// goes into the link's attribute escaped, quotes included, so that it can
// neither end the attribute nor add markup.
#include "net/nettext.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/nethelpers.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

constexpr int kNoRoom = -207;
constexpr int32_t kReserve = 40;

// Citation settings: -1 never read, 0 to be read again, 1 read.
int32_t gQuoteStyle = 2;
int32_t gQuoteSize = 0;
std::string gCitationColour;
int gLoaded = -1;

const char* const kCitationPrefs[] = {"mail.quoted_style", "mail.quoted_size", "mail.citation_color"};

void ReadCitationPrefs() {
  if (gLoaded == -1)
    for (const char* name : kCitationPrefs) PREF_WatchBranch(name, NET_CitationPrefsChanged, nullptr);
  int32_t v = 0;
  gQuoteStyle = PREF_ReadInt("mail.quoted_style", &v) == 0 ? v : 2;
  gQuoteSize = PREF_ReadInt("mail.quoted_size", &v) == 0 ? v : 0;
  char* colour = nullptr;
  gCitationColour = PREF_ReadStringCopy("mail.citation_color", &colour) == 0 && colour ? colour : "";
  free(colour);
  gLoaded = 1;
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool EndsAddress(char c) { return IsWhite(c) || c == '<' || c == '>' || c == ']' || c == '`' || c == '}'; }
bool TrailingPunctuation(char c) { return std::strchr("!\"#'),-.;?", c) != nullptr && c != 0; }

// The address escaped for both the attribute and the text.
std::string EscapedAddress(const std::string& address) {
  char* escaped = NET_HTMLEscapeCopy(address.c_str());
  if (!escaped) return {};
  std::string out;
  for (const char* p = escaped; *p; p++) out += *p == '"' ? std::string("&quot;") : std::string(1, *p);
  free(escaped);
  return out;
}

bool Contains(const std::string& text, const char* what) { return strcasestr(text.c_str(), what) != nullptr; }

bool SegmentHasLink(const std::string& segment) {
  return (Contains(segment, "mailto:") && segment.find('@') != std::string::npos) || Contains(segment, "http://") ||
         Contains(segment, "shttp://");
}

// A run of HTML text as the text it shows: runs hold no markup, and the
// only reference they keep is "&amp;".
std::string DecodeAmpersands(const std::string& run) {
  std::string out;
  for (size_t i = 0; i < run.size();) {
    if (run.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 5;
    } else {
      out += run[i++];
    }
  }
  return out;
}

}  // namespace

int NET_CitationPrefsChanged(const char*, void*) {
  gLoaded = 0;
  return 0;
}

bool NET_LooksLikeEmailAddress(const char* text) {
  const char* at = text ? std::strchr(text, '@') : nullptr;
  return at && std::strchr(at, '.');
}

int NET_TextLineToHTML(void*, const char* text, int32_t length, char* out, int32_t outSize, bool plain) {
  if (!out || outSize <= 0) return kNoRoom;
  out[0] = 0;
  if (!text || length < 0) length = 0;
  const std::string line(text ? text : "", size_t(length));
  const char *styleOpen = "", *styleClose = "", *sizeOpen = "", *sizeClose = "";
  bool citation = false;
  if (!plain) {
    if (gLoaded != 1) ReadCitationPrefs();
    switch (gQuoteStyle) {
      case 1: styleOpen = "<B>", styleClose = "</B>"; break;
      case 2: styleOpen = "<I>", styleClose = "</I>"; break;
      case 3: styleOpen = "<B><I>", styleClose = "</I></B>"; break;
      default: break;
    }
    if (gQuoteSize == 1) sizeOpen = "<FONT SIZE=+1>", sizeClose = "</FONT>";
    else if (gQuoteSize == 2 || gQuoteSize == -1) sizeOpen = "<FONT SIZE=-1>", sizeClose = "</FONT>";
    size_t i = 0;
    while (i < line.size() && IsWhite(line[i])) i++;
    while (i < line.size() && line[i] >= 'A' && line[i] <= 'Z') i++;
    citation = i < line.size() && (line[i] == '>' || line[i] == ']');
    if (line.size() > 5 && line.compare(0, 6, ">From ") == 0) citation = false;
  }
  const int32_t limit = outSize - kReserve;
  std::string html;
  // What closes a citation always fits after the text: room for it is kept.
  std::string closing;
  if (citation) {
    html = std::string(styleOpen) + sizeOpen;
    std::string tag = "<FONT COLOR=" + gCitationColour + ">";
    bool colour = !gCitationColour.empty() && int32_t(html.size() + tag.size()) < limit;
    if (colour) html += tag;
    closing = std::string(colour ? "</FONT>" : "") + sizeClose + styleClose;
  }
  if (int32_t(html.size() + closing.size()) >= outSize) return kNoRoom;
  int status = 0;
  for (size_t i = 0; i < line.size() && int32_t(html.size()) < limit;) {
    char c = line[i];
    bool starts = !IsWhite(c) && (i == 0 || !IsAlnum(line[i - 1])) && NET_SchemeKind(line.c_str() + i) != 0;
    if (starts) {
      size_t end = i;
      while (end < line.size() && !EndsAddress(line[end])) end++;
      while (end > i && TrailingPunctuation(line[end - 1])) end--;
      std::string address = line.substr(i, end - i);
      if (address.size() >= 7 && address.back() != ':' && address.rfind("internal-", 0) != 0) {
        std::string escaped = EscapedAddress(address);
        std::string link = "<A HREF=\"" + escaped + "\">" + escaped + "</A>";
        if (escaped.empty() || int32_t(html.size() + link.size() + closing.size()) >= outSize) {
          status = kNoRoom;
          break;
        }
        html += link;
        i = end;
        continue;
      }
      // Too short, a bare scheme or an internal name: ordinary text.
      for (; i < end && int32_t(html.size()) < limit; i++) {
        char a = line[i];
        html += a == '<' ? "&lt;" : a == '>' ? "&gt;" : a == '&' ? "&amp;" : std::string(1, a);
      }
      continue;
    }
    html += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    i++;
  }
  // Text stops kReserve short of the end, an entity at most a few past it.
  if (int32_t(html.size() + closing.size()) >= outSize) html.resize(size_t(outSize - 1) - closing.size());
  html += closing;
  std::memcpy(out, html.data(), html.size());
  out[html.size()] = 0;
  return status;
}

char* NET_LinkifyHTML(const char* html) {
  if (!html) return nullptr;
  const std::string text = html;
  const size_t n = text.size();
  std::string out;
  out.reserve(n + 1023);
  std::string scratch(1024, '\0');
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    while (i < n) {
      char c = text[i];
      if (c == '\n' || c == '\r' || c == '<' || c == '>') break;
      if (c == '&') {
        if (SegmentHasLink(text.substr(start, i - start)) && strncasecmp(text.c_str() + i, "&amp;", 5) == 0) {
          i += 5;
          continue;
        }
        break;
      }
      i++;
    }
    if (i > start) {
      // The run's text is escaped again as it is linked, so text that is
      // not linked comes out as it came.
      std::string run = DecodeAmpersands(text.substr(start, i - start));
      if (scratch.size() < 12 * run.size() + 512) scratch.resize(12 * run.size() + 512);
      if (NET_TextLineToHTML(nullptr, run.data(), int32_t(run.size()), scratch.data(), int32_t(scratch.size()), true) <
          0)
        out += text.substr(start, i - start);  // left as it was rather than lost
      else out += scratch.c_str();
    }
    if (i >= n) break;
    char c = text[i];
    if (c == '\n' || c == '\r' || c == '>') {
      out += c;
      i++;
      continue;
    }
    if (n - i < 5) {
      out += text.substr(i);
      break;
    }
    size_t close;
    if (c == '&') {
      close = text.find(';', i);
    } else if ((text[i + 1] == 'a' || text[i + 1] == 'A') && (text[i + 2] == ' ' || text[i + 2] == '\t')) {
      const char* end = strcasestr(text.c_str() + i, "</a");
      close = end ? text.find('>', size_t(end - text.c_str())) : std::string::npos;
    } else {
      close = text.find('>', i);
    }
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, close + 1 - i);
    i = close + 1;
  }
  return strdup(out.c_str());
}
