// The editor view's caret, pointer selection and typed keys. The caret is an
// I-beam the front end draws over the document (layout never paints it); it
// does not blink. The per-context state lives here too: it is created when a
// view starts and goes with its timers when the context closes, so no timer
// ever runs on a freed context.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include <X11/Shell.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <Xm/XmIm.h>

#include "editor/edtapi.h"
#include "editor/edtinsert.h"
#include "editor/edtsizer.h"
#include "layout/layout.h"
#include "layout/lomap.h"
#include "layout/loscript.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"
#include "widgets/Cursors.h"
#include "widgets/Util.h"
#include "xcompose/xceditable.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xeslots.h"
#include "xeditor/xeview_int.h"
#include "xview/xvdraw.h"
#include "xview/xvevent.h"
#include "xview/xvscroll.h"
#include "xview/xvtext.h"

namespace {

// Allocated once and not destroyed, so code running at exit can still use it. Pointers to a state
// stay good while other views are added, up to the moment their own entry is erased.
std::unordered_map<ViewContext*, EditorViewState>& States() {
  static auto* states = new std::unordered_map<ViewContext*, EditorViewState>;
  return *states;
}

// The last position the scroll-to-caret rule asked for, for the program.
int32_t g_lastScrollX = 0, g_lastScrollY = 0;

Widget Area(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->drawingArea) : nullptr;
}

// An area that isn't realized has no window to draw in.
bool CanDraw(ViewContext* context) {
  Widget area = Area(context);
  return VorIsLiveWidget(area) && XtIsRealized(area);
}

void DrawCaret(ViewContext* context, const EditorViewState& s) {
  if (!CanDraw(context)) return;
  Widget area = Area(context);
  XGCValues values{};
  values.foreground = context->feData->defaultForeground;
  GC gc = fe_WidgetGC(area, GCForeground, &values);
  if (!gc) return;
  // The caret is kept in document coordinates and the window shows the part from the scroll
  // position on: caret x 120 with scrollX 100 is drawn at 20.
  fe_EditorDrawCaretLines(XtDisplay(area), XtWindow(area), gc, s.caretX - context->feData->scrollX,
                          s.caretY - context->feData->scrollY, s.caretWidth, s.caretHeight);
  // Sends the drawing at once, instead of when the program next waits for events.
  XFlush(XtDisplay(area));
}

// Takes the caret away by repainting the document below it. The caller must clear s.drawn first:
// the repaint ends in fe_EditorCaretAfterRepaint, which would draw a caret still marked as drawn
// straight back.
void EraseCaret(ViewContext* context, const EditorViewState& s) {
  if (!s.caretWidth || !s.caretHeight || !CanDraw(context)) return;
  // The whole line's band: the view repaints whole characters only, and a
  // caret's narrow box would leave the halves of its neighbours erased.
  FrontEndViewData* fe = context->feData;
  // Before the view has a visible width, the band just reaches past the caret's right edge.
  int32_t width = fe->visibleWidth > 0 ? fe->visibleWidth : s.caretX + s.caretWidth + 1 - fe->scrollX;
  fe_RepaintRect(context, fe->scrollX, s.caretY, width, s.caretHeight + 1);
  XFlush(XtDisplay(Area(context)));
}

// The outline of the object being resized, drawn so that drawing it again
// takes it away.
void ToggleSizingOutline(ViewContext* context, const EditorViewState& s) {
  if (!s.sizing || !CanDraw(context)) return;
  Widget area = Area(context);
  XGCValues values{};
  values.function = GXxor;
  // With exclusive-or, this value turns the background pixel into the foreground and back again,
  // which is what makes the second drawing undo the first.
  values.foreground = context->feData->defaultForeground ^ context->feData->defaultBackground;
  GC gc = fe_WidgetGC(area, GCFunction | GCForeground, &values);
  if (!gc) return;
  const EditSizingRect& r = s.sizingRect;
  // X draws a rectangle one pixel wider and higher than its size, hence the - 1: left 10 and right
  // 20 cover pixels 10 to 19. An empty or reversed side becomes 0, not a huge unsigned number.
  XDrawRectangle(XtDisplay(area), XtWindow(area), gc, r.left, r.top,
                 static_cast<unsigned>(r.right > r.left ? r.right - r.left - 1 : 0),
                 static_cast<unsigned>(r.bottom > r.top ? r.bottom - r.top - 1 : 0));
  XFlush(XtDisplay(area));
}

// A press on the edge of an image, rule or table resizes it; corners keep
// the proportions.
bool StartSizingAt(ViewContext* context, int32_t x, int32_t y) {
  // Returns true when the press has been taken for resizing, and the caller must then not start a
  // selection. Sizing is marked before the outline is drawn, as ToggleSizingOutline does nothing
  // otherwise.
  EditorViewState* s = fe_EditorState(context);
  if (!s || !EDIT_CanSizeObject(context, nullptr, x, y) ||
      !EDIT_StartSizing(context, nullptr, x, y, true, &s->sizingRect))
    return false;
  s->sizing = true;
  ToggleSizingOutline(context, *s);
  return true;
}

