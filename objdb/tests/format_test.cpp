// Formats on file: the application numbers each client's files are read
// and written with, conversion on open, refusal of unknown numbers, and the
// class-table entries that the first object of a class adds.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <cstring>

#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"

namespace {
using namespace objdb_test;

// Asks the application objects for formats by stored number, then writes real files and compares
// their bytes with expected headers and class tables. Checking raw big-endian bytes as well as
// values read back matters, because a layout change made alike in reader and writer would pass a
// plain round trip. The class-table tests insert objects of registered classes, commit, close and
// reopen, so that answers come from the file. Registrations last for the whole process, which is
// why the class numbers are shared between tests.
struct FormatCase {
  int32_t stored;
  int32_t inputApp;  // 0: no format
  uint32_t inputKit;
  int32_t outputApp;
  uint32_t outputKit;
};

class AppFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AppFormats, InputAndOutputFollowTheStoredNumber) {
  const FormatCase c = GetParam();
  NeoKitSetUp();
  CVellumoApp app;
  TempDir dir("odb");
  CNeoDatabase db;
  db.setFileName((dir / "f").c_str());
  db.setAppFormatNumber(c.stored);
  NeoMakeDatabaseCurrent(&db);
  CNeoFileStream* stream = db.fileStream();
  // The second argument picks the direction: false for the format to read with, true for the one
  // to write with.
  CNeoFormat* in = app.getFormat(stream, false, 1024, c.stored);
  CNeoFormat* out = app.getFormat(stream, true, 1024, c.stored);
  // An unknown number yields null in both directions, and no failure is raised.
  if (c.inputApp == 0) {
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
  } else {
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->appNumber(), c.inputApp);
    EXPECT_EQ(in->kitFormat(), c.inputKit);
    EXPECT_EQ(out->appNumber(), c.outputApp);
    EXPECT_EQ(out->kitFormat(), c.outputKit);
    EXPECT_EQ(in->indexSlots(), 6);
  }
  NeoMakeDatabaseCurrent(nullptr);
}

// Members are stored number, input application and kit, output application and kit. 1000000 is
// read as itself but written as 1000004, so such a file moves up when saved; 1000007 keeps its
// number and uses kit 1175. 1000010 is unknown and gets no format, while 77 is kept unchanged.
INSTANTIATE_TEST_SUITE_P(Numbers, AppFormats,
                         ::testing::Values(FormatCase{1000000, 1000000, 1024, 1000004, 1024},
                                           FormatCase{1000004, 1000004, 1024, 1000004, 1024},
                                           FormatCase{1000007, 1000007, 1175, 1000007, 1175},
                                           FormatCase{1000010, 0, 0, 0, 0}, FormatCase{1999999, 0, 0, 0, 0},
                                           FormatCase{2000010, 2000010, 1024, 2000016, 1024},
                                           FormatCase{2000016, 2000016, 1024, 2000016, 1024},
                                           FormatCase{2000017, 0, 0, 0, 0}, FormatCase{3500000, 0, 0, 0, 0},
                                           FormatCase{4000000, 4000000, 1024, 4000001, 1024},
                                           FormatCase{4000002, 0, 0, 0, 0}, FormatCase{77, 77, 1024, 77, 1024}));

TEST(AppFormatsStandAlone, OnlyKit1024IsKnown) {
  NeoKitSetUp();
  CNeoAppStandAlone app;
  int16_t code = 0;
  // Unlike the unknown application numbers above, an unknown kit is raised as a failure, so the
  // call needs a frame around it.
  EXPECT_TRUE(NeoCatch([&] { app.getFormat(nullptr, false, 768, 5); }, &code));
  EXPECT_EQ(code, kNeoNotRecognised);
  CNeoFormat* f = app.getFormat(nullptr, true, 1024, 5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->appNumber(), 5);
}

std::vector<uint8_t> HeaderBytes(const std::string& path) {
  std::vector<uint8_t> b = ReadFile(path);
  // The header is six words of four bytes. A shorter file would be padded with zeros here and then
  // fail the comparison.
  b.resize(24);
  return b;
}

