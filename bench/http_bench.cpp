// HTTP loads from a local nginx (sendfile on, so the server costs little)
// into a counting stream, against curl fetching the same list in one process
// into /dev/null. Timed runs count the bytes on both sides; one untimed run
// of each side checks them by CRC-32.
//
// Three cases, each run in rounds that take the sides in turns, the order
// reversed every other round (ours, curl, curl's start; then the other way
// round), so that neither side always follows the other into nginx's one
// worker and a change of load falls on both alike: 1,000 files of 4 KiB,
// 20 files of 50 MB, one file of 50 MB, each list over kept-alive
// connections (ours HTTP/1.0 with keep-alive, curl its own reuse). A case
// whose round takes a few milliseconds gets more rounds, as one load of a
// 50 MB file is over in about 10 ms and a single slow one moves it by half
// (our loads of 20 files took 100 to 250 ms a round, curl's within a few
// per cent: medians of 15 rounds moved by a fifth from run to run):
// on a loaded machine nginx sends a large file at one of two paces, for
// streaks of loads (its own time per byte about triples; it never waits for
// the reader's window), and either side may meet a streak.
// Both sides' counts (and CRCs) must equal those of the files. Ours waits
// in poll() on the descriptors the engine watches, as the main loop does.
// Printed: the median time of each side and their ratio (ours / curl), with
// curl's process start taken off its time: the median of curl fetching one
// empty file, timed in the same turns; beside them each side's processor
// time and our loop's sleeps per load, since a loop that never sleeps can
// win on time alone.
#include "tests/support/netwait.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "bench/ratio_reporter.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "runtime/viewcontext.h"

namespace {

struct Case {
  const char* name;
  const char* file;
  int count;
  size_t size;
  int rounds;
  bool oneCpu;  // this process, nginx and curl on one CPU
};
// The small files on one CPU: a load is a request and a reply, and a
// wake-up on another CPU costs a delay that follows the machine's load, not
// either side's work (both sides sat at that floor, their ratio moving with
// it); on one CPU the hand-over is direct and a load that falls on the CPU
// falls on both sides' turns alike. The large files keep every CPU, as a
// transfer runs the server and the reader side by side.
constexpr Case kCases[] = {
    {"1000 x 4 KiB", "small.bin", 1000, 4096, 31, true},
    {"20 x 50 MB", "large.bin", 20, 50u * 1000 * 1000, 41, false},
    {"1 x 50 MB", "large.bin", 1, 50u * 1000 * 1000, 61, false},
};

// Puts this process (and so the curls it starts) and the process pid on
// the one CPU this process runs on now, or back on the CPUs of all; the
// CPU, -1 for all or when it could not.
int Place(pid_t pid, bool oneCpu, const cpu_set_t& all) {
  cpu_set_t set = all;
  const int cpu = oneCpu && pid > 0 ? sched_getcpu() : -1;
  if (cpu >= 0) {
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
  }
  const bool placed =
      (pid <= 0 || sched_setaffinity(pid, sizeof set, &set) == 0) && sched_setaffinity(0, sizeof set, &set) == 0;
  return placed ? cpu : -1;
}

struct Sum {
  uLong crc = crc32(0, nullptr, 0);
  int64_t bytes = 0;
  void Add(const char* p, size_t n) {
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(p), n);
    bytes += static_cast<int64_t>(n);
  }
  bool operator==(const Sum& o) const { return crc == o.crc && bytes == o.bytes; }
};

Sum g_sum;
bool g_crc = true;
bool g_done = false;
int32_t g_status = 0;

int SumPut(void*, const char* bytes, int32_t length) {
  if (g_crc) g_sum.Add(bytes, static_cast<size_t>(length));
  else g_sum.bytes += length;
  return 0;
}
unsigned SumReady(void*) { return 1u << 30; }
void SumComplete(void*) {}
void SumAbort(void*, int) {}

NetStream* SumConverter(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("sum", SumPut, SumComplete, SumAbort, SumReady, nullptr, cx);
}

void Exit(URLRecord*, int32_t status, ViewContext*) {
  g_done = true;
  g_status = status;
}

