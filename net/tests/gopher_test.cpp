// The gopher client against a python gopher server on loopback (menus,
// index searches, CSO answers, documents in slow pieces) and the load
// routine of remote-terminal addresses.
#include <gtest/gtest.h>
#include "tests/support/gopher_fixture.h"

#include <string>
#include <vector>

#include "httptest.h"
#include "net/neterror.h"
#include "net/netsock.h"
#include "net/protocols/gopher.h"
#include "runtime/frontend/fewindows.h"

namespace nettest {
namespace {

// One call of the terminal hook, kept as strings so that it can be checked after the load has
// ended.
struct Terminal {
  int kind;
  std::string host, port, user;
};
// The hook is a plain function with no argument for a test object, so its calls are collected in a
// global.
std::vector<Terminal> gTerminals;
void RecordTerminal(ViewContext*, int kind, const char* host, const char* port, const char* user) {
  // A std::string cannot be built from a null pointer. The marker also keeps a missing port or
  // user distinct from an empty one.
  gTerminals.push_back({kind, host ? host : "(null)", port ? port : "(null)", user ? user : "(null)"});
}

// Runs loads through the HTTP test base with the gopher module registered and the front end's
// terminal call replaced by a recorder. No real terminal is started.
class Gopher : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterGopherModule();
    // Alerts and recorded terminals outlive a single test, so they are emptied here, or counts
    // such as "exactly one alert" would include earlier tests.
    Alerts().clear();
    gTerminals.clear();
    FE_WindowOps ops = {};
    ops.startRemoteTerminal = RecordTerminal;
    FE_InstallWindowOps(ops);
  }
  // The document of the load, its exit status in *status.
  std::string Page(const std::string& address, int32_t* status) {
    // A load that fails early may add no capture. Comparing the count returns an empty page then,
    // instead of the document of the previous load.
    size_t before = Captures().size();
    *status = Run(Make(address));
    return Captures().size() > before ? Captures().back().bytes : "";
  }
};

