// Page scripts driving the browser window, end to end: the program under
// its own Xvfb loads pages from nginx on loopback whose scripts set
// location.href, run timeouts and intervals, go back in history, report
// navigator.userAgent, and open, move and size windows. What the scripts
// did is read from nginx's access log (the addresses they loaded, the
// User-Agent the program sent) and from the X windows themselves.
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = CV_CORVANIS;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// %XX and %uXXXX escapes of escape() undone (ASCII only).
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class ScriptWindow : public ::testing::Test {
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
    log_ = nginx_.dir() + "/access.log";
    conditionLog_ = nginx_.dir() + "/conditions.log";
    // A second port is another origin on the same server.
    const std::string logs = "access_log " + log_ + " combined; access_log " + conditionLog_ + " conditions;";
    ASSERT_TRUE(
        nginx_.Start({logs, logs}, "log_format conditions '$request|$http_if_modified_since|$http_if_none_match';"))
        << nginx_.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
    mkdir((home_ / ".corvanis").c_str(), 0700);
    mkdir((home_ / ".corvanis/cache").c_str(), 0700);
    mkdir((home_ / ".corvanis/archive").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        << "user_pref(\"browser.cache.directory\", \"" << home_ / ".corvanis/cache/"
        << "\");\n"
        << "user_pref(\"browser.sarcache.directory\", \"" << home_ / ".corvanis/archive/"
        << "\");\n";
    options_.display = xvfb_->display();
    options_.home = home_.path();
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    run_.Signal(SIGTERM);
    run_.Wait(20000);
    if (display_) XCloseDisplay(display_);
  }
  void Page(const std::string& name, const std::string& title, const std::string& body) {
    cvtest::WriteFile(nginx_.root() + "/" + name,
                      "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n");
  }
  void Start(const std::string& page) {
    ASSERT_TRUE(run_.Start({kProgram, "-no-about-splash", nginx_.url() + "/" + page}, options_, home_ / "log"));
  }
  // The access log's line of the first request whose target starts so.
  std::string Requested(const std::string& target, int timeoutMs = 30000) {
    std::string line;
    cvtest::WaitUntil(
        [&] {
          std::istringstream in(ReadAll(log_));
          for (std::string l; std::getline(in, l);)
            if (l.find("\"GET " + target) != std::string::npos) {
              line = l;
              return true;
            }
          return !run_.Running();
        },
        timeoutMs);
    return line;
  }
  // The program's top-level browser windows.
  std::vector<Window> Browsers() {
    std::vector<Window> found;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetClassHint(display_, kids[i], &hint)) {
          if (hint.res_name && std::string(hint.res_name) == "Skeinwalk" &&
              XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable)
            found.push_back(kids[i]);
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    return found;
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
  Window WindowTitled(const std::string& title) {
    Window found = None;
    cvtest::WaitUntil(
        [&] {
          for (Window w : Browsers())
            if (Title(w) == title) found = w;
          return found != None || !run_.Running();
        },
        30000);
    return found;
  }
  cvtest::WindowArea Area(Window w) {
    std::vector<cvtest::WindowArea> all;
    cvtest::ViewableAreas(display_, w, &all);
    return all.empty() ? cvtest::WindowArea{} : all.front();
  }
  // Whether a window of exactly this size is inside w.
  bool HasArea(Window w, int width, int height) {
    std::vector<cvtest::WindowArea> all;
    cvtest::ViewableAreas(display_, w, &all);
    for (const cvtest::WindowArea& a : all)
      if (a.width == width && a.height == height) return true;
    return false;
  }

  // Makes the window wider until the program asked for target: a resize
  // while the window still loads something (a report picture) lays
  // nothing out again, so a later one is tried.
  std::string ResizeUntil(Window w, const std::string& target, int* grownBy) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a)) return "";
    std::string line;
    for (int attempt = 1; attempt <= 6 && line.empty() && run_.Running(); ++attempt) {
      *grownBy = 40 * attempt;
      XResizeWindow(display_, w, unsigned(a.width + *grownBy), unsigned(a.height + 20));
      XFlush(display_);
      line = Requested(target, 5000);
    }
    return line;
  }

  static cvtest::Xvfb* xvfb_;
  cvtest::Nginx nginx_;
  std::string log_;
  std::string conditionLog_;  // request line, If-Modified-Since, If-None-Match
  cvtest::TempDir home_{"scriptwin"};
  cvtest::ProgramRun::Options options_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
};

