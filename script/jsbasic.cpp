// The standard classes in the size the interpreter needs: Object, Array,
// Boolean objects, With, literal regular expressions and the global number
// functions. Array objects keep their length in the private slot as an
// integer value; elements are ordinary properties with integer ids.
#include "script/jsbasic.h"
#include "script/jslib.h"

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsscan.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool defineMethods(ScriptContext* cx, ScriptObject* obj,
                   std::initializer_list<std::tuple<const char*, ScriptNative, unsigned>> methods) {
    for (auto& [name, native, nargs] : methods) {
        ScriptAtom* atom = js_AtomForBytes(cx, name, std::strlen(name), 0);
        if (!atom || !js_BindFunction(cx, obj, atom, native, nargs, 0))
            return false;
    }
    return true;
}

ScriptValue stringValue(ScriptContext* cx, const std::string& s) {
    ScriptString* str = js_MakeStringFromBytes(cx, s.data(), s.size(), 0);
    return str ? js_StringValue(str) : 0;
}

// Object.

bool objectConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    if (argc >= 1 && !js_IsNull(argv[0]) && !js_IsVoid(argv[0])) {
        ScriptObject* o;
        if (!js_ToObject(cx, argv[0], &o))
            return false;
        *rval = js_ObjectValue(o);
        return true;
    }
    if (!cx->fp || !cx->fp->constructing || !obj) {
        obj = js_MakeObject(cx, &js_ObjectClassRecord, nullptr, nullptr);
        if (!obj)
            return false;
    }
    *rval = js_ObjectValue(obj);
    return true;
}

bool objectToString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
    std::string s = "[object ";
    s += obj ? js_GetClass(obj)->name : "Object";
    s += "]";
    *rval = stringValue(cx, s);
    return *rval != 0;
}

bool objectValueOf(ScriptContext*, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
    *rval = js_ObjectValue(obj);
    return true;
}

}  // namespace

const ScriptClass js_ObjectClassRecord = {
    "Object", 0, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_EnumerateStub,
    js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

const ScriptClass js_WithClassRecord = {
    "With", 0, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_EnumerateStub,
    js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

// Boolean objects.

const ScriptClass js_BooleanClassRecord = {
    "Boolean", SCRIPT_CLASS_HAS_PRIVATE, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub,
    js_EnumerateStub, js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool b) {
    // The library's Boolean class when it is the one set up.
    ScriptObject* libProto = nullptr;
    if (js_ClassPrototypeByName(cx, "Boolean", &libProto) && libProto && js_GetClass(libProto) == &js_BooleanClass)
        return js_NewBooleanObject(cx, b);
    ScriptObject* obj = js_MakeObject(cx, &js_BooleanClassRecord, nullptr, nullptr);
    if (obj)
        obj->slots[SCRIPT_SLOT_PRIVATE] = js_BoolValue(b);
    return obj;
}

namespace {

bool booleanValueOf(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
    if (!js_CheckClassOf(cx, obj, &js_BooleanClassRecord, argv))
        return false;
    *rval = obj->slots[SCRIPT_SLOT_PRIVATE];
    return true;
}

bool booleanToString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
    if (!js_CheckClassOf(cx, obj, &js_BooleanClassRecord, argv))
        return false;
    *rval = js_AtomKey(cx->runtime->atomState.booleanAtoms[js_ValueToBool(obj->slots[SCRIPT_SLOT_PRIVATE])]);
    return true;
}

bool booleanConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    bool b = false;
    if (argc && !js_ToBoolean(cx, argv[0], &b))
        return false;
    if (cx->fp && cx->fp->constructing && obj && js_GetClass(obj) == &js_BooleanClassRecord) {
        obj->slots[SCRIPT_SLOT_PRIVATE] = js_BoolValue(b);
        *rval = js_ObjectValue(obj);
    } else {
        *rval = js_BoolValue(b);
    }
    return true;
}

// Arrays.

inline bool isLengthId(ScriptContext* cx, ScriptValue id) {
    return js_IsString(id) && id == js_AtomKey(cx->runtime->atomState.lengthAtom);
}

inline uint32_t arrayLength(ScriptObject* obj) {
    ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
    if (js_IsInt(v))
        return uint32_t(js_ValueToInt(v));
    if (js_IsDouble(v))
        return uint32_t(js_ValueToDouble(v));
    return 0;
}

bool setArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t n) {
    ScriptValue v;
    if (!js_MakeNumberValue(cx, double(n), &v))
        return false;
    obj->slots[SCRIPT_SLOT_PRIVATE] = v;
    return true;
}