// Clears the id along with the timer, so a second call is harmless. A null state is accepted.
void RemoveScrollTimer(EditorViewState* s) {
  if (s && s->scrollTimer) {
    XtRemoveTimeOut(s->scrollTimer);
    s->scrollTimer = 0;
  }
}

// Goes on scrolling while the pointer is held still outside the view, when no motion events
// arrive. The pointer is moved on by the last step, the selection is extended to it, and
// fe_EditorAutoScroll sets the next timer if the point is still outside.
void AutoScrollTimer(XtPointer closure, XtIntervalId*) {
  auto* context = static_cast<ViewContext*>(closure);
  EditorViewState* s = fe_EditorState(context);
  // A timer that has fired is gone from the toolkit, so its id is forgotten before anything can
  // try to remove it.
  s->scrollTimer = 0;
  s->pointerX += s->stepX;
  s->pointerY += s->stepY;
  EDIT_DragSelection(context, s->pointerX, s->pointerY);
  fe_EditorAutoScroll(context, s->pointerX, s->pointerY);
}

void ImDestroyed(Widget w, XtPointer, XtPointer) { XmImUnregister(w); }

// The caret comes before the input method: the spot for pre-edit text is taken from the caret, and
// falls back to a fixed place while no caret is wanted or drawn.
void FocusHandler(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* context = static_cast<ViewContext*>(closure);
  if (event->type == FocusIn) {
    fe_EditorCaretFocusIn(context);
    fe_EditorImFocusIn(context);
  } else if (event->type == FocusOut) {
    fe_EditorCaretFocusOut(context);
    fe_EditorImFocusOut(context);
  }
}

// ---- The caret slots of the core ----

void ShowTextCaret(ViewContext* context, int, LO_Item* text, int32_t offset) {
  if (!context || !text || !context->ops || !context->ops->measureText) return;
  // Measured on a copy cut at the caret's offset, so the layout's own element keeps its length.
  // The offset is brought into 0 to textLength.
  LO_Item part = *text;
  int32_t length = text->text.textLength;
  part.text.textLength = static_cast<int16_t>(offset < 0 ? 0 : offset > length ? length : offset);
  LO_TextMetrics metrics{};
  context->ops->measureText(context, &part, &metrics);
  // At the start of the text the caret stands at its left edge, whatever was measured for no
  // characters.
  if (part.text.textLength == 0) metrics.width = 0;
  if (metrics.ascent + metrics.descent == 0) {
    // An empty text run: the whole run's font gives the height.
    LO_Item whole = *text;
    LO_TextMetrics font{};
    context->ops->measureText(context, &whole, &font);
    metrics.ascent = font.ascent;
    metrics.descent = font.descent;
  }
  int32_t height = metrics.ascent + metrics.descent;
  // If the font gives no height either, the element's own height is used.
  if (height <= 0) height = text->any.height;
  // The box is 5 wide with its stem 2 from the left. Text at 100 with 40 pixels before the caret
  // gives a box at 137 and a stem at 139, the same x that CaretPosition reports.
  fe_EditorSetCaretRect(context, text->any.x + text->any.xOffset + metrics.width - 3, text->any.y + text->any.yOffset,
                        5, height);
  fe_EditorShowCaret(context);
}

// Position 0 is a narrow caret before the element, 1 one after it, and any other value spans the
// whole width. An element at 50, 100 wide with border 2, gives x 49, x 154, or a box 104 wide at
// 50.
void ShowBoxCaret(ViewContext* context, LO_Item* element, int position, int32_t border) {
  if (!context || !element) return;
  int32_t left = element->any.x + element->any.xOffset;
  int32_t width = element->any.width + 2 * border;
  int32_t x = position == 0 ? left - 1 : position == 1 ? left + width : left;
  int32_t w = position == 0 || position == 1 ? 5 : width;
  fe_EditorSetCaretRect(context, x, element->any.y + element->any.yOffset, w, element->any.height + 2 * border);
  fe_EditorShowCaret(context);
}

void ShowImageCaret(ViewContext* context, LO_Item* image, int position) {
  // The border is read before ShowBoxCaret tests for null, so the test is needed here too.
  ShowBoxCaret(context, image, position, image ? image->image.borderWidth : 0);
}
void ShowElementCaret(ViewContext* context, LO_Item* element, int position) {
  ShowBoxCaret(context, element, position, 0);
}

void DropCaret(ViewContext* context) {
  if (!context) return;
  EditorViewState* s = fe_EditorState(context);
  if (s->drawn) {
    // Cleared first, so that the repaint in EraseCaret doesn't bring the caret back.
    s->drawn = false;
    EraseCaret(context, *s);
  }
  s->drawn = s->wanted = false;
}

