// The summary database base class. Kit failures never escape an entry
// point here: each is caught at the first frame of this file and turned
// into one of the mail library's error numbers.
#include "mail/store/msgdb.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "mail/store/articleset.h"
#include "mail/store/folderinfo.h"
#include "mail/store/hashstring.h"
#include "mail/store/msgflags.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"
#include "objdb/neoselect.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_msg.h"

// Keeps a folder's message headers, threads and totals in an object database file and answers
// look-ups, flag changes, deletions and listings over them. Open comes first, and the Close that
// brings the open count to zero deletes the object. A header goes to AddHeader directly or through
// the pending queue, is placed in a thread, then counted and announced to listeners. Header and
// thread records come back with a reference that the receiver releases. The kit works on one
// current database at a time, so methods make fDatabase current before using it; header walks
// carry their iterator in a HeaderWalk.
struct HeaderWalk {
  MessageDB* db;
  CNeoIndexIterator* it;
  bool first;
};

namespace {
// Plain pointers to the listed databases, without ownership. The array is made on first use by
// OpenDatabases and freed by CloseAll.
XPPtrArray* gOpen = nullptr;
bool gAutoOpenCache = true;
// -1 until the preference is first asked for, then 0 or 1. A later change of the preference has no
// effect while the program runs.
int gThreadWithoutRe = -1;

constexpr NeoTag kTagMhid = NeoTag4("mhid");
constexpr NeoTag kTagShid = NeoTag4("shid");

// The result is assigned only inside the caught call, so a kit failure leaves it null and reads to
// callers as a record that was not found.
template <class T>
T* Lookup(CNeoDatabase* db, int32_t classID, NeoID id, bool deep) {
  if (!db) return nullptr;
  T* found = nullptr;
  NeoCatch([&] { found = NeoCheckedCast<T>(NeoLookupObject(db, classID, id, deep)); });
  return found;
}
}  // namespace

bool MSG_ThreadWithoutRe() {
  if (gThreadWithoutRe < 0) {
    bool value = false;
    if (PREF_ReadBool("mail.thread_without_re", &value) != 0) value = false;
    gThreadWithoutRe = value ? 1 : 0;
  }
  return gThreadWithoutRe == 1;
}

MessageDB::MessageDB() = default;

// Listeners are told first, while the fields still exist. When Close led here, CloseFile has
// already cleared fDatabase, so a listener can no longer load headers through this object, and the
// flush finds the queue already emptied by Close.
MessageDB::~MessageDB() {
  NotifyAnnouncerClosing(this);
  FlushPendingHeaders();
  delete fThreadCursor;
  free(fPath);
  delete fNewSet;
}

// --- the open list ----------------------------------------------------------

XPPtrArray* MessageDB::OpenDatabases() {
  if (!gOpen) gOpen = new XPPtrArray;
  return gOpen;
}

void MessageDB::AddToOpenList(MessageDB* db) { OpenDatabases()->Append(db); }

// Paths are compared byte for byte, so two spellings of the same file count as two databases.
MessageDB* MessageDB::FindOpen(const char* path) {
  if (!gOpen || !path) return nullptr;
  for (int i = 0; i < gOpen->Count(); ++i) {
    auto* db = static_cast<MessageDB*>(gOpen->Item(i));
    if (db->fPath && strcmp(db->fPath, path) == 0) return db;
  }
  return nullptr;
}

int MessageDB::IndexInOpenList(MessageDB* db) { return gOpen ? gOpen->FindFrom(0, db) : -1; }

void MessageDB::RemoveFromOpenList(MessageDB* db) {
  if (gOpen) gOpen->RemoveItem(db);
}

void MessageDB::CloseAll() {
  if (!gOpen) return;
  while (gOpen->Count() > 0) {
    // Works from the end because ForceClose normally takes the entry off the list and deletes the
    // object. Afterwards db may dangle, so it is only compared as a pointer. An entry whose open
    // count was already 0 is not closed by ForceClose and is removed here, without which the loop
    // would not end.
    auto* db = static_cast<MessageDB*>(gOpen->Item(gOpen->Count() - 1));
    db->ForceClose();
    if (gOpen->Count() > 0 && gOpen->Item(gOpen->Count() - 1) == db) gOpen->RemoveItem(db);
  }
  delete gOpen;
  gOpen = nullptr;
}

bool MessageDB::AutoOpenCache() { return gAutoOpenCache; }

bool MessageDB::SetAutoOpenCache(bool value) {
  bool old = gAutoOpenCache;
  gAutoOpenCache = value;
  return old;
}

// Does nothing for an object that is not on the open list, and then answers 0.
MsgError MessageDB::CloseIfListed(bool commit) { return IndexInOpenList(this) >= 0 ? Close(commit) : 0; }

// --- opening and closing ----------------------------------------------------

MsgError MessageDB::OpenFile(const char* path, bool create) {
  // Remembered so that the failure exits below can make the earlier database current again. On
  // success the newly opened one stays current.
  CNeoDatabase* previous = NeoCurrentDatabase();
  // The copy is made before the old path is freed, so running out of memory here leaves fPath as
  // it was.
  char* copy = path ? strdup(path) : nullptr;
  if (!copy) return MsgErrOutOfMemory;
  free(fPath);
  fPath = copy;

  auto* db = new (std::nothrow) CVellumoDatabase();
  if (!db) return MsgErrOutOfMemory;
  db->setFileName(path);
  NeoMakeDatabaseCurrent(db);
  db->setAppFormatNumber(kSummaryFormatCurrent);

  bool created = false;
  if (!db->fileExists()) {
    // A missing file is an error unless create is set; the short circuit then skips createFile
    // altogether. Both cases give MsgErrSummaryMissing.
    bool failed = !create || NeoCatch([&] { db->createFile(); });
    if (failed) {
      delete db;
      NeoMakeDatabaseCurrent(previous);
      return MsgErrSummaryMissing;
    }
    created = true;
  }
  // Set before the open because CheckIndexes and CreateFolderInfoRecord, called inside the guarded
  // block, work through fDatabase.
  fDatabase = db;
  int32_t opened = 0;
  MsgError answer = 0;
  int16_t code = 0;
  // Two kinds of failure leave this block: an error number from open, kept in opened, and a raised
  // kit failure, kept in code. The first ends the block early with nothing loaded; the second can
  // strike at any step, also after the folder record was loaded.
  bool raised = NeoCatch(
      [&] {
        opened = db->open(O_RDWR);
        if (opened != 0) return;
        if (!created) {
          // Only files that existed before need this; a file just created has no older format to
          // bring up to date. It comes before the first look-up.
          CheckIndexes();
          // The folder record has the fixed id 1, the one CreateFolderInfoRecord gives it. A file
          // without that record gets a new one below.
          fFolderInfo = static_cast<NeoFolderInfo*>(NeoLookupObject(db, NeoFolderInfo::kClassID, 1, true));
        }
        if (!fFolderInfo) {
          MsgError made = CreateFolderInfoRecord();
          if (made) answer = made;
        }
        if (fFolderInfo) {
          // A differing version refuses the file as out of date. SetSummaryValid(false) relies on
          // this test, since it stores version 0 to have the file refused at the next open.
          if (fFolderInfo->Version() != SummaryVersion()) {
            answer = MsgErrSummaryOutOfDate;
          } else {
            // ReplaceSummaryFile opens a second file into the same object, so a set from the
            // earlier file may still be here.
            delete fNewSet;
            fNewSet = ArticleSet::CreateFromText(fFolderInfo->NewSetText());
          }
        }
      },
      &code);
  // The open answered an error without raising, so the database is deleted without a close. The
  // branch further down, for a raised failure or a refused version, closes first.
  if (!raised && opened != 0) {
    fDatabase = nullptr;
    delete db;
    NeoMakeDatabaseCurrent(previous);
    return opened == kNeoNotRecognised ? MsgErrSummaryOutOfDate : MsgErrSummaryOpenFailed;
  }
  if (raised) answer = code == kNeoNotRecognised ? MsgErrSummaryOutOfDate : MsgErrSummaryOpenFailed;
  if (answer) {
    // The folder record belongs to the database about to be closed, so its reference is given back
    // before the close.
    if (fFolderInfo) {
      fFolderInfo->release();
      fFolderInfo = nullptr;
    }
    NeoCatch([&] { db->close(false); });
    fDatabase = nullptr;
    delete db;
    NeoMakeDatabaseCurrent(previous);
    return answer;
  }
  return 0;
}

