// Certificates, revocation answers and revocation lists that arrive as
// documents of their own content types: their streams collect the bytes
// and, at the end, import the certificate, tell the user what the answer
// says, or check and store the list. Main thread.
#pragma once

#include <cstdint>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// "certificate stream" for converter values 1 (authority: the New
// Certificate Authority assistant asks how far to trust it), 2 (server:
// nothing is kept), 3 (user: stored on the token that holds its key) and
// 4 (e-mail: asked, then kept).
NetStream* SUI_NewCertStream(OutputFormat format, void* kind, URLRecord* url, ViewContext* window);
// "revocation stream": the first '0' or '1' of the whole document decides
// the alert (-8165 valid, -8164 not valid, -8163 no digit at all).
NetStream* SUI_NewRevocationStream(OutputFormat format, void* ignored, URLRecord* url, ViewContext* window);
// "crl stream": a CRL (converter value 1) or compromised key list (0),
// kept only when its issuer's certificate is known and its signature
// verifies with it; stored with the load's address as its URL.
NetStream* SUI_NewCrlStream(OutputFormat format, void* kind, URLRecord* url, ViewContext* window);
// The revocation answer stream's verdict over the bytes so far: -8165,
// -8164 or -8163.
int32_t SUI_RevocationVerdict(const char* bytes, int32_t length);
// The page of stored revocation lists (view, edit the address, reload,
// delete): -2 when it opened, -1 when not.
int SUI_ShowCrlList(ViewContext* window);
// 0 when at least one revocation list is stored, else -1.
int SUI_HaveCrls();
// Registers the three for their content types (start-up).
void SUI_RegisterDownloadConverters();
