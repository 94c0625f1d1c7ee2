// Built-in icons: the group table's names and sizes, building a picture into
// a pixmap and mask (pixels read back), the installed-file replacement and
// the monochrome option, and the icon file reader on good and bad files.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include "widgets/Util.h"
#include "xview/xvicon.h"

namespace {

class Icons : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = xvtest::Server::Get("1024x768x24");
    ASSERT_NE(server_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
  }
  unsigned long PixelOf(Pixmap p, int x, int y) {
    XImage* image = XGetImage(server_->display(), p, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long v = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return v;
  }
  void SetResource(const char* line) {
    XrmDatabase db = XtDatabase(server_->display());
    XrmPutLineResource(&db, line);
  }
  xvtest::Server* server_ = nullptr;
};

TEST_F(Icons, TheNameTableFindsTheFirstEntryWithoutCase) {
  EXPECT_EQ(fe_IconGroupByName(nullptr), nullptr);
  EXPECT_EQ(fe_IconGroupByName("forward"), fe_IconGroupAt(1));  // the browser's, not the mail one
  EXPECT_EQ(fe_IconGroupByName("FORWARD"), fe_IconGroupAt(1));
  EXPECT_EQ(fe_IconGroupByName("no such icon"), fe_IconGroupByName("Home"));
  EXPECT_EQ(fe_IconGroupByName("save"), fe_IconGroupAt(30));
  EXPECT_EQ(std::string(fe_IconGroupNameAt(63)), "Clear");
  EXPECT_EQ(fe_IconGroupNameAt(64), nullptr);
  struct Size {
    const char* name;
    int width, height;
  };
  for (Size s : {Size{"Back", 23, 21}, Size{"Options", 22, 21}, Size{"Call", 23, 21}, Size{"Bold", 20, 18}}) {
    const fe_IconGroup* g = fe_IconGroupByName(s.name);
    for (int state = 0; state < FE_ICON_STATES; ++state) {
      ASSERT_NE(g->states[state], nullptr) << s.name << state;
      EXPECT_EQ(g->states[state]->width, s.width) << s.name;
      EXPECT_EQ(g->states[state]->height, s.height) << s.name;
    }
  }
  const fe_IconGroup* attach = fe_IconGroupByName("Attach");
  EXPECT_NE(attach->states[FE_ICON_NORMAL], nullptr);
  EXPECT_EQ(attach->states[FE_ICON_INSENSITIVE], nullptr);
  EXPECT_EQ(attach->states[FE_ICON_PRESSED], nullptr);
  // Every group's pictures differ from the others'.
  int same = 0;
  for (int i = 0; i < kFeIconGroupCount; ++i)
    for (int j = i + 1; j < kFeIconGroupCount; ++j) {
      const fe_IconBits* a = fe_IconGroupAt(i)->states[0];
      const fe_IconBits* b = fe_IconGroupAt(j)->states[0];
      if (a->width == b->width && memcmp(a->indices, b->indices, size_t(a->width) * a->height) == 0 &&
          strcasecmp(fe_IconGroupNameAt(i), fe_IconGroupNameAt(j)) != 0)
        ++same;
    }
  EXPECT_EQ(same, 0);
}

TEST_F(Icons, AGroupIsBuiltOnceInThePaletteColoursWithItsMask) {
  Widget top = server_->top();
  fe_IconGroup* g = fe_IconGroupByName("Reload");
  fe_IconPixmaps* last = fe_MakeIconGroup(g, top, BlackPixelOfScreen(server_->screen()), 0xc0c0c0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, &g->icons[FE_ICON_PRESSED]);
  Pixmap first = g->icons[0].pixmap;
  ASSERT_NE(first, None);
  EXPECT_EQ(g->icons[0].width, 23);
  EXPECT_NE(g->icons[0].mask, None);  // the corners are transparent
  fe_MakeIconGroup(g, top, 0, 0);
  EXPECT_EQ(g->icons[0].pixmap, first);
  // The frame is black, the transparent corner has the background.
  const fe_IconBits* bits = g->states[0];
  EXPECT_EQ(PixelOf(first, 5, 1), 0x000000u);
  EXPECT_EQ(PixelOf(first, 0, 0), 0xc0c0c0u);
  int fill = bits->indices[3 * bits->width + 3];
  unsigned long expected = (unsigned long)(fe_iconPalette[fill][0] >> 8) << 16 |
                           (unsigned long)(fe_iconPalette[fill][1] >> 8) << 8 | (fe_iconPalette[fill][2] >> 8);
  EXPECT_EQ(PixelOf(first, 3, 3), expected);
}

TEST_F(Icons, AnInstalledFileReplacesThePictureAndBadOnesAreIgnored) {
  char dir[] = "/tmp/xvicons-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string good = std::string(dir) + "/ed_bold.xpm";
  FILE* f = fopen(good.c_str(), "w");
  fputs(
      "/* XPM */\nstatic char* x[] = {\n\"4 2 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF s "
      "mask\",\n\"aaab\",\n\"abaa\"};\n",
      f);
  fclose(f);
  std::string bad = std::string(dir) + "/ed_broken.xpm";
  f = fopen(bad.c_str(), "w");
  fputs("\"4 2 2\"\n", f);
  fclose(f);
  SetResource((std::string("Corvanis.appDir: ") + dir).c_str());
  const fe_IconBits* picture = fe_IconGroupByName("Bold")->states[0];
  fe_IconPixmaps fromFile = {}, fallback = {}, none = {};
  fe_MakeWidgetIcon(server_->top(), 0, 0x123456, &fromFile, "ed_bold", picture, false);
  EXPECT_EQ(fromFile.width, 4);
  EXPECT_EQ(fromFile.height, 2);
  EXPECT_EQ(PixelOf(fromFile.pixmap, 0, 0), 0xff0000u);
  EXPECT_EQ(PixelOf(fromFile.pixmap, 3, 0), 0x123456u);  // transparent: the background
  EXPECT_NE(fromFile.mask, None);
  fe_MakeWidgetIcon(server_->top(), 0, 0, &fallback, "ed_broken", picture, false);
  EXPECT_EQ(fallback.width, picture->width);
  fe_MakeWidgetIcon(server_->top(), 0, 0, &none, "ed_missing", picture, false);
  EXPECT_EQ(none.width, picture->width);
  SetResource("Corvanis.appDir: /usr/lib/X11/corvanis");
  unlink(good.c_str());
  unlink(bad.c_str());
  rmdir(dir);
}

TEST_F(Icons, OpaquePicturesHaveNoMaskAndForceMonoUsesTheTwoColours) {
  const fe_IconBits* frame = fe_LogoFrame(2, false, 0);
  ASSERT_NE(frame, nullptr);
  static const uint8_t ones[] = {0xff}, mono[] = {0x01}, idx[] = {21, 21, 21, 21, 21, 21, 21, 21};
  fe_IconBits opaque = {8, 1, mono, ones, idx};
  fe_IconPixmaps colour = {}, bw = {};
  fe_MakeWidgetIcon(server_->top(), 0x00ff00, 0x0000ff, &colour, nullptr, &opaque, false);
  EXPECT_EQ(colour.mask, None);
  EXPECT_EQ(PixelOf(colour.pixmap, 0, 0), 0xff0000u);
  SetResource("*forceMono: True");
  fe_MakeWidgetIcon(server_->top(), 0x00ff00, 0x0000ff, &bw, nullptr, &opaque, false);
  SetResource("*forceMono: False");
  EXPECT_EQ(bw.mask, None);
  EXPECT_EQ(PixelOf(bw.pixmap, 0, 0), 0x00ff00u);  // dark bit: the foreground
  EXPECT_EQ(PixelOf(bw.pixmap, 1, 0), 0x0000ffu);
}

// A width that is not a whole number of bytes: the padding bits of each mask
// row's last byte mean nothing, the bits inside the width decide both the mask
// and which pixels take the background.
TEST_F(Icons, MaskBitsInsideTheWidthDecideTransparency) {
  static const uint8_t idx[20] = {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21};
  static const uint8_t mono[4] = {};
  const struct Case {
    uint8_t mask[4];
    bool masked;
    int clearX, clearY;  // a transparent pixel, or -1
  } cases[] = {
      {{0xff, 0x03, 0xff, 0x03}, false, -1, -1}, {{0xff, 0xff, 0xff, 0xf3}, false, -1, -1},  // padding set
      {{0xff, 0x01, 0xff, 0x03}, true, 9, 0},                                                // the last column of row 0
      {{0xff, 0x03, 0xfe, 0x03}, true, 0, 1},                                                // the first of row 1
      {{0xff, 0xfd, 0xff, 0x03}, true, 9, 0},  // padding set, the last column clear
  };
  for (const Case& c : cases) {
    fe_IconBits bits = {10, 2, mono, c.mask, idx};
    fe_IconPixmaps icon = {};
    fe_MakeWidgetIcon(server_->top(), 0, 0x123456, &icon, nullptr, &bits, false);
    ASSERT_NE(icon.pixmap, None);
    EXPECT_EQ(icon.mask != None, c.masked) << int(c.mask[1]) << " " << int(c.mask[2]);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 10; ++x)
        EXPECT_EQ(PixelOf(icon.pixmap, x, y), x == c.clearX && y == c.clearY ? 0x123456u : 0xff0000u)
            << x << "," << y << " mask " << int(c.mask[1]);
  }
}

