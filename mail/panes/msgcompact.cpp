// Folder compaction; see msgcompact.h. The old mailbox is only read and the
// old summary only read (or rebuilt from the mailbox when it does not
// open); the new ones are written under temporary names and renamed over
// the old ones after both are synced. A kept message's size comes from the
// old summary, so each copy is checked against the file: it must begin
// with an envelope line, and what follows it must be the next envelope.
#include "mail/panes/msgcompact.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgstatus.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kOutOfMemory = -207;
constexpr int kCannotWrite = -223;    // "Couldn't write the folder's temporary files."
constexpr int kReplaceFailed = -327;  // the new summary could not take the old one's place
// BeginCompression halves down from this size, so the sizes tried are 10240, 5120, 2560 and 1280;
// the next, 640, is under the smallest and ends the search.
constexpr int32_t kFirstBuffer = 10240;
constexpr int32_t kSmallestBuffer = 1024;

// Holds a size at the 32-bit limit instead of letting it wrap: 4294967296 becomes 4294967295,
// where a plain cast would record 0 for a folder of 4 GB.
uint32_t Clamp32(off_t v) { return v > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(v); }

// The decoder changes its argument in place, so it works on a copy; when no copy can be made the
// name is returned still percent-encoded, which is good enough for progress text.
std::string LeafName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  char* decoded = strdup(leaf.c_str());
  if (!decoded) return leaf;
  NET_DecodePercentInPlace(decoded);
  std::string out = decoded;
  free(decoded);
  return out;
}

void ShowProgress(ViewContext* context, const std::string& text) {
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, text.c_str());
}

// Every pane of the master forgets the folder in its undo and back and
// forward histories: the keys there are offsets that are about to change.
void TellPanesRenumbered(MSG_Master* master, MSG_FolderInfo* folder) {
  if (!master) return;
  for (MSG_Pane* p = master->FirstPane(); p; p = p->NextPaneOfMaster()) p->FolderRenumbered(folder);
}

}  // namespace

// --- one folder ------------------------------------------------------------------

MSG_CompressFolderState::MSG_CompressFolderState(MSG_Master* master, ViewContext* context, URLRecord* record,
                                                 MSG_FolderInfoMail* folder, bool notify)
    : ParseMailboxState(folder ? folder->Path() : ""),
      MSG_CompressState(master, context, record),
      fFolder(folder),
      fFolderPath(folder && folder->Path() ? folder->Path() : "") {
  SetContext(context);
  SetNotify(notify);
}

// A job dropped halfway gives back the copy lock and removes its temporary files here; after a
// finished run fEnded is set and nothing is left to do.
MSG_CompressFolderState::~MSG_CompressFolderState() {
  if (!fEnded) EndWithoutCommit();
}

// Gets the copy buffer, settling for a smaller one when memory is short, and fails only when even
// the smallest size tried is refused. CopyChunk calls it too if it finds no buffer. The panes are
// told before any file is touched, so they lose their histories even if the run then ends with
// nothing to reclaim.
int MSG_CompressFolderState::BeginCompression() {
  for (int32_t size = kFirstBuffer; size >= kSmallestBuffer && !fBuffer; size /= 2) {
    fBuffer = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (fBuffer) fBufferSize = size;
  }
  if (!fBuffer) {
    fBufferSize = 0;
    return kOutOfMemory;
  }
  TellPanesRenumbered(fMaster, fFolder);
  return 0;
}

// Both ways of getting the old summary, opening it or rebuilding it, meet here. On failure nothing
// is undone; the caller must call EndWithoutCommit.
int MSG_CompressFolderState::OpenMailbox() {
  fOldFile = XP_FileOpenByType(fFolderPath.c_str(), XPFile_MailFolder, "rb");
  if (!fOldFile) return kMsgErrFolderNotFound;
  fPhase = kCheck;
  return kCompactContinue;
}

