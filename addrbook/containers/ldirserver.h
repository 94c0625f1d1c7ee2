// The directory server list: one record per address book or LDAP directory
// the user can browse, search or complete names from, kept in one ordered
// process-wide list that is read from the "ldap_2.servers" preferences,
// written back on every change and migrated once from "ldap_1".
//
// Main thread only. The bind password is held and stored only in its
// obscured form; it is revealed only for a bind to the record's own server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XPObjectList;

enum : int32_t { LDIR_DIRECTORY = 0, LDIR_KIND_ONE = 1, LDIR_PERSONAL_AB = 2 };

enum : uint32_t {
  LDIR_FLAG_AUTOCOMPLETE = 0x1,
  LDIR_FLAG_LDAPV3 = 0x40,
  LDIR_FLAG_VLV_DISABLED = 0x80,
  LDIR_FLAG_VLV_SUPPORTED = 0x100,
  LDIR_FLAG_ROOT_READ = 0x200,
  LDIR_FLAG_NEVER_COMPLETE = 0x400,
  LDIR_FLAG_REPLICATE = 0x800,
  LDIR_FLAG_NEVER_REPLICATE = 0x1000,
  LDIR_FLAG_UNDELETABLE = 0x2000,
  LDIR_FLAG_POSITION_LOCKED = 0x4000,
  LDIR_FLAG_WRITING = 0x40000000,
  LDIR_FLAG_DELETED = 0x80000000,
};

enum : uint32_t { LDIR_FILTER_STARS = 1, LDIR_FILTER_REPEAT = 2 };

struct LDIR_Filter {
  std::string filter;
  uint32_t flags = 0;
};

struct LDIR_AttributeMap {
  int32_t id = -1;
  std::string label;
  std::vector<std::string> names;
};

struct LDIR_Replication {
  char* description = nullptr;
  char* fileName = nullptr;
  char* filter = nullptr;
  int32_t lastChangeNumber = -1;
  char* syncURL = nullptr;
  char* dataVersion = nullptr;
  std::vector<std::string> excluded;
};

struct LDIR_ServerRec {
  char* branch = nullptr;
  int32_t position = 1;
  int32_t references = 1;
  char* description = nullptr;
  char* serverName = nullptr;
  char* searchBase = nullptr;
  char* fileName = nullptr;
  int32_t port = 389;
  int32_t maxHits = 100;
  char* searchString = nullptr;
  int32_t dirType = LDIR_DIRECTORY;
  int16_t charset = 290;
  char* locale = nullptr;
  uint32_t flags = 0;
  uint8_t isOffline = 1;
  uint8_t isSecure = 0;
  uint8_t saveResults = 1;
  uint8_t efficientWildcards = 1;
  uint8_t enableAuth = 0;
  uint8_t savePassword = 0;
  std::vector<LDIR_Filter> filters;
  std::vector<LDIR_AttributeMap> attributeMaps;
  char* wordSeparators = nullptr;
  char* completionFilter = nullptr;
  char* columns = nullptr;
  std::vector<std::string> dnAttributes;
  std::vector<std::string> excludedAttributes;
  std::vector<std::string> uriAttributes;
  std::vector<int32_t> basicSearchAttributes;
  char* displayURL = nullptr;
  char* bindDN = nullptr;
  char* password = nullptr;  // obscured form only
  LDIR_Replication* replication = nullptr;
  char* vlvSearches = nullptr;
};

// Special positions of LDIR_UpdateServerList.
enum : uint32_t { LDIR_POS_APPEND = 0x80000000u, LDIR_POS_REMOVE = 0x80000001u };

// Watcher codes.
enum : int32_t { LDIR_NOTIFY_ADD = 1, LDIR_NOTIFY_DELETE = 2, LDIR_NOTIFY_CHANGE = 4, LDIR_NOTIFY_SORT = 8 };

using LDIR_WatchFunc = void (*)(LDIR_ServerRec* server, int32_t code, int32_t keyId, void* data);

