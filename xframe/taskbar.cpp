// The task bars and the floating bar's process-wide state. The floating bar
// is counted as a window through the dashboards' docking callbacks; several
// dashboards report the same map or unmap, and `g_uncounted` makes each
// change count once.
#include "xframe/taskbar.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/DialogS.h>
#include <Xm/MwmUtil.h>
#include <Xm/Xm.h>

#include "mail/panes/msgurlkind.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "widgets/Button.h"
#include "widgets/Cursors.h"
#include "widgets/DashBoard.h"
#include "widgets/TaskBar.h"
#include "widgets/ToolBar.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xframe/app.h"
#include "xframe/chromeicons.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/desktop.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"
#include "xview/xvicon.h"

namespace {

bool Live(Widget w) { return VorIsLiveWidget(w); }

// One row of a button table. The name serves both as the widget's name and as the command the
// button runs.
struct TaskBarButtonSpec {
  const char* name;
  int kind;  // 1: push
  int icon;
};

// The rows give the order of the buttons, and the null name ends the loop in addButtons. The inbox
// button starts with the "unknown" picture, which biffChanged replaces once a mail state is
// reported.
const TaskBarButtonSpec kFloatingSpec[] = {
    {"openOrBringUpBrowser", 1, VOR_IconFloatingBrowser},
    {"openInboxAndGetNewMessages", 1, VOR_IconFloatingInboxUnknown},
    {"openNewsgroups", 1, VOR_IconFloatingNews},
    {"openAddrBook", 1, VOR_IconFloatingAddrBook},
    {"openEditor", 1, VOR_IconFloatingEditor},
    {nullptr, 0, 0},
};
const TaskBarButtonSpec kDockedSpec[] = {
    {"openOrBringUpBrowser", 1, VOR_IconDockedBrowser},
    {"openInboxAndGetNewMessages", 1, VOR_IconDockedInboxUnknown},
    {"openNewsgroups", 1, VOR_IconDockedNews},
    {"openAddrBook", 1, VOR_IconDockedAddrBook},
    {"openEditor", 1, VOR_IconDockedEditor},
    {nullptr, 0, 0},
};

VOR_MenuItemSpec g_contextSpec[] = {
    {"floatingTaskBarAlwaysOnTop",
     VOR_MenuItemSpec::Toggle,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {},
     0},
    {"floatingTaskBarHorizontal", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"floatingTaskBarClose", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};

// Also tells whether the bar was made: fe_CreateFloatingTaskBar does nothing while this is set.
// ShellGone clears it when the widget is destroyed from elsewhere.
Widget g_shell = nullptr;
// Not owned through this pointer. The object is deleted along with its widget, and its destructor
// clears the pointer.
VOR_TaskBar* g_bar = nullptr;
VOR_PopupMenu* g_menu = nullptr;
// True while the bar is not included in fe_windowCount, which is also the state before it is first
// mapped.
bool g_uncounted = true;
time_t g_lastRaise = 0;
// Raises beyond the first within the second held in g_lastRaise; fe_KeepFloatingTaskBarOnTop uses
// it to limit how often it raises the bar.
int g_raiseCounter = 0;
// A running total, not reset when the bar is destroyed.
int g_raises = 0;

// The names are interned, so equal commands share one pointer and the code below compares them
// with == instead of strcmp.
struct TaskNames {
  const char* openOrBringUpBrowser = VOR_CommandNameIntern("openOrBringUpBrowser");
  const char* openEditor = VOR_CommandNameIntern("openEditor");
  const char* openInboxAndGetNewMessages = VOR_CommandNameIntern("openInboxAndGetNewMessages");
  const char* openNewsgroups = VOR_CommandNameIntern("openNewsgroups");
};
// Filled on the first call, so no name is interned during static initialisation.
const TaskNames& Commands() {
  static TaskNames names;
  return names;
}

// The fallback is stored first, so it is the answer whenever PREF_ReadBool writes no value.
bool BoolPref(const char* name, bool fallback) {
  bool value = fallback;
  PREF_ReadBool(name, &value);
  return value;
}

// Runs when the shell's widget is destroyed, whoever asked for it. The globals are cleared so that
// the tests elsewhere see no bar and fe_CreateFloatingTaskBar can make a new one.
void ShellGone(Widget, XtPointer, XtPointer) {
  g_shell = nullptr;
  g_bar = nullptr;
  g_menu = nullptr;
  g_uncounted = true;
}

void ContextPress(Widget, XtPointer, XEvent* event, Boolean*) {
  // The handler sees all button presses on the widgets it is installed on; only the third button
  // opens the menu, and the others are left to the widgets.
  if (event->type != ButtonPress || event->xbutton.button != Button3 || !g_menu) return;
  g_menu->placeAtEvent(&event->xbutton);
  g_menu->manage();
  g_menu->raiseMenuWindow();
}

// The bar's buttons get their pictures after the bar was first measured, and
// the shell, mapped by then, may keep that first size while the window
// manager answers: the bar stays a sliver as thick as its border, an empty
// window. The shell is asked for the size the bar wants now, and the bar
// fills the shell it has.
void FitShellToBar() {
  if (!Live(g_shell) || !g_bar || !Live(g_bar->mainWidget())) return;
  Widget bar = g_bar->mainWidget();
  // With no proposed size, XtQueryGeometry returns the size the bar would like to have, whatever
  // size it has now.
  XtWidgetGeometry want{};
  XtQueryGeometry(bar, nullptr, &want);
  Dimension width = 0, height = 0;
  XtVaGetValues(g_shell, XmNwidth, &width, XmNheight, &height, nullptr);
  // Asked once for each size the bar wants: a window manager that answers
  // with another size is not asked again and again.
  static Dimension askedWidth = 0, askedHeight = 0;
  // A width or height of 0 or 1 is taken as not measured yet and is never asked for.
  if (want.width > 1 && want.height > 1 && (want.width != width || want.height != height) &&
      (want.width != askedWidth || want.height != askedHeight)) {
    askedWidth = want.width;
    askedHeight = want.height;
    XtVaSetValues(g_shell, XmNwidth, want.width, XmNheight, want.height, nullptr);
    // Read again because the shell may have ended up with a size other than the one requested; the
    // bar is fitted to the real one.
    XtVaGetValues(g_shell, XmNwidth, &width, XmNheight, &height, nullptr);
  }
  // Xt sizes do not include the border, so it is taken off on both sides: in a shell of 300 by 40,
  // a bar with a 2-pixel border gets 296 by 36.
  if (width > 1 && height > 1 && (bar->core.width != width || bar->core.height != height))
    XtConfigureWidget(bar, 0, 0, static_cast<Dimension>(width - 2 * bar->core.border_width),
                      static_cast<Dimension>(height - 2 * bar->core.border_width), bar->core.border_width);
}

// The bar or the shell may be gone when the timer fires; FitShellToBar checks both again.
void FitLater(XtPointer, XtIntervalId*) { FitShellToBar(); }

// If the bar was destroyed or shown in the meantime, fe_ShowFloatingTaskBar finds no hidden bar
// and does nothing.
void ShowLater(XtPointer, XtIntervalId*) { fe_ShowFloatingTaskBar(); }

// A bar that shrinks below its shell afterwards (a size request of its own
// refused while the window manager answered) fills it again once the
// request is over.
// Once for each pair of sizes: a bar that keeps a size of its own is left
// with it rather than refitted over and over.
void BarEvents(Widget w, XtPointer, XEvent* event, Boolean*) {
  if (event->type != ConfigureNotify || !Live(g_shell)) return;
  static unsigned long lastPair = 0;
  // Packs the four 16-bit sizes into one number so that a single comparison recognises a repeated
  // case. A bar of 300 by 40 in a shell of 320 by 48 gives 0x012C002801400030.
  const unsigned long pair = (static_cast<unsigned long>(w->core.width) << 48) |
                             (static_cast<unsigned long>(w->core.height) << 32) |
                             (static_cast<unsigned long>(g_shell->core.width) << 16) | g_shell->core.height;
  if ((w->core.width == g_shell->core.width && w->core.height == g_shell->core.height) || pair == lastPair) return;
  lastPair = pair;
  // A timeout of 0 lets the current event finish; the fit then runs from the main loop.
  XtAppAddTimeOut(XtWidgetToApplicationContext(w), 0, FitLater, nullptr);
}

// A moved or resized shell has its bar refitted and its position stored for the next start. A
// change in visibility, such as another window covering the bar, raises it again.
void ShellEvents(Widget w, XtPointer, XEvent* event, Boolean*) {
  if (event->type == ConfigureNotify) {
    FitShellToBar();
    int fx = 0, fy = 0;
    if (!VorShellGetFramePosition(w, &fx, &fy)) fx = fy = 0;
    Position rx = 0, ry = 0;
    // Gives the root coordinates of the shell's own window. The offsets found above are subtracted
    // before storing: with rx 108 and fx 8, 100 is written. If the offsets cannot be found, both
    // count as 0.
    XtTranslateCoords(w, 0, 0, &rx, &ry);
    // Kept in 16 bits, as the shell's own position is.
    PREF_WriteInt("taskbar.x", static_cast<int16_t>(rx - fx));
    PREF_WriteInt("taskbar.y", static_cast<int16_t>(ry - fy));
  } else if (event->type == VisibilityNotify) {
    fe_KeepFloatingTaskBarOnTop();
  }
}

}  // namespace

// ---- VOR_TaskBar -------------------------------------------------------------------

VOR_TaskBar::VOR_TaskBar(Widget parent, VOR_Frame* frame, bool floating)
    : VOR_Component(frame), floating_(floating), frame_(frame) {
  // Both kinds of bar are built here. Only the floating one follows the toolbar style and the busy
  // state; a docked one gets an undock picture instead.
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  Arg a[4];
  Cardinal n = 0;
  if (floating) {
    XtSetArg(a[n], XmNorientation, BoolPref("taskbar.horizontal", true) ? XmHORIZONTAL : XmVERTICAL), ++n;
    XtSetArg(a[n], const_cast<char*>("usePreferredWidth"), True), ++n;
    XtSetArg(a[n], const_cast<char*>("usePreferredHeight"), True), ++n;
    setMainWidget(VorCreateTaskBar(parent, "floatingTaskBar", a, n));
    addButtons(true);
    XtVaSetValues(main_, XmNbuttonLayout, 1, nullptr);
    appearanceChanged();
    app->subscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
    // The same handler serves both notices; the closure, 1 or 0, tells it whether the application
    // became busy or idle. The destructor has to pass the same closures.
    app->subscribe(VOR_VellumoApp::appBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
    app->subscribe(VOR_VellumoApp::appNotBusyCallback, this, BusyHandler, reinterpret_cast<void*>(0));
  } else {
    XtSetArg(a[n], XmNorientation, XmHORIZONTAL), ++n;
    XtSetArg(a[n], const_cast<char*>("usePreferredWidth"), True), ++n;
    XtSetArg(a[n], const_cast<char*>("usePreferredHeight"), True), ++n;
    setMainWidget(VorCreateTaskBar(parent, "dockedTaskBar", a, n));
    fe_IconGroup* undock = VOR_ChromeIconGroup(VOR_IconUndock);
    // The pictures are made for this widget's own foreground and background colours, so it must
    // exist before they are.
    fe_IconPixmaps* icon = fe_MakeIconGroup(undock, main_, VorForegroundOf(main_), main_->core.background_pixel);
    if (undock && undock->icons[FE_ICON_NORMAL].pixmap)
      XtVaSetValues(main_, XmNactionPixmap, undock->icons[FE_ICON_NORMAL].pixmap, nullptr);
    (void)icon;
    addButtons(false);
    // The action button undocks into the floating bar, so it is hidden while there is none or
    // while that bar has no buttons. fe_CreateFloatingTaskBar switches it on later for docked bars
    // that already exist.
    if (!g_bar || g_bar->numButtons() == 0) XtVaSetValues(main_, XmNshowActionButton, False, nullptr);
  }
  // Ties the object's life to its widget: destroying the widget deletes the object, so nobody else
  // should delete it.
  deleteOnWidgetDestroy();
}

// Each subscription is undone here, because a later broadcast would otherwise call a handler on a
// deleted object. The mail subscription exists only if the inbox button was made.
VOR_TaskBar::~VOR_TaskBar() {
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  if (biffSubscribed_) app->unsubscribe(VOR_VellumoApp::biffStateChanged, this, BiffHandler);
  if (floating_) {
    app->unsubscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
    app->unsubscribe(VOR_VellumoApp::appBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
    app->unsubscribe(VOR_VellumoApp::appNotBusyCallback, this, BusyHandler, reinterpret_cast<void*>(0));
  }
  // Docked bars pass through here as well and must not clear the pointer to the floating one.
  if (g_bar == this) g_bar = nullptr;
}

// Makes a button for each row of the table unless a resource turns it off or the editor is locked
// out. Bars can therefore have fewer than five buttons, or none, and callers ask numButtons.
void VOR_TaskBar::addButtons(bool floating) {
  const TaskNames& names = Commands();
  for (const TaskBarButtonSpec* e = floating ? kFloatingSpec : kDockedSpec; e->name; ++e) {
    if (!VorSubResourceIsEnabled(main_, e->name, "TaskBarButton", True)) continue;
    if (strcmp(e->name, "openEditor") == 0 && fe_EditorLockedOut()) continue;
    fe_IconGroup* icons[4] = {VOR_ChromeIconGroup(e->icon), nullptr, nullptr, nullptr};
    auto* button = new VOR_Button(frame_, main_, e->name, icons);
    button->subscribe(VOR_Button::doCommandCallback, this, RunButtonHandler);
    Widget w = button->mainWidget();
    // Keeps the buttons out of keyboard traversal and removes the border that would show the
    // focus.
    XtVaSetValues(w, XmNtraversalOn, False, XmNhighlightThickness, 0, nullptr);
    XtManageChild(w);
    const char* command = button->command();
    // These four commands accept drops; the address book button does not. The drop object is not
    // stored anywhere, since it deletes itself when its button is destroyed.
    if (command == names.openOrBringUpBrowser || command == names.openEditor ||
        command == names.openInboxAndGetNewMessages || command == names.openNewsgroups)
      (new VOR_TaskBarDrop(w, command))->enable();
    if (command == names.openInboxAndGetNewMessages) {
      VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::biffStateChanged, this, BiffHandler);
      biffSubscribed_ = true;
    }
  }
}

// Counts managed children only. In a docked bar one managed child is not a task button and is
// taken off, so six managed children give five. A dead widget gives 0.
int VOR_TaskBar::numButtons() {
  if (!Live(main_)) return 0;
  int managed = 0;
  WidgetList children = VorChildrenList(main_);
  for (Cardinal i = 0; i < VorNumChildren(main_); ++i)
    if (XtIsManaged(children[i])) ++managed;
  if (!floating_ && managed > 0) --managed;
  return managed;
}

// Climbs to the nearest shell above the bar. For the floating bar that is g_shell; for a docked
// bar it would be the window that contains it.
void VOR_TaskBar::setTitle(const char* title) {
  Widget shell = main_;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  if (Live(shell)) XtVaSetValues(shell, XmNtitle, title, nullptr);
}

void VOR_TaskBar::runButton(void* call) {
  auto* record = static_cast<VOR_ButtonCommand*>(call);
  // Both may be missing: the frame when the bar was made without one, the record when the notice
  // carries no data.
  if (!record || !frame_) return;
  // A command that the frame does not know or has disabled is dropped before any busy notice goes
  // out, so the cursor does not flicker for nothing.
  if (!frame_->knowsCommand(record->command, record->callData, record->request) ||
      !frame_->commandEnabled(record->command, record->callData, record->request))
    return;
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  // The two broadcasts enclose the command, so the floating bar shows the watch cursor while it
  // runs. The frame's own listeners hear of the command only after that.
  app->broadcast(VOR_VellumoApp::appBusyCallback);
  dispatchCommand(frame_, record->command, record->callData, record->request);
  app->broadcast(VOR_VellumoApp::appNotBusyCallback);
  frame_->broadcast(Command::commandDispatchedCallback, record);
}

// The state is an index into the tables: 0 new mail, 1 none, 2 unknown. Any other value gives a
// null icon group.
void VOR_TaskBar::biffChanged(int state) {
  if (!Live(main_)) return;
  static const int floatingIcons[3] = {VOR_IconFloatingInboxNew, VOR_IconFloatingInboxNone,
                                       VOR_IconFloatingInboxUnknown};
  static const int dockedIcons[3] = {VOR_IconDockedInboxNew, VOR_IconDockedInboxNone, VOR_IconDockedInboxUnknown};
  fe_IconGroup* group =
      state >= 0 && state <= 2 ? VOR_ChromeIconGroup(floating_ ? floatingIcons[state] : dockedIcons[state]) : nullptr;
  const char* inbox = Commands().openInboxAndGetNewMessages;
  WidgetList children = VorChildrenList(main_);
  for (Cardinal i = 0; i < VorNumChildren(main_); ++i) {
    Widget c = children[i];
    // The inbox button is found by its widget name, which equals its command, so no pointer to it
    // has to be kept. The search ends at the first match, and a bar without that button is left
    // unchanged.
    if (!VorIsButton(c) || VOR_CommandNameIntern(XtName(c)) != inbox) continue;
    if (auto* button = static_cast<VOR_Button*>(VorInstancePointer(c))) button->setIconGroup(group);
    break;
  }
}

void VOR_TaskBar::appearanceChanged() {
  if (!Live(main_)) return;
  // Preset to pictures with labels, which stays in force if the preference gives no value. Style 0
  // shows pictures only, 1 labels only, and every other value both.
  int32_t style = 2;
  PREF_ReadInt("browser.chrome.toolbar_style", &style);
  unsigned char layout = style == 0   ? XmBUTTON_PIXMAP_ONLY
                         : style == 1 ? XmBUTTON_LABEL_ONLY
                                      : XmBUTTON_LABEL_ON_BOTTOM;
  XtVaSetValues(main_, XmNbuttonLayout, layout, nullptr);
}

void VOR_TaskBar::busyChanged(bool busy) {
  Widget shell = main_;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  // A cursor can be set only on a window that exists, so the shell has to be realized. A hidden
  // floating bar is passed over.
  if (!Live(shell) || !XtIsRealized(shell) || fe_FloatingTaskBarHidden()) return;
  if (busy) XDefineCursor(XtDisplay(shell), XtWindow(shell), VorSharedCursor(shell, "watch"));
  else XUndefineCursor(XtDisplay(shell), XtWindow(shell));
}

void VOR_TaskBar::RunButtonHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_TaskBar*>(self)->runButton(call);
}
void VOR_TaskBar::BiffHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  // The mail state travels in the pointer value itself, so it is converted back and not
  // dereferenced.
  static_cast<VOR_TaskBar*>(self)->biffChanged(static_cast<int>(reinterpret_cast<intptr_t>(call)));
}
void VOR_TaskBar::AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_TaskBar*>(self)->appearanceChanged();
}
void VOR_TaskBar::BusyHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* busy, void*) {
  static_cast<VOR_TaskBar*>(self)->busyChanged(busy != nullptr);
}

