// A frame's chrome refresh: the menubar holds the window menu and three
// pulldowns of 20 items (push items and toggles), all opened once, and one
// "VOR_View::chromeNeedsUpdating" on the frame refreshes every label, state
// and sensitivity. The peer is the same refresh with the frame's questions
// answered by a table lookup, the least a menu can do; the summary line
// gives milliseconds per refresh (the budget is 5 ms) and the ratio.
#include <benchmark/benchmark.h>
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <Xm/CascadeBG.h>
#include <Xm/ToggleBG.h>

#include "bench/ratio_reporter.h"
#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/menu.h"

namespace {

cvtest::XToolkit g_x;
std::vector<std::string> g_names;
VOR_MenuItemSpec g_pulldowns[3][21];
VOR_MenuItemSpec g_bar[5];
VOR_Frame* g_frame = nullptr;

void Build() {
  g_names.reserve(60);
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < 20; ++i) {
      g_names.push_back("benchItem" + std::to_string(p) + "_" + std::to_string(i));
      g_pulldowns[p][i] = {g_names.back().c_str(),
                           i % 4 == 3 ? VOR_MenuItemSpec::Toggle : VOR_MenuItemSpec::Push,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           {},
                           0};
    }
    g_pulldowns[p][20] = {};
  }
  g_bar[0] = {
      "windowMenu", VOR_MenuItemSpec::Cascade, VOR_WindowMenuSpec, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
  g_bar[1] = {"file", VOR_MenuItemSpec::Cascade, g_pulldowns[0], nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
  g_bar[2] = {"edit", VOR_MenuItemSpec::Cascade, g_pulldowns[1], nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
  g_bar[3] = {"view", VOR_MenuItemSpec::Cascade, g_pulldowns[2], nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
  g_bar[4] = {};
  g_frame = new VOR_Frame("Skeinwalk", g_x.top(), nullptr, 0, nullptr, true, true, true, true, true);
  g_frame->installMenubarSpec(g_bar);
  g_frame->manage();
  g_x.Drain();
  // Open every pulldown once so that its items exist.
  for (const char* name : {"windowMenu", "file", "edit", "view"}) {
    Widget cascade = g_frame->menubar()->findItem(name, 4);
    XmAnyCallbackStruct cb = {XmCR_CASCADING, nullptr};
    XtCallCallbacks(cascade, XmNcascadingCallback, &cb);
  }
}

void BM_ChromeRefresh(benchmark::State& state) {
  for (auto _ : state) g_frame->broadcast(VOR_View::chromeNeedsUpdating);
}
BENCHMARK(BM_ChromeRefresh)->Unit(benchmark::kMillisecond);

// The same walk, with the frame's questions answered by a table.
void TableRefresh(Widget menu) {
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i) {
    Widget w = kids[i];
    if (XmIsCascadeButtonGadget(w)) {
      Widget sub = nullptr;
      XtVaGetValues(w, XmNsubMenuId, &sub, nullptr);
      if (sub) TableRefresh(sub);
      continue;
    }
    if (XmIsToggleButtonGadget(w)) XmToggleButtonGadgetSetState(w, False, False);
    XtSetSensitive(w, True);
  }
}

void BM_TableRefresh(benchmark::State& state) {
  for (auto _ : state) TableRefresh(g_frame->menubar()->mainWidget());
}
BENCHMARK(BM_TableRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!g_x.Start()) {
    fprintf(stderr, "chrome_bench: no Xvfb (install xvfb)\n");
    return 1;
  }
  xfdouble::shell().top = g_x.top();
  Build();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto [ours, table] = cvbench::InterleavedMsPerCall([] { g_frame->broadcast(VOR_View::chromeNeedsUpdating); },
                                                     [] { TableRefresh(g_frame->menubar()->mainWidget()); });
  printf(
      "chrome refresh: %.3f ms (budget 5 ms), table-answered walk %.3f ms, ours / table %.2f (medians of rounds in "
      "turns)\n",
      ours, table, ours / table);
  benchmark::Shutdown();
  return 0;
}
