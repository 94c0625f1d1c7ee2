// Whole-message download from a local dovecot whose INBOX holds N messages
// of about 20 KB (N from CV_IMAP_FETCH_BENCH_MESSAGES, default 2,000):
// ours/fetch signs in once and fetches each message by UID as a fetch load
// does on the connection the cache hands it (chunked past the threshold,
// through the main thread's events into a counting stream); fetchmail/fetch
// runs "fetchmail -a -k" against the same INBOX, writing every message into
// one BSMTP file itself, in memory (/dev/shm) where there is one: no
// process per message (as an MDA would start) and no sync on either side.
// Byte counts are checked equal (LF line ends; the BSMTP envelope and
// fetchmail's own Received field taken out). Each of our fetches runs in a
// new child of this process, as each fetchmail is a new process. One
// untimed run of each side, then medians of --rounds=N (default 5) rounds
// in turns; goal: ratio at most 2.
#include <benchmark/benchmark.h>
#include "mail/protocols/imap/tests/imaploads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio_reporter.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphost.h"
#include "net/netsecsock.h"
#include "runtime/rtinit.h"

namespace {

cvtest::DovecotImap* g_server = nullptr;
std::string g_dir;
int g_messages = 2000;
// Every message is exactly this long, so the size a fetch load takes from
// the folder summary is the same for each.
constexpr size_t kSize = 20000;
uint64_t g_expectBytes = 0;

std::string Message(int i) {
  std::string m = "From: sender" + std::to_string(i % 97) + "@example.com\r\nTo: test@example.com\r\nSubject: fetch " +
                  std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) + "@bench.example>\r\n\r\n";
  while (m.size() + 80 < kSize) m += "line " + std::to_string(m.size()) + " of a twenty kilobyte message body\r\n";
  return m + std::string(kSize - m.size() - 2, 'x') + "\r\n";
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

// Milliseconds of one fetch of every message by ours, in a new child of
// this process (placed by the system as each fetchmail is: one process kept
// for every round stays wherever it was first put), or -1 when it came
// short (said on stderr).
double OursOnce() {
  struct Load {
    double ms;
    uint64_t bytes;
    int completed;
    int ok;
  };
  Load load{};
  const bool ran = cvbench::RunInChild<Load>(
      [] {
        Sink() = Collected{};
        int fd = Connect(g_server->port());
        ImapTestEntry test("IMAP://127.0.0.1?fetch>UID>.INBOX>1", fd);
        bool ok = false;
        auto prepare = [](ScriptedLoad& c) { c.SetFetchPreferences(true, 2, 4, 2048, 6144, 8192, true, 81920); };
        auto body = [&](ScriptedLoad& c) {
          free(c.ReadLine());
          c.Capability();
          c.Login(cvtest::DovecotImap::kUser, cvtest::DovecotImap::kPassword);
          c.SelectMailbox("INBOX");
          for (int i = 0; i < g_messages && c.ServerState().CanContinue(); ++i)
            c.FetchInChunksIfWanted(std::to_string(i + 1).c_str(), kFetchWholeMessage, true, nullptr, kSize, true);
          ok = c.ServerState().CanContinue();
          c.Logout();
        };
        double t = 1000 * RunScriptedLoad(fd, &test.entry, prepare, body);
        close(fd);
        return Load{t, Sink().bytes.size(), Sink().completed, ok};
      },
      &load);
  if (!ran || !load.ok || load.bytes != g_expectBytes || load.completed != g_messages) {
    fprintf(stderr, "ours came short: %llu of %llu bytes\n", static_cast<unsigned long long>(load.bytes),
            static_cast<unsigned long long>(g_expectBytes));
    return -1;
  }
  return load.ms;
}

// The bytes of the messages in a BSMTP file (between each DATA and its
// "." line, dots unstuffed, carriage returns left out), without the
// Received fields fetchmail adds (with their continuation lines).
uint64_t BsmtpMessageBytes(const std::string& text) {
  uint64_t total = 0;
  bool inData = false, inReceived = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, next - at);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    at = next;
    if (!inData) {
      if (line == "DATA\n") {
        inData = true;
        inReceived = false;
      }
      continue;
    }
    if (line == ".\n") {
      inData = false;
      continue;
    }
    if (line[0] == '.') line.erase(0, 1);
    bool continuation = line[0] == ' ' || line[0] == '\t';
    if (line.compare(0, 9, "Received:") == 0) inReceived = true;
    else if (!continuation) inReceived = false;
    if (!inReceived) total += line.size();
  }
  return total;
}

