// Interim security transition alert: the real subsystem shows its security
// dialogs (with a "show this again" choice that writes the warning
// preference back). Until they exist the kinds with a warning preference go
// on at once when it is false; every other case asks the plain question
// through the window's askConfirm, and a window that cannot ask says no.
// Weak, so the real definition replaces it.
#include "security/ui/suitransition.h"

#include "prefs/prefapi.h"
#include "shell/viewcontext.h"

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
      return "The information you submit is insecure and could be observed\nby a third party while in transit.\n\nContinue?";
    case SUI_ENTERING_SECURE: return "You are about to view a secure document.\n\nContinue?";
    case SUI_LEAVING_SECURE:
      return "You are about to leave a secure document. The documents that\nfollow are not secure.\n\nContinue?";
    case SUI_VIEWING_MIXED:
      return "This secure document contains insecure items that will not be\nshown.\n\nContinue?";
    case SUI_REDIRECT_FROM_SECURE:
      return "The secure document you asked for sends you on to an insecure\ndocument.\n\nContinue?";
    default: return "The security of this document has changed.\n\nContinue?";
  }
}

}  // namespace

__attribute__((weak)) bool SUI_SecurityTransitionAlert(ViewContext* context, int kind) {
  if (const char* pref = WarningPref(kind)) {
    bool warn = true;
    if (PREF_ReadBool(pref, &warn) == 0 && !warn) return true;
  }
  if (!context || !context->ops || !context->ops->askConfirm) return false;
  return context->ops->askConfirm(context, Question(kind)) != 0;
}

// Interim HTML dialogs: the real ones load their template from the message
// texts and show it in a window of its own. Until they exist no template can
// be made, so no HTML dialog is ever shown. Weak, so the real definitions
// replace these.
#include "security/ui/suihtmldlg.h"

__attribute__((weak)) HtmlDialogTemplate* HDLG_NewTemplate(XPMessageId) { return nullptr; }
__attribute__((weak)) void HDLG_SetTemplateArg(HtmlDialogTemplate*, int, const char*) {}
__attribute__((weak)) void HDLG_Show(ViewContext*, const HtmlDialogDescriptor*, XPMessageId, HtmlDialogTemplate*,
                                     void*) {}

// Interim proxy signing: the real subsystem signs a "fortezzaproxy"
// challenge with the user's token. There is no token yet, so every
// challenge fails and the proxy's refusal shows. Weak, so the real
// definition replaces it.
#include "security/ui/suiproxy.h"

__attribute__((weak)) int SUI_SignProxyChallenge(ViewContext*, const char*, char**, char**, char**) { return -1; }

// Interim security start-up: the real one also loads an outside start-up
// module, opens the certificate database (a memory-only one with the
// built-in roots when the file will not open), configures the built-in
// token's texts, installs the password prompt and reads the cipher, SSL and
// certificate preferences. Until those exist it does only what the token
// layer needs: the random generator, the key database (whose open fails
// until it is built), the token's database table, the module list from
// secmodule.db and the key slot's password mode. Weak, so the real
// definitions replace these.
#include "security/ui/suistartup.h"

#include <cstdlib>

#include "runtime/xp_file.h"
#include "security/ssl/keydb.h"
#include "security/token/p11wrap.h"
#include "security/token/secrand.h"

__attribute__((weak)) char* SUI_KeyDBFileName(void*, int version) {
  return XP_FileTypePath(version == 3 ? "3" : "", XPFile_KeyDb);
}

__attribute__((weak)) int SUI_AskModeFromPref(int pref) { return pref == 1 ? -1 : pref == 2 ? 1 : 0; }

__attribute__((weak)) void SUI_Startup() {
  SRAND_EnsureGlobal();
  if (SecKeyDB* db = SKEYDB_Open(0, SUI_KeyDBFileName, nullptr)) SKEYDB_SetDefault(db);
  P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  char* modules = XP_FileTypePath(nullptr, XPFile_SecModuleDb);
  P11W_InitModuleList(modules);
  free(modules);
  int32_t ask = 0, lifetime = 30;
  PREF_ReadInt("security.ask_for_password", &ask);
  PREF_ReadInt("security.password_lifetime", &lifetime);
  if (SecSlot* slot = P11W_InternalKeySlot()) {
    P11W_SetAskPassword(slot, SUI_AskModeFromPref(ask), lifetime);
    P11W_ReleaseSlot(slot);
  }
}

// No directory look-ups of certificates yet: a request cannot start.
#include "security/ui/suicertdir.h"
__attribute__((weak)) void* SEC_StartCertDirectoryRequest(URLRecord*, ViewContext*) { return nullptr; }
__attribute__((weak)) int SEC_PollCertDirectoryRequest(void*) { return -1; }
__attribute__((weak)) int SEC_AbortCertDirectoryRequest(void*) { return -1; }

// No pre-encrypted stream is ever made yet, so none has a socket to take.
#include "security/ui/suiprenc.h"
__attribute__((weak)) void SUI_AttachPreencryptedSocket(void*, int) {}
