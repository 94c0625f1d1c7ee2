// Internal header of the client registry: the open-file record shared by all
// handles to one path, the descriptor as read from the file, and the file
// primitives the key and entry code builds on.
//
// File layout (little-endian): a 16-byte header {magic, major 1, minor 2,
// end of used space, root descriptor offset}; bytes 16..127 unused; then
// names, values and 32-byte descriptors appended at the end of used space.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prefs/registry/reg.h"
#include "runtime/rtmonitor.h"

constexpr uint16_t REG_MAJOR = 1, REG_MINOR = 2;
constexpr uint32_t REG_HEADER_SIZE = 16, REG_DESC_SIZE = 32, REG_FIRST_DATA = 128;

struct RegDesc {
  uint32_t location;  // its own offset
  uint32_t name;
  uint16_t namelen;  // with the terminating zero
  uint16_t type;
  uint32_t next;      // next sibling key, or next entry of the same key
  uint32_t down;      // key: first subkey; entry: capacity of the value area
  uint32_t value;     // key: first entry; entry: value offset
  uint32_t valuelen;  // entry: value length; key: 0
  uint32_t parent;
};

struct RegOpenFile {
  int fd = -1;
  uint32_t magic = 0;
  uint16_t major = 0, minor = 0;
  uint32_t avail = 0;  // end of used space
  uint32_t root = 0;
  int refCount = 0;
  bool hdrDirty = false;
  bool inInit = false;
  bool readOnly = false;
  char* path = nullptr;
  uint32_t rkVersions = 0, rkUsers = 0, rkCommon = 0, rkCurrentUser = 0, rkPrivate = 0;
  RegOpenFile* next = nullptr;
  RegOpenFile* prev = nullptr;
  RtMonitor* lock = nullptr;
  // Beyond the record's fields: the file's size as of the last enter (every
  // offset, length and chain walk is bounded by it) and the nesting depth of
  // enter, so that the flock is taken once and dropped once.
  uint64_t fileSize = 0;
  int depth = 0;
};

struct RegistryHandle {
  uint32_t magic;
  RegOpenFile* reg;
};

// Module state shared by the file and key code.
extern RtMonitor* gRegListLock;
extern bool gRegStarted;
extern char* gRegUsername;

// Enter takes the file's monitor and lock and re-reads the header; leave
// drops both.
RegStatus nr_Enter(RegOpenFile* reg);
void nr_Leave(RegOpenFile* reg);
RegStatus nr_ReadHeader(RegOpenFile* reg);
RegStatus nr_WriteHeader(RegOpenFile* reg);

RegStatus nr_ReadBytes(RegOpenFile* reg, uint32_t offset, void* buffer, uint32_t length);
RegStatus nr_WriteBytes(RegOpenFile* reg, uint32_t offset, const void* buffer, uint32_t length);
// Reads and checks a descriptor: 5 when its location word is wrong, 14 when
// it is deleted (the record is filled in either case).
RegStatus nr_ReadDesc(RegOpenFile* reg, uint32_t offset, RegDesc* desc);
RegStatus nr_WriteDesc(RegOpenFile* reg, const RegDesc* desc);
// Appends the descriptor and sets its location.
RegStatus nr_AppendDesc(RegOpenFile* reg, RegDesc* desc);
// Checks and appends a name, setting desc->name and namelen.
RegStatus nr_AppendName(RegOpenFile* reg, const char* name, RegDesc* desc);
RegStatus nr_ReadName(RegOpenFile* reg, const RegDesc* desc, char* buffer, uint32_t size);
// Writes a value into the entry's area when it fits, else appends a new one.
RegStatus nr_WriteValue(RegOpenFile* reg, RegDesc* desc, const void* data, uint32_t length);
RegStatus nr_ValidName(const char* name);

// The key code's part of opening: upgrade of old files and the named keys.
RegStatus nr_InitKeys(RegOpenFile* reg);
RegStatus nr_Upgrade(RegOpenFile* reg);
// Raw entry access for packing.
RegStatus nr_ReadValueRaw(RegOpenFile* reg, const RegDesc* entry, void* buffer, uint32_t size);
RegStatus nr_WriteEntryRaw(RegOpenFile* reg, uint32_t keyOffset, const char* name, uint16_t type, const void* data,
                           uint32_t length);
RegStatus nr_KeyOffset(RegOpenFile* reg, RegKey key, uint32_t* out);
RegStatus nr_CheckHandle(HREG h, RegOpenFile** out);
// A new user name: every open file finds its user key again on next use.
// The caller holds the list monitor.
void nr_ForgetUserKeys();

// The version registry's part of startup and shutdown.
void vr_Startup();
void vr_Shutdown();
// Opens and closes the version registry, which creates its file.
RegStatus vr_OpenAndCloseForStartup();
