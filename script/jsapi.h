// The embedding interface of the script engine: the one header that the rest
// of the program includes to make runtimes and contexts, define classes,
// properties and native functions, compile and evaluate scripts, and keep
// values alive across calls.
//
// Every call takes the context first and returns success (true) or failure,
// or a pointer that is null on failure. A failure has already been reported
// through the context's error reporter when the call returns; callers pass
// it on without reporting again.
//
// Typical use:
//   ScriptRuntime* rt = js_StartRuntime(0xffffffff);
//   ScriptContext* cx = js_OpenContext(rt, 8192);
//   js_InstallErrorReporter(cx, reporter);
//   ScriptObject* global = js_CreateObject(cx, &myGlobalClass, nullptr, nullptr);
//   js_InstallStandardClasses(cx, global);
//   js_AddFunctionTable(cx, global, myFunctions);
//   js_EvalSourceBytes(cx, global, text, len, "file.js", 1, &result);
//   js_CloseContext(cx); js_EndRuntime(rt);
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Values -------------------------------------------------------------------
//
// A ScriptValue is one pointer-sized word with a 3-bit tag:
//   bit 0 = 1  integer, the word shifted right by one (±(2^30 - 1))
//   000        object reference (0 is null)
//   010        pointer to a collector double
//   100        pointer to a ScriptString
//   110        boolean, value << 3 (false 6, true 14)
// The void value is the integer pattern of -2^30, which is therefore never
// used as an integer. Collector things are 8-byte aligned, so the tag bits of
// a pointer are free.

struct ScriptRuntime;
struct ScriptContext;
struct ScriptObject;
struct ScriptString;
struct ScriptClass;
struct ScriptObjectOps;
struct ScriptObjectMap;
struct ScriptScope;
struct ScriptScopeProperty;
struct ScriptAtom;
struct ScriptStackFrame;
struct ScriptFunction;
struct ScriptCode;
struct ScriptErrorReport;

using ScriptValue = uintptr_t;
using ScriptPropertyId = uintptr_t;  // an integer value, or an atom address
using ScriptChar = uint16_t;         // one UCS-2 unit

enum : uintptr_t {
  SCRIPT_TAG_OBJECT = 0,
  SCRIPT_TAG_INT = 1,
  SCRIPT_TAG_DOUBLE = 2,
  SCRIPT_TAG_STRING = 4,
  SCRIPT_TAG_BOOLEAN = 6,
  SCRIPT_TAG_MASK = 7,
};

constexpr int32_t SCRIPT_INT_MAX = 1073741823;
constexpr int32_t SCRIPT_INT_MIN = -1073741823;

constexpr ScriptValue SCRIPT_NULL = 0;
constexpr ScriptValue SCRIPT_VOID = (ScriptValue)(((intptr_t)-1073741824 * 2) | 1);
constexpr ScriptValue SCRIPT_FALSE = 6;
constexpr ScriptValue SCRIPT_TRUE = 14;
constexpr ScriptValue SCRIPT_ZERO = 1;

inline uintptr_t js_ValueTag(ScriptValue v) { return v & SCRIPT_TAG_MASK; }
inline bool js_IsInt(ScriptValue v) { return (v & 1) != 0 && v != SCRIPT_VOID; }
inline bool js_IsVoid(ScriptValue v) { return v == SCRIPT_VOID; }
inline bool js_IsNull(ScriptValue v) { return v == SCRIPT_NULL; }
inline bool js_IsObject(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_OBJECT; }  // null too
inline bool js_IsDouble(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_DOUBLE; }
inline bool js_IsNumber(ScriptValue v) { return js_IsInt(v) || js_IsDouble(v); }
inline bool js_IsString(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_STRING; }
inline bool js_IsBoolean(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_BOOLEAN; }
inline bool js_IsPrimitive(ScriptValue v) { return !js_IsObject(v) || v == SCRIPT_NULL; }

