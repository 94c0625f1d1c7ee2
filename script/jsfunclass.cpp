// Function objects and the classes around calls. Arguments and call objects
// read the live frame while it runs and get copies when it ends.
#include "script/jsfunclass.h"

#include <cassert>
#include <cstring>
#include <string>

#include "script/jsapi.h"
#include "script/jsatom.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsfuse.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsparse.h"
#include "script/jsscan.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

namespace {

// Compares the value itself and not the characters: a string with the same text matches only when
// it is the atom's own key. Integer ids fail the first test.
bool idIsAtom(ScriptValue id, ScriptAtom* atom) { return js_IsString(id) && id == js_AtomKey(atom); }

// Walks from the newest frame down, so a recursive function yields its innermost activation: with
// f calling g calling f, asking for f gives the top frame. Debugging frames are passed over, and
// null means the function is not running now.
ScriptStackFrame* activeFrame(ScriptContext* cx, ScriptFunction* fun) {
  for (ScriptStackFrame* fp = cx->fp; fp; fp = fp->down)
    if (fp->fun == fun && !fp->debugging) return fp;
  return nullptr;
}

// Answers for a function's special properties from its record and its innermost running frame.
// Returning true with *vp untouched means the hook has nothing to add and the stored value stands;
// false is kept for real failures.
bool funGetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(obj));
  if (!fun) return true;
  ScriptAtomState* as = &cx->runtime->atomState;
  ScriptStackFrame* fp = nullptr;
  // Most tiny ids are turned into the matching atom key and then fall through to the name tests
  // below, so both spellings share one answer. The cases that return directly have no such name
  // test.
  if (js_IsInt(id)) {
    // Tiny ids of the properties on Function.prototype.
    switch (js_ValueToInt(id)) {
      case -1: id = js_AtomKey(as->argumentsAtom); break;
      case -2: id = js_AtomKey(as->lengthAtom); break;
      case -4: id = js_AtomKey(as->callerAtom); break;
      case -5: id = js_AtomKey(as->arityAtom); break;
      case -6: id = js_AtomKey(as->nameAtom); break;
      case -7: {
        fp = activeFrame(cx, fun);
        *vp = SCRIPT_NULL;
        if (fp) {
          ScriptObject* callobj = js_MakeCallObject(cx, fp, nullptr, nullptr);
          if (!callobj) return false;
          *vp = js_ObjectValue(callobj);
        }
        return true;
      }
      // Any other integer is an argument index of the running call. With two arguments, index 1
      // reads argv[1], while index 2 or a negative number leaves *vp as it was.
      default: {
        fp = activeFrame(cx, fun);
        int32_t i = js_ValueToInt(id);
        if (fp && i >= 0 && unsigned(i) < fp->argc) *vp = fp->argv[i];
        return true;
      }
    }
  }
  if (!js_IsString(id)) return true;
  if (idIsAtom(id, as->lengthAtom)) {
    fp = activeFrame(cx, fun);
    // For versions 1 to 129, length is the argument count of the live call; otherwise it is the
    // declared count. A function with two parameters running on five arguments says 5 at version
    // 120 and 2 at version 130. When it is not running it says 2 in both.
    bool old = cx->version >= 1 && cx->version <= 129;
    *vp = js_IntValue(int32_t(old && fp ? fp->argc : fun->nargs));
  } else if (idIsAtom(id, as->arityAtom)) {
    *vp = js_IntValue(fun->nargs);
  } else if (idIsAtom(id, as->nameAtom)) {
    *vp = fun->atom ? js_AtomKey(fun->atom) : js_RuntimeEmptyString(cx);
  } else if (idIsAtom(id, as->callerAtom)) {
    fp = activeFrame(cx, fun);
    *vp = SCRIPT_NULL;
    // The frame just below must itself run a function. A call from top-level code therefore leaves
    // null.
    if (fp && fp->down && fp->down->fun) *vp = js_ObjectValue(fp->down->fun->object);
  } else if (idIsAtom(id, as->argumentsAtom)) {
    fp = activeFrame(cx, fun);
    *vp = SCRIPT_NULL;
    if (fp) {
      // The arguments object is cached on the frame, so repeated reads during one call return the
      // same object.
      ScriptObject* args = js_MakeArgumentsObject(cx, fp);
      if (!args) return false;
      *vp = js_ObjectValue(args);
    }
  }
  return true;
}

// Makes a scripted function's prototype object on the first lookup of that name, so functions that
// are never used as constructors need not carry one. A null *objp with a true result tells the
// lookup that the name was not resolved here.
bool funResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id, unsigned flags, ScriptObject** objp) {
  *objp = nullptr;
  ScriptAtomState* as = &cx->runtime->atomState;
  if (!idIsAtom(id, as->classPrototypeAtom)) return true;
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(obj));
  // Functions backed by a native get no automatic prototype.
  if (!fun || fun->call) return true;
  // An assignment such as f.prototype = x brings its own value, so making an object first would be
  // wasted.
  if ((flags & SCRIPT_RESOLVE_QUALIFIED) && (flags & SCRIPT_RESOLVE_ASSIGNING)) return true;
  // A bare name lookup during a call that has no call object yet must not create a prototype as a
  // side effect. It is reported as not found.
  if (!(flags & SCRIPT_RESOLVE_QUALIFIED)) {
    ScriptStackFrame* fp = activeFrame(cx, fun);
    if (fp && !fp->callobj) return true;
  }
  // A clone's prototype takes the class and prototype of the first
  // object's, so that instances of every clone look alike.
  const ScriptClass* cls = &js_ObjectClass;
  ScriptObject* protoProto = nullptr;
  if (fun->object && fun->object != obj) {
    ScriptValue fv;
    // This read can enter funResolve again for the first object. The recursion stops there,
    // because for that object fun->object == obj and this branch is skipped.
    if (!js_GetProperty(cx, fun->object, js_AtomToId(as->classPrototypeAtom), &fv)) return false;
    if (js_IsObject(fv) && !js_IsNull(fv)) {
      cls = js_GetClass(js_ValueToObject(fv));
      protoProto = js_GetProto(js_ValueToObject(fv));
    }
  }
  ScriptObject* proto = js_MakeObject(cx, cls, protoProto, nullptr);
  if (!proto) return false;
  ScriptValue pv = js_ObjectValue(proto);
  // Keep the new prototype reachable while it is linked.
  if (!js_LinkConstructor(cx, obj, proto, 0)) {
    (void)pv;
    return false;
  }
  *objp = obj;
  return true;
}

// Several function objects may share one record, and nrefs counts them. The last one to be
// finalized frees the script and then the record, in that order because the script pointer is
// stored inside the record.
void funFinalize(ScriptContext* cx, ScriptObject* obj) {
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(obj));
  if (!fun) return;
  // If the first object dies while clones live on, the pointer is cleared so that nobody follows
  // it to a dead object. js_AttachFunctionObject can then put another object in its place.
  if (fun->object == obj) fun->object = nullptr;
  if (--fun->nrefs == 0) {
    if (fun->script) js_FreeScriptCode(cx, fun->script);
    js_ContextFree(cx, fun);
  }
}

bool funConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  if (type == SCRIPT_TYPE_FUNCTION) {
    *vp = js_ObjectValue(obj);
    return true;
  }
  return js_DefaultConvert(cx, obj, type, vp);
}

// Assigning arguments by name inside a function gives that call its own
// arguments variable; any other assignment leaves the frame's object alone.
bool funSetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  ScriptAtomState* as = &cx->runtime->atomState;
  // Only "arguments", by tiny id or by name, gets special treatment. Every other store returns
  // true here with the value unchanged.
  if (!(js_IsInt(id) && js_ValueToInt(id) == -1) && !idIsAtom(id, as->argumentsAtom)) return true;
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(obj));
  if (!fun) return true;
  ScriptStackFrame* cur = cx->fp;
  // Tells a bare name (arguments = x) from a property form (f.arguments = x) by the addressing
  // mode of the running instruction. A fused opcode is mapped to its base first, and the limit
  // test guards the table index that follows.
  bool nameForm = cur && cur->script && cur->pc && js_FusedBaseOp(*cur->pc) < JSOP_LIMIT &&
                  (js_OpcodeTable[js_FusedBaseOp(*cur->pc)].format & JOF_MODEMASK) == JOF_NAME;
  // A name form reaches the property through the running function's own
  // object, which may inherit it from Function.prototype.
  ScriptStackFrame* fp = nameForm && cur->fun ? cur : activeFrame(cx, fun);
  if (nameForm && fp) {
    // The store is redirected to the call object, made now if need be. The Call class's setter
    // marks an assignment to this name in overrides bit 0x01, and that mark later keeps
    // js_ReleaseCallObject from writing the frame's own arguments object over it.
    ScriptObject* callobj = js_MakeCallObject(cx, fp, nullptr, nullptr);
    if (!callobj) return false;
    // The store works on a copy, so whatever a setter writes back does not change the caller's
    // value.
    ScriptValue v = *vp;
    return js_SetProperty(cx, callobj, js_AtomToId(as->argumentsAtom), &v);
  }
  if (cx->version >= 1 && cx->version <= 129) {
    js_ReportFailure(cx, "%s is read-only", "arguments");
    return false;
  }
  // In the other versions the assigned value is replaced by what a read would give, the live
  // arguments object or null, so the assignment is dropped without an error.
  return funGetProperty(cx, obj, js_AtomKey(as->argumentsAtom), vp);
}

