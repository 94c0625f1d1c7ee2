// The program end to end under a real X server (Xvfb): command line, start
// without app-defaults, profile lock, signals, remote control.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const std::string kProgram = CV_CORVANIS;

// What a start with roaming on and its server gone showed: its alerts and
// the logins it asked for, each closed as it showed.
struct RoamingStart {
  int alerts = 0;
  int logins = 0;
  std::string output;
};
const char kSavedRoamingPassword[] = "c2VjcmV0";

class Program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new cvtest::Xvfb;
    if (!xvfb_->Start()) {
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
    options_.display = xvfb_->display();
    options_.home = home_.path();
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(display_, nullptr);
    // Windows come and go while the tests look at them (a -remote caller's
    // own window among them).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    atoms_[0] = XInternAtom(display_, "_VELLUMO_VERSION", False);
    atoms_[1] = XInternAtom(display_, "_VELLUMO_LOCK", False);
    atoms_[2] = XInternAtom(display_, "_VELLUMO_COMMAND", False);
    atoms_[3] = XInternAtom(display_, "_VELLUMO_RESPONSE", False);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  std::string Property(Window w, Atom a) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, a, 0, 0x4000, False, XA_STRING, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return out;
  }
  // The top-level window carrying the version property, or None.
  Window VersionWindow() {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i)
        if (Property(kids[i], atoms_[0]) == "4.73") found = kids[i];
      if (kids) XFree(kids);
    }
    return found;
  }
  // Starts the program and waits for its window. The start-up splash would
  // hold start-up in its own loop for a minute, so only the splash's own
  // tests let it run.
  Window StartProgram(cvtest::ProgramRun* run, std::vector<std::string> args = {}, bool splash = false) {
    if (!splash) args.insert(args.begin(), "-no-about-splash");
    args.insert(args.begin(), kProgram);
    EXPECT_TRUE(run->Start(args, options_, home_ / ("log" + std::to_string(++logs_))));
    Window w = None;
    cvtest::WaitUntil([&] { return (w = VersionWindow()) != None || !run->Running(); }, 15000);
    return w;
  }
  // A loaded machine may keep the answering window busy a long while.
  int Remote(std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), kProgram);
    return cvtest::RunProgram(args, options_, out, 60000);
  }
  std::string LockLink() {
    char buffer[1024];
    ssize_t n = readlink((home_ / ".corvanis/lock").c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
  }

  // Runs with roaming on and its server gone, up to the first window, then
  // ends the program.
  RoamingStart RunWithRoamingServerGone();
  static cvtest::Xvfb* xvfb_;
  cvtest::TempDir home_{"home"};
  cvtest::ProgramRun::Options options_;
  Display* display_ = nullptr;
  Atom atoms_[4];
  int logs_ = 0;
};

cvtest::Xvfb* Program::xvfb_ = nullptr;

