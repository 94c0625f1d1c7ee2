// Tool tips and documentation strings. One event handler at the head of a
// registered widget's handlers follows the pointer and keys; one timer, one
// tip window and one current tip widget exist for the process. A gadget is
// followed through its parent, which keeps the records of its gadgets. A
// text a callback stores stays the callback's: it is shown, never freed.
// Main thread only.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Gadget.h>
#include <Xm/Label.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <Xm/XmP.h>

#include "compat/vorgrid.h"
#include "prefs/prefapi.h"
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
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fetips.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvevent.h"

// What one registration knows. Its address is the closure of the event and destroy handlers, so it
// must live as long as the widget; the destroy callbacks below free it.
struct TipClient {
  TipClient* next;
  Widget widget;
  fe_TipTextCallback callback;
  XtPointer data;
  int x, y;  // -10 until a callback places the tip
  // Set once motion on a grid has stored a cell in x and y. PopupTip accepts a place from the
  // callback only then.
  unsigned char cellChanged;
};

namespace {

// A gadget has no window and gets no events of its own. The parent's single handler finds the
// gadget under the pointer in this list.
struct GadgetParent {
  GadgetParent* next;
  Widget parent;
  TipClient* clients;
};

// Insertion and removal use this one mask, so that a removal takes off all that was selected.
constexpr EventMask kTipEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                                 LeaveWindowMask | PointerMotionMask;

// Shared by the widgets registered without a callback, so it must not be deleted with one of them.
TipClient g_default = {nullptr, nullptr, nullptr, nullptr, -10, -10, 0};
GadgetParent* g_gadgetParents = nullptr;
// The widget the pointer is in, whether or not its tip shows. It stays set when a key hides the
// tip, so motion inside the widget does not bring the tip back.
Widget g_current = nullptr;
TipClient* g_currentClient = nullptr;
// Used by widget tips and document tips alike, so starting one kind cancels the other's pending
// timer.
XtIntervalId g_timer = 0;
Widget g_tipShell = nullptr;
bool g_shown = false;

// Asked at each entry, so a changed preference takes effect without registering the widgets again.
bool TipsWanted() {
  bool value = true;
  PREF_ReadBool("browser.chrome.toolbar_tips", &value);
  return value;
}

void DestroyTip() {
  // The tip window is a child of the parent of some window's shell and may have been destroyed
  // along with it, so the pointer is checked first.
  if (g_tipShell && VorIsLiveWidget(g_tipShell)) XtDestroyWidget(g_tipShell);
  g_tipShell = nullptr;
  g_shown = false;
}

// An id may be removed only while its timer is pending. The timer functions therefore set g_timer
// to 0 before they do anything else.
void RemoveTimer() {
  if (g_timer) XtRemoveTimeOut(g_timer);
  g_timer = 0;
}

Widget ShellOf(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

void ShowDocString(Widget w, TipClient* client, XEvent* event, bool clear) {
  char* text = nullptr;
  if (clear) {
    text = const_cast<char*>("");
  } else {
    // The callback goes first and the resource is read only if it leaves the text null. PopupTip
    // works the other way round: there the callback gets the resource's text and may replace it.
    if (client && client->callback) {
      TipCallbackData data = {2, event, &text, client->x, client->y};
      client->callback(w, client->data, &data);
    }
    if (!text) text = VorChildResourceString(w, "documentationString", "DocumentationString");
  }
  // With neither a callback text nor a resource the status line keeps what it shows.
  if (!text) return;
  ViewContext* context = fe_ContextForWidget(XtIsWidget(w) ? w : XtParent(w));
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, text);
}

// The tip window with the text on the widget's shell: at (px, py), or
// above aboveY when it would leave the screen at the bottom.
void PopupTipAt(Widget w, const char* text, int px, int py, int aboveY) {
  Widget shell = ShellOf(XtIsWidget(w) ? w : XtParent(w));
  // The tip window is made under the shell's parent, so a widget whose shell has none gets no tip.
  if (!shell || !XtParent(shell)) return;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  // Visual, colormap and depth have to match one another or the server refuses the window, so all
  // three are taken from the widget's own shell.
  XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg a[4];
  Cardinal n = 0;
  // XtSetArg is a macro that uses its first argument twice, so the count is raised in a separate
  // expression.
  if (visual) XtSetArg(a[n], XtNvisual, visual), ++n;
  XtSetArg(a[n], XtNcolormap, colormap), ++n;
  XtSetArg(a[n], XtNdepth, depth), ++n;
  XtSetArg(a[n], XtNborderWidth, 1), ++n;
  g_tipShell = XtCreatePopupShell("tipShell", overrideShellWidgetClass, XtParent(shell), a, n);
  XmString label = XmStringCreateLocalized(const_cast<char*>(text));
  Widget tip = XtVaCreateManagedWidget("tipLabel", xmLabelWidgetClass, g_tipShell, XmNlabelType, XmSTRING,
                                       XmNlabelString, label, nullptr);
  XmStringFree(label);
  Dimension lw = 0, lh = 0, border = 1;
  XtVaGetValues(tip, XtNwidth, &lw, XtNheight, &lh, nullptr);
  XtVaGetValues(g_tipShell, XtNborderWidth, &border, nullptr);
  // The border counts on both sides: a 100 by 20 label with a border of 1 takes up 102 by 22
  // pixels.
  int tw = lw + 2 * border, th = lh + 2 * border;
  Screen* screen = XtScreen(shell);
  // On a screen 1024 wide, a 102 pixel tip wanted at 1000 moves left to 922 and stays whole.
  if (px + tw > WidthOfScreen(screen)) px = WidthOfScreen(screen) - tw;
  else if (px < 0) px = 0;
  if (py + th > HeightOfScreen(screen)) py = aboveY - th - 5;  // above the widget
  else if (py < 0) py = 0;
  // Two 16-bit sizes give at most "65535x65535", eleven characters, so 16 bytes suffice.
  char geometry[16];
  snprintf(geometry, sizeof geometry, "%dx%d", lw, lh);
  // A shell's geometry string overrides its width and height when it is realized. Setting it here
  // keeps a general geometry resource from sizing the tip.
  XtVaSetValues(g_tipShell, XtNx, static_cast<Position>(px), XtNy, static_cast<Position>(py), XtNwidth, lw, XtNheight,
                lh, XtNgeometry, geometry, nullptr);
  g_shown = true;
  XtPopup(g_tipShell, XtGrabNone);
}

void PopupTip(Widget w, TipClient* client) {
  char* text = VorChildResourceString(w, "tipString", "TipString");
  int x = client ? client->x : -10, y = client ? client->y : -10;
  if (client && client->callback) {
    // The callback works on copies, so a place it stores does not alter the cell remembered in the
    // client.
    TipCallbackData data = {1, nullptr, &text, x, y};
    client->callback(w, client->data, &data);
    x = data.x;
    y = data.y;
  }
  // No window and no new timer: the next try comes when the widget is entered again.
  if (!text || !*text) return;
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XtNwidth, &width, XtNheight, &height, nullptr);
  Position rx = 0, ry = 0;
  XtTranslateCoords(w, 0, 0, &rx, &ry);
  int px = rx + width / 2, py = ry + height + 5;
  // A grid callback is given the row in x and the column in y and has to replace them with a point
  // in the widget. A negative number keeps the usual place, as for a heading, whose row is -1.
  if (client && client->cellChanged && x >= 0 && y >= 0) {
    XtTranslateCoords(w, static_cast<Position>(x), static_cast<Position>(y), &rx, &ry);
    px = rx;
    py = ry;
  }
  // ry is the widget's top, or the chosen point's height if the callback placed the tip, so a
  // flipped tip ends 5 pixels above either.
  PopupTipAt(w, text, px, py, ry);
}

