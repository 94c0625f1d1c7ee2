/*
 * Runs mail URL loads one after another, starting the next from the exit of the last. RunNextUrl
 * advances the index and hands the element's record to a direct load or to the pane's window, with
 * ExitRoutine as the way back. ExitRoutine finds the queue again in the global list, and
 * FinishRunning calls the element's own exit, then deletes the queue or lets it go on. Since a
 * queue can delete itself inside any start, callers ask QueueExists before touching it again.
 * Local copies pass their CopyState through the same queue, and undo steps hook the exit of
 * records they load.
 */
#include "mail/panes/msgurlq.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgimapcopy.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgpane.h"
#include "mail/store/maildb.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

namespace {

// Allocated on first use and never deleted, so a queue destroyed late in shutdown can still take
// itself off the list.
XPPtrArray* AllQueues() {
  static XPPtrArray* queues = new XPPtrArray;
  return queues;
}

char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

ViewContext* ContextOf(MSG_Pane* pane) { return pane ? pane->WindowContext() : nullptr; }

constexpr int32_t kOutOfMemory = -207;
constexpr int32_t kInterrupted = -201;

}  // namespace

// Only the text is copied here; the record is made when the element runs or when GetUrlRecord asks
// for it.
MSG_UrlQueueElement::MSG_UrlQueueElement(const char* url, MSG_UrlQueue* queue, NetExitRoutine exit, MSG_Pane* pane,
                                         bool directLoad, int32_t reloadMethod, OutputFormat format)
    : m_urlString(CopyText(url)),
      m_directLoad(directLoad),
      m_pane(pane),
      m_queue(queue),
      m_exitFunction(exit),
      m_reloadMethod(reloadMethod),
      m_outputFormat(format) {}

// Takes over the caller's record: unless a load starts with it, the destructor releases it.
MSG_UrlQueueElement::MSG_UrlQueueElement(URLRecord* record, MSG_UrlQueue* queue, NetExitRoutine exit, MSG_Pane* pane,
                                         bool directLoad, OutputFormat format)
    : m_urlString(CopyText(record ? record->address : nullptr)),
      m_directLoad(directLoad),
      m_pane(pane),
      m_url(record),
      m_queue(queue),
      m_exitFunction(exit),
      m_reloadMethod(record ? record->reloadMethod : 0),
      m_outputFormat(format) {}

MSG_UrlQueueElement::~MSG_UrlQueueElement() {
  // The end of a started load releases the record, so a release here as well would drop one
  // reference too many.
  if (m_url && !m_started) NET_ReleaseURLRecord(m_url);
  std::free(m_urlString);
}

// The record made on first request is kept, and RunNextUrl later loads that same one.
URLRecord* MSG_UrlQueueElement::GetUrlRecord() {
  if (!m_url) m_url = NET_AllocURLRecord(m_urlString, 0);
  return m_url;
}

const char* MSG_UrlQueueElement::GetUrlString() const {
  if (m_urlString) return m_urlString;
  return m_url ? m_url->address : nullptr;
}

MSG_UrlQueue::MSG_UrlQueue(MSG_Pane* pane) : m_pane(pane) { AllQueues()->Append(this); }

// Leaves the global list before deleting its elements, so no lookup can find a queue that is half
// gone.
MSG_UrlQueue::~MSG_UrlQueue() {
  AllQueues()->RemoveItem(this);
  for (int i = 0; i < Count(); i++) delete ElementAt(i);
  Clear();
}

// Compares addresses without reading through the pointer, so it can be asked about a queue that
// has already deleted itself.
bool MSG_UrlQueue::QueueExists(const MSG_UrlQueue* queue) {
  return queue && AllQueues()->FindFrom(0, const_cast<MSG_UrlQueue*>(queue)) >= 0;
}

