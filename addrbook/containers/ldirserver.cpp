// The directory server list and its records. Owns the process-wide list,
// its watchers and the user-id counter; every record in the list holds one
// reference from it. Records are read from and written to their preference
// branch "ldap_2.servers.<name>"; the write flag keeps our own writes from
// coming back as change notices.
#include "addrbook/containers/ldirserver.h"

#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "addrbook/containers/ldirattr.h"
#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

constexpr const char kServers[] = "ldap_2.servers";
constexpr const char kDirColumns[] = "cn,mail,o,telephonenumber,l,nickname";
constexpr const char kAbColumns[] = "cn,mail,o,nickname,telephonenumber,l";
constexpr const char kReplFilter[] = "(objectclass=*)";
constexpr const char kDefaultFilter[] = "(cn=*%s*)";

XPObjectList* gList = nullptr;
int32_t gUserId = 0;

struct Watcher {
  LDIR_WatchFunc callback;
  uint32_t mask;
  void* data;
};
std::vector<Watcher> gWatchers;  // front is the most recently registered

void SetText(char*& field, const char* value) {
  char* copy = value ? strdup(value) : nullptr;
  std::free(field);
  field = copy;
}

bool Empty(const char* s) { return !s || !*s; }
bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

std::string Key(const LDIR_ServerRec* s, const char* key) {
  return std::string(s->branch ? s->branch : "") + "." + key;
}

// Reads; "(null)" and failures are missing.
bool ReadString(const std::string& key, std::string* out) {
  char* v = nullptr;
  if (PREF_CopyStringValue(key.c_str(), &v) < 0 || !v) return false;
  const bool ok = std::strcmp(v, "(null)") != 0;
  if (ok) *out = v;
  std::free(v);
  return ok;
}
std::string StringOr(const std::string& key, const char* fallback) {
  std::string v;
  return ReadString(key, &v) ? v : std::string(fallback ? fallback : "");
}
void ReadText(const LDIR_ServerRec* s, const char* key, char*& field, const char* fallback) {
  std::string v;
  if (ReadString(Key(s, key), &v)) SetText(field, v.c_str());
  else SetText(field, fallback);
}
int32_t IntOr(const std::string& key, int32_t fallback) {
  int32_t v;
  return PREF_ReadInt(key.c_str(), &v) < 0 ? fallback : v;
}
bool BoolOr(const std::string& key, bool fallback) {
  bool v;
  return PREF_ReadBool(key.c_str(), &v) < 0 ? fallback : v;
}

std::vector<std::string> SplitList(const std::string& text, const char* seps) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t j = text.find_first_of(seps, i);
    const std::string part = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!part.empty()) out.push_back(part);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

// The write rules: with a default, a given value is written and a missing
// one removes the user value; without one, a missing value or the default
// itself removes the user value.
void ClearUser(const std::string& key) { PREF_ClearUserPref(key.c_str()); }

void WriteString(const std::string& key, const char* value, const char* fallback) {
  char* def = nullptr;
  const bool hasDefault = PREF_ReadDefaultStringCopy(key.c_str(), &def) >= 0;
  std::free(def);
  if (hasDefault) {
    if (value) PREF_WriteString(key.c_str(), value);
    else ClearUser(key);
  } else if (!value || EqualNoCase(value, fallback)) {
    ClearUser(key);
  } else {
    PREF_WriteString(key.c_str(), value);
  }
}
void WriteInt(const std::string& key, int32_t value, int32_t fallback) {
  int32_t def;
  if (PREF_ReadDefaultInt(key.c_str(), &def) >= 0 || value != fallback) PREF_WriteInt(key.c_str(), value);
  else ClearUser(key);
}
void WriteBool(const std::string& key, bool value, bool fallback) {
  bool def;
  if (PREF_ReadDefaultBool(key.c_str(), &def) >= 0 || value != fallback) PREF_WriteBool(key.c_str(), value);
  else ClearUser(key);
}

void Notify(LDIR_ServerRec* s, int32_t code, int32_t keyId) {
  const std::vector<Watcher> copy = gWatchers;  // a watcher may unregister itself
  for (const Watcher& w : copy) {
    const bool still = std::any_of(gWatchers.begin(), gWatchers.end(),
                                   [&](const Watcher& x) { return x.callback == w.callback && x.data == w.data; });
    if (still && (w.mask & static_cast<uint32_t>(code))) w.callback(s, code, keyId, w.data);
  }
}

void FreeReplication(LDIR_Replication*& r) {
  if (!r) return;
  std::free(r->description);
  std::free(r->fileName);
  std::free(r->filter);
  std::free(r->syncURL);
  std::free(r->dataVersion);
  delete r;
  r = nullptr;
}

void FreeContents(LDIR_ServerRec* s) {
  for (char** f :
       {&s->description, &s->serverName, &s->searchBase, &s->fileName, &s->searchString, &s->locale, &s->wordSeparators,
        &s->completionFilter, &s->columns, &s->displayURL, &s->bindDN, &s->password, &s->vlvSearches}) {
    std::free(*f);
    *f = nullptr;
  }
  FreeReplication(s->replication);
  s->filters.clear();
  s->attributeMaps.clear();
  s->dnAttributes.clear();
  s->excludedAttributes.clear();
  s->uriAttributes.clear();
  s->basicSearchAttributes.clear();
}

int32_t DefaultPort(const LDIR_ServerRec* s) { return s->isSecure ? 636 : 389; }
const char* DefaultColumns(const LDIR_ServerRec* s) {
  return s->dirType == LDIR_PERSONAL_AB ? kAbColumns : kDirColumns;
}