// Reports a refused delete through *vp and not through the return value, since refusing is not a
// failure of the operation. Other names leave *vp as the caller set it.
bool funDelProperty(ScriptContext* cx, ScriptObject*, ScriptValue id, ScriptValue* vp) {
  ScriptAtomState* as = &cx->runtime->atomState;
  if (idIsAtom(id, as->lengthAtom) || idIsAtom(id, as->arityAtom) || idIsAtom(id, as->nameAtom) ||
      idIsAtom(id, as->callerAtom))
    *vp = SCRIPT_FALSE;
  return true;
}

}  // namespace

// funResolve takes flags and an out parameter, which the slot's declared type lacks, hence the
// cast. SCRIPT_CLASS_NEW_RESOLVE goes with that longer signature: changing one without the other
// would make the engine call the hook with the wrong arguments.
const ScriptClass js_FunctionClass = {
    "Function",
    SCRIPT_CLASS_HAS_PRIVATE | SCRIPT_CLASS_NEW_RESOLVE,
    js_StubPropertyHook,
    funDelProperty,
    funGetProperty,
    funSetProperty,
    js_StubEnumerateHook,
    reinterpret_cast<ScriptResolveOp>(reinterpret_cast<void (*)()>(funResolve)),
    funConvert,
    funFinalize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Never returns null. A missing record, a function without a name and a failed conversion to bytes
// all give "anonymous", so the result can go straight into a message.
const char* js_FunctionNameText(ScriptFunction* fun) {
  if (!fun || !fun->atom) return "anonymous";
  const char* s = js_GetByteForm(js_AtomString(fun->atom));
  return s ? s : "anonymous";
}

// Creates the shared record and ties it to an object: the one passed in, which gets the new
// parent, or a fresh one when funobj is null. A null native leaves a function whose script can be
// filled in later, as functionConstructor does.
ScriptFunction* js_MakeFunction(ScriptContext* cx, ScriptObject* funobj, ScriptNative native, unsigned nargs,
                                unsigned flags, ScriptObject* parent, ScriptAtom* atom) {
  js_FunctionClassPtr = &js_FunctionClass;
  auto* fun = static_cast<ScriptFunction*>(js_ContextAlloc(cx, sizeof(ScriptFunction)));
  if (!fun) return nullptr;
  // The zeroes matter: js_AttachFunctionObject relies on a null object and a zero count, and
  // funFinalize on a null script.
  std::memset(fun, 0, sizeof *fun);
  fun->call = native;
  fun->nargs = uint16_t(nargs);
  // Only these four flags are kept in the record; other bits in the argument are dropped.
  fun->flags = uint8_t(flags & (SCRIPT_FUN_BOUND_METHOD | SCRIPT_FUN_GLOBAL_PARENT | SCRIPT_FUN_STRING_THIS |
                                SCRIPT_FUN_STRING_TOSTRING));
  fun->atom = atom;
  if (!funobj) {
    funobj = js_MakeObject(cx, &js_FunctionClass, nullptr, parent);
    if (!funobj) {
      // No object owns the record yet, so it has to be freed by hand. Once attached, it is
      // released by funFinalize.
      js_ContextFree(cx, fun);
      return nullptr;
    }
  } else {
    funobj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(parent);
  }
  js_AttachFunctionObject(cx, fun, funobj);
  return fun;
}

// The first object attached becomes the record's own object, and later ones are clones. Each
// attachment takes one reference that funFinalize gives back, so attaching the same object twice
// would leave the count too high.
void js_AttachFunctionObject(ScriptContext*, ScriptFunction* fun, ScriptObject* obj) {
  if (!fun->object) fun->object = obj;
  js_SetPrivate(obj, fun);
  ++fun->nrefs;
}

bool js_FunctionGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  return funGetProperty(cx, obj, id, vp);
}

// Accepts ASCII letters, underscore and dollar, with digits after the first character: "a1"
// passes, "1a" and the empty string do not. Letters outside ASCII are refused, and reserved words
// are not looked for, so "if" passes.
bool js_IsPlainIdentifier(const ScriptString* s) {
  if (s->length == 0) return false;
  for (uint32_t i = 0; i < s->length; ++i) {
    ScriptChar c = s->chars[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Creates a native function whose parent is obj and defines it there under the atom's name. A null
// atom returns null at once, so the result of a failed atom lookup can be passed in directly.
ScriptFunction* js_BindFunction(ScriptContext* cx, ScriptObject* obj, ScriptAtom* atom, ScriptNative native,
                                unsigned nargs, unsigned attrs) {
  if (!atom) return nullptr;
  ScriptFunction* fun = js_MakeFunction(cx, nullptr, native, nargs, 0, obj, atom);
  if (!fun) return nullptr;
  // When the definition fails the record is not freed here, because the function object already
  // owns it and its finalizer will release it.
  if (!js_DefineProperty(cx, obj, js_AtomToId(atom), js_ObjectValue(fun->object), nullptr, nullptr, attrs, nullptr))
    return nullptr;
  return fun;
}

// Reports the failure with the source text of the offending expression where that can be
// regenerated, else with the name of the value's type.
void js_ReportNotCallable(ScriptContext* cx, ScriptValue* vp, bool constructing) {
  ScriptStackFrame* fp = cx->fp;
  ScriptValue* saved = fp ? fp->sp : nullptr;
  // The frame's stack pointer is moved to the offending value while its text is generated, since
  // the producer of an operand is found from its place on the stack. It is put back before the
  // error is reported.
  if (fp) fp->sp = vp;
  ScriptString* str = js_DecompileValueGenerator(cx, *vp, nullptr);
  if (fp) fp->sp = saved;
  const char* text = str ? js_GetByteForm(str) : nullptr;
  js_ReportFailure(cx, "%s is not a %s", text ? text : js_type_str[js_ValueKind(cx, *vp)],
                   constructing ? "constructor" : "function");
}

// Returns the function record behind a value. An object of another class is first asked to convert
// itself: a closure answers with its function, a live call object with its callee. A value that
// gives no function is reported as not callable.
ScriptFunction* js_ValueAsFunction(ScriptContext* cx, ScriptValue* vp, bool constructing) {
  // The conversion works on a copy, so the report at the end still describes the value the script
  // wrote.
  ScriptValue v = *vp;
  if (js_IsObject(v) && !js_IsNull(v)) {
    ScriptObject* obj = js_ValueToObject(v);
    if (js_GetClass(obj) != &js_FunctionClass) {
      if (!obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_FUNCTION, &v)) return nullptr;
    }
    if (js_IsObject(v) && !js_IsNull(v) && js_GetClass(js_ValueToObject(v)) == &js_FunctionClass)
      return static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(v)));
  }
  js_ReportNotCallable(cx, vp, constructing);
  return nullptr;
}

// Arguments objects.

