// Page-down over a 100,000-row outline list fed by a fake data source,
// against Motif's XmList holding the same rows as one text each, on one
// Xvfb. Both must show the same first row after the same pages, and the
// list must ask its source for each row it draws once. The summary line
// gives the milliseconds per page of each and the ratio (the aim is at
// most 2), as medians of --rounds=N rounds in turns (default 101), each
// side paging for about 5 ms a round, the program and its server on one
// CPU.
#include <benchmark/benchmark.h>
#include "tests/support/xtoolkit.h"

#include <cstdio>
#include <string>
#include <utility>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Form.h>

#include "bench/pagedown_peer.h"
#include "bench/ratio_reporter.h"
#include "compat/vorgrid.h"
#include "xframe/outline.h"

namespace {

constexpr int kRows = 100000;

long g_dataCalls = 0;
char g_name[64], g_place[64];

bool RowData(Widget, void*, int row, OutlineRowData* data) {
  if (row < 0 || row >= kRows) return false;
  ++g_dataCalls;
  data->flippy = 0;
  data->depth = 0;
  data->kinds[1] = FE_OUTLINE_TEXT;
  data->kinds[2] = FE_OUTLINE_TEXT;
  snprintf(g_name, sizeof g_name, "Name %d", row);
  snprintf(g_place, sizeof g_place, "Location %d", row);
  data->texts[1] = g_name;
  data->texts[2] = g_place;
  return true;
}
void RowClicked(Widget, void*, int, int, const char*, int, int, bool, bool, int) {}
void RowFlipped(Widget, void*, int, int) {}

cvtest::XToolkit g_x;
Widget g_grid = nullptr;
cvbench::XmListPeer g_list;
cvbench::GridPager g_ours;
char* g_layout = nullptr;
int g_page = 0;  // rows per page, the same for both

bool Build() {
  Widget shell =
      XtVaCreatePopupShell("bench", topLevelShellWidgetClass, g_x.top(), XtNx, 0, XtNy, 0, XtNwidth, 900, nullptr);
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr, 0);
  static const int kChars[] = {3, 20, 20};
  g_grid = fe_OutlineCreate(nullptr, form, "outline", nullptr, 0, false, 3, kChars, RowData, RowClicked, RowFlipped,
                            nullptr, &g_layout);
  OutlineHeaderSpec spec{};
  spec.names[0] = "flippy";
  spec.names[1] = "name";
  spec.names[2] = "location";
  spec.flags[1] = FE_OUTLINE_HEADING_TEXT;
  spec.flags[2] = FE_OUTLINE_HEADING_TEXT;
  fe_OutlineSetHeaders(g_grid, &spec);
  XtVaSetValues(g_grid, XmNheight, 600, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  fe_OutlineChange(g_grid, 0, kRows, kRows);
  XtManageChild(g_grid);

  g_list.Create(form, kRows, 10,
                [](int i) {
                  char line[128];
                  snprintf(line, sizeof line, "Name %d   Location %d", i, i);
                  return std::string(line);
                },
                {{const_cast<char*>(XmNtopAttachment), XmATTACH_FORM},
                 {const_cast<char*>(XmNleftAttachment), XmATTACH_WIDGET},
                 {const_cast<char*>(XmNleftWidget), reinterpret_cast<XtArgVal>(g_grid)}});
  XtPopup(shell, XtGrabNone);
  if (!g_x.WaitViewable(g_grid)) return false;
  g_x.Drain();
  // The rows a page shows: the grid's height below the first row, in rows.
  XRectangle r{};
  Dimension height = 0;
  XtVaGetValues(g_grid, XmNheight, &height, nullptr);
  if (!VorGridCellRect(g_grid, VorGRID_CONTENT, 0, 1, &r) || r.height == 0) return false;
  g_page = (static_cast<int>(height) - r.y) / r.height - 1;
  if (g_page < 1) g_page = 1;
  g_list.SetPage(g_page);
  g_ours.Set(g_grid, kRows, g_page);
  g_x.Drain();
  return true;
}

void OurPageDown() { g_ours.PageDown(); }
void ListPageDown() { g_list.PageDown(); }

// The table shows the medians the summary line gives.
void Replay(benchmark::State& state, double ms) {
  for (auto _ : state) state.SetIterationTime(ms / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  // The program and its server on one CPU (see PinToOneCpu): a page is
  // drawn by both, and a wake-up on another CPU moved the ratio by a tenth
  // from one run to the next.
  const int cpu = cvbench::PinToOneCpu();
  if (!g_x.Start("corvanis")) {
    fprintf(stderr, "outline_bench: no Xvfb (install xvfb)\n");
    return 1;
  }
  if (!Build()) {
    fprintf(stderr, "outline_bench: the list never showed\n");
    return 1;
  }
  // The same pages show the same first row; each drawn row is asked for once.
  for (int i = 0; i < 5; ++i) {
    const long before = g_dataCalls;
    OurPageDown();
    ListPageDown();
    g_x.Drain();
    const int listTop = g_list.Top(), ourTop = g_ours.Top();
    if (ourTop != listTop) {
      fprintf(stderr, "outline_bench: first rows differ (%d, %d)\n", ourTop, listTop);
      return 1;
    }
    if (g_dataCalls - before > g_page + 2) {
      fprintf(stderr, "outline_bench: %ld rows asked for a page of %d\n", g_dataCalls - before, g_page);
      return 1;
    }
  }
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 101, 5);
  benchmark::Initialize(&argc, argv);
  // Many rounds of about 5 ms a side, in turns.
  const std::vector<double> ms = cvbench::InterleavedBatchMs({[](int64_t n) {
                                                                for (int64_t i = 0; i < n; ++i) OurPageDown();
                                                              },
                                                              [](int64_t n) {
                                                                for (int64_t i = 0; i < n; ++i) ListPageDown();
                                                              }},
                                                             rounds);
  const double ours = ms[0], peer = ms[1];
  for (auto [name, ms] : {std::pair{"BM_OutlinePageDown", ours}, std::pair{"BM_XmListPageDown", peer}})
    benchmark::RegisterBenchmark(name, Replay, ms)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  printf(
      "page down over %d rows (%d a page): outline list %.3f ms, XmList %.3f ms, ours / peer %.3f (medians of %d "
      "rounds in turns%s)\n",
      kRows, g_page, ours, peer, ours / peer, rounds, cpu >= 0 ? ", on one CPU with its server" : "");
  benchmark::Shutdown();
  return 0;
}