void DefaultFileName(LDIR_ServerRec* s) {
  if (!Empty(s->fileName)) return;
  if (!s->branch) LDIR_MakeBranchName(s, nullptr);
  const size_t prefix = sizeof(kServers);  // "ldap_2.servers."
  if (s->branch && std::strlen(s->branch) > prefix)
    SetText(s->fileName, (std::string(s->branch + prefix) + ".qa2").c_str());
  if (Empty(s->fileName)) {
    char* leaf = LDIR_MakeFileName(s->dirType == LDIR_DIRECTORY ? "ldap" : "abook");
    std::free(s->fileName);
    s->fileName = leaf;
  }
}

std::vector<LDIR_ServerRec*> ToVector(XPObjectList* list) {
  std::vector<LDIR_ServerRec*> v;
  for (XPObjectList* c = list; c && c->next; c = c->next) v.push_back(static_cast<LDIR_ServerRec*>(c->next->object));
  return v;
}
void FromVector(XPObjectList* list, const std::vector<LDIR_ServerRec*>& v) {
  while (XP_ListPopFront(list)) {
  }
  for (LDIR_ServerRec* s : v) XP_ListPushBack(list, s);
}
bool Locked(const LDIR_ServerRec* s) { return s->flags & LDIR_FLAG_POSITION_LOCKED; }

int WatchPrefs(const char* name, void*);

}  // namespace

int32_t LDIR_KeyId(const char* key) {
  static const struct {
    const char* key;
    int32_t id;
  } kKeys[] = {
      {"position", 2},
      {"description", 4},
      {"serverName", 5},
      {"searchBase", 6},
      {"filename", 7},
      {"port", 8},
      {"maxHits", 9},
      {"searchString", 10},
      {"dirType", 11},
      {"charset", 12},
      {"csid", 12},
      {"locale", 13},
      {"isOffline", 17},
      {"isSecure", 18},
      {"vlvDisabled", 19},
      {"saveResults", 20},
      {"efficientWildcards", 21},
      {"auth.enabled", 22},
      {"auth.savePassword", 23},
      {"auth.dn", 40},
      {"auth.password", 41},
      {"autoComplete.never", 26},
      {"autoComplete.enabled", 27},
      {"autoComplete.filter", 28},
      {"columns", 30},
      {"html.dnAttributes", 31},
      {"html.excludedAttributes", 33},
      {"html.uriAttributes", 35},
      {"basicSearchAttributes", 37},
      {"customDisplayUrl", 39},
      {"replication.never", 43},
      {"replication.enabled", 44},
      {"replication.description", 45},
      {"replication.fileName", 46},
      {"replication.filter", 47},
      {"replication.lastChangeNumber", 48},
      {"replication.dataVersion", 49},
      {"replication.syncURL", 50},
      {"replication.excludedAttributes", 51},
  };
  if (!key) return 0;
  if (std::strncmp(key, "filter", 6) == 0) return 24;
  if (std::strncmp(key, "attributes.", 11) == 0) return 25;
  for (const auto& k : kKeys)
    if (std::strcmp(key, k.key) == 0) return k.id;
  return 0;
}

int LDIR_InitServer(LDIR_ServerRec* s, int32_t kind) {
  if (!s) return -1;
  char* branch = s->branch;
  const int32_t refs = s->references;
  s->branch = nullptr;
  FreeContents(s);
  *s = LDIR_ServerRec{};
  s->branch = branch;
  s->references = refs;
  s->dirType = kind;
  SetText(s->wordSeparators, " ,.");
  if (kind == LDIR_PERSONAL_AB) {
    SetText(s->columns, kAbColumns);
    s->isOffline = 0;
    s->charset = static_cast<int16_t>(I18N_LocaleCharset(0));
    SetText(s->locale, std::setlocale(LC_COLLATE, nullptr));
  } else {
    SetText(s->columns, kDirColumns);
    s->isOffline = 1;
    s->charset = 290;
  }
  return 0;
}

LDIR_ServerRec* LDIR_NewServer(int32_t kind) {
  auto* s = new LDIR_ServerRec{};
  LDIR_InitServer(s, kind);
  return s;
}

int LDIR_FreeServer(LDIR_ServerRec* s) {
  if (!s) return 0;
  if (s->flags & LDIR_FLAG_DELETED) {
    // A deleted record takes its files with it.
    if (!Empty(s->fileName)) XP_FileUnlink(s->fileName, XPFile_AddressBookDb);
    if (s->replication && !Empty(s->replication->fileName))
      XP_FileUnlink(s->replication->fileName, XPFile_AddressBookDb);
  }
  FreeContents(s);
  std::free(s->branch);
  delete s;
  return 0;
}

int LDIR_AcquireServer(LDIR_ServerRec* s) {
  if (s) ++s->references;
  return 0;
}

int LDIR_ReleaseServer(LDIR_ServerRec* s) {
  if (s && --s->references <= 0) LDIR_FreeServer(s);
  return 0;
}

int LDIR_CopyServer(const LDIR_ServerRec* s, LDIR_ServerRec** out) {
  if (!s || !out) return -1;
  auto* c = new LDIR_ServerRec(*s);  // vectors copy deep; texts below
  for (char** f : {&c->branch, &c->description, &c->serverName, &c->searchBase, &c->fileName, &c->searchString,
                   &c->locale, &c->wordSeparators, &c->completionFilter, &c->columns, &c->displayURL, &c->bindDN,
                   &c->password, &c->vlvSearches})
    if (*f) *f = strdup(*f);
  if (s->replication) {
    c->replication = new LDIR_Replication(*s->replication);
    for (char** f : {&c->replication->description, &c->replication->fileName, &c->replication->filter,
                     &c->replication->syncURL, &c->replication->dataVersion})
      if (*f) *f = strdup(*f);
  }
  c->references = 1;
  *out = c;
  return 0;
}