MsgError MessageDB::CreateFolderInfoRecord() {
  NeoFolderInfo* info = NewFolderInfoRecord();
  if (!info) return MsgErrOutOfMemory;
  // The fixed id under which OpenFile looks for the record.
  info->setID(1);
  info->NoteHighKey(0, true);
  info->SetVersion(SummaryVersion());
  info->noteChange(kNeoChanged);
  // Ours before the insert: a damaged file's failure inside it leaves the
  // record to the opener's clean-up (the index holds references of its own).
  fFolderInfo = info;
  fDatabase->insertObject(info);
  // Committed at once, so that a file just created already holds its folder record and version.
  fDatabase->commit(false, 1, nullptr);
  return 0;
}

MsgError MessageDB::Open(const char* path, bool create) {
  MsgError result = OpenFile(path, create);
  // Only a successful open counts, so a failed Open must not be paired with a Close.
  if (result == 0) ++fOpenCount;
  return result;
}

MsgError MessageDB::Close(bool commit) {
  // Earlier closes only lower the count. The last one flushes queued headers while the database is
  // still open, then closes the file, leaves the list and deletes the object, so the caller must
  // not touch it afterwards.
  if (--fOpenCount > 0) return 0;
  FlushPendingHeaders();
  CloseFile(commit);
  RemoveFromOpenList(this);
  delete this;
  return 0;
}

MsgError MessageDB::ForceClose() {
  MsgError result = 0;
  while (fOpenCount > 0) {
    // Noted before the call because Close deletes the object when the count is 1; reading
    // fOpenCount afterwards would touch freed memory. With a count of 3, Close runs three times
    // and the loop breaks on the third without testing its condition again.
    bool last = fOpenCount == 1;
    result = Close(true);
    if (last || result) break;
  }
  return result;
}

MsgError MessageDB::CloseFile(bool commit) {
  if (!fDatabase) return 0;
  // A changed folder record forces a commit even when the caller asked for none, so changed totals
  // are not lost.
  if (commit || (fFolderInfo && fFolderInfo->changeKind() != kNeoUnchanged)) Commit(false);
  if (fFolderInfo) {
    fFolderInfo->release();
    fFolderInfo = nullptr;
  }
  CVellumoDatabase* db = fDatabase;
  bool failed = NeoCatch([&] {
    db->close(false);
    if (NeoCurrentDatabase() == db) NeoMakeDatabaseCurrent(nullptr);
  });
  // Repeated outside the guarded block because a failure in close skips the test inside it.
  // Without this the kit's current database could point at the object deleted on the next line.
  if (NeoCurrentDatabase() == db) NeoMakeDatabaseCurrent(nullptr);
  delete db;
  fDatabase = nullptr;
  return failed ? MsgErrFailure : 0;
}

MsgError MessageDB::Commit(bool compact) {
  if (!fDatabase) return MsgErrFailure;
  NeoMakeDatabaseCurrent(fDatabase);
  if (fFolderInfo) {
    // The set of new messages lives in memory between commits. Each commit writes it as text into
    // the folder record, from which OpenFile builds it again; a missing set is stored as an empty
    // text.
    char* text = fNewSet ? fNewSet->Output() : nullptr;
    fFolderInfo->SetNewSetText(text ? text : "");
    free(text);
  }
  int32_t result = 0;
  bool failed = NeoCatch([&] { result = fDatabase->commit(compact, 1, nullptr); });
  return failed || result ? MsgErrCommitFailed : 0;
}

MsgError MessageDB::SetSummaryValid(bool valid) {
  // Only the invalid direction does anything: a summary cannot be declared valid again through
  // this call.
  if (valid) return 0;
  if (!fFolderInfo || !fDatabase) return MsgErrFailure;
  NeoMakeDatabaseCurrent(fDatabase);
  // Version 0 makes the next OpenFile refuse the file as out of date, so SummaryVersion() must not
  // answer 0 for a usable summary. If even this commit fails, the database's length is set to 0
  // instead.
  fFolderInfo->SetVersion(0);
  fFolderInfo->noteChange(kNeoChanged);
  if (Commit(false) != 0) NeoCatch([&] { fDatabase->setLength(0); });
  return 0;
}

void MessageDB::CheckIndexes() {
  bool old = false;
  if (CNeoFormat* in = fDatabase->getInputFormat()) {
    int32_t n = in->appNumber();
    // Files in this range of format numbers have their indexes reconciled even if both indexes
    // looked for below are present.
    old = n >= kSummaryFormatFirst && n <= 2000013;
  }
  CNeoMetaClass* header = CNeoMetaClass::forClassID(NeoMessageHdr::kClassID);
  CNeoMetaClass* thread = CNeoMetaClass::forClassID(NeoThreadMessageHdr::kClassID);
  // The two tags serve HeaderForMessageIdRef and ThreadForSubject. If either class or index is
  // missing, those look-ups could not work, so the indexes are reconciled.
  bool missing = !header || header->findIndex(kNeoULongIndexClass, kTagMhid) < 0 || !thread ||
                 thread->findIndex(kNeoULongIndexClass, kTagShid) < 0;
  if (old || missing) fDatabase->reconcileIndexes();
}

NeoFolderInfo* MessageDB::NewFolderInfoRecord() { return new NeoFolderInfo(); }

MsgError MessageDB::ReplaceSummaryFile(const char* fromFolder, const char* toFolder) {
  char* target = XP_FileTypePath(toFolder, XPFile_MailSummary);
  if (!target) return MsgErrOutOfMemory;
  // An open database on the target keeps its object, open count and listeners: CloseFile and
  // OpenFile swap only the file underneath. The file has to be closed before the rename replaces
  // it.
  MessageDB* open = FindOpen(target);
  if (open) open->CloseFile(true);
  MsgError result = 0;
  if (XP_FileRenameByType(fromFolder, XPFile_MailSummary, toFolder, XPFile_MailSummary) != 0) result = MsgErrFailure;
  else if (open) result = open->OpenFile(target, false);
  free(target);
  return result;
}

// --- look-ups ----------------------------------------------------------------

NeoMessageHdr* MessageDB::HeaderForKey(MessageKey key) {
  if (!fDatabase) return nullptr;
  NeoMakeDatabaseCurrent(fDatabase);
  // Message keys serve directly as object ids. The caller releases the header; null stands for a
  // closed database, an unknown key or a kit failure.
  return Lookup<NeoMessageHdr>(fDatabase, HeaderClassId(), key, true);
}

NeoMessageHdr* MessageDB::HeaderOrNull(MessageKey key) { return HeaderForKey(key); }

NeoThreadMessageHdr* MessageDB::ThreadById(uint32_t id) {
  if (!fDatabase) return nullptr;
  NeoMakeDatabaseCurrent(fDatabase);
  return Lookup<NeoThreadMessageHdr>(fDatabase, NeoThreadMessageHdr::kClassID, id, false);
}

