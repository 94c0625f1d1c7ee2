// Text flow, lines and the tags that change text attributes, laid out in
// the test view (600 px wide, 10 px a byte, ascent 10, descent 2).
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <string>
#include <vector>

namespace {

using lotest::TestView;

// One string per text element, empty ones included, so comparing the result checks where layout
// split the text and not just which words came out. The bytes are taken by textLength, not up to a
// terminator.
std::vector<std::string> TextsOf(TestView& view) {
  std::vector<std::string> out;
  for (LO_Item* e : view.Texts()) out.emplace_back(e->text.text ? e->text.text : "", e->text.textLength);
  return out;
}

// The pieces reach the parser separately, so the second case checks that a run of blanks is
// collapsed across a piece boundary. Blanks at the start of a line go, a run at the end shrinks to
// one, and a blank inside <b> stays with the bold text.
TEST(TextFlow, WhiteSpaceCollapses) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> texts;
  } cases[] = {
      {{"a  b"}, {"a b"}},           {{"a  ", "  b"}, {"a b"}}, {{"  a\n\tb  "}, {"a b "}},
      {{"a<b> b</b>"}, {"a", " b"}}, {{"x&nbsp;y"}, {"x y"}},
  };
  for (const Case& c : cases) {
    TestView view;
    view.LoadPieces(c.pieces);
    EXPECT_EQ(TextsOf(view), c.texts) << c.pieces[0];
  }
}

// The 700 bytes hold no blank, so the text is split by size alone, into 500 and 200. The first
// part is 5000 px wide and runs far past the 600 px view.
TEST(TextFlow, LongWordIsCutAt500Bytes) {
  TestView view;
  view.Load(std::string(700, 'w'));
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->text.textLength, 500);
  EXPECT_EQ(texts[1]->text.textLength, 200);
  EXPECT_EQ(texts[0]->any.width, 5000);
}

TEST(TextFlow, WordsWrapAtTheRightMargin) {
  TestView view;
  // 25 words of 4 bytes and a space: 50 px each, 12 fit in 600 px.
  std::string text;
  for (int i = 0; i < 25; ++i) text += "wxyz ";
  view.Load(text);
  LO_DocState* s = view.Main();
  ASSERT_NE(s, nullptr);
  // 25 words make lines of 12, 12 and 1.
  EXPECT_EQ(LO_LineCount(s), 3);
  auto texts = view.Texts();
  ASSERT_GE(texts.size(), 3u);
  for (LO_Item* t : texts) EXPECT_LE(t->any.x + t->any.width, 600) << t->text.text;
  // 12 * 4 + 11 = 59: the blank at the break isn't part of the element.
  EXPECT_EQ(texts[0]->text.textLength, 59);  // 12 words and the spaces between them
  EXPECT_EQ(texts[1]->any.x, 0);
  EXPECT_EQ(texts[1]->any.y, 12);
}

// The <nobr> text needs 300 + 10 + 400 = 710 px and still stays on one line, because its blank is
// no break there. The second text has no blank at all, and <wbr> lets its last 400 px start a new
// line at x 0.
TEST(TextFlow, NoBreakOverflowsAndWbrGivesTheBreak) {
  TestView view;
  view.Load("<nobr>" + std::string(30, 'a') + " " + std::string(40, 'b') + "</nobr>");
  EXPECT_EQ(LO_LineCount(view.Main()), 1);
  TestView broken;
  broken.Load(std::string(30, 'a') + "<wbr>" + std::string(40, 'b'));
  EXPECT_EQ(LO_LineCount(broken.Main()), 2);
  auto texts = broken.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back()->text.textLength, 40);
  EXPECT_EQ(texts.back()->any.x, 0);
}

