// The disk cache against nginx: stores through the cache converter, 304
// revalidation from the disk copy, the fall-back to a cached copy when the
// server is gone, and the index file's own rules (mode, limit 0, an index
// of an older kind, damaged records that must not delete user files, the
// clean-up walk).
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "httptest.h"
#include "net/archivecache.h"
#include "net/cacheinfo.h"
#include "net/diskcache.h"
#include "net/extcache.h"
#include "net/memcache.h"
#include "net/netabout.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/netfiletypes.h"
#include "net/netscript.h"
#include "net/neturlutil.h"
#include "nettest.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"

// The scripting side's source stream, for the whole binary: a capture that
// starts with the prefix.
static NetStream* CaptureSourceStream(ViewContext* context, URLRecord* record, const char* contentType,
                                      const char* prefix) {
  if (!contentType) return nullptr;
  NetStream* s = nettest::CaptureConverter(FO_PRESENT, nullptr, record, context);
  if (s && prefix) s->putBlock(s->data, prefix, static_cast<int32_t>(strlen(prefix)));
  return s;
}
static const FE_AtStart kSourceStreamDouble([] {
  NET_ScriptOps ops{};
  ops.newSourceStream = CaptureSourceStream;
  NET_InstallScriptOps(ops);
});

namespace nettest {
namespace {

class DiskCache : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    XP_SetCacheDirectorySetting(dir.path().c_str());
    NET_RegisterDiskCacheModule();
    NET_RegisterMemoryCacheModule();
    NET_AddContentConverter("*", FO_PRESENT | FO_CACHE_AND, nullptr, NET_CacheConverter);
    NET_SetCacheCheckMode(0);
    NET_DontDiskCacheSSL(false);
    NET_SetDiskCacheSize(1 << 20);
  }
  void TearDown() override {
    NET_SetDiskCacheSize(0);
    NET_SetCacheCheckMode(0);
    HTTPTest::TearDown();
    XP_SetCacheDirectorySetting(nullptr);
  }
  std::string Index() const { return dir / "index.db"; }
  // A cache file of the given text and an entry for it, stored.
  bool Store(const char* address, const std::string& text, std::string* name = nullptr) {
    URLRecord rec{};
    rec.address = const_cast<char*>(address);
    char* file = NET_MakeCacheFileName(&rec);
    if (!file) return false;
    cvtest::WriteFile(dir / file, text);
    CacheEntry* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
    e->address = strdup(address);
    e->fileName = file;
    e->relativePath = 1;
    e->contentType = strdup("text/plain");
    if (name) *name = file;
    bool ok = NET_StoreCacheEntry(e, nullptr, false, false);
    NET_FreeCacheEntry(e);
    return ok;
  }
  cvtest::TempDir dir{"diskcache"};
};

TEST_F(DiskCache, StoresOnceServesFromDiskAndRevalidatesWith304) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::WriteFile(nginx.root() + "/page.html", "<p>first</p>");

  URLRecord* r = Make(nginx.url() + "/page.html");
  ASSERT_EQ(Run(r, FO_PRESENT | FO_CACHE_AND), 1);
  ASSERT_NE(r->cacheFileName, nullptr);
  EXPECT_EQ(cvtest::ReadFile(dir / r->cacheFileName), "<p>first</p>");
  struct stat st;
  ASSERT_EQ(stat(Index().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / r->cacheFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(NET_DiskCacheCount(), 1u);
  const uint32_t total = NET_DiskCacheUsed();
  EXPECT_EQ(total, NET_RoundToCacheBlock(12));

  // Last-Modified known and nothing asks for a check: straight from disk.
  URLRecord* again = Make(nginx.url() + "/page.html");
  ASSERT_EQ(Run(again, FO_PRESENT | FO_CACHE_AND), 1);
  EXPECT_TRUE(again->fromDiskCache);
  EXPECT_EQ(Captures().back().bytes, "<p>first</p>");

  // Checked every time: nginx answers 304 for the unchanged date and the
  // disk copy is shown, though the file on the server changed meanwhile.
  ASSERT_EQ(stat((nginx.root() + "/page.html").c_str(), &st), 0);
  cvtest::WriteFile(nginx.root() + "/page.html", "<p>other</p>");
  utimbuf times{st.st_atime, st.st_mtime};
  utime((nginx.root() + "/page.html").c_str(), &times);
  NET_SetCacheCheckMode(1);
  URLRecord* checked = Make(nginx.url() + "/page.html");
  ASSERT_EQ(Run(checked, FO_PRESENT | FO_CACHE_AND), 1);
  EXPECT_EQ(checked->statusCode, 304);
  EXPECT_TRUE(checked->useCachedCopy);
  EXPECT_EQ(Captures().back().bytes, "<p>first</p>");
  EXPECT_EQ(NET_DiskCacheCount(), 1u);
  EXPECT_EQ(NET_DiskCacheUsed(), total);
}

TEST_F(DiskCache, RefusedConnectionFallsBackToTheDiskCopy) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::WriteFile(nginx.root() + "/doc.html", "<p>kept</p>");
  URLRecord* r = Make(nginx.url() + "/doc.html");
  ASSERT_EQ(Run(r, FO_PRESENT | FO_CACHE_AND), 1);
  nginx.Stop();
  NET_SetCacheCheckMode(1);
  Alerts().clear();
  URLRecord* later = Make(nginx.url() + "/doc.html");
  ASSERT_EQ(Run(later, FO_PRESENT | FO_CACHE_AND), 1);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("\n\nUsing previously cached copy instead"), std::string::npos) << Alerts()[0];
  EXPECT_EQ(Captures().back().bytes, "<p>kept</p>");
}

