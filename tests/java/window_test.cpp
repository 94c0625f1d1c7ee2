// Java in the running program under its own Xvfb: page scripts served by
// nginx call Java classes with their origin's rights, and an applet draws
// in its page, takes a click by XTest and answers the page's script. What
// the scripts saw comes back as addresses they load (nginx's access log);
// what the applet drew is read from the screen.
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/pkitest.h"
#include "tests/support/refpicture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "security/ssl/cert.h"
#include "security/token/secrand.h"

namespace {

// %XX escapes undone.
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

class JavaWindow : public ::testing::Test {
 public:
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
    ASSERT_FALSE(cvtest::FindProgram("java").empty()) << cvtest::MissingProgram("java", "default-jdk");
    log_ = nginx_.dir() + "/access.log";
    // Archives under slow/ arrive at 8 KB a second, as Java archives.
    ASSERT_TRUE(nginx_.Start({"access_log " + log_ +
                              " combined;"
                              " location /slow/ { limit_rate 8k; types { } default_type application/java-archive; }"
                              " location /secret/ { auth_basic \"Applets\"; auth_basic_user_file " +
                              nginx_.dir() + "/users; }"}))
        << nginx_.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
    mkdir((home_ / ".corvanis").c_str(), 0700);
    mkdir((home_ / ".corvanis/cache").c_str(), 0700);
    // The disk cache's folder: made by the program, it tells the user so.
    mkdir((home_ / ".corvanis/archive").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        << "user_pref(\"browser.cache.directory\", \"" << home_ / ".corvanis/cache/"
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
  void Page(const std::string& name, const std::string& title, const std::string& body,
            const std::string& bodyAttributes = "") {
    cvtest::WriteFile(nginx_.root() + "/" + name, "<html><head><title>" + title + "</title></head><body" +
                                                      bodyAttributes + ">" + body + "</body></html>\n");
  }
  // The page in the frameset's first frame, the reports' frame below it.
  void Start(const std::string& page) {
    cvtest::WriteFile(nginx_.root() + "/top.html",
                      "<html><head><title>Top</title></head><frameset rows=\"*,40\"><frame name=\"page\" src=\"" +
                          page + "\"><frame name=\"report\" src=\"tell.html\"></frameset></html>\n");
    cvtest::WriteFile(nginx_.root() + "/tell.html", "<html><body>Told.</body></html>\n");
    ASSERT_TRUE(run_.Start({CV_CORVANIS, "-no-about-splash", nginx_.url() + "/top.html"}, options_, home_ / "log"));
  }
  // A page of one script from an archive in the first of three frames: the
  // page, the reports, and one its script fills later.
  void SignedFrames(const std::string& archive, const std::string& script) {
    Page(archive + ".html", "Signed page", script + "<p>Signed.</p>");
    cvtest::WriteFile(nginx_.root() + "/top.html",
                      "<html><head><title>Top</title></head><frameset rows=\"*,40,40\"><frame name=\"page\" src=\"" +
                          archive +
                          ".html\"><frame name=\"report\" src=\"tell.html\"><frame name=\"peek\" "
                          "src=\"tell.html\"></frameset></html>\n");
    cvtest::WriteFile(nginx_.root() + "/tell.html", "<html><body>Told.</body></html>\n");
    ASSERT_TRUE(run_.Start({CV_CORVANIS, "-no-about-splash", nginx_.url() + "/top.html"}, options_, home_ / "log"));
  }
  // The queries (unescaped) of the requests for target so far, in order.
  std::vector<std::string> Queries(const std::string& target) {
    std::vector<std::string> found;
    std::istringstream in(cvtest::ReadFile(log_));
    for (std::string l; std::getline(in, l);) {
      size_t at = l.find("\"GET " + target + "?");
      if (at == std::string::npos) continue;
      size_t q = at + 6 + target.size();
      found.push_back(Unescape(l.substr(q, l.find(" HTTP", q) - q)));
    }
    return found;
  }
  // The query of the first request for target, "" when none came in time.
  std::string QueryOf(const std::string& target, int timeoutMs = 60000) {
    std::vector<std::string> found;
    cvtest::WaitUntil(
        [&] {
          found = Queries(target);
          return !found.empty() || !run_.Running();
        },
        timeoutMs);
    return found.empty() ? "" : found.front();
  }
  // Whether a request for target with this query came in time; all of them
  // for the failure message.
  bool Told(const std::string& target, const std::string& query, std::string* all, int timeoutMs = 30000) {
    bool seen = cvtest::WaitUntil(
        [&] {
          std::vector<std::string> found = Queries(target);
          all->clear();
          for (const std::string& q : found) *all += "[" + q + "]";
          return std::find(found.begin(), found.end(), query) != found.end() || !run_.Running();
        },
        timeoutMs);
    return seen && all->find("[" + query + "]") != std::string::npos;
  }
  // The first viewable window of exactly this size, with its place.
  bool FindArea(int width, int height, cvtest::WindowArea* found) {
    std::vector<cvtest::WindowArea> all;
    cvtest::ViewableAreas(display_, DefaultRootWindow(display_), &all);
    for (const cvtest::WindowArea& a : all)
      if (a.width == width && a.height == height) {
        *found = a;
        return true;
      }
    return false;
  }
  unsigned long PixelAt(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0UL;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }

  static cvtest::Xvfb* xvfb_;
  cvtest::Nginx nginx_;
  std::string log_;
  cvtest::TempDir home_{"javawin"};
  cvtest::ProgramRun::Options options_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
};

cvtest::Xvfb* JavaWindow::xvfb_ = nullptr;

// A page's reports: what its scripts saw, or the error they met. The page
// sits in the first frame of a frameset and loads each report, one at a
// time, as an address in the second, so that the page stays.
const char kTell[] =
    "<script>var told = [];"
    "function tell(what) { told.push(what); }"
    "setInterval(function() { if (told.length) parent.report.location.href = 'tell.html?' + escape(told.shift()); },"
    " 250);"
    "onerror = function(m) { tell('error: ' + m); return true; };</script>";

TEST_F(JavaWindow, PageScriptsCallJavaWithTheRightsOfTheirOrigin) {
  // An inline script, a handler of the page (its onload) and a timer's
  // function call Java; the last asks Java to end the program, which the
  // origin's rights refuse.
  Page("calls.html", "Calls",
       std::string(kTell) +
           "<script>tell('inline ' + new java.lang.StringBuffer('abc').reverse() + ' ' + java.lang.Math.max(2, 7));"
           "setTimeout(function() { tell('timer ' + java.lang.Integer.toHexString(255));"
           " java.lang.System.exit(3); tell('not refused'); }, 10);</script>"
           "<p>Calls.</p>",
       " onload=\"tell('onload ' + java.lang.String.valueOf(java.lang.Math.abs(-4)))\"");
  Start("calls.html");
  std::string all;
  EXPECT_TRUE(Told("/tell.html", "inline cba 7", &all)) << all << run_.Output();
  EXPECT_TRUE(Told("/tell.html", "onload 4", &all)) << all << run_.Output();
  EXPECT_TRUE(Told("/tell.html", "timer ff", &all)) << all << run_.Output();
  EXPECT_TRUE(
      Told("/tell.html", "error: uncaught Java exception java/lang/SecurityException (\"applets may not exit\")", &all))
      << all << run_.Output();
  EXPECT_EQ(all.find("not refused"), std::string::npos) << all;
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

TEST_F(JavaWindow, AnAppletDrawsTakesTheUsersClickAndAnswersThePageScript) {
  std::string classFile = cvtest::ReadFile(CV_WINDOW_APPLETS "/ClickProbe.class");
  ASSERT_FALSE(classFile.empty()) << CV_WINDOW_APPLETS;
  cvtest::WriteFile(nginx_.root() + "/ClickProbe.class", classFile);
  // The page's script reports the applet's state each time it changes,
  // asked through the applets array and through the applet's name: the
  // one applet the user sees and clicks, however often the page redraws.
  Page("applet.html", "Applet",
       std::string(kTell) +
           "<p>An applet:</p><applet code=\"ClickProbe.class\" name=\"probe\" width=\"137\" height=\"71\">"
           "</applet><script>var last = '', named = false;"
           // By its name first: the applet is on the document once it runs,
           // before anything reads document.applets.
           "setInterval(function() { if (!named) { if (!document.probe) return; named = true;"
           " tell('named ' + document.probe.state()); }"
           " var s = String(document.applets[0].state());"
           " if (s != last) { last = s; tell(s + ', ' + document.probe.state()); } }, 200);</script>");
  Start("applet.html");

  cvtest::WindowArea applet;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindArea(137, 71, &applet) || !run_.Running(); }, 60000) && run_.Running())
      << "no applet window; " << run_.Output();
  const int x = applet.rootX + applet.width / 2, y = applet.rootY + applet.height / 2;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return PixelAt(x, y) == 0xff0000; }, 30000))
      << std::hex << PixelAt(x, y) << " " << run_.Output();
  // Its corners too: the applet fills the window the page gave it.
  EXPECT_EQ(PixelAt(applet.rootX + 1, applet.rootY + 1), 0xff0000UL);
  EXPECT_EQ(PixelAt(applet.rootX + applet.width - 2, applet.rootY + applet.height - 2), 0xff0000UL);
  std::string all;
  EXPECT_TRUE(Told("/tell.html", "named waiting 1", &all)) << "told " << all << "\n" << run_.Output();
  EXPECT_TRUE(Told("/tell.html", "waiting 1, waiting 1", &all)) << "told " << all << "\n" << run_.Output();

  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return PixelAt(x, y) == 0x00ff00; }, 30000))
      << std::hex << PixelAt(x, y) << " " << run_.Output();
  EXPECT_TRUE(Told("/tell.html", "pressed 1, pressed 1", &all)) << "told " << all << "\n" << run_.Output();
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

