// Shared by the network library's tests: doubles of the front-end calls the
// library reaches (alerts are recorded), a window context whose slots count
// their calls, and fake protocol modules for the engine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/nethistory.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace nettest {

// Alerts shown through FE_ShowAlert since the last Reset.
std::vector<std::string>& Alerts();
// Records handed to FE_OpenURLInContext.
std::vector<URLRecord*>& Opened();
// What FE_LocaleCharsetText answers.
extern const char* gLocaleCharset;

// A window whose slots record what the engine told it, in order.
struct Window {
  ViewContext cx{};
  ViewContextOps ops{};
  std::vector<std::string> calls;
  bool confirmAnswer = true;
  int lowerNetBusyCalls = 0;

  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  int Count(const std::string& call) const;
};

struct ExitCall {
  URLRecord* record;
  int32_t status;
  ViewContext* context;
};
std::vector<ExitCall>& Exits();
// Makes the window's session history show the address (none when null).
void ShowPage(Window& window, const char* address);
// While it lives, start-up and visits leave the history store closed: a
// test that reaches them would leave it open at exit.
class HistoryStoreClosed {
 public:
  HistoryStoreClosed();
  ~HistoryStoreClosed();
  HistoryStoreClosed(const HistoryStoreClosed&) = delete;
  HistoryStoreClosed& operator=(const HistoryStoreClosed&) = delete;

 private:
  NET_HistoryOps saved_;
};
void RecordExit(URLRecord* record, int32_t status, ViewContext* context);

// Fake modules: each load or process runs the behaviour registered for the
// record's address (a default otherwise) and logs "load <address>" or
// "process <address>".
struct FakeBehaviour {
  std::function<int(ConnectionEntry*)> load;
  std::function<int(ConnectionEntry*)> process;
};
std::vector<std::string>& ModuleLog();
void SetBehaviour(const std::string& address, FakeBehaviour behaviour);
// Installs the fake module for the kinds given.
void InstallFakeModules(std::initializer_list<int> kinds);
void ResetEngine();

// A fixture with the fake modules for the usual kinds; records made through
// Make are released after the engine was reset.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  URLRecord* Make(const char* address, int method = 0);
  // A window that lives until the engine was reset.
  Window& NewWindow();
  std::vector<URLRecord*> records;
  std::vector<std::unique_ptr<Window>> windows;
};

}  // namespace nettest
