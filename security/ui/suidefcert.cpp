// The user's default certificates: the one a proxy's certificate challenge
// is answered (and signed) with, and the one signed and encrypted mail goes out under.
// The mail certificate is read from its preference at each use; one is
// picked for the user when the preference is empty.
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "security/ssl/cert.h"
#include "security/token/p11wrap.h"
#include "security/token/secb64.h"
#include "security/token/sechash.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"
#include "security/token/secsign.h"
#include "security/ui/suistartup.h"

namespace {

// Id of the message whose text stands for "no certificate named". It is compared as displayed
// text, so the stored choice and the message must be in the same wording to match.
constexpr int kSelectAutomatically = 17552;
constexpr uint32_t kKeyEncipherment = 0x20;
constexpr const char* kMailCertPref = "security.default_mail_cert";

// SUI_SetDefaultProxyCert sets both together. The name is kept even when it is the automatic
// choice; g_proxyNamed tells whether it names a certificate.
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

// Null and the text "undefined" leave no certificate named, and any earlier choice is dropped
// first.
void SUI_SetDefaultProxyCert(const char* text) {
  g_proxyNickname.clear();
  g_proxyNamed = false;
  if (!text || std::string(text) == "undefined") return;
  g_proxyNickname = text;
  // If the message text cannot be had, whatever was given counts as a nickname.
  const char* automatic = FE_MessageText(kSelectAutomatically);
  g_proxyNamed = !automatic || g_proxyNickname != automatic;
}

// Gives a copy the caller must free, or null when no certificate is named. The text is compared
// again here because the message may have been unavailable when the choice was set.
char* SUI_ProxyCertNickname() {
  const char* automatic = FE_MessageText(kSelectAutomatically);
  if (!g_proxyNamed || (automatic && g_proxyNickname == automatic)) return nullptr;
  return strdup(g_proxyNickname.c_str());
}

// The caller owns the reference returned and must release it. Null covers an empty preference, no
// database and no matching certificate alike.
SecCertificate* SUI_DefaultMailCert(int usage, ViewContext* context) {
  std::string nickname = MailCertNickname();
  SecCertDB* db = SCERTDB_GetDefault();
  if (nickname.empty() || !db) return nullptr;
  return SCERTDB_FindUserCert(db, nickname.c_str(), usage, 0, context);
}

// Returns 0 for a usable default and -1 otherwise, without telling a missing certificate from an
// unfit one.
int SUI_CheckDefaultMailCert() {
  SecCertificate* cert = SUI_DefaultMailCert(SCERT_USAGE_EMAIL_SIGNER, nullptr);
  if (!cert) return -1;
  // A certificate that cannot take encrypted mail, or whose subject the
  // database has flagged, is no default.
  SecSubjectIndex* subject = cert->subjectList;
  // Everything is read from the certificate before the release below; the result is kept in a
  // plain bool because cert must not be touched afterwards.
  bool usable = cert->emailAddress && *cert->emailAddress && (cert->keyUsage & kKeyEncipherment) &&
                !(subject && subject->entry && subject->entry->flags != 0) && SCERT_CheckValidityNow(cert) == 0;
  SCERT_Release(cert);
  return usable ? 0 : -1;
}

// Acts when the preference is empty. A nickname already there stays, even if
// SUI_CheckDefaultMailCert has just turned it down.
void SUI_PickDefaultMailCert() {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !MailCertNickname().empty()) return;
  SecCertRing* list = SCERTDB_ListUserCerts(db, SCERT_USAGE_EMAIL_SIGNER, 1, 1, nullptr);
  if (!list) return;
  // The list is a ring whose header takes the place of a node, so the walk ends on coming back to
  // the header, not on null. An empty ring ends at once.
  auto* head = reinterpret_cast<SecCertRingNode*>(list);
  for (SecCertRingNode* n = list->next; n != head; n = n->next) {
    SecCertificate* cert = n->cert;
    // The preference holds a nickname, so a certificate without one could not be found again; the
    // first with both nickname and address wins.
    if (!cert->emailAddress || !*cert->emailAddress || !cert->nickname) continue;
    PREF_WriteString(kMailCertPref, cert->nickname);
    PREF_SaveUserFile();
    break;
  }
  // Freed after the loop, since the nickname written to the preference belongs to a certificate in
  // the list.
  SCERT_FreeList(list);
}

void SUI_InitDefaultMailCert() {
  if (SUI_CheckDefaultMailCert() != 0) SUI_PickDefaultMailCert();
}

namespace {

// Line breaks of the encoder become blanks, so the result is a single line. A failed encoding
// gives an empty string.
std::string Base64Blanked(const uint8_t* data, size_t length) {
  char* text = SB64_Encode(data, uint32_t(length));
  std::string out = text ? text : "";
  free(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

// The old value is freed, so the slot must hold null or a malloc'd string; an uninitialized
// pointer would break here.
void Replace(char** slot, const std::string& text) {
  free(*slot);
  *slot = strdup(text.c_str());
}

}  // namespace

// Signs SHA-1 of the decoded challenge followed by 20 fresh random bytes. Returns 0 with all three
// outputs replaced, or -1 with the caller's strings left as they were, because they are written
// after the signature has succeeded. The caller frees them.
int SUI_SignProxyChallenge_(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                            char** certChain) {
  if (!challenge || !signature || !clientRandom || !certChain) return -1;
  char* nickname = SUI_ProxyCertNickname();
  SecCertificate* cert = nickname ? P11W_FindCertByNickname(nickname, context) : nullptr;
  free(nickname);
  if (!cert) return -1;
  SecPrivateKey* key = P11W_FindPrivateKeyOfCert(cert, context);
  // Each step runs only if the one before it gave something, so a failure falls through to the
  // common clean-up with null pointers behind it.
  SecCertChain* chain = key ? SCERT_BuildChain(cert, SCERT_USAGE_SSL_CLIENT, 1) : nullptr;
  int rc = -1;
  uint32_t decodedLength = 0;
  uint8_t* decoded = chain ? SB64_Decode(challenge, &decodedLength) : nullptr;
  uint8_t random[20];
  if (decoded && P11W_GenerateRandom(random, sizeof random) == 0) {
    // The order is part of what is signed: a 16-byte challenge gives 36 bytes, challenge first.
    // The other side needs clientRandom to rebuild them.
    std::string signedBytes(reinterpret_cast<char*>(decoded), decodedLength);
    signedBytes.append(reinterpret_cast<char*>(random), sizeof random);
    uint8_t digest[20];
    SCRY_Sha1Buffer(digest, reinterpret_cast<const uint8_t*>(signedBytes.data()), uint32_t(signedBytes.size()));
    SecDatum digestItem = {0, digest, sizeof digest};
    SecDatum sig = {};
    if (SSIG_SignDigest(key, SOID_SHA1, &sig, &digestItem) == 0) {
      // The certificates are joined without separators; each DER value carries its own length, so
      // they can be split again.
      std::string ders;
      for (int i = 0; i < chain->count; i++)
        ders.append(reinterpret_cast<char*>(chain->certs[i].data), chain->certs[i].len);
      Replace(signature, Base64Blanked(sig.data, sig.len));
      Replace(clientRandom, Base64Blanked(random, sizeof random));
      Replace(certChain, Base64Blanked(reinterpret_cast<const uint8_t*>(ders.data()), ders.size()));
      SDATUM_Release(&sig, 0);
      rc = 0;
    }
  }
  free(decoded);
  if (chain) SCERT_FreeChain(chain);
  if (key) P11W_FreePrivateKey(key);
  SCERT_Release(cert);
  return rc;
}
