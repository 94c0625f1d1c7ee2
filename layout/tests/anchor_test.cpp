// Anchors in the test view: link records, their addresses and targets, the
// link attributes, and a named fragment that holds drawing until it arrives.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstring>
#include <string>
#include <vector>

#include "layout/lodisplay.h"

namespace {

using lotest::TestView;

// Returns the link of the first element whose whole text equals the argument. Null comes back both
// when no element matches and when the match lies outside a link, so null alone does not prove
// that the text was laid out.
LO_LinkRecord* AnchorOf(TestView& view, const std::string& text) {
  for (LO_Item* e : view.Texts())
    if (std::string(e->text.text, e->text.textLength) == text) return e->text.anchor;
  return nullptr;
}

// The table covers how attribute values are tidied: outer spaces go but the inner one in "a
// b.html" stays, a newline inside an address is dropped, and the target "-bad" is rejected in
// favour of the one BASE gives.
TEST(Anchors, AddressesAndTargets) {
  struct Case {
    const char* html;
    const char* address;
    const char* target;
  } cases[] = {
      {"<A HREF=\" a b.html \">x</A>", "http://host/a b.html", nullptr},
      {"<A HREF=\"q\n.html\" TARGET=main>x</A>", "http://host/q.html", "main"},
      {"<BASE TARGET=side><A HREF=/r TARGET=\"-bad\">x</A>", "http://host/r", "side"},
      {"<A HREF=\"http://other/z\">x</A>", "http://other/z", nullptr},
  };
  for (const Case& c : cases) {
    TestView view;
    view.Load(c.html);
    LO_LinkRecord* a = AnchorOf(view, "x");
    ASSERT_NE(a, nullptr) << c.html;
    EXPECT_STREQ(a->address, c.address) << c.html;
    // EXPECT_STREQ takes two null pointers as equal and null against a string as different, so a
    // nullptr entry demands no target at all, not an empty one.
    EXPECT_STREQ(a->target, c.target) << c.html;
  }
}

TEST(Anchors, LinkTextHasLinkAttributesUntilTheEnd) {
  TestView view;
  view.Load("<A HREF=a SUPPRESS=TRUE PRIVATE>in</A> out <A NAME=n>plain</A>");
  LO_LinkRecord* a = AnchorOf(view, "in");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->flags, 3);
  EXPECT_EQ(AnchorOf(view, " out "), nullptr);
  EXPECT_EQ(AnchorOf(view, "plain"), nullptr);  // NAME alone makes no link
  // Checking the text on both sides of the link catches an anchor attribute that is set too early
  // or stays on after the end tag.
  for (LO_Item* e : view.Texts()) {
    bool link = std::string(e->text.text, e->text.textLength) == "in";
    EXPECT_EQ((e->text.style->attrFlags & LO_ATTR_ANCHOR) != 0, link);
  }
  EXPECT_EQ(view.Page()->linkCount, 1);
}

TEST(Anchors, FragmentHoldsDrawingUntilItsName) {
  TestView view;
  // Static so that the captureless lambda can reach it; reset on the next line because it outlives
  // a single run of the test.
  static int drawn = 0;
  drawn = 0;
  view.ops.drawText = [](ViewContext*, int, LO_Item*) { ++drawn; };
  view.LoadPieces({"<P>first line</P><P>second</P>", "<A NAME=x>here</A><P>after</P>"}, "http://host/doc.html#x");
  EXPECT_GT(drawn, 0);
  LO_Item* here = nullptr;
  for (LO_Item* e : view.Texts())
    if (std::string(e->text.text, e->text.textLength) == "here") here = e;
  ASSERT_NE(here, nullptr);
  // The view has scrolled to the named element, so its top is the top of what is shown.
  EXPECT_EQ(view.viewY, here->any.y);
  EXPECT_EQ(view.Main()->drawingHeld, 0);
}

TEST(Anchors, NothingIsDrawnBeforeTheNamedAnchor) {
  TestView view;
  static int drawn = 0;
  drawn = 0;
  view.ops.drawText = [](ViewContext*, int, LO_Item*) { ++drawn; };
  // A stream left open: the document is not complete, so only the anchor can
  // release the drawing.
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html#x", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_NE(s, nullptr);
  std::string before = "<P>one</P><P>two</P><P>three</P>";
  PARSE_Tokenize(s, before.data(), static_cast<int32_t>(before.size()));
  EXPECT_EQ(drawn, 0);
  // The flag tells drawing that is held back from a page that merely had nothing to draw yet.
  EXPECT_EQ(view.Main()->drawingHeld, 1);
  std::string anchor = "<A NAME=x>here</A><P>next</P>";
  PARSE_Tokenize(s, anchor.data(), static_cast<int32_t>(anchor.size()));
  EXPECT_EQ(view.Main()->drawingHeld, 0);
  EXPECT_GT(drawn, 0);
  PARSE_ReleaseBusy(s);
}

TEST(Anchors, VisitedLinksStartInTheVisitedColour) {
  // Must be set before the load, since layout picks the link colour then; it is cleared afterwards
  // so that later tests start with nothing visited. The entry is the full address that
  // HREF=seen.html resolves to.
  lotest::visited = {"http://host/seen.html"};
  TestView view;
  view.Load("<A HREF=seen.html>a</A> <A HREF=new.html>b</A>");
  lotest::visited.clear();
  LO_DocState* state = view.Main();
  std::vector<LO_Item*> links;
  for (LO_Item* e : view.Texts())
    if (e->text.anchor) links.push_back(e);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(memcmp(links[0]->text.style->fgColor, state->colors[LO_COLOR_VISITED], 3), 0);
  EXPECT_EQ(memcmp(links[1]->text.style->fgColor, state->colors[LO_COLOR_LINK], 3), 0);
}

// Pairs each drawn text with the first byte of its colour at the moment of drawing, as the style
// may be swapped back afterwards.
std::vector<std::pair<std::string, int>> gFlashed;

// Arming repaints every element of the link in the active colour, once, and
// leaves the elements as they were.
TEST(Anchors, FlashLinkPaintsTheWholeLinkInTheActiveColour) {
  gFlashed.clear();
  TestView view;
  view.ops.drawText = [](ViewContext*, int, LO_Item* e) {
    gFlashed.emplace_back(std::string(e->text.text, e->text.textLength), e->text.style->fgColor[0]);
  };
  view.Load("x <A HREF=a.html>one <B>two</B></A> y");
  LO_DocState* state = view.Main();
  // Changed after layout, so seeing 77 below shows that the active colour is read when the link is
  // armed.
  state->colors[LO_COLOR_ACTIVE][0] = 77;
  LO_Item* two = nullptr;
  for (LO_Item* e : view.Texts())
    if (std::string(e->text.text, e->text.textLength) == "two") two = e;
  ASSERT_NE(two, nullptr);
  LO_TextStyle* own = two->text.style;
  // Drops what the load itself drew, leaving only the repaints that arming causes.
  gFlashed.clear();
  // Only the second element is passed, yet "one " must be repainted too; the exact list also rules
  // out the surrounding "x " and " y" and repeated draws.
  LO_FlashLink(&view.context, two, 1);
  std::vector<std::string> texts;
  for (auto& f : gFlashed) {
    texts.push_back(f.first);
    EXPECT_EQ(f.second, 77) << f.first;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one ", "two"}));
  EXPECT_EQ(two->text.style, own);
  gFlashed.clear();
  LO_FlashLink(&view.context, two, 0);  // disarmed: its own colour
  ASSERT_EQ(gFlashed.size(), 2u);
  EXPECT_EQ(gFlashed[1].second, own->fgColor[0]);
}

}  // namespace
