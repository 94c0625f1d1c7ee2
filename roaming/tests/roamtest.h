// Shared by the roaming tests: a timer queue in place of the main loop's,
// a conflict dialog that the test answers, and an in-memory store whose
// operations report from the timer queue as a real one does.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "roaming/liint.h"
#include "runtime/frontend/feroaming.h"

namespace roamtest {

// Timers the code under test armed, run by Drain in the order due.
void InstallTimers();
size_t PendingTimers();
// Runs due timers until none is left (or max rounds); returns how many ran.
int Drain(int max = 10000);

struct Dialog {
  std::string title, message, first, second;
  FE_LIAnswerFunction answer;
  void* closure;
};
// Dialogs opened and not answered yet; the most that were open at once.
std::vector<Dialog>& OpenDialogs();
int& MostDialogsAtOnce();
int& DialogsShown();
void InstallDialog();
// Answers the oldest open dialog.
void Answer(int32_t answer);

// A store in memory: path -> (bytes, stamp).
class FakeStorage : public LIRemoteStorage {
 public:
  struct Copy {
    std::string bytes;
    std::string stamp;
  };
  std::map<std::string, Copy> files;
  std::vector<std::string> calls;  // "head x", "get x", "put x", "delete x"
  int next = 100;                  // the stamp of the next upload
  int verifyResult = 0;
  std::map<std::string, int> failures;  // path -> result of its next operation

  void lastModified(const char* path, LIStampCallback cb, void* closure) override;
  void download(const char* path, const char* local, LIStampCallback cb, void* closure) override;
  void upload(const char* path, const char* local, LIStampCallback cb, void* closure) override;
  void bindProgressWindow(FE_ProgressWindow*) override {}
  char* describe() override;
  void enumerateFolder(const char* path, LIListCallback cb, void* closure) override;
  void interrupt() override { calls.push_back("interrupt"); }
  void verifyLogin(LIResultCallback cb, void* closure) override;
  void deleteFile(const char* path, LIResultCallback cb, void* closure) override;
  int Count(const std::string& prefix) const;
};

// Preferences from the built-in defaults, a temporary profile, the timers
// and the dialog double; roaming state dropped at the end.
class RoamingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Local(const std::string& name) const { return dir_ / name; }
  void WriteLocal(const std::string& name, const std::string& bytes, time_t mtime = 0);
  cvtest::TempDir dir_{"roam"};
};

}  // namespace roamtest

namespace roamtest {
// Polls the network library and runs timers until done() holds or 60 s pass.
bool RunUntil(const std::function<bool()>& done);
// Starts the network library's HTTP module for a test; Stop undoes it.
void StartNet();
void StopNet();

// A raw HTTP server in python: each connection reads one request and gets
// the next scripted reply, sent in the pieces given (a short pause between
// them, so they arrive as separate blocks).
class RawServer {
 public:
  bool Start(const std::vector<std::vector<std::string>>& replies);
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  cvtest::TempDir dir_{"rawhttp"};
  cvtest::Process proc_;
  int port_ = -1;
};
}  // namespace roamtest
