// Mailbox summaries: the first open of a 200 MB mbox of varied mail
// (bench/mboxgen.h: the whole file parsed into a new summary) and a reopen of
// the valid summary, against dovecot indexing the same mbox.
//
// Both sides run as processes, in turns, each first in every other round,
// for --rounds=N rounds (default 13, at least 5; three reopens of each side
// a round; medians of each side, and their ratio; the first opens on
// processor time). Ours: this program started with
// --first-open, which makes the summary with MailDB::OpenSummary, the
// stepping parser to the end and a committing close, and with --reopen,
// which opens the valid summary; each exits 0 only when the summary counts
// the generator's messages. The peer: "doveadm index INBOX" on a read-only
// copy (dovecot writes nothing into it) into a fresh index directory, with
// the headers a summary holds cached at once; then "doveadm mailbox status
// messages INBOX" with the index present. Both write and sync their index as
// they do for a user. Before anything is timed, each side's count is checked
// against the generator's and printed; every timed run is checked too.
#include "tests/support/testsupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/mboxgen.h"
#include "bench/ratio_reporter.h"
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

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first open in a process of its own: this program with --first-open,
// which exits 0 only when the new summary holds the generator's count.
int FirstOpenInProcess(const char* mbox, int expected) {
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  const std::string summary = std::string(mbox).insert(std::string(mbox).rfind('/') + 1, ".") + ".summary";
  unlink(summary.c_str());
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mbox, true, &db, false) != MsgErrSummaryCreated) return 2;
  ParseMailboxState parser(mbox);
  parser.SetSummary(db);
  parser.BeginOpenFolder();
  while (parser.ParseMoreFolder() == kMsgParseContinue) {
  }
  parser.CloseFolder();
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  int counted = info ? info->MessageCount() : -1;
  db->Close(true);
  return counted == expected ? 0 : 3;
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

// Processor time (user and system) of the last command run, in seconds:
// beside its wall time it shows whether a slower round computed more or
// waited more.
double g_lastCpu = 0;

double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int TimedSystem(const std::string& cmd) {
  const double cpu = ChildrenCpu();
  const int rc = system(cmd.c_str());
  g_lastCpu = ChildrenCpu() - cpu;
  return rc;
}

// This program as a process in the given mode; its wall time, or -1 when
// it failed or counted another number.
double Self(const char* mode) {
  std::string cmd = "'" + g_self + "' " + mode + " '" + g_mbox + "' " + std::to_string(g_messages);
  auto start = std::chrono::steady_clock::now();
  int rc = TimedSystem(cmd);
  double s = Seconds(start);
  return rc == 0 ? s : -1;
}

// Dovecot refuses mail access as root; then the peer runs as nobody.
std::string g_runAs;

// Its output lands in dv/out, for the status run's count to be checked.
double Doveadm(const std::string& args) {
  std::string cmd = "USER=" + std::string(g_runAs.empty() ? "cv" : "nobody") + " HOME=" + g_dir + " " + g_runAs +
                    "doveadm -c " + g_conf + " " + args + " >" + g_dir + "/dv/out 2>&1";
  auto start = std::chrono::steady_clock::now();
  int rc = TimedSystem(cmd);
  double s = Seconds(start);
  return rc == 0 ? s : -1;
}

bool DoveadmCounted() {
  return cvtest::ReadFile(g_dir + "/dv/out").find("messages=" + std::to_string(g_messages)) != std::string::npos;
}

// A fresh index directory for the peer's first open (not timed).
void FreshPeerIndex() {
  std::string fresh = "rm -rf " + g_dir + "/dv/index && mkdir -p " + g_dir + "/dv/index";
  if (!g_runAs.empty()) fresh += " && chown -R 65534:65534 " + g_dir + "/dv";
  system(fresh.c_str());
}

double g_peerFirstCpu = 0;  // processor time of the peer's last first open

