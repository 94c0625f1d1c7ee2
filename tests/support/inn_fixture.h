// Starts Debian's INN (innd, which hands readers to nnrpd) as an NNTP server
// for one test: its own inn.conf, active file, history and spool under a
// temporary folder owned by the news user, a free loopback port; stopped by
// pid. Needs root (to run innd as news), as CI has.
#pragma once

#include "tests/support/testsupport.h"

#include <string>
#include <vector>

namespace cvtest {

class InnServer {
 public:
  // Groups to create (posting allowed). False with error() set when INN is
  // missing or does not come up.
  bool Start(const std::vector<std::string>& groups);
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // Posts one article (headers and body, LF line ends) over NNTP; the
  // server's final reply line.
  std::string Post(const std::string& article);

 private:
  TempDir dir_{"inn"};
  Process proc_;
  int port_ = -1;
  std::string error_;
};

}  // namespace cvtest
