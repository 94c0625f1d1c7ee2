/*
 * Checks how the pane interface runs commands, reports their state and passes on line notices,
 * using a scripted pane in place of a real one. Calls go through the MSG_ functions or straight to
 * the pane, and reach overrides whose answers each test sets through plain fields. Alerts and list
 * notices land in recorders shared by the whole process, which the fixture empties before each of
 * its tests. The last test needs no pane: it checks the words made from a line's flags and how
 * they are cut to a small buffer.
 */
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"

#include <string>
#include <vector>

#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msglpane.h"
#include "runtime/viewcontext.h"

namespace {

// A pane whose commands answer as a test sets them.
class ScriptedPane : public MSG_LinedPane {
 public:
  explicit ScriptedPane(ViewContext* context) : MSG_LinedPane(context, nullptr) {}
  int32_t PaneKind() override { return 5; }
  // Counts every run before looking at the command, so a test can prove that a command was not run
  // at all. Command 1000 returns the status a test chose, 1001 flips the check state, and the rest
  // go to the base class.
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override {
    runs++;
    if (command == 1000) return runStatus;
    if (command == 1001) {
      // Subtracting from 3 swaps the two states: 3 - 1 = 2 and 3 - 2 = 1. With flipWorks off the
      // command still returns 0 but changes nothing.
      checked = flipWorks ? 3 - checked : checked;
      return 0;
    }
    return MSG_LinedPane::RunCommand(command, lines, count);
  }
  // For 1001 only the state is written, and only if asked for; enabled, label and second keep the
  // caller's values.
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* state,
                              const char** label, bool* second) override {
    if (command == 1001) {
      if (state) *state = checked;
      return 0;
    }
    return MSG_LinedPane::QueryCommandState(command, lines, count, enabled, state, label, second);
  }
  void ToggleLine(int32_t, int32_t* change) override {
    if (change) *change = 2;
  }
  int32_t ToggleDelta(int32_t) override { return 2; }
  // Sets the range of valid lines: with 4 lines, 0 to 3 are valid.
  int32_t LineCount() override { return lines; }

  int runs = 0;
  MsgStatus runStatus = 0;
  int32_t checked = 1;
  bool flipWorks = true;
  int32_t lines = 4;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panes_test::Alerts().clear();
    panes_test::ListCalls().clear();
  }
  ViewContext context{};
};

TEST_F(CommandTest, RunShowsMessageOfFailure) {
  ScriptedPane pane(&context);
  pane.runStatus = eOUT_OF_MEMORY;
  EXPECT_EQ(MSG_RunPaneCommand(&pane, 1000, nullptr, 0), -207);
  ASSERT_EQ(panes_test::Alerts().size(), 1u);
  // rfind from position 0 tests for a prefix, so more text may follow the sentence.
  EXPECT_EQ(panes_test::Alerts()[0].rfind("Corvanis is out of memory.", 0), 0u) << panes_test::Alerts()[0];
  pane.runStatus = eUNKNOWN;
  // eUNKNOWN is passed back without an alert: the count stays at the 1 left by the failure before.
  EXPECT_EQ(MSG_RunPaneCommand(&pane, 1000, nullptr, 0), -1);
  EXPECT_EQ(panes_test::Alerts().size(), 1u);
  EXPECT_EQ(MSG_RunPaneCommand(nullptr, 1000, nullptr, 0), 0);
}

