// Requests of scripts to the browser thread. Windows, layout, the network
// library and dialogs belong to the browser thread; scripts reach them by a
// record posted to its queue "vellumo-event-queue": asynchronously, or
// synchronously (the script thread sleeps until the answer is stored; on the
// browser thread itself the handler runs in place). A document write is
// nested: while the browser thread writes the text, the script thread keeps
// running the document's events (a SCRIPT inside the text) on a queue level
// of its own, until the write stops that level.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "net/netcookie.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fescreen.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

using namespace lk;

namespace {

// Carries out what scripts ask of windows, layout, the network and timers. An entry point
// allocates a zeroed record that begins with an LkRequest, fills it in and gives it up to
// lk_PostToBrowserThread; a Run function casts the event back to its record and does the work, and
// a Free function releases what the record owns. Small questions skip the record and pass a struct
// on the caller's stack through lk_RunOnBrowserThread, which waits. Writes and nested calls push a
// queue level before they post, then run script events until that level is stopped. Requests that
// hold a layout element compare document ids before they touch it.
void FreeRequest(RtEvent* e) { free(e); }

// T must be plain data with its LkRequest first and named head, since handlers cast the event
// pointer straight back to T. The zeroed memory lets a destructor run on a half-filled record. The
// document id is noted now, so the handler can tell whether the context has moved on.
template <typename T>
T* NewRequest(ViewContext* context, RtEventHandler handler, RtEventDestructor destructor = FreeRequest) {
  auto* r = static_cast<T*>(calloc(1, sizeof(T)));
  if (!r) return nullptr;
  PR_EventInit(&r->head.event, context, handler, destructor);
  r->head.context = context;
  r->head.documentId = context ? context->documentId : 0;
  return r;
}

// A request without a context never counts as changed.
bool DocumentChanged(LkRequest* r) { return r->context && r->context->documentId != r->documentId; }

// A request that carries nothing but its head.
struct LkRequestOnly {
  LkRequest head;
};

}  // namespace

// Takes the request over in every case; the caller must not touch it afterwards. Zero means no
// answer: an asynchronous post, no queue, or a handler that returned nothing.
intptr_t lk_PostToBrowserThread(LkRequest* request, bool synchronous) {
  RtEventQueue* q = BrowserQueue();
  if (!request) return 0;
  if (!q) {
    // The destructor still has to run: for a write or a nested call it is what ends the waiting
    // level.
    PR_EventDestroy(&request->event);
    return 0;
  }
  if (synchronous) {
    // The browser thread would wait for itself if it posted here, so it runs the handler directly.
    if (OnBrowserThread()) {
      void* answer = request->event.handler(&request->event);
      // The record is gone before the answer is returned, so a handler must not answer with a
      // pointer into its own record.
      PR_EventDestroy(&request->event);
      return reinterpret_cast<intptr_t>(answer);
    }
    return reinterpret_cast<intptr_t>(PR_EventPostAndWait(q, &request->event));
  }
  PR_EventPost(q, &request->event);
  return 0;
}

// ---- Calls -------------------------------------------------------------------------------

namespace {

// Just one of the two functions is set; function1 takes a alone.
struct Call {
  LkRequest head;
  LkBrowserFunction2 function;
  void* a;
  void* b;
  LkBrowserFunction function1;
};

void* RunCall(RtEvent* e) {
  auto* r = reinterpret_cast<Call*>(e);
  intptr_t v = r->function1 ? r->function1(r->a) : r->function(r->a, r->b);
  return reinterpret_cast<void*>(v);
}

// The arguments are passed as bare pointers. A synchronous caller may point at its own stack; an
// asynchronous one must keep them alive until the function has run. A zero can be the function's
// own answer or mean that it was never called.
intptr_t PostCall(LkBrowserFunction f1, LkBrowserFunction2 f2, void* a, void* b, bool synchronous) {
  if (!f1 && !f2) return 0;
  auto* r = NewRequest<Call>(nullptr, RunCall);
  if (!r) return 0;
  r->function1 = f1;
  r->function = f2;
  r->a = a;
  r->b = b;
  return lk_PostToBrowserThread(&r->head, synchronous);
}

}  // namespace

intptr_t lk_RunOnBrowserThread(LkBrowserFunction function, void* argument) {
  return PostCall(function, nullptr, argument, nullptr, true);
}
// The caller does not wait, so nothing tells it when the argument is no longer in use.
void lk_RunOnBrowserThreadAsync(LkBrowserFunction function, void* argument) {
  PostCall(function, nullptr, argument, nullptr, false);
}
intptr_t lk_CallOnBrowserThread2(LkBrowserFunction2 function, void* a, void* b) {
  return PostCall(nullptr, function, a, b, true);
}
// Here the function comes last, unlike in the synchronous lk_CallOnBrowserThread2.
void lk_CallOnBrowserThreadAsync2(void* a, void* b, LkBrowserFunction2 function) {
  PostCall(nullptr, function, a, b, false);
}

// ---- Dialogs and the status line ---------------------------------------------------------

namespace {

// Both texts are copies owned by the request, because an asynchronous caller may be gone before
// the handler reads them.
struct TextRequest {
  LkRequest head;
  char* text;
  char* text2;
  uint8_t confirm;
};

void FreeTextRequest(RtEvent* e) {
  auto* r = reinterpret_cast<TextRequest*>(e);
  free(r->text);
  free(r->text2);
  free(r);
}

// A modal dialog for a script: the context says so while it shows.
struct ScriptDialogMark {
  ViewContext* context;
  int32_t saved;
  explicit ScriptDialogMark(ViewContext* c) : context(c), saved(c ? c->scriptFlags : 0) {
    if (c) c->scriptFlags |= LK_CONTEXT_IN_SCRIPT_DIALOG;
  }
  // Only the dialog bit goes back to its earlier value; other flags changed while the dialog
  // showed are kept. A dialog inside another finds the bit set and leaves it set for the outer
  // one.
  ~ScriptDialogMark() {
    if (context)
      context->scriptFlags =
          (context->scriptFlags & ~LK_CONTEXT_IN_SCRIPT_DIALOG) | (saved & LK_CONTEXT_IN_SCRIPT_DIALOG);
  }
};

void* RunAlertOrConfirm(RtEvent* e) {
  auto* r = reinterpret_cast<TextRequest*>(e);
  ViewContext* c = r->head.context;
  ScriptDialogMark mark(c);
  if (r->confirm) {
    // A front end that cannot ask counts as a no.
    int yes = c && c->ops && c->ops->askConfirm ? c->ops->askConfirm(c, r->text) : 0;
    return reinterpret_cast<void*>(static_cast<intptr_t>(yes != 0));
  }
  FE_ShowAlert(c, r->text);
  // Any alert that was shown answers with this nonzero value, so a zero from lk_AskAlertOrConfirm
  // means that it was not.
  return reinterpret_cast<void*>(5);
}

void* RunShowStatus(RtEvent* e) {
  auto* r = reinterpret_cast<TextRequest*>(e);
  ViewContext* c = r->head.context;
  // A context without a status line drops the text silently.
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, r->text);
  return nullptr;
}

