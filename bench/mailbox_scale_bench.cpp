// Does a mailbox's first open stay linear? mboxes of varied, real-looking
// mail (a few to forty headers, bodies of a line to 40 KB, threads, quoted
// lines) of 10, 40 and 160 MB, each opened for the first time (the whole file
// parsed into a new summary, then a committing close); printed: messages,
// time and the cost per message at each size, and the largest size's cost
// over the smallest's (goal: at most 1.2). Medians of three runs per size;
// every run's message count is checked against the generator's.
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* const kWords[] = {"meeting",  "report", "the",   "and",   "budget", "release", "of",    "notes",
                              "schedule", "review", "a",     "draft", "to",     "minutes", "plan",  "for",
                              "question", "update", "about", "next",  "week",   "patch",   "build", "thanks"};

std::string Words(std::mt19937& random, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += kWords[random() % (sizeof kWords / sizeof *kWords)];
  }
  return s;
}

// Writes messages until the file reaches size bytes; the count written.
int MakeMailbox(const std::string& path, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::mt19937 random(7);
  size_t written = 0;
  int n = 0;
  while (written < size) {
    std::string m;
    int thread = n / 7, sender = static_cast<int>(random() % 300);
    char line[512];
    snprintf(line, sizeof line, "From sender%d@example.org Mon Jan  2 %02d:%02d:%02d 2006\n", sender, n / 3600 % 24,
             n / 60 % 60, n % 60);
    m += line;
    int received = static_cast<int>(random() % 6);
    for (int i = 0; i < received; ++i) {
      snprintf(line, sizeof line,
               "Received: from relay%d.example.net (relay%d.example.net [192.0.2.%d])\n\tby mx.example.org with "
               "ESMTP id %08x; Mon, 2 Jan 2006 10:%02d:%02d +0000\n",
               i, i, i + 1, static_cast<unsigned>(random()), n / 60 % 60, n % 60);
      m += line;
    }
    snprintf(line, sizeof line, "From: Sender %d <sender%d@example.org>\n", sender, sender);
    m += line;
    int to = 1 + static_cast<int>(random() % 4);
    m += "To: ";
    for (int i = 0; i < to; ++i) {
      snprintf(line, sizeof line, "%sreader%d@example.org", i ? ", " : "", static_cast<int>(random() % 500));
      m += line;
    }
    m += "\n";
    if (random() % 3 == 0) m += "Cc: list@example.org\n";
    m += "Subject: " + std::string(n % 7 ? "Re: " : "") + "Thread " + std::to_string(thread) + " " +
         Words(random, 2 + static_cast<int>(random() % 6)) + "\n";
    snprintf(line, sizeof line, "Date: Mon, 2 Jan 2006 %02d:%02d:%02d +0000\nMessage-ID: <m%d@example.org>\n",
             n / 3600 % 24, n / 60 % 60, n % 60, n);
    m += line;
    if (n % 7) {
      snprintf(line, sizeof line, "References: <m%d@example.org>\nIn-Reply-To: <m%d@example.org>\n", thread * 7, n - 1);
      m += line;
    }
    m += "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n";
    int extra = static_cast<int>(random() % 12);
    for (int i = 0; i < extra; ++i) m += "X-Header-" + std::to_string(i) + ": " + Words(random, 4) + "\n";
    m += "\n";
    // Mostly short bodies, some long ones, as a real folder has.
    int lines = random() % 10 == 0 ? 100 + static_cast<int>(random() % 500) : 2 + static_cast<int>(random() % 60);
    for (int i = 0; i < lines; ++i) {
      std::string text = Words(random, 3 + static_cast<int>(random() % 10));
      if (random() % 5 == 0) text = "> " + text;
      if (text.rfind("From ", 0) == 0) text = ">" + text;
      m += text + "\n";
    }
    m += "\n";
    fwrite(m.data(), 1, m.size(), f);
    written += m.size();
    ++n;
  }
  fclose(f);
  return n;
}

// One first open; the time, or -1 if it failed or counted another number.
double FirstOpen(const std::string& mbox, const std::string& summary, int expected) {
  unlink(summary.c_str());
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
  printf("%8s %9s %10s %14s\n", "MB", "messages", "median ms", "us a message");
  double first = 0, last = 0;
  for (size_t mb : sizes) {
    std::string mbox = dir.path() + "/mail/inbox" + std::to_string(mb);
    std::string summary = dir.path() + "/mail/.inbox" + std::to_string(mb) + ".summary";
    int n = MakeMailbox(mbox, mb * 1000 * 1000);
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
      double s = FirstOpen(mbox, summary, n);
      if (s < 0) return 1;
      times.push_back(s);
    }
    std::sort(times.begin(), times.end());
    double per = times[1] / n * 1e6;
    if (!first) first = per;
    last = per;
    printf("%8zu %9d %10.1f %14.2f\n", mb, n, times[1] * 1e3, per);
    unlink(mbox.c_str());
    unlink(summary.c_str());
  }
  printf("cost a message at the largest size over the smallest: %.2f (goal at most 1.2)\n", last / first);
  return 0;
}
