// The outline list. One OutlineData per grid (its XmNuserData, freed with
// the grid) holds the callbacks, the click and drag state, the column order
// and the row cache: a row's data is fetched once for all of its cells.
// Column order maps display positions to data columns; the grid's own
// columns stand in display order. Times are X server milliseconds and are
// compared as 32-bit differences, so a wrap of the server clock does not
// turn a double click into a single one.
#include "xframe/outline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xresource.h>
#include <Xm/Label.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "compat/vorgrid.h"
#include "xdialogs/dialogs.h"
#include "xframe/dragnotify.h"

namespace {

// Shows rows of client data in a multi-column grid and turns mouse input into clicks, drags and
// column moves. fe_OutlineCreate allocates the state and hooks up the handlers,
// fe_OutlineSetHeaders then gives the columns their names and any saved layout, and
// fe_OutlineChange sets the number of rows. Painting runs from the grid through DrawCell to
// FetchRow, which asks the client's data function. ButtonHandler sees presses, motion and releases
// before the grid does. The public calls find the state through DataOf and do nothing useful for a
// widget that is not a grid.
constexpr int kMinWidth = 10;
constexpr int kMaxWidth = 10000;
constexpr int kIndent = 10;
// Pixels of movement allowed on each axis, both before a press becomes a drag and between the two
// clicks of a double click.
constexpr int kDragSlop = 4;
constexpr int kScrollBand = 50;
constexpr unsigned long kScrollDelay = 500;
constexpr unsigned long kScrollRepeat = 100;
// Marks a heading drag in fe_dragState.type. A client's own drag type must differ from it, or
// dropping a row would be taken for a column move.
constexpr int kColumnDrag = 7;

// Bits of buttonFlags. A press stores kPressed alone, StartDrag adds kDragging, and the release
// clears both.
enum { kPressed = 4, kDragging = 0x40 };

struct OutlineData {
  Widget grid;
  int columns;
  int rows;
  fe_OutlineDataFunc data;
  fe_OutlineClickFunc click;
  fe_OutlineFlippyFunc flippy;
  void* closure;
  // Clicks.
  int lastX = -999, lastY = -999;
  Time pressTime = 0, releaseTime = 0;
  int buttonFlags = 0;
  bool consumed = false;
  // A display position, not a data column; -1 when the press hit no cell.
  int pressColumn = -1;
  // Stays -1 for a press in the heading, which is how a row drag is told from a column drag.
  int pressRow = -1;
  bool pressInHeading = false;
  int pressX = 0, pressY = 0;
  // Columns.
  std::vector<int> defaultChars;
  std::vector<int> order;  // position -> data column
  // The width that ColumnResized puts back when the first column may not be resized.
  int firstWidth = 0;
  bool firstResizable = false;
  std::vector<int> flags;  // per position
  std::vector<std::string> names;
  // The caller's slot for the saved layout. StoreLayout frees the string in it and stores a new
  // one, so it must hold null or a string from malloc.
  char** layout = nullptr;
  bool fill = false;
  // Drags.
  bool dragAllowed = false;
  fe_OutlineIcon dragIcon{};
  // Zero means that rows cannot be dragged, though headings still can.
  int dragType = 0;
  // Holds only the heading picture made for a column drag, which the list owns. The icon of a row
  // drag is never stored here and so is not freed with it.
  Pixmap dragPixmap = None;
  // Drop feedback.
  int highlightRow = -1;
  int highlightMode = 0;
  XtIntervalId scrollTimer = 0;
  int scrollDirection = 0;
  // Single clicks.
  XtIntervalId clickTimer = 0;
  // The row that waits to be scrolled into view until the click timer or the button release lets
  // it; -1 for none.
  int deferredRow = -1;
  // The row cache.
  int cachedRow = -1;
  // Its pointers lead into the three vectors below, which FetchRow refills for each new row.
  OutlineRowData row{};
  std::vector<int> kinds;
  std::vector<fe_OutlineIcon> icons;
  std::vector<const char*> texts;
  // The two triangles, drawn once per list.
  GC gc = nullptr;
};

// The user data is cast without a check, so a grid passed to the public calls must have been made
// by fe_OutlineCreate.
OutlineData* DataOf(Widget grid) {
  if (!grid || !VorIsGridWidget(grid)) return nullptr;
  XtPointer p = nullptr;
  XtVaGetValues(grid, XmNuserData, &p, nullptr);
  return static_cast<OutlineData*>(p);
}

int Clamp(int width) { return width < kMinWidth ? kMinWidth : width > kMaxWidth ? kMaxWidth : width; }

bool TimeWithin(Time later, Time earlier, unsigned long span) {
  // Unsigned subtraction carries over the wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or 32
  // milliseconds. A later time that really lies before the earlier one gives a huge difference and
  // fails the test.
  return static_cast<uint32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier)) <= span;
}

XmFontList FontsOf(Widget grid) {
  XmFontList fonts = nullptr;
  XtVaGetValues(grid, XmNfontList, &fonts, nullptr);
  return fonts;
}

void ClearCache(OutlineData* o) { o->cachedRow = -1; }

// Texts are cached as pointers, so the client's strings must stay valid until another row is
// fetched or the cache is cleared. The arrays are indexed by data column.
bool FetchRow(OutlineData* o, int row) {
  if (o->cachedRow == row) return true;
  // Everything is reset first, so a column the client leaves unset shows nothing rather than the
  // previous row's content.
  o->kinds.assign(o->columns, 0);
  o->icons.assign(o->columns, fe_OutlineIcon{});
  o->texts.assign(o->columns, nullptr);
  o->row = OutlineRowData{};
  o->row.kinds = o->kinds.data();
  o->row.icons = o->icons.data();
  o->row.texts = o->texts.data();
  if (!o->data || !o->data(o->grid, o->closure, row, &o->row)) {
    // The arrays may be half filled now, so the row is not marked as cached and the next cell asks
    // again.
    o->cachedRow = -1;
    return false;
  }
  o->cachedRow = row;
  return true;
}

