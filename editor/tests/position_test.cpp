/*
 * Checks the editor's position code on small hand-built documents: steps between leaves,
 * comparison of points, tests on points and selections, and the index and path forms of a
 * position. Each document gets its paragraphs and leaves, then Finish, before points made of a
 * leaf and an offset are put to it. Layout matters: without it comparison follows tree order, so
 * LayOutByHand comes after Finish where laid-out answers are wanted. Two neighbouring leaves share
 * a spot, and several checks turn on which spelling of it comes back.
 */
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"

#include "editor/edtpos.h"

namespace {

using edtest::Doc;

struct Step {
  CEditLeafElement* leaf;
  int32_t offset;
};

TEST(EditPositions, LeafStepsWriteTheSpotBetweenLeavesAsTheEarlierEnd) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p1 = d.P();
  CEditTextElement* ab = d.T(p1, "ab");
  CEditTextElement* cd = d.T(p1, "cd");
  CEditTextElement* ef = d.T(d.P(), "ef");
  d.Finish();
  ASSERT_TRUE(ab && cd && ef);
  CEditLeafElement* l = nullptr;
  int32_t o = -1;
  // One character back from offset 1 of "cd" is its start, the same spot as the end of "ab"; the
  // step answers with ab at 2, not cd at 0.
  ASSERT_TRUE(PreviousLeafPosition(cd, 1, &l, &o));
  EXPECT_EQ(l, ab);
  EXPECT_EQ(o, 2);
  // Offset 2 of ab already is the start of cd, so an answer of cd at 0 would be no move at all;
  // the step goes on to 1.
  ASSERT_TRUE(NextLeafPosition(ab, 2, &l, &o));
  EXPECT_EQ(l, cd);
  EXPECT_EQ(o, 1);
  // The end of a paragraph steps to the start of the next one.
  ASSERT_TRUE(NextLeafPosition(cd, 2, &l, &o));
  EXPECT_EQ(l, ef);
  EXPECT_EQ(o, 0);
  // Nothing before the first leaf: false, the position kept.
  EXPECT_FALSE(PreviousLeafPosition(ab, 0, &l, &o));
  EXPECT_EQ(l, ab);
  EXPECT_EQ(o, 0);
  // Inside a leaf the step is one character (a laid-out one forward).
  d.LayOutByHand();
  ASSERT_TRUE(PreviousLeafPosition(ab, 2, &l, &o));
  EXPECT_EQ(o, 1);
  Doc e{Doc::Built{}};
  CEditTextElement* t = e.T(e.P(), "abcdef");
  e.Finish();
  e.LayOutByHand();
  ASSERT_TRUE(NextLeafPosition(t, 3, &l, &o));
  EXPECT_EQ(l, t);
  EXPECT_EQ(o, 4);
  ASSERT_TRUE(PreviousLeafPosition(t, 3, &l, &o));
  EXPECT_EQ(o, 2);
}

TEST(EditPositions, CaretStepsNeverLandOnTheEndElement) {
  Doc d{Doc::Built{}};
  CEditTextElement* ab = d.T(d.P(), "ab");
  d.Finish();
  CEditLeafElement* l = nullptr;
  int32_t o = 0;
  // The end element is a leaf after the last paragraph, yet a step from the end of the text fails
  // and does not enter it. NextPosition, which works in place, also leaves p as it was.
  EXPECT_FALSE(NextCaretPosition(ab, 2, &l, &o));
  TreePoint p = MakePoint(ab, 2);
  EXPECT_FALSE(NextPosition(&p));
  EXPECT_TRUE(PointEquals(p, MakePoint(ab, 2)));
}

TEST(EditPositions, ComparisonFollowsLayoutOrderAndSubstitutes) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p1 = d.P();
  CEditTextElement* ab = d.T(p1, "ab");
  CEditTextElement* cd = d.T(p1, "cd");
  CEditTextElement* ef = d.T(d.P(), "ef");
  d.Finish();
  // Not laid out: tree order.
  EXPECT_EQ(ComparePoints(MakePoint(ab, 1), MakePoint(ef, 0)), -1);
  d.LayOutByHand();
  EXPECT_EQ(ComparePoints(MakePoint(ab, 1), MakePoint(ab, 2)), -1);
  EXPECT_EQ(ComparePoints(MakePoint(ef, 0), MakePoint(cd, 2)), 1);
  EXPECT_EQ(ComparePoints(MakePoint(cd, 1, true), MakePoint(cd, 1)), 0);
  // The end of one leaf and the start of the next: not equal, the same spot.
  EXPECT_FALSE(PointEquals(MakePoint(ab, 2), MakePoint(cd, 0)));
  EXPECT_TRUE(IsSameSpot(MakePoint(ab, 2), MakePoint(cd, 0)));
  // A leaf without layout stands at the next laid-out leaf, after it.
  cd->DetachLayoutItem(0, cd->LayoutItemOf());
  // Tree order puts cd before ef and would give -1. With its layout item gone, cd counts as just
  // behind the start of ef, hence 1, and swapping the points turns the sign.
  EXPECT_EQ(ComparePoints(MakePoint(cd, 0), MakePoint(ef, 0)), 1);
  EXPECT_EQ(ComparePoints(MakePoint(ef, 0), MakePoint(cd, 0)), -1);
}

