// Selection over laid-out text in the test view (10 px a byte): pointer to
// position, anchoring, insert points, copied text and the cost of finding
// the byte under the pointer.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <string>

#include "layout/layout.h"

namespace {

using lotest::TestView;

// The buffer from LO_CopySelectedText belongs to the caller, so it is freed here after its bytes
// are copied. A null result becomes "<null>", which keeps "nothing selected" apart from an empty
// text; free accepts the null as well.
std::string Copy(ViewContext* c) {
  char* t = LO_CopySelectedText(c);
  std::string s = t ? t : "<null>";
  free(t);
  return s;
}

// One drag is followed through both sides of its anchor. The press puts the insert point before
// byte 2, and each LO_ExtendSelection call works out the range again from that anchor, so the
// calls depend on their order.
TEST(Selection, DragLeftFromTheMiddleOfAWordIsAnchoredAtTheEnd) {
  TestView view;
  view.Load("hello");
  ASSERT_FALSE(view.Texts().empty());
  LO_Item* word = view.Texts()[0];
  ASSERT_EQ(word->text.textLength, 5);
  int32_t left = word->any.x + word->any.xOffset, top = word->any.y + 2;
  LO_StartSelection(&view.context, left + 22, top, nullptr);  // before byte 2
  EXPECT_TRUE(LO_HaveInsertPoint(&view.context));
  EXPECT_FALSE(LO_HaveSelection(&view.context));
  EXPECT_EQ(Copy(&view.context), "<null>");  // a click leaves an insert point only
  // Five pixels left of the text is outside it, so the moving end is held at byte 0. The anchor
  // stays before byte 2, which leaves bytes 0 and 1 selected.
  LO_ExtendSelection(&view.context, left - 5, top);
  ASSERT_TRUE(LO_HaveSelection(&view.context));
  LO_Item *s = nullptr, *e = nullptr;
  int32_t so = -1, eo = -1;
  LO_QuerySelectionEnds(&view.context, &s, &e, &so, &eo, nullptr);
  EXPECT_EQ(s, word);
  EXPECT_EQ(so, 0);
  // End offsets are inclusive: 1 names the last selected byte, so 0 to 1 is two bytes, "he".
  EXPECT_EQ(eo, 1);
  EXPECT_EQ(view.Main()->selection.anchoredAtEnd, 1);
  EXPECT_EQ(Copy(&view.context), "he");
  EXPECT_TRUE(word->text.attrFlags & LO_ELE_SELECTED);
  EXPECT_EQ(word->text.selEnd, 1);
  // Crossing the anchor turns the selection round; back on it, an insert point.
  LO_ExtendSelection(&view.context, left + 42, top);
  // left + 42 is 2 px into byte 4, so the moving end lies before that byte. From the anchor before
  // byte 2 this takes bytes 2 and 3.
  EXPECT_EQ(Copy(&view.context), "ll");
  EXPECT_EQ(view.Main()->selection.anchoredAtEnd, 0);
  // The same point as the press gives a range of no bytes. The insert point survives, but the
  // selected mark on the element has to be cleared too, or the word would still count as
  // highlighted.
  LO_ExtendSelection(&view.context, left + 22, top);
  EXPECT_FALSE(LO_HaveSelection(&view.context));
  EXPECT_TRUE(LO_HaveInsertPoint(&view.context));
  EXPECT_FALSE(word->text.attrFlags & LO_ELE_SELECTED);
  LO_DropSelection(&view.context);
  EXPECT_FALSE(LO_HaveSelection(&view.context));
}

TEST(Selection, CopyAcrossALineFeedIndentsByTheSpaceWidth) {
  TestView view;
  view.Load("ab<br>cd");
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  // The element is moved by hand, as the copy derives the indent from x: 30 px past the left inset
  // at 10 px a space gives three spaces after the line feed.
  texts[1]->any.x = view.Main()->leftInset + 30;  // three space widths in
  ASSERT_TRUE(LO_SetSelection(&view.context, {texts[0], 0}, {texts[1], 1}, false));
  EXPECT_EQ(Copy(&view.context), "ab\n   cd");
  // The start after the end, or a missing end, selects nothing.
  LO_DropSelection(&view.context);
  // The earlier selection was dropped first, so the "<null>" below shows that neither refused call
  // left anything selected.
  EXPECT_FALSE(LO_SetSelection(&view.context, {texts[1], 0}, {texts[0], 0}, false));
  EXPECT_FALSE(LO_SetSelection(&view.context, {texts[1], 0}, {nullptr, 0}, false));
  EXPECT_EQ(Copy(&view.context), "<null>");
}

// The comparisons need only type, element id and text length, so bare items on the stack will do
// without any layout.
TEST(Selection, PositionsCompareByIdThenOffsetAndAdjacentEndsMeet) {
  LO_Item a{}, b{};
  a.type = b.type = LO_TEXT;
  a.any.elementId = 4, b.any.elementId = 5;
  a.text.textLength = 3;
  // a has 3 bytes, so offset 3 is the place just past its last byte. The plain comparison puts it
  // before offset 0 of b because id 4 is less than 5; the adjacent one calls the two the same
  // place, whichever comes first.
  LO_Position endOfA{&a, 3}, startOfB{&b, 0}, inA{&a, 1}, none{nullptr, 0};
  EXPECT_EQ(LO_ComparePositions(&endOfA, &startOfB), -1);
  EXPECT_EQ(LO_ComparePositionsAdjacent(&endOfA, &startOfB), 0);
  EXPECT_EQ(LO_ComparePositionsAdjacent(&startOfB, &endOfA), 0);
  EXPECT_EQ(LO_ComparePositions(&inA, &endOfA), -1);
  // A position without an element sorts before one that has an element, and two such positions are
  // equal.
  EXPECT_EQ(LO_ComparePositions(&none, &inA), -1);
  EXPECT_EQ(LO_ComparePositions(&none, &none), 0);
}

TEST(Selection, ByteUnderThePointerCostsLogarithmicMeasures) {
  TestView view;
  view.Load("<pre>" + std::string(1000, 'x') + "</pre>");
  auto texts = view.Texts();
  ASSERT_FALSE(texts.empty());
  LO_Item* t = texts[0];
  // The loop below probes byte 499, so the first element must hold at least 500 bytes, however the
  // run of 1000 was divided.
  ASSERT_GE(t->text.textLength, 500);
  int32_t left = t->any.x + t->any.xOffset;
  for (int32_t byte : {0, 1, 250, 499, t->text.textLength - 1}) {
    // The counter adds up over calls, so it is cleared to measure one lookup alone. For 1000
    // bytes, halving takes about 10 steps and the allowance comes to 12, under the limit of 14;
    // measuring byte by byte would go far past it.
    view.measureCalls = 0;
    int where = -1;
    // Each byte is 10 px wide, so 3 px in is its left half and reports 0, while 7 px in is its
    // right half and reports 2. The byte is the same; only the side differs.
    EXPECT_EQ(LO_ByteAtPoint(&view.context, t, left + byte * 10 + 3, &where), byte);
    EXPECT_EQ(where, 0);
    EXPECT_LE(view.measureCalls, 14) << byte;  // about log2(length) + 2
    LO_ByteAtPoint(&view.context, t, left + byte * 10 + 7, &where);
    EXPECT_EQ(where, 2) << byte;
  }
  int where = -1;
  // A point left of the text is held to the first byte and its left side, not reported as a miss.
  EXPECT_EQ(LO_ByteAtPoint(&view.context, t, left - 4, &where), 0);
  EXPECT_EQ(where, 0);
}

TEST(Selection, SelectAllTakesTheWholeDocument) {
  TestView view;
  // Before the first load there is no document to select, and the call reports that by returning
  // false.
  EXPECT_FALSE(LO_SelectAll(&view.context));
  view.Load("<P>one two<P>three");
  ASSERT_TRUE(LO_SelectAll(&view.context));
  // The paragraph break is copied as two line feeds.
  EXPECT_EQ(Copy(&view.context), "one two\n\nthree\n");  // the closing line feed too
}

TEST(Selection, NothingWithoutADocument) {
  TestView view;
  LO_StartSelection(&view.context, 5, 5, nullptr);
  LO_ExtendSelection(&view.context, 50, 5);
  EXPECT_FALSE(LO_HaveSelection(&view.context));
  EXPECT_EQ(LO_CopySelectedText(&view.context), nullptr);
}

}  // namespace

