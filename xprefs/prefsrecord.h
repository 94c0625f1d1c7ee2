// The front end's flat preference record: one value per row of a fixed
// table of preference names and kinds, moved to and from the preference
// store by generic readers and writers. Start-up fills it (the shell), the
// preference pages read and change it, and OK writes it back and saves the
// preference file. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum fe_PrefKind : uint8_t {
  fe_PrefText,
  fe_PrefFlag,
  fe_PrefInt,
  fe_PrefPath,
  fe_PrefColor,
  fe_PrefFontCharset,
  fe_PrefFontList,
};

struct fe_PrefRow {
  const char* name;
  fe_PrefKind kind;
  bool security;  // left out by fe_StorePrefsRecord
};

extern const fe_PrefRow fe_prefTable[];
extern const int fe_prefTableCount;

struct fe_PrefValue {
  std::string text;    // text and path rows
  int32_t number = 0;  // integer rows; 0 or 1 for flags
  uint8_t rgb[3] = {0, 0, 0};
};

struct fe_PrefsRecord {
  fe_PrefsRecord();
  // Upgrade flag: greater than 0 when the stored version sorts before "1.0".
  int upgrade = 0;
  // Filled only by the import of older files.
  int32_t startupMode = 0;
  bool toolbarPictures = true, toolbarText = true;
  std::string mailSashGeometry;
  std::vector<fe_PrefValue> values;  // one per table row

  // Accessors by preference name; an unknown name reads as empty/0 and
  // writes nothing.
  const std::string& text(const char* name) const;
  void setText(const char* name, const std::string& value);
  bool flag(const char* name) const;
  void setFlag(const char* name, bool value);
  int32_t integer(const char* name) const;
  void setInt(const char* name, int32_t value);
  void color(const char* name, uint8_t rgb[3]) const;
  void setColor(const char* name, const uint8_t rgb[3]);
  const std::string& version() const { return values[0].text; }
};

// The user's values and, for the preferences windows, the defaults.
extern fe_PrefsRecord fe_globalPrefs;
extern fe_PrefsRecord fe_defaultPrefs;

// The row of a preference name, or -1.
int fe_PrefRowIndex(const char* name);
// One row from the store into the record (a missing preference leaves the
// value; the text reader stores "" then), and from the record to the store.
void fe_ReadPrefRow(int row, fe_PrefsRecord* record);
void fe_WritePrefRow(int row, const fe_PrefsRecord& record);
// Every row read (table order).
void fe_ReadAllPrefRows(fe_PrefsRecord* record);
// "~" or "~/..." becomes $HOME with the rest; "~user" is kept and reported.
std::string fe_ExpandTilde(const std::string& value);

// Writes every row without the security flag to the store, then saves the
// preference file to the path (empty: where start-up found it); true on
// success. The POP3 password reaches the store only when the user asked to
// remember it or the local cache is password-protected.
bool fe_StorePrefsRecord(const char* path, fe_PrefsRecord* record);
// The same after splitting "host:port" in the proxy host fields, and with
// every row.
bool fe_StoreAllPrefsRecord(const char* path, fe_PrefsRecord* record);
// The record of the user's values written and the file saved where start-up
// found it; false with errno set on failure.
bool fe_SavePrefsRecord();
// A change watcher on every row's name keeps fe_globalPrefs in step.
void fe_WatchPrefsRecord();
// When "mail.server_type" is 0, 1 or 3 movemail is off; the toolbar flags
// follow "browser.chrome.toolbar_style".
void fe_NormalisePrefs(fe_PrefsRecord* record);
// Ordinary byte comparison; an empty text counts as "1.0".
int fe_CompareVersions(const char* a, const char* b);
void fe_CheckPrefsVersion(fe_PrefsRecord* record);
