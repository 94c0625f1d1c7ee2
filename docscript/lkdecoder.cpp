// Window decoders and script evaluation. A window decoder is the script
// state of one ViewContext: its engine context, its global (the window
// object), the document's open stream, its event bookkeeping. Users hold it
// by get and put; the window object's creation holds one use until the
// window goes away.
//
// Source text becomes running script in three ways: buffers that layout
// posts (SCRIPT and STYLE), script documents the network library collects
// (SCRIPT SRC, javascript: documents), and in-place evaluation on the
// browser thread (script entities, conditions) under a try-lock its caller
// took. Everything here runs under the script lock; "layout-lock" is taken
// only for short checks and never while a script runs.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "charset/csid.h"
#include "charset/csunicode.h"
#include "docscript/cssxlate.h"
#include "docscript/lkinstall.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

using namespace lk;

namespace lk {

LkDecoder* GetDecoder(ViewContext* context) {
  if (!context || !lk_ScriptingAllowed(context) || !S().runtime) return nullptr;
  auto* d = static_cast<LkDecoder*>(context->scriptWindow);
  if (!d) d = lk_NewWindowDecoder(context);
  if (!d) return nullptr;
  ++d->useCount;
  return d;
}

void PutDecoder(LkDecoder* d) {
  if (!d || --d->useCount > 0) return;
  if (d->context && d->context->scriptWindow == d) d->context->scriptWindow = nullptr;
  d->context = nullptr;
  free(d->originText);
  d->originText = nullptr;
  free(d->cachedOrigin);
  d->cachedOrigin = nullptr;
  d->version = -1;
  lk_DropScriptPrincipals(d->principals);
  d->principals = nullptr;
  lk_ForgetAccessors(d);
  ++d->lifeCount;
  if (d->cx) {
    lk_ForgetPrototypes(d);
    lk_ForgetElements(d);
    if (d->window) js_UnpinRoot(d->cx, &d->window);
    js_SetContextGlobal(d->cx, nullptr);
    js_RunCollector(d->cx);
  }
  // The window object's finalizer takes the creation's life; a window the
  // collector still sees keeps the record until the engine goes.
  if (--d->lifeCount <= 0 || d->window == nullptr) lk_DestroyWindowDecoder(d);
}

}  // namespace lk

LkDecoder* lk_WindowDecoder(ViewContext* context) { return GetDecoder(context); }
void lk_ReleaseDecoder(LkDecoder* decoder) { PutDecoder(decoder); }
NetStream* lk_DecoderDocumentStream(LkDecoder* decoder) { return decoder ? decoder->stream : nullptr; }
ScriptContext* lk_DecoderScriptContext(LkDecoder* decoder) { return decoder ? decoder->cx : nullptr; }
ScriptObject* lk_DecoderWindowObject(LkDecoder* decoder) { return decoder ? decoder->window : nullptr; }

bool lk_HasScriptState(ViewContext* context) {
  auto* d = context ? static_cast<LkDecoder*>(context->scriptWindow) : nullptr;
  return d && d->cx && js_IsScriptRunning(d->cx);
}

uint32_t lk_ContextCaptureMask(ViewContext* context) {
  auto* d = context ? static_cast<LkDecoder*>(context->scriptWindow) : nullptr;
  return d ? d->captureMask : 0;
}

void lk::SetScriptVersion(ViewContext* context, int32_t version) {
  auto* d = context ? static_cast<LkDecoder*>(context->scriptWindow) : nullptr;
  if (!d || !d->cx) return;
  if (version == -1) version = d->version >= 0 ? d->version : 0;
  if (d->version < 0) d->version = version;
  js_ChangeVersion(d->cx, version);
}

const char* lk_DecoderOrigin(LkDecoder* d) {
  if (!d) return nullptr;
  if (d->sourceStack) return d->sourceStack->address;
  if (d->cachedOrigin) return d->cachedOrigin;
  const char* origin = d->originText ? d->originText : lk_PrincipalsOrigin(d->principals);
  if (origin) d->cachedOrigin = strdup(origin);
  return d->cachedOrigin;
}