TEST(FileFormats, OlderSummaryIsConvertedAndNewerRefused) {
  NeoKitSetUp();
  CVellumoApp app;
  TempDir dir("odb");
  const std::string old = dir / "old";
  {
    CNeoDatabase* db = CreateDatabase(old, 1024, 2000016);
    // One record, so that the file is longer than its header.
    auto* r = new TestRecord;
    // reserveSpace is called without a database argument, so NeoProtected makes db the current one
    // around it.
    NeoProtected(db, [&] { r->reserveSpace(); });
    ASSERT_EQ(db->commit(), 0);
    r->release();
    CloseDatabase(db);
  }
  // As an older version of the program left it.
  {
    std::vector<uint8_t> bytes = ReadFile(old);
    // The application number is the first word of the file, so overwriting four bytes is enough to
    // age it; the rest stays as written.
    NeoPutBE32(bytes.data(), 2000010);
    WriteFile(old, bytes);
  }
  // Header words: application number, free-list mark, class-table mark,
  // class count, next id, kit format, all big-endian.
  const std::vector<uint8_t> want = {0x00, 0x1E, 0x84, 0x8A, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0,    0,    0,    0,    0, 0, 0, 2, 0, 0, 4, 0};
  EXPECT_EQ(HeaderBytes(old), want);

  CVellumoDatabase db;
  db.setFileName(old.c_str());
  ASSERT_EQ(db.open(O_RDWR), 0);
  EXPECT_EQ(app.databaseCount(), 1);
  // The file says 2000010, but once open the database already reports the newer number. The file
  // itself is checked after the commit.
  EXPECT_EQ(db.getInputFormat()->appNumber(), 2000016);
  ASSERT_EQ(db.commit(), 0);
  std::vector<uint8_t> converted = want;
  // 2000010 is 0x1E848A and 2000016 is 0x1E8490, so one byte differs. The commit must write the
  // new number although the test changed no object, and must leave the other header words alone.
  converted[3] = 0x90;  // 2000016
  EXPECT_EQ(HeaderBytes(old), converted);
  db.close(false);
  // Closing takes the database off the application's count, which rose to 1 on opening.
  EXPECT_EQ(app.databaseCount(), 0);

  // A newer summary is refused with -84, not raised.
  std::vector<uint8_t> bytes = ReadFile(old);
  NeoPutBE32(bytes.data(), 2000017);
  const std::string newer = dir / "newer";
  WriteFile(newer, bytes);
  CVellumoDatabase refused;
  refused.setFileName(newer.c_str());
  EXPECT_EQ(refused.open(O_RDWR), kNeoNotRecognised);
  NeoMakeDatabaseCurrent(nullptr);
}

// Classes 30 < 28 < 1, and 69 with nine subclasses.
class Leafy : public CNeoPersist {
 public:
  // One C++ type serves all the class numbers below; the number passed in decides which class an
  // object belongs to.
  explicit Leafy(int32_t cls) : fClass(cls) {}
  int32_t classNumber() const override { return fClass; }
  int32_t fClass;
};
template <int32_t N>
CNeoPersist* MakeLeafy() {
  // The metaclass takes a factory without arguments, so the class number has to be a template
  // argument.
  return new Leafy(N);
}

