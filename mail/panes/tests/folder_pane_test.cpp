// The folder pane's lines: built from the tree, opened and closed, and
// following folders the master creates and removes.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgregistry.h"
#include "mail/store/xpuint32array.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

class FolderPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    mailDir = std::string(::testing::TempDir()) + "panes_fpane_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + mailDir + "'").c_str()), 0);
    ASSERT_EQ(mkdir(mailDir.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", mailDir.c_str());
    PREF_WriteInt("mail.server_type", 0);
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    root = master->LocalMailRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(master->CreateFolder(nullptr, root, "Work", false), 0);
    MSG_FolderInfo* work = master->ResolveFolderUrl("Work", false);
    ASSERT_EQ(master->CreateFolder(nullptr, work, "Sub", false), 0);
  }
  void TearDown() override {
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    std::system(("rm -rf '" + mailDir + "'").c_str());
  }
  // The lines' folder names, closed ones with a "+".
  std::string Lines(MSG_FolderPane& pane) {
    std::string out;
    for (int32_t i = 0; i < pane.LineCount(); ++i) {
      if (!out.empty()) out += ' ';
      out += pane.FolderAtLine(i)->FolderName();
      if (pane.LineFlags(i) & MSG_FolderPane::kClosedLine) out += '+';
    }
    return out;
  }

  std::string mailDir;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  MSG_FolderInfo* root = nullptr;
  ViewContext context{};
};

TEST_F(FolderPaneTest, LinesOpenCloseAndFollowTheTree) {
  MSG_FolderPane pane(&context, master);
  pane.BuildLines();
  const std::string built = Lines(pane);
  ASSERT_NE(built.find("Work Sub"), std::string::npos) << built;
  int32_t work = pane.LineOfFolder(master->ResolveFolderUrl("Work", false), false);
  ASSERT_GE(work, 0);
  EXPECT_EQ(pane.ToggleDelta(work), -1);
  int32_t change = 0;
  pane.ToggleLine(work, &change);
  EXPECT_EQ(change, -1);
  EXPECT_EQ(Lines(pane).find("Sub"), std::string::npos);
  EXPECT_NE(Lines(pane).find("Work+"), std::string::npos);
  // Asking for the hidden folder with its ancestors opened shows it again.
  MSG_FolderInfo* sub = master->ResolveFolderUrl("Work.sbd/Sub", false);
  EXPECT_EQ(pane.LineOfFolder(sub, false), -1);
  EXPECT_EQ(pane.LineOfFolder(sub, true), work + 1);
  EXPECT_EQ(Lines(pane), built);
  // A folder the master makes appears under its parent; removed, it goes.
  ASSERT_EQ(master->CreateFolder(nullptr, sub, "Deep", false), 0);
  MSG_FolderInfo* deep = master->ResolveFolderUrl("Work.sbd/Sub.sbd/Deep", false);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(pane.LineOfFolder(deep, false), work + 2) << Lines(pane);
  pane.FolderRemoved(deep);
  EXPECT_EQ(pane.LineOfFolder(deep, false), -1);
  EXPECT_EQ(Lines(pane), built);
  EXPECT_EQ(pane.FolderAtLine(-1), nullptr);
  EXPECT_EQ(pane.FolderAtLine(pane.LineCount()), nullptr);
  EXPECT_EQ(pane.RunCommand(13, nullptr, 0), eUNKNOWN);
  // The function interface's pane comes with its lines.
  MSG_Pane* made = MSG_NewFolderPane(&context, master);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->PaneKind(), MSG_FOLDERPANE);
  EXPECT_NE(Lines(*static_cast<MSG_FolderPane*>(made)).find("Work Sub Deep"), std::string::npos);
  delete made;
}

}  // namespace

#include "mail/panes/tests/fe_doubles.h"

#include "mail/panes/msgtpane.h"