// An applet's own thread reads a page that needs a password: the question
// comes up as a dialog of the applet's browser window, the user's answer
// goes to the server, and the applet gets the page.
TEST_F(JavaWindow, AnAppletsThreadReadingAGuardedPageAsksItsWindowForThePassword) {
  std::string classFile = cvtest::ReadFile(CV_WINDOW_APPLETS "/PasswordProbe.class");
  ASSERT_FALSE(classFile.empty()) << CV_WINDOW_APPLETS;
  cvtest::WriteFile(nginx_.root() + "/PasswordProbe.class", classFile);
  cvtest::WriteFile(nginx_.dir() + "/users", "probe:{PLAIN}secret\n");
  mkdir((nginx_.root() + "/secret").c_str(), 0755);
  cvtest::WriteFile(nginx_.root() + "/secret/page.txt", "the guarded page\n");
  Page("guarded.html", "Guarded", "<applet code=\"PasswordProbe.class\" width=\"131\" height=\"67\"></applet>");
  Start("guarded.html");

  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil(
          [&] { return (prompt = cvtest::ViewableTopLevel(display_, "password_popup")) != None || !run_.Running(); },
          60000) &&
      prompt != None)
      << run_.Output();
  // On the window that shows the applet's page.
  Window owner = None;
  ASSERT_TRUE(XGetTransientForHint(display_, prompt, &owner));
  EXPECT_NE(cvtest::WindowTitle(display_, owner).find("Top"), std::string::npos)
      << "\"" << cvtest::WindowTitle(display_, owner) << "\"";

  // The user name's field above the password's.
  std::vector<cvtest::WindowArea> fields;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> parts;
        cvtest::ViewableAreas(display_, prompt, &parts);
        fields.clear();
        for (const cvtest::WindowArea& p : parts)
          if (p.window != prompt && p.height >= 20 && p.height <= 50 && p.width >= 60) fields.push_back(p);
        return fields.size() == 2;
      },
      30000))
      << fields.size() << " fields";
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.rootY < b.rootY; });
  cvtest::ClickAt(display_, fields[0].rootX + 10, fields[0].rootY + fields[0].height / 2);
  cvtest::TypeKeys(display_, "probe");
  cvtest::ClickAt(display_, fields[1].rootX + 10, fields[1].rootY + fields[1].height / 2);
  cvtest::TypeKeys(display_, "secret", {"Return"});

  cvtest::WindowArea applet;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindArea(131, 67, &applet) || !run_.Running(); }, 60000) && run_.Running())
      << "no applet window; " << run_.Output();
  const int x = applet.rootX + applet.width / 2, y = applet.rootY + applet.height / 2;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return PixelAt(x, y) == 0x00ff00; }, 30000))
      << std::hex << PixelAt(x, y) << " " << run_.Output();
  // The server saw the user's name with the page it served.
  std::string log = cvtest::ReadFile(log_);
  EXPECT_NE(log.find(" - probe ["), std::string::npos) << log;
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

