// Toolboxes, command toolbars and the logo in a real frame under Xvfb, with
// the program's compiled-in fallback resources: buttons from a spec and from
// "userCommand%d" resources, the toolbar style, refreshes, the logo's
// animations and hand-over, the texts every widget shows, and a user's
// clicks and the picture of the toolbox.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/frames.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Xresource.h>
#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleBG.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Label.h"
#include "widgets/Logo.h"
#include "widgets/Primitive.h"
#include "widgets/ToolBar.h"
#include "widgets/ToolBox.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/logo.h"
#include "xframe/toolbox.h"
#include "xview/xvicon.h"

// The frame opens link targets through this; the test records them.
std::vector<std::string> g_targets;
// A null address is recorded as "(null)", since a std::string cannot be built from a null pointer
// and the call should still show up in the list.
void fe_OpenTargetAddress(ViewContext*, const char* address) { g_targets.push_back(address ? address : "(null)"); }

namespace {

using xftest::RecordingView;
using xftest::TestFrame;

// The security level that CurrentEntry reports; a test sets it and then asks the frame to update.
int g_security = 0;
// Answers for any context with the same address and the level in g_security. Both results are
// optional, so a caller may pass null for the one it does not need.
bool CurrentEntry(ViewContext*, const char** address, int* level) {
  if (address) *address = "https://example.invalid/";
  if (level) *level = g_security;
  return true;
}

// The pulldown of the guide button: a push item, a separator and a toggle, whose state the refresh
// test follows. The entry with a null name ends the table.
VOR_MenuItemSpec g_guideMenu[] = {
    {"findInObject", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"showImages", VOR_MenuItemSpec::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};

fe_IconGroup* G(const char* name) { return fe_IconGroupByName(name); }

// A test adds resources or preferences first, then calls Frame(), which builds a frame from the
// tables below and remembers it and its view for the helpers. Input is faked through the server
// and its effect read from widgets, from the recording view or from the shell double. Resources
// stay in the display's database for the rest of the suite, unlike frames and the double.
class Toolbars : public ::testing::Test {
 protected:
  // Runs once for each suite that uses this fixture, so LogoFrames starts a server and a
  // preference file of its own.
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xframe-toolbar-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      // Stays empty if no file could be made, and nothing is unlinked at the end.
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
    // Ignores requests to exit, so the end of the last window does not end the test program.
    VOR_AppExitHook = [](int) {};
    g_targets.clear();
    g_security = 0;
    // Static, because the pointer handed over is still in use after SetUp returns; TearDown takes
    // it back by passing null.
    static XPContextServices services = {};
    services.currentEntry = CurrentEntry;
    XP_SetContextServices(&services);
    PREF_WriteInt("browser.chrome.toolbar_style", 2);
    PREF_WriteBool("taskbar.floating", false);  // no Component Bar over the frame
    // The rows are filled at run time because G() looks the icons up by name. The number after
    // each name is the kind: 1 for a plain button, 4 for one with a pulldown.
    VOR_ToolbarItemSpec spec[] = {
        {"back", 1, {G("Back"), nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, 0},
        {"forward", 1, {G("Forward"), nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, 0},
        {"reload", 1, {G("Reload"), nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, 0},
        {"--", 7, {}, nullptr, nullptr, nullptr, 0},
        {"guide", 4, {G("Guide"), nullptr, nullptr, nullptr}, g_guideMenu, nullptr, nullptr, 350},
        {"print", 1, {G("Print"), nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, 0},
        {"viewSecurity", 1, {G("MixSecurity"), G("Stop"), nullptr, nullptr}, nullptr, nullptr, nullptr, 0},
        {"stopLoading", 1, {G("Stop"), nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, 0},
        {nullptr, 0, {}, nullptr, nullptr, nullptr, 0},
    };
    // Copies eight rows and the null-name row that ends them, nine in all, which is exactly the
    // size of spec_. A row added above needs a larger spec_, or the copy runs past its end. As a
    // member, the table outlives the frames, which TearDown deletes.
    memcpy(spec_, spec, sizeof spec);
  }
  void TearDown() override {
    x_->Drain();
    fe_DestroyFloatingTaskBar();
    VOR_VellumoApp* app = VOR_VellumoApp::singleton();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListFirst(app->allFrames()))) delete f;
    x_->Drain();
    VOR_VellumoApp::destroyForTests();
    xfdouble::shell().live.clear();
    // Withdrawn last, so that frames can still ask for the current entry while they are being
    // deleted.
    XP_SetContextServices(nullptr);
  }
  // Widgets read resources when they are created, so lines go in before Frame(). A later line for
  // the same name replaces the earlier one. That is how tests undo theirs: they put "Error" as the
  // command name, which counts as unset.
  void Resource(const char* line) {
    XrmDatabase db = XtDatabase(x_->display());
    XrmPutLineResource(&db, line);
  }
  // A browser frame with the test toolbar table and a view that knows the
  // table's commands; shown when asked.
  TestFrame* Frame(bool show = false) {
    // frame_ and view_ refer to the newest frame; earlier ones live on until TearDown unless a
    // test deletes them.
    frame_ = new TestFrame(x_->top(), 0);
    view_ = frame_->addView(
        {"back", "forward", "reload", "guide", "print", "viewSecurity", "stopLoading", "findInObject", "showImages"});
    frame_->installMenubarSpec(menubar_);
    frame_->installToolbarSpec(spec_);
    if (show) {
      frame_->resize(640, 400);
      frame_->manage();
      // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
      // value.
      EXPECT_TRUE(x_->WaitViewable(frame_->shell()));
      x_->Drain();
    }
    return frame_;
  }
  Widget ToolBar() { return frame_->toolbar()->toolBarWidget(); }
  Widget Button(const char* name) { return XtNameToWidget(ToolBar(), name); }
  // Goes from the widget to the object behind it through the instance pointer; null when the
  // toolbar has no button of that name.
  VOR_Button* ButtonObject(const char* name) {
    Widget w = Button(name);
    return w ? static_cast<VOR_Button*>(VorInstancePointer(w)) : nullptr;
  }
  Pixmap PixmapOf(Widget w) {
    Pixmap p = None;
    XtVaGetValues(w, XtNpixmap, &p, nullptr);
    return p;
  }
  // Serves events and timers until the predicate holds; gives up after a
  // generous ten seconds so that a fault fails instead of hanging.
  template <typename F>
  bool Until(F done) {
    // Serves at most one event or timer per round and sleeps 1 ms only when nothing is pending.
    // The predicate is thus looked at after each single step, so a test can stop right after one
    // animation tick.
    for (int i = 0; i < 10000 && !done(); ++i) {
      XSync(x_->display(), False);
      if (XtAppPending(x_->app())) XtAppProcessEvent(x_->app(), XtIMAll);
      else usleep(1000);
    }
    return done();
  }
  // A press and release in the middle of a widget or gadget.
  void Click(Widget w) {
    // A gadget has no window of its own, so the pointer is placed in its parent at the gadget's
    // offset plus half its size.
    if (XtIsWidget(w)) x_->MoveTo(w, w->core.width / 2, w->core.height / 2);
    else x_->MoveTo(XtParent(w), w->core.x + w->core.width / 2, w->core.y + w->core.height / 2);
    x_->Press();
    x_->Release();
  }

  static cvtest::XToolkit* x_;
  static std::string prefsPath_;
  // Filled by SetUp; the size must match the table there, end row included.
  VOR_ToolbarItemSpec spec_[9] = {};
  VOR_MenuItemSpec menubar_[2] = {
      {"windowMenu", VOR_MenuItemSpec::Cascade, VOR_WindowMenuSpec, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
  };
  TestFrame* frame_ = nullptr;
  RecordingView* view_ = nullptr;
};
cvtest::XToolkit* Toolbars::x_ = nullptr;
std::string Toolbars::prefsPath_;

// ---- Buttons from resources and specs -----------------------------------------------

TEST_F(Toolbars, UserButtonsComeFromResourcesUntilTheFirstUnsetOne) {
  Resource("*toolBar.userCommand1.commandName: openUrl");
  Resource("*toolBar.userCommand1.commandData: http://example.invalid/start");
  Resource("*toolBar.userCommand1.commandIcon: Home");
  Resource("*toolBar.userCommand1.labelString: Start Page");
  Resource("*toolBar.userCommand2.commandName: sep");
  // "Error" stands for an unset command and ends the search, so the fourth entry is not reached
  // although its command is known.
  Resource("*toolBar.userCommand3.commandName: Error");
  Resource("*toolBar.userCommand4.commandName: reload");
  Resource("*toolBar.print.isEnabled: false");
  Frame(true);
  VOR_Button* user = ButtonObject("userCommand1");
  ASSERT_NE(user, nullptr);
  // Interned names are compared by address. The resource says openUrl, and the button ends up with
  // openTargetUrl.
  EXPECT_EQ(user->command(), VOR_CommandNameIntern("openTargetUrl"));
  EXPECT_EQ(user->buttonKind(), 1);
  EXPECT_EQ(PixmapOf(user->mainWidget()), G("Home")->icons[FE_ICON_NORMAL].pixmap);
  // The separator follows the button; nothing after the unset third.
  int index = VorChildIndexInParent(user->mainWidget());
  Widget next = VorChildrenList(ToolBar())[index + 1];
  EXPECT_TRUE(XmIsSeparator(next));
  EXPECT_STREQ(XtName(next), "--");
  EXPECT_EQ(Button("userCommand3"), nullptr);
  EXPECT_EQ(Button("userCommand4"), nullptr);
  // The disabled part has no button; the others are there.
  EXPECT_EQ(frame_->toolbar()->buttonByName("print", 1), nullptr);
  EXPECT_NE(frame_->toolbar()->buttonByName("reload", 1), nullptr);
  // The kind must match: guide is a cascade.
  EXPECT_EQ(frame_->toolbar()->buttonByName("guide", 1), nullptr);
  // Asks for kind 1 while guide is of kind 4, so nothing matches and the button stays managed. The
  // same call with 4 does hide it.
  frame_->toolbar()->hideButton("guide", 1);
  Widget guide = frame_->toolbar()->buttonByName("guide", 4);
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(XtIsManaged(guide));
  frame_->toolbar()->hideButton("guide", 4);
  EXPECT_FALSE(XtIsManaged(guide));
  frame_->toolbar()->showButton("guide", 4);
  EXPECT_TRUE(XtIsManaged(guide));
  // A click runs openTargetUrl with the address.
  Click(user->mainWidget());
  EXPECT_EQ(g_targets, std::vector<std::string>{"http://example.invalid/start"});
  // Undone for the tests that follow, which share this display's resource database.
  Resource("*toolBar.userCommand1.commandName: Error");
  Resource("*toolBar.print.isEnabled: true");
}

TEST_F(Toolbars, UserSubmenusKeepKnownCommandsAndSeparators) {
  Resource("*toolBar.userCommand1.commandName: nothingKnown");
  // An unknown command still gives a button when it has a submenu, of kind 4. Spaces around the
  // names do not matter: "sep" becomes a separator, noSuchCommand is dropped, and reload, "--" and
  // print remain in that order.
  Resource("*toolBar.userCommand1.commandSubMenu: reload, sep, noSuchCommand,print");
  Resource("*toolBar.userCommand2.commandName: alsoUnknown");
  Resource("*toolBar.userCommand3.commandName: Error");
  Frame();
  VOR_Button* user = ButtonObject("userCommand1");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->buttonKind(), 4);
  Widget menu = VorCascadeSubMenu(user->mainWidget());
  std::vector<std::string> names;
  for (Cardinal i = 0; i < VorNumChildren(menu); ++i) names.push_back(XtName(VorChildrenList(menu)[i]));
  EXPECT_EQ(names, (std::vector<std::string>{"reload", "--", "print"}));
  // Neither a command nor a submenu: no button.
  EXPECT_EQ(Button("userCommand2"), nullptr);
  Resource("*toolBar.userCommand1.commandName: Error");
}

// ---- Appearance and refreshes --------------------------------------------------------

TEST_F(Toolbars, TheToolbarStyleSetsTheButtonLayoutAndTheLogoSize) {
  Frame(true);
  VOR_Logo* logo = frame_->toolbar()->logo();
  ASSERT_NE(logo, nullptr);
  // Started here because each change of style below must leave the animation running.
  logo->start();
  struct Case {
    int style;
    unsigned char layout;
    int small;
  };
  // Styles 0 and 1 take the small logo and style 2 the large one. The value 7 lies outside the
  // known styles and gives the same result as 2.
  for (Case c : {Case{0, 5, 1}, Case{1, 0, 1}, Case{2, 1, 0}, Case{7, 1, 0}}) {
    PREF_WriteInt("browser.chrome.toolbar_style", c.style);
    // Writing the preference does not reach the toolbars by itself; this broadcast makes them
    // apply it.
    VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::updateToolbarAppearance);
    // 99 is a layout that no case expects, so a read that stores nothing fails.
    unsigned char layout = 99;
    XtVaGetValues(ToolBar(), XmNbuttonLayout, &layout, nullptr);
    EXPECT_EQ(layout, c.layout) << c.style;
    unsigned char buttonLayout = 99;
    XtVaGetValues(Button("back"), XmNbuttonLayout, &buttonLayout, nullptr);
    EXPECT_EQ(buttonLayout, c.layout) << c.style;
    EXPECT_EQ(logo->size(), c.small) << c.style;
    EXPECT_TRUE(logo->isRunning()) << c.style;
  }
}

TEST_F(Toolbars, RefreshesFollowTheFrameAndTheDocumentsSecurity) {
  Frame(true);
  Widget guide = frame_->toolbar()->buttonByName("guide", 4);
  Widget toggle = XtNameToWidget(VorCascadeSubMenu(guide), "showImages");
  ASSERT_NE(toggle, nullptr);
  view_->checked = true;
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(toggle));
  view_->checked = false;
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_FALSE(XmToggleButtonGadgetGetState(toggle));
  VOR_Button* security = frame_->toolbar()->securityButton();
  ASSERT_NE(security, nullptr);
  struct Case {
    int level, set;
  };
  // Levels 1 and 2 select the second icon set of the button and 0 and 3 the first. The order
  // switches the set with each step, so a refresh that does nothing is noticed.
  for (Case c : {Case{1, 1}, Case{0, 0}, Case{2, 1}, Case{3, 0}}) {
    g_security = c.level;
    frame_->updateToolbar();
    EXPECT_EQ(security->iconIndex(), c.set) << c.level;
    EXPECT_EQ(PixmapOf(security->mainWidget()), G(c.set ? "Stop" : "MixSecurity")->icons[0].pixmap) << c.level;
  }
  // A command's change reaches only its buttons.
  view_->enabled = false;
  frame_->broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>(VOR_CommandNameIntern("reload")));
  EXPECT_FALSE(VorIsPretendSensitive(Button("reload")));
  EXPECT_TRUE(VorIsPretendSensitive(Button("back")));
}

// ---- The logo ---------------------------------------------------------------------

// A stop that changes nothing sends nothing to the server: every set-values
// call on the logo made the toolkit's traversal ask whether it is viewable.
TEST_F(Toolbars, AStoppedLogoStopsAgainWithoutAskingTheServer) {
  Frame(true);
  VOR_Logo* logo = frame_->currentLogo();
  ASSERT_NE(logo, nullptr);
  Display* display = XtDisplay(logo->mainWidget());
  // The two animations end differently: 2 goes back to frame 0 when stopped, while 0 keeps the
  // frame it is on.
  for (int animation : {2, 0}) {
    logo->setAnimation(animation);
    logo->setInterval(10);
    logo->start();
    ASSERT_TRUE(Until([&] { return logo->currentFrame() > 2; })) << animation;
    logo->stop();
    EXPECT_FALSE(logo->isRunning()) << animation;
    if (animation == 2) EXPECT_EQ(logo->currentFrame(), 0);
    else EXPECT_GT(logo->currentFrame(), 0);
    XSync(display, False);
    // Xlib numbers each request as it is queued, so an unchanged next number shows that no request
    // was made at all, not even one still in the buffer. The XSync before it settles earlier
    // traffic.
    unsigned long before = XNextRequest(display);
    logo->stop();
    frame_->broadcast(VOR_Component::logoStopAnimation);
    EXPECT_EQ(XNextRequest(display), before) << animation;
  }
}

TEST_F(Toolbars, LogoAnimationsShowTheirFramesAndStopAsTheyShould) {
  Frame(true);
  VOR_Logo* logo = frame_->currentLogo();
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo, frame_->toolbar()->logo());
  Widget w = logo->mainWidget();
  EXPECT_EQ(logo->animation(), 2);
  Cardinal frames = 0;
  // The picture shown at rest, and the size below, are noted before the animation runs, to be
  // compared once its frames are in.
  Pixmap still = PixmapOf(w);
  EXPECT_NE(still, None);
  const Dimension width = w->core.width, height = w->core.height;
  logo->setInterval(10);
  frame_->broadcast(VOR_Component::logoStartAnimation);
  EXPECT_TRUE(logo->isRunning());
  ASSERT_TRUE(Until([&] { return logo->currentFrame() > 2; }));
  // The still picture and the size stay with the frames.
  XtVaGetValues(w, XmNnumAnimationPixmaps, &frames, nullptr);
  // Animation 2 has 38 frames and animation 0 has 39, so the count also tells which set the widget
  // holds.
  EXPECT_EQ(frames, 38u);
  EXPECT_EQ(PixmapOf(w), still);
  x_->Drain();
  EXPECT_EQ(w->core.width, width);
  EXPECT_EQ(w->core.height, height);
  frame_->broadcast(VOR_Component::logoStopAnimation);
  EXPECT_FALSE(logo->isRunning());
  EXPECT_EQ(logo->currentFrame(), 0);
  // Animation 0 keeps the frame it stopped on.
  logo->setAnimation(0);
  XtVaGetValues(w, XmNnumAnimationPixmaps, &frames, nullptr);
  EXPECT_EQ(frames, 39u);
  logo->start();
  ASSERT_TRUE(Until([&] { return logo->currentFrame() > 2; }));
  logo->stop();
  int kept = logo->currentFrame();
  EXPECT_GT(kept, 0);
  // A timer left over from before the stop would fire here and move the frame on.
  x_->Drain();
  EXPECT_EQ(logo->currentFrame(), kept);
  // A click opens the configured page in the frame's window.
  Click(w);
  ASSERT_EQ(xfdouble::shell().logoClicks.size(), 1u);
  EXPECT_EQ(xfdouble::shell().logoClicks[0], frame_->getContext());
}

