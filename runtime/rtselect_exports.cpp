// The C library's select, poll and ppoll, exported from the program so that
// every caller in the process, including X and toolkit libraries, parks only
// its own runtime thread instead of blocking the whole process.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>

#include "runtime/rtclock.h"

extern "C" {

int select(int n, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout) {
  return PR_SelectCall(n, readfds, writefds, exceptfds, timeout);
}

int poll(struct pollfd* fds, nfds_t nfds, int timeout) { return PR_PollCall(fds, nfds, timeout); }

int ppoll(struct pollfd* fds, nfds_t nfds, const struct timespec* timeout, const sigset_t* sigmask) {
  return PR_PPollCall(fds, nfds, timeout, sigmask);
}

// The fortified form that callers built with _FORTIFY_SOURCE may reach.
int __poll_chk(struct pollfd* fds, nfds_t nfds, int timeout, size_t fdslen) {
  if (fdslen / sizeof(*fds) < nfds) {
    fputs("*** buffer overflow detected ***: poll\n", stderr);
    abort();
  }
  return PR_PollCall(fds, nfds, timeout);
}

int __ppoll_chk(struct pollfd* fds, nfds_t nfds, const struct timespec* timeout, const sigset_t* sigmask,
                size_t fdslen) {
  if (fdslen / sizeof(*fds) < nfds) {
    fputs("*** buffer overflow detected ***: ppoll\n", stderr);
    abort();
  }
  return PR_PPollCall(fds, nfds, timeout, sigmask);
}

}  // extern "C"
