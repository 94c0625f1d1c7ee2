// The policy and status buttons of certificate descriptions, the internal
// addresses their forms post to, and the certificate-authority list page.
#pragma once

struct SecCertificate;
struct URLRecord;
struct ViewContext;

// "<table><tr><td>" + the status form and/or the policy form; null when the
// certificate names neither a revocation nor a policy address (free()).
char* SUI_CertPolicyButtons(SecCertificate* cert);
// The two forms alone (free()), or null.
char* SUI_CertStatusForm(SecCertificate* cert);
char* SUI_CertPolicyForm(SecCertificate* cert);
// A load of an "internal-security-" address: the certificate's status or
// policy page opens in the window after the current load.
void SUI_HandleSecurityURL(URLRecord* record, ViewContext* context);
// The certificate-authority list page in the window (named "_CA_PAGE"), or
// a new one; the open request's status.
int SUI_OpenCAPage(ViewContext* context);
// The serial number in lower-case hexadecimal without leading zero bytes
// (one byte at least); the DER as one line of base64. Heap texts, or null.
char* SUI_CertSerialHex(SecCertificate* cert);
char* SUI_CertDerBase64(SecCertificate* cert);
// The address of the certificate-authority list page.
extern const char kSuiCAPageAddress[];
// The protocol module of the "internal-security-" addresses (start-up).
void SUI_RegisterSecurityURLModule();
