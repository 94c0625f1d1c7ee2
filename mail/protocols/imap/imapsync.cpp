// Bringing the main thread's picture of the selected mailbox up to date:
// the undo of a deletion, the flags of messages not known yet, EXPUNGE once
// enough deleted messages piled up, the mailbox status to the folder and
// the headers and bodies it asks for; flag changes on the server and the
// new-mail check. Runs on the connection's thread; the folder is reached
// through events.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapurl.h"
#include "net/netload.h"
#include "prefs/prefapi.h"

namespace {

// Yields null when the connection has no active entry, so each library callback below may be
// handed a null context.
ViewContext* ContextOfLoad(TSkeinwalkImapConnection* c) {
  ConnectionEntry* e = c->ActiveEntry();
  return e ? e->context : nullptr;
}

// Carries the spec to the main thread and two UID lists back. It lives on the poster's stack, and
// the poster releases both lists with free(), so the callback has to allocate them with malloc.
struct SpecRecord {
  ImapMailboxSpec* spec;
  uint32_t* headerUids;
  int32_t headerCount;
  uint32_t* bodyUids;
  int32_t bodyCount;
};

void SelectedMailboxEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<SpecRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->selectedMailbox)
    lib->selectedMailbox(ContextOfLoad(c), r->spec, &r->headerUids, &r->headerCount, &r->bodyUids, &r->bodyCount);
  // Signalled even when no callback is registered, because the poster waits for it and would
  // otherwise stay blocked.
  c->SignalEventCompletion();
}

// Owns the spec and frees it once the callback returns, or at once if there is none; nobody waits,
// so there is no completion to signal.
void MailboxStatusEvent(void* connection, void* spec) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->mailboxStatus) lib->mailboxStatus(ContextOfLoad(c), static_cast<ImapMailboxSpec*>(spec));
  IMAP_FreeMailboxSpec(static_cast<ImapMailboxSpec*>(spec));
}

// Holds its own copies of host and mailbox, since the poster goes on without waiting and frees its
// mailbox string right away.
struct FlagsRecord {
  uint32_t uid;
  uint16_t flags;
  std::string host, mailbox;
};

void MessageFlagsEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<FlagsRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->messageFlags)
    lib->messageFlags(ContextOfLoad(c), r->host.c_str(), r->mailbox.c_str(), r->uid, r->flags);
  delete r;
}

void FolderNeedsUpdateEvent(void* connection, void*) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->folderNeedsUpdate) lib->folderNeedsUpdate(ContextOfLoad(c));
}

void SearchHitsEvent(void* connection, void* line) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->searchHits) lib->searchHits(ContextOfLoad(c), static_cast<const char*>(line));
  c->SignalEventCompletion();
}

void NewMailStateEvent(void* connection, void* state) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  // The state travels in the pointer value itself, so there is nothing to allocate or free.
  if (lib && lib->newMailState) lib->newMailState(static_cast<int32_t>(reinterpret_cast<intptr_t>(state)));
  c->SignalEventCompletion();
}

bool Succeeded(TImapServerState& state) { return state.CanContinue() && !state.CommandFailed(); }

}  // namespace

