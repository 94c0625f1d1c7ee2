// The String class: String objects and their hooks, the constructor with
// fromCharCode, the prototype methods (slicing, case mapping, searching, the
// pattern methods over regular expressions, the HTML tag methods) and the
// global escape and unescape.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "script/jsapi.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsregexp.h"
#include "script/jsstr.h"

namespace {

using U16 = std::u16string;

// Negative, so it cannot be mistaken for a character index, which strResolve takes as an integer
// id of 0 or more.
constexpr int8_t kLengthTinyId = -1;

bool inPerlVersions(ScriptContext* cx) { return cx->version >= 100 && cx->version < 130; }

ScriptString* makeString(ScriptContext* cx, const char16_t* s, size_t n) {
  return js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(s), n, 0);
}
ScriptString* makeString(ScriptContext* cx, const U16& s) { return makeString(cx, s.data(), s.size()); }

// Leaves *rval alone on failure, which js_MakeStringCopy has already reported.
bool setString(ScriptContext* cx, const U16& s, ScriptValue* rval) {
  ScriptString* str = makeString(cx, s);
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

// A text that grows outside the collector's view is held to the runtime's
// limit for strings as it doubles, not only once it becomes one (it may
// have outgrown the machine by then).
bool growthFits(ScriptContext* cx, const U16& out, size_t* checkAt) {
  // Example: from 4096, a text of 5000 units is checked as 10002 bytes and next at 10000 units, so
  // the costly check runs once per doubling, not at each append.
  if (out.size() < *checkAt) return true;
  if (!js_StringBytesFit(cx, (out.size() + 1) * sizeof(ScriptChar))) return false;
  *checkAt = out.size() * 2;
  return true;
}

// Needs begin <= end <= the length; the callers clamp first. The piece is a copy, so it does not
// keep the long string alive.
bool setSub(ScriptContext* cx, ScriptString* str, size_t begin, size_t end, ScriptValue* rval) {
  ScriptString* s = js_MakeStringCopy(cx, str->chars + begin, end - begin, 0);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

const char16_t* chars16(const ScriptString* s) { return reinterpret_cast<const char16_t*>(s->chars); }

// This value as a string, kept in the this slot for the collector.
ScriptString* thisString(ScriptContext* cx, ScriptValue* argv) {
  // Writing the string back also keeps a converted one reachable while later arguments are
  // converted, which can run script and collect.
  ScriptString* s = js_ConvertToString(cx, argv[-1]);
  if (s) argv[-1] = js_StringValue(s);
  return s;
}

bool intArg(ScriptContext* cx, ScriptValue v, double* dp) {
  if (!js_ConvertToNumber(cx, v, dp)) return false;
  *dp = js_CutToInteger(*dp);
  return true;
}

// Example: for length 5, -2 gives 0, 9 gives 5 and infinity gives 5, so the result can be cast to
// size_t.
double clampTo(double d, double length) { return d < 0 ? 0 : (d > length ? length : d); }

// ---- Class hooks ----------------------------------------------------------------

ScriptString* heldString(ScriptObject* obj) {
  // Null when the private slot holds no string; each hook and method that calls this has its own
  // answer for that.
  ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
  return js_IsString(v) ? js_ValueToString(v) : nullptr;
}

// A refused deletion is told through *vp. Returning false would mean that the hook itself failed.
bool strDelProperty(ScriptContext* cx, ScriptObject*, ScriptValue id, ScriptValue* vp) {
  if ((js_IsInt(id) && js_ValueToInt(id) == kLengthTinyId) ||
      (js_IsString(id) && id == js_AtomKey(cx->runtime->atomState.lengthAtom)))
    *vp = SCRIPT_FALSE;
  return true;
}

bool strGetProperty(ScriptContext*, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (js_IsInt(id) && js_ValueToInt(id) == kLengthTinyId) {
    // The length is read from the held string at each access, so no stored copy can disagree with
    // it.
    if (ScriptString* s = heldString(obj)) *vp = js_IntValue(int32_t(s->length));
  }
  return true;
}

// Makes the i-th unit a one-unit string property that script can neither change nor delete. The
// caller must have checked that i is below the length.
bool defineIndex(ScriptContext* cx, ScriptObject* obj, ScriptString* s, uint32_t i) {
  ScriptString* unit = js_MakeStringCopy(cx, s->chars + i, 1, 0);
  return unit && js_DefineProperty(cx, obj, js_IntToId(int32_t(i)), js_StringValue(unit), nullptr, nullptr,
                                   SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr);
}

// Index properties come into being only when looked up, so a listing of the object has to define
// them all first.
bool strEnumerate(ScriptContext* cx, ScriptObject* obj) {
  ScriptString* s = heldString(obj);
  if (!s) return true;
  ScriptValue sv = js_StringValue(s);
  // The string is held across the allocations that defineIndex makes. The loop stops at a failure
  // without returning, so the unlock below runs on both paths.
  if (!js_LockValueThing(cx, sv)) return false;
  bool ok = true;
  for (uint32_t i = 0; ok && i < s->length; ++i) ok = defineIndex(cx, obj, s, i);
  js_UnlockValueThing(cx, sv);
  return ok;
}

// Defines one index property at its first lookup. Returning true without defining means there is
// nothing here: for "abc" ids 0 to 2 are defined, 3 and -1 are not.
bool strResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  ScriptString* s = heldString(obj);
  if (!s || !js_IsInt(id)) return true;
  int32_t i = js_ValueToInt(id);
  if (i < 0 || uint32_t(i) >= s->length) return true;
  return defineIndex(cx, obj, s, uint32_t(i));
}

// ---- escape and unescape --------------------------------------------------------

// Bit 1 and bit 2: the 65 URL-safe characters; bit 4 adds "+" and "/".
uint8_t escapeBits(ScriptChar c) {
  if (c >= 128) return 0;
  // 7 sets all three bits, so these units pass under any mask but 0. "+" and "/" pass only under a
  // mask that includes 4, as the default 7 does.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' || c == '.' ||
      c == '@' || c == '_')
    return 7;
  if (c == '+' || c == '/') return 4;
  return 0;
}