bool arrayGetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
    if (isLengthId(cx, id) && js_GetClass(obj) == &js_ArrayClassRecord)
        return js_MakeNumberValue(cx, double(arrayLength(obj)), vp);
    return true;
}

bool arraySetProperty(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
    if (js_GetClass(obj) != &js_ArrayClassRecord)
        return true;
    if (js_IsInt(id)) {
        int32_t i = js_ValueToInt(id);
        if (i >= 0 && uint32_t(i) >= arrayLength(obj))
            return setArrayLength(cx, obj, uint32_t(i) + 1);
        return true;
    }
    if (isLengthId(cx, id)) {
        uint32_t n;
        if (!js_ConvertToUint32(cx, *vp, &n))
            return false;
        uint32_t old = arrayLength(obj);
        for (uint32_t i = n; i < old; ++i) {
            ScriptValue rv;
            if (!js_NativeDelete(cx, obj, js_IntToId(int32_t(i)), &rv))
                return false;
        }
        return setArrayLength(cx, obj, n);
    }
    return true;
}

bool getElement(ScriptContext* cx, ScriptObject* obj, uint32_t i, ScriptValue* vp) {
    return obj->map->ops->getProperty(cx, obj, js_IntToId(int32_t(i)), vp);
}

bool setElement(ScriptContext* cx, ScriptObject* obj, uint32_t i, ScriptValue v) {
    return obj->map->ops->setProperty(cx, obj, js_IntToId(int32_t(i)), &v);
}

bool lengthOf(ScriptContext* cx, ScriptObject* obj, uint32_t* np) {
    ScriptValue v;
    if (!obj->map->ops->getProperty(cx, obj, js_AtomToId(cx->runtime->atomState.lengthAtom), &v))
        return false;
    if (js_IsVoid(v)) {
        *np = 0;
        return true;
    }
    return js_ConvertToUint32(cx, v, np);
}

bool arrayConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    if (!cx->fp || !cx->fp->constructing || !obj || js_GetClass(obj) != &js_ArrayClassRecord) {
        obj = js_MakeObject(cx, &js_ArrayClassRecord, nullptr, nullptr);
        if (!obj)
            return false;
    }
    *rval = js_ObjectValue(obj);
    if (argc == 1 && js_IsNumber(argv[0]) && cx->version != 120) {
        uint32_t n;
        if (!js_ConvertToUint32(cx, argv[0], &n))
            return false;
        return setArrayLength(cx, obj, n);
    }
    if (!setArrayLength(cx, obj, 0))
        return false;
    for (unsigned i = 0; i < argc; ++i)
        if (!setElement(cx, obj, i, argv[i]))
            return false;
    return true;
}

bool arrayPush(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    uint32_t n;
    if (!lengthOf(cx, obj, &n))
        return false;
    for (unsigned i = 0; i < argc; ++i)
        if (!setElement(cx, obj, n + i, argv[i]))
            return false;
    ScriptValue nv;
    if (!js_MakeNumberValue(cx, double(n + argc), &nv))
        return false;
    if (js_GetClass(obj) != &js_ArrayClassRecord) {
        ScriptValue lv = nv;
        if (!obj->map->ops->setProperty(cx, obj, js_AtomToId(cx->runtime->atomState.lengthAtom), &lv))
            return false;
    }
    *rval = (cx->version == 120 && argc) ? argv[argc - 1] : nv;
    return true;
}

bool arrayPop(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
    uint32_t n;
    if (!lengthOf(cx, obj, &n))
        return false;
    *rval = SCRIPT_VOID;
    if (n == 0)
        return true;
    if (!getElement(cx, obj, n - 1, rval))
        return false;
    ScriptValue lv = js_IntValue(int32_t(n - 1));
    return obj->map->ops->setProperty(cx, obj, js_AtomToId(cx->runtime->atomState.lengthAtom), &lv);
}

bool arrayJoinWith(ScriptContext* cx, ScriptObject* obj, const std::u16string& sep, ScriptValue* rval) {
    uint32_t n;
    if (!lengthOf(cx, obj, &n))
        return false;
    std::u16string out;
    for (uint32_t i = 0; i < n; ++i) {
        if (i)
            out += sep;
        ScriptValue v;
        if (!getElement(cx, obj, i, &v))
            return false;
        if (js_IsVoid(v) || js_IsNull(v))
            continue;
        ScriptString* s = js_ConvertToString(cx, v);
        if (!s)
            return false;
        out.append(reinterpret_cast<const char16_t*>(s->chars), s->length);
    }
    ScriptString* str = js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(out.data()), out.size(), 0);
    if (!str)
        return false;
    *rval = js_StringValue(str);
    return true;
}