void TSkeinwalkImapConnection::SyncSelectedMailbox(bool handleUndo) {
  if (DeathRequested()) return;
  TIMAPUrl* url = CurrentUrl();
  if (serverState_.MessageCount() > 0) {
    char* ids = url ? url->MessageIdsCopy() : nullptr;
    // A leading sign on the message ids asks for a change of the deleted flag: "-12" removes
    // \Deleted from UID 12, "+12" sets it again. The sign is skipped before the set goes to Store.
    if (handleUndo && ids && (ids[0] == '-' || ids[0] == '+'))
      Store(ids + 1, ids[0] == '-' ? "-FLAGS (\\Deleted)" : "+FLAGS (\\Deleted)", true);
    free(ids);
    TImapFlagAndUidState* table = flagState_;
    int32_t known = table ? table->MessageCount() : 0;
    // With no table, known is 0 and the short circuit keeps DeletedCount from being called on
    // null. A table whose messages are all deleted is listed afresh as well.
    if (known == 0 || table->DeletedCount() == known) {
      FetchByKind("1:*", kFetchFlags, true, 0, 0, nullptr);
      int32_t threshold = IMAP_Prefs().expungeThreshold;
      PREF_ReadInt("mail.imap.expunge_threshold", &threshold);
      // DeletedCount is read after the listing because the fetch has just refilled the table.
      // Expunging happens only on this full-listing path.
      if (!DeathRequested() && table && table->DeletedCount() >= threshold && DeleteIsMoveToTrash()) Expunge();
    } else {
      char set[32];
      // Asks only for messages past the last known UID: with known UIDs 4, 7 and 9, UidAt(2) is 9
      // and the set becomes "10:*".
      snprintf(set, sizeof set, "%lu:*", static_cast<unsigned long>(table->UidAt(known - 1)) + 1);
      FetchByKind(set, kFetchFlags, true, 0, 0, nullptr);
    }
  } else if (!DeathRequested() && flagState_) {
    flagState_->ResetCount(false);
  }
  char* name = url ? url->SourceMailboxCopy() : nullptr;
  ImapMailboxSpec* spec = serverState_.NewMailboxStatus(name);
  free(name);
  if (!spec) {
    ReportOutOfMemory();
    return;
  }
  // A listing cut short may have left the table partly filled, so it is emptied and the folder is
  // told nothing.
  if (DeathRequested()) {
    IMAP_FreeMailboxSpec(spec);
    if (flagState_) flagState_->ResetCount(false);
    return;
  }
  if (url && url->Action() == kImapExpunge) spec->boxFlags |= 0x20;
  spec->hostName = HostName();
  spec->connection = this;
  spec->flagState = flagState_;
  SpecRecord r{spec, nullptr, 0, nullptr, 0};
  // Must wait: the handler writes the UID lists into r on this stack, and the spec is freed on the
  // next line.
  PostEvent(SelectedMailboxEvent, &r, true, true);
  IMAP_FreeMailboxSpec(spec);
  if (r.headerCount > 0 && !DeathRequested() && Succeeded(serverState_))
    FetchHeadersAndFlags(r.headerUids, r.headerCount);
  // Succeeded now reflects the header fetch if one ran, so a failure there also stops the bodies.
  if (r.bodyCount > 0 && !DeathRequested() && Succeeded(serverState_))
    FetchWithProgress(r.bodyUids, r.bodyCount, kFetchWholeMessageUnseen);
  free(r.headerUids);
  free(r.bodyUids);
  if (DeathRequested() && flagState_) flagState_->ResetCount(false);
}

void TSkeinwalkImapConnection::FetchHeadersAndFlags(const uint32_t* uids, int32_t count) {
  FetchWithProgress(uids, count, kFetchHeadersAndFlags);
  if (serverState_.MessageCount() > 0) FolderNeedsUpdate();
}

void TSkeinwalkImapConnection::FolderNeedsUpdate() { PostEvent(FolderNeedsUpdateEvent, nullptr, true, false); }

// Flags the server can't store are dropped silently, and if none is left no command is sent.
void TSkeinwalkImapConnection::ChangeFlags(const char* messageSet, bool byUid, uint16_t flags, bool add) {
  if (flags == 0 || !messageSet) return;
  uint16_t permanent = serverState_.PermanentSystemFlags();
  uint16_t user = serverState_.SupportedUserFlags();
  static const struct {
    uint16_t bit;
    const char* text;
  } kFlags[] = {{0x1, "\\Seen "},   {0x2, "\\Answered "},  {0x4, "\\Flagged "}, {0x8, "\\Deleted "},
                {0x10, "\\Draft "}, {0x40, "$Forwarded "}, {0x80, "$MDNSent "}};
  std::string text = add ? "+Flags (" : "-Flags (";
  bool any = false;
  for (const auto& f : kFlags) {
    if (!(flags & f.bit)) continue;
    // The two $ keywords are checked against the user flags through their own constants; the
    // backslash flags use the same bit in the permanent mask.
    bool storable = f.bit == 0x40   ? (user & kImapSupportsForwarded) != 0
                    : f.bit == 0x80 ? (user & kImapSupportsMdnSent) != 0
                                    : (permanent & f.bit) != 0;
    if (!storable) continue;
    text += f.text;
    any = true;
  }
  if (!any) return;
  // Each table text ends in a space, so the last one becomes the bracket: "+Flags (\Seen " turns
  // into "+Flags (\Seen)".
  text.back() = ')';
  Store(messageSet, text.c_str(), byUid);
}