TEST(TextFlow, PreformattedTabsAndLineEnds) {
  // A tab after "a" adds 7 blanks to reach column 8, or 3 with tabstop=4; tabstop=0 falls back to
  // 8. Columns count from the start of the line and not of the element: "ab" and "c" fill three,
  // so the tab in <b> adds 5. CR LF is one line end, and CR or LF alone is one each. Each expected
  // line count is one more than the lines that hold text.
  struct Case {
    const char* html;
    std::vector<std::string> texts;
    int lines;
  } cases[] = {
      {"<pre>a\tb</pre>", {"a       b"}, 2},
      {"<pre tabstop=4>a\tb</pre>", {"a   b"}, 2},
      {"<pre tabstop=0>a\tb</pre>", {"a       b"}, 2},
      {"<pre>ab<b>c\td</b></pre>", {"ab", "c     d"}, 2},
      {"<pre>a\r\nb</pre>", {"a", "b"}, 3},
      {"<pre>a\rb\nc</pre>", {"a", "b", "c"}, 4},
  };
  for (const Case& c : cases) {
    TestView view;
    view.Load(c.html);
    EXPECT_EQ(TextsOf(view), c.texts) << c.html;
    EXPECT_TRUE(view.Called("beginPreformatted")) << c.html;
    EXPECT_TRUE(view.Called("endPreformatted")) << c.html;
  }
  TestView view;
  view.Load("<pre>a\tb</pre>");
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(std::string(texts[0]->text.text).find('b'), 8u);
}

// A byte the preformatted scan must see, at every place in a line's first
// words and in both kinds of PRE: tabs to the next eighth column, form and
// vertical feeds dropped, no-break spaces as blanks, a line end splitting
// the text, and a control byte or a blank kept as it is.
TEST(TextFlow, PreformattedBytesAnywhereInTheLine) {
  // Each entry pairs a byte with a function that builds the expected texts from what stands before
  // and after it. For a tab after 3 bytes that is 5 blanks; after exactly 8 bytes it is 8, since a
  // tab on a stop moves on to the next one.
  struct Stop {
    const char* byte;
    std::vector<std::string> (*want)(const std::string& before, const std::string& after);
  } stops[] = {
      {"\t", [](const std::string& b,
                const std::string& a) { return std::vector<std::string>{b + std::string(8 - b.size() % 8, ' ') + a}; }},
      {"\f", [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + a}; }},
      {"\v", [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + a}; }},
      {"\xa0", [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + " " + a}; }},
      {"\n",
       [](const std::string& b, const std::string& a) {
         return std::vector<std::string>{b, a};
       }},
      {"\x01", [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\x01" + a}; }},
      {" ", [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + " " + a}; }},
  };
  for (const char* pre : {"<pre>", "<pre wrap>"})
    for (const Stop& stop : stops)
      for (size_t k = 1; k < 20; ++k) {
        // The two parts add up to 30 bytes wherever the split falls, and a tab adds at most 8
        // columns. Everything thus stays under the view's 60 columns, and <pre wrap> must give the
        // same texts as <pre>.
        const std::string before = "x" + std::string(k - 1, 'a'), after(30 - k, 'b');
        TestView view;
        view.Load(pre + before + stop.byte + after + "</pre>");
        // The byte is reported as a number because most of these don't show in a message.
        EXPECT_EQ(TextsOf(view), stop.want(before, after)) << pre << int(stop.byte[0]) << " at " << k;
      }
}

