// The caret moved from the keyboard: by characters, words and to the
// document's ends, over the text flow of the 10-px test view; the word
// classes that decide where words end; the selection an extending move
// leaves.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lotest::TestView;

struct Caret {
  LO_Item* element;
  int32_t offset;
};

Caret Insert(TestView& v) { return {v.Main()->selection.insertElement, v.Main()->selection.insertOffset}; }

std::string TextOf(LO_Item* e) { return e && e->type == LO_TEXT ? std::string(e->text.text, e->text.textLength) : ""; }

struct MoveCase {
  const char* name;
  int unit;
  bool forward;
  int32_t from;
  std::vector<int32_t> stops;  // offsets reached in "ab, cd"; the move after the last fails
};

class CaretMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CaretMoves, InOneText) {
  const MoveCase& c = GetParam();
  TestView view;
  view.Load("ab, cd");
  LO_Item* t = view.Texts()[0];
  ASSERT_EQ(TextOf(t), "ab, cd");
  ASSERT_TRUE(LO_PlaceCaret(&view.context, t, c.from, nullptr));
  for (int32_t stop : c.stops) {
    ASSERT_TRUE(LO_MoveCaret(&view.context, c.unit, false, c.forward)) << c.name << " to " << stop;
    EXPECT_EQ(Insert(view).element, t) << c.name;
    EXPECT_EQ(Insert(view).offset, stop) << c.name;
  }
  EXPECT_FALSE(LO_MoveCaret(&view.context, c.unit, false, c.forward)) << c.name;
  EXPECT_EQ(Insert(view).offset, c.stops.empty() ? c.from : c.stops.back()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Caret, CaretMoves,
                         ::testing::Values(MoveCase{"words forward", 1, true, 0, {2, 4, 6}},
                                           MoveCase{"words backward", 1, false, 6, {4, 2, 0}},
                                           MoveCase{"characters backward", 0, false, 2, {1, 0}},
                                           MoveCase{"document start", 3, false, 4, {0}},
                                           MoveCase{"document end", 3, true, 1, {6}}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST(Caret, WordMovesCrossHardBreaks) {
  TestView view;
  view.Load("ab<br>cd ef");
  std::vector<LO_Item*> texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_TRUE(LO_PlaceCaret(&view.context, texts[0], 2, nullptr));
  // From the end of a line the caret goes before the break, then to the
  // next line's first word, then to the next word.
  std::vector<Caret> reached;
  for (int i = 0; i < 3 && LO_MoveCaret(&view.context, LO_CARET_WORD, false, true); ++i)
    reached.push_back(Insert(view));
  ASSERT_EQ(reached.size(), 3u);
  EXPECT_EQ(reached[0].element->type, LO_LINEFEED);
  EXPECT_EQ(reached[0].offset, 0);
  EXPECT_EQ(reached[1].element, texts[1]);
  EXPECT_EQ(reached[1].offset, 0);
  EXPECT_EQ(reached[2].element, texts[1]);
  EXPECT_EQ(reached[2].offset, 3);
  // And back again over the break.
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_WORD, false, false));
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_WORD, false, false));
  EXPECT_EQ(Insert(view).element->type, LO_LINEFEED);
}

TEST(Caret, ExtendingSelectsTheWord) {
  TestView view;
  view.Load("ab, cd");
  LO_Item* t = view.Texts()[0];
  ASSERT_TRUE(LO_PlaceCaret(&view.context, t, 0, nullptr));
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_WORD, true, true));
  char* copied = LO_CopySelectedText(&view.context);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, "ab");
  free(copied);
  // Extending again grows the same selection.
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_WORD, true, true));
  copied = LO_CopySelectedText(&view.context);
  EXPECT_STREQ(copied, "ab, ");
  free(copied);
  // A plain move from a selection lands on its end.
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_CHAR, false, true));
  EXPECT_EQ(Insert(view).offset, 4);
}

