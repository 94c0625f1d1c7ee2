// External caches: a database made here in the disk cache's record format,
// asked for by a page, chosen through the file dialog, listed in
// "cachelist" and used by the cache lookup.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httptest.h"
#include "net/cacherecord.h"
#include "net/diskcache.h"
#include "net/extcache.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "nettest.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {
std::string gChosenPath;
int gBrowses = 0;
}  // namespace

// The file-selection dialog: picks gChosenPath (or is cancelled).
static int TestBrowseForFile(ViewContext* context, const char*, const char*, bool, bool, FE_FileCallback callback,
                             void* closure) {
  ++gBrowses;
  if (gChosenPath.empty()) return -1;
  callback(context, strdup(gChosenPath.c_str()), closure);
  return 0;
}

namespace nettest {
namespace {

class ExternalCacheTest : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_ForgetExternalCaches();
    home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir_.path().c_str(), 1);
    mkdir((dir_ / ".corvanis").c_str(), 0700);
    gBrowses = 0;
    gChosenPath.clear();
  }
  void TearDown() override {
    NET_ForgetExternalCaches();
    setenv("HOME", home_.c_str(), 1);
    HTTPTest::TearDown();
  }
  // A database named `name` (none when null) holding one page and its file.
  std::string MakeDatabase(const char* name) {
    std::string path = dir_ / "disc/cache.db";
    mkdir((dir_ / "disc").c_str(), 0755);
    cvtest::WriteFile(dir_ / "disc/page1.html", "<p>from the disc</p>");
    DB* db = dbopen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, DB_HASH, nullptr);
    EXPECT_NE(db, nullptr);
    if (name) {
      DBT key{const_cast<char*>("INT_ExternalCacheNameString"), 27};
      DBT value{const_cast<char*>(name), strlen(name) + 1};
      db->put(db, &key, &value, 0);
    }
    CacheEntry e{};
    e.fileName = const_cast<char*>("page1.html");
    e.contentType = const_cast<char*>("text/html");
    e.contentLength = e.fullLength = 20;
    e.lastModified = 1000000;
    DBT* key = NET_MakeCacheKey("http://h/page.html", nullptr, 0);
    DBT* value = NET_CacheEntryToValue(&e);
    db->put(db, key, value, 0);
    NET_FreeDatum(key);
    NET_FreeDatum(value);
    db->close(db);
    return path;
  }
  int Asked(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : window.calls) n += c.rfind("askConfirm " + prefix, 0) == 0;
    return n;
  }
  cvtest::TempDir dir_{"extcache"};
  std::string home_;
};

TEST_F(ExternalCacheTest, AChosenCacheServesItsCopiesAndIsListed) {
  gChosenPath = MakeDatabase("Disc One");
  URLRecord* r = Make("http://h/page.html");
  EXPECT_EQ(NET_FindInExternalCaches(r, &window.cx), 0);
  NET_RequestExternalCache(&window.cx, "Disc One", nullptr);
  EXPECT_EQ(Asked("The page currently loading has requested an external\ncache."), 1);
  EXPECT_EQ(gBrowses, 1);
  ASSERT_EQ(NET_FindInExternalCaches(r, &window.cx), 12);
  EXPECT_EQ(std::string(r->cacheFileName), dir_ / "disc/page1.html");
  EXPECT_STREQ(r->contentType, "text/html");
  EXPECT_EQ(r->contentLength, 20);
  EXPECT_EQ(r->lastModified, 1000000);
  EXPECT_EQ(r->fromDiskCache, 1);
  // The cache lookup of every load looks there too.
  URLRecord* again = Make("http://h/page.html");
  EXPECT_EQ(NET_FindInCaches(again, &window.cx), 12);
  EXPECT_EQ(
      cvtest::ReadFile(dir_ / ".corvanis/cachelist"),
      "# Corvanis External Cache Index\n# This is a generated file!  Do not edit.\n\n" + gChosenPath + "\tDisc One\n");
  // Asked once per run.
  NET_RequestExternalCache(&window.cx, "Disc One", "other instructions");
  EXPECT_EQ(gBrowses, 1);
}

TEST_F(ExternalCacheTest, ALoadIsServedFromTheChosenCache) {
  NET_RegisterDiskCacheModule();
  gChosenPath = MakeDatabase("Disc One");
  NET_RequestExternalCache(&window.cx, "Disc One", nullptr);
  // No network: the host "h" is not even looked up.
  EXPECT_GE(Run(Make("http://h/page.html")), 0);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<p>from the disc</p>");
}

// A server naming cache after cache: a bounded number of them are asked
// for, the rest passed over; a listed one still opens.
TEST_F(ExternalCacheTest, NamesFromAServerAreBounded) {
  std::string path = MakeDatabase("Disc One");
  cvtest::WriteFile(dir_ / ".corvanis/cachelist", path + "\tDisc One\n");
  for (int i = 0; i < 500; ++i) NET_RequestExternalCache(&window.cx, ("name " + std::to_string(i)).c_str(), "Insert");
  EXPECT_EQ(Asked("Insert"), 16);
  NET_RequestExternalCache(&window.cx, "Disc One", nullptr);
  EXPECT_EQ(Asked("Now using external cache: Disc One"), 1);
  EXPECT_EQ(NET_FindInExternalCaches(Make("http://h/page.html"), &window.cx), 12);
}

TEST_F(ExternalCacheTest, AListedCacheOpensWithoutTheDialog) {
  std::string path = MakeDatabase("Disc One");
  cvtest::WriteFile(dir_ / ".corvanis/cachelist", "# comment\n\n" + path + "\tDisc One  \nno tab here\n");
  NET_RequestExternalCache(&window.cx, "Disc One", nullptr);
  EXPECT_EQ(gBrowses, 0);
  EXPECT_EQ(Asked("Now using external cache: Disc One"), 1);
  EXPECT_EQ(NET_FindInExternalCaches(Make("http://h/page.html"), &window.cx), 12);
}

TEST_F(ExternalCacheTest, ANamelessOrWronglyNamedDatabaseNeedsAYes) {
  gChosenPath = MakeDatabase(nullptr);
  window.confirmAnswer = true;
  NET_RequestExternalCache(&window.cx, "Disc One", "Insert the disc");
  EXPECT_EQ(Asked("Insert the disc"), 1);
  EXPECT_EQ(Asked("The database selected is valid, but cannot\nbe validated"), 1);
  EXPECT_EQ(NET_FindInExternalCaches(Make("http://h/page.html"), &window.cx), 12);

  NET_ForgetExternalCaches();
  unlink((dir_ / ".corvanis/cachelist").c_str());
  gChosenPath = MakeDatabase("Disc Two");
  // Yes to the request, no to the other name, no to trying again.
  static std::vector<std::string> questions;
  questions.clear();
  window.ops.askConfirm = [](ViewContext*, const char* text) {
    questions.push_back(text);
    return questions.size() == 1 ? 1 : 0;
  };
  NET_RequestExternalCache(&window.cx, "Disc One", nullptr);
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[1],
            "The database selected is named:\nDisc Two\nThe database requested was named:\nDisc One\n"
            "Do you wish to use this database anyway?");
  EXPECT_EQ(questions[2], "Unable to open External Cache.  Try again?");
  EXPECT_EQ(NET_FindInExternalCaches(Make("http://h/page.html"), &window.cx), 0);
}

}  // namespace
}  // namespace nettest

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.browseForFile = TestBrowseForFile;
    FE_InstallWindowOps(ops);
  }
});
