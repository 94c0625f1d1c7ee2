// Filled in the program by security/ui/suistartup.cpp.
// The security services lower layers call up to: what the network library
// and the mail protocols ask before a secure socket connects, the security
// transition question of the load engine and layout, the HTML dialogs of the
// font broker's page, proxy signing, pre-encrypted streams and certificate
// directory look-ups, and the grant dialog of the privilege manager. The security user interface sits above every
// caller; it installs its slots at start-up (SUI_InstallServices), and a test installs its own doubles. A slot nobody
// installed logs its name and fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/xp_msg.h"

struct ViewContext;
struct URLRecord;
struct HtmlDialogState;
struct HtmlDialogTemplate;
struct NetStream;
struct SecDatum;
struct SecSlot;

// ---- Security transitions -------------------------------------------------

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

// ---- Secure sockets -------------------------------------------------------

// Prepares a secure socket for a window before it connects: the host name
// for the certificate name check (a URL or host, with or without port) and
// the window for prompts. -1 without a context or on a socket without SSL.
int SUI_AttachSocketToContext(int socket, const char* host, ViewContext* context);
// Called just before a request goes out on a secure socket: a request with
// a body (POST, PUT) and a HEAD request are told apart from others, for the
// post warning and so that a HEAD request never opens a certificate dialog.
void SUI_FlagSecurePost(int socket);
void SUI_FlagSecureHead(int socket);
// The security status of a secure socket whose handshake finished, as the
// block URL records, caches and history keep (free()), with the level (0
// not secure, 1 high grade, 2 medium grade); null when not secure.
uint8_t* SUI_MakeStatusBlob(int socket, int* level);
// Gives the converter data of a "preencrypted stream" the socket its data
// comes from.
void SUI_AttachPreencryptedSocket(void* converterData, int socket);
// The answer to a "fortezzaproxy" proxy challenge: 0 on success, with new
// strings in the three slots; non-zero on failure.
int SUI_SignProxyChallenge(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                           char** certChain);

// ---- Certificate look-ups in a directory ----------------------------------
// Run as a load of an internal-certldap: address so that the window shows
// it as busy. The request's state, or null when it cannot start; a poll
// answers 0 not finished, 1 finished, anything else a failure status.
void* SEC_StartCertDirectoryRequest(URLRecord* record, ViewContext* context);
int SEC_PollCertDirectoryRequest(void* request);
int SEC_AbortCertDirectoryRequest(void* request);

// ---- HTML dialogs ---------------------------------------------------------
// A dialog whose body is HTML made from a message-text template with
// numbered arguments ("%0%", "%1%", ...), with a row of buttons and a reply
// callback that receives the submitted fields.

// Button codes of a reply (and the bits of a descriptor's button set).
inline constexpr int32_t kHtmlDialogCancel = 1;
inline constexpr int32_t kHtmlDialogContinue = 2;
inline constexpr int32_t kHtmlDialogOK = 4;
inline constexpr int32_t kHtmlDialogNext = 8;
inline constexpr int32_t kHtmlDialogBack = 16;
inline constexpr int32_t kHtmlDialogFinish = 32;
inline constexpr int32_t kHtmlDialogSearch = 64;
inline constexpr int32_t kHtmlDialogMoreInfo = 128;

// reply alternates field names and values; count is the number of strings.
// 0 closes the dialog, anything else keeps it open. The texts live only
// during the call.
using HtmlDialogReply = int32_t (*)(HtmlDialogState* state, char** reply, int32_t count, int32_t button);

// Static, the caller's.
struct HtmlDialogDescriptor {
  int32_t buttons;  // button set: 1, 2, 3, 4, 5, 65 or 133
  HtmlDialogReply reply;
  int32_t width;
  int32_t height;
};

// The template of a message text (texts holding "%-cont-%" join the next
// ones), its argument array sized from the highest placeholder; null when it
// cannot be made.
HtmlDialogTemplate* HDLG_NewTemplate(XPMessageId id);
void HDLG_SetTemplateArg(HtmlDialogTemplate* dialogTemplate, int n, const char* text);
// Opens the dialog for the window, sized from the descriptor (clamped to the
// screen, centred on the window). The template stays the caller's. The open
// dialog, or null.
HtmlDialogState* HDLG_Show(ViewContext* context, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                           HtmlDialogTemplate* dialogTemplate, void* callerData);
// Frees a template and its arguments.
void HDLG_FreeTemplate(HtmlDialogTemplate* dialogTemplate);

// ---- Key generation in forms ---------------------------------------------

// The key-size labels a key-generation element offers for its key type and
// PQG list: a new null-terminated array (free() the array, not the labels),
// null when nothing can be offered.
const char** SUI_KeyGenChoices(const char* keyType, const char* pqgList);
// At submission of a form whose key-generation element has no key yet:
// starts the generation of a key of the chosen label's size (the dialog
// that asks for the token). 1 when it started: the submission waits, and
// once the key is made *result holds the element's value (a heap text) and
// the form of `submitter` is submitted again (fe_SubmitFormOf). 0 when
// nothing was started; the submission is then not sent.
int SUI_KeyGenForForm(ViewContext* window, void* submitter, const char* label, const char* challenge,
                      const char* keyType, const char* pqgList, char** result);

// ---- The page-information page ---------------------------------------------

