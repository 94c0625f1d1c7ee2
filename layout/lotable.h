// Internal to layout: the records of a table being built, from TABLE to its
// end tag. Every cell and the caption is laid out as a sub-document (a
// document state of its own); when the table ends, column widths are
// settled, cells whose width changed are laid out again from their saved
// tags, and the table and one cell element per cell are placed.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/lointernal.h"

struct LO_PlanColumn {
  int32_t maxWidth;  // starts at 1
  int32_t minWidth;  // starts at 1
  int32_t covered;   // rows still covered by a row-spanning cell
};

struct LO_PlanRowSize {
  int32_t height;    // starts at 1
  int32_t baseline;  // starts at 0
};

struct LO_PlanCell {
  // What a relayout restores: whether a FORM was open, then the form and
  // counter bookkeeping (nine 32-bit words).
  uint8_t inForm;
  uint32_t snapshot[9];
  uint8_t mustRelayout;  // the content depends on the width
  int32_t stateKind;
  LO_TagRange tags;  // the tags the cell's content came from
  int32_t contentHeight;
  int32_t hAlign, vAlign;
  int32_t xOffset, yOffset;  // still to apply to the content
  uint8_t ended, nowrap, isTH;
  int32_t width, height, widthPercent, heightPercent;  // 0 not given
  int32_t minWidth, maxWidth, heightNeeded, baseline;
  int32_t rowspan;  // 1 to 10000
  int32_t colspan;  // 1 to 1000
  LO_Item* cell;
  LO_PlanCell* next;
  int32_t elementTags;  // the page's element-tag counter when the cell began
  int32_t contentMin;   // the content's own minimum width
  int32_t widest;       // the widest line of the content
  uint8_t pixelWidth;   // WIDTH given in pixels
};

struct LO_PlanRow {
  uint8_t closed;
  uint8_t hasPercentCells;
  uint8_t* bgColor;  // three bytes, owned, or null
  char* backdrop;
  int32_t tileMode;
  int32_t columns;         // used so far
  int32_t vAlign, hAlign;  // -1 not given
  LO_PlanCell* firstCell;
  LO_PlanCell* lastCell;
  LO_PlanRow* next;
};

struct LO_PlanCaption {
  int32_t placement;  // 3 above, 4 below
  int32_t minWidth, maxWidth, height;
  LO_Item* subdoc;
  LO_DocState* content;  // kept for a relayout
  LO_TagRange tags;
  // Form and image numbering at its start, which a relayout takes again.
  uint8_t inForm;
  uint32_t snapshot[9];
};

struct LO_TablePlan {
  int32_t borderMode;  // -1 BORDER=0, 0 no border, 1 some side has one
  uint8_t hasPercentWidthCells, absoluteWidth, hasPercentHeightCells;
  uint8_t* bgColor;  // three bytes, owned, or null
  char* backdrop;
  int32_t tileMode;
  int32_t rows, columns;
  int32_t width, height;                         // 0 automatic
  int32_t padTop, padBottom, padLeft, padRight;  // unscaled
  int32_t spacing;                               // unscaled
  int32_t fixedColumnWidth, fixedColumns, fixedWidthLeft;
  std::vector<LO_PlanColumn> columnList;
  int32_t columnCursor;  // -1 before the first column of the row
  std::vector<LO_PlanRowSize> rowSizes;
  LO_PlanCaption* caption;
  LO_Item* table;
  LO_Item* subdoc;  // the cell being built; one record reused for every cell
  LO_PlanRow* firstRow;
  LO_PlanRow* lastRow;
  std::vector<int32_t> fixedWidths;
  // Not in the records the tag attributes fill: where the table sits.
  LO_DocState* owner;  // the state the table is built in
  uint8_t percentWidthOk, percentHeightOk;
  uint8_t inCaption;
  LO_TablePlan* outerTable;  // the state's table this one was begun inside
  // WIDTH was a percentage of the room, COLS was given: the table's widths
  // depend on where it stands.
  uint8_t widthOfRoom, columnsGiven;
};

// The tags laid out in open cells and captions, each copied once in the
// order laid out; a cell's or caption's LO_TagRange is its run of them. A
// relayout lays its cell's run out again and files into a log of its own.
struct LO_TagLog {
  std::vector<PARSE_Tag*> tags;  // owned
  int32_t refs;
  std::vector<uint32_t> origins;  // each tag's number, kept by its copies
  std::vector<int8_t> plain;      // each tag's kind for kept relayouts: 1, 0 or not known yet (-1)
};
void LO_DropTagLog(LO_TagLog* log);  // one reference
// Drops the copies of laid-out cells the page's relayouts kept (before its
// element pool goes).
void LO_ForgetTableMemo(LO_PageState* page);
// The least relayout work a page may do (see lotable.cpp); the one before.
// Tests that lay deep tables out in full as a reference raise it.
int64_t LO_SetRelayoutFloor(int64_t floor);
void LO_DropTagRange(LO_TagRange* range);

// A placed table needs no relayout when only its room changes: its widths
// came from its content and its own numbers.
inline constexpr uint16_t LO_TABLE_ANY_ROOM = 0x20;

