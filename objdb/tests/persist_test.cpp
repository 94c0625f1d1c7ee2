// Stored-object base, value coercion and meta-class registration.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <cmath>
#include <cstring>
#include <string>

#include "objdb/neoblob.h"
#include "objdb/neocoerce.h"
#include "objdb/neometaclass.h"

namespace {
using namespace objdb_test;

// --- coercion ---

struct Scalar {
  // A value paired with the type tag that says how to read it. All union members start at the same
  // address, so a test can hand over the address of l whichever member was set, and the tag alone
  // decides how many bytes are read and as what.
  NeoTag type;
  union {
    int32_t l;
    uint32_t ul;
    int16_t s;
    uint16_t us;
    uint8_t b;
    float f;
    double d;
    long double e;
  };
};

Scalar L(int32_t v) {
  Scalar s{kNeoTypeLong, {}};
  s.l = v;
  return s;
}
Scalar UL(uint32_t v) {
  Scalar s{kNeoTypeULong, {}};
  s.ul = v;
  return s;
}
Scalar D(double v) {
  Scalar s{kNeoTypeDouble, {}};
  s.d = v;
  return s;
}
Scalar F(float v) {
  Scalar s{kNeoTypeSingle, {}};
  s.f = v;
  return s;
}
// The truth value goes into the one-byte member, so true is held as the byte 1.
Scalar B(bool v) {
  Scalar s{kNeoTypeBool, {}};
  s.b = v;
  return s;
}

// The expected result is 64 bits wide, so -1 and 4294967295 can both be written down and compared
// without one wrapping into the other.
struct NumberCase {
  Scalar from;
  NeoTag to;
  int64_t expect;  // the integer read back from the destination's width
};

class NumberCoercion : public ::testing::TestWithParam<NumberCase> {};

// Converts one table row into a raw buffer, then reads that buffer back at the width of the
// destination type. Reading at the exact width is what makes sign and truncation visible: the same
// four 0xFF bytes are -1 as a long and 4294967295 as an unsigned long.
TEST_P(NumberCoercion, Converts) {
  const NumberCase& c = GetParam();
  uint8_t out[16] = {};
  ASSERT_EQ(NeoCoerceValue(&c.from.l, c.from.type, out, c.to), 0);
  // One of the lines below applies per case. A destination type without a line of its own leaves
  // this at 0, so a new type in the table needs a new line here too.
  int64_t got = 0;
  if (c.to == kNeoTypeLong) got = *reinterpret_cast<int32_t*>(out);
  if (c.to == kNeoTypeULong) got = *reinterpret_cast<uint32_t*>(out);
  if (c.to == kNeoTypeShort) got = *reinterpret_cast<int16_t*>(out);
  if (c.to == kNeoTypeUShort) got = *reinterpret_cast<uint16_t*>(out);
  if (c.to == kNeoTypeBool) got = out[0];
  // Scaling by ten keeps one decimal digit through the cast to an integer, so rows with a double
  // destination list ten times the value: true becomes 1.0 and is expected as 10.
  if (c.to == kNeoTypeDouble) got = static_cast<int64_t>(*reinterpret_cast<double*>(out) * 10);
  EXPECT_EQ(got, c.expect);
}

// The rows pin the edges of the conversion. 70000 cut to 16 bits is 70000 - 65536 = 4464, -2.7 is
// truncated towards zero to -2, 3e9 is too large for a signed long but fits the unsigned one, and
// NaN counts as true because it is not equal to zero.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberCoercion,
    ::testing::Values(NumberCase{L(-1), kNeoTypeULong, 4294967295LL}, NumberCase{UL(4294967295u), kNeoTypeLong, -1},
                      NumberCase{D(-2.7), kNeoTypeLong, -2}, NumberCase{D(3e9), kNeoTypeULong, 3000000000LL},
                      NumberCase{L(70000), kNeoTypeShort, 4464}, NumberCase{B(true), kNeoTypeDouble, 10},
                      NumberCase{D(NAN), kNeoTypeBool, 1}, NumberCase{L(0), kNeoTypeBool, 0},
                      NumberCase{UL(0xFFFFFFFFu), kNeoTypeDouble, 42949672950LL},
                      NumberCase{D(-1.0), kNeoTypeUShort, 65535}));

