// The event table: a slot nobody installed answers its error and names
// itself on stderr; installed slots replace only what they give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"

namespace {

// Exercises the event slot table through its thin functions, first with nothing installed and then
// with one double. Each test starts with FE_ResetEventOps, because the table is shared by the
// whole process and an earlier install would otherwise still answer. The defaults are checked from
// two sides: the line they print on stderr, and the listing that FE_PrintDefaultSlots writes into
// a memory stream here. That stream's buffer and size are dependable only after fclose, and the
// buffer belongs to the caller, so the text is copied and then freed.
std::string DefaultSlotList() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintDefaultSlots(out);
  fclose(out);
  std::string list(text, size);
  free(text);
  return list;
}

struct MissingCase {
  const char* slot;
  // Functions that return nothing use the comma operator to yield true, so for them only the
  // stderr line and the listing are really tested.
  std::function<bool()> callFails;  // calls the thin function; true when it answered its error
};

void Callback(void*) {}

TEST(EventTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetEventOps();
  const MissingCase cases[] = {
      {"FE_TimerAdd", [] { return FE_TimerAdd(Callback, nullptr, 10) == 0; }},
      {"FE_TimerRemove", [] { return !FE_TimerRemove(1); }},
      {"FE_BrowserThread", [] { return FE_BrowserThread() == nullptr; }},
      {"FE_BrowserEventQueue", [] { return FE_BrowserEventQueue() == nullptr; }},
      {"FE_WatchSocketRead", [] { return FE_WatchSocketRead(nullptr, 3), true; }},
      {"FE_WatchSocketConnect", [] { return FE_WatchSocketConnect(nullptr, 3), true; }},
      {"FE_WatchFileRead", [] { return FE_WatchFileRead(nullptr, 3), true; }},
      {"FE_UnwatchSocket", [] { return FE_UnwatchSocket(nullptr, 3), true; }},
      {"FE_UnwatchConnect", [] { return FE_UnwatchConnect(nullptr, 3), true; }},
      {"FE_UnwatchFile", [] { return FE_UnwatchFile(nullptr, 3), true; }},
      {"FE_PumpEventsOnce", [] { return FE_PumpEventsOnce(), true; }},
      {"fe_RaiseNetBusy", [] { return fe_RaiseNetBusy(), true; }},
      {"fe_LowerNetBusy", [] { return fe_LowerNetBusy(), true; }},
  };
  // Taken once, before the calls, since calling a default does not install anything.
  std::string listed = DefaultSlotList();
  for (const MissingCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.callFails()) << c.slot;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string("corvanis: front-end slot ") + c.slot + " is not installed\n");
    // The newline closes the match, so a slot whose name merely begins with this one cannot
    // satisfy it.
    EXPECT_NE(listed.find(std::string("runtime/frontend/feevents.cpp ") + c.slot + "\n"), std::string::npos) << c.slot;
  }
  // Every slot of the table is in the cases.
  size_t count = 0;
  // Stepping on by one character is enough to leave the current match, so each listing line is
  // counted once.
  for (size_t at = listed.find("feevents.cpp "); at != std::string::npos; at = listed.find("feevents.cpp ", at + 1))
    ++count;
  // A slot added to the table without a case here makes the count differ from the 13 cases and
  // fails the test.
  EXPECT_EQ(count, std::size(cases));
}

uint32_t g_added = 0;
// Returns the running total, so the answer tells how many calls reached the double: 7 after the
// first, 7 + 1 = 8 after the second.
uint32_t CountingTimerAdd(FE_TimerCallback, void*, uint32_t milliseconds) { return g_added += milliseconds; }

TEST(EventTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetEventOps();
  FE_EventOps ops = {};
  ops.timerAdd = CountingTimerAdd;
  FE_InstallEventOps(ops);
  g_added = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_TimerAdd(Callback, nullptr, 7), 7u);
  EXPECT_FALSE(FE_TimerRemove(7));  // still the default
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "corvanis: front-end slot FE_TimerRemove is not installed\n");
  std::string listed = DefaultSlotList();
  EXPECT_EQ(listed.find("feevents.cpp FE_TimerAdd\n"), std::string::npos);
  EXPECT_NE(listed.find("feevents.cpp FE_TimerRemove\n"), std::string::npos);

  // A later install with the slot null keeps it.
  FE_InstallEventOps(FE_EventOps{});
  EXPECT_EQ(FE_TimerAdd(Callback, nullptr, 1), 8u);

  FE_ResetEventOps();
  testing::internal::CaptureStderr();
  // Were the double still in place, this would answer 9 rather than the default's 0.
  EXPECT_EQ(FE_TimerAdd(Callback, nullptr, 1), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FE_TimerAdd"), std::string::npos);
}

}  // namespace
