// Database object: header, roots, opening and the record of changes.
#include "objdb/neodatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neofreespace.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neonode.h"
#include "objdb/neopersist.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"
#include "objdb/neotransaction.h"

namespace {
CNeoDatabase* gCurrentDatabase = nullptr;
bool gPurging = false;
}  // namespace

CNeoDatabase* NeoCurrentDatabase() { return gCurrentDatabase; }

namespace {
// Slot n - 1 holds the database numbered n, null when free. Never
// destroyed: a database may go in another static's destructor at exit.
std::vector<CNeoDatabase*>& Numbered() {
  static auto* numbered = new std::vector<CNeoDatabase*>;
  return *numbered;
}

void Number(CNeoDatabase* database) {
  std::vector<CNeoDatabase*>& numbered = Numbered();
  auto free = std::find(numbered.begin(), numbered.end(), nullptr);
  if (free != numbered.end()) *free = database;
  else numbered.push_back(database);
  neo_detail::gNumberedDatabases = numbered.data();
}

void Unnumber(CNeoDatabase* database) {
  std::vector<CNeoDatabase*>& numbered = Numbered();
  auto at = std::find(numbered.begin(), numbered.end(), database);
  if (at != numbered.end()) *at = nullptr;
}
}  // namespace

uint32_t NeoDatabaseNumber(CNeoDatabase* database) {
  const std::vector<CNeoDatabase*>& numbered = Numbered();
  auto at = std::find(numbered.begin(), numbered.end(), database);
  return at != numbered.end() ? static_cast<uint32_t>(at - numbered.begin() + 1) : 0;
}
void NeoMakeDatabaseCurrent(CNeoDatabase* database, bool bringToFront) {
  gCurrentDatabase = database;
  NeoSetCurrentArena(database ? database->arena() : nullptr);
  const uint32_t number = database ? NeoDatabaseNumber(database) : 0;
  neo_detail::gCurrentOwner = number < neo_detail::kHoldOwners ? number : 0;
  if (bringToFront && database) CNeoDoc::bringToFront(database);
}
bool NeoPurgeInProgress() { return gPurging; }

namespace {
// The memory budget's purge: the current database frees what it can.
bool PurgeCurrentDatabase(int32_t bytes) {
  CNeoDatabase* db = NeoCurrentDatabase();
  return db && db->purge(&bytes);
}
}  // namespace

CNeoDatabase::CNeoDatabase(uint32_t kitFormat) : fRequestedFormat(kitFormat) {
  fArena = NeoNewArena();
  Number(this);
  initFields();
  NeoSetPurgeHook(PurgeCurrentDatabase);
}

void CNeoDatabase::initFields() {
  fKeepRoots = false;
  fVisitClassTable = true;
  fHeaderChanged = false;
  fCommitting = false;
  fCreating = false;
  fConvertOnOpen = true;
  fWriteCopy = false;
  fPurgeMode = 0;
  fOwnLength = kNeoHeaderSize;
  fObjectsVisitedAt = NeoUnrecordedChanges();
  fAppFormatNumber = 0;
  fFreeListMark = 0;
  fClassTableMark = 0;
  fClassCount = 0;
  NeoClassTableChanged();
  fNextID = 1;
  fKitFormat = fRequestedFormat ? fRequestedFormat : kNeoDefaultKitFormat;
}

CNeoDatabase::~CNeoDatabase() {
  NeoClassTableChanged();
  NeoCatch([&] {
    CNeoDatabase* saved = NeoCurrentDatabase();
    NeoMakeDatabaseCurrent(this);
    releaseRootsWhole();
    NeoMakeDatabaseCurrent(saved == this ? nullptr : saved);
  });
  dropTransactions();
  delete fFileStream;
  fFileStream = nullptr;
  dropAlternate();
  if (gCurrentDatabase == this) NeoMakeDatabaseCurrent(nullptr);
  NeoDeleteArena(fArena);
  fArena = nullptr;
  Unnumber(this);
}

void CNeoDatabase::dropRoot(CNeoNode*& root) {
  CNeoNode* node = root;
  root = nullptr;
  if (node) {
    node->setParent(nullptr);
    node->release();
  }
}

void CNeoDatabase::dropTransactions() {
  CNeoTransaction* top = fTopTransaction;
  fTopTransaction = fCurrentTransaction = nullptr;
  delete top;
  fChangeCount = 0;
}

void CNeoDatabase::releaseRoots() {
  while (fPendingChores > 0 && NeoChoreCount() > 0) NeoRunChores();
  dropTransactions();
  if (!fKeepRoots) {
    NeoNodeContext context;
    NeoCurrentIndexClass = 5;
    dropRoot(fFreeListRoot);
    NeoCurrentIndexClass = 3;
    dropRoot(fClassTableRoot);
    NeoClassTableChanged();
  }
}

void CNeoDatabase::releaseRootsWhole() {
  // The objects' owner is told by the current database.
  if (fKeepRoots || NeoCurrentDatabase() != this) {
    releaseRoots();
    return;
  }
  // Restored however the release ends: a failure frame unwinds past it.
  struct Dropping {
    NeoArena* arena;
    NeoArena* saved = neo_detail::gDroppingArena;
    explicit Dropping(NeoArena* a) : arena(a) {
      neo_detail::gDroppingArena = a;
      NeoArenaEnding(a, true);
    }
    ~Dropping() {
      neo_detail::gDroppingArena = saved;
      NeoArenaEnding(arena, false);
    }
  } dropping(fArena);
  releaseRoots();
  neo_detail::gDroppingArena = dropping.saved;
  NeoReleaseArena(fArena);
}