namespace {

TEST_F(FolderPaneTest, RenamingIsUndoneAndRedone) {
  MSG_FolderPane pane(&context, master);
  pane.BuildLines();
  MSG_FolderInfo* work = master->ResolveFolderUrl("Work", false);
  MSG_FolderInfo* sub = master->ResolveFolderUrl("Work.sbd/Sub", false);
  ASSERT_NE(work, nullptr);
  ASSERT_NE(sub, nullptr);
  // Names its parent has, or with a slash, are refused; so is no name.
  EXPECT_EQ(pane.RenameFolder(sub, "a/b"), eNO_SUCH_FOLDER);
  EXPECT_EQ(pane.RenameFolder(work, "Inbox"), eNO_SUCH_FOLDER);
  EXPECT_EQ(pane.RenameFolder(work, nullptr), eUNKNOWN);
  // While a pane shows a subfolder, its parent keeps its name.
  ViewContext other{};
  MSG_Pane* list = MSG_NewThreadPane(&other, master);
  list->LoadFolder(sub, 0);
  panes_test::Alerts().clear();
  EXPECT_EQ(pane.RenameFolder(work, "Job"), -1);
  EXPECT_EQ(panes_test::Alerts().size(), 1u);
  MSG_DisposePane(list);

  ASSERT_EQ(pane.RenameFolder(work, "Job"), eSUCCESS);
  EXPECT_STREQ(work->FolderName(), "Job");
  EXPECT_NE(Lines(pane).find("Job Sub"), std::string::npos) << Lines(pane);
  struct stat st;
  EXPECT_EQ(stat((mailDir + "/Job").c_str(), &st), 0);
  ASSERT_EQ(pane.RunCommand(38, nullptr, 0), eSUCCESS);  // undo
  EXPECT_STREQ(work->FolderName(), "Work");
  EXPECT_EQ(stat((mailDir + "/Work").c_str(), &st), 0);
  EXPECT_NE(Lines(pane).find("Work Sub"), std::string::npos);
  ASSERT_EQ(pane.RunCommand(39, nullptr, 0), eSUCCESS);  // redo
  EXPECT_STREQ(work->FolderName(), "Job");
  // Undoing did not record renames of its own.
  UndoManager* undo = pane.UndoHistory();
  EXPECT_EQ(undo->UndoCount(), 1);
}

// A folder renamed in one window moves to its sorted place in another
// window's list too, its open subfolders with it, without a rebuild there.
TEST_F(FolderPaneTest, ARenamedFolderMovesToItsSortedPlaceInEveryPane) {
  ASSERT_EQ(master->CreateFolder(nullptr, root, "Zeta", false), 0);
  MSG_FolderPane renaming(&context, master), other(&context, master);
  renaming.BuildLines();
  other.BuildLines();
  struct Case {
    const char* from;
    const char* to;
    const char* order;  // the renamed folder and the other top folder
  } cases[] = {
      {"Zeta", "Apple", "Apple Work Sub"},
      {"Work", "Zoo", "Apple Zoo Sub"},
      {"Apple", "Zulu", "Zoo Sub Zulu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    MSG_FolderInfo* folder = root->ChildByName(c.from);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(renaming.RenameFolder(folder, c.to), eSUCCESS);
    MSG_FolderPane fresh(&context, master);
    fresh.BuildLines();
    EXPECT_EQ(Lines(other), Lines(fresh));
    EXPECT_EQ(Lines(renaming), Lines(fresh));
    EXPECT_NE(Lines(other).find(c.order), std::string::npos) << Lines(other);
  }
}

// A window whose prompts and questions answer from scripts.
struct Answers {
  std::vector<const char*> names;  // null: Cancel
  std::vector<std::string> prompts;
  std::vector<std::string> questions;
  bool yes = true;
  std::string refuse;  // the one question answered No
} answers;

char* AnswerTitled(ViewContext*, const char* title, const char*, const char*) {
  answers.prompts.push_back(title ? title : "");
  if (answers.names.empty()) return nullptr;
  const char* next = answers.names.front();
  answers.names.erase(answers.names.begin());
  return next ? strdup(next) : nullptr;
}
int AnswerConfirm(ViewContext*, const char* text) {
  answers.questions.push_back(text ? text : "");
  return answers.yes && answers.refuse != (text ? text : "");
}

class FolderCommandTest : public FolderPaneTest {
 protected:
  void SetUp() override {
    FolderPaneTest::SetUp();
    ops.askTextTitled = AnswerTitled;
    ops.askConfirm = AnswerConfirm;
    context.ops = &ops;
    answers = {};
    panes_test::Alerts().clear();
    pane = static_cast<MSG_FolderPane*>(MSG_NewFolderPane(&context, master));
    work = master->ResolveFolderUrl("Work", false);
    sub = master->ResolveFolderUrl("Work.sbd/Sub", false);
    trash = master->FolderForFlag(folderflag::kTrash, false);
    ASSERT_NE(trash, nullptr);
  }
  void TearDown() override {
    delete pane;
    FolderPaneTest::TearDown();
  }
  MsgStatus Run(int32_t command, std::vector<MSG_FolderInfo*> folders) {
    std::vector<int32_t> lines;
    for (MSG_FolderInfo* f : folders) lines.push_back(pane->LineOfFolder(f, true));
    return pane->RunCommand(command, lines.data(), static_cast<int32_t>(lines.size()));
  }
  bool Exists(const std::string& relative) {
    struct stat st;
    return stat((mailDir + "/" + relative).c_str(), &st) == 0;
  }

  ViewContextOps ops{};
  MSG_FolderPane* pane = nullptr;
  MSG_FolderInfo* work = nullptr;
  MSG_FolderInfo* sub = nullptr;
  MSG_FolderInfo* trash = nullptr;
};

TEST_F(FolderCommandTest, CommandStatesAndLabels) {
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, false);
  ASSERT_NE(inbox, nullptr);
  struct Case {
    int32_t command;
    std::vector<MSG_FolderInfo*> folders;
    bool enabled;
    const char* label;
  } cases[] = {
      {5, {work}, true, "New Folder..."},         {5, {work, sub}, false, "New Folder..."},
      {8, {sub}, true, "Rename selected folder"}, {8, {inbox}, false, "Rename selected folder"},
      {41, {work, sub}, true, "Delete Folder"},   {41, {work, inbox}, false, "Delete Folder"},
      {41, {}, false, "Delete Folder"},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> lines;
    for (MSG_FolderInfo* f : c.folders) lines.push_back(pane->LineOfFolder(f, true));
    bool enabled = !c.enabled;
    const char* label = nullptr;
    int32_t check = -1;
    ASSERT_EQ(pane->QueryCommandState(c.command, lines.data(), static_cast<int32_t>(lines.size()), &enabled, &check,
                                      &label, nullptr),
              eSUCCESS);
    EXPECT_EQ(enabled, c.enabled) << c.command << " on " << lines.size();
    EXPECT_STREQ(label, c.label);
    EXPECT_EQ(check, 0);
  }
}

TEST_F(FolderCommandTest, NewFolderNamesStayInsideTheParent) {
  // Names reaching outside the directory, or taken, are asked again.
  // Escaping names are this test's own: the directory above is shared.
  const std::string escaped = "../" + mailDir.substr(mailDir.rfind('/') + 1) + "_Escaped";
  answers.names = {escaped.c_str(), "..", "Sub", "Fresh"};
  ASSERT_EQ(Run(5, {work}), eSUCCESS);
  EXPECT_EQ(answers.prompts, std::vector<std::string>(4, "New Folder"));
  EXPECT_EQ(panes_test::Alerts().size(), 3u);
  EXPECT_TRUE(Exists("Work.sbd/Fresh"));
  EXPECT_FALSE(Exists("Escaped"));
  EXPECT_FALSE(Exists(escaped));
  EXPECT_NE(master->ResolveFolderUrl("Work.sbd/Fresh", false), nullptr);
  EXPECT_NE(pane->LineOfFolder(master->ResolveFolderUrl("Work.sbd/Fresh", false), false), -1);
  // A cancelled prompt makes nothing and is no error.
  answers.names = {nullptr};
  EXPECT_EQ(Run(5, {work}), eSUCCESS);
  // The master refuses such names from any caller.
  const std::string escape = "../" + mailDir.substr(mailDir.rfind('/') + 1) + "_x";
  for (const std::string& name : {std::string(".."), std::string("."), std::string("a/b"), escape})
    EXPECT_NE(master->CreateFolder(nullptr, root, name.c_str(), false), eSUCCESS) << name;
  EXPECT_FALSE(Exists(escape));
}

TEST_F(FolderCommandTest, RenameAsksForTheName) {
  answers.names = {"Inbox", "Job"};
  ASSERT_EQ(Run(8, {work}), eSUCCESS);
  EXPECT_EQ(answers.prompts, std::vector<std::string>(2, "Rename Folder"));
  EXPECT_STREQ(work->FolderName(), "Job");
  EXPECT_TRUE(Exists("Job.sbd/Sub"));
  answers.names = {nullptr};
  EXPECT_EQ(Run(8, {work}), eSUCCESS);
  EXPECT_STREQ(work->FolderName(), "Job");
}

TEST_F(FolderCommandTest, DeleteMovesIntoTheTrashAndUndoBringsItBack) {
  // The inner folder of a selection goes with the outer one; the move is
  // confirmed once.
  PREF_WriteBool("mailnews.confirm.moveFoldersToTrash", true);
  ASSERT_EQ(Run(41, {work, sub}), eSUCCESS);
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(answers.questions[0], "Are you sure you want to move the selected folders into the Trash?");
  EXPECT_EQ(work->Parent(), trash);
  EXPECT_EQ(sub->Parent(), work);
  EXPECT_TRUE(Exists("Trash.sbd/Work"));
  EXPECT_TRUE(Exists("Trash.sbd/Work.sbd/Sub"));
  EXPECT_FALSE(Exists("Work"));
  int32_t trashLine = pane->LineOfFolder(trash, false);
  EXPECT_EQ(pane->LineOfFolder(work, false), trashLine + 1);
  // The Trash's line opened for its first child, and closing it closes the
  // folder too.
  int32_t change = 0;
  pane->ToggleLine(trashLine, &change);
  EXPECT_LT(change, 0);
  EXPECT_TRUE(trash->FlagWord() & folderflag::kElided);
  pane->ToggleLine(trashLine, &change);
  EXPECT_FALSE(trash->FlagWord() & folderflag::kElided);
  ASSERT_EQ(pane->RunCommand(38, nullptr, 0), eSUCCESS);
  EXPECT_EQ(work->Parent(), root);
  EXPECT_TRUE(Exists("Work.sbd/Sub"));
  EXPECT_FALSE(Exists("Trash.sbd/Work"));
  EXPECT_NE(pane->LineOfFolder(work, false), -1);
  EXPECT_NE(pane->LineOfFolder(sub, true), -1);
  ASSERT_EQ(pane->RunCommand(39, nullptr, 0), eSUCCESS);
  EXPECT_EQ(work->Parent(), trash);
  EXPECT_TRUE(Exists("Trash.sbd/Work.sbd/Sub"));

  // Deleted again inside the Trash it goes for good, after the question;
  // No keeps it.
  answers.yes = false;
  answers.questions.clear();
  EXPECT_NE(Run(41, {work}), eSUCCESS);
  EXPECT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(work->Parent(), trash);
  answers.yes = true;
  ASSERT_EQ(Run(41, {work}), eSUCCESS);
  EXPECT_EQ(master->ResolveFolderUrl("Trash.sbd/Work", false), nullptr);
  EXPECT_FALSE(Exists("Trash.sbd/Work"));
  EXPECT_FALSE(Exists("Trash.sbd/Work.sbd"));
  EXPECT_FALSE(pane->UndoHistory()->CanUndo());
}

TEST_F(FolderCommandTest, ANameTheTrashHasIsChangedAndBothAreTold) {
  ASSERT_EQ(master->CreateFolder(nullptr, trash, "Work", false), eSUCCESS);
  ASSERT_EQ(Run(41, {work}), eSUCCESS);
  EXPECT_EQ(work->Parent(), trash);
  ASSERT_NE(work->FolderName(), nullptr);
  std::string renamed = work->FolderName();
  EXPECT_NE(renamed, "Work");
  EXPECT_TRUE(Exists("Trash.sbd/" + renamed));
  ASSERT_FALSE(panes_test::Alerts().empty());
  const std::string& told = panes_test::Alerts().back();
  EXPECT_NE(told.find("'Work.'"), std::string::npos) << told;
  EXPECT_NE(told.find("'" + renamed + ".'"), std::string::npos) << told;
}

TEST_F(FolderCommandTest, MovesThatAreRefused) {
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, false);
  // Into its own subfolder, onto its parent, onto itself.
  EXPECT_NE(pane->MoveFolders({work}, sub, false), eSUCCESS);
  ASSERT_FALSE(panes_test::Alerts().empty());
  EXPECT_EQ(panes_test::Alerts().back(), "Can't move a folder into a folder it contains");
  int32_t workLine = pane->LineOfFolder(work, false);
  EXPECT_EQ(pane->DropStatus(&workLine, 1, root), -1);
  EXPECT_EQ(pane->DropStatus(&workLine, 1, work), -1);
  EXPECT_EQ(pane->DropStatus(&workLine, 1, inbox), 0);
  // The function interface's drag answer: a move only, and only when allowed.
  EXPECT_EQ(MSG_FolderDragEffect(pane, &workLine, 1, inbox, 3), 2);
  EXPECT_EQ(MSG_FolderDragEffect(pane, &workLine, 1, inbox, 1), 0);
  EXPECT_EQ(MSG_FolderDragEffect(pane, &workLine, 1, sub, 2), 0);
  EXPECT_EQ(work->Parent(), root);
  // A special folder asks before it leaves its place.
  answers.yes = false;
  MSG_FolderInfo* drafts = master->FolderForFlag(folderflag::kDrafts, false);
  ASSERT_NE(drafts, nullptr);
  EXPECT_NE(pane->MoveFolders({drafts}, work, false), eSUCCESS);
  EXPECT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(drafts->Parent(), root);
  // The Trash is not moved into itself by deleting it.
  answers.yes = true;
  EXPECT_NE(Run(41, {trash}), eSUCCESS);
  EXPECT_TRUE(Exists("Trash"));
  EXPECT_EQ(master->FolderForFlag(folderflag::kTrash, false), trash);
  // An allowed drop moves the folder with its files.
  ASSERT_EQ(MSG_MoveFolderLinesTo(pane, &workLine, 1, inbox), 0);
  EXPECT_EQ(work->Parent(), inbox);
  EXPECT_TRUE(Exists("Inbox.sbd/Work.sbd/Sub"));
}