// ---- Layout text -----------------------------------------------------------------

void StoreLayout(OutlineData* o) {
  if (!o->layout) return;
  std::string text;
  for (int p = 0; p < o->columns; ++p) {
    // Names are looked up by data column but widths by position, since the grid's columns stand in
    // display order.
    int column = o->order[p];
    char entry[64];
    snprintf(entry, sizeof entry, ":%d;", VorGridColumnPixelWidth(o->grid, p));
    // Columns of 120 and 80 pixels named Subject and Date give "Subject:120;Date:80;" and the last
    // semicolon is dropped below. A name holding a colon or semicolon would not survive
    // fe_OutlineParseLayout, which splits on them.
    text += o->names[column] + entry;
  }
  if (!text.empty()) text.pop_back();
  free(*o->layout);
  *o->layout = strdup(text.c_str());
}

// Returns to the natural order and to widths counted in average characters: 20 characters at 6
// pixels make 120. The per-position flags are left alone, so a caller that changes the order must
// set them again, as fe_OutlineSetHeaders does.
void ResetColumns(OutlineData* o) {
  int average = 0, height = 0;
  VorFontListDimensions(FontsOf(o->grid), &average, &height);
  if (average <= 0) average = 6;
  for (int p = 0; p < o->columns; ++p) {
    o->order[p] = p;
    int chars = o->defaultChars[p];
    // The product is far beyond kMaxWidth for ordinary fonts, so Clamp makes the last column 10000
    // pixels wide and it runs past the right edge.
    if (o->fill && p == o->columns - 1) chars = 9999;
    VorGridSetColumnWidth(o->grid, p, Clamp(average * chars), VorGRID_CONSTANT);
  }
  o->firstWidth = VorGridColumnPixelWidth(o->grid, 0);
}

// ---- Drawing ---------------------------------------------------------------------

void DrawTriangle(Display* d, Drawable to, GC gc, const XRectangle& cell, bool open) {
  // A cell 11 pixels high gets a triangle of 9, and from 12 up it stays at 10. Below a height of 6
  // nothing is drawn.
  int size = cell.height < 12 ? cell.height - 2 : 10;
  if (size < 4) return;
  int x = cell.x + (cell.width - size) / 2;
  int y = cell.y + (cell.height - size) / 2;
  XPoint p[3];
  // Open points down. In a cell 20 by 16 at the origin the size is 10, x is 5 and y is 3, which
  // gives the corners (5,5), (15,5) and (10,10). Closed points right.
  if (open) {
    p[0] = {static_cast<short>(x), static_cast<short>(y + size / 4)};
    p[1] = {static_cast<short>(x + size), static_cast<short>(y + size / 4)};
    p[2] = {static_cast<short>(x + size / 2), static_cast<short>(y + size * 3 / 4)};
  } else {
    p[0] = {static_cast<short>(x + size / 4), static_cast<short>(y)};
    p[1] = {static_cast<short>(x + size / 4), static_cast<short>(y + size)};
    p[2] = {static_cast<short>(x + size * 3 / 4), static_cast<short>(y + size / 2)};
  }
  XFillPolygon(d, to, gc, p, 3, Convex, CoordModeOrigin);
}

void DrawIcon(Display* d, Drawable to, GC gc, const fe_OutlineIcon& icon, const XRectangle& area,
              const XRectangle& clip, unsigned char alignment) {
  if (!icon.pixmap || area.width <= 4 || area.height <= 4 || clip.width <= 2 || clip.height <= 2) return;
  int x = area.x + 2;
  if (alignment == VorGRID_ALIGNMENT_CENTER) x = area.x + (area.width - icon.width) / 2;
  else if (alignment == VorGRID_ALIGNMENT_RIGHT) x = area.x + area.width - icon.width - 2;
  int y = area.y + (area.height - icon.height) / 2;
  XGCValues values;
  // With exposures on, each XCopyArea would send back an event that nobody here needs.
  values.graphics_exposures = False;
  XChangeGC(d, gc, GCGraphicsExposures, &values);
  // A GC clips by a mask or by rectangles, not both. The mask is used only when the icon fits with
  // 2 pixels to spare on each side; otherwise the cell's clip wins and the icon is drawn unmasked.
  bool fits = icon.width + 4 <= area.width && icon.height + 4 <= area.height;
  if (fits && icon.mask) {
    XSetClipMask(d, gc, icon.mask);
    XSetClipOrigin(d, gc, x, y);
  } else {
    XRectangle r = clip;
    XSetClipRectangles(d, gc, 0, 0, &r, 1, Unsorted);
  }
  XCopyArea(d, icon.pixmap, to, gc, 0, 0, icon.width, icon.height, x, y);
  // The mask must not stay in the GC, because the cell's text and highlight are drawn with the
  // same one.
  XRectangle r = clip;
  XSetClipRectangles(d, gc, 0, 0, &r, 1, Unsorted);
  values.graphics_exposures = True;
  XChangeGC(d, gc, GCGraphicsExposures, &values);
}

