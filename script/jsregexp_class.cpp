// The RegExp class, the statics of the last match and the match arrays
// (see jsregexp.h).
#include <cstring>
#include <string>

#include "script/jsatom.h"
#include "script/jsclasstables.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsregexp.h"
#include "script/jsscan.h"
#include "script/jsscope.h"

namespace {

// Connects script-visible RegExp objects to the compiler and matcher. Each such object holds its
// compiled expression in its private slot, where the constructor, compile and literal creation put
// it and the finalizer disposes of it. The exec and test methods share one path, which picks the
// input and start index, calls js_RunRegExp and carries lastIndex over to the next call for global
// expressions. A successful match is recorded in the context's statics, which the properties of
// the constructor then read back. The statics belong to the context, so all expressions run in it
// share them.
enum { REGEXP_SOURCE = -1, REGEXP_GLOBAL = -2, REGEXP_IGNORE_CASE = -3, REGEXP_LAST_INDEX = -4 };
// Negative ids leave 0 to 8 free for $1 to $9, so one switch in the static hooks can tell both
// sets apart.
enum {
  REGEXP_STATIC_INPUT = -1,
  REGEXP_STATIC_MULTILINE = -2,
  REGEXP_STATIC_LAST_MATCH = -3,
  REGEXP_STATIC_LAST_PAREN = -4,
  REGEXP_STATIC_LEFT_CONTEXT = -5,
  REGEXP_STATIC_RIGHT_CONTEXT = -6,
};

// The runtime's empty string once the String class has made it.
ScriptString* emptyString(ScriptContext* cx) {
  if (cx->runtime->emptyString) return cx->runtime->emptyString;
  return js_MakeStringFromBytes(cx, "", 0, 0);
}

// Serves as the class finalizer and also as the way js_RegExp and js_regexp_compile drop an old
// expression before installing a new one. Clearing the slot keeps a later call from disposing of
// the same record twice.
void regexpFinalize(ScriptContext* cx, ScriptObject* obj) {
  auto* re = static_cast<ScriptRegExp*>(js_GetPrivate(obj));
  if (re) {
    js_DisposeRegExp(cx, re);
    js_SetPrivate(obj, nullptr);
  }
}

// A RegExp object called as a function runs its exec.
bool regexpCall(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // The callee sits two slots below the first argument. It is the RegExp object itself, whereas
  // the object parameter is ignored, so re(str) runs with re's own expression and lastIndex.
  ScriptValue callee = argv[-2];
  if (!js_IsObject(callee) || js_IsNull(callee)) return false;
  return js_regexp_exec(cx, js_ValueToObject(callee), argc, argv, rval);
}

// Turns a piece of a subject into a string value. Null chars mark an unmatched group or an unset
// entry and give the empty string; otherwise the characters are copied into a new string.
bool subStringValue(ScriptContext* cx, const ScriptSubString& sub, ScriptValue* vp) {
  ScriptString* s = sub.chars ? js_MakeStringCopy(cx, sub.chars, sub.length, 0) : emptyString(cx);
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// Makes index `needed` valid in moreParens; it is an index, not a count. Capacity rises in steps
// of ten: with 21 groups needed is 11, so an array of 10 becomes 20. When the reallocation fails,
// the old array and its length stay as they were.
bool growOverflow(ScriptContext* cx, ScriptRegExpStatics* res, uint32_t needed) {
  if (needed < res->moreLength) return true;
  uint32_t cap = res->moreLength;
  while (cap <= needed) cap += 10;
  auto* more = static_cast<ScriptSubString*>(js_ContextRealloc(cx, res->moreParens, cap * sizeof(ScriptSubString)));
  if (!more) return false;
  res->moreParens = more;
  res->moreLength = cap;
  return true;
}

// The boolean conversion, which needs no context.
bool truthOf(ScriptValue v) {
  if (js_IsBoolean(v)) return js_ValueToBool(v);
  if (js_IsVoid(v) || js_IsNull(v)) return false;
  if (js_IsInt(v)) return js_ValueToInt(v) != 0;
  if (js_IsDouble(v)) {
    double d = js_ValueToDouble(v);
    // NaN is the one number unequal to itself, so d == d filters it out; NaN and both zeros count
    // as false.
    return d == d && d != 0;
  }
  if (js_IsString(v)) return js_ValueToString(v)->length != 0;
  return true;
}

// Narrows the pattern to bytes for the "no input" report. Characters from 0x100 up become '?', so
// the result is for display and cannot be compiled again.
std::string sourceBytes(ScriptRegExp* re) {
  std::string out;
  for (uint32_t i = 0; i < re->source->length; ++i) {
    ScriptChar c = re->source->chars[i];
    out += c < 0x100 ? char(c) : '?';
  }
  return out;
}

// Only lastIndex lacks the read-only flag, which agrees with js_regexp_setProperty, where it is
// the only id that stores anything.
const ScriptPropertySpec kRegExpProps[] = {
    {"source", REGEXP_SOURCE, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, js_regexp_getProperty,
     js_regexp_setProperty},
    {"global", REGEXP_GLOBAL, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, js_regexp_getProperty,
     js_regexp_setProperty},
    {"ignoreCase", REGEXP_IGNORE_CASE, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, js_regexp_getProperty,
     js_regexp_setProperty},
    {"lastIndex", REGEXP_LAST_INDEX, SCRIPT_PROP_ENUMERATE, js_regexp_getProperty, js_regexp_setProperty},
    {nullptr, 0, 0, nullptr, nullptr},
};

constexpr unsigned kStaticRO = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;
// The ids of $1 to $9 are one less than the group number; js_regexp_static_getProperty adds the
// one back. Only input and multiline can be written.
const ScriptPropertySpec kRegExpStaticProps[] = {
    {"input", REGEXP_STATIC_INPUT, SCRIPT_PROP_ENUMERATE, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"multiline", REGEXP_STATIC_MULTILINE, SCRIPT_PROP_ENUMERATE, js_regexp_static_getProperty,
     js_regexp_static_setProperty},
    {"lastMatch", REGEXP_STATIC_LAST_MATCH, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"lastParen", REGEXP_STATIC_LAST_PAREN, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"leftContext", REGEXP_STATIC_LEFT_CONTEXT, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"rightContext", REGEXP_STATIC_RIGHT_CONTEXT, kStaticRO, js_regexp_static_getProperty,
     js_regexp_static_setProperty},
    {"$1", 0, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$2", 1, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$3", 2, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$4", 3, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$5", 4, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$6", 5, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$7", 6, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$8", 7, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {"$9", 8, kStaticRO, js_regexp_static_getProperty, js_regexp_static_setProperty},
    {nullptr, 0, 0, nullptr, nullptr},
};

const ScriptFunctionSpec kRegExpMethods[] = {
    {"toSource", js_regexp_toString, 0, 0, 0}, {"toString", js_regexp_toString, 0, 0, 0},
    {"compile", js_regexp_compile, 1, 0, 0},   {"exec", js_regexp_exec, 0, 0, 0},
    {"test", js_regexp_test, 0, 0, 0},         {nullptr, nullptr, 0, 0, 0},
};

// Each pair is the property's name followed by its alias, the order in which js_SetUpRegExpClass
// hands them to js_DefineSpecAlias. The properties must therefore be defined first.
const char* const kAliases[][2] = {
    {"input", "$_"},     {"multiline", "$*"},   {"lastMatch", "$&"},
    {"lastParen", "$+"}, {"leftContext", "$`"}, {"rightContext", "$'"},
};

// Compiles pattern and flags from the arguments (the empty pattern when
// there is none).
ScriptRegExp* compileFromArgs(ScriptContext* cx, unsigned argc, ScriptValue* argv) {
  ScriptString* pattern;
  if (argc == 0) {
    pattern = emptyString(cx);
    if (!pattern) return nullptr;
  } else {
    pattern = js_ConvertToString(cx, argv[0]);
    if (!pattern) return nullptr;
    // Writing the converted string back keeps it reachable through the argument slots while the
    // flags are converted, which can run script.
    argv[0] = js_StringValue(pattern);
  }
  ScriptString* flags = nullptr;
  // An undefined second argument counts as no flags, the same as leaving it out.
  if (argc > 1 && !js_IsVoid(argv[1])) {
    flags = js_ConvertToString(cx, argv[1]);
    if (!flags) return nullptr;
    argv[1] = js_StringValue(flags);
  }
  return js_CompileRegExpWithFlags(cx, pattern, flags);
}

// Common body of exec and test; `test` only decides whether the caller gets a boolean or the match
// array. False means that an error occurred, not that nothing matched.
bool execOrTest(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, bool test, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_RegExpClass, argv)) return false;
  ScriptRegExp* re = static_cast<ScriptRegExp*>(js_GetPrivate(obj));
  // An object without an expression, such as the prototype, is not an error: the call succeeds and
  // *rval keeps what the caller put there.
  if (!re) return true;
  ScriptString* input;
  if (argc == 0) {
    // Without an argument the subject is the string last assigned to RegExp.input, which is null
    // until one has been set.
    input = cx->regExpStatics.input;
    if (!input) {
      js_ReportFailure(cx, "no input for /%s/%s%s", sourceBytes(re).c_str(), (re->flags & SCRIPT_REG_GLOB) ? "g" : "",
                       (re->flags & SCRIPT_REG_FOLD) ? "i" : "");
      return false;
    }
  } else {
    input = js_ConvertToString(cx, argv[0]);
    if (!input) return false;
    argv[0] = js_StringValue(input);
    // The conversion may have run a compile of this object, which frees
    // the expression read above.
    re = static_cast<ScriptRegExp*>(js_GetPrivate(obj));
    // The slot has to be tested again as well, because the earlier null check was made on the
    // pointer read before the conversion.
    if (!re) return true;
  }
  bool global = (re->flags & SCRIPT_REG_GLOB) != 0;
  // Only a global expression resumes where it left off; others start at 0 and never touch
  // lastIndex here.
  size_t index = global ? re->lastIndex : 0;
  ScriptValue result = SCRIPT_NULL;
  if (!js_RunRegExp(cx, re, input, &index, test, &result)) return false;
  // For /a/g on "banana", successive calls match at 1, 3 and 5 and leave lastIndex at 2, 4 and 6.
  // The next call finds nothing and resets it to 0, so a loop over the matches ends and the
  // expression can start afresh.
  if (global) re->lastIndex = result == SCRIPT_NULL ? 0 : uint32_t(index);
  *rval = test ? js_BoolValue(result != SCRIPT_NULL) : result;
  return true;
}

}  // namespace

