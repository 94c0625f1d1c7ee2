// Certificate policy and status buttons. Each button is a form posted to an
// internal address that carries the certificate's DER; the load of that
// address comes back here, finds the certificate in the default database
// and opens the page its extensions name. The page opens from a 0 ms timer
// so that it never starts inside the load that asked for it.
#include "security/ui/suicapages.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/neterror.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "security/ssl/cert.h"
#include "security/token/secb64.h"

// Turns a certificate's address extensions into buttons, and a press of a button into a page. The
// certificate itself travels in the form's action as base64; after the post, SecurityLoad hands
// the address to SUI_HandleSecurityURL, which decodes that text and looks the certificate up
// again, so no pointer has to outlive the page with the button. The extension is then read a
// second time to build the target, which a PendingOpen carries to OpenLater. Posts reach this code
// only once SUI_RegisterSecurityURLModule has installed the module.
const char kSuiCAPageAddress[] = "https://www.corvanis.org/security/certificate-authorities.html";

namespace {

// Extension tags of the certificate library.
constexpr int kExtRevocationURL = 63;
constexpr int kExtCARevocationURL = 64;
constexpr int kExtCAPolicyURL = 68;

const char kRevokePrefix[] = "internal-security-cert-revoke";  // 29 characters
const char kPolicyPrefix[] = "internal-security-cert-policy";

char* RevocationURL(SecCertificate* cert) {
  return SCERT_GetExtensionUrl(cert, kExtRevocationURL, kExtCARevocationURL);
}
char* PolicyURL(SecCertificate* cert) { return SCERT_GetExtensionUrl(cert, kExtCAPolicyURL, 0); }

// Takes ownership of url and uses it only as proof that the extension exists. The address is not
// written into the form; it is read from the certificate again after the post.
char* Form(SecCertificate* cert, char* url, const char* prefix, XPMessageId label) {
  if (!url) return nullptr;
  free(url);
  char* der = SUI_CertDerBase64(cert);
  if (!der) return nullptr;
  std::string form = std::string("<form action=\"") + prefix + ":" + der +
                     "\" method=post><input type=submit value=\"" + FE_MessageText(label) + "\"></form>";
  free(der);
  return strdup(form.c_str());
}

// Owns the record from SUI_HandleSecurityURL until OpenLater runs; the window is only borrowed.
struct PendingOpen {
  URLRecord* record;
  ViewContext* window;
};

void OpenLater(void* closure) {
  auto* p = static_cast<PendingOpen*>(closure);
  // The window may have closed while the timer waited.
  if (p->window && XP_IsContextRegistered(p->window)) FE_OpenURLInContext(p->window, p->record);
  // Released whether or not the page was opened, so a closed window does not leak the record.
  NET_ReleaseURLRecord(p->record);
  delete p;
}

int SecurityLoad(ConnectionEntry* e) {
  SUI_HandleSecurityURL(e->record, e->context);
  // The load yields no document of its own: it ends at once as interrupted, and the page comes
  // from the timer.
  e->status = NET_INTERRUPTED;
  return -1;
}
int OnlyEnd(ConnectionEntry*) { return -1; }
void NoInterrupt(ConnectionEntry*, bool) {}
const NetProtocolModule kSecurityModule = {SecurityLoad, OnlyEnd, NoInterrupt, nullptr};

}  // namespace

char* SUI_CertDerBase64(SecCertificate* cert) {
  if (!cert || !cert->derCert.data) return nullptr;
  char* text = SB64_Encode(cert->derCert.data, cert->derCert.len);
  if (!text) return nullptr;
  // One line: the text goes into an address.
  char* out = text;
  // Squeezes line breaks out in place. The write position never passes the read position, so
  // "AB\r\nCD" becomes "ABCD" in the same buffer.
  for (const char* p = text; *p; p++)
    if (*p != '\n' && *p != '\r') *out++ = *p;
  *out = '\0';
  return text;
}

