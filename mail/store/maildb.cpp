// Local mail summaries and the in-place status rewrite.
#include "mail/store/maildb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mail/store/folderinfo.h"
#include "mail/store/msgflags.h"
#include "mail/store/offlineop.h"
#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neoiterator.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {
// The file's size clamped to the 32 bits the record stores.
uint32_t Size32(const struct stat& st) {
  // Stamping and checking use the same clamp, so a mailbox above 4 GB still matches its own stored
  // size of 4294967295.
  return st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
}

int SeekTo(FILE* f, long offset) {
  int r;
  // A seek interrupted by a signal is repeated. errno is looked at just after a failure, since a
  // success need not reset it.
  do r = fseek(f, offset, SEEK_SET);
  while (r != 0 && errno == EINTR);
  return r;
}
}  // namespace

namespace {
// While this is null, GetFolder can answer nothing but the folder already cached.
MSG_SummaryFolderResolver gFolderResolver = nullptr;
}  // namespace

void MSG_SetSummaryFolderResolver(MSG_SummaryFolderResolver resolver) { gFolderResolver = resolver; }

MailDB::MailDB() = default;

void* MailDB::GetFolder() {
  if (void* cached = MessageDB::GetFolder()) return cached;
  if (!gFolderResolver || !fFolderPath) return nullptr;
  void* folder = gFolderResolver(fMaster, fFolderPath);
  // A found folder is cached. A miss is not, so the resolver is asked again at the next call, when
  // the folder tree may have been built.
  if (folder) SetFolder(folder);
  return folder;
}

MailDB::~MailDB() {
  free(fFolderPath);
  if (fFolderFile) fclose(fFolderFile);
}

MsgError MailDB::SetFolderPath(const char* path) {
  // The copy is made before the old path is freed: running out of memory leaves the old path in
  // place, and path may even be the current one.
  char* copy = path ? strdup(path) : nullptr;
  if (path && !copy) return MsgErrOutOfMemory;
  free(fFolderPath);
  fFolderPath = copy;
  return 0;
}

MailMessageHdr* MailDB::GetMailHdrForKey(MessageKey key) { return static_cast<MailMessageHdr*>(HeaderForKey(key)); }

MsgError MailDB::OpenSummary(const char* folderPath, bool create, MailDB** database, bool upgrading) {
  return OpenSummaryOf(
      folderPath, create, database, upgrading, [] { return static_cast<MailDB*>(new (std::nothrow) MailDB()); }, false,
      nullptr);
}

MsgError MailDB::OpenSummaryOf(const char* folderPath, bool create, MailDB** database, bool upgrading,
                               MailDB* (*make)(), bool imap, bool* createdNew) {
  *database = nullptr;
  if (createdNew) *createdNew = false;
  char* summary = XP_FileTypePath(folderPath, XPFile_MailSummary);
  if (!summary) return MsgErrOutOfMemory;
  if (AutoOpenCache()) {
    // A summary that is already open is shared and gains a reference. This way skips the version
    // and date checks below and answers 0, with createdNew still false.
    if (MessageDB* open = FindOpen(summary)) {
      free(summary);
      if (open->Database()) NeoMakeDatabaseCurrent(open->Database());
      open->AddOpenReference();
      *database = open->AsMailDB();
      return 0;
    }
  }
  struct stat sst;
  // This has to be tested before Open, which can make the file itself.
  const bool created = create && stat(summary, &sst) != 0;
  MailDB* db = make();
  if (!db) {
    free(summary);
    return MsgErrOutOfMemory;
  }
  db->SetFolderPath(folderPath);
  struct stat st;
  const bool folderExists = XP_FileStatByType(folderPath, &st, XPFile_MailFolder) == 0;
  MsgError result = db->Open(summary, create);
  free(summary);
  if (result != 0) {
    delete db;
    return result;
  }
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  // A missing info record or another version makes the summary stale in every mode. The comparison
  // with the mailbox file is skipped for a new summary, a missing mailbox and an upgrading caller;
  // StampSummaryValid relies on the last, as it opens summaries that no longer match.
  bool stale = !info || info->Version() != kSummaryVersion;
  // An IMAP summary has no mailbox file's date to match, only its size.
  if (!stale && !created && folderExists && !upgrading)
    stale = imap ? info->FolderSize() != Size32(st)
                 : info->FolderSize() != Size32(st) || info->FolderDate() != static_cast<uint32_t>(st.st_mtime) ||
                       info->UnreadCount() < 0;
  if (stale) {
    db->ForceClose();
    return MsgErrSummaryOutOfDate;
  }
  if (AutoOpenCache()) AddToOpenList(db);
  *database = db;
  if (created && db->Path()) chmod(db->Path(), 0600);  // new files are the user's own
  // A new local summary comes back with an error code and a filled *database, so a caller must not
  // take a non-zero result to mean that nothing was opened. Upgrading callers get 0 instead.
  if (created && !upgrading) {
    if (imap) {
      if (createdNew) *createdNew = true;
      return 0;
    }
    return MsgErrSummaryCreated;
  }
  db->ProcessLaterList();
  return 0;
}

