// Opens a database file made of the input and works on what it holds: the
// header, the free-space tree (walked, allocated from, released into), any
// tree the class-table mark points at, and the records, key index and blobs
// of the seed files (collected, looked up by key, walked by iterators both
// ways, read, changed, removed and added), then commits. A damaged file must
// end in a failure of the database, never in a crash or a hang.
#include "objdb/tests/keyed_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "objdb/neoblob.h"
#include "objdb/neoblobobject.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neofreespace.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neoptrlist.h"
#include "objdb/neoselect.h"

namespace {

// The seed files' records: a key indexed under "ukey" and a value.
constexpr int32_t kFuzzRecordClass = 37;
using FuzzRecord = objdb_test::KeyedRecord<kFuzzRecordClass>;

void RegisterFuzzClasses() {
  NeoKitSetUp();
  NeoRegisterBlobClass();
  if (CNeoMetaClass::isRegistered(kFuzzRecordClass)) return;
  auto* meta = new CNeoMetaClass(kFuzzRecordClass, 1, "FuzzRecord", FuzzRecord::Make);
  meta->addIndex(kNeoULongIndexClass, objdb_test::kKeyedRecordKey, kFuzzRecordClass, false);
}

// Every object of the class, released again; the first few kept referenced
// in *keep (up to room) for the caller.
void Collect(CNeoDatabase* db, int32_t classID, CNeoPersist** keep, int room) {
  NeoPtrList all;
  // A failing search leaves what it collected the caller's.
  NeoCatch([&] { NeoFindFirstObject(db, classID, true, nullptr, &all); });
  for (int32_t k = 0; k < all.count(); ++k) {
    auto* o = static_cast<CNeoPersist*>(all.item(k));
    if (k < room) {
      keep[k] = o;
    } else {
      o->release();
    }
  }
}

void Iterate(CNeoDatabase* db, CNeoSelect* select, bool forward) {
  CNeoIndexIterator it(db, kFuzzRecordClass, select, true, forward);
  int steps = 0;
  for (CNeoPersist* o = it.firstObject(); o && steps < 5000; o = it.nextObject(), ++steps) o->release();
  for (CNeoPersist* o = it.previousObject(); o && steps < 10000; o = it.previousObject(), ++steps) o->release();
}

// A failure ends its own step only, so that one does not hide the others.
template <class Work>
void Step(CNeoDatabase* db, Work&& work) {
  NeoCatch([&] { NeoProtected(db, work); });
}

// Records and blobs: read, changed, removed and added.
void WorkOnObjects(CNeoDatabase* db) {
  CNeoPersist* records[4] = {};
  CNeoPersist* blobs[2] = {};
  Step(db, [&] { Collect(db, kFuzzRecordClass, records, 4); });
  Step(db, [&] { Collect(db, kNeoBlobClassID, blobs, 2); });
  Step(db, [&] {
    CNeoUnsignedLongSelect byKey(objdb_test::kKeyedRecordKey, objdb_test::KeyedRecordKeyOf(3));
    if (CNeoPersist* o = db->findObject(kFuzzRecordClass, &byKey, false)) o->release();
    Iterate(db, &byKey, true);
  });
  Step(db, [&] { Iterate(db, nullptr, true); });
  Step(db, [&] {
    CNeoUnsignedLongSelect above(objdb_test::kKeyedRecordKey, 1u << 31);
    above.setOperator(6);
    Iterate(db, &above, false);
  });
  Step(db, [&] {
    if (records[0]) db->removeObject(records[0]);
    if (records[1]) {
      static_cast<FuzzRecord*>(records[1])->value ^= 0x5a5a;
      records[1]->noteChange(kNeoChanged);
    }
    // Held from the start: a failing insert leaves it the caller's.
    auto* added = new FuzzRecord;
    NeoHold hold(added);
    added->release();
    added->key = 12345;
    db->insertObject(added);
  });
  for (CNeoPersist* b : blobs)
    if (b)
      Step(db, [&] {
        ENeoBlob& bytes = static_cast<CNeoBlob*>(b)->blob();
        if (bytes.getBlob() && bytes.getLength() > 0) {
          const char c = *static_cast<const char*>(bytes.getBlob());
          bytes.setBytes(&c, 1);
          b->noteChange(kNeoChanged);
        }
      });
  Step(db, [&] {
    auto* b = new CNeoBlob;
    NeoHold hold(b);
    b->release();
    db->insertObject(b);
    b->blob().setBytes("fuzz", 4);
    b->noteChange(kNeoChanged);
  });
  for (CNeoPersist*& o : records)
    if (o) o->release();
  for (CNeoPersist*& o : blobs)
    if (o) o->release();
}

std::string ScratchPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/objdb-fuzz-" + std::to_string(getpid()) + ".db";
}

void WalkTree(CNeoNode* root, int32_t leafClass) {
  NeoNodeContext context;
  NeoCurrentIndexClass = leafClass;
  int leaves = 0;
  for (CNeoNode* leaf = root->firstLeaf(); leaf && leaves < 100000; leaf = leaf->nextLeaf()) ++leaves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RegisterFuzzClasses();
  const std::string path = ScratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // A tight budget makes every few allocations purge, so that damaged
  // trees are also dropped and read again.
  const int32_t budget = NeoMemory().budget;
  NeoSetMemoryBudget(NeoMemory().inUse + 4096);
  auto* db = new CNeoDatabase();
  NeoCatch([&] {
    db->setFileName(path.c_str());
    if (db->open(O_RDWR) != 0) return;
    NeoProtected(db, [&] {
      if (CNeoNode* root = db->freeListRoot()) WalkTree(root, kNeoFreeListClassID);
      NeoMark a = NeoAllocateSpace(24);
      NeoMark b = NeoAllocateSpace(512);
      NeoReleaseSpace(a, 24);
      NeoReleaseSpace(b, 512);
      if (NeoMark mark = db->classTableMark()) {
        CNeoNode* other = NeoLoadNode(kNeoFreeListClassID, mark, nullptr, kNeoFreeListClassID);
        if (other) {
          NeoHold hold(other);
          other->release();
          WalkTree(other, kNeoFreeListClassID);
        }
      }
    });
    WorkOnObjects(db);
    db->commit();
  });
  NeoCatch([&] { db->close(false); });
  NeoCatch([&] { delete db; });
  NeoMakeDatabaseCurrent(nullptr);
  NeoCatch([] { NeoRunChores(); });
  NeoSetMemoryBudget(budget);
  unlink(path.c_str());
  return 0;
}
