// Address classification, resolving, simplification, part extraction and
// percent coding. Addresses are plain NUL-terminated texts; nothing here
// keeps state.
#include "net/neturlutil.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/protocols/scripturl.h"
#include "prefs/prefapi.h"
#include "runtime/xp_str.h"

namespace {

// Classifies addresses by prefix and joins, splits and rewrites them as text, with NET_SchemeKind
// deciding which rules the other steps apply. Resolving runs from NET_ResolveAgainstBase, which
// settles the absolute cases, through ResolveRelative, which joins the text, to NET_SimplifyPath,
// which removes dot segments from the fresh copy. NET_MakeRelativeAddress goes the other way: it
// resolves the target first, compares hosts through NET_CopyURLParts and then drops the common
// directory. The mask-driven encoders share CharClass and the decoders share HexValue, so a change
// to either helper reaches several functions.
struct SchemePrefix {
  const char* prefix;
  int kind;
};

// Tried in this order: where one prefix begins another, the longer comes
// first; the internal icons go before the handlers, which go before IMAP.
const SchemePrefix kSchemes[] = {
    {"about:security", URL_SECURITY_ABOUT},
    {"about:", URL_ABOUT},
    {"addbook-ldap", URL_ADDRESS_BOOK_LDAP},
    {"addbook:", URL_ADDRESS_BOOK},
    {"castanet:", URL_PUSH_CHANNEL},
    {"data:", URL_DATA},
    {"ftp:", URL_FTP},
    {"file:", URL_FILE},
    {"gopher:", URL_GOPHER},
    {"glowscript:", URL_SCRIPT},
    {"guidewell:", URL_HELP},
    {"http:", URL_HTTP},
    {"https:", URL_HTTPS},
    {"internal-gopher-", URL_INTERNAL_ICON},
    {"internal-news-", URL_INTERNAL_ICON},
    {"internal-edit-", URL_INTERNAL_ICON},
    {"internal-attachment-", URL_INTERNAL_ICON},
    {"internal-icon-show-", URL_INTERNAL_ICON},
    {"internal-sa-", URL_INTERNAL_ICON},
    {"internal-smime-", URL_INTERNAL_ICON},
    {"internal-dialog-handler", URL_DIALOG_HANDLER},
    {"internal-panel-handler", URL_PANEL_HANDLER},
    {"internal-security-", URL_SECURITY_HANDLER},
    {"internal-certldap", URL_CERT_LDAP},
    {"internal-callback-handler:", URL_CALLBACK},
    {"IMAP:", URL_IMAP},
    {"javascript:", URL_SCRIPT},
    {"kaffa:", URL_SCRIPT},
    {"ldap:", URL_LDAP},
    {"ldaps:", URL_LDAPS},
    {"mailto:", URL_MAILTO},
    {"mailbox:", URL_MAILBOX},
    {"news:", URL_NEWS},
    {"nfs:", URL_NFS},
    {"pop3:", URL_POP3},
    {"query-dse-ldap", URL_QUERY_DSE_LDAP},
    {"rlogin:", URL_RLOGIN},
    {"repl-ldap", URL_REPL_LDAP},
    {"snews:", URL_NEWS},
    {"search-libmsg:", URL_MSG_SEARCH},
    {"telnet:", URL_TELNET},
    {"tn3270:", URL_TN3270},
    {"URN:", URL_URN},
    {"view-source:", URL_VIEW_SOURCE},
    {"wais:", URL_WAIS},
    {"wysiwyg:", URL_WYSIWYG},
};

bool HasPrefixNoCase(const char* text, const char* prefix) {
  // Most prefixes differ in their first letter: no length or fold for them.
  if (!prefix[0]) return true;
  // Setting bit 0x20 folds the case of ASCII letters. It can also equate a few other characters,
  // but the full comparison below still decides.
  if ((text[0] | 0x20) != (prefix[0] | 0x20)) return false;
  return XP_CompareNoCaseN(text, prefix, static_cast<int>(strlen(prefix))) == 0;
}

// The result comes from strdup, so it is released with free, and it is null when memory runs out.
char* Copy(const std::string& s) { return strdup(s.c_str()); }

// The colon that ends the scheme; for a wysiwyg: base the one after it,
// which ends the scheme of the wrapped address.
const char* SchemeColon(const char* base) {
  const char* colon = strchr(base, ':');
  if (colon && NET_SchemeKind(base) == URL_WYSIWYG) {
    if (const char* second = strchr(colon + 1, ':')) colon = second;
  }
  return colon;
}

// Chooses the join by how rel begins: "#", "//", "/" or anything else. The caller has already
// taken a leading scheme off rel and simplifies the path afterwards.
std::string ResolveRelative(const char* base, const char* rel) {
  int baseKind = NET_SchemeKind(base);
  // Against a mailbox or IMAP base only a fragment or a query is joined; other text, the empty one
  // included, yields an empty address.
  if ((baseKind == URL_MAILBOX || baseKind == URL_IMAP) && rel[0] != '#' && rel[0] != '?') return "";
  std::string b = base;
  if (rel[0] == '#') {
    size_t hash = b.find('#');
    if (hash == std::string::npos) return b + rel;
    size_t query = b.find('?');
    if (query == std::string::npos) return b.substr(0, hash) + rel;
    size_t queryEnd = query < hash ? hash : b.size();
    return b.substr(0, hash) + rel + b.substr(query, queryEnd - query);
  }
  const char* colon = SchemeColon(base);
  if (rel[0] == '/' && rel[1] == '/') {
    if (!colon) return rel;
    return std::string(base, colon + 1) + rel;
  }
  if (rel[0] == '/') {
    if (!colon) return rel;
    if (colon[1] == '/' && colon[2] == '/') {
      const char* slash = strchr(colon + 3, '/');
      if (!slash) return b + rel;
      return std::string(base, slash) + rel;
    }
    return std::string(base, colon + 1) + rel;
  }
  // The directory of the base, its query and fragment ignored.
  size_t cut = b.find_first_of("?#");
  if (cut != std::string::npos) b.resize(cut);
  size_t slash = b.rfind('/');
  size_t colonAt = colon ? static_cast<size_t>(colon - base) : std::string::npos;
  if (colonAt != std::string::npos && colonAt >= b.size()) colonAt = std::string::npos;  // cut off with the query
  if (slash != std::string::npos) {
    // A base that is a bare "scheme://host" has its last "/" inside the
    // authority's "//"; joining there would make the relative text the host.
    if (colonAt != std::string::npos && b.compare(colonAt + 1, 2, "//") == 0 && slash <= colonAt + 2)
      return b + "/" + rel;
    return b.substr(0, slash + 1) + rel;
  }
  // With no slash left, only the scheme is kept: "file:a" with "b" gives "file:b".
  if (colonAt != std::string::npos) return b.substr(0, colonAt + 1) + rel;
  return rel;
}

// Asked only for text of unknown kind. Without it "/qx-icons/menu.gif" would be joined to the host
// of the base like any rooted path.
bool IsInternalIcon(const char* rel) {
  if (strncmp(rel, "internal-icon-", 14) == 0 || strncmp(rel, "internal-external-reconnect:", 28) == 0 ||
      strcmp(rel, "internal-external-plugin") == 0)
    return true;
  static const char* const kIcons[] = {"menu.gif",  "unknown.gif", "text.gif", "image.gif",
                                       "sound.gif", "binary.gif",  "movie.gif"};
  for (const char* dir : {"/qx-icons/", "/zq-icons/"}) {
    // Both directory names are 10 characters long, and the file name is read from that offset
    // below; a name of another length needs both numbers changed.
    if (strncmp(rel, dir, 10) != 0) continue;
    for (const char* icon : kIcons)
      if (strcmp(rel + 10, icon) == 0) return true;
  }
  return false;
}

// Keep classes of the percent encoder.
int CharClass(unsigned char c) {
  // strchr also finds the NUL that ends its list, so a zero byte gets in here and needs its own 0
  // to be escaped as %00. Class 7 has the three low bits set, so the other characters are kept
  // under a mask of 1, 2 or 4.
  if (isalnum(c) || strchr("*-.@_", c)) return c ? 7 : 0;
  // Kept only when the mask has bit 4. Under mask 2 a "+" becomes %2B, which tells it apart from
  // the "+" written for a space.
  if (c == '+' || c == '/') return 4;
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int NET_SchemeKind(const char* address) {
  if (!address) return URL_UNKNOWN;
  for (const SchemePrefix& s : kSchemes)
    if (HasPrefixNoCase(address, s.prefix)) return s.kind;
  // Asked only after the table has failed, so a table entry wins over an extra scheme. 999 lies
  // beyond kURLKindCount, so a kind must be checked before it indexes a table of that size.
  if (NET_IsExtraScheme(address)) return 999;
  return URL_UNKNOWN;
}

bool NET_IsHTTPAddress(const char* address) {
  int kind = NET_SchemeKind(address);
  return kind == URL_HTTP || kind == URL_HTTPS;
}

char* NET_SimplifyPath(char* address) {
  if (!address) return address;
  switch (NET_SchemeKind(address)) {
    case URL_FILE:
    case URL_FTP:
    case URL_HTTP:
    case URL_HTTPS:
    case URL_PUSH_CHANNEL: break;
    default: return address;
  }
  char* path = strchr(address, '/');
  if (!path) return address;
  // A second slash means a host follows, so the path begins at the next slash after it. An address
  // that ends with its host has nothing to simplify.
  if (path[1] == '/') {
    path = strchr(path + 2, '/');
    if (!path) return address;
  }
  // The write position never passes the read position, which is what makes working in place
  // possible.
  char* w = path;
  const char* p = path;
  while (*p) {
    if (p[0] == '/' && p[1] == '.' && p[2] == '/') {
      // Drops "/." but leaves the slash after it, which then begins the next segment.
      p += 2;
    } else if (p[0] == '/' && p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\0')) {
      // Takes back the last written segment with its slash. Stopping at path protects the host:
      // "/../a" gives "/a".
      while (w > path && *--w != '/') {
      }
      p += 3;
      // "/a/.." leaves nothing written, so the root slash is put back.
      if (!*p && w == path) *w++ = '/';
    } else {
      *w++ = *p++;
    }
  }
  *w = '\0';
  return address;
}

// Null means a null relative or no memory. An empty string is the answer for the four about: pages
// below and for text that a mailbox or IMAP base does not take.
char* NET_ResolveAgainstBase(const char* base, const char* relative) {
  if (!relative) return nullptr;
  int kind = NET_SchemeKind(relative);
  std::string result;
  if (kind == URL_ABOUT) {
    for (const char* page : {"about:cache", "about:global", "about:image-cache", "about:memory-cache"})
      if (HasPrefixNoCase(relative, page)) return strdup("");
    return strdup(relative);
  }
  const char* rel = relative;
  if (kind == URL_UNKNOWN) {
    if (IsInternalIcon(relative)) return strdup(relative);
  } else {
    // Internal addresses such as "internal-external-plugin" name a kind
    // without a colon; they stand as they are.
    const char* colon = strchr(relative, ':');
    if (!colon) return strdup(relative);
    bool hierarchical = colon[1] == '/' && colon[2] == '/';
    bool relativeCapable = kind == URL_FTP || kind == URL_GOPHER || kind == URL_HTTP || kind == URL_RLOGIN ||
                           kind == URL_TELNET || kind == URL_TN3270 || kind == URL_WAIS || kind == URL_HTTPS;
    if (hierarchical || !relativeCapable) return strdup(relative);
    rel = colon + 1;
  }
  result = ResolveRelative(base ? base : "", rel);
  char* out = Copy(result);
  return out ? NET_SimplifyPath(out) : nullptr;
}

char* NET_CopyURLParts(const char* address, int mask) {
  if (!address) return strdup("");
  std::string out;
  const char* colon = strchr(address, ':');
  bool slashes = colon && colon[1] == '/' && colon[2] == '/';
  const char* authority = slashes ? colon + 3 : nullptr;
  const char* authorityEnd = authority ? authority + strcspn(authority, "/") : nullptr;
  const char* at = nullptr;
  // The last "@" before the path ends the user part, so an "@" inside a password does not cut it
  // short.
  if (authority)
    for (const char* p = authority; p < authorityEnd; ++p)
      if (*p == '@') at = p;

  if ((mask & URL_PART_SCHEME) && colon) {
    out.append(address, colon + 1);
    if ((mask & (URL_PART_HOST | URL_PART_USER | URL_PART_PASSWORD)) && slashes) {
      out += "//";
      // An empty authority ("file:///"): keep its third "/" unless the path,
      // which begins with it, follows anyway.
      if (colon[3] == '/' && !(mask & URL_PART_PATH)) out += "/";
    }
  }
  if ((mask & URL_PART_USER) && authority && authorityEnd > authority && at) {
    // The search stops at the "@", so the colon before a port is not taken for the start of a
    // password.
    const char* passColon = static_cast<const char*>(memchr(authority, ':', at - authority));
    out.append(authority, passColon ? passColon : at);
    if ((mask & URL_PART_PASSWORD) && passColon) {
      out += ":";
      out.append(passColon + 1, at);
    }
    if (mask & URL_PART_HOST) out += "@";
  }
  if ((mask & URL_PART_HOST) && authority) {
    // A port stays with the host; NET_IsSecureAddress has to cut it off itself.
    const char* host = at ? at + 1 : authority;
    out.append(host, strcspn(host, "/?>"));
  }
  if (mask & URL_PART_PATH) {
    // Starting past the authority keeps the two slashes after the scheme from being taken for the
    // path.
    const char* from = authority ? authorityEnd : (colon ? colon + 1 : address);
    const char* path = strchr(from, '/');
    if (path) out.append(path, strcspn(path, "?#"));
  }
  if (mask & URL_PART_HASH) {
    // The search begins after the "#", and the added 1 counts the "#" itself: "#f?q" gives "#f".
    if (const char* hash = strchr(address, '#')) out.append(hash, strcspn(hash + 1, "?") + 1);
  }
  if (mask & URL_PART_QUERY) {
    if (const char* query = strchr(address, '?')) out.append(query, strcspn(query + 1, "#") + 1);
  }
  return Copy(out);
}

// Measures first and then fills, so both loops must apply the same test or the writes would not
// fit the buffer. With mask 2, "a b+" becomes "a+b%2B", size 6. Zero bytes inside the length are
// encoded too.
char* NET_PercentEncodeLength(const char* text, int32_t length, int mask, int32_t* outLength) {
  static const char kHex[] = "0123456789ABCDEF";
  int32_t size = 0;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    size += (CharClass(c) & mask) || (mask == 2 && c == ' ') ? 1 : 3;
  }
  char* out = static_cast<char*>(malloc(size + 1));
  if (!out) return nullptr;
  char* w = out;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (CharClass(c) & mask) {
      *w++ = c;
    } else if (mask == 2 && c == ' ') {
      *w++ = '+';
    } else {
      *w++ = '%';
      *w++ = kHex[c >> 4];
      *w++ = kHex[c & 15];
    }
  }
  *w = '\0';
  if (outLength) *outLength = size;
  return out;
}

