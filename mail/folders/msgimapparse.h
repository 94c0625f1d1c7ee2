// Headers downloaded from an IMAP server into a folder's summary, through
// the new-mail parser: each header gets its UID, size and the server's
// flags, and in the Inbox unread messages pass the filters, whose actions
// become server commands the folder hands out once the download ends.
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/store/mailparse.h"

class MSG_IMAPFolderInfoMail;
class MSG_FolderInfoMail;
class CachelessView;

class ParseIMAPMailboxState : public ParseNewMailState {
 public:
  explicit ParseIMAPMailboxState(MSG_IMAPFolderInfoMail* folder);

  void SetNextKey(uint32_t key) { fNextKey = key; }
  void SetNextSize(uint32_t size) { fNextSize = size; }
  // Filling a cacheless view: the next header is message `position` of the
  // folder (from 1) and takes that row; 0 when not filling one.
  void SetNextViewPosition(int32_t position, CachelessView* view) {
    fViewPosition = position;
    fView = view;
  }

  void HeaderFinishedHook(MailMessageHdr* record) override;
  void FinishMessage() override;
  int ApplyFilters(bool* moved) override;
  // The message stays on the server: its UID joins the destination's list
  // of filter moves, which the folder moves there after the download. An
  // IMAP folder of the same server: moved (0) only when the server's
  // deletes move to the Trash; otherwise the Inbox keeps the header, and
  // 0xf0000001 answers that it stayed. A local folder: the Inbox keeps the
  // header until the pane's copy has taken the message (0xf0000001), so
  // that nothing is lost when no pane runs the copy.
  int MoveIncorporatedMessage(MailMessageHdr* record, MailDB* summary, const char* destination) override;
  std::string FilterTrashPath() override;
  bool DeleteOnServer(MailMessageHdr* record, bool* moved) override;

  // The server commands the filters asked for: UIDs to mark \Seen, and to
  // mark \Seen and \Deleted; the UIDs that stayed in the folder.
  const std::vector<uint32_t>& SeenKeys() const { return fSeen; }
  const std::vector<uint32_t>& DeletedKeys() const { return fDeleted; }
  const std::vector<uint32_t>& KeptKeys() const { return fKept; }
  // Local folders that filters move messages into from this download.
  const std::vector<MSG_FolderInfoMail*>& LocalTargets() const { return fLocalTargets; }

 protected:
  int32_t OpenFilterList(MSG_FilterList** list) override;

 private:
  MSG_IMAPFolderInfoMail* fImapFolder;
  bool fIsInbox;
  uint32_t fNextKey = 0;
  uint32_t fNextSize = 0;
  int32_t fViewPosition = 0;
  CachelessView* fView = nullptr;
  std::vector<uint32_t> fSeen, fDeleted, fKept;
  std::vector<MSG_FolderInfoMail*> fLocalTargets;
};

inline constexpr int kImapFilterMessageStays = kFilterMoveQueued;
