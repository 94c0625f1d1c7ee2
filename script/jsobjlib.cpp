// The Object class (the root of every prototype chain), the With class that
// stands for a with-statement's object in a scope chain, and the sharp
// variables that let source forms print shared and cyclic structures as
// #n= definitions and #n# references.
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "script/jsapi.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

// Installs Object and With for scripts through js_SetUpObjectClass, which hands the native tables
// here to js_SetUpClass. A With object passes most operations on to its prototype slot, the
// target, and objectEval pushes one to put its receiver at the front of the scope. Source printing
// takes two passes: the outermost js_EnterSharp has markSharps walk the graph and number repeated
// objects, then js_ObjectToSource prints and looks each object up as it goes. Both passes share
// the table, counter and depth in cx->sharpObjectMap. An enter that returns an entry not yet
// printed must be paired with js_LeaveSharp, and the leave that brings the depth to zero deletes
// the table.
struct ScriptSharpEntry {
  uint32_t value;  // number << 1, bit 0 once printed; 0: needs no number
};

namespace {

using SharpTable = std::unordered_map<ScriptObject*, ScriptSharpEntry>;

// Null between printings: js_EnterSharp creates the table and the last js_LeaveSharp deletes it.
SharpTable* sharpTable(ScriptContext* cx) { return static_cast<SharpTable*>(cx->sharpObjectMap.table); }

ScriptString* makeString(ScriptContext* cx, const std::u16string& s) {
  return js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(s.data()), s.size(), 0);
}

void append(std::u16string& out, const ScriptString* s) {
  out.append(reinterpret_cast<const char16_t*>(s->chars), s->length);
}

// The cast through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
// U+00E9, not U+FFE9.
void appendAscii(std::u16string& out, const char* s) {
  for (; *s; ++s) out += char16_t((unsigned char)*s);
}

// ---- Object.prototype properties --------------------------------------------

enum { SLOT_PROTO_ID = 0, SLOT_PARENT_ID = 1 };

ScriptAtom* slotAtom(ScriptContext* cx, int slot) {
  return slot == SLOT_PROTO_ID ? cx->runtime->atomState.protoAtom : cx->runtime->atomState.parentAtom;
}

// Asks the object's own operations table, so a class with its own checkAccess can refuse. The
// attributes it reports are dropped; callers act on the result alone.
bool slotAccess(ScriptContext* cx, ScriptObject* obj, int slot, ScriptValue* vp) {
  unsigned attrs;
  ScriptAccessMode mode = slot == SLOT_PROTO_ID ? SCRIPT_ACCESS_PROTO : SCRIPT_ACCESS_PARENT;
  return obj->map->ops->checkAccess(cx, obj, js_AtomToId(slotAtom(cx, slot)), mode, vp, &attrs);
}

bool slotGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  int slot = js_ValueToInt(id);
  if (!slotAccess(cx, obj, slot, vp)) return false;
  *vp = obj->slots[slot == SLOT_PROTO_ID ? SCRIPT_SLOT_PROTO : SCRIPT_SLOT_PARENT];
  return true;
}

// Backs assignment to __proto__ and __parent__, and withConstructor calls it directly to set a
// target. A value that is not an object is ignored without an error. Null counts as an object
// here: it passes the first test, gives the cycle loop nothing to walk, and clears the link.
bool slotSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsObject(*vp)) return true;
  int slot = js_ValueToInt(id);
  // The access check gets a copy because it may write through its value pointer, while *vp must
  // still hold the new link for the store below.
  ScriptValue probe = *vp;
  if (!slotAccess(cx, obj, slot, &probe)) return false;
  unsigned which = slot == SLOT_PROTO_ID ? SCRIPT_SLOT_PROTO : SCRIPT_SLOT_PARENT;
  // Follows the same kind of link from the new value up. Meeting obj means the store would close a
  // loop, and later walks along the chain, this one included, would not end. With b.__proto__ ==
  // a, setting a.__proto__ = b starts at b, reaches a and fails; setting a.__proto__ = a fails on
  // the first step.
  for (ScriptObject* o = js_ValueToObject(*vp); o; o = js_ValueToObject(o->slots[which])) {
    if (o == obj) {
      js_ReportFailure(cx, "cyclic %s value", which == SCRIPT_SLOT_PROTO ? "__proto__" : "__parent__");
      return false;
    }
  }
  // An object still sharing its old prototype's scope would go on seeing
  // that prototype's properties: give it a scope of its own first.
  if (which == SCRIPT_SLOT_PROTO && obj->map->ops->newObjectMap == js_NativeNewMap && !js_OwnScope(cx, obj))
    return false;
  obj->slots[which] = *vp;
  // Cached lookups may name properties inherited through the old chain, or absences that the new
  // chain ends, so they are dropped once the link has changed. A parent link plays no part in
  // property inheritance and needs no flush.
  if (which == SCRIPT_SLOT_PROTO) js_ClearPropertyCache(cx);
  return true;
}

