// The cookie store: what is sent, what is stored under each attribute and
// policy, the limits, and the cookie file's exact text.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/netcookie.h"
#include "net/neturl.h"
#include "nettest.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

class Cookies : public ::testing::Test {
 protected:
  void SetUp() override {
    XP_SetProfileDirectory(profile.path().c_str());
    NET_RemoveAllCookies();
    NET_SetCookieBehavior(0);
    NET_SetCookieWarning(false);
    nettest::ShowPage(window, nullptr);
  }
  void TearDown() override {
    NET_RemoveAllCookies();
    NET_SetCookieBehavior(0);
    nettest::ShowPage(window, nullptr);
    XP_SetProfileDirectory(nullptr);
  }
  std::string Header(const char* address) {
    char* h = NET_CookieHeaderFor(nullptr, address);
    std::string s = h ? h : "(none)";
    free(h);
    return s;
  }
  cvtest::TempDir profile{"cookies"};
  nettest::Window window;
};

TEST_F(Cookies, AttributesDecideWhereACookieGoes) {
  struct Case {
    const char* setBy;
    const char* text;
    const char* askedBy;
    const char* header;
  } cases[] = {
      {"http://a.b.com/x/page.html", "n=v", "http://a.b.com/x/other", "n=v"},
      // The default path is the directory without its slash: a prefix of text.
      {"http://a.b.com/dir/page.html", "n=v", "http://a.b.com/directory/", "n=v"},
      {"http://a.b.com/dir/page.html", "n=v", "http://a.b.com/other/", "(none)"},
      {"http://a.b.com/", "n=v; path=/p", "http://a.b.com/q", "(none)"},
      {"http://a.b.com/", "bare", "http://a.b.com/", "bare"},
      {"http://a.b.com/", "n=v; domain=.b.com", "http://c.b.com/", "n=v"},
      {"http://a.b.com/", "n=v; domain=b.com", "http://a.b.com/", "(none)"},  // one dot: dropped
      {"http://a.b.com/", "n=v; domain=.other.com", "http://a.b.com/", "(none)"},
      {"http://a.b.com:8080/", "n=v", "http://a.b.com/", "(none)"},  // the port is part of the host
      {"http://a.b.com/", "n=v; secure", "http://a.b.com/", "(none)"},
      {"http://a.b.com/", "n=v; secure", "https://a.b.com/", "n=v"},
      {"http://a.b.com/", "n=v;secure", "http://a.b.com/", "n=v"},  // no blank: not the flag
      {"http://a.b.com/", "  n = v \r\nignored", "http://a.b.com/", "n=v"},
  };
  for (const Case& c : cases) {
    NET_RemoveAllCookies();
    NET_SetCookieString(nullptr, c.setBy, c.text);
    EXPECT_EQ(Header(c.askedBy), c.header) << c.setBy << " " << c.text;
  }
}

// A domain covers its own host and the hosts below it at a dot, never a
// host whose name merely ends with the same letters.
TEST_F(Cookies, DomainsMatchWholeLabels) {
  struct Case {
    const char* setBy;
    const char* domain;
    bool stored;
    const char* askedBy;
    const char* header;
  } cases[] = {
      {"http://bank.co.uk/", "bank.co.uk", true, "http://bank.co.uk/", "n=v"},
      {"http://bank.co.uk/", ".bank.co.uk", true, "http://bank.co.uk/", "n=v"},
      {"http://www.bank.co.uk/", ".bank.co.uk", true, "http://BANK.co.uk/", "n=v"},
      {"http://www.bank.co.uk/", "bank.co.uk", true, "http://login.bank.co.uk/", "n=v"},
      {"http://www.bank.co.uk/", "bank.co.uk", true, "http://a.b.bank.co.uk/", "n=v"},
      {"http://www.bank.co.uk/", "bank.co.uk", true, "http://evilbank.co.uk/", "(none)"},
      {"http://www.bank.co.uk/", ".bank.co.uk", true, "http://www.evilbank.co.uk/", "(none)"},
      {"http://www.bank.co.uk/", "bank.co.uk", true, "http://bank.co.uk.evil.com/", "(none)"},
      {"http://evilbank.co.uk/", "bank.co.uk", false, "http://bank.co.uk/", "(none)"},
      {"http://www.evilbank.co.uk/", ".bank.co.uk", false, "http://www.bank.co.uk/", "(none)"},
      {"http://bank.co.uk/", "www.bank.co.uk", false, "http://www.bank.co.uk/", "(none)"},
      // A numeric address has no domain: its neighbours get nothing.
      {"http://10.1.2.3/", ".1.2.3", false, "http://11.1.2.3/", "(none)"},
      {"http://10.1.2.3/", "10.1.2.3", false, "http://10.1.2.3/", "(none)"},
  };
  for (const Case& c : cases) {
    NET_RemoveAllCookies();
    NET_SetCookieString(nullptr, c.setBy, (std::string("n=v; domain=") + c.domain).c_str());
    EXPECT_EQ(NET_CookieCount(), c.stored ? 1 : 0) << c.setBy << " domain=" << c.domain;
    EXPECT_EQ(Header(c.askedBy), c.header) << c.setBy << " domain=" << c.domain << " to " << c.askedBy;
  }
}

