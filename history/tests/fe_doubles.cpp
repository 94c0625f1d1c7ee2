/*
 * Stands in for the front end, so that the history and bookmark code can run in tests without
 * windows or a user. One shared record, reached through D(), holds both what the code under test
 * asked for and the answers a test has prepared. Static objects put the alert, timer, identity and
 * window functions into the front-end tables, while the bookmark view callbacks go in through
 * InstallViewRecorder. A test calls Reset before it relies on the record, sets its answers, runs
 * the code and then reads what was noted. Timers wait in the record until FireTimers runs them.
 */
#include "history/tests/fe_doubles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "history/bmtree.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"

namespace hist_test {

// A local static is built at the first call, so the record is ready however early a slot is used.
Doubles& D() {
  static Doubles d;
  return d;
}

void Reset() {
  // Drops pending timers without running them, and puts the timer ids back to 1 and the confirm
  // answer back to false.
  D() = Doubles{};
  InstallViewRecorder();
}

void FireTimers() {
  std::vector<Doubles::Timer> due;
  // Takes the list away before running it: a callback may add a timer, which would otherwise
  // change the vector during the loop. Such a timer waits for the next call.
  due.swap(D().timers);
  for (const auto& t : due) t.callback(t.closure);
}

namespace {
void Tell(const std::string& what) { D().told.push_back(what); }
// The entries are matched to the struct's members by position, so their order must follow
// BMK_ViewCallbacks. The table is static because its address is handed over.
const BMK_ViewCallbacks kRecorder = {
    [](ViewContext*) { Tell("menu"); },
    [](ViewContext*, int32_t first, int32_t last, bool) {
      Tell("lines " + std::to_string(first) + "-" + std::to_string(last));
    },
    [](ViewContext*) { Tell("all"); },
    nullptr,
    [](ViewContext*, int32_t* length) -> const void* {
      *length = static_cast<int32_t>(D().clipboard.size());
      // The pointer leads into the record's own string and holds until the clipboard next changes.
      return D().clipboard.empty() ? nullptr : D().clipboard.data();
    },
    [](ViewContext*, const void* data, int32_t length) {
      // Copies by length, so zero bytes inside the data survive.
      D().clipboard.assign(static_cast<const char*>(data), size_t(length));
    },
    [](ViewContext*) { Tell("properties"); },
    [](ViewContext*, BMK_Node* e) { Tell("selected " + std::string(e ? e->name : "")); },
    [](ViewContext*, BMK_Node* e) { Tell("going " + e->name); },
    [](ViewContext*, const char* address) { Tell(std::string("open ") + address); },
    [](ViewContext*, BMK_FindSpec*) { Tell("find"); },
    [](ViewContext*, BMK_Node*) { Tell("visible"); },
    [](ViewContext*) { Tell("freeze"); },
    [](ViewContext*) { Tell("thaw"); },
    nullptr,
    nullptr,
};
}  // namespace

void InstallViewRecorder() { BMK_SetViewCallbacks(&kRecorder); }

}  // namespace hist_test

using hist_test::D;

// Null is noted as an empty text, since a std::string cannot be built from a null pointer.
static void SlotShowAlert(ViewContext*, const char* text) { D().alerts.push_back(text ? text : ""); }
static bool SlotConfirm(ViewContext*, const char* text) {
  D().questions.push_back(text ? text : "");
  return D().confirmAnswer;
}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  ops.confirm = SlotConfirm;
  FE_InstallAlertOps(ops);
});
// The delay is ignored; ids count up from 1.
static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t) {
  uint32_t id = D().nextTimer++;
  D().timers.push_back({id, callback, closure});
  return id;
}
static bool TestTimerRemove(uint32_t id) {
  auto& t = D().timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const hist_test::Doubles::Timer& x) { return x.id == id; });
  // Also the result for a timer that has fired, since FireTimers empties the list.
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  FE_InstallEventOps(ops);
});
static bool TestDatabasesLockedOut() { return D().profileLockedOut; }
static const char* TestIdentityFullName() { return D().fullName.c_str(); }
static int TestOpenURLInContext(ViewContext*, URLRecord* url) {
  // The address is copied before the release, which may free the record.
  D().loaded.push_back(url && url->address ? url->address : "");
  NET_ReleaseURLRecord(url);
  return 0;
}
static int TestBrowseForFile(ViewContext* context, const char* prompt, const char*, bool, bool,
                             FE_FileCallback callback, void* closure) {
  D().prompts.push_back(prompt ? prompt : "");
  // An empty path plays a cancelled prompt: the question is noted, but the callback is not run.
  if (D().chosenPath.empty()) return -1;
  callback(context, strdup(D().chosenPath.c_str()), closure);
  return 0;
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityFullName = TestIdentityFullName;
    FE_InstallIdentityOps(ops);
  }
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = TestOpenURLInContext;
    ops.databasesLockedOut = TestDatabasesLockedOut;
    ops.browseForFile = TestBrowseForFile;
    FE_InstallWindowOps(ops);
  }
});
