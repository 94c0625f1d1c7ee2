// S/MIME mail on a 16 MiB body against the openssl command on the same
// bytes, medians of --rounds=N rounds in turns (default 7, both pieces in
// each round): the send path's wrapper signing and encrypting the
// body against "openssl smime -sign" piped into "openssl smime -encrypt
// -des3"; and the message display (decrypted, verified, HTML to a null
// sink) of openssl's signed and encrypted message against "openssl smime
// -decrypt" piped into "openssl smime -verify". Before timing, each side's
// output is read by the other. Each of our runs is a new child of this
// process; openssl's start-up (the same pipes on a message with an empty
// body) and ours (a child that does nothing), each run beside its side,
// are taken off the figures.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "bench/smime_setup.h"
#include "mail/compose/msgcrypto.h"
#include "mime/mimeobj.h"
#include "prefs/prefapi.h"
#include "security/ssl/smime.h"

namespace {

using namespace smimebench;

struct Mail {
  Setup& s;
  std::string error, wrapped, header, message;

  explicit Mail(Setup& setup) : s(setup) {
    if (!s.error.empty()) {
      error = s.error;
      return;
    }
    PREF_Init(nullptr);
    PREF_WriteString("security.default_mail_cert", "Alice");
    SMIME_ApplyPolicy();
    for (int32_t id : {SMIME_DES_EDE3, SMIME_RC2_128, SMIME_DES, SMIME_RC2_64, SMIME_RC2_40}) {
      SMIME_EnableCipher(id, 1);
      SMIME_SetPreference(id, 1);
    }
    SMIME_SetPreference(SMIME_COMMIT, 1);
    if (SCERT_SaveSmimeProfile(s.alice, nullptr, nullptr) != 0) {
      error = "no S/MIME record for Alice";
      return;
    }
    header = "From: Alice <alice@example.com>\r\nTo: alice@example.com\r\nSubject: report\r\nMIME-Version: 1.0\r\n";
    // The body as the part tree writes it: its Content-Type, then CR LF lines.
    std::string crlf;
    crlf.reserve(s.body.size() + s.body.size() / 36);
    for (char c : s.body) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    wrapped = "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + crlf;
    Spill(s.Path("mail-body.txt"), wrapped);
    if (Sh("cd " + s.dir + " && openssl smime -sign -md sha1 -signer alice.pem -inkey alice.key -in mail-body.txt " +
           "| openssl smime -encrypt -des3 -out mail-openssl.eml alice.pem 2>/dev/null") != 0) {
      error = "openssl could not make the message";
      return;
    }
    message = Slurp(s.Path("mail-openssl.eml"));
    message = "From: Alice <alice@example.com>\nTo: alice@example.com\nSubject: report\n" + message;
    std::string ours;
    if (!Send(&ours)) {
      error = "our send path failed";
      return;
    }
    Spill(s.Path("mail-ours.eml"), ours);
    if (Sh("cd " + s.dir + " && openssl smime -decrypt -in mail-ours.eml -recip alice.pem -inkey alice.key " +
           "| openssl smime -verify -CAfile ca.pem -out mail-verified.txt 2>/dev/null") != 0 ||
        Slurp(s.Path("mail-verified.txt")) != wrapped) {
      error = "openssl does not read our message";
      return;
    }
    size_t html = 0;
    if (!Show(message, &html) || html < s.body.size()) error = "our display does not show openssl's message";
  }

  static int Append(const char* data, int32_t length, void* closure) {
    static_cast<std::string*>(closure)->append(data, size_t(length));
    return 0;
  }
  static int Count(const char*, int32_t length, void* closure) {
    *static_cast<size_t*>(closure) += size_t(length);
    return 0;
  }

  // The wrapper's output for the body, written line by line as the part
  // tree writes it.
  bool Send(std::string* out) {
    out->assign(header);
    msg_CryptoWrapper* w = nullptr;
    if (msg_CryptoBegin(nullptr, Append, out, &w, true, true, "alice@example.com", false) != 0 || !w) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < wrapped.size();) {
      size_t end = wrapped.find('\n', at);
      end = end == std::string::npos ? wrapped.size() : end + 1;
      ok = msg_CryptoWrite(w, wrapped.data() + at, int32_t(end - at)) == 0;
      at = end;
    }
    return msg_CryptoEnd(w, !ok) == 0 && ok;
  }

