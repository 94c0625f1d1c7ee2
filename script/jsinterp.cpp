// Stack frames, calls and the bytecode instruction loop.
//
// A run reserves 2 x D words on the context's stack arena for a script of
// maximum depth D: the upper D words are the operand stack, and the word D
// slots below each operand records the instruction that produced it, so
// that error messages can name the expression behind a value. Operands stay
// below the frame's stack pointer until an operation's result is stored, so
// the collector sees them while conversions and allocations run.
#include "script/jsinterp.h"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "runtime/rtthread.h"
#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsfunclass.h"
#include "script/jsfuse.h"
#include "script/jsgc.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

namespace {

thread_local uintptr_t tStackLimit = 0;
thread_local uintptr_t tAutoLimit = 0;
thread_local void* tAutoThread = reinterpret_cast<void*>(-1);

uintptr_t nativeStackLimit() {
  if (tStackLimit) return tStackLimit;
  RtThread* self = PR_ThreadSelf();
  if (self != tAutoThread) {
    tAutoThread = self;
    tAutoLimit = 0;
    if (self && self->stack && self->stack->bottom) {
      tAutoLimit = uintptr_t(self->stack->bottom) + SCRIPT_NATIVE_STACK_RESERVE;
    } else {
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr)
          tAutoLimit = uintptr_t(addr) + SCRIPT_NATIVE_STACK_RESERVE;
        pthread_attr_destroy(&attr);
      }
    }
  }
  return tAutoLimit;
}

}  // namespace

void js_SetNativeStackLimit(uintptr_t limit) { tStackLimit = limit; }

uintptr_t js_NativeStackLimit() { return nativeStackLimit(); }

bool js_FrameOperandStack(ScriptStackFrame* fp, ScriptValue** basep, ptrdiff_t* depthp) {
  if (!fp->spbase || !fp->script) return false;
  *basep = fp->spbase;
  *depthp = ptrdiff_t(fp->script->depth);
  return true;
}

bool js_ToBoolean(ScriptContext* cx, ScriptValue v, bool* bp) {
  if (js_IsInt(v)) {
    *bp = v != SCRIPT_ZERO;
  } else if (js_IsVoid(v) || js_IsNull(v)) {
    *bp = false;
  } else if (js_IsBoolean(v)) {
    *bp = js_ValueToBool(v);
  } else if (js_IsString(v)) {
    *bp = js_ValueToString(v)->length != 0;
  } else if (js_IsDouble(v)) {
    double d = js_ValueToDouble(v);
    *bp = d != 0 && !std::isnan(d);
  } else if (cx->version >= 100 && cx->version < 130) {
    ScriptObject* obj = js_ValueToObject(v);
    ScriptValue r = v;
    if (!obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_BOOLEAN, &r)) return false;
    // Only a boolean answer counts; any other converted value is true.
    *bp = js_IsBoolean(r) ? js_ValueToBool(r) : true;
  } else {
    *bp = true;
  }
  return true;
}

ScriptValue* js_ReserveStack(ScriptContext* cx, unsigned nslots, ArenaMark* markp) {
  *markp = js_ArenaMark(&cx->stackPool);
  auto* sp = static_cast<ScriptValue*>(js_ArenaAlloc(&cx->stackPool, size_t(nslots) * sizeof(ScriptValue)));
  if (!sp) {
    ScriptStackFrame* fp = cx->fp;
    js_ReportFailure(cx, "stack overflow in %s", fp && fp->fun ? js_FunctionNameText(fp->fun) : "script");
  }
  return sp;
}

void js_ReleaseStack(ScriptContext* cx, ArenaMark mark) { js_ArenaRelease(&cx->stackPool, mark); }

// Argument and variable accessors of function objects.

namespace {

ScriptStackFrame* interpretedFrame(ScriptContext* cx, ScriptObject* obj) {
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(obj));
  if (!fun) return nullptr;
  for (ScriptStackFrame* fp = cx->fp; fp; fp = fp->down) {
    if (fp->fun && !fp->fun->call) return fp->fun == fun ? fp : nullptr;
  }
  return nullptr;
}

}  // namespace

bool js_FrameArgGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  ScriptStackFrame* fp = interpretedFrame(cx, obj);
  int32_t slot = js_ValueToInt(id);
  if (fp && slot >= 0 && (unsigned(slot) < fp->argc || unsigned(slot) < fp->fun->nargs)) *vp = fp->argv[slot];
  return true;
}

bool js_FrameArgSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  ScriptStackFrame* fp = interpretedFrame(cx, obj);
  int32_t slot = js_ValueToInt(id);
  if (fp && slot >= 0 && (unsigned(slot) < fp->argc || unsigned(slot) < fp->fun->nargs)) fp->argv[slot] = *vp;
  return true;
}

bool js_FrameVarGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  ScriptStackFrame* fp = interpretedFrame(cx, obj);
  int32_t slot = js_ValueToInt(id);
  if (fp && slot >= 0 && unsigned(slot) < fp->nvars) *vp = fp->vars[slot];
  return true;
}

bool js_FrameVarSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  ScriptStackFrame* fp = interpretedFrame(cx, obj);
  int32_t slot = js_ValueToInt(id);
  if (fp && slot >= 0 && unsigned(slot) < fp->nvars) fp->vars[slot] = *vp;
  return true;
}

// Calls.

namespace {

// The function String.prototype itself holds under id as a plain property
// (no getter), else null. Only the prototype's own properties count:
// anything further up is left to the wrapper's own lookup. False on failure.
bool stringProtoNative(ScriptContext* cx, ScriptObject* proto, ScriptPropertyId id, ScriptFunction** funp,
                       ScriptValue* vp = nullptr) {
  *funp = nullptr;
  uintptr_t e;
  ScriptScopeProperty* prop;
  if (js_PropertyCacheTest(cx, proto, id, &e)) {
    if (e & 1) return true;
    prop = reinterpret_cast<ScriptScopeProperty*>(e);
  } else {
    ScriptObject* holder;
    if (!proto->map->ops->lookupProperty(cx, proto, id, &holder, &prop)) return false;
    if (!prop) return true;
    bool own = holder == proto;
    if (holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
    if (!own) return true;
    js_PropertyCacheFill(cx, proto, id, uintptr_t(prop));
  }
  // The String class's own getter only answers length.
  if ((prop->getter && prop->getter != js_StubPropertyHook && prop->getter != js_StringClass.getProperty) ||
      prop->slot >= proto->map->nslots)
    return true;
  ScriptValue v = proto->slots[prop->slot];
  if (!js_IsObject(v) || js_IsNull(v)) return true;
  ScriptObject* fobj = js_ValueToObject(v);
  if (js_GetClass(fobj) == &js_FunctionClass) *funp = static_cast<ScriptFunction*>(js_GetPrivate(fobj));
  if (vp) *vp = v;
  return true;
}

// String.prototype as a new wrapper would get it; null when that is not a
// native String object. False on failure.
bool stringPrototype(ScriptContext* cx, ScriptObject** protop) {
  ScriptObject* root = js_CurrentScopeChain(cx);
  if (root) {
    while (ScriptObject* up = js_GetParent(root)) root = up;
  } else {
    root = cx->globalObject;
  }
  if (!js_RememberedClassPrototype(cx, cx->stringProto, root, "String", protop)) return false;
  ScriptObject* proto = *protop;
  if (proto && !(js_IsNative(proto) && js_GetClass(proto) == &js_StringClass)) *protop = nullptr;
  return true;
}

// Converting a wrapper to a string gives its string: the prototype's
// toString is still the native one.
bool stringConvertsToItself(ScriptContext* cx, bool* yesp) {
  *yesp = false;
  ScriptObject* proto;
  if (!stringPrototype(cx, &proto)) return false;
  if (!proto) return true;
  ScriptFunction* ts;
  if (!stringProtoNative(cx, proto, js_AtomToId(cx->runtime->atomState.toStringAtom), &ts)) return false;
  *yesp = ts && (ts->flags & SCRIPT_FUN_STRING_TOSTRING);
  return true;
}

}  // namespace

bool js_StringMethodForPrimitive(ScriptContext* cx, ScriptPropertyId id, ScriptValue* methodp, bool* foundp) {
  *foundp = false;
  ScriptPropertyId nid = js_IndexAtomToId(id);
  if (nid != id) return true;
  ScriptObject* proto;
  if (!stringPrototype(cx, &proto)) return false;
  if (!proto) return true;
  ScriptFunction* fun;
  if (!stringProtoNative(cx, proto, id, &fun, methodp)) return false;
  if (!fun || !(fun->flags & SCRIPT_FUN_STRING_THIS) || fun->script || !fun->call) return true;
  *foundp = true;
  return true;
}

namespace {

[[gnu::noinline, gnu::cold]] bool callFails(ScriptContext* cx, ScriptValue* vp, bool constructing, bool recursion) {
  if (recursion) js_ReportFailure(cx, "too much recursion");
  else js_ReportNotCallable(cx, vp, constructing);
  cx->fp->sp = vp + 1;
  return false;
}

// The end of a call made by callScripted or callGeneral: the debugger's
// hook, the call and arguments objects given the frame's last values, the
// stack given back, and the result in the callee's word. The words above
// the result, up to usedEnd, stay below later frames, where the collector
// scans them: they are cleared.
SCRIPT_HOT_INLINE bool leaveCallFrame(ScriptContext* cx, ScriptStackFrame& frame, ScriptStackFrame* caller,
                                      ArenaMark mark, ScriptValue* vp, ScriptValue* usedEnd, bool ok) {
  if (frame.annotation) {
    if (ScriptInterpreterHooks* hooks = js_GetInterpreterHooks(); hooks && hooks->leaveFrame)
      hooks->leaveFrame(cx, &frame);
  }
  if (frame.callobj && !js_ReleaseCallObject(cx, &frame)) ok = false;
  if (frame.argsobj && !js_ReleaseArgumentsObject(cx, &frame)) ok = false;
  js_ReleaseStack(cx, mark);
  cx->fp = caller;
  vp[0] = frame.rval;
  for (ScriptValue* q = vp + 1; q < usedEnd; ++q) *q = SCRIPT_VOID;
  caller->sp = vp + 1;
  return ok;
}

// A script function that needs nothing but its frame: no native, no bound
// this, no call object made before it runs.
inline bool plainScripted(const ScriptFunction* fun) {
  return fun && !fun->call && fun->script && !(fun->flags & (SCRIPT_FUN_BOUND_METHOD | SCRIPT_FUN_GLOBAL_PARENT));
}

// The common call, of a script function or a closure of one (closure
// non-null, funobj its function) without new and with no primitive string
// for this: the general path's steps for that case alone. The run checks the
// native stack's bound: nothing here goes deeper than a few frames first.
[[gnu::noinline]] bool callScripted(ScriptContext* cx, unsigned argc, ScriptObject* funobj, ScriptObject* closure,
                                    ScriptFunction* fun) {
  ScriptStackFrame* caller = cx->fp;
  ScriptValue* sp = caller->sp;
  ScriptValue* vp = sp - (argc + 2);
  ArenaMark mark = js_ArenaMark(&cx->stackPool);
  ScriptObject* parent = js_GetParent(closure ? closure : funobj);
  ScriptObject* thisp = js_IsObject(vp[1]) ? js_ValueToObject(vp[1]) : nullptr;
  if (thisp && js_GetClass(thisp) != &js_CallClass) {
    if (thisp->map->ops->thisObject) {
      thisp = thisp->map->ops->thisObject(cx, thisp);
      if (!thisp) {
        caller->sp = vp + 1;
        return false;
      }
    }
  } else if (parent) {
    thisp = parent;
    while (ScriptObject* up = js_GetParent(thisp)) thisp = up;
  } else if (!thisp) {
    thisp = cx->globalObject;
  }
  vp[1] = js_ObjectValue(thisp);

  // Each field stored once, with no clearing of the whole record first; a
  // field added later must be set here too (the size check says so).
  static_assert(sizeof(ScriptStackFrame) == 176, "set every field of the frame below");
  ScriptStackFrame frame;
  frame.callobj = nullptr;
  frame.argsobj = nullptr;
  frame.script = fun->script;
  frame.fun = fun;
  frame.thisp = thisp;
  frame.argc = argc;
  frame.argv = vp + 2;
  frame.rval = SCRIPT_VOID;
  frame.nvars = fun->nvars;
  frame.vars = nullptr;
  frame.down = caller;
  frame.annotation = nullptr;
  frame.scopeChain = funobj;
  frame.pc = nullptr;
  frame.sp = sp;
  frame.sharpDepth = 0;
  frame.sharpArray = nullptr;
  frame.constructing = 0;
  frame.overrides = 0;
  frame.debugging = 0;
  frame.spare = 0;
  frame.dormantNext = nullptr;
  frame.spbase = nullptr;
  frame.pendingScope = nullptr;
  frame.settling = false;
  frame.resultUnused = true;

  bool ok = true;
  // Missing arguments and local variables go right above the arguments.
  unsigned nslots = unsigned(fun->nargs) + fun->extra;
  unsigned missing = nslots > argc ? nslots - argc : 0;
  unsigned need = missing + frame.nvars;
  ScriptValue* usedEnd = sp;
  if (need) {
    ArenaChunk* a = cx->stackPool.current;
    uintptr_t spw = uintptr_t(sp);
    uintptr_t top = spw + need * sizeof(ScriptValue);
    ScriptValue* room = nullptr;
    if (spw >= a->base && spw <= a->avail && top <= a->limit) {
      if (top > a->avail) a->avail = top;
      room = sp;
      usedEnd = sp + need;
    } else {
      ScriptValue* nb = js_ReserveStack(cx, 2 + argc + need, &mark);
      if (!nb) {
        ok = false;
      } else {
        std::memcpy(nb, vp, (2 + argc) * sizeof(ScriptValue));
        frame.argv = nb + 2;
        room = nb + 2 + argc;
      }
    }
    if (room) {
      for (unsigned i = 0; i < need; ++i) room[i] = SCRIPT_VOID;
      frame.vars = room + missing;
      frame.sp = room + need;
    }
  }

  cx->fp = &frame;
  if (ok && closure) {
    frame.argv[-2] = js_ObjectValue(funobj);
    ok = js_EnterClosureFrame(cx, &frame, closure, funobj);
  }
  if (ok) {
    ScriptValue ignored;
    ok = js_RunBytecode(cx, &ignored);
  }
  return leaveCallFrame(cx, frame, caller, mark, vp, usedEnd, ok);
}

bool callGeneral(ScriptContext* cx, unsigned argc, bool constructing, ScriptObject* funobj, const ScriptClass* cls);

}  // namespace

bool js_CallOnStack(ScriptContext* cx, unsigned argc, bool constructing) {
  ScriptValue* vp = cx->fp->sp - (argc + 2);
  ScriptValue v = vp[0];
  if (!js_IsObject(v) || js_IsNull(v)) return callFails(cx, vp, constructing, false);
  // The native stack's bound is checked further on: here its call would make
  // this dispatch save registers for every call.
  ScriptObject* funobj = js_ValueToObject(v);
  const ScriptClass* cls = js_GetClass(funobj);
  if (!constructing && !js_IsString(vp[1])) {
    if (cls == &js_FunctionClass) {
      auto* f = static_cast<ScriptFunction*>(js_GetPrivate(funobj));
      if (plainScripted(f)) return callScripted(cx, argc, funobj, nullptr, f);
    } else if (cls == &js_ClosureClass && funobj->map->ops == &js_NativeObjectOps) {
      ScriptObject* cproto = js_GetProto(funobj);
      if (cproto && js_GetClass(cproto) == &js_FunctionClass) {
        auto* f = static_cast<ScriptFunction*>(js_GetPrivate(cproto));
        if (plainScripted(f)) return callScripted(cx, argc, cproto, funobj, f);
      }
    }
  }
  return callGeneral(cx, argc, constructing, funobj, cls);
}

namespace {

// Every other call: natives, constructors, bound methods, closures of
// natives, objects with a call operation, string receivers.
[[gnu::noinline]] bool callGeneral(ScriptContext* cx, unsigned argc, bool constructing, ScriptObject* funobj,
                                   const ScriptClass* cls) {
  ScriptStackFrame* caller = cx->fp;
  ScriptValue* sp = caller->sp;
  ScriptValue* vp = sp - (argc + 2);
  ScriptValue v = vp[0];
  // Natives that call back into the engine recurse without a bytecode run;
  // they stop at the same native stack bound.
  if (js_NativeStackPosition() < nativeStackLimit()) return callFails(cx, vp, constructing, true);
  ArenaMark mark = js_ArenaMark(&cx->stackPool);
  ScriptFunction* fun = nullptr;
  ScriptNative native = nullptr;
  ScriptObject* parent = nullptr;
  if (cls == &js_FunctionClass) {
    fun = static_cast<ScriptFunction*>(js_GetPrivate(funobj));
  } else {
    ScriptValue fv = v;
    // A native closure converts to its prototype when that is a function,
    // which is what the default-value operation would answer.
    ScriptObject* cproto =
        cls == &js_ClosureClass && funobj->map->ops == &js_NativeObjectOps ? js_GetProto(funobj) : nullptr;
    if (cproto && js_GetClass(cproto) == &js_FunctionClass) {
      fv = js_ObjectValue(cproto);
    } else if (!funobj->map->ops->defaultValue(cx, funobj, SCRIPT_TYPE_FUNCTION, &fv)) {
      caller->sp = vp + 1;
      return false;
    }
    if (js_IsObject(fv) && !js_IsNull(fv) && js_GetClass(js_ValueToObject(fv)) == &js_FunctionClass) {
      ScriptFunction* f2 = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(fv)));
      if (cls == &js_ClosureClass) {
        fun = f2;
        native = constructing ? funobj->map->ops->construct : funobj->map->ops->call;
      } else {
        vp[0] = fv;
        funobj = js_ValueToObject(fv);
        fun = f2;
      }
    } else {
      native = constructing ? funobj->map->ops->construct : funobj->map->ops->call;
      if (!native || (funobj->map->ops == &js_NativeObjectOps &&
                      !(constructing ? js_GetClass(funobj)->construct : js_GetClass(funobj)->call))) {
        js_ReportNotCallable(cx, vp, constructing);
        caller->sp = vp + 1;
        return false;
      }
    }
  }
  if (!fun && !native) {
    js_ReportNotCallable(cx, vp, constructing);
    caller->sp = vp + 1;
    return false;
  }