bool Load(ViewContext* cx, const std::string& address) {
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  g_done = false;
  NET_BeginURLLoad(r, FO_PRESENT, cx, Exit);
  cvtest::NetWait::Until([] { return g_done; });
  NET_ReleaseURLRecord(r);
  return g_status >= 0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time (user and system) of this process, or of its waited
// children, in seconds.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// What the last run of a side cost besides its time.
double g_cpu = 0;
int64_t g_wakeUps = 0;

double Ours(ViewContext* cx, const std::string& address, int count, bool timed, Sum* out) {
  g_sum = Sum();
  g_crc = !timed;
  const int64_t woken = cvtest::NetWait::Counters().wakeUps + cvtest::NetWait::Counters().timeouts +
                        cvtest::NetWait::Counters().timerWakes;
  // A fresh connection each turn, as each curl opens its own: a kept
  // connection keeps the pace it settled at, so the whole 1 x 50 MB case
  // took one connection's draw (4.9 or 15 ms a load, for a whole run).
  NET_HTTPCloseIdleSockets();
  const double cpu = CpuSeconds(RUSAGE_SELF);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    if (!Load(cx, address)) return -1;
  double s = Seconds(start);
  g_cpu = CpuSeconds(RUSAGE_SELF) - cpu;
  g_wakeUps = cvtest::NetWait::Counters().wakeUps + cvtest::NetWait::Counters().timeouts +
              cvtest::NetWait::Counters().timerWakes - woken;
  *out = g_sum;
  return s;
}

// Timed: curl writes to /dev/null and reports its byte count. Its bytes are
// CRC-checked once, untimed, through a pipe, so the timed runs carry no pipe.
double Curl(const std::string& curl, const std::string& config, bool timed, Sum* out) {
  std::string command = curl + " -s -f -K '" + config + (timed ? "-null'" : "'");
  if (timed) command += " -w '%{size_download}\\n'";
  *out = Sum();
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::vector<char> buffer(64 * 1024);
  std::string counts;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    if (timed) counts.append(buffer.data(), n);
    else out->Add(buffer.data(), n);
  }
  int rc = pclose(pipe);
  double s = Seconds(start);
  g_cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
  if (timed) {
    Sum counted;
    for (const char* p = counts.c_str(); *p;) {
      char* end;
      counted.bytes += strtoll(p, &end, 10);
      if (end == p) break;
      p = end;
    }
    out->bytes = counted.bytes;
  }
  return rc == 0 ? s : -1;
}

std::string Bytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::mt19937_64 random(seed);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = random();
    memcpy(&s[i], &v, 8);
  }
  return s;
}

}  // namespace

