// Internal to the script engine; the rest of the program includes jsapi.h.
// Strings: the immutable UCS-2 string record, the primitives on it, the
// process-wide byte-form cache and the Unicode attribute table.
#pragma once

#include "script/jsvalue.h"

// Strings built by appending share one growing buffer: a + b, where a ends
// its buffer's used part, writes b after a in place and the result shares
// the buffer, so that repeated appends copy each unit about twice in all.
// The first a + b of a chain, and any result shorter than 16 units, is an
// exact copy; the buffer starts with the second longer one.
// The shorter strings of a shared buffer keep their length but not a
// terminator at chars[length]; code that needs one uses ScriptTerminatedChars.
struct ScriptString {
  uint32_t length;
  uint32_t flags;     // SCRIPT_STRING_SHARED, SCRIPT_STRING_JOINED
  ScriptChar* chars;  // length units; followed by a 0 unless a longer string shares them
};
static_assert(sizeof(ScriptString) == 16, "a string is one collector thing");

// SCRIPT_STRING_JOINED: an unshared result of a + b; appending to it
// moves it into a growing buffer. SCRIPT_STRING_STATIC: a one-unit string
// of js_UnitString, whose units are in static storage.
// SCRIPT_STRING_POOLED: the units of a flat string sit in a block of the
// runtime's string pools, of the pool size for its length.
enum : uint32_t {
  SCRIPT_STRING_SHARED = 1,
  SCRIPT_STRING_JOINED = 2,
  SCRIPT_STRING_STATIC = 4,
  SCRIPT_STRING_POOLED = 8
};

// Head of a shared buffer; the units follow it.
struct ScriptStringBuffer {
  uint32_t capacity;  // units, terminator included
  uint32_t used;      // units written by the longest sharer, terminator included
  uint32_t refs;      // strings sharing the buffer
  uint32_t spare;
};

// a + b, appending in place when a may (see above); null with the error
// reported ("out of memory" past the runtime's limit).
ScriptString* js_ConcatStrings(ScriptContext* cx, ScriptString* a, ScriptString* b);
// The units of a string with a 0 after them, for code that scans to the
// terminator: the string's own when it has one (a sole sharer gets its 0
// back in place), else a copy this holds. get() is null when that copy
// cannot be made (reported).
class ScriptTerminatedChars {
 public:
  ScriptTerminatedChars(ScriptContext* cx, ScriptString* str);
  ~ScriptTerminatedChars();
  ScriptTerminatedChars(const ScriptTerminatedChars&) = delete;
  ScriptTerminatedChars& operator=(const ScriptTerminatedChars&) = delete;
  const ScriptChar* get() const { return chars_; }

 private:
  ScriptContext* cx_;
  const ScriptChar* chars_;
  ScriptChar* copy_ = nullptr;
};
// Whether `bytes` more string memory fits under the runtime's limit, beside
// what live strings and collector things hold; collects once before saying
// no, and reports "out of memory" then.
bool js_StringBytesFit(ScriptContext* cx, size_t bytes);

// A stretch of an existing string.
struct ScriptSubString {
  uint32_t length;
  const ScriptChar* chars;
};
extern const ScriptSubString js_EmptySubString;

ScriptString* js_MakeString(ScriptContext* cx, ScriptChar* chars, size_t length, unsigned gcflag);
ScriptString* js_MakeStringCopy(ScriptContext* cx, const ScriptChar* s, size_t n, unsigned gcflag);
// The string of the one unit c. Units below SCRIPT_UNIT_STRINGS share one
// string while it lives, with nothing allocated for its units; null with
// the error reported.
constexpr unsigned SCRIPT_UNIT_STRINGS = 128;
ScriptString* js_UnitString(ScriptContext* cx, ScriptChar c);
ScriptString* js_MakeStringFromWide(ScriptContext* cx, const ScriptChar* s, unsigned gcflag);
// Copies bytes into a new string (each byte widened).
ScriptString* js_MakeStringFromBytes(ScriptContext* cx, const char* bytes, size_t n, unsigned gcflag);
ScriptObject* js_WrapStringObject(ScriptContext* cx, ScriptString* str);
ScriptString* js_ConvertToString(ScriptContext* cx, ScriptValue v);
ScriptString* js_ConvertToSource(ScriptContext* cx, ScriptValue v);
uint32_t js_StringHashCode(const ScriptString* str);
int js_StringOrder(const ScriptString* a, const ScriptString* b);
bool js_StringsEqual(const ScriptString* a, const ScriptString* b);

