// Frame cells: the child windows a frameset document divides its view into.
// Each cell is a context of its own (listed live, a child of the frameset's
// context) whose form sits in the parent's drawing area at the cell's place
// and holds an ordinary document view. Layout makes the cells when it has
// laid out the frameset and moves them when an edge is dragged; a new
// document in the parent, or the parent going, takes them apart (layout has
// kept what they showed by then).
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/PanedW.h>

#include "docscript/lkscript.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/xp_list.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "xview/xvcolor.h"
#include "xview/xvscroll.h"
#include "xview/xvshell.h"

namespace {

// The 2-pixel border drawn around a cell that has one.
constexpr int kCellBorder = 2;

Widget W(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }

Dimension Side(int32_t v, bool border) {
  int32_t s = border ? v - 2 * kCellBorder : v;
  return static_cast<Dimension>(s > 1 ? s : 1);
}

void CopyParentLook(FrontEndViewData* fe, const FrontEndViewData* from) {
  fe->shell = from->shell;
  fe->colormap = from->colormap;
  fe->backgroundPixel = fe->defaultBackground = from->defaultBackground;
  fe->defaultForeground = from->defaultForeground;
  fe->shadowPixel = from->shadowPixel;
  fe->linkPixel = from->linkPixel;
  fe->vlinkPixel = from->vlinkPixel;
  fe->alinkPixel = from->alinkPixel;
  fe->topShadowPixel = from->topShadowPixel;
  fe->bottomShadowPixel = from->bottomShadowPixel;
  fe->selectionForeground = from->selectionForeground;
  fe->selectionBackground = from->selectionBackground;
  fe->docCharset = from->docCharset;
  fe->lineHeight = from->lineHeight > 0 ? from->lineHeight : 17;
  fe->frontEndObject = from->frontEndObject;
  fe->iconColorsAllocated = from->iconColorsAllocated;
}

// The request that fills the cell: the entry it showed (form values and
// scroll position come with it), else its address.
URLRecord* FirstLoad(ViewContext* cell, HistoryEntry* entry, const char* address, int32_t reloadMethod) {
  URLRecord* url = entry ? SHL_URLFromEntry(cell, entry) : nullptr;
  if (!url && address && *address) url = NET_AllocURLRecord(address, reloadMethod);
  if (url) url->reloadMethod = reloadMethod;
  return url;
}

}  // namespace

namespace {

ViewContext* TopOf(ViewContext* c) {
  while (c && c->isGridCell && c->gridParent) c = c->gridParent;
  return c;
}

unsigned long HighlightOf(ViewContext* cell) {
  Pixel pixel = 0;
  ViewContext* parent = cell->gridParent;
  if (parent && parent->feData && parent->feData->drawingArea)
    XtVaGetValues(W(parent->feData->drawingArea), XmNhighlightColor, &pixel, nullptr);
  return pixel;
}

void SetBorder(ViewContext* cell, bool focused) {
  FrontEndViewData* fe = cell->feData;
  Widget form = fe ? W(fe->form) : nullptr;
  if (!form || form->core.being_destroyed || form->core.border_width == 0) return;
  FrontEndViewData* pfe = cell->gridParent ? cell->gridParent->feData : nullptr;
  unsigned long pixel = focused ? HighlightOf(cell) : pfe ? pfe->bottomShadowPixel : fe->bottomShadowPixel;
  XtVaSetValues(form, XmNborderColor, pixel, nullptr);
}

void MakeCompositor(ViewContext* cell) {
  fe_RealizeDocumentView(cell);
  fe_ShellNoteViewSize(cell);
  cell->compositor = fe_ShellMakeViewCompositor(cell);
}

}  // namespace

ViewContext* fe_FocusedFrameCell(ViewContext* context) {
  if (!context) return nullptr;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor))) {
    if (cell->feData && cell->feData->focusedCell) return cell;
    if (ViewContext* inner = fe_FocusedFrameCell(cell)) return inner;
  }
  return nullptr;
}

void fe_SetFocusedCell(ViewContext* cell) {
  if (!cell || !cell->isGridCell || !cell->feData) return;
  ViewContext* old = fe_FocusedFrameCell(TopOf(cell));
  if (old == cell) return;
  if (old) {
    lk_PostDocumentEvent(old, 0x2000, nullptr, nullptr, 0, 0);
    old->feData->focusedCell = 0;
    SetBorder(old, false);
  }
  lk_PostDocumentEvent(cell, 0x1000, nullptr, nullptr, 0, 0);
  cell->feData->focusedCell = 1;
  SetBorder(cell, true);
}

