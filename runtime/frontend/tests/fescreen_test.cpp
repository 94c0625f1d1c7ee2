// The screen table: slots nobody installed fail with zeros and name
// themselves; an installed double answers until a reset.
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fescreen.h"

namespace {

// Checks the screen table in one run: defaults, then a double for the available area, then the
// depth slot that was left out. The same four variables serve throughout, so the order of the
// steps matters.
TEST(ScreenTable, SlotsNobodyInstalledFailWithZerosAndNameThemselves) {
  FE_ResetScreenOps();
  // Starting at 7 makes the zeros meaningful: the defaults must write them, not just return false.
  int32_t a = 7, b = 7, c = 7, d = 7;
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fescreen.cpp",
      {{"FE_ScreenDepth", [&] { return !FE_ScreenDepth(nullptr, &a, &b) && a == 0 && b == 0; }},
       {"FE_ScreenAvailArea",
        [&] { return !FE_ScreenAvailArea(nullptr, &a, &b, &c, &d) && a == 0 && b == 0 && c == 0 && d == 0; }}});

  FE_ScreenOps mine{};
  mine.screenAvailArea = [](ViewContext*, int32_t* w, int32_t* h, int32_t* l, int32_t* t) {
    *w = 800, *h = 570, *l = 0, *t = 30;
    return true;
  };
  FE_InstallScreenOps(mine);
  EXPECT_TRUE(FE_ScreenAvailArea(nullptr, &a, &b, &c, &d));
  // 570 is the second value the double writes and 30 the fourth, so swapped arguments would show.
  EXPECT_EQ(b, 570);
  EXPECT_EQ(d, 30);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FE_ScreenDepth(nullptr, &a, &b));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FE_ScreenDepth"), std::string::npos);
  FE_ResetScreenOps();
}

}  // namespace