TEST(TextFlow, PreColumnsWrapAWordThatWouldPassThem) {
  TestView view;
  view.Load("<pre cols=10>aaaa bbbb cccc</pre>");
  // "aaaa bbbb" takes 9 of the 10 columns and " cccc" would end at 14, so the break falls at the
  // blank before it, which is dropped.
  EXPECT_EQ(TextsOf(view), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
}

TEST(TextFlow, BlockTagsSeparateWithAtMostOneBlankLine) {
  TestView view;
  view.Load("a<p><p>b");
  // "a", one empty line, and "b" (ended with the document)
  EXPECT_EQ(LO_LineCount(view.Main()), 3);
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  // Two lines of 12 px lie above "b": the one with "a" and a single empty one. The second <p> adds
  // nothing.
  EXPECT_EQ(texts[1]->any.y, 24);
}

TEST(TextFlow, LineFeedsCarryLineHeightAndBaseline) {
  TestView view;
  view.Load("a<br>b");
  LO_DocState* s = view.Main();
  ASSERT_EQ(LO_LineCount(s), 2);
  LO_Item* first = LO_LineStart(s, 0);
  ASSERT_EQ(first->type, LO_TEXT);
  LO_Item* lf = first->any.next;
  ASSERT_EQ(lf->type, LO_LINEFEED);
  EXPECT_EQ(lf->any.height, 12);
  EXPECT_EQ(lf->lineFeed.baseline, 10);
  // The line feed covers the rest of the line: 600 px less the 10 px of "a".
  EXPECT_EQ(lf->any.width, 590);
  EXPECT_EQ(first->any.lineHeight, 12);
  EXPECT_EQ(LO_LineIndexAt(s, 0, 0), 0);
  // The first line covers y 0 to 11, so y 13 falls in the second.
  EXPECT_EQ(LO_LineIndexAt(s, 0, 13), 1);
  EXPECT_EQ(LO_ElementAtPoint(&view.context, s, 5, 5, false, false, false, false, nullptr, nullptr), first);
}

TEST(TextFlow, ElementIdsCountFromZeroInCreationOrder) {
  TestView view;
  view.Load("a<br>b<br>c");
  int32_t expected = 0;
  for (LO_Item* e : view.Elements()) EXPECT_EQ(e->any.elementId, expected++);
  // Three texts and two line feeds make at least five, which also shows that the loop above had
  // elements to check.
  EXPECT_GE(expected, 5);
}

TEST(TextFlow, CentredAndRightAlignedLines) {
  TestView view;
  view.Load("<center>abcd</center><div align=right>ef</div>");
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  // (600 - 40) / 2 = 280 for the centred text, and 600 - 20 = 580 for the right-aligned one.
  EXPECT_EQ(texts[0]->any.x, 280);
  EXPECT_EQ(texts[1]->any.x, 580);
}

TEST(TextFlow, JustifiedTextIsOneElementPerWordAndSpreads) {
  TestView view;
  std::string words;
  // Twelve words with their inner blanks take 590 px, so 14 words force a wrap. The 10 px left on
  // the first line are spread over its gaps.
  for (int i = 0; i < 14; ++i) words += "abcd ";
  view.Load("<p align=justify>" + words + "</p>");
  auto texts = view.Texts();
  ASSERT_GE(texts.size(), 12u);
  // The first line was full enough: its last word ends at the margin.
  LO_Item* lastOfLine = nullptr;
  // Later matches overwrite earlier ones, which leaves the last text element that shares the first
  // line's y.
  for (LO_Item* t : texts)
    if (t->any.y == texts[0]->any.y) lastOfLine = t;
  ASSERT_NE(lastOfLine, nullptr);
  EXPECT_EQ(lastOfLine->any.x + lastOfLine->any.width, 600);
}

TEST(Margins, BodyMarginsAreLimitedToHalfTheView) {
  // MARGINWIDTH sets the left and right insets alike and stops at 299, one less than half of 600;
  // a negative value becomes 0. In the last case the BODY comes after content has been laid out,
  // and its margin is ignored.
  struct Case {
    const char* html;
    int32_t left, top;
  } cases[] = {
      {"<body marginwidth=1000 marginheight=5>x", 299, 5},
      {"<body marginwidth=-4>x", 0, 0},
      {"<body marginheight=1000>x", 0, 199},
      {"x<br><body marginwidth=20>y", 0, 0},
  };
  for (const Case& c : cases) {
    TestView view;
    view.Load(c.html);
    LO_DocState* s = view.Main();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->leftInset, c.left) << c.html;
    EXPECT_EQ(s->rightInset, c.left) << c.html;
    EXPECT_EQ(s->topInset, c.top) << c.html;
    EXPECT_EQ(view.Texts()[0]->any.x, c.left) << c.html;
  }
}

// The caller supplies the view because the returned style belongs to that view's page and must not
// be used after the view is gone. Null means that the document gave no text.
LO_TextStyle* StyleOfFirstText(const char* html, TestView& view) {
  view.Load(html);
  auto texts = view.Texts();
  return texts.empty() ? nullptr : texts[0]->text.style;
}

TEST(TextAttributes, FontAndBaseFont) {
  // A pointSize or weight of 0 means that none was set. Sizes start from 3 and are held to 1
  // through 7, so +10 gives 7 and -5 gives 1; a BASEFONT without SIZE goes back to 3. Weights come
  // out in full hundreds, 750 as 700, and no lower than 100.
  struct Case {
    const char* html;
    int size;
    double pointSize;
    int weight;
  } cases[] = {
      {"<font point-size=+2>x", 3, 14, 0},
      {"<font point-size=14 font-weight=750>x", 3, 14, 700},
      {"<font font-weight=-500>x", 3, 0, 100},
      {"<font font-weight=+150>x", 3, 0, 500},
      {"<font size=+10>x", 7, 0, 0},
      {"<font size=-5>x", 1, 0, 0},
      {"<font size=5>x", 5, 0, 0},
      {"<basefont size=+10><font>x", 7, 0, 0},
      {"<basefont size=5><basefont><font>x", 3, 0, 0},
      {"<basefont size=2>x", 2, 0, 0},
      {"<big>x", 4, 0, 0},
      {"<small><small>x", 1, 0, 0},
      {"<h3 align=center>x", 4, 0, 0},
      {"<h1>x", 6, 0, 0},
  };
  for (const Case& c : cases) {
    TestView view;
    LO_TextStyle* s = StyleOfFirstText(c.html, view);
    ASSERT_NE(s, nullptr) << c.html;
    EXPECT_EQ(s->size, c.size) << c.html;
    EXPECT_EQ(s->pointSize, c.pointSize) << c.html;
    EXPECT_EQ(s->fontWeight, c.weight) << c.html;
  }
}

