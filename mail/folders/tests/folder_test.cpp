// The folder tree over a real mail directory: discovery and flags, order,
// names, renames with their files, and copying messages between folders.
#include <gtest/gtest.h>
#include "mail/folders/tests/mailbox_fixture.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The keys of the folder's summary.
void ListKeys(MSG_FolderInfoMail* folder, XPUint32Array* keys) {
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(folder->Path(), false, &db, false) != 0 || !db) return;
  db->ListAllKeys(keys);
  db->Close(false);
}

std::vector<std::string> Names(MSG_FolderInfo* f) {
  std::vector<std::string> out;
  for (int i = 0; i < f->ChildCount(); ++i) out.push_back(f->ChildAt(i)->FolderName());
  return out;
}

class FolderTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"folders"};
  std::string dir = tmp / "Mail";
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    mkdir(dir.c_str(), 0700);
  }
};

TEST_F(FolderTest, ScanFindsFoldersAndFlags) {
  for (const char* f : {"Inbox", "Trash", "Unsent Messages", "apple", "Banana", "Work", "rules.dat", "RULES.DAT",
                        "#draft", ".hidden", "notes~"})
    WriteFile(dir + "/" + f, "");
  mkdir((dir + "/misc").c_str(), 0700);
  mkdir((dir + "/x.SBD").c_str(), 0700);
  mkdir((dir + "/Work.sbd").c_str(), 0700);
  WriteFile(dir + "/Work.sbd/a", "");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->BestDisplayName(), "Local Mail");
  EXPECT_EQ(Names(root),
            (std::vector<std::string>{"Inbox", "Unsent Messages", "Trash", "apple", "Banana", "misc", "Work"}));
  struct Want {
    const char* name;
    uint32_t flags;
  } wants[] = {{"Inbox", 0x1004}, {"Trash", 0x104}, {"Unsent Messages", 0x804},
               {"misc", 0x1c},    {"apple", 0x4},   {"Work", 0x1c}};
  for (const Want& w : wants) {
    MSG_FolderInfo* f = root->ChildByName(w.name);
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(f->FlagWord(), w.flags) << w.name;
  }
  EXPECT_EQ(root->ChildByName("inbox"), root->ChildByName("Inbox"));
  MSG_FolderInfo* work = root->ChildByName("Work");
  ASSERT_EQ(work->ChildCount(), 1);
  EXPECT_EQ(std::string(work->ChildAt(0)->AsMailFolder()->Path()), dir + "/Work.sbd/a");
  EXPECT_EQ(work->ChildAt(0)->TreeDepth(), 3);

  // Flags move folders among their siblings; repeated changes do nothing.
  MSG_FolderInfo* banana = root->ChildByName("Banana");
  EXPECT_NE(banana->AddFlagBits(0x400), 0u);
  EXPECT_EQ(Names(root)[2], "Banana");  // Drafts after the queue, before Trash
  EXPECT_EQ(banana->AddFlagBits(0x400), banana->FlagWord());
  banana->ClearFlagBits(0x400);
  EXPECT_EQ(banana->ClearFlagBits(0x400), 0u);
  EXPECT_EQ(Names(root)[4], "Banana");

  MSG_FolderInfo* found[2] = {};
  EXPECT_EQ(root->GatherByFlags(0x4, found, 1), 1);
  EXPECT_EQ(root->GatherByFlags(0x1000, nullptr, 0), 1);
  MSG_FolderWalker walker(root);
  std::vector<std::string> order;
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) order.push_back(f->FolderName());
  EXPECT_EQ(order.size(), 9u);
  EXPECT_EQ(order[0], "Local Mail");
  EXPECT_EQ(order.back(), "a");

  // Removing the last child clears the subfolder bits.
  MSG_FolderInfo* a = work->ChildAt(0);
  work->DetachChild(a);
  delete a;
  EXPECT_EQ(work->FlagWord() & 0x18, 0u);
  delete root;
}

