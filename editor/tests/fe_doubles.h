// Recording doubles of the front end the editor core calls: timers that a
// test fires by hand, and the editor view's caret and view callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace edtest {

struct PendingTimer {
  uint32_t id;
  FE_TimerCallback callback;
  void* closure;
  uint32_t milliseconds;
};
std::vector<PendingTimer>& Timers();
// Runs every pending timer (those added while running wait for the next call).
int FireTimers();
void ResetFrontEnd();

// Calls of the caret callbacks: "text <offset>", "image <pos>", "element <pos>", "drop".
extern std::vector<std::string> caretCalls;
extern int loadedCalls, defaultsCalls;
// The view FE_EditorViewRect reports; setDocPosition moves it.
extern int32_t viewX, viewY, viewWidth, viewHeight;

}  // namespace edtest