// Gives the caret's x and vertical extent for a position without moving or drawing the caret.
// Returns 0, with the outputs untouched, when there is no element or its text can't be measured.
int CaretPosition(ViewContext* context, const EditorCaretPosition* position, int32_t* x, int32_t* top,
                  int32_t* bottom) {
  if (!context || !position || !position->element) return 0;
  LO_Item* e = position->element;
  int32_t at = 0;
  if (e->type == LO_TEXT) {
    if (!e->text.text || !context->ops || !context->ops->measureText) return 0;
    LO_Item part = *e;
    int32_t n = position->offset < 0 ? 0 : position->offset;
    if (n > e->text.textLength) n = e->text.textLength;
    part.text.textLength = static_cast<int16_t>(n);
    LO_TextMetrics metrics{};
    // At offset 0 nothing is measured and the width stays 0.
    if (n > 0) context->ops->measureText(context, &part, &metrics);
    at = e->any.x + e->any.xOffset + metrics.width - 1;
  } else {
    int32_t border = e->type == LO_IMAGE ? e->image.borderWidth : 0;
    // Elements other than text have two places, before and after; any offset but 0 means after.
    at = position->offset == 0 ? e->any.x - 1 : e->any.x + 2 * border + e->any.width;
  }
  *x = at;
  *top = e->any.y;
  *bottom = e->any.y + e->any.height;
  return 1;
}

// The visible part in document coordinates, or four zeros for a context without a view.
void ViewRect(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  *x = fe ? fe->scrollX : 0;
  *y = fe ? fe->scrollY : 0;
  *width = fe ? fe->visibleWidth : 0;
  *height = fe ? fe->visibleHeight : 0;
}

// The band a relayout changed, clipped to the visible part; a negative
// height runs to the end of the document.
void RepaintFrom(ViewContext* context, int32_t top, int32_t height) {
  if (!context || !context->feData) return;
  FrontEndViewData* fe = context->feData;
  int32_t s = fe->scrollY, v = fe->visibleHeight;
  if (height < 0) height = fe->docHeight > v ? fe->docHeight : v;
  // Bands wholly above or below the visible part need no painting.
  if (top + height < s || top > s + v) return;
  // With the view at 100 and a band from 50, 100 high, the 50 hidden pixels are cut off and 50 are
  // painted from 100 on.
  if (top < s) {
    height -= s - top;
    top = s;
  }
  // The layout under the caret may have moved, so the caret goes before the repaint. It isn't put
  // back here; whoever places it next shows it.
  fe_EditorHideCaret(context);
  int32_t band = height < s + v - top ? height : s + v - top;
  int32_t width = fe->docWidth > fe->visibleWidth ? fe->docWidth : fe->visibleWidth;
  fe_RepaintRect(context, 0, top, width, band);
}

}  // namespace

// Looking up a state also creates it, so the result is null only for a null context. Asking again
// after fe_EditorForgetState would make a new, empty entry; code that must not do that searches
// States() itself.
EditorViewState* fe_EditorState(ViewContext* context) { return context ? &States()[context] : nullptr; }

// Removes the timer and the focus handler before the state goes, as both carry the context as
// their closure. Pointers to this state are dead afterwards.
void fe_EditorForgetState(ViewContext* context) {
  auto it = States().find(context);
  if (it == States().end()) return;
  RemoveScrollTimer(&it->second);
  // The shell may already be destroyed when the context closes, so it is checked before the
  // handler is removed. The mask, procedure and closure have to match those used in
  // fe_EditorViewStart.
  if (it->second.focusHandler && context->feData && VorIsLiveWidget(reinterpret_cast<Widget>(context->feData->shell)))
    XtRemoveEventHandler(reinterpret_cast<Widget>(context->feData->shell), FocusChangeMask, False, FocusHandler,
                         context);
  States().erase(it);
}

// Draws the I-beam as a top bar, a stem and a bottom bar, and returns the width used. An even
// width grows by one so that the stem is in the middle: 4 becomes 5, with the stem at offset 2.
// Line ends are included in X, hence the - 1.
int fe_EditorDrawCaretLines(Display* display, Drawable window, GC gc, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
  if (width % 2 == 0) ++width;
  XDrawLine(display, window, gc, x, y, x + width - 1, y);
  XDrawLine(display, window, gc, x + width / 2, y, x + width / 2, y + height - 1);
  XDrawLine(display, window, gc, x, y + height - 1, x + width - 1, y + height - 1);
  return width;
}

void fe_EditorSetCaretRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  EditorViewState* s = fe_EditorState(context);
  if (!s) return;
  bool differs = s->caretX != x || s->caretY != y || s->caretWidth != width || s->caretHeight != height;
  // The caret has to be erased while the old rectangle is still stored, since that is the area
  // EraseCaret repaints. Hiding also drops the wish for a caret, so fe_EditorShowCaret must
  // follow.
  if (differs && s->drawn) fe_EditorHideCaret(context);
  s->caretX = x;
  s->caretY = y;
  s->caretWidth = width;
  s->caretHeight = height;
  // Scrolling belongs before showing, so that the caret is drawn once, at its final place in the
  // window.
  fe_EditorScrollToCaret(context);
}

// A caret that is already drawn isn't drawn again, but the input method still gets the new spot.
void fe_EditorShowCaret(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s) return;
  s->wanted = true;
  if (!s->drawn) {
    s->drawn = true;
    DrawCaret(context, *s);
  }
  fe_EditorImSetSpot(context);
}

void fe_EditorHideCaret(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s) return;
  s->wanted = false;
  if (s->drawn) {
    // Marked as gone before the repaint, which would otherwise redraw it.
    s->drawn = false;
    EraseCaret(context, *s);
  }
}

