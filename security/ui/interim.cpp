// Interim security transition alert: the real subsystem shows its security
// dialogs (with a "show this again" choice that writes the warning
// preference back). Until they exist the kinds with a warning preference go
// on at once when it is false; every other case asks the plain question
// through the window's askConfirm, and a window that cannot ask says no.
// Start-up installs it in the security services' table.
#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/viewcontext.h"
#include "security/ui/suiint.h"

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

const char* Question(int kind) {
  switch (kind) {
    case SUI_SUBMIT_FROM_SECURE:
      return "This form was on a secure page, but it will be sent over an\ninsecure connection.\n\nContinue?";
    case SUI_SUBMIT_INSECURE:
      return "The information you submit is insecure and could be observed\nby a third party while in "
             "transit.\n\nContinue?";
    case SUI_ENTERING_SECURE: return "You are about to view a secure document.\n\nContinue?";
    case SUI_LEAVING_SECURE:
      return "You are about to leave a secure document. The documents that\nfollow are not secure.\n\nContinue?";
    case SUI_VIEWING_MIXED: return "This secure document contains insecure items that will not be\nshown.\n\nContinue?";
    case SUI_REDIRECT_FROM_SECURE:
      return "The secure document you asked for sends you on to an insecure\ndocument.\n\nContinue?";
    default: return "The security of this document has changed.\n\nContinue?";
  }
}

}  // namespace

bool sui_InterimTransitionAlert(ViewContext* context, int kind) {
  if (const char* pref = WarningPref(kind)) {
    bool warn = true;
    if (PREF_ReadBool(pref, &warn) == 0 && !warn) return true;
  }
  if (!context || !context->ops || !context->ops->askConfirm) return false;
  return context->ops->askConfirm(context, Question(kind)) != 0;
}

// No proxy signing yet: that slot of the security services' table keeps
// its failing default.