// The security layer's two lines, recorded.
int32_t gSecurityStatus = -1;
std::string gSecurityInfo;
char* RecordStatusText(int32_t status, const uint8_t* info) {
  gSecurityStatus = status;
  gSecurityInfo = info ? std::string(reinterpret_cast<const char*>(info), 4) : "";
  return strdup("High <grade> & more");
}
char* RecordCertificateText(int32_t, const uint8_t* info) { return info ? strdup("<I>cert</I>") : nullptr; }

TEST_F(DiskCache, PageInformationShowsTheCachedCopysSecurityAndCertificate) {
  // Only these two slots: the binary's other security doubles stay.
  FE_SecurityOps ops{};
  ops.pageInfoStatusText = RecordStatusText;
  ops.pageInfoCertificateText = RecordCertificateText;
  FE_InstallSecurityOps(ops);
  URLRecord rec{};
  rec.address = const_cast<char*>("http://h/secure");
  char* file = NET_MakeCacheFileName(&rec);
  ASSERT_NE(file, nullptr);
  cvtest::WriteFile(dir / file, "secret");
  CacheEntry* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
  e->address = strdup("http://h/secure");
  e->fileName = file;
  e->relativePath = 1;
  e->contentType = strdup("text/html");
  e->securityStatus = 2;
  e->securityInfo = static_cast<uint8_t*>(malloc(4));
  memcpy(e->securityInfo, "BLOB", 4);
  e->securityInfoLength = 4;
  ASSERT_TRUE(NET_StoreCacheEntry(e, nullptr, false, false));
  NET_FreeCacheEntry(e);
  char* text = nullptr;
  int32_t length = 0;
  NET_PageInfoHTML(&window.cx, "http://h/secure", &text, &length);
  ASSERT_NE(text, nullptr);
  std::string page(text, static_cast<size_t>(length));
  free(text);
  EXPECT_NE(page.find("<B>Security:</B></TD><TD>High &lt;grade&gt; &amp; more</TD></TR>"), std::string::npos) << page;
  EXPECT_NE(page.find("<B>Certificate:</B></TD><TD><I>cert</I></TD></TR></TABLE>"), std::string::npos) << page;
  EXPECT_EQ(gSecurityStatus, 2);
  EXPECT_EQ(gSecurityInfo, "BLOB");
  // Not cached: no status to ask for, and no certificate line.
  gSecurityStatus = -1;
  NET_PageInfoHTML(&window.cx, "http://h/elsewhere", &text, &length);
  ASSERT_NE(text, nullptr);
  page.assign(text, static_cast<size_t>(length));
  free(text);
  EXPECT_NE(page.find("<B>Security:</B></TD><TD>Status unknown</TD></TR></TABLE>"), std::string::npos) << page;
  EXPECT_EQ(gSecurityStatus, -1);
}