int32_t CNeoDatabase::close(bool keepRoots) {
  if (!fFileStream || !fFileStream->isOpen()) return 0;
  const int32_t failure = NeoGuarded([&] {
    NeoProtected(this, [&] {
      fKeepRoots = keepRoots;
      releaseRootsWhole();
      fFileStream->close();
    });
  });
  dropAlternate();
  initFields();
  return failure;
}

int32_t CNeoDatabase::createFile() {
  return NeoGuarded([&] {
    if (fAltStream) {
      fAltStream->create();
    } else {
      if (!fFileStream) fFileStream = new CNeoFileStream(this);
      fFileStream->create();
    }
    fCreating = true;
  });
}

void CNeoDatabase::flush(bool sync) {
  if (fAltStream) fAltStream->flush(sync);
  else if (fFileStream) fFileStream->flush(sync);
}

void CNeoDatabase::dropAlternate() {
  CNeoFileStream* alt = fAltStream;
  fAltStream = nullptr;
  if (alt) {
    NeoCatch([&] {
      if (alt->isOpen()) alt->close();
    });
    delete alt;
  }
}

// Records keep their marks in a copy, so a file still read in an older
// layout (opened read-only, never converted) is copied in that layout; the
// copy converts when it is next opened for writing.
CNeoFormat* CNeoDatabase::copyFormat(CNeoFormat* wanted) const {
  CNeoFormat* readWith = fFileStream ? fFileStream->inputFormat() : nullptr;
  if (wanted && readWith && fFileStream->isReadOnly() && readWith->compare(*wanted) != 2) return readWith;
  return wanted;
}

// The whole database goes into the alternate file, read from the current
// one; the commit then carries on in the new file.
int32_t CNeoDatabase::openAlternate(int32_t flags) {
  fAltStream->open(flags);
  fAltStream->setLength(0, true);
  if (!fAltStream->outputFormat()) {
    CNeoFormat* format = copyFormat(fFileStream ? fFileStream->outputFormat() : nullptr);
    fAltStream->setOutputFormat(format ? format : NeoKitFormat(kNeoDefaultKitFormat, fAppFormatNumber));
  }
  fAltStream->setInputFormat(fAltStream->outputFormat());
  // Records still in an older layout of this file move first (nothing to
  // do once it was opened for writing); the commit then writes everything.
  convertFormat();
  fHeaderChanged = true;
  const int32_t failure = commit();
  if (failure) NeoRaiseFailure(static_cast<int16_t>(failure));
  return 0;
}

int32_t CNeoDatabase::writeCopy(const char* path) {
  if (!path || !*path || !fFileStream || !fFileStream->isOpen()) return kNeoNotRecognised;
  if (fFileStream->samePathAs(path)) return kNeoNotRecognised;
  // Changes not yet on disk go to this file first: the copy marks what it
  // writes as saved, and they would otherwise never reach this file.
  if (int32_t failure = commit()) return failure;
  dropAlternate();
  fAltStream = new CNeoFileStream(this);
  fAltStream->setFileNameText(path);
  fWriteCopy = true;
  const int32_t failure = NeoGuarded([&] {
    fAltStream->create();
    fAltStream->open(O_RDWR);
    fAltStream->setLength(0, true);
    fAltStream->setOutputFormat(copyFormat(getOutputFormat()));
    fAltStream->setInputFormat(fAltStream->outputFormat());
    fHeaderChanged = true;
    if (int32_t code = commit()) NeoRaiseFailure(static_cast<int16_t>(code));
  });
  fWriteCopy = false;
  dropAlternate();
  return failure;
}

int32_t CNeoDatabase::open(int32_t flags) {
  int32_t result = 0;
  const int32_t failure = NeoGuarded([&] { result = openFile(flags); });
  fCreating = false;
  return failure ? failure : result;
}

int32_t CNeoDatabase::openFile(int32_t flags) {
  NeoMakeDatabaseCurrent(this);
  if (fAltStream) return openAlternate(flags);
  if (!fFileStream) fFileStream = new CNeoFileStream(this);
  int32_t result = 0;
  NeoMark remembered = fFileStream->getLength();
  if (remembered < kNeoHeaderSize) remembered = kNeoHeaderSize;
  fFileStream->open(flags);
  CNeoApp* app = NeoApplication();
  // The application object's answer; a refusal (raised -84) or no format
  // at all means the file cannot be opened.
  auto formatFor = [&](bool output, uint32_t kit) -> CNeoFormat* {
    if (!app) return NeoKitFormat(kit, fAppFormatNumber);
    CNeoFormat* format = nullptr;
    int16_t code = 0;
    if (NeoCatch([&] { format = app->getFormat(fFileStream, output, kit, fAppFormatNumber); }, &code)) {
      if (code != kNeoNotRecognised) NeoRaiseFailure(code);
      return nullptr;
    }
    return format;
  };
  if (fCreating) {
    fFileStream->setLength(0, true);
    fFileStream->setLength(remembered, false);
    CNeoFormat* output = formatFor(true, fKitFormat);
    if (!output) {
      result = kNeoNotRecognised;
    } else {
      fFileStream->setOutputFormat(output);
      fFileStream->setInputFormat(NeoKitFormat(kNeoDefaultKitFormat, 0));
      fKitFormat = output->kitFormat();
      fAppFormatNumber = output->appNumber();
      fHeaderChanged = true;
      convertFormat();
    }
  } else if (fFileStream->getLength() <= 255) {
    result = kNeoNotRecognised;
  } else {
    readHeader();
    CNeoFormat* input = formatFor(false, fKitFormat);
    fFileStream->setInputFormat(input);
    CNeoFormat* output = input ? formatFor(true, fKitFormat) : nullptr;
    if (!input || !output) {
      result = kNeoNotRecognised;
    } else {
      fFileStream->setOutputFormat(output);
      if (fConvertOnOpen && !fFileStream->isReadOnly()) convertFormat();
    }
  }
  fCreating = false;
  if (result == 0) visitClassTable(false);
  return result;
}

