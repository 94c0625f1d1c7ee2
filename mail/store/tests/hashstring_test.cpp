// Shared strings in a real database file: ids from the hash, probing past
// other texts, use counts, and copies between files.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <string>

#include "mail/store/hashstring.h"
#include "objdb/neodatabase.h"

namespace {

CNeoDatabase* MakeDatabase(const std::string& path) {
  NeoKitSetUp();
  HashString::RegisterClass();
  auto* db = new CNeoDatabase(1175);
  db->setFileName(path.c_str());
  db->setAppFormatNumber(1000009);
  db->createFile();
  EXPECT_EQ(db->open(O_RDWR), 0);
  return db;
}

void Close(CNeoDatabase* db) {
  db->close(false);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

TEST(HashString, IdsComeFromTheElfHash) {
  struct Case {
    const char* text;
    NeoID id;
  } cases[] = {{"", 1}, {"a", 0x61}, {"ab", 0x672}, {"abcdefgh", 0x89ABAA8}};
  for (const Case& c : cases) EXPECT_EQ(HashString::HashOf(c.text), c.id) << c.text;
  EXPECT_EQ(HashString::HashOf("\x01\x10"), HashString::HashOf(" "));  // a collision for the probe test
}

TEST(HashString, InternCountsUsesAndProbesPastOtherTexts) {
  cvtest::TempDir tmp("hashstr");
  CNeoDatabase* db = MakeDatabase(tmp / "s.db");
  NeoID a = HashString::InternText(" ", HashString::kClassID, db);
  NeoID b = HashString::InternText("\x01\x10", HashString::kClassID, db);
  EXPECT_EQ(a, 32u);
  EXPECT_EQ(b, 33u);  // the same hash: the next free id
  EXPECT_EQ(HashString::InternText(" ", HashString::kClassID, db), a);
  db->commit();

  HashString* rec = HashString::LookupRef(a, HashString::kClassID, db);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(HashString::UseCount(rec), 2u);
  EXPECT_STREQ(HashString::Text(rec), " ");
  rec->release();

  // After the first text goes, the second text interned again stops at the
  // free id; the record at 33 stays for those who hold it.
  HashString::ReleaseRef(a, HashString::kClassID, db);
  HashString::ReleaseRef(a, HashString::kClassID, db);
  db->commit();
  EXPECT_EQ(HashString::LookupRef(a, HashString::kClassID, db), nullptr);
  EXPECT_EQ(HashString::InternText("\x01\x10", HashString::kClassID, db), 32u);
  HashString* old = HashString::LookupRef(b, HashString::kClassID, db);
  ASSERT_NE(old, nullptr);
  EXPECT_STREQ(HashString::Text(old), "\x01\x10");
  old->release();
  HashString::ReleaseRef(0, HashString::kClassID, db);     // nothing
  HashString::ReleaseRef(9999, HashString::kClassID, db);  // no record: nothing
  db->commit();
  Close(db);

  // The texts survive a reopen.
  auto* again = new CNeoDatabase();
  again->setFileName((tmp / "s.db").c_str());
  ASSERT_EQ(again->open(O_RDWR), 0);
  HashString* kept = HashString::LookupRef(b, HashString::kClassID, again);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(HashString::Text(kept), "\x01\x10");
  EXPECT_EQ(HashString::UseCount(kept), 1u);
  kept->release();
  Close(again);
}

TEST(HashString, CopyRefWithinAndBetweenFiles) {
  cvtest::TempDir tmp("hashcopy");
  CNeoDatabase* one = MakeDatabase(tmp / "one.db");
  CNeoDatabase* two = MakeDatabase(tmp / "two.db");
  NeoID blocker = HashString::InternText("\x01\x10", HashString::kClassID, two);  // takes 32 in two
  NeoID id = HashString::InternText(" ", HashString::kClassID, one);
  EXPECT_EQ(HashString::CopyRef(id, HashString::kClassID, one, one), id);
  HashString* rec = HashString::LookupRef(id, HashString::kClassID, one);
  EXPECT_EQ(HashString::UseCount(rec), 2u);
  rec->release();
  NeoID copied = HashString::CopyRef(id, HashString::kClassID, one, two);
  EXPECT_EQ(blocker, 32u);
  EXPECT_EQ(copied, 33u);
  EXPECT_EQ(HashString::CopyRef(0, HashString::kClassID, one, two), 0u);
  one->commit();
  two->commit();
  Close(one);
  Close(two);
}

}  // namespace
