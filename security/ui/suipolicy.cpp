// The policy texts of the about page, over the cipher table: the policy
// name's class ("domestic" or "export") and the bulk ciphers of the SSL 3.0
// rows the policy allows. The table is loaded at start-up; a page asked for
// before that loads it here.
#include "security/ui/suipolicy.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "security/ssl/sslciph.h"
#include "security/ui/suicipher.h"

namespace {

const char* LoadedPolicyName() {
  if (!SUI_PolicyName()) SUI_LoadExportPolicy();
  return SUI_PolicyName();
}

}  // namespace

const char* SEC_PolicyName(int) {
  const char* name = LoadedPolicyName();
  return name && strstr(name, "domestic") ? "domestic" : "export";
}

char* SEC_PolicyCipherList() {
  LoadedPolicyName();
  std::string list;
  int32_t* ids = SUI_CipherList("SSL", 1, 0);
  for (int32_t id = SUI_CipherListNext(ids); id != -1; id = SUI_CipherListNext(ids)) {
    if (id >= SSL2_CIPHER_BASE) continue;
    const SecSuiteDef* suite = SSOCK_FindSuite(static_cast<uint16_t>(id));
    const SecBulkCipherDef* bulk = suite ? SSOCK_BulkCipher(suite->bulk) : nullptr;
    if (!bulk || !bulk->name || bulk->mechanism == 0xFFFFFFFFu) continue;
    std::string item = std::string(bulk->name) + ", ";
    if (list.find(item) != 0 && list.find(", " + item) == std::string::npos) list += item;
  }
  SUI_CipherListFree(ids);
  return strdup(list.c_str());
}
