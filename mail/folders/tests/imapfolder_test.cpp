// IMAP hosts, folders and discovery without a server: the host's keys in
// the preferences, the table's order and removal, UID sets, what a
// selection deletes and fetches, listings entering the tree, and a fetched
// header landing in the summary with the server's flags.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimaprights.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/imap/imapstate.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "mail/store/xpuint32array.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

// Reads a preference as a string. A key that cannot be read gives "<missing>", which the tests
// tell apart from a key stored as an empty string. The C copy is freed on both paths.
std::string Pref(const std::string& name) {
  char* v = nullptr;
  if (PREF_ReadStringCopy(name.c_str(), &v) != PREF_NOERROR) {
    free(v);
    return "<missing>";
  }
  std::string s = v ? v : "";
  free(v);
  return s;
}

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Gives each test its own directory for the hosts' files. The preference store and the summary
// application live as long as the process, so they are made once, and SetUp resets the keys the
// tests depend on.
class ImapFolderTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"imapfolders"};
  void SetUp() override {
    static bool prefs = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(prefs);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    PREF_WriteString("mail.imap.root_dir", (tmp / "imap").c_str());
    // Hosts named by an earlier test would otherwise still be in the list when the next table is
    // read.
    PREF_WriteString("network.hosts.imap_servers", "");
    // Bit 0x100 says the older single-server settings were already taken over. The test of that
    // takeover sets the value back to 0.
    PREF_WriteInt("mailnews.profile_age", 0x100);
    // Host directories follow "mail.imap.root_dir" only through this.
    XP_SetFilePrefReader(PREF_ReadStringCopy);
  }
  void TearDown() override { XP_SetFilePrefReader(nullptr); }
};

