// Committing a database into a new file: every record, index and blob is
// written there while read from the old file, which stays as it was.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <string>
#include <vector>

#include "objdb/neoblob.h"
#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr int32_t kDocClass = 47;
constexpr NeoTag kKey = NeoTag4("dkey");

class Doc : public CNeoPersist {
 public:
  int32_t classNumber() const override { return kDocClass; }
  int32_t storedSize(const CNeoFormat* format) const override {
    return CNeoPersist::storedSize(format) + 8 + ENeoBlob::storedFieldSize();
  }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    key = stream->readULong(kKey);
    value = stream->readULong(NeoTag4("valu"));
    blob.readField(stream, NeoTag4("blob"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(key, kKey);
    stream->writeULong(value, NeoTag4("valu"));
    blob.writeField(stream, NeoTag4("blob"));
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kKey) return NeoCoerceValue(&key, kNeoTypeULong, out, type) == 0;
    return CNeoPersist::valueByTag(tag, type, out);
  }
  uint32_t key = 0;
  uint32_t value = 0;
  ENeoBlob blob{this};
};

CNeoPersist* MakeDoc() { return new Doc; }

void RegisterDoc() {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kDocClass)) {
    auto* meta = new CNeoMetaClass(kDocClass, 1, "Doc", MakeDoc);
    meta->addIndex(kNeoULongIndexClass, kKey, kDocClass, false);
  }
}

uint32_t KeyOf(uint32_t i) { return (i * 2654435761u) ^ 0x1234567u; }

// Every third object has no blob; the rest carry text of varying length.
std::string BlobOf(uint32_t i) { return i % 3 == 0 ? std::string() : std::string(1 + i % 700, char('a' + i % 26)); }

struct Model {
  std::vector<NeoID> ids;
  std::vector<bool> live;
};

// Fills a new database; some objects are removed again so that the file has
// free space and a free-space tree.
Model Fill(CNeoDatabase* db, uint32_t count) {
  Model m;
  m.ids.resize(count);
  m.live.assign(count, true);
  for (uint32_t i = 0; i < count; ++i) {
    auto* doc = new Doc;
    doc->key = KeyOf(i);
    doc->value = i;
    db->insertObject(doc);
    const std::string text = BlobOf(i);
    if (!text.empty()) NeoProtected(db, [&] { doc->blob.setBytes(text.data(), static_cast<uint32_t>(text.size())); });
    m.ids[i] = doc->getID();
    doc->release();
    if (i % 500 == 499) {
      EXPECT_EQ(db->commit(), 0);
    }
  }
  EXPECT_EQ(db->commit(), 0);
  for (uint32_t i = 5; i < count; i += 11) {
    CNeoPersist* o = db->lookupObject(kDocClass, m.ids[i], false);
    if (!o) continue;
    db->removeObject(o);
    o->release();
    m.live[i] = false;
  }
  EXPECT_EQ(db->commit(), 0);
  return m;
}

// Every object of the model is found by id and by key with its value and
// blob; removed ones are found by neither.
void Verify(CNeoDatabase* db, const Model& m) {
  int32_t live = 0;
  for (uint32_t i = 0; i < m.ids.size(); ++i) {
    CNeoPersist* o = db->lookupObject(kDocClass, m.ids[i], false);
    CNeoAndSelect byKey(new CNeoUnsignedLongSelect(kKey, KeyOf(i)));
    CNeoPersist* k = db->findObject(kDocClass, &byKey, false);
    if (!m.live[i]) {
      EXPECT_EQ(o, nullptr) << i;
      EXPECT_EQ(k, nullptr) << i;
      if (o) o->release();
      if (k) k->release();
      continue;
    }
    ++live;
    ASSERT_NE(o, nullptr) << i;
    ASSERT_EQ(k, o) << i;
    auto* doc = static_cast<Doc*>(o);
    EXPECT_EQ(doc->value, i);
    std::string text;
    NeoProtected(db, [&] {
      const char* p = static_cast<const char*>(doc->blob.getBlob());
      if (p) text.assign(p, doc->blob.getLength());
    });
    EXPECT_EQ(text, BlobOf(i)) << i;
    o->release();
    k->release();
  }
  EXPECT_EQ(db->objectCount(kDocClass, false), live);
}