TEST_F(Toolbars, ACustomAnimationIsNeverLeft) {
  // Borrows the first three frames of a built-in animation, large and small. The arrays are static
  // because the static custom set points to them.
  static const fe_IconBits* pictures[3] = {fe_LogoFrame(2, false, 0), fe_LogoFrame(2, false, 1),
                                           fe_LogoFrame(2, false, 2)};
  static const fe_IconBits* small[3] = {fe_LogoFrame(2, true, 0), fe_LogoFrame(2, true, 1), fe_LogoFrame(2, true, 2)};
  static const fe_LogoImages custom = {3, pictures, small};
  // Set before the frame is made, as its logo chooses the animation when it is created. The custom
  // one has number 3, and requests for 0, 1 or 2 leave it there.
  xfdouble::shell().customLogo = &custom;
  Frame();
  VOR_Logo* logo = frame_->toolbar()->logo();
  EXPECT_EQ(logo->animation(), 3);
  for (int a : {0, 1, 2}) {
    logo->setAnimation(a);
    EXPECT_EQ(logo->animation(), 3);
  }
}

TEST_F(Toolbars, TheLogoMovesToTheNextOpenItemWithItsRunningFrame) {
  Frame(true);
  auto* second = new VOR_Toolbar(frame_, frame_->toolbox(), nullptr);
  second->manage();
  // Gives the logo to an open item of the toolbox; with both bars open, the first keeps it.
  frame_->updateLogoItem();
  VOR_Logo* first = frame_->toolbar()->logo();
  ASSERT_EQ(frame_->currentLogo(), first);
  EXPECT_TRUE(frame_->toolbar()->logoShown());
  EXPECT_FALSE(second->logoShown());
  // Animation 0 differs from the default 2, so the check on the second logo shows that the choice
  // moved along and was not just the default.
  first->setAnimation(0);
  first->setInterval(10);
  first->start();
  ASSERT_TRUE(Until([&] { return first->currentFrame() > 3; }));
  // With the next tick 100 seconds away, the frame number read below cannot change before the
  // second logo has taken over.
  first->setInterval(100000);  // holds the frame while it moves
  x_->Drain();
  int frame = first->currentFrame();
  // Closing the bar makes its item unfit to hold the logo. updateLogoItem then hands animation,
  // frame and running state to the second bar and stops the first logo.
  frame_->toolbar()->setOpen(false);
  frame_->updateLogoItem();
  EXPECT_EQ(frame_->currentLogo(), second->logo());
  EXPECT_TRUE(second->logoShown());
  EXPECT_FALSE(frame_->toolbar()->logoShown());
  EXPECT_FALSE(first->isRunning());
  EXPECT_TRUE(second->logo()->isRunning());
  EXPECT_EQ(second->logo()->animation(), 0);
  EXPECT_EQ(second->logo()->currentFrame(), frame);
}

