// A plug-in in a browser window, end to end: the program under its own Xvfb
// finds the test plug-in in the folder NPX_PLUGIN_PATH names, loads a page
// from nginx whose EMBED is of the plug-in's type, and the plug-in's window
// shows its colour and its checksum matches the file; a resize of the
// window keeps the instance and gives it the window again. The plug-in
// reports its state into a file the test reads (CVTEST_PLUGIN_REPORT).
#include <gtest/gtest.h>
#include "plugins/tests/testplugin.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/refpicture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::map<std::string, unsigned long> ReadReport(const std::string& path) {
  std::map<std::string, unsigned long> values;
  std::istringstream in(cvtest::ReadFile(path));
  std::string pair;
  while (in >> pair)
    if (size_t eq = pair.find('='); eq != std::string::npos)
      values[pair.substr(0, eq)] = std::stoul(pair.substr(eq + 1));
  return values;
}

uint32_t Fnv(const std::string& bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

// Share of the window's pixels within a few steps of the colour; with
// middle, only of its middle half in each direction (a full-page window
// reaches under the view's edges).
double ColourShare(Display* display, Window window, unsigned long rgb, bool middle = false) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return 0;
  int left = middle ? a.width / 4 : 0, top = middle ? a.height / 4 : 0;
  int width = middle ? a.width / 2 : a.width, height = middle ? a.height / 2 : a.height;
  XImage* image = XGetImage(display, window, left, top, width, height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long hits = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y) & 0xffffff;
      bool near = true;
      for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((p >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff);
        if (d < -24 || d > 24) near = false;
      }
      hits += near;
    }
  XDestroyImage(image);
  return static_cast<double>(hits) / (static_cast<double>(width) * height);
}

std::string Describe(Display* display, Window window) {
  XWindowAttributes a{};
  XGetWindowAttributes(display, window, &a);
  return "map state " + std::to_string(a.map_state) + " size " + std::to_string(a.width) + "x" +
         std::to_string(a.height) + " share " + std::to_string(ColourShare(display, window, CVTEST_COLOUR));
}

// Pixels of the plug-in's window and a margin of the page beside and below
// it (the text is above), against the stored picture: how many differ, or -1.
int DifferingFromPicture(Display* display, Window embed, const std::string& picture) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, embed, &a) || a.map_state != IsViewable) return -1;
  Window root = DefaultRootWindow(display), child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(display, embed, root, 0, 0, &x, &y, &child)) return -1;
  const int margin = 6;
  return cvtest::PixelsDifferingFromReference(display, root, x - margin, y, a.width + 2 * margin, a.height + margin,
                                              picture);
}

Window TopLevelOf(Display* display, Window w) {
  Window root, parent = w, *kids = nullptr;
  unsigned int n = 0;
  Window top = w;
  while (XQueryTree(display, top, &root, &parent, &kids, &n)) {
    if (kids) XFree(kids);
    if (parent == root) break;
    top = parent;
  }
  return top;
}

class PluginWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    ASSERT_TRUE(nginx.Start({"location /d/ { types { application/x-corvanis-test cvt; } }"})) << nginx.error();
    mkdir((nginx.root() + "/d").c_str(), 0755);
    data.resize(60000);
    uint32_t x = 7;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/d/data.cvt", data));
    ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html",
                                  "<html><head><title>Plug-in page</title></head><body><p>Above the plug-in.</p>\n"
                                  "<embed type=\"" CVTEST_TYPE "\" src=\"d/data.cvt\" width=120 height=80>\n"
                                  "</body></html>\n"));
    mkdir((home / ".corvanis").c_str(), 0700);
    // With the cache folders there, no notice covers the view.
    mkdir((home / ".corvanis/cache").c_str(), 0700);
    mkdir((home / ".corvanis/archive").c_str(), 0700);
    std::ofstream((home / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                               << "user_pref(\"taskbar.floating\", false);\n";
    ASSERT_EQ(symlink(CV_TEST_PLUGIN, (plugins / "libcvtest.so").c_str()), 0);
    report = home / "report";
    options.display = xvfb.display();
    options.home = home.path();
    options.env = {"NPX_PLUGIN_PATH=" + plugins.path(), "CVTEST_PLUGIN_REPORT=" + report};
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
    run.Signal(SIGTERM);
    run.Wait(20000);
  }
  // Starts the program on the address and waits for the plug-in's stream to end.
  void Open(const std::string& address) {
    ASSERT_TRUE(run.Start({CV_CORVANIS, "-no-about-splash", address}, options, home / "log"));
    ASSERT_TRUE(cvtest::WaitUntil([&] { return ReadReport(report)["ended"] >= 1; }, 60000))
        << cvtest::ReadFile(report) << run.Output();
    display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  cvtest::Xvfb xvfb;
  cvtest::Nginx nginx;
  std::string data;
  cvtest::TempDir home{"pluginhome"};
  cvtest::TempDir plugins{"pluginfolder"};
  std::string report;
  cvtest::ProgramRun::Options options;
  cvtest::ProgramRun run;
  Display* display = nullptr;
};

TEST_F(PluginWindow, AnEmbedShowsThePluginsColourAndKeepsItsInstanceThroughAResize) {
  Open(nginx.url() + "/page.html");
  auto state = ReadReport(report);
  EXPECT_EQ(state["new"], 1u);
  EXPECT_EQ(state["bytes"], data.size());
  EXPECT_EQ(state["checksum"], Fnv(data));
  EXPECT_EQ(state["width"], 120u);
  EXPECT_EQ(state["height"], 80u);
  // The plug-in is in the list file for the next start.
  EXPECT_NE(cvtest::ReadFile(home / ".corvanis/plugin-list").find(plugins / "libcvtest.so"), std::string::npos);

  Window embed = state["window"];
  ASSERT_NE(embed, 0u);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return ColourShare(display, embed, CVTEST_COLOUR) > 0.99; }, 20000))
      << Describe(display, embed);
  // As stored: the plug-in's window set into the page, with no seam.
  const std::string picture = CV_SOURCE_DIR "/shell/tests/data/plugin_embed.ppm";
  int differing = -1;
  cvtest::WaitUntil(
      [&] {
        differing = DifferingFromPicture(display, embed, picture);
        return differing >= 0 && differing <= (132 * 86) / 50;
      },
      10000);
  ASSERT_GE(differing, 0) << "no picture of the embed's area at " << picture;
  EXPECT_LE(differing, (132 * 86) / 50);

  // A narrower window lays the page out again; the instance stays.
  unsigned long windows = state["setwindow"];
  Window top = TopLevelOf(display, embed);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, top, &a));
  XResizeWindow(display, top, a.width - 150, a.height);
  XSync(display, False);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return ReadReport(report)["setwindow"] > windows; }, 30000))
      << cvtest::ReadFile(report);
  state = ReadReport(report);
  EXPECT_EQ(state["new"], 1u);
  EXPECT_EQ(state["destroy"], 0u);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return ColourShare(display, ReadReport(report)["window"], CVTEST_COLOUR) > 0.99; }, 20000));
}

// A plug-in naming a Java class: scripting hears of its instance, makes the
// peer on the script thread and hands it the page window's object before
// its init, once.
TEST_F(PluginWindow, APluginsJavaClassGetsAPeerWithThePagesWindow) {
  std::string peerReport = home / "peer";
  options.env.push_back("CVTEST_PLUGIN_JAVA_CLASS=PluginPeerProbe");
  options.env.push_back("CVTEST_PEER_REPORT=" + peerReport);
  options.env.push_back(std::string("CLASSPATH=") + CV_PLUGIN_TEST_CLASSES ":" CV_BINARY_DIR "/java40.jar");
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/peer.html",
                                "<html><head><title>Peer page</title><script>var shown = 1;</script></head>\n"
                                "<body><embed type=\"" CVTEST_TYPE "\" src=\"d/data.cvt\" width=120 height=80>\n"
                                "</body></html>\n"));
  Open(nginx.url() + "/peer.html");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !cvtest::ReadFile(peerReport).empty(); }, 60000)) << run.Output();
  EXPECT_EQ(cvtest::ReadFile(peerReport), "init=1 handle=1 window=1\n") << run.Output();
}

// Saved as PostScript, the page carries what its plug-in prints of itself
// in embedded mode, in the embed's place, and ghostscript reads the file.
TEST_F(PluginWindow, APageSavedAsPostScriptHoldsWhatItsPluginPrints) {
  Open(nginx.url() + "/page.html");
  const std::string out = home / "page.ps";
  std::string said;
  cvtest::RunProgram({CV_CORVANIS, "-remote", "saveAs(" + out + ", ps)"}, options, &said);
  auto ended = [&] {
    std::string ps = cvtest::ReadFile(out);
    return ps.size() > 6 && ps.compare(ps.size() - 6, 6, "%%EOF\n") == 0;
  };
  ASSERT_TRUE(cvtest::WaitUntil(ended, 30000)) << said << run.Output();
  const std::string ps = cvtest::ReadFile(out);
  // 120 x 80 pixels at 7 layout units each.
  const size_t printed = ps.find("%% cv-testplugin printed ");
  ASSERT_NE(printed, std::string::npos) << ps.substr(ps.find("%%Page:"));
  EXPECT_NE(ps.find(" 840 560\n", printed), std::string::npos) << ps.substr(printed, 80);
  EXPECT_LT(ps.find("(Above"), printed);
  EXPECT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + out + " >/dev/null 2>&1").c_str()), 0);
}

