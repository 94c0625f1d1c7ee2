// VorGrid: heading rows over content rows, in columns, inside the manager's
// shadow, with a vertical scroll bar at the right. All rows are one line of
// the font list high. The grid owns the column layout, the selection of
// content rows, the first content row shown and column resizing by the
// heading boundaries; cell content is the draw callback's. Drawing happens
// at once when something changes (not through exposures), except while
// "layoutFrozen" is set: then one layout and one full redraw follow the thaw.
#include "compat/vorgrid.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawP.h>
#include <Xm/ManagerP.h>
#include <Xm/ScrollBar.h>
#include <Xm/XmP.h>

#include "compat/vorclass.h"

namespace {

constexpr int kResizeSlop = 3;      // pixels either side of a heading boundary
constexpr int kMinResizeWidth = 6;  // a column dragged narrower stops here
constexpr int kDefaultColumnChars = 8;

struct Column {
  int width = kDefaultColumnChars;
  unsigned char policy = VorGRID_VARIABLE;
  bool resizable = true;
  unsigned char alignment = VorGRID_ALIGNMENT_LEFT;
  XmString heading = nullptr;
  Pixmap pixmap = XmUNSPECIFIED_PIXMAP;
  Pixmap mask = XmUNSPECIFIED_PIXMAP;
};

struct GridState {
  std::vector<Column> columns;
  std::vector<char> selected;  // one per content row
  // Content cells' texts by row, then column; rows follow adds and deletes.
  std::vector<std::map<int, std::string>> texts;
  int focusRow = -1, focusColumn = -1;
  int headingRows = 0;
  int averageWidth = 6;
  int rowHeight = 16;
  GC gc = nullptr;
  GC fillGC = nullptr;
  bool gcClipped = false;  // gc has a clip (rectangles or a mask)
  bool deferClips = false;
  Pixel headingBackground = 0;
  bool headingBackgroundSet = false;
  bool pendingRedraw = false;
  // Column resize in progress: the column, the press x and its width then.
  int resizeColumn = -1;
  int resizeX = 0;
  int resizeWidth = 0;
};

struct VorGridPart {
  int rows;
  int heading_rows;
  int columns;
  int visible_rows;
  unsigned char h_policy;
  Boolean allow_column_resize;
  int scroll_row;
  Boolean layout_frozen;
  Boolean auto_select;
  XtCallbackList cell_draw_callback;
  XtCallbackList resize_callback;
  XtCallbackList select_callback;
  unsigned char cell_alignment;
  unsigned char selection_policy;
  Pixel select_foreground;
  Pixel select_background;
  XmFontList font_list;
  Widget vsb;
  XtCallbackList scroll_callback;
  Boolean highlight_row_mode;
  Pixel cell_background;
  int cell_margin_left;
  int cell_margin_right;
  unsigned char right_border_type;
  unsigned char bottom_border_type;
  Pixel right_border_color;
  Pixel bottom_border_color;
  GridState* state;
};
struct VorGridRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorGridPart grid;
};
struct VorGridClassPart {
  XtPointer extension;
};
struct VorGridClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorGridClassPart grid_class;
};

VorGridRec* R(Widget w) { return reinterpret_cast<VorGridRec*>(w); }
VorGridPart& G(Widget w) { return R(w)->grid; }
GridState& S(Widget w) { return *G(w).state; }
int Shadow(Widget w) { return R(w)->manager.shadow_thickness; }

#define Off(field) XtOffsetOf(VorGridRec, grid.field)
#define Res(name, cls, type, field, deftype, def)                                                                     \
  {                                                                                                                   \
    const_cast<char*>(name), const_cast<char*>(cls), const_cast<char*>(type), sizeof(VorGridPart::field), Off(field), \
        const_cast<char*>(deftype), (XtPointer)(def)                                                                  \
  }
// clang-format off
XtResource kResources[] = {
    Res(XmNrows, "Rows", XmRInt, rows, XmRImmediate, 0),
    Res(XmNheadingRows, "ReadOnly", XmRInt, heading_rows, XmRImmediate, 0),
    Res(XmNcolumns, "ReadOnly", XmRInt, columns, XmRImmediate, 0),
    Res(XmNvisibleRows, "VisibleRows", XmRInt, visible_rows, XmRImmediate, 10),
    Res(XmNhorizontalSizePolicy, "HorizontalSizePolicy", XmRUnsignedChar, h_policy, XmRImmediate, VorGRID_VARIABLE),
    Res(XmNallowColumnResize, "AllowColumnResize", XmRBoolean, allow_column_resize, XmRImmediate, False),
    Res(XmNscrollRow, "ScrollRow", XmRInt, scroll_row, XmRImmediate, 0),
    Res(XmNlayoutFrozen, "LayoutFrozen", XmRBoolean, layout_frozen, XmRImmediate, False),
    Res(XmNautoSelect, "AutoSelect", XmRBoolean, auto_select, XmRImmediate, True),
    Res(XmNcellDrawCallback, XmCCallback, XmRCallback, cell_draw_callback, XmRImmediate, nullptr),
    Res(XmNresizeCallback, XmCCallback, XmRCallback, resize_callback, XmRImmediate, nullptr),
    Res(XmNgridSelectCallback, XmCCallback, XmRCallback, select_callback, XmRImmediate, nullptr),
    Res(XmNcellAlignment, "CellAlignment", XmRUnsignedChar, cell_alignment, XmRImmediate, VorGRID_ALIGNMENT_LEFT),
    Res(XmNselectionPolicy, XmCSelectionPolicy, XmRUnsignedChar, selection_policy, XmRImmediate,
        VorGRID_SELECT_BROWSE_ROW),
    Res(XmNselectForeground, XmCForeground, XmRPixel, select_foreground, XmRString, "XtDefaultBackground"),
    Res(XmNselectBackground, XmCBackground, XmRPixel, select_background, XmRString, "XtDefaultForeground"),
    Res(XmNfontList, XmCFontList, XmRFontList, font_list, XmRImmediate, nullptr),
    Res(XmNgridVerticalScrollBar, "ReadOnly", XmRWidget, vsb, XmRImmediate, nullptr),
    Res(XmNscrollCallback, XmCCallback, XmRCallback, scroll_callback, XmRImmediate, nullptr),
    Res(XmNhighlightRowMode, "HighlightRowMode", XmRBoolean, highlight_row_mode, XmRImmediate, True),
    // ~0: the grid's own background.
    Res(XmNcellBackground, XmCBackground, XmRPixel, cell_background, XmRImmediate, ~0UL),
    Res(XmNcellMarginLeft, "CellMarginLeft", XmRInt, cell_margin_left, XmRImmediate, 3),
    Res(XmNcellMarginRight, "CellMarginRight", XmRInt, cell_margin_right, XmRImmediate, 3),
    Res(XmNcellRightBorderType, "CellBorderType", XmRUnsignedChar, right_border_type, XmRImmediate,
        VorGRID_BORDER_NONE),
    Res(XmNcellBottomBorderType, "CellBorderType", XmRUnsignedChar, bottom_border_type, XmRImmediate,
        VorGRID_BORDER_NONE),
    Res(XmNcellRightBorderColor, XmCForeground, XmRPixel, right_border_color, XmRString, "XtDefaultForeground"),
    Res(XmNcellBottomBorderColor, XmCForeground, XmRPixel, bottom_border_color, XmRString, "XtDefaultForeground"),
};
// clang-format on
#undef Res
#undef Off

