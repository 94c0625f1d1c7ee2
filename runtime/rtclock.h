// The time-slice clock, deferred signal work and the process-wide select:
// every select, poll and descriptor wait parks only its caller, and the idle
// thread makes the one real blocking wait for all of them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <sys/select.h>
#include <time.h>

#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RT_IO_READ = 1, RT_IO_WRITE = 2, RT_IO_EXCEPTION = 4, RT_IO_BAD_DESCRIPTOR = 8 };

typedef struct RtIoEntry {
  RtLink link;
  int32_t fd;
  uint32_t interest;
  uint32_t result;
} RtIoEntry;

typedef struct RtIoWait {
  RtLink link;
  RtLink entries;
  RtTime timeLimit;  // INT64_MAX: forever
  int32_t waiting;
  RtMonitor* monitor;
} RtIoWait;

// Returns > 0 when the descriptor holds data that select cannot see.
typedef int (*RtReadReadyHook)(int fd);
// Returns non-zero when "rusty-lock" may be released for this wait.
typedef int (*RtSelectHook)(fd_set* readSet, int wakeupFd);

// Interval in microseconds, 0 for 50 ms. Does nothing when ZQPR_NOCLOCK is set.
void PR_ClockStart(int64_t interval);
void PR_InterruptsInstall(void);
void PR_SelectInit(void);

// The runtime's select, poll and ppoll (the exported C-library names call
// these). Only the calling thread waits.
int PR_SelectCall(int n, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
int PR_PollCall(struct pollfd* fds, nfds_t nfds, int timeoutMs);
int PR_PPollCall(struct pollfd* fds, nfds_t nfds, const struct timespec* timeout, const sigset_t* sigmask);

// Record helpers: an empty record with a time limit, and one entry added.
void PR_IoWaitInit(RtIoWait* wait, RtTime timeLimit);
void PR_IoWaitAdd(RtIoWait* wait, RtIoEntry* entry, int fd, uint32_t interest);
// 0, or -1 when no monitor could be had for the record (nothing waited).
int PR_IoWait(RtIoWait* wait);
int PR_FdWait(int fd, int forReading);
int PR_IoPoll(int pollOnly);

void PR_SetReadReadyHook(int fd, RtReadReadyHook hook);
int PR_WakeupPipe(void);
void PR_SetSelectHook(RtSelectHook hook);

// The system calls themselves, bypassing the exported names; negated error
// number on failure.
int PR_RawSelect(int n, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
int PR_RawPoll(struct pollfd* fds, nfds_t nfds, int timeoutMs);

#ifdef __cplusplus
}
#endif
