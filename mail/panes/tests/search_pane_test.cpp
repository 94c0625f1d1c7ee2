// The search pane over a search frame: its lines are the hits, the delete
// commands follow the kinds of hit selected and the local Trash, and the
// mailbox handler's "search-libmsg:" steps reach the frame of the window.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "addrbook/containers/ldirserver.h"
#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgspane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgsearchframe.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Holds a master over a temporary mail directory and one search pane on it. Each test calls Open
// first, because the pane, the master and the preferences stay null until then.
class SearchPane : public ::testing::Test {
 protected:
  void Open(bool withTrash) {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // The summary application belongs to the process, not to one test, so it is made and its
    // classes registered only when no earlier test has done so.
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    // Removes a folder cache left by an earlier test before the master is opened, so that the tree
    // comes from this test's directory.
    char* cache = XP_FileTypePath("", XPFile_FolderCache2);
    if (cache) std::remove(cache);
    std::free(cache);
    PREF_WriteString("mail.directory", dir.path().c_str());
    PREF_WriteInt("mail.server_type", 0);
    // The two messages differ in subject, and both subjects contain an "a": searching for "a" hits
    // both, searching for "beta" only the second.
    ASSERT_TRUE(cvtest::WriteFile(dir / "Inbox",
                                  "From - Mon Jan  2 10:00:00 2006\nSubject: alpha\n\none\n\n"
                                  "From - Mon Jan  2 10:00:00 2006\nSubject: beta\n\ntwo\n\n"));
    ASSERT_TRUE(cvtest::WriteFile(dir / "Groups", ""));
    if (withTrash) {
      ASSERT_TRUE(cvtest::WriteFile(dir / "Trash", ""));
    }
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    ASSERT_NE(master->LocalMailRoot(), nullptr);
    pane = static_cast<MSG_SearchPane*>(MSG_NewSearchPane(&context, master));
    context.ops = &ops;
  }
  void TearDown() override {
    // Takes things down in the reverse of the order they were made: the frame goes before the pane
    // it is attached to, the pane before its master, and the preferences last.
    MSG_SearchFrameDestroy(pane);
    delete pane;
    if (master) MSG_DisposeMaster(master);
    if (prefs) MSG_DisposePrefs(prefs);
  }
  MSG_FolderInfoMail* Folder(const char* name) {
    return master->LocalMailRoot()->FindFolderWithPath((dir / name).c_str());
  }
  // Searches the Inbox for a subject, stepping as the mailbox handler does.
  void SearchInbox(const char* subject) {
    // The frame has to exist before a term is added, and terms and scope have to be in place
    // before the start.
    ASSERT_EQ(MSG_SearchFrameCreate(pane, &context), 1);
    MSG_SearchTermValue v;
    v.attribute = attribSubject;
    v.u.string = const_cast<char*>(subject);
    ASSERT_EQ(MSG_SearchFrameAddTerm(pane, attribSubject, opContains, &v, true, nullptr), 1);
    MSG_SearchFrame* frame = pane->Frame();
    ASSERT_NE(frame, nullptr);
    MSG_ScopeFolder inbox;
    inbox.folder = Folder("Inbox");
    inbox.path = dir / "Inbox";
    inbox.name = "Inbox";
    ASSERT_EQ(frame->AddScope(scopeMailFolder, inbox), 1);
    MSG_SetSearchPaneOps({});  // the load is stepped here, not by the network library
    ASSERT_EQ(MSG_SearchFrameStart(pane), 1);
    const MailboxJobs* jobs = MSG_MailboxJobs();
    // A step returns 0 while there is more to do. The limit of 100 turns a search that never ends
    // into a failed expectation on the hits instead of a hung test.
    for (int i = 0; i < 100 && jobs->searchStep(&context) == 0; ++i) {
    }
    MSG_RegisterSearchHooks();
  }
  // A hit in the folder given, as a news scope would add it.
  void AddNewsHit(MSG_FolderInfo* group) {
    // Builds the hit by hand, with no newsgroup search run: the scope is added last, so
    // ScopeCount() - 1 is its index, and the result is tied to the group through the adapter made
    // for that scope.
    MSG_ScopeFolder news;
    news.folder = group;
    news.isNews = true;
    news.name = "comp.test";
    MSG_SearchFrame* frame = pane->Frame();
    frame->AddScope(scopeOfflineNewsgroup, news);
    auto* adapter = new msg_SearchAdapter(frame->ScopeAt(frame->ScopeCount() - 1), frame->Terms());
    frame->ScopeAt(frame->ScopeCount() - 1)->adapter = adapter;
    auto* r = new MSG_ResultElement(adapter);
    r->AddString(attribSubject, "news");
    r->AddNumber(attribMessageKey, 7);
    frame->AddResult(r);
  }
  // Asks the pane for a command's state with the given lines selected. The outputs start at values
  // the pane must overwrite: check goes from -1 to 0 and second from true to false, so a query
  // that leaves them alone fails.
  bool Enabled(int32_t command, std::initializer_list<int32_t> lines, const char** label = nullptr) {
    bool on = false;
    int32_t check = -1;
    const char* text = nullptr;
    bool second = true;
    const std::vector<int32_t> v(lines);
    // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void.
    EXPECT_EQ(pane->QueryCommandState(command, v.data(), static_cast<int32_t>(v.size()), &on, &check, &text, &second),
              eSUCCESS);
    EXPECT_EQ(check, 0);
    EXPECT_FALSE(second);
    if (label) *label = text;
    return on;
  }
  cvtest::TempDir dir{"searchpane"};
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  MSG_SearchPane* pane = nullptr;
};

