// Name completion that also asks a directory (slapd): the personal books
// first, then the directory, whose matches arrive as its search finds them;
// completion ends when the directory's search does.
#include <gtest/gtest.h>
#include "addrbook/containers/tests/fe_timers.h"
#include "tests/support/slapd_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

// What one callback said. An empty text stands both for no cookie and for a cookie without an
// expanded address.
struct Answer {
  int32_t count;
  bool done;
  std::string expanded;
};
std::vector<Answer> gAnswers;
// Copies the address before releasing the cookie, which is the callback's to release.
int Keep(AB_NameCompletionCookie* cookie, int32_t count, bool done, void*) {
  gAnswers.push_back({count, done, cookie && cookie->expandedAddress ? cookie->expandedAddress : ""});
  AB_ReleaseCookie(cookie);
  return 0;
}

// One slapd serves all tests of the suite, while the profile, the book and the pane are made anew
// for each.
class DirectoryCompletion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(0);
    if (!server_->Start(cfg)) {
      // The reason is kept after the server object is deleted, so that each test can fail with it
      // in SetUp.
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
    // Leaves SetUp before a book or pane exists, which is why TearDown tests both for null.
    if (!server_) GTEST_FAIL() << error_;
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(tmp.path().c_str());
    LDIR_FreeServerList();
    PREF_WriteBool("network.online", true);
    PREF_WriteBool("ldap_2.autoComplete.useAddressBooks", true);
    PREF_WriteBool("ldap_2.autoComplete.useDirectory", true);
    PREF_WriteBool("ldap_2.autoComplete.showDialogForMultipleMatches", true);
    PREF_WriteInt("ldap_2.autoComplete.numAddresBooks", 15);
    PREF_SetNotify(true);
    gAnswers.clear();
    // Only the test's directory completes names.
    XPObjectList* cursor = LDIR_ServerList();
    // Steps a cursor through the list and leaves the list itself alone. Other directories with the
    // flag would be asked as well, and could change the counts.
    while (void* p = XP_ListStepObject(&cursor))
      LDIR_ClearServerFlag(static_cast<LDIR_ServerRec*>(p), LDIR_FLAG_AUTOCOMPLETE);
    LDIR_ServerRec* d = LDIR_NewServer(LDIR_DIRECTORY);
    std::free(d->description);
    std::free(d->serverName);
    std::free(d->searchBase);
    std::free(d->fileName);
    d->description = strdup("People");
    d->serverName = strdup("127.0.0.1");
    d->searchBase = strdup("dc=example,dc=com");
    d->fileName = strdup("people.qa2");
    d->port = server_->port();
    // Set before the record joins the list, so this directory is the only one that completes
    // names.
    LDIR_SetServerFlag(d, LDIR_FLAG_AUTOCOMPLETE);
    LDIR_AddServer(LDIR_ServerList(), d);
    // Copied here because TearDown needs the name after LDIR_FreeServerList has freed the record.
    branch = d->branch ? d->branch : "";
    LDIR_ServerRec* local = nullptr;
    ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
    ASSERT_EQ(AB_GetContainerForServer(&context, local, &book), AB_SUCCESS);
    ASSERT_EQ(AB_CreatePickerPane(&pane, &context, nullptr, 10), AB_SUCCESS);
  }
  void TearDown() override {
    if (pane) {
      EXPECT_EQ(AB_DisposePane(pane), AB_SUCCESS);
    }
    if (book) book->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    LDIR_FreeServerList();
    // Later tests in this process see the preferences as they were.
    if (!branch.empty()) PREF_RemoveBranch(branch.c_str());
    PREF_ClearUserPref("ldap_2.autoComplete.useDirectory");
  }
  void Add(const char* name, const char* email) {
    AB_EntryValue v[2] = {};
    v[0].attrib = AB_attribDisplayName;
    v[0].u.string = const_cast<char*>(name);
    v[1].attrib = AB_attribEmailAddress;
    v[1].u.string = const_cast<char*>(email);
    uint32_t id = 0;
    ASSERT_EQ(book->AddEntry(&context, v, 2, 0, &id, false), AB_SUCCESS);
  }
  // Runs the timers until the newest answer says done. The vector is checked first, since back()
  // must not be called on an empty one. False means that the time ran out.
  bool Done() {
    return abtest::RunTimersUntil([] { return !gAnswers.empty() && gAnswers.back().done; });
  }

  static ldtest::Slapd* server_;
  static std::string error_;
  std::string branch;
  cvtest::TempDir tmp{"abdircomp"};
  ViewContextOps ops{};
  ViewContext context{};
  AB_ContainerInfo* book = nullptr;
  MSG_Pane* pane = nullptr;
};
ldtest::Slapd* DirectoryCompletion::server_ = nullptr;
std::string DirectoryCompletion::error_;

// Nothing has been added to the book, so the one match can only come from the directory.
TEST_F(DirectoryCompletion, ADirectoryMatchAloneCompletesTheName) {
  ASSERT_EQ(AB_StartNameCompletion(pane, "Kur", Keep, 1, nullptr), AB_SUCCESS);
  ASSERT_TRUE(Done());
  ASSERT_EQ(gAnswers.back().count, 1);
  EXPECT_EQ(gAnswers.back().expanded, "Kurt Zorn <kurt@example.com>");
  EXPECT_EQ(AB_PickerLineKind(pane, 1), 0);  // a directory's line
}

TEST_F(DirectoryCompletion, BookAndDirectoryMatchesAreCountedByAddress) {
  Add("Babs Local", "babs@local.example");
  ASSERT_EQ(AB_StartNameCompletion(pane, "Babs", Keep, 1, nullptr), AB_SUCCESS);
  ASSERT_TRUE(Done());
  EXPECT_EQ(gAnswers.back().count, 2);
  EXPECT_EQ(AB_PickerLineKind(pane, 1), 2);  // the book's match comes first
  EXPECT_EQ(AB_PickerLineKind(pane, 2), 0);
}

TEST_F(DirectoryCompletion, StoppingWhileTheDirectoryIsAskedSaysNothingMore) {
  ASSERT_EQ(AB_StartNameCompletion(pane, "Kur", Keep, 1, nullptr), AB_SUCCESS);
  EXPECT_EQ(AB_StopNameCompletion(pane), AB_SUCCESS);
  // Counted after the stop, so an answer given before or during it is allowed. Only what arrives
  // while the timers run on would be wrong.
  const size_t heard = gAnswers.size();
  abtest::RunTimersUntil([] { return abtest::PendingTimers() == 0; }, 5);
  EXPECT_EQ(gAnswers.size(), heard);
  // No timer may be left either: one that fired after TearDown could reach a pane that has been
  // disposed of.
  EXPECT_EQ(abtest::PendingTimers(), 0);
}

}  // namespace
