// The Array class. Arrays are ordinary native objects whose class watches
// indexed properties and whose length is a real property with its own
// setter; every method works through the generic property operations, so
// the methods also work on other objects.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "script/jsapi.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

namespace {

ScriptPropertyId lengthId(ScriptContext* cx) { return js_AtomToId(cx->runtime->atomState.lengthAtom); }

// A length of 2^32 - 1 with a single element makes billions of turns of
// the loops below.
bool mayGoOn(ScriptContext* cx, uint32_t i) { return js_NativeWalkMayGoOn(cx, i); }

// An index of a string id: at most 10 ASCII digits, no leading zero, at most
// 4294967294.
bool stringIndex(ScriptString* s, uint32_t* ip) {
  if (s->length == 0 || s->length > 10) return false;
  if (s->chars[0] == '0' && s->length > 1) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < s->length; ++i) {
    ScriptChar c = s->chars[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 4294967294ull) return false;
  *ip = uint32_t(v);
  return true;
}

// Inlined: every new element asks it.
SCRIPT_HOT_INLINE bool idIsIndex(ScriptValue id, uint32_t* ip) {
  if (js_IsInt(id)) {
    int32_t i = js_ValueToInt(id);
    if (i < 0) return false;
    *ip = uint32_t(i);
    return true;
  }
  return js_IsString(id) && stringIndex(js_ValueToString(id), ip);
}

bool toUint32Length(ScriptContext* cx, ScriptValue v, uint32_t* np) {
  if (js_IsInt(v)) {
    *np = uint32_t(js_ValueToInt(v));
    return true;
  }
  return js_ConvertToUint32(cx, v, np);
}

bool lengthGetter(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*) { return true; }

// An array's own length as a get reads it (its getter changes nothing),
// straight from its slot while the property cache holds the property;
// false where the get must go the long way. Every new element asks.
bool cachedLength(ScriptContext* cx, ScriptObject* obj, ScriptValue* vp) {
  uintptr_t e;
  if (!js_IsNative(obj) || !js_PropertyCacheTestObject(cx, obj, lengthId(cx), &e) || (e & 1)) return false;
  auto* prop = reinterpret_cast<ScriptScopeProperty*>(e);
  if (prop->getter != lengthGetter) return false;
  *vp = obj->slots[prop->slot];
  return true;
}

bool readLength(ScriptContext* cx, ScriptObject* obj, ScriptValue* vp) {
  return cachedLength(cx, obj, vp) || js_GetProperty(cx, obj, lengthId(cx), vp);
}

bool lengthSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue, ScriptValue* vp) {
  uint32_t newlen;
  if (!toUint32Length(cx, *vp, &newlen)) return false;
  uint32_t oldlen = 0;
  ScriptValue cur;
  // The stored slot is the old length: read it without running this setter.
  if (!readLength(cx, obj, &cur) || !toUint32Length(cx, cur, &oldlen)) return false;
  for (uint32_t i = newlen; i < oldlen; ++i) {
    ScriptPropertyId id;
    ScriptValue junk;
    if (!mayGoOn(cx, i) || !js_IndexToId(cx, i, &id) || !obj->map->ops->deleteProperty(cx, obj, id, &junk))
      return false;
  }
  return js_MakeNumberValue(cx, newlen, vp);
}

// The length record of an array as the array class made it (first of its
// own scope, its own getter and setter), with its slot; null when it was
// defined afresh, watched, or anything else may stand in the way.
const ScriptScopeProperty* plainLengthRecord(ScriptContext* cx, ScriptObject* obj) {
  const ScriptScope* scope = js_ObjectScope(obj);
  const ScriptScopeProperty* prop = scope->props;
  if (js_GetClass(obj) != &js_ArrayClass || !prop || prop->getter != lengthGetter ||
      prop->id != js_IdToValue(lengthId(cx)) || prop->slot >= obj->map->nslots)
    return nullptr;
  return prop;
}

bool indexHook(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue*) {
  uint32_t index;
  if (!idIsIndex(id, &index)) return true;
  // An append: the length moves to index + 1 as its setter would move it
  // (nothing to delete when it grows), without the general set.
  if (const ScriptScopeProperty* prop = plainLengthRecord(cx, obj);
      prop && prop->setter == lengthSetter && !(prop->attrs & (SCRIPT_PROP_READONLY | SCRIPT_PROP_ASSIGNHACK)) &&
      js_ObjectScope(obj)->object == obj && index < uint32_t(SCRIPT_INT_MAX)) {
    const ScriptClass* cls = js_GetClass(obj);
    ScriptValue cur = obj->slots[prop->slot];
    if ((!cls->setProperty || cls->setProperty == js_StubPropertyHook) && js_IsInt(cur) && js_ValueToInt(cur) >= 0) {
      if (index >= uint32_t(js_ValueToInt(cur))) {
        cx->runtime->gcPoke = true;
        obj->slots[prop->slot] = js_IntValue(int32_t(index + 1));
      }
      return true;
    }
  }
  uint32_t length;
  if (!js_ArrayLength(cx, obj, &length)) return false;
  if (index < length) return true;
  ScriptValue v;
  return js_MakeNumberValue(cx, double(index) + 1, &v) && js_SetProperty(cx, obj, lengthId(cx), &v);
}

