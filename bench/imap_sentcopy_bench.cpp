// A 10 MB message filed into dovecot's Sent folder: ours composes it (the
// copy a sent message leaves, here without the SMTP step: a template whose
// folder is INBOX.Sent) and appends it through the IMAP module, against
// curl -T uploading the message ours filed, byte for byte, to the same
// imap:// folder. After every run the newest message in the folder is read
// back and must hold the 10 MB body (both of a round's runs read back
// after the two, so that they follow each other). Rounds in turns, each
// side first in every other round (--rounds=N, default 21, after one not
// counted), medians; goal: ratio at most 1.5.
#include <benchmark/benchmark.h>
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/imap_mainthread.h"
#include "tests/support/testsupport.h"

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgqueue.h"
#include "mail/compose/msgsend.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgregistry.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "net/protocols/file.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/rtthread.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr size_t kBodyBytes = 10 * 1000 * 1000;

struct Globals {
  cvtest::DovecotImap* server = nullptr;
  std::string dir, host, body, filed;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Pane* pane = nullptr;
  std::vector<double> ours, curl;
  std::string curlProgram;
  int rounds = 9;
} g;

// The network library and the IMAP connections' events, as the program's
// main loop runs them, until done holds.
template <typename Done>
void Pump(Done done, int seconds = 120) {
  cvtest::PumpNetAndImap(done, seconds, false);
}

// Lines of 72 letters and digits: what a long report looks like.
std::string Body() {
  std::string out;
  out.reserve(kBodyBytes + 80);
  for (int line = 0; out.size() < kBodyBytes; ++line) {
    for (int i = 0; i < 72; ++i) out += static_cast<char>('a' + (line * 7 + i) % 26);
    out += '\n';
  }
  return out;
}

// The newest message of INBOX.Sent as the server holds it.
std::string Newest() {
  return g.server->Oracle(
      "m.select('INBOX.Sent', readonly=True)\n"
      "typ, data = m.search(None, 'ALL')\n"
      "typ, d = m.fetch(data[0].split()[-1], '(BODY.PEEK[])')\n"
      "sys.stdout.write(d[0][1].decode('latin-1'))\n");
}

// The body of a message (after the first empty line), line ends as LF.
std::string BodyOf(const std::string& message) {
  size_t at = message.find("\r\n\r\n");
  size_t skip = 4;
  if (at == std::string::npos) at = message.find("\n\n"), skip = 2;
  std::string body = at == std::string::npos ? "" : message.substr(at + skip);
  std::string out;
  out.reserve(body.size());
  for (char c : body)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The two newest messages of INBOX.Sent both hold the body: one reading
// after a round's two runs, so that the two timed runs follow each other.
constexpr char kBetween[] = "\n--- the next message ---\n";
bool BothArrived(const char* first, const char* second) {
  const std::string both = g.server->Oracle(
      "m.select('INBOX.Sent', readonly=True)\n"
      "typ, data = m.search(None, 'ALL')\n"
      "for n in data[0].split()[-2:]:\n"
      "  typ, d = m.fetch(n, '(BODY.PEEK[])')\n"
      "  sys.stdout.write(d[0][1].decode('latin-1') + '\\n--- the next message ---\\n')\n");
  std::string want = g.body;
  while (!want.empty() && want.back() == '\n') want.pop_back();
  const size_t cut = both.find(kBetween);
  const size_t end = cut == std::string::npos ? std::string::npos : both.find(kBetween, cut + 1);
  const bool older = cut != std::string::npos && BodyOf(both.substr(0, cut)) == want;
  const bool newer = end != std::string::npos &&
                     BodyOf(both.substr(cut + sizeof kBetween - 1, end - cut - (sizeof kBetween - 1))) == want;
  if (!older) fprintf(stderr, "%s: its message in INBOX.Sent lacks the body\n", first);
  if (!newer) fprintf(stderr, "%s: its message in INBOX.Sent lacks the body\n", second);
  return older && newer;
}

struct Ended {
  int calls = 0;
  int status = 1;
  std::string text;
};

bool SetUp() {
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  g.host = "127.0.0.1:" + std::to_string(g.server->port());
  mkdir((g.dir + "/Mail").c_str(), 0700);
  mkdir((g.dir + "/tmp").c_str(), 0700);
  PREF_WriteString("mail.directory", (g.dir + "/Mail").c_str());
  PREF_WriteString("mail.imap.root_dir", (g.dir + "/imap").c_str());
  XP_SetTempDirectorySetting((g.dir + "/tmp").c_str());
  XP_SetFilePrefReader(PREF_ReadStringCopy);
  panes_test::WriteDovecotServerPrefs(g.host);
  PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
  PREF_WriteBool("network.online", true);
  PREF_WriteString("mail.default_templates", ("IMAP://test@" + g.host + "/INBOX/Sent").c_str());
  static bool typesRead = (NET_InitFileTypes(nullptr, nullptr), true);
  (void)typesRead;
  NET_RegisterFileModule();
  NET_RegisterImapModule();
  MSG_InstallStreamConverters();
  // What the send calls, as the program has it: the composition's own
  // answers about the saved copy, and no document scripting to post to.
  MSG_InstallPaneComposeCalls();
  NET_ScriptOps script{};
  script.postDocumentEvent = [](ViewContext*, uint32_t, void (*)(void*), void*, int32_t, int) {};
  NET_InstallScriptOps(script);
  IMAP_ModuleStart();
  IMAP_ForgetPrefs();
  IMAP_HostInfoDestroyAll();
  IMAP_SetMailLibrary(MSG_ImapMailLibrary());
  g.prefs = MSG_NewPrefs();
  g.master = MSG_OpenMaster(g.prefs);
  g.context.ops = &g.ops;
  g.pane = new MSG_Pane(&g.context, g.master);
  if (!g.master->ImapMailRoot()) return false;
  char* url = MSG_ImapDiscoverAllBoxesUrl(g.host.c_str());
  URLRecord* record = NET_AllocURLRecord(url, 0);
  free(url);
  record->internalLoad = 1;
  const int32_t status = panes_test::RunImapLoad(record, &g.context, 65);
  NET_ReleaseURLRecord(record);
  return status >= 0 && g.master->FindImapFolder(g.host.c_str(), "INBOX/Sent");
}

bool OursRound(double* seconds) {
  auto* fields = new MSG_CompositionFields;
  fields->SetFromText("Ann Example <ann@example.com>");
  fields->SetToText("bob@example.com");
  fields->SetSubjectText("Report");
  Ended ended;
  auto start = std::chrono::steady_clock::now();
  MSG_SendComposition(g.pane, &ended, fields, false, false, MSG_SaveAsTemplate, "text/plain", g.body.data(),
                      static_cast<int32_t>(g.body.size()), nullptr, nullptr,
                      [](ViewContext*, void* data, int status, const char* text) {
                        auto* e = static_cast<Ended*>(data);
                        e->calls++;
                        e->status = status;
                        e->text = text ? text : "";
                      });
  Pump([&] { return ended.calls > 0; });
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  delete fields;
  if (ended.calls == 0 || ended.status != 0) {
    fprintf(stderr, "ours: the copy ended with %d (%s)\n", ended.status, ended.text.c_str());
    return false;
  }
  return true;
}

bool CurlRound(double* seconds) {
  if (g.filed.empty()) {
    g.filed = g.dir + "/filed.eml";
    if (!cvtest::WriteFile(g.filed, Newest())) return false;
  }
  const std::string url = "imap://127.0.0.1:" + std::to_string(g.server->port()) + "/INBOX.Sent";
  auto start = std::chrono::steady_clock::now();
  const int rc =
      cvtest::RunCommand({g.curlProgram, "-s", "-S", "-f", "-T", g.filed, "-u",
                          std::string(cvtest::DovecotImap::kUser) + ":" + cvtest::DovecotImap::kPassword, url});
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) {
    fprintf(stderr, "curl ended with %d\n", rc);
    return false;
  }
  return true;
}

