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

#include "script/jscntxt.h"        // runtimes, contexts, versions, error reports
#include "script/jsgc.h"           // pinning roots and running the collector
#include "script/jsobj.h"          // ScriptClass and the object operations
#include "script/jsclasstables.h"  // property, function and constant table rows
#include "script/jsvalue.h"        // ScriptValue and its tests

#include <cstddef>
#include <cstdint>

struct ScriptPrincipals;

// Hooks for ScriptClass records that need no behaviour of their own.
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
// js_PinRoot, js_PinNamedRoot, js_UnpinRoot, js_LockValueThing,
// js_UnlockValueThing, js_RunCollector and js_CollectIfGrown are in jsgc.h.

ScriptCollectorCallback js_SetCollectorCallback(ScriptContext* cx, ScriptCollectorCallback cb);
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
const ScriptChar* js_StringChars(ScriptString* str);
size_t js_StringCharCount(ScriptString* str);
int js_CompareTwoStrings(ScriptString* a, ScriptString* b);

ScriptObject* js_MakeRegExpFromBytes(ScriptContext* cx, const char* bytes, size_t length, unsigned flags);
ScriptObject* js_MakeRegExpFromChars(ScriptContext* cx, const ScriptChar* chars, size_t length, unsigned flags);
void js_SetRegExpSource(ScriptContext* cx, ScriptString* input, bool multiline);
void js_ResetRegExpStatics(ScriptContext* cx);
void js_ForgetRegExpInput(ScriptContext* cx);
