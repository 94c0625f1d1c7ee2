// The preference table: entries keyed by their full name in a runtime hash
// table of 2048 buckets, the one setter with its modes, the typed readers and
// writers built on it, branch operations and the watcher list.
//
// Invariants: an entry's type bit never changes after it is made; the table
// owns every key, entry and string value; callers only ever get copies.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csbase64.h"
#include "prefs/prefint.h"
#include "runtime/xp_str.h"

// Holds preferences in two layers, a default and a user value per entry, and tells watchers when
// what readers see changes. The writers, from colours to base64 data, turn their input into a
// PrefValue and end in PREF_SetValue, which finds or makes the entry, changes one layer or flag
// and then runs the callbacks. The typed readers go through Lookup and take either the default or
// the visible value. Table, watcher list, notify switch and walk depth are shared through gPref.
// pref_CreateTable has to run first, or writes return PREF_NOT_INITIALIZED; watchers live outside
// the table and are freed separately by pref_FreeWatchers.
PrefModuleState gPref;

// One registration in a singly linked list. The record owns its prefix copy, while closure stays
// the caller's and is only handed back to the callback.
struct PrefWatcher {
  char* prefix;
  PrefChangedFunc callback;
  void* closure;
  PrefWatcher* next;
  bool removed;  // unregistered while a walk was in progress
};

// ---------------------------------------------------------------------------
// Table

namespace {

// Placeholder default for a fresh int entry. A first default equal to this very number finds no
// difference, so it is not reported as a change. An entry made by a user write keeps it until a
// default is set.
constexpr int32_t kIntSentinel = -5632;
// Neither 0 nor 1, so a first default of true or false both differ from it.
constexpr uint8_t kBoolSentinel = 0xFE;

void* AllocTable(void*, size_t size) { return malloc(size); }
void FreeTable(void*, void* mem) { free(mem); }
RtHashEntry* AllocEntry(void*, const void*) { return (RtHashEntry*)malloc(sizeof(RtHashEntry)); }

// Only string entries own heap text. Both slots are freed whatever the flags say, because clearing
// a user value drops its flag and leaves the text in place; slots never set are null from calloc.
void FreeEntryValue(PrefEntry* e) {
  if (!e) return;
  if (e->flags & PREF_STRING) {
    free(e->defaultValue.stringVal);
    free(e->userValue.stringVal);
  }
  free(e);
}

// The key is the strdup copy made in pref_MakeEntry, so it goes with the hash record. With any
// other value of whole, just the preference is freed and the key and record stay usable.
void FreeEntry(void*, RtHashEntry* he, unsigned whole) {
  FreeEntryValue((PrefEntry*)he->value);
  if (whole == RT_HASH_FREE_ENTRY) {
    free((void*)he->key);
    free(he);
  }
}

const RtHashAllocOps kPrefTableAllocOps = {AllocTable, FreeTable, AllocEntry, FreeEntry};

bool HasTable() { return gPref.table != nullptr; }

// Base-10 text to integer: leading blanks and a sign, stop at the first
// non-digit, no digits gives 0; out-of-range values saturate.
int32_t ParseDecimal(const char* s) {
  if (!s) return 0;
  errno = 0;
  long v = strtol(s, nullptr, 10);
  // Where long has 64 bits, strtol returns 3000000000 unchanged, and the cast alone would not keep
  // its meaning; the clamp gives 2147483647.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return (int32_t)v;
}

// Stores a private copy of a string, so the caller keeps its own. The old text is freed before the
// new one is copied, so v must not point into the text already in this slot.
void StoreValue(PrefValue* slot, int type, PrefValue v) {
  if (type == PREF_STRING) {
    free(slot->stringVal);
    slot->stringVal = v.stringVal ? strdup(v.stringVal) : nullptr;
  } else if (type == PREF_INT) {
    slot->intVal = v.intVal;
  } else {
    slot->boolVal = v.boolVal;
  }
}

}  // namespace

// A second call keeps the existing table and its contents.
bool pref_CreateTable() {
  if (gPref.table) return true;
  gPref.table =
      PR_HashTableCreate(2048, PR_HashString, PR_CompareStrings, PR_CompareValues, &kPrefTableAllocOps, nullptr);
  return gPref.table != nullptr;
}

// Clearing the pointer makes later lookups find nothing and allows pref_CreateTable to start
// afresh.
void pref_FreeTable() {
  if (gPref.table) PR_HashTableFree(gPref.table);
  gPref.table = nullptr;
}

PrefEntry* pref_Find(const char* name) {
  if (!gPref.table || !name) return nullptr;
  return (PrefEntry*)PR_HashTableFind(gPref.table, name);
}

bool pref_HasUserValue(const PrefEntry* e) { return (e->flags & PREF_USERSET) != 0; }
bool pref_IsLocked(const PrefEntry* e) { return (e->flags & PREF_LOCKED) != 0; }
int pref_Type(const PrefEntry* e) { return e->flags & PREF_TYPE_MASK; }

// A lock hides the user value without deleting it, so it shows again after an unlock. The pointer
// leads into the entry itself: it must not be kept past a write to, or removal of, that
// preference.
const PrefValue* pref_Visible(const PrefEntry* e) {
  if (pref_IsLocked(e) || !pref_HasUserValue(e)) return &e->defaultValue;
  return &e->userValue;
}