// By default "a b" gives "a%20b", unit 0xE9 gives "%E9" and 0x0141 gives "%u0141". With mask 2 a
// space becomes "+", so "a b" gives "a+b".
bool strEscape(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* str = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!str) return false;
  // Kept in its slot because converting the mask below can run script, and str is read afterwards.
  if (argc) argv[0] = js_StringValue(str);
  int mask = 7;
  if (argc > 1) {
    double d;
    if (!js_ConvertToNumber(cx, argv[1], &d)) return false;
    // The mask must be a whole number from 0 to 7; anything else is an error, not cut to fit.
    if (std::isnan(d) || std::isinf(d) || d != std::floor(d) || d < 0 || d > 7) {
      double cut = std::isnan(d) || std::isinf(d) ? 0 : js_CutToInteger(d);
      js_ReportFailure(cx, "invalid string escape mask %x", unsigned(int64_t(cut)));
      return false;
    }
    mask = int(d);
  }
  static const char kHex[] = "0123456789ABCDEF";
  // The first pass adds up the exact length so that out is reserved once. Its cases must match
  // those of the second pass in kind and order.
  size_t n = 0;
  for (uint32_t i = 0; i < str->length; ++i) {
    ScriptChar c = str->chars[i];
    if (escapeBits(c) & mask) n += 1;
    else if (c > 255) n += 6;
    else if (mask == 2 && c == ' ') n += 1;
    else n += 3;
  }
  U16 out;
  out.reserve(n);
  for (uint32_t i = 0; i < str->length; ++i) {
    ScriptChar c = str->chars[i];
    if (escapeBits(c) & mask) {
      out += char16_t(c);
    } else if (c > 255) {
      out += u"%u";
      // Shifts of 12, 8, 4 and 0 give four digits, highest first, with leading zeros kept.
      for (int k = 3; k >= 0; --k) out += char16_t(kHex[(c >> (4 * k)) & 15]);
    } else if (mask == 2 && c == ' ') {
      out += u'+';
    } else {
      out += u'%';
      out += char16_t(kHex[c >> 4]);
      out += char16_t(kHex[c & 15]);
    }
  }
  return setString(cx, out, rval);
}

// The -1 must be tested for before the value is used in arithmetic, as strUnescape does for each
// digit.
int hexValue(ScriptChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is not an error: its "%" is copied and the scan goes on with the next unit.
// So "%41%u0042%zz" gives "AB%zz".
bool strUnescape(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* str = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!str) return false;
  if (argc) argv[0] = js_StringValue(str);
  const ScriptChar* c = str->chars;
  size_t len = str->length;
  U16 out;
  for (size_t i = 0; i < len;) {
    if (c[i] == '%') {
      // i + 2 < len means both digits exist, so "%4" at the end of the text stays as it is. "%u"
      // falls through to the next test because u is not a hex digit.
      if (i + 2 < len && hexValue(c[i + 1]) >= 0 && hexValue(c[i + 2]) >= 0) {
        out += char16_t(hexValue(c[i + 1]) * 16 + hexValue(c[i + 2]));
        i += 3;
        continue;
      }
      if (i + 5 < len && c[i + 1] == 'u' && hexValue(c[i + 2]) >= 0 && hexValue(c[i + 3]) >= 0 &&
          hexValue(c[i + 4]) >= 0 && hexValue(c[i + 5]) >= 0) {
        out += char16_t((hexValue(c[i + 2]) << 12) | (hexValue(c[i + 3]) << 8) | (hexValue(c[i + 4]) << 4) |
                        hexValue(c[i + 5]));
        i += 6;
        continue;
      }
    }
    out += char16_t(c[i]);
    ++i;
  }
  return setString(cx, out, rval);
}

// ---- Constructor ------------------------------------------------------------------

bool stringConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s;
  if (argc) {
    s = js_ConvertToString(cx, argv[0]);
    if (!s) return false;
  } else {
    s = cx->runtime->emptyString;
  }
  // Under new, the string goes into the new object's private slot and *rval is left alone; a plain
  // call returns the primitive string.
  if (cx->fp && cx->fp->constructing && obj && js_GetClass(obj) == &js_StringClass) {
    obj->slots[SCRIPT_SLOT_PRIVATE] = js_StringValue(s);
    return true;
  }
  *rval = js_StringValue(s);
  return true;
}

bool strFromCharCode(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // A single code goes through js_UnitString, which shares one string for each unit below 128 and
  // so allocates nothing for most plain text.
  if (argc == 1) {
    uint16_t u;
    if (!js_ConvertToUint16(cx, argv[0], &u)) return false;
    ScriptString* str = js_UnitString(cx, u);
    if (!str) return false;
    *rval = js_StringValue(str);
    return true;
  }
  U16 out;
  for (unsigned i = 0; i < argc; ++i) {
    uint16_t u;
    // Codes are taken modulo 65536: 65601 gives 65, "A".
    if (!js_ConvertToUint16(cx, argv[i], &u)) return false;
    out += char16_t(u);
  }
  return setString(cx, out, rval);
}

// ---- Prototype: String-object methods ---------------------------------------

bool strQuote(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  ScriptString* q = js_QuoteAsString(cx, s, '"');
  if (!q) return false;
  *rval = js_StringValue(q);
  return true;
}

bool strToSource(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // The class must be checked before the private slot is read, since another class may keep
  // something else there.
  if (!js_CheckClassOf(cx, obj, &js_StringClass, argv)) return false;
  ScriptString* s = heldString(obj);
  if (!s) return js_ObjectToSource(cx, obj, argc, argv, rval);
  ScriptString* q = js_QuoteAsString(cx, s, '"');
  if (!q) return false;
  // Builds (new String("abc")) for an object holding abc; the inner quotes and their escapes come
  // from js_QuoteAsString.
  U16 out = u"(new String(";
  out.append(chars16(q), q->length);
  out += u"))";
  return setString(cx, out, rval);
}

