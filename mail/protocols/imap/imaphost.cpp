// The host-information list. Records are kept newest first; names match
// without case. The list monitor is made on first use when the module's
// start has not made it.
#include "mail/protocols/imap/imaphost.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/imap/imapshell.h"
#include "runtime/rtmonitor.h"

namespace {

// Keeps what is known about each IMAP server in one linked list of records, shared between threads
// under a single named monitor. The public functions reach a record through With or Do, which
// lock, look the host up and run a small lambda on it; an unknown host gives a default answer or
// no effect, so a host must be added or registered first. Namespaces live in two lists: the
// server's answers wait in one until the commit function moves them into the one in use. Some
// getters return pointers into the record, which outlast the lock but not a change to the record.
// The parse and join functions at the end translate namespace preferences between text and arrays.
struct ImapHostInfo {
  char* hostName = nullptr;
  // Set through WipePassword and strdup, not Replace, so that the old text is overwritten before
  // it is freed.
  char* password = nullptr;
  char* onlineDirectory = nullptr;
  ImapHostInfo* next = nullptr;
  uint32_t capabilityFlags = 0;
  // A set of characters kept as a string, each present once.
  char* hierarchyDelimiters = nullptr;
  bool mailboxesDiscovered = false;
  // The namespaces that mailbox lookups use, from preferences and from committed server answers.
  ImapNamespaceList* namespaces = nullptr;
  // Server answers not yet committed; the commit takes the entries out.
  ImapNamespaceList* serverNamespaces = nullptr;
  bool overrideNamespaces = false;
  // On by default, unlike the other switches, but a getter still answers false for a host without
  // a record.
  bool usingSubscription = true;
  bool trashFound = false;
  bool skipServerInfo = false;
  bool loggedInOnce = false;
  bool deleteIsMoveToTrash = false;
  // Once set by the first commit it stays set for the life of the record.
  bool namespacesCommitted = false;
  TIMAPBodyShellCache* bodyShellCache = nullptr;
};

// Read and changed only while a Locked object lives.
ImapHostInfo* gHosts = nullptr;

// Looked up each time: the module's stop frees the monitor and a later
// start makes another, so a kept pointer would outlive it.
RtMonitor* ListMonitor() {
  RtMonitor* monitor = PR_MonitorFind("accessing-hostlist-monitor");
  if (!monitor) monitor = PR_MonitorNewNamed("accessing-hostlist-monitor");
  return monitor;
}

// Holds the monitor for a scope, so every return from a lambda releases it.
class Locked {
 public:
  Locked() : m_(ListMonitor()) {
    if (m_) PR_MonitorEnter(m_);
  }
  ~Locked() {
    if (m_) PR_MonitorExit(m_);
  }

 private:
  RtMonitor* m_;
};

// Takes no lock itself: the caller must hold it, and the record is sure to exist only as long as
// that lasts. A null host counts as unknown.
ImapHostInfo* Find(const char* host) {
  if (!host) return nullptr;
  for (ImapHostInfo* h = gHosts; h; h = h->next)
    if (strcasecmp(h->hostName, host) == 0) return h;
  return nullptr;
}

// The null test guards strlen; free accepts null.
void WipePassword(char* password) {
  if (password) memset(password, 0, strlen(password));
  free(password);
}

// Does not unlink the record, so the caller must have saved its next pointer. The lists and the
// shell cache belong to the record and go with it.
void Destroy(ImapHostInfo* h) {
  free(h->hostName);
  WipePassword(h->password);
  free(h->onlineDirectory);
  free(h->hierarchyDelimiters);
  delete h->namespaces;
  delete h->serverNamespaces;
  delete h->bodyShellCache;
  delete h;
}

// The old text is freed before the new one is copied, so the new text must not point into the
// slot. Null just clears it.
void Replace(char** slot, const char* text) {
  free(*slot);
  *slot = text ? strdup(text) : nullptr;
}

// The type of the fallback comes from what the lambda returns, which lets callers pass a plain
// nullptr or 0. The lambda runs under the lock, but a pointer it returns is used after the lock is
// gone.
template <typename F>
auto With(const char* host, F f, decltype(f(nullptr)) otherwise) {
  Locked lock;
  ImapHostInfo* h = Find(host);
  return h ? f(h) : otherwise;
}

template <typename F>
void Do(const char* host, F f) {
  Locked lock;
  if (ImapHostInfo* h = Find(host)) f(h);
}

}  // namespace

