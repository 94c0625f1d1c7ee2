// Parsed internal "IMAP://" addresses: host, action and arguments, and the
// conversions of mailbox names between the canonical "/" form and the
// server's form under the host's online directory.
#pragma once

#include <cstdint>

enum ImapUrlAction : int32_t {
  kImapTest = 0,
  kImapSelect = 1,
  kImapLiteSelect = 2,
  kImapExpunge = 3,
  kImapCreate = 4,
  kImapDelete = 5,
  kImapRename = 6,
  kImapMoveFolderHierarchy = 7,
  kImapList = 8,
  kImapCorvanis = 9,
  kImapDiscoverChildren = 10,
  kImapDiscoverLevelChildren = 11,
  kImapDiscoverAllBoxes = 12,
  kImapDiscoverAllAndSubscribedBoxes = 13,
  kImapAppendFromFile = 14,
  kImapSubscribe = 15,
  kImapUnsubscribe = 16,
  kImapRefreshAcl = 17,
  kImapRefreshAllAcls = 18,
  kImapListFolder = 19,
  kImapUpgradeToSubscription = 20,
  kImapFolderStatus = 21,
  kImapRefreshFolderUrls = 22,
  kImapFetch = 23,
  kImapHeader = 24,
  kImapSearch = 25,
  kImapDeleteMsg = 26,
  kImapDeleteAllMsgs = 27,
  kImapAddMsgFlags = 28,
  kImapSubtractMsgFlags = 29,
  kImapSetMsgFlags = 30,
  kImapOnlineCopy = 31,
  kImapOnlineMove = 32,
  kImapOnlineToOfflineCopy = 33,
  kImapOnlineToOfflineMove = 34,
  kImapOfflineToOnlineCopy = 35,
  kImapBiff = 36,
  kImapSelectNoop = 37,
};

class TIMAPUrl {
 public:
  TIMAPUrl(const char* address, bool internalLoad);
  virtual ~TIMAPUrl();
  TIMAPUrl(const TIMAPUrl&) = delete;
  TIMAPUrl& operator=(const TIMAPUrl&) = delete;

  bool IsValid() const { return valid_; }
  int32_t Action() const { return action_; }
  int32_t SelectedState() const { return selectedState_; }
  const char* Host() const { return host_; }
  bool IdsAreUids() const { return idsAreUids_; }
  bool PartRequested() const { return partRequested_; }
  uint16_t Flags() const { return flags_; }
  int32_t Levels() const { return levels_; }
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  bool DelimiterIsDot() const { return delimiter_ == '.'; }

  // New texts (malloc) the caller frees.
  char* SourceMailboxCopy() const;
  char* CriteriaCopy() const;
  char* HostCopy() const;
  char* MessageIdsCopy() const;
  char* SectionCopy() const;
  char* ServerSourceMailbox() const;
  char* ServerDestinationMailbox() const;
  char* ServerPath(const char* name, char delimiter) const;
  char* PathWithOnlineDirectory(const char* name) const;
  char* CanonicalPath(const char* serverName, char delimiter) const;
  const char* DestinationMailbox() const { return destinationMailbox_; }

 private:
  void Parse();
  char* Token(const char* delimiters);
  bool MailboxArgument(char** slot);
  bool SafeForOutside() const;

  char* urlText_ = nullptr;
  char* host_ = nullptr;
  char* actionWord_ = nullptr;
  char* sourceMailbox_ = nullptr;
  char* destinationMailbox_ = nullptr;
  char* searchCriteria_ = nullptr;
  char* messageIds_ = nullptr;
  char* cursor_ = nullptr;
  char delimiter_ = '/';
  uint16_t flags_ = 0;
  bool idsAreUids_ = false;
  bool partRequested_ = false;
  int32_t selectedState_ = 0;
  int32_t action_ = 0;
  bool valid_ = false;
  bool internalLoad_ = false;
  int32_t levels_ = 0;
};

char* IMAP_EscapeStrayPercent(const char* text);
char* IMAP_ReplaceChar(const char* text, char from, char to);
