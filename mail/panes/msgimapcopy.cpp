// Copies and moves out of IMAP folders, and their undo and redo. A copy's
// record is installed in the pane's context just before its command runs
// (as local copies are), so the module's results, which name only the
// context, find it; its load's end takes it apart.
#include "mail/panes/msgimapcopy.h"

#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/maildb.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "xdialogs/fedialogs.h"

namespace {

void ShowError(ViewContext* context, int error) {
  const char* text = error < -1 ? FE_MessageText(error) : nullptr;
  if (context && text && *text) FE_ShowAlert(context, text);
}

// A finished forward copy or move becomes one entry of the pane's history;
// steps of the history itself record nothing.
void RecordUndo(CopyState* s) {
  // Copies into local folders leave no entry yet.
  if (!s->undo || s->undo->State() != 0 || s->reversing || s->destination->FolderKind() != 1) return;
  auto* action = new IMAPMoveCopyMessagesUndoAction(s->pane, s->source, s->destination, s->isMove,
                                                    s->keys.Count() ? s->keys.Item(0) : kUndoNoKey, s->nextKey);
  if (!action) return;
  for (uint32_t i = 0; i < s->keys.Count(); ++i)
    action->AddKey(s->keys.Item(i), i < s->messageIds.size() ? s->messageIds[i] : std::string());
  s->undo->AddUndoObject(action);
}

// An undo or redo step whose last load ended: it completes when the load
// and the server did their part, else the run stops. The queue owns the
// load's pre-exit routine, so the step is ended from the load's exit.
void EndStep(IMAPMoveCopyMessagesUndoAction* action, int32_t status) {
  UndoManager* manager = action->Manager();
  if (!manager || !manager->IsRunning(action)) {
    // The history was cleared or the entry dropped while it loaded.
    if (manager && manager->State() != 0) manager->Abort();
  } else if (status >= 0 && action->UrlDone() == kUndoDone) {
    action->Complete();
  } else {
    action->UndoFailed(status);
    manager->Abort();
  }
  action->Release();
}

// A move into a local folder whose copy is in the local file: the
// sources' delete on the server, and what it deletes.
struct SourceDelete {
  MSG_FolderInfo* source;
  std::vector<uint32_t> keys;
};

std::map<URLRecord*, SourceDelete>& PendingSourceDeletes() {
  static std::map<URLRecord*, SourceDelete> pending;
  return pending;
}

void SourcesDeleteEnded(URLRecord* record, int32_t status, ViewContext* context) {
  auto it = PendingSourceDeletes().find(record);
  if (it == PendingSourceDeletes().end()) return;
  MSG_FolderInfo* source = it->second.source;
  XPUint32Array keys;
  for (uint32_t key : it->second.keys) keys.Append(key);
  PendingSourceDeletes().erase(it);
  if (status < 0) {
    // The copies stay in the local folder and the sources on the server.
    ShowError(context, -449);
    return;
  }
  static_cast<MSG_IMAPFolderInfoMail*>(source)->SourcesDeleted(keys);
}

// Only once every message is in the local file do the sources go.
void QueueSourcesDelete(CopyState* s) {
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < s->keys.Count(); ++i) keys.push_back(s->keys.Item(i));
  char* url = static_cast<MSG_IMAPFolderInfoMail*>(s->source)->DeleteMessagesUrl(keys);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) {
    ShowError(s->context, -449);
    return;
  }
  record->internalLoad = 1;
  record->mailData = s->pane;
  PendingSourceDeletes()[record] = SourceDelete{s->source, keys};
  if (!MSG_UrlQueue::AppendForPane(record, SourcesDeleteEnded, s->pane) && PendingSourceDeletes().count(record)) {
    PendingSourceDeletes().erase(record);
    ShowError(s->context, -449);
  }
}

void ImapCopyLoadEnded(URLRecord*, int32_t status, ViewContext* context) {
  CopyState* state = MSG_ContextCopyState(context);
  MSG_Pane* pane = state ? state->pane : nullptr;
  // A load that ended before the server answered (the folder could not be
  // selected, the connection went) copied nothing the program knows of.
  if (state && !state->finished && state->error == 0 && status >= 0) ShowError(context, -448);
  if (state && state->isMove && state->finished && state->error == 0 && status >= 0 && state->destination &&
      state->destination->FolderKind() == 0 && pane && MSG_Pane::PaneExists(pane))
    QueueSourcesDelete(state);
  IMAPMoveCopyMessagesUndoAction* reversing = state ? state->reversing : nullptr;
  if (state) state->reversing = nullptr;
  MSG_InstallContextCopyState(context, nullptr);
  if (reversing) EndStep(reversing, status);
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  pane->CopyEnded();
}

// Steps waiting for the select that brings a folder's summary up to date.
std::map<URLRecord*, IMAPMoveCopyMessagesUndoAction*>& PendingSelects() {
  static std::map<URLRecord*, IMAPMoveCopyMessagesUndoAction*> pending;
  return pending;
}