// The search window's directory scope names the address book's server
// record, whose search runs it.
TEST_F(SearchPane, ADirectoryScopeNamesTheAddressBooksServer) {
  Open(false);
  LDIR_ServerRec record;
  // Arrays and not literals, because the record's fields take pointers to writable characters.
  char host[] = "ldap.example", base[] = "o=Example", name[] = "Example People";
  record.serverName = host;
  record.searchBase = base;
  record.description = name;
  record.port = 1389;
  record.maxHits = 40;
  record.isSecure = 1;
  MSG_Pane* window = pane;
  // Three answers in turn: without a frame the pane is refused, with a frame a null record is
  // refused as a scope, and a real record returns 1.
  EXPECT_EQ(MSG_AddLdapSearchScope(window, &record), SearchError_InvalidPane);
  ASSERT_EQ(MSG_SearchFrameCreate(window, &context), 1);
  EXPECT_EQ(MSG_AddLdapSearchScope(window, nullptr), SearchError_InvalidScope);
  ASSERT_EQ(MSG_AddLdapSearchScope(window, &record), 1);
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(window);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->ScopeCount(), 1);
  const MSG_ScopeTerm* scope = frame->ScopeAt(0);
  EXPECT_EQ(scope->kind, scopeLdapDirectory);
  // The scope keeps the pointer to the caller's record beside the values it took from it, so the
  // record must live as long as the scope does.
  EXPECT_EQ(scope->server.record, &record);
  EXPECT_EQ(scope->server.host, "ldap.example");
  EXPECT_EQ(scope->server.searchBase, "o=Example");
  EXPECT_EQ(scope->server.port, 1389);
  EXPECT_EQ(scope->server.maxHits, 40);
  EXPECT_TRUE(scope->server.secure);
  EXPECT_EQ(scope->Name(), "Example People");
  // The record is a local of this test and is gone by the time TearDown runs, so the frame whose
  // scope points to it is destroyed here. TearDown then asks for the destruction again, which has
  // to be harmless with no frame left.
  MSG_SearchFrameDestroy(window);
}

TEST_F(SearchPane, LinesAreHitsAndMixedSelectionsDeleteNothing) {
  Open(true);
  MSG_FolderInfo* trash = nullptr;
  ASSERT_EQ(master->GatherFoldersWithFlags(folderflag::kTrash, &trash, 1), 1);
  EXPECT_EQ(pane->LineCount(), 0);
  EXPECT_EQ(pane->KeyAtLine(0), MSG_MESSAGEKEYNONE);  // no frame yet
  SearchInbox("a");
  ASSERT_EQ(pane->LineCount(), 2);
  // A mail hit's key is the byte offset of its envelope line in the folder file. The first message
  // takes 32 bytes of envelope, 15 of subject, a blank line and 5 of body, so the second key is
  // 53; searching from position 1 skips the envelope at 0.
  EXPECT_EQ(pane->KeyAtLine(1), static_cast<MessageKey>(cvtest::ReadFile(dir / "Inbox").find("From -", 1)));
  EXPECT_EQ(pane->KeyAtLine(2), MSG_MESSAGEKEYNONE);
  MSG_FolderInfoMail* groups = Folder("Groups");
  ASSERT_NE(groups, nullptr);
  // The mark makes an ordinary local folder count as a newsgroup, so no news host has to be set
  // up.
  groups->AddFlagBits(folderflag::kNewsgroup);
  AddNewsHit(groups);
  ASSERT_EQ(pane->LineCount(), 3);

  const char* label = nullptr;
  EXPECT_TRUE(Enabled(MSG_CMD_DeleteMessage, {0, 1}, &label));
  EXPECT_STREQ(label, "Delete Selected Messages");
  EXPECT_TRUE(Enabled(MSG_CMD_DeleteNoTrash, {0}));
  EXPECT_FALSE(Enabled(MSG_CMD_DeleteMessage, {0, 2}));
  EXPECT_FALSE(Enabled(MSG_CMD_DeleteNoTrash, {2, 0}));
  EXPECT_FALSE(Enabled(MSG_CMD_DeleteMessage, {}));  // nothing selected
  // A command the thread pane would run is shown enabled and does nothing.
  EXPECT_TRUE(Enabled(MSG_CMD_DeleteMessage + 100, {0}, &label));
  EXPECT_EQ(label, nullptr);
  const int32_t first = 0;
  // The state query succeeds for this command, while running it returns an error and leaves the
  // three lines as they were.
  EXPECT_EQ(pane->RunCommand(MSG_CMD_DeleteMessage + 100, &first, 1), eNO_SUCH_FOLDER);
  EXPECT_EQ(pane->LineCount(), 3);
  // The folder of hits goes away: so do its hits.
  pane->FolderRemoved(Folder("Inbox"));
  // Two of the three hits came from the Inbox; the news hit stays because its folder is still
  // there.
  EXPECT_EQ(pane->LineCount(), 1);
}

