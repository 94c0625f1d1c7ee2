// VorGrid: the multi-column grid list windows sit on. An XmManager that
// draws heading rows above content rows in columns of their own widths, a
// vertical scroll bar at its right, and leaves the drawing of each cell's
// content to its "cellDrawCallback". Rows are counted per kind (heading,
// content), columns from 0 at the left. Main thread only.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorGridWidgetClass;

// Resources.
#ifndef XmNrows
#define XmNrows "rows"  // content rows
#endif
#define XmNheadingRows "headingRows"  // read-only
#ifndef XmNcolumns
#define XmNcolumns "columns"  // read-only
#endif
#define XmNvisibleRows "visibleRows"                    // rows the preferred height shows
#define XmNhorizontalSizePolicy "horizontalSizePolicy"  // VorGRID_CONSTANT or VorGRID_VARIABLE
#define XmNallowColumnResize "allowColumnResize"        // Boolean
#define XmNscrollRow "scrollRow"                        // first content row shown
#define XmNlayoutFrozen "layoutFrozen"                  // Boolean: no layout or drawing while set
#define XmNautoSelect "autoSelect"                      // Boolean: a click selects its row
#define XmNcellDrawCallback "cellDrawCallback"          // VorGridDrawStruct
#ifndef XmNresizeCallback
#define XmNresizeCallback "resizeCallback"  // VorGridCallbackStruct
#endif
#define XmNgridSelectCallback "gridSelectCallback"        // VorGridCallbackStruct, a row (de)selected by a click
#define XmNcellAlignment "cellAlignment"                  // VorGRID_ALIGNMENT_*: of cells made later
#define XmNselectForeground "selectForeground"            // Pixel
#define XmNselectBackground "selectBackground"            // Pixel
#define XmNgridVerticalScrollBar "gridVerticalScrollBar"  // read-only
#define XmNscrollCallback "scrollCallback"                // VorGridCallbackStruct, the first row shown changed
#define XmNhighlightRowMode "highlightRowMode"            // Boolean: selected rows painted in the select colours
#define XmNcellBackground "cellBackground"                // Pixel: content cells
#define XmNcellMarginLeft "cellMarginLeft"                // pixels before a cell's text
#define XmNcellMarginRight "cellMarginRight"              // pixels after it
#define XmNcellRightBorderType "cellRightBorderType"      // VorGRID_BORDER_*
#define XmNcellBottomBorderType "cellBottomBorderType"    // VorGRID_BORDER_*
#define XmNcellRightBorderColor "cellRightBorderColor"    // Pixel
#define XmNcellBottomBorderColor "cellBottomBorderColor"
#ifndef XmNselectionPolicy
#define XmNselectionPolicy "selectionPolicy"
#endif

// Size policies: a constant column is as wide as its width in pixels; a
// variable one as its width in average characters of the font list. The
// grid's own horizontal policy: constant keeps its width, variable asks its
// parent for the width of its columns.
enum { VorGRID_VARIABLE = 0, VorGRID_CONSTANT = 1 };
// Selection policies (XmNselectionPolicy).
enum { VorGRID_SELECT_NONE = 0, VorGRID_SELECT_BROWSE_ROW = 1, VorGRID_SELECT_MULTIPLE_ROW = 2 };
// Alignments.
enum { VorGRID_ALIGNMENT_LEFT = 0, VorGRID_ALIGNMENT_CENTER = 1, VorGRID_ALIGNMENT_RIGHT = 2 };
// Cell border types.
enum { VorGRID_BORDER_NONE = 0, VorGRID_BORDER_LINE = 1, VorGRID_BORDER_DASH = 2 };
// Row kinds.
enum { VorGRID_HEADING = 0, VorGRID_CONTENT = 1 };
// Callback reasons.
enum {
  VorCR_RESIZE_GRID = 101,    // the grid itself changed size
  VorCR_RESIZE_COLUMN = 102,  // the user dragged a heading boundary
  VorCR_CELL_DRAW = 103,
  VorCR_SELECT_ROW = 104,
  VorCR_DESELECT_ROW = 105,
  VorCR_SCROLL_ROW = 106,
};

struct VorGridCallbackStruct {
  int reason;
  XEvent* event;
  unsigned char rowType;
  int row;     // in its kind; -1 when none
  int column;  // -1 when none
};

// What a cell draw gets: where the cell is, the part that needs drawing, the
// colours and font list to draw with and whether its row is selected. The
// grid has filled the clip with the cell's background (the select
// background for a selected content row) and drawn a heading cell's shadow.
struct VorGridDrawStruct {
  int reason;  // VorCR_CELL_DRAW
  XEvent* event;
  unsigned char rowType;
  int row;
  int column;
  Display* display;
  Drawable drawable;
  GC gc;  // free for the callback's use; its clip is the clip rectangle (see clipDeferred)
  XRectangle cellRect;
  XRectangle clipRect;
  Pixel background;
  Pixel foreground;
  Pixel selectForeground;
  Pixel selectBackground;
  XmFontList fontList;
  unsigned char alignment;
  Boolean selected;
  // The grid left the gc unclipped because the cell lies wholly inside the
  // part being drawn (only for a grid that defers cell clips): draw only
  // inside the cell, or call VorGridClipCell first.
  Boolean clipDeferred;
};