TEST_F(DiskCache, StoringAnAddressTwiceKeepsOneEntry) {
  std::string first, second;
  ASSERT_TRUE(Store("http://h/twice", "one", &first));
  const uint32_t one = NET_DiskCacheUsed();
  ASSERT_TRUE(Store("http://h/twice", "two!", &second));
  EXPECT_EQ(NET_DiskCacheCount(), 1u);
  EXPECT_EQ(NET_DiskCacheUsed(), NET_RoundToCacheBlock(4));
  EXPECT_EQ(one, NET_RoundToCacheBlock(3));
  struct stat st;
  EXPECT_NE(stat((dir / first).c_str(), &st), 0);  // the old file went
  EXPECT_EQ(stat((dir / second).c_str(), &st), 0);

  URLRecord* r = Make("http://h/twice");
  r->useCachedCopy = 1;
  EXPECT_EQ(NET_FindInCaches(r, &window.cx), URL_DISK_CACHE);
  EXPECT_EQ(std::string(r->cacheFileName), second);
  EXPECT_STREQ(r->contentType, "text/plain");
  EXPECT_TRUE(NET_IsInDiskCache(r));
  // An address without a "." in its last segment also finds "/"'s entry.
  ASSERT_TRUE(Store("http://h/dir/", "index"));
  URLRecord* bare = Make("http://h/dir");
  EXPECT_EQ(NET_FindInCaches(bare, &window.cx), URL_DISK_CACHE);
  EXPECT_STREQ(bare->address, "http://h/dir/");
  // Dropping removes file and entry.
  NET_DropFromCaches(r);
  EXPECT_FALSE(NET_IsInDiskCache(r));
  EXPECT_NE(stat((dir / second).c_str(), &st), 0);
  EXPECT_EQ(NET_DiskCacheCount(), 1u);
}

// A page's display stage retypes the record for the parser after it: the
// disk copy and the memory copy keep the type the page came with, which a
// later load of them (Send Page's attachment) hands on.
NetStream* RetypingConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context) {
  XP_StrReplaceCopy(&record->contentType, "internal/parser");
  return CaptureConverter(format, closure, record, context);
}

TEST_F(DiskCache, CopiesKeepTheTypeTheDocumentCameWith) {
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, RetypingConverter);
  NET_SetMemoryCacheSize(1 << 20);
  struct Case {
    const char* address;
    uint32_t diskSize;
    int where;
  };
  for (const Case& c :
       {Case{"http://h/disk.html", 1u << 20, URL_DISK_CACHE}, Case{"http://h/memory.html", 0u, URL_MEMORY_CACHE}}) {
    SCOPED_TRACE(c.address);
    NET_SetDiskCacheSize(c.diskSize);
    URLRecord* r = Make(c.address);
    r->contentType = strdup("text/html");
    NetStream* s = NET_CacheConverter(FO_PRESENT | FO_CACHE_AND, nullptr, r, &window.cx);
    ASSERT_NE(s, nullptr);
    // The display stage still sees its own type.
    EXPECT_STREQ(r->contentType, "internal/parser");
    s->putBlock(s->data, "<p>page</p>", 11);
    s->complete(s->data);
    free(s);
    EXPECT_STREQ(r->contentType, "internal/parser");
    URLRecord* again = Make(c.address);
    again->useCachedCopy = 1;
    ASSERT_EQ(NET_FindInCaches(again, &window.cx), c.where);
    EXPECT_STREQ(again->contentType, "text/html");
  }
  NET_SetMemoryCacheSize(0);
}

// A cache file takes the name its temporary file held: without an
// extension that very file, with one a new file beside it, and no empty
// placeholder stays either way.
TEST_F(DiskCache, EachLoadLeavesOneCacheFileWithOrWithoutAnExtension) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::WriteFile(nginx.root() + "/plain", "no extension");
  cvtest::WriteFile(nginx.root() + "/page.html", "<p>page</p>");
  std::vector<std::string> names;
  for (const char* path : {"/plain", "/page.html"}) {
    URLRecord* r = Make(nginx.url() + path);
    ASSERT_EQ(Run(r, FO_PRESENT | FO_CACHE_AND), 1) << path;
    ASSERT_NE(r->cacheFileName, nullptr) << path;
    names.push_back(r->cacheFileName);
  }
  EXPECT_EQ(NET_DiskCacheCount(), 2u);
  EXPECT_EQ(cvtest::ReadFile(dir / names[0]), "no extension");
  EXPECT_EQ(cvtest::ReadFile(dir / names[1]), "<p>page</p>");
  size_t files = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
    if (f.is_regular_file() && f.path().filename() != "index.db") ++files;
  EXPECT_EQ(files, 2u);
}

