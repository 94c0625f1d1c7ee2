// The preference snapshot: values read once and kept, a repeated name
// freezes the table, later names give nothing; at most 20 names are kept.
// The table is the process's: each test runs in a process of its own.
#include <gtest/gtest.h>

#include <string>

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

TEST(PrefSnapshot, KeptValuesAndTheFreeze) {
  PREF_Init(nullptr);
  BJ_ForgetPrefSnapshotForTest();
  PREF_WriteBool("signed.applets.codebase_principal_support", true);
  PREF_WriteBool("test.later", true);
  bool value = false;
  EXPECT_TRUE(BJ_PrefSnapshot("signed.applets.codebase_principal_support", &value));
  EXPECT_TRUE(value);
  EXPECT_FALSE(BJ_CodebasePrincipalsOff());
  // Kept as read: a later change of the preference does not show.
  PREF_WriteBool("signed.applets.codebase_principal_support", false);
  EXPECT_TRUE(BJ_PrefSnapshotValue("signed.applets.codebase_principal_support"));
  // That second question froze the table: a new name gives no value.
  EXPECT_FALSE(BJ_PrefSnapshot("test.later", &value));
  EXPECT_FALSE(BJ_PrefSnapshotValue("test.later"));
}

TEST(PrefSnapshot, AMissingPreferenceGivesNoValueAndTwentyNamesAreKept) {
  PREF_Init(nullptr);
  BJ_ForgetPrefSnapshotForTest();
  EXPECT_FALSE(BJ_PrefSnapshot("test.missing", nullptr));
  for (int k = 0; k < 21; ++k) PREF_WriteBool(("test.name" + std::to_string(k)).c_str(), true);
  for (int k = 0; k < 21; ++k) EXPECT_TRUE(BJ_PrefSnapshotValue(("test.name" + std::to_string(k)).c_str())) << k;
  // The 21st was read but not kept: asking again reads nothing new, and
  // asking a kept one freezes.
  PREF_WriteBool("test.name0", false);
  EXPECT_TRUE(BJ_PrefSnapshotValue("test.name0"));
  EXPECT_FALSE(BJ_PrefSnapshotValue("test.name20"));
}

}  // namespace
