/*
 * Drives real top-level frames through Xt and a test X server: their types, sizes, stacking,
 * closing, session commands, titles, grid cells and cursors. Tests act as the window manager or
 * the server would, by resizing the X window, sending protocol messages or dispatching events, and
 * then drain the queue before looking at the frame, since little of this takes effect at once. The
 * tests share one toolkit connection, so whatever they change on the root window, in the resource
 * database or in installed handlers has to be put back. Quits and shell requests are recorded in
 * doubles instead of being carried out.
 */
#include "xframe/tests/frames.h"

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "xframe/wmhints.h"

namespace xftest {
// Storage for the fixture's shared state. Other test files derive from Frames too, so these
// definitions may stand in one source file only.
std::vector<int> g_quits;
cvtest::XToolkit* Frames::x_ = nullptr;
std::string Frames::prefsPath_;
bool Frames::destroyed_ = false;

namespace {

// A plain window's record. The rest is zero, so a test sets just the fields it studies and no
// position, size or stacking wish comes in by accident.
WindowChrome Chrome() {
  WindowChrome c = {};
  c.resizable = c.closable = 1;
  c.showMenubar = 1;
  return c;
}

TEST_F(Frames, FrameTypesPickShellNameAndContextKind) {
  struct {
    int type;
    const char* shell;
    int kind;
  } rows[] = {{0, "Skeinwalk", 0},  {1, "Download", 6},    {2, "Editor", 17},    {4, "Composition", 5},
              {6, "MailThread", 1}, {13, "bookmarks", 11}, {15, "Download", 24}, {16, "history", 22}};
  for (auto r : rows) {
    EXPECT_STREQ(VOR_FrameShellName(r.type), r.shell) << r.type;
    EXPECT_EQ(VOR_FrameContextKind(r.type), r.kind) << r.type;
  }
  // An unknown type gives a null name and kind -1. Zero could not serve as the failure value,
  // because it is the kind of type 0.
  EXPECT_EQ(VOR_FrameShellName(11), nullptr);
  EXPECT_EQ(VOR_FrameContextKind(11), -1);
  EXPECT_EQ(VOR_FrameContextKind(17), -1);

  auto* browser = new TestFrame(x_->top(), 0);
  ViewContext* c = browser->getContext();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(XtName(browser->shell()), "Skeinwalk");
  EXPECT_EQ(c->type, 0u);
  EXPECT_EQ(c->feData->shell, browser->shell());
  EXPECT_EQ(VOR_FrameForContext(c), browser);
  EXPECT_EQ(fe_LiveContextAt(0), c);
  EXPECT_TRUE(c->feData->iconColorsAllocated);  // every window's context gets the icon palette
  auto* compose = new TestFrame(x_->top(), 4);
  EXPECT_TRUE(compose->getContext()->isEditor);
  EXPECT_FALSE(c->isEditor);
  // A context bound to a view is not a frame's.
  VOR_View view(nullptr, nullptr, nullptr);
  ViewContext other = {};
  FrontEndViewData fe = {};
  other.feData = &fe;
  VOR_BindContextObject(&view, &other);
  EXPECT_EQ(VOR_ContextFrameObject(&other), &view);
  // The context does have an object bound to it, but a view. The lookup has to tell the two apart
  // and answer null, not hand the view back as a frame.
  EXPECT_EQ(VOR_FrameForContext(&other), nullptr);
  EXPECT_EQ(VOR_FrameForContext(nullptr), nullptr);
}

TEST_F(Frames, ResizingStoresTheSizeUnderThePrefixOnly) {
  // Both sizes start at 1, which no resize below produces, so a write that should not happen shows
  // up.
  PREF_WriteInt("browser.win_width", 1);
  PREF_WriteInt("browser.win_height", 1);
  auto* download = new TestFrame(x_->top(), 1);
  download->manage();
  // As the window manager resizes: the server's ConfigureNotify.
  auto userResize = [&](VOR_Frame* f, int w, int h) {
    XResizeWindow(x_->display(), XtWindow(f->shell()), w, h);
    x_->Drain();
  };
  userResize(download, 333, 222);
  x_->Drain();
  int32_t w = 0, h = 0;
  PREF_ReadInt("browser.win_width", &w);
  EXPECT_EQ(w, 1);  // no prefix: nothing written

  WindowChrome chrome = Chrome();
  // This frame has the prefix as well as a chrome record, and the record wins: 301 by 201 must not
  // become the size of the user's next window.
  auto* scripted = new TestFrame(x_->top(), 0, &chrome, "browser");
  scripted->manage();
  userResize(scripted, 301, 201);
  x_->Drain();
  PREF_ReadInt("browser.win_width", &w);
  EXPECT_EQ(w, 1);  // opened from a chrome record: never stored

  auto* browser = new TestFrame(x_->top(), 0, nullptr, "browser");
  browser->manage();
  ASSERT_TRUE(Viewable(browser));
  userResize(browser, 410, 320);
  x_->Drain();
  PREF_ReadInt("browser.win_width", &w);
  PREF_ReadInt("browser.win_height", &h);
  EXPECT_EQ(w, 410);
  EXPECT_EQ(h, 320);

  // The next browser window opens at the stored size.
  auto* next = new TestFrame(x_->top(), 0, nullptr, "browser");
  next->manage();
  x_->Drain();
  EXPECT_EQ(next->getWidth(), 410);
  EXPECT_EQ(next->getHeight(), 320);
}

TEST_F(Frames, AChromeRecordOffScreenStaysUnmappedUntilMovedOn) {
  WindowChrome chrome = Chrome();
  // At -200,-200 with a size of 150 by 100 the window ends at x -50 and y -100, so no part of it
  // reaches the screen.
  chrome.positionGiven = 1;
  chrome.x = chrome.y = -200;
  chrome.outerWidth = 150;
  chrome.outerHeight = 100;
  auto* f = new TestFrame(x_->top(), 0, &chrome);
  f->applyChrome(&chrome);
  f->manage();
  // The X window exists although it is not mapped, so moveTo later has a window to place and show.
  EXPECT_TRUE(XtIsRealized(f->shell()));
  EXPECT_FALSE(Viewable(f));
  f->moveTo(100, 100);
  EXPECT_TRUE(x_->WaitViewable(f->shell()));
  EXPECT_EQ(f->getX(), 100);
}

TEST_F(Frames, ReadChromeThenApplyChromeLeavesTheWindowAsItWas) {
  auto* f = new TestFrame(x_->top(), 0);
  f->addView({});
  f->manage();
  ASSERT_TRUE(Viewable(f));
  f->moveTo(40, 50);
  f->resize(300, 260);
  x_->Drain();
  WindowChrome before, after;
  f->readChrome(&before);
  f->applyChrome(&before);
  x_->Drain();
  f->readChrome(&after);
  // The comparison covers each byte, padding included, and both records start uninitialised. It
  // holds only if readChrome fills the whole record and applyChrome changes nothing that
  // readChrome reports.
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(after.x, 40);
  EXPECT_EQ(after.outerWidth, 300);
  EXPECT_TRUE(after.showMenubar);
  EXPECT_TRUE(after.positionGiven);
  EXPECT_FALSE(after.hideDecorations);
  f->hideDecorations();
  EXPECT_FALSE(f->decorationsShown());
}

TEST_F(Frames, AnAlwaysRaisedWindowRestacksAtMostFourTimesASecond) {
  WindowChrome chrome = Chrome();
  chrome.alwaysRaised = 1;
  // The limit counts by the clock's second. A run that crosses into the next second may restack
  // more than four times, so such a run is thrown away and repeated, three times at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto* f = new TestFrame(x_->top(), 0, &chrome);
    f->manage();
    ASSERT_TRUE(x_->WaitViewable(f->shell()));
    time_t start = time(nullptr);
    XEvent e = {};
    e.xvisibility.type = VisibilityNotify;
    e.xvisibility.display = x_->display();
    e.xvisibility.window = XtWindow(f->shell());
    // Dispatching by hand skips the server, so all twelve events arrive in one burst. Four of them
    // may restack the window and the other eight must be passed over.
    for (int i = 0; i < 12; ++i) XtDispatchEvent(&e);
    x_->Drain();
    if (time(nullptr) != start) {
      delete f;
      continue;  // the second changed under us: try again
    }
    EXPECT_EQ(f->restackCount(), 4);
    return;
  }
  FAIL() << "no run stayed within one second";
}

TEST_F(Frames, ACooperatingWindowManagerGetsTheStackingHintsInstead) {
  Display* dpy = x_->display();
  Window root = DefaultRootWindow(dpy);
  Atom version = XInternAtom(dpy, "_CORVANIS_WM_VERSION", False);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, so an int would
  // not do here.
  long one = 1;
  XChangeProperty(dpy, root, version, version, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&one), 1);
  // The property has to be on the root window before the frame is made, since it is what marks the
  // window manager as a cooperating one.
  XSync(dpy, False);
  WindowChrome chrome = Chrome();
  chrome.alwaysRaised = 1;
  chrome.zOrderLock = 1;
  auto* f = new TestFrame(x_->top(), 0, &chrome);
  f->manage();
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  EXPECT_EQ(fe_GetWMHints(XtScreen(f->shell()), XtWindow(f->shell())), FE_WM_RAISED | FE_WM_Z_LOCKED);
  // The manager keeps the order: the frame does not restack itself.
  XEvent e = {};
  e.xvisibility.type = VisibilityNotify;
  e.xvisibility.display = dpy;
  e.xvisibility.window = XtWindow(f->shell());
  // The same event makes the frame of the previous test restack itself. Here the count stays at 0,
  // because the hints have handed the stacking over.
  XtDispatchEvent(&e);
  x_->Drain();
  EXPECT_EQ(f->restackCount(), 0);
  // The root window outlives this test. Left in place, the property would make later always-raised
  // frames leave their stacking to a manager that is not there.
  XDeleteProperty(dpy, root, version);
  XSync(dpy, False);
  delete f;
}

