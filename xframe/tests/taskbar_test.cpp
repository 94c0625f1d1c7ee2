// Dashboards and task bars in real frames on a real server with the
// program's fallback resources: progress and status, the floating
// Component Bar's placement, title, raising and window counting, drops on
// the task-bar buttons, clicks that run their commands, the texts every
// widget shows and what the floating bar looks like.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/slotsnapshot.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/frames.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>

#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/festartup.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "widgets/DashBoard.h"
#include "widgets/Label.h"
#include "widgets/ProgressBar.h"
#include "widgets/TaskBar.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/dnd.h"
#include "xframe/frameint.h"
#include "xframe/taskbar.h"
#include "xframe/toolbox.h"
#include "xframe/view.h"

namespace {
// The reference binds before any test runs and stays valid because SetUp assigns a fresh Shell
// into the existing object instead of replacing it. Clearing it clears the double's own list.
std::vector<std::string>& g_loads = xfdouble::shell().loads;  // addresses loaded into the most recent window
// Exit statuses noted by the hook that SetUp installs, so a test can see that the program would
// have ended, and with what status, while the test itself runs on.
std::vector<int> g_exits;
}  // namespace

namespace {

using xftest::TestFrame;

// One X server and one preference file serve the whole suite, while the application object, the
// frames and the shell double start anew for each test. A test makes frames with Frame(), drives
// them by broadcasts, commands or faked input, and waits with Until() for work that the event loop
// does later. The tests do not delete their frames: TearDown takes them from the application's
// list.
class ComponentBars : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      // Without a server there is no preference file either: x_ goes back to null and the function
      // returns before PREF_Init.
      delete x_;
      x_ = nullptr;
      return;
    }
    // mkstemp writes the generated name over the X's, so the template has to be a writable array,
    // not a pointer to a literal.
    char path[] = "/tmp/xframe-taskbar-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      // Set only once the file exists, so an empty path tells TearDownTestSuite that there is
      // nothing to unlink.
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    xfdouble::shell() = xfdouble::Shell{};
    xfdouble::shell().top = x_->top();
    *fe_FrameSettings() = FE_FrameSettings{};
    g_exits.clear();
    g_loads.clear();
    // Where the program would exit, the status is noted and the test goes on.
    VOR_AppExitHook = [](int status) { g_exits.push_back(status); };
    // The preference file outlives a test and tests change these values, so they are written back
    // before each one. The placement test relies on the -1 coordinates and the empty title as its
    // inputs.
    PREF_WriteBool("taskbar.floating", false);
    PREF_WriteBool("taskbar.ontop", true);
    PREF_WriteBool("taskbar.horizontal", true);
    PREF_WriteInt("taskbar.x", -1);
    PREF_WriteInt("taskbar.y", -1);
    PREF_WriteString("taskbar.title", "");
    PREF_WriteInt("browser.chrome.toolbar_style", 0);
  }
  // Queued events are served while their widgets still exist. Then the floating bar goes, then the
  // frames, then the application object that lists them. The loop takes the first frame again and
  // again, and ends only because deleting a frame removes it from that list.
  void TearDown() override {
    x_->Drain();
    fe_DestroyFloatingTaskBar();
    VOR_VellumoApp* app = VOR_VellumoApp::singleton();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListFirst(app->allFrames()))) delete f;
    // What the deletions left in the queue is served here, before the application object is
    // destroyed.
    x_->Drain();
    VOR_VellumoApp::destroyForTests();
    xfdouble::shell().live.clear();
  }
  template <class F>
  bool Until(F done) {
    // Polls up to 400 times with pauses of 5 ms, about two seconds plus the time spent serving
    // events. The predicate is called repeatedly and once more at the end, so it must not change
    // what it tests.
    for (int i = 0; i < 400 && !done(); ++i) {
      x_->Drain();
      usleep(5000);
    }
    return done();
  }
  // The frame stays unshown until manage() is called. Type 0 is a browser frame, type 13 the kind
  // that comes with the floating bar. The view gets the two commands whose buttons the tests click
  // or drop on.
  TestFrame* Frame(int type = 0) {
    auto* f = new TestFrame(x_->top(), type);
    f->addView({"openAddrBook", "openOrBringUpBrowser"});
    return f;
  }
  static VOR_Dashboard* Dash(VOR_Frame* f) { return static_cast<VOR_Dashboard*>(f->getDashboard()); }
  // Looks at direct children only and returns the first match, or null when no child has the name.
  static Widget Child(Widget parent, const char* name) {
    for (Cardinal i = 0; i < VorNumChildren(parent); ++i)
      if (strcmp(XtName(VorChildrenList(parent)[i]), name) == 0) return VorChildrenList(parent)[i];
    return nullptr;
  }
  static std::string Text(Widget w) {
    XmString s = nullptr;
    // Reading XmNlabelString hands back a copy that must be freed, and so must the unparsed text,
    // once the std::string has been built from it. XtFree accepts null.
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    if (!s) return "";
    char* text =
        static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    XmStringFree(s);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
  }
  static int Frames(int type) {
    int n = 0;
    // The cursor is a local pointer that XP_ListStepObject moves on, so counting leaves the
    // application's list as it was.
    XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->getType() == type) ++n;
    return n;
  }
  static cvtest::XToolkit* x_;
  static std::string prefsPath_;
};
cvtest::XToolkit* ComponentBars::x_ = nullptr;
std::string ComponentBars::prefsPath_;

