// Offline IMAP playback and the offline store's reader (see msgimapplay.h).
// A playback belongs to its pane; every step queues at most one load on the
// pane's URL queue, whose exit routine takes the next step, or moves on by
// itself. An operation's kinds are cleared as its command is queued and put
// back when the server refuses it, so a refused command stays queued for
// the next playback.
#include "mail/panes/msgimapplay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgimapcopy.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/offlineop.h"
#include "mail/store/xpuint32array.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "objdb/neoblob.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Bit in a folder's summary flags saying operations are queued in it. OpenFolder passes over a
// folder that has neither this bit nor the offline one, and the bit is taken off once no operation
// is left.
constexpr uint32_t kHasOps = 0x80;
// A load that ends with this status stops the playback without asking the user; any other negative
// status counts as a refusal, after which the user may go on.
constexpr int32_t kInterrupted = -201;

// The blob's bytes need not end in a NUL, so the scan is bounded by the blob's length. A missing
// or empty blob gives an empty string.
std::string TextOf(ENeoBlob& blob) {
  const char* text = static_cast<const char*>(blob.getBlob());
  return text && blob.getLength() ? std::string(text, strnlen(text, blob.getLength())) : std::string();
}

// The folder kind is checked before the cast, so a null result covers both no folder and a folder
// of another kind. The playback code takes null for a current folder to mean a local mail folder.
MSG_IMAPFolderInfoMail* AsImap(MSG_FolderInfo* f) {
  return f && f->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(f) : nullptr;
}

void Alert(MSG_Pane* pane, const char* text) {
  ViewContext* context = pane ? pane->WindowContext() : nullptr;
  if (context && text && *text) FE_ShowAlert(context, text);
}

void ShowProgress(MSG_Pane* pane, const char* text) {
  ViewContext* context = pane ? pane->WindowContext() : nullptr;
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, text);
}

// One command's worth of operations: what to put back when the server
// refuses it.
struct Group {
  // Stays 0 for loads that play no operation, such as a folder's creation or selection. Their key
  // list is empty too, so Restore has nothing to put back.
  uint32_t kind = 0;
  std::vector<uint32_t> keys;
  // Only flag changes use this; copies, moves and appends use the destination instead.
  uint16_t flags = 0;
  std::string destination;
  // Set while the load is still running, when the server refuses a copy. LoadEnded then treats the
  // load as failed even if its own status is not negative.
  bool failed = false;
};

// A state machine driven by the ends of its loads. Step works until it has queued a load and
// returns; PlaybackUrlDone then calls LoadEnded to settle the command and Step to go on. Whatever
// must survive between two loads therefore lives in the members: the folder being played, its open
// summary, the pass, the position in the key list and the command under way.
class Playback {
 public:
  Playback(MSG_Pane* pane, MSG_IMAPFolderInfoMail* single) : pane_(pane), single_(single) {}
  ~Playback() {
    // A playback can be ended in the middle of a folder or an upload, so the open summary is
    // committed and closed and the upload's temporary file removed here. Nothing here touches the
    // pane, which may already be gone.
    CloseSummary();
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
  }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  void Step();
  // The end of a load the playback queued; false when the playback stops.
  bool LoadEnded(int32_t status);
  void NoteUidValidity(uint32_t value);
  void NoteCopyFailed() { group_.failed = true; }
  MSG_Pane* Pane() const { return pane_; }

 private:
  // kNothing sends the walk to the next folder, kQueued means a selection must end before the
  // folder can be played, and kOpen lets it be played at once.
  enum Opened { kNothing, kQueued, kOpen };
  MSG_Master* Master() const { return pane_->Master(); }
  bool Queue(const char* url, bool imapLoad = true);
  bool QueueRecord(URLRecord* record);
  bool QueueCreates();
  void StartWalk();
  void Advance();
  Opened OpenFolder();
  void CloseSummary();
  // 1 when a load was queued, 0 when the folder is done.
  int PlayOne();
  bool NextPass();
  NeoOfflineImapOperation* OpAt(size_t index);
  bool PlayFlagChanges(NeoOfflineImapOperation* op);
  bool PlayCopiesOrMoves(NeoOfflineImapOperation* op, bool move);
  bool PlayAppend(NeoOfflineImapOperation* op, uint32_t kind);
  bool PlayDeleteAll(NeoOfflineImapOperation* op);
  void Restore();
  // Operations left without kinds go; a folder with none left loses its mark.
  void DiscardDoneOps(bool all);
  MSG_IMAPHost* HostForCurrent();
  void Finish();

  MSG_Pane* pane_;
  // Null when the whole folder tree is played back; otherwise the one folder to play, and no
  // walker is made.
  MSG_IMAPFolderInfoMail* single_;
  MSG_FolderInfo* current_ = nullptr;
  std::unique_ptr<MSG_FolderWalker> walker_;
  // A folder that lost its offline copies and had no other operation left. Finish selects it so
  // that the real messages are listed.
  MSG_FolderInfo* refresh_ = nullptr;
  // The keys of the open folder's operations, listed once when it is opened. Operations may vanish
  // while the list is in use, so each key is looked up again through OpAt.
  std::vector<uint32_t> keys_;
  size_t index_ = 0;
  // Kept open from one load to the next. Non-null means that current_ is in the middle of being
  // played, and Step then goes straight to PlayOne.
  MailDB* summary_ = nullptr;
  // Both are reset before the folder is selected and filled by NoteUidValidity while that load
  // runs.
  bool validityKnown_ = false;
  bool validityMatches_ = false;
  uint32_t pass_ = offlinekind::kFlagChange;
  bool foldersCreated_ = false;
  bool finished_ = false;
  bool singleVisited_ = false;
  // Keys whose command was refused. They are passed over until NextPass or Advance empties the
  // set; without it the kinds that Restore puts back would be picked up again at once.
  std::set<uint32_t> skip_;
  Group group_;
  // The folder whose create command is under way, null during other loads.
  MSG_IMAPFolderInfoMail* creating_ = nullptr;
  // The file an append is uploading. The record holds only its path, so the file must stay until
  // the load has ended.
  std::string tempPath_;
};

// One playback per pane, owned by this map: EndPlayback and PlaybackOf delete what they take out
// of it.
std::map<MSG_Pane*, Playback*>& Playbacks() {
  static std::map<MSG_Pane*, Playback*> all;
  return all;
}

// The lookup also tidies up: a playback whose pane has gone is deleted here and reported as none.
// The pane pointer serves as a mere map key until PaneExists has confirmed it.
Playback* PlaybackOf(MSG_Pane* pane) {
  auto it = Playbacks().find(pane);
  if (it == Playbacks().end()) return nullptr;
  if (!MSG_Pane::PaneExists(pane)) {
    delete it->second;
    Playbacks().erase(it);
    return nullptr;
  }
  return it->second;
}

// For callers that know only the window a load runs in. Panes that have gone are passed over
// before their window is asked for.
Playback* PlaybackOfContext(ViewContext* context) {
  for (auto& [pane, playback] : Playbacks())
    if (MSG_Pane::PaneExists(pane) && pane->WindowContext() == context) return playback;
  return nullptr;
}