// A page's script reaches the plug-in through its embed: the embeds array
// and the embed's name answer the peer, whose methods take and give back
// values.
TEST_F(PluginWindow, APagesScriptCallsThePluginsJavaPeerThroughItsEmbed) {
  std::string peerReport = home / "peer";
  options.env.push_back("CVTEST_PLUGIN_JAVA_CLASS=PluginPeerProbe");
  options.env.push_back("CVTEST_PEER_REPORT=" + peerReport);
  options.env.push_back(std::string("CLASSPATH=") + CV_PLUGIN_TEST_CLASSES ":" CV_BINARY_DIR "/java40.jar");
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/embeds.html",
                                "<html><head><title>Embed page</title><script>\n"
                                "function reach() {\n"
                                "  var e = document.embeds[0];\n"
                                "  e.echo('count=' + document.embeds.length);\n"
                                "  e.echo('back=' + e.echo('x'));\n"
                                "  e.echo('named=' + (document.embeds['probe'] == e) + ',' + (document.probe == e));\n"
                                "}\n"
                                "</script></head>\n"
                                "<body onload=\"reach()\"><embed name=\"probe\" type=\"" CVTEST_TYPE
                                "\" src=\"d/data.cvt\" width=120 height=80>\n"
                                "</body></html>\n"));
  Open(nginx.url() + "/embeds.html");
  const std::string expected = "init=1 handle=1 window=1\necho=count=1\necho=x\necho=back=<x>\necho=named=true,true\n";
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(peerReport).size() >= expected.size(); }, 60000))
      << cvtest::ReadFile(peerReport) << run.Output();
  EXPECT_EQ(cvtest::ReadFile(peerReport), expected) << run.Output();
}

// A document of the plug-in's type alone fills the view with the plug-in.
TEST_F(PluginWindow, ADocumentOfThePluginsTypeIsShownFullPage) {
  Open(nginx.url() + "/d/data.cvt");
  auto state = ReadReport(report);
  EXPECT_EQ(state["new"], 1u);
  EXPECT_EQ(state["bytes"], data.size());
  EXPECT_EQ(state["checksum"], Fnv(data));
  EXPECT_GT(state["width"], 300u);
  EXPECT_GT(state["height"], 150u);
  Window window = state["window"];
  EXPECT_TRUE(cvtest::WaitUntil([&] { return ColourShare(display, window, CVTEST_COLOUR, true) > 0.99; }, 20000))
      << Describe(display, window);
}

// The audio player's documents play in a small window of their own: a page
// shown in the window refreshes to a document of the player's type, which
// opens a new top-level window about 145 x 61 whose plug-in gets the data,
// and the first window stays as it was.
TEST_F(PluginWindow, TheAudioPlayersDocumentOpensASmallWindowAndThePageStays) {
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/player.html",
                                "<html><head><title>Player page</title>"
                                "<meta http-equiv=\"refresh\" content=\"1;url=d/data.cvt\"></head>"
                                "<body><p>The tune follows.</p></body></html>\n"));
  options.env.push_back("CVTEST_PLUGIN_NAME=Tunewick");
  Open(nginx.url() + "/player.html");
  auto state = ReadReport(report);
  EXPECT_EQ(state["new"], 1u);
  EXPECT_EQ(state["bytes"], data.size());
  EXPECT_EQ(state["checksum"], Fnv(data));
  Window embed = state["window"];
  ASSERT_NE(embed, 0u);
  Window player = TopLevelOf(display, embed);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display, player, &a));
  EXPECT_GE(a.width, 145);
  EXPECT_LT(a.width, 300);
  EXPECT_GE(a.height, 61);
  EXPECT_LT(a.height, 200);
  // The first window is still there with its page's title.
  Window root = DefaultRootWindow(display), parent = 0, *kids = nullptr;
  unsigned int n = 0;
  ASSERT_TRUE(XQueryTree(display, root, &root, &parent, &kids, &n));
  bool pageStays = false;
  for (unsigned int i = 0; i < n; ++i) {
    char* name = nullptr;
    XWindowAttributes k{};
    if (kids[i] == player || !XGetWindowAttributes(display, kids[i], &k) || k.map_state != IsViewable) continue;
    if (XFetchName(display, kids[i], &name) && name) {
      pageStays |= std::string(name).find("Player page") != std::string::npos;
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  EXPECT_TRUE(pageStays);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return ColourShare(display, embed, CVTEST_COLOUR, true) > 0.99; }, 20000))
      << Describe(display, embed);
}

}  // namespace
