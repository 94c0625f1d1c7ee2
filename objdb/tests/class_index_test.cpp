// Index maintenance in the stored class table: shared indexes built from
// every class that uses them, owner changes found by reconciling, use
// counts that follow classes added later, failed builds that leave the
// entry consistent, and string keys ordered by the objects' locale.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr NeoTag kValue = NeoTag4("valu");
constexpr NeoTag kName = NeoTag4("name");
// Objects of this class carry a locale.
constexpr int32_t kLocaleClass = 64;

// While non-zero, asking the object with this value for its key fails.
uint32_t gFailingValue = 0;

class Entry : public TestRecord {
 public:
  explicit Entry(int32_t cls) : fClass(cls) {
    if (cls == kLocaleClass) setLocale("C", 0);
  }
  int32_t classNumber() const override { return fClass; }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kValue) {
      if (gFailingValue != 0 && value == gFailingValue) NeoRaiseFailure(kNeoStructural);
      const int32_t v = static_cast<int32_t>(value);
      return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
    }
    if (tag == kName) {
      payload[sizeof payload - 1] = 0;
      const char* text = reinterpret_cast<const char*>(payload);
      if (type == kNeoTypeStrPtr) {
        *static_cast<const char**>(out) = text;
        return true;
      }
      return NeoCoerceValue(text, kNeoTypeText, out, type) == 0;
    }
    return TestRecord::valueByTag(tag, type, out);
  }
  int32_t fClass;
};

template <int32_t C>
CNeoPersist* Make() {
  return new Entry(C);
}

// Registers cls below parent; with owner, the class uses (or, when owner is
// cls, owns) a long index on "valu".
CNeoMetaClass* Register(int32_t cls, int32_t parent, NeoFactory make, int32_t owner = 0) {
  NeoKitSetUp();
  auto* meta = new CNeoMetaClass(cls, parent, "IndexedEntry", make);
  if (owner) meta->addIndex(kNeoLongIndexClass, kValue, owner, false);
  return meta;
}

NeoID Add(CNeoDatabase* db, int32_t cls, uint32_t value, const char* name = "") {
  auto* e = new Entry(cls);
  e->value = value;
  std::strncpy(reinterpret_cast<char*>(e->payload), name, sizeof e->payload - 1);
  db->insertObject(e);
  const NeoID id = e->getID();
  e->release();
  return id;
}

// The values of every object a search collects, sorted.
std::vector<uint32_t> Found(CNeoDatabase* db, int32_t cls, CNeoSelect* select, bool deep) {
  NeoPtrList list;
  NeoProtected(db, [&] { NeoSearchClasses(cls, select, deep, nullptr, &list, -1); });
  std::vector<uint32_t> values;
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* e = static_cast<Entry*>(list.item(i));
    values.push_back(e->value);
    e->release();
  }
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<uint32_t> FoundValue(CNeoDatabase* db, int32_t cls, uint32_t value, bool deep) {
  CNeoLongSelect select(kValue, static_cast<int32_t>(value));
  return Found(db, cls, &select, deep);
}

// A copy of the stored descriptor of cls for the "valu" index, or one with
// index class 0 when there is none.
NeoClassDescriptor StoredValueIndex(CNeoDatabase* db, int32_t cls, uint8_t* count = nullptr) {
  NeoClassDescriptor d{};
  NeoProtected(db, [&] {
    int16_t index = 0;
    CNeoClass* leaf = NeoFindClassEntry(cls, &index);
    if (!leaf) return;
    if (count) *count = leaf->classEntry(index).indexCount;
    const int16_t p = leaf->findDescriptor(index, kNeoLongIndexClass, kValue);
    if (p >= 0) d = leaf->classEntry(index).desc[p];
  });
  return d;
}

int16_t UseCount(CNeoDatabase* db, int32_t owner) {
  int16_t count = -2;
  NeoProtected(db, [&] { count = NeoIndexUseCount(owner, kNeoLongIndexClass, kValue); });
  return count;
}

using Values = std::vector<uint32_t>;

