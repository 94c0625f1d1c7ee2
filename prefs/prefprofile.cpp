// The profile object: typed reads and writes of the preference table with
// the profile's own setter rules, the ordered store list it loads and saves
// through, its authentication keys, and the start-up profile that loads the
// directory preferences.
//
// The profile owns neither its stores nor its keys. Entries it creates or
// sets while a store loads record that store (pointer-sized word) as their
// defining store; outside a load the word is -1.
#include "prefs/prefprofile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csbase64.h"
#include "prefs/prefint.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"

namespace {

CProfile* gDirectoryProfile = nullptr;

void CopyBounded(char* buffer, int size, const char* text) {
  if (!buffer || size <= 0) return;
  snprintf(buffer, (size_t)size, "%s", text ? text : "");
}

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Plain functions

int PREF_ProfileMessage(int number, char* buffer, int size) {
  CopyBounded(buffer, size, FE_MessageText(kMsgProfileMessageBase + number));
  return 0;
}

void PREF_FormatProfileMessage(const char* format, char* buffer, int size, const char* a, const char* b, const char* c,
                               const char* d) {
  if (!buffer || size <= 0) return;
  // Our own "%s" substitution: message texts may come from X resources, and
  // a stray conversion there must not read arguments that are not passed.
  const char* args[4] = {a, b, c, d};
  int next = 0;
  std::string out;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < 4 && args[next]) out += args[next];
      ++next;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  CopyBounded(buffer, size, out.c_str());
}

bool PREF_FileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

char* PREF_JoinPath(const char* first, const char* second) {
  std::string s = std::string(first ? first : "") + (second ? second : "");
  return strdup(s.c_str());
}

int PREF_LoadDirectoryPreferences() {
  // A profile made on a table the module has since dropped starts afresh.
  if (gDirectoryProfile && !gDirectoryProfile->HasTable()) PREF_FreeDirectoryProfile();
  if (!gDirectoryProfile) {
    gDirectoryProfile = new (std::nothrow) CProfile;
    if (!gDirectoryProfile) return PREF_OUT_OF_MEMORY;
    gDirectoryProfile->AddDirectoryStores();
  }
  return gDirectoryProfile->Load("LDAP_Preferences", 0);
}

CProfile* PREF_DirectoryProfile() { return gDirectoryProfile; }

void PREF_FreeDirectoryProfile() {
  if (!gDirectoryProfile) return;
  // The profile does not own its stores; the start-up profile's stores live
  // and go with it.
  for (const char* n : {"LDAP_Preferences", "config.jsc", "corvanis.cfg"}) {
    CPrefStore* s = gDirectoryProfile->FindStore(n);
    if (s) {
      gDirectoryProfile->RemoveStore(n);
      delete s;
    }
  }
  delete gDirectoryProfile;
  gDirectoryProfile = nullptr;
}

// ---------------------------------------------------------------------------
// Authentication keys

CProfileAuthKey::CProfileAuthKey() = default;

CProfileAuthKey::CProfileAuthKey(const char* name, const char* user, const char* password, uint16_t k)
    : kind(k), name_(Dup(name)), user_(Dup(user)), password_(Dup(password)) {}

CProfileAuthKey::~CProfileAuthKey() {
  free(name_);
  free(user_);
  if (password_) memset(password_, 0, strlen(password_));
  free(password_);
  free(prompt_);
}

void CProfileAuthKey::SetUser(const char* text) {
  free(user_);
  user_ = Dup(text);
}

void CProfileAuthKey::SetPassword(const char* text) {
  if (password_) memset(password_, 0, strlen(password_));
  free(password_);
  password_ = Dup(text);
}

void CProfileAuthKey::SetPrompt(const char* text) {
  free(prompt_);
  prompt_ = Dup(text);
}

void CProfileAuthKey::SetPromptFromMessage(int number) {
  char text[1024];
  PREF_ProfileMessage(number, text, sizeof text);
  SetPrompt(text);
}

int CProfileAuthKey::CheckPassword(const char* text) const {
  if (password_ && strcmp(password_, text ? text : "") != 0) return -12;
  return 0;
}

// ---------------------------------------------------------------------------
// The profile

CProfile* CProfile_Get() {
  static CProfile* const profile = new CProfile();
  return profile;
}

