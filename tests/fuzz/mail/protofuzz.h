// Shared set-up of the mail protocol fuzz targets: the input is everything a
// server says on one connection. A loopback listener accepts the module's
// connect, the bytes are written and the server's side shut for writing,
// and the load is run until it ends; whatever the client sends is dropped.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace protofuzz {

inline int Listener(int* port) {
  static int fd = -1;
  static int bound = 0;
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) abort();
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    static bool prefs = PREF_Init(nullptr) == 1;
    (void)prefs;
  }
  *port = bound;
  return fd;
}

// Serves the bytes to the connection the load opened, then drives the load.
template <typename Process>
void Serve(ConnectionEntry& entry, int rc, const uint8_t* data, size_t size, Process process) {
  int port = 0;
  int listener = Listener(&port);
  int peer = -1;
  if (rc >= 0 && (entry.socket >= 0 || entry.connectSocket >= 0)) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 2000) > 0) peer = accept(listener, nullptr, nullptr);
  }
  if (peer >= 0) {
    size_t off = 0;
    while (off < size) {
      ssize_t n = send(peer, data + off, size - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    shutdown(peer, SHUT_WR);
  }
  char sink[65536];
  for (int i = 0; rc >= 0 && i < 100000; ++i) {
    int fd = entry.connectSocket >= 0 ? entry.connectSocket : entry.socket;
    if (fd >= 0) {
      pollfd p{fd, static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 1000);
    }
    if (peer >= 0)
      while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    rc = process(&entry);
  }
  if (rc >= 0) abort();  // the load must end once the server has gone
  if (peer >= 0) close(peer);
}

}  // namespace protofuzz
