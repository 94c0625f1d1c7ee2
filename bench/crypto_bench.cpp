// Hash and cipher throughput of the security library against OpenSSL's
// libcrypto on the same 64 MiB buffer in the same run. Each benchmark runs
// both sides in turn and reports their throughputs and the ratio
// ours_time / openssl_time (below 1 means we are faster). Run once as is and
// once with OPENSSL_ia32cap=0 to compare against OpenSSL's portable C paths.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "security/token/secciph.h"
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

template <typename F>
double Seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs ours and theirs alternately; counters hold the totals of the run.
template <typename Ours, typename Theirs>
void Compare(benchmark::State& state, Ours ours, Theirs theirs, bool peer = true) {
  LoadProviders();
  Input();
  Output();
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    tOurs += Seconds(ours);
    tTheirs += Seconds(theirs);
  }
  double mb = double(kSize) / (1 << 20) * double(state.iterations());
  state.counters["ours_MiBps"] = mb / tOurs;
  if (!peer) return;
  state.counters["openssl_MiBps"] = mb / tTheirs;
  state.counters["ratio"] = tOurs / tTheirs;
}

void OpensslDigest(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  unsigned char out[64];
  unsigned n;
  EVP_Digest(Input().data(), kSize, out, &n, md, nullptr);
  benchmark::DoNotOptimize(out);
  EVP_MD_free(md);
}

void OpensslCipher(const char* name, size_t keyLen) {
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
  int n = 0;
  EVP_EncryptUpdate(cx, Output().data(), &n, Input().data(), int(kSize));
  benchmark::DoNotOptimize(Output().data());
  EVP_CIPHER_CTX_free(cx);
  EVP_CIPHER_free(c);
}

void BM_Md5(benchmark::State& state) {
  Compare(
      state,
      [] {
        uint8_t out[16];
        SCRY_Md5Buffer(out, Input().data(), uint32_t(kSize));
        benchmark::DoNotOptimize(out);
      },
      [] { OpensslDigest("MD5"); });
}

void BM_Sha1(benchmark::State& state) {
  Compare(
      state,
      [] {
        uint8_t out[20];
        SCRY_Sha1Buffer(out, Input().data(), uint32_t(kSize));
        benchmark::DoNotOptimize(out);
      },
      [] { OpensslDigest("SHA1"); });
}

// No peer here: OpenSSL builds leave MD2 out.
void BM_Md2(benchmark::State& state) {
  Compare(
      state,
      [] {
        SMd2Context* cx = SCRY_Md2NewContext();
        uint8_t out[16];
        uint32_t n;
        SCRY_Md2Update(cx, Input().data(), uint32_t(kSize / 16));
        SCRY_Md2End(cx, out, &n, 16);
        SCRY_Md2DestroyContext(cx, 1);
        benchmark::DoNotOptimize(out);
      },
      [] {}, false);
  state.counters["ours_MiBps"] = state.counters["ours_MiBps"] / 16;
}

template <int Mode>
void DesRun() {
  uint8_t key[24], iv[8];
  std::memset(key, 0x5a, sizeof key);
  std::memset(iv, 0x17, sizeof iv);
  SDesContext* cx = SDES_CreateContext(key, iv, Mode, 1);
  uint32_t n;
  SDES_Encrypt(cx, Output().data(), &n, uint32_t(kSize), Input().data(), uint32_t(kSize));
  SDES_DestroyContext(cx, 1);
  benchmark::DoNotOptimize(Output().data());
}

void BM_DesCbc(benchmark::State& state) {
  Compare(state, DesRun<SDES_CBC>, [] { OpensslCipher("DES-CBC", 8); });
}
void BM_TripleDesCbc(benchmark::State& state) {
  Compare(state, DesRun<SDES_EDE3_CBC>, [] { OpensslCipher("DES-EDE3-CBC", 24); });
}

void BM_Rc2Cbc(benchmark::State& state) {
  Compare(
      state,
      [] {
        uint8_t key[16], iv[8];
        std::memset(key, 0x5a, sizeof key);
        std::memset(iv, 0x17, sizeof iv);
        SRc2Context* cx = SRC2_CreateContext(key, 16, iv, SRC2_CBC, 16);
        uint32_t n;
        SRC2_Encrypt(cx, Output().data(), &n, uint32_t(kSize), Input().data(), uint32_t(kSize));
        SRC2_DestroyContext(cx, 1);
        benchmark::DoNotOptimize(Output().data());
      },
      [] { OpensslCipher("RC2-CBC", 16); });
}

void BM_Rc4(benchmark::State& state) {
  Compare(
      state,
      [] {
        uint8_t key[16];
        std::memset(key, 0x5a, sizeof key);
        SRc4Context* cx = SRC4_CreateContext(key, 16);
        uint32_t n;
        SRC4_Encrypt(cx, Output().data(), &n, uint32_t(kSize), Input().data(), uint32_t(kSize));
        SRC4_DestroyContext(cx, 1);
        benchmark::DoNotOptimize(Output().data());
      },
      [] { OpensslCipher("RC4", 16); });
}

// No peer: OpenSSL builds leave RC5 out.
void BM_Rc5Cbc(benchmark::State& state) {
  Compare(
      state,
      [] {
        uint8_t key[16], iv[8];
        std::memset(key, 0x5a, sizeof key);
        std::memset(iv, 0x17, sizeof iv);
        SecDatum k = {0, key, 16};
        SRc5Context* cx = SRC5_CreateContext(&k, 12, 4, iv, SRC5_CBC);
        uint32_t n;
        SRC5_Encrypt(cx, Output().data(), &n, uint32_t(kSize), Input().data(), uint32_t(kSize));
        SRC5_DestroyContext(cx, 1);
        benchmark::DoNotOptimize(Output().data());
      },
      [] {}, false);
}

BENCHMARK(BM_Md5)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesCbc)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TripleDesCbc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc2Cbc)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc5Cbc)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
