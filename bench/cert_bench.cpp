// Decoding and importing 1,000 certificates made by the openssl command line
// at start (one issuer, 1,000 subjects with a few extensions) against
// libcrypto's d2i_X509 on the same DER, in the same run. Both sides first
// decode every certificate and must agree on its serial number and DER
// subject. "ours/decode" builds the records alone; "ours/import" also enters
// them in an in-memory certificate database and takes them out again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "bench/ratio_reporter.h"
#include "security/ssl/cert.h"

namespace {

constexpr int kCount = 1000;

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::vector<uint8_t>>& Certs() {
  static std::vector<std::vector<uint8_t>> certs = [] {
    std::vector<std::vector<uint8_t>> out;
    char dir[] = "/tmp/cvcertbench-XXXXXX";
    if (!mkdtemp(dir)) return out;
    std::string d = dir;
    std::string script =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj '/O=Bench CA/CN=Root' "
        "-days 3650 -out ca.pem 2>/dev/null && openssl req -new -newkey rsa:2048 -nodes -keyout k.key "
        "-subj '/O=Bench/CN=x' -out k.csr 2>/dev/null && printf '[e]\\nkeyUsage=digitalSignature,keyEncipherment\\n"
        "subjectAltName=email:user@example.org\\nbasicConstraints=CA:FALSE\\n' > e.cnf && "
        "for i in $(seq 1 " +
        std::to_string(kCount) +
        "); do openssl x509 -req -in k.csr -CA ca.pem -CAkey ca.key "
        "-set_serial $i -days 365 -subj \"/O=Bench/CN=user $i\" -extfile e.cnf -extensions e -outform DER "
        "-out c$i.der 2>/dev/null || exit 1; done && echo ok";
    if (Run(script).find("ok") == std::string::npos) return out;
    for (int i = 1; i <= kCount; i++) {
      FILE* f = std::fopen((d + "/c" + std::to_string(i) + ".der").c_str(), "rb");
      if (!f) break;
      std::vector<uint8_t> b(8192);
      b.resize(std::fread(b.data(), 1, b.size(), f));
      std::fclose(f);
      out.push_back(b);
    }
    Run("rm -rf " + d);
    return out;
  }();
  return certs;
}

bool SameResults() {
  for (auto& der : Certs()) {
    SecDatum d = {0, der.data(), uint32_t(der.size())};
    SecCertificate* c = SCERT_DecodeDer(&d, 0, nullptr);
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    bool same = c && x;
    if (same) {
      // libcrypto keeps the magnitude; the record keeps the contents, with
      // the zero byte that makes 128 to 255 positive.
      const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
      const uint8_t* ours = c->serialNumber.data;
      int len = int(c->serialNumber.len);
      while (len > 1 && ours[0] == 0) ours++, len--;
      same = len == serial->length && std::memcmp(ours, serial->data, len) == 0;
      unsigned char* subject = nullptr;
      int n = i2d_X509_NAME(X509_get_subject_name(x), &subject);
      same = same && n == int(c->derSubject.len) && std::memcmp(subject, c->derSubject.data, n) == 0;
      OPENSSL_free(subject);
    }
    SCERT_Release(c);
    X509_free(x);
    if (!same) return false;
  }
  return true;
}

bool Ready(benchmark::State& state) {
  if (Certs().size() != size_t(kCount)) {
    state.SkipWithError("openssl could not make the certificates");
    return false;
  }
  static bool same = SameResults();
  if (!same) state.SkipWithError("ours and libcrypto disagree");
  return same;
}

void OursDecode(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    for (auto& der : Certs()) {
      SecDatum d = {0, der.data(), uint32_t(der.size())};
      SecCertificate* c = SCERT_DecodeDer(&d, 0, nullptr);
      benchmark::DoNotOptimize(c);
      SCERT_Release(c);
    }
}

void OursImport(benchmark::State& state) {
  if (!Ready(state)) return;
  static SecCertDB db;
  static bool open = SCERTDB_OpenMemoryOnly(&db) == 0;
  if (!open) return state.SkipWithError("no in-memory database");
  std::vector<SecCertificate*> held(Certs().size());
  for (auto _ : state) {
    for (size_t i = 0; i < Certs().size(); i++) {
      SecDatum d = {0, Certs()[i].data(), uint32_t(Certs()[i].size())};
      held[i] = SCERTDB_ImportTempCert(&db, &d, nullptr, 0, 1);
    }
    for (SecCertificate* c : held) SCERT_Release(c);
  }
}

void LibcryptoDecode(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    for (auto& der : Certs()) {
      const unsigned char* p = der.data();
      X509* x = d2i_X509(nullptr, &p, long(der.size()));
      benchmark::DoNotOptimize(x);
      X509_free(x);
    }
}

BENCHMARK(OursDecode)->Name("ours/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(OursImport)->Name("ours/import")->Unit(benchmark::kMillisecond);
BENCHMARK(LibcryptoDecode)->Name("libcrypto/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(LibcryptoDecode)->Name("libcrypto/import")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("libcrypto", "1,000 certificates");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
