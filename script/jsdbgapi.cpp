// The debugger interface (see jsdbgapi.h).
#include "script/jsdbgapi.h"

#include <cassert>
#include <new>

#include "script/jsapi.h"
#include "script/jsatom.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsfun.h"
#include "script/jsfunclass.h"
#include "script/jsfuse.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"

namespace {

// The cast from link to trap works only while links is the first member of ScriptTrap; the same
// holds for ScriptWatchPoint below. Moving either member would turn every list walk into a read of
// the wrong address.
ScriptTrap* trapOf(ScriptCList* l) { return reinterpret_cast<ScriptTrap*>(l); }
ScriptWatchPoint* watchOf(ScriptCList* l) { return reinterpret_cast<ScriptWatchPoint*>(l); }

// The list is circular with head as sentinel, so the slot before head is the tail. With A already
// in the list, adding B gives head, A, B, head. An empty list needs no special case as long as
// head points to itself.
void appendLink(ScriptCList* head, ScriptCList* l) {
  l->prev = head->prev;
  l->next = head;
  head->prev->next = l;
  head->prev = l;
}

void removeLink(ScriptCList* l) {
  l->prev->next = l->next;
  l->next->prev = l->prev;
  // Pointing the removed link at itself means a second removal only rewrites its own pointers and
  // leaves the old neighbours alone.
  l->next = l->prev = l;
}

// A trap is keyed by script and pc together, and js_SetTrapAt keeps at most one per pair, so the
// first match is the only one.
ScriptTrap* findTrap(ScriptRuntime* rt, ScriptCode* script, uint8_t* pc) {
  for (ScriptCList* l = rt->trapList.next; l != &rt->trapList; l = l->next) {
    ScriptTrap* t = trapOf(l);
    if (t->script == script && t->pc == pc) return t;
  }
  return nullptr;
}

// Writes the saved opcode back into the bytecode, so the script's code must still be allocated
// when this runs. The closure is unrooted before the free because the collector holds the address
// of that field inside the trap.
void destroyTrap(ScriptContext* cx, ScriptTrap* t) {
  removeLink(&t->links);
  *t->pc = uint8_t(t->op);
  js_GCRootRemove(cx, &t->closure);
  js_ContextFree(cx, t);
}

// The id as a property id: integers stay, anything else becomes an atom.
bool toPropertyId(ScriptContext* cx, ScriptValue id, ScriptPropertyId* idp) {
  if (js_IsInt(id)) {
    *idp = id;
    return true;
  }
  ScriptAtom* atom = js_AtomForValue(cx, id, 0);
  if (!atom) return false;
  *idp = js_IndexAtomToId(js_AtomToId(atom));
  return true;
}

// Skips watches already released but still kept alive by a running js_WatchedSetter. Watching the
// same property again from inside its handler therefore doesn't find the old entry.
ScriptWatchPoint* findWatch(ScriptRuntime* rt, ScriptObject* obj, ScriptPropertyId propid) {
  for (ScriptCList* l = rt->watchPointList.next; l != &rt->watchPointList; l = l->next) {
    ScriptWatchPoint* wp = watchOf(l);
    if (!wp->released && wp->object == obj && wp->propid == propid) return wp;
  }
  return nullptr;
}

// Drops one reference; the last gives the property its setter back.
void dropWatch(ScriptContext* cx, ScriptWatchPoint* wp) {
  // One reference belongs to the watch itself and one more to each js_WatchedSetter call in
  // progress, so the record outlives a handler that removes its own watch.
  if (--wp->nrefs > 0) return;
  ScriptScopeProperty* prop = wp->property;
  assert(!prop->shaped);
  // The setter goes back before the property record is released, since the release may free the
  // record.
  prop->setter = wp->setter;
  js_ReleaseScopeProperty(cx, js_ObjectScope(wp->object), prop);
  removeLink(&wp->links);
  js_GCRootRemove(cx, &wp->closure);
  js_ContextFree(cx, wp);
}

// Gives up the watch's own reference once only. Without the released flag, two unwatch calls from
// a handler would also use up the reference held by the running setter, which would then work on
// freed memory.
void releaseWatch(ScriptContext* cx, ScriptWatchPoint* wp) {
  if (wp->released) return;
  wp->released = true;
  dropWatch(cx, wp);
}

}  // namespace

// ---- Traps ------------------------------------------------------------------

