// The profile object over the preference table, the preference stores it
// loads from and saves to, and the authentication keys its remote stores
// sign on with. Main thread only; no locks.
//
// Profile results follow the preference calls (0, 1 changed, negatives) with
// -3 for a missing table and -7 / -6 for missing stores and names; stores
// answer the same codes, the directory store -100..-103 for its failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "prefs/prefapi.h"

struct RtHashTable;
class CProfile;

enum : uint32_t {
  PROFILE_NO_SAVE = 0x01,
  PROFILE_NOTIFY = 0x02,
  PROFILE_LOCK_SEEN = 0x04,
  PROFILE_NO_CREATE_PREFS = 0x08,
};

enum : uint16_t {
  PREFSTORE_NEVER_SAVE = 0x0001,
  PREFSTORE_STRICT = 0x0002,
  PREFSTORE_CREATE = 0x0004,
  PREFSTORE_QUIET = 0x0008,
  PREFSTORE_MARKED = 0x0100,
};

// The error codes of the directory store.
enum : int {
  PREF_LDAP_AUTH_FAILED = -100,
  PREF_LDAP_CONNECT_FAILED = -101,
  PREF_LDAP_NO_MAP = -102,
  PREF_LDAP_NO_ENTRY = -103,
};

// The current-store word and "no store" sentinel of entries (pointer-sized).
constexpr intptr_t kPrefNoStore = -1;

class CProfileAuthKey {
 public:
  CProfileAuthKey();
  CProfileAuthKey(const char* name, const char* user, const char* password, uint16_t kind);
  virtual ~CProfileAuthKey();
  CProfileAuthKey(const CProfileAuthKey&) = delete;
  CProfileAuthKey& operator=(const CProfileAuthKey&) = delete;

  void SetUser(const char* text);
  void SetPassword(const char* text);
  void SetPrompt(const char* text);
  void SetPromptFromMessage(int number);
  // -12 when the key has a password and the text differs; else 0.
  int CheckPassword(const char* text) const;
  const char* GetName() const { return name_; }
  const char* GetUser() const { return user_; }
  const char* GetPassword() const { return password_; }
  const char* GetPrompt() const { return prompt_; }
  uint16_t flags = 0;
  uint16_t kind = 0;

 private:
  char* name_ = nullptr;
  char* user_ = nullptr;
  char* password_ = nullptr;
  char* prompt_ = nullptr;
};

class CPrefStore {
 public:
  CPrefStore(const char* name, uint16_t flags);
  virtual ~CPrefStore();
  CPrefStore(const CPrefStore&) = delete;
  CPrefStore& operator=(const CPrefStore&) = delete;
  virtual int Load(CProfile* profile, RtHashTable* table) = 0;
  virtual int Save(CProfile* profile, RtHashTable* table) = 0;
  virtual const char* GetName() const { return name_; }
  virtual int HandleError(int code) = 0;
  uint16_t flags;

 protected:
  char* name_;
};

class CPrefStoreLocal : public CPrefStore {
 public:
  CPrefStoreLocal(const char* name, const char* path, uint16_t flags);
  ~CPrefStoreLocal() override;
  int Load(CProfile* profile, RtHashTable* table) override;
  int Save(CProfile* profile, RtHashTable* table) override;
  int HandleError(int code) override;
  virtual int Open(const char* mode);
  virtual int Close();
  // Null buffer: a new copy; else at most *size-1 characters, *size set to
  // the path's length, and the buffer returned.
  virtual char* GetPath(char* buffer, int* size);
  virtual int ReadPrefs();
  virtual int WritePrefs(RtHashTable* table);
  virtual int BeforeOpen(const char*) { return 0; }
  virtual int AfterOpen(const char*, int result) { return result; }
  virtual int BeforeRead() { return 0; }
  virtual int VerifyContents() { return 0; }
  virtual int AfterRead(int result) { return result; }
  virtual int BeforeClose() { return 0; }
  virtual int AfterClose(int result) { return result; }
  virtual int BeforeWrite() { return 0; }
  virtual int AfterWrite(int result) { return result; }

 protected:
  int WriteLines(RtHashTable* table, PrefLineFormatter formatter);
  char* path_;
  uint32_t size_ = 0;  // the file's size, then the bytes read
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  // Writing goes to a private temporary beside the file, renamed over it
  // once synced.
  char* tempPath_ = nullptr;
  bool writeFailed_ = false;
};

// The roaming preference file: no alerts, created when written.
class CPrefStoreLocalLI : public CPrefStoreLocal {
 public:
  using CPrefStoreLocal::CPrefStoreLocal;
  int HandleError(int) override { return 0; }
  int WritePrefs(RtHashTable* table) override;
  int BeforeOpen(const char* mode) override;
};