TEST(TextAttributes, StyleTagsSetTheirBits) {
  struct Case {
    const char* html;
    int32_t mask;
    uint8_t flags;
  } cases[] = {
      {"<b>x", LO_FONT_BOLD, 0},
      {"<strong><i>x", LO_FONT_BOLD | LO_FONT_ITALIC, 0},
      {"<tt>x", LO_FONT_FIXED, 0},
      {"<u>x", 0, LO_ATTR_UNDERLINE},
      {"<s>x", 0, LO_ATTR_STRIKEOUT},
      {"<blink>x", 0, LO_ATTR_BLINK},
      {"<b>y</b>x", 0, 0},
      {"<address>x", LO_FONT_ITALIC, 0},
  };
  for (const Case& c : cases) {
    TestView view;
    view.Load(c.html);
    // The last text is taken because one case ends its <b> before the "x": the style must have
    // lost the bold bit again. Comparing the whole mask and flags also catches a bit that
    // shouldn't be set.
    LO_TextStyle* s = view.Texts().back()->text.style;
    EXPECT_EQ(s->fontMask, c.mask) << c.html;
    EXPECT_EQ(s->attrFlags, c.flags) << c.html;
  }
}

TEST(TextAttributes, EqualAttributesAreOneRecord) {
  TestView view;
  view.Load("<b>a</b> <b>c</b><b><b>d</b></b>");
  auto texts = view.Texts();
  ASSERT_GE(texts.size(), 3u);
  // Comparing pointers is enough, since equal styles share one record. The nested <b> changes
  // nothing and so leads to the same record as the single one.
  EXPECT_EQ(texts[0]->text.style, texts.back()->text.style);
  LO_DocState* s = view.Main();
  // A copy has another address, so finding the same record again shows that the lookup goes by
  // value.
  LO_TextStyle t = *texts[0]->text.style;
  EXPECT_EQ(LO_InternTextStyle(s, &t), texts[0]->text.style);
  t.noBackground = !t.noBackground;  // not part of equality
  EXPECT_EQ(LO_InternTextStyle(s, &t), texts[0]->text.style);
  t.fontWeight = 300;
  EXPECT_NE(LO_InternTextStyle(s, &t), texts[0]->text.style);
}

TEST(TextAttributes, EndTagInsideALinkKeepsTheLink) {
  TestView view;
  view.Load("x");
  LO_DocState* s = view.Main();
  LO_TextStyle base = *LO_TopTextStyle(s);
  LO_TextStyle bold = base, link = base;
  bold.fontMask |= LO_FONT_BOLD;
  link.attrFlags |= LO_ATTR_ANCHOR;
  LO_TextStyle* b = LO_InternTextStyle(s, &bold);
  LO_TextStyle* a = LO_InternTextStyle(s, &link);
  LO_AttrStackPush(s, P_BOLD, b);
  LO_AttrStackPush(s, P_ANCHOR, a);
  // The stack holds the base style, then bold, then the link. An end tag reaches beneath the link
  // and takes the nearest entry there, even though italic doesn't match bold, and the link's style
  // stays on top.
  EXPECT_EQ(LO_AttrStackPop(s, P_ITALIC), b);
  EXPECT_EQ(LO_TopTextStyle(s), a);
  LO_AttrStackDropLinks(s);
  EXPECT_EQ(LO_TopTextStyle(s)->attrFlags & LO_ATTR_ANCHOR, 0);
  // The bottom entry can't be popped, so that there is a current style left; the call returns null
  // instead.
  EXPECT_EQ(LO_AttrStackPop(s, 0), nullptr);  // only the bottom entry is left
}