void DrawCell(Widget, XtPointer closure, XtPointer call) {
  auto* o = static_cast<OutlineData*>(closure);
  auto* cd = static_cast<VorGridDrawStruct*>(call);
  if (cd->rowType != VorGRID_CONTENT || cd->column < 0 || cd->column >= o->columns) return;
  if (!FetchRow(o, cd->row)) return;
  Display* d = cd->display;
  GC gc = cd->gc;
  XSetForeground(d, gc, cd->selected ? cd->selectForeground : cd->foreground);
  // The grid reports a display position. The flags are kept by position, while kinds, icons and
  // texts need the data column found here.
  int column = o->order[cd->column];
  XRectangle area = cd->cellRect;
  if (column == 0) {
    if (o->row.flippy == 1 || o->row.flippy == 2) DrawTriangle(d, cd->drawable, gc, area, o->row.flippy == 2);
  } else {
    if (o->flags[cd->column] & FE_OUTLINE_INDENTED) {
      // Ten pixels per level, so depth 3 shifts by 30. The limits keep the shift between zero and
      // the cell width, as the unsigned width would otherwise wrap to a huge value.
      int shift = o->row.depth * kIndent;
      if (shift < 0) shift = 0;
      if (shift > area.width) shift = area.width;
      area.x = static_cast<short>(area.x + shift);
      area.width = static_cast<unsigned short>(area.width - shift);
    }
    int kind = o->kinds[column];
    if (kind & FE_OUTLINE_ICON) {
      const fe_OutlineIcon& icon = o->icons[column];
      XRectangle iconArea = area;
      iconArea.width = static_cast<unsigned short>(icon.width + 4 < area.width ? icon.width + 4 : area.width);
      DrawIcon(d, cd->drawable, gc, icon, iconArea, cd->clipRect, VorGRID_ALIGNMENT_LEFT);
      // An icon 16 wide takes 20 pixels, and the text area starts after them. The space is used up
      // even if the icon has no pixmap.
      int used = icon.width + 4;
      if (used > area.width) used = area.width;
      area.x = static_cast<short>(area.x + used);
      area.width = static_cast<unsigned short>(area.width - used);
      XSetForeground(d, gc, cd->selected ? cd->selectForeground : cd->foreground);
    }
    const char* text = o->texts[column];
    if ((kind & FE_OUTLINE_TEXT) && text && *text && cd->fontList && area.width > 4) {
      // The tags are looked up in the grid's font list, so it needs entries for BOLD and ITALIC if
      // those styles are to look different.
      const char* tag = o->row.style == 1 ? "BOLD" : o->row.style == 2 ? "ITALIC" : XmFONTLIST_DEFAULT_TAG;
      Dimension room = static_cast<Dimension>(area.width - 4);
      XmString s = (kind & 2) ? fe_XmStringToFit(text, const_cast<char*>(tag), cd->fontList, room)
                              : XmStringCreate(const_cast<char*>(text), const_cast<char*>(tag));
      Dimension w = 0, h = 0;
      XmStringExtent(cd->fontList, s, &w, &h);
      XRectangle clip = cd->clipRect;
      XmStringDraw(d, cd->drawable, cd->fontList, s, gc, area.x + 2, area.y + (area.height - h) / 2, room,
                   cd->alignment, XmSTRING_DIRECTION_L_TO_R, &clip);
      XmStringFree(s);
    }
  }
  // Drawn last so that the content cannot cover it. Mode 0 gives a line under the row; other modes
  // add a top line and a left edge at position 1, beside the triangle column.
  if (cd->row == o->highlightRow) {
    int x0 = cd->cellRect.x, y0 = cd->cellRect.y;
    int x1 = x0 + cd->cellRect.width - 1, y1 = y0 + cd->cellRect.height - 1;
    XSetForeground(d, gc, cd->foreground);
    XDrawLine(d, cd->drawable, gc, x0, y1, x1, y1);
    if (o->highlightMode) {
      XDrawLine(d, cd->drawable, gc, x0, y0, x1, y0);
      if (cd->column == 1) XDrawLine(d, cd->drawable, gc, x0, y0, x0, y1);
    }
  }
}

// ---- Clicks ----------------------------------------------------------------------

void DeferredScroll(XtPointer closure, XtIntervalId*) {
  auto* o = static_cast<OutlineData*>(closure);
  // Must be cleared before the call below, since fe_OutlineMakeVisible only defers again while a
  // timer is set.
  o->clickTimer = 0;
  // A button is down, perhaps for the second click, so the row is left for ButtonHandler to scroll
  // to on release.
  if (o->buttonFlags & kPressed) return;
  int row = o->deferredRow;
  o->deferredRow = -1;
  if (row >= 0) fe_OutlineMakeVisible(o->grid, row);
}

// While this timer runs, fe_OutlineMakeVisible only notes its row, so the list does not move under
// the pointer between two clicks. The extra 10 milliseconds let it outlast the double click
// interval.
void StartClickTimer(OutlineData* o) {
  if (o->clickTimer) XtRemoveTimeOut(o->clickTimer);
  o->clickTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(o->grid), XtGetMultiClickTime(XtDisplay(o->grid)) + 10,
                                  DeferredScroll, o);
}

// A click on a content or heading cell, at display position.
void Click(OutlineData* o, int row, int position, int button, int clicks, unsigned state, bool dragging) {
  if (position < 0 || position >= o->columns) return;
  int column = o->order[position];
  // The first position only opens and closes rows. It never selects, and the second click of a
  // double click is ignored, so a quick pair toggles once.
  if (position == 0) {
    if (dragging || row < 0) return;
    FetchRow(o, row);
    if (clicks == 1 && o->flippy) o->flippy(o->grid, o->closure, row, 0);
    return;
  }
  // Dragging a row that is already selected keeps the whole selection, so several rows can be
  // dragged together.
  if (dragging && row >= 0 && VorGridRowIsSelected(o->grid, row)) return;
  // Started before the client is called, so that a request to show a row made from its callback is
  // already deferred.
  if (clicks == 1) StartClickTimer(o);
  if (row >= 0) fe_OutlineSelectRow(o->grid, row, true);
  // The client counts columns without the first one: data column 1 is reported as 0. A heading
  // click arrives with row -1.
  if (o->click)
    o->click(o->grid, o->closure, row, column - 1, o->names[column].c_str(), button, clicks, (state & ShiftMask) != 0,
             (state & ControlMask) != 0, 0);
}

