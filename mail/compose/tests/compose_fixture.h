// Test fixture of the composition tests: preferences in memory and an
// identity the tests choose.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "prefs/prefapi.h"

namespace composetest {
// The identity FE_IdentityEmail / FE_IdentityFullName answer in these tests.
extern std::string gEmail, gFullName;

struct Compose : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // Receipt requests a test turned on must not reach the next test's fields.
    PREF_ClearUserPref("mail.request.return_receipt_on");
    PREF_ClearUserPref("mail.request.return_receipt");
    gEmail = "ann@example.com";
    gFullName = "Ann Example";
  }
};
}  // namespace composetest