TEST(Coercion, TextsAndFailures) {
  char text[256];
  Scalar t = B(true);
  ASSERT_EQ(NeoCoerceValue(&t.b, kNeoTypeBool, text, kNeoTypeText), 0);
  EXPECT_STREQ(text, "TRUE");
  Scalar f = F(1.5f);
  NeoCoerceValue(&f.f, kNeoTypeSingle, text, kNeoTypeText);
  EXPECT_STREQ(text, "1.500000e+00");
  Scalar id = L(1234);
  NeoCoerceValue(&id.l, kNeoTypeLong, text, kNeoTypeName);
  EXPECT_STREQ(text, "1234");

  // The start value 9 is neither truth value, so the result 1 after "t" shows that the byte was
  // written. "yes" is not taken as true.
  uint8_t b = 9;
  NeoCoerceValue("t", kNeoTypeText, &b, kNeoTypeBool);
  EXPECT_EQ(b, 1);
  NeoCoerceValue("yes", kNeoTypeText, &b, kNeoTypeBool);
  EXPECT_EQ(b, 0);
  // For this source type the coercion gets the address of the pointer, not the text itself. A null
  // text pointer reads as false.
  const char* nothing = nullptr;
  NeoCoerceValue(&nothing, kNeoTypeStrPtr, &b, kNeoTypeBool);
  EXPECT_EQ(b, 0);

  // Text is never parsed into numbers; nothing is written on failure.
  int32_t n = 5;
  EXPECT_EQ(NeoCoerceValue("12", kNeoTypeText, &n, kNeoTypeLong), -85);
  EXPECT_EQ(n, 5);
  int16_t code = 0;
  // The lambda drops the return value, so the code can arrive here only through the failure that
  // NeoCatch picks up.
  EXPECT_TRUE(NeoCatch([&] { NeoCoerceValue("12", kNeoTypeText, &n, kNeoTypeLong); }, &code));
  EXPECT_EQ(code, -85);

  ENeoBlob blob(nullptr);
  // A blob takes part in a coercion through the address of a pointer to it, both as source and as
  // destination.
  ENeoBlob* blobPtr = &blob;
  // Two kinds of refusal: a blob source with a number destination returns the unknown type tag as
  // the result, while a name source with a blob destination returns -85.
  EXPECT_EQ(NeoCoerceValue(&blobPtr, kNeoTypeBlob, &n, kNeoTypeLong), static_cast<int32_t>(kNeoTypeUnknown));
  EXPECT_EQ(NeoCoerceValue(text, kNeoTypeName, &blobPtr, kNeoTypeBlob), -85);
  ASSERT_EQ(NeoCoerceValue("hello", kNeoTypeText, &blobPtr, kNeoTypeBlob), 0);
  // Five letters plus the terminator, so the stored bytes already form a complete C string when
  // they are read back.
  EXPECT_EQ(blob.getLength(), 6u);
  // The filler text makes a conversion that wrote nothing fail the comparison.
  char back[256] = "untouched";
  NeoCoerceValue(&blobPtr, kNeoTypeBlob, back, kNeoTypeText);
  EXPECT_STREQ(back, "hello");
  EXPECT_EQ(NeoCoerceValue(&n, kNeoTypeLong, back, NeoTag4("zzzz")), static_cast<int32_t>(kNeoTypeUnknown));
  const void* p = nullptr;
  // A pointer destination receives the address of the source text and no copy, so it is good only
  // as long as that buffer lives.
  NeoCoerceValue(text, kNeoTypeText, &p, kNeoTypePtr);
  EXPECT_EQ(p, text);
}

// --- the base record ---

