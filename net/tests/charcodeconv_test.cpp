// The charset stream registered in front of the parser's stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/charcodeconv.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

// Runs Shift_JIS bytes through the charset converter and checks what reaches the stream behind it.
// The converter is bound to text/html and retypes the record to internal/parser, where
// FakeParser's stream collects the output in gParser. Both the registry and gParser are global, so
// each must be reset before use.
struct Parser {
  std::string text;
  bool completed = false;
};
Parser gParser;

int ParserPut(void*, const char* b, int32_t n) {
  gParser.text.append(b, n);
  return 0;
}
void ParserComplete(void*) { gParser.completed = true; }
void ParserAbort(void*, int) {}
unsigned ParserReady(void*) { return 1024; }

NetStream* FakeParser(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("parser", ParserPut, ParserComplete, ParserAbort, ParserReady, nullptr, context);
}

TEST(CharCodeConverter, ConvertsShiftJisForTheParser) {
  NET_FreeConverterRegistry();
  NET_AddContentConverter("internal/parser", 1, nullptr, FakeParser);
  NET_AddContentConverter("text/html", 1, nullptr, I18N_CharCodeConverter);
  ViewContext ctx{};
  URLRecord* r = NET_AllocURLRecord("http://h/", 0);
  r->contentType = strdup("text/html");
  r->contentCharset = strdup("Shift_JIS");
  gParser = Parser{};
  NetStream* s = NET_ConverterStreamFor(1, r, &ctx);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "CharCodeConverter");
  EXPECT_STREQ(r->contentType, "internal/parser");
  EXPECT_EQ(ctx.charset.docCharset, 260);
  EXPECT_EQ(s->isWriteReady(s->data), 1024u);
  // The two-byte character 82 A0 is split across two blocks, so the converter must hold back the
  // 82 until the A0 arrives. The parser then gets A4 A2, the same character in EUC-JP.
  EXPECT_EQ(s->putBlock(s->data, "a\x82", 2), 0);
  EXPECT_EQ(s->putBlock(s->data, "\xA0", 1), 0);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(gParser.text, "a\xA4\xA2");
  EXPECT_TRUE(gParser.completed);
  free(ctx.charset.headerCharsetText);
  NET_ReleaseURLRecord(r);
  NET_FreeConverterRegistry();
}

TEST(CharCodeConverter, NoParserStreamMeansNoStream) {
  NET_FreeConverterRegistry();
  NET_AddContentConverter("text/html", 1, nullptr, I18N_CharCodeConverter);
  URLRecord* r = NET_AllocURLRecord("http://h/", 0);
  r->contentType = strdup("text/html");
  // With nothing bound to internal/parser the converter has no stream to feed, so it returns null.
  EXPECT_EQ(I18N_CharCodeConverter(1, nullptr, r, nullptr), nullptr);
  NET_ReleaseURLRecord(r);
  NET_FreeConverterRegistry();
}

}  // namespace
