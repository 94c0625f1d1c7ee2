// The user's default certificates: the one a proxy's certificate challenge
// is answered with, and the one signed and encrypted mail goes out under.
// The mail certificate is read from its preference at each use; one is
// picked for the user when the preference is empty.
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "security/ssl/cert.h"
#include "security/ui/suistartup.h"

namespace {

constexpr int kSelectAutomatically = 17552;
constexpr uint32_t kKeyEncipherment = 0x20;
constexpr const char* kMailCertPref = "security.default_mail_cert";

std::string g_proxyNickname;
bool g_proxyNamed = false;

std::string MailCertNickname() {
  char* text = nullptr;
  std::string nickname;
  if (PREF_ReadStringCopy(kMailCertPref, &text) == 0 && text) nickname = text;
  free(text);
  return nickname;
}

}  // namespace

void SUI_SetDefaultProxyCert(const char* text) {
  g_proxyNickname.clear();
  g_proxyNamed = false;
  if (!text || std::string(text) == "undefined") return;
  g_proxyNickname = text;
  const char* automatic = FE_MessageText(kSelectAutomatically);
  g_proxyNamed = !automatic || g_proxyNickname != automatic;
}

char* SUI_ProxyCertNickname() {
  const char* automatic = FE_MessageText(kSelectAutomatically);
  if (!g_proxyNamed || (automatic && g_proxyNickname == automatic)) return nullptr;
  return strdup(g_proxyNickname.c_str());
}

SecCertificate* SUI_DefaultMailCert(int usage, ViewContext* context) {
  std::string nickname = MailCertNickname();
  SecCertDB* db = SCERTDB_GetDefault();
  if (nickname.empty() || !db) return nullptr;
  return SCERTDB_FindUserCert(db, nickname.c_str(), usage, 0, context);
}

int SUI_CheckDefaultMailCert() {
  SecCertificate* cert = SUI_DefaultMailCert(SCERT_USAGE_EMAIL_SIGNER, nullptr);
  if (!cert) return -1;
  // A certificate that cannot take encrypted mail, or whose subject the
  // database has flagged, is no default.
  SecSubjectIndex* subject = cert->subjectList;
  bool usable = cert->emailAddress && *cert->emailAddress && (cert->keyUsage & kKeyEncipherment) &&
                !(subject && subject->entry && subject->entry->flags != 0) && SCERT_CheckValidityNow(cert) == 0;
  SCERT_Release(cert);
  return usable ? 0 : -1;
}

void SUI_PickDefaultMailCert() {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !MailCertNickname().empty()) return;
  SecCertRing* list = SCERTDB_ListUserCerts(db, SCERT_USAGE_EMAIL_SIGNER, 1, 1, nullptr);
  if (!list) return;
  auto* head = reinterpret_cast<SecCertRingNode*>(list);
  for (SecCertRingNode* n = list->next; n != head; n = n->next) {
    SecCertificate* cert = n->cert;
    if (!cert->emailAddress || !*cert->emailAddress || !cert->nickname) continue;
    PREF_WriteString(kMailCertPref, cert->nickname);
    PREF_SaveUserFile();
    break;
  }
  SCERT_FreeList(list);
}

void SUI_InitDefaultMailCert() {
  if (SUI_CheckDefaultMailCert() != 0) SUI_PickDefaultMailCert();
}