// Does nothing when the pane has no playback, so the several ways a playback can end need not know
// of each other.
void EndPlayback(MSG_Pane* pane) {
  auto it = Playbacks().find(pane);
  if (it == Playbacks().end()) return;
  delete it->second;
  Playbacks().erase(it);
}

bool ContinueSync(MSG_Pane* pane);

// The pane travels in the record's mailData and is looked up before use, as it may have closed
// during the load. After EndPlayback the playback is deleted and must not be touched.
void PlaybackUrlDone(URLRecord* record, int32_t status, ViewContext*) {
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  Playback* playback = pane ? PlaybackOf(pane) : nullptr;
  if (!playback) return;
  if (!playback->LoadEnded(status)) {
    EndPlayback(pane);
    return;
  }
  playback->Step();
}

// Runs after the last load Finish queued. The playback is ended first; then a waiting offline
// download takes over, and EndSync continues the pane's chain when that is through. Continuing the
// chain here as well would advance it twice, hence the early return.
void PlaybackFinished(URLRecord* record, int32_t, ViewContext*) {
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  EndPlayback(pane);
  if (ContinueSync(pane)) return;
  if (dynamic_cast<MSG_GoOfflineState*>(pane->UrlChain())) pane->ContinueUrlChain();
}

// Finds the pane through the queue rather than the record, and ends the playback without taking
// another step.
void PlaybackInterrupted(MSG_UrlQueue* queue, URLRecord*, int32_t, ViewContext*) {
  if (MSG_Pane* pane = queue ? queue->GetPane() : nullptr) EndPlayback(pane);
}

// A null URL gives a null record, so callers can pass on the result of a URL maker unchecked. The
// record is the caller's to release until a queue has accepted it.
URLRecord* PaneRecord(const char* url, MSG_Pane* pane) {
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  if (!record) return nullptr;
  record->internalLoad = 1;
  record->mailData = pane;
  return record;
}

// On false the record still belongs to the caller, as PlayAppend relies on. The interrupt routine
// ends the playback if the whole queue is stopped.
bool Playback::QueueRecord(URLRecord* record) {
  if (!record) return false;
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendForPane(record, PlaybackUrlDone, pane_);
  if (queue) queue->AddInterruptRoutine(PlaybackInterrupted);
  return queue != nullptr;
}

// True means that PlaybackUrlDone will take the next step, so the caller must return without doing
// more work. A null URL counts as not queued.
bool Playback::Queue(const char* url, bool imapLoad) {
  if (!url) return false;
  if (!imapLoad) {
    MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane(url, PlaybackUrlDone, pane_);
    return queue != nullptr;
  }
  return QueueRecord(PaneRecord(url, pane_));
}

// The local mail folders come before the servers' in the tree: a move or
// copy made offline out of one of them is played back from there too.
void Playback::StartWalk() {
  walker_ = std::make_unique<MSG_FolderWalker>(Master()->FolderTreeRoot());
  current_ = walker_->Start();
  while (current_ && current_->FolderKind() != 1 && current_->FolderKind() != 0) current_ = walker_->Step();
}

void Playback::Advance() {
  // The folder before this one may have ended on a later pass or with refused keys; both would
  // make the next folder lose work if they were carried over.
  pass_ = offlinekind::kFlagChange;
  skip_.clear();
  if (!walker_) {
    current_ = nullptr;
    return;
  }
  do current_ = walker_->Step();
  while (current_ && current_->FolderKind() == 5);
}

// Folders made offline are made on the server before anything is played
// into them; the module's listing (or the create's success) clears the mark.
bool Playback::QueueCreates() {
  // Each call scans the tree from its root and queues one create. LoadEnded takes the mark off a
  // folder that was made, so the next call finds the one after it, and false means that none is
  // left.
  MSG_FolderWalker walk(Master()->FolderTreeRoot());
  for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step()) {
    MSG_IMAPFolderInfoMail* imap = AsImap(f);
    if (!imap || !(imap->SummaryFolderFlags() & imapsummary::kCreatedOffline) || !imap->Host()) continue;
    // A folder made offline takes its parent's delimiter, which the
    // server gave; until listed its own is only a guess.
    MSG_IMAPFolderInfoMail* parent = AsImap(imap->Parent());
    if (parent && parent->DelimiterChar() != kImapNoDelimiter) imap->SetDelimiter(parent->DelimiterChar());
    char* url = MSG_ImapCreateFolderUrl(imap->Host()->HostName(), imap->OnlineName(), imap->DelimiterChar());
    const bool queued = Queue(url);
    free(url);
    if (!queued) continue;
    creating_ = imap;
    // An empty group leaves LoadEnded nothing to restore and drops a failure noted for an earlier
    // command.
    group_ = Group{};
    return true;
  }
  return false;
}

// Clearing the pointer is what tells Step that no folder is in progress. Does nothing when no
// summary is open.
void Playback::CloseSummary() {
  if (!summary_) return;
  summary_->Commit(false);
  summary_->Close(true);
  summary_ = nullptr;
}

// Lists the folder's operations, drops the messages that only stood in for offline copies, and for
// an IMAP folder queues a selection before anything is played. That selection brings the server's
// UIDVALIDITY, without which the stored keys cannot be trusted to name the same messages.
Playback::Opened Playback::OpenFolder() {
  MSG_FolderInfo* f = current_;
  if (!f || !(f->SummaryFolderFlags() & (imapsummary::kOffline | kHasOps))) return kNothing;
  MailDB* db = nullptr;
  if (MSG_IMAPFolderInfoMail* imap = AsImap(f)) {
    db = imap->OpenImapSummary(false);
  } else if (MSG_FolderInfoMail* mail = f->AsMailFolder()) {
    if (!mail->Path() || MailDB::OpenSummary(mail->Path(), false, &db, false) != 0) db = nullptr;
  }
  if (!db) return kNothing;
  summary_ = db;
  ShowProgress(pane_, f->FolderName());
  XPUint32Array listed;
  keys_.clear();
  index_ = 0;
  // Run a second time after messages were dropped, since their operations went with them and their
  // keys would otherwise stay in the list.
  auto list = [&] {
    keys_.clear();
    XPUint32Array all;
    if (db->ListOfflineOpKeys(&all) == 0)
      for (uint32_t i = 0; i < all.Count(); ++i) keys_.push_back(all.Item(i));
  };
  list();
  // Copies that arrived here offline are not on the server: the copy's
  // own operation brings the real message, which comes back with its UID.
  bool dropped = false;
  for (uint32_t key : keys_) {
    NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(key, false);
    if (!op) continue;
    // The kinds are read before the operation is released, after which it may not be used.
    const bool movedHere = (op->Kinds() & offlinekind::kMovedHere) != 0;
    op->release();
    if (!movedHere) continue;
    db->DiscardQueuedOp(key);
    db->DeleteMessage(key, nullptr, false);
    dropped = true;
  }
  if (dropped) {
    db->Commit(false);
    f->RecountAndAnnounce();
    list();
  }
  // With nothing left to play the summary is closed and the folder loses its mark, so that a later
  // playback need not open it unless it is kept for offline use.
  if (keys_.empty()) {
    CloseSummary();
    if (dropped) refresh_ = f;
    const uint32_t flags = f->SummaryFolderFlags();
    if (flags & kHasOps) f->SetSummaryFolderFlags(flags & ~kHasOps);
    if (MSG_IMAPFolderInfoMail* imap = AsImap(f)) imap->SetHasOfflineOps(false);
    return kNothing;
  }
  MSG_IMAPFolderInfoMail* imap = AsImap(f);
  if (imap && imap->Host()) {
    // Forgets the previous folder's answer. If the selection fails, validityKnown_ stays false and
    // PlayOne leaves the operations queued.
    validityKnown_ = false;
    validityMatches_ = false;
    char* url = MSG_ImapLiteSelectUrl(imap->Host()->HostName(), imap->OnlineName(), imap->DelimiterChar());
    group_ = Group{};
    const bool queued = Queue(url);
    free(url);
    if (queued) return kQueued;
  }
  validityKnown_ = validityMatches_ = true;
  return kOpen;
}

