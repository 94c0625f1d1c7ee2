// The dashboard. Its handlers act only while the "dashBoard" widget lives:
// notices can arrive while the frame is being torn down.
#include "xframe/dashboard.h"

#include <cstdint>
#include <cstring>

#include "runtime/frontend/feshell.h"
#include "runtime/xp_context.h"
#include "widgets/DashBoard.h"
#include "widgets/Label.h"
#include "widgets/Primitive.h"
#include "widgets/ProgressBar.h"
#include "widgets/TaskBar.h"
#include "widgets/ToolBar.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xframe/chromeicons.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/taskbar.h"
#include "xframe/toolbox.h"
#include "xframe/view.h"

namespace {

// Builds the strip of widgets at the foot of a frame piece by piece, each on the first request to
// show it, and turns notices into updates of those widgets. A notice enters through a static
// callback, which casts the subscriber back to the dashboard and calls a virtual handler; that
// leads to a setter which checks the widget is alive. Subscriptions are made along with the widget
// that needs them and the destructor undoes them. The floating task bar is made in the constructor
// or put off until a window maps. The enumerators index ProgressNotices(), so both must keep one
// order.
enum { CylonStart, CylonStop, CylonTick, Percent, ProgressText };

// Filled on the first call, so it takes the name pointers as they stand then. The position in the
// table doubles as the closure given to subscribe, which is how ProgressNotice tells the five
// notices apart.
const char* const* ProgressNotices() {
  static const char* notices[5] = {VOR_Component::progressBarCylonStart, VOR_Component::progressBarCylonStop,
                                   VOR_Component::progressBarCylonTick, VOR_Component::progressBarUpdatePercent,
                                   VOR_Component::progressBarUpdateText};
  return notices;
}

bool Live(Widget w) { return VorIsLiveWidget(w); }

// During start-up the floating bar shown at start, and the bookmark window
// that holds it, are built once the first window is on the screen: the bar
// shows from the main loop anyway, and building both would hold back the
// first window's map. The docked bars made before it get its shell then.
void MakeFloatingBar(XtPointer, XtIntervalId*) {
  // The bar may have been made some other way between the map and this timeout, so its shell is
  // looked for again.
  if (!fe_FloatingTaskBarShell()) fe_CreateFloatingTaskBar(fe_BookmarkWindowFrame());
}

void FloatingBarWaiterGone(Widget, XtPointer, XtPointer);

// StructureNotifyMask also brings resizes, moves and unmaps, so everything but the first MapNotify
// is passed over. The handler works once: it takes itself off before it schedules the bar.
void MakeFloatingBarOnMap(Widget shell, XtPointer, XEvent* event, Boolean*) {
  if (event->type != MapNotify) return;
  // Xt finds the handler by mask, flag, procedure and closure together, so these must stay the
  // same as in MakeFloatingBarAfterMapOf.
  XtRemoveEventHandler(shell, StructureNotifyMask, False, MakeFloatingBarOnMap, nullptr);
  // Without this, closing the mapped window later would clear g_floatingBarWaits, although its
  // wait has already been served.
  XtRemoveCallback(shell, XtNdestroyCallback, FloatingBarWaiterGone, nullptr);
  // A zero timeout runs from the main loop after this handler has returned, so the bar is not
  // built inside event dispatch.
  XtAppAddTimeOut(XtWidgetToApplicationContext(shell), 0, MakeFloatingBar, nullptr);
}

// Set when a shell is chosen to wait for, and cleared only if that shell is destroyed before it
// maps. It stays set after the map, so later dashboards do not queue a second bar.
bool g_floatingBarWaits = false;

// A window gone before its map leaves the bar to the next one.
void FloatingBarWaiterGone(Widget, XtPointer, XtPointer) { g_floatingBarWaits = false; }

// False when there is no shell to wait for: the bar is then built now.
bool MakeFloatingBarAfterMapOf(Widget w) {
  // One waiting window is enough for the whole program. True tells the constructor that the bar
  // will come later.
  if (g_floatingBarWaits) return true;
  while (w && !XtIsShell(w)) w = XtParent(w);
  if (!w) return false;
  g_floatingBarWaits = true;
  XtAddEventHandler(w, StructureNotifyMask, False, MakeFloatingBarOnMap, nullptr);
  XtAddCallback(w, XtNdestroyCallback, FloatingBarWaiterGone, nullptr);
  return true;
}

XmString TruncateToFit(String text, String tag, XmFontList fontList, Dimension width) {
  return fe_XmStringToFit(text, tag, fontList, width);
}

}  // namespace