bool arrayConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  if (cx->version != SCRIPT_VERSION_1_2) return js_DefaultConvert(cx, obj, type, vp);
  if (type != SCRIPT_TYPE_NUMBER && type != SCRIPT_TYPE_BOOLEAN) return true;
  uint32_t length;
  if (!js_ArrayLength(cx, obj, &length)) return false;
  if (type == SCRIPT_TYPE_NUMBER) return js_MakeNumberValue(cx, length, vp);
  *vp = js_BoolValue(length != 0);
  return true;
}

bool getIndex(ScriptContext* cx, ScriptObject* obj, uint32_t i, ScriptValue* vp) {
  ScriptPropertyId id;
  return js_IndexToId(cx, i, &id) && js_GetProperty(cx, obj, id, vp);
}

bool setIndex(ScriptContext* cx, ScriptObject* obj, uint32_t i, ScriptValue v) {
  ScriptPropertyId id;
  return js_IndexToId(cx, i, &id) && js_SetProperty(cx, obj, id, &v);
}

bool deleteIndex(ScriptContext* cx, ScriptObject* obj, uint32_t i) {
  ScriptPropertyId id;
  ScriptValue junk;
  return js_IndexToId(cx, i, &id) && obj->map->ops->deleteProperty(cx, obj, id, &junk);
}

ScriptString* makeString(ScriptContext* cx, const std::u16string& s) {
  return js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(s.data()), s.size(), 0);
}

