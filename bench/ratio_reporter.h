// Console reporter that, after the usual table, prints for every benchmark
// named "ours/<tag>" the time of "<peer>/<tag>" beside it and their ratio
// (ours / peer): the figure to read on a noisy machine. A benchmark run with
// repetitions is represented by the median of its repetitions. Also the
// median, the interleaved per-call timing and the --rounds=N flag the
// interleaved-run benchmarks share, pairs of benchmarks registered to show
// the medians of interleaved rounds, and the pin of a program (with the X
// server or peer command it starts) to one CPU.
#pragma once

#include <benchmark/benchmark.h>

#include <alloca.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cvbench {

// The median (of an even count, the mean of the middle two); 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds per call of each side, as medians of rounds taken in turns
// (ours, then the peer's, each round calling for about 50 ms), so that a
// machine's changing load falls on both sides alike.
template <typename A, typename B>
std::pair<double, double> InterleavedMsPerCall(A ours, B peer, int rounds = 11) {
  auto perCall = [](auto f) {
    auto start = std::chrono::steady_clock::now();
    int n = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
      f();
      ++n;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
  };
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(perCall(ours));
    b.push_back(perCall(peer));
  }
  return {Median(a), Median(b)};
}

// The same for any number of sides, taken in turns in the order given: each
// side's median milliseconds per call.
inline std::vector<double> InterleavedMsPerCallOf(const std::vector<std::function<void()>>& sides, int rounds = 11) {
  std::vector<std::vector<double>> times(sides.size());
  for (int i = 0; i < rounds; ++i)
    for (size_t k = 0; k < sides.size(); ++k) {
      auto start = std::chrono::steady_clock::now();
      int n = 0;
      while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
        sides[k]();
        ++n;
      }
      times[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                         n);
    }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(Median(t));
  return medians;
}

// The clock a side's time is read on. kCpu is the CPU time of the calling
// thread: where every side runs in this thread, a round that another
// process shares the CPU with (for a few seconds, or minutes when the
// scheduler leaves this process where it is) counts only the time the side
// ran, not its wait, which can double a round's time on the wall clock.
enum class Clock { kWall, kCpu };

