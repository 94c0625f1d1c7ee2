// Origins, principals and the access checks built on them. The record a
// script or window holds is counted; the static "no principals" record is
// shared and never freed. Signed archives and Java principals do not exist
// in this build, so every record is unsigned once checked, and privileges
// come only from the installed privilege manager (none: refused).
// Runs under the script lock.
#include "docscript/lkorigin.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/viewcontext.h"
#include "script/jsapi.h"

struct LkPrincipals {
  char* origin;
  int32_t references;
  char* entryName;
  int32_t externalCapture;
  char* untranslated;
  char* translated;
  char* firstOrigin;
  int32_t signedState;
  bool isStatic;
};

namespace {

char kUnknown[] = "[unknown origin]";
LkPrincipals gNone{kUnknown, 1, nullptr, 0, nullptr, nullptr, nullptr, 1, true};
LkPrivilegeManager* gManager = nullptr;

bool StartsWithNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, strlen(prefix)) == 0;
}

void NoMemory(ScriptContext* cx) {
  if (cx) js_ReportNoMemory(cx);
}

// The parts of an address by the network library's URL-part rule (scheme
// with its colon, "//" and the host with its port, the path, "#fragment",
// "?query"); user and password never. Kept here, not called there, so
// that scripting does not pull the whole network library into every
// program that links it.
enum : int { kQuery = 0x01, kHash = 0x02, kPath = 0x04, kHost = 0x08, kScheme = 0x10 };

char* CopyParts(const char* address, int mask) {
  std::string out;
  const char* colon = strchr(address, ':');
  bool slashes = colon && colon[1] == '/' && colon[2] == '/';
  const char* authority = slashes ? colon + 3 : nullptr;
  const char* authorityEnd = authority ? authority + strcspn(authority, "/") : nullptr;
  const char* at = nullptr;
  if (authority)
    for (const char* p = authority; p < authorityEnd; ++p)
      if (*p == '@') at = p;
  if ((mask & kScheme) && colon) {
    out.append(address, colon + 1);
    if ((mask & kHost) && slashes) {
      out += "//";
      if (colon[3] == '/' && !(mask & kPath)) out += "/";
    }
  }
  if ((mask & kHost) && authority) {
    const char* host = at ? at + 1 : authority;
    out.append(host, strcspn(host, "/?>"));
  }
  if (mask & kPath) {
    const char* from = authority ? authorityEnd : (colon ? colon + 1 : address);
    if (const char* path = strchr(from, '/')) out.append(path, strcspn(path, "?#"));
  }
  if (mask & kHash)
    if (const char* hash = strchr(address, '#')) out.append(hash, strcspn(hash + 1, "?") + 1);
  if (mask & kQuery)
    if (const char* query = strchr(address, '?')) out.append(query, strcspn(query + 1, "#") + 1);
  return strdup(out.c_str());
}

}  // namespace

const char* lk_PrivilegeTargetName(int target) {
  static const char* const kNames[] = {"UniversalBrowserRead",     "UniversalBrowserWrite", "UniversalSendMail",
                                       "UniversalFileRead",        "UniversalFileWrite",    "UniversalPreferencesRead",
                                       "UniversalPreferencesWrite"};
  return target >= 0 && target < 7 ? kNames[target] : nullptr;
}

// ---- Origin texts --------------------------------------------------------------

const char* lk_StripWysiwyg(const char* address) {
  // "wysiwyg://" is ten characters; the window number runs to the next "/".
  if (!address || strlen(address) < 10) return nullptr;
  const char* slash = strchr(address + 10, '/');
  return slash ? slash + 1 : nullptr;
}

const char* lk_StripWysiwygIfAny(const char* address) {
  if (StartsWithNoCase(address, "wysiwyg:"))
    if (const char* inner = lk_StripWysiwyg(address)) return inner;
  return address;
}

char* lk_CanonicalFileURL(const char* address) {
  if (!address) return nullptr;
  if (StartsWithNoCase(address, "file:") && address[5] == '/' && address[6] == '/') {
    std::string text = "file:";
    text += address + 7;
    return strdup(text.c_str());
  }
  return strdup(address);
}

char* lk_NormalizeOrigin(const char* text) {
  if (!text || !*text || strcmp(text, kUnknown) == 0 || StartsWithNoCase(text, "javascript:")) return strdup(kUnknown);
  char* canonical = lk_CanonicalFileURL(lk_StripWysiwygIfAny(text));
  if (!canonical) return nullptr;
  char* origin = CopyParts(canonical, kScheme | kHost | kPath | kQuery);
  free(canonical);
  return origin;
}

char* lk_CodebaseDirectory(const char* origin) {
  if (!origin) return nullptr;
  std::string text = origin;
  size_t query = text.rfind('?');
  if (query != std::string::npos && query != 0) text.resize(query);
  size_t slash = text.rfind('/');
  if (slash != std::string::npos && !(slash > 0 && text[slash - 1] == '/')) text.resize(slash + 1);
  return strdup(text.c_str());
}

char* lk_OriginParts(ScriptContext* cx, const char* address) {
  if (!address) return nullptr;
  char* parts = CopyParts(lk_StripWysiwygIfAny(address), kScheme | kHost);
  if (!parts) NoMemory(cx);
  return parts;
}

bool lk_SameOrigin(ScriptContext* cx, const char* a, const char* b) {
  if (!a || !b) return false;
  if (strcmp(a, b) == 0) return true;
  char* pa = lk_OriginParts(cx, a);
  char* pb = lk_OriginParts(cx, b);
  bool same = false;
  if (pa && pb) same = (StartsWithNoCase(pa, "file:") && StartsWithNoCase(pb, "file:")) || strcmp(pa, pb) == 0;
  free(pa);
  free(pb);
  return same;
}