TEST_F(Program, CommandLineErrorsAndVersion) {
  std::string out;
  cvtest::ProgramRun::Options bare;
  bare.home = home_.path();
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-v"}, bare, &out), 0);
  EXPECT_NE(out.find("Corvanis 4.73 "), std::string::npos) << out;

  EXPECT_EQ(Remote({"-help"}, &out), 255);
  EXPECT_NE(out.find("usage: corvanis [ options ... ]"), std::string::npos) << out;
  // The usage text needs no display.
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-help"}, bare, &out), 255);
  EXPECT_NE(out.find("usage: corvanis [ options ... ]"), std::string::npos) << out;
  EXPECT_NE(out.find("       -help"), std::string::npos) << out;
  EXPECT_EQ(out.find("open display"), std::string::npos) << out;
  EXPECT_EQ(Remote({"-bogus"}, &out), 255);
  EXPECT_NE(out.find("corvanis: unrecognized option \"-bogus\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("usage: corvanis"), std::string::npos);
  EXPECT_EQ(Remote({"-xrm", "Corvanis.version: 4.730"}, &out), 255);
  EXPECT_NE(out.find("corvanis: program is version 4.73, but resources are version 4.730."), std::string::npos) << out;
  EXPECT_EQ(Remote({"-id", "0x400001"}, &out), 255);
  EXPECT_NE(out.find("the `-id' option may only be used with `-remote'"), std::string::npos) << out;
  // Nothing is running on this display yet.
  EXPECT_EQ(Remote({"-remote", "ping()"}, &out), 1);
  EXPECT_NE(out.find("not running on display"), std::string::npos) << out;
}

TEST_F(Program, StartLockSignalAndRemote) {
  cvtest::ProgramRun run;
  Window w = StartProgram(&run);
  ASSERT_NE(w, None) << run.Output();
  // The fallback resources passed the version check; the profile is 0700
  // and the lock names this process.
  struct stat st;
  ASSERT_EQ(stat((home_ / ".corvanis").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(
      std::regex_match(LockLink(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+:" + std::to_string(run.pid()))))
      << LockLink();
  // The host-lookup helper runs as a child.
  std::string ps;
  cvtest::RunCommand({"ps", "-o", "args=", "--ppid", std::to_string(run.pid())}, &ps);
  EXPECT_NE(ps.find("(dns helper)"), std::string::npos) << ps;

  std::string out;
  EXPECT_EQ(Remote({"-remote", "ping()"}, &out), 0) << out;
  EXPECT_EQ(Remote({"-noraise", "-remote", "ping()", "-raise", "-remote", "ping(a)"}, &out), 0) << out;
  EXPECT_EQ(Property(w, atoms_[1]), "");  // unlocked again

  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
  EXPECT_EQ(LockLink(), "");
  EXPECT_TRUE(cvtest::ReadFile(home_ / ".corvanis/preferences.js").size() > 0);
}

// SIGTERM while a modal dialog waits for its answer (the file chooser of
// Open File, asked by remote control) ends the program as a SIGTERM at rest
// does: the preference file is written and the lock link goes.
TEST_F(Program, ASignalWhileAModalDialogWaitsEndsTheProgram) {
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run), None) << run.Output();
  // The remote side waits for an answer the dialog holds back; it goes with
  // the program.
  cvtest::ProgramRun asking;
  ASSERT_TRUE(asking.Start({kProgram, "-remote", "openFile()"}, options_, home_ / "log-remote"));
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::ViewableTopLevel(display_, "fileSelector_popup") != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(run.Running());
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
  EXPECT_EQ(LockLink(), "");
  EXPECT_TRUE(cvtest::ReadFile(home_ / ".corvanis/preferences.js").size() > 0);
  asking.Wait(10000);
}

TEST_F(Program, LocksOfDeadProcessesAreReplacedOtherHostsRespected) {
  ASSERT_EQ(mkdir((home_ / ".corvanis").c_str(), 0700), 0);
  // A lock of another host: the question comes up before any window; closed
  // by the window manager it answers no, which ends the program with 0.
  ASSERT_EQ(symlink("192.0.2.7:4242", (home_ / ".corvanis/lock").c_str()), 0);
  cvtest::ProgramRun asking;
  ASSERT_TRUE(asking.Start({kProgram}, options_, home_ / "log-question"));
  Window question = None;
  cvtest::WaitUntil(
      [&] { return (question = cvtest::FindWindowNamed(display_, "Corvanis: Question")) != None || !asking.Running(); },
      15000);
  ASSERT_NE(question, static_cast<Window>(None)) << asking.Output();
  EXPECT_EQ(VersionWindow(), None);
  cvtest::SendDeleteWindow(display_, question);
  EXPECT_EQ(asking.Wait(10000), 0) << asking.Output();
  EXPECT_EQ(LockLink(), "192.0.2.7:4242");
  EXPECT_EQ(VersionWindow(), None);

  // This host, a process that is gone: replaced without a word.
  unlink((home_ / ".corvanis/lock").c_str());
  cvtest::ProgramRun owner;
  ASSERT_NE(StartProgram(&owner), None) << owner.Output();
  std::string own = LockLink();
  owner.Signal(SIGKILL);  // dies without removing its lock
  owner.Wait(10000);
  ASSERT_EQ(LockLink(), own);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return VersionWindow() == None; }, 10000));
  cvtest::ProgramRun again;
  ASSERT_NE(StartProgram(&again), None) << again.Output();
  EXPECT_EQ(LockLink(), own.substr(0, own.find(':') + 1) + std::to_string(again.pid()));
  EXPECT_EQ(again.Output().find("has detected"), std::string::npos);
  std::string quit;
  EXPECT_EQ(Remote({"-remote", "quit()"}, &quit), 0) << quit << again.Output();
  EXPECT_EQ(again.Wait(30000), 0);
  EXPECT_EQ(LockLink(), "");
}

// A run killed while its first window maps may die in the middle of making
// the security databases; the next start must make them all the same and
// stay answerable (it used to wait forever for the dead run's half-made
// file).
TEST_F(Program, AStartAfterARunDiedMakingItsDatabasesMakesThemAgain) {
  ASSERT_EQ(mkdir((home_ / ".corvanis").c_str(), 0700), 0);
  for (const char* name : {"__db.secmodule.db", "__db.key3.db.new", "__db.cert7.db"})
    ASSERT_TRUE(cvtest::WriteFile(home_ / (std::string(".corvanis/") + name), std::string(12288, '\0')));
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run), None) << run.Output();
  std::string out;
  EXPECT_EQ(Remote({"-remote", "quit()"}, &out), 0) << out << run.Output();
  EXPECT_EQ(run.Wait(30000), 0) << run.Output();
  for (const char* name : {"secmodule.db", "key3.db", "cert7.db"})
    EXPECT_GT(cvtest::ReadFile(home_ / (std::string(".corvanis/") + name)).size(), 0u) << name;
}

