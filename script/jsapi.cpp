// The embedding interface (jsapi.h): thin, checked entry points over the
// engine's internal operations. Every failure is reported where it arises;
// operations that make objects clear the newborn-object root on failure so
// that half-made objects are collected.
#include "script/jsapi.h"

#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "script/jsatom.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdate.h"
#include "script/jsfunclass.h"
#include "script/jsfuse.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsmath.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsregexp.h"
#include "script/jsscan.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

namespace {

void clearNewborn(ScriptContext* cx) { cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr; }

ScriptAtom* atomOf(ScriptContext* cx, const char* name) { return js_AtomForBytes(cx, name, std::strlen(name), 0); }

ScriptAtom* atomOfChars(ScriptContext* cx, const ScriptChar* name, ptrdiff_t length) {
  // A negative length means that the name is zero-terminated and is measured here. Zero is a real
  // length and gives the empty name.
  size_t n = length < 0 ? js_WideLength(name) : size_t(length);
  return js_AtomForChars(cx, name, n, 0);
}

// A name's id: with SCRIPT_PROP_INDEX the "name" is an integer index in
// pointer form.
bool nameId(ScriptContext* cx, const char* name, unsigned attrs, ScriptPropertyId* idp) {
  // With the flag set the pointer is never read as text: the value 7 in pointer form gives index
  // 7, cut to 32 bits.
  if (attrs & SCRIPT_PROP_INDEX) {
    *idp = js_IntToId(int32_t(reinterpret_cast<intptr_t>(name)));
    return true;
  }
  ScriptAtom* atom = atomOf(cx, name);
  if (!atom) return false;
  *idp = js_IndexAtomToId(js_AtomToId(atom));
  return true;
}

bool idOfName(ScriptContext* cx, const char* name, ScriptPropertyId* idp) { return nameId(cx, name, 0, idp); }

bool idOfChars(ScriptContext* cx, const ScriptChar* name, ptrdiff_t length, ScriptPropertyId* idp) {
  ScriptAtom* atom = atomOfChars(cx, name, length);
  if (!atom) return false;
  *idp = js_IndexAtomToId(js_AtomToId(atom));
  return true;
}

bool defineId(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue value, ScriptPropertyOp getter,
              ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp) {
  // SCRIPT_PROP_INDEX only tells nameId how to read the name, so it is masked out before the
  // attributes go to the property.
  return js_DefineProperty(cx, obj, id, value, getter, setter, attrs & ~unsigned(SCRIPT_PROP_INDEX), propp);
}

bool defineWithTinyId(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, int8_t tinyid, ScriptValue value,
                      ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs) {
  // The property is defined under its real id, then the id inside the record is overwritten with
  // the tiny id. The scope still finds it by name, while code that reads prop->id sees the small
  // number; the attribute bit marks such records. On objects that are not native the property is
  // defined without a tiny id.
  ScriptScopeProperty* prop = nullptr;
  if (!defineId(cx, obj, id, value, getter, setter, attrs, &prop)) return false;
  if (js_IsNative(obj) && prop) {
    // A shaped record can be shared with other objects, so writing the tiny id into it would
    // change them too.
    assert(!prop->shaped);
    prop->id = js_IntValue(tinyid);
    prop->attrs |= SCRIPT_PROP_TINYIDHACK;
  }
  return true;
}

void dropProperty(ScriptContext* cx, ScriptObject* holder, ScriptScopeProperty* prop) {
  // Ends a lookup that found a record, and is to be called once the record is no longer used. A
  // null holder, a null record or an object kind without the hook is accepted.
  if (holder && prop && holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
}

bool lookupValue(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  // Takes the stored value from the record found, with no getter call here. A missing property is
  // no failure: *vp becomes void and the result is true. The value is read before the drop, since
  // the record must not be used after it.
  ScriptObject* holder = nullptr;
  ScriptScopeProperty* prop = nullptr;
  if (!obj->map->ops->lookupProperty(cx, obj, id, &holder, &prop)) return false;
  *vp = js_PropertyValueOf(cx, holder, prop);
  dropProperty(cx, holder, prop);
  return true;
}

bool deleteId(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* rval) {
  ScriptValue ignored;
  // A null rval means that the caller does not want the delete's result; the hook still gets a
  // place to write it.
  return obj->map->ops->deleteProperty(cx, obj, id, rval ? rval : &ignored);
}

const char* calleeName(ScriptValue* argv) {
  // The callee sits two slots before the first argument, so argv must be the argument vector of a
  // call and not a free-standing array.
  ScriptValue callee = argv[-2];
  if (js_IsObject(callee) && !js_IsNull(callee)) {
    ScriptObject* fobj = js_ValueToObject(callee);
    if (js_FunctionClassPtr && js_GetClass(fobj) == js_FunctionClassPtr)
      return js_FunctionNameText(static_cast<ScriptFunction*>(js_GetPrivate(fobj)));
  }
  return "anonymous";
}

ScriptObject* functionObjectOrReport(ScriptContext* cx, ScriptValue* vp) {
  // The helper works on the value by address. The false asks for a plain function;
  // js_ConstructorOfValue passes true instead.
  ScriptFunction* fun = js_ValueAsFunction(cx, vp, false);
  return fun ? fun->object : nullptr;
}

}  // namespace

// ---- Value conversion -------------------------------------------------------

bool js_UnpackArguments(ScriptContext* cx, unsigned argc, ScriptValue* argv, const char* format, ...) {
  // Each conversion letter takes the next argument and, except for '*', one output pointer from
  // the variable list. The letters s, S, f and o also write the converted value back into argv, so
  // the vector then refers to the string or object whose pointer was handed out. Outputs filled
  // before a failure stay filled.
  va_list ap;
  va_start(ap, format);
  bool optional = false;
  bool ok = true;
  unsigned i = 0;
  for (const char* f = format; ok && *f; ++f) {
    char c = *f;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '/') {
      // From here on missing arguments are accepted. With format "s/i" and one argument the string
      // is set, the loop stops at i == argc, and the caller's int32_t keeps what it held, so it
      // should be preset.
      optional = true;
      continue;
    }
    // The letter is checked before the argument count, so an unknown letter fails even when no
    // argument is left for it.
    if (!std::strchr("bcdIijusSfov*", c)) {
      js_ReportFailure(cx, "invalid format character %c", c);
      ok = false;
      break;
    }
    if (i == argc) {
      if (!optional) {
        // With format "ss" and argc 1 the second letter finds i == argc, and the text says that
        // more than 1 argument is required, in the singular.
        js_ReportFailure(cx, "%s requires more than %u argument%s", calleeName(argv), argc, argc == 1 ? "" : "s");
        ok = false;
      }
      break;
    }
    // The walk follows the format and not argc, so arguments beyond the last letter are ignored.
    ScriptValue* vp = &argv[i++];
    switch (c) {
      case 'b': ok = js_ToBoolean(cx, *vp, va_arg(ap, bool*)); break;
      case 'c': ok = js_ConvertToUint16(cx, *vp, va_arg(ap, uint16_t*)); break;
      case 'd': ok = js_ConvertToNumber(cx, *vp, va_arg(ap, double*)); break;
      case 'I': {
        double* dp = va_arg(ap, double*);
        ok = js_ConvertToNumber(cx, *vp, dp);
        // Cut only after a successful conversion, in place in the caller's double.
        if (ok) *dp = js_CutToInteger(*dp);
        break;
      }
      case 'i': ok = js_ConvertToInt32(cx, *vp, va_arg(ap, int32_t*)); break;
      case 'j': ok = js_ConvertToRoundedInt(cx, *vp, va_arg(ap, int32_t*)); break;
      case 'u': ok = js_ConvertToUint32(cx, *vp, va_arg(ap, uint32_t*)); break;
      case 's':
      case 'S': {
        ScriptString* str = js_ConvertToString(cx, *vp);
        if (!str) {
          ok = false;
          break;
        }
        *vp = js_StringValue(str);
        if (c == 'S') {
          *va_arg(ap, ScriptString**) = str;
        } else {
          // The bytes belong to the string, which now stands in argv, so the caller must not free
          // them.
          const char* bytes = js_GetByteForm(str);
          if (!bytes) {
            js_ReportNoMemory(cx);
            ok = false;
            break;
          }
          *va_arg(ap, const char**) = bytes;
        }
        break;
      }
      case 'f': {
        // Two results come from one argument: the function object goes back into argv, and the
        // caller gets the ScriptFunction held in that object's private slot.
        ScriptObject* fobj = functionObjectOrReport(cx, vp);
        if (!fobj) {
          ok = false;
          break;
        }
        *vp = js_ObjectValue(fobj);
        *va_arg(ap, ScriptFunction**) = static_cast<ScriptFunction*>(js_GetPrivate(fobj));
        break;
      }
      case 'o': {
        ScriptObject* obj = nullptr;
        ok = js_ToObject(cx, *vp, &obj);
        if (ok) {
          *vp = js_ObjectValue(obj);
          *va_arg(ap, ScriptObject**) = obj;
        }
        break;
      }
      case 'v': *va_arg(ap, ScriptValue*) = *vp; break;
      // Uses up one argument without converting it and takes no output pointer.
      case '*': break;
    }
  }
  va_end(ap);
  return ok;
}

