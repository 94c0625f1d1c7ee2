// Interim parts of document scripting that later work replaces, called by
// the script thread and the window decoders:
// - the window object: a new decoder's global holds the standard classes
//   and the window's own properties and methods (lkwindow.cpp), no
//   document, location, history or other later objects;
// - origins and principals: a window's principals are unsigned ones of the
//   decoder's origin; a handler runs only in its own window;
// - element dispatch, event objects and reflection find no objects: an
//   element event completes as "no handler ran"; an Event object is a plain
//   object; window load and unload run the window's own handlers only;
// - script errors go to the standard error output;
// - the Java glue: the script thread has no Java environment.
// All weak, so that the real definitions replace them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"
#include "layout/layout.h"
#include "shell/viewcontext.h"

#define WEAK __attribute__((weak))

WEAK LkPrincipals* lk_WindowPrincipals(LkDecoder* decoder, LkPrincipals* given) {
  if (given) return lk_HoldPrincipals(given);
  if (!decoder) return nullptr;
  // Made afresh while the window has none of its own: its origin moves
  // with the SCRIPT SRC being run and with the document.
  if (!decoder->principals) return lk_NewScriptPrincipals(nullptr, nullptr, lk_DecoderOrigin(decoder));
  return lk_HoldPrincipals(decoder->principals);
}

namespace {

ScriptObject* GlobalOf(ScriptContext* cx, ScriptObject* object) {
  for (ScriptObject* up; object && (up = js_ObjParent(cx, object)) != nullptr;) object = up;
  return object;
}

}  // namespace

WEAK bool lk_HandlerMayRun(LkDecoder* decoder, ScriptObject* handler) {
  return decoder && handler && GlobalOf(decoder->cx, handler) == decoder->window;
}

WEAK void lk_ReportScriptErrorPage(ScriptContext*, const char* message, ScriptErrorReport* report) {
  if (report && report->filename)
    fprintf(stderr, "JavaScript error: %s, line %u: %s\n", report->filename, report->lineno, message ? message : "");
  else fprintf(stderr, "JavaScript error: %s\n", message ? message : "");
}

// ---- The window object -------------------------------------------------------------------

namespace {

void FinalizeWindow(ScriptContext* cx, ScriptObject* object) {
  if (auto* d = static_cast<LkDecoder*>(js_PrivateOf(cx, object))) {
    d->window = nullptr;
    --d->lifeCount;
  }
}

const ScriptClass kSharedClass = {
    "Dummy",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    FinalizeWindow,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ScriptClass kEventClass = {
    "Event",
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

LkDecoder* MakeDecoder(ViewContext* context, const ScriptClass* cls) {
  lk::State& s = lk::S();
  if (!s.runtime) return nullptr;
  auto* d = static_cast<LkDecoder*>(calloc(1, sizeof(LkDecoder)));
  if (!d) return nullptr;
  d->useCount = 1;
  d->lifeCount = 1;
  d->version = -1;
  d->context = context;
  d->cx = js_OpenContext(s.runtime, 8192);
  if (!d->cx) {
    free(d);
    return nullptr;
  }
  js_AttachContextData(d->cx, d);
  js_InstallErrorReporter(d->cx, lk_ReportScriptErrorPage);
  js_InstallBranchCallback(d->cx, lk_BranchCallback);
  d->window = js_CreateObject(d->cx, cls, nullptr, nullptr);
  if (!d->window || !js_PinRoot(d->cx, &d->window) || !js_AttachPrivate(d->cx, d->window, d) ||
      !js_InstallStandardClasses(d->cx, d->window)) {
    if (d->window) js_UnpinRoot(d->cx, &d->window);
    js_CloseContext(d->cx);
    free(d);
    return nullptr;
  }
  js_SetContextGlobal(d->cx, d->window);
  return d;
}

}  // namespace

WEAK LkDecoder* lk_NewWindowDecoder(ViewContext* context) {
  LkDecoder* d = MakeDecoder(context, &lk_WindowClass);
  if (d && !lk_InitWindowObject(d)) {
    js_UnpinRoot(d->cx, &d->window);
    lk_DestroyWindowDecoder(d);
    return nullptr;
  }
  if (d) context->scriptWindow = d;
  return d;
}

WEAK void lk_DestroyWindowDecoder(LkDecoder* decoder) {
  if (!decoder) return;
  if (decoder->window) {
    js_AttachPrivate(decoder->cx, decoder->window, nullptr);
    decoder->window = nullptr;
  }
  while (LkDecoder::SourceEntry* top = decoder->sourceStack) {
    decoder->sourceStack = top->next;
    free(top->address);
    free(top);
  }
  if (decoder->cx) js_CloseContext(decoder->cx);
  free(decoder);
}

// Without session history to keep it, a detached decoder loses the
// creation's use.
WEAK void lk_DetachWindowDecoder(ViewContext* context, LkDecoder* decoder) {
  if (context && context->scriptWindow == decoder) context->scriptWindow = nullptr;
  if (decoder) {
    decoder->context = nullptr;
    lk::PutDecoder(decoder);
  }
}

WEAK ScriptObject* lk_CurrentScopeObject(LkDecoder* decoder) { return decoder ? decoder->window : nullptr; }

WEAK ScriptObject* lk_NewEventObject(ScriptContext* cx, LkDecoder*, lk_Event*) {
  return js_CreateObject(cx, &kEventClass, nullptr, nullptr);
}

WEAK int lk_DispatchElementEvent(LkDecoder*, lk_Event*) {
  LO_ReleaseLayoutLock();
  return LK_DISPATCH_NONE;
}

WEAK void lk_WindowDocumentEvent(LkDecoder* decoder, uint32_t type, int) {
  if (!decoder || !decoder->window) return;
  if (type == LK_LOAD) decoder->loaded = 1;
  if (type == LK_UNLOAD) decoder->loaded = 0;
  lk_Event event{};
  event.type = type;
  ScriptValue result = SCRIPT_VOID;
  lk_DispatchEvent(decoder->context, decoder->window, &event, &result);
}

namespace lk {

LkDecoder* NewSharedDecoder() { return MakeDecoder(nullptr, &kSharedClass); }

void DestroySharedDecoder() {
  State& s = S();
  if (!s.shared) return;
  LkDecoder* d = s.shared;
  s.shared = nullptr;
  s.sharedGlobal = nullptr;
  if (d->window) js_UnpinRoot(d->cx, &d->window);
  lk_DestroyWindowDecoder(d);
}

}  // namespace lk

// ---- Java --------------------------------------------------------------------------------

// No Java glue is linked: the script thread can have no Java environment.
WEAK int lk_ScriptThreadJava() {
  lk::State& s = lk::S();
  if (s.javaStatus == 0) s.javaStatus = 2;
  return s.javaStatus;
}
