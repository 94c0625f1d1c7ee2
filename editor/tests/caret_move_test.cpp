// Caret moves that need lines: to a line's edges and a line up or down,
// over the real text flow (the fake lays the document out 10 px a byte in
// a 600 px view: the long paragraph breaks after 60 and 116 bytes).
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtrelay.h"
#include "editor/edttype.h"

namespace {

using edtest::Doc;

class EditCaretMoves : public testing::Test {
 protected:
  void SetUp() override {
    edtest::ResetFrontEnd();
    std::string words;
    for (int i = 0; i < 20; i++) words += "word" + std::to_string(i) + " ";
    long_ = d.T(d.P(), words.c_str());
    short_ = d.T(d.P(), "short");
    d.Finish();
    ASSERT_EQ(Relayout(d.doc, d.Root(), 0, nullptr, 0), 0);
  }
  void TearDown() override { edtest::ResetFrontEnd(); }
  void Caret(CEditTextElement* t, int32_t offset, bool stickyAfter = false) {
    SetCaretAt(d.doc, MakePoint(t, offset, stickyAfter));
  }
  std::string Where() {
    TreeSelection s;
    GetDocumentSelection(d.doc, &s);
    auto name = [&](const TreePoint& p) {
      return std::string(p.element == long_    ? "long"
                         : p.element == short_ ? "short"
                                               : "?") +
             ":" + std::to_string(p.offset);
    };
    return IsInsertPoint(s) ? name(s.start) : name(s.start) + "-" + name(s.end);
  }
  Doc d{Doc::Built{}};
  CEditTextElement* long_ = nullptr;
  CEditTextElement* short_ = nullptr;
};

TEST_F(EditCaretMoves, LineEdges) {
  const struct {
    int32_t from;
    bool forward;
    const char* to;
  } cases[] = {{5, true, "long:60"},
               {5, false, "long:0"},
               {70, false, "long:60"},
               {70, true, "long:116"},
               {120, true, "long:130"}};
  for (const auto& c : cases) {
    Caret(long_, c.from);
    MoveByUnit(d.doc, false, 2, c.forward);
    EXPECT_EQ(Where(), c.to) << c.from << (c.forward ? " to the end" : " to the start");
  }
  // The start of a wrapped line is shown there, not at the end of the line above.
  Caret(long_, 70);
  MoveByUnit(d.doc, false, 2, false);
  EXPECT_TRUE(d.doc->caretStickyAfter);
  // Extending to the line's end selects the rest of it.
  Caret(long_, 65);
  MoveByUnit(d.doc, true, 2, true);
  EXPECT_EQ(Where(), "long:65-long:116");
}

TEST_F(EditCaretMoves, UpAndDownKeepTheColumnAcrossShorterLines) {
  Caret(long_, 10);
  const char* downs[] = {"long:70", "long:126", "short:5"};
  for (const char* want : downs) {
    MoveByUnit(d.doc, false, 4, true);
    EXPECT_EQ(Where(), want);
  }
  // Below the last line there is only the end of the document.
  MoveByUnit(d.doc, false, 4, true);
  EXPECT_EQ(Where(), "short:5");
  const char* ups[] = {"long:126", "long:70", "long:10"};
  for (const char* want : ups) {
    MoveByUnit(d.doc, false, 4, false);
    EXPECT_EQ(Where(), want);
  }
  MoveByUnit(d.doc, false, 4, false);
  EXPECT_EQ(Where(), "long:10");

  // Any other move forgets the column.
  Caret(long_, 10);
  MoveByUnit(d.doc, false, 4, true);
  MoveByUnit(d.doc, false, 0, true);
  EXPECT_EQ(d.doc->desiredCaretX, -1);
  MoveByUnit(d.doc, false, 4, true);
  EXPECT_EQ(Where(), "long:127");
}

TEST_F(EditCaretMoves, UpAndDownExtendOrCollapseTheSelection) {
  Caret(long_, 10);
  MoveByUnit(d.doc, true, 4, true);
  EXPECT_EQ(Where(), "long:10-long:70");
  MoveByUnit(d.doc, true, 4, true);
  EXPECT_EQ(Where(), "long:10-long:126");
  MoveByUnit(d.doc, true, 4, false);
  EXPECT_EQ(Where(), "long:10-long:70");
  // Without extending, a selection collapses to its end going down, to its
  // start going up, and the caret moves on from there.
  MoveByUnit(d.doc, false, 4, true);
  EXPECT_EQ(Where(), "long:126");
  Caret(long_, 65);
  MoveByUnit(d.doc, true, 2, true);
  MoveByUnit(d.doc, false, 4, false);
  EXPECT_EQ(Where(), "long:5");
}

TEST(EditCaretMovesUnlaid, LineEdgesAreTheParagraphsWithoutLayout) {
  edtest::ResetFrontEnd();
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* a = d.T(p, "ab");
  CEditTextElement* b = d.T(p, "cd");
  d.Finish();
  SetCaretAt(d.doc, MakePoint(a, 1));
  MoveByUnit(d.doc, false, 2, true);
  EXPECT_EQ(d.doc->caretElement, b);
  EXPECT_EQ(d.doc->caretOffset, 2);
  MoveByUnit(d.doc, false, 2, false);
  EXPECT_EQ(d.doc->caretElement, a);
  EXPECT_EQ(d.doc->caretOffset, 0);
  // Up and down need lines: nothing moves.
  MoveByUnit(d.doc, false, 4, true);
  EXPECT_EQ(d.doc->caretElement, a);
}

}  // namespace