// ---- Evaluation --------------------------------------------------------------------------

namespace {

// The object a dotted scope name ("document.ids") and then the member named
// whole (an element id, dots and all) lead to from the global; the global
// itself when the name is empty or leads nowhere.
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

// The charset of the window's document text: 0, 1 and 255 mean Latin-1.
int DocumentCharset(LkDecoder* d) {
  int charset = d->context ? d->context->charset.docCharset & ~0x800 : CS_LATIN1;
  return charset == 0 || charset == 1 || charset == 255 ? CS_LATIN1 : charset;
}

// Text is bytes, or UCS-2 units when chars is set (length counts units).
bool Evaluate(LkDecoder* d, const char* text, int32_t length, uint32_t line, const char* scope, const char* member,
              LkPrincipals* principals, const char* address, ScriptValue* result, const ScriptChar* chars = nullptr) {
  const char* origin = lk_DecoderOrigin(d);
  if (!origin) origin = lk_PrincipalsOrigin(principals);
  if (!origin || !d->cx || !d->window) return false;
  // An install script runs with its request object as scope, held while
  // the script runs.
  ScriptObject* object = nullptr;
  struct Held {
    ScriptContext* cx;
    ScriptValue value = SCRIPT_VOID;
    ~Held() {
      if (!js_IsVoid(value)) js_UnpinRoot(cx, &value);
    }
  } held{d->cx};
  if (scope && strncmp(scope, "autoinstall:", 12) == 0) {
    object = lk_NewInstallRequest(d->cx, d, scope + 12);
    if (!object) return false;
    held.value = js_ObjectValue(object);
    js_PinRoot(d->cx, &held.value);
  } else {
    object = ScopeObject(d->cx, lk_CurrentScopeObject(d), scope, member);
  }
  const char* file = address ? address : lk_PrincipalsOrigin(principals) ? lk_PrincipalsOrigin(principals) : origin;
  // The script's frames carry its principals: the access checks read them.
  ScriptPrincipals* engine = lk_EnginePrincipals(principals);
  if (chars)
    return js_EvalSourceCharsWithPrincipals(d->cx, object, engine, chars, static_cast<size_t>(length), file,
                                            line ? line : 1, result);
  size_t n = length >= 0 ? static_cast<size_t>(length) : strlen(text);
  // Document text becomes UCS-2 by the document's charset; Latin-1 bytes
  // are their own units, and the shared decoder takes bytes as they are.
  int charset = DocumentCharset(d);
  if (charset == CS_LATIN1 || !d->context)
    return js_EvalSourceBytesWithPrincipals(d->cx, object, engine, text, n, file, line ? line : 1, result);
  int32_t units =
      I18N_UnicodeLenForText(charset, reinterpret_cast<const unsigned char*>(text), static_cast<int32_t>(n));
  auto* buffer =
      static_cast<ScriptChar*>(malloc((static_cast<size_t>(units > 0 ? units : 0) + 1) * sizeof(ScriptChar)));
  if (!buffer) {
    js_ReportNoMemory(d->cx);
    return false;
  }
  int32_t got = I18N_TextToUnicodeN(charset, reinterpret_cast<const unsigned char*>(text), static_cast<int32_t>(n),
                                    buffer, units + 1);
  bool ok = js_EvalSourceCharsWithPrincipals(d->cx, object, engine, buffer, static_cast<size_t>(got > 0 ? got : 0),
                                             file, line ? line : 1, result);
  free(buffer);
  return ok;
}

// The value's string form in the document's charset (a new text), none for
// undefined or when it cannot be converted.
char* DocumentText(LkDecoder* d, ScriptValue v) {
  if (js_IsVoid(v)) return nullptr;
  ScriptString* s = js_ValueAsString(d->cx, v);
  if (!s) return nullptr;
  int charset = DocumentCharset(d);
  if (charset == CS_LATIN1) {
    const char* bytes = js_StringBytes(s);
    return bytes ? strdup(bytes) : nullptr;
  }
  const ScriptChar* chars = js_StringChars(s);
  auto units = static_cast<int32_t>(js_StringCharCount(s));
  int32_t size = I18N_TextLenForUnicode(charset, chars, units);
  auto* out = static_cast<char*>(malloc(static_cast<size_t>(size > 0 ? size : 1)));
  if (!out) {
    js_ReportNoMemory(d->cx);
    return nullptr;
  }
  I18N_UnicodeToText(charset, chars, units, reinterpret_cast<unsigned char*>(out), size > 0 ? size : 1);
  return out;
}

// A new copy of the value's string form; none for undefined or when it
// cannot be converted.
char* ValueText(ScriptContext* cx, ScriptValue v, int32_t* length) {
  *length = 0;
  if (js_IsVoid(v)) return nullptr;
  ScriptString* s = js_ValueAsString(cx, v);
  const char* bytes = s ? js_StringBytes(s) : nullptr;
  if (!bytes) return nullptr;
  *length = static_cast<int32_t>(strlen(bytes));
  return strdup(bytes);
}

struct EvalRecord {
  LkPostHead head;
  char* text;
  int32_t length;
  uint32_t line;
  char* scope;
  char* member;
  char* address;
  int32_t version;
  LkPrincipals* principals;
  uint8_t wantsResult;
  uint8_t ownOriginOnly;
  void* closure;
  LkEvalDone done;
  LkWrite* write;
};

void FreeEval(RtEvent* e) {
  auto* r = reinterpret_cast<EvalRecord*>(e);
  free(r->text);
  free(r->scope);
  free(r->member);
  free(r->address);
  lk_DropScriptPrincipals(r->principals);
  free(r);
}

void* RunEval(RtEvent* e) {
  auto* r = reinterpret_cast<EvalRecord*>(e);
  ViewContext* c = r->head.context;
  LkDecoder* d = GetDecoder(c);
  if (!d) {
    PostScriptDone(c, r->head.documentId, r->closure, r->done, nullptr, 0, false);
    WriteScriptDone(nullptr, r->write);
    return nullptr;
  }
  lk_Layout().acquireLayoutLock();
  bool same = r->head.documentId == c->documentId;
  lk_Layout().releaseLayoutLock();
  if (same) {
    d->currentDocumentId = r->head.documentId;
    if (r->version > 0) lk_SetScriptVersion(c, r->version);
    // A script from a signed archive is checked against the window as a
    // container: a window that has no principals yet gets those of the
    // document the script stands in, unchecked, before the check.
    if (!d->principals && !d->sourceStack && !lk_DecoderOrigin(d) && lk_PrincipalsHaveArchive(r->principals))
      d->principals = lk_NewScriptPrincipals(nullptr, nullptr, lk_PrincipalsOrigin(r->principals));
    LkPrincipals* p = r->ownOriginOnly && !lk_MayEnterWindow(d, r->principals)
                          ? nullptr
                          : lk_ScriptRunPrincipals(d, r->principals, r->text, r->length);
    ScriptValue v = SCRIPT_VOID;
    js_PinRoot(d->cx, &v);
    // A script loaded on its own never streamed through the document.
    if (r->address && p) lk_DebuggerNoteSource(r->address, r->text, r->length);
    bool ok = p && Evaluate(d, r->text, r->length, r->line, r->scope, r->member, p, r->address, &v);
    int32_t length = 0;
    char* text = ok && r->wantsResult ? ValueText(d->cx, v, &length) : nullptr;
    js_UnpinRoot(d->cx, &v);
    lk_DropScriptPrincipals(p);
    if (c->documentId == r->head.documentId)
      PostScriptDone(c, r->head.documentId, r->closure, r->done, text, length, ok);
    else free(text);
  }
  WriteScriptDone(d, r->write);
  PutDecoder(d);
  return nullptr;
}

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

}  // namespace

