// The security table, its defaults (the stand-ins of what the security user
// interface does not install yet, all here) and the thin functions callers
// reach it by.
#include "runtime/frontend/fesecurity.h"

#include "runtime/frontend/feservice.h"

namespace {

// Connects the network, mail, layout and editor code with the security user interface above it,
// through one table of function pointers. The public functions forward their arguments unchecked
// and hand back the slot's result, along with ownership of any returned text or object. Where
// nothing is installed, the defaults give the refusing or failing answer of each call, so a
// missing interface never looks like consent or success. Replacing a slot affects the next call
// through it.
void NotInstalled(const char* slot) { FE_ReportMissingSlot(slot); }

// False stops the load: without a dialog the user cannot agree to the transition.
bool DefaultTransitionAlert(ViewContext*, int) {
  NotInstalled("SUI_SecurityTransitionAlert");
  return false;
}
// -1 is the same answer as for a socket that cannot be prepared, so callers need no separate case
// for a missing interface.
int DefaultAttachSocket(int, const char*, ViewContext*) {
  NotInstalled("SUI_AttachSocketToContext");
  return -1;
}
void DefaultAttachPreencrypted(void*, int) { NotInstalled("SUI_AttachPreencryptedSocket"); }
void DefaultFlagSecurePost(int) { NotInstalled("SUI_FlagSecurePost"); }
void DefaultFlagSecureHead(int) { NotInstalled("SUI_FlagSecureHead"); }
// Null with level 0 is the full "not secure" answer. The level is set too, because a caller may
// look at it without testing the blob; level itself may be null.
uint8_t* DefaultMakeStatusBlob(int, int* level) {
  NotInstalled("SUI_MakeStatusBlob");
  if (level) *level = 0;
  return nullptr;
}
// The three string slots are left unwritten, so after a non-zero result a caller must neither read
// nor free them unless it set them beforehand.
int DefaultSignProxyChallenge(ViewContext*, const char*, char**, char**, char**) {
  NotInstalled("SUI_SignProxyChallenge");
  return -1;
}
// Null means the request could not start, so there is no state to poll or abort.
void* DefaultStartCertDirectory(URLRecord*, ViewContext*) {
  NotInstalled("SEC_StartCertDirectoryRequest");
  return nullptr;
}
// A poll takes 0 as not finished and 1 as finished. -1 is neither, so a polling loop ends with a
// failure; 0 here would keep it going for ever.
int DefaultPollCertDirectory(void*) {
  NotInstalled("SEC_PollCertDirectoryRequest");
  return -1;
}
int DefaultAbortCertDirectory(void*) {
  NotInstalled("SEC_AbortCertDirectoryRequest");
  return -1;
}
// A null template ends the usual sequence of new, set arguments, show and free at its first step.
// The later defaults accept null as well, since they ignore their arguments.
HtmlDialogTemplate* DefaultNewTemplate(XPMessageId) {
  NotInstalled("HDLG_NewTemplate");
  return nullptr;
}
void DefaultSetTemplateArg(HtmlDialogTemplate*, int, const char*) { NotInstalled("HDLG_SetTemplateArg"); }
// Null says that no dialog opened, so the reply callback will not come. The template still belongs
// to the caller, who frees it as after a successful show.
HtmlDialogState* DefaultShow(ViewContext*, const HtmlDialogDescriptor*, XPMessageId, HtmlDialogTemplate*, void*) {
  NotInstalled("HDLG_Show");
  return nullptr;
}
void DefaultFreeTemplate(HtmlDialogTemplate*) { NotInstalled("HDLG_FreeTemplate"); }
const char** DefaultKeyGenChoices(const char*, const char*) {
  NotInstalled("SUI_KeyGenChoices");
  return nullptr;
}
// 0 means nothing was started and the form is not sent. Returning 1 would leave the submission
// waiting for a key that nobody makes; result is not touched.
int DefaultKeyGenForForm(ViewContext*, void*, const char*, const char*, const char*, const char*, char**) {
  NotInstalled("SUI_KeyGenForForm");
  return 0;
}
char* DefaultPageInfoStatusText(int32_t, const uint8_t*) {
  NotInstalled("SUI_PageInfoStatusText");
  return nullptr;
}
char* DefaultPageInfoCertificateText(int32_t, const uint8_t*) {
  NotInstalled("SUI_PageInfoCertificateText");
  return nullptr;
}

// False tells the requester that no dialog was opened. With true it would wait for an answer that
// never reaches the privilege manager.
bool DefaultRequestPrivilege(ViewContext*, const char*, const char*, const char*, int) {
  NotInstalled("SUI_RequestPrivilegeFromUser");
  return false;
}
ViewContext* DefaultPrivilegeRequestWindow() {
  NotInstalled("SUI_PrivilegeRequestWindow");
  return nullptr;
}

// Sets *failed as well as returning null, so a caller that checks only the flag also sees the
// failure. The flag pointer may be null.
char* DefaultPrincipalCertAttribute(int32_t, int32_t, const uint8_t*, size_t, bool* failed) {
  NotInstalled("SUI_PrincipalCertAttribute");
  if (failed) *failed = true;
  return nullptr;
}
bool DefaultSavePrincipalCert(int32_t, const uint8_t*, size_t) {
  NotInstalled("SUI_SavePrincipalCert");
  return false;
}
// Asked at every chrome refresh of an editor: answers no without a word.
bool DefaultCanEncryptDocuments() { return false; }
// With no stream there is nothing to write to, so the caller must test for null before writing the
// document.
NetStream* DefaultNewPreencryptedStream(int32_t, void*, int32_t, ViewContext*) {
  NotInstalled("SUI_NewPreencryptedStream");
  return nullptr;
}
// Null is also what a real prompt gives when it yields no password, so the import stops here
// without reaching the data.
SecDatum* DefaultAskImportPassword(XPMessageId, ViewContext*, int) {
  NotInstalled("SUI_AskImportPassword");
  return nullptr;
}
int DefaultImportPkcs12Data(ViewContext*, SecSlot*, const uint8_t*, uint32_t, const SecDatum*) {
  NotInstalled("SUI_ImportPkcs12Data");
  return -1;
}
void DefaultShowImportError(ViewContext*) { NotInstalled("SUI_ShowImportError"); }

// The order is that of the fields in FE_SecurityOps, where attachPreencryptedSocket comes third,
// ahead of the two flag slots. Neighbours such as flagSecurePost and flagSecureHead, poll and
// abort, or the two page-information texts have equal types, so the compiler cannot catch a swap.
// A new slot needs its entry at the same position here, in the struct and in kSlotNames.
constexpr FE_SecurityOps kDefaults = {
    DefaultTransitionAlert,
    DefaultAttachSocket,
    DefaultAttachPreencrypted,
    DefaultFlagSecurePost,
    DefaultFlagSecureHead,
    DefaultMakeStatusBlob,
    DefaultSignProxyChallenge,
    DefaultStartCertDirectory,
    DefaultPollCertDirectory,
    DefaultAbortCertDirectory,
    DefaultNewTemplate,
    DefaultSetTemplateArg,
    DefaultShow,
    DefaultFreeTemplate,
    DefaultKeyGenChoices,
    DefaultKeyGenForForm,
    DefaultPageInfoStatusText,
    DefaultPageInfoCertificateText,
    DefaultRequestPrivilege,
    DefaultPrivilegeRequestWindow,
    DefaultPrincipalCertAttribute,
    DefaultSavePrincipalCert,
    DefaultCanEncryptDocuments,
    DefaultNewPreencryptedStream,
    DefaultAskImportPassword,
    DefaultImportPkcs12Data,
    DefaultShowImportError,
};

// In slot order.
constexpr const char* kSlotNames[] = {
    "SUI_SecurityTransitionAlert",
    "SUI_AttachSocketToContext",
    "SUI_AttachPreencryptedSocket",
    "SUI_FlagSecurePost",
    "SUI_FlagSecureHead",
    "SUI_MakeStatusBlob",
    "SUI_SignProxyChallenge",
    "SEC_StartCertDirectoryRequest",
    "SEC_PollCertDirectoryRequest",
    "SEC_AbortCertDirectoryRequest",
    "HDLG_NewTemplate",
    "HDLG_SetTemplateArg",
    "HDLG_Show",
    "HDLG_FreeTemplate",
    "SUI_KeyGenChoices",
    "SUI_KeyGenForForm",
    "SUI_PageInfoStatusText",
    "SUI_PageInfoCertificateText",
    "SUI_RequestPrivilegeFromUser",
    "SUI_PrivilegeRequestWindow",
    "SUI_PrincipalCertAttribute",
    "SUI_SavePrincipalCert",
    "SUI_CanEncryptDocuments",
    "SUI_NewPreencryptedStream",
    "SUI_AskImportPassword",
    "SUI_ImportPkcs12Data",
    "SUI_ShowImportError",
};

// Filled at compile time, so code that runs in static constructors can call or install before this
// file's own dynamic initialisation.
constinit FE_SecurityOps g_services = kDefaults;
// Gets both the live table and the constant defaults, so the two can be compared slot by slot,
// with kSlotNames giving the name at the same index.
FE_ServiceRecord g_record("FE_SecurityOps", "runtime/frontend/fesecurity.cpp", &g_services, &kDefaults, kSlotNames);

}  // namespace