TEST_F(FolderTest, NamesForFiles) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"Plain folder name of forty characters..", "Plain folder name of forty characters.."},
               {"a\x01z", "a_z"},
               {"x/y", "x_y"},
               {".hidden", "_hidden"},
               {"..", "__"},
               {".", "_"}};
  for (const Case& c : cases) {
    char* file = MSG_FolderInfoMail::MakeSafeFileName(c.name, dir.c_str());
    EXPECT_STREQ(file, c.file) << c.name;
    free(file);
  }
  std::string longName(400, 'n');
  char* file = MSG_FolderInfoMail::MakeSafeFileName(longName.c_str(), dir.c_str());
  EXPECT_EQ(strlen(file), 246u);
  free(file);

  WriteFile(dir + "/Folder0", "");
  WriteFile(dir + "/Folder1", "");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  char* free1 = root->FreeChildName("Folder", nullptr);
  EXPECT_STREQ(free1, "Folder2");
  free(free1);
  MSG_FolderInfo* made = nullptr;
  int position = -1;
  ASSERT_EQ(root->MakeChildFolder("New", &made, &position), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(root->ChildAt(position), made);
  EXPECT_TRUE(Exists(dir + "/New"));
  EXPECT_TRUE(Exists(dir + "/.New.summary"));
  struct stat st;
  stat((dir + "/New").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A name whose summary is there already moves aside; a mailbox file of
  // the name without a summary is a folder that exists.
  ASSERT_EQ(root->MakeChildFolder("New", &made, &position), 0);
  EXPECT_STREQ(made->AsMailFolder()->Path(), (dir + "/NAA").c_str());
  WriteFile(dir + "/Other", "");
  EXPECT_EQ(root->MakeChildFolder("Other", &made, &position), kMsgErrFolderExists);
  delete root;
}

TEST_F(FolderTest, RenameMovesMailboxSummaryAndDirectory) {
  MakeMailbox(dir + "/Work", 1);
  mkdir((dir + "/Work.sbd").c_str(), 0700);
  MakeMailbox(dir + "/Work.sbd/a", 1);
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  MSG_FolderInfo* work = root->ChildByName("Work");
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(work->RenameFolder("Jobs"), 0);
  EXPECT_STREQ(work->FolderName(), "Jobs");
  EXPECT_TRUE(Exists(dir + "/Jobs"));
  EXPECT_TRUE(Exists(dir + "/.Jobs.summary"));
  EXPECT_TRUE(Exists(dir + "/Jobs.sbd/a"));
  EXPECT_FALSE(Exists(dir + "/Work"));
  EXPECT_FALSE(Exists(dir + "/.Work.summary"));
  EXPECT_EQ(std::string(work->ChildAt(0)->AsMailFolder()->Path()), dir + "/Jobs.sbd/a");
  MailDB* db = nullptr;
  EXPECT_EQ(MailDB::OpenSummary((dir + "/Jobs").c_str(), false, &db, false), 0u);  // still valid
  if (db) db->Close(true);
  delete root;
}

std::vector<int32_t> gPercents;
void Percent(ViewContext*, int32_t p) { gPercents.push_back(p); }

TEST_F(FolderTest, CopyAndMoveMessages) {
  MakeMailbox(dir + "/Inbox", 4);
  MakeMailbox(dir + "/Archive", 1);
  const std::string inboxBefore = ReadFile(dir + "/Inbox");
  const std::string archiveBefore = ReadFile(dir + "/Archive");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  auto* inbox = root->ChildByName("Inbox")->AsMailFolder();
  auto* archive = root->ChildByName("Archive")->AsMailFolder();
  XPUint32Array keys;
  ListKeys(inbox, &keys);
  ASSERT_EQ(keys.Count(), 4u);

  ViewContextOps ops{};
  ops.setProgressPercent = Percent;
  ViewContext context{};
  context.ops = &ops;
  gPercents.clear();
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, keys, false, &context), 0);
  EXPECT_EQ(gPercents, (std::vector<int32_t>{25, 50, 75, 100}));
  EXPECT_EQ(ReadFile(dir + "/Archive"), archiveBefore + inboxBefore);
  EXPECT_EQ(ReadFile(dir + "/Inbox"), inboxBefore);  // a copy leaves the source alone
  MailDB* dst = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(archive->Path(), false, &dst, false), 0u);
  EXPECT_EQ(dst->GetFolderInfoRecord()->MessageCount(), 5);
  EXPECT_TRUE(dst->ContainsKey(static_cast<MessageKey>(archiveBefore.size())));
  dst->Close(true);

  // A move marks the source messages expunged once the copy is safe.
  XPUint32Array two;
  two.Append(keys.Item(1));
  two.Append(keys.Item(2));
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, two, true, nullptr), 0);
  MailDB* src = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(inbox->Path(), false, &src, false), 0u);
  EXPECT_FALSE(src->ContainsKey(keys.Item(1)));
  EXPECT_TRUE(src->ContainsKey(keys.Item(3)));
  src->Close(true);
  // Expunged, with the "none given" priority 1 the summary stores.
  EXPECT_NE(ReadFile(dir + "/Inbox").find("X-Vellumo-Status: 2008"), std::string::npos);

  EXPECT_EQ(inbox->CheckCopyDestination(inbox), kMsgErrSameFolder);
  delete root;
}