bool lk_EvaluateScript(LkDecoder* decoder, const char* text, int32_t length, uint32_t line, const char* scope,
                       LkPrincipals* principals, bool, int16_t, ScriptValue* result) {
  return decoder && Evaluate(decoder, text, length, line, scope, nullptr, principals, nullptr, result);
}

bool lk::PostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                              LkEvalDone done) {
  LkPrincipals* principals = request ? request->principals : nullptr;
  if (!text || !done || !context) {
    lk_DropScriptPrincipals(principals);
    return false;
  }
  if (!lk_ScriptingAllowed(context) || !S().baseQueue) {
    // Nothing will run it: the continuation hears so without a result.
    lk_DropScriptPrincipals(principals);
    if (!BrowserQueue()) return false;
    PostScriptDone(context, context->documentId, closure, done, nullptr, 0, false);
    return true;
  }
  auto* r = NewPost<EvalRecord>();
  size_t n = request && request->length >= 0 ? static_cast<size_t>(request->length) : strlen(text);
  if (r) r->text = static_cast<char*>(malloc(n + 1));
  if (!r || !r->text || (request && request->scope && !(r->scope = strdup(request->scope))) ||
      (request && request->scopeMember && !(r->member = strdup(request->scopeMember))) ||
      (request && request->address && !(r->address = strdup(request->address)))) {
    if (r) {
      r->principals = principals;
      FreeEval(&r->head.event);
    } else {
      lk_DropScriptPrincipals(principals);
    }
    return false;
  }
  memcpy(r->text, text, n);
  r->text[n] = 0;
  r->length = static_cast<int32_t>(n);
  r->principals = principals;
  r->line = request ? request->line : 0;
  r->version = request ? request->version : 0;
  r->wantsResult = request ? request->wantsResult : true;
  r->ownOriginOnly = request && request->ownOriginOnly;
  r->closure = closure;
  r->done = done;
  r->write = NoteEvaluationPosted(context);
  Post(&r->head, context, RunEval, FreeEval, Route::Full);
  return true;
}