// ---- geometry ----------------------------------------------------------------------

int PixelWidth(Widget w, const Column& c) {
  return c.policy == VorGRID_CONSTANT ? c.width : c.width * S(w).averageWidth + 4;
}

int ScrollBarWidth(Widget w) {
  Widget sb = G(w).vsb;
  return sb && XtIsManaged(sb) ? sb->core.width + 2 * sb->core.border_width : 0;
}

// The area cells are drawn in, inside the shadow and left of the scroll bar.
int DataRight(Widget w) { return std::max(Shadow(w), static_cast<int>(w->core.width) - Shadow(w) - ScrollBarWidth(w)); }
int DataBottom(Widget w) { return std::max(Shadow(w), static_cast<int>(w->core.height) - Shadow(w)); }

int ColumnsWidth(Widget w) {
  int total = 0;
  for (const Column& c : S(w).columns) total += PixelWidth(w, c);
  return total;
}

int ColumnX(Widget w, int column) {
  int x = Shadow(w);
  for (int i = 0; i < column; ++i) x += PixelWidth(w, S(w).columns[i]);
  return x;
}

int FullContentRowsShown(Widget w) {
  int room = DataBottom(w) - Shadow(w) - S(w).headingRows * S(w).rowHeight;
  return std::max(0, room / S(w).rowHeight);
}

int MaxScrollRow(Widget w) { return std::max(0, G(w).rows - std::max(1, FullContentRowsShown(w))); }

void PreferredSize(Widget w, Dimension* width, Dimension* height) {
  int sbw = G(w).vsb ? G(w).vsb->core.width : 0;
  *width = static_cast<Dimension>(std::max(1, 2 * Shadow(w) + ColumnsWidth(w) + sbw));
  *height =
      static_cast<Dimension>(std::max(1, 2 * Shadow(w) + (S(w).headingRows + G(w).visible_rows) * S(w).rowHeight));
}

void UpdateScrollBar(Widget w) {
  Widget sb = G(w).vsb;
  if (!sb) return;
  int rows = G(w).rows;
  int shown = std::max(1, std::min(FullContentRowsShown(w), rows));
  int maximum = std::max(rows, 1);
  shown = std::min(shown, maximum);
  int value = std::clamp(G(w).scroll_row, 0, maximum - shown);
  XtVaSetValues(sb, XmNminimum, 0, XmNmaximum, maximum, XmNsliderSize, shown, XmNvalue, value, XmNpageIncrement,
                std::max(1, shown - 1), nullptr);
}

void LayoutScrollBar(Widget w) {
  Widget sb = G(w).vsb;
  if (!sb) return;
  int st = Shadow(w);
  int height = std::max(1, static_cast<int>(w->core.height) - 2 * st - 2 * sb->core.border_width);
  int x = std::max(st, static_cast<int>(w->core.width) - st - sb->core.width - 2 * sb->core.border_width);
  XmeConfigureObject(sb, static_cast<Position>(x), static_cast<Position>(st), sb->core.width,
                     static_cast<Dimension>(height), sb->core.border_width);
  UpdateScrollBar(w);
}

void MeasureFont(Widget w) {
  int avg = 0, height = 0;
  VorFontListDimensions(G(w).font_list, &avg, &height);
  S(w).averageWidth = std::max(1, avg);
  S(w).rowHeight = std::max(4, height + 4);
}

// Asks the parent for the columns' width when the grid follows its columns.
void FitWidth(Widget w) {
  if (G(w).h_policy != VorGRID_VARIABLE || G(w).layout_frozen) return;
  Dimension width = 0, height = 0;
  PreferredSize(w, &width, &height);
  if (width != w->core.width) {
    Dimension gotW = 0, gotH = 0;
    if (XtMakeResizeRequest(w, width, w->core.height, &gotW, &gotH) == XtGeometryAlmost)
      XtMakeResizeRequest(w, gotW, gotH, nullptr, nullptr);
  }
}

// ---- drawing ------------------------------------------------------------------------

bool CanDraw(Widget w) { return XtIsRealized(w) && !G(w).layout_frozen; }

GC CellGC(Widget w) {
  GridState& s = S(w);
  if (!s.gc) {
    // Cells copy only from pixmaps, which need no exposing: no NoExpose
    // event a copy.
    XGCValues values;
    values.graphics_exposures = False;
    s.gc = XCreateGC(XtDisplay(w), XtWindow(w), GCGraphicsExposures, &values);
  }
  return s.gc;
}

// Row backgrounds, never clipped: the cells' gc keeps its text colour.
GC FillGC(Widget w) {
  GridState& s = S(w);
  if (!s.fillGC) s.fillGC = XCreateGC(XtDisplay(w), XtWindow(w), 0, nullptr);
  return s.fillGC;
}

// Fills and draws one cell, within `clip` (window coordinates).
// The background of a content row in one request: every cell of a row
// shares it, and a page draws many cells.
Pixel RowBackground(Widget w, int row) {
  GridState& s = S(w);
  VorGridPart& g = G(w);
  const bool selected = row < static_cast<int>(s.selected.size()) && s.selected[row];
  if (selected && g.highlight_row_mode) return g.select_background;
  return g.cell_background == ~0UL ? w->core.background_pixel : g.cell_background;
}

