/*
 * Keeps the undo and redo history and carries out the entries for local moves and for marking.
 * Undo or Redo sets the direction in state_, and RunList calls DoUndo from the top of the list
 * down. An entry that finishes calls Complete, which adds it to the opposite list and then has
 * ObjectCompleted take it off the old one. Groups gather on a side list between two markers until
 * Flush moves them over. When a step answers kUndoInProgress, state_, depth_ and processed_ hold
 * the place until its later Complete.
 */
#include "mail/folders/msgundo.h"

#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msghdr.h"
#include "objdb/neoapp.h"

// --- entries -----------------------------------------------------------------------

void UndoObject::Release() {
  if (--refs_ == 0) delete this;
}

void UndoObject::Complete() {
  // The list it ran from lets go of it once the manager is told.
  Retain();
  // The opposite list takes over the reference just retained, and ObjectCompleted releases the old
  // list's. Adding comes first because ObjectCompleted resets state_, which chooses the target
  // list.
  if (manager_) {
    UndoManager* manager = manager_;
    manager->AddUndoObject(this);
    manager->ObjectCompleted(this);
  } else {
    Release();
  }
}

// Markers are not moved but made anew: a run meets the top marker first and opens a batch, then
// closes it at the bottom one. [bottom, A, B, top] is rebuilt as [bottom, B, A, top], ready to run
// in reverse.
void UndoMarker::Complete() {
  if (manager_) {
    UndoManager* manager = manager_;
    if (IsGroupTop()) manager->StartBatch();
    else manager->EndBatch();
    manager->ObjectCompleted(this);
  }
}

// --- the manager ---------------------------------------------------------------------

UndoManager::~UndoManager() {
  Clear();
  ReleaseAll(pending_);
}

