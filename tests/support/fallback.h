// The program's compiled-in fallback resources, for tests of window code
// below the shell that check what the windows show (link shell/fallback.cpp
// into the test binary). Test code only.
#pragma once

#include "shell/shellint.h"

namespace cvtest {
inline const char* const* FallbackResources() { return fe_fallbackResources; }
}  // namespace cvtest
