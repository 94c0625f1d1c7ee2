// The window-history table: its slots, nobody installed, names itself;
// an installed double hears the load.
#include <gtest/gtest.h>

#include <string>

#include "runtime/frontend/fehistory.h"

namespace {

// Checks the history table by calling its thin functions before and after a double is installed.
// The double leaves the title it was given in this variable, which the test then reads. The
// closing reset keeps the double from answering in later tests of the same process.
std::string g_title;
// A null title is stored as a visible marker, since a std::string cannot be built from a null
// pointer.
void RecordLoad(ViewContext*, URLRecord*, const char* title) { g_title = title ? title : "(null)"; }

TEST(HistoryTable, TheSlotNobodyInstalledNamesItselfAndAnInstalledOneHearsTheLoad) {
  FE_ResetHistoryOps();
  testing::internal::CaptureStderr();
  fe_HistoryAfterLoad(nullptr, nullptr, "page");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot fe_HistoryAfterLoad is not installed\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_AppBookmarkContext(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvanis: front-end slot FE_AppBookmarkContext is not installed\n");
  FE_HistoryOps ops = {};
  ops.historyAfterLoad = RecordLoad;
  FE_InstallHistoryOps(ops);
  fe_HistoryAfterLoad(nullptr, nullptr, "page");
  EXPECT_EQ(g_title, "page");
  FE_ResetHistoryOps();
}

}  // namespace