bool Measure() {
  // A first round of each that is not counted.
  for (int round = 0; round <= g.rounds; ++round) {
    // Each side first in every other round, so that neither always meets
    // the server just after the other's 10 MB.
    double a = 0, b = 0;
    if (round % 2 == 0 ? !OursRound(&a) || !CurlRound(&b) || !BothArrived("ours", "curl")
                       : !CurlRound(&b) || !OursRound(&a) || !BothArrived("curl", "ours"))
      return false;
    fprintf(stderr, "round %d: ours %.0f ms, curl %.0f ms\n", round, a * 1000, b * 1000);
    if (round == 0) continue;
    g.ours.push_back(a);
    g.curl.push_back(b);
  }
  return true;
}

// The table shows the same medians as the closing line.
void Replay(benchmark::State& state, const std::vector<double>* times) {
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*times));
}

}  // namespace

int main(int argc, char** argv) {
  g.rounds = cvbench::TakeRoundsFlag(&argc, argv, 21, 3);
  benchmark::Initialize(&argc, argv);
  PR_Init("main", 24, 0, 0);
  if (PREF_Init(nullptr) != 1) return 1;
  g.curlProgram = cvtest::FindProgram("curl");
  if (g.curlProgram.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("curl", "curl").c_str());
    return 1;
  }
  cvtest::TempDir dir("sentcopy");
  g.dir = dir.path();
  cvtest::DovecotImap server;
  if (!server.Start() || !server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Sent"})) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g.server = &server;
  g.body = Body();
  if (!SetUp() || !Measure()) {
    fprintf(stderr, "the benchmark could not run\n");
    return 1;
  }
  for (auto [name, times] : {std::pair{"ours/sent_copy_10mb", &g.ours}, std::pair{"curl/sent_copy_10mb", &g.curl}})
    benchmark::RegisterBenchmark(name, Replay, times)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("curl", "IMAP sent copy");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("10 MB sent copy into dovecot, %zu rounds in turns: median %.2f ms / curl %.2f ms = %.3f\n",
              g.ours.size(), cvbench::Median(g.ours) * 1000, cvbench::Median(g.curl) * 1000,
              cvbench::Median(g.ours) / cvbench::Median(g.curl));
  delete g.pane;
  g.master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  MSG_DisposeMaster(g.master);
  MSG_DisposePrefs(g.prefs);
  XP_SetFilePrefReader(nullptr);
  XP_SetTempDirectorySetting(nullptr);
  return 0;
}