// The address of this record identifies the class: js_RegExpOf and js_RegExp compare against it
// before touching the private slot. That slot holds the object's ScriptRegExp, or null.
const ScriptClass js_RegExpClass = {
    "RegExp",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_regexp_getProperty,
    js_regexp_setProperty,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    regexpFinalize,
    nullptr,
    nullptr,
    regexpCall,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Checks the class before reading the private slot, since another class may keep something else
// there. The property hooks use it because they can be handed an object that merely inherits from
// a RegExp.
ScriptRegExp* js_RegExpOf(ScriptObject* obj) {
  if (!obj || js_GetClass(obj) != &js_RegExpClass) return nullptr;
  return static_cast<ScriptRegExp*>(js_GetPrivate(obj));
}

void js_ClearLastMatch(ScriptContext* cx) {
  js_FreeRegExpStatics(cx, &cx->regExpStatics);
  js_InitRegExpStatics(cx, &cx->regExpStatics);
}

void js_ReleaseLastMatch(ScriptContext* cx) { js_FreeRegExpStatics(cx, &cx->regExpStatics); }

// Groups 1 to 9 live in the fixed array and later ones in the overflow array, so group 9 is
// parens[8] and group 12 is moreParens[2]. The check against parenCount also keeps stale entries
// of an earlier, longer match out of reach.
ScriptSubString js_LastMatchParen(ScriptContext* cx, unsigned n) {
  ScriptRegExpStatics* res = &cx->regExpStatics;
  if (n == 0 || n > res->parenCount) return js_EmptySubString;
  return n <= 9 ? res->parens[n - 1] : res->moreParens[n - 10];
}

// Records a match in the statics and builds the result (see js_RunRegExp).
bool js_RecordMatch(ScriptContext* cx, ScriptRegExp*, ScriptString* input, uint32_t searchStart, uint32_t matchStart,
                    uint32_t matchEnd, uint32_t count, const ScriptSubString* groups, bool test, ScriptValue* rval) {
  ScriptRegExpStatics* res = &cx->regExpStatics;
  // The highest overflow index is count - 10, so 12 groups need index 2. Growing comes before
  // anything is recorded, so running out of memory here leaves the previous match in place.
  if (count > 9 && !growOverflow(cx, res, count - 10)) return false;
  ScriptObject* array = nullptr;
  if (!test) {
    array = js_NewArray(cx, 0, nullptr);
    if (!array) return false;
    // The array is the newborn object until the next object is made;
    // nothing below makes one.
    *rval = js_ObjectValue(array);
    ScriptString* m = js_MakeStringCopy(cx, input->chars + matchStart, matchEnd - matchStart, 0);
    if (!m) goto fail;
    if (!js_DefineProperty(cx, array, js_IntToId(0), js_StringValue(m), nullptr, nullptr, SCRIPT_PROP_ENUMERATE,
                           nullptr))
      goto fail;
  }
  // The sub-strings stored below point into the subject's characters rather than copying them, so
  // the record also keeps the string that owns them.
  res->matchInput = input;
  for (uint32_t k = 1; k <= count; ++k) {
    const ScriptSubString& g = groups[k - 1];
    if (k <= 9) res->parens[k - 1] = g;
    else res->moreParens[k - 10] = g;
    if (!test) {
      // An unmatched group has null chars; it is given the shared empty characters here, so its
      // array element is an empty string and not a missing element.
      ScriptString* s = js_MakeStringCopy(cx, g.chars ? g.chars : js_EmptySubString.chars, g.length, 0);
      if (!s || !js_DefineProperty(cx, array, js_IntToId(int32_t(k)), js_StringValue(s), nullptr, nullptr,
                                   SCRIPT_PROP_ENUMERATE, nullptr))
        goto fail;
    }
  }
  res->parenCount = count;
  // This is the last group of the pattern, not the last one that took part in the match, so it can
  // be empty although earlier groups matched.
  res->lastParen = count ? groups[count - 1] : js_EmptySubString;
  if (!test) {
    ScriptAtomState* as = &cx->runtime->atomState;
    // The length counts element 0 too: two groups give a length of 3.
    ScriptValue len = js_IntValue(int32_t(count + 1));
    if (!js_SetProperty(cx, array, js_AtomToId(as->lengthAtom), &len) ||
        !js_DefineProperty(cx, array, js_AtomToId(as->indexAtom), js_IntValue(int32_t(matchStart)), nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE, nullptr) ||
        !js_DefineProperty(cx, array, js_AtomToId(as->inputAtom), js_StringValue(input), nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE, nullptr))
      goto fail;
  } else {
    *rval = SCRIPT_TRUE;
  }
  // Together these pieces split the subject around the match. Under version 1.2 the left part
  // begins where the search began, otherwise at the start of the string: for "xxabc" searched from
  // 1 with a match at 2, it is "x" or "xx".
  res->lastMatch = ScriptSubString{matchEnd - matchStart, input->chars + matchStart};
  res->rightContext = ScriptSubString{input->length - matchEnd, input->chars + matchEnd};
  if (cx->version == SCRIPT_VERSION_1_2)
    res->leftContext = ScriptSubString{matchStart - searchStart, input->chars + searchStart};
  else res->leftContext = ScriptSubString{matchStart, input->chars};
  return true;
fail:
  // Clears the newborn entries so that they no longer hold on to the abandoned array and strings.
  cx->newborn[0] = cx->newborn[1] = cx->newborn[2] = nullptr;
  return false;
}

bool js_regexp_getProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  // Property names that are not integers are ordinary properties; returning true with *vp
  // unchanged lets them through.
  if (!js_IsInt(id)) return true;
  ScriptRegExp* re = js_RegExpOf(obj);
  if (!re) return true;
  switch (js_ValueToInt(id)) {
    case REGEXP_SOURCE: *vp = js_StringValue(re->source); break;
    case REGEXP_GLOBAL: *vp = js_BoolValue(re->flags & SCRIPT_REG_GLOB); break;
    case REGEXP_IGNORE_CASE: *vp = js_BoolValue(re->flags & SCRIPT_REG_FOLD); break;
    // lastIndex is a full 32-bit unsigned value and may not fit an integer value, so it goes
    // through the number conversion, which can fail.
    case REGEXP_LAST_INDEX: return js_MakeNumberValue(cx, double(re->lastIndex), vp);
    default: break;
  }
  return true;
}