int LDIR_MakeBranchName(LDIR_ServerRec* s, const char* name) {
  if (!s) return -1;
  std::string base;
  if (!Empty(name)) {
    base = name;
  } else {
    for (const char* p = s->description; p && *p && base.size() < 24; ++p)
      if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) base += *p;
  }
  char* children = nullptr;
  PREF_ListChildren(kServers, &children);
  std::vector<std::string> taken;
  int offset = 0;
  for (char* c; (c = PREF_NextChildName(children, &offset));) taken.push_back(c);
  std::free(children);
  auto inUse = [&](const std::string& b) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return EqualNoCase(t.c_str(), b.c_str()); });
  };
  std::string branch;
  if (base.empty()) {
    if (gUserId == 0) gUserId = IntOr("ldap_2.user_id", 0);
    branch = std::string(kServers) + ".user_directory_" + std::to_string(++gUserId);
  } else {
    branch = std::string(kServers) + "." + base;
    for (int i = 1; inUse(branch); ++i) branch = std::string(kServers) + "." + base + "_" + std::to_string(i);
  }
  SetText(s->branch, branch.c_str());
  return 0;
}

int LDIR_ReadServerPrefs(LDIR_ServerRec* s, bool reset, bool migrating) {
  if (!s || !s->branch) return -1;
  if (reset) LDIR_InitServer(s, s->dirType);
  s->position = IntOr(Key(s, "position"), 1);
  LDIR_AssignServerFlag(s, LDIR_FLAG_UNDELETABLE | LDIR_FLAG_POSITION_LOCKED,
                        PREF_HasLock(Key(s, "position").c_str()) > 0);
  s->isSecure = BoolOr(Key(s, "isSecure"), false);
  s->saveResults = BoolOr(Key(s, "saveResults"), true);
  s->efficientWildcards = BoolOr(Key(s, "efficientWildcards"), true);
  s->port = IntOr(Key(s, "port"), DefaultPort(s));
  if (s->port == 0) s->port = DefaultPort(s);
  s->maxHits = IntOr(Key(s, "maxHits"), 100);
  ReadText(s, "description", s->description, "");
  ReadText(s, "serverName", s->serverName, "");
  ReadText(s, "searchBase", s->searchBase, "");
  s->isOffline = BoolOr(Key(s, "isOffline"), true);
  s->dirType = IntOr(Key(s, "dirType"), LDIR_DIRECTORY);
  if (s->dirType == LDIR_PERSONAL_AB) {
    if (Empty(s->serverName)) s->isOffline = 0;
    s->saveResults = 1;
  }
  ReadText(s, "columns", s->columns, DefaultColumns(s));
  ReadText(s, "filename", s->fileName, "");
  if (Empty(s->fileName)) {
    if (!migrating) DefaultFileName(s);
  } else if (const char* slash = std::strrchr(s->fileName, '/')) {
    SetText(s->fileName, std::string(slash + 1).c_str());
  }
  ReadText(s, "searchString", s->searchString, "");

  // Attribute maps: "attributes.<ldap name>" = "label:name,name".
  s->attributeMaps.clear();
  char* children = nullptr;
  PREF_ListChildren(Key(s, "attributes").c_str(), &children);
  int offset = 0;
  for (char* child; (child = PREF_NextChildName(children, &offset));) {
    std::string value;
    if (!ReadString(child, &value) || value.empty()) continue;
    const char* dot = std::strrchr(child, '.');
    int32_t id;
    if (!dot || LDIR_AttributeIdOfName(s, dot + 1, &id) != 0) continue;
    if (value.find(':') == std::string::npos) {
      const char* label = LDIR_AttributeLabel(s, id);
      value = std::string(label ? label : "") + ":" + value;
    }
    LDIR_AttributeMap map;
    map.id = id;
    const size_t colon = value.find(':');
    map.label = value.substr(0, colon);
    map.names = SplitList(value.substr(colon + 1), ", ");
    s->attributeMaps.push_back(std::move(map));
  }
  std::free(children);
  s->basicSearchAttributes.clear();
  for (const std::string& name : SplitList(StringOr(Key(s, "basicSearchAttributes"), ""), ",")) {
    int32_t id;
    if (LDIR_AttributeIdOfName(s, name.c_str(), &id) == 0) s->basicSearchAttributes.push_back(id);
  }
  s->dnAttributes = SplitList(StringOr(Key(s, "html.dnAttributes"), ""), ", ");
  s->excludedAttributes = SplitList(StringOr(Key(s, "html.excludedAttributes"), ""), ", ");
  s->uriAttributes = SplitList(StringOr(Key(s, "html.uriAttributes"), ""), ", ");

  ReadText(s, "wordSeparators", s->wordSeparators, " ,.");
  s->filters.clear();
  for (int n = 1;; ++n) {
    const std::string fk = Key(s, ("filter" + std::to_string(n)).c_str());
    char* kids = nullptr;
    PREF_ListChildren(fk.c_str(), &kids);
    const bool any = kids && *kids;
    std::free(kids);
    if (!any) break;
    LDIR_Filter f;
    f.filter = StringOr(fk + ".string", s->efficientWildcards ? kDefaultFilter : "(|(givenname=%s)(sn=%s))");
    if (BoolOr(fk + ".repeatFilterForWords", true)) f.flags |= LDIR_FILTER_REPEAT;
    if (BoolOr(fk + ".substituteStarsForSpaces", true)) f.flags |= LDIR_FILTER_STARS;
    s->filters.push_back(std::move(f));
  }

  FreeReplication(s->replication);
  s->replication = new LDIR_Replication{};
  LDIR_AssignServerFlag(s, LDIR_FLAG_NEVER_REPLICATE, BoolOr(Key(s, "replication.never"), false));
  LDIR_AssignServerFlag(s, LDIR_FLAG_REPLICATE, BoolOr(Key(s, "replication.enabled"), false));
  LDIR_Replication* r = s->replication;
  ReadText(s, "replication.description", r->description, nullptr);
  ReadText(s, "replication.syncURL", r->syncURL, nullptr);
  ReadText(s, "replication.filter", r->filter, kReplFilter);
  r->excluded = SplitList(StringOr(Key(s, "replication.excludedAttributes"), ""), ", ");
  ReadText(s, "replication.fileName", r->fileName, nullptr);
  ReadText(s, "replication.dataVersion", r->dataVersion, nullptr);
  if (!Empty(r->fileName) && !Empty(r->dataVersion))
    r->lastChangeNumber = IntOr(Key(s, "replication.lastChangeNumber"), -1);

  s->enableAuth = BoolOr(Key(s, "auth.enabled"), false);
  ReadText(s, "auth.dn", s->bindDN, nullptr);
  s->savePassword = BoolOr(Key(s, "auth.savePassword"), false);
  if (s->savePassword) ReadText(s, "auth.password", s->password, "");

  LDIR_AssignServerFlag(s, LDIR_FLAG_AUTOCOMPLETE, BoolOr(Key(s, "autoComplete.enabled"), false));
  LDIR_AssignServerFlag(s, LDIR_FLAG_NEVER_COMPLETE, BoolOr(Key(s, "autoComplete.never"), false));
  ReadText(s, "autoComplete.filter", s->completionFilter, nullptr);

  bool fromNumber = false;
  std::string csid;
  if (ReadString(Key(s, "csid"), &csid) && !csid.empty()) {
    s->charset = static_cast<int16_t>(I18N_CharsetIDFromName(csid.c_str()));
  } else {
    s->charset = static_cast<int16_t>(IntOr(Key(s, "charset"), s->dirType == LDIR_PERSONAL_AB ? 0 : 290));
    fromNumber = PREF_GetType(Key(s, "charset").c_str()) != -1;
  }
  if (s->charset == 0 || s->charset == 255) s->charset = static_cast<int16_t>(I18N_LocaleCharset(0));

  ReadText(s, "locale", s->locale, nullptr);
  LDIR_AssignServerFlag(s, LDIR_FLAG_VLV_DISABLED | LDIR_FLAG_ROOT_READ, BoolOr(Key(s, "vlvDisabled"), false));
  ReadText(s, "customDisplayUrl", s->displayURL, "");

  if (!migrating && fromNumber && !LDIR_IsDeleted(s)) LDIR_StoreServerPrefs(s);
  return 0;
}

