// POP3 fetches from a local dovecot holding N messages of 20 KB (N from
// CV_POP3_BENCH_MESSAGES, default 10,000), left on the server, in two pairs
// that each store the same messages the same way on both sides:
// synced: ours runs the POP3 client into the mail library's Inbox writer,
// which appends each message and syncs it before the next one is asked
// for; fetchmail runs "fetchmail -a -k" handing every message to an MDA that
// appends it to a file and syncs the file (the same durability, with a shell
// started per message, which is how fetchmail delivers one by one);
// unsynced: ours the same with its syncs turned off in this process,
// fetchmail writing one BSMTP file itself (no process per message, no sync).
// Every output must hold the server's messages in order (their subjects and
// body lines hashed, checked and printed before timing); then medians of
// --rounds=N (default 7) rounds in turns, the order of the four reversed
// every other round, so that the same side does not always follow the
// other's writes into the page cache; fetchmail's synced case, eight times
// as long as the others, only in the odd rounds (3 of 7), between two of
// ours. Each of our fetches runs in a new child of this process, as each
// fetchmail is a new process. Goal: ratio at most 1.5.
#include <benchmark/benchmark.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/testsupport.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

cvtest::DovecotPop3* g_server = nullptr;
std::string g_dir;
int g_messages = 10000;
bool g_noSync = false;

}  // namespace