// A page saved as PostScript holds, in the applet's box, what the applet
// printed of itself: its red face as a colour image.
TEST_F(JavaWindow, APageSavedAsPostScriptHoldsWhatItsAppletPrints) {
  std::string classFile = cvtest::ReadFile(CV_WINDOW_APPLETS "/ClickProbe.class");
  ASSERT_FALSE(classFile.empty()) << CV_WINDOW_APPLETS;
  cvtest::WriteFile(nginx_.root() + "/ClickProbe.class", classFile);
  cvtest::WriteFile(nginx_.root() + "/printed.html",
                    "<html><head><title>Printed</title></head><body><p>Above the applet</p>"
                    "<applet code=\"ClickProbe.class\" width=\"137\" height=\"71\"></applet></body></html>\n");
  ASSERT_TRUE(run_.Start({CV_CORVANIS, "-no-about-splash", nginx_.url() + "/printed.html"}, options_, home_ / "log"));
  cvtest::WindowArea applet;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindArea(137, 71, &applet) || !run_.Running(); }, 60000) && run_.Running())
      << "no applet window; " << run_.Output();
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return PixelAt(applet.rootX + applet.width / 2, applet.rootY + applet.height / 2) == 0xff0000; }, 30000))
      << run_.Output();

  const std::string out = home_ / "printed.ps";
  std::string said;
  cvtest::RunProgram({CV_CORVANIS, "-remote", "saveAs(" + out + ", ps)"}, options_, &said);
  auto ended = [&] {
    std::string ps = cvtest::ReadFile(out);
    return ps.size() > 6 && ps.compare(ps.size() - 6, 6, "%%EOF\n") == 0;
  };
  ASSERT_TRUE(cvtest::WaitUntil(ended, 30000)) << said << run_.Output();
  const std::string ps = cvtest::ReadFile(out);
  const size_t begin = ps.find("%%BeginDocument: JavaApplet\n");
  ASSERT_NE(begin, std::string::npos) << ps.substr(0, 2000);
  const size_t end = ps.find("%%EndDocument", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string box = ps.substr(begin, end - begin);
  EXPECT_NE(box.find("137 71 8 [137 0 0 -71 0 71]"), std::string::npos) << box.substr(0, 300);
  EXPECT_NE(box.find("colorimage\n"), std::string::npos) << box.substr(0, 300);
  // 137 x 71 pixels, each six hexadecimal digits, all of them red.
  size_t digits = 0, red = 0;
  const size_t image = box.find("colorimage\n") + 11;
  for (size_t k = image; k + 6 <= box.size() && box.compare(k, 8, "grestore") != 0;) {
    if (box[k] == '\n') {
      ++k;
      continue;
    }
    digits += 6;
    red += box.compare(k, 6, "ff0000") == 0 ? 1 : 0;
    k += 6;
  }
  EXPECT_EQ(digits, 137u * 71u * 6u);
  EXPECT_EQ(red, 137u * 71u);
  EXPECT_LT(ps.find("(Above"), begin);
  EXPECT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + out + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

// The top-level window whose title holds text, or None.
// The title as the window manager reads it: the program sets it in the
// locale's encoding, which need not be STRING.
std::string WmName(Display* display, Window window) {
  XTextProperty property{};
  std::string out;
  if (!XGetWMName(display, window, &property) || !property.value) return out;
  char** list = nullptr;
  int count = 0;
  if (XmbTextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
    for (int i = 0; i < count; i++) out += list[i];
    XFreeStringList(list);
  }
  XFree(property.value);
  return out;
}

Window TitledWith(Display* display, const std::string& text) {
  Window root, parent, *kids = nullptr, found = None;
  unsigned int n = 0;
  XSync(display, False);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n)) return None;
  for (unsigned int i = 0; i < n && !found; ++i)
    if (WmName(display, kids[i]).find(text) != std::string::npos) found = kids[i];
  if (kids) XFree(kids);
  return found;
}