MsgError MailDB::StampSummaryValid(const char* folderPath, int32_t countDelta, int32_t unreadDelta) {
  struct stat st;
  if (XP_FileStatByType(folderPath, &st, XPFile_MailFolder) != 0) return MsgErrSummaryMissing;
  MailDB* db = nullptr;
  // The mailbox has usually just changed, so its size and date no longer match. Passing true for
  // upgrading gets past that check; a summary that does not exist is not created.
  MsgError r = OpenSummary(folderPath, false, &db, true);
  if (r != 0 || !db) return MsgErrSummaryOutOfDate;
  NeoMakeDatabaseCurrent(db->Database());
  if (NeoFolderInfo* info = db->GetFolderInfoRecord()) {
    info->SetFolderSize(Size32(st));
    info->SetFolderSizeCopy(Size32(st));
    info->SetFolderDate(static_cast<uint32_t>(st.st_mtime));
    // One delta serves both the message and the header count. Callers that merely rewrote status
    // bytes pass 0 for both deltas and refresh size and date alone.
    info->AddMessages(countDelta);
    info->AddHeaders(countDelta);
    info->AddUnread(unreadDelta);
    info->noteChange(kNeoChanged);
  }
  db->Close(true);
  return 0;
}

MsgError MailDB::SetSummaryValid(bool valid) {
  struct stat st;
  if (!fFolderPath || XP_FileStatByType(fFolderPath, &st, XPFile_MailFolder) != 0) return MsgErrSummaryMissing;
  NeoFolderInfo* info = GetFolderInfoRecord();
  if (!info) return MsgErrFailure;
  NeoMakeDatabaseCurrent(Database());
  if (valid) {
    info->SetFolderSize(Size32(st));
    info->SetFolderDate(static_cast<uint32_t>(st.st_mtime));
  } else {
    // No ordinary mailbox file carries the date 0, so the next OpenSummary that reads this record
    // from disk finds a mismatch and reports it out of date.
    info->SetFolderDate(0);
  }
  info->noteChange(kNeoChanged);
  return Commit(false);
}

MsgError MailDB::RecreateSummary(const char* folderPath, MailDB** database) {
  *database = nullptr;
  FolderInfoSnapshot* snapshot = nullptr;
  MailDB* old = nullptr;
  if (OpenSummary(folderPath, true, &old, true) == 0 && old) {
    // The folder's info is saved outside the old summary, which is closed before its file is
    // deleted, and is put into the new one below.
    if (old->GetFolderInfoRecord()) snapshot = new FolderInfoSnapshot(old->GetFolderInfoRecord());
    old->ForceClose();
  }
  char* summary = XP_FileTypePath(folderPath, XPFile_MailSummary);
  if (!summary) {
    delete snapshot;
    return MsgErrOutOfMemory;
  }
  struct stat st;
  if (stat(summary, &st) == 0 && unlink(summary) != 0) {
    free(summary);
    delete snapshot;
    return 14540;
  }
  free(summary);
  // With upgrading set, a newly made summary answers 0 rather than MsgErrSummaryCreated. The test
  // below needs that 0 to apply the snapshot.
  MsgError r = OpenSummary(folderPath, true, database, true);
  if (r == 0 && *database && snapshot && (*database)->GetFolderInfoRecord())
    snapshot->ApplyTo((*database)->GetFolderInfoRecord());
  delete snapshot;
  return r;
}

