// Horizontal rules and the document information listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/loform.h"
#include "layout/lyrcomp.h"
#include "layout_harness.h"
#include "net/netstream.h"

using lotest::TestView;

namespace {

// Gives null when the page has no rule, so callers assert on the result before using it.
LO_Item* FirstRule(TestView& v) {
  for (LO_Item* e : v.Elements())
    if (e->type == LO_HRULE) return e;
  return nullptr;
}

struct RuleCase {
  const char* html;
  int16_t thickness;
  int32_t width;
  int16_t alignment;
  bool shaded;
};

// clang-format off
const RuleCase kRules[] = {
  {"<hr>", 2, 600, LO_ALIGN_CENTER, true},
  {"<hr size=0>", 1, 600, LO_ALIGN_CENTER, true},
  {"<hr size=-4>", 1, 600, LO_ALIGN_CENTER, true},
  {"<hr size=500>", 100, 600, LO_ALIGN_CENTER, true},
  {"<hr size=7 width=50% align=LEFT noshade>", 7, 300, LO_ALIGN_LEFT, false},
  {"<hr width=120 align=right>", 2, 120, LO_ALIGN_RIGHT, true},
  {"<div align=right><hr width=10></div>", 2, 10, LO_ALIGN_CENTER, true},
  {"<hr width=0>", 2, 1, LO_ALIGN_CENTER, true},
  {"<hr width=2147483647>", 2, 100000, LO_ALIGN_CENTER, true},
  {"<hr width=99999999999%>", 2, 600000, LO_ALIGN_CENTER, true},
};
// clang-format on

TEST(Rules, SizesWidthsAndFlags) {
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(c.html);
    TestView v;
    // Text on both sides forces a line break before the rule, which the checks on the previous
    // element and on y depend on.
    v.Load(std::string("text") + c.html + "after");
    LO_Item* rule = FirstRule(v);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->rule.thickness, c.thickness);
    // The element's height is the bare thickness; the extra space around a rule shows up in
    // lineHeight alone.
    EXPECT_EQ(rule->any.height, c.thickness);
    EXPECT_EQ(rule->any.width, c.width);
    EXPECT_EQ(rule->rule.alignment, c.alignment);
    EXPECT_EQ((rule->rule.attrFlags & LO_RULE_SHADED) != 0, c.shaded);
    // Alone on its line: the text before and after sit on other lines.
    ASSERT_NE(rule->any.prev, nullptr);
    EXPECT_EQ(rule->any.prev->type, LO_LINEFEED);
    EXPECT_GT(rule->any.y, 0);
  }
}

TEST(Rules, LineHeightIsThicknessPlusTwoAboveTheTextHeight) {
  TestView v;
  v.Load("<hr size=40>x");
  LO_Item* rule = FirstRule(v);
  ASSERT_NE(rule, nullptr);
  // 40 plus 2 is 42, more than the text line, so the rule sets the height. The offset of 1 puts
  // one of the two extra pixels above it.
  EXPECT_EQ(rule->any.lineHeight, 42);
  EXPECT_EQ(rule->any.yOffset, 1);
  TestView thin;
  thin.Load("<hr size=1>x");
  rule = FirstRule(thin);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->any.lineHeight, 12);  // the font's line, not 3
}

TEST(Rules, RulesInARowTakeALineEach) {
  TestView v;
  v.Load("<hr width=50%><hr><hr size=3>");
  std::vector<LO_Item*> rules;
  for (LO_Item* e : v.Elements())
    if (e->type == LO_HRULE) rules.push_back(e);
  ASSERT_EQ(rules.size(), 3u);
  // Half of 600 is 300, and centring leaves (600-300)/2 = 150 on the left. The full-width rule
  // after it has nothing left over and starts at 0.
  EXPECT_EQ(rules[0]->any.x, 150);  // half the line, centred
  EXPECT_EQ(rules[1]->any.x, 0);
  EXPECT_LT(rules[0]->any.y, rules[1]->any.y);
  EXPECT_LT(rules[1]->any.y, rules[2]->any.y);
}

TEST(Rules, IsindexIsFramedByTwoRules) {
  TestView v;
  v.Load("<isindex prompt=Find>");
  int rules = 0;
  for (LO_Item* e : v.Elements()) rules += e->type == LO_HRULE;
  EXPECT_EQ(rules, 2);
}

// Collects what the listing writes. The stream carries a pointer back to its own Sink, so a Sink
// must stay where it was built: a copy's stream would still write into the first one.
struct Sink {
  std::string text;
  NetStream stream{};
  Sink() {
    stream.data = this;
    stream.putBlock = [](void* data, const char* bytes, int32_t length) {
      // The block comes with a length, so it is appended by count and needs no terminating zero.
      static_cast<Sink*>(data)->text.append(bytes, static_cast<size_t>(length));
      return 0;
    };
  }
};