TEST_F(Program, IgnoredHangupStaysIgnored) {
  options_.ignoreSighup = true;
  options_.env = {"VELLUMO_NO_ASYNC_DNS=1"};
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run), None) << run.Output();
  std::string ps;
  cvtest::RunCommand({"ps", "-o", "args=", "--ppid", std::to_string(run.pid())}, &ps);
  EXPECT_EQ(ps.find("(dns helper)"), std::string::npos) << ps;  // lookups block instead
  run.Signal(SIGHUP);
  EXPECT_EQ(run.Wait(1000), -1);  // still running
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(10000), 0);
  EXPECT_EQ(LockLink(), "");
}

TEST_F(Program, AnswerTextsComeFromTheCatalogueWithResourceOverrides) {
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run, {"-xrm", "Corvanis.strings.8550: 250 ran %s("}), None) << run.Output();
  std::string out;
  EXPECT_EQ(Remote({"-remote", " ping ( a , b ) "}, &out), 0);
  EXPECT_NE(out.find("corvanis: ran ping(a, b)\n"), std::string::npos) << out;
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0);
}

TEST_F(Program, RemoteCommandsReachTheActionTable) {
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run), None) << run.Output();
  std::string out;
  // The answer carries the table's spelling of the name; the action runs
  // with the marker dropped, so no argument means the Open Page dialog.
  EXPECT_EQ(Remote({"-remote", "openurl()", "-remote", "htmlHelp(a)"}, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::FindWindowNamed(display_, "Corvanis: Open Page") != None || !run.Running(); }, 10000));
  EXPECT_NE(cvtest::FindWindowNamed(display_, "Corvanis: Open Page"), None);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0);
  std::string log = run.Output();
  EXPECT_NE(log.find("corvanis: usage: htmlHelp(map-file, id, search-text)\n"), std::string::npos) << log;
  // Every action the fallback translations name is registered.
  EXPECT_EQ(log.find("Actions not found"), std::string::npos) << log;
}

