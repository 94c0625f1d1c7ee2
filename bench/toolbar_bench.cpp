// A browser-sized command toolbar refreshed with the frame's menus: 15
// spec entries, one of them a cascade of 25 items (push items and toggles,
// opened once), beside the window menu. One "VOR_View::chromeNeedsUpdating"
// on the frame refreshes the menubar, every button's sensitivity and the
// cascade's items. The peer walks the same widgets with the answers taken
// from a table, the least a refresh can do; both leave the same states. The
// summary line gives milliseconds per refresh (the budget is 5 ms) and the
// ratio.
#include <benchmark/benchmark.h>
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <Xm/PushBG.h>
#include <Xm/ToggleBG.h>

#include "bench/ratio_reporter.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Primitive.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"
#include "xview/xvicon.h"

namespace {

cvtest::XToolkit g_x;
std::vector<std::string> g_names;
VOR_MenuItemSpec g_cascade[26];
VOR_ToolbarItemSpec g_spec[16];
VOR_MenuItemSpec g_bar[2];
VOR_Frame* g_frame = nullptr;

void Build() {
  g_names.reserve(40);
  for (int i = 0; i < 25; ++i) {
    g_names.push_back("benchItem" + std::to_string(i));
    g_cascade[i] = {g_names.back().c_str(),
                    i % 5 == 4 ? VOR_MenuItemSpec::Toggle : VOR_MenuItemSpec::Push,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    {},
                    0};
  }
  g_cascade[25] = {};
  const char* buttons[] = {"back",     "forward",      "reload",      "home",         "search",
                           "guide",    "showImages",   "print",       "viewSecurity", "stopLoading",
                           "openPage", "findInObject", "destinations"};
  int n = 0;
  for (const char* b : buttons) {
    g_spec[n++] = {
        b, VOR_ToolbarItemSpec::Push, {fe_IconGroupByName(b), nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr, 0};
    if (n == 6) g_spec[n++] = {"--", VOR_ToolbarItemSpec::Separator, {}, nullptr, nullptr, nullptr, 0};
  }
  g_spec[n++] = {"benchCascade",
                 VOR_ToolbarItemSpec::Cascade,
                 {fe_IconGroupByName("Guide"), nullptr, nullptr, nullptr},
                 g_cascade,
                 nullptr,
                 nullptr,
                 350};
  g_spec[n] = {};
  g_bar[0] = {
      "windowMenu", VOR_MenuItemSpec::Cascade, VOR_WindowMenuSpec, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
  g_bar[1] = {};
  g_frame = new VOR_Frame("Skeinwalk", g_x.top(), nullptr, 0, nullptr, true, true, true, true, true);
  g_frame->installMenubarSpec(g_bar);
  g_frame->installToolbarSpec(g_spec);
  g_frame->manage();
  g_x.Drain();
  Widget cascade = g_frame->menubar()->findItem("windowMenu", 4);
  XmAnyCallbackStruct cb = {XmCR_CASCADING, nullptr};
  XtCallCallbacks(cascade, XmNcascadingCallback, &cb);
}

Widget ToolBar() { return g_frame->toolbar()->toolBarWidget(); }

// The same walk with every answer from a table (taken from the frame's own
// answers once), in the order of States().
std::vector<int> g_answers;
void TableRefresh() {
  Widget bar = ToolBar();
  size_t at = 0;
  for (Cardinal i = 0; i < VorNumChildren(bar); ++i) {
    Widget b = VorChildrenList(bar)[i];
    if (!VorIsButton(b)) continue;
    VorSetPretendSensitive(b, g_answers[at++]);
    Widget menu = VorCascadeSubMenu(b);
    if (!menu) continue;
    for (Cardinal k = 0; k < VorNumChildren(menu); ++k) {
      Widget g = VorChildrenList(menu)[k];
      if (XmIsToggleButtonGadget(g)) XmToggleButtonGadgetSetState(g, g_answers[at++], False);
      else XtSetSensitive(g, g_answers[at++]);
    }
  }
  Widget windowMenu = VorCascadeSubMenu(g_frame->menubar()->findItem("windowMenu", 4));
  if (windowMenu)
    for (Cardinal k = 0; k < VorNumChildren(windowMenu); ++k) XtSetSensitive(VorChildrenList(windowMenu)[k], True);
}

// Sensitivity and toggle states of every button and cascade item.
std::vector<int> States() {
  std::vector<int> out;
  Widget bar = ToolBar();
  for (Cardinal i = 0; i < VorNumChildren(bar); ++i) {
    Widget b = VorChildrenList(bar)[i];
    if (!VorIsButton(b)) continue;
    out.push_back(VorIsPretendSensitive(b));
    if (Widget menu = VorCascadeSubMenu(b))
      for (Cardinal k = 0; k < VorNumChildren(menu); ++k) {
        Widget g = VorChildrenList(menu)[k];
        out.push_back(XmIsToggleButtonGadget(g) ? XmToggleButtonGadgetGetState(g) : XtIsSensitive(g));
      }
  }
  return out;
}

void BM_ToolbarRefresh(benchmark::State& state) {
  for (auto _ : state) g_frame->broadcast(VOR_View::chromeNeedsUpdating);
}
BENCHMARK(BM_ToolbarRefresh)->Unit(benchmark::kMillisecond);

void BM_TableRefresh(benchmark::State& state) {
  for (auto _ : state) TableRefresh();
}
BENCHMARK(BM_TableRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!g_x.Start()) {
    fprintf(stderr, "toolbar_bench: no Xvfb (install xvfb)\n");
    return 1;
  }
  xfdouble::shell().top = g_x.top();
  Build();
  // The table holds what the frame answers, so both walks end alike.
  g_frame->broadcast(VOR_View::chromeNeedsUpdating);
  std::vector<int> ours = States();
  g_answers = ours;
  TableRefresh();
  if (States() != ours) {
    fprintf(stderr, "toolbar_bench: the two refreshes leave different states\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto [mine, table] =
      cvbench::InterleavedMsPerCall([] { g_frame->broadcast(VOR_View::chromeNeedsUpdating); }, TableRefresh);
  printf(
      "toolbar and menus refresh: %.3f ms (budget 5 ms), table-answered walk %.3f ms, ours / table %.2f (medians of "
      "rounds in turns)\n",
      mine, table, mine / table);
  benchmark::Shutdown();
  return mine < 5.0 ? 0 : 1;
}
