// String records, string primitives and the byte-form cache.
#include "script/jsstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsframe.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsgclimit.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"

namespace {

// The byte-form cache: string record -> NUL-terminated low bytes.
RtHashTable* gByteForms = nullptr;
// Sums string lengths, so terminators are not in it. Replacing a cached form leaves it as it was,
// since the key is the same string.
size_t gByteFormTotal = 0;

// A string record is aligned to at least 8 bytes, so the low three address bits are the same for
// every key and are shifted out.
RtHashNumber addressHash(const void* key) { return RtHashNumber(reinterpret_cast<uintptr_t>(key) >> 3); }

// Walk callback: frees the bytes and has the walk unlink the entry, so the table is empty when it
// is destroyed. The values must come from malloc.
int freeByteForm(RtHashEntry* he, int, void*) {
  std::free(he->value);
  return RT_HASH_REMOVE;
}

// The table is made at first use. When that fails the pointer stays null, so the next call tries
// again.
bool ensureByteForms() {
  if (!gByteForms) gByteForms = PR_HashTableCreate(8, addressHash, PR_SameKey, PR_SameKey, nullptr, nullptr);
  return gByteForms != nullptr;
}

const ScriptChar kEmpty[1] = {0};

}  // namespace

// Its chars point at a real 0 unit and are not null, so code that tests chars for a missing group
// treats this as a present, empty one.
const ScriptSubString js_EmptySubString = {0, kEmpty};

// js_StringClass, with its hooks, is defined with the String class's methods.

bool js_StartStrings() { return true; }

// Entries go before the table, because the table has no allocator hooks that would free the
// values. Resetting both globals lets a later js_GetByteForm start a new table.
void js_EndStrings() {
  if (!gByteForms) return;
  PR_HashTableWalk(gByteForms, freeByteForm, nullptr);
  PR_HashTableFree(gByteForms);
  gByteForms = nullptr;
  gByteFormTotal = 0;
}

