// Plays the main thread for IMAP connection threads in tests: runs the
// connections' queued events and wakes a thread parked on its socket once
// the socket has something to read. Header-only, so that only the tests
// that use it link the IMAP engine.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "net/netload.h"
#include "runtime/rtthread.h"

namespace cvtest {

// Serves until done() holds; false when the bound (only a guard against a
// hung test) passed first. `connection` may be null once it is gone.
template <typename Done, typename Connection>
bool PumpImap(Connection connection, Done done, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    TSkeinwalkImapConnection* c = connection();
    bool worked = false;
    if (c && c->IsIoBlocked()) {
      int fd = c->Socket();
      pollfd p{fd, POLLIN, 0};
      if (fd <= 0 || poll(&p, 1, 20) != 0) {
        c->SignalIoReady();
        worked = true;
      }
    }
    if (c && c->EventQueue()->EventCount() > 0) {
      IMAP_RunPendingEvents();
      worked = true;
    }
    PR_ThreadYield();
    // A short runtime sleep, so that the idle thread runs and one-second
    // waits of the connection thread time out even with the clock off.
    if (!worked) PR_ThreadSleep(1000);
  }
  return true;
}

// The network library and every live IMAP connection's events, as the
// program's main loop runs them, until done() holds (false when the bound
// passed first). `nap` sleeps a millisecond a turn; a benchmark leaves it
// off.
template <typename Done>
bool PumpNetAndImap(Done done, int seconds = 60, bool nap = true) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    NET_PollConnections(-1, 3);
    IMAP_RunPendingEvents();
    for (TSkeinwalkImapConnection* c : IMAP_LiveConnections())
      if (c->IsIoBlocked()) {
        pollfd p{c->Socket(), POLLIN, 0};
        if (c->Socket() <= 0 || poll(&p, 1, 0) != 0) c->SignalIoReady();
      }
    PR_ThreadYield();
    if (nap) usleep(1000);
  }
  return true;
}

}  // namespace cvtest