namespace {

// The Arguments prototype's length, callee and caller carry tiny ids.
ScriptValue argsTinyIdName(ScriptContext* cx, ScriptValue id) {
  // Maps the three tiny ids to names so that the hooks need one test per property. Other integers,
  // argument indexes among them, pass through unchanged.
  if (!js_IsInt(id)) return id;
  ScriptAtomState* as = &cx->runtime->atomState;
  switch (js_ValueToInt(id)) {
    case -2: return js_AtomKey(as->lengthAtom);
    case -3: return js_AtomKey(as->calleeAtom);
    case -4: return js_AtomKey(as->callerAtom);
    default: return id;
  }
}

// While the call runs, the private pointer leads to its frame and reads come from there. After
// js_ReleaseArgumentsObject it is empty, the hook does nothing, and the copied property values
// stand.
bool argsGetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (!fp) return true;
  ScriptAtomState* as = &cx->runtime->atomState;
  id = argsTinyIdName(cx, id);
  if (js_IsInt(id)) {
    int32_t i = js_ValueToInt(id);
    if (i >= 0 && unsigned(i) < fp->argc) *vp = fp->argv[i];
  } else if (idIsAtom(id, as->lengthAtom)) {
    // An overrides bit set by argsSetProperty means the script has assigned this property, so the
    // frame no longer answers for it. The bits here are 0x02 for length, 0x04 for callee and 0x08
    // for caller.
    if (!(fp->overrides & 0x02)) *vp = js_IntValue(int32_t(fp->argc));
  } else if (idIsAtom(id, as->calleeAtom)) {
    if (!(fp->overrides & 0x04)) *vp = fp->fun ? js_ObjectValue(fp->fun->object) : SCRIPT_NULL;
  } else if (idIsAtom(id, as->callerAtom)) {
    if (!(fp->overrides & 0x08)) {
      *vp = SCRIPT_NULL;
      if (fp->down && fp->down->fun) {
        // The caller property is the calling function's arguments object, not its function, and
        // reading it creates that object if the calling frame has none yet.
        ScriptObject* a = js_MakeArgumentsObject(cx, fp->down);
        if (!a) return false;
        *vp = js_ObjectValue(a);
      }
    }
  }
  return true;
}

bool argsSetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (!fp) return true;
  ScriptAtomState* as = &cx->runtime->atomState;
  id = argsTinyIdName(cx, id);
  if (js_IsInt(id)) {
    int32_t i = js_ValueToInt(id);
    // The store goes to the frame's own argument vector, so changing arguments[0] also changes the
    // first parameter while the call runs.
    if (i >= 0 && unsigned(i) < fp->argc) fp->argv[i] = *vp;
  } else if (idIsAtom(id, as->lengthAtom)) {
    double d;
    if (!js_ConvertToNumber(cx, *vp, &d)) return false;
    d = js_CutToInteger(d);
    // Assigning length can shrink the live count but not raise it. With five arguments, storing 2
    // makes argc 2 and hides the rest from the index tests, while storing 9 leaves argc at 5. The
    // bit is set either way, so the assigned value is what later reads see.
    if (d >= 0 && d < fp->argc) fp->argc = unsigned(d);
    fp->overrides |= 0x02;
  } else if (idIsAtom(id, as->calleeAtom)) {
    fp->overrides |= 0x04;
  } else if (idIsAtom(id, as->callerAtom)) {
    fp->overrides |= 0x08;
  }
  return true;
}

}  // namespace

const ScriptClass js_ArgumentsClass = {
    "Arguments",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    argsGetProperty,
    argsSetProperty,
    js_StubEnumerateHook,
    js_StubResolveHook,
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

// Finds the frame that owns the variables when eval'd code runs on top of a function. Such a frame
// has the same function, argv and vars as the one below but a different script. A recursive call
// runs the function's own script, so the walk stops there. An eval inside an eval is followed down
// two steps.
ScriptStackFrame* js_VariablesFrame(ScriptStackFrame* fp) {
  while (fp->down && fp->fun && fp->fun == fp->down->fun && fp->script != fp->fun->script &&
         fp->argv == fp->down->argv && fp->vars == fp->down->vars)
    fp = fp->down;
  return fp;
}

// There is one arguments object per owning frame: code in an eval and the function around it see
// the same one.
ScriptObject* js_MakeArgumentsObject(ScriptContext* cx, ScriptStackFrame* fp) {
  fp = js_VariablesFrame(fp);
  if (fp->argsobj) return fp->argsobj;
  ScriptObject* obj = js_MakeObject(cx, &js_ArgumentsClass, nullptr, nullptr);
  if (!obj) return nullptr;
  // The object points to the frame and the frame to the object. js_ReleaseArgumentsObject has to
  // cut both links before the frame goes away.
  js_SetPrivate(obj, fp);
  fp->argsobj = obj;
  return obj;
}

// Turns a live arguments object into a plain one at the end of a call by copying the indexed
// values and the three named ones. A frame whose object was never asked for has nothing to do.
bool js_ReleaseArgumentsObject(ScriptContext* cx, ScriptStackFrame* fp) {
  ScriptObject* obj = fp->argsobj;
  if (!obj) return true;
  ScriptAtomState* as = &cx->runtime->atomState;
  bool ok = true;
  // In versions 1 to 129 the copied elements show up in enumeration; in the others they do not.
  unsigned attrs = (cx->version >= 1 && cx->version <= 129) ? unsigned(SCRIPT_PROP_ENUMERATE) : 0u;
  // An apply's millions of arguments become as many records, none of them
  // a thing of the collector: held to the runtime's ceiling here, and the
  // Stop may end the copy.
  ScriptRuntime* rt = cx->runtime;
  for (unsigned i = 0; ok && i < fp->argc; ++i) {
    // The memory test runs once in 4096 elements, first at index 4095, so short argument lists
    // skip it.
    if ((i & 0xFFF) == 0xFFF && rt->gcMallocBytes >= rt->gcCeilingBytes) {
      js_ReportNoMemory(cx);
      ok = false;
      break;
    }
    ok = js_NativeWalkMayGoOn(cx, i) &&
         js_DefineProperty(cx, obj, js_IntToId(int32_t(i)), fp->argv[i], nullptr, nullptr, attrs, nullptr);
  }
  ScriptAtom* names[] = {as->calleeAtom, as->callerAtom, as->lengthAtom};
  for (ScriptAtom* a : names) {
    if (!ok) break;
    ScriptValue v = SCRIPT_VOID;
    // The named values are read through the hook while the private pointer is still set, because
    // after it is cleared the hook would supply nothing.
    ok = argsGetProperty(cx, obj, js_AtomKey(a), &v);
    if (ok) ok = js_DefineProperty(cx, obj, js_AtomToId(a), v, js_StubPropertyHook, js_StubPropertyHook, 0, nullptr);
  }
  // Both links are cut even when the copy failed. The frame is ending, and a pointer left behind
  // would lead into a dead native stack frame.
  obj->slots[SCRIPT_SLOT_PRIVATE] = SCRIPT_VOID;
  fp->argsobj = nullptr;
  return ok;
}

// Call objects.

namespace {

// The class's property table reaches the hooks by tiny id; the hooks
// answer by name, as they do for names resolved on the object itself.
ScriptValue callTinyIdName(ScriptContext* cx, ScriptValue id) {
  if (!js_IsInt(id)) return id;
  const char* name = nullptr;
  switch (js_ValueToInt(id)) {
    // The arguments atom is kept ready in the runtime, while the other names have to be looked up
    // from their text.
    case -1: return js_AtomKey(cx->runtime->atomState.argumentsAtom);
    case -3: name = "__callee__"; break;
    case -4: name = "__caller__"; break;
    case -7: name = "__call__"; break;
    default: return id;
  }
  ScriptAtom* atom = js_AtomForBytes(cx, name, std::strlen(name), 0);
  return atom ? js_AtomKey(atom) : id;
}

// Reads on a live call object go to the frame. Integer ids are argument slots, string ids the
// special names. With the private pointer cleared after the call, the hook leaves the copied
// values alone.
bool callGetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (!fp) return true;
  ScriptAtomState* as = &cx->runtime->atomState;
  id = callTinyIdName(cx, id);
  if (js_IsInt(id)) {
    int32_t i = js_ValueToInt(id);
    // The bound is the larger of the passed and the declared counts. In a function with three
    // parameters called with one argument, slots 0 to 2 can be read and slot 3 cannot.
    if (i >= 0 && (unsigned(i) < fp->argc || (fp->fun && unsigned(i) < fp->fun->nargs))) *vp = fp->argv[i];
  } else if (idIsAtom(id, as->argumentsAtom)) {
    if (!(fp->overrides & 0x01)) {
      ScriptObject* a = js_MakeArgumentsObject(cx, fp);
      if (!a) return false;
      *vp = js_ObjectValue(a);
    }
  } else if (js_IsString(id)) {
    ScriptString* name = js_ValueToString(id);
    // Compares characters, since these names have no ready atom to compare with. The length test
    // first keeps the loop inside the string.
    auto is = [name](const char* text) {
      size_t n = std::strlen(text);
      if (name->length != n) return false;
      for (size_t k = 0; k < n; ++k)
        if (name->chars[k] != ScriptChar(text[k])) return false;
      return true;
    };
    if (is("__callee__")) {
      if (!(fp->overrides & 0x04) && fp->fun) *vp = js_ObjectValue(fp->fun->object);
    } else if (is("__caller__")) {
      *vp = SCRIPT_NULL;
      if (fp->down && fp->down->fun) {
        // Asking for the caller makes a call object for the calling frame too, if it has none yet.
        ScriptObject* c = js_MakeCallObject(cx, fp->down, nullptr, nullptr);
        if (!c) return false;
        *vp = js_ObjectValue(c);
      }
    } else if (is("__call__")) {
      if (!(fp->overrides & 0x40)) *vp = js_ObjectValue(obj);
    }
  }
  return true;
}

// An argument store is written through to the frame, so code that reads argv directly sees it. For
// the special names only a bit is set, which tells callGetProperty to stop answering from the
// frame.
bool callSetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (!fp) return true;
  id = callTinyIdName(cx, id);
  if (js_IsInt(id)) {
    int32_t i = js_ValueToInt(id);
    if (i >= 0 && (unsigned(i) < fp->argc || (fp->fun && unsigned(i) < fp->fun->nargs))) fp->argv[i] = *vp;
  } else if (idIsAtom(id, cx->runtime->atomState.argumentsAtom)) {
    fp->overrides |= 0x01;
  } else if (js_IsString(id)) {
    ScriptString* name = js_ValueToString(id);
    auto is = [name](const char* text) {
      size_t n = std::strlen(text);
      if (name->length != n) return false;
      for (size_t k = 0; k < n; ++k)
        if (name->chars[k] != ScriptChar(text[k])) return false;
      return true;
    };
    // This is the same bit that argsSetProperty sets for callee, so both hooks look at one mark in
    // the frame.
    if (is("__callee__")) fp->overrides |= 0x04;
    else if (is("__call__")) fp->overrides |= 0x40;
  }
  return true;
}

