// SPACER and EMBED.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_harness.h"

using lotest::TestView;

namespace {

// Gathers the embeds on the lines first, then those in the main state's floats list, so an aligned
// embed is found too. Floats are chained through any.next like line elements.
std::vector<LO_Item*> Embeds(TestView& v) {
  std::vector<LO_Item*> out;
  for (LO_Item* e : v.Elements())
    if (e->type == LO_EMBED) out.push_back(e);
  for (LO_Item* e = v.Main() ? v.Main()->floats : nullptr; e; e = e->any.next)
    if (e->type == LO_EMBED) out.push_back(e);
  return out;
}

// One given dimension serves for both: width=100 expects 100 x 100, and width=50% of the 600 px
// view expects 300 x 300. A hidden embed expects 0 x 0.
struct EmbedCase {
  const char* html;
  int32_t width, height;
  bool hidden;
};

// clang-format off
const EmbedCase kEmbeds[] = {
  {"<embed src=a.mid>", 50, 50, false},
  {"<embed src=a.mid width=100>", 100, 100, false},
  {"<embed src=a.mid height=30>", 30, 30, false},
  {"<embed src=a.mid width=120 height=40>", 120, 40, false},
  {"<embed src=a.mid width=50%>", 300, 300, false},
  {"<embed src=a.mid hidden>", 0, 0, true},
  {"<embed src=a.mid hidden=false width=7 height=8>", 7, 8, false},
};
// clang-format on

int32_t gSizeCalls = 0;

TEST(Embeds, SizesFromAttributes) {
  for (const EmbedCase& c : kEmbeds) {
    SCOPED_TRACE(c.html);
    TestView v;
    // The hook captures nothing and counts in a global, so the count must go back to 0 for each
    // case; otherwise the check for exactly one call would fail from the second case on.
    gSizeCalls = 0;
    v.ops.sizeEmbed = [](ViewContext*, LO_Item*) { ++gSizeCalls; };
    v.Load(c.html);
    auto embeds = Embeds(v);
    ASSERT_EQ(embeds.size(), 1u);
    EXPECT_EQ(embeds[0]->any.width, c.width);
    EXPECT_EQ(embeds[0]->any.height, c.height);
    EXPECT_EQ((embeds[0]->embed.attrFlags & LO_ELE_EMBED_HIDDEN) != 0, c.hidden);
    EXPECT_STREQ(embeds[0]->embed.source, "http://host/a.mid");
    EXPECT_EQ(gSizeCalls, 1);
    EXPECT_TRUE(v.Page()->finished);  // nothing holds layout up
  }
}

// The front end may leave an embed without a size: it gets 50 x 50 and
// layout goes on rather than waiting for a size no one will give.
TEST(Embeds, AnEmbedLeftWithoutASizeIsPlacedAtFiftyByFifty) {
  TestView v;
  // The hook wipes out the 10 x 10 from the tag, so the 50 x 50 below shows that the fallback is
  // applied after the hook has run and doesn't return to the attributes.
  v.ops.sizeEmbed = [](ViewContext*, LO_Item* e) { e->any.width = e->any.height = 0; };
  v.Load("<embed src=a.mid width=10 height=10>after");
  auto embeds = Embeds(v);
  ASSERT_EQ(embeds.size(), 1u);
  EXPECT_EQ(embeds[0]->any.width, 50);
  EXPECT_EQ(embeds[0]->any.height, 50);
  EXPECT_TRUE(v.Page()->finished);
  EXPECT_FALSE(v.Texts().empty());
}

TEST(Embeds, NumberedInDocumentOrderWithTheirAttributes) {
  TestView v;
  v.Load("<embed src=one.mid autostart=true><embed src=two.mid align=left>");
  LO_PageState* page = v.Page();
  ASSERT_NE(page->embeds, nullptr);
  // The page chains its embeds newest first: the head is two.mid, and nextEmbed leads back to
  // one.mid.
  LO_Item* second = page->embeds;
  LO_Item* first = second->embed.nextEmbed;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->embed.embedNumber, 0);
  EXPECT_EQ(second->embed.embedNumber, 1);
  EXPECT_TRUE(second->embed.attrFlags & LO_EMBED_FLOATS);
  // The names and values are parallel arrays in tag order. SRC is counted as well, so autostart
  // stands at index 1.
  ASSERT_EQ(first->embed.attributeCount, 2);
  EXPECT_STREQ(first->embed.attributeNames[1], "autostart");
  EXPECT_STREQ(first->embed.attributeValues[1], "true");
}

// Each new embed waits for its instance until the host takes it; taking
// below zero is refused.
TEST(Embeds, NewEmbedsCountAsStartingUntilTheHostTakesThem) {
  TestView v;
  v.Load("<embed src=one.mid><embed src=two.mid hidden>");
  ASSERT_NE(v.Page(), nullptr);
  // The hidden embed is counted like the visible one.
  EXPECT_EQ(v.Page()->embedsStarting, 2);
  EXPECT_TRUE(LO_TakeStartingEmbed(&v.context));
  EXPECT_TRUE(LO_TakeStartingEmbed(&v.context));
  // With the count at 0 a further take returns false and leaves it at 0, as the next check
  // confirms.
  EXPECT_FALSE(LO_TakeStartingEmbed(&v.context));
  EXPECT_EQ(v.Page()->embedsStarting, 0);
  EXPECT_FALSE(LO_TakeStartingEmbed(nullptr));
}

TEST(Spacers, HorizontalVerticalAndBlock) {
  TestView h;
  h.Load("ab<spacer type=horizontal size=20>cd");
  auto texts = h.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back()->any.x, 20 + 20);  // two characters and the spacer
  TestView none;
  none.Load("ab<spacer size=0>cd");
  // Checks where the last text ends, which holds whether "abcd" is one element or two: four
  // characters of 10 px, and nothing for the spacer.
  EXPECT_EQ(none.Texts().back()->any.x + none.Texts().back()->any.width, 40);
  TestView vertical;
  vertical.Load("ab<spacer type=vertical size=100>cd");
  auto lines = vertical.Texts();
  ASSERT_EQ(lines.size(), 2u);
  // A vertical spacer ends the line as well as adding height, so "cd" stands at least 100 px below
  // "ab".
  EXPECT_GE(lines[1]->any.y - lines[0]->any.y, 100);
  TestView block;
  block.Load("ab<spacer type=block width=50>cd");
  texts = block.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back()->any.x, 20 + 50);
  TestView empty;
  empty.Load("ab<spacer type=block>cd");
  // A block spacer with neither width nor height takes no room, so the text ends at 40 as if the
  // tag were absent.
  EXPECT_EQ(empty.Texts().back()->any.x + empty.Texts().back()->any.width, 40);
}

}  // namespace

namespace {

// Without Java and without a plug-in for the type, OBJECT and APPLET show
// what they hold instead.
TEST(Objects, AlternativeContentShowsWithoutJavaOrPlugins) {
  for (const char* html : {"<object classid=\"java:Clock.class\"><param name=a value=b>alt text</object>",
                           "<applet code=Clock.class height=100><param name=a value=b>alt text</applet>",
                           "<object classid=\"clsid:1234\" width=10>alt text</object>"}) {
    SCOPED_TRACE(html);
    TestView v;
    v.Load(html);
    auto texts = v.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(std::string(texts[0]->text.text, static_cast<size_t>(texts[0]->text.textLength)), "alt text");
  }
}

}  // namespace