void TimerFired(XtPointer, XtIntervalId*) {
  g_timer = 0;
  if (!g_shown && g_current) PopupTip(g_current, g_currentClient);
}

bool IsTipToggle(TipClient* c) { return c && c->callback == fe_TipFollowsToggle; }

// Motion and crossings are turned into leave, enter or both. Keys and buttons set neither: they
// hide the tip and stop the timer but leave the current widget alone.
void Track(Widget w, TipClient* client, GadgetParent* gadgets, XEvent* event) {
  bool enter = false, leave = false;
  switch (event->type) {
    case MotionNotify:
      if (gadgets) {
        Widget g = XmObjectAtPoint(gadgets->parent, static_cast<Position>(event->xmotion.x),
                                   static_cast<Position>(event->xmotion.y));
        TipClient* found = nullptr;
        // The search runs to the end of the list, which has the newest record first, so a gadget
        // registered twice uses its earlier record.
        for (TipClient* c = gadgets->clients; c && g; c = c->next)
          if (c->widget == g) found = c;
        if (found) {
          if (g == g_current) return;
          w = g;
          client = found;
          enter = true;
          leave = g_current != nullptr;
        } else {
          leave = g_current != nullptr;
        }
      } else {
        if (event->xmotion.state & Button1Mask) return;
        // On a grid the tip follows the cell: its row (-1 the heading) and
        // column go to the callback in x and y.
        bool cellMoved = false;
        if (client && VorIsGridWidget(w)) {
          unsigned char type = 0;
          // -10 stands for a point outside the cells, so moving off the last cell counts as a
          // change too.
          int row = 0, column = 0, cx = -10, cy = -10;
          if (VorGridXYToCell(w, event->xmotion.x, event->xmotion.y, &type, &row, &column)) {
            cx = type == VorGRID_HEADING ? -1 : row;
            cy = column;
          }
          // Going from row 3 to row 4 in one column is a leave and an enter: the tip goes, the
          // delay starts again and the callback is asked about the new cell.
          cellMoved = cx != client->x || cy != client->y;
          client->x = cx;
          client->y = cy;
          client->cellChanged = 1;
        }
        // After fe_HideTips there is no current widget, so the next motion counts as an entry.
        if (!g_current) enter = true;
        else if (g_current != w || cellMoved) enter = leave = true;
      }
      // Returning before DestroyTip keeps a shown tip in place during motion inside its widget.
      // The delay therefore runs from the entry, not from the last motion.
      if (!enter && !leave) return;
      break;
    case EnterNotify:
      if (gadgets) return;  // its gadgets are found by motion
      enter = true;
      break;
    case LeaveNotify: leave = true; break;
    default: break;
  }
  DestroyTip();
  RemoveTimer();
  // Leaving comes first, since clearing the status line needs the old widget and entering
  // overwrites it.
  if (leave) {
    if (g_current) ShowDocString(g_current, g_currentClient, event, true);
    g_current = nullptr;
    g_currentClient = nullptr;
  }
  if (enter) {
    // A widget marked with fe_TipFollowsToggle ignores the preference: its tip comes only while
    // the toggle is set.
    bool wanted = IsTipToggle(client) ? XmIsToggleButton(w) && XmToggleButtonGetState(w) : TipsWanted();
    if (wanted)
      g_timer =
          XtAppAddTimeOut(XtWidgetToApplicationContext(XtIsWidget(w) ? w : XtParent(w)), 500, TimerFired, nullptr);
    // Sent at once and whether or not a tip is wanted.
    ShowDocString(w, client, event, false);
    g_current = w;
    g_currentClient = client;
  }
}