namespace {

// The text is the match as it stands on the page, read back through the selection; it is empty
// when ok is false.
struct Found {
  bool ok;
  std::string text;
};

// start and offset go both ways: they give the place to search from and receive the start of the
// match. A null start means the document's beginning, or its end when searching backwards. A match
// is also selected, so each successful call changes the view's selection.
Found Find(TestView& view, const char* pattern, LO_Item** start, int32_t* offset, bool caseSensitive = true,
           bool forward = true) {
  LO_Item* end = nullptr;
  int32_t endOffset = 0;
  if (!LO_FindText(&view.context, pattern, start, offset, &end, &endOffset, caseSensitive, forward)) return {false, ""};
  LO_SelectText(&view.context, *start, *offset, end, endOffset, nullptr, nullptr);
  return {true, Copy(&view.context)};
}

TEST(Find, TheOnlyOccurrenceAgainFailsAndTheWrappedSearchFindsIt) {
  TestView view;
  view.Load("one two three");
  LO_Item* start = nullptr;
  int32_t offset = 0;
  Found f = Find(view, "two", &start, &offset);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.text, "two");
  // Copies are passed because a successful search writes through both pointers, and the first
  // match is still needed for the comparisons. Searching from a match passes over that match, so
  // the only "two" is not found again.
  LO_Item* again = start;
  int32_t againOffset = offset;
  EXPECT_FALSE(Find(view, "two", &again, &againOffset).ok);
  EXPECT_EQ(again, start);  // outputs unchanged on failure
  LO_Item* wrapped = nullptr;
  int32_t wrappedOffset = 0;
  EXPECT_TRUE(Find(view, "two", &wrapped, &wrappedOffset).ok);
  EXPECT_EQ(wrapped, start);
  EXPECT_EQ(wrappedOffset, offset);
}