// The order matters: the main widget comes first because everything else hangs on it, and the
// floating bar is tried before the docked one so that its shell, if made by now, can be handed to
// the main widget.
VOR_Dashboard::VOR_Dashboard(VOR_Component* top, Widget parent, VOR_Frame* frame, bool showDockedTaskBar)
    : VOR_Component(top), frame_(frame) {
  Arg a[4];
  Cardinal n = 0;
  XtSetArg(a[n], const_cast<char*>("usePreferredWidth"), False), ++n;
  XtSetArg(a[n], const_cast<char*>("usePreferredHeight"), True), ++n;
  XtSetArg(a[n], const_cast<char*>(XmNshowDockedTaskBar), showDockedTaskBar ? True : False), ++n;
  XtSetArg(a[n], const_cast<char*>("minHeight"), 22), ++n;
  setMainWidget(VorCreateDashBoard(parent, "dashBoard", a, n));
  XtAddCallback(main_, XmNfloatingMapCallback, fe_FloatingTaskBarDocking, nullptr);
  XtAddCallback(main_, XmNfloatingUnmapCallback, fe_FloatingTaskBarDocking, nullptr);
  if (frame_) {
    // A frame of type 13 is itself passed as the floating bar's frame; the other branches pass the
    // one from fe_BookmarkWindowFrame().
    if (frame_->getType() == 13) {
      fe_CreateFloatingTaskBar(frame_);
    } else if (fe_BookmarkWindowMade()) {
      fe_CreateFloatingTaskBar(fe_BookmarkWindowFrame());
    } else if (fe_FloatingTaskBarShownAtStart() && (fe_StartupDone() || !MakeFloatingBarAfterMapOf(parent))) {
      fe_CreateFloatingTaskBar(fe_BookmarkWindowFrame());
    }
    // Otherwise the bar is hidden at first and comes with the bookmark
    // window, which tells the docked bars made before it.
  }
  if (showDockedTaskBar) {
    dockedTaskBar_ = new VOR_TaskBar(main_, frame_, false);
    if (Widget bar = dockedTaskBar_->mainWidget()) XtAddCallback(bar, XmNactionCallback, NoAction, nullptr);
    // There is no shell here if the bar was put off or is still hidden, and the resource is then
    // left alone.
    if (Widget shell = fe_FloatingTaskBarShell()) XtVaSetValues(main_, XmNfloatingShell, shell, nullptr);
  }
  // From here on the object's life is tied to its main widget, so a dashboard must be created with
  // new.
  deleteOnWidgetDestroy();
}

