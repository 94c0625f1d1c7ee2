// The X core-font displayer module under a real X server: found by a scan,
// it serves "fixed", and its renderable font draws pixels that XGetImage
// reads back.
// gtest before Xlib, whose macros clash with its names.
#include "fonts/tests/fbtest.h"
#include "tests/support/testsupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace fbtest;

namespace {

TEST(XCoreFonts, ScannedModuleServesFixedAndDraws) {
  // A machine without the X server program skips the test instead of failing it.
  if (cvtest::FindProgram("Xvfb").empty()) GTEST_SKIP() << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::Xvfb server;
  ASSERT_TRUE(server.Start("320x200x24")) << "Xvfb did not start (packages xvfb, xfonts-base)";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);

  cvtest::TempDir dir("fbx");
  // The module is copied into a directory of its own, so the scan below can be expected to find
  // exactly one.
  ASSERT_TRUE(CopyFile(XCoreModulePath(), dir / "xcore.so"));
  FB_Object* consumer = FbCreateBroker(nullptr);
  EXPECT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, scanFontPath, dir.path().c_str()), 1);

  // Looking up a font needs the display alone, so the drawable and GC words stay zero.
  const uintptr_t lookup[3] = {reinterpret_cast<uintptr_t>(display), 0, 0};
  FB_Object* lookupRc = FBC(Utility(consumer), FB_UtilityOps, newRenderingContext, 1, 0, lookup, 3);
  FB_Object* request =
      FBC(Utility(consumer), FB_UtilityOps, newMatchInfo, "fixed", nullptr, "iso-8859-1", 400, 2, 1, 2, 2, 0, 0);
  FB_Object* font = FBC(consumer, FB_ConsumerOps, findFont, lookupRc, request, nullptr);
  ASSERT_NE(font, nullptr);
  FB_Object* missing =
      FBC(Utility(consumer), FB_UtilityOps, newMatchInfo, "no-such-family", nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);
  // Neither a font name nor a family pattern matches this name on the server, so the lookup ends
  // in nullptr.
  EXPECT_EQ(FBC(consumer, FB_ConsumerOps, findFont, lookupRc, missing, nullptr), nullptr);

  int screen = DefaultScreen(display);
  Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), 100, 30, DefaultDepth(display, screen));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  // The contents of a new pixmap are undefined. It is painted white first, so that black pixels
  // counted later come from the text.
  XSetForeground(display, gc, WhitePixel(display, screen));
  XFillRectangle(display, pixmap, gc, 0, 0, 100, 30);
  XSetForeground(display, gc, BlackPixel(display, screen));
  // Drawing needs all three words, in the order in which the module's RDraw reads them: display,
  // drawable, GC.
  const uintptr_t words[3] = {reinterpret_cast<uintptr_t>(display), pixmap, reinterpret_cast<uintptr_t>(gc)};
  FB_Object* drawRc = FBC(Utility(consumer), FB_UtilityOps, newRenderingContext, 1, 0, words, 3);
  FB_Object* renderable = FBC(font, FB_FontOps, renderableFont, drawRc, 12.0);
  ASSERT_NE(renderable, nullptr);
  EXPECT_GT(FBC(renderable, FB_RenderableFontOps, ascent), 0);
  EXPECT_GT(FBC(renderable, FB_RenderableFontOps, measureText, drawRc, "Hello", 5), 0);
  // The text starts at x 2 with its baseline at y 20, inside the 100 by 30 pixmap.
  EXPECT_EQ(FBC(renderable, FB_RenderableFontOps, drawText, drawRc, 2, 20, 0, "Hello", 5), 0);
  XSync(display, False);

  XImage* image = XGetImage(display, pixmap, 0, 0, 100, 30, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int dark = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 100; x++)
      if (XGetPixel(image, x, y) == BlackPixel(display, screen)) dark++;
  XDestroyImage(image);
  EXPECT_GT(dark, 20) << "the text left pixels";

  // The broker found the font again for the renderable it caches.
  FB_Object* holder = FBC(consumer, FB_ConsumerOps, fontOfRenderable, renderable);
  EXPECT_EQ(holder, font);
  // The lookup returned a reference of its own, released apart from the one held in font.
  if (holder) FbRelease(holder);
  // The renderable font must go before XCloseDisplay, because its finalizer calls XFreeFont on
  // this display.
  FbRelease(renderable);
  FbRelease(font);
  FbRelease(missing);
  FbRelease(request);
  FbRelease(drawRc);
  FbRelease(lookupRc);
  FbRelease(consumer);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XCloseDisplay(display);
  PendingTimers().clear();
}

}  // namespace