// `filled`: the caller has painted the cell's background already. `keepClip`:
// the caller resets the cell GC's clip itself once it is done drawing.
void DrawCell(Widget w, unsigned char rowType, int row, int column, const XRectangle& cell, const XRectangle& area,
              XEvent* event, bool filled = false, bool keepClip = false) {
  int cx1 = std::max<int>(cell.x, area.x), cy1 = std::max<int>(cell.y, area.y);
  int cx2 = std::min<int>(cell.x + cell.width, area.x + area.width);
  int cy2 = std::min<int>(cell.y + cell.height, area.y + area.height);
  cx2 = std::min(cx2, DataRight(w));
  cy2 = std::min(cy2, DataBottom(w));
  if (cx2 <= cx1 || cy2 <= cy1) return;
  XRectangle clip = {static_cast<short>(cx1), static_cast<short>(cy1), static_cast<unsigned short>(cx2 - cx1),
                     static_cast<unsigned short>(cy2 - cy1)};
  Display* d = XtDisplay(w);
  GC gc = CellGC(w);
  GridState& s = S(w);
  VorGridPart& g = G(w);
  bool selected = rowType == VorGRID_CONTENT && row < static_cast<int>(s.selected.size()) && s.selected[row];
  bool painted = selected && g.highlight_row_mode;
  Pixel bg = rowType == VorGRID_HEADING  ? (s.headingBackgroundSet ? s.headingBackground : w->core.background_pixel)
             : g.cell_background == ~0UL ? w->core.background_pixel
                                         : g.cell_background;
  // Deferred: a filled content cell wholly inside what is drawn; the
  // callback clips where it needs to.
  const bool defer = s.deferClips && filled && rowType == VorGRID_CONTENT && clip.x == cell.x && clip.y == cell.y &&
                     clip.width == cell.width && clip.height == cell.height;
  if (defer) {
    if (s.gcClipped) XSetClipMask(d, gc, None);
    s.gcClipped = false;
  } else {
    XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
    s.gcClipped = true;
  }
  if (!filled) {
    XSetForeground(d, gc, painted ? g.select_background : bg);
    XFillRectangle(d, XtWindow(w), gc, clip.x, clip.y, clip.width, clip.height);
  }
  if (rowType == VorGRID_HEADING) {
    XmManagerPart& m = R(w)->manager;
    XSetClipRectangles(d, m.top_shadow_GC, 0, 0, &clip, 1, Unsorted);
    XSetClipRectangles(d, m.bottom_shadow_GC, 0, 0, &clip, 1, Unsorted);
    XmeDrawShadows(d, XtWindow(w), m.top_shadow_GC, m.bottom_shadow_GC, cell.x, cell.y, cell.width, cell.height, 1,
                   XmSHADOW_OUT);
    XSetClipMask(d, m.top_shadow_GC, None);
    XSetClipMask(d, m.bottom_shadow_GC, None);
  }
  const Column& col = s.columns[column];
  if (rowType == VorGRID_HEADING) {
    XSetForeground(d, gc, R(w)->manager.foreground);
    XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
    if (col.pixmap != XmUNSPECIFIED_PIXMAP && col.pixmap != None) {
      Window root;
      int px, py;
      unsigned pw, ph, pb, depth;
      XGetGeometry(d, col.pixmap, &root, &px, &py, &pw, &ph, &pb, &depth);
      int x = cell.x + 2, y = cell.y + (static_cast<int>(cell.height) - static_cast<int>(ph)) / 2;
      if (col.mask != XmUNSPECIFIED_PIXMAP && col.mask != None) {
        XSetClipMask(d, gc, col.mask);
        XSetClipOrigin(d, gc, x, y);
      }
      if (depth == 1) XCopyPlane(d, col.pixmap, XtWindow(w), gc, 0, 0, pw, ph, x, y, 1);
      else XCopyArea(d, col.pixmap, XtWindow(w), gc, 0, 0, pw, ph, x, y);
      XSetClipOrigin(d, gc, 0, 0);
      XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
    } else if (col.heading) {
      static const unsigned char kAlign[] = {XmALIGNMENT_BEGINNING, XmALIGNMENT_CENTER, XmALIGNMENT_END};
      Dimension th = XmStringHeight(g.font_list, col.heading);
      int y = cell.y + (static_cast<int>(cell.height) - th) / 2;
      XmStringDraw(d, XtWindow(w), g.font_list, col.heading, gc, static_cast<Position>(cell.x + 3),
                   static_cast<Position>(y), static_cast<Dimension>(std::max(1, cell.width - 6)),
                   kAlign[std::min<int>(col.alignment, 2)], XmSTRING_DIRECTION_L_TO_R, &clip);
    }
  }
  if (rowType == VorGRID_CONTENT) {
    if (row < static_cast<int>(s.texts.size())) {
      auto it = s.texts[row].find(column);
      if (it != s.texts[row].end() && !it->second.empty()) {
        static const unsigned char kAlign[] = {XmALIGNMENT_BEGINNING, XmALIGNMENT_CENTER, XmALIGNMENT_END};
        XmString text = XmStringCreateLocalized(const_cast<char*>(it->second.c_str()));
        Dimension th = XmStringHeight(g.font_list, text);
        int y = cell.y + (static_cast<int>(cell.height) - th) / 2;
        int width = std::max(1, cell.width - g.cell_margin_left - g.cell_margin_right);
        XSetForeground(d, gc, painted ? g.select_foreground : R(w)->manager.foreground);
        XmStringDraw(d, XtWindow(w), g.font_list, text, gc, static_cast<Position>(cell.x + g.cell_margin_left),
                     static_cast<Position>(y), static_cast<Dimension>(width), kAlign[std::min<int>(col.alignment, 2)],
                     XmSTRING_DIRECTION_L_TO_R, &clip);
        XmStringFree(text);
      }
    }
    auto border = [&](unsigned char type, Pixel colour, int x1, int y1, int x2, int y2) {
      if (type == VorGRID_BORDER_NONE) return;
      XSetForeground(d, gc, colour);
      XSetLineAttributes(d, gc, 0, type == VorGRID_BORDER_DASH ? LineOnOffDash : LineSolid, CapButt, JoinMiter);
      XDrawLine(d, XtWindow(w), gc, x1, y1, x2, y2);
      XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinMiter);
    };
    int right = cell.x + cell.width - 1, bottom = cell.y + cell.height - 1;
    border(g.right_border_type, g.right_border_color, right, cell.y, right, bottom);
    border(g.bottom_border_type, g.bottom_border_color, cell.x, bottom, right, bottom);
  }
  if (g.cell_draw_callback) {
    VorGridDrawStruct data = {VorCR_CELL_DRAW,
                              event,
                              rowType,
                              row,
                              column,
                              d,
                              XtWindow(w),
                              gc,
                              cell,
                              clip,
                              bg,
                              R(w)->manager.foreground,
                              g.select_foreground,
                              g.select_background,
                              g.font_list,
                              col.alignment,
                              static_cast<Boolean>(selected),
                              static_cast<Boolean>(defer)};
    // What the callback does to the clip it reports through VorGridClipCell.
    XtCallCallbackList(w, g.cell_draw_callback, &data);
  }
  if (!keepClip && s.gcClipped) {
    XSetClipMask(d, gc, None);
    s.gcClipped = false;
  }
}