// Called while the folder's selection is running. IMAP UIDs keep their meaning only as long as the
// mailbox's UIDVALIDITY is unchanged: with 7 stored and 9 reported, key 12 may now name another
// message, so PlayOne throws the folder's operations away instead of sending them.
void Playback::NoteUidValidity(uint32_t value) {
  validityKnown_ = true;
  NeoFolderInfo* info = summary_ ? summary_->GetFolderInfoRecord() : nullptr;
  // A summary that never saw the mailbox selected holds no server keys.
  validityMatches_ = !info || info->UidValidity() == 0xffffffffu || info->UidValidity() == value;
}

// The false asks for an existing operation without making one, so null must be expected. The
// caller releases what it gets.
NeoOfflineImapOperation* Playback::OpAt(size_t index) {
  if (!summary_ || index >= keys_.size()) return nullptr;
  return summary_->FindOrQueueOfflineOp(keys_[index], false);
}

// Moves to the next kind of work and starts again at the first key. Flag changes and copies come
// before moves and delete-all because those take messages out of the mailbox, after which the
// earlier commands would find nothing under the same UIDs. False after the delete-all pass ends
// the folder.
bool Playback::NextPass() {
  static const std::pair<uint32_t, uint32_t> order[] = {{offlinekind::kFlagChange, offlinekind::kCopy},
                                                        {offlinekind::kCopy, offlinekind::kMove},
                                                        {offlinekind::kMove, offlinekind::kAppendDraft},
                                                        {offlinekind::kAppendDraft, offlinekind::kAppendMessage},
                                                        {offlinekind::kAppendMessage, offlinekind::kDeleteAll}};
  // A refusal counts for one pass only: message 12, refused its flag change, still gets its copy
  // sent in the next pass.
  skip_.clear();
  index_ = 0;
  for (const auto& [from, to] : order)
    if (pass_ == from) {
      pass_ = to;
      return true;
    }
  return false;
}

// Looks for the next operation with work in the current pass and lets the pass's handler build and
// queue one command. Once queued, the summary and index_ stay as they are and the next Step
// resumes here.
int Playback::PlayOne() {
  MSG_IMAPFolderInfoMail* imap = AsImap(current_);
  if (imap) {
    // Without the server's word the folder waits for a later playback.
    if (!validityKnown_) return 0;
    if (!validityMatches_) {
      // The keys belong to UIDs the server no longer honours, so all operations go, whatever kinds
      // they still have.
      DiscardDoneOps(true);
      return 0;
    }
  }
  // A handler that queues nothing has either cleared the work from the operation or put its key
  // into skip_, so the next round does not meet the same work again.
  for (;;) {
    NeoMakeDatabaseCurrent(summary_->Database());
    NeoOfflineImapOperation* op = nullptr;
    // index_ is not moved past an operation once it is played. A copy to two folders shows why:
    // the first round sends it to one, and if the kind is still set the next round finds the same
    // key and sends it to the other.
    for (; index_ < keys_.size(); ++index_) {
      if (skip_.count(keys_[index_])) continue;
      op = OpAt(index_);
      if (op && (op->Kinds() & pass_)) break;
      if (op) op->release();
      op = nullptr;
    }
    if (!op) {
      if (NextPass()) continue;
      // After the last pass the operations with no kinds left are dropped; refused ones have
      // theirs back and stay.
      DiscardDoneOps(false);
      return 0;
    }
    // The handler fills in the keys and what it takes from them. The kind is set here because both
    // Restore and LoadEnded choose by it.
    group_ = Group{};
    group_.kind = pass_;
    bool queued = false;
    switch (pass_) {
      case offlinekind::kFlagChange: queued = PlayFlagChanges(op); break;
      case offlinekind::kCopy: queued = PlayCopiesOrMoves(op, false); break;
      case offlinekind::kMove: queued = PlayCopiesOrMoves(op, true); break;
      case offlinekind::kAppendDraft:
      case offlinekind::kAppendMessage: queued = PlayAppend(op, pass_); break;
      case offlinekind::kDeleteAll: queued = PlayDeleteAll(op); break;
      default: break;
    }
    if (op) op->release();
    if (queued) return 1;
    // Nothing could be sent for it (its folder or its body is gone): the
    // handler dropped that part and the playback goes on.
  }
}

// Every later message of the folder that wants the same flags goes into the
// same command, neighbours or not: a message's flags are set whole, so the
// order between messages does not matter, and a thousand scattered changes
// cost a few commands rather than hundreds.
bool Playback::PlayFlagChanges(NeoOfflineImapOperation* first) {
  // Read before the loop, which clears the change on this same operation. With keys 3, 5 and 9
  // wanting flags 1, 4 and 1, this call sends 3 and 9 together and the next one finds 5.
  const uint16_t flags = first->NewFlags();
  for (size_t i = index_; i < keys_.size(); ++i) {
    NeoOfflineImapOperation* op = i == index_ ? first : OpAt(i);
    if (!op) continue;
    const bool joins = (op->Kinds() & offlinekind::kFlagChange) && op->NewFlags() == flags && !skip_.count(keys_[i]);
    if (joins) {
      group_.keys.push_back(keys_[i]);
      op->ClearFlagChange();
    }
    // The first operation belongs to PlayOne, which releases it after the handler returns; the
    // others were looked up here.
    if (op != first) op->release();
  }
  group_.flags = flags;
  summary_->Commit(false);
  MSG_IMAPFolderInfoMail* imap = AsImap(current_);
  // Without a server there is nowhere to send flags. The change has already been cleared, so it is
  // simply dropped.
  if (!imap || !imap->Host()) return false;
  const std::string ids = MSG_IMAPFolderInfoMail::UidSetString(group_.keys);
  char* url = MSG_ImapSetFlagsUrl(imap->Host()->HostName(), imap->OnlineName(), imap->DelimiterChar(), ids.c_str(),
                                  flags, true);
  const bool queued = Queue(url);
  free(url);
  // The kinds were cleared and committed above, so a command that never reached the queue must
  // have them put back here.
  if (!queued) Restore();
  return queued;
}