TEST(TextAttributes, FontFaceTableStopsAt1000) {
  TestView view;
  view.Load("x");
  LO_DocState* s = view.Main();
  const char* first = LO_InternFontFace(&view.context, s, "face0");
  EXPECT_EQ(LO_InternFontFace(&view.context, s, "face0"), first);
  for (int i = 1; i < 1000; ++i)
    ASSERT_NE(LO_InternFontFace(&view.context, s, ("face" + std::to_string(i)).c_str()), nullptr);
  // face0 and the 999 names of the loop fill the table. From then on even a name that is already
  // in it gives null, so callers must expect null for known faces too.
  EXPECT_EQ(LO_InternFontFace(&view.context, s, "face0"), nullptr);
  EXPECT_EQ(LO_InternFontFace(&view.context, s, "new"), nullptr);
}

TEST(Keywords, AlignmentAndLengths) {
  // Starts as true so that the first check shows the parser writing false, rather than leaving the
  // variable alone.
  bool floats = true;
  EXPECT_EQ(LO_ParseImageAlign("ABSMIDDLE", &floats), 0);
  EXPECT_FALSE(floats);
  EXPECT_EQ(LO_ParseImageAlign("middle", &floats), 6);
  // An unknown keyword gets the default code 5 and doesn't float.
  EXPECT_EQ(LO_ParseImageAlign("foo", &floats), 5);
  EXPECT_FALSE(floats);
  EXPECT_EQ(LO_ParseImageAlign("Right", &floats), 2);
  EXPECT_TRUE(floats);
  EXPECT_EQ(LO_ParseParagraphAlign("JUSTIFY"), 9);
  EXPECT_EQ(LO_ParseParagraphAlign("x"), 1);
  EXPECT_EQ(LO_ParseTableAlign("middle"), 0);
  EXPECT_EQ(LO_ParseCellVAlign("baseline"), 5);
  EXPECT_EQ(LO_ParseCellVAlign(nullptr), 3);
  bool percent = false;
  EXPECT_EQ(LO_ParseLength("50%", &percent), 50);
  EXPECT_TRUE(percent);
  EXPECT_EQ(LO_ParseLength("50", &percent), 50);
  EXPECT_FALSE(percent);
  EXPECT_EQ(LO_ParseLength(nullptr, &percent), 0);
  EXPECT_TRUE(LO_IsNameStart("_x"));
  EXPECT_FALSE(LO_IsNameStart("-x"));
  EXPECT_EQ(LO_RelativeSize(3, "", 1, 7), 3);
  // Numbers too large for an int32_t must end at the nearer limit and not wrap round to the other
  // side.
  EXPECT_EQ(LO_RelativeSize(3, "+99999999999999", 1, 7), 7);
  EXPECT_EQ(LO_RelativeSize(3, "-99999999999999", 1, 7), 1);
}

TEST(TextUtilities, AddressesAndWhiteSpace) {
  char a[] = " a b\t.html\n ";
  // Works in place and returns the new length: the outer blanks, the tab and the line end go,
  // while the blank between "a" and "b" stays, which leaves 8 bytes.
  EXPECT_EQ(LO_CleanAddress(a, static_cast<int32_t>(strlen(a))), 8);
  EXPECT_STREQ(a, "a b.html");
  char b[] = "  A \n <B>b</B> ";
  LO_CollapseWhitespace(b, static_cast<int32_t>(strlen(b)));
  EXPECT_STREQ(b, "A <B>b</B>");
  char c[] = "a\tb c\r";
  EXPECT_EQ(LO_StripControlWhitespace(c, 6), 4);
  int32_t n = 0;
  // The text has 11 bytes, and the length of 12 takes in its terminating zero. CR LF and LF CR
  // each become one LF, two LFs stay two, and a lone CR becomes one. The result is a new buffer
  // that the caller must free.
  char* d = LO_NormalizeLineEnds("a\r\nb\n\rc\n\nd\r", 12, &n);
  EXPECT_STREQ(d, "a\nb\nc\n\nd\n");
  free(d);
  char* e = LO_NewlinesToCRLF("a\nb");
  EXPECT_STREQ(e, "a\r\nb");
  free(e);
  char f[] = "hello big world";
  LO_ApplyTextTransform(f, "Capitalize");
  EXPECT_STREQ(f, "Hello Big World");
  EXPECT_TRUE(LO_IsFragmentOf("http://h/a", "http://h/a#x"));
  // The same address without a "#" part doesn't count as a fragment of itself.
  EXPECT_FALSE(LO_IsFragmentOf("http://h/a", "http://h/a"));
}