inline bool js_IntFits(intptr_t i) { return i >= SCRIPT_INT_MIN && i <= SCRIPT_INT_MAX; }
inline int32_t js_ValueToInt(ScriptValue v) { return (int32_t)((intptr_t)v >> 1); }
inline ScriptValue js_IntValue(int32_t i) { return (ScriptValue)(((intptr_t)i * 2) | 1); }
inline bool js_ValueToBool(ScriptValue v) { return (v >> 3) != 0; }
inline ScriptValue js_BoolValue(bool b) { return b ? SCRIPT_TRUE : SCRIPT_FALSE; }
inline ScriptObject* js_ValueToObject(ScriptValue v) { return (ScriptObject*)v; }
inline ScriptValue js_ObjectValue(const ScriptObject* o) { return (ScriptValue)o; }
inline ScriptString* js_ValueToString(ScriptValue v) { return (ScriptString*)(v & ~SCRIPT_TAG_MASK); }
inline ScriptValue js_StringValue(const ScriptString* s) { return (ScriptValue)s | SCRIPT_TAG_STRING; }
inline double* js_ValueToDoublePtr(ScriptValue v) { return (double*)(v & ~SCRIPT_TAG_MASK); }
inline double js_ValueToDouble(ScriptValue v) { return *js_ValueToDoublePtr(v); }
inline ScriptValue js_DoubleValue(const double* d) { return (ScriptValue)d | SCRIPT_TAG_DOUBLE; }

enum ScriptType : int {
  SCRIPT_TYPE_VOID = 0,
  SCRIPT_TYPE_OBJECT = 1,
  SCRIPT_TYPE_FUNCTION = 2,
  SCRIPT_TYPE_STRING = 3,
  SCRIPT_TYPE_NUMBER = 4,
  SCRIPT_TYPE_BOOLEAN = 5,
};

// Native functions: argv[-2] is the callee, argv[-1] this.
using ScriptNative = bool (*)(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv,
                              ScriptValue* rval);
using ScriptPropertyOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
using ScriptErrorReporter = void (*)(ScriptContext* cx, const char* message, ScriptErrorReport* report);
using ScriptBranchCallback = bool (*)(ScriptContext* cx, ScriptCode* script);
using ScriptCollectorCallback = bool (*)(ScriptContext* cx, int status);

// Six fields; the last four are filled only for syntax errors.
struct ScriptErrorReport {
  const char* filename;
  unsigned lineno;
  const char* linebuf;
  const char* tokenptr;
  const ScriptChar* uclinebuf;
  const ScriptChar* uctokenptr;
};

// Property attribute bits.
enum : unsigned {
  SCRIPT_PROP_ENUMERATE = 0x01,
  SCRIPT_PROP_READONLY = 0x02,
  SCRIPT_PROP_PERMANENT = 0x04,
  SCRIPT_PROP_EXPORTED = 0x08,
  SCRIPT_PROP_INDEX = 0x20,
  SCRIPT_PROP_ASSIGNHACK = 0x40,
  SCRIPT_PROP_TINYIDHACK = 0x80,
};

// ---- Classes ------------------------------------------------------------------

// Class flags.
enum : uint32_t {
  SCRIPT_CLASS_HAS_PRIVATE = 0x01,
  SCRIPT_CLASS_NEW_ENUMERATE = 0x02,
  SCRIPT_CLASS_NEW_RESOLVE = 0x04,
};

// Resolve flags handed to a full-form resolve hook.
enum : unsigned { SCRIPT_RESOLVE_QUALIFIED = 1, SCRIPT_RESOLVE_ASSIGNING = 2 };

enum ScriptIterateOp { SCRIPT_ENUMERATE_INIT = 0, SCRIPT_ENUMERATE_NEXT = 1, SCRIPT_ENUMERATE_DESTROY = 2 };

enum ScriptAccessMode {
  SCRIPT_ACCESS_PROTO = 0,
  SCRIPT_ACCESS_PARENT = 1,
  SCRIPT_ACCESS_IMPORT = 2,
  SCRIPT_ACCESS_WATCH = 3,
  SCRIPT_ACCESS_READ = 4,
  SCRIPT_ACCESS_WRITE = 8
};

using ScriptEnumerateOp = bool (*)(ScriptContext* cx, ScriptObject* obj);
using ScriptNewEnumerateOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptIterateOp op, ScriptValue* statep,
                                      ScriptPropertyId* idp);
using ScriptResolveOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue id);
using ScriptNewResolveOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue id, unsigned flags,
                                    ScriptObject** objp);
using ScriptConvertOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp);
using ScriptFinalizeOp = void (*)(ScriptContext* cx, ScriptObject* obj);
using ScriptGetObjectOps = const ScriptObjectOps* (*)(ScriptContext* cx, const ScriptClass* cls);
using ScriptCheckAccessOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptAccessMode mode,
                                     ScriptValue* vp);
using ScriptHasInstanceOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue v, bool* bp);

struct ScriptClass {
  const char* name;
  uint32_t flags;
  ScriptPropertyOp addProperty;
  ScriptPropertyOp delProperty;
  ScriptPropertyOp getProperty;
  ScriptPropertyOp setProperty;
  ScriptEnumerateOp enumerate;  // ScriptNewEnumerateOp with SCRIPT_CLASS_NEW_ENUMERATE
  ScriptResolveOp resolve;      // ScriptNewResolveOp with SCRIPT_CLASS_NEW_RESOLVE
  ScriptConvertOp convert;
  ScriptFinalizeOp finalize;
  ScriptGetObjectOps getObjectOps;
  ScriptCheckAccessOp checkAccess;
  ScriptNative call;
  ScriptNative construct;
  void* reserved0;
  ScriptHasInstanceOp hasInstance;
  void* reserved1;
  void* reserved2;
};

// Rows of the tables js_AddPropertyTable, js_AddFunctionTable and
// js_AddConstantTable define from. A null name ends a table.
struct ScriptPropertySpec {
  const char* name;
  int8_t tinyid;
  uint8_t attrs;
  ScriptPropertyOp getter;
  ScriptPropertyOp setter;
};

struct ScriptFunctionSpec {
  const char* name;
  ScriptNative call;
  uint8_t nargs;
  uint8_t flags;
  uint16_t extra;  // argument slots the native may use as rooted temporaries
};

struct ScriptConstantSpec {
  double value;
  const char* name;
  uint8_t attrs;  // 0 means read-only and permanent
  uint8_t spare[3];
};

// ---- Runtimes and contexts ------------------------------------------------------
// A runtime is one world of scripts (its collector, atoms and locked values);
// a context is one thread's use of a runtime. The engine takes no locks: one
// thread uses a runtime and its contexts at a time.

// Language versions.
enum : int32_t {
  SCRIPT_VERSION_DEFAULT = 0,
  SCRIPT_VERSION_1_0 = 100,
  SCRIPT_VERSION_1_1 = 110,
  SCRIPT_VERSION_1_2 = 120,
  SCRIPT_VERSION_1_3 = 130,
};

ScriptRuntime* js_StartRuntime(uint32_t maxbytes);
void js_EndRuntime(ScriptRuntime* rt);
void js_EngineShutdown();
ScriptContext* js_OpenContext(ScriptRuntime* rt, size_t stackChunkSize);
void js_CloseContext(ScriptContext* cx);
ScriptContext* js_NextContext(ScriptRuntime* rt, ScriptContext** iterp);
ScriptRuntime* js_ContextRuntime(ScriptContext* cx);
void* js_ContextData(ScriptContext* cx);
void js_AttachContextData(ScriptContext* cx, void* data);
int32_t js_ContextVersion(ScriptContext* cx);
int32_t js_ChangeVersion(ScriptContext* cx, int32_t version);
const char* js_EngineBanner();
ScriptObject* js_ContextGlobal(ScriptContext* cx);
void js_SetContextGlobal(ScriptContext* cx, ScriptObject* obj);
ScriptObject* js_CurrentScopeChain(ScriptContext* cx);

void* js_ContextAlloc(ScriptContext* cx, size_t nbytes);
void* js_ContextRealloc(ScriptContext* cx, void* p, size_t nbytes);
void js_ContextFree(ScriptContext* cx, void* p);
char* js_ContextStrdup(ScriptContext* cx, const char* s);

ScriptValue js_RuntimeNaN(ScriptContext* cx);
ScriptValue js_RuntimeNegInfinity(ScriptContext* cx);
ScriptValue js_RuntimePosInfinity(ScriptContext* cx);
ScriptValue js_RuntimeEmptyString(ScriptContext* cx);

ScriptType js_ValueKind(ScriptContext* cx, ScriptValue v);
const char* js_KindName(unsigned type);   // null above 5
extern const char* const js_type_str[8];  // the six type names, then "false", "true"