// An install package signed by the JDK's jarsigner over SHA-1, with a
// member no compression shortens, so that at 8 KB a second its download
// lasts about a minute.
bool MakeSlowSignedPackage(const std::string& dir, const std::string& out, std::string* why) {
  const std::string jar = cvtest::FindProgram("jar"), keytool = cvtest::FindProgram("keytool"),
                    jarsigner = cvtest::FindProgram("jarsigner");
  if (jar.empty() || keytool.empty() || jarsigner.empty()) {
    *why = cvtest::MissingProgram("jarsigner", "default-jdk");
    return false;
  }
  std::string bytes(512 * 1024, '\0');
  std::mt19937 random(11);
  for (char& c : bytes) c = static_cast<char>(random());
  cvtest::WriteFile(dir + "/pad.bin", bytes);
  cvtest::WriteFile(dir + "/install.js", "var su = new SoftwareUpdate(this, 'corvanis/tests/slow');\n");
  cvtest::WriteFile(dir + "/manifest.txt", "Install-Script: install.js\n");
  std::string said;
  if (cvtest::RunCommand({jar, "cfm", out, dir + "/manifest.txt", "-C", dir, "install.js", "-C", dir, "pad.bin"},
                         &said) != 0 ||
      cvtest::RunCommand({keytool,  "-genkeypair", "-keystore", dir + "/signer.p12", "-storetype",
                          "PKCS12", "-storepass",  "testpass",  "-keypass",          "testpass",
                          "-alias", "signer",      "-dname",    "CN=Package Signer", "-keyalg",
                          "RSA",    "-keysize",    "2048",      "-validity",         "3650"},
                         &said) != 0 ||
      cvtest::RunCommand({jarsigner, "-keystore", dir + "/signer.p12", "-storepass", "testpass", "-digestalg", "SHA-1",
                          "-sigalg", "SHA1withRSA", out, "signer"},
                         &said) != 0) {
    *why = said;
    return false;
  }
  return true;
}