TEST_F(Frames, WindowManagerCloseExitsOnTheLastCountedWindowAndHidesTheBookmarks) {
  auto* bookmarks = new TestFrame(x_->top(), 13, nullptr, nullptr, false);
  bookmarks->manage();
  auto* browser = new TestFrame(x_->top(), 0);
  browser->manage();
  ASSERT_TRUE(Viewable(browser));
  // Two frames are shown but the bookmarks were made with the last argument false, so only the
  // browser counts. That is why closing the browser alone ends the program below.
  EXPECT_EQ(VOR_VellumoApp::singleton()->countedWindows(), 1);

  x_->SendDeleteWindow(XtWindow(bookmarks->shell()));
  x_->Drain();
  EXPECT_TRUE(bookmarks->isAlive());  // hidden, not destroyed
  EXPECT_FALSE(bookmarks->isManaged());
  EXPECT_TRUE(g_quits.empty());
  bookmarks->manage();  // shown again, same object
  EXPECT_TRUE(bookmarks->isManaged());

  x_->SendDeleteWindow(XtWindow(browser->shell()));
  x_->Drain();
  ASSERT_EQ(g_quits, std::vector<int>{0});  // "exit" ran and the program ended
  // Quitting took the bookmark window down too.
  EXPECT_EQ(FramesBesideBookmarks(), 0);
}