void js_ReportFailure(ScriptContext* cx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void js_ReportFailureVA(ScriptContext* cx, const char* format, va_list ap);
void js_ReportNoMemory(ScriptContext* cx);
void js_ReportNotDefined(ScriptContext* cx, const char* name);
ScriptErrorReporter js_InstallErrorReporter(ScriptContext* cx, ScriptErrorReporter reporter);

// ---- Collector roots --------------------------------------------------------------

void js_RunCollector(ScriptContext* cx);
void js_CollectIfGrown(ScriptContext* cx);
ScriptCollectorCallback js_SetCollectorCallback(ScriptRuntime* rt, ScriptCollectorCallback cb);
bool js_PinRoot(ScriptContext* cx, void* rp);
bool js_PinNamedRoot(ScriptContext* cx, void* rp, const char* name);
bool js_UnpinRoot(ScriptContext* cx, void* rp);
bool js_LockValueThing(ScriptContext* cx, ScriptValue v);
bool js_UnlockValueThing(ScriptContext* cx, ScriptValue v);

struct ScriptPrincipals;

// Hooks for ScriptClass records that need no behaviour of their own (the
// engine knows these and skips calling them where it can).
bool js_StubPropertyHook(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_StubEnumerateHook(ScriptContext* cx, ScriptObject* obj);
bool js_StubResolveHook(ScriptContext* cx, ScriptObject* obj, ScriptValue id);
bool js_StubConvertHook(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp);
void js_StubFinalizeHook(ScriptContext* cx, ScriptObject* obj);

// ---- Value conversion -------------------------------------------------------

// Converts arguments by a format (see jsapi.cpp for the characters:
// b c d I i j u s S f o v * /); each output is a pointer argument.
bool js_UnpackArguments(ScriptContext* cx, unsigned argc, ScriptValue* argv, const char* format, ...);
bool js_CoerceValue(ScriptContext* cx, ScriptValue v, ScriptType type, ScriptValue* vp);
bool js_ValueAsObject(ScriptContext* cx, ScriptValue v, ScriptObject** objp);
ScriptFunction* js_FunctionOfValue(ScriptContext* cx, ScriptValue v);
ScriptFunction* js_ConstructorOfValue(ScriptContext* cx, ScriptValue v);
ScriptString* js_ValueAsString(ScriptContext* cx, ScriptValue v);
bool js_ValueAsNumber(ScriptContext* cx, ScriptValue v, double* dp);
bool js_ValueAsInt32(ScriptContext* cx, ScriptValue v, int32_t* ip);
bool js_ValueAsUint32(ScriptContext* cx, ScriptValue v, uint32_t* ip);
bool js_ValueAsRoundedInt32(ScriptContext* cx, ScriptValue v, int32_t* ip);
bool js_ValueAsUint16(ScriptContext* cx, ScriptValue v, uint16_t* ip);
bool js_ValueTruth(ScriptContext* cx, ScriptValue v, bool* bp);
double* js_DoubleThing(ScriptContext* cx, double d);
bool js_TaggedDouble(ScriptContext* cx, double d, ScriptValue* vp);  // always a double
bool js_TaggedNumber(ScriptContext* cx, double d, ScriptValue* vp);  // an integer when it fits
bool js_ValueToPropertyId(ScriptContext* cx, ScriptValue v, ScriptPropertyId* idp);
bool js_PropertyIdToValue(ScriptContext* cx, ScriptPropertyId id, ScriptValue* vp);

// ---- Collector ---------------------------------------------------------------

ScriptCollectorCallback js_SetCollectorCallback(ScriptContext* cx, ScriptCollectorCallback cb);
// Bytes the runtime holds against its limit: collector things and the
// memory of live strings.
size_t js_RuntimeBytesInUse(ScriptRuntime* rt);
// Frees a vector from js_ListIds ([0] holds the count, ids follow).
void js_FreeIdVector(ScriptContext* cx, ScriptPropertyId* ids);

// ---- Classes and objects -----------------------------------------------------

// Function, Object, Array, Arguments/Call/Closure, Boolean, Math, Number,
// String, RegExp, Script and Date; obj becomes the global object when the
// context has none.
bool js_InstallStandardClasses(ScriptContext* cx, ScriptObject* obj);
// Defines class cls on obj: a prototype of the class whose prototype is
// parentProto, and (with ctor) a constructor function named after the class.
// Returns the prototype.
ScriptObject* js_SetUpClass(ScriptContext* cx, ScriptObject* obj, ScriptObject* parentProto, const ScriptClass* cls,
                            ScriptNative ctor, unsigned nargs, const ScriptPropertySpec* ps,
                            const ScriptFunctionSpec* fs, const ScriptPropertySpec* staticPs,
                            const ScriptFunctionSpec* staticFs);
const ScriptClass* js_ObjClassRecord(ScriptObject* obj);
// js_CheckClassOf(cx, obj, cls, argv) is in jsobj.h.
void* js_PrivateOf(ScriptContext* cx, ScriptObject* obj);
bool js_AttachPrivate(ScriptContext* cx, ScriptObject* obj, void* data);
void* js_PrivateIfInstance(ScriptContext* cx, ScriptObject* obj, const ScriptClass* cls, ScriptValue* argv);
ScriptObject* js_ObjPrototype(ScriptContext* cx, ScriptObject* obj);
bool js_SetObjPrototype(ScriptContext* cx, ScriptObject* obj, ScriptObject* proto);
ScriptObject* js_ObjParent(ScriptContext* cx, ScriptObject* obj);
bool js_SetObjParent(ScriptContext* cx, ScriptObject* obj, ScriptObject* parent);
ScriptObject* js_ObjConstructor(ScriptContext* cx, ScriptObject* obj);
ScriptObject* js_CreateObject(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent);
// As js_CreateObject, but the prototype defaults to the class constructor's.
ScriptObject* js_CreateByConstructor(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto,
                                     ScriptObject* parent);
ScriptObject* js_AddChildObject(ScriptContext* cx, ScriptObject* obj, const char* name, const ScriptClass* cls,
                                ScriptObject* proto, unsigned attrs);
bool js_AddConstantTable(ScriptContext* cx, ScriptObject* obj, const ScriptConstantSpec* cs);
bool js_AddPropertyTable(ScriptContext* cx, ScriptObject* obj, const ScriptPropertySpec* ps);
bool js_AddFunctionTable(ScriptContext* cx, ScriptObject* obj, const ScriptFunctionSpec* fs);
void js_ClearProperties(ScriptContext* cx, ScriptObject* obj);
// Enumerable ids of obj: [0] holds the count, ids follow; free with
// js_FreeIdVector.
ScriptPropertyId* js_ListIds(ScriptContext* cx, ScriptObject* obj);
bool js_CheckAccessOf(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptAccessMode mode, ScriptValue* vp,
                      unsigned* attrsp);

// Arrays.
bool js_IsArray(ScriptContext* cx, ScriptObject* obj);
ScriptObject* js_MakeArray(ScriptContext* cx, uint32_t length, ScriptValue* vector);
bool js_ReadArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp);
bool js_PutArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t length);
// The length of an array, or of any object with a "length" property.
bool js_QueryArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp);