// A null string differs from everything, even another null. That makes the first default on a new
// string entry count as a change without needing a sentinel.
bool pref_ValuesDiffer(int type, PrefValue a, PrefValue b) {
  if (type == PREF_STRING) return !a.stringVal || !b.stringVal || strcmp(a.stringVal, b.stringVal) != 0;
  if (type == PREF_INT) return a.intVal != b.intVal;
  return a.boolVal != b.boolVal;
}

// The name must not be in the table yet; PREF_SetValue looks it up before calling. The type
// becomes the whole flags byte, so a new entry starts unlocked and with no user value. If the
// insert fails, key and entry are still owned here and are freed.
PrefEntry* pref_MakeEntry(const char* name, int type) {
  if (!gPref.table || !name) return nullptr;
  PrefEntry* e = (PrefEntry*)calloc(1, sizeof(PrefEntry));
  if (!e) return nullptr;
  e->flags = (uint8_t)type;
  // The sentinel makes the first default set on the entry count as a change.
  if (type == PREF_BOOL) e->defaultValue.boolVal = kBoolSentinel;
  if (type == PREF_INT) e->defaultValue.intVal = kIntSentinel;
  char* key = strdup(name);
  if (!key || !PR_HashTableInsert(gPref.table, key, e)) {
    free(key);
    free(e);
    return nullptr;
  }
  return e;
}

void pref_StoreValue(PrefValue* slot, int type, PrefValue v) { StoreValue(slot, type, v); }

// ---------------------------------------------------------------------------
// The setter

int PREF_SetValue(const char* name, PrefValue value, int type, int mode) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  if (!name) return PREF_ERROR;
  // Checked before any entry is made, since pref_MakeEntry writes the type straight into the
  // flags.
  if (type != PREF_STRING && type != PREF_INT && type != PREF_BOOL) return PREF_TYPE_MISMATCH;
  PrefEntry* e = pref_Find(name);
  if (!e) {
    // An unknown name gets an entry in every mode, so locking or marking a missing preference
    // local creates it.
    e = pref_MakeEntry(name, type);
    if (!e) return PREF_OUT_OF_MEMORY;
  } else if (pref_Type(e) != type) {
    // The one conversion allowed: text written to an int entry is parsed, so "25" stores 25 and
    // the entry stays an int. Other mismatches are refused, which keeps an entry's slots matching
    // its type.
    if (pref_Type(e) == PREF_INT && type == PREF_STRING) {
      value = PREF_IntValue(ParseDecimal(value.stringVal));
      type = PREF_INT;
    } else {
      return PREF_TYPE_MISMATCH;
    }
  }

  // Becomes 1 only when the mode's own test reports a change, and 1 is what triggers the watchers.
  int result = 0;
  switch (mode) {
    case PREF_SETDEFAULT:
    case PREF_SETCONFIG:
      // A locked entry silently keeps its default and the call still returns 0. With a user value
      // in place the new default is stored, but the result stays 0 because readers go on seeing
      // the user value.
      if (!pref_IsLocked(e) && pref_ValuesDiffer(type, value, e->defaultValue)) {
        StoreValue(&e->defaultValue, type, value);
        if (!pref_HasUserValue(e)) result = 1;
      }
      // Marked even when the value was equal or the entry locked; PREF_DumpHTML colours by this
      // flag.
      if (mode == PREF_SETCONFIG) e->flags |= PREF_CONFIG;
      break;
    case PREF_SETUSER: {
      // Worked out before the store, while pref_Visible still gives the old value. Under a lock
      // the user value is saved but nothing visible changes, so the result is 0.
      bool changesVisible = !pref_IsLocked(e) && pref_ValuesDiffer(type, value, *pref_Visible(e));
      // A user value equal to the default is still recorded. With default 5, writing 5 returns 0
      // but sets PREF_USERSET, so a later default of 7 leaves readers at 5.
      if (!pref_HasUserValue(e) || pref_ValuesDiffer(type, value, e->userValue)) {
        StoreValue(&e->userValue, type, value);
        e->flags |= PREF_USERSET;
      }
      result = changesVisible ? 1 : 0;
      break;
    }
    case PREF_LOCK: {
      bool changed = false;
      // Unlike the default modes, this one replaces the default of an entry that is already
      // locked. Locking with an equal value still counts as a change if the entry was unlocked, as
      // a user value may now be hidden.
      if (pref_ValuesDiffer(type, value, e->defaultValue)) {
        StoreValue(&e->defaultValue, type, value);
        changed = true;
      }
      if (!pref_IsLocked(e)) changed = true;
      e->flags |= PREF_LOCKED;
      // PREF_HasLock answers 0 without a lookup until this is set, so code that sets PREF_LOCKED
      // must set it too.
      gPref.lockSeen = true;
      result = changed ? 1 : 0;
      break;
    }
    case PREF_SETLOCAL: e->flags |= PREF_LOCAL; break;
    default: break;
  }
  // Callbacks run after the store and so read the new value. A negative return from them replaces
  // the result; a positive one is dropped and the caller still gets 1.
  if (result == 1 && gPref.notify) {
    int w = PREF_NotifyWatchers(name);
    if (w < 0) result = w;
  }
  return result;
}