// Sets the new-mail state to 0 for new messages, 1 for none and 2 when ImapState is not 2 and no
// check was made.
void TSkeinwalkImapConnection::FetchNewMessageFlags() {
  TImapFlagAndUidState* table = flagState_;
  if (!table) return;
  int32_t before = IMAP_NewMailState();
  int32_t state;
  if (serverState_.ImapState() == 2) {
    // NOOP gives the server an occasion to report a changed message count, which the comparison
    // below relies on.
    Noop();
    state = 1;
    if (static_cast<int32_t>(serverState_.MessageCount()) != table->MessageCount()) {
      int32_t known = table->MessageCount();
      uint32_t start = known == 0 || table->DeletedCount() == known ? 1 : table->UidAt(known - 1) + 1;
      char set[32];
      snprintf(set, sizeof set, "%lu:*", static_cast<unsigned long>(start));
      FetchByKind(set, kFetchFlags, true, 0, 0, nullptr);
      // A server answers "10:*" with its newest message even if that is UID 9, so the highest UID
      // has to reach start before anything counts as new.
      if (table->HighestLiveUid() >= start && table->NewestIsNew()) state = 0;
    }
  } else {
    state = 2;
  }
  IMAP_SetNewMailState(state);
  if (state != before) NotifyNewMailState(state);
}

void TSkeinwalkImapConnection::NotifyNewMailState(int32_t state) {
  IMAP_SetNewMailState(state);
  PostEvent(NewMailStateEvent, reinterpret_cast<void*>(static_cast<intptr_t>(state)), true, true);
}

void TSkeinwalkImapConnection::ReportMessageFlags(uint16_t flags, uint32_t uid) {
  // A flag listing ends in the flag table the selection hands over whole.
  if (listingFlags_ || serverState_.ImapState() != 2) return;
  TIMAPUrl* url = CurrentUrl();
  char* mailbox = url ? url->SourceMailboxCopy() : nullptr;
  if (!mailbox) return;
  // A null host name becomes "", since a std::string can't be built from null.
  auto* r = new (std::nothrow) FlagsRecord{uid, flags, HostName() ? HostName() : "", mailbox};
  free(mailbox);
  if (!r) {
    ReportOutOfMemory();
    return;
  }
  // The handler deletes the record; if posting fails it never runs, so the record is deleted here.
  if (!PostEvent(MessageFlagsEvent, r, true, false)) delete r;
}

void TSkeinwalkImapConnection::ReportSearchHits(const char* line) {
  // The line is only lent, which works because the post waits until the handler is done.
  if (reportSearchHits_) PostEvent(SearchHitsEvent, const_cast<char*>(line), true, true);
}

// Takes over the spec. It shares the handler of SyncSelectedMailbox, but UIDs the folder asks for
// are freed without a fetch.
void TSkeinwalkImapConnection::ReportMailboxSpec(ImapMailboxSpec* spec) {
  SpecRecord r{spec, nullptr, 0, nullptr, 0};
  PostEvent(SelectedMailboxEvent, &r, true, true);
  free(r.headerUids);
  free(r.bodyUids);
  IMAP_FreeMailboxSpec(spec);
}

void TSkeinwalkImapConnection::ReportMailboxStatus(ImapMailboxSpec* spec) {
  // Ownership passes to the event when posting succeeds; the caller must not touch the spec
  // afterwards in either case.
  if (!PostEvent(MailboxStatusEvent, spec, true, false)) IMAP_FreeMailboxSpec(spec);
}