// Filters follow a renamed folder, are turned off with a deleted one, and
// one whose folder went behind their back leaves the message in the Inbox.
class RuleTrackingTest : public FolderCommandTest {
 protected:
  void SetUp() override {
    FolderCommandTest::SetUp();
    char* path = XP_FileTypePath("", XPFile_MailRules);
    ASSERT_NE(path, nullptr);
    rules = path;
    std::free(path);
    ASSERT_EQ(master->CreateFolder(nullptr, root, "A", false), 0);
    a = master->ResolveFolderUrl("A", false);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(master->CreateFolder(nullptr, a, "child", false), 0);
  }
  void TearDown() override {
    std::remove(rules.c_str());
    FolderCommandTest::TearDown();
  }
  void WriteRules(const char* first, const char* second) {
    ASSERT_TRUE(cvtest::WriteFile(rules, std::string("version=\"6\"\nlogging=\"no\"\n") +
                                             "name=\"one\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                             "actionValue=\"" +
                                             first +
                                             "\"\ncondition=\" AND (subject,is,hit)\"\n"
                                             "name=\"two\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                             "actionValue=\"" +
                                             second + "\"\ncondition=\" AND (subject,is,kid)\"\n"));
  }
  // "target on|off" of each filter in the rules file.
  std::vector<std::string> Rules() {
    MSG_FilterList* list = nullptr;
    std::vector<std::string> out;
    if (MSG_FilterListOpen(master, filterListMail, &list) != FilterError_Success || !list) return {"(unreadable)"};
    for (int i = 0; i < list->Count(); ++i)
      out.push_back(list->At(i)->rule->targetPath.substr(mailDir.size() + 1) + (list->At(i)->enabled ? " on" : " off"));
    MSG_FilterListDiscard(list);
    return out;
  }
  // Files a message into the Inbox as new mail does; the Inbox's summary
  // rows afterwards.
  int32_t Incorporate(const char* subject) {
    MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, false);
    const std::string path = inbox->AsMailFolder()->Path();
    FILE* f = std::fopen(path.c_str(), "ab");
    std::fprintf(f, "From - Thu Dec 31 00:00:00 2026\nSubject: %s\n\nbody\n\n", subject);
    std::fclose(f);
    if (!NeoVellumoApplication()) {  // as the mail module's start makes them
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    MailDB* db = nullptr;
    // The whole Inbox is read again, as after its summary was lost.
    char* summary = XP_FileTypePath(path.c_str(), XPFile_MailSummary);
    if (summary) std::remove(summary);
    std::free(summary);
    MailDB::OpenSummary(path.c_str(), true, &db, false);
    if (!db) return -1;
    db->SetMaster(master);
    {
      ParseNewMailState incoming(path.c_str());
      incoming.SetSummary(db);
      incoming.SetReceiptPane(pane);
      if (incoming.BeginOpenFolder() == kMsgParseContinue)
        while (incoming.ParseMoreFolder() == kMsgParseContinue) {
        }
      incoming.CloseFolder();
    }
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    db->Close(true);
    return static_cast<int32_t>(keys.Count());
  }
  std::string rules;
  MSG_FolderInfo* a = nullptr;
};

