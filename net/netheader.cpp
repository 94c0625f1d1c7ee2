// Header lines are matched by their first letter, then case-insensitively
// with the colon included, so "Content-Type :" matches nothing. Values are
// cut at ";" where a header takes no parameters.
#include "net/netheader.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "charset/csid.h"
#include "net/netauth.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Takes one response header line apart, adds it to the record's list and turns the headers it
// knows into fields of the URL record. NET_ApplyHeaderLine picks a branch by name and passes the
// value to small helpers, several of which walk its parameters with ForEachPiece. The text helpers
// write terminators into the caller's buffer and return pointers into it, so a value is used up by
// its parse and such a pointer must not be freed. The redirect, refresh and page services
// addresses are heap strings owned by the record.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char* Trim(char* s) {
  if (!s) return s;
  while (Blank(*s)) ++s;
  size_t n = strlen(s);
  while (n && Blank(s[n - 1])) s[--n] = '\0';
  return s;
}

void CutAt(char* s, char c) {
  if (char* p = s ? strchr(s, c) : nullptr) *p = '\0';
}

bool StartsNoCase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// strcasestr for a word of capitals, without its set-up for each search:
// one value is searched twice per reply.
bool HasWordNoCase(const char* text, const char* word) {
  const size_t n = strlen(word);
  for (const char* p = text; *p; ++p)
    if (toupper(static_cast<unsigned char>(*p)) == word[0] && strncasecmp(p, word, n) == 0) return true;
  return false;
}

bool IsScriptAddress(const char* a) {
  return StartsNoCase(a, "javascript:") || StartsNoCase(a, "glowscript:") || StartsNoCase(a, "kaffa:");
}

// A server may send a load on to another server's document only: never to
// local files, mail folders, internal pages or script.
bool ServerMaySendTo(const char* a) {
  switch (NET_SchemeKind(a)) {
    case URL_HTTP:
    case URL_HTTPS:
    case URL_FTP:
    case URL_GOPHER:
    case URL_DATA: return true;
    default: return false;
  }
}

// Pieces of a value split at ";", each trimmed.
template <typename F>
void ForEachPiece(char* value, F f) {
  // strtok_r skips empty pieces, so "a;;b" gives two calls, while a piece of blanks arrives as an
  // empty string. The value is cut up on the way and cannot be walked twice.
  char* save = nullptr;
  for (char* piece = strtok_r(value, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) f(Trim(piece));
}

void Connection(URLRecord* r, char* value) {
  CutAt(value, ';');
  CutAt(value, ',');
  if (strcasecmp(Trim(value), "KEEP-ALIVE") == 0) r->keepAlive = 1;
}

// A Content-Length: decimal digits only, within 63 bits; -1 otherwise.
int64_t ContentLength(char* value) {
  const char* p = Trim(value);
  if (!isdigit(static_cast<unsigned char>(*p))) return -1;
  int64_t length = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
    int digit = *p - '0';
    // Tests before multiplying, so the sum cannot overflow. After 922337203685477580 a digit 7
    // still fits and gives INT64_MAX; a digit 8 lowers the limit to 922337203685477579 and returns
    // -1.
    if (length > (INT64_MAX - digit) / 10) return -1;
    length = length * 10 + digit;
  }
  return *p ? -1 : length;
}

void Range(URLRecord* r, char* value) {
  CutAt(value, ';');
  unsigned long start = 0, end = 0, total = 0;
  if (sscanf(value, "bytes %lu-%lu/%lu", &start, &end, &total) >= 1) {
    r->rangeStart = static_cast<int32_t>(start);
    r->rangeEnd = static_cast<int32_t>(end);
    r->contentLength = static_cast<int32_t>(total);
  }
  r->rangesAccepted = 1;
}