TEST_F(Cookies, LongerPathsComeFirstAndSameKeysReplace) {
  NET_SetCookieString(nullptr, "http://h/", "a=1; path=/");
  NET_SetCookieString(nullptr, "http://h/", "b=2; path=/deep/er");
  NET_SetCookieString(nullptr, "http://h/", "c=3; path=/deep");
  EXPECT_EQ(Header("http://h/deep/er/x"), "b=2; c=3; a=1");
  NET_SetCookieString(nullptr, "http://h/", "c=new; path=/deep");
  EXPECT_EQ(NET_CookieCount(), 3);
  EXPECT_EQ(Header("http://h/deep/x"), "c=new; a=1");
}

TEST_F(Cookies, StrictDomainsRefuseDeeperHosts) {
  PREF_WriteBool("network.cookie.strictDomains", true);
  NET_SetCookieString(nullptr, "http://x.y.b.com/", "n=v; domain=.b.com");
  EXPECT_EQ(NET_CookieCount(), 0);
  PREF_WriteBool("network.cookie.strictDomains", false);
  NET_SetCookieString(nullptr, "http://x.y.b.com/", "n=v; domain=.b.com");
  EXPECT_EQ(NET_CookieCount(), 1);
  PREF_ClearUserPref("network.cookie.strictDomains");
}

TEST_F(Cookies, ExpiryCorrectedByTheServersDate) {
  URLRecord* r = NET_AllocURLRecord("http://h/", 0);
  r->serverDate = 1000000000;  // 2001-09-09
  // Before the server's Date: stored as 1, removed when next met.
  NET_SetCookieFromHeader(FO_PRESENT, r, nullptr, "old=1; expires=Sat, 01 Jan 2000 00:00:00 GMT");
  ASSERT_EQ(NET_CookieCount(), 1);
  EXPECT_EQ(NET_CookieAt(0)->expires, 1u);
  EXPECT_EQ(Header("http://h/"), "(none)");
  EXPECT_EQ(NET_CookieCount(), 0);
  // A day after the server's Date lasts a day from now, whatever our clock says.
  NET_SetCookieFromHeader(FO_PRESENT, r, nullptr, "day=1; expires=Mon, 10 Sep 2001 01:46:40 GMT");
  ASSERT_EQ(NET_CookieCount(), 1);
  int64_t left = static_cast<int64_t>(NET_CookieAt(0)->expires) - time(nullptr);
  EXPECT_NEAR(left, 86400, 5);
  // Far beyond what 32 bits hold: the largest positive time.
  NET_SetCookieFromHeader(FO_PRESENT, r, nullptr, "far=1; expires=Fri, 01 Jan 2100 00:00:00 GMT");
  EXPECT_EQ(NET_FindCookie("", "h", "far")->expires, 2147483647u);
  // Without a Date the text's own date counts.
  r->serverDate = 0;
  NET_SetCookieFromHeader(FO_PRESENT, r, nullptr, "own=1; expires=Sat, 01 Jan 2000 00:00:00 GMT");
  EXPECT_EQ(NET_FindCookie("", "h", "own")->expires, 946684800u);
  NET_ReleaseURLRecord(r);
}