TEST_F(Frames, AProtectedOrUnclosableWindowIgnoresTheWindowManager) {
  WindowChrome chrome = Chrome();
  chrome.closable = 0;
  auto* fixed = new TestFrame(x_->top(), 0, &chrome);
  fixed->manage();
  auto* other = new TestFrame(x_->top(), 0);
  other->manage();
  x_->Drain();
  x_->SendDeleteWindow(XtWindow(fixed->shell()));
  // Both close messages are handled in the Drain below, so the protection is already in force when
  // the second one reaches its frame.
  fe_ProtectContext(other->getContext());
  x_->SendDeleteWindow(XtWindow(other->shell()));
  x_->Drain();
  EXPECT_TRUE(fixed->isManaged());
  EXPECT_TRUE(other->isManaged());
  // A close asked while protected waits for the protection to end.
  other->requestClose();
  EXPECT_TRUE(other->getContext()->feData->closePending);
  EXPECT_TRUE(other->isManaged());
}

TEST_F(Frames, ADependentWindowProtectsItsParentAndClosesItWhenAsked) {
  auto* parent = new TestFrame(x_->top(), 0);
  parent->manage();
  // A third window, so that closing the parent and child does not close the last counted window,
  // which would quit the program.
  auto* keep = new TestFrame(x_->top(), 0);
  keep->manage();
  WindowChrome chrome = Chrome();
  chrome.dependent = 1;
  auto* child = new TestFrame(x_->top(), 0, &chrome, nullptr, true, parent);
  child->manage();
  x_->Drain();
  EXPECT_TRUE(child->isManaged());
  // Making the dependent child is enough to protect the parent; nothing here calls
  // fe_ProtectContext.
  EXPECT_TRUE(fe_ContextProtected(parent->getContext()));
  parent->requestClose();  // waits
  EXPECT_TRUE(parent->isManaged());
  // The child's end lifts the protection, and the close that the parent was asked for earlier then
  // goes through by itself.
  child->requestClose();
  x_->Drain();
  // The list answers 0 for an object it does not hold. The parent is gone by now, so its pointer
  // serves only as a value to look for and must not be followed.
  EXPECT_EQ(XP_ListIndexOf(VOR_VellumoApp::singleton()->allFrames(), parent), 0);  // closed after the child
  EXPECT_EQ(FramesBesideBookmarks(), 1);
}

