// Database object: header, roots, opening and the record of changes.
#include "objdb/neodatabase.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neofreespace.h"
#include "objdb/neonode.h"
#include "objdb/neoiterator.h"
#include "objdb/neopersist.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"
#include "objdb/neotransaction.h"

namespace {
CNeoDatabase* gCurrentDatabase = nullptr;
bool gPurging = false;
}  // namespace

CNeoDatabase* NeoCurrentDatabase() { return gCurrentDatabase; }
void NeoMakeDatabaseCurrent(CNeoDatabase* database, bool) { gCurrentDatabase = database; }
bool NeoPurgeInProgress() { return gPurging; }

CNeoDatabase::CNeoDatabase(uint32_t kitFormat) : fRequestedFormat(kitFormat) { initFields(); }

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
  fAppFormatNumber = 0;
  fFreeListMark = 0;
  fClassTableMark = 0;
  fClassCount = 0;
  fNextID = 1;
  fKitFormat = fRequestedFormat ? fRequestedFormat : kNeoDefaultKitFormat;
}

CNeoDatabase::~CNeoDatabase() {
  NeoCatch([&] {
    CNeoDatabase* saved = NeoCurrentDatabase();
    NeoMakeDatabaseCurrent(this);
    releaseRoots();
    NeoMakeDatabaseCurrent(saved == this ? nullptr : saved);
  });
  dropTransactions();
  delete fFileStream;
  fFileStream = nullptr;
  dropAlternate();
  if (gCurrentDatabase == this) gCurrentDatabase = nullptr;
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
  }
}