  // A native may read the caller's scope; a closure of a scripted function
  // gets its scope from the closure alone.
  bool scriptedClosure = native && fun && !fun->call && cls == &js_ClosureClass;
  if ((native && !scriptedClosure) || (fun && fun->call)) {
    if (!js_SettleFrameScope(cx, caller)) {
      caller->sp = vp + 1;
      return false;
    }
  }
  ScriptCode* script = nullptr;
  unsigned nslots = 0, nvars = 0;
  if (fun) {
    if (!native) native = fun->call;
    script = fun->script;
    nslots = unsigned(fun->nargs) + fun->extra;
    nvars = fun->nvars;
    parent = js_GetParent(funobj);
    if (fun->flags & (SCRIPT_FUN_BOUND_METHOD | SCRIPT_FUN_GLOBAL_PARENT)) {
      if (fun->flags & SCRIPT_FUN_BOUND_METHOD) vp[1] = js_ObjectValue(parent);
      else parent = nullptr;
    }
  }
  ScriptObject* thisp = nullptr;
  bool primitiveThis = false;
  if (js_IsString(vp[1])) {
    // Only the interpreter's method call on a primitive string leaves one here.
    if (fun && native == fun->call && (fun->flags & SCRIPT_FUN_STRING_THIS) && !constructing &&
        !stringConvertsToItself(cx, &primitiveThis)) {
      caller->sp = vp + 1;
      return false;
    }
    if (!primitiveThis) {
      ScriptObject* w = js_WrapStringObject(cx, js_ValueToString(vp[1]));
      if (!w) {
        caller->sp = vp + 1;
        return false;
      }
      vp[1] = js_ObjectValue(w);
    }
  }
  if (js_IsObject(vp[1])) thisp = js_ValueToObject(vp[1]);
  if (primitiveThis) {
  } else if (thisp && js_GetClass(thisp) != &js_CallClass) {
    if (thisp->map->ops->thisObject) {
      thisp = thisp->map->ops->thisObject(cx, thisp);
      if (!thisp) {
        caller->sp = vp + 1;
        return false;
      }
    }
  } else if (parent) {
    thisp = parent;
    while (ScriptObject* up = js_GetParent(thisp)) thisp = up;
  } else {
    parent = cx->globalObject;
    if (!thisp) thisp = cx->globalObject;
  }
  if (!primitiveThis) vp[1] = js_ObjectValue(thisp);

  // Each field stored once, as in callScripted.
  static_assert(sizeof(ScriptStackFrame) == 176, "set every field of the frame below");
  ScriptStackFrame frame;
  frame.callobj = nullptr;
  frame.argsobj = nullptr;
  frame.script = script;
  frame.fun = fun;
  frame.thisp = thisp;
  frame.argc = argc;
  frame.argv = vp + 2;
  frame.rval = constructing ? js_ObjectValue(thisp) : SCRIPT_VOID;
  frame.nvars = nvars;
  frame.vars = nullptr;
  frame.down = caller;
  frame.annotation = nullptr;
  frame.scopeChain = caller->scopeChain;
  frame.pc = nullptr;
  frame.sp = sp;
  frame.sharpDepth = 0;
  frame.sharpArray = nullptr;
  frame.constructing = constructing ? 1 : 0;
  frame.overrides = 0;
  frame.debugging = 0;
  frame.spare = 0;
  frame.dormantNext = nullptr;
  frame.spbase = nullptr;
  frame.pendingScope = nullptr;
  frame.settling = false;
  frame.resultUnused = false;

  bool ok = true;
  // Missing arguments and local variables go right above the arguments.
  unsigned missing = nslots > argc ? nslots - argc : 0;
  unsigned need = missing + frame.nvars;
  if (need) {
    ArenaChunk* a = cx->stackPool.current;
    uintptr_t spw = uintptr_t(sp);
    bool inChunk = spw >= a->base && spw <= a->avail;
    ScriptValue* room = nullptr;
    if (inChunk && spw + need * sizeof(ScriptValue) <= a->avail) {
      room = sp;
    } else if (inChunk && spw + need * sizeof(ScriptValue) <= a->limit) {
      a->avail = spw + need * sizeof(ScriptValue);
      room = sp;
    } else {
      unsigned total = 2 + argc + need;
      ScriptValue* nb = js_ReserveStack(cx, total, &mark);
      if (!nb) {
        ok = false;
      } else {
        std::memcpy(nb, vp, (2 + argc) * sizeof(ScriptValue));
        frame.argv = nb + 2;
        room = nb + 2 + argc;
      }
    }
    if (room) {
      for (unsigned i = 0; i < need; ++i) room[i] = SCRIPT_VOID;
      frame.vars = room + missing;
      frame.sp = room + need;
    }
  }
  // The locals placed right after the arguments are cleared with them.
  ScriptValue* usedEnd = frame.vars && frame.sp > sp && frame.sp <= sp + need ? frame.sp : sp;

  cx->fp = &frame;
  if (ok) {
    if (native) {
      frame.scopeChain = caller->scopeChain;
      ok = native(cx, thisp, argc, frame.argv, &frame.rval);
    } else if (frame.script) {
      frame.scopeChain = funobj;
      if (fun && (fun->flags & SCRIPT_FUN_GLOBAL_PARENT)) {
        if (!js_MakeCallObject(cx, &frame, cx->globalObject, nullptr)) ok = false;
      }
      ScriptValue ignored;
      frame.resultUnused = true;
      if (ok) ok = js_RunBytecode(cx, &ignored);
    }
  }
  return leaveCallFrame(cx, frame, caller, mark, vp, usedEnd, ok);
}

}  // namespace

bool js_CallValueFromNative(ScriptContext* cx, ScriptObject* thisp, ScriptValue fval, unsigned argc, ScriptValue* argv,
                            ScriptValue* rval) {
  ScriptStackFrame standby;
  bool useStandby = !cx->fp;
  if (useStandby) {
    std::memset(&standby, 0, sizeof standby);
    standby.rval = SCRIPT_VOID;
    standby.scopeChain = cx->globalObject;
    cx->fp = &standby;
  }
  ScriptStackFrame* fp = cx->fp;
  // The arena's own short way first (a callback per element of a sort
  // comes here); js_ReserveStack reports when there is no room.
  ArenaMark mark = js_ArenaMark(&cx->stackPool);
  auto* sp = static_cast<ScriptValue*>(js_ArenaAlloc(&cx->stackPool, (size_t(argc) + 2) * sizeof(ScriptValue)));
  if (!sp && !(sp = js_ReserveStack(cx, 2 + argc, &mark))) {
    if (useStandby) cx->fp = nullptr;
    return false;
  }
  sp[0] = fval;
  sp[1] = js_ObjectValue(thisp);
  if (argc) std::memcpy(sp + 2, argv, argc * sizeof(ScriptValue));
  ScriptValue* oldsp = fp->sp;
  fp->sp = sp + 2 + argc;
  bool ok = js_CallOnStack(cx, argc, false);
  *rval = fp->sp[-1];
  js_ReleaseStack(cx, mark);
  fp->sp = oldsp;
  if (useStandby) cx->fp = nullptr;
  return ok;
}

bool js_RunScriptFrame(ScriptContext* cx, ScriptObject* scopeChain, ScriptCode* script, ScriptFunction* fun,
                       ScriptStackFrame* down, uint8_t debugging, ScriptValue* result) {
  ScriptStackFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.script = script;
  frame.fun = fun;
  if (down) {
    frame.thisp = down->thisp;
    frame.argc = down->argc;
    frame.argv = down->argv;
    frame.nvars = down->nvars;
    frame.vars = down->vars;
    frame.annotation = down->annotation;
    frame.sharpArray = down->sharpArray;
  } else {
    frame.thisp = scopeChain;
  }
  frame.rval = SCRIPT_VOID;
  frame.down = down;
  frame.scopeChain = scopeChain;
  ScriptStackFrame* current = cx->fp;
  frame.sp = current ? current->sp : nullptr;
  frame.debugging = debugging;
  bool dormant = current && current != down;
  if (dormant) {
    current->dormantNext = cx->dormantFrameChain;
    cx->dormantFrameChain = current;
  }
  cx->fp = &frame;
  bool ok = js_RunBytecode(cx, result);
  // A table the run stored itself (not the one shared with its caller)
  // ends with it.
  if (frame.annotation && !(down && frame.annotation == down->annotation)) {
    if (ScriptInterpreterHooks* hooks = js_GetInterpreterHooks(); hooks && hooks->leaveFrame)
      hooks->leaveFrame(cx, &frame);
  }
  cx->fp = current;
  if (dormant) {
    cx->dormantFrameChain = current->dormantNext;
    current->dormantNext = nullptr;
  }
  return ok;
}

bool js_PopInt32(ScriptContext* cx, int32_t* ip) {
  ScriptStackFrame* fp = cx->fp;
  ScriptValue v = fp->sp[-1];
  bool ok = js_ConvertToInt32(cx, v, ip);
  fp->sp--;
  return ok;
}

bool js_PopUint32(ScriptContext* cx, uint32_t* ip) {
  ScriptStackFrame* fp = cx->fp;
  ScriptValue v = fp->sp[-1];
  bool ok;
  if (js_IsInt(v) && js_ValueToInt(v) >= 0) {
    *ip = uint32_t(js_ValueToInt(v));
    ok = true;
  } else {
    ok = js_ConvertToUint32(cx, v, ip);
  }
  fp->sp--;
  return ok;
}

// For-in iterators: the enumeration state in the private slot, the object
// being enumerated in the parent slot, and in the next slot whether that
// object's enumeration is the plain native one.

