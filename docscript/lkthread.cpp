// The script thread "kaffa-thread" and its events. Every document script runs
// on this one thread: the browser thread (and Java threads) describe the work
// as a record and post it to the base queue "kaffa-event-queue", or to the
// innermost nested level while the script thread waits for the browser
// thread to finish a nested request. The thread takes one record at a time
// under the script lock and sleeps on "lk-queue-monitor" when its level is
// empty. Lock order: the script lock, then "lk-queue-monitor", then
// "layout-lock"; no script runs with "layout-lock" held.
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "net/neturl.h"
#include "runtime/rtthread.h"
#include "runtime/viewcontext.h"

namespace lk {

// The state is a function-local static, so it is built on first use, also when the first caller is
// the initialiser of another static. The functions here reach their queues, levels and flags
// through it.
State& S() {
  static State s;
  return s;
}

// Frees the record through its event pointer. This works because the event comes first in
// LkPostHead and the head comes first in each record struct, so the event's address is the address
// malloc returned. Keep the head first in a new record type.
void FreePost(RtEvent* event) { free(event); }

namespace {

struct TypeName {
  const char* lower;
  const char* capital;
};

// The index is the number of the event type's bit, so the order is part of the meaning: 1 << 6
// finds "click". A new name goes at the end, and the two bounds of 30 in the name lookups grow
// with it.
constexpr TypeName kTypeNames[30] = {
    {"mousedown", "MouseDown"}, {"mouseup", "MouseUp"},     {"mouseover", "MouseOver"}, {"mouseout", "MouseOut"},
    {"mousemove", "MouseMove"}, {"mousedrag", "MouseDrag"}, {"click", "Click"},         {"dblclick", "DblClick"},
    {"keydown", "KeyDown"},     {"keyup", "KeyUp"},         {"keypress", "KeyPress"},   {"dragdrop", "DragDrop"},
    {"focus", "Focus"},         {"blur", "Blur"},           {"select", "Select"},       {"change", "Change"},
    {"reset", "Reset"},         {"submit", "Submit"},       {"scroll", "Scroll"},       {"load", "Load"},
    {"unload", "Unload"},       {"xferdone", "XferDone"},   {"abort", "Abort"},         {"error", "Error"},
    {"locate", "Locate"},       {"move", "Move"},           {"resize", "Resize"},       {"forward", "Forward"},
    {"help", "Help"},           {"back", "Back"},
};

// Several bits set give the lowest one. Zero has to be caught first, because __builtin_ctz(0) is
// undefined; the 32 it gets instead lies outside the table, so the lookups answer "unknown event"
// or null.
int TypeIndex(uint32_t type) { return type ? __builtin_ctz(type) : 32; }

// Whether the level serves the window the context is in.
bool Serves(const LkQueueLevel* level, ViewContext* c) {
  while (c && c->gridParent) c = c->gridParent;
  // By now c is the outermost window of the frame set, so a served entry matches only if it is an
  // outermost window itself. A post from a frame several levels down still finds its window's
  // entry.
  for (int i = 0; c && i < level->servedCount; ++i)
    if (level->served[i] == c) return true;
  return false;
}

}  // namespace

// Decides whether a post goes to the innermost waiting level or to the base queue. It is more than
// a query: on Route::Full it can change the level's documentId, so the caller holds
// "lk-queue-monitor" and calls it once for a post.
bool Nested(ViewContext* c, int32_t documentId, Route route) {
  State& s = S();
  LkQueueLevel* level = s.current;
  if (route == Route::Always) return level != nullptr;
  if (level && Serves(level, c)) return true;
  // A level opened for no document takes only its served windows' posts.
  if (route == Route::Base || !level || !level->context) return false;
  bool nested = false;
  if (route == Route::Full) {
    // A level that follows its document takes on the new id when its own context posts under
    // another one. With level id 7 and a post for document 8, the level becomes 8 and the post is
    // nested; without followsDocument it would go to the base.
    if (level->followsDocument && c == level->context && documentId != -1 && level->documentId != documentId) {
      level->documentId = documentId;
      nested = true;
    } else if (level->documentId != 0 || c != level->context) {
      // The level is tied to a document, or the post comes from another context, so the ids must
      // agree. A freshly pushed level holds -1 and therefore matches no ordinary document here.
      nested = level->documentId == documentId;
    } else {
      // A level id of 0 means "not known yet": the first post of the level's own context fixes it.
      // After a post for document 7 the level is bound to 7, and a later one for 8 fails the
      // comparison above.
      level->documentId = documentId;
      nested = true;
    }
  }
  // A child frame has a document id of its own, so it is its parent's id that is compared with the
  // level's. This looks one frame up, not through the whole chain.
  if (!nested && level->includeChildFrames && c && c->gridParent)
    nested = level->documentId == c->gridParent->documentId;
  return nested;
}

namespace {

// The script thread sleeps on "lk-queue-monitor", not on a queue's own monitor, so posting an
// event does not wake it by itself. Since the sleeper holds this monitor from its empty check
// until the wait, the notification cannot fall between the two.
void Wake() {
  State& s = S();
  if (!s.queueMonitor) return;
  PR_MonitorEnter(s.queueMonitor);
  PR_MonitorNotifyAll(s.queueMonitor);
  PR_MonitorExit(s.queueMonitor);
}

bool ElementEventAllowed(ViewContext* c) { return lk_ScriptingAllowed(c) && !(c && c->isEditor); }

// Reports the same status as an event for which no handler ran: 1 for mouseover, whose sense is
// reversed, and 0 for the other types. It runs on the calling thread, before the post function
// returns.
void CompleteAtOnce(ViewContext* c, lk_Event* e) {
  if (e->completion) e->completion(c, e->element, e->type, e->closure, e->type == LK_MOUSEOVER ? 1 : 0);
}

}  // namespace

// Takes over the record: it is either queued or destroyed before this returns, so the caller must
// fill in its fields first and not touch it afterwards.
void Post(LkPostHead* record, ViewContext* context, RtEventHandler handler, RtEventDestructor destructor, Route route) {
  PR_EventInit(&record->event, context, handler, destructor);
  record->context = context;
  State& s = S();
  // Routing reads the current level, which the script thread changes.
  if (s.queueMonitor) PR_MonitorEnter(s.queueMonitor);
  record->documentId = context ? context->documentId : 0;
  record->nested = Nested(context, record->documentId, route);
  if (s.queueMonitor) PR_MonitorExit(s.queueMonitor);
  lk_PostToScriptThread(record);
}

}  // namespace lk