// The floating Component Bar shown at start (and the bookmark window that
// holds it) is built once the browser window is on the screen, not before
// it: the browser window maps first, the bar follows.
TEST_F(Program, TheFloatingBarShownAtStartComesAfterTheBrowserWindow) {
  Display* watch = XOpenDisplay(xvfb_->display().c_str());
  ASSERT_NE(watch, nullptr);
  XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
  XSync(watch, True);
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash"}, options_, home_ / "log"));
  std::vector<std::string> mapped;
  auto has = [&](const char* name) { return std::find(mapped.begin(), mapped.end(), name) != mapped.end(); };
  cvtest::WaitUntil(
      [&] {
        while (XPending(watch)) {
          XEvent e;
          XNextEvent(watch, &e);
          XClassHint hint{};
          if (e.type != MapNotify || !XGetClassHint(watch, e.xmap.window, &hint)) continue;
          if (hint.res_name) mapped.push_back(hint.res_name);
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
        return has("vellumoComponentBar") || !run.Running();
      },
      20000);
  XCloseDisplay(watch);
  ASSERT_TRUE(has("vellumoComponentBar")) << run.Output();
  auto at = [&](const char* name) { return std::find(mapped.begin(), mapped.end(), name) - mapped.begin(); };
  ASSERT_TRUE(has("Skeinwalk"));
  EXPECT_LT(at("Skeinwalk"), at("vellumoComponentBar"));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
}

TEST_F(Program, ClosingTheLastWindowEndsTheProgram) {
  // A shown floating Component Bar would count as a window of its own.
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                              << "user_pref(\"taskbar.floating\", false);\n";
  cvtest::ProgramRun run;
  Window w = StartProgram(&run);
  ASSERT_NE(w, None) << run.Output();
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &e);
  XSync(display_, False);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
  EXPECT_EQ(LockLink(), "");
}

// The splash page comes up in the first window (its title shows it); a key
// press ends it and the window moves on to the second page while the
// program goes on into its main loop. A URL on the command line keeps it away.
TEST_F(Program, StartUpSplashInTheFirstWindow) {
  cvtest::ProgramRun run;
  Window w = StartProgram(&run, {}, true);
  ASSERT_NE(w, None) << run.Output();
  auto title = [&] { return Property(w, XA_WM_NAME); };
  ASSERT_TRUE(cvtest::WaitUntil([&] { return title() == "Corvanis: Corvanis 4.73"; }, 10000)) << title();
  std::string out;
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  KeyCode space = XKeysymToKeycode(display_, XK_space);
  XTestFakeKeyEvent(display_, space, True, 0);
  XTestFakeKeyEvent(display_, space, False, 0);
  XSync(display_, False);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return title() == "Corvanis: Welcome to Corvanis"; }, 10000)) << title();
  EXPECT_EQ(Remote({"-remote", "quit()"}, &out), 0) << out;
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();

  // A document asked for by remote control ends the splash; no second page
  // replaces it.
  std::ofstream((home_ / "page.html").c_str()) << "<HTML><HEAD><TITLE>Local page</TITLE></HEAD></HTML>";
  cvtest::ProgramRun asked;
  w = StartProgram(&asked, {}, true);
  ASSERT_NE(w, None) << asked.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return title() == "Corvanis: Corvanis 4.73"; }, 10000)) << title();
  EXPECT_EQ(Remote({"-remote", "openURL(file:" + home_ / "page.html" + ")"}, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return title() == "Corvanis: Local page"; }, 10000)) << title();
  // A key now goes to the window: a splash still running would take it as
  // its end and load its second page.
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XTestFakeKeyEvent(display_, space, True, 0);
  XTestFakeKeyEvent(display_, space, False, 0);
  XSync(display_, False);
  EXPECT_EQ(Remote({"-remote", "ping()"}, &out), 0) << out;
  EXPECT_FALSE(cvtest::WaitUntil([&] { return title() != "Corvanis: Local page"; }, 1500)) << title();
  asked.Signal(SIGTERM);
  EXPECT_EQ(asked.Wait(10000), 0);

  cvtest::ProgramRun given;
  std::ofstream((home_ / "x.html").c_str()) << "<TITLE>x</TITLE>";
  w = StartProgram(&given, {home_ / "x.html"}, true);
  ASSERT_NE(w, None) << given.Output();
  EXPECT_EQ(Remote({"-remote", "ping()"}, &out), 0) << out;  // already in the main loop
  // The window shows the page asked for, not the splash.
  EXPECT_TRUE(cvtest::WaitUntil([&] { return title() == "Corvanis: x"; }, 10000)) << title();
  given.Signal(SIGTERM);
  EXPECT_EQ(given.Wait(10000), 0);
}