cvtest::Xvfb* ScriptWindow::xvfb_ = nullptr;

TEST_F(ScriptWindow, TimersRunInDueOrderClearIntervalStopsAndLocationLoadsTheTarget) {
  // Due times 200 (interval), 300, 300, 400, 600: "iabii"; the interval stops
  // at three runs, and the page reports what ran by loading an address. The
  // gaps are wide so that a slow script between the calls keeps the order.
  Page("timers.html", "Timers",
       "<script>var order = ''; var n = 0;"
       "setTimeout(\"order += 'a'\", 300); setTimeout(function(){ order += 'b'; }, 300);"
       "var id = setInterval(function(){ n++; order += 'i'; if (n == 3) { clearInterval(id);"
       " setTimeout(function(){ location.href = 'done.html?' + order + n; }, 200); } }, 200);"
       "</script><p>Counting.</p>");
  Page("done.html", "Done", "<p>Done.</p>");
  Start("timers.html");
  std::string line = Requested("/done.html");
  ASSERT_FALSE(line.empty()) << run_.Output();
  EXPECT_NE(line.find("\"GET /done.html?iabii3 HTTP"), std::string::npos) << line;
  EXPECT_NE(WindowTitled("Corvanis: Done"), static_cast<Window>(None)) << run_.Output();
}

TEST_F(ScriptWindow, HistoryBackReturnsAndTheUserAgentIsTheOneSent) {
  // a.html goes to b.html, whose script goes back; the window's name
  // survives the documents, so a.html then reports its user agent.
  Page("a.html", "Page A",
       "<script>if (window.name == 'came_back') location.href = 'ua.html?' + escape(navigator.userAgent);"
       " else location.href = 'b.html';</script>");
  Page("b.html", "Page B", "<script>window.name = 'came_back'; history.back();</script>");
  Page("ua.html", "Agent", "<p>Agent.</p>");
  Start("a.html");
  std::string b = Requested("/b.html");
  ASSERT_FALSE(b.empty()) << run_.Output();
  std::string line = Requested("/ua.html?");
  ASSERT_FALSE(line.empty()) << run_.Output();
  // combined: ... "GET /ua.html?QUERY HTTP/1.0" status size "referrer" "agent"
  size_t q = line.find("/ua.html?") + 9;
  std::string query = Unescape(line.substr(q, line.find(" HTTP", q) - q));
  size_t end = line.rfind('"');
  size_t start = line.rfind('"', end - 1);
  std::string agent = line.substr(start + 1, end - start - 1);
  EXPECT_EQ(query, agent) << line;
  EXPECT_EQ(agent.rfind("Vellumo/", 0), 0u) << agent;
}

