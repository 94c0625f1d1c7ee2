// Cell contents: a sub-document turned into a cell element, the cell's
// background given to transparent text in it, and the element at a point of
// an element list.
#include <cstdlib>
#include <cstring>

#include "layout/lotable.h"

// The cell takes over the links, geometry and contents of the sub-document, but its neighbours
// still point at sub on return. dx and dy receive the origin of the contents, border included;
// they stay 0 when there is no inner state.
LO_Item* LO_SubDocToCell(ViewContext* context, LO_DocState* state, LO_Item* sub, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  if (!sub || sub->type != LO_SUBDOC) return nullptr;
  LO_Item* cell = LO_AllocElement(context, state, LO_CELL, nullptr, 0);
  if (!cell) return nullptr;
  LO_SubDoc& d = sub->subdoc;
  LO_Cell& c = cell->cell;
  c.any.xOffset = d.any.xOffset;
  c.any.x = d.any.x;
  c.any.y = d.any.y;
  c.any.yOffset = d.any.yOffset;
  c.any.width = d.any.width;
  c.any.height = d.any.height;
  c.any.next = d.any.next;
  c.any.prev = d.any.prev;
  c.any.elementId = state->page->nextElementId++;
  c.nextMade = state->page->madeCells;
  state->page->madeCells = cell;
  c.bgColor = d.bgColor;
  // The colour changes owner, so the sub-document must let go of the pointer.
  d.bgColor = nullptr;
  // The address lives with the element records, so the cell never frees it.
  if (d.backdrop) {
    size_t n = strlen(d.backdrop) + 1;
    if (auto* copy = LO_AllocText(state, static_cast<int32_t>(n))) {
      memcpy(copy, d.backdrop, n);
      c.backdrop = copy;
    }
    // The original is freed even if the copy could not be made; the cell then has no backdrop.
    free(d.backdrop);
    d.backdrop = nullptr;
  }
  c.tileMode = d.tileMode;
  c.borderWidth = d.borderWidth;
  c.vSpace = d.vSpace;
  c.hSpace = d.hSpace;
  c.flags = static_cast<uint16_t>(d.flags & (0x2 | 0x4));
  c.value1 = d.selStart;
  c.value2 = d.selEnd;
  if (LO_DocState* s = d.state) {
    // Finished lines come first; a sub-document without one gives the elements of its open line.
    c.cellList = s->lineCount > 1 ? s->lineIndex[0] : s->lineHead;
    LO_Item* last = s->previousLineEnd ? s->previousLineEnd : s->lineTail;
    c.cellListEnd = last ? last : c.cellList;
    c.floatList = s->floats;
    // The contents now form a list of their own, so nothing may lead back out of it.
    if (c.cellList) c.cellList->any.prev = nullptr;
    *dx = d.any.xOffset + d.any.x + d.borderWidth;
    *dy = d.any.yOffset + d.any.y + d.borderWidth;
  }
  return cell;
}

void LO_ApplyCellBackground(LO_DocState* state, LO_Item* cell) {
  if (!cell || cell->type != LO_CELL || !cell->cell.bgColor) return;
  const uint8_t* bg = cell->cell.bgColor;
  for (LO_Item* list : {cell->cell.cellList, cell->cell.floatList})
    for (LO_Item* e = list; e; e = e->any.next) {
      if (e->type != LO_TEXT && e->type != LO_LINEFEED && e->type != LO_IMAGE && e->type != LO_FORM_ELE) continue;
      LO_TextStyle* style = LO_ElementTextStyle(e);
      if (!style || !style->noBackground) continue;
      // Works on a copy, since an interned style can be shared with elements outside this cell.
      LO_TextStyle t = *style;
      t.feFont = nullptr;
      t.next = nullptr;
      memcpy(t.bgColor, bg, 3);
      // If no style can be made, the element keeps its old one.
      if (LO_TextStyle* copy = LO_InternTextStyle(state, &t)) LO_SetElementTextStyle(e, copy);
    }
}

// The first match in list order wins. Right and bottom edges are exclusive, and a width of 0 or
// less counts as 1 so that the element can still be hit.
LO_Item* LO_ElementAtPointInList(ViewContext*, LO_Item* first, int32_t x, int32_t y) {
  for (LO_Item* e = first; e; e = e->any.next) {
    if (e->type == LO_TABLE) continue;
    int32_t w = e->any.width > 0 ? e->any.width : 1;
    int32_t h = e->any.height;
    if (e->type == LO_IMAGE) {
      w += 2 * e->image.borderWidth;
      h += 2 * e->image.borderWidth;
    }
    if (x >= e->any.x && x < e->any.x + e->any.xOffset + w && y >= e->any.y && y < e->any.y + e->any.yOffset + h)
      return e;
  }
  return nullptr;
}

// The cell's list goes before its floats. A nested cell is searched in turn and is itself the
// answer when nothing inside it is hit; one with its own layer is entered only with
// intoLayeredCells.
LO_Item* LO_ElementAtPointInCell(ViewContext* context, LO_DocState* state, LO_Item* cell, int32_t x, int32_t y,
                                 bool floats, bool intoCells, bool intoLayeredCells) {
  if (!cell || cell->type != LO_CELL) return nullptr;
  LO_Item* e = LO_ElementAtPointInList(context, cell->cell.cellList, x, y);
  if (!e && floats) e = LO_ElementAtPointInList(context, cell->cell.floatList, x, y);
  if (e && e->type == LO_CELL && e != cell && intoCells && !(e->cell.ownLayer && !intoLayeredCells))
    if (LO_Item* inner = LO_ElementAtPointInCell(context, state, e, x, y, floats, intoCells, intoLayeredCells))
      return inner;
  return e;
}