void Expires(URLRecord* r, char* value) {
  value = NET_Unquote(value);
  CutAt(value, ';');
  value = Trim(value);
  // Digits alone are a count of seconds, anything else is a date. An empty value passes as digits
  // and counts as 0 seconds, so it expires now.
  bool digits = true;
  for (const char* p = value; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) digits = false;
  time_t when;
  if (digits) {
    // Seconds from now, up to the last time the cache can keep (32 bits).
    const time_t latest = 4294967295;
    const time_t now = time(nullptr);
    const long seconds = strtol(value, nullptr, 10);
    // Comparing with the time left avoids computing now + seconds for a huge count, which could
    // overflow; strtol itself stops at LONG_MAX.
    when = seconds >= latest - now ? latest : now + seconds;
  } else {
    when = NET_ParseDate(value);
  }
  // Zero becomes 1, a second after the epoch and so long past; the field is thus non-zero once the
  // header has been seen.
  r->expires = when == 0 ? 1 : when;
}

// Stores the target, made absolute, when a parameter is rel=pageServices, quoted or not. Other
// links, and a target that cannot be resolved, leave the record unchanged.
void Link(URLRecord* r, char* value) {
  char* rest = strchr(value, ';');
  if (rest) *rest++ = '\0';
  char* target = Trim(value);
  if (*target == '<') {
    ++target;
    size_t n = strlen(target);
    if (n) target[n - 1] = '\0';
  }
  target = Trim(target);
  bool pageServices = false;
  if (rest)
    ForEachPiece(rest, [&](char* piece) {
      if (StartsNoCase(piece, "rel=") && strcasecmp(NET_Unquote(piece + 4), "pageServices") == 0) pageServices = true;
    });
  if (!pageServices) return;
  char* absolute = NET_ResolveAgainstBase(r->address, target);
  if (!absolute) return;
  free(r->pageServicesAddress);
  r->pageServicesAddress = absolute;
}

// "5; URL=next.html" gives 5 seconds and next.html resolved against the document. Without a URL,
// or when it is refused or cannot be resolved, the document's own address is used, so the page
// reloads itself. Of several URL pieces the last decides.
void Refresh(URLRecord* r, char* value) {
  free(r->refreshAddress);
  r->refreshAddress = nullptr;
  char* rest = strchr(value, ';');
  if (rest) *rest++ = '\0';
  r->refreshSeconds = static_cast<int32_t>(strtol(Trim(value), nullptr, 10));
  if (rest)
    ForEachPiece(rest, [&](char* piece) {
      if (!StartsNoCase(piece, "URL=")) return;
      char* address = NET_ResolveAgainstBase(r->address, NET_Unquote(piece + 4));
      free(r->refreshAddress);
      r->refreshAddress = nullptr;
      // A server's document refreshes to another server's only.
      if (address && (IsScriptAddress(address) || (ServerMaySendTo(r->address) && !ServerMaySendTo(address))))
        free(address);
      else r->refreshAddress = address;
    });
  if (!r->refreshAddress && r->address) r->refreshAddress = strdup(r->address);
}

void ReplaceCut(char** slot, char* value) {
  CutAt(value, ';');
  XP_StrReplaceCopy(slot, Trim(value));
}

// The first charset of a document may ask for a relayout in it.
void NoteCharset(ViewContext* cx, URLRecord* r, const char* name) {
  XP_StrReplaceCopy(&r->contentCharset, name);
  if (!cx) return;
  int id = I18N_CharsetIDFromName(name);
  if (id == 255) id = 0;
  CharsetInfo& info = cx->charset;
  // The state leaves 0 at the first charset noted for the context, even an unknown one, and
  // reaches 2 when a relayout is asked for. Later charsets change only the record's
  // contentCharset.
  if (info.relayoutState != 0) return;
  info.relayoutState = 1;
  bool mailKind = cx->type >= 1 && cx->type <= 4;
  bool mailView = cx->type == 14 && r->address &&
                  (NET_SchemeKind(r->address) == URL_MAILBOX || NET_SchemeKind(r->address) == URL_NEWS ||
                   NET_SchemeKind(r->address) == URL_IMAP);
  // Bit 0x800 of docCharset is masked out, so a difference in that bit alone asks for no relayout.
  // Context types 1 to 4, and type 14 on a mailbox, news or IMAP address, ask for none either.
  if (id != 0 && id != (info.docCharset & ~0x800) && !mailKind && !mailView) {
    info.docCharset = static_cast<int16_t>(id);
    info.relayoutState = 2;
  }
}

}  // namespace