TEST(ImapUidSets, WrittenAsRangesAndReadBack) {
  // The first case is given unsorted: 7, 3, 4, 5, 9, 10 becomes "3:5,7,9:10", so writing sorts
  // first and joins neighbours. Reading back yields ascending keys, hence the comparison with a
  // sorted copy.
  struct Case {
    std::vector<uint32_t> keys;
    const char* text;
  } cases[] = {{{7, 3, 4, 5, 9, 10}, "3:5,7,9:10"}, {{42}, "42"}, {{}, ""}, {{1, 2}, "1:2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MSG_IMAPFolderInfoMail::UidSetString(c.keys), c.text);
    std::vector<uint32_t> sorted = c.keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(MSG_IMAPFolderInfoMail::ParseUidSet(c.text), sorted);
  }
  EXPECT_EQ(MSG_IMAPFolderInfoMail::ParseUidSet("3:5,7"), (std::vector<uint32_t>{3, 4, 5, 7}));
  // A range wider than the folder can hold is refused, never expanded.
  EXPECT_TRUE(MSG_IMAPFolderInfoMail::ParseUidSet("1:4294967295").empty());
  // With a limit of 4, "2,5:9" would give six UIDs and the whole set is refused, the plain 2
  // included. "2,5:7" gives exactly four and passes.
  EXPECT_TRUE(MSG_IMAPFolderInfoMail::ParseUidSet("2,5:9", 4).empty());
  EXPECT_EQ(MSG_IMAPFolderInfoMail::ParseUidSet("2,5:7", 4), (std::vector<uint32_t>{2, 5, 6, 7}));
  // A range that runs backwards yields its first number alone.
  EXPECT_EQ(MSG_IMAPFolderInfoMail::ParseUidSet("9:3"), (std::vector<uint32_t>{9}));
}

TEST(ImapSync, KeysToDeleteAndToFetchFollowTheDeleteModel) {
  // UID 2 is unknown to the server and goes under each model. UID 3 is on both sides and is left
  // alone. UID 5 is known but deleted on the server, so model 1 alone drops it. The last key is
  // -16 as a signed number.
  const std::vector<uint32_t> existing = {2, 3, 5, 0xfffffff0u};
  // UID 6 is new and fetched under each model. UID 7 is new but already deleted, so model 0, which
  // shows deleted messages, is the one that fetches it.
  const std::vector<ImapUidFlags> server = {{3, 0}, {5, kImapDeleted}, {6, 0}, {7, kImapDeleted}};
  struct Case {
    int32_t model;
    std::vector<uint32_t> deleted, fetched;
  } cases[] = {
      // Model 0 keeps \Deleted messages (shown as deleted) and fetches them.
      {0, {2}, {6, 7}},
      // Model 1 drops them; offline-made keys (negative) are never dropped.
      {1, {2, 5}, {6}},
      {2, {2}, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(MSG_IMAPFolderInfoMail::KeysToDelete(existing, server, c.model), c.deleted);
    EXPECT_EQ(MSG_IMAPFolderInfoMail::KeysToFetch(existing, server, c.model), c.fetched);
  }
}

TEST_F(ImapFolderTest, HostKeysAreReadCompletedAndWrittenBack) {
  const std::string k = "mail.imap.server.mx.example:1143.";
  // An empty personal namespace is completed to a pair of quote characters, which is what the
  // accessor and, after WritePrefs, the stored key show.
  PREF_WriteString((k + "namespace.personal").c_str(), "");
  // The missing trailing slash is added while reading, and the corrected value is in the
  // preferences before WritePrefs is called.
  PREF_WriteString((k + "server_sub_directory").c_str(), "mail");
  PREF_WriteString((k + "userName").c_str(), "ann");
  PREF_WriteInt((k + "delete_model").c_str(), 1);
  PREF_WriteBool((k + "remember_password").c_str(), true);
  PREF_WriteString((k + "password").c_str(), "b2JzY3VyZWQ=");
  MSG_IMAPHostTable table(nullptr);
  MSG_IMAPHost* host = MSG_IMAPHost::ReadFromPrefs("mx.example:1143", &table);
  ASSERT_NE(host, nullptr);
  // Host names are matched without regard to case, and the port is part of the name looked up.
  EXPECT_EQ(table.FindHost("MX.example:1143"), host);
  EXPECT_STREQ(host->UserName(), "ann");
  EXPECT_STREQ(host->NamespacePersonal(), "\"\"");
  EXPECT_STREQ(host->ServerSubDirectory(), "mail/");
  EXPECT_EQ(Pref(k + "server_sub_directory"), "mail/");
  EXPECT_TRUE(host->DeleteIsMoveToTrash());
  EXPECT_TRUE(host->CleanupInboxOnExit());
  EXPECT_STREQ(host->Password(), "b2JzY3VyZWQ=");
  EXPECT_EQ(host->Port(), 143);
  EXPECT_EQ(host->BareName(), "mx.example");
  host->WritePrefs();
  EXPECT_EQ(Pref(k + "namespace.personal"), "\"\"");
  // The public namespace was not set here; its key exists afterwards with an empty value, unlike a
  // cleared key, which would read "<missing>".
  EXPECT_EQ(Pref(k + "namespace.public"), "");
  // SetUp emptied this list, so the host was entered in it by the calls above.
  EXPECT_EQ(Pref("network.hosts.imap_servers"), "mx.example:1143");

  // The watcher: a namespace key names no host; turning off
  // remember_password clears the stored password.
  PREF_WriteString((k + "namespace.personal").c_str(), "\"INBOX.\"");
  table.PrefChanged((k + "namespace.personal").c_str());
  // The host keeps its earlier value although the stored key now differs: a change to a namespace
  // key is not taken over by the watcher.
  EXPECT_STREQ(host->NamespacePersonal(), "\"\"");
  PREF_WriteBool((k + "remember_password").c_str(), false);
  table.PrefChanged((k + "remember_password").c_str());
  EXPECT_EQ(Pref(k + "password"), "<missing>");
  EXPECT_FALSE(host->RememberPassword());
  // Setting an empty directory removes the key instead of storing an empty string.
  host->SetServerSubDirectory("");
  EXPECT_EQ(Pref(k + "server_sub_directory"), "<missing>");
}

TEST_F(ImapFolderTest, TableOrderAndRemovalRewriteTheHostList) {
  MSG_IMAPHostTable table(nullptr);
  auto add = [&](const char* name) {
    return table.AddHost(name, false, "u", false, 0, false, true, true, nullptr, nullptr, nullptr, true);
  };
  MSG_IMAPHost* a = add("a");
  MSG_IMAPHost* b = add("b");
  MSG_IMAPHost* c = add("c");
  // The first host is placed right after the second one: a,b,c becomes a,c,b.
  table.ReorderHost(c, a);
  EXPECT_EQ(Pref("network.hosts.imap_servers"), "a,c,b");
  // With null as the host to follow, b goes to the front.
  table.ReorderHost(b, nullptr);
  EXPECT_EQ(Pref("network.hosts.imap_servers"), "b,a,c");
  EXPECT_EQ(table.FindHost("A"), a);

  ASSERT_NE(b->LocalPath(), nullptr);
  // Copied, because the host that owns the path is removed before the directory is checked.
  std::string dir = b->LocalPath();
  // The directory gets a file, so the removal has to cope with one that is not empty.
  ASSERT_EQ(system(("mkdir -p '" + dir + "' && touch '" + dir + "/.INBOX.summary'").c_str()), 0);
  EXPECT_EQ(Pref("mail.imap.server.b.userName"), "u");
  EXPECT_EQ(table.RemoveHost(b), 0);
  EXPECT_EQ(Pref("network.hosts.imap_servers"), "a,c");
  // Removing a host clears its own keys too, so a server added later under the same name does not
  // inherit the old user name.
  EXPECT_EQ(Pref("mail.imap.server.b.userName"), "<missing>");
  EXPECT_FALSE(Exists(dir));
  EXPECT_EQ(table.FindHost("b"), nullptr);
}

TEST_F(ImapFolderTest, ListingsBuildTheServersTree) {
  PREF_WriteString("network.hosts.imap_servers", "one,two");
  // Without subscriptions a discovery lists two levels of a namespace.
  PREF_WriteBool("mail.imap.server.one.using_subscription", false);
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  ASSERT_NE(MSG_BuildImapTree(&table, &root), nullptr);
  ASSERT_EQ(table.Count(), 2);
  // Each server starts with an Inbox, the second one too.
  auto* one = static_cast<MSG_IMAPFolderInfoContainer*>(table.HostAt(0)->RootFolder());
  auto* two = static_cast<MSG_IMAPFolderInfoContainer*>(table.HostAt(1)->RootFolder());
  ASSERT_EQ(two->ChildCount(), 1);
  // With false as second argument this is a pure lookup that gives null for an unknown name. The
  // Inbox is found in either case.
  ASSERT_NE(one->FindOrCreateFolder("inbox", false), nullptr);
  EXPECT_TRUE(one->FindOrCreateFolder("INBOX", false)->FlagWord() & folderflag::kInbox);

  // Plays one answer to a LIST command. The result is 1 for a folder that is new, 0 for one
  // already known and -1 when the host is not in the table. The path is freed right after the
  // call, so the folder needs its own copy of the name.
  auto list = [&](const char* name, uint32_t flags, bool quiet) {
    ImapMailboxSpec spec{};
    spec.path = strdup(name);
    spec.hostName = "one";
    spec.hierarchyDelimiter = '/';
    spec.boxFlags = flags;
    spec.listRecord = 1;
    int r = MSG_ImapMailboxListed(&table, &spec, quiet);
    free(spec.path);
    return r;
  };
  // A deep listing makes its unknown parents as \Noselect folders that
  // stay unshown without a window.
  EXPECT_EQ(list("a/b/c", kImapBoxPersonal, true), 1);
  MSG_IMAPFolderInfoMail* a = one->FindOrCreateFolder("a", false);
  MSG_IMAPFolderInfoMail* ab = one->FindOrCreateFolder("a/b", false);
  MSG_IMAPFolderInfoMail* abc = one->FindOrCreateFolder("a/b/c", false);
  ASSERT_TRUE(a && ab && abc);
  EXPECT_TRUE(a->IsNotShown());
  EXPECT_TRUE(ab->IsNoselect());
  EXPECT_FALSE(abc->IsNoselect());
  EXPECT_EQ(abc->Parent(), ab);
  // The root is at depth 0, the server at 1, a at 2, a/b at 3 and a/b/c at 4.
  EXPECT_EQ(abc->TreeDepth(), 4);
  EXPECT_STREQ(abc->FolderName(), "c");
  EXPECT_TRUE(abc->FlagWord() & folderflag::kImapPersonal);
  // Listed again, a is known: nothing new, and it may be selected now.
  EXPECT_EQ(list("a", 0, false), 0);
  EXPECT_FALSE(a->IsNotShown());
  EXPECT_FALSE(a->IsNoselect());
  // A trailing delimiter asks for its own listing.
  EXPECT_EQ(list("work/", 0, false), 1);
  // The folder is kept under its name without the delimiter.
  MSG_IMAPFolderInfoMail* work = one->FindOrCreateFolder("work", false);
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(work->NeedsListing());
  // A hostile name stays a file in the host's directory, long ones too.
  std::string longName(300, 'x');
  // Both names come from the server but decide a local file name. The first tries to climb out of
  // the directory, and the second, with 300 characters, exceeds the 255 that common file systems
  // allow.
  EXPECT_EQ(list("../../escape", 0, false), 1);
  EXPECT_EQ(list(longName.c_str(), 0, false), 1);
  for (const char* name : {"../../escape", longName.c_str()}) {
    MSG_IMAPFolderInfoMail* f = one->FindOrCreateFolder(name, false);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(std::string(f->Path()).find("/.."), std::string::npos) << f->Path();
  }
  EXPECT_FALSE(Exists(tmp / "escape"));
  // An unknown host is ignored.
  ImapMailboxSpec stranger{};
  stranger.path = strdup("x");
  stranger.hostName = "three";
  EXPECT_EQ(MSG_ImapMailboxListed(&table, &stranger, false), -1);
  free(stranger.path);

  // The end of a discovery in which only a/b/c and INBOX were listed: a
  // and a/b stay for their listed child, work waits for its own listing,
  // a folder made offline stays, a/b/c/d lies deeper than a listing
  // goes, and the unlisted rest goes.
  EXPECT_EQ(list("old", 0, false), 1);
  EXPECT_EQ(list("a/b/c/d", 0, false), 1);
  EXPECT_EQ(list("offline", 0, false), 1);
  MSG_IMAPFolderInfoMail* offline = one->FindOrCreateFolder("offline", false);
  offline->SetSummaryFolderFlags(offline->SummaryFolderFlags() | imapsummary::kCreatedOffline);
  // Copied while the folder exists; the path is used after the folder has been removed.
  std::string oldPath = one->FindOrCreateFolder("old", false)->Path();
  // Starts a new discovery by taking back the marks of the earlier listings. Without it the
  // folders listed above would still count as verified and nothing would be stale.
  one->ClearVerified();
  EXPECT_EQ(list("a/b/c", kImapBoxPersonal, false), 0);
  EXPECT_EQ(list("INBOX", 0, false), 0);
  // old, ".." (with "../../escape") and the long name.
  EXPECT_EQ(MSG_RemoveStaleImapFolders(one), 3);
  for (const char* kept : {"a", "a/b", "a/b/c", "a/b/c/d", "work", "offline", "INBOX"})
    EXPECT_NE(one->FindOrCreateFolder(kept, false), nullptr) << kept;
  EXPECT_EQ(one->FindOrCreateFolder("old", false), nullptr);
  char* oldSummary = XP_FileTypePath(oldPath.c_str(), XPFile_MailSummary);
  // Removing a folder takes its summary file along, not just its place in the tree.
  EXPECT_FALSE(Exists(oldSummary));
  free(oldSummary);

  // A rename on the server: in place the names follow down the subtree;
  // to another parent the folder is listed anew there.
  EXPECT_EQ(MSG_ImapMailboxRenamed(&table, "one", "a/b", "a/z"), 0);
  // A rename in place keeps the folder objects, so the pointers ab and abc stay valid and the
  // child is found under its new full name.
  EXPECT_EQ(one->FindOrCreateFolder("a/z/c", false), abc);
  EXPECT_STREQ(ab->FolderName(), "z");
  // Here the parent changes from the server to a. The pointer work is not used after this; the
  // folder is looked up again by its new name.
  EXPECT_EQ(MSG_ImapMailboxRenamed(&table, "one", "work", "a/work"), 0);
  EXPECT_EQ(one->FindOrCreateFolder("work", false), nullptr);
  ASSERT_NE(one->FindOrCreateFolder("a/work", false), nullptr);
  EXPECT_EQ(one->FindOrCreateFolder("a/work", false)->Parent(), a);
  // An old name that is not in the tree is reported as -1.
  EXPECT_EQ(MSG_ImapMailboxRenamed(&table, "one", "nothing", "x"), -1);

  // The online names and delimiters come back from the summaries.
  std::string abcPath = abc->Path();
  // A second object over the same path, which is told neither name nor delimiter. Both can come
  // from nothing but the summary file, and the name is already the one given by the rename.
  MSG_IMAPFolderInfoMail again(strdup(abcPath.c_str()), 4, 0, table.HostAt(0));
  EXPECT_STREQ(again.OnlineName(), "a/z/c");
  EXPECT_EQ(again.DelimiterChar(), '/');
  // Detached before they are deleted, since root lives until the end of the test and must not be
  // left pointing to them.
  root.DetachChild(one);
  root.DetachChild(two);
  delete one;
  delete two;
}

TEST_F(ImapFolderTest, ASelectionDropsGoneMessagesAndFetchedHeadersTakeTheServersFlags) {
  PREF_WriteString("network.hosts.imap_servers", "srv");
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  auto* container = MSG_BuildImapTree(&table, &root);
  ASSERT_NE(container, nullptr);
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);

  TImapFlagAndUidState flags(10);
  flags.AddUidFlags(4, kImapSeen | kImapFlagged);
  flags.AddUidFlags(9, 0);
  ImapMailboxSpec spec{};
  spec.uidValidity = 77;
  // The spec merely points to the flags, so they must stay alive for the calls that use it.
  spec.flagState = &flags;
  spec.statusRecord = 1;
  // The answer is the list of UIDs whose headers must be fetched. The summary is still empty, so
  // that is both of them.
  EXPECT_EQ(inbox->UpdateMailboxState(&spec), (std::vector<uint32_t>{4, 9}));
  // The header text carries no flags. Those of UID 4 are taken from the state handed over at the
  // selection, so UpdateMailboxState has to come before the fetched headers. The next header ends
  // its line with a bare line feed and is accepted as well.
  EXPECT_EQ(inbox->AddFetchedHeader(4, 120, "From: a@x.org\r\nSubject: four\r\n\r\n"), 0);
  EXPECT_EQ(inbox->AddFetchedHeader(9, 80, "Subject: nine\n"), 0);

  // Reads the summary as sorted pairs of key and flags, masked to read and marked. A key without a
  // header shows as 0xdead, which no masked value can equal. Headers are released and the summary
  // closed before returning, so the next update does not meet it held open here.
  auto snapshot = [&] {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    ImapMailDB* db = inbox->OpenImapSummary(false);
    if (!db) return out;
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    for (uint32_t i = 0; i < keys.Count(); ++i) {
      MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(i));
      out.push_back({keys.Item(i), h ? h->FlagBits() & (msgflag::kRead | msgflag::kMarked) : 0xdead});
      if (h) h->release();
    }
    db->Close(false);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(snapshot(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, msgflag::kRead | msgflag::kMarked}, {9, 0}}));

  // Next selection: 4 is gone, 9 was read elsewhere, nothing new to fetch.
  TImapFlagAndUidState later(10);
  later.AddUidFlags(9, kImapSeen);
  spec.flagState = &later;
  // UID 4 is missing from the new state and is dropped. UID 9 is already in the summary, so its
  // read flag is taken over without fetching the header again.
  EXPECT_TRUE(inbox->UpdateMailboxState(&spec).empty());
  EXPECT_EQ(snapshot(), (std::vector<std::pair<uint32_t, uint32_t>>{{9, msgflag::kRead}}));

  // A STATUS answer beyond the summary's counts gives the pending counts.
  inbox->UpdateStatusCounts(12, 3);
  inbox->LoadCounts(true);
  EXPECT_EQ(inbox->PendingTotal(), 11);
  EXPECT_EQ(inbox->PendingUnread(), 3);

  // Another UID validity: the old messages go and every UID is fetched.
  spec.uidValidity = 78;
  // UIDs mean nothing once the validity changes. The 9 in the summary is not the server's 9 any
  // more, so it has to be fetched although the key looks known.
  EXPECT_EQ(inbox->UpdateMailboxState(&spec), (std::vector<uint32_t>{9}));
  EXPECT_TRUE(snapshot().empty());
  root.DetachChild(container);
  delete container;
}