bool CNeoDatabase::fileExists() { return fFileStream && fFileStream->exists(); }

void CNeoDatabase::copyFileName(char* buffer) {
  if (fFileStream) fFileStream->copyFileName(buffer);
  else buffer[0] = '\0';
}

void CNeoDatabase::copyFullPath(char* buffer) {
  if (fFileStream) fFileStream->copyFullPath(buffer);
  else buffer[0] = '\0';
}

NeoID CNeoDatabase::nextID() {
  fHeaderChanged = true;
  return fNextID++;
}

void CNeoDatabase::setLength(NeoMark length) {
  if (fAltStream && fCommitting) {
    // Only the file being written changes size; the one read stays as is.
    fAltStream->setLength(length, true);
    if (fFileStream) fFileStream->setLength(length, false);
  } else if (fFileStream) fFileStream->setLength(length, fCommitting);
  else fOwnLength = length;
  fHeaderChanged = true;
}

void CNeoDatabase::setMark(NeoMark mark) {
  if (fFileStream) fFileStream->setMark(mark);
}

NeoMark CNeoDatabase::getLength() const { return fFileStream ? fFileStream->getLength() : fOwnLength; }

NeoMark CNeoDatabase::fileLength() const { return fFileStream ? fFileStream->physicalLength() : 256; }

CNeoFormat* CNeoDatabase::getOutputFormat() const {
  if (fAltStream && fAltStream->outputFormat()) return fAltStream->outputFormat();
  if (fFileStream && fFileStream->outputFormat()) return fFileStream->outputFormat();
  CNeoApp* app = NeoApplication();
  if (!app) return NeoKitFormat(fKitFormat, fAppFormatNumber);
  // The application object reads the number from the current database.
  NeoDatabaseScope scope(const_cast<CNeoDatabase*>(this));
  CNeoFormat* format = nullptr;
  NeoCatch([&] { format = app->getFormat(fFileStream, true, kNeoDefaultKitFormat, fAppFormatNumber); });
  return format;
}

CNeoFormat* CNeoDatabase::getInputFormat() const {
  if (fFileStream && fFileStream->inputFormat()) return fFileStream->inputFormat();
  return getOutputFormat();
}

void CNeoDatabase::setAppFormatNumber(int32_t number) {
  fAppFormatNumber = number;
  fHeaderChanged = true;
}

void CNeoDatabase::setFileName(const char* path) { giveName(path, false); }

void CNeoDatabase::setFileSpec(const char* name) { giveName(name, true); }

void CNeoDatabase::giveName(const char* path, bool sameName) {
  if (!fFileStream) fFileStream = new CNeoFileStream(this);
  if (sameName ? fFileStream->matchesName(path) : fFileStream->samePathAs(path)) return;
  if (fFileStream->isOpen()) {
    dropAlternate();
    fAltStream = new CNeoFileStream(this);
    fAltStream->setFileNameText(path);
    return;
  }
  fFileStream->setFileNameText(path);
}

void CNeoDatabase::noteChange(CNeoPersist* object, int16_t kind) {
  if (kind < 0 || kind > 3) return;
  if (fCommitting) {
    object->setChangeKind(kind);
    if (kind != kNeoUnchanged) NeoCountUnrecordedChange();
    return;
  }
  if (!fTopTransaction) {
    fTopTransaction = new CNeoTransaction(this);
    fCurrentTransaction = fTopTransaction;
  }
  if (!fCurrentTransaction) fCurrentTransaction = fTopTransaction;
  fCurrentTransaction->record(object, kind);
}

void CNeoDatabase::revert(int32_t, CNeoTransaction* transaction) {
  NeoProtected(this, [&] {
    CNeoTransaction* t = transaction ? transaction : fCurrentTransaction;
    if (t && fFileStream && fFileStream->isOpen()) t->commitTransaction(fFileStream, false, false, true);
    else releaseRoots();
    // Space taken since the last commit is forgotten with the header; a file
    // without records has no header to read and keeps the number and
    // format it was made with.
    const NeoMark onDisk = std::max<NeoMark>(fileLength(), kNeoHeaderSize);
    if (fFileStream) fFileStream->setLength(onDisk, false);
    else fOwnLength = onDisk;
    const int32_t number = fAppFormatNumber;
    const uint32_t kit = fKitFormat;
    const bool hasHeader = fileLength() >= kNeoHeaderSize;
    readHeader();
    if (!hasHeader) {
      fAppFormatNumber = number;
      fKitFormat = kit;
    }
  });
}

void CNeoDatabase::forgetChange(CNeoPersist* object) {
  if (object->fLaundry == this && fTopTransaction && fTopTransaction->forget(object)) changeCountDown();
  object->fLaundry = nullptr;
}

int32_t CNeoDatabase::commit(bool compact, int32_t arg, CNeoTransaction* transaction) {
  if (!fFileStream || !fFileStream->isOpen()) return 0;
  const bool compacting = compact && !fAltStream && (fFreeListRoot || fFreeListMark);
  CNeoFileStream* out = fAltStream ? fAltStream : fFileStream;
  if (fCommitting || !out->isOpen() || out->isReadOnly()) return 0;
  CNeoTransaction* t = transaction ? transaction : fTopTransaction;
  if (t && t->isRecording()) return 0;
  if (compacting) return compactFile(arg, transaction);
  const int32_t failure = NeoGuarded([&] { commitChanges(false, out != fFileStream, transaction); });
  fCommitting = false;
  return failure;
}