namespace {

constexpr unsigned kIteratorNativeSlot = SCRIPT_SLOT_PRIVATE + 1;

void noteEnumerationKind(ScriptObject* iter, ScriptObject* target) {
  bool native =
      target->map->ops->enumerate == js_NativeEnumerate && !(js_GetClass(target)->flags & SCRIPT_CLASS_NEW_ENUMERATE);
  iter->slots[kIteratorNativeSlot] = native ? SCRIPT_TRUE : SCRIPT_FALSE;
}

// A loop left early leaves its iterator and the enumerated object to die in
// the same collection, in any order: a native state is freed without the
// object, which may be finalized already.
void iteratorFinalize(ScriptContext* cx, ScriptObject* obj) {
  ScriptValue state = obj->slots[SCRIPT_SLOT_PRIVATE];
  ScriptObject* target = js_GetParent(obj);
  if (!js_IsVoid(state) && state != 0) {
    if (obj->slots[kIteratorNativeSlot] == SCRIPT_TRUE)
      js_NativeEnumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
    else if (target && target->map) target->map->ops->enumerate(cx, target, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
  }
  obj->slots[SCRIPT_SLOT_PRIVATE] = SCRIPT_VOID;
}

const ScriptClass kPropertyIteratorClass = {
    "PropertyIterator",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    iteratorFinalize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// One for-in step; *more is false when the iteration has ended.
bool forInStep(ScriptContext* cx, ScriptValue* statep, ScriptObject* iterated, ScriptPropertyId* idp, bool* more) {
  *more = false;
  if (!iterated) return true;
  ScriptObject* iter;
  ScriptObject* target;
  if (js_IsVoid(*statep)) {
    iter = js_MakeObject(cx, &kPropertyIteratorClass, nullptr, nullptr);
    if (!iter) return false;
    // The slot past the fixed ones, which new objects lack.
    auto* slots =
        static_cast<ScriptValue*>(js_ContextRealloc(cx, iter->slots, (kIteratorNativeSlot + 1) * sizeof(ScriptValue)));
    if (!slots) return false;
    iter->slots = slots;
    slots[kIteratorNativeSlot] = SCRIPT_VOID;
    // No prototype for the iterator itself.
    iter->slots[SCRIPT_SLOT_PROTO] = SCRIPT_NULL;
    *statep = js_ObjectValue(iter);
    ScriptValue state = 0;
    if (!iterated->map->ops->enumerate(cx, iterated, SCRIPT_ENUMERATE_INIT, &state, nullptr)) return false;
    noteEnumerationKind(iter, iterated);
    iter->slots[SCRIPT_SLOT_PRIVATE] = state ? state : SCRIPT_VOID;
    iter->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(iterated);
  } else {
    iter = js_ValueToObject(*statep);
  }
  for (;;) {
    target = js_GetParent(iter);
    if (!target) return true;
    ScriptValue state = iter->slots[SCRIPT_SLOT_PRIVATE];
    ScriptPropertyId id = 0;
    bool exhausted = js_IsVoid(state) || state == 0;
    if (!exhausted) {
      if (!target->map->ops->enumerate(cx, target, SCRIPT_ENUMERATE_NEXT, &state, &id)) return false;
      iter->slots[SCRIPT_SLOT_PRIVATE] = state ? state : SCRIPT_VOID;
      exhausted = state == 0;
    }
    if (exhausted) {
      ScriptObject* proto = js_GetProto(target);
      iter->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(proto);
      if (!proto) return true;
      ScriptValue s2 = 0;
      if (!proto->map->ops->enumerate(cx, proto, SCRIPT_ENUMERATE_INIT, &s2, nullptr)) return false;
      noteEnumerationKind(iter, proto);
      iter->slots[SCRIPT_SLOT_PRIVATE] = s2 ? s2 : SCRIPT_VOID;
      continue;
    }
    if (target != iterated) {
      ScriptObject* holder;
      ScriptScopeProperty* prop;
      if (!iterated->map->ops->lookupProperty(cx, iterated, id, &holder, &prop)) return false;
      if (prop && holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
      if (prop && holder != target) continue;  // shadowed
    }
    *idp = id;
    *more = true;
    return true;
  }
}

ScriptValue forInIdValue(ScriptContext* cx, ScriptPropertyId id, bool* ok) {
  *ok = true;
  if (js_IdIsInt(id)) {
    if (cx->version >= 100 && cx->version <= 110) {
      ScriptString* s = js_NumberText(cx, js_ValueToInt(id));
      if (!s) {
        *ok = false;
        return SCRIPT_VOID;
      }
      return js_StringValue(s);
    }
    return id;
  }
  return js_AtomKey(js_IdToAtom(id));
}

bool strictEquals(ScriptValue a, ScriptValue b) {
  if (js_IsString(a) && js_IsString(b)) return js_StringsEqual(js_ValueToString(a), js_ValueToString(b));
  if ((js_IsDouble(a) && js_IsNumber(b)) || (js_IsDouble(b) && js_IsNumber(a))) {
    double x = js_IsInt(a) ? js_ValueToInt(a) : js_ValueToDouble(a);
    double y = js_IsInt(b) ? js_ValueToInt(b) : js_ValueToDouble(b);
    return x == y;
  }
  return a == b;
}

bool looseEquals(ScriptContext* cx, ScriptValue a, ScriptValue b, bool* eq) {
  bool anull = js_IsNull(a) || js_IsVoid(a), bnull = js_IsNull(b) || js_IsVoid(b);
  if (anull) {
    *eq = bnull;
    return true;
  }
  if (bnull) {
    *eq = false;
    return true;
  }
  if (js_IsInt(a) && js_IsInt(b)) {
    *eq = a == b;
    return true;
  }
  if ((js_IsObject(a) && js_IsObject(b)) || (js_IsBoolean(a) && js_IsBoolean(b))) {
    *eq = a == b;
    return true;
  }
  if (js_IsString(a) && js_IsString(b)) {
    *eq = js_StringsEqual(js_ValueToString(a), js_ValueToString(b));
    return true;
  }
  if (js_IsObject(a)) {
    ScriptObject* o = js_ValueToObject(a);
    if (!o->map->ops->defaultValue(cx, o, SCRIPT_TYPE_VOID, &a)) return false;
  }
  if (js_IsObject(b)) {
    ScriptObject* o = js_ValueToObject(b);
    if (!o->map->ops->defaultValue(cx, o, SCRIPT_TYPE_VOID, &b)) return false;
  }
  if (js_IsString(a) && js_IsString(b)) {
    *eq = js_StringsEqual(js_ValueToString(a), js_ValueToString(b));
    return true;
  }
  double x, y;
  if (!js_ConvertToNumber(cx, a, &x) || !js_ConvertToNumber(cx, b, &y)) return false;
  *eq = x == y;
  return true;
}

// -1 less, 0 equal, 1 greater, 2 unordered.
bool compareValues(ScriptContext* cx, ScriptValue a, ScriptValue b, int* order) {
  if ((a & 1) && (b & 1)) {
    if (js_IsVoid(a) || js_IsVoid(b)) {
      *order = 2;
      return true;
    }
    int32_t x = js_ValueToInt(a), y = js_ValueToInt(b);
    *order = x < y ? -1 : x > y ? 1 : 0;
    return true;
  }
  if (js_IsObject(a) && !js_IsNull(a)) {
    ScriptObject* o = js_ValueToObject(a);
    if (!o->map->ops->defaultValue(cx, o, SCRIPT_TYPE_NUMBER, &a)) return false;
  }
  if (js_IsObject(b) && !js_IsNull(b)) {
    ScriptObject* o = js_ValueToObject(b);
    if (!o->map->ops->defaultValue(cx, o, SCRIPT_TYPE_NUMBER, &b)) return false;
  }
  if (js_IsString(a) && js_IsString(b)) {
    int c = js_StringOrder(js_ValueToString(a), js_ValueToString(b));
    *order = c < 0 ? -1 : c > 0 ? 1 : 0;
    return true;
  }
  double x, y;
  if (!js_ConvertToNumber(cx, a, &x) || !js_ConvertToNumber(cx, b, &y)) return false;
  if (std::isnan(x) || std::isnan(y)) *order = 2;
  else *order = x < y ? -1 : x > y ? 1 : 0;
  return true;
}

SCRIPT_HOT_INLINE bool toNumber(ScriptContext* cx, ScriptValue v, double* dp) {
  if (js_IsInt(v)) {
    *dp = js_ValueToInt(v);
    return true;
  }
  if (js_IsDouble(v)) {
    *dp = js_ValueToDouble(v);
    return true;
  }
  return js_ConvertToNumber(cx, v, dp);
}

// Both operands as doubles when both are numbers (integers or doubles).
SCRIPT_HOT_INLINE bool numberPair(ScriptValue l, ScriptValue r, double* a, double* b) {
  // Two doubles, the case of a loop over doubles, with one test: less the
  // double tag, both are their doubles' addresses, whose low bits are clear.
  static_assert(SCRIPT_TAG_DOUBLE == 2 && SCRIPT_TAG_INT == 1);
  uintptr_t la = l - SCRIPT_TAG_DOUBLE, ra = r - SCRIPT_TAG_DOUBLE;
  if (((la | ra) & SCRIPT_TAG_MASK) == 0) [[likely]] {
    *a = *reinterpret_cast<const double*>(la);
    *b = *reinterpret_cast<const double*>(ra);
    return true;
  }
  if (l & 1) {
    if (l == SCRIPT_VOID) return false;
    *a = js_ValueToInt(l);
  } else if ((l & SCRIPT_TAG_MASK) == SCRIPT_TAG_DOUBLE) {
    *a = js_ValueToDouble(l);
  } else {
    return false;
  }
  if (r & 1) {
    if (r == SCRIPT_VOID) return false;
    *b = js_ValueToInt(r);
  } else if ((r & SCRIPT_TAG_MASK) == SCRIPT_TAG_DOUBLE) {
    *b = js_ValueToDouble(r);
  } else {
    return false;
  }
  return true;
}

// Integer subtraction, multiplication and remainder whose result is an
// integer value; false where the double path must decide (overflow, -0).
template <unsigned OPC>
SCRIPT_HOT_INLINE bool intArith(int64_t a, int64_t b, int32_t* cp) {
  int64_t c;
  if constexpr (OPC == JSOP_SUB) {
    c = a - b;
  } else if constexpr (OPC == JSOP_MUL) {
    c = a * b;
    if (c == 0 && (a < 0 || b < 0)) return false;
  } else {
    if (!(b > 0 && a >= 0)) return false;
    c = a % b;
  }
  if (!js_IntFits(intptr_t(c))) return false;
  *cp = int32_t(c);
  return true;
}

[[gnu::noinline, gnu::cold]] double divideByZero(double a, double b) {
  if (a == 0 || std::isnan(a)) return NAN;
  return std::signbit(a) != std::signbit(b) ? -INFINITY : INFINITY;
}

// Inline: a call here sits on a loop's chain of dependent doubles.
SCRIPT_HOT_INLINE double divideNumbers(double a, double b) {
  if (b == 0) [[unlikely]]
    return divideByZero(a, b);
  return a / b;
}

SCRIPT_HOT_INLINE bool toInt32(ScriptContext* cx, ScriptValue v, int32_t* ip) {
  if (js_IsInt(v)) {
    *ip = js_ValueToInt(v);
    return true;
  }
  return js_ConvertToInt32(cx, v, ip);
}

inline bool numberValue(ScriptContext* cx, double d, ScriptValue* vp) {
  int32_t i;
  if (js_DoubleIsTaggedInt(d, &i)) {
    *vp = js_IntValue(i);
    return true;
  }
  return js_MakeDoubleValue(cx, d, vp);
}

bool concatStrings(ScriptContext* cx, ScriptString* a, ScriptString* b, ScriptValue* vp) {
  if (a->length == 0) {
    *vp = js_StringValue(b);
    return true;
  }
  if (b->length == 0) {
    *vp = js_StringValue(a);
    return true;
  }
  ScriptString* s = js_ConcatStrings(cx, a, b);
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

bool valueToId(ScriptContext* cx, ScriptValue v, ScriptPropertyId* idp) {
  if (js_IsInt(v)) {
    *idp = v;
    return true;
  }
  ScriptAtom* atom = js_AtomForValueString(cx, v);
  if (!atom) return false;
  *idp = js_AtomToId(atom);
  return true;
}

void dropProp(ScriptContext* cx, ScriptObject* holder, ScriptScopeProperty* prop) {
  if (holder && prop && holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
}

// The object a name is stored into: the scope object through which the
// lookup found it, never the prototype that holds it (else `toString = 5`
// at top level would replace Object.prototype.toString), or the chain's root
// where the name is new.
bool findStoreTarget(ScriptContext* cx, ScriptPropertyId id, ScriptObject** targetp) {
  ScriptObject* scopeobj;
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  if (!js_FindName(cx, id, &scopeobj, &holder, &prop)) return false;
  if (prop) {
    dropProp(cx, holder, prop);
    *targetp = scopeobj;
    return true;
  }
  if (!js_FindVariableHolder(cx, id, &holder, &prop)) return false;
  dropProp(cx, holder, prop);
  *targetp = holder;
  return true;
}

// A property the cache holds for obj itself (entry e): its slot, through
// its getter when it has one.
SCRIPT_HOT_INLINE bool cachedSlotGet(ScriptContext* cx, ScriptObject* obj, uintptr_t e, ScriptValue* vp) {
  auto* prop = reinterpret_cast<ScriptScopeProperty*>(e);
  *vp = obj->slots[prop->slot];
  if (prop->getter && prop->getter != js_StubPropertyHook) {
    if (!prop->getter(cx, obj, prop->id, vp)) return false;
    if (prop->slot < obj->map->nslots) obj->slots[prop->slot] = *vp;
  }
  return true;
}

// What a get does when the cache holds nothing for obj itself.
bool uncachedGet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  uintptr_t e;
  // A method (or other shared value) of the direct prototype: the object's
  // own scope lacks the name, nothing resolves it, and the cache holds it
  // for the prototype. The native get does the same, with two lookups.
  if (js_IsNative(obj) && js_OwnsScope(obj)) {
    const ScriptClass* cls = js_GetClass(obj);
    ScriptObject* proto = js_GetProto(obj);
    ScriptScope* scope = js_ObjectScope(obj);
    ScriptScopeProperty* prop;
    if (proto && js_IsShape(scope) && js_IsNative(proto) && (prop = js_InheritedCacheGet(cx, obj, proto, id))) {
      // Found before for an object of this shape: no lookup in the shape.
      *vp = proto->slots[prop->slot];
      if (prop->getter && prop->getter != js_StubPropertyHook) {
        if (!prop->getter(cx, obj, prop->id, vp)) return false;
        if (prop->slot < proto->map->nslots && js_OwnsScope(proto)) proto->slots[prop->slot] = *vp;
      }
      return true;
    }
    if (proto && js_IsNative(proto) && (!cls->resolve || cls->resolve == js_StubResolveHook)) {
      ScriptPropertyId nid = js_IndexAtomToId(id);
      if (js_PropertyCacheTestObject(cx, proto, nid, &e) && !(e & 1) &&
          !js_SymbolOps(scope)->lookup(cx, scope, nid, js_PropertyIdHash(nid)) && !js_DenseElement(scope, nid)) {
        prop = reinterpret_cast<ScriptScopeProperty*>(e);
        if (nid == id && js_IdIsAtom(id) && js_IsShape(scope))
          js_PropertyCacheFillInherited(cx, js_InheritedCacheKey(scope), id, prop);
        *vp = proto->slots[prop->slot];
        if (prop->getter && prop->getter != js_StubPropertyHook) {
          if (!prop->getter(cx, obj, prop->id, vp)) return false;
          if (prop->slot < proto->map->nslots && js_OwnsScope(proto)) proto->slots[prop->slot] = *vp;
        }
        return true;
      }
    }
  }
  return obj->map->ops->getProperty(cx, obj, id, vp);
}

inline bool cachedGet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  if (js_GetDenseQuick(obj, id, vp)) return true;
  uintptr_t e;
  if (js_PropertyCacheTestObject(cx, obj, id, &e) && !(e & 1)) return cachedSlotGet(cx, obj, e, vp);
  return uncachedGet(cx, obj, id, vp);
}

// A set of the property the cache holds for obj itself (entry e) where the
// plain store applies: 1 done, 0 failed, -1 for the object's own set.
SCRIPT_HOT_INLINE int cachedSlotSet(ScriptContext* cx, ScriptObject* obj, uintptr_t e, ScriptValue* vp) {
  auto* prop = reinterpret_cast<ScriptScopeProperty*>(e);
  if (prop->attrs & (SCRIPT_PROP_READONLY | SCRIPT_PROP_ASSIGNHACK)) return -1;
  if (prop->setter && prop->setter != js_StubPropertyHook) {
    if (prop->setter == js_WatchedSetter) return js_SetThroughWatch(cx, obj, prop, vp) ? 1 : 0;
    if (!prop->setter(cx, obj, prop->id, vp)) return 0;
  }
  cx->runtime->gcPoke = true;
  if (prop->slot < obj->map->nslots) obj->slots[prop->slot] = *vp;
  return 1;
}

inline bool cachedSet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  if (js_SetDenseQuick(cx, obj, id, *vp)) return true;
  // A new element never has a cached property of its own to find.
  if (js_IdIsInt(id) && obj->map->ops == &js_NativeObjectOps) {
    int added = js_AddElementQuick(cx, obj, id, vp);
    if (added >= 0) return added == 1;
  }
  uintptr_t e;
  if (js_PropertyCacheTestObject(cx, obj, id, &e) && !(e & 1)) {
    int done = cachedSlotSet(cx, obj, e, vp);
    if (done >= 0) return done == 1;
  }
  return obj->map->ops->setProperty(cx, obj, id, vp);
}

const char* atomText(ScriptAtom* atom) {
  const char* s = js_GetByteForm(js_AtomString(atom));
  return s ? s : "";
}

// Reports "%s has no properties" naming the expression behind the value.
void reportNoProperties(ScriptContext* cx, ScriptValue v) {
  ScriptString* str = js_DecompileValueGenerator(cx, v, nullptr);
  const char* text = str ? js_GetByteForm(str) : nullptr;
  js_ReportFailure(cx, "%s has no properties", text ? text : js_type_str[js_ValueKind(cx, v)]);
}

inline ScriptObject* toBaseObject(ScriptContext* cx, ScriptValue v) {
  if (js_IsObject(v) && !js_IsNull(v)) return js_ValueToObject(v);
  if (js_IsNull(v) || js_IsVoid(v)) {
    reportNoProperties(cx, v);
    return nullptr;
  }
  ScriptObject* obj;
  if (!js_ToObject(cx, v, &obj)) return nullptr;
  return obj;
}

bool importOne(ScriptContext* cx, ScriptObject* source, ScriptObject* target, ScriptPropertyId id, bool all) {
  ScriptValue v;
  unsigned attrs;
  if (!source->map->ops->checkAccess(cx, source, id, SCRIPT_ACCESS_IMPORT, &v, &attrs)) return false;
  if (all && !(attrs & SCRIPT_PROP_EXPORTED)) return true;
  if (js_IsObject(v) && !js_IsNull(v) && js_GetClass(js_ValueToObject(v)) == &js_FunctionClass) {
    ScriptObject* closure = js_ConstructByClass(cx, &js_ClosureClass, js_ValueToObject(v), source);
    if (!closure) return false;
    closure->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(source);
    v = js_ObjectValue(closure);
  }
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  if (js_GetClass(target) == &js_CallClass) {
    if (!target->map->ops->lookupProperty(cx, target, id, &holder, &prop)) return false;
    dropProp(cx, holder, prop);
    if (prop && holder == target) return target->map->ops->setProperty(cx, target, id, &v);
  }
  return target->map->ops->defineProperty(cx, target, id, v, nullptr, nullptr, attrs & ~SCRIPT_PROP_EXPORTED, nullptr);
}

}  // namespace

bool js_ImportFromObject(ScriptContext* cx, ScriptObject* source, ScriptPropertyId id) {
  ScriptFunction* fun;
  ScriptObject* target = js_VariablesObject(cx, &fun);
  if (!target) return false;
  if (id) {
    ScriptObject* holder;
    ScriptScopeProperty* prop;
    if (!source->map->ops->lookupProperty(cx, source, id, &holder, &prop)) return false;
    if (!prop) {
      ScriptString* s = js_ConvertToString(cx, js_IdToValue(id));
      js_ReportNotDefined(cx, s ? js_GetByteForm(s) : "");
      return false;
    }
    unsigned attrs = 0;
    bool ok = holder->map->ops->getAttributes(cx, holder, id, prop, &attrs);
    dropProp(cx, holder, prop);
    if (!ok) return false;
    if (!(attrs & SCRIPT_PROP_EXPORTED)) {
      ScriptString* s = js_ConvertToString(cx, js_IdToValue(id));
      js_ReportFailure(cx, "%s is not exported", s ? js_GetByteForm(s) : "");
      return false;
    }
    return importOne(cx, source, target, id, false);
  }
  if (!js_IsNative(source)) return true;
  ScriptValue state = 0;
  if (!source->map->ops->enumerate(cx, source, SCRIPT_ENUMERATE_INIT, &state, nullptr)) return false;
  bool ok = true;
  while (state) {
    ScriptPropertyId pid;
    if (!source->map->ops->enumerate(cx, source, SCRIPT_ENUMERATE_NEXT, &state, &pid)) {
      ok = false;
      break;
    }
    if (!state) break;
    if (!importOne(cx, source, target, pid, true)) {
      ok = false;
      break;
    }
  }
  if (state) source->map->ops->enumerate(cx, source, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
  return ok;
}

namespace {

// Instruction lengths as constants, so the common instructions step to the
// next one without a table load in the loop's dependency chain.
constexpr int8_t kOpLength[] = {
#define OPDEF(num, sym, name, token, length, uses, defs, prec, format) length,
#include "script/jsopcode.inc"
#undef OPDEF
};
static_assert(sizeof kOpLength == JSOP_LIMIT);
static_assert(SCRIPT_CODE_END >= JSOP_LIMIT);
static_assert(kOpLength[JSOP_POP] == kOpLength[JSOP_POPV]);
// Instructions that share a case step by the length of the first.
static_assert(kOpLength[JSOP_IFEQ] == kOpLength[JSOP_IFNE]);
static_assert(kOpLength[JSOP_SUB] == kOpLength[JSOP_MUL] && kOpLength[JSOP_SUB] == kOpLength[JSOP_DIV] &&
              kOpLength[JSOP_SUB] == kOpLength[JSOP_MOD]);
static_assert(kOpLength[JSOP_LT] == kOpLength[JSOP_LE] && kOpLength[JSOP_LT] == kOpLength[JSOP_GT] &&
              kOpLength[JSOP_LT] == kOpLength[JSOP_GE]);
static_assert(kOpLength[JSOP_INCVAR] == kOpLength[JSOP_DECVAR] && kOpLength[JSOP_INCVAR] == kOpLength[JSOP_VARINC] &&
              kOpLength[JSOP_INCVAR] == kOpLength[JSOP_VARDEC] && kOpLength[JSOP_INCVAR] == kOpLength[JSOP_INCARG] &&
              kOpLength[JSOP_INCVAR] == kOpLength[JSOP_DECARG] && kOpLength[JSOP_INCVAR] == kOpLength[JSOP_ARGINC] &&
              kOpLength[JSOP_INCVAR] == kOpLength[JSOP_ARGDEC]);

// Instructions that leave a number made by the previous arithmetic on the
// stack unshared: they only push new values or consume it as an operand.
// (A local's assignment looks at the number and drops it itself.)
constexpr bool keepsTemp(unsigned op) {
  switch (op) {
    case JSOP_NOP:
    case JSOP_GETVAR:
    case JSOP_GETARG:
    case JSOP_NUMBER:
    case JSOP_ZERO:
    case JSOP_ONE:
    case JSOP_UINT16:
    case JSOP_ADD:
    case JSOP_SUB:
    case JSOP_MUL:
    case JSOP_DIV:
    case JSOP_MOD: return true;
    default: return false;
  }
}

// Instructions that neither copy a local's double anywhere but onto the
// stack and into arithmetic, nor run code that could read the locals
// (their paths that might, clear the knowledge themselves).
constexpr bool keepsOwned(unsigned op) {
  switch (op) {
    case JSOP_POP:
    case JSOP_SETVAR:
    case JSOP_TRUE:
    case JSOP_FALSE:
    case JSOP_NULL:
    case JSOP_LT:
    case JSOP_LE:
    case JSOP_GT:
    case JSOP_GE:
    case JSOP_NEW_EQ:
    case JSOP_NEW_NE:
    case JSOP_IFEQ:
    case JSOP_IFNE:
    case JSOP_GOTO:
    case JSOP_INCVAR:
    case JSOP_DECVAR:
    case JSOP_VARINC:
    case JSOP_VARDEC:
    case JSOP_INCARG:
    case JSOP_DECARG:
    case JSOP_ARGINC:
    case JSOP_ARGDEC: return true;
    default: return keepsTemp(op);
  }
}

// Per instruction: which of the loop's registers survive it, so the loop
// clears them with one table load.
enum : uint8_t { KEEPS_TEMP = 2, KEEPS_OWNED = 4, KEEPS_TEMP2 = 16 };
struct KeepTable {
  uint8_t bits[256];
  constexpr KeepTable() : bits() {
    for (unsigned i = 0; i < JSOP_LIMIT; ++i)
      bits[i] = uint8_t(((keepsTemp(i) || i == JSOP_SETVAR) && i != JSOP_TRAP ? KEEPS_TEMP | KEEPS_TEMP2 : 0) |
                        (keepsOwned(i) && i != JSOP_TRAP ? KEEPS_OWNED : 0));
  }
};
constexpr KeepTable kKeeps;

// An arithmetic instruction, a local's set and its pop.
static_assert(kOpLength[JSOP_ADD] == kOpLength[JSOP_SUB] && kOpLength[JSOP_POP] == kOpLength[JSOP_POPV]);
constexpr int kArithStoreLength = kOpLength[JSOP_SUB] + kOpLength[JSOP_SETVAR] + kOpLength[JSOP_POP];

// The slot of the local that the set after the arithmetic at pc assigns,
// when that local's double may take the result in place: the set is
// followed by its pop (or an expression statement's unread one), the local is among the owned ones and holds a
// double, and no stack slot in [from, to) refers to that double.
SCRIPT_HOT_INLINE ScriptValue* ownedTarget(const uint8_t* pc, ScriptStackFrame* fp, uint32_t ownedVars,
                                           const ScriptValue* from, const ScriptValue* to) {
  const uint8_t* set = pc + kOpLength[JSOP_SUB];
  if (set[0] != JSOP_SETVAR) return nullptr;
  uint8_t after = set[kOpLength[JSOP_SETVAR]];
  if (after != JSOP_POP && !(after == JSOP_POPV && fp->resultUnused)) return nullptr;
  unsigned slot = js_Get16(set + 1);
  if (slot >= 32 || !(ownedVars & (uint32_t(1) << slot))) return nullptr;
  ScriptValue* vp = &fp->vars[slot];
  ScriptValue cur = *vp;
  if (!js_IsDouble(cur)) return nullptr;
  for (const ScriptValue* q = from; q < to; ++q)
    if (*q == cur) return nullptr;
  return vp;
}
constexpr unsigned kNumberBits = KEEPS_TEMP | KEEPS_TEMP2 | KEEPS_OWNED;

// The loop's registers for numbers (see js_RunBytecode), as a fused run
// takes and leaves them.
struct NumberRegisters {
  double* temp;
  double* temp2;
  uint32_t ownedVars;
  double* spares[2];
  unsigned nspares;
  uint32_t spareGc;
  unsigned live;
  ScriptValue* result;  // the run's result, which an expression statement sets
  // What fused runs need of the script: where their program indexes are
  // from the code, and the programs; and whether a run held a nop, which
  // forgets the object register.
  ptrdiff_t xoff;
  uint32_t* steps;
  bool forgetObject;
};

// The loop's test at pc (SCRIPT_FUSED_COMPARE_*): whether both sides are
// integers, and then the comparison's answer.
SCRIPT_HOT_INLINE bool compareIntegers(const uint8_t* pc, const ScriptStackFrame* fp, bool* truth) {
  ScriptValue a = (pc[0] == SCRIPT_FUSED_COMPARE_GETVAR ? fp->vars : fp->argv)[js_Get16(pc + 1)];
  ScriptValue b;
  if (pc[3] == JSOP_UINT16) b = js_IntValue(int32_t(js_Get16(pc + 4)));
  else b = (pc[3] == JSOP_GETVAR ? fp->vars : fp->argv)[js_Get16(pc + 4)];
  if (!js_IsInt(a) || !js_IsInt(b)) return false;
  // The tagged words order as their integers do.
  intptr_t x = intptr_t(a), y = intptr_t(b);
  switch (pc[6]) {
    case JSOP_LT: *truth = x < y; break;
    case JSOP_LE: *truth = x <= y; break;
    case JSOP_GT: *truth = x > y; break;
    default: *truth = x >= y; break;
  }
  return true;
}

// A local's add-and-store at pc (SCRIPT_FUSED_ADD_TO_VAR) when both sides
// are integers and so is their sum: the sum in the local (and the
// statement's result, by a popv that keeps it), and the step's length; 0
// for any other values.
SCRIPT_HOT_INLINE unsigned addIntegersToVar(const uint8_t* pc, ScriptStackFrame* fp, ScriptValue* result) {
  ScriptValue* vp = &fp->vars[js_Get16(pc + 1)];
  ScriptValue a = *vp, b;
  if (!js_IsInt(a)) [[unlikely]]
    return 0;
  unsigned length = 11;
  switch (pc[3]) {
    case JSOP_ONE:
      b = js_IntValue(1);
      length = 9;
      break;
    case JSOP_UINT16: b = js_IntValue(int32_t(js_Get16(pc + 4))); break;
    case JSOP_GETVAR: b = fp->vars[js_Get16(pc + 4)]; break;
    default: b = fp->argv[js_Get16(pc + 4)]; break;
  }
  if (!js_IsInt(b)) [[unlikely]]
    return 0;
  // Two tagged integers cannot overflow 32 bits; the sum may leave the range.
  int32_t sum = js_ValueToInt(a) + js_ValueToInt(b);
  if (!js_IntFits(sum)) return 0;
  *vp = js_IntValue(sum);
  if (pc[length - 1] == JSOP_POPV && !fp->resultUnused) *result = *vp;
  return length;
}

struct DispatchTable {
  const void* at[256];
};

struct DispatchEntry {
  unsigned op;
  const void* label;
};
DispatchTable makeDispatchTable(const void* viaSwitch, const void* viaHead, const void* viaTrap,
                                std::initializer_list<DispatchEntry> own) {
  DispatchTable t;
  for (const void*& a : t.at) a = viaSwitch;
  t.at[JSOP_TRAP] = viaTrap;
  t.at[SCRIPT_CODE_END] = viaHead;
  for (const DispatchEntry& e : own) t.at[e.op] = e.label;
  return t;
}

struct RunResult {
  uint8_t* pc;      // where to go on, null on failure
  ScriptValue* sp;  // null when the run at pc did not run
};

// A fused run (jsfuse.h) at pc with its program at w, in full: out of the
// loop, so that its registers are its own.
[[gnu::noinline]] RunResult runFused(ScriptContext* cx, ScriptStackFrame* fp, NumberRegisters& nr, uint8_t* pc,
                                     ScriptValue* sp, uint32_t* w) {
#define RUN_READS(F, P) F(P, VAR) F(P, ARG) F(P, NUM)
#define RUN_LABEL(P, R) &&P##_##R,
#define RUN_FAMILY(P) RUN_READS(RUN_LABEL, P)
#define RUN_PAIRS(P) RUN_FAMILY(P##_VAR) RUN_FAMILY(P##_ARG)
  static const void* const kSteps[SCRIPT_STEP_LIMIT] = {
      RUN_FAMILY(S_LOAD) RUN_FAMILY(S_PUSH_LOAD) RUN_FAMILY(S_ADD) RUN_FAMILY(S_SUB) RUN_FAMILY(S_MUL) RUN_FAMILY(S_DIV)
              RUN_FAMILY(S_RSUB) RUN_FAMILY(S_RDIV) &&
          S_POP_ADD,
      &&S_POP_SUB,
      &&S_POP_MUL,
      &&S_POP_DIV,
      &&S_NEG,
      &&S_PUSH,
      &&S_SETVAR,
      &&S_SETVAR,
      &&S_IF_POP_LT,
      &&S_IF_POP_LE,
      &&S_IF_POP_GT,
      &&S_IF_POP_GE,
      &&S_IF_POP_EQ,
      &&S_IF_POP_NE,
      RUN_FAMILY(S_IF_LT) RUN_FAMILY(S_IF_LE) RUN_FAMILY(S_IF_GT) RUN_FAMILY(S_IF_GE) RUN_FAMILY(S_IF_EQ)
          RUN_FAMILY(S_IF_NE) RUN_PAIRS(S_IF2_LT) RUN_PAIRS(S_IF2_LE) RUN_PAIRS(S_IF2_GT) RUN_PAIRS(S_IF2_GE)
              RUN_PAIRS(S_IF2_EQ) RUN_PAIRS(S_IF2_NE)};
  static_assert(SCRIPT_STEP_IF_READS == 56 && SCRIPT_STEP_LIMIT == 92);
  static_assert(SCRIPT_STEP_ARITH_READ == 6 && SCRIPT_STEP_ARITH_POP == 24 && SCRIPT_STEP_NEG == 28 &&
                SCRIPT_STEP_IF_POP == 32 && SCRIPT_STEP_IF_READ == 38);
  static_assert(SCRIPT_READ_VAR == 0 && SCRIPT_READ_ARG == 1 && SCRIPT_READ_NUM == 2);
  // What follows a run's end, by the opcode there.
  static const DispatchTable kNext = makeDispatchTable(&&N_OTHER, &&N_OTHER, &&N_OTHER,
                                                       {{JSOP_GOTO, &&S_JUMP},
                                                        {JSOP_VARINC, &&N_INC},
                                                        {JSOP_INCVAR, &&N_INC},
                                                        {SCRIPT_FUSED_COMPARE_GETVAR, &&N_COMPARE},
                                                        {SCRIPT_FUSED_COMPARE_GETARG, &&N_COMPARE},
                                                        {SCRIPT_FUSED_ADD_TO_VAR, &&N_RUN},
                                                        {SCRIPT_FUSED_RUN_GETVAR, &&N_RUN},
                                                        {SCRIPT_FUSED_RUN_GETARG, &&N_RUN},
                                                        {SCRIPT_FUSED_RUN_NUMBER, &&N_RUN},
                                                        {SCRIPT_FUSED_RUN_UINT16, &&N_RUN},
                                                        {SCRIPT_FUSED_RUN_ONE, &&N_RUN},
                                                        {SCRIPT_FUSED_RUN_ZERO, &&N_RUN}});
  static_assert(SCRIPT_FUSED_RUN_ZERO - SCRIPT_FUSED_RUN_GETVAR == 5);
  ScriptRuntime* rt = cx->runtime;
  // The registers the steps change, kept in hand until the run returns.
  unsigned live = nr.live;
  uint32_t ownedVars = nr.ownedVars;
#define RUN_RETURN(...)            \
  do {                             \
    nr.live = live;                \
    nr.ownedVars = ownedVars;      \
    return RunResult{__VA_ARGS__}; \
  } while (0)
  const ScriptValue* vars = fp->vars;
  const ScriptValue* argv = fp->argv;
  const double* numbers = fp->script->fusion->numbers;
  double stack[SCRIPT_FUSED_DEPTH];
  double* below;  // past the numbers waiting under the one in hand
  double acc;
  uint32_t s, head;
  uint32_t* first;  // the run's first word
  bool truth;
#define RUN_STEP()         \
  do {                     \
    s = *++w;              \
    goto* kSteps[s & 255]; \
  } while (0)
// A read that is not a number sends the run to its own instructions:
// nothing has happened yet.
#define RUN_NUMBER(v, dst)                               \
  do {                                                   \
    ScriptValue rv_ = (v);                               \
    if (js_IsDouble(rv_)) (dst) = js_ValueToDouble(rv_); \
    else if (js_IsInt(rv_)) (dst) = js_ValueToInt(rv_);  \
    else RUN_RETURN(pc, nullptr);                        \
  } while (0)
#define RUN_READ_VAR(op, dst) RUN_NUMBER(vars[op], dst)
#define RUN_READ_ARG(op, dst) RUN_NUMBER(argv[op], dst)
#define RUN_READ_NUM(op, dst) ((dst) = numbers[op])
#define RUN_LOAD(P, R)                    \
  S_LOAD_##R : RUN_READ_##R(s >> 8, acc); \
  RUN_STEP();                             \
  S_PUSH_LOAD_##R : {                     \
    double d_;                            \
    RUN_READ_##R(s >> 8, d_);             \
    *below++ = acc;                       \
    acc = d_;                             \
    RUN_STEP();                           \
  }
#define RUN_ARITH(P, R)      \
  P##_##R : {                \
    double a, b;             \
    RUN_READ_##R(s >> 8, b); \
    a = acc;                 \
    acc = P##_EXPR;          \
    RUN_STEP();              \
  }
#define S_ADD_EXPR (a + b)
#define S_SUB_EXPR (a - b)
#define S_MUL_EXPR (a * b)
#define S_DIV_EXPR divideNumbers(a, b)
#define S_RSUB_EXPR (b - a)
#define S_RDIV_EXPR divideNumbers(b, a)
#define RUN_POP(NAME, EXPR)       \
  NAME : {                        \
    double a = *--below, b = acc; \
    acc = (EXPR);                 \
    RUN_STEP();                   \
  }
#define RUN_COMPARE(P, R)  \
  P##_##R : {              \
    double b;              \
    RUN_READ_##R(w[1], b); \
    truth = acc P##_CMP b; \
    goto S_IF;             \
  }
#define S_IF_LT_CMP <
#define S_IF_LE_CMP <=
#define S_IF_GT_CMP >
#define S_IF_GE_CMP >=
#define S_IF_EQ_CMP ==
#define S_IF_NE_CMP !=
// Two integers compare as they are.
#define RUN_COMPARE2(P, R)      \
  P##_VAR_##R : {               \
    ScriptValue a = vars[w[1]]; \
    RUN_COMPARE2_RIGHT(P, R)    \
  }                             \
  P##_ARG_##R : {               \
    ScriptValue a = argv[w[1]]; \
    RUN_COMPARE2_RIGHT(P, R)    \
  }