// Copies function pointers only, so the functions must outlive the table's use; a slot left null
// in ops keeps what it had.
void FE_InstallSecurityOps(const FE_SecurityOps& ops, const char* by) { FE_InstallSlots(g_services, ops, by); }
// A plain struct copy that undoes every install, a test's doubles and the real interface alike.
void FE_ResetSecurityOps() { g_services = kDefaults; }

bool SUI_SecurityTransitionAlert(ViewContext* context, int kind) {
  return g_services.securityTransitionAlert(context, kind);
}
int SUI_AttachSocketToContext(int socket, const char* host, ViewContext* context) {
  return g_services.attachSocketToContext(socket, host, context);
}
void SUI_FlagSecurePost(int socket) { g_services.flagSecurePost(socket); }
void SUI_FlagSecureHead(int socket) { g_services.flagSecureHead(socket); }
// The block returned is the caller's to free(); level is passed on as given, null included.
uint8_t* SUI_MakeStatusBlob(int socket, int* level) { return g_services.makeStatusBlob(socket, level); }
void SUI_AttachPreencryptedSocket(void* converterData, int socket) {
  g_services.attachPreencryptedSocket(converterData, socket);
}
int SUI_SignProxyChallenge(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                           char** certChain) {
  return g_services.signProxyChallenge(context, challenge, signature, clientRandom, certChain);
}
// The returned pointer is opaque here and is the handle that the poll and abort calls take.
void* SEC_StartCertDirectoryRequest(URLRecord* record, ViewContext* context) {
  return g_services.startCertDirectoryRequest(record, context);
}
int SEC_PollCertDirectoryRequest(void* request) { return g_services.pollCertDirectoryRequest(request); }
int SEC_AbortCertDirectoryRequest(void* request) { return g_services.abortCertDirectoryRequest(request); }
HtmlDialogTemplate* HDLG_NewTemplate(XPMessageId id) { return g_services.newTemplate(id); }
void HDLG_SetTemplateArg(HtmlDialogTemplate* dialogTemplate, int n, const char* text) {
  g_services.setTemplateArg(dialogTemplate, n, text);
}
HtmlDialogState* HDLG_Show(ViewContext* context, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                           HtmlDialogTemplate* dialogTemplate, void* callerData) {
  return g_services.show(context, descriptor, title, dialogTemplate, callerData);
}
void HDLG_FreeTemplate(HtmlDialogTemplate* dialogTemplate) { g_services.freeTemplate(dialogTemplate); }
const char** SUI_KeyGenChoices(const char* keyType, const char* pqgList) {
  return g_services.keyGenChoices(keyType, pqgList);
}
// result has to stay valid after this returns 1, because the value is stored there only once the
// key has been made.
int SUI_KeyGenForForm(ViewContext* window, void* submitter, const char* label, const char* challenge,
                      const char* keyType, const char* pqgList, char** result) {
  return g_services.keyGenForForm(window, submitter, label, challenge, keyType, pqgList, result);
}

