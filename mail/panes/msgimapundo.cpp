// The IMAP undo steps: they load URLs in the pane, so they live with the
// panes and folder code that loads nothing links without them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/store/maildb.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"

// Turns undo and redo of IMAP deletes, flag changes and renames into URL loads on a pane, and
// sends the answered and forwarded flags to the server. The delete and rename actions read the
// manager's state (1 is undo, anything else counts as redo), get their record hooked before its
// load runs, and report in progress; the delete action then picks the message to select in
// UrlDone. Flag changes go through RunServerFlagUrls, which sends the flags to add before those to
// remove, in at most two loads. A record whose load is refused is released here.
bool MSG_IMAPFolderInfoMail::RunServerFlagUrls(MSG_Pane* pane, UndoObject* action, const std::vector<uint32_t>& add,
                                               const std::vector<uint32_t>& subtract, uint16_t flag) {
  if (!pane) return false;
  bool started = false;
  for (bool adding : {true, false}) {
    const std::vector<uint32_t>& uids = adding ? add : subtract;
    char* url = ServerFlagsUrl(uids, flag, adding);
    URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
    free(url);
    // A list that gives no record is passed over and leaves the result of the other pass as it
    // was.
    if (!record) continue;
    record->internalLoad = 1;
    record->mailData = pane;
    // Only the last load of the change may end the action.
    const bool last = !adding || subtract.empty();
    UndoManager* manager = action ? action->Manager() : nullptr;
    // With add {5} and subtract {9}, the load for 5 runs unhooked and the one for 9 carries the
    // action; with subtract empty, the load for the add list carries it.
    if (last && action) action->HookUrl(record);
    if (pane->RunUrl(record, true) < 0) {
      // No load will end the action now, so its pending entry is taken off the manager again.
      if (last && manager && manager->PendingCount() > 0) manager->PopPendingUrlObject()->Release();
      NET_ReleaseURLRecord(record);
      started = false;
      continue;
    }
    started = true;
  }
  return started;
}

// Action 2 stores 0x2 and action 0x1000 stores 0x40; other actions, folders not of kind 1 and an
// empty key list send nothing. No undo action goes along, so the change is not tied to the undo
// manager.
bool MSG_Pane::StoreDeliveryFlagOnServer(MSG_FolderInfo* folder, const std::vector<uint32_t>& keys, int32_t action) {
  if (!folder || folder->FolderKind() != 1 || keys.empty()) return false;
  if (action != 2 && action != 0x1000) return false;
  bool wanted = true;
  PREF_ReadBool("mail.imap.store_answered_forwarded_flag", &wanted);
  if (!wanted) return false;
  // A composition closes once sent, and its window's loads stop with it.
  MSG_Pane* runner = nullptr;
  MSG_Pane* spare = nullptr;
  // Takes the first pane that shows the folder, else the first other pane that is no composition,
  // and this pane when neither exists.
  for (MSG_Pane* p = master_ ? master_->FirstPane() : nullptr; p && !runner; p = p->NextPaneOfMaster()) {
    if (p == this || p->PaneKind() == MSG_COMPOSITIONPANE) continue;
    if (p->ShownFolder() == folder) runner = p;
    else if (!spare) spare = p;
  }
  if (!runner) runner = spare ? spare : this;
  constexpr uint16_t kAnswered = 0x2, kForwarded = 0x40;
  return static_cast<MSG_IMAPFolderInfoMail*>(folder)->RunServerFlagUrls(runner, nullptr, keys, {},
                                                                         action == 2 ? kAnswered : kForwarded);
}

// Serves both directions of a delete, for mode 0: the summary's deleted marks are set or cleared
// and committed first, then the same change goes to the server.
bool MSG_IMAPFolderInfoMail::ReverseDelete(MSG_Pane* pane, const std::vector<uint32_t>& keys, UndoObject* action,
                                           int32_t mode, bool undoing) {
  if (mode != 0 || keys.empty() || !pane) return false;
  ImapMailDB* db = OpenImapSummary(false);
  if (!db) return false;
  for (uint32_t key : keys) db->MarkImapDeleted(key, !undoing, nullptr);
  db->Commit(false);
  db->Close(true);
  constexpr uint16_t kDeletedFlag = 0x8;
  const std::vector<uint32_t> none;
  // Undoing puts the keys in the list to subtract, redoing in the list to add; the other list
  // stays empty, so one load carries the action.
  return RunServerFlagUrls(pane, action, undoing ? none : keys, undoing ? keys : none, kDeletedFlag);
}