// A local folder has no server of its own, so its copies and moves are looked up on the first host
// of the table.
MSG_IMAPHost* Playback::HostForCurrent() {
  if (MSG_IMAPFolderInfoMail* imap = AsImap(current_)) return imap->Host();
  MSG_IMAPHostTable* table = Master()->ImapHostTable();
  return table ? table->FirstHost() : nullptr;
}

// Gathers the operations that share the first one's destination into one command. For copies only
// the first destination of each message is compared and removed, so one with several is sent in
// several commands. With 4 and 7 going to A and 5 to B, the first call takes 4 and 7, the next 5.
bool Playback::PlayCopiesOrMoves(NeoOfflineImapOperation* first, bool move) {
  const uint32_t kind = move ? offlinekind::kMove : offlinekind::kCopy;
  auto destinationOf = [&](NeoOfflineImapOperation* op) {
    ENeoBlob text(nullptr);
    const bool known = move ? op->DestinationText(&text) : op->CopyDestinationText(0, &text);
    return known ? TextOf(text) : std::string();
  };
  // Copied into a string up front, because the loop removes this destination from the operation it
  // came from.
  const std::string destination = destinationOf(first);
  for (size_t i = index_; i < keys_.size(); ++i) {
    NeoOfflineImapOperation* op = i == index_ ? first : OpAt(i);
    if (!op) break;
    if ((op->Kinds() & kind) && !skip_.count(keys_[i]) && destinationOf(op) == destination) {
      group_.keys.push_back(keys_[i]);
      if (move) op->ClearMoveTo();
      else op->RemoveFirstCopyTo();
    }
    if (op != first) op->release();
  }
  group_.destination = destination;
  summary_->Commit(false);
  MSG_IMAPHost* host = HostForCurrent();
  MSG_IMAPFolderInfoMail* to = host ? Master()->FindImapFolder(host->HostName(), destination.c_str()) : nullptr;
  // The destination was already removed from the operations and committed, so returning without
  // Restore drops the work for good; the user is told so. PlayOne then goes on with the rest.
  if (!to) {
    char text[600];
    snprintf(text, sizeof text, "The offline %s of %zu message(s) to the folder \"%s\" was dropped: no such folder.",
             move ? "move" : "copy", group_.keys.size(), destination.c_str());
    Alert(pane_, text);
    return false;
  }
  // Messages already on the server are copied there by UID, with no body sent; the final argument
  // makes it a move.
  if (MSG_IMAPFolderInfoMail* imap = AsImap(current_)) {
    const std::string ids = MSG_IMAPFolderInfoMail::UidSetString(group_.keys);
    char* url = MSG_ImapOnlineCopyUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar(), ids.c_str(),
                                      to->OnlineName(), to->DelimiterChar(), true, move);
    const bool queued = Queue(url);
    free(url);
    if (!queued) Restore();
    return queued;
  }
  // Out of a local folder the upload machinery appends each message; a
  // move's local messages go only once the server took them all. The
  // step after it carries the playback on.
  XPUint32Array keys;
  for (uint32_t key : group_.keys) keys.Append(key);
  // current_ and pass_ are kept while the summary closes, so the next Step opens this folder
  // again, lists its keys afresh and resumes in the same pass.
  CloseSummary();
  if (!MSG_QueueImapCopy(current_, to, keys, move, pane_)) {
    Restore();
    return false;
  }
  return Queue("", false);
}

// Uploads one message saved offline. Its text is written to a temporary file, which the append
// load sends; when the server has taken it, LoadEnded deletes the placeholder message and its
// operation. An append always has a single key in its group.
bool Playback::PlayAppend(NeoOfflineImapOperation* op, uint32_t kind) {
  const uint32_t key = keys_[index_];
  ENeoBlob text(nullptr);
  group_.keys.push_back(key);
  // The destination is taken before the kind is cleared, since Restore needs it to build the
  // operation again.
  group_.destination = op->DestinationText(&text) ? TextOf(text) : std::string();
  op->ClearKind(kind);
  summary_->Commit(false);
  MSG_IMAPHost* host = HostForCurrent();
  MSG_IMAPFolderInfoMail* to = host ? Master()->FindImapFolder(host->HostName(), group_.destination.c_str()) : nullptr;
  MailMessageHdr* h = summary_->GetMailHdrForKey(key);
  char* dir = XP_TempDirCopy();
  // mkstemp needs the six X at the end and overwrites them in place, so path holds the real name
  // afterwards.
  std::string path = std::string(dir ? dir : "/tmp") + "/zqmailXXXXXX";
  free(dir);
  int fd = -1;
  if (to && h) {
    do fd = mkstemp(path.data());
    while (fd < 0 && errno == EINTR);
  }
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  // fdopen takes the descriptor over only when it succeeds; otherwise it has to be closed here.
  // Once it has succeeded, fclose closes both.
  if (fd >= 0 && !file) close(fd);
  // A result of zero counts as failure too, so an empty file is not uploaded in place of a message
  // whose text is missing.
  bool written = file && h && h->WriteOfflineMessage(file, summary_->Database(), false) > 0;
  // Buffered data is written out by fclose, so a full disk may show only now.
  if (file && fclose(file) != 0) written = false;
  if (h) h->release();
  if (!written) {
    if (fd >= 0) unlink(path.c_str());
    Alert(pane_, "A message saved while offline could not be uploaded: its folder or its text is missing.");
    Restore();
    skip_.insert(key);
    return false;
  }
  char* url = MSG_ImapAppendFromFileUrl(to->Host()->HostName(), to->OnlineName(), to->DelimiterChar(),
                                        kind == offlinekind::kAppendDraft);
  URLRecord* record = PaneRecord(url, pane_);
  free(url);
  if (record) {
    // What is posted is the file's name, not its contents; postDataIsFile says so, and the length
    // is that of the path.
    record->postData = strdup(path.c_str());
    record->postDataLength = static_cast<int32_t>(path.size());
    record->postDataIsFile = 1;
    record->method = 1;
  }
  // LoadEnded and the destructor find the file to delete through this member, so it is set before
  // the load is queued.
  tempPath_ = path;
  if (!record || !record->postData || !QueueRecord(record)) {
    // A record that was not accepted by the queue is still ours.
    if (record) NET_ReleaseURLRecord(record);
    unlink(path.c_str());
    tempPath_.clear();
    Restore();
    skip_.insert(key);
    return false;
  }
  return true;
}

bool Playback::PlayDeleteAll(NeoOfflineImapOperation* op) {
  const uint32_t key = keys_[index_];
  MSG_IMAPFolderInfoMail* imap = AsImap(current_);
  group_.keys.push_back(key);
  op->ClearDeleteAll();
  // The whole operation goes, whatever other kinds it had, since the command empties the mailbox.
  // Restore makes a new one if the server refuses.
  summary_->DiscardQueuedOp(key);
  summary_->Commit(false);
  if (!imap || !imap->Host()) return false;
  char* url = MSG_ImapDeleteAllMessagesUrl(imap->Host()->HostName(), imap->OnlineName(), imap->DelimiterChar());
  const bool queued = Queue(url);
  free(url);
  if (!queued) Restore();
  return queued;
}

