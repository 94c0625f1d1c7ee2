// Keyboard rows served from one copy of the map while the toolkit opens:
// the same rows and keysyms-per-keycode as the server's answers, no request
// after the first, the server's error out of range, and Motif's virtual
// bindings the same as on a display that asked row by row. The modifier map
// the same way; both copies kept for the next window unless the server has
// said the map changed.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <Xm/XmP.h>

#include "shell/shellint.h"

namespace {

int g_errors = 0;
XtAppContext g_keptApp = nullptr;
Display* g_keptDisplays[2] = {nullptr, nullptr};
int CountError(Display*, XErrorEvent*) {
  ++g_errors;
  return 0;
}

std::vector<KeySym> Rows(Display* d, int first, int count, int* per) {
  *per = 0;
  KeySym* rows = XGetKeyboardMapping(d, static_cast<KeyCode>(first), count, per);
  std::vector<KeySym> out;
  if (rows) out.assign(rows, rows + static_cast<size_t>(count) * *per);
  XFree(rows);
  return out;
}

// Every virtual keysym's bindings on a display, in order.
std::vector<std::vector<std::pair<KeySym, Modifiers>>> Bindings(Display* d) {
  std::vector<std::vector<std::pair<KeySym, Modifiers>>> all;
  for (KeySym k = 0x1004FF00; k <= 0x1004FFFF; ++k) {
    XmKeyBinding keys = nullptr;
    int n = XmeVirtualToActualKeysyms(d, k, &keys);
    std::vector<std::pair<KeySym, Modifiers>> one;
    for (int i = 0; i < n; ++i) one.emplace_back(keys[i].keysym, keys[i].modifiers);
    XtFree(reinterpret_cast<char*>(keys));
    all.push_back(one);
  }
  return all;
}

class KeyRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.Start()) GTEST_SKIP() << "no Xvfb";
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    XDisplayKeycodes(display_, &min_, &max_);
  }
  void TearDown() override {
    fe_ForgetKeyRows();
    if (display_) XCloseDisplay(display_);
  }
  // Another client gives the last keycode `sym` (and Mod5 when asked);
  // the server's row for it afterwards (it widens the row itself), or empty
  // when the change did not take.
  std::vector<KeySym> ChangeLastKeyElsewhere(KeySym sym, int keys, bool mod5) {
    Display* other = XOpenDisplay(xvfb_.display().c_str());
    if (!other) return {};
    std::vector<KeySym> changed(static_cast<size_t>(keys), NoSymbol);
    changed[0] = sym;
    XChangeKeyboardMapping(other, max_, keys, changed.data(), 1);
    bool done = true;
    if (mod5) {
      XModifierKeymap* m = XGetModifierMapping(other);
      done = m != nullptr;
      if (m) {
        m = XInsertModifiermapEntry(m, static_cast<KeyCode>(max_), Mod5MapIndex);
        done = XSetModifierMapping(other, m) == MappingSuccess;
        XFreeModifiermap(m);
      }
    }
    int otherKeys = 0;
    std::vector<KeySym> row = Rows(other, max_, 1, &otherKeys);
    XCloseDisplay(other);
    if (!done || row.empty() || row.front() != sym) return {};
    return row;
  }

  cvtest::Xvfb xvfb_;
  Display* display_ = nullptr;
  int min_ = 0, max_ = 0;
};