// A folder file cut inside its last line (a write that ended early, a file
// another program left without its last line end): messages copied, moved
// or fetched into it begin lines of their own, so a summary built again
// from the file still finds every one.
TEST_F(FolderTest, MessagesAppendedToACutFolderStayMessagesOfTheirOwn) {
  MakeMailbox(dir + "/Inbox", 2);
  WriteFile(dir + "/Archive", "From - Mon Jan  2 10:00:00 2006\nSubject: cut\n\nthe line is cu");
  BuildMailboxSummary(dir + "/Archive");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  auto* inbox = root->ChildByName("Inbox")->AsMailFolder();
  auto* archive = root->ChildByName("Archive")->AsMailFolder();
  XPUint32Array keys;
  ListKeys(inbox, &keys);
  ASSERT_EQ(keys.Count(), 2u);
  XPUint32Array first;
  first.Append(keys.Item(0));
  ASSERT_EQ(MSG_CopyMessagesNow(inbox, archive, first, false, nullptr), 0);
  WriteFile(dir + "/Cut", "From - Mon Jan  2 10:00:00 2006\nSubject: cut\n\nthe line is cu");
  BuildMailboxSummary(dir + "/Cut");
  delete root;
  root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_GE(root->ChildByName("Cut")->AsMailFolder()->AppendFetchedMessage("Subject: fetched\r\n\r\nbody\r\n", true),
            0);
  delete root;

  for (const char* name : {"Archive", "Cut"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    MailDB* kept = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &kept, false), 0u);
    EXPECT_EQ(kept->GetFolderInfoRecord()->MessageCount(), 2);
    kept->Close(true);
    XP_FileUnlink(path.c_str(), XPFile_MailSummary);
    BuildMailboxSummary(path);
    MailDB* rebuilt = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &rebuilt, false), 0u);
    EXPECT_EQ(rebuilt->GetFolderInfoRecord()->MessageCount(), 2);
    rebuilt->Close(true);
    EXPECT_NE(ReadFile(path).find("the line is cu\nFrom - "), std::string::npos);
  }
}

// A message fetched from a server into a local folder: the status line
// of the folder replaces the server's header, the body keeps every line.
TEST_F(FolderTest, FetchedMessagesKeepTheirBodyLines) {
  WriteFile(dir + "/Archive", "");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  auto* archive = root->ChildByName("Archive")->AsMailFolder();
  const std::string text =
      "From: a@x\r\nX-Vellumo-Status: 0009\r\nSubject: s\r\n\r\nFrom here on\r\n"
      "X-Vellumo-Status: quoted in the body\r\nend\r\n";
  ASSERT_GE(archive->AppendFetchedMessage(text, false), 0);
  const std::string file = ReadFile(dir + "/Archive");
  const std::string after = file.substr(file.find('\n') + 1);
  EXPECT_EQ(after,
            "X-Vellumo-Status: 0000\nFrom: a@x\nSubject: s\n\n>From here on\n"
            "X-Vellumo-Status: quoted in the body\nend\n\n");
  delete root;
}

}  // namespace