int LDIR_StoreServerPrefs(LDIR_ServerRec* s) {
  if (!s) return -1;
  if (!s->branch) LDIR_MakeBranchName(s, nullptr);
  s->flags |= LDIR_FLAG_WRITING;
  if (s->port == 0) s->port = DefaultPort(s);
  WriteInt(Key(s, "position"), s->position, 1);
  WriteString(Key(s, "description"), s->description, "");
  WriteString(Key(s, "serverName"), s->serverName, "");
  WriteString(Key(s, "searchBase"), s->searchBase, "");
  WriteString(Key(s, "filename"), s->fileName, "");
  WriteInt(Key(s, "port"), s->port, DefaultPort(s));
  WriteInt(Key(s, "maxHits"), s->maxHits, 100);
  WriteBool(Key(s, "isSecure"), s->isSecure, false);
  WriteBool(Key(s, "saveResults"), s->saveResults, true);
  WriteBool(Key(s, "efficientWildcards"), s->efficientWildcards, true);
  WriteString(Key(s, "searchString"), s->searchString, "");
  WriteInt(Key(s, "dirType"), s->dirType, 0);
  WriteBool(Key(s, "isOffline"), s->isOffline, true);
  WriteString(Key(s, "columns"), s->columns, DefaultColumns(s));
  WriteBool(Key(s, "autoComplete.enabled"), s->flags & LDIR_FLAG_AUTOCOMPLETE, false);
  WriteString(Key(s, "autoComplete.filter"), s->completionFilter, nullptr);
  WriteBool(Key(s, "autoComplete.never"), s->flags & LDIR_FLAG_NEVER_COMPLETE, false);
  const char* csName = I18N_CharsetEntryForID(s->charset)->name;
  // The charset a record of its kind reads without "csid" is its default.
  const int16_t csDefault = static_cast<int16_t>(s->dirType == LDIR_PERSONAL_AB ? I18N_LocaleCharset(0) : 290);
  if (*csName) WriteString(Key(s, "csid"), csName, I18N_CharsetEntryForID(csDefault)->name);
  ClearUser(Key(s, "charset"));
  WriteString(Key(s, "locale"), s->locale, nullptr);
  WriteBool(Key(s, "auth.enabled"), s->enableAuth, false);
  WriteBool(Key(s, "auth.savePassword"), s->savePassword, false);
  if (s->savePassword && s->bindDN && s->password) {
    WriteString(Key(s, "auth.dn"), s->bindDN, "");
    WriteString(Key(s, "auth.password"), s->password, "");  // already obscured
  } else {
    WriteString(Key(s, "auth.dn"), "", "");
    WriteString(Key(s, "auth.password"), "", "");
    // A DN typed before its password must survive the store in between.
    if (!s->savePassword) {
      SetText(s->bindDN, nullptr);
      SetText(s->password, nullptr);
    }
  }
  WriteBool(Key(s, "vlvDisabled"), s->flags & LDIR_FLAG_VLV_DISABLED, false);
  static const int32_t kMapped[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 22, 23, 24, 25, 26, 9};
  for (int32_t id : kMapped) {
    const std::string key = Key(s, (std::string("attributes.") + LDIR_DefaultAttribute(id)->name).c_str());
    const LDIR_AttributeMap* map = nullptr;
    for (const auto& m : s->attributeMaps)
      if (m.id == id) map = &m;
    if (!map) {
      WriteString(key, nullptr, "");
      continue;
    }
    std::string v = map->label + ":";
    for (size_t i = 0; i < map->names.size(); ++i) v += (i ? "," : "") + map->names[i];
    WriteString(key, v.c_str(), "");
  }
  if (s->filters.empty()) {
    WriteBool(Key(s, "filter1.repeatFilterForWords"), true, true);
    WriteString(Key(s, "filter1.string"), kDefaultFilter, kDefaultFilter);
  }
  for (size_t n = 0; n < s->filters.size(); ++n) {
    const std::string fk = Key(s, ("filter" + std::to_string(n + 1)).c_str());
    WriteBool(fk + ".repeatFilterForWords", s->filters[n].flags & LDIR_FILTER_REPEAT, true);
    WriteString(fk + ".string", s->filters[n].filter.c_str(), kDefaultFilter);
  }
  WriteBool(Key(s, "replication.never"), s->flags & LDIR_FLAG_NEVER_REPLICATE, false);
  WriteBool(Key(s, "replication.enabled"), s->flags & LDIR_FLAG_REPLICATE, false);
  if (LDIR_Replication* r = s->replication) {
    std::string ex;
    for (const auto& e : r->excluded) ex += e + ", ";
    WriteString(Key(s, "replication.excludedAttributes"), ex.empty() ? nullptr : ex.c_str(), "");
    WriteString(Key(s, "replication.description"), r->description, "");
    WriteString(Key(s, "replication.fileName"), r->fileName, "");
    WriteString(Key(s, "replication.filter"), r->filter, kReplFilter);
    WriteInt(Key(s, "replication.lastChangeNumber"), r->lastChangeNumber, -1);
    WriteString(Key(s, "replication.syncURL"), r->syncURL, "");
    WriteString(Key(s, "replication.dataVersion"), r->dataVersion, "");
  } else if (s->flags & LDIR_FLAG_REPLICATE) {
    s->replication = new LDIR_Replication{};
  }
  WriteString(Key(s, "customDisplayUrl"), s->displayURL, "");
  s->flags &= ~LDIR_FLAG_WRITING;
  return 0;
}

