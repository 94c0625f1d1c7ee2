/*
 * Sorts URLs by their text alone, telling callers which kind of window or pane a URL belongs in
 * and whether it names a single message. msg_NewsUrlNames takes news URLs apart, and the article,
 * folder and news window tests build on its answer; the pane type and browser tests start from the
 * scheme number of NET_SchemeKind. Nothing is loaded or remembered, and a null URL gives false or
 * 0. MSG_StatusToErrorCode stands apart and turns mail statuses into error codes.
 */
#include "mail/panes/msgurlkind.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "mail/panes/msgstatus.h"
#include "net/neturlutil.h"

namespace {

// These must match the numbers that NET_SchemeKind returns.
constexpr int kMailtoKind = 5;
constexpr int kNewsKind = 6;
constexpr int kMailboxKind = 18;
constexpr int kImapKind = 27;

bool StartsNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// Drops one leading s from whatever it is given, so "snews:" becomes "news:"; callers still have
// to check the scheme that is left.
const char* SkipSecure(const char* url) { return (*url == 's' || *url == 'S') ? url + 1 : url; }

bool HasPath(const char* url) {
  char* path = NET_CopyURLParts(url, URL_PART_PATH);
  bool has = path && *path;
  std::free(path);
  return has;
}

// The group or article part of a news URL, after any host.
const char* NewsPath(const char* url) {
  const char* rest = SkipSecure(url) + 5;
  if (rest[0] == '/' && rest[1] == '/') {
    const char* slash = std::strchr(rest + 2, '/');
    return slash ? slash + 1 : rest + std::strlen(rest);
  }
  return rest;
}

}  // namespace

int msg_NewsUrlNames(const char* url) {
  if (!url) return 0;
  const char* rest = SkipSecure(url);
  if (!StartsNoCase(rest, "news:")) return 0;
  rest += 5;
  bool host = false;
  if (rest[0] == '/' && rest[1] == '/') {
    rest += 2;
    const char* slash = std::strchr(rest, '/');
    host = slash != rest;
    rest = slash ? slash + 1 : rest + std::strlen(rest);
  }
  // Cutting at the query or fragment keeps an at sign in there from turning a group into an
  // article.
  size_t len = std::strcspn(rest, "?#");
  if (len == 0) return host ? 1 : 0;
  // Message-IDs hold an at sign; group names never do.
  return std::memchr(rest, '@', len) ? 3 : 2;
}

bool MSG_UrlIsMessage(const char* url) {
  if (!url) return false;
  if (!StartsNoCase(url, "mailbox:") && !StartsNoCase(url, "IMAP:")) return false;
  if (StartsNoCase(url, "mailbox:copymessages")) return false;
  const char* q = std::strchr(url, '?');
  if (!q) return false;
  if (std::strncmp(q, "?id=", 4) != 0 && std::strncmp(q, "?fetch", 6) != 0 && !std::strstr(url, "&id=")) return false;
  // A URL for one part of a message, such as an attachment, is not the message itself:
  // "mailbox:P?id=A" passes, "mailbox:P?id=A&part=2" doesn't.
  return !std::strstr(url, "?part=") && !std::strstr(url, "&part=");
}

bool MSG_UrlIsNewsArticle(const char* url) { return msg_NewsUrlNames(url) == 3; }

bool MSG_UrlWantsFolderWindow(const char* url) {
  if (!url) return false;
  const char* rest = SkipSecure(url);
  // Whole-string comparison: only the bare scheme matches here, with any letter case.
  if (strcasecmp(rest, "news:") == 0 || strcasecmp(url, "mailbox:") == 0) return true;
  return StartsNoCase(url, "news:") && msg_NewsUrlNames(url) == 1;
}

bool MSG_UrlWantsMailWindow(const char* url) {
  if (!url) return false;
  if (StartsNoCase(url, "pop3:")) return true;
  if (!StartsNoCase(url, "mailbox:") && !StartsNoCase(url, "IMAP:")) return MSG_UrlWantsFolderWindow(url);
  if (StartsNoCase(url, "mailbox:copymessages")) return false;
  // Without a query the URL names a folder, so the words below are looked for only when there is
  // one.
  if (!std::strchr(url, '?')) return true;
  static const char* const kNotMail[] = {"addmsgflags",
                                         "discoverallboxes",
                                         "discoverchildren",
                                         "discoverallandsubscribed",
                                         "discoverlevelchildren",
                                         "subscribe",
                                         "unsubscribe",
                                         "?part=",
                                         "&part="};
  for (const char* word : kNotMail) {
    if (std::strstr(url, word)) return false;
  }
  return true;
}

bool MSG_UrlWantsNewsWindow(const char* url) {
  if (!url) return false;
  if (!StartsNoCase(SkipSecure(url), "news:")) return false;
  if (MSG_UrlIsNewsArticle(url)) return true;
  const char* path = NewsPath(url);
  size_t len = std::strcspn(path, "?#");
  // Rejects host-only URLs, one-character names and wildcard patterns such as "news:comp.*";
  // articles have already returned true.
  if (len < 2 || std::memchr(path, '*', len)) return false;
  const char* query = path + len;
  return !std::strstr(query, "?profile/PROFILE DEL") && !std::strstr(query, "?list-ids");
}

int32_t MSG_PaneTypeForUrl(const char* url) {
  if (!url) return 0;
  switch (NET_SchemeKind(url)) {
    case kMailtoKind: return 7;
    case kNewsKind:
      if (std::strcmp(url, "news:") == 0 || std::strcmp(url, "snews:") == 0) return 4;
      if (MSG_UrlIsNewsArticle(url)) return 6;
      return MSG_UrlWantsNewsWindow(url) ? 5 : 0;
    case kImapKind:
      // An IMAP URL with a path goes on to the mailbox tests, where an id or fetch query gives 6
      // and a plain folder 5.
      if (std::strcmp(url, "IMAP:") == 0 || !HasPath(url)) return 4;
      [[fallthrough]];
    case kMailboxKind:
      if (std::strcmp(url, "mailbox:") == 0) return 4;
      if (std::strstr(url, "?id=") || std::strstr(url, "?fetch")) return 6;
      return 5;
    default: return 0;
  }
}

int MSG_StatusToErrorCode(MsgStatus status) {
  // The cast lets the cases be written as hex constants, which don't fit a signed 32-bit value.
  // Unlisted negative statuses pass unchanged, and unlisted positive ones become -1: -5 stays -5,
  // 12 gives -1.
  switch (static_cast<uint32_t>(status)) {
    case 0: return 0;
    case 0xf0000001u: return -1;
    case 0xff00ff7fu: return -207;  // out of memory
    case 0xff00ffc0u: return -250;  // disk full
    case 0xff00fff8u: return -419;  // no such message in the folder
    default: return status < 0 ? status : -1;
  }
}

bool MSG_UrlWantsBrowserWindow(const char* url) {
  if (!url || !*url) return false;
  switch (NET_SchemeKind(url)) {
    case kMailtoKind:
    case kNewsKind:
    case kMailboxKind:
    case kImapKind: return false;
    // Schemes handled by mail code but not caught by the cases above are excluded by name;
    // anything else, such as "http:", goes to the browser.
    default: return !StartsNoCase(url, "pop3:") && !StartsNoCase(url, "search-libmsg:");
  }
}