namespace {

TEST_F(FolderTest, MoveAndDeleteFolders) {
  MakeMailbox(dir + "/Projects", 1);
  MakeMailbox(dir + "/Old", 1);
  mkdir((dir + "/Old.sbd").c_str(), 0700);
  MakeMailbox(dir + "/Old.sbd/notes", 1);
  MakeMailbox(dir + "/Shelf", 1);
  mkdir((dir + "/Shelf.sbd").c_str(), 0700);
  MakeMailbox(dir + "/Shelf.sbd/Old", 1);  // a namesake under the target
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  auto* projects = root->ChildByName("Projects")->AsMailFolder();
  auto* old = root->ChildByName("Old")->AsMailFolder();
  auto* shelf = root->ChildByName("Shelf")->AsMailFolder();

  EXPECT_EQ(shelf->TakeFolder(old, nullptr), kMsgErrFolderExists);
  EXPECT_TRUE(Exists(dir + "/Old"));  // nothing moved
  EXPECT_EQ(projects->TakeFolder(projects, nullptr), kMsgErrSameFolder);

  root->DetachChild(old);
  int position = -1;
  ASSERT_EQ(projects->TakeFolder(old, &position), 0);
  EXPECT_EQ(projects->ChildAt(position), old);
  EXPECT_TRUE(Exists(dir + "/Projects.sbd/Old"));
  EXPECT_TRUE(Exists(dir + "/Projects.sbd/.Old.summary"));
  EXPECT_TRUE(Exists(dir + "/Projects.sbd/Old.sbd/notes"));
  EXPECT_FALSE(Exists(dir + "/Old"));
  EXPECT_EQ(old->TreeDepth(), 3);
  EXPECT_EQ(std::string(old->ChildAt(0)->AsMailFolder()->Path()), dir + "/Projects.sbd/Old.sbd/notes");

  ASSERT_EQ(root->DeleteFolderFromSubtree(projects, true), 0);
  EXPECT_FALSE(Exists(dir + "/Projects"));
  EXPECT_FALSE(Exists(dir + "/.Projects.summary"));
  EXPECT_FALSE(Exists(dir + "/Projects.sbd"));
  EXPECT_EQ(root->ChildByName("Projects"), nullptr);
  delete root;
}

}  // namespace