int PREF_WriteString(const char* name, const char* value) {
  return PREF_SetValue(name, PREF_StringValue(value), PREF_STRING, PREF_SETUSER);
}
int PREF_WriteInt(const char* name, int32_t value) {
  return PREF_SetValue(name, PREF_IntValue(value), PREF_INT, PREF_SETUSER);
}
int PREF_WriteBool(const char* name, bool value) {
  return PREF_SetValue(name, PREF_BoolValue(value), PREF_BOOL, PREF_SETUSER);
}
int PREF_WriteDefaultString(const char* name, const char* value) {
  return PREF_SetValue(name, PREF_StringValue(value), PREF_STRING, PREF_SETDEFAULT);
}
int PREF_WriteDefaultInt(const char* name, int32_t value) {
  return PREF_SetValue(name, PREF_IntValue(value), PREF_INT, PREF_SETDEFAULT);
}
int PREF_WriteDefaultBool(const char* name, bool value) {
  return PREF_SetValue(name, PREF_BoolValue(value), PREF_BOOL, PREF_SETDEFAULT);
}
int PREF_WriteStringLayer(const char* name, const char* value, int defaultLayer) {
  return PREF_SetValue(name, PREF_StringValue(value), PREF_STRING, defaultLayer ? PREF_SETDEFAULT : PREF_SETUSER);
}

// Eight bytes fit the text exactly: '#', six hex digits and the terminator. The local buffer can
// be passed on because the setter copies strings.
static int WriteColorMode(const char* name, uint8_t r, uint8_t g, uint8_t b, int mode) {
  char text[8];
  snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
  return PREF_SetValue(name, PREF_StringValue(text), PREF_STRING, mode);
}
int PREF_WriteColor(const char* name, uint8_t r, uint8_t g, uint8_t b) {
  return WriteColorMode(name, r, g, b, PREF_SETUSER);
}
int PREF_WriteDefaultColor(const char* name, uint8_t r, uint8_t g, uint8_t b) {
  return WriteColorMode(name, r, g, b, PREF_SETDEFAULT);
}
// Red is in the lowest byte: 0x000080FF gives r=0xFF, g=0x80, b=0 and is stored as "#FF8000".
int PREF_WriteColorWord(const char* name, uint32_t color) {
  return WriteColorMode(name, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, PREF_SETUSER);
}

static int WriteRectMode(const char* name, int16_t l, int16_t t, int16_t r, int16_t b, int mode) {
  char text[64];
  snprintf(text, sizeof text, "%d,%d,%d,%d", l, t, r, b);
  return PREF_SetValue(name, PREF_StringValue(text), PREF_STRING, mode);
}
int PREF_WriteRect(const char* name, int16_t l, int16_t t, int16_t r, int16_t b) {
  return WriteRectMode(name, l, t, r, b, PREF_SETUSER);
}
int PREF_WriteDefaultRect(const char* name, int16_t l, int16_t t, int16_t r, int16_t b) {
  return WriteRectMode(name, l, t, r, b, PREF_SETDEFAULT);
}

// Binary data lives in a string entry as base64 text, so it keeps to the three value types. The
// encoded text is freed here since the table holds its own copy.
static int WriteBinaryMode(const char* name, const void* bytes, size_t length, int mode) {
  char* text = I18N_EncodeBase64((const char*)bytes, length);
  if (!text) return PREF_ERROR;
  int r = PREF_SetValue(name, PREF_StringValue(text), PREF_STRING, mode);
  free(text);
  return r;
}
int PREF_WriteBinary(const char* name, const void* bytes, size_t length) {
  return WriteBinaryMode(name, bytes, length, PREF_SETUSER);
}
int PREF_WriteDefaultBinary(const char* name, const void* bytes, size_t length) {
  return WriteBinaryMode(name, bytes, length, PREF_SETDEFAULT);
}

// An empty list is an error and leaves the old value alone. Items are joined without escaping, so
// an item must hold no comma: "a,b" would read back as two.
int PREF_WriteStringList(const char* name, const char* const* items) {
  if (!name || !items || !items[0]) return PREF_ERROR;
  std::string joined;
  for (const char* const* p = items; *p; ++p) {
    if (p != items) joined += ',';
    joined += *p;
  }
  return PREF_WriteString(name, joined.c_str());
}

// Reads the visible value but writes the user layer, so appending to a list that exists only as a
// default copies the whole list into the user value. "a" plus "b" gives "a,b"; a missing or empty
// list becomes "b" without a leading comma.
int PREF_AppendToStringList(const char* name, const char* item) {
  char* old = nullptr;
  std::string text;
  if (PREF_ReadStringCopy(name, &old) == 0 && old && *old) {
    text = old;
    text += ',';
  }
  free(old);
  if (item) text += item;
  PREF_WriteString(name, text.c_str());
  return 0;
}

int PREF_LockAtDefault(const char* name) {
  PrefEntry* e = pref_Find(name);
  if (!e) return PREF_DOES_NOT_EXIST;
  // The value passed points at the entry's own string. It compares equal to itself, so the setter
  // skips the store and never frees the text it would copy from; only the flag changes.
  return PREF_SetValue(name, e->defaultValue, pref_Type(e), PREF_LOCK);
}
int PREF_Lock(const char* name) { return PREF_LockAtDefault(name); }