// Headers fetched by sequence number for a cacheless view take the rows of
// their messages, in the order answered, instead of coming at its end; once
// the fetch is over, headers come at the end again.
TEST_F(ImapFolderTest, FetchedHeadersFillACachelessViewsRowsInOrder) {
  PREF_WriteString("network.hosts.imap_servers", "srv");
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  auto* container = MSG_BuildImapTree(&table, &root);
  ASSERT_NE(container, nullptr);
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);
  ImapMailDB* db = inbox->OpenImapSummary(true);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetFolder(), inbox);
  // Raises the message count without adding a header, which gives the view 30 rows with nothing
  // known about them.
  db->GetFolderInfoRecord()->AddMessages(30);
  // Static, because the callback below captures nothing and could not reach locals of the test.
  // Both are set afresh before use.
  static MSG_IMAPFolderInfoMail* gInbox;
  static std::vector<std::pair<int32_t, int32_t>> gWindows;
  gInbox = inbox;
  gWindows.clear();
  // Takes the place of a server connection: it notes the window asked for, tells the folder which
  // view to fill from which message, and answers true to say that the fetch is under way.
  MSG_SetCachelessFetch([](void* folder, CachelessView* view, int32_t first, int32_t last) {
    if (folder != gInbox) return false;
    gWindows.push_back({first, last});
    gInbox->StartCachelessFill(view, first);
    return true;
  });
  MessageDBView* opened = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db, 7, &opened, true), 0u);
  auto* view = static_cast<CachelessView*>(opened);
  ASSERT_EQ(view->Size(), 30);
  MessageLine lines[3];
  int32_t filled = 0;
  // Rows count from 0 and sequence numbers from 1, so row 10 is message 11. The window runs on to
  // 21, past the three rows requested.
  ASSERT_EQ(view->GetMessageLines(10, 3, lines, &filled), 0u);
  ASSERT_EQ(gWindows, (std::vector<std::pair<int32_t, int32_t>>{{11, 21}}));
  EXPECT_EQ(inbox->AddFetchedHeader(50, 40, "Subject: eleven\r\n\r\n"), 0);
  EXPECT_EQ(inbox->AddFetchedHeader(51, 40, "Subject: twelve\r\n\r\n"), 0);
  // Still 30: the two headers took rows 10 and 11 instead of being appended.
  EXPECT_EQ(view->Size(), 30);
  EXPECT_EQ(view->KeyAt(10), 50u);
  EXPECT_EQ(view->KeyAt(11), 51u);
  // Row 12 lies in the requested window but has no answer yet, so it is marked as being fetched.
  EXPECT_EQ(view->KeyAt(12), CachelessView::kFetchingRow);
  inbox->EndCachelessFill(view);
  // Given the same window as the request. Row 12, which got no header, goes from being fetched
  // back to unknown.
  CachelessView::FetchEnded(view, 11, 21);
  EXPECT_EQ(view->KeyAt(12), CachelessView::kUnknownRow);
  // Asks for the two filled rows alone; row 12 is unknown again.
  ASSERT_EQ(view->GetMessageLines(10, 2, lines, &filled), 0u);
  EXPECT_STREQ(lines[0].subject, "eleven");
  EXPECT_STREQ(lines[1].subject, "twelve");
  // New mail after the fetch: at the end.
  EXPECT_EQ(inbox->AddFetchedHeader(60, 40, "Subject: new\r\n\r\n"), 0);
  EXPECT_EQ(view->Size(), 31);
  EXPECT_EQ(view->KeyAt(30), 60u);
  // The hook outlives the test and compares with a pointer to the Inbox, which is deleted below,
  // so it is taken out first. Then the view is closed before the summary it reads, and the summary
  // before its folder goes.
  MSG_SetCachelessFetch(nullptr);
  view->Close();
  db->Close(true);
  root.DetachChild(container);
  delete container;
}

