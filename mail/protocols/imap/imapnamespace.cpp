// Namespace entries and lists, and the path conversions built on them.
#include "mail/protocols/imap/imapnamespace.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mail/protocols/imap/imaphost.h"

// Stores the name prefixes of a server in an ordered list and uses them to pick the namespace of a
// mailbox and to turn names between the client's "/" form and the server's form. An entry built
// from preferences starts with an unsettled delimiter, which may be filled in later, and gives way
// as soon as an entry from the server is added. The path functions convert a name to the server's
// delimiter first, because prefixes are compared and measured in that form. Texts they return are
// malloc copies for the caller to free, while entries they return still belong to their list.
ImapNamespaceEntry::ImapNamespaceEntry(int32_t kind, const char* prefix, char delimiter, bool fromPreferences)
    : kind_(kind),
      prefix_(strdup(prefix ? prefix : "")),
      delimiter_(delimiter),
      fromPreferences_(fromPreferences),
      delimiterSettled_(!fromPreferences) {}

ImapNamespaceEntry::~ImapNamespaceEntry() { free(prefix_); }

// An empty prefix matches every name with 0, so it is a valid but weakest match. The second test
// accepts a name that is itself a beginning of the prefix: with prefix "Users/" the name "Users"
// gives 5 and "Users/ann" gives 6.
int32_t ImapNamespaceEntry::MatchLength(const char* name) const {
  if (!name || !prefix_) return -1;
  size_t p = strlen(prefix_), n = strlen(name);
  if (strncmp(name, prefix_, p) == 0) return static_cast<int32_t>(p);
  if (n > 0 && strncmp(prefix_, name, n) == 0) return static_cast<int32_t>(n);
  return -1;
}

char IMAP_NamespaceDelimiter(const ImapNamespaceEntry* entry) { return entry ? entry->Delimiter() : 0; }
int32_t IMAP_NamespaceKind(const ImapNamespaceEntry* entry) { return entry ? entry->Kind() : -1; }
// The delimiter is stored as still unsettled, so a later call can replace it again. A settled one
// is left alone.
void IMAP_FillNamespaceDelimiter(ImapNamespaceEntry* entry, char delimiter) {
  if (entry && !entry->DelimiterSettled()) entry->SetDelimiter(delimiter, false);
}

ImapNamespaceList* ImapNamespaceList::Create() { return new (std::nothrow) ImapNamespaceList(); }

ImapNamespaceList::~ImapNamespaceList() { Clear(true, true, true); }

int32_t ImapNamespaceList::CountOfKind(int32_t kind) const {
  int32_t n = 0;
  for (auto* e : entries_)
    if (e->Kind() == kind) ++n;
  return n;
}

// The list takes ownership of the entry. A preference entry is simply appended, even behind server
// entries; only a null entry gives -1.
int32_t ImapNamespaceList::Add(ImapNamespaceEntry* entry) {
  if (!entry) return -1;
  if (!entry->FromPreferences()) Clear(true, false, true);
  entries_.push_back(entry);
  return 0;
}

// With destroy false the removed entries live on, and whoever holds their pointers must delete
// them. Kept entries stay in their order.
void ImapNamespaceList::Clear(bool removePreferenceEntries, bool removeServerEntries, bool destroy) {
  std::vector<ImapNamespaceEntry*> kept;
  for (auto* e : entries_) {
    bool remove = e->FromPreferences() ? removePreferenceEntries : removeServerEntries;
    if (!remove) {
      kept.push_back(e);
    } else if (destroy) {
      delete e;
    }
  }
  entries_.swap(kept);
}

// Counts from 1 and clamps: with three entries, 0 gives the first and 9 the third. Null means the
// list is empty.
ImapNamespaceEntry* ImapNamespaceList::Nth(int32_t n) const {
  if (entries_.empty()) return nullptr;
  if (n < 1) n = 1;
  if (n > Count()) n = Count();
  return entries_[static_cast<size_t>(n - 1)];
}

// Walks backwards, so n = 1 is the entry of that kind added last, the opposite direction to Nth.
// Out-of-range numbers give null instead of being clamped.
ImapNamespaceEntry* ImapNamespaceList::NthOfKind(int32_t n, int32_t kind) const {
  int32_t seen = 0;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if ((*it)->Kind() == kind && ++seen == n) return *it;
  return nullptr;
}

// An entry with an empty prefix wins wherever it stands; otherwise the first one added of that
// kind is taken.
ImapNamespaceEntry* ImapNamespaceList::DefaultOfKind(int32_t kind) const {
  ImapNamespaceEntry* first = nullptr;
  for (auto* e : entries_) {
    if (e->Kind() != kind) continue;
    if (!*e->Prefix()) return e;
    if (!first) first = e;
  }
  return first;
}

ImapNamespaceEntry* ImapNamespaceList::ForMailbox(const char* serverName) const {
  if (!serverName) return nullptr;
  // INBOX is matched in any letter case and goes to the personal namespace without comparing
  // prefixes.
  if (strcasecmp(serverName, "INBOX") == 0) return DefaultOfKind(kImapNamespacePersonal);
  ImapNamespaceEntry* best = nullptr;
  int32_t bestScore = -1;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    int32_t score = (*it)->MatchLength(serverName);
    // The longest match wins: for "Users/ann" the prefix "" scores 0 and "Users/" scores 6. On
    // equal scores the entry added last stays, as the walk is backwards and the test strict. A
    // score of -1 never passes.
    if (score > bestScore) {
      bestScore = score;
      best = *it;
    }
  }
  return best;
}

