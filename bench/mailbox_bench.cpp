// Mailbox summaries: the first open of a 200 MB mbox of varied mail
// (bench/mboxgen.h: the whole file parsed into a new summary) and a reopen of
// the valid summary, against dovecot indexing the same mbox, in one run.
//
// Ours: MailDB::OpenSummary with create, then the stepping parser to the end
// and a committing close; the reopen is this program started again as a
// process that opens the valid summary, checks its count and closes it. The
// peer: "doveadm index INBOX" on a read-only copy (dovecot writes nothing
// into it) with a fresh index directory and the headers a summary holds
// cached at once; then "doveadm mailbox status messages INBOX" with the index
// present. Both sides' reopens include their process start; both sides'
// message counts are checked against the generator's.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/mboxgen.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"

struct ViewContext;
size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int, const struct tm* fields) {
  return strftime(buffer, size, "%x %H:%M", fields);
}

namespace {

constexpr size_t kBytes = 200u * 1000 * 1000;
int g_messages = 0;
std::string g_self, g_dir, g_mbox, g_conf;
double g_first = 0, g_reopen = 0, g_peerIndex = 0, g_peerStatus = 0;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    NeoFolderInfo* info = db->GetFolderInfoRecord();
    int counted = info ? info->MessageCount() : -1;
    db->Close(true);
    double s = Seconds(start);
    if (counted != g_messages) {
      state.SkipWithError("the summary counted another number of messages");
      return;
    }
    state.SetIterationTime(s);
    g_first = g_first ? std::min(g_first, s) : s;
  }
}

// The reopen as a process of its own: this program with --reopen, which
// exits 0 only when the valid summary holds the generator's count.
int ReopenInProcess(const char* mbox, int expected) {
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mbox, false, &db, false) != 0) return 2;
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  int counted = info ? info->MessageCount() : -1;
  db->Close(false);
  return counted == expected ? 0 : 3;
}

void BM_Reopen(benchmark::State& state) {
  std::string cmd = "'" + g_self + "' --reopen '" + g_mbox + "' " + std::to_string(g_messages);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    double s = Seconds(start);
    if (rc != 0) {
      state.SkipWithError("the reopened summary was not valid or counted another number");
      return;
    }
    state.SetIterationTime(s);
    g_reopen = g_reopen ? std::min(g_reopen, s) : s;
  }
}

// Dovecot refuses mail access as root; then the peer runs as nobody.
std::string g_runAs;

// Its output lands in dv/out, for the status run's count to be checked.
double Doveadm(const std::string& args) {
  std::string cmd = "USER=" + std::string(g_runAs.empty() ? "cv" : "nobody") + " HOME=" + g_dir + " " + g_runAs +
                    "doveadm -c " + g_conf + " " + args + " >" + g_dir + "/dv/out 2>&1";
  auto start = std::chrono::steady_clock::now();
  int rc = system(cmd.c_str());
  double s = Seconds(start);
  return rc == 0 ? s : -1;
}

bool DoveadmCounted() {
  return cvtest::ReadFile(g_dir + "/dv/out").find("messages=" + std::to_string(g_messages)) != std::string::npos;
}

void BM_DoveadmIndex(benchmark::State& state) {
  for (auto _ : state) {
    std::string fresh = "rm -rf " + g_dir + "/dv/index && mkdir -p " + g_dir + "/dv/index";
    if (!g_runAs.empty()) fresh += " && chown -R 65534:65534 " + g_dir + "/dv";
    system(fresh.c_str());
    double s = Doveadm("index INBOX");
    if (s < 0) {
      state.SkipWithError("doveadm index failed (dovecot-core installed?)");
      return;
    }
    if (Doveadm("mailbox status messages INBOX") < 0 || !DoveadmCounted()) {
      state.SkipWithError("doveadm counted another number of messages");
      return;
    }
    state.SetIterationTime(s);
    g_peerIndex = g_peerIndex ? std::min(g_peerIndex, s) : s;
  }
}

void BM_DoveadmStatus(benchmark::State& state) {
  for (auto _ : state) {
    double s = Doveadm("mailbox status messages INBOX");
    if (s < 0 || !DoveadmCounted()) {
      state.SkipWithError("doveadm mailbox status failed or counted another number");
      return;
    }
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
  if (argc == 4 && std::string(argv[1]) == "--reopen") return ReopenInProcess(argv[2], atoi(argv[3]));
  g_self = argv[0];
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir dir("mboxbench");
  g_dir = dir.path();
  mkdir((g_dir + "/mail").c_str(), 0700);
  g_mbox = g_dir + "/mail/inbox";
  g_messages = mboxgen::MakeMailbox(g_mbox, kBytes);
  if (g_messages <= 0) return 1;
  // Dovecot's copy, read-only: it cannot rewrite what it indexes.
  mkdir((g_dir + "/dvmail").c_str(), 0755);
  if (system(("cp " + g_mbox + " " + g_dir + "/dvmail/inbox && chmod 0444 " + g_dir + "/dvmail/inbox").c_str()) != 0)
    return 1;
  g_conf = g_dir + "/dovecot.conf";
  int uid = static_cast<int>(getuid()), gid = static_cast<int>(getgid());
  if (uid == 0) {
    uid = gid = 65534;
    g_runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  FILE* conf = fopen(g_conf.c_str(), "w");
  // The fields a summary holds, cached when the index is built.
  const char* cached =
      "flags date.received size.virtual hdr.from hdr.to hdr.cc hdr.subject hdr.date hdr.message-id "
      "hdr.references hdr.in-reply-to";
  fprintf(conf,
          "protocols =\nssl = no\nbase_dir = %s/dv/run\nstate_dir = %s/dv/state\nlog_path = %s/dv/dovecot.log\n"
          "mail_location = mbox:%s/dvmail:INBOX=%s/dvmail/inbox:INDEX=%s/dv/index\n"
          "mail_uid = %d\nmail_gid = %d\nfirst_valid_uid = 1\nmail_cache_fields = %s\n"
          "mail_always_cache_fields = %s\n",
          g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), g_dir.c_str(), uid, gid, cached,
          cached);
  fclose(conf);
  mkdir((g_dir + "/dv").c_str(), 0700);
  mkdir((g_dir + "/dv/index").c_str(), 0700);
  if (!g_runAs.empty()) {
    chmod(g_dir.c_str(), 0755);
    system(("chown -R 65534:65534 " + g_dir + "/dv").c_str());
  }
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  benchmark::RunSpecifiedBenchmarks();
  if (g_first > 0 && g_peerIndex > 0)
    printf("first open, ours/doveadm index (%d messages, %zu MB, best of 2): %.3f\n", g_messages, kBytes / 1000000,
           g_first / g_peerIndex);
  if (g_reopen > 0 && g_peerStatus > 0)
    printf("reopen as a process %.1f ms, doveadm status %.1f ms; ours/doveadm (best of 3): %.2f\n", g_reopen * 1e3,
           g_peerStatus * 1e3, g_reopen / g_peerStatus);
  benchmark::Shutdown();
  return 0;
}
