// Timeouts and intervals of a window: setTimeout, setInterval and their
// clears. Each window decoder keeps its pending timeouts in one list sorted
// by due time (equal times in the order they were set); each owns one
// front-end timer on the browser thread. When a timer fires, every due
// timeout of that window runs here in list order; timeouts set meanwhile
// (and intervals rescheduled by the run) wait behind a marker for a later
// pass. A timeout belongs to the document that set it: after the window
// moved on it is dropped unrun.
// Script thread, under the script lock; the running timeout and the
// insertion point are process-wide because only this thread runs them.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"
#include "runtime/rttime.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "script/jsdbgapi.h"

struct LkTimeout {
  LkTimeout* next;
  int32_t refCount;  // 1 while listed; one more while its code runs
  ScriptValue function;
  ScriptValue* argv;  // the extra arguments, then a slot for the lateness
  uint16_t argc;      // slots of argv
  uint32_t timer;
  int32_t publicId;
  int32_t documentId;
  int32_t interval;  // 0: once
  int64_t due;       // ms since 1970; while suspended, the remaining ms
  int32_t version;
  LkPrincipals* principals;
  ScriptChar* expression;
  size_t expressionLength;
  char* fileName;
  uint32_t line;
  bool marker;
};

namespace {

constexpr int32_t kMaxTimeouts = 1000;

int32_t g_live = 0;
int32_t g_lastId = 0;
LkTimeout* g_running = nullptr;
LkDecoder* g_runningDecoder = nullptr;
LkTimeout** g_insertAt = nullptr;

void Unroot(LkDecoder* d, LkTimeout* t) {
  if (!d->cx) return;
  if (!js_IsVoid(t->function)) js_UnpinRoot(d->cx, &t->function);
  for (uint16_t i = 0; i < t->argc; ++i) js_UnpinRoot(d->cx, &t->argv[i]);
}

void FreeTimeout(LkDecoder* d, LkTimeout* t) {
  if (d->pendingTimeouts > 0) --d->pendingTimeouts;
  free(t->expression);
  Unroot(d, t);
  free(t->argv);
  lk_DropScriptPrincipals(t->principals);
  free(t->fileName);
  free(t);
  --g_live;
}

void Drop(LkDecoder* d, LkTimeout* t) {
  if (--t->refCount <= 0) FreeTimeout(d, t);
}

// Walks from *start past every timeout due no later than the new one.
void Insert(LkTimeout** start, LkTimeout* t) {
  LkTimeout** link = start;
  while (*link && (*link)->due <= t->due) link = &(*link)->next;
  t->next = *link;
  *link = t;
}

LkTimeout** InsertionPoint(LkDecoder* d) { return g_runningDecoder == d && g_insertAt ? g_insertAt : &d->timeouts; }

void TimerFired(void* argument);

uint32_t Arm(LkDecoder* d, int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  if (milliseconds > INT32_MAX) milliseconds = INT32_MAX;
  return lk_SetTimeout(TimerFired, d->context, static_cast<uint32_t>(milliseconds), d->context);
}

// The file and line of the first scripted frame of the caller's stack.
void NoteCaller(ScriptContext* cx, LkTimeout* t) {
  ScriptStackFrame* cursor = nullptr;
  while (ScriptStackFrame* fp = js_StepFrames(cx, &cursor)) {
    ScriptCode* script = js_FrameScript(cx, fp);
    if (!script) continue;
    const char* file = js_ScriptFileName(cx, script);
    if (file) t->fileName = strdup(file);
    t->line = js_FramePC(cx, fp) ? js_ScriptLineOfPC(cx, script, js_FramePC(cx, fp)) : js_ScriptFirstLine(cx, script);
    return;
  }
}

bool AddTimeout(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval,
                bool interval) {
  auto* d = static_cast<LkDecoder*>(js_PrivateIfInstance(cx, object, &lk_WindowClass, argv));
  if (!d) return false;
  // An expression runs in the window it was set on with that window's
  // rights: another window's script sets one there only when it may write
  // into that window.
  auto* caller = static_cast<LkDecoder*>(js_ContextData(cx));
  if (caller && caller != d && !lk_CheckWindowAccess(cx, d, 1)) return false;
  if (g_live >= kMaxTimeouts) {
    js_ReportFailure(cx, "too many timeouts and intervals");
    return false;
  }
  double delay = 0;
  if (argc > 1 && !js_ValueAsNumber(cx, argv[1], &delay)) return false;
  // A delay the timer and the due time can both hold.
  if (std::isnan(delay) || delay < 0) delay = 0;
  if (delay > INT32_MAX) delay = INT32_MAX;
  ScriptValue code = argc > 0 ? argv[0] : SCRIPT_VOID;
  int kind = js_ValueKind(cx, code);
  if (kind != SCRIPT_TYPE_FUNCTION && kind != SCRIPT_TYPE_OBJECT && kind != SCRIPT_TYPE_STRING) {
    js_ReportFailure(cx, "useless %s call (missing quotes around argument?)", interval ? "setInterval" : "setTimeout");
    return false;
  }
  auto* t = static_cast<LkTimeout*>(calloc(1, sizeof(LkTimeout)));
  if (!t) {
    js_ReportNoMemory(cx);
    return false;
  }
  ++g_live;
  t->refCount = 1;
  t->function = SCRIPT_VOID;
  if (interval) t->interval = static_cast<int32_t>(delay);
  t->version = js_ContextVersion(cx);
  t->principals = lk_WindowPrincipals(caller ? caller : d, nullptr);
  NoteCaller(cx, t);
  ++d->pendingTimeouts;
  bool ok = true;
  if (kind == SCRIPT_TYPE_FUNCTION) {
    unsigned extra = argc > 2 ? argc - 2 : 0;
    t->argc = static_cast<uint16_t>(extra + 1);
    t->argv = static_cast<ScriptValue*>(calloc(t->argc, sizeof(ScriptValue)));
    ok = t->argv != nullptr;
    if (ok) {
      t->function = code;
      ok = js_PinRoot(d->cx, &t->function);
      if (!ok) t->function = SCRIPT_VOID;
    }
    uint16_t rooted = 0;
    for (; ok && rooted < t->argc; ++rooted) {
      t->argv[rooted] = rooted < extra ? argv[2 + rooted] : SCRIPT_VOID;
      ok = js_PinRoot(d->cx, &t->argv[rooted]);
    }
    if (!ok) t->argc = rooted > 0 ? rooted - 1 : 0;
  } else {
    ScriptString* s = js_ValueAsString(cx, code);
    ok = s != nullptr;
    if (ok) {
      t->expressionLength = js_StringCharCount(s);
      t->expression = static_cast<ScriptChar*>(malloc((t->expressionLength + 1) * sizeof(ScriptChar)));
      ok = t->expression != nullptr;
      if (ok) memcpy(t->expression, js_StringChars(s), t->expressionLength * sizeof(ScriptChar));
    }
  }
  if (ok && d->context) {
    t->due = PR_TimeNowMillis() + static_cast<int64_t>(delay);
    t->documentId = d->context->documentId;
    t->timer = Arm(d, static_cast<int64_t>(delay));
    ok = t->timer != 0;
  } else {
    ok = false;
  }
  if (!ok) {
    FreeTimeout(d, t);
    return false;
  }
  Insert(InsertionPoint(d), t);
  t->publicId = ++g_lastId;
  *rval = js_IntValue(t->publicId);
  return true;
}

bool RunOne(LkDecoder* d, LkTimeout* t, int64_t now) {
  ScriptContext* cx = d->cx;
  ScriptValue result = SCRIPT_VOID;
  if (t->expression) {
    int32_t saved = js_ChangeVersion(cx, t->version);
    js_EvalSourceChars(cx, d->window, t->expression, t->expressionLength, t->fileName, t->line ? t->line : 1, &result);
    js_ChangeVersion(cx, saved);
  } else {
    int64_t late = now - t->due;
    t->argv[t->argc - 1] = js_IntValue(static_cast<int32_t>(late < INT32_MIN   ? INT32_MIN
                                                            : late > INT32_MAX ? INT32_MAX
                                                                               : late));
    js_InvokeFunctionValue(cx, d->window, t->function, t->argc, t->argv, &result);
  }
  for (int i = 0; i < 10; ++i) lk_BranchCallback(cx, nullptr);
  return true;
}

void Unlink(LkTimeout** head, LkTimeout* t) {
  for (LkTimeout** link = head; *link; link = &(*link)->next)
    if (*link == t) {
      *link = t->next;
      t->next = nullptr;
      return;
    }
}

void RunDue(LkDecoder* d, uint32_t firedTimer) {
  LkTimeout marker{};
  marker.marker = true;
  marker.refCount = 2;
  for (bool again = true; again && d->context && d->window;) {
    again = false;
    if (!d->timeouts) return;
    int64_t now = PR_TimeNowMillis();
    LkTimeout* last = nullptr;
    for (LkTimeout* t = d->timeouts; t; t = t->next)
      if (!t->marker && ((firedTimer && t->timer == firedTimer) || t->due <= now)) last = t;
    if (!last) return;
    marker.next = last->next;
    last->next = &marker;
    LkDecoder* outerDecoder = g_runningDecoder;
    LkTimeout** outerInsert = g_insertAt;
    g_runningDecoder = d;
    g_insertAt = &marker.next;
    while (d->context && d->timeouts && d->timeouts != &marker) {
      LkTimeout* t = d->timeouts;
      d->timeouts = t->next;
      t->next = nullptr;
      if (t->documentId != d->context->documentId) {
        if (t->timer) lk_ClearTimeout(t->timer);
        Drop(d, t);
        continue;
      }
      // Its own timer may still be armed when it came due with another's.
      if (t->timer && t->timer != firedTimer) lk_ClearTimeout(t->timer);
      t->timer = 0;
      ++t->refCount;
      LkTimeout* outerRunning = g_running;
      g_running = t;
      RunOne(d, t, now);
      // A clear of the window's timeouts while it ran (a document.open, a
      // new document, the window going) took its listing reference, once.
      const bool cleared = g_running != t;
      g_running = outerRunning;
      if (cleared) {
        Drop(d, t);
        again = true;
        break;
      }
      --t->refCount;
      if (t->interval > 0 && d->context) {
        t->due += t->interval;
        t->timer = Arm(d, t->due - PR_TimeNowMillis());
        if (t->timer) Insert(g_insertAt, t);
        else Drop(d, t);
      } else {
        Drop(d, t);
      }
      now = PR_TimeNowMillis();
    }
    Unlink(&d->timeouts, &marker);
    g_runningDecoder = outerDecoder;
    g_insertAt = outerInsert;
    firedTimer = 0;
  }
}

// The timer callback on the script thread: the context whose timer fired.
void TimerFired(void* argument) {
  auto* c = static_cast<ViewContext*>(argument);
  uint32_t fired = lk::S().firedTimer;
  if (!c || !XP_IsContextRegistered(c)) return;
  LkDecoder* d = lk::GetDecoder(c);
  if (!d) return;
  RunDue(d, fired);
  lk::PutDecoder(d);
}

bool SetTimeout(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return AddTimeout(cx, object, argc, argv, rval, false);
}

bool SetInterval(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return AddTimeout(cx, object, argc, argv, rval, true);
}

bool ClearTimeout(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  auto* d = static_cast<LkDecoder*>(js_PrivateIfInstance(cx, object, &lk_WindowClass, argv));
  if (!d) return false;
  if (argc < 1 || !js_IsInt(argv[0]) || js_ValueToInt(argv[0]) <= 0) return true;
  int32_t id = js_ValueToInt(argv[0]);
  if (g_running && g_runningDecoder == d && g_running->publicId == id) {
    g_running->interval = 0;
    return true;
  }
  for (LkTimeout* t = d->timeouts; t; t = t->next) {
    if (t->marker || t->publicId != id) continue;
    Unlink(&d->timeouts, t);
    if (t->timer) lk_ClearTimeout(t->timer);
    Drop(d, t);
    break;
  }
  return true;
}

const ScriptFunctionSpec kTimeoutFunctions[] = {
    {"setTimeout", SetTimeout, 2, 0, 0},
    {"setInterval", SetInterval, 2, 0, 0},
    {"clearTimeout", ClearTimeout, 1, 0, 0},
    {"clearInterval", ClearTimeout, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

}  // namespace

bool lk_DefineTimeoutMethods(ScriptContext* cx, ScriptObject* object) {
  return js_AddFunctionTable(cx, object, kTimeoutFunctions);
}

void lk_ClearAllTimeouts(LkDecoder* decoder) {
  if (!decoder) return;
  while (LkTimeout* t = decoder->timeouts) {
    decoder->timeouts = t->next;
    t->next = nullptr;
    if (t->marker) continue;
    if (t->timer) lk_ClearTimeout(t->timer);
    Drop(decoder, t);
  }
  if (g_runningDecoder == decoder) {
    g_insertAt = nullptr;
    // The running one is off the list: its listing reference goes too, and
    // only once however often the window is cleared while it runs.
    if (g_running) {
      g_running->interval = 0;
      Drop(decoder, g_running);
      g_running = nullptr;
    }
  }
  while (LkTimeout* t = decoder->suspended) {
    decoder->suspended = t->next;
    Drop(decoder, t);
  }
}

void lk_SuspendTimeouts(LkDecoder* decoder) {
  if (!decoder || !decoder->timeouts) return;
  int64_t now = PR_TimeNowMillis();
  LkTimeout** tail = &decoder->suspended;
  while (*tail) tail = &(*tail)->next;
  while (LkTimeout* t = decoder->timeouts) {
    decoder->timeouts = t->next;
    t->next = nullptr;
    if (t->marker) continue;
    if (t->timer) lk_ClearTimeout(t->timer);
    t->timer = 0;
    t->due -= now;
    *tail = t;
    tail = &t->next;
  }
}

void lk_ResumeTimeouts(LkDecoder* decoder) {
  if (!decoder || !decoder->suspended || !decoder->context) return;
  int64_t now = PR_TimeNowMillis();
  bool dueNow = false;
  while (LkTimeout* t = decoder->suspended) {
    decoder->suspended = t->next;
    t->next = nullptr;
    int64_t remaining = t->due;
    t->due = now + remaining;
    t->documentId = decoder->context->documentId;
    if (remaining <= 0) dueNow = true;
    else t->timer = Arm(decoder, remaining);
    Insert(&decoder->timeouts, t);
  }
  if (dueNow) {
    // The window must outlive the timeouts it runs.
    ++decoder->useCount;
    RunDue(decoder, 0);
    lk::PutDecoder(decoder);
  }
}

int32_t lk_LiveTimeoutCount() { return g_live; }