#define RUN_COMPARE2_RIGHT(P, R)                     \
  double x, y;                                       \
  RUN_VALUE_##R(b, w[2]);                            \
  if (RUN_BOTH_INT_##R(a, b)) {                      \
    truth = js_ValueToInt(a) P##_CMP RUN_INT_##R(b); \
    goto S_IF;                                       \
  }                                                  \
  RUN_NUMBER(a, x);                                  \
  RUN_READ_##R(w[2], y);                             \
  truth = x P##_CMP y;                               \
  goto S_IF;
#define RUN_VALUE_VAR(b, op) ScriptValue b = vars[op]
#define RUN_VALUE_ARG(b, op) ScriptValue b = argv[op]
#define RUN_VALUE_NUM(b, op) ScriptValue b = 0
#define RUN_BOTH_INT_VAR(a, b) (js_IsInt(a) && js_IsInt(b))
#define RUN_BOTH_INT_ARG(a, b) (js_IsInt(a) && js_IsInt(b))
#define RUN_BOTH_INT_NUM(a, b) ((void)(b), false)
#define RUN_INT_VAR(b) js_ValueToInt(b)
#define RUN_INT_ARG(b) js_ValueToInt(b)
#define RUN_INT_NUM(b) 0
#define S_IF2_LT_CMP <
#define S_IF2_LE_CMP <=
#define S_IF2_GT_CMP >
#define S_IF2_GE_CMP >=
#define S_IF2_EQ_CMP ==
#define S_IF2_NE_CMP !=
#define RUN_COMPARE_POP(NAME, CMP) \
  NAME:                            \
  truth = below[-1] CMP acc;       \
  goto S_IF;
// A run that keeps making integers hands its place back to its own
// instructions (a local's add-and-store keeps its integer step); its
// program stays for a run under way elsewhere.
#define RUN_COUNT_INTEGER()                                                      \
  do {                                                                           \
    if ((head >> SCRIPT_FUSED_INTEGERS_SHIFT) + 1 < SCRIPT_FUSED_INTEGER_LIMIT)  \
      *first = head + (uint32_t(1) << SCRIPT_FUSED_INTEGERS_SHIFT);              \
    else if (*pc != SCRIPT_FUSED_ADD_TO_VAR) *pc = uint8_t(js_FusedBaseOp(*pc)); \
  } while (0)
#define RUN_COUNT_DOUBLE()                                                                                    \
  do {                                                                                                        \
    if (head >> SCRIPT_FUSED_INTEGERS_SHIFT) *first = head & ~(uint32_t(255) << SCRIPT_FUSED_INTEGERS_SHIFT); \
  } while (0)
S_RUN:
  first = w;
  head = *w;
  if (head & SCRIPT_FUSED_NOP) nr.forgetObject = true;
  below = stack;
  acc = 0;
  RUN_STEP();
  RUN_READS(RUN_LOAD, S)
  RUN_READS(RUN_ARITH, S_ADD)
  RUN_READS(RUN_ARITH, S_SUB)
  RUN_READS(RUN_ARITH, S_MUL)
  RUN_READS(RUN_ARITH, S_DIV)
  RUN_READS(RUN_ARITH, S_RSUB)
  RUN_READS(RUN_ARITH, S_RDIV)
  RUN_POP(S_POP_ADD, a + b)
  RUN_POP(S_POP_SUB, a - b)
  RUN_POP(S_POP_MUL, a * b)
  RUN_POP(S_POP_DIV, divideNumbers(a, b))
S_NEG:
  acc = -acc;
  RUN_STEP();
  RUN_READS(RUN_COMPARE, S_IF_LT)
  RUN_READS(RUN_COMPARE, S_IF_LE)
  RUN_READS(RUN_COMPARE, S_IF_GT)
  RUN_READS(RUN_COMPARE, S_IF_GE)
  RUN_READS(RUN_COMPARE, S_IF_EQ)
  RUN_READS(RUN_COMPARE, S_IF_NE)
  RUN_READS(RUN_COMPARE2, S_IF2_LT)
  RUN_READS(RUN_COMPARE2, S_IF2_LE)
  RUN_READS(RUN_COMPARE2, S_IF2_GT)
  RUN_READS(RUN_COMPARE2, S_IF2_GE)
  RUN_READS(RUN_COMPARE2, S_IF2_EQ)
  RUN_READS(RUN_COMPARE2, S_IF2_NE)
  RUN_COMPARE_POP(S_IF_POP_LT, <)
  RUN_COMPARE_POP(S_IF_POP_LE, <=)
  RUN_COMPARE_POP(S_IF_POP_GT, >)
  RUN_COMPARE_POP(S_IF_POP_GE, >=)
  RUN_COMPARE_POP(S_IF_POP_EQ, ==)
  RUN_COMPARE_POP(S_IF_POP_NE, !=)
S_IF : {
  live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
  uint32_t operand = s >> 8;
  uint8_t* q = pc + (operand & ~SCRIPT_FUSED_IFNE);
  if (truth != ((operand & SCRIPT_FUSED_IFNE) != 0)) {
    pc = q + kOpLength[JSOP_IFEQ];
    goto S_NEXT;
  }
  pc = q;
  goto S_JUMP;
}
S_PUSH : {
  uint8_t* made = pc + (s >> 8);
  ScriptValue* producer = sp - ptrdiff_t(fp->script->depth);
  int32_t i;
  if (js_DoubleIsTaggedInt(acc, &i)) {
    live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
    *sp = js_IntValue(i);
    RUN_COUNT_INTEGER();
  } else {
    RUN_COUNT_DOUBLE();
    // A fresh double only the stack refers to, for the next arithmetic.
    double* d;
    if (nr.nspares && nr.spareGc == cx->runtime->gcNumber) {
      d = nr.spares[--nr.nspares];
      *d = acc;
    } else {
      fp->sp = sp;
      fp->pc = made;
      d = js_NewDoubleThing(cx, acc);
      if (!d) RUN_RETURN(nullptr, sp);
    }
    if (live & KEEPS_TEMP) {
      nr.temp2 = nr.temp;
      live |= KEEPS_TEMP2;
    }
    nr.temp = d;
    live |= KEEPS_TEMP;
    *sp = js_DoubleValue(d);
  }
  *producer = ScriptValue(made);
  RUN_RETURN(pc + (head & SCRIPT_FUSED_LENGTH), sp + 1);
}
S_JUMP : {
  // The jump at pc.
  int off = js_GetJumpOffset(pc);
  if (off < 0 && cx->branchCallback) {
    // The embedder's callback may read anything, the locals included.
    fp->sp = sp;
    fp->pc = pc;
    live &= ~unsigned(KEEPS_OWNED);
    if (!cx->branchCallback(cx, fp->script)) RUN_RETURN(nullptr, sp);
  }
  pc += off;
  goto S_NEXT;
}
S_NEXT:
  // On to the next run, through jumps, while no hook watches.
  if (rt->interruptHandler) RUN_RETURN(pc, sp);
  goto* kNext.at[*pc];
N_INC : {
  // A loop's step on a local integer, and the pop after it.
  if (pc[kOpLength[JSOP_VARINC]] != JSOP_POP) RUN_RETURN(pc, sp);
  ScriptValue* vp = &fp->vars[js_Get16(pc + 1)];
  ScriptValue v = *vp;
  if (!js_IsInt(v) || v == js_IntValue(SCRIPT_INT_MAX)) RUN_RETURN(pc, sp);
  *vp = v + 2;  // the next integer's tagged word
  pc += kOpLength[JSOP_VARINC] + kOpLength[JSOP_POP];
  goto S_NEXT;
}
N_COMPARE:
  if (!compareIntegers(pc, fp, &truth)) RUN_RETURN(pc, sp);
  live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
  if (truth != (pc[7] == JSOP_IFNE)) {
    pc += 10;
    goto S_NEXT;
  }
  pc += 7;
  goto S_JUMP;
N_RUN:
  w = nr.steps + js_Get16(pc + nr.xoff + 1);
  goto S_RUN;
N_OTHER:
  RUN_RETURN(pc, sp);
S_SETVAR : {
  unsigned slot = s >> 8;
  ScriptValue* vp = &fp->vars[slot];
  uint32_t bit = slot < 32 ? uint32_t(1) << slot : 0;
  live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
  ScriptValue cur = *vp;
  int32_t i;
  if (js_DoubleIsTaggedInt(acc, &i)) {
    *vp = js_IntValue(i);
    // Only a thing let go of makes a collection worth its while; a double
    // written in place lets go of none.
    if (!js_IsInt(cur)) rt->gcPoke = true;
    ownedVars &= ~bit;
    RUN_COUNT_INTEGER();
  } else {
    RUN_COUNT_DOUBLE();
    // The local's own double takes the number when nothing else refers to
    // it; else a fresh one, which the local then owns.
    bool reuse = (live & KEEPS_OWNED) && (ownedVars & bit) && js_IsDouble(cur);
    for (ScriptValue* q = fp->spbase; reuse && q < sp; ++q) reuse = *q != cur;
    if (reuse) {
      *js_ValueToDoublePtr(cur) = acc;
    } else {
      double* d;
      if (nr.nspares && nr.spareGc == rt->gcNumber) {
        d = nr.spares[--nr.nspares];
        *d = acc;
      } else {
        fp->sp = sp;
        fp->pc = pc;
        d = js_NewDoubleThing(cx, acc);
        if (!d) RUN_RETURN(nullptr, sp);
      }
      *vp = js_DoubleValue(d);
      if (!js_IsInt(cur)) rt->gcPoke = true;
      if (!(live & KEEPS_OWNED)) ownedVars = 0;
      live |= KEEPS_OWNED;
      ownedVars |= bit;
    }
  }
  // The script's result refers to the double too.
  if ((s & 255) == SCRIPT_STEP_SETVAR_POPV && !fp->resultUnused) {
    *nr.result = *vp;
    ownedVars &= ~bit;
  }
  pc += head & SCRIPT_FUSED_LENGTH;
  goto S_NEXT;
}
#undef RUN_RETURN
#undef RUN_COUNT_DOUBLE
#undef RUN_COUNT_INTEGER
#undef S_IF2_NE_CMP
#undef S_IF2_EQ_CMP
#undef S_IF2_GE_CMP
#undef S_IF2_GT_CMP
#undef S_IF2_LE_CMP
#undef S_IF2_LT_CMP
#undef RUN_INT_NUM
#undef RUN_INT_ARG
#undef RUN_INT_VAR
#undef RUN_BOTH_INT_NUM
#undef RUN_BOTH_INT_ARG
#undef RUN_BOTH_INT_VAR
#undef RUN_VALUE_NUM
#undef RUN_VALUE_ARG
#undef RUN_VALUE_VAR
#undef RUN_COMPARE2_RIGHT
#undef RUN_COMPARE2
#undef RUN_COMPARE_POP
#undef S_IF_NE_CMP
#undef S_IF_EQ_CMP
#undef S_IF_GE_CMP
#undef S_IF_GT_CMP
#undef S_IF_LE_CMP
#undef S_IF_LT_CMP
#undef RUN_COMPARE
#undef RUN_POP
#undef S_RDIV_EXPR
#undef S_RSUB_EXPR
#undef S_DIV_EXPR
#undef S_MUL_EXPR
#undef S_SUB_EXPR
#undef S_ADD_EXPR
#undef RUN_ARITH
#undef RUN_LOAD
#undef RUN_READ_NUM
#undef RUN_READ_ARG
#undef RUN_READ_VAR
#undef RUN_NUMBER
#undef RUN_STEP
#undef RUN_PAIRS
#undef RUN_FAMILY
#undef RUN_LABEL
#undef RUN_READS
}

}  // namespace

