// Local messages as IMAP folders take them: their IMAP flags, their text
// without the mailbox file's framing, and the offline copy into an IMAP
// folder's offline store.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgundo.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/offlineop.h"
#include "net/netload.h"
#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"

uint16_t MSG_ImapFlagsOf(uint32_t flags) {
  uint16_t out = 0;
  if (flags & msgflag::kRead) out |= kImapSeen;
  if (flags & msgflag::kReplied) out |= kImapAnswered;
  if (flags & msgflag::kMarked) out |= kImapFlagged;
  if (flags & msgflag::kForwarded) out |= kImapForwarded;
  return out;
}

// The empty line a mailbox file puts after each message is the file's, not
// the message's: kept, a message would grow by a line each time it went to
// the server and came back.
bool MSG_ReadLocalMessage(FILE* file, MailMessageHdr* header, std::string* text) {
  const uint32_t length = header->ByteLength();
  text->assign(length, '\0');
  if (!file || fseek(file, static_cast<long>(header->MessageOffset()), SEEK_SET) != 0 ||
      fread(text->data(), 1, length, file) != length)
    return false;
  if (text->compare(0, 5, "From ") == 0) {
    const size_t end = text->find('\n');
    text->erase(0, end == std::string::npos ? text->size() : end + 1);
  }
  if (text->size() >= 2 && text->compare(text->size() - 2, 2, "\n\n") == 0) text->pop_back();
  else if (text->size() >= 4 && text->compare(text->size() - 4, 4, "\r\n\r\n") == 0) text->resize(text->size() - 2);
  return true;
}

namespace {

constexpr uint32_t kHasOfflineOps = 0x80;

}  // namespace

// Offline, the messages go into the destination's offline store at once,
// each under a key of its own above the summary's highest, with the append
// that brings it to the server recorded on it (naming the local message)
// and the copy or move recorded on the local message. A move leaves the
// local message where it is until its operation is played back: until
// then the offline store would hold the only copy.
int MSG_CopyLocalToImapOffline(CopyState* s) {
  MSG_FolderInfoMail* local = s && s->source ? s->source->AsMailFolder() : nullptr;
  if (!local || !s->destination || s->destination->FolderKind() != 1 || !s->sourceSummary || !s->file)
    return kMsgErrMailFile;
  auto* d = dynamic_cast<MSG_IMAPFolderInfoMail*>(s->destination);
  ImapMailDB* db = d ? d->OpenImapSummary(true) : nullptr;
  if (!db) return kMsgErrMailFile;
  const MessageKey highest = db->HighestKey();
  uint32_t next = highest == kMsgKeyNone ? 1 : highest + 1;
  int result = 0;
  for (uint32_t i = 0; i < s->keys.Count() && result == 0; ++i) {
    const uint32_t key = s->keys.Item(i);
    MailMessageHdr* h = s->sourceSummary->GetMailHdrForKey(key);
    std::string text;
    if (!h) {
      result = kMsgErrNotEnoughRoom;
      break;
    }
    if (!MSG_ReadLocalMessage(s->file, h, &text)) {
      h->release();
      result = kMsgErrMailFile;
      break;
    }
    auto* copy = new MailMessageHdr;
    copy->CopyFrom(h, s->sourceSummary->Database(), db->Database());
    h->release();
    copy->AssignKey(next);
    copy->SetMessageSize(static_cast<uint32_t>(text.size()));
    copy->PutByteLength(static_cast<uint32_t>(text.size()));
    if (copy->AppendOfflineBody(text.data(), static_cast<int32_t>(text.size()), db->Database()) !=
        static_cast<int32_t>(text.size())) {
      copy->release();
      result = kMsgErrNotEnoughRoom;
      break;
    }
    copy->OrFlags(msgflag::kOffline);
    if (db->AddHeader(copy, nullptr, true) != 0) {
      result = -1;
      break;
    }
    next = copy->Key();
    NeoOfflineImapOperation* arrival = db->FindOrQueueOfflineOp(next, true);
    NeoOfflineImapOperation* departure = arrival ? s->sourceSummary->FindOrQueueOfflineOp(key, true) : nullptr;
    if (!arrival || !departure || db->SetOpMoveDestination(arrival, local->Path(), key) != 0) {
      if (arrival) arrival->release();
      if (departure) departure->release();
      db->DiscardQueuedOp(next);
      db->DeleteMessage(next, nullptr, true);
      result = -1;
      break;
    }
    NeoMakeDatabaseCurrent(s->sourceSummary->Database());
    if (s->isMove) departure->SetMoveTo(d->OnlineName());
    else departure->AddCopyTo(d->OnlineName());
    arrival->release();
    departure->release();
    ++next;
  }
  db->Commit(false);
  db->Close(true);
  s->sourceSummary->Commit(false);
  for (MSG_FolderInfo* f : {s->source, s->destination})
    f->SetSummaryFolderFlags(f->SummaryFolderFlags() | kHasOfflineOps);
  d->RecountAndAnnounce();
  return result;
}

