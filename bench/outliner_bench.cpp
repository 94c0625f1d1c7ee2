// Page-down over a 100,000-row list: the outliner on its grid, fed by a
// fake data source, against Motif's XmList holding the same rows as one
// text each, on one Xvfb. A page down moves the first row shown by the rows
// that fit and draws the new page, synchronised with the server. Both must
// show the same first row after the same pages, and the outliner must ask
// its source for each row it draws once. The summary line gives the
// milliseconds per page of each and the ratio (the aim is at most 2).
#include <benchmark/benchmark.h>
#include "tests/support/xtoolkit.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>

#include "bench/pagedown_peer.h"
#include "bench/ratio_reporter.h"
#include "compat/vorgrid.h"
#include "xframe/outliner.h"

namespace {

constexpr int kRows = 100000;
const char* const kNames[] = {"Name", "Location", "LastVisited"};

struct FakeRows : VOR_Outlinable {
  void* rowKey(int row) override { return reinterpret_cast<void*>(static_cast<intptr_t>(row + 1)); }
  int rowForKey(void* key) override { return static_cast<int>(reinterpret_cast<intptr_t>(key)) - 1; }
  const char* columnName(int column) override { return kNames[column]; }
  const char* columnHeaderText(int column) override { return kNames[column]; }
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override {
    if (row < 0 || row >= kRows) return nullptr;
    ++acquired;
    current = row;
    return this;
  }
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override {
    if (expandable) *expandable = false;
    if (expanded) *expanded = false;
    if (depth) *depth = 0;
    if (pipes) *pipes = nullptr;
  }
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override {
    snprintf(text, sizeof text, "%s %d", kNames[column], current);
    return text;
  }
  fe_IconPixmaps* cellIcon(int) override { return nullptr; }
  void releaseRow() override { current = -1; }
  void clicked(OutlinerClickData*) override {}
  void expanderClicked(OutlinerExpanderData*) override {}
  VOR_Outliner* outliner() override { return nullptr; }
  const char* cellTipText(int, int) override { return nullptr; }
  const char* cellDocText(int, int) override { return nullptr; }
  int current = -1;
  long acquired = 0;
  char text[64];
};

cvtest::XToolkit g_x;
FakeRows g_rows;
VOR_Outliner* g_outliner = nullptr;
cvbench::XmListPeer g_list;
cvbench::GridPager g_ours;
int g_page = 0;  // rows per page, the same for both

void Build() {
  Widget shell =
      XtVaCreatePopupShell("bench", topLevelShellWidgetClass, g_x.top(), XtNx, 0, XtNy, 0, XtNwidth, 900, nullptr);
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr, 0);
  static const int kChars[] = {20, 20, 12};
  g_outliner = new VOR_Outliner("outline", &g_rows, nullptr, form, true, true, 3, 3, kChars, nullptr);
  Widget grid = g_outliner->mainWidget();
  XtVaSetValues(grid, XmNheight, 600, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  g_outliner->rowsChanged(0, kRows, kRows);
  XtManageChild(grid);

  g_list.Create(form, kRows, 10,
                [](int i) {
                  char line[128];
                  snprintf(line, sizeof line, "Name %d   Location %d   LastVisited %d", i, i, i);
                  return std::string(line);
                },
                {{const_cast<char*>(XmNtopAttachment), XmATTACH_FORM},
                 {const_cast<char*>(XmNleftAttachment), XmATTACH_WIDGET},
                 {const_cast<char*>(XmNleftWidget), reinterpret_cast<XtArgVal>(grid)}});
  XtPopup(shell, XtGrabNone);
  g_x.WaitViewable(grid);
  int first = 0, last = 0;
  g_page = g_outliner->visibleRowRange(&first, &last) - 1;
  if (g_page < 1) g_page = 1;
  g_list.SetPage(g_page);
  g_ours.Set(grid, kRows, g_page);
  g_x.Drain();
}

void OurPageDown() { g_ours.PageDown(); }
void ListPageDown() { g_list.PageDown(); }

void BM_OutlinerPageDown(benchmark::State& state) {
  for (auto _ : state) OurPageDown();
}
BENCHMARK(BM_OutlinerPageDown)->Unit(benchmark::kMillisecond);

void BM_XmListPageDown(benchmark::State& state) {
  for (auto _ : state) ListPageDown();
}
BENCHMARK(BM_XmListPageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // This program and its Xvfb on one CPU: a page down waits for the server,
  // and a wake-up on another CPU costs a delay that moves with the load.
  cvbench::PinToOneCpu();
  if (!g_x.Start("corvanis")) {
    fprintf(stderr, "outliner_bench: no Xvfb (install xvfb)\n");
    return 1;
  }
  Build();
  // The same pages show the same first row; each drawn row is asked for once.
  for (int i = 0; i < 5; ++i) {
    long before = g_rows.acquired;
    OurPageDown();
    ListPageDown();
    const int listTop = g_list.Top(), ourTop = g_ours.Top();
    if (ourTop != listTop) {
      fprintf(stderr, "outliner_bench: first rows differ (%d, %d)\n", ourTop, listTop);
      return 1;
    }
    if (g_rows.acquired - before > g_page + 2) {
      fprintf(stderr, "outliner_bench: %ld rows asked for a page of %d\n", g_rows.acquired - before, g_page);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Many short rounds in turns (about 5 ms a side) hold a median better
  // than a few long ones.
  constexpr int kRounds = 101;
  auto ourPages = [](int64_t n) {
    for (int64_t i = 0; i < n; ++i) OurPageDown();
  };
  auto listPages = [](int64_t n) {
    for (int64_t i = 0; i < n; ++i) ListPageDown();
  };
  const std::vector<double> ms = cvbench::InterleavedBatchMs({ourPages, listPages}, kRounds);
  const double ours = ms[0], peer = ms[1];
  printf(
      "page down over %d rows (%d a page): outliner %.3f ms, XmList %.3f ms, ours / peer %.2f (medians of %d rounds "
      "in turns, on one CPU with its server)\n",
      kRows, g_page, ours, peer, ours / peer, kRounds);
  benchmark::Shutdown();
  return 0;
}