namespace {

size_t flatBytes(size_t length) { return (length + 1) * sizeof(ScriptChar); }
size_t bufferBytes(uint32_t capacity) { return sizeof(ScriptStringBuffer) + size_t(capacity) * sizeof(ScriptChar); }
// What a block of n bytes takes from the allocator (powers of two from 32,
// whole pages past half a page): counted so, the limit sees short strings'
// real cost.
size_t blockBytes(size_t n) {
  // Examples: 22 bytes count as 32, 33 as 64, 2048 as 2048, and 2049 as a whole page of 4096.
  if (n > 2048) return (n + 4095) & ~size_t(4095);
  size_t b = 32;
  while (b < n) b *= 2;
  return b;
}
// Shorter results of a join are exact copies (they fit the smallest block).
constexpr size_t kLeastGrowingLength = 16;
// The same figure is added when a string is made and taken off when it is discarded; a change to
// the rounding has to serve both sides.
size_t countedFlat(size_t length) { return blockBytes(flatBytes(length)); }
size_t countedBuffer(uint32_t capacity) { return blockBytes(bufferBytes(capacity)); }
// Valid only for SCRIPT_STRING_SHARED strings: each sharer starts at the buffer's first unit, so
// the header lies directly before chars.
ScriptStringBuffer* bufferOf(const ScriptString* str) { return reinterpret_cast<ScriptStringBuffer*>(str->chars) - 1; }

// Makes just the record. On null the units still belong to the caller, and the byte counts are the
// caller's work in both cases. The length must already be known to fit 32 bits.
ScriptString* newStringThing(ScriptContext* cx, ScriptChar* chars, size_t length, uint32_t flags, unsigned gcflag) {
  auto* str = static_cast<ScriptString*>(js_NewThing(cx, SCRIPT_GC_TYPE_STRING | gcflag));
  if (!str) return nullptr;
  str->length = uint32_t(length);
  str->flags = flags;
  str->chars = chars;
  return str;
}

// The string pools: blocks of 32 to 128 bytes in 16-byte steps. What they
// hold is bounded, so that garbage of one size does not stay reserved
// while the program has moved on to others.
constexpr size_t kPoolLargest = 128;
constexpr size_t kPoolHeld = 128 * 1024;
constexpr unsigned kPools = sizeof(ScriptRuntime::stringPools) / sizeof(void*);
static_assert(kPools == (kPoolLargest - 32) / 16 + 1);
// Examples: 33 to 48 bytes give pool 1 (48-byte blocks), 49 gives pool 2 (64), 128 gives pool 6,
// the last. It is valid up to kPoolLargest only.
unsigned poolOf(size_t bytes) { return bytes <= 32 ? 0 : unsigned((bytes - 1) / 16) - 1; }
size_t poolBlockBytes(unsigned pool) { return 32 + 16 * size_t(pool); }

// Units for a flat string of length units (flatBytes), from a pool when
// the size has one (*pooled set), counted as js_ContextAlloc counts.
ScriptChar* takeFlatChars(ScriptContext* cx, size_t length, bool* pooled) {
  size_t bytes = flatBytes(length);
  *pooled = bytes <= kPoolLargest;
  // With two-byte units the pools serve up to 63 units: 64 with the terminator, 128 bytes.
  if (!*pooled) return static_cast<ScriptChar*>(js_ContextAlloc(cx, bytes));
  ScriptRuntime* rt = cx->runtime;
  unsigned pool = poolOf(bytes);
  // Each pool is a linked list of free blocks, with the link to the next one stored in a block's
  // first bytes.
  if (void* p = rt->stringPools[pool]) {
    // Added in 64 bits and held at the maximum, so that the 32-bit counter cannot wrap round to a
    // small value.
    uint64_t sum = uint64_t(rt->gcMallocBytes) + bytes;
    rt->gcMallocBytes = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
    std::memcpy(&rt->stringPools[pool], p, sizeof(void*));
    rt->stringPoolBytes -= poolBlockBytes(pool);
    return static_cast<ScriptChar*>(p);
  }
  // The pool's full block size is asked for, not just the bytes needed, because the block may
  // later be handed out for the longest string of that pool.
  return static_cast<ScriptChar*>(js_ContextAlloc(cx, poolBlockBytes(pool)));
}

// The length must be the one the block was taken for: the pool is worked out from it, and a wrong
// one would file the block under another size.
void giveFlatChars(ScriptContext* cx, ScriptChar* chars, size_t length) {
  ScriptRuntime* rt = cx->runtime;
  unsigned pool = poolOf(flatBytes(length));
  if (rt->stringPoolBytes + poolBlockBytes(pool) > kPoolHeld) {
    js_ContextFree(cx, chars);
    return;
  }
  // The link overwrites the first units, so nothing may read the string's text after this. The
  // smallest block has 32 bytes, enough for a pointer.
  std::memcpy(chars, &rt->stringPools[pool], sizeof(void*));
  rt->stringPools[pool] = chars;
  rt->stringPoolBytes += poolBlockBytes(pool);
}

void dropFlatChars(ScriptContext* cx, ScriptChar* chars, size_t length, bool pooled) {
  if (pooled) giveFlatChars(cx, chars, length);
  else js_ContextFree(cx, chars);
}

// A flat string of the units taken by takeFlatChars (freed on failure).
ScriptString* flatStringThing(ScriptContext* cx, ScriptChar* chars, size_t length, bool pooled, uint32_t flags,
                              unsigned gcflag) {
  // The flag records where the units came from, which js_DiscardString needs to give them back the
  // right way. After a null return the units are gone and the caller must not free them again.
  ScriptString* s = newStringThing(cx, chars, length, pooled ? flags | SCRIPT_STRING_POOLED : flags, gcflag);
  if (!s) dropFlatChars(cx, chars, length, pooled);
  return s;
}

}  // namespace