void* RunAskText(RtEvent* e) {
  auto* r = reinterpret_cast<TextRequest*>(e);
  ViewContext* c = r->head.context;
  ScriptDialogMark mark(c);
  return c && c->ops && c->ops->askText ? c->ops->askText(c, r->text, r->text2) : nullptr;
}

// Copies; false when memory is short (the request is freed then).
bool CopyTexts(TextRequest* r, const char* a, const char* b) {
  if ((a && !(r->text = strdup(a))) || (b && !(r->text2 = strdup(b)))) {
    FreeTextRequest(&r->head.event);
    return false;
  }
  return true;
}

}  // namespace

int lk_AskAlertOrConfirm(ViewContext* context, const char* text, bool confirm) {
  auto* r = NewRequest<TextRequest>(context, RunAlertOrConfirm, FreeTextRequest);
  // When copying fails CopyTexts has already freed the request, so there is nothing left to
  // release here.
  if (!r || !CopyTexts(r, text ? text : "", nullptr)) return 0;
  r->confirm = confirm;
  return static_cast<int>(lk_PostToBrowserThread(&r->head, true));
}

void lk_ShowStatus(ViewContext* context, const char* text) {
  auto* r = NewRequest<TextRequest>(context, RunShowStatus, FreeTextRequest);
  if (r && CopyTexts(r, text, nullptr)) lk_PostToBrowserThread(&r->head, false);
}

char* lk_AskText(ViewContext* context, const char* message, const char* defaultText) {
  auto* r = NewRequest<TextRequest>(context, RunAskText, FreeTextRequest);
  // A missing message is asked as an empty one, while a missing default reaches the front end as
  // null.
  if (!r || !CopyTexts(r, message ? message : "", defaultText)) return nullptr;
  return reinterpret_cast<char*>(lk_PostToBrowserThread(&r->head, true));
}

// ---- Form element actions ----------------------------------------------------------------

namespace {

// The element is a bare pointer into layout, good only as long as the document it was taken from
// is shown. Form reset and submit use this record too and leave action at 0.
struct FormAction {
  LkRequest head;
  LO_Item* element;
  uint32_t action;
};

void* RunFormAction(RtEvent* e) {
  auto* r = reinterpret_cast<FormAction*>(e);
  // The element went with its document; nothing of it may be read after a change.
  if (DocumentChanged(&r->head)) return nullptr;
  ViewContext* c = r->head.context;
  switch (r->action) {
    case LK_CLICK: fe_ClickFormWidget(c, r->element); break;
    case LK_FOCUS: fe_FocusFormWidget(c, r->element); break;
    case LK_BLUR: fe_BlurFormWidget(c, r->element); break;
    case LK_SELECT: fe_SelectFormText(c, r->element); break;
    // A change asks only for the widget to be drawn from the element's present state.
    case LK_CHANGE: fe_RefreshFormWidget(c, r->element); break;
    default: break;
  }
  return nullptr;
}

struct SameAction {
  FormAction* wanted;
  bool found;
};

void FindSameAction(RtEvent* e, void* argument, RtEventQueue*) {
  auto* s = static_cast<SameAction*>(argument);
  // The queue holds records of many kinds; the handler is what proves that this one is a
  // FormAction, so it is tested before the cast.
  if (e->handler != RunFormAction) return;
  auto* r = reinterpret_cast<FormAction*>(e);
  if (r->element == s->wanted->element && r->action == s->wanted->action && r->head.context == s->wanted->head.context)
    s->found = true;
}

}  // namespace

void lk_FormElementAction(ViewContext* context, LO_Item* element, uint32_t action) {
  auto* r = NewRequest<FormAction>(context, RunFormAction);
  if (!r) return;
  r->element = element;
  r->action = action;
  SameAction same{r, false};
  // An equal action still waiting makes this one needless: two calls of focus on one field in a
  // row post a single request. The new record is not queued yet, so it cannot find itself.
  PR_EventQueueMap(BrowserQueue(), FindSameAction, &same);
  if (same.found) {
    // The record was never posted and owns nothing more, so a plain free is enough.
    free(r);
    return;
  }
  lk_PostToBrowserThread(&r->head, false);
}

// ---- Completions -------------------------------------------------------------------------

namespace {

struct Completion {
  LkRequest head;
  lk_EventCompletion completion;
  LO_Item* element;
  uint32_t type;
  void* closure;
  int status;
};

void* RunCompletion(RtEvent* e) {
  auto* r = reinterpret_cast<Completion*>(e);
  // The completion is called even when the document has changed, so that its closure is heard of;
  // the status tells it so, and it must not read the element then.
  int status = DocumentChanged(&r->head) ? LK_EVENT_DOC_CHANGED : r->status;
  r->completion(r->head.context, r->element, r->type, r->closure, status);
  return nullptr;
}

// Carries no context, so it is run whatever has become of the document.
struct DocumentCompletion {
  LkRequest head;
  void (*completion)(void*);
  void* closure;
};

void* RunDocumentCompletion(RtEvent* e) {
  auto* r = reinterpret_cast<DocumentCompletion*>(e);
  r->completion(r->closure);
  return nullptr;
}

struct ScriptDone {
  LkRequest head;
  LkEvalDone done;
  void* closure;
  char* result;
  int32_t length;
  uint8_t success;
};

// The result belongs to the request and goes with it, whether or not the continuation ran.
void FreeScriptDone(RtEvent* e) {
  free(reinterpret_cast<ScriptDone*>(e)->result);
  free(e);
}

void* RunScriptDone(RtEvent* e) {
  auto* r = reinterpret_cast<ScriptDone*>(e);
  // A replaced document's continuation has nothing left to continue.
  if (DocumentChanged(&r->head)) return nullptr;
  // The result is lent for the length of this call and freed afterwards with the request.
  r->done(r->closure, r->result, r->length, nullptr, nullptr, r->success);
  return nullptr;
}

}  // namespace