// A new profile's security files are made once the first window is up,
// while the program runs (not only at its end), and no cache index is made
// before a document is stored.
TEST_F(Program, ANewProfilesSecurityFilesFollowTheFirstWindow) {
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run), None) << run.Output();
  for (const char* name : {"cert7.db", "key3.db", "secmodule.db"})
    EXPECT_TRUE(cvtest::WaitUntil(
        [&] { return access((home_ / (std::string(".corvanis/") + name)).c_str(), F_OK) == 0; }, 10000))
        << name;
  EXPECT_NE(access((home_ / ".corvanis/index.db").c_str(), F_OK), 0);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
}

// Their syncs wait for the first page: while it still arrives (a server
// that sends it slowly) none of them is there, and they come once it is in.
// So do the notices of the new cache and archive directories.
TEST_F(Program, ANewProfilesSecurityFilesAndNoticesWaitForTheFirstPage) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"limit_rate 2k;"})) << nginx.error();
  std::string page = "<html><head><title>Slow page</title></head><body>";
  while (page.size() < 8000) page += "<p>A line of the slow page.</p>\n";
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/slow.html", page + "</body></html>\n"));
  cvtest::ProgramRun run;
  Window w = StartProgram(&run, {nginx.url() + "/slow.html"});
  ASSERT_NE(w, None) << run.Output();
  auto files = [&] {
    int made = 0;
    for (const char* name : {"cert7.db", "key3.db", "secmodule.db"})
      made += access((home_ / (std::string(".corvanis/") + name)).c_str(), F_OK) == 0;
    return made;
  };
  // The head came in its first bytes; the rest takes seconds more.
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Property(w, XA_WM_NAME) == "Corvanis: Slow page"; }, 20000))
      << Property(w, XA_WM_NAME);
  EXPECT_EQ(files(), 0);
  EXPECT_EQ(cvtest::ViewableTopLevel(display_, "error_popup"), None);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return files() == 3; }, 30000)) << files();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "error_popup") != None; }, 10000));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
}

// A new profile's cache directory is made at the first window; the
// documents of that first session are stored there, not in the temporary
// directory.
TEST_F(Program, ANewProfilesFirstPagesAreCachedInItsCacheDirectory) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/kept.html", "<html><head><title>Kept page</title></head></html>\n"));
  cvtest::ProgramRun run;
  Window w = StartProgram(&run, {nginx.url() + "/kept.html"});
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Property(w, XA_WM_NAME) == "Corvanis: Kept page"; }, 20000))
      << Property(w, XA_WM_NAME);
  const std::string cache = home_ / ".corvanis/cache";
  auto stored = [&] {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(cache, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file(error) && cvtest::ReadFile(it->path().string()).find("Kept page") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(cvtest::WaitUntil(stored, 10000)) << "no cache file under " << cache;
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
}

// Quitting shuts the network library down: the disk cache's index gets its
// counters and name written and is closed.
TEST_F(Program, QuitClosesTheDiskCacheIndex) {
  // A new profile makes its index with the first document stored: this one
  // has one already (empty, so made again at start-up).
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream((home_ / ".corvanis/index.db").c_str()).flush();
  cvtest::ProgramRun run;
  ASSERT_NE(StartProgram(&run), None) << run.Output();
  std::string out;
  EXPECT_EQ(Remote({"-remote", "quit()"}, &out), 0) << out;
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
  std::string index = cvtest::ReadFile(home_ / ".corvanis/index.db");
  EXPECT_NE(index.find("INT_DiskCacheSize"), std::string::npos);
  EXPECT_NE(index.find("Corvanis Internal Disk Cache"), std::string::npos);
}

// Roaming end runs before the preference file is written: a roaming
// password is kept only when the user asked for it to be saved.
TEST_F(Program, RoamingPasswordIsWrittenOnlyWhenItIsToBeSaved) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "not saved");
    mkdir((home_ / ".corvanis").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"  // the first line is kept as the header
        << "user_pref(\"li.login.password\", \"hunter2\");\n"
        << "user_pref(\"li.login.save_password\", " << (save ? "true" : "false") << ");\n";
    cvtest::ProgramRun run;
    ASSERT_NE(StartProgram(&run), None) << run.Output();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(10000), 0) << run.Output();
    std::string prefs = cvtest::ReadFile(home_ / ".corvanis/preferences.js");
    EXPECT_EQ(prefs.find("hunter2") != std::string::npos, save) << prefs;
  }
}