// location.reload() asks the server whether the page changed since the
// copy the window has; reload(true) asks for the page whatever it holds.
TEST_F(ScriptWindow, ReloadAsksIfModifiedSinceAndAForcedReloadDoesNot) {
  Page("reload.html", "Reloads",
       "<script>if (window.name == '') { window.name = 'soft'; location.reload(); }"
       " else if (window.name == 'soft') { window.name = 'hard'; location.reload(true); }"
       " else if (window.name == 'hard') { window.name = 'done'; location.href = 'done.html'; }</script>"
       "<p>Reloading.</p>");
  Page("done.html", "Done", "<p>Done.</p>");
  Start("reload.html");
  ASSERT_FALSE(Requested("/done.html").empty()) << run_.Output();
  std::vector<std::string> reloads;
  std::istringstream in(ReadAll(conditionLog_));
  for (std::string l; std::getline(in, l);)
    if (l.rfind("GET /reload.html ", 0) == 0) reloads.push_back(l.substr(l.find('|') + 1));
  ASSERT_EQ(reloads.size(), 3u) << ReadAll(conditionLog_);
  // The first load has no copy to compare; the plain reload names the
  // copy's date; the forced one sends no condition at all.
  EXPECT_EQ(reloads[0], "-|-");
  EXPECT_NE(reloads[1].substr(0, reloads[1].find('|')), "-") << reloads[1];
  EXPECT_NE(reloads[1].find("GMT"), std::string::npos) << reloads[1];
  EXPECT_EQ(reloads[2], "-|-");
}

TEST_F(ScriptWindow, OpenShowsTheBarsAskedAndScriptsMoveAndSizeWindows) {
  Page("opener.html", "Opener",
       "<script>var w = open('small.html', 'small', 'width=300,height=200');"
       " var m = open('mover.html', 'mover', 'width=300,height=200');</script><p>Opener.</p>");
  Page("small.html", "Small", "<p>Small.</p>");
  Page("mover.html", "Mover", "<script>moveTo(40, 50); resizeTo(320, 240);</script><p>Mover.</p>");
  Start("opener.html");
  Window opener = WindowTitled("Corvanis: Opener");
  ASSERT_NE(opener, static_cast<Window>(None)) << run_.Output();
  Window small = WindowTitled("Corvanis: Small");
  ASSERT_NE(small, static_cast<Window>(None)) << run_.Output();
  // No menu bar, toolbar, location or status bar: the 300 by 200 view is
  // the whole window.
  ASSERT_TRUE(cvtest::WaitUntil([&] { return HasArea(small, 300, 200); }, 20000));
  cvtest::WindowArea s = Area(small);
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, 200);
  // The user's window keeps its bars: it is taller than its view.
  EXPECT_GT(Area(opener).height, 300);

  Window mover = WindowTitled("Corvanis: Mover");
  ASSERT_NE(mover, static_cast<Window>(None)) << run_.Output();
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        cvtest::WindowArea a = Area(mover);
        return HasArea(mover, 320, 240) && a.rootX == 40 && a.rootY == 50;
      },
      20000))
      << Area(mover).width << "x" << Area(mover).height << "+" << Area(mover).rootX << "+" << Area(mover).rootY;
}