bool MessageDB::ContainsKey(MessageKey key) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return false;
  h->release();
  // A successful test also reports the key to the folder record's high key, so this call is not a
  // pure query.
  if (fFolderInfo) fFolderInfo->NoteHighKey(key, false);
  return true;
}

NeoThreadMessageHdr* MessageDB::ThreadForSubject(NeoMessageHdr* header) {
  // Subject id 0 means that the header has no subject to match; looking it up could join unrelated
  // messages.
  if (!header || !fDatabase || header->SubjectId() == 0) return nullptr;
  NeoMakeDatabaseCurrent(fDatabase);
  CNeoUnsignedLongSelect select(kTagShid, static_cast<uint32_t>(header->SubjectId()));
  NeoThreadMessageHdr* found = nullptr;
  NeoCatch([&] {
    found = static_cast<NeoThreadMessageHdr*>(fDatabase->findObject(NeoThreadMessageHdr::kClassID, &select, false));
  });
  return found;
}

NeoMessageHdr* MessageDB::HeaderForMessageIdRef(uint32_t stringId) {
  if (!fDatabase || stringId == 0) return nullptr;
  NeoMakeDatabaseCurrent(fDatabase);
  CNeoUnsignedLongSelect select(kTagMhid, stringId);
  NeoMessageHdr* found = nullptr;
  NeoCatch(
      [&] { found = NeoCheckedCast<NeoMessageHdr>(fDatabase->findObject(NeoMessageHdr::kClassID, &select, true)); });
  return found;
}

NeoMessageHdr* MessageDB::HeaderForMessageId(const char* text) {
  if (!text || !fDatabase) return nullptr;
  std::string id = text;
  // Stored ids carry no angle brackets and have at most 199 characters, so the argument is brought
  // to that form first: "<a1@host>" is looked up as "a1@host".
  if (!id.empty() && id.front() == '<') id.erase(0, 1);
  if (!id.empty() && id.back() == '>') id.pop_back();
  if (id.size() > 199) id.resize(199);
  HashString* record = nullptr;
  NeoCatch([&] { record = HashString::FindText(id.c_str(), MessageIDString::kClassID, fDatabase, nullptr); });
  // Set again after the string look-up, whether or not it succeeded, so that the header look-up
  // below starts from this database.
  NeoMakeDatabaseCurrent(fDatabase);
  if (!record) return nullptr;
  NeoID sid = record->getID();
  record->release();
  return HeaderForMessageIdRef(sid);
}

MessageKey MessageDB::KeyForMessageId(const char* text) {
  NeoMessageHdr* h = HeaderForMessageId(text);
  if (!h) return kMsgKeyNone;
  MessageKey key = h->Key();
  h->release();
  return key;
}

NeoThreadMessageHdr* MessageDB::ThreadForHeader(NeoMessageHdr* header) {
  if (!header) return nullptr;
  NeoThreadMessageHdr* t = ThreadById(header->ThreadId());
  if (!t) return nullptr;
  // The thread id in the header is not taken on trust: the thread is answered only if it really
  // lists the key as a child. The child is needed just for this test and released at once.
  if (NeoMessageHdr* child = t->ChildForKey(header->Key())) {
    child->release();
    return t;
  }
  t->release();
  return nullptr;
}

NeoThreadMessageHdr* MessageDB::ThreadForKey(MessageKey key) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return nullptr;
  NeoThreadMessageHdr* t = ThreadForHeader(h);
  h->release();
  return t;
}

NeoThreadMessageHdr* MessageDB::ThreadForMessageId(const char* text) {
  MessageKey key = KeyForMessageId(text);
  return key == kMsgKeyNone ? nullptr : ThreadForKey(key);
}

uint32_t MessageDB::ThreadIdForKey(MessageKey key) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return kMsgKeyNone;
  uint32_t id = h->ThreadId();
  h->release();
  return id;
}

MessageKey MessageDB::ThreadRootKey(MessageKey key) {
  NeoThreadMessageHdr* t = ThreadForKey(key);
  if (!t) return kMsgKeyNone;
  // A negative child key means there is no first child, and becomes kMsgKeyNone.
  int64_t root = t->ChildKeyAt(0);
  t->release();
  return root < 0 ? kMsgKeyNone : static_cast<MessageKey>(root);
}

MsgError MessageDB::ThreadCount(NeoThreadMessageHdr* thread, uint32_t* count) {
  if (count) *count = thread ? thread->MessageCount() : 0;
  return 0;
}

// --- adding headers -------------------------------------------------------------

MsgError MessageDB::QueueNewHeader(NeoMessageHdr* header) {
  // Only the pointer is queued, without a reference, so the header must stay alive until
  // FlushPendingHeaders has passed it to AddHeader.
  fPending.Append(header);
  ++fPendingCount;
  return 0;
}

MsgError MessageDB::FlushPendingHeaders() {
  MsgError result = 0;
  // Queued headers are added in order and without notices. A failure does not stop the rest, and
  // the answer is that of the last header.
  for (int i = 0; i < fPending.Count(); ++i)
    result = AddHeader(static_cast<NeoMessageHdr*>(fPending.Item(i)), nullptr, false);
  fPending.Clear();
  fPendingCount = 0;
  return result;
}

MsgError MessageDB::InsertRecord(CNeoPersist* record) {
  if (!fDatabase) return MsgErrFailure;
  fDatabase->insertObject(record);
  return 0;
}

MsgError MessageDB::AddToThread(NeoMessageHdr* header, NeoThreadMessageHdr* thread, bool useReferences) {
  header->SetLevel(0);
  header->SetThreadId(thread->getID());
  thread->AddChild(header, this, useReferences);
  return 0;
}

MsgError MessageDB::AddNewThread(NeoMessageHdr* header) {
  NeoMakeDatabaseCurrent(fDatabase);
  auto* thread = new NeoThreadMessageHdr();
  if (!thread) return MsgErrOutOfMemory;
  // A thread is named by the key of the message that starts it.
  thread->setID(header->Key());
  thread->SetSubjectFrom(header->SubjectId(), fDatabase);
  fDatabase->insertObject(thread);
  // Read back from the stored thread instead of using the header's key, so that the header carries
  // the id the thread has after the insert.
  header->SetThreadId(thread->getID());
  AddToThread(header, thread, false);
  // Gives back the creating reference; the stored thread stays reachable through the database.
  thread->release();
  return 0;
}

