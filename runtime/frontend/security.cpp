// The security services' table and the thin calls through it: the table
// starts at the defaults, and the security user interface replaces them at
// start-up.
#include "runtime/frontend/security.h"

#include "runtime/frontend/slots.h"

namespace {

// Sends the calls for transition alerts, socket attachment, proxy signing, certificate directory
// requests and HTML dialogs through function pointers in g_services. That table begins as a copy
// of kDefaults, whose entries report their public name and, where they return something, answer
// false, -1 or null. Installing overlays a caller's non-null slots, and resetting restores the
// defaults. No slot ever becomes null, so the forwarders call without a check.
void NotInstalled(const char* slot) { FE_SlotNotInstalled(slot); }

bool DefaultTransitionAlert(ViewContext*, int) {
  NotInstalled("SUI_SecurityTransitionAlert");
  return false;
}
int DefaultAttachSocket(int, const char*, ViewContext*) {
  NotInstalled("SUI_AttachSocketToContext");
  return -1;
}
void DefaultAttachPreencrypted(void*, int) { NotInstalled("SUI_AttachPreencryptedSocket"); }
// The three output strings are not written, so the -1 is the caller's only sign that they hold
// nothing new.
int DefaultSignProxyChallenge(ViewContext*, const char*, char**, char**, char**) {
  NotInstalled("SUI_SignProxyChallenge");
  return -1;
}
void* DefaultStartCertDirectory(URLRecord*, ViewContext*) {
  NotInstalled("SEC_StartCertDirectoryRequest");
  return nullptr;
}
// The request is ignored, so the null that DefaultStartCertDirectory returns can be passed here,
// and to the abort below, without harm.
int DefaultPollCertDirectory(void*) {
  NotInstalled("SEC_PollCertDirectoryRequest");
  return -1;
}
int DefaultAbortCertDirectory(void*) {
  NotInstalled("SEC_AbortCertDirectoryRequest");
  return -1;
}
HtmlDialogTemplate* DefaultNewTemplate(XPMessageId) {
  NotInstalled("HDLG_NewTemplate");
  return nullptr;
}
// Does not touch the template, so the null from DefaultNewTemplate can pass through here and
// DefaultShow.
void DefaultSetTemplateArg(HtmlDialogTemplate*, int, const char*) { NotInstalled("HDLG_SetTemplateArg"); }
void DefaultShow(ViewContext*, const HtmlDialogDescriptor*, XPMessageId, HtmlDialogTemplate*, void*) {
  NotInstalled("HDLG_Show");
}

// Matched to the members of SecurityServices by position. DefaultPollCertDirectory and
// DefaultAbortCertDirectory share a signature, so exchanging them would compile and send polls to
// the abort slot.
constexpr SecurityServices kDefaults = {
    DefaultTransitionAlert,    DefaultAttachSocket,      DefaultAttachPreencrypted, DefaultSignProxyChallenge,
    DefaultStartCertDirectory, DefaultPollCertDirectory, DefaultAbortCertDirectory, DefaultNewTemplate,
    DefaultSetTemplateArg,     DefaultShow,
};

// The writable copy that calls go through; kDefaults itself stays unchanged for later resets.
SecurityServices g_services = kDefaults;

template <typename Slot>
void Take(Slot& slot, Slot from) {
  // A null leaves the slot's present function in place, which keeps the forwarders free of null
  // checks.
  if (from) slot = from;
}

}  // namespace

// Gives the constant defaults, not the table in use, so installs never show in it. Passing the
// result to FE_InstallSecurityServices puts every default back, but unlike a reset it does not
// forget the reports.
const SecurityServices& FE_DefaultSecurityServices() { return kDefaults; }

void FE_InstallSecurityServices(const SecurityServices& s) {
  Take(g_services.securityTransitionAlert, s.securityTransitionAlert);
  Take(g_services.attachSocketToContext, s.attachSocketToContext);
  Take(g_services.attachPreencryptedSocket, s.attachPreencryptedSocket);
  Take(g_services.signProxyChallenge, s.signProxyChallenge);
  // Start hands out an untyped pointer, and poll and abort take one, so a table replacing one of
  // the three should replace them together.
  Take(g_services.startCertDirectoryRequest, s.startCertDirectoryRequest);
  Take(g_services.pollCertDirectoryRequest, s.pollCertDirectoryRequest);
  Take(g_services.abortCertDirectoryRequest, s.abortCertDirectoryRequest);
  Take(g_services.newTemplate, s.newTemplate);
  Take(g_services.setTemplateArg, s.setTemplateArg);
  Take(g_services.show, s.show);
}

void FE_ResetSecurityServices() {
  g_services = kDefaults;
  // Reports are printed once per slot, so they must be forgotten for a restored default to name
  // itself again.
  FE_ForgetSlotReports();
}

bool SUI_SecurityTransitionAlert(ViewContext* context, int kind) {
  return g_services.securityTransitionAlert(context, kind);
}
int SUI_AttachSocketToContext(int socket, const char* host, ViewContext* context) {
  return g_services.attachSocketToContext(socket, host, context);
}
void SUI_AttachPreencryptedSocket(void* converterData, int socket) {
  g_services.attachPreencryptedSocket(converterData, socket);
}
int SUI_SignProxyChallenge(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                           char** certChain) {
  return g_services.signProxyChallenge(context, challenge, signature, clientRandom, certChain);
}
void* SEC_StartCertDirectoryRequest(URLRecord* record, ViewContext* context) {
  return g_services.startCertDirectoryRequest(record, context);
}
int SEC_PollCertDirectoryRequest(void* request) { return g_services.pollCertDirectoryRequest(request); }
int SEC_AbortCertDirectoryRequest(void* request) { return g_services.abortCertDirectoryRequest(request); }
HtmlDialogTemplate* HDLG_NewTemplate(XPMessageId id) { return g_services.newTemplate(id); }
void HDLG_SetTemplateArg(HtmlDialogTemplate* dialogTemplate, int n, const char* text) {
  g_services.setTemplateArg(dialogTemplate, n, text);
}
void HDLG_Show(ViewContext* context, const HtmlDialogDescriptor* descriptor, XPMessageId title,
               HtmlDialogTemplate* dialogTemplate, void* callerData) {
  g_services.show(context, descriptor, title, dialogTemplate, callerData);
}
