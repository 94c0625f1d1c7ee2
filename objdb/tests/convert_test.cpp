// Format conversion on open: files written in an older layout (kit formats
// 512 to 769, or records without versions) are opened with an application object
// that reads them in that layout and writes the current one. Every object,
// index, part list and blob must read back intact, the header must carry
// the new format, and a refused or equal conversion must leave the file as
// it was.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "objdb/neoapp.h"
#include "objdb/neoblob.h"
#include "objdb/neoblobobject.h"
#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neopartmgr.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr int32_t kRecordClass = 98;
constexpr int32_t kSharedOwner = 84, kSharedUser = 85;
// Sixteen more classes, so that the class table has two leaves.
constexpr int32_t kFillers = 16;
constexpr int32_t kFillerIDs[kFillers] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 33, 34, 35, 36, 37, 38, 39};
constexpr int32_t kFirstFiller = kFillerIDs[0];
constexpr NeoTag kValue = NeoTag4("valu");
// When above 0, the record write that brings it to 0 fails.
int gWritesUntilFailure = 0;

// A record with a value (indexed), a blob and a list of other records.
class Record : public CNeoPersist {
 public:
  explicit Record(int32_t cls = kRecordClass) : fClass(cls), fBlob(this), fList(this, 11, kNeoNullTag, kRecordClass) {
    fList.setUnsorted(true);
  }
  int32_t classNumber() const override { return fClass; }
  int32_t storedSize(const CNeoFormat* format) const override {
    return CNeoPersist::storedSize(format) + 4 + ENeoBlob::storedFieldSize() + ENeoPartMgr::storedSize(format);
  }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    value = stream->readULong(kValue);
    fBlob.readField(stream, NeoTag4("blob"));
    fList.readFields(stream);
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    if (gWritesUntilFailure > 0 && --gWritesUntilFailure == 0) NeoRaiseFailure(-36, "write failed");
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(value, kValue);
    fBlob.writeField(stream, NeoTag4("blob"));
    fList.writeFields(stream);
  }
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override {
    const bool list = fList.writeIfDirty(stream, force, relocate, recursive);
    return CNeoPersist::writeIfDirty(stream, force, relocate, recursive) || list;
  }
  void reserveSpace() override {
    CNeoPersist::reserveSpace();
    fBlob.reserveSpace();
    fList.reserveSpace();
  }
  NeoMark resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) override {
    fList.resizeForFormat(oldFormat, newFormat);
    return CNeoPersist::resizeForFormat(oldFormat, newFormat);
  }
  bool replaceChild(CNeoPersist* old, CNeoPersist* replacement) override {
    return fList.setRoot(static_cast<CNeoNode*>(old), static_cast<CNeoNode*>(replacement));
  }
  bool canDropFromMemory() const override { return CNeoPersist::canDropFromMemory() && !fBlob.isChanged(); }
  bool purge(int32_t* amount) override {
    if (!fBlob.dropCachedBytes() || !fList.purgeRoot(amount)) return false;
    return CNeoPersist::purge(amount);
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kValue) {
      const int32_t v = static_cast<int32_t>(value);
      return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
    }
    return CNeoPersist::valueByTag(tag, type, out);
  }
  std::string text() {
    const char* bytes = static_cast<const char*>(fBlob.getBlob());
    return bytes ? std::string(bytes, fBlob.getLength()) : std::string();
  }
  void setText(const std::string& t) { fBlob.setBytes(t.data(), static_cast<uint32_t>(t.size())); }

  int32_t fClass;
  uint32_t value = 0;
  ENeoBlob fBlob;
  ENeoPartMgr fList;
};

template <int32_t C>
CNeoPersist* Make() {
  return new Record(C);
}