MsgError MessageDB::AddHeader(NeoMessageHdr* header, bool* newThread, bool notify) {
  const bool withoutRe = MSG_ThreadWithoutRe();
  if (newThread) *newThread = false;
  if (!fDatabase) return MsgErrFailure;
  NeoMakeDatabaseCurrent(fDatabase);
  // Commits are spaced by the number of headers added since the last one. With fGrowingCommits, a
  // limit of 100 and nothing counted before, they come after 100 and another 100 headers, then
  // after 200, then 400, because the limit grows to the total added so far. Long runs thus commit
  // less and less often.
  if (fAddCounter >= fAutoCommit) {
    Commit(false);
    if (fGrowingCommits) {
      fAddedTotal += fAddCounter;
      fAutoCommit = std::max(fAutoCommit, fAddedTotal);
    }
    fAddCounter = 0;
  }
  // A null header is allowed; such a call only makes the commit above if it is due.
  if (!header) return 0;
  MsgError placed = 0;
  bool failed = NeoCatch([&] {
    NeoThreadMessageHdr* thread = nullptr;
    // Looks for a thread through the referenced message ids, from the first on, and stops at the
    // first hit. A reference without a string record, or with an empty text, ends the search.
    for (int32_t i = 0; i < header->ReferenceCount() && !thread; ++i) {
      HashString* ref = HashString::LookupRef(header->ReferenceId(i), MessageIDString::kClassID, fDatabase);
      if (!ref) break;
      std::string text = HashString::Text(ref);
      uint32_t uses = HashString::UseCount(ref);
      ref->release();
      if (text.empty()) break;
      // A string used only once can belong to no other message, so the costlier thread look-up is
      // skipped.
      if (uses > 1) thread = ThreadForMessageId(text.c_str());
      NeoMakeDatabaseCurrent(fDatabase);
    }
    // The subject is tried only when no reference led to a thread, and only for a header flagged
    // with kHasRe, unless the preference lifts that condition.
    if (!thread && (withoutRe || (header->FlagBits() & msgflag::kHasRe))) thread = ThreadForSubject(header);
    // The thread keeps the header once placed; the flags go out before.
    const bool unread = !(header->FlagBits() & msgflag::kRead);
    const bool isNew = header->FlagBits() & msgflag::kNew;
    // Whether a message is new is kept in fNewSet, not in the stored header, so the bit is taken
    // off here and the key is added to the set once placed.
    if (isNew) header->AndFlags(~msgflag::kNew);
    const uint32_t flags = header->FlagBits();
    // Holds the header through placing, counting and the notice; matched by the release at the end
    // of the block.
    header->addRef();
    if (thread) {
      header->SetThreadId(thread->getID());
      placed = AddToThread(header, thread, true);
      thread->release();
    } else {
      placed = AddNewThread(header);
      if (newThread) *newThread = true;
    }
    if (placed == 0) {
      // A key of 0 (a message at the start of its mailbox) becomes the
      // object id the database gives the record when it is stored.
      const MessageKey key = header->Key();
      if (isNew) AddToNewSet(key);
      if (fFolderInfo) {
        fFolderInfo->AddMessages(1);
        fFolderInfo->AddHeaders(1);
        if (unread) fFolderInfo->AddUnread(1);
        fFolderInfo->noteChange(kNeoChanged);
      }
      // kJustAdded goes out with the notice only and is not stored in the header.
      if (notify) NotifyKeyChanged(key, header->FlagBits() | msgflag::kJustAdded, nullptr);
    }
    (void)flags;
    header->release();
  });
  // Failed headers count towards the next commit too.
  ++fAddCounter;
  return failed ? MsgErrFailure : placed;
}

// --- reading state and flags --------------------------------------------------

MsgError MessageDB::IsHeaderRead(NeoMessageHdr* header, bool* out) {
  if (!header) return MsgErrKeyNotFound;
  if (out) *out = header->FlagBits() & msgflag::kRead;
  return 0;
}

MsgError MessageDB::IsRead(MessageKey key, bool* out) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return MsgErrKeyNotFound;
  MsgError r = IsHeaderRead(h, out);
  h->release();
  return r;
}

void MessageDB::SetHeaderFlag(NeoMessageHdr* header, bool set, uint32_t bits) {
  uint32_t f = header->FlagBits();
  if (set) {
    // Nothing is written if one of the bits is already set, so pass a single bit: flags 0x4 with
    // bits 0x6 would stay 0x4. With bits 0 only the changed mark is added, which SetHeaderPriority
    // uses.
    if (!(f & bits) || bits == 0) header->SetFlags(f | bits | msgflag::kChanged);
  } else if (f & bits) {
    header->SetFlags((f & ~bits) | msgflag::kChanged);
  }
}

MsgError MessageDB::MarkHeaderReadInDB(NeoMessageHdr* header, bool read, ChangeListener* instigator) {
  SetHeaderFlag(header, read, msgflag::kRead);
  RemoveFromNewSet(header->Key());
  if (fFolderInfo) {
    // Moves the unread total by one without looking at the old state. MarkHeaderRead keeps this
    // right by calling here only when the state really changes.
    fFolderInfo->AddUnread(read ? -1 : 1);
    fFolderInfo->noteChange(kNeoChanged);
  }
  NotifyKeyChanged(header->Key(), header->FlagBits(), instigator);
  return 0;
}

MsgError MessageDB::MarkHeaderRead(NeoMessageHdr* header, bool read, ChangeListener* instigator) {
  bool isRead = false;
  // Leaving early when nothing changes protects both the thread's unread count and the folder
  // total from being adjusted twice, and sends no notice.
  if (IsHeaderRead(header, &isRead) == 0 && isRead == read) return 0;
  if (NeoThreadMessageHdr* t = ThreadForKey(header->Key())) {
    t->AdjustUnread(read);
    t->release();
  }
  return MarkHeaderReadInDB(header, read, instigator);
}

MsgError MessageDB::MarkRead(MessageKey key, bool read, ChangeListener* instigator) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return MsgErrKeyNotFound;
  MsgError r = MarkHeaderRead(h, read, instigator);
  h->release();
  return r;
}

MsgError MessageDB::SetKeyFlag(MessageKey key, bool set, uint32_t bits, ChangeListener* instigator) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return MsgErrKeyNotFound;
  SetHeaderFlag(h, set, bits);
  // Taken before the release, since the header may be gone by the time the listeners are called.
  uint32_t flags = h->FlagBits();
  h->release();
  NotifyKeyChanged(key, flags, instigator);
  return 0;
}

namespace {
MsgError TestBit(MessageDB* db, MessageKey key, uint32_t bit, bool* out) {
  if (!out) return MsgErrKeyNotFound;
  NeoMessageHdr* h = db->HeaderForKey(key);
  if (!h) return MsgErrKeyNotFound;
  *out = h->FlagBits() & bit;
  h->release();
  return 0;
}
}  // namespace

MsgError MessageDB::SetReceiptRequested(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kReceiptWanted, i);
}
MsgError MessageDB::IsReceiptRequested(MessageKey k, bool* out) {
  return TestBit(this, k, msgflag::kReceiptWanted, out);
}
MsgError MessageDB::SetReceiptSent(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kReceiptSent, i);
}
MsgError MessageDB::IsReceiptSent(MessageKey k, bool* out) { return TestBit(this, k, msgflag::kReceiptSent, out); }
MsgError MessageDB::MarkReplied(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kReplied, i);
}
MsgError MessageDB::MarkForwarded(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kForwarded, i);
}
MsgError MessageDB::MarkFlag10000000(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kFlag10000000, i);
}
MsgError MessageDB::MarkMarked(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kMarked, i);
}
MsgError MessageDB::MarkOffline(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kOffline, i);
}
MsgError MessageDB::MarkImapDeleted(MessageKey k, bool s, ChangeListener* i) {
  return SetKeyFlag(k, s, msgflag::kImapDeleted, i);
}
MsgError MessageDB::IsMarked(MessageKey k, bool* out) { return TestBit(this, k, msgflag::kMarked, out); }

MsgError MessageDB::MarkThreadIgnored(NeoThreadMessageHdr* t, MessageKey key, bool ignore, ChangeListener* i) {
  // Ignored (0x2000) and watched (0x100) exclude each other: flags 0x100 become 0x2000. Taking the
  // mark off again does not bring back a watch it replaced.
  if (ignore) t->SetFlags((t->Flags() | 0x2000) & ~0x100u);
  else t->AndFlags(~0x2000u);
  NotifyKeyChanged(key, t->Flags(), i);
  return 0;
}

MsgError MessageDB::MarkThreadWatched(NeoThreadMessageHdr* t, MessageKey key, bool watch, ChangeListener* i) {
  // The mirror image of MarkThreadIgnored: watching clears 0x2000, and ending the watch leaves the
  // thread with neither mark.
  if (watch) t->SetFlags((t->Flags() | 0x100) & ~0x2000u);
  else t->AndFlags(~0x100u);
  NotifyKeyChanged(key, t->Flags(), i);
  return 0;
}