// False for a null or an already known host, whose record stays as it is. The two namespace lists
// start empty.
bool IMAP_HostInfoAdd(const char* host) {
  if (!host) return false;
  Locked lock;
  if (Find(host)) return false;
  auto* h = new ImapHostInfo;
  h->hostName = strdup(host);
  h->namespaces = ImapNamespaceList::Create();
  h->serverNamespaces = ImapNamespaceList::Create();
  // May be null without memory; the shell functions check for that and then work without a cache.
  h->bodyShellCache = new (std::nothrow) TIMAPBodyShellCache;
  h->next = gHosts;
  gHosts = h;
  return true;
}

// Texts and entries borrowed from the getters die here too. The list ends up empty and can be
// filled again.
void IMAP_HostInfoDestroyAll() {
  Locked lock;
  while (gHosts) {
    ImapHostInfo* next = gHosts->next;
    Destroy(gHosts);
    gHosts = next;
  }
}

// The caller gets its own copy to free, made under the lock because a setter on another thread may
// free the stored one. Null means no password or no such host.
char* IMAP_HostInfoPassword(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return h->password ? strdup(h->password) : nullptr; }, nullptr);
}
void IMAP_HostInfoSetPassword(const char* host, const char* password) {
  Do(host, [&](ImapHostInfo* h) {
    WipePassword(h->password);
    h->password = password ? strdup(password) : nullptr;
  });
}
// Returns the record's own text, which the caller must not free. It stays valid until the
// directory is set again, the host is registered again or the records are destroyed.
const char* IMAP_HostInfoOnlineDirectory(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return static_cast<const char*>(h->onlineDirectory); }, nullptr);
}
void IMAP_HostInfoSetOnlineDirectory(const char* host, const char* directory) {
  Do(host, [&](ImapHostInfo* h) { Replace(&h->onlineDirectory, directory); });
}
// Borrowed like the online directory; adding a new delimiter replaces the text.
const char* IMAP_HostInfoDelimiters(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return static_cast<const char*>(h->hierarchyDelimiters); }, nullptr);
}
void IMAP_HostInfoAddDelimiter(const char* host, char delimiter) {
  Do(host, [&](ImapHostInfo* h) {
    // Works on a separate string because Replace frees the stored text first. With "/" stored,
    // adding '.' gives "/.", and adding '/' again changes nothing.
    std::string s = h->hierarchyDelimiters ? h->hierarchyDelimiters : "";
    if (s.find(delimiter) != std::string::npos) return;
    s += delimiter;
    Replace(&h->hierarchyDelimiters, s.c_str());
  });
}
uint32_t IMAP_HostInfoCapabilities(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return h->capabilityFlags; }, 0u);
}
// Replaces the whole word; to add a bit, the caller must pass the old ones along.
void IMAP_HostInfoSetCapabilities(const char* host, uint32_t flags) {
  Do(host, [&](ImapHostInfo* h) { h->capabilityFlags = flags; });
}
bool IMAP_HostInfoSupportsAcl(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return (h->capabilityFlags & 0x100) != 0; }, false);
}

// Each use defines one getter and one setter for a bool field. The getter's false can also mean
// that the host is unknown.
#define CV_HOST_FLAG(Getter, Setter, field)                     \
  bool Getter(const char* host) {                               \
    return With(                                                \
        host, [](ImapHostInfo* h) { return h->field; }, false); \
  }                                                             \
  void Setter(const char* host, bool flag) {                    \
    Do(host, [&](ImapHostInfo* h) { h->field = flag; });        \
  }
CV_HOST_FLAG(IMAP_HostInfoMailboxesDiscovered, IMAP_HostInfoSetMailboxesDiscovered, mailboxesDiscovered)
CV_HOST_FLAG(IMAP_HostInfoUsingSubscription, IMAP_HostInfoSetUsingSubscription, usingSubscription)
CV_HOST_FLAG(IMAP_HostInfoSkipServerInfo, IMAP_HostInfoSetSkipServerInfo, skipServerInfo)
CV_HOST_FLAG(IMAP_HostInfoDeleteIsMoveToTrash, IMAP_HostInfoSetDeleteIsMoveToTrash, deleteIsMoveToTrash)
CV_HOST_FLAG(IMAP_HostInfoTrashFound, IMAP_HostInfoSetTrashFound, trashFound)
CV_HOST_FLAG(IMAP_HostInfoOverrideNamespaces, IMAP_HostInfoSetOverrideNamespaces, overrideNamespaces)
#undef CV_HOST_FLAG