void ClientHandler(Widget w, XtPointer closure, XEvent* event, Boolean*) {
  Track(w, static_cast<TipClient*>(closure), nullptr, event);
}

void GadgetHandler(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* gp = static_cast<GadgetParent*>(closure);
  Track(gp->parent, nullptr, gp, event);
}

// For a widget being destroyed: nothing may point to it afterwards. The status line is not
// cleared, since that would mean using the widget again.
void Forget(Widget w) {
  if (g_current == w) {
    DestroyTip();
    RemoveTimer();
    g_current = nullptr;
    g_currentClient = nullptr;
  }
}

void ClientDestroyed(Widget w, XtPointer closure, XtPointer) {
  // Before the delete, because g_currentClient may be this very record.
  Forget(w);
  auto* client = static_cast<TipClient*>(closure);
  if (client != &g_default) delete client;
}

void GadgetDestroyed(Widget w, XtPointer closure, XtPointer) {
  Forget(w);
  auto* gp = static_cast<GadgetParent*>(closure);
  TipClient** link = &gp->clients;
  while (*link) {
    if ((*link)->widget == w) {
      TipClient* gone = *link;
      *link = gone->next;
      delete gone;
      // One record per call is enough: each registration of a gadget adds its own destroy
      // callback.
      break;
    }
    link = &(*link)->next;
  }
}

