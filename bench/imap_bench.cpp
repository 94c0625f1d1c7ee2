// IMAP header download from a local dovecot whose INBOX holds N messages
// (N from CV_IMAP_BENCH_MESSAGES, default 100,000), each a header block
// only, so that a header fetch and a whole-message fetch move the same
// bytes: ours/headers signs in, reads every UID and flag, then fetches
// every header in commands of 200 UIDs into a counting stream through the
// main thread's events; mbsync/headers pulls the same INBOX into a local
// maildir with its syncs off ("FSync no"), in memory (/dev/shm) where there
// is one: it still makes a file per message, which the counting stream does
// not (no peer that users pick reads headers without storing them: curl's
// custom commands drop the literals). Both byte counts are checked equal
// (LF line ends). One run each; goal: ratio at most 2.
#include <benchmark/benchmark.h>
#include "mail/protocols/imap/tests/imaploads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphost.h"
#include "net/netsecsock.h"
#include "runtime/rtinit.h"

namespace {

cvtest::DovecotImap* g_server = nullptr;
std::string g_dir;
int g_messages = 100000;
uint64_t g_expectBytes = 0;

std::string Message(int i) {
  return "From: sender" + std::to_string(i % 97) + "@example.com\r\nTo: test@example.com\r\nSubject: bench message " +
         std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@bench.example>\r\n\r\n";
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  SetNonBlocking(fd);
  // Every socket the network library reads goes through the secure layer.
  SSOCK_AttachState(fd);
  return fd;
}

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) {
    Sink() = Collected{};
    int fd = Connect(g_server->port());
    ImapTestEntry test("IMAP://127.0.0.1?select>.INBOX", fd);
    int32_t flagged = 0;
    bool ok = false;
    double t = RunScriptedLoad(fd, &test.entry, nullptr, [&](ScriptedLoad& c) {
      free(c.ReadLine());
      c.Capability();
      c.Login(cvtest::DovecotImap::kUser, cvtest::DovecotImap::kPassword);
      c.SelectMailbox("INBOX");
      c.FetchByKind("1:*", kFetchFlags, true, 0, 0, nullptr);
      TImapFlagAndUidState* table = c.FlagState();
      std::vector<uint32_t> uids;
      for (int32_t i = 0; i < table->MessageCount(); ++i) {
        uids.push_back(table->UidAt(i));
        if (table->FlagsAt(i) & kImapFlagged) ++flagged;
      }
      c.FetchKeyList(uids.data(), static_cast<int32_t>(uids.size()), kFetchHeadersAndFlags);
      ok = c.ServerState().CanContinue() && static_cast<int>(uids.size()) == g_messages;
      c.Logout();
    });
    close(fd);
    if (!ok || Sink().bytes.size() != g_expectBytes || flagged != g_messages / 10) {
      state.SkipWithError(("ours came short: " + std::to_string(Sink().bytes.size()) + " of " +
                           std::to_string(g_expectBytes) + " bytes")
                              .c_str());
      break;
    }
    state.SetIterationTime(t);
  }
}

// The bytes of every message in the maildir, less the tracking header
// mbsync adds to each.
uint64_t BytesIn(const std::string& dir) {
  uint64_t total = 0;
  for (const char* sub : {"/cur", "/new"}) {
    DIR* d = opendir((dir + sub).c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string text = cvtest::ReadFile(dir + sub + "/" + e->d_name);
      size_t tuid = text.find("X-TUID: ");
      if (tuid != std::string::npos && (tuid == 0 || text[tuid - 1] == '\n')) {
        size_t end = text.find('\n', tuid);
        text.erase(tuid, end == std::string::npos ? std::string::npos : end - tuid + 1);
      }
      total += text.size();
    }
    closedir(d);
  }
  return total;
}

void BM_Mbsync(benchmark::State& state) {
  std::string mbsync = cvtest::FindProgram("mbsync");
  if (mbsync.empty()) {
    state.SkipWithError(cvtest::MissingProgram("mbsync", "isync").c_str());
    return;
  }
  std::string rc = g_dir + "/mbsyncrc";
  char shm[] = "/dev/shm/cvimapbench.XXXXXX";
  const bool inMemory = mkdtemp(shm) != nullptr;
  std::string local = (inMemory ? std::string(shm) : g_dir) + "/local/";
  for (auto _ : state) {
    cvtest::RunCommand({"/bin/rm", "-rf", local});
    mkdir(local.c_str(), 0700);
    cvtest::WriteFile(rc, "FSync no\n\nIMAPAccount a\nHost 127.0.0.1\nPort " + std::to_string(g_server->port()) +
                              "\nUser " + cvtest::DovecotImap::kUser + "\nPass " + cvtest::DovecotImap::kPassword +
                              "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore remote\nAccount a\n\n"
                              "MaildirStore near\nPath " +
                              local + "\nInbox " + local +
                              "INBOX\n\n"
                              "Channel c\nFar :remote:\nNear :near:\nPatterns INBOX\nCreate Near\nSync Pull\n"
                              "SyncState *\n");
    chmod(rc.c_str(), 0600);
    auto start = std::chrono::steady_clock::now();
    std::string out;
    int status = cvtest::RunCommand({mbsync, "-q", "-c", rc, "c"}, &out);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t got = BytesIn(local + "INBOX");
    if (status != 0 || got != g_expectBytes) {
      state.SkipWithError(("mbsync failed or came short: " + std::to_string(got) + " " + out).c_str());
      break;
    }
    state.SetIterationTime(t);
  }
  if (inMemory) cvtest::RunCommand({"/bin/rm", "-rf", shm});
}

BENCHMARK(BM_Ours)->Name("ours/headers")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mbsync)->Name("mbsync/headers")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* n = getenv("CV_IMAP_BENCH_MESSAGES")) g_messages = atoi(n) > 0 ? atoi(n) : g_messages;
  PR_Init("main", 24, 0, 0);
  cvtest::TempDir dir("imapbench");
  g_dir = dir.path();
  cvtest::DovecotImap server;
  for (int i = 0; i < g_messages; ++i) {
    std::string m = Message(i);
    for (char c : m) g_expectBytes += c != '\r';
  }
  if (!server.Start() || !server.FillInbox(g_messages, Message, [](int i) {
        return std::string(i % 10 == 0 ? "FS" : i % 2 ? "S" : "");
      })) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_server = &server;
  IMAP_HostInfoAdd("127.0.0.1");
  cvbench::RatioReporter reporter("mbsync", "IMAP headers");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