bool IMAP_HostInfoLoggedInOnce(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return h->loggedInOnce; }, false);
}
void IMAP_HostInfoSetLoggedInOnce(const char* host) {
  Do(host, [](ImapHostInfo* h) { h->loggedInOnce = true; });
}
bool IMAP_HostInfoNamespacesCommitted(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return h->namespacesCommitted; }, false);
}

// Takes ownership of the entry in every case: the list holds it on success (Add returned 0),
// otherwise it is deleted here. Callers must not touch it after a false.
bool IMAP_HostInfoAddNamespace(const char* host, ImapNamespaceEntry* entry) {
  bool added = With(
      host, [&](ImapHostInfo* h) { return h->namespaces && h->namespaces->Add(entry) == 0; }, false);
  if (!added) delete entry;
  return added;
}
// Same ownership rule, but the entry waits in the server list and has no effect on lookups until
// the commit.
bool IMAP_HostInfoAddServerNamespace(const char* host, ImapNamespaceEntry* entry) {
  bool added = With(
      host, [&](ImapHostInfo* h) { return h->serverNamespaces && h->serverNamespaces->Add(entry) == 0; }, false);
  if (!added) delete entry;
  return added;
}
// The entry still belongs to the host's list. A caller that needs to keep one should use
// IMAP_HostInfoNthNamespaceCopy.
ImapNamespaceEntry* IMAP_HostInfoNamespaceForMailbox(const char* host, const char* mailbox) {
  return With(
      host, [&](ImapHostInfo* h) { return h->namespaces ? h->namespaces->ForMailbox(mailbox) : nullptr; },
      static_cast<ImapNamespaceEntry*>(nullptr));
}
ImapNamespaceEntry* IMAP_HostInfoDefaultNamespace(const char* host, int32_t kind) {
  return With(
      host, [&](ImapHostInfo* h) { return h->namespaces ? h->namespaces->DefaultOfKind(kind) : nullptr; },
      static_cast<ImapNamespaceEntry*>(nullptr));
}
int32_t IMAP_HostInfoNamespaceCount(const char* host) {
  return With(
      host, [](ImapHostInfo* h) { return h->namespaces ? h->namespaces->Count() : 0; }, 0);
}
ImapNamespaceEntry* IMAP_HostInfoNthNamespace(const char* host, int32_t n) {
  return With(
      host, [&](ImapHostInfo* h) { return h->namespaces ? h->namespaces->Nth(n) : nullptr; },
      static_cast<ImapNamespaceEntry*>(nullptr));
}
// Copied under the lock, so the result does not depend on later changes to the list. The caller
// deletes it.
ImapNamespaceEntry* IMAP_HostInfoNthNamespaceCopy(const char* host, int32_t n) {
  return With(
      host,
      [&](ImapHostInfo* h) -> ImapNamespaceEntry* {
        const ImapNamespaceEntry* e = h->namespaces ? h->namespaces->Nth(n) : nullptr;
        if (!e) return nullptr;
        auto* copy =
            new (std::nothrow) ImapNamespaceEntry(e->Kind(), e->Prefix(), e->Delimiter(), e->FromPreferences());
        // The constructor takes the delimiter but not whether it is settled, so that mark is
        // carried over separately.
        if (copy) copy->SetDelimiter(e->Delimiter(), e->DelimiterSettled());
        return copy;
      },
      static_cast<ImapNamespaceEntry*>(nullptr));
}
void IMAP_HostInfoDropPreferenceNamespaces(const char* host) {
  Do(host, [](ImapHostInfo* h) {
    if (h->namespaces) h->namespaces->Clear(true, false, true);
  });
}
// Makes the same Clear call as the commit does before it moves new answers in. Only the list in
// use is touched; waiting answers stay.
void IMAP_HostInfoDropServerNamespacesInUse(const char* host) {
  Do(host, [](ImapHostInfo* h) {
    if (h->namespaces) h->namespaces->Clear(false, true, true);
  });
}
void IMAP_HostInfoClearServerNamespaces(const char* host) {
  Do(host, [](ImapHostInfo* h) {
    if (h->serverNamespaces) h->serverNamespaces->Clear(true, true, true);
  });
}
void IMAP_HostInfoSetNamespaceDelimiter(const char* host, const char* mailbox, char delimiter) {
  Do(host, [&](ImapHostInfo* h) {
    if (h->namespaces) IMAP_FillNamespaceDelimiter(h->namespaces->ForMailbox(mailbox), delimiter);
  });
}
// Prefixes INBOX with the default personal namespace: "Mail/" gives "Mail/INBOX". The caller frees
// the text; null means that no such namespace or host was found.
char* IMAP_HostInfoInboxPath(const char* host) {
  return With(
      host,
      [](ImapHostInfo* h) -> char* {
        ImapNamespaceEntry* e = h->namespaces ? h->namespaces->DefaultOfKind(kImapNamespacePersonal) : nullptr;
        if (!e) return nullptr;
        return strdup((std::string(e->Prefix()) + "INBOX").c_str());
      },
      static_cast<char*>(nullptr));
}

