// A frameset in the browser window, as a user meets it: the program under its
// own Xvfb loads a two-column frameset from nginx; each cell is a view of its
// own showing its FRAME's page, the right one with a positioned block; the
// edge between them, dragged with the
// pointer (XTest), stays where it was dropped and the cells follow it; a
// click on an image-map area whose link names the right cell loads that
// cell's new page there while the left one keeps its own; another page
// takes the cells away and Back brings the frameset and its cells back.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

const std::string kProgram = CV_CORVANIS;

// A 40 x 30 PNG of pure red.
std::string RedPng() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x1e, 0x08, 0x02, 0x00, 0x00, 0x00, 0xd1, 0xbf, 0xcb, 0x8a, 0x00,
      0x00, 0x00, 0x29, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0xed, 0xcd, 0xa1, 0x0d, 0x00, 0x00, 0x0c, 0x02,
      0x30, 0xfe, 0x7f, 0x7a, 0x7b, 0x01, 0x87, 0x69, 0x52, 0xdf, 0x5c, 0x32, 0xb1, 0x59, 0xc5, 0x62, 0xb1,
      0x58, 0x2c, 0x16, 0x8b, 0xc5, 0x62, 0xb1, 0x58, 0x5c, 0x79, 0x3e, 0x9d, 0xab, 0x8d, 0xe0, 0x79, 0x73,
      0xfe, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

constexpr unsigned long kMagenta = 0xff00ff, kYellow = 0xffff00, kGreen = 0x00ff00, kRed = 0xff0000, kBlue = 0x0000ff;

class FramesetWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new cvtest::Xvfb;
    if (!xvfb_->Start("1024x768x24")) {
      delete xvfb_;
      xvfb_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(xvfb_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    ASSERT_TRUE(nginx_.Start()) << nginx_.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
    cvtest::WriteFile(nginx_.root() + "/frames.html",
                      "<html><head><title>Two cells</title></head>\n"
                      "<frameset cols=\"50%,50%\">\n"
                      "<frame src=\"left.html\" name=\"left\" scrolling=\"no\">\n"
                      "<frame src=\"right.html\" name=\"right\" scrolling=\"no\">\n"
                      "</frameset></html>\n");
    cvtest::WriteFile(nginx_.root() + "/left.html",
                      "<html><body bgcolor=\"#ff00ff\">\n"
                      "<img src=\"red.png\" width=40 height=30 border=0 usemap=\"#m\">\n"
                      "<map name=\"m\"><area shape=\"rect\" coords=\"0,0,40,30\" href=\"green.html\" "
                      "target=\"right\"></map>\n</body></html>\n");
    // The right cell holds a positioned block, blue, 100 x 80, placed
    // against the cell's own document.
    cvtest::WriteFile(nginx_.root() + "/right.html",
                      "<html><body bgcolor=\"#ffff00\">Right.\n"
                      "<layer left=100 top=100 width=100 height=80 bgcolor=\"#0000ff\"></layer>"
                      "</body></html>\n");
    cvtest::WriteFile(nginx_.root() + "/green.html", "<html><body bgcolor=\"#00ff00\">Loaded.</body></html>\n");
    cvtest::WriteFile(nginx_.root() + "/red.png", RedPng());
    cvtest::WriteFile(nginx_.root() + "/plain.html",
                      "<html><head><title>Plain</title></head><body>Plain.</body></html>\n");
    options_.display = xvfb_->display();
    options_.home = home_.path();
    // With its cache directories made, the program shows no first-run notice.
    mkdir((home_ / ".corvanis").c_str(), 0700);
    mkdir((home_ / ".corvanis/cache").c_str(), 0700);
    mkdir((home_ / ".corvanis/archive").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                                << "user_pref(\"taskbar.floating\", false);\n";
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  std::string Title(Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }
  Window BrowserWindowId(const std::string& title = "Corvanis: Two cells") {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i)
        if (Title(kids[i]).rfind(title, 0) == 0) found = kids[i];
      if (kids) XFree(kids);
    }
    return found;
  }
  static bool Near(unsigned long a, unsigned long b) {
    for (int shift : {0, 8, 16}) {
      int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
      if (d < -24 || d > 24) return false;
    }
    return true;
  }
  // The screen's pixels under the window, in root coordinates.
  struct Shot {
    XImage* image = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    ~Shot() {
      if (image) XDestroyImage(image);
    }
    bool Is(int x, int y, unsigned long rgb) const {
      x -= left, y -= top;
      return x >= 0 && y >= 0 && x < width && y < height && Near(XGetPixel(image, x, y) & 0xffffff, rgb);
    }
    // Pixels of the colour right of fromX in the rows [fromY, toY).
    int Count(unsigned long rgb, int fromX, int fromY, int toY) const {
      int n = 0;
      for (int y = std::max(top, fromY); y < std::min(top + height, toY); ++y)
        for (int x = std::max(left, fromX); x < left + width; ++x) n += Is(x, y, rgb);
      return n;
    }
  };
  bool Take(Window w, Shot* shot) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &shot->left, &shot->top, &child);
    int sw = DisplayWidth(display_, DefaultScreen(display_)), sh = DisplayHeight(display_, DefaultScreen(display_));
    shot->width = std::min(a.width, sw - shot->left);
    shot->height = std::min(a.height, sh - shot->top);
    if (shot->width <= 0 || shot->height <= 0) return false;
    shot->image = XGetImage(display_, DefaultRootWindow(display_), shot->left, shot->top, shot->width, shot->height,
                            AllPlanes, ZPixmap);
    return shot->image != nullptr;
  }
  // Where the two cells meet on a row through both: the last pixel of the
  // left colour and the first of the right one after it.
  bool Seam(Window w, unsigned long leftRgb, unsigned long rightRgb, int* row, int* lastLeft, int* firstRight) {
    Shot shot;
    if (!Take(w, &shot)) return false;
    for (int y = shot.top + shot.height - 40; y > shot.top; y -= 7) {
      int l = -1, r = -1;
      for (int x = shot.left; x < shot.left + shot.width; ++x) {
        if (shot.Is(x, y, leftRgb) && r < 0) l = x;
        if (l >= 0 && r < 0 && shot.Is(x, y, rightRgb)) r = x;
      }
      if (l >= 0 && r > l && r - l < 40) {
        *row = y;
        *lastLeft = l;
        *firstRight = r;
        return true;
      }
    }
    return false;
  }
  // The cells as a 32 x 16 map of colour letters (M magenta, Y yellow, G
  // green, R red, B blue, "." anything else), over the rectangle the cells cover
  // on the screen: the seam's row tells where it is.
  std::string CellMap(Window w, int row) {
    Shot shot;
    if (!Take(w, &shot)) return "";
    auto cellColour = [&](int x, int y) {
      return shot.Is(x, y, kMagenta) || shot.Is(x, y, kYellow) || shot.Is(x, y, kGreen) || shot.Is(x, y, kRed);
    };
    int x0 = shot.left, x1 = shot.left + shot.width - 1;
    while (x0 < x1 && !cellColour(x0, row)) ++x0;
    while (x1 > x0 && !cellColour(x1, row)) --x1;
    int y0 = row, y1 = row;
    while (y0 > shot.top && cellColour(x0 + 1, y0 - 1)) --y0;
    while (y1 < shot.top + shot.height - 1 && cellColour(x0 + 1, y1 + 1)) ++y1;
    std::string map;
    for (int gy = 0; gy < 16; ++gy) {
      for (int gx = 0; gx < 32; ++gx) {
        int x = x0 + (2 * gx + 1) * (x1 - x0 + 1) / 64, y = y0 + (2 * gy + 1) * (y1 - y0 + 1) / 32;
        map += shot.Is(x, y, kMagenta)  ? 'M'
               : shot.Is(x, y, kYellow) ? 'Y'
               : shot.Is(x, y, kGreen)  ? 'G'
               : shot.Is(x, y, kRed)    ? 'R'
               : shot.Is(x, y, kBlue)   ? 'B'
                                        : '.';
      }
      map += '\n';
    }
    return map;
  }
  static int Differences(const std::string& a, const std::string& b) {
    int n = a.size() == b.size() ? 0 : 1000;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }
  bool FindRed(Window w, int* x, int* y) { return FindBox(w, kRed, 40, 30, x, y); }
  // The top-left corner of a w x h box of the colour.
  bool FindBox(Window win, unsigned long rgb, int w, int h, int* x, int* y) {
    Shot shot;
    if (!Take(win, &shot)) return false;
    for (int j = shot.top; j < shot.top + shot.height; ++j)
      for (int i = shot.left; i < shot.left + shot.width; ++i)
        if (shot.Is(i, j, rgb) && shot.Is(i + w - 1, j + h - 1, rgb) && !shot.Is(i - 1, j, rgb) &&
            !shot.Is(i, j - 1, rgb)) {
          *x = i;
          *y = j;
          return true;
        }
    return false;
  }
  void Press(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XSync(display_, False);
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }
  void Release() {
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }

  static cvtest::Xvfb* xvfb_;
  cvtest::Nginx nginx_;
  cvtest::TempDir home_{"home"};
  cvtest::ProgramRun::Options options_;
  Display* display_ = nullptr;
};