Widget VorCreateGrid(Widget parent, const char* name, ArgList args, Cardinal count);

// Content cells wholly inside what is drawn get their gc unclipped (most
// cells of a page draw text that fits; a clip each costs the server work):
// the cell draw callback clips through VorGridClipCell where it may
// overflow. Off by default.
void VorGridDeferCellClips(Widget grid, Boolean defer);
// Sets the clip rectangle on a deferred cell's gc (nothing once set).
void VorGridClipCell(Widget grid, VorGridDrawStruct* cell);
// A callback that changes a deferred cell's gc clip itself (or puts it back
// to none) says so.
void VorGridNoteCellClip(Widget grid, VorGridDrawStruct* cell, Boolean clipped);
Boolean VorIsGridWidget(Widget w);

// Rows of a kind: added before `pos` (-1: at the end), deleted from `pos`,
// moved so that `count` rows from `from` start at `to`. Selection moves with
// content rows.
void VorGridAddRows(Widget grid, unsigned char rowType, int pos, int count);
void VorGridDeleteRows(Widget grid, unsigned char rowType, int pos, int count);
void VorGridMoveRows(Widget grid, int to, int from, int count);
int VorGridRowCount(Widget grid, unsigned char rowType);

// Columns: new ones are 8 characters wide, variable, resizable, with the
// current cell alignment and no heading.
void VorGridAddColumns(Widget grid, int pos, int count);
void VorGridDeleteColumns(Widget grid, int pos, int count);
void VorGridMoveColumns(Widget grid, int to, int from, int count);
int VorGridColumnCount(Widget grid);
void VorGridSetColumnWidth(Widget grid, int column, int width, unsigned char sizePolicy);
// The column's width in pixels; -1 when there is no such column.
int VorGridColumnPixelWidth(Widget grid, int column);
void VorGridSetColumnResizable(Widget grid, int column, Boolean resizable);
Boolean VorGridColumnResizable(Widget grid, int column);
void VorGridSetColumnAlignment(Widget grid, int column, unsigned char alignment);

// Heading cells show a text (copied) or a pixmap with its mask; setting one
// clears the other. The grid draws them before the draw callback runs; a
// heading with neither is the callback's to fill.
void VorGridSetHeadingText(Widget grid, int column, const char* text);
void VorGridSetHeadingPixmap(Widget grid, int column, Pixmap pixmap, Pixmap mask);
// The background of heading cells.
void VorGridSetHeadingBackground(Widget grid, Pixel background);
Pixel VorGridHeadingBackground(Widget grid);

// Selection of content rows; `notify` calls the select callback.
void VorGridSelectRow(Widget grid, int row, Boolean notify);
void VorGridDeselectRow(Widget grid, int row, Boolean notify);
void VorGridSelectAllRows(Widget grid, Boolean notify);
void VorGridDeselectAllRows(Widget grid, Boolean notify);
Boolean VorGridRowIsSelected(Widget grid, int row);

// The cell at a point of the grid's window: True and its row kind, row and
// column, or False outside every cell.
Boolean VorGridXYToCell(Widget grid, int x, int y, unsigned char* rowType, int* row, int* column);
// The rectangle of a cell in the grid's window: False when the cell does not
// exist or is scrolled out of view.
Boolean VorGridCellRect(Widget grid, unsigned char rowType, int row, int column, XRectangle* rect);
// Whether a press there would start a column resize (a heading boundary of
// a resizable column, with column resizing allowed).
Boolean VorGridPosIsResize(Widget grid, int x, int y);

void VorGridRedrawCell(Widget grid, unsigned char rowType, int row, int column);
void VorGridRedrawRow(Widget grid, unsigned char rowType, int row);
void VorGridRedrawAll(Widget grid);

// Content cells' own texts (copied; null clears), drawn by the grid with the
// cell margins and the column's alignment before the draw callback runs.
// Rows added or deleted move their texts with them.
void VorGridSetCellString(Widget grid, int row, int column, const char* text);
// The cell's text (the grid's own copy), or null.
const char* VorGridCellString(Widget grid, int row, int column);

// The focus cell, a content cell the caller edits over: -1, -1 for none.
void VorGridSetFocusCell(Widget grid, int row, int column);
void VorGridFocusCell(Widget grid, int* row, int* column);
// Scrolls the least that shows the content row whole.
void VorGridShowRow(Widget grid, int row);

// Average character width and line height of a font list.
void VorFontListDimensions(XmFontList fontList, int* averageWidth, int* height);