int LDIR_SaveServerList(XPObjectList* list) {
  for (LDIR_ServerRec* s : ToVector(list)) LDIR_StoreServerPrefs(s);
  if (gUserId) PREF_WriteInt("ldap_2.user_id", gUserId);
  return 0;
}

bool LDIR_SortServerList(XPObjectList* list) {
  std::vector<LDIR_ServerRec*> v = ToVector(list);
  bool renumber = false;
  bool misplaced = false;
  for (size_t i = 0; i < v.size() && !renumber; ++i) {
    if (i > 0 && v[i]->position < v[i - 1]->position) renumber = true;
    if (v[i]->position != static_cast<int32_t>(i + 1)) misplaced = true;
    if (misplaced && !Locked(v[i])) renumber = true;
  }
  if (!renumber) return false;
  // Locked records to the front, each part by position.
  std::stable_partition(v.begin(), v.end(), Locked);
  const auto split = std::find_if(v.begin(), v.end(), [](LDIR_ServerRec* s) { return !Locked(s); });
  auto byPos = [](LDIR_ServerRec* a, LDIR_ServerRec* b) { return a->position < b->position; };
  std::stable_sort(v.begin(), split, byPos);
  std::stable_sort(split, v.end(), byPos);
  const size_t locked = static_cast<size_t>(split - v.begin());
  size_t u = locked;
  int32_t l = 1;
  for (size_t i = 0; i < locked; ++i, ++l) {
    if (v[i]->position != l && u < v.size()) {
      std::swap(v[i], v[u]);
      v[i]->position = l;
      ++u;
    }
  }
  for (size_t i = u; i < v.size(); ++i)
    if (!Locked(v[i])) v[i]->position = l++;
  FromVector(list, v);
  if (list == gList) Notify(nullptr, LDIR_NOTIFY_SORT, 0);
  return true;
}

bool LDIR_UpdateServerList(XPObjectList* list, LDIR_ServerRec* s, uint32_t position) {
  if (!list || !s) return false;
  bool renumbered = false;
  const bool inList = XP_ListIndexOf(list, s) > 0;  // 1-based, 0 when absent
  if (position == LDIR_POS_APPEND) {
    if (inList) return false;
    std::vector<LDIR_ServerRec*> v = ToVector(list);
    if (v.empty()) {
      s->position = 1;
    } else if (Locked(v.back())) {
      int32_t last = 0;
      for (LDIR_ServerRec* r : v)
        if (!Locked(r)) last = r->position;
      s->position = last + 1;
      renumbered = true;
    } else {
      s->position = v.back()->position + 1;
    }
    XP_ListPushBack(list, s);
    if (renumbered) LDIR_SortServerList(list);
    if (list == gList) Notify(s, LDIR_NOTIFY_ADD, 0);
  } else if (position == LDIR_POS_REMOVE) {
    if (s->flags & LDIR_FLAG_UNDELETABLE) return false;
    if (s->branch) {
      s->flags |= LDIR_FLAG_WRITING;
      char* children = nullptr;
      const std::string prefix = std::string(s->branch) + ".";
      PREF_ListChildren(s->branch, &children);
      std::vector<std::string> stack;
      int offset = 0;
      for (char* c; (c = PREF_NextChildName(children, &offset));) stack.push_back(c);
      std::free(children);
      while (!stack.empty()) {
        const std::string k = stack.back();
        stack.pop_back();
        ClearUser(k);
        char* kids = nullptr;
        PREF_ListChildren(k.c_str(), &kids);
        int o = 0;
        for (char* c; (c = PREF_NextChildName(kids, &o));) stack.push_back(c);
        std::free(kids);
      }
      PREF_WriteInt(Key(s, "position").c_str(), 0);
      s->flags &= ~LDIR_FLAG_WRITING;
    }
    const bool wasLast = XP_ListLast(list) == s;
    s->position = 0;
    XP_ListErase(list, s);
    if (!wasLast) renumbered = LDIR_SortServerList(list);
    if (list == gList) Notify(s, LDIR_NOTIFY_DELETE, 0);
    LDIR_SaveServerList(list);
    LDIR_ReleaseServer(s);
    return renumbered;
  } else {
    const int32_t pos = static_cast<int32_t>(position);
    if (inList) {
      if (!Locked(s) && s->position != pos) {
        s->position = pos;
        renumbered = LDIR_SortServerList(list);
      }
    } else {
      s->position = pos;
      XP_ListPushBack(list, s);
      renumbered = LDIR_SortServerList(list);
      if (list == gList) Notify(s, LDIR_NOTIFY_ADD, 0);
    }
  }
  LDIR_SaveServerList(list);
  return renumbered;
}