// A load whose record names an archive cache is kept there, where the
// lookup finds it (under the archive's own directory too), within the
// archive's limit, and never in the disk cache. An archive deleted while
// its load runs takes nothing, and the file goes.
TEST_F(DiskCache, ALoadForAnArchiveIsKeptThereWithinItsLimit) {
  cvtest::TempDir archives{"archives"};
  XP_SetArchiveCacheDirectorySetting(archives.path().c_str());
  NET_CloseArchiveCaches(0);
  auto open = [](const char* path, const char* directory, const char* name, uint32_t limit) {
    auto* request = new ArchiveCache;
    request->path = path;
    request->directory = directory;
    request->name = name;
    request->limit = limit;
    return NET_OpenArchiveCache(request);
  };
  ArchiveCache* news = open("news.db", "", "News", 10000);
  ArchiveCache* sports = open("sports.db", "sub/", "Sports", UINT32_MAX);
  ASSERT_NE(news, nullptr);
  ASSERT_NE(sports, nullptr);
  // The files the archives hold, beside their databases and list.
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& f : std::filesystem::recursive_directory_iterator(archives.path()))
      if (f.is_regular_file() && f.path().extension() != ".db" && f.path().filename() != "archive.fat")
        out.push_back(cvtest::ReadFile(f.path().string()));
    return out;
  };

  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  const std::string page(3000, 'p'), big(20000, 'b'), other = "<p>other</p>";
  cvtest::WriteFile(nginx.root() + "/page.html", page);
  cvtest::WriteFile(nginx.root() + "/big.html", big);
  cvtest::WriteFile(nginx.root() + "/other.html", other);
  struct Case {
    const char* path;
    ArchiveCache* archive;
    const std::string* body;
    bool kept;
  } cases[] = {
      {"/page.html", news, &page, true}, {"/big.html", news, &big, false}, {"/other.html", sports, &other, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    URLRecord* r = Make(nginx.url() + c.path);
    r->archiveCache = c.archive;
    ASSERT_EQ(Run(r, FO_PRESENT | FO_CACHE_AND), 1);
    EXPECT_EQ(Captures().back().bytes, *c.body);  // the page shows either way
    URLRecord* found = Make(nginx.url() + c.path);
    EXPECT_EQ(NET_FindInExternalCaches(found, nullptr), c.kept ? URL_DISK_CACHE : 0);
    if (c.kept) {
      EXPECT_EQ(found->archiveCache, c.archive);
      ASSERT_NE(r->cacheFileName, nullptr);
      EXPECT_STREQ(found->cacheFileName, r->cacheFileName);
      char* native = NET_ArchiveFilePath(found->cacheFileName);
      EXPECT_EQ(cvtest::ReadFile(native), *c.body);
      free(native);
    }
    EXPECT_FALSE(NET_IsInDiskCache(Make(nginx.url() + c.path)));
  }
  EXPECT_EQ(news->count, 1u);
  EXPECT_EQ(news->total, NET_RoundToCacheBlock(3000));
  EXPECT_EQ(sports->count, 1u);
  EXPECT_EQ(NET_DiskCacheCount(), 0u);
  EXPECT_EQ(files().size(), 2u);  // the big one went

  // Its archive deleted while the copy was being written: no entry and no
  // file anywhere.
  URLRecord* r = Make("http://c/late.html");
  r->contentType = strdup("text/html");
  r->archiveCache = sports;
  NetStream* s = NET_CacheConverter(FO_CACHE_AND, nullptr, r, nullptr);
  ASSERT_NE(s, nullptr);
  s->putBlock(s->data, "late", 4);
  EXPECT_EQ(files().size(), 3u);
  NET_DeleteArchiveCache(sports);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(files().size(), 1u);
  EXPECT_EQ(NET_DiskCacheCount(), 0u);
  NET_CloseArchiveCaches(0);
  XP_SetArchiveCacheDirectorySetting(nullptr);
}