size_t js_WideLength(const ScriptChar* s);
const ScriptChar* js_WideFindChar(const ScriptChar* s, ScriptChar c);
ScriptChar* js_WideCopy(ScriptChar* dst, const ScriptChar* src, size_t n);
const ScriptChar* js_SkipUnicodeSpace(const ScriptChar* s);
ScriptChar* js_WidenBytes(ScriptContext* cx, const char* bytes, size_t n);
char* js_NarrowChars(ScriptContext* cx, const ScriptChar* s, size_t n);

const char* js_GetByteForm(ScriptString* str);
bool js_SetByteForm(ScriptString* str, char* bytes, size_t length);
size_t js_ByteFormTotal();  // bytes cached, summed over string lengths
void js_DiscardString(ScriptContext* cx, ScriptString* str);
// Gives the blocks the string pools hold back to the allocator.
void js_EmptyStringPools(ScriptRuntime* rt);
bool js_StartStrings();
void js_EndStrings();

// The String class (set up with the standard classes); js_WrapStringObject
// makes objects of it.
extern const ScriptClass js_StringClass;

// Unicode attribute table: one word per UCS-2 unit.
extern const uint8_t js_UniX[1024];
extern const uint8_t js_UniY[];
extern const uint32_t js_UniA[];

enum : unsigned {
  SCRIPT_UNI_UNASSIGNED = 0,
  SCRIPT_UNI_UPPERCASE_LETTER = 1,
  SCRIPT_UNI_LOWERCASE_LETTER = 2,
  SCRIPT_UNI_TITLECASE_LETTER = 3,
  SCRIPT_UNI_MODIFIER_LETTER = 4,
  SCRIPT_UNI_OTHER_LETTER = 5,
  SCRIPT_UNI_DECIMAL_DIGIT = 9,
  SCRIPT_UNI_SPACE_SEPARATOR = 12,
  SCRIPT_UNI_CONTROL = 15,
  SCRIPT_UNI_PRIVATE_USE = 18,
  SCRIPT_UNI_SURROGATE = 19,
};

inline uint32_t js_UniAttr(ScriptChar c) { return js_UniA[js_UniY[(js_UniX[c >> 6] << 6) | (c & 63)]]; }
inline unsigned js_UniCategory(ScriptChar c) { return js_UniAttr(c) & 31; }
inline bool js_UniIsSpace(ScriptChar c) { return ((js_UniAttr(c) >> 16) & 7) == 4; }
inline bool js_UniIsDigit(ScriptChar c) { return js_UniCategory(c) == SCRIPT_UNI_DECIMAL_DIGIT; }
inline bool js_UniIsLetter(ScriptChar c) {
  unsigned k = js_UniCategory(c);
  return k >= 1 && k <= 5;
}
inline bool js_UniIsWordChar(ScriptChar c) { return c == '_' || js_UniIsLetter(c) || js_UniIsDigit(c); }
inline int32_t js_UniDelta(uint32_t attr) { return (int32_t)attr >> 22; }
inline ScriptChar js_UniToUpper(ScriptChar c) {
  uint32_t a = js_UniAttr(c);
  return (a & (1u << 20)) ? (ScriptChar)(c - js_UniDelta(a)) : c;
}
inline ScriptChar js_UniToLower(ScriptChar c) {
  uint32_t a = js_UniAttr(c);
  return (a & (1u << 21)) ? (ScriptChar)(c + js_UniDelta(a)) : c;
}