// Milliseconds on a clock, from an arbitrary start.
inline double NowMs(Clock clock) {
  if (clock == Clock::kWall)
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Milliseconds of CPU time, user and system, of this process and of its
// children that have been waited for: the time a side that runs programs
// took on the CPU, read before and after it.
inline double ProcessCpuMs() {
  auto ms = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return ms(self) + ms(children);
}

// Milliseconds one batch of a side takes, run with the stack `shift` bytes
// deeper than the caller's.
[[gnu::noinline]] inline double TimedBatchMs(const std::function<void(int64_t)>& side, int64_t n, size_t shift,
                                             Clock clock = Clock::kWall) {
  volatile char* pad = static_cast<char*>(alloca(shift + 16));
  pad[0] = 0;
  const double start = NowMs(clock);
  side(n);
  double ms = NowMs(clock) - start;
  pad[shift] = 0;
  return ms;
}

// Milliseconds per call of each side, as medians of `rounds` rounds. A side
// is a function that makes n calls. Each side's batch is sized once, before
// the rounds (which also warms its caches), to take about roundMs, so that
// the clock is read once a batch, not once a call. Every round then runs
// each side's batch once, in turns, the order reversed every other round, so
// that a change of the machine's load falls on all sides alike; many short
// rounds hold a median better than a few long ones, as the machine's speed
// for each side moves from one millisecond to the next. Where the
// stack falls, which changes from one process to the next, can change a
// short call's time by half (a stack 4 KiB apart from the data the call
// writes, or not): the rounds run at depths spread over 4 KiB, so that
// every run samples the same alignments. Times are read on `clock`.
inline std::vector<double> InterleavedBatchMs(const std::vector<std::function<void(int64_t)>>& sides, int rounds,
                                              double roundMs = 5, Clock clock = Clock::kWall) {
  std::vector<int64_t> batch;
  for (const auto& side : sides) {
    int64_t n = 1;
    for (double ms = TimedBatchMs(side, n, 0, clock); ms < roundMs; ms = TimedBatchMs(side, n, 0, clock))
      n = ms < roundMs / 10 ? n * 10 : static_cast<int64_t>(static_cast<double>(n) * roundMs / ms) + 1;
    batch.push_back(n);
  }
  std::vector<std::vector<double>> times(sides.size());
  for (int r = 0; r < rounds; ++r) {
    size_t shift = static_cast<size_t>(r) * 4096 / static_cast<size_t>(rounds) / 16 * 16;
    for (size_t i = 0; i < sides.size(); ++i) {
      size_t k = r % 2 ? sides.size() - 1 - i : i;
      times[k].push_back(TimedBatchMs(sides[k], batch[k], shift, clock) / static_cast<double>(batch[k]));
    }
  }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(Median(t));
  return medians;
}

// Milliseconds of each side, as medians of `rounds` rounds, for sides that
// time themselves (a round's work with set-up or checks around it that are
// not counted): each returns the milliseconds it timed, or a negative value
// when it failed, which ends the rounds with nothing (an empty vector). A
// first round warms each side up and is not counted; the rounds take the
// sides in turns, the order reversed every other round unless `alternate`
// is false (where what a side leaves in the caches changes the next one's
// time: reversed, a side would follow itself in every other round, and its
// median would fall between a warm and a cold time).
inline std::vector<double> InterleavedTimedMs(const std::vector<std::function<double()>>& sides, int rounds,
                                              bool alternate = true) {
  std::vector<std::vector<double>> times(sides.size());
  for (const auto& side : sides)
    if (side() < 0) return {};
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < sides.size(); ++i) {
      size_t k = alternate && r % 2 ? sides.size() - 1 - i : i;
      double ms = sides[k]();
      if (ms < 0) return {};
      times[k].push_back(ms);
    }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(Median(t));
  return medians;
}

// Registers "ours/<tag>" and "<peer>/<tag>" as benchmarks that report the
// two medians `measure` gives (both measured when the first of them runs),
// so that the table and the ratios below it show interleaved figures; once
// each, whatever repetitions the other benchmarks run. Returns the two
// medians, ours then the peer's, for a summary of the caller's own (empty
// until the benchmarks have run, or when a side failed).
inline std::shared_ptr<const std::vector<double>> RegisterMeasuredPair(const std::string& peer, const std::string& tag,
                                                                       std::function<std::vector<double>()> measure,
                                                                       int rounds, benchmark::TimeUnit unit) {
  struct Pair {
    std::function<std::vector<double>()> measure;
    bool measured = false;
    std::vector<double> ms;
  };
  auto pair = std::make_shared<Pair>();
  pair->measure = std::move(measure);
  auto side = [pair, rounds](size_t k) {
    return [pair, rounds, k](benchmark::State& state) {
      for (auto _ : state) {
        if (!pair->measured) pair->ms = pair->measure(), pair->measured = true;
        if (pair->ms.size() != 2) {
          state.SkipWithError("a side failed");
          break;
        }
        state.SetIterationTime(pair->ms[k] / 1000);
      }
      state.counters["rounds"] = rounds;
    };
  };
  for (size_t k = 0; k < 2; ++k)
    benchmark::RegisterBenchmark(((k ? peer : std::string("ours")) + "/" + tag).c_str(), side(k))
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(unit);
  return std::shared_ptr<const std::vector<double>>(pair, &pair->ms);
}

// The pair measured by InterleavedBatchMs: sides that make n calls.
inline std::shared_ptr<const std::vector<double>> RegisterInterleavedPair(
    const std::string& peer, const std::string& tag, std::function<void(int64_t)> ours,
    std::function<void(int64_t)> theirs, int rounds, benchmark::TimeUnit unit, double roundMs = 5) {
  std::vector<std::function<void(int64_t)>> sides = {std::move(ours), std::move(theirs)};
  return RegisterMeasuredPair(
      peer, tag, [sides, rounds, roundMs] { return InterleavedBatchMs(sides, rounds, roundMs); }, rounds, unit);
}

