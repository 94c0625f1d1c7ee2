// Server certificate problems: the hooks every secure socket of a window
// gets before it connects, the held sockets per certificate while the user
// decides, the dialogs that ask, and the certificate viewer. Main thread.
#pragma once

#include <cstdint>
#include <string>

struct ViewContext;
struct SecCertificate;

// The secure socket's hooks and host name for the window: 0, or -1 without
// a context or on a socket without SSL.
int SUI_AttachSocketToContext_(int socket, const char* host, ViewContext* context);
// The certificate check: the library's check for SSL server use, the host
// name without port, and the post warning (-12275) for a request with a body
// to a site whose SSL trust carries the warn bit.
int SUI_AuthCertificate(void* certDb, int fd, int checkSignature, int isServer);
// The bad-certificate hook: -2 holds the handshake while a dialog asks, -1
// fails it.
int SUI_BadCertHandler(void* window, int fd);
void SUI_ResumeHeldSockets(SecCertificate* cert, ViewContext* window);
void SUI_ReleaseHeldSockets(SecCertificate* cert);
void SUI_ShowCertificate(ViewContext* window, SecCertificate* cert);
// What SUI_FlagSecurePost and SUI_FlagSecureHead of the security table do.
void SUI_FlagSecurePost_(int socket);
void SUI_FlagSecureHead_(int socket);
// The held sockets of a certificate (tests).
int SUI_HeldSocketCount(SecCertificate* cert);
// The certificates accepted for this session are let go (at exit).
void SUI_ForgetSessionCertificates();
// Pieces the client-certificate choice shares: whether the socket's
// request is a HEAD request; failing a held socket (its load sees the
// failure); going on with a held socket's load; the site's name and the
// socket's cipher as the dialogs show them.
bool SUI_IsHeadRequest(int socket);
void SUI_FailHeldSocket(int socket);
void SUI_ResumeSocketLoad(int socket);
std::string SUI_SiteName(int socket, SecCertificate* cert);
void SUI_SocketCipher(int socket, std::string* grade, std::string* name, std::string* bits);
