// The client registry: a small hierarchical database in one binary file.
// Keys are named by "/"-separated paths (compared without ASCII case), each
// holding subkeys and named, typed entries. Every call returns a RegStatus
// and never tells the user anything. Any thread may call; each open file is
// guarded by its own monitor and, from enter to leave of every operation, by
// an exclusive flock so that processes sharing a registry do not interleave.
#pragma once

#include <cstdint>

typedef int RegStatus;
enum : int {
  REGERR_OK = 0,
  REGERR_FAIL = 1,
  REGERR_NOMORE = 2,
  REGERR_NOFIND = 3,
  REGERR_BADREAD = 4,
  REGERR_BADLOCN = 5,
  REGERR_PARAM = 6,
  REGERR_BADMAGIC = 7,
  REGERR_NOFILE = 9,
  REGERR_MEMORY = 10,
  REGERR_BUFTOOSMALL = 11,
  REGERR_NAMETOOLONG = 12,
  REGERR_REGVERSION = 13,
  REGERR_DELETED = 14,
  REGERR_BADTYPE = 15,
  REGERR_NOPATH = 16,
  REGERR_BADNAME = 17,
  REGERR_READONLY = 18,
  REGERR_BADUTF8 = 19,
};

// A named root or the file offset of a key's descriptor (always 128 or more).
typedef uint32_t RegKey;
enum : RegKey {
  ROOTKEY_USERS = 1,
  ROOTKEY_COMMON = 2,
  ROOTKEY_CURRENT_USER = 3,
  ROOTKEY_PRIVATE = 4,
  ROOTKEY_ROOT = 32,
  ROOTKEY_VERSIONS = 33,
};

enum : uint16_t {
  REGTYPE_KEY = 1,
  REGTYPE_ENTRY = 0x10,
  REGTYPE_ENTRY_STRING_UTF = 0x11,
  REGTYPE_ENTRY_INT32_ARRAY = 0x12,
  REGTYPE_ENTRY_BYTES = 0x13,
  REGTYPE_ENTRY_FILE = 0x14,
  REGTYPE_DELETED = 0x80,
};

enum { REGENUM_CHILDREN = 0, REGENUM_DESCEND = 1, REGENUM_DEPTH_FIRST = 2 };

constexpr uint32_t REG_MAGIC = 0x76644441;
constexpr int REG_MAX_NAME = 511;  // bytes of a stored name
constexpr int REG_MAX_PATH_COMPONENT = 512;
constexpr uint32_t REG_MAX_VALUE = 32767;

struct RegEntryInfo {
  uint16_t size;  // must be sizeof(RegEntryInfo)
  uint16_t entryType;
  uint32_t valueLength;
};
static_assert(sizeof(RegEntryInfo) == 8, "callers pass the record's size as 8");

struct RegistryHandle;
typedef RegistryHandle* HREG;
typedef uint32_t RegEnumState;  // 0 to start; then the last descriptor returned

// Progress of REG_Pack: (object, new file's used space, old file's).
typedef void (*RegPackProgress)(void* object, int32_t newBytes, int32_t oldBytes);

void REG_Startup();
void REG_Shutdown();
RegStatus REG_Open(const char* path, HREG* out);  // null or "" is the default path
RegStatus REG_Close(HREG handle);
RegStatus REG_Pack(HREG handle, void* object, RegPackProgress progress);
// The default registry path ($HOME/.corvanis/registry); valid after startup.
const char* REG_DefaultPath();

RegStatus REG_GetKey(HREG h, RegKey start, const char* path, RegKey* out);
RegStatus REG_AddKey(HREG h, RegKey start, const char* path, RegKey* out);
RegStatus REG_DeleteKey(HREG h, RegKey start, const char* path);
RegStatus REG_GetEntryInfo(HREG h, RegKey key, const char* name, RegEntryInfo* info);
RegStatus REG_GetEntryString(HREG h, RegKey key, const char* name, char* buffer, uint32_t size);
RegStatus REG_GetEntry(HREG h, RegKey key, const char* name, void* buffer, uint32_t* length);
RegStatus REG_SetEntryString(HREG h, RegKey key, const char* name, const char* value);
RegStatus REG_SetEntry(HREG h, RegKey key, const char* name, uint16_t type, const void* data, uint32_t size);
RegStatus REG_DeleteEntry(HREG h, RegKey key, const char* name);
RegStatus REG_EnumSubkeys(HREG h, RegKey key, RegEnumState* state, char* buffer, uint32_t size, int mode);
RegStatus REG_EnumEntries(HREG h, RegKey key, RegEnumState* state, char* buffer, uint32_t size, RegEntryInfo* info);
RegStatus REG_SetUsername(const char* name);
RegStatus REG_GetUsername(char** out);