namespace {

// Sent, Drafts and Templates follow the preferences: a location unset or
// naming the mail directory itself means the folder of the localized name
// there, a "mailbox:" URL or a path names the folder, and an IMAP location
// is no local folder.
TEST_F(FolderTest, SpecialFoldersFollowThePreferences) {
  for (const char* f : {"Sent", "NewsSent", "Drafts", "Tpl", "Templates", "Other"}) WriteFile(dir + "/" + f, "");
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_WriteString("mail.directory", dir.c_str());
  PREF_WriteString("mail.default_fcc", dir.c_str());
  PREF_WriteString("news.default_fcc", (dir + "/NewsSent").c_str());
  PREF_WriteString("mail.default_drafts", ("mailbox:" + dir).c_str());
  PREF_WriteString("mail.default_templates", (dir + "/Tpl").c_str());
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  const struct {
    const char* name;
    uint32_t special;
  } wants[] = {{"Sent", 0x200},   {"NewsSent", 0x200}, {"Drafts", 0x400},
               {"Tpl", 0x400000}, {"Templates", 0},    {"Other", 0}};
  for (const auto& w : wants) {
    MSG_FolderInfo* f = root->ChildByName(w.name);
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(f->FlagWord() & 0x400600, w.special) << w.name;
  }
  EXPECT_EQ(Names(root)[0], "Drafts");  // special folders lead

  PREF_WriteString("mail.default_drafts", "IMAP://host/Drafts");
  PREF_WriteString("news.default_fcc", "");
  MSG_FolderInfoMail* drafts = root->ChildByName("Drafts")->AsMailFolder();
  drafts->RefreshSpecialFlags();
  EXPECT_EQ(drafts->FlagWord() & 0x400, 0u);
  MSG_FolderInfoMail* newsSent = root->ChildByName("NewsSent")->AsMailFolder();
  newsSent->RefreshSpecialFlags();
  EXPECT_EQ(newsSent->FlagWord() & 0x200, 0u);
  PREF_Cleanup();
  delete root;
}

// A new profile's mail directory is "~/zqmail/" and its special folders
// have no locations of their own: Sent, Drafts and Templates are still
// known by their names in the home's mail directory (the unexpanded "~"
// matched no path, so none was special).
TEST_F(FolderTest, SpecialFoldersOfAMailDirectoryUnderTheHome) {
  cvtest::TempDir home{"folderhome"};
  const std::string mail = home / "zqmail";
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  for (const char* f : {"Sent", "Drafts", "Templates", "Other"}) WriteFile(mail + "/" + f, "");
  const char* was = getenv("HOME");
  const std::string saved = was ? was : "";
  setenv("HOME", home.path().c_str(), 1);
  // The defaults: "~/zqmail/", and Sent at "~/zqmail/Sent".
  ASSERT_EQ(PREF_Init(nullptr), 1);
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(mail.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  const struct {
    const char* name;
    uint32_t special;
  } wants[] = {{"Sent", 0x200}, {"Drafts", 0x400}, {"Templates", 0x400000}, {"Other", 0}};
  for (const auto& w : wants) {
    MSG_FolderInfo* f = root->ChildByName(w.name);
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(f->FlagWord() & 0x400600, w.special) << w.name;
  }
  PREF_Cleanup();
  delete root;
  if (was) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

// A folder's shown name lives in its summary: one too long for a summary's
// file name moves the mailbox to a shorter name and stays what the tree
// shows, now and at the next scan; a made folder keeps the name as typed.
TEST_F(FolderTest, DisplayNamesComeFromTheSummary) {
  const std::string longName(250, 'n');
  WriteFile(dir + "/" + longName, "From - Mon Jan  2 10:00:00 2006\nSubject: s\n\nbody\n");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->ChildCount(), 1);
  MSG_FolderInfoMail* f = root->ChildAt(0)->AsMailFolder();
  EXPECT_EQ(std::string(f->FolderName()), longName);
  const std::string path = f->Path();
  EXPECT_EQ(path, dir + "/" + longName.substr(0, 246));
  EXPECT_FALSE(Exists(dir + "/" + longName));
  EXPECT_EQ(ReadFile(path).substr(0, 5), "From ");

  MSG_FolderInfo* made = nullptr;
  ASSERT_EQ(root->MakeChildFolder("a\x01"
                                  "b",
                                  &made, nullptr),
            0);
  EXPECT_TRUE(Exists(dir + "/a_b")) << (made ? made->AsMailFolder()->Path() : "none");
  delete root;

  root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_EQ(root->ChildCount(), 2);
  EXPECT_NE(root->ChildByName(longName.c_str()), nullptr);
  EXPECT_NE(root->ChildByName("a\x01"
                              "b"),
            nullptr);
  delete root;
}

// Summary folder flags are kept in the summary and marked loaded in memory;
// a folder whose summary says it holds no messages takes no copies.
TEST_F(FolderTest, SummaryFolderFlagsPersistAndGuardCopies) {
  MakeMailbox(dir + "/From", 1);
  MakeMailbox(dir + "/Box", 0);
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  MSG_FolderInfoMail* from = root->ChildByName("From")->AsMailFolder();
  MSG_FolderInfoMail* box = root->ChildByName("Box")->AsMailFolder();
  EXPECT_EQ(box->SummaryFolderFlags(), 0x80000000u);
  EXPECT_TRUE(box->CountsValid());
  EXPECT_EQ(from->CheckCopyDestination(box), 0);
  box->SetSummaryFolderFlags(0x40);
  EXPECT_EQ(from->CheckCopyDestination(box), -456);
  delete root;

  root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  box = root->ChildByName("Box")->AsMailFolder();
  EXPECT_EQ(box->SummaryFolderFlags(), 0x80000040u);
  EXPECT_EQ(box->MSG_FolderInfo::LoadCounts(false), 0xf0000001u);  // already in memory
  EXPECT_EQ(root->ChildByName("From")->MessageTotal(), 1);
  delete root;
}

// Reading a folder into its summary holds the folder's copy lock for the
// pass, so a copy cannot write into it meanwhile, and ends with its counts.
TEST_F(FolderTest, ReaderHoldsTheCopyLockAndRecounts) {
  MakeMailbox(dir + "/Box", 3);
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  MSG_FolderInfoMail* box = root->ChildByName("Box")->AsMailFolder();
  EXPECT_EQ(box->MessageTotal(), 3);
  unlink((dir + "/.Box.summary").c_str());
  MakeMailbox(dir + "/Box", 5);  // rewritten behind the tree's back

  int other = 0;
  ASSERT_EQ(box->AcquireCopyLock(&other), 0);
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::RecreateSummary(box->Path(), &db), 0u);
  {
    ParseMailboxState busy(box->Path());
    busy.SetSummary(db);
    busy.SetFolder(box);
    EXPECT_EQ(busy.BeginOpenFolder(), kMsgErrFolderInUse);
  }
  EXPECT_TRUE(box->HoldsCopyLock(&other));
  box->ReleaseCopyLock(&other);

  ParseMailboxState reader(box->Path());
  reader.SetSummary(db);
  reader.SetFolder(box);
  ASSERT_EQ(reader.BeginOpenFolder(), kMsgParseContinue);
  EXPECT_EQ(box->AcquireCopyLock(&other), kMsgErrFolderInUse);
  while (reader.ParseMoreFolder() == kMsgParseContinue) {
  }
  reader.CloseFolder();
  EXPECT_EQ(box->AcquireCopyLock(&other), 0);
  box->ReleaseCopyLock(&other);
  db->Close(true);
  EXPECT_EQ(box->MessageTotal(), 5);
  delete root;
}

// A move out of a folder marks the moved messages that the POP3 server
// keeps for deletion there: those fetched to be kept, or all of them when
// mail is left on the server.
TEST_F(FolderTest, MovedPop3MessagesAreDeletedOnTheServer) {
  XP_SetProfileDirectory(tmp.path().c_str());
  NET_SetPop3UserName("me");
  auto* state = new Pop3UidlState{"pop.example", "me", {{"u1", 'k'}, {"u2", 'k'}, {"u3", 'k'}}, nullptr};
  ASSERT_TRUE(NET_WritePop3State(state));
  NET_FreePop3State(state);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_WriteString("network.hosts.pop_server", "pop.example");
  PREF_WriteBool("mail.delete_mail_left_on_server", true);
  PREF_WriteBool("mail.leave_on_server", false);

  std::string text;
  for (int i = 1; i <= 3; ++i)
    text += "From - Mon Jan  2 10:00:0" + std::to_string(i) + " 2006\nSubject: m" + std::to_string(i) +
            "\nMessage-ID: <p" + std::to_string(i) + "@x>\nX-UIDL: u" + std::to_string(i) + "\n\nbody\n\n";
  WriteFile(dir + "/Src", text);
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary((dir + "/Src").c_str(), true, &db, false), MsgErrSummaryCreated);
  ParseMailboxState parser((dir + "/Src").c_str());
  parser.SetSummary(db);
  ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
  while (parser.ParseMoreFolder() == kMsgParseContinue) {
  }
  parser.CloseFolder();
  XPUint32Array all;
  db->ListAllKeys(&all);
  ASSERT_EQ(all.Count(), 3u);
  MailMessageHdr* first = db->GetMailHdrForKey(all.Item(0));
  first->OrFlags(0x100000);  // fetched while kept on the server
  first->release();
  db->Close(true);
  WriteFile(dir + "/Dst", "");

  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  MSG_FolderInfoMail* src = root->ChildByName("Src")->AsMailFolder();
  MSG_FolderInfoMail* dst = root->ChildByName("Dst")->AsMailFolder();
  XPUint32Array two;
  two.Append(all.Item(0));
  two.Append(all.Item(1));
  ASSERT_EQ(MSG_CopyMessagesNow(src, dst, two, true, nullptr), 0);
  auto letters = [] {
    Pop3UidlState* s = NET_ReadPop3State("pop.example", "me");
    std::string out;
    for (const char* u : {"u1", "u2", "u3"}) out += s->table.count(u) ? s->table[u] : '-';
    NET_FreePop3State(s);
    return out;
  };
  EXPECT_EQ(letters(), "dkk");