// Trims, then takes one quote off each end where there is one; the two need not match. The length
// is taken after the first step, so a lone quote becomes an empty text.
char* NET_Unquote(char* text) {
  text = Trim(text);
  if (!text) return text;
  if (*text == '"' || *text == '\'') ++text;
  size_t n = strlen(text);
  if (n && (text[n - 1] == '"' || text[n - 1] == '\'')) text[n - 1] = '\0';
  return text;
}

void NET_ApplyContentType(ViewContext* cx, char* value, URLRecord* r) {
  // A fixed type on the record, or a value starting with "internal" in lower case, makes the whole
  // header count for nothing here, its charset and boundary included.
  if (!r || !value || r->contentTypeFixed || strncmp(value, "internal", 8) == 0) return;
  char* rest = strchr(value, ';');
  if (rest) *rest++ = '\0';
  XP_StrReplaceCopy(&r->contentType, Trim(value));
  if (!rest) return;
  ForEachPiece(rest, [&](char* piece) {
    if (StartsNoCase(piece, "CHARSET=")) {
      NoteCharset(cx, r, NET_Unquote(piece + 8));
    } else if (StartsNoCase(piece, "BOUNDARY=")) {
      XP_StrReplaceCopy(&r->boundary, NET_Unquote(piece + 9));
    } else if (StartsNoCase(piece, "AUTOSCROLL")) {
      // The word has 10 letters, so piece[10] is the "=" or, for the bare word, the terminator.
      // "autoscroll=50" stores 50; a value of 0, or the bare word on a record still at 0, gives
      // 100.
      if (piece[10] == '=') r->autoScroll = static_cast<int32_t>(strtol(NET_Unquote(piece + 11), nullptr, 10));
      if (r->autoScroll == 0) r->autoScroll = 100;
    }
  });
}

