// Interim security transition alert: the real subsystem shows its security
// dialogs (with a "show this again" choice that writes the warning
// preference back). Until they exist the kinds with a warning preference go
// on at once when it is false; every other case asks the plain question
// through the window's askConfirm, and a window that cannot ask says no.
// Weak, so the real definition replaces it.
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "security/ui/suitransition.h"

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

#include "security/ssl/sslsock.h"
#include "security/ui/suistartup.h"

// The certificate check stays the socket layer's default one (with the host
// name stored here), and no bad-certificate or client-certificate hook is
// installed: a certificate that check rejects fails the load.
__attribute__((weak)) int SUI_AttachSocketToContext(int socket, const char* host, ViewContext* context) {
  if (!context) return -1;
  SecureSocket* ss = SSOCK_FindState(socket);
  if (!ss || !ss->useSecurity || !ss->security) return -1;
  if (SSOCK_SetPeerHostName(socket, host) < 0) return -1;
  return SSOCK_SetPromptContext(socket, context);
}

// No directory look-ups of certificates yet: a request cannot start.
#include "security/ui/suicertdir.h"
__attribute__((weak)) void* SEC_StartCertDirectoryRequest(URLRecord*, ViewContext*) { return nullptr; }
__attribute__((weak)) int SEC_PollCertDirectoryRequest(void*) { return -1; }
__attribute__((weak)) int SEC_AbortCertDirectoryRequest(void*) { return -1; }

// No pre-encrypted stream is ever made yet, so none has a socket to take.
#include "security/ui/suiprenc.h"
__attribute__((weak)) void SUI_AttachPreencryptedSocket(void*, int) {}
