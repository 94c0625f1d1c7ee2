// Hash and cipher throughput of the security library against OpenSSL's
// libcrypto on the same 64 MiB buffer in the same run. Each benchmark first
// checks that both sides give the same bytes on the first MiB, then runs
// both in turn and reports their throughputs and the ratio
// ours_time / openssl_time (below 1 means we are faster). Run once as is and
// once with OPENSSL_ia32cap=0 to compare against OpenSSL's portable C paths.
// RC4 is also timed against `openssl speed` itself, in rounds that take
// turns with ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "bench/ratio_reporter.h"
#include "security/token/secciph.h"
#include "security/token/seccpu.h"
#include "security/token/sechash.h"
#include "security/token/secitem.h"

namespace {

constexpr size_t kSize = 64u << 20;

std::vector<uint8_t>& Input() {
  static std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(kSize);
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (auto& c : b) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = uint8_t(x);
    }
    return b;
  }();
  return buf;
}
std::vector<uint8_t>& Output() {
  static std::vector<uint8_t> buf(kSize + 64);
  return buf;
}

void LoadProviders() {
  static bool done = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return true;
  }();
  (void)done;
}

// One side's work on n bytes of input: a digest to out, or a cipher's n
// bytes of output.
using Work = void (*)(const uint8_t* in, size_t n, uint8_t* out);

double Seconds(Work f) {
  auto t0 = std::chrono::steady_clock::now();
  f(Input().data(), kSize, Output().data());
  benchmark::DoNotOptimize(Output().data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Both sides on the first MiB must give the same bytes (outLen of them).
bool SameOutput(Work ours, Work theirs, size_t outLen) {
  constexpr size_t kCheck = 1u << 20;
  std::vector<uint8_t> a(kCheck + 64, 0), b(kCheck + 64, 0xff);
  ours(Input().data(), kCheck, a.data());
  theirs(Input().data(), kCheck, b.data());
  size_t n = outLen ? outLen : kCheck;
  return std::memcmp(a.data(), b.data(), n) == 0;
}

// Runs ours and theirs alternately; counters hold the totals of the run.
// outLen is the digest size, 0 for a cipher.
void Compare(benchmark::State& state, Work ours, Work theirs, size_t outLen) {
  LoadProviders();
  Input();
  Output();
  if (theirs && !SameOutput(ours, theirs, outLen)) {
    state.SkipWithError("ours and OpenSSL's outputs differ");
    return;
  }
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    tOurs += Seconds(ours);
    if (theirs) tTheirs += Seconds(theirs);
  }
  double mb = double(kSize) / (1 << 20) * double(state.iterations());
  state.counters["ours_MiBps"] = mb / tOurs;
  if (!theirs) return;
  state.counters["openssl_MiBps"] = mb / tTheirs;
  state.counters["ratio"] = tOurs / tTheirs;
}

void OpensslDigest(const char* name, const uint8_t* in, size_t n, uint8_t* out) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  unsigned len;
  EVP_Digest(in, n, out, &len, md, nullptr);
  EVP_MD_free(md);
}

void OpensslCipher(const char* name, size_t keyLen, const uint8_t* in, size_t n, uint8_t* out) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (!c) return;
  EVP_CIPHER_CTX* cx = EVP_CIPHER_CTX_new();
  uint8_t key[32], iv[16];
  std::memset(key, 0x5a, sizeof key);
  std::memset(iv, 0x17, sizeof iv);
  EVP_EncryptInit_ex2(cx, c, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(cx, int(keyLen));
  EVP_EncryptInit_ex2(cx, nullptr, key, iv, nullptr);
  EVP_CIPHER_CTX_set_padding(cx, 0);
  int len = 0;
  EVP_EncryptUpdate(cx, out, &len, in, int(n));
  EVP_CIPHER_CTX_free(cx);
  EVP_CIPHER_free(c);
}

void BM_Md5(benchmark::State& state) {
  Compare(
      state, [](const uint8_t* in, size_t n, uint8_t* out) { SCRY_Md5Buffer(out, in, uint32_t(n)); },
      [](const uint8_t* in, size_t n, uint8_t* out) { OpensslDigest("MD5", in, n, out); }, 16);
}

void BM_Sha1(benchmark::State& state) {
  Compare(
      state, [](const uint8_t* in, size_t n, uint8_t* out) { SCRY_Sha1Buffer(out, in, uint32_t(n)); },
      [](const uint8_t* in, size_t n, uint8_t* out) { OpensslDigest("SHA1", in, n, out); }, 20);
}