// Xt runs the destroy callbacks of children before their parent's, so the gadgets' callbacks have
// finished with gp when it is deleted here.
void GadgetParentDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* gp = static_cast<GadgetParent*>(closure);
  for (GadgetParent** link = &g_gadgetParents; *link; link = &(*link)->next)
    if (*link == gp) {
      *link = gp->next;
      break;
    }
  while (TipClient* c = gp->clients) {
    gp->clients = c->next;
    delete c;
  }
  delete gp;
}

}  // namespace

// Does nothing when called. Its address is the mark by which IsTipToggle knows such a client.
void fe_TipFollowsToggle(Widget, XtPointer, TipCallbackData*) {}

// Without a callback the texts come from the tipString and documentationString resources. A null
// widget is ignored.
void fe_RegisterTipClient(Widget widget, fe_TipTextCallback callback, XtPointer data) {
  if (!widget) return;
  if (XmIsGadget(widget)) {
    Widget parent = XtParent(widget);
    GadgetParent* gp = g_gadgetParents;
    while (gp && gp->parent != parent) gp = gp->next;
    if (!gp) {
      gp = new GadgetParent{g_gadgetParents, parent, nullptr};
      g_gadgetParents = gp;
      XtAddCallback(parent, XmNdestroyCallback, GadgetParentDestroyed, gp);
    }
    gp->clients = new TipClient{gp->clients, widget, callback, data, -10, -10, 0};
    XtAddCallback(widget, XmNdestroyCallback, GadgetDestroyed, gp);
    // Removing first keeps a single handler on the parent however many gadgets it has, and
    // inserting at the head lets it run before handlers already there.
    XtRemoveEventHandler(parent, kTipEvents, False, GadgetHandler, gp);
    XtInsertEventHandler(parent, kTipEvents, False, GadgetHandler, gp, XtListHead);
    return;
  }
  TipClient* client = callback ? new TipClient{nullptr, widget, callback, data, -10, -10, 0} : &g_default;
  XtRemoveEventHandler(widget, kTipEvents, False, ClientHandler, client);
  XtInsertEventHandler(widget, kTipEvents, False, ClientHandler, client, XtListHead);
  XtAddCallback(widget, XmNdestroyCallback, ClientDestroyed, client);
}

void fe_InstallTipHandlers(Widget widget) { fe_RegisterTipClient(widget, nullptr, nullptr); }

// The toggle comes back unmanaged, as Motif's create functions leave it.
Widget fe_NewTipToggle(Widget parent, const char* name, ArgList args, Cardinal count) {
  Widget toggle = XmCreateToggleButton(parent, const_cast<char*>(name), args, count);
  fe_RegisterTipClient(toggle, fe_TipFollowsToggle, nullptr);
  return toggle;
}

// Unlike a key press this also forgets the current widget, without clearing the status line.
void fe_HideTips() {
  g_current = nullptr;
  g_currentClient = nullptr;
  DestroyTip();
  RemoveTimer();
}

bool fe_TipShown() { return g_shown; }

// ---- Document view tips ------------------------------------------------------------

