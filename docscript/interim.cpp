// Interim document scripting: the real subsystem runs scripts of windows
// (and tells layout whether they may run) and defines the software-
// installation object AutoInstall in the given context. Until software
// installation exists there is nothing to define, and the call says so by
// answering false. Document events have no script thread to go to yet and
// are dropped. Weak, so the real definitions replace these.
#include "docscript/lkscript.h"
#include "net/netstream.h"

#include <cstring>

__attribute__((weak)) bool lk_DefineAutoInstall(ScriptContext*, ScriptObject*) { return false; }

__attribute__((weak)) void lk_PostDocumentEvent(ViewContext*, unsigned, void*, void*, void*, int) {}

// The wysiwyg: rule itself, not a stand-in: "wysiwyg://" is ten characters,
// and the window number follows up to the next "/".
__attribute__((weak)) const char* lk_WysiwygSourceAddress(const char* address) {
  if (!address || strlen(address) <= 10) return nullptr;
  const char* slash = strchr(address + 10, '/');
  return slash ? slash + 1 : nullptr;
}

// No script debugger yet: data goes straight to the registry's stream (a
// weak reference, so that programs without the network library still link).
NetStream* NET_ConverterStreamFor(OutputFormat format, URLRecord* record, ViewContext* context) __attribute__((weak));
__attribute__((weak)) NetStream* lk_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context) {
  return NET_ConverterStreamFor ? NET_ConverterStreamFor(outputFormat, record, context) : nullptr;
}

// No script engine is bound to windows yet, so scripts are never allowed and
// no condition can be evaluated (an unevaluated condition is not true).
__attribute__((weak)) bool lk_ScriptingAllowed(ViewContext*) { return false; }
__attribute__((weak)) bool lk_EvaluateCondition(ViewContext*, const char*, const char*, uint32_t) { return false; }
// Nor any script entity: layout keeps the text as written.
__attribute__((weak)) char* lk_EvaluateEntity(ViewContext*, const char*, int32_t, uint32_t) { return nullptr; }

// No script reads a document's source yet: there is no stream to give.
__attribute__((weak)) NetStream* lk_NewSourceStream(ViewContext*, URLRecord*, const char*, const char*) {
  return nullptr;
}

// ---- Script addresses ----------------------------------------------------------
// Until windows have script contexts on a script thread, an evaluation runs
// at once, on the calling thread, in a global of the window's own that holds
// the standard classes only (no window or document objects); the script lock
// is always free and no window has a script decoder. Script sources have no
// script thread to go to and are dropped.
#include "script/jsapi.h"

#include <cstdlib>
#include <map>
#include <new>
#include <string>

struct LkPrincipals {
  std::string origin;
};