// ---- VOR_TaskBarDrop ---------------------------------------------------------------

VOR_TaskBarDrop::VOR_TaskBarDrop(Widget button, const char* command) : VOR_DropCorvanis(button), command_(command) {
  Arg a[1];
  // Motif's own drag-under effect is switched off because dragIn and dragOut show the target by
  // raising the button.
  XtSetArg(a[0], XmNanimationStyle, XmDRAG_UNDER_NONE);
  XmDropSiteUpdate(button, a, 1);
  // The object belongs to its button and is deleted in this callback, so it must be created with
  // new.
  XtAddCallback(button, XmNdestroyCallback, ButtonDestroyed, this);
}

void VOR_TaskBarDrop::ButtonDestroyed(Widget, XtPointer closure, XtPointer) {
  delete static_cast<VOR_TaskBarDrop*>(closure);
}

// Only copying is offered, so the source of a drag is never asked to delete what it gave.
void VOR_TaskBarDrop::operations() { operations_ = VOR_DragCopy; }

void VOR_TaskBarDrop::targets() {
  freeTargets();
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopImportTargets();
}

void VOR_TaskBarDrop::dragIn() {
  if (widget_) XtVaSetValues(widget_, XmNraised, True, nullptr);
}
void VOR_TaskBarDrop::dragOut() {
  if (widget_) XtVaSetValues(widget_, XmNraised, False, nullptr);
}

