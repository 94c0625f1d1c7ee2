// The directory scope against slapd: the root entry's capabilities, an
// ordinary search capped by the size limit, and browsing the sorted
// virtual list view by position and by value.
#include <gtest/gtest.h>
#include "tests/support/slapd_fixture.h"

#include <string>
#include <vector>

#include "ldap/ldap.h"
#include "mail/store/msgdirscope.h"

namespace {

constexpr int kNumbered = 80;

class DirectoryScope : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(kNumbered);
    cfg.sort_and_vlv = true;
    if (!server_->Start(cfg)) {
      error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_FAIL() << error_;
    ld_ = LDC_NewConnection("127.0.0.1", server_->port());
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  void TearDown() override {
    if (ld_) LDC_Unbind(ld_);
  }
  // Steps until done, as the frame's timer would.
  static int Run(MSG_DirectoryScope& scope) {
    if (scope.Start() != 0) return -2;
    for (int i = 0; i < 100000; ++i) {
      const int st = scope.Step();
      if (st != 0) return st;
    }
    return -3;
  }
  static std::vector<std::string> Values(const MSG_DirectoryResult& r, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [a, v] : r.values)
      if (a == name) out.push_back(v);
    return out;
  }

  static ldtest::Slapd* server_;
  static std::string error_;
  LdcConnection* ld_ = nullptr;
};
ldtest::Slapd* DirectoryScope::server_ = nullptr;
std::string DirectoryScope::error_;

TEST_F(DirectoryScope, TheRootEntryTellsTheServersControls) {
  MSG_DirectoryScope scope(ld_, MSG_DirModeCapabilities, nullptr, nullptr, {}, 0, nullptr);
  ASSERT_EQ(Run(scope), 1);
  EXPECT_EQ(scope.ResultCode(), 0);
  ASSERT_EQ(scope.Results().size(), 1u);
  const std::vector<std::string> controls = Values(scope.Results()[0], "supportedControl");
  auto has = [&](const char* oid) { return std::find(controls.begin(), controls.end(), oid) != controls.end(); };
  EXPECT_TRUE(has(LDC_CONTROL_SORTREQUEST));
  EXPECT_TRUE(has(LDC_CONTROL_VLVREQUEST));
  EXPECT_EQ(Values(scope.Results()[0], "supportedLDAPVersion"), std::vector<std::string>{"3"});
}

TEST_F(DirectoryScope, ASearchStopsAtItsSizeLimit) {
  MSG_DirectoryScope all(ld_, MSG_DirModeSearch, "dc=example,dc=com", "(cn=Babs*)", {"cn", "mail"}, 0, nullptr);
  ASSERT_EQ(Run(all), 1);
  EXPECT_EQ(all.ResultCode(), 0);
  ASSERT_EQ(all.Results().size(), 1u);
  EXPECT_EQ(all.Results()[0].distName, "cn=Babs Jensen,ou=People,dc=example,dc=com");
  EXPECT_FALSE(Values(all.Results()[0], "mail").empty());
  EXPECT_TRUE(Values(all.Results()[0], "sn").empty());  // not asked for

  MSG_DirectoryScope capped(ld_, MSG_DirModeCompletion, "dc=example,dc=com", "(objectClass=inetOrgPerson)", {"cn"}, 5,
                            nullptr);
  ASSERT_EQ(Run(capped), 1);
  EXPECT_EQ(capped.ResultCode(), LDC_SIZELIMIT_EXCEEDED);
  EXPECT_EQ(capped.Results().size(), 5u);
}

TEST_F(DirectoryScope, BrowsingGivesAWindowAroundTheTarget) {
  MSG_DirectoryView view;
  view.beforeCount = 2;
  view.afterCount = 3;
  view.targetOffset = 10;
  view.searchSpec = "(sn=*):sn";
  MSG_DirectoryScope scope(ld_, MSG_DirModeBrowse, "ou=People,dc=example,dc=com", nullptr, {"sn"}, 0, &view);
  ASSERT_EQ(Run(scope), 1);
  ASSERT_EQ(scope.ResultCode(), 0);
  ASSERT_EQ(scope.Results().size(), 6u);
  EXPECT_EQ(scope.View().targetOffset, 10u);
  EXPECT_GE(scope.View().contentCount, static_cast<uint32_t>(kNumbered));
  std::vector<std::string> names;
  for (const auto& r : scope.Results()) names.push_back(Values(r, "sn").at(0));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  // Descending, positioned by value on a connection of its own.
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", server_->port());
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  MSG_DirectoryView byValue;
  byValue.afterCount = 1;
  byValue.assertion = names[2];
  byValue.searchSpec = "(sn=*):-sn";
  MSG_DirectoryScope down(ld, MSG_DirModeBrowse, "ou=People,dc=example,dc=com", nullptr, {"sn"}, 0, &byValue);
  ASSERT_EQ(Run(down), 1);
  ASSERT_EQ(down.ResultCode(), 0);
  ASSERT_EQ(down.Results().size(), 2u);
  EXPECT_EQ(Values(down.Results()[0], "sn").at(0), names[2]);
  EXPECT_GE(Values(down.Results()[0], "sn").at(0), Values(down.Results()[1], "sn").at(0));
  LDC_Unbind(ld);
}

}  // namespace