bool js_StringBytesFit(ScriptContext* cx, size_t bytes) {
  ScriptRuntime* rt = cx->runtime;
  // The first test keeps gcMaxBytes - bytes from wrapping below zero when a single request is
  // larger than the whole limit.
  auto fits = [&] { return bytes <= rt->gcMaxBytes && rt->gcStringBytes + rt->gcBytes <= rt->gcMaxBytes - bytes; };
  // The unit strings' uses count toward when to collect, never toward
  // running out: once a collection was asked for, they are forgotten.
  if (fits() && rt->gcStringBytes + rt->gcUnitBytes + rt->gcBytes <= rt->gcMaxBytes - bytes) return true;
  rt->gcPoke = true;
  // Strings that nothing reachable holds may be gone after this, so callers must have theirs
  // rooted or already copied.
  js_Collect(cx);
  rt->gcUnitBytes = 0;
  // Each round needs one of the two helpers to report success, then measures again. When both
  // refuse, the failure is reported here and callers need only return.
  while (!fits())
    if (!js_RaiseLimitWhileUncollectable(cx, uint64_t(rt->gcStringBytes) + rt->gcBytes + bytes) &&
        !js_GrowLimitFor(rt, uint64_t(rt->gcStringBytes) + rt->gcBytes + bytes)) {
      js_ReportNoMemory(cx);
      return false;
    }
  return true;
}

namespace {
// What js_MakeString does for units of takeFlatChars, already copied (the
// check may collect, and the source may be gone then): null and the units
// freed when they do not fit or the string cannot be made.
ScriptString* pooledFlatString(ScriptContext* cx, ScriptChar* chars, size_t length, bool pooled, unsigned gcflag) {
  if (!js_StringBytesFit(cx, flatBytes(length))) {
    dropFlatChars(cx, chars, length, pooled);
    return nullptr;
  }
  ScriptString* str = flatStringThing(cx, chars, length, pooled, 0, gcflag);
  // Counted once the record exists, so a failed attempt leaves gcStringBytes unchanged.
  if (str) cx->runtime->gcStringBytes += countedFlat(length);
  return str;
}
}  // namespace

// On success the string owns chars, which must hold length + 1 units and be a block js_ContextFree
// accepts, since js_DiscardString releases it that way. On null the caller still owns them, unlike
// with pooledFlatString.
ScriptString* js_MakeString(ScriptContext* cx, ScriptChar* chars, size_t length, unsigned gcflag) {
  if (length > UINT32_MAX - 1 || !js_StringBytesFit(cx, flatBytes(length))) {
    // js_StringBytesFit reports its own failure, so only the length case needs a report.
    if (length > UINT32_MAX - 1) js_ReportNoMemory(cx);
    return nullptr;
  }
  ScriptString* str = newStringThing(cx, chars, length, 0, gcflag);
  if (str) cx->runtime->gcStringBytes += countedFlat(length);
  return str;
}