bool js_CoerceValue(ScriptContext* cx, ScriptValue v, ScriptType type, ScriptValue* vp) {
  // The object, string and boolean cases leave *vp alone on failure. The function case stores v
  // there first, because its helper works on the value by address.
  switch (type) {
    case SCRIPT_TYPE_VOID: *vp = SCRIPT_VOID; return true;
    case SCRIPT_TYPE_OBJECT: {
      ScriptObject* obj = nullptr;
      if (!js_ToObject(cx, v, &obj)) return false;
      *vp = js_ObjectValue(obj);
      return true;
    }
    case SCRIPT_TYPE_FUNCTION: {
      *vp = v;
      ScriptObject* fobj = functionObjectOrReport(cx, vp);
      if (!fobj) return false;
      *vp = js_ObjectValue(fobj);
      return true;
    }
    case SCRIPT_TYPE_STRING: {
      ScriptString* str = js_ConvertToString(cx, v);
      if (!str) return false;
      *vp = js_StringValue(str);
      return true;
    }
    case SCRIPT_TYPE_NUMBER: {
      double d;
      return js_ConvertToNumber(cx, v, &d) && js_MakeDoubleValue(cx, d, vp);
    }
    case SCRIPT_TYPE_BOOLEAN: {
      bool b;
      if (!js_ToBoolean(cx, v, &b)) return false;
      *vp = js_BoolValue(b);
      return true;
    }
  }
  // The cases above all return, so only a value outside the handled types gets here.
  js_ReportFailure(cx, "unknown type %d", int(type));
  return false;
}

bool js_ValueAsObject(ScriptContext* cx, ScriptValue v, ScriptObject** objp) { return js_ToObject(cx, v, objp); }

// v is this function's own copy, so whatever the helper writes through its address does not reach
// the caller's value.
ScriptFunction* js_FunctionOfValue(ScriptContext* cx, ScriptValue v) { return js_ValueAsFunction(cx, &v, false); }
ScriptFunction* js_ConstructorOfValue(ScriptContext* cx, ScriptValue v) { return js_ValueAsFunction(cx, &v, true); }
ScriptString* js_ValueAsString(ScriptContext* cx, ScriptValue v) { return js_ConvertToString(cx, v); }
bool js_ValueAsNumber(ScriptContext* cx, ScriptValue v, double* dp) { return js_ConvertToNumber(cx, v, dp); }
bool js_ValueAsInt32(ScriptContext* cx, ScriptValue v, int32_t* ip) { return js_ConvertToInt32(cx, v, ip); }
bool js_ValueAsUint32(ScriptContext* cx, ScriptValue v, uint32_t* ip) { return js_ConvertToUint32(cx, v, ip); }
bool js_ValueAsRoundedInt32(ScriptContext* cx, ScriptValue v, int32_t* ip) { return js_ConvertToRoundedInt(cx, v, ip); }
bool js_ValueAsUint16(ScriptContext* cx, ScriptValue v, uint16_t* ip) { return js_ConvertToUint16(cx, v, ip); }
bool js_ValueTruth(ScriptContext* cx, ScriptValue v, bool* bp) { return js_ToBoolean(cx, v, bp); }
double* js_DoubleThing(ScriptContext* cx, double d) { return js_MakeDouble(cx, d); }
bool js_TaggedDouble(ScriptContext* cx, double d, ScriptValue* vp) { return js_MakeDoubleValue(cx, d, vp); }
bool js_TaggedNumber(ScriptContext* cx, double d, ScriptValue* vp) { return js_MakeNumberValue(cx, d, vp); }

bool js_ValueToPropertyId(ScriptContext* cx, ScriptValue v, ScriptPropertyId* idp) {
  // An integer value serves as its own id, with no atom made. Other values go through the atom of
  // their string form, and if that fails *idp is left unset.
  if (js_IsInt(v)) {
    *idp = v;
    return true;
  }
  ScriptAtom* atom = js_AtomForValueString(cx, v);
  if (!atom) return false;
  *idp = js_AtomToId(atom);
  return true;
}

bool js_PropertyIdToValue(ScriptContext*, ScriptPropertyId id, ScriptValue* vp) {
  *vp = js_IdToValue(id);
  return true;
}

// ---- Collector ---------------------------------------------------------------

ScriptCollectorCallback js_SetCollectorCallback(ScriptContext* cx, ScriptCollectorCallback cb) {
  // The callback is kept by the runtime, so setting it through one context affects collections for
  // the whole runtime.
  return js_SetCollectorCallback(cx->runtime, cb);
}

// Takes a vector from js_ListIds; the count in element 0 is part of the same block.
void js_FreeIdVector(ScriptContext* cx, ScriptPropertyId* ids) { js_ContextFree(cx, ids); }

// ---- Classes and objects -----------------------------------------------------

