// The user's settings reach the network library at start-up: the real
// preference table and the real library, read back from the library's state.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/netengine.h"
#include "net/netsock.h"
#include "prefs/prefapi.h"
#include "shell/shellint.h"

namespace {

class ApplyPrefs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
  void TearDown() override {
    for (const char* name : {"network.max_connections", "network.tcpbufsize", "security.submit_email_forms"})
      PREF_ClearUserPref(name);
  }
};

TEST_F(ApplyPrefs, DefaultsOfTheTableReachTheNetworkLibrary) {
  netengine::S().mailtoFormWarning = false;
  NET_SetReadBufferSize(1000);
  fe_ApplyPreferenceRecord();
  EXPECT_EQ(netengine::S().totalLimit, 50);
  EXPECT_EQ(netengine::S().perWindowLimit, 4);
  EXPECT_EQ(NET_ReadBufferSize(), kDefaultReadBufferSize);
  EXPECT_TRUE(netengine::S().mailtoFormWarning);
}

TEST_F(ApplyPrefs, FormMailWarningFollowsThePreference) {
  for (bool on : {false, true, false}) {
    PREF_WriteBool("security.submit_email_forms", on);
    fe_ApplyPreferenceRecord();
    EXPECT_EQ(netengine::S().mailtoFormWarning, on);
  }
}

struct LimitCase {
  int32_t maxConnections;
  int32_t tcpBufferSize;
  int32_t perWindow;
  int32_t bufferSize;
};

class ApplyLimits : public ApplyPrefs, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ApplyLimits, ConnectionAndBufferLimitsAreClamped) {
  const LimitCase& c = GetParam();
  PREF_WriteInt("network.max_connections", c.maxConnections);
  PREF_WriteInt("network.tcpbufsize", c.tcpBufferSize);
  fe_ApplyPreferenceRecord();
  EXPECT_EQ(netengine::S().totalLimit, 50);
  EXPECT_EQ(netengine::S().perWindowLimit, c.perWindow);
  EXPECT_EQ(NET_ReadBufferSize(), c.bufferSize);
  EXPECT_NE(NET_ReadBuffer(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyLimits,
                         ::testing::Values(LimitCase{8, 16384, 8, 16384}, LimitCase{15, 31744, 15, 31744},
                                           LimitCase{20, 40000, 15, kMaxReadBufferSize},
                                           LimitCase{0, -5, 1, kDefaultReadBufferSize},
                                           LimitCase{-3, 0, 1, kDefaultReadBufferSize}));

}  // namespace