// What a fresh connection reads back of the flags kept on the server: a
// forward, and whether a return receipt is still to be sent.
TEST_F(ImapFolderTest, FetchedHeadersKeepForwardsAndAnsweredReceiptsFromTheServer) {
  PREF_WriteString("network.hosts.imap_servers", "srv");
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  auto* container = MSG_BuildImapTree(&table, &root);
  ASSERT_NE(container, nullptr);
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);
  // The other flag bits, such as read, are masked out, so a case states nothing but forwards and
  // receipts.
  const uint32_t kWatched = msgflag::kForwarded | msgflag::kReceiptWanted | msgflag::kReceiptSent;
  // Each row gives the keywords the server can store, the flags it reports for the message, and
  // the bits expected in the summary. Where receipts cannot be recorded on the server, whether the
  // message is recent decides: a recent one still wants its receipt, while one seen before is left
  // alone, so that no second receipt is asked for.
  const struct {
    const char* name;
    uint16_t userFlags, server;
    uint32_t want;
  } cases[] = {
      {"forwarded", kImapSupportsForwarded, kImapSeen | kImapForwarded, msgflag::kForwarded},
      {"receipt sent", 0xE000, kImapMdnSent, msgflag::kReceiptSent},
      {"receipt pending", 0xE000, 0, msgflag::kReceiptWanted},
      {"no keywords, seen before", 0, 0, 0},
      {"no keywords, recent", 0, kImapRecent, msgflag::kReceiptWanted},
  };
  // A new UID for each case makes its header a fresh one. The state lists that UID alone, so the
  // message of the case before is dropped.
  uint32_t uid = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImapFlagAndUidState flags(4, c.userFlags);
    flags.AddUidFlags(uid, c.server);
    ImapMailboxSpec spec{};
    spec.uidValidity = 77;
    spec.flagState = &flags;
    spec.statusRecord = 1;
    inbox->UpdateMailboxState(&spec);
    // The header asks for a receipt in each case, so differences in the result come from the
    // server's keywords and flags.
    ASSERT_EQ(
        inbox->AddFetchedHeader(uid, 90, "From: a@x.org\r\nSubject: s\r\nDisposition-Notification-To: a@x.org\r\n\r\n"),
        0);
    ImapMailDB* db = inbox->OpenImapSummary(false);
    ASSERT_NE(db, nullptr);
    MailMessageHdr* h = db->GetMailHdrForKey(uid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->FlagBits() & kWatched, c.want);
    h->release();
    db->Close(false);
    ++uid;
  }
  root.DetachChild(container);
  delete container;
}

