// The drawing area of a document view and its scrolling: the Scroller and
// NewManage widget classes, the view's widget tree, scroll bars kept in
// step with the document size and origin, moving the window contents when
// the origin changes (copying pixels or moving the window under its
// gravity), Expose events turned into repaints, and resizes. Main thread.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <Xm/Xm.h>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

// A scrolled window that calls its resize callback (widget, closure) after
// its own resize. Class name "Scroller".
extern WidgetClass scrollerWidgetClass;
// A manager that leaves its children where they are put. Class "NewManage".
extern WidgetClass newManageWidgetClass;
using fe_ScrollerResizeProc = void (*)(Widget scroller, void* closure);

// The size of the whole view (a grid cell's scroller is first resized to
// take in its bars); nothing for a context without a view (xvgrid.cpp).
void fe_FullViewSize(ViewContext* context, int32_t* width, int32_t* height);
void fe_SetScrollerResize(Widget scroller, fe_ScrollerResizeProc proc, void* closure);
// The spacing word the view clears after making the scroller (S).
int fe_ScrollerSpacing(Widget scroller);
// 0 copy, 1 static window gravity, 2 gravity shuffle; -1 until the shell
// sets it up from the windowGravityWorks resource (fe_SetWindowGravityMode,
// runtime/frontend/feviewshell.h).
extern int fe_WindowGravityMode;

Widget fe_MakeDocumentView(ViewContext* context, Widget parent, const char* name);
void fe_RealizeDocumentView(ViewContext* context);
void fe_SetViewGravity(ViewContext* context, bool on);

void fe_ScrollBarMoved(Widget bar, XtPointer context, XtPointer callData);
void fe_ScrollViewTo(ViewContext* context, int32_t x, int32_t y);
// FE_ScrollDocBy: runtime/frontend/fedocview.h.
void fe_SetScrollOrigin(ViewContext* context, int32_t x, int32_t y);
void fe_SetScrollBar(Widget bar, int maximum, int increment, int pageIncrement, int sliderSize, int value);
void fe_ExposeView(Widget area, XtPointer context, XEvent* event, Boolean* more);
void fe_NoteViewConfigure(Widget widget, XtPointer context, XEvent* event, Boolean* more);
void fe_FlushExposures(ViewContext* context);
void fe_ViewResized(Widget scroller, void* context);
// FE_GetFullViewSize: runtime/frontend/fedocview.h.
int32_t fe_DefaultMargins(ViewContext* context, int32_t* width, int32_t* height);

void fe_MoveViewChildren(ViewContext* context, int dx, int dy);
void fe_ShiftViewChildren(ViewContext* context, int dx, int dy);
void fe_SetChildrenGravity(ViewContext* context, int gravity);

// The slots 32 to 34.
void fe_SetDocDimension(ViewContext* context, int layer, int32_t width, int32_t height);
void fe_SetDocPosition(ViewContext* context, int layer, int32_t x, int32_t y);
void fe_GetDocPosition(ViewContext* context, int layer, int32_t* x, int32_t* y);

// Reloads the current history entry (mode 1 through its alternate address,
// 2 the mail reload; mode >= 1 is the request's reload method); a resize
// asks for it. The editor reflows instead (xeditor/xewindows.h).
void fe_ReloadContext(ViewContext* context, int mode);
// A resize that came while the view loaded owed it a relayout: once no
// load of the view or its frame cells runs, it is laid out for its size.
void fe_RunOwedRelayout(ViewContext* context);
// The same once the event that ends a document is done: its parser is
// still open while the document's end is laid out.
void fe_RunOwedRelayoutSoon(ViewContext* context);