TEST_F(ComponentBars, TheDashboardShowsProgressAndStatus) {
  TestFrame* f = Frame();
  VOR_Dashboard* d = Dash(f);
  ASSERT_NE(d, nullptr);
  d->setProgressBarShown(true);
  d->setStatusBarShown(true);
  f->manage();
  struct Case {
    int percent, shown;
  } cases[] = {{-5, 0}, {250, 100}, {40, 40}};
  // Values outside 0 to 100 are clamped: -5 shows as 0 and 250 as 100, while 40 passes through.
  // The start of the filled part stays at 0 in all three cases.
  for (const Case& c : cases) {
    // The number travels in the pointer argument itself and is not an address. Going through
    // intptr_t widens a negative value with its sign.
    f->broadcast(VOR_Component::progressBarUpdatePercent, reinterpret_cast<void*>(static_cast<intptr_t>(c.percent)));
    int start = -1, end = -1;
    XtVaGetValues(d->progressBar(), XmNstartPercent, &start, XmNendPercent, &end, nullptr);
    EXPECT_EQ(start, 0) << c.percent;
    EXPECT_EQ(end, c.shown) << c.percent;
  }
  f->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>("Contacting host"));
  EXPECT_EQ(Text(d->statusBar()), "Contacting host");
  // A menu item's documentation string while it is armed; none empties it.
  f->broadcast(Command::commandArmedCallback, const_cast<char*>(VOR_CommandNameIntern("reload")));
  EXPECT_EQ(Text(d->statusBar()), "Load this page again from the network");
  f->broadcast(Command::commandArmedCallback, const_cast<char*>(VOR_CommandNameIntern("noSuchCommand")));
  EXPECT_EQ(Text(d->statusBar()), "");
  // Puts a text in the bar first: the unknown command has just emptied it, and clearing an empty
  // bar would prove nothing.
  f->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>("x"));
  f->broadcast(Command::commandDisarmedCallback);
  EXPECT_EQ(Text(d->statusBar()), "");
  f->broadcast(VOR_Component::progressBarUpdateText, const_cast<char*>("12 of 40 KB"));
  EXPECT_EQ(Text(d->progressBar()), "12 of 40 KB");
  // The security indicator follows the frame's security state.
  d->setSecurityIconShown(true);
  EXPECT_TRUE(d->isSecurityIconShown());
  EXPECT_FALSE(d->isMailSecurityIconShown());
  d->setSecurityIconShown(false);
  EXPECT_FALSE(d->isSecurityIconShown());
  // With neither security icon shown, the bar that holds them is unmanaged too, not left standing
  // empty.
  EXPECT_FALSE(XtIsManaged(d->securityBar()));
}