char* SUI_CertSerialHex(SecCertificate* cert) {
  if (!cert) return nullptr;
  const SecDatum& serial = cert->serialNumber;
  // The skip stops one byte before the end, so bytes 00 00 still give "00", while 00 8f 01 gives
  // "8f01".
  uint32_t i = 0;
  while (i + 1 < serial.len && serial.data[i] == 0) i++;
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  for (; i < serial.len; i++) {
    hex += kDigits[serial.data[i] >> 4];
    hex += kDigits[serial.data[i] & 15];
  }
  // A serial number of length zero never enters the loop and reads as "00" as well.
  if (hex.empty()) hex = "00";
  return strdup(hex.c_str());
}

char* SUI_CertStatusForm(SecCertificate* cert) {
  return cert ? Form(cert, RevocationURL(cert), kRevokePrefix, 16641) : nullptr;
}

char* SUI_CertPolicyForm(SecCertificate* cert) {
  return cert ? Form(cert, PolicyURL(cert), kPolicyPrefix, 16640) : nullptr;
}

char* SUI_CertPolicyButtons(SecCertificate* cert) {
  char* status = SUI_CertStatusForm(cert);
  char* policy = SUI_CertPolicyForm(cert);
  if (!status && !policy) return nullptr;
  std::string html = "<table><tr><td>";
  if (status) html += status;
  if (status && policy) html += "</td><td>";
  if (policy) html += policy;
  html += "</td></tr></table>";
  free(status);
  free(policy);
  return strdup(html.c_str());
}

void SUI_HandleSecurityURL(URLRecord* record, ViewContext* context) {
  const char* address = record ? record->address : nullptr;
  if (!address || strncasecmp(address, "internal-security-cert-", 23) != 0) return;
  const char* colon = strchr(address, ':');
  SecCertDB* db = SCERTDB_GetDefault();
  if (!colon || !db) return;
  uint32_t length = 0;
  uint8_t* der = SB64_Decode(colon + 1, &length);
  if (!der) return;
  SecDatum item{};
  item.data = der;
  item.len = length;
  // Only a certificate found in the default database goes further; for any other the request ends
  // with no page.
  SecCertificate* cert = SCERTDB_LookupByDer(db, &item);
  free(der);
  if (!cert) return;
  bool revoke = strncasecmp(address, kRevokePrefix, 29) == 0;
  std::string target;
  if (revoke) {
    char* url = RevocationURL(cert);
    char* serial = url ? SUI_CertSerialHex(cert) : nullptr;
    // The serial follows the address with no separator: an address ending in "?" and the serial 8f
    // 01 give one ending in "?8f01". The extension must therefore end where the number is to
    // start.
    if (url && serial) target = std::string(url) + serial;
    free(url);
    free(serial);
  } else if (strncasecmp(address, kPolicyPrefix, 29) == 0) {
    if (char* url = PolicyURL(cert)) {
      target = url;
      free(url);
    }
  }
  SCERT_Release(cert);
  if (target.empty()) return;
  URLRecord* next = NET_AllocURLRecord(target.c_str(), 0);
  if (!next) return;
  // A policy page gets a named window; a status page keeps the record's own target.
  if (!revoke) {
    free(next->windowTarget);
    next->windowTarget = strdup("_CA_POLICY");
  }
  // From here the record belongs to pending. If the allocation fails nothing else would release
  // it, hence the release below.
  auto* pending = new (std::nothrow) PendingOpen{next, context};
  if (!pending) {
    NET_ReleaseURLRecord(next);
    return;
  }
  FE_TimerAdd(OpenLater, pending, 0);
}

int SUI_OpenCAPage(ViewContext* context) {
  URLRecord* record = NET_AllocURLRecord(kSuiCAPageAddress, 0);
  if (!record) return -1;
  if (context) {
    free(record->windowTarget);
    record->windowTarget = strdup("_CA_PAGE");
  }
  // Without a context the request goes through some main window and the record carries no
  // "_CA_PAGE" name.
  int status = FE_OpenURLInContext(context ? context : XP_SomeMainContext(), record);
  NET_ReleaseURLRecord(record);
  return status;
}

void SUI_RegisterSecurityURLModule() { NET_SetProtocolModule(URL_SECURITY_HANDLER, &kSecurityModule); }
