// The multipart converter: server push from a raw server, parts typed by
// their headers, the preamble dropped, binary parts passed on in slices,
// and the end of the load at the closing boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/netmultipart.h"
#include "net/neturl.h"
#include "nettest.h"

namespace nettest {
namespace {

std::string Jpeg(int n) { return std::string("\xff\xd8\xff\xe0", 4) + "image " + std::to_string(n) + "\n\x01\x02"; }

class Multipart : public HTTPTest {
 protected:
  NetStream* Open(URLRecord* r, intptr_t closure = 999) {
    return NET_MultipartStream(FO_PRESENT, reinterpret_cast<void*>(closure), r, &window.cx);
  }
  int Write(NetStream* s, const std::string& text) {
    return s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
  }
  // The document in two blocks, split at split, to a record with boundary
  // "b"; the record stays for the caller to look at.
  URLRecord* Feed(const std::string& doc, size_t split) {
    URLRecord* r = Make("http://h/m");
    r->boundary = strdup("b");
    NetStream* s = Open(r, 0);
    EXPECT_NE(s, nullptr);
    if (!s) return r;
    EXPECT_EQ(Write(s, doc.substr(0, split)), 0);
    EXPECT_EQ(Write(s, doc.substr(split)), 0);
    s->complete(s->data);
    free(s);
    return r;
  }
};

TEST_F(Multipart, ServerPushOfThreeImagesEndsAtTheClosingBoundary) {
  std::string body = "preamble to drop\r\n";
  for (int i = 1; i <= 3; ++i) body += "--ThisRandomString\r\nContent-type: image/jpeg\r\n\r\n" + Jpeg(i) + "\r\n";
  body += "--ThisRandomString--\r\nafter the end\r\n";
  ScriptServer server;
  ASSERT_TRUE(
      server.Start({{"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ThisRandomString\r\n"
                     "\r\n" +
                     body}}));
  NET_FreeConverterRegistry();
  NET_AddContentConverter("multipart/x-mixed-replace", FO_PRESENT, reinterpret_cast<void*>(intptr_t{999}),
                          NET_MultipartStream);
  NET_AddContentConverter("*", FO_PRESENT, nullptr, CaptureConverter);
  URLRecord* r = Make(server.url("/push"));
  // The closing boundary's -437 ends the load; HTTP reports it complete.
  EXPECT_EQ(Run(r), 1);
  ASSERT_EQ(Captures().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Captures()[i].type, "image/jpeg");
    EXPECT_EQ(Captures()[i].bytes, Jpeg(i + 1));
    EXPECT_EQ(Captures()[i].completed, 1);
    // Each part hears whether another follows: the third ends at the
    // closing boundary.
    EXPECT_EQ(Captures()[i].morePartsFollow, i < 2 ? 1 : 0);
  }
  EXPECT_TRUE(r->multipartPart);
}

TEST_F(Multipart, PartsWithoutTypesAndBlockSplits) {
  const std::string doc = "--b\nContent-Type: text/html; charset=x\n\n<p>one</p>\n--b\nX-Other: 1\n\nplain\r\n--b--\n";
  // Any split gives the same parts, except that a line end before a
  // boundary stays when the boundary comes in a later block.
  for (size_t split = 1; split < doc.size(); ++split) {
    Captures().clear();
    Feed(doc, split);
    ASSERT_EQ(Captures().size(), 2u) << split;
    EXPECT_EQ(Captures()[0].type, "text/html");
    EXPECT_EQ(Captures()[1].type, "text/plain");
    const std::string one = Captures()[0].bytes, two = Captures()[1].bytes;
    EXPECT_TRUE(one == "<p>one</p>" || one == "<p>one</p>\n") << split << " " << one;
    EXPECT_TRUE(two == "plain" || two == "plain\r\n") << split << " " << two;
  }
}

// A part's header that names another boundary replaces the record's: the
// lines after it in the same block are split at the new one, not compared
// with the freed old text.
TEST_F(Multipart, APartHeaderNamingABoundaryTakesEffectAtOnce) {
  // The new boundary is longer than the old, so its text is not put where
  // the old one was.
  const std::string next = "a-boundary-longer-than-the-first-one";
  const std::string doc =
      "--b\n Content-Type: text/html; boundary=" + next + "\n\n<p>one</p>\n--" + next + "\n\nplain\n--" + next + "--\n";
  for (size_t split : {size_t{1}, size_t{10}, doc.size() - 1}) {
    Captures().clear();
    URLRecord* r = Feed(doc, split);
    EXPECT_EQ(std::string(r->boundary), next);
    ASSERT_EQ(Captures().size(), 2u) << split;
    EXPECT_EQ(Captures()[0].type, "text/html");
    EXPECT_EQ(Captures()[0].bytes, "<p>one</p>") << split;
    EXPECT_EQ(Captures()[1].bytes.substr(0, 5), "plain") << split;
  }
}

TEST_F(Multipart, BinaryWithoutLineFeedsGoesOnInSlices) {
  URLRecord* r = Make("http://h/m");
  NetStream* s = Open(r, 0);  // no boundary: any line starting "--"
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Write(s, "--\nContent-Type: application/octet-stream\n\n"), 0);
  ASSERT_EQ(Captures().size(), 1u);
  std::string binary(1000, 'z');
  EXPECT_EQ(Write(s, binary), 0);
  // Slices of 200 go on while more than 400 wait.
  EXPECT_EQ(Captures()[0].bytes.size(), 600u);
  EXPECT_EQ(Write(s, "\n-- end\n"), 0);
  EXPECT_EQ(Captures()[0].bytes, binary);
  EXPECT_EQ(Captures()[0].completed, 1);
  s->complete(s->data);
  free(s);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

TEST_F(Multipart, TheClosingBoundaryEndsTheStreamWithItsStatus) {
  for (const char* closing : {"--b--\n", "--b-- trailing text\n"}) {
    Captures().clear();
    URLRecord* r = Make("http://h/m");
    r->boundary = strdup("b");
    NetStream* s = Open(r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Write(s, "--b\nContent-Type: text/plain\n\nlast\n"), 0);
    EXPECT_EQ(Write(s, closing), -437) << closing;
    ASSERT_EQ(Captures().size(), 1u);
    EXPECT_EQ(Captures()[0].bytes, "last\n");
    s->abort(s->data, -437);
    free(s);
  }
}

}  // namespace
}  // namespace nettest
