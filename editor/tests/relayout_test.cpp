#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"

#include <string>

#include "editor/edtpos.h"
#include "editor/edtrelay.h"

namespace {

using edtest::Doc;

std::string Describe(PARSE_Tag* tags) {
  std::string s;
  for (PARSE_Tag* t = tags; t; t = t->next) {
    if (!s.empty()) s += " ";
    s += std::string(t->isEnd ? "/" : "") + (t->type == P_TEXT ? "text" : PARSE_TagName(t->type));
  }
  return s;
}

// Every tag the source gives, in order, with "|" where it offers a stop.
std::string Drain(EditRelayoutSource* s) {
  std::string out;
  while (true) {
    int32_t end = -1;
    if (EDIT_RelayoutCanStop(s, &end)) out += "| ";
    PARSE_Tag* tags = EDIT_RelayoutNextTag(s);
    if (!tags) break;
    out += Describe(tags) + " ";
    EDIT_FreeTagList(tags);
  }
  return out;
}

TEST(EditRelayoutSource, StartsInsideAListItemWithTheListDeferred) {
  Doc d{Doc::Built{}};
  CEditListElement* ul = d.List();
  d.T(d.P(ul, P_LIST_ITEM), "one");
  CEditTextElement* two = d.T(d.P(ul, P_LIST_ITEM), "two");
  d.Finish();
  EditRelayoutSource* s = MakeRelayoutSource(d.doc, two, 0, two);
  PARSE_Tag* deferred = EDIT_RelayoutTakeDeferred(s);
  EXPECT_EQ(Describe(deferred), "UL");
  EDIT_FreeTagList(deferred);
  EXPECT_EQ(EDIT_RelayoutTakeDeferred(s), nullptr);
  PARSE_Tag* first = EDIT_RelayoutNextTag(s);
  EXPECT_EQ(Describe(first), "LI");
  EDIT_FreeTagList(first);
  EXPECT_EQ(Drain(s), "text /LI /UL P HR /P ");
  EDIT_FreeRelayoutSource(s);
  // Not at the item's first position: the item's tag is deferred too.
  s = MakeRelayoutSource(d.doc, two, 1, two);
  deferred = EDIT_RelayoutTakeDeferred(s);
  EXPECT_EQ(Describe(deferred), "UL LI");
  EDIT_FreeTagList(deferred);
  EDIT_FreeRelayoutSource(s);
}

TEST(EditRelayoutSource, EndTagsAndStops) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* a = d.T(p, "a");
  d.Br(p);
  d.T(p, "b");
  d.T(d.P(), "c");
  d.T(d.P(), "e");
  d.Finish();
  d.LayOutByHand();
  // No layout page here: a stop needs layout's id of the element there, so
  // no stop is offered at all.
  EditRelayoutSource* s = MakeRelayoutSource(d.doc, a, 0, p);
  EXPECT_EQ(Drain(s), "text BR text /P P text /P P text /P P HR /P ");
  EDIT_FreeRelayoutSource(s);
}

TEST(EditRelayoutSource, StopsOnlyAtBlocksAfterTheStopElement) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p1 = d.P();
  CEditTextElement* a = d.T(p1, "a");
  CEditContainerElement* p2 = d.P();
  d.T(p2, "b");
  d.T(d.P(), "c");
  d.Finish();
  Relayout(d.doc, d.Root(), 0, nullptr, 0);
  EditRelayoutSource* s = MakeRelayoutSource(d.doc, a, 0, p2);
  // Layout's ids of the old elements are in the context the fake lays out in.
  s->context = EditLayoutFakeShadow(&d.context);
  ASSERT_NE(s->context, nullptr);
  EDIT_FreeTagList(EDIT_RelayoutTakeDeferred(s));
  // Not before the stop element's own start tag; before the next block's.
  // (Layout gives the end of the document's rule no id to join at.)
  std::string drained = Drain(s);
  EXPECT_EQ(drained.rfind("text /P P text /P | P text /P ", 0), 0u) << drained;
  EDIT_FreeRelayoutSource(s);
}

TEST(EditRelayoutSource, CopyStartsWhereTheOriginalIs) {
  Doc d{Doc::Built{}};
  CEditTextElement* a = d.T(d.P(), "a");
  d.Finish();
  EditRelayoutSource* s = MakeRelayoutSource(d.doc, a, 0, a);
  EditRelayoutSource* copy = EDIT_CopyRelayoutSource(s);
  EXPECT_EQ(Drain(copy), Drain(s));
  EDIT_FreeRelayoutSource(copy);
  EDIT_FreeRelayoutSource(s);
}

class EditRelayout : public testing::Test {
 protected:
  void SetUp() override { edtest::ViewWidth() = 600; }
  void TearDown() override { edtest::ViewWidth() = 600; }
};

