// The S/MIME benchmarks' files and token: a 16 MiB body, a root and Alice's
// certificate made by openssl, Alice's key imported into the built-in token
// from a PKCS #12 file, openssl's signed and 3DES messages of the body, and
// each side's output checked by the other.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/ssl/pkcs7.h"
#include "security/token/p11wrap.h"
#include "security/token/sechash.h"
#include "security/token/secrand.h"
#include "security/token/tokendb.h"

namespace smimebench {

// 16,777,216 bytes. The size must stay below 4 GiB, because the body's length is cast to uint32_t
// when it is hashed whole.
inline constexpr size_t kBody = 16u << 20;
// The body is an exact multiple of this, so signing or enveloping it takes 256 updates of 65,536
// bytes each.
inline constexpr uint32_t kChunk = 64 << 10;

// Returns the raw status of std::system, not the exit code: on POSIX an exit of 1 comes back as
// 256, so callers compare with zero only. In a pipe the shell reports the last command's status.
// The call waits for the shell to end, which CPU timing relies on to count the command's time.
inline int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// The run times of one piece of work on both sides, a pair at a time, each
// side first in every other pair; the peer's time less its start-up, the
// same command on an empty body run beside it (ours runs in this process
// and starts nothing). Pairs of several pieces taken in turns spread each
// piece's rounds over the whole run, so that a change of the machine's
// state for some seconds meets every piece and both sides alike.
struct Pairs {
  // One entry per round. peer is already net of start-up, while starts keeps what was taken off.
  // oursStarts is filled only by the Run that takes four pieces of work, and ours is net of
  // start-up only there. The size of ours also serves as the round counter that picks the order.
  std::vector<double> ours, peer, starts, oursStarts;
  // Seconds of CPU time (this process's and its waited children's) rather
  // than of the wall clock.
  bool cpuTime = false;

  // One run of each side and of the peer's start-up; false when one failed.
  template <typename Ours, typename Peer, typename Start>
  bool Run(Ours&& oursRun, Peer&& peerRun, Start&& startRun) {
    double a = 0, b = 0, s = 0;
    // Even rounds run ours, start-up, peer; odd rounds run peer, start-up, ours. The start-up thus
    // stays next to the peer run it is subtracted from. The && chain stops at the first failure
    // and leaves the later times at 0, yet the entries are still pushed, so the medians mean
    // nothing once a Run has returned false.
    const bool ok = ours.size() % 2 == 0 ? Timed(oursRun, &a) && Timed(startRun, &s) && Timed(peerRun, &b)
                                         : Timed(peerRun, &b) && Timed(startRun, &s) && Timed(oursRun, &a);
    ours.push_back(a);
    // Noise can make the start-up measure longer than the run: 58 ms less 60 ms would give -2 ms.
    // The floor of one microsecond keeps every entry above zero, so a ratio can be formed from it.
    peer.push_back(std::max(b - s, 1e-6));
    starts.push_back(s);
    return ok;
  }
  // The same where each of our runs starts a process too: its start-up (the
  // same with no work) run beside it and taken off as the peer's is.
  template <typename Ours, typename OursStart, typename Peer, typename Start>
  bool Run(Ours&& oursRun, OursStart&& oursStartRun, Peer&& peerRun, Start&& startRun) {
    double a = 0, o = 0, b = 0, s = 0;
    // The odd order is the even one mirrored, which keeps each start-up beside its own side in
    // both.
    const bool ok = ours.size() % 2 == 0
                        ? Timed(oursStartRun, &o) && Timed(oursRun, &a) && Timed(startRun, &s) && Timed(peerRun, &b)
                        : Timed(peerRun, &b) && Timed(startRun, &s) && Timed(oursRun, &a) && Timed(oursStartRun, &o);
    ours.push_back(std::max(a - o, 1e-6));
    oursStarts.push_back(o);
    peer.push_back(std::max(b - s, 1e-6));
    starts.push_back(s);
    return ok;
  }
  double OursMedian() const { return cvbench::Median(ours); }
  double PeerMedian() const { return cvbench::Median(peer); }
  double StartMedian() const { return cvbench::Median(starts); }
  // Has entries to work on only after the Run with four pieces of work.
  double OursStartMedian() const { return cvbench::Median(oursStarts); }