// Copies the heading's pixels from the window, so it shows what is on screen now. The caller owns
// the pixmap; None means that no part of the heading is in view.
Pixmap HeadingPicture(OutlineData* o, int position, int* width, int* height) {
  XRectangle cell;
  if (!VorGridCellRect(o->grid, VorGRID_HEADING, 0, position, &cell)) return None;
  int right = o->grid->core.width;
  Widget vsb = nullptr;
  XtVaGetValues(o->grid, XmNgridVerticalScrollBar, &vsb, nullptr);
  if (vsb && XtIsManaged(vsb)) right -= vsb->core.width;
  // Cuts the picture at the scroll bar. With a grid 400 wide, a bar of 15 and a cell at 300 that
  // is 200 wide, 85 pixels remain.
  int w = cell.x + cell.width > right ? right - cell.x : cell.width;
  if (w <= 0) return None;
  Display* d = XtDisplay(o->grid);
  Pixmap p = XCreatePixmap(d, XtWindow(o->grid), w, cell.height, o->grid->core.depth);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XCopyArea(d, XtWindow(o->grid), p, gc, cell.x, cell.y, w, cell.height, 0, 0);
  XFreeGC(d, gc);
  *width = w;
  *height = cell.height;
  return p;
}

// Clears the drag state, which is shared by all lists, and frees the heading picture. The icon of
// a row drag is left to its owner.
void EndDrag(OutlineData* o) {
  if (fe_dragState.dragWindow) XtDestroyWidget(fe_dragState.dragWindow);
  fe_dragState.dragWindow = nullptr;
  fe_dragState.type = 0;
  fe_dragState.source = nullptr;
  if (o->dragPixmap) XFreePixmap(XtDisplay(o->grid), o->dragPixmap);
  o->dragPixmap = None;
}

void StartDrag(OutlineData* o, XEvent* event, int type) {
  int w = 0, h = 0;
  Pixmap picture = None;
  if (type == kColumnDrag) {
    picture = HeadingPicture(o, o->pressColumn, &w, &h);
    o->dragPixmap = picture;
  } else {
    picture = o->dragIcon.pixmap;
    w = o->dragIcon.width;
    h = o->dragIcon.height;
  }
  // Leaving here keeps kDragging unset, which is how ButtonHandler learns that no drag began.
  if (!picture || w <= 0 || h <= 0) return;
  Widget shell = o->grid;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // The popup takes visual, colormap and depth from the enclosing shell, so that they agree with
  // one another.
  XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  if (!visual) visual = DefaultVisualOfScreen(XtScreen(shell));
  Widget win =
      XtVaCreatePopupShell("drag_win", overrideShellWidgetClass, o->grid, XtNwidth, w, XtNheight, h, XtNborderWidth, 0,
                           XtNvisual, visual, XtNcolormap, colormap, XtNdepth, depth, nullptr);
  XtVaCreateManagedWidget("label", xmLabelWidgetClass, win, XmNlabelType, XmPIXMAP, XmNlabelPixmap, picture,
                          XmNmarginWidth, 0, XmNmarginHeight, 0, XmNwidth, w, XmNheight, h, XmNrecomputeSize, False,
                          nullptr);
  fe_dragState.dragWindow = win;
  fe_dragState.hotX = o->pressX - (o->pressX > w ? w / 2 : 0);
  fe_dragState.hotY = h / 2;
  fe_dragState.type = type;
  fe_dragState.source = o->grid;
  fe_DragNotify(&fe_dragState, event, 0);
  o->buttonFlags |= kDragging;
}

// A drop on the same position or out of range changes nothing.
void ReorderColumns(OutlineData* o, int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= o->columns || to >= o->columns) return;
  int used = 0;
  for (int p = 0; p < o->columns - 1; ++p) used += VorGridColumnPixelWidth(o->grid, p);
  Dimension width = o->grid->core.width;
  // The last column may be far wider than what is seen, so it first gets the room that is left:
  // 600 pixels less 400 for the others makes 200. Once it is no longer last it keeps that width.
  VorGridSetColumnWidth(o->grid, o->columns - 1, Clamp(static_cast<int>(width) - used), VorGRID_CONSTANT);
  int moved = o->order[from];
  int movedFlags = o->flags[from];
  o->order.erase(o->order.begin() + from);
  // The index counts after the removal, so the column ends exactly at position to. Moving 1 to 3
  // in {0,1,2,3} gives {0,2,3} and then {0,2,3,1}.
  o->order.insert(o->order.begin() + to, moved);
  o->flags.erase(o->flags.begin() + from);
  o->flags.insert(o->flags.begin() + to, movedFlags);
  // The grid's columns must make the same move as order and flags, because all three are matched
  // by position.
  VorGridMoveColumns(o->grid, to, from, 1);
  VorGridSetColumnWidth(o->grid, o->columns - 1, kMaxWidth, VorGRID_CONSTANT);
  ClearCache(o);
  VorGridRedrawAll(o->grid);
  StoreLayout(o);
}

