// The warning when a window's security changes: the four kinds with a
// warning preference go on at once when it is off; otherwise the front
// end's dialog for the kind asks, and its "show again" toggle writes the
// preference back.
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fesecurity.h"
#include "security/ui/suistartup.h"

namespace {

const char* WarningPref(int kind) {
  switch (kind) {
    case SUI_SUBMIT_INSECURE: return "security.warn_submit_insecure";
    case SUI_ENTERING_SECURE: return "security.warn_entering_secure";
    case SUI_LEAVING_SECURE: return "security.warn_leaving_secure";
    case SUI_VIEWING_MIXED: return "security.warn_viewing_mixed";
    default: return nullptr;
  }
}

}  // namespace

bool SUI_SecurityTransitionAlert_(ViewContext* context, int kind) {
  const char* pref = WarningPref(kind);
  if (!pref) return FE_SecurityTransitionDialog(context, kind, nullptr) == 1;
  bool warn = true;
  if (PREF_ReadBool(pref, &warn) == 0 && !warn) return true;
  unsigned char showAgain = 1;
  bool go = FE_SecurityTransitionDialog(context, kind, &showAgain) == 1;
  if (!showAgain) {
    PREF_WriteBool(pref, false);
    PREF_SaveUserFile();
  }
  return go;
}