// P (61) and its subclass Q (62) stored without an index; then the index
// is declared on P, shared by Q, and later becomes Q's own.
class Reconcile : public ::testing::Test {
 protected:
  static constexpr int32_t kP = 61, kQ = 62;
  void SetUp() override {
    Register(kP, 1, Make<kP>);
    Register(kQ, kP, Make<kQ>);
    CNeoDatabase* db = CreateDatabase(path);
    for (uint32_t v = 1; v <= 40; ++v) Add(db, v % 2 ? kQ : kP, v);
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  // Opens the file, reconciles and commits; the database stays open.
  CNeoDatabase* reconcile() {
    CNeoDatabase* db = OpenDatabase(path);
    NeoMakeDatabaseCurrent(db);
    db->reconcileIndexes();
    EXPECT_TRUE(db->headerChanged());
    EXPECT_EQ(db->commit(), 0);
    return db;
  }
  TempDir dir{"odbclassindex"};
  const std::string path = dir / "reconcile.db";
};

TEST_F(Reconcile, SharedIndexHoldsEveryUsersObjects) {
  Register(kP, 1, Make<kP>, kP);
  Register(kQ, kP, Make<kQ>, kP);
  CNeoDatabase* db = reconcile();
  EXPECT_EQ(StoredValueIndex(db, kQ).ownerClass, kP);
  EXPECT_NE(StoredValueIndex(db, kP).rootMark, 0);
  EXPECT_EQ(StoredValueIndex(db, kQ).rootMark, 0);
  // The stored owner takes the registered use count.
  EXPECT_EQ(StoredValueIndex(db, kP).useCount, 2);
  CloseDatabase(db);

  db = OpenDatabase(path);
  NeoMakeDatabaseCurrent(db);
  EXPECT_EQ(FoundValue(db, kP, 3, true), Values{3});
  EXPECT_EQ(FoundValue(db, kQ, 3, false), Values{3});
  EXPECT_EQ(FoundValue(db, kP, 3, false), Values{});
  EXPECT_EQ(FoundValue(db, kP, 4, false), Values{4});
  EXPECT_EQ(FoundValue(db, kQ, 4, true), Values{});
  CNeoLongSelect above(kValue, 36);
  above.setOperator(6);  // equal or above
  EXPECT_EQ(Found(db, kP, &above, true), (Values{36, 37, 38, 39, 40}));
  EXPECT_EQ(Found(db, kQ, &above, false), (Values{37, 39}));
  CloseDatabase(db);
}

TEST_F(Reconcile, OwnerChangeRebuildsBothIndexes) {
  Register(kP, 1, Make<kP>, kP);
  Register(kQ, kP, Make<kQ>, kP);
  CloseDatabase(reconcile());

  // Q takes an index of its own: P's tree keeps only P's objects.
  Register(kQ, kP, Make<kQ>, kQ);
  CNeoDatabase* db = reconcile();
  EXPECT_EQ(StoredValueIndex(db, kQ).ownerClass, kQ);
  EXPECT_NE(StoredValueIndex(db, kQ).rootMark, 0);
  CloseDatabase(db);
  db = OpenDatabase(path);
  NeoMakeDatabaseCurrent(db);
  EXPECT_EQ(UseCount(db, kP), 1);
  EXPECT_EQ(FoundValue(db, kQ, 5, false), Values{5});
  EXPECT_EQ(FoundValue(db, kP, 5, true), Values{5});
  EXPECT_EQ(FoundValue(db, kP, 5, false), Values{});
  CNeoLongSelect above(kValue, 36);
  above.setOperator(6);  // equal or above
  EXPECT_EQ(Found(db, kP, &above, false), (Values{36, 38, 40}));
  EXPECT_EQ(Found(db, kP, &above, true), (Values{36, 37, 38, 39, 40}));
  // Only P's own tree serves P: Q's objects are not in it.
  int32_t pEntries = 0;
  NeoProtected(db, [&] {
    int16_t index = 0;
    CNeoClass* leaf = NeoFindClassEntry(kP, &index);
    const int16_t p = leaf->findDescriptor(index, kNeoLongIndexClass, kValue);
    NeoForEachObject(
        nullptr, kP, p, false,
        [](CNeoNode*, int16_t, void*, void* data) -> CNeoPersist* {
          ++*static_cast<int32_t*>(data);
          return nullptr;
        },
        &pEntries);
  });
  EXPECT_EQ(pEntries, 20);
  CloseDatabase(db);

  // And back: Q shares P's index again, its own tree goes.
  Register(kQ, kP, Make<kQ>, kP);
  db = reconcile();
  EXPECT_EQ(StoredValueIndex(db, kQ).ownerClass, kP);
  EXPECT_EQ(StoredValueIndex(db, kQ).rootMark, 0);
  EXPECT_EQ(FoundValue(db, kP, 7, true), Values{7});
  EXPECT_EQ(FoundValue(db, kQ, 7, false), Values{7});
  EXPECT_EQ(FoundValue(db, kP, 7, false), Values{});
  CloseDatabase(db);
}

TEST_F(Reconcile, ReleasesWhatItHeld) {
  Register(kP, 1, Make<kP>, kP);
  Register(kQ, kP, Make<kQ>, kP);
  CloseDatabase(reconcile());
  Register(kQ, kP, Make<kQ>, kQ);
  CNeoDatabase* db = OpenDatabase(path);
  NeoMakeDatabaseCurrent(db);
  int32_t before = 0, after = 0;
  NeoProtected(db, [&] { before = db->classTableRoot(false)->getRefCnt(); });
  db->reconcileIndexes();
  // Changed records are held until they are written.
  ASSERT_EQ(db->commit(), 0);
  NeoProtected(db, [&] {
    CNeoNode* root = db->classTableRoot(false);
    after = root->getRefCnt();
    int16_t index = 0;
    CNeoClass* leaf = NeoFindClassEntry(kQ, &index);
    EXPECT_EQ(leaf, root);
    for (int16_t p = 0; p < leaf->classEntry(index).indexCount; ++p)
      EXPECT_FALSE(leaf->classEntry(index).desc[p].needsBuild);
  });
  EXPECT_EQ(after, before);
  CloseDatabase(db);
}

// A build that fails part way leaves no descriptor behind, so that the next
// reconciliation builds the whole index.
TEST_F(Reconcile, FailedBuildLeavesNoPartialIndex) {
  Register(kP, 1, Make<kP>, kP);
  Register(kQ, kP, Make<kQ>, kP);
  CNeoDatabase* db = OpenDatabase(path);
  NeoMakeDatabaseCurrent(db);
  gFailingValue = 21;
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([&] { db->reconcileIndexes(); }, &code));
  gFailingValue = 0;
  EXPECT_EQ(code, kNeoStructural);
  uint8_t count = 0;
  EXPECT_EQ(StoredValueIndex(db, kP, &count).indexClass, 0);
  EXPECT_EQ(count, 1);
  // Searches fall back to the id index meanwhile.
  EXPECT_EQ(FoundValue(db, kP, 30, true), Values{30});
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);

  db = reconcile();
  for (uint32_t v = 1; v <= 40; ++v) EXPECT_EQ(FoundValue(db, kP, v, true), Values{v}) << v;
  CloseDatabase(db);
}

