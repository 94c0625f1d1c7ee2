// Transfers out of a window's list. Messages go through the source
// folder's queued copy, inside one change batch of the pane so that the
// window sees the lines leave as one change; folders move by their files
// (the local store's TakeFolder) and every folder pane of the master lists
// the tree again. Between IMAP folders only those of one server take each
// other's messages (the server copies them); out of IMAP folders local
// folders take copies and moves; IMAP folders take copies and moves out of
// local folders (the server appends them); newsgroups give copies to both
// (the articles are fetched); news targets are refused.
#include "mail/panes/msgmove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgview.h"

namespace {

MSG_ThreadPane* ThreadPaneOf(MSG_Pane* pane) {
  return pane && pane->PaneKind() == MSG_THREADPANE ? static_cast<MSG_ThreadPane*>(pane) : nullptr;
}

bool IsLocalMail(MSG_FolderInfo* folder) { return folder && folder->FolderKind() == 0 && folder->AsMailFolder(); }

MsgStatus Transfer(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* target, bool move) {
  MSG_ThreadPane* thread = ThreadPaneOf(pane);
  if (!thread) return eUNKNOWN;
  if (!lines || count <= 0) return eSUCCESS;
  MSG_FolderInfo* source = thread->ShownFolder();
  MessageDBView* view = thread->View();
  if (!source || !view || !target) return eNO_SUCH_FOLDER;
  if (MSG_DragEffect(pane, lines, count, target, move ? 2 : 1) == 0) return eUNKNOWN;
  std::vector<int32_t> sorted(lines, lines + count);
  std::sort(sorted.begin(), sorted.end());
  XPUint32Array keys;
  for (int32_t line : sorted)
    if (view->IsValidIndex(line)) keys.Append(view->KeyAt(line));
  if (keys.Count() == 0) return eSUCCESS;
  thread->NoticeBegin(0, 0, 0);
  const bool queued = source->QueueCopyInto(target, keys, move, thread);
  thread->NoticeEnd(0, 0, 0);
  return queued ? eSUCCESS : eUNKNOWN;
}

// Local folders and IMAP folders (whose path names their summary) alike.
MSG_FolderInfo* FolderOfPath(MSG_Pane* pane, const char* path) {
  MSG_ThreadPane* thread = ThreadPaneOf(pane);
  MSG_Master* master = thread ? thread->Master() : nullptr;
  MSG_FolderInfoMail* root = master ? master->LocalMailRoot() : nullptr;
  if (!path) return nullptr;
  if (MSG_FolderInfo* local = root ? root->FindFolderWithPath(path) : nullptr) return local;
  MSG_FolderInfo* tree = master ? master->FolderTreeRoot() : nullptr;
  MSG_FolderWalker walker(tree);
  for (MSG_FolderInfo* f = tree ? walker.Start() : nullptr; f; f = walker.Step())
    if (f->FolderKind() == 1 && MSG_FolderFilePath(f) && strcmp(MSG_FolderFilePath(f), path) == 0) return f;
  return nullptr;
}

}  // namespace

const char* MSG_FolderFilePath(MSG_FolderInfo* folder) {
  MSG_FolderInfoMail* mail = folder ? folder->AsMailFolder() : nullptr;
  return mail ? mail->Path() : nullptr;
}