// Hidden at start, the floating bar is not built with the first window: it
// comes with the bookmark window once that window's loads have ended, and
// the docked bar made before it gets its shell and its undock button then.
TEST_F(ComponentBars, TheHiddenFloatingBarComesAfterTheFirstWindowsLoads) {
  TestFrame* f = Frame();
  VOR_Dashboard* d = Dash(f);
  // SetUp stored false for "taskbar.floating". With true, as in the raising and picture tests, the
  // shell is there as soon as a frame has been made.
  EXPECT_EQ(fe_FloatingTaskBarShell(), nullptr);
  EXPECT_EQ(Frames(13), 0);
  Widget held = nullptr;
  // Starts as the opposite of the expected value, because XtVaGetValues leaves the variable alone
  // when the widget has no such resource.
  Boolean undock = True;
  XtVaGetValues(d->dockedTaskBar()->mainWidget(), XmNshowActionButton, &undock, nullptr);
  EXPECT_FALSE(undock);
  // The bar need not exist when this call returns, so the test serves events until the shell
  // appears.
  f->allConnectionsComplete(nullptr);
  ASSERT_TRUE(Until([] { return fe_FloatingTaskBarShell() != nullptr; }));
  EXPECT_EQ(Frames(13), 1);
  EXPECT_TRUE(fe_FloatingTaskBarHidden());
  XtVaGetValues(d->mainWidget(), XmNfloatingShell, &held, nullptr);
  EXPECT_EQ(held, fe_FloatingTaskBarShell());
  XtVaGetValues(d->dockedTaskBar()->mainWidget(), XmNshowActionButton, &undock, nullptr);
  EXPECT_TRUE(undock);
  // The window the user works in stays the most recently used one.
  EXPECT_EQ(fe_LiveContextAt(0), f->getContext());
  // Undocking from that bar shows the floating one.
  fe_ShowFloatingTaskBar();
  EXPECT_FALSE(fe_FloatingTaskBarHidden());
}

TEST_F(ComponentBars, TheFloatingBarIsPlacedAndTitledFromItsPreferences) {
  TestFrame* f = Frame();
  f->allConnectionsComplete(nullptr);
  ASSERT_TRUE(Until([] { return fe_FloatingTaskBarShell() != nullptr; }));
  Widget shell = fe_FloatingTaskBarShell();
  ASSERT_NE(shell, nullptr);
  Position x = 0, y = 0;
  char* title = nullptr;
  // The title pointer leads into the shell's own storage and is not freed here.
  XtVaGetValues(shell, XmNx, &x, XmNy, &y, XmNtitle, &title, nullptr);
  // With -1 stored for both coordinates the bar goes to 50, 50.
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  // An empty title preference gives a single space rather than an empty title.
  EXPECT_STREQ(title, " ");
  EXPECT_TRUE(fe_FloatingTaskBarHidden());  // "taskbar.floating" false
  EXPECT_EQ(fe_FloatingTaskBar()->numButtons(), 5);
  EXPECT_EQ(Dash(f)->dockedTaskBar()->numButtons(), 5);
  // The frame commands drive it.
  EXPECT_TRUE(f->commandEnabled(VOR_CommandNameIntern("toggleTaskbarShowing"), nullptr, nullptr));
  // SetUp stored true, so one run of the command flips the preference to false and also turns the
  // bar that already exists to vertical.
  f->runCommand(VOR_CommandNameIntern("floatingTaskBarHorizontal"), nullptr, nullptr);
  bool horizontal = true;
  PREF_ReadBool("taskbar.horizontal", &horizontal);
  EXPECT_FALSE(horizontal);
  unsigned char orientation = 0;
  XtVaGetValues(fe_FloatingTaskBar()->mainWidget(), XmNorientation, &orientation, nullptr);
  EXPECT_EQ(orientation, XmVERTICAL);
}

