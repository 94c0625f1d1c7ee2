// The browser window against its peers on one Xvfb and one nginx on
// loopback, in the same run:
// - start of the program to the page painted (its 40 x 30 red picture on
//   the screen), against dillo showing the same page;
// - CPU of an open window showing the page, over 10 seconds, both sides;
// - a 100 MB Save As (Shift and a click on the link, the path typed into
//   the chooser, Return) from the press of Return to the whole file on
//   disk, against wget fetching the same file; both files compared.
//
//   build/default/bench/browser_bench [--rounds=N] [--before=PROGRAM] [--paint-only]
// --before=PROGRAM adds another build of this program as a third side of
// the painted rounds (in the same turns), to time a change against the
// build before it beside dillo; --paint-only leaves out the idle CPU and
// the Save As.
// Goals: painted within dillo's time, idle under 0.5 %, the save within
// 1.1x wget's time.
//
// Both sides run in turns (one of each per round, each first in every
// other round, after a round that is not counted), so a change of the
// machine's load falls on both; the table and the summary give medians and
// their ratios. A start to the page painted lies anywhere within a fifth of
// its median either way on a loaded machine, and a save's (memory-bound:
// its CPU time is its time) within a third, so it takes many rounds to hold
// the medians: 80 starts and 35 saves by default.
#include <benchmark/benchmark.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "bench/ratio_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kProgram = CV_CORVANIS;
constexpr long kBigBytes = 100L * 1024 * 1024;

cvtest::Xvfb* g_xvfb = nullptr;
cvtest::Nginx* g_nginx = nullptr;
Display* g_display = nullptr;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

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

std::string PageURL() { return g_nginx->url() + "/page.html"; }

cvtest::ProgramRun::Options Options(const cvtest::TempDir& home) {
  cvtest::ProgramRun::Options o;
  o.display = g_xvfb->display();
  o.home = home.path();
  return o;
}

// A home whose preferences keep the Component Bar docked (a floating one is
// a window of its own).
void PrepareHome(const cvtest::TempDir& home) {
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream(home / ".corvanis/preferences.js") << "// Corvanis User Preferences\n"
                                                   << "user_pref(\"taskbar.floating\", false);\n";
}

static bool Near(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d < -24 || d > 24) return false;
  }
  return true;
}

// Where the screen shows a box of 40 x 30 red pixels: the page's picture.
bool FindRedBox(int* x, int* y) {
  int w = DisplayWidth(g_display, DefaultScreen(g_display)), h = DisplayHeight(g_display, DefaultScreen(g_display));
  XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return false;
  auto red = [&](int i, int j) {
    return i >= 0 && j >= 0 && i < w && j < h && Near(XGetPixel(image, i, j) & 0xffffff, 0xff0000);
  };
  bool found = false;
  for (int j = 0; j + 30 <= h && !found; ++j)
    for (int i = 0; i + 40 <= w && !found; ++i) {
      if (!red(i, j) || red(i - 1, j) || red(i, j - 1) || !red(i + 39, j + 29)) continue;
      bool all = true;
      for (int yy = j; yy < j + 30 && all; yy += 3)
        for (int xx = i; xx < i + 40 && all; xx += 3) all = red(xx, yy);
      if (all && !red(i + 40, j) && !red(i, j + 30)) {
        *x = i, *y = j;
        found = true;
      }
    }
  XDestroyImage(image);
  return found;
}

// A pixel of the link colour in the rows above the picture.
bool FindLink(int fromY, int toY, int* x, int* y) {
  int w = DisplayWidth(g_display, DefaultScreen(g_display));
  fromY = std::max(0, fromY);
  if (toY <= fromY) return false;
  XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), 0, fromY, w, toY - fromY, AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int j = 0; j < toY - fromY && !found; ++j)
    for (int i = 0; i < w && !found; ++i)
      if (Near(XGetPixel(image, i, j) & 0xffffff, 0x0000ff)) *x = i, *y = j + fromY, found = true;
  XDestroyImage(image);
  return found;
}

