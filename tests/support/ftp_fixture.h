// FTP servers for the network tests, each on a free loopback port with its
// files and logs under a temporary folder: Debian's vsftpd for anonymous
// downloads, listings and uploads, and a scripted server in python for the
// replies and listings of other systems (NT, VMS), refusals and multi-line
// messages. Both log every command the client sent.
#pragma once

#include "tests/support/testsupport.h"

#include <map>
#include <string>
#include <vector>

namespace cvtest {

class Vsftpd {
 public:
  // Anonymous read access to pub(); uploads, directories and deletes in
  // pub()/incoming.
  bool Start();
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "ftp://127.0.0.1:" + std::to_string(port_) + path; }
  std::string pub() const { return dir_ / "pub"; }
  // The commands of every session so far, in order.
  std::vector<std::string> Commands() const;
  // The whole session log (logins with the anonymous password).
  std::string Log() const { return ReadFile(dir_ / "vsftpd.log"); }
  const std::string& error() const { return error_; }

 private:
  TempDir dir_{"vsftpd"};
  Process proc_;
  int port_ = -1;
  std::string error_;
};

// Replies by whole command line first, then by verb; a verb without a rule
// gets "200 OK". PASV (unless a rule says otherwise) opens a data port and
// names a bogus address in its reply; PORT connects back. A command with a
// data text sends it over the data connection between "150" and "226".
class ScriptedFtp {
 public:
  std::string greeting = "220 scripted\r\n";
  std::map<std::string, std::string> replies;
  std::map<std::string, std::string> data;
  // Sends "150" and "226" in one write before the data, as a fast server's
  // replies may arrive together.
  bool repliesBeforeData = false;
  // In active mode, connects to the client's data port from 127.0.0.2 and
  // sends "intruder data" before the server's own data connection.
  bool intruderBeforeData = false;
  // On the given port, or a free one.
  bool Start(int port = -1);
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "ftp://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> Commands() const;
  // Data connections accepted so far (PASV) or made (PORT).
  int DataConnections() const;
  const std::string& error() const { return error_; }

 private:
  TempDir dir_{"ftpscript"};
  Process proc_;
  int port_ = -1;
  std::string error_;
};

}  // namespace cvtest
