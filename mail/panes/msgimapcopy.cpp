// Copies and moves out of IMAP folders, and their undo and redo. A copy's
// record is installed in the pane's context just before its command runs
// (as local copies are), so the module's results, which name only the
// context, find it; its load's end takes it apart.
#include "mail/panes/msgimapcopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgnewsdownload.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/rtmonitor.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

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
  if (s->messageIds.size() != s->keys.Count()) return;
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

// The end of an upload out of a local folder: only when the server took
// every message is the copy done, and only then do a move's local messages
// go. The load's status as the copy's end gives it.
int32_t FinishUpload(CopyState* s, int32_t status, ViewContext* context) {
  s->uploadConnection = nullptr;
  if (s->error != 0 || s->uploadsTaken != s->keys.Count()) {
    if (s->error == 0) ShowError(context, -448);
    return status < 0 ? status : -1;
  }
  s->finished = true;
  s->source->UpdatePendingAfterCopy(s->destination, s->keys, true, true);
  if (s->isMove && s->sourceSummary) {
    MSG_FolderInfoMail* local = s->source->AsMailFolder();
    if (local) local->ForgetMovedPop3Messages(s, s->sourceSummary, s->keys);
    s->sourceSummary->DeleteMessages(s->keys, nullptr);
    s->sourceSummary->Commit(false);
    s->source->RecountAndAnnounce();
  }
  if (s->reversing) s->reversing->NoteServerDone(true);
  RecordUndo(s);
  // Whatever the connection did after the last message, the server has them.
  return status < 0 ? 0 : status;
}

void ImapCopyLoadEnded(URLRecord*, int32_t status, ViewContext* context) {
  CopyState* state = MSG_ContextCopyState(context);
  MSG_Pane* pane = state ? state->pane : nullptr;
  if (state && state->source && state->source->FolderKind() != 1) status = FinishUpload(state, status, context);
  // A load that ended before the server answered (the folder could not be
  // selected, the connection went) copied nothing the program knows of.
  if (state && !state->finished && state->error == 0 && status >= 0) ShowError(context, -448);
  if (state && state->isMove && state->finished && state->error == 0 && status >= 0 && state->destination &&
      state->destination->FolderKind() == 0 && pane && MSG_Pane::PaneExists(pane))
    QueueSourcesDelete(state);
  IMAPMoveCopyMessagesUndoAction* reversing = state ? state->reversing : nullptr;
  if (state) state->reversing = nullptr;
  if (state && pane && MSG_Pane::PaneExists(pane))
    MSG_PickNextMessageAfterMove(state, state->finished && state->error == 0 && status >= 0);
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

// Out of a local folder the local folder's copy begins: it checks the
// destination and opens the mailbox, and the IMAP side takes the copy
// from there (queued on the pane, or offline at once).
bool QueueLocalToImap(MSG_FolderInfo* source, MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove,
                      MSG_Pane* pane, IMAPMoveCopyMessagesUndoAction* reversing, bool recordUndo) {
  ViewContext* context = MSG_UrlQueue::ContextOfPane(pane);
  MSG_FolderInfoMail* local = source->AsMailFolder();
  if (!local || destination->FolderKind() != 1) {
    ShowError(context, -448);
    return false;
  }
  CopyState state;
  state.source = source;
  state.destination = destination;
  state.keys.CopyFrom(keys);
  state.isMove = isMove;
  state.context = context;
  state.pane = pane;
  state.reversing = reversing;
  if (MailDB::OpenSummary(local->Path(), false, &state.sourceSummary, false) != 0) state.sourceSummary = nullptr;
  if (!state.sourceSummary) {
    ShowError(context, kMsgErrMailFile);
    return false;
  }
  if (recordUndo && (state.undo = pane->UndoHistory())) state.undo->Retain();
  // Online the local copy only opens the mailbox; the append takes it on.
  int r = local->CopyBegin(&state);
  if (r == 0) r = MSG_QueueLocalToImapAppend(&state);
  if (state.file) fclose(state.file);
  state.file = nullptr;
  free(state.buffer);
  state.buffer = nullptr;
  local->CopyEnd(&state);
  if (state.sourceSummary) state.sourceSummary->Close(true);
  state.sourceSummary = nullptr;
  MSG_ReleaseCopyUndo(&state);
  if (r < 0) ShowError(context, r);
  return r >= 0;
}

// The message at the copy's index as the server takes it: without the
// envelope line, every line ending in CR LF. False when the mailbox does
// not hold it.
bool ReadUpload(CopyState* s, uint16_t* flags) {
  MailMessageHdr* h = s->sourceSummary ? s->sourceSummary->GetMailHdrForKey(s->keys.Item(s->index)) : nullptr;
  std::string raw;
  const bool read = h && s->file && MSG_ReadLocalMessage(s->file, h, &raw);
  if (h) {
    *flags = MSG_ImapFlagsOf(h->FlagBits());
    h->release();
  }
  if (!read) return false;
  s->uploadBytes.clear();
  s->uploadBytes.reserve(raw.size() + raw.size() / 32);
  for (size_t at = 0; at < raw.size(); ++at) {
    const char c = raw[at];
    if (c == '\r') {
      s->uploadBytes += "\r\n";
      if (at + 1 < raw.size() && raw[at + 1] == '\n') ++at;
    } else if (c == '\n') {
      s->uploadBytes += "\r\n";
    } else {
      s->uploadBytes += c;
    }
  }
  return !s->uploadBytes.empty();
}

// Hands the connection the next message's size and flags, or the end.
void AnnounceNextUpload(CopyState* s) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(s->uploadConnection);
  if (!c) return;
  const uint32_t count = s->keys.Count();
  uint16_t flags = 0;
  if (s->error != 0 || s->index >= count) {
    c->SetCopyResult(0, 0);
    return;
  }
  if (!ReadUpload(s, &flags) || s->uploadBytes.size() > INT32_MAX) {
    s->error = kMsgErrMailFile;
    ShowError(s->context, s->error);
    c->SetCopyResult(0, 0);
    return;
  }
  if (s->context && s->context->ops) {
    const char* name = s->destination->FolderName();
    char text[400];
    snprintf(text, sizeof text, FE_MessageText(s->isMove ? kMsgMovingMessages : kMsgCopyingMessages),
             static_cast<unsigned long>(s->index + 1), static_cast<unsigned long>(count), name ? name : "");
    if (s->context->ops->showProgressText) s->context->ops->showProgressText(s->context, text);
    if (s->context->ops->setProgressPercent)
      s->context->ops->setProgressPercent(s->context, static_cast<int32_t>((s->index + 1) * 100 / count));
  }
  c->SetCopyResult(static_cast<int32_t>(s->uploadBytes.size()), flags);
}