// An older version's settings reach the new preference file at the first
// start; once that file exists the old one is read no more.
TEST_F(Program, OlderPreferenceFileIsImportedOnce) {
  ASSERT_TRUE(cvtest::WriteFile(home_ / ".corvanis-preferences",
                                "# Corvanis Preferences\n"
                                "EMAIL_ADDRESS: old@example.org\n"
                                "SOCKET_BUFFER_SIZE: 48\n"
                                "POP3_MSG_SIZE_LIMIT: -75\n"));
  cvtest::ProgramRun first;
  ASSERT_TRUE(first.Start({kProgram, "-no-about-splash"}, options_, home_ / "log-import"));
  // Asked whether the old files may go; closing the question answers no.
  Window question = None;
  cvtest::WaitUntil(
      [&] { return (question = cvtest::FindWindowNamed(display_, "Corvanis: Question")) != None || !first.Running(); },
      30000);
  ASSERT_NE(question, static_cast<Window>(None)) << first.Output();
  cvtest::SendDeleteWindow(display_, question);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return VersionWindow() != None || !first.Running(); }, 30000)) << first.Output();
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10000), 0) << first.Output();
  std::string prefs = cvtest::ReadFile(home_ / ".corvanis/preferences.js");
  EXPECT_NE(prefs.find("user_pref(\"mail.identity.useremail\", \"old@example.org\");"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("user_pref(\"network.tcpbufsize\", 49152);"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("user_pref(\"mail.max_size\", 75);"), std::string::npos) << prefs;
  struct stat st;
  EXPECT_EQ(stat((home_ / ".corvanis-preferences").c_str(), &st), 0);  // not deleted: the user said no

  ASSERT_TRUE(
      cvtest::WriteFile(home_ / ".corvanis/preferences", "# Corvanis Preferences\nEMAIL_ADDRESS: newer@example.org\n"));
  cvtest::ProgramRun second;
  ASSERT_NE(StartProgram(&second), None) << second.Output();
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(10000), 0) << second.Output();
  prefs = cvtest::ReadFile(home_ / ".corvanis/preferences.js");
  EXPECT_NE(prefs.find("old@example.org"), std::string::npos) << prefs;
  EXPECT_EQ(prefs.find("newer@example.org"), std::string::npos) << prefs;
}

// An old file whose copy could not be made is the only copy left: the start
// says so and does not offer to delete it.
TEST_F(Program, AnOldFileThatCouldNotBeCopiedIsNotOfferedForDeletion) {
  mkdir((home_ / ".corvanis").c_str(), 0700);
  // The new name leads into a directory that is not there.
  ASSERT_EQ(symlink((home_ / "gone/bookmarks.html").c_str(), (home_ / ".corvanis/bookmarks.html").c_str()), 0);
  const std::string bookmarks = "<!DOCTYPE BOOKMARK-FILE>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n</DL><p>\n";
  ASSERT_TRUE(cvtest::WriteFile(home_ / ".corvanis-bookmarks.html", bookmarks));
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash"}, options_, home_ / "log-copy"));
  Window question = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        question = cvtest::FindWindowNamed(display_, "Corvanis: Question");
        return question != None || VersionWindow() != None || !run.Running();
      },
      30000))
      << run.Output();
  EXPECT_EQ(question, static_cast<Window>(None)) << "asked to delete the only copy";
  if (question != None) cvtest::SendDeleteWindow(display_, question);  // "no"
  ASSERT_TRUE(cvtest::WaitUntil([&] { return VersionWindow() != None || !run.Running(); }, 30000)) << run.Output();
  EXPECT_NE(cvtest::ViewableTopLevel(display_, "error_popup"), static_cast<Window>(None)) << "not told";
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
  EXPECT_EQ(cvtest::ReadFile(home_ / ".corvanis-bookmarks.html"), bookmarks);
}