char* NET_PercentEncode(const char* text, int mask) {
  if (!text) return nullptr;
  return NET_PercentEncodeLength(text, static_cast<int32_t>(strlen(text)), mask, nullptr);
}

// Counts the terminating NUL, unlike outLength above, so null text gives 1. The test must stay the
// same as in NET_PercentEncodeLength.
int NET_PercentEncodedSize(const char* text, int mask) {
  if (!text) return 1;
  int size = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    size += (CharClass(*p) & mask) || (mask == 2 && *p == ' ') ? 1 : 3;
  return size;
}

int NET_DecodePercent(char* text) {
  if (!text) return 0;
  char* w = text;
  for (const char* p = text; *p;) {
    int hi, lo;
    // The second digit is read only if the first is valid, so a "%" at the very end does not lead
    // past the NUL. An incomplete escape is copied as it stands.
    if (p[0] == '%' && (hi = HexValue(p[1])) >= 0 && (lo = HexValue(p[2])) >= 0) {
      *w++ = static_cast<char>(hi * 16 + lo);
      p += 3;
    } else {
      *w++ = *p++;
    }
  }
  *w = '\0';
  // Taken from the pointers because "%00" writes a zero byte: "a%00b" returns 3, while strlen
  // would see 1.
  return static_cast<int>(w - text);
}