// Page scripts over positioned blocks, tried in the running program: one
// block is moved and hidden, one takes content a script writes into its
// document, one loads a page of its own, and an image takes a new picture.
// What the scripts saw comes back as the addresses of report images in
// nginx's log; the moved block is found by its colour on the screen.
TEST_F(ScriptWindow, ScriptsMoveHideWriteAndLoadLayers) {
  cvtest::WriteFile(
      nginx_.root() + "/layers.html",
      "<html><head><title>Layers</title><script>"
      "function report(what) { (new Image()).src = 'report.gif?' + what; }"
      "function go() {"
      " var box = document.layers.box, pane = document.layers['pane'], part = document.layers[2];"
      " box.moveTo(120, 100); pane.visibility = 'hide';"
      " pane.document.open(); pane.document.write('<p>written <img name=w src=\"w.gif\" width=4 height=4>');"
      " pane.document.close();"
      " document.images.pic.src = 'b.gif';"
      " part.onload = function() {"
      "  report('part=' + [part.document.images.length, part.document.images[0].src.indexOf('/p.gif') > 0,"
      "   part.src.indexOf('/part.html') > 0].join());"
      " };"
      " part.load('part.html', 200);"
      " report('s1=' + [box.left, box.top, box.pageX, pane.visibility, document.layers.length,"
      "  pane.document.images.length, pane.document.images[0].name, document.images.pic.src.indexOf('/b.gif') > 0,"
      "  document.layers[0] == box].join());"
      "}"
      "</script></head><body onload=\"go()\">"
      "<img name=pic src=\"a.gif\" width=20 height=20>"
      "<layer name=box left=10 top=10 width=80 height=40 bgcolor=\"#ff0000\"></layer>"
      "<layer name=pane left=300 top=10 width=200 height=60 bgcolor=\"#0000ff\">old</layer>"
      "<layer name=part left=300 top=200 width=200 height=60>before</layer>"
      "</body></html>\n");
  Page("part.html", "Part", "<p>part <img src=\"p.gif\" width=4 height=4></p>");
  Start("layers.html");
  std::string line = Requested("/report.gif?s1=");
  ASSERT_FALSE(line.empty()) << run_.Output();
  EXPECT_NE(line.find("s1=120,100,120,hide,3,1,w,true,true "), std::string::npos) << line;
  // The new picture was asked for, and the written content's.
  EXPECT_FALSE(Requested("/b.gif").empty()) << run_.Output();
  EXPECT_FALSE(Requested("/w.gif").empty()) << run_.Output();
  std::string part = Requested("/report.gif?part=");
  ASSERT_FALSE(part.empty()) << run_.Output();
  EXPECT_NE(part.find("part=1,true,true "), std::string::npos) << part;

  // On the screen: the red block, 80 by 40, where the script put it (120,
  // 100 in the document's view, the biggest area below the window's bars);
  // the hidden blue one nowhere in the view.
  Window w = WindowTitled("Corvanis: Layers");
  ASSERT_NE(w, static_cast<Window>(None)) << run_.Output();
  auto viewArea = [&] {
    std::vector<cvtest::WindowArea> all;
    cvtest::ViewableAreas(display_, w, &all);
    cvtest::WindowArea top = all.empty() ? cvtest::WindowArea{} : all.front(), view{};
    for (const cvtest::WindowArea& a : all)
      if (a.rootY > top.rootY + 40 && a.width * a.height > view.width * view.height) view = a;
    return view;
  };
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, blue = 0;
  };
  auto look = [&] {
    Box b;
    cvtest::WindowArea a = viewArea();
    XImage* image = a.width > 0 ? XGetImage(display_, DefaultRootWindow(display_), a.rootX, a.rootY, unsigned(a.width),
                                            unsigned(a.height), AllPlanes, ZPixmap)
                                : nullptr;
    if (!image) return b;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), bl = int(p & 0xff);
        if (r > 200 && g < 60 && bl < 60) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
        }
        if (bl > 200 && r < 60 && g < 60) ++b.blue;
      }
    XDestroyImage(image);
    return b;
  };
  Box red;
  cvtest::WaitUntil(
      [&] {
        red = look();
        return red.left == 120 && red.top == 100 && red.right == 199 && red.bottom == 139 && red.blue == 0;
      },
      20000);
  EXPECT_EQ(red.left, 120);
  EXPECT_EQ(red.top, 100);
  EXPECT_EQ(red.right - red.left + 1, 80);
  EXPECT_EQ(red.bottom - red.top + 1, 40);
  EXPECT_EQ(red.blue, 0);
}