char* lk_EvaluateInPlace(ViewContext* context, const char* text, int32_t length, uint32_t line) {
  LkDecoder* d = GetDecoder(context);
  if (!d) return nullptr;
  d->currentDocumentId = context->documentId;
  ScriptValue v = SCRIPT_VOID;
  js_PinRoot(d->cx, &v);
  LkPrincipals* p = lk_WindowPrincipals(d, nullptr);
  char* out = nullptr;
  if (Evaluate(d, text, length, line, nullptr, nullptr, p, nullptr, &v)) out = DocumentText(d, v);
  lk_DropScriptPrincipals(p);
  js_UnpinRoot(d->cx, &v);
  PutDecoder(d);
  return out;
}

char* lk::EvaluateEntity(ViewContext* context, const char* expression, int32_t length, uint32_t line) {
  return lk_EvaluateInPlace(context, expression, length, line);
}

bool lk_EvaluateCondition(ViewContext* context, const char* begin, const char* end, uint32_t line) {
  LkDecoder* d = begin && end >= begin ? GetDecoder(context) : nullptr;
  if (!d) return false;
  ScriptValue v = SCRIPT_VOID;
  js_PinRoot(d->cx, &v);
  LkPrincipals* p = lk_WindowPrincipals(d, nullptr);
  bool ok = Evaluate(d, begin, static_cast<int32_t>(end - begin), line, nullptr, nullptr, p, nullptr, &v);
  lk_DropScriptPrincipals(p);
  js_UnpinRoot(d->cx, &v);
  PutDecoder(d);
  return ok && v == SCRIPT_TRUE;
}

// ---- The branch callback -----------------------------------------------------------------

namespace {

intptr_t RefreshStop(void* context) {
  auto* c = static_cast<ViewContext*>(context);
  if (c->ops && c->ops->updateStopButton) c->ops->updateStopButton(c);
  return 0;
}

}  // namespace