void ReverseSelectEnded(URLRecord* record, int32_t status, ViewContext*) {
  auto it = PendingSelects().find(record);
  if (it == PendingSelects().end()) return;
  IMAPMoveCopyMessagesUndoAction* action = it->second;
  PendingSelects().erase(it);
  action->ContinueAfterSelect(status);
  action->Release();
}

// The delete of the copies an undone copy made.
void CopiesDeleted(URLRecord* record, int32_t status, ViewContext*) {
  auto it = PendingSelects().find(record);
  if (it == PendingSelects().end()) return;
  IMAPMoveCopyMessagesUndoAction* action = it->second;
  PendingSelects().erase(it);
  EndStep(action, status);
}

// A select of the folder in the pane's queue; the folder's summary takes
// what the server lists.
bool QueueSelect(MSG_FolderInfo* folder, MSG_Pane* pane, NetExitRoutine exit) {
  if (!folder || folder->FolderKind() != 1) return false;
  char* url = static_cast<MSG_IMAPFolderInfoMail*>(folder)->SelectUrl();
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return false;
  record->internalLoad = 1;
  record->mailData = pane;
  return MSG_UrlQueue::AppendForPane(record, exit, pane) != nullptr;
}

}  // namespace

bool MSG_QueueImapCopy(MSG_FolderInfo* source, MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove,
                       MSG_Pane* pane, IMAPMoveCopyMessagesUndoAction* reversing) {
  ViewContext* context = MSG_UrlQueue::ContextOfPane(pane);
  if (!context || !source || !destination) return false;
  if (source->FolderKind() != 1) {
    // Copies into IMAP folders out of local folders are not made yet.
    ShowError(context, -448);
    return false;
  }
  auto* state = new (std::nothrow) CopyState;
  if (!state) return false;
  state->source = source;
  state->destination = destination;
  state->keys.CopyFrom(keys);
  state->isMove = isMove;
  state->context = context;
  state->pane = pane;
  state->reversing = reversing;
  const int begun = source->CopyBegin(state);
  URLRecord* record = begun == 0 ? NET_AllocURLRecord(state->imapUrl.c_str(), 0) : nullptr;
  if (!record) {
    ShowError(context, begun == 0 ? -207 : begun);
    MSG_DiscardCopyState(state);
    return false;
  }
  record->internalLoad = 1;
  record->mailData = pane;
  if ((state->undo = pane->UndoHistory())) state->undo->Retain();
  if (reversing) reversing->Retain();
  pane->NoticeBegin(0, 0, 0);
  if (MSG_UrlQueue::AppendLocalCopyForPane(state, record, ImapCopyLoadEnded, pane)) return true;
  if (MSG_ContextCopyState(context) == state) ImapCopyLoadEnded(record, -1, context);
  return false;
}

void MSG_ImapCopyResult(ViewContext* context, int32_t code) {
  CopyState* s = MSG_ContextCopyState(context);
  if (!s || !s->source || s->source->FolderKind() != 1 || s->finished || s->error) return;
  if (code == 0 || code == 5 || code == 6) return;
  s->copyResult = code == 7 ? 2 : code;
  const int r = s->source->CopyStep(s);
  if (r < 0) {
    s->error = r;
    ShowError(context, r);
    return;
  }
  if (r != 101) return;
  if (s->reversing) s->reversing->NoteServerDone(true);
  RecordUndo(s);
}

namespace {

struct CopySink {
  ViewContext* context;
  uint32_t uid = 0;
  std::string text;
};

}  // namespace

NetStream* MSG_ImapCopyDownloadSink(ViewContext* context) {
  CopyState* s = MSG_ContextCopyState(context);
  if (!s || !s->source || s->source->FolderKind() != 1 || !s->destination || s->destination->FolderKind() != 0 ||
      s->finished || s->error)
    return nullptr;
  auto* sink = new (std::nothrow) CopySink{context, 0, {}};
  if (!sink) return nullptr;
  NetStream* stream = NET_MakeStream(
      "kDownLoadMessageForCopy",
      [](void* data, const char* bytes, int32_t uid) {
        // The module hands the message's UID in place of a length; the
        // text ends in a NUL.
        auto* c = static_cast<CopySink*>(data);
        c->uid = static_cast<uint32_t>(uid);
        if (bytes) c->text += bytes;
        return 0;
      },
      [](void* data) {
        auto* c = static_cast<CopySink*>(data);
        CopyState* s = MSG_ContextCopyState(c->context);
        if (s && !s->error && s->source && s->destination && s->destination->AsMailFolder()) {
          auto* source = static_cast<MSG_IMAPFolderInfoMail*>(s->source);
          const int64_t key = source->AppendDownloadedMessage(s->destination->AsMailFolder(), c->uid, c->text);
          if (key < 0) {
            s->error = static_cast<int32_t>(key);
            ShowError(c->context, s->error);
          } else {
            s->newKeys.Append(static_cast<uint32_t>(key));
          }
        }
        delete c;
      },
      [](void* data, int) { delete static_cast<CopySink*>(data); }, [](void*) -> unsigned { return 1u << 20; }, sink,
      context);
  if (!stream) delete sink;
  return stream;
}