// A cache with no index yet makes none for its limit or its start-up
// (nothing to read, shrink or sync): the first document stored makes it.
TEST_F(DiskCache, TheIndexIsMadeByTheFirstDocumentStored) {
  struct stat st;
  ASSERT_NE(stat(Index().c_str(), &st), 0);
  NET_SetDiskCacheSize(2 << 20);
  NET_OpenDiskCacheAtStartup();
  EXPECT_NE(stat(Index().c_str(), &st), 0);
  EXPECT_FALSE(NET_DiskCacheIsOpen());
  ASSERT_TRUE(Store("http://h/a", "data"));
  EXPECT_EQ(stat(Index().c_str(), &st), 0);
  EXPECT_EQ(NET_DiskCacheCount(), 1u);
  EXPECT_TRUE(NET_DiskCacheIsOpen());
}

TEST_F(DiskCache, LimitZeroDeletesTheIndex) {
  ASSERT_TRUE(Store("http://h/a", "data"));
  struct stat st;
  ASSERT_EQ(stat(Index().c_str(), &st), 0);
  NET_SetDiskCacheSize(0);
  EXPECT_NE(stat(Index().c_str(), &st), 0);
  EXPECT_EQ(NET_DiskCacheUsed(), 0u);
  // Only documents that must be cached reach the disk now.
  URLRecord* r = Make("http://h/b.html");
  r->contentType = strdup("text/html");
  NetStream* s = NET_CacheConverter(FO_PRESENT | FO_CACHE_AND, nullptr, r, &window.cx);
  ASSERT_NE(s, nullptr);  // the page's own stream: no disk, no memory budget
  s->putBlock(s->data, "x", 1);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(r->cacheFileName, nullptr);
  r->mustCache = 1;
  s = NET_CacheConverter(FO_PRESENT | FO_CACHE_AND, nullptr, r, &window.cx);
  ASSERT_NE(s, nullptr);
  s->putBlock(s->data, "y", 1);
  s->complete(s->data);
  free(s);
  EXPECT_NE(r->cacheFileName, nullptr);
  NET_SetMemoryCacheSize(0);
}

TEST_F(DiskCache, AnIndexOfAnOlderKindIsReplacedOnce) {
  NET_CloseDiskCache();
  cvtest::WriteFile(Index(), "Cache-file-allocation-table-format 3\nsome old lines\n");
  ASSERT_NE(NET_OpenDiskCacheDB(), nullptr);
  EXPECT_NE(cvtest::ReadFile(Index()).substr(0, 20), "Cache-file-allocatio");
  ASSERT_TRUE(Store("http://h/new", "fresh"));
  EXPECT_EQ(NET_DiskCacheCount(), 1u);
  // The recovery ran once this run: another foreign file stays closed.
  NET_CloseDiskCache();
  cvtest::WriteFile(Index(), "Cache-file-allocation-table-format 3\n");
  EXPECT_EQ(NET_OpenDiskCacheDB(), nullptr);
  unlink(Index().c_str());
}

TEST_F(DiskCache, DamagedRecordsGoWithoutTouchingOtherFiles) {
  cvtest::TempDir outside("victim");
  cvtest::WriteFile(outside / "precious", "user data");
  DB* db = NET_OpenDiskCacheDB();
  ASSERT_NE(db, nullptr);
  auto put = [&](const std::string& address, CacheEntry* e) {
    DBT* key = NET_MakeCacheKey(address.c_str(), nullptr, 0);
    DBT* value = NET_CacheEntryToValue(e);
    db->put(db, key, value, 0);
    NET_FreeDatum(key);
    NET_FreeDatum(value);
  };
  CacheEntry absolute{};
  std::string target = outside / "precious";
  absolute.fileName = target.data();
  absolute.lastAccessed = 5;
  absolute.lastModified = 5;
  absolute.contentLength = 9;
  put("http://h/absolute", &absolute);
  std::string climbing = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/precious";
  CacheEntry up = absolute;
  up.fileName = climbing.data();
  put("http://h/climbing", &up);
  DBT* key = NET_MakeCacheKey("http://h/garbage", nullptr, 0);
  DBT junk{const_cast<char*>("not a value at all"), 18};
  db->put(db, key, &junk, 0);
  NET_FreeDatum(key);

  URLRecord* r = Make("http://h/absolute");
  r->useCachedCopy = 1;
  EXPECT_EQ(NET_FindInCaches(r, &window.cx), 0);
  NET_RemoveOldestCacheEntries(0);
  NET_SweepCacheDirectory(dir.path().c_str(), "cache");
  EXPECT_EQ(cvtest::ReadFile(outside / "precious"), "user data");
  DBT k{}, v{};
  int records = 0;
  for (int s = db->seq(db, &k, &v, R_FIRST); s == 0; s = db->seq(db, &k, &v, R_NEXT))
    if (!NET_IsSpecialCacheKey(&k)) ++records;
  EXPECT_EQ(records, 0);
  EXPECT_EQ(NET_DiskCacheCount(), 0u);
}

