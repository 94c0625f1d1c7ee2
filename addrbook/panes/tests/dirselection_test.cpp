// An entry-list pane showing a directory that offers the virtual list view
// (slapd with the sort and virtual-list-view overlay): a typed name browses
// the server's list, and the selection is kept as copies of the results so
// that it outlives the window's moves.
#include <gtest/gtest.h>
#include "addrbook/containers/tests/fe_timers.h"
#include "tests/support/slapd_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpane.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The addresses of the pages the pane asked to open, in order; emptied in SetUp.
std::vector<std::string> gOpened;
// Stands in for the front end's window. It owns the record, so the address is copied before the
// release. It returns null because no window is made.
ViewContext* OpenDoc(ViewContext*, URLRecord* record) {
  gOpened.push_back(record && record->address ? record->address : "");
  NET_ReleaseURLRecord(record);
  return nullptr;
}

// Shares one slapd holding 60 numbered people among the tests. The directory's record stays out of
// the server list, so the fixture owns it and releases it itself.
class DirectorySelection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(60);
    // Without this the server would not offer the sorted virtual list that Browse and the
    // selection depend on.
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
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
    PREF_WriteBool("network.online", true);
    XP_SetProfileDirectory(tmp.path().c_str());
    gOpened.clear();
    ops.openDocWindow = OpenDoc;
    // Must point at the ops before the properties command runs, as its pages go through
    // openDocWindow.
    context.ops = &ops;
    record = LDIR_NewServer(LDIR_DIRECTORY);
    std::free(record->description);
    std::free(record->serverName);
    std::free(record->searchBase);
    std::free(record->fileName);
    record->description = strdup("People");
    record->serverName = strdup("127.0.0.1");
    record->searchBase = strdup("ou=People,dc=example,dc=com");
    record->fileName = strdup("people.qa2");
    record->port = server_->port();
    ASSERT_EQ(AB_GetContainerForServer(&context, record, &dir), AB_SUCCESS);
    ASSERT_EQ(AB_CreateEntryListPane(&pane, &context, nullptr), AB_SUCCESS);
    ASSERT_EQ(AB_SetPageSize(pane, 10), AB_SUCCESS);
    ASSERT_EQ(AB_SetPaneContainer(pane, dir), AB_SUCCESS);
  }
  void TearDown() override {
    if (pane) {
      EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
    }
    if (dir) dir->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    // Last, because the container and the pane were made for this record.
    LDIR_ReleaseServer(record);
  }
  // Types the name and waits for the pane's search to end; the line of the
  // name, or -1.
  int32_t Browse(const char* text) {
    auto* p = static_cast<AB_Pane*>(pane);
    if (AB_SearchDirectory(pane, text) != AB_SUCCESS) return -1;
    if (!abtest::RunTimersUntil([&] { return !p->Searching(); })) return -1;
    AB_LDAPContainerInfo* l = dir->GetLDAPContainer();
    const int32_t line = static_cast<int32_t>(l->Frame()->Request()->targetOffset) - 1;
    // GetLDAPContainer hands out a reference, which has to go back before TearDown counts the open
    // containers.
    l->Release();
    return line;
  }
  // Reads one attribute of a selected result by its place in the selection, not by its line. n
  // goes in as the number wanted and comes back as the number found. "(none)" means that nothing
  // was read, while "" is a result whose value is missing, so the two cannot be confused.
  std::string Selected(int32_t index, AB_AttribID attrib) {
    AB_EntryValue* v = nullptr;
    uint16_t n = 1;
    if (AB_GetDirectorySelectionAttributes(pane, index, &attrib, &v, &n) != AB_SUCCESS || n != 1) return "(none)";
    std::string s = v[0].u.string ? v[0].u.string : "";
    AB_ReleaseEntryValues(v, n);
    return s;
  }

  static ldtest::Slapd* server_;
  static std::string error_;
  cvtest::TempDir tmp{"abdirsel"};
  ViewContextOps ops{};
  ViewContext context{};
  LDIR_ServerRec* record = nullptr;
  AB_ContainerInfo* dir = nullptr;
  MSG_Pane* pane = nullptr;
};
ldtest::Slapd* DirectorySelection::server_ = nullptr;
std::string DirectorySelection::error_;

