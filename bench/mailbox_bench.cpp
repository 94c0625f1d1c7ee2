// Mailbox summaries: the first open of a 100,000-message mbox (the whole
// file parsed into a new summary) and a reopen of the valid summary,
// against doveadm indexing the same mbox and answering its status from a
// temporary-directory configuration, in one run.
//
// Ours: MailDB::OpenSummary with create, then the stepping parser to the
// end and a committing close; the reopen is OpenSummary of the valid file
// and a close. The peer: "doveadm index INBOX" on a fresh index directory,
// then "doveadm mailbox status messages INBOX" with the index present;
// the index time includes the process start, which is small beside it; the
// status time has the same status of an empty mailbox taken off, since the
// start is nearly all of it.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"

struct ViewContext;
size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int, const struct tm* fields) {
  return strftime(buffer, size, "%x %H:%M", fields);
}
struct ScriptContext;
struct ScriptObject;
bool lk_DefineAutoInstall(ScriptContext*, ScriptObject*) { return false; }

namespace {

constexpr int kMessages = 100000;
std::string g_dir, g_mbox, g_conf, g_emptyConf;
double g_first = 0, g_reopen = 0, g_peerIndex = 0, g_peerStatus = 0, g_peerStart = 0;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MakeMailbox() {
  FILE* f = fopen(g_mbox.c_str(), "wb");
  for (int i = 0; i < kMessages; ++i) {
    int thread = i / 5;
    fprintf(f,
            "From sender%d@example.org Mon Jan  2 10:%02d:%02d 2006\n"
            "From: Sender %d <sender%d@example.org>\nTo: Reader <reader@example.org>, list@example.org\n"
            "Subject: %sTopic number %d\nDate: Mon, 2 Jan 2006 10:%02d:%02d +0000\n"
            "Message-ID: <m%d@example.org>\n",
            i % 97, (i / 60) % 60, i % 60, i % 97, i % 97, i % 5 ? "Re: " : "", thread, (i / 60) % 60, i % 60, i);
    if (i % 5) fprintf(f, "References: <m%d@example.org>\n", thread * 5);
    fprintf(f, "\nLine one of message %d.\nLine two, a little longer than the first one.\n\n", i);
  }
  fclose(f);
}

void BM_FirstOpen(benchmark::State& state) {
  for (auto _ : state) {
    unlink((g_dir + "/mail/.inbox.summary").c_str());
    auto start = std::chrono::steady_clock::now();
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(g_mbox.c_str(), true, &db, false) != MsgErrSummaryCreated) {
      state.SkipWithError("summary not created");
      return;
    }
    ParseMailboxState parser(g_mbox.c_str());
    parser.SetSummary(db);
    parser.BeginOpenFolder();
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
    db->Close(true);
    double s = Seconds(start);
    state.SetIterationTime(s);
    g_first = g_first ? std::min(g_first, s) : s;
  }
}

void BM_Reopen(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(g_mbox.c_str(), false, &db, false) != 0) {
      state.SkipWithError("summary not valid");
      return;
    }
    db->Close(false);
    double s = Seconds(start);
    state.SetIterationTime(s);
    g_reopen = g_reopen ? std::min(g_reopen, s) : s;
  }
}

// Dovecot refuses mail access as root; then the peer runs as nobody.
std::string g_runAs;

// Its output lands in dv/out, for the status run's count to be checked.
double Doveadm(const std::string& args, const std::string& conf = g_conf) {
  std::string cmd = "USER=" + std::string(g_runAs.empty() ? "cv" : "nobody") + " HOME=" + g_dir + " " + g_runAs +
                    "doveadm -c " + conf + " " + args + " >" + g_dir + "/dv/out 2>&1";
  auto start = std::chrono::steady_clock::now();
  int rc = system(cmd.c_str());
  double s = Seconds(start);
  return rc == 0 ? s : -1;
}

void BM_DoveadmIndex(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh copy of the same mailbox each time: dovecot writes its own
    // headers into the file it indexes.
    std::string fresh = "rm -rf " + g_dir + "/dv/index " + g_dir + "/dvmail && mkdir -p " + g_dir + "/dv/index " +
                        g_dir + "/dvmail && cp " + g_mbox + " " + g_dir + "/dvmail/inbox";
    if (!g_runAs.empty()) fresh += " && chown -R 65534:65534 " + g_dir + "/dv " + g_dir + "/dvmail";
    system(fresh.c_str());
    double s = Doveadm("index INBOX");
    if (s < 0) {
      state.SkipWithError("doveadm index failed (dovecot-core installed?)");
      return;
    }
    state.SetIterationTime(s);
    g_peerIndex = g_peerIndex ? std::min(g_peerIndex, s) : s;
  }
}