bool hasIndex(ScriptContext* cx, ScriptObject* obj, uint32_t i, bool* foundp) {
  ScriptPropertyId id;
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  if (!js_IndexToId(cx, i, &id) || !obj->map->ops->lookupProperty(cx, obj, id, &holder, &prop)) return false;
  if (prop && holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
  *foundp = prop != nullptr;
  return true;
}

// The indexes below len that obj or its prototypes hold, ascending, when
// fewer than a quarter of them exist (the measure of dense storage too);
// false when the array is dense, or when a class of the chain may answer
// for an index it does not hold (the walk over every index then stays).
// Below kSparseLength the walk is cheap and stays, with the holes it fills.
constexpr uint32_t kSparseLength = 65536;
bool sparseIndexes(ScriptObject* obj, uint32_t len, std::vector<uint32_t>* out) {
  if (len <= kSparseLength) return false;
  // The usual dense array answers from its count of elements alone.
  if (js_IsNative(obj) && js_OwnsScope(obj)) {
    const ScriptElements* e = js_ObjectScope(obj)->elements;
    if (e && uint64_t(e->count) * 4 >= len) return false;
  }
  out->clear();
  for (ScriptObject* o = obj; o; o = js_GetProto(o)) {
    const ScriptClass* cls = js_GetClass(o);
    if (!js_IsNative(o) || (cls->getProperty && cls->getProperty != js_StubPropertyHook) ||
        (cls->resolve && cls->resolve != js_StubResolveHook) || (cls->flags & SCRIPT_CLASS_NEW_RESOLVE))
      return false;
    if (!js_OwnsScope(o)) continue;  // it holds nothing of its own
    ScriptScope* scope = js_ObjectScope(o);
    for (const ScriptScopeProperty* p = scope->props; p; p = p->next) {
      uint32_t i;
      if (!p->symbols) continue;
      if (p->aliased) return false;
      // Its name: the id of a record may be a tiny id for its getter.
      if (idIsIndex(js_IdToValue(js_SymbolId(p->symbols)), &i) && i < len) out->push_back(i);
      if (uint64_t(out->size()) * 4 >= len) return false;
    }
    if (ScriptElements* e = scope->elements) {
      for (uint32_t k = 0; k < e->capacity && k < len; ++k)
        if (e->values()[k] != SCRIPT_HOLE) out->push_back(k);
      if (uint64_t(out->size()) * 4 >= len) return false;
    }
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return true;
}

// join over dense elements that are all strings (or null or undefined):
// the text is made once at its size, without a growing copy beside it.
// *done false when the elements are anything else (nothing is run then).
bool joinDenseStrings(ScriptContext* cx, ScriptObject* obj, uint32_t length, const std::u16string& sep,
                      ScriptValue* rval, bool* done) {
  *done = false;
  size_t total = size_t(length - 1) * sep.size();
  for (uint32_t i = 0; i < length; ++i) {
    ScriptValue v = SCRIPT_NULL;
    if (!js_GetDenseQuick(obj, js_IntToId(int32_t(i)), &v)) return true;
    if (js_IsString(v)) total += js_ValueToString(v)->length;
    else if (!js_IsNull(v) && !js_IsVoid(v)) return true;
  }
  if (total > UINT32_MAX - 2) return true;  // the general way reports it
  if (!js_StringBytesFit(cx, (total + 1) * sizeof(ScriptChar))) return false;
  auto* chars = static_cast<ScriptChar*>(js_ContextAlloc(cx, (total + 1) * sizeof(ScriptChar)));
  if (!chars) return false;
  // Nothing ran since the elements were read: they are as they were.
  ScriptChar* p = chars;
  for (uint32_t i = 0; i < length; ++i) {
    if (i) p = std::copy(sep.begin(), sep.end(), p);
    ScriptValue v = SCRIPT_NULL;
    js_GetDenseQuick(obj, js_IntToId(int32_t(i)), &v);
    if (!js_IsString(v)) continue;
    ScriptString* e = js_ValueToString(v);
    p = std::copy(e->chars, e->chars + e->length, p);
  }
  *p = 0;
  ScriptString* str = js_MakeString(cx, chars, total, 0);
  if (!str) {
    js_ContextFree(cx, chars);
    return false;
  }
  *rval = js_StringValue(str);
  *done = true;
  return true;
}

// The engine of join, toString and toSource.
bool arrayJoin(ScriptContext* cx, ScriptObject* obj, const std::u16string& sep, bool literal, ScriptValue* rval) {
  uint32_t length;
  if (!js_ArrayLength(cx, obj, &length)) return false;
  if (!literal && length > 0) {
    bool done;
    if (!joinDenseStrings(cx, obj, length, sep, rval, &done)) return false;
    if (done) return true;
  }
  std::u16string out;
  ScriptSharpEntry* he = nullptr;
  if (literal) {
    std::u16string prefix;
    he = js_EnterSharp(cx, obj, nullptr, &prefix);
    if (!he) return false;
    if (js_SharpIsPrinted(he)) {
      ScriptString* s = makeString(cx, prefix);
      if (!s) return false;
      *rval = js_StringValue(s);
      return true;
    }
    if (!prefix.empty()) {
      js_MarkSharpPrinted(he);
      out = prefix;
    }
    out += u'[';
  } else if (length == 0) {
    *rval = js_RuntimeEmptyString(cx);
    return true;
  }
  // Its separators alone past the most the runtime may ever hold: refused
  // at once, not after billions of elements.
  if (length > 1 && uint64_t(length - 1) * sep.size() * sizeof(ScriptChar) > cx->runtime->gcCeilingBytes) {
    if (literal) js_LeaveSharp(cx, nullptr);
    js_ReportNoMemory(cx);
    return false;
  }
  bool ok = true;
  ScriptValue v = SCRIPT_NULL;
  // The text grows outside the collector's view: it is held to the runtime's
  // limit for strings as it doubles, not only once it becomes one.
  size_t checkAt = 4096;
  // Without a separator the holes of a sparse array add nothing: only its
  // elements are read (over a length near 2^32 the walk took minutes).
  std::vector<uint32_t> present;
  bool sparse = !literal && sep.empty() && sparseIndexes(obj, length, &present);
  uint32_t count = sparse ? uint32_t(present.size()) : length;
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t i = sparse ? present[n] : n;
    if (!mayGoOn(cx, n) || !getIndex(cx, obj, i, &v)) {
      ok = false;
      break;
    }
    if (out.size() >= checkAt) {
      if (!js_StringBytesFit(cx, (out.size() + 1) * sizeof(ScriptChar))) {
        ok = false;
        break;
      }
      checkAt = out.size() * 2;
    }
    if (i) out += sep;
    if (js_IsNull(v) || js_IsVoid(v)) continue;
    ScriptString* s = literal ? js_ConvertToSource(cx, v) : js_ConvertToString(cx, v);
    if (!s) {
      ok = false;
      break;
    }
    out.append(reinterpret_cast<const char16_t*>(s->chars), s->length);
  }
  if (literal) {
    if (ok && length && js_IsVoid(v)) out += u", ";
    out += u']';
    js_LeaveSharp(cx, nullptr);
  }
  if (!ok) return false;
  ScriptString* s = makeString(cx, out);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

bool arrayToSource(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  return arrayJoin(cx, obj, u", ", true, rval);
}

bool arrayToString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  bool literal = cx->version == SCRIPT_VERSION_1_2;
  return arrayJoin(cx, obj, literal ? u", " : u",", literal, rval);
}

bool arrayJoinNative(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::u16string sep = u",";
  if (argc && !js_IsVoid(argv[0])) {
    ScriptString* s = js_ConvertToString(cx, argv[0]);
    if (!s) return false;
    argv[0] = js_StringValue(s);
    sep.assign(reinterpret_cast<const char16_t*>(s->chars), s->length);
  }
  return arrayJoin(cx, obj, sep, false, rval);
}

// A sparse array swaps only what exists: an element facing a hole moves
// there and leaves a hole, as the pairs facing two holes stay.
bool reverseSparse(ScriptContext* cx, ScriptObject* obj, uint32_t len, const std::vector<uint32_t>& present) {
  std::vector<uint32_t> lows;
  lows.reserve(present.size());
  for (uint32_t k : present) lows.push_back(std::min(k, len - 1 - k));
  std::sort(lows.begin(), lows.end());
  lows.erase(std::unique(lows.begin(), lows.end()), lows.end());
  for (size_t n = 0; n < lows.size(); ++n) {
    uint32_t lo = lows[n], hi = len - 1 - lows[n];
    if (lo == hi) continue;
    bool hasLo, hasHi;
    ScriptValue a, b;
    if (!mayGoOn(cx, uint32_t(n)) || !hasIndex(cx, obj, lo, &hasLo) || !hasIndex(cx, obj, hi, &hasHi) ||
        !getIndex(cx, obj, lo, &a) || !getIndex(cx, obj, hi, &b))
      return false;
    if (hasHi && !setIndex(cx, obj, lo, b)) return false;
    if (hasLo && !setIndex(cx, obj, hi, a)) return false;
    if (hasLo != hasHi && !deleteIndex(cx, obj, hasLo ? lo : hi)) return false;
  }
  return true;
}

// Holes read as void, so the swap makes them real void elements; that is
// what the generic property operations give.
bool arrayReverse(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  // Over a length near 2^32 with few elements the walk took minutes and
  // made every hole a property.
  if (std::vector<uint32_t> present; sparseIndexes(obj, len, &present)) {
    if (!reverseSparse(cx, obj, len, present)) return false;
    *rval = js_ObjectValue(obj);
    return true;
  }
  for (uint32_t i = 0; i < len / 2; ++i) {
    ScriptValue a, b;
    if (!mayGoOn(cx, i) || !getIndex(cx, obj, i, &a) || !getIndex(cx, obj, len - 1 - i, &b) ||
        !setIndex(cx, obj, i, b) || !setIndex(cx, obj, len - 1 - i, a))
      return false;
  }
  *rval = js_ObjectValue(obj);
  return true;
}

bool arrayPush(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  for (unsigned i = 0; i < argc; ++i)
    if (!setIndex(cx, obj, len + i, argv[i])) return false;
  double newlen = double(len) + argc;
  if (cx->version == SCRIPT_VERSION_1_2) *rval = argc ? argv[argc - 1] : SCRIPT_VOID;
  else if (!js_MakeNumberValue(cx, newlen, rval)) return false;
  ScriptValue lv;
  return js_MakeNumberValue(cx, newlen, &lv) && js_SetProperty(cx, obj, lengthId(cx), &lv);
}

bool arrayPop(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  if (len) {
    --len;
    if (!getIndex(cx, obj, len, rval) || !deleteIndex(cx, obj, len)) return false;
  }
  return js_WriteArrayLength(cx, obj, len);
}

bool arrayShift(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  if (len) {
    --len;
    if (!getIndex(cx, obj, 0, rval)) return false;
    for (uint32_t i = 1; i <= len; ++i) {
      ScriptValue v;
      if (!mayGoOn(cx, i) || !getIndex(cx, obj, i, &v) || !setIndex(cx, obj, i - 1, v)) return false;
    }
    if (!deleteIndex(cx, obj, len)) return false;
  }
  return js_WriteArrayLength(cx, obj, len);
}

bool arrayUnshift(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  if (argc) {
    for (uint32_t i = len; i-- > 0;) {
      ScriptValue v;
      if (!mayGoOn(cx, i) || !getIndex(cx, obj, i, &v) || !setIndex(cx, obj, i + argc, v)) return false;
    }
    for (unsigned i = 0; i < argc; ++i)
      if (!setIndex(cx, obj, i, argv[i])) return false;
    len += argc;
    if (!js_WriteArrayLength(cx, obj, len)) return false;
  }
  return js_MakeNumberValue(cx, len, rval);
}

bool clampIndex(ScriptContext* cx, ScriptValue v, uint32_t len, uint32_t* out) {
  double d;
  if (!js_ConvertToNumber(cx, v, &d)) return false;
  d = js_CutToInteger(d);
  if (d < 0) {
    d += len;
    if (d < 0) d = 0;
  } else if (d > len) {
    d = len;
  }
  *out = uint32_t(d);
  return true;
}

bool arraySplice(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc == 0) return true;
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  uint32_t begin;
  if (!clampIndex(cx, argv[0], len, &begin)) return false;
  uint32_t count = len - begin;
  if (argc > 1) {
    double d;
    if (!js_ConvertToNumber(cx, argv[1], &d)) return false;
    d = js_CutToInteger(d);
    if (d < 0) d = 0;
    if (d < count) count = uint32_t(d);
  }
  unsigned nitems = argc > 2 ? argc - 2 : 0;
  ScriptValue* items = argv + 2;
  if (cx->version == SCRIPT_VERSION_1_2 && count <= 1) {
    if (count == 1 && !getIndex(cx, obj, begin, rval)) return false;
  } else {
    // A count near 2^32 over a sparse array: refused as the memory it
    // would take, not thrown out of the engine.
    std::vector<ScriptValue> removed;
    if (uint64_t(count) * sizeof(ScriptValue) > cx->runtime->gcCeilingBytes) {
      js_ReportNoMemory(cx);
      return false;
    }
    try {
      removed.resize(count);
    } catch (const std::bad_alloc&) {
      js_ReportNoMemory(cx);
      return false;
    }
    for (uint32_t i = 0; i < count; ++i)
      if (!mayGoOn(cx, i) || !getIndex(cx, obj, begin + i, &removed[i])) return false;
    ScriptObject* out = js_NewArray(cx, count, removed.data());
    if (!out) return false;
    *rval = js_ObjectValue(out);
  }
  uint32_t tail = begin + count;
  if (nitems > count) {
    uint32_t delta = nitems - count;
    for (uint32_t i = len; i-- > tail;) {
      ScriptValue v;
      if (!mayGoOn(cx, i) || !getIndex(cx, obj, i, &v) || !setIndex(cx, obj, i + delta, v)) return false;
    }
  } else if (nitems < count) {
    uint32_t delta = count - nitems;
    for (uint32_t i = tail; i < len; ++i) {
      ScriptValue v;
      if (!mayGoOn(cx, i) || !getIndex(cx, obj, i, &v) || !setIndex(cx, obj, i - delta, v)) return false;
    }
  }
  for (unsigned i = 0; i < nitems; ++i)
    if (!setIndex(cx, obj, begin + i, items[i])) return false;
  return js_WriteArrayLength(cx, obj, len + nitems - count);
}