// Selects two neighbours, moves the window away and then uses the selection in each way a pane
// offers: attributes, cookies and properties.
TEST_F(DirectorySelection, SelectedResultsOutliveTheWindow) {
  const int32_t line = Browse("Person 020");
  ASSERT_GE(line, 0);
  ASSERT_TRUE(AB_UsesDirectorySelection(pane));
  ASSERT_EQ(AB_AddToDirectorySelection(pane, line), AB_SUCCESS);
  ASSERT_EQ(AB_AddToDirectorySelection(pane, line), AB_SUCCESS);  // once only
  ASSERT_EQ(AB_AddToDirectorySelection(pane, line + 1), AB_SUCCESS);
  // Three additions make 2, since adding the same line again succeeds without a second copy.
  EXPECT_EQ(AB_DirectorySelectionCount(pane), 2);
  EXPECT_TRUE(AB_IsInDirectorySelection(pane, line));
  EXPECT_FALSE(AB_IsInDirectorySelection(pane, line + 2));
  EXPECT_EQ(Selected(0, AB_attribDistName), "cn=Person 020,ou=People,dc=example,dc=com");

  // The window moves far away; the selection keeps its copies.
  ASSERT_GE(Browse("Zorn"), 0);
  // The line number is the same but the window now holds other results. Membership goes by the
  // result behind a line, not by its number.
  EXPECT_FALSE(AB_IsInDirectorySelection(pane, line));
  EXPECT_EQ(Selected(0, AB_attribEmailAddress), "p20@example.com");
  AB_NameCompletionCookie* cookie = AB_DirectorySelectionCookie(pane, 1);
  ASSERT_NE(cookie, nullptr);
  EXPECT_STREQ(cookie->expandedAddress, "Person 021 <p21@example.com>");
  AB_ReleaseCookie(cookie);
  // Places count from 0, so with two selected 2 is the first one past the end.
  EXPECT_EQ(AB_DirectorySelectionCookie(pane, 2), nullptr);

  // Properties show each selected entry's page, though the window has moved.
  ASSERT_EQ(AB_RunPaneCommand(pane, AB_cmdProperties, &line, 1), AB_SUCCESS);
  // The command was given one line, yet two pages open: the selection decides what is shown, not
  // the lines passed in.
  ASSERT_EQ(gOpened.size(), 2u);
  // The space of "Person 020" is written as %20 in the page's address, hence "Person%20020".
  EXPECT_NE(gOpened[0].find("Person%20020"), std::string::npos) << gOpened[0];
  EXPECT_NE(gOpened[1].find("Person%20021"), std::string::npos) << gOpened[1];

  EXPECT_EQ(AB_ClearDirectorySelection(pane), AB_SUCCESS);
  EXPECT_EQ(AB_DirectorySelectionCount(pane), 0);
  // An empty selection is a failure here, not a fetch that succeeds with nothing to do.
  EXPECT_EQ(AB_FetchDirectorySelection(pane), AB_FAILURE);  // nothing selected
}

TEST_F(DirectorySelection, ARemovedResultLeavesTheOthers) {
  const int32_t line = Browse("Person 030");
  ASSERT_GE(line, 0);
  ASSERT_EQ(AB_AddToDirectorySelection(pane, line), AB_SUCCESS);
  ASSERT_EQ(AB_AddToDirectorySelection(pane, line + 1), AB_SUCCESS);
  ASSERT_EQ(AB_RemoveFromDirectorySelection(pane, line), AB_SUCCESS);
  // Unlike adding twice, removing twice fails, so a caller can tell that the result was no longer
  // selected.
  EXPECT_EQ(AB_RemoveFromDirectorySelection(pane, line), AB_FAILURE);
  ASSERT_EQ(AB_DirectorySelectionCount(pane), 1);
  // The places close up after a removal: Person 031 was at 1 and is now at 0, so a place
  // remembered from before may name another result.
  EXPECT_EQ(Selected(0, AB_attribDistName), "cn=Person 031,ou=People,dc=example,dc=com");
}

}  // namespace
