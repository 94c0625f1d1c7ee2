// Start-up to the browser window mapped (ours: the top-level of WM_CLASS
// instance "Skeinwalk", not the component bar or a notice that may come
// first; dillo: its first top-level, its browser window), against dillo on
// the same Xvfb in the same run; idle CPU of a running copy over 10 seconds; the round trip
// of a remote-control command (a whole client run).
//
//   build/default/bench/startup_bench [--rounds=N] [--against=PROGRAM]
// Goals: start-up within dillo's, idle CPU under 0.5%, round trip under 50 ms.
// --against=PROGRAM takes another build of this program as the peer in
// place of dillo (both waited for to their browser window): a change's
// start-up against the build before it.
//
// Both sides' plug-in scans take only the profile's own folder (see
// Options).
//
// The two programs start in turns (one of each per round, each first in
// every other round, after a round that is not counted), so a change of
// the machine's load falls on both; the table and the summary after it give
// each side's median and their ratio (the summary also the fastest).
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <poll.h>
#include <signal.h>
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

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "bench/ratio_reporter.h"

namespace {

cvtest::Xvfb* g_xvfb = nullptr;
const std::string kProgram = CV_CORVANIS;
// The WM_CLASS instance of our browser window's shell.
constexpr const char* kBrowserWindow = "Skeinwalk";

cvtest::ProgramRun::Options Options(const cvtest::TempDir& home) {
  cvtest::ProgramRun::Options o;
  o.display = g_xvfb->display();
  o.home = home.path();
  // The plug-in scan takes the user's folder only: beside a program in a
  // build tree lies a "plugins" folder of objects and test programs that
  // every start would try to load, and two builds' folders differ.
  o.env.push_back("NPX_PLUGIN_PATH=" + home.path() + "/.corvanis/plugins");
  return o;
}

// Seconds from the start of the command to the first top-level window the
// X server maps for it whose WM_CLASS instance is `instance` (any, when
// null); -1 when none comes within 20 s.
// With a home given the program starts on the profile it left there (a
// first start made it), else on a new one.
double TimeToFirstMap(const std::vector<std::string>& argv, const cvtest::TempDir* kept = nullptr,
                      const char* instance = nullptr) {
  Display* d = XOpenDisplay(g_xvfb->display().c_str());
  if (!d) return -1;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);
  cvtest::TempDir fresh("bench");
  const cvtest::TempDir& home = kept ? *kept : fresh;
  cvtest::ProgramRun run;
  auto start = std::chrono::steady_clock::now();
  double seconds = -1;
  if (run.Start(argv, Options(home), home / "log")) {
    auto end = start + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && seconds < 0) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != MapNotify || e.xmap.override_redirect || seconds >= 0) continue;
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool wanted = !instance;
        XClassHint hint{};
        if (instance && XGetClassHint(d, e.xmap.window, &hint)) {
          wanted = hint.res_name && std::strcmp(hint.res_name, instance) == 0;
          if (hint.res_name) XFree(hint.res_name);
          if (hint.res_class) XFree(hint.res_class);
        }
        if (wanted) seconds = at;
      }
      // The next event wakes this at once, not at a step of a sleep.
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (!XPending(d)) poll(&p, 1, 50);
    }
    run.Signal(SIGTERM);
    if (run.Wait(5000) < 0) {
      run.Signal(SIGKILL);
      run.Wait(5000);
    }
  }
  XCloseDisplay(d);
  return seconds;
}

// Seconds to the first window of each counted start, or empty when a start
// mapped none.
struct StartTimes {
  std::vector<double> ours, peer;
};

StartTimes MeasureStarts(const std::vector<std::string>& ours, const std::vector<std::string>& peer, int rounds,
                         bool keepProfiles, const char* peerWindow) {
  StartTimes t;
  cvtest::TempDir ourHome("bench-ours"), peerHome("bench-peer");
  for (int round = 0; round <= rounds; ++round) {
    // Each program first in every other round: the second start of a pair
    // finds the server and the caches as the first left them.
    auto oursStart = [&] { return TimeToFirstMap(ours, keepProfiles ? &ourHome : nullptr, kBrowserWindow); };
    auto peerStart = [&] {
      return peer.empty() ? 0 : TimeToFirstMap(peer, keepProfiles ? &peerHome : nullptr, peerWindow);
    };
    double a = -1, b = -1;
    if (round % 2 == 0) {
      a = oursStart();
      b = peerStart();
    } else {
      b = peerStart();
      a = oursStart();
    }
    if (a < 0 || b < 0) return {};
    if (round == 0) continue;  // caches and the server's first clients
    t.ours.push_back(a);
    if (!peer.empty()) t.peer.push_back(b);
  }
  return t;
}

