// Starts Debian's nginx (nginx-light) for one test: one worker in the
// foreground, its prefix and document root under a temporary folder, each
// server block on its own free loopback port; stopped by pid.
#pragma once

#include "tests/support/testsupport.h"

#include <string>
#include <vector>

namespace cvtest {

class Nginx {
 public:
  // One server block per entry, each holding extra directives (locations,
  // returns, auth); every block serves the shared document root.
  // httpDirectives go into the http block (a log_format, say).
  bool Start(const std::vector<std::string>& serverBlocks = {""}, const std::string& httpDirectives = "");
  void Stop() { proc_.Stop(); }
  int port(size_t i = 0) const { return ports_.at(i); }
  std::string url(size_t i = 0) const { return "http://127.0.0.1:" + std::to_string(port(i)); }
  // The document root; files may be written before or after Start.
  std::string root() const { return dir_ / "www"; }
  const std::string& dir() const { return dir_.path(); }
  const std::string& error() const { return error_; }

 private:
  cvtest::TempDir dir_{"nginx"};
  cvtest::Process proc_;
  std::vector<int> ports_;
  std::string error_;
};

// tinyproxy in the foreground on a free loopback port, allowing CONNECT to
// any port.
class Tinyproxy {
 public:
  bool Start();
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& error() const { return error_; }

 private:
  cvtest::TempDir dir_{"tinyproxy"};
  cvtest::Process proc_;
  int port_ = -1;
  std::string error_;
};

}  // namespace cvtest
