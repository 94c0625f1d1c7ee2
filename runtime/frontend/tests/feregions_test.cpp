// The region table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feregions.h"

namespace {

// Covers the region table at its defaults and with a double for making a new region. Functions
// that return a region are expected to fail with 0, and the emptiness question answers 1, so a
// caller without region support is told that the region is void. The operations that return
// nothing are merely called. The install test then checks that freeing still goes to its default
// while creation goes to the double.
TEST(RegionTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetRegionOps();
  fetest::ExpectEveryCaseMissing("runtime/frontend/feregions.cpp",
                                 {
                                     {"FE_RgnNew", [] { return FE_RgnNew() == 0; }},
                                     {"FE_RgnFree", [] { return FE_RgnFree({}), true; }},
                                     {"FE_RgnFromRect", [] { return FE_RgnFromRect({}) == 0; }},
                                     {"FE_RgnDup", [] { return FE_RgnDup({}, {}) == 0; }},
                                     {"FE_RgnAnd", [] { return FE_RgnAnd({}, {}, {}), true; }},
                                     {"FE_RgnOr", [] { return FE_RgnOr({}, {}, {}), true; }},
                                     {"FE_RgnMinus", [] { return FE_RgnMinus({}, {}, {}), true; }},
                                     {"FE_RgnIsVoid", [] { return FE_RgnIsVoid({}) == 1; }},
                                     {"FE_RgnBounds", [] { return FE_RgnBounds({}, {}), true; }},
                                     {"FE_RgnShift", [] { return FE_RgnShift({}, {}, {}), true; }},
                                     {"FE_RgnVisitRects", [] { return FE_RgnVisitRects({}, {}, {}), true; }},
                                 });
}

int g_calls = 0;
// Returns the zero region, the same value as the default's failure, which is why calls are
// counted.
LYR_Region Double() {
  ++g_calls;
  return {};
}

TEST(RegionTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetRegionOps();
  FE_RegionOps ops = {};
  ops.rgnNew = Double;
  FE_InstallRegionOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_RgnNew();
  // Passes a zero region to a slot that was not installed, so the call ends in the default and
  // prints its name.
  FE_RgnFree({});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_RgnFree is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallRegionOps(FE_RegionOps{});  // null slots keep what is there
  FE_RgnNew();
  // Two calls so far, one on either side of the empty install, and both reached the double.
  EXPECT_EQ(g_calls, 2);
  FE_ResetRegionOps();
  testing::internal::CaptureStderr();
  FE_RgnNew();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_RgnNew is not installed\n");
  // The count does not move, as the reset put the default back in the creation slot.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
