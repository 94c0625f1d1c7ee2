// Lists in the test view: item markers by list type, nesting and START, and
// the numbering functions on their own.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using lotest::TestView;

// Takes ownership of a malloc'd string: copies it, then frees it. Null comes back as "(null)", so
// a failed call shows up as a mismatch. length is a pointer because the call that fills it is an
// argument of the same expression; passing the value could read it too early.
std::string Take(char* s, int32_t* length = nullptr) {
  std::string out = s ? s : "(null)";
  if (length && s) {
    EXPECT_EQ(*length, static_cast<int32_t>(out.size()));
  }
  free(s);
  return out;
}

// Letters count without a zero digit: 702 is zz (26*26 + 26), 703 is aaa, and 1994 is bxr (2*676 +
// 24*26 + 18). Zero has no numeral, only the period, with a space before it in the letter form.
// Roman numerals start over after 3999, with II expected for 4000, while letters just go on to
// ewv.
TEST(ListNumbers, RomanAndAlpha) {
  struct Case {
    int32_t n;
    const char* upperRoman;
    const char* lowerAlpha;
  } cases[] = {
      {0, ".", " ."},
      {1, "I.", "a."},
      {4, "IV.", "d."},
      {9, "IX.", "i."},
      {26, "XXVI.", "z."},
      {27, "XXVII.", "aa."},
      {52, "LII.", "az."},
      {702, "DCCII.", "zz."},
      {703, "DCCIII.", "aaa."},
      {1994, "MCMXCIV.", "bxr."},
      {3999, "MMMCMXCIX.", "ewu."},
      {4000, "II.", "ewv."},
  };
  for (const Case& c : cases) {
    int32_t len = 0;
    EXPECT_EQ(Take(LO_RomanNumber(c.n, true, &len), &len), c.upperRoman) << c.n;
    EXPECT_EQ(Take(LO_AlphaNumber(c.n, false, &len), &len), c.lowerAlpha) << c.n;
  }
  // The length pointer is optional in both functions.
  EXPECT_EQ(Take(LO_RomanNumber(14, false, nullptr)), "xiv.");
  EXPECT_EQ(Take(LO_AlphaNumber(28, true, nullptr)), "AB.");
}

