// IMAP namespaces: the personal, other users' and public name prefixes of a
// server with their hierarchy delimiters, and the path functions between
// the client's "/" form and the server's names.
#pragma once

#include <cstdint>
#include <vector>

enum { kImapNamespacePersonal = 0, kImapNamespaceOtherUsers = 1, kImapNamespacePublic = 2 };

class ImapNamespaceEntry {
 public:
  ImapNamespaceEntry(int32_t kind, const char* prefix, char delimiter, bool fromPreferences);
  ~ImapNamespaceEntry();
  ImapNamespaceEntry(const ImapNamespaceEntry&) = delete;
  ImapNamespaceEntry& operator=(const ImapNamespaceEntry&) = delete;

  void SetDelimiter(char delimiter, bool settled) {
    delimiter_ = delimiter;
    delimiterSettled_ = settled;
  }
  // The prefix length when the server-form name lies in this namespace (or
  // is its root without the trailing delimiter), else -1.
  int32_t MatchLength(const char* name) const;
  int32_t Kind() const { return kind_; }
  const char* Prefix() const { return prefix_; }
  char Delimiter() const { return delimiter_; }
  bool FromPreferences() const { return fromPreferences_; }
  bool DelimiterSettled() const { return delimiterSettled_; }

 private:
  int32_t kind_;
  char* prefix_;
  char delimiter_;
  bool fromPreferences_;
  bool delimiterSettled_;
};

char IMAP_NamespaceDelimiter(const ImapNamespaceEntry* entry);
int32_t IMAP_NamespaceKind(const ImapNamespaceEntry* entry);
void IMAP_FillNamespaceDelimiter(ImapNamespaceEntry* entry, char delimiter);

// Owns its entries, in the order of adding.
class ImapNamespaceList {
 public:
  static ImapNamespaceList* Create();
  ~ImapNamespaceList();
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  int32_t CountOfKind(int32_t kind) const;
  // A server entry first drops every preference entry. 0.
  int32_t Add(ImapNamespaceEntry* entry);
  void Clear(bool removePreferenceEntries, bool removeServerEntries, bool destroy);
  ImapNamespaceEntry* Nth(int32_t n) const;
  ImapNamespaceEntry* NthOfKind(int32_t n, int32_t kind) const;
  ImapNamespaceEntry* DefaultOfKind(int32_t kind) const;
  ImapNamespaceEntry* ForMailbox(const char* serverName) const;
  // Removes (without destroying) every entry of that kind, in order.
  std::vector<ImapNamespaceEntry*> TakeOfKind(int32_t kind);

 private:
  ImapNamespaceList() = default;
  std::vector<ImapNamespaceEntry*> entries_;
};

// Path functions: new texts (malloc) or null.
char* IMAP_ToServerDelimiter(const char* name, char delimiter);
char* IMAP_FromServerDelimiter(const char* name, char delimiter);
char* IMAP_CanonicalPathInNamespace(const char* host, const char* name, const char* parent, int32_t kind,
                                    ImapNamespaceEntry** entryOut);
ImapNamespaceEntry* IMAP_FindNamespaceForMailbox(const char* host, const char* name, char delimiter);
char* IMAP_FirstLevelBelowNamespace(const ImapNamespaceEntry* entry, const char* name);
char* IMAP_NameWithinNamespace(const ImapNamespaceEntry* entry, const char* name);
bool IMAP_IsNamespaceRoot(const char* host, const char* name, char delimiter, const ImapNamespaceEntry* entry);
