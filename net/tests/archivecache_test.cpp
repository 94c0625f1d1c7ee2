// Archive caches: the information record's bytes, opening and listing,
// stores within the limit, the lookup that finds archived copies, and
// closing when the program goes online.
#include <gtest/gtest.h>
#include "net/tests/nettest.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/archivecache.h"
#include "net/diskcache.h"
#include "net/extcache.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

std::string Bytes(const DBT* d) { return std::string(static_cast<const char*>(d->data), d->size); }

std::string LE(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 255);
  return s;
}

TEST(ArchiveInfo, GoldenBytesAndTheirChecks) {
  ArchiveCache a;
  a.path = "chan.db";
  a.directory = "\\";
  a.name = "News";
  a.total = 10;
  a.count = 1;
  a.limit = 100;
  DBT* v = NET_ArchiveInfoValue(&a);
  ASSERT_NE(v, nullptr);
  std::string expected = LE(76) + LE(8) + std::string("chan.db\0", 8) + LE(2) + std::string("\\\0", 2) + LE(5) +
                         std::string("News\0", 5) + std::string(1, '\0') + LE(0) + LE(10) + LE(1) + LE(100) +
                         std::string(28, '\0');
  EXPECT_EQ(Bytes(v), expected);

  ArchiveCache back;
  ASSERT_TRUE(NET_ReadArchiveInfoValue(v, &back));
  EXPECT_EQ(back.path, "chan.db");
  EXPECT_EQ(back.directory, "\\");
  EXPECT_EQ(back.name, "News");
  EXPECT_EQ(back.total, 10u);
  EXPECT_EQ(back.count, 1u);
  EXPECT_EQ(back.limit, 100u);

  // A first word that is not the size, a string over 10,000 bytes, and a
  // value cut inside the fixed fields (read as zeros).
  std::string wrong = expected;
  wrong[0] = 75;
  DBT d{wrong.data(), wrong.size()};
  EXPECT_FALSE(NET_ReadArchiveInfoValue(&d, &back));
  std::string huge = LE(24) + LE(10001) + std::string(16, 'x');
  d = DBT{huge.data(), huge.size()};
  EXPECT_FALSE(NET_ReadArchiveInfoValue(&d, &back));
  std::string cut = expected.substr(0, 4 + 12 + 8 + 2 + 5 + 1 + 4 + 4);
  cut.replace(0, 4, LE(static_cast<uint32_t>(cut.size())));
  d = DBT{cut.data(), cut.size()};
  ASSERT_TRUE(NET_ReadArchiveInfoValue(&d, &back));
  EXPECT_EQ(back.total, 10u);
  EXPECT_EQ(back.count, 0u);
  EXPECT_EQ(back.limit, 0u);
  NET_FreeDatum(v);
}

class Archives : public ::testing::Test {
 protected:
  void SetUp() override {
    XP_SetArchiveCacheDirectorySetting(dir_.path().c_str());
    NET_CloseArchiveCaches(0);
  }
  void TearDown() override {
    NET_CloseArchiveCaches(0);
    for (URLRecord* r : records_) NET_ReleaseURLRecord(r);
  }
  ArchiveCache* Open(const char* path, const char* directory, const char* name, uint32_t limit) {
    auto* request = new ArchiveCache;
    request->path = path;
    request->directory = directory;
    request->name = name;
    request->limit = limit;
    return NET_OpenArchiveCache(request);
  }
  URLRecord* Record(const char* address, int32_t length, ArchiveCache* a) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    r->contentLength = length;
    r->contentType = strdup("text/html");
    r->archiveCache = a;
    records_.push_back(r);
    return r;
  }
  std::string List() { return cvtest::ReadFile(dir_ / "archive.fat"); }
  cvtest::TempDir dir_{"archives"};
  std::vector<URLRecord*> records_;
};