using namespace lk;

const char* lk_EventName(uint32_t type) {
  int i = TypeIndex(type);
  return i < 30 ? kTypeNames[i].lower : "unknown event";
}

const char* lk_EventCapitalName(uint32_t type) {
  int i = TypeIndex(type);
  return i < 30 ? kTypeNames[i].capital : nullptr;
}

RtThread* lk::ScriptThread() { return S().thread; }

void lk_PostToScriptThread(LkPostHead* record) {
  if (!record) return;
  State& s = S();
  ViewContext* c = record->context;
  // Callers that skip Post and fill in the event themselves get their document id here. A record
  // with a null context keeps the id it has and also passes by the scripting check below.
  if (c) record->documentId = c->documentId;
  if (!s.baseQueue || (c && !lk_ScriptingAllowed(c))) {
    // A refused record still goes through its own destructor, so the strings it carries are freed
    // and a stop record still stops its level.
    PR_EventDestroy(&record->event);
    return;
  }
  RtEventQueue* queue = s.baseQueue;
  if (record->nested) {
    if (s.queueMonitor) PR_MonitorEnter(s.queueMonitor);
    // The level is looked up now, not when nested was decided, so the record goes to whichever
    // level is innermost at this moment.
    if (s.current && s.current->queue) queue = s.current->queue;
    if (s.queueMonitor) PR_MonitorExit(s.queueMonitor);
  }
  PR_EventPost(queue, &record->event);
  Wake();
}

// ---- Queue levels ------------------------------------------------------------------------

LkQueueLevel* lk_PushQueueLevel(ViewContext* context) {
  State& s = S();
  if (!s.queueMonitor || !s.current) return nullptr;
  PR_MonitorEnter(s.queueMonitor);
  LkQueueLevel* level = nullptr;
  // At most five levels can be open above the base; a sixth push returns null, which the caller
  // must handle. depth counts the open levels, nestedCount the allocated ones, including idle ones
  // kept for reuse.
  if (s.depth < 5) {
    level = s.current->up;
    if (!level) {
      level = static_cast<LkQueueLevel*>(calloc(1, sizeof(LkQueueLevel)));
      static const char* const kNames[5] = {"kaffa-stack-queue-1", "kaffa-stack-queue-2", "kaffa-stack-queue-3",
                                            "kaffa-stack-queue-4", "kaffa-stack-queue-5"};
      if (level) level->queue = PR_EventQueueCreate(kNames[s.depth], s.thread ? s.thread : PR_ThreadSelf());
      if (level && !level->queue) {
        free(level);
        level = nullptr;
      }
      if (level) {
        level->down = s.current;
        s.current->up = level;
        ++s.nestedCount;
      }
    }
  }
  if (level) {
    // A reused level still carries the values of its last use, so each field is set again. The id
    // -1 keeps posts compared by document away until the level is given one.
    level->context = context;
    level->stop = 0;
    level->result = 0;
    level->documentId = -1;
    level->includeChildFrames = 0;
    level->followsDocument = 0;
    // A served window goes on being served by the levels its scripts push
    // (a dialog writing its frames), or its posts would meet the base.
    level->servedCount = s.current->servedCount;
    memcpy(level->served, s.current->served, sizeof level->served);
    s.current = level;
    ++s.depth;
  }
  PR_MonitorExit(s.queueMonitor);
  return level;
}

namespace {

// A served window outlives the level: its queued posts go down in order,
// and a nested level below serves it on; the base needs no record of it.
// Inside "lk-queue-monitor".
void HandDownServed(LkQueueLevel* level) {
  if (!level->servedCount) return;
  LkQueueLevel* down = level->down;
  std::vector<RtEvent*> kept;
  // The queue is emptied completely before anything is put back. Posting a kept event back inside
  // this loop would make the loop take it again and never finish. Events without an owner count as
  // not served and stay.
  while (RtEvent* e = PR_EventTake(level->queue)) {
    if (Serves(level, static_cast<ViewContext*>(PR_EventOwner(e)))) PR_EventPost(down->queue, e);
    else kept.push_back(e);
  }
  for (RtEvent* e : kept) PR_EventPost(level->queue, e);
  if (down != S().base)
    for (int i = 0; i < level->servedCount && down->servedCount < 4; ++i)
      if (!Serves(down, level->served[i])) down->served[down->servedCount++] = level->served[i];
  level->servedCount = 0;
}

}  // namespace

void lk_ServeOnWaitingLevel(ViewContext* window) {
  State& s = S();
  if (!window || !s.queueMonitor) return;
  PR_MonitorEnter(s.queueMonitor);
  LkQueueLevel* level = s.current;
  // The level's list has four places; a window that finds it full is not entered, and its posts
  // are routed by document as usual. The base is left out because unmatched posts go there anyway.
  if (level && level != s.base && level->servedCount < 4) level->served[level->servedCount++] = window;
  PR_MonitorExit(s.queueMonitor);
}