// Takes one of three ways: append in place to a's buffer, make an exact copy, or start a new
// growing buffer. Both operands are read after a check that may collect, so the caller must keep
// them reachable.
ScriptString* js_ConcatStrings(ScriptContext* cx, ScriptString* a, ScriptString* b) {
  size_t n = size_t(a->length) + b->length;
  // Leaves room for the terminator, so that n + 1 still fits the 32-bit used and capacity fields.
  if (n > UINT32_MAX - 2) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  ScriptRuntime* rt = cx->runtime;
  if (a->flags & SCRIPT_STRING_SHARED) {
    ScriptStringBuffer* buf = bufferOf(a);
    // The first test holds only while a is the longest sharer. Example: "ab" has used 3; after
    // "ab" + "c" it is 4, so a later "ab" + "d" fails the test and does not overwrite the c.
    if (buf->used == a->length + 1 && n + 1 <= buf->capacity) {
      // b may share the buffer too (s += s): its units are copied before the
      // terminator moves past them.
      std::memmove(a->chars + a->length, b->chars, b->length * sizeof(ScriptChar));
      a->chars[n] = 0;
      ScriptString* s = newStringThing(cx, a->chars, n, SCRIPT_STRING_SHARED, 0);
      if (!s) {
        // used and refs have not changed yet, so putting the terminator back restores a fully and
        // it can still be appended to.
        a->chars[a->length] = 0;
        return nullptr;
      }
      // gcStringBytes is not touched here: the whole capacity was counted when the buffer was
      // made.
      buf->used = uint32_t(n + 1);
      buf->refs++;
      return s;
    }
  }
  if (!(a->flags & (SCRIPT_STRING_SHARED | SCRIPT_STRING_JOINED)) || n < kLeastGrowingLength) {
    // Most joins are never appended to again ("v" + i kept in a record): an
    // exact copy, marked so that appending to it starts a growing buffer.
    // A short one stays exact however it was made: its copy costs less
    // than the slack of a buffer that a chain like "k" + i + "=" + v + ";"
    // leaves in every record it fills.
    if (!js_StringBytesFit(cx, flatBytes(n))) return nullptr;
    bool pooled;
    ScriptChar* chars = takeFlatChars(cx, n, &pooled);
    if (!chars) return nullptr;
    std::memcpy(chars, a->chars, a->length * sizeof(ScriptChar));
    std::memcpy(chars + a->length, b->chars, b->length * sizeof(ScriptChar));
    chars[n] = 0;
    // This mark makes the next append take the buffer path, provided that result has at least 16
    // units.
    ScriptString* s = flatStringThing(cx, chars, n, pooled, SCRIPT_STRING_JOINED, 0);
    if (!s) return nullptr;
    rt->gcStringBytes += countedFlat(n);
    return s;
  }
  // A new buffer with room to grow to twice the result.
  size_t capacity = n + 1 + n;
  // n is at most UINT32_MAX - 2, so the capped capacity still holds the n + 1 units written below.
  // Example without the cap: n = 40 gives 81 units, 178 bytes with the header, counted as 256.
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  if (!js_StringBytesFit(cx, bufferBytes(uint32_t(capacity)))) return nullptr;
  auto* buf = static_cast<ScriptStringBuffer*>(js_ContextAlloc(cx, bufferBytes(uint32_t(capacity))));
  if (!buf) return nullptr;
  auto* chars = reinterpret_cast<ScriptChar*>(buf + 1);
  std::memcpy(chars, a->chars, a->length * sizeof(ScriptChar));
  std::memcpy(chars + a->length, b->chars, b->length * sizeof(ScriptChar));
  chars[n] = 0;
  *buf = ScriptStringBuffer{uint32_t(capacity), uint32_t(n + 1), 1, 0};
  ScriptString* s = newStringThing(cx, chars, n, SCRIPT_STRING_SHARED, 0);
  if (!s) {
    // The block begins at the header, so buf is what must be freed, not chars.
    js_ContextFree(cx, buf);
    return nullptr;
  }
  rt->gcStringBytes += countedBuffer(buf->capacity);
  return s;
}

// Unshared strings have their terminator. For a shared one, chars[length] lies in the used part of
// the buffer, so it may be read: it is 0 or the first unit a longer string wrote.
ScriptTerminatedChars::ScriptTerminatedChars(ScriptContext* cx, ScriptString* str) : cx_(cx), chars_(str->chars) {
  if (!(str->flags & SCRIPT_STRING_SHARED) || str->chars[str->length] == 0) return;
  ScriptStringBuffer* buf = bufferOf(str);
  if (buf->refs == 1) {
    // The longer strings that wrote past this one are gone.
    str->chars[str->length] = 0;
    // Lowering used also makes this string the longest sharer again, so the next append to it can
    // go in place.
    buf->used = str->length + 1;
    return;
  }
  // Other strings still need the unit at that place, so the buffer is left alone. If the copy
  // fails, chars_ becomes null, which is what get() then returns.
  copy_ = static_cast<ScriptChar*>(js_ContextAlloc(cx, flatBytes(str->length)));
  chars_ = copy_;
  if (!copy_) return;
  std::memcpy(copy_, str->chars, str->length * sizeof(ScriptChar));
  copy_[str->length] = 0;
}

// A pointer from get() may be to this copy, so it must not outlive the object.
ScriptTerminatedChars::~ScriptTerminatedChars() {
  if (copy_) js_ContextFree(cx_, copy_);
}

