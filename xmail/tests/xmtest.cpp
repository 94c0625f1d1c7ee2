// The environment of the mail window tests (see xmtest.h).
#include "xmail/tests/xmtest.h"

#include "tests/support/fallback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>

#include "addrbook/panes/abcookies.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "widgets/Label.h"

// The alerts go to the tests instead of dialogs.
static void SlotShowAlert(ViewContext*, const char* text) { xmtest::Alerts().push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  ops.showAlertAndWait = SlotShowAlert;
  FE_InstallAlertOps(ops);
});
// Timers are kept and never fire: the tests drive the windows step by step
// and none waits on a timer (the date columns' zone cache then holds for the
// run, as it would for a minute in the program; a check for new mail stays
// scheduled and never comes).
static std::set<uint32_t>& PendingTimers() {
  static std::set<uint32_t> pending;
  return pending;
}
static uint32_t KeepTimer(FE_TimerCallback, void*, uint32_t) {
  static uint32_t last = 0;
  PendingTimers().insert(++last);
  return last;
}
static bool DropTimer(uint32_t id) { return PendingTimers().erase(id) > 0; }
static const FE_AtStart kTimerDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = KeepTimer;
  ops.timerRemove = DropTimer;
  FE_InstallEventOps(ops);
});
// The shell's save writes the tests' own preference file.
static int TestSaveUserPrefs() { return PREF_SaveUserFile(); }

namespace xmtest {
namespace {

cvtest::XToolkit* g_x = nullptr;
std::string g_scratch, g_mail;
void IgnoreQuit(int) {}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char path[] = "/tmp/xmail-test-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    g_scratch = path;
    g_mail = g_scratch + "/Mail";
    mkdir(g_mail.c_str(), 0700);
    PREF_Init((g_scratch + "/prefs.js").c_str());
    PREF_WriteString("mail.directory", g_mail.c_str());
    PREF_WriteBool("taskbar.floating", false);
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
    AB_InstallPaneAddressCalls();  // as the program's start-up does
    g_x = new cvtest::XToolkit;
    if (!g_x->Start("corvanis", cvtest::FallbackResources())) {
      delete g_x;
      g_x = nullptr;
      return;
    }
    xfdouble::shell().top = g_x->top();
    VOR_AppExitHook = IgnoreQuit;
    // As in the program: a window that goes stops its loads first.
    static XPContextServices services = {};
    services.stopLoads = [](ViewContext* context) { NET_StopWindowLoadsNoted(context); };
    XP_SetContextServices(&services);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + g_scratch + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", g_scratch.c_str());
  }
};

const bool kRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new Environment);
  return true;
}();

}  // namespace

cvtest::XToolkit* X() { return g_x; }
const std::string& MailDirectory() { return g_mail; }
const std::string& Scratch() { return g_scratch; }
std::vector<std::string>& Alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

std::string LabelOf(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  if (!s) return "";
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

void Labels(Widget w, std::vector<std::pair<std::string, std::string>>* out) {
  if (!w || w->core.being_destroyed) return;
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) {
    XmAnyCallbackStruct call{XmCR_CASCADING, nullptr};
    XtCallCallbacks(w, XmNcascadingCallback, &call);
    Widget pulldown = nullptr;
    XtVaGetValues(w, XmNsubMenuId, &pulldown, nullptr);
    Labels(pulldown, out);
  }
  if (XmIsLabel(w) || XmIsLabelGadget(w) || XtIsSubclass(w, vorLabelWidgetClass)) {
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    if (type == XmSTRING && std::string(XtName(w)) != "--") out->push_back({XtName(w), LabelOf(w)});
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Labels(w->core.popup_list[i], out);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    // What is not managed does not show (a dialog's unused buttons).
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      if (XtIsManaged(c->composite.children[i])) Labels(c->composite.children[i], out);
  }
}

std::vector<std::string> NameLabels(Widget w) {
  std::vector<std::pair<std::string, std::string>> labels;
  Labels(w, &labels);
  std::vector<std::string> bad;
  for (const auto& [name, text] : labels)
    if (name == text) bad.push_back(name);
  return bad;
}

void DeleteFrames() {
  if (g_x) g_x->Drain();
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  std::vector<VOR_Frame*> doomed;
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (f->getType() != 14 && f->getType() != 13) doomed.push_back(f);
  for (VOR_Frame* f : doomed) delete f;
  if (g_x) g_x->Drain();
}

}  // namespace xmtest

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.saveUserPrefs = TestSaveUserPrefs;
  FE_InstallShellOps(ops);
});