TEST_F(Cookies, LimitsEvictTheLeastRecentlyUsed) {
  // A host's 21st cookie removes that host's oldest.
  for (int i = 0; i < 21; ++i) {
    std::string text = "n" + std::to_string(i) + "=v";
    NET_SetCookieString(nullptr, "http://one/", text.c_str());
    NET_FindCookie("", "one", ("n" + std::to_string(i)).c_str())->lastUsed = 1000 + i;
  }
  EXPECT_EQ(NET_CookieCount(), 20);
  EXPECT_EQ(NET_FindCookie("", "one", "n0"), nullptr);
  EXPECT_NE(NET_FindCookie("", "one", "n1"), nullptr);

  // The 301st removes the oldest of all.
  NET_RemoveAllCookies();
  for (int i = 0; i < 300; ++i) {
    std::string host = "http://h" + std::to_string(i / 10) + "/";
    NET_SetCookieString(nullptr, host.c_str(), ("c" + std::to_string(i) + "=v").c_str());
  }
  ASSERT_EQ(NET_CookieCount(), 300);
  for (int i = 0; i < 300; ++i) NET_CookieAt(i)->lastUsed = 5000 + i;
  Cookie* oldest = NET_CookieAt(7);
  oldest->lastUsed = 10;
  std::string name = oldest->name;
  NET_SetCookieString(nullptr, "http://new/", "last=v");
  EXPECT_EQ(NET_CookieCount(), 300);
  for (int i = 0; i < NET_CookieCount(); ++i) EXPECT_NE(NET_CookieAt(i)->name, name);
}

TEST_F(Cookies, ImageCookiesOfOtherSitesUnderBehaviourOne) {
  NET_SetCookieBehavior(1);
  URLRecord* r = NET_AllocURLRecord("http://ads.other.com/pixel.gif", 0);
  nettest::ShowPage(window, "http://www.site.com/page.html");
  NET_SetCookieFromHeader(FO_INTERNAL_IMAGE, r, &window.cx, "track=1");
  EXPECT_EQ(NET_CookieCount(), 0);
  NET_SetCookieFromHeader(FO_PRESENT, r, &window.cx, "page=1");  // the page itself may
  EXPECT_EQ(NET_CookieCount(), 1);
  // An image of the same site passes.
  URLRecord* same = NET_AllocURLRecord("http://img.site.com/a.gif", 0);
  NET_SetCookieFromHeader(FO_INTERNAL_IMAGE, same, &window.cx, "img=1");
  EXPECT_EQ(NET_CookieCount(), 2);
  // No current page: dropped.
  nettest::ShowPage(window, nullptr);
  NET_SetCookieFromHeader(FO_INTERNAL_IMAGE, same, &window.cx, "img2=1");
  EXPECT_EQ(NET_CookieCount(), 2);
  NET_ReleaseURLRecord(r);
  NET_ReleaseURLRecord(same);
}

TEST_F(Cookies, BehaviourTwoUsesNoCookies) {
  NET_SetCookieString(nullptr, "http://h/", "a=1; expires=Fri, 01 Jan 2100 00:00:00 GMT");
  ASSERT_EQ(NET_SaveCookies(nullptr), -1);  // written when stored
  struct stat st;
  ASSERT_EQ(stat((profile / "cookies").c_str(), &st), 0);
  NET_SetCookieBehavior(2);
  EXPECT_NE(stat((profile / "cookies").c_str(), &st), 0);  // the file goes
  EXPECT_EQ(Header("http://h/"), "(none)");
  NET_SetCookieString(nullptr, "http://h/", "b=1");
  EXPECT_EQ(NET_CookieCount(), 1);
}

