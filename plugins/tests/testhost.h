// What the host's tests share: discovery as they have it (the one library
// is the test plug-in, opened and closed through the plug-in table's
// slots), the alerts the host showed, and the test plug-in's state.
#pragma once

#include "plugins/tests/testplugin.h"

#include <string>
#include <vector>

#include "plugins/npinterface.h"

struct RtLibrary;
struct RtThread;

namespace plugintest {

// A library record as discovery hands it to the host.
struct Library {
  const char* path = CV_TEST_PLUGIN;
  RtLibrary* handle = nullptr;
  NPPluginFuncs functions{};
  int loads = 0;
};
extern Library gLibrary;
// What the browser-thread slot answers when set (null: the tests' thread).
extern RtThread* gBrowserThread;

std::vector<std::string>& Alerts();
// The state of the test plug-in (held open for the whole run), or null.
CvTestState* State();

}  // namespace plugintest
