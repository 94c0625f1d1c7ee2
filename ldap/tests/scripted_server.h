// A tiny LDAP peer of our own for what a real directory server cannot be
// made to do: answers split across reads, version-2 referral texts, slow
// answers and messages with unknown ids. It listens on a free loopback port
// and runs one handler per accepted connection on its own thread.
#pragma once

#include "ldap/tests/ldap_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ldtest {

class PeerConn {
 public:
  explicit PeerConn(int fd) : fd_(fd) {}
  // One whole BER element (header included), or "" at end of stream.
  std::string ReadElement() {
    std::string out;
    auto get = [&](size_t n) {
      while (n > 0) {
        char buf[4096];
        ssize_t r = ::read(fd_, buf, std::min(n, sizeof buf));
        if (r <= 0) return false;
        out.append(buf, static_cast<size_t>(r));
        n -= static_cast<size_t>(r);
      }
      return true;
    };
    if (!get(2)) return "";
    size_t len = static_cast<unsigned char>(out[1]);
    if (len & 0x80) {
      size_t cnt = len & 0x7f;
      if (!get(cnt)) return "";
      len = 0;
      for (size_t i = 0; i < cnt; ++i) len = (len << 8) | static_cast<unsigned char>(out[2 + i]);
    }
    if (!get(len)) return "";
    return out;
  }
  void Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t w = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }
  void SendHex(const std::string& hex) { Send(Unhex(hex)); }
  void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class ScriptedServer {
 public:
  using Handler = std::function<void(PeerConn&, int index)>;
  explicit ScriptedServer(Handler h, const char* host = "127.0.0.1") : handler_(std::move(h)) {
    lfd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, host, &sin.sin_addr);
    sin.sin_port = 0;
    ::bind(lfd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    socklen_t sl = sizeof sin;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&sin), &sl);
    port_ = ntohs(sin.sin_port);
    ::listen(lfd_, 8);
    acceptor_ = std::thread([this] {
      for (int i = 0;; ++i) {
        int fd = ::accept(lfd_, nullptr, nullptr);
        if (fd < 0 || stop_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        std::lock_guard<std::mutex> g(mu_);
        workers_.emplace_back([this, fd, i] {
          PeerConn c(fd);
          handler_(c, i);
          // Keep the connection until the client closes it.
          char buf[256];
          while (::read(fd, buf, sizeof buf) > 0) {
          }
          ::close(fd);
        });
      }
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(lfd_, SHUT_RDWR);
    ::close(lfd_);
    acceptor_.join();
    std::lock_guard<std::mutex> g(mu_);
    for (auto& t : workers_) t.join();
  }
  int port() const { return port_; }
  std::string url_host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  Handler handler_;
  int lfd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

// BER text builders for scripted answers (minimal lengths).
inline std::string Len(size_t n) {
  if (n < 128) return std::string(1, static_cast<char>(n));
  if (n < 256) return std::string("\x81") + static_cast<char>(n);
  if (n < 65536) return std::string("\x82") + static_cast<char>(n >> 8) + static_cast<char>(n & 0xff);
  return std::string("\x83") + static_cast<char>(n >> 16) + static_cast<char>((n >> 8) & 0xff) +
         static_cast<char>(n & 0xff);
}
inline std::string Tlv(unsigned char tag, const std::string& content) {
  return std::string(1, static_cast<char>(tag)) + Len(content.size()) + content;
}
inline std::string Int(unsigned char tag, int v) {
  std::string c;
  if (v >= 0 && v < 128) c = std::string(1, static_cast<char>(v));
  else c = std::string(1, static_cast<char>(v >> 8)) + static_cast<char>(v & 0xff);
  return Tlv(tag, c);
}
inline std::string Msg(int id, const std::string& op) { return Tlv(0x30, Int(0x02, id) + op); }
inline std::string Result(int id, unsigned char optag, int code, const std::string& matched = "",
                          const std::string& text = "", const std::string& extra = "") {
  return Msg(id, Tlv(optag, Int(0x0a, code) + Tlv(0x04, matched) + Tlv(0x04, text) + extra));
}
inline std::string Attr(const std::string& type, const std::vector<std::string>& vals) {
  std::string set;
  for (const auto& v : vals) set += Tlv(0x04, v);
  return Tlv(0x30, Tlv(0x04, type) + Tlv(0x31, set));
}
inline std::string Entry(int id, const std::string& dn, const std::string& attrs) {
  return Msg(id, Tlv(0x64, Tlv(0x04, dn) + Tlv(0x30, attrs)));
}
// The message id of a request element.
inline int RequestId(const std::string& el) {
  size_t p = 1;
  unsigned char l = static_cast<unsigned char>(el[p]);
  p += (l & 0x80) ? 1 + (l & 0x7f) : 1;
  int n = static_cast<unsigned char>(el[p + 1]);
  int v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(el[p + 2 + i]);
  return v;
}
// The base DN of a search request (short forms, as the tests' bases are).
inline std::string SearchBase(const std::string& el) {
  auto skipHeader = [&](size_t p) {
    const auto l = static_cast<unsigned char>(el[p + 1]);
    return p + 2 + ((l & 0x80) ? (l & 0x7f) : 0);
  };
  size_t p = skipHeader(0);                        // the message
  p += 2 + static_cast<unsigned char>(el[p + 1]);  // its id
  p = skipHeader(p);                               // the search
  return el.substr(p + 2, static_cast<unsigned char>(el[p + 1]));
}
inline unsigned char RequestOp(const std::string& el) {
  size_t p = 1;
  unsigned char l = static_cast<unsigned char>(el[p]);
  p += (l & 0x80) ? 1 + (l & 0x7f) : 1;
  int n = static_cast<unsigned char>(el[p + 1]);
  return static_cast<unsigned char>(el[p + 2 + n]);
}

// Answers a connection's requests until it closes: binds succeed, a search
// gets what answer gives for its id and base (its result included), other
// requests nothing.
inline void ServeSearches(PeerConn& c, const std::function<std::string(int id, const std::string& base)>& answer) {
  for (std::string request; !(request = c.ReadElement()).empty();) {
    const int id = RequestId(request);
    if (RequestOp(request) == 0x60) c.Send(Result(id, 0x61, 0));
    if (RequestOp(request) == 0x63) c.Send(answer(id, SearchBase(request)));
  }
}

}  // namespace ldtest