// A user clicks a page's button whose script asks Java's Trigger for an
// install: the download window opens over the page with its title and its
// look, and its Stop (the key it starts on) ends the load long before the
// package has arrived.
TEST_F(JavaWindow, APageButtonStartsAnInstallAndTheDownloadWindowsStopEndsIt) {
  cvtest::TempDir work{"slowpackage"};
  std::filesystem::create_directories(nginx_.root() + "/slow");
  const std::string package = nginx_.root() + "/slow/package.jar";
  std::string why;
  ASSERT_TRUE(MakeSlowSignedPackage(work.path(), package, &why)) << why;
  const size_t size = cvtest::ReadFile(package).size();
  ASSERT_GT(size, 512u * 1024u);
  const std::string address = nginx_.url() + "/slow/package.jar";
  Page("button.html", "Install page",
       std::string(kTell) +
           "<form><input type=\"button\" name=\"go\" value=\"Install the package\" onclick=\"tell('started ' +"
           " corvanis.softupdate.Trigger.StartSoftwareUpdate('" +
           address + "'))\"></form>");
  Start("button.html");
  Window browser = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (browser = TitledWith(display_, "Top")) != None || !run_.Running(); }, 60000) &&
      browser != None)
      << run_.Output();

  // The button: the topmost small window whose parent is a document's
  // area (toolbar buttons sit in short bars), the page being the upper of
  // the frameset's two documents.
  auto InADocument = [&](Window w) {
    Window root, parent = None, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, w, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    XWindowAttributes a{};
    return parent != None && XGetWindowAttributes(display_, parent, &a) && a.width >= 400 && a.height >= 200;
  };
  cvtest::WindowArea button{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> parts;
        cvtest::ViewableAreas(display_, browser, &parts);
        button = {};
        for (const cvtest::WindowArea& p : parts)
          if (p.window != browser && p.children == 0 && p.width >= 60 && p.width < 400 && p.height >= 15 &&
              p.height < 60 && InADocument(p.window) && (button.window == 0 || p.rootY < button.rootY))
            button = p;
        return button.window != 0;
      },
      60000))
      << run_.Output();

  const char* kTitle = "Corvanis: Freshload: Downloading Install";
  Window download = None;
  auto shown = [&] {
    download = cvtest::FindWindowNamed(display_, kTitle);
    XWindowAttributes a;
    return download != None && XGetWindowAttributes(display_, download, &a) && a.map_state == IsViewable;
  };
  // A loaded program may miss a click, as a user would click again.
  ASSERT_TRUE(cvtest::WaitUntil(
                  [&] {
                    cvtest::ClickAt(display_, button.rootX + button.width / 2, button.rootY + button.height / 2);
                    return cvtest::WaitUntil([&] { return shown() || !run_.Running(); }, 5000);
                  },
                  60000) &&
              download != None)
      << "button " << button.rootX << "," << button.rootY << " " << button.width << "x" << button.height << "; told " <<
      [&] {
        std::string told;
        for (const std::string& q : Queries("/tell.html")) told += "[" + q + "]";
        return told;
      }()
      << " " << run_.Output();
  std::string all;
  EXPECT_TRUE(Told("/tell.html", "started true", &all)) << all << run_.Output();

  // Its top left corner, as the toolkit test of the window stored it: no
  // text reaches it, so other fonts leave it alike.
  const std::string reference = std::string(CV_SOURCE_DIR) + "/tests/install/download_corner.ppm";
  int differing = -1;
  cvtest::WaitUntil(
      [&] {
        differing = cvtest::PixelsDifferingFromReference(display_, download, 0, 0, 106, 34, reference);
        return differing >= 0 && differing <= 106 * 34 / 20;
      },
      10000);
  ASSERT_GE(differing, 0) << "no picture at " << reference;
  EXPECT_LE(differing, 106 * 34 / 20) << "more than 5% of the corner differs";
  // The package's requests nginx logged so far, each as it ended: status
  // and bytes sent.
  auto packageLoads = [&] {
    std::vector<std::pair<int, size_t>> loads;
    std::istringstream in(cvtest::ReadFile(log_));
    for (std::string l; std::getline(in, l);) {
      size_t at = l.find("\"GET /slow/package.jar ");
      if (at == std::string::npos) continue;
      std::istringstream fields(l.substr(l.find("\" ", at + 1) + 2));
      std::pair<int, size_t> load{0, 0};
      fields >> load.first >> load.second;
      loads.push_back(load);
    }
    return loads;
  };
  const size_t before = packageLoads().size();
  for (const auto& [status, sent] : packageLoads()) EXPECT_LT(sent, size) << "the package arrived before Stop";

  // Stop has the keyboard: the pointer over the window gives it the keys.
  XWindowAttributes a{};
  XGetWindowAttributes(display_, download, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display_, download, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  XTestFakeMotionEvent(display_, -1, x + a.width / 2, y + a.height / 2, CurrentTime);
  cvtest::TypeKeys(display_, "", {"Return"});
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !shown(); }, 30000)) << "the download window stayed";
  // nginx logs the request when it ends: well before the minute a whole
  // package takes, and with less than the package sent.
  ASSERT_TRUE(cvtest::WaitUntil([&] { return packageLoads().size() > before; }, 30000)) << "the load went on";
  const std::pair<int, size_t> stopped = packageLoads().back();
  EXPECT_EQ(stopped.first, 200);
  EXPECT_LT(stopped.second, size);
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