// The security line and the certificate line of a cached copy from its
// security status and information: new texts (free()) or null. The first
// is plain text, the second HTML.
char* SUI_PageInfoStatusText(int32_t status, const uint8_t* info);
char* SUI_PageInfoCertificateText(int32_t status, const uint8_t* info);

// ---- Privilege requests of page code -----------------------------------------

// Asks the user whether the principal may have the target (details: an HTML
// option list of its parts), in a dialog of the window; browser thread. The
// answer goes to the privilege manager (PM_SetUserAnswer). False when no
// dialog was asked for, so that the requester does not wait for an answer.
bool SUI_RequestPrivilegeFromUser(ViewContext* window, const char* principal, const char* details, const char* target,
                                  int isSigned);
// The window a privilege request from page code is asked in: the frontmost
// browser window, or null when there is none.
ViewContext* SUI_PrivilegeRequestWindow();

// ---- Certificates of Java principals -----------------------------------------

// A text (free()) of the certificate whose database key is key: attribute 1
// subject, 2 issuer, 3 serial number, 4 expiry day, 5 display nickname, 6
// MD5 fingerprint. Only certificates outside an archive (archive 0) are
// known. Null with *failed set when there is none.
char* SUI_PrincipalCertAttribute(int32_t archive, int32_t attribute, const uint8_t* key, size_t keyLength,
                                 bool* failed);
// Keeps the certificate whose database key is key, under its display
// nickname; false when it cannot (cert is not used).
bool SUI_SavePrincipalCert(int32_t cert, const uint8_t* key, size_t keyLength);

// ---- Pre-encrypted documents and PKCS #12 data of page scripts ----------------

// The stream that encrypts what is written to it and, completed, writes the
// document with its header into file 0 of the editor's tape (a tape file
// system, or null for the converter of the format). Null when it cannot be
// made.
NetStream* SUI_NewPreencryptedStream(int32_t format, void* tape, int32_t flag, ViewContext* context);
// Asks the window for the password protecting data to import (the prompt's
// message id; confirm asks twice): a new item (SDATUM_WipeRelease(item, 1)),
// or null with the reason in the security library's last error.
SecDatum* SUI_AskImportPassword(XPMessageId prompt, ViewContext* window, int confirm);
// Imports PKCS #12 data given in memory into the token of slot with the
// password (the text, not its PKCS #12 form); only a nickname already taken
// is asked. 0, or -1 with the reason in the last error.
int SUI_ImportPkcs12Data(ViewContext* window, SecSlot* slot, const uint8_t* data, uint32_t length,
                         const SecDatum* password);
// The alert an import shows for the last error (nothing for a cancel).
void SUI_ShowImportError(ViewContext* window);

// ---- The table ------------------------------------------------------------

// One slot per call above, in that order.
struct FE_SecurityOps {
  bool (*securityTransitionAlert)(ViewContext* context, int kind);
  int (*attachSocketToContext)(int socket, const char* host, ViewContext* context);
  void (*attachPreencryptedSocket)(void* converterData, int socket);
  void (*flagSecurePost)(int socket);
  void (*flagSecureHead)(int socket);
  uint8_t* (*makeStatusBlob)(int socket, int* level);
  int (*signProxyChallenge)(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                            char** certChain);
  void* (*startCertDirectoryRequest)(URLRecord* record, ViewContext* context);
  int (*pollCertDirectoryRequest)(void* request);
  int (*abortCertDirectoryRequest)(void* request);
  HtmlDialogTemplate* (*newTemplate)(XPMessageId id);
  void (*setTemplateArg)(HtmlDialogTemplate* dialogTemplate, int n, const char* text);
  HtmlDialogState* (*show)(ViewContext* context, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                           HtmlDialogTemplate* dialogTemplate, void* callerData);
  void (*freeTemplate)(HtmlDialogTemplate* dialogTemplate);
  const char** (*keyGenChoices)(const char* keyType, const char* pqgList);
  int (*keyGenForForm)(ViewContext* window, void* submitter, const char* label, const char* challenge,
                       const char* keyType, const char* pqgList, char** result);
  char* (*pageInfoStatusText)(int32_t status, const uint8_t* info);
  char* (*pageInfoCertificateText)(int32_t status, const uint8_t* info);
  bool (*requestPrivilegeFromUser)(ViewContext* window, const char* principal, const char* details, const char* target,
                                   int isSigned);
  ViewContext* (*privilegeRequestWindow)();
  char* (*principalCertAttribute)(int32_t archive, int32_t attribute, const uint8_t* key, size_t keyLength,
                                  bool* failed);
  bool (*savePrincipalCert)(int32_t cert, const uint8_t* key, size_t keyLength);
  bool (*canEncryptDocuments)();
  NetStream* (*newPreencryptedStream)(int32_t format, void* tape, int32_t flag, ViewContext* context);
  SecDatum* (*askImportPassword)(XPMessageId prompt, ViewContext* window, int confirm);
  int (*importPkcs12Data)(ViewContext* window, SecSlot* slot, const uint8_t* data, uint32_t length,
                          const SecDatum* password);
  void (*showImportError)(ViewContext* window);
};

// Whether a security token that can perform the document cipher is there:
// the editor offers to save a page encrypted only then. Nobody installed: no.
bool SUI_CanEncryptDocuments();

// Installs the non-null slots of ops (start-up only).
void FE_InstallSecurityOps(const FE_SecurityOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetSecurityOps();
