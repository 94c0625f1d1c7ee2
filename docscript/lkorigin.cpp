// Origins, principals and the access checks built on them. The record a
// script or window holds is counted; the static "no principals" record is
// shared and never freed. A script from a signed archive is verified against
// its entry there and then carries its signers' principals; privileges come
// from the installed privilege manager (none: refused).
// Runs under the script lock.
#include "docscript/lkorigin.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "docscript/lkint.h"
#include "net/neturl.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "script/jsapi.h"
#include "script/jsjava.h"
#include "script/jsscan.h"
#include "security/token/sechash.h"

// An archive several records share (a window's and its scripts').
struct LkArchiveRef {
  // Owned by the references: WrapArchive starts the count at 1, HoldArchive adds one, and the
  // DropArchive that brings it to zero closes the archive.
  SignedArchive* archive;
  int32_t count;
};

// Scripts waiting to be judged by lk_CheckAccessors. Each pointer in the list carries a reference
// taken in lk_AddAccessor and given back in lk_ForgetAccessors.
struct LkAccessorList {
  std::vector<LkPrincipals*> scripts;
};

// The engine's header first: compiled scripts hold the record through it,
// and its count is the record's.
struct LkPrincipals {
  // Must stay the first member, because the engine's pointer is cast straight back to
  // LkPrincipals. The count starts at 1 for the creator. The destroy pointer also serves as a type
  // mark: code that receives a bare engine record compares it with lk_DestroyPrincipals before
  // casting.
  ScriptPrincipals engine{1, lk_DestroyPrincipals, lk_EngineJavaPrincipals, lk_EngineGlobalPrivilegesEnabled};
  // Normalized text on the heap, freed with the record; only the static record points at kUnknown
  // itself.
  char* origin = nullptr;
  // The archive the script was verified in, whose certificates lk_SignerPrincipals reads. It may
  // be the window's archive rather than archiveFile.
  LkArchiveRef* archive = nullptr;
  // The signers' principals: each certificate's SHA-1 fingerprint, then the
  // codebase directory; made on first use.
  std::vector<std::string>* signers = nullptr;
  // Built from signers and dropped together with it in ForgetSigners, so the two cannot disagree.
  void* javaArray = nullptr;  // the signers as a Java array, a global reference
  // The address of the script's source (the record is not kept: scripting
  // links without the network library).
  char* source = nullptr;
  char* entryName = nullptr;
  LkArchiveRef* archiveFile = nullptr;  // the source's own archive
  // The number of principals when capture was switched on; 0 means no capture.
  int32_t externalCapture = 0;
  // A script's text before and after translation. The two are both set or both null.
  char* untranslated = nullptr;
  char* translated = nullptr;
  // The origin the record had before lk_SetPrincipalsOrigin first replaced it; null while that has
  // not happened.
  char* firstOrigin = nullptr;
  // 0: not checked yet. 1: checked and found unsigned, or invalidated; lk_VerifySignedScript
  // refuses such a record from then on. 2: verified against a signed archive.
  int32_t signedState = 0;
  bool isStatic = false;
};

namespace {

char kUnknown[] = "[unknown origin]";
// State 1 keeps this record out of every verification, and isStatic makes hold, drop and destroy
// leave it alone. That matters because its origin is not heap memory.
LkPrincipals MakeNoPrincipals() {
  LkPrincipals p;
  p.engine = {1 << 30, nullptr, nullptr, nullptr};
  p.origin = kUnknown;
  p.signedState = 1;
  p.isStatic = true;
  return p;
}
LkPrincipals gNone = MakeNoPrincipals();
// Not owned here; while it is null, lk_CheckPrivilege refuses every target.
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
  // The last "@" before the path wins, so a password that itself contains "@" is still left out
  // whole.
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
    // Without "//" the path is looked for right after the colon, so "file:/a/b" gives "/a/b". An
    // address without a "/" there adds nothing.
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
  // An out-of-range target has no name, and lk_CheckPrivilege takes the null as a refusal.
  return target >= 0 && target < 7 ? kNames[target] : nullptr;
}

// ---- Origin texts --------------------------------------------------------------

const char* lk_StripWysiwyg(const char* address) {
  // "wysiwyg://" is ten characters; the window number runs to the next "/".
  if (!address || strlen(address) < 10) return nullptr;
  const char* slash = strchr(address + 10, '/');
  return slash ? slash + 1 : nullptr;
}

// A wrapper with no "/" after the window number comes back unchanged, and null comes back as null,
// so callers can pass on the result without a check of their own.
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

namespace {

// The host of a "file://host/..." address that names another machine (not
// empty, not "localhost"): such a document comes from that host's FTP
// server. Empty for every other address.
std::string RemoteFileHost(const char* address) {
  if (!StartsWithNoCase(address, "file://")) return "";
  const char* host = address + 7;
  std::string name(host, strcspn(host, "/?#"));
  return strcasecmp(name.c_str(), "localhost") == 0 ? "" : name;
}

// Whether scheme and host[:port] (lk_OriginParts) are those of a local file.
bool LocalFileParts(const char* parts) {
  if (!StartsWithNoCase(parts, "file:")) return false;
  const char* rest = parts + 5;
  return !*rest || strcmp(rest, "//") == 0 || strcmp(rest, "///") == 0 || strcasecmp(rest, "//localhost") == 0;
}

}  // namespace