TEST(Caret, WordClasses) {
  TestView view;
  view.Load("a1 ,\xe9");
  LO_Item* t = view.Texts()[0];
  const int expected[] = {2, 2, 1, 3, 2};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(LO_CharClass(&view.context, t, i), expected[i]) << i;
  EXPECT_EQ(LO_CharClass(&view.context, nullptr, 0), 0);
}

// The editor's view of positions, with an editor double: each text is tied
// to an editor leaf of its own.
TEST(Caret, EditorPositionsStepAcrossElements) {
  TestView view;
  view.Load("<b>ab</b>cd<br>ef");
  std::vector<LO_Item*> t = view.Texts();
  ASSERT_EQ(t.size(), 3u);
  int leaves[3] = {};
  for (int i = 0; i < 3; ++i) {
    t[i]->any.editorElement = &leaves[i];
    t[i]->any.editorOffset = 0;
  }
  void* leaf = nullptr;
  int32_t offset = -1;
  ASSERT_TRUE(LO_NextEditPosition(&view.context, t[0], 1, &leaf, &offset));
  EXPECT_EQ(leaf, &leaves[0]);
  EXPECT_EQ(offset, 2);
  // The end of one element is the start of the next: a step goes past its
  // first character.
  ASSERT_TRUE(LO_NextEditPosition(&view.context, t[0], 2, &leaf, &offset));
  EXPECT_EQ(leaf, &leaves[1]);
  EXPECT_EQ(offset, 1);
  ASSERT_TRUE(LO_PreviousEditPosition(&view.context, t[1], 0, &leaf, &offset));
  EXPECT_EQ(leaf, &leaves[0]);
  EXPECT_EQ(offset, 1);
  EXPECT_FALSE(LO_PreviousEditPosition(&view.context, t[0], 0, &leaf, &offset));
  // The line feed of the break has no editor element: it is passed.
  ASSERT_TRUE(LO_NextEditPosition(&view.context, t[1], 2, &leaf, &offset));
  EXPECT_EQ(leaf, &leaves[2]);
  int32_t line = -1;
  EXPECT_EQ(LO_EditElementOfLineAt(&view.context, 35, 5, &line), t[0]);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(LO_EditElementOfLineAt(&view.context, 5, 15, &line), t[2]);
  EXPECT_EQ(line, 1);
}

TEST(Caret, LineEndsAndCaretRectangles) {
  TestView view;
  view.Load("ab cd<br>ef");
  std::vector<LO_Item*> t = view.Texts();
  ASSERT_EQ(t.size(), 2u);
  ASSERT_TRUE(LO_PlaceCaret(&view.context, t[0], 1, nullptr));
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_LINE_END, false, true));
  EXPECT_EQ(Insert(view).element, t[0]);
  EXPECT_EQ(Insert(view).offset, 5);
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_LINE_END, false, false));
  EXPECT_EQ(Insert(view).offset, 0);
  ASSERT_TRUE(LO_PlaceCaret(&view.context, t[1], 1, nullptr));
  ASSERT_TRUE(LO_MoveCaret(&view.context, LO_CARET_LINE_END, false, false));
  EXPECT_EQ(Insert(view).element, t[1]);
  EXPECT_EQ(Insert(view).offset, 0);
  LO_Rect r{};
  ASSERT_TRUE(LO_CaretRect(&view.context, t[0], 2, &r));
  EXPECT_EQ(r.left, 20);  // two bytes of 10 px
  EXPECT_EQ(r.top, t[0]->any.y);
  EXPECT_EQ(r.bottom - r.top, t[0]->any.height);
  EXPECT_EQ(LO_TextPrefixWidth(&view.context, t[1], 9), 20);
  EXPECT_EQ(LO_FirstOrLastElement(&view.context, true), t[0]);
  EXPECT_EQ(LO_DocumentStateOf(&view.context), view.Main());
}