void fe_EditorCaretFocusIn(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  // A caret that is wanted or drawn already needs nothing from the focus.
  if (!s || s->wanted || s->drawn) return;
  s->wanted = s->drawn = true;
  DrawCaret(context, *s);
}

void fe_EditorCaretFocusOut(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || !s->wanted) return;
  s->wanted = false;
  if (s->drawn) {
    s->drawn = false;
    EraseCaret(context, *s);
  }
}

// Forgets the caret without repainting, for a view that is starting and whose old caret is of no
// more interest. Use fe_EditorHideCaret to take a visible one off the screen.
void fe_EditorClearCaretState(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s) return;
  s->caretX = s->caretY = s->caretWidth = s->caretHeight = 0;
  s->drawn = s->wanted = false;
}

void fe_EditorCaretAfterRepaint(ViewContext* context, int32_t, int32_t top, int32_t, int32_t height) {
  // Every repaint of an editor view comes here: a view with no caret state
  // gets none made for it.
  auto it = States().find(context);
  if (it == States().end() || !it->second.drawn) return;
  EditorViewState* s = &it->second;
  // Tests the caret's top and bottom ends against the repainted band. Drawing over a caret that is
  // still there does no harm, as the lines are plain and not exclusive-or.
  auto inBand = [&](int32_t y) { return y > top && y <= top + height; };
  if (inBand(s->caretY) || inBand(s->caretY + s->caretHeight)) DrawCaret(context, *s);
}

// Used for both axes: gives the scroll position that keeps the caret 20 pixels from the far edge
// and 10 from the near one. With origin 0, visible 400 and document 1000, a caret at 390 of size
// 15 ends at 405, past 380, and gives 25. With origin 300, a caret at 305 gives 295.
int32_t fe_EditorCaretScrollTarget(int32_t origin, int32_t visible, int32_t document, int32_t caret, int32_t size) {
  // The far edge compares unsigned: a caret above a negative origin counts
  // as far below it.
  if (static_cast<uint32_t>(caret + size) > static_cast<uint32_t>(origin + visible - 20)) {
    int32_t to = caret + size - visible + 20;
    // Stops at the end of the document. If the document is smaller than the view this goes
    // negative, and the next line makes it 0.
    if (to + visible > document) to = document - visible;
    return to < 0 ? 0 : to;
  }
  if (caret < origin + 10) {
    int32_t to = caret - 10;
    return to < 0 ? 0 : to;
  }
  return origin;
}

void fe_EditorScrollToCaret(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || !context->feData) return;
  FrontEndViewData* fe = context->feData;
  // A view that hasn't been given a size yet has no edges to scroll against.
  if (fe->visibleHeight <= 0 || fe->visibleWidth <= 0) return;
  int32_t y = fe_EditorCaretScrollTarget(fe->scrollY, fe->visibleHeight, fe->docHeight, s->caretY, s->caretHeight);
  int32_t x = fe_EditorCaretScrollTarget(fe->scrollX, fe->visibleWidth, fe->docWidth, s->caretX, s->caretWidth);
  // Nothing is scrolled when the view is there already, or when the target equals the last one
  // asked for. That last target is shared by the program's views.
  if ((x == fe->scrollX && y == fe->scrollY) || (x == g_lastScrollX && y == g_lastScrollY)) {
    g_lastScrollX = x;
    g_lastScrollY = y;
    return;
  }
  // Erased before the move, because EraseCaret works from the scroll position at which the caret
  // was drawn.
  if (s->drawn) fe_EditorHideCaret(context);
  fe_FlushExposures(context);
  fe_ScrollViewTo(context, x, y);
  g_lastScrollX = x;
  g_lastScrollY = y;
}

// Scrolls when a drag leaves the view at the top or bottom and sets a timer to carry on. The step
// is the distance outside: with the view showing 0 to 400, a pointer at 410 scrolls to 10, and 100
// ms later the timer moves the pointer to 420 and the view to 20.
void fe_EditorAutoScroll(ViewContext* context, int32_t x, int32_t y) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || !context->feData) return;
  FrontEndViewData* fe = context->feData;
  RemoveScrollTimer(s);
  s->stepX = s->stepY = 0;
  bool scroll = false;
  int32_t top = fe->scrollY;
  // Compared unsigned, so a negative y, above the start of the document, counts as very large and
  // starts no scrolling here.
  if (static_cast<uint32_t>(y) < static_cast<uint32_t>(fe->scrollY)) {
    s->pointerX = x;
    s->pointerY = y;
    s->stepY = y - fe->scrollY;
    top = y;
    scroll = true;
  } else if (y > fe->scrollY + fe->visibleHeight) {
    s->pointerX = x;
    s->pointerY = y;
    s->stepY = y - (fe->scrollY + fe->visibleHeight);
    top = y - fe->visibleHeight;
    scroll = true;
  }
  // Back inside the view: the old timer is already removed and no new one is set, which ends the
  // scrolling.
  if (!scroll) return;
  fe_FlushExposures(context);
  fe_ScrollViewTo(context, fe->scrollX, top < 0 ? 0 : top);
  Widget area = Area(context);
  // A toolkit timer fires once, so AutoScrollTimer comes back through this function for the next
  // step.
  if (area) s->scrollTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(area), 100, AutoScrollTimer, context);
}