// ---- What the user sees and does ---------------------------------------------------

std::string Text(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  // A widget without a label string gives an empty text. The copied string and the unparsed one
  // are freed here, so callers get a plain value.
  if (!s) return "";
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

// Reports a label only when its text equals its name; an empty text is not reported. Children and
// popup lists are both followed, so menus are covered too.
void Walk(Widget w, std::vector<std::string>* named, int* labels) {
  if (XmIsLabel(w) || XmIsLabelGadget(w) || VorIsLabel(w)) {
    ++*labels;
    if (Text(w) == XtName(w)) named->push_back(XtName(w));
  }
  if (XtIsComposite(w))
    for (Cardinal i = 0; i < VorNumChildren(w); ++i) Walk(VorChildrenList(w)[i], named, labels);
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Walk(w->core.popup_list[i], named, labels);
}

TEST_F(Toolbars, EveryWidgetShowsItsTextNotItsName) {
  Resource("*toolBar.userCommand1.commandName: reload");
  // Gives the second reload button a text of its own, which shows that a resource on the button
  // wins over the text of its command.
  Resource("*toolBar.userCommand1.labelString: Again");
  Resource("*toolBar.userCommand2.commandName: Error");
  Frame(true);
  // The window menu fills when it first opens, as a user opens it.
  Widget windowMenu = XtNameToWidget(frame_->menubar()->mainWidget(), "windowMenu");
  ASSERT_NE(windowMenu, nullptr);
  Click(windowMenu);
  Widget pulldown = nullptr;
  XtVaGetValues(windowMenu, XmNsubMenuId, &pulldown, nullptr);
  ASSERT_NE(pulldown, nullptr);
  EXPECT_TRUE(Until([&] { return VorNumChildren(pulldown) > 3; }));
  // Escape closes the menu again before the walk; both the press and the release are needed for a
  // whole key stroke.
  XTestFakeKeyEvent(x_->display(), XKeysymToKeycode(x_->display(), XK_Escape), True, CurrentTime);
  XTestFakeKeyEvent(x_->display(), XKeysymToKeycode(x_->display(), XK_Escape), False, CurrentTime);
  x_->Drain();
  std::vector<std::string> named;
  int labels = 0;
  Walk(frame_->shell(), &named, &labels);
  // Guards against a walk that found next to nothing and so had nothing to report.
  EXPECT_GT(labels, 20);
  EXPECT_EQ(named, std::vector<std::string>{});
  EXPECT_EQ(Text(Button("back")), "Back");
  EXPECT_EQ(Text(Button("userCommand1")), "Again");
  // A button's documentation string (reason 2) comes from the same table;
  // there is no second tip text per command (reason 1).
  char* text = nullptr;
  TipCallbackData doc = {2, nullptr, &text, 0, 0};
  ButtonObject("reload")->tipText(&doc);
  EXPECT_STREQ(text, "Load this page again from the network");
  // Cleared so that the first answer cannot be taken for one to the second request, which must
  // leave it null.
  text = nullptr;
  TipCallbackData tip = {1, nullptr, &text, 0, 0};
  ButtonObject("reload")->tipText(&tip);
  EXPECT_EQ(text, nullptr);
  Resource("*toolBar.userCommand1.commandName: Error");
}

TEST_F(Toolbars, AQuickClickOnAButtonWithAPulldownRunsItsOwnCommand) {
  Frame(true);
  Widget guide = frame_->toolbar()->buttonByName("guide", 4);
  ASSERT_NE(guide, nullptr);
  Click(guide);
  ASSERT_TRUE(Until([&] { return !view_->runs.empty(); }));
  EXPECT_EQ(view_->runs, std::vector<std::string>{"guide"});
  // The press and release come before the pulldown's mapping delay has run out, so the menu has
  // not come up.
  EXPECT_FALSE(VorShellIsPoppedUp(XtParent(VorCascadeSubMenu(guide))));
}

TEST_F(Toolbars, ClicksRunButtonsAndMenusAndTabsCloseAndOpenBars) {
  Frame(true);
  Click(Button("reload"));
  EXPECT_EQ(view_->runs, std::vector<std::string>{"reload"});
  EXPECT_EQ(view_->origins, std::vector<int>{VOR_CommandRequest::Callback});
  // The cascade's pulldown, then one of its items.
  Widget guide = frame_->toolbar()->buttonByName("guide", 4);
  // Without a delay the press alone opens the pulldown, where the quick click of the test before
  // runs the button's own command.
  XtVaSetValues(guide, XmNmappingDelay, 0, nullptr);
  Widget menu = VorCascadeSubMenu(guide);
  x_->MoveTo(guide, 5, 5);
  x_->Press();
  // The menu needs a window before positions in it can be translated, so the test waits until it
  // is realized and its shell is up.
  ASSERT_TRUE(Until([&] { return XtIsRealized(menu) && VorShellIsPoppedUp(XtParent(menu)); }));
  Widget find = XtNameToWidget(menu, "findInObject");
  ASSERT_NE(find, nullptr);
  Window child;
  int rx = 0, ry = 0;
  // The item's centre is worked out in the menu's coordinates, as a gadget has no window to ask,
  // and translated to the root for XTest.
  XTranslateCoordinates(x_->display(), XtWindow(menu), DefaultRootWindow(x_->display()),
                        find->core.x + find->core.width / 2, find->core.y + find->core.height / 2, &rx, &ry, &child);
  XTestFakeMotionEvent(x_->display(), -1, rx, ry, CurrentTime);
  x_->Drain();
  // The button has been held since the pulldown opened; releasing it over the item is what chooses
  // the item.
  x_->Release();
  ASSERT_TRUE(Until([&] { return view_->runs.size() == 2; }));
  EXPECT_EQ(view_->runs[1], "findInObject");
  // The item's tab closes the bar and opens it again.
  Widget box = frame_->toolbox()->mainWidget();
  Widget item = frame_->toolbar()->mainWidget();
  WidgetList tabs = nullptr;
  XtVaGetValues(box, XmNtabs, &tabs, nullptr);
  ASSERT_NE(tabs, nullptr);
  Widget tab = tabs[0];
  std::vector<std::string> seen;
  struct Hook {
    static void Seen(VOR_NotificationCenter*, VOR_NotificationCenter*, void* what, void*) {
      static_cast<std::vector<std::string>*>(what)->push_back("event");
    }
  };
  frame_->toolbox()->subscribe(VOR_Toolbox::toolbarClose, frame_->toolbox(), Hook::Seen, &seen);
  frame_->toolbox()->subscribe(VOR_Toolbox::toolbarOpen, frame_->toolbox(), Hook::Seen, &seen);
  Click(tab);
  EXPECT_FALSE(VorToolBoxItemGetOpen(box, item));
  EXPECT_EQ(frame_->currentLogo(), nullptr);  // no open item holds it
  // Read again so that the second click goes to the tabs as they are after the close.
  XtVaGetValues(box, XmNtabs, &tabs, nullptr);
  Click(tabs[0]);
  EXPECT_TRUE(VorToolBoxItemGetOpen(box, item));
  // The hook adds the same word for both notices, so this checks their number, one close and one
  // open, and not their order.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(frame_->currentLogo(), frame_->toolbar()->logo());
}

// The toolbox's picture in pixmap-only style (no text, so no font differs
// between machines) against the stored one; CV_WRITE_REFERENCE=1 stores it.
TEST_F(Toolbars, TheToolboxLooksLikeItsReference) {
  // Replaces the style 2 that SetUp stored and has to come before the frame is made.
  PREF_WriteInt("browser.chrome.toolbar_style", 0);
  Frame(true);
  Widget box = frame_->toolbox()->mainWidget();
  XTestFakeMotionEvent(x_->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  x_->Drain();
  // The left 300 pixels of the toolbox are compared, over its full height. At a height of 40 that
  // is 12000 pixels, of which 120 may differ.
  const int width = 300, height = box->core.height;
  ASSERT_GT(height, 20);
  const std::string path = std::string(CV_SOURCE_DIR) + "/xframe/tests/data/toolbox.ppm";
  const int differing = cvtest::PixelsDifferingFromReference(x_->display(), XtWindow(box), 0, 0, width, height, path);
  ASSERT_GE(differing, 0) << "no picture of that size at " << path;
  EXPECT_LE(differing, width * height / 100) << "pixels differing from " << path;
}

}  // namespace

// Its own display, so that no earlier test has made the frames.
class LogoFrames : public Toolbars {};

// A window's logos make their frames when an animation first needs them:
// its first tick, a stop that keeps the frame, a frame set from outside.
TEST_F(LogoFrames, AreMadeWhenTheAnimationFirstNeedsThem) {
  auto framesOf = [](VOR_Logo* logo) {
    // 99 matches none of the counts expected below, 0, 38 and 39, so a read that stores nothing is
    // noticed.
    Cardinal frames = 99;
    XtVaGetValues(logo->mainWidget(), XmNnumAnimationPixmaps, &frames, nullptr);
    return frames;
  };
  // The first tick moves on to the frame it would have shown.
  PREF_WriteInt("browser.chrome.toolbar_style", 0);  // the small logo
  VOR_Logo* ticking = Frame(true)->currentLogo();
  ASSERT_NE(ticking, nullptr);
  EXPECT_EQ(ticking->size(), 1);
  EXPECT_EQ(framesOf(ticking), 0u);
  // The callback turns -1 into 0 at the first tick and leaves it alone afterwards. Until looks
  // after each served event, so the logo is examined with just that tick done: its 38 frames are
  // made and it stands on frame 1.
  int seen = -1;
  XtAddCallback(
      ticking->mainWidget(), XmNanimationCallback,
      [](Widget, XtPointer closure, XtPointer) {
        if (*static_cast<int*>(closure) < 0) *static_cast<int*>(closure) = 0;
      },
      &seen);
  ticking->setInterval(10);
  ticking->start();
  ASSERT_TRUE(Until([&] { return seen == 0; }));
  EXPECT_EQ(framesOf(ticking), 38u);
  EXPECT_EQ(ticking->currentFrame(), 1);
  ticking->stop();
  // A logo that ran makes the frames of every size it takes: its window
  // goes before the large logo is looked at.
  delete frame_;
  // Finishes the deletion of the first window before the style changes, so the small logo that ran
  // is gone and does not make the large frames.
  x_->Drain();
  PREF_WriteInt("browser.chrome.toolbar_style", 2);

  Frame(true);
  VOR_Logo* logo = frame_->currentLogo();
  ASSERT_NE(logo, nullptr);
  // The small frames made earlier do not count for the large logo, which starts with its still
  // picture alone.
  EXPECT_EQ(framesOf(logo), 0u);
  EXPECT_NE(PixmapOf(logo->mainWidget()), None);
  // Animation 0 keeps its frame when idle: a stop before its first tick
  // makes them.
  logo->setAnimation(0);
  // A tick is a minute away, so the stop below comes first and is what makes the 39 frames.
  logo->setInterval(60 * 1000);
  logo->start();
  EXPECT_EQ(framesOf(logo), 0u);
  logo->stop();
  EXPECT_EQ(framesOf(logo), 39u);
  EXPECT_EQ(logo->currentFrame(), 0);

  VOR_Logo* second = Frame(true)->currentLogo();
  ASSERT_NE(second, nullptr);
  // The frames now present belong to animation 0, while a new logo has animation 2, whose large
  // frames nobody has needed yet.
  EXPECT_EQ(framesOf(second), 0u);
  // Setting a frame from outside needs the frames at once, without a start or a tick.
  second->setCurrentFrame(3);
  EXPECT_EQ(framesOf(second), 38u);
  EXPECT_EQ(second->currentFrame(), 3);
  // Frames another logo made go in at once; an animation not made yet
  // takes them out again.
  VOR_Logo* third = Frame(true)->currentLogo();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(framesOf(third), 38u);
  // Animation 1 has not been made, so the 38 frames of animation 2 are taken out and the count
  // falls to 0 until a tick, a stop or a set frame needs them.
  third->setAnimation(1);
  EXPECT_EQ(framesOf(third), 0u);
}