// Compaction rewrites every record, moving each to free space below its
// mark, and a block left behind is filled again by a later record of the
// same pass. Done in place, that would overwrite records the header on disk
// still names before the new header replaces it; so the pending changes are
// committed first, the compacted database is written into a new file read
// from the old one, and that file takes the old one's name only when it is
// complete and on disk. A failure leaves the file as the first commit made
// it, and this database goes on with it.
int32_t CNeoDatabase::compactFile(int32_t arg, CNeoTransaction* transaction) {
  if (int32_t failure = commit(false, arg, transaction)) return failure;
  if (fAltStream || (!fFreeListRoot && !fFreeListMark)) return 0;
  char full[256];
  copyFullPath(full);
  const std::string path = full;
  const std::string temp = path + "~";
  if (path.empty() || temp.size() >= sizeof full) return 0;
  CNeoFormat* input = fFileStream->inputFormat();
  CNeoFormat* output = fFileStream->outputFormat();
  fAltStream = new CNeoFileStream(this);
  fAltStream->setFileNameText(temp.c_str());
  int16_t code = 0;
  const char* message = nullptr;
  bool swapped = false;
  const bool failed = NeoCatch(
      [&] {
        fAltStream->create();
        fAltStream->open(O_RDWR);
        fAltStream->setLength(0, true);
        fAltStream->setOutputFormat(output);
        fAltStream->setInputFormat(output);
        fHeaderChanged = true;
        commitChanges(true, true, nullptr);
        swapped = true;
        if (::rename(temp.c_str(), path.c_str()) != 0) NeoRaiseFailure(kNeoStructural, "compacted file not renamed");
        fFileStream->setFileNameText(path.c_str());
      },
      &code, &message);
  fCommitting = false;
  if (!failed) return 0;
  // Back to the file as the first commit left it: what is in memory was
  // moved for the new file and is read again.
  NeoCatch([&] {
    NeoDatabaseScope scope(this);
    dropAlternate();
    if (swapped) {
      CNeoFileStream* compacted = fFileStream;
      fFileStream = new CNeoFileStream(this);
      fFileStream->setFileNameText(path.c_str());
      NeoCatch([&] { compacted->close(); });
      delete compacted;
      fFileStream->open(O_RDWR);
      fFileStream->setInputFormat(input);
      fFileStream->setOutputFormat(output);
    }
    ::unlink(temp.c_str());
    releaseRoots();
    fFileStream->setLength(fileLength(), false);
    readHeader();
  });
  if (NeoTopFailFrame()) NeoRaiseFailure(code, message);
  return code ? static_cast<int32_t>(code) : static_cast<int32_t>(kNeoStructural);
}

void CNeoDatabase::runChoresHolding(CNeoTransaction* held) {
  // Chores may record changes but not commit this transaction.
  const bool wasRecording = held && held->isRecording();
  if (held) held->setRecording(true);
  auto restore = [&] {
    if (held && (held == fTopTransaction || held == fCurrentTransaction)) held->setRecording(wasRecording);
  };
  NeoTry(
      [&] {
        while (fPendingChores > 0 && NeoChoreCount() > 0) NeoRunChores();
      },
      restore);
  restore();
}

void CNeoDatabase::finishTransaction(CNeoTransaction* transaction) {
  if (transaction == fTopTransaction) {
    fTopTransaction = fCurrentTransaction = nullptr;
  } else if (transaction == fCurrentTransaction) {
    fCurrentTransaction = transaction->parent();
  }
  delete transaction;
}

// Formats are shared by every database that uses them, so a number of this
// database's own gets a copy rather than renumbering the shared format.
void CNeoDatabase::numberOutputFormat(CNeoStream* stream) {
  CNeoFormat* format = stream->outputFormat();
  if (!format || format->appNumber() == fAppFormatNumber) return;
  for (const auto& own : fNumberedFormats) {
    if (own->appNumber() == fAppFormatNumber && own->kitFormat() == format->kitFormat() &&
        own->partOption1() == format->partOption1() && own->partOption2() == format->partOption2() &&
        own->partOption3() == format->partOption3() && own->storesVersions() == format->storesVersions() &&
        own->classesPerNode() == format->classesPerNode() && own->indexSlots() == format->indexSlots()) {
      stream->setOutputFormat(own.get());
      return;
    }
  }
  fNumberedFormats.push_back(std::make_unique<CNeoFormat>(*format));
  fNumberedFormats.back()->setAppNumber(fAppFormatNumber);
  stream->setOutputFormat(fNumberedFormats.back().get());
}

// The class table (with every index and object below it) and then the
// free-space tree write what changed; with writeAll everything, the first
// time round. Moves of compaction give space back, so the free-space tree
// is written after the chores those releases may have queued, and again
// while its own move changed it. Only a free-space root without children
// moves: a node that moves takes space from the tree being written, and
// the entries of an inner node must not change while it walks them.
void CNeoDatabase::writeTrees(CNeoStream* out, bool writeAll, bool compacting, bool recordedAll) {
  int pass = 0;
  bool first = true;
  bool freeWrote = false;
  do {
    if (writeAll) classTableRoot(false);
    if (CNeoNode* root = fClassTableRoot) {
      NeoNodeContext context;
      NeoCurrentIndexClass = kNeoClassClass;
      NeoHold hold(root);
      // Changed objects are written from the record of changes; only those
      // changed outside it (counted) need the visit of every object.
      const uint32_t unrecorded = NeoUnrecordedChanges();
      const bool visitObjects = writeAll || compacting || !recordedAll || unrecorded != fObjectsVisitedAt;
      const NeoObjectVisits visits(visitObjects);
      // Nodes changed outside the record are counted the same way: with
      // none since the last full visit and nothing left recorded in any
      // transaction, the walk would find nothing to write, only cold nodes
      // to touch. Later passes (the free-space tree wrote again) walk as
      // before.
      const bool walk = visitObjects || !first || fChangeCount > 0;
      if (walk && root->writeIfDirty(out, writeAll && first, compacting, true)) pass = 0;
      if (visitObjects) fObjectsVisitedAt = unrecorded;
      if (root == fClassTableRoot && static_cast<NeoMark>(root->getMark()) != fClassTableMark) {
        fClassTableMark = static_cast<NeoMark>(root->getMark());
        fHeaderChanged = true;
      }
    }
    if (!gPurging)
      while (fPendingChores > 0 && NeoChoreCount() > 0) NeoRunChores();
    if (writeAll) freeListRoot();
    freeWrote = false;
    if (CNeoNode* root = fFreeListRoot) {
      NeoNodeContext context;
      NeoCurrentIndexClass = kNeoFreeListClassID;
      NeoHold hold(root);
      if (root->writeIfDirty(out, writeAll && first, compacting && root->isLeaf(), true)) {
        freeWrote = true;
        ++pass;
      }
      if (root != fFreeListRoot && root->getMark()) {
        // Its move took its last extent and the tree went; the block it
        // was written to is free again.
        const int32_t size = root->storedSize(getOutputFormat());
        const NeoMark mark = static_cast<NeoMark>(root->getMark());
        root->setMark(0);
        NeoReleaseSpace(mark, size);
        freeWrote = true;
      }
    }
    first = false;
  } while (freeWrote && pass <= 1);
}