cvtest::Xvfb* FramesetWindow::xvfb_ = nullptr;

TEST_F(FramesetWindow, CellsLoadTheirFramesTheEdgeStaysWhereDroppedAndAMapAreaTargetsACell) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/frames.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 30000))
      << run.Output();
  ASSERT_NE(w, None) << run.Output();

  // Each cell shows its own page: magenta with the red map image on the
  // left, yellow on the right, side by side.
  int row = 0, lastLeft = 0, firstRight = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Seam(w, kMagenta, kYellow, &row, &lastLeft, &firstRight); }, 30000))
      << run.Output();
  int imageX = 0, imageY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindRed(w, &imageX, &imageY); }, 20000));
  EXPECT_LT(imageX, lastLeft) << "the image is in the left cell";
  // The right cell's block sits 100, 100 from its cell's document origin:
  // that far right of the seam, and about that far below the left cell's
  // image, which stands at the top margin of its own cell.
  int blockX = 0, blockY = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return FindBox(w, kBlue, 100, 80, &blockX, &blockY); }, 20000))
      << CellMap(w, row);
  EXPECT_NEAR(blockX - firstRight, 100, 3);
  EXPECT_NEAR(blockY - imageY, 100, 12);
  // The screen matches the stored picture of the two cells, within a few
  // samples (fonts and the edge's exact place may differ a little).
  std::string reference;
  std::ifstream in(std::string(CV_SOURCE_DIR) + "/shell/tests/data/frameset_cells.txt");
  for (std::string line; std::getline(in, line);) reference += line + "\n";
  std::string seen;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Differences(seen = CellMap(w, row), reference) <= 8; }, 20000))
      << "the cells look like this:\n"
      << seen;

  // Drag the edge 120 pixels to the right, in steps as a hand would.
  int grab = (lastLeft + firstRight) / 2;
  Press(grab, row);
  for (int dx = 10; dx <= 120; dx += 10) MoveTo(grab + dx, row);
  Release();
  int movedLeft = 0, movedRight = 0;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        return Seam(w, kMagenta, kYellow, &row, &movedLeft, &movedRight) && movedRight > firstRight + 100 &&
               movedRight < firstRight + 140;
      },
      20000))
      << "the edge went from " << firstRight << " to " << movedRight;

  // The area's link loads in the right cell; the left one keeps its page and
  // the edge stays where it was dropped.
  XTestFakeMotionEvent(display_, -1, imageX + 10, imageY + 10, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
  int greenLeft = 0, greenRight = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Seam(w, kMagenta, kGreen, &row, &greenLeft, &greenRight); }, 20000))
      << run.Output();
  EXPECT_NEAR(greenRight, movedRight, 2);
  // Between the chrome's bars no yellow is left on the right, and the map
  // image is still on the left.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        Shot shot;
        return Take(w, &shot) && shot.Count(kYellow, greenRight, imageY - 4, row + 1) == 0;
      },
      20000))
      << "the right cell's old page is gone ";
  EXPECT_TRUE(cvtest::WaitUntil([&] { return FindRed(w, &imageX, &imageY) && imageX < greenLeft; }, 20000));

  // A plain page in the window takes the cells away; going back shows the
  // frameset again with what its cells showed when it was left.
  std::string out;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "openURL(" + nginx_.url() + "/plain.html)"}, options_, &out), 0)
      << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Plain"; }, 20000)) << Title(w);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        Shot shot;
        return Take(w, &shot) && shot.Count(kMagenta, 0, imageY - 4, row + 1) == 0 &&
               shot.Count(kGreen, 0, imageY - 4, row + 1) == 0;
      },
      20000))
      << "the cells are gone";
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "back()"}, options_, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Seam(w, kMagenta, kGreen, &row, &greenLeft, &greenRight); }, 20000))
      << "the frameset comes back with the right cell's last page";
  run.Signal(15);
  run.Wait(20000);
}