void ButtonHandler(Widget grid, XtPointer closure, XEvent* event, Boolean* dispatch) {
  auto* o = static_cast<OutlineData*>(closure);
  if (event->type == ButtonPress) {
    // Button 3 passes through untouched, and its motion and release are ignored as well because
    // kPressed is not set.
    if (event->xbutton.button == 3) return;
    unsigned char type = 0;
    int row = -1, column = -1;
    bool inCell = VorGridXYToCell(grid, event->xbutton.x, event->xbutton.y, &type, &row, &column);
    // A press on a heading's resize edge is left to the grid, which reports the result to
    // ColumnResized.
    if (inCell && type == VorGRID_HEADING && VorGridPosIsResize(grid, event->xbutton.x, event->xbutton.y)) return;
    o->pressColumn = inCell ? column : -1;
    o->pressInHeading = inCell && type == VorGRID_HEADING;
    o->pressRow = inCell && type == VorGRID_CONTENT ? row : -1;
    o->buttonFlags = kPressed;
    o->consumed = true;
    *dispatch = False;
    o->pressX = event->xbutton.x;
    o->pressY = event->xbutton.y;
    o->pressTime = event->xbutton.time;
    return;
  }
  if (event->type == MotionNotify) {
    if (!(o->buttonFlags & kPressed)) return;
    *dispatch = False;
    bool dragging = (o->buttonFlags & kDragging) != 0;
    // Movement of 4 pixels still counts as a click; the fifth, on either axis, makes it a drag.
    if (!dragging && abs(event->xmotion.x - o->pressX) <= kDragSlop && abs(event->xmotion.y - o->pressY) <= kDragSlop)
      return;
    if (!dragging) {
      // The press stays alive here, so on a list without drags the release still counts as a
      // click.
      if (!o->dragAllowed) return;
      if (o->pressInHeading && o->pressColumn >= 0) {
        StartDrag(o, event, kColumnDrag);
      } else if (o->pressRow >= 0 && o->dragType) {
        // Selects the row under the pointer before the drag starts, unless it is already part of
        // the selection.
        Click(o, o->pressRow, o->pressColumn, 1, 1, event->xmotion.state, true);
        StartDrag(o, event, o->dragType);
      } else {
        // Nothing under the press can be dragged. Forgetting the press means that the release
        // makes no click either.
        o->buttonFlags = 0;
      }
      if (!(o->buttonFlags & kDragging)) return;
    }
    fe_DragNotify(&fe_dragState, event, 1);
    // Waits for the server to finish drawing, so that motion events do not run ahead of the drag
    // window.
    XSync(XtDisplay(grid), False);
    return;
  }
  if (event->type != ButtonRelease || !(o->buttonFlags & kPressed)) return;
  *dispatch = False;
  bool dragging = (o->buttonFlags & kDragging) != 0;
  if (dragging) {
    int dropped = -1;
    if (fe_dragState.type == kColumnDrag) {
      unsigned char type = 0;
      int row = -1, column = -1;
      if (VorGridXYToCell(grid, event->xbutton.x, event->xbutton.y, &type, &row, &column)) dropped = column;
    }
    int from = o->pressColumn;
    // Read now because EndDrag resets the type, and the column move has to wait until the drag is
    // over.
    bool column = fe_dragState.type == kColumnDrag;
    fe_DragNotify(&fe_dragState, event, 2);
    fe_DragNotify(&fe_dragState, event, 3);
    EndDrag(o);
    // A drop outside the cells leaves dropped at -1, and the order stays as it was.
    if (column && dropped >= 0) ReorderColumns(o, from, dropped);
  } else {
    bool near = abs(event->xbutton.x - o->lastX) <= kDragSlop && abs(event->xbutton.y - o->lastY) <= kDragSlop;
    // Measured from the previous release to this press: with a limit of 200, a release at 1000 and
    // a press at 1150 make a double click, a press at 1250 does not. The count stops at 2, so a
    // quick third click reports 2 again.
    int clicks = near && TimeWithin(o->pressTime, o->releaseTime, XtGetMultiClickTime(XtDisplay(grid))) ? 2 : 1;
    o->lastX = event->xbutton.x;
    o->lastY = event->xbutton.y;
    unsigned char type = 0;
    int row = -1, column = -1;
    // The click belongs to the cell under the release, which within the slop may differ from the
    // one pressed.
    if (VorGridXYToCell(grid, event->xbutton.x, event->xbutton.y, &type, &row, &column))
      Click(o, type == VorGRID_HEADING ? -1 : row, column, static_cast<int>(event->xbutton.button), clicks,
            event->xbutton.state, false);
  }
  // Must come after the double click test, which compares with the release before this one.
  o->releaseTime = event->xbutton.time;
  o->buttonFlags = 0;
  o->consumed = false;
  // The timer ran out while the button was down and DeferredScroll left its row behind. If the
  // timer still runs, it will do the scrolling.
  if (o->deferredRow >= 0 && !o->clickTimer) {
    int row = o->deferredRow;
    o->deferredRow = -1;
    fe_OutlineMakeVisible(grid, row);
  }
}

void ColumnResized(Widget grid, XtPointer closure, XtPointer call) {
  auto* o = static_cast<OutlineData*>(closure);
  auto* cb = static_cast<VorGridCallbackStruct*>(call);
  if (cb->reason != VorCR_RESIZE_COLUMN) return;
  // The grid has already applied the new width, so a fixed first column is put back afterwards.
  if (cb->column == 0 && !o->firstResizable) {
    VorGridSetColumnWidth(grid, 0, o->firstWidth, VorGRID_CONSTANT);
  } else if (cb->column >= 0 && VorGridColumnPixelWidth(grid, cb->column) < kMinWidth) {
    VorGridSetColumnWidth(grid, cb->column, kMinWidth, VorGRID_CONSTANT);
  }
  // Saved last, so that the layout records the corrected width and not the one the user dragged
  // to.
  StoreLayout(o);
}

