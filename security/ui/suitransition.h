// Security transition alerts: what the load engine asks before a page load
// crosses between secure and insecure documents.
#pragma once

struct ViewContext;

enum SuiTransition : int {
  SUI_SUBMIT_FROM_SECURE = 1,    // a form on a secure page posts insecurely
  SUI_SUBMIT_INSECURE = 2,       // "security.warn_submit_insecure"
  SUI_ENTERING_SECURE = 3,       // "security.warn_entering_secure"
  SUI_LEAVING_SECURE = 4,        // "security.warn_leaving_secure"
  SUI_VIEWING_MIXED = 5,         // "security.warn_viewing_mixed"
  SUI_REDIRECT_FROM_SECURE = 6,  // leaving a secure page through a redirect
  SUI_STATUS_CHANGED = 7,
};

// True to go on with the load.
bool SUI_SecurityTransitionAlert(ViewContext* context, int kind);