// A resize lays the page out again from the cache: the window's scripts
// keep their objects and the layers what the scripts did to them. The page
// moves one block and hides another, gives a link and an image properties
// of their own, then the window is made wider; its resize handler (the load
// handler does not run again) reports what it finds, and the moved block is
// looked for on the screen where the script put it.
TEST_F(ScriptWindow, AResizeKeepsTheLayersWhereScriptsPutThemAndTheObjectsTheyChanged) {
  cvtest::WriteFile(
      nginx_.root() + "/rebuild.html",
      "<html><head><title>Rebuild</title><script>"
      "function report(what) { (new Image()).src = 'report.gif?' + what; }"
      "function go() {"
      " var box = document.layers.box; box.moveTo(120, 100); document.layers.pane.visibility = 'hide';"
      " document.links[0].note = 'kept'; document.images.pic.note = 'img'; document.forms.f.q.note = 'field';"
      " window.box = box; var w = document.layers.written.document; w.open();"
      " w.write('<table bgcolor=\"#00ff00\" width=60 height=30><tr><td>w</td></tr></table>'); w.close();"
      " report('loaded=' + [box.left, box.top].join());"
      "}"
      "function resized() {"
      " var box = document.layers[0];"
      " report('resized=' + [box.left, box.top, box == window.box, document.layers[1].visibility,"
      "  document.links[0].note, document.images[0].note, document.links.length, document.images.length,"
      "  document.forms[0].elements[0].note].join());"
      "}"
      "</script></head><body onload=\"go()\" onresize=\"resized()\">"
      "<img name=pic src=\"a.gif\" width=20 height=20> <a href=\"elsewhere.html\">a link</a>"
      "<form name=f><input name=q value=x></form>"
      "<layer name=box left=10 top=10 width=80 height=40 bgcolor=\"#ff0000\"></layer>"
      "<layer name=pane left=300 top=10 width=200 height=60 bgcolor=\"#0000ff\">old</layer>"
      // The document reaches below where the script puts the red block.
      "<layer name=floor left=10 top=300 width=20 height=20></layer>"
      "<layer name=written left=300 top=200 width=100 height=50>before</layer>"
      "</body></html>\n");
  Start("rebuild.html");
  std::string loaded = Requested("/report.gif?loaded=");
  ASSERT_FALSE(loaded.empty()) << run_.Output();
  EXPECT_NE(loaded.find("loaded=120,100 "), std::string::npos) << loaded;
  Window w = WindowTitled("Corvanis: Rebuild");
  ASSERT_NE(w, static_cast<Window>(None)) << run_.Output();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
  int grown = 0;
  std::string resized = ResizeUntil(w, "/report.gif?resized=", &grown);
  ASSERT_FALSE(resized.empty()) << run_.Output() << ReadAll(log_);
  EXPECT_NE(resized.find("resized=120,100,true,hide,kept,img,1,1,field "), std::string::npos)
      << resized << run_.Output();
  // The load handler ran once.
  std::istringstream in(ReadAll(log_));
  int loads = 0;
  for (std::string l; std::getline(in, l);) loads += l.find("/report.gif?loaded=") != std::string::npos;
  EXPECT_EQ(loads, 1) << ReadAll(log_);

  // The red block is at 120, 100 of the wider view; the hidden blue one is
  // nowhere.
  auto viewArea = [&] {
    std::vector<cvtest::WindowArea> all;
    cvtest::ViewableAreas(display_, w, &all);
    cvtest::WindowArea top = all.empty() ? cvtest::WindowArea{} : all.front(), view{};
    for (const cvtest::WindowArea& area : all)
      if (area.rootY > top.rootY + 40 && area.width * area.height > view.width * view.height) view = area;
    return view;
  };
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, blue = 0, width = 0, green = 0;
  };
  auto look = [&] {
    Box b;
    cvtest::WindowArea v = viewArea();
    b.width = v.width;
    XImage* image = v.width > 0 ? XGetImage(display_, DefaultRootWindow(display_), v.rootX, v.rootY, unsigned(v.width),
                                            unsigned(v.height), AllPlanes, ZPixmap)
                                : nullptr;
    if (!image) return b;
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), bl = int(p & 0xff);
        if (r > 200 && g < 60 && bl < 60) {
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
        }
        // Blue where the hidden block was (the link's text is blue too).
        if (bl > 200 && r < 60 && g < 60 && x >= 300 && x < 500 && y >= 10 && y < 70) ++b.blue;
        if (g > 200 && r < 60 && bl < 60) ++b.green;
      }
    XDestroyImage(image);
    return b;
  };
  Box red;
  cvtest::WaitUntil(
      [&] {
        red = look();
        return red.left == 120 && red.top == 100 && red.right == 199 && red.bottom == 139 && red.blue == 0 &&
               red.green > 0;
      },
      20000);
  EXPECT_GT(red.width, a.width) << "the view did not grow";
  // The block whose content the script wrote shows that content again.
  EXPECT_GT(red.green, 500);
  EXPECT_EQ(red.left, 120);
  EXPECT_EQ(red.top, 100);
  EXPECT_EQ(red.right - red.left + 1, 80);
  EXPECT_EQ(red.bottom - red.top + 1, 40);
  EXPECT_EQ(red.blue, 0);
}

