// Test doubles and fakes shared by the network library's tests.
#include "nettest.h"

#include <map>

#include "net/netengine.h"
#include "net/nethistory.h"
#include "net/netprefs.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_msg.h"

namespace nettest {

// Stands in for the front end, the protocol modules and the session history around the real
// network engine. The engine calls the fake modules, which log the address and run the behaviour a
// test registered for it; its calls to a window go through the context's slots, which find the
// owning Window in a map and record there. Alerts, exits, module calls and behaviours are
// process-wide and are emptied by ResetEngine. Static objects and a test environment put the
// doubles into the front-end tables.
const char* gLocaleCharset = "ISO-8859-1";

// Each entry carries a reference taken by TestOpenURLInContext. ResetEngine does not empty this
// list.
std::vector<URLRecord*>& Opened() {
  static std::vector<URLRecord*> opened;
  return opened;
}

// The reset comes first because it also removes the protocol modules.
void EngineTest::SetUp() {
  ResetEngine();
  InstallFakeModules({1, 2, 3, 4, 5, 6, 11, 12, 14, 17, 18, 21, 27});
}

// The order matters: the engine is reset while the records and windows it may point to still
// exist, then the records are released, and the windows go last.
void EngineTest::TearDown() {
  ResetEngine();
  for (URLRecord* r : records) NET_ReleaseURLRecord(r);
  windows.clear();
}

// Windows are held by pointer so that a context's address stays the same when the vector grows;
// the lookup maps use it as their key.
Window& EngineTest::NewWindow() {
  windows.push_back(std::make_unique<Window>());
  return *windows.back();
}

// The fixture owns the reference made here and releases it in TearDown, so a test must not release
// it as well.
URLRecord* EngineTest::Make(const char* address, int method) {
  URLRecord* r = NET_AllocURLRecord(address, 0);
  r->method = method;
  records.push_back(r);
  return r;
}

std::vector<std::string>& Alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

std::vector<ExitCall>& Exits() {
  static std::vector<ExitCall> exits;
  return exits;
}

// Keeps the bare pointers without a reference; they serve for comparison and may outlive what they
// point to.
void RecordExit(URLRecord* record, int32_t status, ViewContext* context) {
  Exits().push_back({record, status, context});
}

namespace {

std::map<ViewContext*, Window*>& Windows() {
  static std::map<ViewContext*, Window*> windows;
  return windows;
}

// An unknown context throws here, where operator[] would quietly add a null window.
Window* WindowOf(ViewContext* cx) { return Windows().at(cx); }

std::map<std::string, FakeBehaviour>& Behaviours() {
  static std::map<std::string, FakeBehaviour> behaviours;
  return behaviours;
}

// Null means no behaviour is registered, and load and process then answer 0.
const FakeBehaviour* BehaviourFor(ConnectionEntry* e) {
  auto it = Behaviours().find(e->record->address);
  return it == Behaviours().end() ? nullptr : &it->second;
}

int FakeLoad(ConnectionEntry* e) {
  ModuleLog().push_back(std::string("load ") + e->record->address);
  const FakeBehaviour* b = BehaviourFor(e);
  return b && b->load ? b->load(e) : 0;
}

int FakeProcess(ConnectionEntry* e) {
  ModuleLog().push_back(std::string("process ") + e->record->address);
  const FakeBehaviour* b = BehaviourFor(e);
  return b && b->process ? b->process(e) : 0;
}

// Nothing is returned to carry the result, so -201 is left in the entry's status.
void FakeInterrupt(ConnectionEntry* e, bool) {
  ModuleLog().push_back(std::string("interrupt ") + e->record->address);
  e->status = -201;
}

const NetProtocolModule kFake = {FakeLoad, FakeProcess, FakeInterrupt, nullptr};

}  // namespace

// The slot lambdas capture nothing, so the window must be in the map before a slot is called.
Window::Window() {
  Windows()[&cx] = this;
  cx.ops = &ops;
  ops.updateStopButton = [](ViewContext* c) {
    WindowOf(c)->calls.push_back("updateStopButton");
    return 0;
  };
  ops.allTransfersComplete = [](ViewContext* c) { WindowOf(c)->calls.push_back("allTransfersComplete"); };
  ops.askConfirm = [](ViewContext* c, const char* text) {
    WindowOf(c)->calls.push_back(std::string("askConfirm ") + text);
    return WindowOf(c)->confirmAnswer ? 1 : 0;
  };
  // Counted apart, so these calls do not show up in the ordered list.
  ops.lowerNetBusy = [](ViewContext* c) { WindowOf(c)->lowerNetBusyCalls++; };
  ops.showProgressText = [](ViewContext* c, const char* text) {
    WindowOf(c)->calls.push_back(std::string("progress ") + text);
  };
}

// The page a test says a window shows: the history table's current page.
std::map<ViewContext*, std::string>& ShownPages() {
  static std::map<ViewContext*, std::string> pages;
  return pages;
}

// The text belongs to the map and is good only until the window's page changes or is erased.
const char* ShownAddress(ViewContext* cx) {
  auto it = ShownPages().find(cx);
  return it == ShownPages().end() ? nullptr : it->second.c_str();
}

// The initialiser runs before the body, so saved_ holds the slots from before the two empty ones
// go in.
HistoryStoreClosed::HistoryStoreClosed() : saved_(NET_InstalledHistoryOps()) {
  NET_HistoryOps ops{};
  ops.openStore = [] {};
  ops.recordVisit = [](URLRecord*) {};
  NET_InstallHistoryOps(ops);
}

HistoryStoreClosed::~HistoryStoreClosed() { NET_InstallHistoryOps(saved_); }

// The slots are installed on the first call only. A test that resets the history table must put
// them back, as later calls will not.
void ShowPage(Window& window, const char* address) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    NET_HistoryOps ops{};
    ops.currentAddress = ShownAddress;
    ops.currentTitle = [](ViewContext* cx) { return ShownAddress(cx) ? "page" : nullptr; };
    ops.currentWasSecure = [](ViewContext*) { return false; };
    NET_InstallHistoryOps(ops);
  }
  if (address) ShownPages()[&window.cx] = address;
  else ShownPages().erase(&window.cx);
}