bool RowRect(Widget w, unsigned char rowType, int row, int* y) {
  GridState& s = S(w);
  if (rowType == VorGRID_HEADING) {
    if (row < 0 || row >= s.headingRows) return false;
    *y = Shadow(w) + row * s.rowHeight;
    return true;
  }
  if (row < G(w).scroll_row || row >= G(w).rows) return false;
  *y = Shadow(w) + (s.headingRows + row - G(w).scroll_row) * s.rowHeight;
  return true;
}

// `frame`: also the shadow around the grid.
void DrawArea(Widget w, const XRectangle& area, XEvent* event, bool frame = true) {
  if (!CanDraw(w)) {
    S(w).pendingRedraw = true;
    return;
  }
  GridState& s = S(w);
  Display* d = XtDisplay(w);
  int right = DataRight(w), bottom = DataBottom(w);
  int ncols = static_cast<int>(s.columns.size());
  const int colsEnd = std::min(right, Shadow(w) + ColumnsWidth(w));
  // Every row's background before any cell: the fills, one after another
  // on one gc, go out as one request (cells draw inside their own row).
  {
    int y = Shadow(w) + s.headingRows * s.rowHeight;
    for (int r = G(w).scroll_row; r < G(w).rows && y < bottom; ++r, y += s.rowHeight) {
      if (y >= area.y + area.height || y + s.rowHeight <= area.y) continue;
      const int x1 = std::max<int>(Shadow(w), area.x), x2 = std::min<int>(colsEnd, area.x + area.width);
      const int y1 = std::max<int>(y, area.y), y2 = std::min({y + s.rowHeight, area.y + area.height, bottom});
      if (x2 > x1 && y2 > y1) {
        GC fill = FillGC(w);
        XSetForeground(d, fill, RowBackground(w, r));
        XFillRectangle(d, XtWindow(w), fill, x1, y1, static_cast<unsigned>(x2 - x1), static_cast<unsigned>(y2 - y1));
      }
    }
  }
  auto drawRow = [&](unsigned char type, int row, int y) {
    if (y >= area.y + area.height || y + s.rowHeight <= area.y) return;
    const bool filled = type == VorGRID_CONTENT;
    int x = Shadow(w);
    for (int c = 0; c < ncols && x < right; ++c) {
      int cw = PixelWidth(w, s.columns[c]);
      XRectangle cell = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(std::max(0, cw)),
                         static_cast<unsigned short>(s.rowHeight)};
      if (cw > 0) DrawCell(w, type, row, c, cell, area, event, filled, true);
      x += cw;
    }
  };
  int y = Shadow(w);
  for (int r = 0; r < s.headingRows && y < bottom; ++r, y += s.rowHeight) drawRow(VorGRID_HEADING, r, y);
  for (int r = G(w).scroll_row; r < G(w).rows && y < bottom; ++r, y += s.rowHeight) drawRow(VorGRID_CONTENT, r, y);
  // What no cell covers shows the background.
  GC gc = CellGC(w);
  XRectangle clip = area;
  XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
  s.gcClipped = true;
  XSetForeground(d, gc, w->core.background_pixel);
  int colsRight = std::min(right, Shadow(w) + ColumnsWidth(w));
  if (colsRight < right)
    XFillRectangle(d, XtWindow(w), gc, colsRight, Shadow(w), right - colsRight, bottom - Shadow(w));
  if (y < bottom) XFillRectangle(d, XtWindow(w), gc, Shadow(w), y, std::max(0, colsRight - Shadow(w)), bottom - y);
  XSetClipMask(d, gc, None);
  s.gcClipped = false;
  if (!frame) return;
  XmManagerPart& m = R(w)->manager;
  XmeDrawShadows(d, XtWindow(w), m.top_shadow_GC, m.bottom_shadow_GC, 0, 0, w->core.width, w->core.height,
                 m.shadow_thickness, XmSHADOW_IN);
}

void RedrawEverything(Widget w) {
  XRectangle all = {0, 0, w->core.width, w->core.height};
  DrawArea(w, all, nullptr);
}

// After a scroll only the content rows change: the headings and the frame
// stay as drawn.
void RedrawContent(Widget w) {
  if (!CanDraw(w)) {
    S(w).pendingRedraw = true;
    return;
  }
  const int top = Shadow(w) + S(w).headingRows * S(w).rowHeight;
  const int right = DataRight(w), bottom = DataBottom(w);
  if (right <= Shadow(w) || bottom <= top) return;
  XRectangle content = {static_cast<short>(Shadow(w)), static_cast<short>(top),
                        static_cast<unsigned short>(right - Shadow(w)), static_cast<unsigned short>(bottom - top)};
  DrawArea(w, content, nullptr, false);
}

void Thaw(Widget w) {
  GridState& s = S(w);
  FitWidth(w);
  LayoutScrollBar(w);
  if (XtIsRealized(w)) {
    s.pendingRedraw = false;
    RedrawEverything(w);
  }
}

// ---- class procedures -----------------------------------------------------------------

void ScrollMoved(Widget, XtPointer client, XtPointer call) {
  Widget w = static_cast<Widget>(client);
  auto* cb = static_cast<XmScrollBarCallbackStruct*>(call);
  if (cb->value == G(w).scroll_row) return;
  G(w).scroll_row = cb->value;
  RedrawContent(w);
  if (G(w).scroll_callback) {
    VorGridCallbackStruct data = {VorCR_SCROLL_ROW, cb->event, VorGRID_CONTENT, cb->value, -1};
    XtCallCallbackList(w, G(w).scroll_callback, &data);
  }
}

