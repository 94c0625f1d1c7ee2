// CNeoDatabase: one open database file. It owns the file stream, the six
// header values, the loaded roots of the free-space tree and the class
// table, and the record of changed objects that the next commit writes.
// Every operation that touches the file makes its database the kit's
// current database for its duration and runs as a protected call.
//
// Commits rewrite records and index nodes in place behind a rollback journal
// ("<file>-journal"), so a commit that dies halfway is undone the next time
// the file is opened. The journal is forced to disk with the data, not before
// each write: after a power failure, rather than a crash of the program, the
// undo is only as good as what the disk kept. Compaction writes a new file
// and renames it over the old one. A converted file keeps its old blocks as
// free space, so it grows to about twice its size until it is compacted. An
// iterator over a class hierarchy deeper than eight classes fails rather than
// walking it. Stored class ids run from -30 to 100.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objdb/neofail.h"
#include "objdb/neometaclass.h"
#include "objdb/neotypes.h"

struct NeoArena;

class CNeoFileStream;
class CNeoFormat;
class CNeoIndexIterator;
class CNeoNode;
class CNeoPersist;
class CNeoSelect;
class CNeoStream;
class CNeoTransaction;

constexpr NeoMark kNeoHeaderSize = 256;
constexpr uint32_t kNeoDefaultKitFormat = 1024;

class CNeoDatabase {
 public:
  explicit CNeoDatabase(uint32_t kitFormat = 0);
  virtual ~CNeoDatabase();
  CNeoDatabase(const CNeoDatabase&) = delete;
  CNeoDatabase& operator=(const CNeoDatabase&) = delete;

  virtual int32_t close(bool keepRoots);
  virtual int32_t createFile();
  virtual void flush(bool sync);
  // 0, or -84 (returned, not raised) for a file that is not a database.
  // File errors are raised to an outer frame; with none they are answered.
  virtual int32_t open(int32_t flags);
  virtual void releaseRoots();
  NeoArena* arena() const { return fArena; }
  virtual bool fileExists();
  virtual void copyFileName(char* buffer256);
  virtual void copyFullPath(char* buffer256);
  virtual NeoID nextID();
  virtual bool hasChanges() const { return fHeaderChanged || fChangeCount > 0; }
  virtual void setLength(NeoMark length);
  virtual void setMark(NeoMark mark);
  virtual void noteChange(CNeoPersist* object, int16_t kind);
  // Writes the transaction's changes (the top one when none is given), the
  // trees and the header, and syncs the file. With compact, and a free-space
  // tree to take from, every record is rewritten and moved to free space
  // below its mark where there is some, so the file can shrink. 0, or the
  // failure's code when no outer frame takes it.
  virtual int32_t commit(bool compact = false, int32_t arg = 0, CNeoTransaction* transaction = nullptr);
  // Every object the transaction (else the current one) recorded forgets
  // its unsaved state; without one the roots and transactions are dropped.
  // The length and the header are then read again from the file.
  virtual void revert(int32_t arg = 0, CNeoTransaction* transaction = nullptr);
  // Frees at least 65536 bytes of loaded nodes and objects when it can
  // (committing first in purge mode 1, or 2 after more than 3 futile
  // purges); *bytes becomes the amount asked. True when memory in use fell
  // by that much.
  virtual bool purge(int32_t* bytes);
  // Moves every record whose layout differs between the file stream's input
  // and output formats to a block in the output layout, commits, and makes
  // the output format the input format. Notices 256 and 257 go to the
  // application object around it. A failure before the converted records
  // are committed leaves the file and this database as they were opened.
  virtual void convertFormat();
  bool isConverting() const { return fConverting; }

  // Objects. insertObject gives the object an id when it has none and enters
  // it in its class's indexes; removeObject takes it out of them and gives
  // its record back. Failures are raised.
  virtual void insertObject(CNeoPersist* object);
  virtual void removeObject(CNeoPersist* object);
  // The first object of the class (and below it when deep) that matches
  // select; referenced, or null.
  virtual CNeoPersist* findObject(int32_t classID, CNeoSelect* select, bool deep = true);
  CNeoPersist* lookupObject(int32_t classID, NeoID id, bool deep = true);
  // Enters the class (and its parents) in the class table; true when added.
  virtual bool addClass(CNeoMetaClass* meta);
  virtual uint32_t classCountOf() const { return fClassCount; }
  // 0 for a class not in the file; class id 0 means 1.
  virtual int32_t objectCount(int32_t classID, bool withSubclasses);
  virtual void setClassTemporary(int32_t classID, bool value);
  // A new iterator over the class's objects (and its subclasses' when
  // deep) in this database, rewound; the caller deletes it.
  virtual CNeoIndexIterator* makeIterator(int32_t classID, CNeoSelect* select = nullptr, bool deep = true,
                                          bool forward = true);
  bool classHasIndexOn(int32_t classID, NeoTag tag);
  // Every stored class's indexes brought into line with its registration.
  virtual void reconcileIndexes();
  // Has the class table discard temporary objects (every class's when flag
  // is set); done on open.
  virtual void visitClassTable(bool flag);
  void setVisitClassTable(bool on) { fVisitClassTable = on; }
  virtual NeoTag fileCreator() const { return NeoTag4("NeoB"); }
  virtual NeoTag fileTypeCode() const { return NeoTag4("BiNA"); }
  virtual void setFileCreator(NeoTag) {}
  virtual void setFileTypeCode(NeoTag) {}

