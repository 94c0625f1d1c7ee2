/*
 * Checks when the editor's autosave, relayout and load timers are armed, replaced, fired and
 * cancelled. The front end double records each pending timer with its delay, and a test lets time
 * pass by calling FireTimers, so nothing really waits. That record is shared between tests, so the
 * fixture clears it before and after each one. Layout passes are told apart from in-place patches
 * by the double's run counter.
 */
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include "editor/edtfinish.h"
#include "editor/edtrelay.h"
#include "editor/edttimer.h"

namespace {

using edtest::Doc;

// A table as the typing code sees one: an element whose IsTable holds.
class TestTable : public CEditElement {
 public:
  // Accepting any child lets paragraphs hang directly under the table without rows and cells,
  // enough for code that looks for a table among a run's parents.
  explicit TestTable(CEditElement* parent) : CEditElement(parent, P_TABLE) {}
  bool IsTable() override { return true; }
  bool AcceptsChild(CEditElement*) override { return true; }
};

class EditTimers : public testing::Test {
 protected:
  void SetUp() override { edtest::ResetFrontEnd(); }
  void TearDown() override { edtest::ResetFrontEnd(); }
};

TEST_F(EditTimers, AutosavePeriodArmsMinutesTimesSixtyThousand) {
  Doc d{Doc::Built{}};
  d.Finish();
  CAutoSaveTimer* t = AutoSaveTimerOf(d.doc);
  // A period of 0 means no autosave, so no timer is set.
  t->SetPeriod(0);
  EXPECT_TRUE(edtest::Timers().empty());
  t->SetPeriod(10);
  ASSERT_EQ(edtest::Timers().size(), 1u);
  EXPECT_EQ(edtest::Timers()[0].milliseconds, 600000u);
  // A new period replaces the pending one.
  t->SetPeriod(2);
  ASSERT_EQ(edtest::Timers().size(), 1u);
  EXPECT_EQ(edtest::Timers()[0].milliseconds, 120000u);
}

TEST_F(EditTimers, ADeferredAutosaveRestartsOnResume) {
  Doc d{Doc::Built{}};
  d.Finish();
  CAutoSaveTimer* t = AutoSaveTimerOf(d.doc);
  t->SetPeriod(1);
  t->Suspend();
  // The timer does fire, but a suspended autosave only notes that it came due. Resume then starts
  // a full period of one minute anew.
  EXPECT_EQ(edtest::FireTimers(), 1);
  // Came due while suspended: nothing saved, nothing pending.
  EXPECT_TRUE(edtest::Timers().empty());
  t->Resume();
  ASSERT_EQ(edtest::Timers().size(), 1u);
  EXPECT_EQ(edtest::Timers()[0].milliseconds, 60000u);
}

TEST_F(EditTimers, DestroyingTheDocumentCancelsItsTimers) {
  auto* d = new Doc{Doc::Built{}};
  d->Finish();
  AutoSaveTimerOf(d->doc)->SetPeriod(5);
  // Getting the relayout timer arms nothing, so the two pending timers are the autosave and the
  // finish-load one.
  RelayoutTimerOf(d->doc);
  StartFinishLoadTimer(d->doc);
  EXPECT_EQ(edtest::Timers().size(), 2u);
  delete d;
  EXPECT_TRUE(edtest::Timers().empty());
}

TEST_F(EditTimers, TypingInATableCellPatchesAndRelaysOutOnce) {
  Doc d{Doc::Built{}};
  TestTable* table = new TestTable(d.Root());
  CEditTextElement* cell = d.T(d.P(table), "ab");
  CEditTextElement* other = d.T(d.P(table), "xy");
  CEditTextElement* outside = d.T(d.P(), "out");
  d.Finish();
  // A first layout gives each run its layout item; typing needs one to patch. The run counter is
  // read after it, so later checks count from there.
  Relayout(d.doc, d.Root(), 0, nullptr, 0);
  CRelayoutTimer* t = RelayoutTimerOf(d.doc);
  int runs = EditLayoutFakeRuns;
  // Five keys into the cell: each shows at once, one relayout waits.
  std::string typed = "ab";
  for (int i = 0; i < 5; i++) {
    int32_t at = 2 + i;
    cell->InsertTypedChar(at, static_cast<char>('c' + i));
    t->Relayout(cell, at);
    LO_Item* piece = cell->LayoutItemOf();
    ASSERT_NE(piece, nullptr);
    // The patched item already shows the new key: 3 characters after the first, 7 after the fifth,
    // with no layout pass in between.
    EXPECT_EQ(piece->text.textLength, 3 + i);
  }
  EXPECT_EQ(std::string(cell->LayoutItemOf()->text.text, 7), "abcdefg");
  EXPECT_EQ(EditLayoutFakeRuns, runs);
  ASSERT_EQ(edtest::Timers().size(), 1u);
  EXPECT_EQ(edtest::Timers()[0].milliseconds, 50u);
  EXPECT_EQ(t->Waiting(), cell);
  // Another cell: the first relays out now, the second waits.
  other->InsertTypedChar(0, 'w');
  // One element can wait at a time, so moving to another cell settles the first with a layout pass
  // at once. Firing the timer then accounts for the second pass.
  t->Relayout(other, 0);
  EXPECT_EQ(EditLayoutFakeRuns, runs + 1);
  EXPECT_EQ(t->Waiting(), other);
  edtest::FireTimers();
  EXPECT_EQ(EditLayoutFakeRuns, runs + 2);
  // Outside tables every key relays out at once.
  outside->InsertTypedChar(0, 'q');
  t->Relayout(outside, 0);
  EXPECT_EQ(EditLayoutFakeRuns, runs + 3);
  EXPECT_TRUE(edtest::Timers().empty());
}

}  // namespace