// The argument or variable property of the function object named by id,
// looked up in that object's own scope only: parameters and variables are
// always its own properties.
ScriptScopeProperty* frameNameProperty(ScriptContext* cx, ScriptObject* funobj, ScriptPropertyId id) {
  // An object without a scope of its own uses another object's, where a hit would not be a
  // property of this function.
  if (!js_IsNative(funobj) || !js_OwnsScope(funobj)) return nullptr;
  ScriptScope* scope = js_ObjectScope(funobj);
  ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id));
  ScriptScopeProperty* prop = sym ? js_SymbolProperty(sym) : nullptr;
  // Parameters and variables carry their slot number as the property id. A string id marks an
  // ordinary property that a script put on the function object, such as f.count = 1, and that is
  // no name of the frame.
  if (!prop || !js_IsInt(prop->id)) return nullptr;
  return prop;
}

// Defines an argument or variable name of the running frame on its call
// object, with the frame's current value.
bool defineFrameName(ScriptContext* cx, ScriptObject* obj, ScriptStackFrame* fp, ScriptPropertyId id,
                     ScriptScopeProperty* prop, bool* defined, ScriptScopeProperty** npropp = nullptr) {
  *defined = false;
  int32_t slot = js_ValueToInt(prop->id);
  ScriptValue v = SCRIPT_VOID;
  ScriptPropertyOp getter = nullptr, setter = nullptr;
  if (prop->getter == js_FrameArgGetter) {
    // A slot past both the passed and the declared counts has no storage in argv. The name is then
    // left undefined, which is no error.
    if (slot < 0 || (unsigned(slot) >= fp->argc && unsigned(slot) >= fp->fun->nargs)) return true;
    v = fp->argv[slot];
  } else if (prop->getter == js_FrameVarGetter) {
    if (slot < 0 || unsigned(slot) >= fp->nvars) return true;
    v = fp->vars[slot];
    // Variables need hooks of their own because a plain integer id on a call object means an
    // argument slot. Arguments keep null here and are served by the class hooks.
    getter = js_CallVarGetter;
    setter = js_CallVarSetter;
  } else {
    return true;
  }
  ScriptScopeProperty* nprop = nullptr;
  if (!js_NativeDefine(cx, obj, id, v, getter, setter, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_PERMANENT, &nprop))
    return false;
  assert(!nprop->shaped);
  // The property is found by its name, but its hooks receive this id, so replacing it with the
  // slot number lets them index the frame directly. The assertion checks that the record is not a
  // shaped one before it is changed in place.
  nprop->id = js_IntValue(slot);
  *defined = true;
  if (npropp) *npropp = nprop;
  return true;
}

// Defines names on a call object when they are first looked up, so a call pays only for the names
// that are used through it. Once the call has ended there is no frame to ask and the hook resolves
// nothing more.
bool callResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id, unsigned, ScriptObject** objp) {
  *objp = nullptr;
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (!fp || !fp->fun || !fp->fun->object || !js_IsString(id)) return true;
  ScriptAtomState* as = &cx->runtime->atomState;
  ScriptAtom* atom = nullptr;
  // The lookup that called us passes an atom's own key: take the atom
  // from it rather than hashing the text again.
  if (ScriptPropertyId rid = cx->resolvingId; rid && js_IdIsAtom(rid) && js_AtomKey(js_IdToAtom(rid)) == id)
    atom = js_IdToAtom(rid);
  else if (!(atom = js_AtomForString(cx, js_ValueToString(id), 0))) return false;
  if (atom == as->argumentsAtom) {
    // The stored value is a void placeholder: reads go through callGetProperty, which makes the
    // arguments object when it is wanted.
    if (!js_NativeDefine(cx, obj, js_AtomToId(atom), SCRIPT_VOID, nullptr, nullptr, SCRIPT_PROP_PERMANENT, nullptr))
      return false;
    *objp = obj;
    return true;
  }
  ScriptObject* funobj = fp->fun->object;
  ScriptScopeProperty* prop;
  if (atom == as->classPrototypeAtom) {
    // This lookup may make the function's prototype; keep it a full one.
    ScriptObject* holder;
    if (!js_NativeLookup(cx, funobj, js_AtomToId(atom), &holder, &prop)) return false;
    // Counts only if the function has a parameter or variable of that name, shown by an integer
    // id. The ordinary prototype object has a string id and stays invisible as a bare name.
    if (!prop || holder != funobj || !js_IsInt(prop->id)) return true;
  } else if (!(prop = frameNameProperty(cx, funobj, js_AtomToId(atom)))) {
    return true;
  }
  bool defined;
  if (!defineFrameName(cx, obj, fp, js_AtomToId(atom), prop, &defined)) return false;
  if (defined) *objp = obj;
  return true;
}

// Lets a live call object stand for its callee where a function is wanted, as in
// js_ValueAsFunction. After the call it converts like any other object.
bool callConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  if (type == SCRIPT_TYPE_FUNCTION) {
    auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
    if (fp && fp->fun && fp->fun->object) {
      *vp = js_ObjectValue(fp->fun->object);
      return true;
    }
  }
  return js_DefaultConvert(cx, obj, type, vp);
}

}  // namespace

const ScriptClass js_CallClass = {
    "Call",
    SCRIPT_CLASS_HAS_PRIVATE | SCRIPT_CLASS_NEW_RESOLVE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    callGetProperty,
    callSetProperty,
    js_StubEnumerateHook,
    reinterpret_cast<ScriptResolveOp>(reinterpret_cast<void (*)()>(callResolve)),
    callConvert,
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

// Reads the variable from the live frame by slot number. After the call the private pointer is
// empty and *vp keeps the value that js_ReleaseCallObject copied into the property's slot.
bool js_CallVarGetter(ScriptContext*, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (fp && js_IsInt(id) && js_ValueToInt(id) >= 0 && unsigned(js_ValueToInt(id)) < fp->nvars)
    *vp = fp->vars[js_ValueToInt(id)];
  return true;
}

// Writes through to the live frame, so the interpreter and the call object agree on the variable.
// After the call the store touches just the property's own slot.
bool js_CallVarSetter(ScriptContext*, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj));
  if (fp && js_IsInt(id) && js_ValueToInt(id) >= 0 && unsigned(js_ValueToInt(id)) < fp->nvars)
    fp->vars[js_ValueToInt(id)] = *vp;
  return true;
}

namespace {

// Links a new call object into the frame's chain: under the innermost with
// object whose parent is the function object, else on top (the function's
// own frame always, another only when its chain starts at that object).
void spliceCallObject(ScriptStackFrame* fp, ScriptObject* funobj, ScriptObject* callobj, ScriptObject* withobj,
                      bool own) {
  if (!withobj) {
    // Searches the with objects at the head of the chain for the one that sits directly on the
    // function object, and gives up at the first object of another class.
    for (ScriptObject* o = fp->scopeChain; o; o = js_GetParent(o)) {
      if (!(js_GetClass(o) == &js_WithClass)) break;
      if (js_GetParent(o) == funobj) {
        withobj = o;
        break;
      }
    }
  }
  // With a chain of W2, W1, function object, W1's parent becomes the call object and the head
  // stays W2, so names in the with bodies still win. Without a with object the call object becomes
  // the head itself.
  if (withobj) withobj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(callobj);
  else if (own || fp->scopeChain == funobj) fp->scopeChain = callobj;
}

}  // namespace