TEST_F(ComponentBars, RaisingIsLimitedToFiveTimesASecond) {
  PREF_WriteBool("taskbar.floating", true);
  TestFrame* f = Frame();
  f->manage();
  ASSERT_TRUE(x_->WaitViewable(fe_FloatingTaskBarShell()));
  // The limit is checked within one wall-clock second: eight calls ask for a raise and five go
  // through. The value stays -1 if no attempt gives a usable count, and the check after the loop
  // then fails.
  int made = -1;
  for (int attempt = 0; attempt < 5 && made < 0; ++attempt) {
    time_t start = time(nullptr);
    while (time(nullptr) == start) usleep(1000);  // the start of a second
    start = time(nullptr);
    int before = fe_FloatingTaskBarRaiseCount();
    for (int i = 0; i < 8; ++i) fe_KeepFloatingTaskBarOnTop();
    // A batch that ran over into the next second may have drawn on two allowances, so its count is
    // dropped and another attempt starts.
    if (time(nullptr) == start) made = fe_FloatingTaskBarRaiseCount() - before;
  }
  EXPECT_EQ(made, 5);
  PREF_WriteBool("taskbar.ontop", false);
  // Lets the spent allowance run out. Without the pause the count could stay the same because of
  // the limit and not because "taskbar.ontop" is false.
  sleep(1);
  int before = fe_FloatingTaskBarRaiseCount();
  fe_KeepFloatingTaskBarOnTop();
  EXPECT_EQ(fe_FloatingTaskBarRaiseCount(), before);
}

TEST_F(ComponentBars, TheShownFloatingBarCountsOnceAsAWindow) {
  TestFrame* browser = Frame();
  // With two dashboards holding the same shell, a count made by each of them would rise by two
  // when the bar is shown.
  TestFrame* other = Frame(13);  // a second dashboard holding the floating shell
  browser->manage();
  ASSERT_TRUE(x_->WaitViewable(browser->shell()));
  // The baseline has to include the browser window, which is why the test first waits until that
  // window is viewable.
  const int before = VOR_VellumoApp::singleton()->countedWindows();
  fe_ShowFloatingTaskBar();
  ASSERT_TRUE(x_->WaitViewable(fe_FloatingTaskBarShell()));
  EXPECT_TRUE(Until([&] { return VOR_VellumoApp::singleton()->countedWindows() == before + 1; }));
  // Until returns at the first match. Serving the queue once more gives a second, late count the
  // chance to show.
  x_->Drain();
  EXPECT_EQ(VOR_VellumoApp::singleton()->countedWindows(), before + 1);
  // Hiding it beside a browser window only docks it.
  fe_HideFloatingTaskBar();
  EXPECT_TRUE(Until([&] { return VOR_VellumoApp::singleton()->countedWindows() == before; }));
  bool floating = true;
  PREF_ReadBool("taskbar.floating", &floating);
  EXPECT_FALSE(floating);
  EXPECT_TRUE(g_exits.empty());
  (void)other;
}

TEST_F(ComponentBars, HidingTheOnlyWindowEndsTheProgramAndKeepsTheBarForNextTime) {
  PREF_WriteBool("taskbar.floating", true);
  fe_ShowFloatingTaskBarForBookmarks();  // "-component-bar"
  ASSERT_NE(fe_FloatingTaskBarShell(), nullptr);
  ASSERT_TRUE(x_->WaitViewable(fe_FloatingTaskBarShell()));
  // The bar must be the only counted window, otherwise hiding it would just dock it as in the test
  // before.
  ASSERT_TRUE(Until([] { return VOR_VellumoApp::singleton()->countedWindows() == 1; }));
  fe_HideFloatingTaskBar();
  ASSERT_TRUE(Until([] { return !g_exits.empty(); }));
  EXPECT_EQ(g_exits[0], 0);
  // Starts as false, so the check passes only if true is really read back. Hiding beside a browser
  // window stores false; hiding the last window leaves true for the next start.
  bool floating = false;
  PREF_ReadBool("taskbar.floating", &floating);
  EXPECT_TRUE(floating);
}