TEST(Find, CaseDirectionAndASpaceAcrossAWrap) {
  TestView view;
  // At 10 px a byte, 60 px holds 6 bytes: "alpha" fits, but "alpha beta" needs 100 px.
  view.width = 60;  // "alpha" and "beta" wrap onto two lines
  view.Load("alpha beta");
  ASSERT_NE(view.Texts().front()->any.y, view.Texts().back()->any.y);
  LO_Item* start = nullptr;
  int32_t offset = 0;
  // The space in the pattern is matched by the line wrap between the two words.
  EXPECT_TRUE(Find(view, "a b", &start, &offset).ok);
  // The null start sends each search over the whole document again. The offset left by the search
  // before is not cleared, and must not count when there is no start element.
  start = nullptr;
  EXPECT_FALSE(Find(view, "ALPHA", &start, &offset).ok);
  start = nullptr;
  Found f = Find(view, "ALPHA", &start, &offset, false);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.text, "alpha");
  start = nullptr;
  f = Find(view, "a", &start, &offset, true, false);  // backwards: the last one
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.text, "a");
  EXPECT_EQ(start, view.Texts().back());
  start = nullptr;
  EXPECT_FALSE(Find(view, "gamma", &start, &offset).ok);
  EXPECT_FALSE(Find(view, "", &start, &offset).ok);
}

}  // namespace