TEST_F(ImapFolderTest, RightsDecideWhatTheUserMayDoAndAreCachedInTheSummary) {
  PREF_WriteString("network.hosts.imap_servers", "acl");
  PREF_WriteString("mail.imap.server.acl.userName", "me");
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  auto* container = MSG_BuildImapTree(&table, &root);
  ASSERT_NE(container, nullptr);
  // This record of the host is kept outside the table and the tree. It is torn down at the end of
  // the test, or the namespace would still be there for later ones.
  IMAP_HostInfoAddNamespace("acl", new ImapNamespaceEntry(kImapNamespaceOtherUsers, "users/", '/', false));
  auto list = [&](const char* name, uint32_t flags, char delimiter) {
    ImapMailboxSpec spec{};
    spec.path = strdup(name);
    spec.hostName = "acl";
    spec.hierarchyDelimiter = delimiter;
    spec.boxFlags = flags;
    spec.listRecord = 1;
    MSG_ImapMailboxListed(&table, &spec, false);
    free(spec.path);
    return container->FindOrCreateFolder(name, false);
  };
  MSG_IMAPFolderInfoMail* mine = list("work", kImapBoxPersonal, '/');
  MSG_IMAPFolderInfoMail* piped = list("pipes", kImapBoxPersonal, '|');
  ASSERT_TRUE(mine && piped);
  // Nothing known: everything the list flags allow.
  EXPECT_TRUE(mine->MayCreateSubfolder());
  // The two folders were listed with the same flags and differ in the delimiter alone: a '|' rules
  // out subfolders.
  EXPECT_FALSE(piped->MayCreateSubfolder());
  // Until the server has sent rights the folder is treated as fully open, and ShouldFetchACL keeps
  // asking for them.
  EXPECT_EQ(mine->RightsText(), "Full Control");
  EXPECT_TRUE(mine->ShouldFetchACL());

  // Null stands for the user of this host. One answer is enough to replace the open default and to
  // end the need to fetch.
  mine->SetRightsForUser(nullptr, "lr");
  EXPECT_FALSE(mine->ShouldFetchACL());
  // The mask selects the bits that cache the rights. Of "lr" a single bit, 0x800, is set, and
  // reading the cache back further down gives "r": lookup is not kept there.
  EXPECT_EQ(mine->SummaryFolderFlags() & 0x7f800, 0x800u);
  EXPECT_EQ(mine->RightsText(), "Read, Lookup");
  EXPECT_FALSE(mine->MayInsertMessages());
  EXPECT_TRUE(mine->MayReadMessages());
  EXPECT_FALSE(mine->Rights()->IsShared());
  // Another user's rights make it shared and leave the cache alone.
  mine->SetRightsForUser("bob", "lrswipcda");
  EXPECT_EQ(mine->SummaryFolderFlags() & 0x7f800, 0x800u);
  // Carries the sharing found in the rights table over to the folder's flag word and to the flags
  // in the summary.
  mine->RefreshSharedFlag();
  EXPECT_TRUE(mine->FlagWord() & folderflag::kImapShared);
  EXPECT_TRUE(mine->SummaryFolderFlags() & imapsummary::kShared);
  // The type follows the namespace and not the sharing, so a personal folder that bob may use is
  // still personal, and its owner is the host's user name.
  EXPECT_EQ(mine->FolderTypeName(), "Personal Folder");
  EXPECT_EQ(mine->OwnerUserName(), "me");
  // The cached rights come back for a new table.
  mine->ResetRights();
  EXPECT_STREQ(mine->Rights()->RightsOf(nullptr), "r");

  // The namespace prefix "users/" is cut off first. The next part, "ann", is the owner, and what
  // remains, "notes", is the name shown within the namespace.
  MSG_IMAPFolderInfoMail* theirs = list("users/ann/notes", kImapBoxOtherUser, '/');
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->OwnerUserName(), "ann");
  EXPECT_EQ(theirs->NameInNamespace(), "notes");
  EXPECT_EQ(theirs->FolderTypeDescription(), "This is a mail folder shared by the user 'ann'.");
  root.DetachChild(container);
  delete container;
  IMAP_HostInfoDestroyAll();
}

