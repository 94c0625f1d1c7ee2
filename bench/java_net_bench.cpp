// A 100 MB document from a local nginx (sendfile on) read by Java code on
// a Java thread of its own: through the program's connection (a load of
// the network library that the browser thread drives, its data queued for
// the reader) against the platform's HttpURLConnection, in the same
// machine, with the same buffer and loop. Timed runs count bytes; one
// untimed run of each side checks the bytes by CRC-32 against the file's.
// Printed: the median time of each side over interleaved runs and their
// ratio (ours / platform).
#include "java/tests/javastart.h"
#include "tests/support/netwait.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "bench/ratio_reporter.h"
#include "java/bjava.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/protocols/http.h"

namespace {

constexpr int kRuns = 5;
constexpr size_t kSize = 100u * 1000 * 1000;

std::atomic<bool> g_done{false};
std::atomic<int64_t> g_bytes{0}, g_crc{0}, g_nanos{0};

void JNICALL Finished(JNIEnv*, jclass, jlong bytes, jlong crc, jlong nanos) {
  g_bytes = bytes;
  g_crc = crc;
  g_nanos = nanos;
  g_done = true;
}

jclass g_bench = nullptr;

template <typename Steps>
bool OnJava(Steps steps) {
  return BJ_RunOnJava(
      [](JRIEnv* env, void* arg) { (*static_cast<Steps*>(arg))(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &steps);
}

// Seconds of one read, or -1; the browser side serves the network library
// and Java's requests meanwhile (for the platform's side it has nothing to do).
double Read(const std::string& address, bool ours, bool crc, int64_t* bytes, uint32_t* sum) {
  g_done = false;
  OnJava([&](JNIEnv* j) {
    j->CallStaticVoidMethod(g_bench, j->GetStaticMethodID(g_bench, "start", "(Ljava/lang/String;ZZ)V"),
                            j->NewStringUTF(address.c_str()), jboolean(ours), jboolean(crc));
  });
  while (!g_done) {
    // Java's requests come without a descriptor of ours to wait on: the
    // wait on the engine's descriptors is short.
    cvtest::NetWait::TurnMicros(BJ_PendingBrowserRequests() > 0 ? 0 : 50);
    BJ_ServeBrowserRequests();
  }
  *bytes = g_bytes;
  *sum = uint32_t(g_crc);
  return g_bytes < 0 ? -1 : double(g_nanos) / 1e9;
}

}  // namespace

int main() {
  cvtest::Nginx nginx;
  if (!nginx.Start({"sendfile on; tcp_nopush on;"})) {
    fprintf(stderr, "%s\n", nginx.error().c_str());
    return 1;
  }
  std::string file(kSize, '\0');
  std::mt19937_64 random(7);
  for (size_t i = 0; i + 8 <= kSize; i += 8) {
    uint64_t v = random();
    memcpy(&file[i], &v, 8);
  }
  cvtest::WriteFile(nginx.root() + "/large.bin", file);
  const uint32_t expected = uint32_t(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(file.data()), kSize));
  file.clear();
  file.shrink_to_fit();

  if (javatest::StartJava() != BJ_JAVA_RUNNING) {
    fprintf(stderr, "Java did not start (install the Debian package default-jdk)\n");
    return 1;
  }
  NET_InitNetLib(0, 50);
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  NET_RegisterHTTPModule();
  BJ_RegisterURLConverters();
  bool loaded = OnJava([](JNIEnv* j) {
    jclass c = javatest::LoadTestClass(j, "NetBench");
    if (!c) return;
    JNINativeMethod finished{const_cast<char*>("finished"), const_cast<char*>("(JJJ)V"),
                             reinterpret_cast<void*>(Finished)};
    if (j->RegisterNatives(c, &finished, 1) == 0) g_bench = c;
    else j->DeleteGlobalRef(c);
  });
  if (!loaded || !g_bench) {
    fprintf(stderr, "the bench class did not load\n");
    return 1;
  }
  const std::string address = nginx.url() + "/large.bin";
  int64_t bytes = 0;
  uint32_t sum = 0;
  for (bool ours : {true, false}) {
    if (Read(address, ours, true, &bytes, &sum) < 0 || bytes != int64_t(kSize) || sum != expected) {
      fprintf(stderr, "%s: bytes differ from the file's (%lld bytes)\n", ours ? "ours" : "platform",
              static_cast<long long>(bytes));
      return 1;
    }
  }
  std::vector<double> ours, peer;
  for (int run = 0; run < kRuns; ++run) {
    int64_t a = 0, b = 0;
    double t = Read(address, true, false, &a, &sum);
    double u = Read(address, false, false, &b, &sum);
    if (t < 0 || u < 0 || a != int64_t(kSize) || b != int64_t(kSize)) {
      fprintf(stderr, "a read failed or its byte count differs (ours %lld, platform %lld)\n", static_cast<long long>(a),
              static_cast<long long>(b));
      return 1;
    }
    ours.push_back(t);
    peer.push_back(u);
  }
  double mo = cvbench::Median(ours) * 1e3, mp = cvbench::Median(peer) * 1e3;
  printf("%-24s %12s %12s %8s\n", "Java reads of 100 MB", "ours ms", "platform ms", "ratio");
  printf("%-24s %12.1f %12.1f %8.2f\n", "corvanis.net vs JDK", mo, mp, mo / mp);
  printf("medians of %d interleaved runs; timed runs count bytes; each side's CRC checked once, untimed\n", kRuns);
  BJ_ShutdownJava(true);
  return 0;
}