bool LDIR_AddServer(XPObjectList* list, LDIR_ServerRec* s) { return LDIR_UpdateServerList(list, s, LDIR_POS_APPEND); }
bool LDIR_RemoveServer(XPObjectList* list, LDIR_ServerRec* s) {
  return LDIR_UpdateServerList(list, s, LDIR_POS_REMOVE);
}
bool LDIR_MoveServer(XPObjectList* list, LDIR_ServerRec* s, int32_t position) {
  return LDIR_UpdateServerList(list, s, static_cast<uint32_t>(position));
}

bool LDIR_SameServer(const LDIR_ServerRec* a, const LDIR_ServerRec* b, bool compareBase) {
  if (!a || !b || a->dirType != b->dirType) return false;
  if (a->dirType == LDIR_PERSONAL_AB && !a->isOffline && !b->isOffline)
    return !Empty(a->fileName) && !Empty(b->fileName) && EqualNoCase(a->fileName, b->fileName);
  if (Empty(a->serverName) || Empty(b->serverName)) return false;
  if (!EqualNoCase(a->serverName, b->serverName) || a->port != b->port) return false;
  if (!compareBase) return true;
  if (Empty(a->searchBase) && Empty(b->searchBase)) return true;
  return !Empty(a->searchBase) && !Empty(b->searchBase) && EqualNoCase(a->searchBase, b->searchBase);
}
bool LDIR_SameServerAndBase(const LDIR_ServerRec* a, const LDIR_ServerRec* b) { return LDIR_SameServer(a, b, true); }

int LDIR_LoadServerList(XPObjectList* list) {
  if (!list) return -1;
  std::vector<LDIR_ServerRec*> older;
  int32_t olderCount = 0;  // as the older list numbered them, kept or not
  int32_t version;
  if (PREF_ReadInt("ldap_2.version", &version) >= 0 && version <= 1) {
    PREF_WriteInt("ldap_2.version", 2);
    char* kids = nullptr;
    PREF_ListChildren("ldap_1", &kids);
    const bool any = kids && *kids;
    std::free(kids);
    if (any) {
      const int32_t n = IntOr("ldap_1.number_of_directories", 0);
      olderCount = n < 0 ? 0 : n;
      for (int32_t i = 1; i <= n && i < 10000; ++i) {
        auto* s = LDIR_NewServer(LDIR_DIRECTORY);
        SetText(s->branch, ("ldap_1.directory" + std::to_string(i)).c_str());
        LDIR_ReadServerPrefs(s, false, true);
        std::free(s->branch);
        s->branch = nullptr;
        LDIR_MakeBranchName(s, nullptr);
        s->position = s->dirType == LDIR_PERSONAL_AB ? i : i + 1;
        if (Empty(s->description) || (s->dirType != LDIR_PERSONAL_AB && Empty(s->serverName))) {
          LDIR_FreeServer(s);
          continue;
        }
        older.push_back(s);
      }
    }
  }
  const bool migrating = !older.empty();
  if (gUserId == 0) gUserId = IntOr("ldap_2.user_id", 0);
  std::vector<LDIR_ServerRec*> current, deleted;
  char* kids = nullptr;
  PREF_ListChildren(kServers, &kids);
  int offset = 0;
  for (char* child; (child = PREF_NextChildName(kids, &offset));) {
    auto* s = LDIR_NewServer(LDIR_DIRECTORY);
    SetText(s->branch, child);
    LDIR_ReadServerPrefs(s, false, false);
    const bool keep = !Empty(s->description) && (s->dirType == LDIR_PERSONAL_AB || !Empty(s->serverName));
    if (keep && s->position == 0) {
      if (migrating) deleted.push_back(s);
      else LDIR_FreeServer(s);
    } else if (keep) {
      current.push_back(s);
    } else {
      LDIR_FreeServer(s);
    }
  }
  std::free(kids);
  bool changed = false;
  std::vector<LDIR_ServerRec*> result = current;
  if (migrating) {
    const int32_t n = olderCount;
    for (LDIR_ServerRec* c : current) {
      for (LDIR_ServerRec* o : older) {
        const bool bothPabs =
            c->dirType == LDIR_PERSONAL_AB && o->dirType == LDIR_PERSONAL_AB && !c->isOffline && !o->isOffline;
        if (LDIR_SameServer(c, o, false) || bothPabs) {
          SetText(o->branch, c->branch);
          DefaultFileName(o);
          o->flags = c->flags;
          c->position = 0;
          break;
        }
      }
    }
    result = older;
    for (LDIR_ServerRec* c : current) {
      if (c->position == 0) {
        LDIR_ReleaseServer(c);
        continue;
      }
      if (!Locked(c) && c->position > 2) c->position += n;
      result.push_back(c);
    }
    changed = true;
  }
  for (LDIR_ServerRec* d : deleted) {
    for (auto it = result.begin(); it != result.end(); ++it) {
      if (LDIR_SameServer(*it, d, false)) {
        LDIR_ReleaseServer(*it);
        result.erase(it);
        changed = true;
        break;
      }
    }
    LDIR_FreeServer(d);
  }
  FromVector(list, result);
  LDIR_SortServerList(list);
  if (changed) LDIR_SaveServerList(list);
  return 0;
}

