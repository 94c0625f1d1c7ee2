// POP3 fetches from a local dovecot holding N messages of 20 KB (N from
// CV_POP3_BENCH_MESSAGES, default 10,000), left on the server:
// ours/fetch_all runs the POP3 client into the mail library's Inbox writer,
// which appends each message and syncs it before the next one is asked for;
// fetchmail/fetch_all is "fetchmail -a -k" handing every message to an MDA
// that appends it to a file and syncs the file (the same durability, but a
// shell started per message, most of fetchmail's time);
// fetchmail/fetch_all_spawn_free is fetchmail writing one BSMTP file itself
// (no process per message, and no sync: ours does more there).
// Goal: ratio at most 1.5.
#include <benchmark/benchmark.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/testsupport.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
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

size_t Messages(const std::string& text) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find("\nSubject: bench ", p)) != std::string::npos; ++p) ++n;
  return n;
}

void BM_Ours(benchmark::State& state) {
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  for (auto _ : state) {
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
    size_t got = Messages(cvtest::ReadFile(g_dir + "/mail/Inbox"));
    if (entry.status < 0 || got != static_cast<size_t>(g_messages)) {
      state.SkipWithError(("the fetch failed or came short: " + std::to_string(got)).c_str());
      break;
    }
    state.SetIterationTime(t);
  }
}

void BM_Fetchmail(benchmark::State& state) {
  std::string fetchmail = cvtest::FindProgram("fetchmail");
  if (fetchmail.empty()) {
    state.SkipWithError(cvtest::MissingProgram("fetchmail", "fetchmail").c_str());
    return;
  }
  std::string out = g_dir + "/fetchmail.mbox";
  std::string rc = g_dir + "/fetchmailrc";
  cvtest::WriteFile(rc, "set no syslog\npoll 127.0.0.1 with proto POP3 port " + std::to_string(g_server->port()) +
                            "\n  user \"" + cvtest::DovecotPop3::kUser + "\" there with password \"" +
                            cvtest::DovecotPop3::kPassword +
                            "\"\n  options keep fetchall sslproto ''\n  mda \"/bin/sh -c 'cat >> " + out + " && sync " +
                            out + "'\"\n");
  chmod(rc.c_str(), 0600);
  for (auto _ : state) {
    unlink(out.c_str());
    auto start = std::chrono::steady_clock::now();
    int status = cvtest::RunCommand(
        {"/usr/bin/env", "FETCHMAILHOME=" + g_dir, fetchmail, "-s", "-f", rc, "--pidfile", g_dir + "/fetchmail.pid"});
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t got = Messages(cvtest::ReadFile(out));
    if (status != 0 || got != static_cast<size_t>(g_messages)) {
      state.SkipWithError(("fetchmail failed or came short: " + std::to_string(got)).c_str());
      break;
    }
    state.SetIterationTime(t);
  }
}

// fetchmail writing one BSMTP file itself: no process per message, and no
// sync either, so ours does more here (each message synced).
void BM_FetchmailBsmtp(benchmark::State& state) {
  std::string fetchmail = cvtest::FindProgram("fetchmail");
  if (fetchmail.empty()) {
    state.SkipWithError(cvtest::MissingProgram("fetchmail", "fetchmail").c_str());
    return;
  }
  std::string out = g_dir + "/fetchmail.bsmtp";
  std::string rc = g_dir + "/fetchmailrc-bsmtp";
  cvtest::WriteFile(rc, "set no syslog\npoll 127.0.0.1 with proto POP3 port " + std::to_string(g_server->port()) +
                            "\n  user \"" + cvtest::DovecotPop3::kUser + "\" there with password \"" +
                            cvtest::DovecotPop3::kPassword + "\"\n  options keep fetchall sslproto ''\n");
  chmod(rc.c_str(), 0600);
  for (auto _ : state) {
    unlink(out.c_str());
    auto start = std::chrono::steady_clock::now();
    int status = cvtest::RunCommand({"/usr/bin/env", "FETCHMAILHOME=" + g_dir, fetchmail, "-s", "-f", rc, "--bsmtp",
                                     out, "--pidfile", g_dir + "/fetchmail.pid"});
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t got = Messages(cvtest::ReadFile(out));
    if (status != 0 || got != static_cast<size_t>(g_messages)) {
      state.SkipWithError(("fetchmail --bsmtp failed or came short: " + std::to_string(got)).c_str());
      break;
    }
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_Ours)->Name("ours/fetch_all")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetchmail)->Name("fetchmail/fetch_all")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Name("ours/fetch_all_spawn_free")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchmailBsmtp)
    ->Name("fetchmail/fetch_all_spawn_free")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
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
  mkdir((g_dir + "/mail").c_str(), 0700);
  XP_SetProfileDirectory(g_dir.c_str());
  PREF_Init(nullptr);
  PREF_WriteString("mail.directory", (g_dir + "/mail").c_str());
  PREF_WriteBool("mail.leave_on_server", true);
  PREF_WriteBool("mail.limit_message_size", false);
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  cvbench::RatioReporter reporter("fetchmail", "POP3 fetch");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