int32_t UndoManager::Release() {
  int32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void UndoManager::ReleaseAll(XPPtrArray& list) {
  for (int i = list.Count() - 1; i >= 0; --i) static_cast<UndoObject*>(list.Item(i))->Release();
  list.Clear();
}

// While undoing, an added object becomes a redo entry; idle or redoing, an undo entry. Inside a
// batch it waits on the side list that Collection picks for the same state_.
int32_t UndoManager::AddUndoObject(UndoObject* object) {
  if (!object) return -1;
  object->SetManager(this);
  XPPtrArray* target;
  if (state_ == 1) {
    if (depth_ > 0) return undoSide_.Append(object) < 0 ? -1 : 0;
    target = &redo_;
  } else {
    if (depth_ > 0) return redoSide_.Append(object) < 0 ? -1 : 0;
    target = &undo_;
  }
  if (limit_ > 0 && target->Count() >= limit_) Trim(*target);
  if (target->Append(object) < 0) {
    object->Release();
    return -1;
  }
  return 0;
}

// Drops the top entry, or the whole group on top.
void UndoManager::Trim(XPPtrArray& list) {
  // For [bottom, A, B, top] open goes 1, 1, 1, 0 and the loop stops after four entries; a lone
  // action leaves it at 0 and stops after one.
  int32_t open = 0;
  do {
    if (list.Count() == 0) return;
    auto* top = static_cast<UndoObject*>(list.Item(list.Count() - 1));
    if (top->IsGroupTop()) open++;
    else if (top->IsGroupBottom()) open--;
    list.RemoveItems(list.Count() - 1, 1);
    top->Release();
  } while (open > 0);
}

int32_t UndoManager::Undo() {
  if (undo_.Count() == 0) return kUndoMissing;
  status_ = kUndoDone;
  state_ = 1;
  int32_t r = RunList(undo_);
  if (r != kUndoInProgress) state_ = 0;
  return r;
}

int32_t UndoManager::Redo() {
  if (redo_.Count() == 0) return kUndoMissing;
  status_ = kUndoDone;
  state_ = 2;
  int32_t r = RunList(redo_);
  if (r != kUndoInProgress) state_ = 0;
  return r;
}

int32_t UndoManager::RunList(XPPtrArray& list) {
  if (status_ != kUndoDone) return status_;
  if (list.Count() == 0) return kUndoDone;
  // Entries stay on the list while a group runs, and processed_ tells how far down the run is:
  // with four entries and one processed, 4 - 1 - 1 gives index 2, just below the top marker.
  // Inside a group it is not reset, so a resumed run goes on where it stopped.
  if (depth_ == 0) processed_ = 0;
  int32_t index = list.Count() - processed_ - 1;
  if (index < 0) return kUndoMissing;
  auto* object = static_cast<UndoObject*>(list.Item(index));
  // Tells ObjectCompleted that this loop is active, so a step that completes at once does not
  // start a nested run.
  inRun_ = true;
  if (object->IsMarker() || depth_ > 0) {
    for (;;) {
      status_ = object->DoUndo();
      if (status_ == kUndoInProgress) break;
      if (status_ == kUndoDone) object->Complete();
      if (depth_ == 0) {
        state_ = 0;
        break;
      }
      if (status_ != kUndoDone) break;
      index = list.Count() - processed_ - 1;
      if (index < 0) {
        inRun_ = false;
        return kUndoMissing;
      }
      object = static_cast<UndoObject*>(list.Item(index));
    }
  } else {
    status_ = object->DoUndo();
    // An entry that fails is not completed and so stays on its list.
    if (status_ == kUndoDone) object->Complete();
  }
  inRun_ = false;
  return status_;
}

void UndoManager::ObjectCompleted(UndoObject* object) {
  status_ = kUndoDone;
  processed_++;
  if (depth_ > 0) {
    // A step that finished later picks the run up again.
    if (!inRun_ && state_ != 0) RunList(RunningList());
    return;
  }
  // Flush takes a group off as a whole. A single entry is searched for, since RemoveFolder or
  // Clear may have dropped it while it was loading.
  if (object->IsGroupBottom()) {
    Flush();
  } else {
    XPPtrArray& list = RunningList();
    for (int i = list.Count() - 1; i >= 0; --i)
      if (list.Item(i) == object) {
        list.RemoveItems(i, 1);
        object->Release();
        break;
      }
  }
  state_ = 0;
}

void UndoManager::Flush() {
  if (depth_ > 0) return;
  const int32_t noted = processed_;
  XPPtrArray& collection = Collection();
  const int n = collection.Count();
  // Adding reads the collection it may not change, so take it out first.
  XPPtrArray taken;
  for (int i = 0; i < n; ++i) taken.Append(collection.Item(i));
  collection.Clear();
  for (int i = 0; i < n; ++i) AddUndoObject(static_cast<UndoObject*>(taken.Item(i)));
  // After a run the processed entries still top the list they came from: for [bottom, A, B, top]
  // noted is 4 and all four lose that list's reference. A batch that was only recorded arrives
  // with state_ 0 and removes nothing.
  if (state_ == 1 || state_ == 2) {
    XPPtrArray& list = RunningList();
    for (int32_t i = 0; i < noted && list.Count() > 0; ++i) {
      auto* top = static_cast<UndoObject*>(list.Item(list.Count() - 1));
      list.RemoveItems(list.Count() - 1, 1);
      top->Release();
    }
  }
}

// The bottom marker opens a batch because lists run from the top down. Batches nest through
// depth_, and only closing the outermost one lets Flush work.
int32_t UndoManager::StartBatch() {
  auto* marker = new UndoMarker(false);
  if (!marker) return -207;
  marker->SetManager(this);
  depth_++;
  Collection().Append(marker);
  return 0;
}

int32_t UndoManager::EndBatch() {
  auto* marker = new UndoMarker(true);
  if (!marker) {
    Abort();
    return -207;
  }
  marker->SetManager(this);
  depth_--;
  Collection().Append(marker);
  // During a run the flush is left to ObjectCompleted, which first counts the closing marker in
  // processed_; flushing here would take one entry too few off the list.
  if (state_ == 0) Flush();
  return 0;
}

void UndoManager::Clear() {
  ReleaseAll(undo_);
  ReleaseAll(redo_);
  // Pending entries stay: their loads still end in the undo hook, which
  // runs the records' own routines and lets the entries go.
  ReleaseAll(redoSide_);
  ReleaseAll(undoSide_);
  state_ = 0;
  depth_ = 0;
  processed_ = 0;
  status_ = kUndoDone;
}

void UndoManager::Abort() {
  // Collection depends on state_, so the unfinished batch is released before state_ is reset.
  ReleaseAll(Collection());
  state_ = 0;
  depth_ = 0;
  processed_ = 0;
  status_ = kUndoDone;
}

void UndoManager::RemoveFolder(MSG_FolderInfo* folder) {
  // Walking down keeps the indexes still to visit valid. Markers answer true for any folder by
  // default, so they go too, and the actions left of a group become single entries.
  for (XPPtrArray* list : {&undo_, &redo_})
    for (int i = list->Count() - 1; i >= 0; --i) {
      auto* object = static_cast<UndoObject*>(list->Item(i));
      if (!object->RefersToFolder(folder)) continue;
      list->RemoveItems(i, 1);
      object->Release();
    }
}

// The 64-bit result keeps -1 apart from a key of 0xffffffff.
int64_t UndoManager::PopSelectKey() {
  if (selectKeys_.Count() == 0) return -1;
  uint32_t key = selectKeys_.Item(0);
  selectKeys_.RemoveItems(0, 1);
  return key;
}

int32_t UndoManager::PushPendingUrlObject(UndoObject* object) {
  if (!object) return -1;
  object->Retain();
  if (pending_.Append(object) < 0) {
    object->Release();
    return -1;
  }
  return 0;
}

UndoObject* UndoManager::PopPendingUrlObject() {
  if (pending_.Count() == 0) return nullptr;
  auto* object = static_cast<UndoObject*>(pending_.Item(pending_.Count() - 1));
  pending_.RemoveItems(pending_.Count() - 1, 1);
  return object;
}

bool UndoManager::IsRunning(UndoObject* object) {
  // Idle is ruled out first, since RunningList answers undo_ for state 0.
  if (state_ == 0) return false;
  XPPtrArray& list = RunningList();
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list.Item(i) == object) return true;
  return false;
}