bool js_SetTrapAt(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptTrapHandler handler, ScriptValue closure) {
  ScriptRuntime* rt = cx->runtime;
  // The trap keeps the opcode the emitter made.
  js_UnfuseScript(script);
  ScriptTrap* t = findTrap(rt, script, pc);
  // An existing trap only gets the new handler and closure. Saving the opcode again would record
  // SCRIPT_OP_TRAP as the original, and clearing the trap could never restore the real
  // instruction.
  if (t) {
    t->handler = handler;
    t->closure = closure;
    return true;
  }
  t = static_cast<ScriptTrap*>(js_ContextAlloc(cx, sizeof(ScriptTrap)));
  if (!t) return false;
  // The closure is filled in before its address becomes a root, so the collector never sees
  // uninitialised memory there.
  t->closure = closure;
  if (!js_GCRootAdd(cx, &t->closure, "trap->closure")) {
    js_ContextFree(cx, t);
    return false;
  }
  t->script = script;
  t->pc = pc;
  // The original opcode must be saved before the trap opcode overwrites it below. All steps that
  // can fail come earlier, so a failed call leaves the bytecode without a trap.
  t->op = *pc;
  t->handler = handler;
  appendLink(&rt->trapList, &t->links);
  *pc = uint8_t(SCRIPT_OP_TRAP);
  return true;
}

// SCRIPT_OP_NONE means that no trap is set at pc; the byte in the script is then the real opcode.
int js_TrapSavedOp(ScriptContext* cx, ScriptCode* script, uint8_t* pc) {
  ScriptTrap* t = findTrap(cx->runtime, script, pc);
  return t ? t->op : SCRIPT_OP_NONE;
}

void js_StoreOpcodeUnderTrap(ScriptContext* cx, ScriptCode* script, uint8_t* pc, int op) {
  // With a trap at pc, only the saved opcode changes and the trap stays armed; the new opcode
  // reaches the bytecode when the trap is destroyed. Writing to *pc here would silently disarm the
  // trap, and clearing it later would undo the change.
  if (ScriptTrap* t = findTrap(cx->runtime, script, pc)) t->op = op;
  else {
    js_UnfuseScript(script);
    *pc = uint8_t(op);
  }
}

void js_ClearTrapAt(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptTrapHandler* handlerp,
                    ScriptValue* closurep) {
  ScriptTrap* t = findTrap(cx->runtime, script, pc);
  // The outputs are copied first because destroyTrap frees the record. With no trap at pc they
  // become null and 0.
  if (handlerp) *handlerp = t ? t->handler : nullptr;
  if (closurep) *closurep = t ? t->closure : 0;
  if (t) destroyTrap(cx, t);
}

void js_DropScriptTraps(ScriptContext* cx, ScriptCode* script) {
  ScriptRuntime* rt = cx->runtime;
  for (ScriptCList* l = rt->trapList.next; l != &rt->trapList;) {
    // The successor is read first, since destroyTrap frees the current entry.
    ScriptCList* next = l->next;
    if (trapOf(l)->script == script) destroyTrap(cx, trapOf(l));
    l = next;
  }
}

// Takes the first entry again on each round; the loop ends because destroyTrap unlinks what it is
// given.
void js_DropAllTraps(ScriptContext* cx) {
  ScriptRuntime* rt = cx->runtime;
  while (!js_CListEmpty(&rt->trapList)) destroyTrap(cx, trapOf(rt->trapList.next));
}

int js_RunTrapHandler(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval) {
  ScriptTrap* t = findTrap(cx->runtime, script, pc);
  if (!t || !t->handler) return SCRIPT_TRAP_ERROR;
  // The opcode is read before the call because the handler may clear this trap and free t. On
  // SCRIPT_TRAP_CONTINUE it is returned through rval as an integer, so the caller knows which
  // instruction the trap replaced; for other statuses rval stays as the handler left it.
  int op = t->op;
  int status = t->handler(cx, script, pc, rval, t->closure);
  if (status == SCRIPT_TRAP_CONTINUE) *rval = js_IntValue(op);
  return status;
}

// ---- Interrupt hook -----------------------------------------------------------

bool js_SetInterruptHook(ScriptRuntime* rt, ScriptInterruptHook hook, void* closure) {
  rt->interruptHandler = reinterpret_cast<void*>(hook);
  rt->interruptHandlerData = closure;
  return true;
}

bool js_ClearInterruptHook(ScriptRuntime* rt, ScriptInterruptHook* hookp, void** closurep) {
  // The old hook and its data are handed out before being cleared, so a caller can save them and
  // install them again later.
  if (hookp) *hookp = reinterpret_cast<ScriptInterruptHook>(rt->interruptHandler);
  if (closurep) *closurep = rt->interruptHandlerData;
  rt->interruptHandler = nullptr;
  rt->interruptHandlerData = nullptr;
  return true;
}