// A page served by nginx reads a preference, which needs the
// "UniversalPreferencesRead" privilege: refused until its script enables
// it. Asked, the user cancels the privilege dialog, which refuses, and the
// read stays refused; an answer the user gave for good (in the profile's
// privileges file) grants it without asking.
const char kAsksPreference[] =
    "<script>function read(label) { tell(label + ' ' + navigator.preference('taskbar.floating')); }"
    "setTimeout(function() { read('before'); }, 10);"
    "setTimeout(function() { corvanis.security.PrivilegeManager.enablePrivilege('UniversalPreferencesRead');"
    " read('enabled'); }, 500);</script><p>Asks.</p>";

TEST_F(JavaWindow, APagesScriptAskedForAPrivilegeIsRefusedWhenTheUserCancelsTheDialog) {
  Page("asks.html", "Asks", std::string(kTell) + kAsksPreference);
  Start("asks.html");
  std::string all;
  EXPECT_TRUE(Told("/tell.html", "error: access disallowed to preference taskbar.floating", &all))
      << all << run_.Output();
  Window dialog = None;
  ASSERT_TRUE(cvtest::WaitUntil(
                  [&] {
                    dialog = TitledWith(display_, "Java Security");
                    XWindowAttributes a;
                    return (dialog != None && XGetWindowAttributes(display_, dialog, &a) &&
                            a.map_state == IsViewable) ||
                           !run_.Running();
                  },
                  60000) &&
              dialog != None)
      << "no privilege dialog; told " << all << "; windows " <<
      [&] {
        Window root, parent, *kids = nullptr;
        unsigned int n = 0;
        std::string titles;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n))
          for (unsigned int i = 0; i < n; ++i) titles += "[" + cvtest::WindowTitle(display_, kids[i]) + "]";
        if (kids) XFree(kids);
        return titles;
      }()
      << " " << run_.Output();
  // The dialog's page laid out: its OK and Cancel buttons along the
  // bottom, left to right. (The window manager cannot close it: an HTML
  // dialog's window is made not closable.)
  std::vector<cvtest::WindowArea> buttons;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, dialog, &a)) return false;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, dialog, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        std::vector<cvtest::WindowArea> parts;
        cvtest::ViewableAreas(display_, dialog, &parts);
        buttons.clear();
        for (const cvtest::WindowArea& p : parts)
          if (p.width >= 70 && p.width <= 110 && p.height >= 16 && p.height <= 40 && p.rootY > y + a.height - 50)
            buttons.push_back(p);
        std::sort(buttons.begin(), buttons.end(),
                  [](const cvtest::WindowArea& l, const cvtest::WindowArea& r) { return l.rootX < r.rootX; });
        return buttons.size() == 2;
      },
      30000))
      << "buttons " << buttons.size() << " " << run_.Output();
  // A loaded program may miss a click, as a user would click again.
  const cvtest::WindowArea cancel = buttons[1];
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        cvtest::ClickAt(display_, cancel.rootX + cancel.width / 2, cancel.rootY + cancel.height / 2);
        return cvtest::WaitUntil([&] { return TitledWith(display_, "Java Security") == None; }, 5000);
      },
      60000))
      << "the dialog stayed";
  EXPECT_TRUE(Told("/tell.html",
                   "error: uncaught Java exception corvanis/security/ForbiddenTargetException "
                   "(\"User didn't grant the UniversalPreferencesRead privilege.\")",
                   &all))
      << all << run_.Output();
  EXPECT_EQ(all.find("enabled "), std::string::npos) << all;
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

