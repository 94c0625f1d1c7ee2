// Runtimes, contexts and error reports.
#include "script/jscntxt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/rtprintf.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsframe.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsgclimit.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"
#include "script/jsscript.h"

namespace {
// Creates and ends runtimes and contexts, switches language versions, and turns failures into
// error reports. A runtime keeps its contexts in a circular list; the first one opened builds the
// shared atoms, and the last one closed releases the locked values and the atoms. Reports are
// formatted into the context's lastMessage and passed to its reporter with the position of the
// running script. The interpreter's hooks are one pointer for the whole process, used here when a
// context closes.
ScriptInterpreterHooks* gInterpreterHooks = nullptr;
}

// Indexed by ScriptType, so the order must follow that enumeration. js_KindName stops at
// SCRIPT_TYPE_BOOLEAN and returns null for the two names after it.
const char* const js_type_str[8] = {"undefined", "object", "function", "string", "number", "boolean", "false", "true"};

ScriptRuntime* js_StartRuntime(uint32_t maxbytes) {
  if (!js_StartStrings()) return nullptr;
  auto* rt = static_cast<ScriptRuntime*>(std::calloc(1, sizeof(ScriptRuntime)));
  if (!rt) return nullptr;
  // A list head must point to itself to read as empty. The zeroes from calloc would not, and
  // js_OpenContext relies on that test to find the first context.
  js_InitCList(&rt->contextList);
  js_InitCList(&rt->trapList);
  js_InitCList(&rt->watchPointList);
  if (!js_StartCollector(rt, maxbytes)) {
    js_EndRuntime(rt);
    return nullptr;
  }
  rt->propertyCache.empty = true;
  return rt;
}

void js_EndRuntime(ScriptRuntime* rt) {
  if (!rt) return;
  delete rt->gcGrowth;
  // The string pools are emptied after the collector ends because the collector puts freed string
  // blocks into them.
  js_EndCollector(rt);
  js_EmptyStringPools(rt);
  std::free(rt);
}

void js_EngineShutdown() { js_EndStrings(); }

ScriptContext* js_OpenContext(ScriptRuntime* rt, size_t stackChunkSize) {
  auto* cx = static_cast<ScriptContext*>(std::calloc(1, sizeof(ScriptContext)));
  if (!cx) return nullptr;
  cx->runtime = rt;
  // The pools must be valid before anything below can fail and close us.
  js_ArenaPoolInit(&cx->stackPool, "stack", stackChunkSize, 8);
  js_ArenaPoolInit(&cx->codePool, "code", 1024, 1);
  js_ArenaPoolInit(&cx->tempPool, "temp", 1024, 8);
  // An empty list means this is the runtime's first context, which builds the atoms shared by
  // later ones. It is not linked yet, so a failure here needs no unlinking.
  if (js_CListEmpty(&rt->contextList)) {
    if (!js_BuildAtomState(cx, &rt->atomState) || !js_MarkKeywordAtoms(cx, 0)) {
      js_DestroyAtomState(cx, &rt->atomState);
      std::free(cx);
      return nullptr;
    }
  }
  // Linked at the tail, so js_NextContext visits contexts in the order they were opened. This must
  // come before the step that may call js_CloseContext, which unlinks.
  cx->links.prev = rt->contextList.prev;
  cx->links.next = &rt->contextList;
  rt->contextList.prev->next = &cx->links;
  rt->contextList.prev = &cx->links;
  cx->version = SCRIPT_VERSION_DEFAULT;
  cx->jsop_eq = SCRIPT_OP_EQ;
  cx->jsop_ne = SCRIPT_OP_NE;
  cx->dormantFrameChain = nullptr;
  if (!js_InitRegExpStatics(cx, &cx->regExpStatics)) {
    js_CloseContext(cx);
    return nullptr;
  }
  return cx;
}

void js_CloseContext(ScriptContext* cx) {
  ScriptRuntime* rt = cx->runtime;
  cx->links.prev->next = cx->links.next;
  cx->links.next->prev = cx->links.prev;
  // Tested after the unlinking above: an empty list now means that no other context uses the
  // runtime.
  bool last = js_CListEmpty(&rt->contextList);
  if (gInterpreterHooks && gInterpreterHooks->destroyContext) gInterpreterHooks->destroyContext(cx);
  if (last) {
    // The pins and locks go before the collections below, which could not free these things
    // otherwise. The pointers are cleared so that nothing reaches the freed values through the
    // runtime.
    js_UnpinAllAtoms(&rt->atomState);
    if (rt->jsNaN) js_UnlockThing(cx, rt->jsNaN);
    if (rt->jsNegativeInfinity) js_UnlockThing(cx, rt->jsNegativeInfinity);
    if (rt->jsPositiveInfinity) js_UnlockThing(cx, rt->jsPositiveInfinity);
    if (rt->emptyString) js_UnlockThing(cx, rt->emptyString);
    rt->jsNaN = rt->jsNegativeInfinity = rt->jsPositiveInfinity = nullptr;
    rt->emptyString = nullptr;
    js_ClearAllTraps(cx);
    js_ClearAllWatchPoints(cx);
  }
  // Drops the match strings and their roots before collecting, so that they do not keep strings
  // alive.
  js_FreeRegExpStatics(cx, &cx->regExpStatics);
  js_ForceCollect(cx);
  // Finalizers of that pass may unlock things (a RegExp's source); the
  // last context sweeps those too.
  if (last) js_ForceCollect(cx);
  if (last) js_DestroyAtomState(cx, &rt->atomState);
  js_ArenaPoolDestroy(&cx->stackPool);
  js_ArenaPoolDestroy(&cx->codePool);
  js_ArenaPoolDestroy(&cx->tempPool);
  std::free(cx->lastMessage);
  std::free(cx);
}

