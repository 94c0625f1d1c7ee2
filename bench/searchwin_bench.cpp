// A Subject search of a 100,000-message mbox hitting 20,000 of them, in the
// search window over the Inbox under Xvfb: from Search pressed until the
// window lists its hits, against grepmail on the same file searching the
// Subject header (-Y; its -s is a size range). Both counts are checked
// against the hits the mailbox was made with. The window is served as the
// program's main loop serves it (X events when there are any, else the
// network library), not with a round trip to the X server per step. Rounds
// interleave; the medians and their ratio are printed (goal at most 3).
#include <benchmark/benchmark.h>
#include "tests/support/fallback.h"
#include "tests/support/testsupport.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <Xm/TextF.h>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgmast.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgsearch.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/outliner.h"
#include "xmail/xmfront.h"
#include "xmail/xmsearch.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"

namespace {

// The program's timers run on the toolkit's loop; without them every timer
// a load or the window asks for was a printed complaint inside the timing.
cvtest::XToolkit* TimerToolkit();
struct TimerCall {
  FE_TimerCallback callback;
  void* closure;
  uint32_t id;
  XtIntervalId interval;
};
std::map<uint32_t, TimerCall*>& Timers() {
  static std::map<uint32_t, TimerCall*> timers;
  return timers;
}
void RunTimer(XtPointer data, XtIntervalId*) {
  auto* call = static_cast<TimerCall*>(data);
  Timers().erase(call->id);
  FE_TimerCallback callback = call->callback;
  void* closure = call->closure;
  delete call;
  callback(closure);
}
uint32_t BenchTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  static uint32_t next = 0;
  auto* call = new TimerCall{callback, closure, ++next, 0};
  call->interval = XtAppAddTimeOut(TimerToolkit()->app(), milliseconds, RunTimer, call);
  Timers()[call->id] = call;
  return call->id;
}
bool BenchTimerRemove(uint32_t id) {
  auto it = Timers().find(id);
  if (it == Timers().end()) return false;
  XtRemoveTimeOut(it->second->interval);
  delete it->second;
  Timers().erase(it);
  return true;
}

constexpr int kMessages = 100000;
constexpr int kEvery = 5;  // 20,000 hits
constexpr const char* kNeedle = "Quarterly Ledger";
constexpr int kRounds = 5;

cvtest::XToolkit* g_x = nullptr;
cvtest::XToolkit* TimerToolkit() { return g_x; }
std::string g_mbox;
VOR_MNSearchView* g_view = nullptr;
std::vector<double> g_ours, g_peer;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void QuietAlert(ViewContext*, const char* text) { fprintf(stderr, "alert: %s\n", text ? text : ""); }
void IgnoreQuit(int) {}
void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
int RunLoad(ViewContext* context, URLRecord* url) {
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

// Serves as the program's main-loop step does: the X events waiting first,
// then the network library while it has work and X has nothing. Once the
// condition holds, the display is synced so that what the window drew is
// on the screen before the clock stops.
template <typename Condition>
bool Serve(Condition condition, int seconds) {
  auto start = std::chrono::steady_clock::now();
  XtAppContext app = g_x->app();
  while (!condition()) {
    if (Seconds(start) > seconds) return false;
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
    if (NET_ProcessingCount() > 0) {
      NET_PollConnections(-1, 3);
    } else {
      pollfd x{ConnectionNumber(g_x->display()), POLLIN, 0};
      poll(&x, 1, 5);
    }
  }
  g_x->Drain();
  return true;
}

bool MakeMailbox(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  for (int i = 0; i < kMessages; ++i) {
    fprintf(f,
            "From - Mon Jan  2 10:00:00 2006\nFrom: sender%d@example.org\nTo: team@example.org\n"
            "Date: Mon, 2 Jan 2006 10:00:00 +0000\nSubject: %s %d\nMessage-ID: <%d@example.org>\n\n",
            i % 97, i % kEvery ? "status of week" : "the Quarterly Ledger of week", i, i);
    for (int l = 0; l < 12; ++l) fprintf(f, "line %d of message %d, nothing to find here at all\n", l, i);
    fputs("\n", f);
  }
  return fclose(f) == 0;
}

bool OpenSearchWindow(const std::string& mail) {
  MSG_Master* master = fe_EnsureMailMaster();
  MSG_FolderInfoMail* root = master ? master->LocalMailRoot() : nullptr;
  MSG_FolderInfo* inbox = root ? root->FindFolderWithPath(g_mbox.c_str()) : nullptr;
  if (!inbox) return false;
  ViewContext* context = fe_OpenThreadWindow(g_x->top(), nullptr, nullptr, inbox, false, false, -1);
  auto* frame = context ? dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(context)) : nullptr;
  if (!frame) return false;
  if (!Serve([&] { return inbox->MessageTotal() == kMessages; }, 600)) return false;
  const char* command = VOR_CommandNameIntern("search");
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  if (!frame->commandEnabled(command, nullptr, &request)) return false;
  frame->runCommand(command, nullptr, &request);
  VOR_MNSearchFrame* search = VOR_MNSearchFrame::current();
  g_view = search ? search->searchView() : nullptr;
  (void)mail;
  return g_view && g_x->WaitViewable(g_view->searchButton());
}