TEST_F(KeyRows, SameRowsAsTheServerAndOneRequest) {
  struct Ask {
    int first, count;
  };
  std::vector<Ask> asks;
  for (int k = min_; k <= max_; ++k) asks.push_back({k, 1});
  asks.push_back({min_, max_ - min_ + 1});
  asks.push_back({min_ + 3, 17});
  asks.push_back({max_ - 4, 5});
  std::vector<std::vector<KeySym>> server;
  int serverPer = 0;
  for (const Ask& a : asks) server.push_back(Rows(display_, a.first, a.count, &serverPer));
  ASSERT_GT(serverPer, 0);

  fe_BeginKeyRowsFromOneMap();
  int per = 0;
  Rows(display_, min_, 1, &per);  // the copy is asked for here
  unsigned long before = XNextRequest(display_);
  for (size_t i = 0; i < asks.size(); ++i) {
    EXPECT_EQ(Rows(display_, asks[i].first, asks[i].count, &per), server[i]) << asks[i].first << "+" << asks[i].count;
    EXPECT_EQ(per, serverPer);
  }
  EXPECT_EQ(XNextRequest(display_), before) << "rows were asked of the server";

  // Once ended, the server answers again.
  fe_EndKeyRowsFromOneMap();
  EXPECT_EQ(Rows(display_, min_, 1, &per), server[0]);
  EXPECT_GT(XNextRequest(display_), before);
}

std::vector<KeyCode> Modifiers(Display* d, int* perModifier) {
  XModifierKeymap* map = XGetModifierMapping(d);
  std::vector<KeyCode> out;
  *perModifier = map ? map->max_keypermod : -1;
  if (map) out.assign(map->modifiermap, map->modifiermap + 8 * map->max_keypermod);
  if (map) XFreeModifiermap(map);
  return out;
}

TEST_F(KeyRows, ModifierMapFromOneCopyAndBothKeptForTheNextWindow) {
  int serverPer = 0, per = 0, keys = 0;
  std::vector<KeyCode> server = Modifiers(display_, &serverPer);
  std::vector<KeySym> firstRow = Rows(display_, min_, 1, &keys);
  ASSERT_GT(serverPer, 0);

  fe_BeginKeyRowsFromOneMap();
  EXPECT_EQ(Modifiers(display_, &per), server);  // the copy is asked for here
  Rows(display_, min_, 1, &keys);
  unsigned long before = XNextRequest(display_);
  EXPECT_EQ(Modifiers(display_, &per), server);
  EXPECT_EQ(per, serverPer);
  fe_EndKeyRowsFromOneMap();
  EXPECT_EQ(Modifiers(display_, &per), server);  // ended: the server's own answer
  EXPECT_EQ(XNextRequest(display_), before + 1);

  // A later window takes the kept copies without asking.
  before = XNextRequest(display_);
  fe_BeginKeyRowsFromOneMap();
  EXPECT_EQ(Modifiers(display_, &per), server);
  EXPECT_EQ(Rows(display_, min_, 1, &keys), firstRow);
  fe_EndKeyRowsFromOneMap();
  EXPECT_EQ(XNextRequest(display_), before) << "the kept copies were not used";

  // Forgotten: the next window asks again.
  fe_ForgetKeyRows();
  fe_BeginKeyRowsFromOneMap();
  EXPECT_EQ(Modifiers(display_, &per), server);
  EXPECT_GT(XNextRequest(display_), before);
}

// Another client changes the map between two windows: the second window
// sees the change, in the rows and in the modifiers, not the kept copies.
TEST_F(KeyRows, AChangeAnnouncedBeforeTheNextWindowDropsTheCopies) {
  int per = 0, keys = 0;
  // Xlib hears of map changes once its keyboard extension holds the map, as
  // after the toolkit's opening.
  XKeysymToKeycode(display_, XK_a);
  fe_BeginKeyRowsFromOneMap();
  std::vector<KeyCode> mods = Modifiers(display_, &per);
  std::vector<KeySym> lastRow = Rows(display_, max_, 1, &keys);
  fe_EndKeyRowsFromOneMap();
  ASSERT_GT(keys, 0);

  std::vector<KeySym> serverRow = ChangeLastKeyElsewhere(XK_F35, keys, true);
  ASSERT_FALSE(serverRow.empty());
  XSync(display_, False);  // the announcements are read before this answer

  fe_BeginKeyRowsFromOneMap();
  EXPECT_EQ(Rows(display_, max_, 1, &keys), serverRow);
  std::vector<KeyCode> now = Modifiers(display_, &per);
  fe_EndKeyRowsFromOneMap();
  EXPECT_NE(now, mods);
  bool listed = false;
  for (int i = 0; i < per; ++i) listed |= now[static_cast<size_t>(Mod5MapIndex * per + i)] == max_;
  EXPECT_TRUE(listed) << "the modifier copy was kept";
  EXPECT_NE(lastRow, serverRow);
}