bool NET_ApplyHeaderLine(OutputFormat format, ViewContext* cx, URLRecord* r, char* line, char* value) {
  if (!r || !line) return false;
  line = Trim(line);
  char empty[] = "";
  value = value ? Trim(value) : empty;
  char* colon = strchr(line, ':');
  // The colon is blanked so that the name alone goes into the list, then put back because the
  // matches below include it. Adding comes before the branches, which cut the value apart; if it
  // fails, no field is touched.
  if (colon) *colon = '\0';
  bool added = NET_AddResponseHeader(r, line, value);
  if (colon) *colon = ':';
  if (!added) return false;

  auto is = [&](const char* name) { return StartsNoCase(line, name); };
  switch (toupper(static_cast<unsigned char>(line[0]))) {
    case 'A':
      if (is("ACCEPT-RANGES:") || is("ALLOW-RANGES:")) {
        ForEachPiece(value, [&](char* piece) {
          if (StartsNoCase(piece, "BYTES")) r->rangesAccepted = 1;
        });
        return true;
      }
      break;
    case 'C':
      if (is("CONTENT-DISPOSITION:")) {
        ForEachPiece(value, [&](char* piece) {
          if (StartsNoCase(piece, "filename=")) XP_StrReplaceCopy(&r->dispositionFileName, NET_Unquote(piece + 9));
        });
        return true;
      }
      if (is("CONTENT-TYPE:")) {
        NET_ApplyContentType(cx, value, r);
        return true;
      }
      if (is("CONTENT-LENGTH:")) {
        CutAt(value, ';');
        // Once a range end is known, contentLength holds the total from the range header, and the
        // length of the part sent must not replace it.
        if (!r->rangeEnd) {
          int64_t length = ContentLength(value);
          // A malformed length is stored as 0, and contentLengthBad tells it from a true 0.
          r->contentLength = length < 0 ? 0 : length;
          r->contentLengthBad = length < 0;
        }
        return true;
      }
      if (is("CONTENT-ENCODING:")) {
        ReplaceCut(&r->contentEncoding, value);
        return true;
      }
      if (is("CONTENT-RANGE:")) {
        Range(r, value);
        // The fields are set all the same: false here, as for Range and the two connection
        // headers, does not mean that the record is unchanged.
        return false;
      }
      if (is("CONNECTION:")) {
        Connection(r, value);
        return false;
      }
      break;
    case 'D':
      if (is("DATE:")) {
        r->serverDate = NET_ParseDate(value);
        return true;
      }
      break;
    case 'E':
      if (is("EXPIRES:")) {
        Expires(r, value);
        return true;
      }
      if (is("EXT-CACHE:")) {
        char* name = nullptr;
        char* instructions = nullptr;
        ForEachPiece(value, [&](char* piece) {
          if (StartsNoCase(piece, "name=")) name = NET_Unquote(piece + 5);
          else if (StartsNoCase(piece, "instructions=")) instructions = NET_Unquote(piece + 13);
        });
        if (name) NET_NoteExternalCache(cx, name, instructions);
        return true;
      }
      break;
    case 'L':
      if (is("LOCATION:")) {
        // A relative target is made absolute before its scheme is tested. A refused one leaves
        // redirectAddress null, and an earlier redirect is dropped in either case.
        char* location = NET_ResolveAgainstBase(r->address, value);
        free(r->redirectAddress);
        r->redirectAddress = nullptr;
        if (location && !ServerMaySendTo(location)) free(location);
        else r->redirectAddress = location;
        return true;
      }
      if (is("LAST-MODIFIED:")) {
        r->lastModified = NET_ParseDate(value);
        return true;
      }
      if (is("LINK:")) {
        Link(r, value);
        return true;
      }
      break;
    case 'P':
      if (is("PROXY-AUTHENTICATE:")) {
        // Of several proxy challenges, NET_ProxyChallengeWins decides whether the new one replaces
        // the one held; for WWW-Authenticate the last one stands.
        if (NET_ProxyChallengeWins(value, r->proxyAuthChallenge)) ReplaceCut(&r->proxyAuthChallenge, value);
        return true;
      }
      if (is("PROXY-CONNECTION:")) {
        Connection(r, value);
        return false;
      }
      if (is("PRAGMA:")) {
        CutAt(value, ';');
        if (strcasecmp(Trim(value), "NO-CACHE") == 0) r->dontCache = 1;
        return true;
      }
      break;
    case 'R':
      if (is("RANGE:")) {
        Range(r, value);
        return false;
      }
      if (is("REFRESH:")) {
        if (cx && cx->isEditor) return false;
        Refresh(r, value);
        return true;
      }
      break;
    case 'S':
      if (is("SET-COOKIE:")) {
        NET_SetCookieFromHeader(format, r, cx, value);
        return true;
      }
      if (is("SERVER:")) {
        if (HasWordNoCase(value, "QUILLOT") || HasWordNoCase(value, "CORVANIS")) r->serverIsQuillot = 1;
        return true;
      }
      break;
    case 'W':
      if (is("WWW-AUTHENTICATE:")) {
        ReplaceCut(&r->authChallenge, value);
        return true;
      }
      if (is("WWW-PROTECTION-TEMPLATE:")) {
        ReplaceCut(&r->protectionTemplate, value);
        return true;
      }
      if (is("WINDOW-TARGET:")) {
        CutAt(value, ';');
        value = Trim(value);
        // A target already on the record is kept. The leading underscore admits reserved names
        // such as _top.
        if (!r->windowTarget && (isalnum(static_cast<unsigned char>(*value)) || *value == '_'))
          r->windowTarget = strdup(value);
        return true;
      }
      break;
    default: break;
  }
  return false;
}