namespace {

bool defineGlobalNumber(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue v) {
  ScriptAtom* atom = atomOf(cx, name);
  return atom && js_DefineProperty(cx, obj, js_AtomToId(atom), v, nullptr, nullptr, 0, nullptr);
}

// The row with the null name ends the table. js_AddFunctionTable runs until it meets that row, so
// new rows go above it.
const ScriptFunctionSpec kNumberMethods[] = {
    {"toSource", js_num_toSource, 0, 0, 0},
    {"toString", js_num_toString, 0, 0, 0},
    {"valueOf", js_num_valueOf, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

const ScriptFunctionSpec kNumberFunctions[] = {
    {"isNaN", js_num_isNaN, 1, 0, 0},
    {"isFinite", js_num_isFinite, 1, 0, 0},
    {"parseFloat", js_num_parseFloat, 1, 0, 0},
    {"parseInt", js_num_parseInt, 2, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

ScriptObject* setUpNumberClass(ScriptContext* cx, ScriptObject* obj) {
  // js_InstallStandardClasses has already called js_SetUpNumberValues, so that call has to accept
  // being repeated. It stays first here because the two globals take their values from the
  // runtime.
  if (!js_SetUpNumberValues(cx) || !js_AddFunctionTable(cx, obj, kNumberFunctions) ||
      !defineGlobalNumber(cx, obj, "NaN", js_RuntimeNaN(cx)) ||
      !defineGlobalNumber(cx, obj, "Infinity", js_RuntimePosInfinity(cx)))
    return nullptr;
  ScriptObject* proto =
      js_SetUpClass(cx, obj, nullptr, &js_NumberClass, js_Number, 1, nullptr, kNumberMethods, nullptr, nullptr);
  if (!proto) return nullptr;
  // The prototype is itself a Number object and holds the number 0.
  proto->slots[SCRIPT_SLOT_PRIVATE] = js_IntValue(0);
  ScriptValue ctorv;
  // js_SetUpClass returns the prototype and not the constructor, so the constructor is fetched
  // back through the link made there. The constants are then defined on the constructor, as
  // properties of Number itself.
  if (!js_GetProperty(cx, proto, js_AtomToId(cx->runtime->atomState.constructorAtom), &ctorv)) return nullptr;
  ScriptObject* ctor = js_ValueToObject(ctorv);
  for (const ScriptNumberConstant& k : js_NumberConstants) {
    ScriptValue v;
    if (!js_MakeNumberValue(cx, k.value, &v)) return nullptr;
    // Share the runtime's locked NaN and infinities.
    if (std::isnan(k.value)) v = js_RuntimeNaN(cx);
    else if (std::isinf(k.value)) v = k.value > 0 ? js_RuntimePosInfinity(cx) : js_RuntimeNegInfinity(cx);
    ScriptAtom* atom = atomOf(cx, k.name);
    if (!atom || !js_DefineProperty(cx, ctor, js_AtomToId(atom), v, nullptr, nullptr, k.attrs, nullptr)) return nullptr;
  }
  return proto;
}

}  // namespace

bool js_InstallStandardClasses(ScriptContext* cx, ScriptObject* obj) {
  // The first object given becomes the context's global; a later call with another object leaves
  // that choice alone.
  if (!cx->globalObject) cx->globalObject = obj;
  // Defines a global named after the void type and holding the void value.
  if (!js_DefineProperty(cx, obj, js_AtomToId(cx->runtime->atomState.typeAtoms[SCRIPT_TYPE_VOID]), SCRIPT_VOID, nullptr,
                         nullptr, 0, nullptr))
    return false;
  if (!js_SetUpNumberValues(cx)) return false;
  // Made once per runtime and created with a lock; later calls find it here. js_NewCopiedString
  // and js_NewCopiedWideString hand it out for null text.
  if (!cx->runtime->emptyString) {
    ScriptString* empty = js_MakeStringFromBytes(cx, "", 0, SCRIPT_GC_LOCK1);
    if (!empty) return false;
    cx->runtime->emptyString = empty;
  }
  // The order matters from here: Function, then Object, then the prototype links between them,
  // which cannot be set until both prototypes exist. A failure returns false and leaves the
  // classes set up so far in place.
  ScriptObject* funProto = js_SetUpFunctionClass(cx, obj);
  if (!funProto) return false;
  ScriptObject* objProto = js_SetUpObjectClass(cx, obj);
  if (!objProto) return false;
  if (!js_SetObjPrototype(cx, funProto, objProto)) return false;
  // A global without a prototype gets Object.prototype. The obj != objProto test keeps an object
  // from becoming its own prototype, which would make a walk up the chain endless.
  if (!js_GetProto(obj) && obj != objProto && !js_SetObjPrototype(cx, obj, objProto)) return false;
  // The Function constructor was made before Object.prototype existed.
  ScriptValue fv;
  if (js_FindGlobalName(cx, "Function", &fv) && js_IsObject(fv) && !js_IsNull(fv) && !js_GetProto(js_ValueToObject(fv)))
    js_SetObjPrototype(cx, js_ValueToObject(fv), funProto);
  ScriptObject* arrayProto = js_SetUpArrayClass(cx, obj);
  // The call classes take the Array prototype as an argument, so Array has to be set up first.
  if (!arrayProto || !js_SetUpCallClasses(cx, obj, arrayProto) || !js_SetUpBooleanClass(cx, obj)) return false;
  if (!js_SetUpMathClass(cx, obj)) return false;
  if (!setUpNumberClass(cx, obj) || !js_SetUpStringClass(cx, obj) || !js_SetUpRegExpClass(cx, obj) ||
      !js_SetUpScriptClass(cx, obj))
    return false;
  if (!js_SetUpDateClass(cx, obj)) return false;
  return true;
}

ScriptObject* js_SetUpClass(ScriptContext* cx, ScriptObject* obj, ScriptObject* parentProto, const ScriptClass* cls,
                            ScriptNative ctor, unsigned nargs, const ScriptPropertySpec* ps,
                            const ScriptFunctionSpec* fs, const ScriptPropertySpec* staticPs,
                            const ScriptFunctionSpec* staticFs) {
  // The result is the class prototype, or null. A failure after the prototype is in place takes
  // the class name out of obj again, so no half-built class can be reached by name.
  ScriptAtom* atom = atomOf(cx, cls->name);
  if (!atom) return nullptr;
  // Without a parent prototype the Object prototype is the parent (the
  // Object class itself gets none); the by-name default of object making
  // would otherwise pick an earlier class of the same name.
  if (!parentProto && std::strcmp(cls->name, "Object") != 0 && !js_ClassPrototypeByName(cx, "Object", &parentProto))
    return nullptr;
  ScriptObject* proto = js_MakeObject(cx, cls, parentProto, obj);
  if (!proto) return nullptr;
  // parentProto is still null for the Object class itself, or if no Object prototype was found.
  // Making the object may have picked a prototype by class name, so it is set back to none.
  if (!parentProto && !js_SetObjPrototype(cx, proto, nullptr)) {
    clearNewborn(cx);
    return nullptr;
  }
  ScriptObject* ctorObj;
  if (ctor) {
    ScriptFunction* fun = js_BindFunction(cx, obj, atom, ctor, nargs, 0);
    if (!fun) goto bad;
    ctorObj = fun->object;
    // This link is what setUpNumberClass and js_ObjConstructor read back as the constructor
    // property. It is made read-only and permanent.
    if (!js_LinkConstructor(cx, ctorObj, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT)) goto bad;
    // True when the class being set up is the class of function objects. The constructor is then
    // an instance of its own class and has to inherit from the new prototype.
    if (js_GetClass(ctorObj) == cls && !js_SetObjPrototype(cx, ctorObj, proto)) goto bad;
  } else {
    if (!js_DefineProperty(cx, obj, js_AtomToId(atom), js_ObjectValue(proto), nullptr, nullptr, 0, nullptr)) goto bad;
    // Without a constructor the class name refers to the prototype, and the static tables below
    // land on it too.
    ctorObj = proto;
  }
  if ((ps && !js_AddPropertyTable(cx, proto, ps)) || (fs && !js_AddFunctionTable(cx, proto, fs)) ||
      (staticPs && !js_AddPropertyTable(cx, ctorObj, staticPs)) ||
      (staticFs && !js_AddFunctionTable(cx, ctorObj, staticFs)))
    goto bad;
  return proto;
bad:
  // The jumps arrive both before and after the name was defined, so the delete may find nothing;
  // its result is ignored.
  deleteId(cx, obj, js_AtomToId(atom), nullptr);
  clearNewborn(cx);
  return nullptr;
}

const ScriptClass* js_ObjClassRecord(ScriptObject* obj) { return js_GetClass(obj); }

void* js_PrivateOf(ScriptContext*, ScriptObject* obj) {
  ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
  // A private pointer is stored with its low bit set. A void slot, or a value with that bit clear,
  // therefore holds no private data and gives null.
  if (js_IsVoid(v) || !(v & 1)) return nullptr;
  return js_ValueToPrivate(v);
}

bool js_AttachPrivate(ScriptContext*, ScriptObject* obj, void* data) {
  js_SetPrivate(obj, data);
  return true;
}

void* js_PrivateIfInstance(ScriptContext* cx, ScriptObject* obj, const ScriptClass* cls, ScriptValue* argv) {
  // Null means either that the class did not match or that the object has no private data. A
  // caller that must tell these apart has to check the class itself.
  if (!js_CheckClassOf(cx, obj, cls, argv)) return nullptr;
  return js_PrivateOf(cx, obj);
}

ScriptObject* js_ObjPrototype(ScriptContext*, ScriptObject* obj) {
  ScriptObject* p = js_GetProto(obj);
  // Callers go on to use map->ops on the result, so an object without a map is treated as no
  // prototype.
  return p && p->map ? p : nullptr;
}

bool js_SetObjPrototype(ScriptContext* cx, ScriptObject* obj, ScriptObject* proto) {
  // A scope shared with the old prototype would keep showing its
  // properties.
  if (obj->map->ops->newObjectMap == js_NativeNewMap && !js_OwnScope(cx, obj)) return false;
  // A null proto is allowed and ends the chain; js_SetUpClass relies on this for the Object class.
  obj->slots[SCRIPT_SLOT_PROTO] = js_ObjectValue(proto);
  // Cached lookups may have gone through the old prototype chain, so they are thrown away once the
  // slot has changed.
  js_ClearPropertyCache(cx);
  return true;
}

ScriptObject* js_ObjParent(ScriptContext*, ScriptObject* obj) {
  ScriptObject* p = js_GetParent(obj);
  return p && p->map ? p : nullptr;
}

bool js_SetObjParent(ScriptContext*, ScriptObject* obj, ScriptObject* parent) {
  obj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(parent);
  return true;
}

ScriptObject* js_ObjConstructor(ScriptContext* cx, ScriptObject* obj) {
  ScriptValue v;
  // An inherited constructor counts, since the property is read through js_GetProperty. A value
  // that is not a function object, null included, is reported as a missing constructor.
  if (!js_GetProperty(cx, obj, js_AtomToId(cx->runtime->atomState.constructorAtom), &v)) return nullptr;
  if (!js_IsObject(v) || js_IsNull(v) || !js_FunctionClassPtr ||
      js_GetClass(js_ValueToObject(v)) != js_FunctionClassPtr) {
    js_ReportFailure(cx, "%s has no constructor", js_GetClass(obj)->name);
    return nullptr;
  }
  return js_ValueToObject(v);
}

ScriptObject* js_CreateObject(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent) {
  return js_MakeObject(cx, cls, proto, parent);
}

ScriptObject* js_CreateByConstructor(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto,
                                     ScriptObject* parent) {
  return js_ConstructByClass(cx, cls, proto, parent);
}

ScriptObject* js_AddChildObject(ScriptContext* cx, ScriptObject* obj, const char* name, const ScriptClass* cls,
                                ScriptObject* proto, unsigned attrs) {
  // The child gets obj as its parent, and the property defined next is what makes it reachable
  // from obj. The name may be an index in pointer form if attrs says so.
  ScriptObject* child = js_MakeObject(cx, cls, proto, obj);
  if (!child) return nullptr;
  if (!js_DefineByName(cx, obj, name, js_ObjectValue(child), nullptr, nullptr, attrs, nullptr)) {
    clearNewborn(cx);
    return nullptr;
  }
  return child;
}

bool js_AddConstantTable(ScriptContext* cx, ScriptObject* obj, const ScriptConstantSpec* cs) {
  for (; cs->name; ++cs) {
    ScriptValue v;
    if (!js_MakeNumberValue(cx, cs->value, &v)) return false;
    // Zero in the table means the default, read-only and permanent, so a row cannot ask for a
    // constant without attributes.
    unsigned attrs = cs->attrs ? cs->attrs : (SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT);
    if (!js_DefineByName(cx, obj, cs->name, v, nullptr, nullptr, attrs, nullptr)) return false;
  }
  return true;
}

bool js_AddPropertyTable(ScriptContext* cx, ScriptObject* obj, const ScriptPropertySpec* ps) {
  // Values start as void, and a row's getter and setter are expected to supply the behaviour. A
  // name may be an index in pointer form, but index 0 would be a null pointer and end the table.
  // Rows added before a failure stay on the object.
  for (; ps->name; ++ps)
    if (!js_PutPropertyWithTinyId(cx, obj, ps->name, ps->tinyid, SCRIPT_VOID, ps->getter, ps->setter, ps->attrs))
      return false;
  return true;
}

bool js_AddFunctionTable(ScriptContext* cx, ScriptObject* obj, const ScriptFunctionSpec* fs) {
  for (; fs->name; ++fs) {
    ScriptFunction* fun = js_PutFunction(cx, obj, fs->name, fs->call, fs->nargs, fs->flags);
    if (!fun) return false;
    // js_PutFunction has no parameter for this field, so it is filled in once the function exists.
    fun->extra = fs->extra;
  }
  return true;
}

void js_ClearProperties(ScriptContext* cx, ScriptObject* obj) {
  // The code below works on a native object's scope, so other kinds of object are left as they
  // are.
  if (!js_IsNative(obj)) return;
  // A shape may serve several objects. The object gets a scope of its own first, since clearing
  // the shared one would empty the others as well. If that fails, nothing is cleared.
  if (js_IsShape(js_ObjectScope(obj)) && !js_OwnScope(cx, obj)) return;
  ScriptScope* scope = js_ObjectScope(obj);
  // A scope that belongs to another object, such as the prototype, means that obj has no
  // properties of its own to clear.
  if (scope->object != obj) return;
  js_ClearPropertyCache(cx);
  js_SymbolOps(scope)->clear(cx, scope);
  js_FreeElements(cx, scope);
  // Slots below freeslot are reserved. A class with private data keeps one more, so new properties
  // start at slot 4 instead of 3 and cannot overwrite the private value.
  scope->map.freeslot = (js_GetClass(obj)->flags & SCRIPT_CLASS_HAS_PRIVATE) ? 4 : 3;
}

ScriptPropertyId* js_ListIds(ScriptContext* cx, ScriptObject* obj) {
  // The result is one block with the count in element 0 and the ids from element 1 on: two
  // properties give {2, id, id}. INIT yields the enumeration state and the expected count, NEXT
  // runs until the state turns zero, and DESTROY is needed where the enumeration is left early.
  // The caller releases the block with js_FreeIdVector.
  ScriptValue state = 0;
  ScriptPropertyId countId = js_IntValue(0);
  if (!obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_INIT, &state, &countId)) return nullptr;
  // A count that is not an integer is taken as 0, which leads to the empty list below.
  uint32_t count = js_IsInt(countId) ? uint32_t(js_ValueToInt(countId)) : 0;
  ScriptPropertyId* ids = js_NewIdVector(cx, count);
  if (!ids) {
    obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
    return nullptr;
  }
  if (count == 0) {
    // NEXT will not run for an empty list, so the state is destroyed here.
    obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
    return ids;
  }
  uint32_t n = 0;
  while (state) {
    ScriptPropertyId id;
    if (!obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_NEXT, &state, &id)) {
      if (state) obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
      js_ContextFree(cx, ids);
      return nullptr;
    }
    // A state of zero after NEXT means the end, and id then holds no further property.
    if (!state) break;
    if (n == count) {
      // The object grew while being listed: keep what was counted.
      obj->map->ops->enumerate(cx, obj, SCRIPT_ENUMERATE_DESTROY, &state, nullptr);
      break;
    }
    ids[1 + n++] = id;
  }
  // Fewer ids may have come than INIT announced, so the count is taken from what was stored.
  ids[0] = n;
  return ids;
}

bool js_CheckAccessOf(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptAccessMode mode, ScriptValue* vp,
                      unsigned* attrsp) {
  return obj->map->ops->checkAccess(cx, obj, id, mode, vp, attrsp);
}

// Compares the class record itself, so an object that merely inherits from an array is not one.
bool js_IsArray(ScriptContext*, ScriptObject* obj) { return js_GetClass(obj) == &js_ArrayClass; }

ScriptObject* js_MakeArray(ScriptContext* cx, uint32_t length, ScriptValue* vector) {
  return js_NewArray(cx, length, vector);
}

bool js_ReadArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp) {
  return js_ArrayLength(cx, obj, lengthp);
}

bool js_PutArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t length) {
  return js_WriteArrayLength(cx, obj, length);
}