int32_t CNeoDatabase::close(bool keepRoots) {
  if (!fFileStream || !fFileStream->isOpen()) return 0;
  const int32_t failure = NeoGuarded([&] {
    NeoProtected(this, [&] {
      fKeepRoots = keepRoots;
      releaseRoots();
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
  if (fAltStream)
    fAltStream->flush(sync);
  else if (fFileStream)
    fFileStream->flush(sync);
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

// The whole database goes into the alternate file, read from the current
// one; the commit then carries on in the new file.
int32_t CNeoDatabase::openAlternate(int32_t flags) {
  fAltStream->open(flags);
  fAltStream->setLength(0, true);
  if (!fAltStream->outputFormat()) {
    CNeoFormat* format = fFileStream ? fFileStream->outputFormat() : nullptr;
    fAltStream->setOutputFormat(format ? format : NeoKitFormat(kNeoDefaultKitFormat, fAppFormatNumber));
  }
  fAltStream->setInputFormat(fAltStream->outputFormat());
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
    fAltStream->setOutputFormat(getOutputFormat());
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
      fFileStream->setInputFormat(output);
      fKitFormat = output->kitFormat();
      fHeaderChanged = true;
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
      // An older format is converted: the next commit writes the header in
      // the output format (the record layouts of these formats agree).
      if (fConvertOnOpen && !fFileStream->isReadOnly() && input->compare(*output) != 2) {
        if (app) app->notify(256);
        fHeaderChanged = true;
        fFileStream->setInputFormat(output);
        if (app) app->notify(257, this, 2);
      }
    }
  }
  fCreating = false;
  if (result == 0) visitClassTable(false);
  return result;
}

bool CNeoDatabase::fileExists() { return fFileStream && fFileStream->exists(); }

void CNeoDatabase::copyFileName(char* buffer) {
  if (fFileStream)
    fFileStream->copyFileName(buffer);
  else
    buffer[0] = '\0';
}

void CNeoDatabase::copyFullPath(char* buffer) {
  if (fFileStream)
    fFileStream->copyFullPath(buffer);
  else
    buffer[0] = '\0';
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
  } else if (fFileStream)
    fFileStream->setLength(length, fCommitting);
  else
    fOwnLength = length;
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
  return NeoKitFormat(fKitFormat, fAppFormatNumber);
}

CNeoFormat* CNeoDatabase::getInputFormat() const {
  if (fFileStream && fFileStream->inputFormat()) return fFileStream->inputFormat();
  return getOutputFormat();
}

void CNeoDatabase::setAppFormatNumber(int32_t number) {
  fAppFormatNumber = number;
  fHeaderChanged = true;
}

void CNeoDatabase::setFileName(const char* path) {
  if (!fFileStream) fFileStream = new CNeoFileStream(this);
  if (fFileStream->samePathAs(path)) return;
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
    return;
  }
  if (!fTopTransaction) {
    fTopTransaction = new CNeoTransaction(this);
    fCurrentTransaction = fTopTransaction;
  }
  if (!fCurrentTransaction) fCurrentTransaction = fTopTransaction;
  fCurrentTransaction->record(object, kind);
}

void CNeoDatabase::revert() {
  if (!fFileStream || !fFileStream->isOpen()) return;
  NeoProtected(this, [&] {
    if (CNeoTransaction* transaction = fCurrentTransaction ? fCurrentTransaction : fTopTransaction)
      transaction->commitTransaction(fFileStream, false, false, true);
    else
      releaseRoots();
    // Space taken since the last commit is forgotten with the header.
    fFileStream->setLength(fFileStream->physicalLength(), false);
    readHeader();
  });
}

void CNeoDatabase::forgetChange(CNeoPersist* object) {
  if (object->fLaundry == this && fTopTransaction && fTopTransaction->forget(object)) changeCountDown();
  object->fLaundry = nullptr;
}

int32_t CNeoDatabase::commit() {
  if (!fFileStream || !fFileStream->isOpen()) return 0;
  CNeoFileStream* out = fAltStream ? fAltStream : fFileStream;
  if (!out->isOpen() || out->isReadOnly()) return 0;
  if (fCommitting || (fTopTransaction && fTopTransaction->isRecording())) return 0;
  const int32_t failure = NeoGuarded([&] { commitChanges(); });
  fCommitting = false;
  return failure;
}

// The header is what makes a commit visible: every record and tree node is
// written and on disk before it, so a failure or a crash anywhere earlier
// leaves the header of the previous commit in place.
void CNeoDatabase::commitChanges() {
  NeoProtected(this, [&] {
    if (!gPurging) {
      // Chores may record changes but not commit this transaction.
      CNeoTransaction* held = fTopTransaction;
      const bool wasRecording = held && held->isRecording();
      if (held) held->setRecording(true);
      NeoTry([&] { while (fPendingChores > 0 && NeoChoreCount() > 0) NeoRunChores(); },
             [&] {
               if (held && fTopTransaction == held) held->setRecording(wasRecording);
             });
      if (held && fTopTransaction == held) held->setRecording(wasRecording);
    }
    fCommitting = true;
    CNeoFileStream* out = fAltStream ? fAltStream : fFileStream;
    CNeoStream* stream = out;
    // Into another file everything is written, read from this one.
    const bool writeAll = out != fFileStream;
    const NeoMark length = getLength();
    if (out->physicalLength() < length || writeAll) out->setLength(length, true);
    // The recorded objects first, in the order they changed; a failure
    // leaves what was not written recorded and the header untouched.
    if (CNeoTransaction* transaction = fTopTransaction) {
      if (transaction->commitTransaction(stream, writeAll, false, false)) {
        fTopTransaction = fCurrentTransaction = nullptr;
        delete transaction;
      }
    }
    if (writeAll) classTableRoot(false);
    if (fClassTableRoot) {
      NeoNodeContext context;
      NeoCurrentIndexClass = 3;
      NeoHold hold(fClassTableRoot);
      fClassTableRoot->writeIfDirty(stream, writeAll, false, true);
    }
    if (writeAll) freeListRoot();
    for (int pass = 0; pass < 4 && fFreeListRoot; ++pass) {
      NeoNodeContext context;
      NeoCurrentIndexClass = 5;
      if (!fFreeListRoot->writeIfDirty(stream, writeAll && pass == 0, false, true)) break;
    }
    out->flush(true);
    if (writeAll) {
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
    if (fHeaderChanged) {
      writeHeader(out);
      out->flush(false);
    }
    const NeoMark finalLength = writeAll ? out->getLength() : getLength();
    if (out->physicalLength() != finalLength) out->setLength(finalLength, true);
    out->flush(true);
    fHeaderChanged = false;
  });
  fCommitting = false;
}

bool CNeoDatabase::purge(int32_t* bytes) {
  int32_t want = std::max<int32_t>(*bytes, 65536);
  const int32_t before = NeoMemory().inUse;
  bool wasPurging = gPurging;
  gPurging = true;
  NeoProtected(this, [&] {
    // Changed objects are held by the laundry until they are written: a
    // purge that may commit makes them clean first, so that they can go.
    const bool commitFirst = fPurgeMode == 1 || (fPurgeMode == 2 && NeoMemory().futilePurges > 3);
    if (commitFirst && !(fTopTransaction && fTopTransaction->isCommitting())) commit();
    int32_t amount = want;
    if (fClassTableRoot) {
      NeoNodeContext context;
      NeoCurrentIndexClass = 3;
      CNeoNode* root = fClassTableRoot;
      // The root itself stays (held here): only what hangs below it goes;
      // held nodes and objects keep their places.
      NeoHold hold(root);
      root->purge(&amount);
    }
    if (amount > 0 && fFreeListRoot && fFreeListRoot->getRefCnt() == 1) {
      NeoNodeContext context;
      NeoCurrentIndexClass = 5;
      CNeoNode* root = fFreeListRoot;
      if (root->purge(&amount)) {
        if (fFreeListRoot == root) fFreeListRoot = nullptr;
      }
    }
  });
  gPurging = wasPurging;
  *bytes = want;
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
  if (fFileStream && fFileStream->isOpen() && fFileStream->getLength() > kNeoHeaderSize) {
    fFileStream->setMark(0);
    fAppFormatNumber = fFileStream->readLong(NeoTag4("appf"));
    fFreeListMark = fFileStream->readULong(NeoTag4("free"));
    fClassTableMark = fFileStream->readULong(NeoTag4("clas"));
    fClassCount = fFileStream->readULong(NeoTag4("ccnt"));
    fNextID = fFileStream->readULong(NeoTag4("next"));
    fKitFormat = fFileStream->readULong(NeoTag4("kitf"));
    if ((fKitFormat >> 16) == 769) fKitFormat = 769;
  } else {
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
