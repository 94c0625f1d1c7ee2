// Proxy auto-configuration: the failover records and the direct override on
// a clock of the test's own, the script's built-in functions and its
// arguments, and the whole road from a script served by nginx to a load that
// falls over from a dead proxy to a direct connection.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "httptest.h"
#include "net/neterror.h"
#include "net/netlater.h"
#include "net/netmailcap.h"
#include "net/netpac.h"
#include "net/netprefs.h"
#include "net/protocols/internalurl.h"
#include "nettest.h"

namespace nettest {
namespace {

time_t gNow = 1000000;
time_t TestClock() { return gNow; }

// Gives noon in local time unless another hour is passed. struct tm counts years from 1900 and
// months from 0, so LocalDate(2009, 2, 14) fills in 109 and 1.
time_t LocalDate(int year, int month, int day, int hour = 12) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return mktime(&t);
}

class ProxyChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    // Failover records outlive a single choice, so they are dropped before each test and again
    // after it; otherwise a proxy that failed in one test could still be skipped in the next.
    NET_ResetProxyAutoConfig();
    gNow = 1000000;
    NET_SetPACClock(TestClock);
  }
  void TearDown() override {
    NET_SetPACClock(nullptr);
    NET_ResetProxyAutoConfig();
  }
  // Chooses with the previous choice in the slots; the proxy, "DIRECT", or
  // "none" when nothing may be used.
  std::string Choose(const char* list, const char* previous = nullptr) {
    // The slot is read as well as written: a proxy handed in counts as one that has just failed,
    // while null starts a fresh choice.
    const char* proxy = previous;
    uint32_t socks = 0;
    uint16_t port = 0;
    if (!NET_ChooseProxy(&window.cx, list, &proxy, &socks, &port)) return "none";
    return proxy ? proxy : "DIRECT";
  }
  int Asked(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : window.calls) n += c.rfind("askConfirm " + prefix, 0) == 0;
    return n;
  }
  Window window;
};

// Both proxies fail at 1000000 and DIRECT takes over. At 1001801 both are tried again and fail
// again, and the second failure doubles the wait: at 1005400 they are still skipped, at 1005402
// a:1 is offered. The list names DIRECT itself, so the user is asked nothing.
TEST_F(ProxyChoice, DeadProxiesAreSkippedAndRetriedAfterThirtyThenSixtyMinutes) {
  const char* list = "PROXY a:1; PROXY b:2; DIRECT";
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_EQ(Choose(list, "a:1"), "b:2");
  EXPECT_EQ(Choose(list, "b:2"), "DIRECT");
  gNow += 60;
  EXPECT_EQ(Choose(list), "DIRECT");
  time_t failedAt = gNow - 60;
  gNow = failedAt + 1801;
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_EQ(Choose(list, "a:1"), "b:2");  // b:2's half hour is over as well
  EXPECT_EQ(Choose(list, "b:2"), "DIRECT");
  time_t secondFailure = gNow;
  gNow = secondFailure + 3599;
  EXPECT_EQ(Choose(list), "DIRECT");
  gNow = secondFailure + 3601;
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_TRUE(window.calls.empty());
}

// a:1 fails at 1000000, is retried at 1001801, is still in use 31 seconds later and fails again at
// 1001842. Being good again does not wipe out the retry, so a:1 comes back only at 1005443, 3601
// seconds after that failure.
TEST_F(ProxyChoice, ARetriedChoiceThatKeepsWorkingCountsAsGoodAgain) {
  const char* list = "PROXY a:1; PROXY b:2";
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_EQ(Choose(list, "a:1"), "b:2");
  gNow += 1801;
  EXPECT_EQ(Choose(list), "a:1");  // retried
  gNow += 31;
  EXPECT_EQ(Choose(list), "a:1");  // good again: taken without a retry
  gNow += 10;
  EXPECT_EQ(Choose(list, "a:1"), "b:2");
  // Its retry still counts: the next one waits an hour, b:2 serves meanwhile.
  gNow += 1801;
  EXPECT_EQ(Choose(list), "b:2");
  gNow += 1800;
  EXPECT_EQ(Choose(list), "a:1");
}

