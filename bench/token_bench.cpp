// SHA-1, MD5, RC4 and triple DES through the token layer's crypto contexts
// (the built-in token's sessions, 16 KiB records as SSL sends them) against
// the same algorithms called directly and against `openssl speed` with
// 16 KiB blocks in the same run. Counters: ours and direct in MB/s, openssl
// in MB/s, and ratio = ours / openssl throughput (goals: SHA-1 0.25, MD5
// 0.6, RC4 and 3DES 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secciph.h"
#include "security/token/sechash.h"

namespace {

constexpr uint32_t kRecord = 16384;

std::vector<uint8_t>& Input() {
  static std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(kRecord);
    for (size_t i = 0; i < v.size(); i++) v[i] = uint8_t(i * 131 + 7);
    return v;
  }();
  return b;
}

// MB/s of `openssl speed -bytes 16384` per algorithm name, one run.
const std::map<std::string, double>& Speed() {
  static const std::map<std::string, double> t = [] {
    std::map<std::string, double> m;
    FILE* p = popen("openssl speed -seconds 1 -bytes 16384 -evp sha1 2>/dev/null;"
                    "openssl speed -seconds 1 -bytes 16384 -evp md5 2>/dev/null;"
                    "openssl speed -provider legacy -provider default -seconds 1 -bytes 16384 -evp rc4 2>/dev/null;"
                    "openssl speed -seconds 1 -bytes 16384 -evp des-ede3-cbc 2>/dev/null",
                    "r");
    if (!p) return m;
    char line[512];
    while (fgets(line, sizeof line, p)) {
      char alg[64];
      double k;
      if (std::sscanf(line, "%63s %lfk", alg, &k) == 2 && k > 0) m[alg] = k * 1000 / 1e6;
    }
    pclose(p);
    return m;
  }();
  return t;
}

template <typename Fn>
double MBps(benchmark::State& state, Fn fn) {
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) fn();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.SetBytesProcessed(int64_t(state.iterations()) * kRecord);
  return secs > 0 ? double(state.iterations()) * kRecord / secs / 1e6 : 0;
}

void Report(benchmark::State& state, const char* openssl, double ours, double direct) {
  state.counters["ours_MBps"] = ours;
  state.counters["direct_MBps"] = direct;
  auto it = Speed().find(openssl);
  if (it == Speed().end()) return;
  state.counters["openssl_MBps"] = it->second;
  state.counters["ratio"] = ours / it->second;
}

template <typename Cx, void (*Begin)(Cx*), void (*Update)(Cx*, const uint8_t*, uint32_t),
          void (*End)(Cx*, uint8_t*, uint32_t*, uint32_t), Cx* (*New)()>
double DirectHash() {
  Cx* cx = New();
  uint8_t out[20];
  uint32_t n;
  auto t0 = std::chrono::steady_clock::now();
  int rounds = 2000;
  for (int i = 0; i < rounds; i++) {
    Begin(cx);
    Update(cx, Input().data(), kRecord);
    End(cx, out, &n, 20);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return double(rounds) * kRecord / secs / 1e6;
}

void BM_Hash(benchmark::State& state) {
  const int tag = int(state.range(0));
  SecCryptoContext* cx = P11W_NewDigestContext(tag);
  if (!cx) return state.SkipWithError("no digest context");
  uint8_t out[20];
  uint32_t n;
  double ours = MBps(state, [&] {
    P11W_BeginContext(cx);
    P11W_DigestOp(cx, Input().data(), kRecord);
    P11W_FinishContext(cx, out, &n, sizeof out);
    benchmark::DoNotOptimize(out);
  });
  P11W_FreeContext(cx, 1);
  double direct = tag == 4 ? DirectHash<SSha1Context, SCRY_Sha1Begin, SCRY_Sha1Update, SCRY_Sha1End,
                                        SCRY_Sha1NewContext>()
                           : DirectHash<SMd5Context, SCRY_Md5Begin, SCRY_Md5Update, SCRY_Md5End,
                                        SCRY_Md5NewContext>();
  Report(state, tag == 4 ? "sha1" : "md5", ours, direct);
}

void BM_Cipher(benchmark::State& state) {
  const bool rc4 = state.range(0) == 0;
  SecSlot* slot = P11W_InternalCryptoSlot();
  if (!slot) return state.SkipWithError("no built-in slot");
  uint8_t kb[24];
  for (int i = 0; i < 24; i++) kb[i] = uint8_t(0x31 + 2 * i);
  uint8_t iv[8] = {};
  CK_MECHANISM_TYPE mech = rc4 ? CKM_RC4 : CKM_DES3_CBC;
  SecDatum key = {0, kb, rc4 ? 16u : 24u}, param = {0, iv, rc4 ? 0u : 8u};
  SecSymKey* k = P11W_ImportSymKey(slot, mech, 0, CKA_ENCRYPT, &key, nullptr);
  SecCryptoContext* cx = k ? P11W_NewContext(mech, slot, CKA_ENCRYPT, k, &param) : nullptr;
  if (!cx) return state.SkipWithError("no cipher context");
  std::vector<uint8_t> out(kRecord);
  uint32_t n;
  double ours = MBps(state, [&] {
    P11W_CipherOp(cx, out.data(), &n, kRecord, Input().data(), kRecord);
    benchmark::DoNotOptimize(out.data());
  });
  P11W_FreeContext(cx, 1);
  P11W_FreeSymKey(k);
  P11W_ReleaseSlot(slot);
  double direct;
  {
    auto t0 = std::chrono::steady_clock::now();
    int rounds = rc4 ? 4000 : 300;
    if (rc4) {
      SRc4Context* c = SRC4_CreateContext(kb, 16);
      for (int i = 0; i < rounds; i++) SRC4_Encrypt(c, out.data(), &n, kRecord, Input().data(), kRecord);
      SRC4_DestroyContext(c, 1);
    } else {
      SDesContext* c = SDES_CreateContext(kb, iv, SDES_EDE3_CBC, 1);
      for (int i = 0; i < rounds; i++) SDES_Encrypt(c, out.data(), &n, kRecord, Input().data(), kRecord);
      SDES_DestroyContext(c, 1);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    direct = double(rounds) * kRecord / secs / 1e6;
  }
  Report(state, rc4 ? "RC4" : "DES-EDE3-CBC", ours, direct);
}

BENCHMARK(BM_Hash)->Arg(4)->Name("token/sha1");
BENCHMARK(BM_Hash)->Arg(3)->Name("token/md5");
BENCHMARK(BM_Cipher)->Arg(0)->Name("token/rc4");
BENCHMARK(BM_Cipher)->Arg(1)->Name("token/3des");

}  // namespace

BENCHMARK_MAIN();
