// The directory scope against slapd: the root entry's capabilities, an
// ordinary search capped by the size limit, and browsing the sorted
// virtual list view by position and by value.
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"
#include "tests/support/slapd_fixture.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ldap/ldap.h"
#include "mail/store/msgdirscope.h"

namespace {

// The number of people asked of PeopleLdif; the browsing test uses it as the least size of the
// sorted list.
constexpr int kNumbered = 80;

// One slapd serves the whole suite, while each test gets a connection of its own, so a test's
// options and open searches do not reach the next one.
class DirectoryScope : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(kNumbered);
    cfg.sort_and_vlv = true;
    if (!server_->Start(cfg)) {
      // The error text is copied before the server that holds it is deleted. The null server_ then
      // makes SetUp fail with that text.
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
    // Returns from SetUp before a connection is made. TearDown still runs after such a failure,
    // which is why it checks ld_ for null.
    if (!server_) GTEST_FAIL() << error_;
    ld_ = LDC_NewConnection("127.0.0.1", server_->port());
    // The option is passed by address. Sorting and the list view are asked for with request
    // controls, which exist from LDAP version 3 on.
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  void TearDown() override {
    if (ld_) LDC_Unbind(ld_);
  }
  // Steps until done, as the frame's timer would.
  static int Run(MSG_DirectoryScope& scope) {
    // Start gives 0 when the search is under way, and Step gives 0 while there is more to do. The
    // values -2 (not started) and -3 (not done after 100000 steps) are this helper's own, so a
    // hang shows up as a failed comparison with 1.
    if (scope.Start() != 0) return -2;
    for (int i = 0; i < 100000; ++i) {
      const int st = scope.Step();
      if (st != 0) return st;
    }
    return -3;
  }
  // Collects the values in the order received, duplicates included. The attribute name must match
  // exactly, case too.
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
  // Running into the limit still counts as a finished scope: Step ends with 1, and the cut shows
  // in ResultCode, with the five entries kept.
  ASSERT_EQ(Run(capped), 1);
  EXPECT_EQ(capped.ResultCode(), LDC_SIZELIMIT_EXCEEDED);
  EXPECT_EQ(capped.Results().size(), 5u);
}

TEST_F(DirectoryScope, BrowsingGivesAWindowAroundTheTarget) {
  // The window is 2 before, the target and 3 after, so 6 entries; with the target at 10 these are
  // positions 8 to 13.
  MSG_DirectoryView view;
  view.beforeCount = 2;
  view.afterCount = 3;
  view.targetOffset = 10;
  // The part before the colon is the filter and the part after it the sort key, so the scope gets
  // a null filter. A minus before the key, as in the second search, reverses the order.
  view.searchSpec = "(sn=*):sn";
  MSG_DirectoryScope scope(ld_, MSG_DirModeBrowse, "ou=People,dc=example,dc=com", nullptr, {"sn"}, 0, &view);
  ASSERT_EQ(Run(scope), 1);
  ASSERT_EQ(scope.ResultCode(), 0);
  ASSERT_EQ(scope.Results().size(), 6u);
  EXPECT_EQ(scope.View().targetOffset, 10u);
  // A lower bound, since the directory holds people beyond the numbered ones, such as the Babs
  // Jensen of the search test.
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
  // With two entries before the target, index 2 is the target of the first window. Its value is
  // known to exist, so the second search must land on it exactly and return it with one follower.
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

// A directory of its own that answers every search with a burst of entries,
// far more than asked for, and then its result; it tells when the burst is
// all sent.
class BurstServer {
 public:
  explicit BurstServer(int entries)
      : server_([this, entries](ldtest::PeerConn& c, int) {
          for (std::string request; !(request = c.ReadElement()).empty();) {
            // 0x63 is the LDAP tag of a search request; other requests, such as the unbind, get no
            // answer.
            if (ldtest::RequestOp(request) != 0x63) continue;
            const int id = ldtest::RequestId(request);
            std::string burst;
            for (int i = 0; i < entries; ++i)
              burst += ldtest::Entry(id, "cn=p" + std::to_string(i), ldtest::Attr("cn", {"p"}));
            // The entries and the closing result carry the request's id and go out in one Send.
            // The count rises after Send returns, so a waiter knows the burst has been handed
            // over.
            c.Send(burst + ldtest::Result(id, 0x65, 0));
            std::lock_guard<std::mutex> g(mu_);
            ++sent_;
            cv_.notify_all();
          }
        }) {}
  void WaitSent(int bursts) {
    std::unique_lock<std::mutex> g(mu_);
    // The predicate covers a burst that was finished before the wait began.
    cv_.wait(g, [&] { return sent_ >= bursts; });
  }
  int port() const { return server_.port(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int sent_ = 0;
  // Declared last, so it is built after the mutex, condition and counter that its handler uses,
  // and destroyed before them.
  ldtest::ScriptedServer server_;
};

LdcConnection* Connect(int port) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", port);
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  return ld;
}

TEST(DirectoryScopeAgainstItsServer, EntriesPastWhatWasAskedEndTheSearch) {
  BurstServer server(3000);
  MSG_DirectoryView window;
  window.beforeCount = 1;
  window.afterCount = 2;
  window.targetOffset = 5;
  window.searchSpec = "(cn=*):cn";
  struct Case {
    const char* what;
    int32_t mode;
    int32_t limit;
    const MSG_DirectoryView* view;
    // How many entries must remain: the limit where one is given, one for the root entry, and 1 +
    // 1 + 2 = 4 for the browsing window.
    size_t kept;
  } const cases[] = {
      {"completion", MSG_DirModeCompletion, 5, nullptr, 5},
      {"search", MSG_DirModeSearch, 40, nullptr, 40},
      {"root entry", MSG_DirModeCapabilities, 0, nullptr, 1},
      {"browse", MSG_DirModeBrowse, 0, &window, 4},
  };
  for (const Case& c : cases) {
    LdcConnection* ld = Connect(server.port());
    MSG_DirectoryScope scope(ld, c.mode, "dc=x", "(cn=*)", {"cn"}, c.limit, c.view);
    ASSERT_EQ(scope.Start(), 0) << c.what;
    int st = 0;
    while ((st = scope.Step()) == 0) {
    }
    EXPECT_EQ(st, 1) << c.what;
    // The server closes its burst with result 0, so this code must come from the scope itself,
    // which stopped on its own count.
    EXPECT_EQ(scope.ResultCode(), LDC_SIZELIMIT_EXCEEDED) << c.what;
    EXPECT_EQ(scope.Results().size(), c.kept) << c.what;
    LDC_Unbind(ld);
  }
}

// A search without limit takes every entry, a bounded number per step: the
// caller's loop runs between steps however fast the server sends.
TEST(DirectoryScopeAgainstItsServer, AStepTakesABoundedShareOfABurst) {
  constexpr int kEntries = 1000;
  BurstServer server(kEntries);
  LdcConnection* ld = Connect(server.port());
  MSG_DirectoryScope scope(ld, MSG_DirModeSearch, "dc=x", "(cn=*)", {"cn"}, 0, nullptr);
  ASSERT_EQ(scope.Start(), 0);
  // Without this wait, a small first step could merely mean that few entries had arrived yet.
  server.WaitSent(1);
  EXPECT_EQ(scope.Step(), 0);
  EXPECT_GT(scope.Results().size(), 0u);
  EXPECT_LT(scope.Results().size(), static_cast<size_t>(kEntries));
  int st = 0;
  while ((st = scope.Step()) == 0) {
  }
  EXPECT_EQ(st, 1);
  EXPECT_EQ(scope.ResultCode(), 0);
  // Stopping between steps must lose nothing: the later steps pick up the rest of the burst.
  EXPECT_EQ(scope.Results().size(), static_cast<size_t>(kEntries));
  LDC_Unbind(ld);
}

}  // namespace
