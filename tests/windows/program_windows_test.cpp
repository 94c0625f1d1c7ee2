// One program on a fresh profile under its own Xvfb opens every kind of
// window it has, each through the command a user's menu item gives (sent
// by remote control to a window of that kind), and then their dialogs one
// at a time, each closed again as a window manager closes it: no label,
// button, menu item or window title of any of them shows its widget name or
// a message the table lacks. The check runs inside the program
// (tests/windows/labelprobe.cpp, preloaded), over every widget the program
// has built by then, each menu of every window opened first. And what a
// user meets in those windows on a fresh profile: a filter rule made in
// the Filter Rules dialog.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"
#include "xeditor/tests/program/editres.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const std::string kProgram = CV_CORVANIS;

class RunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start("1280x1024x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    mkdir((home_ / ".corvanis").c_str(), 0700);
    mkdir(probe_.c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                                << "user_pref(\"taskbar.floating\", false);\n"
                                                                << "user_pref(\"mail.identity.useremail\", "
                                                                   "\"ann@example.test\");\n";
    options_.display = xvfb_.display();
    options_.home = home_.path();
#if defined(__SANITIZE_ADDRESS__)
    // The probe is preloaded ahead of the sanitizer's runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    options_.env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                           "verify_asan_link_order=0");
#endif
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (run_.Running()) {
      run_.Signal(SIGTERM);
      run_.Wait(20000);
    }
    if (display_) XCloseDisplay(display_);
  }

  // The names of the viewable top-level windows, by their class hints.
  std::multiset<std::string> TopLevels() {
    std::multiset<std::string> out;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable &&
            XGetClassHint(display_, kids[i], &hint)) {
          out.insert(hint.res_name ? hint.res_name : "");
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    return out;
  }
  // Sends a command to a window of the running program (its first browser
  // window by default).
  int Remote(const std::string& command, Window to = None) {
    char id[32];
    snprintf(id, sizeof id, "0x%lx", to ? to : browser_);
    cvtest::ProgramRun::Options plain;
    plain.display = xvfb_.display();
    plain.home = home_.path();
    std::string out;
    int status = cvtest::RunProgram({kProgram, "-id", id, "-remote", command}, plain, &out);
    if (status != 0) ADD_FAILURE() << command << ": " << status << " " << out;
    return status;
  }
  // Closes, as a window manager does, the windows not in before.
  void CloseNew(const std::multiset<std::string>& before) {
    std::vector<Window> fresh;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    auto now = TopLevels();
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      std::map<std::string, int> left;
      for (const auto& name : now) left[name] = static_cast<int>(now.count(name) - before.count(name));
      for (unsigned int i = n; i-- > 0;) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable && !a.override_redirect &&
            XGetClassHint(display_, kids[i], &hint)) {
          std::string name = hint.res_name ? hint.res_name : "";
          if (left[name] > 0) {
            --left[name];
            fresh.push_back(kids[i]);
          }
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    for (Window w : fresh) cvtest::SendDeleteWindow(display_, w);
    std::string left;
    if (!cvtest::WaitUntil([&] { return TopLevels() == before; }, 10000)) {
      auto after = TopLevels();
      for (const auto& name : after)
        if (after.count(name) > before.count(name)) left += name + " ";
    }
    EXPECT_EQ(left, "") << "the window manager's close left these open";
  }
  // The window of the first widget called name in the program's window
  // shell (a widget, not a gadget), or None.
  Window WidgetWindow(Window shell, const std::string& name) {
    cvtest::Editres editres(display_);
    std::vector<cvtest::Editres::Node> tree;
    if (!editres.Tree(shell, &tree)) return None;
    for (const auto& n : tree)
      if (n.name == name && n.window > 2) return n.window;
    return None;
  }
  void ClickWindow(Window w) {
    Window child;
    int x = 0, y = 0;
    XWindowAttributes a;
    XGetWindowAttributes(display_, w, &a);
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), a.width / 2, a.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }
  void Type(const std::string& text) {
    for (char ch : text) {
      KeySym sym = ch == ' ' ? XK_space : XStringToKeysym(std::string(1, ch).c_str());
      KeyCode code = XKeysymToKeycode(display_, sym);
      KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
      bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      if (shifted) XTestFakeKeyEvent(display_, shift, True, 0);
      XTestFakeKeyEvent(display_, code, True, 0);
      XTestFakeKeyEvent(display_, code, False, 0);
      if (shifted) XTestFakeKeyEvent(display_, shift, False, 0);
      XSync(display_, False);
    }
  }
  void Key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }
  // The middle of the widget or gadget called name in the shell on screen,
  // from the probe; false when it is not there.
  bool Place(const std::string& shell, const std::string& name, int* x, int* y) {
    std::istringstream lines(Report());
    const std::string prefix = "at " + shell + " " + name + " ";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) != 0) continue;
      int left = 0, top = 0, width = 0, height = 0;
      if (sscanf(line.c_str() + prefix.size(), "%d %d %d %d", &left, &top, &width, &height) != 4) continue;
      *x = left + width / 2;
      *y = top + height / 2;
      return true;
    }
    return false;
  }
  void ClickAt(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }
  // The probe's report, once it has written one.
  std::string Report() {
    const std::string report = probe_ + "/report";
    unlink(report.c_str());
    std::ofstream((probe_ + "/ask").c_str()) << "\n";
    std::string text;
    cvtest::WaitUntil(
        [&] {
          text = cvtest::ReadFile(report);
          return !text.empty() || !run_.Running();
        },
        20000);
    return text;
  }

  cvtest::Xvfb xvfb_;
  cvtest::TempDir home_{"cv-every"};
  const std::string probe_ = home_ / "probe";
  cvtest::ProgramRun::Options options_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
  Window browser_ = None;
};

