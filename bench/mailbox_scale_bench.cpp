// Does a mailbox's first open stay linear? mboxes of varied, real-looking
// mail (bench/mboxgen.h) of 10, 40 and 160 MB, each opened for the first
// time (the whole file parsed into a new summary, then a committing close);
// printed: messages, wall time and the processor time per message at each
// size, and the largest size's processor time a message over the
// smallest's (goal: at most 1.2). Processor time, since a message's wall
// time holds its share of the fixed syncs of the commits, which hides how
// the work a message grows. Medians of five runs per size; every run's
// message count is checked against the generator's.
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/mboxgen.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ProcessorSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One first open; the wall time (processor time in *cpu), or -1 if it
// failed or counted another number.
double FirstOpen(const std::string& mbox, const std::string& summary, int expected, double* cpu) {
  unlink(summary.c_str());
  const double cpuStart = ProcessorSeconds();
  auto start = std::chrono::steady_clock::now();
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mbox.c_str(), true, &db, false) != MsgErrSummaryCreated) return -1;
  ParseMailboxState parser(mbox.c_str());
  parser.SetSummary(db);
  parser.BeginOpenFolder();
  while (parser.ParseMoreFolder() == kMsgParseContinue) {
  }
  parser.CloseFolder();
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  int counted = info ? info->MessageCount() : -1;
  db->Close(true);
  double s = Seconds(start);
  *cpu = ProcessorSeconds() - cpuStart;
  if (counted != expected) {
    fprintf(stderr, "%s: %d messages in the summary, %d written\n", mbox.c_str(), counted, expected);
    return -1;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {10, 40, 160};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(strtoul(argv[i], nullptr, 10));
  }
  cvtest::TempDir dir("mboxscale");
  mkdir((dir.path() + "/mail").c_str(), 0700);
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  printf("%8s %9s %10s %12s %18s\n", "MB", "messages", "median ms", "median cpu ms", "cpu us a message");
  double first = 0, last = 0;
  for (size_t mb : sizes) {
    std::string mbox = dir.path() + "/mail/inbox" + std::to_string(mb);
    std::string summary = dir.path() + "/mail/.inbox" + std::to_string(mb) + ".summary";
    int n = mboxgen::MakeMailbox(mbox, mb * 1000 * 1000);
    std::vector<double> times, cpus;
    for (int run = 0; run < 5; ++run) {
      double cpu = 0;
      double s = FirstOpen(mbox, summary, n, &cpu);
      if (s < 0) return 1;
      times.push_back(s);
      cpus.push_back(cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    double per = cpus[2] / n * 1e6;
    if (!first) first = per;
    last = per;
    printf("%8zu %9d %10.1f %12.1f %18.2f\n", mb, n, times[2] * 1e3, cpus[2] * 1e3, per);
    unlink(mbox.c_str());
    unlink(summary.c_str());
  }
  printf("processor time a message at the largest size over the smallest: %.2f (goal at most 1.2)\n", last / first);
  return 0;
}