bool js_RunBytecode(ScriptContext* cx, ScriptValue* result) {
  ScriptStackFrame* fp = cx->fp;
  ScriptCode* script = fp->script;
  ScriptRuntime* rt = cx->runtime;
  if (cx->interpLevel >= SCRIPT_MAX_INTERP_DEPTH || js_NativeStackPosition() < nativeStackLimit()) {
    js_ReportFailure(cx, "too much recursion");
    return false;
  }
  cx->interpLevel++;
  *result = SCRIPT_VOID;

  const ptrdiff_t D = ptrdiff_t(script->depth);
  ArenaMark mark;
  ScriptValue* base = js_ReserveStack(cx, unsigned(2 * D), &mark);
  if (!base && D) {
    cx->interpLevel--;
    return false;
  }
  ScriptValue* sp = base + D;
  // The producer's word of an operand, as a byte offset from its slot:
  // negated once here (and hidden from the optimiser, which would turn it
  // back into a subtraction) so that each store is a single indexed move.
  ptrdiff_t pcOff = -D * ptrdiff_t(sizeof(ScriptValue));
  asm("" : "+r"(pcOff));
  fp->sp = sp;
  ScriptValue* savedBase = fp->spbase;
  fp->spbase = sp;
  uint8_t* pc = script->code;
  uint8_t* end = pc + script->length;
  if (script->dispatch == SCRIPT_DISPATCH_UNBUILT) js_FuseScript(cx, script);
  // Where fused runs find their programs' indexes, from the code (jsfuse.h).
  const ptrdiff_t xoff = ptrdiff_t(script->length) + 1;
  uint32_t* runSteps = script->fusion ? script->fusion->steps : nullptr;
  unsigned runAt = 0;
  ScriptObject* obj = nullptr;  // the current-object register
  ScriptAtomMap* atoms = &script->atomMap;
  ScriptAtomState* as = &rt->atomState;
  bool ok = true;
  // A double made by arithmetic that nothing but its stack slot refers to:
  // the next arithmetic that consumes it may write its result in place,
  // which spares a loop over doubles most of its allocations.
  double* temp = nullptr;
  double* temp2 = nullptr;  // an earlier one, deeper on the stack, while KEEPS_TEMP2
  // Locals (of the first 32) whose double no other place refers to: an
  // assignment of a fresh result may write the number into it instead,
  // and the fresh double, now unreferenced, serves the next arithmetic
  // (until a collection could have freed it).
  uint32_t ownedVars = 0;
  // Unreferenced doubles kept for the next results, good until a
  // collection could have freed them.
  double* spares[2];
  unsigned nspares = 0;
  uint32_t spareGc = 0;
  // Which of the registers above the current instruction may use: an
  // instruction keeps a register only if the keep table says so.
  unsigned live = 0;
  // The object register serves only the instruction right after the one
  // that set it (or after nops that follow it). Rather than every
  // instruction dropping it, the setter records where it is: since a
  // setter always goes on to the instruction after it, the register is
  // good exactly where the setter's end is the current instruction, and
  // its reader or a nop that does not follow it forgets it.
  uint8_t* objAt = nullptr;
  uint8_t* strAt = nullptr;           // the same for strThis
  ScriptValue strThis = SCRIPT_VOID;  // the pushobj's this after a string's method

#define PRODUCER(slot) (*reinterpret_cast<ScriptValue*>(reinterpret_cast<char*>(slot) + pcOff))
#define PUSH(v)                     \
  do {                              \
    *sp = (v);                      \
    PRODUCER(sp) = ScriptValue(pc); \
    sp++;                           \
  } while (0)
#define POP() (*--sp)
// The embedder's callback may read anything, the locals included.
#define BRANCH_CALLBACK() (live &= ~unsigned(KEEPS_OWNED), cx->branchCallback(cx, script))
#define SET_OBJ(o) \
  do {             \
    obj = (o);     \
    objAt = pc;    \
  } while (0)
// Where the instruction at 'at' ends, under a debugger's trap too.
#define END_OF(at) ((at) + kOpLength[*(at) == JSOP_TRAP ? unsigned(js_TrapSavedOp(cx, script, (at))) & 255 : *(at)])
// A debugger's hook may collect while the registers hold the only
// reference to a call's this (the base of a temporary, a primitive
// string), which the instruction after the hook still pushes.
#define HOLD_REGISTERS()                                                                                \
  void* heldObj = objAt && END_OF(objAt) == pc ? static_cast<void*>(obj) : nullptr;                     \
  void* heldStr = strAt && strAt + kOpLength[JSOP_GETPROP] == pc ? js_ValueToString(strThis) : nullptr; \
  js_LockThing(cx, heldObj);                                                                            \
  js_LockThing(cx, heldStr)
#define RELEASE_REGISTERS()    \
  js_UnlockThing(cx, heldObj); \
  js_UnlockThing(cx, heldStr)
#define SET_TOP(v)                      \
  do {                                  \
    sp[-1] = (v);                       \
    PRODUCER(sp - 1) = ScriptValue(pc); \
  } while (0)
// Everything that may report, collect or look at the frame runs after
// SAVE_SP, so the frame's position is stored only here.
#define SAVE_SP() (fp->sp = sp, fp->pc = pc)
#define FAIL()  \
  do {          \
    ok = false; \
    goto out;   \
  } while (0)
#define ATOM_AT(off)                                                          \
  (js_Get16(pc + (off)) < atoms->length ? atoms->vector[js_Get16(pc + (off))] \
                                        : (fp->pc = pc, js_AtomAt(cx, atoms, long(js_Get16(pc + (off))))))
#define KEEP_SPARE(d)                         \
  do {                                        \
    if (spareGc != rt->gcNumber) {            \
      spareGc = rt->gcNumber;                 \
      nspares = 0;                            \
    }                                         \
    if (nspares < 2) spares[nspares++] = (d); \
  } while (0)
// The result of arithmetic over the operands at sp[-n..-1]: reuses the
// temporary double when it is one of them. When the other one is the
// earlier temporary, that one is left unreferenced and becomes a spare;
// a new temporary made while the old one waits deeper on the stack (the
// left side of a product of two sums) makes the old one the earlier one.
// An assignment statement right after (a local's set and its pop) whose
// local owns its double takes the number straight into that double: the
// result never goes through a temporary, and the set and pop are done here.
#define ARITH_RESULT_THEN(d, n, vp, AFTER_GC)                                                                          \
  do {                                                                                                                 \
    static_assert((n) == 2);                                                                                           \
    int32_t ti_;                                                                                                       \
    ScriptValue* into_;                                                                                                \
    if (js_DoubleIsTaggedInt(d, &ti_)) {                                                                               \
      *(vp) = js_IntValue(ti_);                                                                                        \
      live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);                                                                     \
    } else if ((live & KEEPS_OWNED) && (into_ = ownedTarget(pc, fp, ownedVars, base + D, sp - 2)) &&                   \
               !rt->interruptHandler) {                                                                                \
      *js_ValueToDoublePtr(*into_) = (d);                                                                              \
      if (pc[kArithStoreLength - 1] == JSOP_POPV) *result = *into_;                                                    \
      if ((live & KEEPS_TEMP) && (sp[-1] == js_DoubleValue(temp) || sp[-2] == js_DoubleValue(temp))) KEEP_SPARE(temp); \
      if ((live & KEEPS_TEMP2) && sp[-2] == js_DoubleValue(temp2)) KEEP_SPARE(temp2);                                  \
      live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);                                                                     \
      rt->gcPoke = true;                                                                                               \
      sp -= 2;                                                                                                         \
      pc += kArithStoreLength;                                                                                         \
      goto* kDispatch.at[*pc];                                                                                         \
    } else if ((live & KEEPS_TEMP) && sp[-1] == js_DoubleValue(temp)) {                                                \
      if ((n) == 2 && (live & KEEPS_TEMP2) && sp[-2] == js_DoubleValue(temp2)) {                                       \
        KEEP_SPARE(temp2);                                                                                             \
        live &= ~unsigned(KEEPS_TEMP2);                                                                                \
      }                                                                                                                \
      *temp = (d);                                                                                                     \
      *(vp) = js_DoubleValue(temp);                                                                                    \
    } else if ((live & KEEPS_TEMP) && (n) == 2 && sp[-2] == js_DoubleValue(temp)) {                                    \
      *temp = (d);                                                                                                     \
      *(vp) = js_DoubleValue(temp);                                                                                    \
    } else {                                                                                                           \
      if (live & KEEPS_TEMP) {                                                                                         \
        temp2 = temp;                                                                                                  \
        live |= KEEPS_TEMP2;                                                                                           \
      }                                                                                                                \
      if (nspares && spareGc == rt->gcNumber) {                                                                        \
        temp = spares[--nspares];                                                                                      \
        *temp = (d);                                                                                                   \
        *(vp) = js_DoubleValue(temp);                                                                                  \
      } else {                                                                                                         \
        SAVE_SP();                                                                                                     \
        double* made_ = js_NewDoubleThing(cx, d);                                                                      \
        if (!made_) FAIL();                                                                                            \
        *(vp) = js_DoubleValue(made_);                                                                                 \
        temp = made_;                                                                                                  \
        live |= KEEPS_TEMP;                                                                                            \
        AFTER_GC;                                                                                                      \
      }                                                                                                                \
      live |= KEEPS_TEMP;                                                                                              \
    }                                                                                                                  \
  } while (0)
// An allocation may collect and so run the embedder's callback, which may
// install a hook: what follows it must then go through the loop's head.
#define ARITH_RESULT(d, n, vp) ARITH_RESULT_THEN(d, n, vp, (void)0)
// The common instructions go straight to the next one's code; the loop's
// head takes over at the end of the script (its end byte) and while a hook
// is installed.
// Each instruction's code narrows the register mask itself on entry, by
// its own constant where the label serves one keep entry.
#define DISPATCH()                       \
  do {                                   \
    if (rt->interruptHandler) goto head; \
    goto* kDispatch.at[*pc];             \
  } while (0)
#define ENTER(OPC)                                                     \
  do {                                                                 \
    constexpr unsigned keep_ = kKeeps.bits[OPC];                       \
    if constexpr ((keep_ & kNumberBits) != kNumberBits) live &= keep_; \
  } while (0)
#define ENTER_OP()                     \
  do {                                 \
    live &= unsigned(kKeeps.bits[op]); \
  } while (0)
#define NEXT(op)         \
  {                      \
    pc += kOpLength[op]; \
    DISPATCH();          \
  }
// After an instruction that runs no code of anyone else, entered through
// the dispatch table (so no hook was installed): no hook can have come since.
#define NEXT_PURE(op)        \
  {                          \
    pc += kOpLength[op];     \
    goto* kDispatch.at[*pc]; \
  }
#define PURE_OP(OPC, LABEL, BODY) \
  case OPC:                       \
    BODY;                         \
    NEXT(OPC);                    \
  LABEL:                          \
    ENTER(OPC);                   \
    BODY;                         \
    NEXT_PURE(OPC);