// Registers (again) every class these tests use whose id another test of
// the same process took over since.
void Register() {
  NeoKitSetUp();
  auto ours = [](int32_t id, const char* name) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(id);
    return meta && meta->name() && std::strcmp(meta->name(), name) == 0;
  };
  if (!ours(kRecordClass, "ConvRecord")) {
    auto* records = new CNeoMetaClass(kRecordClass, 1, "ConvRecord", Make<kRecordClass>);
    records->addIndex(kNeoLongIndexClass, kValue, kRecordClass, false);
  }
  if (!ours(kSharedOwner, "ConvOwner")) {
    auto* owner = new CNeoMetaClass(kSharedOwner, 1, "ConvOwner", Make<kSharedOwner>);
    owner->addIndex(kNeoLongIndexClass, kValue, kSharedOwner, false);
  }
  if (!ours(kSharedUser, "ConvUser")) {
    auto* user = new CNeoMetaClass(kSharedUser, kSharedOwner, "ConvUser", Make<kSharedUser>);
    user->addIndex(kNeoLongIndexClass, kValue, kSharedOwner, false);
  }
  static CNeoPersist* (*const fillers[kFillers])() = {
      Make<kFillerIDs[0]>,  Make<kFillerIDs[1]>,  Make<kFillerIDs[2]>,  Make<kFillerIDs[3]>,
      Make<kFillerIDs[4]>,  Make<kFillerIDs[5]>,  Make<kFillerIDs[6]>,  Make<kFillerIDs[7]>,
      Make<kFillerIDs[8]>,  Make<kFillerIDs[9]>,  Make<kFillerIDs[10]>, Make<kFillerIDs[11]>,
      Make<kFillerIDs[12]>, Make<kFillerIDs[13]>, Make<kFillerIDs[14]>, Make<kFillerIDs[15]>};
  for (int32_t i = 0; i < kFillers; ++i)
    if (!ours(kFillerIDs[i], "ConvFiller")) new CNeoMetaClass(kFillerIDs[i], 1, "ConvFiller", fillers[i]);
}

// Reads with one format and writes with another, whatever the file says,
// and keeps the notices it is sent.
class ConvertApp : public CNeoAppStandAlone {
 public:
  ConvertApp(CNeoFormat* in, CNeoFormat* out) : fIn(in), fOut(out) {}
  CNeoFormat* getFormat(CNeoStream*, bool forOutput, uint32_t, int32_t) override { return forOutput ? fOut : fIn; }
  void notify(int32_t code, CNeoDatabase* db, int32_t argument) override {
    notices.push_back(code);
    if (code == 257) {
      endDatabase = db;
      endArgument = argument;
    }
  }
  CNeoFormat* fIn;
  CNeoFormat* fOut;
  std::vector<int32_t> notices;
  CNeoDatabase* endDatabase = nullptr;
  int32_t endArgument = 0;
};

// Counts the purges that the memory budget asks for while records move.
class CountingDatabase : public CNeoDatabase {
 public:
  bool purge(int32_t* bytes) override {
    if (isConverting()) ++purgesWhileConverting;
    return CNeoDatabase::purge(bytes);
  }
  int purgesWhileConverting = 0;
};

std::string TextOf(uint32_t value) { return "record " + std::to_string(value) + std::string(value % 37, '*'); }

// What a test file holds: records 1..n of class 98 with values 1000+i and
// texts, record 1 listing records 2..41 (a list of two leaves), every
// record listing its successor, and one filler object per filler class.
struct Contents {
  int records = 0;
  bool shared = false;
  int bulk = 0;  // further objects of the first filler class, with texts
};

void Fill(CNeoDatabase* db, const Contents& c) {
  std::vector<Record*> made;
  for (int i = 1; i <= c.records; ++i) {
    auto* r = new Record;
    r->value = 1000u + static_cast<uint32_t>(i);
    db->insertObject(r);
    made.push_back(r);
  }
  NeoProtected(db, [&] {
    for (Record* r : made) r->setText(TextOf(r->value));
    for (size_t i = 1; i < made.size() && i <= 40; ++i) made[0]->fList.add(made[i]);
    for (size_t i = 1; i + 1 < made.size(); ++i) made[i]->fList.add(made[i + 1]);
  });
  for (Record* r : made) r->release();
  for (int32_t i = 0; i < kFillers; ++i) {
    auto* f = new Record(kFillerIDs[i]);
    f->value = static_cast<uint32_t>(i);
    db->insertObject(f);
    f->release();
  }
  for (int i = 0; i < c.bulk; ++i) {
    auto* f = new Record(kFirstFiller);
    f->value = 100u + static_cast<uint32_t>(i);
    db->insertObject(f);
    NeoProtected(db, [&] { f->setText(TextOf(f->value)); });
    f->release();
  }
  if (c.shared) {
    for (int32_t cls : {kSharedOwner, kSharedUser}) {
      auto* r = new Record(cls);
      r->value = 7;
      db->insertObject(r);
      r->release();
    }
  }
  ASSERT_EQ(db->commit(), 0);
}