// ---- Properties --------------------------------------------------------------
// Three families name a property by C text, by UCS-2 units with a length
// (-1: up to the terminating 0), or by element index.

bool js_DefineByName(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue value, ScriptPropertyOp getter,
                     ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp);
bool js_DefineByChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue value,
                      ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp);

bool js_PutNamedProperty(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue value,
                         ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs);
bool js_PutCharsProperty(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                         ScriptValue value, ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs);
bool js_PutElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue value, ScriptPropertyOp getter,
                   ScriptPropertyOp setter, unsigned attrs);

bool js_PutPropertyWithTinyId(ScriptContext* cx, ScriptObject* obj, const char* name, int8_t tinyid, ScriptValue value,
                              ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs);
bool js_PutCharsPropertyWithTinyId(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                                   int8_t tinyid, ScriptValue value, ScriptPropertyOp getter, ScriptPropertyOp setter,
                                   unsigned attrs);

bool js_MakePropertyAlias(ScriptContext* cx, ScriptObject* obj, const char* name, const char* alias);
bool js_MakeElementAlias(ScriptContext* cx, ScriptObject* obj, const char* name, int32_t alias);

bool js_LookupNamed(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* vp);
bool js_LookupChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue* vp);
bool js_FindElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* vp);

bool js_GetNamed(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* vp);
bool js_GetChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue* vp);
bool js_ReadElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* vp);

bool js_SetNamed(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* vp);
bool js_SetChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue* vp);
bool js_WriteElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* vp);