// Takes the count that the enumerate operation hands back through its id argument on INIT, without
// stepping through the properties. The iteration state is destroyed on both paths, on failure only
// if INIT had set one. As this is also the setter of __count__, an assigned value is replaced by
// the count.
bool countGetter(ScriptContext* cx, ScriptObject* obj, ScriptValue, ScriptValue* vp) {
  ScriptValue state = 0;
  ScriptPropertyId count = js_IntValue(0);
  if (!obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_INIT, &state, &count)) {
    if (state) obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
    return false;
  }
  obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
  *vp = js_IsInt(count) ? count : js_IntValue(0);
  return true;
}

// ---- Object natives -----------------------------------------------------------

bool objectConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptObject* o = nullptr;
  // Undefined and null skip the conversion and leave o null, so Object(null) yields a fresh object
  // just as Object() does.
  if (argc && !js_IsVoid(argv[0]) && !js_IsNull(argv[0]) && !js_ToObject(cx, argv[0], &o)) return false;
  if (!o) {
    // Under new, the object already made for the call is used; a plain call has to make its own.
    if (cx->fp && cx->fp->constructing && obj) {
      o = obj;
    } else {
      o = js_MakeObject(cx, &js_ObjectClass, nullptr, nullptr);
      if (!o) return false;
    }
  }
  *rval = js_ObjectValue(o);
  return true;
}

bool objectValueOf(ScriptContext*, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  *rval = js_ObjectValue(obj);
  return true;
}

// eval(text, scope): runs text with the caller's script as origin.
bool objectEval(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // A non-string argument is handed back unevaluated, so eval(5) gives 5, and eval() gives
  // undefined.
  if (argc == 0 || !js_IsString(argv[0])) {
    *rval = argc ? argv[0] : SCRIPT_VOID;
    return true;
  }
  // cx->fp is the frame of this native call, so the calling script is one frame down. There may be
  // none when eval is called from outside a script.
  ScriptStackFrame* caller = cx->fp ? cx->fp->down : nullptr;
  ScriptObject* scope = nullptr;
  if (argc >= 2) {
    if (!js_ToObject(cx, argv[1], &scope)) return false;
    // The converted scope goes back into the argument vector, replacing the value it was made
    // from.
    argv[1] = js_ObjectValue(scope);
  }
  ScriptObject* pushed = nullptr;
  if (!scope) {
    ScriptObject* chain = caller ? caller->scopeChain : cx->globalObject;
    // Without a scope argument, names in the text should resolve on obj first and then along the
    // caller's chain. A With over obj is pushed for that, unless the chain already begins with obj
    // or with a With whose target is obj.
    if (chain && chain != obj && !(js_GetClass(chain) == &js_WithClass && js_GetProto(chain) == obj)) {
      pushed = js_MakeWithObject(cx, obj, chain);
      if (!pushed) return false;
      // The caller's frame sees the pushed scope while the text runs. From here to the restore
      // below there must be no early return, or the caller would go on running with the extra With
      // in its chain.
      if (caller) caller->scopeChain = pushed;
      scope = pushed;
    } else {
      scope = chain ? chain : obj;
    }
  }
  const char* file = nullptr;
  unsigned line = 0;
  ScriptPrincipals* principals = nullptr;
  if (caller && caller->script) {
    file = caller->script->filename;
    // With a current pc, the origin line is that of the eval call itself; otherwise it is the
    // caller script's first line.
    line = caller->pc ? js_LineOfCode(caller->script, caller->pc) : caller->script->lineno;
    principals = caller->script->principals;
  }
  ScriptString* text = js_ValueToString(argv[0]);
  ScriptCode* script = js_CompileScriptChars(cx, scope, text->chars, text->length, file, line, principals);
  bool ok = script != nullptr;
  if (ok) {
    ok = js_RunScriptFrame(cx, scope, script, caller ? caller->fun : nullptr, caller, 0, rval);
    js_FreeScriptCode(cx, script);
  }
  // Runs whether compiling and running succeeded or not. The With's parent is the chain it was put
  // in front of, so this undoes the push.
  if (pushed && caller) caller->scopeChain = js_GetParent(pushed);
  return ok;
}