TEST_F(DiskCache, CleanupRemovesTheLeastRecentlyUsedAndSparesPins) {
  DB* db = NET_OpenDiskCacheDB();
  ASSERT_NE(db, nullptr);
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (int i = 0; i < 5; ++i) {
    std::string name = "cachefile" + std::to_string(i);
    cvtest::WriteFile(dir / name, "12345");
    CacheEntry e{};
    e.fileName = name.data();
    e.lastAccessed = now + i;
    e.lastModified = 1000;
    e.contentLength = 5;
    e.lockDate = i == 0 ? now + 100 : 0;  // the oldest is pinned in this run
    std::string address = "http://h/" + std::to_string(i);
    DBT* key = NET_MakeCacheKey(address.c_str(), nullptr, 0);
    DBT* value = NET_CacheEntryToValue(&e);
    db->put(db, key, value, 0);
    NET_FreeDatum(key);
    NET_FreeDatum(value);
  }
  NET_RemoveOldestCacheEntries(2);
  EXPECT_EQ(NET_DiskCacheCount(), 3u);
  struct stat st;
  EXPECT_EQ(stat((dir / "cachefile0").c_str(), &st), 0);  // pinned
  EXPECT_NE(stat((dir / "cachefile1").c_str(), &st), 0);
  EXPECT_NE(stat((dir / "cachefile2").c_str(), &st), 0);
  EXPECT_EQ(stat((dir / "cachefile3").c_str(), &st), 0);
  // The exit sweep deletes cache files no record names.
  cvtest::WriteFile(dir / "cachestray", "x");
  NET_SweepCacheDirectory(dir.path().c_str(), "cache");
  EXPECT_NE(stat((dir / "cachestray").c_str(), &st), 0);
  EXPECT_EQ(stat((dir / "cachefile3").c_str(), &st), 0);
}

TEST_F(DiskCache, ScriptsReadTheFirstBytesOfACachedDocument) {
  std::string name;
  ASSERT_TRUE(Store("http://h/script.html", "0123456789", &name));
  URLRecord* r = Make("http://h/script.html");
  r->cacheFileName = strdup(name.c_str());
  NetStream* s = NET_ReplayCachedDocument(&window.cx, r, 4, "text/html", "<pre>");
  ASSERT_NE(s, nullptr);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(Captures().back().bytes, "<pre>0123");
  // More than the file holds: nothing.
  EXPECT_EQ(NET_ReplayCachedDocument(&window.cx, r, 11, "text/html", nullptr), nullptr);
  // Without a cache file, the memory copy (here still being written).
  NET_SetMemoryCacheSize(1 << 20);
  URLRecord* m = Make("http://h/mem.html");
  m->contentType = strdup("text/html");
  MemCacheConverterData data{nullptr, true};
  NetStream* writer = NET_MemoryCacheConverter(FO_PRESENT, &data, m, &window.cx);
  ASSERT_NE(writer, nullptr);
  writer->putBlock(writer->data, "abcdef", 6);
  s = NET_ReplayCachedDocument(&window.cx, m, 3, "text/html", nullptr);
  ASSERT_NE(s, nullptr);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(Captures().back().bytes, "abc");
  EXPECT_EQ(NET_ReplayCachedDocument(&window.cx, m, 7, "text/html", nullptr), nullptr);
  writer->complete(writer->data);
  free(writer);
  NET_SetMemoryCacheSize(0);
}