// A tree that cannot be released (its root does not load) still leaves the
// entry without the dropped descriptor.
TEST_F(Reconcile, FailedDropStillTakesTheDescriptorOut) {
  Register(kP, 1, Make<kP>, kP);
  Register(kQ, kP, Make<kQ>);
  CloseDatabase(reconcile());
  CNeoDatabase* db = OpenDatabase(path);
  NeoMakeDatabaseCurrent(db);
  NeoProtected(db, [&] {
    int16_t index = 0;
    CNeoClass* leaf = NeoFindClassEntry(kP, &index);
    const int16_t p = leaf->findDescriptor(index, kNeoLongIndexClass, kValue);
    ASSERT_EQ(p, 1);
    leaf->classEntry(index).desc[p].rootMark = static_cast<int32_t>(db->fileLength()) + 4096;
  });
  Register(kP, 1, Make<kP>);
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([&] { db->reconcileIndexes(); }, &code));
  EXPECT_NE(code, 0);
  uint8_t count = 0;
  EXPECT_EQ(StoredValueIndex(db, kP, &count).indexClass, 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  db = OpenDatabase(path);
  NeoMakeDatabaseCurrent(db);
  EXPECT_EQ(StoredValueIndex(db, kP, &count).indexClass, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(FoundValue(db, kP, 12, false), Values{12});
  CloseDatabase(db);
}

// O (51) owns the index; A (52) below O has none; B (53) below A shares it;
// C (54) below B and D (55) below A are stored only after a search has
// counted the index's users.
TEST(ClassIndexUseCount, ClassesAddedLaterCount) {
  constexpr int32_t kO = 51, kA = 52, kB = 53, kC = 54, kD = 55;
  Register(kO, 1, Make<kO>, kO);
  Register(kA, kO, Make<kA>);
  Register(kB, kA, Make<kB>, kO);
  Register(kC, kB, Make<kC>, kO);
  Register(kD, kA, Make<kD>, kO);
  TempDir dir{"odbusecount"};
  CNeoDatabase* db = CreateDatabase(dir / "u.db");
  NeoMakeDatabaseCurrent(db);
  Add(db, kO, 1);
  Add(db, kB, 2);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(FoundValue(db, kA, 2, true), Values{2});
  EXPECT_EQ(UseCount(db, kO), 2);
  Add(db, kC, 3);
  Add(db, kD, 4);
  EXPECT_EQ(UseCount(db, kO), 4);
  EXPECT_EQ(FoundValue(db, kA, 4, true), Values{4});
  EXPECT_EQ(FoundValue(db, kB, 3, true), Values{3});
  EXPECT_EQ(FoundValue(db, kB, 4, true), Values{});
  EXPECT_EQ(FoundValue(db, kO, 4, false), Values{});
  CloseDatabase(db);
}

// Keys of a string index are ordered and found by the collation of the
// objects' locale, not by their bytes.
TEST(ClassIndexLocale, StringKeysFollowTheObjectsLocale) {
  NeoKitSetUp();
  auto* meta = new CNeoMetaClass(kLocaleClass, 1, "LocaleEntry", Make<kLocaleClass>);
  meta->addIndex(kNeoStringIndexClass, kName, kLocaleClass, false);
  TempDir dir{"odblocale"};
  CNeoDatabase* db = CreateDatabase(dir / "l.db");
  NeoMakeDatabaseCurrent(db);
  const char* names[] = {"cherry", "Banana", "apple", "Date", "elder", "Fig"};
  uint32_t value = 0;
  for (const char* name : names) Add(db, kLocaleClass, ++value, name);
  ASSERT_EQ(db->commit(), 0);

  auto order = [&] {
    std::vector<std::string> keys;
    NeoProtected(db, [&] {
      NeoForEachObject(
          nullptr, kLocaleClass, 1, false,
          [](CNeoNode* leaf, int16_t index, void*, void* data) -> CNeoPersist* {
            const char* text = nullptr;
            if (leaf->valueOfEntry(index, kName, kNeoTypeStrPtr, &text) && text)
              static_cast<std::vector<std::string>*>(data)->push_back(text);
            return nullptr;
          },
          &keys);
    });
    return keys;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"apple", "Banana", "cherry", "Date", "elder", "Fig"}));

  CNeoStringSelect banana(kName, "Banana", "C", 0);
  EXPECT_EQ(Found(db, kLocaleClass, &banana, false), Values{2});
  CNeoPersist* object = db->findObject(kLocaleClass, &banana, false);
  ASSERT_NE(object, nullptr);
  db->removeObject(object);
  object->release();
  EXPECT_EQ(order(), (std::vector<std::string>{"apple", "cherry", "Date", "elder", "Fig"}));
  CNeoStringSelect date(kName, "Date", "C", 0);
  EXPECT_EQ(Found(db, kLocaleClass, &date, false), Values{4});
  EXPECT_EQ(Found(db, kLocaleClass, &banana, false), Values{});
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
}