// The running copy of the context when it is an upload out of a local folder.
CopyState* UploadOf(ViewContext* context) {
  CopyState* s = MSG_ContextCopyState(context);
  return s && s->source && s->source->FolderKind() != 1 && s->destination && s->destination->FolderKind() == 1 &&
                 !s->finished
             ? s
             : nullptr;
}

// The module's result for an upload: 0 the server took the message, 6 it
// refused it (after its literal), 2 or 7 the load failed or the connection
// went; 5 (the literal is wanted) is answered through the upload hook.
void UploadResult(CopyState* s, int32_t code) {
  if (code == 5 || s->error != 0) return;
  if (code == 0) {
    s->uploadsTaken++;
    s->index++;
    s->uploadBytes.clear();
    AnnounceNextUpload(s);
    return;
  }
  s->error = -448;
  ShowError(s->context, s->error);
}

}  // namespace

void MSG_ImapAppendCopyStarted(ViewContext* context, TSkeinwalkImapConnection* connection) {
  CopyState* s = UploadOf(context);
  if (!connection) return;
  if (!s || s->uploadConnection || s->error != 0) {
    // Nothing here to append: the connection must not wait for it.
    connection->SetCopyResult(0, 0);
    return;
  }
  s->uploadConnection = connection;
  s->index = 0;
  s->uploadsTaken = 0;
  AnnounceNextUpload(s);
}

void MSG_ImapAppendUpload(ViewContext* context, int socket, void (*done)(void* connection), void* connection) {
  CopyState* s = UploadOf(context);
  if (s && s->uploadConnection == connection && !s->uploadBytes.empty()) {
    RtMonitor* net = PR_MonitorFind("libnet");
    if (net) PR_MonitorEnter(net);
    NET_SendAll(socket, s->uploadBytes.data(), static_cast<int32_t>(s->uploadBytes.size()));
    NET_SendAll(socket, "\r\n", 2);
    if (net) PR_MonitorExit(net);
  } else if (auto* c = static_cast<TSkeinwalkImapConnection*>(connection)) {
    // No message to write (the copy went meanwhile): the server would wait
    // for the literal forever, so the connection cannot go on.
    c->StoreConnectionStatus(-1);
    c->ServerState().SetDisconnectedState();
  }
  if (done) done(connection);
}

