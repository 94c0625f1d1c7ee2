// Fuzz target for the download streams: the first byte picks the stream
// (revocation answer, revocation list, compromised key list, server
// certificate, which is decoded and then dropped) and seeds the
// sizes of the pieces the rest arrives in; the lists meet a certificate
// database held in memory with the built-in roots. The revocation answer's
// verdict must not depend on how the bytes were split.
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "security/ssl/cert.h"
#include "security/ui/suidownload.h"

namespace {

int g_alerts = 0;
std::string g_last;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    FE_AlertOps alerts{};
    alerts.showAlert = [](ViewContext*, const char* text) {
      g_alerts++;
      g_last = text ? text : "";
    };
    FE_InstallAlertOps(alerts);
    // Closed at exit, so that the leak check sees only what an input left.
    static SecCertDB db;
    if (SCERTDB_OpenMemoryOnly(&db) == 0) {
      SCERTDB_SetDefault(&db);
      std::atexit([] {
        SCERTDB_SetDefault(nullptr);
        SCERTDB_Close(&db);
      });
    }
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 17)) return 0;
  int kind = data[0] % 4;
  URLRecord* url = NET_AllocURLRecord("http://fuzz/list", 0);
  NetStream* s = kind == 0   ? SUI_NewRevocationStream(1, nullptr, url, nullptr)
                 : kind == 1 ? SUI_NewCrlStream(1, reinterpret_cast<void*>(intptr_t(SCRL_CRL)), url, nullptr)
                 : kind == 2 ? SUI_NewCrlStream(1, reinterpret_cast<void*>(intptr_t(SCRL_CKL)), url, nullptr)
                             : SUI_NewCertStream(1, reinterpret_cast<void*>(intptr_t(2)), url, nullptr);
  if (!s) std::abort();
  uint32_t seed = data[0] + 1u;
  int rc = 0;
  for (size_t at = 1; rc >= 0 && at < size;) {
    if (s->isWriteReady(s->data) == 0) std::abort();
    size_t n = std::min<size_t>(1 + seed % 211, size - at);
    seed = seed * 1103515245u + 12345u;
    rc = s->putBlock(s->data, reinterpret_cast<const char*>(data + at), int32_t(n));
    at += n;
  }
  int before = g_alerts;
  if (rc >= 0) s->complete(s->data);
  else s->abort(s->data, rc);
  if (kind == 0) {
    // The answer read in pieces says what the whole answer says.
    int32_t whole = SUI_RevocationVerdict(reinterpret_cast<const char*>(data + 1), int32_t(size - 1));
    if (g_alerts != before + 1 || g_last != FE_MessageText(whole)) std::abort();
  }
  free(s);
  NET_ReleaseURLRecord(url);
  return 0;
}
