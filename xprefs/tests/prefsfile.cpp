// The shell's save as start-up sets it up: the file it found, here the
// test's own.
#include "xprefs/tests/prefsfile.h"

#include "prefs/prefapi.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"

std::string xptest::prefsPath;

static int TestSaveUserPrefs() { return PREF_SaveUserFileAs(xptest::prefsPath.c_str()); }

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.saveUserPrefs = TestSaveUserPrefs;
  FE_InstallShellOps(ops);
});