TEST_F(JavaWindow, APrivilegeTheUserGrantedForGoodHoldsForItsOriginWithoutAsking) {
  // The page's codebase: nginx's root.
  cvtest::WriteFile(home_ / ".corvanis/privileges", "1\t" + nginx_.url() + "/\tUniversalPreferencesRead\t1\n");
  chmod((home_ / ".corvanis/privileges").c_str(), 0600);
  Page("asks.html", "Asks", std::string(kTell) + kAsksPreference);
  Start("asks.html");
  std::string all;
  EXPECT_TRUE(Told("/tell.html", "error: access disallowed to preference taskbar.floating", &all))
      << all << run_.Output();
  EXPECT_TRUE(Told("/tell.html", "enabled false", &all)) << all << run_.Output();
  EXPECT_EQ(TitledWith(display_, "Java Security"), None) << "asked again";
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

// Scripts signed in an archive by the JDK's jarsigner over SHA-1, under a
// code-signing certificate of a test root that the profile's certificate
// database trusts: each entry's name and text. With a replacement, that
// entry's text is changed after signing, the signature files kept.
bool MakeSignedScripts(const std::string& dir, const std::string& profile, const std::string& out,
                       const std::vector<std::pair<std::string, std::string>>& entries,
                       const std::pair<std::string, std::string>* replacement, std::string* why) {
  const std::string jar = cvtest::FindProgram("jar"), jarsigner = cvtest::FindProgram("jarsigner"),
                    python = cvtest::FindProgram("python3");
  certtest::Pki pki;
  if (jar.empty() || jarsigner.empty() || python.empty() || !pki.ok()) {
    *why = cvtest::MissingProgram("jarsigner", "default-jdk") + " " + cvtest::MissingProgram("openssl", "openssl");
    return false;
  }
  if (!pki.Root("ca", "/O=Test/CN=Script Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign") ||
      !pki.Issue("signer", "/O=Example/CN=Script Signer", "ca", 9,
                 "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                 {"-days", "365", "-sha1"}) ||
      !pki.Run({"pkcs12", "-export", "-in", pki.Path("signer.pem"), "-inkey", pki.Path("signer.key"), "-certfile",
                pki.Path("ca.pem"), "-name", "signer", "-passout", "pass:testpass", "-out", pki.Path("signer.p12")})) {
    *why = "openssl could not make the signer";
    return false;
  }
  {
    SRAND_EnsureGlobal();
    certtest::Db db(profile);
    std::vector<uint8_t> der = pki.Der("ca");
    SecDatum d = certtest::Item(der);
    SecCertificate* root = SCERTDB_ImportTempCert(&db.db, &d, nullptr, 0, 1);
    SecTrustWords trust = {0x18, 0x18, 0x18};
    bool kept = root && SCERTDB_MakePermanent(root, "Script Root", &trust) == 0;
    if (root) SCERT_Release(root);
    if (!kept) {
      *why = "the profile did not keep the root";
      return false;
    }
  }
  std::vector<std::string> command = {jar, "cf", out};
  for (const auto& [name, text] : entries) {
    cvtest::WriteFile(dir + "/" + name, text);
    command.insert(command.end(), {"-C", dir, name});
  }
  std::string said;
  if (cvtest::RunCommand(command, &said) != 0 ||
      cvtest::RunCommand({jarsigner, "-keystore", pki.Path("signer.p12"), "-storetype", "PKCS12", "-storepass",
                          "testpass", "-digestalg", "SHA-1", "-sigalg", "SHA1withRSA", out, "signer"},
                         &said) != 0) {
    *why = said;
    return false;
  }
  // The JDK writes sizes only in data descriptors, which the program's
  // archive reader refuses: Python's zipfile copies the members into a file
  // with sizes in the local headers, the signed bytes the same (but for the
  // replaced entry).
  if (cvtest::RunCommand({python, "-c",
                          "import sys, zipfile\n"
                          "src = zipfile.ZipFile(sys.argv[1]); items = [(i, src.read(i)) for i in src.infolist()]\n"
                          "src.close()\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "  for i, data in items:\n"
                          "    z.writestr(i, sys.argv[3].encode() if i.filename == sys.argv[2] else data)\n",
                          out, replacement ? replacement->first : "", replacement ? replacement->second : ""},
                         &said) != 0) {
    *why = said;
    return false;
  }
  return true;
}

// A page whose one script comes signed from an archive: inline, by its ID
// (the archive signs that text), or an entry of the archive by its name.
// It reports through the page's reporter and fills the third frame, whose
// script of the same site reads the page's title and says what it met.
struct SignedPage {
  std::string ran, peeked, told;
};
SignedPage RunSignedPage(JavaWindow& w, cvtest::Nginx& nginx, const std::string& archive, bool inlineScript,
                         bool changed) {
  SignedPage out;
  const std::string tellText = std::string(kTell).substr(8, std::string(kTell).size() - 8 - 9);
  const std::string script =
      tellText + "tell('" + (changed ? "changed" : "signed") + " ran'); parent.peek.location.href = 'peek.html';";
  cvtest::WriteFile(nginx.root() + "/peek.html",
                    "<html><body><script>"
                    "function say(what) { if (!location.search) location.href = 'peek.html?' + escape(what); }"
                    "onerror = function(m) { say('error: ' + m); return true; };"
                    "say('read ' + parent.page.document.title);"
                    "</script></body></html>\n");
  cvtest::TempDir work{"scriptjar"};
  const std::string entry = inlineScript ? "inline" : "run.js";
  // Changed: the archive signed the text of another script.
  const std::pair<std::string, std::string> change{entry, script};
  std::string why;
  if (!MakeSignedScripts(work.path(), w.home_ / ".corvanis", nginx.root() + "/" + archive,
                         {{entry, changed ? tellText + "tell('signed ran');" : script}}, changed ? &change : nullptr,
                         &why)) {
    out.told = "no archive: " + why;
    return out;
  }
  w.SignedFrames(archive, inlineScript ? "<script archive=\"" + archive + "\" id=\"inline\">" + script + "</script>"
                                       : "<script archive=\"" + archive + "\" src=\"run.js\"></script>");
  // Verifying starts Java, slow on a loaded machine.
  const std::string ran = changed ? "changed ran" : "signed ran";
  out.ran = w.Told("/tell.html", ran, &out.told, 120000) ? ran : "";
  out.peeked = w.QueryOf("/peek.html");
  if (out.ran.empty() || out.peeked.empty()) out.told += "\n" + cvtest::ReadFile(w.log_);
  return out;
}

// Signed, the page's window is a signed container: a script of the same
// site in another frame may not read it. The inline form and the entry.
TEST_F(JavaWindow, ScriptsFromASignedArchiveMakeTheirWindowASignedContainer) {
  for (bool inlineScript : {true, false}) {
    SCOPED_TRACE(inlineScript ? "inline" : "entry");
    SignedPage seen = RunSignedPage(*this, nginx_, inlineScript ? "inline.jar" : "entry.jar", inlineScript, false);
    EXPECT_EQ(seen.ran, "signed ran") << seen.told << run_.Output();
    EXPECT_EQ(seen.peeked, "error: script at '" + nginx_.url() +
                               "/peek.html' is not signed by sufficient principals to access signed container")
        << seen.told << run_.Output();
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
}

// A script whose text the archive's signature does not cover (changed after
// signing, the signature files kept) runs unsigned, never with the signer's
// principals: the page's window is no signed container then.
TEST_F(JavaWindow, AScriptChangedAfterSigningRunsUnsigned) {
  for (bool inlineScript : {true, false}) {
    SCOPED_TRACE(inlineScript ? "inline" : "entry");
    SignedPage seen = RunSignedPage(*this, nginx_, inlineScript ? "inline.jar" : "entry.jar", inlineScript, true);
    EXPECT_EQ(seen.ran, "changed ran") << seen.told << run_.Output();
    EXPECT_FALSE(seen.peeked.empty()) << seen.told << run_.Output();
    EXPECT_EQ(seen.peeked.find("not signed by sufficient principals"), std::string::npos) << seen.peeked;
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
}

}  // namespace
