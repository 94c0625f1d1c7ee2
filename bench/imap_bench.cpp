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
// (LF line ends). Each of our downloads runs in a new child of this process,
// as each mbsync is a new process. One untimed run of each side (the
// server reads its freshly filled folder into its caches then), then
// medians of --rounds=N (default 7) rounds in turns, the order reversed
// every other round; goal: ratio at most 2.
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

// Milliseconds of one header download by ours, in a new child of this
// process (placed by the system as each mbsync is: one process kept for
// every round stays wherever it was first put), or -1 when it came short
// (said on stderr).
double OursOnce() {
  struct Load {
    double ms;
    uint64_t bytes;
    int ok;
  };
  Load load{};
  const bool ran = cvbench::RunInChild<Load>(
      [] {
        Sink() = Collected{};
        int fd = Connect(g_server->port());
        ImapTestEntry test("IMAP://127.0.0.1?select>.INBOX", fd);
        int32_t flagged = 0;
        int32_t count = 0;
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
          count = static_cast<int32_t>(uids.size());
          c.FetchKeyList(uids.data(), count, kFetchHeadersAndFlags);
          ok = c.ServerState().CanContinue();
          c.Logout();
        });
        close(fd);
        return Load{1000 * t, Sink().bytes.size(), ok && count == g_messages && flagged == g_messages / 10};
      },
      &load);
  if (!ran || !load.ok || load.bytes != g_expectBytes) {
    fprintf(stderr, "ours came short: %llu of %llu bytes\n", static_cast<unsigned long long>(load.bytes),
            static_cast<unsigned long long>(g_expectBytes));
    return -1;
  }
  fprintf(stderr, "ours %.0f ms\n", load.ms);
  return load.ms;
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

// Runs mbsync into a maildir, in memory where the machine has such a place;
// the directory is made once and removed at exit.
class Mbsync {
 public:
  Mbsync() : program_(cvtest::FindProgram("mbsync")) {
    inMemory_ = mkdtemp(shm_) != nullptr;
    rc_ = g_dir + "/mbsyncrc";
    local_ = (inMemory_ ? std::string(shm_) : g_dir) + "/local/";
  }
  ~Mbsync() {
    if (inMemory_) cvtest::RunCommand({"/bin/rm", "-rf", shm_});
  }
  const std::string& program() const { return program_; }

  // Milliseconds of one pull into an empty maildir, or -1 when it failed or
  // came short (said on stderr).
  double Once() {
    cvtest::RunCommand({"/bin/rm", "-rf", local_});
    mkdir(local_.c_str(), 0700);
    cvtest::WriteFile(rc_, "FSync no\n\nIMAPAccount a\nHost 127.0.0.1\nPort " + std::to_string(g_server->port()) +
                               "\nUser " + cvtest::DovecotImap::kUser + "\nPass " + cvtest::DovecotImap::kPassword +
                               "\nSSLType None\nAuthMechs LOGIN\n\nIMAPStore remote\nAccount a\n\n"
                               "MaildirStore near\nPath " +
                               local_ + "\nInbox " + local_ +
                               "INBOX\n\n"
                               "Channel c\nFar :remote:\nNear :near:\nPatterns INBOX\nCreate Near\nSync Pull\n"
                               "SyncState *\n");
    chmod(rc_.c_str(), 0600);
    auto start = std::chrono::steady_clock::now();
    std::string out;
    int status = cvtest::RunCommand({program_, "-q", "-c", rc_, "c"}, &out);
    double t = cvbench::MsSince(start);
    uint64_t got = BytesIn(local_ + "INBOX");
    if (status != 0 || got != g_expectBytes) {
      fprintf(stderr, "mbsync failed or came short: %llu %s\n", static_cast<unsigned long long>(got), out.c_str());
      return -1;
    }
    fprintf(stderr, "mbsync %.0f ms\n", t);
    return t;
  }

 private:
  std::string program_;
  char shm_[28] = "/dev/shm/cvimapbench.XXXXXX";
  bool inMemory_ = false;
  std::string rc_, local_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 7);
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
  Mbsync mbsync;
  if (mbsync.program().empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("mbsync", "isync").c_str());
    return 1;
  }
  cvbench::RegisterTimedPair(
      "mbsync", "headers", OursOnce, [&] { return mbsync.Once(); }, rounds, benchmark::kMillisecond);
  cvbench::RatioReporter reporter("mbsync", "IMAP headers");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
