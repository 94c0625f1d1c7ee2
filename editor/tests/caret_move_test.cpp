// Caret moves that need lines: to a line's edges and a line up or down,
// over the real text flow (the fake lays the document out 10 px a byte in
// a 600 px view: the long paragraph breaks after 60 and 116 bytes).
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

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