// Built icons are checked by the widgets without a request each: their
// sizes and depths are noted as they are made, mask and all.
TEST_F(Icons, BuiltIconsAreCheckedWithoutARoundTrip) {
  Display* dpy = server_->display();
  const fe_IconBits* frame = fe_LogoFrame(2, true, 3);
  ASSERT_NE(frame, nullptr);
  static const uint8_t ones[] = {0xff}, mono[] = {0x01}, idx[] = {21, 21, 21, 21, 21, 21, 21, 21};
  fe_IconBits opaque = {8, 1, mono, ones, idx};
  fe_IconPixmaps masked = {}, plain = {}, bw = {};
  fe_MakeWidgetIcon(server_->top(), 0, 0xc0c0c0, &masked, nullptr, frame, false);
  fe_MakeWidgetIcon(server_->top(), 0, 0xc0c0c0, &plain, nullptr, &opaque, false);
  SetResource("*forceMono: True");
  fe_MakeWidgetIcon(server_->top(), 0, 0xc0c0c0, &bw, nullptr, &opaque, false);
  SetResource("*forceMono: False");
  XSync(dpy, False);
  const int depth = static_cast<int>(server_->top()->core.depth);
  struct {
    Pixmap pixmap;
    int width, height, depth;
  } cases[] = {
      {masked.pixmap, frame->width, frame->height, depth}, {plain.pixmap, 8, 1, depth}, {bw.pixmap, 8, 1, depth}};
  for (auto k : cases) {
    unsigned long before = NextRequest(dpy);
    Dimension w = 0, h = 0;
    int d = 0;
    ASSERT_TRUE(VorPixmapExtent(dpy, k.pixmap, &w, &h, &d));
    EXPECT_EQ(NextRequest(dpy), before);
    EXPECT_EQ(w, k.width);
    EXPECT_EQ(h, k.height);
    EXPECT_EQ(d, k.depth);
  }
  ASSERT_NE(masked.mask, None);
  int d = 0;
  EXPECT_TRUE(VorPixmapExtent(dpy, masked.mask, nullptr, nullptr, &d));
  EXPECT_EQ(d, 1);
}

