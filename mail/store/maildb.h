// MailDB: the summary of a local mailbox file, lying beside it as
// ".NAME.summary". Valid while its stored folder size and date match the
// file; a stored flag change rewrites the message's status lines in place.
#pragma once

#include <cstdio>

#include "mail/store/msgdb.h"

class MSG_Master;
class NeoOfflineImapOperation;

// The mail root's folder node for a mailbox path (null when its tree has
// none). The mail root lives above the store and registers this when made.
using MSG_SummaryFolderResolver = void* (*)(MSG_Master* master, const char* folderPath);
void MSG_SetSummaryFolderResolver(MSG_SummaryFolderResolver resolver);

class MailDB : public MessageDB {
 public:
  static constexpr uint16_t kSummaryVersion = 12;
  MailDB();
  ~MailDB() override;

  MsgError SetFolderPath(const char* path) override;
  MsgError SetSummaryValid(bool valid) override;
  int32_t HeaderClassId() const override { return MailMessageHdr::kClassID; }
  MsgError DeleteMessages(const XPUint32Array& keys, ChangeListener* instigator) override;
  MailDB* AsMailDB() override { return this; }
  // The cached folder node, else the one the master resolves for the path
  // (any mail root with a built tree when no master was given).
  void* GetFolder() override;
  void SetMaster(MSG_Master* master) { fMaster = master; }
  MSG_Master* Master() const { return fMaster; }
  uint16_t SummaryVersion() const override { return kSummaryVersion; }
  void SetHeaderFlag(NeoMessageHdr* header, bool set, uint32_t bits) override;
  virtual MailMessageHdr* GetMailHdrForKey(MessageKey key);                                     // 95
  virtual const char* FolderPath() const { return fFolderPath; }                                // 96
  virtual void UpdateFolderFlag(MailMessageHdr* header, bool set, uint32_t flag, FILE** file);  // 97
  virtual void SetNeedsRebuild(bool value) { fNeedsRebuild = value; }                           // 98
  bool NeedsRebuild() const { return fNeedsRebuild; }

  static MsgError OpenSummary(const char* folderPath, bool create, MailDB** database, bool upgrading);
  // The opener's tail shared with IMAP summaries: cached summaries first,
  // then a new database of the kind make gives.
  static MsgError OpenSummaryOf(const char* folderPath, bool create, MailDB** database, bool upgrading,
                                MailDB* (*make)(), bool imap, bool* createdNew);
  static MsgError StampSummaryValid(const char* folderPath, int32_t countDelta, int32_t unreadDelta);
  static MsgError RecreateSummary(const char* folderPath, MailDB** database);
  MsgError ListKeysToDownload(XPUint32Array* keys);

  // Offline work queued on the summary's messages (an IMAP folder's, or a
  // local folder's copies into IMAP folders), one record per key.
  // Referenced (the caller releases it), or null.
  NeoOfflineImapOperation* FindOrQueueOfflineOp(MessageKey key, bool create);
  MsgError DiscardQueuedOp(MessageKey key);
  MsgError AddOfflineOp(NeoOfflineImapOperation* operation);
  MsgError ListOfflineOpKeys(XPUint32Array* keys);
  // Keys of moves, and of flag changes that delete; answers how many.
  int32_t ListDeletingOpKeys(XPUint32Array* keys);
  MsgError SetOpMoveDestination(NeoOfflineImapOperation* operation, const char* destination, uint32_t value);

  // Set when an operation is added; the folder tree reads and clears it.
  bool HasOfflineOps() const { return fHasOfflineOps; }

 private:
  bool fHasOfflineOps = false;
  char* fFolderPath = nullptr;
  bool fNeedsRebuild = false;
  FILE* fFolderFile = nullptr;
  MSG_Master* fMaster = nullptr;
};

class MSG_IMAPHost;
class NeoOfflineImapOperation;

// The summary of an IMAP folder: no mailbox file beside it to rewrite, only
// its size kept for the staleness test, and the operations queued while
// offline (one record per message, under the message's key).
class ImapMailDB : public MailDB {
 public:
  ImapMailDB();
  ~ImapMailDB() override;

  MsgError SetSummaryValid(bool valid) override { return MessageDB::SetSummaryValid(valid); }
  // The IMAP folder node that opened the summary (no path resolves it).
  void* GetFolder() override { return MessageDB::GetFolder(); }
  void UpdateFolderFlag(MailMessageHdr*, bool, uint32_t, FILE**) override {}

  // Created new is reported through the flag (the answer stays 0); the host
  // goes into every summary handed back.
  static MsgError OpenSummary(const char* folderPath, bool create, ImapMailDB** database, MSG_IMAPHost* host,
                              bool* createdNew);

  MSG_IMAPHost* Host() const { return fHost; }
  void SetHost(MSG_IMAPHost* host) { fHost = host; }

 private:
  MSG_IMAPHost* fHost = nullptr;
};
