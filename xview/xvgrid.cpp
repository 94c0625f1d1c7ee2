// What layout's framesets ask of the document view: the size of the whole
// view a frameset divides, the default edge width, and loading a frame
// cell's history entry. Kept apart from the scrolling code so programs that
// lay out without windows link these alone.
#include <X11/IntrinsicP.h>

#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xview/xvscroll.h"
#include "xview/xvslots.h"

namespace {

Widget Wd(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }

}  // namespace

void fe_FullViewSize(ViewContext* context, int32_t* width, int32_t* height) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  if (!fe) return;
  int w = 0, h = 0;
  if (context->isGridCell && fe->scroller) {
    Widget s = Wd(fe->scroller);
    w = s->core.width;
    h = s->core.height;
    if (fe->vScroll && Wd(fe->vScroll)->core.x >= w) w += fe->vScrollWidth;
    if (fe->hScroll && Wd(fe->hScroll)->core.y >= h) h += fe->hScrollHeight;
    XtResizeWidget(s, static_cast<Dimension>(w), static_cast<Dimension>(h), s->core.border_width);
  } else if (fe->drawingArea) {
    Widget a = Wd(fe->drawingArea);
    Widget p = XtParent(a);
    w = p->core.width;
    h = p->core.height;
    XtResizeWidget(a, static_cast<Dimension>(w), static_cast<Dimension>(h), a->core.border_width);
  }
  if (width) *width = w;
  if (height) *height = h;
}

static void DefaultGridEdgeWidthSlot(ViewContext*, int32_t* width) {
  if (width) *width = 5;
}

static void LoadHistoryEntrySlot(ViewContext* context, HistoryEntry* entry, int32_t reloadMethod) {
  if (!context || !entry) return;
  URLRecord* url = SHL_URLFromEntry(context, entry);
  if (!url) return;
  url->reloadMethod = reloadMethod;
  FE_OpenURLInContext(context, url);
  NET_ReleaseURLRecord(url);
}

void fe_InstallGridViewSlots() {
  FE_DocViewOps ops = {};
  ops.getFullViewSize = fe_FullViewSize;
  ops.defaultGridEdgeWidth = DefaultGridEdgeWidthSlot;
  ops.loadHistoryEntry = LoadHistoryEntrySlot;
  FE_InstallDocViewOps(ops);
}
