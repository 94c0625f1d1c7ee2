// The certificate side of signed archives: texts of a signer's
// certificate, its DER, the first signer of a signature block, and the
// look-ups and the saving the Java principals ask for. Archive callers are
// often Java threads; every certificate-database call goes to the browser
// thread with the caller's last-error code and comes back with its own.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "docscript/lkevent.h"
#include "runtime/frontend/fesecurity.h"
#include "security/ssl/cert.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/secname.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"
#include "security/ui/suiarchive.h"

namespace {

constexpr int kGeneral = kSarcGeneral;
constexpr int kOrgUnitTag = 46;  // the name attribute's row in the identifier table

struct Forwarded {
  void (*call)(void* closure);
  void* closure;
  int32_t error;
  bool ran;
};

intptr_t RunForwarded(void* arg) {
  auto* f = static_cast<Forwarded*>(arg);
  SERR_Set(f->error);
  f->call(f->closure);
  f->error = SERR_Get();
  f->ran = true;
  return 0;
}

// Runs work on the browser thread (in place when there is none or when
// this is it), carrying the last-error code there and back.
template <class Work>
void OnBrowserThread(Work&& work) {
  Forwarded f{[](void* c) { (*static_cast<Work*>(c))(); }, &work, SERR_Get(), false};
  lk_RunOnBrowserThread(RunForwarded, &f);
  if (!f.ran) RunForwarded(&f);
  SERR_Set(f.error);
}

char* Copy(const std::string& s) { return strdup(s.c_str()); }

std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Common name, the certificate's own address, the units, the
// organization and the country, each present piece on its own line.
char* NameSummary(const SecName* name, const SecCertificate* cert) {
  std::string pieces[] = {Take(SNAME_GetCommonName(name)), cert->emailAddress ? cert->emailAddress : "",
                          Take(SNAME_JoinAttr(name, kOrgUnitTag, " <br> ")), Take(SNAME_GetOrg(name)),
                          Take(SNAME_GetCountry(name))};
  std::string out;
  for (const std::string& p : pieces) {
    if (p.empty()) continue;
    if (!out.empty()) out += " <br> ";
    out += p;
  }
  return out.empty() ? nullptr : Copy(out);
}

SecCertificate* ByNickname(SecCertDB* db, const std::string& nickname) {
  SecCertificate* cert = nullptr;
  OnBrowserThread([&] { cert = SCERTDB_LookupByNickname(db, nickname.c_str()); });
  return cert;
}

bool NicknameUsed(SecCertDB* db, const std::string& nickname) {
  SecCertificate* other = ByNickname(db, nickname);
  if (other) OnBrowserThread([&] { SCERT_Release(other); });
  return other != nullptr;
}

// A temporary certificate's nickname means nothing to a user: its common
// name, or its common name and organization, when no certificate has
// that nickname yet.
std::string DisplayNickname(SecCertDB* db, SecCertificate* cert) {
  std::string nickname = cert->nickname ? cert->nickname : "";
  if (cert->nickname && strncmp(cert->nickname, "tmpcert", 7) != 0) return nickname;
  std::string cn = Take(SNAME_GetCommonName(&cert->subject));
  if (!cn.empty() && !NicknameUsed(db, cn)) return cn;
  std::string org = Take(SNAME_GetOrg(&cert->subject));
  std::string named = cn + "'s " + org + " Certificate";
  if (!NicknameUsed(db, named)) return named;
  return nickname;
}

SecCertificate* ByKey(SecCertDB* db, const uint8_t* key, uint32_t length) {
  SecDatum item = {0, const_cast<uint8_t*>(key), length};
  SecCertificate* cert = nullptr;
  OnBrowserThread([&] { cert = SCERTDB_LookupByKey(db, &item); });
  return cert;
}

void Release(SecCertificate* cert) {
  if (cert) OnBrowserThread([&] { SCERT_Release(cert); });
}

}  // namespace

char* SUI_CertText(SecCertificate* cert, int field) {
  if (!cert) return nullptr;
  switch (field) {
    case 0: return NameSummary(&cert->subject, cert);
    case 1: return NameSummary(&cert->issuer, cert);
    case 2: return SCERT_HexText(&cert->serialNumber, 1);
    case 3: return SDER_TimeToDayText(&cert->validity.notAfter);
    case 4: {
      uint8_t md5[16];
      if (SCRY_Md5Buffer(md5, cert->derCert.data, cert->derCert.len) != 0) return nullptr;
      SecDatum fingerprint = {0, md5, sizeof md5};
      return SCERT_HexText(&fingerprint, 1);
    }
    case 5: return SNAME_GetCommonName(&cert->subject);
    case 6: return cert->nickname ? strdup(cert->nickname) : nullptr;
    case 7: return SNAME_GetOrg(&cert->subject);
    default: return nullptr;
  }
}