void RegisterLeafy() {
  NeoKitSetUp();
  // Class 30 stands for the whole set, since all are registered together. Parents come before
  // their subclasses.
  if (CNeoMetaClass::isRegistered(30)) return;
  new CNeoMetaClass(28, 1, "C28", MakeLeafy<28>);
  new CNeoMetaClass(30, 28, "C30", MakeLeafy<30>);
  new CNeoMetaClass(32, 28, "C32", MakeLeafy<32>);
  new CNeoMetaClass(69, 1, "C69", MakeLeafy<69>);
  new CNeoMetaClass(70, 69, "C70", MakeLeafy<70>);
  new CNeoMetaClass(71, 69, "C71", MakeLeafy<71>);
  new CNeoMetaClass(72, 69, "C72", MakeLeafy<72>);
  new CNeoMetaClass(73, 69, "C73", MakeLeafy<73>);
  new CNeoMetaClass(74, 69, "C74", MakeLeafy<74>);
  new CNeoMetaClass(75, 69, "C75", MakeLeafy<75>);
  new CNeoMetaClass(76, 69, "C76", MakeLeafy<76>);
  new CNeoMetaClass(77, 69, "C77", MakeLeafy<77>);
  new CNeoMetaClass(78, 69, "C78", MakeLeafy<78>);
}

TEST(ClassTable, FirstObjectAddsItsClassAndParents) {
  RegisterLeafy();
  TempDir dir("odb");
  const std::string path = dir / "classes";
  NeoMark tableMark = 0;
  {
    CNeoDatabase* db = CreateDatabase(path);
    auto* o = new Leafy(30);
    db->insertObject(o);
    o->release();
    ASSERT_EQ(db->commit(), 0);
    // Storing one object of class 30 brings in its parents 28 and 1. Class 32 is registered too
    // but has no object, so it gets no entry.
    EXPECT_EQ(db->classCount(), 3u);
    // Taken before the close, to be compared with the mark in the file's header.
    tableMark = db->classTableMark();
    CloseDatabase(db);
  }
  const std::vector<uint8_t> file = ReadFile(path);
  EXPECT_EQ(NeoGetBE32(&file[8]), tableMark);
  EXPECT_EQ(NeoGetBE32(&file[12]), 3u);  // class count
  // The single object took id 1.
  EXPECT_EQ(NeoGetBE32(&file[16]), 2u);  // next id
  // 8 bytes precede the entries, and an entry is 3 flag bytes, four words and a four-word
  // descriptor: 3 + 16 + 16 = 35. The check must stop the test here, as the raw reads below rely
  // on that length.
  ASSERT_GT(file.size(), tableMark + 8 + 3 * 35u);
  const uint8_t* node = &file[tableMark];
  EXPECT_EQ(NeoGetBE16(node + 6), 3);  // entries, after flag word and version
  // Entries in class id order: 1, 28, 30; each 3 flag bytes, id, count,
  // subclass mark, reserved word, then one descriptor (index class, root
  // mark, owner, key tag).
  const uint8_t* e = node + 8;
  struct Want {
    int32_t id;
    int32_t count;
    uint8_t subclasses;
    bool hasList;
  } const wants[] = {{1, 0, 1, true}, {28, 0, 1, true}, {30, 1, 0, false}};
  // Classes 1 and 28 have a subclass but no objects of their own, so they carry a subclass list
  // and an empty index root. Class 30 is the reverse.
  for (const Want& w : wants) {
    EXPECT_EQ(e[0], 0x00);
    EXPECT_EQ(e[1], w.subclasses);
    EXPECT_EQ(e[2], 1);  // the id index
    EXPECT_EQ(static_cast<int32_t>(NeoGetBE32(e + 3)), w.id);
    EXPECT_EQ(static_cast<int32_t>(NeoGetBE32(e + 7)), w.count);
    EXPECT_EQ(NeoGetBE32(e + 11) != 0, w.hasList) << w.id;
    EXPECT_EQ(NeoGetBE32(e + 15), 0u);
    EXPECT_EQ(NeoGetBE32(e + 19), 7u);
    EXPECT_EQ(NeoGetBE32(e + 23) != 0, w.count > 0) << w.id;
    EXPECT_EQ(static_cast<int32_t>(NeoGetBE32(e + 27)), w.id);
    EXPECT_EQ(NeoGetBE32(e + 31), kNeoNullTag);
    e += 35;
  }

  CNeoDatabase* db = OpenDatabase(path);
  // With true the objects of subclasses count as well, so the one object of class 30 shows up
  // under 28; with false it does not.
  EXPECT_EQ(db->objectCount(28, true), 1);
  EXPECT_EQ(db->objectCount(28, false), 0);
  EXPECT_EQ(db->objectCount(30, false), 1);
  // A class without an entry answers -1, which keeps it apart from a class with 0 objects.
  NeoProtected(db, [&] { EXPECT_EQ(NeoClassObjectCount(55, true), -1); });
  CloseDatabase(db);
}

