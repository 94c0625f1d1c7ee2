// Starts Debian's dovecot for one test, as a POP3 server (mbox mail) or as
// an IMAP server (maildir with an "INBOX." namespace, a shared namespace and
// the ACL plugins): config, users and mail under a temporary folder, a free
// loopback port, plain-text login allowed; stopped by pid.
#pragma once

#include "tests/support/testsupport.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

class DovecotImap {
 public:
  // False with error() set when dovecot or its IMAP server is missing or
  // does not come up.
  bool Start();
  // Stores one message (RFC 822 text) in the mailbox with doveadm save;
  // false with error() set when it fails.
  bool Save(const std::string& mailbox, const std::string& message);
  // Writes count messages straight into the user's INBOX maildir (for
  // mailboxes too large to save one by one), before the first login;
  // flags(i) is the maildir flag letters of message i ("S", "FS", "").
  bool FillInbox(int count, const std::function<std::string(int)>& message,
                 const std::function<std::string(int)>& flags);
  // A doveadm command for the test user; its output, or false.
  bool Doveadm(const std::vector<std::string>& arguments, std::string* out = nullptr);
  // What another client sees: python's imaplib runs the script body with
  // `m` logged in as the test user (imaplib, email and sys imported, the
  // arguments in sys.argv[1:]); its output, or a text beginning
  // "<python3 failed>".
  std::string Oracle(const std::string& body, const std::vector<std::string>& arguments = {}) const;
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  std::string Log() const { return ReadFile(dir_ / "dovecot.log"); }
  // Set before Start: how many messages the user's mailboxes may hold in
  // all (the server refuses an APPEND beyond it); 0 for no limit.
  int messageQuota = 0;
  static constexpr const char* kUser = "test";
  static constexpr const char* kPassword = "secret";

 private:
  TempDir dir_{"dovecot-imap"};
  Process proc_;
  int port_ = -1;
  std::string error_;
};

// A loopback relay for one connection of a client in this process: what the
// client sends goes to the server as it comes; what the server sends reaches
// the client in pieces cut right after every line-starting "." (a dot-stuffed
// line and the "." end line are split at their dot), each piece sent only
// once the client has read the one before, so that every cut is a read
// boundary of the client's. Stops when either side closes.
class DotSplitRelay {
 public:
  // Listens on a free loopback port for a client of serverPort.
  bool Start(int serverPort);
  ~DotSplitRelay();
  int port() const { return port_; }
  // How many cuts the client has read across.
  int cuts() const { return cuts_; }

 private:
  void Run();
  int listen_ = -1;
  int port_ = -1;
  int serverPort_ = -1;
  std::atomic<int> cuts_{0};
  std::thread thread_;
};

}  // namespace cvtest