namespace {

const ScriptClass kWindowGlobalClass = {
    "WindowGlobal", 0, js_StubPropertyHook, js_StubPropertyHook, js_StubPropertyHook, js_StubPropertyHook,
    js_StubEnumerateHook, js_StubResolveHook, js_StubConvertHook, js_StubFinalizeHook, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct Engine {
  ScriptRuntime* runtime = nullptr;
  ScriptContext* context = nullptr;
  std::map<ViewContext*, ScriptValue> globals;  // pinned
};

Engine& E() {
  static Engine e;
  return e;
}

void QuietReporter(ScriptContext*, const char*, ScriptErrorReport*) {}

ScriptObject* WindowGlobal(ViewContext* window) {
  Engine& e = E();
  if (!e.runtime) e.runtime = js_StartRuntime(8u << 20);
  if (!e.runtime) return nullptr;
  if (!e.context) {
    e.context = js_OpenContext(e.runtime, 8192);
    if (!e.context) return nullptr;
    js_InstallErrorReporter(e.context, QuietReporter);
  }
  auto it = e.globals.find(window);
  if (it != e.globals.end()) return js_ValueToObject(it->second);
  js_SetContextGlobal(e.context, nullptr);
  ScriptObject* g = js_CreateObject(e.context, &kWindowGlobalClass, nullptr, nullptr);
  if (!g || !js_InstallStandardClasses(e.context, g)) return nullptr;
  ScriptValue& slot = e.globals[window];
  slot = js_ObjectValue(g);
  js_PinRoot(e.context, &slot);
  return g;
}

// The object a dotted scope name ("document.ids") and then the member
// named whole lead to from the global; the global itself when the name is
// empty or either leads nowhere (the window has no document objects yet).
ScriptObject* ScopeObject(ScriptContext* cx, ScriptObject* global, const char* name, const char* member) {
  if (!name || !*name) return global;
  ScriptObject* at = global;
  std::string path = name;
  size_t from = 0;
  while (from <= path.size()) {
    size_t dot = path.find('.', from);
    std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    ScriptValue v = SCRIPT_VOID;
    if (part.empty() || !js_GetNamed(cx, at, part.c_str(), &v) || js_IsPrimitive(v)) return global;
    at = js_ValueToObject(v);
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (member) {
    ScriptValue v = SCRIPT_VOID;
    if (!*member || !js_GetNamed(cx, at, member, &v) || js_IsPrimitive(v)) return global;
    at = js_ValueToObject(v);
  }
  return at;
}

}  // namespace

__attribute__((weak)) LkPrincipals* lk_NewScriptPrincipals(void*, void*, const char* origin) {
  return new (std::nothrow) LkPrincipals{origin ? origin : "[unknown origin]"};
}

__attribute__((weak)) void lk_DropScriptPrincipals(LkPrincipals* principals) { delete principals; }

__attribute__((weak)) bool lk_PostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request,
                                                   void* closure, LkEvalDone done) {
  if (request) lk_DropScriptPrincipals(request->principals);
  ScriptObject* g = WindowGlobal(context);
  if (!g || !done) return false;
  ScriptContext* cx = E().context;
  js_SetContextGlobal(cx, g);
  size_t length = request && request->length >= 0 ? static_cast<size_t>(request->length) : strlen(text);
  const char* filename = request && request->address ? request->address : "javascript:";
  unsigned line = request && request->line ? request->line : 1;
  ScriptObject* scope = ScopeObject(cx, g, request ? request->scope : nullptr, request ? request->scopeMember : nullptr);
  int32_t oldVersion = request && request->version > 0 ? js_ChangeVersion(cx, request->version) : -1;
  ScriptValue result = SCRIPT_VOID;
  js_PinRoot(cx, &result);
  bool ok = js_EvalSourceBytes(cx, scope, text, length, filename, line, &result);
  if (oldVersion >= 0) js_ChangeVersion(cx, oldVersion);
  char* copy = nullptr;
  int32_t copyLength = 0;
  if (ok && !js_IsVoid(result)) {
    ScriptString* str = js_ValueAsString(cx, result);
    const char* bytes = str ? js_StringBytes(str) : nullptr;
    if (bytes) {
      copyLength = static_cast<int32_t>(strlen(bytes));
      copy = strdup(bytes);
    }
  }
  js_UnpinRoot(cx, &result);
  done(closure, copy, copyLength, nullptr, nullptr, ok);
  free(copy);
  return true;
}

// No script thread to tell which source is loading: the script stream of
// the real subsystem names its errors after it.
__attribute__((weak)) void lk_SetSourceURL(ViewContext*, const char*) {}
__attribute__((weak)) void lk_SetScriptVersion(ViewContext*, int32_t) {}

__attribute__((weak)) bool lk_TryLockScripting(LkLockCallback, void*) { return true; }
__attribute__((weak)) bool lk_CancelLockCallback(LkLockCallback, void*) { return false; }
__attribute__((weak)) void lk_UnlockScripting() {}
__attribute__((weak)) LkDecoder* lk_WindowDecoder(ViewContext*) { return nullptr; }
__attribute__((weak)) NetStream* lk_DecoderDocumentStream(LkDecoder*) { return nullptr; }
__attribute__((weak)) void lk_ReleaseDecoder(LkDecoder*) {}
__attribute__((weak)) void lk_PostDocumentStream(ViewContext*, NetStream*, URLRecord*, bool) {}
__attribute__((weak)) void lk_PostScriptSource(ViewContext*, void* buffer, int32_t, const char*, bool, const char*) {
  free(buffer);
}
__attribute__((weak)) void lk_PostScriptSourceAbort(ViewContext*, int) {}

__attribute__((weak)) const char* lk_StripWysiwygURL(const char* address) {
  if (address && strncmp(address, "wysiwyg:", 8) == 0)
    if (const char* inner = lk_WysiwygSourceAddress(address)) return inner;
  return address;
}
