// Layout fills every slot of scripting's table with its own functions.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "docscript/lklayout.h"
#include "layout/loscript.h"

namespace {

// Resets scripting's layout table, lets layout install its functions, then checks the outcome
// through the list of default slots, two function addresses and one call made through the table.
TEST(ScriptLayoutOps, LayoutFillsEverySlotOfScriptingsTable) {
  LkLayoutOps saved = lk_Layout();
  lk_ResetLayoutOps();
  LO_InstallScriptLayoutOps();
  EXPECT_EQ(fetest::DefaultSlotList().find("docscript/lklayout.cpp"), std::string::npos) << fetest::DefaultSlotList();
  EXPECT_EQ(lk_Layout().acquireLayoutLock, &LO_AcquireLayoutLock);
  EXPECT_EQ(lk_Layout().setCompositorValue, &LO_SetCompositorValue);
  uint8_t r = 0, g = 0, b = 0;
  EXPECT_TRUE(lk_Layout().parseColorString("#10ff20", &r, &g, &b));
  // Red lands in the high byte, so 0x10, 0xff and 0x20 pack to 0x10ff20 and swapped channels would
  // fail.
  EXPECT_EQ((r << 16) | (g << 8) | b, 0x10ff20);
  // The checks above are EXPECTs, which carry on after a failure, so the saved table is still put
  // back.
  lk_InstallLayoutOps(saved);
}

}  // namespace