bool lk_BranchCallback(ScriptContext* cx, ScriptCode*) {
  State& s = S();
  uint32_t n = ++s.branchCount;
  if (n % 256 != 0) return true;
  PR_ThreadYield();
  if (!lk_ScriptMayContinue()) return false;
  if (n % 4096 != 0) return true;
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  if (s.inHandler > 0 && d && d->context) lk_RunOnBrowserThread(RefreshStop, d->context);
  js_CollectIfGrown(cx);
  return true;
}

// ---- Event handlers ----------------------------------------------------------------------

bool lk_LookupHandler(ScriptContext* cx, ScriptObject* object, uint32_t type, ScriptValue* value) {
  *value = SCRIPT_VOID;
  const char* capital = lk_EventCapitalName(type);
  if (!capital) return true;
  std::string name = std::string("on") + lk_EventName(type);
  if (!js_GetNamed(cx, object, name.c_str(), value)) return false;
  if (!js_IsVoid(*value)) return true;
  name = std::string("on") + capital;
  return js_GetNamed(cx, object, name.c_str(), value);
}

uint32_t lk_HandlerLine(const char* tagText, const char* handlerText, uint32_t line) {
  if (!tagText || !handlerText || !strpbrk(tagText, "\r\n")) return line;
  const char* at = strstr(tagText, handlerText);
  if (!at) return line;
  for (const char* p = at; *p; ++p) {
    if (*p == '\r') {
      if (p[1] == '\n') ++p;
      if (line > 0) --line;
    } else if (*p == '\n') {
      if (line > 0) --line;
    }
  }
  return line;
}

bool lk_CompileHandler(LkDecoder* d, const char*, const char* tagText, uint32_t line, ScriptObject* target,
                       const char* attribute, const char* handlerText) {
  if (!d || !d->cx || !attribute || !handlerText) return false;
  LkPrincipals* p = lk_WindowPrincipals(d, nullptr);
  if (!p) return false;
  line = lk_HandlerLine(tagText, handlerText, line);
  const char* args[1] = {"event"};
  ScriptObject* object = target ? target : d->window;
  // Handlers of a document whose scripts have not run yet (the body's) name
  // the document, as its scripts do: Java gives a handler's calls the
  // rights of that file's origin, and an empty name has none.
  const char* origin = lk_DecoderOrigin(d);
  char* address = origin ? nullptr : lk_LocationAddress(d->cx, d);
  if (!origin) origin = address ? address : lk_PrincipalsOrigin(p);
  ScriptFunction* f = js_CompileFunctionBytes(d->cx, object, attribute, 1, args, handlerText, strlen(handlerText),
                                              origin ? origin : kLkUnknownOrigin, line + 1);
  free(address);
  lk_DropScriptPrincipals(p);
  return f != nullptr;
}

namespace {

uint32_t CaptureSet(ViewContext* c) {
  uint32_t mask = 0;
  for (; c; c = c->isGridCell ? c->gridParent : nullptr) mask |= lk_ContextCaptureMask(c);
  return mask;
}

bool IsFunction(ScriptContext* cx, ScriptValue v) { return js_ValueKind(cx, v) == SCRIPT_TYPE_FUNCTION; }

bool Call(ScriptContext* cx, ScriptObject* object, ScriptObject* eventObject, ScriptValue handler,
          ScriptValue* result) {
  ScriptValue argument = js_ObjectValue(eventObject);
  ++S().inHandler;
  bool ok = js_InvokeFunctionValue(cx, object, handler, 1, &argument, result);
  --S().inHandler;
  return ok;
}

}  // namespace

bool lk_CallHandler(ScriptContext* cx, ScriptObject* object, ScriptObject* eventObject, ScriptValue handler,
                    uint32_t type, ScriptValue* result) {
  if (IsFunction(cx, handler)) return Call(cx, object, eventObject, handler, result);
  std::string name = std::string("on") + lk_EventName(type);
  if (!js_GetNamed(cx, object, name.c_str(), result)) return false;
  ScriptValue found = SCRIPT_VOID;
  if (!lk_LookupHandler(cx, object, type, &found)) return false;
  if (!IsFunction(cx, found)) return true;
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  if (!lk_HandlerMayRun(d, js_ValueToObject(found))) return false;
  return Call(cx, object, eventObject, found, result);
}

