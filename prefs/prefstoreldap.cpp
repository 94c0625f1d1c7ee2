// The directory store: centrally managed preferences read from an LDAP
// directory through a preference map ("zqPrefMap" values naming attribute,
// preference, type and kind), applied as defaults or locked defaults, and
// kept as a script cache (ldapcach.js) so that offline starts get the last
// applied values.
//
// Outside text goes in escaped where it lands: placeholders in filters
// (RFC 4515) and DNs (RFC 4514), names and values in the cache script
// (escaped strings, integers as parsed, booleans as true/false), so that
// no directory value can inject script into the cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ldap/ldap.h"
#include "prefs/prefescape.h"
#include "prefs/prefint.h"
#include "prefs/prefprofile.h"
#include "runtime/xp_str.h"

namespace {

// Pointer chains between user entries end here, so that entries pointing at
// each other cannot recurse without end.
constexpr int kMaxPointerDepth = 16;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

void* AllocTable(void*, size_t size) { return malloc(size); }
void FreeTable(void*, void* mem) { free(mem); }
RtHashEntry* AllocEntry(void*, const void*) { return (RtHashEntry*)malloc(sizeof(RtHashEntry)); }

void FreeMapEntry(void*, RtHashEntry* he, unsigned whole) {
  if (PrefMapEntry* m = (PrefMapEntry*)he->value) {
    free(m->prefName);
    free(m->kind);
    free(m);
  }
  he->value = nullptr;
  if (whole == RT_HASH_FREE_ENTRY) {
    free((void*)he->key);
    free(he);
  }
}

void FreeAttrEntry(void*, RtHashEntry* he, unsigned whole) {
  LDC_FreeValues((char**)he->value);
  he->value = nullptr;
  if (whole == RT_HASH_FREE_ENTRY) {
    free((void*)he->key);
    free(he);
  }
}

const RtHashAllocOps kMapOps = {AllocTable, FreeTable, AllocEntry, FreeMapEntry};
const RtHashAllocOps kAttrOps = {AllocTable, FreeTable, AllocEntry, FreeAttrEntry};

int EqualNoCase(const void* a, const void* b) { return XP_CompareNoCase((const char*)a, (const char*)b) == 0; }

// Replaces the value under a key; the table owns a copy of the key.
bool PutValue(RtHashTable* t, const char* key, void* value) {
  PR_HashTableErase(t, key);
  char* k = strdup(key);
  if (!k || !PR_HashTableInsert(t, k, value)) {
    free(k);
    return false;
  }
  return true;
}

bool LockWord(const std::string& text, std::string* value) {
  size_t comma = text.rfind(',');
  if (comma == std::string::npos) {
    *value = text;
    return true;  // no lock word counts as locked
  }
  *value = text.substr(0, comma);
  return text.compare(comma + 1, std::string::npos, "locked") == 0;
}

// The items "name:text" of a ";"-separated list.
bool FindItem(const std::string& list, const std::string& name, std::string* text) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    size_t colon = item.find(':');
    if (colon != std::string::npos && item.compare(0, colon, name) == 0) {
      *text = item.substr(colon + 1);
      return true;
    }
    pos = end + 1;
  }
  return false;
}

PrefValue ParsedValue(int type, const std::string& text, std::string* hold) {
  if (type == PREF_INT) return PREF_IntValue((int32_t)strtol(text.c_str(), nullptr, 10));
  if (type == PREF_BOOL) return PREF_BoolValue(strcasecmp(text.c_str(), "true") == 0);
  *hold = text;
  return PREF_StringValue(hold->c_str());
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(&tmp[0]);  // 0600 beside the target
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += (size_t)n;
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// The "tgr" texts, each byte raised by kEggShift.
constexpr int kEggShift = 5;
const char* const kEggTexts[3] = {"Htw{fsnx%Xywzhyzwjx", "Htw{fsnx", "fgtzy?hwjinyx"};

std::string Unscramble(const char* s) {
  std::string out;
  for (const char* p = s; *p; ++p) out += (char)(*p - kEggShift);
  return out;
}

}  // namespace

uint32_t PREF_HashNoCase(const void* key) {
  uint32_t h = 0;
  for (const unsigned char* p = (const unsigned char*)key; *p; ++p) h = (h >> 28) ^ (h << 4) ^ (uint32_t)tolower(*p);
  return h;
}