void CallResize(Widget w, int reason, int column, XEvent* event) {
  if (!G(w).resize_callback) return;
  VorGridCallbackStruct data = {reason, event, VorGRID_HEADING, -1, column};
  XtCallCallbackList(w, G(w).resize_callback, &data);
}

void CallSelect(Widget w, int reason, int row, XEvent* event) {
  if (!G(w).select_callback) return;
  VorGridCallbackStruct data = {reason, event, VorGRID_CONTENT, row, -1};
  XtCallCallbackList(w, G(w).select_callback, &data);
}

void SetSelected(Widget w, int row, bool on, bool notify, XEvent* event) {
  GridState& s = S(w);
  if (row < 0 || row >= static_cast<int>(s.selected.size()) || (s.selected[row] != 0) == on) return;
  s.selected[row] = on;
  VorGridRedrawRow(w, VorGRID_CONTENT, row);
  if (notify) CallSelect(w, on ? VorCR_SELECT_ROW : VorCR_DESELECT_ROW, row, event);
}

void Buttons(Widget w, XtPointer, XEvent* event, Boolean*) {
  GridState& s = S(w);
  if (event->type == ButtonPress && event->xbutton.button == Button1) {
    int x = event->xbutton.x, y = event->xbutton.y;
    if (VorGridPosIsResize(w, x, y)) {
      // The boundary belongs to the column left of it.
      unsigned char type;
      int row, col;
      if (!VorGridXYToCell(w, x - kResizeSlop - 1, y, &type, &row, &col) &&
          !VorGridXYToCell(w, x, y, &type, &row, &col))
        return;
      int edge = ColumnX(w, col) + PixelWidth(w, s.columns[col]);
      if (x < edge - kResizeSlop && col > 0) col--;
      if (x > edge + kResizeSlop && col + 1 < static_cast<int>(s.columns.size())) col++;
      s.resizeColumn = col;
      s.resizeX = x;
      s.resizeWidth = PixelWidth(w, s.columns[col]);
      return;
    }
    unsigned char type;
    int row, col;
    if (!G(w).auto_select || !VorGridXYToCell(w, x, y, &type, &row, &col) || type != VorGRID_CONTENT) return;
    if (G(w).selection_policy == VorGRID_SELECT_MULTIPLE_ROW && (event->xbutton.state & ControlMask)) {
      SetSelected(w, row, !s.selected[row], true, event);
    } else if (G(w).selection_policy != VorGRID_SELECT_NONE) {
      for (int r = 0; r < static_cast<int>(s.selected.size()); ++r)
        if (r != row) SetSelected(w, r, false, true, event);
      SetSelected(w, row, true, true, event);
    }
  } else if (event->type == MotionNotify && s.resizeColumn >= 0) {
    int width = std::max(kMinResizeWidth, s.resizeWidth + event->xmotion.x - s.resizeX);
    VorGridSetColumnWidth(w, s.resizeColumn, width, VorGRID_CONSTANT);
  } else if (event->type == ButtonRelease && s.resizeColumn >= 0) {
    int col = s.resizeColumn;
    s.resizeColumn = -1;
    CallResize(w, VorCR_RESIZE_COLUMN, col, event);
  }
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorGridPart& g = G(w);
  g.state = new GridState;
  g.font_list = XmFontListCopy(g.font_list ? g.font_list : XmeGetDefaultRenderTable(w, XmTEXT_FONTLIST));
  MeasureFont(w);
  g.heading_rows = 0;
  g.columns = 0;
  g.rows = std::max(0, g.rows);
  g.state->selected.assign(g.rows, 0);
  g.state->texts.resize(g.rows);
  g.scroll_row = 0;
  Arg args[] = {{const_cast<char*>(XmNorientation), XmVERTICAL},
                {const_cast<char*>(XmNtraversalOn), False},
                {const_cast<char*>(XmNhighlightThickness), 0}};
  g.vsb = XtCreateManagedWidget("vertScrollBar", xmScrollBarWidgetClass, w, args, XtNumber(args));
  XtAddCallback(g.vsb, XmNvalueChangedCallback, ScrollMoved, w);
  XtAddCallback(g.vsb, XmNdragCallback, ScrollMoved, w);
  if (w->core.width == 0 || w->core.height == 0) {
    Dimension pw, ph;
    PreferredSize(w, &pw, &ph);
    if (w->core.width == 0) w->core.width = pw;
    if (w->core.height == 0) w->core.height = ph;
  }
  XtAddEventHandler(w, ButtonPressMask | ButtonReleaseMask | Button1MotionMask, False, Buttons, nullptr);
}

void Destroy(Widget w) {
  GridState* s = G(w).state;
  for (Column& c : s->columns)
    if (c.heading) XmStringFree(c.heading);
  if (s->gc) XFreeGC(XtDisplay(w), s->gc);
  if (s->fillGC) XFreeGC(XtDisplay(w), s->fillGC);
  XmFontListFree(G(w).font_list);
  delete s;
  G(w).state = nullptr;
}

void Resize(Widget w) {
  LayoutScrollBar(w);
  int clamped = std::min(G(w).scroll_row, MaxScrollRow(w));
  if (clamped != G(w).scroll_row) {
    G(w).scroll_row = clamped;
    UpdateScrollBar(w);
  }
  CallResize(w, VorCR_RESIZE_GRID, -1, nullptr);
  if (XtIsRealized(w)) RedrawEverything(w);
}

void ExposeCells(Widget w, XEvent* event, Region region) {
  XRectangle box;
  if (region) XClipBox(region, &box);
  else box = {0, 0, w->core.width, w->core.height};
  DrawArea(w, box, event);
}