IMAPDeleteMessagesUndoAction::IMAPDeleteMessagesUndoAction(MSG_Pane* pane, MSG_FolderInfo* folder, uint32_t firstKey,
                                                           uint32_t secondKey, const XPUint32Array& keys, int32_t mode,
                                                           bool flag)
    : pane_(pane), folder_(folder), firstKey_(firstKey), secondKey_(secondKey), mode_(mode), flag_(flag) {
  // The keys are copied, so the caller's array need not outlive the action.
  for (uint32_t i = 0; i < keys.Count(); ++i) keys_.Append(keys.Item(i));
}

int32_t IMAPDeleteMessagesUndoAction::DoUndo() {
  if (keys_.Count() == 0) return kUndoDone;
  if (!manager_ || !folder_ || folder_->FolderKind() != 1) return kUndoFailed;
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < keys_.Count(); ++i) keys.push_back(keys_.Item(i));
  auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(folder_);
  // The action stays pending until the hooked load ends.
  return folder->ReverseDelete(pane_, keys, this, mode_, manager_->State() == 1) ? kUndoInProgress : kUndoFailed;
}

int32_t IMAPDeleteMessagesUndoAction::UrlDone() {
  if (manager_) {
    const bool undoing = manager_->State() == 1;
    // With flag_ true, undo selects secondKey_ and redo firstKey_; with flag_ false it is the
    // other way round.
    const uint32_t key = undoing == flag_ ? secondKey_ : firstKey_;
    if (key != kUndoNoKey) manager_->AddSelectKey(key);
    if (folder_) folder_->RecountAndAnnounce();
  }
  return kUndoDone;
}

// The cast is unchecked: the action's folder must be an IMAP folder.
int32_t IMAPMarkMessageUndoAction::StoreOnServer(const std::vector<uint32_t>& on, const std::vector<uint32_t>& off,
                                                 uint16_t flag) {
  auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(Folder());
  // Offline the state the summary went back to waits on the messages, as
  // the change itself did, and reaches the server with the playback.
  if (NET_WorkingOffline()) {
    if (!on.empty() && folder->RecordFlagChangesOffline(on, flag, true) != 0) return kUndoFailed;
    if (!off.empty() && folder->RecordFlagChangesOffline(off, flag, false) != 0) return kUndoFailed;
    // No load was started that could end the action later, so it is done at once.
    return kUndoDone;
  }
  return folder->RunServerFlagUrls(Pane(), this, on, off, flag) ? kUndoInProgress : kUndoFailed;
}

IMAPRenameFolderUndoAction::IMAPRenameFolderUndoAction(MSG_Pane* pane, MSG_FolderInfo* folder, const char* oldName,
                                                       const char* newName)
    : pane_(pane),
      folder_(folder),
      oldName_(oldName ? strdup(oldName) : nullptr),
      newName_(newName ? strdup(newName) : nullptr) {}

IMAPRenameFolderUndoAction::~IMAPRenameFolderUndoAction() {
  free(oldName_);
  free(newName_);
}

int32_t IMAPRenameFolderUndoAction::DoUndo() {
  // The pane may have closed since the rename, so it is looked up before use; a name that was null
  // at construction also ends here.
  if (!manager_ || !pane_ || !MSG_Pane::PaneExists(pane_) || !folder_ || folder_->FolderKind() != 1 || !oldName_ ||
      !newName_)
    return kUndoFailed;
  auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(folder_);
  MSG_IMAPHost* host = folder->Host();
  if (!host || !host->HostName()) return kUndoFailed;
  // The folder carries the name the server gave it last.
  const char* to = manager_->State() == 1 ? oldName_ : newName_;
  // After renaming A to B, undo asks for A and redo for B, each time starting from the folder's
  // current online name.
  char* url = MSG_ImapRenameFolderUrl(host->HostName(), folder->OnlineName(), folder->DelimiterChar(), to);
  URLRecord* record = url ? NET_AllocURLRecord(url, 3) : nullptr;
  free(url);
  if (!record) return kUndoFailed;
  record->internalLoad = 1;
  record->mailData = pane_;
  UndoManager* manager = manager_;
  HookUrl(record);
  if (pane_->RunUrl(record, true) < 0) {
    if (manager->PendingCount() > 0) manager->PopPendingUrlObject()->Release();
    NET_ReleaseURLRecord(record);
    return kUndoFailed;
  }
  return kUndoInProgress;
}