bool js_QueryArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp) {
  return js_ProbeArrayLength(cx, obj, lengthp);
}

// ---- Properties --------------------------------------------------------------

bool js_DefineByName(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue value, ScriptPropertyOp getter,
                     ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp) {
  // attrs is used twice: nameId looks at SCRIPT_PROP_INDEX to learn whether name is text, and
  // defineId masks that bit out again. propp may be null, as js_PutNamedProperty passes it.
  ScriptPropertyId id;
  return nameId(cx, name, attrs, &id) && defineId(cx, obj, id, value, getter, setter, attrs, propp);
}

bool js_DefineByChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue value,
                      ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp) {
  // A wide name is always text. SCRIPT_PROP_INDEX in attrs does not turn it into an index here;
  // defineId just masks the bit out.
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && defineId(cx, obj, id, value, getter, setter, attrs, propp);
}

bool js_PutNamedProperty(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue value,
                         ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs) {
  return js_DefineByName(cx, obj, name, value, getter, setter, attrs, nullptr);
}

bool js_PutCharsProperty(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                         ScriptValue value, ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs) {
  return js_DefineByChars(cx, obj, name, length, value, getter, setter, attrs, nullptr);
}

bool js_PutElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue value, ScriptPropertyOp getter,
                   ScriptPropertyOp setter, unsigned attrs) {
  return defineId(cx, obj, js_IntToId(index), value, getter, setter, attrs, nullptr);
}