// More values than the runtime may ever hold (a length near 2^32 over a
// sparse array) are refused as the memory they would take; the vector
// threw out of the engine and ended the program.
bool roomFor(ScriptContext* cx, size_t held, uint64_t more, size_t each) {
  if ((uint64_t(held) + more) * each <= cx->runtime->gcCeilingBytes) return true;
  js_ReportNoMemory(cx);
  return false;
}

bool appendAll(ScriptContext* cx, ScriptObject* src, uint32_t n, std::vector<ScriptValue>* out) {
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v;
    if (!mayGoOn(cx, i) || !getIndex(cx, src, i, &v)) return false;
    out->push_back(v);
  }
  return true;
}

// Values with their index in a new array, for one with holes.
using Placed = std::vector<std::pair<uint64_t, ScriptValue>>;

// Elements begin to end - 1 of src placed from at on: every index of a
// dense source (holes read as void), only the present ones of a sparse one
// (its holes stay holes).
bool placeRange(ScriptContext* cx, ScriptObject* src, uint32_t begin, uint32_t end, uint64_t at,
                const std::vector<uint32_t>* present, Placed* out) {
  if (!roomFor(cx, out->size(), present ? present->size() : end - begin, sizeof(Placed::value_type))) return false;
  try {
    if (present) {
      for (size_t n = 0; n < present->size(); ++n) {
        uint32_t k = (*present)[n];
        ScriptValue v;
        if (k < begin || k >= end) continue;
        if (!mayGoOn(cx, uint32_t(n)) || !getIndex(cx, src, k, &v)) return false;
        out->emplace_back(at + (k - begin), v);
      }
      return true;
    }
    for (uint32_t i = begin; i < end; ++i) {
      ScriptValue v;
      if (!mayGoOn(cx, i) || !getIndex(cx, src, i, &v)) return false;
      out->emplace_back(at + (i - begin), v);
    }
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return false;
  }
  return true;
}