bool lk_RouteEvent(ViewContext* context, ScriptObject* object, ScriptObject* eventObject, ScriptValue handler,
                   lk_Event* event, ScriptValue* result) {
  if (!object) return true;
  LkDecoder* d = GetDecoder(context);
  if (!d) return false;
  if (!(CaptureSet(context) & event->type)) {
    bool ok = lk_CallHandler(d->cx, object, eventObject, handler, event->type, result);
    PutDecoder(d);
    return ok;
  }
  event->handled = 0;
  bool ok = true;
  if (object == d->window) {
    ViewContext* parent = context->isGridCell ? context->gridParent : nullptr;
    if (parent) {
      auto* pd = static_cast<LkDecoder*>(parent->scriptWindow);
      if (!pd || !pd->window) {
        PutDecoder(d);
        return true;
      }
      ok = lk_RouteEvent(parent, pd->window, eventObject, handler, event, result);
    }
  } else if (ScriptObject* up = js_ObjParent(d->cx, object)) {
    ok = lk_RouteEvent(context, up, eventObject, handler, event, result);
  }
  if (!event->handled) {
    if (object == d->window && (d->windowCaptureMask & event->type) && !(d->inProgressMask & event->type)) {
      d->inProgressMask |= event->type;
      ScriptValue own = SCRIPT_VOID;
      ok = lk_LookupHandler(d->cx, object, event->type, &own) &&
           lk_CallHandler(d->cx, object, eventObject, own, event->type, result);
      d->inProgressMask &= ~event->type;
      event->handled = ok;
    } else if (object == event->target) {
      ok = lk_CallHandler(d->cx, object, eventObject, handler, event->type, result);
    }
  }
  PutDecoder(d);
  return ok;
}

bool lk_DispatchEvent(ViewContext* context, ScriptObject* object, lk_Event* event, ScriptValue* result) {
  LkDecoder* d = GetDecoder(context);
  if (!d) return false;
  if (!event->target) event->target = object;
  ScriptValue handler = SCRIPT_VOID;
  bool ok = lk_LookupHandler(d->cx, object, event->type, &handler);
  if (ok && (IsFunction(d->cx, handler) || (CaptureSet(context) & event->type))) {
    js_PinRoot(d->cx, &handler);
    ScriptObject* eventObject = lk_NewEventObject(d->cx, d, event);
    ok = eventObject && lk_RouteEvent(context, object, eventObject, handler, event, result);
    js_UnpinRoot(d->cx, &handler);
  }
  PutDecoder(d);
  return ok;
}

// ---- Script documents and document streams -----------------------------------------------

namespace {

struct SourceRecord {
  LkPostHead head;
  char* text;
  int32_t length;
  uint8_t isUnicode;
  char* contentType;
  char* origin;
  int status;
};

void FreeSource(RtEvent* e) {
  auto* r = reinterpret_cast<SourceRecord*>(e);
  free(r->text);
  free(r->contentType);
  free(r->origin);
  free(r);
}

intptr_t CompleteStream(void* stream) {
  auto* s = static_cast<NetStream*>(stream);
  s->complete(s->data);
  return 0;
}

intptr_t AbortStream(void* stream, void* status) {
  auto* s = static_cast<NetStream*>(stream);
  s->abort(s->data, static_cast<int>(reinterpret_cast<intptr_t>(status)));
  return 0;
}

void DropStream(LkDecoder* d) {
  if (d->streamOwned) free(d->stream);
  d->stream = nullptr;
  d->streamLayer = 0;
  d->streamOwned = 0;
}

}  // namespace