bool strToString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_StringClass, argv)) return false;
  ScriptString* s = heldString(obj);
  // Without a held string the object answers as a plain one does, as in strToSource.
  if (!s) return js_ObjectToString(cx, obj, argc, argv, rval);
  *rval = js_StringValue(s);
  return true;
}

bool strValueOf(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_StringClass, argv)) return false;
  *rval = obj->slots[SCRIPT_SLOT_PRIVATE];
  return true;
}

// ---- Prototype: slicing and case -------------------------------------------------

bool strSubstring(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // All bounds are worked out as doubles and clamped before the cast to size_t, so huge or
  // infinite arguments are harmless there.
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  if (argc == 0) {
    *rval = js_StringValue(s);
    return true;
  }
  double len = s->length, a, b = len;
  if (!intArg(cx, argv[0], &a)) return false;
  a = clampTo(a, len);
  if (argc > 1) {
    if (!intArg(cx, argv[1], &b)) return false;
    b = clampTo(b, len);
  }
  // For "hello" with 3 and 1, the bounds are swapped and give "el"; under version 1.2 the end is
  // moved to the start and the result is empty.
  if (a > b) {
    if (cx->version == SCRIPT_VERSION_1_2) b = a;
    else std::swap(a, b);
  }
  return setSub(cx, s, size_t(a), size_t(b), rval);
}

bool strSubstr(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  if (argc == 0) {
    *rval = js_StringValue(s);
    return true;
  }
  double len = s->length, a;
  if (!intArg(cx, argv[0], &a)) return false;
  // A negative start counts from the end, and one before the beginning becomes 0. Example: "hello"
  // with -3 and 2 starts at 2, ends at 4 and gives "ll".
  if (a < 0) {
    a += len;
    if (a < 0) a = 0;
  } else if (a > len) {
    a = len;
  }
  double end = len;
  if (argc > 1) {
    double n;
    if (!intArg(cx, argv[1], &n)) return false;
    // A negative count is taken as 0, so end cannot fall below a, as setSub requires.
    end = a + (n > 0 ? n : 0);
    if (end > len) end = len;
  }
  return setSub(cx, s, size_t(a), size_t(end), rval);
}

// Example for length 5: -2 gives 3, -9 gives 0 and 9 gives 5.
double sliceIndex(double d, double len) {
  if (d < 0) {
    d += len;
    return d < 0 ? 0 : d;
  }
  return d > len ? len : d;
}

bool strSlice(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  if (argc == 0) {
    *rval = js_StringValue(s);
    return true;
  }
  double len = s->length, a, b = len;
  if (!intArg(cx, argv[0], &a)) return false;
  a = sliceIndex(a, len);
  if (argc > 1) {
    if (!intArg(cx, argv[1], &b)) return false;
    b = sliceIndex(b, len);
  }
  // Crossed bounds give an empty string and are not swapped, unlike in strSubstring. "hello" with
  // 1 and -1 gives "ell"; with 3 and 1 it gives "".
  if (a > b) b = a;
  return setSub(cx, s, size_t(a), size_t(b), rval);
}

// Maps unit by unit, so the result has the length of the input; a letter whose other case needs
// two units cannot be expanded.
bool strCaseMap(ScriptContext* cx, ScriptValue* argv, ScriptValue* rval, bool upper) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  U16 out(chars16(s), s->length);
  for (char16_t& c : out) c = char16_t(upper ? js_UniToUpper(c) : js_UniToLower(c));
  return setString(cx, out, rval);
}

bool strToLowerCase(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue* argv, ScriptValue* rval) {
  return strCaseMap(cx, argv, rval, false);
}
bool strToUpperCase(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue* argv, ScriptValue* rval) {
  return strCaseMap(cx, argv, rval, true);
}

bool strCharAt(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  double p = 0;
  if (argc && !intArg(cx, argv[0], &p)) return false;
  // Tested while p is still a double, so the cast below sees only valid positions. An empty string
  // takes this path for any position.
  if (p < 0 || p >= s->length) {
    *rval = js_RuntimeEmptyString(cx);
    return true;
  }
  // Units below 128 come from the shared strings, so walking a text with charAt does not allocate
  // a string per step.
  ScriptString* unit = js_UnitString(cx, s->chars[size_t(p)]);
  if (!unit) return false;
  *rval = js_StringValue(unit);
  return true;
}

bool strCharCodeAt(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  double p = 0;
  if (argc && !intArg(cx, argv[0], &p)) return false;
  if (p < 0 || p >= s->length) {
    *rval = js_RuntimeNaN(cx);
    return true;
  }
  *rval = js_IntValue(s->chars[size_t(p)]);
  return true;
}

// Each argument's units are copied into out before the next one is converted, so script run by a
// later conversion cannot affect text already joined.
bool strConcat(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  U16 out(chars16(s), s->length);
  for (unsigned i = 0; i < argc; ++i) {
    ScriptString* a = js_ConvertToString(cx, argv[i]);
    if (!a) return false;
    argv[i] = js_StringValue(a);
    out.append(chars16(a), a->length);
  }
  return setString(cx, out, rval);
}

// ---- Prototype: searching ----------------------------------------------------------

// Knuth-Morris-Pratt over n units of a text for m of a pattern, each read
// through its accessor: the start of the first match or -1; -2 when the
// table does not fit.
template <typename Text, typename Pat>
long linearIndex(Text text, size_t n, Pat pat, size_t m) {
  // fail[i] is the length of the longest proper prefix of the pattern that also ends at unit i.
  // For "abab" the table is 0, 0, 1, 2. The pattern must have at least one unit.
  std::vector<uint32_t> fail;
  try {
    fail.resize(m);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k && pat(i) != pat(k)) k = fail[k - 1];
    if (pat(i) == pat(k)) ++k;
    fail[i] = uint32_t(k);
  }
  // i does not move back: on a mismatch only k falls, to the next shorter prefix that still fits.
  // The total work thus stays in proportion to n + m.
  for (size_t i = 0, k = 0; i < n; ++i) {
    while (k && text(i) != pat(k)) k = fail[k - 1];
    if (text(i) == pat(k)) ++k;
    // i is the last unit of the match, so it starts at i + 1 - m.
    if (k == m) return long(i + 1 - m);
  }
  return -1;
}