TEST_F(CommandTest, BaseStates) {
  ScriptedPane pane(&context);
  // state, label and second start with values the first query must replace, so an output left
  // unwritten fails. enabled is already true there, and only the Print query shows it being
  // written.
  bool enabled = true;
  int32_t state = 7;
  const char* label = "x";
  bool second = true;
  EXPECT_EQ(MSG_QueryCommandState(&pane, MSG_CMD_CompressAllFolders, nullptr, 0, &enabled, &state, &label, &second), 0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(state, 0);
  EXPECT_STREQ(label, "Compact All Folders");
  EXPECT_FALSE(second);
  EXPECT_EQ(MSG_QueryCommandState(&pane, MSG_CMD_Print, nullptr, 0, &enabled, &state, &label, &second), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(label, nullptr);
}

TEST_F(CommandTest, ToggleStates) {
  ScriptedPane pane(&context);
  // A command without a check state is refused without running.
  EXPECT_EQ(pane.SetToggleState(MSG_CMD_Print, nullptr, 0, 1), eUNKNOWN);
  EXPECT_EQ(pane.runs, 0);
  // The state is already 1, so the request succeeds without a run.
  EXPECT_EQ(MSG_ChangeToggleState(&pane, 1001, nullptr, 0, 1), 0);
  EXPECT_EQ(pane.runs, 0);
  // Going from 1 to 2 takes a single run, since 3 - 1 = 2.
  EXPECT_EQ(MSG_ChangeToggleState(&pane, 1001, nullptr, 0, 2), 0);
  EXPECT_EQ(pane.runs, 1);
  EXPECT_EQ(MSG_QueryToggleState(&pane, 1001, nullptr, 0), 2);
  pane.flipWorks = false;
  // The command runs and returns 0, yet the state stays 2 instead of the 1 asked for, and that
  // counts as failure.
  EXPECT_EQ(pane.SetToggleState(1001, nullptr, 0, 1), eUNKNOWN);
}

TEST_F(CommandTest, ValidLines) {
  ScriptedPane pane(&context);
  const struct {
    int32_t line;
    bool valid;
  } cases[] = {{-1, false}, {-2, false}, {0, true}, {3, true}, {4, false}};
  for (const auto& c : cases) EXPECT_EQ(pane.IsValidLine(c.line), c.valid) << c.line;
  EXPECT_EQ(MSG_LineCount(&pane), 4);
  int32_t change = 0;
  MSG_ToggleLineOpen(&pane, 1, &change);
  EXPECT_EQ(change, 2);
}

TEST_F(CommandTest, LineNoticesFollowCounters) {
  ScriptedPane pane(&context);
  // Outside a command the notices arrive marked asynchronous; the pair between BeginCommandNotices
  // and EndCommandNotices arrives without that mark.
  pane.NoticeBegin(1, 2, 3);
  pane.NoticeEnd(1, 2, 3);
  pane.BeginCommandNotices();
  pane.NoticeBegin(2, 0, 1);
  pane.NoticeEnd(2, 0, 1);
  pane.EndCommandNotices();
  // While notices are off nothing reaches the front end, hence 4 calls and not 6, but the depth is
  // still counted so that begin and end stay balanced.
  pane.NoticesOff();
  pane.NoticeBegin(4, 0, 0);
  EXPECT_EQ(pane.NoticeDepth(), 1);
  pane.NoticeEnd(4, 0, 0);
  pane.NoticesOn();
  const auto& calls = panes_test::ListCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].starting && calls[0].asynchronous && calls[0].code == 1 && calls[0].count == 3);
  EXPECT_TRUE(!calls[1].starting && calls[1].asynchronous);
  EXPECT_TRUE(calls[2].starting && !calls[2].asynchronous && calls[2].code == 2);
  EXPECT_TRUE(!calls[3].starting && !calls[3].asynchronous);
  EXPECT_EQ(pane.NoticeDepth(), 0);
}

TEST_F(CommandTest, InterfaceNeutralAnswers) {
  EXPECT_EQ(MSG_PaneTypeCode(nullptr), 0);
  EXPECT_EQ(MSG_ContextOfPane(nullptr), nullptr);
  EXPECT_EQ(MSG_AttachFrontEndView(nullptr, &context), nullptr);
  EXPECT_EQ(MSG_FrontEndViewOf(nullptr), nullptr);
  EXPECT_EQ(MSG_PrefsOfPane(nullptr), nullptr);
  EXPECT_EQ(MSG_QueryToggleState(nullptr, 1, nullptr, 0), 0);
  // Unlike the other calls on a null pane, this one answers with an error.
  EXPECT_EQ(MSG_ShowFolderInPane(nullptr, nullptr), eUNKNOWN);
  ScriptedPane pane(&context);
  // Only the address matters: the view is handed back as the same pointer and its value is not
  // looked at.
  int view = 0;
  EXPECT_EQ(MSG_AttachFrontEndView(&pane, &view), &view);
  EXPECT_EQ(MSG_FrontEndViewOf(&pane), &view);
  EXPECT_EQ(MSG_PaneTypeCode(&pane), 5);
  EXPECT_EQ(MSG_LocatePaneStrict(&context, 5), &pane);
  ViewContext other{};
  // The strict search stays within the given context, which has no pane; the other search falls
  // back to a pane of a different context.
  EXPECT_EQ(MSG_LocatePaneStrict(&other, 0), nullptr);
  EXPECT_EQ(MSG_LocatePane(&other, 0), &pane);
}

}  // namespace

// The status column's word: answered and forwarded marks first, then new,
// then read; other bits of the line's flag word add nothing.
TEST(StatusText, WordsOfTheLineFlags) {
  // Marks combine by bits: 0x1002 is 0x1000 with 0x2 and gives both words, while in 0x1001 the
  // forwarded mark hides "read".
  struct {
    uint32_t flags;
    const char* text;
  } cases[] = {{0x1, "read"},           {0x2, "replied"},
               {0x3, "replied"},        {0x1000, "forwarded"},
               {0x1001, "forwarded"},   {0x1002, "replied and forwarded"},
               {0x10000, "New"},        {0x0, ""},
               {0x4 | 0x20 | 0x100, ""}};
  for (const auto& c : cases) {
    // Filled beforehand so that the cases expecting an empty text prove the buffer was written.
    char buffer[32] = "junk";
    MSG_StatusText(c.flags, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << std::hex << c.flags;
  }
  // Five bytes leave room for four characters of "replied and forwarded" and the closing null.
  char small[5];
  MSG_StatusText(0x1002, small, sizeof small);
  EXPECT_STREQ(small, "repl");  // cut to the buffer, always ended
}