RoamingStart Program::RunWithRoamingServerGone() {
  cvtest::ProgramRun run;
  RoamingStart start;
  mkdir((home_ / ".corvanis").c_str(), 0700);
  EXPECT_TRUE(cvtest::WriteFile(home_ / ".corvanis/preferences.js",
                                std::string("// Corvanis User Preferences\n"
                                            "user_pref(\"li.enabled\", true);\n"
                                            "user_pref(\"li.protocol\", \"http\");\n"
                                            "user_pref(\"li.server.http.baseURL\", \"http://127.0.0.1:1/\");\n"
                                            "user_pref(\"li.login.name\", \"ann\");\n"
                                            "user_pref(\"li.login.password\", \"") +
                                    kSavedRoamingPassword +
                                    "\");\n"
                                    "user_pref(\"li.login.save_password\", true);\n"));
  EXPECT_TRUE(run.Start({kProgram, "-no-about-splash"}, options_, home_ / "log-roam"));
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        if (VersionWindow() != None || !run.Running()) return true;
        if (Window w = cvtest::ViewableTopLevel(display_, "error_popup")) {
          cvtest::SendDeleteWindow(display_, w);
          ++start.alerts;
        }
        if (Window w = cvtest::ViewableTopLevel(display_, "liLogin_popup")) {
          cvtest::SendDeleteWindow(display_, w);  // a cancel
          ++start.logins;
        }
        return false;
      },
      60000))
      << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
  start.output = run.Output();
  return start;
}

// Roaming on, its server gone: the start tells so and goes on. The windows
// of that start come before the rest of the windows, and nothing of theirs
// reaches stderr.
TEST_F(Program, ARoamingServerGoneAtStartIsToldQuietly) {
  RoamingStart start = RunWithRoamingServerGone();
  EXPECT_GT(start.alerts, 0);
  EXPECT_EQ(start.output.find("Actions not found"), std::string::npos) << start.output;
}

// A server that is not there says nothing of the password: the saved one
// stays, and the login is not asked again.
TEST_F(Program, ARoamingServerGoneAtStartKeepsTheSavedPassword) {
  EXPECT_EQ(RunWithRoamingServerGone().logins, 0);
  std::string prefs = cvtest::ReadFile(home_ / ".corvanis/preferences.js");
  EXPECT_NE(prefs.find(std::string("user_pref(\"li.login.password\", \"") + kSavedRoamingPassword + "\");"),
            std::string::npos)
      << prefs;
}

// A page named by remote control is read from its file through the network
// library while the main loop serves the load: its title reaches the window.
TEST_F(Program, RemoteOpenURLLoadsALocalFileIntoTheWindow) {
  std::ofstream((home_ / "page.html").c_str()) << "<HTML><HEAD><TITLE>Local page</TITLE></HEAD><BODY>x</BODY></HTML>";
  cvtest::ProgramRun run;
  Window w = StartProgram(&run);
  ASSERT_NE(w, None) << run.Output();
  std::string out;
  EXPECT_EQ(Remote({"-remote", "openURL(file:" + home_ / "page.html" + ")"}, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Property(w, XA_WM_NAME) == "Corvanis: Local page"; }, 10000))
      << Property(w, XA_WM_NAME);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0) << run.Output();
}

TEST_F(Program, ForeignRemoteLockIsWaitedFor) {
  cvtest::ProgramRun run;
  Window w = StartProgram(&run);
  ASSERT_NE(w, None) << run.Output();
  const char* foreign = "pid1@elsewhere";
  XChangeProperty(display_, w, atoms_[1], XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(foreign), static_cast<int>(strlen(foreign)));
  XSync(display_, False);
  cvtest::ProgramRun client;
  ASSERT_TRUE(client.Start({kProgram, "-remote", "ping()"}, options_, home_ / "client.txt"));
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return client.Output().find("is locked by pid1@elsewhere; waiting...") != std::string::npos; }, 10000))
      << client.Output();
  EXPECT_TRUE(client.Running());
  XDeleteProperty(display_, w, atoms_[1]);
  XSync(display_, False);
  EXPECT_EQ(client.Wait(10000), 0) << client.Output();
  EXPECT_NE(client.Output().find("corvanis: obtained lock.\n"), std::string::npos) << client.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(10000), 0);
}

