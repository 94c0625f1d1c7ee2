// The user's settings reach the network library at start-up: the real
// preference table and the real library, read back from the library's state.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "history/ghist.h"
#include "net/diskcache.h"
#include "net/netcookie.h"
#include "net/netengine.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "shell/shellint.h"

namespace {

// Applies settings from the real preference table. TearDown clears the user values these tests
// set, so each test starts again from the defaults.
class ApplyPrefs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
  void TearDown() override {
    for (const char* name : {"network.max_connections", "network.tcpbufsize", "security.submit_email_forms",
                             "browser.cache.disk_cache_ssl"})
      PREF_ClearUserPref(name);
  }
};

TEST_F(ApplyPrefs, DefaultsOfTheTableReachTheNetworkLibrary) {
  // Both values are first set away from what the test expects, so it passes only if
  // fe_ApplyPreferenceRecord writes them.
  netengine::S().mailtoFormWarning = false;
  NET_SetReadBufferSize(1000);
  fe_ApplyPreferenceRecord();
  EXPECT_EQ(netengine::S().totalLimit, 50);
  EXPECT_EQ(netengine::S().perWindowLimit, 4);
  EXPECT_EQ(NET_ReadBufferSize(), kDefaultReadBufferSize);
  EXPECT_TRUE(netengine::S().mailtoFormWarning);
}

TEST_F(ApplyPrefs, FormMailWarningFollowsThePreference) {
  // Going off, on and off again checks the change in both directions, not just a value left from
  // before.
  for (bool on : {false, true, false}) {
    PREF_WriteBool("security.submit_email_forms", on);
    fe_ApplyPreferenceRecord();
    EXPECT_EQ(netengine::S().mailtoFormWarning, on);
  }
}

// The document passes on to a sink; the cache decides whether it keeps a copy.
int Swallow(void*, const char*, int32_t length) { return length; }
void Done(void*) {}
void Dropped(void*, int) {}
unsigned Ready(void*) { return 1u << 16; }
// Ends the converter chain: each block is reported as wholly taken, and Ready offers 64 KB every
// time, so the sink never holds the stream back.
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("sink", Swallow, Done, Dropped, Ready, nullptr, context);
}

// One row: whether secure documents may be cached, the address, and whether its document should
// end up in the disk cache.
struct SSLCase {
  bool diskCacheSSL;
  const char* address;
  bool stored;
};

class ApplySSL : public ApplyPrefs, public ::testing::WithParamInterface<SSLCase> {
 protected:
  void SetUp() override {
    // The installers hand the preference's directory to the file map.
    PREF_WriteString("browser.cache.directory", dir_.path().c_str());
    XP_SetCacheDirectorySetting(dir_.path().c_str());
    // The cache converter passes the document on to whatever handles FO_SAVE_AS, so the sink must
    // be registered before a stream is made.
    NET_AddContentConverter("*", FO_SAVE_AS, nullptr, Sink);
    NET_SetDiskCacheSize(1 << 20);
  }
  // The cache is closed while its directory setting still stands. The base TearDown is called by
  // hand because this override replaces it, and it clears the secure-cache preference.
  void TearDown() override {
    NET_SetDiskCacheSize(0);
    NET_CloseDiskCache();
    GH_Close();  // the cached documents were recorded as visits
    XP_SetCacheDirectorySetting(nullptr);
    PREF_ClearUserPref("browser.cache.directory");
    ApplyPrefs::TearDown();
  }
  cvtest::TempDir dir_{"applyprefs"};
};