Boolean SetValues(Widget old, Widget, Widget w, ArgList, Cardinal*) {
  VorGridPart& o = G(old);
  VorGridPart& g = G(w);
  if (g.heading_rows != o.heading_rows || g.columns != o.columns || g.vsb != o.vsb) {
    g.heading_rows = o.heading_rows;
    g.columns = o.columns;
    g.vsb = o.vsb;
    XtAppWarning(XtWidgetToApplicationContext(w), "headingRows, columns and the scroll bar are read-only resources.");
  }
  bool redraw = false, scrolled = false;
  if (g.font_list != o.font_list) {
    g.font_list = XmFontListCopy(g.font_list ? g.font_list : XmeGetDefaultRenderTable(w, XmTEXT_FONTLIST));
    XmFontListFree(o.font_list);
    MeasureFont(w);
    redraw = true;
  }
  if (g.rows != o.rows) {
    int wanted = std::max(0, g.rows);
    g.rows = o.rows;
    if (wanted > o.rows) VorGridAddRows(w, VorGRID_CONTENT, -1, wanted - o.rows);
    else VorGridDeleteRows(w, VorGRID_CONTENT, wanted, o.rows - wanted);
  }
  if (g.scroll_row != o.scroll_row) {
    g.scroll_row = std::clamp(g.scroll_row, 0, MaxScrollRow(w));
    UpdateScrollBar(w);
    scrolled = true;
  }
  if (g.select_background != o.select_background || g.select_foreground != o.select_foreground ||
      g.cell_background != o.cell_background || g.highlight_row_mode != o.highlight_row_mode ||
      g.cell_margin_left != o.cell_margin_left || g.cell_margin_right != o.cell_margin_right ||
      g.right_border_type != o.right_border_type || g.bottom_border_type != o.bottom_border_type ||
      g.right_border_color != o.right_border_color || g.bottom_border_color != o.bottom_border_color)
    redraw = true;
  if (g.h_policy != o.h_policy) FitWidth(w);
  if (o.layout_frozen && !g.layout_frozen) {
    Thaw(w);
    redraw = false;
  } else if (redraw) {
    RedrawEverything(w);
  } else if (scrolled) {
    RedrawContent(w);
  }
  return False;
}

XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply) {
  reply->request_mode = CWWidth | CWHeight;
  PreferredSize(w, &reply->width, &reply->height);
  if ((request->request_mode & CWWidth) && (request->request_mode & CWHeight) && request->width == reply->width &&
      request->height == reply->height)
    return XtGeometryYes;
  if (reply->width == w->core.width && reply->height == w->core.height) return XtGeometryNo;
  return XtGeometryAlmost;
}

// The scroll bar is the only child, and the grid places it.
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry* request, XtWidgetGeometry*) {
  if (request->request_mode & CWWidth) child->core.width = request->width;
  if (request->request_mode & CWBorderWidth) child->core.border_width = request->border_width;
  LayoutScrollBar(XtParent(child));
  return XtGeometryDone;
}

void ChangeManaged(Widget w) {
  LayoutScrollBar(w);
  XmeNavigChangeManaged(w);
}

}  // namespace

static VorGridClassRec vorGridClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmManagerClassRec),
                      .class_name = "VorGrid",
                      .widget_size = sizeof(VorGridRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .resize = Resize,
                      .expose = ExposeCells,
                      .set_values = SetValues,
                      .query_geometry = QueryGeometry}),
    {GeometryManager, ChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(XmManagerConstraintRec), nullptr, nullptr, nullptr, nullptr},
    {XtInheritTranslations, nullptr, 0, nullptr, 0, XmInheritParentProcess, nullptr},
    {nullptr},
};

WidgetClass vorGridWidgetClass = reinterpret_cast<WidgetClass>(&vorGridClassRec);

Widget VorCreateGrid(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorGridWidgetClass, parent, args, count);
}

Boolean VorIsGridWidget(Widget w) { return w && XtIsSubclass(w, vorGridWidgetClass); }

void VorGridDeferCellClips(Widget grid, Boolean defer) {
  if (VorIsGridWidget(grid)) S(grid).deferClips = defer;
}

void VorGridClipCell(Widget grid, VorGridDrawStruct* cell) {
  if (!cell || !cell->clipDeferred || !VorIsGridWidget(grid)) return;
  XSetClipRectangles(cell->display, cell->gc, 0, 0, &cell->clipRect, 1, Unsorted);
  cell->clipDeferred = False;
  S(grid).gcClipped = true;
}

void VorGridNoteCellClip(Widget grid, VorGridDrawStruct* cell, Boolean clipped) {
  if (cell && cell->clipDeferred && VorIsGridWidget(grid)) S(grid).gcClipped = clipped;
}

// ---- rows ---------------------------------------------------------------------------------

void VorGridAddRows(Widget w, unsigned char rowType, int pos, int count) {
  if (!VorIsGridWidget(w) || count <= 0) return;
  GridState& s = S(w);
  if (rowType == VorGRID_HEADING) {
    s.headingRows += count;
    G(w).heading_rows = s.headingRows;
  } else {
    int n = G(w).rows;
    if (pos < 0 || pos > n) pos = n;
    s.selected.insert(s.selected.begin() + pos, count, 0);
    s.texts.insert(s.texts.begin() + pos, count, {});
    if (s.focusRow >= pos) s.focusRow += count;
    G(w).rows = n + count;
    // Rows added below the shown ones change only the scroll bar.
    int y = 0;
    if (CanDraw(w) && pos >= G(w).scroll_row && RowRect(w, VorGRID_CONTENT, pos, &y) && y >= DataBottom(w)) {
      UpdateScrollBar(w);
      return;
    }
  }
  if (CanDraw(w)) {
    UpdateScrollBar(w);
    RedrawEverything(w);
  } else {
    s.pendingRedraw = true;
  }
}

void VorGridDeleteRows(Widget w, unsigned char rowType, int pos, int count) {
  if (!VorIsGridWidget(w) || count <= 0 || pos < 0) return;
  GridState& s = S(w);
  if (rowType == VorGRID_HEADING) {
    count = std::min(count, s.headingRows - pos);
    if (count <= 0) return;
    s.headingRows -= count;
    G(w).heading_rows = s.headingRows;
  } else {
    count = std::min(count, G(w).rows - pos);
    if (count <= 0) return;
    s.selected.erase(s.selected.begin() + pos, s.selected.begin() + pos + count);
    s.texts.erase(s.texts.begin() + pos, s.texts.begin() + pos + count);
    if (s.focusRow >= pos + count) s.focusRow -= count;
    else if (s.focusRow >= pos) s.focusRow = s.focusColumn = -1;
    G(w).rows -= count;
    G(w).scroll_row = std::clamp(G(w).scroll_row, 0, MaxScrollRow(w));
  }
  if (CanDraw(w)) {
    UpdateScrollBar(w);
    RedrawEverything(w);
  } else {
    s.pendingRedraw = true;
  }
}