TEST_F(ImapFolderTest, TheSingleServerOfOlderSettingsBecomesAHostOnce) {
  // Takes back the bit set in SetUp, without which the older settings would be left alone.
  PREF_WriteInt("mailnews.profile_age", 0);
  PREF_WriteString("network.hosts.pop_server", "legacy");
  PREF_WriteString("mail.pop_name", "old");
  PREF_WriteString("mail.imap.server_sub_directory", "mail");
  PREF_WriteBool("mail.imap.delete_is_move_to_trash", true);
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  auto* container = MSG_BuildImapTree(&table, &root);
  ASSERT_NE(container, nullptr);
  // The old incoming server becomes the one IMAP host, and its old user name and settings become
  // that host's keys.
  EXPECT_EQ(Pref("network.hosts.imap_servers"), "legacy");
  MSG_IMAPHost* host = table.FindHost("legacy");
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host->UserName(), "old");
  EXPECT_FALSE(host->UsingSubscription());
  EXPECT_STREQ(host->ServerSubDirectory(), "mail/");
  // The old yes-or-no setting turns into delete model 1, the model that moves messages to the
  // trash.
  EXPECT_EQ(host->DeleteModel(), 1);
  int32_t age = 0;
  PREF_ReadInt("mailnews.profile_age", &age);
  // The bit is set once the takeover is done, so that building the tree again does not repeat it.
  EXPECT_TRUE(age & 0x100);
  root.DetachChild(container);
  delete container;
  // Preferences last for the whole process, so the old keys are removed before other tests can
  // read them.
  PREF_ClearUserPref("network.hosts.pop_server");
  PREF_ClearUserPref("mail.imap.server_sub_directory");
  PREF_ClearUserPref("mail.imap.delete_is_move_to_trash");
}

}  // namespace