int32_t lk_PopQueueLevel() {
  State& s = S();
  // The base has no level below it, so it cannot be popped; the call then answers 0.
  if (!s.queueMonitor || !s.current || !s.current->down) return 0;
  PR_MonitorEnter(s.queueMonitor);
  LkQueueLevel* level = s.current;
  int32_t result = level->result;
  // This comes while the level is still current and the monitor is held, because it needs the
  // level's queue and its down link, and a dropped level is freed further on.
  HandDownServed(level);
  s.current = level->down;
  --s.depth;
  // Two levels stay linked above for reuse; deeper ones go.
  bool drop = s.nestedCount > 2;
  // With three levels allocated, popping the third unlinks and frees it and nestedCount becomes 2;
  // popping the second then leaves it linked, and the next push takes it up again through the up
  // pointer.
  if (drop) {
    s.current->up = level->up;
    if (level->up) level->up->down = s.current;
    --s.nestedCount;
  }
  PR_MonitorExit(s.queueMonitor);
  if (drop) {
    PR_EventQueueDestroy(level->queue);
    free(level);
  }
  return result;
}

namespace {

struct StopRecord {
  LkPostHead head;
  int32_t result;
  uint8_t ran;
};

// Ends whichever level is innermost when it runs. The result is stored together with the flag
// under the monitor, and lk_PopQueueLevel hands it to the caller that pushed the level.
void StopInnermost(int32_t result) {
  State& s = S();
  if (!s.queueMonitor) return;
  PR_MonitorEnter(s.queueMonitor);
  if (s.current) {
    s.current->stop = 1;
    s.current->result = result;
  }
  PR_MonitorNotifyAll(s.queueMonitor);
  PR_MonitorExit(s.queueMonitor);
}

void* RunStop(RtEvent* e) {
  auto* r = reinterpret_cast<StopRecord*>(e);
  // The destructor also runs after a normal run. Without this mark FreeStop would stop a second
  // time and could end the next level down.
  r->ran = 1;
  StopInnermost(r->result);
  return nullptr;
}

// A revoked stop still ends its level.
void FreeStop(RtEvent* e) {
  auto* r = reinterpret_cast<StopRecord*>(e);
  if (!r->ran) StopInnermost(r->result);
  free(r);
}

}  // namespace

void lk_PostStopLevel(ViewContext* context, int32_t result) {
  auto* r = NewPost<StopRecord>();
  if (!r) return;
  r->result = result;
  // Without context: scripting checks must not drop a stop.
  PR_EventInit(&r->head.event, context, RunStop, FreeStop);
  // The event's owner stays the context, so revoking the context's events still finds the stop;
  // only the head's context is null. Being nested, the stop queues behind the events already on
  // the innermost level, which run first.
  r->head.context = nullptr;
  r->head.nested = 1;
  lk_PostToScriptThread(&r->head);
}

// ---- The loop ----------------------------------------------------------------------------

void lk_RunScriptEvents(LkQueueLevel* level) {
  State& s = S();
  while (!level->stop) {
    // An abort concerns the event that was running. Cleared here, it does not cut short the script
    // of the next one.
    s.abort = false;
    lk_LockScripting();
    PR_MonitorEnter(s.queueMonitor);
    // The stop flag is read again because it may have been set while this thread waited for the
    // script lock. Taking the script lock before the monitor keeps the order given at the top.
    RtEvent* e = level->stop ? nullptr : PR_EventTake(level->queue);
    if (e) {
      // The monitor is let go before the handler runs: handlers post, push and pop levels, and
      // other threads must be able to post meanwhile. The script lock stays held throughout.
      PR_MonitorExit(s.queueMonitor);
      // A nested level's event runs inside an outer one: the outer
      // context is current again afterwards.
      ViewContext* outer = lk_CurrentContext();
      lk_SetCurrentContext(static_cast<ViewContext*>(PR_EventOwner(e)));
      PR_EventRun(e);
      // On the base there is no outer event to return to, and the full release of the script lock
      // clears the current context.
      if (level != s.base) lk_SetCurrentContext(outer);
      lk_UnlockScripting();
    } else {
      // The script lock must not be held during the sleep, or the other threads that want it would
      // wait for the next event. The monitor stays held, so a post or stop that arrives now is
      // noticed by the check or by the wait.
      lk_UnlockScripting();
      if (!level->stop && !PR_EventPending(level->queue)) PR_MonitorWait(s.queueMonitor, RT_INTERVAL_NO_TIMEOUT);
      PR_MonitorExit(s.queueMonitor);
    }
  }
}

void lk_ScriptThreadMain() {
  State& s = S();
  if (!s.queueMonitor) s.queueMonitor = PR_MonitorNewNamed("lk-queue-monitor");
  if (!s.queueMonitor) return;
  PR_MonitorEnter(s.queueMonitor);
  // When lk_StartScripting made the queue before starting the thread, that one is used. Events
  // posted before the thread first ran are then already waiting in it.
  if (!s.baseQueue) s.baseQueue = PR_EventQueueCreate("kaffa-event-queue", PR_ThreadSelf());
  if (s.base) s.base->queue = s.baseQueue;
  PR_MonitorExit(s.queueMonitor);
  if (!s.baseQueue) return;
  // A stop that reaches the base does not end the thread: the loop returns, the flag is cleared
  // and the loop starts again. Left set, the flag would make this spin without taking an event.
  for (;;) {
    LkQueueLevel* level = s.current;
    lk_RunScriptEvents(level);
    level->stop = 0;
  }
}

