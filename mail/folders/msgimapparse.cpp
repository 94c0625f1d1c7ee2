// The IMAP header parser: the new-mail road of the Inbox for headers the
// server sends, with filter actions kept as server commands.
#include "mail/folders/msgimapparse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/store/maildb.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgview.h"

namespace {

// The IMAP folder of the host whose summary lies at path, or null.
MSG_IMAPFolderInfoMail* HostFolderAtPath(MSG_IMAPHost* host, const char* path) {
  MSG_FolderInfo* root = host ? host->RootFolder() : nullptr;
  if (!root || !path || !*path) return nullptr;
  MSG_FolderWalker walker(root);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    if (f->FolderKind() != 1) continue;
    auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(f);
    if (imap->Path() && std::strcmp(imap->Path(), path) == 0) return imap;
  }
  return nullptr;
}

// The local mail folder (a mailbox file, not a directory) at path in the
// tree the folder belongs to, or null.
MSG_FolderInfoMail* LocalFolderAtPath(MSG_FolderInfo* from, const char* path) {
  if (!from || !path || !*path) return nullptr;
  MSG_FolderInfo* top = from;
  while (top->Parent()) top = top->Parent();
  MSG_FolderWalker walker(top);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    if (f->FolderKind() != 0 || (f->FlagWord() & folderflag::kDirectory)) continue;
    MSG_FolderInfoMail* mail = f->AsMailFolder();
    if (mail && mail->Path() && std::strcmp(mail->Path(), path) == 0) return mail;
  }
  return nullptr;
}

// The host's Trash, or null.
MSG_IMAPFolderInfoMail* HostTrash(MSG_IMAPHost* host) {
  MSG_FolderInfo* root = host ? host->RootFolder() : nullptr;
  if (!root) return nullptr;
  MSG_FolderWalker walker(root);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step())
    if (f->FolderKind() == 1 && (f->FlagWord() & folderflag::kTrash)) return static_cast<MSG_IMAPFolderInfoMail*>(f);
  return nullptr;
}

}  // namespace

ParseIMAPMailboxState::ParseIMAPMailboxState(MSG_IMAPFolderInfoMail* folder)
    : ParseNewMailState(folder && folder->Path() ? folder->Path() : ""),
      fImapFolder(folder),
      fIsInbox(folder && (folder->FlagWord() & folderflag::kInbox)) {
  // The server's flags count, not status lines a message carries.
  fMessage.SetIgnoreStatusHeaders(true);
  // The panes showing the folder take each header as it comes.
  SetNotify(true);
}

int32_t ParseIMAPMailboxState::OpenFilterList(MSG_FilterList** list) {
  return MSG_FilterListOpenForFolder(fImapFolder ? fImapFolder->Master() : nullptr, fImapFolder, filterListMail, list);
}

void ParseIMAPMailboxState::HeaderFinishedHook(MailMessageHdr* record) {
  record->AssignKey(fNextKey);
  record->PutByteLength(fNextSize);
  record->SetMessageSize(fNextSize);
  if (fImapFolder) fImapFolder->ApplyLastServerFlags(record);
}

int ParseIMAPMailboxState::ApplyFilters(bool* moved) {
  *moved = false;
  if (!fIsInbox || !fFiltering || (fFiltering->FlagBits() & msgflag::kRead)) return 0;
  int rv = ParseNewMailState::ApplyFilters(moved);
  return rv;
}

void ParseIMAPMailboxState::FinishMessage() {
  fMessage.FinishMessage();
  MailMessageHdr* record = fMessage.TakeRecord();
  if (!record) return;
  HeaderFinishedHook(record);
  bool moved = false;
  fFiltering = record;
  fMarkRead = false;
  ApplyFilters(&moved);
  fFiltering = nullptr;
  if (moved) {
    record->release();
    return;
  }
  if (!fSummary) {
    record->release();
    return;
  }
  const MessageKey key = record->Key();
  const bool unread = !(record->FlagBits() & msgflag::kRead) && !fMarkRead;
  if (unread) record->OrFlags(msgflag::kNew);
  // A header for a cacheless view's row goes there, not at the view's end.
  const bool toRow = fViewPosition > 0 && CachelessView::IsOpen(fView);
  fSummary->AddHeader(record, nullptr, fNotify && !toRow);
  if (toRow) fView->SetHdrAt(record, fViewPosition - 1);
  if (fMarkRead) {
    fSummary->MarkRead(key, true, nullptr);
    fSeen.push_back(key);
  }
  fKept.push_back(key);
  if (unread && fImapFolder) fImapFolder->AddFlagBits(folderflag::kGotNew);
}

int ParseIMAPMailboxState::MoveIncorporatedMessage(MailMessageHdr* record, MailDB*, const char* destination) {
  MSG_IMAPHost* host = fImapFolder ? fImapFolder->Host() : nullptr;
  MSG_IMAPFolderInfoMail* target = HostFolderAtPath(host, destination);
  if (record && !target && host) {
    MSG_FolderInfoMail* local = LocalFolderAtPath(fImapFolder, destination);
    // A folder gone without the filter learning of it turns the filter off,
    // as for local mail; one the tree still holds is only no local folder.
    if (!local) {
      const MSG_FilterHooks& hooks = MSG_GetFilterHooks();
      const bool gone = hooks.knowsFolder && !hooks.knowsFolder(fImapFolder->Master(), destination);
      return gone ? kFilterTargetGone : kFilterMoveFailed;
    }
    local->AddFilterMovedKey(record->Key());
    if (std::find(fLocalTargets.begin(), fLocalTargets.end(), local) == fLocalTargets.end())
      fLocalTargets.push_back(local);
    local->AddFlagBits(folderflag::kGotNew);
    return kImapFilterMessageStays;
  }
  if (!record || !target || target == fImapFolder) return kFilterMoveFailed;
  target->AddFilterMovedKey(record->Key());
  target->AddFlagBits(folderflag::kGotNew);
  return host->DeleteModel() == 1 ? 0 : kImapFilterMessageStays;
}

std::string ParseIMAPMailboxState::FilterTrashPath() {
  MSG_IMAPHost* host = fImapFolder ? fImapFolder->Host() : nullptr;
  if (!host || host->DeleteModel() != 1) return "";
  MSG_IMAPFolderInfoMail* trash = HostTrash(host);
  return trash && trash->Path() ? trash->Path() : "";
}

bool ParseIMAPMailboxState::DeleteOnServer(MailMessageHdr* record, bool* moved) {
  *moved = false;
  MSG_IMAPHost* host = fImapFolder ? fImapFolder->Host() : nullptr;
  // A server whose deletes move to the Trash gets a move there instead.
  if (!host || host->DeleteModel() == 1) return false;
  record->OrFlags(msgflag::kRead | msgflag::kImapDeleted);
  fDeleted.push_back(record->Key());
  // Marked deleted, the message stays listed until the folder is expunged.
  *moved = host->DeleteModel() != 0;
  return true;
}
