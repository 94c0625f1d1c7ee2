// FTP downloads from a local vsftpd: ours loads one 256 MiB file through
// the FTP module into a counting stream, waiting in poll() on the
// descriptors the engine watches as the main loop does; the peer is curl
// ftp:// of the same file to /dev/null. On both sides the median of an
// empty file's load, timed in the same turns, is taken off: the log-in and
// the commands around the transfer, and curl's process start. Each load
// logs in to a session of its own on both sides.
// Our CPU time per load is printed beside the wall time, with curl's, and
// how often our loop turned, woke and stepped. Before timing,
// each side's bytes are checked: ours counted and summed as they come, and
// curl's written to a file and compared with the served one; every timed
// run checks the byte count (curl's by its size_download). Medians of
// --rounds=N rounds in turns (at least 5; 121 by default: a curl round
// takes anywhere from 70 to 145 ms here and one of ours 45 to 80 ms, spread
// rather than in two modes, and 31 rounds' ratio moved by a tenth from one
// run to the next), each of our loads in a new child.
// Goal: at most 1.0.
#include "tests/support/ftp_fixture.h"
#include "tests/support/netwait.h"
#include "tests/support/testsupport.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/ftp.h"
#include "runtime/viewcontext.h"

namespace {

constexpr int64_t kSize = int64_t{256} << 20;
cvtest::Vsftpd* g_server = nullptr;
int64_t g_counted = 0;
uint64_t g_sum = 0;
bool g_summing = false;
bool g_done = false;
int32_t g_status = 0;

// Position-weighted, so that bytes out of order change it.
uint64_t Sum(uint64_t sum, int64_t at, const char* bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i) sum += static_cast<uint64_t>(at + i + 1) * static_cast<unsigned char>(bytes[i]);
  return sum;
}

int CountPut(void*, const char* bytes, int32_t length) {
  if (g_summing) g_sum = Sum(g_sum, g_counted, bytes, length);
  g_counted += length;
  return 0;
}
unsigned CountReady(void*) { return 1u << 30; }
void CountEnd(void*) {}
void CountAbort(void*, int) {}
NetStream* Counting(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("count", CountPut, CountEnd, CountAbort, CountReady, nullptr, cx);
}
void Exit(URLRecord*, int32_t status, ViewContext*) {
  g_done = true;
  g_status = status;
}

// One load of `file` by ours; false when it failed or came short.
bool Ours(const char* file = "/big.bin", int64_t size = kSize) {
  static ViewContextOps ops{};
  static ViewContext cx{};
  cx.ops = &ops;
  g_counted = 0;
  g_done = false;
  URLRecord* r = NET_AllocURLRecord(g_server->url(file).c_str(), 0);
  NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
  cvtest::NetWait::Until([] { return g_done; });
  NET_ReleaseURLRecord(r);
  return g_status >= 0 && g_counted == size;
}

std::string g_curl;

// One download by curl into `to`; false when it failed or its byte count
// was not the file's.
bool Curl(const std::string& to, const char* file = "/big.bin", int64_t size = kSize) {
  std::string out;
  int rc = cvtest::RunCommand({g_curl, "-s", "-f", "-w", "%{size_download}", "-o", to, g_server->url(file)}, &out);
  return rc == 0 && std::strtoll(out.c_str(), nullptr, 10) == size;
}