MsgError MessageDB::IsThreadIgnored(MessageKey key, bool* out) {
  if (!out) return MsgErrBadArgument;
  NeoThreadMessageHdr* t = ThreadForKey(key);
  if (!t) return MsgErrKeyNotFound;
  *out = t->Flags() & 0x2000;
  t->release();
  return 0;
}

bool MessageDB::AllMarkedImapDeleted(const XPUint32Array& keys) {
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    NeoMessageHdr* h = HeaderForKey(keys.Item(i));
    // A key without a header counts as not marked and makes the answer false; an empty list gives
    // true.
    if (!h) return false;
    bool on = h->FlagBits() & msgflag::kImapDeleted;
    h->release();
    if (!on) return false;
  }
  return true;
}

bool MessageDB::SetPriority(MessageKey key, int32_t priority) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return false;
  bool r = SetHeaderPriority(h, priority);
  h->release();
  return r;
}

bool MessageDB::SetHeaderPriority(NeoMessageHdr* header, int32_t priority) {
  // Only databases that answer AsMailDB() store a priority; the others answer false and leave the
  // header alone.
  if (!AsMailDB()) return false;
  header->SetPriority(priority);
  // No flag bit is meant: bits 0 just marks the header as changed.
  SetHeaderFlag(header, true, 0);
  return true;
}

// --- deletion -------------------------------------------------------------------

void MessageDB::RemoveHeaderRecord(NeoMessageHdr* header) {
  if (!header->getMark() && header->changeKind() != kNeoAdded && !header->fLaundry) return;
  int16_t code = 0;
  bool failed = NeoCatch(
      [&] {
        if (NeoThreadMessageHdr* t = ThreadForKey(header->Key())) {
          t->RemoveChild(header->Key());
          // A thread that loses its last message is removed unless it is watched or ignored. Those
          // stay as empty records so that the mark is kept for later messages.
          if (t->MessageCount() == 0 && !(t->Flags() & (0x100 | 0x2000))) fDatabase->removeObject(t);
          t->release();
        }
        // The chunk records of an offline body go with their header.
        if (header->classNumber() == MailMessageHdr::kClassID) {
          auto* mail = static_cast<MailMessageHdr*>(header);
          if (mail->FirstChunkId()) mail->DropOfflineBody(fDatabase);
        } else if (header->classNumber() == NewsMessageHdr::kClassID) {
          auto* news = static_cast<NewsMessageHdr*>(header);
          if (news->FirstChunkId()) news->DropOfflineBody(fDatabase);
        }
        fDatabase->removeObject(header);
      },
      &code);
  if (failed) {
    // The thread and the records may be half updated at this point, so the summary is declared
    // invalid before the failure is passed on to the next outer frame.
    SetSummaryValid(false);
    NeoRaiseFailure(code);
  }
}

MsgError MessageDB::DeleteHeader(NeoMessageHdr* header, ChangeListener* instigator, bool commit, bool notify) {
  NeoMakeDatabaseCurrent(fDatabase);
  // Set before the notice so that listeners can tell the deletion from the flags. The notice goes
  // out before RemoveHeaderRecord, while the header can still be looked up by its key.
  SetHeaderFlag(header, true, msgflag::kDeleted);
  RemoveFromNewSet(header->Key());
  bool read = false;
  IsHeaderRead(header, &read);
  if (fFolderInfo) {
    fFolderInfo->AddMessages(-1);
    fFolderInfo->AddHeaders(-1);
    // The read state decides the unread total: deleting a message that was already read must not
    // lower it.
    if (!read) fFolderInfo->AddUnread(-1);
    fFolderInfo->SetExpungedBytes(fFolderInfo->ExpungedBytes() + header->MessageSize());
    fFolderInfo->noteChange(kNeoChanged);
  }
  if (notify) NotifyKeyChanged(header->Key(), header->FlagBits(), instigator);
  RemoveHeaderRecord(header);
  if (commit) Commit(false);
  // Uses up the caller's reference; the header must not be released or used again after this call.
  header->release();
  return 0;
}

MsgError MessageDB::DeleteMessage(MessageKey key, ChangeListener* instigator, bool commit) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return MsgErrKeyNotFound;
  return DeleteHeader(h, instigator, commit, true);
}

MsgError MessageDB::DeleteMessages(const XPUint32Array& keys, ChangeListener* instigator) {
  if (!fDatabase) return MsgErrFailure;
  NeoMakeDatabaseCurrent(fDatabase);
  MsgError result = 0;
  for (uint32_t i = 0; i < keys.Count() && result == 0; ++i) {
    NeoMessageHdr* h = HeaderForKey(keys.Item(i));
    if (!h) {
      result = MsgErrKeyNotFound;
      break;
    }
    // Commits after the 1st, 301st, 601st deletion and so on. The first key without a header or
    // failing deletion ends the loop, but what was deleted before it stays deleted and is
    // committed below.
    result = DeleteHeader(h, instigator, i % 300 == 0, true);
  }
  Commit(false);
  return result;
}

MsgError MessageDB::UndoDeleteHeader(NeoMessageHdr* header) {
  MsgError r = AddHeader(header, nullptr, true);
  // SetHeaderFlag acts only on a bit that is set, so the bit is put on first; clearing it then
  // marks the header as changed in any case.
  header->OrFlags(msgflag::kDeleted);
  SetHeaderFlag(header, false, msgflag::kDeleted);
  if (fFolderInfo) {
    uint32_t bytes = fFolderInfo->ExpungedBytes();
    // The size is unsigned, so the subtraction stops at 0: with 500 bytes recorded and a message
    // of 800, the result is 0 and not a huge number.
    fFolderInfo->SetExpungedBytes(bytes > header->MessageSize() ? bytes - header->MessageSize() : 0);
    fFolderInfo->noteChange(kNeoChanged);
  }
  return r;
}

// --- walks -------------------------------------------------------------------------

MsgError MessageDB::BeginHeaderWalk(HeaderWalk** walk, NeoMessageHdr** header) {
  *walk = nullptr;
  *header = nullptr;
  if (!fDatabase) return MsgErrWalkFailed;
  NeoMakeDatabaseCurrent(fDatabase);
  // The walk and a first header are handed out only on success; the caller then releases each
  // header and ends the walk with EndHeaderWalk. On an error both outputs stay null, and an empty
  // database answers MsgErrNoMoreHeaders.
  auto* w = new HeaderWalk{this, nullptr, true};
  int16_t code = 0;
  bool damaged = false;
  bool failed = NeoCatch(
      [&] {
        w->it = fDatabase->makeIterator(HeaderClassId(), nullptr, true, true);
        *header = NeoCheckedCast<NeoMessageHdr>(w->it->objectAtCursor(), &damaged);
      },
      &code);
  // Damage reported by the cast makes the summary invalid, so that it is refused at its next
  // opening.
  if (damaged) SetSummaryValid(false);
  if (failed) {
    EndHeaderWalk(w);
    SetSummaryValid(false);
    // With a fail frame further out the failure is raised again for that frame; without one it
    // becomes an error number.
    if (NeoTopFailFrame()) NeoRaiseFailure(code);
    return MsgErrWalkFailed;
  }
  if (!*header) {
    EndHeaderWalk(w);
    return MsgErrNoMoreHeaders;
  }
  *walk = w;
  return 0;
}

