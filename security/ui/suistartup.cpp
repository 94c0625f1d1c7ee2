// Security start-up, run by the program's start-up once the user's
// preference files are read: it installs the secure-socket tables, opens the
// certificate database (one in memory when the file will not open) and the
// key database, hands the token layer its database table, loads the module
// list from secmodule.db, sets the key slot's password mode and the SSL
// versions of the preferences, and loads the cipher table (export policy,
// cipher preferences) and hands its enables to the SSL and S/MIME
// libraries, and takes the default personal, proxy and mail certificates
// from their preferences. An outside start-up module installed beside the
// program may take the whole start-up over.
#include "security/ui/suistartup.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtlibrary.h"
#include "runtime/xp_file.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/secrand.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suiarchive.h"
#include "security/ui/suicapages.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suicertldap.h"
#include "security/ui/suicipher.h"
#include "security/ui/suiclientauth.h"
#include "security/ui/suidownload.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suikeygen.h"
#include "security/ui/suipassword.h"
#include "security/ui/suipkcs12.h"
#include "security/ui/suipreenc.h"
#include "security/ui/suiprivilege.h"
#include "security/ui/suistatus.h"

char* SUI_KeyDBFileName(void*, int version) { return XP_FileTypePath(version == 3 ? "3" : "", XPFile_KeyDb); }

char* SUI_CertDBFileName(void*, int version) {
  const char* suffix = version == 5 ? "5" : version == 6 ? "6" : version == 7 ? "7" : "";
  return XP_FileTypePath(suffix, XPFile_CertDb);
}

int SUI_AskModeFromPref(int pref) { return pref == 1 ? -1 : pref == 2 ? 1 : 0; }

namespace {
bool gNewFilesLater = false;

void OpenCertificateDatabase() {
  // The handle is the program's default for the run.
  auto* db = new (std::nothrow) SecCertDB();
  if (!db) return;
  const int opened = gNewFilesLater ? SCERTDB_OpenDeferringNewFile(db, SUI_CertDBFileName, nullptr)
                                    : SCERTDB_Open(db, 0, SUI_CertDBFileName, nullptr);
  if (opened == 0 || SCERTDB_OpenMemoryOnly(db) == 0) {
    SCERTDB_SetDefault(db);
    return;
  }
  delete db;
}
}  // namespace

namespace {
// An outside module's start-up answers 0 when it has set the security
// services up itself.
bool OutsideModuleStartedUp() {
  char* path = XP_FileTypePath(nullptr, XPFile_SecurityModule);
  RtLibrary* library = path ? PR_LibraryOpen(path) : nullptr;
  free(path);
  if (!library) return false;
  auto init = reinterpret_cast<int (*)()>(PR_LibrarySymbol("TQ_Init", library));
  if (init && init() == 0) return true;
  PR_LibraryClose(library);
  return false;
}

// The built-in token's descriptions, as the token layer shows them.
void ConfigureTokenTexts() {
  const int ids[] = {16937, 16938, 16939, 16940, 16946, 16947, 16953, 16954};
  std::string texts[8];
  for (int i = 0; i < 8; i++) {
    const char* t = FE_MessageText(ids[i]);
    texts[i] = t ? t : "";
  }
  P11W_ConfigureInternalTexts(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str(),
                              texts[5].c_str(), texts[6].c_str(), texts[7].c_str());
}
}  // namespace

int SUI_InitRandom() { return SRAND_EnsureGlobal() == 0 ? 0 : -1; }

char* SUI_CANoticeText(const char* caName, long number) {
  std::string letters;
  for (const char* p = caName ? caName : ""; *p; p++)
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) letters += *p;
  char name[512];
  snprintf(name, sizeof name, "security.canotices.%s.notice%ld", letters.c_str(), number);
  char* text = nullptr;
  if (PREF_ReadStringCopy(name, &text) != 0) return nullptr;
  return text;
}