// Looks inside a wysiwyg wrapper first, so a wrapped message is still treated as one.
bool lk_IsMessageAddress(const char* address) {
  const char* a = address ? lk_StripWysiwygIfAny(address) : nullptr;
  return StartsWithNoCase(a, "mailbox:") || StartsWithNoCase(a, "imap:") || StartsWithNoCase(a, "news:") ||
         StartsWithNoCase(a, "snews:");
}

// Makes the form in which a record stores its origin: wrapper, user, password and host spellings
// of local files are removed, and text that names no place becomes kUnknown. The result is a new
// heap string, null only when memory runs out. The remote file test has to come before
// lk_CanonicalFileURL, which would fold the host name into the path text.
char* lk_NormalizeOrigin(const char* text) {
  if (!text || !*text || strcmp(text, kUnknown) == 0 || StartsWithNoCase(text, "javascript:")) return strdup(kUnknown);
  const char* address = lk_StripWysiwygIfAny(text);
  // Fetched by FTP, and as far from the user's files as any FTP document.
  if (!RemoteFileHost(address).empty()) {
    std::string ftp = std::string("ftp://") + (address + 7);
    return CopyParts(ftp.c_str(), kScheme | kHost | kPath | kQuery);
  }
  // "news:<id>" has no path to tell one article from another.
  if (lk_IsMessageAddress(address) && !strstr(address, "://")) return strndup(address, strcspn(address, "#"));
  char* canonical = lk_CanonicalFileURL(address);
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

// The caller frees the result. Null means a null address or no memory, and only the second is
// reported.
char* lk_OriginParts(ScriptContext* cx, const char* address) {
  if (!address) return nullptr;
  char* parts = CopyParts(lk_StripWysiwygIfAny(address), kScheme | kHost);
  if (!parts) NoMemory(cx);
  return parts;
}

bool lk_SameOrigin(ScriptContext* cx, const char* a, const char* b) {
  if (!a || !b) return false;
  if (strcmp(a, b) == 0) return true;
  // Messages of one folder or server are written by as many senders: each
  // message is an origin of its own.
  if (lk_IsMessageAddress(a) || lk_IsMessageAddress(b)) {
    // Normalizing drops the fragment, so "mailbox:/f?id=1#x" and "mailbox:/f?id=1" are one
    // message, while id=2 is another.
    char* na = lk_NormalizeOrigin(a);
    char* nb = lk_NormalizeOrigin(b);
    if (!na || !nb) NoMemory(cx);
    bool same = na && nb && lk_IsMessageAddress(na) && strcmp(na, nb) == 0;
    free(na);
    free(nb);
    return same;
  }
  char* pa = lk_OriginParts(cx, a);
  char* pb = lk_OriginParts(cx, b);
  bool same = false;
  // Local files share one origin; a file of another host is its own.
  if (pa && pb) same = (LocalFileParts(pa) && LocalFileParts(pb)) || strcmp(pa, pb) == 0;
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

namespace {

// The local file a file: address names (no host, or "localhost"), its
// path percent-decoded; empty for any other address.
std::string LocalPath(const char* address) {
  if (!StartsWithNoCase(address, "file:")) return "";
  const char* path = address + 5;
  if (path[0] == '/' && path[1] == '/') {
    path += 2;
    // "localhost" must end right there; otherwise a host such as "localhostx" would be read as
    // this machine.
    if (strncasecmp(path, "localhost", 9) == 0 && (path[9] == '/' || !path[9])) path += 9;
    if (*path != '/') return "";
  }
  if (*path != '/') return "";
  std::string out;
  // The end is looked for in the undecoded text, so a "%23" inside the path becomes a "#" in the
  // file name and does not cut it short.
  for (const char* c = path; *c && *c != '?' && *c != '#'; ++c) {
    auto hex = [](char h) {
      return h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
    };
    // The second digit is read only if the first is valid, which keeps a "%" at the end of the
    // text from reading past the terminator. An incomplete or invalid escape is copied as it
    // stands.
    if (*c == '%' && hex(c[1]) >= 0 && hex(c[2]) >= 0) {
      char byte = static_cast<char>(hex(c[1]) * 16 + hex(c[2]));
      // A zero byte would end the path early when it is passed on as a C string and name a
      // different file, so the address is taken to name none.
      if (byte == 0) return "";
      out += byte;
      c += 2;
    } else {
      out += *c;
    }
  }
  return out;
}

// The signed archive an address names: its local file, or the cached copy
// the record was stored in.
SignedArchive* OpenSourceArchive(URLRecord* record) {
  if (!record || !record->address) return nullptr;
  std::string path = LocalPath(record->address);
  // The disk cache names its files inside its directory.
  if (path.empty() && record->cacheFileName && *record->cacheFileName) {
    // An absolute cache name is used as it is; any other is completed by XP_FileTypePath, whose
    // result is freed here.
    if (*record->cacheFileName == '/') {
      path = record->cacheFileName;
    } else if (char* full = XP_FileTypePath(record->cacheFileName, XPFile_CacheFile)) {
      path = full;
      free(full);
    }
  }
  if (path.empty()) return nullptr;
  SignedArchive* archive = nullptr;
  // Failure to open is not reported: the document simply has no archive. The pointer is cleared so
  // that callers need to test only for null.
  if (SARC_OpenVerify(0, path.c_str(), record->address, &archive) != 0) archive = nullptr;
  return archive;
}

LkArchiveRef* HoldArchive(LkArchiveRef* ref) {
  if (ref) ++ref->count;
  return ref;
}

// The archive closes with the last record that holds it: a script may
// outlive the window whose archive it verified against.
LkArchiveRef* WrapArchive(SignedArchive* archive) {
  // Takes over the archive in every case: if the wrapper cannot be allocated, the archive is
  // closed and the caller gets null, the same as for no archive.
  if (!archive) return nullptr;
  auto* ref = new (std::nothrow) LkArchiveRef{archive, 1};
  if (!ref) SARC_CloseVerified(archive);
  return ref;
}

void DropArchive(LkArchiveRef* ref) {
  if (!ref || --ref->count > 0) return;
  SARC_CloseVerified(ref->archive);
  delete ref;
}

// Must be called whenever something lk_SignerPrincipals builds on changes (origin, archive, entry
// name or signed state), since the list is otherwise kept. Pointers to the old list are dead
// afterwards.
void ForgetSigners(LkPrincipals* p) {
  delete p->signers;
  p->signers = nullptr;
  if (p->javaArray) {
    const LkJavaGlue* glue = lk::JavaGlue();
    if (glue && glue->dropPrincipalArray) glue->dropPrincipalArray(p->javaArray);
    p->javaArray = nullptr;
  }
}

// Called back by SARC_EntryCertificates with a string vector as closure. A certificate that cannot
// be hashed adds no principal.
void VisitCertificate(const uint8_t* der, size_t length, void* closure) {
  uint8_t digest[SCRY_SHA1_LENGTH];
  if (SCRY_Sha1Buffer(digest, der, static_cast<uint32_t>(length)) != 0) return;
  // The form Java's certificate principals print: "AB:CD:...".
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : digest) {
    if (!text.empty()) text += ':';
    // High half first: the byte 0x4F is written as "4F".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  static_cast<std::vector<std::string>*>(closure)->push_back(text);
}

// A fingerprint has no "/"; a codebase directory always has one.
bool IsCodebase(const std::string& principal) { return principal.find('/') != std::string::npos; }

bool Contains(const std::vector<std::string>& set, const std::string& item) {
  for (const std::string& s : set)
    if (s == item) return true;
  return false;
}

}  // namespace

// The new record has a count of 1, which belongs to the caller. A missing origin becomes a heap
// copy of kUnknown, since lk_DestroyPrincipals frees the field. Null means that memory ran out.
LkPrincipals* lk_NewScriptPrincipals(URLRecord* record, const char* entryName, const char* origin) {
  auto* p = new (std::nothrow) LkPrincipals;
  if (!p) return nullptr;
  p->origin = origin ? lk_NormalizeOrigin(origin) : nullptr;
  if (!p->origin) p->origin = strdup(kUnknown);
  p->entryName = entryName ? strdup(entryName) : nullptr;
  if (!p->origin || (entryName && !p->entryName)) {
    // Nothing else has been attached yet, so these two texts are all there is to undo.
    free(p->origin);
    free(p->entryName);
    delete p;
    return nullptr;
  }
  if (record && record->address) {
    // A failed copy is tolerated: lk_VerifySignedScript then just does not see the two sources as
    // equal.
    p->source = strdup(record->address);
    p->archiveFile = WrapArchive(OpenSourceArchive(record));
  }
  return p;
}

// Gives back one reference. Null and the static record are accepted, so cleanup paths need no test
// of their own.
void lk_DropScriptPrincipals(LkPrincipals* p) {
  if (!p || p->isStatic) return;
  js_DropPrincipals(nullptr, &p->engine);
}

void lk_DestroyPrincipals(ScriptContext*, ScriptPrincipals* engine) {
  auto* p = reinterpret_cast<LkPrincipals*>(engine);
  if (!p || p->isStatic) return;
  for (char* text : {p->origin, p->entryName, p->untranslated, p->translated, p->firstOrigin}) free(text);
  DropArchive(p->archive);
  ForgetSigners(p);
  DropArchive(p->archiveFile);
  free(p->source);
  delete p;
}

// Returns its argument so that a reference can be taken while storing or returning it. Each hold
// needs one lk_DropScriptPrincipals.
LkPrincipals* lk_HoldPrincipals(LkPrincipals* p) {
  if (p && !p->isStatic) js_HoldPrincipals(&p->engine);
  return p;
}

// This and the next two return text that still belongs to the record. An origin pointer dies when
// lk_SetPrincipalsOrigin or lk_IntersectPrincipals replaces the origin.
const char* lk_PrincipalsOrigin(LkPrincipals* p) { return p ? p->origin : nullptr; }
const char* lk_PrincipalsFirstOrigin(LkPrincipals* p) { return p ? p->firstOrigin : nullptr; }
const char* lk_PrincipalsEntryName(LkPrincipals* p) { return p ? p->entryName : nullptr; }
bool lk_PrincipalsHaveArchive(LkPrincipals* p) { return p && (p->archiveFile || p->archive); }

// Looks only at a signer list that already exists and does not build one; failing that, the origin
// decides.
bool lk_PrincipalsKnown(LkPrincipals* p) {
  if (!p) return false;
  if (p->signers && !p->signers->empty()) return true;
  return p->origin && strcmp(p->origin, kUnknown) != 0;
}

int32_t lk_PrincipalsSignedState(LkPrincipals* p) { return p ? p->signedState : 0; }

// From here on the record has at most its codebase as principal, because lk_SignerPrincipals skips
// certificates in state 1.
void lk_InvalidatePrincipals(LkPrincipals* p) {
  if (!p || p->isStatic) return;
  ForgetSigners(p);
  p->signedState = 1;
}

bool lk_SetPrincipalsOrigin(ScriptContext* cx, LkPrincipals* p, const char* text) {
  if (!p || p->isStatic || !text) return false;
  if (p->origin && strcmp(p->origin, text) == 0) return true;
  char* origin = lk_NormalizeOrigin(text);
  if (!origin) {
    NoMemory(cx);
    return false;
  }
  // The first origin moves into firstOrigin instead of being freed. Going from A to B to C keeps A
  // there and frees B.
  if (!p->firstOrigin) p->firstOrigin = p->origin;
  else free(p->origin);
  p->origin = origin;
  // The codebase principal named the old origin.
  ForgetSigners(p);
  return true;
}

// Builds the list once and keeps it; it belongs to the record and is valid until ForgetSigners.
// Fingerprints come first and the codebase last. The static record yields null, so comparisons of
// lists fail for it.
const std::vector<std::string>* lk_SignerPrincipals(LkPrincipals* p) {
  if (!p || p->isStatic) return nullptr;
  if (p->signers) return p->signers;
  auto* list = new (std::nothrow) std::vector<std::string>;
  if (!list) return nullptr;
  SignedArchive* archive = p->archive ? p->archive->archive : nullptr;
  // Only the archive the record was attached to during verification counts here, not archiveFile,
  // which was merely opened.
  if (p->signedState != 1 && archive && p->entryName)
    SARC_EntryCertificates(archive, p->entryName, VisitCertificate, list);
  if (p->origin && strcmp(p->origin, kUnknown) != 0)
    if (char* codebase = lk_CodebaseDirectory(p->origin)) {
      list->push_back(codebase);
      free(codebase);
    }
  p->signers = list;
  return list;
}

int32_t lk_PrincipalsCount(ScriptContext*, LkPrincipals* p) {
  const std::vector<std::string>* list = lk_SignerPrincipals(p);
  return list ? static_cast<int32_t>(list->size()) : 0;
}

// Remembers how many principals the record has now. With one signer and a codebase that is 2;
// after lk_InvalidatePrincipals only the codebase is left, the count is 1, and
// lk_ExternalCaptureValid answers false. A record with no principals cannot be captured, as 0
// stands for off.
void lk_SetExternalCapture(ScriptContext* cx, LkPrincipals* p, bool on) {
  if (p && !p->isStatic) p->externalCapture = on ? lk_PrincipalsCount(cx, p) : 0;
}

bool lk_ExternalCaptureValid(ScriptContext* cx, LkPrincipals* p) {
  return p && p->externalCapture != 0 && p->externalCapture == lk_PrincipalsCount(cx, p);
}

// Asks whether a script's signers cover those of what it wants to reach. A holder with S1 and S2
// covers a wanted record signed by S1, but not the other way round. Further signers of the holder
// do no harm.
bool lk_PrincipalsSubsume(LkPrincipals* holder, LkPrincipals* wanted) {
  const std::vector<std::string>* have = lk_SignerPrincipals(holder);
  const std::vector<std::string>* need = lk_SignerPrincipals(wanted);
  if (!have || !need) return false;
  // Every signer of the wanted record must be among the holder's; a
  // codebase alone never stands in for a signature.
  bool anySigner = false;
  for (const std::string& principal : *need) {
    if (IsCodebase(principal)) continue;
    anySigner = true;
    if (!Contains(*have, principal)) return false;
  }
  // With no signers on the wanted side there is nothing to cover, so only the very same record
  // passes.
  return anySigner || holder == wanted;
}

// Unlike lk_PrincipalsSubsume this works both ways and includes the codebase, so two scripts with
// the same signers but from different directories are not equal.
bool lk_PrincipalsEqual(ScriptContext*, LkPrincipals* a, LkPrincipals* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  if (a->signedState != b->signedState) return false;
  const std::vector<std::string>* la = lk_SignerPrincipals(a);
  const std::vector<std::string>* lb = lk_SignerPrincipals(b);
  if (!la || !lb || la->size() != lb->size()) return false;
  for (const std::string& principal : *la)
    if (!Contains(*lb, principal)) return false;
  return true;
}

bool lk_RecordTranslation(LkPrincipals* p, const char* untranslated, const char* translated) {
  if (!p || p->isStatic || !untranslated || !translated) return false;
  // Both copies are made before the old pair is freed, so a failure leaves the record as it was.
  char* u = strdup(untranslated);
  char* t = strdup(translated);
  if (!u || !t) {
    free(u);
    free(t);
    return false;
  }
  free(p->untranslated);
  free(p->translated);
  p->untranslated = u;
  p->translated = t;
  return true;
}

// Reads from the verified archive if there is one, else from the source's own. The caller frees
// the data. On failure the result is null and the length 0.
char* lk_ArchiveEntryText(LkPrincipals* p, const char* name, int32_t* length) {
  if (length) *length = 0;
  LkArchiveRef* ref = p ? (p->archive ? p->archive : p->archiveFile) : nullptr;
  SignedArchive* archive = ref ? ref->archive : nullptr;
  if (!archive || !name) return nullptr;
  uint8_t* data = nullptr;
  size_t n = 0;
  // The length is handed out as int32_t, so a larger member counts as a failure.
  if (SARC_ReadMember(archive, name, &data, &n) != 0 || n > INT32_MAX) {
    free(data);
    return nullptr;
  }
  if (length) *length = static_cast<int32_t>(n);
  return reinterpret_cast<char*>(data);
}

// Checks the text against the entry called name, where r is the window's record and p the
// script's. On success p holds the archive and the entry name, and its old signer list is gone.
// The signed state is left for lk_SettleScriptPrincipals to set, which has to follow.
bool lk_VerifySignedScript(LkDecoder* decoder, LkPrincipals* r, LkPrincipals* p, const char* name, const char* text,
                           size_t length, bool madeUp) {
  if (!p || p->isStatic || !name || !text || p->signedState == 1) return false;
  // A window already found unsigned, or without principals of its own, cannot lend its archive.
  bool rUsable = r && !r->isStatic && r->signedState != 1;
  if (!p->archiveFile && !(rUsable && r->archiveFile)) return false;
  bool keepName = false;
  // A name given when the record was made is binding until the first check: text offered under
  // another name is refused, and the name is not replaced afterwards.
  if (p->entryName && p->signedState == 0) {
    if (strcmp(p->entryName, name) != 0) return false;
    keepName = true;
  }
  if (!lk_JavaSupported()) return false;
  LkArchiveRef* ref = nullptr;
  // Each branch leaves ref with a reference of its own, which is either moved into p or dropped
  // before returning.
  if (!r || r->isStatic) {
    ref = HoldArchive(p->archive ? p->archive : p->archiveFile);
  } else if (r == p) {
    if (!p->archive) p->archive = HoldArchive(p->archiveFile);
    ref = HoldArchive(p->archive);
  } else {
    // When both came from the same address, the window's open archive is used in place of the
    // script's, so the two records share one.
    bool sameSource = r->source && p->source && strcmp(r->source, p->source) == 0;
    if ((!p->archiveFile || sameSource) && rUsable) {
      if (!r->archive) r->archive = HoldArchive(r->archiveFile);
      ref = HoldArchive(r->archive);
    } else {
      ref = HoldArchive(p->archiveFile);
    }
  }
  if (!ref) return false;
  int rc = SARC_VerifyEntry(ref->archive, name, reinterpret_cast<const uint8_t*>(text), length);
  bool verified = false;
  if (rc == 0) {
    std::vector<std::string> certificates;
    // Matching text is not enough: the certificate call must also return more than zero, or the
    // script stays unsigned.
    verified = SARC_EntryCertificates(ref->archive, name, VisitCertificate, &certificates) > 0;
  }
  if (verified) {
    // The reference moves into p when the archive is new to it. If p already holds this archive,
    // the extra reference has to go or the archive would never close.
    if (p->archive != ref) {
      DropArchive(p->archive);
      p->archive = ref;
    } else {
      DropArchive(ref);
    }
    ForgetSigners(p);
    if (!keepName) {
      // Copied before the old name is freed, because lk_ScriptPrincipals may pass p->entryName
      // itself as name.
      char* copy = strdup(name);
      if (copy) {
        free(p->entryName);
        p->entryName = copy;
      }
    }
    return true;
  }
  DropArchive(ref);
  // A name made up by lk_ScriptPrincipals was not chosen by the page, so result -7880 for it stays
  // silent; other nonzero results are reported when there is a context.
  if (!(madeUp && rc == -7880) && rc != 0 && decoder && decoder->cx) {
    const char* message = SARC_ErrorMessage(rc);
    js_ReportFailure(decoder->cx, "%s: %s", name, message ? message : "archive error");
  }
  return false;
}

// Narrows the window's record r to what it shares with p: a different origin turns r's into
// kUnknown, and only common signers remain. With signers {S1, S2} in r and {S2} in p, r keeps S2.
// If either was already found unsigned, r loses all its signers. False means that r is static, p
// is null or memory ran out.
bool lk_IntersectPrincipals(LkDecoder*, LkPrincipals* r, LkPrincipals* p) {
  if (!r || r->isStatic || !p) return false;
  if (!lk_SameOrigin(nullptr, r->origin, p->origin)) {
    char* unknown = strdup(kUnknown);
    if (!unknown) return false;
    free(r->origin);
    r->origin = unknown;
  }
  if (r->signedState != 1 && p->signedState != 1) {
    const std::vector<std::string>* mine = lk_SignerPrincipals(r);
    const std::vector<std::string>* theirs = lk_SignerPrincipals(p);
    if (!mine || !theirs) return false;
    auto* common = new (std::nothrow) std::vector<std::string>;
    if (!common) return false;
    for (const std::string& principal : *mine)
      if (!IsCodebase(principal) && Contains(*theirs, principal)) common->push_back(principal);
    // The codebase is derived afresh from r's origin, which may just have become unknown, in which
    // case there is none.
    if (strcmp(r->origin, kUnknown) != 0)
      if (char* codebase = lk_CodebaseDirectory(r->origin)) {
        common->push_back(codebase);
        free(codebase);
      }
    // Only now may the old list go, since the loop above still read from it.
    ForgetSigners(r);
    r->signers = common;
    return true;
  }
  lk_InvalidatePrincipals(r);
  return true;
}

// Finds the principals a script runs with: settles on an entry name, verifies the text under it
// and lets lk_SettleScriptPrincipals combine the result with the window's record. The caller owns
// a reference to the result; null means refused or failed.
LkPrincipals* lk_ScriptPrincipals(LkDecoder* decoder, LkPrincipals* given, const char* name, const char* text,
                                  size_t length) {
  if (!decoder) return nullptr;
  // The window is the container; it gets principals of its origin on first
  // need.
  if (!decoder->principals) {
    decoder->principals = lk_NewScriptPrincipals(nullptr, nullptr, lk_DecoderOrigin(decoder));
    if (!decoder->principals) return nullptr;
  }
  LkPrincipals* r = decoder->principals;
  LkPrincipals* p = given;
  std::string made;
  bool madeUp = false;
  if (!name && p && p != r) name = p->entryName;
  // Only a record already verified gets a made-up name. For a page path "/a/b/page.html" and a
  // counter at 3 the name is "_page3", and the counter moves on so that the next script gets
  // another.
  if (!name && p && p->signedState == 2) {
    const char* origin = lk_DecoderOrigin(decoder);
    if (!origin) return nullptr;
    char* path = CopyParts(origin, kPath);
    std::string base = path ? path : "";
    free(path);
    if (!base.empty()) {
      size_t dot = base.rfind('.');
      if (dot != std::string::npos) base.resize(dot);
      size_t slash = base.rfind('/');
      if (slash != std::string::npos) base.erase(0, slash + 1);
    }
    made = "_" + base + std::to_string(decoder->nameCounter++);
    name = made.c_str();
    madeUp = true;
  }
  // The archive holds the text as it was before translation, so that is what must be verified. The
  // pair is used once: the original is copied out and both fields are cleared before the check.
  if (p && p->translated && text && strcmp(p->translated, text) == 0) {
    std::string original = p->untranslated;
    free(p->untranslated);
    free(p->translated);
    p->untranslated = p->translated = nullptr;
    bool verified = lk_VerifySignedScript(decoder, r, p, name, original.c_str(), original.size(), madeUp);
    return lk_SettleScriptPrincipals(decoder, p, verified);
  }
  bool verified = p && name && text && lk_VerifySignedScript(decoder, r, p, name, text, length, madeUp);
  return lk_SettleScriptPrincipals(decoder, p, verified);
}

// Expects decoder->principals to be set. Marks p as signed or unsigned, lets the scripts that
// touched the window be judged, then adjusts the window's record. A non-null result carries a
// reference for the caller.
LkPrincipals* lk_SettleScriptPrincipals(LkDecoder* decoder, LkPrincipals* p, bool verified) {
  LkPrincipals* r = decoder->principals;
  if (p) p->signedState = verified ? 2 : 1;
  if (verified) {
    if (lk_HasAccessors(decoder) && !lk_CheckAccessors(decoder, p)) return nullptr;
    if (lk_PrincipalsEqual(decoder->cx, p, r)) return lk_HoldPrincipals(r);
    // A window whose principals no script checked yet takes the signed
    // script's; checked ones keep only what both have.
    if (r->signedState == 0) {
      // Two references are taken on p: one for the window, in place of the one to r, and one for
      // the caller.
      decoder->principals = lk_HoldPrincipals(p);
      lk_DropScriptPrincipals(r);
      return lk_HoldPrincipals(p);
    }
    if (!lk_IntersectPrincipals(decoder, r, p)) return nullptr;
    return lk_HoldPrincipals(r);
  }
  // Without a record of its own the script runs as the window. r may still be in state 2 at this
  // point, so it has to be invalidated before lk_CheckAccessors, which chooses its test by that
  // state.
  if (!p) p = r;
  lk_InvalidatePrincipals(p);
  if (lk_HasAccessors(decoder) && !lk_CrossOriginAllowed() && !lk_CheckAccessors(decoder, p)) return nullptr;
  // One unsigned script makes the whole window unsigned, and since state 1 is not left again,
  // later signed scripts cannot restore it.
  lk_InvalidatePrincipals(r);
  return lk_HoldPrincipals(lk_SameOrigin(decoder->cx, r->origin, p->origin) ? r : p);
}

// Each record is listed once however often the script comes back, and the reference keeps it alive
// until the check. The static record is not listed.
void lk_AddAccessor(LkDecoder* decoder, LkPrincipals* script) {
  if (!decoder || !script || script->isStatic) return;
  if (!decoder->accessors) decoder->accessors = new (std::nothrow) LkAccessorList;
  if (!decoder->accessors) return;
  for (LkPrincipals* known : decoder->accessors->scripts)
    if (known == script) return;
  decoder->accessors->scripts.push_back(lk_HoldPrincipals(script));
}

bool lk_HasAccessors(LkDecoder* decoder) {
  return decoder && decoder->accessors && !decoder->accessors->scripts.empty();
}

void lk_ForgetAccessors(LkDecoder* decoder) {
  if (!decoder || !decoder->accessors) return;
  for (LkPrincipals* script : decoder->accessors->scripts) lk_DropScriptPrincipals(script);
  delete decoder->accessors;
  decoder->accessors = nullptr;
}

// Judges all listed scripts against p: for a signed p they must cover its signers, otherwise they
// must share its origin. The first failure ends the loop, so at most one message is reported. The
// list is emptied whatever the outcome, so a second call finds nothing and returns true.
bool lk_CheckAccessors(LkDecoder* decoder, LkPrincipals* p) {
  if (!lk_HasAccessors(decoder)) return true;
  ScriptContext* cx = decoder->cx;
  bool ok = true;
  for (LkPrincipals* script : decoder->accessors->scripts) {
    if (!ok) break;
    if (p && p->signedState == 2) {
      if (!lk_PrincipalsSubsume(script, p)) {
        if (cx)
          js_ReportFailure(cx, "script at '%s' is not signed by sufficient principals to access signed container",
                           script->origin);
        ok = false;
      }
    } else if (!p || !lk_SameOrigin(cx, script->origin, p->origin)) {
      if (cx)
        js_ReportFailure(cx, "access disallowed from scripts at %s to documents at another domain", script->origin);
      ok = false;
    }
  }
  lk_ForgetAccessors(decoder);
  return ok;
}

namespace {

struct JavaPrincipal {
  std::string text;
  bool codebase;
};

// The closure is the vector in lk_PrincipalsFromJava; the text is copied, so it need not outlive
// the call.
void CollectJavaPrincipal(const char* text, bool codebase, void* closure) {
  static_cast<std::vector<JavaPrincipal>*>(closure)->push_back({text ? text : "", codebase});
}

}  // namespace

// Makes a record from a Java caller's principals, with a count of 1 for the caller to drop. An
// empty list is reported as an error and gives null.
LkPrincipals* lk_PrincipalsFromJava(ScriptContext* cx, void* javaPrincipals) {
  const LkJavaGlue* glue = lk::JavaGlue();
  JRIEnv* env = glue && glue->envForScriptContext && lk_JavaSupported() ? glue->envForScriptContext(cx) : nullptr;
  if (!env || !glue->principalList || !javaPrincipals) return nullptr;
  std::vector<JavaPrincipal> list;
  if (glue->principalList(env, javaPrincipals, CollectJavaPrincipal, &list) < 0) return nullptr;
  if (list.empty()) {
    if (cx) js_ReportFailure(cx, "No principals found for Java caller");
    return nullptr;
  }
  const char* origin = nullptr;
  // Walks from the end, so the last codebase becomes the origin; with none, the new record gets
  // kUnknown. The pointer refers into list, which must not change before lk_NewScriptPrincipals
  // has copied it.
  for (size_t k = list.size(); k-- > 0 && !origin;)
    if (list[k].codebase) origin = list[k].text.c_str();
  LkPrincipals* p = lk_NewScriptPrincipals(nullptr, nullptr, origin);
  auto* signers = p ? new (std::nothrow) std::vector<std::string> : nullptr;
  if (!signers) {
    lk_DropScriptPrincipals(p);
    return nullptr;
  }
  for (const JavaPrincipal& principal : list) signers->push_back(principal.text);
  // Set directly, because this record has no archive from which lk_SignerPrincipals could derive
  // the signers.
  p->signers = signers;
  // A lone codebase is an unsigned caller; anything else, such as a certificate with a codebase,
  // counts as signed.
  p->signedState = list.size() == 1 && list[0].codebase ? 1 : 2;
  return p;
}

LkPrincipals* lk_JavaCallerPrincipals(ScriptContext* cx, int32_t depth) {
  const LkJavaGlue* glue = lk::JavaGlue();
  JRIEnv* env = glue && glue->envForScriptContext && lk_JavaSupported() ? glue->envForScriptContext(cx) : nullptr;
  void* array = env && glue->callerPrincipals ? glue->callerPrincipals(env, depth) : nullptr;
  return array ? lk_PrincipalsFromJava(cx, array) : nullptr;
}

// The array is kept in the record and released by ForgetSigners, so callers must not release it.
// If none could be made, null is stored and the next call tries again.
void* lk_JavaPrincipalsOf(ScriptContext* cx, LkPrincipals* p) {
  if (!p || p->isStatic) return nullptr;
  if (p->javaArray) return p->javaArray;
  const LkJavaGlue* glue = lk::JavaGlue();
  JRIEnv* env = glue && glue->envForScriptContext && lk_JavaSupported() ? glue->envForScriptContext(cx) : nullptr;
  const std::vector<std::string>* list = env && glue->principalArray ? lk_SignerPrincipals(p) : nullptr;
  if (!list || list->empty()) return nullptr;
  std::vector<const char*> texts;
  // Runs parallel to texts, with 1 marking a codebase. The text pointers refer into the record's
  // own list, which stays put during the call.
  std::vector<uint8_t> codebase;
  for (const std::string& principal : *list) {
    texts.push_back(principal.c_str());
    codebase.push_back(IsCodebase(principal));
  }
  p->javaArray = glue->principalArray(env, static_cast<int32_t>(texts.size()), texts.data(), codebase.data());
  return p->javaArray;
}

// Engine records with another destroy function are not LkPrincipals, and casting them would read
// foreign memory. The static record has none and therefore gives null too.
void* lk_EngineJavaPrincipals(ScriptContext* cx, ScriptPrincipals* engine) {
  return engine && engine->destroy == lk_DestroyPrincipals
             ? lk_JavaPrincipalsOf(cx, reinterpret_cast<LkPrincipals*>(engine))
             : nullptr;
}

bool lk_EngineGlobalPrivilegesEnabled(ScriptContext*, ScriptPrincipals* engine) {
  return engine && engine->destroy == lk_DestroyPrincipals &&
         lk_PrincipalsKnown(reinterpret_cast<LkPrincipals*>(engine));
}

ScriptPrincipals* lk_EnginePrincipals(LkPrincipals* p) { return p ? &p->engine : nullptr; }

// The result is borrowed; a caller that keeps it beyond the running script has to hold it.
LkPrincipals* lk_RunningScriptPrincipals(ScriptContext* cx) {
  const char* file = nullptr;
  ScriptPrincipals* engine = cx ? js_NewestScriptPrincipals(cx, &file) : nullptr;
  // Every record the engine holds for documents is one of ours.
  return engine && engine->destroy == lk_DestroyPrincipals ? reinterpret_cast<LkPrincipals*>(engine) : nullptr;
}

// Only a container in state 2 asks for anything here; for others this check passes and the origin
// checks are left to decide.
bool lk_SignedContainerAccess(ScriptContext* cx, LkPrincipals* script, LkPrincipals* container) {
  if (!container || container->signedState != 2) return true;
  if (!lk_JavaSupported()) return false;
  if (script && lk_PrincipalsSubsume(script, container)) return true;
  if (cx)
    js_ReportFailure(cx, "script at '%s' is not signed by sufficient principals to access signed container",
                     script && script->origin ? script->origin : kUnknown);
  return false;
}

// ---- Privileges --------------------------------------------------------------------

LkPrivilegeManager* lk_SetPrivilegeManager(LkPrivilegeManager* manager) {
  // Hands back the previous manager so that the caller can restore or free it.
  LkPrivilegeManager* old = gManager;
  gManager = manager;
  return old;
}

bool lk_CheckPrivilege(ScriptContext* cx, int target) {
  const char* name = lk_PrivilegeTargetName(target);
  return name && gManager && gManager->Grants(cx, name);
}

// A running record with neither signers nor an origin is refused before the manager is asked.
bool lk_HasPrivilege(ScriptContext* cx, LkPrincipals* running, int target) {
  if (running && !lk_PrincipalsKnown(running)) return false;
  return lk_CheckPrivilege(cx, target);
}

bool lk_CheckAccess(ScriptContext* cx, LkPrincipals* running, const char* object, int target) {
  const char* origin = lk_PrincipalsOrigin(running);
  if (!origin || !object) return false;
  // Keeps the record alive while the manager runs, since the origin is still needed for the
  // message afterwards.
  LkPrincipals* held = lk_HoldPrincipals(running);
  bool allowed =
      lk_SameOrigin(cx, origin, object) || (target != LK_NO_PRIVILEGE && lk_HasPrivilege(cx, running, target));
  if (!allowed && cx)
    js_ReportFailure(cx, "access disallowed from scripts at %s to documents at another domain", origin);
  lk_DropScriptPrincipals(held);
  return allowed;
}

bool lk_CheckNonBrowserAccess(ScriptContext* cx, ViewContext* context, LkPrincipals* running, int target, bool report) {
  // Only context types 1 to 4 are restricted; a null context or another type passes without a
  // privilege.
  if (!context || context->type < 1 || context->type > 4) return true;
  if (target != LK_NO_PRIVILEGE && lk_HasPrivilege(cx, running, target)) return true;
  // With report off, a caller can test for access without raising a script error.
  if (report && cx) js_ReportFailure(cx, "Cannot access property from non-browser context");
  return false;
}