TEST(TextFlow, UnknownElementBeforeContentHidesItsText) {
  TestView view;
  view.Load("<foo>hidden</foo>shown");
  EXPECT_EQ(TextsOf(view), (std::vector<std::string>{"shown"}));
  TestView after;
  // The "x" is content, so the unknown tag is now passed over and its text shows.
  after.Load("x<foo>seen</foo>");
  EXPECT_EQ(TextsOf(after), (std::vector<std::string>{"x", "seen"}));
}

}  // namespace

namespace {

TEST(TextFlow, OverflowCutsTheLineAtAnEarlierBreak) {
  lotest::TestView view;
  // "aaa bbb" and the 60 bytes of "c" need 670 px. No blank stands before the bold text, so the
  // nearest break lies inside the element before it, which is split there.
  view.Load("aaa bbb<b>" + std::string(60, 'c') + "</b>");
  auto texts = TextsOf(view);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "aaa");
  EXPECT_EQ(texts[1], "bbb");
  EXPECT_EQ(texts[2], std::string(60, 'c'));
  auto elements = view.Texts();
  EXPECT_EQ(elements[1]->any.x, 0);
  EXPECT_EQ(elements[1]->any.y, 12);
  // "bbb" comes first on the second line and the bold text follows it at 30. The line is still 30
  // px too wide, but there is no other place to break it.
  EXPECT_EQ(elements[2]->any.x, 30);
  // Ids keep rising in document order across the split.
  EXPECT_GT(elements[2]->any.elementId, elements[1]->any.elementId);
}

}  // namespace

namespace {

TEST(TextFlow, WideCharactersAreWordsOfTheirOwn) {
  lotest::TestView view;
  view.width = 100;  // 10 px a byte: three-byte characters are 30 px
  view.context.charset.displayCharset = view.context.charset.docCharset = 290;
  view.Load("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac ab");
  LO_DocState* s = view.Main();
  ASSERT_NE(s, nullptr);
  // The five wide characters take 150 px with no blank among them, so fitting into 100 px needs a
  // break between two of them.
  EXPECT_GE(LO_LineCount(s), 2);
  for (LO_Item* t : view.Texts()) EXPECT_LE(t->any.x + t->any.width, 100) << t->text.text;
}

}  // namespace

namespace {

TEST(TextFlow, SuperscriptRaisesItsTextAndSubscriptLowersIt) {
  lotest::TestView view;
  view.Load("a<sup>b</sup><sub>c</sub>");
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 3u);
  // The raised "b" pushes the line down by half a space's ascent (5 px);
  // "c" sits 5 px below the baseline.
  EXPECT_EQ(texts[0]->any.yOffset, 5);
  EXPECT_EQ(texts[1]->any.yOffset, 0);
  // 5 px from the line's push and 5 px for the subscript itself.
  EXPECT_EQ(texts[2]->any.yOffset, 10);
  EXPECT_EQ(texts[1]->text.style->size, 2);
}

}  // namespace