static ViewContext* MakeGridWindowSlot(ViewContext* parent, ViewHistory* savedHistory, HistoryEntry* entry, int32_t x,
                                       int32_t y, int32_t width, int32_t height, const char* address, const char* name,
                                       int32_t scrolling, int32_t reloadMethod, bool noBorder) {
  FrontEndViewData* pfe = parent ? parent->feData : nullptr;
  if (!pfe || !pfe->drawingArea || !pfe->shell || W(pfe->drawingArea)->core.being_destroyed) return nullptr;
  ViewContext* cell = fe_MakeContext(parent->type, W(pfe->shell));
  if (!cell) return nullptr;
  FrontEndViewData* fe = cell->feData;
  cell->isGridCell = 1;
  cell->gridParent = parent;
  cell->layoutScale = parent->layoutScale;
  cell->pixelsPerPointX = parent->pixelsPerPointX;
  cell->pixelsPerPointY = parent->pixelsPerPointY;
  cell->scriptingOn = parent->scriptingOn;
  cell->inheritedFlag = parent->inheritedFlag;
  if (name && *name) cell->name = strdup(name);
  CopyParentLook(fe, pfe);
  fe->scrollingMode = scrolling;
  // A cell has no view of its own to enable its bars.
  fe->scrollbarsActive = 1;
  if (savedHistory) {
    SHL_FreeList(cell);
    cell->history = *savedHistory;
    free(savedHistory);
  }
  fe_ShellAddLiveContext(cell);  // also makes it one of the parent's cells

  Widget area = W(pfe->drawingArea);
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, area, XmNx, static_cast<Position>(x), XmNy,
                                 static_cast<Position>(y), XmNwidth, Side(width, !noBorder), XmNheight,
                                 Side(height, !noBorder), XmNborderWidth, noBorder ? 0 : kCellBorder, XmNborderColor,
                                 pfe->bottomShadowPixel, XmNbackground, pfe->defaultBackground, XmNresizePolicy,
                                 XmRESIZE_NONE, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  fe->form = form;
  Widget pane =
      XtVaCreateManagedWidget("pane", xmPanedWindowWidgetClass, form, XmNborderWidth, 0, XmNmarginWidth, 0,
                              XmNmarginHeight, 0, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                              XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNsashWidth, 1,
                              XmNsashHeight, 1, XmNseparatorOn, False, XmNspacing, 0, nullptr);
  Widget scroller = fe_MakeDocumentView(cell, pane, "scroller");
  if (!scroller) {
    fe_DisposeContext(cell);
    return nullptr;
  }
  XtVaSetValues(scroller, XmNborderWidth, 0, XmNpaneMaximum, 6000, nullptr);
  XtManageChild(scroller);
  XtManageChild(form);
  if (XtIsRealized(area)) XtRealizeWidget(form);
  // The room each scroll bar takes: the area's size with and without it.
  Dimension w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  XtVaGetValues(W(fe->drawingArea), XmNwidth, &w1, XmNheight, &h1, nullptr);
  XtUnmanageChild(W(fe->vScroll));
  XtUnmanageChild(W(fe->hScroll));
  XtVaGetValues(W(fe->drawingArea), XmNwidth, &w2, XmNheight, &h2, nullptr);
  if (w2 > w1) fe->vScrollWidth = static_cast<uint16_t>(w2 - w1);
  if (h2 > h1) fe->hScrollHeight = static_cast<uint16_t>(h2 - h1);
  if (!fe->vScrollWidth) fe->vScrollWidth = pfe->vScrollWidth;
  if (!fe->hScrollHeight) fe->hScrollHeight = pfe->hScrollHeight;
  if (scrolling != 0) {
    XtManageChild(W(fe->vScroll));
    XtManageChild(W(fe->hScroll));
  }
  if (XtIsRealized(form)) MakeCompositor(cell);
  fe_SetFocusedCell(cell);
  if (fe_ShellInitImageGroup(cell)) fe_InitColormap(cell);
  fe->ready = 1;
  // The load takes the request, whether it starts or not.
  if (URLRecord* url = FirstLoad(cell, entry, address, reloadMethod)) fe_LoadIntoContext(cell, url, true);
  return cell;
}

static void RestructureGridWindowSlot(ViewContext* cell, int32_t x, int32_t y, int32_t width, int32_t height) {
  FrontEndViewData* fe = cell && cell->isGridCell ? cell->feData : nullptr;
  Widget form = fe ? W(fe->form) : nullptr;
  if (!form || form->core.being_destroyed) return;
  bool border = form->core.border_width > 0;
  XtConfigureWidget(form, static_cast<Position>(x), static_cast<Position>(y), Side(width, border), Side(height, border),
                    form->core.border_width);
}

void fe_FreeGridCells(ViewContext* context) {
  while (context && context->gridChildren && XP_ListFirst(context->gridChildren)) {
    auto* cell = static_cast<ViewContext*>(XP_ListFirst(context->gridChildren));
    if (!fe_ShellContextIsLive(cell)) {
      XP_ListErase(context->gridChildren, cell);
      continue;
    }
    fe_DisposeContext(cell);
  }
}

void fe_InstallGridCellSlots() {
  FE_DocViewOps ops = {};
  ops.makeGridWindow = MakeGridWindowSlot;
  ops.restructureGridWindow = RestructureGridWindowSlot;
  ops.disposeGridCells = fe_FreeGridCells;
  FE_InstallDocViewOps(ops);
}