// Ownership of the taken entries passes to the caller.
std::vector<ImapNamespaceEntry*> ImapNamespaceList::TakeOfKind(int32_t kind) {
  std::vector<ImapNamespaceEntry*> taken, kept;
  for (auto* e : entries_) (e->Kind() == kind ? taken : kept).push_back(e);
  entries_.swap(kept);
  return taken;
}

char* IMAP_ToServerDelimiter(const char* name, char delimiter) {
  if (!name) return nullptr;
  char* out = strdup(name);
  // A zero delimiter means no hierarchy is known, and the copy is returned unchanged.
  if (!out || !delimiter) return out;
  for (char* p = out; *p; ++p)
    if (*p == '/') *p = delimiter;
  return out;
}

char* IMAP_FromServerDelimiter(const char* name, char delimiter) {
  if (!name) return nullptr;
  std::string s(name);
  if (delimiter)
    for (char& c : s)
      if (c == delimiter) c = '/';
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops a backslash that stands before a slash. This runs after the delimiter was replaced, so
    // with delimiter '.' the name "a\.b" becomes "a\/b" and then "a/b".
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '/') continue;
    out += s[i];
  }
  return strdup(out.c_str());
}

// Builds the server path first and converts it as a whole. With prefix "INBOX.", delimiter '.',
// parent "Work" and name "2024/May" the path is "INBOX.Work.2024.May" and the result
// "INBOX/Work/2024/May". Null when the host has no default namespace of that kind; entryOut is
// then left untouched.
char* IMAP_CanonicalPathInNamespace(const char* host, const char* name, const char* parent, int32_t kind,
                                    ImapNamespaceEntry** entryOut) {
  ImapNamespaceEntry* entry = IMAP_HostInfoDefaultNamespace(host, kind);
  if (!entry || !name) return nullptr;
  if (entryOut) *entryOut = entry;
  char* converted = IMAP_ToServerDelimiter(name, entry->Delimiter());
  if (!converted) return nullptr;
  std::string path(entry->Prefix());
  if (parent) {
    path += parent;
    path += entry->Delimiter();
  }
  path += converted;
  free(converted);
  return IMAP_FromServerDelimiter(path.c_str(), entry->Delimiter());
}

ImapNamespaceEntry* IMAP_FindNamespaceForMailbox(const char* host, const char* name, char delimiter) {
  char* server = IMAP_ToServerDelimiter(name, delimiter);
  if (!server) return nullptr;
  ImapNamespaceEntry* entry = IMAP_HostInfoNamespaceForMailbox(host, server);
  free(server);
  return entry;
}

// Only lengths are compared, so the entry must be the one the name belongs to. With prefix
// "Users/" the name "Users/ann/Work" gives "ann"; a name no longer than the prefix gives null.
char* IMAP_FirstLevelBelowNamespace(const ImapNamespaceEntry* entry, const char* name) {
  if (!entry || !name) return nullptr;
  char* converted = IMAP_ToServerDelimiter(name, entry->Delimiter());
  if (!converted) return nullptr;
  size_t p = strlen(entry->Prefix());
  char* result = nullptr;
  if (strlen(converted) > p) {
    std::string rest(converted + p);
    size_t cut = entry->Delimiter() ? rest.find(entry->Delimiter()) : std::string::npos;
    result = strdup(rest.substr(0, cut).c_str());
  }
  free(converted);
  return result;
}

char* IMAP_NameWithinNamespace(const ImapNamespaceEntry* entry, const char* name) {
  if (!name) return nullptr;
  // Tested before the entry, so INBOX gets an answer even without a namespace and never loses a
  // prefix.
  if (strcasecmp(name, "INBOX") == 0) return strdup(name);
  if (!entry) return nullptr;
  char* converted = IMAP_ToServerDelimiter(name, entry->Delimiter());
  if (!converted) return nullptr;
  size_t p = strlen(entry->Prefix());
  // A name no longer than the prefix has nothing below it and is returned whole rather than as an
  // empty text.
  const char* within = strlen(converted) > p ? converted + p : converted;
  char* result = IMAP_FromServerDelimiter(within, entry->Delimiter());
  free(converted);
  return result;
}

// An empty prefix has no root folder, hence false. The prefix's trailing delimiter is left out of
// the comparison: with "Users." and '.', the name "Users" is the root.
bool IMAP_IsNamespaceRoot(const char*, const char* name, char delimiter, const ImapNamespaceEntry* entry) {
  if (!entry || !name || !*entry->Prefix()) return false;
  char* converted = IMAP_ToServerDelimiter(name, delimiter);
  if (!converted) return false;
  std::string prefix(entry->Prefix());
  bool root;
  if (delimiter && !prefix.empty() && prefix.back() == delimiter)
    root = prefix.substr(0, prefix.size() - 1) == converted;
  else root = prefix == converted;
  free(converted);
  return root;
}