TEST_F(ComponentBars, DropsOnTheButtonsOpenWhatTheyCarry) {
  TestFrame* f = Frame();
  // Putting this frame's context first makes it the most recently used window, the one that a
  // dropped mailto: address is loaded into.
  xfdouble::shell().live.insert(xfdouble::shell().live.begin(), f->getContext());
  Widget bar = Dash(f)->dockedTaskBar()->mainWidget();
  // A button that takes drops keeps its drop object in XmNuserData; for the others the value is
  // null. The cast from void* is valid only if the pointer was stored as a VOR_DropBase.
  auto site = [&](const char* name) {
    XtPointer data = nullptr;
    XtVaGetValues(Child(bar, name), XmNuserData, &data, nullptr);
    return static_cast<VOR_DropBase*>(data);
  };
  ASSERT_NE(site("openOrBringUpBrowser"), nullptr);
  EXPECT_EQ(site("openAddrBook"), nullptr);  // takes no drop
  EXPECT_EQ(site("openOrBringUpBrowser")->operationBits(), VOR_DragCopy);
  const int browsers = Frames(0);
  Atom types[4] = {XA_STRING, XA_STRING, XA_STRING, XA_STRING};
  char a[] = "http://a.example/", b[] = "http://b.example/", m[] = "mailto:x@example.org",
       js[] = " javascript:alert(1)";
  char* values[4] = {a, b, m, js};
  // Of the four items, the two http addresses open a browser window each, the mailto: address is
  // loaded into the existing window, and the javascript: address, here with a leading space, does
  // neither. That makes two more frames and one load.
  EXPECT_TRUE(site("openOrBringUpBrowser")->processTargets(types, values, 4));
  EXPECT_EQ(Frames(0), browsers + 2);
  EXPECT_EQ(g_loads, std::vector<std::string>{"mailto:x@example.org"});
  // Nothing, or only empty or unknown items, opens nothing.
  char empty[] = "";
  char* none[1] = {empty};
  Atom unknown[1] = {XA_ATOM};
  EXPECT_FALSE(site("openOrBringUpBrowser")->processTargets(nullptr, nullptr, 0));
  // values[0] is still a usable address here, so its type alone keeps it from opening. The answer
  // is true although nothing opens; an empty list gives false.
  EXPECT_TRUE(site("openOrBringUpBrowser")->processTargets(unknown, values, 1));
  EXPECT_TRUE(site("openOrBringUpBrowser")->processTargets(types, none, 1));
  EXPECT_EQ(Frames(0), browsers + 2);
}

TEST_F(ComponentBars, AClickOnADockedButtonRunsItsCommandThroughTheFrame) {
  TestFrame* f = Frame();
  f->manage();
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  std::vector<std::string> dispatched;
  struct Hook {
    static void Seen(VOR_NotificationCenter*, VOR_NotificationCenter*, void* list, void* call) {
      static_cast<std::vector<std::string>*>(list)->push_back(static_cast<VOR_ButtonCommand*>(call)->command);
    }
  };
  // The closure is a vector on this test's stack, while the frame lives on until TearDown. The
  // matching unsubscribe at the end is therefore needed.
  f->subscribe(Command::commandDispatchedCallback, f, Hook::Seen, &dispatched);
  // The address book is another folder's window: the frame asks for it.
  cvtest::SlotSnapshot slots;
  // A lambda without captures can reach a static but not an ordinary local. Being static, it keeps
  // its value between runs and is reset before use.
  static VOR_Frame* raisedFor;
  raisedFor = nullptr;
  FE_ComposeWindowOps ops{};
  ops.raiseAddressBookWindow = [](_WidgetRec*, VOR_Frame* frame, WindowChrome*) -> ViewContext* {
    raisedFor = frame;
    return nullptr;
  };
  FE_InstallComposeWindowOps(ops);
  Widget button = Child(Dash(f)->dockedTaskBar()->mainWidget(), "openAddrBook");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(x_->WaitViewable(button));
  x_->Click(button, button->core.width / 2, button->core.height / 2);
  EXPECT_TRUE(Until([&] { return !dispatched.empty(); }));
  EXPECT_EQ(dispatched, std::vector<std::string>{"openAddrBook"});
  EXPECT_EQ(raisedFor, static_cast<VOR_Frame*>(f));
  f->unsubscribe(Command::commandDispatchedCallback, f, Hook::Seen, &dispatched);
}

// A user drags an address from another window onto the docked browser
// button: Motif carries it, and a browser window opens with it.
struct AddressDrag : VOR_DragBase {
  explicit AddressDrag(Widget w) : VOR_DragBase(w) {}
  // Offers copying, the one operation the browser button's drop site accepts, so that the two
  // sides have an operation in common.
  void operations() override { operations_ = VOR_DragCopy; }
  char* getTargetData(Atom target) override {
    return target == XA_STRING ? XtNewString("http://dropped.example/") : nullptr;
  }
};