// Widget names that are also the right text: Motif's own dialog buttons
// and selection boxes, and the units beside number fields.
bool SameWordByDesign(const std::string& name) {
  static const char* const words[] = {"OK",        "Cancel", "Apply", "Help",   "Items",
                                      "Selection", "pixels", "above", "minutes"};
  for (const char* w : words)
    if (name == w) return true;
  return false;
}

TEST_F(RunningProgram, NoLabelOrTitleShowsItsWidgetName) {
  options_.env.push_back("LD_PRELOAD=" CV_LABEL_PROBE_LIBRARY);
  options_.env.push_back("CV_LABEL_PROBE=" + probe_);
  ASSERT_TRUE(run_.Start({kProgram, "about:blank"}, options_, home_ / "log"));
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (browser_ = cvtest::ViewableTopLevel(display_, "Skeinwalk")) != None || !run_.Running(); }, 60000))
      << run_.Output();
  ASSERT_NE(browser_, None) << run_.Output();

  // Each fault once, with the step that first showed it.
  std::map<std::string, std::string> faults;
  int seen = 0;
  auto check = [&](const std::string& step) {
    std::istringstream lines(Report());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("seen ", 0) == 0) seen = std::max(seen, atoi(line.c_str() + 5));
      if (line.rfind("named ", 0) == 0 && !SameWordByDesign(line.substr(6))) faults.emplace(line.substr(6), step);
    }
  };
  // A command sent to the first window of a kind, and the window it opens.
  struct Step {
    const char* to;
    const char* command;
    const char* opens;
  };
  auto open = [&](const Step& s) {
    SCOPED_TRACE(std::string(s.to) + " " + s.command);
    // The first browser window, which shows the page.
    Window to = std::string(s.to) == "Skeinwalk" ? browser_ : cvtest::ViewableTopLevel(display_, s.to);
    EXPECT_NE(to, None);
    auto before = TopLevels();
    Remote(s.command, to);
    bool opened = cvtest::WaitUntil([&] { return TopLevels().count(s.opens) > before.count(s.opens); }, 20000);
    std::string fresh;
    auto after = TopLevels();
    for (const auto& n : after)
      if (after.count(n) > before.count(n)) fresh += n + " ";
    EXPECT_TRUE(opened) << "opened: " << fresh << "\n" << run_.Output();
    return before;
  };

  // Every kind of window, left open, so that the menus of all of them are
  // checked together.
  const Step windows[] = {
      {"Skeinwalk", "openInbox()", "MailThread"},     {"Skeinwalk", "openNewsgroups()", "MailFolder"},
      {"Skeinwalk", "openEditor()", "Editor"},        {"Skeinwalk", "composeMessage()", "Composition"},
      {"Skeinwalk", "openAddrBook()", "AddressBook"}, {"Skeinwalk", "openBookmarks()", "bookmarks"},
      {"Skeinwalk", "openHistory()", "history"},      {"Skeinwalk", "viewSecurity()", "Dialog"},
      {"Skeinwalk", "viewPageInfo()", "Dialog"},      {"Skeinwalk", "openBrowser()", "Skeinwalk"},
  };
  for (const Step& w : windows) open(w);
  check("every window");

  // The dialogs, one at a time, each closed again as a window manager
  // closes it.
  const Step dialogs[] = {
      {"Skeinwalk", "editPreferences()", "prefs_popup"},
      {"Skeinwalk", "openPage()", "openURLDialog_popup"},
      {"Skeinwalk", "findInObject()", "findDialog_popup"},
      {"Skeinwalk", "saveAs()", "fileSelector_popup"},
      {"MailThread", "editMailFilterRules()", "filterDialog_popup"},
      {"MailThread", "search()", "MNSearch"},
      {"MailThread", "newFolder()", "newFolderDialog_popup"},
      {"MailFolder", "viewProperties()", "NewsServerProps_popup"},
      {"AddressBook", "addToAddressBook()", "abCardProperties_popup"},
      {"AddressBook", "abNewList()", "abMListProperties_popup"},
      {"AddressBook", "abNewLDAPDirectory()", "abDirProperties_popup"},
      {"Editor", "setPageProperties()", "documentPropertiesDialog_popup"},
      {"Editor", "insertLink()", "textPropertiesDialog_popup"},
      {"Editor", "insertImage()", "imagePropertiesDialog_popup"},
      {"Editor", "insertTable()", "tableCreateDialog_popup"},
      {"Editor", "insertTarget()", "targetPropertiesDialog_popup"},
      {"Editor", "insertHtml()", "htmlPropertiesDialog_popup"},
      {"Editor", "saveAs()", "fileSelector_popup"},
      {"Editor", "editPreferences()", "prefs_popup"},
      {"Composition", "attachFile()", "fileBrowser_popup"},
      {"Composition", "addresseePicker()", "AddreMsgWin_popup"},
  };
  for (const Step& d : dialogs) {
    auto before = open(d);
    check(std::string(d.to) + " " + d.command);
    CloseNew(before);
  }
  for (const auto& [name, step] : faults) ADD_FAILURE() << name << " (first shown after " << step << ")";
  // Labels of every window were looked at, not of a few.
  EXPECT_GT(seen, 1000);
}