ScriptString* js_MakeStringCopy(ScriptContext* cx, const ScriptChar* s, size_t n, unsigned gcflag) {
  // Keeps (n + 1) * sizeof(ScriptChar) from wrapping where size_t is narrow; the next test keeps
  // the length within its 32-bit field.
  if (n >= SIZE_MAX / sizeof(ScriptChar) - 1) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  if (n > UINT32_MAX - 1) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  bool pooled;
  // The units are copied before pooledFlatString checks the limit: s may point into a string that
  // the check's collection frees.
  ScriptChar* chars = takeFlatChars(cx, n, &pooled);
  if (!chars) return nullptr;
  // With n of 0 the source is not read, so it may be null.
  if (n) std::memcpy(chars, s, n * sizeof(ScriptChar));
  chars[n] = 0;
  return pooledFlatString(cx, chars, n, pooled, gcflag);
}

namespace {

// Each unit below SCRIPT_UNIT_STRINGS with its terminator.
struct UnitChars {
  ScriptChar at[SCRIPT_UNIT_STRINGS][2];
  // at() zeroes the whole array first, so the second unit of each pair is already the terminator.
  constexpr UnitChars() : at() {
    for (unsigned c = 0; c < SCRIPT_UNIT_STRINGS; ++c) at[c][0] = ScriptChar(c);
  }
};
// Read-only: strings are never written once made, and a write here would fault.
constexpr UnitChars kUnitChars;

}  // namespace

ScriptString* js_UnitString(ScriptContext* cx, ScriptChar c) {
  if (c >= SCRIPT_UNIT_STRINGS) return js_MakeStringCopy(cx, &c, 1, 0);
  static_assert(sizeof cx->runtime->unitStrings / sizeof cx->runtime->unitStrings[0] == SCRIPT_UNIT_STRINGS);
  ScriptRuntime* rt = cx->runtime;
  // Must come before the cache is read: a collection here may discard the cached string, and
  // js_DiscardString then clears its slot.
  if (!js_StringBytesFit(cx, flatBytes(1))) return nullptr;
  // Counted at each use, though a cached string allocates nothing; this makes a loop of such calls
  // reach a collection in time.
  rt->gcUnitBytes += countedFlat(1);
  ScriptString*& cached = rt->unitStrings[c];
  // On failure the slot stays null and null is returned, so a later call tries again.
  if (!cached) cached = newStringThing(cx, const_cast<ScriptChar*>(kUnitChars.at[c]), 1, SCRIPT_STRING_STATIC, 0);
  return cached;
}

ScriptString* js_MakeStringFromWide(ScriptContext* cx, const ScriptChar* s, unsigned gcflag) {
  return js_MakeStringCopy(cx, s, js_WideLength(s), gcflag);
}

ScriptString* js_MakeStringFromBytes(ScriptContext* cx, const char* bytes, size_t n, unsigned gcflag) {
  if (n >= SIZE_MAX / sizeof(ScriptChar) - 1 || n > UINT32_MAX - 1) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  bool pooled;
  ScriptChar* chars = takeFlatChars(cx, n, &pooled);
  if (!chars) return nullptr;
  // The cast keeps bytes above 127 from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < n; ++i) chars[i] = (unsigned char)bytes[i];
  chars[n] = 0;
  return pooledFlatString(cx, chars, n, pooled, gcflag);
}

ScriptObject* js_WrapStringObject(ScriptContext* cx, ScriptString* str) {
  ScriptObject* obj = js_MakeObject(cx, &js_StringClass, nullptr, nullptr);
  if (!obj) return nullptr;
  obj->slots[SCRIPT_SLOT_PRIVATE] = js_StringValue(str);
  return obj;
}

ScriptString* js_ConvertToString(ScriptContext* cx, ScriptValue v) {
  if (js_IsNull(v)) return js_AtomString(cx->runtime->atomState.nullAtom);
  if (js_IsObject(v)) {
    ScriptObject* obj = js_ValueToObject(v);
    // The object's primitive value replaces v, which then runs through the tests below. Null is
    // tested again because it can be that value.
    if (!obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_STRING, &v)) return nullptr;
    if (js_IsNull(v)) return js_AtomString(cx->runtime->atomState.nullAtom);
  }
  if (js_IsString(v)) return js_ValueToString(v);
  if (js_IsInt(v)) return js_NumberText(cx, js_ValueToInt(v));
  if (js_IsDouble(v)) return js_NumberText(cx, js_ValueToDouble(v));
  if (js_IsBoolean(v)) return js_AtomString(cx->runtime->atomState.booleanAtoms[js_ValueToBool(v) ? 1 : 0]);
  return js_AtomString(cx->runtime->atomState.typeAtoms[SCRIPT_TYPE_VOID]);
}

