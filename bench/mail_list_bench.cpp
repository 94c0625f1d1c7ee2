// The message-list window against Claws Mail on one Xvfb: from the start
// of the program to a stable screen showing the Inbox list, both sides
// opening the same 10,000-message mbox, then the same 50,000-message one
// (which our window lists through its stepped list job), as their Inbox for
// the first time (a fresh copy and a fresh profile each run), and the same
// with an empty Inbox, which is what start-up alone costs each side.
//
//   build/default/bench/mail_list_bench [--rounds=N]
// Goal: both lists within Claws Mail's time.
//
// Claws Mail reads the mbox in place through its mailmbox plugin. The
// screen counts as stable once it has not changed for kQuietMs; the time is
// that of its last change. Before a time counts, each side shows that it
// holds the list: our window's title names the first message's subject
// (the list filled and its first line selected), and Claws Mail's running
// instance answers --status with the folder's message count. Claws Mail
// answers that only once its listing is done and draws the list after it,
// so a check that had to wait counts at its end, and a screen that changed
// during the check must be still again before a time counts. Both sides run
// in turns (one of each per box a round, each side first in every other
// round, after a round of empty Inboxes that is not counted); the figures
// are each side's medians.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "bench/mboxgen.h"
#include "bench/ratio_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kProgram = CV_CORVANIS;
constexpr int kCounts[] = {10000, 50000};
constexpr int kQuietMs = 2000;
constexpr int kTimeoutMs = 180000;

cvtest::Xvfb* g_xvfb = nullptr;
Display* g_display = nullptr;
std::string g_claws, g_plugin;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A digest of the whole screen.
size_t ScreenDigest() {
  int w = DisplayWidth(g_display, DefaultScreen(g_display)), h = DisplayHeight(g_display, DefaultScreen(g_display));
  XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return 0;
  size_t digest =
      std::hash<std::string_view>{}(std::string_view(image->data, static_cast<size_t>(image->bytes_per_line) * h));
  XDestroyImage(image);
  return digest;
}

// Titles of the mapped top-level windows whose resource class is cls and
// whose resource name or title holds named.
std::vector<std::string> Titles(const std::string& cls, const std::string& named = "") {
  std::vector<std::string> out;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(g_display, DefaultRootWindow(g_display), &root, &parent, &kids, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XClassHint hint{};
    XWindowAttributes a;
    if (!XGetClassHint(g_display, kids[i], &hint)) continue;
    bool match = hint.res_class && cls == hint.res_class && XGetWindowAttributes(g_display, kids[i], &a) &&
                 a.map_state == IsViewable;
    std::string resName = hint.res_name ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    char* name = nullptr;
    std::string title;
    if (match && XFetchName(g_display, kids[i], &name) && name) {
      title = name;
      XFree(name);
    }
    if (match && (resName.find(named) != std::string::npos || title.find(named) != std::string::npos))
      out.push_back(title);
  }
  if (kids) XFree(kids);
  return out;
}

bool AnyTitleHas(const std::string& cls, const std::string& named, const std::string& text) {
  for (const std::string& t : Titles(cls, named))
    if (t.find(text) != std::string::npos) return true;
  return false;
}

bool HasWindow(const std::string& cls, const std::string& named) { return !Titles(cls, named).empty(); }

void Stop(cvtest::ProgramRun* run) {
  run->Signal(SIGTERM);
  if (run->Wait(10000) < 0) {
    run->Signal(SIGKILL);
    run->Wait(10000);
  }
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in && out.good();
}

// The first message's subject, as our window's title shows it.
std::string FirstSubject(const std::string& mbox) {
  std::ifstream in(mbox);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Subject: ", 0) == 0) return line.substr(9);
  return "";
}

struct Side {
  const char* name;
  std::string cls;     // resource class of its windows
  std::string window;  // what the main window's resource name or title holds
  // Writes the profile under home for an Inbox copied from mbox; the argv.
  std::function<std::vector<std::string>(const cvtest::TempDir& home, const std::string& mbox)> prepare;
  // Whether the stable screen shows the list of an mbox of count messages.
  std::function<bool(const cvtest::TempDir& home, int count)> shows;
};

std::string g_firstSubject;

Side Ours() {
  Side s{"corvanis", "Corvanis", "MailThread", nullptr, nullptr};
  s.prepare = [](const cvtest::TempDir& home, const std::string& mbox) {
    mkdir((home / "Mail").c_str(), 0700);
    CopyFile(mbox, home / "Mail/Inbox");
    cvtest::WriteFile(home / ".corvanis/preferences.js",
                      "// Corvanis User Preferences\n"
                      "user_pref(\"taskbar.floating\", false);\n"
                      "user_pref(\"mail.directory\", \"" +
                          (home / "Mail") + "\");\n");
    return std::vector<std::string>{kProgram, "-mail"};
  };
  s.shows = [](const cvtest::TempDir&, int count) {
    // With an empty Inbox nothing is selected, so the title names no message.
    return count == 0 || AnyTitleHas("Corvanis", "MailThread", g_firstSubject);
  };
  return s;
}