void MSG_UrlQueue::InsertUrl(int32_t index, const char* url, NetExitRoutine exit, MSG_Pane* pane,
                             int32_t reloadMethod) {
  auto* element = new MSG_UrlQueueElement(url, this, exit, pane ? pane : m_pane, false, reloadMethod, 65);
  // With element 2 running, an insert at 2 moves it to 3 and the index follows. The new element
  // then lies before the index and will not run; a URL that should run goes in after the index.
  InsertItems(index, element, 1);
  // Inserting at or before the running element moves it along.
  if (index <= m_IndexOfNextUrl) m_IndexOfNextUrl++;
}

// Removes waiting elements that match in both text and exit routine, going backward so that a
// removal shifts only places already visited. With element 0 of A, B, A, A running and equal
// exits, removing A leaves A, B and returns 2.
int MSG_UrlQueue::RemoveLaterDuplicates(const char* url, NetExitRoutine exit) {
  for (int i = Count() - 1; i > m_IndexOfNextUrl; i--) {
    MSG_UrlQueueElement* e = ElementAt(i);
    const char* text = e->GetUrlString();
    if (e->m_exitFunction == exit && text && url && std::strcmp(text, url) == 0) {
      RemoveItems(i, 1);
      delete e;
    }
  }
  return Count();
}

void MSG_UrlQueue::CallInterruptRoutines(URLRecord* record, int32_t status, ViewContext* context) {
  for (InterruptRoutine routine : interruptRoutines_) routine(this, record, status, context);
}

int MSG_UrlQueue::RunNextUrl() {
  // Empty-address URLs finish here without a load; loop over them rather
  // than nesting one call per element.
  for (;;) {
    // Despite its name, the index is that of the element now running. It starts at -1, so the
    // first call runs element 0.
    m_IndexOfNextUrl++;
    if (!IsValidIndex(m_IndexOfNextUrl)) {
      running_ = nullptr;
      return 0;
    }
    MSG_UrlQueueElement* element = ElementAt(m_IndexOfNextUrl);
    running_ = element;
    // Must come before the load starts: a local copy installs its state in the window context
    // here, for the load to step.
    element->PrepareToRun();
    bool made = false;
    if (!element->m_url) {
      element->m_url = NET_AllocURLRecord(element->m_urlString, element->m_reloadMethod);
      // No exit routine runs on this path; StartNew sees the negative result with an unchanged
      // exit count and deletes a queue just made.
      if (!element->m_url) return kOutOfMemory;
      made = true;
    }
    URLRecord* record = element->m_url;
    ViewContext* context = ContextOf(element->m_pane);
    if (record->address && *record->address == '\0') {
      // Never loaded, so no load's end releases a record made here; a
      // direct load's exit routine releases its own record.
      if (made) element->m_url = nullptr;
      // A record handed in for a load that is not direct stays unstarted, so the element's
      // destructor releases it.
      element->m_started = element->m_directLoad;
      record->mailData = m_pane;
      bool goOn = FinishRunning(record, 0, context);
      // FinishRunning may have deleted the queue and its elements, so from here on only local
      // variables are used. The release waits until now because the exit routine is given the
      // record.
      if (made) NET_ReleaseURLRecord(record);
      if (!goOn) return 0;
      continue;
    }
    record->mailFired = 1;
    // Set before the start, because a load may end inside the starting call, and its exit then
    // looks the queue up by this record.
    runningRecord_ = record;
    element->m_started = true;
    if (element->m_directLoad)
      return NET_BeginURLLoad(record, element->m_outputFormat, context, &MSG_UrlQueue::ExitRoutine);
    record->preExitRoutine = &MSG_UrlQueue::ExitRoutine;
    // The window takes the queue's reference of a load it starts. A negative
    // answer leaves it here, whether the window refused the load or the load
    // ended at once (then its exit ran and may have ended the queue, so only
    // a refused load's element is still there to touch).
    int result = element->m_pane ? element->m_pane->RunUrl(record, false) : -1;
    if (result < 0) {
      // A hook still in place marks a refused load, whose element still exists. Its pointer is
      // cleared so that the element cannot release the record a second time.
      if (record->preExitRoutine) element->m_url = nullptr;
      NET_ReleaseURLRecord(record);
    }
    return result;
  }
}