NetStream* lk_CloseDocumentStream(LkDecoder* d, bool quiet) {
  if (!d) return nullptr;
  NetStream* stream = d->stream;
  bool owned = d->streamOwned;
  d->stream = nullptr;
  d->streamLayer = 0;
  d->streamOwned = 0;
  if (!d->scriptOpened) return stream;
  d->scriptOpened = 0;
  if (stream && !quiet && d->context && d->context->documentId != -1) lk_RunOnBrowserThread(CompleteStream, stream);
  if (owned) free(stream);
  return nullptr;
}

namespace {

// The parser waits for a SCRIPT SRC's text to have run.
intptr_t ResumeLayout(void* context, void*) {
  lk_Layout().scriptDone(static_cast<ViewContext*>(context), 1);
  return 0;
}

void* RunSource(RtEvent* e) {
  auto* r = reinterpret_cast<SourceRecord*>(e);
  ViewContext* c = r->head.context;
  LkDecoder* d = GetDecoder(c);
  if (!d) return nullptr;
  if (r->head.documentId == c->documentId) {
    const char* scope = nullptr;
    bool run = true;
    if (r->contentType && strcmp(r->contentType, "text/jsss") == 0) scope = "document";
    // Style sheets are not translated into script here.
    if (r->contentType && strcmp(r->contentType, "text/css") == 0) run = false;
    LkPrincipals* p = d->sourceStack ? nullptr : lk_NewScriptPrincipals(nullptr, nullptr, r->origin);
    if (run && (p || d->sourceStack)) {
      ScriptValue v = SCRIPT_VOID;
      js_PinRoot(d->cx, &v);
      LkPrincipals* used = r->isUnicode ? lk_WindowPrincipals(d, p) : lk_ScriptRunPrincipals(d, p, r->text, r->length);
      if (used)
        Evaluate(d, r->text, r->length, 1, scope, nullptr, used, nullptr, &v,
                 r->isUnicode ? reinterpret_cast<const ScriptChar*>(r->text) : nullptr);
      lk_DropScriptPrincipals(used);
      js_UnpinRoot(d->cx, &v);
    }
    lk_DropScriptPrincipals(p);
    if (r->head.documentId == c->documentId) {
      if (d->stream && !d->sourceStack) {
        lk_RunOnBrowserThread(CompleteStream, d->stream);
        DropStream(d);
      } else if (LkDecoder::SourceEntry* top = d->sourceStack) {
        d->sourceStack = top->next;
        free(top->address);
        free(top);
        lk_CallOnBrowserThreadAsync2(c, nullptr, ResumeLayout);
      }
    }
  }
  PutDecoder(d);
  return nullptr;
}

void* RunSourceAbort(RtEvent* e) {
  auto* r = reinterpret_cast<SourceRecord*>(e);
  ViewContext* c = r->head.context;
  LkDecoder* d = GetDecoder(c);
  if (!d) return nullptr;
  if (r->head.documentId == c->documentId && d->stream && !d->sourceStack) {
    lk_CallOnBrowserThread2(AbortStream, d->stream, reinterpret_cast<void*>(static_cast<intptr_t>(r->status)));
    DropStream(d);
  }
  PutDecoder(d);
  return nullptr;
}

struct StreamRecord {
  LkPostHead head;
  NetStream* stream;
  char* address;
  uint8_t owned;
};

void FreeStreamRecord(RtEvent* e) {
  free(reinterpret_cast<StreamRecord*>(e)->address);
  free(e);
}

void* RunDocumentStream(RtEvent* e) {
  auto* r = reinterpret_cast<StreamRecord*>(e);
  LkDecoder* d = GetDecoder(r->head.context);
  if (!d) return nullptr;
  if (r->stream) {
    d->stream = r->stream;
    d->streamOwned = r->owned;
  }
  if (!d->loaded) d->streamLayer = 0;
  // The document's address is the window's origin from now on (unless a
  // script opened the document: then it is that script's). An about: or
  // javascript: document keeps the origin of the document that made it.
  if (!d->sourceStack && !d->scriptOpened && r->address && strncasecmp(r->address, "about:", 6) != 0 &&
      strncasecmp(r->address, "javascript:", 11) != 0) {
    free(d->originText);
    d->originText = r->address;
    r->address = nullptr;
    free(d->cachedOrigin);
    d->cachedOrigin = nullptr;
  }
  PutDecoder(d);
  return nullptr;
}

}  // namespace