// The refused command's operations get their kinds back and are passed
// over for the rest of this pass.
void Playback::Restore() {
  // Nothing to put back after a folder's creation or selection, or when this group has already
  // been restored.
  if (group_.keys.empty()) return;
  MailDB* db = summary_;
  bool opened = false;
  // The summary may have been closed while the load ran, as after a copy out of a local folder or
  // a delete-all. It is then opened for this call alone and closed again at the end.
  if (!db && current_) {
    if (MSG_IMAPFolderInfoMail* imap = AsImap(current_)) db = imap->OpenImapSummary(false);
    else if (MSG_FolderInfoMail* mail = current_->AsMailFolder())
      if (MailDB::OpenSummary(mail->Path(), false, &db, false) != 0) db = nullptr;
    opened = db != nullptr;
  }
  if (!db) return;
  NeoMakeDatabaseCurrent(db->Database());
  for (uint32_t key : group_.keys) {
    skip_.insert(key);
    // The true makes the operation anew if it is gone, which is the case after PlayDeleteAll
    // discarded it.
    NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(key, true);
    if (!op) continue;
    switch (group_.kind) {
      case offlinekind::kFlagChange: op->SetFlagChange(group_.flags); break;
      case offlinekind::kCopy: op->AddCopyTo(group_.destination.c_str()); break;
      case offlinekind::kMove: op->SetMoveTo(group_.destination.c_str()); break;
      case offlinekind::kAppendDraft:
      case offlinekind::kAppendMessage: op->SetKindWithDestination(group_.destination.c_str(), group_.kind); break;
      case offlinekind::kDeleteAll: op->SetDeleteAll(); break;
      default: break;
    }
    op->release();
  }
  db->Commit(false);
  if (opened) db->Close(true);
  // Emptied so that a second call for the same command does not queue its work twice.
  group_.keys.clear();
}

// With all set every listed operation goes, otherwise just those with no kind left. If one remains
// the folder keeps its mark, and the next playback opens it again.
void Playback::DiscardDoneOps(bool all) {
  if (!summary_) return;
  NeoMakeDatabaseCurrent(summary_->Database());
  bool left = false;
  for (uint32_t key : keys_) {
    NeoOfflineImapOperation* op = summary_->FindOrQueueOfflineOp(key, false);
    if (!op) continue;
    const bool done = all || op->Kinds() == 0;
    op->release();
    if (done) summary_->DiscardQueuedOp(key);
    else left = true;
  }
  summary_->Commit(false);
  if (left || !current_) return;
  const uint32_t flags = current_->SummaryFolderFlags();
  if (flags & kHasOps) current_->SetSummaryFolderFlags(flags & ~kHasOps);
  if (MSG_IMAPFolderInfoMail* imap = AsImap(current_)) imap->SetHasOfflineOps(false);
}

// Settles the command whose load has ended. A success forgets the group; a refusal puts the
// operations back and asks the user whether to go on. True lets the caller take the next step,
// false makes it delete the playback.
bool Playback::LoadEnded(int32_t status) {
  if (creating_) {
    MSG_IMAPFolderInfoMail* made = creating_;
    creating_ = nullptr;
    if (status >= 0) made->SetSummaryFolderFlags(made->SummaryFolderFlags() & ~imapsummary::kCreatedOffline);
    else foldersCreated_ = true;  // asked again by the next playback
  }
  const bool failed = status < 0 || group_.failed;
  // The user stopped the load, so the work is put back and no question is asked.
  if (status == kInterrupted) {
    Restore();
    return false;
  }
  if (!failed) {
    if (group_.kind == offlinekind::kAppendDraft || group_.kind == offlinekind::kAppendMessage) {
      // The server's copy comes with the next selection; the placeholder
      // and its operation go.
      if (summary_ && !group_.keys.empty()) {
        summary_->DiscardQueuedOp(group_.keys.front());
        summary_->DeleteMessage(group_.keys.front(), nullptr, true);
      }
    }
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
    tempPath_.clear();
    // Cleared so that neither these keys nor a noted failure can be charged to the next load.
    group_ = Group{};
    return true;
  }
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
  // Put back before the question is asked, so the work stays queued whichever way the user
  // answers. If the playback goes on, skip_ keeps the same command from being sent again in this
  // pass.
  Restore();
  ViewContext* context = pane_->WindowContext();
  const char* question = FE_MessageText(kMsgProblemUploadingOfflineChange);
  if (context && !FE_Confirm(context, question)) return false;
  return true;
}

// Each call resumes from the members: first the folders to be created, then choosing and opening a
// folder, then playing it, and at last Finish. It returns as soon as something is queued, and
// loops on when a folder turns out to have nothing to send.
void Playback::Step() {
  for (;;) {
    if (!foldersCreated_) {
      if (QueueCreates()) return;
      foldersCreated_ = true;
      if (!single_) StartWalk();
    }
    // A single folder is visited once. When its summary is closed again, singleVisited_ leads to
    // the branch that ends the playback instead of opening the folder a second time.
    if (single_ && !summary_ && !singleVisited_) {
      current_ = single_;
      singleVisited_ = true;
    } else if (single_ && !summary_) {
      current_ = nullptr;
    }
    while (current_ && !summary_) {
      Opened opened = OpenFolder();
      // The summary stays open meanwhile, so after the selection Step skips this loop and plays
      // the folder.
      if (opened == kQueued) return;
      if (opened == kOpen) break;
      if (single_) current_ = nullptr;
      else Advance();
    }
    if (summary_) {
      if (PlayOne() == 1) {
        // A delete-all takes the folder's messages; its summary is opened
        // afresh for whatever follows.
        if (group_.kind == offlinekind::kDeleteAll) CloseSummary();
        return;
      }
      CloseSummary();
      if (single_) current_ = nullptr;
      else Advance();
      continue;
    }
    // Finish may delete this playback when its last load cannot be queued, so no member may be
    // touched after it returns.
    if (!finished_) Finish();
    return;
  }
}

// Selects the folders that should show the server's new state, then queues a closing load whose
// end runs PlaybackFinished. If that load cannot be queued the playback is ended here, as nothing
// else would do it.
void Playback::Finish() {
  finished_ = true;
  ShowProgress(pane_, "");
  // These loads have no exit routine, so they do not drive Step. A folder that cannot be selected
  // is left out, and a record the queue refuses is released.
  auto select = [&](MSG_IMAPFolderInfoMail* f) {
    if (!f || (f->SummaryFolderFlags() & imapsummary::kNoselect)) return;
    char* url = f->SelectUrl();
    URLRecord* record = PaneRecord(url, pane_);
    free(url);
    if (record && !MSG_UrlQueue::AppendForPane(record, nullptr, pane_)) NET_ReleaseURLRecord(record);
  };
  MSG_FolderInfo* shown = pane_->ShownFolder();
  if (single_) {
    select(single_);
  } else {
    MSG_FolderWalker walk(Master()->FolderTreeRoot());
    for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step()) {
      MSG_IMAPFolderInfoMail* imap = AsImap(f);
      if (!imap) continue;
      const bool inbox = (imap->FlagWord() & folderflag::kInbox) != 0;
      if (inbox || imap == refresh_ || imap == shown || (imap->SummaryFolderFlags() & imapsummary::kOffline))
        select(imap);
    }
  }
  URLRecord* record = PaneRecord("Mailbox://?onoffsynchcomplete", pane_);
  MSG_UrlQueue* queue = record ? MSG_UrlQueue::AppendForPane(record, PlaybackFinished, pane_) : nullptr;
  if (queue) queue->AddInterruptRoutine(PlaybackInterrupted);
  else if (PlaybackOf(pane_) == this) EndPlayback(pane_);
}