TEST_F(EditRelayout, TiesLeavesAndCorrectsBreaks) {
  Doc d{Doc::Built{}};
  CEditContainerElement* p = d.P();
  CEditTextElement* a = d.T(p, "ab");
  CEditBreakElement* br = d.Br(p);
  CEditTextElement* c = d.T(d.P(), "cd");
  d.Finish();
  ASSERT_EQ(Relayout(d.doc, d.Root(), 0, nullptr, 0), 0);
  ASSERT_NE(a->LayoutItemOf(), nullptr);
  ASSERT_NE(c->LayoutItemOf(), nullptr);
  EXPECT_EQ(a->LayoutItemOf()->type, LO_TEXT);
  LO_Item* lf = br->LayoutItemOf();
  ASSERT_NE(lf, nullptr);
  ASSERT_EQ(lf->type, LO_LINEFEED);
  EXPECT_EQ(lf->lineFeed.breakKind, 1);
  EXPECT_EQ(lf->any.editorElement, br);
  // The line feed after the last leaf of a paragraph ends the paragraph.
  LO_Item* after = c->LayoutItemOf()->any.next;
  ASSERT_NE(after, nullptr);
  ASSERT_EQ(after->type, LO_LINEFEED);
  EXPECT_EQ(after->lineFeed.breakKind, 2);
  EXPECT_FALSE(d.doc->layoutStale);
}

TEST_F(EditRelayout, AWrappedLineKeepsItsBlank) {
  edtest::ViewWidth() = 75;
  Doc d{Doc::Built{}};
  CEditTextElement* t = d.T(d.P(), "aaaa bbbb");
  d.Finish();
  Relayout(d.doc, d.Root(), 0, nullptr, 0);
  LO_Item* first = t->LayoutItemOf();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->type, LO_TEXT);
  EXPECT_EQ(first->text.textLength, 5);
  EXPECT_EQ(std::string(first->text.text, 5), "aaaa ");
  EXPECT_EQ(first->any.width, 50);
  LO_Item* piece = nullptr;
  int32_t o = 0;
  ASSERT_TRUE(t->LayoutItemAndOffset(5, true, &piece, &o));
  EXPECT_NE(piece, first);
  EXPECT_EQ(piece->any.editorOffset, 5);
  // The line feed after the first line gave up the blank's width.
  LO_Item* lf = first->any.next;
  ASSERT_EQ(lf->type, LO_LINEFEED);
  EXPECT_EQ(lf->any.x, 50);
  EXPECT_EQ(lf->any.width, 25);
}

TEST_F(EditRelayout, ARuleWidensAThinLineFeed) {
  Doc d{Doc::Built{}};
  CEditHorizRuleElement* hr = d.Hr(d.P());
  d.Finish();
  d.LayOutByHand();
  auto* lf = static_cast<LO_Item*>(calloc(1, sizeof(LO_Item)));
  lf->type = LO_LINEFEED;
  lf->any.width = 3;
  lf->any.next = hr->LayoutItemOf()->any.next;
  hr->LayoutItemOf()->any.next = lf;
  d.items.push_back(lf);
  FixLayoutAfterRelayout(d.doc);
  EXPECT_EQ(lf->any.width, 7);
  lf->any.width = 9;
  FixLayoutAfterRelayout(d.doc);
  EXPECT_EQ(lf->any.width, 9);
}

TEST_F(EditRelayout, SuppressedRelayoutWaitsForOneWholeRelayout) {
  Doc d{Doc::Built{}};
  CEditTextElement* a = d.T(d.P(), "ab");
  d.Finish();
  int before = EditLayoutFakeRuns;
  SuppressRelayout(d.doc, true);
  Relayout(d.doc, a, 0, nullptr, 0);
  Relayout(d.doc, a, 1, nullptr, 0);
  EXPECT_EQ(EditLayoutFakeRuns, before);
  SuppressRelayout(d.doc, false);
  EXPECT_EQ(EditLayoutFakeRuns, before + 1);
  EXPECT_NE(a->LayoutItemOf(), nullptr);
}

TEST_F(EditRelayout, RestartsAtALaidOutLeaf) {
  Doc d{Doc::Built{}};
  CEditTextElement* a = d.T(d.P(), "ab");
  CEditTextElement* b = d.T(d.P(), "cd");
  d.Finish();
  EXPECT_EQ(FindRestartLeaf(d.doc, b), nullptr);
  Relayout(d.doc, d.Root(), 0, nullptr, 0);
  EXPECT_EQ(FindRestartLeaf(d.doc, b), b);
  b->DetachLayoutItem(0, b->LayoutItemOf());
  EXPECT_EQ(FindRestartLeaf(d.doc, b), a);
}

}  // namespace

// Layout frees the elements it made for the leaves: a leaf learns of it and
// holds no element layout let go (the memory checkers would see it read),
// and a leaf deleted before its element goes is not reached.
TEST_F(EditRelayout, LeavesLetGoOfTheElementsLayoutFrees) {
  Doc d{Doc::Built{}};
  CEditTextElement* a = d.T(d.P(), "ab");
  CEditContainerElement* second = d.P();
  CEditTextElement* c = d.T(second, "cd");
  CEditTextElement* e = d.T(d.P(), "ef");
  d.Finish();
  Relayout(d.doc, d.Root(), 0, nullptr, 0);
  for (CEditTextElement* t : {a, c, e}) {
    ASSERT_NE(t->LayoutItemOf(), nullptr) << t->GetText();
    EXPECT_TRUE(LO_IsLiveEditorElement(t->LayoutItemOf())) << t->GetText();
  }
  // The middle paragraph goes from the tree while layout still shows it.
  second->Unlink();
  delete second;
  EditLayoutFakeForget(&d.context);
  EXPECT_EQ(a->LayoutItemOf(), nullptr);
  EXPECT_EQ(e->LayoutItemOf(), nullptr);
}
