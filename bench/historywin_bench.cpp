// Page-down through the history window over 100,000 visits in a real
// global-history store, against Motif's XmList holding the same rows' texts
// (the six cells joined), on one Xvfb. Both must show the same first row
// after the same pages. The summary line gives the milliseconds per page of
// each and the ratio (the aim is at most 2), as medians of many short rounds
// in turns, the program and its X server on one CPU.
//
//   build/default/bench/historywin_bench [--rounds=N]
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Form.h>

#include "bench/pagedown_peer.h"
#include "bench/ratio_reporter.h"
#include "compat/vorgrid.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "xframe/histwin.h"

namespace {

constexpr int kVisits = 100000;

cvtest::XToolkit g_x;
VOR_HistoryView* g_view = nullptr;
cvbench::XmListPeer g_list;
cvbench::GridPager g_ours;
int g_page = 0;
int g_rows = 0;

void Record() {
  for (int i = 0; i < kVisits; ++i) {
    char address[64], title[64];
    snprintf(address, sizeof address, "http://host%d.example/page%d.html", i % 977, i);
    snprintf(title, sizeof title, "Page %d of host %d", i, i % 977);
    URLRecord* r = NET_AllocURLRecord(address, 0);
    GH_RecordVisit(r);
    GH_SetTitle(r, title, true);
    NET_ReleaseURLRecord(r);
  }
}

bool Build() {
  ViewContext* context = fe_ShowHistory(g_x.top(), nullptr, nullptr);
  if (!context || !fe_HistoryFrame()) return false;
  g_view = fe_HistoryFrame()->historyView();
  g_view->sort(0, false);
  g_rows = g_view->rowCount();
  std::vector<std::string> lines(g_rows);
  for (int i = 0; i < g_rows; ++i) {
    g_view->acquireRow(i);
    for (int c = 0; c < 6; ++c) lines[i] += std::string(g_view->cellText(c)) + "   ";
    g_view->releaseRow();
  }
  Widget shell =
      XtVaCreatePopupShell("peer", topLevelShellWidgetClass, g_x.top(), XtNx, 0, XtNy, 0, XtNwidth, 900, nullptr);
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr, 0);
  g_list.Create(
      form, g_rows, 10, [&lines](int i) { return lines[i]; },
      {{const_cast<char*>(XmNtopAttachment), XmATTACH_FORM}, {const_cast<char*>(XmNleftAttachment), XmATTACH_FORM}});
  XtPopup(shell, XtGrabNone);
  g_x.WaitViewable(fe_HistoryFrame()->shell());
  g_x.WaitViewable(g_list.widget());
  int first = 0, last = 0;
  g_page = g_view->outliner()->visibleRowRange(&first, &last) - 1;
  if (g_page < 1) g_page = 1;
  g_list.SetPage(g_page);
  g_ours.Set(g_view->outliner()->mainWidget(), g_rows, g_page);
  g_x.Drain();
  return g_rows == kVisits;
}

void OurPageDown() { g_ours.PageDown(); }
void ListPageDown() { g_list.PageDown(); }
void OurPages(int64_t n) {
  while (n-- > 0) OurPageDown();
}
void ListPages(int64_t n) {
  while (n-- > 0) ListPageDown();
}

void BM_HistoryPageDown(benchmark::State& state) {
  for (auto _ : state) OurPageDown();
}
BENCHMARK(BM_HistoryPageDown)->Unit(benchmark::kMillisecond);

void BM_XmListPageDown(benchmark::State& state) {
  for (auto _ : state) ListPageDown();
}
BENCHMARK(BM_XmListPageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: rounds of the page-down comparison (default 101).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 101, 3);
  // The pages and the server's drawing of them on one CPU: see PinToOneCpu.
  const int cpu = cvbench::PinToOneCpu();
  if (!g_x.Start("corvanis")) {
    fprintf(stderr, "historywin_bench: no Xvfb (install xvfb)\n");
    return 1;
  }
  cvtest::TempDir dir("history-bench");
  char prefs[512];
  snprintf(prefs, sizeof prefs, "%s/prefs.js", dir.path().c_str());
  PREF_Init(prefs);
  xfdouble::shell().top = g_x.top();
  XP_SetProfileDirectory(dir.path().c_str());
  GH_OpenStore();
  GH_SetExpiration(30 * 86400);
  Record();
  if (!Build()) {
    fprintf(stderr, "historywin_bench: the window shows %d of %d visits\n", g_rows, kVisits);
    return 1;
  }
  for (int i = 0; i < 5; ++i) {
    OurPageDown();
    ListPageDown();
    const int listTop = g_list.Top(), ourTop = g_ours.Top();
    if (ourTop != listTop) {
      fprintf(stderr, "historywin_bench: first rows differ (%d, %d)\n", ourTop, listTop);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Many short rounds, each side's batch of pages in turns, the order
  // reversed every other round.
  const std::vector<double> ms = cvbench::InterleavedBatchMs({OurPages, ListPages}, rounds);
  const double ours = ms[0], peer = ms[1];
  printf(
      "history page down over %d visits (%d a page): window %.3f ms, XmList %.3f ms, ours / peer %.2f (medians of "
      "%d rounds in turns, on CPU %d with its X server)\n",
      g_rows, g_page, ours, peer, ours / peer, rounds, cpu);
  benchmark::Shutdown();
  GH_Close();
  return 0;
}