TEST_F(Frames, SaveYourselfWritesTheWindowsAsCommandWords) {
  fe_FrameSettings()->sessionManagement = true;
  fe_FrameSettings()->perWindowSession = true;
  auto* browser = new TestFrame(x_->top(), 0);
  browser->manage();
  auto* history = new TestFrame(x_->top(), 16, nullptr, nullptr, false);
  history->manage();
  auto* book = new TestFrame(x_->top(), 12);
  book->manage();
  // Made, shown and hidden again: a frame that is not managed adds no word to the command, so the
  // expected list has nothing for the bookmarks.
  auto* hidden = new TestFrame(x_->top(), 13, nullptr, nullptr, false);
  hidden->manage();
  hidden->unmanage();
  x_->Drain();
  auto command = [&](Window w) {
    char** argv = nullptr;
    int argc = 0;
    std::vector<std::string> words;
    // XGetCommand fails when the shell has no command property, and the result is then empty. The
    // words are copied before the list goes back to Xlib.
    if (XGetCommand(x_->display(), w, &argv, &argc)) {
      words.assign(argv, argv + argc);
      XFreeStringList(argv);
    }
    return words;
  };
  // The message goes to the history window, yet the command for all windows is stored on the
  // browser's shell and the history shell stays without one.
  cvtest::SendSaveYourself(x_->display(), XtWindow(history->shell()));
  x_->Drain();
  EXPECT_EQ(command(XtWindow(browser->shell())), (std::vector<std::string>{"corvanis", "-history", "addrbk:"}));
  EXPECT_TRUE(command(XtWindow(history->shell())).empty());

  // Started with arguments: those come back.
  static char a1[] = "-mail", a2[] = "http://x/";
  // The given arguments replace the words made from the open windows: neither "-history" nor
  // "addrbk:" appears this time.
  xfdouble::shell().restartArgs = {a1, a2};
  cvtest::SendSaveYourself(x_->display(), XtWindow(browser->shell()));
  x_->Drain();
  EXPECT_EQ(command(XtWindow(browser->shell())), (std::vector<std::string>{"corvanis", "-mail", "http://x/"}));
}