TEST(Persist, FlagBytesOfACommit) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "flags");
  auto* object = new TestRecord;
  NeoProtected(db, [&] {
    // The first object in a new database gets mark 256, and the raw reads below depend on that
    // position.
    object->reserveSpace();
    // The object is marked unchanged on purpose: the first true passed to writeIfDirty makes it
    // write all the same.
    object->setChangeKind(kNeoUnchanged);
    object->writeIfDirty(db->fileStream(), true, false, false);
  });
  CNeoFileStream* stream = db->fileStream();
  stream->flush(false);
  uint8_t bytes[2];
  stream->setMark(256);
  stream->readChunk(bytes, 2, 0);
  EXPECT_EQ(bytes[0], 0xC2);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_FALSE(object->isBusy());
  NeoProtected(db, [&] {
    object->noteChange(kNeoChanged);
    EXPECT_EQ(object->changeKind(), kNeoChanged);
    object->writeIfDirty(db->fileStream(), false, false, false);
  });
  stream->flush(false);
  stream->setMark(256);
  stream->readChunk(bytes, 2, 0);
  // The first byte is the same after both commits, while the second goes from 0x00 after the
  // forced commit of an unchanged object to 0x01 after the ordinary commit of a changed one.
  EXPECT_EQ(bytes[0], 0xC2);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(object->changeKind(), kNeoUnchanged);
  object->release();
  CloseDatabase(db);
}

TEST(Persist, CommitRules) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "rules");
  auto* loose = new TestRecord;
  // Without reserveSpace the object has no mark, and even a forced write returns false and leaves
  // the file at its initial 256 bytes.
  NeoProtected(db, [&] { EXPECT_FALSE(loose->writeIfDirty(db->fileStream(), true, false, false)); });
  EXPECT_EQ(db->getLength(), 256u);  // nothing written without a mark

  auto* stored = new TestRecord;
  // With stamp -1 the version counts the commits that really write: 2 after the first, still 2
  // after the skipped one, 3 after the forced one. The first needs no force, because reserving
  // space leaves the object waiting to be written.
  db->setVersionStamp(-1);
  NeoProtected(db, [&] {
    stored->reserveSpace();
    stored->writeIfDirty(db->fileStream(), false, false, false);
    EXPECT_EQ(stored->getVersion(), 2);
    stored->writeIfDirty(db->fileStream(), false, false, false);  // unchanged: no stamp
    EXPECT_EQ(stored->getVersion(), 2);
    stored->writeIfDirty(db->fileStream(), true, false, false);
    EXPECT_EQ(stored->getVersion(), 3);
  });
  // With stamp -2 the version comes from the clock in steps of 16, so its low four bits start at
  // zero. If the first commit gives 0x40, a second in the same step gives 0x41, and one after the
  // boundary gives 0x50.
  db->setVersionStamp(-2);
  NeoProtected(db, [&] {
    stored->writeIfDirty(db->fileStream(), true, false, false);
    const int32_t first = stored->getVersion();
    EXPECT_EQ(first & 0xF, 0);
    stored->writeIfDirty(db->fileStream(), true, false, false);
    // Within the same 16-second step the stamp repeats with bit 0 set
    // (a step boundary in between starts a new one).
    EXPECT_TRUE(stored->getVersion() == (first | 1) || (stored->getVersion() & 0xF) == 0);
  });
  loose->release();
  stored->release();
  CloseDatabase(db);
}

TEST(Persist, RelocatingCommitMovesToAnEarlierFreeBlock) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "relocate");
  auto* early = new TestRecord;
  auto* late = new TestRecord;
  NeoProtected(db, [&] {
    early->reserveSpace();
    late->reserveSpace();
    // The first record sits at 256 and takes 32 bytes, which puts the second at 288.
    EXPECT_EQ(late->getMark(), 288);
    early->releaseSpace();  // a free block before late
    late->value = 5;
    // The second true allows the commit to move the object. The block freed at 256 is large
    // enough, so the mark drops from 288 to 256.
    EXPECT_TRUE(late->writeIfDirty(db->fileStream(), true, true, false));
  });
  EXPECT_EQ(late->getMark(), 256);
  db->commit();
  auto* back = new TestRecord;
  // The mark is set by hand on a separate object, so the value 5 can come only from the bytes at
  // the new position and not from late's memory.
  back->setMark(256);
  NeoProtected(db, [&] { back->readFields(db->fileStream(), kNeoObjectTag); });
  EXPECT_EQ(back->value, 5u);
  back->release();
  early->release();
  late->release();
  CloseDatabase(db);
}