// Everything Fill made reads back: by id, by the value index, the lists and
// the blobs.
void Check(CNeoDatabase* db, const Contents& c) {
  EXPECT_EQ(db->objectCount(kRecordClass, false), c.records);
  for (int i = 1; i <= c.records; ++i) {
    CNeoPersist* o = db->lookupObject(kRecordClass, static_cast<NeoID>(i), false);
    ASSERT_NE(o, nullptr) << i;
    auto* r = static_cast<Record*>(o);
    NeoProtected(db, [&] {
      EXPECT_EQ(r->value, 1000u + static_cast<uint32_t>(i));
      EXPECT_EQ(r->text(), TextOf(r->value)) << i;
      std::vector<NeoID> want;
      if (i == 1)
        for (int k = 2; k <= std::min(41, c.records); ++k) want.push_back(static_cast<NeoID>(k));
      else if (i < c.records) want.push_back(static_cast<NeoID>(i + 1));
      EXPECT_EQ(r->fList.ids(), want) << i;
      EXPECT_EQ(r->fList.count(), static_cast<int32_t>(want.size()));
    });
    o->release();
  }
  for (uint32_t v : {1001u, 1000u + static_cast<uint32_t>(c.records / 2), 1000u + static_cast<uint32_t>(c.records)}) {
    CNeoLongSelect select(kValue, static_cast<int32_t>(v));
    CNeoPersist* o = db->findObject(kRecordClass, &select, false);
    ASSERT_NE(o, nullptr) << v;
    EXPECT_EQ(static_cast<Record*>(o)->value, v);
    o->release();
  }
  for (int32_t i = 0; i < kFillers; ++i)
    EXPECT_EQ(db->objectCount(kFillerIDs[i], false), 1 + (i == 0 ? c.bulk : 0)) << i;
  for (int i = 0; i < c.bulk; i += 97) {
    CNeoLongSelect select(kValue, 100 + i);
    CNeoPersist* o = db->findObject(kFirstFiller, &select, false);
    ASSERT_NE(o, nullptr) << i;
    NeoProtected(db, [&] { EXPECT_EQ(static_cast<Record*>(o)->text(), TextOf(100u + static_cast<uint32_t>(i))); });
    o->release();
  }
}

uint32_t HeaderWord(const std::string& path, int index) {
  const std::vector<uint8_t> b = ReadFile(path);
  return b.size() >= 24 ? NeoGetBE32(&b[static_cast<size_t>(index) * 4]) : 0;
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override { Register(); }
  void TearDown() override {
    NeoSetMemoryBudget(savedBudget);
    NeoMakeDatabaseCurrent(nullptr);
  }
  // A file written in format from, without an application object in the way.
  void Build(CNeoFormat* from, const Contents& c) {
    {
      ConvertApp app(from, from);
      CNeoDatabase* db = CreateDatabase(path, from->kitFormat(), from->appNumber());
      Fill(db, c);
      CloseDatabase(db);
    }
    original = ReadFile(path);
  }
  TempDir dir{"odbconv"};
  std::string path = dir / "conv.db";
  std::vector<uint8_t> original;
  int32_t savedBudget = NeoMemory().budget;
};