RtHashTable* PREF_NewMapTable() {
  return PR_HashTableCreate(128, PREF_HashNoCase, EqualNoCase, PR_CompareValues, &kMapOps, nullptr);
}

RtHashTable* PREF_NewAttributeTable() {
  return PR_HashTableCreate(128, PREF_HashNoCase, EqualNoCase, PR_CompareValues, &kAttrOps, nullptr);
}

bool PREF_ParseMapValue(RtHashTable* map, const char* value) {
  if (!map || !value) return false;
  std::vector<std::string> f;
  std::string cur;
  for (const char* p = value; *p; ++p) {
    if ((*p == ',' || *p == '\r') && f.size() < 4) {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  f.push_back(cur);
  if (f.size() < 4 || f[0].empty()) return false;
  const std::string& kind = f[3];
  std::string extra = f.size() > 4 ? f[4] : "";
  std::string kindText;
  bool hasKind = true, hasName = true;
  if (kind == "raw") {
    hasKind = false;
  } else if (kind == "list" || kind == "subglobal" || kind == "serverAttributes") {
    kindText = kind;
  } else if (kind == "sublist") {
    kindText = "sublist:" + extra;
  } else if (kind == "oneoflist") {
    kindText = "oneoflist:" + extra;
  } else if (kind == "host:port") {
    kindText = "port:" + extra;
  } else if (kind == "tgr") {
    kindText = kind;
    hasName = false;
  } else {
    return false;
  }
  PrefMapEntry* m = (PrefMapEntry*)calloc(1, sizeof(PrefMapEntry));
  if (!m) return false;
  m->type = f[2] == "PREF_INT" ? PREF_INT : f[2] == "PREF_BOOL" ? PREF_BOOL : PREF_STRING;
  m->prefName = hasName ? strdup(f[1].c_str()) : nullptr;
  m->kind = hasKind ? strdup(kindText.c_str()) : nullptr;
  if ((hasName && !m->prefName) || (hasKind && !m->kind) || !PutValue(map, f[0].c_str(), m)) {
    free(m->prefName);
    free(m->kind);
    free(m);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The store

CPrefStoreRemoteLDAP::CPrefStoreRemoteLDAP(const char* name, const char* url, uint16_t f)
    : CPrefStoreRemote(name, url, f) {
  flags = (uint16_t)((flags | PREFSTORE_MARKED) & ~PREFSTORE_NEVER_SAVE);
  map_ = PREF_NewMapTable();
  attrs_ = PREF_NewAttributeTable();
  int32_t port = 389;
  if (PREF_ReadInt("rvt.server.ldap.port", &port) != 0) port = 389;
  // The server is the URL's host part ("ldap://host[:port][/...]") or the
  // whole text when it is no URL.
  std::string host = url ? url : "";
  if (strncasecmp(host.c_str(), "ldap://", 7) == 0) {
    host = host.substr(7);
    size_t slash = host.find('/');
    if (slash != std::string::npos) host.resize(slash);
  }
  ld_ = LDC_NewConnection(host.empty() ? nullptr : host.c_str(), port);
  if (ld_) {
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  int32_t timeout = 30;
  if (PREF_ReadInt("rvt.server.ldap.timeout", &timeout) == 0 && timeout > 0) timeout_ = timeout;
  if (PREF_ReadStringCopy("rvt.server.ldap.mapEntry", &mapDN_) != 0 || !mapDN_)
    mapDN_ = strdup("uid=orchestrelleMapping,ou=Corvanis Orchestrelle,o=CorvanisRoot");
  if (PREF_ReadStringCopy("rvt.server.ldap.searchAuthDN", &searchBindDN_) != 0) searchBindDN_ = nullptr;
  if (PREF_ReadStringCopy("rvt.server.ldap.searchAuthPW", &searchBindPW_) != 0) searchBindPW_ = nullptr;
}

CPrefStoreRemoteLDAP::~CPrefStoreRemoteLDAP() {
  if (ld_) LDC_UnbindSync(ld_);
  if (map_) PR_HashTableFree(map_);
  if (attrs_) PR_HashTableFree(attrs_);
  free(searchBindDN_);
  if (searchBindPW_) memset(searchBindPW_, 0, strlen(searchBindPW_));
  free(searchBindPW_);
  free(bindDN_);
  free(mapDN_);
  free(base_);
  free(filter_);
  free(cache_);
}

char* CPrefStoreRemoteLDAP::ExpandPlaceholders(const char* text, Context context) {
  if (!text) return nullptr;
  auto escape = [context](const std::string& v) {
    return context == kFilter ? PREF_EscapeFilterValue(v) : context == kDN ? PREF_EscapeDNValue(v) : v;
  };
  struct Holder {
    const char* name;
    bool used;
    bool have;
    std::string value;
  } holders[4] = {{"%USERID%", false, false, {}},
                  {"%NAME%", false, false, {}},
                  {"%EMAIL%", false, false, {}},
                  {"%CUSTOM%", false, false, {}}};
  if (user_) holders[0].have = true, holders[0].value = user_;
  char* s = nullptr;
  if (PREF_ReadStringCopy("mail.identity.username", &s) == 0 && s) holders[1].have = true, holders[1].value = s;
  free(s);
  s = nullptr;
  if (PREF_ReadStringCopy("mail.identity.useremail", &s) == 0 && s) holders[2].have = true, holders[2].value = s;
  free(s);
  s = nullptr;
  if (PREF_ReadStringCopy("profileMgr.newProfileWizard.customPref", &s) == 0 && s) {
    char* custom = nullptr;
    if (PREF_ReadStringCopy(s, &custom) == 0 && custom) holders[3].have = true, holders[3].value = custom;
    free(custom);
  }
  free(s);
  // One pass over the original text: a value holding a placeholder's text is
  // never expanded again.
  std::string out;
  for (const char* p = text; *p;) {
    bool replaced = false;
    for (Holder& h : holders) {
      size_t n = strlen(h.name);
      if (!h.used && h.have && strncmp(p, h.name, n) == 0) {
        out += escape(h.value);
        h.used = true;
        p += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += *p++;
  }
  return strdup(out.c_str());
}

int CPrefStoreRemoteLDAP::SetSearchBase(const char* text) {
  char* e = ExpandPlaceholders(text, kDN);
  free(base_);
  base_ = e;
  return 0;
}

int CPrefStoreRemoteLDAP::SetSearchFilter(const char* text) {
  char* e = ExpandPlaceholders(text, kFilter);
  free(filter_);
  filter_ = e;
  return 0;
}

int CPrefStoreRemoteLDAP::Load(CProfile* profile, RtHashTable* table) {
  int r = LoadCache(profile, table);
  bool online = true;
  if (PREF_ReadBool("network.online", &online) != 0) online = true;
  if (!online) return r;
  if ((r = Bind(nullptr)) < 0) return r;
  return Fetch(profile, table);
}

int CPrefStoreRemoteLDAP::LoadCache(CProfile* profile, RtHashTable* table) {
  char* dir = nullptr;
  if (PREF_ReadStringCopy("profile.directory", &dir) != 0 || !dir) return 0;
  std::string path = std::string(dir) + "/ldapcach.js";
  free(dir);
  CPrefStoreLocal cache("LDAP Cache", path.c_str(), PREFSTORE_NEVER_SAVE | PREFSTORE_QUIET);
  int r = cache.Load(profile, table);
  return r == PREF_DOES_NOT_EXIST ? 0 : r;
}

int CPrefStoreRemoteLDAP::Bind(void*) {
  if (bound_) return 0;
  if (!ld_) return PREF_LDAP_CONNECT_FAILED;
  CProfile holder;
  char prompt[1024], promptText[2048];
  PREF_ProfileMessage(11, prompt, sizeof prompt);
  PREF_FormatProfileMessage(prompt, promptText, sizeof promptText, url_);

  std::string dn;
  bool found = false;
  if (filter_ && *filter_) {
    int rc = LDC_SimpleBindSync(ld_, searchBindDN_ ? searchBindDN_ : "", searchBindPW_ ? searchBindPW_ : "");
    if (rc == LDC_CONNECT_ERROR || rc == LDC_SERVER_DOWN) return PREF_LDAP_CONNECT_FAILED;
    if (rc == 0) {
      char uid[] = "uid";
      char* attrs[] = {uid, nullptr};
      LdcTimeout tv = {timeout_, 0};
      LdcMessage* res = nullptr;
      rc = LDC_SearchSyncTimeout(ld_, base_ ? base_ : "", LDC_SCOPE_SUBTREE, filter_, attrs, 0, &tv, &res);
      if (rc == 0)
        if (LdcMessage* e = LDC_FirstEntry(ld_, res))
          if (char* d = LDC_EntryDN(ld_, e)) {
            dn = d;
            found = true;
            LDC_FreeMem(d);
          }
      if (res) LDC_FreeMessage(res);
    }
  }
  if (!found) {
    char* configured = nullptr;
    if (PREF_ReadStringCopy("rvt.server.ldap.bindDN", &configured) == 0 && configured) dn = configured;
    else dn = base_ ? base_ : "";
    free(configured);
  }
  char pw[1024] = "";
  int size = sizeof pw;
  if (PREF_ReadStringInto("rvt.server.ldap.bindPW", pw, &size) != 0) pw[0] = 0;
  CProfileAuthKey* key = new (std::nothrow) CProfileAuthKey(url_, dn.c_str(), pw, 0);
  memset(pw, 0, sizeof pw);
  if (!key) return PREF_OUT_OF_MEMORY;
  key->SetPrompt(promptText);
  if (holder.AddAuthKey(key) != 0) {
    delete key;
    return PREF_OUT_OF_MEMORY;
  }
  int rc = LDC_SimpleBindSync(ld_, key->GetUser(), key->GetPassword() ? key->GetPassword() : "");
  int result;
  if (rc == 0) {
    bound_ = 1;
    free(bindDN_);
    bindDN_ = Dup(dn.c_str());
    result = 0;
  } else if (rc == LDC_CONNECT_ERROR || rc == LDC_SERVER_DOWN) {
    result = PREF_LDAP_CONNECT_FAILED;
  } else {
    result = PREF_LDAP_AUTH_FAILED;
  }
  delete key;
  return result;
}

int CPrefStoreRemoteLDAP::Fetch(CProfile* profile, RtHashTable* table) {
  Bind(nullptr);
  int r;
  if ((r = BeforeFetch()) < 0) return r;
  if ((r = ReadPreferenceMap()) < 0) return r;
  if ((r = FindUserEntry(base_, filter_)) < 0) return r;
  if ((r = AfterFindEntry()) < 0) return r;
  if ((r = ApplyPreferenceMap(profile, table)) < 0) return r;
  return WriteCache(r);
}

int CPrefStoreRemoteLDAP::ReadPreferenceMap() {
  if (!ld_ || !map_) return PREF_LDAP_NO_MAP;
  char attr[] = "zqPrefMap";
  char* attrs[] = {attr, nullptr};
  LdcTimeout tv = {timeout_, 0};
  LdcMessage* res = nullptr;
  int rc = LDC_SearchSyncTimeout(ld_, mapDN_, LDC_SCOPE_SUBTREE, "(objectclass=*)", attrs, 0, &tv, &res);
  int result = PREF_LDAP_NO_MAP;
  if (rc == 0) {
    if (LdcMessage* e = LDC_FirstEntry(ld_, res)) {
      result = 0;
      char** values = LDC_GetValues(ld_, e, attr);
      for (char** v = values; v && *v; ++v) PREF_ParseMapValue(map_, *v);
      LDC_FreeValues(values);
    }
  }
  if (res) LDC_FreeMessage(res);
  return result;
}

namespace {
thread_local int tPointerDepth = 0;
}

int CPrefStoreRemoteLDAP::FindUserEntry(const char* base, const char* filter) {
  Bind(nullptr);
  if (!ld_) return PREF_LDAP_NO_ENTRY;
  if (tPointerDepth >= kMaxPointerDepth) return PREF_LDAP_NO_ENTRY;
  bool noFilter = !filter || !*filter;
  char attr[] = "zq-preferencePointer";
  char* attrs[] = {attr, nullptr};
  LdcTimeout tv = {timeout_, 0};
  LdcMessage* res = nullptr;
  int rc = LDC_SearchSyncTimeout(ld_, base ? base : "", LDC_SCOPE_SUBTREE, noFilter ? "(objectclass=*)" : filter, attrs,
                                 0, &tv, &res);
  if (rc != 0) {
    if (res) LDC_FreeMessage(res);
    return rc == LDC_NO_SUCH_OBJECT ? (int)PREF_LDAP_NO_ENTRY : (int)PREF_ERROR;
  }
  LdcMessage* entry = LDC_FirstEntry(ld_, res);
  std::string dn;
  if (noFilter) {
    dn = base ? base : "";
  } else if (entry) {
    char* d = LDC_EntryDN(ld_, entry);
    if (d) dn = d;
    LDC_FreeMem(d);
  }
  if (!entry) {
    LDC_FreeMessage(res);
    return PREF_LDAP_NO_ENTRY;
  }
  std::vector<std::string> pointers;
  char** values = LDC_GetValues(ld_, entry, attr);
  for (char** v = values; v && *v; ++v) pointers.push_back(*v);
  LDC_FreeValues(values);
  LDC_FreeMessage(res);

  int result = 0;
  ++tPointerDepth;
  for (const std::string& p : pointers) result = FindUserEntry(p.c_str(), nullptr);
  --tPointerDepth;

  // Ancestors from the top down, then the entry itself: more specific
  // entries replace the values of more general ones.
  char** parts = LDC_SplitDN(dn.c_str(), 0);
  int n = 0;
  while (parts && parts[n]) ++n;
  for (int take = 1; take < n; ++take) {
    std::string ancestor;
    for (int i = n - take; i < n; ++i) {
      if (!ancestor.empty()) ancestor += ',';
      ancestor += parts[i];
    }
    result = ReadEntryAttributes(ancestor.c_str());
  }
  LDC_FreeValues(parts);
  result = ReadEntryAttributes(dn.c_str());
  return result;
}

int CPrefStoreRemoteLDAP::ReadEntryAttributes(const char* dn) {
  Bind(nullptr);
  if (!ld_ || !attrs_) return PREF_LDAP_NO_ENTRY;
  LdcTimeout tv = {timeout_, 0};
  LdcMessage* res = nullptr;
  int rc = LDC_SearchSyncTimeout(ld_, dn ? dn : "", LDC_SCOPE_BASE, "(objectclass=*)", nullptr, 0, &tv, &res);
  LdcMessage* e = rc == 0 ? LDC_FirstEntry(ld_, res) : nullptr;
  if (!e) {
    if (res) LDC_FreeMessage(res);
    return PREF_LDAP_NO_ENTRY;
  }
  BerBuf* iter = nullptr;
  for (char* a = LDC_FirstAttribute(ld_, e, &iter); a; a = LDC_NextAttribute(ld_, e, iter)) {
    char** values = LDC_GetValues(ld_, e, a);
    if (values && !PutValue(attrs_, a, values)) LDC_FreeValues(values);
    LDC_Free(a);
  }
  if (iter) LDC_FreeBer(iter, 0);
  LDC_FreeMessage(res);
  return 0;
}

namespace {
struct ApplyWalk {
  CPrefStoreRemoteLDAP* store;
  std::vector<std::pair<std::string, const PrefMapEntry*>> records;
};
int CollectRecord(RtHashEntry* he, int, void* arg) {
  ((ApplyWalk*)arg)->records.emplace_back((const char*)he->key, (const PrefMapEntry*)he->value);
  return RT_HASH_NEXT;
}
}  // namespace

int CPrefStoreRemoteLDAP::ApplyPreferenceMap(CProfile*, RtHashTable*) {
  if (!map_ || !attrs_) return 0;
  ApplyWalk w{this, {}};
  PR_HashTableWalk(map_, CollectRecord, &w);
  for (auto& r : w.records) {
    std::string attribute = r.first;
    const char* kind = r.second->kind ? r.second->kind : "";
    if (strncmp(kind, "sublist:", 8) == 0 || strcmp(kind, "subglobal") == 0) {
      size_t hash = attribute.find('#');
      if (hash != std::string::npos) attribute.resize(hash);
    }
    char** values = (char**)PR_HashTableFind(attrs_, attribute.c_str());
    if (values) ApplyRecord(r.first.c_str(), r.second, values);
  }
  return 0;
}

void CPrefStoreRemoteLDAP::ApplyValue(const PrefMapEntry* rec, const char* pref, const char* text, bool* lockedSoFar) {
  if (!pref || !*pref) return;
  std::string value;
  bool locked = LockWord(text ? text : "", &value) || *lockedSoFar;
  if (locked) {
    *lockedSoFar = true;
    PREF_Unlock(pref);
  }
  std::string hold;
  PREF_SetValue(pref, ParsedValue(rec->type, value, &hold), rec->type, PREF_SETDEFAULT);
  if (locked) PREF_Lock(pref);
  EmitPrefLine(pref, value.c_str(), rec->type, locked ? PREF_LOCK : PREF_SETDEFAULT);
}

void CPrefStoreRemoteLDAP::ApplyRecord(const char* attribute, const PrefMapEntry* rec, char** values) {
  const std::string kind = rec->kind ? rec->kind : "";
  const std::string name = rec->prefName ? rec->prefName : "";
  bool lockedSoFar = false;
  std::string attr = attribute, sub;
  size_t hash = attr.find('#');
  if (hash != std::string::npos) {
    sub = attr.substr(hash + 1);
    attr.resize(hash);
  }
  if (kind == "tgr") {
    bool egg = false;
    if (PREF_ReadBool("rvt.server.ldap.egg", &egg) != 0) return;
    const char* prefs[3] = {"mail.identity.username", "mail.identity.organization", "browser.startup.homepage"};
    for (int i = 0; i < 3; ++i) {
      std::string t = Unscramble(kEggTexts[i]);
      PREF_Unlock(prefs[i]);
      PREF_SetValue(prefs[i], PREF_StringValue(t.c_str()), PREF_STRING, PREF_SETDEFAULT);
      PREF_Lock(prefs[i]);
    }
    return;
  }
  if (kind == "serverAttributes") return;
  if (kind == "list") {
    std::string joined;
    bool locked = false;
    for (char** v = values; *v; ++v) {
      std::string part;
      if (LockWord(*v, &part)) locked = true;
      if (v != values) joined += ',';
      joined += part;
    }
    ApplyValue(rec, name.c_str(), (joined + (locked ? ",locked" : ",unlocked")).c_str(), &lockedSoFar);
    return;
  }
  for (char** v = values; *v; ++v) {
    std::string value = *v;
    if (kind.empty()) {
      ApplyValue(rec, name.c_str(), value.c_str(), &lockedSoFar);
    } else if (kind.compare(0, 5, "port:") == 0) {
      std::string hp = kind.substr(5);
      size_t c = hp.find(':');
      if (c == std::string::npos) continue;
      std::string hostPref = hp.substr(0, c), portPref = hp.substr(c + 1);
      size_t colon = value.find(':');
      std::string host = value.substr(0, colon), rest = colon == std::string::npos ? "" : value.substr(colon + 1);
      std::string port;
      bool locked = LockWord(rest, &port);
      const char* lockText = locked ? ",locked" : ",unlocked";
      PrefMapEntry hostRec = {nullptr, PREF_STRING, 0, nullptr}, portRec = {nullptr, PREF_INT, 0, nullptr};
      bool hostLocked = false, portLocked = false;
      ApplyValue(&hostRec, hostPref.c_str(), (host + lockText).c_str(), &hostLocked);
      ApplyValue(&portRec, portPref.c_str(), (port + lockText).c_str(), &portLocked);
    } else if (kind.compare(0, 8, "sublist:") == 0) {
      std::string x = kind.substr(8), s, t;
      if (!FindItem(value, x, &s) || !FindItem(value, sub, &t)) continue;
      size_t comma = s.rfind(',');
      if (comma != std::string::npos) s.resize(comma);
      const PrefMapEntry* parent = (const PrefMapEntry*)PR_HashTableFind(map_, attr.c_str());
      if (!parent || !parent->prefName) continue;
      ApplyValue(rec, (std::string(parent->prefName) + s + name).c_str(), t.c_str(), &lockedSoFar);
    } else if (kind == "subglobal") {
      std::string t;
      if (FindItem(value, sub, &t)) ApplyValue(rec, name.c_str(), t.c_str(), &lockedSoFar);
    } else if (kind.compare(0, 10, "oneoflist:") == 0) {
      std::string x = kind.substr(10), s;
      if (!FindItem(value, x, &s)) continue;
      size_t comma = s.rfind(',');
      std::string head = comma == std::string::npos ? s : s.substr(0, comma);
      bool lockedItem = comma != std::string::npos && s.compare(comma + 1, std::string::npos, "locked") == 0;
      size_t h = name.find('#');
      std::string before = h == std::string::npos ? name : name.substr(0, h);
      std::string after = h == std::string::npos ? "" : name.substr(h + 1);
      std::string pref = before + "." + head + "." + after;
      ApplyValue(rec, pref.c_str(), lockedItem ? "true,locked" : "true,unlocked", &lockedSoFar);
    }
  }
}

int CPrefStoreRemoteLDAP::AppendCacheLine(const char* text) {
  size_t n = strlen(text ? text : "");
  if (cacheLen_ + n + 2 > cacheCap_) {
    size_t cap = cacheCap_;
    while (cacheLen_ + n + 2 > cap) cap += 4098;
    char* grown = (char*)realloc(cache_, cap);
    if (!grown) return PREF_OUT_OF_MEMORY;
    cache_ = grown;
    cacheCap_ = cap;
  }
  memcpy(cache_ + cacheLen_, text ? text : "", n);
  cacheLen_ += n;
  cache_[cacheLen_++] = '\n';
  cache_[cacheLen_] = 0;
  return 0;
}

int CPrefStoreRemoteLDAP::EmitPrefLine(const char* name, const char* value, int type, int mode) {
  char* escName = PREF_EscapeString(name ? name : "");
  if (!escName) return PREF_OUT_OF_MEMORY;
  std::string line = mode == PREF_LOCK ? "lockPref(\"" : mode ? "pref(\"" : "defaultPref(\"";
  line += escName;
  line += "\", ";
  free(escName);
  if (type == PREF_INT) {
    char num[16];
    snprintf(num, sizeof num, "%" PRId32, (int32_t)strtol(value ? value : "", nullptr, 10));
    line += num;
  } else if (type == PREF_BOOL) {
    line += value && strcasecmp(value, "true") == 0 ? "true" : "false";
  } else {
    char* esc = PREF_EscapeString(value ? value : "");
    if (!esc) return PREF_OUT_OF_MEMORY;
    line += '"';
    line += esc;
    line += '"';
    free(esc);
  }
  line += ");";
  return AppendCacheLine(line.c_str());
}

int CPrefStoreRemoteLDAP::WriteCache(int result) {
  if (!cache_) return result;
  char* dir = nullptr;
  if (PREF_ReadStringCopy("profile.directory", &dir) != 0 || !dir) return result;
  std::string text =
      "// Corvanis Directory Preferences Cache\n// This is a generated file!  Do not edit.\n\nwith (PrefConfig) {\n\n";
  text += cache_;
  text += "} // with (PrefConfig)\n\n";
  WriteFileAtomically(std::string(dir) + "/ldapcach.js", text);
  free(dir);
  return result;
}

int CPrefStoreRemoteLDAP::HandleError(int code) {
  if (code >= 0) return 0;
  int message = code == PREF_LDAP_AUTH_FAILED      ? 3
                : code == PREF_LDAP_CONNECT_FAILED ? 4
                : code == PREF_LDAP_NO_MAP         ? 5
                : code == PREF_LDAP_NO_ENTRY       ? 6
                                                   : 9;
  char format[1024], text[2048];
  PREF_ProfileMessage(message, format, sizeof format);
  PREF_FormatProfileMessage(format, text, sizeof text, url_);
  PREF_Alert(text);
  return 0;
}

// ---- Escaping (shared with the roaming directory store) ----------------------
std::string PREF_EscapeFilterValue(const std::string& v) {
  std::string out;
  for (unsigned char c : v) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0) {
      char hex[4];
      snprintf(hex, sizeof hex, "\\%02x", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}

std::string PREF_EscapeDNValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' || c == '=';
    if ((i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' ')) special = true;
    if (c == 0) {
      out += "\\00";
      continue;
    }
    if (special) out += '\\';
    out += c;
  }
  return out;
}