// The header is what makes a commit visible: every record and tree node is
// written and on disk before it, so a failure or a crash anywhere earlier
// leaves the header of the previous commit in place. For the same reason
// the file is shortened only after the header.
void CNeoDatabase::commitChanges(bool compacting, bool writeAll, CNeoTransaction* given) {
  NeoProtected(this, [&] {
    if (!gPurging) runChoresHolding(given ? given : fTopTransaction);
    fCommitting = true;
    CNeoFileStream* out = fAltStream ? fAltStream : fFileStream;
    // Records and nodes are rewritten in place: until the header lands, the
    // journal can put back what the last good header names.
    if (out == fFileStream) out->beginJournal();
    const NeoMark length = getLength();
    if (out->physicalLength() < length || out != fFileStream) out->setLength(length, true);
    // The recorded objects first, in the order they changed; a failure
    // leaves what was not written recorded and the header untouched.
    bool recordedAll = true;
    if (CNeoTransaction* transaction = given ? given : fTopTransaction) {
      if (transaction->commitTransaction(out, writeAll, compacting, false)) finishTransaction(transaction);
      else recordedAll = false;
    }
    // Nodes changed while committing (space taken by a blob, marks of moved
    // children) are not recorded, so the trees are always walked.
    writeTrees(out, writeAll, compacting, recordedAll);
    out->flush(true);
    if (out != fFileStream) {
      fHeaderChanged = true;
      if (!fWriteCopy) {
        // The new file becomes this database's file from now on.
        CNeoFileStream* old = fFileStream;
        fFileStream = fAltStream;
        fAltStream = nullptr;
        NeoCatch([&] { old->close(); });
        delete old;
      }
    }
    numberOutputFormat(out);
    // While a conversion runs, the old header goes on naming the old
    // records, which stay whole: what commits write until then lies in new
    // blocks that only the converted header reaches.
    if (fHeaderChanged && !fConverting) {
      writeHeader(out);
      out->flush(false);
    }
    const NeoMark finalLength = out->getLength();
    if (out->physicalLength() != finalLength) out->setLength(finalLength, true);
    out->flush(true);
    // A conversion's interim commits keep the journal until its header.
    if (!fConverting) {
      fHeaderChanged = false;
      out->endJournal();
    }
    if (fWriteCopy) {
      // Back to this database's own file.
      fWriteCopy = false;
      dropAlternate();
    }
  });
  fCommitting = false;
}

namespace {
// The releases of file space this database has queued, taken out of the
// chore list as (mark, length).
std::vector<std::pair<NeoMark, int32_t>> TakeReleases(CNeoDatabase* db) {
  std::vector<std::pair<NeoMark, int32_t>> out;
  for (CNeoChore* chore : NeoTakeChores([db](CNeoChore* c) {
         auto* release = dynamic_cast<CNeoFreeSpace*>(c);
         return release && release->database() == db;
       })) {
    auto* release = static_cast<CNeoFreeSpace*>(chore);
    out.emplace_back(release->mark(), release->length());
    if (db->pendingChores() > 0) --db->pendingChores();
    delete chore;
  }
  return out;
}
}  // namespace

bool CNeoDatabase::relocateRoots(CNeoFormat* input, CNeoFormat* output) {
  bool moved = false;
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoClassClass;
  if (CNeoNode* root = classTableRoot(false)) {
    NeoHold hold(root);
    if (NeoMark mark = root->resizeForFormat(input, output)) {
      fClassTableMark = mark;
      fHeaderChanged = true;
      moved = true;
    }
  }
  NeoCurrentIndexClass = kNeoFreeListClassID;
  if (CNeoNode* root = freeListRoot()) {
    NeoHold hold(root);
    if (NeoMark mark = root->resizeForFormat(input, output)) {
      fFreeListMark = mark;
      fHeaderChanged = true;
      moved = true;
    }
  }
  return moved;
}

// Back to the file as its header on disk describes it. Before the switch
// that is the file as it was opened: the old blocks are still in use and
// what interim commits wrote lies past the old end, which goes. A failure
// after the header was written leaves the converted file.
void CNeoDatabase::abandonConversion(NeoMark fileLength, CNeoFormat* input, CNeoFormat* output) {
  NeoCatch([&] {
    NeoDatabaseScope scope(this);
    TakeReleases(this);
    dropTransactions();
    readHeader();
    const bool switched = fKitFormat == output->kitFormat() && fAppFormatNumber == output->appNumber();
    fFileStream->setInputFormat(switched ? output : input);
    if (!switched) {
      fFileStream->setLength(fileLength, true);
      readHeader();
    }
  });
}

