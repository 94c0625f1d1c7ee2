/*
 * Installs the front-end slots the host's plug-in tests run on, through an FE_AtStart object
 * rather than a call from each test. The scan slot finds nothing, so a test registers gLibrary
 * with the host itself. The load slot then opens that library, passes the browser table to
 * NP_Initialize and returns the function table the plug-in filled. State() opens the same path
 * separately and reads the plug-in's record through its exported entry.
 */
#include "plugins/tests/testhost.h"

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtlibrary.h"
#include "runtime/rtthread.h"

namespace plugintest {

Library gLibrary;
RtThread* gBrowserThread = nullptr;

std::vector<std::string>& Alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}

CvTestState* State() {
  // Looked up on the first call only; a failed open or a missing symbol is kept as null as well.
  static CvTestState* state = [] {
    RtLibrary* lib = PR_LibraryOpen(CV_TEST_PLUGIN);
    auto f = lib ? reinterpret_cast<CvTestStateFunc>(PR_LibrarySymbol("cvtest_State", lib)) : nullptr;
    return f ? f() : nullptr;
  }();
  return state;
}

namespace {

const FE_AtStart kDiscovery([] {
  FE_PluginOps ops{};
  ops.scanPlugins = [] {};
  ops.loadPluginLibrary = [](void* library, NPBrowserFuncs* browser) -> NPPluginFuncs* {
    auto* l = static_cast<Library*>(library);
    if (!l->handle && !(l->handle = PR_LibraryOpen(l->path))) return nullptr;
    auto init = reinterpret_cast<NP_InitializeFunc>(PR_LibrarySymbol("NP_Initialize", l->handle));
    if (!init || init(browser, &l->functions) != 0) return nullptr;
    ++l->loads;
    return &l->functions;
  };
  ops.unloadPluginLibrary = [](void* library) {
    auto* l = static_cast<Library*>(library);
    auto shutdown = reinterpret_cast<NP_ShutdownFunc>(PR_LibrarySymbol("NP_Shutdown", l->handle));
    if (shutdown) shutdown();
    // The handle stays set, so a later load skips the open and runs NP_Initialize again.
    return --l->loads;
  };
  ops.pluginGetValue = [](void*, int variable, void*) -> int16_t { return variable == 1 || variable == 2 ? 0 : 9; };
  FE_InstallPluginOps(ops);
  FE_AlertOps alerts{};
  alerts.showAlert = [](ViewContext*, const char* text) { Alerts().push_back(text); };
  FE_InstallAlertOps(alerts);
  FE_EventOps events{};
  // The thread the tests run on, unless a test names another.
  events.browserThread = [] {
    static RtThread* main = PR_ThreadSelf();
    return gBrowserThread ? gBrowserThread : main;
  };
  FE_InstallEventOps(events);
});

}  // namespace

}  // namespace plugintest