TEST(ClassTable, StoredSizesFollowTheFormat) {
  CNeoClass leaf;
  // The nodes are empty, so these sizes are not the bytes of entries in use. They also do not
  // simply grow with the kit number: 768 gives 824, but 769 gives 1080 again, as 512 does.
  EXPECT_EQ(leaf.storedSize(NeoKitFormat(512, 0)), 1080);
  EXPECT_EQ(leaf.storedSize(NeoKitFormat(768, 0)), 824);
  EXPECT_EQ(leaf.storedSize(NeoKitFormat(769, 0)), 1080);
  EXPECT_EQ(leaf.storedSize(NeoKitFormat(1024, 0)), 1848);
  EXPECT_EQ(leaf.storedSize(NeoKitFormat(1175, 0)), 1848);
  CNeoIDIndex ids;
  EXPECT_EQ(ids.storedSize(NeoKitFormat(1024, 0)), 264);
  EXPECT_EQ(ids.storedSize(NeoKitFormat(512, 0)), 392);
  CNeoNativeStringIndex texts;
  EXPECT_EQ(texts.storedSize(NeoKitFormat(1024, 0)), 8328);
  CNeoStringIndex shortTexts;
  EXPECT_EQ(shortTexts.storedSize(NeoKitFormat(1024, 0)), 1160);
  CNeoDoubleIndex doubles;
  EXPECT_EQ(doubles.storedSize(NeoKitFormat(1024, 0)), 392);
  CNeoSubclass subs;
  EXPECT_EQ(subs.storedSize(NeoKitFormat(1024, 0)), 40);
}

TEST(ClassTable, Format768RecordsTakeTheClassAsOwner) {
  MemoryStream out;
  out.setOutputFormat(NeoKitFormat(768, 0));
  CNeoClass leaf;
  NeoClassEntry e{};
  e.classID = 44;
  e.objectCount = 9;
  e.indexCount = 2;
  e.desc[0] = {7, 44, 512, kNeoNullTag, nullptr, -1, false};
  // Owner 12 and the key tag are set on purpose to values that this format does not store, so that
  // their loss shows after reading.
  e.desc[1] = {-7, 12, 1024, NeoTag4("abcd"), nullptr, -1, false};
  std::memcpy(&leaf.classEntry(0), &e, sizeof e);
  // Filling the slot directly does not count the entry; the count has to be set before writing.
  leaf.setCountRaw(1);
  leaf.writeFields(&out, kNeoObjectTag);
  std::vector<uint8_t> bytes = out.contents();
  // After the node base: 3 flag bytes, id, count, subclass mark, reserved,
  // then per descriptor only index class and root mark.
  const std::vector<uint8_t> want = {0, 0, 2, 0, 0, 0, 44, 0, 0, 0,    9,    0,    0,    0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 7, 0, 0,  2, 0, 0xFF, 0xFF, 0xFF, 0xF9, 0, 0, 4, 0};
  // The first 8 bytes are the node base. The entry takes 3 + 16 + 2 * 8 = 35 bytes, and index
  // class -7 appears as 0xFFFFFFF9.
  ASSERT_EQ(bytes.size(), 8 + want.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), want);

  MemoryStream in;
  in.bytes = bytes;
  in.setInputFormat(NeoKitFormat(768, 0));
  CNeoClass back;
  back.readFields(&in, kNeoObjectTag);
  ASSERT_EQ(back.count(), 1);
  const NeoClassEntry& r = back.classEntry(0);
  EXPECT_EQ(r.classID, 44);
  EXPECT_EQ(r.objectCount, 9);
  EXPECT_EQ(r.desc[1].indexClass, -7);
  EXPECT_EQ(r.desc[1].rootMark, 1024);
  // Written as 12, it comes back as 44: the reader fills in the entry's own class id.
  EXPECT_EQ(r.desc[1].ownerClass, 44);
  EXPECT_EQ(r.desc[1].keyTag, kNeoNullTag);
  EXPECT_EQ(r.desc[1].useCount, -1);
}

