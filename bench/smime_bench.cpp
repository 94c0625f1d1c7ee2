// Streaming S/MIME work on a 16 MiB body against the openssl command on the
// same bytes, medians of rounds in turns (--rounds=N for the 3DES runs,
// default 5; six times as many and one for signing and verifying): signing
// (SHA-1), verifying openssl's signature, 3DES enveloping, and decrypting
// openssl's 3DES message. Our key lives on
// the built-in token, imported from a PKCS #12 file openssl wrote. Before
// timing, each side's output is checked by the other (openssl verifies and
// decrypts ours; ours yields the body from openssl's). Ours runs in this
// process, so openssl's start-up (the same command on an empty body, run
// beside it; up to half of its time signing) is taken off its figures.
// All on one CPU, timed as CPU time (the process's and its children's).
#include <benchmark/benchmark.h>

#include <functional>

#include "bench/ratio_reporter.h"
#include "bench/smime_setup.h"

namespace {

using namespace smimebench;

Setup& S() {
  static Setup s;
  return s;
}

bool Ready(benchmark::State& state) {
  if (!S().error.empty()) state.SkipWithError(S().error.c_str());
  return S().error.empty();
}

bool Peer(const std::string& cmd) { return Sh(cmd + " 2>/dev/null") == 0; }
std::string OpensslSign() {
  return "openssl smime -sign -binary -nodetach -md sha1 -signer " + S().Path("alice.pem") + " -inkey " +
         S().Path("alice.key") + " -in " + S().Path("body.txt") + " -outform DER -out /dev/null";
}
std::string OpensslVerify() {
  return "openssl smime -verify -binary -inform DER -in " + S().Path("signed.der") + " -CAfile " + S().Path("ca.pem") +
         " -out /dev/null";
}
std::string OpensslEnvelope() {
  return "openssl smime -encrypt -des3 -binary -in " + S().Path("body.txt") + " -outform DER -out /dev/null " +
         S().Path("alice.pem");
}
std::string OpensslDecrypt() {
  return "openssl smime -decrypt -binary -inform DER -in " + S().Path("env.der") + " -recip " + S().Path("alice.pem") +
         " -inkey " + S().Path("alice.key") + " -out /dev/null";
}

// The table shows each side's median of the rounds.
void Replay(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}

// Peak memory of verifying a signed message of the given size streamed from
// a file, in a child process of its own (KiB), or -1.
long PeakVerifying(size_t mib) {
  std::string dir = S().dir, body = dir + "/big.txt", der = dir + "/big.der";
  std::string make = "head -c " + std::to_string(mib << 20) + " /dev/zero | tr '\\0' 'x' > " + body +
                     " && openssl smime -sign -binary -nodetach -md sha1 -signer " + S().Path("alice.pem") +
                     " -inkey " + S().Path("alice.key") + " -in " + body + " -outform DER -out " + der + " 2>/dev/null";
  if (Sh(make) != 0) return -1;
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    Sha1Sink sink;
    SecPkcs7Decoder* d = SPKCS7_DecoderStart(Sha1Sink::Take, &sink, nullptr, nullptr, nullptr, nullptr, AllowAll);
    FILE* f = std::fopen(der.c_str(), "rb");
    std::vector<uint8_t> buf(kChunk);
    size_t n;
    bool ok = d && f;
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
      ok = SPKCS7_DecoderUpdate(d, buf.data(), uint32_t(n)) == 0;
    SecPkcs7Info* info = d ? SPKCS7_DecoderFinish(d) : nullptr;
    ok = ok && info && SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0) && sink.bytes == (uint64_t(mib) << 20);
    rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    long peak = ok ? ru.ru_maxrss : -1;
    if (write(pipefd[1], &peak, sizeof peak) != sizeof peak) _exit(1);
    _exit(0);
  }
  close(pipefd[1]);
  long peak = -1;
  if (read(pipefd[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::remove(body.c_str());
  std::remove(der.c_str());
  return peak;
}

// The decoder holds no more at 64 MiB than at 16 MiB (the child also holds
// the 16 MiB body of the setup, the same in both).
void OursPeakMemory(benchmark::State& state) {
  if (!Ready(state)) return;
  long small = 0, large = 0;
  for (auto _ : state) {
    small = PeakVerifying(16);
    large = PeakVerifying(64);
  }
  if (small < 0 || large < 0) return state.SkipWithError("verifying the big messages failed");
  state.counters["peak16MiB_KiB"] = double(small);
  state.counters["peak64MiB_KiB"] = double(large);
  if (large > small + 4096) state.SkipWithError("peak memory grows with the message");
}

BENCHMARK(OursPeakMemory)->Name("memory/verify-16-and-64MiB")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Rounds of the long runs (enveloping, decrypting); signing and verifying
  // take a tenth of their time and six times the rounds: a run of a tenth
  // of a second meets a moment's load.
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 5, 3);
  benchmark::Initialize(&argc, argv);
  if (!S().error.empty()) {
    fprintf(stderr, "%s\n", S().error.c_str());
    return 1;
  }
  // openssl's start-up: its commands on an empty body, signed and enveloped
  // by openssl.
  const std::string cd = "cd " + S().dir + " && ";
  if (Sh(cd + ": > empty.txt && openssl smime -sign -binary -nodetach -md sha1 -signer alice.pem -inkey alice.key " +
         "-in empty.txt -outform DER -out signed-empty.der 2>/dev/null && openssl smime -encrypt -des3 -binary " +
         "-in empty.txt -outform DER -out env-empty.der alice.pem 2>/dev/null") != 0) {
    fprintf(stderr, "openssl could not make the empty messages\n");
    return 1;
  }
  auto empty = [](std::string command, const char* file, const char* emptyFile) {
    const std::string from = S().Path(file);
    return command.replace(command.find(from), from.size(), S().Path(emptyFile));
  };
  struct Work {
    const char* tag;
    std::function<bool()> ours;
    std::string peer, start;
    Pairs pairs;
  };
  Work work[] = {
      {"sign",
       [] { return S().Sign(Discard, nullptr); },
       OpensslSign(),
       empty(OpensslSign(), "body.txt", "empty.txt"),
       {}},
      {"verify",
       [] { return S().Verify() == S().bodySha1; },
       OpensslVerify(),
       empty(OpensslVerify(), "signed.der", "signed-empty.der"),
       {}},
      {"envelope-3des",
       [] { return S().Envelope(Discard, nullptr); },
       OpensslEnvelope(),
       empty(OpensslEnvelope(), "body.txt", "empty.txt"),
       {}},
      {"decrypt-3des",
       [] { return S().Decrypt() == S().bodySha1; },
       OpensslDecrypt(),
       empty(OpensslDecrypt(), "env.der", "env-empty.der"),
       {}},
  };
  // This process and every openssl on one CPU, timed on CPU time: the
  // CPUs' speeds differ and change for minutes (openssl's signing took 58 ms
  // in one run, 77 in the next), and on one CPU a round another process
  // shares it with counts the work, not the wait.
  const int cpu = cvbench::PinToOneCpu();
  for (Work& w : work) w.pairs.cpuTime = true;
  // Signing and verifying every round, the 3DES runs every sixth.
  for (int round = 0; round < 6 * rounds + 1; ++round)
    for (Work& w : work) {
      const bool long_run = &w >= &work[2];
      if (long_run && round % 6 != 3) continue;
      if (!w.pairs.Run(
              w.ours, [&] { return Peer(w.peer); }, [&] { return Peer(w.start); })) {
        fprintf(stderr, "%s: a timed run failed\n", w.tag);
        return 1;
      }
    }
  for (const Work& w : work)
    for (auto [side, seconds] : {std::pair{"ours/", w.pairs.OursMedian()}, std::pair{"openssl/", w.pairs.PeerMedian()}})
      benchmark::RegisterBenchmark((side + std::string(w.tag)).c_str(), Replay, seconds)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("openssl", "16 MiB, medians");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf(
      "(medians of %zu rounds in turns for sign and verify, %zu for the 3DES runs, all four taken in turns; CPU time, "
      "user and system%s)\n",
      work[0].pairs.ours.size(), work[2].pairs.ours.size(), cpu >= 0 ? ", on one CPU with every openssl" : "");
  printf("openssl less its start-up, the same command on an empty body beside it: median");
  for (const Work& w : work) printf(" %s %.1f ms", w.tag, w.pairs.StartMedian() * 1e3);
  printf("\n");
  return 0;
}