void SUI_Startup() {
  if (OutsideModuleStartedUp()) return;
  SSOCK_InitSecurity();
  OpenCertificateDatabase();
  SUI_InitRandom();
  if (SecKeyDB* db = gNewFilesLater ? SKEYDB_OpenDeferringNewFile(SUI_KeyDBFileName, nullptr)
                                    : SKEYDB_Open(0, SUI_KeyDBFileName, nullptr))
    SKEYDB_SetDefault(db);
  ConfigureTokenTexts();
  P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  char* modules = XP_FileTypePath(nullptr, XPFile_SecModuleDb);
  P11W_SetPasswordHook(SUI_TokenPasswordPrompt);
  // The built-in module's record and the preferences' password mode below
  // are derived again every run: for a new file they can wait.
  P11W_HoldNewModuleFile(gNewFilesLater);
  P11W_InitModuleList(modules);
  free(modules);
  int32_t ask = 0, lifetime = 30;
  PREF_ReadInt("security.ask_for_password", &ask);
  PREF_ReadInt("security.password_lifetime", &lifetime);
  if (SecSlot* slot = P11W_InternalKeySlot()) {
    P11W_SetAskPassword(slot, SUI_AskModeFromPref(ask), lifetime);
    P11W_ReleaseSlot(slot);
  }
  P11W_HoldNewModuleFile(false);
  SUI_LoadExportPolicy();
  SUI_ReadCipherPrefs();
  bool ssl2 = true, ssl3 = true;
  PREF_ReadBool("security.enable_ssl2", &ssl2);
  PREF_ReadBool("security.enable_ssl3", &ssl3);
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL2, ssl2);
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL3, ssl3);
  char* personal = nullptr;
  PREF_ReadStringCopy("security.default_personal_cert", &personal);
  SUI_SetDefaultPersonalCert(personal);
  free(personal);
  char* proxy = nullptr;
  PREF_ReadStringCopy("security.default_proxy_cert", &proxy);
  SUI_SetDefaultProxyCert(proxy);
  free(proxy);
  SUI_ApplySSLCipherPrefs();
  SUI_ApplySMIMECipherPrefs();
  SUI_InitDefaultMailCert();
  SCERT_SetNoticeCallback(
      [](const char* organization, int number, void*) { return SUI_CANoticeText(organization, number); }, nullptr);
  HDLG_RegisterModules();
  SUI_RegisterSecurityURLModule();
  SUI_RegisterSecurityAboutModule();
  SUI_RegisterPreEncConverters();
  SUI_RegisterDownloadConverters();
}

void SUI_SetNewFilesAfterStartup(bool later) { gNewFilesLater = later; }

int SUI_WriteNewDatabaseFiles() {
  int rc = 0;
  if (SecCertDB* certs = SCERTDB_GetDefault(); certs && certs->permanent) rc |= SCERTDB_MakePendingFile(certs);
  if (SecKeyDB* keys = SKEYDB_GetDefault()) rc |= SKEYDB_MakePendingFile(keys);
  rc |= P11W_WriteHeldModuleRecord();
  return rc ? -1 : 0;
}

void SUI_InstallServices() {
  FE_SecurityOps ops{};
  ops.securityTransitionAlert = SUI_SecurityTransitionAlert_;
  ops.attachSocketToContext = SUI_AttachSocketToContext_;
  ops.signProxyChallenge = SUI_SignProxyChallenge_;
  ops.flagSecurePost = SUI_FlagSecurePost_;
  ops.flagSecureHead = SUI_FlagSecureHead_;
  ops.makeStatusBlob = SUI_MakeSocketStatusBlob;
  ops.keyGenChoices = SUI_KeyGenChoices_;
  ops.keyGenForForm = SUI_KeyGenForForm_;
  ops.attachPreencryptedSocket = PREENC_SetSocket;
  ops.startCertDirectoryRequest = SUI_CertLookupStart;
  ops.pollCertDirectoryRequest = SUI_CertLookupProcess;
  ops.abortCertDirectoryRequest = SUI_CertLookupInterrupt;
  ops.pageInfoStatusText = [](int32_t status, const uint8_t* info) { return SUI_StatusText(status, info); };
  ops.pageInfoCertificateText = [](int32_t, const uint8_t* info) { return SUI_StatusBlobHtml(info); };
  // The dialog always answers the privilege manager, even when it cannot
  // be shown (then as a refusal).
  ops.requestPrivilegeFromUser = [](ViewContext* window, const char* principal, const char* details, const char* target,
                                    int isSigned) {
    SUI_ShowPrivilegeRequest(window, principal, details, target, isSigned);
    return true;
  };
  ops.privilegeRequestWindow = SUI_FrontBrowserWindow;
  ops.canEncryptDocuments = SUI_PreEncCanEncrypt;
  ops.newPreencryptedStream = [](int32_t format, void* tape, int32_t, ViewContext* context) {
    return PREENC_NewWriteStream(format, tape, nullptr, context);
  };
  ops.askImportPassword = SUI_Pkcs12AskPassword;
  ops.importPkcs12Data = SUI_Pkcs12ImportData;
  ops.showImportError = SUI_Pkcs12ImportError;
  SUI_InstallPrincipalCertServices(&ops);
  HDLG_InstallServices(&ops);
  FE_InstallSecurityOps(ops);
  SUI_InstallArchiveOps();
  // Script error pages show in the HTML alert.
  FE_ScriptingOps scripting{};
  scripting.showHTMLAlert = [](ViewContext* context, const char* html) {
    if (!context || !html) return false;
    HDLG_Alert(context, html);
    return true;
  };
  FE_InstallScriptingOps(scripting);
}
