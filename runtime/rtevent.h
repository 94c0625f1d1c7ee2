// Event queues: any thread posts, the owner thread takes and runs. RtEvent is
// the header at the start of every posted record.
#pragma once

#include <stdint.h>

#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RtEvent RtEvent;
typedef void* (*RtEventHandler)(RtEvent* event);
typedef void (*RtEventDestructor)(RtEvent* event);

struct RtEvent {
  RtLink link;
  RtEventHandler handler;
  RtEventDestructor destructor;
  void* owner;
  intptr_t result;      // the handler's answer to a synchronous poster
  uint8_t synchronous;  // a poster waits for the answer
  uint8_t answered;     // the answer (or a revoke's null) is in result
};

typedef struct RtEventQueue {
  const char* name;  // not copied
  RtMonitor* monitor;
  RtLink events;
  RtThread* owner;
} RtEventQueue;

RtEventQueue* PR_EventQueueCreate(const char* name, RtThread* owner);
void PR_EventQueueDestroy(RtEventQueue* queue);
RtMonitor* PR_EventQueueMonitorOf(RtEventQueue* queue);
int PR_EventQueueFd(RtEventQueue* queue);
void PR_EventInit(RtEvent* event, void* owner, RtEventHandler handler, RtEventDestructor destructor);
void* PR_EventOwner(RtEvent* event);
int PR_EventPost(RtEventQueue* queue, RtEvent* event);
void* PR_EventPostAndWait(RtEventQueue* queue, RtEvent* event);
RtEvent* PR_EventTake(RtEventQueue* queue);
int PR_EventPending(RtEventQueue* queue);
void PR_EventRun(RtEvent* event);
void PR_EventDestroy(RtEvent* event);
void PR_EventUnlink(RtEvent* event, RtEventQueue* queue);
typedef void (*RtEventMapper)(RtEvent* event, void* argument, RtEventQueue* queue);
void PR_EventQueueMap(RtEventQueue* queue, RtEventMapper callback, void* argument);
void PR_EventQueueRevoke(RtEventQueue* queue, void* owner);
void PR_EventQueueDrain(RtEventQueue* queue);

#ifdef __cplusplus
}
#endif
