// The password obscuring moved to the preferences (prefs/prefobscure.h),
// which it serves; this header stays until no file includes it.
#pragma once

#include "prefs/prefobscure.h"