// Filter Rules on a fresh profile, as a user makes a rule: New in the
// Message Filters dialog, a name and a sender typed, the folder left as the
// dialog proposes it, OK in both dialogs: no alert, and the rules file holds
// the rule moving into that local folder (it named a server folder without
// a name, "//imap:", as the mail directory is "~/zqmail/" there).
TEST_F(RunningProgram, AFilterRuleMadeOnAFreshProfileMovesIntoItsLocalFolder) {
  options_.env.push_back("LD_PRELOAD=" CV_LABEL_PROBE_LIBRARY);
  options_.env.push_back("CV_LABEL_PROBE=" + probe_);
  ASSERT_TRUE(run_.Start({kProgram, "-mail"}, options_, home_ / "log"));
  Window mail = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (mail = cvtest::ViewableTopLevel(display_, "MailThread")) != None || !run_.Running(); }, 60000))
      << run_.Output();
  ASSERT_NE(mail, None) << run_.Output();
  Remote("editMailFilterRules()", mail);
  Window list = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (list = cvtest::ViewableTopLevel(display_, "filterDialog_popup")) != None; }, 20000));
  Window button = WidgetWindow(list, "newFilter");
  ASSERT_NE(button, None);
  ClickWindow(button);
  Window rules = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (rules = cvtest::ViewableTopLevel(display_, "editFilterDialog_popup")) != None; }, 20000));
  Window name = WidgetWindow(rules, "filterName");
  ASSERT_NE(name, None);
  ClickWindow(name);
  Type("first");
  Window value = WidgetWindow(rules, "rulesText");
  ASSERT_NE(value, None);
  ClickWindow(value);
  Type("ann");
  auto before = TopLevels();
  // Return in the field is the dialog's OK.
  Key(XK_Return);
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "editFilterDialog_popup") == None; }, 20000));
  auto after = TopLevels();
  std::string fresh;
  for (const auto& n : after)
    if (after.count(n) > before.count(n)) fresh += n + " ";
  EXPECT_EQ(fresh, "") << "an alert instead of the rule";
  int x = 0, y = 0;
  ASSERT_TRUE(Place("filterDialog_popup", "OK", &x, &y));
  ClickAt(x, y);
  const std::string file = home_ / ".corvanis/mailrule";
  std::string saved;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return (saved = cvtest::ReadFile(file)).find("name=\"first\"") != std::string::npos; }, 20000))
      << saved;
  const std::string key = "actionValue=\"";
  const size_t at = saved.find(key);
  ASSERT_NE(at, std::string::npos) << saved;
  const std::string folder = saved.substr(at + key.size(), saved.find('"', at + key.size()) - at - key.size());
  EXPECT_EQ(folder.rfind("//imap:", 0), std::string::npos) << saved;
  struct stat st;
  EXPECT_EQ(stat((home_ / "zqmail/" + folder).c_str(), &st), 0) << folder << " is no local folder";
}

