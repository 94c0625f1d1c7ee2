// SHA-1, MD5, RC4 and triple DES three ways on the same work: through the
// token layer's crypto contexts (the built-in token's sessions, as SSL uses
// them), by direct calls, and through OpenSSL's libcrypto in the same run.
// Each side keys once and then handles the same total in calls of one buffer
// size, the way `openssl speed` does: a digest per buffer, the cipher's state
// carried from call to call. The sides take short turns in rotating order
// and each turn gives ours / libcrypto's time; the median of those counts
// (below 1 means we are faster). The last outputs must agree or the case
// fails. Run with OPENSSL_ia32cap=0 to compare against OpenSSL's code
// without its processor-specific paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "security/token/p11wrap.h"
#include "security/token/secciph.h"
#include "security/token/sechash.h"

namespace {

constexpr uint32_t kSizes[] = {16, 64, 256, 1024, 8192, 16384};
constexpr int kTurns = 63;

const uint8_t* Input() {
  static std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(16384);
    for (size_t i = 0; i < v.size(); i++) v[i] = uint8_t(i * 131 + 7);
    return v;
  }();
  return b.data();
}

uint8_t kKey[24];
uint8_t kIv[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Every side writes into the same buffer, so that no side gains or loses by
// where its output lies against the input and its state.
uint8_t* SharedOutput() {
  static std::vector<uint8_t> b(16384);
  return b.data();
}

// One side of a case: keyed when made, then fed buffers of one size; the
// output of its last call is copied out after each turn.
struct Side {
  uint8_t* out = SharedOutput();
  uint32_t outLen = 0;
  std::vector<uint8_t> last;
  virtual ~Side() = default;
  virtual bool Ok() const = 0;
  virtual void Call(uint32_t len) = 0;
  void Keep() { last.assign(out, out + outLen); }
};

enum Alg { kSha1, kMd5, kRc4, kDes3 };
const char* const kAlgNames[] = {"sha1", "md5", "rc4", "3des"};

// Through the token layer.
struct TokenSide : Side {
  Alg alg;
  SecSlot* slot = nullptr;
  SecSymKey* key = nullptr;
  SecCryptoContext* cx = nullptr;

  explicit TokenSide(Alg a) : alg(a) {
    if (alg == kSha1 || alg == kMd5) {
      cx = P11W_NewDigestContext(alg == kSha1 ? 4 : 3);
      return;
    }
    slot = P11W_InternalCryptoSlot();
    if (!slot) return;
    CK_MECHANISM_TYPE mech = alg == kRc4 ? CKM_RC4 : CKM_DES3_CBC;
    SecDatum k = {0, kKey, alg == kRc4 ? 16u : 24u}, param = {0, kIv, alg == kRc4 ? 0u : 8u};
    key = P11W_ImportSymKey(slot, mech, 0, CKA_ENCRYPT, &k, nullptr);
    if (key) cx = P11W_NewContext(mech, slot, CKA_ENCRYPT, key, &param);
  }
  ~TokenSide() override {
    if (cx) P11W_FreeContext(cx, 1);
    if (key) P11W_FreeSymKey(key);
    if (slot) P11W_ReleaseSlot(slot);
  }
  bool Ok() const override { return cx != nullptr; }
  void Call(uint32_t len) override {
    if (alg == kSha1 || alg == kMd5) {
      P11W_BeginContext(cx);
      P11W_DigestOp(cx, Input(), len);
      P11W_FinishContext(cx, out, &outLen, 20);
    } else {
      P11W_CipherOp(cx, out, &outLen, len, Input(), len);
    }
    benchmark::DoNotOptimize(out);
  }
};

// Direct calls into the algorithms.
struct DirectSide : Side {
  Alg alg;
  SSha1Context* sha1 = nullptr;
  SMd5Context* md5 = nullptr;
  SRc4Context* rc4 = nullptr;
  SDesContext* des = nullptr;

  explicit DirectSide(Alg a) : alg(a) {
    switch (alg) {
      case kSha1: sha1 = SCRY_Sha1NewContext(); break;
      case kMd5: md5 = SCRY_Md5NewContext(); break;
      case kRc4: rc4 = SRC4_CreateContext(kKey, 16); break;
      case kDes3: des = SDES_CreateContext(kKey, kIv, SDES_EDE3_CBC, 1); break;
    }
  }
  ~DirectSide() override {
    if (sha1) SCRY_Sha1DestroyContext(sha1, 1);
    if (md5) SCRY_Md5DestroyContext(md5, 1);
    if (rc4) SRC4_DestroyContext(rc4, 1);
    if (des) SDES_DestroyContext(des, 1);
  }
  bool Ok() const override { return sha1 || md5 || rc4 || des; }
  void Call(uint32_t len) override {
    switch (alg) {
      case kSha1:
        SCRY_Sha1Begin(sha1);
        SCRY_Sha1Update(sha1, Input(), len);
        SCRY_Sha1End(sha1, out, &outLen, 20);
        break;
      case kMd5:
        SCRY_Md5Begin(md5);
        SCRY_Md5Update(md5, Input(), len);
        SCRY_Md5End(md5, out, &outLen, 16);
        break;
      case kRc4: SRC4_Encrypt(rc4, out, &outLen, len, Input(), len); break;
      case kDes3: SDES_Encrypt(des, out, &outLen, len, Input(), len); break;
    }
    benchmark::DoNotOptimize(out);
  }
};

struct OpensslSide : Side {
  Alg alg;
  EVP_MD* md = nullptr;
  EVP_MD_CTX* mdcx = nullptr;
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* cx = nullptr;

  explicit OpensslSide(Alg a) : alg(a) {
    static bool loaded = [] {
      OSSL_PROVIDER_load(nullptr, "legacy");
      OSSL_PROVIDER_load(nullptr, "default");
      return true;
    }();
    (void)loaded;
    if (alg == kSha1 || alg == kMd5) {
      md = EVP_MD_fetch(nullptr, alg == kSha1 ? "SHA1" : "MD5", nullptr);
      mdcx = EVP_MD_CTX_new();
      return;
    }
    cipher = EVP_CIPHER_fetch(nullptr, alg == kRc4 ? "RC4" : "DES-EDE3-CBC", nullptr);
    if (!cipher) return;
    cx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(cx, cipher, nullptr, nullptr, nullptr);
    if (alg == kRc4) EVP_CIPHER_CTX_set_key_length(cx, 16);
    EVP_EncryptInit_ex2(cx, nullptr, kKey, kIv, nullptr);
    EVP_CIPHER_CTX_set_padding(cx, 0);
  }
  ~OpensslSide() override {
    EVP_MD_CTX_free(mdcx);
    EVP_MD_free(md);
    EVP_CIPHER_CTX_free(cx);
    EVP_CIPHER_free(cipher);
  }
  bool Ok() const override { return (md && mdcx) || cx; }
  void Call(uint32_t len) override {
    if (md) {
      unsigned n = 0;
      EVP_DigestInit_ex(mdcx, md, nullptr);
      EVP_DigestUpdate(mdcx, Input(), len);
      EVP_DigestFinal_ex(mdcx, out, &n);
      outLen = n;
    } else {
      int n = 0;
      EVP_EncryptUpdate(cx, out, &n, Input(), int(len));
      outLen = uint32_t(n);
    }
    benchmark::DoNotOptimize(out);
  }
};

struct Row {
  std::string name;
  double token, direct;  // median of the turns' time ratios to libcrypto's
};
std::vector<Row>& Rows() {
  static std::vector<Row> r;
  return r;
}

double Turn(Side& s, uint32_t len, uint64_t total) {
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t done = 0; done < total; done += len) s.Call(len);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.Keep();
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Case(benchmark::State& state, const std::string& name, Alg alg, uint32_t len) {
  // Short turns, so that the sides of one turn see the same machine; the
  // slow cipher gets less to do.
  const uint64_t total = alg == kDes3 ? (64u << 10) : (512u << 10);
  TokenSide token(alg);
  DirectSide direct(alg);
  OpensslSide peer(alg);
  if (!token.Ok() || !direct.Ok() || !peer.Ok()) return state.SkipWithError("a side did not start");
  Side* sides[3] = {&token, &direct, &peer};
  // A turn unmeasured first: the clock and the caches settle.
  for (Side* s : sides) Turn(*s, len, total);
  std::vector<double> ratio[2];
  double best[3] = {1e9, 1e9, 1e9};
  int turn = 0;
  for (auto _ : state) {
    double t[3];
    for (int k = 0; k < 3; k++) {  // the order rotates from turn to turn
      int side = (k + turn) % 3;
      t[side] = Turn(*sides[side], len, total);
      best[side] = std::min(best[side], t[side]);
    }
    ratio[0].push_back(t[0] / t[2]);
    ratio[1].push_back(t[1] / t[2]);
    turn++;
  }
  if (token.last != peer.last || direct.last != peer.last)
    return state.SkipWithError("outputs differ from libcrypto's");
  state.SetBytesProcessed(int64_t(state.iterations() * total * 3));
  state.counters["token_MBps"] = double(total) / best[0] / 1e6;
  state.counters["direct_MBps"] = double(total) / best[1] / 1e6;
  state.counters["openssl_MBps"] = double(total) / best[2] / 1e6;
  Row r{name, Median(ratio[0]), Median(ratio[1])};
  state.counters["token_ratio"] = r.token;
  state.counters["direct_ratio"] = r.direct;
  Rows().push_back(r);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < 24; i++) kKey[i] = uint8_t(0x31 + 2 * i);
  for (Alg a : {kSha1, kMd5, kRc4, kDes3})
    for (uint32_t len : kSizes) {
      std::string name = std::string(kAlgNames[a]) + "/" + std::to_string(len);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { Case(st, name, a, len); })
          ->Iterations(kTurns)
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-12s %12s %12s   (time / libcrypto's, median of %d turns)\n", "case", "token", "direct", kTurns);
  for (const Row& r : Rows()) std::printf("%-12s %12.3f %12.3f\n", r.name.c_str(), r.token, r.direct);
  return 0;
}