void ReplayStarts(benchmark::State& state, const std::vector<double>* times) {
  if (times->empty()) {
    state.SkipWithError("no window was mapped");
    return;
  }
  // The table shows the medians the closing lines give.
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*times));
  state.counters["min_ms"] = *std::min_element(times->begin(), times->end()) * 1000;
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

void IdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    cvtest::TempDir home("idle");
    cvtest::ProgramRun run;
    // The main loop's own idle cost, so without the start-up splash's loop.
    run.Start({kProgram, "-no-about-splash"}, Options(home), home / "log");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settle after start-up
    long before = CpuTicks(run.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long after = CpuTicks(run.pid());
    run.Signal(SIGTERM);
    run.Wait(5000);
    if (before < 0 || after < 0) {
      state.SkipWithError("the program did not stay up");
      return;
    }
    double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / 10.0;
    state.counters["cpu_percent"] = percent;
    state.SetIterationTime(10);
  }
}

void RemoteRoundTrip(benchmark::State& state) {
  cvtest::TempDir home("remote");
  cvtest::ProgramRun server;
  server.Start({kProgram, "-no-about-splash"}, Options(home), home / "log");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string out;
    int status = cvtest::RunProgram({kProgram, "-remote", "ping()"}, Options(home), &out);
    if (status != 0) {
      state.SkipWithError(("remote ping failed: " + out).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  server.Signal(SIGTERM);
  server.Wait(5000);
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: starts of each program (default 60; 0 leaves them out). On
  // a loaded machine one start's time lies anywhere within a fifth of the
  // median either way, from one start to the next: 25 rounds left two runs'
  // medians a tenth apart, 60 hold them within a few per cent.
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 60, 0);
  std::string against;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--against=", 10) != 0) continue;
    against = argv[i] + 10;
    for (int k = i; k < argc; ++k) argv[k] = argv[k + 1];
    --argc;
    --i;
  }
  benchmark::Initialize(&argc, argv);
  cvtest::Xvfb xvfb;
  if (!xvfb.Start()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("Xvfb", "xvfb").c_str());
    return 1;
  }
  g_xvfb = &xvfb;
  std::string dillo = against.empty() ? cvtest::FindProgram("dillo") : against;
  if (dillo.empty()) fprintf(stderr, "%s\n", cvtest::MissingProgram("dillo", "dillo").c_str());
  const char* peerName = against.empty() ? "dillo" : "before";
  const char* peerWindow = against.empty() ? nullptr : kBrowserWindow;
  // A new profile each start (the first start of a user), and one kept
  // from start to start (every later start).
  static StartTimes starts, keptStarts;
  if (rounds > 0) {
    std::vector<std::string> peer = dillo.empty() ? std::vector<std::string>{} : std::vector<std::string>{dillo};
    starts = MeasureStarts({kProgram}, peer, rounds, false, peerWindow);
    keptStarts = MeasureStarts({kProgram}, peer, rounds, true, peerWindow);
    for (auto [tag, times] :
         {std::pair{"first_window", &starts}, std::pair{"first_window_kept_profile", &keptStarts}}) {
      benchmark::RegisterBenchmark((std::string("ours/") + tag).c_str(), ReplayStarts, &times->ours)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      if (!dillo.empty())
        benchmark::RegisterBenchmark((std::string(peerName) + "/" + tag).c_str(), ReplayStarts, &times->peer)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("ours/remote_round_trip", RemoteRoundTrip)
      ->UseManualTime()
      ->Iterations(20)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/idle_cpu_10s", IdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  cvbench::RatioReporter reporter(peerName, "start-up");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto [label, times] : {std::pair{"new profiles", &starts}, std::pair{"kept profiles", &keptStarts}}) {
    if (times->ours.empty() || times->peer.empty()) continue;
    double ourMedian = cvbench::Median(times->ours), peerMedian = cvbench::Median(times->peer);
    double ourMin = *std::min_element(times->ours.begin(), times->ours.end());
    double peerMin = *std::min_element(times->peer.begin(), times->peer.end());
    std::printf(
        "first window, %s, %zu rounds in turns: median %.1f ms / %s %.1f ms = %.2f (fastest %.1f and %.1f ms)\n", label,
        times->ours.size(), ourMedian * 1000, peerName, peerMedian * 1000, ourMedian / peerMedian, ourMin * 1000,
        peerMin * 1000);
  }
  return 0;
}