MsgError MessageDB::BeginHeaderWalkFromEnd(HeaderWalk** walk, NeoMessageHdr** header) {
  *walk = nullptr;
  *header = nullptr;
  if (!fDatabase) return MsgErrWalkFailed;
  NeoMakeDatabaseCurrent(fDatabase);
  // As BeginHeaderWalk, but the last argument makes the iterator run from the end backwards, and
  // NextHeader follows that direction.
  auto* w = new HeaderWalk{this, fDatabase->makeIterator(HeaderClassId(), nullptr, true, false), true};
  bool damaged = false;
  *header = NeoCheckedCast<NeoMessageHdr>(w->it->objectAtCursor(), &damaged);
  if (damaged) SetSummaryValid(false);
  if (!*header) {
    EndHeaderWalk(w);
    return MsgErrNoMoreHeaders;
  }
  *walk = w;
  return 0;
}

MsgError MessageDB::NextHeader(HeaderWalk* walk, NeoMessageHdr** header) {
  *header = nullptr;
  // Answers the end for a null walk as well. Reaching the end does not free the walk; that stays
  // with EndHeaderWalk.
  if (!walk || !walk->it) return MsgErrNoMoreHeaders;
  NeoMakeDatabaseCurrent(fDatabase);
  int16_t code = 0;
  bool damaged = false;
  bool failed = NeoCatch([&] { *header = NeoCheckedCast<NeoMessageHdr>(walk->it->nextObject(), &damaged); }, &code);
  if (damaged) SetSummaryValid(false);
  if (failed) {
    SetSummaryValid(false);
    if (NeoTopFailFrame()) NeoRaiseFailure(code);
    return MsgErrNoMoreHeaders;
  }
  return *header ? 0 : MsgErrNoMoreHeaders;
}

void MessageDB::EndHeaderWalk(HeaderWalk* walk) {
  if (!walk) return;
  delete walk->it;
  delete walk;
}

MsgError MessageDB::NextUnreadHeader(HeaderWalk** walk, NeoMessageHdr** header) {
  NeoMessageHdr* h = nullptr;
  // A null *walk starts a new walk, otherwise the given one goes on. A caller therefore begins
  // with null, calls until an error and keeps the pointer untouched in between.
  MsgError r = *walk ? NextHeader(*walk, &h) : BeginHeaderWalk(walk, &h);
  while (r == 0) {
    bool read = true;
    if (IsHeaderRead(h, &read) == 0 && !read) {
      *header = h;
      return 0;
    }
    h->release();
    r = NextHeader(*walk, &h);
  }
  // The walk is ended and nulled here, so a later EndHeaderWalk by the caller is harmless. A
  // caller that stops earlier has to end it itself. A walk that could not begin also comes out as
  // MsgErrNoMoreHeaders.
  EndHeaderWalk(*walk);
  *walk = nullptr;
  *header = nullptr;
  return MsgErrNoMoreHeaders;
}

MessageKey MessageDB::HighestKey() {
  HeaderWalk* w = nullptr;
  NeoMessageHdr* h = nullptr;
  // The first header of a backward walk is the last in key order, so no other header is loaded.
  if (BeginHeaderWalkFromEnd(&w, &h) != 0) return kMsgKeyNone;
  MessageKey key = h->Key();
  h->release();
  EndHeaderWalk(w);
  return key;
}

MsgError MessageDB::ListAllKeys(XPUint32Array* keys) {
  HeaderWalk* w = nullptr;
  NeoMessageHdr* h = nullptr;
  MsgError r = BeginHeaderWalk(&w, &h);
  // Only a walk that could not begin is reported as an error; an empty database leaves keys as
  // they were and answers 0.
  if (r == MsgErrWalkFailed) return MsgErrOutOfMemory;
  while (r == 0) {
    keys->Append(h->Key());
    h->release();
    r = NextHeader(w, &h);
  }
  EndHeaderWalk(w);
  return 0;
}

MsgError MessageDB::ListKeysMatching(bool (*accept)(NeoMessageHdr*), XPUint32Array* keys) {
  HeaderWalk* w = nullptr;
  NeoMessageHdr* h = nullptr;
  MsgError r = BeginHeaderWalk(&w, &h);
  while (r == 0) {
    // Only the key is kept. The header is released right after the test, so accept must not hold
    // on to it without a reference of its own.
    if (accept(h)) keys->Append(h->Key());
    h->release();
    r = NextHeader(w, &h);
  }
  EndHeaderWalk(w);
  return 0;
}

MessageKey MessageDB::FreeNegativeKey() {
  // Keys are unsigned, so -128 is 0xffffff80 and lies at the far end of the walk. Each match moves
  // the candidate down by one, -1 and -2 are passed over, and another key ends the search. With
  // -128 and -129 taken and 7 the next key, the answer is -130. This needs the walk to deliver the
  // keys in falling order.
  MessageKey candidate = static_cast<MessageKey>(-128);
  HeaderWalk* w = nullptr;
  NeoMessageHdr* h = nullptr;
  MsgError r = BeginHeaderWalkFromEnd(&w, &h);
  while (r == 0) {
    MessageKey key = h->Key();
    h->release();
    if (key == candidate) {
      --candidate;
    } else if (key != static_cast<MessageKey>(-1) && key != static_cast<MessageKey>(-2)) {
      break;
    }
    r = NextHeader(w, &h);
  }
  EndHeaderWalk(w);
  return candidate;
}

// --- lines, key lists, the new set, bulk marking ------------------------------------

MsgError MessageDB::GetFullMessageLine(MessageKey key, FullMessageLine* line) {
  NeoMessageHdr* h = HeaderForKey(key);
  // A missing header leaves the line untouched and still answers 0, unlike GetMessageLine, which
  // reports MsgErrKeyNotFound.
  if (!h) return 0;
  h->FillFullLine(line, fDatabase);
  bool read = false;
  if (IsRead(key, &read) == 0 && read) line->flags |= 0x1;
  h->release();
  return 0;
}

MsgError MessageDB::GetMessageLine(MessageKey key, MessageLine* line) {
  NeoMessageHdr* h = HeaderForKey(key);
  if (!h) return MsgErrKeyNotFound;
  h->FillLine(line, fDatabase);
  bool read = false;
  if (IsRead(key, &read) == 0 && read) line->flags |= 0x1;
  // The new state comes from fNewSet, because AddHeader takes it out of the header's own flags.
  if (IsNew(key)) line->flags |= 0x10000;
  h->release();
  return 0;
}

bool MessageDB::AddKeyListIfNew(const MessageKey* keys, int32_t count) {
  // All keys are checked before the first is added, so a refusal leaves the list unchanged.
  for (int32_t i = 0; i < count; ++i)
    if (fKeyList.Find(keys[i]) >= 0) return false;
  for (int32_t i = 0; i < count; ++i) fKeyList.Append(keys[i]);
  return true;
}

bool MessageDB::IsInKeyList(MessageKey key) { return fKeyList.Find(key) >= 0; }

void MessageDB::RemoveFromKeyList(const MessageKey* keys, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Keys that are not in the list are passed over, and one entry is removed for each key given.
    int32_t at = fKeyList.Find(keys[i]);
    if (at >= 0) fKeyList.RemoveItems(static_cast<uint32_t>(at), 1);
  }
}

MsgError MessageDB::AddLaterEntry(MessageKey key, uint32_t time) {
  if (fFolderInfo) fFolderInfo->AddLaterEntry(key, time);
  return 0;
}

MsgError MessageDB::ProcessLaterList() {
  if (!fFolderInfo) return 0;
  const uint32_t now = static_cast<uint32_t>(::time(nullptr));
  for (int32_t i = 0; i < fFolderInfo->LaterCount();) {
    uint32_t when = 0;
    int32_t key = fFolderInfo->LaterEntry(i, &when);
    // An entry is due only once its time has passed; one for the current second waits for the next
    // call. It is dropped even if its message is no longer there to be marked unread.
    if (when < now) {
      MarkRead(static_cast<MessageKey>(key), false, nullptr);
      fFolderInfo->RemoveLaterEntry(i);
    } else {
      // Advances only past an entry that stays, since a removal brings the next entry to the same
      // index.
      ++i;
    }
  }
  return 0;
}

