// The converter table: without the text converter its slots do nothing but
// name themselves; an installed double gets the call.
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feconvert.h"

namespace {

int g_sized = 0;

TEST(ConvertTable, SlotsNobodyInstalledNameThemselvesAndADoubleAnswers) {
  FE_ResetConvertOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feconvert.cpp",
      {
          {"XLATE_TextImageWriter", [] { return XLATE_TextImageWriter(nullptr, 0, nullptr), true; }},
          {"TXT_LayoutImage", [] { return TXT_LayoutImage(nullptr), true; }},
      });
  FE_ConvertOps mine{};
  mine.layoutImage = [](LO_Item*) { ++g_sized; };
  FE_InstallConvertOps(mine);
  testing::internal::CaptureStderr();
  TXT_LayoutImage(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_sized, 1);
  FE_ResetConvertOps();
}

}  // namespace