// ---- Column widths (lotablewidths.cpp) ----
struct LO_TableSlot {
  LO_PlanCell* cell;  // the cell that starts here
  bool spanned;       // covered by a spanning cell
};

struct LO_TableGrid {
  int32_t rows = 0, columns = 0;
  std::vector<LO_TableSlot> slots;
  std::vector<LO_PlanRow*> rowRecords;
  LO_TableSlot& at(int32_t r, int32_t c) {
    return slots[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
  }
};

// Row and first column of a cell placed in the grid.
struct LO_PlacedCell {
  LO_PlanCell* cell;
  int32_t row, column;
};

// Sums of the columns' maxima and minima from a column on.
int32_t LO_ColumnsMax(const LO_TablePlan* t, int32_t from, int32_t count);
int32_t LO_ColumnsMin(const LO_TablePlan* t, int32_t from, int32_t count);
// The table's widest and narrowest widths with spacing and borders.
void LO_TableTotals(ViewContext* context, LO_TablePlan* t, int32_t s, int32_t* M, int32_t* N);
// Places the cells in the grid (rows spanned grow to hold them) and settles
// each column's width; whether cells must be laid out again, and in
// roomUsed whether the widths depend on the state's room. s is the spacing.
bool LO_SettleColumnWidths(ViewContext* context, LO_DocState* state, LO_TablePlan* t, LO_TableGrid& g,
                           std::vector<LO_PlacedCell>& placed, int32_t s, bool* roomUsed);

// ---- Tables (lotable.cpp) ----
void LO_StartTable(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// True when the tables open on the page (boxes too) reach the nesting
// limit: a TABLE past it is laid out as text, a box as no box.
bool LO_TableNestingFull(LO_PageState* page);
void LO_StartTableFromAttributes(ViewContext* context, LO_DocState* state, const char* align, const char* border,
                                 const char* borderTop, const char* borderBottom, const char* borderLeft,
                                 const char* borderRight, const char* borderColor, const char* borderStyle,
                                 const char* vspace, const char* hspace, const char* bgcolor, const char* background,
                                 const char* width, const char* height, const char* cellpadding, const char* top,
                                 const char* bottom, const char* left, const char* right, const char* cellspacing,
                                 const char* cols);
void LO_StartTableRow(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_StartTableRowFromAttributes(ViewContext* context, LO_DocState* state, LO_TablePlan* table, const char* bgcolor,
                                    const char* background, const char* valign, const char* align);
void LO_FinishTableRow(ViewContext* context, LO_DocState* state, LO_TablePlan* table);
bool LO_StartTableCell(ViewContext* context, LO_DocState* state, LO_TablePlan* table, PARSE_Tag* tag, bool isTH);
bool LO_StartTableCellFromAttributes(ViewContext* context, LO_DocState* state, LO_TablePlan* table, const char* colspan,
                                     const char* rowspan, bool nowrap, const char* bgcolor, const char* background,
                                     int32_t tileMode, const char* valign, const char* align, const char* width,
                                     const char* height, bool isTH, bool useTableBorders);
void LO_FinishTableCell(ViewContext* context, LO_DocState* cellState);
void LO_StartTableCaption(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_FinishTableCaption(ViewContext* context, LO_DocState* captionState);
void LO_FinishTable(ViewContext* context, LO_DocState* state, LO_TablePlan* table);
// Frees a table that never ended: its records, cells and elements.
void LO_DiscardTable(ViewContext* context, LO_DocState* state, LO_TablePlan* table);
// Files a copy of a tag laid out in cells that were open before it (those
// numbered up to lastSerialBefore) and still are.
void LO_FileTableTag(LO_PageState* page, PARSE_Tag* tag, int32_t lastSerialBefore);
// Ends a style box's table as a TABLE end tag would; the state that held it.
LO_DocState* LO_EndBoxTable(ViewContext* context, LO_DocState* state);
// At the end of the data: cells, captions and tables still open end as if
// their end tags had come.
void LO_EndOpenTables(ViewContext* context, LO_PageState* page);
// The per-tag routing of TABLE, CAPTION, TR, TD and TH (and CELL).
void LO_TableTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);

// ---- Cell contents (locell.cpp) ----
// A new cell element from the sub-document; (dx, dy) is what its contents
// must move by to reach document coordinates.
LO_Item* LO_SubDocToCell(ViewContext* context, LO_DocState* state, LO_Item* subdoc, int32_t* dx, int32_t* dy);
void LO_ApplyCellBackground(LO_DocState* state, LO_Item* cell);
LO_Item* LO_ElementAtPointInList(ViewContext* context, LO_Item* first, int32_t x, int32_t y);
// The element of a cell at a point, looking into nested cells (not those
// with a layer of their own unless asked) and, when asked, floats.
LO_Item* LO_ElementAtPointInCell(ViewContext* context, LO_DocState* state, LO_Item* cell, int32_t x, int32_t y,
                                 bool floats, bool intoCells, bool intoLayeredCells);
