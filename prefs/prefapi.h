// The preference table: every setting of the program under its full dotted
// name, each with a typed default, an optional user value and state flags;
// the script-form files that fill it and the files written from it; and the
// watchers told of changes. Main thread only; no locks.
//
// Results: 0 success; 1 a setter changed the visible value (or the lock) and
// notified; negative codes below. Strings handed out are copies the caller
// frees with free().
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptContext;
struct ScriptObject;
struct ScriptErrorReport;

enum : int {
  PREF_NOERROR = 0,
  PREF_VALUECHANGED = 1,
  PREF_ERROR = -1,  // missing entry, wrong type or no value
  PREF_NOT_INITIALIZED = -3,
  PREF_TYPE_MISMATCH = -4,
  PREF_OUT_OF_MEMORY = -5,
  PREF_DOES_NOT_EXIST = -6,  // lock, unlock and relock calls
};

// Entry flags.
enum : uint8_t {
  PREF_LOCKED = 0x01,
  PREF_USERSET = 0x02,
  PREF_CONFIG = 0x04,
  PREF_LOCAL = 0x10,
  PREF_STRING = 0x20,
  PREF_INT = 0x40,
  PREF_BOOL = 0x80,
  PREF_TYPE_MASK = 0xE0,
};

// Setter modes of PREF_SetValue.
enum : int {
  PREF_SETDEFAULT = 0,
  PREF_SETUSER = 1,
  PREF_LOCK = 2,
  PREF_SETCONFIG = 3,
  PREF_SETLOCAL = 4,
};

// One value word; widened to pointer size so that it can hold a string.
union PrefValue {
  char* stringVal;
  int32_t intVal;
  uint8_t boolVal;
  intptr_t word;
};

inline PrefValue PREF_StringValue(const char* s) {
  PrefValue v;
  v.word = 0;
  v.stringVal = const_cast<char*>(s);
  return v;
}
inline PrefValue PREF_IntValue(int32_t i) {
  PrefValue v;
  v.word = 0;
  v.intVal = i;
  return v;
}
inline PrefValue PREF_BoolValue(bool b) {
  PrefValue v;
  v.word = 0;
  v.boolVal = b ? 1 : 0;
  return v;
}

// Watchers: called with the changed name and the closure.
typedef int (*PrefChangedFunc)(const char* name, void* closure);

// --- Setting -------------------------------------------------------------
int PREF_SetValue(const char* name, PrefValue value, int type, int mode);
int PREF_WriteString(const char* name, const char* value);
int PREF_WriteInt(const char* name, int32_t value);
int PREF_WriteBool(const char* name, bool value);
int PREF_WriteDefaultString(const char* name, const char* value);
int PREF_WriteDefaultInt(const char* name, int32_t value);
int PREF_WriteDefaultBool(const char* name, bool value);
int PREF_WriteStringLayer(const char* name, const char* value, int defaultLayer);
int PREF_WriteColor(const char* name, uint8_t red, uint8_t green, uint8_t blue);
int PREF_WriteDefaultColor(const char* name, uint8_t red, uint8_t green, uint8_t blue);
int PREF_WriteColorWord(const char* name, uint32_t color);
int PREF_WriteRect(const char* name, int16_t left, int16_t top, int16_t right, int16_t bottom);
int PREF_WriteDefaultRect(const char* name, int16_t left, int16_t top, int16_t right, int16_t bottom);
int PREF_WriteBinary(const char* name, const void* bytes, size_t length);
int PREF_WriteDefaultBinary(const char* name, const void* bytes, size_t length);
int PREF_WriteStringList(const char* name, const char* const* items);
int PREF_AppendToStringList(const char* name, const char* item);
int PREF_Lock(const char* name);
int PREF_LockAtDefault(const char* name);
int PREF_Unlock(const char* name);
int PREF_ClearUserPref(const char* name);
int PREF_ClearLocal(const char* name);
int PREF_RemoveBranch(const char* branch);

// --- Reading -------------------------------------------------------------
int PREF_ReadStringInto(const char* name, char* buffer, int* size);
int PREF_ReadStringCopy(const char* name, char** out);
int PREF_CopyStringValue(const char* name, char** out);
int PREF_ReadInt(const char* name, int32_t* out);
int PREF_ReadBool(const char* name, bool* out);
// The boolean's value; false when it is unset or not a boolean.
bool PREF_BoolValue(const char* name);
int PREF_ReadDefaultStringInto(const char* name, char* buffer, int* size);
int PREF_ReadDefaultStringCopy(const char* name, char** out);
int PREF_ReadDefaultInt(const char* name, int32_t* out);
int PREF_ReadDefaultBool(const char* name, bool* out);
int PREF_DefaultStringCopy(const char* name, char** out);
int PREF_DefaultInt(const char* name, int32_t* out);
int PREF_DefaultBool(const char* name, bool* out);
int PREF_IndexedDefaultStringCopy(const char* prefix, int number, const char* suffix, char** out);
int PREF_ReadColor(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue);
int PREF_ReadDefaultColor(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue);
int PREF_ReadColorWord(const char* name, uint32_t* color);
int PREF_ReadDefaultColorWord(const char* name, uint32_t* color);
int PREF_ReadRect(const char* name, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom);
int PREF_ReadDefaultRect(const char* name, int* left, int* top, int* right, int* bottom);
int PREF_ReadBinaryInto(const char* name, void* buffer, int size);
// *length is that of the stored base64 text, as the profile object reports it.
int PREF_ReadBinaryCopy(const char* name, void** out, int* length);
int PREF_ReadDefaultBinaryCopy(const char* name, void** out, int* length);
int PREF_ReadStringList(const char* name, char*** out);
int PREF_FreeStringList(char*** list);
int PREF_GetType(const char* name);  // 32, 64, 128 or -1
int PREF_HasLock(const char* name);