// Two sides of one tag, measured together with other pairs.
template <class Side>
struct SidePair {
  std::string tag;
  Side ours, theirs;
};

// Pairs measured together by one measurement over all their sides, each
// pair's two side by side: every round runs every pair, so that a burst of
// load during the program's run falls on all pairs alike rather than on
// whichever pair was being measured then. All are measured when the first
// of them runs.
template <class Side, class Measure>
void RegisterPairsTogether(const std::string& peer, const std::vector<SidePair<Side>>& pairs, Measure measure,
                           int rounds, benchmark::TimeUnit unit) {
  std::vector<Side> sides;
  for (const SidePair<Side>& p : pairs) {
    sides.push_back(p.ours);
    sides.push_back(p.theirs);
  }
  auto all = std::make_shared<std::vector<double>>();
  auto measured = std::make_shared<bool>(false);
  for (size_t i = 0; i < pairs.size(); ++i)
    RegisterMeasuredPair(
        peer, pairs[i].tag,
        [=]() -> std::vector<double> {
          if (!*measured) *all = measure(sides), *measured = true;
          if (all->size() != sides.size()) return {};
          return {(*all)[2 * i], (*all)[2 * i + 1]};
        },
        rounds, unit);
}

// One pair of RegisterInterleavedPairs.
using BatchPair = SidePair<std::function<void(int64_t)>>;

// Pairs of sides that make n calls, measured together by InterleavedBatchMs.
inline void RegisterInterleavedPairs(const std::string& peer, const std::vector<BatchPair>& pairs, int rounds,
                                     benchmark::TimeUnit unit, double roundMs = 5, Clock clock = Clock::kWall) {
  RegisterPairsTogether(
      peer, pairs,
      [rounds, roundMs, clock](const auto& sides) { return InterleavedBatchMs(sides, rounds, roundMs, clock); }, rounds,
      unit);
}

// The pair measured by InterleavedTimedMs: sides that time one round each.
inline std::shared_ptr<const std::vector<double>> RegisterTimedPair(const std::string& peer, const std::string& tag,
                                                                    std::function<double()> ours,
                                                                    std::function<double()> theirs, int rounds,
                                                                    benchmark::TimeUnit unit) {
  std::vector<std::function<double()>> sides = {std::move(ours), std::move(theirs)};
  return RegisterMeasuredPair(
      peer, tag, [sides, rounds] { return InterleavedTimedMs(sides, rounds); }, rounds, unit);
}

// One pair of RegisterTimedPairs.
using TimedPair = SidePair<std::function<double()>>;

// Pairs of sides that time one round each, measured together by
// InterleavedTimedMs.
inline void RegisterTimedPairs(const std::string& peer, const std::vector<TimedPair>& pairs, int rounds,
                               benchmark::TimeUnit unit, bool alternate = true) {
  RegisterPairsTogether(
      peer, pairs, [rounds, alternate](const auto& sides) { return InterleavedTimedMs(sides, rounds, alternate); },
      rounds, unit);
}

