// MULTICOL: the content is laid out as one narrow column; at the end tag
// its lines are cut into columns of about equal height, each a cell placed
// beside the last, behind a borderless table element, so drawing and hit
// testing treat them as table cells.
#include <cstdlib>
#include <cstring>

#include "layout/lointernal.h"
#include "layout/lotable.h"

// One record for each open MULTICOL, stacked through previous with the innermost at
// state->multicols. The saved fields hold the layout values that LO_BeginMulticol overrides and
// LO_EndMulticol puts back.
struct LO_Multicol {
  LO_Item* previousLineEnd;
  int32_t firstLine, endLine;  // line counts at the start and at the end tag
  int32_t startY, endY, startX;
  int32_t columns, columnWidth, gutter;
  int32_t savedRightMargin, savedMinWidth, savedPosition;
  uint8_t savedDrawingHeld;
  LO_Multicol* previous;
};

namespace {

// A scale of zero or less counts as 1, so multiplying by it can't wipe out a length.
int32_t ScaleOf(int32_t v) { return v > 0 ? v : 1; }

// The lines [first, last] as a cell at the column's place; the chain is cut
// around them.
LO_Item* ColumnCell(ViewContext* context, LO_DocState* state, int32_t width, int32_t first, int32_t last, int32_t dx,
                    int32_t dy) {
  LO_Item* head = state->lineIndex[first];
  LO_Item* next = last + 1 < state->lineCount ? state->lineIndex[last + 1] : nullptr;
  if (!head) return nullptr;
  LO_Item* tail = head;
  int32_t bottom = head->any.y + head->any.lineHeight;
  // Finds the chain's last element before the next column and the lowest bottom edge, which need
  // not belong to the last element.
  for (LO_Item* e = head; e && e != next; e = e->any.next) {
    tail = e;
    if (e->any.y + e->any.lineHeight > bottom) bottom = e->any.y + e->any.lineHeight;
  }
  // Allocated before the chain is touched, so a failure leaves the lines linked as they were.
  LO_Item* cell = LO_AllocElement(context, state, LO_CELL, nullptr, 0);
  if (!cell) return nullptr;
  if (head->any.prev) head->any.prev->any.next = nullptr;
  head->any.prev = nullptr;
  tail->any.next = nullptr;
  if (next) next->any.prev = nullptr;
  LO_Cell& c = cell->cell;
  c.cellList = head;
  c.cellListEnd = tail;
  c.any.x = head->any.x + dx;
  c.any.y = head->any.y + dy;
  c.any.width = width;
  // Reaches to the top of the following line, which takes in any space between: a head at y 100
  // and a next line at 160 give 60. With no following line the lowest bottom edge serves instead.
  c.any.height = (next ? next->any.y : bottom) - head->any.y;
  c.any.lineHeight = c.any.height;
  c.value1 = c.value2 = -1;
  c.nextMade = state->page->madeCells;
  state->page->madeCells = cell;
  // Moved last, because the cell's position and height above are worked out from where the head
  // stood before.
  LO_MoveCellContents(cell, dx, dy);
  return cell;
}

}  // namespace