void MessageDB::AddToNewSet(MessageKey key) {
  if (!fNewSet) fNewSet = ArticleSet::Create();
  if (fNewSet) fNewSet->Add(static_cast<int32_t>(key));
}

void MessageDB::RemoveFromNewSet(MessageKey key) {
  if (fNewSet) fNewSet->Remove(static_cast<int32_t>(key));
}

bool MessageDB::IsNew(MessageKey key) { return fNewSet && fNewSet->IsMember(static_cast<int32_t>(key)); }
bool MessageDB::HasNewMessages() { return fNewSet && !fNewSet->IsEmpty(); }

MessageKey MessageDB::FirstNewKey() {
  if (!HasNewMessages()) return kMsgKeyNone;
  return static_cast<MessageKey>(fNewSet->FirstMember());
}

void MessageDB::ClearNewSet(bool notify) {
  if (fNewSet && notify) {
    while (!fNewSet->IsEmpty()) {
      MessageKey key = static_cast<MessageKey>(fNewSet->FirstMember());
      // Removed before the notice, so that IsNew already answers false when a listener asks. The
      // first member is fetched anew on each pass, which copes with listeners that change the set.
      fNewSet->Remove(static_cast<int32_t>(key));
      // Flags stay 0 for a key whose header is no longer there; the notice is sent all the same.
      uint32_t flags = 0;
      if (NeoMessageHdr* h = HeaderForKey(key)) {
        flags = h->FlagBits();
        h->release();
      }
      NotifyKeyChanged(key, flags, nullptr);
    }
  }
  delete fNewSet;
  fNewSet = nullptr;
}

uint32_t MessageDB::FlagsForView(NeoMessageHdr* header) {
  uint32_t flags = header->FlagBits();
  if (IsNew(header->Key())) flags |= 0x10000;
  bool read = false;
  if (IsRead(header->Key(), &read) == 0 && read) flags |= 0x1;
  return flags;
}

MsgError MessageDB::MarkAllRead(ViewContext* context, XPUint32Array* keys) {
  auto status = [&](int id, long n) {
    // Progress is optional: without a context or its callback the marking runs silently.
    if (!context || !context->ops || !context->ops->showProgressText) return;
    char text[101];
    snprintf(text, sizeof text, FE_MessageText(id), static_cast<int>(n));
    context->ops->showProgressText(context, text);
  };
  HeaderWalk* walk = nullptr;
  NeoMessageHdr* h = nullptr;
  long n = 0;
  MsgError r;
  while ((r = NextUnreadHeader(&walk, &h)) == 0) {
    if (n % 10 == 0) status(14931, n);
    if (keys) keys->Append(h->Key());
    MarkHeaderRead(h, true, nullptr);
    h->release();
    // Commits at the first message and then at every 200th, which bounds the work lost if the run
    // is broken off.
    if (n % 200 == 0) Commit(false);
    ++n;
  }
  EndHeaderWalk(walk);
  if (r != MsgErrNoMoreHeaders) return r;
  if (fFolderInfo) {
    // After a full pass no message is unread, so the total is set outright, which also clears any
    // drift left by earlier counting.
    fFolderInfo->SetUnreadCount(0);
    fFolderInfo->noteChange(kNeoChanged);
  }
  status(14932, n);
  return 0;
}

// --- thread listings ----------------------------------------------------------------

MsgError MessageDB::FindInThread(NeoThreadMessageHdr* thread, MessageKey key, int32_t* position) {
  // Both keys mean the start of the thread, which is how a listing begins with a cursor of 0.
  if (key == 0 || key == kMsgKeyNone) {
    *position = 0;
    return 0;
  }
  std::vector<NeoID> keys = thread->MemberKeys();
  // The search starts at the position passed in, and members before it are not seen. Callers
  // without a hint must set it to 0 first.
  for (size_t i = static_cast<size_t>(*position > 0 ? *position : 0); i < keys.size(); ++i)
    if (keys[i] == key) {
      *position = static_cast<int32_t>(i);
      return 0;
    }
  return MsgErrKeyNotFound;
}

MsgError MessageDB::FindInThreadById(uint32_t threadId, MessageKey key, NeoThreadMessageHdr** thread,
                                     int32_t* position) {
  *thread = ThreadById(threadId);
  // Once the thread is found, *thread is set even when the key is not among its members, so the
  // caller has to release it on that error too.
  if (!*thread) return MsgErrKeyNotFound;
  *position = 0;
  return FindInThread(*thread, key, position);
}

MsgError MessageDB::ListThreadFromKey(uint32_t threadId, int64_t* cursor, int32_t most, MessageKey* keys,
                                      uint8_t* flagBytes, int8_t* levels, int32_t* count) {
  NeoThreadMessageHdr* thread = nullptr;
  int32_t position = 0;
  // The cursor is the key to go on from. The closing value -1 turns into kMsgKeyNone here and
  // would start the thread over, so callers must stop when they see it.
  MsgError r = FindInThreadById(threadId, static_cast<MessageKey>(*cursor), &thread, &position);
  if (r != 0) {
    if (thread) thread->release();
    return r;
  }
  // Passes on the thread reference; ListThreadMessages releases it.
  return ListThreadMessages(thread, position, cursor, most, keys, flagBytes, levels, count);
}

MsgError MessageDB::ListThreadMessages(NeoThreadMessageHdr* thread, int32_t position, int64_t* cursor, int32_t most,
                                       MessageKey* keys, uint8_t* flagBytes, int8_t* levels, int32_t* count) {
  std::vector<NeoID> members = thread->MemberKeys();
  int32_t written = 0, visited = 0;
  size_t i = static_cast<size_t>(position);
  for (; i < members.size() && visited < most; ++i) {
    NeoMessageHdr* h = HeaderForKey(members[i]);
    if (!h) continue;  // a member that cannot be loaded is passed over
    // Deleted messages use up the allowance as well. With most 3 and members 10, 11 (deleted), 12
    // and 13, the call writes 10 and 12 and leaves the cursor at 13. A short count is therefore no
    // sign of the end; the cursor is.
    ++visited;
    if (h->FlagBits() & msgflag::kDeleted) {
      h->release();
      continue;
    }
    bool read = false;
    IsRead(h->Key(), &read);
    // Changes something only where IsRead differs from the header's own flag, so that the flag
    // byte written below agrees with IsRead.
    MarkHeaderRead(h, read, nullptr);
    // The thread line and collapsed marks are left only on the first message visited in this call.
    if (visited > 1) h->AndFlags(~(msgflag::kThreadLine | msgflag::kCollapsed));
    keys[written] = h->Key();
    // Keeps the low byte without bit 0x2: flags 0x10003 give 0x01.
    flagBytes[written] = static_cast<uint8_t>(h->FlagBits() & 0xfd);
    levels[written] = h->Level();
    ++written;
    h->release();
  }
  *cursor = i < members.size() ? static_cast<int64_t>(members[i]) : -1;
  *count = written;
  thread->release();
  return 0;
}