// First gathers the dropped data from all targets into one list, then filters it, and then opens
// the items or starts a message. types and values run in parallel; entries that are null or empty
// are skipped.
bool VOR_TaskBarDrop::processTargets(Atom* types, char** values, int count) {
  if (!types || !values || count <= 0) return false;
  const VOR_DragAtoms& atoms = VOR_DndAtoms();
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    if (!types[i] || !values[i] || !*values[i]) continue;
    // A file name or plain string is one item, while the URL type below can hold several, each
    // added separately.
    if (types[i] == atoms.fileName || types[i] == XA_STRING) {
      items.push_back(values[i]);
    } else if (types[i] == atoms.corvanisURL) {
      VOR_URLDesktopType list(values[i]);
      for (int j = 0; j < list.count(); ++j)
        if (list.url(j)) items.push_back(list.url(j));
    }
  }
  // A dropped script address is never run.
  std::vector<std::string> kept;
  for (std::string& item : items) {
    // Leading blanks are skipped and case is ignored, so "  JavaScript:x" is dropped too; 11 is
    // the length of "javascript:". An item made only of blanks has no start position and is kept.
    size_t start = item.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && strncasecmp(item.c_str() + start, "javascript:", 11) == 0) continue;
    kept.push_back(item);
  }
  const TaskNames& names = Commands();
  // The browser and editor buttons open each item on its own. The inbox and newsgroup buttons make
  // one call for the whole list.
  if (command_ == names.openOrBringUpBrowser || command_ == names.openEditor) {
    for (std::string& item : kept) openURL(item.c_str());
  } else {
    std::vector<char*> list;
    // The pointers lead into the strings in `kept`, so they are valid only while that vector
    // exists and is unchanged.
    for (std::string& item : kept) list.push_back(item.data());
    composeWithAttachments(list.data(), static_cast<int>(list.size()));
  }
  return true;
}