// Start with *iterp null. At the end it is null again, so a further call starts over. The context
// held in *iterp must still be open at the next call, since its links are followed.
ScriptContext* js_NextContext(ScriptRuntime* rt, ScriptContext** iterp) {
  ScriptCList* l = *iterp ? (*iterp)->links.next : rt->contextList.next;
  // The list head lies in the runtime, not in a context, so it must be recognised before
  // js_ContextFromLinks computes an address from it.
  ScriptContext* cx = l == &rt->contextList ? nullptr : js_ContextFromLinks(l);
  *iterp = cx;
  return cx;
}

ScriptRuntime* js_ContextRuntime(ScriptContext* cx) { return cx->runtime; }
void* js_ContextData(ScriptContext* cx) { return cx->data; }
void js_AttachContextData(ScriptContext* cx, void* data) { cx->data = data; }
int32_t js_ContextVersion(ScriptContext* cx) { return cx->version; }
ScriptObject* js_ContextGlobal(ScriptContext* cx) { return cx->globalObject; }
void js_SetContextGlobal(ScriptContext* cx, ScriptObject* obj) { cx->globalObject = obj; }

// The compiler emits the two stored opcodes for == and !=, so a change affects code compiled
// afterwards. The old version is returned for restoring.
int32_t js_ChangeVersion(ScriptContext* cx, int32_t version) {
  int32_t old = cx->version;
  cx->version = version;
  if (version == SCRIPT_VERSION_1_2) {
    cx->jsop_eq = SCRIPT_OP_NEW_EQ;
    cx->jsop_ne = SCRIPT_OP_NEW_NE;
  } else {
    cx->jsop_eq = SCRIPT_OP_EQ;
    cx->jsop_ne = SCRIPT_OP_NE;
  }
  js_MarkKeywordAtoms(cx, version);
  return old;
}

const char* js_EngineBanner() { return "Corvanis script engine, language version 1.3, 1998 06 30"; }

ScriptObject* js_CurrentScopeChain(ScriptContext* cx) {
  if (!cx->fp) return nullptr;
  // A closure's frame that put its call object off makes it now; after a
  // failure (reported) the function object's chain is the best answer.
  (void)js_SettleFrameScope(cx, cx->fp);
  return cx->fp->scopeChain;
}

void* js_ContextAlloc(ScriptContext* cx, size_t nbytes) {
  // Summed in 64 bits and held at the 32-bit maximum, so the collector's count cannot wrap to a
  // small number: 4294967000 plus 1000 is stored as 4294967295.
  uint64_t sum = uint64_t(cx->runtime->gcMallocBytes) + nbytes;
  cx->runtime->gcMallocBytes = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
  // Zero bytes are asked for as one, so a null result means failure and nothing else.
  void* p = std::malloc(nbytes ? nbytes : 1);
  if (!p) js_ReportNoMemory(cx);
  return p;
}

void* js_ContextRealloc(ScriptContext* cx, void* p, size_t nbytes) {
  // On failure the old block stays valid and still belongs to the caller. Unlike js_ContextAlloc,
  // this adds nothing to gcMallocBytes.
  void* q = std::realloc(p, nbytes ? nbytes : 1);
  if (!q) js_ReportNoMemory(cx);
  return q;
}

void js_ContextFree(ScriptContext*, void* p) { std::free(p); }

char* js_ContextStrdup(ScriptContext* cx, const char* s) {
  size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(js_ContextAlloc(cx, n));
  if (p) std::memcpy(p, s, n);
  return p;
}

ScriptValue js_RuntimeNaN(ScriptContext* cx) { return js_DoubleValue(cx->runtime->jsNaN); }
ScriptValue js_RuntimeNegInfinity(ScriptContext* cx) { return js_DoubleValue(cx->runtime->jsNegativeInfinity); }
ScriptValue js_RuntimePosInfinity(ScriptContext* cx) { return js_DoubleValue(cx->runtime->jsPositiveInfinity); }
ScriptValue js_RuntimeEmptyString(ScriptContext* cx) { return js_StringValue(cx->runtime->emptyString); }