bool js_PutPropertyWithTinyId(ScriptContext* cx, ScriptObject* obj, const char* name, int8_t tinyid, ScriptValue value,
                              ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs) {
  ScriptPropertyId id;
  // The tiny id is attached only after the define has succeeded. Since nameId sees attrs, table
  // rows with an index in pointer form work here as well.
  return nameId(cx, name, attrs, &id) && defineWithTinyId(cx, obj, id, tinyid, value, getter, setter, attrs);
}

bool js_PutCharsPropertyWithTinyId(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                                   int8_t tinyid, ScriptValue value, ScriptPropertyOp getter, ScriptPropertyOp setter,
                                   unsigned attrs) {
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && defineWithTinyId(cx, obj, id, tinyid, value, getter, setter, attrs);
}

namespace {

bool aliasId(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptPropertyId aliasIdValue,
             const char* aliasText, long aliasIndex, bool byIndex) {
  // An alias is a second symbol for the same property record, so both names share one slot, one
  // getter and setter, and one set of attributes. The property must exist already and be the
  // object's own; an inherited one is refused with a report that names the holder's class.
  ScriptAtom* atom = atomOf(cx, name);
  if (!atom) return false;
  ScriptObject* holder = nullptr;
  ScriptScopeProperty* prop = nullptr;
  if (!obj->map->ops->lookupProperty(cx, obj, js_AtomToId(atom), &holder, &prop)) return false;
  if (!prop) {
    js_ReportNotDefined(cx, name);
    return false;
  }
  bool ok = false;
  if (holder == obj && js_IsNative(obj)) {
    // Noted before js_OwnScope runs, because afterwards the object no longer has the shape and the
    // test could not tell.
    bool shaped = js_IsShape(js_ObjectScope(obj));
    ScriptScope* scope = js_OwnScope(cx, obj);
    if (scope && shaped) {
      // The record found was the shape's: name the object's own copy.
      ScriptPropertyId pid = js_AtomToId(atom);
      ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, pid, js_PropertyIdHash(pid));
      prop = sym ? js_SymbolProperty(sym) : nullptr;
    }
    // A null scope, a missing record or a failed add leaves ok false; the record is dropped below
    // in each case.
    ok = scope && prop && js_SymbolOps(scope)->add(cx, scope, aliasIdValue, prop) != nullptr;
  } else if (byIndex) {
    // An alias given as an index is printed as a number; js_MakeElementAlias has no text to pass
    // and sends null.
    js_ReportFailure(cx, "can't alias %ld to %s in class %s", aliasIndex, name, js_GetClass(holder)->name);
  } else {
    js_ReportFailure(cx, "can't alias %s to %s in class %s", aliasText, name, js_GetClass(holder)->name);
  }
  dropProperty(cx, holder, prop);
  return ok;
}

}  // namespace

bool js_MakePropertyAlias(ScriptContext* cx, ScriptObject* obj, const char* name, const char* alias) {
  ScriptAtom* a = atomOf(cx, alias);
  return a && aliasId(cx, obj, name, js_AtomToId(a), alias, 0, false);
}

bool js_MakeElementAlias(ScriptContext* cx, ScriptObject* obj, const char* name, int32_t alias) {
  return aliasId(cx, obj, name, js_IntToId(alias), nullptr, alias, true);
}

bool js_LookupNamed(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* vp) {
  // A missing property gives void and success. The value comes from the record, whereas
  // js_GetNamed goes through js_GetProperty.
  ScriptPropertyId id;
  return idOfName(cx, name, &id) && lookupValue(cx, obj, id, vp);
}

bool js_LookupChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue* vp) {
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && lookupValue(cx, obj, id, vp);
}

bool js_FindElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* vp) {
  return lookupValue(cx, obj, js_IntToId(index), vp);
}

bool js_GetNamed(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* vp) {
  ScriptPropertyId id;
  return idOfName(cx, name, &id) && js_GetProperty(cx, obj, id, vp);
}

bool js_GetChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue* vp) {
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && js_GetProperty(cx, obj, id, vp);
}

bool js_ReadElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* vp) {
  return js_GetProperty(cx, obj, js_IntToId(index), vp);
}

bool js_SetNamed(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* vp) {
  ScriptPropertyId id;
  return idOfName(cx, name, &id) && js_SetProperty(cx, obj, id, vp);
}

bool js_SetChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length, ScriptValue* vp) {
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && js_SetProperty(cx, obj, id, vp);
}

bool js_WriteElement(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* vp) {
  return js_SetProperty(cx, obj, js_IntToId(index), vp);
}

bool js_DeleteNamed(ScriptContext* cx, ScriptObject* obj, const char* name) {
  // The delete's own result value is thrown away; js_DeleteNamedResult hands it back.
  return js_DeleteNamedResult(cx, obj, name, nullptr);
}