CProfile::CProfile() : table_(gPref.table) {
  const char* dir = PREF_ConfigDirectory();
  // Without an installation directory there is no administrator's file to
  // trust: the working directory is never searched.
  if (dir && *dir) {
    char* path = PREF_JoinPath(dir, "corvanis.cfg");
    CPrefStore* lock = path ? new (std::nothrow) CPrefStoreLockFile("corvanis.cfg", path,
                                                                    PREF_LockFileIsStrict() ? PREFSTORE_STRICT : 0)
                            : nullptr;
    free(path);
    if (lock && AddStore(lock) != 0) delete lock;
  }
}

CProfile::~CProfile() {
  while (StoreNode* n = stores_) {
    stores_ = n->next;
    delete n;
  }
  while (KeyNode* n = keys_) {
    keys_ = n->next;
    delete n;
  }
  if (login_) free(login_->text);
  delete login_;
  memset(password_, 0, sizeof password_);
}

bool CProfile::HasTable() const { return table_ && table_ == gPref.table; }

int CProfile::LoadOne(CPrefStore* store) {
  current_ = (intptr_t)store;
  int r = store->Load(this, table_);
  if (r < 0) r = store->HandleError(r);
  return r;
}

int CProfile::Load(const char* storeName, int flag) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  int result = 0;
  if (storeName && !flag) {
    if (CPrefStore* s = FindStore(storeName)) {
      result = LoadOne(s);
      current_ = kPrefNoStore;
      return result;
    }
  }
  bool started = !storeName;
  for (StoreNode* n = stores_; n; n = n->next) {
    bool named = storeName && strcmp(n->store->GetName(), storeName) == 0;
    if (storeName) {
      if (!started && named) started = true;
      if (!started || !named) continue;
    }
    result = LoadOne(n->store);
    if (result != 0) break;
  }
  current_ = kPrefNoStore;
  return result;
}

int CProfile::Save() {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  if ((flags_ & PROFILE_NO_SAVE) || !saveToken_) return 0;
  for (StoreNode* n = stores_; n; n = n->next) {
    int r = n->store->Save(this, table_);
    if (r != 0) return r;
  }
  return 0;
}

int CProfile::SaveStore(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  CPrefStore* s = FindStore(name);
  if (!s) return -7;
  return s->Save(this, table_);
}

void CProfile::GetName(char* buffer, int size) { CopyBounded(buffer, size, name_); }

int CProfile::GetPassword(char* buffer, int size) {
  if (!passwordSet_) return PREF_NOT_INITIALIZED;
  CopyBounded(buffer, size, password_);
  return 0;
}

uint32_t CProfile::GetFlags() { return flags_; }
uint16_t CProfile::GetMode() { return mode_; }
const PrefLoginInfo* CProfile::GetLoginInfo() { return login_; }
uint32_t CProfile::SetFlags(uint32_t bits) { return flags_ |= bits; }

void CProfile::SetName(const char* text) {
  snprintf(name_, sizeof name_, "%s", text ? text : "");
  PREF_WriteDefaultString("profile.name", text ? text : "");
}

void CProfile::SetPassword(const char* text) {
  memset(password_, 0, sizeof password_);
  if (text && *text) {
    char* obscured = SUI_ObscureString(text);
    if (obscured) {
      snprintf(password_, sizeof password_, "%s", obscured);
      free(obscured);
    }
  }
  passwordSet_ = 1;
}

void CProfile::SetMode(uint16_t mode) { mode_ = mode; }

int CProfile::SetLoginInfo(const PrefLoginInfo* info) {
  if (login_) free(login_->text);
  delete login_;
  login_ = nullptr;
  if (!info) return 0;
  login_ = new (std::nothrow) PrefLoginInfo{Dup(info->text), info->number};
  if (!login_ || (info->text && !login_->text)) {
    delete login_;
    login_ = nullptr;
    return PREF_OUT_OF_MEMORY;
  }
  return 0;
}

void CProfile::SetSaveToken(intptr_t token) { saveToken_ = token; }

int CProfile::AddAuthKey(CProfileAuthKey* key) {
  KeyNode* n = new (std::nothrow) KeyNode{key, nullptr};
  if (!n) return PREF_OUT_OF_MEMORY;
  KeyNode** tail = &keys_;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  return 0;
}

CProfileAuthKey* CProfile::FindAuthKey(const char* name) {
  for (KeyNode* n = keys_; n; n = n->next)
    if (name && n->key->GetName() && strcmp(n->key->GetName(), name) == 0) return n->key;
  return nullptr;
}