// A new array of the placed values and the given length.
bool makePlaced(ScriptContext* cx, uint64_t length, const Placed& placed, ScriptValue* rval) {
  if (length > UINT32_MAX) {
    js_ReportNoMemory(cx);
    return false;
  }
  // The collector does not scan the vector.
  cx->gcDisabled++;
  ScriptObject* out = js_NewArray(cx, 0, nullptr);
  bool ok = out != nullptr;
  for (size_t i = 0; ok && i < placed.size(); ++i) {
    ScriptPropertyId id;
    ok = js_IndexToId(cx, uint32_t(placed[i].first), &id) &&
         js_NativeDefine(cx, out, id, placed[i].second, nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr);
  }
  ok = ok && js_SetArrayElements(cx, out, uint32_t(length), nullptr);
  cx->gcDisabled--;
  if (ok) *rval = js_ObjectValue(out);
  return ok;
}

bool arrayConcat(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // The receiver and the arguments: each an object with a length, whose
  // elements are copied, or a single value.
  struct Piece {
    ScriptValue v;
    bool arrayLike;
    uint32_t n;
    bool sparse;
    std::vector<uint32_t> present;
  };
  std::vector<Piece> pieces(argc + 1);
  bool anySparse = false;
  for (unsigned i = 0; i <= argc; ++i) {
    Piece& p = pieces[i];
    p.v = i ? argv[i - 1] : js_ObjectValue(obj);
    p.arrayLike = js_IsObject(p.v) && !js_IsNull(p.v) && js_ProbeArrayLength(cx, js_ValueToObject(p.v), &p.n);
    p.sparse = p.arrayLike && sparseIndexes(js_ValueToObject(p.v), p.n, &p.present);
    anySparse = anySparse || p.sparse;
  }
  // A sparse one keeps its holes in the result.
  if (anySparse) {
    Placed placed;
    uint64_t at = 0;
    for (Piece& p : pieces) {
      if (p.arrayLike) {
        if (!placeRange(cx, js_ValueToObject(p.v), 0, p.n, at, p.sparse ? &p.present : nullptr, &placed)) return false;
        at += p.n;
        continue;
      }
      try {
        placed.emplace_back(at++, p.v);
      } catch (const std::bad_alloc&) {
        js_ReportNoMemory(cx);
        return false;
      }
    }
    return makePlaced(cx, at, placed, rval);
  }
  uint64_t total = 0;
  for (const Piece& p : pieces) total += p.arrayLike ? p.n : 1;
  std::vector<ScriptValue> elems;
  if (total > UINT32_MAX || !roomFor(cx, 0, total, sizeof(ScriptValue))) {
    if (total > UINT32_MAX) js_ReportNoMemory(cx);
    return false;
  }
  try {
    elems.reserve(total);
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return false;
  }
  for (Piece& p : pieces) {
    if (!p.arrayLike) elems.push_back(p.v);
    else if (!appendAll(cx, js_ValueToObject(p.v), p.n, &elems)) return false;
  }
  // The collector does not scan the vector: make the array without
  // allowing a collection in between.
  cx->gcDisabled++;
  ScriptObject* out = js_NewArray(cx, uint32_t(elems.size()), elems.data());
  cx->gcDisabled--;
  if (!out) return false;
  *rval = js_ObjectValue(out);
  return true;
}