const SecDatum* SUI_CertDer(SecCertificate* cert) { return cert ? &cert->derCert : nullptr; }

int SUI_CertIsPermanent(SecCertificate* cert) { return cert && cert->permanent ? 1 : 0; }

SecCertificate* SUI_Pkcs7SignerCert(SecPkcs7Info* info) {
  if (!info || SPKCS7_ContentType(info) != SPKCS7_SIGNED || !info->content) return nullptr;
  auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
  return sd->signerInfos && sd->signerInfos[0] ? sd->signerInfos[0]->cert : nullptr;
}

SecCertificate* SARC_ForwardFindIssuer(SecCertificate* cert, int64_t time, int usage) {
  SecCertificate* issuer = nullptr;
  OnBrowserThread([&] { issuer = SCERT_FindIssuer(cert, time, usage); });
  return issuer;
}

SecCertificate* SARC_ForwardAddRef(SecCertificate* cert) {
  SecCertificate* out = nullptr;
  OnBrowserThread([&] { out = SCERT_AddRef(cert); });
  return out;
}

void SARC_ForwardRelease(SecCertificate* cert) { Release(cert); }

int SARC_CertInfo(int type, SignedArchive* archive, uint32_t keyLength, const uint8_t* keyData, char** out,
                  uint32_t* lengthOut) {
  if (lengthOut) *lengthOut = 0;
  if (out) *out = nullptr;
  if (type == 0 || !keyData || !out || !lengthOut) return kGeneral;
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db) return kGeneral;
  if (type == 100) {
    SecCertificate* cert = ByNickname(db, std::string(reinterpret_cast<const char*>(keyData), keyLength));
    if (!cert) return kGeneral;
    int rc = 0;
    auto* der = static_cast<char*>(malloc(cert->derCert.len ? cert->derCert.len : 1));
    if (!der) {
      rc = kSarcNoMemory;
    } else {
      memcpy(der, cert->derCert.data, cert->derCert.len);
      *out = der;
      *lengthOut = cert->derCert.len;
    }
    Release(cert);
    return rc;
  }
  // Texts of a signer's certificate only once its signature was checked.
  if (archive && !archive->signatureProcessed) return kGeneral;
  SecCertificate* cert = ByKey(db, keyData, keyLength);
  if (!cert) return kGeneral;
  static const int kFieldOfType[] = {-1, 0, 1, 2, 3, -1, 4};
  char* text = nullptr;
  if (type == 5) {
    text = Copy(DisplayNickname(db, cert));
  } else if (type > 0 && type <= 6) {
    OnBrowserThread([&] { text = SUI_CertText(cert, kFieldOfType[type]); });
  }
  Release(cert);
  if (!text) return kGeneral;
  *out = text;
  *lengthOut = uint32_t(strlen(text));
  return 0;
}

int SARC_SaveCert(int, uint32_t keyLength, const uint8_t* keyData) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !keyData) return kGeneral;
  SecCertificate* cert = ByKey(db, keyData, keyLength);
  if (!cert) return kGeneral;
  std::string nickname = DisplayNickname(db, cert);
  if (SecCertificate* named = ByNickname(db, nickname)) {
    if (named->permanent) {
      Release(named);
      Release(cert);
      return 0;
    }
    // The certificate under that nickname is the one to keep.
    Release(cert);
    cert = named;
  }
  SecTrustWords none = {0, 0, 0};
  int rc = 0;
  OnBrowserThread([&] { rc = SCERTDB_MakePermanent(cert, nickname.c_str(), &none); });
  Release(cert);
  return rc == 0 ? 0 : kGeneral;
}

void SUI_InstallPrincipalCertServices(FE_SecurityOps* ops) {
  ops->principalCertAttribute = [](int32_t archive, int32_t attribute, const uint8_t* key, size_t length,
                                   bool* failed) -> char* {
    char* text = nullptr;
    uint32_t n = 0;
    // The Java side names archives by a number this side does not hand
    // out; a DER answer (attribute 100) has no length to go with it there.
    int rc = archive != 0 || attribute == 100 || length > UINT32_MAX
                 ? kGeneral
                 : SARC_CertInfo(attribute, nullptr, uint32_t(length), key, &text, &n);
    if (failed) *failed = rc != 0;
    return rc == 0 ? text : nullptr;
  };
  ops->savePrincipalCert = [](int32_t cert, const uint8_t* key, size_t length) {
    return length <= UINT32_MAX && SARC_SaveCert(cert, uint32_t(length), key) == 0;
  };
}
