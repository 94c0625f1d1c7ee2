// Shared by the HTTP tests: a fixture with the real HTTP module, a capture
// stream registered for every type, a loop that polls the engine until the
// load's exit routine ran, and a scripted raw-socket server in python.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

#include "nettest.h"

namespace nettest {

struct Captured {
  std::string type;  // the record's content type when the stream was built
  std::string bytes;
  int completed = 0;
  int aborted = 0;
  int abortStatus = 0;
  intptr_t closure = -1;
  NetStream* stream = nullptr;  // valid until complete or abort
  int morePartsFollow = -1;     // the stream's word when it completed
};
std::vector<Captured>& Captures();
// The room the capture streams announce (reset by the fixture), the largest
// block one was given, and a hook run after each block is kept.
unsigned& CaptureRoom();
int32_t& CaptureLargestBlock();
void (*&CaptureAfterPut())(Captured&);
// The capture stream as a converter (closure recorded).
NetStream* CaptureConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

// A python server on a free loopback port. Each accepted connection reads a
// request (through its empty line, plus a Content-Length body), logs it, and
// answers with the next scripted reply; a reply marked close ends the
// connection, others keep reading on it. Requests go to requests.log,
// separated by "\n=====\n".
class ScriptServer {
 public:
  struct Reply {
    std::string bytes;
    bool close = true;
  };
  bool Start(const std::vector<Reply>& replies);
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> Requests() const;
  int Connections() const;

 private:
  cvtest::TempDir dir_{"pyhttp"};
  cvtest::Process proc_;
  int port_ = -1;
};

class HTTPTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  URLRecord* Make(const std::string& address);
  // Starts the load and polls until its exit routine ran (or 20 s passed);
  // the exit status, or 9999 on a time-out.
  int32_t Run(URLRecord* record, OutputFormat format = 1);
  Window window;
  std::vector<URLRecord*> records;
};

}  // namespace nettest