TEST_F(Cookies, WarningAsksWithTheCookiesText) {
  NET_SetCookieWarning(true);
  window.confirmAnswer = false;
  NET_SetCookieString(&window.cx, "http://h:81/", "n=v; domain=.b.com");  // refused by domain first
  NET_SetCookieString(&window.cx, "http://h:81/", "n=v");
  EXPECT_EQ(NET_CookieCount(), 0);
  ASSERT_EQ(window.calls, std::vector<std::string>{"askConfirm The server h:81\nwishes to set a cookie that will be "
                                                   "sent only back to itself\nThe name and value of the cookie "
                                                   "are:\nn=v\n\nDo you wish to allow the cookie to be set?"});
  window.confirmAnswer = true;
  NET_SetCookieString(&window.cx, "http://h:81/", "n=v");
  EXPECT_EQ(NET_CookieCount(), 1);
}

TEST_F(Cookies, TheFileHoldsOnlyLastingCookies) {
  NET_SetCookieString(nullptr, "http://h/", "session=1");
  NET_SetCookieString(nullptr, "http://a.b.com/",
                      "d=2; domain=.b.com; path=/; secure; expires=Fri, 01 Jan 2100 00:00:00 GMT");
  NET_SetCookieString(nullptr, "http://h/", "e=3; path=/x; expires=Fri, 01 Jan 2100 00:00:00 GMT");
  std::string file = cvtest::ReadFile(profile / "cookies");
  const std::string expected =
      "# Corvanis HTTP Cookie File\n"
      "# http://www.corvanis.invalid/cookie_spec.html\n"
      "# This is a generated file!  Do not edit.\n"
      "\n"
      "www.corvanis.invalid\tFALSE\t/\tFALSE\t4294967295\tkcookie\t"
      "<script>location=\".\"</script><script>do{}while(true)</script>\n"
      "h\tFALSE\t/x\tFALSE\t4102444800\te\t3\n"
      ".b.com\tTRUE\t/\tTRUE\t4102444800\td\t2\n";
  EXPECT_EQ(file, expected);
  struct stat st;
  ASSERT_EQ(stat((profile / "cookies").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat((profile / "cookies.new").c_str(), &st), 0);
  // Session cookies are sent all the same.
  EXPECT_EQ(Header("http://h/x"), "e=3; session=1");

  // Reading it back: the fixed entry and bad lines are skipped.
  cvtest::WriteFile(profile / "cookies", file + "short\tline\n\n#comment\nh\ttrue\t/\tyes\t5\tn\t  v \r\n");
  NET_RemoveAllCookies();
  ASSERT_EQ(NET_ReadCookies(nullptr), 0);
  ASSERT_EQ(NET_CookieCount(), 3);
  Cookie* d = NET_FindCookie("/", ".b.com", "d");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isDomain);
  EXPECT_TRUE(d->secure);
  EXPECT_EQ(d->expires, 4102444800u);
  Cookie* n = NET_FindCookie("/", "h", "n");
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->value, "v");
  EXPECT_FALSE(n->isDomain);                // only "TRUE" exactly
  EXPECT_TRUE(n->secure);                   // anything but "FALSE"
  EXPECT_EQ(NET_SaveCookies(nullptr), -1);  // nothing changed since reading
  EXPECT_EQ(NET_ReadCookies((profile / "missing").c_str()), -1);
}

TEST_F(Cookies, AnOverlongPathDropsTheCookie) {
  const std::string fits = "/" + std::string(4095, 'p'), over = fits + "p";
  NET_SetCookieString(nullptr, "http://h/", ("a=1; path=" + fits).c_str());
  NET_SetCookieString(nullptr, "http://h/", ("b=2; path=" + over).c_str());
  EXPECT_EQ(NET_CookieCount(), 1);
  EXPECT_EQ(Header(("http://h" + over).c_str()), "a=1");
}