namespace {

TEST(EditWords, TheWordAtAPoint) {
  edtest::ResetFrontEnd();
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* t = d.T(p, "one two  three");
  CEditHorizRuleElement* rule = d.Hr(d.P());
  d.Finish();
  const struct {
    int32_t at;
    int32_t start, end;  // -1: no word
  } cases[] = {{0, 0, 3}, {2, 0, 3}, {3, 0, 3}, {4, 4, 7}, {7, 4, 7}, {8, -1, -1}, {9, 9, 14}, {14, 9, 14}};
  for (const auto& c : cases) {
    TreeSelection word;
    bool found = WordAround(MakePoint(t, c.at), &word);
    EXPECT_EQ(found, c.start >= 0) << c.at;
    if (!found || c.start < 0) continue;
    EXPECT_EQ(word.start.element, t);
    EXPECT_EQ(word.start.offset, c.start) << c.at;
    EXPECT_EQ(word.end.offset, c.end) << c.at;
  }
  TreeSelection whole;
  ASSERT_TRUE(WordAround(MakePoint(rule, 0), &whole));
  EXPECT_EQ(whole.start.element, rule);
  EXPECT_EQ(whole.end.offset, 1);
}

}  // namespace

namespace {

// Clicks go through the pointer entries; layout's elements are those of the
// context the fake lays the document out in, so the clicks are sent there.
class EditClicks : public testing::Test {
 protected:
  void SetUp() override { edtest::ResetFrontEnd(); }
  void TearDown() override { edtest::ResetFrontEnd(); }
  void Load(Doc& d) {
    ASSERT_EQ(Relayout(d.doc, d.Root(), 0, nullptr, 0), 0);
    ViewContext* shadow = EditLayoutFakeShadow(&d.context);
    ASSERT_NE(shadow, nullptr);
    d.context.documentId = shadow->documentId;
  }
  static void Unload(Doc& d) { d.context.documentId = 0; }
  // A leaf by its text ("" for an empty one), or "img"; and the offset.
  static std::string Name(const TreePoint& p) {
    if (!p.element) return "none";
    std::string leaf = p.element->IsImage()  ? "img"
                       : p.element->IsText() ? std::string(static_cast<CEditTextElement*>(p.element)->GetText()
                                                               ? static_cast<CEditTextElement*>(p.element)->GetText()
                                                               : "")
                                             : "other";
    return "'" + leaf.substr(0, 6) + "':" + std::to_string(p.offset);
  }
  static std::string Where(Doc& d) {
    TreeSelection s;
    GetDocumentSelection(d.doc, &s);
    return IsInsertPoint(s) ? Name(s.start) : Name(s.start) + "-" + Name(s.end);
  }
};

// The view is 600 px wide, 10 px a byte, lines 12 px high; the first line
// is at y 0 and every document ends in layout's end marker.
TEST_F(EditClicks, BelowTheLastLineAndRightOfALineEnd) {
  const char* longText = "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11";
  const std::string wrapped = std::string("<p>short</p><p>") + longText + "</p>";
  const struct {
    const char* what;
    std::string html;
    int32_t x, y;
    const char* caret;
  } cases[] = {
      {"empty, below", "", 35, 300, "'':0"},
      {"empty, right of the end", "", 300, 5, "'':0"},
      {"table last, below", "<p>one</p><table border=1><tr><td>ab</td><td>cd</td></tr></table>", 35, 300, "'':0"},
      {"table last, right of the first line", "<p>one</p><table border=1><tr><td>ab</td><td>cd</td></tr></table>", 300,
       5, "'one':3"},
      {"image last, below, over the image", "<p>one</p><p>x<img src=a.gif width=30 height=40></p>", 35, 300, "'img':1"},
      {"image last, below, over the text before it", "<p>one</p><p>x<img src=a.gif width=30 height=40></p>", 2, 300,
       "'x':0"},
      {"image last, right of its line", "<p>one</p><p>x<img src=a.gif width=30 height=40></p>", 300, 30, "'img':1"},
      {"wrapped last, below, the nearest character", wrapped, 35, 300, "'word0 ':64"},
      {"wrapped last, below, past the end", wrapped, 500, 300, "'word0 ':73"},
      {"wrapped last, just below the last line", wrapped, 35, 50, "'word0 ':64"},
      {"wrapped last, right of the last line", wrapped, 500, 40, "'word0 ':73"},
      {"wrapped last, right of the first line", wrapped, 300, 5, "'short':5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Doc d{c.html};
    Load(d);
    // From the start, so that a click that does nothing shows.
    EDIT_StartSelection(&d.context, 0, 0);
    EDIT_StartSelection(&d.context, c.x, c.y);
    EXPECT_EQ(Where(d), c.caret);
    Unload(d);
  }
}

TEST_F(EditClicks, ClicksOnElementsStayWhereTheyWere) {
  Doc d{"<p>one</p><p>x<img src=a.gif width=30 height=40></p>"};
  Load(d);
  const struct {
    int32_t x, y;
    const char* caret;
  } cases[] = {{12, 5, "'one':1"}, {12, 30, "'img':0"}, {32, 30, "'img':1"}, {2, 30, "'x':0"}};
  for (const auto& c : cases) {
    EDIT_StartSelection(&d.context, c.x, c.y);
    EXPECT_EQ(Where(d), c.caret) << c.x << "," << c.y;
  }
  Unload(d);
}

TEST_F(EditClicks, DragsAndExtensionsFromBelowAndFromALineEnd) {
  const std::string wrapped =
      "<p>one</p><p>word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11</p>";
  Doc d{wrapped};
  Load(d);
  // A drag that starts below the text selects from the caret's place.
  EDIT_StartSelection(&d.context, 35, 300);
  EDIT_DragSelection(&d.context, 0, 40);
  EDIT_EndSelection(&d.context);
  EXPECT_EQ(Where(d), "'word0 ':60-'word0 ':64");
  // Extending to below the text ends at the nearest character of the last line.
  EDIT_StartSelection(&d.context, 20, 40);
  EDIT_DragSelection(&d.context, 35, 300);
  EDIT_EndSelection(&d.context);
  EXPECT_EQ(Where(d), "'word0 ':62-'word0 ':64");
  // From right of a line's end the whole line is selected back to its start.
  EDIT_StartSelection(&d.context, 300, 5);
  EDIT_DragSelection(&d.context, 0, 5);
  EDIT_EndSelection(&d.context);
  EXPECT_EQ(Where(d), "'one':0-'one':3");
  Unload(d);
}

}  // namespace