// A known keyword wins over the kind of list, so square gives 8 even on a numbered one. An unknown
// or empty keyword falls back to the list's default: x gives 2 for P_NUM_LIST and 1 for
// P_UNUM_LIST. Whole words match in either case.
TEST(ListNumbers, StyleKeywords) {
  struct Case {
    const char* keyword;
    int32_t tag;
    int32_t style;
  } cases[] = {
      {"none", P_UNUM_LIST, 0},       {"CIRCLE", P_UNUM_LIST, 7}, {"round", P_UNUM_LIST, 7}, {"square", P_NUM_LIST, 8},
      {"upper-roman", P_NUM_LIST, 3}, {"A", P_NUM_LIST, 5},       {"i", P_NUM_LIST, 4},      {"x", P_NUM_LIST, 2},
      {"x", P_UNUM_LIST, 1},          {"", P_NUM_LIST, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(LO_ListStyleOfKeyword(c.keyword, c.tag), c.style) << c.keyword;
}

// The markers of a document: item-number texts as "text:..." and bullets as
// "bullet:style".
std::vector<std::string> Markers(TestView& view) {
  std::vector<std::string> out;
  for (LO_Item* e : view.Elements()) {
    if (e->type == LO_BULLET) out.push_back("bullet:" + std::to_string(e->bullet.bulletKind));
    // Any text ending in a period counts as a marker, so the items' own text must not end in one.
    // The length test comes first because an empty text has no last byte.
    if (e->type == LO_TEXT && e->text.textLength > 0 && e->text.text[e->text.textLength - 1] == '.')
      out.push_back(std::string("text:") + std::string(e->text.text, e->text.textLength));
  }
  return out;
}

// START=0 is expected to number from 1, and a VALUE carries on to later items (7, then 8). So does
// the TYPE of a single item: the one after the square is square too. Nested bullets change style
// with depth: 1, 7, 8.
TEST(Lists, MarkersByTypeStartAndNesting) {
  struct Case {
    const char* html;
    std::vector<std::string> markers;
  } cases[] = {
      {"<OL TYPE=i START=0><LI>a<LI>b</OL>", {"text:i.", "text:ii."}},
      {"<OL TYPE=a START=27><LI>a<LI>b</OL>", {"text:aa.", "text:ab."}},
      {"<OL><LI>a<LI VALUE=7>b<LI>c</OL>", {"text:1.", "text:7.", "text:8."}},
      {"<UL><LI>a<UL><LI>b<UL><LI>c</UL></UL></UL>", {"bullet:1", "bullet:7", "bullet:8"}},
      {"<UL><LI>a<LI TYPE=square>b<LI>c</UL>", {"bullet:1", "bullet:8", "bullet:8"}},
      {"<OL><LI TYPE=A>a<LI>b</OL>", {"text:A.", "text:B."}},
      // Numbers from the page stop at a billion, so counting on cannot wrap.
      {"<OL START=2147483647><LI>a<LI>b</OL>", {"text:1000000000.", "text:1000000001."}},
      {"<OL><LI VALUE=99999999999>a<LI>b</OL>", {"text:1000000000.", "text:1000000001."}},
  };
  for (const Case& c : cases) {
    // A fresh view for each case keeps list state and elements from leaking into the next.
    TestView view;
    view.Load(c.html);
    EXPECT_EQ(Markers(view), c.markers) << c.html;
  }
}

TEST(Lists, IndentAndMarkerPlacement) {
  TestView view;
  view.Load("<UL><LI>item</UL>after");
  LO_Item* bullet = nullptr;
  LO_Item* item = nullptr;
  LO_Item* after = nullptr;
  for (LO_Item* e : view.Elements()) {
    if (e->type == LO_BULLET) bullet = e;
    if (e->type == LO_TEXT && std::string(e->text.text, e->text.textLength) == "item") item = e;
    if (e->type == LO_TEXT && std::string(e->text.text, e->text.textLength) == "after") after = e;
  }
  ASSERT_TRUE(bullet && item && after);
  EXPECT_EQ(item->any.x, 40);       // one level in
  EXPECT_EQ(bullet->any.width, 6);  // (ascent 10 + descent 2) / 2
  // The bullet starts two of its widths left of the text, so it covers 28 to 34 and leaves a gap
  // of 6 before 40.
  EXPECT_EQ(bullet->any.x, 40 - 12);
  EXPECT_EQ(after->any.x, 0);  // margin back after the list
  EXPECT_GT(after->any.y, item->any.y);
}

TEST(Lists, DefinitionTermsAndData) {
  TestView view;
  view.Load("<DL><DT>term<DD>data<DT>again</DL>after");
  std::map<std::string, LO_Item*> at;
  for (LO_Item* e : view.Texts()) at[std::string(e->text.text, e->text.textLength)] = e;
  // Looking up a missing text in the map yields a null pointer, so this stops the test before
  // anything is read through it.
  ASSERT_TRUE(at["term"] && at["data"] && at["again"] && at["after"]);
  EXPECT_EQ(at["term"]->any.x, 0);
  EXPECT_EQ(at["data"]->any.x, 40);
  EXPECT_GT(at["data"]->any.y, at["term"]->any.y);
  // A term after data drops the 40 px indent again, without the list having ended.
  EXPECT_EQ(at["again"]->any.x, 0);
  EXPECT_EQ(at["after"]->any.x, 0);
}

// Signs are counted by y, which ties them to the text on the same line. Two nested cite quotations
// put two bars on each line; the quillon type puts one '>' text there instead of a bar.
TEST(Lists, QuotationsMarkEveryLine) {
  struct Case {
    const char* html;
    int signsPerLine;
    bool bars;
  } cases[] = {
      {"<BLOCKQUOTE TYPE=cite><BLOCKQUOTE TYPE=cite>one<BR>two</BLOCKQUOTE></BLOCKQUOTE>", 2, true},
      {"<BLOCKQUOTE TYPE=quillon>one<BR>two</BLOCKQUOTE>", 1, false},
  };
  for (const Case& c : cases) {
    TestView view;
    view.Load(std::string(c.html) + "after");
    // Signs on the lines of "one" and "two", none on "after".
    std::map<int32_t, int> signsAtY;
    std::map<std::string, int32_t> textY;
    for (LO_Item* e : view.Elements()) {
      bool bar = e->type == LO_BULLET && e->bullet.bulletKind == LO_BULLET_QUOTE;
      bool gt = e->type == LO_TEXT && e->text.textLength == 1 && e->text.text[0] == '>';
      if (bar || gt) {
        ++signsAtY[e->any.y];
        if (bar) {
          EXPECT_EQ(e->bullet.style->fgColor[2], 255);
        }
        // Each case must show one kind of sign only, so a '>' in the cite case fails here even if
        // the count is right.
        EXPECT_EQ(bar, c.bars);
      } else if (e->type == LO_TEXT) {
        textY[std::string(e->text.text, e->text.textLength)] = e->any.y;
      }
    }
    EXPECT_EQ(signsAtY[textY["one"]], c.signsPerLine) << c.html;
    EXPECT_EQ(signsAtY[textY["two"]], c.signsPerLine) << c.html;
    // Uses count because indexing the map would add an entry for that line.
    EXPECT_EQ(signsAtY.count(textY["after"]), 0u) << c.html;
  }
}

TEST(Lists, PlainBlockquoteNarrowsBothMargins) {
  TestView view;
  view.Load("<BLOCKQUOTE>inside</BLOCKQUOTE>after");
  for (LO_Item* e : view.Texts()) {
    std::string t(e->text.text, e->text.textLength);
    if (t == "inside") {
      EXPECT_EQ(e->any.x, 40);
    }
    if (t == "after") {
      EXPECT_EQ(e->any.x, 0);
    }
  }
}

// A mail quotation (MQUOTE shown as a list by the style sheet) gets one blue
// bar in front of each of its lines once it ends; the blank lines after it
// get none.
void Tag(TestView& view, const char* markup, bool text = false) {
  int32_t n = static_cast<int32_t>(strlen(markup));
  // Builds the record by hand and gives it straight to layout, with no parser stream involved. The
  // length leaves out the terminating zero. The record stays the helper's to free once layout
  // returns.
  PARSE_Tag* t = text ? PARSE_NewTextRecord(nullptr, markup, n) : PARSE_NewTagRecord(nullptr, markup, n);
  ASSERT_NE(t, nullptr);
  LO_LayoutTag(&view.context, view.Main(), t);
  PARSE_FreeTagRecord(t);
}

TEST(Lists, MailQuotationBarsItsLines) {
  TestView view;
  // Loading a first document creates the main state that the calls below work on by hand.
  view.Load("start");
  LO_DocState* state = view.Main();
  PARSE_Tag* mquote = PARSE_NewTagRecord(nullptr, "<MQUOTE>", 8);
  ASSERT_NE(mquote, nullptr);
  ASSERT_EQ(mquote->type, P_MQUOTE);
  LO_StartList(&view.context, state, mquote);
  // Freed while the list is still open; ending the list needs only the state.
  PARSE_FreeTagRecord(mquote);
  Tag(view, "one", true);
  Tag(view, "<BR>");
  Tag(view, "two", true);
  LO_FlushPending(&view.context, state);  // as dispatch does before every tag
  LO_EndList(&view.context, state);
  Tag(view, "after", true);
  Tag(view, "<BR>");
  std::map<int32_t, int> barsAtY;
  std::map<std::string, int32_t> textY;
  for (LO_Item* e : view.Elements()) {
    if (e->type == LO_BULLET && e->bullet.bulletKind == LO_BULLET_QUOTE) {
      ++barsAtY[e->any.y];
      EXPECT_EQ(e->any.x, 0);  // the quotation's left edge, before its indent
      EXPECT_EQ(e->any.width, 5);
      EXPECT_EQ(e->bullet.style->fgColor[2], 255);
    }
    if (e->type == LO_TEXT) textY[std::string(e->text.text, e->text.textLength)] = e->any.y;
  }
  EXPECT_EQ(barsAtY[textY["one"]], 1);
  EXPECT_EQ(barsAtY[textY["two"]], 1);
  EXPECT_EQ(barsAtY.count(textY["after"]), 0u);
  // The checks above look at three lines only. The total also rules out bars on the line of
  // "start" and on the blank lines.
  int total = 0;
  for (auto& b : barsAtY) total += b.second;
  EXPECT_EQ(total, 2);
  // The bars start their lines.
  for (int32_t i = 0; i <= state->lineCount - 2; ++i) {
    // lineCount includes the open line, so the loop stops at the last finished one. A bar is added
    // when its line already exists, so the line index must be updated to start at the bar and not
    // at the text.
    LO_Item* head = LO_LineStart(state, i);
    if (head->any.y == textY["one"]) {
      EXPECT_EQ(head->type, LO_BULLET);
    }
  }
}

}  // namespace
