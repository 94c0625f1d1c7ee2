// One program on a fresh profile under its own Xvfb opens every kind of
// window it has, each through the command a user's menu item gives (sent
// by remote control to a window of that kind), and then their dialogs one
// at a time, each closed again as a window manager closes it: no label,
// button, menu item or window title of any of them shows its widget name or
// a message the table lacks. The check runs inside the program
// (tests/windows/labelprobe.cpp, preloaded), over every widget the program
// has built by then, each menu of every window opened first.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = CV_CORVANIS;

class EveryWindow : public ::testing::Test {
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

TEST_F(EveryWindow, NoLabelOrTitleShowsItsWidgetName) {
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
      {"Skeinwalk", "openInbox()", "MailThread"},       {"Skeinwalk", "openNewsgroups()", "MailFolder"},
      {"Skeinwalk", "openEditor()", "Editor"},          {"Skeinwalk", "composeMessage()", "Composition"},
      {"Skeinwalk", "openAddrBook()", "AddressBook"},   {"Skeinwalk", "openBookmarks()", "bookmarks"},
      {"Skeinwalk", "openHistory()", "history"},        {"Skeinwalk", "viewSecurity()", "Dialog"},
      {"Skeinwalk", "viewPageInfo()", "Dialog"},        {"Skeinwalk", "openBrowser()", "Skeinwalk"},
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

}  // namespace
