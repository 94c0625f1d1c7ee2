// Per-server preferences (xmserverprefs.h).
#include "xmail/xmserverprefs.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "prefs/prefapi.h"

namespace {
// Builds the full preference name for one server setting and passes it to the preference library.
// Each accessor makes the name through Make, uses it for a single library call and lets the
// unique_ptr free it on return. When no name can be made, the library is not called at all.
struct Freer {
  void operator()(char* p) const { free(p); }
};
using Name = std::unique_ptr<char, Freer>;
Name Make(const char* host, const char* name) { return Name(fe_ServerPrefName(host, name)); }
}  // namespace

// A null name counts as an empty one, so the result is then the prefix and host alone. A failed
// allocation returns null too, and the accessors treat it like a missing host.
char* fe_ServerPrefName(const char* host, const char* name) {
  if (!host) return nullptr;
  static const char kPrefix[] = "mail.imap.server.";
  size_t hostLength = strlen(host), nameLength = name ? strlen(name) : 0;
  // sizeof kPrefix is 18, the 17 characters and their terminator, so the final '\0' is already
  // paid for. Host "a.b" with name ".x" takes 18 + 3 + 2 = 23 bytes, the terminator at index 22.
  auto* out = static_cast<char*>(malloc(sizeof kPrefix + hostLength + nameLength));
  if (!out) return nullptr;
  memcpy(out, kPrefix, sizeof kPrefix - 1);
  memcpy(out + sizeof kPrefix - 1, host, hostLength);
  if (nameLength) memcpy(out + sizeof kPrefix - 1 + hostLength, name, nameLength);
  out[sizeof kPrefix - 1 + hostLength + nameLength] = '\0';
  return out;
}

bool fe_ServerPrefLocked(const char* host, const char* name) {
  Name pref = Make(host, name);
  return pref && PREF_HasLock(pref.get()) != 0;
}

void fe_ServerPrefSetString(const char* host, const char* name, const char* value) {
  if (Name pref = Make(host, name)) PREF_WriteString(pref.get(), value);
}
void fe_ServerPrefSetInt(const char* host, const char* name, int32_t value) {
  if (Name pref = Make(host, name)) PREF_WriteInt(pref.get(), value);
}
void fe_ServerPrefSetBool(const char* host, const char* name, bool value) {
  if (Name pref = Make(host, name)) PREF_WriteBool(pref.get(), value);
}

int fe_ServerPrefGetString(const char* host, const char* name, char** value) {
  Name pref = Make(host, name);
  return pref ? PREF_ReadStringCopy(pref.get(), value) : -1;
}
int fe_ServerPrefGetInt(const char* host, const char* name, int32_t* value) {
  Name pref = Make(host, name);
  return pref ? PREF_ReadInt(pref.get(), value) : -1;
}
int fe_ServerPrefGetBool(const char* host, const char* name, bool* value) {
  Name pref = Make(host, name);
  return pref ? PREF_ReadBool(pref.get(), value) : -1;
}
