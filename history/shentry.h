// A session-history entry as the history code and its tests see it; the
// rest of the program knows it only by its accessors.
#pragma once

#include <cstdint>
#include <ctime>

struct LO_FormValueList;
struct LO_SavedObjectList;
struct LO_SavedFrameset;

struct HistoryEntry {
  char* title;
  char* address;
  int32_t method;
  char* referrer;
  char* postData;
  int32_t postDataLength;
  uint8_t postDataIsFile;
  char* postHeaders;
  int32_t position;
  time_t lastModified;
  time_t visitTime;
  int32_t replacePosition;
  LO_FormValueList* savedForms;
  LO_SavedObjectList* savedObjects;
  LO_SavedFrameset* savedFrameset;
  uint8_t replaceFlag;
  int32_t securityStatus;
  char* cacheAddress;
  char* altAddress;
  char* pageServicesAddress;
  uint8_t lonePage;
  uint32_t uniqueId;
  int32_t references;
};