bool js_DeleteNamed(ScriptContext* cx, ScriptObject* obj, const char* name);
bool js_RemoveElement(ScriptContext* cx, ScriptObject* obj, int32_t index);
bool js_DeleteNamedResult(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* rval);
bool js_DeleteCharsResult(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                          ScriptValue* rval);
bool js_DeleteElementResult(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* rval);

// *foundp is true only when obj itself holds the property.
bool js_NamedAttributes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned* attrsp, bool* foundp);
bool js_SetNamedAttributes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned attrs, bool* foundp);

// Holder and property out (both null when absent); release with the
// holder's dropProperty when done.
bool js_LookupNamedProperty(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptObject** objp,
                            ScriptScopeProperty** propp);
bool js_LookupCharsProperty(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                            ScriptObject** objp, ScriptScopeProperty** propp);
ScriptValue js_PropertyValueOf(ScriptContext* cx, ScriptObject* holder, ScriptScopeProperty* prop);

// ---- Functions, scripts and evaluation ---------------------------------------

ScriptFunction* js_NewNativeFunction(ScriptContext* cx, ScriptNative native, unsigned nargs, unsigned flags,
                                     ScriptObject* parent, const char* name);
ScriptObject* js_CopyFunctionObject(ScriptContext* cx, ScriptObject* funobj, ScriptObject* parent);
ScriptObject* js_FunctionObjectOf(ScriptFunction* fun);
// js_FunctionNameText(fun) ("anonymous" when nameless) is in jsfunclass.h.
const char* js_FunctionNameText(ScriptFunction* fun);
ScriptFunction* js_PutFunction(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptNative native,
                               unsigned nargs, unsigned flags);

ScriptCode* js_CompileBytes(ScriptContext* cx, ScriptObject* obj, const char* bytes, size_t length,
                            const char* filename, unsigned lineno);
ScriptCode* js_CompileChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* chars, size_t length,
                            const char* filename, unsigned lineno);
ScriptCode* js_CompileBytesWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                          const char* bytes, size_t length, const char* filename, unsigned lineno);
ScriptCode* js_CompileCharsWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                          const ScriptChar* chars, size_t length, const char* filename,
                                          unsigned lineno);

ScriptFunction* js_CompileFunctionBytes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned nargs,
                                        const char** argnames, const char* body, size_t length, const char* filename,
                                        unsigned lineno);
ScriptFunction* js_CompileFunctionChars(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned nargs,
                                        const char** argnames, const ScriptChar* body, size_t length,
                                        const char* filename, unsigned lineno);
ScriptFunction* js_CompileFunctionBytesWithPrincipals(ScriptContext* cx, ScriptObject* obj,
                                                      ScriptPrincipals* principals, const char* name, unsigned nargs,
                                                      const char** argnames, const char* body, size_t length,
                                                      const char* filename, unsigned lineno);
ScriptFunction* js_CompileFunctionCharsWithPrincipals(ScriptContext* cx, ScriptObject* obj,
                                                      ScriptPrincipals* principals, const char* name, unsigned nargs,
                                                      const char** argnames, const ScriptChar* body, size_t length,
                                                      const char* filename, unsigned lineno);

ScriptObject* js_MakeScriptObject(ScriptContext* cx, ScriptCode* script);
void js_DestroyCompiledScript(ScriptContext* cx, ScriptCode* script);
ScriptString* js_ScriptSourceText(ScriptContext* cx, ScriptCode* script, const char* name, unsigned indent);
ScriptString* js_FunctionSourceText(ScriptContext* cx, ScriptFunction* fun, unsigned indent);
ScriptString* js_FunctionBodySourceText(ScriptContext* cx, ScriptFunction* fun, unsigned indent);

bool js_RunScript(ScriptContext* cx, ScriptObject* obj, ScriptCode* script, ScriptValue* rval);
bool js_EvalSourceBytes(ScriptContext* cx, ScriptObject* obj, const char* bytes, size_t length, const char* filename,
                        unsigned lineno, ScriptValue* rval);
bool js_EvalSourceChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* chars, size_t length,
                        const char* filename, unsigned lineno, ScriptValue* rval);
bool js_EvalSourceBytesWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                      const char* bytes, size_t length, const char* filename, unsigned lineno,
                                      ScriptValue* rval);
