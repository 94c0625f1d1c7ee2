// The memory cache: the budget split with the image cache, eviction and
// pins, shared objects for addresses that differ after "#", and replays
// through the kind-13 module, also of a copy still being written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "image/imglib.h"
#include "net/memcache.h"
#include "net/neterror.h"
#include "net/netmessages.h"
#include "net/neturlutil.h"
#include "nettest.h"

namespace nettest {
namespace {

class MemoryCache : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterMemoryCacheModule();
    NET_SetMemoryCacheSize(4 << 20);
  }
  void TearDown() override {
    NET_SetMemoryCacheSize(0);
    HTTPTest::TearDown();
  }
  // Writes a document through the cache stream; the stream is left open
  // when complete is false.
  NetStream* Write(URLRecord* r, const std::string& body, bool complete = true, const char* type = "text/html") {
    free(r->contentType);
    r->contentType = strdup(type);
    MemCacheConverterData data{nullptr, true};
    NetStream* s = NET_MemoryCacheConverter(FO_PRESENT, &data, r, &window.cx);
    if (!s) return nullptr;
    if (!body.empty()) s->putBlock(s->data, body.data(), static_cast<int32_t>(body.size()));
    if (!complete) return s;
    s->complete(s->data);
    free(s);
    return nullptr;
  }
};

TEST_F(MemoryCache, BudgetIsSharedWithTheImageCache) {
  struct {
    int32_t budget, memory;
  } cases[] = {{1 << 20, 314572}, {4 << 20, 1205862}, {100, 30}, {0, 0}, {-5, 0}};
  for (auto c : cases) {
    NET_SetMemoryCacheSize(c.budget);
    EXPECT_EQ(NET_MemoryCacheLimit(), c.memory) << c.budget;
    EXPECT_EQ(IMG_CacheLimit(), c.budget > 0 ? c.budget - c.memory : 0) << c.budget;
  }
}

TEST_F(MemoryCache, LimitAndFragmentsAndPins) {
  NET_SetMemoryCacheSize(1 << 20);  // limit 314572
  URLRecord* small = Make("http://h/a#one");
  Write(small, "tiny");
  EXPECT_TRUE(NET_IsInMemoryCache(Make("http://h/a#two")));  // one object for both
  EXPECT_TRUE(NET_IsInMemoryCache(Make("http://h/a")));
  EXPECT_FALSE(NET_IsInMemoryCache(Make("http://h/a?q")));
  // At or above the limit: not cached, and the older copy goes.
  URLRecord* big = Make("http://h/a");
  big->contentLength = 314572;
  Write(big, std::string(10, 'x'));
  EXPECT_FALSE(NET_IsInMemoryCache(small));

  NET_SetMemoryCacheSize(4 << 20);
  URLRecord* pinned = Make("http://h/pinned");
  Write(pinned, "keep");
  URLRecord* loose = Make("http://h/loose");
  Write(loose, "drop");
  NET_PinMemoryCopy(pinned, true);
  NET_SetMemoryCacheSize(0);
  EXPECT_TRUE(NET_IsInMemoryCache(pinned));
  EXPECT_FALSE(NET_IsInMemoryCache(loose));
  EXPECT_EQ(NET_EvictOneMemoryObject(), -1);
  NET_PinMemoryCopy(pinned, false);
  NET_SetMemoryCacheSize(0);
  EXPECT_FALSE(NET_IsInMemoryCache(pinned));
  EXPECT_EQ(NET_MemoryCacheSize(), 0);
}

TEST_F(MemoryCache, BlocksGrowFromTheAnnouncedLength) {
  URLRecord* r = Make("http://h/sized");
  r->contentLength = 100;
  Write(r, std::string(100, 'a'));
  EXPECT_EQ(NET_MemoryCacheSize(), 110);
  URLRecord* unknown = Make("http://h/unknown");
  Write(unknown, std::string(3000, 'b'));
  EXPECT_EQ(NET_MemoryCacheSize(), 110 + 2048 + 2048);
  // The copy says what was stored; a length that was wrong loses its date.
  URLRecord* wrong = Make("http://h/wrong");
  wrong->contentLength = 50;
  wrong->lastModified = 1000;
  Write(wrong, "short");
  URLRecord* look = Make("http://h/wrong");
  EXPECT_EQ(NET_FindInMemoryCache(look, &window.cx), URL_MEMORY_CACHE);
  EXPECT_EQ(look->contentLength, 5);
  EXPECT_EQ(look->lastModified, 0);
  EXPECT_STREQ(look->contentType, "text/html");
}