std::string Title(Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(g_display, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

Window WindowTitledLike(const std::string& start) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  Window found = None;
  if (XQueryTree(g_display, DefaultRootWindow(g_display), &root, &parent, &kids, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (Title(kids[i]).rfind(start, 0) == 0 && XGetWindowAttributes(g_display, kids[i], &a) &&
          a.map_state == IsViewable)
        found = kids[i];
    }
    if (kids) XFree(kids);
  }
  return found;
}

void Key(KeySym sym, bool shift = false) {
  KeyCode code = XKeysymToKeycode(g_display, sym), shiftCode = XKeysymToKeycode(g_display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(g_display, shiftCode, True, 0);
  XTestFakeKeyEvent(g_display, code, True, 0);
  XTestFakeKeyEvent(g_display, code, False, 0);
  if (shift) XTestFakeKeyEvent(g_display, shiftCode, False, 0);
  XSync(g_display, False);
}

void Type(const std::string& text) {
  for (char ch : text) {
    KeySym sym = ch == '/'   ? XK_slash
                 : ch == '.' ? XK_period
                 : ch == '_' ? XK_underscore
                 : ch == '-' ? XK_minus
                             : XStringToKeysym(std::string(1, ch).c_str());
    KeyCode code = XKeysymToKeycode(g_display, sym);
    Key(sym, XkbKeycodeToKeysym(g_display, code, 0, 0) != sym);
  }
}

long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime + stime;
}

void Stop(cvtest::ProgramRun* run) {
  run->Signal(SIGTERM);
  if (run->Wait(5000) < 0) {
    run->Signal(SIGKILL);
    run->Wait(5000);
  }
}

// Whether the 40 x 30 box at (x, y) is the red picture: one small image,
// cheap enough to ask for every millisecond.
bool RedBoxAt(int x, int y) {
  XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), x, y, 40, 30, AllPlanes, ZPixmap);
  if (!image) return false;
  bool all = true;
  for (int j = 0; j < 30 && all; j += 3)
    for (int i = 0; i < 40 && all; i += 3) all = Near(XGetPixel(image, i, j) & 0xffffff, 0xff0000);
  all = all && Near(XGetPixel(image, 39, 29) & 0xffffff, 0xff0000);
  XDestroyImage(image);
  return all;
}

// Where a side showed its picture last (each side's window comes up at the
// same place every round).
struct Spot {
  bool known = false;
  int x = 0, y = 0;
};

// Seconds from the start to the page's picture on the screen (the program
// then left running in *run), or -1. A whole-screen scan takes some
// milliseconds of the X server's time and ours, so once a side's spot is
// known it is watched every millisecond, with a whole scan every 250 ms in
// case the picture moved.
double TimeToPainted(const std::vector<std::string>& argv, const cvtest::TempDir& home, cvtest::ProgramRun* run,
                     Spot* spot = nullptr) {
  int x, y;
  if (FindRedBox(&x, &y)) return -1;  // a window of the other side is still up
  auto start = Clock::now();
  if (!run->Start(argv, Options(home), home / "log")) return -1;
  auto lastScan = start;
  auto found = [&] {
    if (spot && spot->known && RedBoxAt(spot->x, spot->y)) return true;
    if (spot && spot->known && Clock::now() - lastScan < std::chrono::milliseconds(250)) return false;
    lastScan = Clock::now();
    if (!FindRedBox(&x, &y)) return false;
    if (spot) *spot = {true, x, y};
    return true;
  };
  auto end = start + std::chrono::seconds(30);
  bool shown = false;
  while (!(shown = found()) && run->Running() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(spot && spot->known ? 1 : 20));
  double seconds = Seconds(start);
  return shown && run->Running() ? seconds : -1;
}

struct Figures {
  std::vector<double> ours, peer;
};
Figures g_painted, g_idle, g_save;
std::vector<double> g_paintedBefore;