static void SetupInputMethod(ViewContext* context);

// May run again for the same context: the old timer is removed, the flag keeps the focus handler
// from being added twice, and the caret starts empty.
void fe_EditorViewStart(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s) return;
  RemoveScrollTimer(s);
  if (context->type == VC_Editor && !s->focusHandler && context->feData && context->feData->shell) {
    XtAddEventHandler(reinterpret_cast<Widget>(context->feData->shell), FocusChangeMask, False, FocusHandler, context);
    s->focusHandler = true;
  }
  SetupInputMethod(context);
  fe_EditorClearCaretState(context);
}

// Reads the application resource on each call, with true as the default and also as the answer
// while there is no top-level shell.
bool fe_EditorImInputEnabled() {
  Widget top = fe_TopLevelShell();
  if (!top) return true;
  Boolean value = True;
  XtResource r = {const_cast<char*>("editorImInputEnabled"),
                  const_cast<char*>("EditorImInputEnabled"),
                  XtRBoolean,
                  sizeof(Boolean),
                  0,
                  XtRImmediate,
                  reinterpret_cast<XtPointer>(True)};
  // The value itself is the base address, which is why the resource's offset is 0.
  XtGetApplicationResources(top, &value, &r, 1, nullptr, 0);
  return value;
}

// The place for pre-edit text in window coordinates, near the lower right of the caret. Caret x
// 137 with width 5 and scrollX 100 gives 42; y 50 with height 14 and no scrolling gives 62.
// Without a caret the fixed spot 0, 16 is used.
XPoint fe_EditorImSpotLocation(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  XPoint spot = {0, 16};
  if (!s || !context->feData || (!s->wanted && !s->drawn)) return spot;
  spot.x = static_cast<short>(s->caretX + s->caretWidth - context->feData->scrollX);
  spot.y = static_cast<short>(s->caretY + s->caretHeight - context->feData->scrollY - 2);
  return spot;
}

void fe_EditorImRegister(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  Widget area = Area(context);
  // Registration happens once per view, but the colours and the spot below are passed on at every
  // call.
  if (!s || !area || !fe_EditorImInputEnabled()) return;
  if (!s->imRegistered) {
    // A pre-edit area may need the shell to grow.
    if (context->feData->shell)
      XtVaSetValues(reinterpret_cast<Widget>(context->feData->shell), XtNallowShellResize, True, nullptr);
    XmImRegister(area, 0);
    // The input method's record of the area must go before the area.
    XtAddCallback(area, XmNdestroyCallback, ImDestroyed, nullptr);
    s->imRegistered = true;
  }
  Pixel background = 0, foreground = 0;
  XtVaGetValues(area, XmNbackground, &background, XmNforeground, &foreground, nullptr);
  XPoint spot = fe_EditorImSpotLocation(context);
  XmImVaSetValues(area, XmNbackground, background, XmNforeground, foreground, XmNspotLocation, &spot, nullptr);
}

// Sets the spot through the focus call of the Motif input method, so it also tells the method that
// the area has the focus.
void fe_EditorImSetSpot(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  Widget area = Area(context);
  if (!s || !s->imRegistered || !area || !fe_EditorImInputEnabled()) return;
  XPoint spot = fe_EditorImSpotLocation(context);
  XmImVaSetFocusValues(area, XmNspotLocation, &spot, nullptr);
}

void fe_EditorImFocusIn(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  Widget area = Area(context);
  if (!s || !s->imRegistered || !area || !fe_EditorImInputEnabled()) return;
  fe_EditorImSetSpot(context);
  // Sends the shell's keys to the document area.
  if (Widget top = reinterpret_cast<Widget>(context->feData->shell)) XtSetKeyboardFocus(top, area);
}

void fe_EditorImFocusOut(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  Widget area = Area(context);
  if (!s || !s->imRegistered || !area || !fe_EditorImInputEnabled()) return;
  // The counterpart of the focus-in call; the registration itself stays until the area is
  // destroyed.
  XmImUnsetFocus(area);
}

// Used when a view starts and also installed as a slot for the core, so it has to work for an area
// that is registered already.
static void SetupInputMethod(ViewContext* context) {
  Widget area = Area(context);
  if (!area) return;
  fe_EditorImRegister(context);
  // An editor window's keys go to its document; a composition window
  // keeps the focus where the user put it.
  if (context->type == VC_Editor && context->feData->shell)
    XtSetKeyboardFocus(reinterpret_cast<Widget>(context->feData->shell), area);
}

// Owning or giving up a selection needs a server time. Key and button events carry their own; for
// others the last time the toolkit saw is used, and CurrentTime just when there is no area.
Time fe_EditorEventTime(ViewContext* context, XEvent* event) {
  if (event && (event->type == KeyPress || event->type == KeyRelease)) return event->xkey.time;
  if (event && (event->type == ButtonPress || event->type == ButtonRelease)) return event->xbutton.time;
  Widget area = Area(context);
  return area ? XtLastTimestampProcessed(XtDisplay(area)) : CurrentTime;
}