// A map's entries below its length are all set: only an index past the
// end can fail.
#define GET_ATOM(var)                                                  \
  ScriptAtom* var;                                                     \
  if (js_Get16(pc + 1) < atoms->length) [[likely]] {                   \
    var = atoms->vector[js_Get16(pc + 1)];                             \
  } else {                                                             \
    fp->pc = pc;                                                       \
    if (!(var = js_AtomAt(cx, atoms, long(js_Get16(pc + 1))))) FAIL(); \
  }

  unsigned op;
  // Where each instruction's code starts: the common ones have a label of
  // their own, the others go through the switch, a trap through the head.
  static const DispatchTable kDispatch = makeDispatchTable(&&L_SWITCH, &&head, &&L_TRAP,
                                                           {
                                                               {JSOP_NOP, &&L_NOP},
                                                               {JSOP_PUSH, &&L_PUSH},
                                                               {JSOP_POPV, &&L_POPV},
                                                               {JSOP_POP, &&L_POP},
                                                               {JSOP_POP2, &&L_POP2},
                                                               {JSOP_DUP, &&L_DUP},
                                                               {JSOP_DUP2, &&L_DUP2},
                                                               {JSOP_IFEQ, &&L_IFEQ},
                                                               {JSOP_IFNE, &&L_IFEQ},
                                                               {JSOP_ZERO, &&L_ZERO},
                                                               {JSOP_ONE, &&L_ONE},
                                                               {JSOP_NULL, &&L_NULL},
                                                               {JSOP_TRUE, &&L_TRUE},
                                                               {JSOP_FALSE, &&L_FALSE},
                                                               {JSOP_THIS, &&L_THIS},
                                                               {JSOP_UINT16, &&L_UINT16},
                                                               {JSOP_NUMBER, &&L_NUMBER},
                                                               {JSOP_STRING, &&L_STRING},
                                                               {JSOP_OBJECT, &&L_STRING},
                                                               {JSOP_NAME, &&L_NAME},
                                                               {JSOP_GETPROP, &&L_GETPROP},
                                                               {JSOP_GETELEM, &&L_GETELEM},
                                                               {JSOP_SETPROP, &&L_SETPROP},
                                                               {JSOP_SETELEM, &&L_SETELEM},
                                                               {JSOP_INCARG, &&L_INCVAR},
                                                               {JSOP_DECARG, &&L_INCVAR},
                                                               {JSOP_ARGINC, &&L_INCVAR},
                                                               {JSOP_ARGDEC, &&L_INCVAR},
                                                               {JSOP_INCVAR, &&L_VARINC},
                                                               {JSOP_DECVAR, &&L_INCVAR},
                                                               {JSOP_VARINC, &&L_VARINC},
                                                               {JSOP_VARDEC, &&L_INCVAR},
                                                               {JSOP_GETARG, &&L_GETARG},
                                                               {JSOP_GETVAR, &&L_GETVAR},
                                                               {JSOP_SETARG, &&L_SETARG},
                                                               {JSOP_SETVAR, &&L_SETVAR},
                                                               {JSOP_ADD, &&L_ADD},
                                                               {JSOP_SUB, &&L_SUB},
                                                               {JSOP_MUL, &&L_MUL},
                                                               {JSOP_DIV, &&L_DIV},
                                                               {JSOP_MOD, &&L_MOD},
                                                               {JSOP_LT, &&L_LT},
                                                               {JSOP_LE, &&L_LE},
                                                               {JSOP_GT, &&L_GT},
                                                               {JSOP_GE, &&L_GE},
                                                               {JSOP_PUSHOBJ, &&L_PUSHOBJ},
                                                               {JSOP_CALL, &&L_CALL},
                                                               {JSOP_GOTO, &&L_GOTO},
                                                               {JSOP_RETURN, &&L_RETURN},
                                                               {JSOP_EQ, &&L_EQ},
                                                               {JSOP_NE, &&L_EQ},
                                                               {JSOP_NEW_EQ, &&L_NEW_EQ},
                                                               {JSOP_NEW_NE, &&L_NEW_EQ},
                                                               {SCRIPT_FUSED_RUN_GETVAR, &&L_RUN},
                                                               {SCRIPT_FUSED_RUN_GETARG, &&L_RUN},
                                                               {SCRIPT_FUSED_RUN_NUMBER, &&L_RUN},
                                                               {SCRIPT_FUSED_RUN_UINT16, &&L_RUN},
                                                               {SCRIPT_FUSED_RUN_ONE, &&L_RUN},
                                                               {SCRIPT_FUSED_RUN_ZERO, &&L_RUN},
                                                               {SCRIPT_FUSED_COMPARE_GETVAR, &&L_COMPARE2},
                                                               {SCRIPT_FUSED_COMPARE_GETARG, &&L_COMPARE2},
                                                               {SCRIPT_FUSED_ADD_TO_VAR, &&L_ADD_TO_VAR},
                                                               {SCRIPT_FUSED_READS_VAR_VAR, &&L_READS_VAR_VAR},
                                                               {SCRIPT_FUSED_READS_VAR_ARG, &&L_READS_VAR_ARG},
                                                               {SCRIPT_FUSED_READS_ARG_VAR, &&L_READS_ARG_VAR},
                                                               {SCRIPT_FUSED_READS_ARG_ARG, &&L_READS_ARG_ARG},
                                                           });

  static_assert(kKeeps.bits[JSOP_TRAP] == 0 && kKeeps.bits[SCRIPT_CODE_END] == 0);
  static_assert(kKeeps.bits[JSOP_IFEQ] == kKeeps.bits[JSOP_IFNE] && kKeeps.bits[JSOP_EQ] == kKeeps.bits[JSOP_NE] &&
                kKeeps.bits[JSOP_NEW_EQ] == kKeeps.bits[JSOP_NEW_NE]);
  if (false) {
  L_TRAP:
    live = 0;
  }
  for (;;) {
  head:
    if (pc >= end) break;
    if (rt->interruptHandler) {
      fp->pc = pc;
      live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2 | KEEPS_OWNED);  // the hook may look at the stack
      ScriptValue rv = SCRIPT_VOID;
      SAVE_SP();
      if (!js_SettleFrameScope(cx, fp)) FAIL();
      // The hook sees the code as the emitter made it.
      if (script->dispatch == SCRIPT_DISPATCH_FUSED) js_UnfuseScript(script);
      HOLD_REGISTERS();
      int status =
          reinterpret_cast<ScriptInterruptHook>(rt->interruptHandler)(cx, script, pc, &rv, rt->interruptHandlerData);
      RELEASE_REGISTERS();
      if (status == 0) FAIL();
      if (status == 2) {
        fp->rval = rv;
        goto out;
      }
    }
    // A fused opcode runs as the one it stands for while a hook watches.
    op = js_FusedBaseOp(*pc);
    if (op == JSOP_TRAP) [[unlikely]] {
      live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2 | KEEPS_OWNED);  // so may the trap handler
      ScriptValue rv = SCRIPT_VOID;
      SAVE_SP();
      if (!js_SettleFrameScope(cx, fp)) FAIL();
      HOLD_REGISTERS();
      int status = js_RunTrapHandler(cx, script, pc, &rv);
      RELEASE_REGISTERS();
      if (status == SCRIPT_TRAP_RETURN) {
        fp->rval = rv;
        goto out;
      }
      if (status != SCRIPT_TRAP_CONTINUE || !js_IsInt(rv) || js_ValueToInt(rv) < 0 ||
          js_ValueToInt(rv) >= int(JSOP_LIMIT) || js_ValueToInt(rv) == JSOP_TRAP)
        FAIL();
      op = unsigned(js_ValueToInt(rv));  // run the replaced opcode here
    }
    live &= kKeeps.bits[op & 255];
    goto viaSwitch;
    // The dispatch's own entry: the others read the instruction again, so
    // that it need not keep it.
  L_SWITCH:
    op = *pc;
    ENTER_OP();
  viaSwitch:
    switch (op) {
      PURE_OP(JSOP_NOP, L_NOP, if (objAt) objAt = END_OF(objAt) == pc ? pc : nullptr)
      case JSOP_PUSH:
      L_PUSH:
        ENTER(JSOP_PUSH);
        PUSH(SCRIPT_VOID);
        NEXT(JSOP_PUSH);
      case JSOP_POPV:
      L_POPV:
        ENTER(JSOP_POPV);
        *result = POP();
        NEXT(JSOP_POPV);
        PURE_OP(JSOP_POP, L_POP, sp--)
      case JSOP_POP2:
      L_POP2:
        ENTER(JSOP_POP2);
        sp -= 2;
        NEXT(JSOP_POP2);
      case JSOP_DUP:
      L_DUP : {
        ENTER(JSOP_DUP);
        ScriptValue v = sp[-1];
        PUSH(v);
        NEXT(JSOP_DUP);
      }
      case JSOP_DUP2:
      L_DUP2 : {
        ENTER(JSOP_DUP2);
        ScriptValue a = sp[-2], b = sp[-1];
        PUSH(a);
        PUSH(b);
        NEXT(JSOP_DUP2);
      }
      case JSOP_ENTERWITH: {
        SAVE_SP();
        ScriptObject* target = toBaseObject(cx, sp[-1]);
        if (!target) FAIL();
        ScriptObject* with = js_MakeObject(cx, &js_WithClass, target, fp->scopeChain);
        if (!with) FAIL();
        fp->scopeChain = with;
        SET_OBJ(target);
        SET_TOP(js_ObjectValue(with));
        break;
      }
      case JSOP_LEAVEWITH: {
        ScriptValue w = POP();
        if (js_IsObject(w) && w) fp->scopeChain = js_GetParent(js_ValueToObject(w));
        break;
      }
      case JSOP_RETURN:
      L_RETURN:
        ENTER(JSOP_RETURN);
        if (cx->branchCallback) {
          SAVE_SP();
          if (!BRANCH_CALLBACK()) FAIL();
        }
        fp->rval = POP();
        goto out;
      case JSOP_GOTO:
      L_GOTO : {
        ENTER(JSOP_GOTO);
        int off = js_GetJumpOffset(pc);
        if (off < 0 && cx->branchCallback) {
          SAVE_SP();
          if (!BRANCH_CALLBACK()) FAIL();
        }
        pc += off;
        DISPATCH();
      }
      L_IFEQ:
        op = *pc;
        ENTER_OP();
        [[fallthrough]];
      case JSOP_IFEQ:
      case JSOP_IFNE: {
        ScriptValue v = sp[-1];
        bool b;
        if (v == SCRIPT_TRUE || v == SCRIPT_FALSE) {
          b = v == SCRIPT_TRUE;
        } else {
          SAVE_SP();
          live &= ~unsigned(KEEPS_OWNED);  // an object's conversion may run code
          if (!js_ToBoolean(cx, v, &b)) FAIL();
        }
        sp--;
        if (b == (op == JSOP_IFNE)) {
          int off = js_GetJumpOffset(pc);
          if (off < 0 && cx->branchCallback) {
            SAVE_SP();
            if (!BRANCH_CALLBACK()) FAIL();
          }
          pc += off;
          DISPATCH();
        }
        NEXT(JSOP_IFEQ);
      }
      case JSOP_OR:
      case JSOP_AND: {
        bool b;
        SAVE_SP();
        if (!js_ToBoolean(cx, sp[-1], &b)) FAIL();
        if (b == (op == JSOP_OR)) {
          pc += js_GetJumpOffset(pc);
          DISPATCH();
        }
        sp--;
        break;
      }
      case JSOP_TABLESWITCH: {
        SAVE_SP();
        int32_t i;
        if (!toInt32(cx, sp[-1], &i)) FAIL();
        sp--;
        int low = int16_t(js_Get16(pc + 3)), high = int16_t(js_Get16(pc + 5));
        ptrdiff_t jump = int16_t(js_Get16(pc + 1));
        uint32_t idx = uint32_t(i - low);
        if (high >= low && idx <= uint32_t(high - low)) {
          int16_t off = int16_t(js_Get16(pc + 7 + 2 * idx));
          if (off) jump = off;
        }
        pc += jump;
        DISPATCH();
      }
      case JSOP_LOOKUPSWITCH: {
        ScriptValue v = POP();
        ptrdiff_t jump = int16_t(js_Get16(pc + 1));
        unsigned n = js_IsObject(v) || js_IsVoid(v) ? 0 : js_Get16(pc + 3);
        for (unsigned k = 0; k < n; ++k) {
          const uint8_t* pair = pc + 5 + 4 * k;
          ScriptAtom* atom = js_AtomAt(cx, atoms, long(js_Get16(pair)));
          if (!atom) FAIL();
          ScriptValue key = js_AtomKey(atom);
          bool match;
          if (js_IsString(v)) match = js_IsString(key) && js_StringsEqual(js_ValueToString(v), js_ValueToString(key));
          else if (js_IsDouble(v)) match = js_IsDouble(key) && js_ValueToDouble(key) == js_ValueToDouble(v);
          else match = key == v;
          if (match) {
            jump = int16_t(js_Get16(pair + 2));
            break;
          }
        }
        pc += jump;
        DISPATCH();
      }
        PURE_OP(JSOP_ZERO, L_ZERO, PUSH(js_IntValue(0)))
        PURE_OP(JSOP_ONE, L_ONE, PUSH(js_IntValue(1)))
      case JSOP_NULL:
      L_NULL:
        ENTER(JSOP_NULL);
        PUSH(SCRIPT_NULL);
        NEXT(JSOP_NULL);
      case JSOP_TRUE:
      L_TRUE:
        ENTER(JSOP_TRUE);
        PUSH(SCRIPT_TRUE);
        NEXT(JSOP_TRUE);
      case JSOP_FALSE:
      L_FALSE:
        ENTER(JSOP_FALSE);
        PUSH(SCRIPT_FALSE);
        NEXT(JSOP_FALSE);
      case JSOP_THIS:
      L_THIS:
        ENTER(JSOP_THIS);
        PUSH(js_ObjectValue(fp->thisp));
        NEXT(JSOP_THIS);
        PURE_OP(JSOP_UINT16, L_UINT16, PUSH(js_IntValue(int32_t(js_Get16(pc + 1)))))
      case JSOP_NUMBER:
      case JSOP_STRING:
      case JSOP_OBJECT: {
        static_assert(kOpLength[JSOP_NUMBER] == kOpLength[JSOP_STRING] &&
                      kOpLength[JSOP_NUMBER] == kOpLength[JSOP_OBJECT]);
        GET_ATOM(atom);
        PUSH(js_AtomKey(atom));
        NEXT(JSOP_NUMBER);
      }
      L_NUMBER : {
        ENTER(JSOP_NUMBER);
        GET_ATOM(atom);
        PUSH(js_AtomKey(atom));
        NEXT_PURE(JSOP_NUMBER);
      }
      L_STRING : {
        static_assert(kKeeps.bits[JSOP_STRING] == kKeeps.bits[JSOP_OBJECT]);
        ENTER(JSOP_STRING);
        GET_ATOM(atom);
        PUSH(js_AtomKey(atom));
        NEXT_PURE(JSOP_STRING);
      }
      L_NAME:
        op = JSOP_NAME;  // its only entry in the dispatch table
        ENTER(JSOP_NAME);
        [[fallthrough]];
      case JSOP_NAME: {
        GET_ATOM(atom);
        ScriptPropertyId id = js_AtomToId(atom);
        ScriptObject *scopeobj, *holder;
        ScriptScopeProperty* prop;
        SAVE_SP();
        if (!js_FindName(cx, id, &scopeobj, &holder, &prop)) FAIL();
        if (!prop) {
          // The next instruction, as it is under a debugger's trap too.
          uint8_t* q = pc + 3;
          auto opAt = [&](uint8_t* at) { return *at == JSOP_TRAP ? js_TrapSavedOp(cx, script, at) : int(*at); };
          while (q < end && opAt(q) == JSOP_NOP) ++q;
          if (q < end && opAt(q) == JSOP_TYPEOF) {
            PUSH(SCRIPT_VOID);
            SET_OBJ(scopeobj);
            break;
          }
          js_ReportNotDefined(cx, atomText(atom));
          FAIL();
        }
        ScriptValue v;
        if (js_IsNative(scopeobj) && js_IsNative(holder)) {
          v = holder->slots[prop->slot];
          if (prop->getter && prop->getter != js_StubPropertyHook) {
            if (!prop->getter(cx, scopeobj, prop->id, &v)) FAIL();
            if (prop->slot < holder->map->nslots) holder->slots[prop->slot] = v;
          }
        } else {
          dropProp(cx, holder, prop);
          if (!scopeobj->map->ops->getProperty(cx, scopeobj, id, &v)) FAIL();
        }
        SET_OBJ(scopeobj);
        PUSH(v);
        NEXT(JSOP_NAME);
      }
      case JSOP_BINDNAME: {
        GET_ATOM(atom);
        ScriptObject* holder;
        SAVE_SP();
        if (!findStoreTarget(cx, js_AtomToId(atom), &holder)) FAIL();
        SET_OBJ(holder);
        PUSH(js_ObjectValue(holder));
        break;
      }
      case JSOP_SETNAME:
      case JSOP_SETNAME2: {
        GET_ATOM(atom);
        ScriptPropertyId id = js_AtomToId(atom);
        SAVE_SP();
        ScriptValue v = sp[-1];
        ScriptObject* target;
        if (op == JSOP_SETNAME2) {
          target = js_ValueToObject(sp[-2]);
        } else {
          if (!findStoreTarget(cx, id, &target)) FAIL();
        }
        if (!cachedSet(cx, target, id, &v)) FAIL();
        sp -= op == JSOP_SETNAME2 ? 2 : 1;
        SET_OBJ(target);
        PUSH(v);
        break;
      }
      L_GETPROP:
        op = JSOP_GETPROP;  // its only entry in the dispatch table
        ENTER(JSOP_GETPROP);
        [[fallthrough]];
      case JSOP_GETPROP: {
        GET_ATOM(atom);
        ScriptValue lval = sp[-1];
        if (js_IsString(lval) && atom == as->lengthAtom) {
          SET_TOP(js_IntValue(int32_t(js_ValueToString(lval)->length)));
          break;
        }
        SAVE_SP();
        // A method call on a primitive string: a String native that only
        // reads its this as a string gets the primitive, no wrapper. Nothing
        // runs between here and the pushobj that pushes it.
        if (js_IsString(lval) && pc[kOpLength[JSOP_GETPROP]] == JSOP_PUSHOBJ && !rt->interruptHandler) {
          ScriptValue m;
          bool found;
          if (!js_StringMethodForPrimitive(cx, js_AtomToId(atom), &m, &found)) FAIL();
          if (found) {
            strThis = lval;
            strAt = pc;
            SET_TOP(m);
            NEXT(JSOP_GETPROP);
          }
        }
        ScriptValue v;
        if (js_IsObject(lval) && lval != SCRIPT_NULL) {
          // The get's own steps, in line: a name is never a dense element.
          ScriptObject* o = js_ValueToObject(lval);
          uintptr_t e;
          if (js_PropertyCacheTestObject(cx, o, js_AtomToId(atom), &e) && !(e & 1)) {
            if (!cachedSlotGet(cx, o, e, &v)) FAIL();
          } else if (!uncachedGet(cx, o, js_AtomToId(atom), &v)) {
            FAIL();
          }
          SET_OBJ(o);
          SET_TOP(v);
          NEXT(JSOP_GETPROP);
        }
        ScriptObject* o = toBaseObject(cx, lval);
        if (!o) FAIL();
        if (!cachedGet(cx, o, js_AtomToId(atom), &v)) FAIL();
        SET_OBJ(o);
        SET_TOP(v);
        NEXT(JSOP_GETPROP);
      }
      case JSOP_GETELEM:
      L_GETELEM : {
        ENTER(JSOP_GETELEM);
        // A dense element of a native object: nothing to convert or run.
        if (ScriptValue lv = sp[-2]; js_IsInt(sp[-1]) && js_IsObject(lv) && lv != SCRIPT_NULL) {
          ScriptValue v;
          if (js_GetDenseQuick(js_ValueToObject(lv), sp[-1], &v)) {
            SET_OBJ(js_ValueToObject(lv));
            sp--;
            SET_TOP(v);
            NEXT(JSOP_GETELEM);
          }
        }
        SAVE_SP();
        ScriptPropertyId id;
        if (!valueToId(cx, sp[-1], &id)) FAIL();
        ScriptObject* o = toBaseObject(cx, sp[-2]);
        if (!o) FAIL();
        ScriptValue v;
        if (!cachedGet(cx, o, id, &v)) FAIL();
        SET_OBJ(o);
        sp--;
        SET_TOP(v);
        NEXT(JSOP_GETELEM);
      }
      case JSOP_SETPROP:
      L_SETPROP : {
        ENTER(JSOP_SETPROP);
        GET_ATOM(atom);
        SAVE_SP();
        ScriptValue v = sp[-1];
        ScriptObject* o;
        if (js_IsObject(sp[-2]) && sp[-2] != SCRIPT_NULL) {
          // The set's own steps, in line: a name is never a dense element.
          o = js_ValueToObject(sp[-2]);
          uintptr_t e;
          int done = -1;
          if (js_PropertyCacheTestObject(cx, o, js_AtomToId(atom), &e) && !(e & 1)) done = cachedSlotSet(cx, o, e, &v);
          if (done == 0 || (done < 0 && !o->map->ops->setProperty(cx, o, js_AtomToId(atom), &v))) FAIL();
        } else {
          o = toBaseObject(cx, sp[-2]);
          if (!o || !cachedSet(cx, o, js_AtomToId(atom), &v)) FAIL();
        }
        SET_OBJ(o);
        sp--;
        SET_TOP(v);
        NEXT(JSOP_SETPROP);
      }
      case JSOP_SETELEM:
      L_SETELEM : {
        ENTER(JSOP_SETELEM);
        SAVE_SP();
        ScriptValue v = sp[-1];
        ScriptPropertyId id;
        if (!valueToId(cx, sp[-2], &id)) FAIL();
        ScriptObject* o = toBaseObject(cx, sp[-3]);
        if (!o) FAIL();
        if (!cachedSet(cx, o, id, &v)) FAIL();
        SET_OBJ(o);
        // An assignment statement: the pop after it goes with it, unless a
        // hook watches every instruction.
        if (uint8_t after = pc[kOpLength[JSOP_SETELEM]];
            (after == JSOP_POP || after == JSOP_POPV) && !rt->interruptHandler) {
          if (after == JSOP_POPV) {
            ENTER(JSOP_POPV);
            *result = v;
          } else {
            ENTER(JSOP_POP);
          }
          sp -= 3;
          pc += kOpLength[JSOP_SETELEM] + kOpLength[JSOP_POP];
          DISPATCH();
        }
        sp -= 2;
        SET_TOP(v);
        NEXT(JSOP_SETELEM);
      }
      case JSOP_DELNAME: {
        GET_ATOM(atom);
        ScriptPropertyId id = js_AtomToId(atom);
        ScriptObject *scopeobj, *holder;
        ScriptScopeProperty* prop;
        SAVE_SP();
        if (!js_FindName(cx, id, &scopeobj, &holder, &prop)) FAIL();
        ScriptValue v = SCRIPT_TRUE;
        if (prop) {
          dropProp(cx, holder, prop);
          if (!holder->map->ops->deleteProperty(cx, holder, id, &v)) FAIL();
        }
        PUSH(v);
        break;
      }
      case JSOP_DELPROP:
      case JSOP_DELELEM: {
        SAVE_SP();
        ScriptPropertyId id;
        int n = 1;
        if (op == JSOP_DELPROP) {
          GET_ATOM(atom);
          id = js_AtomToId(atom);
        } else {
          if (!valueToId(cx, sp[-1], &id)) FAIL();
          n = 2;
        }
        ScriptObject* o = toBaseObject(cx, sp[-n]);
        if (!o) FAIL();
        ScriptValue v;
        if (!o->map->ops->deleteProperty(cx, o, id, &v)) FAIL();
        SET_OBJ(o);
        sp -= n - 1;
        SET_TOP(v);
        break;
      }
      case JSOP_INCNAME:
      case JSOP_DECNAME:
      case JSOP_NAMEINC:
      case JSOP_NAMEDEC:
      case JSOP_INCPROP:
      case JSOP_DECPROP:
      case JSOP_PROPINC:
      case JSOP_PROPDEC:
      case JSOP_INCELEM:
      case JSOP_DECELEM:
      case JSOP_ELEMINC:
      case JSOP_ELEMDEC: {
        uint32_t format = js_OpcodeTable[op].format;
        uint32_t mode = format & JOF_MODEMASK;
        ScriptPropertyId id;
        ScriptObject* o;
        int n = 0;
        SAVE_SP();
        ScriptValue v;
        if (mode == JOF_NAME) {
          GET_ATOM(atom);
          id = js_AtomToId(atom);
          ScriptObject* scopeobj;
          ScriptScopeProperty* prop;
          if (!js_FindName(cx, id, &scopeobj, &o, &prop)) FAIL();
          if (!prop) {
            js_ReportNotDefined(cx, atomText(atom));
            FAIL();
          }
          dropProp(cx, o, prop);
          if (!o->map->ops->getProperty(cx, o, id, &v)) FAIL();
        } else {
          if (mode == JOF_PROP) {
            GET_ATOM(atom);
            id = js_AtomToId(atom);
            n = 1;
          } else {
            if (!valueToId(cx, sp[-1], &id)) FAIL();
            n = 2;
          }
          o = toBaseObject(cx, sp[-n]);
          if (!o) FAIL();
          if (!cachedGet(cx, o, id, &v)) FAIL();
        }
        double d;
        if (!toNumber(cx, v, &d)) FAIL();
        double nd = (format & JOF_INC) ? d + 1 : d - 1;
        ScriptValue nv, old;
        if (!numberValue(cx, nd, &nv)) FAIL();
        if (format & JOF_POST) {
          // Keep the new number reachable while the old one is made.
          sp[0] = nv;
          fp->sp = sp + 1;
          if (!numberValue(cx, d, &old)) FAIL();
        }
        fp->sp = sp;
        {
          ScriptValue store = nv;
          if (!cachedSet(cx, o, id, &store)) FAIL();
        }
        SET_OBJ(o);
        sp -= n;
        PUSH((format & JOF_POST) ? old : nv);
        break;
      }
      L_VARINC : {
        // A loop's step on a local integer, with the pop after it.
        static_assert(kKeeps.bits[JSOP_VARINC] == kKeeps.bits[JSOP_INCVAR] &&
                      kOpLength[JSOP_VARINC] == kOpLength[JSOP_INCVAR]);
        ENTER(JSOP_VARINC);
        ScriptValue* vp = &fp->vars[js_Get16(pc + 1)];
        ScriptValue v = *vp;
        if (js_IsInt(v) && v != js_IntValue(SCRIPT_INT_MAX) && pc[kOpLength[JSOP_VARINC]] == JSOP_POP) {
          *vp = js_IntValue(js_ValueToInt(v) + 1);
          pc += kOpLength[JSOP_VARINC] + kOpLength[JSOP_POP];
          goto* kDispatch.at[*pc];
        }
      }
      L_INCVAR:
        op = *pc;
        ENTER_OP();
        [[fallthrough]];
      case JSOP_INCARG:
      case JSOP_DECARG:
      case JSOP_ARGINC:
      case JSOP_ARGDEC:
      case JSOP_INCVAR:
      case JSOP_DECVAR:
      case JSOP_VARINC:
      case JSOP_VARDEC: {
        uint32_t format = js_OpcodeTable[op].format;
        unsigned slot = js_Get16(pc + 1);
        ScriptValue* vp = (format & JOF_TYPEMASK) == JOF_QARG ? &fp->argv[slot] : &fp->vars[slot];
        ScriptValue v = *vp;
        bool inc = (format & JOF_INC) != 0;
        if (js_IsInt(v) && v != js_IntValue(inc ? SCRIPT_INT_MAX : SCRIPT_INT_MIN)) {
          ScriptValue nv = js_IntValue(js_ValueToInt(v) + (inc ? 1 : -1));
          *vp = nv;
          // A loop's step: the pop after it goes with it.
          if (pc[kOpLength[JSOP_INCVAR]] == JSOP_POP && !rt->interruptHandler) {
            pc += kOpLength[JSOP_INCVAR] + kOpLength[JSOP_POP];
            DISPATCH();
          }
          PUSH((format & JOF_POST) ? v : nv);
          NEXT(JSOP_INCVAR);
        }
        SAVE_SP();
        live &= ~unsigned(KEEPS_OWNED);  // a conversion may run code; a new double lands in the slot
        double d;
        if (!toNumber(cx, v, &d)) FAIL();
        ScriptValue nv, old = SCRIPT_VOID;
        if (!numberValue(cx, inc ? d + 1 : d - 1, &nv)) FAIL();
        *vp = nv;
        rt->gcPoke = true;
        if (format & JOF_POST) {
          if (!numberValue(cx, d, &old)) FAIL();
        }
        PUSH((format & JOF_POST) ? old : nv);
        break;
      }
        PURE_OP(JSOP_GETARG, L_GETARG, PUSH(fp->argv[js_Get16(pc + 1)]))
        PURE_OP(JSOP_GETVAR, L_GETVAR, PUSH(fp->vars[js_Get16(pc + 1)]))
      case JSOP_SETARG:
      L_SETARG:
        ENTER(JSOP_SETARG);
        fp->argv[js_Get16(pc + 1)] = sp[-1];
        rt->gcPoke = true;
        NEXT(JSOP_SETARG);
      case JSOP_SETVAR: {
        // Under a hook or trap: the pop runs as its own instruction.
        unsigned slot = js_Get16(pc + 1);
        ScriptValue v = sp[-1];
        live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
        rt->gcPoke = true;
        fp->vars[slot] = v;
        if (js_IsDouble(v)) live &= ~unsigned(KEEPS_OWNED);
        if (slot < 32) ownedVars &= ~(uint32_t(1) << slot);
        NEXT(JSOP_SETVAR);
      }
      L_SETVAR : {
        ENTER(JSOP_SETVAR);
        unsigned slot = js_Get16(pc + 1);
        ScriptValue v = sp[-1];
        uint8_t after = pc[kOpLength[JSOP_SETVAR]];
        bool fresh = (live & KEEPS_TEMP) && v == js_DoubleValue(temp);
        live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
        rt->gcPoke = true;
        // An assignment statement: the pop after it goes with it.
        if (after == JSOP_POP || (after == JSOP_POPV && fp->resultUnused)) {
          uint32_t bit = slot < 32 ? uint32_t(1) << slot : 0;
          if (fresh && bit) {
            // A fresh result, referred to by its stack slot alone.
            ScriptValue cur = fp->vars[slot];
            bool reuse = (live & KEEPS_OWNED) && (ownedVars & bit) && js_IsDouble(cur);
            for (ScriptValue* q = base + D; reuse && q < sp - 1; ++q) reuse = *q != cur;
            if (reuse) {
              *js_ValueToDoublePtr(cur) = *temp;
              KEEP_SPARE(temp);
            } else {
              fp->vars[slot] = v;
              if (!(live & KEEPS_OWNED)) ownedVars = 0;
              live |= KEEPS_OWNED;
              ownedVars |= bit;
            }
          } else {
            fp->vars[slot] = v;
            if (js_IsDouble(v)) live &= ~unsigned(KEEPS_OWNED);
            ownedVars &= ~bit;
          }
          if (after == JSOP_POPV) *result = fp->vars[slot];
          sp--;
          pc += kOpLength[JSOP_SETVAR] + kOpLength[JSOP_POP];
          goto* kDispatch.at[*pc];
        }
        fp->vars[slot] = v;
        // Another reference to a double, or a local that no longer holds one.
        if (js_IsDouble(v)) live &= ~unsigned(KEEPS_OWNED);
        if (slot < 32) ownedVars &= ~(uint32_t(1) << slot);
        NEXT_PURE(JSOP_SETVAR);
      }
      // Numbers through the dispatch table only, so that nothing but an
      // allocation can have let a hook in; the switch goes to the general
      // code below, which gives the same results.
      // A fused run (jsfuse.h), entered through the dispatch table only.
      L_RUN:
        runAt = js_Get16(pc + xoff + 1);
        {
          static_assert(kKeeps.bits[SCRIPT_FUSED_RUN_GETVAR] == 0 && kKeeps.bits[SCRIPT_FUSED_COMPARE_GETARG] == 0);
          // The registers go to the run in a record of their own: one whose
          // address the loop kept would make every call here reload them.
          NumberRegisters nr{temp, temp2,    ownedVars, {spares[0], spares[1]}, nspares, spareGc, live, result,
                             xoff, runSteps, false};
          RunResult done = runFused(cx, fp, nr, pc, sp, runSteps + runAt);
          temp = nr.temp;
          temp2 = nr.temp2;
          ownedVars = nr.ownedVars;
          spares[0] = nr.spares[0];
          spares[1] = nr.spares[1];
          nspares = nr.nspares;
          spareGc = nr.spareGc;
          live = nr.live;
          if (!done.pc) [[unlikely]]
            FAIL();
          pc = done.pc;
          if (nr.forgetObject) objAt = nullptr;
          // A read that was not a number: the run's own instructions.
          if (!done.sp) [[unlikely]]
            goto* kDispatch.at[js_FusedBaseOp(*pc)];
          sp = done.sp;
          // An allocation or the branch callback may have let a hook in.
          DISPATCH();
        }
      L_COMPARE2 : {
        bool b;
        if (!compareIntegers(pc, fp, &b)) goto* kDispatch.at[js_FusedBaseOp(*pc)];
        live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
        uint8_t* q = pc + 7;
        if (b == (*q == JSOP_IFNE)) {
          int off = js_GetJumpOffset(q);
          if (off < 0 && cx->branchCallback) {
            pc = q;
            SAVE_SP();
            if (!BRANCH_CALLBACK()) FAIL();
            pc = q + off;
            DISPATCH();
          }
          pc = q + off;
        } else {
          pc = q + kOpLength[JSOP_IFEQ];
        }
        goto* kDispatch.at[*pc];
      }
      L_ADD : {
        ENTER(JSOP_ADD);
        ScriptValue r = sp[-1], l = sp[-2];
        if (js_IsInt(l) && js_IsInt(r)) {
          int32_t s = js_ValueToInt(l) + js_ValueToInt(r);
          sp--;
          if (js_IntFits(s)) {
            SET_TOP(js_IntValue(s));
            NEXT_PURE(JSOP_ADD);
          }
          SAVE_SP();
          ScriptValue v;
          if (!js_MakeDoubleValue(cx, double(s), &v)) FAIL();
          SET_TOP(v);
          NEXT(JSOP_ADD);
        }
        double a, b;
        if (numberPair(l, r, &a, &b)) {
          ScriptValue v;
          ARITH_RESULT_THEN(
              a + b, 2, &v, if (rt->interruptHandler) {
                sp--;
                SET_TOP(v);
                pc += kOpLength[JSOP_ADD];
                goto head;
              });
          sp--;
          SET_TOP(v);
          NEXT_PURE(JSOP_ADD);
        }
      }
        [[fallthrough]];
      case JSOP_ADD: {
        ScriptValue r = sp[-1], l = sp[-2];
        SAVE_SP();
        bool plain = js_IsNumber(l) && js_IsNumber(r);
        if (!plain) live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2 | KEEPS_OWNED);  // conversions below may run scripts
        if (js_IsObject(l) && !js_IsNull(l)) {
          ScriptObject* o = js_ValueToObject(l);
          if (!o->map->ops->defaultValue(cx, o, SCRIPT_TYPE_VOID, &l)) FAIL();
          sp[-2] = l;
        }
        if (js_IsObject(r) && !js_IsNull(r)) {
          ScriptObject* o = js_ValueToObject(r);
          if (!o->map->ops->defaultValue(cx, o, SCRIPT_TYPE_VOID, &r)) FAIL();
          sp[-1] = r;
        }
        ScriptValue v;
        if (js_IsString(l) || js_IsString(r)) {
          ScriptString* ls = js_IsString(l) ? js_ValueToString(l) : js_ConvertToString(cx, l);
          if (!ls) FAIL();
          sp[-2] = js_StringValue(ls);
          ScriptString* rs = js_IsString(r) ? js_ValueToString(r) : js_ConvertToString(cx, r);
          if (!rs) FAIL();
          sp[-1] = js_StringValue(rs);
          if (!concatStrings(cx, ls, rs, &v)) FAIL();
        } else {
          double a, b;
          if (plain) {
            a = js_IsInt(l) ? js_ValueToInt(l) : js_ValueToDouble(l);
            b = js_IsInt(r) ? js_ValueToInt(r) : js_ValueToDouble(r);
            ARITH_RESULT(a + b, 2, &v);
          } else {
            if (!toNumber(cx, r, &b) || !toNumber(cx, l, &a)) FAIL();
            if (!numberValue(cx, a + b, &v)) FAIL();
          }
        }
        sp--;
        SET_TOP(v);
        NEXT(JSOP_ADD);
      }