void AutoScrollTick(XtPointer closure, XtIntervalId*) {
  auto* o = static_cast<OutlineData*>(closure);
  int first = 0;
  XtVaGetValues(o->grid, XmNscrollRow, &first, nullptr);
  int next = first + o->scrollDirection;
  // Stops moving at the first and last row, but the timer goes on, so the scroll resumes if the
  // direction turns.
  if (next >= 0 && next < o->rows) XtVaSetValues(o->grid, XmNscrollRow, next, nullptr);
  // Each timeout fires once, so the tick sets the next one until SetAutoScroll gets 0 or the grid
  // is destroyed.
  o->scrollTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(o->grid), kScrollRepeat, AutoScrollTick, o);
}

void SetAutoScroll(OutlineData* o, int direction) {
  o->scrollDirection = direction;
  if (!direction) {
    if (o->scrollTimer) XtRemoveTimeOut(o->scrollTimer);
    o->scrollTimer = 0;
    return;
  }
  // A running timer is kept, so repeated motion events neither restart the 500 millisecond delay
  // nor speed up the later steps of 100.
  if (!o->scrollTimer)
    o->scrollTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(o->grid), kScrollDelay, AutoScrollTick, o);
}

void Freed(Widget grid, XtPointer closure, XtPointer) {
  auto* o = static_cast<OutlineData*>(closure);
  // Both timers carry the state as their closure and would fire on freed memory if they outlived
  // it.
  if (o->clickTimer) XtRemoveTimeOut(o->clickTimer);
  if (o->scrollTimer) XtRemoveTimeOut(o->scrollTimer);
  // EndDrag also frees the heading picture and sets it to None, so the next line cannot free it
  // twice.
  if (fe_dragState.source == grid) EndDrag(o);
  if (o->dragPixmap) XFreePixmap(XtDisplay(grid), o->dragPixmap);
  delete o;
}

