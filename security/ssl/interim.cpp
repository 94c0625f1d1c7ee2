// ---- Interim SSL protocols ----
// The real protocols run the SSL 2.0 and 3.0 handshakes (with the session
// cache), form records with the negotiated ciphers and read them back. Until
// they exist no handshake can start: both starts fail with -12268 (SSL
// disabled), so a secure connection ends with an error before any byte is
// sent, and nothing is ever sent or gathered on a secure socket.
#include "security/ssl/sslproto.h"
#include "security/token/secerr.h"

__attribute__((weak)) int SV2_ClientStart(SecureSocket*) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
__attribute__((weak)) int SV2_ServerStart(SecureSocket*) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
__attribute__((weak)) int SV2_SendClear(SecureSocket*, const uint8_t*, int, int) {
  return SERR_Set(SSLERR_SSL_DISABLED), -1;
}
__attribute__((weak)) int SSL_GatherRecord(SecureSocket*, int) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
__attribute__((weak)) int SSL3_SendCloseNotify(SecureSocket*) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