// On TrueColor the first picture on a colormap asks for the whole built-in
// palette at once: a later picture in colours not used yet waits on no
// reply, and each picture still has its own colours.
TEST_F(Icons, LaterPicturesOnATrueColorMapAskForNoColours) {
  Display* dpy = server_->display();
  Visual* visual = DefaultVisualOfScreen(server_->screen());
  ASSERT_EQ(visual->c_class, TrueColor);
  // A colormap of its own: no picture of another test has used its colours.
  Colormap cmap = XCreateColormap(dpy, RootWindowOfScreen(server_->screen()), visual, AllocNone);
  Widget shell = XtVaCreatePopupShell("iconColours", topLevelShellWidgetClass, server_->top(), XtNvisual, visual,
                                      XtNcolormap, cmap, XtNdepth, DefaultDepthOfScreen(server_->screen()), XtNwidth,
                                      10, XtNheight, 10, nullptr);
  static const uint8_t ones[] = {0xff}, mono[] = {0x00};
  static const uint8_t first[] = {21, 21, 21, 21}, later[] = {5, 30, 5, 30};
  fe_IconBits a = {4, 1, mono, ones, first}, b = {4, 1, mono, ones, later};
  fe_IconPixmaps made[3] = {};
  unsigned long requests[3];
  const fe_IconBits* pictures[] = {&a, &b, &b};
  for (int i = 0; i < 3; ++i) {
    XSync(dpy, False);
    unsigned long before = NextRequest(dpy);
    fe_MakeWidgetIcon(shell, 0, 0xc0c0c0, &made[i], nullptr, pictures[i], false);
    requests[i] = NextRequest(dpy) - before;
    ASSERT_NE(made[i].pixmap, None);
  }
  // The second picture's new colours took no request beyond those of the
  // same picture made again.
  EXPECT_EQ(requests[1], requests[2]);
  EXPECT_GT(requests[0], requests[2]);
  auto rgb = [](int index) {
    return (unsigned long)(fe_iconPalette[index][0] >> 8) << 16 | (unsigned long)(fe_iconPalette[index][1] >> 8) << 8 |
           (fe_iconPalette[index][2] >> 8);
  };
  EXPECT_EQ(PixelOf(made[0].pixmap, 0, 0), rgb(21));
  EXPECT_EQ(PixelOf(made[1].pixmap, 0, 0), rgb(5));
  EXPECT_EQ(PixelOf(made[1].pixmap, 1, 0), rgb(30));
  for (auto& m : made) XFreePixmap(dpy, m.pixmap);
  XtDestroyWidget(shell);
  XFreeColormap(dpy, cmap);
}

