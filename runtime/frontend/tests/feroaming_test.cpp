// The roaming table: without a dialog the slot names itself and answers "no
// decision" (2), never a button; an installed double is what callers reach.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feroaming.h"

namespace {

// Checks how the conflict dialog's answer comes back: not as a return value but through a
// callback, which stores it here for the tests to read. With no dialog the default must still call
// back, with 2, so the caller is not left waiting. With a double installed, the callback must
// receive the double's number unchanged.
int g_answer = -1;
void Record(void*, int32_t a) { g_answer = a; }

TEST(RoamingTable, TheDefaultNamesItselfAndDecidesNothing) {
  FE_ResetRoamingOps();
  fetest::ExpectEveryCaseMissing("runtime/frontend/feroaming.cpp", {
                                                                       {"FE_ShowLIConflictDialog",
                                                                        [] {
                                                                          // Set to a value the default does not give, so the 2
                                                                          // below must come from this call.
                                                                          g_answer = -1;
                                                                          FE_ShowLIConflictDialog(Record, nullptr, "t",
                                                                                                  "m", "a", "b");
                                                                          // Read straight after the call, so the default has
                                                                          // to answer before it returns.
                                                                          return g_answer == 2;
                                                                        }},
                                                                   });
}

TEST(RoamingTable, AnInstalledDialogAnswers) {
  FE_RoamingOps ops = {};
  ops.showLIConflictDialog = [](FE_LIAnswerFunction answer, void* closure, const char*, const char*, const char*,
                                const char*) { answer(closure, static_cast<int32_t>(0x80000001u)); };
  FE_InstallRoamingOps(ops);
  FE_ShowLIConflictDialog(Record, nullptr, "t", "m", "a", "b");
  // The top bit is set, so the value is negative as an int32_t; comparing it unsigned shows that
  // all 32 bits came through.
  EXPECT_EQ(static_cast<uint32_t>(g_answer), 0x80000001u);
  FE_ResetRoamingOps();
}

}  // namespace