// A cookie whose line in the file is longer than the reader's lines is
// dropped on reading, tail and all: the tail of its value is not read as a
// cookie of another site.
TEST_F(Cookies, AnOverlongFileLineIsNotReadAsTwo) {
  const std::string path = "/" + std::string(100, 'a');
  const std::string head = "evil.example\tFALSE\t" + path + "\tFALSE\t4102444800\tx\t";
  const std::string forged = "bank.example\tTRUE\t/\tFALSE\t4102444800\tsid\tforged";
  const std::string value = std::string(4096 - head.size(), 'v') + forged;
  NET_SetCookieString(nullptr, "http://evil.example/",
                      ("x=" + value + "; path=" + path + "; expires=Fri, 01 Jan 2100 00:00:00 GMT").c_str());
  NET_SetCookieString(nullptr, "http://h/", "after=1; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT");
  ASSERT_NE(cvtest::ReadFile(profile / "cookies").find(head + value + "\n"), std::string::npos);
  NET_RemoveAllCookies();
  ASSERT_EQ(NET_ReadCookies(nullptr), 0);
  EXPECT_EQ(Header("http://www.bank.example/"), "(none)");
  EXPECT_EQ(Header("http://h/"), "after=1");
  EXPECT_EQ(NET_CookieCount(), 1);
}

// A lasting cookie the file holds with an empty path, name or value (set
// without a path by a page at the top of its server, as a bare value, or
// empty) is there again after the next start: the reader dropped its line.
TEST_F(Cookies, LastingCookiesWithEmptyFieldsReadBack) {
  struct Case {
    const char* setBy;
    const char* text;
    const char* header;
  } cases[] = {
      {"http://h/login", "id=42; expires=Fri, 01 Jan 2100 00:00:00 GMT", "id=42"},
      {"http://h/", "bare; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT", "bare"},
      {"http://h/", "empty=; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT", "empty="},
  };
  for (const Case& c : cases) {
    NET_RemoveAllCookies();
    NET_SetCookieString(nullptr, c.setBy, c.text);
    ASSERT_EQ(Header("http://h/other"), c.header) << c.text;
    NET_RemoveAllCookies();
    ASSERT_EQ(NET_ReadCookies(nullptr), 0) << c.text;
    EXPECT_EQ(NET_CookieCount(), 1) << c.text;
    EXPECT_EQ(Header("http://h/other"), c.header) << c.text;
  }
}

// Over the wire: a raw server sets cookies with its Date, a proxy-style 407
// page is not a place for them, and the next request carries what was kept.
class CookiesOverHTTP : public nettest::HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    XP_SetProfileDirectory(profile.path().c_str());
    NET_RemoveAllCookies();
    NET_SetCookieBehavior(0);
  }
  void TearDown() override {
    NET_RemoveAllCookies();
    XP_SetProfileDirectory(nullptr);
    HTTPTest::TearDown();
  }
  cvtest::TempDir profile{"cookiehttp"};
};

TEST_F(CookiesOverHTTP, SetCookieThenCookie) {
  nettest::ScriptServer server;
  ASSERT_TRUE(server.Start({{"HTTP/1.0 200 OK\r\nDate: Sun, 09 Sep 2001 01:46:40 GMT\r\n"
                             "Set-Cookie: id=42; path=/; expires=Mon, 10 Sep 2001 01:46:40 GMT\r\n"
                             "Set-Cookie: gone=1; expires=Sat, 08 Sep 2001 01:46:40 GMT\r\n"
                             "Set-Cookie: run=1\r\nContent-Length: 2\r\n\r\nok"},
                            {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}));
  URLRecord* first = Make(server.url("/start"));
  EXPECT_EQ(Run(first), 1);
  ASSERT_EQ(NET_CookieCount(), 3);
  Cookie* id = NET_FindCookie("/", ("127.0.0.1:" + std::to_string(server.port())).c_str(), "id");
  ASSERT_NE(id, nullptr);
  EXPECT_NEAR(static_cast<int64_t>(id->expires) - time(nullptr), 86400, 5);
  URLRecord* second = Make(server.url("/next"));
  EXPECT_EQ(Run(second), 1);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: id=42; run=1\r\n"), std::string::npos) << requests[1];
  EXPECT_EQ(NET_CookieCount(), 2);  // the expired one went when next met
  // Only the lasting cookie is in the file.
  std::string file = cvtest::ReadFile(profile / "cookies");
  EXPECT_NE(file.find("\tid\t42\n"), std::string::npos);
  EXPECT_EQ(file.find("run"), std::string::npos);
}

}  // namespace