Side Claws() {
  Side s{"claws", "Claws-mail", "Claws Mail", nullptr, nullptr};
  s.prepare = [](const cvtest::TempDir& home, const std::string& mbox) {
    std::string cfg = home / "claws", box = home / "mbox";
    mkdir(cfg.c_str(), 0700);
    mkdir(box.c_str(), 0700);
    mkdir((home / ".cache").c_str(), 0700);
    CopyFile(mbox, box + "/inbox");
    for (const char* f : {"sent", "queue", "draft", "trash"}) cvtest::WriteFile(box + "/" + f, "");
    // An account of its own keeps the first-run wizard away; the plugin
    // reads the mbox where it is.
    cvtest::WriteFile(cfg + "/accountrc",
                      "[Account: 1]\naccount_name=bench\nis_default=1\nname=Bench\naddress=bench@example.org\n"
                      "protocol=5\n");
    cvtest::WriteFile(cfg + "/clawsrc", "[Common]\n[Plugins_GTK3]\n" + g_plugin + "\n");
    cvtest::WriteFile(cfg + "/folderlist.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderlist>\n"
                      "<folder type=\"mailmbox\" name=\"bench\" path=\"" +
                          box +
                          "\" collapsed=\"0\">\n"
                          "<folderitem type=\"inbox\" name=\"inbox\" path=\"inbox\" threaded=\"1\" />\n"
                          "<folderitem type=\"outbox\" name=\"sent\" path=\"sent\" />\n"
                          "<folderitem type=\"queue\" name=\"queue\" path=\"queue\" />\n"
                          "<folderitem type=\"draft\" name=\"draft\" path=\"draft\" />\n"
                          "<folderitem type=\"trash\" name=\"trash\" path=\"trash\" />\n"
                          "</folder>\n</folderlist>\n");
    // A blinking cursor would keep the screen from ever being stable.
    cvtest::WriteFile(home / ".config/gtk-3.0/settings.ini", "[Settings]\ngtk-cursor-blink = false\n");
    return std::vector<std::string>{g_claws, "--alternate-config-dir", cfg, "--select", "#mailmbox/bench/inbox"};
  };
  s.shows = [](const cvtest::TempDir& home, int count) {
    cvtest::ProgramRun::Options o;
    o.display = g_xvfb->display();
    o.home = home.path();
    std::string out;
    if (cvtest::RunProgram({g_claws, "--alternate-config-dir", home / "claws", "--status", "#mailmbox/bench/inbox"}, o,
                           &out, 30000) != 0)
      return false;
    // "new unread total"
    std::istringstream fields(out);
    long n = -1, u = -1, total = -1;
    fields >> n >> u >> total;
    return total == count;
  };
  return s;
}

// Seconds from the start to the screen's last change before kQuietMs of
// stillness, or -1 (why on stderr).
double TimeToStable(const Side& side, const std::string& mbox, int count) {
  if (HasWindow(side.cls, side.window)) {
    fprintf(stderr, "a window of %s is still up\n", side.name);
    return -1;
  }
  cvtest::TempDir home(side.name);
  mkdir((home / ".corvanis").c_str(), 0700);
  std::vector<std::string> argv = side.prepare(home, mbox);
  cvtest::ProgramRun::Options o;
  o.display = g_xvfb->display();
  o.home = home.path();
  cvtest::ProgramRun run;
  size_t last = ScreenDigest();
  auto start = Clock::now();
  if (!run.Start(argv, o, home / "log")) return -1;
  auto changed = start, checked = start;
  constexpr auto kRecheck = std::chrono::milliseconds(250);
  bool mapped = false, failed = false;
  double result = -1;
  while (Clock::now() - start < std::chrono::milliseconds(kTimeoutMs)) {
    if (!run.Running()) {
      fprintf(stderr, "%s ended: %s\n", side.name, run.Output().c_str());
      break;
    }
    size_t now = ScreenDigest();
    auto at = Clock::now();
    if (now != last) {
      last = now;
      changed = at;
      failed = false;
    }
    mapped = mapped || HasWindow(side.cls, side.window);
    if (mapped && at - changed >= std::chrono::milliseconds(kQuietMs) && at - checked >= kRecheck) {
      const bool shown = side.shows(home, count);
      checked = Clock::now();
      // A side busy listing answers its check only when done, and draws
      // the list after: a screen that changed meanwhile is not the one
      // that holds the list yet.
      const size_t after = ScreenDigest();
      if (after != last) {
        last = after;
        changed = checked;
        failed = true;
        continue;
      }
      if (shown) {
        // Shown only after a check that failed on this still screen, or
        // by a check that had to wait: the work ended in between, so the
        // end of the check counts.
        const bool waited = checked - at > std::chrono::seconds(1);
        result = Seconds((failed || waited ? checked : changed) - start);
        break;
      }
      failed = true;
    }
    usleep(20000);
  }
  if (result < 0 && run.Running()) {
    std::string titles;
    for (const std::string& t : Titles(side.cls)) titles += " \"" + t + "\"";
    fprintf(stderr,
            "%s did not show the list of %d messages (its windows:%s; wanted \"%s\"; %s, last change %.1f s ago)\n",
            side.name, count, titles.c_str(), g_firstSubject.c_str(), mapped ? "mapped" : "not mapped",
            Seconds(Clock::now() - changed));
  }
  Stop(&run);
  cvtest::WaitUntil([&] { return !HasWindow(side.cls, side.window); }, 20000);
  return result;
}