// --- offline work on IMAP folders ------------------------------------------------------

namespace {

std::string TextOf(ENeoBlob& blob) {
  const char* text = static_cast<const char*>(blob.getBlob());
  return text && blob.getLength() ? std::string(text, strnlen(text, blob.getLength())) : std::string();
}

// A folder of the tree by the name an operation records: an IMAP folder's
// online name on that host, or a local folder's path.
MSG_FolderInfo* FolderOfRecordedName(MSG_FolderInfo* near, MSG_IMAPHost* host, const std::string& name) {
  if (host && host->RootFolder() && host->RootFolder()->FolderKind() == 5)
    if (auto* f =
            static_cast<MSG_IMAPFolderInfoContainer*>(host->RootFolder())->FindOrCreateFolder(name.c_str(), false))
      return f;
  MSG_FolderInfo* top = near;
  while (top && top->Parent()) top = top->Parent();
  MSG_FolderWalker walk(top);
  for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step()) {
    MSG_FolderInfoMail* mail = f->FolderKind() == 0 ? f->AsMailFolder() : nullptr;
    if (mail && mail->Path() && name == mail->Path()) return f;
  }
  return nullptr;
}

// A message that leaves the folder offline: gone from the list (or marked
// deleted under delete model 0); its operation keeps what the server must do.
void RemoveMovedSource(ImapMailDB* db, MSG_IMAPHost* host, uint32_t key) {
  if (host && host->DeleteModel() == 0) db->MarkImapDeleted(key, true, nullptr);
  else db->DeleteMessage(key, nullptr, false);
}

}  // namespace

bool MSG_IMAPFolderInfoMail::HasOfflineOps() { return fHasOfflineOps || (SummaryFolderFlags() & kHasOfflineOps) != 0; }

void MSG_IMAPFolderInfoMail::SetHasOfflineOps(bool flag) {
  fHasOfflineOps = flag;
  const uint32_t flags = SummaryFolderFlags();
  SetSummaryFolderFlags(flag ? flags | kHasOfflineOps : flags & ~kHasOfflineOps);
}

NeoOfflineImapOperation* MSG_IMAPFolderInfoMail::FindSourceOp(NeoOfflineImapOperation* op, MailDB** summary) {
  *summary = nullptr;
  ENeoBlob name(nullptr);
  uint32_t sourceKey = 0;
  if (!op || !op->SourceInfo(&name, &sourceKey)) return nullptr;
  MSG_FolderInfo* source = FolderOfRecordedName(this, fHost, TextOf(name));
  if (!source || source == this) return nullptr;
  MailDB* db = nullptr;
  if (source->FolderKind() == 1) {
    db = static_cast<MSG_IMAPFolderInfoMail*>(source)->OpenImapSummary(true);
  } else if (MSG_FolderInfoMail* mail = source->AsMailFolder()) {
    if (MailDB::OpenSummary(mail->Path(), true, &db, false) != 0) db = nullptr;
  }
  NeoOfflineImapOperation* found = db ? db->FindOrQueueOfflineOp(sourceKey, false) : nullptr;
  if (!found && db) db->Close(false);
  if (found) *summary = db;
  return found;
}

int MSG_IMAPFolderInfoMail::RecordFlagChangesOffline(const std::vector<uint32_t>& keys, uint16_t flags, bool add) {
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) return -1;
  int result = 0;
  for (uint32_t key : keys) {
    NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(key, true);
    if (!op) {
      result = -1;
      break;
    }
    NeoOfflineImapOperation* target = op;
    MailDB* origin = nullptr;
    if (op->Kinds() & offlinekind::kMovedHere) {
      // A move made offline: the server still has the message where it
      // came from, under the key recorded there. A copy made offline is
      // not on the server at all: it arrives with its own flags.
      NeoOfflineImapOperation* source = FindSourceOp(op, &origin);
      ENeoBlob to(nullptr);
      if (source && (source->Kinds() & offlinekind::kMove) && source->DestinationText(&to) &&
          TextOf(to) == OnlineName()) {
        target = source;
      } else if (source) {
        source->release();
        origin->Close(false);
        origin = nullptr;
      }
    }
    if (origin) NeoMakeDatabaseCurrent(origin->Database());
    const uint16_t wanted =
        add ? static_cast<uint16_t>(target->NewFlags() | flags) : static_cast<uint16_t>(target->NewFlags() & ~flags);
    target->SetFlagChange(wanted);
    if (target != op) {
      target->release();
      origin->Commit(false);
      origin->Close(true);
    }
    NeoMakeDatabaseCurrent(db->Database());
    op->release();
  }
  db->Commit(false);
  db->Close(true);
  SetHasOfflineOps(true);
  return result;
}