// Declaring an index again on a class whose subclasses share it keeps
// their uses, also after the class had dropped it.
TEST(ClassIndexMeta, DeclaringAgainKeepsTheSharers) {
  constexpr int32_t kBase = 58, kSub = 59;
  CNeoMetaClass* base = Register(kBase, 1, Make<kBase>, kBase);
  CNeoMetaClass* sub = Register(kSub, kBase, Make<kSub>, kBase);
  auto descriptor = [&] {
    const int16_t p = base->findIndex(kNeoLongIndexClass, kValue);
    return p < 0 ? NeoIndexDescriptor{0, 0, 0, -2} : base->index(p);
  };
  EXPECT_EQ(descriptor().useCount, 2);
  base->addIndex(kNeoLongIndexClass, kValue, 0, false);
  EXPECT_EQ(descriptor().ownerClass, kBase);
  EXPECT_EQ(descriptor().useCount, 2);

  base->removeIndex(kNeoLongIndexClass, kValue, false);
  EXPECT_EQ(descriptor().ownerClass, 0);
  EXPECT_EQ(descriptor().useCount, 1);
  base->addIndex(kNeoLongIndexClass, kValue, kBase, false);
  EXPECT_EQ(descriptor().ownerClass, kBase);
  EXPECT_EQ(descriptor().useCount, 2);

  sub->removeIndex(kNeoLongIndexClass, kValue, false);
  EXPECT_EQ(descriptor().useCount, 1);
  base->removeIndex(kNeoLongIndexClass, kValue, false);
  EXPECT_EQ(descriptor().useCount, -2);
  EXPECT_EQ(base->indexCount(), 1);
}