struct Figures {
  std::vector<double> ours, peer;
};
// The empty Inbox first, then one per entry of kCounts.
struct Box {
  std::string path;
  int count;
  Figures figures;
};
std::vector<Box> g_boxes;

bool Measure(int rounds) {
  Side sides[] = {Ours(), Claws()};
  for (int round = 0; round <= rounds; ++round)
    for (Box& box : g_boxes) {
      // The round not counted starts each side once, on the empty Inbox:
      // what the first start of a program warms is the same for every box.
      if (round == 0 && box.count != 0) continue;
      for (int k = 0; k < 2; ++k) {
        // Each side first in every other round.
        const int s = round % 2 == 0 ? k : 1 - k;
        double t = TimeToStable(sides[s], box.path, box.count);
        if (t < 0) return false;
        fprintf(stderr, "round %d, %s, %d-message Inbox: %.0f ms\n", round, sides[s].name, box.count, t * 1000);
        if (round == 0) continue;
        (s == 0 ? box.figures.ours : box.figures.peer).push_back(t);
      }
    }
  return true;
}

// The table shows the medians the closing lines give.
void Replay(benchmark::State& state, const std::vector<double>* times) {
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*times));
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: counted rounds (default 6: a list of 50,000 takes from 1.2
  // to 2.3 s a start, and three medians of three did not repeat).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 6);
  benchmark::Initialize(&argc, argv);
  g_claws = cvtest::FindProgram("claws-mail");
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/claws-mail/plugins", "/usr/lib/claws-mail/plugins"}) {
    struct stat st;
    std::string path = std::string(dir) + "/mailmbox.so";
    if (g_plugin.empty() && stat(path.c_str(), &st) == 0) g_plugin = path;
  }
  if (g_claws.empty() || g_plugin.empty()) {
    fprintf(stderr, "%s\n%s\n", cvtest::MissingProgram("claws-mail", "claws-mail").c_str(),
            cvtest::MissingProgram("mailmbox.so", "claws-mail-mailmbox-plugin").c_str());
    return 1;
  }
  cvtest::TempDir data("maillist");
  g_boxes.push_back(Box{data / "empty", 0, {}});
  bool written = cvtest::WriteFile(g_boxes.back().path, "");
  for (int count : kCounts) {
    g_boxes.push_back(Box{data / ("inbox" + std::to_string(count)), count, {}});
    written = written && mboxgen::MakeMailboxOfCount(g_boxes.back().path, count) == count;
  }
  if (!written) {
    fprintf(stderr, "could not write the mailboxes under %s\n", data.path().c_str());
    return 1;
  }
  // Every mbox begins with the same messages.
  g_firstSubject = FirstSubject(g_boxes[1].path);
  cvtest::Xvfb xvfb;
  if (!xvfb.Start("1024x768x24")) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("Xvfb", "xvfb").c_str());
    return 1;
  }
  g_xvfb = &xvfb;
  g_display = XOpenDisplay(xvfb.display().c_str());
  if (!g_display) return 1;
  // Windows come and go while the bench looks at them.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  if (!Measure(rounds)) {
    XCloseDisplay(g_display);
    return 1;
  }
  auto both = [](const char* tag, std::vector<double>* ours, std::vector<double>* peer) {
    benchmark::RegisterBenchmark((std::string("ours/") + tag).c_str(), Replay, ours)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("claws/") + tag).c_str(), Replay, peer)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  for (Box& box : g_boxes)
    both(box.count ? ("list_" + std::to_string(box.count)).c_str() : "empty_inbox", &box.figures.ours,
         &box.figures.peer);
  cvbench::RatioReporter reporter("claws", "mail list");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const Box& box : g_boxes) {
    const Figures& f = box.figures;
    std::printf("%d-message Inbox shown, %zu rounds in turns: median %.1f ms / claws %.1f ms = %.2f\n", box.count,
                f.ours.size(), cvbench::Median(f.ours) * 1000, cvbench::Median(f.peer) * 1000,
                cvbench::Median(f.ours) / cvbench::Median(f.peer));
  }
  XCloseDisplay(g_display);
  return 0;
}
