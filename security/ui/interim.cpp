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

// Interim security start-up: the real one also loads an outside start-up
// module, configures the built-in token's texts, installs the password
// prompt, loads the export policy and the cipher preferences, and applies
// the personal, proxy and mail certificate preferences. Until those exist it
// installs the secure-socket tables, opens the certificate database (one in
// memory when the file will not open) and the key database, hands the token
// layer its database table, loads the module list from secmodule.db, sets
// the key slot's password mode and the SSL versions of the preferences, and
// turns on the SSL cipher suites of the built-in policy. Weak, so the real
// definitions replace these.
#include <cstdlib>
#include <new>

#include "runtime/xp_file.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/smime.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/secrand.h"
#include "security/ui/suistartup.h"

__attribute__((weak)) char* SUI_KeyDBFileName(void*, int version) {
  return XP_FileTypePath(version == 3 ? "3" : "", XPFile_KeyDb);
}

__attribute__((weak)) char* SUI_CertDBFileName(void*, int version) {
  const char* suffix = version == 5 ? "5" : version == 6 ? "6" : version == 7 ? "7" : "";
  return XP_FileTypePath(suffix, XPFile_CertDb);
}

__attribute__((weak)) int SUI_AskModeFromPref(int pref) { return pref == 1 ? -1 : pref == 2 ? 1 : 0; }

namespace {
// The SSL rows of the cipher table: preference and cipher id.
struct CipherPref {
  const char* pref;
  int id;
};
const CipherPref kSslCipherPrefs[] = {
    {"security.ssl2.rc4_128", 0xFF01},
    {"security.ssl2.rc2_128", 0xFF03},
    {"security.ssl2.des_ede3_192", 0xFF07},
    {"security.ssl2.des_64", 0xFF06},
    {"security.ssl2.rc4_40", 0xFF02},
    {"security.ssl2.rc2_40", 0xFF04},
    {"security.ssl3.fortezza_fortezza_sha", 0x001D},
    {"security.ssl3.fortezza_rc4_sha", 0x001E},
    {"security.ssl3.rsa_rc4_128_md5", 0x0004},
    {"security.ssl3.rsa_fips_des_ede3_sha", 0xFEFF},
    {"security.ssl3.rsa_des_ede3_sha", 0x000A},
    {"security.ssl3.rsa_fips_des_sha", 0xFEFE},
    {"security.ssl3.rsa_des_sha", 0x0009},
    {"security.ssl3.rsa_1024_rc4_56_sha", 0x0064},
    {"security.ssl3.rsa_1024_des_cbc_sha", 0x0062},
    {"security.ssl3.rsa_rc4_40_md5", 0x0003},
    {"security.ssl3.rsa_rc2_40_md5", 0x0006},
    {"security.ssl3.fortezza_null_sha", 0x001C},
    {"security.ssl3.rsa_null_md5", 0x0001},
};

// The built-in policy allows every row; a row is on only when its
// preference says so.
// The S/MIME ciphers in the order of preference the list commits.
const CipherPref kSmimeCipherPrefs[] = {
    {"security.smime.fortezza", SMIME_FORTEZZA}, {"security.smime.des_ede3", SMIME_DES_EDE3},
    {"security.smime.rc2_128", SMIME_RC2_128},   {"security.smime.des", SMIME_DES},
    {"security.smime.rc2_64", SMIME_RC2_64},     {"security.smime.rc2_40", SMIME_RC2_40},
};

void ApplyCipherEnables() {
  SSOCK_ApplyBuiltinPolicy();
  for (const CipherPref& row : kSslCipherPrefs) {
    bool on = false;
    if (PREF_ReadBool(row.pref, &on) != 0) on = false;
    SSOCK_EnableCipher(row.id, on);
  }
  // Without these no S/MIME message can be decrypted or encrypted.
  SMIME_ApplyPolicy();
  for (const CipherPref& row : kSmimeCipherPrefs) {
    bool on = false;
    if (PREF_ReadBool(row.pref, &on) != 0) on = false;
    SMIME_EnableCipher(row.id, on);
    SMIME_SetPreference(row.id, on);
  }
  SMIME_SetPreference(SMIME_COMMIT, 1);
}

void OpenCertificateDatabase() {
  // The handle is the program's default for the run.
  auto* db = new (std::nothrow) SecCertDB();
  if (!db) return;
  if (SCERTDB_Open(db, 0, SUI_CertDBFileName, nullptr) == 0 || SCERTDB_OpenMemoryOnly(db) == 0) {
    SCERTDB_SetDefault(db);
    return;
  }
  delete db;
}
}  // namespace

__attribute__((weak)) void SUI_Startup() {
  SSOCK_InitSecurity();
  OpenCertificateDatabase();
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
  bool ssl2 = true, ssl3 = true;
  PREF_ReadBool("security.enable_ssl2", &ssl2);
  PREF_ReadBool("security.enable_ssl3", &ssl3);
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL2, ssl2);
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL3, ssl3);
  ApplyCipherEnables();
}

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

// Interim policy texts: the real security library names the policy it loaded
// from its policy file. Until then the names come from the built-in policy
// record of the SSL tables: "domestic" when it allows a bulk cipher of the
// domestic class, else "export", and the allowed SSL 3.0 bulk ciphers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "security/ssl/sslciph.h"
#include "security/ui/suipolicy.h"

namespace {

template <typename F>
void ForAllowedBulk(F f) {
  SslPolicyIterator* it = SSOCK_NewPolicyIterator(1);
  for (int id = SSOCK_PolicyNext(it); id >= 0; id = SSOCK_PolicyNext(it))
    if (id < SSL2_CIPHER_BASE)
      if (const SecSuiteDef* suite = SSOCK_FindSuite(static_cast<uint16_t>(id)))
        if (const SecBulkCipherDef* bulk = SSOCK_BulkCipher(suite->bulk)) f(bulk);
  SSOCK_FreePolicyIterator(it);
}

}  // namespace

__attribute__((weak)) const char* SEC_PolicyName(int) {
  bool domestic = false;
  ForAllowedBulk([&](const SecBulkCipherDef* bulk) { domestic |= bulk->exportClass == 1; });
  return domestic ? "domestic" : "export";
}

__attribute__((weak)) char* SEC_PolicyCipherList() {
  std::string list;
  ForAllowedBulk([&](const SecBulkCipherDef* bulk) {
    if (!bulk->name || bulk->mechanism == 0xFFFFFFFFu) return;
    std::string item = std::string(bulk->name) + ", ";
    if (list.find(item) != 0 && list.find(", " + item) == std::string::npos) list += item;
  });
  return strdup(list.c_str());
}
