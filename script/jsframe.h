// Internal to the script engine; the rest of the program includes jsapi.h.
// The interpreter's stack frame record. Frames live on the native stack of
// the function that runs them and are linked through the context's current
// frame; the collector scans them (operand stacks in the context's "stack"
// pool up to each chain's newest stack pointer, then each frame's objects).
#pragma once

#include "script/jsvalue.h"

struct ScriptStackFrame {
  ScriptObject* callobj;
  ScriptObject* argsobj;
  ScriptCode* script;
  ScriptFunction* fun;
  ScriptObject* thisp;
  unsigned argc;
  ScriptValue* argv;
  ScriptValue rval;
  unsigned nvars;
  ScriptValue* vars;
  ScriptStackFrame* down;
  void* annotation;
  ScriptObject* scopeChain;
  uint8_t* pc;
  ScriptValue* sp;
  unsigned sharpDepth;
  ScriptObject* sharpArray;
  uint8_t constructing;
  uint8_t overrides;
  uint8_t debugging;
  uint8_t spare;
  ScriptStackFrame* dormantNext;
  // Base of the operand stack of the bytecode run (null until it starts);
  // the word script->depth slots below an operand names its producer.
  ScriptValue* spbase;
  // A closure's frame whose call object is not made yet: the parent it
  // will get. Set only while the script reads no names; anything that
  // needs the frame's scope makes the call object first.
  ScriptObject* pendingScope;
  bool settling;      // that call object is being made
  bool resultUnused;  // a call's frame: nothing reads the run's completion value
};

// Process-wide callbacks installed by the script-to-Java bridge.
struct ScriptInterpreterHooks {
  void (*destroyContext)(ScriptContext* cx);
  void (*destroyScript)(ScriptContext* cx, ScriptCode* script);
  void (*leaveFrame)(ScriptContext* cx, ScriptStackFrame* fp);
};

// Calls a function value with `thisp` and the arguments; the result goes to
// *rval. The interpreter provides this; reports and returns false on failure.
bool js_CallValueFromNative(ScriptContext* cx, ScriptObject* thisp, ScriptValue fval, unsigned argc, ScriptValue* argv,
                            ScriptValue* rval);
