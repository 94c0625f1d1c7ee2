// The document-view table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fedocview.h"

namespace {

// Covers the form, grid, scrolling and history calls of the document-view table. The first test
// hands every default to the shared helper, where functions without a result yield true and are
// judged by their report alone. The second follows one slot through install, an empty install and
// reset, using a call counter and the captured stderr text to tell the double from the default.
TEST(DocViewTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetDocViewOps();
  // The empty braces give each parameter its zero value, null for a pointer and 0 for a number, so
  // the cases need no real context or layout item.
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fedocview.cpp",
      {
          {"fe_ClickFormWidget", [] { return fe_ClickFormWidget({}, {}), true; }},
          {"fe_FocusFormWidget", [] { return fe_FocusFormWidget({}, {}), true; }},
          {"fe_BlurFormWidget", [] { return fe_BlurFormWidget({}, {}), true; }},
          {"fe_SelectFormText", [] { return fe_SelectFormText({}, {}), true; }},
          {"fe_RefreshFormWidget", [] { return fe_RefreshFormWidget({}, {}), true; }},
          {"fe_SubmitFormOf", [] { return fe_SubmitFormOf({}, {}), true; }},
          {"fe_FreeFormWidgetData", [] { return fe_FreeFormWidgetData({}, {}), true; }},
          {"fe_ReleaseTextAttrFont", [] { return fe_ReleaseTextAttrFont({}, {}), true; }},
          {"FE_LayerEventDefault", [] { return FE_LayerEventDefault({}, {}, {}) == 0; }},
          {"FE_GetFullViewSize", [] { return FE_GetFullViewSize({}, {}, {}), true; }},
          {"FE_DefaultGridEdgeWidth", [] { return FE_DefaultGridEdgeWidth({}, {}), true; }},
          {"FE_MakeGridWindow",
           [] { return FE_MakeGridWindow({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}) == nullptr; }},
          {"FE_RestructureGridWindow", [] { return FE_RestructureGridWindow({}, {}, {}, {}, {}), true; }},
          {"fe_DisposeGridCells", [] { return fe_DisposeGridCells({}), true; }},
          {"FE_LoadHistoryEntry", [] { return FE_LoadHistoryEntry({}, {}, {}), true; }},
          {"FE_ScrollDocTo", [] { return FE_ScrollDocTo({}, {}, {}, {}), true; }},
          {"FE_ScrollDocBy", [] { return FE_ScrollDocBy({}, {}, {}, {}), true; }},
      });
}

int g_calls = 0;
// Must keep the exact parameter list of the clickFormWidget slot, or the assignment below does not
// compile.
void Double(ViewContext*, LO_Item*) { ++g_calls; }

TEST(DocViewTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetDocViewOps();
  // The braces null every slot, and null is what tells the install to leave a slot as it is.
  FE_DocViewOps ops = {};
  ops.clickFormWidget = Double;
  FE_InstallDocViewOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  fe_ClickFormWidget({}, {});
  fe_FocusFormWidget({}, {});
  // Comparing the whole text also proves that fe_ClickFormWidget printed nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot fe_FocusFormWidget is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallDocViewOps(FE_DocViewOps{});  // null slots keep what is there
  fe_ClickFormWidget({}, {});
  // The count rises from 1 to 2 only if the empty install left the double in place.
  EXPECT_EQ(g_calls, 2);
  FE_ResetDocViewOps();
  testing::internal::CaptureStderr();
  fe_ClickFormWidget({}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot fe_ClickFormWidget is not installed\n");
  // Unchanged at 2: the last click went to the default, as its report shows.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