// Runs fetchmail into a BSMTP file, in memory where the machine has such a
// place; the directories are made once and removed at exit.
class Fetchmail {
 public:
  Fetchmail() : program_(cvtest::FindProgram("fetchmail")) {
    inMemory_ = mkdtemp(shm_) != nullptr;
    rc_ = g_dir + "/fetchmailrc";
    out_ = (inMemory_ ? std::string(shm_) : g_dir) + "/delivered.bsmtp";
    home_ = g_dir + "/fetchmail";
    mkdir(home_.c_str(), 0700);
  }
  ~Fetchmail() {
    if (inMemory_) cvtest::RunCommand({"/bin/rm", "-rf", shm_});
  }
  bool found() const { return !program_.empty(); }

  // Milliseconds of one run, or -1 when it failed or came short (said on
  // stderr).
  double Once() {
    unlink(out_.c_str());
    unlink((home_ + "/.fetchids").c_str());
    cvtest::WriteFile(rc_, "set no syslog\npoll 127.0.0.1 port " + std::to_string(g_server->port()) +
                               " protocol IMAP auth password\n  user \"" + cvtest::DovecotImap::kUser +
                               "\" there with password \"" + cvtest::DovecotImap::kPassword +
                               "\" is \"bench\" here\n  sslproto \"\"\n");
    chmod(rc_.c_str(), 0600);
    auto start = std::chrono::steady_clock::now();
    std::string log;
    int status = cvtest::RunCommand({"/usr/bin/env", "FETCHMAILHOME=" + home_, program_, "-a", "-k", "-f", rc_,
                                     "--nosyslog", "-s", "--bsmtp", out_},
                                    &log);
    double t = cvbench::MsSince(start);
    uint64_t got = BsmtpMessageBytes(cvtest::ReadFile(out_));
    if (status != 0 || got != g_expectBytes) {
      fprintf(stderr, "fetchmail failed or came short: %llu %s\n", static_cast<unsigned long long>(got), log.c_str());
      return -1;
    }
    return t;
  }

 private:
  std::string program_;
  char shm_[28] = "/dev/shm/cvimapfetch.XXXXXX";
  bool inMemory_ = false;
  std::string rc_, out_, home_;
};

// Medians of rounds in turns, the order reversed every other round. One
// fetch by each side comes first, untimed: ours has the server read its
// freshly filled folder into its caches, and fetchmail's first run, even
// after that, took about a third longer than its next ones.
std::vector<double> Measure(Fetchmail* fetchmail, int rounds) {
  if (OursOnce() < 0 || fetchmail->Once() < 0) return {};
  std::vector<double> ours, peer;
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) a = OursOnce(), b = a < 0 ? -1 : fetchmail->Once();
    else b = fetchmail->Once(), a = b < 0 ? -1 : OursOnce();
    if (a < 0 || b < 0) return {};
    ours.push_back(a);
    peer.push_back(b);
    fprintf(stderr, "round %d: ours %.0f ms, fetchmail %.0f ms\n", r, a, b);
  }
  return {cvbench::Median(ours), cvbench::Median(peer)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 5);
  benchmark::Initialize(&argc, argv);
  if (const char* n = getenv("CV_IMAP_FETCH_BENCH_MESSAGES")) g_messages = atoi(n) > 0 ? atoi(n) : g_messages;
  PR_Init("main", 24, 0, 0);
  cvtest::TempDir dir("imapfetchbench");
  g_dir = dir.path();
  cvtest::DovecotImap server;
  for (int i = 0; i < g_messages; ++i) {
    std::string m = Message(i);
    for (char c : m) g_expectBytes += c != '\r';
  }
  if (!server.Start() || !server.FillInbox(g_messages, Message, [](int) { return std::string(); })) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_server = &server;
  IMAP_HostInfoAdd("127.0.0.1");
  Fetchmail fetchmail;
  if (!fetchmail.found()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("fetchmail", "fetchmail").c_str());
    return 1;
  }
  cvbench::RegisterMeasuredPair(
      "fetchmail", "fetch", [&] { return Measure(&fetchmail, rounds); }, rounds, benchmark::kMillisecond);
  cvbench::RatioReporter reporter("fetchmail", "IMAP fetch");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