// With no DIRECT in the list, the user is asked once a:1 has failed, and a yes opens an override
// during which choices go direct without further questions. After 1201 seconds a second question
// comes; answering no to it starts the longer override.
TEST_F(ProxyChoice, OneDeadProxyOffersADirectOverrideOfTwentyThenFortyMinutes) {
  const char* list = "PROXY a:1";
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_EQ(Choose(list, "a:1"), "DIRECT");
  EXPECT_EQ(Asked("All proxies are unavailable. Do you wish to temporarily\noverride proxies"), 1);
  gNow += 1199;
  EXPECT_EQ(Choose(list), "DIRECT");
  EXPECT_EQ(window.calls.size(), 1u);
  gNow += 2;
  window.confirmAnswer = false;  // "try the proxy again?" no: another override
  EXPECT_EQ(Choose(list), "DIRECT");
  EXPECT_EQ(Asked("Try connecting to the proxy again?"), 1);
  // Now 1701 seconds after the failure: past the first override, inside the second, and short of
  // the 1800 at which a:1 would be due for a retry.
  gNow += 500;  // (after 30 minutes the walk retries the proxy itself)
  EXPECT_EQ(Choose(list), "DIRECT");
  EXPECT_EQ(window.calls.size(), 2u);
}

// The first no refuses the direct override, so nothing may be used. 20 seconds later the answer is
// still none, without a question about the proxy. At 30 seconds that question comes, names a:1,
// and the yes puts it back in use.
TEST_F(ProxyChoice, ADeclinedOverrideAsksToRetryTheProxyAfterTwentyFiveSeconds) {
  const char* list = "PROXY a:1";
  window.confirmAnswer = false;
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_EQ(Choose(list, "a:1"), "none");
  gNow += 20;
  EXPECT_EQ(Choose(list), "none");
  EXPECT_EQ(Asked("Proxy server is unavailable."), 0);
  gNow += 10;
  window.confirmAnswer = true;
  EXPECT_EQ(Choose(list), "a:1");
  EXPECT_EQ(Asked("Proxy server is unavailable.\n\nTry connecting to proxy a:1 again?"), 1);
}

// The lock turns off the direct override together with its question: a single dead proxy, which
// offers one in the tests above, now ends in "none" with no call made on the window.
TEST_F(ProxyChoice, LockedFailoverNeverGoesDirect) {
  NET_LockPACFailover();
  EXPECT_TRUE(NET_PACFailoverLocked());
  EXPECT_EQ(Choose("PROXY a:1"), "a:1");
  EXPECT_EQ(Choose("PROXY a:1", "a:1"), "none");
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(Choose(""), "none");
}

// HTTP and http count as one keyword, so the first two choices raise one alert. X1 and X2 bring
// the count to three and X3 passes in silence, yet each list still reaches its DIRECT.
TEST_F(ProxyChoice, UnknownKeywordsAreReportedOnceAndAtMostThree) {
  EXPECT_EQ(Choose("HTTP a:1; DIRECT"), "DIRECT");
  EXPECT_EQ(Choose("http a:1; DIRECT"), "DIRECT");
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Bad keyword in proxy automatic configuration: HTTP.");
  EXPECT_EQ(Choose("X1 a; X2 b; X3 c; DIRECT"), "DIRECT");
  EXPECT_EQ(Alerts().size(), 3u);
  EXPECT_EQ(Choose("SOCKS 127.0.0.1:1081"), "DIRECT");  // a SOCKS choice leaves proxyHost empty
}

// The address comes back in network byte order, the port in host order. The localhost entry names
// no port and gets 1080.
TEST_F(ProxyChoice, SocksChoicesResolveToAddressAndPort) {
  const char* proxy = nullptr;
  uint32_t socks = 0;
  uint16_t port = 0;
  ASSERT_TRUE(NET_ChooseProxy(&window.cx, "SOCKS 127.0.0.2:1081; SOCKS localhost", &proxy, &socks, &port));
  EXPECT_EQ(proxy, nullptr);
  EXPECT_EQ(socks, htonl(0x7f000002));
  EXPECT_EQ(port, 1081);
  ASSERT_TRUE(NET_ChooseProxy(&window.cx, "SOCKS 127.0.0.2:1081; SOCKS localhost", &proxy, &socks, &port));
  EXPECT_EQ(socks, htonl(0x7f000001));
  EXPECT_EQ(port, 1080);
}

