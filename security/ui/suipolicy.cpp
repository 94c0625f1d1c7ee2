// The policy texts of the about page, from the built-in policy record of the
// SSL tables: "domestic" when it allows a bulk cipher of the domestic class,
// else "export", and the allowed SSL 3.0 bulk ciphers. (There is no policy
// file to load another policy from.)
#include "security/ui/suipolicy.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "security/ssl/sslciph.h"

namespace {

template <typename F>
void ForAllowedBulk(F f) {
  SslPolicyIterator* it = SSOCK_NewPolicyIterator(1);
  for (int id = SSOCK_PolicyNext(it); id >= 0; id = SSOCK_PolicyNext(it))
    if (id < SSL2_CIPHER_BASE)
      if (const SecSuiteDef* suite = SSOCK_FindSuite(static_cast<uint16_t>(id)))
        if (const SecBulkCipherDef* bulk = SSOCK_BulkCipher(suite->bulk)) f(bulk);
  SSOCK_FreePolicyIterator(it);
}

}  // namespace

const char* SEC_PolicyName(int) {
  bool domestic = false;
  ForAllowedBulk([&](const SecBulkCipherDef* bulk) { domestic |= bulk->exportClass == 1; });
  return domestic ? "domestic" : "export";
}

char* SEC_PolicyCipherList() {
  std::string list;
  ForAllowedBulk([&](const SecBulkCipherDef* bulk) {
    if (!bulk->name || bulk->mechanism == 0xFFFFFFFFu) return;
    std::string item = std::string(bulk->name) + ", ";
    if (list.find(item) != 0 && list.find(", " + item) == std::string::npos) list += item;
  });
  return strdup(list.c_str());
}