// A state machine that does one small step per call and returns kCompactContinue while it wants
// another. The phases run from kOpenSummary, by way of kRebuildSummary when needed, to kCheck;
// then kNextMessage and kCopyMessage alternate until kDone, which the default case turns into
// Commit. A negative result is an error to report, while kCompactDone means the job is over,
// whether or not the folder was rewritten.
int MSG_CompressFolderState::CompactSomeMore() {
  if (fEnded) return kCompactDone;
  switch (fPhase) {
    case kOpenSummary: {
      struct stat st;
      if (fFolderPath.empty() || stat(fFolderPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return kMsgErrFolderNotFound;
      // While the copy runs nothing else may write into the folder, or
      // what it wrote would be lost with the old file.
      if (fFolder && !fFolder->HoldsCopyLock(this)) {
        // A refused lock is returned as it is, with the phase still kOpenSummary and no summary or
        // file open.
        if (int r = fFolder->AcquireCopyLock(this)) return r;
      }
      MailDB* db = nullptr;
      MsgError opened = MailDB::OpenSummary(fFolderPath.c_str(), false, &db, false);
      if (opened == 0 && db) {
        fOldSummary = db;
        int r = OpenMailbox();
        if (r < 0) EndWithoutCommit();
        return r;
      }
      // The job is itself a mailbox parser, so it rebuilds the summary by pointing its own parser
      // at the new database and then parsing the old mailbox a step at a time under
      // kRebuildSummary.
      if (MailDB::RecreateSummary(fFolderPath.c_str(), &db) != 0 || !db) {
        EndWithoutCommit();
        return kCannotWrite;
      }
      fOldSummary = db;
      SetSummary(db);
      fPhase = kRebuildSummary;
      int r = BeginOpenFolder();
      if (r < 0) {
        CloseFolder();
        // The half-built summary is force-closed and forgotten first, so that EndWithoutCommit
        // does not give it the ordinary Close.
        fOldSummary->ForceClose();
        fOldSummary = nullptr;
        EndWithoutCommit();
      }
      return r;
    }
    case kRebuildSummary: {
      int r = ParseMoreFolder();
      if (r >= 0 && r != kMsgParseDone) return kCompactContinue;
      CloseFolder();
      // The parser lets go of the summary, but the job keeps it as fOldSummary and goes on as if
      // it had opened normally.
      SetSummary(nullptr);
      if (r < 0) {
        fOldSummary->ForceClose();
        fOldSummary = nullptr;
        EndWithoutCommit();
        return r;
      }
      // Committed before any copying, so the rebuilt summary does not depend on whether the
      // compaction itself reaches its commit.
      fOldSummary->Commit(false);
      if (fFolder) fFolder->RecountAndAnnounce();
      r = OpenMailbox();
      if (r < 0) EndWithoutCommit();
      return r;
    }
    case kCheck: {
      NeoFolderInfo* info = fOldSummary ? fOldSummary->GetFolderInfoRecord() : nullptr;
      // With no deleted bytes to reclaim the folder is left as it is, and the result is
      // kCompactDone, not an error.
      if (!info || info->ExpungedBytes() == 0) return EndWithoutCommit();
      int r = StartCopying();
      if (r < 0) EndWithoutCommit();
      return r;
    }
    case kCopyMessage: {
      int r = CopyChunk();
      if (r < 0) EndWithoutCommit();
      return r;
    }
    case kNextMessage: return NextMessage();
    // Reached when the summary and the mailbox disagree, or when the header walk fails. The
    // summary is marked invalid while it is still open, since EndWithoutCommit closes it. The
    // result is kCompactDone, so a run over every folder goes on to the next one; a negative code
    // would stop it.
    case kFailed:
      FE_ShowAlert(fCompactContext, "Compaction failed.");
      if (fOldSummary) fOldSummary->SetSummaryValid(false);
      return EndWithoutCommit();
    default: return Commit();
  }
}

// Prepares the temporary mailbox and its summary. Failures return without cleaning up, as
// CompactSomeMore calls EndWithoutCommit for a negative result.
int MSG_CompressFolderState::StartCopying() {
  ShowProgress(fCompactContext, "Mail: Compacting folder " + LeafName(fFolderPath) + "...");
  NeoFolderInfo* info = fOldSummary->GetFolderInfoRecord();
  // The subtraction is done in signed 64 bits: 1000000 less 250000 expunged gives 750000, and an
  // expunged count larger than the folder gives a negative number, raised to 1 below, instead of a
  // huge unsigned one. The figure serves only as the progress total.
  fBytesToKeep = static_cast<int64_t>(info->FolderSize()) - static_cast<int64_t>(info->ExpungedBytes());
  if (fBytesToKeep <= 0) fBytesToKeep = 1;
  fBytesDone = 0;
  MSG_SetPercentDone(fCompactContext, 0, 100);

  int kind = 0;
  char* name = FE_MakeTempMailFileName(fCompactContext, fFolderPath.c_str(), XPFile_MailFolder, &kind);
  if (!name) return kCannotWrite;
  fNewMailboxName = name;
  free(name);
  struct stat st;
  mode_t mode = 0600;
  // The new mailbox takes the old one's permissions, with read and write for the owner always
  // added: 0644 stays 0644, and 0440 becomes 0640. They are set with fchmod after the open, so the
  // process umask does not trim them.
  if (XP_FileStatByType(fFolderPath.c_str(), &st, XPFile_MailFolder) == 0) mode = (st.st_mode & 07777) | 0600;
  // A fresh file of our own: never one that is already there, nor through
  // a link someone left at that name.
  int fd = ::open(fNewMailboxName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // EndWithoutCommit unlinks whatever fNewMailboxName names. When the exclusive open fails, a
    // file at that name is not this job's, so the name must be forgotten. If fdopen fails further
    // down, the file is ours and the name is kept so that it gets removed.
    fNewMailboxName.clear();
    return kCannotWrite;
  }
  ::fchmod(fd, mode);
  fNewFile = ::fdopen(fd, "wb");
  if (!fNewFile) {
    ::close(fd);
    return kCannotWrite;
  }
  fWriter.SetOutFile(fNewFile);

  MailDB* db = nullptr;
  MsgError made = MailDB::OpenSummary(fNewMailboxName.c_str(), true, &db, false);
  // MsgErrSummaryCreated counts as success, because a summary for a brand new mailbox has to be
  // created.
  if ((made != 0 && made != MsgErrSummaryCreated) || !db) return kCannotWrite;
  fNewSummary = db;
  fNewSummary->SetMaster(fMaster);
  if (NeoFolderInfo* from = fOldSummary->GetFolderInfoRecord()) {
    NeoMakeDatabaseCurrent(fNewSummary->Database());
    if (NeoFolderInfo* to = fNewSummary->GetFolderInfoRecord()) {
      // Carries the folder's own record over from the old summary. Size, date and expunged bytes
      // are set afresh in Commit, once the new file is complete.
      FolderInfoSnapshot snapshot(from);
      snapshot.ApplyTo(to);
      to->noteChange(kNeoChanged);
    }
  }
  fWriter.AttachSummary(fNewSummary);
  fBytesDone = 0;
  fPhase = kNextMessage;
  return kCompactContinue;
}

// Takes one header from the old summary and decides what becomes of its message. Problems are not
// returned as errors but set kFailed, which the next call to CompactSomeMore handles.
int MSG_CompressFolderState::NextMessage() {
  NeoMessageHdr* header = nullptr;
  // CopyChunk makes the new summary's database current, so the old one has to be made current
  // again before its headers are walked.
  NeoMakeDatabaseCurrent(fOldSummary->Database());
  MsgError r = fWalkStarted ? fOldSummary->NextHeader(fWalk, &header) : fOldSummary->BeginHeaderWalk(&fWalk, &header);
  fWalkStarted = true;
  if (r == MsgErrNoMoreHeaders || (r == 0 && !header)) {
    fPhase = kDone;
    return kCompactContinue;
  }
  if (r != 0) {
    fPhase = kFailed;
    return kCompactContinue;
  }
  const bool deleted = header->FlagBits() & msgflag::kDeleted;
  const uint32_t offset = header->MessageOffset();
  const uint32_t size = header->ByteLength();
  // The flags, offset and size were read out above because the header is not to be used after its
  // release.
  header->release();
  // This is how space is reclaimed: a deleted message is just not copied. The phase stays
  // kNextMessage, so the next call moves on to the following header.
  if (deleted) return kCompactContinue;
  // Seeking for each message lets the walk come in any order, and it also undoes the few bytes
  // FinishMessageCopy reads past the end of the message before.
  if (fseeko(fOldFile, static_cast<off_t>(offset), SEEK_SET) != 0 || size == 0) {
    fPhase = kFailed;
    return kCompactContinue;
  }
  fBytesLeft = fMessageSize = size;
  fFirstChunk = true;
  fInEnvelope = true;
  fEnvelope.clear();
  fPhase = kCopyMessage;
  return kCompactContinue;
}

// Copies at most one buffer of the current message per call. With a 10240-byte buffer a message of
// 25000 bytes takes three calls, of 10240, 10240 and 4520 bytes, and the last one goes on to
// FinishMessageCopy.
int MSG_CompressFolderState::CopyChunk() {
  if (!fBuffer && BeginCompression() < 0) return kOutOfMemory;
  size_t want = fBytesLeft < fBufferSize ? static_cast<size_t>(fBytesLeft) : static_cast<size_t>(fBufferSize);
  size_t n = fread(fBuffer, 1, want, fOldFile);
  // A read error is returned as an error, but plain end of file means the summary promised more
  // bytes than the mailbox has, so the summary is at fault and the phase becomes kFailed.
  if (n == 0) {
    if (ferror(fOldFile)) return kMsgErrFolderNotFound;
    fPhase = kFailed;
    return kCompactContinue;
  }
  // Where the summary says a message starts, the file must start one.
  if (fFirstChunk && (n < 5 || strncmp(fBuffer, "From ", 5) != 0)) {
    fPhase = kFailed;
    return kCompactContinue;
  }
  fFirstChunk = false;
  fBytesDone += static_cast<int64_t>(n);
  NeoMakeDatabaseCurrent(fNewSummary->Database());
  const char* data = fBuffer;
  int32_t length = static_cast<int32_t>(n);
  // The writer needs the envelope line whole, yet it may be split between buffers, so it is
  // gathered in fEnvelope until its newline turns up. A chunk "From a\nTo: b\n" gives 7 bytes to
  // the envelope and leaves 6 for ParseBlock; a chunk with no newline goes wholly to the envelope
  // and leaves none.
  if (fInEnvelope) {
    const char* nl = static_cast<const char*>(memchr(data, '\n', n));
    size_t take = nl ? static_cast<size_t>(nl - data) + 1 : n;
    fEnvelope.append(data, take);
    data += take;
    length -= static_cast<int32_t>(take);
    if (nl) {
      fInEnvelope = false;
      // Cleared first so that nothing parsed from the previous message runs into this one.
      fWriter.Clear();
      fWriter.StartNewEnvelope(fEnvelope.data(), static_cast<int32_t>(fEnvelope.size()));
    }
  }
  if (length > 0 && fWriter.ParseBlock(data, length) < 0) return kMsgErrWritingMailFile;
  if (fWriter.WriteFailed()) return kMsgErrWritingMailFile;
  fBytesLeft -= static_cast<int64_t>(n);
  // Progress is counted in kilobytes and capped to fit 32 bits. A total under 1024 bytes would
  // come out as 0, so the call below passes at least 1.
  auto kb = [](int64_t v) { return static_cast<int32_t>(v / 1024 > INT32_MAX ? INT32_MAX : v / 1024); };
  MSG_SetPercentDone(fCompactContext, kb(fBytesDone), kb(fBytesToKeep) > 0 ? kb(fBytesToKeep) : 1);
  if (fBytesLeft > 0) return kCompactContinue;
  return FinishMessageCopy();
}

// Ends a message whose bytes have all been read: flushes a last line without a newline, files its
// record in the new summary, then checks that the old file really has a message boundary here.
int MSG_CompressFolderState::FinishMessageCopy() {
  if (fInEnvelope) {  // a message that is only an envelope line without its end
    fInEnvelope = false;
    fWriter.Clear();
    fWriter.StartNewEnvelope(fEnvelope.data(), static_cast<int32_t>(fEnvelope.size()));
  }
  if (fWriter.FlushLastLine() < 0) return kMsgErrWritingMailFile;
  fWriter.FinishMessage();
  if (fWriter.WriteFailed()) return kMsgErrWritingMailFile;
  // The record taken from the writer is now this method's to dispose of: one flagged deleted is
  // released, any other goes into the new summary.
  if (MailMessageHdr* record = fWriter.TakeRecord()) {
    if (record->FlagBits() & msgflag::kDeleted) record->release();
    else fNewSummary->AddHeader(record, nullptr, false);
  }
  // The size the summary gave must end where the next message begins.
  char ahead[7];
  // Seven bytes are enough for "\r\nFrom ". If "\n\n\nFrom" is read, three line ends leave four
  // bytes, which match as far as they go, and the full read shows that more may follow. "\nFro" at
  // the end of the file is refused, since nothing can complete it. Reading nothing means the
  // mailbox ends here, which is also right.
  size_t got = fread(ahead, 1, sizeof ahead, fOldFile);
  if (got > 0) {
    size_t i = 0;
    while (i < got && (ahead[i] == '\r' || ahead[i] == '\n')) ++i;
    const size_t left = got - i;
    // Only line ends up to the end of the file, or the next envelope (of
    // which a run of line ends may leave only the first bytes in view).
    bool ok =
        left == 0 || (strncmp(ahead + i, "From ", left < 5 ? left : 5) == 0 && (left >= 5 || got == sizeof ahead));
    if (!ok) {
      // The message is already in the temporary mailbox, but that does no harm: kFailed throws the
      // whole temporary file away.
      fPhase = kFailed;
      return kCompactContinue;
    }
  }
  fPhase = kNextMessage;
  return kCompactContinue;
}

// Each handle is cleared once closed, so a second call does nothing. The walk belongs to the old
// summary and must end before that summary is closed, which is why EndWithoutCommit calls this
// first.
void MSG_CompressFolderState::CloseFiles() {
  if (fWalk) {
    MessageDB::EndHeaderWalk(fWalk);
    fWalk = nullptr;
  }
  if (fOldFile) {
    fclose(fOldFile);
    fOldFile = nullptr;
  }
  if (fNewFile) {
    fclose(fNewFile);
    fNewFile = nullptr;
  }
  fWriter.SetOutFile(nullptr);
}

// The single teardown for every ending. Commit uses it too, after a successful rename, when the
// temporary name is already cleared and only the lock and the buffer remain to be given up. It
// returns kCompactDone, so a caller with an error must return its own code.
int MSG_CompressFolderState::EndWithoutCommit() {
  if (fEnded) return kCompactDone;
  // Set before the work, so a later call, including the one from the destructor, returns at once.
  fEnded = true;
  fWriter.Clear();
  fWriter.AttachSummary(nullptr);
  CloseFolder();
  SetSummary(nullptr);
  CloseFiles();
  if (fOldSummary) fOldSummary->Close(false);
  fOldSummary = nullptr;
  if (fNewSummary) fNewSummary->ForceClose();
  fNewSummary = nullptr;
  if (!fNewMailboxName.empty()) {
    // The summary's file is found from the mailbox name plus the file type, so one stored name is
    // enough to remove both.
    XP_FileUnlink(fNewMailboxName.c_str(), XPFile_MailSummary);
    XP_FileUnlink(fNewMailboxName.c_str(), XPFile_MailFolder);
  }
  if (fFolder) fFolder->ReleaseCopyLock(this);
  free(fBuffer);
  fBuffer = nullptr;
  return kCompactDone;
}

// Puts the new files in place. Everything that can fail early, which is syncing the mailbox,
// reading its size and committing the summary, is done before the first rename, so those failures
// leave the old files in use.
int MSG_CompressFolderState::Commit() {
  fWriter.AttachSummary(nullptr);
  if (fWalk) {
    MessageDB::EndHeaderWalk(fWalk);
    fWalk = nullptr;
  }
  if (fOldFile) {
    fclose(fOldFile);
    fOldFile = nullptr;
  }
  fWriter.SetOutFile(nullptr);
  FILE* written = fNewFile;
  // Cleared before the close, whatever its result, so that CloseFiles cannot close the same stream
  // a second time.
  fNewFile = nullptr;
  if (XP_FileCloseSync(written) != 0) {
    EndWithoutCommit();
    return kMsgErrWritingMailFile;
  }
  struct stat st;
  // The size and time are read only after the close, when buffered data has reached the file. A
  // rename does not alter the modification time, so the values stay right for the file in its
  // final place.
  if (XP_FileStatByType(fNewMailboxName.c_str(), &st, XPFile_MailFolder) != 0) {
    EndWithoutCommit();
    return kMsgErrWritingMailFile;
  }
  NeoMakeDatabaseCurrent(fNewSummary->Database());
  if (NeoFolderInfo* info = fNewSummary->GetFolderInfoRecord()) {
    info->SetFolderSize(Clamp32(st.st_size));
    info->SetFolderSizeCopy(Clamp32(st.st_size));
    info->SetFolderDate(static_cast<uint32_t>(st.st_mtime));
    // With this at zero, another compaction stops at kCheck until something more is expunged.
    info->SetExpungedBytes(0);
    info->noteChange(kNeoChanged);
  }
  if (fNewSummary->Commit(false) != 0) {
    EndWithoutCommit();
    return kMsgErrWritingMailFile;
  }
  fNewSummary->Close(true);
  fNewSummary = nullptr;
  // Both summaries are closed before their files are moved, so neither database is open on a file
  // being replaced.
  fOldSummary->Close(false);
  fOldSummary = nullptr;

  int status = kCompactDone;
  // The summary moves first and the mailbox last, so until the final rename the old mailbox is
  // still in place with all its messages. If this step fails, the name is still set and
  // EndWithoutCommit removes both temporary files.
  if (MessageDB::ReplaceSummaryFile(fNewMailboxName.c_str(), fFolderPath.c_str()) != 0) {
    status = kReplaceFailed;
  } else if (XP_FileRenameByType(fNewMailboxName.c_str(), XPFile_MailFolder, fFolderPath.c_str(), XPFile_MailFolder) !=
             0) {
    // The summary now describes a file that is not in place: it no longer
    // matches the old mailbox, which is rebuilt from at its next opening.
    status = kMsgErrWritingMailFile;
  } else {
    // The files now live under the folder's own name, and clearing this one keeps EndWithoutCommit
    // from unlinking anything.
    fNewMailboxName.clear();
  }
  // Gives up the copy lock before the folder is recounted and its pane reloaded.
  EndWithoutCommit();
  if (fFolder) fFolder->RecountAndAnnounce();
  if (status == kCompactDone && fMaster)
    if (MSG_Pane* pane = fMaster->ThreadPaneForMailPath(fFolderPath.c_str())) pane->ReloadFolder();
  return status;
}

// Called at the end of any run. If the job was stopped early this drops the partial copy; if it
// had already ended it changes nothing.
int MSG_CompressFolderState::FinishCompression() {
  EndWithoutCommit();
  return 0;
}

// --- every local folder ------------------------------------------------------------

MSG_CompressAllFoldersState::MSG_CompressAllFoldersState(MSG_Master* master, ViewContext* context, URLRecord* record)
    : MSG_CompressState(master, context, record) {
  MSG_FolderInfoMail* root = master ? master->LocalMailRoot() : nullptr;
  if (root) fWalker = new MSG_FolderWalker(root);
  // The first folder's job is made here so that BeginCompression has one to start. With no master
  // or no local root there is no walker, and the run is over at its first step.
  fState = NextFolderState();
}

MSG_CompressAllFoldersState::~MSG_CompressAllFoldersState() {
  delete fState;
  delete fWalker;
}

// Walks on to the next local mail folder whose path is a regular file, passing over other kinds of
// folder, directories and folders with no file yet. fStarted tells the walker's first call from
// the later ones.
MSG_CompressFolderState* MSG_CompressAllFoldersState::NextFolderState() {
  while (fWalker) {
    MSG_FolderInfo* f = fStarted ? fWalker->Step() : fWalker->Start();
    fStarted = true;
    if (!f) break;
    MSG_FolderInfoMail* mail = f->FolderKind() == 0 ? f->AsMailFolder() : nullptr;
    struct stat st;
    if (!mail || !mail->Path() || stat(mail->Path(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    fCurrent = mail;
    return new (std::nothrow) MSG_CompressFolderState(fMaster, fCompactContext, fRecord, mail, true);
  }
  fCurrent = nullptr;
  return nullptr;
}

int MSG_CompressAllFoldersState::BeginCompression() { return fState ? fState->BeginCompression() : 0; }

// Passes each step to the current folder's job. When that is done it is deleted, which releases
// its lock and buffer, and the next one is begun and stepped within the same call. An error is
// returned with the failing job still in fState, where FinishCompression or the destructor cleans
// it up.
int MSG_CompressAllFoldersState::CompactSomeMore() {
  while (fState) {
    int r = fState->CompactSomeMore();
    if (r != kCompactDone) return r;
    delete fState;
    fState = NextFolderState();
    if (fState) {
      int b = fState->BeginCompression();
      if (b < 0) return b;
    }
  }
  return kCompactDone;
}

int MSG_CompressAllFoldersState::FinishCompression() { return fState ? fState->FinishCompression() : 0; }

// No path means every local folder. A path that does not lead to a local mail folder gives null,
// as does running out of memory; msg_CompactBegin picks its error code by whether a path was
// given.
MSG_CompressState* MSG_NewCompactJob(MSG_Master* master, ViewContext* context, URLRecord* record, const char* path) {
  if (!path || !*path) return new (std::nothrow) MSG_CompressAllFoldersState(master, context, record);
  MSG_FolderInfo* folder = master ? master->ResolveFolderUrl(path, false) : nullptr;
  MSG_FolderInfoMail* mail = folder && folder->FolderKind() == 0 ? folder->AsMailFolder() : nullptr;
  if (!mail) return nullptr;
  return new (std::nothrow) MSG_CompressFolderState(master, context, record, mail, false);
}

// --- the pane's side -------------------------------------------------------------

namespace {

// The characters that would end the path part of a "mailbox:" address.
std::string EscapePath(const char* path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = path; *p; ++p) {
    // The percent sign is escaped as well, or a name that already holds "%3F" would later decode
    // to something else. "a?b%c" becomes "a%3Fb%25c".
    if (*p == '%' || *p == '?' || *p == '#') {
      out += '%';
      out += kHex[static_cast<unsigned char>(*p) >> 4];
      out += kHex[static_cast<unsigned char>(*p) & 15];
    } else {
      out += *p;
    }
  }
  return out;
}

// The caller owns the record until it is queued or run, and must release it if that fails. The
// pane is stored in mailData, from which TrashEmptied takes it back.
URLRecord* InternalRecord(const std::string& address, MSG_Pane* pane) {
  URLRecord* record = NET_AllocURLRecord(address.c_str(), 2);
  if (!record) return nullptr;
  record->internalLoad = 1;
  record->mailData = pane;
  return record;
}

}  // namespace

MsgStatus MSG_Pane::CompactAllFolders() {
  // With nothing between "mailbox:" and the question mark there is no path, which is what selects
  // the run over every folder.
  URLRecord* record = InternalRecord("mailbox:?compress-folder", this);
  if (!record) return eOUT_OF_MEMORY;
  int status = RunUrl(record, false);
  if (status < 0) {
    NET_ReleaseURLRecord(record);
    return status;
  }
  return eSUCCESS;
}

MsgStatus MSG_Pane::CompactFolder(MSG_FolderInfo* folder) {
  if (!folder || !folder->HoldsMail()) return eUNKNOWN;
  std::string address;
  // An IMAP folder is compacted by its server through an expunge address; only a local one goes
  // through the compaction job above.
  if (folder->FolderKind() == 1) {
    auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
    MSG_IMAPHost* host = imap->Host();
    char* url = host ? MSG_ImapExpungeUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar()) : nullptr;
    if (!url) return host ? kOutOfMemory : eUNKNOWN;
    address = url;
    free(url);
  } else {
    MSG_FolderInfoMail* mail = folder->AsMailFolder();
    if (!mail || !mail->Path()) return eUNKNOWN;
    address = "mailbox:" + EscapePath(mail->Path()) + "?compress-folder";
  }
  URLRecord* record = InternalRecord(address, this);
  if (!record) return eOUT_OF_MEMORY;
  if (!MSG_UrlQueue::AppendForPane(record, nullptr, this, false, 65)) {
    NET_ReleaseURLRecord(record);
    return eOUT_OF_MEMORY;
  }
  return eSUCCESS;
}

namespace {

// The Trash of an IMAP folder's server: the folder itself when it is one,
// else the first Trash folder under its server.
MSG_IMAPFolderInfoMail* ImapTrashOf(MSG_FolderInfo* folder) {
  if (!folder || folder->FolderKind() != 1) return nullptr;
  if (folder->FlagWord() & folderflag::kTrash) return static_cast<MSG_IMAPFolderInfoMail*>(folder);
  MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
  // The walker is built even without a host, but the loop below then starts from null and never
  // steps it.
  MSG_FolderWalker walk(host ? host->RootFolder() : nullptr);
  for (MSG_FolderInfo* f = host ? walk.Start() : nullptr; f; f = walk.Step())
    if (f->FolderKind() == 1 && (f->FlagWord() & folderflag::kTrash)) return static_cast<MSG_IMAPFolderInfoMail*>(f);
  return nullptr;
}

// Emptied Trash folders by their "deleteallmsgs" loads: host and online
// name (the folder is found again when the load ends).
std::map<URLRecord*, std::pair<std::string, std::string>>& PendingEmptyings() {
  // The key is only an address that a later record could reuse, so an entry must go before its
  // record is released.
  static std::map<URLRecord*, std::pair<std::string, std::string>> pending;
  return pending;
}

// Runs when the server has finished emptying, and brings the local summary into line by deleting
// every key in it. After a failed load the local list is left alone.
void TrashEmptied(URLRecord* record, int32_t status, ViewContext*) {
  auto it = PendingEmptyings().find(record);
  if (it == PendingEmptyings().end()) return;
  // Copied out, not referenced, because the erase on the next line destroys the entry.
  const auto [host, name] = it->second;
  PendingEmptyings().erase(it);
  auto* pane = static_cast<MSG_Pane*>(record->mailData);
  // The pane may have been closed while the load was waiting, so its pointer is checked with
  // PaneExists before it is used.
  if (status < 0 || !pane || !MSG_Pane::PaneExists(pane) || !pane->Master()) return;
  MSG_IMAPFolderInfoMail* trash = pane->Master()->FindImapFolder(host.c_str(), name.c_str());
  ImapMailDB* db = trash ? trash->OpenImapSummary(false) : nullptr;
  if (!db) return;
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->DeleteMessages(keys, nullptr);
  db->Commit(false);
  db->Close(true);
  trash->RecountAndAnnounce();
}

// Adds a folder only after everything beneath it: if the Trash holds A, with B inside it, and C,
// the order is B, A, C. The starting folder itself is not added.
void CollectSubfolders(MSG_FolderInfo* folder, std::vector<MSG_IMAPFolderInfoMail*>* out) {
  for (int i = 0; i < folder->ChildCount(); ++i) {
    MSG_FolderInfo* child = folder->ChildAt(i);
    if (child->FolderKind() != 1) continue;
    CollectSubfolders(child, out);
    out->push_back(static_cast<MSG_IMAPFolderInfoMail*>(child));
  }
}

}  // namespace

// The server's Trash is emptied on the server: its subfolders are deleted
// there (the deepest first, as servers refuse to delete a mailbox with
// children), then its messages; each leaves the tree as the server reports
// it gone. Offline the Trash's list empties at once and the delete waits
// for the playback.
MsgStatus MSG_Pane::EmptyImapTrash(MSG_FolderInfo* folder) {
  MSG_IMAPFolderInfoMail* trash = ImapTrashOf(folder);
  MSG_IMAPHost* host = trash ? trash->Host() : nullptr;
  if (!trash || !host) return eUNKNOWN;
  if (NET_WorkingOffline()) return trash->DeleteAllMessagesOffline() == 0 ? eSUCCESS : eUNKNOWN;
  std::vector<MSG_IMAPFolderInfoMail*> subfolders;
  CollectSubfolders(trash, &subfolders);
  for (MSG_IMAPFolderInfoMail* f : subfolders) {
    if (Master() && Master()->FindPaneOfFolder(f, 0)) continue;  // shown: left alone
    char* url = MSG_ImapDeleteFolderUrl(host->HostName(), f->OnlineName(), f->DelimiterChar());
    URLRecord* record = url ? InternalRecord(url, this) : nullptr;
    free(url);
    if (!record) return eOUT_OF_MEMORY;
    if (!MSG_UrlQueue::AppendForPane(record, nullptr, this, false, 65)) {
      NET_ReleaseURLRecord(record);
      return eOUT_OF_MEMORY;
    }
  }
  char* url = MSG_ImapDeleteAllMessagesUrl(host->HostName(), trash->OnlineName(), trash->DelimiterChar());
  URLRecord* record = url ? InternalRecord(url, this) : nullptr;
  free(url);
  if (!record) return eOUT_OF_MEMORY;
  // Entered before queueing, so the callback can find it however soon the load ends, and taken out
  // again if queueing fails.
  PendingEmptyings()[record] = {host->HostName(), trash->OnlineName()};
  if (!MSG_UrlQueue::AppendForPane(record, TrashEmptied, this, false, 65)) {
    PendingEmptyings().erase(record);
    NET_ReleaseURLRecord(record);
    return eOUT_OF_MEMORY;
  }
  return eSUCCESS;
}

MsgStatus MSG_Pane::EmptyTrash(MSG_FolderInfo* folder) {
  if (folder && folder->FolderKind() == 1) return EmptyImapTrash(folder);
  // The compaction of the local folders is started whatever the outcome here, but only the
  // emptying's status is returned.
  MsgStatus status = EmptyLocalTrash();
  CompactAllFolders();
  return status;
}

// Empties the local Trash by truncating its mailbox and making a new summary, not by deleting
// messages one at a time. Having no local Trash counts as success, as there is nothing to empty.
MsgStatus MSG_Pane::EmptyLocalTrash() {
  char* location = PrefsObject() ? PrefsObject()->SpecialFolderLocation(folderflag::kTrash) : nullptr;
  MSG_FolderInfo* found = location ? ResolveFolder(location, true) : nullptr;
  free(location);
  MSG_FolderInfoMail* trash = found && found->FolderKind() == 0 ? found->AsMailFolder() : nullptr;
  if (!trash || !trash->Path()) return eSUCCESS;
  if (!trash->HoldsCopyLock(nullptr)) {
    FE_ShowAlert(WindowContext(),
                 "Can't copy messages because the mail folder is in use.\nPlease wait until other copy operations "
                 "are \ncomplete and try again.\n");
    FE_NotifyPaneChange(this, false, 9, 0);
    return eSUCCESS;
  }
  const std::string path = trash->Path();
  FolderInfoSnapshot* snapshot = nullptr;
  MailDB* db = nullptr;
  MsgError opened = MailDB::OpenSummary(path.c_str(), true, &db, false);
  if ((opened == 0 || opened == MsgErrSummaryCreated) && db) {
    // The folder's record is saved before its summary file is removed, to be applied to the new
    // summary afterwards.
    if (db->GetFolderInfoRecord()) snapshot = new FolderInfoSnapshot(db->GetFolderInfoRecord());
    db->ForceClose();
  }
  // A Trash that cannot be emptied keeps its summary: a fresh empty one
  // would show the messages gone while the file still holds them.
  FILE* emptied = XP_FileOpenByType(path.c_str(), XPFile_MailFolder, "wb");
  if (!emptied) {
    delete snapshot;
    char* text = NET_ErrorMessageWith(kCannotWrite, path.c_str(), 0);
    FE_ShowAlert(WindowContext(), text ? text : path.c_str());
    free(text);
    return kCannotWrite;
  }
  fclose(emptied);
  XP_FileUnlink(path.c_str(), XPFile_MailSummary);
  if (MSG_FolderInfoMail* root = Master() ? Master()->LocalMailRoot() : nullptr) {
    // Counts down because deleting a child shortens the list; going up would skip the one that
    // moves into its place.
    for (int i = trash->ChildCount() - 1; i >= 0; --i) {
      MSG_FolderInfo* child = trash->ChildAt(i);
      if (child && child->FolderKind() == 0 && child->AsMailFolder()) root->DeleteFolderFromSubtree(child, true);
    }
  }
  db = nullptr;
  opened = MailDB::OpenSummary(path.c_str(), true, &db, true);
  if ((opened == 0 || opened == MsgErrSummaryCreated) && db) {
    trash->RecountAndAnnounce();
    NeoMakeDatabaseCurrent(db->Database());
    if (snapshot && db->GetFolderInfoRecord()) snapshot->ApplyTo(db->GetFolderInfoRecord());
    db->SetSummaryValid(true);
    db->Close(true);
  }
  delete snapshot;
  trash->RecountAndAnnounce();
  if (MSG_Pane* pane = Master() ? Master()->ThreadPaneForMailPath(path.c_str()) : nullptr) pane->ReloadFolder();
  return eSUCCESS;
}

// The job is handed out before it begins, so even if BeginCompression fails the caller has it and
// must pass it to msg_CompactFinish, which frees it.
int msg_CompactBegin(MSG_Pane* pane, URLRecord* record, const char* path, void** job) {
  if (job) *job = nullptr;
  if (!pane || !job) return kOutOfMemory;
  MSG_CompressState* state = MSG_NewCompactJob(pane->Master(), pane->WindowContext(), record, path);
  if (!state) return path && *path ? kMsgErrFolderNotFound : kOutOfMemory;
  *job = state;
  return state->BeginCompression();
}

int msg_CompactStep(MSG_Pane*, URLRecord*, const char*, void* job) {
  return job ? static_cast<MSG_CompressState*>(job)->CompactSomeMore() : kCompactDone;
}

// Destroys the job, finished or not, so the pointer must not be used again; a null job is accepted
// and gives 0.
int msg_CompactFinish(MSG_Pane*, URLRecord*, void* job) {
  auto* state = static_cast<MSG_CompressState*>(job);
  int r = state ? state->FinishCompression() : 0;
  delete state;
  return r;
}