TEST(ProxyMethodName, NamesEveryMethodAndNoOther) {
  const char* names[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "MKDIR", "MOVE", "INDEX", "GETPROPERTIES"};
  for (int m = 0; m < 9; ++m) {
    char* n = NET_MethodName(m);
    EXPECT_STREQ(n, names[m]);
    free(n);
  }
  EXPECT_EQ(NET_MethodName(9), nullptr);
  EXPECT_EQ(NET_MethodName(-1), nullptr);
}

// A script loaded through a data: address; FindProxyForURL answers the
// check the address's host names.
const char kChecks[] =
    "var checks = {"
    " innet: function() { return isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0'); },"
    " outnet: function() { return isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0'); },"
    " shortmask: function() { return isInNet('10.1.2.3', '10.1', '255.255.0.0'); },"
    " domain: function() { return dnsDomainIs('www.corvanis.com', '.corvanis.com'); },"
    " nodot: function() { return dnsDomainIs('corvanis.com', '.corvanis.com'); },"
    " local: function() { return localHostOrDomainIs('www', 'www.corvanis.com'); },"
    " otherlocal: function() { return localHostOrDomainIs('home.corvanis.com', 'www.corvanis.com'); },"
    " plain: function() { return isPlainHostName('www') + '/' + isPlainHostName('a.b') + '/' + isPlainHostName(3); },"
    " levels: function() { return dnsDomainLevels('a.b.c'); },"
    " shexp: function() { return shExpMatch('http://x/a.html', '*.html') + '/' + regExpMatch('a.txt', '*.html'); },"
    " resolve: function() { return dnsResolve('localhost') + '/' + isResolvable('no-such-host.invalid'); },"
    " sealed: function() { return typeof putenv + typeof getenv + typeof user_pref + typeof PrefConfig; },"
    " standard: function() { return [1, 2].join('-') + 'x'.toUpperCase() + Math.max(3, 4); },"
    " weekend: function() { return weekdayRange('FRI', 'MON') + '/' + weekdayRange('SAT') + '/' + weekdayRange('MON', "
    "'FRI'); },"
    " spring: function() { return dateRange('JAN', 'MAR'); },"
    " winter: function() { return dateRange('DEC', 'JAN'); },"
    " day: function() { return dateRange(14) + '/' + dateRange(14, 'FEB', 2009) + '/' + dateRange(1, 'JAN', 2009, 31, "
    "'DEC', 2009); },"
    " hours: function() { return timeRange(12) + '/' + timeRange(11, 13) + '/' + timeRange(13, 14) + '/' + "
    "timeRange(11, 30, 12, 0); },"
    " night: function() { return timeRange(22, 0, 1, 0); }"
    "};"
    "function FindProxyForURL(url, host, method) {"
    " if (host == 'echo') return url + ' ' + method;"
    " return String(checks[host]());"
    "}";

// Runs scripts through the engine's own converter: LoadScript feeds one in, Ask puts a single
// address to it. HOME points at a directory of the test's own, so the script the engine saves
// stays out of the user's files.
class ProxyScript : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterInternalURLModules();
    NET_AddContentConverter("application/x-zq-proxy-autoconfig", FO_PRESENT, nullptr, NET_ProxyAutoConfigConverter);
    NET_ResetProxyAutoConfig();
    home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    NET_SetPACClock(nullptr);
    NET_ResetProxyAutoConfig();
    setenv("HOME", home_.c_str(), 1);
    HTTPTest::TearDown();
  }
  // Loads the script through its own fetch, as the engine does.
  void LoadScript(const std::string& text) {
    // The script goes in unescaped. A percent sign would start an escape in an address, so the
    // scripts here do without one.
    std::string address = "data:application/x-zq-proxy-autoconfig," + text;
    NET_LoadProxyAutoConfig(address.c_str(), nullptr, 1, &window.cx, nullptr);
    for (int i = 0; i < 100 && NET_PACText() == nullptr; ++i) NET_PollConnections(-1, 2);
  }
  std::string Ask(const std::string& address, int method = 0) {
    URLRecord* r = Make(address);
    r->method = method;
    char* answer = NET_FindProxyForURL(&window.cx, r);
    std::string text = answer ? answer : "(null)";
    free(answer);
    return text;
  }
  cvtest::TempDir dir_{"pac"};
  std::string home_;
};