TEST_P(ApplySSL, SecureDocumentsStayOutOfTheDiskCacheUnlessAllowed) {
  const SSLCase& c = GetParam();
  PREF_WriteBool("browser.cache.disk_cache_ssl", c.diskCacheSSL);
  fe_ApplyPreferenceRecord();
  URLRecord* record = NET_AllocURLRecord(c.address, 0);
  ASSERT_NE(record, nullptr);
  record->contentType = strdup("text/html");
  // FO_CACHE_AND asks for a cached copy beside the normal output. No server is involved: the test
  // feeds the body into the stream itself.
  NetStream* stream = NET_CacheConverter(FO_SAVE_AS | FO_CACHE_AND, nullptr, record, nullptr);
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(stream->putBlock(stream->data, "<p>secret</p>", 13), 0);
  // The document must be completed before the cache is asked about it; the stream structure is
  // then the caller's to free.
  stream->complete(stream->data);
  free(stream);
  EXPECT_EQ(NET_IsInDiskCache(record), c.stored);
  // Removes the stored copy so that it does not stay in the cache after the test.
  NET_DropFromCaches(record);
  NET_ReleaseURLRecord(record);
}

// The last row shows that the preference holds back only https addresses: with it off, a plain
// http document is still stored.
INSTANTIATE_TEST_SUITE_P(Table, ApplySSL,
                         ::testing::Values(SSLCase{true, "https://cache.test/a.html", true},
                                           SSLCase{false, "https://cache.test/b.html", false},
                                           SSLCase{false, "http://cache.test/c.html", true}));

// The first two members are the preference values written, the last two the limits expected from
// them.
struct LimitCase {
  int32_t maxConnections;
  int32_t tcpBufferSize;
  int32_t perWindow;
  int32_t bufferSize;
};

class ApplyLimits : public ApplyPrefs, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ApplyLimits, ConnectionAndBufferLimitsAreClamped) {
  const LimitCase& c = GetParam();
  PREF_WriteInt("network.max_connections", c.maxConnections);
  PREF_WriteInt("network.tcpbufsize", c.tcpBufferSize);
  fe_ApplyPreferenceRecord();
  // The total stays at 50 whatever network.max_connections says; that preference moves only the
  // limit for each window.
  EXPECT_EQ(netengine::S().totalLimit, 50);
  EXPECT_EQ(netengine::S().perWindowLimit, c.perWindow);
  EXPECT_EQ(NET_ReadBufferSize(), c.bufferSize);
  EXPECT_NE(NET_ReadBuffer(), nullptr);
}

// Connections are held between 1 and 15: 20 becomes 15, while 0 and -3 become 1. A buffer size
// that is too large drops to the maximum, but zero or a negative size gives the default, not the
// smallest size.
INSTANTIATE_TEST_SUITE_P(Table, ApplyLimits,
                         ::testing::Values(LimitCase{8, 16384, 8, 16384}, LimitCase{15, 31744, 15, 31744},
                                           LimitCase{20, 40000, 15, kMaxReadBufferSize},
                                           LimitCase{0, -5, 1, kDefaultReadBufferSize},
                                           LimitCase{-3, 0, 1, kDefaultReadBufferSize}));

}  // namespace

// A cookie replaced in place is not written at once; the shell's periodic
// save (and its exit) writes it, so the new value survives a restart.
TEST(ShellSaves, AReplacedCookieReachesTheCookieFile) {
  cvtest::TempDir profile("cookies");
  XP_SetProfileDirectory(profile.path().c_str());
  NET_SetCookieBehavior(0);
  // Starts from an empty cookie list, so the first cookie set below is new and the second replaces
  // it.
  NET_RemoveAllCookies();
  // The expiry date matters: a cookie without one lasts only for the session and would not be kept
  // in the file.
  NET_SetCookieString(nullptr, "http://shop.test/", "cart=one; expires=Wed, 01-Jan-2031 00:00:00 GMT");
  NET_SetCookieString(nullptr, "http://shop.test/", "cart=two; expires=Wed, 01-Jan-2031 00:00:00 GMT");
  fe_PeriodicSave(false);
  std::string text = cvtest::ReadFile(profile / "cookies");
  // The file separates name and value with a tab, so this finds the replaced value and not the
  // first one.
  EXPECT_NE(text.find("cart\ttwo"), std::string::npos) << text;
  NET_RemoveAllCookies();
}
