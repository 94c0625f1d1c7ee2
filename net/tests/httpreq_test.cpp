// The HTTP request text, byte for byte, and the body writer over a socket
// pair.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "net/netprefs.h"
#include "net/netsecsock.h"
#include "net/neturl.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"

namespace {

class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    NET_SetSendReferer(true);
    NET_SetUserAgentVersion("4.73 [en] (X11; U; Linux x86_64)");
    PREF_WriteString("intl.accept_languages", "en");
    PREF_WriteString("intl.accept_charsets", "iso-8859-1,*,utf-8");
    r = NET_AllocURLRecord("http://H/a/b?x=1#frag", 0);
  }
  void TearDown() override { NET_ReleaseURLRecord(r); }

  std::string Build(const char* proxy = nullptr, bool full = true, bool body = false, int format = 1) {
    char* out = nullptr;
    bool auth = false, proxyAuth = false;
    int32_t n = NET_BuildHTTPRequest(r, format, full, proxy, body, nullptr, &out, &auth, &proxyAuth);
    std::string s(out, n);
    free(out);
    return s;
  }
  URLRecord* r;
};

constexpr char kTail[] =
    "User-Agent: Vellumo/4.73 [en] (X11; U; Linux x86_64)\r\n"
    "Host: H\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png, */*\r\n"
    "Accept-Encoding: gzip\r\n"
    "Accept-Language: en\r\n"
    "Accept-Charset: iso-8859-1,*,utf-8\r\n"
    "\r\n";

TEST_F(Request, PlainGetWithReferrer) {
  r->referrer = strdup("http://user:secret@ref.example/page");
  EXPECT_EQ(Build(), std::string("GET /a/b?x=1 HTTP/1.0\r\n"
                                 "Referer: http://ref.example/page\r\n"
                                 "Connection: Keep-Alive\r\n") +
                         kTail);
}

TEST_F(Request, ThroughAProxy) {
  EXPECT_EQ(Build("proxy:3128"), std::string("GET http://H/a/b?x=1 HTTP/1.0\r\n"
                                             "Proxy-Connection: Keep-Alive\r\n") +
                                     kTail);
}

TEST_F(Request, MethodsAndSimpleRequests) {
  struct {
    int method;
    bool isDirectory;
    const char* first;
  } cases[] = {{0, false, "GET "},    {1, false, "POST "},          {2, false, "HEAD "},  {3, false, "PUT "},
               {4, false, "DELETE "}, {4, true, "RMDIR "},          {5, false, "MKDIR "}, {6, false, "MOVE "},
               {7, false, "GET "},    {8, false, "GETPROPERTIES "}, {42, false, "GET "}};
  for (const auto& c : cases) {
    r->method = c.method;
    r->deleteIsDirectory = c.isDirectory;
    EXPECT_EQ(Build(nullptr, false), std::string(c.first) + "/a/b?x=1\r\n") << c.method;
  }
}

// A blank in a link's name made servers refuse the request; a line break
// in an address (a script may set any) wrote a header of its own.
TEST_F(Request, BlanksAndControlBytesOfTheAddressGoEscaped) {
  struct {
    const char* address;
    const char* proxy;
    const char* first;
  } cases[] = {
      {"http://H/my page.html?q=a b", nullptr, "GET /my%20page.html?q=a%20b HTTP/1.0\r\n"},
      {"http://H/a\r\nX-Evil: 1\r\n\tb\x7f", nullptr, "GET /a%0D%0AX-Evil:%201%0D%0A%09b%7F HTTP/1.0\r\n"},
      {"http://H/a b", "proxy:3128", "GET http://H/a%20b HTTP/1.0\r\n"},
      {"http://H/caf\xc3\xa9/%41~", nullptr, "GET /caf\xc3\xa9/%41~ HTTP/1.0\r\n"},
  };
  for (const auto& c : cases) {
    NET_ReleaseURLRecord(r);
    r = NET_AllocURLRecord(c.address, 0);
    const std::string request = Build(c.proxy);
    EXPECT_EQ(request.substr(0, request.find('\n') + 1), c.first) << c.address;
    EXPECT_EQ(request.find("\nX-Evil"), std::string::npos) << c.address;
  }
}