namespace {

TEST_F(ImapFolderTest, CopiesBetweenFoldersOfOneServerRunAsTheServersCopyAndFollowItsResults) {
  PREF_WriteString("network.hosts.imap_servers", "srv");
  MSG_IMAPHostTable table(nullptr);
  MSG_FolderInfoMail root(strdup((tmp / "root").c_str()), 0, 0);
  auto* container = MSG_BuildImapTree(&table, &root);
  ASSERT_NE(container, nullptr);
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  MSG_IMAPFolderInfoMail* archive = container->FindOrCreateFolder("Archive", true);
  ASSERT_TRUE(inbox && archive);
  // No listing has given these folders a delimiter. Two different ones show that the URL writes
  // each folder with its own: "/INBOX" but ".Archive".
  inbox->SetDelimiter('/');
  archive->SetDelimiter('.');
  // Brings the Inbox back to messages 3, 4, 5 and 9, none marked deleted, because the moves of
  // earlier cases drop or mark some. A header added again for a message still present does not
  // make a second one, as the expected lists show.
  auto fill = [&] {
    TImapFlagAndUidState flags(10);
    for (uint32_t uid : {3u, 4u, 5u, 9u}) flags.AddUidFlags(uid, 0);
    ImapMailboxSpec spec{};
    spec.uidValidity = 7;
    spec.flagState = &flags;
    inbox->UpdateMailboxState(&spec);
    for (uint32_t uid : {3u, 4u, 5u, 9u})
      inbox->AddFetchedHeader(uid, 40, "Subject: s\r\nMessage-ID: <m" + std::to_string(uid) + "@x>\r\n\r\n");
  };
  // Sorted before it is returned, so the comparison does not hang on the order in which the
  // summary lists its keys.
  auto keysLeft = [&] {
    std::vector<std::pair<uint32_t, bool>> out;  // key, marked deleted
    ImapMailDB* db = inbox->OpenImapSummary(false);
    if (!db) return out;
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    for (uint32_t i = 0; i < keys.Count(); ++i) {
      MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(i));
      out.push_back({keys.Item(i), h && (h->FlagBits() & msgflag::kImapDeleted)});
      if (h) h->release();
    }
    db->Close(false);
    std::sort(out.begin(), out.end());
    return out;
  };
  using Left = std::vector<std::pair<uint32_t, bool>>;