// ---- Watch points -------------------------------------------------------------

bool js_WatchProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptWatchPointHandler handler,
                      ScriptValue closure) {
  // Watching works by replacing the setter in a property record of the object's own scope, which
  // needs a native object.
  if (!js_IsNative(obj)) {
    js_ReportFailure(cx, "can't watch non-native objects of class %s", js_GetClass(obj)->name);
    return false;
  }
  ScriptPropertyId propid;
  if (!toPropertyId(cx, id, &propid)) return false;
  // The watch changes the property's record: a shape's records are shared.
  if (js_IsShape(js_ObjectScope(obj)) && !js_OwnScope(cx, obj)) return false;
  ScriptObject* holder = nullptr;
  ScriptScopeProperty* prop = nullptr;
  // The lookup also searches the prototype chain; holder tells where the property was found. The
  // three outcomes are an own property, which is used directly, an inherited one, and none.
  if (!obj->map->ops->lookupProperty(cx, obj, propid, &holder, &prop)) return false;
  if (prop && holder != obj) {
    // Inherited: the watched object gets a property of its own.
    ScriptValue value;
    if (js_IsNative(holder)) {
      value = holder->slots[prop->slot];
    } else {
      if (holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
      if (!holder->map->ops->getProperty(cx, holder, propid, &value)) return false;
    }
    ScriptPropertyOp getter = prop->getter, setter = prop->setter;
    unsigned attrs = prop->attrs;
    prop = nullptr;
    if (!js_DefineProperty(cx, obj, propid, value, getter, setter, attrs, &prop)) return false;
  } else if (!prop) {
    // No property was found, but a watch may still hold the record of one deleted while watched.
    // Reusing that record keeps the existing watch valid; otherwise an undefined property is
    // defined so that there is a setter to replace.
    prop = js_WatchedPropertyOf(cx->runtime, obj, propid);
    if (!prop && !js_DefineProperty(cx, obj, propid, SCRIPT_VOID, nullptr, nullptr, 0, &prop)) return false;
  }
  if (!prop) return false;
  // A property already watched keeps its entry and only takes the new handler and closure below.
  // Wrapping it twice would save js_WatchedSetter as the original setter, and each assignment
  // would then call itself without end.
  ScriptWatchPoint* wp = findWatch(cx->runtime, obj, propid);
  if (!wp) {
    wp = static_cast<ScriptWatchPoint*>(js_ContextAlloc(cx, sizeof(ScriptWatchPoint)));
    if (!wp) return false;
    wp->closure = closure;
    if (!js_GCRootAdd(cx, &wp->closure, "wp->closure")) {
      js_ContextFree(cx, wp);
      return false;
    }
    appendLink(&cx->runtime->watchPointList, &wp->links);
    wp->object = obj;
    wp->id = id;
    wp->propid = propid;
    // The retained reference keeps the record alive even if the script deletes the property;
    // dropWatch gives it back.
    wp->property = js_RetainScopeProperty(cx, js_ObjectScope(obj), prop);
    assert(!prop->shaped);
    wp->setter = prop->setter;
    prop->setter = js_WatchedSetter;
    wp->nrefs = 1;
    wp->released = false;
  }
  wp->handler = handler;
  wp->closure = closure;
  return true;
}

void js_UnwatchProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptWatchPointHandler* handlerp,
                        ScriptValue* closurep) {
  ScriptPropertyId propid;
  // An id that can't be converted is treated like one with no watch: the outputs become null and
  // 0.
  ScriptWatchPoint* wp = toPropertyId(cx, id, &propid) ? findWatch(cx->runtime, obj, propid) : nullptr;
  if (handlerp) *handlerp = wp ? wp->handler : nullptr;
  if (closurep) *closurep = wp ? wp->closure : 0;
  if (wp) releaseWatch(cx, wp);
}

void js_UnwatchObject(ScriptContext* cx, ScriptObject* obj) {
  ScriptRuntime* rt = cx->runtime;
  for (ScriptCList* l = rt->watchPointList.next; l != &rt->watchPointList;) {
    // Read ahead because releaseWatch may free the entry. An entry whose setter is still running
    // stays in the list until that call ends.
    ScriptCList* next = l->next;
    ScriptWatchPoint* wp = watchOf(l);
    if (wp->object == obj) releaseWatch(cx, wp);
    l = next;
  }
}

