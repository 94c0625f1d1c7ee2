// MailDB: the summary of a local mailbox file, lying beside it as
// ".NAME.summary". Valid while its stored folder size and date match the
// file; a stored flag change rewrites the message's status lines in place.
#pragma once

#include <cstdio>

#include "mail/store/msgdb.h"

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
  uint16_t SummaryVersion() const override { return kSummaryVersion; }
  void SetHeaderFlag(NeoMessageHdr* header, bool set, uint32_t bits) override;
  virtual MailMessageHdr* GetMailHdrForKey(MessageKey key);                       // 95
  virtual const char* FolderPath() const { return fFolderPath; }                 // 96
  virtual void UpdateFolderFlag(MailMessageHdr* header, bool set, uint32_t flag, FILE** file);  // 97
  virtual void SetNeedsRebuild(bool value) { fNeedsRebuild = value; }           // 98
  bool NeedsRebuild() const { return fNeedsRebuild; }

  static MsgError OpenSummary(const char* folderPath, bool create, MailDB** database, bool upgrading);
  static MsgError StampSummaryValid(const char* folderPath, int32_t countDelta, int32_t unreadDelta);
  static MsgError RecreateSummary(const char* folderPath, MailDB** database);
  MsgError ListKeysToDownload(XPUint32Array* keys);

 private:
  char* fFolderPath = nullptr;
  bool fNeedsRebuild = false;
  FILE* fFolderFile = nullptr;
};