void LO_BeginMulticol(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_SeparateBlock(context, state, 0, 2);
  int32_t columns = 1;
  if (char* text = LO_TagParamValue(context, tag, "cols")) {
    long v = strtol(text, nullptr, 10);
    // The cap matches the size of the cells array in LO_EndMulticol and has to change with it.
    columns = static_cast<int32_t>(v > 100 ? 100 : v);
    free(text);
  }
  // One column, or a COLS that is missing, negative or unreadable, leaves the content in the
  // normal flow with no record pushed.
  if (columns <= 1) return;
  auto* m = static_cast<LO_Multicol*>(calloc(1, sizeof(LO_Multicol)));
  if (!m) {
    LO_SetError(state);
    return;
  }
  int32_t sx = ScaleOf(context->convertPixX);
  m->previousLineEnd = state->previousLineEnd;
  m->firstLine = state->lineCount;
  m->startX = state->x;
  m->startY = state->y;
  m->columns = columns;
  m->gutter = 10;
  if (char* text = LO_TagParamValue(context, tag, "gutter")) {
    long v = strtol(text, nullptr, 10);
    // Zero, negative or unreadable values become 1; the default of 10 is for a missing attribute
    // only. Pixels are scaled to layout units below.
    m->gutter = static_cast<int32_t>(v <= 0 ? 1 : v > 10000 ? 10000 : v);
    free(text);
  }
  m->gutter *= sx;
  int32_t width = state->rightMargin - state->leftMargin;
  if (char* text = LO_TagParamValue(context, tag, "width")) {
    bool percent = false;
    int32_t v = LO_ParseLength(text, &percent);
    free(text);
    // A percentage is taken of the space between the margins. Where percentages can't be resolved
    // the width is 0, and the columns fall back to their minimum below.
    if (percent) width = state->percentWidthOk ? static_cast<int32_t>(static_cast<int64_t>(width) * v / 100) : 0;
    else width = v * sx;
    if (width < 1 && (!percent || state->percentWidthOk)) width = 1;
  }
  // The gutters lie between columns, so there is one fewer of them: a width of 620 with 3 columns
  // and a gutter of 10 gives (620 - 20) / 3 = 200. The minimum of 10 can make the block wider than
  // asked.
  int32_t columnWidth = (width - (columns - 1) * m->gutter) / columns;
  m->columnWidth = columnWidth < 10 ? 10 : columnWidth;
  // Saved before the margin is narrowed to a single column.
  m->savedRightMargin = state->rightMargin;
  LO_EnterListLevel(state, tag, 0);
  state->rightMargin = state->leftMargin + m->columnWidth;
  state->x = state->leftMargin;
  if (state->listStack) {
    state->listStack->leftMargin = state->leftMargin;
    state->listStack->rightMargin = state->rightMargin;
  }
  m->savedMinWidth = state->minContentWidth;
  // Starts from zero so that at the end tag it holds the need of this content alone, which is then
  // multiplied by the number of columns.
  state->minContentWidth = 0;
  m->savedPosition = state->savedPosition;
  state->savedPosition = -1;
  m->savedDrawingHeld = state->drawingHeld;
  // The lines will move when they are cut into columns, so drawing is held until the end tag
  // restores the earlier value. A nested block thereby keeps the outer one's hold.
  state->drawingHeld = 1;
  m->previous = state->multicols;
  state->multicols = m;
}