int MSG_IMAPFolderInfoMail::AppendOfflineMessageToLocal(ImapMailDB* db, uint32_t key, MSG_FolderInfoMail* destination,
                                                        bool isMove) {
  MailMessageHdr* h = db ? db->GetMailHdrForKey(key) : nullptr;
  if (!h) return -447;
  NeoMakeDatabaseCurrent(db->Database());
  const uint32_t size = h->OfflineBodySize(db->Database());
  std::string text;
  if (size > 0) {
    text.assign(size, '\0');
    const int32_t got = h->ReadOfflineBody(text.data(), static_cast<int32_t>(size), 0, db->Database());
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  h->release();
  if (text.empty()) return -447;
  const int64_t made = AppendDownloadedMessage(destination, key, text);
  if (made < 0) return kMsgErrMailFile;
  destination->RecountAndAnnounce();
  if (!isMove) return 0;
  NeoMakeDatabaseCurrent(db->Database());
  NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(key, true);
  if (!op) return -1;
  op->SetFlagChange(static_cast<uint16_t>(op->NewFlags() | kImapDeleted));
  op->release();
  return 0;
}

int MSG_IMAPFolderInfoMail::CopyMessagesOffline(CopyState* s) {
  MSG_FolderInfo* to = s ? s->destination : nullptr;
  auto* imap = to && to->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(to) : nullptr;
  MSG_FolderInfoMail* local = to && to->FolderKind() == 0 ? to->AsMailFolder() : nullptr;
  // An operation names its folders by online name on one server: a copy
  // to another server waits for the program to be online.
  if ((!imap && !local) || (imap && imap->Host() != fHost)) return -448;
  ImapMailDB* db = OpenImapSummary(true);
  ImapMailDB* into = imap ? imap->OpenImapSummary(true) : nullptr;
  if (!db || (imap && !into)) {
    if (db) db->Close(false);
    if (into) into->Close(false);
    return kMsgErrMailFile;
  }
  const MessageKey highest = into ? into->HighestKey() : kMsgKeyNone;
  uint32_t next = highest == kMsgKeyNone || highest == 0 ? 1 : highest + 1;
  int result = 0;
  // Undo entries of the messages, one group in the history when every
  // message could have one. A message that itself came here offline, or a
  // copy into a local folder, makes the copy one that cannot be undone.
  std::vector<OfflineIMAPUndoAction*> undoable;
  bool recordUndo = imap && s->undo && s->undo->State() == 0 && s->pane;
  for (uint32_t i = 0; i < s->keys.Count() && result == 0; ++i) {
    const uint32_t key = s->keys.Item(i);
    if (local) {
      result = AppendOfflineMessageToLocal(db, key, local, s->isMove);
      if (result == 0 && s->isMove) RemoveMovedSource(db, fHost, key);
      continue;
    }
    MailMessageHdr* h = db->GetMailHdrForKey(key);
    NeoOfflineImapOperation* op = h ? db->FindOrQueueOfflineOp(key, true) : nullptr;
    if (!op) {
      if (h) h->release();
      result = -1;
      break;
    }
    // A message that itself came here offline: what the server must do is
    // recorded where the server still has it, and the new copy names that
    // place as its source too.
    NeoOfflineImapOperation* target = op;
    MailDB* origin = nullptr;
    ENeoBlob sourceName(nullptr);
    uint32_t sourceKey = key;
    std::string from = OnlineName();
    if (op->Kinds() & offlinekind::kMovedHere) {
      if (NeoOfflineImapOperation* found = FindSourceOp(op, &origin)) {
        target = found;
        if (op->SourceInfo(&sourceName, &sourceKey)) from = TextOf(sourceName);
      }
    }
    if (origin) NeoMakeDatabaseCurrent(origin->Database());
    if (s->isMove) {
      if (target->Kinds() & offlinekind::kMove) target->ClearMoveTo();
      target->SetMoveTo(imap->OnlineName());
    } else {
      target->AddCopyTo(imap->OnlineName());
    }
    if (origin) {
      target->release();
      origin->Commit(false);
      origin->Close(true);
    }
    NeoMakeDatabaseCurrent(into->Database());
    auto* copy = new MailMessageHdr;
    copy->CopyWithOfflineBody(h, db->Database(), into->Database());
    h->release();
    copy->AssignKey(next);
    if (into->AddHeader(copy, nullptr, true) != 0) {
      into->SetSummaryValid(false);
      NeoMakeDatabaseCurrent(db->Database());
      op->release();
      result = -1;
      break;
    }
    NeoOfflineImapOperation* arrival = into->FindOrQueueOfflineOp(next, true);
    if (!arrival || into->SetOpMoveDestination(arrival, from.c_str(), sourceKey) != 0) result = -1;
    if (arrival) arrival->release();
    NeoMakeDatabaseCurrent(db->Database());
    op->release();
    if (s->isMove && origin) {
      // Never on the server here: header and operation simply go.
      db->DiscardQueuedOp(key);
      db->DeleteMessage(key, nullptr, false);
    } else if (s->isMove) {
      RemoveMovedSource(db, fHost, key);
    }
    if (origin) recordUndo = false;
    if (recordUndo && result == 0) {
      const int32_t removal = !s->isMove ? 0 : fHost && fHost->DeleteModel() == 0 ? 128 : 64;
      undoable.push_back(new OfflineIMAPUndoAction(s->pane, this, key, s->isMove ? 2 : 4, imap, next, removal));
    }
    ++next;
  }
  if (recordUndo && result == 0 && !undoable.empty()) {
    const bool group = undoable.size() > 1 && s->undo->StartBatch() == 0;
    for (OfflineIMAPUndoAction* action : undoable) s->undo->AddUndoObject(action);
    if (group) s->undo->EndBatch();
  } else {
    for (OfflineIMAPUndoAction* action : undoable) action->Release();
  }
  db->Commit(false);
  db->Close(true);
  if (into) {
    into->Commit(false);
    into->Close(true);
    imap->SetHasOfflineOps(true);
    imap->RecountAndAnnounce();
  }
  SetHasOfflineOps(true);
  RecountAndAnnounce();
  s->finished = result == 0;
  return result;
}

namespace {

// Takes the copy to the named folder that the source message's operation
// recorded last; other copies keep their order.
void RemoveLastCopyTo(NeoOfflineImapOperation* op, const std::string& name) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < op->CopyCount(); ++i) {
    ENeoBlob text(nullptr);
    names.push_back(op->CopyDestinationText(i, &text) ? TextOf(text) : std::string());
  }
  for (size_t i = names.size(); i-- > 0;) {
    if (names[i] != name) continue;
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    while (op->CopyCount() > 0) op->RemoveFirstCopyTo();
    for (const std::string& kept : names) op->AddCopyTo(kept.c_str());
    return;
  }
}