char* lk_NarrowedOrigin(const char* origin, const char* value, bool* refused) {
  *refused = false;
  if (!origin || strcmp(origin, kUnknown) == 0 || !value) return nullptr;
  char* host = CopyParts(origin, kHost);
  if (!host) return nullptr;
  size_t hostLength = strlen(host), n = strlen(value);
  bool acceptable =
      strcasecmp(host, value) == 0 || (hostLength > n && strcasecmp(host + hostLength - n, value) == 0 &&
                                       (host[hostLength - n - 1] == '.' || host[hostLength - n - 1] == '/'));
  free(host);
  if (!acceptable) {
    *refused = true;
    return nullptr;
  }
  char* scheme = CopyParts(origin, kScheme);
  char* rest = CopyParts(origin, kPath | kQuery | kHash);
  char* narrowed = nullptr;
  if (scheme && rest) {
    std::string text = std::string(scheme) + "//" + value + rest;
    narrowed = strdup(text.c_str());
  }
  free(scheme);
  free(rest);
  return narrowed;
}

// ---- Principals ------------------------------------------------------------------

LkPrincipals* lk_NoPrincipals() { return &gNone; }

LkPrincipals* lk_NewScriptPrincipals(URLRecord*, const char* entryName, const char* origin) {
  auto* p = static_cast<LkPrincipals*>(calloc(1, sizeof(LkPrincipals)));
  if (!p) return nullptr;
  p->references = 1;
  p->origin = origin ? lk_NormalizeOrigin(origin) : nullptr;
  if (!p->origin) p->origin = strdup(kUnknown);
  p->entryName = entryName ? strdup(entryName) : nullptr;
  if (!p->origin || (entryName && !p->entryName)) {
    free(p->origin);
    free(p);
    return nullptr;
  }
  return p;
}

void lk_DropScriptPrincipals(LkPrincipals* p) {
  if (!p || p->isStatic || --p->references > 0) return;
  for (char* text : {p->origin, p->entryName, p->untranslated, p->translated, p->firstOrigin}) free(text);
  free(p);
}

LkPrincipals* lk_HoldPrincipals(LkPrincipals* p) {
  if (p && !p->isStatic) ++p->references;
  return p;
}

const char* lk_PrincipalsOrigin(LkPrincipals* p) { return p ? p->origin : nullptr; }
const char* lk_PrincipalsFirstOrigin(LkPrincipals* p) { return p ? p->firstOrigin : nullptr; }

bool lk_PrincipalsKnown(LkPrincipals* p) { return p && p->origin && strcmp(p->origin, kUnknown) != 0; }

int32_t lk_PrincipalsSignedState(LkPrincipals* p) { return p ? p->signedState : 0; }

void lk_InvalidatePrincipals(LkPrincipals* p) {
  if (p && !p->isStatic) p->signedState = 1;
}

bool lk_SetPrincipalsOrigin(ScriptContext* cx, LkPrincipals* p, const char* text) {
  if (!p || p->isStatic || !text) return false;
  if (p->origin && strcmp(p->origin, text) == 0) return true;
  char* origin = lk_NormalizeOrigin(text);
  if (!origin) {
    NoMemory(cx);
    return false;
  }
  if (!p->firstOrigin) p->firstOrigin = p->origin;
  else free(p->origin);
  p->origin = origin;
  return true;
}

// No Java principal arrays exist, so the count is always 0 and external
// capture is never valid.
int32_t lk_PrincipalsCount(ScriptContext*, LkPrincipals*) { return 0; }

void lk_SetExternalCapture(ScriptContext* cx, LkPrincipals* p, bool on) {
  if (p && !p->isStatic) p->externalCapture = on ? lk_PrincipalsCount(cx, p) : 0;
}

bool lk_ExternalCaptureValid(ScriptContext* cx, LkPrincipals* p) {
  return p && p->externalCapture != 0 && p->externalCapture == lk_PrincipalsCount(cx, p);
}

// Without Java principals to compare, only the same record is equal.
bool lk_PrincipalsEqual(ScriptContext*, LkPrincipals* a, LkPrincipals* b) { return a && a == b; }

// ---- Privileges --------------------------------------------------------------------

LkPrivilegeManager* lk_SetPrivilegeManager(LkPrivilegeManager* manager) {
  LkPrivilegeManager* old = gManager;
  gManager = manager;
  return old;
}

bool lk_CheckPrivilege(ScriptContext* cx, int target) {
  const char* name = lk_PrivilegeTargetName(target);
  return name && gManager && gManager->Grants(cx, name);
}

bool lk_HasPrivilege(ScriptContext* cx, LkPrincipals* running, int target) {
  if (running && !lk_PrincipalsKnown(running)) return false;
  return lk_CheckPrivilege(cx, target);
}

bool lk_CheckAccess(ScriptContext* cx, LkPrincipals* running, const char* object, int target) {
  const char* origin = lk_PrincipalsOrigin(running);
  if (!origin || !object) return false;
  LkPrincipals* held = lk_HoldPrincipals(running);
  bool allowed =
      lk_SameOrigin(cx, origin, object) || (target != LK_NO_PRIVILEGE && lk_HasPrivilege(cx, running, target));
  if (!allowed && cx)
    js_ReportFailure(cx, "access disallowed from scripts at %s to documents at another domain", origin);
  lk_DropScriptPrincipals(held);
  return allowed;
}

bool lk_CheckNonBrowserAccess(ScriptContext* cx, ViewContext* context, LkPrincipals* running, int target, bool report) {
  if (!context || context->type < 1 || context->type > 4) return true;
  if (target != LK_NO_PRIVILEGE && lk_HasPrivilege(cx, running, target)) return true;
  if (report && cx) js_ReportFailure(cx, "Cannot access property from non-browser context");
  return false;
}