TEST_F(Frames, WindowPropertyIsAStringOnTheShell) {
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  x_->Drain();
  VOR_Frame::setWindowProperty(f->getContext(), "_VELLUMO_URL", "http://example.com/");
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  Atom atom = XInternAtom(x_->display(), "_VELLUMO_URL", False);
  // AnyPropertyType makes the server return the data whatever its type, so the type can be checked
  // by itself below. The length of 100 counts 32-bit units, which is 400 bytes.
  ASSERT_EQ(XGetWindowProperty(x_->display(), XtWindow(f->shell()), atom, 0, 100, False, AnyPropertyType, &type,
                               &format, &n, &after, &data),
            Success);
  EXPECT_EQ(type, XA_STRING);
  // For 8-bit data n counts bytes, here 19. A terminator stored with the text would make it 20 and
  // fail the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "http://example.com/");
  XFree(data);
}

// The child between fork and exec: nothing of the parent's exit runs.
pid_t g_parent = 0;
std::string g_marker;
// A forked child inherits the atexit handlers. The pid test keeps the test program itself from
// writing, so the marker file appears only if a child left through exit() and not _exit().
void ChildExitMarker() {
  if (getpid() != g_parent) std::ofstream(g_marker) << "exit handlers ran";
}

TEST_F(Frames, TheCalendarChildEndsWith127WhenItCannotRun) {
  g_parent = getpid();
  g_marker = "/tmp/xframe-calendar-" + std::to_string(g_parent);
  unlink(g_marker.c_str());
  // An atexit handler cannot be taken back, so it is registered once even when the test is
  // repeated in one process.
  static bool registered = false;
  if (!registered) atexit(ChildExitMarker), registered = true;
  EXPECT_FALSE(launchCalendar());  // not found at start-up: nothing starts
  xfdouble::shell().calendarPath = "/nonexistent/zqcal";
  // This succeeds although the program does not exist: the fork works, and the failure comes
  // later, in the child's exec, where only the exit status can report it.
  ASSERT_TRUE(launchCalendar());
  int status = 0;
  pid_t pid = wait(&status);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_NE(access(g_marker.c_str(), F_OK), 0) << "the child ran the parent's exit handlers";
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

int g_xErrors = 0;
// Xlib's default handler ends the process on a protocol error. This one counts and carries on;
// Xlib ignores the value returned.
int CountError(Display*, XErrorEvent*) {
  ++g_xErrors;
  return 0;
}

TEST_F(Frames, AFrameOnTheDeepestVisualRaisesNoXError) {
  // "best" stops at 24 bits; the 32-bit visual is asked for by its id.
  XVisualInfo want = {};
  want.screen = DefaultScreen(x_->display());
  want.depth = 32;
  int n = 0;
  XVisualInfo* deep = XGetVisualInfo(x_->display(), VisualScreenMask | VisualDepthMask, &want, &n);
  ASSERT_TRUE(deep && n > 0) << "the test server has no 32-bit visual";
  char id[32];
  snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(deep[0].visualid));
  XFree(deep);
  XrmDatabase db = XtDatabase(x_->display());
  XrmPutStringResource(&db, "corvanis.corvanis.visualID", id);
  XrmPutStringResource(&db, "corvanis*background", "#c4c4c4");
  VOR_DisplayFactory::destroyForTests();
  VOR_DisplayFactory::create(x_->top());
  // Errors from earlier requests arrive here, before the count is cleared and the counting handler
  // goes in.
  XSync(x_->display(), False);
  g_xErrors = 0;
  XErrorHandler old = XSetErrorHandler(CountError);
  // X requires a window whose depth differs from its parent's to bring its own colormap and
  // border, or creation fails with BadMatch. A shell on the 32-bit visual meets that rule under a
  // 24-bit root.
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  x_->Drain();
  int depth = VOR_DisplayFactory::theFactory()->depth();
  delete f;
  // X errors arrive late, so those from destroying the window have to come in while CountError is
  // still installed.
  x_->Drain();
  XSetErrorHandler(old);
  // The database outlives the test, so the visual is set back and the factory destroyed; the next
  // factory then chooses afresh. The frame was deleted first, while its factory still existed.
  XrmPutStringResource(&db, "corvanis.corvanis.visualID", "default");
  VOR_DisplayFactory::destroyForTests();
  EXPECT_EQ(depth, 32);
  EXPECT_EQ(g_xErrors, 0) << "depth " << depth;
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

TEST_F(Frames, TheTitleComesBackAsItWasSet) {
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  f->setTitle("Front page");
  // The caller owns the returned string and releases it with free().
  char* title = f->getTitle();
  EXPECT_STREQ(title, "Front page");
  free(title);
  f->setTitle(nullptr);  // nothing changes
  title = f->getTitle();
  EXPECT_STREQ(title, "Front page");
  free(title);
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

// A document's frame cells are contexts of their own naming the window's
// shell: they leave the live list with the window, closed or deleted by its
// owner, before the shell goes.
int g_cellsDisposed = 0;
TEST_F(Frames, AFramesCellsGoWithIt) {
  FE_DocViewOps ops{};
  ops.disposeGridCells = [](ViewContext* c) {
    // The loop takes the first cell each time and ends only because XP_ContextListRemove unlinks
    // the cell from its parent's gridChildren.
    while (auto* cell = static_cast<ViewContext*>(XP_ListFirst(c->gridChildren))) {
      XP_ContextListRemove(cell);
      fe_RemoveLiveContext(cell);
      ++g_cellsDisposed;
    }
    // The doubles' live list keeps no context list: the window's goes here.
    XP_ListFree(c->gridChildren);
    c->gridChildren = nullptr;
  };
  FE_InstallDocViewOps(ops);
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "deleted by its owner");
    g_cellsDisposed = 0;
    auto* f = new TestFrame(x_->top(), 0);
    ASSERT_NE(f->getContext(), nullptr);
    ViewContext cell{};
    cell.isGridCell = 1;
    // The parent has to be set before the add, which files the cell in that parent's gridChildren,
    // where the dispose function finds it.
    cell.gridParent = f->getContext();
    XP_ContextListAdd(&cell);
    fe_AddLiveContext(&cell);
    if (closed) {
      f->manage();
      f->doClose();
      // doClose disposes of the cells at once but leaves the frame's own deletion to the event
      // loop, so the cell must be off the live list before Drain.
      EXPECT_FALSE(fe_ContextIsLive(&cell));  // before the shell's deletion runs
      x_->Drain();
    } else {
      delete f;
    }
    EXPECT_FALSE(fe_ContextIsLive(&cell));
    // A closed frame passes through doClose and later through its deletion, and the cell may be
    // disposed of only once along the way.
    EXPECT_EQ(g_cellsDisposed, 1);
    // After a failed check the cell is still listed, and it lives on the stack of this loop. It
    // has to come off both lists before it goes out of scope.
    if (fe_ContextIsLive(&cell)) {
      cell.gridParent = nullptr;  // the window is gone
      XP_ContextListRemove(&cell);
      fe_RemoveLiveContext(&cell);
    }
  }
  ops.disposeGridCells = [](ViewContext*) {};  // the least front end's again
  FE_InstallDocViewOps(ops);
}