// Counts the exit first, so that StartNew can tell a load that ended from one that never began.
// The element's exit routine runs only if the element at the index is still the one that was
// started; one dropped with its closed pane gets no call.
bool MSG_UrlQueue::FinishRunning(URLRecord* record, int32_t status, ViewContext* context) {
  exitsRun_++;
  runningRecord_ = nullptr;
  if (running_ && IsValidIndex(m_IndexOfNextUrl) && ElementAt(m_IndexOfNextUrl) == running_ &&
      running_->m_exitFunction) {
    running_->m_exitFunction(record, status, context);
  }
  // Read the count only now: the exit routine may have queued more.
  if (m_IndexOfNextUrl >= Count() - 1 || status == kInterrupted) {
    if (status == kInterrupted) CallInterruptRoutines(record, status, context);
    delete this;
    return false;
  }
  return true;
}

// After false the queue is deleted, so nothing may touch it.
void MSG_UrlQueue::ContinueAfterExit(MSG_UrlQueue* queue, URLRecord* record, int32_t status, ViewContext* context) {
  if (queue->FinishRunning(record, status, context)) queue->RunNextUrl();
}

// Loaders take a plain function, so the queue is recovered from the record and context. If none is
// found, the exit is ignored.
void MSG_UrlQueue::ExitRoutine(URLRecord* record, int32_t status, ViewContext* context) {
  if (MSG_UrlQueue* queue = FindQueueForLoad(record, context)) ContinueAfterExit(queue, record, status, context);
}

void MSG_UrlQueue::DropDeadElements() {
  for (int i = 0; i < Count();) {
    MSG_UrlQueueElement* e = ElementAt(i);
    if (MSG_Pane::PaneExists(e->m_pane)) {
      i++;
      continue;
    }
    // The next element slides into place i, so i does not advance here.
    RemoveItems(i, 1);
    if (e == running_) running_ = nullptr;
    // If running element 2 is dropped, the index becomes 1 and the next advance reaches the
    // element that moved into place 2.
    if (i <= m_IndexOfNextUrl) m_IndexOfNextUrl--;
    if (m_insertionPoint > i) m_insertionPoint--;
    delete e;
  }
}

MSG_UrlQueue* MSG_UrlQueue::FindQueueForLoad(URLRecord* record, ViewContext* context) {
  XPPtrArray* queues = AllQueues();
  for (int q = 0; q < queues->Count(); q++) {
    auto* queue = static_cast<MSG_UrlQueue*>(queues->Item(q));
    // Has to precede the ContextOf calls below, which would otherwise call into panes that have
    // closed.
    queue->DropDeadElements();
    // Dropping the running element must not strand the queue behind it.
    if (record && queue->runningRecord_ == record) return queue;
    for (int i = 0; i < queue->Count(); i++) {
      MSG_UrlQueueElement* e = queue->ElementAt(i);
      if (ContextOf(e->m_pane) != context) continue;
      const char* text = e->GetUrlString();
      if (e->m_url == record || (text && record && record->address && std::strcmp(text, record->address) == 0))
        return queue;
    }
  }
  return nullptr;
}

// Elements that have run stay in the queue until it ends, so the match may be a URL that was
// loaded earlier.
MSG_UrlQueue* MSG_UrlQueue::FindQueueForUrl(const char* url, ViewContext* context) {
  XPPtrArray* queues = AllQueues();
  for (int q = 0; q < queues->Count(); q++) {
    auto* queue = static_cast<MSG_UrlQueue*>(queues->Item(q));
    queue->DropDeadElements();
    for (int i = 0; i < queue->Count(); i++) {
      MSG_UrlQueueElement* e = queue->ElementAt(i);
      const char* text = e->m_urlString;
      if (ContextOf(e->m_pane) == context && text && url && std::strcmp(text, url) == 0) return queue;
    }
  }
  return nullptr;
}

void MSG_UrlQueue::ForgetPane(MSG_Pane* pane) {
  if (!pane) return;
  XPPtrArray* queues = AllQueues();
  for (int q = 0; q < queues->Count(); q++) {
    auto* queue = static_cast<MSG_UrlQueue*>(queues->Item(q));
    if (queue->m_pane == pane) queue->m_pane = nullptr;
  }
}