// A stand-in server window: the test reads the command the client wrote.
class FakeServer : public Program {
 protected:
  Window MakeWindow() {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(display_, w, atoms_[0], XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("4.73"), 4);
    XSelectInput(display_, w, PropertyChangeMask);
    XSync(display_, False);
    return w;
  }
  std::string NextCommand(Window w) {
    std::string c;
    cvtest::WaitUntil([&] { return !(c = Property(w, atoms_[2])).empty(); }, 10000);
    XDeleteProperty(display_, w, atoms_[2]);
    XSync(display_, False);
    return c;
  }
  void Answer(Window w, const char* text) {
    XChangeProperty(display_, w, atoms_[3], XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(strlen(text)));
    XSync(display_, False);
    // The client reads and deletes each answer before the next one comes.
    cvtest::WaitUntil([&] { return Property(w, atoms_[3]).empty(); }, 10000);
  }
};

TEST_F(FakeServer, NoRaiseRewritesAndAnswersDecideTheStatus) {
  Window w = MakeWindow();
  char id[32];
  snprintf(id, sizeof id, "0x%lx", w);
  cvtest::ProgramRun client;
  ASSERT_TRUE(client.Start(
      {kProgram, "-id", id, "-noraise", "-remote", "openURL(http://a/)", "-remote", "ping()", "-raise", "-remote", "x"},
      options_, home_ / "fake.txt"));
  EXPECT_EQ(NextCommand(w), "openURL(http://a/, noraise)");
  Answer(w, "101 working");
  Answer(w, "200 executed command: openURL(http://a/)");
  EXPECT_EQ(NextCommand(w), "ping(noraise)");
  Answer(w, "200 ok");
  EXPECT_EQ(NextCommand(w), "x");
  Answer(w, "502 no appropriate window for x");
  EXPECT_EQ(client.Wait(10000), 5) << client.Output();
  EXPECT_NE(client.Output().find("corvanis: working\n"), std::string::npos) << client.Output();
  EXPECT_NE(client.Output().find("corvanis: no appropriate window for x\n"), std::string::npos);
  EXPECT_EQ(Property(w, atoms_[1]), "");  // unlocked after a failure other than 6
}

TEST_F(FakeServer, WindowDestroyedDuringACommandGivesSix) {
  Window w = MakeWindow();
  char id[32];
  snprintf(id, sizeof id, "0x%lx", w);
  cvtest::ProgramRun client;
  ASSERT_TRUE(client.Start({kProgram, "-id", id, "-remote", "ping()"}, options_, home_ / "gone.txt"));
  EXPECT_EQ(NextCommand(w), "ping()");
  XDestroyWindow(display_, w);
  XSync(display_, False);
  EXPECT_EQ(client.Wait(10000), 6);
  EXPECT_NE(client.Output().find("was destroyed."), std::string::npos) << client.Output();
}

TEST_F(Program, LosingTheDisplayExitsWithMinusOne) {
  cvtest::Xvfb own;
  ASSERT_TRUE(own.Start());
  options_.display = own.display();
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram}, options_, home_ / "xio.txt"));
  ASSERT_TRUE(cvtest::WaitUntil([&] { return !LockLink().empty(); }, 15000)) << run.Output();
  // The display goes away only once the program has a window on it: before
  // that, losing it is a failure to start, not the lost connection.
  Display* watch = XOpenDisplay(own.display().c_str());
  ASSERT_NE(watch, nullptr);
  auto anyMapped = [&] {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    bool mapped = false;
    if (XQueryTree(watch, DefaultRootWindow(watch), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !mapped; ++i) {
        XWindowAttributes a;
        mapped = XGetWindowAttributes(watch, kids[i], &a) && a.map_state == IsViewable;
      }
      if (kids) XFree(kids);
    }
    return mapped;
  };
  ASSERT_TRUE(cvtest::WaitUntil(anyMapped, 30000)) << run.Output();
  XCloseDisplay(watch);
  own.Stop();
  EXPECT_EQ(run.Wait(10000), 255) << run.Output();
  EXPECT_EQ(LockLink(), "");
}

}  // namespace