  PREF_WriteBool("mail.leave_on_server", true);
  XPUint32Array rest;
  rest.Append(all.Item(2));
  ASSERT_EQ(MSG_CopyMessagesNow(src, dst, rest, true, nullptr), 0);
  EXPECT_EQ(letters(), "dkd");
  PREF_Cleanup();
  delete root;
}

}  // namespace

// What the tree tells its mail root, seen through hooks a test master
// registers; a tree without a master tells nobody.
namespace announce {
std::vector<std::pair<char, MSG_FolderInfo*>> gHeard;
MSG_Master* gWho = nullptr;
void Heard(char kind, MSG_Master* m, MSG_FolderInfo* f) {
  EXPECT_EQ(m, gWho);
  gHeard.push_back({kind, f});
}
}  // namespace announce

TEST_F(FolderTest, AnnouncementsReachOnlyTheTreesMaster) {
  using announce::gHeard;
  MSG_FolderMasterHooks hooks;
  hooks.folderChanged = [](MSG_Master* m, MSG_FolderInfo* f) { announce::Heard('u', m, f); };
  hooks.folderAdded = [](MSG_Master* m, MSG_FolderInfo* f) { announce::Heard('a', m, f); };
  hooks.folderRemoved = [](MSG_Master* m, MSG_FolderInfo* f) { announce::Heard('r', m, f); };
  hooks.flagsToFolderPanes = [](MSG_Master* m, MSG_FolderInfo* f, uint32_t) { announce::Heard('f', m, f); };
  MSG_SetFolderMasterHooks(hooks);
  int token = 0;
  announce::gWho = reinterpret_cast<MSG_Master*>(&token);
  gHeard.clear();

  WriteFile(dir + "/Work", "");
  mkdir((dir + "/Work.sbd").c_str(), 0700);
  WriteFile(dir + "/Work.sbd/a", "");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  MSG_FolderInfo* work = root->ChildByName("Work");
  ASSERT_NE(work, nullptr);
  work->AddFlagBits(folderflag::kTrash);
  work->SetFlagBitsInPanes(0x40000);
  EXPECT_TRUE(gHeard.empty());

  root->SetMaster(announce::gWho);
  EXPECT_EQ(work->ChildAt(0)->Master(), announce::gWho);
  work->ClearFlagBits(folderflag::kTrash);
  work->SetFlagBitsInPanes(0x80000);
  EXPECT_EQ(gHeard, (std::vector<std::pair<char, MSG_FolderInfo*>>{{'u', work}, {'f', work}}));

  // A folder found later takes its parent's master and is announced.
  gHeard.clear();
  mkdir((dir + "/Dir").c_str(), 0700);
  MSG_FolderInfoMail* made = MSG_FolderInfoMail::ScanFolderTree((dir + "/Dir").c_str(), 2, root);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Master(), announce::gWho);
  EXPECT_EQ(gHeard, (std::vector<std::pair<char, MSG_FolderInfo*>>{{'a', made}}));

  // Deleting Work: its child first, then Work; the emptied parent says so.
  gHeard.clear();
  MSG_FolderInfo* a = work->ChildAt(0);
  ASSERT_EQ(root->DeleteFolderFromSubtree(work, true), 0);
  ASSERT_GE(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0], std::make_pair('r', a));
  EXPECT_TRUE(std::find(gHeard.begin(), gHeard.end(), std::make_pair('u', work)) != gHeard.end());
  EXPECT_TRUE(std::find(gHeard.begin(), gHeard.end(), std::make_pair('r', work)) != gHeard.end());
  EXPECT_FALSE(Exists(dir + "/Work"));
  delete root;
  MSG_SetFolderMasterHooks(MSG_FolderMasterHooks{});
}