// The older kit formats, each with its own id-index, inner-node and class
// record layouts.
class OldKitConversion : public Conversion, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(OldKitConversion, FileComesBackWhole) {
  CNeoFormat* from = NeoKitFormat(GetParam(), 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{60, false};
  Build(from, c);
  EXPECT_EQ(HeaderWord(path, 5), GetParam());
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_EQ(app.notices, (std::vector<int32_t>{256, 257}));
    EXPECT_EQ(app.endDatabase, &db);
    EXPECT_EQ(app.endArgument, 2);
    EXPECT_EQ(db.getInputFormat(), to);
    EXPECT_EQ(db.kitFormat(), 1024u);
    EXPECT_FALSE(db.hasChanges());
    // Converted and committed by the open itself.
    EXPECT_EQ(HeaderWord(path, 5), 1024u);
    EXPECT_EQ(HeaderWord(path, 2), db.classTableMark());
    // The old blocks went back into the free-space tree after the switch.
    EXPECT_NE(db.freeListMark(), 0u);
    EXPECT_EQ(HeaderWord(path, 1), db.freeListMark());
    EXPECT_EQ(db.pendingChores(), 0);
    Check(&db, c);
    db.close(false);
  }
  // The class table's records now have the 16-byte descriptors of 1024: the
  // root is an inner node over two CNeoClass leaves.
  {
    CNeoDatabase* db = OpenDatabase(path);
    EXPECT_EQ(db->getInputFormat()->kitFormat(), 1024u);
    Check(db, c);
    NeoProtected(db, [&] {
      int16_t index = 0;
      CNeoClass* leaf = NeoFindClassEntry(kRecordClass, &index);
      ASSERT_NE(leaf, nullptr);
      const std::vector<uint8_t> bytes = ReadFile(path);
      const uint8_t* node = &bytes[static_cast<size_t>(leaf->getMark())];
      // Entries after the 8-byte node base: 19 bytes, then 16 per descriptor.
      const uint8_t* e = node + 8;
      for (int16_t i = 0; i < index; ++i) e += 19 + 16 * e[2];
      EXPECT_EQ(static_cast<int32_t>(NeoGetBE32(e + 3)), kRecordClass);
      ASSERT_EQ(e[2], 2);
      EXPECT_EQ(static_cast<int32_t>(NeoGetBE32(e + 19 + 8)), kRecordClass);         // owner of the id index
      EXPECT_EQ(static_cast<int32_t>(NeoGetBE32(e + 19 + 16)), kNeoLongIndexClass);  // second index class
      // Formats below 1024 kept no key tags: the index comes over without one.
      EXPECT_EQ(NeoGetBE32(e + 19 + 16 + 12), kNeoNullTag);
    });
    // It takes changes in the new format.
    auto* r = new Record;
    r->value = 5000;
    db->insertObject(r);
    NeoProtected(db, [&] { r->setText("late"); });
    r->release();
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  CNeoLongSelect late(kValue, 5000);
  CNeoPersist* o = db->findObject(kRecordClass, &late, false);
  ASSERT_NE(o, nullptr);
  NeoProtected(db, [&] { EXPECT_EQ(static_cast<Record*>(o)->text(), "late"); });
  o->release();
  EXPECT_EQ(db->objectCount(kRecordClass, false), 61);
  CloseDatabase(db);
}

INSTANTIATE_TEST_SUITE_P(Kits, OldKitConversion, ::testing::Values(512u, 768u, 769u));

// A stored part list (class 10) whose id-list nodes gain versions too: the
// list's tree must move with it.
TEST_F(Conversion, StoredPartListsMoveWithTheirTrees) {
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(10);
  if (!meta || !meta->name() || std::strcmp(meta->name(), "ConvPartMgr") != 0)
    new CNeoMetaClass(10, 1, "ConvPartMgr", [] { return static_cast<CNeoPersist*>(new CNeoPartMgr); });
  CNeoFormat noVersions(4, 1024, true, true, true, false, 16, 6);
  CNeoFormat* from = &noVersions;
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{50, false};
  auto idsOf = [](CNeoDatabase* db, NeoID id) {
    std::vector<NeoID> ids;
    CNeoPersist* o = db->lookupObject(10, id, false);
    EXPECT_NE(o, nullptr) << id;
    if (!o) return ids;
    NeoProtected(db, [&] { ids = static_cast<CNeoPartMgr*>(o)->list().ids(); });
    o->release();
    return ids;
  };
  std::vector<NeoID> lists;
  {
    ConvertApp app(from, from);
    CNeoDatabase* db = CreateDatabase(path, 1024, 4);
    Fill(db, c);
    for (NeoID n : {1u, 35u}) {
      auto* list = new CNeoPartMgr;
      db->insertObject(list);
      NeoProtected(db, [&] {
        for (NeoID k = 1; k <= n; ++k) {
          CNeoPersist* part = db->lookupObject(kRecordClass, k, false);
          list->list().add(part);
          part->release();
        }
      });
      lists.push_back(list->getID());
      list->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  CNeoPartMgr probe;
  EXPECT_EQ(probe.storedSize(from), 22);
  EXPECT_EQ(probe.storedSize(to), 26);
  CNeoIDList leaf;
  EXPECT_EQ(leaf.storedSize(from), 132);
  EXPECT_EQ(leaf.storedSize(to), 136);
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    db.close(false);
  }
  ConvertApp app(to, to);
  CNeoDatabase* db = OpenDatabase(path);
  Check(db, c);
  std::vector<NeoID> want;
  for (NeoID k = 1; k <= 35; ++k) want.push_back(k);
  EXPECT_EQ(idsOf(db, lists[0]), std::vector<NeoID>{1});
  EXPECT_EQ(idsOf(db, lists[1]), want);
  CloseDatabase(db);
}

// Without versions a record with a blob is 10 bytes plus its own fields,
// with them 14: most blocks keep their size, yet every record must be
// written again in the new layout.
TEST_F(Conversion, RecordsWithoutVersionsGainThem) {
  CNeoFormat noVersions(4, 1024, true, true, true, false, 16, 6);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  Record probe;
  EXPECT_EQ(probe.storedSize(&noVersions), 2 + 4 + 8 + 20);
  EXPECT_EQ(probe.storedSize(to), 6 + 4 + 8 + 20);
  const Contents c{45, false};
  Build(&noVersions, c);
  NeoMark recordMark = 0;
  {
    ConvertApp app(&noVersions, &noVersions);
    CNeoDatabase* db = OpenDatabase(path);
    Check(db, c);
    CNeoPersist* o = db->lookupObject(kRecordClass, 3, false);
    recordMark = static_cast<NeoMark>(o->getMark());
    o->release();
    CloseDatabase(db);
  }
  // Stored as 2 flag bytes and the value right after them.
  EXPECT_EQ(NeoGetBE32(&original[recordMark + 2]), 1003u);
  {
    ConvertApp app(&noVersions, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_EQ(app.notices, (std::vector<int32_t>{256, 257}));
    CNeoPersist* o = db.lookupObject(kRecordClass, 3, false);
    const NeoMark moved = static_cast<NeoMark>(o->getMark());
    o->release();
    EXPECT_NE(moved, recordMark);
    const std::vector<uint8_t> bytes = ReadFile(path);
    // Flag bytes, the version, then the value.
    EXPECT_EQ(NeoGetBE32(&bytes[moved + 2]), 1u);
    EXPECT_EQ(NeoGetBE32(&bytes[moved + 6]), 1003u);
    EXPECT_EQ(HeaderWord(path, 0), 5u);
    Check(&db, c);
    db.close(false);
  }
  CNeoDatabase* db = OpenDatabase(path);
  Check(db, c);
  CloseDatabase(db);
}

// Inner nodes of 1175 keep per-child counts that 1024 never stored: the
// conversion counts them, and the way back drops them again.
TEST_F(Conversion, InnerNodesGainAndLoseTheirCounts) {
  CNeoFormat* plain = NeoKitFormat(1024, 5);
  CNeoFormat* counting = NeoKitFormat(1175, 5);
  const Contents c{100, false};
  Build(plain, c);
  auto fruitOfIdIndex = [](CNeoDatabase* db) {
    uint32_t fruit = 0;
    NeoProtected(db, [&] {
      int16_t index = 0;
      CNeoClass* leaf = NeoFindClassEntry(kRecordClass, &index);
      ASSERT_NE(leaf, nullptr);
      NeoNodeContext context;
      NeoCurrentIndexClass = kNeoIDIndexClass;
      NeoCurrentIndexedClass = kRecordClass;
      CNeoNode* root = leaf->indexRootAt(index, 0, false);
      ASSERT_NE(root, nullptr);
      EXPECT_FALSE(root->isLeaf());
      fruit = root->fruitCount();
    });
    return fruit;
  };
  for (auto [from, to, fruit] : {std::tuple{plain, counting, 100u}, std::tuple{counting, plain, 0u}}) {
    {
      ConvertApp app(from, to);
      CNeoDatabase db;
      db.setFileName(path.c_str());
      ASSERT_EQ(db.open(O_RDWR), 0);
      EXPECT_EQ(HeaderWord(path, 5), to->kitFormat());
      db.close(false);
    }
    ConvertApp app(to, to);
    CNeoDatabase* db = OpenDatabase(path);
    EXPECT_EQ(fruitOfIdIndex(db), fruit) << to->kitFormat();
    Check(db, c);
    CloseDatabase(db);
  }
}

// Blob objects: 10 bytes without versions, 14 with, both in a 16-byte
// block; each must be written again in the new layout, its bytes staying
// where they are.
TEST_F(Conversion, BlobObjectsGainVersions) {
  NeoRegisterBlobClass();
  CNeoFormat noVersions(4, 1024, true, true, true, false, 16, 6);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  CNeoBlob probe;
  EXPECT_EQ(probe.storedSize(&noVersions), 10);
  EXPECT_EQ(probe.storedSize(to), 14);
  const Contents c{5, false};
  std::vector<NeoID> ids;
  std::vector<NeoMark> byteMarks;
  auto textOf = [](size_t i) { return std::string(5 + 11 * i, static_cast<char>('a' + i)); };
  {
    ConvertApp app(&noVersions, &noVersions);
    CNeoDatabase* db = CreateDatabase(path, 1024, 4);
    Fill(db, c);
    for (size_t i = 0; i < 40; ++i) {
      auto* blob = new CNeoBlob;
      db->insertObject(blob);
      const std::string t = textOf(i);
      NeoProtected(db, [&] { blob->blob().setBytes(t.data(), static_cast<uint32_t>(t.size())); });
      ids.push_back(blob->getID());
      blob->release();
    }
    ASSERT_EQ(db->commit(), 0);
    for (NeoID id : ids) {
      CNeoPersist* o = db->lookupObject(kNeoBlobClassID, id, false);
      byteMarks.push_back(static_cast<CNeoBlob*>(o)->blob().getMark());
      o->release();
    }
    CloseDatabase(db);
  }
  {
    ConvertApp app(&noVersions, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    db.close(false);
  }
  ConvertApp app(to, to);
  CNeoDatabase* db = OpenDatabase(path);
  Check(db, c);
  for (size_t i = 0; i < ids.size(); ++i) {
    CNeoPersist* o = db->lookupObject(kNeoBlobClassID, ids[i], false);
    ASSERT_NE(o, nullptr) << i;
    auto* blob = static_cast<CNeoBlob*>(o);
    EXPECT_EQ(blob->blob().getMark(), byteMarks[i]) << i;
    NeoProtected(db, [&] {
      const char* bytes = static_cast<const char*>(blob->getBlob());
      ASSERT_NE(bytes, nullptr) << i;
      EXPECT_EQ(std::string(bytes, blob->getLength()), textOf(i)) << i;
    });
    o->release();
  }
  CloseDatabase(db);
}

// A budget far below the database's size: purges (and the commits that
// purge mode 2 makes) run while records move, and nothing is lost.
TEST_F(Conversion, SmallMemoryBudget) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{1500, false};
  Build(from, c);
  {
    ConvertApp app(from, to);
    NeoSetMemoryBudget(96 * 1024);
    CountingDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_GT(db.purgesWhileConverting, 3);
    EXPECT_EQ(db.purgeMode(), 0);
    EXPECT_EQ(app.notices, (std::vector<int32_t>{256, 257}));
    EXPECT_EQ(HeaderWord(path, 5), 1024u);
    Check(&db, c);
    db.close(false);
  }
  NeoSetMemoryBudget(savedBudget);
  CNeoDatabase* db = OpenDatabase(path);
  Check(db, c);
  CloseDatabase(db);
}

TEST_F(Conversion, EqualFormatsMoveNothing) {
  CNeoFormat* format = NeoKitFormat(1024, 5);
  const Contents c{40, false};
  Build(format, c);
  {
    ConvertApp app(format, format);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_EQ(app.notices, (std::vector<int32_t>{256, 257}));
    EXPECT_FALSE(db.hasChanges());
    Check(&db, c);
    EXPECT_EQ(db.commit(), 0);
    db.close(false);
  }
  EXPECT_EQ(ReadFile(path), original);
}

// A read-only open reads the old format and converts nothing.
TEST_F(Conversion, ReadOnlyOpenReadsTheOldFormat) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{40, false};
  Build(from, c);
  ConvertApp app(from, to);
  CNeoDatabase db;
  db.setFileName(path.c_str());
  ASSERT_EQ(db.open(O_RDONLY), 0);
  EXPECT_TRUE(app.notices.empty());
  EXPECT_EQ(db.getInputFormat(), from);
  Check(&db, c);
  db.close(false);
  EXPECT_EQ(ReadFile(path), original);
}

// A file opened read-only is still in its old layout; opening it into a
// new path copies it in that layout, and the copy converts when it is next
// opened for writing.
TEST_F(Conversion, CopyOfAnUnconvertedFile) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{60, false};
  Build(from, c);
  const std::string copy = dir / "copy.db";
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDONLY), 0);
    db.setFileName(copy.c_str());
    ASSERT_EQ(db.open(O_RDWR | O_CREAT), 0);
    Check(&db, c);
    db.close(false);
  }
  const std::string written = dir / "written.db";
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDONLY), 0);
    ASSERT_EQ(db.writeCopy(written.c_str()), 0);
    db.close(false);
  }
  EXPECT_EQ(ReadFile(path), original);
  for (const std::string& file : {copy, written}) {
    EXPECT_EQ(HeaderWord(file, 5), 768u) << file;
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(file.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_EQ(HeaderWord(file, 5), 1024u) << file;
    Check(&db, c);
    db.close(false);
  }
}