bool js_EvalSourceCharsWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                      const ScriptChar* chars, size_t length, const char* filename, unsigned lineno,
                                      ScriptValue* rval);

bool js_InvokeFunction(ScriptContext* cx, ScriptObject* obj, ScriptFunction* fun, unsigned argc, ScriptValue* argv,
                       ScriptValue* rval);
bool js_InvokeMethodByName(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned argc, ScriptValue* argv,
                           ScriptValue* rval);
bool js_InvokeFunctionValue(ScriptContext* cx, ScriptObject* obj, ScriptValue fval, unsigned argc, ScriptValue* argv,
                            ScriptValue* rval);

ScriptBranchCallback js_InstallBranchCallback(ScriptContext* cx, ScriptBranchCallback cb);
bool js_IsScriptRunning(ScriptContext* cx);
bool js_IsConstructCall(ScriptContext* cx);
bool js_IsAssignmentInProgress(ScriptContext* cx);

// ---- Strings and regular expressions -----------------------------------------

// Takes over bytes (allocated with the process heap; no terminator needed) as
// the string's byte form.
ScriptString* js_AdoptBytesAsString(ScriptContext* cx, char* bytes, size_t length);
ScriptString* js_NewCopiedBytesString(ScriptContext* cx, const char* bytes, size_t length);
ScriptString* js_NewCopiedChars(ScriptContext* cx, const ScriptChar* chars, size_t length);
ScriptString* js_NewCopiedString(ScriptContext* cx, const char* text);            // null text: ""
ScriptString* js_NewCopiedWideString(ScriptContext* cx, const ScriptChar* text);  // null text: ""
// Takes over chars (allocated with the process heap, length + 1 units).
ScriptString* js_AdoptCharsAsString(ScriptContext* cx, ScriptChar* chars, size_t length);
ScriptString* js_InternText(ScriptContext* cx, const char* text);
ScriptString* js_InternChars(ScriptContext* cx, const ScriptChar* chars, size_t length);
ScriptString* js_InternWideText(ScriptContext* cx, const ScriptChar* text);
const char* js_StringBytesOrEmpty(ScriptString* str);
const char* js_StringBytes(ScriptString* str);  // null when out of memory
// The string's js_StringCharCount units; a 0 need not follow them.
const ScriptChar* js_StringChars(ScriptString* str);
size_t js_StringCharCount(ScriptString* str);
int js_CompareTwoStrings(ScriptString* a, ScriptString* b);

ScriptObject* js_MakeRegExpFromBytes(ScriptContext* cx, const char* bytes, size_t length, unsigned flags);
ScriptObject* js_MakeRegExpFromChars(ScriptContext* cx, const ScriptChar* chars, size_t length, unsigned flags);
void js_SetRegExpSource(ScriptContext* cx, ScriptString* input, bool multiline);
void js_ResetRegExpStatics(ScriptContext* cx);
void js_ForgetRegExpInput(ScriptContext* cx);

// ---- The host table of the script-to-Java bridge --------------------------------------
// Document scripting fills it once at its start; the bridge and the
// subsystems beside it reach the host only through the wrappers below.
struct JRIEnv;
struct ScriptJavaHost {
  bool (*javaEnabled)();
  JRIEnv* (*envForContext)(ScriptContext* cx);
  // On failure a new error text (malloc'ed) for the caller to report.
  ScriptContext* (*contextForEnv)(JRIEnv* env, char** error);
  void (*enterScriptLock)();
  void (*leaveScriptLock)();
  void* (*classLoaderForOrigin)(ScriptContext* cx, const char* origin);
  ScriptPrincipals* (*principalsFromJava)(ScriptContext* cx, void* javaPrincipals);
};
// Makes the table (copied) the host table; null keeps the one installed.
// Always true.
bool js_InstallJavaHost(const ScriptJavaHost* host);
// Whether Java is available to scripts (applets and embeds are reflected
// only then); false while no host is installed.
bool js_HostJavaEnabled();
// The script context Java code runs for, or null with an error text (none
// without a host).
ScriptContext* js_HostContextForEnv(JRIEnv* env, char** error);
void js_HostEnterScriptLock();
void js_HostLeaveScriptLock();
ScriptPrincipals* js_HostPrincipalsFromJava(ScriptContext* cx, void* javaPrincipals);