class DatabaseCopy : public ::testing::TestWithParam<int32_t> {};

// Budget 0 leaves the default; a small one makes purges drop nodes and
// blobs while the copy is read from the old file.
TEST_P(DatabaseCopy, WriteCopyLeavesOriginalAndReopensEqual) {
  RegisterDoc();
  if (GetParam()) NeoSetMemoryBudget(GetParam());
  TempDir dir("odb");
  const std::string path = dir / "orig";
  const std::string copy = dir / "copy";
  Model m;
  {
    CNeoDatabase* db = CreateDatabase(path);
    m = Fill(db, 3000);
    const std::vector<uint8_t> before = ReadFile(path);
    ASSERT_EQ(db->writeCopy(copy.c_str()), 0);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(db->alternateStream(), nullptr);
    // The database goes on in its own file.
    char full[256];
    db->copyFullPath(full);
    EXPECT_EQ(std::string(full), path);
    Verify(db, m);
    CloseDatabase(db);
    EXPECT_EQ(ReadFile(path), before);
  }
  for (const std::string& p : {copy, path}) {
    int32_t result = 1;
    CNeoDatabase* db = OpenDatabase(p, &result);
    ASSERT_EQ(result, 0) << p;
    Verify(db, m);
    CloseDatabase(db);
  }
}

INSTANTIATE_TEST_SUITE_P(Budgets, DatabaseCopy, ::testing::Values(0, 256 * 1024));

TEST(DatabaseCopy, NewPathWhileOpenMovesTheDatabase) {
  RegisterDoc();
  TempDir dir("odb");
  const std::string path = dir / "orig";
  const std::string moved = dir / "moved";
  CNeoDatabase* db = CreateDatabase(path);
  Model m = Fill(db, 1200);
  const std::vector<uint8_t> before = ReadFile(path);
  // One change not yet committed goes along into the new file.
  CNeoPersist* o = db->lookupObject(kDocClass, m.ids[1], false);
  ASSERT_NE(o, nullptr);
  db->removeObject(o);
  o->release();
  m.live[1] = false;
  db->setFileName(moved.c_str());
  ASSERT_NE(db->alternateStream(), nullptr);
  ASSERT_EQ(db->createFile(), 0);
  ASSERT_EQ(db->open(O_RDWR), 0);
  EXPECT_EQ(db->alternateStream(), nullptr);
  char full[256];
  db->copyFullPath(full);
  EXPECT_EQ(std::string(full), moved);
  EXPECT_EQ(ReadFile(path), before);
  // From now on commits go to the new file.
  o = db->lookupObject(kDocClass, m.ids[2], false);
  ASSERT_NE(o, nullptr);
  db->removeObject(o);
  o->release();
  m.live[2] = false;
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(ReadFile(path), before);
  Verify(db, m);
  CloseDatabase(db);
  int32_t result = 1;
  db = OpenDatabase(moved, &result);
  ASSERT_EQ(result, 0);
  Verify(db, m);
  CloseDatabase(db);
}

TEST(DatabaseCopy, RefusesItsOwnPathAndAClosedDatabase) {
  RegisterDoc();
  TempDir dir("odb");
  const std::string path = dir / "orig";
  CNeoDatabase* db = CreateDatabase(path);
  EXPECT_NE(db->writeCopy(path.c_str()), 0);
  EXPECT_NE(db->writeCopy(""), 0);
  CloseDatabase(db);
  CNeoDatabase closed;
  EXPECT_NE(closed.writeCopy((dir / "x").c_str()), 0);
}

}  // namespace