// Patterns longer than the skip table's reach: the plain search compares up
// to m units at each of n places, minutes for a long text and pattern that
// almost match everywhere, out of the Stop's reach.
constexpr size_t kLinearSearchFrom = 256;

long simpleIndex(const ScriptChar* text, size_t n, const ScriptChar* pat, size_t m, size_t from) {
  // The second test keeps n - from from wrapping; a pattern that does not fit behind from goes on
  // to the loop below, which then returns -1 at once.
  if (m >= kLinearSearchFrom && from + m <= n) {
    long r =
        linearIndex([text, from](size_t i) { return text[from + i]; }, n - from, [pat](size_t j) { return pat[j]; }, m);
    // The search saw the text from from on, so its result is shifted back. On -2 the plain search
    // does the work without the table.
    if (r != -2) return r < 0 ? -1 : long(from) + r;
  }
  for (size_t i = from; i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && text[i + k] == pat[k]) ++k;
    if (k == m) return long(i);
  }
  return -1;
}

// Skip-table search for patterns of 2 to 255 units over long texts; -2 when
// the pattern has a unit the byte table cannot hold.
long skipIndex(const ScriptChar* text, size_t n, const ScriptChar* pat, size_t m, size_t from) {
  uint8_t skip[256];
  // A unit that is not in the pattern lets it jump its whole length. m is at most 255, so each
  // distance fits a byte.
  std::memset(skip, int(m), sizeof skip);
  // The last unit is left out, so that each distance is at least 1 and the search advances. For
  // "abca" the table has a = 3, b = 2 and c = 1.
  for (size_t i = 0; i + 1 < m; ++i) {
    if (pat[i] > 255) return -2;
    skip[pat[i]] = uint8_t(m - 1 - i);
  }
  if (pat[m - 1] > 255) return -2;
  // k is the text position under the pattern's last unit; the comparison runs backward from there.
  for (size_t k = from + m - 1; k < n;) {
    size_t i = k, j = m - 1;
    while (text[i] == pat[j]) {
      if (j == 0) return long(i);
      --i;
      --j;
    }
    // The jump depends on the text unit at k, wherever the mismatch was. A unit above 255 cannot
    // be in this pattern, so the whole length is skipped.
    k += text[k] > 255 ? m : skip[text[k]];
  }
  return -1;
}

bool strIndexOf(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  ScriptString* pat = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!pat) return false;
  if (argc) argv[0] = js_StringValue(pat);
  double from = 0;
  if (argc > 1) {
    if (!intArg(cx, argv[1], &from)) return false;
    from = clampTo(from, s->length);
  }
  size_t m = pat->length;
  // An empty pattern is found where the search starts, after clamping: in "abc" from 9 the answer
  // is 3.
  if (m == 0) {
    *rval = js_IntValue(int32_t(from));
    return true;
  }
  // -2 stands for no answer yet. The skip table is tried for patterns of 2 to 255 units in texts
  // of 512 or more; otherwise, or when it gives up, simpleIndex decides.
  long r = -2;
  if (m >= 2 && m <= 255 && s->length >= 512) r = skipIndex(s->chars, s->length, pat->chars, m, size_t(from));
  if (r == -2) r = simpleIndex(s->chars, s->length, pat->chars, m, size_t(from));
  *rval = js_IntValue(int32_t(r));
  return true;
}

bool strLastIndexOf(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  ScriptString* pat = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!pat) return false;
  if (argc) argv[0] = js_StringValue(pat);
  long len = long(s->length), m = long(pat->length);
  // The last place where the whole pattern still fits; negative when it is longer than the text.
  long limit = len - m;
  long start;
  double d = NAN;
  if (argc > 1 && !js_ConvertToNumber(cx, argv[1], &d)) return false;
  // With no position, or one that is not a number, the search starts from the last possible place.
  if (argc < 2 || std::isnan(d)) {
    start = len < limit ? len : limit;
  } else {
    d = js_CutToInteger(d);
    start = d < 0 ? 0 : (d > double(limit) ? limit : long(d));
  }
  if (m == 0) {
    *rval = js_IntValue(int32_t(start));
    return true;
  }
  if (size_t(m) >= kLinearSearchFrom && start >= 0) {
    // The text read backward from the last place a match may start, for
    // the pattern read backward: the first match found is the last one.
    const ScriptChar* text = s->chars;
    const ScriptChar* p = pat->chars;
    // Example: start 1000 and m 300 read the text from 1299 down. A match at 40 in that order
    // covers units 1259 to 960, so it begins at 1000 - 40 = 960.
    long r = linearIndex([text, start, m](size_t i) { return text[size_t(start + m - 1) - i]; }, size_t(start + m),
                         [p, m](size_t j) { return p[size_t(m - 1) - j]; }, size_t(m));
    if (r != -2) {
      *rval = js_IntValue(int32_t(r < 0 ? -1 : start - r));
      return true;
    }
  }
  // Goes downward, so the first full match is the last one at or before start.
  for (long i = start; i >= 0; --i) {
    long k = 0;
    while (k < m && s->chars[i + k] == pat->chars[k]) ++k;
    if (k == m) {
      *rval = js_IntValue(int32_t(i));
      return true;
    }
  }
  *rval = js_IntValue(-1);
  return true;
}

// ---- Pattern methods -------------------------------------------------------------