int MSG_QueueLocalToImapAppend(CopyState* s) {
  MSG_Pane* pane = s ? s->pane : nullptr;
  ViewContext* context = MSG_UrlQueue::ContextOfPane(pane);
  MSG_FolderInfoMail* local = s && s->source ? s->source->AsMailFolder() : nullptr;
  if (!context || !local || !s->destination || s->destination->FolderKind() != 1 || !s->sourceSummary || !s->file)
    return kMsgErrMailFile;
  if (s->keys.Count() == 0) return 0;
  auto* d = dynamic_cast<MSG_IMAPFolderInfoMail*>(s->destination);
  char* url = d && d->Host()
                  ? MSG_ImapOfflineToOnlineCopyUrl(d->Host()->HostName(), d->OnlineName(), d->DelimiterChar())
                  : nullptr;
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  auto* t = record ? new (std::nothrow) CopyState : nullptr;
  if (!t) {
    if (record) NET_ReleaseURLRecord(record);
    return -207;
  }
  t->source = s->source;
  t->destination = s->destination;
  t->keys.CopyFrom(s->keys);
  t->isMove = s->isMove;
  t->context = context;
  t->pane = pane;
  t->nextKey = s->nextKey;
  // Undo finds the copies on the server by their Message-IDs.
  for (uint32_t i = 0; i < s->keys.Count(); ++i) t->messageIds.push_back(local->MessageIdOfKey(s->keys.Item(i)));
  std::swap(t->sourceSummary, s->sourceSummary);
  std::swap(t->file, s->file);
  // The record's history goes on with the append (none for a copy that
  // records no undo entry).
  if ((t->undo = s->undo)) t->undo->Retain();
  MSG_ReleaseCopyUndo(s);
  if ((t->reversing = s->reversing)) t->reversing->Retain();
  s->reversing = nullptr;
  record->internalLoad = 1;
  record->mailData = pane;
  pane->NoticeBegin(0, 0, 0);
  if (MSG_UrlQueue::AppendLocalCopyForPane(t, record, ImapCopyLoadEnded, pane)) return 0;
  // The load's end has said that the copy failed.
  if (MSG_ContextCopyState(context) == t) ImapCopyLoadEnded(record, -1, context);
  return -1;
}

namespace {

// Between two servers a copy goes through a temporary local folder: the
// source server's messages come down into it, then go up to the other
// server (leaving the temporary folder as they are taken); a move's
// sources are deleted only once the destination took every message.
struct ViaTemp {
  MSG_Pane* pane;
  std::string sourceHost, sourceName, destinationHost, destinationName;
  std::vector<uint32_t> keys;
  bool isMove;
  MSG_FolderInfoMail* temp;
  int stage = 0;
  // A step of this copy is on the pane's queue (a news download into the
  // temporary folder runs beside the queue, with none).
  bool stepQueued = false;
};

std::map<MSG_Pane*, std::vector<ViaTemp*>>& ViaTemps() {
  static std::map<MSG_Pane*, std::vector<ViaTemp*>> all;
  return all;
}

MSG_IMAPFolderInfoMail* FindImap(MSG_Pane* pane, const std::string& host, const std::string& name) {
  MSG_Master* master = pane && MSG_Pane::PaneExists(pane) ? pane->Master() : nullptr;
  return master ? master->FindImapFolder(host.c_str(), name.c_str()) : nullptr;
}

uint32_t TempCount(ViaTemp* v, XPUint32Array* keys) {
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(v->temp->Path(), false, &db, false) != 0 || !db) return 0;
  XPUint32Array all;
  db->ListAllKeys(&all);
  db->Close(false);
  if (keys) keys->CopyFrom(all);
  return all.Count();
}

