// Shared cursors under a real X server: one per display and name, the same
// through a widget's named cursor resource, and a cursor made from pictures
// read ahead on the screen exactly as the X library's own cursor of that
// name.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <string>
#include <vector>

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <Xm/Form.h>

#include "widgets/Cursors.h"
#include "widgets/Util.h"

namespace {

using widgettest::g_warnings;

class Cursors : public widgettest::ShellTest {
 protected:
  Cursors() : ShellTest("cursors", "Cursors") {}

  // The picture the server shows with this cursor on a window under the
  // pointer: size, hot spot and pixels.
  std::vector<unsigned long> Shown(Widget w, Cursor cursor) {
    Display* d = x_->display();
    XDefineCursor(d, XtWindow(w), cursor);
    x_->MoveTo(w, 20, 20);
    std::vector<unsigned long> out;
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image) return out;
    out = {image->width, image->height, image->xhot, image->yhot};
    out.insert(out.end(), image->pixels, image->pixels + image->width * image->height);
    XFree(image);
    XUndefineCursor(d, XtWindow(w));
    return out;
  }
};

TEST_F(Cursors, OneCursorPerDisplayAndName) {
  Widget a = XmCreateForm(shell_, const_cast<char*>("a"), nullptr, 0);
  Widget b = XmCreateForm(shell_, const_cast<char*>("b"), nullptr, 0);
  const Cursor watch = VorSharedCursor(a, "watch");
  ASSERT_NE(watch, None);
  EXPECT_EQ(VorSharedCursor(b, "watch"), watch);
  EXPECT_EQ(VorSharedCursor(shell_, "watch"), watch);
  const Cursor hand = VorSharedCursor(a, "hand2");
  EXPECT_NE(hand, None);
  EXPECT_NE(hand, watch);
  EXPECT_EQ(VorSharedCursor(b, "hand2"), hand);
  // A widget's cursor resource that names a cursor gets the shared one.
  Cursor slot = VorCursorByName;
  EXPECT_EQ(VorNamedCursor(a, &slot, "watch"), watch);
  g_warnings.clear();
  EXPECT_EQ(VorSharedCursor(a, "no-such-cursor"), None);
  EXPECT_EQ(VorSharedCursor(a, nullptr), None);
  EXPECT_EQ(VorSharedCursor(nullptr, "watch"), None);
  XtDestroyWidget(a);
  XtDestroyWidget(b);
}

// Names no other test of this display asks for, each a still picture (an
// animated one changes under the comparison).
TEST_F(Cursors, PicturesReadAheadMakeTheXLibrarysCursor) {
  int event = 0, error = 0;
  if (!XFixesQueryExtension(x_->display(), &event, &error)) GTEST_SKIP() << "the X server has no XFIXES";
  Widget form = XmCreateForm(shell_, const_cast<char*>("form"), nullptr, 0);
  XtVaSetValues(form, XmNwidth, 60, XmNheight, 60, nullptr);
  Show(form);
  struct {
    const char* name;
    unsigned shape;
  } rows[] = {{"hand1", XC_hand1}, {"question_arrow", XC_question_arrow}, {"sizing", XC_sizing}};
  for (auto r : rows) {
    VorPreloadCursor(form, r.name);
    VorPreloadCursor(form, r.name);  // a second ask while the first read runs
    const Cursor shared = VorSharedCursor(form, r.name);
    ASSERT_NE(shared, None) << r.name;
    EXPECT_EQ(VorSharedCursor(form, r.name), shared) << r.name;
    Cursor reference = XCreateFontCursor(x_->display(), r.shape);
    std::vector<unsigned long> expected = Shown(form, reference);
    ASSERT_FALSE(expected.empty()) << r.name;
    EXPECT_EQ(Shown(form, shared), expected) << r.name;
    XFreeCursor(x_->display(), reference);
  }
  // Once made, a later read-ahead of the name does nothing.
  VorPreloadCursor(form, "hand1");
  EXPECT_EQ(VorSharedCursor(form, "hand1"), VorSharedCursor(form, "hand1"));
}

// A display that closes takes its cursors along: a later display, even at
// the same address, makes its own.
TEST_F(Cursors, AClosedDisplaysCursorsAreForgotten) {
  for (int round = 0; round < 2; ++round) {
    int argc = 0;
    Display* d =
        XtOpenDisplay(x_->app(), DisplayString(x_->display()), "second", "Corvanis", nullptr, 0, &argc, nullptr);
    ASSERT_NE(d, nullptr);
    Widget top =
        XtVaAppCreateShell("second", "Corvanis", applicationShellWidgetClass, d, XtNwidth, 1, XtNheight, 1, nullptr);
    VorPreloadCursor(top, "watch");
    Cursor watch = VorSharedCursor(top, "watch");
    EXPECT_NE(watch, None);
    // Asked again without waiting: the read was taken by the first ask.
    EXPECT_EQ(VorSharedCursor(top, "watch"), watch);
    VorPreloadCursor(top, "crosshair");  // left unread when the display goes
    XtDestroyWidget(top);
    XtCloseDisplay(d);
    EXPECT_FALSE(VorCursorWasPreloaded(d, "watch"));
  }
}

}  // namespace
