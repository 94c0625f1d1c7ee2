// A 20 MB message (a text part and a base64 attachment shown as a link) to
// HTML: ours, the display converter into a null sink; mhonarc, its single
// message conversion of the same file into a page. Both pages must hold the
// body text and a link to the attachment (checked and printed before
// timing); then medians of interleaved rounds, mhonarc's start-up (timed on
// a small message of the same parts) taken off; prints ours/mhonarc.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mime/mimedisp.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

std::string g_message, g_dir, g_file, g_ours, g_peer;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string MakeMessage() {
  std::mt19937 rng(11);
  std::string binary(11 << 20, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  b64.reserve(binary.size() * 4 / 3 + binary.size() / 38);
  size_t column = 0;
  for (size_t i = 0; i + 2 < binary.size(); i += 3) {
    uint32_t v = (uint8_t(binary[i]) << 16) | (uint8_t(binary[i + 1]) << 8) | uint8_t(binary[i + 2]);
    for (int k = 3; k >= 0; --k) b64 += kAlphabet[(v >> (6 * k)) & 63];
    if ((column += 4) == 76) {
      b64 += '\n';
      column = 0;
    }
  }
  std::string text;
  for (int i = 0; text.size() < (4u << 20); ++i)
    text += "Line " + std::to_string(i) + " of the report, with a link http://example.org/p" + std::to_string(i) + "\n";
  return "From: Ann <ann@example.org>\nTo: bob@example.org\nSubject: the big report\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n" +
         text +
         "--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
         "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"data.bin\"\n\n" +
         b64 + "\n--b--\n";
}

int Put(void* data, const char* bytes, int32_t length) {
  auto* out = static_cast<std::string*>(data);
  // The null sink keeps only the part the check reads.
  if (out->size() < (1u << 20)) out->append(bytes, static_cast<size_t>(length));
  else if (std::string(bytes, static_cast<size_t>(length)).find("data.bin") != std::string::npos) *out += "data.bin";
  return 0;
}
void Done(void*) {}
void Abort(void*, int) {}
unsigned Ready(void*) { return UINT_MAX; }
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("null", Put, Done, Abort, Ready, &g_ours, context);
}

// One conversion of the whole message by ours, in seconds.
double OursOnce() {
  g_ours.clear();
  ViewContext window{};
  window.type = 1;
  URLRecord* record = NET_AllocURLRecord("mailbox:/tmp/big?id=1", 0);
  record->contentType = strdup("message/rfc822");
  auto start = std::chrono::steady_clock::now();
  NetStream* stream = MIME_OpenMessageDisplayStream(1, nullptr, record, &window);
  for (size_t at = 0; at < g_message.size(); at += 10240) {
    size_t n = std::min<size_t>(10240, g_message.size() - at);
    stream->putBlock(stream->data, g_message.data() + at, static_cast<int32_t>(n));
  }
  stream->complete(stream->data);
  double s = Since(start);
  free(stream);
  MIME_ForgetDisplayedMessage(&window);
  NET_ReleaseURLRecord(record);
  return s;
}

// One mhonarc run on `file` in a new directory, in seconds (-1 when it
// failed); its page lands in g_peer.
double PeerOnce(const std::string& file) {
  std::string out = g_dir + "/peer";
  std::string command = "cd " + out + " && mhonarc -single -quiet " + file + " > " + out + "/page.html";
  if (system(("rm -rf " + out + " && mkdir -p " + out).c_str()) != 0) return -1;
  auto start = std::chrono::steady_clock::now();
  int rc = system(command.c_str());
  double s = Since(start);
  if (rc != 0) return -1;
  g_peer = cvtest::ReadFile(out + "/page.html");
  return s;
}

bool Holds(const std::string& page) {
  return page.find("Line 1 of the report") != std::string::npos && page.find("data.bin") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: conversions of each side, in turns (default 5).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 5);
  benchmark::Initialize(&argc, argv);
  PREF_Init(nullptr);
  PREF_WriteBool("mail.inline_attachments", false);
  NET_AddContentConverter("internal/parser", 1, nullptr, Sink);
  cvtest::TempDir dir("mimebench");
  g_dir = dir.path();
  g_file = g_dir + "/big.eml";
  g_message = MakeMessage();
  cvtest::WriteFile(g_file, g_message);
  // mhonarc's start-up (Perl and its modules, and the shell that starts
  // it), timed on a message of the same parts with a line of text and a
  // few bytes of attachment, is taken off its times.
  const std::string small = g_dir + "/small.eml";
  cvtest::WriteFile(small,
                    "From: Ann <ann@example.org>\nTo: bob@example.org\nSubject: the big report\nMIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                    "Line 1 of the report\n--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
                    "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"data.bin\"\n\n"
                    "AAAA\n--b--\n");
  // Both pages must hold the body text and the attachment's link before
  // anything is timed.
  OursOnce();
  if (PeerOnce(g_file) < 0) {
    printf("mhonarc failed (install it: scripts/setup)\n");
    return 1;
  }
  printf("check: ours %s, mhonarc %s (body text and the attachment's link)\n", Holds(g_ours) ? "ok" : "bad",
         Holds(g_peer) ? "ok" : "bad");
  if (!Holds(g_ours) || !Holds(g_peer)) return 1;
  std::vector<double> ours, peer, startup;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(OursOnce());
    double big = PeerOnce(g_file), tiny = PeerOnce(small);
    if (big < 0 || tiny < 0) {
      printf("mhonarc failed in round %d\n", i + 1);
      return 1;
    }
    peer.push_back(big);
    startup.push_back(tiny);
  }
  const double o = cvbench::Median(ours), p = cvbench::Median(peer), st = cvbench::Median(startup);
  printf(
      "%.1f MB message to HTML, %d rounds in turns (medians): ours %.1f ms, mhonarc %.1f ms less %.1f ms of "
      "start-up; ours/mhonarc: %.3f\n",
      g_message.size() / 1e6, rounds, o * 1000, p * 1000, st * 1000, o / (p - st));
  benchmark::Shutdown();
  return 0;
}