TEST(DocumentInfo, ListsFormsNewestFirstImagesAndEscapes) {
  TestView v;
  // The addresses are relative, so the expected text also checks that they are resolved against
  // the document's address. The first form names no encoding and the second no method, which
  // brings out both defaults.
  v.LoadPieces({"<form action=/first method=post></form><form action=\"/a?b=1&c=2\" enctype=text/plain></form>"
                "<img src=\"pic.gif\" width=5 height=5><img src='q\"uote<b>.gif' width=5 height=5>"},
               "http://host/doc.html");
  Sink sink;
  ASSERT_EQ(LO_WriteDocumentInfo(&v.context, &sink.stream), 1);
  const std::string& t = sink.text;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // listing begins with this text.
  EXPECT_EQ(t.rfind("<A TARGET=Internal_URL_Info HREF=\"about:http://host/doc.html\">http://host/doc.html</A><UL>", 0),
            0u)
      << t;
  // The second form of the page is listed first, as "Form 1".
  size_t form1 = t.find(
      "<b>Form 1:</b><UL><LI>Action URL: http://host/a?b=1&amp;c=2<LI>Encoding: text/plain"
      "<LI>Method: Get</UL>");
  size_t form2 = t.find(
      "<b>Form 2:</b><UL><LI>Action URL: http://host/first<LI>Encoding: "
      "application/x-www-form-urlencoded (default)<LI>Method: Post</UL>");
  EXPECT_NE(form1, std::string::npos) << t;
  EXPECT_NE(form2, std::string::npos) << t;
  EXPECT_LT(form1, form2);
  EXPECT_NE(t.find("<li>Image: <A TARGET=Internal_URL_Info HREF=\"about:http://host/pic.gif\">http://host/pic.gif</A>"),
            std::string::npos)
      << t;
  // The same address is escaped in two ways. In the HREF the quote becomes %22, since a plain one
  // would end the attribute; in the visible text the quote stays and the angle brackets become
  // entities.
  EXPECT_NE(t.find("HREF=\"about:http://host/q%22uote<b>.gif\">http://host/q\"uote&lt;b&gt;.gif</A>"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.substr(t.size() - 5), "</UL>");
}

// Each block is listed after the document with its escaped name, its own
// forms and images; the document's list leaves them out.
TEST(DocumentInfo, ListsLayersWithTheirOwnContent) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    TestView v;
    // Set before loading, so that the layer block has a compositor to put its layer in.
    v.context.compositor = c;
    v.LoadPieces({"<img src=doc.gif width=5 height=5><layer name='a<b&c'><form action=/in></form>"
                  "<img src=in.gif width=5 height=5></layer>"},
                 "http://host/doc.html");
    Sink sink;
    ASSERT_EQ(LO_WriteDocumentInfo(&v.context, &sink.stream), 1);
    const std::string& t = sink.text;
    size_t layer = t.find("<LI>Layer: a&lt;b&amp;c<UL>");
    ASSERT_NE(layer, std::string::npos) << t;
    size_t in = t.find("http://host/in.gif");
    size_t doc = t.find("http://host/doc.gif");
    EXPECT_LT(doc, layer);
    EXPECT_GT(in, layer);
    // One entry holds the address twice, in the HREF and as link text. The address is 18
    // characters and the second copy starts 20 after the first, so in + 40 is past both and a
    // match there would be another entry.
    EXPECT_EQ(t.find("http://host/in.gif", in + 40), std::string::npos) << t;  // listed once
    EXPECT_GT(t.find("<b>Form 1:</b><UL><LI>Action URL: http://host/in"), layer) << t;
    // The page's layout is destroyed while the compositor still exists, and the inner scope ends
    // the view before the compositor is freed, so neither is left using it afterwards.
    LO_DestroyDocumentLayout(&v.context);
  }
  LYR_FreeCompositor(c);
}

// The page's own background picture is listed right after its address.
TEST(DocumentInfo, ListsThePagesBackgroundImage) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    TestView v;
    v.context.compositor = c;
    v.LoadPieces({"<body background=tile.gif><p>text"}, "http://host/doc.html");
    Sink sink;
    ASSERT_EQ(LO_WriteDocumentInfo(&v.context, &sink.stream), 1);
    EXPECT_NE(sink.text.find("http://host/doc.html</A><UL>Background Image: <A TARGET=Internal_URL_Info "
                             "HREF=\"about:http://host/tile.gif\">http://host/tile.gif</A>"),
              std::string::npos)
        << sink.text;
    // Same order as in the layer test: layout first, then the view, then the compositor.
    LO_DestroyDocumentLayout(&v.context);
  }
  LYR_FreeCompositor(c);
}

TEST(DocumentInfo, LoadingPageAndNoPage) {
  TestView v;
  v.Load("<p>text");
  // The load has really ended; clearing the flag puts the page back in the loading state. The
  // listing then answers 0 but still writes a message.
  v.Page()->finished = 0;
  Sink sink;
  EXPECT_EQ(LO_WriteDocumentInfo(&v.context, &sink.stream), 0);
  EXPECT_EQ(sink.text, "<H3>No info while document is loading</H3>\n");
  Sink none;
  ViewContext empty{};
  // An id that no loaded page has. Unlike a loading page, a missing page or a null context gives
  // -1 and writes nothing, which is why a separate sink is used here.
  empty.documentId = -77;
  EXPECT_EQ(LO_WriteDocumentInfo(&empty, &none.stream), -1);
  EXPECT_EQ(LO_WriteDocumentInfo(nullptr, &none.stream), -1);
  EXPECT_TRUE(none.text.empty());
}

}  // namespace