// Plays the pointer's path from a timer, because Motif serves the drag in its own event loop and
// the test's code does not get to run meanwhile. While next is below the path's size a step moves
// the pointer, at the size it releases the button, and beyond it the chain ends.
struct Played {
  Display* display;
  std::vector<std::pair<int, int>> path;  // root points, then the release
  size_t next = 0;
  static void Step(XtPointer closure, XtIntervalId*) {
    auto* self = static_cast<Played*>(closure);
    if (self->next < self->path.size()) {
      auto [x, y] = self->path[self->next];
      XTestFakeMotionEvent(self->display, -1, x, y, CurrentTime);
    } else if (self->next == self->path.size()) {
      XTestFakeButtonEvent(self->display, 1, False, CurrentTime);
    } else {
      return;
    }
    ++self->next;
    // Faked events wait in Xlib's output buffer like other requests, so they are pushed out before
    // the next pause.
    XFlush(self->display);
    // An Xt timeout fires once, so each step arms the next.
    XtAppAddTimeOut(XtDisplayToApplicationContext(self->display), 30, Step, self);
  }
};

TEST_F(ComponentBars, AnAddressDraggedOntoTheBrowserButtonOpensAWindow) {
  TestFrame* f = Frame();
  f->manage();
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  Widget button = Child(Dash(f)->dockedTaskBar()->mainWidget(), "openOrBringUpBrowser");
  ASSERT_TRUE(x_->WaitViewable(button));
  Widget other = XtVaCreatePopupShell("dragWindow", topLevelShellWidgetClass, x_->top(), XtNx, 700, XtNy, 600, XtNwidth,
                                      100, XtNheight, 100, nullptr);
  Widget area =
      XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, other, XmNwidth, 100, XmNheight, 100, nullptr);
  XtPopup(other, XtGrabNone);
  ASSERT_TRUE(x_->WaitViewable(other));
  const int browsers = Frames(0);
  {
    // The inner block destroys the drag object before its source widget goes with the window
    // below.
    AddressDrag drag(area);
    Position bx = 0, by = 0, ax = 0, ay = 0;
    // XTest takes positions on the root window, so both ends of the path are translated from
    // widget coordinates.
    XtTranslateCoords(button, static_cast<Position>(button->core.width / 2),
                      static_cast<Position>(button->core.height / 2), &bx, &by);
    XtTranslateCoords(area, 20, 20, &ax, &ay);
    Played play{x_->display(), {}};
    // Eleven points on a straight line: i = 0 gives the start and i = 10 exactly the button's
    // centre, as the product is formed before the division. Four more points then alternate by one
    // pixel in y, so the pointer keeps moving over the button before the release.
    for (int i = 0; i <= 10; ++i) play.path.push_back({ax + (bx - ax) * i / 10, ay + (by - ay) * i / 10});
    for (int i = 0; i < 4; ++i) play.path.push_back({bx, by + (i & 1)});
    x_->MoveTo(area, 20, 20);
    XTestFakeButtonEvent(x_->display(), 1, True, CurrentTime);
    XSync(x_->display(), False);
    while (XtAppPending(x_->app())) XtAppProcessEvent(x_->app(), XtIMAll);
    // Armed before the motion that starts the drag, since from then on this timer is what moves
    // the pointer.
    XtAppAddTimeOut(x_->app(), 30, Played::Step, &play);
    // The drag starts here and Motif serves it until the drop.
    XTestFakeMotionEvent(x_->display(), -1, ax + 10, ay, CurrentTime);
    // Goes on until the release has been played and a new browser frame exists, or 400 rounds have
    // passed. The inner limit of 500 events keeps a steady stream of them from holding up a round.
    for (int i = 0; i < 400 && (play.next <= play.path.size() || Frames(0) == browsers); ++i) {
      XSync(x_->display(), False);
      for (int n = 0; n < 500 && XtAppPending(x_->app()); ++n) XtAppProcessEvent(x_->app(), XtIMAll);
      usleep(5000);
    }
    EXPECT_EQ(Frames(0), browsers + 1);
    // Gives the drag time to finish before its object leaves the block.
    for (int i = 0; i < 100 && drag.dragStarted(); ++i) {
      for (int n = 0; n < 500 && XtAppPending(x_->app()); ++n) XtAppProcessEvent(x_->app(), XtIMAll);
      usleep(5000);
    }
  }
  XtDestroyWidget(other);
}

