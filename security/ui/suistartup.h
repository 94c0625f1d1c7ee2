// Security start-up: called by the program's start-up once the user's
// preference files are read; it opens the databases, hands the token layer
// its key-database table and loads the module list from secmodule.db.
#pragma once

struct SecCertificate;
struct ViewContext;

void SUI_Startup();
// With `later` set, SUI_Startup leaves the database files a new profile
// lacks (cert7.db, key3.db, secmodule.db) unmade, their first records in
// memory, so that the first window need not wait for their syncs; they
// are made by SUI_WriteNewDatabaseFiles, before any change is kept in one
// of them, or at shutdown, whichever comes first.
void SUI_SetNewFilesAfterStartup(bool later);
// Makes the files SUI_Startup left for later (nothing when there are
// none): 0, or -1 when one of them could not be made.
int SUI_WriteNewDatabaseFiles();
// Makes sure the security library's global random generator exists (the
// program's start-up, before the preferences): 0 or -1.
int SUI_InitRandom();
// The text of notice `number` of a certificate authority: the string
// preference "security.canotices.NAME.noticeN" with only the letters of
// the name kept (free()), or null.
char* SUI_CANoticeText(const char* caName, long number);
// At exit: closes what the start-up opened (the certificate and key
// databases); nothing of the security library is used after it.
void SUI_Shutdown();
// Puts the security user interface's calls into the security services'
// table (runtime/frontend/fesecurity.h); the program's start-up does it
// before any load.
void SUI_InstallServices();
// The security services' transition alert (SUI_SecurityTransitionAlert):
// true to go on with the load.
bool SUI_SecurityTransitionAlert_(ViewContext* context, int kind);
// Profile file names of the certificate database for a version (5, 6, 7:
// cert5.db ..., other versions cert.db); heap text or null.
char* SUI_CertDBFileName(void* arg, int version);
// Profile file names of the key database for a version (3: key3.db, other
// versions key.db); heap text or null.
char* SUI_KeyDBFileName(void* arg, int version);
// The internal key slot's ask mode for "security.ask_for_password".
int SUI_AskModeFromPref(int pref);

// The proxy's certificate from "security.default_proxy_cert": no text or
// "undefined" names none, "Select Automatically" no particular one.
void SUI_SetDefaultProxyCert(const char* text);
// The named proxy certificate (free()), or null.
char* SUI_ProxyCertNickname();
// The user's certificate that "security.default_mail_cert" names, for the
// usage, or null (SCERT_Release it).
SecCertificate* SUI_DefaultMailCert(int usage, ViewContext* context);
// 0 when that certificate exists, has an address, takes key encipherment
// and is valid now; else -1.
int SUI_CheckDefaultMailCert();
// With the preference empty: names the first user certificate for mail
// signing that has an address, and saves the preference file.
void SUI_PickDefaultMailCert();
// Start-up: picks a mail certificate when the named one is not usable.
void SUI_InitDefaultMailCert();
// A proxy's certificate challenge (base64) answered with the proxy
// certificate: the signature over SHA-1 of the challenge and 20 random
// bytes, those bytes, and the certificate's chain, each in base64 with
// blanks for line breaks, in new texts replacing the old ones. 0, or -1
// with the texts unchanged (the table's SUI_SignProxyChallenge).
int SUI_SignProxyChallenge_(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                            char** certChain);
