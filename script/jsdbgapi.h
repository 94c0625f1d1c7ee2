// Internal to the script engine; the rest of the program includes jsapi.h.
// The debugger interface: traps that replace an opcode in a script's
// bytecode, the per-instruction interrupt hook, watch points on properties
// of native objects, inspection of frames, scripts and properties, hooks on
// script creation and destruction, and evaluation inside a frame.
//
// Traps and watch points live on circular lists in the runtime, new records
// at the tail; their closures are collector roots while they exist.
// Property stepping does not see array elements stored densely until
// something asks for their property records (describing all properties does).
#pragma once

#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsscope.h"
#include "script/jsscript.h"
#include "script/jsvalue.h"

struct ScriptPrincipals;

// Trap handler status.
enum : int { SCRIPT_TRAP_ERROR = 0, SCRIPT_TRAP_CONTINUE = 1, SCRIPT_TRAP_RETURN = 2 };

using ScriptTrapHandler = int (*)(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval,
                                  ScriptValue closure);
// Debugger interrupt hook: 0 fails, 2 returns *rval, other values go on.
using ScriptInterruptHook = int (*)(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval,
                                    void* closure);
using ScriptWatchPointHandler = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue old,
                                         ScriptValue* newp, ScriptValue closure);
using ScriptNewScriptHook = void (*)(ScriptContext* cx, const char* filename, unsigned lineno, ScriptCode* script,
                                     ScriptFunction* fun, void* closure);
using ScriptDestroyScriptHook = void (*)(ScriptContext* cx, ScriptCode* script, void* closure);

struct ScriptTrap {
  ScriptCList links;
  ScriptCode* script;
  uint8_t* pc;
  int op;  // the opcode the trap replaced
  ScriptTrapHandler handler;
  ScriptValue closure;
};

struct ScriptWatchPoint {
  ScriptCList links;
  ScriptObject* object;
  ScriptValue id;           // as the caller gave it
  ScriptPropertyId propid;  // the same as a property id
  ScriptScopeProperty* property;
  ScriptPropertyOp setter;  // the property's setter before the watch point
  ScriptWatchPointHandler handler;
  ScriptValue closure;
  int32_t nrefs;
  bool released;  // unwatched; lives on only while a handler runs
};

enum : uint8_t {
  SCRIPT_PD_ENUMERATE = 0x01,
  SCRIPT_PD_READONLY = 0x02,
  SCRIPT_PD_PERMANENT = 0x04,
  SCRIPT_PD_ALIAS = 0x08,
  SCRIPT_PD_ARGUMENT = 0x10,
  SCRIPT_PD_VARIABLE = 0x20,
};

struct ScriptPropertyDesc {
  ScriptValue id;  // void when the property has no symbol left
  ScriptValue value;
  uint8_t flags;
  uint8_t spare;
  uint16_t slot;      // arguments and variables: the property's integer id
  ScriptValue alias;  // the second name (with SCRIPT_PD_ALIAS), else void
};

struct ScriptPropertyDescArray {
  uint32_t length;
  ScriptPropertyDesc* array;
};

// The trap opcode and the answer for an untrapped position.
constexpr int SCRIPT_OP_TRAP = 83;
constexpr int SCRIPT_OP_NONE = 113;

// Traps.
bool js_SetTrapAt(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptTrapHandler handler, ScriptValue closure);
int js_TrapSavedOp(ScriptContext* cx, ScriptCode* script, uint8_t* pc);
void js_StoreOpcodeUnderTrap(ScriptContext* cx, ScriptCode* script, uint8_t* pc, int op);
void js_ClearTrapAt(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptTrapHandler* handlerp,
                    ScriptValue* closurep);
void js_DropScriptTraps(ScriptContext* cx, ScriptCode* script);
void js_DropAllTraps(ScriptContext* cx);
// For the instruction loop at a trap byte: 0 without a trap there;
// otherwise the handler's status, and on continue *rval holds the saved
// opcode as an integer value.
int js_RunTrapHandler(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval);

// Interrupt hook.
bool js_SetInterruptHook(ScriptRuntime* rt, ScriptInterruptHook hook, void* closure);
bool js_ClearInterruptHook(ScriptRuntime* rt, ScriptInterruptHook* hookp, void** closurep);