void MailDB::UpdateFolderFlag(MailMessageHdr* header, bool, uint32_t, FILE** file) {
  if (!(header->FlagBits() & msgflag::kChanged)) return;
  // The file DeleteMessages holds open for its whole batch comes first, then one the caller passed
  // in. Only without either is the mailbox opened here, by path.
  FILE* f = fFolderFile ? fFolderFile : (file ? *file : nullptr);
  if (header->StatusOffset() != 0) {
    if (!f && fFolderPath) f = XP_FileOpenByType(fFolderPath, XPFile_MailFolder, "rb+");
    if (f) {
      // The status offset counts from the message's envelope line, not from the start of the file.
      // An offset of 0 means no status line is known, and the file is left alone.
      const long at = static_cast<long>(header->MessageOffset()) + header->StatusOffset();
      char line[32] = {};
      bool ok = SeekTo(f, at) == 0 && fgets(line, 31, f) != nullptr;
      const char* kTag = "X-Vellumo-Status: ";
      // The tag is 18 characters and the value 4 digits, so a whole line is longer than 22 with
      // its line end. Anything else at this place means the summary and the file disagree: the
      // bytes stay untouched and a rebuild is asked for.
      if (!ok || strncmp(line, kTag, strlen(kTag)) != 0 || strlen(line) <= 22) {
        SetNeedsRebuild(true);
      } else {
        uint32_t word = header->MailboxStatus() & ~0x0020u;
        // Unless the message is deleted, bit 0x0800 is taken from the file rather than from the
        // record: a word of 0001 over a stored 0801 is written as 0801.
        if (!(header->FlagBits() & msgflag::kDeleted)) {
          uint32_t inFile = static_cast<uint32_t>(strtoul(line + 18, nullptr, 16));
          word = (word & ~0x0800u) | (inFile & 0x0800u);
        }
        char text[32];
        snprintf(text, sizeof text, "X-Vellumo-Status: %04x", word & 0xffff);
        if (SeekTo(f, at) == 0) {
          // Exactly 22 bytes replace 22 bytes and the line end stays, so no later message shifts
          // and the keys, which are file offsets, remain right.
          fwrite(text, 1, 22, f);
          fflush(f);
          // The second status line is looked for directly after the first. It is optional, and is
          // rewritten under the same rule of equal width: 19 characters of tag and 8 digits.
          long next = at + static_cast<long>(strlen(line));
          char second[40] = {};
          if (SeekTo(f, next) == 0 && fgets(second, 39, f) && strncmp(second, "X-Vellumo-Status2: ", 19) == 0 &&
              strlen(second) > 27) {
            snprintf(text, sizeof text, "X-Vellumo-Status2: %08x", header->GetMessageFlags(nullptr) & 0x1c00000);
            if (SeekTo(f, next) == 0) fwrite(text, 1, 27, f);
          }
          fflush(f);
        }
      }
      // A file opened here passes to the caller through file, who must close it, or is closed at
      // once. The batch file stays with DeleteMessages.
      if (!fFolderFile) {
        if (file) *file = f;
        else fclose(f);
      }
    }
  }
  header->SetFlags(header->FlagBits() & ~msgflag::kChanged);
}

