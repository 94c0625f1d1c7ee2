// The filter in front of dispatch and the echo of laid-out source to
// scripting; the release of the fonts the front end caches in attributes.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/netstream.h"

namespace {
std::vector<void*> gReleased;

}  // namespace

extern "C" void __wrap__Z22fe_ReleaseTextAttrFontP11ViewContextP12LO_TextStyle(ViewContext*, LO_TextStyle* attr) {
  gReleased.push_back(attr->feFont);
}

namespace {

using lotest::TestView;

std::string AllText(TestView& view) {
  std::string out;
  for (LO_Item* e : view.Texts()) out.append(e->text.text, e->text.textLength);
  return out;
}

// Scripting is not allowed in this binary's default, so NOSCRIPT content
// shows; the other kinds of alternative content are skipped.
TEST(ContentFilter, AlternativeContentIsSkipped) {
  struct Case {
    const char* html;
    const char* shown;
  } cases[] = {
      {"a<NOEMBED>b</NOEMBED>c", "ac"},    {"a<NOLAYER>b<NOEMBED>c</NOEMBED>d</NOLAYER>e", "ae"},  // nested
      {"a<NOSCRIPT>b</NOSCRIPT>c", "abc"}, {"a<LAYER SUPPRESS>b<LAYER>c</LAYER>d</LAYER>e", "ae"},
      {"a<ILAYER>b</ILAYER>c", "abc"},     {"a</NOEMBED>b", "ab"},  // a stray end passes
  };
  for (const Case& c : cases) {
    TestView view;
    view.Load(c.html);
    EXPECT_EQ(AllText(view), c.shown) << c.html;
  }
}

std::string gEcho;
int gEchoEnd = 0;  // 1 completed, -1 aborted

TEST(EchoStream, LaidOutSourceReachesScripting) {
  gEcho.clear();
  gEchoEnd = 0;
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_NE(s, nullptr);
  PARSE_Tokenize(s, "x", 1);
  PARSE_Tokenize(s, "<p>", 3);  // the page exists once its first record arrived
  NetStream* echo = NET_MakeStream(
      "echo",
      [](void*, const char* bytes, int32_t length) {
        gEcho.append(bytes, static_cast<size_t>(length));
        return 0;
      },
      [](void*) { gEchoEnd = 1; }, [](void*, int) { gEchoEnd = -1; }, nullptr, nullptr, &view.context);
  ASSERT_NE(echo, nullptr);
  LO_SetEchoStream(&view.context, echo);
  std::string rest = "<B CLASS=k>bold</B><SCRIPT>code</SCRIPT><zz>end";
  PARSE_Tokenize(s, rest.data(), static_cast<int32_t>(rest.size()));
  EXPECT_EQ(gEchoEnd, 0);
  PARSE_ReleaseBusy(s);  // the end of the document
  EXPECT_EQ(gEcho, "<B CLASS=k>bold</B><zz>end");
  EXPECT_EQ(gEchoEnd, 1);
}

TEST(StyleFonts, ReleasedThroughTheFrontEnd) {
  gReleased.clear();
  TestView view;
  view.Load("a <B>b</B> <I>c</I>");
  int fonts = 0;
  for (LO_TextStyle* bucket : view.Page()->styleBuckets)
    for (LO_TextStyle* s = bucket; s; s = s->next) s->feFont = reinterpret_cast<void*>(static_cast<intptr_t>(++fonts));
  ASSERT_GE(fonts, 3);
  LO_ReleaseStyleFonts(&view.context);
  EXPECT_EQ(static_cast<int>(gReleased.size()), fonts);
  for (LO_TextStyle* bucket : view.Page()->styleBuckets)
    for (LO_TextStyle* s = bucket; s; s = s->next) EXPECT_EQ(s->feFont, nullptr);
  LO_ReleaseStyleFonts(&view.context);  // nothing cached any more
  EXPECT_EQ(static_cast<int>(gReleased.size()), fonts);
}

TEST(StyleFonts, ADocumentThatGoesAwayGivesItsFontsBack) {
  gReleased.clear();
  TestView view;
  view.Load("a <B>b</B> <I>c</I>");
  std::vector<void*> cached;
  for (LO_TextStyle* bucket : view.Page()->styleBuckets)
    for (LO_TextStyle* s = bucket; s; s = s->next) {
      s->feFont = std::malloc(1);
      cached.push_back(s->feFont);
    }
  ASSERT_GE(cached.size(), 3u);
  view.Load("the next document");
  std::vector<void*> released = gReleased;
  std::sort(cached.begin(), cached.end());
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, cached);
  for (void* font : cached) std::free(font);
}

}  // namespace
