// Style levels applied to tags: lengths, hidden content, text properties,
// border widths and boxes laid out as one-cell tables, with rules put into
// the page's style stack as the document's style objects would.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "docscript/stystack.h"
#include "layout/lotable.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"

using lotest::TestView;

namespace {

// Holds the three rule tables beside the view that uses them. Rules are filled in first, then Load
// binds the tables to the page, so a test calls Rule before Load.
struct Styled {
  TestView view;
  JSS_Table* tags = JSS_NewTable(JSS_TAGS, nullptr);
  JSS_Table* classes = JSS_NewTable(JSS_CLASSES, nullptr);
  JSS_Table* ids = JSS_NewTable(JSS_IDS, nullptr);
  // The order matters: the page's style stack refers to the tables, so the layout goes first and
  // the tables after it.
  ~Styled() {
    LO_DestroyDocumentLayout(&view.context);
    JSS_FreeTable(tags);
    JSS_FreeTable(classes);
    JSS_FreeTable(ids);
  }
  // The value is stored as text, as written in a style sheet, and is interpreted only when a tag
  // uses it.
  void Rule(JSS_Table* table, const char* name, const char* property, const char* value) {
    JSS_Rule* r = JSS_RuleFor(table, name);
    ASSERT_TRUE(JSS_SetProperty(&r->properties, property, JSS_TEXT, 0, 0, value, false));
  }
  // The page is made by the first bytes; the rules are bound before the
  // rest is laid out, as a style sheet in the head would be.
  void Load(const std::string& body) {
    URLRecord* url = NET_AllocURLRecord("http://host/s.html", 0);
    PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
    NET_ReleaseURLRecord(url);
    // These six bytes are enough to create the page and with it the style stack. Attaching any
    // earlier would find no page, and any later would leave the first tags without style.
    PARSE_Tokenize(s, "<HTML>", 6);
    ASSERT_NE(view.Page(), nullptr);
    view.Page()->styleStack->AttachRules(tags, classes, ids);
    PARSE_Tokenize(s, body.data(), static_cast<int32_t>(body.size()));
    // Letting go of the stream ends the data, which also closes elements the test left open.
    PARSE_ReleaseBusy(s);
  }
  // The texts are joined without separators, so hidden content simply leaves a gap: "a" and "d"
  // around a hidden block read "ad".
  std::string Text() {
    std::string out;
    for (LO_Item* e : view.Texts()) out.append(e->text.text, static_cast<size_t>(e->text.textLength));
    return out;
  }
};

// Expected values rest on one pixel a point, the 12 px font and the 600 px view: 2in is 2 * 72 =
// 144, 2em is 2 * 12 = 24, and 50% is 300.
TEST(StyleLengths, UnitsInPixels) {
  TestView view;
  view.Load("x");
  // Fixed by hand so that inches, points and picas come out as whole numbers of pixels.
  view.context.pixelsPerPointX = 1;
  LO_DocState* s = view.Main();
  struct Case {
    const char* text;
    const char* property;
    double px;
  } cases[] = {{"2in", "width", 144},   {"12pt", "width", 12}, {"1pc", "width", 12}, {"10q", "width", 10},
               {"3px", "width", 3},     {"2em", "width", 24},  {"1ex", "width", 6},  {"50%", "width", 300},
               {"2", "lineHeight", 24}, {"7", "width", 7}};
  // A bare number depends on its property: "2" as lineHeight multiplies the font size and gives
  // 24, while "7" as width is 7 pixels. With "10q" the number alone counts.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(LO_StyleLengthToPixels(&view.context, s, c.property, STY_Level::ParseNumber(c.text)), c.px)
        << c.text;
  char url1[] = "url(a.gif)", url2[] = "url( a.gif )", plain[] = "a.gif";
  EXPECT_STREQ(LO_UnwrapStyleURL(url1), "a.gif");
  // Only the wrapper is taken off; spaces inside the brackets stay, and a plain address comes back
  // as it was.
  EXPECT_STREQ(LO_UnwrapStyleURL(url2), " a.gif ");
  EXPECT_STREQ(LO_UnwrapStyleURL(plain), "a.gif");
}

// A keyword gives a base width, here 1, 3 or 5, which the style multiplies: double by 3, groove
// and ridge by 2. So thick double is 5 * 3 = 15 and medium ridge is 3 * 2 = 6. A width given as a
// length is not multiplied, so 4px double stays 4.
TEST(StyleLengths, BorderWidthKeywordsAndStyles) {
  TestView view;
  view.Load("x");
  struct Case {
    const char* width;
    const char* style;
    int32_t px;
  } cases[] = {{"thin", nullptr, 1},    {"medium", nullptr, 3}, {"thick", "double", 15},
               {"thick", "groove", 10}, {"medium", "ridge", 6}, {"4px", "double", 4}};
  for (const Case& c : cases) {
    STY_Level level;
    level.SetText("borderWidth", c.width, 1);
    // A null style leaves the property unset, so the keyword's base width is used as it is.
    if (c.style) level.SetText("borderStyle", c.style, 1);
    EXPECT_EQ(LO_BorderWidth(&view.context, view.Main(), &level, "borderWidth"), c.px) << c.width;
  }
}

TEST(TagStyles, DisplayNoneHidesToTheEndOfTheDiv) {
  Styled s;
  s.Rule(s.ids, "gone", "display", "none");
  // The B inside the DIV has no rule of its own; it is hidden because the element around it is.
  // Its closing tag must not end the hiding, or "c" would be followed by more text.
  s.Load("a<DIV ID=gone>b<B>c</B></DIV>d");
  EXPECT_EQ(s.Text(), "ad");
}

TEST(TagStyles, ColourWeightAndDecorationOfText) {
  Styled s;
  s.Rule(s.tags, "P", "color", "red");
  s.Rule(s.tags, "B", "fontWeight", "lighter");
  // Weights go down to the whole hundred, so 650 is laid out as 600.
  s.Rule(s.tags, "I", "fontWeight", "650");
  // Both words of one value apply together, each setting its own attribute flag.
  s.Rule(s.tags, "U", "textDecoration", "underline blink");
  s.Load("<P>red <B>light</B> <I>six</I> <U>both</U></P>plain");
  auto texts = s.view.Texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0]->text.style->fgColor[0], 255);
  // The words are looked up by their text, not by index, since the spaces between the tags may add
  // elements of their own.
  for (LO_Item* t : texts) {
    std::string word(t->text.text, static_cast<size_t>(t->text.textLength));
    if (word == "light") {
      EXPECT_EQ(t->text.style->fontWeight, 300);
    }
    if (word == "six") {
      EXPECT_EQ(t->text.style->fontWeight, 600);
    }
    if (word == "both") {
      EXPECT_TRUE(t->text.style->attrFlags & LO_ATTR_UNDERLINE);
      EXPECT_TRUE(t->text.style->attrFlags & LO_ATTR_BLINK);
    }
    // The text after the paragraph is black again, so the red went away with the element that
    // brought it.
    if (word == "plain") {
      EXPECT_EQ(t->text.style->fgColor[0], 0);
    }
  }
}