bool js_RemoveElement(ScriptContext* cx, ScriptObject* obj, int32_t index) {
  return deleteId(cx, obj, js_IntToId(index), nullptr);
}

bool js_DeleteNamedResult(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue* rval) {
  ScriptPropertyId id;
  return idOfName(cx, name, &id) && deleteId(cx, obj, id, rval);
}

bool js_DeleteCharsResult(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                          ScriptValue* rval) {
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && deleteId(cx, obj, id, rval);
}

bool js_DeleteElementResult(ScriptContext* cx, ScriptObject* obj, int32_t index, ScriptValue* rval) {
  return deleteId(cx, obj, js_IntToId(index), rval);
}

namespace {

bool namedAttributes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned* attrsp, bool* foundp, bool set) {
  ScriptPropertyId id;
  // One body serves both directions: with set the attributes in *attrsp are applied to the
  // property, otherwise they are read into it. The return value tells only whether the work went
  // through; *foundp tells whether the property was there.
  if (!idOfName(cx, name, &id)) return false;
  ScriptObject* holder = nullptr;
  ScriptScopeProperty* prop = nullptr;
  if (!obj->map->ops->lookupProperty(cx, obj, id, &holder, &prop)) return false;
  // An inherited property counts as not found, since its attributes belong to the holder. This is
  // still a success: a read gives 0 and a write changes nothing. A record found on the holder has
  // to be dropped all the same.
  if (!prop || holder != obj) {
    *foundp = false;
    if (!set) *attrsp = 0;
    dropProperty(cx, holder, prop);
    return true;
  }
  *foundp = true;
  bool ok = set ? obj->map->ops->setAttributes(cx, obj, id, prop, attrsp)
                : obj->map->ops->getAttributes(cx, obj, id, prop, attrsp);
  dropProperty(cx, holder, prop);
  return ok;
}

}  // namespace

bool js_NamedAttributes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned* attrsp, bool* foundp) {
  return namedAttributes(cx, obj, name, attrsp, foundp, false);
}

bool js_SetNamedAttributes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned attrs, bool* foundp) {
  // The address is that of this function's own parameter, so a change made through it stays here.
  return namedAttributes(cx, obj, name, &attrs, foundp, true);
}

bool js_LookupNamedProperty(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptObject** objp,
                            ScriptScopeProperty** propp) {
  // The record goes to the caller without being dropped, so the caller has to release it through
  // the holder's dropProperty hook when done. A null *propp means that there is no such property.
  ScriptPropertyId id;
  return idOfName(cx, name, &id) && obj->map->ops->lookupProperty(cx, obj, id, objp, propp);
}

bool js_LookupCharsProperty(ScriptContext* cx, ScriptObject* obj, const ScriptChar* name, ptrdiff_t length,
                            ScriptObject** objp, ScriptScopeProperty** propp) {
  ScriptPropertyId id;
  return idOfChars(cx, name, length, &id) && obj->map->ops->lookupProperty(cx, obj, id, objp, propp);
}

ScriptValue js_PropertyValueOf(ScriptContext*, ScriptObject* holder, ScriptScopeProperty* prop) {
  // Void stands for a missing property as well as for one whose value is void; callers that need
  // the difference must look at the record.
  if (!prop) return SCRIPT_VOID;
  // A slot at or beyond nslots has no storage in the holder, so it gives void instead of a read
  // past the slots.
  if (js_IsNative(holder))
    return prop->slot < js_ObjectScope(holder)->map.nslots ? holder->slots[prop->slot] : SCRIPT_VOID;
  // For other kinds of object the value is not read from the record, so true says only that the
  // property exists.
  return SCRIPT_TRUE;
}

// ---- Functions, scripts and evaluation ---------------------------------------

ScriptFunction* js_NewNativeFunction(ScriptContext* cx, ScriptNative native, unsigned nargs, unsigned flags,
                                     ScriptObject* parent, const char* name) {
  // The name is optional, and null makes a function without an atom. No property is defined here,
  // unlike in js_PutFunction, so the caller has to keep the function object reachable.
  ScriptAtom* atom = nullptr;
  if (name && !(atom = atomOf(cx, name))) return nullptr;
  ScriptFunction* fun = js_MakeFunction(cx, nullptr, native, nargs, flags, parent, atom);
  if (!fun) clearNewborn(cx);
  return fun;
}

ScriptObject* js_CopyFunctionObject(ScriptContext* cx, ScriptObject* funobj, ScriptObject* parent) {
  if (!js_FunctionClassPtr || js_GetClass(funobj) != js_FunctionClassPtr) return nullptr;
  // The original becomes the clone's prototype, so properties set on it show through the clone.
  ScriptObject* clone = js_MakeObject(cx, js_GetClass(funobj), funobj, parent);
  if (!clone) return nullptr;
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(funobj));
  clone->slots[SCRIPT_SLOT_PRIVATE] = funobj->slots[SCRIPT_SLOT_PRIVATE];
  // Both objects now refer to one ScriptFunction, so its count goes up. Without this, releasing
  // one object could free the record while the other still uses it.
  if (fun) fun->nrefs++;
  return clone;
}

ScriptObject* js_FunctionObjectOf(ScriptFunction* fun) { return fun->object; }

ScriptFunction* js_PutFunction(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptNative native,
                               unsigned nargs, unsigned flags) {
  ScriptAtom* atom = atomOf(cx, name);
  if (!atom) return nullptr;
  ScriptFunction* fun = js_MakeFunction(cx, nullptr, native, nargs, flags, obj, atom);
  if (!fun) return nullptr;
  // The flags went into the function; the property itself is defined without attributes. obj is
  // also the function's parent.
  if (!js_DefineProperty(cx, obj, js_AtomToId(atom), js_ObjectValue(fun->object), nullptr, nullptr, 0, nullptr))
    return nullptr;
  return fun;
}

namespace {

// Widened source that frees itself.
struct WideSource {
  ScriptContext* cx;
  ScriptChar* chars;
  // chars is null if the widening failed, so users test it first. The struct must not be copied,
  // or both copies would free the same block.
  WideSource(ScriptContext* c, const char* bytes, size_t length) : cx(c), chars(js_WidenBytes(c, bytes, length)) {}
  ~WideSource() {
    if (chars) js_ContextFree(cx, chars);
  }
};

}  // namespace

ScriptCode* js_CompileBytes(ScriptContext* cx, ScriptObject* obj, const char* bytes, size_t length,
                            const char* filename, unsigned lineno) {
  return js_CompileBytesWithPrincipals(cx, obj, nullptr, bytes, length, filename, lineno);
}

ScriptCode* js_CompileChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* chars, size_t length,
                            const char* filename, unsigned lineno) {
  return js_CompileCharsWithPrincipals(cx, obj, nullptr, chars, length, filename, lineno);
}

ScriptCode* js_CompileBytesWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                          const char* bytes, size_t length, const char* filename, unsigned lineno) {
  // The wide copy is freed on return, so the compiled script must not keep pointers into it. The
  // length is passed on unchanged because one byte becomes one character.
  WideSource src(cx, bytes, length);
  if (!src.chars) return nullptr;
  return js_CompileCharsWithPrincipals(cx, obj, principals, src.chars, length, filename, lineno);
}

ScriptCode* js_CompileCharsWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                          const ScriptChar* chars, size_t length, const char* filename,
                                          unsigned lineno) {
  return js_CompileScriptChars(cx, obj, chars, length, filename, lineno, principals);
}

