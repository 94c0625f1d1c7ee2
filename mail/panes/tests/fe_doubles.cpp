#include "mail/panes/tests/fe_doubles.h"

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/netscript.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace panes_test {

namespace {
// The folder cache and newsrc files go to a profile of the test's own; set
// from main, after the runtime's globals exist.
class ProfileEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/panes_profile_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    // A killed test leaves no profile behind either.
    cvtest::WardenRemovesAtExit(dir);
    XP_SetProfileDirectory(dir.c_str());
    dir_ = dir;
  }
  // Not only the folder caches land here: news host files and filter logs too.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    cvtest::WardenRemovesAtExit(dir_, false);
  }

 private:
  std::string dir_;
};
::testing::Environment* const profile = ::testing::AddGlobalTestEnvironment(new ProfileEnvironment);
}  // namespace

std::vector<std::string>& Alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

std::vector<PaneNotice>& Notices() {
  static std::vector<PaneNotice> notices;
  return notices;
}

std::vector<int32_t>& BiffStates() {
  static std::vector<int32_t> states;
  return states;
}

std::vector<ListCall>& ListCalls() {
  static std::vector<ListCall> calls;
  return calls;
}

ProfileDirectory::ProfileDirectory(const std::string& path) {
  char buffer[XP_MAX_PATH + 1];
  previous_ = XP_ProfileDirectory(buffer);
  XP_SetProfileDirectory(path.c_str());
}

ProfileDirectory::~ProfileDirectory() { XP_SetProfileDirectory(previous_.c_str()); }

}  // namespace panes_test

static void SlotShowAlert(ViewContext*, const char* text) { panes_test::Alerts().push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

static void TestListChangeStarting(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  panes_test::ListCalls().push_back({pane, true, asynchronous, code, first, count});
}

static void TestListChangeFinished(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  panes_test::ListCalls().push_back({pane, false, asynchronous, code, first, count});
}

static void TestNotifyPaneChange(MSG_Pane* pane, bool, int32_t code, uintptr_t value) {
  panes_test::Notices().push_back({pane, code, value});
}

static void TestBiffStateChanged(int32_t state) { panes_test::BiffStates().push_back(state); }

// No document scripting hears that a window's loads are done.
static void TestPostDocumentEvent(ViewContext*, uint32_t, void (*completion)(void*), void* closure, int32_t, int) {
  if (completion) completion(closure);
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    NET_ScriptOps ops = {};
    ops.postDocumentEvent = TestPostDocumentEvent;
    NET_InstallScriptOps(ops);
  }
  {
    FE_MailOps ops = {};
    ops.notifyPaneChange = TestNotifyPaneChange;
    ops.listChangeStarting = TestListChangeStarting;
    ops.listChangeFinished = TestListChangeFinished;
    ops.biffStateChanged = TestBiffStateChanged;
    FE_InstallMailOps(ops);
  }
});