// Watchers are told whenever a lock is really removed, without checking whether a hidden user
// value now shows. Unlocking an unlocked entry does nothing and returns 0.
int PREF_Unlock(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e) return PREF_DOES_NOT_EXIST;
  if (pref_IsLocked(e)) {
    e->flags &= ~PREF_LOCKED;
    if (gPref.notify) PREF_NotifyWatchers(name);
  }
  return 0;
}

// Only the flag goes; the old text stays in the slot until the next user write or the entry's end.
// Watchers run even if the cleared value equalled the default or was hidden by a lock.
int PREF_ClearUserPref(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e || !pref_HasUserValue(e)) return PREF_ERROR;
  e->flags &= ~PREF_USERSET;
  if (gPref.notify) PREF_NotifyWatchers(name);
  return 0;
}

int PREF_ClearLocal(const char* name) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  if (!e || !(e->flags & PREF_LOCAL)) return PREF_ERROR;
  e->flags &= ~PREF_LOCAL;
  if (gPref.notify) PREF_NotifyWatchers(name);
  return 0;
}

namespace {
struct BranchWalk {
  const char* branch;
  size_t len;
};
// The character after the prefix decides: for branch "a.b" the keys "a.b" and "a.b.c" go, while
// "a.bc" stays. That character may be read because strncmp has already matched the whole prefix.
int RemoveBranchEntry(RtHashEntry* he, int, void* arg) {
  const BranchWalk* w = (const BranchWalk*)arg;
  const char* key = (const char*)he->key;
  if (strncmp(key, w->branch, w->len) == 0 && (key[w->len] == 0 || key[w->len] == '.')) return RT_HASH_REMOVE;
  return RT_HASH_NEXT;
}
}  // namespace

// Drops entries with both layers, locked ones included, and calls no watchers.
int PREF_RemoveBranch(const char* branch) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  if (!branch) return PREF_OUT_OF_MEMORY;
  BranchWalk w{branch, strlen(branch)};
  PR_HashTableWalk(gPref.table, RemoveBranchEntry, &w);
  return 0;
}

// ---------------------------------------------------------------------------
// Readers

namespace {

// The entry of a name and type, or the reason there is none.
int Lookup(const char* name, int type, PrefEntry** out) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  PrefEntry* e = pref_Find(name);
  // A missing name and a wrong type give the same error. Readers never convert, so reading an int
  // entry as a string fails.
  if (!e || pref_Type(e) != type) return PREF_ERROR;
  *out = e;
  return 0;
}

const PrefValue& Chosen(const PrefEntry* e, bool isDefault) { return isDefault ? e->defaultValue : *pref_Visible(e); }

// A size of 0 asks for the space needed, terminator included. Otherwise size is the room in the
// buffer, longer text is cut and the call still returns 0: "hello" with size 4 copies 3 bytes and
// yields "hel". Size is not updated after a copy, so cutting has to be ruled out by asking first.
int StringInto(const char* name, char* buffer, int* size, bool isDefault) {
  PrefEntry* e;
  int r = Lookup(name, PREF_STRING, &e);
  if (r) return r;
  const char* v = Chosen(e, isDefault).stringVal;
  if (!v || !size) return PREF_ERROR;
  size_t need = strlen(v) + 1;
  if (*size == 0) {
    *size = (int)need;
    return 0;
  }
  if (!buffer || *size < 0) return PREF_ERROR;
  size_t room = (size_t)*size;
  size_t n = need < room - 1 ? need : room - 1;
  memcpy(buffer, v, n);
  // Needed when the text was cut, as the copied bytes then hold no terminator.
  buffer[room - 1] = 0;
  return 0;
}

// The caller frees the copy. The output is written only on success, so callers that start with
// null can free it after any result. An entry whose chosen string is null counts as an error.
int StringCopy(const char* name, char** out, bool isDefault) {
  PrefEntry* e;
  int r = Lookup(name, PREF_STRING, &e);
  if (r) return r;
  const char* v = Chosen(e, isDefault).stringVal;
  if (!v || !out) return PREF_ERROR;
  char* copy = strdup(v);
  if (!copy) return PREF_OUT_OF_MEMORY;
  *out = copy;
  return 0;
}

int IntValue(const char* name, int32_t* out, bool isDefault) {
  PrefEntry* e;
  int r = Lookup(name, PREF_INT, &e);
  if (r) return r;
  // A null output is allowed and turns the call into a test for name and type.
  if (out) *out = Chosen(e, isDefault).intVal;
  return 0;
}

int BoolValue(const char* name, bool* out, bool isDefault) {
  PrefEntry* e;
  int r = Lookup(name, PREF_BOOL, &e);
  if (r) return r;
  if (out) *out = Chosen(e, isDefault).boolVal != 0;
  return 0;
}

}  // namespace