// The unsynced pair: while g_noSync is set this process's syncs do nothing
// (the mail library's writer calls these from the same program).
extern "C" int fsync(int fd) {
  if (g_noSync) return 0;
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
extern "C" int fdatasync(int fd) {
  if (g_noSync) return 0;
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return real(fd);
}

namespace {

// Subjects and body lines of every message in order, hashed (FNV-1a), so
// mbox, MDA and BSMTP framing and the fields each side adds do not count.
uint64_t MessagesHash(const std::string& text, size_t* count) {
  uint64_t h = 1469598103934665603ull;
  *count = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool subject = line.substr(0, 14) == "Subject: bench";
    bool bodyLine = line.size() == 79 && line.find_first_not_of(line[0]) == std::string_view::npos && line[0] >= 'a' &&
                    line[0] <= 'z';
    if (subject) ++*count;
    if (subject || bodyLine)
      for (char c : line) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    at = end + 1;
  }
  return h;
}

// Seconds of one fetch by ours into a new Inbox; -1 on failure. *out gets
// the Inbox.
double OursOnce(std::string* out) {
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  unlink((g_dir + "/mail/Inbox").c_str());
  unlink((g_dir + "/popstate").c_str());
  URLRecord record{};
  std::string address = "pop3://127.0.0.1:" + std::to_string(g_server->port()) + "/";
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &cx;
  auto start = std::chrono::steady_clock::now();
  int rc = NET_Pop3Load(&entry);
  while (rc >= 0) {
    pollfd p{entry.connectSocket >= 0 ? entry.connectSocket : entry.socket,
             static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
    poll(&p, 1, 2000);
    rc = NET_ProcessPop3(&entry);
  }
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  free(record.address);
  free(record.errorText);
  *out = cvtest::ReadFile(g_dir + "/mail/Inbox");
  return entry.status < 0 ? -1 : t;
}

// Seconds of one fetchmail run (by MDA, or into a BSMTP file); -1 on
// failure. *out gets what it wrote.
double FetchmailOnce(const std::string& fetchmail, bool bsmtp, std::string* outText) {
  std::string out = g_dir + (bsmtp ? "/fetchmail.bsmtp" : "/fetchmail.mbox");
  std::string rc = g_dir + (bsmtp ? "/fetchmailrc-bsmtp" : "/fetchmailrc");
  std::string poll = "set no syslog\npoll 127.0.0.1 with proto POP3 port " + std::to_string(g_server->port()) +
                     "\n  user \"" + cvtest::DovecotPop3::kUser + "\" there with password \"" +
                     cvtest::DovecotPop3::kPassword + "\"\n  options keep fetchall sslproto ''\n";
  if (!bsmtp) poll += "  mda \"/bin/sh -c 'cat >> " + out + " && sync " + out + "'\"\n";
  cvtest::WriteFile(rc, poll);
  chmod(rc.c_str(), 0600);
  unlink(out.c_str());
  std::vector<std::string> argv = {"/usr/bin/env", "FETCHMAILHOME=" + g_dir, fetchmail, "-s", "-f", rc};
  if (bsmtp) argv.insert(argv.end(), {"--bsmtp", out});
  argv.insert(argv.end(), {"--pidfile", g_dir + "/fetchmail.pid"});
  auto start = std::chrono::steady_clock::now();
  int status = cvtest::RunCommand(argv);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *outText = cvtest::ReadFile(out);
  return status != 0 ? -1 : t;
}

// A fetch's seconds (-1 on failure) and the hash and count of the messages
// it wrote.
struct Fetched {
  double seconds;
  uint64_t hash;
  size_t count;
};
template <class Fetch>
Fetched Hashed(Fetch fetch) {
  std::string text;
  Fetched f{fetch(&text), 0, 0};
  f.hash = MessagesHash(text, &f.count);
  return f;
}

// The table below the library's shows the medians of the rounds, as the
// closing lines do.
void Replay(benchmark::State& state, const std::vector<double>* times) {
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*times));
  state.counters["rounds"] = static_cast<double>(times->size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 7, 2);
  benchmark::Initialize(&argc, argv);
  if (const char* n = getenv("CV_POP3_BENCH_MESSAGES")) g_messages = atoi(n) > 0 ? atoi(n) : g_messages;
  cvtest::TempDir dir("pop3bench");
  g_dir = dir.path();
  std::string body;
  for (int l = 0; l < 20480 / 80; ++l) body += std::string(79, static_cast<char>('a' + l % 26)) + "\n";
  std::string mbox;
  mbox.reserve(static_cast<size_t>(g_messages) * (body.size() + 120));
  for (int i = 0; i < g_messages; ++i)
    mbox += "From a@example.org Thu Jan  1 00:00:00 2026\nSubject: bench " + std::to_string(i) + "\n\n" + body + "\n";
  cvtest::DovecotPop3 server;
  if (!server.Start(mbox)) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_server = &server;
  // The Inbox writer of the mail library, as the program installs it.
  msg_InstallPaneServices();
  mkdir((g_dir + "/mail").c_str(), 0700);
  XP_SetProfileDirectory(g_dir.c_str());
  PREF_Init(nullptr);
  PREF_WriteString("mail.directory", (g_dir + "/mail").c_str());
  PREF_WriteBool("mail.leave_on_server", true);
  PREF_WriteBool("mail.limit_message_size", false);
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  std::string fetchmail = cvtest::FindProgram("fetchmail");
  if (fetchmail.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("fetchmail", "fetchmail").c_str());
    return 1;
  }
  size_t expectedCount = 0;
  const uint64_t expected = MessagesHash(mbox, &expectedCount);
  // Each side's output checked against the server's messages first, in a
  // round not counted. fetchmail's synced case takes eight times the
  // others' (a shell per message): it runs only in the odd rounds, between
  // two of ours' fetches, and its first run is both its check and a counted
  // round (the round before has warmed the server and the page cache, and
  // a shell started 10,000 times is warm after its first few).
  static std::vector<double> times[4];
  const char* names[4] = {"ours/fetch_all", "fetchmail/fetch_all", "ours/fetch_all_unsynced",
                          "fetchmail/fetch_all_unsynced"};
  bool checked[4] = {};
  for (int round = -1; round < rounds; ++round) {
    for (int turn = 0; turn < 4; ++turn) {
      const int side = round % 2 ? 3 - turn : turn;
      if (side == 1 && (round < 0 || round % 2 == 0)) continue;
      Fetched fetched{-1, 0, 0};
      g_noSync = side == 2;
      if (side % 2 == 0) {
        if (!cvbench::RunInChild<Fetched>([] { return Hashed(OursOnce); }, &fetched)) fetched.seconds = -1;
      } else {
        fetched = Hashed([&](std::string* text) { return FetchmailOnce(fetchmail, side == 3, text); });
      }
      g_noSync = false;
      const double t = fetched.seconds;
      const size_t count = fetched.count;
      const uint64_t hash = fetched.hash;
      if (t < 0 || hash != expected) {
        printf("%s: %s (%zu of %zu messages)\n", names[side], t < 0 ? "the fetch failed" : "messages differ", count,
               expectedCount);
        return 1;
      }
      if (!checked[side])
        printf("check: %s holds the server's %zu messages (hash %016llx)\n", names[side], count,
               static_cast<unsigned long long>(hash));
      checked[side] = true;
      if (round >= 0) times[side].push_back(t);
    }
    if (round >= 0) {
      printf("round %d:", round);
      for (int side = 0; side < 4; ++side)
        if (side != 1 || round % 2) printf(" %s %.0f ms", names[side], times[side].back() * 1000);
      printf("\n");
    }
  }
  for (int side = 0; side < 4; ++side)
    benchmark::RegisterBenchmark(names[side], Replay, &times[side])
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("fetchmail", "POP3 fetch");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int pair = 0; pair < 2; ++pair) {
    const double ratio = cvbench::Median(times[2 * pair]) / cvbench::Median(times[2 * pair + 1]);
    printf("%s, %zu and %zu rounds in turns (medians): ours %.0f ms / fetchmail %.0f ms = %.*f\n",
           pair ? "unsynced" : "synced", times[2 * pair].size(), times[2 * pair + 1].size(),
           cvbench::Median(times[2 * pair]) * 1000, cvbench::Median(times[2 * pair + 1]) * 1000, ratio < 0.1 ? 3 : 2,
           ratio);
  }
  return 0;
}