// Separate digests of 1 KiB or 16 KiB blocks (as `openssl speed` times
// them), each digest written after the last; with the processor's fast path
// or the portable code.
size_t gBlock = 1024;
EVP_MD* Sha1Md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}
template <bool fast>
void BM_Sha1Blocks(benchmark::State& state) {
  gBlock = size_t(state.range(0));
  SCPU_SetFastPaths(fast);
  Compare(
      state,
      [](const uint8_t* in, size_t n, uint8_t* out) {
        for (size_t off = 0; off + gBlock <= n; off += gBlock, out += 20)
          SCRY_Sha1Buffer(out, in + off, uint32_t(gBlock));
      },
      [](const uint8_t* in, size_t n, uint8_t* out) {
        unsigned len;
        for (size_t off = 0; off + gBlock <= n; off += gBlock, out += 20)
          EVP_Digest(in + off, gBlock, out, &len, Sha1Md(), nullptr);
      },
      20 * 64);
  SCPU_SetFastPaths(true);
}

// No peer here: OpenSSL builds leave MD2 out. A sixteenth of the input.
void BM_Md2(benchmark::State& state) {
  Compare(
      state,
      [](const uint8_t* in, size_t n, uint8_t* out) {
        SMd2Context* cx = SCRY_Md2NewContext();
        uint32_t len;
        SCRY_Md2Update(cx, in, uint32_t(n / 16));
        SCRY_Md2End(cx, out, &len, 16);
        SCRY_Md2DestroyContext(cx, 1);
      },
      nullptr, 16);
  state.counters["ours_MiBps"] = state.counters["ours_MiBps"] / 16;
}

template <int Mode>
void DesRun(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t key[24], iv[8];
  std::memset(key, 0x5a, sizeof key);
  std::memset(iv, 0x17, sizeof iv);
  SDesContext* cx = SDES_CreateContext(key, iv, Mode, 1);
  uint32_t len;
  SDES_Encrypt(cx, out, &len, uint32_t(n), in, uint32_t(n));
  SDES_DestroyContext(cx, 1);
}

void BM_DesCbc(benchmark::State& state) {
  Compare(
      state, DesRun<SDES_CBC>,
      [](const uint8_t* in, size_t n, uint8_t* out) { OpensslCipher("DES-CBC", 8, in, n, out); }, 0);
}
void BM_TripleDesCbc(benchmark::State& state) {
  Compare(
      state, DesRun<SDES_EDE3_CBC>,
      [](const uint8_t* in, size_t n, uint8_t* out) { OpensslCipher("DES-EDE3-CBC", 24, in, n, out); }, 0);
}

void BM_Rc2Cbc(benchmark::State& state) {
  Compare(
      state,
      [](const uint8_t* in, size_t n, uint8_t* out) {
        uint8_t key[16], iv[8];
        std::memset(key, 0x5a, sizeof key);
        std::memset(iv, 0x17, sizeof iv);
        SRc2Context* cx = SRC2_CreateContext(key, 16, iv, SRC2_CBC, 16);
        uint32_t len;
        SRC2_Encrypt(cx, out, &len, uint32_t(n), in, uint32_t(n));
        SRC2_DestroyContext(cx, 1);
      },
      [](const uint8_t* in, size_t n, uint8_t* out) { OpensslCipher("RC2-CBC", 16, in, n, out); }, 0);
}

void BM_Rc4(benchmark::State& state) {
  Compare(
      state,
      [](const uint8_t* in, size_t n, uint8_t* out) {
        uint8_t key[16];
        std::memset(key, 0x5a, sizeof key);
        SRc4Context* cx = SRC4_CreateContext(key, 16);
        uint32_t len;
        SRC4_Encrypt(cx, out, &len, uint32_t(n), in, uint32_t(n));
        SRC4_DestroyContext(cx, 1);
      },
      [](const uint8_t* in, size_t n, uint8_t* out) { OpensslCipher("RC4", 16, in, n, out); }, 0);
}