ViewContext* MSG_UrlQueue::ContextOfPane(MSG_Pane* pane) { return ContextOf(pane); }

MSG_UrlQueue* MSG_UrlQueue::FindQueueOfPane(MSG_Pane* pane) {
  XPPtrArray* queues = AllQueues();
  for (int q = 0; q < queues->Count(); q++) {
    auto* queue = static_cast<MSG_UrlQueue*>(queues->Item(q));
    // The null test matters: a queue whose pane was forgotten holds null and would otherwise match
    // a null pane.
    if (pane && queue->m_pane == pane) return queue;
  }
  return nullptr;
}

// Falls back to the queue of another pane in the same window, so panes of one window share a queue
// and their loads take turns.
MSG_UrlQueue* MSG_UrlQueue::FindQueueForPane(MSG_Pane* pane) {
  if (!pane) return nullptr;
  if (MSG_UrlQueue* queue = FindQueueOfPane(pane)) return queue;
  ViewContext* context = pane->WindowContext();
  for (MSG_Pane* other = MSG_Pane::FirstPaneOfContext(context); other;
       other = MSG_Pane::NextPaneOfContext(other, context)) {
    if (MSG_UrlQueue* queue = FindQueueOfPane(other)) return queue;
  }
  return nullptr;
}

// The flag tells the caller to start the queue. One that already existed reaches the new element
// in its turn.
MSG_UrlQueue* MSG_UrlQueue::GetQueueForPane(MSG_Pane* pane, bool* created) {
  *created = false;
  if (MSG_UrlQueue* queue = FindQueueForPane(pane)) return queue;
  *created = true;
  return new MSG_UrlQueue(pane);
}

int MSG_UrlQueue::StartNew(MSG_UrlQueue* queue) {
  // Read before the start, which may delete the queue. A result of -207 with the count still 0
  // means nothing ran, so the queue is deleted; a count of 1 means an exit already ran, and the
  // queue is kept.
  int32_t exitsBefore = queue->exitsRun_;
  int result = queue->RunNextUrl();
  // A queue of empty-address URLs may end inside its start.
  if (!QueueExists(queue)) return result;
  // A refused start brings no exit: nothing would ever run the queue or
  // remove it, and a later pane at the same address would inherit it.
  if (result < 0 && queue->exitsRun_ == exitsBefore) delete queue;
  return result;
}

MSG_UrlQueue* MSG_UrlQueue::AppendTextForPane(const char* url, NetExitRoutine exit, MSG_Pane* pane,
                                              int32_t reloadMethod) {
  bool created;
  MSG_UrlQueue* queue = GetQueueForPane(pane, &created);
  // Added before the start, since an empty queue would have nothing to run.
  queue->AddElement(new MSG_UrlQueueElement(url, queue, exit, pane, false, reloadMethod, 65));
  if (created && StartNew(queue) < 0) return nullptr;
  return QueueExists(queue) ? queue : nullptr;
}

MSG_UrlQueue* MSG_UrlQueue::AppendForPane(URLRecord* record, NetExitRoutine exit, MSG_Pane* pane, bool directLoad,
                                          OutputFormat format) {
  bool created;
  MSG_UrlQueue* queue = GetQueueForPane(pane, &created);
  queue->AddElement(new MSG_UrlQueueElement(record, queue, exit, pane, directLoad, format));
  if (created) StartNew(queue);
  // Null can also mean that everything finished inside the start, not only that it failed.
  return QueueExists(queue) ? queue : nullptr;
}

MSG_UrlLocalMsgCopyQueueElement::MSG_UrlLocalMsgCopyQueueElement(CopyState* state, URLRecord* record,
                                                                 MSG_UrlQueue* queue, NetExitRoutine exit,
                                                                 MSG_Pane* pane, bool directLoad)
    : MSG_UrlQueueElement(record, queue, exit, pane, directLoad, 65), m_copyState(state) {}

MSG_UrlLocalMsgCopyQueueElement::~MSG_UrlLocalMsgCopyQueueElement() { MSG_DiscardCopyState(m_copyState); }