int PREF_ReadStringInto(const char* name, char* buffer, int* size) { return StringInto(name, buffer, size, false); }
int PREF_ReadDefaultStringInto(const char* name, char* buffer, int* size) {
  return StringInto(name, buffer, size, true);
}
int PREF_ReadStringCopy(const char* name, char** out) { return StringCopy(name, out, false); }
int PREF_CopyStringValue(const char* name, char** out) { return StringCopy(name, out, false); }
int PREF_ReadDefaultStringCopy(const char* name, char** out) { return StringCopy(name, out, true); }
int PREF_ReadInt(const char* name, int32_t* out) { return IntValue(name, out, false); }
int PREF_ReadBool(const char* name, bool* out) { return BoolValue(name, out, false); }
// Missing, mistyped and false all read as false. This overload takes a name; the PREF_BoolValue
// calls with a bool argument build a PrefValue instead.
bool PREF_BoolValue(const char* name) {
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}
int PREF_ReadDefaultInt(const char* name, int32_t* out) { return IntValue(name, out, true); }
int PREF_ReadDefaultBool(const char* name, bool* out) { return BoolValue(name, out, true); }

// Unlike PREF_ReadDefaultStringCopy, an entry with no default text succeeds here and gives a null
// string, so callers must test the pointer as well as the result. A null output just tests that
// the string entry exists.
int PREF_DefaultStringCopy(const char* name, char** out) {
  PrefEntry* e = pref_Find(name);
  if (!e || pref_Type(e) != PREF_STRING) return PREF_ERROR;
  if (!out) return 0;
  if (!e->defaultValue.stringVal) {
    *out = nullptr;
    return 0;
  }
  *out = strdup(e->defaultValue.stringVal);
  return *out ? 0 : PREF_OUT_OF_MEMORY;
}

int PREF_DefaultInt(const char* name, int32_t* out) {
  PrefEntry* e = pref_Find(name);
  if (!e || pref_Type(e) != PREF_INT) return PREF_ERROR;
  if (out) *out = e->defaultValue.intVal;
  return 0;
}

int PREF_DefaultBool(const char* name, bool* out) {
  PrefEntry* e = pref_Find(name);
  if (!e || pref_Type(e) != PREF_BOOL) return PREF_ERROR;
  if (out) *out = e->defaultValue.boolVal != 0;
  return 0;
}

int PREF_IndexedDefaultStringCopy(const char* prefix, int number, const char* suffix, char** out) {
  char name[512];
  // Prefix "item", number 3 and suffix "label" look up "item_3.label".
  snprintf(name, sizeof name, "%s_%d.%s", prefix ? prefix : "", number, suffix ? suffix : "");
  return PREF_DefaultStringCopy(name, out);
}

namespace {
// The buffer holds one "#RRGGBB" text and its terminator. Components start at 0 so that text
// sscanf cannot match leaves them defined: "#FF" gives 255, 0, 0, and a colour name gives black,
// both with result 0.
int ColorParse(const char* name, bool isDefault, unsigned* r, unsigned* g, unsigned* b) {
  char buf[8];
  int size = sizeof buf;
  int res = StringInto(name, buf, &size, isDefault);
  if (res) return res;
  *r = *g = *b = 0;
  sscanf(buf, "#%02X%02X%02X", r, g, b);
  return 0;
}
}  // namespace

int PREF_ReadColor(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue) {
  unsigned r, g, b;
  int res = ColorParse(name, false, &r, &g, &b);
  if (res) return res;
  if (red) *red = (uint8_t)r;
  if (green) *green = (uint8_t)g;
  if (blue) *blue = (uint8_t)b;
  return 0;
}

int PREF_ReadDefaultColor(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue) {
  unsigned r, g, b;
  int res = ColorParse(name, true, &r, &g, &b);
  if (res) return res;
  if (red) *red = (uint8_t)r;
  if (green) *green = (uint8_t)g;
  if (blue) *blue = (uint8_t)b;
  return 0;
}