bool arrayJoin(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    std::u16string sep = u",";
    if (argc && !js_IsVoid(argv[0])) {
        ScriptString* s = js_ConvertToString(cx, argv[0]);
        if (!s)
            return false;
        sep.assign(reinterpret_cast<const char16_t*>(s->chars), s->length);
    }
    return arrayJoinWith(cx, obj, sep, rval);
}

bool arrayToString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
    return arrayJoinWith(cx, obj, u",", rval);
}

bool arrayReverse(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
    uint32_t n;
    if (!lengthOf(cx, obj, &n))
        return false;
    for (uint32_t i = 0; i < n / 2; ++i) {
        ScriptValue a, b;
        if (!getElement(cx, obj, i, &a) || !getElement(cx, obj, n - 1 - i, &b) || !setElement(cx, obj, i, b) ||
            !setElement(cx, obj, n - 1 - i, a))
            return false;
    }
    *rval = js_ObjectValue(obj);
    return true;
}

// Sort keeps the values being sorted in a rooted vector on the stack arena.
bool arraySort(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    uint32_t n;
    if (!lengthOf(cx, obj, &n))
        return false;
    ScriptValue fval = argc ? argv[0] : SCRIPT_VOID;
    ArenaMark mark;
    ScriptValue* vec = js_ReserveStack(cx, n ? n : 1, &mark);
    if (!vec)
        return false;
    ScriptValue* oldsp = cx->fp->sp;
    for (uint32_t i = 0; i < n; ++i)
        vec[i] = SCRIPT_VOID;
    cx->fp->sp = vec + n;
    bool ok = true;
    for (uint32_t i = 0; ok && i < n; ++i)
        ok = getElement(cx, obj, i, &vec[i]);
    // Merge sort: a comparator that fails stops the sort.
    std::vector<ScriptValue> tmp(n);
    auto less = [&](ScriptValue a, ScriptValue b, bool* lt) -> bool {
        if (js_IsVoid(a) || js_IsVoid(b)) {
            *lt = !js_IsVoid(a) && js_IsVoid(b);
            return true;
        }
        if (js_IsObject(fval) && fval) {
            ScriptValue args[2] = {a, b}, r;
            if (!js_CallValueFromNative(cx, nullptr, fval, 2, args, &r))
                return false;
            double d;
            if (!js_ConvertToNumber(cx, r, &d))
                return false;
            *lt = d < 0;
            return true;
        }
        ScriptString* sa = js_ConvertToString(cx, a);
        if (!sa)
            return false;
        ScriptValue keep = js_StringValue(sa);
        (void)keep;
        ScriptString* sb = js_ConvertToString(cx, b);
        if (!sb)
            return false;
        *lt = js_StringOrder(sa, sb) < 0;
        return true;
    };
    for (uint32_t width = 1; ok && width < n; width *= 2) {
        for (uint32_t lo = 0; ok && lo < n; lo += 2 * width) {
            uint32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            uint32_t i = lo, j = mid, k = lo;
            while (ok && i < mid && j < hi) {
                bool lt;
                ok = less(vec[j], vec[i], &lt);
                if (!ok)
                    break;
                tmp[k++] = lt ? vec[j++] : vec[i++];
            }
            while (i < mid)
                tmp[k++] = vec[i++];
            while (j < hi)
                tmp[k++] = vec[j++];
            if (ok)
                std::copy(tmp.begin() + lo, tmp.begin() + hi, vec + lo);
        }
    }
    for (uint32_t i = 0; ok && i < n; ++i)
        ok = setElement(cx, obj, i, vec[i]);
    cx->fp->sp = oldsp;
    js_ReleaseStack(cx, mark);
    *rval = js_ObjectValue(obj);
    return ok;
}

}  // namespace

const ScriptClass js_ArrayClassRecord = {
    "Array", SCRIPT_CLASS_HAS_PRIVATE, js_PropertyStub, js_PropertyStub, arrayGetProperty, arraySetProperty,
    js_EnumerateStub, js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};