TEST_F(SearchPane, WithoutALocalTrashOnlyDeletingAtOnceIsOffered) {
  Open(false);
  // The tree makes a Trash of its own: take its mark away.
  MSG_FolderInfo* trash = nullptr;
  while (master->GatherFoldersWithFlags(folderflag::kTrash, &trash, 1) > 0) trash->ClearFlagBits(folderflag::kTrash);
  SearchInbox("beta");
  ASSERT_EQ(pane->LineCount(), 1);
  // Moving to the Trash needs a folder marked as one, and the loop above has just cleared the last
  // mark; deleting at once has no such need.
  EXPECT_FALSE(Enabled(MSG_CMD_DeleteMessage, {0}));
  EXPECT_TRUE(Enabled(MSG_CMD_DeleteNoTrash, {0}));
  // Deleting at once takes the message out of the folder and the hit off the list.
  const int32_t line = 0;
  EXPECT_EQ(pane->RunCommand(MSG_CMD_DeleteNoTrash, &line, 1), eSUCCESS);
  EXPECT_EQ(pane->LineCount(), 0);
}

TEST(SearchPaneWithoutFrame, AnswersAsNothingIsThere) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  ViewContext context{};
  // The pane has neither a master nor a frame, so each call has to answer before it reaches for
  // either.
  MSG_SearchPane pane(&context, nullptr);
  bool on = true;
  EXPECT_EQ(pane.QueryCommandState(MSG_CMD_DeleteMessage, nullptr, 0, &on, nullptr, nullptr, nullptr), eNO_SUCH_FOLDER);
  EXPECT_EQ(pane.RunCommand(MSG_CMD_DeleteMessage, nullptr, 0), eNO_SUCH_FOLDER);
  EXPECT_EQ(pane.LineCount(), 0);
  // Whatever effect is asked for, here 3, the answer is 0: nothing can be dragged.
  EXPECT_EQ(pane.DragEffect(nullptr, 0, nullptr, 3), 0);
}

}  // namespace

