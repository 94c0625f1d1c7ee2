// Opening a signed archive and verifying every member of it: 2,000 members
// of random bytes, 64 MiB deflated, signed over SHA-1 by openssl (as this
// reader checks signers), against the JDK's `jarsigner -verify` on the same
// members signed by jarsigner over SHA-256. Ours opens the archive, checks
// the signature block, signature file and manifest, then extracts each
// member to a file (in /dev/shm where there is one) and checks its
// digest; jarsigner does the same in one process
// (its start-up counted, as a user waits for it). Both sides must find
// every member signed before the times are printed. One untimed run of
// each first (the archives and the JDK's files read into the page cache,
// which the first side would otherwise pay), then medians of --rounds=N
// (default 15) rounds in turns, the order reversed every other round; each
// of our runs in a new child process, as each jarsigner is one.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "security/ssl/cert.h"
#include "security/token/secrand.h"
#include "security/ui/suiarchive.h"

namespace {

std::string g_dir;

bool Sh(const std::string& command) { return system(("cd " + g_dir + " && " + command).c_str()) == 0; }

std::string Path(const std::string& name) { return g_dir + "/" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

bool Prepare() {
  char dir[] = "/tmp/cvarchivebench-XXXXXX";
  if (!mkdtemp(dir)) return false;
  g_dir = dir;
  std::string script = std::string(CV_SOURCE_DIR) + "/security/ui/tests/sarchive.py";
  return Sh("openssl req -x509 -sha1 -newkey rsa:2048 -nodes -keyout ca.key -subj '/O=Bench/CN=Bench CA' -days 30 "
            "-addext keyUsage=keyCertSign -addext basicConstraints=critical,CA:TRUE -out ca.pem 2>/dev/null") &&
         Sh("openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -subj '/O=Bench/CN=Signer' -out s.csr "
            "2>/dev/null") &&
         Sh("printf 'keyUsage=digitalSignature\\nextendedKeyUsage=codeSigning\\nnsCertType=objsign\\n' > e.cnf && "
            "openssl x509 -req -in "
            "s.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -sha1 -extfile e.cnf -out signer.pem "
            "2>/dev/null") &&
         Sh("openssl x509 -in ca.pem -outform DER -out ca.der") &&
         Sh("python3 " + script + " ours.jar openssl signer.pem signer.key big") &&
         Sh("python3 " + script + " peer.jar openssl signer.pem signer.key bigplain") &&
         Sh("openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -name signer -passout "
            "pass:benchpw -out signer.p12") &&
         Sh("jarsigner -keystore signer.p12 -storetype PKCS12 -storepass benchpw -digestalg SHA-256 -sigalg "
            "SHA256withRSA peer.jar signer >/dev/null 2>&1");
}

// The bench CA trusted for object signing in a database in memory.
bool TrustCa(SecCertDB* db) {
  if (SCERTDB_OpenMemoryOnly(db) != 0) return false;
  SCERTDB_SetDefault(db);
  std::vector<uint8_t> der = ReadAll(Path("ca.der"));
  SecDatum d = {0, der.data(), uint32_t(der.size())};
  SecCertificate* ca = SCERTDB_ImportTempCert(db, &d, nullptr, 0, 1);
  if (!ca) return false;
  SecTrustWords t = {0, 0, STRUST_VALID_CA | STRUST_TRUSTED_CA};
  int rc = SCERTDB_MakePermanent(ca, "Bench CA", &t);
  SCERT_Release(ca);
  return rc == 0;
}

// Members verified, or -1 when the archive would not open as signed.
int Ours() {
  SignedArchive* a = SARC_New();
  if (int rc = SARC_Open(0, Path("ours.jar").c_str(), nullptr, a); rc != 0) {
    fprintf(stderr, "the archive did not open as signed: %d\n", rc);
    SARC_Free(a);
    return -1;
  }
  // Members go where files cost no disk writes when the machine has such
  // a place: jarsigner checks them in memory.
  std::string out =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm/cvarchivebench-member-" + std::to_string(getpid()) : Path("member");
  int verified = 0;
  SignedArchiveCursor* c = SARC_CursorNew(a, "pkg/*", kSarcMember);
  SarcItem* item = nullptr;
  while (SARC_CursorNext(c, &item) == 0)
    if (SARC_ExtractVerified(a, item->name, out.c_str()) == 0) verified++;
  SARC_CursorFree(c);
  SARC_Free(a);
  unlink(out.c_str());
  return verified;
}

// Members jarsigner calls signed, or -1 when it fails.
int Peer() {
  std::string log = Path("jarsigner.log");
  if (!Sh("jarsigner -verify -verbose peer.jar > " + log + " 2>&1")) return -1;
  std::vector<uint8_t> text = ReadAll(log);
  std::string s(text.begin(), text.end());
  if (s.find("jar verified.") == std::string::npos) return -1;
  int verified = 0;
  for (size_t at = 0; (at = s.find("pkg/m", at)) != std::string::npos; at++) {
    size_t line = s.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    if (s.compare(line, 2, "sm") == 0) verified++;
  }
  return verified;
}

double Seconds(int (*side)(), int* result) {
  auto start = std::chrono::steady_clock::now();
  *result = side();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours timed in a new child of this process, which the system places as it
// places each jarsigner, so that a state of this long-lived process's CPU
// that lasts minutes does not fall on our side alone; -1 seconds when the
// child failed.
double OursInChild(int* result) {
  struct Timed {
    double seconds;
    int verified;
  } timed{-1, -1};
  if (!cvbench::RunInChild<Timed>(
          [] {
            Timed t{};
            t.seconds = Seconds(Ours, &t.verified);
            return t;
          },
          &timed))
    timed = {-1, -1};
  *result = timed.verified;
  return timed.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 15, 1);
  SRAND_EnsureGlobal();
  if (!Prepare()) {
    fprintf(stderr, "openssl, python3 or jarsigner (default-jdk) could not make the archives in %s\n", g_dir.c_str());
    return 1;
  }
  static SecCertDB db;
  if (!TrustCa(&db)) {
    fprintf(stderr, "the bench CA could not be trusted\n");
    return 1;
  }
  struct stat st = {};
  stat(Path("ours.jar").c_str(), &st);
  // Once here, untimed, so that every child starts from this process's
  // warmed state, as the runs in it did.
  if (int verified = Ours(); verified != 2000) {
    fprintf(stderr, "ours verified %d members (of 2000)\n", verified);
    return 1;
  }
  std::vector<double> ours, peer;
  for (int i = -1; i < rounds; i++) {
    int a = 0, b = 0;
    double o = 0, p = 0;
    if (i % 2 == 0) o = OursInChild(&a), p = Seconds(Peer, &b);
    else p = Seconds(Peer, &b), o = OursInChild(&a);
    if (i >= 0) ours.push_back(o), peer.push_back(p);
    if (a != 2000 || b != 2000) {
      fprintf(stderr, "the sides differ: ours verified %d members, jarsigner %d (of 2000)\n", a, b);
      return 1;
    }
  }
  printf("check: 2000 members verified on both sides: yes\n");
  // Every round's times: a state of the machine that moves one side's
  // times shows in them.
  printf("rounds (s): ours");
  for (double t : ours) printf(" %.3f", t);
  printf("; jarsigner");
  for (double t : peer) printf(" %.3f", t);
  printf("\n");
  double o = cvbench::Median(ours), p = cvbench::Median(peer);
  std::string title = "2,000 members, archive of " + std::to_string(st.st_size >> 20) + " MiB";
  printf("\n%-44s %10s %10s %4s %8s\n", title.c_str(), "ours", "jarsigner", "", "ratio");
  printf("%-44s %10.3f %10.3f %4s %8.2f\n", "open and verify every member", o, p, "s", o / p);
  printf("(%d run%s each, in turns)\n", rounds, rounds == 1 ? "" : "s");
  std::filesystem::remove_all(g_dir);
  return 0;
}
