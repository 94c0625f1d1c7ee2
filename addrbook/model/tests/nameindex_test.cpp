// The name index leaves in real database files: the order of the
// given-family and family-given indexes, their stored node bytes, reading
// them back, and the class-then-name order of the type-name leaf.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/model/abnamekeys.h"
#include "addrbook/model/abneorecords.h"
#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"

namespace {

// Builds small database files with the given-family and family-given indexes and checks their
// order, their stored bytes and how damaged leaves are read. AttachNameIndexes must run before
// entries are inserted, because an insert fills the indexes the entry class has at that time. Db
// then owns the file and makes it the current database, AddPerson fills it, and Walk lists the
// entries in index order. Tests commit before they reopen, so that later reads come from the file.
// The last test needs no file: it fills a type-name leaf directly.
constexpr NeoTag kGivn = NeoTag4("givn"), kSn = NeoTag4("sn  "), kCn = NeoTag4("cn  ");

void AttachNameIndexes() {
  ABNeo_EnsureRegistered();
  CNeoMetaClass* base = CNeoMetaClass::forClassID(ABNeo_kEntryClass);
  ASSERT_NE(base, nullptr);
  // The class description outlives a single test, so each index is added only when it is not there
  // yet.
  if (base->findIndex(AB_kFirstLastIndexClass, kGivn) < 0)
    base->addIndex(AB_kFirstLastIndexClass, kGivn, ABNeo_kEntryClass, true);
  if (base->findIndex(AB_kLastFirstIndexClass, kSn) < 0)
    base->addIndex(AB_kLastFirstIndexClass, kSn, ABNeo_kEntryClass, true);
}

// Owns one database at a time and keeps the current-database setting in step with it. The path is
// kept so that the file can be reopened or patched after a close.
struct Db {
  explicit Db(const std::string& path) : path(path) {
    db = new CNeoDatabase(1175);
    db->setFileName(path.c_str());
    db->setAppFormatNumber(ABNeo_kCurrentVersion);
    db->createFile();
    EXPECT_EQ(db->open(O_RDWR), 0);
    NeoMakeDatabaseCurrent(db);
  }
  // Starts again with a new database object, so whatever is read next has to come from the file.
  void Reopen() {
    Close();
    db = new CNeoDatabase();
    db->setFileName(path.c_str());
    EXPECT_EQ(db->open(O_RDWR), 0);
    NeoMakeDatabaseCurrent(db);
  }
  void Close() {
    // Makes a second call harmless: a test may close the file to patch it, Reopen closes again,
    // and so does the destructor.
    if (!db) return;
    db->close(false);
    delete db;
    db = nullptr;
    NeoMakeDatabaseCurrent(nullptr);
  }
  ~Db() { Close(); }
  std::string path;
  CNeoDatabase* db = nullptr;
};

// "given/family" of every entry in the order of the index on tag.
std::vector<std::string> Walk(CNeoDatabase* db, NeoTag tag, bool forward = true) {
  std::vector<std::string> out;
  CNeoStringSelect all(tag, nullptr);
  // With no key to compare, the select has to be told to accept everything, so the walk covers the
  // whole index.
  all.setMatchesAnything(true);
  CNeoIndexIterator it(db, ABNeo_kEntryClass, &all, true, forward);
  for (CNeoPersist* o = it.firstObject(); o; o = it.nextObject()) {
    auto* e = static_cast<ABNeoEntry*>(o);
    // The id is part of the text so that entries with equal names can be told apart; an entry
    // without names reads as "/#" and its id.
    out.push_back(std::string(e->FieldText(kGivn)) + "/" + e->FieldText(kSn) + "#" + std::to_string(e->getID()));
    o->release();
  }
  return out;
}

NeoID AddPerson(CNeoDatabase* db, const char* given, const char* family) {
  auto* p = new ABNeoPersonEntry(nullptr, 2);
  p->SetFieldText(kGivn, given, static_cast<uint32_t>(std::strlen(given)));
  p->SetFieldText(kSn, family, static_cast<uint32_t>(std::strlen(family)));
  db->insertObject(p);
  // The id is read after the insert and before the release, which gives up the test's hold on the
  // object.
  NeoID id = p->getID();
  p->release();
  return id;
}

TEST(NameIndex, NameOrdersTieOnIdAndSurviveReopening) {
  AttachNameIndexes();
  cvtest::TempDir tmp("abnameidx");
  Db d(tmp / "names");
  // "alice" and "ALICE" compare as equal, so the lower id, the one inserted first, comes first.
  // Smith is added before Jones under the same given name, so their order must come from the
  // second part of the key.
  NeoID lower = AddPerson(d.db, "alice", "Zed");
  NeoID upper = AddPerson(d.db, "ALICE", "Zed");
  NeoID smith = AddPerson(d.db, "Al", "Smith");
  NeoID bob = AddPerson(d.db, "bob", "Adams");
  NeoID jones = AddPerson(d.db, "Al", "Jones");
  d.db->commit();
  auto tagged = [](const char* s, NeoID id) { return std::string(s) + "#" + std::to_string(id); };
  const std::vector<std::string> firstLast = {tagged("Al/Jones", jones), tagged("Al/Smith", smith),
                                              tagged("alice/Zed", lower), tagged("ALICE/Zed", upper),
                                              tagged("bob/Adams", bob)};
  const std::vector<std::string> lastFirst = {tagged("bob/Adams", bob), tagged("Al/Jones", jones),
                                              tagged("Al/Smith", smith), tagged("alice/Zed", lower),
                                              tagged("ALICE/Zed", upper)};
  EXPECT_EQ(Walk(d.db, kGivn), firstLast);
  EXPECT_EQ(Walk(d.db, kSn), lastFirst);
  // Backwards is an exact mirror, so entries that tie on their names swap places as well.
  EXPECT_EQ(Walk(d.db, kSn, false), std::vector<std::string>(lastFirst.rbegin(), lastFirst.rend()));

  // The leaf as stored: flags and version, the count, then {id, key} entries.
  int16_t at = 0;
  CNeoClass* leaf = NeoFindClassEntry(ABNeo_kEntryClass, &at);
  ASSERT_NE(leaf, nullptr);
  // The class can have several indexes; the position found here picks the root that belongs to the
  // given-family one.
  int16_t position = CNeoMetaClass::forClassID(ABNeo_kEntryClass)->findIndex(AB_kFirstLastIndexClass, kGivn);
  CNeoNode* root = leaf->indexRootAt(at, position, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->classNumber(), AB_kFirstLastIndexClass);
  // The node is an 8-byte head and 32 entries of 40 bytes, each a 4-byte id and a 36-byte key: 8 +
  // 32 * 40 = 1288.
  EXPECT_EQ(root->storedSize(d.db->getOutputFormat()), 1288);
  std::vector<uint8_t> b(1288);
  FILE* f = std::fopen(d.path.c_str(), "rb");
  std::fseek(f, static_cast<long>(root->getMark()), SEEK_SET);
  ASSERT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
  EXPECT_EQ(b[6], 0);
  EXPECT_EQ(b[7], 5);  // entry count
  // The id is stored with its high byte first, whatever the machine's own order. Al Jones is first
  // in the index and so fills the entry at byte 8.
  const uint8_t id[4] = {static_cast<uint8_t>(jones >> 24), static_cast<uint8_t>(jones >> 16),
                         static_cast<uint8_t>(jones >> 8), static_cast<uint8_t>(jones)};
  EXPECT_EQ(std::memcmp(&b[8], id, 4), 0);
  // Both parts end in a NUL and the rest of the key is zeros: 9 bytes of names and 27 of filling
  // make 36.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[12]), 36), std::string("Al\0Jones\0", 9) + std::string(27, '\0'));

  d.Reopen();
  EXPECT_EQ(Walk(d.db, kGivn), firstLast);
  EXPECT_EQ(Walk(d.db, kSn), lastFirst);
}

TEST(NameIndex, CutsAndRenamesLeaveTheIndexesInStep) {
  AttachNameIndexes();
  cvtest::TempDir tmp("abnameidx2");
  Db d(tmp / "names");
  std::vector<NeoID> ids;
  // 37 and 80 share no factor, so the 80 names g100 to g179 each occur once, in mixed order: g100,
  // g137, g174, g131. A leaf holds 32 entries, so the inserts must split it.
  for (int i = 0; i < 80; ++i)  // several leaves
    ids.push_back(AddPerson(d.db, ("g" + std::to_string(100 + (i * 37) % 80)).c_str(), "F"));
  d.db->commit();
  std::vector<std::string> walked = Walk(d.db, kGivn);
  ASSERT_EQ(walked.size(), 80u);
  // Comparing the texts works because the names are distinct and equally long.
  for (size_t i = 1; i < walked.size(); ++i) EXPECT_LT(walked[i - 1], walked[i]);
  // Cut one and rename another: out of the old place, into the new one.
  auto* gone = static_cast<ABNeoEntry*>(NeoLookupObject(d.db, ABNeo_kPersonClass, ids[3], false));
  ASSERT_NE(gone, nullptr);
  d.db->removeObject(gone);
  gone->release();
  auto* renamed = static_cast<ABNeoEntry*>(NeoLookupObject(d.db, ABNeo_kPersonClass, ids[5], false));
  ASSERT_NE(renamed, nullptr);
  // The entry must leave the indexes while it still has its old name, since the name decides where
  // it is found. Renamed first, it could leave a stale key behind.
  d.db->removeObject(renamed);
  renamed->SetFieldText(kGivn, "a", 1);
  d.db->insertObject(renamed);
  renamed->release();
  d.db->commit();
  d.Reopen();
  walked = Walk(d.db, kGivn);
  ASSERT_EQ(walked.size(), 79u);
  EXPECT_EQ(walked.front().substr(0, 4), "a/F#");
}

// Counts index entries rather than collecting objects as Walk does, so a key left behind by a cut
// entry would show in the number.
uint32_t CountIndexed(CNeoDatabase* db, NeoTag tag) {
  CNeoStringSelect all(tag, nullptr);
  all.setMatchesAnything(true);
  CNeoIndexIterator it(db, ABNeo_kEntryClass, &all, true, true, true);
  return it.countEntries();
}

// A list has no given or family name: it is indexed under empty names and
// leaves both indexes when it is cut.
TEST(NameIndex, EntriesWithoutNamesLeaveTheIndexesWhenCut) {
  AttachNameIndexes();
  cvtest::TempDir tmp("abnameidx3");
  Db d(tmp / "names");
  AddPerson(d.db, "Bo", "Lee");
  auto* list = new ABNeoListEntry(nullptr, 2);
  list->SetFieldText(kCn, "team", 4);
  d.db->insertObject(list);
  AddPerson(d.db, "Al", "Ng");
  d.db->commit();
  EXPECT_EQ(CountIndexed(d.db, kGivn), 3u);
  // An empty name sorts before any other, so the list comes first although it was added between
  // the two people.
  EXPECT_EQ(Walk(d.db, kGivn).front(), "/#" + std::to_string(list->getID()));
  d.db->removeObject(list);
  list->release();
  d.db->commit();
  d.Reopen();
  EXPECT_EQ(CountIndexed(d.db, kGivn), 2u);
  EXPECT_EQ(CountIndexed(d.db, kSn), 2u);
  ASSERT_EQ(Walk(d.db, kSn).size(), 2u);
}

// Damaged leaves: a key without its NULs reads as at most 35 bytes with an
// empty second part; a count beyond the leaf's room is a failure, not a read
// past its entries.
TEST(NameIndex, DamagedLeavesStayInsideTheirEntries) {
  AttachNameIndexes();
  cvtest::TempDir tmp("abnameidx4");
  Db d(tmp / "names");
  AddPerson(d.db, "Al", "Smith");
  AddPerson(d.db, "Bo", "Jones");
  d.db->commit();
  int16_t at = 0;
  CNeoClass* leaf = NeoFindClassEntry(ABNeo_kEntryClass, &at);
  ASSERT_NE(leaf, nullptr);
  int16_t position = CNeoMetaClass::forClassID(ABNeo_kEntryClass)->findIndex(AB_kFirstLastIndexClass, kGivn);
  CNeoNode* root = leaf->indexRootAt(at, position, false);
  ASSERT_NE(root, nullptr);
  // The node's place in the file is noted while the database is open, because root is not to be
  // used after the close.
  const long mark = static_cast<long>(root->getMark());
  d.Close();
  // Overwrites bytes in place, counted from the start of the node. The file must be closed in the
  // database first and reopened afterwards, so that the changed leaf is read anew.
  auto patch = [&](long offset, const std::string& bytes) {
    FILE* f = std::fopen(d.path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, mark + offset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  // Byte 12 is the 8-byte head plus the 4-byte id. Filling all 36 bytes removes the NUL after each
  // part.
  patch(12, std::string(36, 'x'));  // the first entry's key
  d.Reopen();
  {
    // The inner block ends the iterator and its context before the database is closed below.
    NeoNodeContext context;
    CNeoStringSelect all(kGivn, nullptr);
    all.setMatchesAnything(true);
    CNeoIndexIterator it(d.db, ABNeo_kEntryClass, &all, true, true, true);
    it.seekIndex(0);
    ASSERT_NE(it.leaf(), nullptr);
    const char* first = nullptr;
    const char* second = nullptr;
    ASSERT_TRUE(it.leaf()->valueOfEntry(it.index(), kGivn, kNeoTypeStrPtr, &first));
    ASSERT_TRUE(it.leaf()->valueOfEntry(it.index(), kSn, kNeoTypeStrPtr, &second));
    // One of the 36 bytes is kept for the closing NUL, which leaves 35. Nothing then remains for
    // the family name, so it reads as empty.
    EXPECT_EQ(std::string(first), std::string(35, 'x'));
    EXPECT_STREQ(second, "");
  }
  d.Close();
  // 0x21 is 33, one more than the 32 entries a leaf has room for, written over the two count bytes
  // at offset 6.
  patch(6, std::string("\0\x21", 2));  // 33 entries
  d.Reopen();
  int16_t code = 0;
  // NeoCatch answers true when the walk fails and hands over the failure's code.
  EXPECT_TRUE(NeoCatch([&] { Walk(d.db, kGivn); }, &code));
  EXPECT_NE(code, 0);
}

// A person, a list and a tuple under one name, in one type-name leaf.
TEST(NameIndex, TypeNameLeafOrdersByClassThenName) {
  ABNeo_EnsureRegistered();
  NeoNodeContext context;
  // The leaf takes its index class and key tag from these globals, so they are set before the
  // first insert.
  NeoCurrentIndexClass = AB_kTypeNameIndexClass;
  NeoCurrentKeyTag = AB_kClassIdTag;
  CNeoTypeNameIndex leaf(0, nullptr, AB_kTypeNameIndexClass);
  std::vector<ABNeoEntry*> made;
  auto add = [&](ABNeoEntry* e, const char* name, NeoID id) {
    e->SetFieldText(kCn, name, static_cast<uint32_t>(std::strlen(name)));
    e->setID(id);
    // One leaf mixes three classes, so the current class has to be set anew for each entry.
    NeoCurrentIndexedClass = e->classNumber();
    EXPECT_EQ(leaf.insertByKey(e), nullptr);  // no split: the root stays
    made.push_back(e);
  };
  add(new ABNeoTuple(nullptr, 2), "Ann", 1);
  add(new ABNeoListEntry(nullptr, 2), "Zoe's list", 2);
  add(new ABNeoPersonEntry(nullptr, 2), "bob", 3);
  add(new ABNeoListEntry(nullptr, 2), "ann's list", 4);
  add(new ABNeoPersonEntry(nullptr, 2), std::string(40, 'x').c_str(), 5);
  add(new ABNeoPersonEntry(nullptr, 2), "Bob", 6);
  // The class number comes first: people (36), lists (37), then the tuple (99), although "Ann"
  // would lead by name. Within a class case is ignored, so "bob" and "Bob" tie and id 3 precedes
  // id 6. The 40-letter name is kept as 30.
  struct Want {
    uint32_t classId;
    std::string name;
    uint32_t id;
  } const want[] = {{36, "bob", 3},        {36, "Bob", 6},        {36, std::string(30, 'x'), 5},
                    {37, "ann's list", 4}, {37, "Zoe's list", 2}, {99, "Ann", 1}};
  ASSERT_EQ(leaf.count(), 6);
  for (int16_t i = 0; i < 6; ++i) {
    EXPECT_EQ(leaf.entry(i).classId, want[i].classId) << i;
    EXPECT_EQ(std::string(leaf.entry(i).name), want[i].name) << i;
    EXPECT_EQ(leaf.entry(i).id, want[i].id) << i;
    const char* name = nullptr;
    uint32_t classId = 0;
    EXPECT_TRUE(leaf.valueOfEntry(i, kCn, kNeoTypeStrPtr, &name));
    EXPECT_TRUE(leaf.valueOfEntry(i, AB_kClassIdTag, NeoTag4("ulng"), &classId));
    EXPECT_EQ(classId, want[i].classId);
  }
  // Begins-with within one class.
  CNeoTypeNameSubSelect bo(36, "BO");
  int16_t order = 0;
  EXPECT_EQ(bo.matchEntry(&leaf, 0, &order), kNeoSatisfied);
  EXPECT_EQ(bo.matchEntry(&leaf, 3, &order), kNeoBefore);  // a list: past the people
  // The test holds a reference to each entry it made, and gives it back only after the leaf has
  // been checked.
  for (ABNeoEntry* e : made) e->release();
}

}  // namespace