// A frame whose address the server sends back to the frameset's own page
// is no address of a document above it, so nothing but the depth of the
// frame tree ends it: the page is shown at the top and in ten levels of
// frames below it, then no more, and another page still comes when asked.
TEST_F(FramesetWindow, AFrameRedirectedBackToItsPageEndsTenLevelsDown) {
  cvtest::Nginx server;
  const std::string log = home_ / "access.log";
  ASSERT_TRUE(server.Start(
      {"add_header Cache-Control no-store; access_log " + log + "; location = /back { return 302 /loop.html; }"}))
      << server.error();
  cvtest::WriteFile(server.root() + "/loop.html",
                    "<html><head><title>Loop</title></head>\n"
                    "<frameset rows=\"50%,50%\"><frame src=\"back\"><frame src=\"leaf.html\"></frameset></html>\n");
  cvtest::WriteFile(server.root() + "/leaf.html", "<html><body bgcolor=\"#00ff00\">Leaf.</body></html>\n");
  cvtest::WriteFile(server.root() + "/plain.html",
                    "<html><head><title>Plain</title></head><body>Plain.</body></html>\n");
  auto requests = [&](const std::string& path) {
    std::string text = cvtest::ReadFile(log);
    size_t n = 0;
    for (size_t at = text.find("GET " + path + " "); at != std::string::npos;
         at = text.find("GET " + path + " ", at + 1))
      ++n;
    return n;
  };
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", server.url() + "/loop.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (w = BrowserWindowId("Corvanis: Loop")) != None || !run.Running(); }, 30000))
      << run.Output();
  ASSERT_NE(w, None) << run.Output();
  // Each level below the top asks for the frame's address again (the
  // page it leads to may come from the cache).
  EXPECT_TRUE(cvtest::WaitUntil([&] { return requests("/back") >= 10; }, 30000)) << cvtest::ReadFile(log);
  std::string out;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "openURL(" + server.url() + "/plain.html)"}, options_, &out), 0)
      << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Plain"; }, 30000)) << Title(w);
  EXPECT_EQ(requests("/back"), 10u) << cvtest::ReadFile(log);
  EXPECT_TRUE(run.Running()) << run.Output();
  run.Signal(15);
  run.Wait(20000);
}

}  // namespace