// The administrator's digest-checked file; never written.
class CPrefStoreLockFile : public CPrefStoreLocal {
 public:
  CPrefStoreLockFile(const char* name, const char* path, uint16_t flags);
  int Save(CProfile*, RtHashTable*) override { return 0; }
  int VerifyContents() override;
};

class CPrefStoreRemote : public CPrefStore {
 public:
  CPrefStoreRemote(const char* name, const char* url, uint16_t flags);
  ~CPrefStoreRemote() override;
  int Load(CProfile*, RtHashTable*) override { return 0; }
  int Save(CProfile*, RtHashTable*) override { return 0; }
  int HandleError(int) override { return 0; }
  virtual char* GetUser(char* buffer, int* size);
  virtual int SetUser(const char* text);
  virtual char* GetServerURL(char* buffer, int* size);
  virtual int SetServerURL(const char* text);

 protected:
  char* user_ = nullptr;
  char* url_ = nullptr;
};

class CPrefStoreRemoteRoaming : public CPrefStoreRemote {
 public:
  using CPrefStoreRemote::CPrefStoreRemote;
  ~CPrefStoreRemoteRoaming() override;
  int SetUser(const char* text) override;
  int SetServerURL(const char* text) override;
  virtual int SetUserBase(const char* text);
  virtual int SetClients(uint16_t bits);
  virtual int SetProtocol(int protocol);

 private:
  int protocol_ = 0;
  uint16_t clients_ = 0;
  char* userBase_ = nullptr;
};

// One value of the preference map.
struct PrefMapEntry {
  char* prefName;  // none for the kind "tgr"
  int type;        // PREF_STRING, PREF_INT or PREF_BOOL
  int32_t reserved;
  char* kind;  // none for "raw"
};

struct LdcConnection;

// Centrally managed preferences from an LDAP directory through a preference
// map, applied as defaults or locked defaults and cached in ldapcach.js.
class CPrefStoreRemoteLDAP : public CPrefStoreRemote {
 public:
  CPrefStoreRemoteLDAP(const char* name, const char* url, uint16_t flags);
  ~CPrefStoreRemoteLDAP() override;
  int Load(CProfile* profile, RtHashTable* table) override;
  int HandleError(int code) override;
  virtual int SetSearchBase(const char* text);
  virtual int SetSearchFilter(const char* text);
  virtual int Bind(void* ignored);
  virtual int LoadCache(CProfile* profile, RtHashTable* table);
  virtual int Fetch(CProfile* profile, RtHashTable* table);
  virtual int Reserved() { return -1; }
  virtual int ReadPreferenceMap();
  virtual int ApplyPreferenceMap(CProfile* profile, RtHashTable* table);
  virtual int FindUserEntry(const char* base, const char* filter);
  virtual int ReadEntryAttributes(const char* dn);
  virtual int AppendCacheLine(const char* text);
  virtual int EmitPrefLine(const char* name, const char* value, int type, int mode);
  virtual int BeforeFetch() { return 0; }
  virtual int AfterFindEntry() { return 0; }
  virtual int WriteCache(int result);
  // Placeholders as they go into text of the given kind.
  enum Context { kPlain, kFilter, kDN };
  virtual char* ExpandPlaceholders(const char* text, Context context = kPlain);

  // Read by tests and by the map applier.
  RtHashTable* mapTable() const { return map_; }
  RtHashTable* attributeTable() const { return attrs_; }
  const char* cacheText() const { return cache_ ? cache_ : ""; }
  const char* searchBase() const { return base_; }
  const char* searchFilter() const { return filter_; }
  bool bound() const { return bound_ != 0; }

 private:
  void ApplyRecord(const char* attribute, const PrefMapEntry* record, char** values);
  void ApplyValue(const PrefMapEntry* record, const char* pref, const char* text, bool* lockedSoFar);
  int32_t bound_ = 0;
  int32_t timeout_ = 30;
  char* searchBindDN_ = nullptr;
  char* searchBindPW_ = nullptr;
  char* bindDN_ = nullptr;
  char* mapDN_ = nullptr;
  char* base_ = nullptr;
  char* filter_ = nullptr;
  LdcConnection* ld_ = nullptr;
  RtHashTable* map_ = nullptr;
  RtHashTable* attrs_ = nullptr;
  char* cache_ = nullptr;
  size_t cacheCap_ = 0, cacheLen_ = 0;
};

// The map parser: stores the record of one "zqPrefMap" value in the table
// (a later record for the same attribute replaces the earlier one); values
// of an unknown kind or with fewer than four fields are ignored (false).
bool PREF_ParseMapValue(RtHashTable* map, const char* value);
// Case-insensitive tables of attribute names, 128 buckets; values are
// PrefMapEntry records (map) or LDAP value arrays (attributes).
RtHashTable* PREF_NewMapTable();
RtHashTable* PREF_NewAttributeTable();
uint32_t PREF_HashNoCase(const void* key);

struct PrefLoginInfo {
  char* text;
  int32_t number;
};