TEST(Persist, RevertFollowsTheChangeKind) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "revert");
  auto* added = new TestRecord;
  auto* shared = new TestRecord;
  NeoProtected(db, [&] {
    added->reserveSpace();
    // An object that was added but never written has no stored state to return to. The revert
    // reports false and gives its mark back, leaving 0.
    EXPECT_FALSE(added->revertFromFile());
    EXPECT_EQ(added->getMark(), 0);

    shared->reserveSpace();
    shared->value = 11;
    // This puts 11 in the file. The 12 assigned afterwards exists in memory only, so a revert that
    // reads the file is told apart from one that does nothing.
    shared->writeIfDirty(db->fileStream(), true, false, false);
    db->fileStream()->flush(false);
    shared->value = 12;
    shared->noteChange(kNeoChanged);
    // The second reference decides the outcome. With two holders the fields are read again and the
    // count stays 2; with one holder the revert returns false and just resets the change kind.
    shared->addRef();
    EXPECT_TRUE(shared->revertFromFile());
    EXPECT_EQ(shared->value, 11u);
    EXPECT_EQ(shared->getRefCnt(), 2);
    shared->release();
    shared->noteChange(kNeoChanged);
    EXPECT_FALSE(shared->revertFromFile());
    EXPECT_EQ(shared->changeKind(), kNeoUnchanged);
  });
  added->release();
  shared->release();
  CloseDatabase(db);
}

class Holder : public CNeoPersist {
 public:
  // Counts the call and then passes it on, so the base class still does its own part of the
  // detaching.
  void detachChild(CNeoPersist* child) override {
    ++detached;
    CNeoPersist::detachChild(child);
  }
  int detached = 0;
};

TEST(Persist, ReleaseTellsTheParentAndPurgeRefusesHeldObjects) {
  Holder holder;
  auto* child = new CNeoPersist;
  child->setParent(&holder);
  child->addRef();
  int32_t amount = 100;
  // The child has two references here, so purge refuses and leaves the requested amount at 100.
  EXPECT_FALSE(child->purge(&amount));
  EXPECT_EQ(amount, 100);
  EXPECT_EQ(child->release(), 1);
  EXPECT_EQ(holder.detached, 0);
  // The last reference goes here, and only now is the parent told. The child must not be touched
  // afterwards.
  child->release();
  EXPECT_EQ(holder.detached, 1);
  // The holder lives on the stack and is never released, so its count is set to zero by hand
  // before the destructor runs.
  holder.setRefCnt(0);
}

TEST(Persist, TagsNamesAndValues) {
  CNeoPersist object;
  // The index is both input and output. When it lies past the object's own tags, the null tag
  // comes back and the index is reduced by the positions used up: 16 - 14 = 2.
  int16_t index = 16;
  EXPECT_EQ(object.tagAt(&index), kNeoNullTag);
  EXPECT_EQ(index, 2);
  index = 11;
  EXPECT_EQ(object.tagAt(&index), NeoTag4("mark"));
  char name[256];
  EXPECT_TRUE(object.tagName(NeoTag4(">Pdy"), name));
  EXPECT_STREQ(name, "fDirty");
  EXPECT_FALSE(object.tagName(NeoTag4("what"), name));
  object.setID(4711);
  char text[256];
  EXPECT_TRUE(object.valueByTag(kNeoIDTag, kNeoTypeText, text));
  EXPECT_STREQ(text, "4711");
  object.setChangeKind(kNeoRemoved);
  int16_t kind = 0;
  EXPECT_TRUE(object.valueByTag(NeoTag4(">Pdy"), kNeoTypeShort, &kind));
  EXPECT_EQ(kind, 3);
  uint32_t id = 9;
  EXPECT_TRUE(object.assignByTag(kNeoIDTag, kNeoTypeULong, &id));
  EXPECT_EQ(object.getID(), 9u);
  // The mark is among the listed tags, yet assigning to it is refused, unlike the id above.
  EXPECT_FALSE(object.assignByTag(NeoTag4("mark"), kNeoTypeULong, &id));
  object.setRefCnt(0);
}