// In turns: start to painted, then 10 s of the open window's CPU, for
// each side.
// Side 2, when a build before is named, is that build.
void MeasurePaintAndIdle(int rounds, const std::string& dillo, const std::string& before, bool idleToo) {
  const char* names[] = {"corvanis", "dillo", "corvanis before"};
  Spot spots[3];
  const int sides = before.empty() ? 2 : 3;
  for (int round = 0; round <= rounds; ++round) {
    for (int turn = 0; turn < sides; ++turn) {
      // The second start of a round finds the server as the first left it.
      const int side = round % 2 ? sides - 1 - turn : turn;
      cvtest::TempDir home(side == 1 ? "dillo" : "ours");
      PrepareHome(home);
      cvtest::ProgramRun run;
      std::vector<std::string> argv =
          side == 1 ? std::vector<std::string>{dillo, PageURL()}
                    : std::vector<std::string>{side == 0 ? kProgram : before, "-no-about-splash", PageURL()};
      double painted = TimeToPainted(argv, home, &run, &spots[side]);
      if (painted < 0) {
        fprintf(stderr, "%s did not paint the page\n", names[side]);
        Stop(&run);
        return;
      }
      if (side == 2) {
        Stop(&run);
        int x, y;
        cvtest::WaitUntil([&] { return !FindRedBox(&x, &y); }, 10000);
        if (round > 0) g_paintedBefore.push_back(painted);
        continue;
      }
      double idle = -1;
      if (round == rounds && idleToo) {  // the last round also idles
        std::this_thread::sleep_for(std::chrono::seconds(2));
        long before = CpuTicks(run.pid());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        long after = CpuTicks(run.pid());
        if (before >= 0 && after >= 0)
          idle = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / 10.0;
      }
      Stop(&run);
      int x, y;
      cvtest::WaitUntil([&] { return !FindRedBox(&x, &y); }, 10000);
      if (round == 0) continue;
      (side == 0 ? g_painted.ours : g_painted.peer).push_back(painted);
      if (idle >= 0) (side == 0 ? g_idle.ours : g_idle.peer).push_back(idle);
    }
  }
}

// The CPU both sides of the save run on, or -1.
int g_saveOn = -1;