// Drops the subscriptions that would otherwise call back into a deleted object, so the top
// component and the frame must still exist here. The tests look at the pointers and not at live
// widgets, since a subscription outlasts its widget. Centers given to connectProgress are not
// remembered, so the caller must pass them to disconnectProgress first.
VOR_Dashboard::~VOR_Dashboard() {
  if (statusBar_ && top_) {
    top_->unsubscribe(Command::commandArmedCallback, this, Armed);
    top_->unsubscribe(Command::commandDisarmedCallback, this, Disarmed);
    top_->unsubscribe(VOR_View::statusNeedsUpdating, this, StatusNotice);
    top_->unsubscribe(VOR_View::statusNeedsUpdatingMidTruncated, this, StatusNotice);
  }
  if (progressBar_ && frame_)
    for (int i = 0; i < 5; ++i)
      frame_->unsubscribe(ProgressNotices()[i], this, ProgressNotice,
                          reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  if (chromeSubscribed_ && frame_) frame_->unsubscribe(VOR_View::chromeNeedsUpdating, this, Chrome);
}

bool VOR_Dashboard::alive() { return Live(main_); }

// ---- StatusNotice line -------------------------------------------------------------------

void VOR_Dashboard::setStatusBarShown(bool shown) {
  // The pointer stays set after the widget dies, so the label is made, and its notices subscribed,
  // at most once. A first call with shown false still creates the label and then leaves it
  // unmanaged.
  if (!statusBar_ && alive()) {
    Arg a[5];
    Cardinal n = 0;
    XtSetArg(a[n], const_cast<char*>("usePreferredHeight"), True), ++n;
    XtSetArg(a[n], const_cast<char*>("usePreferredWidth"), False), ++n;
    XtSetArg(a[n], const_cast<char*>(XmNtruncateProc), TruncateToFit), ++n;
    XtSetArg(a[n], const_cast<char*>(XmNtraversalOn), True), ++n;
    XtSetArg(a[n], const_cast<char*>(XmNhighlightThickness), 0), ++n;
    statusBar_ = VorCreateLabel(main_, "statusBar", a, n);
    VorLabelSetStringPSZ(statusBar_, "");
    if (top_) {
      top_->subscribe(Command::commandArmedCallback, this, Armed);
      top_->subscribe(Command::commandDisarmedCallback, this, Disarmed);
      top_->subscribe(VOR_View::statusNeedsUpdating, this, StatusNotice);
      top_->subscribe(VOR_View::statusNeedsUpdatingMidTruncated, this, StatusNotice);
    }
  }
  // Tested apart from the creation above, because on a later call the label may already have been
  // destroyed.
  if (Live(statusBar_)) VorSetManagedState(statusBar_, shown);
}

void VOR_Dashboard::setStatusBarText(const char* text) {
  if (Live(statusBar_)) VorLabelSetStringPSZ(statusBar_, text ? text : "");
}

// The text comes from the top component's documentation for the command. A null command, or one
// without documentation, clears the line, so the text of the command armed before does not linger.
void VOR_Dashboard::commandArmed(const char* command) {
  if (!alive()) return;
  const char* text = top_ && command ? top_->commandDocString(command) : nullptr;
  setStatusBarText(text ? text : "");
}

void VOR_Dashboard::commandDisarmed() {
  if (alive()) setStatusBarText("");
}

void VOR_Dashboard::statusChanged(const char* text) {
  if (alive()) setStatusBarText(text);
}

// The subscriber was registered as this, so the static_cast gives back the same dashboard; the
// notice's data is the command name.
void VOR_Dashboard::Armed(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Dashboard*>(self)->commandArmed(static_cast<const char*>(call));
}
void VOR_Dashboard::Disarmed(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_Dashboard*>(self)->commandDisarmed();
}
// Serves both status names, so text announced as mid-truncated is shown just like ordinary status
// text.
void VOR_Dashboard::StatusNotice(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Dashboard*>(self)->statusChanged(static_cast<const char*>(call));
}

// ---- ProgressNotice ----------------------------------------------------------------------

void VOR_Dashboard::setProgressBarShown(bool shown) {
  if (!progressBar_ && alive()) {
    Arg a[4];
    Cardinal n = 0;
    XtSetArg(a[n], const_cast<char*>("usePreferredHeight"), True), ++n;
    XtSetArg(a[n], const_cast<char*>("usePreferredWidth"), False), ++n;
    XtSetArg(a[n], const_cast<char*>(XmNtraversalOn), True), ++n;
    XtSetArg(a[n], const_cast<char*>(XmNhighlightThickness), 0), ++n;
    progressBar_ = VorCreateProgressBar(main_, "progressBar", a, n);
    // Managed straight away, even for a first call with shown false; the last line of the method
    // then unmanages it again.
    XtManageChild(progressBar_);
    VorProgressBarSetComponents(progressBar_, nullptr, 0, 0);
    // Progress is heard from the frame, while the status line listens to the top component. The
    // index travels inside the closure pointer and is not an address.
    if (frame_)
      for (int i = 0; i < 5; ++i)
        frame_->subscribe(ProgressNotices()[i], this, ProgressNotice,
                          reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  }
  if (Live(progressBar_)) VorSetManagedState(progressBar_, shown);
}

void VOR_Dashboard::setProgressBarText(const char* text) {
  if (!Live(progressBar_)) return;
  VorLabelSetStringPSZ(progressBar_, text ? text : "");
}

void VOR_Dashboard::setProgressBarPercent(int percent) {
  if (!Live(progressBar_)) return;
  // Keeps the figure within 0 to 100: -5 is passed on as 0 and 140 as 100.
  VorProgressBarSetPercentages(progressBar_, 0, percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void VOR_Dashboard::startCylon() {
  if (Live(progressBar_)) VorProgressBarCylonStart(progressBar_);
}
void VOR_Dashboard::stopCylon() {
  if (Live(progressBar_)) VorProgressBarCylonStop(progressBar_);
}
void VOR_Dashboard::tickCylon() {
  if (Live(progressBar_)) VorProgressBarCylonTick(progressBar_);
}

void VOR_Dashboard::cylonStart() {
  if (alive()) startCylon();
}
void VOR_Dashboard::cylonStop() {
  if (alive()) stopCylon();
}
void VOR_Dashboard::cylonTick() {
  if (alive()) tickCylon();
}
void VOR_Dashboard::percentChanged(int percent) {
  if (alive()) setProgressBarPercent(percent);
}
// Needs no alive() test of its own, as setProgressBarText checks the very widget it writes to.
void VOR_Dashboard::progressTextChanged(const char* text) { setProgressBarText(text); }

// The closure holds the enumerator, and it decides how the data is read. For Percent the pointer
// itself is the number, so 45 is sent as the pointer value 45 and must not be dereferenced; for
// ProgressText it is a string; the cylon notices ignore it.
void VOR_Dashboard::ProgressNotice(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* which, void* call) {
  auto* d = static_cast<VOR_Dashboard*>(self);
  switch (static_cast<int>(reinterpret_cast<intptr_t>(which))) {
    case CylonStart: d->cylonStart(); break;
    case CylonStop: d->cylonStop(); break;
    case CylonTick: d->cylonTick(); break;
    case Percent: d->percentChanged(static_cast<int>(reinterpret_cast<intptr_t>(call))); break;
    case ProgressText: d->progressTextChanged(static_cast<const char*>(call)); break;
    default: break;
  }
}

// Lets a center other than the frame drive the progress bar and status line. Each call needs a
// matching disconnectProgress while both objects still exist.
void VOR_Dashboard::connectProgress(VOR_NotificationCenter* center) {
  if (!center) return;
  center->subscribe(VOR_View::statusNeedsUpdatingMidTruncated, this, StatusNotice);
  for (int i = 0; i < 5; ++i)
    center->subscribe(ProgressNotices()[i], this, ProgressNotice, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
}

void VOR_Dashboard::disconnectProgress(VOR_NotificationCenter* center) {
  if (!center) return;
  center->unsubscribe(VOR_View::statusNeedsUpdatingMidTruncated, this, StatusNotice);
  for (int i = 0; i < 5; ++i)
    center->unsubscribe(ProgressNotices()[i], this, ProgressNotice, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
}

// ---- Security indicators -----------------------------------------------------------

void VOR_Dashboard::showIndicator(VOR_Button** slot, bool mail, bool shown) {
  // One routine serves both indicators: slot is the member to fill on first use, and mail picks
  // the icons. A resource on the main widget, on by default, can turn the indicators off, and then
  // nothing is created.
  if (!alive() || !VorSubResourceIsEnabled(main_, "viewSecurity", "ViewSecurity", True)) return;
  if (!frame_) return;
  if (!securityBar_) securityBar_ = VorCreateToolBar(main_, "securityBar", nullptr, 0);
  if (!*slot) {
    // The two sets are laid out differently: the mail icons change between entries 1 and 2, while
    // the others alternate, with the locked one at 1 and 3. Swapping entries would show the wrong
    // state for the securityStatus() that chromeChanged hands to the button.
    fe_IconGroup* icons[4];
    if (mail) {
      icons[0] = icons[1] = VOR_ChromeIconGroup(VOR_IconMailSecurityPlain);
      icons[2] = icons[3] = VOR_ChromeIconGroup(VOR_IconMailSecuritySigned);
    } else {
      icons[0] = icons[2] = VOR_ChromeIconGroup(VOR_IconSecurityOpen);
      icons[1] = icons[3] = VOR_ChromeIconGroup(VOR_IconSecurityLocked);
    }
    *slot = new VOR_Button(frame_, securityBar_, "viewSecurity", icons);
    XtVaSetValues((*slot)->mainWidget(), XmNtraversalOn, True, XmNhighlightThickness, 0, nullptr);
    XtManageChild((*slot)->mainWidget());
    // One subscription covers both indicators, since chromeChanged updates the two together. The
    // flag also tells the destructor whether there is one to undo.
    if (!chromeSubscribed_) {
      frame_->subscribe(VOR_View::chromeNeedsUpdating, this, Chrome);
      chromeSubscribed_ = true;
    }
    (*slot)->subscribe(VOR_Button::doCommandCallback, this, RunButton);
  }
  if ((*slot)->isAlive()) (*slot)->setManaged(shown);
  if (Live(securityBar_)) {
    // Worked out after the button has changed, so the shared bar goes away only when neither
    // indicator is left showing. Hiding the mail indicator while the other is shown keeps the bar.
    bool any = (securityButton_ && securityButton_->isAlive() && securityButton_->isManaged()) ||
               (mailSecurityButton_ && mailSecurityButton_->isAlive() && mailSecurityButton_->isManaged());
    VorSetManagedState(securityBar_, any);
  }
}

void VOR_Dashboard::setSecurityIconShown(bool shown) { showIndicator(&securityButton_, false, shown); }
void VOR_Dashboard::setMailSecurityIconShown(bool shown) { showIndicator(&mailSecurityButton_, true, shown); }

bool VOR_Dashboard::isSecurityIconShown() {
  return securityButton_ && securityButton_->isAlive() && securityButton_->isManaged();
}
bool VOR_Dashboard::isMailSecurityIconShown() {
  return mailSecurityButton_ && mailSecurityButton_->isAlive() && mailSecurityButton_->isManaged();
}

void VOR_Dashboard::chromeChanged() {
  if (!alive() || !frame_) return;
  for (VOR_Button* b : {securityButton_, mailSecurityButton_}) {
    // Either button may be null, as each is made only when its indicator is first asked for.
    if (!b || !b->isAlive()) continue;
    b->setPretendSensitive(frame_->commandEnabled(b->command(), nullptr, nullptr));
    b->setIconState(frame_->securityStatus());
  }
}

void VOR_Dashboard::runButton(void* call) {
  if (!alive() || !frame_ || !call) return;
  auto* record = static_cast<VOR_ButtonCommand*>(call);
  frame_->runCommand(record->command, record->callData, record->request);
  // Sent after runCommand has returned, so listeners hear of a command that has already been
  // carried out.
  frame_->broadcast(Command::commandDispatchedCallback, record);
}

void VOR_Dashboard::RunButton(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Dashboard*>(self)->runButton(call);
}
void VOR_Dashboard::Chrome(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_Dashboard*>(self)->chromeChanged();
}

// ---- Focus -------------------------------------------------------------------------

bool VOR_Dashboard::processTraversal(int direction) {
  // XmProcessTraversal returns False when the widget cannot take the focus, which lets the caller
  // move on to the next candidate.
  auto tryWidget = [direction](Widget w) {
    return Live(w) && XmProcessTraversal(w, static_cast<XmTraversalDirection>(direction));
  };
  // The candidates are tried in a fixed order: security button, mail button, progress bar, status
  // line, docked task bar and at last the main widget. The first to accept ends the search, so a
  // hidden indicator simply passes the focus on.
  if (securityButton_ && securityButton_->isAlive() && tryWidget(securityButton_->mainWidget())) return true;
  if (mailSecurityButton_ && mailSecurityButton_->isAlive() && tryWidget(mailSecurityButton_->mainWidget()))
    return true;
  if (tryWidget(progressBar_) || tryWidget(statusBar_)) return true;
  if (dockedTaskBar_ && dockedTaskBar_->isAlive() && tryWidget(dockedTaskBar_->mainWidget())) return true;
  return tryWidget(main_);
}
