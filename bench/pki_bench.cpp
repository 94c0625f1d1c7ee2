// RSA and DSA private- and public-key operations of the security library
// against `openssl speed rsa1024 rsa2048 dsa1024` in the same run, once as
// installed and once with OPENSSL_ia32cap=0 (no processor-specific paths).
// Each benchmark reports seconds per operation for both peers and the
// ratios ours / theirs (below 1 means we are faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "security/token/secdsa.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"

namespace {

// Seconds per sign and verify, keyed "rsa1024" etc., from one speed run.
using SpeedTable = std::map<std::string, std::pair<double, double>>;

SpeedTable RunSpeed(bool portable) {
  SpeedTable t;
  std::string cmd = std::string(portable ? "OPENSSL_ia32cap=0 " : "") +
                    "openssl speed -seconds 2 rsa1024 rsa2048 dsa1024 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return t;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char alg[16];
    int bits = 0;
    double sign = 0, verify = 0, signs = 0, verifies = 0;
    // The rates carry more digits than the rounded seconds.
    if (std::sscanf(line, "%15s %d bits %lfs %lfs %lf %lf", alg, &bits, &sign, &verify, &signs, &verifies) == 6 &&
        signs > 0 && verifies > 0)
      t[std::string(alg) + std::to_string(bits)] = {1 / signs, 1 / verifies};
  }
  pclose(p);
  return t;
}

const SpeedTable& Installed() {
  static const SpeedTable t = RunSpeed(false);
  return t;
}
const SpeedTable& Portable() {
  static const SpeedTable t = RunSpeed(true);
  return t;
}

void Report(benchmark::State& state, const std::string& alg, bool sign, double ours) {
  state.counters["ours_s"] = ours;
  auto put = [&](const SpeedTable& t, const char* secs, const char* ratio) {
    auto it = t.find(alg);
    if (it == t.end()) return;
    double theirs = sign ? it->second.first : it->second.second;
    state.counters[secs] = theirs;
    if (theirs > 0) state.counters[ratio] = ours / theirs;
  };
  put(Installed(), "openssl_s", "ratio");
  put(Portable(), "portable_s", "ratio_portable");
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Mean processor seconds per operation of fn over the benchmark's
// iterations: `openssl speed` counts its own processor time too, so that
// neither side is charged for the other programs of a loaded machine.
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
  double t = Timed(state, [&] {
    uint32_t n;
    SRSA_Sign(key, out.data(), &n, uint32_t(out.size()), digest, sizeof digest);
    benchmark::DoNotOptimize(out.data());
  });
  Report(state, "rsa" + std::to_string(bits), true, t);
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
  double t = Timed(state, [&] { benchmark::DoNotOptimize(SRSA_Verify(&pub, sig.data(), n, digest, sizeof digest)); });
  Report(state, "rsa" + std::to_string(bits), false, t);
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
  double t = Timed(state, [&] {
    // The draw of k is part of a signature.
    SRAND_GetBytesLocked(k, sizeof k);
    uint32_t n;
    if (SDSA_Presign(cx, k) == 0) SDSA_Sign(cx, sig, &n, sizeof sig, digest, sizeof digest);
    benchmark::DoNotOptimize(sig);
  });
  SDSA_SignContextFree(cx, 1);
  Report(state, "dsa1024", true, t);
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
  double t = Timed(state, [&] { benchmark::DoNotOptimize(SDSA_Verify(cx, sig, 40, digest, 20)); });
  SDSA_VerifyContextFree(cx, 1);
  Report(state, "dsa1024", false, t);
}

void BM_RsaKeyGen1024(benchmark::State& state) {
  state.counters["ours_s"] =
      Timed(state, [&] { SKEY_DestroyLowPrivateKey(SRSA_GenerateKeyPair(nullptr, 1024, nullptr)); });
}

BENCHMARK(BM_RsaSign)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RsaVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_DsaSign)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_DsaVerify)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RsaKeyGen1024)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