TEST(TagStyles, AParagraphClosedByTheNextBlockTakesItsStyleAlong) {
  Styled s;
  s.Rule(s.ids, "r", "color", "red");
  // No P is closed here: the second P ends the first, and the H2 ends the second. Each such ending
  // has to remove the style level too, or the red would run on through "head" and "after".
  s.Load("<P ID=r>red<P>plain<H2>head</H2>after");
  auto texts = s.view.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0]->text.style->fgColor[0], 255);
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i]->text.style->fgColor[0], 0) << i;
  EXPECT_EQ(s.view.Page()->styleStack->Depth(), 0);  // every level went with its element
}

// The id rule is entered before the tag rule, so it does not win by coming last. The second
// paragraph, without the id, still gets the tag's red.
TEST(TagStyles, IdRuleBeatsTagRuleOnTheText) {
  Styled s;
  s.Rule(s.ids, "x", "color", "#00ff00");
  s.Rule(s.tags, "P", "color", "red");
  s.Load("<P ID=x>green</P><P>red</P>");
  auto texts = s.view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text.style->fgColor[1], 255);
  // Red is 0, so the id's colour replaced the tag's and was not mixed with it.
  EXPECT_EQ(texts[0]->text.style->fgColor[0], 0);
  EXPECT_EQ(texts[1]->text.style->fgColor[0], 255);
}