ScriptFunction* js_CompileFunctionBytes(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned nargs,
                                        const char** argnames, const char* body, size_t length, const char* filename,
                                        unsigned lineno) {
  return js_CompileFunctionBytesWithPrincipals(cx, obj, nullptr, name, nargs, argnames, body, length, filename, lineno);
}

ScriptFunction* js_CompileFunctionChars(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned nargs,
                                        const char** argnames, const ScriptChar* body, size_t length,
                                        const char* filename, unsigned lineno) {
  return js_CompileFunctionCharsWithPrincipals(cx, obj, nullptr, name, nargs, argnames, body, length, filename, lineno);
}

ScriptFunction* js_CompileFunctionBytesWithPrincipals(ScriptContext* cx, ScriptObject* obj,
                                                      ScriptPrincipals* principals, const char* name, unsigned nargs,
                                                      const char** argnames, const char* body, size_t length,
                                                      const char* filename, unsigned lineno) {
  WideSource src(cx, body, length);
  if (!src.chars) return nullptr;
  return js_CompileFunctionCharsWithPrincipals(cx, obj, principals, name, nargs, argnames, src.chars, length, filename,
                                               lineno);
}

ScriptFunction* js_CompileFunctionCharsWithPrincipals(ScriptContext* cx, ScriptObject* obj,
                                                      ScriptPrincipals* principals, const char* name, unsigned nargs,
                                                      const char** argnames, const ScriptChar* body, size_t length,
                                                      const char* filename, unsigned lineno) {
  // The function is bound in obj first, then gets its parameters, then its body. name must not be
  // null, since its length is taken at once.
  ScriptAtom* atom = atomOf(cx, name);
  if (!atom) return nullptr;
  // Marks the temporary pool so that one release below gives back what the compile took from it,
  // after success and failure alike.
  ArenaMark mark = js_ArenaMark(&cx->tempPool);
  // Bound with no native and a parameter count of 0: the body comes from the text, and the
  // parameters are added one at a time.
  ScriptFunction* fun = js_BindFunction(cx, obj, atom, nullptr, 0, 0);
  bool ok = fun != nullptr;
  // Parameters are declared before the body is compiled, so that names in the body can refer to
  // them. The first failure ends the loop.
  for (unsigned i = 0; ok && i < nargs; ++i) {
    ScriptAtom* arg = atomOf(cx, argnames[i]);
    ok = arg && js_DefineFormalParameter(cx, fun, arg);
  }
  if (ok) {
    ScriptScanner* ts = js_StartScanner(cx, body, length, filename, lineno, principals);
    ok = ts != nullptr;
    if (ok) {
      ok = js_CompileFunctionText(cx, ts, fun);
      // Runs whether or not the compile succeeded, and before the pool behind it is released.
      js_EndScanner(cx, ts);
    }
  }
  js_ArenaRelease(&cx->tempPool, mark);
  if (!ok) {
    // The name was bound before the body was known to compile, so it is removed again; otherwise
    // obj would keep a function without a usable body.
    deleteId(cx, obj, js_AtomToId(atom), nullptr);
    clearNewborn(cx);
    return nullptr;
  }
  return fun;
}

ScriptObject* js_MakeScriptObject(ScriptContext* cx, ScriptCode* script) {
  ScriptObject* obj = js_MakeObject(cx, &js_ScriptClass, nullptr, nullptr);
  if (!obj) return nullptr;
  // From here on the two point at each other: the object's private slot holds the script, and the
  // script records its object.
  js_SetPrivate(obj, script);
  script->object = obj;
  return obj;
}

void js_DestroyCompiledScript(ScriptContext* cx, ScriptCode* script) { js_FreeScriptCode(cx, script); }

ScriptString* js_ScriptSourceText(ScriptContext* cx, ScriptCode* script, const char* name, unsigned indent) {
  ScriptPrinter* jp = js_NewSourcePrinter(cx, name, indent);
  if (!jp) return nullptr;
  // The text is taken while the printer still exists; the printer is then freed on both outcomes.
  // A failed regeneration gives null.
  ScriptString* str = js_RegenerateScript(jp, script) ? js_TakePrinterText(jp) : nullptr;
  js_FreeSourcePrinter(jp);
  return str;
}

namespace {

ScriptString* functionText(ScriptContext* cx, ScriptFunction* fun, unsigned indent, bool pretty) {
  ScriptPrinter* jp = js_NewSourcePrinter(cx, "function", indent);
  if (!jp) return nullptr;
  ScriptString* str = js_RegenerateFunction(jp, fun, pretty) ? js_TakePrinterText(jp) : nullptr;
  js_FreeSourcePrinter(jp);
  return str;
}

}  // namespace

ScriptString* js_FunctionSourceText(ScriptContext* cx, ScriptFunction* fun, unsigned indent) {
  return functionText(cx, fun, indent, true);
}

ScriptString* js_FunctionBodySourceText(ScriptContext* cx, ScriptFunction* fun, unsigned indent) {
  ScriptPrinter* jp = js_NewSourcePrinter(cx, "function body", indent);
  if (!jp) return nullptr;
  // A function without a script is native. Nothing is printed for it, and the empty printer's text
  // is returned instead of a failure.
  bool ok = !fun->script || js_RegenerateScript(jp, fun->script);
  ScriptString* str = ok ? js_TakePrinterText(jp) : nullptr;
  js_FreeSourcePrinter(jp);
  return str;
}

bool js_RunScript(ScriptContext* cx, ScriptObject* obj, ScriptCode* script, ScriptValue* rval) {
  return js_RunScriptFrame(cx, obj, script, nullptr, nullptr, 0, rval);
}

bool js_EvalSourceBytes(ScriptContext* cx, ScriptObject* obj, const char* bytes, size_t length, const char* filename,
                        unsigned lineno, ScriptValue* rval) {
  return js_EvalSourceBytesWithPrincipals(cx, obj, nullptr, bytes, length, filename, lineno, rval);
}

bool js_EvalSourceChars(ScriptContext* cx, ScriptObject* obj, const ScriptChar* chars, size_t length,
                        const char* filename, unsigned lineno, ScriptValue* rval) {
  return js_EvalSourceCharsWithPrincipals(cx, obj, nullptr, chars, length, filename, lineno, rval);
}

bool js_EvalSourceBytesWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                      const char* bytes, size_t length, const char* filename, unsigned lineno,
                                      ScriptValue* rval) {
  // The wide copy lasts through the compile and the whole run, since src is destroyed only after
  // the call below returns.
  WideSource src(cx, bytes, length);
  if (!src.chars) return false;
  return js_EvalSourceCharsWithPrincipals(cx, obj, principals, src.chars, length, filename, lineno, rval);
}

bool js_EvalSourceCharsWithPrincipals(ScriptContext* cx, ScriptObject* obj, ScriptPrincipals* principals,
                                      const ScriptChar* chars, size_t length, const char* filename, unsigned lineno,
                                      ScriptValue* rval) {
  ScriptCode* script = js_CompileScriptChars(cx, obj, chars, length, filename, lineno, principals);
  if (!script) return false;
  ScriptValue ignored;
  // A null rval means that the caller does not want the result; a local takes it, so the run has a
  // place to write.
  bool ok = js_RunScriptFrame(cx, obj, script, nullptr, nullptr, 0, rval ? rval : &ignored);
  // Freed whether or not the run succeeded, so the script is good for one run only. To run a text
  // repeatedly, compile it once and use js_RunScript.
  js_FreeScriptCode(cx, script);
  return ok;
}