TEST_F(ProxyScript, BuiltInFunctions) {
  LoadScript(kChecks);
  ASSERT_NE(NET_PACText(), nullptr);
  struct Case {
    const char* check;
    time_t when;  // 0: any time
    // Several results of one check are joined with slashes. For "hours" at 12:00, hour 12 and 11
    // to 13 hold, 13 to 14 does not, and 11:30 to 12:00 does because the end counts as inside:
    // true/true/false/true.
    const char* answer;
  } cases[] = {
      {"innet", 0, "true"},
      {"outnet", 0, "false"},
      {"shortmask", 0, "true"},
      {"domain", 0, "true"},
      {"nodot", 0, "false"},
      {"local", 0, "true"},
      {"otherlocal", 0, "false"},
      {"plain", 0, "true/false/false"},
      {"levels", 0, "2"},
      {"shexp", 0, "true/false"},
      {"resolve", 0, "127.0.0.1/false"},
      {"sealed", 0, "undefinedundefinedundefinedundefined"},
      {"standard", 0, "1-2X4"},
      {"weekend", LocalDate(2009, 2, 14), "true/true/false"},  // a Saturday
      {"weekend", LocalDate(2009, 2, 11), "false/false/true"},
      {"spring", LocalDate(2009, 2, 14), "true"},
      {"spring", LocalDate(2009, 4, 1), "false"},
      {"winter", LocalDate(2009, 12, 20), "true"},
      {"winter", LocalDate(2009, 1, 5), "true"},
      {"winter", LocalDate(2009, 2, 5), "false"},
      {"day", LocalDate(2009, 2, 14), "true/true/true"},
      {"day", LocalDate(2010, 2, 14), "true/false/false"},
      {"hours", LocalDate(2009, 2, 14, 12), "true/true/false/true"},
      {"night", LocalDate(2009, 2, 14, 23), "true"},
      {"night", LocalDate(2009, 2, 14, 12), "false"},
  };
  for (const Case& c : cases) {
    gNow = c.when;
    NET_SetPACClock(c.when ? TestClock : nullptr);
    EXPECT_EQ(Ask(std::string("http://") + c.check + "/"), c.answer) << c.check << " at " << c.when;
  }
}

TEST_F(ProxyScript, TheScriptGetsTheDecodedEscapedAddressAndTheMethod) {
  LoadScript(kChecks);
  // %22 arrives as a quote and %5C as a backslash. Both mean something inside a script string, so
  // this shows that the address reaches the function whole.
  EXPECT_EQ(Ask("http://echo/a%22b%5Cc"), "http://echo/a\"b\\c GET");
  // The host argument carries neither user nor port, or the comparison with 'echo' would fail,
  // while the address keeps both.
  EXPECT_EQ(Ask("http://user@echo:81/x", 1), "http://user@echo:81/x POST");
  EXPECT_EQ(Ask("http://echo/", 99), "http://echo/ ");
}

TEST_F(ProxyScript, AGoodScriptIsSavedForTheUserOnly) {
  ASSERT_EQ(mkdir((dir_ / ".corvanis").c_str(), 0700), 0);
  LoadScript("function FindProxyForURL(u, h) { return 'PROXY p:8080'; }");
  EXPECT_EQ(Ask("http://h/"), "PROXY p:8080");
  std::string saved = dir_ / ".corvanis/proxyconf";
  EXPECT_EQ(cvtest::ReadFile(saved), "function FindProxyForURL(u, h) { return 'PROXY p:8080'; }");
  struct stat st;
  ASSERT_EQ(stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProxyScript, AScriptWithErrorsGivesNoProxiesAndSaysSo) {
  LoadScript("function FindProxyForURL(u, h) { return 'PROXY p:8080' ");
  EXPECT_EQ(Ask("http://h/"), "(null)");
  bool said = false;
  for (const std::string& a : Alerts())
    said = said || a.rfind("The proxy automatic configuration file has errors:", 0) == 0;
  EXPECT_TRUE(said);
}

TEST_F(ProxyScript, ThrowsAndNonStringsGiveNull) {
  LoadScript("function FindProxyForURL(u, h) { if (h == 'n') return 3; throw 'x'; }");
  EXPECT_EQ(Ask("http://n/"), "(null)");
  EXPECT_EQ(Ask("http://t/"), "(null)");
}

TEST_F(ProxyScript, UnrequestedScriptsAreIgnored) {
  URLRecord* r = Make("data:application/x-zq-proxy-autoconfig,function FindProxyForURL(){return 'PROXY x:1'}");
  Run(r);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts()[0].rfind("Warning:\n\nServer sent an unrequested proxy automatic", 0), 0u);
  EXPECT_EQ(NET_PACText(), nullptr);
}