namespace lk {

// The event must have a completion, as the handler calls it untested. For a changed document the
// element is left out, since it may have been freed already.
void PostCompletion(lk_Event* event, int status) {
  auto* r = NewRequest<Completion>(event->head.context, RunCompletion);
  if (!r) return;
  r->completion = event->completion;
  r->element = status == LK_EVENT_DOC_CHANGED ? nullptr : event->element;
  r->type = event->type;
  r->closure = event->closure;
  r->status = status;
  lk_PostToBrowserThread(&r->head, false);
}

void PostDocumentCompletion(void (*completion)(void*), void* closure) {
  auto* r = NewRequest<DocumentCompletion>(nullptr, RunDocumentCompletion);
  if (!r) return;
  r->completion = completion;
  r->closure = closure;
  lk_PostToBrowserThread(&r->head, false);
}

// Owns result from the start: it is freed here when nobody wants it or memory is short, and
// otherwise with the request.
void PostScriptDone(ViewContext* context, int32_t documentId, void* closure, LkEvalDone done, char* result,
                    int32_t length, bool success) {
  if (!done) {
    free(result);
    return;
  }
  auto* r = NewRequest<ScriptDone>(context, RunScriptDone, FreeScriptDone);
  if (!r) {
    free(result);
    return;
  }
  // Replaces the id NewRequest took from the context: the script belongs to the document it was
  // started for, which may already have been replaced by the time it is done.
  r->head.documentId = documentId;
  r->done = done;
  r->closure = closure;
  r->result = result;
  r->length = length;
  r->success = success;
  lk_PostToBrowserThread(&r->head, false);
}

}  // namespace lk

// ---- Document writes ---------------------------------------------------------------------

namespace {

// Writes whose text layout is still taking, per document; a deeper write
// is refused.
constexpr int32_t kMaxWriteNesting = 8;

// The decoder is held by lk_WriteToDocument for as long as the level runs, so the request keeps a
// bare pointer. handled says that the handler has taken on the duty of stopping the level.
struct WriteRequest {
  LkRequest head;
  int32_t expected;  // the document written to; -2 when none was expected
  NetStream* stream;
  char* text;
  int32_t length;
  LkDecoder* decoder;
  uint8_t handled;
  uint8_t documentStream;  // the stream was the decoder's own document stream
};

void FreeWrite(RtEvent* e) {
  auto* r = reinterpret_cast<WriteRequest*>(e);
  // A write that was dropped before it ran still has a script thread waiting on its level; it is
  // released with -1.
  if (!r->handled) lk_PostStopLevel(r->head.context, -1);
  free(r->text);
  free(r);
}

// Ends a write once its text is taken and its scripts have run: its
// level stops with the stream's result.
void FinishWrite(LkDecoder* d, LkWrite* w) {
  // Called by whichever thread finds the write finished, and only once, because the write is
  // deleted here.
  if (d) --d->writeNesting;
  lk_PostStopLevel(w->context, w->result);
  delete w;
}

void* RunWrite(RtEvent* e) {
  auto* r = reinterpret_cast<WriteRequest*>(e);
  // Set before anything else: each path below sees to the stop itself, and a second one from
  // FreeWrite would end a level that is not this write's.
  r->handled = 1;
  ViewContext* c = r->head.context;
  LkDecoder* d = r->decoder;
  bool same = r->expected == -2 || c->documentId == r->expected;
  // The document stream closes (and goes) when its document has loaded,
  // which may come while this write waited: a closed one takes no more.
  bool closed = r->documentStream && d->stream != r->stream;
  // The id was checked when the write was posted, but the context may have changed since, so it is
  // checked again here.
  if (!same || closed || c->documentId == -1 || !lk_ScriptMayContinue() || !r->stream ||
      d->writeNesting > kMaxWriteNesting) {
    lk_PostStopLevel(c, -1);
    return nullptr;
  }
  auto* w = new (std::nothrow) LkWrite{c, 0, false, 0};
  if (!w) {
    lk_PostStopLevel(c, -1);
    return nullptr;
  }
  ++d->writeNesting;
  // While putBlock runs, writeTaking tells NoteEvaluationPosted which write a script belongs to.
  // The earlier value is put back so that later scripts count for the outer write again.
  LkWrite* outer = d->writeTaking;
  d->writeTaking = w;
  int result = r->stream->putBlock(r->stream->data, r->text, r->length);
  d->writeTaking = outer;
  // A script inside the written text waits: the level runs on until it has
  // run (WriteScriptDone). The script thread may run it meanwhile.
  RtMonitor* m = S().queueMonitor;
  // taken and pending are judged under one monitor, so exactly one side ends the write. With one
  // script in the text: if it is done before putBlock returns, pending is 0 but taken still false,
  // and the end falls to this function; if it is done later, WriteScriptDone finds both true and
  // ends it. Once the monitor is left unfinished, w may be gone at any moment and must not be
  // read.
  PR_MonitorEnter(m);
  w->result = result;
  w->taken = true;
  bool finished = w->pending == 0;
  PR_MonitorExit(m);
  if (finished) FinishWrite(d, w);
  return nullptr;
}

}  // namespace

namespace lk {

// Counts a script met inside text being written and returns the write it belongs to, or null
// outside one. That write must be given to WriteScriptDone once, or its level never stops.
LkWrite* NoteEvaluationPosted(ViewContext* context) {
  auto* d = context ? static_cast<LkDecoder*>(context->scriptWindow) : nullptr;
  LkWrite* w = d ? d->writeTaking : nullptr;
  if (w) {
    PR_MonitorEnter(S().queueMonitor);
    ++w->pending;
    PR_MonitorExit(S().queueMonitor);
  }
  return w;
}

void WriteScriptDone(LkDecoder* d, LkWrite* w) {
  if (!w) return;
  PR_MonitorEnter(S().queueMonitor);
  // Being the last script is not enough: before the text is all taken another script may still
  // turn up in it.
  bool finished = --w->pending == 0 && w->taken;
  PR_MonitorExit(S().queueMonitor);
  if (finished) FinishWrite(d, w);
}

}  // namespace lk