void MSG_UrlLocalMsgCopyQueueElement::PrepareToRun() {
  ViewContext* context = ContextOf(m_pane);
  if (!context || !m_copyState) return;
  MSG_InstallContextCopyState(context, m_copyState);
  // The context owns the state now; clearing the pointer keeps the destructor from discarding it.
  // Without a context the element keeps the state and discards it itself.
  m_copyState = nullptr;
}

MSG_UrlQueue* MSG_UrlQueue::AppendLocalCopyForPane(CopyState* state, URLRecord* record, NetExitRoutine exit,
                                                   MSG_Pane* pane, bool directLoad) {
  bool created;
  MSG_UrlQueue* queue = GetQueueForPane(pane, &created);
  queue->AddElement(new MSG_UrlLocalMsgCopyQueueElement(state, record, queue, exit, pane, directLoad));
  if (created) StartNew(queue);
  return QueueExists(queue) ? queue : nullptr;
}

namespace {
// The copy load's end, whatever its status: what was copied stays, and the
// record goes with its files, summaries and the destination's lock.
void CopyLoadEnded(URLRecord*, int32_t status, ViewContext* context) {
  CopyState* state = MSG_ContextCopyState(context);
  // Read now, because the state is given up when null is installed below, while the pane is still
  // told of the end afterwards.
  MSG_Pane* pane = state ? state->pane : nullptr;
  if (state && pane && MSG_Pane::PaneExists(pane)) MSG_PickNextMessageAfterMove(state, status >= 0 && state->finished);
  MSG_InstallContextCopyState(context, nullptr);
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  pane->CopyEnded();
}
}  // namespace

// Lives with the queue, so that folder code that queues nothing links
// without the panes the queue talks to.
bool MSG_FolderInfo::QueueCopyInto(MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove, MSG_Pane* pane,
                                   uint32_t nextKey) {
  // The copy is stepped for the pane's window context, so it needs one.
  ViewContext* context = MSG_UrlQueue::ContextOfPane(pane);
  if (!context || !destination) return false;
  if (FolderKind() == 2) {
    // Through the group's own copy start: news is copied, never moved.
    CopyState state;
    state.source = this;
    state.destination = destination;
    state.keys.CopyFrom(keys);
    state.context = context;
    state.pane = pane;
    return CopyBegin(&state) >= 0;
  }
  // One end of kind 1 is enough to send the whole copy this way, whichever end it is.
  if (FolderKind() == 1 || destination->FolderKind() == 1)
    return MSG_QueueImapCopy(this, destination, keys, isMove, pane, nullptr, true, nextKey);
  auto* state = new (std::nothrow) CopyState;
  if (!state) return false;
  state->source = this;
  state->destination = destination;
  state->keys.CopyFrom(keys);
  state->isMove = isMove;
  state->nextKey = nextKey;
  NeoFolderInfo* info = nullptr;
  // A summary that does not open does not stop the copy; its pointer is just left null.
  if (OpenSummaryInfo(&info, &state->sourceSummary) != 0) state->sourceSummary = nullptr;
  if (MSG_FolderInfoMail* d = destination->AsMailFolder())
    if (MailDB::OpenSummary(d->Path(), false, &state->destinationSummary, false) != 0)
      state->destinationSummary = nullptr;
  URLRecord* record = NET_AllocURLRecord("mailbox:copymessages", 0);
  if (!record) {
    // Until an element takes the state over, each early return has to discard it by hand.
    MSG_DiscardCopyState(state);
    return false;
  }
  state->context = context;
  state->pane = pane;
  if ((state->undo = pane->UndoHistory())) state->undo->Retain();
  // Comes before the append, because a copy that ends at once calls CopyEnded before the append
  // returns.
  pane->NoticeBegin(0, 0, 0);
  // From here the queue's element, then the context, owns the copy; a
  // queue that ended at once has ended the copy or left it installed.
  if (MSG_UrlQueue::AppendLocalCopyForPane(state, record, CopyLoadEnded, pane)) return true;
  // Still installed means the load was refused after PrepareToRun, so its end is run by hand with
  // -1. Only the state's address is compared, and CopyLoadEnded ignores the record, which the
  // queue may have released.
  if (MSG_ContextCopyState(context) == state) CopyLoadEnded(record, -1, context);
  return false;
}