XPObjectList* LDIR_ServerList() {
  if (!gList) {
    gList = XP_ListMake();
    LDIR_LoadServerList(gList);
    PREF_WatchBranch(kServers, WatchPrefs, nullptr);
  }
  return gList;
}

int LDIR_FreeServerList() {
  if (!gList) return 0;
  PREF_UnwatchBranch(kServers, WatchPrefs, nullptr);
  for (LDIR_ServerRec* s : ToVector(gList)) LDIR_ReleaseServer(s);
  XP_ListFree(gList);
  gList = nullptr;
  gUserId = 0;
  return 0;
}

namespace {

int WatchPrefs(const char* name, void*) {
  if (!gList || !name) return 0;
  LDIR_ServerRec* s = nullptr;
  for (LDIR_ServerRec* r : ToVector(gList)) {
    const size_t n = r->branch ? std::strlen(r->branch) : 0;
    if (n && std::strncmp(name, r->branch, n) == 0 && (name[n] == '.' || name[n] == 0)) s = r;
  }
  if (!s) {
    // A branch below "ldap_2.servers." that has become a complete record.
    const char* rest = name + sizeof(kServers);
    if (std::strncmp(name, kServers, sizeof(kServers) - 1) != 0 || name[sizeof(kServers) - 1] != '.') return 0;
    const char* dot = std::strchr(rest, '.');
    if (!dot) return 0;
    const std::string branch(name, static_cast<size_t>(dot - name));
    const int32_t id = LDIR_KeyId(dot + 1);
    if (id != 2 && id != 4 && id != 5 && id != 11) return 0;
    int32_t kind, pos;
    std::string desc, host;
    if (PREF_ReadInt((branch + ".dirType").c_str(), &kind) < 0 ||
        PREF_ReadInt((branch + ".position").c_str(), &pos) < 0 || pos == 0 ||
        !ReadString(branch + ".description", &desc) || desc.empty())
      return 0;
    if (kind != LDIR_PERSONAL_AB && (!ReadString(branch + ".serverName", &host) || host.empty())) return 0;
    auto* fresh = LDIR_NewServer(kind);
    SetText(fresh->branch, branch.c_str());
    LDIR_ReadServerPrefs(fresh, false, false);
    LDIR_UpdateServerList(gList, fresh, static_cast<uint32_t>(fresh->position));
    return 0;
  }
  if (s->flags & LDIR_FLAG_WRITING) return 0;
  const char* key = name + std::strlen(s->branch);
  key = *key == '.' ? key + 1 : key;
  const int32_t id = LDIR_KeyId(key);
  if (id == 5 || id == 6 || id == 22 || id == 40 || id == 41) s->flags &= ~LDIR_FLAG_ROOT_READ;
  if (id == 2) {
    const int32_t pos = IntOr(name, 1);
    if (pos == s->position) return 0;
    s->position = pos;
    if (pos == 0) LDIR_UpdateServerList(gList, s, LDIR_POS_REMOVE);
    else Notify(s, LDIR_NOTIFY_CHANGE, 2);
    return 0;
  }
  if (!gWatchers.empty()) {
    LDIR_ReadServerPrefs(s, true, false);
    Notify(s, LDIR_NOTIFY_CHANGE, id);
  }
  return 0;
}

}  // namespace

bool LDIR_IsDeleted(const LDIR_ServerRec* s) { return s && s->position == 0; }
bool LDIR_TestServerFlag(const LDIR_ServerRec* s, uint32_t bits) { return s && (s->flags & bits); }
void LDIR_SetServerFlag(LDIR_ServerRec* s, uint32_t bits) {
  if (s) s->flags |= bits;
}
void LDIR_ClearServerFlag(LDIR_ServerRec* s, uint32_t bits) {
  if (s) s->flags &= ~bits;
}
void LDIR_AssignServerFlag(LDIR_ServerRec* s, uint32_t bits, bool value) {
  if (value) LDIR_SetServerFlag(s, bits);
  else LDIR_ClearServerFlag(s, bits);
}

void LDIR_MakeOnlyCompletionServer(XPObjectList* list, LDIR_ServerRec* s, bool exclusive) {
  if (!exclusive) {
    LDIR_ClearServerFlag(s, LDIR_FLAG_AUTOCOMPLETE);
    return;
  }
  for (LDIR_ServerRec* r : ToVector(list)) r->flags &= ~LDIR_FLAG_AUTOCOMPLETE;
  LDIR_SetServerFlag(s, LDIR_FLAG_AUTOCOMPLETE);
}

static bool MatchesKinds(const LDIR_ServerRec* s, uint32_t mask) {
  return ((mask & 0x10) && s->dirType == LDIR_PERSONAL_AB) || ((mask & 1) && s->dirType == LDIR_KIND_ONE) ||
         ((mask & 2) && s->dirType == LDIR_DIRECTORY) ||
         ((mask & 4) && s->dirType == LDIR_DIRECTORY && !(s->flags & LDIR_FLAG_NEVER_COMPLETE)) ||
         ((mask & 8) && s->dirType == LDIR_DIRECTORY && !(s->flags & LDIR_FLAG_NEVER_REPLICATE));
}