TEST(EditPositions, PointTests) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p1 = d.P();
  CEditLeafElement* ab = d.T(p1, "a b");
  CEditLeafElement* br = d.Br(p1);
  CEditLeafElement* cd = d.T(p1, "cd");
  CEditLeafElement* hr = d.Hr(d.P());
  d.T(d.P(), "x");
  d.Finish();
  EXPECT_TRUE(IsStartOfContainer(MakePoint(ab, 0)));
  EXPECT_FALSE(IsStartOfContainer(MakePoint(cd, 0)));
  EXPECT_TRUE(IsEndOfContainer(MakePoint(cd, 2)));
  EXPECT_TRUE(IsStartOfDocument(MakePoint(ab, 0)));
  EXPECT_FALSE(IsStartOfDocument(MakePoint(cd, 0)));
  // In "a b" the blank is the character at offset 1, so it follows offset 1 and precedes offset 2,
  // which is enough for IsSpaceAround.
  EXPECT_TRUE(IsSpaceAfter(MakePoint(ab, 1)));
  EXPECT_FALSE(IsSpaceAfter(MakePoint(ab, 0)));
  EXPECT_TRUE(IsSpaceAround(MakePoint(ab, 2)));
  EXPECT_TRUE(IsHardBreak(MakePoint(br, 1)));
  EXPECT_TRUE(IsHardBreak(MakePoint(hr, 0)));
  EXPECT_FALSE(IsHardBreak(MakePoint(ab, 1)));
  EXPECT_TRUE(IsAtBreak(MakePoint(cd, 0)));
  EXPECT_FALSE(IsAtBreak(MakePoint(ab, 1)));
}

TEST(EditPositions, SelectionRangeTests) {
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(), "abcdef");
  CEditTextElement* gh = d.T(d.P(), "gh");
  d.Finish();
  d.LayOutByHand();
  auto sel = [&](int s, int e) { return MakeSelection(MakePoint(t, s), MakePoint(t, e)); };
  struct Case {
    int as, ae, bs, be;
    // The middle three speak of b as seen from a. For a 1-4 and b 3-6, b starts inside a but ends
    // outside it, so it is not contained and the two cross; equal ranges contain each other
    // without crossing.
    bool intersects, startsInside, contains, endsInside, crosses;
  };
  // clang-format off
  const Case cases[] = {
      {1, 4, 2, 3, true,  true,  true,  true,  false},
      {1, 4, 3, 6, true,  true,  false, false, true},
      {1, 4, 0, 2, true,  false, false, true,  true},
      {1, 3, 4, 6, false, false, false, false, false},
      {1, 4, 1, 4, true,  true,  true,  true,  false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.as << "-" << c.ae << " vs " << c.bs << "-" << c.be);
    TreeSelection a = sel(c.as, c.ae), b = sel(c.bs, c.be);
    EXPECT_EQ(SelectionsIntersect(a, b), c.intersects);
    EXPECT_EQ(StartsInside(a, b), c.startsInside);
    EXPECT_EQ(SelectionContains(a, b), c.contains);
    EXPECT_EQ(EndsInside(a, b), c.endsInside);
    EXPECT_EQ(Crosses(a, b), c.crosses);
  }
  TreeSelection a = sel(1, 3);
  // Between 1-3 and 4-6 one character is left uncovered, so nothing is merged and a stays. 2-5
  // overlaps 1-3, and a grows to 1-5.
  EXPECT_FALSE(MergeSelections(&a, sel(4, 6)));
  EXPECT_TRUE(SameRange(a, sel(1, 3)));
  EXPECT_TRUE(MergeSelections(&a, sel(2, 5)));
  EXPECT_TRUE(SameRange(a, sel(1, 5)));

  // End of one paragraph to the start of the next: a boundary, no real selection.
  TreeSelection boundary = MakeSelection(MakePoint(t, 6), MakePoint(gh, 0));
  EXPECT_TRUE(IsParagraphBoundary(boundary));
  EXPECT_FALSE(IsRealSelection(boundary));
  EXPECT_TRUE(IsRealSelection(sel(1, 2)));
  // An end at gh 0 covers nothing of the second paragraph, so the container counted as the last
  // one is still that of t.
  EXPECT_EQ(EndContainer(boundary), t->GetContainer());
  TreeSelection backwards = MakeSelection(MakePoint(t, 1), MakePoint(t, 4), true);
  EXPECT_TRUE(PointEquals(MovingPoint(backwards), MakePoint(t, 1)));
  EXPECT_TRUE(PointEquals(AnchorPoint(backwards), MakePoint(t, 4)));
}