TEST_F(Archives, StoresWithinTheLimitAndFindsTheCopies) {
  ArchiveCache* a = Open("chan.db", "", "News", 25);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->directory, "\\");
  EXPECT_EQ(List(), "# Corvanis External Cache Index\n# This is a generated file!  Do not edit.\n\nchan.db\t\\\n");
  struct stat st;
  ASSERT_EQ(stat((dir_ / "chan.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  cvtest::WriteFile(dir_ / "a.html", "fifteen bytes!!");
  cvtest::WriteFile(dir_ / "b.html", "fifteen bytes!!");
  EXPECT_TRUE(NET_StoreInArchiveCache("a.html", Record("http://c/a.html", 15, a)));
  EXPECT_EQ(a->total, 15u);
  EXPECT_EQ(a->count, 1u);
  EXPECT_FALSE(NET_StoreInArchiveCache("b.html", Record("http://c/b.html", 15, a)));
  EXPECT_NE(stat((dir_ / "b.html").c_str(), &st), 0);  // refused and deleted
  EXPECT_EQ(a->count, 1u);

  URLRecord* r = Record("http://c/a.html", 0, nullptr);
  ASSERT_EQ(NET_FindInExternalCaches(r, nullptr), 12);
  EXPECT_STREQ(r->cacheFileName, "a.html");
  EXPECT_EQ(r->archiveCache, a);
  EXPECT_EQ(r->useCachedCopy, 1);
  EXPECT_EQ(r->contentLength, 15);
  EXPECT_EQ(NET_FindInExternalCaches(Record("http://c/b.html", 0, nullptr), nullptr), 0);

  // Another name for the same file is refused; the same name finds it again.
  EXPECT_EQ(Open("chan.db", "", "Sports", 25), nullptr);
  EXPECT_EQ(Open("chan.db", "", "News", 25), a);
}

TEST_F(Archives, ReopeningRestoresTotalsAndGoingOnlineDropsDeletedOnes) {
  ArchiveCache* a = Open("one.db", "", "One", UINT32_MAX);
  ArchiveCache* b = Open("two.db", "sub/", "Two", UINT32_MAX);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  cvtest::WriteFile(dir_ / "x.html", "12345");
  ASSERT_TRUE(NET_StoreInArchiveCache("x.html", Record("http://c/x.html", 5, a)));
  EXPECT_EQ(NET_CloseArchiveCaches(0), 0);
  EXPECT_FALSE(NET_ArchiveCachesLoaded());

  NET_OpenArchiveCaches();
  ArchiveCache* one = NET_FindArchiveCache("\\", "one.db", "One");
  ASSERT_NE(one, nullptr);
  EXPECT_NE(one->database, nullptr);
  EXPECT_EQ(one->total, 5u);
  EXPECT_EQ(one->count, 1u);
  ASSERT_NE(NET_FindArchiveCache("sub/", "two.db", "Two"), nullptr);

  unlink((dir_ / "two.db").c_str());
  EXPECT_EQ(NET_CloseArchiveCaches(0), 0);
  EXPECT_EQ(List(), "# Corvanis External Cache Index\n# This is a generated file!  Do not edit.\n\none.db\t\\\n");
}

// An archive a managed cache opened while the disk cache never was is
// closed with it all the same: its database is flushed and let go.
TEST_F(Archives, ClosingTheDiskCacheClosesArchivesOpenedWithoutIt) {
  ASSERT_NE(Open("alone.db", "", "Alone", UINT32_MAX), nullptr);
  ASSERT_TRUE(NET_ArchiveCachesLoaded());
  NET_CloseDiskCache();
  EXPECT_FALSE(NET_ArchiveCachesLoaded());
  EXPECT_NE(List().find("alone.db"), std::string::npos);
}

TEST_F(Archives, EmptyingDeletesTheFilesAndDeletingTheArchive) {
  ArchiveCache* a = Open("chan.db", "", "News", UINT32_MAX);
  ASSERT_NE(a, nullptr);
  cvtest::WriteFile(dir_ / "a.html", "abc");
  ASSERT_TRUE(NET_StoreInArchiveCache("a.html", Record("http://c/a.html", 3, a)));
  NET_EmptyArchiveCache(a);
  struct stat st;
  EXPECT_NE(stat((dir_ / "a.html").c_str(), &st), 0);
  EXPECT_EQ(a->total, 0u);
  EXPECT_EQ(NET_DeleteArchiveCache(a), 0);
  EXPECT_NE(stat((dir_ / "chan.db").c_str(), &st), 0);
  EXPECT_EQ(NET_ArchiveCacheList(), nullptr);
}

TEST_F(Archives, DroppingACopyRemovesItsFileAndEntryOnly) {
  ArchiveCache* a = Open("chan.db", "", "News", UINT32_MAX);
  ASSERT_NE(a, nullptr);
  cvtest::WriteFile(dir_ / "a.html", "abc");
  cvtest::WriteFile(dir_ / "b.html", "defgh");
  ASSERT_TRUE(NET_StoreInArchiveCache("a.html", Record("http://c/a.html", 3, a)));
  ASSERT_TRUE(NET_StoreInArchiveCache("b.html", Record("http://c/b.html", 5, a)));
  NET_DropFromCaches(Record("http://c/a.html", 0, a));
  struct stat st;
  EXPECT_NE(stat((dir_ / "a.html").c_str(), &st), 0);
  EXPECT_EQ(stat((dir_ / "b.html").c_str(), &st), 0);
  EXPECT_EQ(a->total, 5u);
  EXPECT_EQ(a->count, 1u);
  EXPECT_EQ(NET_FindInExternalCaches(Record("http://c/a.html", 0, nullptr), nullptr), 0);
  EXPECT_EQ(NET_FindInExternalCaches(Record("http://c/b.html", 0, nullptr), nullptr), 12);

  // A name that climbs out of the archive's folder is refused by the store;
  // an entry that has one anyway (a database made elsewhere) loses its
  // entry, and neither deletes the file it names.
  cvtest::TempDir outside{"outside"};
  cvtest::WriteFile(outside / "victim", "keep");
  std::string climb = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/victim";
  EXPECT_FALSE(NET_StoreInArchiveCache(climb.c_str(), Record("http://c/v.html", 4, a)));
  EXPECT_EQ(cvtest::ReadFile(outside / "victim"), "keep");
  CacheEntry planted{};
  planted.fileName = climb.data();
  planted.address = const_cast<char*>("http://c/v.html");
  planted.contentLength = 4;
  DBT* key = NET_MakeCacheKey(planted.address, nullptr, 0);
  DBT* value = NET_CacheEntryToValue(&planted);
  ASSERT_EQ(a->database->put(a->database, key, value, 0), 0);
  NET_FreeDatum(key);
  NET_FreeDatum(value);
  a->count++;
  NET_DropFromCaches(Record("http://c/v.html", 0, a));
  EXPECT_EQ(cvtest::ReadFile(outside / "victim"), "keep");
  EXPECT_EQ(NET_FindInExternalCaches(Record("http://c/v.html", 0, nullptr), nullptr), 0);
  EXPECT_EQ(a->count, 1u);
}

// Stored again, an address keeps one entry and the newer file, and the
// copy it replaces does not count against the limit; a store that would
// take the archive over its limit leaves the copy it holds.
TEST_F(Archives, ReplacingACopyKeepsOneEntryAndTheLimitSparesTheOldOne) {
  ArchiveCache* a = Open("chan.db", "", "News", 10);
  ASSERT_NE(a, nullptr);
  cvtest::WriteFile(dir_ / "one.html", "1234");
  cvtest::WriteFile(dir_ / "two.html", "123456");
  cvtest::WriteFile(dir_ / "huge.html", "12345678901");
  ASSERT_TRUE(NET_StoreInArchiveCache("one.html", Record("http://c/a.html", 4, a)));
  ASSERT_TRUE(NET_StoreInArchiveCache("two.html", Record("http://c/a.html", 6, a)));
  EXPECT_EQ(a->count, 1u);
  EXPECT_EQ(a->total, 6u);
  struct stat st;
  EXPECT_NE(stat((dir_ / "one.html").c_str(), &st), 0);
  // 6 + 9 is over 10, but the 9 bytes replace the 6.
  cvtest::WriteFile(dir_ / "nine.html", "123456789");
  ASSERT_TRUE(NET_StoreInArchiveCache("nine.html", Record("http://c/a.html", 9, a)));
  EXPECT_EQ(a->total, 9u);
  EXPECT_FALSE(NET_StoreInArchiveCache("huge.html", Record("http://c/a.html", 11, a)));
  EXPECT_NE(stat((dir_ / "huge.html").c_str(), &st), 0);
  EXPECT_EQ(a->count, 1u);
  EXPECT_EQ(a->total, 9u);
  URLRecord* r = Record("http://c/a.html", 0, nullptr);
  ASSERT_EQ(NET_FindInExternalCaches(r, nullptr), 12);
  EXPECT_STREQ(r->cacheFileName, "nine.html");
  EXPECT_EQ(r->contentLength, 9);
}

// Nothing has the archive list open after a restart. Starting offline, or
// switching to offline work later, opens the archives so that their copies
// serve the pages; going online closes them again.
TEST_F(Archives, WorkingOfflineServesTheArchivedCopiesAndGoingOnlineClosesThem) {
  nettest::HistoryStoreClosed noStore;
  ArchiveCache* a = Open("chan.db", "", "News", UINT32_MAX);
  ASSERT_NE(a, nullptr);
  cvtest::WriteFile(dir_ / "a.html", "12345");
  ASSERT_TRUE(NET_StoreInArchiveCache("a.html", Record("http://c/a.html", 5, a)));
  ASSERT_EQ(NET_CloseArchiveCaches(0), 0);
  auto served = [this] {
    URLRecord* r = Record("http://c/a.html", 0, nullptr);
    return NET_FindInExternalCaches(r, nullptr) == 12 && r->cacheFileName &&
           std::strcmp(r->cacheFileName, "a.html") == 0;
  };

  XP_SetCacheDirectorySetting(dir_.path().c_str());  // start-up sizes the disk cache
  PREF_SetNotify(true);                              // as start-up turns it on
  PREF_WriteBool("network.online", false);
  NET_StartupPreferences();
  EXPECT_TRUE(served());
  PREF_WriteBool("network.online", true);
  EXPECT_FALSE(NET_ArchiveCachesLoaded());
  EXPECT_FALSE(served());
  PREF_WriteBool("network.online", false);
  EXPECT_TRUE(served());
  PREF_ClearUserPref("network.online");
  EXPECT_FALSE(NET_ArchiveCachesLoaded());
  PREF_SetNotify(false);
  NET_SetDiskCacheSize(0);
  NET_CloseDiskCache();
  XP_SetCacheDirectorySetting(nullptr);
}

}  // namespace