// The screen's pixels in the rectangle.
std::vector<unsigned long> Screen(Display* display, int x, int y, int width, int height) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return out;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) out.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
  XDestroyImage(image);
  return out;
}

// The message list of a folder with messages (and the folder list beside it)
// is drawn again where a menu over it closed and where another window over
// it went away: the pixels are those from before (a text cut by the edge
// of what was covered lost its last pixels there).
TEST_F(RunningProgram, TheMessageListIsRepaintedWhereAMenuOrWindowOverItWent) {
  const std::string dir = home_ / "Mail";
  ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", dir}), 0);
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"mail.directory\", \"" << dir << "\");\n";
  options_.env.push_back("LD_PRELOAD=" CV_LABEL_PROBE_LIBRARY);
  options_.env.push_back("CV_LABEL_PROBE=" + probe_);
  ASSERT_TRUE(run_.Start({kProgram, "-mail"}, options_, home_ / "log"));
  Window mail = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (mail = cvtest::ViewableTopLevel(display_, "MailThread")) != None || !run_.Running(); }, 60000))
      << run_.Output();
  ASSERT_NE(mail, None) << run_.Output();
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::WindowTitle(display_, mail).find("Quarterly plans") != std::string::npos; }, 60000))
      << cvtest::WindowTitle(display_, mail);
  int x = 0, y = 0;
  ASSERT_TRUE(Place("MailThread", "viewMenu", &x, &y));
  XWindowAttributes a;
  XGetWindowAttributes(display_, mail, &a);
  int left = 0, top = 0;
  Window child;
  XTranslateCoordinates(display_, mail, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
  // Below the menu bar and the toolbars: the list's upper part.
  const int areaX = left, areaY = y + 80, areaW = a.width, areaH = a.height / 3;
  std::vector<unsigned long> before;
  // Settled: two looks a moment apart agree.
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        auto first = Screen(display_, areaX, areaY, areaW, areaH);
        usleep(300000);
        before = Screen(display_, areaX, areaY, areaW, areaH);
        return !before.empty() && before == first;
      },
      20000));
  auto differing = [&] {
    auto now = Screen(display_, areaX, areaY, areaW, areaH);
    int n = 0;
    for (size_t i = 0; i < now.size() && i < before.size(); ++i) n += now[i] != before[i];
    return n;
  };

  // A menu over the list, closed again.
  ClickAt(x, y);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return differing() > 0; }, 10000)) << "no menu over the list";
  Key(XK_Escape);
  int left1 = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (left1 = differing()) == 0; }, 10000))
      << left1 << " pixels not repainted after the menu";

  // Another client's window over it, gone again, wider each time: its right
  // edge sweeps across the cells of the folder list and the message list.
  for (int width = 150; width < areaW - 80; width += 37) {
    SCOPED_TRACE(width);
    Window cover =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), areaX + 40, areaY + 10, width, 80, 0, 0, 0xFF00FF);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    XChangeWindowAttributes(display_, cover, CWOverrideRedirect, &over);
    XMapRaised(display_, cover);
    XSync(display_, False);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return differing() > 0; }, 10000));
    XDestroyWindow(display_, cover);
    XSync(display_, False);
    int left2 = 0;
    EXPECT_TRUE(cvtest::WaitUntil([&] { return (left2 = differing()) == 0; }, 10000))
        << left2 << " pixels not repainted after the window";
  }
}

}  // namespace