void CNeoDatabase::convertFormat() {
  CNeoFileStream* stream = fFileStream;
  if (!stream || !stream->isOpen() || stream->isReadOnly()) return;
  CNeoFormat* input = stream->inputFormat();
  CNeoFormat* output = stream->outputFormat();
  if (!input || !output) return;
  CNeoApp* app = NeoApplication();
  if (app) app->notify(256);
  CNeoDatabase* saved = NeoCurrentDatabase();
  const int16_t savedMode = fPurgeMode;
  const int32_t savedClass = NeoCurrentIndexClass;
  const NeoMark fileLength = stream->physicalLength();
  const bool different = input->compare(*output) != 2;
  // Set once the header on disk names the converted records.
  bool converted = false;
  // Anything moved reaches up to a root; interim commits may already have
  // written it, but only the final commit names it in the header.
  bool moved = false;
  int16_t code = 0;
  const char* message = nullptr;
  fPurgeMode = 2;
  const bool failed = NeoCatch(
      [&] {
        NeoProtected(this, [&] {
          if (different) {
            fHeaderChanged = true;
            // The file is written as the output format numbers it.
            fAppFormatNumber = output->appNumber();
            fConverting = true;
            // The tree stays still while records move: old blocks are given
            // back only once nothing can read them any more.
            const bool wasBusy = NeoSetFreeSpaceBusy(true);
            NeoTry([&] { moved = relocateRoots(input, output); },
                   [&] {
                     NeoSetFreeSpaceBusy(wasBusy);
                     fConverting = false;
                   });
            NeoSetFreeSpaceBusy(wasBusy);
            fConverting = false;
          }
          stream->setInputFormat(output);
          fKitFormat = output->kitFormat();
          if (!moved) {
            converted = true;
            return;
          }
          const std::vector<std::pair<NeoMark, int32_t>> releases = TakeReleases(this);
          if (int32_t failure = commit()) NeoRaiseFailure(failure);
          converted = true;
          for (const auto& [mark, length] : releases) NeoQueueRelease(this, mark, length);
          if (int32_t failure = commit()) NeoRaiseFailure(failure);
        });
      },
      &code, &message);
  if (failed && !converted) abandonConversion(fileLength, input, output);
  fPurgeMode = savedMode;
  NeoMakeDatabaseCurrent(saved);
  NeoCurrentIndexClass = savedClass;
  if (app) app->notify(257, this, 2);
  if (failed) NeoRaiseFailure(code ? static_cast<int32_t>(code) : static_cast<int32_t>(kNeoStructural), message);
}

bool CNeoDatabase::purge(int32_t* bytes) {
  const int32_t want = std::max<int32_t>(*bytes, 65536);
  *bytes = want;
  const int32_t before = NeoMemory().inUse;
  const bool wasPurging = gPurging;
  gPurging = true;
  auto restore = [&] { gPurging = wasPurging; };
  NeoTry(
      [&] {
        NeoProtected(this, [&] {
          // Changed objects are held by the laundry until they are written:
          // a purge that may commit makes them clean first, so that they can
          // go. Not from inside the transaction's own commit or revert.
          const bool commitFirst = fPurgeMode == 1 || (fPurgeMode == 2 && NeoMemory().futilePurges > 3);
          if (commitFirst && !(fTopTransaction && fTopTransaction->isCommitting())) {
            if (int32_t failure = commit(false, 1, nullptr)) NeoRaiseFailure(failure);
          }
          int32_t amount = want;
          // A root held only by this database may go with everything below
          // it (it is read again from its mark); one held elsewhere stays,
          // held here while what hangs below it goes.
          auto purgeRoot = [&](CNeoNode*& slot, int32_t classID) {
            CNeoNode* root = slot;
            if (!root || amount <= 0) return;
            NeoNodeContext context;
            NeoCurrentIndexClass = classID;
            if (root->getRefCnt() == 1) {
              if (root->purge(&amount) && slot == root) slot = nullptr;
            } else {
              NeoHold hold(root);
              root->purge(&amount);
            }
          };
          purgeRoot(fFreeListRoot, kNeoFreeListClassID);
          purgeRoot(fClassTableRoot, kNeoClassClass);
        });
      },
      restore);
  restore();
  return before - NeoMemory().inUse >= want;
}

CNeoNode* CNeoDatabase::freeListRoot() {
  if (!fFreeListRoot && fFreeListMark) {
    NeoNodeContext context;
    NeoCurrentIndexClass = 5;
    CNeoDatabase* saved = NeoCurrentDatabase();
    NeoMakeDatabaseCurrent(this);
    CNeoNode* root = nullptr;
    NeoTry([&] { root = NeoLoadNode(5, fFreeListMark, nullptr, 5); }, [&] { NeoMakeDatabaseCurrent(saved); });
    NeoMakeDatabaseCurrent(saved);
    if (root) {
      root->setRoot(true);
      fFreeListRoot = root;
    }
  }
  return fFreeListRoot;
}

void CNeoDatabase::setFreeListRoot(CNeoNode* node) {
  // The node's reference passes to the database; the previous root was
  // already dealt with by the tree code that replaced it.
  fHeaderChanged = true;
  if (node && node->count() > 0) {
    fFreeListRoot = node;
    node->setID(5);
    node->setRoot(true);
    node->setParent(nullptr);
    fFreeListMark = static_cast<NeoMark>(node->getMark());
    return;
  }
  fFreeListRoot = nullptr;
  fFreeListMark = 0;
  if (node) {
    // An empty root is dropped; its block shortens the file when it is last.
    NeoMark mark = static_cast<NeoMark>(node->getMark());
    if (mark) {
      NeoMark end = mark + ((static_cast<NeoMark>(node->storedSize(getOutputFormat())) + 7) & ~7u);
      if (end >= getLength()) setLength(mark);
    }
    node->release();
  }
}