// Makes the scope object of a running function, or returns the one it already has. Later callers
// get the same object whatever parent they pass, so the first call settles the chain.
ScriptObject* js_MakeCallObject(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject* parent, ScriptObject* withobj) {
  if (ScriptStackFrame* owner = js_VariablesFrame(fp); owner != fp) {
    // Eval'd code shares its function's variables: their call object is the
    // function frame's, which copies them into it when the function returns
    // (a closure made by the eval may outlive both frames).
    ScriptObject* obj = js_MakeCallObject(cx, owner, parent, withobj);
    // The owner's chain was handled by the inner call; the eval frame has a chain of its own that
    // needs the same link. It is changed only where it still runs straight into the function
    // object.
    if (obj) spliceCallObject(fp, owner->fun->object, obj, nullptr, false);
    return obj;
  }
  if (fp->callobj) return fp->callobj;
  if (!parent && fp->pendingScope) parent = fp->pendingScope;
  // Making the object looks up its class through this very frame; the
  // pending parent stays rooted by it meanwhile.
  fp->settling = true;
  js_CallClassPtr = &js_CallClass;
  ScriptObject* funobj = fp->fun ? fp->fun->object : nullptr;
  // Without a given or pending parent, the scope is the one the function was defined in.
  if (!parent && funobj) parent = js_GetParent(funobj);
  ScriptObject* obj = js_MakeObject(cx, &js_CallClass, nullptr, parent);
  // Cleared before the failure test, so a failed attempt does not leave the frame marked as
  // settling and block later ones.
  fp->settling = false;
  if (!obj) return nullptr;
  js_SetPrivate(obj, fp);
  fp->callobj = obj;
  // The pending parent is dropped only once the object exists. After a failure it is still there,
  // and js_SettleFrameScope can try again.
  fp->pendingScope = nullptr;
  spliceCallObject(fp, funobj, obj, withobj, true);
  return obj;
}

// Ends the link between a call object and its frame. Closures may hold the object long after the
// call, so the frame's values are copied into its slots first and the private pointer is cleared
// last.
bool js_ReleaseCallObject(ScriptContext* cx, ScriptStackFrame* fp) {
  ScriptObject* obj = fp->callobj;
  if (!obj) return true;
  bool ok = true;
  if (fp->fun && fp->fun->object) {
    // Every argument and variable becomes a plain copy on the call object.
    ScriptScope* scope = js_ObjectScope(fp->fun->object);
    if (js_OwnsScope(fp->fun->object)) {
      for (ScriptScopeProperty* p = scope->props; ok && p; p = p->next) {
        // Keeps to real parameters and variables: an integer id, a name attached, and one of the
        // two frame getters. Other properties of the function object are not part of the call's
        // scope.
        if (!js_IsInt(p->id) || !p->symbols || (p->getter != js_FrameArgGetter && p->getter != js_FrameVarGetter))
          continue;
        ScriptPropertyId id = js_SymbolId(p->symbols);
        ScriptObject* holder = nullptr;
        ScriptScopeProperty* cp = nullptr;
        ScriptAtomState* as = &cx->runtime->atomState;
        if (js_IdIsAtom(id) && id != js_AtomToId(as->argumentsAtom) && id != js_AtomToId(as->classPrototypeAtom)) {
          // What the resolve hook would do, without the lookup around it.
          if (js_OwnsScope(obj)) {
            // A name that was used during the call already has its property, and one that was not
            // gets it now. Both end with cp set, unless the slot had no storage in the frame.
            ScriptScope* cs = js_ObjectScope(obj);
            if (ScriptSymbol* sym = js_SymbolOps(cs)->lookup(cx, cs, id, js_PropertyIdHash(id)))
              cp = js_SymbolProperty(sym);
          }
          if (!cp) {
            bool defined;
            ok = defineFrameName(cx, obj, fp, id, p, &defined, &cp);
          }
          holder = obj;
        } else {
          // The names arguments and prototype take the full lookup, which runs callResolve with
          // its special cases for them. Ids that are not atoms come this way too.
          ok = js_NativeLookup(cx, obj, id, &holder, &cp);
        }
        // The holder test keeps a property found on the prototype from being taken for the call
        // object's own, whose slot number would mean something else here.
        if (ok && cp && holder == obj) {
          int32_t slot = js_ValueToInt(p->id);
          // The slot is written directly, not through a setter, because the setters would send the
          // value back to the frame that is ending.
          if (p->getter == js_FrameArgGetter) obj->slots[cp->slot] = fp->argv[slot];
          else if (unsigned(slot) < fp->nvars) obj->slots[cp->slot] = fp->vars[slot];
        }
      }
    }
  }
  // Hands the arguments object over as an ordinary value unless the script assigned its own. This
  // has to come before js_ReleaseArgumentsObject, which clears fp->argsobj.
  if (ok && fp->argsobj && !(fp->overrides & 0x01)) {
    ok = js_DefineProperty(cx, obj, js_AtomToId(cx->runtime->atomState.argumentsAtom), js_ObjectValue(fp->argsobj),
                           js_StubPropertyHook, js_StubPropertyHook, SCRIPT_PROP_PERMANENT, nullptr);
  }
  // Runs even after an earlier failure, since the arguments object must lose its frame pointer in
  // any case.
  if (!js_ReleaseArgumentsObject(cx, fp)) ok = false;
  obj->slots[SCRIPT_SLOT_PRIVATE] = SCRIPT_VOID;
  fp->callobj = nullptr;
  return ok;
}

namespace {

// Whether the property cache still maps (obj, id) to prop; a property
// leaves the cache when it is freed, and the cache is emptied at each
// collection.
bool cacheStillHolds(ScriptRuntime* rt, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop) {
  // The property pointer is compared but not followed, so a remembered pointer may be stale when
  // it is passed in. Callers read fields through it only after this test succeeds.
  const ScriptPropertyCacheEntry& e = rt->propertyCache.table[js_PropertyCacheIndex(obj, id)];
  return e.object == obj && e.property == uintptr_t(prop);
}

bool plainGetter(ScriptPropertyOp op) { return !op || op == js_StubPropertyHook; }

}  // namespace

// Finds a class prototype by name and remembers the answer in m. A remembered answer holds while
// the root and collection number are the same, the cache still has the properties it came from,
// and their slots still hold the same objects. Rebinding the class name or the constructor's
// prototype therefore makes it fall back to the full lookup.
bool js_RememberedClassPrototype(ScriptContext* cx, ScriptContext::ClassProtoMemo& m, ScriptObject* root,
                                 const char* name, ScriptObject** protop) {
  ScriptRuntime* rt = cx->runtime;
  ScriptPropertyId protoId = js_AtomToId(rt->atomState.classPrototypeAtom);
  // A class set up without a constructor names its prototype directly.
  if (m.root && m.root == root && m.gcNumber == rt->gcNumber && cacheStillHolds(rt, root, m.nameId, m.nameProp) &&
      root->slots[m.nameProp->slot] == js_ObjectValue(m.ctor ? m.ctor : m.proto) &&
      (!m.ctor || (cacheStillHolds(rt, m.ctor, protoId, m.protoProp) &&
                   m.ctor->slots[m.protoProp->slot] == js_ObjectValue(m.proto)))) {
    *protop = m.proto;
    return true;
  }
  // Forgotten before the lookup, so an early return below leaves no half-valid memo.
  m.root = nullptr;
  ScriptObject* proto = nullptr;
  if (!js_ClassPrototypeByName(cx, name, &proto)) return false;
  *protop = proto;
  if (!proto) return true;
  // Remember it when both properties read are in the cache as plain slots.
  ScriptAtom* nameAtom = js_AtomForBytes(cx, name, std::strlen(name), 0);
  if (!nameAtom || !root || !js_IsNative(root)) return true;
  ScriptPropertyId nameId = js_AtomToId(nameAtom);
  uintptr_t e1, e2;
  // A cache entry with its low bit set records that the name is absent, so it must not be used as
  // a property pointer.
  if (!js_PropertyCacheTest(cx, root, nameId, &e1) || (e1 & 1)) return true;
  auto* nameProp = reinterpret_cast<ScriptScopeProperty*>(e1);
  // The slot can be compared later only if it lies in the root's own slot vector, below the first
  // free slot.
  if (!js_OwnsScope(root) || nameProp->slot >= root->map->freeslot) return true;
  ScriptValue cv = root->slots[nameProp->slot];
  if (!js_IsObject(cv) || js_IsNull(cv)) return true;
  ScriptObject* ctor = js_ValueToObject(cv);
  if (js_GetClass(ctor) != &js_FunctionClass) {
    // The name leads straight to the prototype with no constructor between, so a null ctor is
    // stored and the hit test skips the second property.
    if (ctor == proto) m = {root, nameProp, nullptr, nullptr, proto, nameId, rt->gcNumber};
    return true;
  }
  if (!js_OwnsScope(ctor) || !js_PropertyCacheTest(cx, ctor, protoId, &e2) || (e2 & 1)) return true;
  auto* protoProp = reinterpret_cast<ScriptScopeProperty*>(e2);
  // A function's own getter gives the prototype slot's value as it is.
  bool slotValue = plainGetter(protoProp->getter) || (protoProp->getter == funGetProperty &&
                                                      protoProp->id == js_AtomKey(rt->atomState.classPrototypeAtom));
  // Remembered only if the slot holds the very prototype the lookup returned; otherwise the hit
  // test would compare against something else.
  if (!slotValue || protoProp->slot >= ctor->map->freeslot || ctor->slots[protoProp->slot] != js_ObjectValue(proto))
    return true;
  m = {root, nameProp, ctor, protoProp, proto, nameId, rt->gcNumber};
  return true;
}