// wget's fetch of the big file: wall seconds, its CPU seconds in *cpu.
double WgetFetch(const std::string& wget, const std::string& out, double* cpu) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (g_saveOn >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(g_saveOn, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    execl(wget.c_str(), wget.c_str(), "-q", "-O", out.c_str(), (g_nginx->url() + "/big.bin").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  double wall = Seconds(start);
  *cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  return wall;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
  return fa.eof() && fb.eof();
}

// In turns: our Save As of the link and wget's fetch, each first in every
// other round; our front end's CPU during the save in g_saveCpu.
std::vector<double> g_saveCpu, g_wgetCpu;
void MeasureSaves(int rounds, const std::string& wget) {
  cvtest::TempDir home("save");
  PrepareHome(home);
  cvtest::ProgramRun run;
  // Our program and every wget on one CPU (this process and the servers
  // where they were): a save is a copy bound by the CPU it gets, and one
  // program kept for all rounds stayed where it started, with whatever
  // else ran there, while each wget started elsewhere.
  cpu_set_t mine;
  bool pinned = sched_getaffinity(0, sizeof mine, &mine) == 0 && (g_saveOn = cvbench::PinToOneCpu()) >= 0;
  double painted = TimeToPainted({kProgram, "-no-about-splash", PageURL()}, home, &run);
  if (pinned) sched_setaffinity(0, sizeof mine, &mine);
  int x = 0, y = 0, linkX = 0, linkY = 0;
  if (painted < 0 || !FindRedBox(&x, &y) || !FindLink(y - 60, y, &linkX, &linkY)) {
    fprintf(stderr, "the page with the link was not shown\n");
    Stop(&run);
    return;
  }
  for (int round = 0; round <= rounds; ++round) {
    std::string ours = home / ("ours" + std::to_string(round) + ".bin");
    std::string peer = home / ("wget" + std::to_string(round) + ".bin");
    // wget first in every other round: the second transfer of a round finds
    // the page cache as the first left it.
    double wgetCpu = 0, wgetSeconds = -1;
    if (round % 2) wgetSeconds = WgetFetch(wget, peer, &wgetCpu);
    XTestFakeMotionEvent(g_display, -1, linkX + 2, linkY + 2, 0);
    KeyCode shift = XKeysymToKeycode(g_display, XK_Shift_L);
    XTestFakeKeyEvent(g_display, shift, True, 0);
    XTestFakeButtonEvent(g_display, 1, True, 0);
    XTestFakeButtonEvent(g_display, 1, False, 0);
    XTestFakeKeyEvent(g_display, shift, False, 0);
    XSync(g_display, False);
    Window chooser = None;
    if (!cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000)) {
      fprintf(stderr, "no Save As chooser: %s\n", run.Output().c_str());
      break;
    }
    XSetInputFocus(g_display, chooser, RevertToParent, CurrentTime);
    for (int i = 0; i < 300; ++i) Key(XK_BackSpace);
    Type(ours);
    long before = CpuTicks(run.pid());
    auto start = Clock::now();
    Key(XK_Return);
    // Looked at every millisecond: a save takes some tens of them, and a
    // coarser step would be most of its figure.
    bool done = false;
    for (auto end = start + std::chrono::seconds(120); !done && Clock::now() < end;) {
      done = FileSize(ours) == kBigBytes && WindowTitledLike("Corvanis: Saving") == None;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = Seconds(start);
    long after = CpuTicks(run.pid());
    if (!done) {
      fprintf(stderr, "the save did not end: %ld bytes\n", FileSize(ours));
      break;
    }
    if (round % 2 == 0) wgetSeconds = WgetFetch(wget, peer, &wgetCpu);
    if (wgetSeconds < 0 || !SameFiles(ours, peer)) {
      fprintf(stderr, "wget failed or saved other bytes\n");
      break;
    }
    unlink(ours.c_str());
    unlink(peer.c_str());
    if (round == 0) continue;
    g_save.ours.push_back(seconds);
    g_save.peer.push_back(wgetSeconds);
    g_saveCpu.push_back(static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)));
    g_wgetCpu.push_back(wgetCpu);
  }
  Stop(&run);
}

// The table shows the medians the closing lines give.
void Replay(benchmark::State& state, const std::vector<double>* times) {
  if (times->empty()) {
    state.SkipWithError("not measured");
    return;
  }
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*times));
  state.counters["median_ms"] = cvbench::Median(*times) * 1000;
}

