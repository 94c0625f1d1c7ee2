// A scripted line server on a loopback port for the protocol tests: it
// greets each connection, hands every received line to the test's rule and
// sends back what the rule answers; every line is recorded per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/netload.h"

class LineServer {
 public:
  // (connection number, line) -> reply bytes; "" sends nothing. A reply
  // ending in "<close>" closes the connection after the bytes before it.
  using Rule = std::function<std::string(int, const std::string&)>;
  std::string greeting;
  Rule rule;
  int connections = 1;

  int Start() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 8);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return port_;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
  }
  ~LineServer() { Stop(); }
  int port() const { return port_; }
  int accepted() const { return accepted_; }
  std::vector<std::string> Lines(int connection = -1) {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (auto& [c, l] : lines_)
      if (connection < 0 || c == connection) out.push_back(l);
    return out;
  }
  std::string AllText() {
    std::string s;
    for (auto& l : Lines()) s += l + "\n";
    return s;
  }

 private:
  static void Put(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  void Serve() {
    for (int c = 0; c < connections && !stop_; ++c) {
      int fd = -1;
      while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
          fd = accept(listen_, nullptr, nullptr);
          break;
        }
      }
      if (fd < 0) return;
      ++accepted_;
      Put(fd, greeting);
      std::string buf;
      char chunk[4096];
      bool open = true;
      // A stop ends the connection only once nothing more is arriving, so
      // that the client's last lines are recorded.
      while (open) {
        size_t nl;
        while ((nl = buf.find('\n')) == std::string::npos) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 100) <= 0) {
            if (stop_) {
              open = false;
              break;
            }
            continue;
          }
          ssize_t n = read(fd, chunk, sizeof chunk);
          if (n <= 0) {
            open = false;
            break;
          }
          buf.append(chunk, static_cast<size_t>(n));
        }
        if (!open) break;
        std::string line = buf.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf.erase(0, nl + 1);
        {
          std::lock_guard<std::mutex> g(mu_);
          lines_.push_back({c, line});
        }
        std::string reply = rule ? rule(c, line) : "";
        const std::string hangUp = "<close>";
        bool closing =
            reply.size() >= hangUp.size() && reply.compare(reply.size() - hangUp.size(), hangUp.size(), hangUp) == 0;
        if (closing) reply.resize(reply.size() - hangUp.size());
        Put(fd, reply);
        if (closing) break;
      }
      close(fd);
    }
  }
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::pair<int, std::string>> lines_;
};

// Drives a load's process routine until it ends, waiting on its socket.
template <typename Process>
int RunLoad(ConnectionEntry& entry, int rc, Process process, int rounds = 20000) {
  for (int i = 0; rc >= 0 && i < rounds; ++i) {
    int fd = entry.connectSocket >= 0 ? entry.connectSocket : entry.socket;
    if (fd >= 0) {
      pollfd p{fd, static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 2000);
    }
    rc = process(&entry);
  }
  return rc;
}