TEST_F(ProxyScript, AnInternalMailcapEntryHandsConfigScriptsToTheConverter) {
  // Drops the entry made in SetUp too, so the alert below can only come about through the mailcap
  // viewer.
  NET_FreeConverterRegistry();
  NET_RegisterMailcapViewer("application/x-javascript-config", nullptr, "internal", 0);
  Run(Make("data:application/x-javascript-config,function FindProxyForURL(){return 'PROXY x:1'}"));
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0].rfind("Warning:\n\nServer sent an unrequested proxy automatic", 0), 0u);
}

// The script from nginx: the page load waits for it, then tries the dead
// proxy the script names first and falls over to a direct connection.
TEST_F(ProxyScript, ServedScriptHoldsTheLoadThenFailsOverToDirect) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html", "<p>hello</p>"));
  // A free port has no listener, so connecting to it is refused and the failover starts.
  int dead = cvtest::FreePort();
  ASSERT_TRUE(cvtest::WriteFile(
      nginx.root() + "/proxy.pac",
      "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" + std::to_string(dead) + "; DIRECT'; }"));
  // The empty types block switches off nginx's mapping of file endings for this address, so
  // default_type decides and the reply carries the type the converter is registered for.
  ASSERT_TRUE(nginx.Start({"location = /proxy.pac { types { } default_type application/x-zq-proxy-autoconfig; }"}))
      << nginx.error();
  NET_SetProxyType(2);
  NET_SetProxy(7, (nginx.url() + "/proxy.pac").c_str());
  NET_SetProxyScriptLoaded(false);
  URLRecord* r = Make(nginx.url() + "/page.html");
  EXPECT_GE(Run(r), 0);
  // Only the page is captured: the script's own fetch goes to the converter and leaves nothing
  // here.
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<p>hello</p>");
  ASSERT_NE(NET_PACText(), nullptr);
  NET_SetProxy(7, nullptr);
}

// A data: script can be complete before the call that asked for it returns, so the held load might
// be started both by that call and by the script's arrival. One exit and one capture, even after
// 50 further polls, show that it ran once.
TEST_F(ProxyScript, AScriptFetchedAtOnceRunsTheHeldLoadOnce) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html", "<p>once</p>"));
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  NET_SetProxyType(2);
  NET_SetProxy(7, "data:application/x-zq-proxy-autoconfig,function FindProxyForURL(u, h) { return 'DIRECT'; }");
  NET_SetProxyScriptLoaded(false);
  EXPECT_GE(Run(Make(nginx.url() + "/page.html")), 0);
  for (int i = 0; i < 50; ++i) NET_PollConnections(-1, 2);
  EXPECT_EQ(Exits().size(), 1u);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<p>once</p>");
  ASSERT_NE(NET_PACText(), nullptr);
  NET_SetProxy(7, nullptr);
}

// nginx could serve the page, but the script's port has no listener and the lock forbids going
// direct. The load ends with NET_PROXY_NOT_FOUND, without content and after a single call of its
// exit routine.
TEST_F(ProxyScript, WithFailoverLockedAnUnreachableScriptRefusesTheLoad) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html", "<p>hello</p>"));
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  NET_LockPACFailover();
  NET_SetProxyType(2);
  NET_SetProxy(7, ("http://127.0.0.1:" + std::to_string(cvtest::FreePort()) + "/proxy.pac").c_str());
  NET_SetProxyScriptLoaded(false);
  URLRecord* r = Make(nginx.url() + "/page.html");
  EXPECT_EQ(Run(r), NET_PROXY_NOT_FOUND);
  EXPECT_TRUE(Captures().empty());
  EXPECT_EQ(Exits().size(), 1u);
  NET_SetProxy(7, nullptr);
}

}  // namespace
}  // namespace nettest
