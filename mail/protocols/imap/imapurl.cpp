// The IMAP address parser. Every field points into the decoded working copy
// of the address. Addresses from outside loads may only fetch, and only with
// plain message numbers; line ends or NUL bytes inside a mailbox, pattern or
// criteria would put extra commands on the wire, so such an address is
// never valid.
#include "mail/protocols/imap/imapurl.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/mpescape.h"
#include "net/neturlutil.h"

namespace {

enum Arg {
  kNone,
  kUid,
  kMailbox,
  kDestination,
  kIds,
  kFlags,
  kLevels,
  kCriteria,
  kIdsIfAny,
  kEmptyIds,
  kDestinationIfAny
};

struct ActionRow {
  const char* word;
  int32_t code;
  int32_t selected;
  Arg args[5];
};

const ActionRow kActions[] = {
    {"test", 0, 0, {kNone}},
    {"select", 1, 1, {kMailbox, kIdsIfAny, kNone}},
    {"liteselect", 2, 1, {kMailbox, kNone}},
    {"expunge", 3, 1, {kMailbox, kEmptyIds, kNone}},
    {"create", 4, 0, {kMailbox, kNone}},
    {"delete", 5, 0, {kMailbox, kNone}},
    {"rename", 6, 0, {kMailbox, kDestination, kNone}},
    {"movefolderhierarchy", 7, 0, {kMailbox, kDestinationIfAny, kNone}},
    {"list", 8, 0, {kDestination, kNone}},
    {"corvanis", 9, 0, {kNone}},
    {"discoverchildren", 10, 0, {kMailbox, kNone}},
    {"discoverlevelchildren", 11, 0, {kLevels, kMailbox, kNone}},
    {"discoverallboxes", 12, 0, {kNone}},
    {"discoverallandsubscribedboxes", 13, 0, {kNone}},
    {"appendmsgfromfile", 14, 0, {kMailbox, kNone}},
    {"appenddraftfromfile", 14, 1, {kMailbox, kNone}},
    {"subscribe", 15, 0, {kMailbox, kNone}},
    {"unsubscribe", 16, 0, {kMailbox, kNone}},
    {"refreshacl", 17, 0, {kMailbox, kNone}},
    {"refreshallacls", 18, 0, {kNone}},
    {"listfolder", 19, 0, {kMailbox, kNone}},
    {"upgradetosubscription", 20, 0, {kMailbox, kNone}},
    {"folderstatus", 21, 0, {kMailbox, kNone}},
    {"refreshfolderurls", 22, 0, {kMailbox, kNone}},
    {"fetch", 23, 1, {kUid, kMailbox, kIds, kNone}},
    {"header", 24, 1, {kUid, kMailbox, kIds, kNone}},
    {"search", 25, 1, {kUid, kMailbox, kCriteria, kNone}},
    {"deletemsg", 26, 1, {kUid, kMailbox, kIds, kNone}},
    {"deleteallmsgs", 27, 1, {kMailbox, kNone}},
    {"addmsgflags", 28, 1, {kUid, kMailbox, kIds, kFlags, kNone}},
    {"subtractmsgflags", 29, 1, {kUid, kMailbox, kIds, kFlags, kNone}},
    {"setmsgflags", 30, 1, {kUid, kMailbox, kIds, kFlags, kNone}},
    {"onlinecopy", 31, 1, {kUid, kMailbox, kIds, kDestination, kNone}},
    {"onlinemove", 32, 1, {kUid, kMailbox, kIds, kDestination, kNone}},
    {"onlinetoofflinecopy", 33, 1, {kUid, kMailbox, kIds, kDestination, kNone}},
    {"onlinetoofflinemove", 34, 1, {kUid, kMailbox, kIds, kDestination, kNone}},
    {"offlinetoonlinecopy", 35, 0, {kDestination, kNone}},
    {"biff", 36, 1, {kMailbox, kIds, kNone}},
    {"selectnoop", 37, 1, {kMailbox, kEmptyIds, kNone}},
};

char kEmpty[] = "";

bool HasLineBreak(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

}  // namespace

char* IMAP_EscapeStrayPercent(const char* text) { return text ? NET_EscapeStrayPercent(text) : nullptr; }

char* IMAP_ReplaceChar(const char* text, char from, char to) {
  if (!text) return nullptr;
  char* out = strdup(text);
  if (!out) return nullptr;
  for (char* p = out; *p; ++p)
    if (*p == from) *p = to;
  return out;
}

TIMAPUrl::TIMAPUrl(const char* address, bool internalLoad) : internalLoad_(internalLoad) {
  urlText_ = IMAP_EscapeStrayPercent(address);
  if (!urlText_) return;
  size_t raw = strlen(urlText_);
  int decoded = NET_DecodePercentCounted(urlText_, static_cast<int32_t>(raw));
  // A NUL decoded from "%00" would hide the rest of an argument.
  if (decoded >= 0 && memchr(urlText_, '\0', static_cast<size_t>(decoded)) != nullptr) return;
  if (decoded >= 0) urlText_[decoded] = '\0';
  cursor_ = urlText_;
  Parse();
}

TIMAPUrl::~TIMAPUrl() { free(urlText_); }

char* TIMAPUrl::Token(const char* delimiters) {
  if (!cursor_) return nullptr;
  char* p = cursor_ + strspn(cursor_, delimiters);
  if (!*p) {
    cursor_ = p;
    return nullptr;
  }
  char* end = p + strcspn(p, delimiters);
  if (*end) {
    *end = '\0';
    cursor_ = end + 1;
  } else {
    cursor_ = end;
  }
  return p;
}

bool TIMAPUrl::MailboxArgument(char** slot) {
  char* t = Token(">");
  if (!t) return false;
  // The delimiter goes into every server name made from this address.
  if (static_cast<unsigned char>(*t) < 0x20) return false;
  if (*t != '^') delimiter_ = *t;
  *slot = t + 1;
  return true;
}

bool TIMAPUrl::SafeForOutside() const {
  if (!messageIds_) return false;
  const char* p = messageIds_;
  if (!*p) return false;
  while (*p && strchr("0123456789,:*", *p)) ++p;
  if (p == messageIds_) return false;
  if (!*p) return true;
  if (strncmp(p, "/;section=", 10) != 0) return false;
  p += 10;
  if (!*p) return false;
  while (*p && strchr("0123456789.", *p)) ++p;
  return *p == '\0';
}

void TIMAPUrl::Parse() {
  valid_ = true;
  char* first = Token("?");
  if (!first || strncasecmp(first, "IMAP://", 7) != 0) {
    valid_ = false;
    return;
  }
  host_ = first + 7;
  actionWord_ = Token(">");
  if (!actionWord_) {
    valid_ = false;
    return;
  }
  if (strcasecmp(actionWord_, "fetch") != 0 && !internalLoad_) {
    valid_ = false;
    return;
  }
  const ActionRow* row = nullptr;
  for (const auto& r : kActions)
    if (strcasecmp(r.word, actionWord_) == 0) row = &r;
  if (!row) {
    valid_ = false;
    return;
  }
  action_ = row->code;
  selectedState_ = row->selected;
  for (Arg a : row->args) {
    if (a == kNone) break;
    switch (a) {
      case kMailbox:
        if (!MailboxArgument(&sourceMailbox_)) valid_ = false;
        break;
      case kDestination:
        if (!MailboxArgument(&destinationMailbox_)) valid_ = false;
        break;
      case kDestinationIfAny:
        if (cursor_ && *cursor_) MailboxArgument(&destinationMailbox_);
        break;
      case kUid: {
        char* t = Token(">");
        if (!t) {
          valid_ = false;
        } else {
          idsAreUids_ = strcmp(t, "UID") == 0;
        }
        break;
      }
      case kIds: {
        char* t = Token(">");
        if (!t) {
          valid_ = false;
        } else {
          messageIds_ = t;
          partRequested_ = strstr(t, "&part=") != nullptr;
        }
        break;
      }
      case kIdsIfAny: {
        char* t = cursor_ && *cursor_ ? Token(">") : nullptr;
        messageIds_ = t ? t : kEmpty;
        if (t) partRequested_ = strstr(t, "&part=") != nullptr;
        break;
      }
      case kEmptyIds: messageIds_ = kEmpty; break;
      case kFlags: {
        char* t = Token(">");
        flags_ = t ? static_cast<uint16_t>(strtoul(t, nullptr, 10)) : 0;
        break;
      }
      case kLevels: {
        char* t = Token(">");
        if (!t) {
          levels_ = 0;
          valid_ = false;
        } else {
          levels_ = static_cast<int32_t>(strtol(t, nullptr, 10));
        }
        break;
      }
      case kCriteria: {
        char* p = cursor_;
        while (p && *p == '>') ++p;
        if (!p || !*p) {
          valid_ = false;
          break;
        }
        char* q = p;
        bool quoted = false;
        for (; *q; ++q) {
          if (*q == '\\' && q[1]) {
            ++q;
            continue;
          }
          if (*q == '"') quoted = !quoted;
          if (*q == '>' && !quoted) break;
        }
        if (*q) {
          *q = '\0';
          cursor_ = q + 1;
        } else {
          cursor_ = q;
        }
        searchCriteria_ = p;
        if (!*p) valid_ = false;
        break;
      }
      case kNone: break;
    }
    if (!valid_) return;
  }
  if (HasLineBreak(sourceMailbox_) || HasLineBreak(destinationMailbox_) || HasLineBreak(searchCriteria_) ||
      HasLineBreak(messageIds_) || HasLineBreak(host_))
    valid_ = false;
  if (valid_ && !internalLoad_ && !SafeForOutside()) valid_ = false;
}

char* TIMAPUrl::SourceMailboxCopy() const { return strdup(sourceMailbox_ ? sourceMailbox_ : ""); }
char* TIMAPUrl::CriteriaCopy() const { return searchCriteria_ ? strdup(searchCriteria_) : nullptr; }
char* TIMAPUrl::HostCopy() const { return host_ ? strdup(host_) : nullptr; }

char* TIMAPUrl::MessageIdsCopy() const {
  if (!messageIds_) return nullptr;
  std::string ids(messageIds_);
  size_t amp = ids.find('&');
  if (amp != std::string::npos) ids.erase(amp);
  size_t section = ids.find("/;section=");
  if (section != std::string::npos) ids.erase(section);
  return strdup(ids.c_str());
}

char* TIMAPUrl::SectionCopy() const {
  if (!messageIds_) return nullptr;
  const char* s = strstr(messageIds_, "/;section=");
  if (!s) return nullptr;
  std::string section(s + 10);
  size_t part = section.find("&part=");
  if (part != std::string::npos) section.erase(part);
  if (section.empty()) return nullptr;
  return strdup(section.c_str());
}

char* TIMAPUrl::ServerSourceMailbox() const { return ServerPath(sourceMailbox_, '^'); }

char* TIMAPUrl::ServerDestinationMailbox() const {
  if (!destinationMailbox_) return strdup("");
  return ServerPath(destinationMailbox_, '^');
}

char* TIMAPUrl::ServerPath(const char* name, char delimiter) const {
  if (delimiter == '^') delimiter = delimiter_;
  char* path = IMAP_ReplaceChar(name ? name : "", '/', delimiter);
  if (!path) return nullptr;
  if (char* online = PathWithOnlineDirectory(path)) {
    free(path);
    return online;
  }
  return path;
}

char* TIMAPUrl::PathWithOnlineDirectory(const char* name) const {
  if (!name || !host_) return nullptr;
  const char* directory = IMAP_HostInfoOnlineDirectory(host_);
  if (!directory || !*directory) return nullptr;
  ImapNamespaceEntry* ns = IMAP_HostInfoNamespaceForMailbox(host_, name);
  if (!ns || *ns->Prefix()) return nullptr;
  if (strcasecmp(name, "INBOX") == 0) return nullptr;
  return strdup((std::string(directory) + name).c_str());
}

char* TIMAPUrl::CanonicalPath(const char* serverName, char delimiter) const {
  if (!serverName) return nullptr;
  if (delimiter == '^' || delimiter == 0) delimiter = delimiter_;
  std::string name(serverName);
  const char* directory = host_ ? IMAP_HostInfoOnlineDirectory(host_) : nullptr;
  if (directory && *directory && name.compare(0, strlen(directory), directory) == 0) name.erase(0, strlen(directory));
  for (char& c : name)
    if (c == delimiter) c = '/';
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '/') continue;
    out += name[i];
  }
  return strdup(out.c_str());
}