char* NET_DecodePercentInPlace(char* text) {
  NET_DecodePercent(text);
  return text;
}

// Unlike NET_DecodePercent, takes each "%" as an escape: a bad digit counts as 0, and a final "%4"
// gives the byte 4. No NUL is written, so the returned length is the only end mark.
int NET_DecodePercentCounted(char* buffer, int32_t length) {
  if (!buffer) return 0;
  int32_t r = 0, w = 0;
  while (r < length) {
    if (buffer[r] != '%') {
      buffer[w++] = buffer[r++];
      continue;
    }
    int value = 0;
    ++r;
    for (int i = 0; i < 2 && r < length; ++i, ++r) {
      int digit = HexValue(buffer[r]);
      value = value * 16 + (digit < 0 ? 0 : digit);
    }
    buffer[w++] = static_cast<char>(value);
  }
  return w;
}

int NET_MakeRelativeAddress(const char* base, const char* target, char** outText) {
  if (!outText) return 3;
  *outText = nullptr;
  char* resolved = NET_ResolveAgainstBase(base, target);
  if (!resolved) return 3;
  // Hands the resolved address to the caller, who then frees it, whatever the result code.
  auto give = [&](int result) {
    *outText = resolved;
    return result;
  };
  int baseKind = NET_SchemeKind(base), kind = NET_SchemeKind(resolved);
  auto allowed = [](int k) { return k == URL_FILE || k == URL_FTP || k == URL_HTTP || k == URL_HTTPS; };
  if (!allowed(baseKind) || kind != baseKind) return give(2);
  char* baseHost = NET_CopyURLParts(base, URL_PART_HOST);
  char* targetHost = NET_CopyURLParts(resolved, URL_PART_HOST);
  if (!baseHost || !targetHost) {
    free(baseHost);
    free(targetHost);
    free(resolved);
    return 3;
  }
  bool sameHost = strcmp(baseHost, targetHost) == 0;
  free(baseHost);
  free(targetHost);
  if (!sameHost) return give(2);

  // The text after the host.
  auto pathOf = [](const char* address) {
    const char* colon = strchr(address, ':');
    const char* p = colon ? colon + 1 : address;
    if (p[0] == '/' && p[1] == '/') p += 2 + strcspn(p + 2, "/");
    return p;
  };
  const char* bp = pathOf(base);
  const char* tp = pathOf(resolved);
  const char* bBar = strchr(bp, '|');
  const char* tBar = strchr(tp, '|');
  if (bBar || tBar) {
    if (!bBar || !tBar || bBar - bp != tBar - tp || strncmp(bp, tp, bBar - bp) != 0) return give(2);
    bp = bBar + 1;
    tp = tBar + 1;
  }
  size_t i = 0;
  while (bp[i] && bp[i] == tp[i]) ++i;
  // Both addresses name the same document and the target adds a fragment; the caller gets the full
  // resolved address, not a shortened one.
  if (tp[i] == '#' && (bp[i] == '\0' || bp[i] == '#')) return give(0);
  while (i > 0 && tp[i - 1] != '/') --i;
  int ups = 0;
  // Each slash left in the base is one directory to climb. From "/a/b/x.html" to "/a/c/y.html" the
  // common part is "/a/", "b/x.html" holds one slash, and the text becomes "../c/y.html" with
  // result 1.
  for (const char* p = bp + i; *p; ++p)
    if (*p == '/') ++ups;
  std::string rel;
  for (int k = 0; k < ups; ++k) rel += "../";
  rel += tp + i;
  int result = ups > 0 || strchr(tp + i, '/') ? 1 : 0;
  char* text = Copy(rel);
  if (!text) return give(3);
  free(resolved);
  *outText = text;
  return result;
}