// Works in two stages: under the lock the answers move into the list in use and the preference
// texts are built, then the mail library stores them. False means an unknown host or a repeated
// commit with nothing waiting, and then the library is not called.
bool IMAP_HostInfoCommitServerNamespaces(const char* host, void* mailRoot) {
  // The prefixes of each kind as the host's namespace preference will hold
  // them (none: the preference is cleared), gathered under the lock and
  // handed to the mail library after it.
  std::vector<std::pair<int32_t, std::string>> prefs;
  std::vector<bool> present;
  bool found = With(
      host,
      [&](ImapHostInfo* h) {
        // The old value is read before the mark is set; the test below needs to know whether an
        // earlier commit ran.
        const bool committed = h->namespacesCommitted;
        h->namespacesCommitted = true;
        if (!h->namespaces || !h->serverNamespaces) return true;
        // Two connections that asked at once both parsed into the one list,
        // and the first commit took every answer: the second must not empty
        // the namespaces in use (the listing would then find only INBOX).
        if (committed && h->serverNamespaces->Count() == 0) return false;
        h->namespaces->Clear(false, true, true);
        for (int32_t kind : {kImapNamespacePersonal, kImapNamespacePublic, kImapNamespaceOtherUsers}) {
          std::vector<std::string> prefixes;
          // Taking the entries removes them from the waiting list, so each has one owner when it
          // is added to the list in use.
          for (ImapNamespaceEntry* e : h->serverNamespaces->TakeOfKind(kind)) {
            prefixes.push_back(e->Prefix() ? e->Prefix() : "");
            h->namespaces->Add(e);
          }
          std::string text;
          // Prefixes "Mail/" and "News/" become "Mail/","News/" with the quotes in the text, the
          // form IMAP_ParseNamespacePref splits again.
          for (size_t i = 0; i < prefixes.size(); ++i) text += (i ? ",\"" : "\"") + prefixes[i] + "\"";
          prefs.push_back({kind, text});
          // Kept apart from the text so that a kind without prefixes passes null, while one empty
          // prefix passes a pair of quotes.
          present.push_back(!prefixes.empty());
        }
        return true;
      },
      false);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (found && mailRoot && lib && lib->setHostNamespacePref) {
    for (size_t i = 0; i < prefs.size(); ++i)
      lib->setHostNamespacePref(mailRoot, host, prefs[i].first, present[i] ? prefs[i].second.c_str() : nullptr);
  }
  // Runs after the preferences of all three kinds have been handed over, and also when the record
  // lacked a list and there were none.
  if (found && mailRoot && lib && lib->storeHostNamespaces) lib->storeHostNamespaces(mailRoot, host);
  return found;
}