// Sends a copy of the text to the browser thread and runs the document's events meanwhile; it
// returns putBlock's result, or -1 when the write was refused. An expected id of -2 accepts any
// document, and a negative length means the text ends at its null.
int32_t lk_WriteToDocument(ViewContext* context, int32_t expectedDocumentId, NetStream* stream, const char* text,
                           int32_t length, bool) {
  LkDecoder* d = context ? GetDecoder(context) : nullptr;
  if (!d) return -1;
  if (context->documentId == -1 || (expectedDocumentId != -2 && expectedDocumentId != context->documentId)) {
    PutDecoder(d);
    return -1;
  }
  auto* r = NewRequest<WriteRequest>(context, RunWrite, FreeWrite);
  // With length -1 and the text "abc", n is 3 and 4 bytes are taken for the closing null.
  size_t n = length >= 0 ? static_cast<size_t>(length) : (text ? strlen(text) : 0);
  if (r) r->text = static_cast<char*>(malloc(n + 1));
  if (!r || !r->text) {
    // A plain free, because no level has been pushed yet and FreeWrite would post a stop for one.
    free(r);
    PutDecoder(d);
    return -1;
  }
  if (n) memcpy(r->text, text, n);
  r->text[n] = 0;
  r->length = static_cast<int32_t>(n);
  r->stream = stream;
  // Noted now, so that RunWrite can tell a document stream closed since from a stream that never
  // was the decoder's.
  r->documentStream = stream && stream == d->stream;
  r->decoder = d;
  r->expected = expectedDocumentId;
  // Pushed before the post: the browser thread may finish the write at once, and its stop needs a
  // level to arrive at.
  LkQueueLevel* level = lk_PushQueueLevel(context);
  if (!level) {
    // There is no level to stop, so FreeWrite must only free.
    r->handled = 1;
    FreeWrite(&r->head.event);
    PutDecoder(d);
    return -1;
  }
  level->documentId = context->documentId;
  level->followsDocument = 1;
  lk_PostToBrowserThread(&r->head, false);
  lk_RunScriptEvents(level);
  int32_t result = lk_PopQueueLevel();
  // The context may have taken a new document id while the level ran; the decoder follows it,
  // except to -1.
  if (context->documentId != -1) d->currentDocumentId = context->documentId;
  PutDecoder(d);
  return result;
}

// ---- Java --------------------------------------------------------------------------------

namespace {

intptr_t DecideJava(void*) { return lk_ScriptThreadJava(); }

}  // namespace

// Waits for the browser thread to decide on Java. A zero, which is also what a request that could
// not be made gives, is turned into 3, so callers never see 0. The context is not used.
int lk_StartJava(ViewContext*) {
  intptr_t status = lk_RunOnBrowserThread(DecideJava, nullptr);
  return status ? static_cast<int>(status) : 3;
}

// ---- Nested requests: document-layout destruction and dialog calls ------------------------

namespace {

// function and argument are used by RunNestedCall only; the destruction of a layout needs just the
// context.
struct NestedRequest {
  LkRequest head;
  LkBrowserFunction function;
  void* argument;
  uint8_t handled;
};

void FreeNested(RtEvent* e) {
  auto* r = reinterpret_cast<NestedRequest*>(e);
  // The level must end even when the browser thread dropped the request.
  if (!r->handled) lk_PostStopLevel(r->head.context, 0);
  free(r);
}

void* RunDestroyLayout(RtEvent* e) {
  auto* r = reinterpret_cast<NestedRequest*>(e);
  // From here on the stop is posted below, and FreeNested must not add another.
  r->handled = 1;
  // Layout posts the unload event; the script thread runs it on the level.
  lk_Layout().destroyDocumentLayout(r->head.context);
  lk_PostStopLevel(r->head.context, 0);
  return nullptr;
}

void* RunNestedCall(RtEvent* e) {
  auto* r = reinterpret_cast<NestedRequest*>(e);
  // This handler does not stop the level when the function returns. The function, or something it
  // sets going, has to call lk_PostStopLevel, or the script thread stays on the level.
  r->handled = 1;
  r->function(r->argument);
  return nullptr;
}

// Posts the request and runs the level's events until the browser side
// stops it.
void RunNested(NestedRequest* r, LkQueueLevel* level) {
  // The level is already pushed at this point, so a stop that comes straight away is not lost.
  lk_PostToBrowserThread(&r->head, false);
  lk_RunScriptEvents(level);
  lk_PopQueueLevel();
}

}  // namespace

// Returns only after the layout is gone and the events it posted on the way, unload among them,
// have had a level to run on.
void lk_DestroyDocumentLayout(ViewContext* context) {
  if (!context || context->documentId == -1) return;
  auto* r = NewRequest<NestedRequest>(context, RunDestroyLayout, FreeNested);
  if (!r) return;
  LkQueueLevel* level = lk_PushQueueLevel(context);
  if (!level) {
    // FreeNested would post a stop for the level that could not be pushed, so the record is freed
    // directly.
    free(r);
    return;
  }
  level->documentId = context->documentId;
  RunNested(r, level);
}

// For calls such as dialogs that may last: the script thread keeps handling events, those of child
// frames included, instead of sleeping as in lk_RunOnBrowserThread.
void lk_RunNestedOnBrowserThread(LkBrowserFunction function, void* argument, ViewContext* context) {
  if (!function) return;
  auto* r = NewRequest<NestedRequest>(context, RunNestedCall, FreeNested);
  if (!r) return;
  r->function = function;
  r->argument = argument;
  LkQueueLevel* level = lk_PushQueueLevel(context);
  if (!level) {
    free(r);
    return;
  }
  level->includeChildFrames = 1;
  level->documentId = 0;
  RunNested(r, level);
}

// ---- Timers --------------------------------------------------------------------------------