void BM_SearchWindowSubject(benchmark::State& state) {
  for (auto _ : state) {
    VOR_SearchRuleView* rule = g_view->rule(0);
    for (int i = 0; i < rule->attributeCount() && rule->attribute() != attribSubject; ++i) rule->chooseAttribute(i);
    XmTextFieldSetString(rule->textField(), const_cast<char*>(kNeedle));
    Dimension w = 0, h = 0;
    XtVaGetValues(g_view->searchButton(), XmNwidth, &w, XmNheight, &h, nullptr);
    auto start = std::chrono::steady_clock::now();
    g_x->Click(g_view->searchButton(), w / 2, h / 2);
    bool done =
        Serve([] { return g_view->resultShown() && !g_view->stopShown() && g_view->outliner()->rowCount() > 0; }, 600);
    g_ours.push_back(Seconds(start));
    if (!done || g_view->outliner()->rowCount() != kMessages / kEvery) {
      state.SkipWithError("the window's hits differ");
      return;
    }
    g_view->clear();
    g_x->Drain();
  }
}

void BM_GrepmailSubject(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string out;
    cvtest::RunCommand({"grepmail", "-q", "-r", "-i", "-Y", "^Subject:", kNeedle, g_mbox}, &out);
    g_peer.push_back(Seconds(start));
    // "file: count"
    size_t colon = out.rfind(':');
    if (colon == std::string::npos || atoi(out.c_str() + colon + 1) != kMessages / kEvery) {
      state.SkipWithError("grepmail's count differs");
      return;
    }
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (cvtest::FindProgram("grepmail").empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("grepmail", "grepmail").c_str());
    return 0;
  }
  cvtest::TempDir dir("searchwinbench");
  std::string mail = dir / "Mail";
  mkdir(mail.c_str(), 0700);
  g_mbox = mail + "/Inbox";
  if (!MakeMailbox(g_mbox)) return 1;
  PREF_Init((dir / "prefs.js").c_str());
  PREF_WriteString("mail.directory", mail.c_str());
  PREF_WriteBool("taskbar.floating", false);
  PREF_WriteBool("mailnews.searchSubFolders", false);
  PREF_WriteBool("mail.use_3pane", false);
  MSG_MakeSummaryApp();
  MSG_RegisterSummaryClasses();
  FE_AlertOps alerts = {};
  alerts.showAlert = QuietAlert;
  alerts.showAlertAndWait = QuietAlert;
  FE_InstallAlertOps(alerts);
  g_x = new cvtest::XToolkit;
  if (!g_x->Start("corvanis", cvtest::FallbackResources())) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("Xvfb", "xvfb").c_str());
    return 0;
  }
  xfdouble::shell().top = g_x->top();
  xfdouble::shell().openURL = RunLoad;
  FE_EventOps events = {};
  events.timerAdd = BenchTimerAdd;
  events.timerRemove = BenchTimerRemove;
  FE_InstallEventOps(events);
  // The message loads it shows go into no history window and post to no
  // document scripting.
  FE_HistoryOps history = {};
  history.historyAfterLoad = [](ViewContext*, URLRecord*, const char*) {};
  FE_InstallHistoryOps(history);
  NET_ScriptOps script{};
  script.postDocumentEvent = [](ViewContext*, uint32_t, void (*)(void*), void*, int32_t, int) {};
  NET_InstallScriptOps(script);
  VOR_AppExitHook = IgnoreQuit;
  NET_RegisterMailboxModule();
  static XPContextServices services = {};
  services.stopLoads = [](ViewContext* context) { NET_StopWindowLoadsNoted(context); };
  XP_SetContextServices(&services);
  if (!OpenSearchWindow(mail)) {
    fprintf(stderr, "the search window did not open over the Inbox\n");
    return 1;
  }
  for (int round = 0; round < kRounds; ++round) {
    benchmark::RegisterBenchmark(("SearchWindowSubject/" + std::to_string(round)).c_str(), BM_SearchWindowSubject)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("GrepmailSubject/" + std::to_string(round)).c_str(), BM_GrepmailSubject)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  if (g_ours.size() == kRounds && g_peer.size() == kRounds)
    printf(
        "subject search in the window / grepmail -Y Subject: %.2f (median of %d interleaved rounds; goal at most 3)\n",
        Median(g_ours) / Median(g_peer), kRounds);
  return 0;
}