namespace {

// The prototype a call object made now would get (the Call class's, else
// Object's), as js_ClassPrototypeByName finds it from the frame's scope.
// Only a lookup past the memo runs code: the frame settles meanwhile.
bool callPrototype(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject** protop) {
  ScriptObject* root = fp->scopeChain;
  if (root) {
    while (ScriptObject* up = js_GetParent(root)) root = up;
  } else {
    root = cx->globalObject;
  }
  // The memo's check for a prototype named directly, without the call.
  const ScriptContext::ClassProtoMemo& m = cx->callProto;
  ScriptRuntime* rt = cx->runtime;
  // Takes the direct form only, marked by a null ctor. cacheStillHolds comes before the slot read,
  // because nameProp may be stale until then.
  if (m.root == root && root && !m.ctor && m.gcNumber == rt->gcNumber &&
      cacheStillHolds(rt, root, m.nameId, m.nameProp) && root->slots[m.nameProp->slot] == js_ObjectValue(m.proto)) {
    *protop = m.proto;
    return true;
  }
  // While this is set, js_SettleFrameScope and js_PendingScopeSkips return at once, so lookups
  // made here do not start making the call object they are trying to avoid.
  fp->settling = true;
  bool ok = js_RememberedClassPrototype(cx, cx->callProto, root, "Call", protop) &&
            (*protop || js_ClassPrototypeByName(cx, "Object", protop));
  fp->settling = false;
  return ok;
}

}  // namespace

namespace {

// Decides by real lookups whether the missing call object could answer a name. The return value
// reports errors only; the answer is *skip, which the caller has set to false and which turns true
// only at the end.
[[gnu::noinline]] bool pendingScopeSkipsSlow(ScriptContext* cx, ScriptStackFrame* fp, ScriptPropertyId id, bool* skip) {
  ScriptAtomState* as = &cx->runtime->atomState;
  ScriptAtom* atom = js_IdToAtom(id);
  // callResolve has special cases for these two names, so the call object has to be made for them.
  if (atom == as->argumentsAtom || atom == as->classPrototypeAtom) return true;
  ScriptObject* funobj = fp->fun->object;
  uint32_t gcNumber = cx->runtime->gcNumber;
  // A table of 64 entries indexed by mixed bits of the object's address and the id, where a new
  // entry simply replaces the old one. The collection number is part of the match because an
  // address may be reused after a collection.
  auto& miss = cx->frameNameMisses[((uintptr_t(funobj) >> 4) ^ (id >> 3)) & 63];
  if (miss.funobj != funobj || miss.id != id || miss.gcNumber != gcNumber) {
    if (frameNameProperty(cx, funobj, id)) return true;
    // Notes only that the function has no such parameter or variable. The Call prototype still has
    // to be asked below.
    miss = {funobj, id, gcNumber};
  }
  // The call object would inherit from the Call prototype, found as making
  // it would find it.
  ScriptObject* proto = nullptr;
  if (!callPrototype(cx, fp, &proto)) return false;
  if (proto) {
    uintptr_t entry;
    if (js_PropertyCacheTest(cx, proto, id, &entry)) {
      if (!(entry & 1)) return true;
    } else {
      ScriptObject* holder;
      ScriptScopeProperty* prop;
      // The general path, for a name the cache knows nothing about. A property found here has to
      // be handed back through dropProperty where the object has that operation.
      if (!proto->map->ops->lookupProperty(cx, proto, id, &holder, &prop)) return false;
      if (prop) {
        if (holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
        return true;
      }
      // Caches the absence, with the low bit as the mark, so that the next lookup of this name can
      // take the short way in js_PendingScopeSkips.
      js_PropertyCacheFill(cx, proto, id, id | 1);
    }
  }
  *skip = true;
  return true;
}

}  // namespace

bool js_PendingScopeSkips(ScriptContext* cx, ScriptStackFrame* fp, ScriptPropertyId id, bool* skip) {
  *skip = false;
  // With no call object outstanding, or while one is being made, there is nothing to skip. A false
  // *skip sends the caller down the normal path.
  if (!fp->pendingScope || fp->settling || !fp->fun || !fp->fun->object || !js_IdIsAtom(id)) return true;
  // The common answer, the name is none of the function's and the Call
  // prototype's cache entry says it lacks it, while every memo it rests on
  // still holds; anything else takes the long way.
  ScriptRuntime* rt = cx->runtime;
  ScriptObject* funobj = fp->fun->object;
  const auto& miss = cx->frameNameMisses[((uintptr_t(funobj) >> 4) ^ (id >> 3)) & 63];
  const ScriptContext::ClassProtoMemo& m = cx->callProto;
  // The long way never remembers a miss of "arguments" or "prototype": a
  // remembered one is neither.
  if (miss.funobj != funobj || miss.id != id || miss.gcNumber != rt->gcNumber || !m.proto || m.ctor ||
      m.gcNumber != rt->gcNumber)
    return pendingScopeSkipsSlow(cx, fp, id, skip);
  ScriptObject* root = fp->scopeChain;
  // The memo was made for the outermost object of a scope chain, so a frame without a chain cannot
  // be matched against it here.
  if (!root) return pendingScopeSkipsSlow(cx, fp, id, skip);
  while (ScriptObject* up = js_GetParent(root)) root = up;
  uintptr_t entry;
  if (m.root != root || !cacheStillHolds(rt, root, m.nameId, m.nameProp) ||
      root->slots[m.nameProp->slot] != js_ObjectValue(m.proto) || !js_PropertyCacheTest(cx, m.proto, id, &entry) ||
      !(entry & 1))
    return pendingScopeSkipsSlow(cx, fp, id, skip);
  *skip = true;
  return true;
}

// Makes the postponed call object for code that needs the real scope. It does nothing when none is
// pending or when it is already being made, and false means that making it failed.
bool js_SettleFrameScope(ScriptContext* cx, ScriptStackFrame* fp) {
  if (!fp || !fp->pendingScope || fp->settling) return true;
  return js_MakeCallObject(cx, fp, fp->pendingScope, nullptr) != nullptr;
}

// Closures.

namespace {

// Whether the script can run without its call object: no instruction that
// changes or captures the scope chain or stops for a debugger trap. Name
// lookups skip the missing call object when it could not answer them
// (js_PendingScopeSkips); natives and hooks reach the scope through calls
// that make the call object first.
bool readsNoScope(ScriptCode* script) {
  // The scan's result is kept in the script: 0 for not scanned, 1 for no scope needed, 2 for scope
  // needed. The bytecode is walked once, not at each call.
  if (script->scopeUse) return script->scopeUse == 1;
  bool none = true;
  for (const uint8_t* pc = script->code; none && pc < script->code + script->length;) {
    unsigned op = js_FusedBaseOp(*pc);
    // An opcode outside the known range cannot be judged, so the script is treated as needing its
    // scope.
    if (op >= JSOP_LIMIT) {
      none = false;
      break;
    }
    switch (op) {
      case JSOP_CLOSURE:
      case JSOP_ENTERWITH:
      case JSOP_LEAVEWITH:
      case JSOP_EXPORTALL:
      case JSOP_EXPORTNAME:
      case JSOP_IMPORTALL:
      case JSOP_IMPORTPROP:
      case JSOP_IMPORTELEM:
      case JSOP_TRAP: none = false; break;
      default: break;
    }
    ptrdiff_t len = js_InstructionLength(pc);
    // Without a positive length the walk could not advance, so it stops with the cautious answer.
    if (len <= 0) {
      none = false;
      break;
    }
    pc += len;
  }
  script->scopeUse = none ? 1 : 2;
  return none;
}

}  // namespace

bool js_EnterClosureFrameSlow(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject* parent, ScriptCode* script) {
  // Most closures called in loops (sort comparators, callbacks) read only
  // their arguments: their call object is made only if something asks.
  return (parent && !cx->runtime->interruptHandler && readsNoScope(script)) ||
         js_MakeCallObject(cx, fp, parent, nullptr);
}

namespace {

// Calls a Closure object. Its prototype is the function to run and the closure itself becomes the
// parent scope of the call, so free names are looked up through the closure and its own parent.
bool closureCall(ScriptContext* cx, ScriptObject* thisp, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptObject* closure = js_ValueToObject(argv[-2]);
  ScriptObject* funobj = js_GetProto(closure);
  if (!funobj || js_GetClass(funobj) != &js_FunctionClass) {
    js_ReportNotCallable(cx, &argv[-2], false);
    return false;
  }
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(funobj));
  // The callee slot is changed from the closure to the function, so the code that runs finds a
  // function object there as in a direct call.
  argv[-2] = js_ObjectValue(funobj);
  if (fun->call) return fun->call(cx, thisp, argc, argv, rval);
  ScriptStackFrame* fp = cx->fp;
  // A function without a script has an empty body, and the call succeeds without running anything.
  if (!fun->script) return true;
  if (!js_EnterClosureFrame(cx, fp, closure, funobj)) return false;
  ScriptValue ignored;
  // The run's completion value goes to a local that is not read, and this flag tells the
  // interpreter so.
  fp->resultUnused = true;
  return js_RunBytecode(cx, &ignored);
}

// This lets js_ValueAsFunction and receiverFunction accept a closure: asked for a function, it
// gives its prototype.
bool closureConvert(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  if (type == SCRIPT_TYPE_FUNCTION && js_GetProto(obj)) {
    *vp = js_ObjectValue(js_GetProto(obj));
    return true;
  }
  return js_DefaultConvert(cx, obj, type, vp);
}

// Builds a closure from a function and an optional scope object. Called without new, it gets some
// other receiver and makes the object itself.
bool closureConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!obj || js_GetClass(obj) != &js_ClosureClass) {
    obj = js_MakeObject(cx, &js_ClosureClass, nullptr, nullptr);
    if (!obj) return false;
  }
  if (argc >= 1) {
    ScriptFunction* fun = js_ValueAsFunction(cx, &argv[0], false);
    if (!fun) return false;
    // The link closureCall depends on: the prototype slot holds the function that will run.
    obj->slots[SCRIPT_SLOT_PROTO] = js_ObjectValue(fun->object);
    ScriptObject* parent = nullptr;
    if (argc >= 2 && !js_ToObject(cx, argv[1], &parent)) return false;
    // With no scope given, the closure takes its caller's. The top frame belongs to this
    // constructor, so the caller is one frame down.
    if (!parent && cx->fp && cx->fp->down) parent = cx->fp->down->scopeChain;
    obj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(parent);
  }
  // argv[-2] holds the callee, here the constructor itself, which is recorded as a fixed property
  // of the new closure.
  ScriptValue ctor = argv[-2];
  if (!js_NativeDefine(cx, obj, js_AtomToId(cx->runtime->atomState.constructorAtom), ctor, nullptr, nullptr,
                       SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr))
    return false;
  *rval = js_ObjectValue(obj);
  return true;
}

}  // namespace