// Child bookkeeping and roots of the class table.
TEST(ClassTableRoots, RootsAndUseCounts) {
  NeoKitSetUp();
  auto makeRoot = [] {
    auto* root = static_cast<CNeoNode*>(CNeoMetaClass::forClassID(kNeoLongIndexClass)->factory()());
    root->setRoot(true);
    return root;
  };
  auto* leaf = new CNeoClass(1);
  NeoClassEntry& e = leaf->classEntry(0);
  e.classID = 57;
  e.indexCount = 2;
  e.desc[0] = {kNeoIDIndexClass, 57, 0, kNeoNullTag, nullptr, -1, false};
  e.desc[1] = {kNeoLongIndexClass, 57, 0, kValue, nullptr, 3, false};

  // An empty root without file space where none is recorded is kept.
  CNeoNode* root = makeRoot();
  root->addRef();
  leaf->setIndexRoot(0, 1, root, false);
  EXPECT_EQ(e.desc[1].root, root);
  EXPECT_EQ(root->getParent(), leaf);

  // Detaching the entry's roots forgets the counted users.
  leaf->detachAt(0);
  EXPECT_EQ(e.desc[1].root, nullptr);
  EXPECT_EQ(e.desc[1].useCount, -1);
  EXPECT_EQ(root->getParent(), nullptr);
  root->release();
  root->release();
  leaf->release();

  // A class table is made on demand; the new root has file space.
  TempDir dir{"odbclassroot"};
  CNeoDatabase* db = CreateDatabase(dir / "r.db");
  NeoProtected(db, [&] {
    int16_t index = 0;
    EXPECT_EQ(db->classTableRoot(false), nullptr);
    EXPECT_EQ(NeoFindClassEntry(57, &index, false), nullptr);
    EXPECT_EQ(db->classTableRoot(false), nullptr);
    EXPECT_EQ(NeoFindClassEntry(57, &index, true), nullptr);
    CNeoNode* table = db->classTableRoot(false);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->classNumber(), kNeoClassClass);
    EXPECT_NE(table->getMark(), 0u);
    CNeoClass* fresh = NeoNewClassTableRoot(0);
    EXPECT_EQ(fresh->count(), 0);
    EXPECT_NE(fresh->getMark(), 0u);
    EXPECT_NE(fresh->getMark(), table->getMark());
    fresh->releaseSpace();
    fresh->release();
  });
  CloseDatabase(db);
}

}  // namespace