// Turns false when lk_ForgetContext forgets the context whose event is running, and true again
// before the next event is taken.
bool lk_ScriptMayContinue() { return !S().abort; }

void lk_RevokeContextEvents(ViewContext* context) {
  State& s = S();
  if (!s.queueMonitor) return;
  PR_MonitorEnter(s.queueMonitor);
  // Events are matched by their owner. The walk goes down through the levels in use, then up
  // through the idle linked ones, so that a level reused later holds no event of a context that is
  // gone.
  for (LkQueueLevel* l = s.current; l; l = l->down) PR_EventQueueRevoke(l->queue, context);
  for (LkQueueLevel* l = s.current ? s.current->up : nullptr; l; l = l->up) PR_EventQueueRevoke(l->queue, context);
  PR_MonitorExit(s.queueMonitor);
}

int lk_ForgetContext(ViewContext* context) {
  State& s = S();
  if (!s.queueMonitor || !lk_ScriptingAllowed(context)) return 0;
  PR_MonitorEnter(s.queueMonitor);
  // If the context's own event is running, its script is asked to end through
  // lk_ScriptMayContinue; revoking reaches only what is still queued.
  if (lk_CurrentContext() == context) s.abort = true;
  for (LkQueueLevel* l = s.current; l; l = l->down) {
    int n = 0;
    // Closes the gaps in place: served windows A, B, C without B become A, C with a count of 2. n
    // never passes i, so no entry is overwritten before it is read.
    for (int i = 0; i < l->servedCount; ++i)
      if (l->served[i] != context) l->served[n++] = l->served[i];
    l->servedCount = static_cast<uint8_t>(n);
  }
  PR_MonitorExit(s.queueMonitor);
  lk_RevokeContextEvents(context);
  return 0;
}

// ---- Element and document events ---------------------------------------------------------

void lk_FreeEventRecord(RtEvent* event) {
  auto* e = reinterpret_cast<lk_Event*>(event);
  // A taken record has passed to another owner, so freeing it here would leave that owner with a
  // dead pointer.
  if (!e->taken) free(e);
}

namespace {

// Window events the window object itself handles; a second one of a type
// whose handler still runs is ignored.
int WindowEvent(LkDecoder* d, lk_Event* e) {
  // The caller comes in with the layout lock held. It is released before anything else, on the
  // early return too, because no script may run under it.
  lk_Layout().releaseLayoutLock();
  if (d->inProgressMask & e->type) return 0;
  d->inProgressMask |= e->type;
  ScriptValue result = SCRIPT_VOID;
  int status = 0;
  if (lk_DispatchEvent(d->context, d->window, e, &result) && result == SCRIPT_FALSE) status = 1;
  // The bit covers just the dispatch. If an onresize handler causes another resize event that a
  // nested level runs, that one returns 0 without a handler; once the first has returned, resize
  // events are handled again.
  d->inProgressMask &= ~e->type;
  return status;
}

bool Captured(ViewContext* c, uint32_t type) {
  // A frame's mouse moves count as captured when the frame or one of the frames around it captures
  // them, hence the walk outwards.
  for (; c; c = c->isGridCell ? c->gridParent : nullptr)
    if (lk_ContextCaptureMask(c) & type) return true;
  return false;
}

// Runs one element or window event and reports a status: 0 to go on, 1 when a handler refused
// (reversed for mouseover), 2 when the document is no longer the window's.
void* HandleElementEvent(RtEvent* event) {
  auto* e = reinterpret_cast<lk_Event*>(event);
  ViewContext* c = e->head.context;
  LkDecoder* d = c ? GetDecoder(c) : nullptr;
  if (!d) {
    if (e->completion) PostCompletion(e, e->type == LK_MOUSEOVER ? 1 : 0);
    return nullptr;
  }
  // Taken so that the document cannot change during the check below. Each branch must give it up:
  // WindowEvent and the plain branches do so themselves, and the dispatch branches leave it to
  // lk_DispatchElementEvent. A new case has to follow one of these patterns.
  lk_Layout().acquireLayoutLock();
  int status;
  // An unload is let through with an old id, since the window may already have its next document
  // when the old one's unload is handled.
  if (e->head.documentId == c->documentId || e->type == LK_UNLOAD) {
    d->currentDocumentId = e->head.documentId;
    switch (e->type) {
      case LK_DRAGDROP:
      case LK_SCROLL:
      case LK_MOVE:
      case LK_RESIZE:
      case LK_HELP: status = WindowEvent(d, e); break;
      case LK_MOUSEMOVE:
        if (!Captured(c, LK_MOUSEMOVE)) {
          lk_Layout().releaseLayoutLock();
          status = 0;
          break;
        }
        status = lk_DispatchElementEvent(d, e) == LK_DISPATCH_FALSE ? 1 : 0;
        break;
      case LK_MOUSEDOWN:
      case LK_MOUSEUP:
      case LK_CLICK:
      case LK_DBLCLICK:
      case LK_KEYDOWN:
      case LK_KEYUP:
      case LK_KEYPRESS:
      case LK_MOUSEOUT:
      case LK_FOCUS:
      case LK_BLUR:
      case LK_SELECT:
      case LK_CHANGE:
      case LK_RESET:
      case LK_SUBMIT: status = lk_DispatchElementEvent(d, e) == LK_DISPATCH_FALSE ? 1 : 0; break;
      case LK_MOUSEOVER:
        // Mouseover's sense is the other way round: 1 unless a handler
        // returned true.
        status = lk_DispatchElementEvent(d, e) == LK_DISPATCH_TRUE ? 0 : 1;
        break;
      default: lk_Layout().releaseLayoutLock(); status = 0;
    }
    // A handler may have loaded another document. Status 2 then replaces the handler's answer: a
    // click handler of document 7 that returned false while the window moved to 8 reports 2, not
    // 1.
    if (c->documentId != e->head.documentId) status = 2;
  } else {
    lk_Layout().releaseLayoutLock();
    status = 2;
    // The element belonged to the layout of the document that is gone, so the completion must not
    // receive its address.
    e->element = nullptr;
  }
  if (e->completion) PostCompletion(e, status);
  PutDecoder(d);
  return nullptr;
}

struct DocumentEvent {
  LkPostHead head;
  uint32_t type;
  void (*completion)(void*);
  void* closure;
  int32_t layerId;
  uint8_t flag;
};

void* HandleDocumentEvent(RtEvent* event) {
  auto* r = reinterpret_cast<DocumentEvent*>(event);
  ViewContext* c = r->head.context;
  if (LkDecoder* d = c ? GetDecoder(c) : nullptr) {
    lk_Layout().acquireLayoutLock();
    // The layout lock covers just this comparison; the handlers called below run scripts, which
    // must not happen under it.
    bool current = r->head.documentId == c->documentId || r->type == LK_UNLOAD;
    lk_Layout().releaseLayoutLock();
    if (current) {
      d->currentDocumentId = r->head.documentId;
      // The stream scripts write the document through is closed before the load handlers run. A
      // layer's load closes it only if the stream belongs to that layer.
      if (r->type == LK_LOAD && (r->layerId == 0 || r->layerId == d->streamLayer)) lk_CloseDocumentStream(d, true);
      if (r->layerId == 0) lk_WindowDocumentEvent(d, r->type, r->flag);
      else lk_LayerEvent(d, r->type, r->layerId, r->flag);
    }
    // Reported even when the document has changed and no handler ran, because the poster may be
    // waiting for it.
    if (r->completion) PostDocumentCompletion(r->completion, r->closure);
    PutDecoder(d);
  } else if (r->completion) {
    PostDocumentCompletion(r->completion, r->closure);
  }
  return nullptr;
}

}  // namespace