// --- meta classes ---

CNeoPersist* MakeRecord() { return new TestRecord; }
// Only the address of this function matters: the test compares it with the hook that a subclass
// reports.
uintptr_t TestHook(NeoTag, void*, uint32_t, uint32_t) { return 0; }

TEST(MetaClass, RegistrationAndIndexes) {
  NeoKitSetUp();
  // The result of new is not kept because the constructor registers the object under its id, and
  // lookups by id or name are the way to reach it.
  new CNeoMetaClass(28, 1, "Header", MakeRecord);
  CNeoMetaClass* header = CNeoMetaClass::forClassID(28);
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->indexCount(), 1);
  EXPECT_EQ(header->index(0).indexClass, 7);
  EXPECT_EQ(header->index(0).ownerClass, 28);
  EXPECT_EQ(header->index(0).useCount, 1);
  EXPECT_EQ(CNeoMetaClass::forClassID(5)->indexCount(), 0);
  EXPECT_FALSE(CNeoMetaClass::isRegistered(0));
  EXPECT_FALSE(CNeoMetaClass::isRegistered(101));
  EXPECT_EQ(CNeoMetaClass::forClassID(500), nullptr);
  EXPECT_EQ(CNeoMetaClass::forClassName("Nobody"), nullptr);

  new CNeoMetaClass(43, 0, "Hooked", MakeRecord, TestHook);
  // No hook is passed for 46, so it answers with the one from its parent 43.
  new CNeoMetaClass(46, 43, "Inherits", MakeRecord);
  EXPECT_EQ(CNeoMetaClass::forClassID(46)->indexHook(), &TestHook);

  new CNeoMetaClass(30, 28, "Sub30", MakeRecord);
  new CNeoMetaClass(32, 30, "Sub32", MakeRecord);
  EXPECT_TRUE(CNeoMetaClass::forClassID(32)->isSubclassOf(28));
  // The final true spreads the index down the tree: 28, 30 and 32 each get an entry that names the
  // class itself as owner and has one use.
  header->addIndex(-8, NeoTag4("mhid"), 0, true);
  for (int32_t id : {28, 30, 32}) {
    CNeoMetaClass* m = CNeoMetaClass::forClassID(id);
    int16_t p = m->findIndex(-8, NeoTag4("mhid"));
    ASSERT_GE(p, 0) << id;
    EXPECT_EQ(m->index(p).ownerClass, id);
    EXPECT_EQ(m->index(p).useCount, 1);
  }

  // A subclass sharing its ancestor's index counts as one more use there.
  CNeoMetaClass* sub = CNeoMetaClass::forClassID(30);
  header->addIndex(-7, NeoTag4("date"), 0, false);
  // Naming 28 as owner ties this entry to the one in header. Removing it from the subclass takes
  // the count from 2 back to 1, and removing it from header then drops the entry altogether.
  sub->addIndex(-7, NeoTag4("date"), 28, false);
  EXPECT_EQ(header->index(header->findIndex(-7, NeoTag4("date"))).useCount, 2);
  sub->removeIndex(-7, NeoTag4("date"), false);
  EXPECT_EQ(sub->findIndex(-7, NeoTag4("date")), -1);
  EXPECT_EQ(header->index(header->findIndex(-7, NeoTag4("date"))).useCount, 1);
  header->removeIndex(-7, NeoTag4("date"), false);
  EXPECT_EQ(header->findIndex(-7, NeoTag4("date")), -1);

  // A second registration under an id replaces the first.
  new CNeoMetaClass(28, 1, "Header2", MakeRecord);
  EXPECT_STREQ(CNeoMetaClass::forClassID(28)->name(), "Header2");
  EXPECT_EQ(CNeoMetaClass::forClassName("Header2")->classID(), 28);
  // Deleting a meta class also takes it out of the registry, so these ids do not stay behind for
  // other tests in the same process.
  for (int32_t id : {28, 30, 32, 43, 46}) delete CNeoMetaClass::forClassID(id);
  EXPECT_FALSE(CNeoMetaClass::isRegistered(30));
}

}  // namespace