TEST(EditPositions, SelectionAdjustments) {
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(), "one two three");
  CEditTextElement* gh = d.T(d.P(), "gh");
  d.Finish();
  d.LayOutByHand();
  // Deleting "two" takes one of its surrounding blanks.
  TreeSelection word = MakeSelection(MakePoint(t, 4), MakePoint(t, 7));
  IncludeFollowingSpace(&word);
  EXPECT_EQ(word.end.offset, 8);
  TreeSelection inner = MakeSelection(MakePoint(t, 5), MakePoint(t, 6));
  // The end of a whole paragraph is written as the start of the next one: gh 0, not t 13.
  ExpandToParagraphs(&inner);
  EXPECT_TRUE(PointEquals(inner.start, MakePoint(t, 0)));
  EXPECT_TRUE(PointEquals(inner.end, MakePoint(gh, 0)));
  TreeSelection toEnd = MakeSelection(MakePoint(gh, 1), MakePoint(gh->NextLeaf(), 0));
  ASSERT_TRUE(toEnd.end.element->IsEndElement());
  EXPECT_TRUE(EndsAtEndElement(toEnd));
  ExcludeEndElement(&toEnd);
  EXPECT_TRUE(PointEquals(toEnd.end, MakePoint(gh, 2)));
}

TEST(EditPositions, IndexFormsAndPaths) {
  IndexSelection s(IndexPoint(5), IndexPoint(9));
  // Each end moves by the distance between the matching ends of the two other ranges: the start by
  // 4 - 3 = 1 to 6, the end by 6 - 3 = 3 to 12.
  IndexSelection shifted =
      Shift(s, IndexSelection(IndexPoint(3), IndexPoint(3)), IndexSelection(IndexPoint(4), IndexPoint(6)));
  EXPECT_EQ(shifted.start.index, 6);
  EXPECT_EQ(shifted.end.index, 12);
  EXPECT_EQ(shifted.start.stickAfter, 1);
  EXPECT_EQ(shifted.anchorAtEnd, 0);
  EXPECT_TRUE(IndexPoint(3, 0).Equals(IndexPoint(3, 1)));
  EXPECT_FALSE(IndexPoint(3, 0).EqualsExactly(IndexPoint(3, 1)));
  EXPECT_EQ(Difference(IndexPoint(9), IndexPoint(4)), 5);

  Doc d{Doc::Built{}};
  d.T(d.P(), "ab");
  CEditListElement* ul = d.List();
  CEditTextElement* cdText = d.T(d.P(ul, P_LIST_ITEM), "cd");
  CEditTextElement* ef = d.T(d.P(ul, P_LIST_ITEM), "ef");
  d.Finish();
  TreePoint p = MakePoint(ef, 1);
  TreePoint back = ToTreePoint(d.Root(), ToIndexPoint(p));
  EXPECT_TRUE(PointEquals(back, p));
  std::vector<int32_t> path;
  // The path runs outwards from the point, with children counted from 0: ef is the first child of
  // its item, the item the second in the list, and the list the second child of the root, after
  // the paragraph.
  TreePath(p, &path);
  ASSERT_EQ(path.size(), 4u);  // offset, text in LI, LI in UL, UL in root
  EXPECT_EQ(path[0], 1);
  EXPECT_EQ(path[1], 0);
  EXPECT_EQ(path[2], 1);
  EXPECT_EQ(path[3], 1);
  EXPECT_EQ(CompareToTreePath(path, p), 0);
  // The sign places the point against the path: cd lies before ef at 1 and gives -1, ef at 2 lies
  // after it and gives 1.
  EXPECT_EQ(CompareToTreePath(path, MakePoint(cdText, 2)), -1);
  EXPECT_EQ(CompareToTreePath(path, MakePoint(ef, 2)), 1);
}

}  // namespace