TEST(Caret, UpAndDownKeepTheColumn) {
  TestView view;
  view.Load("abc<br>de<br>fghi");
  std::vector<LO_Item*> t = view.Texts();
  ASSERT_EQ(t.size(), 3u);
  struct Step {
    int from;
    int32_t offset;
    bool down;
    int to;
    int32_t expected;
  } steps[] = {
      {1, 1, false, 0, 1},  // up from "d|e" keeps the column
      {0, 1, true, 1, 1},   // and down again
      {0, 2, false, 0, 0},  // up from the first line: the document's start
      {2, 3, true, 2, 4},   // down from the last line: its end
      {2, 4, false, 1, 2},  // past the shorter line's end: its last position
  };
  for (const Step& st : steps) {
    ASSERT_TRUE(LO_PlaceCaret(&view.context, t[st.from], st.offset, nullptr));
    int32_t x = t[st.from]->any.x + st.offset * 10;
    ASSERT_TRUE(LO_CaretUpDown(&view.context, t[st.from], st.offset, x, false, st.down)) << st.from << "," << st.offset;
    EXPECT_EQ(Insert(view).element, t[st.to]) << st.from << "," << st.offset;
    EXPECT_EQ(Insert(view).offset, st.expected) << st.from << "," << st.offset;
  }
}

TEST(Caret, ClicksSelectLinksAndWords) {
  TestView view;
  view.Load("go <A HREF=x.html><B>bold</B> plain</A> after words");
  auto copy = [&]() {
    char* t = LO_CopySelectedText(&view.context);
    std::string out = t ? t : "";
    free(t);
    return out;
  };
  // On the link's bold part: the whole link, across both elements.
  ASSERT_TRUE(LO_SelectWordAtPoint(&view.context, 45, 5, nullptr));
  EXPECT_EQ(copy(), "bold plain");
  // Off the link: the caret goes to the point.
  ASSERT_TRUE(LO_SelectWordAtPoint(&view.context, 5, 5, nullptr));
  EXPECT_TRUE(LO_HaveInsertPoint(&view.context));
  // A unit click in a word selects the word.
  LO_Item* after = nullptr;
  for (LO_Item* e : view.Texts())
    if (std::string(e->text.text, e->text.textLength).find("after") != std::string::npos) after = e;
  ASSERT_NE(after, nullptr);
  int32_t x = after->any.x + after->any.xOffset;
  std::string text(after->text.text, after->text.textLength);
  x += static_cast<int32_t>(text.find("words") + 2) * 10;
  ASSERT_TRUE(LO_SelectUnitAtPoint(&view.context, x, 5, nullptr));
  EXPECT_EQ(copy(), "words");
}

TEST(Caret, CharacterAndRangeSelectionsForTheEditor) {
  TestView view;
  view.Load("abc de");
  LO_Item* t = view.Texts()[0];
  auto copy = [&]() {
    char* text = LO_CopySelectedText(&view.context);
    std::string out = text ? text : "";
    free(text);
    return out;
  };
  ASSERT_TRUE(LO_SelectCharacter(&view.context, t, 1, false));
  EXPECT_EQ(copy(), "b");
  ASSERT_TRUE(LO_SelectCharacter(&view.context, t, 1, true));
  EXPECT_EQ(copy(), "a");
  EXPECT_FALSE(LO_SelectCharacter(&view.context, t, 0, true));
  ASSERT_TRUE(LO_SelectRange(&view.context, t, 1, t, 4, false, false));
  EXPECT_EQ(copy(), "bc ");
  LO_Item *se = nullptr, *ee = nullptr;
  int32_t so = -1, eo = -1;
  bool anchored = true, object = true;
  ASSERT_TRUE(LO_EditorSelection(&view.context, &se, &so, &ee, &eo, &anchored, &object));
  EXPECT_EQ(se, t);
  EXPECT_EQ(so, 1);
  EXPECT_EQ(ee, t);
  EXPECT_EQ(eo, 4);  // exclusive
  EXPECT_FALSE(anchored);
  EXPECT_FALSE(object);
}

TEST(Caret, NothingWithoutADocument) {
  TestView view;
  EXPECT_FALSE(LO_MoveCaret(&view.context, LO_CARET_WORD, false, true));
  EXPECT_FALSE(LO_PlaceCaret(&view.context, nullptr, 0, nullptr));
}

}  // namespace
