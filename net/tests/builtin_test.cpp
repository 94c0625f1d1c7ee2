// The built-in converter table: documents reach the parser's stream through
// the plain-text wrapper, the decoding stream and the charset stream; image
// requests get their type's closure; the raw writer fills the print file.
#include "tests/support/nginx_fixture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/netbuiltin.h"
#include "net/netimage.h"
#include "net/neturl.h"

namespace nettest {
namespace {

class Builtin : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_FreeConverterRegistry();
    NET_RegisterBuiltinConverters();
    // The test's parser stands in for layout's.
    for (OutputFormat f : {1, 19}) NET_AddContentConverter("internal/parser", f, nullptr, CaptureConverter);
    window.cx.charset.docCharset = 0;
  }
  void TearDown() override {
    HTTPTest::TearDown();
    free(window.cx.charset.headerCharsetText);  // the window owns it
    window.cx.charset.headerCharsetText = nullptr;
  }
};

std::string Reply(const std::string& type, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(Builtin, PlainTextAndEncodedHTMLReachTheParser) {
  ScriptServer server;
  ASSERT_TRUE(server.Start({{Reply("text/plain", "a < b\n")},
                            {Reply("text/html", "PGI+aGk8L2I+\r\nCg==\r\n", "Content-Encoding: base64\r\n")},
                            {Reply("text/html", "caf=E9=\r\n au lait", "Content-Encoding: quoted-printable\r\n")}}));
  URLRecord* plain = Make(server.url("/t.txt"));
  EXPECT_EQ(Run(plain), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<plaintext>a < b\n");
  EXPECT_EQ(Captures()[0].type, "internal/parser");  // through the charset stream

  URLRecord* encoded = Make(server.url("/e.html"));
  EXPECT_EQ(Run(encoded), 1);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[1].bytes, "<b>hi</b>\n");
  EXPECT_EQ(encoded->contentEncoding, nullptr);
  EXPECT_EQ(Captures()[1].completed, 1);

  EXPECT_EQ(Run(Make(server.url("/q.html"))), 1);
  EXPECT_EQ(Captures().back().bytes, "caf\xE9 au lait");
}

TEST_F(Builtin, ShiftJISPageReachesTheParserAsEUCJP) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"charset shift_jis;"})) << nginx.error();
  // "Nihon" in Shift_JIS; the same two characters in EUC-JP are C6FC CBDC.
  cvtest::WriteFile(nginx.root() + "/sj.html", "<p>\x93\xfa\x96\x7b</p>");
  URLRecord* r = Make(nginx.url() + "/sj.html");
  EXPECT_EQ(Run(r), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<p>\xc6\xfc\xcb\xdc</p>");
  EXPECT_STREQ(r->contentCharset, "shift_jis");
}

TEST_F(Builtin, ImageClosuresAndEditing) {
  // Layout's image loads (format 2) reach the image library's decoder with
  // the type it is to expect, any other type with none.
  ContentConverter function = nullptr;
  void* closure = nullptr;
  ASSERT_TRUE(NET_FindContentConverter(2, "image/png", &function, &closure));
  EXPECT_EQ(function, NET_Image().internalImageConverter);
  EXPECT_EQ(reinterpret_cast<intptr_t>(closure), 5);
  ASSERT_TRUE(NET_FindContentConverter(2, "image/x-unknown", &function, &closure));
  EXPECT_EQ(function, NET_Image().internalImageConverter);
  EXPECT_EQ(closure, nullptr);
  // Format 19 for a type other than HTML or text builds nothing.
  URLRecord* r = Make("http://h/i.gif");
  r->contentType = strdup("image/gif");
  EXPECT_EQ(NET_ConverterStreamFor(19, r, &window.cx), nullptr);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "Cannot edit non-HTML documents!");
}

TEST_F(Builtin, RawWriterFillsThePrintFileWithProgress) {
  cvtest::TempDir dir("raw");
  FILE* out = fopen((dir / "print.out").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  window.cx.outputFile = out;
  static std::vector<int32_t> percents;
  percents.clear();
  window.ops.setProgressPercent = [](ViewContext*, int32_t p) { percents.push_back(p); };
  URLRecord* r = Make("http://h/x.bin");
  r->contentType = strdup("application/octet-stream");
  r->contentLength = 8;
  NetStream* s = NET_ConverterStreamFor(7, r, &window.cx);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "PrintRawToDisk");
  EXPECT_EQ(s->putBlock(s->data, "abcd", 4), 0);
  EXPECT_EQ(s->putBlock(s->data, "efgh", 4), 0);
  s->complete(s->data);
  free(s);
  fclose(out);
  window.cx.outputFile = nullptr;
  EXPECT_EQ(cvtest::ReadFile(dir / "print.out"), "abcdefgh");
  EXPECT_EQ(percents, (std::vector<int32_t>{50, 100}));
  // Without an output file there is no stream.
  EXPECT_EQ(NET_RawFileWriter(7, nullptr, r, &window.cx), nullptr);
}

}  // namespace
}  // namespace nettest