// A window whose document a script wrote is laid out again from the copy
// cached under the document's generated address: a resize shows what the
// script wrote (its BODY's resize handler runs in it) and asks the server
// for nothing it did not ask before.
TEST_F(ScriptWindow, AResizeOfAWrittenWindowLaysOutWhatTheScriptWrote) {
  cvtest::WriteFile(nginx_.root() + "/writer.html",
                    "<html><head><title>Writer</title><script>function write() { document.open();"
                    " document.write('<html><head><title>Written</title></head>');"
                    " document.write('<body onresize=\"(new Image()).src = \\'" +
                        nginx_.url() +
                        "/resized.gif?\\' + document.title\">');"
                        " document.write('<p>written</p></body></html>');"
                        " document.close(); }</script></head><body onload=\"setTimeout(write, 10)\"><p>Writer.</p>"
                        "</body></html>\n");
  Start("writer.html");
  Window w = WindowTitled("Corvanis: Written");
  ASSERT_NE(w, static_cast<Window>(None)) << run_.Output() << ReadAll(log_);
  const size_t before = ReadAll(log_).size();
  int grown = 0;
  std::string resized = ResizeUntil(w, "/resized.gif?", &grown);
  ASSERT_FALSE(resized.empty()) << run_.Output() << ReadAll(log_);
  EXPECT_NE(resized.find("/resized.gif?Written "), std::string::npos) << resized;
  // Nothing but the handler's picture was asked for since: the page the
  // script wrote over did not come back.
  std::istringstream in(ReadAll(log_).substr(before));
  for (std::string l; std::getline(in, l);) EXPECT_NE(l.find("/resized.gif?"), std::string::npos) << l;
  EXPECT_EQ(Title(w), "Corvanis: Written");
}

// Content a script loads into a block from another origin runs with that
// origin: its script cannot touch the page's window (not even to load a
// picture through it), while content of the page's own origin can. Each
// content's plain images before and after its script show it ran.
TEST_F(ScriptWindow, ALayerFromAnotherOriginCannotReachThePage) {
  const std::string other = nginx_.url(1);
  cvtest::WriteFile(nginx_.root() + "/origins.html",
                    "<html><head><title>Origins</title><script>function go() { var m = document.layers.mine;"
                    " m.onload = function() { document.layers.theirs.load('" +
                        other +
                        "/foreign.html', 200); };"
                        " m.load('same.html', 200); }</script></head><body onload=\"go()\">"
                        "<layer name=mine left=10 top=10 width=200 height=40></layer>"
                        "<layer name=theirs left=10 top=100 width=200 height=40></layer></body></html>\n");
  for (const char* who : {"same", "foreign"}) {
    std::string w = who;
    cvtest::WriteFile(nginx_.root() + "/" + w + ".html",
                      "<img src=\"" + w + "-start.gif\" width=2 height=2><script>(new Image()).src = '" + w +
                          "-script.gif?' + escape(window.document.title);</script><img src=\"" + w +
                          "-after.gif\" width=2 height=2>\n");
  }
  // The refused access is reported in the status line, not in a console
  // window of its own.
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"javascript.console.open_on_error\", false);\n";
  Start("origins.html");
  EXPECT_NE(Requested("/same-script.gif?").find("same-script.gif?Origins "), std::string::npos)
      << run_.Output() << ReadAll(log_);
  ASSERT_FALSE(Requested("/foreign-start.gif").empty()) << run_.Output();
  ASSERT_FALSE(Requested("/foreign-after.gif").empty()) << run_.Output();
  EXPECT_EQ(ReadAll(log_).find("/foreign-script.gif"), std::string::npos) << ReadAll(log_);
}

