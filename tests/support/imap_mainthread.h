// Plays the main thread for IMAP connection threads in tests: runs the
// connections' queued events and wakes a thread parked on its socket once
// the socket has something to read. Header-only, so that only the tests
// that use it link the IMAP engine.
#pragma once

#include <poll.h>

#include <chrono>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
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

}  // namespace cvtest