// A menu line is a type character and title, then selector, host and port, separated by tabs. The
// type picks the icon and the form of the link: 8 and T become telnet and tn3270 addresses with
// the selector as user name, w uses the selector itself as the address, and i gives plain text
// indented by seven blanks. Port 0 is left out of the address, and fields after the port are
// ignored. Type 3 and a line without a host give nothing.
TEST(GopherLines, MenuLinesBecomeLinks) {
  struct Case {
    const char* line;
    const char* html;
  } cases[] = {
      {"1Docs\t/docs\th\t70",
       "<A HREF=\"gopher://h:70/1/docs\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\"> Docs</A>\n"},
      {"0Read me\t/r m.txt\th\t0  ",
       "<A HREF=\"gopher://h/0/r%20m.txt\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-text\"> Read me</A>\n"},
      {"IPic\t/p.gif\th\t7070\textra",
       "<A HREF=\"gopher://h:7070/I/p.gif\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-image\"> Pic</A>\n"},
      {"7Find\t/f\th\t70",
       "<A HREF=\"gopher://h:70/7/f\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-index\"> Find</A>\n"},
      {"xOdd\t/o\th\t70",
       "<A HREF=\"gopher://h:70/x/o\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-unknown\"> Odd</A>\n"},
      {"iJust text\t\terror.host\t1", "       Just text\n"},
      {"0\t/x\th\t70", "       \n"},
      {"3Gone\t\terror.host\t1", ""},
      {"1Bad\t/b\terror.host\t70", "Error: Bad"},
      {"1No host\t/b\t\t70", ""},
      {"8Term\tme\tth\t23",
       "<A HREF=\"telnet://me@th:23/\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-telnet\"> Term</A>\n"},
      {"8Term\t\tth\t23",
       "<A HREF=\"telnet://th:23/\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-telnet\"> Term</A>\n"},
      {"TBig\tme\tth\t0",
       "<A HREF=\"tn3270://me@th/\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-telnet\"> Big</A>\n"},
      {"hWeb\tURL:http://x/\th\t70",
       "<A HREF=\"gopher://h:70/hURL%3Ahttp%3A//x/\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-text\"> "
       "Web</A>\n"},
      {"wWeb\thttp://x/\th\t70",
       "<IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-text\"><A HREF=\"http://x/\">Web</A>\n"},
      // No tab: the text as it stands; markup from the server stays text.
      {"1plain words", "plain words"},
      {"i<script>alert(1)</script> & more", "&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"},
      // The item type goes into the address too: a quote cannot end it.
      {"\"x\t/s\th\t70",
       "<A HREF=\"gopher://h:70/%22/s\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-unknown\"> x</A>\n"},
      {"1<b>x</b>\t/s\"><script>\th\t70",
       "<A HREF=\"gopher://h:70/1/s%22%3E%3Cscript%3E\"><IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\"> "
       "&lt;b&gt;x&lt;/b&gt;</A>\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NET_GopherMenuLine(c.line), c.html) << c.line;
}

TEST_F(Gopher, AMenuFromTheServer) {
  cvtest::GopherServer server;
  // The lone "." ends the menu and must not show up in the page. The link's port 70 comes from the
  // menu text, not from the test server, whose link is not followed here.
  server.answers["/"] = "1Docs\t/docs\t127.0.0.1\t70\r\niHello\t\terror.host\t1\r\n.\r\n";
  server.answers["/empty"] = ".\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  int32_t status = 0;
  std::string page = Page(server.url("/"), &status);
  EXPECT_GE(status, 0);
  EXPECT_EQ(Captures().back().type, "text/html");
  EXPECT_EQ(page,
            "<H1>Gopher Menu</H1>\n<PRE><A HREF=\"gopher://127.0.0.1:70/1/docs\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=\"internal-gopher-menu\"> Docs</A>\n       Hello\n");
  EXPECT_EQ(Captures().back().completed, 1);
  page = Page(server.url("/1/empty"), &status);
  // The heading is written even when the menu holds just its end mark; the message then takes the
  // place of the entries.
  EXPECT_EQ(page, "<H1>Gopher Menu</H1>\n<PRE>Server returned no data");
  // The item type is part of the address but not of the request: "/1/empty" asks the server for
  // "/empty".
  EXPECT_EQ(server.Selectors(), (std::vector<std::string>{"/", "/empty"}));
}

// Covers both halves of a search: an address without a query yields a form, and one with "?" sends
// the words to the server.
TEST_F(Gopher, IndexAndCsoSearches) {
  cvtest::GopherServer server;
  // An index search is sent as selector, tab and words, with "+" turned back into a blank:
  // "/7/idx?a+b" asks for "/idx", a tab and "a b".
  server.answers["/idx\ta b"] = "0Hit\t/hit\th\t70\r\n.\r\n";
  // The number after -200 tells the entries apart. When it changes from 1 to 2 a new heading
  // starts, and the further fields of the entry go into the PRE block below it.
  server.answers["query ann"] =
      "-200:1:name:Ann <A>\r\n-200:1:phone:555\r\n-200:2:name:Bob\r\n-200:2:phone:777\r\n200:Ok.\r\n";
  server.answers["query nobody"] = "501:No matches to your query.\r\n";
  // This answer stops without a closing status line such as "200:Ok.", so the load has to count as
  // broken off.
  server.answers["query cut"] = "-200:1:name:Ann\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  int32_t status = 0;
  std::string page = Page(server.url("/7/idx"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(page.find("<TITLE>Gopher Index gopher://127.0.0.1:"), std::string::npos) << page;
  EXPECT_NE(page.find("This is a searchable Gopher index."), std::string::npos);
  EXPECT_NE(page.find("<ISINDEX>"), std::string::npos);
  page = Page(server.url("/2/ph"), &status);
  EXPECT_NE(page.find("CSO Search</H1>\nA CSO database usually contains a phonebook or directory."), std::string::npos)
      << page;
  // Both forms are made locally. This must be checked before the searches below add their
  // requests.
  EXPECT_TRUE(server.Selectors().empty());

  page = Page(server.url("/7/idx?a+b"), &status);
  EXPECT_GE(status, 0);
  EXPECT_NE(page.find("gopher://h:70/0/hit"), std::string::npos) << page;
  page = Page(server.url("/2/ph?ann"), &status);
  EXPECT_GE(status, 0);
  EXPECT_EQ(page,
            "<H1>CSO Search Results</H1>\n<PRE></PRE><H2>name:Ann &lt;A&gt;\n</H2><PRE>phone:555\n</PRE><H2>name:Bob\n"
            "</H2><PRE>phone:777\n");
  page = Page(server.url("/2/ph?nobody"), &status);
  // A refusal from the server is shown as a heading, with the leading "501:" removed; it replaces
  // the list of entries.
  EXPECT_EQ(page, "<H1>CSO Search Results</H1>\n<PRE><H2>No matches to your query.</H2>");
  page = Page(server.url("/2/ph?cut"), &status);
  EXPECT_EQ(status, -220);
  EXPECT_EQ(Captures().back().aborted, 1);
  // The CSO requests hold "query" and the words but not the "/ph" of the address, unlike the index
  // search, which sends its selector.
  EXPECT_EQ(server.Selectors(), (std::vector<std::string>{"/idx\ta b", "query ann", "query nobody", "query cut"}));
}

TEST_F(Gopher, DocumentsPassThroughInSlowPieces) {
  cvtest::GopherServer server;
  std::string text;
  // Stops at the first line that reaches 200000 bytes. At 16384 bytes a piece that takes at least
  // 13 pieces, so the client has to resume reading many times.
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + "\r\n";
  server.answers["/big.txt"] = text;
  // The explicit length keeps the zero byte and the two after it; without it the string would end
  // after "GIF89a". The comparison below thus shows that binary data is not cut at a zero.
  server.answers["/pic"] = std::string("GIF89a\0\1\2", 9);
  server.pieceSize = 16384;
  ASSERT_TRUE(server.Start()) << server.error();
  int32_t status = 0;
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 200 KB.
  EXPECT_TRUE(Page(server.url("/0/big.txt"), &status) == text);
  EXPECT_GE(status, 0);
  EXPECT_EQ(Captures().back().type, "text/plain");
  EXPECT_TRUE(Page(server.url("/I/pic"), &status) == std::string("GIF89a\0\1\2", 9));
  EXPECT_EQ(Captures().back().type, "image/gif");
}

TEST_F(Gopher, AMenuLinePastTheLimitEndsTheLoad) {
  cvtest::GopherServer server;
  // One line of twice the limit with no line end inside it, so the client cannot hand on a
  // complete line before the limit is passed.
  server.answers["/"] = "i" + std::string(2 * kMaxServerReply, 'x') + "\r\n.\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  int32_t status = 0;
  Page(server.url("/"), &status);
  EXPECT_EQ(status, NET_RECEIVE_ERROR);
}

// Refusal must come before any connection: each address gives an error status and one alert, and
// the server sees no request.
TEST_F(Gopher, RefusedAddressesContactNobody) {
  cvtest::GopherServer server;
  ASSERT_TRUE(server.Start()) << server.error();
  // 65561 is 65536 + 25 and -65511 is 25 - 65536, so both would turn into port 25 if cut to 16
  // bits; the long number overflows the usual integer types. The last two addresses decode to line
  // breaks, which would split the one-line request in two. They name the test server itself, so an
  // empty selector list shows that nothing was sent.
  for (std::string address :
       {std::string("gopher://127.0.0.1:25/1/"), std::string("gopher://127.0.0.1:119/"),
        std::string("gopher://127.0.0.1:65561/1/"), std::string("gopher://127.0.0.1:-65511/"),
        std::string("gopher://127.0.0.1:99999999999999999999/"), server.url("/0a%0D%0Ab"), server.url("/0a%0Ab")}) {
    Alerts().clear();
    int32_t status = 0;
    Page(address, &status);
    EXPECT_EQ(status, NET_UNRECOGNIZED_URL) << address;
    ASSERT_EQ(Alerts().size(), 1u) << address;
    EXPECT_NE(Alerts()[0].find("This Location (URL) is not recognized"), std::string::npos);
  }
  EXPECT_TRUE(server.Selectors().empty());
  // The default gopher port, written out or left off, has to remain allowed.
  EXPECT_FALSE(NET_GopherPortForbidden("gopher://h:70/"));
  EXPECT_FALSE(NET_GopherPortForbidden("gopher://h/"));
}

// The scheme picks the kind: 1 for telnet, 2 for tn3270, 3 for rlogin. The parts are trimmed
// before they reach the hook: "992x" becomes 992, "me%20x" ends at its decoded blank, "u:secret"
// loses the password, and a host ends at ";".
TEST_F(Gopher, TerminalAddressesStartTheFrontEndsTerminal) {
  struct Case {
    const char* address;
    int kind;
    const char* host;
    const char* port;
    const char* user;
  } cases[] = {
      {"telnet://u@h:23", 1, "h", "23", "u"},
      {"telnet://h/", 1, "h", "(null)", "(null)"},
      {"tn3270://big.host:992x/", 2, "big.host", "992", "(null)"},
      {"rlogin://me%20x@h", 3, "h", "(null)", "me"},
      {"telnet://u:secret@h:23/", 1, "h", "23", "u"},
      {"telnet://h;rm%20-rf/", 1, "h", "(null)", "(null)"},
  };
  for (const Case& c : cases) {
    gTerminals.clear();
    // These loads return 2 whether or not a terminal starts, as the cases further down show, so
    // the recorded calls are the real check.
    EXPECT_EQ(Run(Make(c.address)), 2) << c.address;
    ASSERT_EQ(gTerminals.size(), 1u) << c.address;
    EXPECT_EQ(gTerminals[0].kind, c.kind) << c.address;
    EXPECT_EQ(gTerminals[0].host, c.host) << c.address;
    EXPECT_EQ(gTerminals[0].port, c.port) << c.address;
    EXPECT_EQ(gTerminals[0].user, c.user) << c.address;
  }
  // The last pass of the loop left one call behind, which would spoil the empty check below.
  gTerminals.clear();
  // A host that would read as an option, or nothing shown to the user:
  // no terminal.
  EXPECT_EQ(Run(Make("telnet://-x/")), 2);
  // A user name in front does not help: the host is judged by its own first character.
  EXPECT_EQ(Run(Make("telnet://u@-oProxyCommand=x/")), 2);
  EXPECT_EQ(Run(Make("telnet://h/"), FO_SAVE_AS), 2);
  EXPECT_TRUE(gTerminals.empty());
  // A gopher item of a terminal type loaded directly starts nothing.
  EXPECT_EQ(Run(Make("gopher://h/8me")), 2);
  EXPECT_TRUE(gTerminals.empty());
}

}  // namespace
}  // namespace nettest