int CProfile::AddStore(CPrefStore* store) { return InsertStoreBefore(store, nullptr); }

int CProfile::InsertStoreBefore(CPrefStore* store, const char* name) {
  StoreNode* n = new (std::nothrow) StoreNode{store, nullptr};
  if (!n) return PREF_OUT_OF_MEMORY;
  StoreNode** at = &stores_;
  while (*at && !(name && strcmp((*at)->store->GetName(), name) == 0)) at = &(*at)->next;
  n->next = *at;
  *at = n;
  return 0;
}

int CProfile::RemoveStore(const char* name) {
  for (StoreNode** at = &stores_; *at; at = &(*at)->next)
    if (name && strcmp((*at)->store->GetName(), name) == 0) {
      StoreNode* n = *at;
      *at = n->next;
      delete n;
      return 0;
    }
  return PREF_DOES_NOT_EXIST;
}

CPrefStore* CProfile::FindStore(const char* name) {
  for (StoreNode* n = stores_; n; n = n->next)
    if (name && strcmp(n->store->GetName(), name) == 0) return n->store;
  return nullptr;
}

void CProfile::AddProfileFileStores(const char* directory) {
  std::string dir = directory ? directory : "";
  std::string prefs = dir + "/prefs.js", user = dir + "/user.js", cfg = dir + "/profile.cfg";
  auto insert = [this](CPrefStore* s) {
    if (s && InsertStoreBefore(s, "corvanis.cfg") != 0) delete s;
  };
  insert(new (std::nothrow)
             CPrefStoreLocal("prefs.js", prefs.c_str(), (flags_ & PROFILE_NO_CREATE_PREFS) ? 0 : PREFSTORE_CREATE));
  if (PREF_FileExists(user.c_str()))
    insert(new (std::nothrow) CPrefStoreLocal("user.js", user.c_str(), PREFSTORE_NEVER_SAVE));
  if (PREF_FileExists(cfg.c_str())) insert(new (std::nothrow) CPrefStoreLockFile("profile.cfg", cfg.c_str(), 0));
}

int CProfile::AddDirectoryStores() {
  char* url = nullptr;
  if (CopyCharPref("rvt.server.ldap.url", &url, 0) == 0 && url) {
    CPrefStoreRemoteLDAP* s = new (std::nothrow) CPrefStoreRemoteLDAP("LDAP_Preferences", url, 0);
    if (s) {
      char user[256];
      int size = sizeof user;
      if (GetCharPref("li.login.name", user, &size, 0) == 0) {
        s->SetUser(user);
        char* text = nullptr;
        if (CopyCharPref("rvt.server.ldap.prefsbase", &text, 0) == 0) s->SetSearchBase(text);
        free(text);
        text = nullptr;
        if (CopyCharPref("rvt.server.ldap.searchFilter", &text, 0) == 0) s->SetSearchFilter(text);
        free(text);
      }
      if (InsertStoreBefore(s, "corvanis.cfg") != 0) delete s;
    }
  }
  free(url);
  char* config = nullptr;
  if (CopyCharPref("autoadmin.global_config_url", &config, 0) == 0 && config && *config) {
    CPrefStore* s = new (std::nothrow) CPrefStoreRemote("config.jsc", config, 0);
    if (s && InsertStoreBefore(s, "corvanis.cfg") != 0) delete s;
  }
  free(config);
  return 0;
}

// --- Reading ---------------------------------------------------------------

int CProfile::GetCharPref(const char* name, char* buffer, int* size, int isDefault) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  return isDefault ? PREF_ReadDefaultStringInto(name, buffer, size) : PREF_ReadStringInto(name, buffer, size);
}

int CProfile::CopyCharPref(const char* name, char** out, int isDefault) {
  if (!out) return PREF_ERROR;
  *out = nullptr;
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  int r = isDefault ? PREF_ReadDefaultStringCopy(name, out) : PREF_ReadStringCopy(name, out);
  if (r == 0 && !*out) return PREF_ERROR;
  return r;
}

int CProfile::GetIntPref(const char* name, int32_t* out, int isDefault) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  return isDefault ? PREF_ReadDefaultInt(name, out) : PREF_ReadInt(name, out);
}

int CProfile::GetBoolPref(const char* name, bool* out, int isDefault) {
  if (!HasTable()) {
    if (out) *out = false;
    return PREF_NOT_INITIALIZED;
  }
  int r = isDefault ? PREF_ReadDefaultBool(name, out) : PREF_ReadBool(name, out);
  if (r != 0 && out) *out = false;
  return r;
}