void js_UnwatchAll(ScriptContext* cx) {
  ScriptRuntime* rt = cx->runtime;
  for (ScriptCList* l = rt->watchPointList.next; l != &rt->watchPointList;) {
    ScriptCList* next = l->next;
    releaseWatch(cx, watchOf(l));
    l = next;
  }
}

ScriptScopeProperty* js_WatchedPropertyOf(ScriptRuntime* rt, ScriptObject* obj, ScriptPropertyId id) {
  // The id gets the same index normalisation as in toPropertyId; without it, an id that names an
  // index could miss its watch.
  ScriptWatchPoint* wp = findWatch(rt, obj, js_IndexAtomToId(id));
  return wp ? wp->property : nullptr;
}

// Stands in for the setter of every watched property: runs the handler, then the saved setter.
// Unlike findWatch, the search accepts released entries, because the record keeps this setter
// until the last reference is dropped. It compares the property's own id, which is what
// js_SetThroughWatch passes.
bool js_WatchedSetter(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  ScriptRuntime* rt = cx->runtime;
  ScriptWatchPoint* wp = nullptr;
  for (ScriptCList* l = rt->watchPointList.next; l != &rt->watchPointList; l = l->next) {
    ScriptWatchPoint* w = watchOf(l);
    if (w->object == obj && w->property->id == id) {
      wp = w;
      break;
    }
  }
  if (!wp) return false;
  ScriptScopeProperty* prop = wp->property;
  if (!prop->symbols) {
    // Deleted while watched: back into the scope under the watched id.
    ScriptScope* scope = js_OwnScope(cx, obj);
    ScriptValue ignored = *vp;
    if (!scope || !js_GetClass(obj)->addProperty(cx, obj, prop->id, &ignored) ||
        !js_SymbolOps(scope)->add(cx, scope, wp->propid, prop))
      return false;
  }
  // Holds the watch while foreign code runs. For example, nrefs goes from 1 to 2, an unwatch in
  // the handler brings it to 1, and the dropWatch below brings it to 0, which restores the setter
  // and frees the record.
  ++wp->nrefs;
  ScriptValue symbolId = prop->symbols ? js_IdToValue(js_SymbolId(prop->symbols)) : wp->id;
  // A property whose slot lies outside the object's slots has no stored value, so the handler sees
  // undefined as the old one.
  ScriptValue old = prop->slot < obj->map->nslots ? obj->slots[prop->slot] : SCRIPT_VOID;
  // The handler gets vp itself and may replace the new value before the saved setter sees it. If
  // it returns false, the setter is skipped and the assignment fails. A null handler lets the
  // assignment through.
  bool ok = !wp->handler || wp->handler(cx, obj, symbolId, old, vp, wp->closure);
  if (ok && wp->setter) ok = wp->setter(cx, obj, id, vp);
  dropWatch(cx, wp);
  return ok;
}

bool js_SetThroughWatch(ScriptContext* cx, ScriptObject* obj, ScriptScopeProperty* prop, ScriptValue* vp) {
  // The handler or setter may delete the property, so the record is retained across the call. The
  // test of prop->symbols afterwards then reads live memory and stores the value only if the
  // property is still in a scope.
  js_RetainScopeProperty(cx, js_ObjectScope(obj), prop);
  bool ok = js_WatchedSetter(cx, obj, prop->id, vp);
  if (ok && prop->symbols) {
    cx->runtime->gcPoke = true;
    if (prop->slot < obj->map->nslots && js_OwnsScope(obj)) obj->slots[prop->slot] = *vp;
  }
  js_ReleaseScopeProperty(cx, js_ObjectScope(obj), prop);
  return ok;
}

// The object layer's names for these entries.
void js_ClearAllTraps(ScriptContext* cx) { js_DropAllTraps(cx); }
void js_ClearAllWatchPoints(ScriptContext* cx) { js_UnwatchAll(cx); }
ScriptScopeProperty* js_WatchedProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id) {
  return js_WatchedPropertyOf(cx->runtime, obj, id);
}
void js_RemoveObjectWatchPoints(ScriptContext* cx, ScriptObject* obj) { js_UnwatchObject(cx, obj); }
// Recognises the setter that js_WatchProperty installs, whichever property it sits on.
bool js_IsWatchPointGetter(ScriptPropertyOp op) { return op == js_WatchedSetter; }

// ---- Frames and scripts -------------------------------------------------------

