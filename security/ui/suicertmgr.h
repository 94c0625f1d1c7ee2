// The certificate actions of the security pages: view, verify, edit the
// trust of and delete a certificate named by its nickname. Main thread.
#pragma once

#include <cstdint>

struct SecCertDB;
struct SecCertificate;
struct ViewContext;

// Every action owns the certificate reference it is given; isDatabaseCert
// is 1 for a certificate of the database, 0 for one on a token.
using SuiCertAction = int (*)(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);

// Finds the certificate (the database first, then the tokens) and runs the
// action; when several certificates share its subject the user chooses one
// first, under the description (HTML). 0, or -1 when there is no such
// certificate.
int SUI_WithCertByNickname(SecCertDB* db, const char* nickname, const char* description, ViewContext* window,
                           SuiCertAction action, void* argument);

// The argument of the delete actions: fn(argument) runs when the action
// has ended, whatever its outcome (the record is freed then).
struct SuiDoneCallback {
  void (*fn)(void* argument);
  void* argument;
};
SuiDoneCallback* SUI_NewDoneCallback(void (*fn)(void* argument), void* argument);

int SUI_ViewPersonalCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
// argument: the usage (intptr_t) to check an e-mail certificate for.
int SUI_ViewEditMailCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
int SUI_ViewMessageCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
// argument: a SuiDoneCallback (or null).
int SUI_DeletePersonalCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
int SUI_DeleteCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
int SUI_DeleteMailCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
int SUI_EditCertTrust(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
// argument: the usage (intptr_t) to verify for.
int SUI_VerifyCert(SecCertificate* cert, ViewContext* window, int isDatabaseCert, void* argument);
// The text of one verification problem (tests).
char* SUI_VerifyProblemText(SecCertificate* cert, int32_t error);
