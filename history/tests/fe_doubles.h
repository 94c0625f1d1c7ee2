// Front-end doubles shared by the history tests: alerts and questions are
// recorded (questions answer `confirmAnswer`), timers are kept until a test
// fires them, and the bookmark views' callbacks are recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ViewContext;
struct BMK_Node;

namespace hist_test {

struct Doubles {
  std::vector<std::string> alerts;
  std::vector<std::string> questions;
  bool confirmAnswer = false;
  // Pending timers: id, callback and closure.
  struct Timer {
    uint32_t id;
    void (*callback)(void*);
    void* closure;
  };
  std::vector<Timer> timers;
  uint32_t nextTimer = 1;
  // View callbacks, as short texts ("lines 3-9", "all", "menu", ...).
  std::vector<std::string> told;
  std::string clipboard;
  bool profileLockedOut = false;
  std::string fullName;
  // Addresses loaded into windows, and the path the file prompt chooses
  // (empty: cancelled) with the prompts asked.
  std::vector<std::string> loaded;
  std::string chosenPath;
  std::vector<std::string> prompts;
};
Doubles& D();
void Reset();
// Runs every pending timer once.
void FireTimers();
// Installs the recording view callbacks for the bookmark model.
void InstallViewRecorder();

}  // namespace hist_test