namespace {

TEST(Lines, RangesSpansAndDrawingOfARectangle) {
  lotest::TestView view;
  static int drawn = 0;
  drawn = 0;
  // Counts the calls with loc 1 alone. The counter is static so that the hook can reach it without
  // a capture, and it is reset above in case the test runs more than once in a process.
  view.ops.drawText = [](ViewContext*, int loc, LO_Item*) { drawn += loc == 1; };
  view.Load("a<br>b<br>c<br>d");
  LO_DocState* s = view.Main();
  ASSERT_EQ(LO_LineCount(s), 4);
  EXPECT_EQ(drawn, 4);  // no compositor: each line is drawn as it ends
  int32_t first, last;
  LO_Rect r{0, 5, 600, 30};
  LO_LineRange(s, &r, false, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  LO_LineRange(s, &r, true, &first, &last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 1);
  int32_t top, bottom;
  ASSERT_TRUE(LO_LineSpan(&view.context, &r, &top, &bottom));
  EXPECT_EQ(top, 12);
  EXPECT_EQ(bottom, 23);
  drawn = 0;
  LO_DrawDocumentRect(&view.context, &r);
  // Drawing goes by touched lines, so the two that are partly covered are drawn whole.
  EXPECT_EQ(drawn, 3);
  EXPECT_EQ(LO_ClosestElementForSelection(&view.context, 300, 14, nullptr),
            LO_LineStart(s, 1)->any.next);  // its line feed
  EXPECT_EQ(LO_ClosestElementForSelection(&view.context, 0, 0, nullptr), LO_LineStart(s, 0));
  LO_ShiftLine(LO_LineStart(s, 3), 4);
  EXPECT_EQ(LO_LineStart(s, 3)->any.yOffset, 4);
  EXPECT_EQ(LO_LineStart(s, 2)->any.yOffset, 0);
  lotest::TestView empty;
  empty.Load("");
  LO_LineRange(empty.Main(), &r, false, &first, &last);
  // A document without lines gives -1, which callers must check before they use the range as
  // indexes.
  EXPECT_EQ(first, -1);
}

}  // namespace

namespace {

TEST(TextFlow, PreWrapBreaksAtTheWordThatCrossesTheMargin) {
  lotest::TestView view;
  view.width = 100;
  view.Load("<pre wrap>aaaa bbbb cccc\n" + std::string(15, 'x') + "</pre>");
  // The view has 10 columns. "aaaa bbbb" fills 9, and "cccc" moves down without its blank. The 15
  // bytes of "x" offer no break, so they stay whole and run past the margin.
  EXPECT_EQ(TextsOf(view), (std::vector<std::string>{"aaaa bbbb", "cccc", std::string(15, 'x')}));
}

TEST(TextAttributes, DocumentTextColourIsSetOnce) {
  lotest::TestView view;
  view.Load("x");
  LO_DocState* s = view.Main();
  const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  LO_ApplyTextColor(&view.context, s, red);
  // The first colour wins: this second call changes neither the document's colour nor the style on
  // top of the stack.
  LO_ApplyTextColor(&view.context, s, blue);
  EXPECT_EQ(s->colors[LO_COLOR_TEXT][0], 255);
  EXPECT_EQ(LO_TopTextStyle(s)->fgColor[0], 255);
  EXPECT_EQ(LO_TopTextStyle(s)->fgColor[2], 0);
}

TEST(Lines, AppendingWithAPushMovesTheLineDown) {
  lotest::TestView view;
  view.Load("x");
  LO_DocState* s = view.Main();
  LO_Item* a = LO_AllocElement(&view.context, s, LO_TEXT, nullptr, 0);
  LO_Item* b = LO_AllocElement(&view.context, s, LO_TEXT, nullptr, 0);
  ASSERT_TRUE(a && b);
  LO_AppendToLine(&view.context, s, a, 0);
  EXPECT_EQ(s->lineHead, a);
  // The push of 5 moves down what is already on the line, here "a", and not the element being
  // appended. Both are also linked to each other.
  LO_AppendToLine(&view.context, s, b, 5);
  EXPECT_EQ(a->any.yOffset, 5);
  EXPECT_EQ(b->any.yOffset, 0);
  EXPECT_EQ(a->any.next, b);
  EXPECT_EQ(b->any.prev, a);
  // 600 px at 10 px a character.
  EXPECT_EQ(LO_FixedCharsPerLine(&view.context), 60);
}

}  // namespace

namespace {
TEST(TextFlow, AWordMovedToTheNextLineKeepsTheSpaceAfterIt) {
  // 57 of the view's 60 columns are taken when the <code> word comes: it
  // goes to the next line, and the space after it must stay.
  std::string text;
  // 27 times 2 columns and "bb " make the 57. The 9 bytes of "bytearray" would end at column 66.
  for (int i = 0; i < 27; ++i) text += "a ";
  TestView view;
  view.Load(text + "bb <code>bytearray</code> in the end");
  LO_Item* word = nullptr;
  LO_Item* after = nullptr;
  for (LO_Item* t : view.Texts()) {
    std::string s(t->text.text, t->text.textLength);
    if (s == "bytearray") word = t;
    if (s.find("in the") != std::string::npos) after = t;
  }
  ASSERT_NE(word, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(word->any.x, 0);
  ASSERT_EQ(after->any.y, word->any.y);
  // Either outcome keeps the words apart: the following text begins with the blank, or it starts
  // to the right of where the word ends. That is compared by x, so both must first be on the same
  // line.
  const bool leadingSpace = after->text.text[0] == ' ';
  EXPECT_TRUE(leadingSpace || after->any.x > word->any.x + word->any.width)
      << "\"" << std::string(after->text.text, after->text.textLength) << "\" at " << after->any.x;
}
}  // namespace