void fe_EditorSelectAt(ViewContext* context, XEvent* event) {
  Widget area = Area(context);
  if (!area || !event) return;
  Widget top = reinterpret_cast<Widget>(context->feData->shell);
  Display* display = XtDisplay(area);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The window takes the X focus if something else has it, as keys wouldn't reach the area
  // otherwise.
  if (top && XtIsRealized(top) && focus != XtWindow(top)) {
    XSetInputFocus(display, XtWindow(top), RevertToPointerRoot, XtLastTimestampProcessed(display));
    XmUpdateDisplay(top);
  }
  // Keys go to the area from now on, also where another field of the
  // window (a composition's subject) had them.
  if (!XmProcessTraversal(area, XmTRAVERSE_CURRENT) && top) XtSetKeyboardFocus(top, area);
  // Hands the area a made-up FocusIn, so that its handlers run as they would if the server had
  // reported the focus.
  if (XtIsRealized(area)) {
    XEvent in{};
    in.xfocus.type = FocusIn;
    in.xfocus.display = display;
    in.xfocus.window = XtWindow(area);
    in.xfocus.mode = NotifyNormal;
    in.xfocus.detail = NotifyAncestor;
    XtDispatchEvent(&in);
  }
  int32_t x = 0, y = 0;
  fe_EventLOCoords(context, event, &x, &y);
  // The old selection is given up before the press begins something new, be it a resize or a
  // selection.
  fe_EditorDisownSelection(context, fe_EditorEventTime(context, event));
  if (StartSizingAt(context, x, y)) return;
  EDIT_StartSelection(context, x, y);
}

namespace {

// The selected part of a text end: its characters first..last measured by
// the view; an end without text stands on its neighbouring text element.
bool TextBox(ViewContext* context, LO_Item* e, int32_t first, int32_t last, LYR_Rect* box) {
  if (!e || e->type != LO_TEXT || e->text.textLength <= 0 || !context->ops || !context->ops->getTextFrame) return false;
  if (first < 0) first = 0;
  // Both ends are inclusive, and a negative or too large end means the last character: 0 and -1 on
  // 5 characters measure 0 to 4.
  if (last < 0 || last >= e->text.textLength) last = e->text.textLength - 1;
  if (first > last) return false;
  *box = LYR_Rect{};
  context->ops->getTextFrame(context, e, first, last, box);
  return true;
}

// Points on the border itself don't count as inside.
bool Inside(const LYR_Rect& r, int32_t x, int32_t y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }

}  // namespace

// Walks the elements from the start of the selection to its end and tests the point against each
// measured box. The two ends count just for their selected characters; elements between them count
// with their full box.
bool fe_EditorPointInSelection(ViewContext* context, int32_t x, int32_t y) {
  if (!context || !LO_HaveSelection(context)) return false;
  LO_Item *start = nullptr, *end = nullptr;
  int32_t so = 0, eo = 0;
  LO_QuerySelectionEnds(context, &start, &end, &so, &eo, nullptr);
  if (!start || !end) return false;
  // Ends without text measure on the text beside them, whole.
  LO_Item* first = start;
  int32_t firstFrom = so;
  if (first->type == LO_TEXT && first->text.textLength <= 0) {
    while (first && first != end && (first->type != LO_TEXT || first->text.textLength <= 0)) first = first->any.next;
    // The offset belonged to the empty element, so the neighbour is measured from its beginning.
    firstFrom = 0;
  }
  LO_Item* last = end;
  int32_t lastTo = eo;
  if (last->type == LO_TEXT && last->text.textLength <= 0) {
    while (last && last != start && (last->type != LO_TEXT || last->text.textLength <= 0)) last = last->any.prev;
    // A negative end stands for the neighbour's last character in TextBox.
    lastTo = -1;
  }
  for (LO_Item* e = start; e; e = e->any.next) {
    LYR_Rect box{};
    bool measured = false;
    if (e->type == LO_LINEFEED) {
      // Line breaks have no box of their own.
    } else if (e->type == LO_TEXT && (e == first || e == last)) {
      int32_t from = e == first ? firstFrom : 0;
      int32_t to = e == last ? lastTo : -1;
      measured = TextBox(context, e, from, to, &box);
    } else if (e->type != LO_TEXT || e->text.textLength > 0 || (e != start && e != end)) {
      box.left = e->any.x + e->any.xOffset;
      box.top = e->any.y + e->any.yOffset;
      box.right = box.left + e->any.width;
      box.bottom = box.top + e->any.height;
      measured = true;
    }
    if (measured && Inside(box, x, y)) return true;
    // Tested after the box, so the last element is still included.
    if (e == end) break;
  }
  return false;
}

bool fe_EditorPointInSelectionAlias(ViewContext* context, int32_t x, int32_t y) {
  return fe_EditorPointInSelection(context, x, y);
}

void fe_EditorSelectGrab(ViewContext* context, XEvent* event) {
  // A new press ends any scrolling left over from an earlier drag, even when the press is then
  // refused.
  RemoveScrollTimer(fe_EditorState(context));
  if (!context || !event) return;
  // A busy view answers with the bell and leaves the selection as it is.
  if (context->feData && (context->feData->busy || context->editorBusy)) {
    if (Widget area = Area(context)) XBell(XtDisplay(area), 0);
    return;
  }
  int32_t x = 0, y = 0;
  fe_EventLOCoords(context, event, &x, &y);
  if (StartSizingAt(context, x, y)) return;
  EDIT_BeginSelection(context, x, y);
  fe_EditorDisownSelection(context, fe_EditorEventTime(context, event));
}