// A copy of the header of a key in one summary added to another under
// the given key, offline body and all.
bool AddHeaderCopy(MailDB* from, uint32_t fromKey, MailDB* into, uint32_t key) {
  NeoMakeDatabaseCurrent(from->Database());
  MailMessageHdr* h = from->GetMailHdrForKey(fromKey);
  if (!h) return false;
  NeoMakeDatabaseCurrent(into->Database());
  auto* copy = new MailMessageHdr;
  copy->CopyWithOfflineBody(h, from->Database(), into->Database());
  h->release();
  copy->AssignKey(key);
  return into->AddHeader(copy, nullptr, true) == 0;
}

}  // namespace

int32_t OfflineIMAPUndoAction::DoUndo() {
  auto* source = source_ && source_->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(source_) : nullptr;
  auto* target = target_ && target_->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(target_) : nullptr;
  if (!source || !target || !pane_ || (kind_ != 2 && kind_ != 4) || !NET_WorkingOffline()) return kUndoFailed;
  const bool undoing = manager_ && manager_->State() == 1;
  ImapMailDB* from = source->OpenImapSummary(true);
  ImapMailDB* into = from ? target->OpenImapSummary(true) : nullptr;
  if (!into) {
    if (from) from->Close(false);
    return kUndoFailed;
  }
  const std::string targetName = target->OnlineName();
  int32_t result = kUndoDone;
  NeoMakeDatabaseCurrent(into->Database());
  NeoOfflineImapOperation* arrival = into->FindOrQueueOfflineOp(targetKey_, false);
  const bool arrived = arrival && (arrival->Kinds() & offlinekind::kMovedHere);
  if (arrival) arrival->release();
  if (undoing) {
    // Played back (or dropped) already: the server has the message there.
    if (!arrived || (removal_ == 64 && !AddHeaderCopy(into, targetKey_, from, key_))) {
      result = kUndoFailed;
    } else {
      NeoMakeDatabaseCurrent(from->Database());
      if (removal_ == 128) from->MarkImapDeleted(key_, false, nullptr);
      if (NeoOfflineImapOperation* op = from->FindOrQueueOfflineOp(key_, false)) {
        if (kind_ == 2) op->ClearMoveTo();
        else RemoveLastCopyTo(op, targetName);
        const bool empty = op->Kinds() == 0;
        op->release();
        if (empty) from->DiscardQueuedOp(key_);
      }
      NeoMakeDatabaseCurrent(into->Database());
      into->DiscardQueuedOp(targetKey_);
      into->DeleteMessage(targetKey_, nullptr, false);
    }
  } else {
    MailMessageHdr* taken = into->GetMailHdrForKey(targetKey_);
    if (taken) taken->release();
    if (arrived || taken || !AddHeaderCopy(from, key_, into, targetKey_)) {
      result = kUndoFailed;
    } else {
      NeoMakeDatabaseCurrent(into->Database());
      NeoOfflineImapOperation* op = into->FindOrQueueOfflineOp(targetKey_, true);
      if (!op || into->SetOpMoveDestination(op, source->OnlineName(), key_) != 0) result = kUndoFailed;
      if (op) op->release();
      NeoMakeDatabaseCurrent(from->Database());
      NeoOfflineImapOperation* departure = result == kUndoDone ? from->FindOrQueueOfflineOp(key_, true) : nullptr;
      if (departure) {
        if (kind_ == 2) {
          if (departure->Kinds() & offlinekind::kMove) departure->ClearMoveTo();
          departure->SetMoveTo(targetName.c_str());
        } else {
          departure->AddCopyTo(targetName.c_str());
        }
        departure->release();
        if (removal_ == 128) from->MarkImapDeleted(key_, true, nullptr);
        else if (removal_ == 64) from->DeleteMessage(key_, nullptr, false);
      } else {
        result = kUndoFailed;
      }
    }
  }
  into->Commit(false);
  into->Close(true);
  from->Commit(false);
  from->Close(true);
  source->SetHasOfflineOps(true);
  target->SetHasOfflineOps(true);
  target->RecountAndAnnounce();
  source->RecountAndAnnounce();
  return result;
}