void EndViaTemp(ViaTemp* v) {
  auto& list = ViaTemps()[v->pane];
  list.erase(std::remove(list.begin(), list.end(), v), list.end());
  if (list.empty()) ViaTemps().erase(v->pane);
  XP_FileUnlink(v->temp->Path(), XPFile_MailSummary);
  unlink(v->temp->Path());
  delete v->temp;
  delete v;
}

void ViaTempStep(URLRecord* record, int32_t status, ViewContext* context);

bool QueueViaTempStep(ViaTemp* v) {
  v->stepQueued = true;
  if (MSG_UrlQueue::AppendTextForPane("", ViaTempStep, v->pane)) return true;
  v->stepQueued = false;
  return false;
}

// The temporary folder a copy between servers passes through: an empty
// mailbox of our own (0600, a new name) with a valid summary, or null.
MSG_FolderInfoMail* MakeTempFolder() {
  char* dir = XP_TempDirCopy();
  std::string path = std::string(dir ? dir : "/tmp") + "/zqcopyXXXXXX";
  free(dir);
  int fd;
  do fd = mkstemp(path.data());
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  close(fd);
  MSG_FolderInfoMail* temp = MSG_FolderInfoMail::CreateFromPath(path.c_str(), 1, 0);
  MailDB* db = nullptr;
  if (!temp || MailDB::OpenSummary(path.c_str(), true, &db, false) > MsgErrSummaryCreated || !db) {
    delete temp;
    XP_FileUnlink(path.c_str(), XPFile_MailSummary);
    unlink(path.c_str());
    return nullptr;
  }
  db->SetSummaryValid(true);
  db->Close(true);
  return temp;
}

// The copy whose step runs now: the first of the pane's with one queued.
ViaTemp* QueuedViaTemp(MSG_Pane* pane) {
  auto it = ViaTemps().find(pane);
  if (it == ViaTemps().end()) return nullptr;
  for (ViaTemp* v : it->second)
    if (v->stepQueued) return v;
  return nullptr;
}

// The temporary folder's messages go up to the destination server (each
// leaving the folder as the server takes it); the next step checks that
// every one went.
void UploadViaTemp(ViaTemp* v, ViewContext* context) {
  XPUint32Array keys;
  const uint32_t held = TempCount(v, &keys);
  MSG_IMAPFolderInfoMail* to = FindImap(v->pane, v->destinationHost, v->destinationName);
  // Only a complete download goes up.
  if (!to || held == 0 || held != v->keys.size()) {
    ShowError(context, -448);
    EndViaTemp(v);
    return;
  }
  v->stage = 1;
  if (!MSG_QueueImapCopy(v->temp, to, keys, true, v->pane, nullptr, false) || !QueueViaTempStep(v)) EndViaTemp(v);
}

void ViaTempStep(URLRecord* record, int32_t, ViewContext* context) {
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  ViaTemp* v = QueuedViaTemp(pane);
  if (!v) return;
  v->stepQueued = false;
  if (v->stage == 0) {
    UploadViaTemp(v, context);
    return;
  }
  const uint32_t held = TempCount(v, nullptr);
  // The upload leaves in the temporary folder what the server did not take.
  MSG_IMAPFolderInfoMail* from = FindImap(pane, v->sourceHost, v->sourceName);
  if (held == 0 && v->isMove && from) {
    char* url = from->DeleteMessagesUrl(v->keys);
    URLRecord* del = url ? NET_AllocURLRecord(url, 0) : nullptr;
    free(url);
    if (del) {
      del->internalLoad = 1;
      del->mailData = pane;
      PendingSourceDeletes()[del] = SourceDelete{from, v->keys};
      if (!MSG_UrlQueue::AppendForPane(del, SourcesDeleteEnded, pane) && PendingSourceDeletes().count(del))
        PendingSourceDeletes().erase(del);
    }
  } else if (held != 0) {
    ShowError(context, -448);
  }
  EndViaTemp(v);
}

bool QueueImapViaTemp(MSG_IMAPFolderInfoMail* source, MSG_IMAPFolderInfoMail* destination, const XPUint32Array& keys,
                      bool isMove, MSG_Pane* pane) {
  if (!source->Host() || !destination->Host() || keys.Count() == 0) return false;
  MSG_FolderInfoMail* temp = MakeTempFolder();
  if (!temp) return false;
  auto* v = new ViaTemp{pane,
                        source->Host()->HostName(),
                        source->OnlineName(),
                        destination->Host()->HostName(),
                        destination->OnlineName(),
                        {},
                        isMove,
                        temp};
  for (uint32_t i = 0; i < keys.Count(); ++i) v->keys.push_back(keys.Item(i));
  ViaTemps()[pane].push_back(v);
  if (MSG_QueueImapCopy(source, v->temp, keys, false, pane, nullptr, false) && QueueViaTempStep(v)) return true;
  EndViaTemp(v);
  return false;
}