TEST_F(Frames, AFrameDeletedWhileItsCloseWaitsLeavesNoTimerBehind) {
  auto* keep = new TestFrame(x_->top(), 0);
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  f->doClose();
  // doClose has only scheduled the deletion, so the frame is still a valid object here and its
  // owner may delete it.
  EXPECT_TRUE(f->deferredDeletion());
  delete f;     // its owner goes first
  x_->Drain();  // the waiting deletion must not run on it
  // Only keep is left. It also stops the close of f from being the close of the last window.
  EXPECT_EQ(FramesBesideBookmarks(), 1);
  (void)keep;
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

TEST_F(Frames, TheLeastBrowserWindowIsAFrameOfTypeZero) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, "main", 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_Frame* f = VOR_FrameForContext(c);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getType(), 0);
  EXPECT_EQ(c->type, 0u);
  EXPECT_STREQ(c->name, "main");
  EXPECT_STREQ(XtName(f->shell()), "Skeinwalk");
  EXPECT_NE(c->feData->drawingArea, nullptr);
  EXPECT_NE(f->menubar()->findItem("windowMenu", 4), nullptr);
  // No test code calls manage here: fe_MakeFrameOfType has already shown the window it made.
  EXPECT_TRUE(x_->WaitViewable(f->shell()));
  EXPECT_EQ(xfdouble::shell().served, std::vector<std::string>{"Skeinwalk"});  // answers remote control
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 18, 0, nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no window of kind 18 yet"), std::string::npos);
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