TEST_F(Icons, LogoFramesComeInTheirCountsAndSizes) {
  struct Case {
    int animation, count, size;
  };
  for (Case c : {Case{0, 40, 40}, Case{1, 41, 40}, Case{2, 39, 32}}) {
    EXPECT_EQ(fe_LogoFrameCount(c.animation), c.count);
    for (bool small : {false, true}) {
      const fe_IconBits* last = fe_LogoFrame(c.animation, small, c.count - 1);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->width, small ? c.size / 2 : c.size);
      EXPECT_EQ(fe_LogoFrame(c.animation, small, c.count), nullptr);
    }
    const fe_IconBits* a = fe_LogoFrame(c.animation, false, 1);
    const fe_IconBits* b = fe_LogoFrame(c.animation, false, 2);
    EXPECT_NE(memcmp(a->indices, b->indices, size_t(a->width) * a->height), 0);
  }
}

TEST(IconFile, ReaderTakesGoodFilesAndRefusesBadOnes) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"\"2 1 1 1\" \"x c #000000\" \"xx\"", true},
      {"\"2 1 1 1\" \"x c #000000 m #000000\" \"x\"", true},  // a short row
      {"\"2 1 1\" \"x c #000000\" \"xx\"", false},            // three numbers
      {"\"-2 1 1 1\" \"x c #000000\" \"xx\"", false},
      {"\"2 1 1 1\" \"x c #000000\" \"xy\"", false},       // an undeclared character
      {"\"2 1 1 1\" \"x c #000000\" \"xx", false},         // unterminated
      {"\"2 2 1 1\" \"x c #000000\" \"xx\"", false},       // a row missing
      {"\"2 1 1 2\" \"xx c #000000\" \"xxxx\"", false},    // two characters a pixel
      {"\"1 1 1 1\" \"\x80 c #000000\" \"\x80\"", false},  // pixel bytes from 128
      {"\"1 1 1 1\" \"x c #000000\" \"\xff\"", false},
      {"no strings at all", false},
  };
  for (const Case& c : cases) {
    fe_IconFile f;
    EXPECT_EQ(fe_ReadIconFile(c.text, strlen(c.text), fe_iconPalette, 36, &f), c.ok) << c.text;
    delete[] f.mono;
    delete[] f.mask;
    delete[] f.indices;
  }
  fe_IconFile f;
  const char* text = "\"3 1 2 1\" \"a c #FFFF00 m #000000\" \"b s mask c #FFFFFF\" \"aba\"";
  ASSERT_TRUE(fe_ReadIconFile(text, strlen(text), fe_iconPalette, 36, &f));
  EXPECT_EQ(f.indices[0], 11);  // nearest palette entry: yellow
  EXPECT_EQ(f.mask[0], 0x5);
  EXPECT_EQ(f.mono[0], 0x5);
  delete[] f.mono;
  delete[] f.mask;
  delete[] f.indices;
}

}  // namespace