bool watchHandler(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue old, ScriptValue* newp,
                  ScriptValue closure) {
  // newp is both input and output: the proposed value is copied into the arguments first, then the
  // function's result is written over it and becomes the value to store.
  ScriptValue args[3] = {id, old, *newp};
  return js_CallValueFromNative(cx, obj, closure, 3, args, newp);
}

bool objectWatch(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue*) {
  if (argc < 2) {
    // The message counts what was passed: one argument reads "more than 1 argument", none reads
    // "more than 0 arguments".
    js_ReportFailure(cx, "watch requires more than %u argument%s", argc, argc == 1 ? "" : "s");
    return false;
  }
  ScriptFunction* fun = js_ValueAsFunction(cx, &argv[1], false);
  if (!fun) return false;
  argv[1] = js_ObjectValue(fun->object);
  ScriptPropertyId id;
  if (!js_ValueToPropertyId(cx, argv[0], &id)) return false;
  ScriptValue v;
  unsigned attrs = 0;
  if (!obj->map->ops->checkAccess(cx, obj, id, SCRIPT_ACCESS_WATCH, &v, &attrs)) return false;
  // A read-only property gets no watchpoint, and the call still succeeds.
  if (attrs & SCRIPT_PROP_READONLY) return true;
  return js_WatchProperty(cx, obj, js_IdToValue(id), watchHandler, js_ObjectValue(fun->object));
}

bool objectUnwatch(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue*) {
  if (!argc) return true;
  ScriptPropertyId id;
  if (!js_ValueToPropertyId(cx, argv[0], &id)) return false;
  ScriptWatchPointHandler handler;
  ScriptValue closure;
  // The handler and closure handed back are not needed; the locals just receive them.
  js_UnwatchProperty(cx, obj, js_IdToValue(id), &handler, &closure);
  return true;
}

// The small integers are the ids the accessors receive, which is how one getter and setter pair
// serves both links. The null name ends the table.
const ScriptPropertySpec kObjectProps[] = {
    {"__proto__", SLOT_PROTO_ID, SCRIPT_PROP_PERMANENT, slotGetter, slotSetter},
    {"__parent__", SLOT_PARENT_ID, SCRIPT_PROP_PERMANENT, slotGetter, slotSetter},
    {"__count__", 0, SCRIPT_PROP_PERMANENT, countGetter, countGetter},
    {nullptr, 0, 0, nullptr, nullptr},
};

const ScriptFunctionSpec kObjectMethods[] = {
    {"toSource", js_ObjectToSource, 0, 0, 2},
    {"toString", js_ObjectToString, 0, 0, 2},
    {"valueOf", objectValueOf, 0, 0, 0},
    {"eval", objectEval, 1, 0, 1},
    {"watch", objectWatch, 2, 0, 0},
    {"unwatch", objectUnwatch, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// ---- With ---------------------------------------------------------------------

inline ScriptObject* withTarget(ScriptObject* obj) { return js_GetProto(obj); }

bool withLookup(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptObject** objp,
                ScriptScopeProperty** propp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->lookupProperty(cx, p, id, objp, propp) : js_NativeLookup(cx, obj, id, objp, propp);
}
bool withGet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->getProperty(cx, p, id, vp) : js_NativeGet(cx, obj, id, vp);
}
bool withSet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->setProperty(cx, p, id, vp) : js_NativeSet(cx, obj, id, vp);
}
bool withGetAttrs(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop,
                  unsigned* attrsp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->getAttributes(cx, p, id, prop, attrsp) : js_NativeGetAttributes(cx, obj, id, prop, attrsp);
}
bool withSetAttrs(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop,
                  unsigned* attrsp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->setAttributes(cx, p, id, prop, attrsp) : js_NativeSetAttributes(cx, obj, id, prop, attrsp);
}
bool withDelete(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* rval) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->deleteProperty(cx, p, id, rval) : js_NativeDelete(cx, obj, id, rval);
}
bool withDefaultValue(ScriptContext* cx, ScriptObject* obj, ScriptType hint, ScriptValue* vp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->defaultValue(cx, p, hint, vp) : js_NativeDefaultValue(cx, obj, hint, vp);
}
bool withEnumerate(ScriptContext* cx, ScriptObject* obj, ScriptIterateOp op, ScriptValue* statep,
                   ScriptPropertyId* idp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->enumerate(cx, p, op, statep, idp) : js_NativeEnumerate(cx, obj, op, statep, idp);
}
bool withCheckAccess(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptAccessMode mode, ScriptValue* vp,
                     unsigned* attrsp) {
  ScriptObject* p = withTarget(obj);
  return p ? p->map->ops->checkAccess(cx, p, id, mode, vp, attrsp)
           : js_NativeCheckAccess(cx, obj, id, mode, vp, attrsp);
}
// Gives the object that stands as this for a function found through the With: the target rather
// than the scope object. The target's own thisObject is asked in turn, so a With around a With
// resolves to the inner target.
ScriptObject* withThis(ScriptContext* cx, ScriptObject* obj) {
  ScriptObject* p = withTarget(obj);
  if (!p) return obj;
  return p->map->ops->thisObject ? p->map->ops->thisObject(cx, p) : p;
}