int CProfile::GetBinaryPref(const char* name, void* buffer, int size, int isDefault) {
  if (!buffer) return -7;
  char* text = nullptr;
  int r = CopyCharPref(name, &text, isDefault);
  if (r) return r;
  size_t decoded = 0;
  char* bytes = I18N_DecodeBase64(text, &decoded);
  free(text);
  if (!bytes) return PREF_OUT_OF_MEMORY;
  size_t n = size < 0 ? 0 : (size_t)size;
  memcpy(buffer, bytes, n < decoded ? n : decoded);
  free(bytes);
  return 0;
}

int CProfile::CopyBinaryPref(const char* name, void** out, int* length, int isDefault) {
  if (!out) return -7;
  *out = nullptr;
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  return isDefault ? PREF_ReadDefaultBinaryCopy(name, out, length) : PREF_ReadBinaryCopy(name, out, length);
}

int CProfile::GetColorPref(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue, int isDefault) {
  char text[8];
  int size = sizeof text;
  int r = GetCharPref(name, text, &size, isDefault);
  if (r) return r;
  unsigned rr = 0, gg = 0, bb = 0;
  sscanf(text, "#%02X%02X%02X", &rr, &gg, &bb);
  if (red) *red = (uint8_t)rr;
  if (green) *green = (uint8_t)gg;
  if (blue) *blue = (uint8_t)bb;
  return 0;
}

int CProfile::GetColorPrefWord(const char* name, uint32_t* word, int isDefault) {
  uint8_t r = 0, g = 0, b = 0;
  int res = GetColorPref(name, &r, &g, &b, isDefault);
  if (res == 0 && word) *word = (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
  return res;
}

int CProfile::GetRectPref(const char* name, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom,
                          int isDefault) {
  char text[64];
  int size = sizeof text;
  int r = GetCharPref(name, text, &size, isDefault);
  if (r) return r;
  int l = 0, t = 0, rr = 0, b = 0;
  sscanf(text, "%i,%i,%i,%i", &l, &t, &rr, &b);
  if (left) *left = (int16_t)l;
  if (top) *top = (int16_t)t;
  if (right) *right = (int16_t)rr;
  if (bottom) *bottom = (int16_t)b;
  return 0;
}

// --- Writing ---------------------------------------------------------------

int CProfile::SetValue(const char* name, PrefValue value, int type, int mode) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  if (!name) return PREF_ERROR;
  PrefEntry* e = pref_Find(name);
  if (!e) {
    e = pref_MakeEntry(name, type);
    if (!e) return PREF_OUT_OF_MEMORY;
    e->definingStore = current_;
  } else if (!(pref_Type(e) & type)) {
    return PREF_TYPE_MISMATCH;
  }
  if (current_ != kPrefNoStore) e->definingStore = current_;

  int result = 0;
  switch (mode) {
    case PREF_SETDEFAULT:
    case PREF_SETCONFIG:
      if (!pref_IsLocked(e) && pref_ValuesDiffer(type, value, e->defaultValue)) {
        pref_StoreValue(&e->defaultValue, type, value);
        if (!pref_HasUserValue(e)) result = 1;
      }
      if (mode == PREF_SETCONFIG) e->flags |= PREF_CONFIG;
      break;
    case PREF_SETUSER: {
      bool changed = false;
      if (pref_ValuesDiffer(type, value, e->defaultValue)) {
        if (!pref_HasUserValue(e) || pref_ValuesDiffer(type, value, e->userValue)) {
          pref_StoreValue(&e->userValue, type, value);
          e->flags |= PREF_USERSET;
          changed = true;
        }
      } else if (pref_HasUserValue(e)) {
        e->flags &= ~PREF_USERSET;
        changed = true;
      }
      result = changed && !pref_IsLocked(e) ? 1 : 0;
      break;
    }
    case PREF_LOCK: {
      bool changed = false;
      if (pref_ValuesDiffer(type, value, e->defaultValue)) {
        pref_StoreValue(&e->defaultValue, type, value);
        changed = true;
      }
      if (!pref_IsLocked(e)) changed = true;
      e->flags |= PREF_LOCKED;
      flags_ |= PROFILE_LOCK_SEEN;
      result = changed ? 1 : 0;
      break;
    }
    case PREF_SETLOCAL: {
      bool same = (e->flags & PREF_LOCAL) && !pref_ValuesDiffer(type, value, e->userValue);
      if (!same) {
        pref_StoreValue(&e->userValue, type, value);
        e->flags |= PREF_LOCAL;
        result = pref_IsLocked(e) ? 0 : 1;
      }
      break;
    }
    default: break;
  }
  if (result == 1 && (flags_ & PROFILE_NOTIFY)) {
    int w = PREF_NotifyWatchers(name);
    if (w < 0) result = w;
  }
  return result;
}

