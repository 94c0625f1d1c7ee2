// Internal to the script engine; the rest of the program includes jsapi.h.
// Regular expressions: the pattern compiler, the backtracking matcher, the
// per-context record of the last match (the statics) and the RegExp class.
//
// The matcher keeps its choice points on an explicit heap stack, so the
// native stack use of a match does not grow with the subject's length; a
// run that exceeds its work budget fails with a report instead of running
// on without end.
#pragma once

#include "script/jscntxt.h"
#include "script/jsstr.h"
#include "script/jsvalue.h"

struct ScriptScanner;

// Expression flags.
enum : uint8_t {
  SCRIPT_REG_FOLD = 0x01,  // "i"
  SCRIPT_REG_GLOB = 0x02,  // "g"
};

// One compiled expression; the program follows the record in the same
// allocation. `source` is locked while the record exists.
struct ScriptRegExp {
  ScriptString* source;
  uint32_t length;      // bytes of program
  uint32_t lastIndex;   // where a global expression's next search starts
  uint32_t parenCount;  // number of "(" in the pattern
  uint8_t flags;
  uint8_t* program;
};

ScriptRegExp* js_CompileRegExp(ScriptContext* cx, ScriptString* source, unsigned flags);
// flags may be null (no flags); "g" and "i" in any number and order.
ScriptRegExp* js_CompileRegExpWithFlags(ScriptContext* cx, ScriptString* source, ScriptString* flags);
void js_DisposeRegExp(ScriptContext* cx, ScriptRegExp* re);

// Runs re over input from *indexp. No match: *rval is null and the statics
// stay. A match sets *indexp to its end, updates the statics and sets *rval
// to true (test) or to the match array (element 0 the match, then the
// groups; "index" and "input" properties). False only after a report.
bool js_RunRegExp(ScriptContext* cx, ScriptRegExp* re, ScriptString* input, size_t* indexp, bool test,
                  ScriptValue* rval);

// One match without statics or result array, for the String methods. On a
// match *matched is true, [*startp, *endp) is the matched text and groups
// (when not null) receives re->parenCount sub-strings (an unmatched group is
// the empty sub-string with null chars).
bool js_ExecRegExpRaw(ScriptContext* cx, ScriptRegExp* re, const ScriptChar* chars, size_t length, size_t index,
                      bool* matched, size_t* startp, size_t* endp, ScriptSubString* groups);

// A RegExp object for a literal of the scanner (ts may be null).
ScriptObject* js_MakeRegExpObject(ScriptContext* cx, ScriptScanner* ts, const ScriptChar* chars, size_t length,
                                  unsigned flags);
// The expression held by a RegExp object (null when it has none or obj is
// of another class).
ScriptRegExp* js_RegExpOf(ScriptObject* obj);

// Defines RegExp (constructor, prototype, statics and their aliases) on the
// global object; returns the prototype or null.
ScriptObject* js_SetUpRegExpClass(ScriptContext* cx, ScriptObject* global);

// The statics of a context: cleared at context creation, released at its end.
void js_ClearLastMatch(ScriptContext* cx);
void js_ReleaseLastMatch(ScriptContext* cx);
// Group n (1-based) of the last match; the empty sub-string beyond the
// recorded count.
ScriptSubString js_LastMatchParen(ScriptContext* cx, unsigned n);

// Steps a single run may take before it fails with "regular expression too
// complex" (0 restores the default of 200 million).
void js_SetRegExpWorkBudget(uint64_t steps);

extern const ScriptClass js_RegExpClass;

// Natives of the class.
bool js_RegExp(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_regexp_compile(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_regexp_exec(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_regexp_test(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_regexp_toString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
// Property hooks: instance properties (tiny ids -1 … -4) and the
// constructor's statics (-1 … -6, $1 … $9 as 0 … 8).
bool js_regexp_getProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_regexp_setProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_regexp_static_getProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_regexp_static_setProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