// Watch points.
bool js_WatchProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptWatchPointHandler handler,
                      ScriptValue closure);
void js_UnwatchProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptWatchPointHandler* handlerp,
                        ScriptValue* closurep);
void js_UnwatchObject(ScriptContext* cx, ScriptObject* obj);
void js_UnwatchAll(ScriptContext* cx);
ScriptScopeProperty* js_WatchedPropertyOf(ScriptRuntime* rt, ScriptObject* obj, ScriptPropertyId id);
bool js_WatchedSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
// A set of obj's watched property prop (its setter js_WatchedSetter), the
// value then stored into its slot: the handler may unwatch and delete the
// property, dropping the last hold on the record the store goes through, so
// the record is held across it (and nothing is stored into a deleted one).
bool js_SetThroughWatch(ScriptContext* cx, ScriptObject* obj, ScriptScopeProperty* prop, ScriptValue* vp);
// The engine's own calls into traps and watch points: the context's end
// clears them, the object layer asks for and drops an object's watched
// properties.
void js_ClearAllTraps(ScriptContext* cx);
void js_ClearAllWatchPoints(ScriptContext* cx);
ScriptScopeProperty* js_WatchedProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id);
void js_RemoveObjectWatchPoints(ScriptContext* cx, ScriptObject* obj);
bool js_IsWatchPointGetter(ScriptPropertyOp getter);

// Frames.
ScriptStackFrame* js_StepFrames(ScriptContext* cx, ScriptStackFrame** cursor);
inline ScriptCode* js_FrameScript(ScriptContext*, ScriptStackFrame* fp) { return fp->script; }
inline uint8_t* js_FramePC(ScriptContext*, ScriptStackFrame* fp) { return fp->pc; }
inline ScriptObject* js_FrameThis(ScriptContext*, ScriptStackFrame* fp) { return fp->thisp; }
inline ScriptFunction* js_FrameFunction(ScriptContext*, ScriptStackFrame* fp) { return fp->fun; }
inline ScriptObject* js_FrameScopeChain(ScriptContext*, ScriptStackFrame* fp) { return fp->scopeChain; }
bool js_FrameIsNative(ScriptContext* cx, ScriptStackFrame* fp);
void* js_FrameAnnotation(ScriptContext* cx, ScriptStackFrame* fp);
void js_StoreFrameAnnotation(ScriptContext* cx, ScriptStackFrame* fp, void* annotation);
void* js_FramePrincipalArray(ScriptContext* cx, ScriptStackFrame* fp);

// Scripts.
ScriptCode* js_FunctionScriptOf(ScriptContext* cx, ScriptFunction* fun);
ScriptPrincipals* js_ScriptPrincipalsOf(ScriptContext* cx, ScriptCode* script);
const char* js_ScriptFileName(ScriptContext* cx, ScriptCode* script);
unsigned js_ScriptFirstLine(ScriptContext* cx, ScriptCode* script);
unsigned js_ScriptLineSpan(ScriptContext* cx, ScriptCode* script);
unsigned js_ScriptLineOfPC(ScriptContext* cx, ScriptCode* script, uint8_t* pc);
uint8_t* js_ScriptPCOfLine(ScriptContext* cx, ScriptCode* script, unsigned lineno);
void js_InstallScriptCreateHook(ScriptRuntime* rt, ScriptNewScriptHook hook, void* closure);
void js_InstallScriptDestroyHook(ScriptRuntime* rt, ScriptDestroyScriptHook hook, void* closure);
bool js_EvaluateInFrame(ScriptContext* cx, ScriptStackFrame* fp, const char* bytes, size_t length, const char* filename,
                        unsigned lineno, ScriptValue* rval);

// Properties.
ScriptScopeProperty* js_StepProperties(ScriptObject* obj, ScriptScopeProperty** cursor);
bool js_DescribeProperty(ScriptContext* cx, ScriptObject* obj, ScriptScopeProperty* prop, ScriptPropertyDesc* pd);
bool js_DescribeAllProperties(ScriptContext* cx, ScriptObject* obj, ScriptPropertyDescArray* pda);
void js_FreePropertyDescs(ScriptContext* cx, ScriptPropertyDescArray* pda);
