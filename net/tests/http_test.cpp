// The HTTP module end to end: against nginx, tinyproxy and scripted python
// servers on loopback, through the load engine's polls.
#include "tests/support/nginx_fixture.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/netconnect.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/netprefs.h"
#include "net/netsock.h"
#include "net/protocols/http.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fetransfer.h"

namespace nettest {
namespace {
// A static inside the function is built on the first call, so the list exists whenever a dialog
// callback needs it, whatever the order in which the program's global objects are set up.
std::vector<std::string>& DialogCalls() {
  static std::vector<std::string> calls;
  return calls;
}
}  // namespace
}  // namespace nettest

// The editor's transfer dialogs, recorded.
namespace {
const FE_AtStart kTransferDialogsInstalled([] {
  FE_TransferDialogOps ops{};
  ops.open = [](ViewContext*, int32_t files, int kind) {
    // The expected lists in the TransferDialog cases repeat this wording, so "open 2 1" stands for
    // two files and kind 1. Changing the format here means changing it there.
    nettest::DialogCalls().push_back("open " + std::to_string(files) + " " + std::to_string(kind));
  };
  ops.file = [](ViewContext*, const char* name) { nettest::DialogCalls().push_back(std::string("file ") + name); };
  // A null text is written as "-", which keeps it apart from an empty one and avoids building a
  // string from null.
  ops.close = [](ViewContext*, int status, const char* text) {
    nettest::DialogCalls().push_back("close " + std::to_string(status) + " " + (text ? text : "-"));
  };
  FE_InstallTransferDialogOps(ops);
});
}  // namespace