const ScriptClass js_ClosureClass = {
    "Closure",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    closureConvert,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    closureCall,
    closureCall,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Function.prototype and the Function constructor.

namespace {

// The same conversion as js_ValueAsFunction, but for a method's receiver, so the error points at
// argv[-1], where the receiver lies.
ScriptFunction* receiverFunction(ScriptContext* cx, ScriptObject* obj, ScriptValue* argv) {
  ScriptValue v = js_ObjectValue(obj);
  if (obj && js_GetClass(obj) != &js_FunctionClass) {
    if (!obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_FUNCTION, &v)) return nullptr;
  }
  if (js_IsObject(v) && v && js_GetClass(js_ValueToObject(v)) == &js_FunctionClass)
    return static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(v)));
  js_ReportNotCallable(cx, &argv[-1], false);
  return nullptr;
}

bool funToString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // A receiver that is no function prints as any other object.
  ScriptValue v = js_ObjectValue(obj);
  if (obj && js_GetClass(obj) != &js_FunctionClass && !obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_FUNCTION, &v))
    return false;
  if (!js_IsObject(v) || !v || js_GetClass(js_ValueToObject(v)) != &js_FunctionClass)
    return js_ObjectToString(cx, obj, argc, argv, rval);
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(v)));
  if (!fun) return js_ObjectToString(cx, obj, argc, argv, rval);
  uint32_t indent = 0;
  if (argc && !js_ConvertToUint32(cx, argv[0], &indent)) return false;
  ScriptPrinter* jp = js_NewSourcePrinter(cx, "Function.prototype.toString", indent);
  if (!jp) return false;
  // The text is taken before the printer is freed, and the printer is freed whether or not
  // regeneration worked.
  bool ok = js_RegenerateFunction(jp, fun, true);
  ScriptString* str = ok ? js_TakePrinterText(jp) : nullptr;
  js_FreeSourcePrinter(jp);
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

// f.call(o, 1, 2) runs f with o as receiver and the arguments 1 and 2: the count drops by one and
// argv moves up one. Without arguments the receiver is the function's parent.
bool funCall(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptFunction* fun = receiverFunction(cx, obj, argv);
  if (!fun) return false;
  ScriptObject* thisp;
  if (argc >= 1) {
    if (!js_ToObject(cx, argv[0], &thisp)) return false;
    argc--;
    argv++;
  } else {
    thisp = js_GetParent(fun->object);
  }
  return js_CallValueFromNative(cx, thisp, js_ObjectValue(fun->object), argc, argv, rval);
}

bool funApply(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Only two arguments with an object second form a real apply. Anything else, including a second
  // argument without a numeric length, is handled as call, with the extra values passed one by
  // one.
  if (argc != 2 || !js_IsObject(argv[1]) || js_IsNull(argv[1])) return funCall(cx, obj, argc, argv, rval);
  ScriptObject* arr = js_ValueToObject(argv[1]);
  ScriptValue lv;
  if (!arr->map->ops->getProperty(cx, arr, js_AtomToId(cx->runtime->atomState.lengthAtom), &lv)) return false;
  if (!js_IsNumber(lv)) return funCall(cx, obj, argc, argv, rval);
  ScriptFunction* fun = receiverFunction(cx, obj, argv);
  if (!fun) return false;
  ScriptObject* thisp;
  if (!js_ToObject(cx, argv[0], &thisp)) return false;
  uint32_t n;
  // The count is compared in 64 bits on the next step, so a large length cannot wrap to a small
  // byte size before the ceiling test.
  if (!js_ConvertToUint32(cx, lv, &n)) return false;
  // Arguments past what the runtime may ever hold are refused as such.
  if (uint64_t(n) * sizeof(ScriptValue) > cx->runtime->gcCeilingBytes) {
    js_ReportNoMemory(cx);
    return false;
  }
  ArenaMark mark;
  // At least one slot is asked for, so an empty array still gets a valid pointer and a mark to
  // release.
  ScriptValue* args = js_ReserveStack(cx, n ? n : 1, &mark);
  if (!args) return false;
  ScriptValue* oldsp = cx->fp->sp;
  // The slots are filled before the stack pointer is raised over them. The collector scans up to
  // that pointer, and the property reads below may run code that collects, so it must not meet
  // stale words.
  for (uint32_t i = 0; i < n; ++i) args[i] = SCRIPT_VOID;
  cx->fp->sp = args + n;
  bool ok = true;
  for (uint32_t i = 0; ok && i < n; ++i)
    ok = js_NativeWalkMayGoOn(cx, i) && arr->map->ops->getProperty(cx, arr, js_IntToId(int32_t(i)), &args[i]);
  if (ok) ok = js_CallValueFromNative(cx, thisp, js_ObjectValue(fun->object), n, args, rval);
  // The stack pointer goes back before the space is released, on failure as well, so that it does
  // not point into freed stack.
  cx->fp->sp = oldsp;
  js_ReleaseStack(cx, mark);
  return ok;
}

