// Streaming S/MIME work on a 16 MiB body against the openssl command on the
// same bytes, one run each: signing (SHA-1), verifying openssl's signature,
// 3DES enveloping, and decrypting openssl's 3DES message. Our key lives on
// the built-in token, imported from a PKCS #12 file openssl wrote. Before
// timing, each side's output is checked by the other (openssl verifies and
// decrypts ours; ours yields the body from openssl's). The openssl figures
// include starting the command, a few milliseconds.
#include <benchmark/benchmark.h>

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

void Peer(benchmark::State& state, const std::string& cmd) {
  if (!Ready(state)) return;
  for (auto _ : state)
    if (Sh(cmd + " 2>/dev/null") != 0) state.SkipWithError("openssl failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}

void OursSign(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    if (!S().Sign(Discard, nullptr)) state.SkipWithError("signing failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}
void OursVerify(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    if (S().Verify() != S().bodySha1) state.SkipWithError("verification failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}
void OursEnvelope(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    if (!S().Envelope(Discard, nullptr)) state.SkipWithError("enveloping failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}
void OursDecrypt(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    if (S().Decrypt() != S().bodySha1) state.SkipWithError("decryption failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}
void OpensslSign(benchmark::State& state) {
  Peer(state, "openssl smime -sign -binary -nodetach -md sha1 -signer " + S().Path("alice.pem") + " -inkey " +
                  S().Path("alice.key") + " -in " + S().Path("body.txt") + " -outform DER -out /dev/null");
}
void OpensslVerify(benchmark::State& state) {
  Peer(state, "openssl smime -verify -binary -inform DER -in " + S().Path("signed.der") + " -CAfile " +
                  S().Path("ca.pem") + " -out /dev/null");
}
void OpensslEnvelope(benchmark::State& state) {
  Peer(state, "openssl smime -encrypt -des3 -binary -in " + S().Path("body.txt") + " -outform DER -out /dev/null " +
                  S().Path("alice.pem"));
}
void OpensslDecrypt(benchmark::State& state) {
  Peer(state, "openssl smime -decrypt -binary -inform DER -in " + S().Path("env.der") + " -recip " +
                  S().Path("alice.pem") + " -inkey " + S().Path("alice.key") + " -out /dev/null");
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
BENCHMARK(OursSign)->Name("ours/sign")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpensslSign)->Name("openssl/sign")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursVerify)->Name("ours/verify")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpensslVerify)->Name("openssl/verify")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursEnvelope)->Name("ours/envelope-3des")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpensslEnvelope)->Name("openssl/envelope-3des")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursDecrypt)->Name("ours/decrypt-3des")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpensslDecrypt)->Name("openssl/decrypt-3des")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("openssl", "16 MiB, one run");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