TEST(TagStyles, ParagraphWithABorderIsAOneCellTable) {
  Styled s;
  s.Rule(s.tags, "P", "borderWidth", "thin");
  s.Load("<P>boxed</P>after");
  std::vector<LO_Item*> tables, cells;
  for (LO_Item* e : s.view.Elements()) {
    if (e->type == LO_TABLE) tables.push_back(e);
    if (e->type == LO_CELL) cells.push_back(e);
  }
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(tables[0]->table.borderWidth, 1);
  // The boxed text belongs to the cell's own list, not to the page's top level.
  LO_Item* text = cells[0]->cell.cellList;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, LO_TEXT);
  EXPECT_EQ(std::string(text->text.text, static_cast<size_t>(text->text.textLength)), "boxed");
  // The box must be closed by the end of the paragraph: no table is left open, and "after" goes to
  // the main document again, not into the cell.
  EXPECT_EQ(s.view.Main()->currentTable, nullptr);
  EXPECT_EQ(LO_CurrentDocState(s.view.Page()), s.view.Main());
}

// A box is a one-cell table, and boxes nest as tables do: past the tables'
// nesting limit a bordered DIV is laid out as no box (8,000 nested boxes
// took 57 s and 275 MB, every level laid out again inside the next), and
// its text stays on the page.
TEST(TagStyles, BoxesNestNoDeeperThanTables) {
  // The first form nests boxes directly, the second puts each box inside a real table. Both stop
  // at about 100 cells, so boxes and tables count against one shared limit.
  for (const char* level : {"<DIV>", "<TABLE><TR><TD><DIV>"}) {
    Styled s;
    s.Rule(s.tags, "DIV", "borderWidth", "thin");
    std::string html;
    // Nothing is closed, so all levels are still open when the data ends and have to be finished
    // then.
    for (int i = 0; i < 8000; ++i) html += level;
    auto start = std::chrono::steady_clock::now();
    s.Load(html + "deep");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30.0) << level;
    int cells = 0;
    // Counts cells at every depth by going into each cell's list. The recursion is as deep as the
    // cells nest, which the limit keeps near 100.
    std::function<void(LO_Item*)> walk = [&](LO_Item* list) {
      for (LO_Item* e = list; e; e = e->any.next)
        if (e->type == LO_CELL) {
          ++cells;
          walk(e->cell.cellList);
        }
    };
    std::vector<LO_Item*> top = s.view.Elements();
    walk(top.empty() ? nullptr : top[0]);
    EXPECT_LE(cells, 101) << level;
    // The lower bound matters as well: it shows that boxes are still made up to the limit and not
    // dropped altogether.
    EXPECT_GE(cells, 99) << level;
    EXPECT_FALSE(s.view.Page()->errorFlag) << level;
  }
}

TEST(TagStyles, StyleSheetsOffPushNothing) {
  Styled s;
  s.Rule(s.tags, "P", "color", "red");
  PREF_Init(nullptr);
  PREF_WriteBool("browser.enable_style_sheets", false);
  s.Load("<P>text</P>");
  // The setting belongs to the whole process, so it is put back as soon as the page is loaded;
  // otherwise later tests would run without style sheets.
  PREF_WriteBool("browser.enable_style_sheets", true);
  EXPECT_EQ(s.view.Texts()[0]->text.style->fgColor[0], 0);
}

}  // namespace