bool arraySlice(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  uint32_t begin = 0, end = len;
  if (argc > 0 && !clampIndex(cx, argv[0], len, &begin)) return false;
  if (argc > 1 && !clampIndex(cx, argv[1], len, &end)) return false;
  if (begin >= end) end = begin;
  // Of a sparse array a range with few of its elements keeps its holes.
  std::vector<uint32_t> present;
  if (end - begin > kSparseLength && sparseIndexes(obj, end, &present)) {
    size_t inRange = present.end() - std::lower_bound(present.begin(), present.end(), begin);
    if (uint64_t(inRange) * 4 < end - begin) {
      Placed placed;
      return placeRange(cx, obj, begin, end, 0, &present, &placed) && makePlaced(cx, end - begin, placed, rval);
    }
  }
  std::vector<ScriptValue> elems;
  if (!roomFor(cx, 0, end - begin, sizeof(ScriptValue))) return false;
  try {
    elems.reserve(end - begin);
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return false;
  }
  for (uint32_t i = begin; i < end; ++i) {
    ScriptValue v;
    if (!mayGoOn(cx, i) || !getIndex(cx, obj, i, &v)) return false;
    elems.push_back(v);
  }
  cx->gcDisabled++;
  ScriptObject* out = js_NewArray(cx, uint32_t(elems.size()), elems.data());
  cx->gcDisabled--;
  if (!out) return false;
  *rval = js_ObjectValue(out);
  return true;
}

struct SortState {
  ScriptContext* cx;
  ScriptValue fval;
  ScriptObject* thisp;
  uint32_t compares;
};

bool compareValues(void* closure, const void* pa, const void* pb, int* result) {
  auto* st = static_cast<SortState*>(closure);
  ScriptContext* cx = st->cx;
  // Many equal elements take the quicksort quadratic: billions of
  // comparisons, which the Stop must reach.
  if (!mayGoOn(cx, st->compares++)) return false;
  ScriptValue a = *static_cast<const ScriptValue*>(pa);
  ScriptValue b = *static_cast<const ScriptValue*>(pb);
  if (!js_IsVoid(st->fval)) {
    ScriptValue args[2] = {a, b};
    ScriptValue r;
    double d;
    if (!js_CallValueFromNative(cx, st->thisp, st->fval, 2, args, &r)) return false;
    // Comparators mostly answer a difference of integers.
    if (js_IsInt(r)) {
      int32_t i = js_ValueToInt(r);
      *result = (i > 0) - (i < 0);
      return true;
    }
    if (!js_ConvertToNumber(cx, r, &d)) return false;
    *result = (std::isnan(d) || d == 0) ? 0 : (d > 0 ? 1 : -1);
    return true;
  }
  if (a == b) {
    *result = 0;
    return true;
  }
  if (js_IsVoid(a) || js_IsVoid(b)) {
    *result = js_IsVoid(a) ? 1 : -1;
    return true;
  }
  ScriptString* sa = js_ConvertToString(cx, a);
  if (!sa) return false;
  ScriptString* sb = js_ConvertToString(cx, b);
  if (!sb) return false;
  *result = js_StringOrder(sa, sb);
  return true;
}