// The record is released on every way out. It is needed only for addresses that do not want a
// browser window; the others are passed on as text.
void VOR_TaskBarDrop::openURL(const char* text) {
  URLRecord* url = NET_AllocURLRecord(text, 0);
  if (!url) return;
  if (MSG_UrlWantsBrowserWindow(text)) {
    if (command_ == Commands().openEditor) fe_EditorEditURL(nullptr, nullptr, nullptr, text);
    else fe_OpenBrowserWindow(text);
    NET_ReleaseURLRecord(url);
    return;
  }
  // Addresses of this kind open in the top context of the first live one. With no context open,
  // the drop has no effect.
  ViewContext* recent = fe_LiveContextAt(0);
  if (!recent) {
    NET_ReleaseURLRecord(url);
    return;
  }
  FE_OpenURLInContext(XP_TopContext(recent), url);
  NET_ReleaseURLRecord(url);
}

void VOR_TaskBarDrop::composeWithAttachments(char** items, int count) {
  ViewContext* recent = fe_LiveContextAt(0);
  if (!recent) return;
  ViewContext* context = XP_TopContext(recent);
  // The same code serves two buttons; a drop on the newsgroups button starts a news article, one
  // on the inbox button a mail message.
  bool news = command_ == Commands().openNewsgroups;
  Widget parent = context->feData && context->feData->drawingArea ? XtParent(context->feData->drawingArea) : nullptr;
  void* pane = fe_OpenComposeWindow(parent, nullptr, context, nullptr, nullptr, 0, news);
  // The attachment check and the attachment list come with the composition
  // window; without a pane there is nothing to attach to.
  (void)pane;
  (void)items;
  (void)count;
}

