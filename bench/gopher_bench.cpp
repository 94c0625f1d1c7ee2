// Gopher documents from a local python gopher server: ours loads one 64 MiB
// binary item (type 9) through the gopher module into a counting stream,
// waiting in poll() on the descriptors the engine watches, as the main loop does;
// the peer is curl gopher:// of the same item to /dev/null (its process
// start included, a few ms). Both sides ask the same server for the same
// selector. Before timing, each side's bytes are checked against the served
// ones: ours summed as they come, curl's written to a file and summed; every
// timed run checks the byte count. Medians of --rounds=N (default 21, at
// least 5) rounds of one load each, in turns, after one not counted, the
// order reversed every other round. The program, its server and every curl
// run on one CPU: a load is the server and a reader handing the socket's
// bytes to each other, and across CPUs each wake-up's delay moves with the
// machine's load, and the speed of the CPU the program stays on with it,
// by more than a run's spread (ratios 0.97 to 1.18 from one run to the
// next, 0.97 to 0.99 on one CPU). Goal: at most 1.5.
#include "tests/support/gopher_fixture.h"
#include "tests/support/netwait.h"
#include "tests/support/testsupport.h"

#include <unistd.h>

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
#include "net/protocols/gopher.h"
#include "runtime/viewcontext.h"

namespace {

constexpr int64_t kSize = int64_t{64} << 20;
std::string g_address;
int64_t g_counted = 0;
uint64_t g_sum = 0;
bool g_summing = false;
bool g_done = false;
int32_t g_status = 0;

// Position-weighted, so that bytes out of order change it.
uint64_t Sum(uint64_t sum, int64_t at, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    sum += static_cast<uint64_t>(at + static_cast<int64_t>(i) + 1) * static_cast<unsigned char>(bytes[i]);
  return sum;
}

int CountPut(void*, const char* bytes, int32_t length) {
  if (g_summing) g_sum = Sum(g_sum, g_counted, bytes, static_cast<size_t>(length));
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

// One load by ours; false when it failed or came short.
bool Ours() {
  static ViewContextOps ops{};
  static ViewContext cx{};
  cx.ops = &ops;
  g_counted = 0;
  g_done = false;
  URLRecord* r = NET_AllocURLRecord(g_address.c_str(), 0);
  NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
  cvtest::NetWait::Until([] { return g_done; });
  NET_ReleaseURLRecord(r);
  return g_status >= 0 && g_counted == kSize;
}

std::string g_curl;

// One download by curl into `to`; false when it failed or its byte count
// was not the item's.
bool Curl(const std::string& to) {
  std::string out;
  int rc = cvtest::RunCommand({g_curl, "-s", "-w", "%{size_download}", "-o", to, g_address}, &out);
  return rc == 0 && std::strtoll(out.c_str(), nullptr, 10) == kSize;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 21, 5);
  g_curl = cvtest::FindProgram("curl");
  if (g_curl.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("curl", "curl").c_str());
    return 1;
  }
  // Before the server starts, which inherits the CPU.
  const int cpu = cvbench::PinToOneCpu();
  std::string item(static_cast<size_t>(kSize), '\0');
  for (size_t i = 0; i < item.size(); ++i) item[i] = static_cast<char>(0x20 + (i * 7 + i / 4099) % 95);
  cvtest::GopherServer server;
  server.answers["/big.bin"] = item;
  if (!server.Start()) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_address = server.url("/9/big.bin");
  NET_InitNetLib(0, 50);
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  NET_RegisterGopherModule();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Counting);

  // The outputs first: the served item's sum, ours, and curl's copy's.
  const uint64_t want = Sum(0, 0, item.data(), item.size());
  g_summing = true;
  g_sum = 0;
  const bool oursSame = Ours() && g_sum == want;
  g_summing = false;
  cvtest::TempDir dir("gopherbench");
  const std::string copy = dir / "curl-copy.bin";
  bool curlSame = Curl(copy);
  if (curlSame) {
    const std::string got = cvtest::ReadFile(copy);
    curlSame = got.size() == item.size() && Sum(0, 0, got.data(), got.size()) == want;
  }
  unlink(copy.c_str());
  printf("check: %lld bytes served; ours %s, curl %s\n", static_cast<long long>(kSize),
         oursSame ? "the same bytes" : "DIFFERENT", curlSame ? "the same bytes" : "DIFFERENT");
  if (!oursSame || !curlSame) return 1;

  // A side's load takes some 50 ms: one a round, many rounds, so that the
  // two sides alternate within a tenth of a second.
  auto timed = [](auto load) {
    return [load] {
      auto start = std::chrono::steady_clock::now();
      return load() ? cvbench::MsSince(start) : -1.0;
    };
  };
  const std::vector<double> ms =
      cvbench::InterleavedTimedMs({timed([] { return Ours(); }), timed([] { return Curl("/dev/null"); })}, rounds);
  if (ms.size() != 2) {
    fprintf(stderr, "a timed load failed or came short\n");
    return 1;
  }
  printf("\n%-30s %14s %14s %4s %8s\n", "gopher document", "ours", "curl", "", "ratio");
  printf("%-30s %14.2f %14.2f %4s %8.3f\n", "item9_64MiB", ms[0], ms[1], "ms", ms[0] / ms[1]);
  if (cpu >= 0) printf("(medians of %d rounds in turns, on CPU %d with its server)\n", rounds, cpu);
  else printf("(medians of %d rounds in turns; the program could not be held on one CPU)\n", rounds);
  return 0;
}