namespace {

// The image's text and the document point the pointer rests on.
struct DocumentTip {
  ViewContext* context = nullptr;
  Widget area = nullptr;
  // A copy, so the caller's text need not last until the timer fires.
  std::string text;
  // In document coordinates; the scroll position is taken off when the tip appears, not when the
  // pointer stopped.
  int32_t x = 0, y = 0;
};
DocumentTip g_documentTip;
// The drawing areas with the crossing handler, by context: a window that
// goes may have freed its view data before its view says so.
std::vector<std::pair<ViewContext*, Widget>> g_documentAreas;

void DocumentTipTimerFired(XtPointer, XtIntervalId*) {
  g_timer = 0;
  DocumentTip tip = g_documentTip;
  // Emptied before the checks, so that no return below leaves an old context behind.
  g_documentTip = DocumentTip{};
  ViewContext* c = tip.context;
  // The order matters: the drawing area must be known to be alive before the context's view data
  // is looked at.
  if (g_shown || tip.text.empty() || !c || !tip.area || !VorIsLiveWidget(tip.area) || !c->feData) return;
  // 20 pixels below the point, in the drawing area's coordinates.
  int ax = tip.x - c->feData->scrollX, ay = tip.y + 20 - c->feData->scrollY;
  if (ax < 0 || ay < 0) return;
  Position rx = 0, ry = 0;
  XtTranslateCoords(tip.area, static_cast<Position>(ax), static_cast<Position>(ay), &rx, &ry);
  // ry - 20 is the pointed spot itself, so a tip that has to go above ends 5 pixels over it.
  PopupTipAt(tip.area, tip.text.c_str(), rx, ry, ry - 20);
}

void DocumentTipCrossing(Widget, XtPointer closure, XEvent* event, Boolean*) {
  // Kind 4 cancels the tip and forgets the current widget without starting anything.
  if (event->type == EnterNotify || event->type == LeaveNotify)
    fe_DocumentTipTrack(static_cast<ViewContext*>(closure), nullptr, 0, 0, 4, nullptr);
}

}  // namespace

void fe_TipsForDocumentView(ViewContext* context) {
  Widget area = context && context->feData ? context->feData->drawingArea : nullptr;
  if (!area) return;
  XtAddEventHandler(area, EnterWindowMask | LeaveWindowMask, False, DocumentTipCrossing, context);
  g_documentAreas.emplace_back(context, area);
}

// To be called while the context's address is still the one registered; its view data may already
// be gone, as the areas come from the list.
void fe_NoTipsForDocumentView(ViewContext* context) {
  if (g_documentTip.context == context) {
    if (g_current == g_documentTip.area) fe_HideTips();
    // A timer still pending then finds an empty text and does nothing.
    g_documentTip = DocumentTip{};
  }
  for (auto it = g_documentAreas.begin(); it != g_documentAreas.end();) {
    if (it->first != context) {
      ++it;
      continue;
    }
    if (VorIsLiveWidget(it->second)) {
      if (g_current == it->second) fe_HideTips();
      // Procedure and closure must be those of the registration, or Xt leaves the handler in
      // place.
      XtRemoveEventHandler(it->second, EnterWindowMask | LeaveWindowMask, False, DocumentTipCrossing, context);
    }
    it = g_documentAreas.erase(it);
  }
}

// Each call first drops the earlier tip, timer and text. Kinds 1 to 3 may then start a new tip,
// and from 2 up the current widget is forgotten as well.
void fe_DocumentTipTrack(ViewContext* context, LYR_Layer*, int32_t x, int32_t y, int kind, const char* altText) {
  DestroyTip();
  RemoveTimer();
  g_documentTip = DocumentTip{};
  if (kind >= 2) g_current = nullptr, g_currentClient = nullptr;
  if (kind < 1 || kind > 3 || !context || !context->feData) return;
  if (TipsWanted()) {
    if (altText && *altText) {
      g_documentTip = {context, context->feData->drawingArea, altText, x, y};
      g_timer = XtAppAddTimeOut(XtWidgetToApplicationContext(context->feData->drawingArea), 500, DocumentTipTimerFired,
                                nullptr);
    }
  }
  // The drawing area becomes current even with tips off or no text, so moving on to a registered
  // widget counts as leaving it.
  g_current = context->feData->drawingArea;
  g_currentClient = nullptr;
}

bool fe_ContextHasPopups(ViewContext* context) {
  Widget shell = context && context->feData ? context->feData->shell : nullptr;
  // Counts the popup children that exist, whether or not they are on the screen.
  return shell && shell->core.num_popups > 0;
}

void fe_InstallTipSlots() {
  FE_TipOps ops = {};
  ops.trackDocumentTip = fe_DocumentTipTrack;
  FE_InstallTipOps(ops);
}