// Format 768 cannot record an index owned by another class: the conversion
// is refused with -84, after the first class-table leaf has already moved,
// and the file stays as it was.
TEST_F(Conversion, SharedIndexRefusesAnOldFormat) {
  CNeoFormat* from = NeoKitFormat(1024, 5);
  CNeoFormat* to = NeoKitFormat(768, 6);
  const Contents c{40, true};
  Build(from, c);
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    EXPECT_EQ(db.open(O_RDWR), kNeoNotRecognised);
    EXPECT_EQ(app.notices, (std::vector<int32_t>{256, 257}));
    EXPECT_EQ(db.getInputFormat(), from);
    EXPECT_EQ(db.pendingChores(), 0);
    db.close(false);
  }
  EXPECT_EQ(ReadFile(path), original);
  CNeoDatabase* db = OpenDatabase(path);
  Check(db, c);
  EXPECT_EQ(db->objectCount(kSharedOwner, true), 2);
  CloseDatabase(db);
}

// Objects of a class registered without a factory cannot be read, so they
// stay where they are and the rest of the file is converted.
TEST_F(Conversion, ObjectsThatCannotBeMadeStayPut) {
  constexpr int32_t kOpaque = 99;
  new CNeoMetaClass(kOpaque, 1, "ConvOpaque", Make<kOpaque>);
  CNeoFormat* from = NeoKitFormat(1024, 4);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{40, false};
  {
    ConvertApp app(from, from);
    CNeoDatabase* db = CreateDatabase(path, 1024, 4);
    Fill(db, c);
    for (uint32_t v : {1u, 2u, 3u}) {
      auto* r = new Record(kOpaque);
      r->value = v;
      db->insertObject(r);
      r->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  new CNeoMetaClass(kOpaque, 1, "ConvOpaque", nullptr);
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_EQ(db.objectCount(kOpaque, false), 3);
    Check(&db, c);
    ASSERT_EQ(db.commit(), 0);
    db.close(false);
  }
  EXPECT_EQ(HeaderWord(path, 0), 5u);
  new CNeoMetaClass(kOpaque, 1, "ConvOpaque", Make<kOpaque>);
  ConvertApp app(to, to);
  CNeoDatabase* db = OpenDatabase(path);
  CNeoPersist* o = db->lookupObject(kOpaque, static_cast<NeoID>(c.records + kFillers + 2), false);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(static_cast<Record*>(o)->value, 2u);
  o->release();
  CloseDatabase(db);
}

// The refusal comes only after the first class-table leaf, with many
// objects, has moved under a small budget (with interim commits): the file
// must still be exactly as it was.
TEST_F(Conversion, RefusalAfterInterimCommitsLeavesTheFile) {
  CNeoFormat* from = NeoKitFormat(1024, 5);
  CNeoFormat* to = NeoKitFormat(768, 6);
  const Contents c{40, true, 1500};
  Build(from, c);
  {
    ConvertApp app(from, to);
    NeoSetMemoryBudget(96 * 1024);
    CountingDatabase db;
    db.setFileName(path.c_str());
    EXPECT_EQ(db.open(O_RDWR), kNeoNotRecognised);
    EXPECT_GT(db.purgesWhileConverting, 3);
    EXPECT_EQ(db.pendingChores(), 0);
    db.close(false);
  }
  NeoSetMemoryBudget(savedBudget);
  EXPECT_EQ(ReadFile(path), original);
  CNeoDatabase* db = OpenDatabase(path);
  Check(db, c);
  CloseDatabase(db);
}

// Damaged old files: a conversion either succeeds, or fails and leaves the
// file as it was (or, failing after the switch, already converted); it
// never crashes and leaves nothing in memory.
TEST_F(Conversion, DamagedOldFilesFailCleanly) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  Build(from, Contents{60, false});
  std::mt19937 rng(8675309);
  int failures = 0;
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> bytes = original;
    if (i % 2 == 0) {
      for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k)
        bytes[24 + rng() % (bytes.size() - 24)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else {
      const size_t at = 24 + rng() % (bytes.size() - 28);
      const uint32_t values[] = {0, 1, 256, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(rng())};
      NeoPutBE32(&bytes[at], values[rng() % 6]);
    }
    WriteFile(path, bytes);
    const int32_t inUse = NeoMemory().inUse;
    {
      ConvertApp app(from, to);
      NeoSetMemoryBudget(NeoMemory().inUse + 32 * 1024);
      auto* db = new CNeoDatabase;
      db->setFileName(path.c_str());
      const int32_t result = db->open(O_RDWR);
      if (result != 0) {
        ++failures;
        const bool unchanged = ReadFile(path) == bytes;
        EXPECT_TRUE(unchanged || HeaderWord(path, 5) == 1024u) << "mutation " << i << " result " << result;
      }
      EXPECT_EQ(app.notices.size(), 2u) << i;
      NeoCatch([&] { db->close(false); });
      delete db;
      NeoSetMemoryBudget(savedBudget);
    }
    NeoMakeDatabaseCurrent(nullptr);
    NeoCatch([] { NeoRunChores(); });
    ASSERT_EQ(NeoMemory().inUse, inUse) << "mutation " << i;
    ASSERT_EQ(NeoTopFailFrame(), nullptr);
  }
  EXPECT_GT(failures, 0);
}

