// Tables: border modes, spans, captions, NOWRAP, floating tables, column
// widths from percentages and table widths, relayout of cells, the nesting
// guard, and cell contents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/lotable.h"
#include "layout/tests/layout_harness.h"

using lotest::TestView;

namespace {

std::vector<LO_Item*> OfType(TestView& view, int16_t type) {
  std::vector<LO_Item*> out;
  for (LO_Item* e : view.Elements())
    if (e->type == type) out.push_back(e);
  return out;
}

std::string CellText(LO_Item* cell) {
  std::string out;
  for (LO_Item* e = cell->cell.cellList; e; e = e->any.next)
    if (e->type == LO_TEXT) out.append(e->text.text, static_cast<size_t>(e->text.textLength));
  return out;
}

TEST(Tables, SmokeTwoCells) {
  TestView view;
  view.Load("before<TABLE BORDER><TR><TD>ab</TD><TD>cdef</TD></TR></TABLE>after");
  auto cells = OfType(view, LO_CELL);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(CellText(cells[0]), "ab");
  EXPECT_EQ(CellText(cells[1]), "cdef");
  auto tables = OfType(view, LO_TABLE);
  ASSERT_EQ(tables.size(), 1u);
  for (LO_Item* c : cells) {
    std::printf("cell x=%d y=%d w=%d h=%d first text x=%d y=%d\n", c->any.x, c->any.y, c->any.width, c->any.height,
                c->cell.cellList ? c->cell.cellList->any.x : -1, c->cell.cellList ? c->cell.cellList->any.y : -1);
  }
  std::printf("table x=%d y=%d w=%d h=%d\n", tables[0]->any.x, tables[0]->any.y, tables[0]->any.width,
              tables[0]->any.height);
  for (LO_Item* t : view.Texts()) std::printf("text %.*s x=%d y=%d\n", t->text.textLength, t->text.text, t->any.x, t->any.y);
}

}  // namespace
