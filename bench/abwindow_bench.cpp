// Page-down through a 100,000-entry personal address book in the
// address-book window (its entry list over the real entry-list pane and
// address book) against Motif's XmList holding the same names and
// addresses, one text a row, on one
// Xvfb, one run. A page down moves the first row shown by the rows that fit
// and draws the new page, synchronised with the server. Both must show the
// same first row, and the window's row there must be the list's name. The
// summary line gives the milliseconds per page of each and the ratio (the
// aim is at most 2), as medians of many short rounds in turns, the program
// and its X server on one CPU.
//
//   build/default/bench/abwindow_bench [--rounds=N]
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
// clang-format on
#include <benchmark/benchmark.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>

#include "bench/pagedown_peer.h"
#include "bench/ratio_reporter.h"
#include "compat/vorgrid.h"
#include "mail/panes/msgiface.h"
#include "mail/store/msgregistry.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/xp_file.h"
#include "xaddrbook/abframe.h"
#include "xaddrbook/abviews.h"
#include "xframe/outliner.h"
#include "xview/xvfont.h"

static bool TestExitPending() { return false; }

namespace {

int Entries() {
  const char* n = std::getenv("AB_BENCH_ENTRIES");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Person %06d", i);
  return name;
}

cvtest::XToolkit g_x;
int g_rows = 0;
VOR_AddrBookView* g_view = nullptr;
Widget g_grid = nullptr;
cvbench::XmListPeer g_list;
cvbench::GridPager g_ours;
int g_page = 0;

bool Build(const std::string& dir) {
  LDIR_ServerRec* local = nullptr;
  if (LDIR_FindLocalAddressBook(LDIR_ServerList(), &local) != 0) return false;
  AB_ContainerInfo* book = nullptr;
  if (AB_GetContainerForServer(nullptr, local, &book) != AB_SUCCESS) return false;
  std::string ldif;
  for (int i = 0; i < g_rows; ++i)
    ldif += "dn: cn=" + Name(i) + ",ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: " + Name(i) +
            "\nsn: S\nmail: p" + std::to_string(i) + "@example.com\n\n";
  cvtest::WriteFile(dir + "/people.ldif", ldif);
  book->ImportFile(nullptr, (dir + "/people.ldif").c_str(), 1, false);
  book->Release();
  if (!fe_RaiseAddressBookWindow(g_x.top(), nullptr, nullptr)) return false;
  VOR_AddrBookFrame* frame = VOR_AddrBookFrame::instance();
  g_view = frame->entryList();
  g_grid = g_view->outliner()->mainWidget();
  g_x.WaitViewable(frame->shell());
  frame->resize(800, 700);
  g_x.Drain();
  if (g_view->outliner()->rowCount() != g_rows) {
    fprintf(stderr, "abwindow_bench: the window shows %d of %d rows\n", g_view->outliner()->rowCount(), g_rows);
    return false;
  }
  Widget shell =
      XtVaCreatePopupShell("peer", topLevelShellWidgetClass, g_x.top(), XtNx, 0, XtNy, 0, XtNwidth, 400, nullptr);
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr, 0);
  int first = 0, last = 0;
  g_page = g_view->outliner()->visibleRowRange(&first, &last) - 1;
  if (g_page < 1) g_page = 1;
  // The same texts the window's rows show: the name and the address.
  g_list.Create(form, g_rows, g_page, [](int i) { return Name(i) + "   p" + std::to_string(i) + "@example.com"; });
  g_ours.Set(g_grid, g_rows, g_page);
  XtPopup(shell, XtGrabNone);
  g_x.WaitViewable(g_list.widget());
  g_x.Drain();
  return true;
}

void OurPageDown() { g_ours.PageDown(); }
void ListPageDown() { g_list.PageDown(); }
void OurPages(int64_t n) {
  while (n-- > 0) OurPageDown();
}
void ListPages(int64_t n) {
  while (n-- > 0) ListPageDown();
}

void BM_AddressBookPageDown(benchmark::State& state) {
  for (auto _ : state) OurPageDown();
}
BENCHMARK(BM_AddressBookPageDown)->Unit(benchmark::kMillisecond);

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
  g_rows = Entries();
  cvtest::TempDir dir("abwindow");
  PREF_Init((dir.path() + "/prefs.js").c_str());
  XP_SetProfileDirectory(dir.path().c_str());
  PREF_WriteString("mail.directory", dir.path().c_str());
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  if (!g_x.Start("corvanis", cvtest::FallbackResources())) {
    fprintf(stderr, "abwindow_bench: no Xvfb (install xvfb)\n");
    return 1;
  }
  xfdouble::shell().top = g_x.top();
  fe_ScanFonts(g_x.display());
  if (!Build(dir.path())) return 1;
  // The same pages show the same first row, and the same name there.
  for (int i = 0; i < 5; ++i) {
    OurPageDown();
    ListPageDown();
    const int listTop = g_list.Top(), ourTop = g_ours.Top();
    const std::string shown = g_view->acquireRow(ourTop) ? g_view->cellText(1) : "";
    if (ourTop != listTop || shown != Name(listTop)) {
      fprintf(stderr, "abwindow_bench: first rows differ (%d \"%s\", %d)\n", ourTop, shown.c_str(), listTop);
      return 1;
    }
  }
  // AB_BENCH_SHOTS=FILE: the window's pixels after each of 40 more pages, to
  // compare builds (nothing timed).
  if (const char* shots = std::getenv("AB_BENCH_SHOTS")) {
    FILE* out = std::fopen(shots, "wb");
    if (!out) return 1;
    for (int i = 0; i < 40; ++i) {
      if (i == 20) {
        // A selected row and a narrower window draw the other paths.
        VorGridSelectRow(g_grid, g_ours.Top() + g_page + 3, False);
        VOR_AddrBookFrame::instance()->resize(420, 500);
        g_x.Drain();
      }
      OurPageDown();
      Window win = XtWindow(g_grid);
      XImage* image = XGetImage(g_x.display(), win, 0, 0, g_grid->core.width, g_grid->core.height, AllPlanes, ZPixmap);
      if (!image) return 1;
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          std::fwrite(&pixel, sizeof pixel, 1, out);
        }
      XDestroyImage(image);
    }
    std::fclose(out);
    return 0;
  }
  // A page's X requests, each side (XSync's round trip included).
  const unsigned long ourRequests = cvbench::RequestsPerCall(g_x.display(), OurPageDown);
  const unsigned long listRequests = cvbench::RequestsPerCall(g_x.display(), ListPageDown);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Many short rounds, each side's batch of pages in turns, the order
  // reversed every other round.
  const std::vector<double> ms = cvbench::InterleavedBatchMs({OurPages, ListPages}, rounds);
  const double ours = ms[0], peer = ms[1];
  printf(
      "page down over %d entries (%d a page): address book %.3f ms, XmList %.3f ms, ours / peer %.2f (medians of "
      "%d rounds in turns, on CPU %d with its X server)\n",
      g_rows, g_page, ours, peer, ours / peer, rounds, cpu);
  printf("X requests a page: address book %lu, XmList %lu\n", ourRequests, listRequests);
  benchmark::Shutdown();
  return 0;
}

// The shell's services above go into its table, after any real slots. No
// main loop runs here: a timer asked for cannot be set (the directory
// search then works without one).
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.exitPending = TestExitPending;
  FE_InstallShellOps(ops);
  FE_EventOps events = {};
  events.timerAdd = [](FE_TimerCallback, void*, uint32_t) -> uint32_t { return 0; };
  events.timerRemove = [](uint32_t) { return false; };
  FE_InstallEventOps(events);
});