class CProfile {
 public:
  CProfile();
  virtual ~CProfile();
  CProfile(const CProfile&) = delete;
  CProfile& operator=(const CProfile&) = delete;

  virtual int Load(const char* storeName, int flag);
  virtual int Save();
  virtual int SaveStore(const char* name);
  virtual void GetName(char* buffer, int size);
  virtual int GetPassword(char* buffer, int size);
  virtual uint32_t GetFlags();
  virtual uint16_t GetMode();
  virtual const PrefLoginInfo* GetLoginInfo();
  virtual uint32_t SetFlags(uint32_t bits);
  virtual void SetName(const char* text);
  virtual void SetPassword(const char* text);
  virtual void SetMode(uint16_t mode);
  virtual int SetLoginInfo(const PrefLoginInfo* info);
  virtual void SetSaveToken(intptr_t token);
  virtual int AddAuthKey(CProfileAuthKey* key);
  virtual CProfileAuthKey* FindAuthKey(const char* name);
  virtual int AddStore(CPrefStore* store);
  virtual int InsertStoreBefore(CPrefStore* store, const char* name);
  virtual int RemoveStore(const char* name);
  virtual CPrefStore* FindStore(const char* name);
  virtual void AddProfileFileStores(const char* directory);
  virtual int AddDirectoryStores();
  virtual int GetCharPref(const char* name, char* buffer, int* size, int isDefault);
  virtual int CopyCharPref(const char* name, char** out, int isDefault);
  virtual int GetIntPref(const char* name, int32_t* out, int isDefault);
  virtual int GetBoolPref(const char* name, bool* out, int isDefault);
  virtual int GetBinaryPref(const char* name, void* buffer, int size, int isDefault);
  virtual int CopyBinaryPref(const char* name, void** out, int* length, int isDefault);
  virtual int GetColorPref(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue, int isDefault);
  virtual int GetColorPrefWord(const char* name, uint32_t* word, int isDefault);
  virtual int GetRectPref(const char* name, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom,
                          int isDefault);
  virtual int SetCharPref(const char* name, const char* text, int mode);
  virtual int SetIntPref(const char* name, int32_t value, int mode);
  virtual int SetBoolPref(const char* name, bool value, int mode);
  virtual int SetBinaryPref(const char* name, const void* bytes, size_t length, int mode);
  virtual int SetColorPref(const char* name, uint8_t red, uint8_t green, uint8_t blue, int mode);
  virtual int SetColorPrefWord(const char* name, uint32_t word, int mode);
  virtual int SetStringPref(const char* name, const char* text, int mode);
  virtual int SetRectPref(const char* name, int16_t left, int16_t top, int16_t right, int16_t bottom, int mode);
  virtual int ListChildren(const char* branch, char** out);
  virtual char* NextChild(char* children, int* offset);
  virtual int GetPrefType(const char* name);
  virtual bool IsLocked(const char* name);
  virtual int Unlock(const char* name);
  virtual int SetLocal(const char* name);
  virtual int RemoveBranch(const char* branch);
  virtual int ClearUserPref(const char* name);
  virtual int ClearLocal(const char* name);
  virtual char* DumpHTML();
  virtual void SetNotify(bool on);
  virtual uint32_t GetNotify();

  intptr_t currentStore() const { return current_; }
  // False once the module's table it was made on is gone.
  bool HasTable() const;

 private:
  struct StoreNode {
    CPrefStore* store;
    StoreNode* next;
  };
  struct KeyNode {
    CProfileAuthKey* key;
    KeyNode* next;
  };
  int SetValue(const char* name, PrefValue value, int type, int mode);
  int LoadOne(CPrefStore* store);

  char name_[80] = "";
  char password_[40] = "";
  uint16_t mode_ = 0;
  uint32_t flags_ = PROFILE_NOTIFY;
  intptr_t current_ = kPrefNoStore;
  StoreNode* stores_ = nullptr;
  RtHashTable* table_ = nullptr;
  KeyNode* keys_ = nullptr;
  PrefLoginInfo* login_ = nullptr;
  intptr_t saveToken_ = 0;
  int32_t passwordSet_ = 0;
};

// The program's one profile object, made on first use over the preference
// table (the administrator's lock file as its first store); never freed.
CProfile* CProfile_Get();

// Plain functions of the profile.
int PREF_LoadDirectoryPreferences();
// The start-up profile PREF_LoadDirectoryPreferences made, or null.
CProfile* PREF_DirectoryProfile();
void PREF_FreeDirectoryProfile();
int PREF_ProfileMessage(int number, char* buffer, int size);
void PREF_FormatProfileMessage(const char* format, char* buffer, int size, const char* a = nullptr,
                               const char* b = nullptr, const char* c = nullptr, const char* d = nullptr);
bool PREF_FileExists(const char* path);
char* PREF_JoinPath(const char* first, const char* second);