XPObjectList* LDIR_ServerList();
int LDIR_FreeServerList();
int LDIR_LoadServerList(XPObjectList* list);
int LDIR_InitServer(LDIR_ServerRec* server, int32_t kind);
LDIR_ServerRec* LDIR_NewServer(int32_t kind);
int LDIR_AcquireServer(LDIR_ServerRec* server);
int LDIR_ReleaseServer(LDIR_ServerRec* server);
int LDIR_FreeServer(LDIR_ServerRec* server);
int LDIR_CopyServer(const LDIR_ServerRec* server, LDIR_ServerRec** copy);
bool LDIR_AddServer(XPObjectList* list, LDIR_ServerRec* server);
bool LDIR_RemoveServer(XPObjectList* list, LDIR_ServerRec* server);
bool LDIR_MoveServer(XPObjectList* list, LDIR_ServerRec* server, int32_t position);
bool LDIR_UpdateServerList(XPObjectList* list, LDIR_ServerRec* server, uint32_t position);
bool LDIR_SortServerList(XPObjectList* list);
int LDIR_SaveServerList(XPObjectList* list);
int LDIR_StoreServerPrefs(LDIR_ServerRec* server);
int LDIR_ReadServerPrefs(LDIR_ServerRec* server, bool reset, bool migrating);
int LDIR_MakeBranchName(LDIR_ServerRec* server, const char* name);
int LDIR_ServersOfKinds(XPObjectList* list, XPObjectList* out, uint32_t mask);
int LDIR_CountServersOfKinds(XPObjectList* list, uint32_t mask);
int LDIR_DirectoryServers(XPObjectList* list, XPObjectList* out);
int LDIR_FindLocalAddressBook(XPObjectList* list, LDIR_ServerRec** out);
bool LDIR_NameInUse(XPObjectList* list, const LDIR_ServerRec* server);
bool LDIR_SameServer(const LDIR_ServerRec* a, const LDIR_ServerRec* b, bool compareBase);
bool LDIR_SameServerAndBase(const LDIR_ServerRec* a, const LDIR_ServerRec* b);
LDIR_ServerRec* LDIR_FindServer(const char* host, int32_t port, const char* searchBase);
bool LDIR_IsDeleted(const LDIR_ServerRec* server);
bool LDIR_TestServerFlag(const LDIR_ServerRec* server, uint32_t bits);
void LDIR_SetServerFlag(LDIR_ServerRec* server, uint32_t bits);
void LDIR_ClearServerFlag(LDIR_ServerRec* server, uint32_t bits);
void LDIR_AssignServerFlag(LDIR_ServerRec* server, uint32_t bits, bool value);
void LDIR_MakeOnlyCompletionServer(XPObjectList* list, LDIR_ServerRec* server, bool exclusive);
bool LDIR_WatchServerList(LDIR_WatchFunc callback, uint32_t codeMask, void* data);
bool LDIR_UnwatchServerList(LDIR_WatchFunc callback, void* data);
// Key ids 6 (search base), 40 (bind DN) and 41 (password, revealed).
char* LDIR_GetServerText(const LDIR_ServerRec* server, int32_t keyId, int16_t charset);
int LDIR_SetServerText(LDIR_ServerRec* server, int32_t keyId, const char* text, int16_t charset);
int LDIR_SetBindDN(LDIR_ServerRec* server, const char* dn);
// Takes the plain password and keeps only its obscured form.
int LDIR_SetPassword(LDIR_ServerRec* server, const char* password);
char* LDIR_ToServerCharset(const LDIR_ServerRec* server, const char* text, int16_t charset);
char* LDIR_FromServerCharset(const LDIR_ServerRec* server, const char* text, int16_t charset);
char* LDIR_ConvertText(int16_t from, int16_t to, const char* text);
// The key id of a key below a record's branch ("position" 2 ...); 0 for none.
int32_t LDIR_KeyId(const char* key);