ScriptStackFrame* js_StepFrames(ScriptContext* cx, ScriptStackFrame** cursor) {
  // A null cursor starts at the innermost frame, and each call moves to the caller. After the
  // outermost frame the cursor is null again, so a caller must stop at the null result or the walk
  // starts over.
  ScriptStackFrame* fp = *cursor ? (*cursor)->down : cx->fp;
  *cursor = fp;
  return fp;
}

bool js_FrameIsNative(ScriptContext*, ScriptStackFrame* fp) { return fp->fun && fp->fun->call; }

void* js_FrameAnnotation(ScriptContext* cx, ScriptStackFrame* fp) {
  ScriptPrincipals* p = fp->script ? fp->script->principals : nullptr;
  // The annotation is given out only if the frame's script has principals whose callback confirms
  // the privileges. A frame without a script, principals or callback yields null, even when an
  // annotation is stored.
  if (p && p->globalPrivilegesEnabled && p->globalPrivilegesEnabled(cx, p)) return fp->annotation;
  return nullptr;
}

void js_StoreFrameAnnotation(ScriptContext*, ScriptStackFrame* fp, void* annotation) { fp->annotation = annotation; }

void* js_FramePrincipalArray(ScriptContext* cx, ScriptStackFrame* fp) {
  ScriptPrincipals* p = fp->script ? fp->script->principals : nullptr;
  if (!p || !p->getPrincipalArray) return nullptr;
  return p->getPrincipalArray(cx, p);
}

ScriptCode* js_FunctionScriptOf(ScriptContext*, ScriptFunction* fun) { return fun ? fun->script : nullptr; }
ScriptPrincipals* js_ScriptPrincipalsOf(ScriptContext*, ScriptCode* script) { return script->principals; }
const char* js_ScriptFileName(ScriptContext*, ScriptCode* script) { return script->filename; }
unsigned js_ScriptFirstLine(ScriptContext*, ScriptCode* script) { return script->lineno; }

unsigned js_ScriptLineSpan(ScriptContext*, ScriptCode* script) { return js_ScriptLineCount(script); }

unsigned js_ScriptLineOfPC(ScriptContext*, ScriptCode* script, uint8_t* pc) { return js_PCToLineNumber(script, pc); }

uint8_t* js_ScriptPCOfLine(ScriptContext*, ScriptCode* script, unsigned lineno) {
  return js_CodeOfLine(script, lineno);
}

void js_InstallScriptCreateHook(ScriptRuntime* rt, ScriptNewScriptHook hook, void* closure) {
  rt->newScriptHook = reinterpret_cast<void*>(hook);
  rt->newScriptHookData = closure;
}

void js_InstallScriptDestroyHook(ScriptRuntime* rt, ScriptDestroyScriptHook hook, void* closure) {
  rt->destroyScriptHook = reinterpret_cast<void*>(hook);
  rt->destroyScriptHookData = closure;
}

bool js_EvaluateInFrame(ScriptContext* cx, ScriptStackFrame* fp, const char* bytes, size_t length, const char* filename,
                        unsigned lineno, ScriptValue* rval) {
  // Must succeed before fp->scopeChain is read, as that chain serves both to compile and to run
  // the text.
  if (!js_SettleFrameScope(cx, fp)) return false;
  // The text is compiled under the frame's own principals, so it carries the same identity as the
  // code it is evaluated in.
  ScriptPrincipals* principals = fp->script ? fp->script->principals : nullptr;
  ScriptCode* script = js_CompileBytesWithPrincipals(cx, fp->scopeChain, principals, bytes, length, filename, lineno);
  if (!script) return false;
  bool ok = js_RunScriptFrame(cx, fp->scopeChain, script, fp->fun, fp, 1, rval);
  // The script exists only for this evaluation and is destroyed whether or not the run succeeded.
  js_DestroyCompiledScript(cx, script);
  return ok;
}

// ---- Properties ---------------------------------------------------------------

ScriptScopeProperty* js_StepProperties(ScriptObject* obj, ScriptScopeProperty** cursor) {
  // Works like js_StepFrames: null starts at the first property and null comes back at the end.
  // The record under the cursor must stay in the list between calls, since its next pointer leads
  // on.
  ScriptScopeProperty* prop = *cursor ? (*cursor)->next : js_ObjectScope(obj)->props;
  *cursor = prop;
  return prop;
}

