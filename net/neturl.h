// The URL record: one request of the network library and, once the load
// runs, what came back. Reference-counted: made with one reference, the last
// release frees the record and every string it owns. Fields marked borrowed
// are never freed here.
#pragma once

#include <cstdint>
#include <ctime>

struct ViewContext;
struct URLRecord;

// Request methods shared with every caller (roaming adds 101..110).
enum URLMethod : int32_t {
  URL_GET = 0,
  URL_POST = 1,
  URL_HEAD = 2,
  URL_PUT = 3,
  URL_DELETE = 4,
  URL_MKDIR = 5,
  URL_MOVE = 6,
  URL_INDEX_GET = 7,
  URL_GETPROPERTIES = 8,
};

// Marks a plug-in stream in ownerTag.
inline constexpr int32_t kOwnerTagPluginStream = 47808;

// Saved form and position state of the front end, carried to and from
// history entries. The front end's saved-state record must fit in it.
inline constexpr int kFrontEndStateBytes = 64;

using NetExitRoutine = void (*)(URLRecord* record, int32_t status, ViewContext* context);

struct URLRecord {
  int32_t holdState;  // 0 normal, 1 deferred, 2 started from the queue
  char* address;
  int16_t charset;
  char* userName;
  char* password;
  char* newURI;
  char* connectHost;
  int32_t method;
  char* referrer;
  char* postData;
  int32_t postDataLength;
  const char* rangeRequest;  // borrowed
  char* postHeaders;
  int32_t reloadMethod;
  char* requestHeaderBlock;
  char* windowTarget;
  void* windowOptions;  // owned, freed with free()
  int32_t statusCode;
  int64_t contentLength;
  int64_t fullLength;
  char* contentType;
  char* dispositionFileName;
  char* contentEncoding;
  char* macCreator;
  char* macType;
  char* contentCharset;
  char* boundary;
  char* redirectAddress;
  char* authChallenge;
  char* proxyAuthChallenge;
  char* protectionTemplate;
  int32_t refreshSeconds;
  char* refreshAddress;
  char* wysiwygAddress;
  time_t expires;  // 0 none, 1 already expired
  time_t lastModified;
  time_t serverDate;
  char* cacheFileName;
  void* memCacheEntry;  // borrowed
  void* ownerData;      // borrowed
  int32_t fromHistory;
  int32_t streamPosition;
  int32_t rangeStart;
  int32_t rangeEnd;
  int32_t docPosition;
  int32_t connectFlags;
  uint8_t frontEndState[kFrontEndStateBytes];
  NetExitRoutine preExitRoutine;
  int32_t securityStatus;
  uint8_t* securityInfo;
  uint8_t* expectedSecurity;
  ViewContext* reopenContext;  // borrowed
  char* errorText;
  char** uploadFiles;    // null-terminated
  char** uploadTargets;  // null-terminated
  uint8_t* uploadTextModes;
  int32_t autoScroll;
  uint8_t sameHostRedirectOnly;
  uint8_t postDataIsFile;
  uint8_t addressRewritten;
  uint8_t reloadWasUser;
  uint8_t useCachedCopy;
  uint8_t deleteIsDirectory;
  uint8_t contentTypeFixed;
  uint8_t fullPageObject;
  uint8_t multipartPart;
  uint8_t serverIsQuillot;
  uint8_t internalLoad;
  uint8_t fromDiskCache;
  uint8_t mustCache;
  uint8_t dontCache;
  uint8_t keepAlive;
  uint8_t rangesAccepted;
  uint8_t contentLengthBad;  // the reply's Content-Length was no length
  uint8_t cacheRequested;
  uint8_t quietLoad;
  uint8_t mailtoFormConfirm;
  uint8_t noMemCacheReuse;
  uint8_t mailFired;
  uint8_t mailFlag;
  void* mailData;  // borrowed
  char** headerNames;
  char** headerValues;
  int32_t headerCount;
  int32_t headerCapacity;
  int32_t refCount;
  void* archiveCache;
  int32_t ownerTag;
  void* ownerObject;  // borrowed
  char* pageServicesAddress;
  char* originAddress;
  void* memCacheData;  // borrowed

  // What layout reads of the load: the lines to keep (0 all), no progress
  // reports, and a document re-shown from history with its script state.
  int32_t lineLimit;
  uint8_t progressSuppressed;
  uint8_t restoredWithScripts;
  // Set by the image view: the image library reports the progress.
  uint8_t imageDocument;
  // Set by layout when content ratings refused the document.
  uint8_t ratingRefused;
  // A request made from a session-history entry: the list position it
  // updates instead of adding an entry (0 none), and the states the entry
  // saved when its document was left, which layout takes back (borrowed:
  // the entry keeps them).
  int32_t historyReplacePosition;
  struct LO_FormValueList* savedForms;
  struct LO_SavedObjectList* savedObjects;
  struct LO_SavedFrameset* savedFrameset;
  // A message's display options prepared by the requester (a zero-filled
  // record the message display converter takes over; freed with free() when
  // no converter took it), and whether IMAP sent the message as a
  // parts-on-demand shell.
  void* displayOptions;
  uint8_t imapPartsOnDemand;
};

URLRecord* NET_AllocURLRecord(const char* address, int32_t reloadMethod);
URLRecord* NET_RetainURLRecord(URLRecord* record);
int NET_ReleaseURLRecord(URLRecord* record);
bool NET_AddResponseHeader(URLRecord* record, const char* name, const char* value);
void NET_ClearResponseHeaders(URLRecord* record);
int NET_URLRecordCharset(const URLRecord* record);
// True when the copy failed (the field is then empty).
bool NET_SetConnectHost(URLRecord* record, const char* host);
bool NET_NotMultipartPart(const URLRecord* record);
void NET_AddRootSlash(URLRecord* record);
