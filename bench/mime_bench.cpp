// A 20 MB message (a text part and a base64 attachment shown as a link) to
// HTML: the display converter into a null sink, against mhonarc's single
// message conversion of the same file, one run each. Both outputs must
// hold the body text and a link to the attachment; prints ours/mhonarc.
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

#include "mime/mimedisp.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

std::string g_message, g_dir, g_file, g_ours, g_peer;
double g_oursTime = 0, g_peerTime = 0;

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

void BM_DisplayConverter(benchmark::State& state) {
  for (auto _ : state) {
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
    state.SetIterationTime(s);
    g_oursTime = s;
  }
}

void BM_Mhonarc(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = g_dir + "/peer";
    std::string command = "cd " + out + " && mhonarc -single -quiet " + g_file + " > " + out + "/page.html";
    system(("rm -rf " + out + " && mkdir -p " + out).c_str());
    auto start = std::chrono::steady_clock::now();
    int rc = system(command.c_str());
    double s = Since(start);
    if (rc != 0) {
      state.SkipWithError("mhonarc failed (install it: scripts/setup)");
      return;
    }
    g_peer = cvtest::ReadFile(out + "/page.html");
    state.SetIterationTime(s);
    g_peerTime = s;
  }
}

BENCHMARK(BM_DisplayConverter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mhonarc)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PREF_Init(nullptr);
  PREF_WriteBool("mail.inline_attachments", false);
  NET_AddContentConverter("internal/parser", 1, nullptr, Sink);
  cvtest::TempDir dir("mimebench");
  g_dir = dir.path();
  g_file = g_dir + "/big.eml";
  g_message = MakeMessage();
  cvtest::WriteFile(g_file, g_message);
  benchmark::RunSpecifiedBenchmarks();
  bool oursOk =
      g_ours.find("Line 1 of the report") != std::string::npos && g_ours.find("data.bin") != std::string::npos;
  bool peerOk =
      g_peer.find("Line 1 of the report") != std::string::npos && g_peer.find("data.bin") != std::string::npos;
  if (!oursOk || !peerOk) printf("outputs differ: ours %s, mhonarc %s\n", oursOk ? "ok" : "bad", peerOk ? "ok" : "bad");
  if (g_oursTime > 0 && g_peerTime > 0)
    printf("%.1f MB message to HTML, ours/mhonarc: %.3f\n", g_message.size() / 1e6, g_oursTime / g_peerTime);
  benchmark::Shutdown();
  return 0;
}