char* SUI_PageInfoStatusText(int32_t status, const uint8_t* info) {
  return g_services.pageInfoStatusText(status, info);
}
char* SUI_PageInfoCertificateText(int32_t status, const uint8_t* info) {
  return g_services.pageInfoCertificateText(status, info);
}

// True means only that the question was asked. The user's decision arrives later through the
// privilege manager, not through this result.
bool SUI_RequestPrivilegeFromUser(ViewContext* window, const char* principal, const char* details, const char* target,
                                  int isSigned) {
  return g_services.requestPrivilegeFromUser(window, principal, details, target, isSigned);
}
ViewContext* SUI_PrivilegeRequestWindow() { return g_services.privilegeRequestWindow(); }

// Null alone does not say why; failed is what marks a certificate that was not found.
char* SUI_PrincipalCertAttribute(int32_t archive, int32_t attribute, const uint8_t* key, size_t keyLength,
                                 bool* failed) {
  return g_services.principalCertAttribute(archive, attribute, key, keyLength, failed);
}
bool SUI_SavePrincipalCert(int32_t cert, const uint8_t* key, size_t keyLength) {
  return g_services.savePrincipalCert(cert, key, keyLength);
}
// Its default answers false without a report, unlike the others, because the question is asked
// again at each chrome refresh.
bool SUI_CanEncryptDocuments() { return g_services.canEncryptDocuments(); }
NetStream* SUI_NewPreencryptedStream(int32_t format, void* tape, int32_t flag, ViewContext* context) {
  return g_services.newPreencryptedStream(format, tape, flag, context);
}
SecDatum* SUI_AskImportPassword(XPMessageId prompt, ViewContext* window, int confirm) {
  return g_services.askImportPassword(prompt, window, confirm);
}
// The password is the plain text item, such as the one from SUI_AskImportPassword, and it remains
// the caller's to wipe and release.
int SUI_ImportPkcs12Data(ViewContext* window, SecSlot* slot, const uint8_t* data, uint32_t length,
                         const SecDatum* password) {
  return g_services.importPkcs12Data(window, slot, data, length, password);
}
void SUI_ShowImportError(ViewContext* window) { g_services.showImportError(window); }
