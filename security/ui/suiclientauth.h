// Client certificates: which personal certificate a secure socket sends
// when its server asks for one. The default personal certificate setting
// picks one unasked; otherwise the sockets wait (held, as for a server
// certificate problem) on one choice dialog per server certificate, and the
// answer continues every waiting socket. Main thread.
#pragma once

#include <string>
#include <vector>

struct SecCaNameList;
struct SecCertificate;
struct SecPrivateKey;
struct ViewContext;

// "security.default_personal_cert": the texts of "Ask Every Time" (mode 0)
// and "Select Automatically" (mode 1), anything else the nickname to use
// (mode 2); no text is mode 0.
void SUI_SetDefaultPersonalCert(const char* text);
int SUI_DefaultPersonalCertMode();
// The nickname of mode 2 ("" otherwise).
const std::string& SUI_DefaultPersonalCertNickname();
// The server's acceptable authorities as name texts; a name sent without
// its own SEQUENCE header is read as if it had one.
std::vector<std::string> SUI_CANamesToText(const SecCaNameList* names);
// The SSL layer's client-certificate hook (arg: the window): 0 with a
// certificate and its key, -2 while the user chooses, -1 to go on without.
int SUI_GetClientAuthData(void* arg, int fd, const SecCaNameList* caNames, SecCertificate** cert, SecPrivateKey** key);
// Holds the socket on its server's certificate and, for the first one,
// asks which certificate to send: -2 held, -1 not (a HEAD request, no
// dialog).
int SUI_AskClientCert(ViewContext* window, int fd, const std::vector<std::string>& caNames);
// Finds cert's key and chain and continues every socket waiting on
// serverCert with them; without either they are failed. 0 or -1.
int SUI_SendClientCert(ViewContext* window, SecCertificate* cert, SecCertificate* serverCert);
// Every socket waiting on serverCert goes on with cert and key (both null:
// without a certificate); the list empties.
void SUI_ContinueClientAuth(SecCertificate* serverCert, SecCertificate* cert, SecPrivateKey* key);
// Sockets waiting on a server certificate (tests).
int SUI_ClientAuthWaiterCount(SecCertificate* serverCert);