// Frames that run no script of their own: the top document's script reads
// the one from its own site and is refused the other site's.
TEST_F(ScriptWindow, AFrameFromAnotherSiteIsClosedToTheTopDocumentsScript) {
  const std::string other = nginx_.url(1);
  cvtest::WriteFile(nginx_.root() + "/plain.html", "<html><body><a href=\"a.html\">a</a> plain</body></html>\n");
  cvtest::WriteFile(nginx_.root() + "/frames.html",
                    "<html><head><title>Frames</title><script>"
                    "function report(name) { (new Image()).src = name + '.gif?' + (name == 'after' ? '' : "
                    "frames[name].name + '-' + frames[name].document.links.length); }"
                    "</script></head><frameset cols=\"50%,50%\" onload=\"setTimeout('report(\\'same\\')', 0);"
                    " setTimeout('report(\\'other\\')', 10); setTimeout('report(\\'after\\')', 200)\">"
                    "<frame name=same src=\"plain.html\"><frame name=other src=\"" +
                        other + "/plain.html\"></frameset></html>\n");
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"javascript.console.open_on_error\", false);\n";
  Start("frames.html");
  EXPECT_NE(Requested("/same.gif?").find("same.gif?same-1 "), std::string::npos) << run_.Output() << ReadAll(log_);
  // The timers run in due order: the refused read came before.
  ASSERT_FALSE(Requested("/after.gif").empty()) << run_.Output() << ReadAll(log_);
  EXPECT_EQ(ReadAll(log_).find("/other.gif"), std::string::npos) << ReadAll(log_);
}

// The same pages with the console set to open on errors: the program still
// ends cleanly when asked to (a block's source that loaded at once was ended
// twice, and the heap corrupted, in about one run in five).
TEST_F(ScriptWindow, WithTheConsoleSetToOpenOnErrorsTheProgramEndsCleanly) {
  const std::string other = nginx_.url(1);
  cvtest::WriteFile(nginx_.root() + "/origins.html",
                    "<html><head><title>Origins</title><script>function go() { var m = document.layers.mine;"
                    " m.onload = function() { document.layers.theirs.load('" +
                        other +
                        "/foreign.html', 200); };"
                        " m.load('same.html', 200); }</script></head><body onload=\"go()\">"
                        "<layer name=mine left=10 top=10 width=200 height=40></layer>"
                        "<layer name=theirs left=10 top=100 width=200 height=40></layer></body></html>\n");
  for (const char* who : {"same", "foreign"}) {
    std::string w = who;
    cvtest::WriteFile(nginx_.root() + "/" + w + ".html",
                      "<img src=\"" + w + "-start.gif\" width=2 height=2><script>(new Image()).src = '" + w +
                          "-script.gif?' + escape(window.document.title);</script><img src=\"" + w +
                          "-after.gif\" width=2 height=2>\n");
  }
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"javascript.console.open_on_error\", true);\n";
  Start("origins.html");
  EXPECT_FALSE(Requested("/same-script.gif?").empty()) << run_.Output();
  ASSERT_FALSE(Requested("/foreign-start.gif").empty()) << run_.Output();
  ASSERT_FALSE(Requested("/foreign-after.gif").empty()) << run_.Output();
  EXPECT_EQ(ReadAll(log_).find("/foreign-script.gif"), std::string::npos) << ReadAll(log_);
  run_.Signal(SIGTERM);
  int status = run_.Wait(20000);
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << "exit status " << status << "\n" << run_.Output();
}

}  // namespace