void LO_EndMulticol(ViewContext* context, LO_DocState* state, PARSE_Tag*) {
  LO_Multicol* m = state->multicols;
  if (!m) return;
  state->multicols = m->previous;
  // Comes before the counts are read, so that they include what it does to the line in progress.
  LO_SeparateBlock(context, state, 0, 1);
  m->endLine = state->lineCount;
  m->endY = state->y;
  LO_ClearAllFloats(context, state);
  LO_PlaceFloats(context, state);
  // The target height of a column, fixed before any cutting: content from y 100 to 400 in 3
  // columns gives 100.
  int32_t h = (m->endY - m->startY) / m->columns;
  if (h < 1) h = 1;
  // The newest index entry stands for the line still in progress. With counts of 5 and 12, the
  // block's lines are entries 4 to 10.
  int32_t first = m->firstLine - 1, lastLine = m->endLine - 2;
  LO_Item* cells[100];
  int32_t made = 0;
  for (int32_t i = 0; i < m->columns && first <= lastLine && first >= 0; ++i) {
    // The line holding the column's last pixel ends the column.
    int32_t last = LO_LineIndexAt(state, m->startX, state->lineIndex[first]->any.y + h - 1);
    // A column takes at least one line, however tall, so the loop moves forward on each pass.
    if (last < first) last = first;
    // The last column takes whatever is left, even if that makes it taller than the rest.
    if (i == m->columns - 1 || last > lastLine) last = lastLine;
    // Columns step right by width plus gutter: with 200 and 10 the third is at 420. The vertical
    // shift lifts the column's first line to the block's top, so a line at 220 in a block starting
    // at 100 moves by -120.
    int32_t dx = i * (m->columnWidth + m->gutter);
    int32_t dy = m->startY - state->lineIndex[first]->any.y;
    LO_Item* cell = ColumnCell(context, state, m->columnWidth, first, last, dx, dy);
    if (!cell) break;
    // A column that came out taller raises the target for those after it, and h + 1 becomes the
    // table's height. A cell 121 high makes h 120.
    if (cell->any.height - 1 > h) h = cell->any.height - 1;
    cells[made++] = cell;
    first = last + 1;
  }
  if (LO_ListLevel* left = LO_LeaveListLevel(state, P_MULTICOLUMN)) free(left);
  if (state->listStack) {
    state->leftMargin = state->listStack->leftMargin;
    state->rightMargin = state->listStack->rightMargin;
  } else {
    state->rightMargin = m->savedRightMargin;
  }
  // The line index goes back to where the block began; the cells hold the
  // lines now.
  int32_t keep = m->firstLine - 1;
  // With a first count of 5 the count goes back to 5 and entry 4 is emptied, ready for the line
  // that will hold the table.
  if (keep < 0) keep = 0;
  state->lineCount = keep + 1;
  state->lineIndex[keep] = nullptr;
  // Cuts the earlier content off from the lines now held by the cells; the table is then appended
  // to an empty line.
  if (m->previousLineEnd) m->previousLineEnd->any.next = nullptr;
  state->previousLineEnd = m->previousLineEnd;
  state->lineHead = state->lineTail = nullptr;
  state->y = m->startY;
  state->savedPosition = m->savedPosition;
  state->drawingHeld = m->savedDrawingHeld;
  int32_t x = state->leftMargin;
  // Without a cell there is nothing to show, and no table is made.
  LO_Item* table = made ? LO_AllocElement(context, state, LO_TABLE, nullptr, 0) : nullptr;
  if (table) {
    table->any.elementId = state->page->nextElementId++;
    table->any.x = x;
    table->any.y = m->startY;
    table->any.width = m->columns * m->columnWidth + (m->columns - 1) * m->gutter;
    table->any.height = table->any.lineHeight = h + 1;
    table->table.selStart = table->table.selEnd = -1;
    // The table goes in before its cells, so they follow it in the chain and their element ids
    // follow its own.
    LO_AppendToLine(context, state, table, 0);
    for (int32_t i = 0; i < made; ++i) {
      cells[i]->any.elementId = state->page->nextElementId++;
      LO_AppendToLine(context, state, cells[i], 0);
      LO_ApplyCellBackground(state, cells[i]);
    }
    // Short content can fill fewer cells than there are columns, so the position comes from the
    // last cell made.
    state->x = cells[made - 1]->any.x + m->columnWidth;
    state->baseline = 0;
    state->lineHeight = h + 1;
    state->blankLineCount = 0;
    state->lineIsEmpty = 0;
    state->endsInSpace = 0;
    state->buildingKind = LO_SUBDOC;
  }
  // Worked out before the next call can change the content's minimum. A content minimum of 80 in 3
  // columns with a gutter of 10 needs 3 * 80 + 20 = 260; the surrounding minimum stays if it is
  // larger.
  int32_t minimum = m->columns * state->minContentWidth + (m->columns - 1) * m->gutter;
  LO_SeparateBlock(context, state, 0, 2);
  state->minContentWidth = m->savedMinWidth > minimum ? m->savedMinWidth : minimum;
  free(m);
}

// For blocks whose end tag never came: the records are freed and none of the saved values is put
// back.
void LO_FreeMulticols(LO_DocState* state) {
  while (LO_Multicol* m = state->multicols) {
    state->multicols = m->previous;
    free(m);
  }
}
