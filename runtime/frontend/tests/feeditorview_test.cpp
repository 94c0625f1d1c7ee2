// The editor-view table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feeditorview.h"

namespace {

// Covers the caret, geometry and repaint calls of the editor-view table. The defaults are run
// through the shared helper first; then one double is installed and followed through an empty
// install and a reset. The double returns nothing, so its counter and the text on stderr are the
// only evidence of where a call went.
TEST(EditorViewTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetEditorViewOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feeditorview.cpp",
      {
          {"FE_EditorShowTextCaret", [] { return FE_EditorShowTextCaret({}, {}, {}, {}), true; }},
          {"FE_EditorShowImageCaret", [] { return FE_EditorShowImageCaret({}, {}, {}), true; }},
          {"FE_EditorShowElementCaret", [] { return FE_EditorShowElementCaret({}, {}, {}), true; }},
          {"FE_EditorDropCaret", [] { return FE_EditorDropCaret({}), true; }},
          {"FE_EditorCaretPosition", [] { return FE_EditorCaretPosition({}, {}, {}, {}, {}) == 0; }},
          {"FE_EditorViewRect", [] { return FE_EditorViewRect({}, {}, {}, {}, {}), true; }},
          {"FE_EditorNewDocumentDefaults", [] { return FE_EditorNewDocumentDefaults({}), true; }},
          {"FE_EditorDocumentLoaded", [] { return FE_EditorDocumentLoaded({}), true; }},
          {"FE_EditorViewGeometry", [] { return FE_EditorViewGeometry({}, {}, {}, {}, {}), true; }},
          {"FE_EditorRepaintFrom", [] { return FE_EditorRepaintFrom({}, 0, -1), true; }},
          {"FE_EditorCaretAfterRepaint", [] { return FE_EditorCaretAfterRepaint({}, 0, 0, 10, 10), true; }},
      });
}

int g_calls = 0;
void Double(ViewContext*, int, LO_Item*, int32_t) { ++g_calls; }

TEST(EditorViewTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetEditorViewOps();
  // All slots start null, so the one assigned next is the only one the install replaces.
  FE_EditorViewOps ops = {};
  ops.editorShowTextCaret = Double;
  FE_InstallEditorViewOps(ops);
  // The counter is a global that outlives a test, so it is cleared before the first counted call.
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_EditorShowTextCaret({}, {}, {}, {});
  FE_EditorShowImageCaret({}, {}, {});
  // Only the image caret may appear: a report from the text caret would mean its double was not
  // reached.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvanis: front-end slot FE_EditorShowImageCaret is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallEditorViewOps(FE_EditorViewOps{});  // null slots keep what is there
  FE_EditorShowTextCaret({}, {}, {}, {});
  // One call before the empty install and one after it make 2.
  EXPECT_EQ(g_calls, 2);
  FE_ResetEditorViewOps();
  testing::internal::CaptureStderr();
  FE_EditorShowTextCaret({}, {}, {}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvanis: front-end slot FE_EditorShowTextCaret is not installed\n");
  // The reset took the double out, so this third text-caret call adds nothing to the count.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