TEST_F(MemoryCache, ReplaysThroughKind13IncludingACopyBeingWritten) {
  URLRecord* r = Make("http://h/doc");
  Write(r, "<p>cached</p>");
  URLRecord* again = Make("http://h/doc");
  again->useCachedCopy = 1;
  EXPECT_EQ(NET_FindInMemoryCache(again, &window.cx), URL_MEMORY_CACHE);
  EXPECT_EQ(Run(again), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<p>cached</p>");
  EXPECT_EQ(Captures()[0].completed, 1);

  // A replay of a copy still being written waits for the writer.
  URLRecord* growing = Make("http://h/growing");
  NetStream* writer = Write(growing, "first ", false);
  ASSERT_NE(writer, nullptr);
  URLRecord* reader = Make("http://h/growing");
  reader->useCachedCopy = 1;
  // The lookup finds the object, though it is not complete yet.
  size_t before = Exits().size();
  NET_FindInMemoryCache(reader, &window.cx);
  ASSERT_NE(reader->memCacheEntry, nullptr);
  NET_BeginURLLoad(reader, FO_PRESENT, &window.cx, RecordExit);
  for (int i = 0; i < 5; ++i) NET_PollConnections(-1, 2);
  EXPECT_EQ(Exits().size(), before);
  writer->putBlock(writer->data, "second", 6);
  writer->complete(writer->data);
  free(writer);
  for (int i = 0; i < 20 && Exits().size() == before; ++i) NET_PollConnections(-1, 2);
  ASSERT_EQ(Exits().size(), before + 1);
  EXPECT_EQ(Captures().back().bytes, "first second");

  // A reload while a reader replays keeps the old copy and does not cache the new one.
  URLRecord* busy = Make("http://h/doc");
  busy->useCachedCopy = 1;
  NET_FindInMemoryCache(busy, &window.cx);
  NET_BeginURLLoad(busy, FO_PRESENT, &window.cx, RecordExit);  // a reader now
  URLRecord* reload = Make("http://h/doc");
  Write(reload, "<p>new</p>");
  URLRecord* look = Make("http://h/doc");
  EXPECT_EQ(NET_FindInMemoryCache(look, &window.cx), URL_MEMORY_CACHE);
  EXPECT_EQ(look->contentLength, 13);
}

TEST_F(MemoryCache, CachedNewsArticlesReplayWithTheirDisplayHooks) {
  static int prepared = 0;
  NET_MessageOps saved = NET_InstalledMessageOps();
  NET_MessageOps ops{};
  ops.prepareCachedArticle = [](ConnectionEntry*) { return ++prepared, 0; };
  NET_InstallMessageOps(ops);
  URLRecord* article = Make("news:1234@host.example");
  Write(article, "article text");
  URLRecord* shown = Make("news:1234@host.example");
  shown->useCachedCopy = 1;
  // The news module hangs the article's display hooks on the record first.
  EXPECT_EQ(Run(shown), 1);
  EXPECT_EQ(prepared, 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "article text");
  EXPECT_TRUE(NET_IsInMemoryCache(shown));
  NET_DropMemoryCopy(shown);
  EXPECT_FALSE(NET_IsInMemoryCache(shown));
  NET_InstallMessageOps(saved);
}

TEST_F(MemoryCache, AboutPageListsTheObjectsMostRecentFirst) {
  ConnectionEntry e{};
  e.record = Make("about:memory-cache");
  e.format = FO_PRESENT;
  e.context = &window.cx;
  EXPECT_EQ(NET_DisplayMemoryCacheInfo(&e), 0);
  EXPECT_EQ(Captures().back().bytes, "There are no objects in the memory cache");
  Write(Make("http://h/older"), "12345");
  Write(Make("http://h/newer"), "1234567890");
  EXPECT_EQ(NET_DisplayMemoryCacheInfo(&e), 0);
  const std::string page = Captures().back().bytes;
  EXPECT_EQ(page.rfind("<TITLE>Information about the Corvanis memory cache</TITLE>", 0), 0u);
  EXPECT_NE(page.find("Number of files in cache:</TD>\n<TD>2</TD>"), std::string::npos) << page;
  size_t newer = page.find(">http://h/newer</A>"), older = page.find(">http://h/older</A>");
  ASSERT_NE(newer, std::string::npos);
  ASSERT_NE(older, std::string::npos);
  EXPECT_LT(newer, older);
  EXPECT_NE(page.find("Content Length: </tt>10<BR>"), std::string::npos);
}

TEST(MemoryCacheHash, IsTheELFHashUpToTheFragment) {
  EXPECT_EQ(NET_MemCacheHash(""), 0u);
  EXPECT_EQ(NET_MemCacheHash("a"), 97u);
  EXPECT_EQ(NET_MemCacheHash("ab"), 97u * 16 + 98);
  EXPECT_EQ(NET_MemCacheHash("http://h/a#x"), NET_MemCacheHash("http://h/a"));
  EXPECT_EQ(NET_MemCacheHash("IMAP://h/m&part=1.2"), NET_MemCacheHash("IMAP://h/m"));
  // News addresses end at their query, in either case of the scheme; others keep it.
  EXPECT_EQ(NET_MemCacheHash("News:g?x"), NET_MemCacheHash("News:g"));
  EXPECT_EQ(NET_MemCacheHash("SNEWS://h/g?x"), NET_MemCacheHash("SNEWS://h/g"));
  EXPECT_NE(NET_MemCacheHash("http://h/a?x"), NET_MemCacheHash("http://h/a"));
  // A fragment ends every address, whatever else ends it.
  EXPECT_EQ(NET_MemCacheHash("IMAP://h/m#x&part=1"), NET_MemCacheHash("IMAP://h/m"));
  EXPECT_EQ(NET_MemCacheHash("news:g#x?y"), NET_MemCacheHash("news:g"));
  EXPECT_NE(NET_MemCacheHash("http://h/a&b"), NET_MemCacheHash("http://h/a"));
  // Long text keeps to 28 bits.
  EXPECT_LT(NET_MemCacheHash("an address long enough to fold its high bits"), 1u << 28);
}

}  // namespace
}  // namespace nettest