// The expression of a pattern argument: a RegExp object's own, or one
// compiled from the argument's string (destroyed by the destructor).
struct Pattern {
  ScriptContext* cx;
  // Not owned when it comes from a RegExp object; only the expression compiled in init is disposed
  // of here.
  ScriptRegExp* re = nullptr;
  ScriptObject* owner = nullptr;  // the RegExp object whose expression re is
  bool temporary = false;
  explicit Pattern(ScriptContext* c) : cx(c) {}
  ~Pattern() {
    if (temporary && re) js_DisposeRegExp(cx, re);
  }
  // flagsIndex is the argument that may hold flags for a pattern given as text: 1 for match and
  // search, 2 for replace, where argument 1 is the replacement.
  bool init(unsigned argc, ScriptValue* argv, unsigned flagsIndex) {
    if (argc && js_IsObject(argv[0]) && !js_IsNull(argv[0])) {
      // An object that has no expression of its own goes on below and is converted to a string
      // like other values.
      if (ScriptRegExp* own = js_RegExpOf(js_ValueToObject(argv[0]))) {
        re = own;
        owner = js_ValueToObject(argv[0]);
        return true;
      }
    }
    ScriptString* src = argc ? js_ConvertToString(cx, argv[0]) : cx->runtime->emptyString;
    if (!src) return false;
    if (argc) argv[0] = js_StringValue(src);
    ScriptString* flags = nullptr;
    if (argc > flagsIndex) {
      flags = js_ConvertToString(cx, argv[flagsIndex]);
      if (!flags) return false;
      argv[flagsIndex] = js_StringValue(flags);
    }
    re = js_CompileRegExpWithFlags(cx, src, flags);
    temporary = re != nullptr;
    return re != nullptr;
  }
  // A script run in between (a replace's function) may have compiled the
  // owner afresh, freeing the expression held: false when it has none now.
  bool refresh() {
    // An expression compiled by init has no owner, so script cannot replace it and it stays as it
    // is.
    if (owner) re = js_RegExpOf(owner);
    return re != nullptr;
  }
};

// lastMatch points into the units of s, so the difference is an offset. That holds only until
// another expression runs, so take it directly after the match.
size_t matchStartOf(ScriptContext* cx, ScriptString* s) { return size_t(cx->regExpStatics.lastMatch.chars - s->chars); }

// Runs re over s from *indexp in test mode; *matched tells whether it did.
bool runOnce(ScriptContext* cx, ScriptRegExp* re, ScriptString* s, size_t* indexp, bool* matched) {
  ScriptValue r;
  if (!js_RunRegExp(cx, re, s, indexp, true, &r)) return false;
  *matched = !js_IsNull(r);
  return true;
}

// The global loop of match and replace: cb(count) after every match.
template <typename Callback>
bool globalLoop(ScriptContext* cx, Pattern& pat, ScriptString* s, Callback cb) {
  pat.re->lastIndex = 0;
  size_t index = 0;
  // index may equal the length, because an empty match at the end of the text counts. refresh runs
  // before each match, so a freed expression is not used.
  for (unsigned count = 0; index <= s->length && pat.refresh(); ++count) {
    bool matched;
    // One match per unit of a long text: the Stop must reach the loop.
    if (!js_NativeWalkMayGoOn(cx, count) || !runOnce(cx, pat.re, s, &index, &matched)) return false;
    if (!matched) break;
    if (!cb(count)) return false;
    // An empty match would be found again at the same place for ever, so the index moves on by one
    // unit. An expression that matches nothing in "ab" thus matches at 0, 1 and 2.
    if (cx->regExpStatics.lastMatch.length == 0) {
      if (index == s->length) break;
      ++index;
    }
  }
  return true;
}

bool strMatch(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  Pattern pat(cx);
  if (!pat.init(argc, argv, 1)) return false;
  // Without the global flag the result is what js_RunRegExp builds for a single match, and the
  // array code below is not used.
  if (!(pat.re->flags & SCRIPT_REG_GLOB)) {
    size_t index = 0;
    return js_RunRegExp(cx, pat.re, s, &index, false, rval);
  }
  ScriptObject* arrayobj = nullptr;
  // The array is held only by a local variable while strings are made for it, so that variable is
  // made a root. From here there is one way out, through js_UnpinRoot.
  if (!js_PinNamedRoot(cx, &arrayobj, "mdata.arrayobj")) return false;
  bool ok = globalLoop(cx, pat, s, [&](unsigned count) {
    // Made at the first match, so that no match at all can give null and not an empty array.
    if (!arrayobj) {
      arrayobj = js_NewArray(cx, 0, nullptr);
      if (!arrayobj) return false;
    }
    const ScriptSubString& m = cx->regExpStatics.lastMatch;
    ScriptString* ms = js_MakeStringCopy(cx, m.chars, m.length, 0);
    if (!ms) return false;
    ScriptValue v = js_StringValue(ms);
    return js_DefineProperty(cx, arrayobj, js_IntToId(int32_t(count)), v, nullptr, nullptr, SCRIPT_PROP_ENUMERATE,
                             nullptr);
  });
  if (ok) *rval = arrayobj ? js_ObjectValue(arrayobj) : SCRIPT_NULL;
  js_UnpinRoot(cx, &arrayobj);
  return ok;
}

bool strSearch(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  Pattern pat(cx);
  if (!pat.init(argc, argv, 1)) return false;
  size_t index = 0;
  bool matched;
  if (!runOnce(cx, pat.re, s, &index, &matched)) return false;
  *rval = js_IntValue(matched ? int32_t(cx->regExpStatics.leftContext.length) : -1);
  return true;
}

void appendSub(U16& out, const ScriptSubString& sub) {
  // A group that took no part in the match has null chars and adds nothing.
  if (sub.chars) out.append(reinterpret_cast<const char16_t*>(sub.chars), sub.length);
}

