// A mail search frame's directory scope, searched by the address book's
// directory search against slapd: the frame's terms become the filter,
// the entries its results; the scope's server record is used when it has
// one, else one made from its settings; without the address book's maker
// a directory scope is refused.
#include <gtest/gtest.h>
#include "addrbook/containers/tests/fe_timers.h"
#include "tests/support/slapd_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abdiradapter.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchframe.h"
#include "prefs/prefapi.h"

namespace {

struct Term {
  int32_t attribute;
  int32_t op;
  std::string value;
  bool isAnd;
};

class DirectoryScope : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_WriteBool("network.online", true);
    MSG_SearchPaneOps ops;
    ops.loadUrl = [](void*, const char*) { return true; };
    MSG_SetSearchPaneOps(ops);
    AB_RegisterDirectoryAdapter();
    ldtest::Slapd::Config config;
    config.ldif = ldtest::PeopleLdif(3);
    ASSERT_TRUE(slapd.Start(config)) << slapd.error() << " (install slapd: scripts/setup)";
    server.description = "People";
    server.host = "127.0.0.1";
    server.port = slapd.port();
    server.searchBase = "dc=example,dc=com";
  }
  void TearDown() override {
    MSG_SetSearchPaneOps({});
    AB_RegisterDirectoryAdapter();
  }

  // "cn mail" of each result, sorted; "(not started)" when the frame
  // refused to start.
  std::vector<std::string> Search(const std::vector<Term>& terms) {
    std::vector<std::string> names;
    MSG_SearchFrame frame(nullptr, nullptr);
    for (const Term& t : terms) {
      MSG_SearchTermValue v;
      v.attribute = t.attribute;
      v.u.string = const_cast<char*>(t.value.c_str());
      frame.AddTerm(t.attribute, t.op, &v, t.isAnd, nullptr);
    }
    frame.AddDirectoryScope(server);
    if (frame.Start() != 1) return {"(not started)"};
    bool ended = false;
    EXPECT_TRUE(abtest::RunTimersUntil([&] { return ended = ended || frame.ProcessSearch() != 0; }));
    for (int i = 0; i < frame.ResultCount(); ++i) {
      const MSG_SearchTermValue* cn = frame.ResultAt(i)->Find(attribCommonName);
      const MSG_SearchTermValue* mail = frame.ResultAt(i)->Find(attrib822Address);
      const MSG_SearchTermValue* dn = frame.ResultAt(i)->Find(attribDistinguishedName);
      names.push_back(std::string(cn ? cn->u.string : "?") + " " + (mail ? mail->u.string : "?") +
                      (dn && *dn->u.string ? "" : " (no dn)"));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ldtest::Slapd slapd;
  MSG_DirectoryServer server;
};

using Names = std::vector<std::string>;

TEST_F(DirectoryScope, SlapdAnswersTheFramesFilter) {
  EXPECT_EQ(Search({{attribCommonName, opContains, "Babs Jensen", true}}), (Names{"Babs Jensen babs@example.com"}));
  EXPECT_EQ(Search({{attribCommonName, opBeginsWith, "Person", true}, {attrib822Address, opContains, "p1", true}}),
            (Names{"Person 001 p1@example.com"}));
  EXPECT_EQ(Search({{attribCommonName, opBeginsWith, "Kurt", true}, {attribCommonName, opIs, "Person 002", false}}),
            (Names{"Kurt Zorn kurt@example.com", "Person 002 p2@example.com"}));
  EXPECT_EQ(Search({{attribCommonName, opIs, "*", true}}).size(), 5u);
  // A value that would close the filter and add one of its own finds nothing.
  EXPECT_EQ(Search({{attribCommonName, opContains, "x)(o=*", true}}), (Names{}));
}

TEST_F(DirectoryScope, TheScopesServerRecordIsSearched) {
  LDIR_ServerRec* record = LDIR_NewServer(LDIR_DIRECTORY);
  ASSERT_NE(record, nullptr);
  for (char** field : {&record->serverName, &record->searchBase, &record->description}) std::free(*field);
  record->serverName = strdup("127.0.0.1");
  record->searchBase = strdup("ou=People,dc=example,dc=com");
  record->description = strdup("People");
  record->port = slapd.port();
  // The record decides: the scope's own settings point nowhere.
  server.record = record;
  server.host = "192.0.2.1";
  server.port = 1;
  EXPECT_EQ(Search({{attribCommonName, opContains, "Kurt", true}}), (Names{"Kurt Zorn kurt@example.com"}));
  LDIR_ReleaseServer(record);
}

TEST_F(DirectoryScope, WithoutTheAddressBooksSearchTheScopeIsRefused) {
  MSG_SetDirectoryAdapterMaker(nullptr);
  EXPECT_EQ(Search({{attribCommonName, opContains, "Kurt", true}}), (Names{"(not started)"}));
}

}  // namespace