void MailDB::SetHeaderFlag(NeoMessageHdr* header, bool set, uint32_t bits) {
  MessageDB::SetHeaderFlag(header, set, bits);
  // The class check guards the cast below: other kinds of header have no status line to rewrite.
  if (!(header->FlagBits() & msgflag::kChanged) || header->classNumber() != MailMessageHdr::kClassID) return;
  FILE* opened = nullptr;
  UpdateFolderFlag(static_cast<MailMessageHdr*>(header), set, bits, &opened);
  if (opened) {
    // Writing changed the mailbox's date, so the summary is stamped again once the file is closed;
    // otherwise its next open would find it out of date.
    if (XP_FileCloseSync(opened) == 0 && fFolderPath) StampSummaryValid(fFolderPath, 0, 0);
  }
}

MsgError MailDB::DeleteMessages(const XPUint32Array& keys, ChangeListener* instigator) {
  // Opened once for the whole batch. UpdateFolderFlag finds it in fFolderFile and neither closes
  // it nor stamps the summary for each message.
  if (fFolderPath) fFolderFile = XP_FileOpenByType(fFolderPath, XPFile_MailFolder, "rb+");
  MsgError r = MessageDB::DeleteMessages(keys, instigator);
  if (fFolderFile) {
    XP_FileCloseSync(fFolderFile);
    // Cleared before anything else can use the closed file, and closed before the stamp so that
    // the stamp sees the final date.
    fFolderFile = nullptr;
    StampSummaryValid(fFolderPath, 0, 0);
  }
  return r;
}

MsgError MailDB::ListKeysToDownload(XPUint32Array* keys) {
  bool limit = false;
  uint32_t bound = 2147483647u;
  if (PREF_ReadBool("mail.limit_message_size", &limit) == 0 && limit) {
    int32_t kb = 0;
    // A preference of 50 gives 51200 bytes. The test below is strict, so a message of exactly that
    // size is not listed.
    if (PREF_ReadInt("mail.max_size", &kb) == 0) bound = static_cast<uint32_t>(kb) * 1024u;
  }
  HeaderWalk* walk = nullptr;
  NeoMessageHdr* h = nullptr;
  MsgError r = BeginHeaderWalk(&walk, &h);
  while (r == 0) {
    auto* mail = static_cast<MailMessageHdr*>(h);
    if (mail->OfflineBodyBlob()->getLength() == 0 && mail->ByteLength() < bound) keys->Append(mail->Key());
    // The walk hands out each header with a reference, which is dropped before the next one is
    // fetched.
    h->release();
    r = NextHeader(walk, &h);
  }
  EndHeaderWalk(walk);
  // Running out of headers is the normal end of the walk and counts as success.
  return r == MsgErrNoMoreHeaders ? 0 : r;
}

// --- IMAP summaries ---------------------------------------------------------------

ImapMailDB::ImapMailDB() = default;
ImapMailDB::~ImapMailDB() = default;

MsgError ImapMailDB::OpenSummary(const char* folderPath, bool create, ImapMailDB** database, MSG_IMAPHost* host,
                                 bool* createdNew) {
  *database = nullptr;
  MailDB* db = nullptr;
  MsgError r = OpenSummaryOf(
      folderPath, create, &db, false, [] { return static_cast<MailDB*>(new (std::nothrow) ImapMailDB()); }, true,
      createdNew);
  if (!db) return r;
  auto* imap = dynamic_cast<ImapMailDB*>(db);
  if (!imap) {
    // A local summary of the same file is open: not an IMAP folder's.
    db->Close(false);
    return MsgErrNotDone;
  }
  imap->fHost = host;
  *database = imap;
  return r;
}