// Also serves to update a known host: the settings are overwritten, while the preference
// namespaces are added to those already there. A null preference text adds none.
int32_t IMAP_HostInfoRegister(const char* host, bool usingSubscription, bool overrideNamespaces, const char* personal,
                              const char* publicNamespaces, const char* otherUsers, bool skipServerInfo,
                              const char* onlineDirectory) {
  // The result is ignored on purpose, since false for a known host is fine here.
  IMAP_HostInfoAdd(host);
  Do(host, [&](ImapHostInfo* h) {
    h->usingSubscription = usingSubscription;
    h->overrideNamespaces = overrideNamespaces;
    h->skipServerInfo = skipServerInfo;
    Replace(&h->onlineDirectory, onlineDirectory);
  });
  const struct {
    const char* text;
    int32_t kind;
  } prefs[] = {{personal, kImapNamespacePersonal},
               {publicNamespaces, kImapNamespacePublic},
               {otherUsers, kImapNamespaceOtherUsers}};
  for (const auto& p : prefs) {
    // The first call, without an array, only counts; the second fills an array of that size.
    int32_t count = IMAP_ParseNamespacePref(p.text, nullptr, 0);
    if (count <= 0) continue;
    char** prefixes = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (!prefixes) continue;
    // May be less than the count when a copy fails. Only the slots filled are read and freed.
    int32_t filled = IMAP_ParseNamespacePref(p.text, prefixes, count);
    for (int32_t i = 0; i < filled; ++i) {
      size_t len = strlen(prefixes[i]);
      // The prefix's last character is taken as its delimiter: "INBOX." gives '.', and an empty
      // prefix gives '/'.
      char delimiter = len ? prefixes[i][len - 1] : '/';
      IMAP_HostInfoAddNamespace(host, new ImapNamespaceEntry(p.kind, prefixes[i], delimiter, true));
      free(prefixes[i]);
    }
    free(prefixes);
  }
  return 0;
}

bool IMAP_HostInfoCacheShell(const char* host, TIMAPBodyShell* shell) {
  return With(
      host, [&](ImapHostInfo* h) { return h->bodyShellCache && h->bodyShellCache->Add(shell); }, false);
}

// Null when nothing is cached or the shell is already generating; the caller can't tell the two
// apart.
TIMAPBodyShell* IMAP_HostInfoFindShell(const char* host, uint32_t uid, const char* folder, int32_t contentState) {
  return With(
      host,
      [&](ImapHostInfo* h) -> TIMAPBodyShell* {
        TIMAPBodyShell* shell = h->bodyShellCache ? h->bodyShellCache->Find(uid, folder, contentState) : nullptr;
        // One connection at a time generates from a shell.
        if (!shell || shell->IsGenerating()) return nullptr;
        // The reference is taken while the lock is still held, so the shell is not left
        // unreferenced between lookup and use. The caller must give it back.
        shell->AddRef();
        return shell;
      },
      nullptr);
}
bool IMAP_AlwaysListInbox() { return true; }

// Text that does not start with a quote is one prefix, taken whole even if it has commas; quoted
// text is split at commas. With a null array nothing is copied and the capacity is ignored.
// Otherwise the result is the number of slots filled, each a string the caller frees.
int32_t IMAP_ParseNamespacePref(const char* text, char** array, int32_t capacity) {
  if (!text) return 0;
  if (text[0] != '"') {
    if (!array) return 1;
    if (capacity < 1) return 0;
    array[0] = strdup(text);
    return array[0] ? 1 : 0;
  }
  std::string s(text);
  int32_t count = 0;
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    std::string piece = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (array) {
      // Stops at a full array, so the result does not exceed the capacity.
      if (count >= capacity) break;
      if (!piece.empty() && piece.front() == '"') piece.erase(0, 1);
      if (!piece.empty() && piece.back() == '"') piece.pop_back();
      array[count] = strdup(piece.c_str());
      // The failed slot is not counted; those before it are still the caller's to free.
      if (!array[count]) break;
    }
    ++count;
    if (comma == std::string::npos) break;
    // A comma at the end of the text still starts a last, empty piece, which is counted in both
    // passes.
    start = comma + 1;
  }
  return count;
}

// The reverse of the parser: one prefix is written bare, several are quoted and joined with
// commas. Mail/ alone stays Mail/. A null element counts as an empty prefix, and the caller frees
// the result.
char* IMAP_JoinNamespacePref(char** array, int32_t count) {
  if (count <= 0 || !array) return nullptr;
  if (count == 1) return strdup(array[0] ? array[0] : "");
  std::string out;
  for (int32_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += '"';
    out += array[i] ? array[i] : "";
    out += '"';
  }
  return strdup(out.c_str());
}
