// The host-lookup front end against the real helper process (this test
// binary re-executed as "(dns helper)", see main_test.cpp).
#include <gtest/gtest.h>
#include "tests/support/xprogram.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <string>

#include "shell/neighbours.h"
#include "shell/shellint.h"

namespace {

// The helper and its table of pending requests outlive a single test, so the tests use separate
// keys (7 to 11) to keep their lookups apart.
class HostLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the start is tried: a failed start is not repeated, and each later test stops at
    // the assertion below.
    static bool started = false;
    if (!started) {
      started = true;
      char name[] = "shell_tests";
      char* argv[] = {name, nullptr};
      fe_StartDnsHelper(1, argv);
    }
    ASSERT_GT(fe_dnsFd, 0) << "the helper did not start";
  }
  // Asks until the answer is there, serving replies meanwhile.
  int Resolve(const char* host, int32_t key, hostent** entry) {
    int r = FE_HOST_LOOKUP_WAIT;
    cvtest::WaitUntil(
        [&] {
          // Replies are read before asking, so an answer that has just arrived counts in the same
          // round. On timeout r is still FE_HOST_LOOKUP_WAIT.
          DNS_PollReplies(fe_dnsFd);
          r = FE_LookupHost(nullptr, host, entry, key);
          return r != FE_HOST_LOOKUP_WAIT;
        },
        10000);
    return r;
  }
  static std::string Address(hostent* e) {
    // Stays empty for a null entry or one without addresses, so a comparison fails instead of
    // crashing.
    char text[INET_ADDRSTRLEN] = "";
    if (e && e->h_addr_list[0]) inet_ntop(AF_INET, e->h_addr_list[0], text, sizeof text);
    return text;
  }
};

TEST_F(HostLookup, UserAndPortAreCutAndASecondAskSendsNothing) {
  // A non-null start value proves that a waiting lookup clears the entry.
  hostent* e = reinterpret_cast<hostent*>(1);
  EXPECT_EQ(FE_LookupHost(nullptr, "user@localhost:119", &e, 7), FE_HOST_LOOKUP_WAIT);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(DNS_PendingRequests(), 1);
  EXPECT_EQ(FE_LookupHost(nullptr, "localhost", &e, 7), FE_HOST_LOOKUP_WAIT);
  EXPECT_EQ(DNS_PendingRequests(), 1);
  ASSERT_EQ(Resolve("localhost", 7, &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->h_name, "localhost");
  EXPECT_EQ(Address(e), "127.0.0.1");
  EXPECT_EQ(e->h_length, 4);
  EXPECT_EQ(e->h_aliases[0], nullptr);
  EXPECT_EQ(DNS_PendingRequests(), 0);
}

TEST_F(HostLookup, AKeyReusedForAnotherHostDropsTheStaleRequest) {
  hostent* e = nullptr;
  EXPECT_EQ(FE_LookupHost(nullptr, "localhost", &e, 8), FE_HOST_LOOKUP_WAIT);
  EXPECT_EQ(FE_LookupHost(nullptr, "127.0.0.2", &e, 8), FE_HOST_LOOKUP_WAIT);
  EXPECT_LE(DNS_PendingRequests(), 1);
  // The two hosts have different addresses, so a late answer for localhost would show as
  // 127.0.0.1.
  ASSERT_EQ(Resolve("127.0.0.2", 8, &e), 0);
  EXPECT_EQ(Address(e), "127.0.0.2");
}

TEST_F(HostLookup, UnknownNamesAndEmptyTexts) {
  hostent* e = reinterpret_cast<hostent*>(1);
  EXPECT_EQ(FE_LookupHost(nullptr, "", &e, 9), -1);
  EXPECT_EQ(FE_LookupHost(nullptr, nullptr, &e, 9), -1);
  int r = Resolve("no-such-host.invalid", 9, &e);
  EXPECT_LT(r, 0);
  // Tells a real failure from Resolve running out of time.
  EXPECT_NE(r, FE_HOST_LOOKUP_WAIT);
  EXPECT_EQ(e, nullptr);
  // A name the helper refuses unsent: 64 characters or more.
  std::string longName(70, 'a');
  EXPECT_LT(FE_LookupHost(nullptr, longName.c_str(), &e, 10), 0);
  EXPECT_EQ(DNS_PendingRequests(), 0);
}

TEST_F(HostLookup, WithoutTheHelperLookupsBlock) {
  // The descriptor is shared by all tests and SetUp never restarts the helper, so it must be put
  // back. The checks between are EXPECTs, which do not return early.
  int saved = fe_dnsFd;
  fe_dnsFd = -1;
  hostent* e = nullptr;
  EXPECT_EQ(FE_LookupHost(nullptr, "u@localhost:80", &e, 11), 0);
  EXPECT_EQ(Address(e), "127.0.0.1");
  fe_dnsFd = saved;
}

}  // namespace