// ---- The floating task bar ---------------------------------------------------------

void fe_CreateFloatingTaskBar(VOR_Frame* frame) {
  // There is one floating bar per process. The frame of the first successful call stays the one
  // through which its buttons run their commands; later calls return here.
  if (g_shell || !frame) return;
  Widget top = fe_TopLevelShell();
  if (!top) return;
  VOR_DisplayFactory::create(top);
  VOR_DisplayFactory* factory = VOR_DisplayFactory::theFactory();
  Arg a[10];
  Cardinal n = 0;
  if (factory) {
    // The visual, depth and colormap have to agree with each other, or the X server refuses to
    // create the window with BadMatch.
    XtSetArg(a[n], XmNvisual, factory->visual()), ++n;
    XtSetArg(a[n], XmNdepth, factory->depth()), ++n;
    if (fe_ColormapInfo* map = factory->sharedColormap()) XtSetArg(a[n], XmNcolormap, map->colormap), ++n;
  }
  XtSetArg(a[n], XmNallowShellResize, True), ++n;
  // Neither resize handles nor the resize function are requested, since the bar determines its own
  // size in FitShellToBar.
  XtSetArg(a[n], XmNmwmDecorations, MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU), ++n;
  XtSetArg(a[n], XmNmwmFunctions, MWM_FUNC_MOVE | MWM_FUNC_CLOSE), ++n;
  // Motif does nothing by itself when the window manager asks to close the window; the shell stays
  // in existence.
  XtSetArg(a[n], XmNdeleteResponse, XmDO_NOTHING), ++n;
  // A Motif dialog shell appears when its child is managed and disappears when it is unmanaged.
  // That is why showing and hiding below work on the bar's widget and not on the shell.
  g_shell = XtCreatePopupShell("vellumoComponentBar", xmDialogShellWidgetClass, top, a, n);
  XtAddCallback(g_shell, XmNdestroyCallback, ShellGone, nullptr);
  g_bar = new VOR_TaskBar(g_shell, frame, true);
  g_menu = new VOR_PopupMenu("taskBarContextMenu", frame, top, g_contextSpec);
  // Must follow the creation of the bar, whose constructor adds the buttons that also receive the
  // handler.
  VorChildrenAddEventHandler(g_bar->mainWidget(), ButtonPressMask, False, ContextPress, nullptr);
  XtAddEventHandler(g_shell, StructureNotifyMask | VisibilityChangeMask, False, ShellEvents, nullptr);
  XtAddEventHandler(g_bar->mainWidget(), StructureNotifyMask, False, BarEvents, nullptr);
  // -1 stands for a position that was never stored and is replaced by 50. The call below writes
  // the position used back to the preferences.
  int32_t x = -1, y = -1;
  PREF_ReadInt("taskbar.x", &x);
  PREF_ReadInt("taskbar.y", &y);
  fe_SetFloatingTaskBarPosition(x == -1 ? 50 : x, y == -1 ? 50 : y);
  fe_SetFloatingTaskBarHorizontal(BoolPref("taskbar.horizontal", true));
  fe_SetFloatingTaskBarOnTop(BoolPref("taskbar.ontop", true));
  int size = 0;
  std::string title = " ";
  // The first call passes no buffer and only learns the size. The second fills a zeroed buffer one
  // byte larger, so the title is always terminated. If either fails or the text is empty, the
  // title stays a single space.
  if (PREF_ReadStringInto("taskbar.title", nullptr, &size) == 0 && size > 0) {
    std::vector<char> buffer(size + 1, 0);
    int second = size;
    if (PREF_ReadStringInto("taskbar.title", buffer.data(), &second) == 0 && second > 0 && buffer[0])
      title = buffer.data();
  }
  g_bar->setTitle(title.c_str());
  // Docked bars made before the floating one hold no shell and hide their
  // undock button; they get both now, before the bar may show.
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor))) {
    auto* dashboard = static_cast<VOR_Dashboard*>(f->getDashboard());
    VOR_TaskBar* docked = dashboard ? dashboard->dockedTaskBar() : nullptr;
    if (!docked || !Live(dashboard->mainWidget()) || !Live(docked->mainWidget())) continue;
    Widget held = nullptr;
    XtVaGetValues(dashboard->mainWidget(), XmNfloatingShell, &held, nullptr);
    // This dashboard already has the shell, so its docked bar needs no change.
    if (held == g_shell) continue;
    XtVaSetValues(dashboard->mainWidget(), XmNfloatingShell, g_shell, nullptr);
    XtVaSetValues(docked->mainWidget(), XmNshowActionButton, g_bar->numButtons() > 0 ? True : False, nullptr);
  }
  g_uncounted = true;
  // Shown from the main loop, once the window that made the bar is built:
  // by then the buttons have the pictures and labels of the toolbar style,
  // and the bar is measured with them.
  if (BoolPref("taskbar.floating", true)) XtAppAddTimeOut(XtWidgetToApplicationContext(g_shell), 0, ShowLater, nullptr);
}