TEST_F(RuleTrackingTest, RulesFollowARenameAndAreTurnedOffWithADelete) {
  WriteRules("A", "A.sbd/child");
  const std::string original = cvtest::ReadFile(rules);
  // No to the question: the folder keeps its name and the rules theirs.
  answers.refuse = "Change rule to reflect new folder location?";
  EXPECT_NE(pane->RenameFolder(a, "B"), eSUCCESS);
  EXPECT_STREQ(a->FolderName(), "A");
  EXPECT_TRUE(Exists("A.sbd/child"));
  EXPECT_EQ(answers.questions, std::vector<std::string>{answers.refuse});
  EXPECT_EQ(cvtest::ReadFile(rules), original);

  answers = {};
  ASSERT_EQ(pane->RenameFolder(a, "B"), eSUCCESS);
  EXPECT_EQ(answers.questions, std::vector<std::string>{"Change rule to reflect new folder location?"});
  EXPECT_EQ(Rules(), (std::vector<std::string>{"B on", "B.sbd/child on"}));
  // New mail the filter moves lands in the renamed folder.
  EXPECT_EQ(Incorporate("hit"), 0);
  EXPECT_NE(cvtest::ReadFile(mailDir + "/B").find("Subject: hit"), std::string::npos);
  EXPECT_FALSE(Exists("A"));

  // Moving the folder asks the same, and the rules go along.
  answers = {};
  ASSERT_EQ(pane->MoveFolders({a}, work, false), eSUCCESS);
  EXPECT_EQ(answers.questions, std::vector<std::string>{"Change rule to reflect new folder location?"});
  EXPECT_EQ(Rules(), (std::vector<std::string>{"Work.sbd/B on", "Work.sbd/B.sbd/child on"}));

  // A delete asks to turn the filters off; No keeps the folder.
  const std::string moved = cvtest::ReadFile(rules);
  answers = {};
  answers.refuse = "Disable filter rule for this folder?";
  EXPECT_NE(Run(43, {a}), eSUCCESS);
  EXPECT_EQ(answers.questions.back(), answers.refuse);
  EXPECT_EQ(master->ResolveFolderUrl("Work.sbd/B", false), a);
  EXPECT_TRUE(Exists("Work.sbd/B.sbd/child"));
  EXPECT_EQ(cvtest::ReadFile(rules), moved);
  answers = {};
  ASSERT_EQ(Run(43, {a}), eSUCCESS);
  EXPECT_EQ(answers.questions.back(), "Disable filter rule for this folder?");
  EXPECT_EQ(master->ResolveFolderUrl("Work.sbd/B", false), nullptr);
  EXPECT_EQ(Rules(), (std::vector<std::string>{"Work.sbd/B off", "Work.sbd/B.sbd/child off"}));
}

TEST_F(RuleTrackingTest, AFilterWhoseFolderIsGoneIsTurnedOffAndTheMessageStays) {
  WriteRules("Gone", "A");
  panes_test::Alerts().clear();
  EXPECT_EQ(Incorporate("hit"), 1);
  EXPECT_FALSE(Exists("Gone"));
  EXPECT_EQ(Rules(), (std::vector<std::string>{"Gone off", "A on"}));
  ASSERT_EQ(panes_test::Alerts().size(), 1u);
  EXPECT_NE(panes_test::Alerts()[0].find("\"one\""), std::string::npos) << panes_test::Alerts()[0];
  // A folder the tree knows still takes its mail.
  EXPECT_EQ(Incorporate("kid"), 1);
  EXPECT_NE(cvtest::ReadFile(mailDir + "/A").find("Subject: kid"), std::string::npos);
}

}  // namespace
