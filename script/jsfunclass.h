// Internal to the script engine; the rest of the program includes jsapi.h.
// Function objects and the classes around calls (Function, Arguments, Call,
// Closure), in the size the compiler and interpreter need. Internal header
// of the script engine.
#pragma once

#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsfun.h"
#include "script/jsobj.h"
#include "script/jsscript.h"
#include "script/jsvalue.h"

enum : uint8_t { SCRIPT_FUN_BOUND_METHOD = 0x40, SCRIPT_FUN_GLOBAL_PARENT = 0x80 };
// Natives of the String prototype: STRING_THIS reads its this only as a
// string (so a method call on a primitive string may hand it the primitive,
// no wrapper); STRING_TOSTRING is the prototype's own toString.
enum : uint8_t { SCRIPT_FUN_STRING_THIS = 0x20, SCRIPT_FUN_STRING_TOSTRING = 0x10 };

extern const ScriptClass js_FunctionClass;
extern const ScriptClass js_ArgumentsClass;
extern const ScriptClass js_CallClass;
extern const ScriptClass js_ClosureClass;

ScriptFunction* js_MakeFunction(ScriptContext* cx, ScriptObject* funobj, ScriptNative native, unsigned nargs,
                                unsigned flags, ScriptObject* parent, ScriptAtom* atom);
ScriptFunction* js_BindFunction(ScriptContext* cx, ScriptObject* obj, ScriptAtom* atom, ScriptNative native,
                                unsigned nargs, unsigned attrs);
// Binds obj to fun: obj becomes fun's first object when it has none yet.
void js_AttachFunctionObject(ScriptContext* cx, ScriptFunction* fun, ScriptObject* obj);
// The Function class's getter (arguments, length, caller, arity, name,
// __call__ and argument indexes of the active frame) and constructor.
bool js_FunctionGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_FunctionConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
// An ASCII letter, "_" or "$", then ASCII letters, digits, "_" or "$".
bool js_IsPlainIdentifier(const ScriptString* s);
ScriptFunction* js_ValueAsFunction(ScriptContext* cx, ScriptValue* vp, bool constructing);
void js_ReportNotCallable(ScriptContext* cx, ScriptValue* vp, bool constructing);
const char* js_FunctionNameText(ScriptFunction* fun);

// The frame whose arguments and variables fp uses: the function's own frame
// for code that eval or a debugger runs inside it, else fp itself.
ScriptStackFrame* js_VariablesFrame(ScriptStackFrame* fp);
ScriptObject* js_MakeArgumentsObject(ScriptContext* cx, ScriptStackFrame* fp);
bool js_ReleaseArgumentsObject(ScriptContext* cx, ScriptStackFrame* fp);
ScriptObject* js_MakeCallObject(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject* parent, ScriptObject* withobj);
bool js_ReleaseCallObject(ScriptContext* cx, ScriptStackFrame* fp);
// Makes the call object a closure's frame put off (a no-op for any other
// frame); false after a failure report.
bool js_SettleFrameScope(ScriptContext* cx, ScriptStackFrame* fp);
// Readies fp, the new frame of a call of closure, to run the script of its
// function funobj: scope chain and (when the script may need it) the call
// object; the callee slot is the caller's to set to funobj. False after a
// failure report. The common case, a script known to read no scope, is in
// line.
bool js_EnterClosureFrameSlow(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject* parent, ScriptCode* script);
inline bool js_EnterClosureFrame(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject* closure, ScriptObject* funobj) {
  fp->scopeChain = funobj;
  // The callee slot no longer holds the closure: the frame keeps its
  // parent reachable, also while an eager call object is being made.
  ScriptObject* parent = js_GetParent(closure);
  fp->pendingScope = parent;
  ScriptCode* script = static_cast<ScriptFunction*>(js_GetPrivate(funobj))->script;
  if (parent && script->scopeUse == 1 && !cx->runtime->interruptHandler) return true;
  return js_EnterClosureFrameSlow(cx, fp, parent, script);
}
// For a name looked up from such a frame: whether the call object could not
// answer it, so the lookup may start at the pending parent; false after a
// failure report.
bool js_PendingScopeSkips(ScriptContext* cx, ScriptStackFrame* fp, ScriptPropertyId id, bool* skip);
// What js_ClassPrototypeByName(name) answers from the scope whose global
// object is root, through m while the properties it read stay the same.
bool js_RememberedClassPrototype(ScriptContext* cx, ScriptContext::ClassProtoMemo& m, ScriptObject* root,
                                 const char* name, ScriptObject** protop);
bool js_CallVarGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_CallVarSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);

// Sets up Function, Arguments, Call and Closure on the global object.
ScriptObject* js_SetUpFunctionClass(ScriptContext* cx, ScriptObject* global);
bool js_SetUpCallClasses(ScriptContext* cx, ScriptObject* global, ScriptObject* argsParentProto);