  // The message shown as HTML into a counting sink; true when it showed
  // with a good combined stamp.
  bool Show(const std::string& text, size_t* html) {
    std::string stamp;
    MimeViewOptions o{};
    o.html_output = 1;
    o.output_write = Count;
    o.stream_closure = html;
    o.message_url = strdup("mailbox:/tmp/f?id=1");
    MimeObject* root = MIME_NewObject(&mimeMessageClass, nullptr, "message/rfc822");
    bool ok = root != nullptr;
    if (ok) {
      root->options = &o;
      ok = root->clazz->begin(root) >= 0;
      for (size_t at = 0; ok && at < text.size(); at += kChunk)
        ok = root->clazz->take_buffer(text.data() + at, int32_t(std::min<size_t>(kChunk, text.size() - at)), root) >= 0;
      ok = ok && root->clazz->input_done(root, false) >= 0 && root->clazz->finish(root, false) >= 0;
      bool isSigned = false, isEncrypted = false, valid = false, decrypted = false;
      MIME_MessageSecurityFlags(root, &isSigned, &isEncrypted, &valid, &decrypted);
      ok = ok && isSigned && isEncrypted && valid && decrypted;
      MIME_FreeObject(root);
    }
    free(o.message_url);
    free(o.default_charset);
    return ok;
  }
};

Mail& M() {
  static Setup setup;
  static Mail mail(setup);
  return mail;
}

// The table shows each side's median of the rounds.
void Replay(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
}

bool Peer(const std::string& cmd) { return Sh("cd " + M().s.dir + " && " + cmd + " 2>/dev/null") == 0; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 7, 3);
  benchmark::Initialize(&argc, argv);
  if (!M().error.empty()) {
    fprintf(stderr, "%s\n", M().error.c_str());
    return 1;
  }
  auto sendOf = [](const std::string& body) {
    return "openssl smime -sign -md sha1 -signer alice.pem -inkey alice.key -in " + body +
           " | openssl smime -encrypt -des3 -out /dev/null alice.pem";
  };
  auto showOf = [](const std::string& message) {
    return "openssl smime -decrypt -in " + message +
           " -recip alice.pem -inkey alice.key | openssl smime -verify -CAfile ca.pem -out /dev/null";
  };
  const std::string send = sendOf("mail-body.txt"), show = showOf("mail-openssl.eml");
  // openssl's start-up: the same pipes on a message with an empty body.
  Spill(M().s.Path("mail-empty.txt"), "Content-Type: text/plain; charset=us-ascii\r\n\r\n");
  if (!Peer("openssl smime -sign -md sha1 -signer alice.pem -inkey alice.key -in mail-empty.txt | openssl smime "
            "-encrypt -des3 -out mail-openssl-empty.eml alice.pem")) {
    fprintf(stderr, "openssl could not make the empty message\n");
    return 1;
  }
  const std::string sendStart = sendOf("mail-empty.txt"), showStart = showOf("mail-openssl-empty.eml");
  // Each of our runs in a new child, as each of openssl's is a new
  // process: the system places both sides' processes alike, where ours in
  // this one process met the CPU it was left on for the whole run (the
  // machine's CPUs change speed for minutes at a time, not all together).
  auto inChild = [](bool (*work)()) {
    bool ok = false;
    return cvbench::RunInChild<bool>(work, &ok) && ok;
  };
  auto oursSend = [&] {
    return inChild([] {
      std::string out;
      return M().Send(&out);
    });
  };
  auto oursShow = [&] {
    return inChild([] {
      size_t html = 0;
      return M().Show(M().message, &html);
    });
  };
  // Our start-up: a child that does nothing.
  auto oursStart = [&] { return inChild([] { return true; }); };
  // Both pieces in every round, so that each meets the same moments.
  Pairs sending, showing;
  for (int round = 0; round < rounds; ++round)
    if (!sending.Run(
            oursSend, oursStart, [&] { return Peer(send); }, [&] { return Peer(sendStart); }) ||
        !showing.Run(
            oursShow, oursStart, [&] { return Peer(show); }, [&] { return Peer(showStart); })) {
      fprintf(stderr, "a timed run failed\n");
      return 1;
    }
  const double sendOurs = sending.OursMedian(), sendPeer = sending.PeerMedian();
  const double showOurs = showing.OursMedian(), showPeer = showing.PeerMedian();
  for (auto [name, seconds] :
       {std::pair{"ours/sign-and-encrypt", sendOurs}, std::pair{"openssl/sign-and-encrypt", sendPeer},
        std::pair{"ours/show", showOurs}, std::pair{"openssl/show", showPeer}})
    benchmark::RegisterBenchmark(name, Replay, seconds)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("openssl", "16 MiB, medians");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf(
      "(medians of %d rounds in turns; openssl less its start-up, the same pipes on an empty body beside it: "
      "median %.1f ms sending, %.1f ms showing; ours each in a new child, less a child's start-up beside it: "
      "median %.2f ms)\n",
      rounds, sending.StartMedian() * 1e3, showing.StartMedian() * 1e3,
      cvbench::Median({sending.OursStartMedian(), showing.OursStartMedian()}) * 1e3);
  return 0;
}
