// Local messages as IMAP folders take them: their IMAP flags, their text
// without the mailbox file's framing, and the offline copy into an IMAP
// folder's offline store.
#include <cstdio>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/offlineop.h"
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

// The queued operation of a local message (class 34 is stored in every
// summary), made with the message's flags when it has none.
NeoOfflineImapOperation* LocalOfflineOp(MailDB* db, uint32_t key) {
  CNeoDatabase* base = db ? db->Database() : nullptr;
  if (!base) return nullptr;
  NeoMakeDatabaseCurrent(base);
  NeoOfflineImapOperation* op = nullptr;
  NeoCatch([&] {
    op = static_cast<NeoOfflineImapOperation*>(NeoLookupObject(base, NeoOfflineImapOperation::kClassID, key, false));
  });
  if (op) return op;
  op = new NeoOfflineImapOperation();
  op->SetMessageKey(key);
  uint16_t flags = 0;
  if (MailMessageHdr* h = db->GetMailHdrForKey(key)) {
    flags = MSG_ImapFlagsOf(h->FlagBits());
    h->release();
  }
  op->SetNewFlagsOnly(flags);
  if (NeoCatch([&] { base->insertObject(op); })) {
    op->release();
    return nullptr;
  }
  return op;
}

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
    NeoOfflineImapOperation* departure = arrival ? LocalOfflineOp(s->sourceSummary, key) : nullptr;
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
