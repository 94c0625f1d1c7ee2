// The life of window decoders: made on a window's first need with the
// Window object as the global of an engine context of their own, detached
// when the window goes, destroyed once the last use and the window
// object's life have gone. The shared decoder, windowless, runs the
// scripts of no window (its global of class "Dummy" offers only alert).
// Script thread, under the script lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

LkPrincipals* lk_WindowPrincipals(LkDecoder* decoder, LkPrincipals* given) {
  if (given) return lk_HoldPrincipals(given);
  if (!decoder) return nullptr;
  // Made afresh while the window has none of its own: its origin moves
  // with the SCRIPT SRC being run and with the document.
  if (!decoder->principals) return lk_NewScriptPrincipals(nullptr, nullptr, lk_DecoderOrigin(decoder));
  return lk_HoldPrincipals(decoder->principals);
}

bool lk_MayEnterWindow(LkDecoder* decoder, LkPrincipals* principals) {
  if (!decoder) return false;
  // The document's own origin, as document.domain left it; a SCRIPT SRC the
  // window may be running says nothing about it.
  const char* window = decoder->originText ? decoder->originText : lk_PrincipalsOrigin(decoder->principals);
  if (!window) return true;
  const char* script = lk_PrincipalsOrigin(principals);
  bool known = script && strcmp(script, kLkUnknownOrigin) != 0;
  if (known && lk_SameOrigin(decoder->cx, script, window)) return true;
  // Two documents of no known origin share nothing but that.
  if (!known && strcmp(window, kLkUnknownOrigin) == 0) return true;
  if (decoder->cx)
    js_ReportFailure(decoder->cx, "access disallowed from scripts at %s to documents at another domain",
                     script ? script : kLkUnknownOrigin);
  return false;
}

LkPrincipals* lk_ScriptRunPrincipals(LkDecoder* decoder, LkPrincipals* given, const char* text, int32_t length) {
  // A SCRIPT SRC's text, and a window with no origin yet, keep the window's
  // moving principals; the window's own are made only once it has an origin.
  // A window whose scripts can be signed only gets principals of its own
  // with the first script from a signed archive; until then unsigned
  // scripts run as given.
  if (!given || !decoder || !text || decoder->sourceStack || !lk_DecoderOrigin(decoder) ||
      (!decoder->principals && !lk_PrincipalsHaveArchive(given)))
    return lk_WindowPrincipals(decoder, given);
  size_t n = length >= 0 ? static_cast<size_t>(length) : strlen(text);
  return lk_ScriptPrincipals(decoder, given, nullptr, text, n);
}

namespace {

ScriptObject* GlobalOf(ScriptContext* cx, ScriptObject* object) {
  for (ScriptObject* up; object && (up = js_ObjParent(cx, object)) != nullptr;) object = up;
  return object;
}

void FinalizeShared(ScriptContext* cx, ScriptObject* object) {
  if (auto* d = static_cast<LkDecoder*>(js_PrivateOf(cx, object))) {
    d->window = nullptr;
    --d->lifeCount;
  }
}

const ScriptClass kSharedClass = lk_HostClass("Dummy", js_StubPropertyHook, js_StubPropertyHook, FinalizeShared);

// The shared decoder's alert shows in the window `this` names.
bool SharedAlert(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  auto* d = static_cast<LkDecoder*>(js_PrivateIfInstance(cx, object, &lk_WindowClass, argv));
  if (!d) return true;
  ScriptString* s = argc > 0 ? js_ValueAsString(cx, argv[0]) : js_NewCopiedString(cx, "");
  if (!s || !js_StringBytes(s)) return false;
  if (d->context) lk_AskAlertOrConfirm(d->context, js_StringBytes(s), false);
  return true;
}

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

bool lk_HandlerMayRun(LkDecoder* decoder, ScriptObject* handler) {
  return decoder && handler && GlobalOf(decoder->cx, handler) == decoder->window;
}

LkDecoder* lk_NewWindowDecoder(ViewContext* context) {
  LkDecoder* d = MakeDecoder(context, &lk_WindowClass);
  if (d && !lk_InitWindowObject(d)) {
    js_UnpinRoot(d->cx, &d->window);
    lk_DestroyWindowDecoder(d);
    return nullptr;
  }
  if (d) context->scriptWindow = d;
  return d;
}

void lk_DestroyWindowDecoder(LkDecoder* decoder) {
  if (!decoder) return;
  lk_ClearAllTimeouts(decoder);
  lk_ForgetDocumentDecoder(decoder);
  lk_ForgetLocation(decoder);
  lk_ForgetLinks(decoder);
  lk_ForgetWindowParts(decoder);
  lk_ForgetCrypto(decoder);
  lk_ForgetPrototypes(decoder);
  lk_ForgetElements(decoder);
  lk_FreeReflectionTable(decoder);
  lk_ForgetScriptOpened(decoder);
  if (decoder->cx && decoder->openerPinned) js_UnpinRoot(decoder->cx, &decoder->opener);
  free(decoder->openerOrigin);
  if (decoder->window) {
    js_AttachPrivate(decoder->cx, decoder->window, nullptr);
    decoder->window = nullptr;
  }
  while (LkDecoder::SourceEntry* top = decoder->sourceStack) {
    decoder->sourceStack = top->next;
    free(top->address);
    free(top);
  }
  if (decoder->streamURL) NET_ReleaseURLRecord(decoder->streamURL);
  free(decoder->originText);
  free(decoder->cachedOrigin);
  lk_DropScriptPrincipals(decoder->principals);
  if (decoder->cx) js_CloseContext(decoder->cx);
  free(decoder);
}

// Without session history to keep it, a detached decoder loses the
// creation's use.
void lk_DetachWindowDecoder(ViewContext* context, LkDecoder* decoder) {
  if (context && context->scriptWindow == decoder) context->scriptWindow = nullptr;
  if (decoder) {
    decoder->context = nullptr;
    lk::PutDecoder(decoder);
  }
}

ScriptObject* lk_CurrentScopeObject(LkDecoder* decoder) { return decoder ? decoder->window : nullptr; }

namespace lk {

LkDecoder* NewSharedDecoder() {
  LkDecoder* d = MakeDecoder(nullptr, &kSharedClass);
  if (d && !js_PutFunction(d->cx, d->window, "alert", SharedAlert, 0, 0)) {
    js_UnpinRoot(d->cx, &d->window);
    lk_DestroyWindowDecoder(d);
    return nullptr;
  }
  return d;
}

void DestroySharedDecoder() {
  State& s = S();
  if (!s.shared) return;
  LkDecoder* d = s.shared;
  s.shared = nullptr;
  s.sharedGlobal = nullptr;
  // It held the navigator and components every window shares.
  if (d->navigator) js_UnpinRoot(d->cx, &d->navigator);
  if (d->components) js_UnpinRoot(d->cx, &d->components);
  if (d->window) js_UnpinRoot(d->cx, &d->window);
  lk_DestroyWindowDecoder(d);
}

}  // namespace lk