int MSG_DragEffect(MSG_Pane* pane, const int32_t*, int32_t count, MSG_FolderInfo* target, int allowed) {
  MSG_ThreadPane* thread = ThreadPaneOf(pane);
  if (!thread || !target) return 0;
  MSG_FolderInfo* source = thread->ShownFolder();
  if (count > 0 && (!source || !thread->View())) return 0;
  if (target == source || target->TreeDepth() <= 1) return 0;
  const int kind = target->FolderKind();
  if (kind >= 2 && kind <= 5) return 0;
  const bool sourceImap = source && source->FolderKind() == 1;
  const bool targetImap = kind == 1 || (target->FlagWord() & folderflag::kImapBox);
  if (sourceImap || targetImap) {
    // Articles go up as copies; news is never moved.
    if (source && source->FolderKind() == 2)
      return kind == 1 && static_cast<MSG_IMAPFolderInfoMail*>(target)->MayInsertMessages() ? allowed & 1 : 0;
    if (sourceImap && !targetImap && IsLocalMail(target)) return (allowed & 2) ? 2 : allowed & 1;
    if (!sourceImap && kind == 1 && IsLocalMail(source)) {
      // The server appends what a local folder gives it: a copy unless
      // only the move is offered.
      if (!static_cast<MSG_IMAPFolderInfoMail*>(target)->MayInsertMessages()) return 0;
      if (allowed & 1) return 1;
      return allowed & 2;
    }
    if (!sourceImap || kind != 1) return 0;
    if (static_cast<MSG_IMAPFolderInfoMail*>(source)->Host() != static_cast<MSG_IMAPFolderInfoMail*>(target)->Host())
      return 0;
    if (target->SummaryFolderFlags() & imapsummary::kNoselect) return 0;
    return (allowed & 2) ? 2 : allowed & 1;
  }
  if (!source) return allowed;
  const bool sourceLocal = IsLocalMail(source) && !(source->FlagWord() & folderflag::kImapBox);
  const bool targetLocal = IsLocalMail(target);
  if (sourceLocal != targetLocal) {
    if (allowed & 1) return 1;
    if (allowed & 2) return 2;
    return allowed;
  }
  if (source->FolderKind() == 2) return allowed & 1;
  if (allowed & 2) return 2;
  return allowed;
}

MsgStatus MSG_CopyLinesTo(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* target) {
  return Transfer(pane, lines, count, target, false);
}

MsgStatus MSG_MoveLinesTo(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* target) {
  return Transfer(pane, lines, count, target, true);
}

MsgStatus MSG_CopyLinesToPath(MSG_Pane* pane, const int32_t* lines, int32_t count, const char* path) {
  MSG_FolderInfo* target = FolderOfPath(pane, path);
  return target ? Transfer(pane, lines, count, target, false) : eNO_SUCH_FOLDER;
}

MsgStatus MSG_MoveLinesToPath(MSG_Pane* pane, const int32_t* lines, int32_t count, const char* path) {
  MSG_FolderInfo* target = FolderOfPath(pane, path);
  return target ? Transfer(pane, lines, count, target, true) : eNO_SUCH_FOLDER;
}

bool MSG_SetPriority(MSG_Pane* pane, MessageKey key, int32_t priority) {
  // A message window's pane holds a view of the folder too.
  MessageDBView* view = pane ? static_cast<MessageDBView*>(pane->MessageView()) : nullptr;
  MessageDB* db = view ? view->Database() : nullptr;
  if (!db || !db->SetPriority(key, priority)) return false;
  db->Commit(false);
  const int32_t line = view->FindIndexForKey(key, false);
  if (line >= 0) {
    pane->NoticeBegin(2, line, 1);
    pane->NoticeEnd(2, line, 1);
  }
  return true;
}

MSG_FolderInfo* MSG_ImapTrashForDelete(MSG_FolderInfo* folder) {
  if (!folder || folder->FolderKind() != 1 || (folder->FlagWord() & folderflag::kTrash)) return nullptr;
  MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
  if (!host || host->DeleteModel() != 1) return nullptr;
  MSG_FolderInfo* trash = host->TrashForDelete();
  return trash && trash != folder && trash->FolderKind() == 1 ? trash : nullptr;
}

bool MSG_ImapDeleteLacksTrash(MSG_FolderInfo* folder) {
  if (!folder || folder->FolderKind() != 1 || (folder->FlagWord() & folderflag::kTrash)) return false;
  MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
  return host && host->DeleteModel() == 1 && !MSG_ImapTrashForDelete(folder);
}
