/*
 * Checks which visual, depth and colormap the display factory settles on for given resources,
 * against a real X server. One toolkit connection serves the whole suite. Make writes resources
 * into that connection's database, drops the old factory and creates a new one, so each case
 * starts with a factory that has seen the new values. TearDown destroys the factory after each
 * test, but the database lives as long as the connection and carries its entries from test to
 * test.
 */
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <string>

#include <X11/Xresource.h>

#include "xframe/component.h"
#include "xview/xvvisual.h"

namespace {

class Factory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    // A failed start puts the pointer back to null, which is what SetUp asserts on, so tests stop
    // there with the missing program's name instead of using a dead display.
    if (!x_->Start()) {
      delete x_;
      x_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb"); }
  void TearDown() override { VOR_DisplayFactory::destroyForTests(); }
  // A fresh factory over an application shell that sees the resources.
  VOR_DisplayFactory* Make(const char* install, const char* visual = nullptr) {
    // A null argument leaves its resource as an earlier call set it: Make("no") after Make("yes",
    // "default") still runs with visualID "default".
    XrmDatabase db = XtDatabase(x_->display());
    if (install) XrmPutStringResource(&db, "corvanis.installColormap", install);
    if (visual) XrmPutStringResource(&db, "corvanis.corvanis.visualID", visual);
    VOR_DisplayFactory::destroyForTests();
    VOR_DisplayFactory::create(x_->top());
    return VOR_DisplayFactory::theFactory();
  }
  static cvtest::XToolkit* x_;
};
cvtest::XToolkit* Factory::x_ = nullptr;

TEST_F(Factory, InstallColormapWords) {
  struct {
    const char* word;
    bool isPrivate;
    bool warns;
  } cases[] = {{"TRUE", true, false},   {"yes", true, false},    {"No", false, false},
               {"false", false, false}, {"guess", false, false}, {"maybe", false, true}};
  for (auto c : cases) {
    // The capture ends before privateColormap() is asked, so the warning has to come out while the
    // factory is being made. "guess" is accepted in silence and "maybe" is not, though both end
    // with the shared colormap.
    testing::internal::CaptureStderr();
    VOR_DisplayFactory* f = Make(c.word);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f->privateColormap(), c.isPrivate) << c.word;
    EXPECT_EQ(
        err.find(std::string("installColormap: ") + c.word + " must be yes, no, or guess.\n") != std::string::npos,
        c.warns)
        << err;
  }
}

TEST_F(Factory, PrivateRecordsPerWindowSharedUntilForgotten) {
  VOR_DisplayFactory* f = Make("yes", "default");
  EXPECT_EQ(f->visual(), DefaultVisual(x_->display(), DefaultScreen(x_->display())));
  EXPECT_EQ(f->depth(), 24);
  EXPECT_EQ(f->bitsPerPixel(), 32);
  fe_ColormapInfo* shared = f->sharedColormap();
  EXPECT_TRUE(shared->ownsColormap);  // a colormap of its own
  EXPECT_EQ(f->sharedColormap(), shared);
  fe_ColormapInfo* a = f->colormapForNewWindow();
  fe_ColormapInfo* b = f->colormapForNewWindow();
  EXPECT_NE(a, b);
  EXPECT_NE(a, shared);
  fe_FreeColormapInfo(a);
  fe_FreeColormapInfo(b);
  EXPECT_EQ(fe_sharedColormap(), shared);
  fe_FreeColormapInfo(shared);  // forgets it: the next request makes another
  // Only non-null is checked, as a new record may get the address of the freed one.
  EXPECT_NE(f->sharedColormap(), nullptr);
  EXPECT_NE(fe_defaultColormapInfo, nullptr);

  VOR_DisplayFactory* g = Make("no");
  EXPECT_EQ(g->colormapForNewWindow(), g->sharedColormap());
  EXPECT_FALSE(g->sharedColormap()->ownsColormap);
}

TEST_F(Factory, VisualTextsTheServerCannotMeetSayWhyAndTakeTheDefault) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {{"0x7777", "corvanis: no visual with id 0x7777.\n"},
               {"0x21x", "corvanis: unrecognized visual \"0x21x\".\n"},
               {"StaticGray", "corvanis: no visual of class StaticGray.\n"}};
  for (auto c : cases) {
    testing::internal::CaptureStderr();
    VOR_DisplayFactory* f = Make("no", c.text);
    // The choice is made inside the capture, and the whole text is compared below, so one extra
    // line on stderr fails the case. "0x7777" reads as an id the server lacks, while the trailing
    // x makes "0x21x" no id at all.
    Visual* v = f->visual();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, DefaultVisual(x_->display(), DefaultScreen(x_->display()))) << c.text;
    EXPECT_EQ(fe_chosenVisual, v) << c.text;
    EXPECT_FALSE(f->privateColormap()) << c.text;
    EXPECT_EQ(err, c.message);
  }
}

TEST_F(Factory, DirectColorTextGivesATrueColorVisual) {
  VOR_DisplayFactory* f = Make("no", "DirectColor");
  Visual* v = f->visual();
  EXPECT_EQ(fe_VisualClass(x_->display(), v), TrueColor);
  EXPECT_EQ(f->depth(), 24);
}

TEST_F(Factory, BestStopsShortOfTheAlphaVisual) {
  // The test server offers a 32-bit visual beside its 24-bit default; its
  // pixels carry alpha bits that Motif's colour queries cannot send back.
  VOR_DisplayFactory* f = Make("no", "best");
  f->visual();
  EXPECT_EQ(f->depth(), 24);
}

}  // namespace