// Function("a", "b", "return a + b") compiles its last argument as the body and the others as
// parameter names. Without new, a fresh function object is made.
bool functionConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!obj || js_GetClass(obj) != &js_FunctionClass || !cx->fp || !cx->fp->constructing) {
    obj = js_MakeObject(cx, &js_FunctionClass, nullptr, nullptr);
    if (!obj) return false;
  }
  *rval = js_ObjectValue(obj);
  // An object that already has a record is a finished function and is returned as it is.
  if (js_GetPrivate(obj)) return true;
  ScriptObject* ctor = js_ValueToObject(argv[-2]);
  ScriptAtom* name = (cx->version == 0 || cx->version >= 130) ? cx->runtime->atomState.anonymousAtom : nullptr;
  ScriptFunction* fun = js_MakeFunction(cx, obj, nullptr, 0, 0, js_GetParent(ctor), name);
  if (!fun) return false;
  const char* file = nullptr;
  unsigned line = 0;
  ScriptPrincipals* principals = nullptr;
  // The generated code takes its file name, line and principals from the calling script, one frame
  // below this native, so errors in it point to where it was created.
  ScriptStackFrame* caller = cx->fp ? cx->fp->down : nullptr;
  if (caller && caller->script) {
    file = caller->script->filename;
    line = caller->pc ? js_LineOfCode(caller->script, caller->pc) : caller->script->lineno;
    principals = caller->script->principals;
  }
  std::u16string params;
  for (unsigned i = 0; i + 1 < argc; ++i) {
    ScriptString* s = js_ConvertToString(cx, argv[i]);
    if (!s) return false;
    // The converted string replaces the argument, so the argument vector refers to it while later
    // conversions run.
    argv[i] = js_StringValue(s);
    // The pieces are joined with commas before scanning, so one argument may name several
    // parameters: "a" and "b, c" become "a,b, c".
    if (i) params += u',';
    params.append(reinterpret_cast<const char16_t*>(s->chars), s->length);
  }
  ArenaMark mark = js_ArenaMark(&cx->tempPool);
  if (!params.empty()) {
    ScriptScanner* ts =
        js_StartScanner(cx, reinterpret_cast<const ScriptChar*>(params.data()), params.size(), file, line, principals);
    if (!ts) return false;
    bool ok = true;
    int32_t tt = js_ScanToken(cx, ts);
    while (ok && tt != TokEnd) {
      if (tt != TokName) {
        // A scanner error token is not reported a second time here.
        if (tt != TokError) js_ReportFailure(cx, "missing formal parameter");
        ok = false;
        break;
      }
      ok = js_DefineFormalParameter(cx, fun, ts->token.atom);
      tt = js_ScanToken(cx, ts);
      if (tt == TokComma) {
        tt = js_ScanToken(cx, ts);
        // For "a," the end token becomes a comma token. The loop then runs once more, finds no
        // name and reports the missing parameter, where the end token would have stopped it
        // quietly.
        if (tt == TokEnd) tt = TokComma;  // a name must follow a comma
      }
    }
    js_EndScanner(cx, ts);
    js_ArenaRelease(&cx->tempPool, mark);
    if (!ok) return false;
  }
  ScriptString* body;
  if (argc) {
    body = js_ConvertToString(cx, argv[argc - 1]);
    if (!body) return false;
    argv[argc - 1] = js_StringValue(body);
  } else {
    // With no arguments the body is empty. The runtime's shared empty string is used if it exists,
    // else one is made.
    body = cx->runtime->emptyString ? cx->runtime->emptyString : js_MakeStringFromBytes(cx, "", 0, 0);
    if (!body) return false;
  }
  ScriptScanner* ts = js_StartScanner(cx, body->chars, body->length, file, line, principals);
  if (!ts) return false;
  bool ok = js_CompileFunctionText(cx, ts, fun);
  js_EndScanner(cx, ts);
  js_ArenaRelease(&cx->tempPool, mark);
  return ok;
}

// The native behind Function.prototype, which is itself a function: calling it succeeds and leaves
// the result as the caller set it.
bool emptyNative(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

}  // namespace

bool js_FunctionConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return functionConstructor(cx, obj, argc, argv, rval);
}

// Builds the class by hand, in an order that matters: the prototype comes first, because the
// constructor, the special properties and the methods are attached to it. Any failure returns
// null.
ScriptObject* js_SetUpFunctionClass(ScriptContext* cx, ScriptObject* global) {
  js_FunctionClassPtr = &js_FunctionClass;
  ScriptAtom* fname = js_AtomForBytes(cx, "Function", 8, 0);
  if (!fname) return nullptr;
  ScriptFunction* protoFun = js_MakeFunction(cx, nullptr, emptyNative, 0, 0, global, fname);
  if (!protoFun) return nullptr;
  ScriptObject* proto = protoFun->object;
  ScriptFunction* ctor = js_MakeFunction(cx, nullptr, functionConstructor, 1, 0, global, fname);
  if (!ctor) return nullptr;
  // The prototype is set explicitly, since the global object gets its Function property only in
  // the next step.
  ctor->object->slots[SCRIPT_SLOT_PROTO] = js_ObjectValue(proto);
  if (!js_DefineProperty(cx, global, js_AtomToId(fname), js_ObjectValue(ctor->object), nullptr, nullptr, 0, nullptr) ||
      !js_LinkConstructor(cx, ctor->object, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT))
    return nullptr;
  // These numbers must agree with the switch in funGetProperty, and -1 also with the test in
  // funSetProperty.
  struct {
    const char* name;
    int tinyid;
    unsigned attrs;
  } props[] = {{"arguments", -1, SCRIPT_PROP_PERMANENT},
               {"__arity__", -5, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
               {"__length__", -2, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
               {"__caller__", -4, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
               {"__name__", -6, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
               {"__call__", -7, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT}};
  for (auto& p : props) {
    ScriptAtom* atom = js_AtomForBytes(cx, p.name, std::strlen(p.name), 0);
    ScriptScopeProperty* prop = nullptr;
    if (!atom ||
        !js_NativeDefine(cx, proto, js_AtomToId(atom), SCRIPT_VOID, funGetProperty, funSetProperty, p.attrs, &prop))
      return nullptr;
    assert(!prop->shaped);
    // Once the property is defined by name, its id becomes the tiny id, so the hooks receive -5
    // for __arity__ and not the string.
    prop->id = js_IntValue(p.tinyid);
    prop->attrs |= SCRIPT_PROP_TINYIDHACK;
  }
  struct {
    const char* name;
    ScriptNative native;
    unsigned nargs;
  } methods[] = {
      {"toSource", funToString, 0}, {"toString", funToString, 1}, {"apply", funApply, 1}, {"call", funCall, 1}};
  for (auto& m : methods) {
    ScriptAtom* atom = js_AtomForBytes(cx, m.name, std::strlen(m.name), 0);
    if (!atom || !js_BindFunction(cx, proto, atom, m.native, m.nargs, 0)) return nullptr;
  }
  return proto;
}

// Sets up the classes behind running calls. Without a prototype for arguments objects, the
// Arguments class is skipped and the rest is still set up.
bool js_SetUpCallClasses(ScriptContext* cx, ScriptObject* global, ScriptObject* argsParentProto) {
  js_CallClassPtr = &js_CallClass;
  // Arguments objects inherit from the given prototype (the Array
  // prototype); their own length, callee and caller shadow its properties.
  if (argsParentProto) {
    // The tiny ids must match argsTinyIdName, which turns them back into names for the hooks.
    static const ScriptPropertySpec kArgsProps[] = {
        {"length", -2, 0, nullptr, nullptr},
        {"callee", -3, 0, nullptr, nullptr},
        {"caller", -4, 0, nullptr, nullptr},
        {nullptr, 0, 0, nullptr, nullptr},
    };
    if (!js_SetUpClass(cx, global, argsParentProto, &js_ArgumentsClass, nullptr, 0, kArgsProps, nullptr, nullptr,
                       nullptr))
      return false;
  }
  // Names a call object does not resolve itself reach these through its
  // class prototype, with the call object as the hooks' receiver.
  static const ScriptPropertySpec kCallProps[] = {
      {"arguments", -1, SCRIPT_PROP_PERMANENT, nullptr, nullptr},
      {"__callee__", -3, 0, nullptr, nullptr},
      {"__caller__", -4, 0, nullptr, nullptr},
      {"__call__", -7, 0, nullptr, nullptr},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  // The ids in this table are decoded by callTinyIdName, and the two must be changed together.
  if (!js_SetUpClass(cx, global, nullptr, &js_CallClass, nullptr, 0, kCallProps, nullptr, nullptr, nullptr))
    return false;
  ScriptAtom* atom = js_AtomForBytes(cx, "Closure", 7, 0);
  // Closure is bound as a plain native function, not through class setup; closureConstructor makes
  // the object's class itself when needed.
  return atom && js_BindFunction(cx, global, atom, closureConstructor, 2, 0);
}