// Filled by position, so the order must follow ScriptObjectOps. defineProperty stays native,
// unlike get and set: a definition made through the table lands on the With, not on its target.
const ScriptObjectOps kWithOps = {
    js_NativeNewMap,
    js_NativeDestroyMap,
    withLookup,
    js_NativeDefine,
    withGet,
    withSet,
    withGetAttrs,
    withSetAttrs,
    withDelete,
    withDefaultValue,
    withEnumerate,
    withCheckAccess,
    withThis,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    {},
};

bool withConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // The object made by new is reused only if it really is a With; a plain call, or a new on some
  // other class, gets a fresh one.
  if (!(cx->fp && cx->fp->constructing && obj && js_GetClass(obj) == &js_WithClass)) {
    obj = js_MakeObject(cx, &js_WithClass, nullptr, nullptr);
    if (!obj) return false;
  }
  *rval = js_ObjectValue(obj);
  ScriptObject* proto = nullptr;
  if (argc && !js_ToObject(cx, argv[0], &proto)) return false;
  ScriptValue pv = js_ObjectValue(proto);
  // Going through slotSetter gives the target the access check, the cycle check and the cache
  // flush. Without arguments proto is null, and the link is cleared.
  if (!slotSetter(cx, obj, js_IntValue(SLOT_PROTO_ID), &pv)) return false;
  ScriptObject* parent = nullptr;
  if (argc > 1) {
    // An explicit second argument becomes the parent; failing that, the calling frame's scope
    // chain does. With neither, the parent stays null.
    if (!js_ToObject(cx, argv[1], &parent)) return false;
  } else if (cx->fp && cx->fp->down) {
    parent = cx->fp->down->scopeChain;
  }
  obj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(parent);
  return true;
}

// ---- Sharp variables ----------------------------------------------------------

struct MarkFrame {
  // One object on the explicit walk stack. The frame owns ids, whose element 0 is the count, and
  // next counts the ids already taken, so the next one is at ids[1 + next].
  ScriptObject* obj;
  ScriptPropertyId* ids;
  uint32_t next;
};

// Numbers every object reachable from top more than once. An explicit
// stack keeps deep structures off the native stack.
bool markSharps(ScriptContext* cx, SharpTable* table, ScriptObject* top, ScriptPropertyId** topIds) {
  std::vector<MarkFrame> stack;
  // The first meeting enters the object with value 0 and queues its properties. The second gives
  // it the next number, and later ones change nothing. In {x: b, y: b}, b gets value 2, that is
  // number 1 with the printed bit clear. Entering an object before its properties are walked is
  // what ends the walk on cycles.
  auto visit = [&](ScriptObject* o) -> bool {
    auto it = table->find(o);
    if (it != table->end()) {
      if (it->second.value == 0) it->second.value = (++cx->sharpObjectMap.sharpgen) << 1;
      return true;
    }
    (*table)[o].value = 0;
    ScriptPropertyId* ids = js_ListIds(cx, o);
    if (!ids) return false;
    stack.push_back({o, ids, 0});
    return true;
  };
  bool ok = visit(top);
  while (ok && !stack.empty()) {
    MarkFrame& f = stack.back();
    if (f.next >= f.ids[0]) {
      // The top object's id list passes to the caller, which saves listing it again for printing;
      // the other lists are freed here.
      if (f.obj == top && topIds) *topIds = f.ids;
      else js_FreeIdVector(cx, f.ids);
      stack.pop_back();
      continue;
    }
    ScriptPropertyId id = f.ids[1 + f.next++];
    // f must not be used after visit, which may push onto the vector and move its frames. The
    // index has already been advanced and the object is copied out here.
    ScriptObject* o = f.obj;
    ScriptValue v;
    if (!js_GetProperty(cx, o, id, &v)) {
      ok = false;
      break;
    }
    if (js_IsObject(v) && !js_IsNull(v)) ok = visit(js_ValueToObject(v));
  }
  // After success the stack is empty. After a failure it still holds the unfinished frames, the
  // top object's among them, so topIds has not been set and nothing is freed twice.
  for (MarkFrame& f : stack) js_FreeIdVector(cx, f.ids);
  return ok;
}

