// Shared cursors under a real X server: one per display and name, the same
// through a widget's named cursor resource, and a cursor made from pictures
// read ahead on the screen exactly as the X library's own cursor of that
// name.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xcursor/Xcursor.h>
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

// A theme of the user's own, under ~/.icons: a name found in the theme
// itself, one found two inherited themes down (each at two sizes, so the
// size chosen counts too), and one the theme lacks. Each cursor read ahead
// equals the X library's own cursor of that name and theme, and the theme's
// files were read without the library's own search.
TEST_F(Cursors, AUserThemesFilesMakeTheXLibrarysCursor) {
  int event = 0, error = 0;
  if (!XFixesQueryExtension(x_->display(), &event, &error)) GTEST_SKIP() << "the X server has no XFIXES";
  Display* d = x_->display();
  cvtest::TempDir home("cursors");
  auto save = [&](const std::string& path, unsigned colour) {
    ASSERT_TRUE(cvtest::WriteFile(path, ""));
    XcursorImages* images = XcursorImagesCreate(2);
    int sizes[] = {16, 32};
    for (int i = 0; i < 2; ++i) {
      XcursorImage* image = XcursorImageCreate(sizes[i], sizes[i]);
      image->xhot = 3 + i;
      image->yhot = 5;
      for (int p = 0; p < sizes[i] * sizes[i]; ++p) image->pixels[p] = p % 3 ? 0xff000000u | (colour + i) : 0;
      images->images[images->nimage++] = image;
    }
    EXPECT_TRUE(XcursorFilenameSaveImages(path.c_str(), images));
    XcursorImagesDestroy(images);
  };
  ASSERT_TRUE(cvtest::WriteFile(home / ".icons/cvchild/index.theme", "[Icon Theme]\nInherits = cvmiddle\n"));
  ASSERT_TRUE(cvtest::WriteFile(home / ".icons/cvmiddle/index.theme", "[Icon Theme]\nInherits=cvparent,hicolor\n"));
  save(home / ".icons/cvparent/cursors/pirate", 0x102030);
  save(home / ".icons/cvchild/cursors/gumby", 0x405060);
  save(home / ".icons/cvparent/cursors/gumby", 0x708090);  // hidden by the child's
  const char* oldHome = getenv("HOME");
  std::string keptHome = oldHome ? oldHome : "";
  const char* oldTheme = XcursorGetTheme(d);
  std::string keptTheme = oldTheme ? oldTheme : "";
  setenv("HOME", home.path().c_str(), 1);
  XcursorSetTheme(d, "cvchild");
  Widget form = XmCreateForm(shell_, const_cast<char*>("themed"), nullptr, 0);
  XtVaSetValues(form, XmNwidth, 60, XmNheight, 60, nullptr);
  Show(form);
  const struct {
    const char* name;
    bool ours;
  } rows[] = {{"pirate", true}, {"gumby", true}, {"spider", false}};
  for (auto r : rows) {
    VorPreloadCursor(form, r.name);
    const Cursor shared = VorSharedCursor(form, r.name);
    ASSERT_NE(shared, None) << r.name;
    Cursor reference = XcursorLibraryLoadCursor(d, r.name);
    ASSERT_NE(reference, None) << r.name;
    std::vector<unsigned long> expected = Shown(form, reference);
    ASSERT_FALSE(expected.empty()) << r.name;
    EXPECT_EQ(Shown(form, shared), expected) << r.name;
    if (r.ours) {
      EXPECT_TRUE(VorCursorFileWasMapped(d, r.name)) << r.name;
      EXPECT_EQ(expected[2], 3u + (expected[0] == 32)) << r.name;  // the picture is the theme's
    }
    XFreeCursor(d, reference);
  }
  XcursorSetTheme(d, oldTheme ? keptTheme.c_str() : nullptr);
  if (oldHome) setenv("HOME", keptHome.c_str(), 1);
  else unsetenv("HOME");
  XtDestroyWidget(form);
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
