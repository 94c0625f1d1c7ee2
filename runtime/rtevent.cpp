// Event queues. The queue's monitor guards its list and its notify pipe,
// which holds one byte per queued event so that the owner's select wakes
// exactly while work is queued. Answers of synchronous posts travel through
// the event's own address monitor, never through the queue's.
#include "runtime/rtevent.h"

#include <stdlib.h>

#include "runtime/rtprivate.h"

using namespace rt;

extern "C" {

RtEventQueue* PR_EventQueueCreate(const char* name, RtThread* owner) {
  RtEventQueue* q = static_cast<RtEventQueue*>(calloc(1, sizeof(RtEventQueue)));
  if (!q) return nullptr;
  q->name = name;
  q->monitor = PR_MonitorNewNamed(name);
  if (!q->monitor || PR_MonitorCreatePipe(q->monitor) != 0) {
    PR_MonitorFree(q->monitor);
    free(q);
    return nullptr;
  }
  ListInit(&q->events);
  q->owner = owner;
  return q;
}

namespace {

// A synchronous poster owns its event and destroys it after the answer; it
// gets a null answer here, as from a revoke.
void AnswerNullOrDestroy(RtEvent* e) {
  if (e->synchronous) {
    PR_AddressMonitorEnter(e);
    e->result = 0;
    e->answered = 1;
    PR_AddressMonitorNotify(e);
    PR_AddressMonitorExit(e);
  } else {
    PR_EventDestroy(e);
  }
}

}  // namespace

void PR_EventQueueDestroy(RtEventQueue* q) {
  if (!q) return;
  PR_MonitorEnter(q->monitor);
  while (!ListEmpty(&q->events)) {
    RtEvent* e = reinterpret_cast<RtEvent*>(q->events.next);
    ListUnlink(&e->link);
    AnswerNullOrDestroy(e);
  }
  PR_MonitorExit(q->monitor);
  PR_MonitorFree(q->monitor);
  free(q);
}

RtMonitor* PR_EventQueueMonitorOf(RtEventQueue* q) { return q ? q->monitor : nullptr; }
int PR_EventQueueFd(RtEventQueue* q) { return q ? PR_MonitorPipeFd(q->monitor) : -1; }

void PR_EventInit(RtEvent* e, void* owner, RtEventHandler handler, RtEventDestructor destructor) {
  ListInit(&e->link);
  e->handler = handler;
  e->destructor = destructor;
  e->owner = owner;
  e->result = 0;
  e->synchronous = 0;
  e->answered = 0;
}

void* PR_EventOwner(RtEvent* e) { return e ? e->owner : nullptr; }

int PR_EventPost(RtEventQueue* q, RtEvent* e) {
  if (!q) return 0;
  PR_MonitorEnter(q->monitor);
  if (e) ListAppend(&q->events, &e->link);
  PR_MonitorPipeSignal(q->monitor);
  PR_MonitorNotify(q->monitor);
  return PR_MonitorExit(q->monitor);
}

void* PR_EventPostAndWait(RtEventQueue* q, RtEvent* e) {
  if (!q || !e) return nullptr;
  if (PR_AddressMonitorEnter(e) != 0) return nullptr;
  void* answer;
  if (current == q->owner) {
    answer = e->handler(e);
  } else {
    RtMonitor* m = q->monitor;
    int depth = 0;
    if (PR_MonitorIsOwner(m)) depth = m->count;
    e->synchronous = 1;
    e->answered = 0;
    PR_EventPost(q, e);
    for (int i = 0; i < depth; i++) PR_MonitorExit(m);
    // Any answer, 0 and 1 included, is a pointer-sized value: only the flag
    // says that it has come.
    while (!e->answered) {
      PR_AddressMonitorWait(e, RT_INTERVAL_NO_TIMEOUT);
      if (e->answered || !PR_ThreadInterrupted(current)) continue;
      // An interrupt ended the wait before the answer. The event must not be
      // freed while the queue or its handler still has it: take it back if it
      // is still queued (null answer), else wait for the handler's answer.
      // The queue's monitor is entered without the event's, in the order
      // revoke uses.
      PR_AddressMonitorExit(e);
      PR_MonitorEnter(m);
      bool queued = e->link.next != &e->link;
      if (queued) {
        ListUnlink(&e->link);
        PR_MonitorPipeDrain(m);
      }
      PR_MonitorExit(m);
      PR_AddressMonitorEnter(e);
      if (queued) {
        e->result = 0;
        e->answered = 1;
      }
    }
    for (int i = 0; i < depth; i++) PR_MonitorEnter(m);
    answer = reinterpret_cast<void*>(e->result);
    e->result = 0;
    e->synchronous = 0;
    e->answered = 0;
  }
  PR_AddressMonitorExit(e);
  PR_EventDestroy(e);
  return answer;
}

RtEvent* PR_EventTake(RtEventQueue* q) {
  if (!q) return nullptr;
  PR_MonitorEnter(q->monitor);
  PR_MonitorPipeDrain(q->monitor);
  RtEvent* e = nullptr;
  if (!ListEmpty(&q->events)) {
    e = reinterpret_cast<RtEvent*>(q->events.next);
    ListUnlink(&e->link);
  }
  PR_MonitorExit(q->monitor);
  return e;
}

int PR_EventPending(RtEventQueue* q) {
  if (!q) return 0;
  PR_MonitorEnter(q->monitor);
  int pending = !ListEmpty(&q->events);
  PR_MonitorExit(q->monitor);
  return pending;
}

void PR_EventRun(RtEvent* e) {
  if (!e) return;
  void* answer = e->handler(e);
  if (e->synchronous) {
    PR_AddressMonitorEnter(e);
    e->result = reinterpret_cast<intptr_t>(answer);
    e->answered = 1;
    PR_AddressMonitorNotify(e);
    PR_AddressMonitorExit(e);
  } else {
    PR_EventDestroy(e);
  }
}

void PR_EventDestroy(RtEvent* e) {
  if (e && e->destructor) e->destructor(e);
}

void PR_EventUnlink(RtEvent* e, RtEventQueue* q) {
  if (!e || !q) return;
  PR_MonitorEnter(q->monitor);
  if (e->link.next != &e->link) {
    ListUnlink(&e->link);
    PR_MonitorPipeDrain(q->monitor);
  }
  PR_MonitorExit(q->monitor);
}

void PR_EventQueueMap(RtEventQueue* q, RtEventMapper callback, void* argument) {
  if (!q) return;
  PR_MonitorEnter(q->monitor);
  for (RtLink* l = q->events.next; l != &q->events;) {
    RtLink* next = l->next;
    callback(reinterpret_cast<RtEvent*>(l), argument, q);
    l = next;
  }
  PR_MonitorExit(q->monitor);
}

void PR_EventQueueRevoke(RtEventQueue* q, void* owner) {
  if (!q) return;
  PR_MonitorEnter(q->monitor);
  for (RtLink* l = q->events.next; l != &q->events;) {
    RtLink* next = l->next;
    RtEvent* e = reinterpret_cast<RtEvent*>(l);
    if (e->owner == owner) {
      ListUnlink(&e->link);
      PR_MonitorPipeDrain(q->monitor);
      AnswerNullOrDestroy(e);
    }
    l = next;
  }
  PR_MonitorExit(q->monitor);
}

void PR_EventQueueDrain(RtEventQueue* q) {
  if (!q) return;
  for (RtEvent* e; (e = PR_EventTake(q)) != nullptr;) PR_EventRun(e);
}

}  // extern "C"
