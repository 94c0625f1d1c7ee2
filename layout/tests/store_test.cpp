// Named anchors, the line index accessors, the embed data list and the
// small queries of element storage.
#include <gtest/gtest.h>

#include <string>

#include "layout/tests/layout_harness.h"

namespace {

using lotest::TestView;

LO_NamedAnchor* Named(TestView& view, const char* name) {
  for (LO_NamedAnchor* a = view.Page()->namedAnchors; a; a = a->next)
    if (std::string(a->name) == name) return a;
  return nullptr;
}

TEST(NamedAnchors, TakeTheElementThatFollows) {
  TestView view;
  view.Load("<P>first</P><A NAME=here>target</A> more<BR><A NAME=two></A>x");
  LO_NamedAnchor* a = Named(view, "here");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->element, nullptr);
  EXPECT_EQ(std::string(a->element->text.text, a->element->text.textLength), "target");
  EXPECT_EQ(a->y, a->element->any.y);
  EXPECT_GT(a->y, 0);
  ASSERT_NE(Named(view, "two"), nullptr);
  EXPECT_EQ(view.Page()->namedAnchors, Named(view, "two"));  // newest first
}

TEST(NamedAnchors, NotRecordedUnderALineLimit) {
  TestView view;
  view.LoadPieces({"<A NAME=n>x</A>"}, "http://host/doc.html", 2);
  EXPECT_EQ(view.Page()->namedAnchors, nullptr);
}

TEST(Storage, LineStartBoundsAndQueries) {
  TestView view;
  view.Load("a<BR>b<BR>c");
  LO_DocState* s = view.Main();
  ASSERT_GE(s->lineCount, 3);
  EXPECT_NE(LO_LineStart(s, 0), nullptr);
  EXPECT_EQ(LO_LineStart(s, -1), nullptr);
  EXPECT_EQ(LO_LineStart(s, s->lineCount - 1), nullptr);  // the line being built
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"http://h/p", "http://h/p#x", true}, {"http://h/p", "http://h/p", false},
               {"http://h/p#y", "http://h/p#x", true}, {"http://h/p", "http://h/q#x", false}};
  for (const Case& c : cases) EXPECT_EQ(LO_IsFragmentOf(c.a, c.b), c.same) << c.a << " " << c.b;
  LO_SetDefaultTarget(&view.context, "frame1");
  EXPECT_STREQ(view.Page()->defaultTarget, "frame1");
  EXPECT_STREQ(LO_BaseAddress(&view.context), "http://host/doc.html");
}

TEST(Storage, RecycleListCountsWideRecords) {
  TestView view;
  view.Load("a<BR>b");
  LO_Item* first = LO_LineStart(view.Main(), 0);
  int count = 0;
  for (LO_Item* e = first; e; e = e->any.next) ++count;
  EXPECT_EQ(LO_FreeRecycleList(&view.context, first), 0);  // browser windows keep their records
  view.context.isEditor = 1;
  EXPECT_EQ(LO_FreeRecycleList(&view.context, first), count * static_cast<int64_t>(sizeof(LO_Item)));
  view.context.isEditor = 0;
}

TEST(Storage, EmbedDataGrowsAndIsCleanedUpWithThePage) {
  static int cleaned = 0;
  cleaned = 0;
  {
    TestView view;
    view.Load("x");
    static int data = 7;
    ASSERT_TRUE(LO_SaveEmbedData(&view.context, &data, [](void* d) { cleaned += *static_cast<int*>(d); }, 3));
    EXPECT_EQ(view.Page()->embedCount, 4);
    EXPECT_EQ(view.Page()->embedData[1].data, nullptr);
  }
  EXPECT_EQ(cleaned, 7);
}

}  // namespace