// newKeyTaken_ is the read position in newKeys_. With keys 10 and 11 recorded, two calls return
// them and bring it to 2, the count, so list and position start over.
uint32_t UndoManager::NextNewKey() {
  if (newKeyTaken_ >= newKeys_.Count()) {
    newKeys_.Clear();
    newKeyTaken_ = 0;
    return kUndoNoKey;
  }
  uint32_t key = newKeys_.Item(newKeyTaken_++);
  if (newKeyTaken_ == newKeys_.Count()) {
    newKeys_.Clear();
    newKeyTaken_ = 0;
  }
  return key;
}

// --- a copy or move between local folders ---------------------------------------------

MoveCopyUndoAction::MoveCopyUndoAction(MSG_FolderInfo* source, MSG_FolderInfo* destination, bool isMove, MSG_Pane* pane,
                                       uint32_t undoSelectKey, uint32_t redoSelectKey)
    : source_(source),
      destination_(destination),
      pane_(pane),
      undoSelectKey_(undoSelectKey),
      redoSelectKey_(redoSelectKey),
      isMove_(isMove) {}

namespace {

// Copies the header of key in from into to under newKey. The bytes are in
// to's file already, marked deleted since they left it, so the header comes
// back as a deletion undone: the mark goes out of the file too.
// False when neither summary holds the message.
bool BringBack(MailDB* from, MessageKey key, MailDB* to, MessageKey newKey) {
  if (NeoMessageHdr* there = to->HeaderForKey(newKey)) {
    there->release();  // already there: a second copy would hide it
    return true;
  }
  NeoMessageHdr* h = from->HeaderForKey(key);
  if (!h) return false;
  auto* copy = new MailMessageHdr;
  copy->CopyFrom(h, from->Database(), to->Database());
  copy->AssignKey(newKey);
  to->UndoDeleteHeader(copy);
  h->release();
  return true;
}

// The summary of a local folder, built again from the mailbox when it is
// missing or no longer matches it: a move into a folder never opened (a
// first Trash) leaves the bytes in its file and no summary behind.
MailDB* OpenOrRebuildSummary(const char* path) {
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(path, false, &db, false) == 0 && db) return db;
  db = nullptr;
  if (MailDB::RecreateSummary(path, &db) != 0 || !db) return nullptr;
  // The loop parses the whole mailbox before returning, so the undo waits for it. The caller
  // closes the summary.
  ParseMailboxState parser(path);
  parser.SetSummary(db);
  parser.SetQuiet(true);
  if (parser.BeginOpenFolder() == kMsgParseContinue)
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
  parser.CloseFolder();
  db->Commit(false);
  return db;
}

// The key the summary gives the message whose envelope starts at offset:
// a rebuilt summary may key a message apart from the offset the copy noted.
MessageKey KeyAtOffset(MailDB* db, MessageKey offset) {
  // If a rebuilt summary filed the message at offset 2048 under key 7, the scan returns 7. With no
  // match the offset comes back unchanged, and a redo uses it as the key of the restored copy.
  if (db->ContainsKey(offset)) return offset;
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    NeoMessageHdr* h = db->HeaderForKey(keys.Item(i));
    if (!h) continue;
    const bool there = h->MessageOffset() == offset;
    h->release();
    if (there) return keys.Item(i);
  }
  return offset;
}

}  // namespace

