// Interim entries of the script engine. The scanner, opcode table, source
// regenerator, compiled scripts, function and Boolean classes, debugger
// interface and the interpreter's calls replace each of these; until then
// each does the least its callers may rely on and never claims success
// where the real entry could fail. Every definition here is weak, so the
// real one replaces it at link time as soon as its source file exists.
#include "script/interim.h"

#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsfun.h"
#include "script/jsobj.h"
#include "script/jsstr.h"

#include <string>
#include <vector>

#define INTERIM __attribute__((weak))

// No keyword atoms exist before the scanner does.
INTERIM bool js_MarkKeywordAtoms(ScriptContext*, int32_t) { return true; }

// No compiled scripts exist yet, so no position has a line.
INTERIM unsigned js_PCToLineNumber(ScriptCode*, uint8_t*) { return 0; }

// Nothing can set traps or watch points yet, so there is nothing to clear.
INTERIM void js_ClearAllTraps(ScriptContext*) {}
INTERIM void js_ClearAllWatchPoints(ScriptContext*) {}
INTERIM ScriptScopeProperty* js_WatchedProperty(ScriptContext*, ScriptObject*, ScriptPropertyId) { return nullptr; }
INTERIM void js_RemoveObjectWatchPoints(ScriptContext*, ScriptObject*) {}
INTERIM bool js_IsWatchPointGetter(ScriptPropertyOp) { return false; }

// Without bytecode there is no instruction to take resolve flags from.
INTERIM unsigned js_ResolveFlagsAt(uint8_t*) { return 0; }

INTERIM ScriptString* js_QuoteAsString(ScriptContext* cx, ScriptString* str, ScriptChar quote) {
    std::u16string out;
    out += char16_t(quote);
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < str->length; ++i) {
        ScriptChar c = str->chars[i];
        switch (c) {
        case '\n': out += u"\\n"; break;
        case '\t': out += u"\\t"; break;
        case '\r': out += u"\\r"; break;
        case '\b': out += u"\\b"; break;
        case '\f': out += u"\\f"; break;
        case '\v': out += u"\\v"; break;
        case '\\': out += u"\\\\"; break;
        default:
            if (c == quote) {
                out += u'\\';
                out += char16_t(c);
            } else if (c < 0x20 || c >= 0x7F) {
                out += c < 0x100 ? u"\\x" : u"\\u";
                int digits = c < 0x100 ? 2 : 4;
                for (int k = digits - 1; k >= 0; --k)
                    out += char16_t(kHex[(c >> (4 * k)) & 15]);
            } else {
                out += char16_t(c);
            }
        }
    }
    out += char16_t(quote);
    return js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(out.data()), out.size(), 0);
}

// Calls natives directly: a Function object's native entry, or a callable
// object's call hook. Scripted functions need the interpreter.
INTERIM bool js_CallValueFromNative(ScriptContext* cx, ScriptObject* thisp, ScriptValue fval, unsigned argc,
                            ScriptValue* argv, ScriptValue* rval) {
    if (!js_IsObject(fval) || js_IsNull(fval)) {
        js_ReportFailure(cx, "%s is not a function", js_ValueToPrintable(cx, fval));
        return false;
    }
    ScriptObject* fobj = js_ValueToObject(fval);
    ScriptNative native = nullptr;
    const ScriptClass* cls = js_GetClass(fobj);
    if (js_FunctionClassPtr && cls == js_FunctionClassPtr) {
        auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(fobj));
        native = fun ? fun->call : nullptr;
    } else if (fobj->map->ops != &js_NativeObjectOps) {
        native = fobj->map->ops->call;
    } else {
        native = cls->call;
    }
    if (!native) {
        js_ReportFailure(cx, "%s is not a function", js_ValueToPrintable(cx, fval));
        return false;
    }
    // Natives read the callee and this below argv.
    std::vector<ScriptValue> stack;
    stack.push_back(fval);
    stack.push_back(js_ObjectValue(thisp));
    for (unsigned i = 0; i < argc; ++i)
        stack.push_back(argv[i]);
    *rval = SCRIPT_VOID;
    return native(cx, thisp, argc, stack.data() + 2, rval);
}

INTERIM ScriptObject* js_MakeCallObject(ScriptContext* cx, ScriptStackFrame*, ScriptObject*, ScriptObject*) {
    js_ReportFailure(cx, "internal error: call objects are not available");
    return nullptr;
}

INTERIM ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool) {
    js_ReportFailure(cx, "internal error: Boolean objects are not available");
    return nullptr;
}

// Until the Array class exists, match results are plain objects named
// "Array" holding the elements and a plain "length".
namespace {
const ScriptClass kInterimArrayClass = {
    "Array", 0, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_EnumerateStub,
    js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
}  // namespace

INTERIM ScriptObject* js_NewArray(ScriptContext* cx, uint32_t count, ScriptValue* vector) {
    ScriptObject* obj = js_MakeObject(cx, &kInterimArrayClass, nullptr, nullptr);
    if (!obj)
        return nullptr;
    for (uint32_t i = 0; i < count && vector; ++i) {
        if (!js_DefineProperty(cx, obj, js_IntToId(int32_t(i)), vector[i], nullptr, nullptr, SCRIPT_PROP_ENUMERATE,
                               nullptr))
            return nullptr;
    }
    if (!js_DefineProperty(cx, obj, js_AtomToId(cx->runtime->atomState.lengthAtom), js_IntValue(int32_t(count)),
                           nullptr, nullptr, 0, nullptr))
        return nullptr;
    return obj;
}
