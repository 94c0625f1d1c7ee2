// A session-history entry as the history code and its tests see it; the
// rest of the program knows it only by its accessors.
#pragma once

#include <cstdint>
#include <ctime>

struct LO_FormValueList;
struct LO_SavedObjectList;
struct LO_SavedFrameset;
struct LkDecoder;

// A post-data file shared by an entry and its copies: the last holder to
// let go deletes it. A holder whose path was cleared owns nothing.
struct HistoryPostFile {
  int32_t references;
  char* path;
};

inline constexpr int kHistorySavedTexts = 10;

struct HistoryEntry {
  char* title;
  char* address;
  char* contentName;
  int32_t method;
  char* referrer;
  char* postData;
  int32_t postDataLength;
  uint8_t postDataIsFile;
  HistoryPostFile* postFile;  // set when postData names a file
  char* postHeaders;
  int32_t position;
  time_t lastModified;
  time_t visitTime;
  int32_t replacePosition;
  LO_FormValueList* savedForms;
  LO_SavedObjectList* savedObjects;
  LO_SavedFrameset* savedFrameset;
  LkDecoder* savedDecoder;
  char* savedTexts[kHistorySavedTexts];
  uint8_t requestFlags[3];
  uint8_t replaceFlag;
  int32_t originKind;  // 2, 1 or 0
  int32_t securityLevel;
  int32_t securityStatus;
  char* cacheAddress;
  char* altAddress;
  int32_t securityFlags;
  // A copy of the security-status block, sized by its leading 16-bit length.
  uint8_t* securityBlob;
  char* pageServicesAddress;
  char* shownAddress;
  uint8_t lonePage;
  uint32_t uniqueId;
  int32_t references;
};