ScriptType js_ValueKind(ScriptContext* cx, ScriptValue v) {
  if (js_IsVoid(v)) return SCRIPT_TYPE_VOID;
  // Null counts as an object and is caught early, so the last line converts nothing but real
  // objects.
  if (js_IsNull(v)) return SCRIPT_TYPE_OBJECT;
  if (js_IsNumber(v)) return SCRIPT_TYPE_NUMBER;
  if (js_IsString(v)) return SCRIPT_TYPE_STRING;
  if (js_IsBoolean(v)) return SCRIPT_TYPE_BOOLEAN;
  return js_IsCallable(cx, js_ValueToObject(v)) ? SCRIPT_TYPE_FUNCTION : SCRIPT_TYPE_OBJECT;
}

const char* js_KindName(unsigned type) { return type <= SCRIPT_TYPE_BOOLEAN ? js_type_str[type] : nullptr; }

void js_ReportFailureVA(ScriptContext* cx, const char* format, va_list ap) {
  ScriptErrorReport report{};
  ScriptErrorReport* reportp = nullptr;
  ScriptStackFrame* fp = cx->fp;
  // A position is given when a script is running; otherwise the reporter gets a null report. The
  // report lives on this stack frame and ends with the call.
  if (fp && fp->script && fp->pc) {
    report.filename = fp->script->filename;
    report.lineno = js_PCToLineNumber(fp->script, fp->pc);
    reportp = &report;
  }
  char* message = PR_VPrintfNew(format, ap);
  if (!message) return;
  std::free(cx->lastMessage);
  cx->lastMessage = js_ContextStrdup(cx, message);
  if (cx->lastMessage && cx->errorReporter) cx->errorReporter(cx, cx->lastMessage, reportp);
  std::free(message);
}

void js_ReportFailure(ScriptContext* cx, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  js_ReportFailureVA(cx, format, ap);
  va_end(ap);
}

void js_ReportNoMemory(ScriptContext* cx) {
  // Formatting must not allocate through the context again.
  std::free(cx->lastMessage);
  // Uses plain malloc, since js_ContextAlloc would call back here on failure. If even this fails,
  // the reporter gets the literal text.
  cx->lastMessage = static_cast<char*>(std::malloc(sizeof "out of memory"));
  if (cx->lastMessage) std::memcpy(cx->lastMessage, "out of memory", sizeof "out of memory");
  ScriptErrorReport report{};
  ScriptErrorReport* reportp = nullptr;
  if (cx->fp && cx->fp->script && cx->fp->pc) {
    report.filename = cx->fp->script->filename;
    report.lineno = js_PCToLineNumber(cx->fp->script, cx->fp->pc);
    reportp = &report;
  }
  if (cx->errorReporter) cx->errorReporter(cx, cx->lastMessage ? cx->lastMessage : "out of memory", reportp);
}

void js_ReportNotDefined(ScriptContext* cx, const char* name) { js_ReportFailure(cx, "%s is not defined", name); }

ScriptErrorReporter js_InstallErrorReporter(ScriptContext* cx, ScriptErrorReporter reporter) {
  ScriptErrorReporter old = cx->errorReporter;
  cx->errorReporter = reporter;
  return old;
}

void js_SetInterpreterHooks(ScriptInterpreterHooks* hooks) { gInterpreterHooks = hooks; }
ScriptInterpreterHooks* js_GetInterpreterHooks() { return gInterpreterHooks; }

bool js_InitRegExpStatics(ScriptContext* cx, ScriptRegExpStatics* res) {
  // Zeroed before the two fields are registered as roots. The roots are the fields' addresses, so
  // the structure must stay in place until js_FreeRegExpStatics removes them.
  std::memset(res, 0, sizeof *res);
  res->lastMatch = res->lastParen = res->leftContext = res->rightContext = js_EmptySubString;
  return js_GCRootAdd(cx, &res->input, "res->input") && js_GCRootAdd(cx, &res->matchInput, "res->matchInput");
}

void js_FreeRegExpStatics(ScriptContext* cx, ScriptRegExpStatics* res) {
  if (res->moreParens) {
    js_ContextFree(cx, res->moreParens);
    res->moreParens = nullptr;
  }
  res->input = nullptr;
  res->matchInput = nullptr;
  js_GCRootRemove(cx, &res->input);
  js_GCRootRemove(cx, &res->matchInput);
}

const char* js_ValueToPrintable(ScriptContext* cx, ScriptValue v) {
  // Converting an object may fail with a report of its own. The reporter is taken away meanwhile,
  // so that building a message does not cause a second one, and is put back before the fallback.
  ScriptErrorReporter older = js_InstallErrorReporter(cx, nullptr);
  ScriptString* str = js_ConvertToString(cx, v);
  js_InstallErrorReporter(cx, older);
  const char* bytes = str ? js_GetByteForm(str) : nullptr;
  if (bytes) return bytes;
  return js_type_str[js_ValueKind(cx, v)];
}