int PREF_ReadColorWord(const char* name, uint32_t* color) {
  unsigned r, g, b;
  int res = ColorParse(name, false, &r, &g, &b);
  if (res) return res;
  // Packs in the order PREF_WriteColorWord unpacks, red lowest, so a written word reads back the
  // same.
  if (color) *color = (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
  return 0;
}

int PREF_ReadDefaultColorWord(const char* name, uint32_t* color) {
  unsigned r, g, b;
  int res = ColorParse(name, true, &r, &g, &b);
  if (res) return res;
  if (color) *color = (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
  return 0;
}

int PREF_ReadRect(const char* name, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
  char buf[64];
  int size = sizeof buf;
  int res = StringInto(name, buf, &size, false);
  if (res) return res;
  // Zeros stand in for numbers that cannot be parsed: "10,20" gives left 10, top 20, right 0 and
  // bottom 0.
  int l = 0, t = 0, r = 0, b = 0;
  sscanf(buf, "%i,%i,%i,%i", &l, &t, &r, &b);
  if (left) *left = (int16_t)l;
  if (top) *top = (int16_t)t;
  if (right) *right = (int16_t)r;
  if (bottom) *bottom = (int16_t)b;
  return 0;
}

int PREF_ReadDefaultRect(const char* name, int* left, int* top, int* right, int* bottom) {
  char buf[256];
  int size = sizeof buf;
  int res = StringInto(name, buf, &size, true);
  if (res) return res;
  int l = 0, t = 0, r = 0, b = 0;
  sscanf(buf, "%d,%d,%d,%d", &l, &t, &r, &b);
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = r;
  if (bottom) *bottom = b;
  return 0;
}

// Copies the smaller of size and the decoded length, and a negative size copies nothing. The
// caller is not told how many bytes were written, so it must know the length of the data.
int PREF_ReadBinaryInto(const char* name, void* buffer, int size) {
  if (!HasTable()) return PREF_ERROR;
  if (!buffer) return PREF_ERROR;
  char* text = nullptr;
  if (PREF_ReadStringCopy(name, &text) != 0 || !*text) {
    free(text);
    return PREF_ERROR;
  }
  size_t decoded = 0;
  char* bytes = I18N_DecodeBase64(text, &decoded);
  free(text);
  if (!bytes) return PREF_OUT_OF_MEMORY;
  size_t n = size < 0 ? 0 : (size_t)size;
  if (n > decoded) n = decoded;
  memcpy(buffer, bytes, n);
  free(bytes);
  return 0;
}

static int BinaryCopy(const char* name, void** out, int* length, bool isDefault) {
  if (!HasTable()) return PREF_ERROR;
  char* text = nullptr;
  if (StringCopy(name, &text, isDefault) != 0 || !*text) {
    free(text);
    return PREF_ERROR;
  }
  char* bytes = I18N_DecodeBase64(text, nullptr);
  int textLen = (int)strlen(text);
  free(text);
  if (!bytes) return PREF_OUT_OF_MEMORY;
  if (out) *out = bytes;
  else free(bytes);
  if (length) *length = textLen;
  return 0;
}
int PREF_ReadBinaryCopy(const char* name, void** out, int* length) { return BinaryCopy(name, out, length, false); }
int PREF_ReadDefaultBinaryCopy(const char* name, void** out, int* length) {
  return BinaryCopy(name, out, length, true);
}

int PREF_ReadStringList(const char* name, char*** out) {
  char* value = nullptr;
  int r = PREF_ReadStringCopy(name, &value);
  if (r == PREF_OUT_OF_MEMORY) return PREF_ERROR;
  if (r) return r;
  // Tokens are counted on one copy and duplicated from a second one. The bound on i keeps the last
  // calloc slot null, which ends the list and lets PREF_FreeStringList release a half-built one.
  size_t count = 0;
  for (char *cur = value, *tok; (tok = XP_TokenNext(cur, ",", &cur));) ++count;
  free(value);
  value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != 0) return PREF_ERROR;
  char** list = (char**)calloc(count + 1, sizeof(char*));
  if (!list) {
    free(value);
    return PREF_ERROR;
  }
  size_t i = 0;
  for (char *cur = value, *tok; i < count && (tok = XP_TokenNext(cur, ",", &cur));) {
    list[i] = strdup(tok);
    if (!list[i]) {
      PREF_FreeStringList(&list);
      free(value);
      return PREF_ERROR;
    }
    ++i;
  }
  free(value);
  if (out) *out = list;
  else PREF_FreeStringList(&list);
  return 0;
}

// Expects a null-terminated array whose strings and block are all on the heap. The caller's
// pointer is cleared, so a second call returns an error and does not free again.
int PREF_FreeStringList(char*** list) {
  if (!list || !*list) return PREF_ERROR;
  for (char** p = *list; *p; ++p) free(*p);
  free(*list);
  *list = nullptr;
  return 0;
}

int PREF_GetType(const char* name) {
  PrefEntry* e = pref_Find(name);
  return e ? pref_Type(e) : PREF_ERROR;
}

int PREF_HasLock(const char* name) {
  if (!gPref.lockSeen) return 0;
  PrefEntry* e = pref_Find(name);
  return e && pref_IsLocked(e) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Browsing

namespace {
// The pattern is the branch with its dot, or empty for the top level.
struct ChildWalk {
  std::string pattern;
  std::string list;  // items each followed by ';'
};

// Compares whole items, so "a.b" is not taken as present because "a.bc" is.
bool HasItem(const std::string& list, const std::string& item) {
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    if (list.compare(pos, end - pos, item) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// Cuts each matching key at the first dot after the pattern: for "mail." both "mail.server.port"
// and "mail.server.name" give "mail.server", listed once. Items keep their full name, and a child
// may be a pure branch with no entry of its own.
int CollectChild(RtHashEntry* he, int, void* arg) {
  ChildWalk* w = (ChildWalk*)arg;
  const char* key = (const char*)he->key;
  if (strncmp(key, w->pattern.c_str(), w->pattern.size()) != 0) return RT_HASH_NEXT;
  std::string child(key, strnlen(key, 512));
  size_t dot = child.find('.', w->pattern.size());
  if (dot != std::string::npos) child.resize(dot);
  if (!HasItem(w->list, child)) {
    w->list += child;
    w->list += ';';
  }
  return RT_HASH_NEXT;
}
}  // namespace

// The caller frees the text, whose items come in table walk order, not sorted. A branch without
// children gives an empty string and result 0. The branch's own entry is left out, as the pattern
// ends in a dot.
int PREF_ListChildren(const char* branch, char** out) {
  if (!HasTable()) return PREF_NOT_INITIALIZED;
  ChildWalk w;
  if (branch && *branch) {
    w.pattern = branch;
    w.pattern += '.';
  }
  PR_HashTableWalk(gPref.table, CollectChild, &w);
  char* text = strdup(w.list.c_str());
  if (!text) return PREF_OUT_OF_MEMORY;
  if (out) *out = text;
  else free(text);
  return 0;
}

// Cuts the list in place by overwriting each ';' and returns a pointer into it, so the buffer must
// be writable and outlive the names. Offset starts at 0; for "a;b;" it moves to 2, then 4, where
// the terminator ends the loop. The list has to end in ';', as PREF_ListChildren makes it.
char* PREF_NextChildName(char* children, int* offset) {
  if (!children || !offset) return nullptr;
  char* p = children + *offset;
  if (!*p) return nullptr;
  char* end = strchr(p, ';');
  size_t len = end ? (size_t)(end - p) : strlen(p);
  if (end) *end = 0;
  *offset += (int)len + 1;
  return p;
}

// Copies everything below branch, depth first, by swapping the source prefix for the target one:
// source "a", target "x" turns "a.b.c" into "x.b.c". The branch's own entry is not copied. Each
// level works from a finished list of names, so writes do not happen during a table walk.
int PREF_CopyBranchInto(const char* sourcePrefix, const char* targetPrefix, const char* branch) {
  char* children = nullptr;
  int r = PREF_ListChildren(branch, &children);
  if (r) return r;
  size_t srcLen = sourcePrefix ? strlen(sourcePrefix) : 0;
  int offset = 0;
  int result = 0;
  for (char* child; (child = PREF_NextChildName(children, &offset));) {
    const char* relative = child;
    if (srcLen && strncmp(child, sourcePrefix, srcLen) == 0) {
      relative = child + srcLen;
      if (*relative == '.') ++relative;
    }
    std::string target;
    if (targetPrefix && *targetPrefix) {
      target = targetPrefix;
      target += '.';
    }
    target += relative;
    result = 0;
    // A locked target is passed over together with everything below it, because the descent is
    // inside this test.
    if (!PREF_HasLock(target.c_str())) {
      PrefEntry* e = pref_Find(child);
      if (e) {
        // Takes what readers see, default or user, and writes it to the target's user layer.
        const PrefValue* v = pref_Visible(e);
        switch (pref_Type(e)) {
          case PREF_STRING: result = PREF_WriteString(target.c_str(), v->stringVal); break;
          case PREF_INT: result = PREF_WriteInt(target.c_str(), v->intVal); break;
          default: result = PREF_WriteBool(target.c_str(), v->boolVal != 0); break;
        }
      }
      if (result >= 0) result = PREF_CopyBranchInto(sourcePrefix, targetPrefix, child);
    }
  }
  free(children);
  return result;
}

int PREF_CopyBranch(const char* source, const char* target) { return PREF_CopyBranchInto(source, target, source); }

namespace {
// Also closes the font element that DumpEntry opened, as AppendMasked does, so exactly one of the
// two has to run per entry.
void AppendValue(std::string& out, int type, const PrefValue& v) {
  char num[32];
  if (type == PREF_INT) {
    snprintf(num, sizeof num, " %d", v.intVal);
    out += num;
  } else if (type == PREF_BOOL) {
    out += v.boolVal ? " true" : " false";
  } else {
    out += ' ';
    if (v.stringVal) out += v.stringVal;
  }
  out += "</font><br>";
}

// Values of password settings never reach a page: the last name component
// holds "password" (any case) or ends in "PW".
bool IsSecretName(const char* name) {
  const char* dot = strrchr(name, '.');
  std::string last = dot ? dot + 1 : name;
  size_t n = last.size();
  // Must come before the lowering below, which changes the text in place: "rvt.server.ldap.bindPW"
  // is caught here by its last component.
  if (n >= 2 && last.compare(n - 2, 2, "PW") == 0) return true;
  for (char& c : last) c = (char)tolower((unsigned char)c);
  return last.find("password") != std::string::npos;
}

void AppendMasked(std::string& out) { out += " ********</font><br>"; }

int DumpEntry(RtHashEntry* he, int, void* arg) {
  std::string& out = *(std::string*)arg;
  const PrefEntry* e = (const PrefEntry*)he->value;
  const char* name = (const char*)he->key;
  int type = pref_Type(e);
  bool secret = IsSecretName(name);
  // Blue marks a user value that is in force and differs from the default. Everything else shows
  // the default: red when locked, black when set as configuration, green otherwise. A hidden user
  // value is not printed.
  if (pref_HasUserValue(e) && !pref_IsLocked(e) && pref_ValuesDiffer(type, e->userValue, e->defaultValue)) {
    out += "<font color=\"blue\">";
    out += name;
    out += " = ";
    if (secret) AppendMasked(out);
    else AppendValue(out, type, e->userValue);
  } else {
    const char* colour = pref_IsLocked(e) ? "red" : (e->flags & PREF_CONFIG) ? "black" : "green";
    out += "<font color=\"";
    out += colour;
    out += "\">";
    out += name;
    out += " = ";
    if (secret) AppendMasked(out);
    else AppendValue(out, type, e->defaultValue);
  }
  return RT_HASH_NEXT;
}
}  // namespace

// The caller frees the page. Without a table it holds just the opening element.
char* PREF_DumpHTML() {
  std::string out = "<HTML>";
  if (gPref.table) PR_HashTableWalk(gPref.table, DumpEntry, &out);
  return strdup(out.c_str());
}

static PrefCompoundStringMaker gCompoundMaker = nullptr;

void PREF_SetCompoundStringMaker(PrefCompoundStringMaker maker) { gCompoundMaker = maker; }

// Reads the default layer, so a user value cannot rename a menu. Before the label is parsed,
// failures return 0 and leave the outputs untouched. After that the caller owns the label, even
// when the result is 0 because no compound string was made.
int PREF_ConfigMenuLabel(const char* item, char** label, void** compound, char* mnemonic) {
  if (!item || !label || !compound || !mnemonic) return 0;
  char name[256];
  // At most 200 bytes of the item are used, so the suffix fits the 256-byte buffer.
  snprintf(name, sizeof name, "%.200s.label", item);
  char* text = nullptr;
  if (PREF_DefaultStringCopy(name, &text) != 0 || !text || !*text) {
    free(text);
    return 0;
  }
  char mn = 0;
  // Rewrites the text in place; the write position never passes the read position. "&File" becomes
  // "File" with mnemonic 'F', and "A && B" becomes "A & B". With several marks the last one wins,
  // and a single '&' at the end is dropped.
  char* o = text;
  for (const char* p = text; *p; ++p) {
    if (*p == '&') {
      if (p[1] == '&') {
        *o++ = '&';
        ++p;
        continue;
      }
      if (p[1]) mn = p[1];
      continue;
    }
    *o++ = *p;
  }
  *o = 0;
  *label = text;
  *mnemonic = mn;
  *compound = gCompoundMaker ? gCompoundMaker(text) : nullptr;
  return *compound ? 1 : 0;
}

// Returns 1 and hands the caller a string to free, or returns 0 and leaves the output as it was.
// Like the label, it comes from the default layer.
int PREF_ConfigMenuURL(const char* item, char** url) {
  if (!item || !url) return 0;
  char name[256];
  snprintf(name, sizeof name, "%.200s.url", item);
  char* text = nullptr;
  if (PREF_DefaultStringCopy(name, &text) != 0 || !text || !*text) {
    free(text);
    return 0;
  }
  *url = text;
  return 1;
}

bool PREF_AutoAdminAvailable() { return true; }

// ---------------------------------------------------------------------------
// Watchers

void PREF_WatchBranch(const char* prefix, PrefChangedFunc callback, void* closure) {
  PrefWatcher* w = (PrefWatcher*)calloc(1, sizeof(PrefWatcher));
  if (!w) return;
  w->prefix = strdup(prefix ? prefix : "");
  if (!w->prefix) {
    free(w);
    return;
  }
  w->callback = callback;
  w->closure = closure;
  // New records go to the front, so the latest watcher is called first and one added by a callback
  // is not reached by the walk that called it. Registering the same triple twice gives two records
  // and two calls.
  w->next = gPref.watchers;
  gPref.watchers = w;
}

// Works on the link that points to a record, so the head needs no special case. After an unlink
// the link stays put, because it already leads to the next record to check.
static void SweepRemovedWatchers() {
  for (PrefWatcher** link = &gPref.watchers; *link;) {
    PrefWatcher* w = *link;
    if (w->removed) {
      *link = w->next;
      free(w->prefix);
      free(w);
    } else {
      link = &w->next;
    }
  }
  gPref.watchersRemoved = false;
}

// Prefix, callback and closure must all match, and every matching record is marked. Marked records
// get no further calls, even from a walk already in progress.
int PREF_UnwatchBranch(const char* prefix, PrefChangedFunc callback, void* closure) {
  const char* p = prefix ? prefix : "";
  bool any = false;
  for (PrefWatcher* w = gPref.watchers; w; w = w->next) {
    if (!w->removed && w->callback == callback && w->closure == closure && strcmp(w->prefix, p) == 0) {
      w->removed = true;
      any = true;
    }
  }
  if (!any) return PREF_ERROR;
  // A walk in progress may stand on a removed record: free them after it.
  gPref.watchersRemoved = true;
  if (gPref.notifyDepth == 0) SweepRemovedWatchers();
  return 0;
}

// Callbacks may set preferences or unregister watchers, so calls can nest; the depth count holds
// back the freeing until the outermost walk ends, since each walk still reads the next pointer of
// its record. The return value is the last nonzero one from a callback.
int PREF_NotifyWatchers(const char* name) {
  if (!name) return 0;
  int last = 0;
  ++gPref.notifyDepth;
  for (PrefWatcher* w = gPref.watchers; w; w = w->next) {
    if (w->removed) continue;
    size_t n = strlen(w->prefix);
    // A plain text prefix, with no regard for dots: "a.b" also hears of "a.bc", and an empty
    // prefix hears of every name.
    if (strncmp(w->prefix, name, n) != 0) continue;
    int r = w->callback ? w->callback(name, w->closure) : 0;
    if (r) last = r;
  }
  if (--gPref.notifyDepth == 0 && gPref.watchersRemoved) SweepRemovedWatchers();
  return last;
}

// Frees records at once without looking at the walk depth, so it must not be called from a
// callback.
void pref_FreeWatchers() {
  while (gPref.watchers) {
    PrefWatcher* w = gPref.watchers;
    gPref.watchers = w->next;
    free(w->prefix);
    free(w);
  }
  gPref.watchersRemoved = false;
}

// While off, values still change and results are the same, but no callbacks run, and the missed
// changes are not reported when it is turned on again.
void PREF_SetNotify(bool on) { gPref.notify = on; }