// --- downloading for offline use ------------------------------------------------------
// The going-offline chain's IMAP step: the queued work is played back (its
// end selects the folders kept for offline use, bringing their headers),
// then each such folder's messages without a stored body are fetched into
// the offline store, one "fetch" load per folder; the chain goes on after
// the last.

struct FolderRef {
  // Folders are remembered by host and name rather than by pointer, since they may be renamed or
  // deleted between two loads; Resolve looks them up each time.
  std::string host, name;
};

struct OfflineSync {
  MSG_Pane* pane;
  std::vector<FolderRef> folders;
  // The index of the next folder to look at, moved on before the folder is tried, so one that
  // fails is not tried again.
  size_t next = 0;
};

std::map<MSG_Pane*, OfflineSync*>& Syncs() {
  static std::map<MSG_Pane*, OfflineSync*> all;
  return all;
}

// A load fetching bodies for the offline store: the folder, and for a
// retrieval the user asked for, how many messages it fetches and how many
// are stored (for its progress texts).
struct BodyDownload {
  FolderRef folder;
  // Zero for the loads of a going-offline download, which show no message counts.
  uint32_t total = 0;
  uint32_t stored = 0;
  // When set, only this load's bodies go to the store. Null accepts those of any load in the
  // window. It is compared and not followed.
  const URLRecord* record = nullptr;
};

// The windows whose loads fetch bodies for the offline store.
std::map<ViewContext*, BodyDownload>& BodyDownloads() {
  static std::map<ViewContext*, BodyDownload> all;
  return all;
}

// Null when the pane has closed or the folder is no longer there; callers pass over such a folder.
MSG_IMAPFolderInfoMail* Resolve(MSG_Pane* pane, const FolderRef& f) {
  MSG_Master* master = pane && MSG_Pane::PaneExists(pane) ? pane->Master() : nullptr;
  return master ? master->FindImapFolder(f.host.c_str(), f.name.c_str()) : nullptr;
}

void SyncStep(MSG_Pane* pane);

// The window's entry is removed first, because SyncStep may register the next folder under the
// same window. The status is ignored: a folder that failed does not keep the others from being
// fetched.
void BodiesFetched(URLRecord* record, int32_t, ViewContext* context) {
  BodyDownloads().erase(context);
  if (auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr) SyncStep(pane);
}

// The entry is removed before the chain goes on, so whatever the chain starts finds no download
// under way. Only a going-offline chain is continued.
void EndSync(MSG_Pane* pane) {
  auto it = Syncs().find(pane);
  if (it == Syncs().end()) return;
  delete it->second;
  Syncs().erase(it);
  if (MSG_Pane::PaneExists(pane) && dynamic_cast<MSG_GoOfflineState*>(pane->UrlChain())) pane->ContinueUrlChain();
}

// Runs through the folders until one has bodies to fetch and its load is queued; BodiesFetched
// then calls back for the rest. With three folders of which the second has nothing missing, two
// loads are queued before EndSync.
void SyncStep(MSG_Pane* pane) {
  auto it = Syncs().find(pane);
  if (it == Syncs().end()) return;
  OfflineSync* sync = it->second;
  while (sync->next < sync->folders.size()) {
    const FolderRef ref = sync->folders[sync->next++];
    MSG_IMAPFolderInfoMail* folder = Resolve(pane, ref);
    ImapMailDB* db = folder ? folder->OpenImapSummary(false) : nullptr;
    if (!db) continue;
    XPUint32Array keys;
    db->ListKeysToDownload(&keys);
    db->Close(false);
    if (keys.Count() == 0) continue;
    std::vector<uint32_t> uids;
    for (uint32_t i = 0; i < keys.Count(); ++i) uids.push_back(keys.Item(i));
    const std::string ids = MSG_IMAPFolderInfoMail::UidSetString(uids);
    char* url = MSG_ImapFetchUrl(ref.host.c_str(), folder->OnlineName(), folder->DelimiterChar(), ids.c_str(), true);
    URLRecord* record = PaneRecord(url, pane);
    free(url);
    if (!record) continue;
    // Registered before the load is queued, as MSG_OfflineDownloadSink must find it when the
    // bodies arrive. It is taken back if the queue refuses.
    BodyDownloads()[pane->WindowContext()] = BodyDownload{ref};
    if (MSG_UrlQueue::AppendForPane(record, BodiesFetched, pane)) return;
    BodyDownloads().erase(pane->WindowContext());
  }
  EndSync(pane);
}

// True means that a download was waiting and now has charge of the pane's chain, so the caller
// must not continue it.
bool ContinueSync(MSG_Pane* pane) {
  if (!Syncs().count(pane)) return false;
  SyncStep(pane);
  return true;
}

// Collects one message's text until its stream completes; nothing is written to the store before
// that.
struct BodySink {
  ViewContext* context;
  FolderRef folder;
  uint32_t uid = 0;
  std::string text;
};

// One more body of a retrieval is in the store.
void NoteBodyStored(ViewContext* context, MSG_Pane* pane) {
  auto it = BodyDownloads().find(context);
  if (it == BodyDownloads().end() || !it->second.total) return;
  BodyDownload& d = it->second;
  // Capped so that the text cannot read "5 of 4".
  d.stored = std::min(d.stored + 1, d.total);
  char text[96];
  snprintf(text, sizeof text, "Received %ld of %ld messages", static_cast<long>(d.stored), static_cast<long>(d.total));
  ShowProgress(pane, text);
  // The product is formed in 64 bits, so a large count cannot overflow before the division.
  // Fractions are cut: 3 of 8 gives 37.
  if (context && context->ops && context->ops->setProgressPercent)
    context->ops->setProgressPercent(context, static_cast<int32_t>(uint64_t(d.stored) * 100 / d.total));
}

// The end of a retrieval: the message windows that showed one of its
// messages show it again, now from the store when offline.
void RetrievalDone(URLRecord* record, int32_t, ViewContext* context) {
  // Frees the window for another download, however this one ended.
  BodyDownloads().erase(context);
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  MSG_Master* master = pane && MSG_Pane::PaneExists(pane) ? pane->Master() : nullptr;
  for (MSG_Pane* p = master ? master->FirstPaneOfKind(MSG_MESSAGEPANE) : nullptr; p;
       p = master->NextPaneOfKind(p->NextPaneOfMaster(), MSG_MESSAGEPANE))
    static_cast<MSG_MessagePane*>(p)->ReloadIfPending();
}

