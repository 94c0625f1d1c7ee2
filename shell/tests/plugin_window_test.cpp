// A plug-in in a browser window, end to end: the program under its own Xvfb
// finds the test plug-in in the folder NPX_PLUGIN_PATH names, loads a page
// from nginx whose EMBED is of the plug-in's type, and the plug-in's window
// shows its colour and its checksum matches the file; a resize of the
// window keeps the instance and gives it the window again. The plug-in
// reports its state into a file the test reads (CVTEST_PLUGIN_REPORT).
#include <gtest/gtest.h>
#include "plugins/tests/testplugin.h"
#include "tests/support/nginx_fixture.h"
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

// Share of the window's pixels within a few steps of the colour.
double ColourShare(Display* display, Window window, unsigned long rgb) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long hits = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(image, x, y) & 0xffffff;
      bool near = true;
      for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((p >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff);
        if (d < -24 || d > 24) near = false;
      }
      hits += near;
    }
  XDestroyImage(image);
  return static_cast<double>(hits) / (static_cast<double>(a.width) * a.height);
}

std::string Describe(Display* display, Window window) {
  XWindowAttributes a{};
  XGetWindowAttributes(display, window, &a);
  return "map state " + std::to_string(a.map_state) + " size " + std::to_string(a.width) + "x" +
         std::to_string(a.height) + " share " + std::to_string(ColourShare(display, window, CVTEST_COLOUR));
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

TEST(PluginWindow, AnEmbedShowsThePluginsColourAndKeepsItsInstanceThroughAResize) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location /d/ { types { application/x-corvanis-test cvt; } }"})) << nginx.error();
  mkdir((nginx.root() + "/d").c_str(), 0755);
  std::string data(60000, 0);
  uint32_t x = 7;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/d/data.cvt", data));
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html",
                                "<html><head><title>Plug-in page</title></head><body><p>Above the plug-in.</p>\n"
                                "<embed type=\"" CVTEST_TYPE "\" src=\"d/data.cvt\" width=120 height=80>\n"
                                "</body></html>\n"));
  cvtest::TempDir home("pluginhome");
  cvtest::TempDir plugins("pluginfolder");
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                             << "user_pref(\"taskbar.floating\", false);\n";
  ASSERT_EQ(symlink(CV_TEST_PLUGIN, (plugins / "libcvtest.so").c_str()), 0);
  std::string report = home / "report";
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  options.env = {"NPX_PLUGIN_PATH=" + plugins.path(), "CVTEST_PLUGIN_REPORT=" + report};
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({CV_CORVANIS, "-no-about-splash", nginx.url() + "/page.html"}, options, home / "log"));
  ASSERT_TRUE(cvtest::WaitUntil([&] { return ReadReport(report)["ended"] >= 1; }, 60000))
      << cvtest::ReadFile(report) << run.Output();
  auto state = ReadReport(report);
  EXPECT_EQ(state["new"], 1u);
  EXPECT_EQ(state["bytes"], data.size());
  EXPECT_EQ(state["checksum"], Fnv(data));
  EXPECT_EQ(state["width"], 120u);
  EXPECT_EQ(state["height"], 80u);
  // The plug-in is in the list file for the next start.
  EXPECT_NE(cvtest::ReadFile(home / ".corvanis/plugin-list").find(plugins / "libcvtest.so"), std::string::npos);

  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window embed = state["window"];
  ASSERT_NE(embed, 0u);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return ColourShare(display, embed, CVTEST_COLOUR) > 0.99; }, 20000))
      << Describe(display, embed);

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
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

}  // namespace