// --- Browsing and utilities ----------------------------------------------
int PREF_ListChildren(const char* branch, char** out);
char* PREF_NextChildName(char* children, int* offset);
int PREF_CopyBranch(const char* source, const char* target);
int PREF_CopyBranchInto(const char* sourcePrefix, const char* targetPrefix, const char* branch);
char* PREF_DumpHTML();
// The front end installs the maker of its compound strings; until it does,
// PREF_ConfigMenuLabel can make none and answers 0.
typedef void* (*PrefCompoundStringMaker)(const char* text);
void PREF_SetCompoundStringMaker(PrefCompoundStringMaker maker);
int PREF_ConfigMenuLabel(const char* item, char** label, void** compound, char* mnemonic);
int PREF_ConfigMenuURL(const char* item, char** url);
bool PREF_AutoAdminAvailable();
void PREF_WatchBranch(const char* prefix, PrefChangedFunc callback, void* closure);
int PREF_UnwatchBranch(const char* prefix, PrefChangedFunc callback, void* closure);
int PREF_NotifyWatchers(const char* name);
void PREF_SetNotify(bool on);

// --- Start, end and the script context -----------------------------------
int PREF_Init(const char* path);  // 1 success, 0 failure
void PREF_Cleanup();
int PREF_EvalBuiltinDefaults();
int PREF_ConfigContext(ScriptContext** out);
int PREF_ConfigGlobal(ScriptObject** out);
int PREF_ConfigObject(ScriptObject** out);
int PREF_EvalConfigScript(const char* source, size_t length);
int PREF_EvalScript(const char* source, size_t length);
int PREF_EvalGlobalScript(const char* source, size_t length);
int PREF_EvalBuffer(const char* bytes, size_t length, const char* filename, bool globalScope, bool notify, bool header);

// --- Files ---------------------------------------------------------------
int PREF_ReadFile(const char* path, bool blockSaving, bool digest, bool globalScope, bool header);
int PREF_ReadFileGlobal(const char* path);
int PREF_ReadRoamingFile(const char* path);
// 0 applied, -2 the digest check failed (nothing applied), -1 missing,
// unreadable or a script error.
int PREF_ReadLockedConfig(const char* path);
// Decodes the buffer in place (always) and checks its digest header.
bool PREF_VerifyLockedConfig(char* buffer, size_t length);
// Start-up's search for the administrator's file "corvanis.cfg": each of the
// directories in turn (null-terminated list, the X application-defaults
// directories), then $VELLUMO_HOME. The first hit's directory becomes
// PREF_ConfigDirectory and the file is read; none found turns watcher
// notification on and answers 1; else PREF_ReadLockedConfig's result.
int PREF_FindLockedConfig(const char* const* directories);
// The installation directory with a trailing "/", or "" when start-up found
// none (then profiles get no lock-file store). Never the working directory.
const char* PREF_ConfigDirectory();
void PREF_SetConfigDirectory(const char* directory);
bool PREF_LockFileIsStrict();

struct PrefEntry;
// Makes the line for one entry, or null.
typedef char* (*PrefLineFormatter)(const char* name, const PrefEntry* entry);
char* PREF_FormatUserLine(const char* name, const PrefEntry* entry);
char* PREF_FormatRoamingLine(const char* name, const PrefEntry* entry);
int PREF_CompareLines(const void* a, const void* b);
int PREF_SaveUserFile();
int PREF_SaveUserFileAs(const char* path);
int PREF_SaveRoamingFile(const char* path);
int PREF_WriteFile(const char* path, PrefLineFormatter formatter);
char* PREF_EscapeString(const char* text);
int PREF_MarkMachineLocal();
void PREF_ForgetUnsavedPasswords();

// --- Errors --------------------------------------------------------------
void PREF_ReportScriptError(ScriptContext* cx, const char* message, ScriptErrorReport* report);
void PREF_Alert(const char* text);

// --- Directory values ----------------------------------------------------
// The LDAP search behind getLDAPAttributes: (host, URL) -> new text of
// "\nattr=value" pairs of the first entry, or null with *error set to a
// static text. The directory library's search on port 389 unless another
// is put in its place; null puts it back.
typedef char* (*PrefLdapSearch)(const char* host, const char* url, const char** error);
void PREF_SetLdapSearch(PrefLdapSearch search);
char* PREF_FetchLDAPAttributes(const char* host, const char* base, const char* filter, const char* attributes,
                               const char** error);
