// Offline "body contains" over a local folder: 100,000 messages of about
// 6 KB in one mbox, searched through the search frame one message per step
// as the "search-libmsg:" load drives it, against "grep -F -i -c" on the
// same file, in one run. The needle stands on one body line of every
// seventh message, so both sides' counts are checked equal. The summary is
// built before either side runs; the search only reads the mailbox (no
// sync of a file it only read).
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgsearchframe.h"

struct ViewContext;
size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int, const struct tm* fields) {
  return strftime(buffer, size, "%x %H:%M", fields);
}

namespace {

constexpr int kMessages = 100000;
constexpr const char* kNeedle = "Quokka Ledger";
std::string g_mbox;
int g_expected = 0;
double g_ours = 0, g_peer = 0;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeMailbox(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string line(71, 'x');
  for (int i = 0; i < kMessages; ++i) {
    fprintf(f,
            "From - Mon Jan  2 10:00:00 2006\nFrom: sender%d@example.org\nTo: team@example.org\n"
            "Subject: message %d\nMessage-ID: <%d@example.org>\n\n",
            i % 97, i, i);
    for (int l = 0; l < 82; ++l) {
      if (l == 40 && i % 7 == 0) {
        fprintf(f, "the %s is here\n", i % 14 ? kNeedle : "quokka ledger");
        ++g_expected;
      } else {
        line[l % 71] = static_cast<char>('a' + (i + l) % 26);
        fprintf(f, "%s\n", line.c_str());
      }
    }
    fputs("\n", f);
  }
  return fclose(f) == 0;
}

void BM_SearchBody(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    MSG_SearchFrame frame(nullptr, nullptr);
    MSG_SearchTermValue v;
    v.attribute = attribBody;
    v.u.string = const_cast<char*>(kNeedle);
    frame.AddTerm(attribBody, opContains, &v, true, nullptr);
    MSG_ScopeFolder folder;
    folder.path = g_mbox;
    folder.name = "Inbox";
    frame.AddScope(scopeMailFolder, folder);
    if (frame.Start() != 1) {
      state.SkipWithError("search not started");
      return;
    }
    while (frame.ProcessSearch() == 0) {
    }
    g_ours = Seconds(start);
    if (frame.ResultCount() != g_expected) state.SkipWithError("hit count differs");
  }
}

void BM_GrepBody(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string out;
    cvtest::RunCommand({"grep", "-F", "-i", "-c", kNeedle, g_mbox}, &out);
    g_peer = Seconds(start);
    if (atoi(out.c_str()) != g_expected) state.SkipWithError("grep count differs");
  }
}

}  // namespace

BENCHMARK(BM_SearchBody)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepBody)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir dir("searchbench");
  g_mbox = dir / "Inbox";
  if (!MakeMailbox(g_mbox)) return 1;
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(g_mbox.c_str(), true, &db, false) != MsgErrSummaryCreated) return 1;
  ParseMailboxState parser(g_mbox.c_str());
  parser.SetSummary(db);
  parser.BeginOpenFolder();
  while (parser.ParseMoreFolder() == kMsgParseContinue) {
  }
  parser.CloseFolder();
  db->Close(true);
  benchmark::RunSpecifiedBenchmarks();
  if (g_peer > 0) printf("body search / grep -F -i -c: %.2f (goal at most 3)\n", g_ours / g_peer);
  return 0;
}