// Per operator: numbers that are not both integers, straight to the result.
// Entered only through the dispatch table, so only an allocation can have
// let a hook in.
#define NUMBER_OP(OPC, EXPR)                                        \
  {                                                                 \
    ScriptValue r = sp[-1], l = sp[-2];                             \
    if ((OPC) != JSOP_DIV && js_IsInt(l) && js_IsInt(r)) {          \
      int32_t c;                                                    \
      if (!intArith<OPC>(js_ValueToInt(l), js_ValueToInt(r), &c)) { \
        op = (OPC);                                                 \
        goto L_ARITH;                                               \
      }                                                             \
      sp--;                                                         \
      SET_TOP(js_IntValue(c));                                      \
      NEXT_PURE(OPC);                                               \
    }                                                               \
    double a, b;                                                    \
    if (!numberPair(l, r, &a, &b)) {                                \
      op = (OPC);                                                   \
      goto L_ARITH;                                                 \
    }                                                               \
    ScriptValue v;                                                  \
    ARITH_RESULT_THEN((EXPR), 2, &v, if (rt->interruptHandler) {    \
      sp--;                                                         \
      SET_TOP(v);                                                   \
      pc += kOpLength[OPC];                                         \
      goto head;                                                    \
    });                                                             \
    sp--;                                                           \
    SET_TOP(v);                                                     \
    NEXT_PURE(OPC);                                                 \
  }
      L_SUB:
        ENTER(JSOP_SUB);
        NUMBER_OP(JSOP_SUB, a - b)
      L_MUL:
        ENTER(JSOP_MUL);
        NUMBER_OP(JSOP_MUL, a * b)
      L_DIV:
        ENTER(JSOP_DIV);
        NUMBER_OP(JSOP_DIV, divideNumbers(a, b))
      L_MOD:
        ENTER(JSOP_MOD);
        NUMBER_OP(JSOP_MOD, b == 0 ? NAN : std::fmod(a, b))
#undef NUMBER_OP
      case JSOP_SUB:
      case JSOP_MUL:
      case JSOP_DIV:
      case JSOP_MOD:
      L_ARITH : {
        ScriptValue r = sp[-1], l = sp[-2];
        if (js_IsInt(l) && js_IsInt(r) && op != JSOP_DIV) {
          int64_t a = js_ValueToInt(l), b = js_ValueToInt(r), c;
          bool fast = true;
          if (op == JSOP_SUB) {
            c = a - b;
          } else if (op == JSOP_MUL) {
            c = a * b;
            fast = c != 0 || (a >= 0 && b >= 0);
          } else {
            fast = b > 0 && a >= 0;
            c = fast ? a % b : 0;
          }
          if (fast && js_IntFits(intptr_t(c))) {
            sp--;
            SET_TOP(js_IntValue(int32_t(c)));
            NEXT(JSOP_SUB);
          }
        }
        SAVE_SP();
        double a, b;
        bool plain = js_IsNumber(l) && js_IsNumber(r);
        if (!plain) live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2 | KEEPS_OWNED);
        if (!toNumber(cx, r, &b) || !toNumber(cx, l, &a)) FAIL();
        double d;
        switch (op) {
          case JSOP_SUB: d = a - b; break;
          case JSOP_MUL: d = a * b; break;
          case JSOP_DIV: d = divideNumbers(a, b); break;
          default: d = b == 0 ? NAN : std::fmod(a, b); break;
        }
        ScriptValue v;
        if (plain) {
          ARITH_RESULT(d, 2, &v);
        } else if (!numberValue(cx, d, &v)) {
          FAIL();
        }
        sp--;
        SET_TOP(v);
        NEXT(JSOP_SUB);
      }
      case JSOP_NEG:
      case JSOP_POS: {
        ScriptValue v = sp[-1];
        if (js_IsInt(v) && (op == JSOP_POS || v != SCRIPT_ZERO)) {
          if (op == JSOP_NEG) SET_TOP(js_IntValue(-js_ValueToInt(v)));
          break;
        }
        SAVE_SP();
        double d;
        if (!toNumber(cx, v, &d)) FAIL();
        if (op == JSOP_NEG) d = -d;
        ScriptValue nv;
        if (!numberValue(cx, d, &nv)) FAIL();
        SET_TOP(nv);
        break;
      }
      case JSOP_BITOR:
      case JSOP_BITXOR:
      case JSOP_BITAND:
      case JSOP_LSH:
      case JSOP_RSH: {
        SAVE_SP();
        int32_t a, b;
        if (!toInt32(cx, sp[-1], &b) || !toInt32(cx, sp[-2], &a)) FAIL();
        int32_t c;
        switch (op) {
          case JSOP_BITOR: c = a | b; break;
          case JSOP_BITXOR: c = a ^ b; break;
          case JSOP_BITAND: c = a & b; break;
          case JSOP_LSH: c = int32_t(uint32_t(a) << (b & 31)); break;
          default: c = a >> (b & 31); break;
        }
        ScriptValue v;
        if (js_IntFits(c)) v = js_IntValue(c);
        else if (!js_MakeDoubleValue(cx, double(c), &v)) FAIL();
        sp--;
        SET_TOP(v);
        break;
      }
      case JSOP_URSH: {
        SAVE_SP();
        int32_t b;
        uint32_t a;
        if (!toInt32(cx, sp[-1], &b)) FAIL();
        ScriptValue lv = sp[-2];
        if (js_IsInt(lv) && js_ValueToInt(lv) >= 0) a = uint32_t(js_ValueToInt(lv));
        else if (!js_ConvertToUint32(cx, lv, &a)) FAIL();
        uint32_t c = a >> (b & 31);
        ScriptValue v;
        if (c <= uint32_t(SCRIPT_INT_MAX)) v = js_IntValue(int32_t(c));
        else if (!js_MakeDoubleValue(cx, double(c), &v)) FAIL();
        sp--;
        SET_TOP(v);
        break;
      }
      case JSOP_BITNOT: {
        SAVE_SP();
        int32_t a;
        if (!toInt32(cx, sp[-1], &a)) FAIL();
        ScriptValue v;
        if (js_IntFits(~a)) v = js_IntValue(~a);
        else if (!js_MakeDoubleValue(cx, double(~a), &v)) FAIL();
        SET_TOP(v);
        break;
      }
      L_EQ : {
        op = *pc;
        ENTER_OP();
        // The answers that need no conversion and no string or number read:
        // null or void on a side, two integers, two objects, two booleans.
        ScriptValue l = sp[-2], r = sp[-1];
        bool lnull = l == SCRIPT_NULL || l == SCRIPT_VOID, rnull = r == SCRIPT_NULL || r == SCRIPT_VOID, eq;
        if (lnull || rnull) {
          eq = lnull && rnull;
        } else if ((l & r & 1) || (js_ValueTag(l) == js_ValueTag(r) && (js_IsObject(l) || js_IsBoolean(l)))) {
          eq = l == r;
        } else {
          goto L_EQ_ANY;
        }
        static_assert(kOpLength[JSOP_EQ] == kOpLength[JSOP_NE]);
        bool b = op == JSOP_EQ ? eq : !eq;
        sp--;
        // A conditional jump right after takes the answer, as comparisons do.
        uint8_t* q = pc + kOpLength[JSOP_EQ];
        if (*q == JSOP_IFEQ || *q == JSOP_IFNE) {
          sp--;
          if (b == (*q == JSOP_IFNE)) {
            int off = js_GetJumpOffset(q);
            if (off < 0 && cx->branchCallback) {
              pc = q;
              SAVE_SP();
              if (!BRANCH_CALLBACK()) FAIL();
              pc = q + off;
              DISPATCH();
            }
            pc = q + off;
          } else {
            pc = q + kOpLength[JSOP_IFEQ];
          }
          goto* kDispatch.at[*pc];
        }
        SET_TOP(js_BoolValue(b));
        NEXT_PURE(JSOP_EQ);
      }
      case JSOP_EQ:
      case JSOP_NE:
      L_EQ_ANY : {
        SAVE_SP();
        bool eq;
        if (!looseEquals(cx, sp[-2], sp[-1], &eq)) FAIL();
        sp--;
        SET_TOP(js_BoolValue(op == JSOP_EQ ? eq : !eq));
        break;
      }
      L_NEW_EQ:
        op = *pc;
        ENTER_OP();
        [[fallthrough]];
      case JSOP_NEW_EQ:
      case JSOP_NEW_NE: {
        bool eq = strictEquals(sp[-2], sp[-1]);
        sp--;
        SET_TOP(js_BoolValue(op == JSOP_NEW_EQ ? eq : !eq));
        break;
      }