TEST_F(Request, CachedCopyRangeAndHeaderBlock) {
  r->lastModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  r->expires = 5;
  r->reloadMethod = 1;
  static const char range[] = "bytes=100-";
  r->rangeRequest = range;
  std::string q = Build(nullptr, true, false, 2);
  EXPECT_NE(q.find("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos) << q;
  EXPECT_EQ(r->expires, 0);
  EXPECT_NE(q.find("Pragma: no-cache\r\nRange: bytes=100-\r\nRequest-Range: bytes=100-\r\n"), std::string::npos);
  EXPECT_NE(q.find("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, image/png\r\n"), std::string::npos);
  r->fullLength = 5000;
  EXPECT_NE(Build().find("GMT; length=5000\r\n"), std::string::npos);

  r->requestHeaderBlock = strdup("X-Own: 1\r\n");
  r->referrer = strdup("http://ref/");
  EXPECT_EQ(Build(),
            "GET /a/b?x=1 HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT; length=5000\r\n"
            "X-Own: 1\r\n\r\n");
  // A body follows: the builder leaves the final empty line to the writer.
  free(r->requestHeaderBlock);
  r->requestHeaderBlock = nullptr;
  std::string post = Build(nullptr, true, true);
  EXPECT_NE(post.substr(post.size() - 4), "\r\n\r\n");
}

TEST_F(Request, ReferrerOfLocalKindsIsNotSent) {
  for (const char* ref : {"file:///etc/passwd", "mailbox:/inbox?id=1", "IMAP://host/x"}) {
    free(r->referrer);
    r->referrer = strdup(ref);
    EXPECT_EQ(Build().find("Referer"), std::string::npos) << ref;
  }
  free(r->referrer);
  r->referrer = strdup("http://ok/");
  NET_SetSendReferer(false);
  EXPECT_EQ(Build().find("Referer"), std::string::npos);
}

// Reads what the writer sent until it reports the end.
std::string WriteAll(URLRecord* rec, bool textMode, int* status) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  // The writer goes through the socket layer, as a connection's socket does.
  EXPECT_NE(SSOCK_AttachState(sv[0]), nullptr);
  PostWriteState* state = nullptr;
  std::string got;
  char buf[4096];
  for (int i = 0; i < 10000; ++i) {
    *status = NET_WritePostData(nullptr, rec, sv[0], &state, textMode);
    ssize_t n;
    while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, n);
    if (*status <= 0) break;
  }
  EXPECT_EQ(state, nullptr);
  SSOCK_Close(sv[0]);
  close(sv[1]);
  return got;
}

TEST_F(Request, BodyFromMemoryAndFromTextFile) {
  r->postHeaders = strdup("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n");
  r->postData = strdup("a=1&b=2");
  r->postDataLength = 7;
  int status = 0;
  EXPECT_EQ(WriteAll(r, false, &status),
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2");
  EXPECT_EQ(status, 0);

  cvtest::TempDir dir("postfile");
  std::string path = dir / "up.txt";
  std::string text = "one\ntwo\r\nthree\n";
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  cvtest::WriteFile(path, text);
  int32_t size = NET_UploadFileSize(path.c_str(), 0, true);
  EXPECT_EQ(size, static_cast<int32_t>(text.size()) + 302);
  EXPECT_EQ(NET_UploadFileSize(path.c_str(), 0, false), static_cast<int32_t>(text.size()));
  EXPECT_EQ(NET_UploadFileSize((dir / "none").c_str(), 0, false), -1);

  free(r->postHeaders);
  r->postHeaders = strdup("Content-Length: 9\r\n\r\n");
  free(r->postData);
  r->postData = strdup(path.c_str());
  r->postDataIsFile = 1;
  std::string sent = WriteAll(r, true, &status);
  std::string expected = "Content-Length: 9\r\n\r\none\r\ntwo\r\nthree\r\n";
  for (int i = 0; i < 300; ++i) expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(sent.size() - 21, static_cast<size_t>(size));

  free(r->postData);
  r->postData = strdup((dir / "missing").c_str());
  WriteAll(r, false, &status);
  EXPECT_EQ(status, -215);
  ASSERT_NE(r->errorText, nullptr);
}

// A binary file goes out in writes as large as the socket takes, not one
// buffer's worth per call, and arrives byte for byte also where the socket
// fills up in the middle of a buffer.
TEST_F(Request, ABinaryFileBodyGoesOutInLargeWritesAndArrivesWhole) {
  cvtest::TempDir dir("postbin");
  std::string path = dir / "picture";
  std::string bytes;
  for (size_t i = 0; i < 700000; ++i) bytes += static_cast<char>((i * 131 + i / 977) & 0xFF);
  cvtest::WriteFile(path, bytes);
  r->postHeaders = strdup("Content-Length: 700000\r\n\r\n");
  r->postData = strdup(path.c_str());
  r->postDataIsFile = 1;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  ASSERT_NE(SSOCK_AttachState(sv[0]), nullptr);
  PostWriteState* state = nullptr;
  std::string got;
  char buf[65536];
  int largest = 0, calls = 0, status = 1;
  while (calls < 100000) {
    status = NET_WritePostData(nullptr, r, sv[0], &state, false);
    ++calls;
    if (status <= 0) break;
    largest = std::max(largest, status);
    ssize_t n;
    while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, n);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(state, nullptr);
  EXPECT_GT(largest, 2048);
  EXPECT_LT(calls, 700000 / 2048);
  ASSERT_EQ(got.size(), bytes.size() + 26);
  EXPECT_TRUE(got.compare(26, std::string::npos, bytes) == 0);
  SSOCK_Close(sv[0]);
  close(sv[1]);
}

TEST_F(Request, NewsPostingDoublesLeadingDots) {
  cvtest::TempDir dir("news");
  std::string path = dir / "article";
  cvtest::WriteFile(path, "Subject: x\r\n\r\n.hidden\r\nkeep.\r\n..two\r\n");
  free(r->address);
  r->address = strdup("news://server/group");
  r->postData = strdup(path.c_str());
  r->postDataIsFile = 1;
  int status = 0;
  EXPECT_EQ(WriteAll(r, false, &status), "Subject: x\r\n\r\n..hidden\r\nkeep.\r\n...two\r\n");
}

}  // namespace
