// Internal to history/: the global-history store's state and record codec,
// shared by the store (ghist.cpp), the visited check and the views.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <db_185.h>

#include "history/ghist.h"

// A history.dat value: four little-endian 32-bit words then the title with
// its NUL. Values of 4 bytes or less are the old form, one visit time.
struct GH_Record {
  int32_t lastVisit = 0;
  int32_t firstVisit = 0;
  int32_t count = 0;
  int32_t flags = 0;
  bool oldForm = false;
  std::string title;
};

inline int32_t GH_ReadWord(const void* bytes) {
  uint8_t b[4];
  std::memcpy(b, bytes, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

inline void GH_WriteWord(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Decodes whatever the file holds; a short or unterminated value never
// reads past its length.
GH_Record GH_DecodeValue(const DBT& value);
std::string GH_EncodeValue(const GH_Record& record);
// The last-visit word of any value, or 0 for an empty one.
int32_t GH_LastVisitOf(const DBT& value);

struct GH_State {
  DB* store = nullptr;
  // No file yet: `store` is an in-memory hash, written to a new file by the
  // first sync (which is when visits were first kept before).
  bool pendingFile = false;
  bool openFailed = false;
  int32_t expiration = -1;
  int32_t clock = 0;
  bool dirty = false;
  bool staleForCompletion = false;
  int32_t visitsSinceSync = 0;
  int32_t titlesSinceSync = 0;
  int32_t recordsWritten = 0;
  bool urlMatching = true;
  int32_t completionLimit = 100;
  bool completionWalking = false;
  std::string lastCompletion;
  bool haveLastCompletion = false;
};
GH_State& GH_StateOf();

// Whether an old-form record is shown in the views and as most recent: an
// address ending in "/" or with an extension beginning "htm".
bool GH_OldFormShown(const char* address);

// Live views: each registers a callback told of every change.
void GH_RegisterWatcher(void* view, GH_NotifyFunc callback, void* userData);
void GH_UnregisterWatcher(void* view);
void GH_NotifyViews(int32_t code, const char* address);

// What the network library's history table calls (net/nethistory.h names
// the public forms); ghist.cpp installs them.
void gh_RecordVisit(URLRecord* record);
void gh_FlushIfDirty();
void gh_WatchUrlMatchPref();
int gh_WriteAboutPage(ViewContext* context, URLRecord* record, int32_t outputFormat);