// Filter for ListKeysMatching: messages marked by the user whose body is not in the store yet. A
// null header does not match.
bool MarkedWithoutBody(NeoMessageHdr* header) {
  const uint32_t flags = header ? header->FlagBits() : 0;
  return (flags & msgflag::kMarked) && !(flags & msgflag::kOffline);
}

// --- reading the offline store ---------------------------------------------------------

struct OfflineReader {
  MSG_IMAPFolderInfoMail* folder = nullptr;
  ImapMailDB* summary = nullptr;
  MailMessageHdr* header = nullptr;
  uint32_t key = 0;
  // Offset of the next byte to read. For a message without a body, nonzero means that the
  // substitute page was handed out.
  uint32_t position = 0;
  bool wasUnread = false;
  std::string page;
};

MSG_IMAPFolderInfoMail* FolderOf(ViewContext* context, const char* host, const char* mailbox) {
  MSG_Pane* pane = context ? MSG_Pane::FirstPaneOfContext(context) : nullptr;
  MSG_Master* master = pane ? pane->Master() : nullptr;
  return master && host && mailbox ? master->FindImapFolder(host, mailbox) : nullptr;
}

}  // namespace

// Starts a playback of one folder, or of the whole tree when folder is null. False means that none
// was started: the program is offline, the pane already has one, or the folder has nothing to
// play.
bool MSG_PlaybackOfflineImap(MSG_Pane* pane, MSG_IMAPFolderInfoMail* folder) {
  if (!pane || !pane->Master() || NET_WorkingOffline() || PlaybackOf(pane)) return false;
  if (folder) {
    ImapMailDB* db = folder->OpenImapSummary(false);
    XPUint32Array keys;
    if (db) {
      db->ListOfflineOpKeys(&keys);
      db->Close(false);
    }
    // A folder made offline has to be created on the server even if no operation is queued in it.
    if (keys.Count() == 0 && !(folder->SummaryFolderFlags() & imapsummary::kCreatedOffline)) {
      folder->SetHasOfflineOps(false);
      return false;
    }
  }
  auto* playback = new Playback(pane, folder);
  // Entered in the map before the first step, because the ends of its loads look for it there.
  // That step can already end and delete the playback, so the pointer is not used after it.
  Playbacks()[pane] = playback;
  playback->Step();
  return true;
}

bool MSG_PlaybackRunning(MSG_Pane* pane) { return PlaybackOf(pane) != nullptr; }

void MSG_SetPlaybackUidValidity(ViewContext* context, uint32_t uidValidity) {
  if (Playback* playback = PlaybackOfContext(context)) playback->NoteUidValidity(uidValidity);
}

// Codes other than these three are ignored. A noted failure makes LoadEnded put the copy or move
// back in the queue.
void MSG_PlaybackCopyResult(ViewContext* context, int32_t code) {
  if (code != 2 && code != 4 && code != 7) return;
  if (Playback* playback = PlaybackOfContext(context)) playback->NoteCopyFailed();
}

// The result must be given to MSG_CloseOfflineImapMessage. Null means that the folder, its summary
// or the message was not found, and then nothing is left open.
void* MSG_OpenOfflineImapMessage(ViewContext* context, const char* host, const char* mailbox, uint32_t uid) {
  MSG_IMAPFolderInfoMail* folder = FolderOf(context, host, mailbox);
  ImapMailDB* db = folder ? folder->OpenImapSummary(false) : nullptr;
  if (!db) return nullptr;
  auto* reader = new OfflineReader;
  reader->folder = folder;
  reader->summary = db;
  reader->key = uid;
  reader->header = db->GetMailHdrForKey(uid);
  reader->wasUnread = reader->header && !(reader->header->FlagBits() & msgflag::kRead);
  if (!reader->header) {
    db->Close(false);
    delete reader;
    return nullptr;
  }
  return reader;
}

// Zero when no body is stored, although MSG_ReadOfflineImapMessage still returns a page for such a
// message.
uint32_t MSG_OfflineImapMessageSize(void* message) {
  auto* r = static_cast<OfflineReader*>(message);
  if (!r || !r->header) return 0;
  NeoMakeDatabaseCurrent(r->summary->Database());
  return r->header->OfflineBodySize(r->summary->Database());
}

// Returns the number of bytes copied, 0 at the end and a negative value when the store fails. Each
// call goes on where the last one stopped: with 5000 bytes stored and a buffer of 4096, the calls
// return 4096, 904 and 0.
int32_t MSG_ReadOfflineImapMessage(void* message, char* buffer, int32_t size) {
  auto* r = static_cast<OfflineReader*>(message);
  if (!r || !r->header || !buffer || size <= 0) return 0;
  NeoMakeDatabaseCurrent(r->summary->Database());
  const uint32_t total = r->header->OfflineBodySize(r->summary->Database());
  if (total > 0) {
    const uint32_t left = total > r->position ? total - r->position : 0;
    if (left == 0) {
      // Read to its end while offline, the message is marked seen through a queued flag change,
      // which a later playback sends. wasUnread is cleared first, so asking again at the end does
      // not queue another.
      if (r->wasUnread && NET_WorkingOffline()) {
        r->wasUnread = false;
        r->folder->RecordFlagChangesOffline({r->key}, kImapSeen, true);
      }
      return 0;
    }
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(left, static_cast<uint32_t>(size)));
    const int32_t got = r->header->ReadOfflineBody(buffer, want, r->position, r->summary->Database());
    // No bytes before the end is an error. Passed on as 0 it would look like the end, and a cut
    // message would pass for a whole one.
    if (got <= 0) return got < 0 ? got : -1;
    r->position += static_cast<uint32_t>(got);
    return got;
  }
  // Never downloaded: the page that says to go online, once.
  if (r->position > 0) return 0;
  const char* a = FE_MessageText(kMsgGoOnlineToViewMessage);
  const char* b = FE_MessageText(kMsgSelectForOfflineLater);
  r->page = std::string(a ? a : "") + "<BR><BR>" + (b ? b : "");
  const size_t n = std::min(r->page.size(), static_cast<size_t>(size));
  memcpy(buffer, r->page.data(), n);
  // Any nonzero position makes the next call return 0, so the page is not repeated.
  r->position = static_cast<uint32_t>(n ? n : 1);
  return static_cast<int32_t>(n);
}

// The header is released before the summary it came from is closed. Null is accepted.
void MSG_CloseOfflineImapMessage(void* message) {
  auto* r = static_cast<OfflineReader*>(message);
  if (!r) return;
  if (r->header) r->header->release();
  if (r->summary) r->summary->Close(false);
  delete r;
}

// Returns 128 when the message's body is in the store and 0 otherwise, which includes a folder or
// message that cannot be found.
uint32_t MSG_OfflineImapFlags(ViewContext* context, const char* host, const char* mailbox, uint32_t uid) {
  MSG_IMAPFolderInfoMail* folder = FolderOf(context, host, mailbox);
  ImapMailDB* db = folder ? folder->OpenImapSummary(false) : nullptr;
  if (!db) return 0;
  MailMessageHdr* h = db->GetMailHdrForKey(uid);
  const uint32_t flags = h && (h->FlagBits() & msgflag::kOffline) ? 128u : 0u;
  if (h) h->release();
  db->Close(false);
  return flags;
}

