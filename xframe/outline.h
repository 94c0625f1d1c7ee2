// The outline list: a grid (compat/vorgrid.h) whose rows a data source
// fills on demand, with an open/closed triangle column, indentation by
// depth, icons, plain, bold or italic text, a heading row whose columns the
// user resizes and reorders (kept in a layout text the caller saves),
// single and double clicks, rows dragged out and drop feedback with
// auto-scrolling. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

struct ViewContext;

enum { FE_OUTLINE_MAX_COLUMNS = 10 };

// Cell kinds (bits): text, icon; 3 is text shortened to fit.
enum { FE_OUTLINE_TEXT = 1, FE_OUTLINE_SHORTENED = 3, FE_OUTLINE_ICON = 4 };
// Heading flags (bits).
enum { FE_OUTLINE_HEADING_TEXT = 1, FE_OUTLINE_HEADING_PIXMAP = 4, FE_OUTLINE_INDENTED = 0x10 };

struct fe_OutlineIcon {
  Pixmap pixmap;
  Pixmap mask;
  int width, height;
};

// What the data source fills for a row; the arrays have one entry per data
// column (entry 0, the triangle column, is not read).
struct OutlineRowData {
  int flippy;  // 0 none, 1 closed, 2 open
  int depth;
  int* kinds;
  fe_OutlineIcon* icons;
  const char** texts;
  int style;  // 1 bold, 2 italic, else plain
};

struct OutlineHeaderSpec {
  int flags[FE_OUTLINE_MAX_COLUMNS];
  const char* names[FE_OUTLINE_MAX_COLUMNS];
  Pixmap pixmaps[FE_OUTLINE_MAX_COLUMNS];
};

using fe_OutlineDataFunc = bool (*)(Widget grid, void* closure, int row, OutlineRowData* data);
// row -1 is the heading row; column is the data column minus one (-1 the
// triangle column); clicks 1 or 2.
using fe_OutlineClickFunc = void (*)(Widget grid, void* closure, int row, int column, const char* name, int button,
                                     int clicks, bool shift, bool control, int);
using fe_OutlineFlippyFunc = void (*)(Widget grid, void* closure, int row, int);

// The list; layout points at the caller's saved layout text ("name:width;"
// per position), which the list frees and rewrites as columns change. With
// fill the last column takes the room left.
Widget fe_OutlineCreate(ViewContext* context, Widget parent, const char* name, ArgList args, Cardinal count,
                        bool firstResizable, int columns, const int* widthsInChars, fe_OutlineDataFunc data,
                        fe_OutlineClickFunc click, fe_OutlineFlippyFunc flippy, void* closure, char** layout,
                        bool fill = false);
Widget fe_OutlineCreateFilling(ViewContext* context, Widget parent, const char* name, ArgList args, Cardinal count,
                               bool firstResizable, int columns, const int* widthsInChars, fe_OutlineDataFunc data,
                               fe_OutlineClickFunc click, fe_OutlineFlippyFunc flippy, void* closure, char** layout);
// The heading row; a saved layout that does not name each column once is
// dropped for the default widths and order.
void fe_OutlineSetHeaders(Widget grid, const OutlineHeaderSpec* spec);
// Rows first .. first+count-1 changed; total is the new row count.
void fe_OutlineChange(Widget grid, int first, int count, int total);
void fe_OutlineSelectRow(Widget grid, int row, bool exclusive);
void fe_OutlineDeselectRow(Widget grid, int row);
// Centres the row when it is out of view (after a pending single click).
void fe_OutlineMakeVisible(Widget grid, int row);
// The content row under the screen point, or -1; lower is set when the
// point lies in the row's last 5 pixels.
int fe_OutlineRowAtPoint(Widget grid, int screenX, int screenY, bool* lower);
// The row (-1 none) drawn with a line under it, or boxed when mode is set.
void fe_OutlineSetDropHighlight(Widget grid, int row, int mode);
// The owner's drop callback: kind 1 motion, 2 drop, 3 leave.
void fe_OutlineDragFeedback(Widget grid, XEvent* event, int kind, void* drag);
void fe_OutlineEnableDrag(Widget grid, const fe_OutlineIcon* icon, int dragType);
void fe_OutlineDisableDrag(Widget grid);

// The column order (position -> data column) and the current layout text
// (the list's own copy), for the owner's menus and tests.
int fe_OutlineColumnAt(Widget grid, int position);
// Parses a layout text against the column names: true and the order and
// widths (clamped to 10..10,000) when every column is named exactly once.
bool fe_OutlineParseLayout(const char* layout, const char* const* names, int count, int* order, int* widths);