// The replacement text of the last match of re over s.
bool expandReplacement(ScriptContext* cx, ScriptRegExp* re, ScriptString* s, ScriptValue* lambda, ScriptString* repl,
                       U16& out) {
  ScriptRegExpStatics* res = &cx->regExpStatics;
  // Read before a function is called, since that function may run expressions and change the
  // shared match state.
  size_t mstart = matchStartOf(cx, s);
  if (lambda) {
    unsigned ngroups = re->parenCount;
    // The arguments are the match, the groups, the offset and the whole string. With two groups
    // the offset is args[3] and the string args[4].
    std::vector<ScriptValue> args(ngroups + 3, SCRIPT_VOID);
    // The argument strings exist only in this vector until the call.
    cx->gcDisabled++;
    // Failures are kept in ok, with no early return until gcDisabled is lowered again; a return in
    // between would leave the collector off.
    bool ok = true;
    ScriptString* m = js_MakeStringCopy(cx, res->lastMatch.chars, res->lastMatch.length, 0);
    ok = m != nullptr;
    if (ok) args[0] = js_StringValue(m);
    for (unsigned k = 1; ok && k <= ngroups; ++k) {
      if (k > res->parenCount) continue;
      ScriptSubString g = js_LastMatchParen(cx, k);
      // A group without text is passed as an empty string; s->chars merely serves as a valid
      // address for the zero-length copy.
      ScriptString* gs = js_MakeStringCopy(cx, g.chars ? g.chars : s->chars, g.chars ? g.length : 0, 0);
      ok = gs != nullptr;
      if (ok) args[k] = js_StringValue(gs);
    }
    args[ngroups + 1] = js_IntValue(int32_t(res->leftContext.length));
    args[ngroups + 2] = js_StringValue(s);
    ScriptValue r = SCRIPT_VOID;
    ScriptObject* thisp = js_GetParent(js_ValueToObject(*lambda));
    cx->gcDisabled--;
    if (!ok || !js_CallValueFromNative(cx, thisp, *lambda, unsigned(args.size()), args.data(), &r)) return false;
    ScriptString* rs = js_ConvertToString(cx, r);
    if (!rs) return false;
    out.append(chars16(rs), rs->length);
    return true;
  }
  const ScriptChar* c = repl->chars;
  size_t n = repl->length;
  for (size_t i = 0; i < n; ++i) {
    // A "$" at the very end has nothing to select and is copied as it is.
    if (c[i] != '$' || i + 1 >= n) {
      out += char16_t(c[i]);
      continue;
    }
    // The backslash itself was copied in the round before, so "\$1" comes out unchanged and no
    // group is put in.
    if (i > 0 && c[i - 1] == '\\') {
      out += u'$';
      continue;
    }
    ScriptChar d = c[i + 1];
    if (d >= '0' && d <= '9') {
      // There is no group 0: "$" is copied here and the 0 follows in the next round.
      if (d == '0') {
        out += u'$';
        continue;
      }
      uint32_t num = 0;
      size_t j = i + 1;
      // Takes every digit that follows, so "$12" means group 12 and not group 1 with a 2 behind
      // it. A number above the group count adds nothing.
      while (j < n && c[j] >= '0' && c[j] <= '9') {
        uint64_t next = uint64_t(num) * 10 + (c[j] - '0');
        // Stops before the number outgrows 32 bits; the digits left over are then copied as text.
        if (next > 0xffffffffull) break;
        num = uint32_t(next);
        ++j;
      }
      if (num <= res->parenCount) appendSub(out, js_LastMatchParen(cx, num));
      // j is the first unit after the number; the loop's own step makes up for the 1.
      i = j - 1;
      continue;
    }
    switch (d) {
      case '&': appendSub(out, res->lastMatch); break;
      case '\'': appendSub(out, res->rightContext); break;
      case '+': appendSub(out, res->lastParen); break;
      case '`': out.append(chars16(s), mstart); break;
      // An unknown selector keeps its "$", and continue skips the extra step below, so the unit
      // after it is handled in its own round.
      default: out += u'$'; continue;
    }
    ++i;
  }
  return true;
}

bool strReplace(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  ScriptValue* lambda = nullptr;
  ScriptString* repl = nullptr;
  // A callable second argument is called for each match; anything else is turned into text once,
  // before any matching. A missing one becomes the text for undefined.
  if (argc > 1 && js_IsObject(argv[1]) && !js_IsNull(argv[1]) && js_IsCallable(cx, js_ValueToObject(argv[1]))) {
    lambda = &argv[1];
  } else {
    repl = js_ConvertToString(cx, argc > 1 ? argv[1] : SCRIPT_VOID);
    if (!repl) return false;
    if (argc > 1) argv[1] = js_StringValue(repl);
  }
  Pattern pat(cx);
  if (!pat.init(argc, argv, 2)) return false;
  U16 out;
  if (pat.re->flags & SCRIPT_REG_GLOB) {
    // last is the end of the previous match. For "a-b-c" with "-" replaced by "+", the rounds add
    // "a+" and "b+", and the tail "c" is added after the loop.
    size_t last = 0, checkAt = 4096;
    bool any = false;
    bool ok;
    // out grows outside the collector's memory, so its failed allocation arrives as an exception
    // and is turned into a script error here.
    try {
      ok = globalLoop(cx, pat, s, [&](unsigned) {
        any = true;
        size_t mstart = matchStartOf(cx, s);
        // Worked out before expandReplacement runs, because a replacing function may itself match
        // something and change lastMatch.
        size_t mend = mstart + cx->regExpStatics.lastMatch.length;
        out.append(chars16(s) + last, mstart - last);
        last = mend;
        return expandReplacement(cx, pat.re, s, lambda, repl, out) && growthFits(cx, out, &checkAt);
      });
    } catch (const std::bad_alloc&) {
      js_ReportNoMemory(cx);
      return false;
    }
    if (!ok) return false;
    // Nothing was replaced, so the original string is returned without a copy.
    if (!any) {
      *rval = js_StringValue(s);
      return true;
    }
    out.append(chars16(s) + last, s->length - last);
    return setString(cx, out, rval);
  }
  size_t index = 0;
  bool matched;
  if (!runOnce(cx, pat.re, s, &index, &matched)) return false;
  if (!matched) {
    *rval = js_StringValue(s);
    return true;
  }
  size_t mstart = matchStartOf(cx, s);
  // Taken before the replacement is expanded, for the same reason as in the global loop.
  size_t mend = mstart + cx->regExpStatics.lastMatch.length;
  out.append(chars16(s), mstart);
  if (!expandReplacement(cx, pat.re, s, lambda, repl, out)) return false;
  out.append(chars16(s) + mend, s->length - mend);
  return setString(cx, out, rval);
}

