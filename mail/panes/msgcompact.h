// Compaction of local mail folders: the mailbox file is written again
// without its deleted messages, each kept message re-parsed into a fresh
// summary, and only once both new files are complete and synced do they
// take the place of the old ones. Until then the folder's own files are
// never written; any failure removes only the temporary files. A job runs
// in steps (begin, then step until 101, finish when stopped early), driven
// by a "mailbox:...?compress-folder" load or by a background job.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mail/store/mailparse.h"

class MSG_Master;
class MSG_FolderInfo;
class MSG_FolderInfoMail;
class MSG_FolderWalker;
class MailDB;
class NeoFolderInfo;
struct HeaderWalk;
struct URLRecord;
struct ViewContext;

inline constexpr int kCompactContinue = 100;
inline constexpr int kCompactDone = 101;

class MSG_CompressState {
 public:
  MSG_CompressState(MSG_Master* master, ViewContext* context, URLRecord* record)
      : fMaster(master), fCompactContext(context), fRecord(record) {}
  virtual ~MSG_CompressState() = default;
  MSG_CompressState(const MSG_CompressState&) = delete;
  MSG_CompressState& operator=(const MSG_CompressState&) = delete;

  // 0, or -207 when no copy buffer can be had.
  virtual int BeginCompression() = 0;
  // 100 to be called again, 101 done, or a negative error.
  virtual int CompactSomeMore() = 0;
  // Ends without committing (the driver stopped early); 0.
  virtual int FinishCompression() = 0;

 protected:
  MSG_Master* fMaster;
  ViewContext* fCompactContext;
  URLRecord* fRecord;
};

class MSG_CompressFolderState : public ParseMailboxState, public MSG_CompressState {
 public:
  MSG_CompressFolderState(MSG_Master* master, ViewContext* context, URLRecord* record, MSG_FolderInfoMail* folder,
                          bool notify);
  ~MSG_CompressFolderState() override;

  int BeginCompression() override;
  int CompactSomeMore() override;
  int FinishCompression() override;

  int Phase() const { return fPhase; }

 private:
  enum Phase { kOpenSummary, kRebuildSummary, kCheck, kCopyMessage, kNextMessage, kFailed, kDone };
  int OpenMailbox();
  int StartCopying();
  int NextMessage();
  int CopyChunk();
  int FinishMessageCopy();
  int Commit();
  int EndWithoutCommit();
  void CloseFiles();

  int fPhase = kOpenSummary;
  char* fBuffer = nullptr;
  int32_t fBufferSize = 0;
  int64_t fBytesToKeep = 1;
  int64_t fBytesDone = 0;
  MSG_FolderInfoMail* fFolder;
  HeaderWalk* fWalk = nullptr;
  bool fWalkStarted = false;
  FILE* fOldFile = nullptr;
  FILE* fNewFile = nullptr;
  MailDB* fOldSummary = nullptr;
  MailDB* fNewSummary = nullptr;
  int64_t fBytesLeft = 0;
  int64_t fMessageSize = 0;
  bool fFirstChunk = false;
  std::string fEnvelope;  // the first line of the message, as it is read
  bool fInEnvelope = false;
  ParseOutgoingMessage fWriter;
  std::string fNewMailboxName;
  std::string fFolderPath;
  bool fEnded = false;
};

class MSG_CompressAllFoldersState : public MSG_CompressState {
 public:
  MSG_CompressAllFoldersState(MSG_Master* master, ViewContext* context, URLRecord* record);
  ~MSG_CompressAllFoldersState() override;

  int BeginCompression() override;
  int CompactSomeMore() override;
  int FinishCompression() override;

 private:
  MSG_CompressFolderState* NextFolderState();

  MSG_FolderWalker* fWalker = nullptr;
  bool fStarted = false;
  MSG_FolderInfoMail* fCurrent = nullptr;
  MSG_CompressFolderState* fState = nullptr;
};

// One folder (the folder of the mailbox path or "mailbox:" URL) with a
// path, every local mail folder without one. Null when the path names no
// local mail folder.
MSG_CompressState* MSG_NewCompactJob(MSG_Master* master, ViewContext* context, URLRecord* record, const char* path);