bool fe_FloatingTaskBarShownAtStart() { return BoolPref("taskbar.floating", true); }

// Manages the bar directly, without the test for buttons that fe_ShowFloatingTaskBar makes. If the
// bar cannot be created, for example with a null frame, nothing is shown.
void fe_ShowFloatingTaskBarForFrame(VOR_Frame* frame) {
  fe_CreateFloatingTaskBar(frame);
  if (g_bar && Live(g_bar->mainWidget())) XtManageChild(g_bar->mainWidget());
}

void fe_ShowFloatingTaskBarForBookmarks() { fe_ShowFloatingTaskBarForFrame(fe_BookmarkWindowFrame()); }

VOR_TaskBar* fe_FloatingTaskBar() { return g_bar; }
Widget fe_FloatingTaskBarShell() { return g_shell; }

bool fe_FloatingTaskBarExists() { return Live(g_shell) && g_bar && Live(g_bar->mainWidget()); }

// False also when there is no bar at all, so a false result alone does not mean that it is
// visible; the hiding functions below therefore test for existence as well.
bool fe_FloatingTaskBarHidden() { return fe_FloatingTaskBarExists() && !XtIsManaged(g_bar->mainWidget()); }

void fe_ShowFloatingTaskBar() {
  // An empty bar is never shown here, and one already shown is left as it is.
  if (!fe_FloatingTaskBarHidden() || g_bar->numButtons() <= 0) return;
  XtManageChild(g_bar->mainWidget());
  FitShellToBar();
}

