// Internal to the script engine; the rest of the program includes jsapi.h.
// Stack frames, calls and the bytecode instruction loop. Internal header of
// the script engine.
#pragma once

#include "script/jsarena.h"
#include "script/jsframe.h"
#include "script/jsvalue.h"

constexpr unsigned SCRIPT_MAX_INTERP_DEPTH = 1000;

bool js_CallOnStack(ScriptContext* cx, unsigned argc, bool constructing);
// The String native String.prototype holds under id that may take a
// primitive string as this (*foundp false when there is none such).
bool js_StringMethodForPrimitive(ScriptContext* cx, ScriptPropertyId id, ScriptValue* methodp, bool* foundp);
bool js_RunScriptFrame(ScriptContext* cx, ScriptObject* scopeChain, ScriptCode* script, ScriptFunction* fun,
                       ScriptStackFrame* down, uint8_t debugging, ScriptValue* result);
bool js_RunBytecode(ScriptContext* cx, ScriptValue* result);
ScriptValue* js_ReserveStack(ScriptContext* cx, unsigned nslots, ArenaMark* markp);
void js_ReleaseStack(ScriptContext* cx, ArenaMark mark);
bool js_ImportFromObject(ScriptContext* cx, ScriptObject* source, ScriptPropertyId id);
bool js_PopInt32(ScriptContext* cx, int32_t* ip);
bool js_PopUint32(ScriptContext* cx, uint32_t* ip);
bool js_ToBoolean(ScriptContext* cx, ScriptValue v, bool* bp);

bool js_FrameArgGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_FrameArgSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_FrameVarGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool js_FrameVarSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);

// Native stack headroom: runs stop with "too much recursion" when fewer than
// this many bytes of the thread's stack are left.
constexpr size_t SCRIPT_NATIVE_STACK_RESERVE = 48 * 1024;
// Overrides the lowest native stack address usable by runs on this thread
// (0 restores the automatic bound).
void js_SetNativeStackLimit(uintptr_t limit);
// The lowest native stack address usable on this thread (0 when unknown).
uintptr_t js_NativeStackLimit();
// Where the caller's native stack is now. Read from the stack register where
// that is possible: taking the frame's address makes the compiler keep a frame
// pointer, one register fewer for the bytecode loop.
inline uintptr_t js_NativeStackPosition() {
#if defined(__x86_64__) && defined(__GNUC__)
  uintptr_t p;
  asm volatile("mov %%rsp, %0" : "=r"(p));
  return p;
#else
  return uintptr_t(__builtin_frame_address(0));
#endif
}
// True when the caller is below that address: the parser, the folder and the
// emitter, which recurse with the nesting of the source, stop there with "too
// much recursion" as runs do.
inline bool js_NativeStackLow() { return js_NativeStackPosition() < js_NativeStackLimit(); }

// The operand stack of the run of fp (its base and depth D); false when fp
// runs no bytecode. The word D slots below an operand holds the position of
// the instruction that produced it.
bool js_FrameOperandStack(ScriptStackFrame* fp, ScriptValue** basep, ptrdiff_t* depthp);

// Debugger interrupt hook: 0 fails, 2 returns *rval, other values go on.
using ScriptInterruptHook = int (*)(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval,
                                    void* closure);