// The heading label: the resource under the list's name, else the name.
std::string HeadingLabel(Widget grid, const std::string& column) {
  String appName = nullptr, appClass = nullptr;
  XtGetApplicationNameAndClass(XtDisplay(grid), &appName, &appClass);
  // For application "app", a grid named "threads" and column "Date" this asks for
  // "app.mailNewsColumns.threads.Date".
  std::string name = std::string(appName ? appName : "") + ".mailNewsColumns." + XtName(grid) + "." + column;
  std::string cls = std::string(appName ? appName : "") + ".MailNewsColumns.Pane.Column";
  char* type = nullptr;
  XrmValue value{};
  // The size of a resource string may count its closing zero byte, which must not end up inside
  // the std::string.
  if (XrmGetResource(XtDatabase(XtDisplay(grid)), name.c_str(), cls.c_str(), &type, &value) && value.addr)
    return std::string(value.addr, value.size && value.addr[value.size - 1] == 0 ? value.size - 1 : value.size);
  return column;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------

Widget fe_OutlineCreate(ViewContext*, Widget parent, const char* name, ArgList args, Cardinal count,
                        bool firstResizable, int columns, const int* widthsInChars, fe_OutlineDataFunc data,
                        fe_OutlineClickFunc click, fe_OutlineFlippyFunc flippy, void* closure, char** layout,
                        bool fill) {
  if (!parent || columns <= 0 || columns > FE_OUTLINE_MAX_COLUMNS) return nullptr;
  auto* o = new OutlineData{};
  o->columns = columns;
  o->rows = 0;
  o->data = data;
  o->click = click;
  o->flippy = flippy;
  o->closure = closure;
  o->firstResizable = firstResizable;
  o->layout = layout;
  o->fill = fill;
  o->defaultChars.assign(widthsInChars, widthsInChars + columns);
  o->order.resize(columns);
  o->flags.assign(columns, 0);
  o->names.resize(columns);
  std::vector<Arg> all(args, args + count);
  Arg extra[6];
  Cardinal n = 0;
  // Passed at creation, so that DataOf works as soon as the grid exists.
  XtSetArg(extra[n], const_cast<char*>(XmNuserData), o), ++n;
  XtSetArg(extra[n], const_cast<char*>(XmNselectionPolicy), VorGRID_SELECT_MULTIPLE_ROW), ++n;
  XtSetArg(extra[n], const_cast<char*>(XmNhorizontalSizePolicy), fill ? VorGRID_VARIABLE : VorGRID_CONSTANT), ++n;
  XtSetArg(extra[n], const_cast<char*>(XmNcellAlignment), VorGRID_ALIGNMENT_LEFT), ++n;
  XtSetArg(extra[n], const_cast<char*>(XmNautoSelect), False), ++n;
  all.insert(all.end(), extra, extra + n);
  Widget grid = VorCreateGrid(parent, name, all.data(), static_cast<Cardinal>(all.size()));
  // Needed before ResetColumns, which reaches the grid through the state.
  o->grid = grid;
  XtVaSetValues(grid, XmNcellRightBorderType, VorGRID_BORDER_NONE, XmNcellBottomBorderType, VorGRID_BORDER_NONE,
                nullptr);
  VorGridAddColumns(grid, 0, columns);
  // Default widths for now; the saved layout can only be read once fe_OutlineSetHeaders knows the
  // column names.
  ResetColumns(o);
  // At the head of the handler list, ButtonHandler can clear its dispatch flag and keep an event
  // from the grid's own handling.
  XtInsertEventHandler(grid, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, False, ButtonHandler, o,
                       XtListHead);
  XtAddCallback(grid, XmNcellDrawCallback, DrawCell, o);
  XtAddCallback(grid, XmNdestroyCallback, Freed, o);
  return grid;
}

Widget fe_OutlineCreateFilling(ViewContext* context, Widget parent, const char* name, ArgList args, Cardinal count,
                               bool firstResizable, int columns, const int* widthsInChars, fe_OutlineDataFunc data,
                               fe_OutlineClickFunc click, fe_OutlineFlippyFunc flippy, void* closure, char** layout) {
  return fe_OutlineCreate(context, parent, name, args, count, firstResizable, columns, widthsInChars, data, click,
                          flippy, closure, layout, true);
}

// Accepts a layout only if it names each column exactly once. With names {Subject, Date},
// "Date:80;Subject:200" gives order {1,0} and widths {80,200}. On failure both arrays may be
// partly written, so the caller must discard them.
bool fe_OutlineParseLayout(const char* layout, const char* const* names, int count, int* order, int* widths) {
  if (!layout || !names || count <= 0) return false;
  std::vector<bool> seen(count, false);
  const char* p = layout;
  for (int position = 0; position < count; ++position) {
    const char* end = strchr(p, ';');
    std::string entry = end ? std::string(p, end) : std::string(p);
    size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = entry.substr(0, colon);
    const char* digits = entry.c_str() + colon + 1;
    if (!*digits) return false;
    char* stop = nullptr;
    long width = strtol(digits, &stop, 10);
    // The whole rest of the entry must be a number, so "12x" is refused.
    if (stop == digits || *stop) return false;
    int column = -1;
    for (int c = 0; c < count; ++c)
      if (names[c] && name == names[c]) column = c;
    // An unknown or repeated name refuses the whole text, which keeps order a true permutation of
    // the columns.
    if (column < 0 || seen[column]) return false;
    seen[column] = true;
    order[position] = column;
    // Limited while still a long, so a huge number becomes 10000 before it is narrowed to int.
    widths[position] = width < kMinWidth ? kMinWidth : width > kMaxWidth ? kMaxWidth : static_cast<int>(width);
    if (!end) {
      if (position != count - 1) return false;
      p = nullptr;
      break;
    }
    // One semicolon after the last entry is tolerated, as p then points at the end of the text.
    p = end + 1;
  }
  // Nothing may follow the last column's entry.
  return !p || !*p;
}

void fe_OutlineSetHeaders(Widget grid, const OutlineHeaderSpec* spec) {
  OutlineData* o = DataOf(grid);
  if (!o || !spec) return;
  std::vector<const char*> names(o->columns);
  for (int c = 0; c < o->columns; ++c) {
    o->names[c] = spec->names[c] ? spec->names[c] : "";
    // These pointers lead into o->names, which must not change until the layout has been parsed.
    names[c] = o->names[c].c_str();
  }
  std::vector<int> order(o->columns), widths(o->columns);
  bool parsed = o->layout && *o->layout &&
                fe_OutlineParseLayout(*o->layout, names.data(), o->columns, order.data(), widths.data());
  if (parsed) {
    for (int p = 0; p < o->columns; ++p) {
      o->order[p] = order[p];
      VorGridSetColumnWidth(grid, p, widths[p], VorGRID_CONSTANT);
    }
    o->firstWidth = VorGridColumnPixelWidth(grid, 0);
  } else {
    // A text that does not fit the current columns is dropped, so the slot holds null until
    // StoreLayout next writes to it.
    if (o->layout && *o->layout) {
      free(*o->layout);
      *o->layout = nullptr;
    }
    ResetColumns(o);
  }
  // The heading row is added once; a later call only relabels it.
  if (VorGridRowCount(grid, VorGRID_HEADING) == 0) VorGridAddRows(grid, VorGRID_HEADING, -1, 1);
  for (int p = 0; p < o->columns; ++p) {
    int column = o->order[p];
    // The specification is indexed by data column, but the flags are stored by position for
    // DrawCell.
    int flags = spec->flags[column];
    o->flags[p] = flags;
    if (flags & FE_OUTLINE_HEADING_TEXT) VorGridSetHeadingText(grid, p, HeadingLabel(grid, o->names[column]).c_str());
    else if (flags & FE_OUTLINE_HEADING_PIXMAP) VorGridSetHeadingPixmap(grid, p, spec->pixmaps[column], None);
  }
  XtVaSetValues(grid, XmNallowColumnResize, True, nullptr);
  // Removing first keeps a second call from registering the callback twice.
  XtRemoveCallback(grid, XmNresizeCallback, ColumnResized, o);
  XtAddCallback(grid, XmNresizeCallback, ColumnResized, o);
  ClearCache(o);
}

void fe_OutlineChange(Widget grid, int first, int count, int total) {
  OutlineData* o = DataOf(grid);
  if (!o || total < 0) return;
  // Cleared even when the number of rows is unchanged, since the call may mean that the data
  // behind them changed.
  ClearCache(o);
  if (total != o->rows) {
    if (total > o->rows) VorGridAddRows(grid, VorGRID_CONTENT, -1, total - o->rows);
    else VorGridDeleteRows(grid, VorGRID_CONTENT, total, o->rows - total);
    o->rows = total;
    // A new total redraws everything from first to the end: growing from 10 to 12 rows with first
    // at 4 makes count 8, rows 4 to 11.
    count = total - first;
  }
  if (first == 0 && count == total) {
    VorGridRedrawAll(grid);
  } else {
    for (int r = first; r < first + count && r < total; ++r)
      if (r >= 0) VorGridRedrawRow(grid, VorGRID_CONTENT, r);
  }
  XFlush(XtDisplay(grid));
}

void fe_OutlineSelectRow(Widget grid, int row, bool exclusive) {
  OutlineData* o = DataOf(grid);
  // A row out of range leaves the selection as it is, even when exclusive is set.
  if (!o || row < 0 || row >= o->rows) return;
  if (exclusive) VorGridDeselectAllRows(grid, False);
  VorGridSelectRow(grid, row, False);
}

void fe_OutlineDeselectRow(Widget grid, int row) {
  OutlineData* o = DataOf(grid);
  if (!o || row < 0 || row >= o->rows) return;
  VorGridDeselectRow(grid, row, False);
}

void fe_OutlineMakeVisible(Widget grid, int row) {
  OutlineData* o = DataOf(grid);
  if (!o || row < 0 || row >= o->rows) return;
  // Only the latest request is kept while a click may still become a double click.
  if (o->clickTimer) {
    o->deferredRow = row;
    return;
  }
  int first = 0;
  Dimension shadow = 0;
  XtVaGetValues(grid, XmNscrollRow, &first, XmNshadowThickness, &shadow, nullptr);
  int bottom = static_cast<int>(grid->core.height) - shadow;
  int visible = 0;
  for (int r = first; r < o->rows; ++r) {
    XRectangle cell;
    if (!VorGridCellRect(grid, VorGRID_CONTENT, r, 0, &cell)) break;
    // Counts rows from the top one down to the first that reaches the bottom edge, including one
    // that is cut off there.
    ++visible;
    if (cell.y + cell.height >= bottom) break;
  }
  if (row >= first && row < first + visible && visible > 0) {
    XRectangle cell;
    // A row that is only partly shown does not count as visible and goes on to be scrolled.
    if (VorGridCellRect(grid, VorGRID_CONTENT, row, 0, &cell) && cell.y + cell.height <= bottom) return;
  }
  // Puts the row about halfway down: row 50 with 20 visible scrolls to 40, while row 3 gives -7
  // and so 0.
  int target = row - visible / 2;
  XtVaSetValues(grid, XmNscrollRow, target < 0 ? 0 : target, nullptr);
}

int fe_OutlineRowAtPoint(Widget grid, int screenX, int screenY, bool* lower) {
  if (lower) *lower = false;
  if (!DataOf(grid) || !XtIsRealized(grid)) return -1;
  Position gx = 0, gy = 0;
  XtTranslateCoords(grid, 0, 0, &gx, &gy);
  int x = screenX - gx, y = screenY - gy;
  unsigned char type = 0;
  int row = -1, column = -1;
  if (!VorGridXYToCell(grid, x, y, &type, &row, &column) || type != VorGRID_CONTENT) return -1;
  XRectangle cell;
  // True in the lowest 5 pixels of the row: for a cell at 100 with height 20, from y 115 on.
  if (lower && VorGridCellRect(grid, VorGRID_CONTENT, row, column, &cell)) *lower = y >= cell.y + cell.height - 5;
  return row;
}

void fe_OutlineSetDropHighlight(Widget grid, int row, int mode) {
  OutlineData* o = DataOf(grid);
  if (!o || (row == o->highlightRow && mode == o->highlightMode)) return;
  int old = o->highlightRow;
  // Both fields are set before the redraws because DrawCell reads them. The old row is redrawn to
  // wipe its mark, and row -1 only clears.
  o->highlightRow = row;
  o->highlightMode = mode;
  if (old >= 0 && old < o->rows) VorGridRedrawRow(grid, VorGRID_CONTENT, old);
  if (row >= 0 && row < o->rows && row != old) VorGridRedrawRow(grid, VorGRID_CONTENT, row);
}

void fe_OutlineDragFeedback(Widget grid, XEvent* event, int kind, void*) {
  OutlineData* o = DataOf(grid);
  if (!o || fe_dragState.type == kColumnDrag) return;
  int direction = 0;
  if (kind == 1 && event && XtIsRealized(grid)) {
    // Root coordinates are used because the event may belong to another window, such as the list
    // where the drag began.
    int rootX = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
    int rootY = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
    Position gx = 0, gy = 0;
    XtTranslateCoords(grid, 0, 0, &gx, &gy);
    int x = rootX - gx, y = rootY - gy;
    int h = grid->core.height;
    bool across = x >= 0 && x < static_cast<int>(grid->core.width);
    // The bands lie outside the grid: at height 300, y from -50 to -1 scrolls up and 300 to 349
    // scrolls down. Inside the grid, or for any kind other than 1, the direction stays 0 and
    // scrolling stops.
    bool band = (y < 0 && y >= -kScrollBand) || (y >= h && y < h + kScrollBand);
    if (across && band) direction = y > h / 2 ? 1 : -1;
  }
  SetAutoScroll(o, direction);
}

void fe_OutlineEnableDrag(Widget grid, const fe_OutlineIcon* icon, int dragType) {
  OutlineData* o = DataOf(grid);
  if (!o) return;
  o->dragAllowed = true;
  // Copies the record but not the pixmap, which must stay valid as long as rows can be dragged. A
  // null icon keeps the earlier one.
  if (icon) o->dragIcon = *icon;
  o->dragType = dragType;
}

void fe_OutlineDisableDrag(Widget grid) {
  // Only new drags are prevented; one already under way runs on to its release.
  if (OutlineData* o = DataOf(grid)) o->dragAllowed = false;
}

// Gives the data column with the first one counted as 0, unlike the click callback, whose numbers
// are one lower.
int fe_OutlineColumnAt(Widget grid, int position) {
  OutlineData* o = DataOf(grid);
  return o && position >= 0 && position < o->columns ? o->order[position] : -1;
}
