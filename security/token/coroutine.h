// Internal to security/token: a routine that runs on its own stack and can
// hand control back to its caller in the middle (used by the streaming DER
// codec, whose recursive decoder and encoder stop when input runs out).
#pragma once

#include <ucontext.h>

#include <cstddef>

class SecCoroutine {
 public:
  using Body = void (*)(void* arg);
  SecCoroutine() = default;
  ~SecCoroutine();
  SecCoroutine(const SecCoroutine&) = delete;
  SecCoroutine& operator=(const SecCoroutine&) = delete;

  // Runs body(arg) until it yields or returns; false when no stack could be had.
  bool Start(Body body, void* arg);
  // Continues after the last Yield.
  void Resume();
  // From inside the body: back to whoever called Start or Resume.
  void Yield();
  bool Finished() const { return finished_; }
  bool Started() const { return stack_ != nullptr; }

 private:
  static void Trampoline(unsigned lo, unsigned hi);
  void SwitchIn();
  ucontext_t caller_{}, self_{};
  void* stack_ = nullptr;
  size_t stackSize_ = 0;
  Body body_ = nullptr;
  void* arg_ = nullptr;
  bool finished_ = false;
  void* fakeStack_ = nullptr;
  const void* callerBottom_ = nullptr;
  size_t callerSize_ = 0;
};