bool js_regexp_setProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  // Assignments to any other property succeed without changing the expression.
  if (!js_IsInt(id) || js_ValueToInt(id) != REGEXP_LAST_INDEX) return true;
  ScriptRegExp* re = js_RegExpOf(obj);
  if (!re) return true;
  double d;
  if (!js_ConvertToNumber(cx, *vp, &d)) return false;
  re->lastIndex = js_DoubleToUint32(js_CutToInteger(d));
  return true;
}

bool js_regexp_static_getProperty(ScriptContext* cx, ScriptObject*, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  ScriptRegExpStatics* res = &cx->regExpStatics;
  int32_t slot = js_ValueToInt(id);
  switch (slot) {
    case REGEXP_STATIC_INPUT:
      if (res->input) {
        *vp = js_StringValue(res->input);
        return true;
      }
      // Before any input has been assigned, script reads an empty string here, not null or
      // undefined.
      return subStringValue(cx, ScriptSubString{0, nullptr}, vp);
    case REGEXP_STATIC_MULTILINE: *vp = js_BoolValue(res->multiline); return true;
    case REGEXP_STATIC_LAST_MATCH: return subStringValue(cx, res->lastMatch, vp);
    case REGEXP_STATIC_LAST_PAREN: return subStringValue(cx, res->lastParen, vp);
    case REGEXP_STATIC_LEFT_CONTEXT: return subStringValue(cx, res->leftContext, vp);
    case REGEXP_STATIC_RIGHT_CONTEXT: return subStringValue(cx, res->rightContext, vp);
    default:
      // Slot 2, which is $3, asks for group 3. A group beyond the last match's count comes back as
      // the empty string.
      if (slot >= 0 && slot <= 8) return subStringValue(cx, js_LastMatchParen(cx, unsigned(slot) + 1), vp);
      return true;
  }
}