void ReplayPercent(benchmark::State& state, const std::vector<double>* percents) {
  if (percents->empty()) {
    state.SkipWithError("not measured");
    return;
  }
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*percents) / 100.0);  // a share of one second
  state.counters["cpu_percent"] = cvbench::Median(*percents);
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: counted rounds of each measurement (default 80 of the page
  // painted, 35 of the save).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 0);
  std::string before;
  bool paintOnly = false;
  for (int i = 1; i < argc; ++i) {
    bool isBefore = std::strncmp(argv[i], "--before=", 9) == 0, isPaintOnly = std::strcmp(argv[i], "--paint-only") == 0;
    if (!isBefore && !isPaintOnly) continue;
    if (isBefore) before = argv[i] + 9;
    paintOnly = paintOnly || isPaintOnly;
    for (int k = i; k < argc; ++k) argv[k] = argv[k + 1];
    --argc;
    --i;
  }
  benchmark::Initialize(&argc, argv);
  std::string dillo = cvtest::FindProgram("dillo"), wget = cvtest::FindProgram("wget");
  if (dillo.empty() || wget.empty()) {
    fprintf(stderr, "%s\n%s\n", cvtest::MissingProgram("dillo", "dillo").c_str(),
            cvtest::MissingProgram("wget", "wget").c_str());
    return 1;
  }
  cvtest::Xvfb xvfb;
  if (!xvfb.Start("1024x768x24")) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("Xvfb", "xvfb").c_str());
    return 1;
  }
  g_xvfb = &xvfb;
  cvtest::Nginx nginx;
  if (!nginx.Start()) {
    fprintf(stderr, "%s %s\n", nginx.error().c_str(), cvtest::MissingProgram("nginx", "nginx-light").c_str());
    return 1;
  }
  g_nginx = &nginx;
  cvtest::WriteFile(nginx.root() + "/page.html",
                    "<html><head><title>Bench page</title></head><body>\n"
                    "<p>A page for both browsers.</p>\n"
                    "<p><a href=\"big.bin\">The big file</a></p>\n"
                    "<img src=\"red.png\" width=40 height=30>\n</body></html>\n");
  cvtest::WriteFile(nginx.root() + "/red.png", RedPng());
  {
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    std::ofstream big(nginx.root() + "/big.bin", std::ios::binary);
    for (long i = 0; i < kBigBytes / static_cast<long>(chunk.size()); ++i) big.write(chunk.data(), chunk.size());
  }
  g_display = XOpenDisplay(xvfb.display().c_str());
  if (!g_display) return 1;
  // Windows come and go while the bench looks at them.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  MeasurePaintAndIdle(rounds > 0 ? rounds : 80, dillo, before, !paintOnly);
  if (!paintOnly) MeasureSaves(rounds > 0 ? rounds : 35, wget);

  auto both = [](const char* tag, std::vector<double>* ours, std::vector<double>* peer, const char* peerName,
                 auto replay) {
    benchmark::RegisterBenchmark((std::string("ours/") + tag).c_str(), replay, ours)
        ->UseManualTime()
        ->Iterations(std::max<size_t>(1, ours->size()))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(peerName) + "/" + tag).c_str(), replay, peer)
        ->UseManualTime()
        ->Iterations(std::max<size_t>(1, peer->size()))
        ->Unit(benchmark::kMillisecond);
  };
  both("page_painted", &g_painted.ours, &g_painted.peer, "dillo", Replay);
  if (!paintOnly) both("idle_cpu_10s", &g_idle.ours, &g_idle.peer, "dillo", ReplayPercent);
  cvbench::RatioReporter reporter("dillo", "browser window");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (!g_painted.ours.empty() && !g_painted.peer.empty())
    std::printf("page painted, %zu rounds in turns: median %.1f ms / dillo %.1f ms = %.2f\n", g_painted.ours.size(),
                cvbench::Median(g_painted.ours) * 1000, cvbench::Median(g_painted.peer) * 1000,
                cvbench::Median(g_painted.ours) / cvbench::Median(g_painted.peer));
  if (!g_painted.ours.empty() && !g_paintedBefore.empty() && !g_painted.peer.empty())
    std::printf("build before: median %.1f ms = %.2f of dillo; ours / before = %.2f\n",
                cvbench::Median(g_paintedBefore) * 1000,
                cvbench::Median(g_paintedBefore) / cvbench::Median(g_painted.peer),
                cvbench::Median(g_painted.ours) / cvbench::Median(g_paintedBefore));
  if (!g_idle.ours.empty() && !g_idle.peer.empty())
    std::printf("idle CPU of the open window over 10 s: %.2f %% / dillo %.2f %%\n", cvbench::Median(g_idle.ours),
                cvbench::Median(g_idle.peer));
  if (!g_save.ours.empty()) {
    double ours = cvbench::Median(g_save.ours), peer = cvbench::Median(g_save.peer);
    std::printf(
        "100 MB Save As, %zu rounds in turns: median %.1f ms / wget %.1f ms = %.2f; CPU %.2f s (%.1f %% of the "
        "save) / wget %.2f s; files equal\n",
        g_save.ours.size(), ours * 1000, peer * 1000, ours / peer, cvbench::Median(g_saveCpu),
        100.0 * cvbench::Median(g_saveCpu) / ours, cvbench::Median(g_wgetCpu));
  }
  XCloseDisplay(g_display);
  return 0;
}