// Takes over the event in each case and answers 1 whatever happens; the handler's verdict comes
// through the completion alone.
int lk_PostElementEvent(ViewContext* context, LO_Item* element, lk_Event* event, lk_EventCompletion completion,
                        void* closure) {
  if (!event) return 1;
  event->element = element;
  event->completion = completion;
  event->closure = closure;
  event->elementId = element ? reinterpret_cast<LO_Any*>(element)->elementId : 0;
  // Without a script thread the event could never run: it completes as if
  // no handler ran rather than vanish.
  if (!ElementEventAllowed(context) || !S().baseQueue) {
    CompleteAtOnce(context, event);
    free(event);
    return 1;
  }
  Post(&event->head, context, HandleElementEvent, lk_FreeEventRecord, Route::Frames);
  return 1;
}

void lk::PostDocumentEvent(ViewContext* context, uint32_t type, void (*completion)(void*), void* closure,
                           int32_t layerId, int flag) {
  if (!lk_ScriptingAllowed(context) || !S().baseQueue) {
    if (completion) completion(closure);
    return;
  }
  auto* r = NewPost<DocumentEvent>();
  if (!r) return;
  r->type = type;
  r->completion = completion;
  r->closure = closure;
  r->layerId = layerId;
  r->flag = static_cast<uint8_t>(flag != 0);
  Post(&r->head, context, HandleDocumentEvent, FreePost, Route::Full);
}

// ---- Small typed posts -------------------------------------------------------------------