int main() {
  std::string curl = cvtest::FindProgram("curl");
  if (curl.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("curl", "curl").c_str());
    return 1;
  }
  cvtest::Nginx nginx;
  if (!nginx.Start({"sendfile on; tcp_nopush on;"})) {
    fprintf(stderr, "%s\n", nginx.error().c_str());
    return 1;
  }
  cpu_set_t all;
  CPU_ZERO(&all);
  const bool placeable = sched_getaffinity(0, sizeof all, &all) == 0;
  // nginx writes its pid once it listens.
  pid_t server = 0;
  for (int tries = 0; tries < 5000 && (server = atoi(cvtest::ReadFile(nginx.dir() + "/nginx.pid").c_str())) <= 0;
       ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int pinned = -1;
  cvtest::TempDir dir("httpbench");
  std::string files[2] = {Bytes(kCases[0].size, 1), Bytes(kCases[1].size, 2)};
  cvtest::WriteFile(nginx.root() + "/small.bin", files[0]);
  cvtest::WriteFile(nginx.root() + "/large.bin", files[1]);

  cvtest::WriteFile(nginx.root() + "/empty.bin", "");
  std::string startConfig = dir / "empty.conf";
  cvtest::WriteFile(startConfig, "url = \"" + nginx.url() + "/empty.bin\"\n");
  cvtest::WriteFile(startConfig + "-null", "url = \"" + nginx.url() + "/empty.bin\"\noutput = \"/dev/null\"\n");

  NET_InitNetLib(0, 50);
  NET_RegisterHTTPModule();
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, SumConverter);
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;

  printf("%-16s %12s %12s %12s %7s %8s %9s %9s %10s\n", "HTTP loads", "ours ms", "curl ms", "curl start", "rounds",
         "ratio", "ours CPU", "curl CPU", "wakes/load");
  int failures = 0;
  double ratios[std::size(kCases)] = {};
  for (const Case& c : kCases) {
    const std::string& content = files[c.file[0] == 's' ? 0 : 1];
    const int cpu = placeable ? Place(server, c.oneCpu, all) : -1;
    if (c.oneCpu) pinned = cpu;
    Sum expected;
    for (int i = 0; i < c.count; ++i) expected.Add(content.data(), content.size());
    std::string address = nginx.url() + "/" + c.file;
    std::string config;
    for (int i = 0; i < c.count; ++i) config += "url = \"" + address + "\"\n";
    std::string configFile = dir / (std::string(c.file) + std::to_string(c.count) + ".conf");
    cvtest::WriteFile(configFile, config);
    std::string nulled;
    for (int i = 0; i < c.count; ++i) nulled += "url = \"" + address + "\"\noutput = \"/dev/null\"\n";
    cvtest::WriteFile(configFile + "-null", nulled);

    Sum piped, summed;
    if (Curl(curl, configFile, false, &piped) < 0 || !(piped == expected) ||
        Ours(&cx, address, c.count, false, &summed) < 0 || !(summed == expected)) {
      fprintf(stderr, "%s: bytes differ from the file's (ours %s, curl %s)\n", c.name,
              summed == expected ? "ok" : "wrong", piped == expected ? "ok" : "wrong");
      ++failures;
      continue;
    }
    std::vector<double> ours, peer, start, oursCpu, peerCpu, wakes;
    for (int run = 0; run < c.rounds; ++run) {
      Sum a, b, z;
      double t = 0, u = 0, v = 0, tc = 0, uc = 0, vc = 0;
      int64_t w = 0;
      auto ourTurn = [&] {
        t = Ours(&cx, address, c.count, true, &a);
        tc = g_cpu;
        w = g_wakeUps;
      };
      if (run % 2 == 0) {
        ourTurn();
        u = Curl(curl, configFile, true, &b);
        uc = g_cpu;
        v = Curl(curl, startConfig, true, &z);
        vc = g_cpu;
      } else {
        v = Curl(curl, startConfig, true, &z);
        vc = g_cpu;
        u = Curl(curl, configFile, true, &b);
        uc = g_cpu;
        ourTurn();
      }
      if (t < 0 || u < 0 || v < 0 || a.bytes != expected.bytes || b.bytes != expected.bytes || z.bytes != 0) {
        fprintf(stderr, "%s: a load failed or its bytes differ (ours %s, curl %s)\n", c.name,
                t >= 0 && a.bytes == expected.bytes ? "ok" : "wrong",
                u >= 0 && b.bytes == expected.bytes ? "ok" : "wrong");
        ++failures;
        break;
      }
      ours.push_back(t);
      peer.push_back(u);
      start.push_back(v);
      oursCpu.push_back(tc);
      peerCpu.push_back(uc - vc);
      wakes.push_back(static_cast<double>(w) / c.count);
    }
    if (ours.empty()) continue;
    double mo = cvbench::Median(ours) * 1e3, mp = cvbench::Median(peer) * 1e3, ms = cvbench::Median(start) * 1e3;
    ratios[&c - kCases] = mo / std::max(mp - ms, 1e-3);
    printf("%-16s %12.1f %12.1f %12.1f %7d %8.2f %9.1f %9.1f %10.2f\n", c.name, mo, mp, ms, c.rounds,
           ratios[&c - kCases], cvbench::Median(oursCpu) * 1e3, cvbench::Median(peerCpu) * 1e3, cvbench::Median(wakes));
  }
  printf(
      "medians of interleaved rounds (each side's order reversed every other round); timed runs count bytes;\n"
      "each side's CRC checked once, untimed; ratio = ours / (curl - curl start), curl start being curl fetching\n"
      "one empty file; CPU: medians of user and system time in ms (curl's less its start's); wakes/load: the\n"
      "median of our loop's sleeps that ended (on a descriptor, a timer or the time-out) per load\n");
  // Stated once more as sentences: the table's ratio column stands between others.
  for (const Case& c : kCases)
    if (ratios[&c - kCases] > 0) printf("%s: ours/curl %.2f\n", c.name, ratios[&c - kCases]);
  if (pinned >= 0) printf("1000 x 4 KiB: this program, nginx and curl on CPU %d; the others on every CPU\n", pinned);
  else printf("1000 x 4 KiB: not pinned (no CPU could be set), every side where the system put it\n");
  return failures ? 1 : 0;
}