void CNeoDatabase::setClassTableRoot(CNeoNode* node, bool force) {
  NeoClassTableChanged();
  fHeaderChanged = true;
  if (node && (node->count() > 0 || force)) {
    fClassTableRoot = node;
    node->setID(3);
    node->setRoot(true);
    node->setParent(nullptr);
    fClassTableMark = static_cast<NeoMark>(node->getMark());
    return;
  }
  fClassTableRoot = nullptr;
  fClassTableMark = 0;
}

CNeoNode* CNeoDatabase::classTableRoot(bool create) {
  if (fClassTableRoot) return fClassTableRoot;
  NeoNodeContext context;
  NeoCurrentIndexClass = 3;
  CNeoDatabase* saved = NeoCurrentDatabase();
  NeoMakeDatabaseCurrent(this);
  CNeoNode* root = nullptr;
  NeoTry(
      [&] {
        if (fClassTableMark) {
          root = NeoLoadNode(3, fClassTableMark, nullptr, 3);
        } else if (create) {
          root = NeoNewClassTableRoot(0);
          fHeaderChanged = true;
        }
      },
      [&] { NeoMakeDatabaseCurrent(saved); });
  NeoMakeDatabaseCurrent(saved);
  if (root) {
    root->setRoot(true);
    root->setID(3);
    fClassTableRoot = root;
    fClassTableMark = static_cast<NeoMark>(root->getMark());
  }
  return fClassTableRoot;
}

bool CNeoDatabase::addClass(CNeoMetaClass* meta) {
  bool added = false;
  CNeoDatabase* saved = NeoCurrentDatabase();
  NeoMakeDatabaseCurrent(this);
  NeoTry([&] { added = NeoAddClassEntry(meta); }, [&] { NeoMakeDatabaseCurrent(saved); });
  NeoMakeDatabaseCurrent(saved);
  if (added) {
    ++fClassCount;
    fHeaderChanged = true;
  }
  return added;
}

void CNeoDatabase::insertObject(CNeoPersist* object) {
  NeoProtected(this, [&] {
    if (object->getID() == 0) object->setID(nextID());
    NeoEnterObject(object);
  });
  fHeaderChanged = true;
}

void CNeoDatabase::removeObject(CNeoPersist* object) {
  NeoProtected(this, [&] { NeoRemoveObject(object); });
  fHeaderChanged = true;
}

CNeoPersist* CNeoDatabase::findObject(int32_t classID, CNeoSelect* select, bool deep) {
  CNeoPersist* found = nullptr;
  NeoProtected(this, [&] { found = NeoSearchClasses(classID, select, deep); });
  return found;
}

CNeoPersist* CNeoDatabase::lookupObject(int32_t classID, NeoID id, bool deep) {
  return NeoLookupObject(this, classID, id, deep);
}

int32_t CNeoDatabase::objectCount(int32_t classID, bool withSubclasses) {
  int32_t n = 0;
  NeoProtected(this, [&] { n = NeoClassObjectCount(classID ? classID : 1, withSubclasses); });
  return n < 0 ? 0 : n;
}

void CNeoDatabase::setClassTemporary(int32_t classID, bool value) {
  NeoProtected(this, [&] { NeoSetTemporaryClass(classID, value); });
}

CNeoIndexIterator* CNeoDatabase::makeIterator(int32_t classID, CNeoSelect* select, bool deep, bool forward) {
  return new CNeoIndexIterator(this, classID, select, deep, forward, true);
}

void CNeoDatabase::visitClassTable(bool flag) {
  if (!fVisitClassTable) return;
  NeoProtected(this, [&] {
    NeoCurrentIndexClass = kNeoClassClass;
    if (CNeoNode* root = classTableRoot(false)) {
      NeoHold hold(root);
      root->visitChildren(flag ? 1 : 0, nullptr);
    }
  });
}

void CNeoDatabase::reconcileIndexes() {
  CNeoApp* app = NeoApplication();
  if (app) app->notify(512);
  // The class leaves whose descriptors were marked stay loaded until the
  // builds are done: a leaf purged meanwhile would come back unmarked.
  struct Marking {
    std::vector<CNeoClass*> held;
    // Marks the descriptor of (indexClass, keyTag) in owner's entry.
    void mark(int32_t owner, int32_t indexClass, NeoTag keyTag) {
      int16_t index = 0;
      CNeoClass* leaf = owner ? NeoFindClassEntry(owner, &index) : nullptr;
      const int16_t p = leaf ? leaf->findDescriptor(index, indexClass, keyTag) : -1;
      if (p < 0) return;
      leaf->classEntry(index).desc[p].needsBuild = true;
      held.push_back(leaf);
      leaf->addRef();
    }
  } marking;
  auto visit = [](CNeoClass* leaf, int16_t index, int32_t, void* data) -> void* {
    NeoClassEntry& e = leaf->classEntry(index);
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(e.classID);
    if (!meta) return nullptr;
    for (int16_t p = 1; p < e.indexCount; ++p) {
      NeoClassDescriptor& d = e.desc[p];
      const int16_t q = meta->findIndex(d.indexClass, d.keyTag);
      if (q < 0 || meta->index(q).ownerClass == d.ownerClass) continue;
      auto* marking = static_cast<Marking*>(data);
      const int32_t oldOwner = d.ownerClass;
      d.ownerClass = meta->index(q).ownerClass;
      leaf->noteChange(kNeoChanged);
      marking->mark(oldOwner, d.indexClass, d.keyTag);
      marking->mark(d.ownerClass, d.indexClass, d.keyTag);
    }
    return nullptr;
  };
  auto release = [&] {
    for (CNeoClass* leaf : marking.held) leaf->release();
    marking.held.clear();
  };
  NeoProtected(this, [&] {
    NeoTry(
        [&] {
          NeoForEachClass(0, 0, true, false, visit, &marking);
          if (NeoUpdateClassIndexes(1, true)) fHeaderChanged = true;
        },
        release);
    release();
  });
  if (app) app->notify(513);
}