int NET_MonthIndex(const char* text) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (!text) return -1;
  // Only three letters are compared, so "September" gives 8; the index counts from 0.
  for (int i = 0; i < 12; ++i)
    if ((text[0] | 0x20) == (kMonths[i][0] | 0x20) && XP_CompareNoCaseN(text, kMonths[i], 3) == 0) return i;
  return -1;
}

const char* NET_FindByte(const char* buffer, int32_t length, char byte) {
  // memchr takes an unsigned size, so a negative length would turn into a huge one.
  if (!buffer || length <= 0) return nullptr;
  return static_cast<const char*>(memchr(buffer, byte, length));
}

bool NET_IsSecureAddress(const char* address) {
  if (!address) return false;
  switch (NET_SchemeKind(address)) {
    case URL_HTTPS:
    case URL_INTERNAL_ICON:
    case URL_LDAPS: return true;
    default: break;
  }
  // These need their own test: "snews:" shares the kind URL_NEWS with "news:", and the icon
  // directories have no entry in the scheme table.
  static const char* const kSecurePrefixes[] = {"/qx-icons/", "/zq-icons/", "internal-external-reconnect:", "snews:"};
  for (const char* prefix : kSecurePrefixes)
    if (strncasecmp(address, prefix, strlen(prefix)) == 0) return true;
  if (strcmp(address, "internal-external-plugin") == 0) return true;
  if (strncasecmp(address, "IMAP://", 7) != 0) return false;
  char* host = NET_CopyURLParts(address, URL_PART_HOST);
  if (!host) return false;
  if (char* colon = strchr(host, ':')) *colon = 0;  // the port is not part of the server's name
  std::string pref = std::string("mail.imap.server.") + host + ".isSecure";
  free(host);
  bool secure = false;
  // A preference that cannot be read counts as not secure.
  return PREF_ReadBool(pref.c_str(), &secure) == 0 && secure;
}

// "%" is escaped as well, so that a name holding "%41" becomes "%2541" and decodes back to itself.
// Slashes pass, so a path keeps its directories.
std::string NET_AddressOf(const char* prefix, const char* text) {
  return prefix + NET_EscapeBytes(text, [](unsigned char c) { return c != '%' && c != '?' && c != '#'; });
}

// Bytes are read as unsigned, so the high half of a byte above 127 indexes kHex correctly. text
// must not be null.
std::string NET_EscapeBytes(const char* text, bool (*keep)(unsigned char)) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (keep(*p)) {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    }
  }
  return out;
}