bool isIdentifier(const ScriptString* s) { return js_IsPlainIdentifier(s); }

}  // namespace

const ScriptClass js_ObjectClass = {
    "Object",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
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

const ScriptObjectOps* js_WithOps(ScriptContext*, const ScriptClass*) { return &kWithOps; }

const ScriptClass js_WithClass = {
    "With",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    js_WithOps,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

ScriptObject* js_MakeWithObject(ScriptContext* cx, ScriptObject* proto, ScriptObject* parent) {
  ScriptObject* obj = js_MakeObject(cx, &js_WithClass, proto, parent);
  if (!obj) return nullptr;
  // Both slots are written again so that they hold exactly the arguments, null included, whatever
  // js_MakeObject chose for them.
  obj->slots[SCRIPT_SLOT_PROTO] = js_ObjectValue(proto);
  obj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(parent);
  return obj;
}

// Leaves text empty for an object without a number, "#n=" for one still to be defined and "#n#"
// for one already printed. In the first two cases the depth goes up and the caller owes a
// js_LeaveSharp; in the last it does not, and the caller must not leave. The caller owns the list
// put in *idsp. Null means failure, with no leave owed.
ScriptSharpEntry* js_EnterSharp(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId** idsp, std::u16string* text) {
  ScriptSharpObjectMap* map = &cx->sharpObjectMap;
  text->clear();
  SharpTable* table = sharpTable(cx);
  if (!table) {
    table = new (std::nothrow) SharpTable(8);
    if (!table) {
      js_ReportNoMemory(cx);
      return nullptr;
    }
    map->table = table;
  }
  ScriptPropertyId* ids = nullptr;
  // Only the outermost call walks the graph. Deeper calls use its numbers, and an object the walk
  // did not meet, such as one a getter has just made, is entered with value 0 and prints without a
  // number.
  if (map->depth == 0) {
    if (!markSharps(cx, table, obj, idsp ? &ids : nullptr)) {
      if (map->depth == 0) {
        delete table;
        map->table = nullptr;
        map->sharpgen = 0;
      }
      return nullptr;
    }
  } else if (!table->count(obj)) {
    (*table)[obj].value = 0;
  }
  // Elements of an unordered_map keep their address when others are added, so he stays valid until
  // the table is deleted.
  ScriptSharpEntry* he = &(*table)[obj];
  if (he->value) {
    // The number has at most 10 digits, so with '#', the closing character and the terminator 13
    // bytes are used.
    char buf[20];
    std::snprintf(buf, sizeof buf, "#%u%c", he->value >> 1, (he->value & 1) ? '#' : '=');
    appendAscii(*text, buf);
  }
  if (!(he->value & 1)) {
    if (idsp && !ids) {
      ids = js_ListIds(cx, obj);
      if (!ids) return nullptr;
    }
    map->depth++;
  }
  if (idsp) *idsp = ids;
  else if (ids) js_FreeIdVector(cx, ids);
  return he;
}

void js_LeaveSharp(ScriptContext* cx, ScriptPropertyId** idsp) {
  ScriptSharpObjectMap* map = &cx->sharpObjectMap;
  // The last leave resets the counter along with the table, so the next printing numbers from 1
  // again.
  if (map->depth > 0 && --map->depth == 0) {
    map->sharpgen = 0;
    delete sharpTable(cx);
    map->table = nullptr;
  }
  if (idsp && *idsp) {
    js_FreeIdVector(cx, *idsp);
    *idsp = nullptr;
  }
}

bool js_SharpIsPrinted(ScriptSharpEntry* he) { return (he->value & 1) != 0; }
void js_MarkSharpPrinted(ScriptSharpEntry* he) { he->value |= 1; }

// Prints {name:value, ...}, putting "#n=" in front where the object is met more than once. For an
// object o whose property self is o, marking gives it value 2, the prefix is "#1=" and the value
// becomes 3. Reading self then finds the printed bit, and the result is #1={self:#1#}.
bool js_ObjectToSource(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  ScriptPropertyId* ids = nullptr;
  std::u16string prefix;
  ScriptSharpEntry* he = js_EnterSharp(cx, obj, &ids, &prefix);
  if (!he) return false;
  // Already printed: the reference stands for the whole object. js_EnterSharp did not raise the
  // depth in this case, so there is no leave.
  if (js_SharpIsPrinted(he)) {
    ScriptString* s = makeString(cx, prefix);
    if (!s) return false;
    *rval = js_StringValue(s);
    return true;
  }
  std::u16string out;
  if (!prefix.empty()) {
    // Must come before the members are printed, since a cycle back to this object has to find the
    // bit set and print a reference instead of descending again.
    js_MarkSharpPrinted(he);
    out = prefix;
  }
  out += u'{';
  bool ok = true;
  for (uint32_t i = 0; ok && i < ids[0]; ++i) {
    ScriptPropertyId id = ids[1 + i];
    ScriptValue v;
    // Marking has already read these properties once, so a getter can run twice for one printing.
    if (!js_GetProperty(cx, obj, id, &v)) {
      ok = false;
      break;
    }
    ScriptString* idstr = js_ConvertToString(cx, js_IdToValue(id));
    // Names that are not plain identifiers are quoted, so a-b prints as 'a-b'. Integer ids stay
    // bare.
    if (idstr && js_IdIsAtom(id) && !isIdentifier(idstr)) idstr = js_QuoteAsString(cx, idstr, '\'');
    if (!idstr) {
      ok = false;
      break;
    }
    std::u16string idtext;
    append(idtext, idstr);
    ScriptString* valstr = js_ConvertToSource(cx, v);
    if (!valstr) {
      ok = false;
      break;
    }
    std::u16string valtext;
    append(valtext, valstr);
    std::u16string deftext;
    // Source starting with '#' has dealt with its own number. Other objects, whose toSource knows
    // nothing of sharps, are numbered here: if a and b hold the same such object with source src,
    // a prints as #1=src and b as #1#.
    if (js_IsObject(v) && !js_IsNull(v) && (valtext.empty() || valtext[0] != u'#')) {
      std::u16string t;
      ScriptSharpEntry* ve = js_EnterSharp(cx, js_ValueToObject(v), nullptr, &t);
      if (!ve) {
        ok = false;
        break;
      }
      if (js_SharpIsPrinted(ve)) {
        valtext = t;
      } else {
        if (!t.empty()) {
          js_MarkSharpPrinted(ve);
          deftext = t;
        }
        // Pairs with the js_EnterSharp above, which raised the depth because the entry was not yet
        // printed. The depth of this call itself keeps the table alive.
        js_LeaveSharp(cx, nullptr);
      }
    }
    if (i) out += u", ";
    out += idtext;
    out += u':';
    out += deftext;
    out += valtext;
  }
  out += u'}';
  // Comes before the failure test so that an error among the members also lowers the depth and
  // frees the id list.
  js_LeaveSharp(cx, &ids);
  if (!ok) return false;
  ScriptString* s = makeString(cx, out);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

bool js_ObjectToString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Under language version 1.2 an object converts to its source form instead of "[object Name]".
  if (cx->version == SCRIPT_VERSION_1_2) return js_ObjectToSource(cx, obj, argc, argv, rval);
  std::u16string out = u"[object ";
  appendAscii(out, js_GetClass(obj)->name);
  out += u']';
  ScriptString* s = makeString(cx, out);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

// Object has to be set up first, because its prototype is passed on as the one With's prototype
// inherits from. Returns Object's prototype, or null if either set-up fails.
ScriptObject* js_SetUpObjectClass(ScriptContext* cx, ScriptObject* global) {
  js_WithClassPtr = &js_WithClass;
  ScriptObject* proto = js_SetUpClass(cx, global, nullptr, &js_ObjectClass, objectConstructor, 1, kObjectProps,
                                      kObjectMethods, nullptr, nullptr);
  if (!proto) return nullptr;
  if (!js_SetUpClass(cx, global, proto, &js_WithClass, withConstructor, 0, nullptr, nullptr, nullptr, nullptr))
    return nullptr;
  return proto;
}