// What the server shows under the pointer: size and hot spot (the watch is
// animated, so its pixels change from frame to frame).
std::vector<unsigned long> ShownCursor(cvtest::XToolkit* x, Widget w) {
  x->MoveTo(w, 30, 30);
  XFixesCursorImage* image = XFixesGetCursorImage(x->display());
  // An empty result stands for a cursor that could not be read; the caller checks for it before
  // using the reference, since two failed reads would compare equal.
  if (!image) return {};
  std::vector<unsigned long> out = {image->width, image->height, image->xhot, image->yhot};
  XFree(image);
  return out;
}

TEST_F(Frames, ABusyWindowShowsTheWatch) {
  int event = 0, error = 0;
  if (!XFixesQueryExtension(x_->display(), &event, &error)) GTEST_SKIP() << "the X server has no XFIXES";
  auto* f = new TestFrame(x_->top(), 0);
  f->addView({});
  f->manage();
  ASSERT_TRUE(Viewable(f));
  Display* d = x_->display();
  Window window = XtWindow(f->shell());
  const std::vector<unsigned long> idle = ShownCursor(x_, f->shell());
  // The reference is measured, not written down, because the size and hot spot of the watch depend
  // on the server's cursor theme.
  Cursor watch = XCreateFontCursor(d, XC_watch);
  XDefineCursor(d, window, watch);
  const std::vector<unsigned long> expected = ShownCursor(x_, f->shell());
  // Without this the window would keep the watch set by hand, and the busy check below would pass
  // whatever the frame did.
  XUndefineCursor(d, window);
  XFreeCursor(d, watch);
  ASSERT_FALSE(expected.empty());
  // If the idle cursor already looked like the watch, the comparisons below would prove nothing.
  ASSERT_NE(expected, idle);

  f->broadcast(VOR_Frame::frameBusyCallback);
  EXPECT_EQ(ShownCursor(x_, f->shell()), expected);
  f->broadcast(VOR_Frame::frameNotBusyCallback);
  EXPECT_EQ(ShownCursor(x_, f->shell()), idle);
  // A second window's load shows the same watch.
  auto* second = new TestFrame(x_->top(), 0);
  second->addView({});
  second->manage();
  ASSERT_TRUE(Viewable(second));
  second->broadcast(VOR_Frame::frameBusyCallback);
  EXPECT_EQ(ShownCursor(x_, second->shell()), expected);
}

}  // namespace
}  // namespace xftest