int CProfile::SetCharPref(const char* name, const char* text, int mode) {
  return SetValue(name, PREF_StringValue(text), PREF_STRING, mode);
}
int CProfile::SetIntPref(const char* name, int32_t value, int mode) {
  return SetValue(name, PREF_IntValue(value), PREF_INT, mode);
}
int CProfile::SetBoolPref(const char* name, bool value, int mode) {
  return SetValue(name, PREF_BoolValue(value), PREF_BOOL, mode);
}
int CProfile::SetBinaryPref(const char* name, const void* bytes, size_t length, int mode) {
  char* text = I18N_EncodeBase64((const char*)bytes, length);
  if (!text) return PREF_ERROR;
  int r = SetCharPref(name, text, mode);
  free(text);
  return r;
}
int CProfile::SetColorPref(const char* name, uint8_t red, uint8_t green, uint8_t blue, int mode) {
  char text[8];
  snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
  return SetCharPref(name, text, mode);
}
int CProfile::SetColorPrefWord(const char* name, uint32_t word, int mode) {
  return SetColorPref(name, word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, mode);
}
int CProfile::SetStringPref(const char* name, const char* text, int mode) { return SetCharPref(name, text, mode); }
int CProfile::SetRectPref(const char* name, int16_t left, int16_t top, int16_t right, int16_t bottom, int mode) {
  char text[64];
  snprintf(text, sizeof text, "%d,%d,%d,%d", left, top, right, bottom);
  return SetCharPref(name, text, mode);
}

// --- Browsing and state ----------------------------------------------------

int CProfile::ListChildren(const char* branch, char** out) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  return PREF_ListChildren(branch, out);
}

char* CProfile::NextChild(char* children, int* offset) { return PREF_NextChildName(children, offset); }

int CProfile::GetPrefType(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e) return PREF_DOES_NOT_EXIST;
  int t = pref_Type(e);
  return t == PREF_STRING || t == PREF_INT || t == PREF_BOOL ? t : PREF_ERROR;
}

bool CProfile::IsLocked(const char* name) {
  if (!HasTable() || !(flags_ & PROFILE_LOCK_SEEN)) return false;
  PrefEntry* e = pref_Find(name);
  return e && pref_IsLocked(e);
}

int CProfile::Unlock(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e) return PREF_DOES_NOT_EXIST;
  if (pref_IsLocked(e)) {
    e->flags &= ~PREF_LOCKED;
    if (flags_ & PROFILE_NOTIFY) PREF_NotifyWatchers(name);
  }
  return 0;
}

int CProfile::SetLocal(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e) return 0;
  if (!(e->flags & PREF_LOCAL)) {
    e->flags |= PREF_LOCAL;
    if (flags_ & PROFILE_NOTIFY) PREF_NotifyWatchers(name);
  }
  return 0;
}

int CProfile::RemoveBranch(const char* branch) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  return PREF_RemoveBranch(branch);
}

int CProfile::ClearUserPref(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e || !pref_HasUserValue(e)) return PREF_ERROR;
  e->flags &= ~PREF_USERSET;
  if (flags_ & PROFILE_NOTIFY) PREF_NotifyWatchers(name);
  return 0;
}

int CProfile::ClearLocal(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e || !(e->flags & PREF_LOCAL)) return PREF_ERROR;
  e->flags &= ~PREF_LOCAL;
  if (flags_ & PROFILE_NOTIFY) PREF_NotifyWatchers(name);
  return 0;
}

char* CProfile::DumpHTML() { return HasTable() ? PREF_DumpHTML() : nullptr; }

void CProfile::SetNotify(bool on) {
  if (on) flags_ |= PROFILE_NOTIFY;
  else flags_ &= ~PROFILE_NOTIFY;
}

uint32_t CProfile::GetNotify() { return flags_ & PROFILE_NOTIFY; }
