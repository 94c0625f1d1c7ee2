// The folder pane's lines: built from the tree, opened and closed, and
// following folders the master creates and removes.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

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

}  // namespace