MsgError MessageDB::ListThreads(int64_t* cursor, bool unreadOnly, MessageKey* keys, uint32_t* flags, int8_t* levels,
                                int32_t most, int32_t* count, ThreadFilter* filter, int32_t* total) {
  *count = 0;
  if (!fDatabase) return MsgErrFailure;
  NeoMakeDatabaseCurrent(fDatabase);
  // A cursor of 0 starts a listing. For the calls that follow, the place is kept in fThreadCursor
  // and the number passed in is not used for seeking, so one object can run only one thread
  // listing at a time.
  if (*cursor == 0) {
    delete fThreadCursor;
    fThreadCursor = nullptr;
    NeoCatch([&] { fThreadCursor = fDatabase->makeIterator(NeoThreadMessageHdr::kClassID, nullptr, false, true); });
    if (!fThreadCursor) return MsgErrOutOfMemory;
    fThreadCursor->rewind();
  } else if (!fThreadCursor) {
    return MsgErrKeyNotFound;
  }
  int removed = 0;
  NeoThreadMessageHdr* t = nullptr;
  NeoCatch([&] { t = static_cast<NeoThreadMessageHdr*>(fThreadCursor->objectAtCursor()); });
  if (*cursor != 0 && !t) return MsgErrKeyNotFound;
  for (int32_t visited = 0; t && visited < most; ++visited) {
    // The iterator moves on before t is dealt with, since an empty t may be removed from the
    // database below.
    NeoThreadMessageHdr* next = nullptr;
    NeoCatch([&] { next = static_cast<NeoThreadMessageHdr*>(fThreadCursor->nextObject()); });
    if (t->MessageCount() > 0) {
      if (total) *total += t->MessageCount();
      // With unreadOnly a thread without unread messages gives no header and is not listed, yet it
      // counts as visited. A call may thus answer few threads, or none, before the end.
      NeoMessageHdr* h = unreadOnly ? t->FirstUnreadChild(this) : t->ChildAt(0);
      if (h && (!filter || filter->Accept(t))) {
        keys[*count] = h->Key();
        levels[*count] = 0;
        // The watched and ignored bits belong to the thread and are copied over the header's own,
        // so that a stale mark on the header does not show.
        h->SetFlags((h->FlagBits() & ~0x2100u) | (t->Flags() & 0x2100));
        bool read = false;
        IsRead(h->Key(), &read);
        MarkHeaderRead(h, read, nullptr);
        // Adds 0x10 for a thread line and 0x8 if there is more than one message. Thread flags
        // 0x100, header flags 0x1 and three messages give 0x119.
        flags[*count] = (t->Flags() | 0x10 | h->FlagBits()) | (t->MessageCount() > 1 ? 0x8 : 0);
        ++*count;
      }
      if (h) h->release();
    } else if (!(t->Flags() & 0x2100) && removed < 10) {
      NeoCatch([&] { fDatabase->removeObject(t); });
      ++removed;
    }
    t->release();
    t = next;
  }
  // A thread left over is the one the iterator stands on, and the next call picks it up again with
  // objectAtCursor. Otherwise the listing is over: the cursor becomes -1 and the iterator is
  // freed.
  if (t) {
    *cursor = t->getID();
    t->release();
  } else {
    *cursor = -1;
    delete fThreadCursor;
    fThreadCursor = nullptr;
  }
  return 0;
}

MsgError MessageDB::ListUnreadThreadMessages(uint32_t threadId, int64_t* cursor, XPByteArray* stack, int32_t most,
                                             MessageKey* keys, uint8_t* flagBytes, int8_t* levels, int32_t* count) {
  NeoThreadMessageHdr* thread = nullptr;
  int32_t position = 0;
  MsgError r = FindInThreadById(threadId, static_cast<MessageKey>(*cursor), &thread, &position);
  if (r != 0) {
    if (thread) thread->release();
    return r;
  }
  std::vector<NeoID> members = thread->MemberKeys();
  int32_t written = 0;
  size_t i = static_cast<size_t>(position);
  // Here most limits the messages written, not those visited, so read and deleted ones cost
  // nothing.
  for (; i < members.size() && written < most; ++i) {
    NeoMessageHdr* h = HeaderForKey(members[i]);
    if (!h) continue;
    // The stack holds the levels of messages already listed and stays with the caller between
    // calls, so that a listing in parts keeps its indentation. Its lowest entry is never popped.
    // For levels 0 (unread), 1 (read), 2 (unread) and 1 (unread), the levels written are 0, 1 and
    // 1: the last message first pops the 1 left by the third.
    while (stack->Count() > 1 && h->Level() <= static_cast<int8_t>(stack->Item(stack->Count() - 1)))
      stack->RemoveItems(stack->Count() - 1, 1);
    bool read = true;
    if (!(h->FlagBits() & msgflag::kDeleted) && IsRead(h->Key(), &read) == 0 && !read) {
      MarkHeaderRead(h, false, nullptr);
      uint8_t level = stack->Count() ? static_cast<uint8_t>(stack->Item(stack->Count() - 1) + 1) : 0;
      stack->Append(level);
      keys[written] = h->Key();
      flagBytes[written] = static_cast<uint8_t>(h->FlagBits() & 0xfd);
      levels[written] = static_cast<int8_t>(level);
      ++written;
    }
    h->release();
  }
  *cursor = i < members.size() ? static_cast<int64_t>(members[i]) : -1;
  *count = written;
  thread->release();
  return 0;
}

MsgError MessageDB::FirstUnreadInThread(MessageKey key, MessageKey* outKey, MessageKey* outThreadKey) {
  NeoThreadMessageHdr* t = ThreadForKey(key);
  if (!t) return MsgErrKeyNotFound;
  MsgError r = 0;
  // A thread without unread messages answers 0 and leaves *outKey as it was.
  if (t->UnreadCount() != 0) {
    const uint32_t threadId = t->getID();
    int64_t cursor = 0;
    MessageKey keys[200];
    uint8_t flagBytes[200];
    int8_t levels[200];
    for (;;) {
      int32_t n = 0;
      r = ListThreadFromKey(threadId, &cursor, 200, keys, flagBytes, levels, &n);
      if (r != 0) break;
      // The search takes *outKey == kMsgKeyNone to mean nothing found yet, so the caller must set
      // it to that before the call.
      for (int32_t j = 1; j < n && *outKey == kMsgKeyNone; ++j)
        if (!(flagBytes[j] & 0x1)) {
          *outKey = keys[j];
          // This is the key the caller passed in, not the key of the thread's first message.
          if (outThreadKey) *outThreadKey = key;
        }
      if (n < 200 || cursor == -1 || *outKey != kMsgKeyNone) break;
    }
  }
  t->release();
  return r;
}

MsgError MessageDB::MarkReadByDate(uint32_t from, uint32_t to, ViewContext* context, XPUint32Array* keys) {
  auto status = [&](int id, long n) {
    if (!context || !context->ops || !context->ops->showProgressText) return;
    char text[101];
    snprintf(text, sizeof text, FE_MessageText(id), static_cast<int>(n));
    context->ops->showProgressText(context, text);
  };
  HeaderWalk* walk = nullptr;
  NeoMessageHdr* h = nullptr;
  long n = 0;
  MsgError r = BeginHeaderWalk(&walk, &h);
  while (r == 0) {
    bool read = true;
    // The range leaves out from and includes to: with 100 and 200, a message dated 100 stays as it
    // is and one dated 200 is marked.
    if (h->Date() > from && h->Date() <= to && IsRead(h->Key(), &read) == 0 && !read) {
      if (keys) keys->Append(h->Key());
      MarkHeaderRead(h, true, nullptr);
      if (n % 10 == 0) status(14931, n);
      // Commits at the first message marked and at every 1000th after it. The unread total needs
      // no resetting here, because MarkHeaderRead lowers it message by message.
      if (n % 1000 == 0) Commit(false);
      ++n;
    }
    h->release();
    r = NextHeader(walk, &h);
  }
  EndHeaderWalk(walk);
  // Running out of headers is the normal end, also for an empty database; a walk that could not
  // begin is passed on as an error.
  if (r != MsgErrNoMoreHeaders) return r;
  status(14932, n);
  return 0;
}