bool LiveViaTemp(ViaTemp* v) {
  for (auto& [pane, list] : ViaTemps())
    if (std::find(list.begin(), list.end(), v) != list.end()) return true;
  return false;
}

// The news server's articles are in the temporary folder: they go up.
void NewsArrivedInTemp(void* closure, int32_t status) {
  auto* v = static_cast<ViaTemp*>(closure);
  if (!LiveViaTemp(v)) return;
  if (!MSG_Pane::PaneExists(v->pane)) {
    EndViaTemp(v);
    return;
  }
  ViewContext* context = MSG_UrlQueue::ContextOfPane(v->pane);
  // An expired article (-217) was skipped; the upload refuses a folder
  // that lacks it.
  if (status < 0 && status != -217) {
    EndViaTemp(v);
    if (status != -434) ShowError(context, -448);
    return;
  }
  UploadViaTemp(v, context);
}

// Articles into a local folder come straight into its mailbox.
struct NewsIntoLocal {
  MSG_Pane* pane;
  MSG_FolderInfoMail* destination;
};

void NewsArrivedInLocal(void* closure, int32_t) {
  auto* n = static_cast<NewsIntoLocal*>(closure);
  n->destination->RecountAndAnnounce();
  if (MSG_Pane::PaneExists(n->pane)) n->pane->CopyEnded();
  delete n;
}

}  // namespace

bool CopyNewsToImapViaTemp(MSG_FolderInfoNews* source, MSG_IMAPFolderInfoMail* destination, const XPUint32Array& keys,
                           MSG_Pane* pane) {
  if (!source || !destination || !destination->Host() || keys.Count() == 0 || !MSG_Pane::PaneExists(pane)) return false;
  MSG_FolderInfoMail* temp = MakeTempFolder();
  if (!temp) {
    ShowError(MSG_UrlQueue::ContextOfPane(pane), -418);
    return false;
  }
  auto* v = new ViaTemp{pane, "", "", destination->Host()->HostName(), destination->OnlineName(), {}, false, temp};
  for (uint32_t i = 0; i < keys.Count(); ++i) v->keys.push_back(keys.Item(i));
  ViaTemps()[pane].push_back(v);
  const int r = MSG_DownloadArticlesToFolder(pane, source, keys, temp, NewsArrivedInTemp, v);
  // The download's end has run (ending the copy or queueing its upload)
  // unless the download is still going.
  return r == 0 || r == 101;
}

bool MSG_QueueNewsCopy(MSG_FolderInfoNews* source, MSG_FolderInfo* destination, const XPUint32Array& keys,
                       MSG_Pane* pane) {
  if (!source || !destination || keys.Count() == 0) return false;
  if (destination->FolderKind() == 1)
    return CopyNewsToImapViaTemp(source, static_cast<MSG_IMAPFolderInfoMail*>(destination), keys, pane);
  MSG_FolderInfoMail* local = destination->AsMailFolder();
  if (!local) return false;
  auto* n = new NewsIntoLocal{pane, local};
  pane->NoticeBegin(0, 0, 0);
  const int r = MSG_DownloadArticlesToFolder(pane, source, keys, local, NewsArrivedInLocal, n);
  return r == 0 || r == 101;  // the end ran, or runs once the last article came
}