void fe_HideFloatingTaskBar() {
  if (fe_FloatingTaskBarExists() && !fe_FloatingTaskBarHidden()) XtUnmanageChild(g_bar->mainWidget());
}

void fe_ToggleFloatingTaskBar() {
  if (fe_FloatingTaskBarHidden()) fe_ShowFloatingTaskBar();
  else fe_HideFloatingTaskBar();
}

// Takes only the window off the screen. The bar stays managed, so fe_FloatingTaskBarHidden still
// answers false afterwards.
void fe_UnmapFloatingTaskBar() {
  if (fe_FloatingTaskBarExists() && !fe_FloatingTaskBarHidden() && XtIsRealized(g_shell))
    XUnmapWindow(XtDisplay(g_shell), XtWindow(g_shell));
}

// The position is stored even when there is no shell, so a bar made later starts there. The
// orientation and on-top setters keep to the same rule.
void fe_SetFloatingTaskBarPosition(int x, int y) {
  PREF_WriteInt("taskbar.x", x);
  PREF_WriteInt("taskbar.y", y);
  if (Live(g_shell)) XtVaSetValues(g_shell, XmNx, static_cast<Position>(x), XmNy, static_cast<Position>(y), nullptr);
}

void fe_SetFloatingTaskBarHorizontal(bool horizontal) {
  PREF_WriteBool("taskbar.horizontal", horizontal);
  if (g_bar && Live(g_bar->mainWidget()))
    XtVaSetValues(g_bar->mainWidget(), XmNorientation, horizontal ? XmHORIZONTAL : XmVERTICAL, nullptr);
}