bool isAsciiSpace(ScriptChar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next separator at or after *ip: its position (-1 when none, -2 on
// failure) and length; *matchedp tells whether a regular expression matched.
long findSeparator(ScriptContext* cx, ScriptString* s, ScriptRegExp* re, ScriptString* sep, size_t* ip, size_t* seplen,
                   bool* matchedp) {
  // Returns where the piece that starts at *ip ends. When no separator is left it returns the
  // text's length with a seplen of at least 1, which puts the caller's next start past the end,
  // and that start gives -1.
  size_t i = *ip, len = s->length;
  *matchedp = false;
  if (i > len) return -1;
  if (!re && cx->version == SCRIPT_VERSION_1_2 && sep->length == 1 && sep->chars[0] == ' ') {
    // Leading space is skipped once, and *ip moves with it so that the first piece starts at the
    // first word.
    if (i == 0) {
      while (i < len && isAsciiSpace(s->chars[i])) ++i;
      *ip = i;
    }
    // Space at the end thus adds no empty piece: " a  b " gives "a" and "b".
    if (i == len) return -1;
    while (i < len && !isAsciiSpace(s->chars[i])) ++i;
    // The whole run of space counts as one separator, of length i - j.
    size_t j = i;
    while (i < len && isAsciiSpace(s->chars[i])) ++i;
    *seplen = i - j;
    return long(j);
  }
  if (re) {
    size_t from = i;
    for (;;) {
      size_t index = from;
      bool matched;
      if (!runOnce(cx, re, s, &index, &matched)) return -2;
      if (!matched) {
        *seplen = 1;
        return long(len);
      }
      *seplen = cx->regExpStatics.lastMatch.length;
      // An empty match right where the piece begins would give an empty piece and no progress, so
      // the match is tried again one unit further on.
      if (*seplen == 0 && index == *ip) {
        if (from == len) {
          *seplen = 1;
          return long(len);
        }
        ++from;
        continue;
      }
      *matchedp = true;
      return long(matchStartOf(cx, s));
    }
  }
  // In these versions an empty text gives an empty array and not one empty piece.
  if (inPerlVersions(cx) && len == 0) return -1;
  // An empty separator cuts after each unit: the piece is the one unit at i.
  if (sep->length == 0) {
    *seplen = 0;
    return i == len ? -1 : long(i + 1);
  }
  *seplen = sep->length;
  long j = simpleIndex(s->chars, len, sep->chars, sep->length, i);
  return j < 0 ? long(len) : j;
}

bool strSplit(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  // Put into *rval at once and filled afterwards, so that the caller's slot refers to it while the
  // pieces are allocated.
  ScriptObject* arr = js_NewArray(cx, 0, nullptr);
  if (!arr) return false;
  *rval = js_ObjectValue(arr);
  // Without a separator the result is an array with the whole string as its one element.
  if (argc == 0) {
    ScriptValue v = js_StringValue(s);
    return js_SetProperty(cx, arr, js_IntToId(0), &v);
  }
  ScriptRegExp* re = nullptr;
  ScriptString* sep = nullptr;
  if (js_IsObject(argv[0]) && !js_IsNull(argv[0])) re = js_RegExpOf(js_ValueToObject(argv[0]));
  if (!re) {
    sep = js_ConvertToString(cx, argv[0]);
    if (!sep) return false;
    argv[0] = js_StringValue(sep);
  }
  bool limited = false;
  uint32_t limit = 0;
  if (argc > 1 && !js_IsVoid(argv[1])) {
    double d;
    if (!intArg(cx, argv[1], &d)) return false;
    // The conversion may have compiled the separator afresh.
    if (re) re = js_RegExpOf(js_ValueToObject(argv[0]));
    // The separator object no longer has an expression, and there is no text to use in its place,
    // so the array stays empty.
    if (!re && !sep) return true;
    limited = true;
    // Clamped before the cast, so that a huge limit stays within 32 bits. A negative one becomes 0
    // and gives an empty array.
    limit = d < 0 ? 0 : (d > s->length ? s->length + 1 : uint32_t(d));
  }
  uint32_t count = 0;
  // Adds the units from b up to e as the next element; count is both the next index and the number
  // the limit is held against.
  auto push = [&](size_t b, size_t e) {
    ScriptString* piece = js_MakeStringCopy(cx, s->chars + b, e - b, 0);
    if (!piece) return false;
    ScriptValue v = js_StringValue(piece);
    return js_SetProperty(cx, arr, js_IntToId(int32_t(count++)), &v);
  };
  size_t i = 0;
  for (;;) {
    size_t seplen = 0;
    bool matched;
    long j = findSeparator(cx, s, re, sep, &i, &seplen, &matched);
    // -2 is a failure already reported; -1 below is the normal end.
    if (j == -2) return false;
    if (j < 0) break;
    // Tested before the piece is added, so a limit of 0 adds nothing.
    if (limited && count >= limit) break;
    if (!push(i, size_t(j))) return false;
    // Groups of the separator go between the pieces: "a1b" split at (\d) gives "a", "1", "b". They
    // count toward the limit too.
    if (re && matched) {
      ScriptRegExpStatics* res = &cx->regExpStatics;
      for (unsigned k = 1; k <= re->parenCount; ++k) {
        if (limited && count >= limit) break;
        // Groups that the last match does not have are added as empty strings, so each separator
        // contributes the same number of elements.
        ScriptSubString g = k <= res->parenCount ? js_LastMatchParen(cx, k) : js_EmptySubString;
        ScriptString* gs = js_MakeStringCopy(cx, g.chars ? g.chars : s->chars, g.chars ? g.length : 0, 0);
        if (!gs) return false;
        ScriptValue v = js_StringValue(gs);
        if (!js_SetProperty(cx, arr, js_IntToId(int32_t(count++)), &v)) return false;
      }
    }
    i = size_t(j) + seplen;
    // Drops the empty piece after a separator at the end: in these versions "a,b," gives two
    // pieces, in others three.
    if (inPerlVersions(cx) && !limited && i == s->length) break;
  }
  return true;
}

// ---- HTML tag methods -------------------------------------------------------------

struct Tag {
  // The opening text may carry the attribute's name, as in "A HREF"; the closing text is the tag
  // alone.
  const char* open;
  const char* close;
  bool attribute;
};

// strTag takes its entry by position, and kStringMethods names the positions as numbers: link is
// strTag<11>, the "A HREF" entry. New entries go at the end, or those numbers must change too.
constexpr Tag kTags[] = {
    {"B", "B", false},         {"I", "I", false},           {"TT", "TT", false},          {"STRIKE", "STRIKE", false},
    {"SMALL", "SMALL", false}, {"BIG", "BIG", false},       {"BLINK", "BLINK", false},    {"SUP", "SUP", false},
    {"SUB", "SUB", false},     {"FONT SIZE", "FONT", true}, {"FONT COLOR", "FONT", true}, {"A HREF", "A", true},
    {"A NAME", "A", true},
};

template <int K>
bool strTag(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* s = thisString(cx, argv);
  if (!s) return false;
  const Tag& t = kTags[K];
  // For link on "x" with argument "u" the parts add up to <A HREF="u">x</A>. Tags without an
  // attribute skip the middle part and ignore any argument.
  U16 out = u"<";
  for (const char* p = t.open; *p; ++p) out += char16_t(*p);
  if (t.attribute) {
    ScriptString* a = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
    if (!a) return false;
    if (argc) argv[0] = js_StringValue(a);
    out += u"=\"";
    out.append(chars16(a), a->length);
    out += u'"';
  }
  out += u'>';
  out.append(chars16(s), s->length);
  out += u"</";
  for (const char* p = t.close; *p; ++p) out += char16_t(*p);
  out += u'>';
  return setString(cx, out, rval);
}

// The id given to length is the one strGetProperty answers for and strDelProperty refuses to
// delete.
const ScriptPropertySpec kStringProps[] = {
    {"length", kLengthTinyId, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

constexpr uint8_t kThis = SCRIPT_FUN_STRING_THIS;
// toSource, toString and valueOf do not carry kThis: they work on the object itself and check its
// class. The methods that carry it use thisString. The entry with a null name ends the table.
const ScriptFunctionSpec kStringMethods[] = {
    {"quote", strQuote, 0, kThis, 0},
    {"toSource", strToSource, 0, 0, 0},
    {"toString", strToString, 0, SCRIPT_FUN_STRING_TOSTRING, 0},
    {"valueOf", strValueOf, 0, 0, 0},
    {"substring", strSubstring, 2, kThis, 0},
    {"toLowerCase", strToLowerCase, 0, kThis, 0},
    {"toUpperCase", strToUpperCase, 0, kThis, 0},
    {"charAt", strCharAt, 1, kThis, 0},
    {"charCodeAt", strCharCodeAt, 1, kThis, 0},
    {"indexOf", strIndexOf, 2, kThis, 0},
    {"lastIndexOf", strLastIndexOf, 2, kThis, 0},
    {"match", strMatch, 1, kThis, 0},
    {"search", strSearch, 1, kThis, 0},
    {"replace", strReplace, 2, kThis, 0},
    {"split", strSplit, 1, kThis, 0},
    {"substr", strSubstr, 2, kThis, 0},
    {"concat", strConcat, 0, kThis, 0},
    {"slice", strSlice, 0, kThis, 0},
    {"bold", strTag<0>, 0, kThis, 0},
    {"italics", strTag<1>, 0, kThis, 0},
    {"fixed", strTag<2>, 0, kThis, 0},
    {"fontsize", strTag<9>, 1, kThis, 0},
    {"fontcolor", strTag<10>, 1, kThis, 0},
    {"link", strTag<11>, 1, kThis, 0},
    {"anchor", strTag<12>, 1, kThis, 0},
    {"strike", strTag<3>, 0, kThis, 0},
    {"small", strTag<4>, 0, kThis, 0},
    {"big", strTag<5>, 0, kThis, 0},
    {"blink", strTag<6>, 0, kThis, 0},
    {"sup", strTag<7>, 0, kThis, 0},
    {"sub", strTag<8>, 0, kThis, 0},
    {nullptr, nullptr, 0, 0, 0},
};

const ScriptFunctionSpec kStringStatics[] = {
    {"fromCharCode", strFromCharCode, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

const ScriptFunctionSpec kGlobalFunctions[] = {
    {"escape", strEscape, 1, 0, 0},
    {"unescape", strUnescape, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

}  // namespace

// The entries go by position. The four hooks of its own make length and the character indexes look
// like ordinary properties while the text stays in the private slot.
const ScriptClass js_StringClass = {
    "String",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    strDelProperty,
    strGetProperty,
    js_StubPropertyHook,
    strEnumerate,
    strResolve,
    js_StubConvertHook,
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

ScriptObject* js_SetUpStringClass(ScriptContext* cx, ScriptObject* global) {
  // Made once per runtime, so a second global shares it. It must exist before the class is set up,
  // since the constructor and the prototype both use it.
  if (!cx->runtime->emptyString) {
    ScriptString* empty = js_MakeStringFromBytes(cx, "", 0, SCRIPT_GC_LOCK1);
    if (!empty) return nullptr;
    cx->runtime->emptyString = empty;
  }
  if (!js_AddFunctionTable(cx, global, kGlobalFunctions)) return nullptr;
  ScriptObject* proto = js_SetUpClass(cx, global, nullptr, &js_StringClass, stringConstructor, 1, kStringProps,
                                      kStringMethods, nullptr, kStringStatics);
  if (!proto) return nullptr;
  // The prototype is itself a String object holding the empty string, so heldString finds a string
  // on it too.
  proto->slots[SCRIPT_SLOT_PRIVATE] = js_StringValue(cx->runtime->emptyString);
  return proto;
}