// Per comparison: numbers compare here, and a conditional jump right after
// takes the answer without it going through the stack (entered through the
// dispatch table only, so no hook watches every instruction).
#define COMPARE_OP(OPC, CMP)                     \
  {                                              \
    ScriptValue l = sp[-2], r = sp[-1];          \
    bool b;                                      \
    if (js_IsInt(l) && js_IsInt(r)) {            \
      b = js_ValueToInt(l) CMP js_ValueToInt(r); \
    } else {                                     \
      double x, y;                               \
      if (!numberPair(l, r, &x, &y)) {           \
        op = (OPC);                              \
        goto L_COMPARE;                          \
      }                                          \
      b = x CMP y;                               \
    }                                            \
    sp--;                                        \
    uint8_t* q = pc + kOpLength[OPC];            \
    if (*q == JSOP_IFEQ || *q == JSOP_IFNE) {    \
      sp--;                                      \
      if (b == (*q == JSOP_IFNE)) {              \
        int off = js_GetJumpOffset(q);           \
        if (off < 0 && cx->branchCallback) {     \
          pc = q;                                \
          SAVE_SP();                             \
          if (!BRANCH_CALLBACK()) FAIL();        \
          pc = q + off;                          \
          DISPATCH();                            \
        }                                        \
        pc = q + off;                            \
      } else {                                   \
        pc = q + kOpLength[JSOP_IFEQ];           \
      }                                          \
      goto* kDispatch.at[*pc];                   \
    }                                            \
    SET_TOP(js_BoolValue(b));                    \
    NEXT_PURE(OPC);                              \
  }
      L_LT:
        ENTER(JSOP_LT);
        COMPARE_OP(JSOP_LT, <)
      L_LE:
        ENTER(JSOP_LE);
        COMPARE_OP(JSOP_LE, <=)
      L_GT:
        ENTER(JSOP_GT);
        COMPARE_OP(JSOP_GT, >)
      L_GE:
        ENTER(JSOP_GE);
        COMPARE_OP(JSOP_GE, >=)
#undef COMPARE_OP
      case JSOP_LT:
      case JSOP_LE:
      case JSOP_GT:
      case JSOP_GE:
      L_COMPARE : {
        int order;
        ScriptValue l = sp[-2], r = sp[-1];
        if (js_IsInt(l) && js_IsInt(r)) {
          int32_t a = js_ValueToInt(l), b = js_ValueToInt(r);
          order = a < b ? -1 : a > b ? 1 : 0;
        } else {
          SAVE_SP();
          live &= ~unsigned(KEEPS_OWNED);  // conversions may run code
          if (!compareValues(cx, l, r, &order)) FAIL();
        }
        bool b;
        switch (op) {
          case JSOP_LT: b = order == -1; break;
          case JSOP_LE: b = order == -1 || order == 0; break;
          case JSOP_GT: b = order == 1; break;
          default: b = order == 1 || order == 0; break;
        }
        sp--;
        SET_TOP(js_BoolValue(b));
        NEXT(JSOP_LT);
      }
      case JSOP_NOT: {
        bool b;
        SAVE_SP();
        if (!js_ToBoolean(cx, sp[-1], &b)) FAIL();
        SET_TOP(js_BoolValue(!b));
        break;
      }
      case JSOP_TYPEOF: {
        ScriptType t = js_ValueKind(cx, sp[-1]);
        SET_TOP(js_AtomKey(as->typeAtoms[t]));
        break;
      }
      case JSOP_VOID: SET_TOP(SCRIPT_VOID); break;
      case JSOP_IN: {
        SAVE_SP();
        ScriptObject* o = toBaseObject(cx, sp[-1]);
        if (!o) FAIL();
        ScriptPropertyId id;
        if (!valueToId(cx, sp[-2], &id)) FAIL();
        ScriptObject* holder;
        ScriptScopeProperty* prop;
        if (!o->map->ops->lookupProperty(cx, o, id, &holder, &prop)) FAIL();
        dropProp(cx, holder, prop);
        SET_OBJ(o);
        sp--;
        SET_TOP(js_BoolValue(prop != nullptr));
        break;
      }
      case JSOP_TOOBJECT: {
        SAVE_SP();
        ScriptObject* o;
        if (!js_ToObject(cx, sp[-1], &o)) FAIL();
        SET_OBJ(o);
        SET_TOP(js_ObjectValue(o));
        break;
      }
      case JSOP_PUSHOBJ:
      L_PUSHOBJ:
        ENTER(JSOP_PUSHOBJ);
        // The register, after the callee expression: an older value could
        // name an object the collector has freed.
        if (strAt && strAt + kOpLength[JSOP_GETPROP] == pc) {
          strAt = nullptr;
          PUSH(strThis);
          NEXT(JSOP_PUSHOBJ);
        }
        if (!objAt || END_OF(objAt) != pc) obj = nullptr;
        objAt = nullptr;
        if (obj && (js_GetClass(obj) == &js_WithClass) && js_GetProto(obj)) obj = js_GetProto(obj);
        PUSH(js_ObjectValue(obj));
        NEXT(JSOP_PUSHOBJ);
      case JSOP_CALL:
      L_CALL : {
        ENTER(JSOP_CALL);
        unsigned argc = js_Get16(pc + 1);
        SAVE_SP();
        ok = js_CallOnStack(cx, argc, false);
        sp = fp->sp;
        PRODUCER(sp - 1) = ScriptValue(pc);
        if (!ok) goto out;
        {
          // A result the callee made is held by this stack now; as the
          // newborn root it would keep its whole graph (split's array of
          // every piece) alive until the next thing of its kind is made.
          ScriptValue rv = sp[-1];
          if (rv == js_ObjectValue(static_cast<ScriptObject*>(cx->newborn[SCRIPT_GC_TYPE_OBJECT])))
            cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr;
          else if (rv == js_StringValue(static_cast<ScriptString*>(cx->newborn[SCRIPT_GC_TYPE_STRING])))
            cx->newborn[SCRIPT_GC_TYPE_STRING] = nullptr;
        }
        NEXT(JSOP_CALL);
      }
      case JSOP_NEW:
      case JSOP_NEWINIT: {
        unsigned argc = op == JSOP_NEW ? js_Get16(pc + 1) : 0;
        if (op == JSOP_NEWINIT) fp->sharpDepth++;
        SAVE_SP();
        ScriptValue* vp = sp - (argc + 2);
        ScriptValue callee = vp[0];
        ScriptObject* cobj = js_IsObject(callee) ? js_ValueToObject(callee) : nullptr;
        ScriptObject* proto = nullptr;
        ScriptObject* parent = nullptr;
        ScriptFunction* ctorFun = nullptr;
        if (!cobj || js_GetClass(cobj) == &js_FunctionClass || js_GetClass(cobj) == &js_ClosureClass ||
            !cobj->map->ops->construct || (js_IsNative(cobj) && !js_GetClass(cobj)->construct)) {
          ScriptFunction* fun = js_ValueAsFunction(cx, vp, true);
          if (!fun) FAIL();
          ctorFun = fun;
          ScriptObject* fobj = fun->object;
          if (cobj && js_GetClass(cobj) == &js_ClosureClass) fobj = cobj;
          ScriptValue pv;
          // As a script's read of the constructor's prototype would, through
          // the property cache.
          if (!cachedGet(cx, fobj, js_AtomToId(as->classPrototypeAtom), &pv)) FAIL();
          proto = js_IsObject(pv) ? js_ValueToObject(pv) : nullptr;
          parent = js_GetParent(fun->object);
        }
        const ScriptClass* cls = proto ? js_GetClass(proto) : nullptr;
        if (!cls || cls == &js_FunctionClass) {
          ScriptObject* objProto = nullptr;
          if (!js_ClassPrototypeByName(cx, "Object", &objProto)) FAIL();
          cls = objProto ? js_GetClass(objProto) : &js_ObjectClass;
          if (!proto) proto = objProto;
        }
        uint32_t nslots = SCRIPT_INITIAL_NSLOTS;
        if (op == JSOP_NEWINIT) {
          if (cls == &js_ObjectClass) nslots = rt->literalSlots;
        } else if (ctorFun) {
          nslots = ctorFun->ctorSlots;
        }
        ScriptObject* nobj = js_MakeObjectSized(cx, cls, proto, parent, nslots);
        if (!nobj) FAIL();
        vp[1] = js_ObjectValue(nobj);
        ok = js_CallOnStack(cx, argc, true);
        sp = fp->sp;
        if (!ok) {
          cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr;
          goto out;
        }
        if (ctorFun && op == JSOP_NEW && nobj->map) {
          // Only a shape's vector size is the object's own: any other map's
          // count belongs to the prototype or to a scope that will grow.
          const ScriptScope* ns = js_ObjectScope(nobj);
          ctorFun->ctorSlots =
              js_IsNative(nobj) && js_IsShape(ns) && ns->map.nslots <= UINT8_MAX ? uint8_t(ns->map.nslots) : 0;
        }
        ScriptValue rv = sp[-1];
        if (!js_IsObject(rv) || js_IsNull(rv)) {
          if (!ctorFun && (cx->version == 0 || cx->version > 129)) {
            ScriptString* s = js_ConvertToString(cx, rv);
            js_ReportFailure(cx, "invalid new expression result %s", s ? js_GetByteForm(s) : "");
            FAIL();
          }
          rv = js_ObjectValue(nobj);
        }
        SET_TOP(rv);
        SET_OBJ(js_ValueToObject(rv));
        break;
      }
      case JSOP_ENDINIT: {
        if (fp->sharpDepth && --fp->sharpDepth == 0) fp->sharpArray = nullptr;
        ScriptObject* o = js_IsObject(sp[-1]) ? js_ValueToObject(sp[-1]) : nullptr;
        if (o && js_IsNative(o) && js_GetClass(o) == &js_ObjectClass) {
          const ScriptScope* os = js_ObjectScope(o);
          rt->literalSlots = js_IsShape(os) && os->map.nslots <= UINT8_MAX ? uint8_t(os->map.nslots) : 0;
        }
        break;
      }
      case JSOP_INITPROP: {
        GET_ATOM(atom);
        SAVE_SP();
        ScriptValue v = sp[-1];
        ScriptObject* o = js_ValueToObject(sp[-2]);
        if (!o->map->ops->setProperty(cx, o, js_AtomToId(atom), &v)) FAIL();
        sp--;
        break;
      }
      case JSOP_INITELEM: {
        SAVE_SP();
        ScriptValue v = sp[-1];
        ScriptPropertyId id;
        if (!valueToId(cx, sp[-2], &id)) FAIL();
        ScriptObject* o = js_ValueToObject(sp[-3]);
        if (!o->map->ops->setProperty(cx, o, id, &v)) FAIL();
        sp -= 2;
        break;
      }
      case JSOP_DEFSHARP: {
        unsigned n = js_Get16(pc + 1);
        SAVE_SP();
        ScriptValue v = sp[-1];
        if (!js_IsObject(v) || js_IsNull(v)) {
          js_ReportFailure(cx, "invalid sharp variable definition #%u=", n);
          FAIL();
        }
        if (!fp->sharpArray) {
          ScriptObject* arrProto = nullptr;
          if (!js_ClassPrototypeByName(cx, "Array", &arrProto)) FAIL();
          fp->sharpArray = js_MakeObject(cx, arrProto ? js_GetClass(arrProto) : &js_ArrayClass, arrProto, nullptr);
          if (!fp->sharpArray) FAIL();
        }
        if (!fp->sharpArray->map->ops->setProperty(cx, fp->sharpArray, js_IntToId(int32_t(n)), &v)) FAIL();
        break;
      }
      case JSOP_USESHARP: {
        unsigned n = js_Get16(pc + 1);
        SAVE_SP();
        ScriptValue v = SCRIPT_VOID;
        if (fp->sharpArray && !fp->sharpArray->map->ops->getProperty(cx, fp->sharpArray, js_IntToId(int32_t(n)), &v))
          FAIL();
        if (!js_IsObject(v)) {
          js_ReportFailure(cx, "invalid sharp variable use #%u#", n);
          FAIL();
        }
        PUSH(v);
        break;
      }
      case JSOP_CLOSURE: {
        GET_ATOM(atom);
        SAVE_SP();
        ScriptObject* funobj = js_ValueToObject(js_AtomKey(atom));
        ScriptFunction* encl;
        ScriptObject* varobj = js_VariablesObject(cx, &encl);
        if (!varobj) FAIL();
        ScriptObject* target = varobj;
        if (varobj != fp->scopeChain) {
          target = fp->scopeChain;
          while ((js_GetClass(target) == &js_WithClass) && js_GetProto(target)) target = js_GetProto(target);
        }
        ScriptObject* closure = js_ConstructByClass(cx, &js_ClosureClass, funobj, fp->scopeChain);
        if (!closure) FAIL();
        auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(funobj));
        if (fun && fun->atom) {
          // Keep the closure reachable while it is defined.
          sp[0] = js_ObjectValue(closure);
          fp->sp = sp + 1;
          if (!target->map->ops->defineProperty(cx, target, js_AtomToId(fun->atom), js_ObjectValue(closure), nullptr,
                                                nullptr, SCRIPT_PROP_ENUMERATE, nullptr)) {
            cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr;
            FAIL();
          }
        }
        SET_OBJ(closure);
        PUSH(js_ObjectValue(closure));
        break;
      }
      case JSOP_FORNAME:
      case JSOP_FORPROP:
      case JSOP_FORELEM:
      case JSOP_FORNAME2:
      case JSOP_FORPROP2:
      case JSOP_FORELEM2: {
        bool two = (js_OpcodeTable[op].format & JOF_FOR2) != 0;
        uint32_t mode = js_OpcodeTable[op].format & JOF_MODEMASK;
        SAVE_SP();
        int ntargets = mode == JOF_NAME ? 0 : mode == JOF_PROP ? 1 : 2;
        ScriptObject* iterated;
        ScriptValue* statep;
        ScriptValue* targets;
        if (two) {
          targets = sp - ntargets;
          ScriptValue iv = targets[-1];
          iterated = js_IsObject(iv) ? js_ValueToObject(iv) : nullptr;
          statep = &targets[-2];
        } else {
          ScriptValue iv = sp[-1];
          if (!js_ToObject(cx, iv, &iterated)) FAIL();
          targets = sp - 1 - ntargets;
          statep = &targets[-1];
        }
        ScriptPropertyId id = 0;
        bool more;
        if (!forInStep(cx, statep, iterated, &id, &more)) FAIL();
        if (more) {
          bool vok;
          ScriptValue v = forInIdValue(cx, id, &vok);
          if (!vok) FAIL();
          ScriptObject* t;
          ScriptPropertyId tid;
          if (mode == JOF_NAME) {
            GET_ATOM(atom);
            tid = js_AtomToId(atom);
            if (!findStoreTarget(cx, tid, &t)) FAIL();
          } else {
            if (mode == JOF_PROP) {
              GET_ATOM(atom);
              tid = js_AtomToId(atom);
            } else if (!valueToId(cx, targets[1], &tid)) {
              FAIL();
            }
            t = toBaseObject(cx, targets[0]);
            if (!t) FAIL();
          }
          if (!t->map->ops->setProperty(cx, t, tid, &v)) FAIL();
          SET_OBJ(t);
        }
        sp = two ? targets : targets;
        if (!two) sp = targets;
        PUSH(js_BoolValue(more));
        break;
      }
      case JSOP_EXPORTALL:
      case JSOP_EXPORTNAME: {
        SAVE_SP();
        ScriptFunction* fun;
        ScriptObject* varobj = js_VariablesObject(cx, &fun);
        if (!varobj) FAIL();
        SET_OBJ(varobj);
        if (op == JSOP_EXPORTNAME) {
          GET_ATOM(atom);
          ScriptPropertyId id = js_AtomToId(atom);
          ScriptObject* holder;
          ScriptScopeProperty* prop;
          if (!varobj->map->ops->lookupProperty(cx, varobj, id, &holder, &prop)) FAIL();
          if (!prop) {
            if (!varobj->map->ops->defineProperty(cx, varobj, id, SCRIPT_VOID, nullptr, nullptr, SCRIPT_PROP_EXPORTED,
                                                  nullptr))
              FAIL();
          } else {
            unsigned attrs;
            bool aok = holder->map->ops->getAttributes(cx, holder, id, prop, &attrs);
            if (aok) {
              attrs |= SCRIPT_PROP_EXPORTED;
              aok = holder->map->ops->setAttributes(cx, holder, id, prop, &attrs);
            }
            dropProp(cx, holder, prop);
            if (!aok) FAIL();
          }
        } else {
          ScriptValue state = 0;
          if (!varobj->map->ops->enumerate(cx, varobj, SCRIPT_ENUMERATE_INIT, &state, nullptr)) FAIL();
          while (state) {
            ScriptPropertyId id;
            if (!varobj->map->ops->enumerate(cx, varobj, SCRIPT_ENUMERATE_NEXT, &state, &id)) FAIL();
            if (!state) break;
            unsigned attrs;
            if (!varobj->map->ops->getAttributes(cx, varobj, id, nullptr, &attrs)) FAIL();
            attrs |= SCRIPT_PROP_EXPORTED;
            if (!varobj->map->ops->setAttributes(cx, varobj, id, nullptr, &attrs)) FAIL();
          }
        }
        break;
      }
      case JSOP_IMPORTALL:
      case JSOP_IMPORTPROP:
      case JSOP_IMPORTELEM: {
        SAVE_SP();
        ScriptPropertyId id = 0;
        int n = 1;
        if (op == JSOP_IMPORTPROP) {
          GET_ATOM(atom);
          id = js_AtomToId(atom);
        } else if (op == JSOP_IMPORTELEM) {
          if (!valueToId(cx, sp[-1], &id)) FAIL();
          n = 2;
        }
        ScriptObject* source = toBaseObject(cx, sp[-n]);
        if (!source) FAIL();
        if (!js_ImportFromObject(cx, source, id)) FAIL();
        SET_OBJ(source);
        sp -= n;
        break;
      }
      // Fused steps, entered through the dispatch table only.
      // The local held an integer and holds one: no double let go of.
      L_ADD_TO_VAR:
        if (unsigned length = addIntegersToVar(pc, fp, result)) {
          live &= ~unsigned(KEEPS_TEMP | KEEPS_TEMP2);
          if (unsigned slot = js_Get16(pc + 1); slot < 32) ownedVars &= ~(uint32_t(1) << slot);
          pc += length;
          goto* kDispatch.at[*pc];
        }
        goto L_RUN;
        // Two reads of locals or arguments: the second's opcode byte may be
        // fused too.
        static_assert(kKeeps.bits[JSOP_GETVAR] == kKeeps.bits[JSOP_GETARG] &&
                      kOpLength[JSOP_GETVAR] == kOpLength[JSOP_GETARG]);
#define READS_PAIR(LABEL, FIRST, SECOND) \
  LABEL:                                 \
  ENTER(JSOP_GETVAR);                    \
  PUSH(fp->FIRST[js_Get16(pc + 1)]);     \
  pc += kOpLength[JSOP_GETVAR];          \
  PUSH(fp->SECOND[js_Get16(pc + 1)]);    \
  NEXT_PURE(JSOP_GETVAR);
        READS_PAIR(L_READS_VAR_VAR, vars, vars)
        READS_PAIR(L_READS_VAR_ARG, vars, argv)
        READS_PAIR(L_READS_ARG_VAR, argv, vars)
        READS_PAIR(L_READS_ARG_ARG, argv, argv)
#undef READS_PAIR
      default: {
        js_ReportFailure(cx, "unimplemented JavaScript bytecode %d", int(op));
        FAIL();
      }
    }
    pc += kOpLength[op];
    DISPATCH();
  }

out:
  if (!ok) fp->pc = fp->pc ? fp->pc : pc;
  fp->spbase = savedBase;
  fp->sp = base ? base + D : fp->sp;
  js_ReleaseStack(cx, mark);
  cx->interpLevel--;
  return ok;
}
