// Starts Debian's dovecot as a POP3 server for one test: config, users and
// mbox mail under a temporary folder, a free loopback port, plain-text login
// allowed; stopped by pid.
#pragma once

#include <string>

#include "tests/support/testsupport.h"

namespace cvtest {

class DovecotPop3 {
 public:
  // Messages for the user's inbox, as an mbox text ("From " lines included).
  // False with error() set when dovecot is missing or does not come up.
  bool Start(const std::string& mbox);
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // The user's inbox as the server holds it now.
  std::string Inbox() const { return ReadFile(dir_ / "home/test/mail/inbox"); }
  static constexpr const char* kUser = "test";
  static constexpr const char* kPassword = "secret";

 private:
  TempDir dir_{"dovecot"};
  Process proc_;
  int port_ = -1;
  std::string error_;
};

}  // namespace cvtest