  NeoMark getLength() const;
  CNeoFormat* getOutputFormat() const;
  CNeoFormat* getInputFormat() const;
  void setAppFormatNumber(int32_t number);
  int32_t appFormatNumber() const { return fAppFormatNumber; }
  uint32_t kitFormat() const { return fKitFormat; }
  // Without a file stream, or while closed, the path is the file's. While
  // open, a different path gets an alternate stream: the next open writes
  // the whole database there and goes on in that file. setFileName keeps
  // the path when it is the same exactly, setFileSpec when it is the same
  // but for case.
  void setFileName(const char* path);
  void setFileSpec(const char* name);
  // Commits the whole database into a new file at path, reading from this
  // one, which stays as it was on disk; this database goes on in its own
  // file. Changes not yet committed go to the copy only.
  int32_t writeCopy(const char* path);
  CNeoFileStream* alternateStream() const { return fAltStream; }
  CNeoFileStream* fileStream() const { return fFileStream; }
  NeoMark fileLength() const;

  // The free-space tree's root, loaded from its header mark when needed.
  CNeoNode* freeListRoot();
  void setFreeListRoot(CNeoNode* node);
  NeoMark freeListMark() const { return fFreeListMark; }
  CNeoNode* classTableRootLoaded() const { return fClassTableRoot; }
  // The class table's root, loaded from its mark; with create, an empty
  // table is made when the file has none.
  CNeoNode* classTableRoot(bool create);
  void setClassTableRoot(CNeoNode* node, bool force);
  NeoMark classTableMark() const { return fClassTableMark; }
  uint32_t classCount() const { return fClassCount; }
  NeoID nextObjectID() const { return fNextID; }
  void protectedRelease(NeoMark mark, int32_t length);

  void readHeader();
  void writeHeader(CNeoStream* stream = nullptr);
  bool headerChanged() const { return fHeaderChanged; }
  void setHeaderChanged() { fHeaderChanged = true; }
  bool isCommitting() const { return fCommitting; }

  // -2 time stamps, -1 counts, 0 leaves versions alone, else that value.
  int32_t versionStamp() const { return fVersionStamp; }
  void setVersionStamp(int32_t v) { fVersionStamp = v; }
  int16_t& pendingChores() { return fPendingChores; }
  // 0: a purge never commits; 1: a purge commits first; 2: a purge commits
  // first once the allocation it serves has had more than 3 futile purges.
  int16_t purgeMode() const { return fPurgeMode; }
  void setPurgeMode(int16_t mode) { fPurgeMode = mode; }
  int32_t changeCount() const { return fChangeCount; }
  void changeCountDown() {
    if (fChangeCount > 0) --fChangeCount;
  }
  void changeCountUp() { ++fChangeCount; }
  // The outermost transaction and the one changes go to; null until the
  // first change after a commit.
  CNeoTransaction* topTransaction() const { return fTopTransaction; }
  CNeoTransaction* currentTransaction() const { return fCurrentTransaction; }
  // An object that leaves memory is forgotten by the record of changes.
  void forgetChange(CNeoPersist* object);

 private:
  int32_t openFile(int32_t flags);
  int32_t openAlternate(int32_t flags);
  void dropAlternate();
  void giveName(const char* path, bool sameName);
  int32_t compactFile(int32_t arg, CNeoTransaction* transaction);
  void commitChanges(bool compacting, bool writeAll, CNeoTransaction* given);
  void writeTrees(CNeoStream* out, bool writeAll, bool compacting, bool recordedAll);
  void runChoresHolding(CNeoTransaction* transaction);
  void finishTransaction(CNeoTransaction* transaction);
  void numberOutputFormat(CNeoStream* stream);
  void initFields();
  void dropRoot(CNeoNode*& root);
  // releaseRoots for a database that goes: the plain objects that die with
  // the trees are counted dead with their slabs (see neo_detail's dropping
  // arena) and the arena's slabs handed back whole.
  void releaseRootsWhole();
  void dropTransactions();
  bool relocateRoots(CNeoFormat* input, CNeoFormat* output);
  CNeoFormat* copyFormat(CNeoFormat* wanted) const;
  void abandonConversion(NeoMark fileLength, CNeoFormat* input, CNeoFormat* output);