void VorGridMoveRows(Widget w, int to, int from, int count) {
  if (!VorIsGridWidget(w)) return;
  auto& sel = S(w).selected;
  int n = static_cast<int>(sel.size());
  if (count <= 0 || from < 0 || to < 0 || from + count > n || to + count > n || from == to) return;
  std::vector<char> moved(sel.begin() + from, sel.begin() + from + count);
  sel.erase(sel.begin() + from, sel.begin() + from + count);
  sel.insert(sel.begin() + to, moved.begin(), moved.end());
  auto& texts = S(w).texts;
  std::vector<std::map<int, std::string>> movedTexts(texts.begin() + from, texts.begin() + from + count);
  texts.erase(texts.begin() + from, texts.begin() + from + count);
  texts.insert(texts.begin() + to, movedTexts.begin(), movedTexts.end());
  VorGridRedrawAll(w);
}

int VorGridRowCount(Widget w, unsigned char rowType) {
  if (!VorIsGridWidget(w)) return 0;
  return rowType == VorGRID_HEADING ? S(w).headingRows : G(w).rows;
}

// ---- columns --------------------------------------------------------------------------------

namespace {
bool HasColumn(Widget w, int column) {
  return VorIsGridWidget(w) && column >= 0 && column < static_cast<int>(S(w).columns.size());
}
void ColumnsChanged(Widget w) {
  G(w).columns = static_cast<int>(S(w).columns.size());
  // Until it is shown a grid takes its columns' width.
  if (!XtIsRealized(w)) {
    Dimension width = 0, height = 0;
    PreferredSize(w, &width, &height);
    w->core.width = width;
  }
  if (CanDraw(w)) {
    FitWidth(w);
    RedrawEverything(w);
  } else {
    S(w).pendingRedraw = true;
  }
}
}  // namespace

void VorGridAddColumns(Widget w, int pos, int count) {
  if (!VorIsGridWidget(w) || count <= 0) return;
  auto& cols = S(w).columns;
  if (pos < 0 || pos > static_cast<int>(cols.size())) pos = static_cast<int>(cols.size());
  Column c;
  c.alignment = G(w).cell_alignment;
  cols.insert(cols.begin() + pos, count, c);
  ColumnsChanged(w);
}

void VorGridDeleteColumns(Widget w, int pos, int count) {
  if (!HasColumn(w, pos) || count <= 0) return;
  auto& cols = S(w).columns;
  count = std::min(count, static_cast<int>(cols.size()) - pos);
  for (int i = pos; i < pos + count; ++i)
    if (cols[i].heading) XmStringFree(cols[i].heading);
  cols.erase(cols.begin() + pos, cols.begin() + pos + count);
  if (S(w).resizeColumn >= static_cast<int>(cols.size())) S(w).resizeColumn = -1;
  ColumnsChanged(w);
}

void VorGridMoveColumns(Widget w, int to, int from, int count) {
  if (!VorIsGridWidget(w)) return;
  auto& cols = S(w).columns;
  int n = static_cast<int>(cols.size());
  if (count <= 0 || from < 0 || to < 0 || from + count > n || to + count > n || from == to) return;
  std::vector<Column> moved(cols.begin() + from, cols.begin() + from + count);
  cols.erase(cols.begin() + from, cols.begin() + from + count);
  cols.insert(cols.begin() + to, moved.begin(), moved.end());
  ColumnsChanged(w);
}

int VorGridColumnCount(Widget w) { return VorIsGridWidget(w) ? static_cast<int>(S(w).columns.size()) : 0; }

void VorGridSetColumnWidth(Widget w, int column, int width, unsigned char policy) {
  if (!HasColumn(w, column)) return;
  Column& c = S(w).columns[column];
  c.width = std::max(0, width);
  c.policy = policy == VorGRID_CONSTANT ? VorGRID_CONSTANT : VorGRID_VARIABLE;
  ColumnsChanged(w);
}

int VorGridColumnPixelWidth(Widget w, int column) {
  return HasColumn(w, column) ? PixelWidth(w, S(w).columns[column]) : -1;
}

void VorGridSetColumnResizable(Widget w, int column, Boolean resizable) {
  if (HasColumn(w, column)) S(w).columns[column].resizable = resizable;
}

Boolean VorGridColumnResizable(Widget w, int column) { return HasColumn(w, column) && S(w).columns[column].resizable; }

void VorGridSetColumnAlignment(Widget w, int column, unsigned char alignment) {
  if (!HasColumn(w, column)) return;
  S(w).columns[column].alignment = alignment;
  VorGridRedrawCell(w, VorGRID_HEADING, 0, column);
}

void VorGridSetHeadingText(Widget w, int column, const char* text) {
  if (!HasColumn(w, column)) return;
  Column& c = S(w).columns[column];
  if (c.heading) XmStringFree(c.heading);
  c.heading = text ? XmStringCreateLocalized(const_cast<char*>(text)) : nullptr;
  c.pixmap = c.mask = XmUNSPECIFIED_PIXMAP;
  for (int r = 0; r < S(w).headingRows; ++r) VorGridRedrawCell(w, VorGRID_HEADING, r, column);
}

void VorGridSetHeadingPixmap(Widget w, int column, Pixmap pixmap, Pixmap mask) {
  if (!HasColumn(w, column)) return;
  Column& c = S(w).columns[column];
  if (c.heading) XmStringFree(c.heading);
  c.heading = nullptr;
  c.pixmap = pixmap;
  c.mask = mask;
  for (int r = 0; r < S(w).headingRows; ++r) VorGridRedrawCell(w, VorGRID_HEADING, r, column);
}

void VorGridSetHeadingBackground(Widget w, Pixel background) {
  if (!VorIsGridWidget(w)) return;
  S(w).headingBackground = background;
  S(w).headingBackgroundSet = true;
  for (int r = 0; r < S(w).headingRows; ++r) VorGridRedrawRow(w, VorGRID_HEADING, r);
}

Pixel VorGridHeadingBackground(Widget w) {
  if (!VorIsGridWidget(w)) return 0;
  return S(w).headingBackgroundSet ? S(w).headingBackground : w->core.background_pixel;
}

// ---- selection --------------------------------------------------------------------------------

