// A gopher server in python for the network tests, on a free loopback port:
// answers each selector line from a table (menus, CSO replies, documents),
// optionally in small slow pieces, and logs every selector it was sent.
#pragma once

#include "tests/support/testsupport.h"

#include <map>
#include <string>
#include <vector>

namespace cvtest {

class GopherServer {
 public:
  // Selector (without CR LF) to the bytes answered; a selector without an
  // entry gets "3not found\terror\terror.host\t70\r\n.\r\n".
  std::map<std::string, std::string> answers;
  // Sends each answer in pieces of this many bytes, a pause between them.
  int pieceSize = 0;
  bool Start();
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "gopher://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> Selectors() const;
  const std::string& error() const { return error_; }

 private:
  TempDir dir_{"gopherd"};
  Process proc_;
  int port_ = -1;
  std::string error_;
};

}  // namespace cvtest