// Strings come back quoted, and objects answer through their toSource method, whose result is
// converted as usual. Other values read the same as from js_ConvertToString.
ScriptString* js_ConvertToSource(ScriptContext* cx, ScriptValue v) {
  if (js_IsString(v)) return js_QuoteAsString(cx, js_ValueToString(v), '"');
  if (js_IsObject(v) && !js_IsNull(v)) {
    ScriptValue fval, rval;
    ScriptObject* obj = js_ValueToObject(v);
    if (!js_GetProperty(cx, obj, js_AtomToId(cx->runtime->atomState.toSourceAtom), &fval)) return nullptr;
    if (!js_CallValueFromNative(cx, obj, fval, 0, nullptr, &rval)) return nullptr;
    v = rval;
  }
  return js_ConvertToString(cx, v);
}

uint32_t js_StringHashCode(const ScriptString* str) {
  uint32_t h = 0;
  uint32_t n = str->length;
  const ScriptChar* s = str->chars;
  if (n < 16) {
    for (uint32_t i = 0; i < n; ++i) h = (h >> 28) ^ (h << 4) ^ s[i];
  } else {
    // Longer strings are sampled: 16 units give m = 2 and read units 0, 2 up to 14. Strings that
    // differ elsewhere hash alike, so equal hashes still need js_StringsEqual.
    uint32_t m = n / 8;
    for (uint32_t k = n; k >= m; k -= m, s += m) h = (h >> 28) ^ (h << 4) ^ *s;
  }
  return h;
}

// Orders by unit value, then the shorter first: "ab" against "abcd" gives -2. The length
// difference is taken in 64 bits and clamped, since it can exceed an int.
int js_StringOrder(const ScriptString* a, const ScriptString* b) {
  uint32_t n = a->length < b->length ? a->length : b->length;
  for (uint32_t i = 0; i < n; ++i)
    if (a->chars[i] != b->chars[i]) return int(a->chars[i]) - int(b->chars[i]);
  int64_t d = int64_t(a->length) - int64_t(b->length);
  return d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : int(d);
}

bool js_StringsEqual(const ScriptString* a, const ScriptString* b) {
  return a == b || (a->length == b->length &&
                    (a->length == 0 || std::memcmp(a->chars, b->chars, a->length * sizeof(ScriptChar)) == 0));
}

size_t js_WideLength(const ScriptChar* s) {
  const ScriptChar* t = s;
  while (*t) ++t;
  return size_t(t - s);
}

