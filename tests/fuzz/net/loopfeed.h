// The loopback server of the drivers that load a whole page over the real
// socket layer: it accepts the client's connection, swallows what the client
// sends and hands out the input in chunks whose sizes come from the input's
// first bytes, one chunk per step, between polls of the load engine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace loopfeed {

struct Feed {
  const char* data = nullptr;
  size_t left = 0;
  std::vector<uint8_t> splits;
  size_t splitAt = 0;
  int listenFd = -1;
  int port = 0;
  int conn = -1;
  bool shut = false;
  int exits = 0;

  bool Listen() {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, 8) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return false;
    port = ntohs(a.sin_port);
    return true;
  }

  // The next input: `splitCount` split bytes, then the body from `skip` on.
  void Start(const uint8_t* input, size_t size, size_t splitCount, size_t splitsFrom, size_t skip) {
    splits.assign(input + splitsFrom, input + splitsFrom + splitCount);
    splitAt = 0;
    data = reinterpret_cast<const char*>(input) + skip;
    left = size - skip;
    exits = 0;
  }

  // One step: takes a new connection (a redirect to the same host may open
  // one; the input goes on where it was), drops what the client sent and
  // writes the next chunk, or ends its side once all is written.
  void Serve() {
    int c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK);
    if (c >= 0) {
      if (conn >= 0) close(conn);
      conn = c;
      shut = false;
    }
    if (conn < 0) return;
    char sink[4096];
    while (recv(conn, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    if (left == 0) {
      if (!shut) shutdown(conn, SHUT_WR);
      shut = true;
      return;
    }
    size_t n = splits.empty() ? 1 : splits[splitAt++ % splits.size()] % 64 + 1;
    if (n > left) n = left;
    ssize_t sent = send(conn, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      left -= static_cast<size_t>(sent);
    }
  }

  // Loads `path` on this server in `cx` until the load's exit ran (the exit
  // counts `exits`); answers the load's record.
  URLRecord* Load(ViewContext* cx, const char* scheme, const std::string& path,
                  void (*exit)(URLRecord*, int32_t, ViewContext*)) {
    std::string address = std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
    URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
    NET_BeginURLLoad(r, FO_PRESENT, cx, exit);
    for (int i = 0; i < 200000 && exits == 0; ++i) {
      Serve();
      NET_PollConnections(-1, 2);
    }
    return r;
  }

  void EndConnection() {
    if (conn >= 0) close(conn);
    conn = -1;
  }
};

}  // namespace loopfeed
