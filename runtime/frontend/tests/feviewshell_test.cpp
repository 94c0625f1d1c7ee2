// The view shell and tips tables: without their installers every slot
// fails and names itself (no compositor, no gravity mode, no image group, no
// tip); installed doubles get the calls with their arguments.
#include "runtime/frontend/tests/fetest.h"

#include <string>

#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/fetips.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"

namespace {

TEST(ViewShellTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetViewShellOps();
  FE_ResetTipOps();
  auto* any = reinterpret_cast<ViewContext*>(0x10);
  static ViewContext page{};  // a repaint asks whether it is an editor's
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feviewshell.cpp",
      {
          {"fe_MakeViewCompositor", [any] { return fe_MakeViewCompositor(any) == nullptr; }},
          {"fe_NoteViewSize", [any] { return fe_NoteViewSize(any), true; }},
          {"fe_RepaintRect", [] { return fe_RepaintRect(&page, 0, 0, 10, 10), true; }},
          {"fe_SetWindowGravityMode", [] { return fe_SetWindowGravityMode(nullptr, "yes", 0) == -1; }},
          {"fe_InitImageGroup", [any] { return !fe_InitImageGroup(any); }},
          {"fe_FreeImageGroup", [any] { return fe_FreeImageGroup(any), true; }},
      });
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fetips.cpp",
      {{"fe_TrackDocumentTip", [any] { return fe_TrackDocumentTip(any, nullptr, 1, 2, 1, "alt"), true; }}});
}

TEST(ViewShellTable, InstalledSlotsGetTheirArguments) {
  struct Seen {
    int x = 0, y = 0, width = 0, height = 0, kind = 0;
    std::string text;
    unsigned long parent = 0;
  };
  static Seen seen;
  FE_ResetViewShellOps();
  FE_ResetTipOps();
  FE_ViewShellOps views{};
  views.repaintRect = [](ViewContext*, int32_t x, int32_t y, int32_t w, int32_t h) {
    seen.x = x, seen.y = y, seen.width = w, seen.height = h;
  };
  views.setWindowGravityMode = [](_XDisplay*, const char* value, unsigned long parent) {
    seen.parent = parent;
    return value && std::string(value) == "partial" ? 2 : 0;
  };
  FE_InstallViewShellOps(views);
  FE_TipOps tips{};
  tips.trackDocumentTip = [](ViewContext*, LYR_Layer*, int32_t x, int32_t y, int kind, const char* text) {
    seen.x = x;
    seen.y = y;
    seen.kind = kind;
    seen.text = text ? text : "(null)";
  };
  FE_InstallTipOps(tips);
  testing::internal::CaptureStderr();
  fe_RepaintRect(nullptr, 1, 2, 3, 4);
  EXPECT_EQ(seen.x, 1);
  EXPECT_EQ(seen.y, 2);
  EXPECT_EQ(seen.width, 3);
  EXPECT_EQ(seen.height, 4);
  EXPECT_EQ(fe_SetWindowGravityMode(nullptr, "partial"), 2);
  EXPECT_EQ(seen.parent, 0u);  // the root unless a window is given
  EXPECT_EQ(fe_SetWindowGravityMode(nullptr, "no", 77), 0);
  EXPECT_EQ(seen.parent, 77u);
  fe_TrackDocumentTip(nullptr, nullptr, 30, 40, 3, nullptr);
  EXPECT_EQ(seen.x, 30);
  EXPECT_EQ(seen.y, 40);
  EXPECT_EQ(seen.kind, 3);
  EXPECT_EQ(seen.text, "(null)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  FE_ResetViewShellOps();
  FE_ResetTipOps();
}

// A repaint goes over an editor's caret, which is drawn on the window and
// known to no layer: after the shell's repaint the editor view hears of the
// band; another view's repaint is the shell's alone.
TEST(ViewShellTable, AnEditorsRepaintIsFollowedByItsCaretsRedraw) {
  static std::string order;
  FE_ResetViewShellOps();
  FE_ResetEditorViewOps();
  FE_ViewShellOps views{};
  views.repaintRect = [](ViewContext*, int32_t x, int32_t y, int32_t w, int32_t h) {
    order += "repaint " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
             std::to_string(h) + "; ";
  };
  FE_InstallViewShellOps(views);
  FE_EditorViewOps editor{};
  editor.editorCaretAfterRepaint = [](ViewContext*, int32_t, int32_t top, int32_t, int32_t height) {
    order += "caret " + std::to_string(top) + " " + std::to_string(height) + "; ";
  };
  FE_InstallEditorViewOps(editor);
  ViewContext page{}, edited{};
  edited.isEditor = 1;
  testing::internal::CaptureStderr();
  fe_RepaintRect(&page, 1, 2, 3, 4);
  EXPECT_EQ(order, "repaint 1 2 3 4; ");
  order.clear();
  fe_RepaintRect(&edited, 5, 6, 7, 8);
  EXPECT_EQ(order, "repaint 5 6 7 8; caret 6 8; ");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  FE_ResetViewShellOps();
  FE_ResetEditorViewOps();
}

}  // namespace