int LDIR_ServersOfKinds(XPObjectList* list, XPObjectList* out, uint32_t mask) {
  if (!list || !out || !mask) return -1;
  for (LDIR_ServerRec* s : ToVector(list))
    if (MatchesKinds(s, mask)) XP_ListPushBack(out, s);
  return 0;
}
int LDIR_CountServersOfKinds(XPObjectList* list, uint32_t mask) {
  int n = 0;
  for (LDIR_ServerRec* s : ToVector(list)) n += MatchesKinds(s, mask);
  return n;
}
int LDIR_DirectoryServers(XPObjectList* list, XPObjectList* out) { return LDIR_ServersOfKinds(list, out, 2); }

int LDIR_FindLocalAddressBook(XPObjectList* list, LDIR_ServerRec** out) {
  if (!out) return -1;
  *out = nullptr;
  for (LDIR_ServerRec* s : ToVector(list))
    if (s->dirType == LDIR_PERSONAL_AB && !s->isOffline && Empty(s->serverName)) {
      *out = s;
      return 0;
    }
  return -1;
}

bool LDIR_NameInUse(XPObjectList* list, const LDIR_ServerRec* server) {
  if (!server) return false;
  for (LDIR_ServerRec* s : ToVector(list))
    if (s != server && EqualNoCase(s->description, server->description)) return true;
  return false;
}

LDIR_ServerRec* LDIR_FindServer(const char* host, int32_t port, const char* searchBase) {
  std::vector<LDIR_ServerRec*> v = ToVector(LDIR_ServerList());
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (EqualNoCase((*it)->serverName, host) && EqualNoCase((*it)->searchBase, searchBase) && (*it)->port == port)
      return *it;
  return nullptr;
}

bool LDIR_WatchServerList(LDIR_WatchFunc callback, uint32_t codeMask, void* data) {
  if (!callback) return false;
  for (Watcher& w : gWatchers)
    if (w.callback == callback) {
      w.mask = codeMask;
      return true;
    }
  gWatchers.insert(gWatchers.begin(), Watcher{callback, codeMask, data});
  return true;
}

bool LDIR_UnwatchServerList(LDIR_WatchFunc callback, void* data) {
  for (auto it = gWatchers.begin(); it != gWatchers.end(); ++it)
    if (it->callback == callback || it->data == data) {
      gWatchers.erase(it);
      return true;
    }
  return false;
}

char* LDIR_ConvertText(int16_t from, int16_t to, const char* text) {
  if (!text) return nullptr;
  if (from == 0) from = static_cast<int16_t>(I18N_LocaleCharset(0));
  if (to == 0) to = static_cast<int16_t>(I18N_LocaleCharset(0));
  if (from == to) return strdup(text);
  unsigned char* out = nullptr;
  const int32_t n = I18N_ConvertCopy(from, to, reinterpret_cast<const unsigned char*>(text),
                                     static_cast<int32_t>(std::strlen(text)), &out);
  if (!out) return strdup(text);
  std::string s(reinterpret_cast<char*>(out), n > 0 ? static_cast<size_t>(n) : 0);
  std::free(out);
  return strdup(s.c_str());
}

char* LDIR_ToServerCharset(const LDIR_ServerRec* s, const char* text, int16_t charset) {
  return s ? LDIR_ConvertText(charset, s->charset, text) : nullptr;
}
char* LDIR_FromServerCharset(const LDIR_ServerRec* s, const char* text, int16_t charset) {
  return s ? LDIR_ConvertText(s->charset, charset, text) : nullptr;
}

char* LDIR_GetServerText(const LDIR_ServerRec* s, int32_t keyId, int16_t charset) {
  if (!s) return nullptr;
  switch (keyId) {
    case 6: return LDIR_FromServerCharset(s, s->searchBase, charset);
    case 40: return LDIR_FromServerCharset(s, s->bindDN, charset);
    case 41: {
      char* plain = SUI_RevealString(s->password);
      char* r = LDIR_FromServerCharset(s, plain, charset);
      if (plain) std::memset(plain, 0, std::strlen(plain));
      std::free(plain);
      return r;
    }
    default: return nullptr;
  }
}

int LDIR_SetServerText(LDIR_ServerRec* s, int32_t keyId, const char* text, int16_t charset) {
  if (!s) return -1;
  char* converted = LDIR_ToServerCharset(s, text, charset);
  int r = 0;
  switch (keyId) {
    case 6:
      std::free(s->searchBase);
      s->searchBase = converted;
      return 0;
    case 40:
      std::free(s->bindDN);
      s->bindDN = converted;
      return 0;
    case 41:
      std::free(s->password);
      s->password = converted ? SUI_ObscureString(converted) : nullptr;
      break;
    default: r = -1;
  }
  if (converted) std::memset(converted, 0, std::strlen(converted));
  std::free(converted);
  return r;
}

int LDIR_SetBindDN(LDIR_ServerRec* s, const char* dn) {
  if (!s) return -1;
  if (EqualNoCase(s->bindDN, dn) && (s->bindDN != nullptr) == (dn != nullptr)) return 0;
  SetText(s->bindDN, dn);
  if (s->savePassword) LDIR_StoreServerPrefs(s);
  return 0;
}

int LDIR_SetPassword(LDIR_ServerRec* s, const char* password) {
  if (!s) return -1;
  char* current = SUI_RevealString(s->password);
  const bool same =
      (current == nullptr && password == nullptr) || (current && password && std::strcmp(current, password) == 0);
  if (current) std::memset(current, 0, std::strlen(current));
  std::free(current);
  if (same) return 0;
  std::free(s->password);
  s->password = password ? SUI_ObscureString(password) : nullptr;
  if (s->savePassword) LDIR_StoreServerPrefs(s);
  return 0;
}
