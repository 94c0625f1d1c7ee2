// Shared fixtures of the preference tests: a clean module per test, alerts
// captured instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "prefs/prefint.h"

std::vector<std::string>& CapturedAlerts();

// A bare table: no script context, no defaults, watchers live.
class PrefTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_Cleanup();
    CapturedAlerts().clear();
    ASSERT_TRUE(pref_CreateTable());
    PREF_SetNotify(true);
  }
  void TearDown() override { PREF_Cleanup(); }
};

// The full module after PREF_Init with no path.
class PrefModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_Cleanup();
    CapturedAlerts().clear();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
  }
  void TearDown() override { PREF_Cleanup(); }
};
