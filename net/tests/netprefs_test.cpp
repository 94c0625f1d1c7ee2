// Settings of the network library: the no-proxy list, the connection limits,
// the proxy type and proxy preferences, and the load-timing line.
#include <gtest/gtest.h>
#include "net/tests/nettest.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "net/netconnect.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "prefs/prefapi.h"

namespace {

// Drives the network library's settings through their setters, through preferences and through the
// environment, and reads them back. The settings are global and outlive a test, so TearDown drops
// the proxies and the timing switch, and tests that change other limits restore them by hand. The
// member noStore_ is built before a test's body and destroyed after TearDown, which keeps the
// history store closed throughout.
class Settings : public ::testing::Test {
 protected:
  nettest::HistoryStoreClosed noStore_;
  void TearDown() override {
    NET_SetProxyType(0);
    NET_SetLoadTimingEnabled(false);
  }
};

TEST_F(Settings, NoProxyListMatchesHostSuffixesAndPorts) {
  NET_SetProxy(6, "a.example, intra:8080");
  struct {
    const char* address;
    bool direct;
  } cases[] = {
      {"http://w.a.example/x", true}, {"http://intra/", false},      {"http://intra:8080/", true},
      {"gopher://a.example/", true},  {"http://example/", false},    {"http://user@w.A.EXAMPLE:81/", true},
      {"ftp://intra/", false},        {"http://xintra:8080/", true}, {"mailto:someone", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NET_NoProxyFor(c.address), c.direct) << c.address;
  // Type 0 drops the list too, so an address that matched above no longer does.
  NET_SetProxyType(0);
  EXPECT_FALSE(NET_NoProxyFor("http://w.a.example/"));
}

TEST_F(Settings, ConnectionLimitsAreClamped) {
  // The engine keeps the limits; NET_InitNetLib sets the total.
  ASSERT_TRUE(NET_InitNetLib(0, 50));
  NET_SetMaxConnectionsPerWindow(4);
  NET_SetMaxConnectionsPerWindow(20);
  NET_SetMaxConnectionsPerWindow(0);
  NET_SetMaxConnectionsPerWindow(4);
  NET_SetMaxConnections(2);
  // With a per-window limit of 2 and a total of 2, a third HTTP socket waits.
  NET_AddOpenConnections(2);
  EXPECT_FALSE(NET_MayOpenConnection(nullptr, 4));
  // The count is shared by the whole process, so the two added above are taken off again.
  NET_AddOpenConnections(-2);
  EXPECT_TRUE(NET_MayOpenConnection(nullptr, 4));
  NET_SetMaxConnections(100);
}

TEST_F(Settings, ProxyTextsAndTypes) {
  // A proxy text is cut at 64 characters, here from 80.
  NET_SetProxy(2, std::string(80, 'h').c_str());
  EXPECT_EQ(std::string(NET_ProxySetting(2)).size(), 64u);
  NET_SetProxy(2, "");
  EXPECT_EQ(NET_ProxySetting(2), nullptr);
  NET_SetProxy(6, "x.example");
  NET_SetProxy(6, nullptr);  // none leaves the list
  EXPECT_STREQ(NET_ProxySetting(6), "x.example");

  PREF_WriteString("network.proxy.http", "web");
  PREF_WriteInt("network.proxy.http_port", 3128);
  PREF_WriteString("network.proxy.ftp", "ftphost");
  PREF_WriteInt("network.proxy.ftp_port", 21);
  // Type 1 reads the preferences and joins host and port, giving web:3128.
  NET_SetProxyType(1);
  EXPECT_STREQ(NET_ProxySetting(2), "web:3128");
  EXPECT_STREQ(NET_ProxySetting(0), "ftphost:21");
  // A change of the HTTP port re-reads only the HTTP proxy.
  PREF_WriteString("network.proxy.ftp", "other");
  PREF_WriteInt("network.proxy.http_port", 8080);
  // The FTP host was changed as well; the old ftphost:21 below shows that it was not read again.
  NET_ReadPreferences("network.proxy.http_port");
  EXPECT_STREQ(NET_ProxySetting(2), "web:8080");
  EXPECT_STREQ(NET_ProxySetting(0), "ftphost:21");
  NET_SetProxyType(0);
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(NET_ProxySetting(i), nullptr) << i;
  EXPECT_EQ(NET_SocksHostName(), nullptr);
  for (const char* p : {"network.proxy.http", "network.proxy.ftp"}) PREF_ClearUserPref(p);
}

TEST_F(Settings, ScriptAddressClearsTheLoadedFlag) {
  NET_SetProxyScriptLoaded(true);
  NET_SetProxy(7, "http://pac/x.pac");
  EXPECT_FALSE(NET_ProxyScriptLoaded());
  NET_SetProxyScriptLoaded(true);
  NET_SetProxy(7, "http://pac/x.pac");  // the same address keeps it
  EXPECT_TRUE(NET_ProxyScriptLoaded());
  NET_ReloadProxyScript();
  EXPECT_FALSE(NET_ProxyScriptLoaded());
  // Null clears the script address, unlike the no-proxy list, which null leaves alone.
  NET_SetProxy(7, nullptr);
  EXPECT_EQ(NET_ProxySetting(7), nullptr);
}

TEST_F(Settings, LoadTimingLine) {
  NET_SetLoadTimingEnabled(true);
  testing::internal::CaptureStderr();
  NET_StartLoadTiming("http://h/a%2Cb");
  NET_StartLoadTiming("http://other/");  // a timing runs: ignored
  // The pattern below accepts 0.030 to 0.099 seconds, so the pause and the pattern must be changed
  // together.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  NET_EndLoadTiming();
  NET_EndLoadTiming();  // none runs: nothing
  std::string out = testing::internal::GetCapturedStderr();
  // The whole output must match, which proves that a single line was printed; its address ends
  // before the escaped comma.
  EXPECT_TRUE(std::regex_match(out, std::regex("Document http://h/a loaded successfully \\(0\\.0[3-9][0-9] "
                                               "seconds\\)\\.\r\n")))
      << out;
}

TEST_F(Settings, StartupWatchesTheNetworkPreferences) {
  PREF_SetNotify(true);  // as start-up turns it on
  NET_StartupPreferences();
  PREF_WriteInt("network.dnsCacheExpiration", 5);
  EXPECT_EQ(NET_DNSCacheExpiry(), 5);
  // The preference counts kilobytes and the setting bytes: 7 becomes 7168.
  PREF_WriteInt("browser.cache.disk_cache_size", 7);
  EXPECT_EQ(NET_DiskCacheSize(), 7 * 1024);
  PREF_WriteInt("network.proxy.type", 1);
  PREF_WriteString("network.proxy.gopher", "gph");
  PREF_WriteInt("network.proxy.gopher_port", 70);
  EXPECT_STREQ(NET_ProxySetting(1), "gph:70");
  PREF_WriteInt("network.proxy.type", 0);
  EXPECT_EQ(NET_ProxySetting(1), nullptr);
  for (const char* p : {"network.dnsCacheExpiration", "browser.cache.disk_cache_size", "network.proxy.type",
                        "network.proxy.gopher", "network.proxy.gopher_port"})
    PREF_ClearUserPref(p);
  NET_SetDNSCacheExpiry(900);
  PREF_SetNotify(false);
}

TEST_F(Settings, StartUpReadsTheTimingSwitch) {
  // The variable is read during NET_InitNetLib, so removing it afterwards leaves timing on.
  setenv("NETLIB_PERFORMANCE", "1", 1);
  ASSERT_TRUE(NET_InitNetLib(0, 50));
  unsetenv("NETLIB_PERFORMANCE");
  testing::internal::CaptureStderr();
  NET_StartLoadTiming("http://h/");
  NET_EndLoadTiming();
  std::string out = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the time open.
  EXPECT_EQ(out.rfind("Document http://h/ loaded successfully (0.", 0), 0u) << out;
  NET_SetMaxConnections(100);
}

}  // namespace