namespace {

// Serves twice: as the request from the script thread and, copied, as the record of an armed timer
// that the front end hands back to TimerCallback.
struct TimerRequest {
  LkRequest head;
  LkTimeoutFunction function;
  void* argument;
  uint32_t milliseconds;
  uint32_t id;
};

// The browser thread's copies of armed timers, by id (browser thread only).
std::vector<TimerRequest*>& ArmedTimers() {
  static std::vector<TimerRequest*> armed;
  return armed;
}

// Only takes the timer off the list; freeing it is left to the caller.
void Disarm(TimerRequest* t) {
  auto& armed = ArmedTimers();
  for (auto it = armed.begin(); it != armed.end(); ++it)
    if (*it == t) {
      armed.erase(it);
      return;
    }
}

struct TimerFired {
  LkPostHead head;
  LkTimeoutFunction function;
  void* argument;
  uint32_t id;
};

// The function learns which timer fired through the state's firedTimer.
void* RunTimerFired(RtEvent* e) {
  auto* r = reinterpret_cast<TimerFired*>(e);
  // Kept and put back, because the function may run further events and another timer may fire
  // among them.
  uint32_t outer = S().firedTimer;
  S().firedTimer = r->id;
  r->function(r->argument);
  S().firedTimer = outer;
  return nullptr;
}

// On the browser thread: the timer's work goes to the script thread as an
// event without context.
void TimerCallback(void* closure) {
  auto* t = static_cast<TimerRequest*>(closure);
  // Off the list first, so that a clear coming after this no longer finds the timer.
  Disarm(t);
  if (auto* r = NewPost<TimerFired>()) {
    r->function = t->function;
    r->argument = t->argument;
    r->id = t->id;
    // Work is carried over to the script thread in a record of its own, as the timer's copy is
    // freed below.
    PR_EventInit(&r->head.event, nullptr, RunTimerFired, FreePost);
    lk_PostToScriptThread(&r->head);
  }
  free(t);
}

void* RunSetTimeout(RtEvent* e) {
  auto* r = reinterpret_cast<TimerRequest*>(e);
  // The request is destroyed as soon as this handler returns, while the timer needs its data until
  // it fires or is cleared.
  auto* copy = static_cast<TimerRequest*>(malloc(sizeof(TimerRequest)));
  if (!copy) return nullptr;
  *copy = *r;
  uint32_t id = FE_TimerAdd(TimerCallback, copy, r->milliseconds);
  // An id of 0 means that no timer was set, and reaches the script's side as the same 0.
  if (!id) {
    free(copy);
    return nullptr;
  }
  // The id is known only now; clearing and firing both go by the one in the copy.
  copy->id = id;
  ArmedTimers().push_back(copy);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

struct IdRequest {
  LkRequest head;
  uintptr_t id;
};

void* RunClearTimeout(RtEvent* e) {
  auto id = static_cast<uint32_t>(reinterpret_cast<IdRequest*>(e)->id);
  // Only timers that have not fired are listed, so an unknown or spent id does nothing.
  for (TimerRequest* t : ArmedTimers())
    if (t->id == id) {
      // The copy may be freed only if the front end has really dropped the timer; otherwise
      // TimerCallback still gets it and frees it.
      if (FE_TimerRemove(id)) {
        Disarm(t);
        free(t);
      }
      // Needed as well as quick: Disarm has erased from the vector this loop walks, so its
      // iterators are no longer valid.
      break;
    }
  return nullptr;
}

}  // namespace

// Waits for the browser thread, since the id comes from there. The argument stays the caller's:
// neither firing nor clearing frees it here.
uint32_t lk_SetTimeout(LkTimeoutFunction function, ViewContext* context, uint32_t milliseconds, void* argument) {
  if (!function) return 0;
  auto* r = NewRequest<TimerRequest>(context, RunSetTimeout);
  if (!r) return 0;
  r->function = function;
  r->argument = argument;
  r->milliseconds = milliseconds;
  return static_cast<uint32_t>(lk_PostToBrowserThread(&r->head, true));
}

void lk_ClearTimeout(uint32_t timerId) {
  auto* r = NewRequest<IdRequest>(nullptr, RunClearTimeout);
  if (!r) return;
  r->id = timerId;
  lk_PostToBrowserThread(&r->head, false);
}

// ---- Windows -------------------------------------------------------------------------------

namespace {

// Of these the request owns only the name. The chrome and the two sizes are the caller's, which is
// why the requests that use them are synchronous; what becomes of the record depends on the
// request.
struct WindowRequest {
  LkRequest head;
  URLRecord* record;
  char* name;
  WindowChrome* chrome;
  int32_t* width;
  int32_t* height;
};

void FreeWindowRequest(RtEvent* e) {
  free(reinterpret_cast<WindowRequest*>(e)->name);
  free(e);
}

void* RunClearView(RtEvent* e) {
  ViewContext* c = reinterpret_cast<LkRequest*>(e)->context;
  if (c->ops && c->ops->clearView) c->ops->clearView(c, 1);
  return nullptr;
}

void* RunOpenWindow(RtEvent* e) {
  auto* r = reinterpret_cast<WindowRequest*>(e);
  return FE_NewWindowContext(r->head.context, r->record, r->name, r->chrome);
}

void* RunReadChrome(RtEvent* e) {
  auto* r = reinterpret_cast<WindowRequest*>(e);
  FE_ReadWindowChrome(r->head.context, r->chrome);
  return nullptr;
}

void* RunApplyChrome(RtEvent* e) {
  auto* r = reinterpret_cast<WindowRequest*>(e);
  FE_ApplyChrome(r->head.context, r->chrome);
  return nullptr;
}

void* RunScreenSize(RtEvent* e) {
  auto* r = reinterpret_cast<WindowRequest*>(e);
  FE_ScreenDimensions(r->head.context, r->width, r->height);
  return nullptr;
}

void* RunSubmitForm(RtEvent* e) {
  auto* r = reinterpret_cast<FormAction*>(e);
  // The element is looked at only if its document is still shown.
  if (!DocumentChanged(&r->head)) fe_SubmitFormOf(r->head.context, r->element);
  return nullptr;
}

void FreeOpenURL(RtEvent* e) {
  auto* r = reinterpret_cast<WindowRequest*>(e);
  // Gives back the reference lk_OpenURL took, also when the request is dropped without having run.
  if (r->record) NET_ReleaseURLRecord(r->record);
  free(r);
}

// Addresses whose load opens another window or program, never replacing
// the context's document: its loads go on.
bool OpensElsewhere(const char* address) {
  static const char* const kSchemes[] = {"mailto:", "news:", "rlogin:", "telnet:", "tn3270:", "castanet:"};
  for (const char* scheme : kSchemes)
    if (address && strncasecmp(address, scheme, strlen(scheme)) == 0) return true;
  return false;
}

void* RunOpenURL(RtEvent* e) {
  auto* r = reinterpret_cast<WindowRequest*>(e);
  ViewContext* c = r->head.context;
  // Loads still running in a browser window are stopped first, as the new document replaces
  // theirs. An address that opens elsewhere leaves them alone.
  if (!OpensElsewhere(r->record->address) && c->type == VC_Browser) NET_StopWindowLoadsQuiet(c);
  // The load holds its own reference; the request's goes with it.
  FE_OpenURLInContext(c, r->record);
  return nullptr;
}

}  // namespace

void lk_OpenURL(ViewContext* context, URLRecord* record) {
  if (!context || !record) return;
  auto* r = NewRequest<WindowRequest>(context, RunOpenURL, FreeOpenURL);
  if (!r) return;
  // The request takes a reference of its own, so the caller keeps the one it has and may release
  // it at once.
  r->record = NET_RetainURLRecord(record);
  lk_PostToBrowserThread(&r->head, false);
}

void lk_ClearView(ViewContext* context) {
  if (!context) return;
  if (auto* r = NewRequest<LkRequestOnly>(context, RunClearView)) lk_PostToBrowserThread(&r->head, false);
}

// Takes over the caller's reference to the record, unlike lk_OpenURL. The name is copied, and the
// call waits for the new window's context.
ViewContext* lk_OpenWindow(ViewContext* context, URLRecord* record, const char* name, WindowChrome* chrome) {
  auto* r = NewRequest<WindowRequest>(context, RunOpenWindow, FreeWindowRequest);
  if (r && name && !(r->name = strdup(name))) {
    // The name is the only thing the destructor would have freed, and it was not made.
    free(r);
    r = nullptr;
  }
  if (!r) {
    // The caller has given the reference up, so it is released here when no request can carry it.
    if (record) NET_ReleaseURLRecord(record);
    return nullptr;
  }
  r->record = record;
  r->chrome = chrome;
  return reinterpret_cast<ViewContext*>(lk_PostToBrowserThread(&r->head, true));
}

void lk_ReadChrome(ViewContext* context, WindowChrome* chrome) {
  if (!context || !chrome) return;
  auto* r = NewRequest<WindowRequest>(context, RunReadChrome, FreeWindowRequest);
  if (!r) return;
  r->chrome = chrome;
  // Waits, because the handler fills in the caller's own structure.
  lk_PostToBrowserThread(&r->head, true);
}

void lk_ApplyChrome(ViewContext* context, WindowChrome* chrome) {
  if (!context || !chrome) return;
  auto* r = NewRequest<WindowRequest>(context, RunApplyChrome, FreeWindowRequest);
  if (!r) return;
  r->chrome = chrome;
  lk_PostToBrowserThread(&r->head, true);
}

void lk_ScreenSize(ViewContext* context, int32_t* width, int32_t* height) {
  *width = *height = 0;
  // The sizes are already 0 at this point, which is what the caller gets on every failure.
  if (!context) return;
  auto* r = NewRequest<WindowRequest>(context, RunScreenSize, FreeWindowRequest);
  if (!r) return;
  r->width = width;
  r->height = height;
  lk_PostToBrowserThread(&r->head, true);
}

namespace {

// Lives on the asking thread's stack while it waits. For the free area the values are width,
// height, left and top; for the depth the first two are pixel and colour depth.
struct ScreenRequest {
  ViewContext* context;
  int32_t values[4];
};

intptr_t ReadAvailArea(void* argument) {
  auto* r = static_cast<ScreenRequest*>(argument);
  int32_t* v = r->values;
  // When the front end knows no free area, the whole screen from origin 0, 0 takes its place.
  if (FE_ScreenAvailArea(r->context, &v[0], &v[1], &v[2], &v[3])) return 1;
  // Without word of panels, the whole screen is free.
  v[2] = v[3] = 0;
  FE_ScreenDimensions(r->context, &v[0], &v[1]);
  return 1;
}

intptr_t ReadDepth(void* argument) {
  auto* r = static_cast<ScreenRequest*>(argument);
  return FE_ScreenDepth(r->context, &r->values[0], &r->values[1]);
}

}  // namespace

void lk_ScreenAvailArea(ViewContext* context, int32_t* width, int32_t* height, int32_t* left, int32_t* top) {
  ScreenRequest r{context, {0, 0, 0, 0}};
  // Without a context nothing is asked and all four answers are 0.
  if (context) lk_RunOnBrowserThread(ReadAvailArea, &r);
  *width = r.values[0];
  *height = r.values[1];
  *left = r.values[2];
  *top = r.values[3];
}

void lk_ScreenDepth(ViewContext* context, int32_t* pixelDepth, int32_t* colorDepth) {
  ScreenRequest r{context, {0, 0, 0, 0}};
  if (context) lk_RunOnBrowserThread(ReadDepth, &r);
  *pixelDepth = r.values[0];
  *colorDepth = r.values[1];
}

namespace {

void* RunResetForm(RtEvent* e) {
  auto* r = reinterpret_cast<FormAction*>(e);
  if (!DocumentChanged(&r->head)) lk_Layout().resetFormFields(r->head.context, r->element);
  return nullptr;
}

}  // namespace

void lk_ResetForm(ViewContext* context, LO_Item* element) {
  auto* r = NewRequest<FormAction>(context, RunResetForm);
  if (!r) return;
  r->element = element;
  // Waits, so the script that called reset finds the fields already reset when it goes on.
  lk_PostToBrowserThread(&r->head, true);
}

void lk_SubmitForm(ViewContext* context, LO_Item* element) {
  auto* r = NewRequest<FormAction>(context, RunSubmitForm);
  if (!r) return;
  r->element = element;
  // Does not wait; the document id is compared again when the request is run.
  lk_PostToBrowserThread(&r->head, false);
}

// ---- Requests of the window's view and frame ---------------------------------------------

namespace {

// Serves scrolling, history moves, printing and finding; text is set for finding only and belongs
// to the request.
struct ViewRequest {
  LkRequest head;
  int32_t x, y;
  char* text;
  bool caseSensitive, backwards;
};

void FreeViewRequest(RtEvent* e) {
  free(reinterpret_cast<ViewRequest*>(e)->text);
  free(e);
}

void* RunScrollTo(RtEvent* e) {
  auto* r = reinterpret_cast<ViewRequest*>(e);
  FE_ScrollDocTo(r->head.context, 0, r->x, r->y);
  return nullptr;
}

void* RunScrollBy(RtEvent* e) {
  auto* r = reinterpret_cast<ViewRequest*>(e);
  FE_ScrollDocBy(r->head.context, 0, r->x, r->y);
  return nullptr;
}

void* RunBack(RtEvent* e) {
  fe_Back(reinterpret_cast<LkRequest*>(e)->context);
  return nullptr;
}
void* RunForward(RtEvent* e) {
  fe_Forward(reinterpret_cast<LkRequest*>(e)->context);
  return nullptr;
}
void* RunHome(RtEvent* e) {
  fe_Home(reinterpret_cast<LkRequest*>(e)->context);
  return nullptr;
}
void* RunPrint(RtEvent* e) {
  fe_PrintSetupDialog(reinterpret_cast<LkRequest*>(e)->context);
  return nullptr;
}
void* RunNothing(RtEvent*) { return nullptr; }

// The scroll origin that shows pos: kept while pos is in view, else centred.
int32_t ShowingOrigin(int32_t origin, int32_t pos, int32_t view, int32_t total) {
  // With origin 0, pos 900, view 400 and total 1000, pos is out of view and centring gives 700;
  // the end of the document limits that to 600. In a document of 300 the limit would be -100, and
  // the result is 0.
  if (pos < origin || pos > origin + view) origin = pos - view / 2;
  if (origin + view > total) origin = total - view;
  return origin < 0 ? 0 : origin;
}

void* RunFind(RtEvent* e) {
  auto* r = reinterpret_cast<ViewRequest*>(e);
  ViewContext* c = r->head.context;
  // Without a text the user is asked for one; the search is then the dialog's affair and the
  // script gets false.
  if (!r->text) {
    fe_OpenFindDialog(c, false);
    return nullptr;
  }
  // The selection's ends and the places found are pointers into layout, so the lock is held from
  // the query until the selection is made.
  lk_Layout().acquireLayoutLock();
  LO_Item *start = nullptr, *end = nullptr;
  int32_t startOffset = 0, endOffset = 0;
  lk_Layout().querySelectionEnds(c, &start, &end, &startOffset, &endOffset, nullptr);
  // Searching on from the end of the selection keeps a repeated find from meeting the same words
  // again; a backward search starts at the selection's beginning.
  if (!r->backwards && end) {
    start = end;
    startOffset = endOffset;
  }
  LO_Item* last = nullptr;
  int32_t lastOffset = 0;
  bool found =
      lk_Layout().findText(c, r->text, &start, &startOffset, &last, &lastOffset, r->caseSensitive, !r->backwards);
  int32_t x = 0, y = 0;
  if (found) lk_Layout().selectText(c, start, startOffset, last, lastOffset, &x, &y);
  lk_Layout().releaseLayoutLock();
  // Scrolling needs only the coordinates, so it is done after the lock has been released.
  if (found && c->feData) {
    FrontEndViewData* fe = c->feData;
    FE_ScrollDocTo(c, 0, ShowingOrigin(fe->scrollX, x, fe->visibleWidth, fe->docWidth),
                   ShowingOrigin(fe->scrollY, y, fe->visibleHeight, fe->docHeight));
  }
  return reinterpret_cast<void*>(intptr_t{found});
}

// For requests whose outcome the script does not learn: they are posted without waiting, and a
// null context is ignored.
void PostViewRequest(ViewContext* context, RtEventHandler handler, int32_t x = 0, int32_t y = 0) {
  if (!context) return;
  auto* r = NewRequest<ViewRequest>(context, handler, FreeViewRequest);
  if (!r) return;
  r->x = x;
  r->y = y;
  lk_PostToBrowserThread(&r->head, false);
}

}  // namespace

void lk_ScrollTo(ViewContext* context, int32_t x, int32_t y) { PostViewRequest(context, RunScrollTo, x, y); }
void lk_ScrollBy(ViewContext* context, int32_t dx, int32_t dy) { PostViewRequest(context, RunScrollBy, dx, dy); }
void lk_GoBack(ViewContext* context) { PostViewRequest(context, RunBack); }
void lk_GoForward(ViewContext* context) { PostViewRequest(context, RunForward); }
void lk_GoHome(ViewContext* context) { PostViewRequest(context, RunHome); }
void lk_Print(ViewContext* context) { PostViewRequest(context, RunPrint); }
// Posts a request whose handler does nothing, so the call has no effect beyond passing through the
// queue.
void lk_OpenFileNoOp(ViewContext* context) { PostViewRequest(context, RunNothing); }

bool lk_Find(ViewContext* context, const char* text, bool caseSensitive, bool backwards) {
  if (!context) return false;
  auto* r = NewRequest<ViewRequest>(context, RunFind, FreeViewRequest);
  if (!r) return false;
  if (text && !(r->text = strdup(text))) {
    free(r);
    return false;
  }
  r->caseSensitive = caseSensitive;
  r->backwards = backwards;
  // Only a finished search that found the text answers 1; the dialog, a miss and a failed post all
  // give false.
  return lk_PostToBrowserThread(&r->head, true) == 1;
}

// ---- Requests of the document object -------------------------------------------------------

namespace {

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

// Lives on the caller's stack while it waits, so text and record are borrowed and need no copies.
// answer is what the caller takes away.
struct DocumentRequest {
  ViewContext* context;
  int32_t documentId;  // -2: any
  const char* text;
  URLRecord* record;
  int format;
  void* answer;
};

// The context may show another document by the time the browser thread gets here; -2 accepts
// whichever it is.
bool StillShows(DocumentRequest* r) { return r->documentId == -2 || r->context->documentId == r->documentId; }

const char* EntryAddress(ViewContext* context) {
  HistoryEntry* e = context->history.current;
  return e ? e->address : nullptr;
}

// The history belongs to the browser thread, so the script thread is given copies of the entry's
// strings. One that was absent, or could not be copied, is null.
intptr_t CopyEntry(void* argument) {
  auto* r = static_cast<DocumentRequest*>(argument);
  HistoryEntry* e = r->context->history.current;
  if (!e) return 0;
  auto* copy = static_cast<LkEntryCopy*>(calloc(1, sizeof(LkEntryCopy)));
  if (!copy) return 0;
  copy->title = Copy(e->title);
  copy->address = Copy(e->address);
  copy->referrer = Copy(e->referrer);
  copy->lastModified = static_cast<int64_t>(e->lastModified);
  copy->securityStatus = e->securityStatus;
  r->answer = copy;
  return 0;
}

intptr_t ReadCookie(void* argument) {
  auto* r = static_cast<DocumentRequest*>(argument);
  const char* address = EntryAddress(r->context);
  // The address comes from the current history entry, so it may be used only while the context
  // still shows the document that asked; otherwise the answer stays null.
  if (StillShows(r) && address) r->answer = NET_CookieHeaderFor(r->context, address);
  return 0;
}

intptr_t StoreCookie(void* argument) {
  auto* r = static_cast<DocumentRequest*>(argument);
  const char* address = EntryAddress(r->context);
  // A document that has been replaced must not set a cookie under the address of the one that
  // followed it.
  if (StillShows(r) && address) NET_SetCookieString(r->context, address, r->text);
  return 0;
}

intptr_t OpenStream(void* argument) {
  auto* r = static_cast<DocumentRequest*>(argument);
  r->answer = NET_ConverterStreamFor(static_cast<OutputFormat>(r->format), r->record, r->context);
  return 0;
}

struct AddressRequest {
  ViewContext* context;
  URLRecord* record;
  const char* address;
  bool keepHistory;
  NetStream* answer;
};

// The written document's source goes into the cache under its generated
// address, which the record carries as its alternate one: a reload or a
// resize of the window finds what the script wrote there.
intptr_t LoadWithAddress(void* argument) {
  auto* r = static_cast<AddressRequest*>(argument);
  ViewContext* c = r->context;
  URLRecord* record = r->record;
  if (!lk_Layout().pageStateOfContext(c)) return 0;
  // Two copies, because they part ways: one stays with the record as its alternate address, the
  // other is its main address only while the cache stream is made.
  char* alternate = strdup(r->address);
  char* stored = strdup(r->address);
  if (!alternate || !stored) {
    free(alternate);
    free(stored);
    return 0;
  }
  free(record->wysiwygAddress);
  record->wysiwygAddress = alternate;
  char* address = record->address;
  // The cache stream is made from the record, so the record carries the generated address for the
  // length of that call.
  record->address = stored;
  NetStream* stream = NET_CacheConverter(FO_CACHE_AND, nullptr, record, c);
  // Put back before the copy is freed, so the record is not left with a dangling address.
  record->address = address;
  free(stored);
  if (stream) lk_Layout().setEchoStream(c, stream);
  // Unless the history is to be kept, the current entry takes the generated address too. If the
  // copy fails the entry keeps its old one.
  if (HistoryEntry* e = r->keepHistory ? nullptr : c->history.current)
    if (char* copy = strdup(r->address)) {
      free(e->address);
      e->address = copy;
    }
  r->answer = stream;
  return 0;
}

intptr_t CopySelection(void* argument) {
  auto* r = static_cast<DocumentRequest*>(argument);
  r->answer = lk_Layout().copySelectedText(r->context);
  return 0;
}

}  // namespace

// The caller owns the answer and gives it to lk_FreeEntryCopy. Null means no context, no current
// entry or no memory.
LkEntryCopy* lk_CurrentHistoryEntry(ViewContext* context) {
  if (!context) return nullptr;
  DocumentRequest r{context, -2, nullptr, nullptr, 0, nullptr};
  lk_RunOnBrowserThread(CopyEntry, &r);
  return static_cast<LkEntryCopy*>(r.answer);
}

void lk_FreeEntryCopy(LkEntryCopy* copy) {
  if (!copy) return;
  free(copy->title);
  free(copy->address);
  free(copy->referrer);
  free(copy);
}

char* lk_GetCookie(ViewContext* context, int32_t documentId) {
  if (!context) return nullptr;
  // A document id of 0 is taken as -2, so the cookie is read whatever document is shown.
  DocumentRequest r{context, documentId ? documentId : -2, nullptr, nullptr, 0, nullptr};
  lk_RunOnBrowserThread(ReadCookie, &r);
  return static_cast<char*>(r.answer);
}

void lk_SetCookie(ViewContext* context, const char* text, int32_t documentId) {
  if (!context || !text) return;
  DocumentRequest r{context, documentId ? documentId : -2, text, nullptr, 0, nullptr};
  lk_RunOnBrowserThread(StoreCookie, &r);
}

NetStream* lk_OpenDocumentStream(int format, URLRecord* record, ViewContext* context) {
  if (!context || !record) return nullptr;
  DocumentRequest r{context, -2, nullptr, record, format, nullptr};
  lk_RunOnBrowserThread(OpenStream, &r);
  return static_cast<NetStream*>(r.answer);
}

// Null when an argument is missing, the context has no page state, or memory or the cache stream
// fails. The record stays the caller's and leaves with a new alternate address.
NetStream* lk_LoadWithAddress(ViewContext* context, URLRecord* record, const char* address, bool keepHistory) {
  if (!context || !record || !address) return nullptr;
  AddressRequest r{context, record, address, keepHistory, nullptr};
  lk_RunOnBrowserThread(LoadWithAddress, &r);
  return r.answer;
}

char* lk_GetSelection(ViewContext* context) {
  if (!context) return nullptr;
  DocumentRequest r{context, -2, nullptr, nullptr, 0, nullptr};
  lk_RunOnBrowserThread(CopySelection, &r);
  return static_cast<char*>(r.answer);
}

int lk_ContextSecurity(ViewContext* context) {
  if (!context) return 0;
  // The lambda captures nothing, so it converts to the plain function pointer needed here; the
  // context travels as its argument.
  return static_cast<int>(lk_RunOnBrowserThread(
      [](void* c) -> intptr_t { return XP_ContextTreeSecurity(static_cast<ViewContext*>(c)); }, context));
}
