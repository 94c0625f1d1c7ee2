// Filled in the program by xprefs/liprefs.cpp.
// The roaming conflict dialog, which the roaming commands (roaming/)
// open when both copies of an item changed: the preferences windows
// (xprefs/) install it. See runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

using FE_LIAnswerFunction = void (*)(void* closure, int32_t answer);

struct FE_RoamingOps {
  void (*showLIConflictDialog)(FE_LIAnswerFunction answer, void* closure, const char* title, const char* message,
                               const char* first, const char* second);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallRoamingOps(const FE_RoamingOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetRoamingOps();

// Modal: shows the message, the question "What would you like to do?", the
// toggle "Apply this decision to remaining items." and the two buttons in
// the OK and Cancel places, then calls answer(closure, a) once: a is 0 for
// the first button, 1 for the second, with bit 31 set when the toggle was
// on. Without a dialog installed the answer is 2, which every caller takes
// as "no decision": nothing is transferred or removed.
void FE_ShowLIConflictDialog(FE_LIAnswerFunction answer, void* closure, const char* title, const char* message,
                             const char* first, const char* second);
