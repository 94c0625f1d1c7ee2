// Central configuration against nginx: the script runs, may lock settings
// and define ProxyConfig.FindProxyForURL, and is kept; a server that never
// answers holds start-up for about the configured time; a failed fetch
// without the saved copy allowed refuses every later load.
#include "tests/support/nginx_fixture.h"
#include "tests/support/slotsnapshot.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "httptest.h"
#include "net/netautoadmin.h"
#include "net/netbuiltin.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  uint32_t id;
  Clock::time_point due;
  FE_TimerCallback fn;
  void* closure;
};
std::vector<Timer> g_timers;
uint32_t g_next = 1;
ViewContext* g_background = nullptr;

void Pump() {
  NET_PollConnections(-1, 2);
  auto now = Clock::now();
  for (size_t i = 0; i < g_timers.size(); ++i)
    if (g_timers[i].due <= now) {
      Timer t = g_timers[i];
      g_timers.erase(g_timers.begin() + static_cast<long>(i));
      t.fn(t.closure);
      return;
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class AutoAdmin : public nettest::HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterBuiltinConverters();
    NET_AutoAdminReset();
    XP_SetProfileDirectory(profile.path().c_str());
    g_timers.clear();
    FE_EventOps ev = {};
    ev.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t ms) {
      g_timers.push_back({g_next, Clock::now() + std::chrono::milliseconds(ms), fn, closure});
      return g_next++;
    };
    ev.timerRemove = [](uint32_t id) {
      for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
        if (it->id == id) {
          g_timers.erase(it);
          return true;
        }
      return false;
    };
    ev.pumpEventsOnce = Pump;
    FE_InstallEventOps(ev);
    g_background = &window.cx;
    FE_WindowOps w = {};
    w.backgroundContext = [] { return g_background; };
    FE_InstallWindowOps(w);
    PREF_WriteDefaultInt("autoadmin.refresh_interval", 0);
    PREF_WriteDefaultBool("autoadmin.failover_to_cached", true);
  }
  void TearDown() override {
    NET_AutoAdminReset();
    PREF_ClearUserPref("autoadmin.global_config_url");
    PREF_WriteDefaultString("autoadmin.global_config_url", "");
    XP_SetProfileDirectory(nullptr);
    HTTPTest::TearDown();
  }
  std::string Saved() const { return cvtest::ReadFile(profile / "failover.jsc"); }
  cvtest::TempDir profile{"admin"};
  cvtest::SlotSnapshot slots;  // the timers and the background window are this suite's
};

const char kScript[] =
    "var ProxyConfig = {};\n"
    "ProxyConfig.FindProxyForURL = function(url, host) { return 'DIRECT'; };\n"
    "PrefConfig.defaultPref('autoadmin.test.value', 0);\n"
    "PrefConfig.lockPref('autoadmin.test.value', 7);\n";

TEST_F(AutoAdmin, TheScriptRunsLocksAndTakesOverProxiesAndIsKept) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::WriteFile(nginx.root() + "/config.js", kScript);
  PREF_WriteDefaultString("autoadmin.global_config_url", (nginx.url() + "/config.js").c_str());
  EXPECT_FALSE(NET_AutoAdminProxyActive());
  NET_AutoAdminLoad();
  EXPECT_TRUE(NET_AutoAdminProxyActive());
  int32_t value = 0;
  EXPECT_EQ(PREF_ReadInt("autoadmin.test.value", &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(PREF_HasLock("autoadmin.test.value"));
  EXPECT_EQ(Saved(), kScript);
  struct stat st;
  ASSERT_EQ(stat((profile / "failover.jsc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AutoAdmin, AServerThatNeverAnswersHoldsStartUpForTheTimeOutThenTheSavedCopyRuns) {
  // Accepts and never answers.
  int port = cvtest::FreePort();
  cvtest::Process silent;
  ASSERT_TRUE(
      silent.Start({"python3", "-c",
                    "import socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)"
                    "\ns.bind(('127.0.0.1'," +
                        std::to_string(port) + "))\ns.listen(4)\nc=[]\nwhile 1: c.append(s.accept())\n"},
                   "", {}, true));
  ASSERT_TRUE(cvtest::WaitForPort(port));
  cvtest::WriteFile(profile / "failover.jsc", "PrefConfig.defaultPref('autoadmin.test.cached', true);\n");
  PREF_WriteDefaultString("autoadmin.global_config_url",
                          ("http://127.0.0.1:" + std::to_string(port) + "/c.js").c_str());
  PREF_WriteDefaultInt("autoadmin.timeout", 5);
  PREF_WriteDefaultBool("autoadmin.failover_answer", true);  // no question
  auto start = Clock::now();
  NET_AutoAdminLoad();
  double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 30.0);
  EXPECT_TRUE(PREF_BoolValue("autoadmin.test.cached"));
}

TEST_F(AutoAdmin, WithoutTheSavedCopyAllowedAFailedFetchRefusesEveryLaterLoad) {
  PREF_WriteDefaultBool("autoadmin.failover_to_cached", false);
  PREF_WriteDefaultString("autoadmin.global_config_url",
                          ("http://127.0.0.1:" + std::to_string(cvtest::FreePort()) + "/c.js").c_str());
  // The refusal lasts for the process: seen in a child.
  EXPECT_EXIT(
      {
        NET_AutoAdminLoad();
        URLRecord* r = NET_AllocURLRecord("http://127.0.0.1:1/", 0);
        int status = NET_BeginURLLoad(r, FO_PRESENT, &window.cx, nettest::RecordExit);
        exit(status == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Going online again fetches the configuration again: the server's newer
// script takes over.
TEST_F(AutoAdmin, GoingOnlineAgainFetchesTheConfigurationAgain) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::WriteFile(nginx.root() + "/config.js", kScript);
  PREF_WriteDefaultString("autoadmin.global_config_url", (nginx.url() + "/config.js").c_str());
  PREF_WriteBool("network.online", true);
  NET_AutoAdminLoad();
  int32_t value = 0;
  ASSERT_EQ(PREF_ReadInt("autoadmin.test.value", &value), 0);
  ASSERT_EQ(value, 7);
  cvtest::WriteFile(nginx.root() + "/config.js", "PrefConfig.lockPref('autoadmin.test.value', 9);\n");
  // Later fetches run in a main window.
  window.cx.type = VC_Browser;
  XP_ContextListAdd(&window.cx);
  PREF_WriteBool("network.online", false);
  PREF_WriteBool("network.online", true);
  for (int i = 0; i < 10000 && value != 9; ++i) {
    Pump();
    PREF_ReadInt("autoadmin.test.value", &value);
  }
  EXPECT_EQ(value, 9);
  EXPECT_EQ(Saved(), "PrefConfig.lockPref('autoadmin.test.value', 9);\n");
  XP_ContextListRemove(&window.cx);
  PREF_ClearUserPref("network.online");
}

}  // namespace