  struct Case {
    bool move;
    int32_t model;
    std::vector<int32_t> results;  // the server's, in order
    std::vector<int> steps;        // what each step answers
    Left left;
  };
  // Result 1 means copied, 2 copy failed, 3 sources deleted and 4 deletion failed. A step answers
  // 0 to go on, 101 when finished, or a negative error. A move thus needs 1 and then 3, a plain
  // copy just 1. After a failure the sources stay unmarked, and model 0 marks moved messages where
  // model 1 drops them.
  const Case cases[] = {
      {true, 1, {1, 3}, {0, 101}, {{3, false}}},
      {true, 0, {1, 3}, {0, 101}, {{3, false}, {4, true}, {5, true}, {9, true}}},
      {false, 1, {1}, {101}, {{3, false}, {4, false}, {5, false}, {9, false}}},
      {true, 1, {2}, {-448}, {{3, false}, {4, false}, {5, false}, {9, false}}},
      {true, 1, {1, 4}, {0, -449}, {{3, false}, {4, false}, {5, false}, {9, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.move) + " model " + std::to_string(c.model) + " " + std::to_string(c.results[0]));
    fill();
    inbox->Host()->SetDeleteModelValue(c.model);
    CopyState state;
    state.source = inbox;
    state.destination = archive;
    state.isMove = c.move;
    // Appended out of order on purpose. The URL sorts and joins the keys to "4:5,9", while the
    // Message-IDs keep the order in which the keys were given.
    for (uint32_t key : {9u, 4u, 5u}) state.keys.Append(key);
    ASSERT_EQ(inbox->CopyBegin(&state), 0);
    EXPECT_EQ(state.imapUrl,
              std::string("IMAP://srv?") + (c.move ? "onlinemove" : "onlinecopy") + ">UID>/INBOX>4:5,9>.Archive");
    EXPECT_EQ(state.messageIds, (std::vector<std::string>{"m9@x", "m4@x", "m5@x"}));
    EXPECT_EQ(inbox->CopyStep(&state), 0);  // nothing from the server yet
    for (size_t i = 0; i < c.results.size(); ++i) {
      state.copyResult = c.results[i];
      EXPECT_EQ(inbox->CopyStep(&state), c.steps[i]) << i;
    }
    // Checked before CopyEnd: the steps change the source summary, and CopyEnd follows to give
    // back the lock on the destination, after failed copies too.
    EXPECT_EQ(keysLeft(), c.left);
    inbox->CopyEnd(&state);
    EXPECT_FALSE(archive->HoldsCopyLock(inbox));
  }

  // Of two messages with one Message-ID the later copy is found; a
  // Message-ID the folder lacks finds nothing at all.
  fill();
  inbox->AddFetchedHeader(12, 40, "Subject: again\r\nMessage-ID: <m4@x>\r\n\r\n");
  EXPECT_EQ(inbox->KeysOfMessageIds({"m5@x", "m4@x"}), (std::vector<uint32_t>{5, 12}));
  EXPECT_TRUE(inbox->KeysOfMessageIds({"m5@x", "gone@x"}).empty());
  // An empty Message-ID matches nothing, so messages that lack the header are not picked up by
  // accident.
  EXPECT_TRUE(inbox->KeysOfMessageIds({""}).empty());

  // A local folder takes copies, which the server sends to be written
  // there; one that did not arrive fails the copy. A move into it is the
  // server's copy too (its sources are deleted by a later command), so a
  // finished step leaves the source summary as it was.
  MSG_FolderInfoMail local(strdup((tmp / "local").c_str()), 2, folderflag::kMail);
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    for (bool allArrived : {false, true}) {
      CopyState intoLocal;
      intoLocal.source = inbox;
      intoLocal.destination = &local;
      intoLocal.isMove = move;
      intoLocal.keys.Append(4);
      intoLocal.keys.Append(5);
      ASSERT_EQ(inbox->CopyBegin(&intoLocal), 0);
      EXPECT_EQ(intoLocal.imapUrl, "IMAP://srv?onlinetoofflinecopy>UID>/INBOX>4:5>^OFFLINEFOLDER");
      // Each new key stands for one message written to the local folder. With two keys asked for
      // and one written, the step fails with -448 even though the server reported the copy as
      // done.
      intoLocal.newKeys.Append(1);
      if (allArrived) intoLocal.newKeys.Append(2);
      intoLocal.copyResult = 1;
      EXPECT_EQ(inbox->CopyStep(&intoLocal), allArrived ? 101 : -448);
      // Five are the four messages from fill and the later copy with UID 12.
      EXPECT_EQ(keysLeft().size(), 5u);
      inbox->CopyEnd(&intoLocal);
    }
  }
  XPUint32Array four;
  four.Append(4);
  // The immediate form of the copy refuses a move between two IMAP folders, and the source must
  // then still hold all its messages.
  EXPECT_NE(MSG_CopyMessagesNow(inbox, archive, four, true, nullptr), 0);
  EXPECT_EQ(keysLeft().size(), 5u);
  root.DetachChild(container);
  delete container;
}

}  // namespace