bool MSG_QueueImapCopy(MSG_FolderInfo* source, MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove,
                       MSG_Pane* pane, IMAPMoveCopyMessagesUndoAction* reversing, bool recordUndo, uint32_t nextKey) {
  ViewContext* context = MSG_UrlQueue::ContextOfPane(pane);
  if (!context || !source || !destination) return false;
  if (source->FolderKind() != 1)
    return QueueLocalToImap(source, destination, keys, isMove, pane, reversing, recordUndo);
  if (destination->FolderKind() == 1 && !NET_WorkingOffline() &&
      static_cast<MSG_IMAPFolderInfoMail*>(destination)->Host() != static_cast<MSG_IMAPFolderInfoMail*>(source)->Host())
    return QueueImapViaTemp(static_cast<MSG_IMAPFolderInfoMail*>(source),
                            static_cast<MSG_IMAPFolderInfoMail*>(destination), keys, isMove, pane);
  if (NET_WorkingOffline()) {
    // Done at once in the summaries, and queued for the server.
    CopyState state;
    state.source = source;
    state.destination = destination;
    state.keys.CopyFrom(keys);
    state.isMove = isMove;
    state.context = context;
    state.pane = pane;
    state.nextKey = nextKey;
    // The copy ends here: the history is not kept past it.
    if (recordUndo && !reversing) state.undo = pane->UndoHistory();
    pane->NoticeBegin(0, 0, 0);
    auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(source);
    int r = imap->CheckCopyDestination(destination);
    if (r == 0) r = imap->CopyMessagesOffline(&state);
    if (r < 0) ShowError(context, r);
    if (reversing) reversing->NoteServerDone(r == 0);
    MSG_PickNextMessageAfterMove(&state, r == 0);
    pane->CopyEnded();
    return r == 0;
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
  state->nextKey = nextKey;
  const int begun = source->CopyBegin(state);
  URLRecord* record = begun == 0 ? NET_AllocURLRecord(state->imapUrl.c_str(), 0) : nullptr;
  if (!record) {
    ShowError(context, begun == 0 ? -207 : begun);
    MSG_DiscardCopyState(state);
    return false;
  }
  record->internalLoad = 1;
  record->mailData = pane;
  if (recordUndo && (state->undo = pane->UndoHistory())) state->undo->Retain();
  if (reversing) reversing->Retain();
  pane->NoticeBegin(0, 0, 0);
  if (MSG_UrlQueue::AppendLocalCopyForPane(state, record, ImapCopyLoadEnded, pane)) return true;
  if (MSG_ContextCopyState(context) == state) ImapCopyLoadEnded(record, -1, context);
  return false;
}

void MSG_ImapCopyResult(ViewContext* context, int32_t code) {
  if (CopyState* upload = UploadOf(context)) return UploadResult(upload, code);
  CopyState* s = MSG_ContextCopyState(context);
  if (!s) MSG_PlaybackCopyResult(context, code);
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
  // Free bytes of the destination's disk, noted at the message's first
  // write and counted down by each; -1 when it cannot be found out, -2
  // until noted.
  int64_t room = -2;
};

// A message that would not fit on the destination's disk is refused before
// any of it is written: -434, with the copy failed.
bool TakeRoom(CopySink* c, CopyState* s, int64_t length) {
  if (c->room == -2) {
    MSG_FolderInfoMail* mail = s && s->destination ? s->destination->AsMailFolder() : nullptr;
    std::string dir = mail && mail->Path() ? mail->Path() : ".";
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    const int64_t free = FE_BytesFreeOnDisk(c->context, dir.c_str());
    c->room = free < 0 ? -1 : free;
  }
  if (c->room < 0) return true;
  if (length > c->room) return false;
  c->room -= length;
  return true;
}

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
        if (!bytes) return 0;
        CopyState* s = MSG_ContextCopyState(c->context);
        if (!TakeRoom(c, s, static_cast<int64_t>(strlen(bytes)))) {
          if (s && !s->error) {
            s->error = -434;
            ShowError(c->context, s->error);
          }
          return -1;
        }
        c->text += bytes;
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
  // A local folder is always up to date; the server's side is selected
  // first so that its summary knows the messages' current UIDs.
  if (from && from->FolderKind() != 1) from = manager_->State() == 1 ? source_ : destination_;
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
  MSG_FolderInfoMail* holder = from ? from->AsMailFolder() : nullptr;
  std::vector<uint32_t> keys = holder ? holder->KeysOfMessageIds(messageIds_) : std::vector<uint32_t>();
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
    char* url = from->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(from)->DeleteMessagesUrl(keys) : nullptr;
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
  if (MSG_Pane::PaneExists(pane_) && pane_->ShownFolder() == to && !(undoing && !isMove_)) {
    // A local folder's list learns of the messages written into its file
    // only when it is read again.
    if (to->FolderKind() == 1) QueueSelect(to, pane_, nullptr);
    else pane_->ReloadFolder();
  }
  return kUndoDone;
}
