// Page-down through a 100,000-entry personal address book in the
// address-book window (its entry list over the real entry-list pane and
// address book) against Motif's XmList holding the same names and
// addresses, one text a row, on one
// Xvfb, one run. A page down moves the first row shown by the rows that fit
// and draws the new page, synchronised with the server. Both must show the
// same first row, and the window's row there must be the list's name. The
// summary line gives the milliseconds per page of each and the ratio (the
// aim is at most 2).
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
#include <Xm/List.h>

#include "bench/ratio_reporter.h"
#include "compat/vorgrid.h"
#include "mail/panes/msgiface.h"
#include "mail/store/msgregistry.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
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
Widget g_list = nullptr;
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
  XmString* items = new XmString[g_rows];
  // The same texts the window's rows show: the name and the address.
  for (int i = 0; i < g_rows; ++i)
    items[i] =
        XmStringCreateLocalized(const_cast<char*>((Name(i) + "   p" + std::to_string(i) + "@example.com").c_str()));
  Widget shell =
      XtVaCreatePopupShell("peer", topLevelShellWidgetClass, g_x.top(), XtNx, 0, XtNy, 0, XtNwidth, 400, nullptr);
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr, 0);
  int first = 0, last = 0;
  g_page = g_view->outliner()->visibleRowRange(&first, &last) - 1;
  if (g_page < 1) g_page = 1;
  Arg args[] = {{const_cast<char*>(XmNitems), reinterpret_cast<XtArgVal>(items)},
                {const_cast<char*>(XmNitemCount), g_rows},
                {const_cast<char*>(XmNvisibleItemCount), g_page}};
  g_list = XmCreateScrolledList(form, const_cast<char*>("list"), args, XtNumber(args));
  for (int i = 0; i < g_rows; ++i) XmStringFree(items[i]);
  delete[] items;
  XtManageChild(g_list);
  XtPopup(shell, XtGrabNone);
  g_x.WaitViewable(g_list);
  g_x.Drain();
  return true;
}

int g_ourTop = 0, g_listTop = 1;  // XmList counts from 1

void OurPageDown() {
  g_ourTop = g_ourTop + g_page >= g_rows - g_page ? 0 : g_ourTop + g_page;
  XtVaSetValues(g_grid, XmNscrollRow, g_ourTop, nullptr);
  XSync(g_x.display(), False);
}

void ListPageDown() {
  g_listTop = g_listTop - 1 + g_page >= g_rows - g_page ? 1 : g_listTop + g_page;
  XmListSetPos(g_list, g_listTop);
  XSync(g_x.display(), False);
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
    int listTop = 0, ourTop = 0;
    XtVaGetValues(g_list, XmNtopItemPosition, &listTop, nullptr);
    XtVaGetValues(g_grid, XmNscrollRow, &ourTop, nullptr);
    const std::string shown = g_view->acquireRow(ourTop) ? g_view->cellText(1) : "";
    if (ourTop != listTop - 1 || shown != Name(listTop - 1)) {
      fprintf(stderr, "abwindow_bench: first rows differ (%d \"%s\", %d)\n", ourTop, shown.c_str(), listTop - 1);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto [ours, peer] = cvbench::InterleavedMsPerCall(OurPageDown, ListPageDown);
  printf(
      "page down over %d entries (%d a page): address book %.3f ms, XmList %.3f ms, ours / peer %.2f (medians of "
      "rounds in turns)\n",
      g_rows, g_page, ours, peer, ours / peer);
  benchmark::Shutdown();
  return 0;
}

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.exitPending = TestExitPending;
  FE_InstallShellOps(ops);
});