// Both maps are keyed by address, and a later window may get the same one; without the erasing it
// would inherit this window's page.
Window::~Window() {
  ShownPages().erase(&cx);
  XP_ContextListRemove(&cx);
  Windows().erase(&cx);
}

int Window::Count(const std::string& call) const {
  int n = 0;
  for (const std::string& c : calls)
    if (c == call) ++n;
  return n;
}

std::vector<std::string>& ModuleLog() {
  static std::vector<std::string> log;
  return log;
}

void SetBehaviour(const std::string& address, FakeBehaviour behaviour) { Behaviours()[address] = behaviour; }

void InstallFakeModules(std::initializer_list<int> kinds) {
  for (int k : kinds) NET_SetProtocolModule(k, &kFake);
}

// Shutdown runs while the fake modules and behaviours are still in place, and the logs are emptied
// after it, so that nothing it records reaches the next test.
void ResetEngine() {
  NET_ShutdownNetLib();
  for (int k = 0; k < kURLKindCount; ++k) NET_SetProtocolModule(k, nullptr);
  netengine::State& s = netengine::S();
  s = netengine::State{};
  Behaviours().clear();
  ModuleLog().clear();
  Exits().clear();
  Alerts().clear();
  NET_SetProxyType(0);
}

}  // namespace nettest

// ---- Front-end doubles ------------------------------------------------------

static void SlotShowAlert(ViewContext*, const char* text) { nettest::Alerts().push_back(text ? text : ""); }
// Returns at once and shares the list with the plain alert, so a test cannot tell the two apart.
static void SlotShowAlertAndWait(ViewContext*, const char* text) { nettest::Alerts().push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  ops.showAlertAndWait = SlotShowAlertAndWait;
  FE_InstallAlertOps(ops);
});
const char* FE_MessageText(XPMessageId id) { return XP_GetBuiltinString(id); }
static const char* TestLocaleCharsetText() { return nettest::gLocaleCharset; }
static void TestScheduleRefresh(ViewContext*, URLRecord*) {}
// Without a context it fails with -1 before taking a reference, so nothing is recorded.
static int TestOpenURLInContext(ViewContext* context, URLRecord* url) {
  if (!context) return -1;
  // Like the window, the load keeps a reference of its own.
  nettest::Opened().push_back(NET_RetainURLRecord(url));
  return 0;
}

// The security transition question: the engine's tests answer through the
// window's askConfirm, as the interim does once its preference is read.
namespace {
// For kind 2 the window logs "askConfirm transition 2" and its confirmAnswer decides; with no
// context the answer is no.
bool AskTransition(ViewContext* context, int kind) {
  std::string question = "transition " + std::to_string(kind);
  return context && context->ops->askConfirm(context, question.c_str());
}
}  // namespace

// The preference table with its built-in defaults, as the program has it
// before the network library starts.
namespace {
class PreferencesEnvironment : public ::testing::Environment {
 public:
  // Runs once, before the first test's SetUp, so the defaults are there when a fixture resets the
  // engine.
  void SetUp() override {
    PREF_Init(nullptr);
    FE_SecurityOps ops{};
    ops.securityTransitionAlert = AskTransition;
    FE_InstallSecurityOps(ops);
  }
};
// GoogleTest takes ownership of the environment and deletes it, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kPreferences =
    ::testing::AddGlobalTestEnvironment(new PreferencesEnvironment);
}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_CharsetOps ops = {};
    ops.localeCharsetText = TestLocaleCharsetText;
    FE_InstallCharsetOps(ops);
  }
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = TestOpenURLInContext;
    ops.scheduleRefresh = TestScheduleRefresh;
    FE_InstallWindowOps(ops);
  }
});
