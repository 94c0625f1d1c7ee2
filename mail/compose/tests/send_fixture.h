// The send tests' window: a pane with a context whose alerts, questions and
// status lines are recorded, a real SMTP server (aiosmtpd storing into a
// Maildir) on a free port, and a loop that runs loads until an end arrives.
#pragma once

#include "mail/compose/tests/compose_fixture.h"
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mail/compose/msgsend.h"
#include "mail/panes/msgpane.h"
#include "runtime/viewcontext.h"

namespace composetest {

struct SendResult {
  int calls = 0;
  int status = 1;
  std::string text;
};
void RecordExit(ViewContext* context, void* feData, int status, const char* text);

// When set, the composition-window double hands its arguments here and
// answers what this answers (the pane a test made), instead of no pane.
extern void* (*gComposeWindow)(ViewContext* context, void* fields, const char* body, int kind);

// Debian's interpreter, which has the packaged modules.
std::string Python();

class SmtpSink {
 public:
  // False (with a message) when aiosmtpd is missing or does not come up.
  bool Start(std::string* why);
  int port() const { return port_; }
  // The messages stored so far (file contents).
  std::vector<std::string> Messages() const;
  std::string box() const { return dir_ / "Maildir"; }

 private:
  cvtest::TempDir dir_{"smtpsink"};
  cvtest::Process proc_;
  int port_ = -1;
};

struct SendTest : Compose {
  static std::vector<std::string> alerts, questions;
  static int answer;  // what askConfirm says
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Pane* pane = nullptr;
  cvtest::TempDir dir{"send"};

  void SetUp() override;
  void TearDown() override;
  // Runs the network library until the result has its end (or a while).
  void RunUntil(const SendResult& result, int maxMs = 20000);
  void RunUntil(bool (*done)(void*), void* closure, int maxMs = 20000);
  // Fields from, to and a subject; the test adds what it needs.
  MSG_CompositionFields* Fields(const char* to = "bob@x.test");
  // Runs a python3 script with the arguments; its output ("OK" when it
  // found nothing wrong).
  std::string RunPython(const std::string& script, const std::vector<std::string>& args);
  // Temporary message files of this process left in the temp directory.
  static int TempFileCount();
};

}  // namespace composetest