namespace {

bool defineClass(ScriptContext* cx, ScriptObject* global, const ScriptClass* cls, ScriptObject* protoParent,
                 ScriptNative ctor, unsigned nargs, ScriptObject** protop) {
    ScriptObject* proto = js_MakeObject(cx, cls, protoParent, global);
    if (!proto)
        return false;
    if (protoParent == nullptr && cls == &js_ObjectClassRecord)
        proto->slots[SCRIPT_SLOT_PROTO] = SCRIPT_NULL;
    ScriptAtom* atom = js_AtomForBytes(cx, cls->name, std::strlen(cls->name), 0);
    ScriptFunction* fun = atom ? js_BindFunction(cx, global, atom, ctor, nargs, 0) : nullptr;
    if (!fun || !js_LinkConstructor(cx, fun->object, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT))
        return false;
    *protop = proto;
    return true;
}

bool defineNumber(ScriptContext* cx, ScriptObject* obj, const char* name, ScriptValue v) {
    ScriptAtom* atom = js_AtomForBytes(cx, name, std::strlen(name), 0);
    return atom && js_DefineProperty(cx, obj, js_AtomToId(atom), v, nullptr, nullptr, 0, nullptr);
}

}  // namespace

bool js_InstallBasicClasses(ScriptContext* cx, ScriptObject* global) {
    if (!js_SetUpNumberValues(cx))
        return false;
    if (!cx->runtime->emptyString) {
        ScriptString* empty = js_MakeStringFromBytes(cx, "", 0, SCRIPT_GC_LOCK1);
        if (!empty)
            return false;
        cx->runtime->emptyString = empty;
    }
    if (!js_WithClassPtr)
        js_WithClassPtr = &js_WithClassRecord;
    ScriptObject* objectProto = nullptr;
    // Object.prototype first: every later prototype chains to it.
    {
        ScriptObject* proto = js_MakeObject(cx, &js_ObjectClassRecord, nullptr, global);
        if (!proto)
            return false;
        proto->slots[SCRIPT_SLOT_PROTO] = SCRIPT_NULL;
        ScriptAtom* atom = cx->runtime->atomState.ObjectAtom;
        ScriptFunction* fun = js_BindFunction(cx, global, atom, objectConstructor, 1, 0);
        if (!fun || !js_LinkConstructor(cx, fun->object, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT))
            return false;
        objectProto = proto;
        if (!defineMethods(cx, proto, {{"toString", objectToString, 0}, {"valueOf", objectValueOf, 0}}))
            return false;
    }
    ScriptObject* funProto = js_SetUpFunctionClass(cx, global);
    if (!funProto)
        return false;
    funProto->slots[SCRIPT_SLOT_PROTO] = js_ObjectValue(objectProto);
    ScriptObject* arrayProto;
    if (!defineClass(cx, global, &js_ArrayClassRecord, objectProto, arrayConstructor, 1, &arrayProto))
        return false;
    if (!defineMethods(cx, arrayProto,
                       {{"push", arrayPush, 1},
                        {"pop", arrayPop, 0},
                        {"join", arrayJoin, 1},
                        {"toString", arrayToString, 0},
                        {"reverse", arrayReverse, 0},
                        {"sort", arraySort, 1}}))
        return false;
    ScriptObject* boolProto;
    if (!defineClass(cx, global, &js_BooleanClassRecord, objectProto, booleanConstructor, 1, &boolProto))
        return false;
    boolProto->slots[SCRIPT_SLOT_PRIVATE] = SCRIPT_FALSE;
    if (!defineMethods(cx, boolProto, {{"toString", booleanToString, 0}, {"valueOf", booleanValueOf, 0}}))
        return false;
    ScriptObject* numProto;
    if (!defineClass(cx, global, &js_NumberClass, objectProto, js_Number, 1, &numProto))
        return false;
    numProto->slots[SCRIPT_SLOT_PRIVATE] = js_IntValue(0);
    if (!defineMethods(cx, numProto, {{"toString", js_num_toString, 0}, {"valueOf", js_num_valueOf, 0}}))
        return false;
    if (!defineMethods(cx, global,
                       {{"isNaN", js_num_isNaN, 1},
                        {"isFinite", js_num_isFinite, 1},
                        {"parseFloat", js_num_parseFloat, 1},
                        {"parseInt", js_num_parseInt, 2}}))
        return false;
    if (!defineNumber(cx, global, "NaN", js_RuntimeNaN(cx)) ||
        !defineNumber(cx, global, "Infinity", js_RuntimePosInfinity(cx)))
        return false;
    if (!js_SetUpCallClasses(cx, global, arrayProto))
        return false;
    ScriptObject* scriptProto = js_SetUpScriptClass(cx, global);
    if (!scriptProto)
        return false;
    return true;
}