bool CNeoDatabase::classHasIndexOn(int32_t classID, NeoTag tag) {
  if (classID == 0 || tag == kNeoNullTag) return false;
  bool has = false;
  NeoProtected(this, [&] {
    int16_t index = 0;
    if (CNeoClass* leaf = NeoFindClassEntry(classID, &index)) {
      const NeoClassEntry& e = leaf->classEntry(index);
      for (int16_t p = 0; p < e.indexCount; ++p)
        if (e.desc[p].keyTag == tag) has = true;
    }
  });
  return has;
}

void CNeoDatabase::protectedRelease(NeoMark mark, int32_t length) {
  NeoProtected(this, [&] { NeoReleaseSpace(mark, length); });
}

void CNeoDatabase::readHeader() {
  // A database committed without records is its header alone: 256 bytes.
  bool read = fFileStream && fFileStream->isOpen() && fFileStream->physicalLength() >= kNeoHeaderSize;
  if (read) {
    fFileStream->setMark(0);
    fAppFormatNumber = fFileStream->readLong(NeoTag4("appf"));
    fFreeListMark = fFileStream->readULong(NeoTag4("free"));
    fClassTableMark = fFileStream->readULong(NeoTag4("clas"));
    fClassCount = fFileStream->readULong(NeoTag4("ccnt"));
    fNextID = fFileStream->readULong(NeoTag4("next"));
    fKitFormat = fFileStream->readULong(NeoTag4("kitf"));
    if ((fKitFormat >> 16) == 769) fKitFormat = 769;
    // Six zero words were never written: a new, empty database.
    read = fAppFormatNumber || fFreeListMark || fClassTableMark || fClassCount || fNextID || fKitFormat;
  }
  if (!read) {
    fAppFormatNumber = 0;
    fFreeListMark = 0;
    fClassTableMark = 0;
    fClassCount = 0;
    fNextID = 1;
    fKitFormat = kNeoDefaultKitFormat;
  }
  NeoNodeContext context;
  NeoCurrentIndexClass = 5;
  dropRoot(fFreeListRoot);
  NeoCurrentIndexClass = 3;
  dropRoot(fClassTableRoot);
  fHeaderChanged = false;
}

void CNeoDatabase::writeHeader(CNeoStream* stream) {
  CNeoStream* s = stream ? stream : fFileStream;
  CNeoFormat* format = s->outputFormat() ? s->outputFormat() : getOutputFormat();
  s->setMark(0);
  s->writeLong(format ? format->appNumber() : fAppFormatNumber, NeoTag4("appf"));
  s->writeULong(fFreeListMark, NeoTag4("free"));
  s->writeULong(fClassTableMark, NeoTag4("clas"));
  s->writeULong(fClassCount, NeoTag4("ccnt"));
  s->writeULong(fNextID, NeoTag4("next"));
  s->writeULong(format ? format->kitFormat() : fKitFormat, NeoTag4("kitf"));
}

// --- the document ring ---

namespace {
CNeoDoc* gDocHead = nullptr;
uint32_t gDocSerial = 0;
}  // namespace

CNeoDoc::CNeoDoc() : fSerial(++gDocSerial), fNext(gDocHead) { gDocHead = this; }

CNeoDoc::~CNeoDoc() { unlink(); }

void CNeoDoc::unlink() {
  for (CNeoDoc** link = &gDocHead; *link; link = &(*link)->fNext) {
    if (*link == this) {
      *link = fNext;
      fNext = nullptr;
      return;
    }
  }
}

CNeoDoc* CNeoDoc::head() { return gDocHead; }

CNeoDoc* CNeoDoc::withSerial(uint32_t serial) {
  for (CNeoDoc* doc = gDocHead; doc; doc = doc->fNext)
    if (doc->fSerial == serial) return doc;
  return nullptr;
}

CNeoDoc* CNeoDoc::nth(int32_t n) {
  CNeoDoc* doc = n >= 0 ? gDocHead : nullptr;
  for (; doc && n > 0; --n) doc = doc->fNext;
  return doc;
}

CNeoDoc* CNeoDoc::named(const char* name, bool openOnly) {
  if (!name) return nullptr;
  for (CNeoDoc* doc = gDocHead; doc; doc = doc->fNext) {
    CNeoDatabase* db = doc->database();
    if (!db) continue;
    if (openOnly && !(db->fileStream() && db->fileStream()->isOpen())) continue;
    char buffer[256];
    db->copyFileName(buffer);
    if (std::strcmp(buffer, name) == 0) return doc;
  }
  return nullptr;
}

bool CNeoDoc::purgeAll(int32_t* bytes) {
  for (CNeoDoc* doc = gDocHead; doc; doc = doc->fNext) {
    if (CNeoDatabase* db = doc->database()) {
      int32_t want = *bytes;
      if (db->purge(&want)) return true;
    }
  }
  return false;
}

void CNeoDoc::bringToFront(CNeoDatabase* database) {
  for (CNeoDoc* doc = gDocHead; doc; doc = doc->fNext) {
    if (doc->database() == database) {
      if (doc != gDocHead) {
        doc->unlink();
        doc->fNext = gDocHead;
        gDocHead = doc;
      }
      return;
    }
  }
}