bool arraySort(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  SortState st{cx, SCRIPT_VOID, nullptr, 0};
  if (argc > 0) {
    if (!js_IsObject(argv[0]) || js_IsNull(argv[0])) {
      js_ReportFailure(cx, "invalid Array.prototype.sort argument");
      return false;
    }
    st.fval = argv[0];
    st.thisp = js_GetParent(js_ValueToObject(argv[0]));
  }
  uint32_t len;
  if (!js_ArrayLength(cx, obj, &len)) return false;
  // A sparse array sorts what exists: those values come first and its
  // other indexes are left holes, not made void elements.
  std::vector<uint32_t> present;
  bool sparse = sparseIndexes(obj, len, &present);
  uint32_t count = sparse ? uint32_t(present.size()) : len;
  // Every element at once, past what the runtime may ever hold (a sparse
  // length near 2^32): refused as such, whatever the system would lend.
  if ((uint64_t(count) + 1) * sizeof(ScriptValue) > cx->runtime->gcCeilingBytes) {
    js_ReportNoMemory(cx);
    return false;
  }
  auto* vec = static_cast<ScriptValue*>(js_ContextAlloc(cx, (size_t(count) + 1) * sizeof(ScriptValue)));
  if (!vec) return false;
  bool ok = true;
  for (uint32_t i = 0; ok && i < count; ++i) ok = mayGoOn(cx, i) && getIndex(cx, obj, sparse ? present[i] : i, &vec[i]);
  // Element values live only in the vector while comparators run; pin it.
  bool pinned = false;
  for (uint32_t i = 0; ok && i < count; ++i)
    if (js_IsThingValue(vec[i])) pinned = true;
  if (pinned) cx->gcDisabled++;
  if (ok) ok = js_SortVector(cx, vec, count, sizeof(ScriptValue), compareValues, &st);
  if (ok && sparse) {
    for (size_t i = 0; ok && i < present.size(); ++i)
      if (present[i] >= count) ok = deleteIndex(cx, obj, present[i]);
    // The sorted values define elements from 0, then the length as it was.
    ok = ok && js_SetArrayElements(cx, obj, count, vec) && js_SetArrayElements(cx, obj, len, nullptr);
  } else if (ok) {
    ok = js_SetArrayElements(cx, obj, len, vec);
  }
  if (pinned) cx->gcDisabled--;
  js_ContextFree(cx, vec);
  if (ok) *rval = js_ObjectValue(obj);
  return ok;
}

bool arrayConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!(cx->fp && cx->fp->constructing && obj && js_GetClass(obj) == &js_ArrayClass)) {
    obj = js_MakeObject(cx, &js_ArrayClass, nullptr, nullptr);
    if (!obj) return false;
  }
  *rval = js_ObjectValue(obj);
  if (argc == 0) return js_SetArrayElements(cx, obj, 0, nullptr);
  if (cx->version != SCRIPT_VERSION_1_2 && argc == 1 && js_IsNumber(argv[0])) {
    uint32_t n;
    if (!toUint32Length(cx, argv[0], &n)) return false;
    return js_SetArrayElements(cx, obj, n, nullptr);
  }
  return js_SetArrayElements(cx, obj, argc, argv);
}