double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 121, 5);
  g_curl = cvtest::FindProgram("curl");
  if (g_curl.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("curl", "curl").c_str());
    return 1;
  }
  cvtest::Vsftpd server;
  std::string chunk(1 << 20, 'F');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('A' + i % 23);
  {
    FILE* f = nullptr;
    if (!server.pub().empty()) {
      cvtest::WriteFile(server.pub() + "/big.bin", "");
      f = fopen((server.pub() + "/big.bin").c_str(), "wb");
    }
    if (!f) return 1;
    for (int64_t i = 0; i < kSize >> 20; ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    cvtest::WriteFile(server.pub() + "/empty.bin", "");
  }
  if (!server.Start()) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_server = &server;
  NET_InitNetLib(0, 50);
  NET_RegisterFTPModule();
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Counting);

  // The outputs first: the served file's sum, ours, and curl's copy's.
  uint64_t want = 0;
  for (int64_t i = 0; i < kSize >> 20; ++i) want = Sum(want, i << 20, chunk.data(), static_cast<int32_t>(chunk.size()));
  g_summing = true;
  g_sum = 0;
  const bool oursSame = Ours() && g_sum == want;
  g_summing = false;
  const std::string copy = server.pub() + "/../curl-copy.bin";
  bool curlSame = Curl(copy);
  if (curlSame) {
    FILE* f = fopen(copy.c_str(), "rb");
    uint64_t sum = 0;
    int64_t at = 0;
    std::string block(1 << 20, '\0');
    size_t n;
    while (f && (n = fread(block.data(), 1, block.size(), f)) > 0) {
      sum = Sum(sum, at, block.data(), static_cast<int32_t>(n));
      at += static_cast<int64_t>(n);
    }
    if (f) fclose(f);
    curlSame = at == kSize && sum == want;
  }
  unlink(copy.c_str());
  printf("check: %lld bytes served; ours %s, curl %s\n", static_cast<long long>(kSize),
         oursSame ? "the same bytes" : "DIFFERENT", curlSame ? "the same bytes" : "DIFFERENT");
  if (!oursSame || !curlSame) return 1;

  // The check's control connection would be kept and shared by every child:
  // one server session, placed once, for all of our rounds, where each curl
  // logs in to a session of its own. Each child logs in anew instead.
  NET_CleanupFTP();
  bool ok = true;
  std::vector<double> cpu, turns, steps, woken, emptyCpu, curlCpu, curlStartCpu;
  // Each of our loads in a new child of this process: one process kept for
  // all rounds stays where the system first put it, with whatever else runs
  // there, for the whole run (our time moved by a fifth from one run to the
  // next), while each curl is placed anew; a child is placed as a curl is.
  struct Load {
    int ok;
    double ms, cpu, turns, steps, woken;
  };
  auto timedOurs = [&](const char* file, int64_t size, std::vector<double>* cpuOf, bool counted) {
    Load load{};
    const bool ran = cvbench::RunInChild<Load>(
        [file, size] {
          cvtest::NetWait::Counters() = {};
          Load l{};
          const double before = CpuSeconds();
          const auto start = std::chrono::steady_clock::now();
          l.ok = Ours(file, size);
          l.ms = cvbench::MsSince(start);
          l.cpu = (CpuSeconds() - before) * 1e3;
          const cvtest::NetWait::Count& c = cvtest::NetWait::Counters();
          l.turns = static_cast<double>(c.turns);
          l.steps = static_cast<double>(c.steps);
          l.woken = static_cast<double>(c.wakeUps);
          return l;
        },
        &load);
    ok = ran && load.ok && ok;
    if (!ok) return -1.0;
    cpuOf->push_back(load.cpu);
    if (counted) {
      turns.push_back(load.turns);
      steps.push_back(load.steps);
      woken.push_back(load.woken);
    }
    return load.ms;
  };
  auto timedCurl = [&](const char* file, int64_t size, std::vector<double>* cpuOf) {
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    const bool done = Curl("/dev/null", file, size);
    const double ms = cvbench::MsSince(start);
    cpuOf->push_back((CpuSeconds(RUSAGE_CHILDREN) - before) * 1e3);
    ok = done && ok;
    return done ? ms : -1.0;
  };
  // Both sides' empty loads are timed in the same turns and taken off: the
  // log-in and the exchange around the transfer on both, and curl's start.
  auto medians = cvbench::InterleavedTimedMs(
      {[&] { return timedOurs("/big.bin", kSize, &cpu, true); }, [&] { return timedCurl("/big.bin", kSize, &curlCpu); },
       [&] { return timedOurs("/empty.bin", 0, &emptyCpu, false); },
       [&] { return timedCurl("/empty.bin", 0, &curlStartCpu); }},
      rounds);
  if (!ok || medians.size() != 4) {
    fprintf(stderr, "a timed load failed or came short\n");
    return 1;
  }
  const double ours = medians[0] - medians[2], peer = medians[1] - medians[3];
  printf("\n%-30s %14s %14s %4s %8s\n", "FTP download", "ours", "curl", "", "ratio");
  printf("%-30s %14.1f %14.1f %4s %8.2f\n", "retr_256MiB", ours, peer, "ms", ours / peer);
  printf(
      "(medians of %d rounds in turns, each of ours in a new child; the empty file's load taken off, ours %.1f ms, "
      "curl's %.1f ms; CPU per load with the empty one's taken off: ours %.1f ms, curl's %.1f ms)\n",
      rounds, medians[2], medians[3], cvbench::Median(cpu) - cvbench::Median(emptyCpu),
      cvbench::Median(curlCpu) - cvbench::Median(curlStartCpu));
  // A loop that never sleeps turns without waking; one that waits turns
  // about once per wake-up.
  printf("(our loop per load: %.0f turns, %.0f woken by a descriptor, %.0f stepped without sleeping)\n",
         cvbench::Median(turns), cvbench::Median(woken), cvbench::Median(steps));
  return 0;
}