// --- the undo entry ----------------------------------------------------------------------

IMAPMoveCopyMessagesUndoAction::IMAPMoveCopyMessagesUndoAction(MSG_Pane* pane, MSG_FolderInfo* source,
                                                               MSG_FolderInfo* destination, bool isMove,
                                                               uint32_t undoSelectKey, uint32_t redoSelectKey)
    : pane_(pane),
      source_(source),
      destination_(destination),
      undoSelectKey_(undoSelectKey),
      redoSelectKey_(redoSelectKey),
      isMove_(isMove) {}

int32_t IMAPMoveCopyMessagesUndoAction::DoUndo() {
  if (keys_.Count() == 0) return kUndoDone;
  if (!manager_ || !pane_ || !MSG_Pane::PaneExists(pane_)) return kUndoFailed;
  MSG_FolderInfo* from = manager_->State() == 1 ? destination_ : source_;
  char* url = from && from->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(from)->SelectUrl() : nullptr;
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return kUndoFailed;
  record->internalLoad = 1;
  record->mailData = pane_;
  serverDone_ = false;
  Retain();
  PendingSelects()[record] = this;
  if (MSG_UrlQueue::AppendForPane(record, ReverseSelectEnded, pane_) || !PendingSelects().count(record))
    return kUndoInProgress;
  PendingSelects().erase(record);
  Release();
  return kUndoFailed;
}

void IMAPMoveCopyMessagesUndoAction::Fail() {
  UndoManager* manager = manager_;
  UndoFailed(kUndoFailed);
  if (manager) manager->Abort();
}

void IMAPMoveCopyMessagesUndoAction::ContinueAfterSelect(int32_t status) {
  if (!manager_ || !manager_->IsRunning(this)) {
    // The history was cleared or the entry dropped while the folder loaded.
    if (manager_ && manager_->State() != 0) manager_->Abort();
    return;
  }
  if (status < 0 || !MSG_Pane::PaneExists(pane_)) return Fail();
  const bool undoing = manager_->State() == 1;
  MSG_FolderInfo* from = undoing ? destination_ : source_;
  MSG_FolderInfo* to = undoing ? source_ : destination_;
  auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(from);
  std::vector<uint32_t> keys = imap->KeysOfMessageIds(messageIds_);
  if (keys.empty()) {
    if (ViewContext* context = MSG_UrlQueue::ContextOfPane(pane_))
      FE_ShowAlert(context, "The messages this would act on are no longer in the folder.");
    return Fail();
  }
  XPUint32Array found;
  for (uint32_t key : keys) found.Append(key);
  if (undoing && !isMove_) {
    // Undoing a copy deletes the copies as the server's delete model
    // deletes, and touches nothing in the source.
    char* url = imap->DeleteMessagesUrl(keys);
    URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
    free(url);
    if (!record) return Fail();
    record->internalLoad = 1;
    record->mailData = pane_;
    deleting_.CopyFrom(found);
    serverDone_ = true;
    Retain();
    PendingSelects()[record] = this;
    if (!MSG_UrlQueue::AppendForPane(record, CopiesDeleted, pane_) && PendingSelects().count(record)) {
      PendingSelects().erase(record);
      Release();
      return Fail();
    }
    return;
  }
  if (!MSG_QueueImapCopy(from, to, found, isMove_, pane_, this)) Fail();
}

int32_t IMAPMoveCopyMessagesUndoAction::UrlDone() {
  if (!serverDone_) return kUndoFailed;
  serverDone_ = false;
  if (deleting_.Count() > 0 && destination_->FolderKind() == 1) {
    auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(destination_);
    if (ImapMailDB* db = folder->OpenImapSummary(false)) {
      if (folder->Host() && folder->Host()->DeleteModel() == 0) {
        for (uint32_t i = 0; i < deleting_.Count(); ++i) db->MarkImapDeleted(deleting_.Item(i), true, nullptr);
      } else {
        db->DeleteMessages(deleting_, nullptr);
      }
      db->Commit(false);
      db->Close(true);
    }
    deleting_.Clear();
    folder->RecountAndAnnounce();
  }
  const bool undoing = manager_ && manager_->State() == 1;
  // A redone move shows the message after the moved ones, which kept its
  // key; the messages an undo brings back have keys the server gives only
  // now, so the first key recorded would name a message that is gone.
  if (isMove_ && !undoing && manager_ && redoSelectKey_ != kUndoNoKey) manager_->AddSelectKey(redoSelectKey_);
  // The folder the messages came back to lists them once the server says
  // which UIDs they have now.
  MSG_FolderInfo* to = undoing ? source_ : destination_;
  if (MSG_Pane::PaneExists(pane_) && pane_->ShownFolder() == to && !(undoing && !isMove_))
    QueueSelect(to, pane_, nullptr);
  return kUndoDone;
}