// Adds without starting the queue, and the queue owns the element returned. AddElement is virtual,
// so an insertion point is respected.
MSG_UrlQueueElement* MSG_UrlQueue::AddUrl(MSG_UrlQueue* queue, const char* url, NetExitRoutine exit, MSG_Pane* pane,
                                          int32_t reloadMethod) {
  auto* element = new MSG_UrlQueueElement(url, queue, exit, pane ? pane : queue->m_pane, false, reloadMethod, 65);
  queue->AddElement(element);
  return element;
}

int MSG_ImapLoadFolderUrlQueue::AddElement(MSG_UrlQueueElement* element) {
  if (m_insertionPoint == -1) return Append(element);
  // With element 2 running and the point at 1, the new element goes in at 3 and the point becomes
  // 4, so the next one follows it. Without this step it would land before the index and never run.
  if (m_insertionPoint <= m_IndexOfNextUrl) m_insertionPoint = m_IndexOfNextUrl + 1;
  InsertItems(m_insertionPoint, element, 1);
  return m_insertionPoint++;
}

MSG_UrlQueueElement* MSG_ImapLoadFolderUrlQueue::AddUrl(const char* url, NetExitRoutine exit, MSG_Pane* pane,
                                                        int32_t reloadMethod) {
  if (m_insertionPoint == -1) return MSG_UrlQueue::AddUrl(this, url, exit, pane, reloadMethod);
  if (m_insertionPoint <= m_IndexOfNextUrl) m_insertionPoint = m_IndexOfNextUrl + 1;
  // The index given is past the running element, so InsertUrl leaves m_IndexOfNextUrl alone and
  // the new element is found at the same place.
  InsertUrl(m_insertionPoint, url, exit, pane, reloadMethod);
  auto* element = ElementAt(m_insertionPoint);
  m_insertionPoint++;
  return element;
}

void MSG_ImapFolderLoadInterrupted(MSG_UrlQueue* queue, URLRecord*, int32_t, ViewContext*) {
  MSG_Pane* pane = queue ? queue->GetPane() : nullptr;
  if (pane && MSG_Pane::PaneExists(pane)) pane->NoticeEndAll();
}

// --- undo steps that load a URL ---------------------------------------------------------
// With the URL queue because they reach the pane: folder code that loads
// nothing links without the panes.

namespace {
UndoManager* ManagerOfRecord(URLRecord* record) {
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  return pane ? pane->UndoHistory() : nullptr;
}
}  // namespace

void UndoObject::HookUrl(URLRecord* record) {
  UndoManager* manager = ManagerOfRecord(record);
  // The hook is replaced only once the manager has accepted the object, since MSG_UndoUrlHook pops
  // that object to find the saved hook.
  if (!manager || manager->PushPendingUrlObject(this) != 0) return;
  savedHook_ = record->preExitRoutine;
  record->preExitRoutine = MSG_UndoUrlHook;
}

void MSG_UndoUrlHook(URLRecord* record, int32_t status, ViewContext* context) {
  UndoManager* manager = ManagerOfRecord(record);
  if (!manager) return;
  UndoObject* object = manager->PopPendingUrlObject();
  if (!object) return;
  // The replaced hook runs first, so the load's normal end is complete before the undo goes on. It
  // may also change the history, which is why IsRunning is asked only afterwards.
  if (object->savedHook_) object->savedHook_(record, status, context);
  if (!manager->IsRunning(object)) {
    // The history was cleared or the entry dropped while it loaded: its
    // result has no run to go on with.
    if (manager->State() != 0) manager->Abort();
  } else if (status >= 0 && object->UrlDone() == kUndoDone) {
    object->Complete();
  } else {
    object->UndoFailed(status);
    manager->Abort();
  }
  // Comes last, because the object is used until here and may go with this reference.
  object->Release();
}