bool MSG_Master::SynchronizeImapForOffline(MSG_Pane* pane) {
  // One download per pane, and none while offline.
  if (!pane || NET_WorkingOffline() || Syncs().count(pane)) return false;
  auto* sync = new OfflineSync{pane, {}, 0};
  MSG_FolderWalker walk(FolderTreeRoot());
  for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step()) {
    MSG_IMAPFolderInfoMail* imap = AsImap(f);
    if (imap && imap->Host() && (imap->SummaryFolderFlags() & imapsummary::kOffline) && !imap->IsNoselect())
      sync->folders.push_back({imap->Host()->HostName(), imap->OnlineName()});
  }
  // Entered before the playback starts, since PlaybackFinished looks here to see whether a
  // download is waiting.
  Syncs()[pane] = sync;
  // The playback's end takes the download on.
  if (!MSG_PlaybackOfflineImap(pane)) SyncStep(pane);
  return true;
}

// Gives the stream that stores a fetched body, or null when the window has no offline download and
// the load is for something else. The sink belongs to the stream, whose completion or abort
// deletes it; completion also writes the body.
NetStream* MSG_OfflineDownloadSink(ViewContext* context, const URLRecord* record) {
  auto it = BodyDownloads().find(context);
  if (it == BodyDownloads().end()) return nullptr;
  // A message the window shows meanwhile is for its display.
  if (it->second.record && it->second.record != record) return nullptr;
  auto* sink = new (std::nothrow) BodySink{context, it->second.folder, 0, {}};
  if (sink && it->second.total) {
    MSG_Pane* pane = MSG_Pane::FirstPaneOfContext(context);
    MSG_IMAPFolderInfoMail* folder = pane ? Resolve(pane, it->second.folder) : nullptr;
    char text[300];
    // Counts the message now arriving: with 2 stored of 10 it says 3. The precision keeps a long
    // folder name within the buffer.
    snprintf(text, sizeof text, "Retrieving %ld of %ld messages\n  in folder %.200s",
             static_cast<long>(std::min(it->second.stored + 1, it->second.total)), static_cast<long>(it->second.total),
             folder ? folder->BestDisplayName() : it->second.folder.name.c_str());
    ShowProgress(pane, text);
  }
  if (!sink) return nullptr;
  NetStream* stream = NET_MakeStream(
      "kDownLoadMessageForOfflineDB",
      [](void* data, const char* bytes, int32_t uid) {
        // The module hands the message's UID in place of a length.
        auto* b = static_cast<BodySink*>(data);
        b->uid = static_cast<uint32_t>(uid);
        // As no length is given, the bytes must end in a NUL.
        if (bytes) b->text += bytes;
        return 0;
      },
      [](void* data) {
        auto* b = static_cast<BodySink*>(data);
        // Pane and folder are looked up again, since either may have gone while the body was
        // arriving.
        MSG_Pane* pane = MSG_Pane::FirstPaneOfContext(b->context);
        MSG_IMAPFolderInfoMail* folder = pane ? Resolve(pane, b->folder) : nullptr;
        ImapMailDB* db = folder && !b->text.empty() ? folder->OpenImapSummary(false) : nullptr;
        MailMessageHdr* h = db ? db->GetMailHdrForKey(b->uid) : nullptr;
        if (h) {
          NeoMakeDatabaseCurrent(db->Database());
          // Storing appends, so an earlier body has to go first or the new text would follow the
          // old.
          h->DropOfflineBody(db->Database());
          // A body that does not fit whole is not kept: a part of one
          // would read as the message.
          if (h->AppendOfflineBody(b->text.data(), static_cast<int32_t>(b->text.size()), db->Database()) ==
              static_cast<int32_t>(b->text.size()))
            db->MarkOffline(b->uid, true, nullptr);
          h->release();
        }
        if (db) db->Close(true);
        NoteBodyStored(b->context, pane);
        delete b;
      },
      [](void* data, int) { delete static_cast<BodySink*>(data); }, [](void*) -> unsigned { return 1u << 20; }, sink,
      context);
  // No stream was made to take the sink over, so it is deleted here.
  if (!stream) delete sink;
  return stream;
}

// keys is emptied and filled with the marked messages that have no stored body, so the caller also
// learns which ones were asked for. The summary is closed before the download is queued.
MsgStatus MSG_DownloadMarkedMessages(MSG_Pane* pane, MSG_IMAPFolderInfoMail* folder, XPUint32Array* keys) {
  if (!pane || !folder || !keys) return eUNKNOWN;
  ImapMailDB* db = folder->OpenImapSummary(false);
  if (!db) return eUNKNOWN;
  keys->Clear();
  const MsgError r = db->ListKeysMatching(MarkedWithoutBody, keys);
  db->Close(false);
  if (r != 0) return static_cast<MsgStatus>(r);
  return MSG_DownloadMessages(pane, folder, keys);
}

MsgStatus MSG_DownloadMessages(MSG_Pane* pane, MSG_IMAPFolderInfoMail* folder, const XPUint32Array* keys) {
  if (!pane || !folder || !keys || !folder->Host()) return eUNKNOWN;
  // Nothing to fetch: an empty id set is no command the server takes.
  if (keys->Count() == 0) return eSUCCESS;
  ViewContext* context = pane->WindowContext();
  // One offline download per window: its sink cannot tell two apart.
  if (!context || BodyDownloads().count(context)) return eUNKNOWN;
  std::vector<uint32_t> uids;
  for (uint32_t i = 0; i < keys->Count(); ++i) uids.push_back(keys->Item(i));
  const std::string ids = MSG_IMAPFolderInfoMail::UidSetString(uids);
  char* url =
      MSG_ImapFetchUrl(folder->Host()->HostName(), folder->OnlineName(), folder->DelimiterChar(), ids.c_str(), true);
  URLRecord* record = PaneRecord(url, pane);
  free(url);
  if (!record) return eUNKNOWN;
  // Windows showing one of the messages show it again once it is stored.
  if (MSG_Master* master = pane->Master()) {
    for (MSG_Pane* p = master->FirstPaneOfKind(MSG_MESSAGEPANE); p;
         p = master->NextPaneOfKind(p->NextPaneOfMaster(), MSG_MESSAGEPANE)) {
      auto* shown = static_cast<MSG_MessagePane*>(p);
      // Keys are unique only within a folder, so the folder is compared along with the key.
      if (shown->ShownFolder() == folder && std::find(uids.begin(), uids.end(), shown->ShownKey()) != uids.end())
        shown->SetReloadPending();
    }
  }
  // Entered before queueing so that the sink can find it. The record is kept to tell this load's
  // bodies from those of a message the window displays meanwhile.
  BodyDownloads()[context] = BodyDownload{{folder->Host()->HostName(), folder->OnlineName()}, keys->Count(), 0, record};
  if (!MSG_UrlQueue::AppendForPane(record, RetrievalDone, pane)) {
    // Without this the window would refuse further downloads, as RetrievalDone will not run for a
    // load that was not queued.
    BodyDownloads().erase(context);
    NET_ReleaseURLRecord(record);
    return eUNKNOWN;
  }
  return eSUCCESS;
}