TEST(ClassTable, NineSubclassesKeepTheirOrder) {
  RegisterLeafy();
  TempDir dir("odb");
  const std::string path = dir / "subs";
  {
    CNeoDatabase* db = CreateDatabase(path);
    // The order is deliberately not numeric, so a list sorted by class number would fail.
    for (int32_t c : {74, 70, 78, 71, 77, 72, 76, 73, 75}) {
      auto* o = new Leafy(c);
      db->insertObject(o);
      o->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  std::vector<int32_t> below;
  NeoProtected(db, [&] { NeoClassesBelow(69, true, &below); });
  // Class 69 comes first, then its subclasses in the order their first objects arrived, even after
  // reopening. It has no object of its own, hence 9 objects for 10 classes.
  EXPECT_EQ(below, (std::vector<int32_t>{69, 74, 70, 78, 71, 77, 72, 76, 73, 75}));
  EXPECT_EQ(db->objectCount(69, true), 9);
  CloseDatabase(db);
}

// The walk below a class is kept between look-ups: a subclass that comes
// later, another database and a rollback each get their own answer.
TEST(ClassTable, TheClassesBelowFollowNewSubclassesAndEachDatabase) {
  RegisterLeafy();
  TempDir dir("odb");
  auto insert = [](CNeoDatabase* db, int32_t cls) {
    auto* o = new Leafy(cls);
    db->insertObject(o);
    // The id is read while the test still holds its reference.
    const NeoID id = o->getID();
    o->release();
    return id;
  };
  auto below = [](CNeoDatabase* db) {
    std::vector<int32_t> out;
    // NeoClassesBelow takes no database, so it is NeoProtected that selects whose classes are
    // listed.
    NeoProtected(db, [&] { NeoClassesBelow(69, true, &out); });
    return out;
  };
  CNeoDatabase* a = CreateDatabase(dir / "a");
  insert(a, 70);
  ASSERT_EQ(a->commit(), 0);
  EXPECT_EQ(below(a), (std::vector<int32_t>{69, 70}));
  // Not committed yet, but the new subclass must appear at once; a list kept from the look-up
  // before would lack 71.
  const NeoID later = insert(a, 71);
  EXPECT_EQ(below(a), (std::vector<int32_t>{69, 70, 71}));
  CNeoPersist* found = nullptr;
  // The look-up goes through parent 69, so it finds the object just if the walk already includes
  // 71.
  NeoProtected(a, [&] { found = NeoLookupObject(a, 69, later, true); });
  ASSERT_NE(found, nullptr) << "the new subclass's object is found through its parent";
  EXPECT_EQ(found->classNumber(), 71);
  // Released before the rollback, so the test holds no reference to an object whose insertion is
  // undone.
  found->release();
  a->revert();
  EXPECT_EQ(below(a), (std::vector<int32_t>{69, 70})) << "the uncommitted subclass went with the rollback";

  CNeoDatabase* b = CreateDatabase(dir / "b");
  insert(b, 72);
  EXPECT_EQ(below(b), (std::vector<int32_t>{69, 72}));
  // Asking a again after b shows that the list kept for one database is not handed to the other.
  EXPECT_EQ(below(a), (std::vector<int32_t>{69, 70}));
  CloseDatabase(b);
  CloseDatabase(a);
  CNeoDatabase* again = OpenDatabase(dir / "a");
  // Class 71 was rolled back and never committed, so the file knows just 70 below 69.
  EXPECT_EQ(below(again), (std::vector<int32_t>{69, 70}));
  CloseDatabase(again);
}

}  // namespace