// The peer's index from nothing; its time, or -1 when it failed or its
// status then counted another number (the check not timed).
double PeerFirstOpen() {
  FreshPeerIndex();
  double s = Doveadm("index INBOX");
  g_peerFirstCpu = g_lastCpu;
  if (s < 0 || Doveadm("mailbox status messages INBOX") < 0 || !DoveadmCounted()) return -1;
  return s;
}

double PeerReopen() {
  double s = Doveadm("mailbox status messages INBOX");
  return s >= 0 && DoveadmCounted() ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--reopen") return ReopenInProcess(argv[2], atoi(argv[3]));
  if (argc == 4 && std::string(argv[1]) == "--first-open") return FirstOpenInProcess(argv[2], atoi(argv[3]));
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 13, 5);
  // This process and every run of either side on one CPU, and the first
  // opens compared on processor time (both compute all the way, their wall
  // and processor times a few percent apart on a CPU of their own): placed
  // by the system, a first open of either side took up to half as long
  // again in some rounds as the CPU it landed on was slower or shared, and
  // on one CPU that another process shared, its wall time did.
  const int cpu = cvbench::PinToOneCpu();
  g_self = argv[0];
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
  // The outputs first: both sides must count the generator's messages.
  const bool oursCounts = Self("--first-open") >= 0;
  const bool peerCounts = PeerFirstOpen() >= 0;
  printf("check: %d messages written; ours counts them: %s; doveadm counts them: %s\n", g_messages,
         oursCounts ? "yes" : "no", peerCounts ? "yes" : "no (dovecot-core installed?)");
  if (!oursCounts || !peerCounts) return 1;
  std::vector<double> first, peerFirst, reopen, peerReopen;
  for (int r = 0; r < rounds; ++r) {
    // Each side first in turn, so that a change of load falls on both.
    double a = -1, b = -1, aCpu = 0, bCpu = 0;
    if (r % 2 == 0) {
      a = Self("--first-open");
      aCpu = g_lastCpu;
      b = PeerFirstOpen();
      bCpu = g_peerFirstCpu;
    } else {
      b = PeerFirstOpen();
      bCpu = g_peerFirstCpu;
      a = Self("--first-open");
      aCpu = g_lastCpu;
    }
    // The reopens take some milliseconds: three pairs a round.
    double c = -1, d = -1;
    for (int k = 0; k < 3; ++k) {
      if ((r + k) % 2 == 0) {
        c = Self("--reopen");
        d = PeerReopen();
      } else {
        d = PeerReopen();
        c = Self("--reopen");
      }
      if (c < 0 || d < 0) break;
      reopen.push_back(c);
      peerReopen.push_back(d);
    }
    if (a < 0 || b < 0 || c < 0 || d < 0) {
      fprintf(stderr, "round %d: a side failed or counted another number of messages\n", r);
      return 1;
    }
    first.push_back(aCpu);
    peerFirst.push_back(bCpu);
    printf(
        "round %d: first open %.0f ms (%.0f ms of processor time) against %.0f ms (%.0f), reopen %.1f ms against %.1f "
        "ms\n",
        r, a * 1e3, aCpu * 1e3, b * 1e3, bCpu * 1e3, c * 1e3, d * 1e3);
  }
  const double f = cvbench::Median(first), pf = cvbench::Median(peerFirst);
  const double o = cvbench::Median(reopen), po = cvbench::Median(peerReopen);
  printf(
      "first open, ours/doveadm index (%d messages, %zu MB, processor time, medians of %d rounds in turns%s): %.0f ms "
      "/ %.0f ms = %.3f\n",
      g_messages, kBytes / 1000000, rounds, cpu >= 0 ? ", on one CPU" : "", f * 1e3, pf * 1e3, f / pf);
  printf("reopen as a process %.1f ms, doveadm status %.1f ms; ours/doveadm (medians of %zu): %.2f\n", o * 1e3,
         po * 1e3, reopen.size(), o / po);
  return 0;
}