bool js_regexp_static_setProperty(ScriptContext* cx, ScriptObject*, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  ScriptRegExpStatics* res = &cx->regExpStatics;
  switch (js_ValueToInt(id)) {
    case REGEXP_STATIC_INPUT: {
      ScriptString* s = js_ConvertToString(cx, *vp);
      if (!s) return false;
      // This is the default subject for exec and test. It is kept apart from matchInput, so
      // assigning it does not disturb lastMatch or the context strings.
      res->input = s;
      return true;
    }
    case REGEXP_STATIC_MULTILINE: {
      res->multiline = truthOf(*vp);
      return true;
    }
    default: return true;
  }
}

bool js_RegExp(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Called on anything but a RegExp object, the constructor makes a new one; an existing RegExp
  // object is given the new expression in place.
  if (!obj || js_GetClass(obj) != &js_RegExpClass) {
    obj = js_MakeObject(cx, &js_RegExpClass, nullptr, nullptr);
    if (!obj) return false;
    *rval = js_ObjectValue(obj);
  }
  // Compiling comes before the old expression is dropped, so a bad pattern or flag leaves an
  // existing object as it was.
  ScriptRegExp* re = compileFromArgs(cx, argc, argv);
  if (!re) return false;
  regexpFinalize(cx, obj);
  js_SetPrivate(obj, re);
  *rval = js_ObjectValue(obj);
  return true;
}