void fe_SetFloatingTaskBarOnTop(bool onTop) {
  PREF_WriteBool("taskbar.ontop", onTop);
  if (onTop) fe_KeepFloatingTaskBarOnTop();
}

void fe_KeepFloatingTaskBarOnTop() {
  // The bar is not raised during a user's grab or while a tip is shown, which it could otherwise
  // cover.
  if (!Live(g_shell) || VorDisplayGetUserGrabbed(g_shell) || fe_TipShown() || !BoolPref("taskbar.ontop", true)) return;
  time_t now = time(nullptr);
  // Raising can itself cause visibility events that lead back here, as when two windows both try
  // to stay on top. The first call in a second sets the counter to 0 and the next four bring it to
  // 4, so five pass and the sixth returns. A new second starts again.
  if (now == g_lastRaise) ++g_raiseCounter;
  else g_raiseCounter = 0;
  if (g_raiseCounter > 4) return;
  g_lastRaise = now;
  if (!XtIsRealized(g_shell)) return;
  XWindowChanges changes;
  changes.stack_mode = Above;
  Display* d = XtDisplay(g_shell);
  XReconfigureWMWindow(d, XtWindow(g_shell), XScreenNumberOfScreen(XtScreen(g_shell)), CWStackMode, &changes);
  ++g_raises;
}

int fe_FloatingTaskBarRaiseCount() { return g_raises; }

void fe_DestroyFloatingTaskBar() {
  // The menu goes first, while g_menu still points to it; ShellGone would clear that pointer.
  delete g_menu;
  g_menu = nullptr;
  if (Live(g_shell)) XtDestroyWidget(g_shell);
  // During event dispatch Xt puts off the final destruction, and with it ShellGone, so the globals
  // are cleared here and not left to that callback.
  g_shell = nullptr;
  g_bar = nullptr;
  g_uncounted = true;
  g_lastRaise = 0;
  g_raiseCounter = 0;
}

void fe_FloatingTaskBarDocking(Widget, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmAnyCallbackStruct*>(call);
  if (!cb) return;
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  // With two windows open and three dashboards reporting the same map, the first report raises the
  // count to 3 and clears the flag; the other two match neither branch.
  if (cb->reason == XmCR_FLOATING_MAP && g_uncounted) {
    g_uncounted = false;
    ++fe_windowCount;
    app->broadcast(VOR_VellumoApp::changeInToplevelFrames,
                   reinterpret_cast<void*>(static_cast<intptr_t>(fe_windowCount)));
    PREF_WriteBool("taskbar.floating", true);
    fe_KeepFloatingTaskBarOnTop();
  } else if (cb->reason == XmCR_FLOATING_UNMAP && !g_uncounted) {
    g_uncounted = true;
    if (fe_windowCount > 0) --fe_windowCount;
    app->broadcast(VOR_VellumoApp::changeInToplevelFrames,
                   reinterpret_cast<void*>(static_cast<intptr_t>(fe_windowCount)));
    // The bar was the last window, so the application ends. The preference is written before the
    // exit call. If other windows remain, the unmap means the bar should stay away at the next
    // start.
    if (fe_windowCount == 0) {
      PREF_WriteBool("taskbar.floating", true);  // the bar comes back at the next start
      app->exit(0);
    } else {
      PREF_WriteBool("taskbar.floating", false);
    }
  }
}
