// The preference file the tests' shell double saves to.
#pragma once

#include <string>

namespace xptest {
extern std::string prefsPath;
}