// Bytes per second of `openssl speed -evp rc4` in calls of `size` bytes
// (the legacy provider holds RC4); 0 when it gives no figure.
double SpeedRc4(int size) {
  std::string cmd = "openssl speed -provider legacy -provider default -evp rc4 -seconds 1 -mr -bytes " +
                    std::to_string(size) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[256];
  double rate = 0;
  while (fgets(line, sizeof line, p)) {
    int bytes;
    double r;
    if (std::sscanf(line, "+F:%*d:RC4:%lf", &r) == 1) rate = r;
    else if (std::sscanf(line, "+H:%d", &bytes) == 1 && bytes != size) return pclose(p), 0;
  }
  pclose(p);
  return rate;
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// RC4 in calls of one size, the stream carried from call to call, against
// `openssl speed` on the same calls: each round runs both for a second of
// processor time (the peer counts its own), in turns; the counters hold
// the medians of the rounds. Our calls first give the bytes of libcrypto's
// EVP calls of the same size on one key.
void BM_Rc4Speed(benchmark::State& state) {
  LoadProviders();
  const uint32_t size = uint32_t(state.range(0));
  uint8_t key[16];
  std::memset(key, 0x5a, sizeof key);
  SRc4Context* cx = SRC4_CreateContext(key, 16);
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  EVP_CIPHER_CTX* ecx = EVP_CIPHER_CTX_new();
  if (!cx || !c || !ecx || !EVP_EncryptInit_ex2(ecx, c, key, nullptr, nullptr))
    return state.SkipWithError("no RC4 context");
  const uint8_t* in = Input().data();
  uint8_t* out = Output().data();
  std::vector<uint8_t> theirs(size);
  bool same = true;
  for (uint32_t done = 0; done < (1u << 20) && same; done += size) {
    uint32_t n;
    int m;
    SRC4_Encrypt(cx, out, &n, size, in, size);
    EVP_EncryptUpdate(ecx, theirs.data(), &m, in, int(size));
    same = std::memcmp(out, theirs.data(), size) == 0;
  }
  EVP_CIPHER_CTX_free(ecx);
  EVP_CIPHER_free(c);
  if (!same) {
    SRC4_DestroyContext(cx, 1);
    return state.SkipWithError("ours and libcrypto's outputs differ");
  }
  // The processor clock is a system call: read once per 256 KiB.
  const uint32_t calls = (256u << 10) / size;
  auto ours = [&] {
    uint64_t bytes = 0;
    const double start = CpuSeconds();
    double now = start;
    while (now - start < 1) {
      for (uint32_t k = 0; k < calls; k++) {
        uint32_t n;
        SRC4_Encrypt(cx, out, &n, size, in, size);
        benchmark::DoNotOptimize(out);
      }
      bytes += uint64_t(calls) * size;
      now = CpuSeconds();
    }
    return double(bytes) / (now - start);
  };
  std::vector<double> rateOurs, ratePeer, ratio;
  int round = 0;
  for (auto _ : state) {
    double o, p;
    if (round++ % 2 == 0) {
      p = SpeedRc4(int(size));
      o = ours();
    } else {
      o = ours();
      p = SpeedRc4(int(size));
    }
    if (p <= 0) {
      SRC4_DestroyContext(cx, 1);
      return state.SkipWithError("openssl speed gave no figure");
    }
    rateOurs.push_back(o);
    ratePeer.push_back(p);
    ratio.push_back(p / o);
  }
  SRC4_DestroyContext(cx, 1);
  state.counters["ours_MBps"] = cvbench::Median(rateOurs) / 1e6;
  state.counters["openssl_speed_MBps"] = cvbench::Median(ratePeer) / 1e6;
  state.counters["ratio"] = cvbench::Median(ratio);
}

// No peer: OpenSSL builds leave RC5 out.
void BM_Rc5Cbc(benchmark::State& state) {
  Compare(
      state,
      [](const uint8_t* in, size_t n, uint8_t* out) {
        uint8_t key[16], iv[8];
        std::memset(key, 0x5a, sizeof key);
        std::memset(iv, 0x17, sizeof iv);
        SecDatum k = {0, key, 16};
        SRc5Context* cx = SRC5_CreateContext(&k, 12, 4, iv, SRC5_CBC);
        uint32_t len;
        SRC5_Encrypt(cx, out, &len, uint32_t(n), in, uint32_t(n));
        SRC5_DestroyContext(cx, 1);
      },
      nullptr, 0);
}

BENCHMARK(BM_Md5)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Blocks<true>)->Arg(1024)->Arg(16384)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Blocks<false>)->Arg(1024)->Arg(16384)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesCbc)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TripleDesCbc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc2Cbc)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4Speed)->Arg(16)->Arg(16384)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc5Cbc)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