// Runs work in a new child of this process and gives back what it returned
// (a plain value sent through a pipe); false when the child failed. The
// system places each child as it places a peer's processes, so a state of
// one long-lived process that slows it for minutes (the machine passes
// through such) does not fall on our side alone.
template <class T>
bool RunInChild(const std::function<T()>& work, T* out) {
  static_assert(std::is_trivially_copyable_v<T>);
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    const T result = work();
    _exit(write(fds[1], &result, sizeof result) == ssize_t(sizeof result) ? 0 : 1);
  }
  close(fds[1]);
  ssize_t got = 0;
  while ((got = read(fds[0], out, sizeof *out)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return got == ssize_t(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Pins this process to the one CPU it runs on now (one of those it may
// use), and with it the processes it starts afterwards (its X server, a
// peer's command). Where a side's time is a ping-pong between processes
// (a request, the server's reply), a wake-up on another CPU costs a delay
// that grows and shrinks with the machine's load and comes on top of both
// sides' work alike, pulling their ratio towards 1 when the machine is busy;
// on one CPU the two processes hand over directly, and a change of load
// that falls on it falls on both sides' rounds in turn. The CPU, or -1 when
// the process could not be pinned.
inline int PinToOneCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

// Milliseconds since a steady clock's time point.
inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes --rounds=N (at least minimum) out of the arguments, before Google
// Benchmark reads them; fallback when it is not given.
inline int TakeRoundsFlag(int* argc, char** argv, int fallback, int minimum = 1) {
  int rounds = fallback;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) != 0) continue;
    rounds = std::max(minimum, std::atoi(argv[i] + 9));
    for (int k = i; k < *argc; ++k) argv[k] = argv[k + 1];
    --*argc;
    --i;
  }
  return rounds;
}

// The arguments given, after flags that make Google Benchmark run every
// benchmark `repetitions` times with the repetitions of all of them shuffled
// together, so that ours and the peer's alternate under the same load and
// each side is represented by the median of its repetitions. Flags the
// caller gave come later and win.
class InterleavedArgs {
 public:
  InterleavedArgs(int argc, char** argv, int repetitions)
      : repetitions_("--benchmark_repetitions=" + std::to_string(repetitions)) {
    args_.push_back(argv[0]);
    args_.push_back(repetitions_.data());
    args_.push_back(interleave_.data());
    for (int i = 1; i < argc; ++i) args_.push_back(argv[i]);
    argc_ = static_cast<int>(args_.size());
    args_.push_back(nullptr);
  }
  int* argc() { return &argc_; }
  char** argv() { return args_.data(); }

 private:
  std::string repetitions_;
  std::string interleave_ = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args_;
  int argc_ = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: the runs' figures are often kept in files.
  RatioReporter(std::string peer, std::string tag_header)
      : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular),
        peer_(std::move(peer)),
        tag_header_(std::move(tag_header)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Keyed without the run settings, so that sides run differently
      // still pair up.
      const std::string name = Short(r.run_name.str());
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type == Run::RT_Iteration && !medians_.count(name)) || median) {
        times_[name] = {r.GetAdjustedRealTime(), benchmark::GetTimeUnitString(r.time_unit)};
        if (median) medians_.insert(name);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-30s %14s %14s %4s %8s\n", tag_header_.c_str(), "ours", peer_.c_str(), "", "ratio");
    for (const auto& [name, t] : times_) {
      if (name.rfind("ours/", 0) != 0) continue;
      std::string tag = name.substr(5);
      auto it = times_.find(peer_ + "/" + tag);
      if (it == times_.end() || it->second.time <= 0) continue;
      // Both sides are registered with the same unit.
      // Three significant figures below 1: a ratio of 0.14 could be 0.135,
      // and 0.03 could be 0.025.
      double ratio = t.time / it->second.time;
      std::printf("%-30s %14.*f %14.*f %4s %8.*f\n", tag.c_str(), Decimals(t.time), t.time, Decimals(it->second.time),
                  it->second.time, t.unit,
                  ratio < 0.1 ? 4
                  : ratio < 1 ? 3
                              : 2,
                  ratio);
    }
  }

 private:
  struct Time {
    double time;
    const char* unit;
  };
  // Four significant figures for short times, whole units for long ones.
  static int Decimals(double v) { return v >= 1000 ? 0 : v >= 100 ? 1 : v >= 10 ? 2 : v >= 1 ? 3 : 4; }

  // A name without the run settings it carries ("/iterations:3" ...).
 public:
  static std::string Short(const std::string& tag) {
    size_t cut = tag.size();
    for (const char* setting :
         {"/min_time:", "/min_warmup_time:", "/iterations:", "/repeats:", "/manual_time", "/real_time", "/threads:"})
      cut = std::min(cut, tag.find(setting));
    return tag.substr(0, cut);
  }

 private:
  std::string peer_;
  std::string tag_header_;
  std::map<std::string, Time> times_;
  std::set<std::string> medians_;
};

}  // namespace cvbench
