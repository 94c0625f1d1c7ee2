// Internal header of the preference module: the entry record and the module
// state that the table, the file readers and writers and the script natives
// share.
#pragma once

#include "prefs/prefapi.h"
#include "runtime/rthash.h"

struct PrefEntry {
  PrefValue defaultValue;
  PrefValue userValue;
  uint8_t flags;
  // The store the profile object was loading when it made or set the entry
  // (-1 outside a store load); 0 for entries made by the PREF_ calls.
  intptr_t definingStore;
};

struct PrefWatcher;

struct PrefModuleState {
  RtHashTable* table = nullptr;
  bool notify = false;
  bool lockSeen = false;
  bool savingBlocked = false;
  char* userFilePath = nullptr;
  char* roamingFilePath = nullptr;
  char* headerLine = nullptr;  // first line of the user file, line end included
  PrefWatcher* watchers = nullptr;
  unsigned notifyDepth = 0;  // watcher walks in progress
  bool watchersRemoved = false;
};

extern PrefModuleState gPref;

// Creates the table when missing; false without memory.
bool pref_CreateTable();
void pref_FreeTable();
void pref_FreeWatchers();
PrefEntry* pref_Find(const char* name);
// A new entry of the type with sentinel defaults; null without memory.
PrefEntry* pref_MakeEntry(const char* name, int type);
// Replaces a value word, copying strings.
void pref_StoreValue(PrefValue* slot, int type, PrefValue v);
bool pref_HasUserValue(const PrefEntry* e);
bool pref_IsLocked(const PrefEntry* e);
int pref_Type(const PrefEntry* e);
// The visible (or default) value.
const PrefValue* pref_Visible(const PrefEntry* e);
bool pref_ValuesDiffer(int type, PrefValue a, PrefValue b);

// The table's entries through `formatter`, sorted: *count lines (an entry
// the formatter skips is a null line) for pref_FreeLines. Null when memory
// runs out.
char** pref_SortedLines(RtHashTable* table, PrefLineFormatter formatter, uint32_t* count);
void pref_FreeLines(char** lines, uint32_t count);
// Syncs the folder that holds `path`, so that a rename into it lasts.
void pref_SyncDirectoryOf(const char* path);

// The names PREF_MarkMachineLocal marks (56 of them, then null).
extern const char* const kPrefMachineLocalNames[];
// Applies the built-in defaults' values through the native setters.
void pref_ApplyDefaultTable();
// The built-in helper script (objects and functions) run after the table.
extern const char kPrefBuiltinHelperScript[];

// The locked configuration's stored form: every byte raised by the shift; a
// 51-byte header whose digest covers the salt (with its NUL) and the rest.
constexpr size_t kPrefLockHeaderLength = 51;
constexpr size_t kPrefLockSaltLength = 24;
extern const uint8_t kPrefLockShift;
extern const char kPrefLockSalt[kPrefLockSaltLength];