const ScriptFunctionSpec kArrayMethods[] = {
    {"toSource", arrayToSource, 0, 0, 0}, {"toString", arrayToString, 0, 0, 0}, {"join", arrayJoinNative, 1, 0, 0},
    {"reverse", arrayReverse, 0, 0, 0},   {"sort", arraySort, 1, 0, 0},         {"push", arrayPush, 1, 0, 0},
    {"pop", arrayPop, 0, 0, 0},           {"shift", arrayShift, 0, 0, 0},       {"unshift", arrayUnshift, 1, 0, 0},
    {"splice", arraySplice, 1, 0, 0},     {"concat", arrayConcat, 0, 0, 0},     {"slice", arraySlice, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// Quicksort over elements of any size; the first element of a range is the
// pivot. Not stable.
bool quicksort(char* base, size_t lo, size_t hi, size_t es, char* pivot, ScriptSortCompare cmp, void* closure) {
  while (lo < hi) {
    std::memcpy(pivot, base + lo * es, es);
    size_t i = lo, j = hi;
    int r;
    while (i < j) {
      for (;;) {
        if (i >= j) break;
        if (!cmp(closure, base + j * es, pivot, &r)) return false;
        if (r <= 0) break;
        --j;
      }
      if (i < j) {
        std::memcpy(base + i * es, base + j * es, es);
        ++i;
      }
      for (;;) {
        if (i >= j) break;
        if (!cmp(closure, base + i * es, pivot, &r)) return false;
        if (r > 0) break;
        ++i;
      }
      if (i < j) {
        std::memcpy(base + j * es, base + i * es, es);
        --j;
      }
    }
    std::memcpy(base + i * es, pivot, es);
    // Recurse into the smaller side, loop on the larger.
    if (i - lo < hi - i) {
      if (i > lo && !quicksort(base, lo, i - 1, es, pivot, cmp, closure)) return false;
      lo = i + 1;
    } else {
      if (!quicksort(base, i + 1, hi, es, pivot, cmp, closure)) return false;
      if (i == 0) break;
      hi = i - 1;
    }
  }
  return true;
}

}  // namespace

const ScriptClass js_ArrayClass = {
    "Array",
    0,
    indexHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    arrayConvert,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool js_IndexToId(ScriptContext* cx, uint32_t index, ScriptPropertyId* idp) {
  if (index <= uint32_t(SCRIPT_INT_MAX)) {
    *idp = js_IntToId(int32_t(index));
    return true;
  }
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u", index);
  ScriptAtom* atom = js_AtomForBytes(cx, buf, size_t(n), 0);
  if (!atom) return false;
  *idp = js_AtomToId(atom);
  return true;
}

bool js_ArrayIndexBelowLength(ScriptContext* cx, ScriptObject* obj, uint32_t index) {
  // The length is an array's first property unless something defined it
  // afresh; anywhere else the answer is left to the long way.
  const ScriptScopeProperty* prop = plainLengthRecord(cx, obj);
  if (!prop) return false;
  ScriptValue v = obj->slots[prop->slot];
  return js_IsInt(v) && index < uint32_t(js_ValueToInt(v));
}

bool js_SetArrayElements(ScriptContext* cx, ScriptObject* obj, uint32_t count, ScriptValue* vector) {
  ScriptValue lv;
  if (!js_MakeNumberValue(cx, count, &lv) ||
      !js_NativeDefine(cx, obj, lengthId(cx), lv, lengthGetter, lengthSetter, SCRIPT_PROP_PERMANENT, nullptr))
    return false;
  if (!vector) return true;
  for (uint32_t i = 0; i < count; ++i) {
    ScriptPropertyId id;
    if (!mayGoOn(cx, i) || !js_IndexToId(cx, i, &id) ||
        !js_NativeDefine(cx, obj, id, vector[i], nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr))
      return false;
  }
  return true;
}

ScriptObject* js_NewArray(ScriptContext* cx, uint32_t count, ScriptValue* vector) {
  ScriptObject* obj = js_MakeObject(cx, &js_ArrayClass, nullptr, nullptr);
  if (!obj) return nullptr;
  if (!js_SetArrayElements(cx, obj, count, vector)) {
    cx->newborn[0] = nullptr;
    return nullptr;
  }
  return obj;
}

bool js_ArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp) {
  ScriptValue v;
  return readLength(cx, obj, &v) && toUint32Length(cx, v, lengthp);
}

bool js_WriteArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t length) {
  ScriptValue v;
  return js_MakeNumberValue(cx, length, &v) && js_SetProperty(cx, obj, lengthId(cx), &v);
}

bool js_ProbeArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp) {
  ScriptErrorReporter old = js_InstallErrorReporter(cx, nullptr);
  ScriptValue v;
  bool ok = js_GetProperty(cx, obj, lengthId(cx), &v);
  js_InstallErrorReporter(cx, old);
  if (!ok || !js_IsNumber(v)) return false;
  return toUint32Length(cx, v, lengthp);
}

bool js_SortVector(ScriptContext* cx, void* vector, size_t count, size_t elsize, ScriptSortCompare cmp, void* closure) {
  char* pivot = static_cast<char*>(std::malloc(elsize));
  if (!pivot) {
    js_ReportFailure(cx, "out of memory");
    return false;
  }
  bool ok = count < 2 || quicksort(static_cast<char*>(vector), 0, count - 1, elsize, pivot, cmp, closure);
  std::free(pivot);
  return ok;
}

ScriptObject* js_SetUpArrayClass(ScriptContext* cx, ScriptObject* global) {
  ScriptObject* proto =
      js_SetUpClass(cx, global, nullptr, &js_ArrayClass, arrayConstructor, 1, nullptr, kArrayMethods, nullptr, nullptr);
  if (!proto || !js_SetArrayElements(cx, proto, 0, nullptr)) return nullptr;
  return proto;
}
