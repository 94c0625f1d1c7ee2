// A move queued by a pane lands in the window's undo history, and the
// pane's undo and redo commands take it back and do it again.
#include <gtest/gtest.h>
#include "mail/folders/tests/mailbox_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msghist.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

uint32_t CountOf(MSG_FolderInfoMail* f) {
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(f->Path(), false, &db, false) != 0) return 9999;
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->Close(false);
  return keys.Count();
}

bool CommandEnabled(MSG_Pane* pane, int32_t command) {
  bool enabled = false;
  int32_t check = 0;
  const char* label = nullptr;
  bool second = false;
  pane->QueryCommandState(command, nullptr, 0, &enabled, &check, &label, &second);
  return enabled;
}

TEST(PaneCopyUndo, QueuedMoveIsUndoneAndRedoneByThePanesCommands) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  char* cache = XP_FileTypePath("", XPFile_FolderCache2);
  const std::string cachePath = cache ? cache : "";
  std::free(cache);
  cvtest::TempDir tmp{"panes_undo"};
  const std::string& dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  PREF_WriteString("mail.directory", dir.c_str());
  PREF_WriteInt("mail.server_type", 0);
  std::remove(cachePath.c_str());
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  MakeMailbox(dir + "/Work", 3);
  MakeMailbox(dir + "/Play", 0);
  MSG_FolderInfoMail* root = master->LocalMailRoot();
  ASSERT_NE(root, nullptr);
  MSG_FolderInfoMail* work = root->FindFolderWithPath((dir + "/Work").c_str());
  MSG_FolderInfoMail* play = root->FindFolderWithPath((dir + "/Play").c_str());
  ASSERT_NE(work, nullptr);
  ASSERT_NE(play, nullptr);
  ViewContext context{};
  auto* pane = new MSG_Pane(&context, master);
  scripted_loader::Reset();

  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(work->Path(), false, &db, false), 0u);
  XPUint32Array keys;
  ASSERT_EQ(db->ListAllKeys(&keys), 0u);
  db->Close(false);
  XPUint32Array two;
  two.Append(keys.Item(0));
  two.Append(keys.Item(2));
  EXPECT_FALSE(CommandEnabled(pane, MSG_CMD_Undo));
  ASSERT_TRUE(work->QueueCopyInto(play, two, true, pane));
  int step = MSG_BeginCopyMessages(&context);
  while (step == 0 || step == 100) step = MSG_RunCopyStep(&context);
  ASSERT_EQ(step, 101);
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(CountOf(work), 1u);
  EXPECT_EQ(CountOf(play), 2u);

  UndoManager* undo = pane->UndoHistory();
  ASSERT_NE(undo, nullptr);
  ASSERT_EQ(undo->UndoCount(), 1);
  auto* entry = static_cast<MoveCopyUndoAction*>(undo->UndoAt(0));
  EXPECT_EQ(entry->Pane(), pane);
  EXPECT_EQ(entry->Source(), work);
  EXPECT_EQ(entry->SourceKeys().Count(), 2u);
  EXPECT_TRUE(CommandEnabled(pane, MSG_CMD_Undo));

  EXPECT_EQ(pane->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(CountOf(work), 3u);
  EXPECT_EQ(CountOf(play), 0u);
  EXPECT_TRUE(CommandEnabled(pane, MSG_CMD_Redo));
  EXPECT_EQ(pane->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(CountOf(work), 1u);
  EXPECT_EQ(CountOf(play), 2u);

  // Renumbering a folder's keys drops what refers to it.
  pane->FolderRenumbered(play);
  EXPECT_FALSE(CommandEnabled(pane, MSG_CMD_Undo));

  // A folder deleted from the tree takes its entries with it: undoing
  // afterwards would reach the freed folder record.
  XPUint32Array one;
  one.Append(keys.Item(1));
  ASSERT_TRUE(work->QueueCopyInto(play, one, false, pane));
  step = MSG_BeginCopyMessages(&context);
  while (step == 0 || step == 100) step = MSG_RunCopyStep(&context);
  ASSERT_EQ(step, 101);
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  ASSERT_EQ(undo->UndoCount(), 1);
  ASSERT_EQ(root->DeleteFolderFromSubtree(play, true), 0);
  EXPECT_EQ(undo->UndoCount(), 0);
  EXPECT_FALSE(CommandEnabled(pane, MSG_CMD_Undo));
  EXPECT_EQ(pane->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);

  delete pane;
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  std::remove(cachePath.c_str());
}

// A move into a folder whose summary is missing or stale (a Trash never
// opened) is undone and redone all the same: the folder's summary is built
// again from its mailbox first.
struct TargetSummaryCase {
  const char* name;
  int messagesBefore;  // already in the target's file
  bool staleSummary;   // a summary that no longer matches the file, else none
};

class PaneMoveIntoUnsummarised : public ::testing::TestWithParam<TargetSummaryCase> {};

TEST_P(PaneMoveIntoUnsummarised, UndoBringsTheMessagesBackAndRedoMovesThemAgain) {
  const TargetSummaryCase& c = GetParam();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  char* cache = XP_FileTypePath("", XPFile_FolderCache2);
  const std::string cachePath = cache ? cache : "";
  std::free(cache);
  cvtest::TempDir tmp{"panes_undo_trash"};
  const std::string& dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  PREF_WriteString("mail.directory", dir.c_str());
  PREF_WriteInt("mail.server_type", 0);
  std::remove(cachePath.c_str());
  MakeMailbox(dir + "/Work", 3);
  const std::string trashPath = dir + "/Trash";
  MakeMailbox(trashPath, c.messagesBefore);
  char* summary = XP_FileTypePath(trashPath.c_str(), XPFile_MailSummary);
  ASSERT_NE(summary, nullptr);
  if (c.staleSummary) {
    FILE* f = std::fopen(trashPath.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const char more[] = "From - Mon Jan  2 11:00:00 2006\nSubject: late\nMessage-ID: <late@Trash>\n\nlate\n\n";
    ASSERT_EQ(std::fwrite(more, 1, sizeof more - 1, f), sizeof more - 1);
    std::fclose(f);
  } else {
    std::remove(summary);
  }
  std::free(summary);
  const uint32_t trashBefore = static_cast<uint32_t>(c.messagesBefore) + (c.staleSummary ? 1 : 0);

  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  MSG_FolderInfoMail* root = master->LocalMailRoot();
  ASSERT_NE(root, nullptr);
  MSG_FolderInfoMail* work = root->FindFolderWithPath((dir + "/Work").c_str());
  MSG_FolderInfoMail* trash = root->FindFolderWithPath(trashPath.c_str());
  ASSERT_NE(work, nullptr);
  ASSERT_NE(trash, nullptr);
  ViewContext context{};
  auto* pane = new MSG_Pane(&context, master);
  scripted_loader::Reset();

  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(work->Path(), false, &db, false), 0u);
  XPUint32Array keys;
  ASSERT_EQ(db->ListAllKeys(&keys), 0u);
  db->Close(false);
  XPUint32Array two;
  two.Append(keys.Item(0));
  two.Append(keys.Item(2));
  ASSERT_TRUE(work->QueueCopyInto(trash, two, true, pane));
  int step = MSG_BeginCopyMessages(&context);
  while (step == 0 || step == 100) step = MSG_RunCopyStep(&context);
  ASSERT_EQ(step, 101);
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(CountOf(work), 1u);
  UndoManager* undo = pane->UndoHistory();
  ASSERT_NE(undo, nullptr);
  ASSERT_EQ(undo->UndoCount(), 1);

  EXPECT_EQ(pane->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(CountOf(work), 3u);
  EXPECT_EQ(CountOf(trash), trashBefore);
  // The restored messages are the moved ones, under their old keys.
  ASSERT_EQ(MailDB::OpenSummary(work->Path(), false, &db, false), 0u);
  EXPECT_TRUE(db->ContainsKey(keys.Item(0)));
  EXPECT_TRUE(db->ContainsKey(keys.Item(2)));
  db->Close(false);
  ASSERT_TRUE(CommandEnabled(pane, MSG_CMD_Redo));
  EXPECT_EQ(pane->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(CountOf(work), 1u);
  EXPECT_EQ(CountOf(trash), trashBefore + 2);
  // And back once more: the keys a rebuilt summary gave still reach them.
  ASSERT_TRUE(CommandEnabled(pane, MSG_CMD_Undo));
  EXPECT_EQ(pane->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(CountOf(work), 3u);
  EXPECT_EQ(CountOf(trash), trashBefore);

  // Moved again, then the target's file loses them: the undo cannot bring
  // anything back, and the pane says so instead of answering success.
  ASSERT_EQ(pane->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  ASSERT_EQ(CountOf(work), 1u);
  cvtest::WriteFile(trashPath, "");
  char* trashSummary = XP_FileTypePath(trashPath.c_str(), XPFile_MailSummary);
  ASSERT_NE(trashSummary, nullptr);
  std::remove(trashSummary);
  std::free(trashSummary);
  EXPECT_NE(pane->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(CountOf(work), 1u);

  delete pane;
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  std::remove(cachePath.c_str());
}

INSTANTIATE_TEST_SUITE_P(Targets, PaneMoveIntoUnsummarised,
                         ::testing::Values(TargetSummaryCase{"EmptyWithoutSummary", 0, false},
                                           TargetSummaryCase{"MessagesWithoutSummary", 2, false},
                                           TargetSummaryCase{"StaleSummary", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry whose step loads a URL in the pane finishes when the load ends.
struct UrlStep : UndoAction {
  explicit UrlStep(MSG_Pane* p) : pane(p) {}
  int32_t DoUndo() override {
    runs++;
    URLRecord* record = NET_AllocURLRecord("mailbox:/undo-step", 0);
    record->mailData = pane;
    record->preExitRoutine = [](URLRecord*, int32_t, ViewContext*) { gSavedHookRuns++; };
    HookUrl(record);
    pane->RunUrl(record, false);
    return kUndoInProgress;
  }
  int32_t UndoFailed(int32_t status) override {
    failedWith = status;
    return kUndoFailed;
  }
  MSG_Pane* pane;
  int runs = 0;
  int32_t failedWith = 0;
  static inline int gSavedHookRuns = 0;
};

struct PlainStep : UndoAction {
  int32_t DoUndo() override {
    runs++;
    return kUndoDone;
  }
  int runs = 0;
};

// A pane whose undo history holds one group: a plain step, then a step
// that loads a URL.
struct LoadingGroup {
  ViewContext context{};
  MSG_Pane* pane = nullptr;
  UndoManager* undo = nullptr;
  PlainStep* plain = nullptr;
  UrlStep* loads = nullptr;

  void make() {
    pane = new MSG_Pane(&context, nullptr);
    scripted_loader::Reset();
    UrlStep::gSavedHookRuns = 0;
    undo = pane->UndoHistory();
    ASSERT_NE(undo, nullptr);
    plain = new PlainStep;
    loads = new UrlStep(pane);
    ASSERT_EQ(undo->StartBatch(), 0);
    undo->AddUndoObject(plain);
    undo->AddUndoObject(loads);
    ASSERT_EQ(undo->EndBatch(), 0);
  }
  ~LoadingGroup() { delete pane; }
};

TEST(PaneCopyUndo, StepsThatLoadFinishWithTheirLoad) {
  for (int32_t status : {0, -201}) {
    SCOPED_TRACE(status);
    LoadingGroup g;
    ASSERT_NO_FATAL_FAILURE(g.make());
    UndoManager* undo = g.undo;
    PlainStep* plain = g.plain;
    UrlStep* loads = g.loads;
    ASSERT_EQ(undo->UndoCount(), 4);

    EXPECT_EQ(undo->Undo(), kUndoInProgress);
    EXPECT_EQ(undo->State(), 1);
    EXPECT_EQ(plain->runs, 0);  // the rest of the group waits for the load
    ASSERT_EQ(scripted_loader::Pending().size(), 1u);
    ASSERT_TRUE(scripted_loader::FinishNext(status));
    EXPECT_EQ(UrlStep::gSavedHookRuns, 1);  // the record's own routine still ran
    EXPECT_EQ(undo->State(), 0);
    if (status == 0) {
      EXPECT_EQ(plain->runs, 1);
      EXPECT_EQ(undo->UndoCount(), 0);
      ASSERT_EQ(undo->RedoCount(), 4);
      EXPECT_TRUE(undo->RedoAt(0)->IsGroupBottom());
      EXPECT_EQ(undo->RedoAt(1), loads);
      EXPECT_EQ(undo->RedoAt(2), plain);
      EXPECT_TRUE(undo->RedoAt(3)->IsGroupTop());
    } else {
      EXPECT_EQ(loads->failedWith, -201);
      EXPECT_EQ(plain->runs, 0);
      EXPECT_EQ(undo->UndoCount(), 4);  // where they were
      EXPECT_EQ(undo->RedoCount(), 0);
      EXPECT_EQ(undo->BatchDepth(), 0);
    }
  }
}

// The history cleared, or the loading entry dropped with a folder, before
// the load ends: the hook still finds the entry it hooked and the record's
// own routine, and the run ends.
TEST(PaneCopyUndo, HistoryDroppedWhileAStepLoads) {
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "cleared" : "folder removed");
    LoadingGroup g;
    ASSERT_NO_FATAL_FAILURE(g.make());
    UndoManager* undo = g.undo;
    EXPECT_EQ(undo->Undo(), kUndoInProgress);
    ASSERT_EQ(scripted_loader::Pending().size(), 1u);
    if (clear) undo->Clear();
    else undo->RemoveFolder(nullptr);  // plain entries refer to every folder
    EXPECT_EQ(undo->UndoCount(), 0);
    ASSERT_TRUE(scripted_loader::FinishNext(0));
    EXPECT_EQ(UrlStep::gSavedHookRuns, 1);
    EXPECT_EQ(undo->State(), 0);
    EXPECT_EQ(undo->UndoCount(), 0);
    EXPECT_EQ(undo->RedoCount(), 0);
    EXPECT_EQ(undo->BatchDepth(), 0);
  }
}

}  // namespace