void VorGridSelectRow(Widget w, int row, Boolean notify) {
  if (VorIsGridWidget(w)) SetSelected(w, row, true, notify, nullptr);
}
void VorGridDeselectRow(Widget w, int row, Boolean notify) {
  if (VorIsGridWidget(w)) SetSelected(w, row, false, notify, nullptr);
}
void VorGridSelectAllRows(Widget w, Boolean notify) {
  if (!VorIsGridWidget(w)) return;
  for (int r = 0; r < G(w).rows; ++r) SetSelected(w, r, true, notify, nullptr);
}
void VorGridDeselectAllRows(Widget w, Boolean notify) {
  if (!VorIsGridWidget(w)) return;
  const std::vector<char>& selected = S(w).selected;
  if (std::none_of(selected.begin(), selected.end(), [](char on) { return on != 0; })) return;
  for (int r = 0; r < G(w).rows; ++r) SetSelected(w, r, false, notify, nullptr);
}
Boolean VorGridRowIsSelected(Widget w, int row) {
  return VorIsGridWidget(w) && row >= 0 && row < G(w).rows && S(w).selected[row];
}

// ---- points and cells -------------------------------------------------------------------------

Boolean VorGridXYToCell(Widget w, int x, int y, unsigned char* rowType, int* row, int* column) {
  if (!VorIsGridWidget(w)) return False;
  GridState& s = S(w);
  int st = Shadow(w);
  if (x < st || y < st || x >= DataRight(w) || y >= DataBottom(w)) return False;
  int line = (y - st) / s.rowHeight;
  unsigned char type;
  int r;
  if (line < s.headingRows) {
    type = VorGRID_HEADING;
    r = line;
  } else {
    type = VorGRID_CONTENT;
    r = G(w).scroll_row + line - s.headingRows;
    if (r >= G(w).rows) return False;
  }
  int cx = st;
  for (int c = 0; c < static_cast<int>(s.columns.size()); ++c) {
    int cw = PixelWidth(w, s.columns[c]);
    if (x >= cx && x < cx + cw) {
      if (rowType) *rowType = type;
      if (row) *row = r;
      if (column) *column = c;
      return True;
    }
    cx += cw;
  }
  return False;
}

Boolean VorGridCellRect(Widget w, unsigned char rowType, int row, int column, XRectangle* rect) {
  if (!HasColumn(w, column)) return False;
  int y;
  if (!RowRect(w, rowType, row, &y)) return False;
  if (rect) {
    rect->x = static_cast<short>(ColumnX(w, column));
    rect->y = static_cast<short>(y);
    rect->width = static_cast<unsigned short>(PixelWidth(w, S(w).columns[column]));
    rect->height = static_cast<unsigned short>(S(w).rowHeight);
  }
  return True;
}

Boolean VorGridPosIsResize(Widget w, int x, int y) {
  if (!VorIsGridWidget(w) || !G(w).allow_column_resize) return False;
  GridState& s = S(w);
  int st = Shadow(w);
  if (y < st || y >= st + s.headingRows * s.rowHeight) return False;
  int edge = st;
  for (const Column& c : s.columns) {
    edge += PixelWidth(w, c);
    if (c.resizable && x >= edge - kResizeSlop && x <= edge + kResizeSlop) return True;
  }
  return False;
}

// ---- redrawing ----------------------------------------------------------------------------------

void VorGridRedrawCell(Widget w, unsigned char rowType, int row, int column) {
  XRectangle rect;
  if (!VorGridCellRect(w, rowType, row, column, &rect)) return;
  if (!CanDraw(w)) {
    S(w).pendingRedraw = true;
    return;
  }
  DrawCell(w, rowType, row, column, rect, rect, nullptr);
}

void VorGridRedrawRow(Widget w, unsigned char rowType, int row) {
  if (!VorIsGridWidget(w)) return;
  int y;
  if (!RowRect(w, rowType, row, &y)) return;
  XRectangle area = {0, static_cast<short>(y), w->core.width, static_cast<unsigned short>(S(w).rowHeight)};
  DrawArea(w, area, nullptr);
}

void VorGridRedrawAll(Widget w) {
  if (VorIsGridWidget(w)) RedrawEverything(w);
}

void VorFontListDimensions(XmFontList fontList, int* averageWidth, int* height) {
  static const char kSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  int aw = 0, h = 0;
  if (fontList) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(kSample));
    Dimension sw = 0, sh = 0;
    XmStringExtent(fontList, s, &sw, &sh);
    XmStringFree(s);
    aw = (sw + static_cast<int>(sizeof kSample - 1) / 2) / static_cast<int>(sizeof kSample - 1);
    h = sh;
  }
  if (averageWidth) *averageWidth = aw;
  if (height) *height = h;
}

// ---- cell texts and the focus cell ------------------------------------------------------

void VorGridSetCellString(Widget w, int row, int column, const char* text) {
  if (!VorIsGridWidget(w) || row < 0 || row >= G(w).rows || !HasColumn(w, column)) return;
  auto& cells = S(w).texts[row];
  if (text) cells[column] = text;
  else cells.erase(column);
  VorGridRedrawCell(w, VorGRID_CONTENT, row, column);
}

const char* VorGridCellString(Widget w, int row, int column) {
  if (!VorIsGridWidget(w) || row < 0 || row >= G(w).rows) return nullptr;
  auto& cells = S(w).texts[row];
  auto it = cells.find(column);
  return it == cells.end() ? nullptr : it->second.c_str();
}

void VorGridSetFocusCell(Widget w, int row, int column) {
  if (!VorIsGridWidget(w)) return;
  bool valid = row >= 0 && row < G(w).rows && HasColumn(w, column);
  S(w).focusRow = valid ? row : -1;
  S(w).focusColumn = valid ? column : -1;
}

void VorGridFocusCell(Widget w, int* row, int* column) {
  bool grid = VorIsGridWidget(w);
  if (row) *row = grid ? S(w).focusRow : -1;
  if (column) *column = grid ? S(w).focusColumn : -1;
}

void VorGridShowRow(Widget w, int row) {
  if (!VorIsGridWidget(w) || row < 0 || row >= G(w).rows) return;
  int shown = std::max(1, FullContentRowsShown(w));
  int first = G(w).scroll_row;
  if (row < first) first = row;
  else if (row >= first + shown) first = row - shown + 1;
  if (first == G(w).scroll_row) return;
  XtVaSetValues(w, XmNscrollRow, first, nullptr);
}
