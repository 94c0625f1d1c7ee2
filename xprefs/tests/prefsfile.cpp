// The shell's save as start-up sets it up: the file it found, here the
// test's own.
#include "xprefs/tests/prefsfile.h"

#include "prefs/prefapi.h"
#include "shell/fe_front.h"

std::string xptest::prefsPath;

int fe_SaveUserPrefs() { return PREF_SaveUserFileAs(xptest::prefsPath.c_str()); }