// Every label, button and menu item shows a text of its own.
void WalkLabels(Widget w, std::vector<std::string>* named, int* seen) {
  bool label = VorIsLabel(w) || XmIsLabel(w) || XmIsLabelGadget(w);
  if (label) {
    // Counted so that a walk that reached no labels cannot pass for a clean result.
    ++*seen;
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* text =
        s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
          : nullptr;
    // A Motif label without a label string shows its widget name, so a text equal to the name
    // means that the resource is missing.
    if (text && strcmp(text, XtName(w)) == 0) named->push_back(XtName(w));
    XtFree(text);
    XmStringFree(s);
  }
  // Popup shells, and the menus in them, hang on a widget's popup list and not among its children,
  // so both are walked. Gadgets are not widgets in this sense and have no popup list.
  if (XtIsComposite(w))
    for (Cardinal i = 0; i < VorNumChildren(w); ++i) WalkLabels(VorChildrenList(w)[i], named, seen);
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) WalkLabels(w->core.popup_list[i], named, seen);
}

TEST_F(ComponentBars, EveryWidgetShowsItsOwnText) {
  TestFrame* f = Frame();
  f->allConnectionsComplete(nullptr);
  ASSERT_TRUE(Until([] { return fe_FloatingTaskBarShell() != nullptr; }));
  VOR_Dashboard* d = Dash(f);
  d->setStatusBarShown(true);
  d->setProgressBarShown(true);
  d->setSecurityIconShown(true);
  std::vector<std::string> named;
  int seen = 0;
  WalkLabels(d->mainWidget(), &named, &seen);
  WalkLabels(fe_FloatingTaskBarShell(), &named, &seen);
  for (Cardinal i = 0; i < x_->top()->core.num_popups; ++i)  // the bar's context menu
    if (strstr(XtName(x_->top()->core.popup_list[i]), "taskBarContextMenu"))
      WalkLabels(x_->top()->core.popup_list[i], &named, &seen);
  // The sum is 16, a lower bound; the two fives are the buttons of the docked and of the floating
  // bar.
  EXPECT_GE(seen, 3 + 5 + 5 + 3);
  EXPECT_EQ(named, std::vector<std::string>{});
  Widget floating = fe_FloatingTaskBar()->mainWidget();
  EXPECT_EQ(Text(Child(floating, "openOrBringUpBrowser")), "Skeinwalk");
  EXPECT_EQ(Text(Child(floating, "openAddrBook")), "AddressBook");
}

// The floating bar in pixmap-only style (no text, so no font differs
// between machines) against the stored picture; CV_WRITE_REFERENCE=1 stores
// it.
TEST_F(ComponentBars, TheFloatingBarLooksLikeItsReference) {
  // The bar then comes with the first frame and needs no wait for loads. SetUp's toolbar style 0
  // is the pixmap-only one.
  PREF_WriteBool("taskbar.floating", true);
  Frame();
  Widget bar = fe_FloatingTaskBar()->mainWidget();
  ASSERT_TRUE(x_->WaitViewable(bar));
  XTestFakeMotionEvent(x_->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  x_->Drain();
  const int width = bar->core.width, height = bar->core.height;
  ASSERT_GT(width, 20);
  const std::string path = std::string(CV_SOURCE_DIR) + "/xframe/tests/data/floatingbar.ppm";
  const int differing = cvtest::PixelsDifferingFromReference(x_->display(), XtWindow(bar), 0, 0, width, height, path);
  ASSERT_GE(differing, 0) << "no picture of that size at " << path;
  // One pixel in a hundred may differ, rounded down: a bar of 200 by 40 has 8000 pixels and may
  // differ in 80.
  EXPECT_LE(differing, width * height / 100) << "pixels differing from " << path;
}

}  // namespace