bool js_InvokeFunction(ScriptContext* cx, ScriptObject* obj, ScriptFunction* fun, unsigned argc, ScriptValue* argv,
                       ScriptValue* rval) {
  // Called through the function's object, so this entry shares its path with calls by name and by
  // value.
  return js_CallValueFromNative(cx, obj, js_ObjectValue(fun->object), argc, argv, rval);
}

bool js_InvokeMethodByName(ScriptContext* cx, ScriptObject* obj, const char* name, unsigned argc, ScriptValue* argv,
                           ScriptValue* rval) {
  // The method is fetched with js_GetNamed, so a failed get ends the call early. Whether the value
  // can be called is left to js_CallValueFromNative.
  ScriptValue fval;
  if (!js_GetNamed(cx, obj, name, &fval)) return false;
  return js_CallValueFromNative(cx, obj, fval, argc, argv, rval);
}

bool js_InvokeFunctionValue(ScriptContext* cx, ScriptObject* obj, ScriptValue fval, unsigned argc, ScriptValue* argv,
                            ScriptValue* rval) {
  return js_CallValueFromNative(cx, obj, fval, argc, argv, rval);
}

ScriptBranchCallback js_InstallBranchCallback(ScriptContext* cx, ScriptBranchCallback cb) {
  // The former callback is returned so that the caller can put it back later.
  ScriptBranchCallback old = cx->branchCallback;
  cx->branchCallback = cb;
  return old;
}

bool js_IsScriptRunning(ScriptContext* cx) { return cx->fp != nullptr; }
// Only the innermost frame is asked, so a plain call made from inside a constructor gives false.
bool js_IsConstructCall(ScriptContext* cx) { return cx->fp && cx->fp->constructing; }

bool js_IsAssignmentInProgress(ScriptContext* cx) {
  ScriptStackFrame* fp = cx->fp;
  // Without a frame, a script in it or a current instruction there is no opcode to judge, so the
  // answer is no.
  if (!fp || !fp->script || !fp->pc) return false;
  // A fused instruction is mapped to its base operation, which is the one looked up in the table.
  // The limit test keeps the index inside the table.
  unsigned op = js_FusedBaseOp(*fp->pc);
  return op < JSOP_LIMIT && (js_OpcodeTable[op].format & JOF_SET) != 0;
}

// ---- Strings and regular expressions -----------------------------------------

ScriptString* js_AdoptBytesAsString(ScriptContext* cx, char* bytes, size_t length) {
  // The cached byte form is read as C text: make sure it ends.
  if (char* ended = static_cast<char*>(std::realloc(bytes, length + 1))) {
    // realloc may have moved the block, so the pointer passed in is no longer valid.
    bytes = ended;
    bytes[length] = '\0';
  } else {
    // The function owns bytes from the moment it is called: failures free them too, so the caller
    // must not. They have to come from malloc.
    std::free(bytes);
    js_ReportNoMemory(cx);
    return nullptr;
  }
  // The string's characters are made from the bytes; the block itself is kept only as the cached
  // byte form.
  ScriptString* str = js_MakeStringFromBytes(cx, bytes, length, 0);
  if (!str) {
    std::free(bytes);
    return nullptr;
  }
  // If the block cannot be attached it is freed, and the string is still returned.
  if (!js_SetByteForm(str, bytes, length)) std::free(bytes);
  return str;
}

ScriptString* js_NewCopiedBytesString(ScriptContext* cx, const char* bytes, size_t length) {
  return js_MakeStringFromBytes(cx, bytes, length, 0);
}

ScriptString* js_NewCopiedChars(ScriptContext* cx, const ScriptChar* chars, size_t length) {
  return js_MakeStringCopy(cx, chars, length, 0);
}

ScriptString* js_NewCopiedString(ScriptContext* cx, const char* text) {
  // Null text gives the empty string. The runtime's shared one exists once
  // js_InstallStandardClasses has made it; before that a new one is made.
  if (!text) return cx->runtime->emptyString ? cx->runtime->emptyString : js_MakeStringFromBytes(cx, "", 0, 0);
  return js_MakeStringFromBytes(cx, text, std::strlen(text), 0);
}

ScriptString* js_NewCopiedWideString(ScriptContext* cx, const ScriptChar* text) {
  if (!text) return cx->runtime->emptyString ? cx->runtime->emptyString : js_MakeStringFromBytes(cx, "", 0, 0);
  return js_MakeStringCopy(cx, text, js_WideLength(text), 0);
}

ScriptString* js_AdoptCharsAsString(ScriptContext* cx, ScriptChar* chars, size_t length) {
  return js_MakeString(cx, chars, length, 0);
}

ScriptString* js_InternText(ScriptContext* cx, const char* text) {
  // There is one atom per text, so interning the same text twice gives the same string.
  ScriptAtom* atom = js_AtomForBytes(cx, text, std::strlen(text), SCRIPT_ATOM_PINNED);
  return atom ? js_AtomString(atom) : nullptr;
}

ScriptString* js_InternChars(ScriptContext* cx, const ScriptChar* chars, size_t length) {
  ScriptAtom* atom = js_AtomForChars(cx, chars, length, SCRIPT_ATOM_PINNED);
  return atom ? js_AtomString(atom) : nullptr;
}

ScriptString* js_InternWideText(ScriptContext* cx, const ScriptChar* text) {
  return js_InternChars(cx, text, js_WideLength(text));
}

// gcBytes is converted before the addition, so the sum with the string bytes is formed in size_t.
size_t js_RuntimeBytesInUse(ScriptRuntime* rt) { return size_t(rt->gcBytes) + rt->gcStringBytes; }

const char* js_StringBytes(ScriptString* str) { return js_GetByteForm(str); }

const char* js_StringBytesOrEmpty(ScriptString* str) {
  const char* bytes = js_GetByteForm(str);
  // A failed conversion looks like an empty string here. js_StringBytes returns null instead, so
  // use that where the difference matters.
  return bytes ? bytes : "";
}

// Points at the string's own characters. They are to be read together with js_StringCharCount and
// not freed.
const ScriptChar* js_StringChars(ScriptString* str) { return str->chars; }
size_t js_StringCharCount(ScriptString* str) { return str->length; }
int js_CompareTwoStrings(ScriptString* a, ScriptString* b) { return js_StringOrder(a, b); }

ScriptObject* js_MakeRegExpFromBytes(ScriptContext* cx, const char* bytes, size_t length, unsigned flags) {
  // The wide copy is freed when this returns, so the regular expression object must not depend on
  // it.
  WideSource src(cx, bytes, length);
  if (!src.chars) return nullptr;
  return js_MakeRegExpObject(cx, nullptr, src.chars, length, flags);
}

ScriptObject* js_MakeRegExpFromChars(ScriptContext* cx, const ScriptChar* chars, size_t length, unsigned flags) {
  return js_MakeRegExpObject(cx, nullptr, chars, length, flags);
}

void js_SetRegExpSource(ScriptContext* cx, ScriptString* input, bool multiline) {
  cx->regExpStatics.input = input;
  cx->regExpStatics.multiline = multiline;
  // Replacing the input may have dropped the last reference to the old string, so gcPoke tells the
  // collector that there may be garbage. The two functions below set it for the same reason.
  cx->runtime->gcPoke = true;
}

void js_ResetRegExpStatics(ScriptContext* cx) {
  js_ClearLastMatch(cx);
  cx->runtime->gcPoke = true;
}

void js_ForgetRegExpInput(ScriptContext* cx) {
  // Drops just the input string; the last match and the multiline setting stay, while
  // js_ResetRegExpStatics clears the last match.
  cx->regExpStatics.input = nullptr;
  cx->runtime->gcPoke = true;
}