void BM_DoveadmStatus(benchmark::State& state) {
  double empty = 0;
  for (int i = 0; i < 3; ++i) {
    double s = Doveadm("mailbox status messages INBOX", g_emptyConf);
    if (s >= 0 && (empty == 0 || s < empty)) empty = s;
  }
  g_peerStart = empty;
  for (auto _ : state) {
    double s = Doveadm("mailbox status messages INBOX");
    if (s < 0) {
      state.SkipWithError("doveadm mailbox status failed");
      return;
    }
    if (cvtest::ReadFile(g_dir + "/dv/out").find("messages=" + std::to_string(kMessages)) == std::string::npos) {
      state.SkipWithError("doveadm counted another number of messages");
      return;
    }
    s = std::max(s - empty, 1e-6);
    state.SetIterationTime(s);
    g_peerStatus = g_peerStatus ? std::min(g_peerStatus, s) : s;
  }
}

BENCHMARK(BM_FirstOpen)->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoveadmIndex)->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reopen)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoveadmStatus)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir dir("mboxbench");
  g_dir = dir.path();
  mkdir((g_dir + "/mail").c_str(), 0700);
  g_mbox = g_dir + "/mail/inbox";
  MakeMailbox();
  g_conf = g_dir + "/dovecot.conf";
  int uid = static_cast<int>(getuid()), gid = static_cast<int>(getgid());
  if (uid == 0) {
    uid = gid = 65534;
    g_runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  FILE* conf = fopen(g_conf.c_str(), "w");
  fprintf(conf,
          "protocols =\nssl = no\nbase_dir = %s/dv/run\nstate_dir = %s/dv/state\nlog_path = %s/dv/dovecot.log\n"
          "mail_location = mbox:%s/dvmail:INBOX=%s/dvmail/inbox:INDEX=%s/dv/index\n"
          "mail_uid = %d\nmail_gid = %d\nfirst_valid_uid = 1\n",
          g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), uid, gid);
  fclose(conf);
  // The same configuration on an empty mailbox, for doveadm's start-up.
  g_emptyConf = g_dir + "/dovecot-empty.conf";
  conf = fopen(g_emptyConf.c_str(), "w");
  fprintf(conf,
          "protocols =\nssl = no\nbase_dir = %s/dv/run\nstate_dir = %s/dv/state\nlog_path = %s/dv/dovecot.log\n"
          "mail_location = mbox:%s/dvempty:INBOX=%s/dvempty/inbox:INDEX=%s/dv/index-empty\n"
          "mail_uid = %d\nmail_gid = %d\nfirst_valid_uid = 1\n",
          g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), uid, gid);
  fclose(conf);
  mkdir((g_dir + "/dvempty").c_str(), 0700);
  cvtest::WriteFile(g_dir + "/dvempty/inbox", "");
  mkdir((g_dir + "/dv").c_str(), 0700);
  mkdir((g_dir + "/dv/index-empty").c_str(), 0700);
  mkdir((g_dir + "/dv/index").c_str(), 0700);
  if (!g_runAs.empty()) {
    chmod(g_dir.c_str(), 0755);
    system(("chown -R 65534:65534 " + g_dir + "/dv " + g_dir + "/dvempty").c_str());
  }
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  benchmark::RunSpecifiedBenchmarks();
  if (g_first > 0 && g_peerIndex > 0)
    printf("first open, ours/doveadm index (%d messages, best of 2): %.3f\n", kMessages, g_first / g_peerIndex);
  if (g_reopen > 0 && g_peerStatus > 0)
    printf(
        "reopen %.3f ms, doveadm status %.3f ms (its start-up, %.1f ms, taken off); ours/doveadm status (best of "
        "3): %.3g\n",
        g_reopen * 1e3, g_peerStatus * 1e3, g_peerStart * 1e3, g_reopen / g_peerStatus);
  benchmark::Shutdown();
  return 0;
}
