// NeoZincFile: the object database's plain POSIX file behind the model's
// ab_ZincFile interface. Every failed system call raises its errno through
// the failure frames with a fixed text; the operations answer 0 otherwise.
#pragma once

#include <map>
#include <string>

#include "addrbook/base/abzincfile.h"
#include "objdb/neotypes.h"

class ab_Env;

constexpr uint32_t kNeoZincFileTag = NeoTag4("nZnF");

class NeoZincFile : public ab_ZincFile {
 public:
  NeoZincFile(ab_Env* ev, int32_t bufferSize);
  ~NeoZincFile() override;

  // A file with an I/O buffer of 512 bytes.
  static NeoZincFile* create(ab_Env* ev);

  int32_t ReadAt(uint32_t pos, void* buffer, uint32_t size) override;
  int32_t WriteAt(uint32_t pos, const void* bytes, uint32_t size) override;
  int32_t CloseFile() override;
  const char* GetLeafName() override;
  int32_t CopyLeafName(char* buffer, uint32_t size) override;
  const char* GetPathName() override;
  int32_t CopyPathName(char* buffer, uint32_t size) override;
  int32_t SetPathName(const char* name) override;
  const char* GetFileSpec() override { return fPath; }
  int32_t SetFileSpec(const char* text) override;
  int32_t CreateFile() override;
  int32_t DeleteFile() override;
  bool FileExists() override;
  bool SameFileSpec(const char* text) override;
  bool SamePathName(const char* text) override;
  int32_t OpenFile(int32_t flags) override;
  bool IsFileOpen() override { return mZincFile_FileHandle != 0; }
  int32_t CloseFileHandle() override;
  int32_t GetFileLength(uint32_t* outLength) override;
  int32_t SetFileLength(uint32_t length) override;
  int32_t GetFilePos(uint32_t* outPos) override;
  int32_t SetFilePos(uint32_t pos) override;
  int32_t ReadFile(void* buffer, uint32_t size) override;
  int32_t WriteFile(const void* bytes, uint32_t size) override;
  int32_t FlushFile() override;
  int32_t SyncFile() override;

  char* pathBuffer() { return fPath; }
  uint32_t fileTag() const { return fTag; }

  // A rollback journal ("<path>-journal") around a commit: before a byte
  // that the file held when the journal began is overwritten or cut off, its
  // old value is appended there, so that a commit killed halfway can be
  // undone. Beginning while a journal is open goes on with it (a failed
  // commit is retried against the same last good state); ending removes it.
  // Opening the file rolls back a journal left behind. Where the folder
  // takes no new file, commits go on without a journal.
  int32_t BeginJournal();
  int32_t EndJournal();
  bool JournalOpen() const { return fJournal >= 0; }

 private:
  uint32_t fTag;
  ab_Env* fEnv = nullptr;
  char fPath[256];
  char fScratch[256];
  char* fOwnedName = nullptr;
  void* fBuffer = nullptr;
  int32_t fBufferSize = 0;
  // ReadAt and WriteAt use positioned calls and leave the descriptor's
  // offset where it was; the offset a seek and a read or write would have
  // left is set on the descriptor before the next call that uses it.
  uint32_t fOffsetAfter = 0;
  bool fOffsetPending = false;
  int32_t settleOffset();

  std::string journalPath() const { return std::string(fPath) + "-journal"; }
  int32_t journalRange(uint32_t pos, uint32_t size);
  static constexpr uint32_t kJournalPiece = 1024;
  int32_t rollBack();
  int fJournal = -1;
  uint32_t fJournalLimit = 0;
  std::map<uint32_t, uint32_t> fJournaled;  // start -> end of ranges kept
  bool fJournalUnsynced = false;            // journal bytes written since its last sync
  uint64_t fJournalSize = 0;                // bytes of whole records in the journal file
  // A failed journal write that could not be cut back to whole records:
  // nothing it guards may be written any more.
  bool fJournalBroken = false;
  void dropHeld();

  // A commit writes its objects at rising marks in small pieces, going back
  // to fill a length it skipped: the pieces gather here as extents, merged
  // when they touch, and leave one call per extent. Journal records gather
  // in their own buffer and always reach the kernel before the data writes
  // they guard; every other call on the descriptor writes what is held
  // first, and reads of held bytes write them first.
  static constexpr uint32_t kHeldLimit = 1024 * 1024;
  std::map<uint32_t, std::string> fHeld;  // start -> bytes
  uint32_t fHeldBytes = 0;
  // The blocks a commit writes after the run around them (index nodes)
  // leave holes of 72 to 128 bytes between records.
  static constexpr uint32_t kHeldGap = 256;
  static constexpr uint32_t kHeldGrowFar = 64 * 1024;
  // The room of the longest extents written out (a commit grows about two
  // at a time: records and index nodes), for the next runs that grow as
  // far, until the file syncs: a fresh megabyte faults in page by page.
  static constexpr size_t kHeldSpares = 2;
  std::string fHeldSpare[kHeldSpares];
  void dropHeldSpares() {
    for (std::string& spare : fHeldSpare) std::string().swap(spare);
  }
  uint32_t fZeroFrom = 0;  // every byte from here on reads as zero, when known
  bool fZeroKnown = false;
  std::string fJournalHeld;
  void hold(uint32_t pos, const uint8_t* p, uint32_t size);
  bool heldOverlaps(uint32_t pos, uint32_t size) const;
  int32_t writeHeld();
  // Syncs the journal when bytes at pos overwrite what it guards.
  int32_t syncJournalBefore(uint32_t pos);
  // The last block read, until a write touches it or a commit ends.
  static constexpr uint32_t kReadBlock = 4096;
  std::string fReadBlock;
  uint32_t fReadBlockAt = 0;
  bool fReadBlockValid = false;
  int32_t readFully(uint32_t pos, uint8_t* p, uint32_t size, uint32_t* outDone);
  void dropReadBlock(uint32_t pos, uint64_t end);
  struct HeldFailure {
    bool failed = false;
    int16_t code = 0;
    const char* message = nullptr;
    int32_t raise() const;
  };
  HeldFailure writeHeldForClose();
  int32_t writeJournalHeld();
  int32_t writeDirect(uint32_t pos, const uint8_t* p, uint32_t size);
};

// The file object for a new database file stream: what the factory set
// with NeoSetDatabaseFileFactory makes (the address book's, which puts its
// page cache in front when the preferences allow paging), else the plain
// file. Null when the environment holds a fault.
ab_ZincFile* NeoMakeDatabaseFile(ab_Env* ev);
// The plain file alone, for factories that build on it.
ab_ZincFile* NeoMakePlainDatabaseFile(ab_Env* ev);
using NeoDatabaseFileFactory = ab_ZincFile* (*)(ab_Env* ev);
// Answers the factory it replaces; null goes back to the plain file.
NeoDatabaseFileFactory NeoSetDatabaseFileFactory(NeoDatabaseFileFactory factory);
