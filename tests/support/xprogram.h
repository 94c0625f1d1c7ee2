// Runs the program (or any command) under a test's Xvfb: its own HOME, no
// installed app-defaults, output captured to a file, exit status collected.
// Test code only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cvtest {

class ProgramRun {
 public:
  struct Options {
    std::string display;           // DISPLAY, or "" to run without one
    std::string home;              // HOME
    std::vector<std::string> env;  // further NAME=value entries
    bool ignoreSighup = false;     // start with SIGHUP ignored
  };
  ProgramRun() = default;
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Standard output and error go to log (a path).
  bool Start(const std::vector<std::string>& argv, const Options& options, const std::string& log);
  // The exit status (0..255), 128 + signal for a signal, or -1 when it has
  // not ended within timeoutMs.
  int Wait(int timeoutMs);
  bool Running();
  void Signal(int signal);
  pid_t pid() const { return pid_; }
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string log_;
};

// Polls a condition every 20 ms up to timeoutMs.
template <typename F>
bool WaitUntil(F condition, int timeoutMs);

// Runs to completion (up to timeoutMs) and returns the status, with the
// captured output in *output.
int RunProgram(const std::vector<std::string>& argv, const ProgramRun::Options& options, std::string* output,
               int timeoutMs = 20000);

}  // namespace cvtest

#include <chrono>
#include <thread>

template <typename F>
bool cvtest::WaitUntil(F condition, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}
