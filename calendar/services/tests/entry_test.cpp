// The form entry points before forms exist: no form, no page, and the
// calls that take a form ignore a null one.
#include "calendar/services/calvixentry.h"

#include <gtest/gtest.h>

namespace {

TEST(CalvixEntryTest, NoFormYetButTheFlagIsKept) {
  EXPECT_EQ(CalvixNewForm("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 1), nullptr);
  EXPECT_EQ(CalvixDataDirectoryFound(), 1);
  EXPECT_EQ(CalvixNewForm("", 0), nullptr);
  EXPECT_EQ(CalvixDataDirectoryFound(), 0);
  EXPECT_EQ(CalvixFormHTML(nullptr), nullptr);
  CalvixSubmitSummary(nullptr, "internal-callback-handler:1/AA", nullptr);
  CalvixSubmitDetail(nullptr, nullptr, nullptr);
  CalvixReleaseForm(nullptr);
}

}  // namespace
