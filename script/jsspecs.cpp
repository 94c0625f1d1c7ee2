// Definers for the tables of standard classes (see jsspecs.h).
#include "script/jsspecs.h"

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsfun.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsscope.h"

#include <cstring>

// The Function class supplies this; until it is linked in, the reference
// stays null and function definitions fail with a report.
ScriptFunction* js_BindFunction(ScriptContext* cx, ScriptObject* obj, ScriptAtom* atom, ScriptNative native,
                                unsigned nargs, unsigned attrs) __attribute__((weak));

namespace {

ScriptAtom* nameAtom(ScriptContext* cx, const char* name) {
    return js_AtomForBytes(cx, name, std::strlen(name), 0);
}

// js_BindFunction is a weak symbol, so its address can be null. Testing it first turns what would
// be a call through null into a reported error.
bool functionsAvailable(ScriptContext* cx) {
    if (js_BindFunction)
        return true;
    js_ReportFailure(cx, "internal error: functions are not available");
    return false;
}

}  // namespace

// Tables end at an entry with a null name. A failure stops at once and leaves the entries before
// it defined.
bool js_DefineSpecProperties(ScriptContext* cx, ScriptObject* obj, const ScriptPropertySpec* ps) {
    for (; ps->name; ++ps) {
        ScriptAtom* atom = nameAtom(cx, ps->name);
        if (!atom)
            return false;
        ScriptScopeProperty* prop = nullptr;
        if (!js_DefineProperty(cx, obj, js_AtomToId(atom), SCRIPT_VOID, ps->getter, ps->setter, ps->attrs, &prop))
            return false;
        // Only a native object's property is known to be a ScriptScopeProperty, so others are not
        // written to.
        if (js_IsNative(obj) && prop) {
            // Changes the id in the record, not the name in the symbol table: with tinyid 3 the
            // property is still looked up by its name while its record carries the integer 3.
            prop->id = js_IntValue(ps->tinyid);
            prop->attrs |= SCRIPT_PROP_TINYIDHACK;
        }
    }
    return true;
}

bool js_DefineSpecConstants(ScriptContext* cx, ScriptObject* obj, const ScriptConstantSpec* cs) {
    for (; cs->name; ++cs) {
        ScriptAtom* atom = nameAtom(cx, cs->name);
        ScriptValue v;
        if (!atom || !js_MakeNumberValue(cx, cs->value, &v))
            return false;
        // Attributes of 0 mean the default, read-only and permanent, so a table cannot ask for a
        // constant with no attributes at all.
        unsigned attrs = cs->attrs ? cs->attrs : (SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT);
        if (!js_DefineProperty(cx, obj, js_AtomToId(atom), v, nullptr, nullptr, attrs, nullptr))
            return false;
    }
    return true;
}

bool js_DefineSpecFunctions(ScriptContext* cx, ScriptObject* obj, const ScriptFunctionSpec* fs) {
    if (!functionsAvailable(cx))
        return false;
    for (; fs->name; ++fs) {
        ScriptAtom* atom = nameAtom(cx, fs->name);
        if (!atom || !js_BindFunction(cx, obj, atom, fs->call, fs->nargs, 0))
            return false;
    }
    return true;
}

// Binds the constructor on global and links it with proto. Returns the constructor's function
// object, not the prototype; null on failure.
ScriptObject* js_DefineSpecConstructor(ScriptContext* cx, ScriptObject* global, const char* name,
                                       ScriptNative native, unsigned nargs, ScriptObject* proto) {
    if (!functionsAvailable(cx))
        return nullptr;
    ScriptAtom* atom = nameAtom(cx, name);
    if (!atom)
        return nullptr;
    ScriptFunction* fun = js_BindFunction(cx, global, atom, native, nargs, 0);
    if (!fun || !fun->object)
        return nullptr;
    if (!js_LinkConstructor(cx, fun->object, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT))
        return nullptr;
    return fun->object;
}

// Gives an existing property a second name. Both names lead to one property record, so they share
// its value slot and attributes.
bool js_DefineSpecAlias(ScriptContext* cx, ScriptObject* obj, const char* name, const char* alias) {
    ScriptAtom* from = nameAtom(cx, name);
    ScriptAtom* to = nameAtom(cx, alias);
    if (!from || !to)
        return false;
    ScriptObject* holder;
    ScriptScopeProperty* prop;
    if (!js_NativeLookup(cx, obj, js_AtomToId(from), &holder, &prop))
        return false;
    // The lookup can also find a property on a prototype. That record belongs to the holder's
    // scope, so obj's scope must not name it, and it is reported like a missing one.
    if (!prop || holder != obj) {
        js_ReportFailure(cx, "internal error: no property %s to alias", name);
        return false;
    }
    ScriptScope* scope = js_ObjectScope(obj);
    return scope->ops->add(cx, scope, js_AtomToId(to), prop) != nullptr;
}