 private:
  // Sets the time whether or not the work succeeded; the result says only whether it did.
  template <typename Work>
  bool Timed(Work& run, double* seconds) const {
    if (cpuTime) {
      // Children count only once they have been waited for. Sh waits for its shell before it
      // returns, so openssl's time is in by the second reading. The clock gives milliseconds,
      // hence the division by 1000.
      const double start = cvbench::ProcessCpuMs();
      const bool ok = run();
      *seconds = (cvbench::ProcessCpuMs() - start) / 1000;
      return ok;
    }
    auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
  }
};

// A file that cannot be opened gives the same empty string as an empty file. Callers that need
// content compare the result with what they expect.
inline std::string Slurp(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

inline void Spill(const std::string& path, const std::string& s) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
}

// Hashes content as it streams out and keeps none of it, so its memory does not grow with the
// message. The decoder is handed its address, so it must stay in place until the decoder has
// finished.
struct Sha1Sink {
  SSha1Context* cx = SCRY_Sha1NewContext();
  uint64_t bytes = 0;
  Sha1Sink() { SCRY_Sha1Begin(cx); }
  ~Sha1Sink() { SCRY_Sha1DestroyContext(cx, 1); }
  // Ends the hash, so call it once, after the last Take. The result is 20 raw bytes, not hex, in
  // the same form as Setup::bodySha1.
  std::string Digest() {
    uint8_t out[20];
    uint32_t n = 0;
    SCRY_Sha1End(cx, out, &n, 20);
    return std::string(reinterpret_cast<char*>(out), n);
  }
  static void Take(void* arg, const uint8_t* data, uint32_t len) {
    auto* s = static_cast<Sha1Sink*>(arg);
    SCRY_Sha1Update(s->cx, data, len);
    s->bytes += len;
  }
};
// Lets the encoder do all its work while the output costs nothing, for the timed runs.
inline void Discard(void*, const uint8_t*, uint32_t) {}
inline void Keep(void* arg, const uint8_t* data, uint32_t len) {
  static_cast<std::string*>(arg)->append(reinterpret_cast<const char*>(data), len);
}
// Accepts any algorithm and key, so the decoder is not held back by a policy on ciphers.
inline int AllowAll(const SecAlgorithmIdentifier*, SecSymKey*) { return 1; }

// Scratch space in memory for the PKCS #12 decoder, which reaches it through these four callbacks
// with the Store itself as the argument.
struct Store {
  std::string bytes;
  size_t at = 0;
  static int Open(void* a, int phase) {
    auto* s = static_cast<Store*>(a);
    // Only phase 0 empties the store. Any other phase keeps the bytes and rewinds, so what was
    // written can be read back from the start.
    if (phase == 0) s->bytes.clear();
    s->at = 0;
    return 0;
  }
  static void Close(void*, int) {}
  static int Read(void* a, uint8_t* buf, int len) {
    auto* s = static_cast<Store*>(a);
    // Never reads past the end: with 100 bytes stored and at = 96, a request for 16 returns 4 and
    // the next returns 0. This keeps at from passing the size, which the unsigned subtraction
    // depends on.
    size_t n = std::min(size_t(len), s->bytes.size() - s->at);
    std::memcpy(buf, s->bytes.data() + s->at, n);
    s->at += n;
    return int(n);
  }
  static int Write(void* a, const uint8_t* d, int len) {
    static_cast<Store*>(a)->bytes.append(reinterpret_cast<const char*>(d), size_t(len));
    return len;
  }
};

// Construction does all the work, and an empty error afterwards means every step passed. Test
// error before calling Sign, Envelope, Verify or Decrypt, since alice and the two DER messages are
// set only along the way.
struct Setup {
  std::string dir, error, body, bodySha1, signedDer, envelopedDer;
  SecCertDB db{};
  SecCertificate* alice = nullptr;
  std::string Path(const char* name) const { return dir + "/" + name; }

  Setup() { error = Make(); }
  // The folder holds some 190 MB of messages: it goes with the run.
  ~Setup() {
    // The overload with an error code reports a failed removal instead of throwing out of the
    // destructor. dir is empty when no folder was made, and then nothing is removed.
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }

  // The reason the setup failed, or nothing.
  std::string Make() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmp[] = "/tmp/cvsmimebench-XXXXXX";
    if (!mkdtemp(tmp)) return "no temporary folder";
    dir = tmp;
    body.resize(kBody);
    uint32_t x = 12345;
    for (char& c : body) {
      // A fixed seed gives the same body in every run. The product wraps modulo 2^32, and the
      // letter comes from the upper bits because the low bits of such a generator repeat quickly.
      // The first step gives x = 3554416254; shifted right by 16 that is 54236, which is 0 modulo
      // 26, so the body starts with 'a'.
      x = x * 1103515245u + 12345u;
      c = char('a' + (x >> 16) % 26);
    }
    // Lines of 72 letters and a newline, at indexes 72, 145 and so on. As 16,777,216 is 229,824 *
    // 73 + 64, the body ends in 64 letters without a newline.
    for (size_t i = 72; i < body.size(); i += 73) body[i] = '\n';
    Spill(Path("body.txt"), body);
    uint8_t d[20];
    SCRY_Sha1Buffer(d, reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()));
    bodySha1.assign(reinterpret_cast<char*>(d), 20);
    std::string cd = "cd " + dir + " && ";
    std::string q = " 2>/dev/null";
    // The order matters, as later commands read files that earlier ones wrote, and the first
    // non-zero status stops the chain. Each Sh starts its own shell, so each needs its own cd.
    // -nodes leaves the keys without a passphrase, so nothing prompts; -binary keeps openssl from
    // changing line ends, so the content still matches bodySha1.
    if (Sh(cd +
           "openssl req -x509 -newkey rsa:1024 -nodes -sha1 -keyout ca.key -subj /CN=Root -days 30 "
           "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign -out ca.pem" +
           q) ||
        Sh(cd +
           "openssl req -new -newkey rsa:1024 -nodes -keyout alice.key -subj "
           "/CN=Alice/emailAddress=alice@example.com -out alice.csr" +
           q) ||
        Sh(cd +
           "printf '[e]\\nkeyUsage=digitalSignature,keyEncipherment\\nextendedKeyUsage=emailProtection\\n' "
           "> e.cnf && openssl x509 -req -sha1 -in alice.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30 "
           "-extfile e.cnf -extensions e -out alice.pem" +
           q) ||
        Sh(cd +
           "openssl pkcs12 -export -legacy -in alice.pem -inkey alice.key -name Alice -passout pass:pw "
           "-out alice.p12" +
           q) ||
        Sh(cd +
           "openssl smime -sign -binary -nodetach -md sha1 -signer alice.pem -inkey alice.key -in body.txt "
           "-outform DER -out signed.der" +
           q) ||
        Sh(cd + "openssl smime -encrypt -des3 -binary -in body.txt -outform DER -out env.der alice.pem" + q) ||
        Sh(cd + "openssl x509 -in ca.pem -outform DER -out ca.der" + q))
      return "openssl could not make the files";
    // Held in memory so that Verify and Decrypt read no file while they are timed.
    signedDer = Slurp(Path("signed.der"));
    envelopedDer = Slurp(Path("env.der"));
    SRAND_EnsureGlobal();
    if (SCERTDB_OpenFixed(&db, Path("cert7.db").c_str(), 0) != 0) return "no certificate database";
    SCERTDB_SetDefault(&db);
    SecKeyDB* keys = SKEYDB_OpenFixed(0, Path("key3.db").c_str());
    if (!keys) return "no key database";
    SKEYDB_SetDefault(keys);
    P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
    P11W_InitModuleList(nullptr);
    SecSlot* slot = P11W_InternalKeySlot();
    if (!slot || P11W_InitUserPassword(slot, "", "token pw") != 0 || P11W_Login(slot, "token pw") != 0)
      return "the built-in token does not log in";
    P11W_ReleaseSlot(slot);
    if (!Import()) return error;
    std::string root = Slurp(Path("ca.der"));
    SecDatum r = {0, reinterpret_cast<uint8_t*>(root.data()), uint32_t(root.size())};
    SecTrustWords t = {0x18, 0x18, 0};
    SecCertificate* stored = SCERTDB_ImportTempCert(&db, &r, nullptr, 0, 1);
    if (!stored || SCERTDB_MakePermanent(stored, "root", &t) != 0) return "the root is not trusted";
    SCERT_Release(stored);
    // The nickname is the one given by -name in the pkcs12 command above, so this finds the
    // certificate only after Import has run.
    alice = SCERTDB_LookupByNickname(&db, "Alice");
    if (!alice) return "the imported certificate is missing";
    return Check();
  }

  bool Import() {
    for (int32_t id : {0x20001, 0x20012}) SPKCS12_EnableCipher(id, 1);
    std::string file = Slurp(Path("alice.p12"));
    // The length 2 leaves out the terminating zero. The text must match the -passout of the
    // command that wrote the file.
    SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("pw")), 2}, bmp = {};
    SPKCS12_ConvertUcs2(nullptr, &bmp, &text, 1, 1);
    Store store;
    SecP12Decoder* d = SPKCS12_DecoderStart(&bmp, nullptr, nullptr, Store::Open, Store::Close, Store::Read,
                                            Store::Write, &store, SPKCS12_ConvertUcs2);
    // Comes before d is tested, so the converted password is wiped even when the decoder did not
    // start.
    SDATUM_WipeRelease(&bmp, 0);
    // Integrity is checked before the bags are validated, and both before the import, so a file
    // that fails either check puts nothing into the databases.
    bool ok = d &&
              SPKCS12_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size())) == 0 &&
              SPKCS12_VerifyIntegrity(d) == 0 && SPKCS12_ValidateBags(d, nullptr) == 0 && SPKCS12_ImportBags(d) == 0;
    SPKCS12_DecoderDestroy(d);
    if (!ok) error = "the PKCS #12 file does not import";
    return ok;
  }

  // Each side's output read by the other.
  std::string Check() {
    std::string ours;
    if (!Sign(Keep, &ours)) return "signing failed";
    Spill(Path("ours-signed.der"), ours);
    // The exit status alone would not show changed content, so openssl's output is also compared
    // with the body byte for byte.
    if (Sh("openssl smime -verify -binary -inform DER -in " + Path("ours-signed.der") + " -CAfile " + Path("ca.pem") +
           " -out " + Path("v.txt") + " 2>/dev/null") ||
        Slurp(Path("v.txt")) != body)
      return "openssl does not verify our signature";
    ours.clear();
    if (!Envelope(Keep, &ours)) return "enveloping failed";
    Spill(Path("ours-env.der"), ours);
    if (Sh("openssl smime -decrypt -binary -inform DER -in " + Path("ours-env.der") + " -recip " + Path("alice.pem") +
           " -inkey " + Path("alice.key") + " -out " + Path("d.txt") + " 2>/dev/null") ||
        Slurp(Path("d.txt")) != body)
      return "openssl does not decrypt our message";
    // A failure gives an empty string, which never equals the 20-byte digest, so this one
    // comparison catches both errors and wrong content.
    if (Verify() != bodySha1) return "our verification disagrees";
    if (Decrypt() != bodySha1) return "our decryption disagrees";
    return {};
  }

  bool Sign(SecPkcs7Output out, void* arg) {
    SecPkcs7Info* info = SPKCS7_NewSigned(alice, SCERT_USAGE_EMAIL_SIGNER, &db, SOID_SHA1, nullptr, nullptr, nullptr);
    if (!info) return false;
    bool ok = SPKCS7_AddSigningTime(info) == 0 && SPKCS7_AddCertificate(info, alice) == 0;
    SecPkcs7Encoder* e = ok ? SPKCS7_EncoderStart(info, out, arg, nullptr) : nullptr;
    for (size_t at = 0; e && ok && at < body.size(); at += kChunk)
      ok = SPKCS7_EncoderUpdate(e, reinterpret_cast<const uint8_t*>(body.data()) + at,
                                uint32_t(std::min<size_t>(kChunk, body.size() - at))) == 0;
    // Finish is called whenever there is an encoder, even after a failed update; the trailing ok
    // keeps that earlier failure from being lost.
    ok = e && SPKCS7_EncoderFinish(e, nullptr, nullptr) == 0 && ok;
    SPKCS7_Release(info);
    return ok;
  }
  bool Envelope(SecPkcs7Output out, void* arg) {
    SecPkcs7Info* info =
        SPKCS7_NewEnveloped(alice, SCERT_USAGE_EMAIL_RECIPIENT, &db, SOID_DES_EDE3_CBC, 192, nullptr, nullptr);
    SecPkcs7Encoder* e = info ? SPKCS7_EncoderStart(info, out, arg, nullptr) : nullptr;
    bool ok = e != nullptr;
    for (size_t at = 0; ok && at < body.size(); at += kChunk)
      ok = SPKCS7_EncoderUpdate(e, reinterpret_cast<const uint8_t*>(body.data()) + at,
                                uint32_t(std::min<size_t>(kChunk, body.size() - at))) == 0;
    // As in Sign, a started encoder is finished even when an update failed.
    ok = e && SPKCS7_EncoderFinish(e, nullptr, nullptr) == 0 && ok;
    SPKCS7_Release(info);
    return ok;
  }
  // The SHA-1 of the content that came out, or nothing on failure.
  std::string Stream(const std::string& der, bool verify) {
    Sha1Sink sink;
    SecPkcs7Decoder* d = SPKCS7_DecoderStart(Sha1Sink::Take, &sink, nullptr, nullptr, nullptr, nullptr, AllowAll);
    bool ok = d != nullptr;
    for (size_t at = 0; ok && at < der.size(); at += kChunk)
      ok = SPKCS7_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(der.data()) + at,
                                uint32_t(std::min<size_t>(kChunk, der.size() - at))) == 0;
    // Finish also follows a failed update, and the info it returns is released below on either
    // path.
    SecPkcs7Info* info = d ? SPKCS7_DecoderFinish(d) : nullptr;
    // Only the signed message has a signature to check; for the enveloped one, decoding without an
    // error is enough here, and callers compare the digest.
    ok = ok && info && (!verify || SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0));
    SPKCS7_Release(info);
    return ok ? sink.Digest() : std::string();
  }
  std::string Verify() { return Stream(signedDer, true); }
  std::string Decrypt() { return Stream(envelopedDer, false); }
};

}  // namespace smimebench