TEST_F(DiskCache, CacheFileNamesKeepTheDocumentsExtension) {
  NET_SetTypeExtensions("application/x-zq-part", "zqp");
  struct {
    const char* address;
    const char* disposition;
    const char* extension;
    const char* type;
  } cases[] = {
      {"http://h/a/page.html", nullptr, ".html", nullptr},
      {"http://h/a/page.html?x=1", nullptr, ".html", nullptr},
      {"http://h/dir.d/noext", nullptr, "", nullptr},
      {"http://h/a/x.abcdefghijklmnopqrs", nullptr, "", nullptr},                    // 20 with its dot: none
      {"http://h/a/x.abcdefghijklmnopqr", nullptr, ".abcdefghijklmnopqr", nullptr},  // 19 with its dot
      {"http://h/download", "report.pdf", ".pdf", nullptr},
      // An encoding suffix steps back to the type's extension in the same name.
      {"http://h/a/x.tar.gz", nullptr, ".tar", nullptr},
      {"http://h/a.b/x.gz", nullptr, ".gz", nullptr},
      // Message parts take the registry's extension for their type.
      {"mailbox:/var/mail/me?number=3&part=1.2", nullptr, ".zqp", "application/x-zq-part"},
      {"news:12@h", nullptr, "", "application/x-zq-unlisted"},
  };
  for (auto& c : cases) {
    URLRecord rec{};
    rec.address = const_cast<char*>(c.address);
    rec.dispositionFileName = const_cast<char*>(c.disposition);
    rec.contentType = const_cast<char*>(c.type);
    char* name = NET_MakeCacheFileName(&rec);
    ASSERT_NE(name, nullptr);
    std::string n = name;
    free(name);
    EXPECT_NE(n.find("/cache"), std::string::npos) << n;  // a relative name in a subdirectory
    std::string tail = n.substr(n.rfind('/') + 1);
    size_t dot = tail.find('.');
    EXPECT_EQ(dot == std::string::npos ? "" : tail.substr(dot), c.extension) << c.address;
  }
}

TEST_F(DiskCache, AboutCacheListsEntriesAndDamage) {
  std::string pad;
  for (int i = 0; i < 12; ++i) pad += "&nbsp;";
  EXPECT_EQ(NET_CacheInfoLine("URL:", "v"), "<tt>" + pad + "URL: </tt>v<BR>\n");
  EXPECT_EQ(NET_CacheInfoLine("Uses relative path:", "TRUE"), "<tt>&nbsp;Uses relative path: </tt>TRUE<BR>\n");

  std::string name;
  ASSERT_TRUE(Store("http://h/a\"<b>.html", "12345", &name));
  DB* db = NET_OpenDiskCacheDB();
  DBT* key = NET_MakeCacheKey("http://h/junk", nullptr, 0);
  DBT junk{const_cast<char*>("junk"), 4};
  db->put(db, key, &junk, 0);
  NET_FreeDatum(key);
  URLRecord* r = Make("about:cache?long");
  ConnectionEntry e{};
  e.record = r;
  e.format = FO_PRESENT;
  e.context = &window.cx;
  EXPECT_EQ(NET_DiskCacheInfoPage(&e), 0);
  ASSERT_FALSE(Captures().empty());
  const std::string page = Captures().back().bytes;
  EXPECT_EQ(Captures().back().completed, 1);
  EXPECT_EQ(page.rfind("<TITLE>Information about the Corvanis disk cache</TITLE>\n<h2>Disk Cache statistics</h2>", 0),
            0u);
  EXPECT_NE(page.find("<TD>1048576</TD>"), std::string::npos);
  EXPECT_NE(
      page.find("<A TARGET=Internal_URL_Info HREF=\"about:http://h/a%22<b>.html\">http://h/a\"&lt;b&gt;.html</A>"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("Local filename: </tt>" + name + "<BR>"), std::string::npos);
  EXPECT_NE(page.find("Character set: </tt>iso-8859-1 (default)<BR>"), std::string::npos);
  EXPECT_NE(page.find("<H3>Corrupted or misversioned cache entry</H3>"), std::string::npos);
  EXPECT_STREQ(r->contentType, "text/html");
  NET_CloseDiskCache();
  URLRecord* closed = Make("about:cache");
  e.record = closed;
  EXPECT_EQ(NET_DiskCacheInfoPage(&e), 0);
  EXPECT_NE(Captures().back().bytes.find("The cache database is currently closed"), std::string::npos);
}

}  // namespace
}  // namespace nettest
