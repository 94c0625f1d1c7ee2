/*
 * Makes fresh identifiers by mixing SRAND_GetBytes output into text; both results come from
 * strdup, so the caller frees them.
 */
#include "mail/store/msgids.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"
#include "security/token/secrand.h"

char* msg_GenerateMessageId() {
  uint32_t now = uint32_t(time(nullptr)), salt = 0;
  SRAND_GetBytes(&salt, sizeof salt);
  const char* address = FE_IdentityEmail();
  const char* at = address ? std::strchr(address, '@') : nullptr;
  if (!at) return nullptr;
  const char* domain = at + 1;
  // Only ASCII letters, digits, '-', '_' and '.' pass, whatever the locale, so the domain cannot
  // break the angle brackets.
  for (const char* p = domain; *p; ++p)
    if (!(isalnum(static_cast<unsigned char>(*p)) && static_cast<unsigned char>(*p) < 0x80) && !std::strchr("-_.", *p))
      return nullptr;
  char buf[300];
  // At most 1+8+1+8+1+256+1 characters and the terminator, 277 bytes, so buf holds any result.
  snprintf(buf, sizeof buf, "<%X.%X@%.256s>", now, salt, domain);
  return strdup(buf);
}

char* msg_MakeBoundary(const char* prefix) {
  uint8_t bytes[12] = {};
  SRAND_GetBytes(bytes, sizeof bytes);
  std::string out = std::string("------------") + (prefix ? prefix : "");
  char hex[3];
  for (uint8_t b : bytes) {
    snprintf(hex, sizeof hex, "%02X", b);
    out += hex;
  }
  return strdup(out.c_str());
}