int MSG_IMAPFolderInfoMail::DeleteAllMessagesOffline() {
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) return -1;
  // The headers go; queued operations stay, so that moves out of this
  // folder made before still reach the server ahead of the delete.
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->DeleteMessages(keys, nullptr);
  const MessageKey negative = db->FreeNegativeKey();
  NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(negative, true);
  if (op) {
    op->SetDeleteAll();
    op->release();
  }
  db->Commit(false);
  db->Close(true);
  SetHasOfflineOps(true);
  RecountAndAnnounce();
  return op ? 0 : -1;
}

// --- the stored password -------------------------------------------------------

namespace {

MSG_IMAPFolderInfoMail* FirstInbox(MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  if (folder->FolderKind() == 1 && (folder->FlagWord() & folderflag::kInbox))
    return static_cast<MSG_IMAPFolderInfoMail*>(folder);
  for (int i = 0; i < folder->ChildCount(); ++i)
    if (MSG_IMAPFolderInfoMail* found = FirstInbox(folder->ChildAt(i))) return found;
  return nullptr;
}

}  // namespace

MSG_IMAPFolderInfoMail* MSG_IMAPFolderInfoMail::HostInbox() {
  if (FlagWord() & folderflag::kInbox) return this;
  return fHost ? FirstInbox(fHost->RootFolder()) : nullptr;
}

void MSG_IMAPFolderInfoMail::StorePassword(const char* obscured) {
  ImapMailDB* db = OpenImapSummary(true);
  if (!db) return;
  if (NeoFolderInfo* info = db->GetFolderInfoRecord()) info->SetPasswordText(obscured ? obscured : "", db->Database());
  db->Close(true);
}

char* MSG_IMAPFolderInfoMail::StoredPassword() {
  MSG_IMAPFolderInfoMail* inbox = HostInbox();
  if (!inbox) return nullptr;
  ImapMailDB* db = inbox->OpenImapSummary(false);
  if (!db) return strdup("");
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  char* text = strdup(info ? info->PasswordText(db->Database()) : "");
  db->Close(false);
  return text;
}