bool js_DescribeProperty(ScriptContext*, ScriptObject* obj, ScriptScopeProperty* prop, ScriptPropertyDesc* pd) {
  // A record without symbols has no name left in the scope, so its id is reported as undefined.
  pd->id = prop->symbols ? js_IdToValue(js_SymbolId(prop->symbols)) : SCRIPT_VOID;
  pd->value = prop->slot < obj->map->nslots ? obj->slots[prop->slot] : SCRIPT_VOID;
  pd->flags = uint8_t(prop->attrs & (SCRIPT_PD_ENUMERATE | SCRIPT_PD_READONLY | SCRIPT_PD_PERMANENT));
  pd->spare = 0;
  bool arg = prop->getter == js_FrameArgGetter;
  bool var = prop->getter == js_FrameVarGetter;
  if (arg) pd->flags |= SCRIPT_PD_ARGUMENT;
  if (var) pd->flags |= SCRIPT_PD_VARIABLE;
  // For arguments and variables the property id is the integer index, and that is what slot
  // reports; for other properties it is 0, which only the flags tell apart from index 0.
  pd->slot = (arg || var) && js_IsInt(prop->id) ? uint16_t(js_ValueToInt(prop->id)) : 0;
  pd->alias = SCRIPT_VOID;
  if (!arg && !var && prop->aliased) {
    pd->flags |= SCRIPT_PD_ALIAS;
    pd->alias = js_IdToValue(js_SymbolId(js_PropertyName(prop, 1)));
  }
  return true;
}

void js_FreePropertyDescs(ScriptContext* cx, ScriptPropertyDescArray* pda) {
  // Only the first length rows are rooted, so length must be exact. The alias was rooted only for
  // rows with the alias flag, and the same test decides its removal here.
  for (uint32_t i = 0; i < pda->length; ++i) {
    ScriptPropertyDesc* pd = &pda->array[i];
    js_GCRootRemove(cx, &pd->id);
    js_GCRootRemove(cx, &pd->value);
    if (pd->flags & SCRIPT_PD_ALIAS) js_GCRootRemove(cx, &pd->alias);
  }
  js_ContextFree(cx, pda->array);
  pda->array = nullptr;
  pda->length = 0;
}

bool js_DescribeAllProperties(ScriptContext* cx, ScriptObject* obj, ScriptPropertyDescArray* pda) {
  pda->length = 0;
  pda->array = nullptr;
  const ScriptClass* cls = js_GetClass(obj);
  // The class's enumerate hook runs before the count, so properties it defines are included.
  // Classes flagged SCRIPT_CLASS_NEW_ENUMERATE skip this call.
  if (!(cls->flags & SCRIPT_CLASS_NEW_ENUMERATE) && cls->enumerate && !cls->enumerate(cx, obj)) return false;
  // A non-native object has no property list to walk; the call succeeds with an empty array, as it
  // does for an object without properties.
  if (!js_IsNative(obj)) return true;
  if (js_OwnsScope(obj) && !js_MaterializeElements(cx, js_ObjectScope(obj))) return false;
  uint32_t count = 0;
  for (ScriptScopeProperty* p = js_ObjectScope(obj)->props; p; p = p->next) ++count;
  if (count == 0) return true;
  auto* rows = static_cast<ScriptPropertyDesc*>(js_ContextAlloc(cx, count * sizeof(ScriptPropertyDesc)));
  if (!rows) return false;
  pda->array = rows;
  uint32_t i = 0;
  for (ScriptScopeProperty* p = js_ObjectScope(obj)->props; p && i < count; p = p->next, ++i) {
    ScriptPropertyDesc* pd = &rows[i];
    js_DescribeProperty(cx, obj, p, pd);
    bool ok = js_GCRootAdd(cx, &pd->id, "property descriptor id");
    if (ok && !js_GCRootAdd(cx, &pd->value, "property descriptor value")) {
      // A row that fails part way undoes its own roots, because length doesn't count it yet. If
      // row 2 fails, length is 2, and js_FreePropertyDescs unroots rows 0 and 1 and frees the
      // array.
      js_GCRootRemove(cx, &pd->id);
      ok = false;
    }
    if (ok && (pd->flags & SCRIPT_PD_ALIAS) && !js_GCRootAdd(cx, &pd->alias, "property descriptor alias")) {
      js_GCRootRemove(cx, &pd->id);
      js_GCRootRemove(cx, &pd->value);
      ok = false;
    }
    if (!ok) {
      js_FreePropertyDescs(cx, pda);
      return false;
    }
    // Raised only once all roots of the row are in place, which keeps the array fit for
    // js_FreePropertyDescs at every step.
    pda->length = i + 1;
  }
  return true;
}