const ScriptChar* js_WideFindChar(const ScriptChar* s, ScriptChar c) {
  for (;; ++s) {
    // The match is tested before the end, so looking for 0 returns the terminator itself and not
    // null.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

// Writes no terminator. It copies upward, so overlapping stretches come out right only when dst
// lies below src.
ScriptChar* js_WideCopy(ScriptChar* dst, const ScriptChar* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  return dst;
}

const ScriptChar* js_SkipUnicodeSpace(const ScriptChar* s) {
  while (*s && js_UniIsSpace(*s)) ++s;
  return s;
}

ScriptChar* js_WidenBytes(ScriptContext* cx, const char* bytes, size_t n) {
  if (n >= SIZE_MAX / sizeof(ScriptChar) - 1) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  auto* chars = static_cast<ScriptChar*>(js_ContextAlloc(cx, (n + 1) * sizeof(ScriptChar)));
  if (!chars) return nullptr;
  for (size_t i = 0; i < n; ++i) chars[i] = (unsigned char)bytes[i];
  chars[n] = 0;
  return chars;
}

// Keeps the low byte of each unit: 0x0141 becomes 0x41. With a context the result is freed by
// js_ContextFree; with null it comes from malloc, is freed by free, and failure is not reported.
char* js_NarrowChars(ScriptContext* cx, const ScriptChar* s, size_t n) {
  if (n == SIZE_MAX) {
    if (cx) js_ReportNoMemory(cx);
    return nullptr;
  }
  char* bytes = static_cast<char*>(cx ? js_ContextAlloc(cx, n + 1) : std::malloc(n + 1));
  if (!bytes) return nullptr;
  for (size_t i = 0; i < n; ++i) bytes[i] = char(s[i]);
  bytes[n] = 0;
  return bytes;
}

// The cache owns the result: it holds until the string is discarded, its form is replaced, or
// js_EndStrings runs. Null means out of memory, unreported.
const char* js_GetByteForm(ScriptString* str) {
  if (!ensureByteForms()) return nullptr;
  const void* key = str;
  RtHashNumber hash = addressHash(key);
  RtHashEntry** hep = PR_HashTableProbe(gByteForms, hash, key);
  if (*hep) return static_cast<const char*>((*hep)->value);
  char* bytes = js_NarrowChars(nullptr, str->chars, str->length);
  if (!bytes) return nullptr;
  // Reuses the place the probe found, so nothing between the probe and this call may change the
  // table.
  if (!PR_HashTableAddAt(gByteForms, hep, hash, key, bytes)) {
    std::free(bytes);
    return nullptr;
  }
  gByteFormTotal += str->length;
  return bytes;
}

// Takes over bytes when it returns true, so they must come from malloc; on false they are still
// the caller's.
bool js_SetByteForm(ScriptString* str, char* bytes, size_t length) {
  if (!ensureByteForms()) return false;
  const void* key = str;
  RtHashNumber hash = addressHash(key);
  RtHashEntry** hep = PR_HashTableProbe(gByteForms, hash, key);
  if (RtHashEntry* he = *hep) {
    // Replacing keeps one buffer per string.
    std::free(he->value);
    he->value = bytes;
    return true;
  }
  if (!PR_HashTableAddAt(gByteForms, hep, hash, key, bytes)) return false;
  gByteFormTotal += length;
  return true;
}

size_t js_ByteFormTotal() { return gByteFormTotal; }

void js_DiscardString(ScriptContext* cx, ScriptString* str) {
  ScriptRuntime* rt = cx->runtime;
  if (str->flags & SCRIPT_STRING_STATIC) {
    // The slot is found by the string's own unit, so this must run before chars is cleared.
    ScriptString*& cached = rt->unitStrings[str->chars[0]];
    if (cached == str) cached = nullptr;
  } else if (str->flags & SCRIPT_STRING_SHARED) {
    ScriptStringBuffer* buf = bufferOf(str);
    // The buffer, and its whole counted size, goes with the last sharer; until then shorter and
    // longer strings keep it alive.
    if (--buf->refs == 0) {
      rt->gcStringBytes -= countedBuffer(buf->capacity);
      js_ContextFree(cx, buf);
    }
  } else if (str->chars) {
    // Taking off no more than is there keeps the unsigned count from wrapping.
    rt->gcStringBytes -= std::min(rt->gcStringBytes, countedFlat(str->length));
    dropFlatChars(cx, str->chars, str->length, str->flags & SCRIPT_STRING_POOLED);
  }
  str->chars = nullptr;
  str->flags = 0;
  // The cache is keyed by address. An entry left here would hand this string's bytes to the next
  // string made in the same record.
  if (gByteForms) {
    const void* key = str;
    RtHashEntry** hep = PR_HashTableProbe(gByteForms, addressHash(key), key);
    if (RtHashEntry* he = *hep) {
      std::free(he->value);
      PR_HashTableRemoveAt(gByteForms, hep, he);
      gByteFormTotal -= str->length;
    }
  }
  // Cleared last, because both the unit block and the byte-form total are settled from the length
  // above.
  str->length = 0;
}

void js_EmptyStringPools(ScriptRuntime* rt) {
  for (void*& head : rt->stringPools)
    while (void* p = head) {
      // The link sits inside the block, so it is read before the block is freed.
      std::memcpy(&head, p, sizeof(void*));
      std::free(p);
    }
  rt->stringPoolBytes = 0;
}