bool js_regexp_compile(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_RegExpClass, argv)) return false;
  // Converting the arguments can run script that recompiles this same object. The slot is read
  // only afterwards, in regexpFinalize, so the expression disposed of is the one installed at that
  // moment.
  ScriptRegExp* re = compileFromArgs(cx, argc, argv);
  if (!re) return false;
  regexpFinalize(cx, obj);
  js_SetPrivate(obj, re);
  *rval = js_ObjectValue(obj);
  return true;
}

bool js_regexp_exec(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return execOrTest(cx, obj, argc, argv, false, rval);
}

bool js_regexp_test(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return execOrTest(cx, obj, argc, argv, true, rval);
}

bool js_regexp_toString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_RegExpClass, argv)) return false;
  ScriptRegExp* re = static_cast<ScriptRegExp*>(js_GetPrivate(obj));
  if (!re) {
    return subStringValue(cx, ScriptSubString{0, nullptr}, rval);
  }
  std::u16string text = u"/";
  text.append(reinterpret_cast<const char16_t*>(re->source->chars), re->source->length);
  text += u'/';
  // Flags come out in the fixed order g, i, whatever order they were given in: "ig" on the pattern
  // ab reads back as /ab/gi.
  if (re->flags & SCRIPT_REG_GLOB) text += u'g';
  if (re->flags & SCRIPT_REG_FOLD) text += u'i';
  ScriptString* s = js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(text.data()), text.size(), 0);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

