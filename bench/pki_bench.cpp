// RSA and DSA private- and public-key operations of the security library
// against `openssl speed rsa1024 rsa2048 dsa1024`, in rounds: each round runs
// openssl as installed and with OPENSSL_ia32cap=0 (no processor-specific
// paths), and ours with the fast paths on and off, the sides in turn first.
// Both sides count processor time. Each benchmark reports the medians of
// seconds per operation and of the ratios ours / theirs (below 1 means we
// are faster); a table of the ratios closes the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "security/token/seccpu.h"
#include "security/token/secdsa.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"

namespace {

constexpr int kRounds = 3;

struct Rates {
  double sign = 0, verify = 0;  // seconds per operation
};

// One `openssl speed` run of one algorithm ("rsa1024", "dsa1024"), as
// installed or with OPENSSL_ia32cap=0 (no processor-specific paths).
Rates RunSpeed(const std::string& alg, bool noCpuPaths) {
  Rates r;
  std::string cmd =
      std::string(noCpuPaths ? "OPENSSL_ia32cap=0 " : "") + "openssl speed -seconds 1 " + alg + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char name[16];
    int bits = 0;
    double sign = 0, verify = 0, signs = 0, verifies = 0;
    // The rates carry more digits than the rounded seconds.
    if (std::sscanf(line, "%15s %d bits %lfs %lfs %lf %lf", name, &bits, &sign, &verify, &signs, &verifies) == 6 &&
        signs > 0 && verifies > 0 && std::string(name) + std::to_string(bits) == alg)
      r = {1 / signs, 1 / verifies};
  }
  pclose(p);
  return r;
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Processor seconds per operation of fn over about `budget` seconds:
// `openssl speed` counts its own processor time too, so that neither side is
// charged for the other programs of a loaded machine.
template <typename Fn>
double TimeFor(double budget, Fn fn) {
  fn();  // caches and keys settle
  uint64_t n = 0;
  const double start = CpuSeconds();
  double now = start;
  while (now - start < budget) {
    for (int i = 0; i < 8; i++) fn();
    n += 8;
    now = CpuSeconds();
  }
  return (now - start) / double(n);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
  std::string name;
  double ratio[4];  // ours / installed, / ia32cap=0; portable ours / installed, / ia32cap=0
};
std::vector<Row>& Rows() {
  static std::vector<Row> r;
  return r;
}

// Each benchmark iteration is a round: both `openssl speed` runs and ours
// with the fast paths on and off, the sides in turn first; the counters are
// medians of the rounds' figures and ratios.
template <typename Fn>
void Rounds(benchmark::State& state, const std::string& name, const std::string& alg, bool sign, Fn fn) {
  std::vector<double> secs[4], ratio[4];
  int round = 0;
  for (auto _ : state) {
    double peer[2] = {0, 0}, ours[2] = {0, 0};
    auto runPeer = [&] {
      for (int cap = 0; cap < 2; cap++) {
        Rates r = RunSpeed(alg, cap == 1);
        peer[cap] = sign ? r.sign : r.verify;
      }
    };
    auto runOurs = [&] {
      for (int fast = 1; fast >= 0; fast--) {
        SCPU_SetFastPaths(fast == 1);
        ours[1 - fast] = TimeFor(0.4, fn);
      }
      SCPU_SetFastPaths(true);
    };
    if (round % 2 == 0) {
      runPeer();
      runOurs();
    } else {
      runOurs();
      runPeer();
    }
    round++;
    if (peer[0] <= 0 || peer[1] <= 0) return state.SkipWithError("openssl speed gave no figure");
    secs[0].push_back(ours[0]);
    secs[1].push_back(ours[1]);
    secs[2].push_back(peer[0]);
    secs[3].push_back(peer[1]);
    for (int o = 0; o < 2; o++)
      for (int c = 0; c < 2; c++) ratio[2 * o + c].push_back(ours[o] / peer[c]);
  }
  state.counters["ours_s"] = Median(secs[0]);
  state.counters["ours_portable_s"] = Median(secs[1]);
  state.counters["openssl_s"] = Median(secs[2]);
  state.counters["openssl_cap0_s"] = Median(secs[3]);
  Row r{name, {}};
  const char* names[4] = {"ratio", "ratio_cap0", "portable_ratio", "portable_ratio_cap0"};
  for (int i = 0; i < 4; i++) state.counters[names[i]] = r.ratio[i] = Median(ratio[i]);
  Rows().push_back(r);
}

// Mean seconds per operation of fn over the benchmark's iterations.
template <typename Fn>
double Timed(benchmark::State& state, Fn fn) {
  const double start = CpuSeconds();
  for (auto _ : state) fn();
  const double secs = CpuSeconds() - start;
  return state.iterations() ? secs / double(state.iterations()) : 0;
}

SecLowPrivateKey* RsaKey(int bits) {
  static std::map<int, SecLowPrivateKey*> keys;
  auto& k = keys[bits];
  if (!k) k = SRSA_GenerateKeyPair(nullptr, bits, nullptr);
  return k;
}

void BM_RsaSign(benchmark::State& state) {
  const int bits = int(state.range(0));
  SecLowPrivateKey* key = RsaKey(bits);
  std::vector<uint8_t> out(bits / 8);
  uint8_t digest[36];
  std::memset(digest, 0x42, sizeof digest);
  const std::string alg = "rsa" + std::to_string(bits);
  Rounds(state, alg + " sign", alg, true, [&] {
    uint32_t n;
    SRSA_Sign(key, out.data(), &n, uint32_t(out.size()), digest, sizeof digest);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_RsaVerify(benchmark::State& state) {
  const int bits = int(state.range(0));
  SecLowPrivateKey* key = RsaKey(bits);
  SecLowPublicKey pub = {nullptr, SLOWKEY_RSA, {}};
  pub.u.rsa = {key->u.rsa.modulus, key->u.rsa.publicExponent};
  std::vector<uint8_t> sig(bits / 8);
  uint8_t digest[36];
  std::memset(digest, 0x42, sizeof digest);
  uint32_t n;
  SRSA_Sign(key, sig.data(), &n, uint32_t(sig.size()), digest, sizeof digest);
  const std::string alg = "rsa" + std::to_string(bits);
  Rounds(state, alg + " verify", alg, false,
         [&] { benchmark::DoNotOptimize(SRSA_Verify(&pub, sig.data(), n, digest, sizeof digest)); });
}

// A 1024/160 domain: a key made from a fixed seed.
struct DsaKeys {
  SecLowPublicKey* pub = nullptr;
  SecLowPrivateKey* priv = nullptr;
  DsaKeys() {
    static const char* p =
        "00caee643711a624236b4fbfbaeaba0e778dd6eb394778797d8b062b9d29e0469553b78e16be1ab343bb8e11383e81f40d5eb921a4"
        "2d983fafdafc51a953640a79457d1ac8c120bbe944cde95c3758bf683dd84735ed2ce08fe310be655122bb929fddb4ee80af5faa6b"
        "5203b1c7cd11b0c2d0770f0b24b6f187f77c30bd9d38b1";
    static const char* q = "00a03f571a480fab531207a658b2f4d10c80f081c9";
    static const char* g =
        "1598b2cf3be48106ff1745eb82898ae88aca92f89d39adfc42ee7ccc12c9a51695193c522659fd541f7377c205fcb5f7ac2904ea54"
        "97344854dc681afa7efee469dd4f3d20798d7e800c54f1702ca17307443cca1db241cb1b1c5f6b6f1021ca28ecc33d881d2a54fd02"
        "2b791efb863e9daa1d6d90b42a4e081d25bb0452448e";
    auto hex = [](const char* h) {
      std::vector<uint8_t> v;
      for (size_t i = 0; h[i] && h[i + 1]; i += 2) v.push_back(uint8_t(std::stoul(std::string(h + i, 2), nullptr, 16)));
      return v;
    };
    static std::vector<uint8_t> P = hex(p), Q = hex(q), G = hex(g);
    SecPqgParams pqg = {nullptr,
                        {0, P.data(), uint32_t(P.size())},
                        {0, Q.data(), uint32_t(Q.size())},
                        {0, G.data(), uint32_t(G.size())}};
    SDsaKeyGen* kg = SDSA_KeyGenNew(&pqg);
    uint8_t seed[20];
    SRAND_GetBytes(seed, sizeof seed);
    SDSA_KeyGenFromSeed(kg, &pub, &priv, seed);
    SDSA_KeyGenFree(kg);
  }
};
DsaKeys& Dsa() {
  static DsaKeys k;
  return k;
}

void BM_DsaSign(benchmark::State& state) {
  SDsaSignContext* cx = SDSA_SignContextNew(Dsa().priv);
  uint8_t digest[20], k[20], sig[40];
  std::memset(digest, 0x42, sizeof digest);
  Rounds(state, "dsa1024 sign", "dsa1024", true, [&] {
    // The draw of k is part of a signature.
    SRAND_GetBytesLocked(k, sizeof k);
    uint32_t n;
    if (SDSA_Presign(cx, k) == 0) SDSA_Sign(cx, sig, &n, sizeof sig, digest, sizeof digest);
    benchmark::DoNotOptimize(sig);
  });
  SDSA_SignContextFree(cx, 1);
}

void BM_DsaVerify(benchmark::State& state) {
  SDsaSignContext* scx = SDSA_SignContextNew(Dsa().priv);
  uint8_t digest[20], k[20], sig[40];
  std::memset(digest, 0x42, sizeof digest);
  SRAND_GetBytes(k, sizeof k);
  uint32_t n;
  SDSA_Presign(scx, k);
  SDSA_Sign(scx, sig, &n, sizeof sig, digest, sizeof digest);
  SDSA_SignContextFree(scx, 1);
  SDsaVerifyContext* cx = SDSA_VerifyContextNew(Dsa().pub);
  Rounds(state, "dsa1024 verify", "dsa1024", false,
         [&] { benchmark::DoNotOptimize(SDSA_Verify(cx, sig, 40, digest, 20)); });
  SDSA_VerifyContextFree(cx, 1);
}

void BM_RsaKeyGen1024(benchmark::State& state) {
  state.counters["ours_s"] =
      Timed(state, [&] { SKEY_DestroyLowPrivateKey(SRSA_GenerateKeyPair(nullptr, 1024, nullptr)); });
}

BENCHMARK(BM_RsaSign)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_RsaVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_DsaSign)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_DsaVerify)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(BM_RsaKeyGen1024)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-16s %10s %10s %10s %10s   (ours / openssl speed, medians of %d rounds)\n", "case", "fast",
              "fast/cap0", "portable", "port/cap0", kRounds);
  for (const Row& r : Rows())
    std::printf("%-16s %10.3f %10.3f %10.3f %10.3f\n", r.name.c_str(), r.ratio[0], r.ratio[1], r.ratio[2], r.ratio[3]);
  // The fast path's ratio, the goal's, as a sentence of its own.
  for (const Row& r : Rows()) std::printf("%s: ours/openssl %.3f\n", r.name.c_str(), r.ratio[0]);
  return 0;
}