void fe_EditorSelectExtend(ViewContext* context, XEvent* event) {
  RemoveScrollTimer(fe_EditorState(context));
  if (!context || !event) return;
  int32_t x = 0, y = 0;
  fe_EventLOCoords(context, event, &x, &y);
  EditorViewState* s = fe_EditorState(context);
  if (s->sizing) {
    EditSizingRect moved;
    if (EDIT_GetSizingRect(context, x, y, true, &moved)) {
      // The outline is removed at the old rectangle before the new one is stored, then drawn
      // there. Changing the rectangle first would leave the old outline on the screen.
      ToggleSizingOutline(context, *s);
      s->sizingRect = moved;
      ToggleSizingOutline(context, *s);
    }
    return;
  }
  // Scrolls first, then extends the selection to the pointer, and claims the primary selection
  // last, when there is something to own.
  fe_EditorAutoScroll(context, x, y);
  EDIT_DragSelection(context, x, y);
  fe_EditorOwnPrimary(context, fe_EditorEventTime(context, event));
}

void fe_EditorSelectEnd(ViewContext* context, XEvent* event) {
  if (!context) return;
  fe_PromoteContext(context);
  RemoveScrollTimer(fe_EditorState(context));
  EditorViewState* s = fe_EditorState(context);
  if (s->sizing) {
    // Takes away the last outline while sizing is still marked; once the flag is cleared this call
    // would do nothing.
    ToggleSizingOutline(context, *s);
    // The size is where the button came up: the motion before it may have
    // been merged away or never reported.
    int32_t x = 0, y = 0;
    EditSizingRect moved;
    // Coordinates are read from button events alone; with another event or none, the last
    // rectangle stands.
    if (event && (event->type == ButtonRelease || event->type == ButtonPress)) {
      fe_EventLOCoords(context, event, &x, &y);
      if (EDIT_GetSizingRect(context, x, y, true, &moved)) s->sizingRect = moved;
    }
    s->sizing = false;
    EDIT_EndSizing(context);
    return;
  }
  EDIT_EndSelection(context);
  // The event may be null here; fe_EditorEventTime then falls back to the toolkit's last time.
  fe_EditorOwnPrimary(context, fe_EditorEventTime(context, event));
}

void fe_EditorKeyInput(ViewContext* context, Widget widget, XEvent* event) {
  Widget area = Area(context);
  if (!area || !event || event->type != KeyPress) return;
  if (widget != area) {
    // Keys meant for a text field of the chrome stay there; anything else
    // of the window hands the focus to the page and is typed there.
    if (widget && (XmIsText(widget) || XmIsTextField(widget))) return;
    if (Widget top = reinterpret_cast<Widget>(context->feData->shell)) XtSetKeyboardFocus(top, area);
  }
  // 512 bytes for the input method and one for the terminator added below.
  char buffer[513];
  KeySym key = NoSymbol;
  int status = 0;
  int length = XmImMbLookupString(area, &event->xkey, buffer, 512, &key, &status);
  // On overflow the length tells the size that was needed, not what was written, so the buffer
  // can't be used. Keys that produce no text, such as modifiers, end here as well.
  if (status == XBufferOverflow || length > 512 || length < 1) return;
  buffer[length] = '\0';
  // The keyboard speaks the locale's charset, the document its own.
  char* text = fe_TextFromLocale(FE_DocCharsetOf(context), buffer);
  if (!text || !*text) {
    // The conversion may hand back the buffer itself, which must not be freed.
    if (text != buffer) free(text);
    return;
  }
  int result = 0;
  // A single byte goes through the editor's key handling, a longer string is inserted as text. The
  // cast keeps bytes from 0x80 up from becoming negative.
  if (text[1] == '\0') result = EDIT_KeyDown(context, static_cast<uint8_t>(text[0]));
  else result = EDIT_InsertPlainText(context, text);
  if (text != buffer) free(text);
  if (result) fe_EditorShowEditError(context, result);
}

namespace {
// The element under the pointer at the last motion, and whether the status
// text built for it carries the pointer's place (rebuilt on every motion).
LO_Item* g_motionElement = nullptr;
bool g_motionCoords = false;

// Action procedures are given just a widget, so the context is found by searching the live ones
// for its drawing area. Null means the widget is no view's area.
ViewContext* ContextOfArea(Widget area) {
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->feData && reinterpret_cast<Widget>(c->feData->drawingArea) == area) return c;
  return nullptr;
}
}  // namespace