// The announcement taken and dispatched by an event loop before the next
// window (a dialog's, the start-up splash's) drops the copies too.
TEST_F(KeyRows, AChangeTakenByAnEventLoopDropsTheCopies) {
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  char name[] = "corvanis";
  char* argv[] = {name, nullptr};
  int argc = 1;
  Display* d = XtOpenDisplay(app, xvfb_.display().c_str(), "corvanis", "Corvanis", nullptr, 0, &argc, argv);
  ASSERT_NE(d, nullptr);
  XKeysymToKeycode(d, XK_a);
  int keys = 0;
  fe_BeginKeyRowsFromOneMap();
  std::vector<KeySym> lastRow = Rows(d, max_, 1, &keys);
  fe_EndKeyRowsFromOneMap();
  ASSERT_GT(keys, 0);

  std::vector<KeySym> serverRow = ChangeLastKeyElsewhere(XK_F34, keys, false);
  ASSERT_FALSE(serverRow.empty());
  XSync(d, False);
  int taken = 0;
  while (XtAppPending(app) & XtIMXEvent) {
    XEvent e;
    XtAppNextEvent(app, &e);
    taken += e.type == MappingNotify;
    XtDispatchEvent(&e);
  }
  EXPECT_GT(taken, 0);

  fe_BeginKeyRowsFromOneMap();
  EXPECT_EQ(Rows(d, max_, 1, &keys), serverRow) << "a kept copy answered after the map changed";
  fe_EndKeyRowsFromOneMap();
  EXPECT_NE(lastRow, serverRow);
  fe_ForgetKeyRows();
  XtCloseDisplay(d);
  XtDestroyApplicationContext(app);
}

TEST_F(KeyRows, OutOfRangeGetsTheServersError) {
  XErrorHandler old = XSetErrorHandler(CountError);
  fe_BeginKeyRowsFromOneMap();
  int per = 0;
  Rows(display_, min_, 1, &per);
  g_errors = 0;
  EXPECT_TRUE(Rows(display_, max_, 2, &per).empty());
  if (min_ > 0) {
    EXPECT_TRUE(Rows(display_, min_ - 1, 2, &per).empty());
  }
  XSync(display_, False);
  EXPECT_EQ(g_errors, min_ > 0 ? 2 : 1);
  XSetErrorHandler(old);
}

TEST_F(KeyRows, MotifBindingsAsRowByRowAndFewerRequests) {
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  auto open = [&](bool copy, unsigned long* requests) {
    int argc = 1;
    char name[] = "corvanis";
    char* argv[] = {name, nullptr};
    if (copy) fe_BeginKeyRowsFromOneMap();
    Display* d = XtOpenDisplay(app, xvfb_.display().c_str(), "corvanis", "Corvanis", nullptr, 0, &argc, argv);
    if (!d) return d;
    unsigned long start = XNextRequest(d);
    XmGetXmDisplay(d);
    *requests = XNextRequest(d) - start;
    fe_EndKeyRowsFromOneMap();
    return d;
  };
  unsigned long byRow = 0, fromCopy = 0;
  Display* plain = open(false, &byRow);
  Display* copied = open(true, &fromCopy);
  ASSERT_TRUE(plain && copied);
  auto expected = Bindings(plain);
  size_t bound = 0;
  for (const auto& b : expected) bound += !b.empty();
  EXPECT_GT(bound, 10u);
  EXPECT_EQ(Bindings(copied), expected);
  EXPECT_LT(fromCopy + 10, byRow) << "Motif's rows did not come from the copy";
  // Left open, as the other toolkit tests leave theirs: Motif's display
  // records are not all freed when a display closes.
  g_keptApp = app;
  g_keptDisplays[0] = plain;
  g_keptDisplays[1] = copied;
}

}  // namespace