void lk_PostDocumentStream(ViewContext* context, NetStream* stream, URLRecord* record, bool flag) {
  auto* r = NewPost<StreamRecord>();
  if (!r) return;
  r->stream = stream;
  r->owned = flag;
  r->address = Copy(record ? record->address : nullptr);
  Post(&r->head, context, RunDocumentStream, FreeStreamRecord, Route::Base);
}

void lk::PostScriptSource(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                          const char* origin) {
  auto* r = NewPost<SourceRecord>();
  if (!r) {
    free(buffer);
    return;
  }
  // Bytes get their terminator here (UCS-2 units one of their own); the
  // buffer is the caller's allocation.
  size_t unit = isUnicode ? sizeof(ScriptChar) : 1;
  size_t n = length > 0 ? static_cast<size_t>(length) * unit : 0;
  r->text = static_cast<char*>(calloc(1, n + unit));
  if (r->text && n) memcpy(r->text, buffer, n);
  free(buffer);
  r->length = length > 0 ? length : 0;
  r->isUnicode = isUnicode;
  r->contentType = Copy(contentType);
  r->origin = Copy(origin);
  if (!r->text) {
    FreeSource(&r->head.event);
    return;
  }
  Post(&r->head, context, RunSource, FreeSource, Route::Full);
}

void lk_PostScriptSourceAbort(ViewContext* context, int status) {
  auto* r = NewPost<SourceRecord>();
  if (!r) return;
  r->status = status;
  Post(&r->head, context, RunSourceAbort, FreeSource, Route::Base);
}

// The address a script loaded from elsewhere names in its errors: the
// source stack's top, pushed and popped in line with layout.
void lk::SetSourceURL(ViewContext* context, const char* address) { lk_PostSourceStack(context, address); }

// ---- The public entry points ----------------------------------------------------

bool lk_PostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                             LkEvalDone done) {
  if (lk_testDoubles.postScriptEvaluation)
    return lk_testDoubles.postScriptEvaluation(context, text, request, closure, done);
  return lk::PostScriptEvaluation(context, text, request, closure, done);
}

char* lk_EvaluateEntity(ViewContext* context, const char* expression, int32_t length, uint32_t line) {
  if (lk_testDoubles.evaluateEntity) return lk_testDoubles.evaluateEntity(context, expression, length, line);
  return lk::EvaluateEntity(context, expression, length, line);
}

void lk_SetScriptVersion(ViewContext* context, int32_t version) {
  if (lk_testDoubles.setScriptVersion) return lk_testDoubles.setScriptVersion(context, version);
  lk::SetScriptVersion(context, version);
}

void lk_SetSourceURL(ViewContext* context, const char* address) {
  if (lk_testDoubles.setSourceURL) return lk_testDoubles.setSourceURL(context, address);
  lk::SetSourceURL(context, address);
}

void lk_PostScriptSource(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                         const char* origin) {
  if (lk_testDoubles.postScriptSource)
    return lk_testDoubles.postScriptSource(context, buffer, length, contentType, isUnicode, origin);
  lk::PostScriptSource(context, buffer, length, contentType, isUnicode, origin);
}

char* lk_TranslateStyleSheet(ViewContext* context, const char* css, int32_t length) {
  if (lk_testDoubles.translateStyleSheet) return lk_testDoubles.translateStyleSheet(context, css, length);
  char* out = nullptr;
  int32_t outLength = 0;
  if (!CSS_TranslateStyleSheet(css, length, &out, &outLength)) return nullptr;
  return out;
}