namespace {

struct CallRecord {
  LkPostHead head;
  LkCallFunction function;
  void* argument;
};

void* RunCall(RtEvent* e) {
  auto* r = reinterpret_cast<CallRecord*>(e);
  r->function(r->head.context, r->argument);
  return nullptr;
}

struct IdRecord {
  LkPostHead head;
  int32_t id;
  char* text;
  LkDecoder* decoder;
};

void FreeIdRecord(RtEvent* e) {
  free(reinterpret_cast<IdRecord*>(e)->text);
  free(e);
}

// The decoder of a record whose document is still the context's; none
// otherwise.
LkDecoder* CurrentDecoder(LkPostHead* head) {
  ViewContext* c = head->context;
  LkDecoder* d = c ? GetDecoder(c) : nullptr;
  // The reference from GetDecoder is given back here, so a null answer leaves the caller nothing
  // to release, while a decoder it receives must go through PutDecoder.
  if (d && head->documentId != c->documentId) {
    PutDecoder(d);
    return nullptr;
  }
  return d;
}

struct ResetRecord {
  LkPostHead head;
  int32_t id;
  char* address;
  char* referrer;
};

void FreeResetRecord(RtEvent* e) {
  auto* r = reinterpret_cast<ResetRecord*>(e);
  free(r->address);
  free(r->referrer);
  free(r);
}

// A new document replaces the window's: no document check, the reset is
// for whatever the window shows next.
void* RunWindowReset(RtEvent* e) {
  auto* r = reinterpret_cast<ResetRecord*>(e);
  lk_ResetWindowForDocument(r->head.context, r->id, r->address, r->referrer);
  // The same document laid out again: its objects stay and follow it.
  if (r->id != 0 && r->head.context && r->head.context->scriptWindow)
    lk_AdoptRebuiltDocument(static_cast<LkDecoder*>(r->head.context->scriptWindow), r->head.documentId);
  return nullptr;
}

void* RunCurrentForm(RtEvent* e) {
  auto* r = reinterpret_cast<IdRecord*>(e);
  if (LkDecoder* d = CurrentDecoder(&r->head)) {
    d->currentForm = r->id;
    PutDecoder(d);
  }
  return nullptr;
}

void* RunCurrentLayer(RtEvent* e) {
  auto* r = reinterpret_cast<IdRecord*>(e);
  if (LkDecoder* d = CurrentDecoder(&r->head)) {
    d->currentLayer = r->id;
    PutDecoder(d);
  }
  return nullptr;
}

// A record with a text pushes that address on the decoder's source stack; one without pops the top
// entry. Popping an empty stack does nothing.
void* RunSourceStack(RtEvent* e) {
  auto* r = reinterpret_cast<IdRecord*>(e);
  LkDecoder* d = CurrentDecoder(&r->head);
  if (!d) return nullptr;
  if (r->text) {
    auto* entry = static_cast<LkDecoder::SourceEntry*>(malloc(sizeof(LkDecoder::SourceEntry)));
    if (entry) {
      entry->address = r->text;
      // The stack entry now owns the string. Without this, FreeIdRecord would free it as well.
      r->text = nullptr;
      entry->next = d->sourceStack;
      d->sourceStack = entry;
    }
  } else if (LkDecoder::SourceEntry* top = d->sourceStack) {
    d->sourceStack = top->next;
    free(top->address);
    free(top);
  }
  PutDecoder(d);
  return nullptr;
}

void* RunReleaseDecoder(RtEvent* e) {
  // There is no document check: the decoder was kept for an earlier document, so the window's
  // present id says nothing about it.
  PutDecoder(reinterpret_cast<IdRecord*>(e)->decoder);
  return nullptr;
}

struct DestroyRecord {
  LkPostHead head;
  ViewContext* window;
  LkDoneFunction function;
  void* argument;
};

intptr_t RunDone(void* a, void* b) {
  reinterpret_cast<LkDoneFunction>(a)(b);
  return 0;
}

void* RunDestroyWindowObject(RtEvent* e) {
  auto* r = reinterpret_cast<DestroyRecord*>(e);
  // The window comes from the record's own field, since the head's context is null for this post.
  // It is not touched after the done function has been called, as the context may be gone by then.
  ViewContext* c = r->window;
  if (auto* d = static_cast<LkDecoder*>(c->scriptWindow)) lk_DetachWindowDecoder(c, d);
  lk_RevokeContextEvents(c);
  if (r->function) lk_CallOnBrowserThread2(RunDone, reinterpret_cast<void*>(r->function), r->argument);
  return nullptr;
}

void* RunShutdown(RtEvent*) {
  State& s = S();
  // The shared decoder goes before the runtime it lives in. Thread and queue stay, so clearing
  // started lets lk_StartScripting make a new runtime and go on with them.
  DestroySharedDecoder();
  if (s.runtime) js_EndRuntime(s.runtime);
  s.runtime = nullptr;
  s.started = false;
  return nullptr;
}

}  // namespace

LkDecoder* lk::DecoderOfCurrentDocument(LkPostHead* head) { return CurrentDecoder(head); }

void lk_PostCall(ViewContext* context, LkCallFunction function, void* argument) {
  if (!function) return;
  auto* r = NewPost<CallRecord>();
  if (!r) return;
  r->function = function;
  r->argument = argument;
  // Route::Base still reaches a waiting level for a window that level serves. FreePost frees the
  // record alone, so the argument remains the caller's concern, also when the record is dropped
  // without running.
  Post(&r->head, context, RunCall, FreePost, Route::Base);
}

void lk_PostCurrentForm(ViewContext* context, int32_t formId) {
  if (auto* r = NewPost<IdRecord>()) {
    r->id = formId;
    Post(&r->head, context, RunCurrentForm, FreeIdRecord, Route::Full);
  }
}

namespace {

// Looks inside a wysiwyg: wrapper first and ignores case, so "DATA:text/html" counts too. The
// caller has already ruled out a null address.
bool TakesNamedOrigin(const char* address) {
  const char* served = lk_StripWysiwygIfAny(address);
  return strncasecmp(served, "data:", 5) == 0 || strncasecmp(served, "javascript:", 11) == 0;
}

}  // namespace

void lk_PostWindowReset(ViewContext* context, int32_t value, const URLRecord* record) {
  auto* r = NewPost<ResetRecord>();
  if (!r) return;
  r->id = value;
  // Before the document's first script: a message shown in a browser
  // window runs scripts only where mail may. The reset itself still goes
  // through, so that the window's origin becomes the message's.
  const bool message = value == 0 && record && lk_IsMessageAddress(record->address);
  if (value == 0 && context) context->scriptFlags &= ~LK_CONTEXT_SHOWS_MESSAGE;
  // The origin is taken here, on the browser thread, so that the access
  // checks of other windows never need the layout lock to learn it.
  if (value == 0 && record) {
    if (record->address) r->address = strdup(record->address);
    // A data: or javascript: document is of the origin its load named when
    // it named one (the script that ran, the server that redirected),
    // else of its referrer's.
    const char* named = record->address && TakesNamedOrigin(record->address) ? record->originAddress : nullptr;
    const char* referrer = named ? named : record->referrer;
    if (referrer) r->referrer = strdup(referrer);
  }
  Post(&r->head, context, RunWindowReset, FreeResetRecord, Route::Full);
  // Set after the post on purpose: with scripts in mail turned off, the flag makes
  // lk_ScriptingAllowed answer false, and lk_PostToScriptThread would then destroy the reset.
  if (message && context) context->scriptFlags |= LK_CONTEXT_SHOWS_MESSAGE;
}

