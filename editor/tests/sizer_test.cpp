// Resizing objects by their edges: which edges the pointer grabs on an
// image, a rule and a table, the rectangle while the user drags (limited,
// in proportion, never turned inside out), the size in the status line,
// and the new size as one undoable change.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <cstring>
#include <string>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtimage.h"
#include "editor/edtobject.h"
#include "editor/edtsizer.h"
#include "editor/edtspell.h"
#include "editor/edttable.h"
#include "editor/edtundo.h"
#include "layout/layout.h"

namespace {

std::vector<std::string> g_status;
void Status(ViewContext*, const char* text) { g_status.push_back(text ? text : "(cleared)"); }

// A page with a 100 x 50 image at (10, 20) and a table below it, laid out
// by hand where the test says.
struct Page : edtest::Doc {
  ViewContextOps ops = *edtest::TestOps();
  LO_Item table{};
  Page()
      : edtest::Doc(
            "<p>a<img src=\"a.gif\" width=100 height=50>b</p><table border=1 width=300><tr><td>x</td></tr></table>") {
    // Braces set only the union's first member (its type): the table's
    // element must start out null for the search below.
    memset(&table, 0, sizeof table);
    edtest::ResetFrontEnd();
    ops.showProgressText = Status;
    context.ops = &ops;
    g_status.clear();
    LayOutByHand();
    if (LO_Item* i = Image()) {
      i->any.x = 10;
      i->any.y = 20;
      i->any.width = 100;
      i->any.height = 50;
    }
    table.type = LO_TABLE;
    table.any.x = 0;
    table.any.y = 100;
    table.any.width = 300;
    table.any.height = 40;
    for (CEditLeafElement* l : Leaves())
      for (CEditElement* e = l; e && !table.any.editorElement; e = e->Parent())
        if (e->IsTable()) table.any.editorElement = e;
  }
  LO_Item* Image() {
    for (LO_Item* i : items)
      if (i->type == LO_IMAGE) return i;
    return nullptr;
  }
};

TEST(Sizing, TheEdgesUnderThePointer) {
  Page p;
  LO_Item* image = p.Image();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(p.table.any.editorElement, nullptr);
  const struct {
    LO_Item* item;
    int32_t x, y, edges;
  } cases[] = {
      {image, 107, 22, 3},      // 3 px inside the right edge, 2 below the top
      {image, 107, 45, 2},      // right edge
      {image, 107, 68, 6},      // bottom right corner
      {image, 12, 45, 8},       // left edge
      {image, 12, 68, 12},      // bottom left corner
      {image, 60, 21, 1},       // top edge
      {image, 60, 68, 4},       // bottom edge
      {image, 60, 45, 0},       // the middle
      {image, 5, 45, 0},        // left of it
      {&p.table, 297, 101, 2},  // a table: only its width
      {&p.table, 2, 120, 8},   {&p.table, 150, 138, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EDIT_CanSizeObject(&p.context, c.item, c.x, c.y), c.edges) << c.x << "," << c.y;
}

TEST(Sizing, DraggingAnImagesRightEdgeShowsTheWidthAndSetsItAsOneChange) {
  Page p;
  int32_t steps = UndoCount(p.Current()->History());
  EditSizingRect rect;
  ASSERT_EQ(EDIT_StartSizing(&p.context, p.Image(), 108, 45, false, &rect), 2);
  EXPECT_TRUE(EDIT_IsSizing(&p.context));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.right, 110);
  EXPECT_EQ(rect.bottom - rect.top, 50);
  ASSERT_TRUE(EDIT_GetSizingRect(&p.context, 160, 45, false, &rect));
  EXPECT_EQ(rect.right - rect.left, 150);
  EXPECT_EQ(rect.bottom - rect.top, 50);
  ASSERT_FALSE(g_status.empty());
  // The image has no natural size here: the percentage is of its size
  // before the drag.
  EXPECT_EQ(g_status.back(), "Width = 150 pixels  (150% of previous width)");
  EXPECT_FALSE(EDIT_GetSizingRect(&p.context, 160, 45, false, &rect)) << "nothing moved";
  EDIT_EndSizing(&p.context);
  EXPECT_FALSE(EDIT_IsSizing(&p.context));
  EXPECT_EQ(g_status.back(), "(cleared)");
  EXPECT_NE(p.Body().find("width=150"), std::string::npos) << p.Body();
  EXPECT_NE(p.Body().find("height=50"), std::string::npos) << p.Body();
  EXPECT_EQ(UndoCount(p.Current()->History()), steps + 1);
  EXPECT_EQ(UndoKindAt(p.Current()->History(), 0), 15u);
}

TEST(Sizing, CornersKeepTheProportionsAndEdgesNeverCross) {
  Page p;
  EditSizingRect rect;
  // Bottom right corner, dragged mostly sideways: the height follows.
  ASSERT_EQ(EDIT_StartSizing(&p.context, p.Image(), 108, 68, true, &rect), 6);
  ASSERT_TRUE(EDIT_GetSizingRect(&p.context, 210, 75, true, &rect));
  EXPECT_EQ(rect.right - rect.left, 200);
  EXPECT_EQ(rect.bottom - rect.top, 100);
  // Mostly down: the width follows.
  ASSERT_TRUE(EDIT_GetSizingRect(&p.context, 60, 170, true, &rect));
  EXPECT_EQ(rect.bottom - rect.top, 150);
  EXPECT_EQ(rect.right - rect.left, 300);
  EDIT_CancelSizing(&p.context);
  EXPECT_NE(p.Body().find("width=100"), std::string::npos) << p.Body();
  EXPECT_EQ(p.Body().find("width=300"), std::string::npos) << "a cancelled drag changes nothing";

  // The top edge dragged below the bottom: height 0, not negative.
  ASSERT_EQ(EDIT_StartSizing(&p.context, p.Image(), 60, 21, false, &rect), 1);
  ASSERT_TRUE(EDIT_GetSizingRect(&p.context, 60, 400, false, &rect));
  EXPECT_EQ(rect.bottom - rect.top, 0);
  EDIT_CancelSizing(&p.context);
}

TEST(Sizing, ATableEndedAtItsWidthAddsNoChange) {
  Page p;
  int32_t steps = UndoCount(p.Current()->History());
  EditSizingRect rect;
  ASSERT_EQ(EDIT_StartSizing(&p.context, &p.table, 298, 120, false, &rect), 2);
  EDIT_EndSizing(&p.context);
  EXPECT_EQ(UndoCount(p.Current()->History()), steps);
  ASSERT_EQ(EDIT_StartSizing(&p.context, &p.table, 298, 120, false, &rect), 2);
  ASSERT_TRUE(EDIT_GetSizingRect(&p.context, 400, 120, false, &rect));
  EDIT_EndSizing(&p.context);
  EXPECT_EQ(UndoCount(p.Current()->History()), steps + 1);
  EXPECT_EQ(UndoKindAt(p.Current()->History(), 0), 28u);
}

// A table may go in at a caret or over selected text, not over an object
// nor while the document is busy.
TEST(Sizing, ATableGoesInAtTheCaretButNotOverAnImage) {
  Page p;
  EDIT_SelectOffsets(&p.context, 0, 0);
  EXPECT_TRUE(EDIT_CanInsertTable(&p.context));
  EditSizingRect rect;
  // Starting a resize selects the image.
  ASSERT_EQ(EDIT_StartSizing(&p.context, p.Image(), 108, 45, false, &rect), 2);
  EDIT_CancelSizing(&p.context);
  EXPECT_EQ(EDIT_CurrentElementKind(&p.context), 2);
  EXPECT_FALSE(EDIT_CanInsertTable(&p.context));
  EXPECT_FALSE(EDIT_CanInsertTable(nullptr));
}

}  // namespace