NeoOfflineImapOperation* MailDB::FindOrQueueOfflineOp(MessageKey key, bool create) {
  if (!Database()) return nullptr;
  NeoMakeDatabaseCurrent(Database());
  NeoOfflineImapOperation* op = nullptr;
  // A failing look-up is treated like a missing record, so with create set a new operation is
  // queued.
  NeoCatch([&] {
    op = static_cast<NeoOfflineImapOperation*>(
        NeoLookupObject(Database(), NeoOfflineImapOperation::kClassID, key, false));
  });
  if (op || !create) return op;
  op = new NeoOfflineImapOperation();
  op->SetMessageKey(key);
  // The new operation starts from the message's present flags: one that is read and marked gives
  // 0x1 | 0x4 = 0x5. With no header for the key it starts at 0.
  uint16_t flags = 0;
  if (MailMessageHdr* h = GetMailHdrForKey(key)) {
    const uint32_t f = h->FlagBits();
    if (f & msgflag::kRead) flags |= 0x1;
    if (f & msgflag::kReplied) flags |= 0x2;
    if (f & msgflag::kMarked) flags |= 0x4;
    if (f & msgflag::kForwarded) flags |= 0x40;
    h->release();
  }
  op->SetNewFlagsOnly(flags);
  if (AddOfflineOp(op) != 0) {
    op->release();
    return nullptr;
  }
  return op;
}

MsgError MailDB::AddOfflineOp(NeoOfflineImapOperation* operation) {
  if (!Database() || !operation) return MsgErrFailure;
  NeoMakeDatabaseCurrent(Database());
  if (NeoCatch([&] { Database()->insertObject(operation); })) return MsgErrFailure;
  // Set after the insert went through, so a failed insert does not announce work that is not
  // there.
  fHasOfflineOps = true;
  return 0;
}

MsgError MailDB::DiscardQueuedOp(MessageKey key) {
  // Passing false keeps the look-up from creating the very record that is to go. A key with
  // nothing queued counts as success.
  if (NeoOfflineImapOperation* op = FindOrQueueOfflineOp(key, false)) {
    NeoCatch([&] { Database()->removeObject(op); });
    op->release();
  }
  return 0;
}

namespace {
// Every operation record of the summary, in key order.
template <class Visit>
bool EachOperation(CNeoDatabase* database, Visit&& visit) {
  if (!database) return false;
  NeoMakeDatabaseCurrent(database);
  CNeoIndexIterator* it = nullptr;
  const bool failed = NeoCatch([&] {
    it = database->makeIterator(NeoOfflineImapOperation::kClassID, nullptr, false, true);
    for (CNeoPersist* o = it->objectAtCursor(); o; o = it->nextObject()) {
      // The visitor borrows the record, which is released right after the call; one that wants to
      // keep it must take its own reference.
      visit(static_cast<NeoOfflineImapOperation*>(o));
      o->release();
    }
  });
  // Outside the guarded block, so the iterator is freed after a failure as well; it is null if
  // making it failed.
  delete it;
  return !failed;
}
}  // namespace

MsgError MailDB::ListOfflineOpKeys(XPUint32Array* keys) {
  if (!keys) return MsgErrBadArgument;
  // After a failure, the keys gathered up to that point remain in the array.
  return EachOperation(Database(), [&](NeoOfflineImapOperation* op) { keys->Append(op->MessageKey()); })
             ? 0
             : MsgErrOutOfMemory;
}

int32_t MailDB::ListDeletingOpKeys(XPUint32Array* keys) {
  int32_t count = 0;
  EachOperation(Database(), [&](NeoOfflineImapOperation* op) {
    const uint32_t kinds = op->Kinds();
    if ((kinds & offlinekind::kMove) || ((kinds & offlinekind::kFlagChange) && (op->NewFlags() & 0x8))) {
      // Without an array the method still counts.
      if (keys) keys->Append(op->MessageKey());
      ++count;
    }
  });
  return count;
}

MsgError MailDB::SetOpMoveDestination(NeoOfflineImapOperation* operation, const char* destination, uint32_t value) {
  if (!operation || !Database()) return MsgErrFailure;
  NeoMakeDatabaseCurrent(Database());
  int16_t code = 0;
  if (NeoCatch([&] { operation->SetMovedFrom(destination, value); }, &code)) {
    // A failed change to the operation also marks the summary invalid. The 16-bit error code is
    // then widened into the result.
    SetSummaryValid(false);
    return static_cast<MsgError>(static_cast<int32_t>(code));
  }
  return 0;
}