void lk_PostCurrentLayer(ViewContext* context, int32_t layerId) {
  if (auto* r = NewPost<IdRecord>()) {
    r->id = layerId;
    Post(&r->head, context, RunCurrentLayer, FreeIdRecord, Route::Base);
  }
}

void lk_PostSourceStack(ViewContext* context, const char* address) {
  auto* r = NewPost<IdRecord>();
  if (!r) return;
  // A failed copy must not be posted, because a record without text means "pop" and would remove
  // an entry still in use.
  if (address && !(r->text = strdup(address))) {
    free(r);
    return;
  }
  Post(&r->head, context, RunSourceStack, FreeIdRecord, Route::Full);
}

void lk_PostReleaseDecoder(ViewContext* context, LkDecoder* decoder) {
  if (!decoder) return;
  if (auto* r = NewPost<IdRecord>()) {
    r->decoder = decoder;
    Post(&r->head, context, RunReleaseDecoder, FreeIdRecord, Route::Base);
  }
}

void lk_PostReleaseDecoderFor(ViewContext* context, LkDecoder* decoder) { lk_PostReleaseDecoder(context, decoder); }

void lk::PostDestroyWindowObject(ViewContext* context, LkDoneFunction function, void* argument) {
  if (!context) return;
  // No live document has this id, so queued records that compare ids find themselves out of date:
  // CurrentDecoder answers null and element events other than unload end with status 2.
  context->documentId = -1;
  if (!S().baseQueue) {
    if (function) lk_CallOnBrowserThreadAsync2(reinterpret_cast<void*>(function), argument, RunDone);
    return;
  }
  auto* r = NewPost<DestroyRecord>();
  if (!r) return;
  r->window = context;
  r->function = function;
  r->argument = argument;
  // Posted even where scripts may no longer run (events queued before
  // scripting was turned off must not outlive the context), and not as
  // the context's own event, so that revoking those does not drop it.
  PR_EventInit(&r->head.event, nullptr, RunDestroyWindowObject, FreePost);
  lk_PostToScriptThread(&r->head);
}

void lk_PostScriptingShutdown() {
  if (!S().baseQueue) return;
  auto* r = NewPost<LkPostHead>();
  if (!r) return;
  // Without a context this goes to the base queue, so the runtime is not ended while a nested
  // level still waits inside a script.
  Post(r, nullptr, RunShutdown, FreePost, Route::Base);
}

namespace {
std::atomic<bool> gScriptQueueReached{false};
void* NoteScriptQueueReached(RtEvent*) {
  gScriptQueueReached = true;
  return nullptr;
}
}  // namespace

namespace {
std::atomic<bool> gProgramEnding{false};
}  // namespace

bool lk_ProgramEnding() { return gProgramEnding; }

void lk_FinishScriptThread(int32_t milliseconds) {
  // Set before the early returns, so lk_ProgramEnding answers true even when there is no script
  // thread to wait for.
  gProgramEnding = true;
  State& s = S();
  if (!s.baseQueue || !s.thread || !OnBrowserThread() || !BrowserQueue()) return;
  auto* r = NewPost<LkPostHead>();
  if (!r) return;
  gScriptQueueReached = false;
  // Straight onto the level the thread serves (a routed post would drop a
  // record without a window): what waits on a level below stays queued.
  PR_EventInit(&r->event, nullptr, NoteScriptQueueReached, FreePost);
  RtEventQueue* queue = s.baseQueue;
  if (s.queueMonitor) PR_MonitorEnter(s.queueMonitor);
  if (s.current && s.current->queue) queue = s.current->queue;
  // Posted with the monitor still held, so the chosen level cannot be popped and its queue
  // destroyed in between. The handler sets a global flag, not a local one, because it may run
  // after the wait below has given up.
  PR_EventPost(queue, &r->event);
  if (s.queueMonitor) PR_MonitorExit(s.queueMonitor);
  Wake();
  // Without the clock the script thread runs only while this one sleeps.
  for (int32_t waited = 0; !gScriptQueueReached && waited < milliseconds; waited += 2) {
    // Serving the browser queue lets a script that waits for an answer from this thread go on and
    // reach the marker. A limit of 100 gives at most 50 rounds; 0 gives none, just the drain after
    // the loop.
    PR_EventQueueDrain(BrowserQueue());
    PR_ThreadSleep(2000);
  }
  PR_EventQueueDrain(BrowserQueue());
}

// ---- Handlers of BODY and FRAMESET, versions, principals, parse end ------------------------

