// Revocation answers and revocation lists arriving as downloads. A list is
// outside input: it is stored only when an authority of the database signed
// it (a list from an unknown issuer is refused, not stored unchecked), and
// the stored record keeps the address it came from for reloading.
#include "security/ui/suidownload.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "security/ssl/cert.h"
#include "security/ssl/sslciph.h"
#include "security/token/secerr.h"

namespace {

constexpr int32_t kNotValid = -8164, kValid = -8165, kNoResponse = -8163;

struct RevocationAnswer {
  ViewContext* window;
  int answer = -1;  // the first digit, once seen
};

struct CrlDownload {
  ViewContext* window;
  int type;
  std::string bytes;
  std::string url;
};

void Alert(ViewContext* window, const char* text) { FE_ShowAlert(window, text ? text : ""); }

int PutAnswer(void* data, const char* bytes, int32_t length) {
  auto* a = static_cast<RevocationAnswer*>(data);
  for (int32_t i = 0; i < length && a->answer < 0; i++)
    if (bytes[i] == '0' || bytes[i] == '1') a->answer = bytes[i] - '0';
  return 0;
}

void CompleteAnswer(void* data) {
  auto* a = static_cast<RevocationAnswer*>(data);
  Alert(a->window, FE_MessageText(a->answer == 1 ? kNotValid : a->answer == 0 ? kValid : kNoResponse));
  delete a;
}

void AbortAnswer(void* data, int) { delete static_cast<RevocationAnswer*>(data); }

unsigned AlwaysReady(void*) { return 2147483647u; }

int PutCrl(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<CrlDownload*>(data);
  try {
    d->bytes.append(bytes, size_t(length));
  } catch (const std::bad_alloc&) {
    return -207;
  }
  return 0;
}

void CompleteCrl(void* data) {
  auto* d = static_cast<CrlDownload*>(data);
  bool crl = d->type == SCRL_CRL;
  SecCertDB* db = SCERTDB_GetDefault();
  SecDatum der = {0, reinterpret_cast<uint8_t*>(d->bytes.data()), uint32_t(d->bytes.size())};
  SERR_Set(0);
  SecRevocationList* stored =
      db && !d->bytes.empty() ? SCRL_ImportVerified(db, &der, d->url.c_str(), d->type, d->window) : nullptr;
  if (stored) {
    SCRL_Release(stored);
    SSOCK_FlushSessionCache();
  } else {
    int32_t error = SERR_Get();
    if (error == SECERR_UNKNOWN_ISSUER) {
      if (crl) Alert(d->window, FE_MessageText(SECERR_CRL_INVALID));
      else Alert(d->window, "Couldn't find Root certificate for CKL\n");
    } else if (error == 0 || error == SECERR_CRL_INVALID || error == SECERR_KRL_INVALID || error == SECERR_BAD_DER) {
      Alert(d->window, FE_MessageText(crl ? SECERR_CRL_INVALID : SECERR_KRL_INVALID));
    } else {
      Alert(d->window, FE_MessageText(error));
    }
  }
  delete d;
}

void AbortCrl(void* data, int) { delete static_cast<CrlDownload*>(data); }

}  // namespace

int32_t SUI_RevocationVerdict(const char* bytes, int32_t length) {
  RevocationAnswer a{nullptr};
  PutAnswer(&a, bytes, length);
  return a.answer == 1 ? kNotValid : a.answer == 0 ? kValid : kNoResponse;
}

NetStream* SUI_NewRevocationStream(OutputFormat, void*, URLRecord*, ViewContext* window) {
  auto* a = new RevocationAnswer{window};
  NetStream* s = NET_MakeStream("revocation stream", PutAnswer, CompleteAnswer, AbortAnswer, AlwaysReady, a, window);
  if (!s) delete a;
  return s;
}

NetStream* SUI_NewCrlStream(OutputFormat, void* kind, URLRecord* url, ViewContext* window) {
  auto* d = new CrlDownload{window, int(reinterpret_cast<intptr_t>(kind)), {}, url && url->address ? url->address : ""};
  NetStream* s = NET_MakeStream("crl stream", PutCrl, CompleteCrl, AbortCrl, AlwaysReady, d, window);
  if (!s) delete d;
  return s;
}

void SUI_RegisterDownloadConverters() {
  NET_AddContentConverter("application/x-corvanis-revocation", FO_PRESENT, nullptr, SUI_NewRevocationStream);
  NET_AddContentConverter("application/x-pkcs7-crl", FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CRL)),
                          SUI_NewCrlStream);
  for (const char* type : {"application/x-fortezza-krl", "application/x-fortezza-ckl"})
    NET_AddContentConverter(type, FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CKL)), SUI_NewCrlStream);
}