namespace nettest {
namespace {

using Reply = ScriptServer::Reply;

// The length is counted from the body, so the two cannot disagree. Without keepAlive there is no
// Connection header, and under HTTP/1.0 that means the connection ends with the reply.
std::string Ok(const std::string& body, bool keepAlive = false) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (keepAlive ? "Connection: Keep-Alive\r\n" : "") + "\r\n" + body;
}

class HTTP : public HTTPTest {};

TEST_F(HTTP, RequestTextIsExact) {
  ScriptServer server;
  ASSERT_TRUE(server.Start({{Ok("hi")}}));
  // These two preferences end up in the last two header lines, and the charset list is sent just
  // as it is written here.
  PREF_WriteString("intl.accept_languages", "en");
  PREF_WriteString("intl.accept_charsets", "iso-8859-1,*,utf-8");
  URLRecord* r = Make(server.url("/a/b?x=1"));
  r->referrer = strdup("http://from.example/page");
  EXPECT_EQ(Run(r), 1);
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(server.Requests().size(), 1u);
  // The whole request is compared, so the order, spelling and line ends of the headers are all
  // fixed by this test. A new header or a changed order has to be entered here too.
  EXPECT_EQ(server.Requests()[0],
            "GET /a/b?x=1 HTTP/1.0\r\n"
            "Referer: http://from.example/page\r\n"
            "Connection: Keep-Alive\r\n"
            "User-Agent: Vellumo/4.73 [en] (X11; U; Linux x86_64)\r\n"
            "Host: " +
                host +
                "\r\n"
                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */*\r\n"
                "Accept-Encoding: gzip\r\n"
                "Accept-Language: en\r\n"
                "Accept-Charset: iso-8859-1,*,utf-8\r\n"
                "\r\n");
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "hi");
  // The stream is completed once; a second completion would show as 2.
  EXPECT_EQ(Captures()[0].completed, 1);
}

TEST_F(HTTP, ProxyGetsTheWholeAddressAndTunnelsHTTPS) {
  ScriptServer proxy;
  ASSERT_TRUE(proxy.Start({{Ok("via proxy")}, {"HTTP/1.0 200 Connection established\r\n\r\n"}}));
  std::string proxyHost = "127.0.0.1:" + std::to_string(proxy.port());
  // Kind 2 sets the proxy for http: addresses and kind 3 the one for https:. Both point to the
  // same script, so its two replies answer the two loads in turn.
  NET_SetProxy(2, proxyHost.c_str());
  NET_SetProxy(3, proxyHost.c_str());
  EXPECT_EQ(Run(Make("http://h.example/p?q")), 1);
  // https: through the proxy asks for a tunnel and never sends the request in
  // clear when SSL cannot start.
  int32_t status = Run(Make("https://secure.example/x"));
  EXPECT_LT(status, 0);
  auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A proxy needs the whole address in the request line, not just the path. The .example names are
  // reserved and have no real host, so the load can succeed only through the proxy.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET http://h.example/p?q HTTP/1.0");
  EXPECT_NE(requests[0].find("\r\nProxy-Connection: Keep-Alive\r\n"), std::string::npos);
  // The keep-alive wish goes to the proxy under its own header name, and the plain Connection
  // header is left out.
  EXPECT_EQ(requests[0].find("\r\nConnection:"), std::string::npos);
  // The comparison covers the whole second request: the tunnel is asked for on port 443, the
  // default for https:, and no GET line or path follows it.
  EXPECT_EQ(requests[1],
            "CONNECT secure.example:443 HTTP/1.0\nUser-Agent: Vellumo/4.73 [en] (X11; U; Linux x86_64)"
            "\r\n\r\n");
  // The proxy setting outlives the load, so it is turned off to let later loads go straight to
  // their servers.
  NET_SetProxyType(0);
}

TEST_F(HTTP, HTTPSWithoutProxyFailsBeforeConnecting) {
  ScriptServer server;
  ASSERT_TRUE(server.Start({{Ok("never")}}));
  EXPECT_LT(Run(Make("https://127.0.0.1:" + std::to_string(server.port()) + "/")), 0);
  // A failed status alone could also come from a refused handshake; the count shows that no
  // connection was opened at all.
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HTTP, TinyproxyCarriesALoadToNginx) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::Tinyproxy proxy;
  ASSERT_TRUE(proxy.Start()) << proxy.error();
  cvtest::WriteFile(nginx.root() + "/p.html", "<p>proxied</p>");
  NET_SetProxy(2, proxy.hostPort().c_str());
  EXPECT_EQ(Run(Make(nginx.url() + "/p.html")), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<p>proxied</p>");
  NET_SetProxyType(0);
}

TEST_F(HTTP, LargeFileArrivesIntactAndSocketsAreKept) {
  // Each block gives nginx a server on a port of its own, so five empty ones provide the five
  // separate hosts used further down.
  std::vector<std::string> blocks(5, "");
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start(blocks)) << nginx.error();
  std::string big;
  big.reserve(1 << 20);
  // Growing numbers make the text differ all along its length, so a lost, doubled or swapped piece
  // changes the result. The last number may run over the megabyte, and the resize cuts it back to
  // the exact size.
  for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i * 7919) + ",";
  big.resize(1 << 20);
  cvtest::WriteFile(nginx.root() + "/big.bin", big);
  cvtest::WriteFile(nginx.root() + "/s.html", "small");
  URLRecord* r = Make(nginx.url() + "/big.bin");
  EXPECT_EQ(Run(r), 1);
  ASSERT_EQ(Captures().size(), 1u);
  // The two are compared inside EXPECT_TRUE so that a failure prints the size that arrived and not
  // two texts of a megabyte each.
  EXPECT_TRUE(Captures()[0].bytes == big) << Captures()[0].bytes.size();
  EXPECT_EQ(r->contentLength, 1 << 20);
  // The large load may have left a kept socket of its own; the count below has to start from none.
  NET_HTTPCloseIdleSockets();

  // nginx grants keep-alive to HTTP/1.0 requests that ask for it: five hosts
  // in turn leave four kept sockets, the first one closed.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Run(Make(nginx.url(i) + "/s.html")), 1) << i;
  ASSERT_EQ(NET_HTTPKeptSocketCount(), 4);
  // Four slots hold the last four hosts in the order they were used: slot 0 has server 1 and slot
  // 3 has server 4, while server 0 was dropped to make room.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::string(NET_HTTPKeptSocketHost(i)), "127.0.0.1:" + std::to_string(nginx.port(i + 1)));
  // A second load to a kept host reuses its socket.
  int kept = NET_HTTPKeptSocket(3);
  EXPECT_EQ(Run(Make(nginx.url(4) + "/s.html")), 1);
  EXPECT_EQ(NET_HTTPKeptSocket(3), kept);
  // Kept sockets are idle and do not count as open connections, so this is zero although four are
  // held.
  EXPECT_EQ(NET_OpenConnectionCount(), 0);
}

TEST_F(HTTP, KeptSocketTheServerClosedIsRetriedOnce) {
  ScriptServer server;
  // Keep-alive granted, then the server closes after the reply anyway.
  ASSERT_TRUE(server.Start({{Ok("first", true), true}, {Ok("second"), true}}));
  EXPECT_EQ(Run(Make(server.url("/1"))), 1);
  // The client goes by the header and keeps the socket, though the other end has closed it. The
  // next load finds that out when it uses the socket and has to open a fresh one, which is why two
  // connections are counted.
  EXPECT_EQ(NET_HTTPKeptSocketCount(), 1);
  URLRecord* r = Make(server.url("/2"));
  EXPECT_EQ(Run(r), 1);
  // The first failure must leave no trace: no error text on the record and, below, no alert.
  EXPECT_EQ(r->errorText, nullptr);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[1].bytes, "second");
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(window.Count("alert"), 0);
}

TEST_F(HTTP, RedirectsAuthAndNotModified) {
  cvtest::Nginx nginx;
  std::string htpasswd;
  // The apr1 form is a password hash that nginx's basic authentication accepts, so the file can be
  // made here without storing a finished hash.
  ASSERT_EQ(cvtest::RunCommand({"openssl", "passwd", "-apr1", "secret"}, &htpasswd), 0);
  ASSERT_TRUE(
      nginx.Start({"location = /old { return 301 /new.html; }\n"
                   "    location = /tmp302 { return 302 /new.html; }\n"
                   "    location /private/ { auth_basic \"zone\"; auth_basic_user_file " +
                   nginx.dir() + "/htpasswd; }"}))
      << nginx.error();
  // nginx opens the password file when a request needs it, so the file may be written after the
  // server has started.
  cvtest::WriteFile(nginx.dir() + "/htpasswd", "user:" + htpasswd);
  cvtest::WriteFile(nginx.root() + "/new.html", "<p>new</p>");
  mkdir((nginx.root() + "/private").c_str(), 0755);
  cvtest::WriteFile(nginx.root() + "/private/x.html", "hidden");

  for (const char* path : {"/old", "/tmp302"}) {
    URLRecord* r = Make(nginx.url() + path);
    r->userName = strdup("someone");
    EXPECT_EQ(Run(r), 1) << path;
    EXPECT_EQ(std::string(r->address), nginx.url() + "/new.html") << path;
    EXPECT_TRUE(r->addressRewritten) << path;
    EXPECT_STREQ(r->userName, "someone");  // same host: credentials stay
    EXPECT_EQ(Captures().back().bytes, "<p>new</p>") << path;
  }

  URLRecord* denied = Make(nginx.url() + "/private/x.html");
  // No user name is given, so the server refuses. That is still a finished load: its error page is
  // shown, the record is marked not to be cached, and the challenge is kept with the zone's name
  // in it.
  EXPECT_GE(Run(denied), 0);
  EXPECT_EQ(denied->statusCode, 401);
  EXPECT_TRUE(denied->dontCache);
  EXPECT_NE(Captures().back().bytes.find("401 Authorization Required"), std::string::npos);
  EXPECT_NE(std::string(denied->authChallenge ? denied->authChallenge : "").find("zone"), std::string::npos);

  struct stat st;
  ASSERT_EQ(stat((nginx.root() + "/new.html").c_str(), &st), 0);
  URLRecord* cached = Make(nginx.url() + "/new.html");
  // The date equals the file's own modification time, so nginx answers 304 without a body.
  cached->lastModified = st.st_mtime;
  netengine::S().cacheLookup = [](URLRecord*, ViewContext*) { return 0; };  // no cache here
  size_t before = Captures().size();
  EXPECT_EQ(Run(cached), 1);
  EXPECT_TRUE(cached->useCachedCopy);
  // With no cache here the engine's restart fetched the document whole.
  EXPECT_EQ(Captures().size(), before + 1);
}

TEST_F(HTTP, RedirectLimitsAndHosts) {
  ScriptServer server;
  // This reply is sent for /same and points back to /same, so following it would ask the same
  // question again.
  std::string self = "HTTP/1.0 302 Found\r\nLocation: /same\r\nContent-Length: 4\r\n\r\nbody";
  std::vector<Reply> replies = {{self}};
  // Each address differs from the one before, so the rule about the same address does not apply
  // and the limit alone can stop the chain. There are more replies than the limit needs, so the
  // server does not run out first.
  for (int i = 0; i < 25; ++i)
    replies.push_back({"HTTP/1.0 302 Found\r\nLocation: /loop" + std::to_string(i) + "\r\nContent-Length: 0\r\n\r\n"});
  ASSERT_TRUE(server.Start(replies));
  // A redirect to the same address is not followed: its page shows.
  URLRecord* same = Make(server.url("/same"));
  EXPECT_EQ(Run(same), 1);
  EXPECT_FALSE(same->addressRewritten);
  EXPECT_EQ(Captures().back().bytes, "body");
  // The 21st redirect of one load ends it.
  URLRecord* loop = Make(server.url("/start"));
  EXPECT_EQ(Run(loop), NET_GENERIC_ERROR);
  // One request for /same, one for /start and one for each redirect followed; with a limit of 20
  // that is 1 + 1 + 20 = 22. The redirect that breaks the limit is received but not requested.
  EXPECT_EQ(server.Requests().size(), 1u + kMaxRedirects + 1);
}

// A data: document takes its origin from its load: after a redirect that
// is the server that sent it there, not the page that asked. (A script
// address, a local file, a mail folder or an internal page is never
// followed.)
TEST_F(HTTP, ARedirectToADataAddressNamesTheRedirectingServer) {
  // "followed" says whether the record's address was rewritten, "named" whether an origin was
  // recorded. A redirect to /page is followed but leaves no origin, since an http: address carries
  // its own.
  const struct {
    const char* location;
    bool followed, named;
  } cases[] = {{"data:text/html,<b>x</b>", true, true},
               {"javascript:1", false, false},
               {"/page", true, false},
               {"file:///etc/passwd", false, false},
               {"FILE:/etc/passwd", false, false},
               {"mailbox:/tmp/Inbox", false, false},
               {"about:cache", false, false},
               {"view-source:http://victim.example/", false, false}};
  for (const auto& c : cases) {
    // A fresh server for each case keeps the replies in step: the second one is used by /page
    // alone, and in a shared list the other cases would leave it over for the next.
    ScriptServer server;
    ASSERT_TRUE(
        server.Start({{std::string("HTTP/1.0 302 Found\r\nLocation: ") + c.location + "\r\nContent-Length: 0\r\n\r\n"},
                      {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\npage"}}));
    URLRecord* r = Make(server.url("/redir"));
    // The referrer names a different site, so an origin taken from the asking page would differ
    // from the address expected below.
    r->referrer = strdup("http://victim.example/page.html");
    Run(r);
    EXPECT_EQ(r->addressRewritten != 0, c.followed) << c.location;
    if (c.named) EXPECT_STREQ(r->originAddress, server.url("/redir").c_str()) << c.location;
    else EXPECT_EQ(r->originAddress, nullptr) << c.location;
  }
}

TEST_F(HTTP, RedirectToAnotherHostDropsCredentials) {
  ScriptServer target;
  ASSERT_TRUE(target.Start({{Ok("there")}}));
  ScriptServer server;
  ASSERT_TRUE(server.Start(
      {{"HTTP/1.0 302 Found\r\nLocation: http://localhost:" + std::to_string(target.port()) + "/t\r\n\r\n"}}));
  URLRecord* r = Make(server.url("/"));
  r->userName = strdup("u");
  r->password = strdup("p");
  EXPECT_EQ(Run(r), 1);
  // Both the name and the password go. In the redirect test above, where the host stays the same,
  // the user name is kept.
  EXPECT_EQ(r->userName, nullptr);
  EXPECT_EQ(r->password, nullptr);
  EXPECT_EQ(Captures().back().bytes, "there");
}

TEST_F(HTTP, KeepAliveIsGrantedPerResponse) {
  ScriptServer server;
  // The redirect grants keep-alive and its connection stays open, the second reply grants nothing.
  // The permission from the first must not carry over, so no socket is left in the end.
  ASSERT_TRUE(server.Start({{"HTTP/1.0 302 Found\r\nLocation: /b\r\nConnection: Keep-Alive\r\n"
                             "Content-Length: 0\r\n\r\n",
                             false},
                            {Ok("closing")}}));
  EXPECT_EQ(Run(Make(server.url("/a"))), 1);
  EXPECT_EQ(Captures().back().bytes, "closing");
  EXPECT_EQ(NET_HTTPKeptSocketCount(), 0);
}

TEST_F(HTTP, OddResponses) {
  ScriptServer server;
  // Replies are given out in this order, one to a request, so the loads below must run in the same
  // order as the list.
  ASSERT_TRUE(server.Start({
      {"just text, no status line\nsecond line\n"},
      {"HTTP/1.0 299 Odd\r\nContent-Length: 2\r\n\r\nok"},
      {"HTTP/1.0 999 Weird\r\nContent-Length: 1\r\n\r\nw"},
      {std::string(300, 'x')},
      {"HTTP/1.0 200 OK\r\n\r\nuntil the end"},
      {""},
      {"HTTP/1.0 204 No Content\r\n\r\n"},
  }));
  URLRecord* old = Make(server.url("/page.txt"));
  EXPECT_EQ(Run(old), 1);
  // Without a status line the first line is part of the document too, so the text is shown from
  // its very first byte.
  EXPECT_EQ(Captures().back().bytes, "just text, no status line\nsecond line\n");
  // A 2xx code that has no meaning of its own is handled like a plain success, and the body is
  // shown.
  EXPECT_EQ(Run(Make(server.url("/2"))), 1);
  EXPECT_EQ(Captures().back().bytes, "ok");
  EXPECT_EQ(Run(Make(server.url("/3"))), 1);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Unknown status reply from server: 999!");
  EXPECT_EQ(Run(Make(server.url("/4"))), 1);  // 300 bytes without LF: HTTP/0.9
  EXPECT_EQ(Captures().back().bytes, std::string(300, 'x'));
  EXPECT_EQ(Run(Make(server.url("/5"))), 1);  // no length: read to the end
  EXPECT_EQ(Captures().back().bytes, "until the end");
  URLRecord* empty = Make(server.url("/6"));
  // A connection that ends without a single byte is an error, whereas text without a status line
  // is a document.
  EXPECT_EQ(Run(empty), -251);
  size_t shown = Captures().size();
  EXPECT_EQ(Run(Make(server.url("/7"))), 3);  // nothing to show
  EXPECT_EQ(Captures().size(), shown);
}

// The status line is looked for in the first 260 bytes a read brings, however
// much more came with them: a line ending past them is HTTP/0.9 text, one
// ending on the 260th byte is a status line. A body that came with its head
// ends at its length, the bytes past it belong to no document.
TEST_F(HTTP, WhatComesWithTheHeadIsReadAsItsBlocksWouldBe) {
  // The first line end is the 301st byte, beyond the 260 that are searched, so all of it is shown
  // as text.
  std::string longLine = std::string(300, 'x') + "\nsecond line\n";
  // "HTTP/1.0 200 " is 13 characters, 246 fillers bring the line to 259, and the line feed is the
  // 260th byte, the last one that still counts.
  std::string status = "HTTP/1.0 200 " + std::string(259 - 13, 'k') + "\n";
  ASSERT_EQ(status.size(), 260u);
  ScriptServer server;
  ASSERT_TRUE(server.Start({
      {longLine},
      {status + "Content-Length: 4\r\n\r\nbody"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nokAND MORE"},
  }));
  EXPECT_EQ(Run(Make(server.url("/1"))), 1);
  EXPECT_EQ(Captures().back().bytes, longLine);
  EXPECT_EQ(Run(Make(server.url("/2"))), 1);
  EXPECT_EQ(Captures().back().bytes, "body");
  // The eight bytes of "AND MORE" came in the same read as the body but lie past the declared
  // length of 2, so they are dropped.
  EXPECT_EQ(Run(Make(server.url("/3"))), 1);
  EXPECT_EQ(Captures().back().bytes, "ok");
}

// Thousands of header lines are taken; a head past the limit, in one line or
// in many, ends the load with an error instead of filling memory.
constexpr char kTooLong[] =
    "A network error occurred while Corvanis\nwas receiving data.\n(Network Error: I/O error)\n\nTry connecting again.";

TEST_F(HTTP, HeadsPastTheLimitEndTheLoad) {
  std::string thousands, many;
  for (int i = 0; i < 5000; ++i) thousands += "X-H" + std::to_string(i) + ": v\r\n";
  while (many.size() <= 2u * kMaxServerReply) many += "X-Filler: " + std::string(60, 'f') + "\r\n";
  // The first head is long but allowed. The other two go over the limit in different ways, one
  // with a single line and one with many short ones, so a check on either kind alone would let one
  // of them through.
  const struct {
    std::string head;
    int32_t status;
  } cases[] = {{thousands + "Content-Length: 4\r\n", 1},
               {"X-Long: " + std::string(2 * kMaxServerReply, 'x') + "\r\n", NET_RECEIVE_ERROR},
               {many, NET_RECEIVE_ERROR}};
  for (const auto& c : cases) {
    ScriptServer server;
    ASSERT_TRUE(server.Start({{"HTTP/1.0 200 OK\r\n" + c.head + "\r\nbody"}}));
    URLRecord* r = Make(server.url("/"));
    EXPECT_EQ(Run(r), c.status) << c.head.substr(0, 10);
    if (c.status == 1) {
      // 5000 filler headers and the Content-Length; the status line is not counted.
      EXPECT_EQ(r->headerCount, 5001);
      EXPECT_EQ(Captures().back().bytes, "body");
    } else {
      EXPECT_STREQ(r->errorText, kTooLong);
    }
  }
}

// Lengths are 64-bit; one that is no number fails the load; a body the
// server ends short of its length is a transfer cut short, not a document.
TEST_F(HTTP, ContentLengthsAreSixtyFourBitAndShortBodiesAreTruncatedTransfers) {
  // 2147483648 is 2^31 and would turn negative in 32 bits; 4294967296 is 2^32 and would become 0.
  // Both are recorded in full and fail because the body is short. Text that is no whole number,
  // such as "12abc", is refused instead of being read as 12 and records 0, while blanks around a
  // number are allowed.
  struct Case {
    const char* length;
    const char* body;
    int32_t status;
    int64_t recorded;
  } cases[] = {
      {"2147483648", "short", NET_RECEIVE_ERROR, 2147483648LL},
      {"4294967296", "short", NET_RECEIVE_ERROR, 4294967296LL},
      {"50", "5 of 50", NET_RECEIVE_ERROR, 50},
      {"99999999999999999999999", "x", NET_RECEIVE_ERROR, 0},
      {"12abc", "x", NET_RECEIVE_ERROR, 0},
      {"", "x", NET_RECEIVE_ERROR, 0},
      {"-3", "x", NET_RECEIVE_ERROR, 0},
      {" 5 ", "hello", 1, 5},
  };
  std::vector<ScriptServer::Reply> replies;
  for (const Case& c : cases)
    replies.push_back({std::string("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ") + c.length +
                       "\r\n\r\n" + c.body});
  ScriptServer server;
  ASSERT_TRUE(server.Start(replies));
  // The number only makes the addresses differ. What pairs a case with its reply is the order of
  // the requests, so this loop walks the cases just as the one that built the replies.
  int n = 0;
  for (const Case& c : cases) {
    URLRecord* r = Make(server.url("/" + std::to_string(n++)));
    EXPECT_EQ(Run(r), c.status) << c.length;
    // The length is checked for failed loads too: a short body leaves the declared length on the
    // record, a malformed one leaves 0.
    EXPECT_EQ(r->contentLength, c.recorded) << c.length;
    if (c.status == 1) {
      ASSERT_FALSE(Captures().empty());
      EXPECT_EQ(Captures().back().bytes, c.body);
      EXPECT_EQ(Captures().back().completed, 1);
    }
  }
}

TEST_F(HTTP, BlockedPortAndUnknownHost) {
  // Numbers past the port range would wrap: 65561 and 4295032857 onto 25,
  // -65511 onto 25 as well.
  for (const char* port : {"25", "65561", "4295032857", "-65511", "99999999999999999999"}) {
    // Cleared on each pass, so the first alert read below belongs to this port and not to the one
    // before.
    Alerts().clear();
    URLRecord* r = Make(std::string("http://127.0.0.1:") + port + "/");
    EXPECT_EQ(Run(r), NET_HOST_NOT_FOUND) << port;
    ASSERT_FALSE(Alerts().empty()) << port;
    EXPECT_EQ(Alerts().front(), "Sorry, access to the port number given\nhas been disabled for security reasons");
  }
  // The port was free a moment ago and nothing was started on it, so the system refuses the
  // connection.
  int refused = cvtest::FreePort();
  URLRecord* closed = Make("http://127.0.0.1:" + std::to_string(refused) + "/");
  EXPECT_EQ(Run(closed), NET_CONNECT_REFUSED);
  EXPECT_NE(closed->errorText, nullptr);
}

TEST_F(HTTP, NextCachedAddressAfterARefusal) {
  ScriptServer server;
  ASSERT_TRUE(server.Start({{Ok("second address")}}));
  // Three loopback addresses for one name, with the script's own address in the middle: the load
  // has to get past the first one and has no need of the third.
  in_addr a[3];
  inet_aton("127.0.0.2", &a[0]);
  inet_aton("127.0.0.1", &a[1]);
  inet_aton("127.0.0.3", &a[2]);
  char* list[] = {reinterpret_cast<char*>(&a[0]), reinterpret_cast<char*>(&a[1]), reinterpret_cast<char*>(&a[2]),
                  nullptr};
  // A host entry filled in by hand, as a resolver would return it: IPv4 addresses of 4 bytes each,
  // in a list that ends with null.
  hostent h{};
  h.h_addrtype = AF_INET;
  h.h_length = 4;
  h.h_addr_list = list;
  // Putting the name into the cache beforehand keeps the name service out of the test; multi.test
  // is a reserved name that would not be found there.
  NET_CacheHostAddresses("multi.test", &h, 3);
  URLRecord* r = Make("http://multi.test:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(Run(r), 1);
  EXPECT_EQ(Captures().back().bytes, "second address");
  int count = 0;
  const uint32_t* left = NET_FindCachedHost("multi.test", &count);
  // The refused address has been taken out of the cache entry, and the others keep their order, so
  // the next load would begin with the one that answered.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(left[0], a[1].s_addr);
  EXPECT_EQ(left[1], a[2].s_addr);
}

TEST_F(HTTP, PostBodyAndUploads) {
  ScriptServer server;
  ASSERT_TRUE(server.Start({{Ok("posted")}, {Ok("", true), false}, {Ok("", true), false}}));
  URLRecord* post = Make(server.url("/form"));
  post->method = URL_POST;
  post->postHeaders = strdup("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n");
  post->postData = strdup("a=b");
  post->postDataLength = 3;
  EXPECT_EQ(Run(post), 1);
  ASSERT_EQ(server.Requests().size(), 1u);
  std::string q = server.Requests()[0];
  EXPECT_EQ(q.substr(0, 21), "POST /form HTTP/1.0\r\n");
  // Seven characters: the blank line's CR LF pair after the last header and the three bytes of the
  // body, with nothing added at the end.
  EXPECT_EQ(q.substr(q.size() - 7), "\r\n\r\na=b");

  cvtest::TempDir dir("uploads");
  cvtest::WriteFile(dir / "one.html", "first file");
  cvtest::WriteFile(dir / "two.html", "second\n");
  URLRecord* up = Make(server.url("/site"));
  // The list ends at a null entry. Two names in three zeroed slots leave that last entry in place.
  up->uploadFiles = static_cast<char**>(calloc(3, sizeof(char*)));
  up->uploadFiles[0] = strdup((dir / "one.html").c_str());
  up->uploadFiles[1] = strdup((dir / "two.html").c_str());
  EXPECT_GE(Run(up), 0);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Files are sent from the end of the list, so two.html goes first. The address /site has no
  // closing slash, and one is put between it and the file's name.
  EXPECT_EQ(requests[1].substr(0, 28), "PUT /site/two.html HTTP/1.0\r");
  EXPECT_NE(requests[1].find("\r\nContent-Length: 7\r\n\r\nsecond\n"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[2].substr(0, 28), "PUT /site/one.html HTTP/1.0\r");
  EXPECT_EQ(server.Connections(), 2);  // both uploads on one kept socket
}

TEST_F(HTTP, PartialCopyIsReplayedThenCompletedByRange) {
  ScriptServer server;
  // The 304 leaves the connection open, as its header promises, so the request for the rest can go
  // out on the same one.
  ASSERT_TRUE(server.Start({{"HTTP/1.0 304 Not Modified\r\nConnection: keep-alive\r\n\r\n", false},
                            {"HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n"
                             "Content-Length: 5\r\n\r\n56789"}}));
  cvtest::TempDir dir("partial");
  cvtest::WriteFile(dir / "cached", "01234");
  URLRecord* r = Make(server.url("/doc.html"));
  // Five of ten bytes are on disk. The load first asks whether that copy is still valid, then
  // plays "01234" from the file and requests the rest from byte 5 on.
  r->contentLength = 5;
  r->fullLength = 10;
  r->lastModified = 784111777;
  r->cacheFileName = strdup((dir / "cached").c_str());
  // The record itself describes the partial copy; no cache lookup changes it.
  netengine::S().cacheLookup = [](URLRecord*, ViewContext*) { return 0; };
  EXPECT_EQ(Run(r), 1);
  ASSERT_EQ(Captures().size(), 1u);
  // Both halves go into a single stream, so the reader sees one document and no seam.
  EXPECT_EQ(Captures()[0].bytes, "0123456789");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT; length=10\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nRange: bytes=5-\r\n"), std::string::npos) << requests[1];
  // The second request must not carry the date again, or the server could answer 304 instead of
  // sending the missing bytes.
  EXPECT_EQ(requests[1].find("If-Modified-Since"), std::string::npos);
  EXPECT_EQ(server.Connections(), 1);
}

// Bodies are read in large pieces, several per turn: each piece still fits
// the room the stream announces, and a stop asked for inside a block ends
// the load before another block is given.
TEST_F(HTTP, BodyPiecesFitTheStreamsRoomAndStopInsideABlock) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"sendfile on;"})) << nginx.error();
  std::string big(4 << 20, '\0');
  // Scrambling the index gives bytes that vary from place to place, so a piece delivered twice or
  // at the wrong offset would not match the file.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  cvtest::WriteFile(nginx.root() + "/big.bin", big);

  CaptureRoom() = 1000;
  EXPECT_EQ(Run(Make(nginx.url() + "/big.bin")), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_TRUE(Captures()[0].bytes == big) << Captures()[0].bytes.size();
  // Exactly 1000: no block was larger than the room, and the room was used in full at least once.
  EXPECT_EQ(CaptureLargestBlock(), 1000);

  CaptureRoom() = 1 << 20;
  // The callback below captures nothing, and a static variable can be reached from it without a
  // capture.
  static URLRecord* r;
  r = Make(nginx.url() + "/big.bin");
  // The stop is asked for while the stream is still taking a block, so the load is interrupted
  // from inside its own delivery.
  CaptureAfterPut() = [](Captured& c) {
    if (c.bytes.size() >= (1u << 20)) NET_StopRecordLoad(r);
  };
  EXPECT_EQ(Run(r), NET_INTERRUPTED);
  ASSERT_EQ(Captures().size(), 2u);
  size_t kept = Captures()[1].bytes.size();
  EXPECT_GE(kept, 1u << 20);
  EXPECT_LT(kept, (1u << 20) + (256u << 10));  // at most the block being read (bodies come 256 KiB a read)
  // What was delivered before the stop is an exact beginning of the file, without gaps.
  EXPECT_TRUE(Captures()[1].bytes == big.substr(0, kept));
  EXPECT_EQ(NET_OpenConnectionCount(), 0);
}

TEST_F(HTTP, StoppedHTMLKeepsWhatCameWithANotice) {
  ScriptServer server;
  // Promises more than it sends, then waits.
  ASSERT_TRUE(
      server.Start({{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<p>part", false}}));
  URLRecord* r = Make(server.url("/slow.html"));
  // The load is started by hand because it cannot finish by itself: the server promises 1000
  // bytes, sends 7 and holds the connection.
  NET_BeginURLLoad(r, FO_PRESENT, &window.cx, RecordExit);
  // Polls until the seven bytes of "<p>part" have reached the stream. The turn count is bounded,
  // so a load that stalls fails the next check and does not hang the test.
  for (int i = 0; i < 200000 && (Captures().empty() || Captures()[0].bytes.size() < 7); ++i) NET_PollConnections(-1, 2);
  ASSERT_EQ(Captures().size(), 1u);
  NET_StopWindowLoads(&window.cx, true);
  ASSERT_EQ(Exits().size(), 1u);
  EXPECT_EQ(Exits()[0].status, 1);
  // The notice begins with ">", which closes a tag the stop may have cut in half; here it merely
  // shows up after "part".
  EXPECT_EQ(Captures()[0].bytes, "<p>part>\n<HR><H3>Transfer interrupted!</H3>\n");
  EXPECT_EQ(Captures()[0].aborted, 1);
  // 993 bytes of the reply are still owed on this socket, so it cannot serve another request and
  // is closed.
  EXPECT_EQ(NET_HTTPKeptSocketCount(), 0);
  EXPECT_EQ(NET_OpenConnectionCount(), 0);
}

TEST_F(HTTP, FailedUploadShowsTheServersAnswer) {
  ScriptServer server;
  // The last file in the list goes first and is accepted, so the refusal meets a.html, the second
  // upload on the connection.
  ASSERT_TRUE(server.Start(
      {{Ok("", true), false}, {"HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nno"}}));
  cvtest::TempDir dir("uploadfail");
  cvtest::WriteFile(dir / "a.html", "a");
  cvtest::WriteFile(dir / "b.html", "b");
  URLRecord* up = Make(server.url("/site/"));
  up->uploadFiles = static_cast<char**>(calloc(3, sizeof(char*)));
  up->uploadFiles[0] = strdup((dir / "a.html").c_str());
  up->uploadFiles[1] = strdup((dir / "b.html").c_str());
  // The load counts as completed because there is a page to show: a heading of the client's own,
  // followed by the body of the server's answer.
  EXPECT_EQ(Run(up), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<h2>Error uploading files</h2><b>The server responded:<b><hr><p>\nno");
}

// A server for the simple-request retry: connection N follows mode N of the
// list, "reset" (read the request, then break the connection with a reset)
// or "old" (read one line, answer with bare bytes and close, as a server
// from before HTTP/1.0 does). Every request read goes to the log; a
// connection that sends nothing (the check that the port listens) takes no
// mode.
constexpr char kOldServer[] = R"PY(
import socket, struct, sys
port, log, modes = int(sys.argv[1]), sys.argv[2], sys.argv[3].split(',')
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port))
s.listen(4)
done = 0
while done < len(modes):
    mode = modes[done]
    c, _ = s.accept()
    buf = b''
    while True:
        line, lf, _ = buf.partition(b'\n')
        if lf and b' HTTP/' not in line: break
        if b'\r\n\r\n' in buf:
            head, _, body = buf.partition(b'\r\n\r\n')
            length = 0
            for h in head.split(b'\r\n'):
                if h.lower().startswith(b'content-length:'): length = int(h.split(b':')[1])
            if len(body) >= length: break
        more = c.recv(65536)
        if not more: break
        buf += more
    if not buf:  # the test's check that the port listens
        c.close()
        continue
    done += 1
    with open(log, 'ab') as f:
        f.write(buf + b'\n=====\n')
    if mode == 'reset':
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    else:
        c.sendall(b'<p>old server</p>')
    c.close()
)PY";

// "modes" is the script's list, one entry for each connection that sends something, and "requests"
// is how many of those the log must hold in the end.
struct SimpleRetryCase {
  const char* name;
  const char* modes;
  bool post;
  int32_t status;
  size_t requests;
};

class SimpleRetry : public HTTPTest, public ::testing::WithParamInterface<SimpleRetryCase> {};

TEST_P(SimpleRetry, BrokenFullRequestIsAskedAgainOnce) {
  const SimpleRetryCase& c = GetParam();
  cvtest::TempDir dir("oldhttp");
  cvtest::WriteFile(dir / "server.py", kOldServer);
  int port = cvtest::FreePort();
  std::string python = cvtest::FindProgram("python3");
  ASSERT_FALSE(python.empty());
  cvtest::Process server;
  // The order matters: the script reads the port, the log's path and the modes from its arguments
  // by position.
  ASSERT_TRUE(server.Start({python, dir / "server.py", std::to_string(port), dir / "requests.log", c.modes},
                           dir / "stderr.log"));
  // Waits until the script listens, as the load would otherwise be refused. This probe sends
  // nothing, so it uses up no mode.
  ASSERT_TRUE(cvtest::WaitForPort(port));
  URLRecord* r = Make("http://127.0.0.1:" + std::to_string(port) + "/old.html");
  if (c.post) {
    r->method = URL_POST;
    r->postData = strdup("a=1");
    r->postDataLength = 3;
    r->postHeaders = strdup("Content-Length: 3\r\n\r\n");
  }
  EXPECT_EQ(Run(r), c.status);

  std::string log = cvtest::ReadFile(dir / "requests.log");
  std::vector<std::string> requests;
  // Cuts the log at the separator the script writes after each request; the separator is 7 bytes
  // long, and skipping it leads to the start of the next one.
  for (size_t at = 0, next; (next = log.find("\n=====\n", at)) != std::string::npos; at = next + 7)
    requests.push_back(log.substr(at, next - at));
  ASSERT_EQ(requests.size(), c.requests);
  EXPECT_EQ(requests[0].rfind(c.post ? "POST /old.html HTTP/1.0\r\n" : "GET /old.html HTTP/1.0\r\n", 0), 0u);
  bool retried = c.requests == 2;
  if (retried) {
    // The second try is the bare line, without a version or any header, which is all that a server
    // from before HTTP/1.0 expects.
    EXPECT_EQ(requests[1], "GET /old.html\r\n");
  }
  EXPECT_EQ(window.Count("progress Connect: Trying again (HTTP 0.9)..."), retried ? 1 : 0);
  if (c.status == 1) {
    EXPECT_EQ(r->errorText, nullptr);
    ASSERT_EQ(Captures().size(), 1u);
    EXPECT_EQ(Captures()[0].bytes, "<p>old server</p>");
    EXPECT_EQ(Captures()[0].completed, 1);
  } else {
    ASSERT_NE(r->errorText, nullptr);
    // The script sets the linger time to zero, so closing sends a reset instead of a normal end,
    // and the system's text for that error must reach the user.
    EXPECT_NE(std::string(r->errorText).find("Connection reset by peer"), std::string::npos) << r->errorText;
    EXPECT_TRUE(Captures().empty());
  }
  EXPECT_EQ(NET_HTTPKeptSocketCount(), 0);
}

// After "reset" a GET is tried once more in the simple form. If that breaks as well the load ends,
// and a POST is not repeated at all, so its case expects one request and needs just one mode.
INSTANTIATE_TEST_SUITE_P(
    HTTP, SimpleRetry,
    ::testing::Values(SimpleRetryCase{"OldServerAnswersTheBareLine", "reset,old", false, 1, 2},
                      SimpleRetryCase{"SecondBreakEndsTheLoad", "reset,reset", false, NET_TCP_ERROR, 2},
                      SimpleRetryCase{"BodiesAreNotSentAgain", "reset", true, NET_TCP_ERROR, 1}),
    [](const ::testing::TestParamInfo<SimpleRetryCase>& info) { return std::string(info.param.name); });

// One upload of two files, with the output format it is run under and the exact dialog calls
// expected from it, in order.
struct DialogCase {
  const char* name;
  OutputFormat format;
  bool refused;                    // the server forbids the first file
  std::vector<std::string> calls;  // "@" stands for the site's address, "#" for the files' folder
};

class TransferDialog : public HTTPTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(TransferDialog, FollowsTheUpload) {
  const DialogCase& c = GetParam();
  // An empty 201 that keeps the connection, so both uploads can be answered one after the other.
  const std::string created = "HTTP/1.0 201 Created\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\n\r\n";
  ScriptServer server;
  if (c.refused) {
    // One reply is enough: the refusal ends the upload before the second file is sent.
    ASSERT_TRUE(server.Start({{"HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nno"}}));
  } else {
    ASSERT_TRUE(server.Start({{created, false}, {created, false}}));
  }
  cvtest::TempDir dir("dialog");
  cvtest::WriteFile(dir / "one.html", "1");
  cvtest::WriteFile(dir / "two.html", "2");
  std::string site = "127.0.0.1:" + std::to_string(server.port()) + "/site/";
  // The address carries a name and a password, while the expected dialog lines are built from the
  // site without them, so neither may appear in what the dialog shows.
  URLRecord* up = Make("http://editor:secret@" + site);
  up->uploadFiles = static_cast<char**>(calloc(3, sizeof(char*)));
  up->uploadFiles[0] = strdup((dir / "one.html").c_str());
  up->uploadFiles[1] = strdup((dir / "two.html").c_str());
  DialogCalls().clear();
  EXPECT_GE(Run(up, c.format), 0);
  std::vector<std::string> want;
  for (std::string call : c.calls) {
    // Each pass replaces one mark until none is left, which ends because the site's address holds
    // no "@". The next loop relies on the folder's path being free of "#" in the same way.
    for (size_t at; (at = call.find('@')) != std::string::npos;) call.replace(at, 1, "http://" + site);
    for (size_t at; (at = call.find('#')) != std::string::npos;) call.replace(at, 1, dir / "");
    want.push_back(call);
  }
  EXPECT_EQ(DialogCalls(), want);
}

// Names appear in sending order, last file first. Success closes with 0 and the local path of the
// file sent last, a refusal with 13 and no text. Format 14 reports the files but neither opens nor
// closes a dialog, adding the cache bit changes nothing, and format 32 reports nothing.
INSTANTIATE_TEST_SUITE_P(
    HTTP, TransferDialog,
    ::testing::Values(DialogCase{"EachFileThenSuccess",
                                 1,
                                 false,
                                 {"open 2 1", "file @two.html", "file @one.html", "close 0 #one.html"}},
                      DialogCase{"RefusalClosesWithFailure", 1, true, {"open 2 1", "file @two.html", "close 13 -"}},
                      DialogCase{"Format14ShowsFilesWithoutOpening", 14, false, {"file @two.html", "file @one.html"}},
                      DialogCase{"CacheBitIsIgnored", 14 | FO_CACHE_AND, false, {"file @two.html", "file @one.html"}},
                      DialogCase{"Format32ShowsNothing", 32, false, {}}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nettest