namespace {

// The order must match the texts array that layout fills: a text at index 4 is compiled as onhelp.
constexpr const char* kBodyHandlers[10] = {"onload",      "onunload",   "onfocus",    "onblur", "onhelp",
                                           "onmouseover", "onmouseout", "ondragdrop", "onmove", "onresize"};

struct BodyRecord {
  LkPostHead head;
  char* texts[10];
  char* id;
  char* tag;
  uint32_t line;
  uint8_t freeTexts;
};

void FreeBody(RtEvent* e) {
  auto* r = reinterpret_cast<BodyRecord*>(e);
  if (r->freeTexts) {
    for (char* t : r->texts) free(t);
    free(r->id);
    free(r->tag);
  }
  free(r);
}

void* RunBody(RtEvent* e) {
  auto* r = reinterpret_cast<BodyRecord*>(e);
  LkDecoder* d = GetDecoder(r->head.context);
  if (!d) return nullptr;
  for (int i = 0; i < 10; ++i)
    if (r->texts[i]) lk_CompileHandler(d, r->id, r->tag, r->line, nullptr, kBodyHandlers[i], r->texts[i]);
  PutDecoder(d);
  return nullptr;
}

void* RunScriptVersion(RtEvent* e) {
  auto* r = reinterpret_cast<IdRecord*>(e);
  if (LkDecoder* d = GetDecoder(r->head.context)) {
    lk_SetScriptVersion(r->head.context, r->id);
    PutDecoder(d);
  }
  return nullptr;
}

void* RunCodebase(RtEvent* e) {
  auto* r = reinterpret_cast<IdRecord*>(e);
  if (LkDecoder* d = GetDecoder(r->head.context)) {
    // The decoder holds one reference to its principals; it is dropped before the new one takes
    // its place, or the old would leak.
    lk_DropScriptPrincipals(d->principals);
    d->principals = lk_NewScriptPrincipals(nullptr, nullptr, r->text);
    PutDecoder(d);
  }
  return nullptr;
}

struct ParseDoneRecord {
  LkPostHead head;
  LkDoneFunction function;
  void* argument;
};

void* RunParseDone(RtEvent* e) {
  auto* r = reinterpret_cast<ParseDoneRecord*>(e);
  if (LkDecoder* d = GetDecoder(r->head.context)) {
    // Closed before the done function is queued, so that function finds the document's script
    // output finished. The function is queued even when the window has no decoder left.
    lk_CloseDocumentStream(d, true);
    PutDecoder(d);
  }
  lk_CallOnBrowserThreadAsync2(reinterpret_cast<void*>(r->function), r->argument, RunDone);
  return nullptr;
}

}  // namespace

void lk_PostBodyHandlers(ViewContext* context, char* const texts[10], char* id, char* tagText, uint32_t line,
                         bool freeTexts) {
  auto* r = NewPost<BodyRecord>();
  if (!r) {
    // The texts were handed over with the call, so they are freed even though no record could be
    // made. With freeTexts false they stay the caller's, who must keep them until the record has
    // run.
    if (freeTexts) {
      for (int i = 0; i < 10; ++i) free(texts[i]);
      free(id);
      free(tagText);
    }
    return;
  }
  for (int i = 0; i < 10; ++i) r->texts[i] = texts[i];
  r->id = id;
  r->tag = tagText;
  r->line = line;
  r->freeTexts = freeTexts;
  Post(&r->head, context, RunBody, FreeBody, Route::Full);
}

void lk_PostScriptVersion(ViewContext* context, int32_t version) {
  if (auto* r = NewPost<IdRecord>()) {
    r->id = version;
    Post(&r->head, context, RunScriptVersion, FreeIdRecord, Route::Base);
  }
}

void lk_PostCodebasePrincipals(ViewContext* context, const char* codebase) {
  auto* r = NewPost<IdRecord>();
  if (!r) return;
  // As with the source stack, a failed copy is not posted: a null text would be taken as "no
  // codebase" and replace the window's principals.
  if (codebase && !(r->text = strdup(codebase))) {
    free(r);
    return;
  }
  Post(&r->head, context, RunCodebase, FreeIdRecord, Route::Base);
}

void lk_PostParseDone(ViewContext* context, LkDoneFunction function, void* argument) {
  if (!function) return;
  // With nothing for the script thread to finish, the function runs here, before this returns;
  // callers must be ready for both orders.
  if (!lk_ScriptingAllowed(context) || !context->scriptWindow || !S().baseQueue) {
    function(argument);
    return;
  }
  auto* r = NewPost<ParseDoneRecord>();
  if (!r) {
    function(argument);
    return;
  }
  r->function = function;
  r->argument = argument;
  Post(&r->head, context, RunParseDone, FreePost, Route::Full);
}

// ---- The public entry points ----------------------------------------------------

LkTestDoubles lk_testDoubles = {};

RtThread* lk_ScriptThread() {
  if (lk_testDoubles.scriptThread) return lk_testDoubles.scriptThread();
  return lk::ScriptThread();
}

void lk_PostDestroyWindowObject(ViewContext* context, LkDoneFunction function, void* argument) {
  if (lk_testDoubles.postDestroyWindowObject)
    return lk_testDoubles.postDestroyWindowObject(context, function, argument);
  lk::PostDestroyWindowObject(context, function, argument);
}

void lk_PostDocumentEvent(ViewContext* context, uint32_t type, void (*completion)(void*), void* closure,
                          int32_t layerId, int flag) {
  if (lk_testDoubles.postDocumentEvent)
    return lk_testDoubles.postDocumentEvent(context, type, completion, closure, layerId, flag);
  lk::PostDocumentEvent(context, type, completion, closure, layerId, flag);
}

// A form that begins becomes the one named elements and images join; the
// end of a form (none) leaves none current.
void lk_PostFormDone(ViewContext* context, LO_FormRecord* form) {
  if (lk_testDoubles.postFormDone) return lk_testDoubles.postFormDone(context, form);
  // Form id 0 stands for "no current form" in the decoder.
  lk_PostCurrentForm(context, form ? form->number : 0);
}

// A BODY's or FRAMESET's window handlers from layout.
void lk_PostWindowHandlers(ViewContext* context, char* handlers[10], char* id, char* tagText, bool fromBody,
                           int32_t line) {
  if (lk_testDoubles.postWindowHandlers)
    return lk_testDoubles.postWindowHandlers(context, handlers, id, tagText, fromBody, line);
  // A negative line becomes 0 instead of a huge unsigned number. The last argument makes the
  // record the owner of the texts, which the caller gives away.
  lk_PostBodyHandlers(context, handlers, id, tagText, line > 0 ? uint32_t(line) : 0, true);
}