namespace {

// Rules files of IMAP folders: the first server takes over the profile's
// rules once, the others keep their own, each in its server's directory.
TEST(ImapRulesFiles, EachServerHasItsOwnAndTheFirstTakesOverTheProfiles) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir dir{"imaprules"};
  char* cache = XP_FileTypePath("", XPFile_FolderCache2);
  if (cache) std::remove(cache);
  std::free(cache);
  // Only the mail directory is made by hand. The test never makes "imap", yet it reads a rules
  // file below it later, so the code under test has to create the directories on the way.
  ASSERT_EQ(mkdir((dir / "mail").c_str(), 0700), 0);
  panes_test::ProfileDirectory profileDir{dir.path()};
  // Lets the file layer look up preferences while it works out paths. It is installed for the
  // whole process, so the end of the test takes it out again.
  XP_SetFilePrefReader([](const char* name, char** value) { return PREF_ReadStringCopy(name, value); });
  PREF_WriteString("mail.directory", (dir / "mail").c_str());
  PREF_WriteString("mail.imap.root_dir", (dir / "imap").c_str());
  // The order of this list gives the order of the host table: one.example is host 0, the first
  // server, and two.example is host 1.
  PREF_WriteString("network.hosts.imap_servers", "one.example,two.example");
  PREF_WriteInt("mail.server_type", 1);
  char* profileRules = XP_FileTypePath("", XPFile_MailRules);
  ASSERT_NE(profileRules, nullptr);
  const std::string profile = profileRules;
  std::free(profileRules);
  // Exactly one rule, so a count of 1 later means that this text was read, and 0 that it was not.
  const std::string rules =
      "version=\"6\"\nlogging=\"no\"\nname=\"old\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Mark read\"\n"
      "condition=\" AND (subject,contains,x)\"\n";
  ASSERT_TRUE(cvtest::WriteFile(profile, rules));
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_IMAPHostTable* table = master->ImapHostTable();
  ASSERT_EQ(table->Count(), 2);
  // The inbox is created in the tree when it is missing, so no server has to be connected to list
  // it. A host without a root gives null, which the assertions below catch.
  auto inboxOf = [&](int i) {
    auto* root = static_cast<MSG_IMAPFolderInfoContainer*>(table->HostAt(i)->RootFolder());
    return root ? root->FindOrCreateFolder("INBOX", false) : nullptr;
  };
  ASSERT_NE(inboxOf(0), nullptr);
  ASSERT_NE(inboxOf(1), nullptr);
  auto count = [&](MSG_FolderInfo* folder) {
    MSG_FilterList* list = nullptr;
    // Stays -1 when the list cannot be opened, which keeps a failure apart from an empty list,
    // whose count is 0.
    int32_t n = -1;
    if (MSG_FilterListOpenForFolder(master, folder, filterListMail, &list) == FilterError_Success)
      MSG_FilterListCount(list, &n);
    MSG_FilterListDiscard(list);
    return n;
  };
  const std::string firstFile = dir / "imap/one.example/mailrule";
  EXPECT_EQ(count(inboxOf(0)), 1);  // the profile's list, written to the server's file
  // The server's file exists only because the count above opened the first inbox's list; the copy
  // must match the profile's text byte for byte.
  EXPECT_EQ(cvtest::ReadFile(firstFile), rules);
  EXPECT_EQ(count(inboxOf(1)), 0);  // the second server has none yet
  // From now on the first server's own file is read: the profile's may change.
  ASSERT_TRUE(cvtest::WriteFile(profile, "version=\"6\"\nlogging=\"no\"\n"));
  // The profile now holds no rule, so reading it again would give 0; the 1 can only come from the
  // server's own file.
  EXPECT_EQ(count(inboxOf(0)), 1);
  MSG_FilterList* list = nullptr;
  ASSERT_EQ(MSG_FilterListOpenForFolder(master, inboxOf(1), filterListMail, &list), FilterError_Success);
  MSG_FilterListSetLogging(list, true);
  // This call also frees the list, so there is no discard afterwards as there is in the count
  // helper.
  ASSERT_EQ(MSG_FilterListSaveAndFree(list), FilterError_Success);
  EXPECT_NE(cvtest::ReadFile(dir / "imap/two.example/mailrule").find("logging=\"yes\""), std::string::npos);
  // The second server's change went to its own file and must not have touched the profile's.
  EXPECT_EQ(cvtest::ReadFile(profile), "version=\"6\"\nlogging=\"no\"\n");
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  // Preferences outlive the test within the process, so the server type and the host list are put
  // back for the tests that follow.
  PREF_WriteInt("mail.server_type", 0);
  PREF_ClearUserPref("network.hosts.imap_servers");
  XP_SetFilePrefReader(nullptr);
}

}  // namespace

namespace {

// Addresses the window hook was asked to open. It is reached through a function because the hook
// is a lambda without captures and cannot refer to a local of the test.
std::vector<std::string>& Opened() {
  static std::vector<std::string> opened;
  return opened;
}

TEST(FilterLog, OpensAsAFileAddressInTheWindow) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  cvtest::TempDir dir{"filterlog"};
  panes_test::ProfileDirectory profile{dir.path()};
  FE_WindowOps ops{};
  ops.openURLInContext = [](ViewContext*, URLRecord* url) {
    Opened().push_back(url->address ? url->address : "");
    return 0;
  };
  FE_InstallWindowOps(ops);
  ViewContext context{};
  EXPECT_EQ(MSG_FilterLogOpen(nullptr), FilterError_NullPointer);
  EXPECT_EQ(MSG_FilterLogOpen(&context), FilterError_Success);
  // A single entry also shows that the call with a null context returned its error without opening
  // anything.
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0], "file://" + dir.path() + "/.corvanis-mailfilterlog");
  // A negative result from the window's open hook has to come back to the caller as a file error,
  // where 0 above meant success.
  ops.openURLInContext = [](ViewContext*, URLRecord*) { return -1; };
  FE_InstallWindowOps(ops);
  EXPECT_EQ(MSG_FilterLogOpen(&context), FilterError_FileError);
  // The binary's own loader back, not the table's defaults: later tests of
  // the process load through it.
  scripted_loader::Install();
}

}  // namespace