// Finds the address the status line shows for a point on an image: first an area of its
// client-side map, then its plain link, then a server-side map with the point added. Sets coords
// for the last case alone, where the text changes with every motion.
std::string fe_EditorAreaAddress(ViewContext* context, LO_Item* image, int32_t x, int32_t y, bool* coords) {
  *coords = false;
  if (!image || image->type != LO_IMAGE) return {};
  const LO_ImageElement& im = image->image;
  // The point inside the picture, without the border: with the image at 10 and a border of 2,
  // pointer x 50 gives 38.
  int32_t ix = x - (im.any.x + im.any.xOffset + im.borderWidth);
  int32_t iy = y - (im.any.y + im.any.yOffset + im.borderWidth);
  if (im.mapName) {
    LO_LinkRecord* area = LO_MapAreaAtPoint(context, image, ix, iy);
    // A miss in the map falls through to the server-side case below.
    if (area && area->address && *area->address) return area->address;
  } else if (im.anchor && im.anchor->address && *im.anchor->address && !(im.dataFlags & LO_IMG_ISMAP)) {
    return im.anchor->address;
  }
  // A server-side map: its address with the point on the image.
  if (!(im.dataFlags & LO_IMG_ISMAP) || !im.anchor || !im.anchor->address || !*im.anchor->address) return {};
  char point[32];
  snprintf(point, sizeof point, ",%d,%d", ix, iy);
  *coords = true;
  // The address is shortened before the point is added, so a long one doesn't push the coordinates
  // out.
  return fe_AbbreviateMiddle(im.anchor->address, 81) + point;
}

void fe_EditorMotion(Widget widget, XEvent* event, String*, Cardinal*) {
  ViewContext* context = ContextOfArea(widget);
  if (!context || !context->isEditor || !event || event->type != MotionNotify) return;
  int32_t x = 0, y = 0;
  fe_EventLOCoords(context, event, &x, &y);
  LO_Item* element = LO_HitTestElement(context, x, y, nullptr);
  // Nothing changes while the pointer stays on one element, unless the text shows coordinates.
  if (element == g_motionElement && !g_motionCoords) return;
  g_motionElement = element;
  g_motionCoords = false;
  EditorViewState* s = fe_EditorState(context);
  Display* display = XtDisplay(widget);
  // Looked up once per view and kept in its state.
  if (s && !s->textCursor) {
    s->textCursor = VorSharedCursor(widget, "xterm");
    s->busyCursor = VorSharedCursor(widget, "watch");
  }
  std::string status;
  // None lets the window show its parent's cursor, which is what elements other than text get.
  Cursor cursor = None;
  if (element && element->type == LO_TEXT) {
    cursor = s ? s->textCursor : None;
    if (element->text.anchor && element->text.anchor->address) status = element->text.anchor->address;
  } else if (element && element->type == LO_IMAGE) {
    status = fe_EditorAreaAddress(context, element, x, y, &g_motionCoords);
  }
  FrontEndViewData* fe = context->feData;
  if (s && fe && (fe->busy || context->editorBusy)) cursor = s->busyCursor;
  if (XtIsRealized(widget)) XDefineCursor(display, XtWindow(widget), cursor);
  // An empty text is passed on too, which clears the address of the element just left.
  fe_ShowFrameStatus(context, status.c_str());
}

// Builds the call as text for a message: names[0] "editor-motion" with arguments a and b gives
// "editor-motion(a,b)". An index out of range gives "<unknown>", and a null argument an empty
// place between the commas.
std::string fe_FormatActionCall(const char* const* names, int nameCount, int action, char** args, int count) {
  std::string text = action >= 0 && action < nameCount && names[action] ? names[action] : "<unknown>";
  text += "(";
  for (int i = 0; i < count && args; ++i) {
    if (i) text += ",";
    text += args[i] ? args[i] : "";
  }
  return text + ")";
}

void fe_EditorActionError(ViewContext* context, int action, char** args, int count) {
  static const char* const kActions[] = {"editor-motion"};
  std::string call = fe_FormatActionCall(kActions, 1, action, args, count);
  char text[1100];
  // The call is cut at 1000 characters, which with the fixed words fits the buffer.
  snprintf(text, sizeof text, "Invalid window type for action handler: %.1000s", call.c_str());
  if (context) FE_ShowAlert(context, text);
  else fprintf(stderr, "%s\n", text);
}

void fe_EditorTab(ViewContext* context, bool forward, bool insert) {
  int result = EDIT_Tab(context, forward, insert);
  if (result) fe_EditorShowEditError(context, result);
}

// The caret and view slots the core and layout call.
void fe_InstallEditorInputMethodSlot() {
  // Starts with every slot empty, so just the one set here is filled.
  FE_EditorWindowOps ops{};
  ops.setupInputMethod = SetupInputMethod;
  FE_InstallEditorWindowOps(ops);
}

void fe_InstallEditorCaretSlots() {
  FE_EditorViewOps ops{};
  ops.editorShowTextCaret = ShowTextCaret;
  ops.editorShowImageCaret = ShowImageCaret;
  ops.editorShowElementCaret = ShowElementCaret;
  ops.editorDropCaret = DropCaret;
  ops.editorCaretPosition = CaretPosition;
  ops.editorViewRect = ViewRect;
  // The same function serves both slots, as each asks for the visible rectangle.
  ops.editorViewGeometry = ViewRect;
  ops.editorRepaintFrom = RepaintFrom;
  ops.editorCaretAfterRepaint = fe_EditorCaretAfterRepaint;
  FE_InstallEditorViewOps(ops);
}