// A write that fails while the converted records are committed, before
// the header names them: the open fails, the file is as it was, and the
// next open converts it.
TEST_F(Conversion, FailedCommitOfTheConversionLeavesTheFile) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{60, false};
  Build(from, c);
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    gWritesUntilFailure = 30;
    EXPECT_EQ(db.open(O_RDWR), -36);
    gWritesUntilFailure = 0;
    EXPECT_EQ(app.notices, (std::vector<int32_t>{256, 257}));
    EXPECT_EQ(db.getInputFormat(), from);
    db.close(false);
  }
  EXPECT_EQ(ReadFile(path), original);
  ConvertApp app(from, to);
  CNeoDatabase db;
  db.setFileName(path.c_str());
  ASSERT_EQ(db.open(O_RDWR), 0);
  EXPECT_EQ(HeaderWord(path, 5), 1024u);
  Check(&db, c);
  db.close(false);
}

// Converted records that cannot reach the disk (the file may not grow, at
// every point of the conversion in turn): a failed open leaves the file as
// it was, or, once the converted header is on disk, converted; either way
// every record reads back, and a later open finishes the work.
TEST_F(Conversion, ConversionThatCannotGrowTheFileLosesNothing) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{60, false};
  Build(from, c);
  size_t converted = 0;
  {
    ConvertApp app(from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    db.close(false);
    converted = ReadFile(path).size();
  }
  ASSERT_GT(converted, original.size());
  int failed = 0;
  for (size_t limit = original.size(); limit < converted + 4096; limit += 512) {
    SCOPED_TRACE(limit);
    WriteFile(path, original);
    {
      ConvertApp app(from, to);
      CNeoDatabase db;
      db.setFileName(path.c_str());
      int32_t result = 0;
      {
        FileSizeLimit sizeLimit(limit);
        result = db.open(O_RDWR);
      }
      if (result != 0) {
        ++failed;
        EXPECT_TRUE(ReadFile(path) == original || HeaderWord(path, 5) == 1024u);
      }
      db.close(false);
    }
    ConvertApp app(HeaderWord(path, 5) == 1024u ? to : from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    EXPECT_EQ(HeaderWord(path, 5), 1024u);
    Check(&db, c);
    db.close(false);
  }
  EXPECT_GT(failed, 0);
}

// A conversion killed at any moment: the file opens in the old layout or
// the new one, every record reads back, and an open of the old one
// converts it.
TEST_F(Conversion, KilledConversionLeavesAWholeFile) {
  CNeoFormat* from = NeoKitFormat(768, 5);
  CNeoFormat* to = NeoKitFormat(1024, 5);
  const Contents c{300, false};
  Build(from, c);
  std::mt19937 rng(7);
  int fullRun = 0, killed = 0, converted = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    WriteFile(path, original);
    bool wasKilled = false;
    const int took = RunChild(
        [&] {
          ConvertApp app(from, to);
          CNeoDatabase db;
          db.setFileName(path.c_str());
          return db.open(O_RDWR) == 0 ? 0 : 3;
        },
        // The second round kills at once, so that a kill lands even when
        // later runs are much faster than the first one measured.
        round == 0   ? -1
        : round == 1 ? 0
                     : std::uniform_int_distribution<int>(0, fullRun)(rng),
        &wasKilled);
    ASSERT_GE(took, 0);
    if (round == 0) fullRun = std::max(took, 1000);
    if (wasKilled) ++killed;
    {
      // A commit the kill cut short is rolled back by the next open: look
      // at the header that open leaves.
      ConvertApp app(from, to);
      CNeoDatabase peek;
      peek.setFileName(path.c_str());
      peek.open(O_RDONLY);
      peek.close(false);
    }
    const bool isNew = HeaderWord(path, 5) == 1024u;
    if (isNew) ++converted;
    EXPECT_TRUE(isNew || HeaderWord(path, 5) == 768u);
    ConvertApp app(isNew ? to : from, to);
    CNeoDatabase db;
    db.setFileName(path.c_str());
    ASSERT_EQ(db.open(O_RDWR), 0);
    Check(&db, c);
    db.close(false);
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(converted, 0);
}

// A summary of an older number: the layouts agree, so nothing moves, but
// the header carries the new number from the first commit on.
TEST_F(Conversion, OlderSummaryNumberMovesNothing) {
  const Contents c{40, false};
  {
    CVellumoApp app;
    CNeoDatabase* db = CreateDatabase(path, 1024, 2000016);
    Fill(db, c);
    CloseDatabase(db);
  }
  std::vector<uint8_t> bytes = ReadFile(path);
  NeoPutBE32(bytes.data(), 2000010);
  WriteFile(path, bytes);
  CVellumoApp app;
  CVellumoDatabase db;
  db.setFileName(path.c_str());
  ASSERT_EQ(db.open(O_RDWR), 0);
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(db.getInputFormat()->appNumber(), 2000016);
  EXPECT_TRUE(db.hasChanges());
  ASSERT_EQ(db.commit(), 0);
  EXPECT_EQ(HeaderWord(path, 0), 2000016u);
  Check(&db, c);
  db.close(false);
}

}  // namespace