namespace {

// UTF-8 windows: positions, marks and copies take whole characters, and a
// wrap between two wide characters is no space for find.
struct Utf8View : lotest::TestView {
  // The charsets are set before a page can be loaded, so the text is laid out and measured by
  // whole characters from the start.
  Utf8View() { context.charset.displayCharset = context.charset.docCharset = 290; }
};

TEST(MultibyteSelection, WholeCharactersUnderThePointerMarkedAndCopied) {
  Utf8View view;
  view.Load("a\xC3\xA9\xE6\x97\xA5");  // a, e acute, a CJK ideograph
  ASSERT_EQ(view.Texts().size(), 1u);
  LO_Item* t = view.Texts()[0];
  // One, two and three bytes: the characters begin at bytes 0, 1 and 3 and cover 0 to 10, 10 to 30
  // and 30 to 60 px.
  ASSERT_EQ(t->text.textLength, 6);
  int32_t left = t->any.x + t->any.xOffset;
  int where = -1;
  // 45 px falls in the character covering 30 to 60, so the answer is its first byte, 3, and the
  // midpoint already counts as the right half. 12 px is in the left half of the character at byte
  // 1.
  EXPECT_EQ(LO_ByteAtPoint(&view.context, t, left + 45, &where), 3);  // inside the ideograph
  EXPECT_EQ(where, 2);
  EXPECT_EQ(LO_ByteAtPoint(&view.context, t, left + 12, &where), 1);
  EXPECT_EQ(where, 0);
  // An end in the middle of a character takes all of it.
  ASSERT_TRUE(LO_SetSelection(&view.context, {t, 2}, {t, 4}, false));
  // Byte 2 is the second byte of the accented letter, so the start moves back to 1; byte 4 is
  // inside the ideograph, so the inclusive end moves on to 5.
  EXPECT_EQ(t->text.selStart, 1);
  EXPECT_EQ(t->text.selEnd, 5);
  char* copied = LO_CopySelectedText(&view.context);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, "\xC3\xA9\xE6\x97\xA5");
  free(copied);
}

TEST(MultibyteFind, CharactersMatchWholeAndAWrapBetweenWideOnesIsPassedOver) {
  Utf8View view;
  view.width = 40;  // one ideograph a line
  view.Load("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E x");
  LO_Item* start = nullptr;
  int32_t so = 0, eo = 0;
  LO_Item* end = nullptr;
  // One ideograph is 30 px wide, so two do not fit in 40 px and the match spans two lines. The
  // pattern has no space in it, and the wrap must not ask for one.
  ASSERT_TRUE(LO_FindText(&view.context, "\xE6\x9C\xAC\xE8\xAA\x9E", &start, &so, &end, &eo, true, true));
  ASSERT_NE(start, end);
  EXPECT_EQ(so, 0);
  // The end offset names the first byte of the last matched character, so it is 0 although that
  // character is three bytes long.
  EXPECT_EQ(eo, 0);
  EXPECT_EQ(std::string(start->text.text, 3), "\xE6\x9C\xAC");
  EXPECT_EQ(std::string(end->text.text, 3), "\xE8\xAA\x9E");
  // Half a character never matches.
  LO_Item* none = nullptr;
  int32_t o = 0;
  // These are the first two of the three bytes of the second ideograph, so a search by bytes alone
  // would find them. The null end outputs are allowed.
  EXPECT_FALSE(LO_FindText(&view.context, "\xE6\x9C", &none, &o, nullptr, nullptr, true, true));
  // Backwards from the end: the last ideograph first.
  LO_Item* back = nullptr;
  int32_t bo = 0;
  ASSERT_TRUE(LO_FindText(&view.context, "\xE8\xAA\x9E", &back, &bo, nullptr, nullptr, true, false));
  EXPECT_EQ(back, end);
}

}  // namespace