  bool fKeepRoots = false;
  bool fVisitClassTable = true;
  bool fHeaderChanged = false;
  bool fCommitting = false;
  bool fCreating = false;
  bool fConvertOnOpen = true;
  bool fWriteCopy = false;
  bool fConverting = false;
  int16_t fPurgeMode = 0;
  int16_t fPendingChores = 0;
  CNeoNode* fFreeListRoot = nullptr;
  CNeoNode* fClassTableRoot = nullptr;
  NeoMark fOwnLength = kNeoHeaderSize;
  // NeoUnrecordedChanges() when the trees' objects were last all visited:
  // while it stays the same, every changed object is in the record of
  // changes and the walk of the trees can leave the objects out.
  uint32_t fObjectsVisitedAt = 0;
  int32_t fChangeCount = 0;
  int32_t fAppFormatNumber = 0;
  NeoMark fFreeListMark = 0;
  NeoMark fClassTableMark = 0;
  uint32_t fClassCount = 0;
  NeoID fNextID = 1;
  uint32_t fKitFormat = kNeoDefaultKitFormat;
  uint32_t fRequestedFormat = 0;
  int32_t fVersionStamp = 0;
  // The slabs of the blocks taken while this database is current; see
  // releaseRootsWhole.
  NeoArena* fArena = nullptr;
  CNeoFileStream* fFileStream = nullptr;
  CNeoFileStream* fAltStream = nullptr;
  CNeoTransaction* fTopTransaction = nullptr;
  CNeoTransaction* fCurrentTransaction = nullptr;
  // Formats renumbered for this database's application number; streams
  // point into them, so they live as long as the database.
  std::vector<std::unique_ptr<CNeoFormat>> fNumberedFormats;
};

// A document over a database. No concrete document exists in this system,
// so the ring stays empty unless a client makes one. The newest document
// is the head; bringing a database to the front makes its document the
// head.
class CNeoDoc {
 public:
  CNeoDoc();
  virtual ~CNeoDoc();
  CNeoDoc(const CNeoDoc&) = delete;
  CNeoDoc& operator=(const CNeoDoc&) = delete;

  virtual CNeoDatabase* database() const = 0;
  uint32_t serial() const { return fSerial; }
  CNeoDoc* next() const { return fNext; }

  static CNeoDoc* head();
  static CNeoDoc* withSerial(uint32_t serial);
  // The n-th document from the head (0 is the head), or null.
  static CNeoDoc* nth(int32_t n);
  // The first document whose database's file name is name; with openOnly,
  // only among databases that are open.
  static CNeoDoc* named(const char* name, bool openOnly);
  // Asks each document's database to purge until one frees *bytes.
  static bool purgeAll(int32_t* bytes);
  // Makes the document of database the head; nothing when it has none.
  static void bringToFront(CNeoDatabase* database);

 private:
  void unlink();

  uint32_t fSerial;
  CNeoDoc* fNext = nullptr;
};

CNeoDatabase* NeoCurrentDatabase();
void NeoMakeDatabaseCurrent(CNeoDatabase* database, bool bringToFront = false);
bool NeoPurgeInProgress();

// Makes db current for the scope (null leaves the current one), then puts
// the previous one back.
class NeoDatabaseScope {
 public:
  explicit NeoDatabaseScope(CNeoDatabase* db) : fSaved(NeoCurrentDatabase()) {
    if (db) NeoMakeDatabaseCurrent(db);
  }
  ~NeoDatabaseScope() { NeoMakeDatabaseCurrent(fSaved); }
  NeoDatabaseScope(const NeoDatabaseScope&) = delete;
  NeoDatabaseScope& operator=(const NeoDatabaseScope&) = delete;

 private:
  CNeoDatabase* fSaved;
};

// A protected call: makes db current, runs work inside a failure frame,
// and on both paths unwinds the object stacks, restores the current database
// and the node context; a failure is then passed on. True when work ended.
template <class Work>
bool NeoProtected(CNeoDatabase* db, Work&& work) {
  CNeoDatabase* saved = NeoCurrentDatabase();
  const uint32_t depths = NeoStackDepths();
  NeoNodeContext context;
  bool done = false;
  auto restore = [&] {
    NeoUnwindStacks(depths);
    NeoMakeDatabaseCurrent(saved);
  };
  NeoTry(
      [&] {
        if (db) NeoMakeDatabaseCurrent(db);
        work();
        done = true;
      },
      restore);
  if (done) restore();
  return done;
}

// Sets up the kit: the stream buffer pool, the kit's classes and (once per
// process) the new-handler. True when this call did it.
bool NeoKitSetUp();
bool NeoKitIsSetUp();
// Undoes the set-up: every meta class and select class unregistered, the
// cached formats deleted, the buffer pool freed. The new-handler stays.
void NeoKitTearDown();