int32_t MoveCopyUndoAction::DoUndo() {
  MSG_FolderInfoMail* source = source_ ? source_->AsMailFolder() : nullptr;
  MSG_FolderInfoMail* destination = destination_ ? destination_->AsMailFolder() : nullptr;
  if (!source || !destination || !manager_) return kUndoFailed;
  MailDB* to = OpenOrRebuildSummary(destination->Path());
  if (!to) return kUndoFailed;
  MailDB* from = OpenOrRebuildSummary(source->Path());
  if (!from) {
    to->Close(false);
    return kUndoFailed;
  }
  const bool undoing = manager_->State() == 1;
  // The two lists are parallel: a key without a partner is left out.
  const uint32_t n = sourceKeys_.Count() < destinationKeys_.Count() ? sourceKeys_.Count() : destinationKeys_.Count();
  bool lost = false;
  for (uint32_t i = 0; i < n; ++i) {
    const MessageKey s = sourceKeys_.Item(i), d = KeyAtOffset(to, destinationKeys_.Item(i));
    // A header is brought back before the other side deletes its own, because BringBack copies
    // from it. If neither summary holds a message, the step ends as failed although the others are
    // still handled.
    if (undoing) {
      if (isMove_ && !BringBack(to, d, from, s)) lost = true;
      else to->DeleteMessage(d, nullptr, false);
    } else {
      if (!BringBack(from, s, to, d)) lost = true;
      else if (isMove_) from->DeleteMessage(s, nullptr, false);
    }
  }
  if (isMove_) {
    manager_->SetSelectFolder(source_);
    const uint32_t key = undoing ? undoSelectKey_ : redoSelectKey_;
    if (key != kUndoNoKey) manager_->AddSelectKey(key);
  }
  from->Close(true);
  to->Close(true);
  MailDB::StampSummaryValid(source->Path(), 0, 0);
  MailDB::StampSummaryValid(destination->Path(), 0, 0);
  source_->RecountAndAnnounce();
  destination_->RecountAndAnnounce();
  return lost ? kUndoFailed : kUndoDone;
}

int32_t MarkMessageUndoAction::CommandFor(int32_t command, bool undoing) {
  if (!undoing) return command;
  switch (command) {
    case 58: return 59;
    case 59: return 58;
    case 61: return 62;
    case 62: return 61;
    default: return command;
  }
}

int32_t MarkMessageUndoAction::DoUndo() {
  if (keys_.Count() == 0 || !manager_) return kUndoFailed;
  MSG_FolderInfoMail* folder = folder_ ? folder_->AsMailFolder() : nullptr;
  if (!folder || !folder->Path()) return kUndoFailed;
  const bool imap = folder_->FolderKind() == 1;
  MailDB* db = nullptr;
  if (imap) db = static_cast<MSG_IMAPFolderInfoMail*>(folder_)->OpenImapSummary(false);
  else if (MailDB::OpenSummary(folder->Path(), false, &db, false) != 0) db = nullptr;
  if (!db) return kUndoFailed;
  const int32_t command = CommandFor(command_, manager_->State() == 1);
  MsgError last = 0;
  bool found = false;
  for (uint32_t i = 0; i < keys_.Count(); ++i) {
    const MessageKey key = keys_.Item(i);
    // Messages gone since the command are passed over; if all are gone the step still counts as
    // done.
    if (!db->ContainsKey(key)) continue;
    found = true;
    switch (command) {
      case 58: last = db->MarkRead(key, true, nullptr); break;
      case 59: last = db->MarkRead(key, false, nullptr); break;
      case 60: {
        bool read = false;
        db->IsRead(key, &read);
        last = db->MarkRead(key, !read, nullptr);
        break;
      }
      case 61: last = db->MarkMarked(key, true, nullptr); break;
      case 62: last = db->MarkMarked(key, false, nullptr); break;
      default: last = 1; break;
    }
  }
  // The server keeps an IMAP folder's read and flagged states: each key
  // goes to it with the state the summary now has.
  std::vector<uint32_t> on, off;
  const bool flagging = command == 61 || command == 62;
  // The states are read back after the change because a toggle can go both ways: of a read and an
  // unread message, the first ends up in off and the second in on.
  if (imap && last == 0 && command >= 58 && command <= 62) {
    for (uint32_t i = 0; i < keys_.Count(); ++i) {
      const MessageKey key = keys_.Item(i);
      if (!db->ContainsKey(key)) continue;
      bool set = false;
      if (flagging) db->IsMarked(key, &set);
      else db->IsRead(key, &set);
      (set ? on : off).push_back(key);
    }
  }
  if (imap) db->Commit(false);
  db->Close(true);
  if (!found || last != 0) return !found ? kUndoDone : kUndoFailed;
  if (!imap) return kUndoDone;
  folder_->RecountAndAnnounce();
  if (on.empty() && off.empty()) return kUndoDone;
  // The summary is already changed and closed here, so the result is that of the server step
  // alone.
  return StoreOnServer(on, off, flagging ? 0x4 : 0x1);  // \Flagged, \Seen
}