ScriptObject* js_MakeRegExpObject(ScriptContext* cx, ScriptScanner*, const ScriptChar* chars, size_t length,
                                  unsigned flags) {
  ScriptString* source = js_MakeStringCopy(cx, chars, length, 0);
  if (!source) return nullptr;
  ScriptRegExp* re = js_CompileRegExp(cx, source, flags);
  if (!re) return nullptr;
  ScriptObject* obj = js_MakeObject(cx, &js_RegExpClass, nullptr, nullptr);
  if (!obj) {
    // Until js_SetPrivate hands the expression to an object, no finalizer will dispose of it, so
    // this path must do so itself.
    js_DisposeRegExp(cx, re);
    return nullptr;
  }
  js_SetPrivate(obj, re);
  return obj;
}

ScriptObject* js_SetUpRegExpClass(ScriptContext* cx, ScriptObject* global) {
  // The prototype is a RegExp object that is given no expression, which is why the methods and
  // hooks have to cope with an empty slot.
  ScriptObject* proto = js_MakeObject(cx, &js_RegExpClass, nullptr, global);
  if (!proto) return nullptr;
  ScriptObject* ctor = js_DefineSpecConstructor(cx, global, "RegExp", js_RegExp, 1, proto);
  if (!ctor) return nullptr;
  if (!js_DefineSpecProperties(cx, proto, kRegExpProps) || !js_DefineSpecFunctions(cx, proto, kRegExpMethods) ||
      !js_DefineSpecProperties(cx, ctor, kRegExpStaticProps))
    return nullptr;
  for (const auto& a : kAliases) {
    if (!js_DefineSpecAlias(cx, ctor, a[0], a[1])) {
      ScriptValue ignored;
      ScriptAtom* name = js_AtomForBytes(cx, "RegExp", 6, 0);
      // The constructor is already visible on the global object at this point; removing it keeps
      // script from seeing a RegExp that lacks some of its aliases. The outcome of the deletion is
      // ignored, as the setup fails either way.
      if (name) global->map->ops->deleteProperty(cx, global, js_AtomToId(name), &ignored);
      return nullptr;
    }
  }
  return proto;
}
