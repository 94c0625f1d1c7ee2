// The editor-window table: without the editor windows every slot fails and
// names itself, an open tells the asking window, and installed doubles get
// the calls.
#include "runtime/frontend/tests/fetest.h"

#include <string>
#include <vector>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorwin.h"

namespace {

// Tests the editor-window table in three states: defaults alone, defaults with a recording alert
// double, and doubles in two of its own slots. The middle test joins two tables, since a default
// that cannot open a window reports through the alert table as well as on stderr; this list
// collects those alerts. Both tables are shared by the tests, so each test puts back what it
// installed.
std::vector<std::string> g_alerts;

TEST(EditorWindowTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetEditorWindowOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feeditorwin.cpp",
      {
          {"fe_EditorOpenWindow", [] { return fe_EditorOpenWindow(nullptr, nullptr, nullptr, nullptr) == nullptr; }},
          {"fe_EditorEditURL", [] { return fe_EditorEditURL(nullptr, nullptr, nullptr, "file:///a") == nullptr; }},
          {"fe_EditorEditOrRaise", [] { return fe_EditorEditOrRaise(nullptr, nullptr, nullptr, nullptr) == nullptr; }},
          {"fe_EditorShowAny", [] { return fe_EditorShowAny(nullptr, nullptr, nullptr) == nullptr; }},
          {"fe_EditorTemplateLocation", [] { return fe_EditorTemplateLocation(nullptr) == nullptr; }},
          {"fe_EditorReflowDocument", [] { return fe_EditorReflowDocument(nullptr), true; }},
          {"fe_EditorRegisterActions", [] { return fe_EditorRegisterActions(), true; }},
          // No body: the composition writes plain text.
          {"fe_NewEditorBody", [] { return fe_NewEditorBody(nullptr, nullptr, nullptr, nullptr) == nullptr; }},
          {"fe_EditorCompleteMenuSpec", [] { return fe_EditorCompleteMenuSpec(nullptr, nullptr), true; }},
          {"fe_EditorSetupInputMethod", [] { return fe_EditorSetupInputMethod(nullptr), true; }},
          {"fe_EditorForgetViewState", [] { return fe_EditorForgetViewState(nullptr), true; }},
      });
}

TEST(EditorWindowTable, AnOpenWithoutTheWindowsTellsTheAskingWindow) {
  FE_ResetEditorWindowOps();
  FE_AlertOps alerts{};
  alerts.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text); };
  FE_InstallAlertOps(alerts);
  // Lends its address as a non-null context; the alert double ignores the context, so the int
  // behind it is never read as one.
  int window = 0;
  auto* context = reinterpret_cast<ViewContext*>(&window);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_EditorEditURL(context, nullptr, nullptr, "file:///a"), nullptr);
  EXPECT_EQ(fe_EditorShowAny(context, nullptr, nullptr), nullptr);
  // Ends the capture and drops the text: the slot reports are expected here, and only the alerts
  // are checked.
  testing::internal::GetCapturedStderr();
  // The constructor builds two equal strings, one for each of the two calls above, so a missing or
  // repeated alert fails the comparison.
  EXPECT_EQ(g_alerts, (std::vector<std::string>(2, "The editor window is not built in this program.")));
  FE_ResetAlertOps();
}

TEST(EditorWindowTable, InstalledDoublesGetTheCalls) {
  static std::vector<std::string> calls;
  FE_ResetEditorWindowOps();
  FE_EditorWindowOps ops{};
  // The return type is spelled out because `return nullptr` alone would deduce std::nullptr_t, and
  // the lambda would not fit the slot.
  ops.editURL = [](ViewContext*, VOR_Frame*, WindowChrome*, const char* address) -> ViewContext* {
    calls.push_back(std::string("edit ") + address);
    // Null is also the default's answer, so the entry in `calls` is what proves the double ran.
    return nullptr;
  };
  ops.reflowDocument = [](ViewContext*) { calls.push_back("reflow"); };
  FE_InstallEditorWindowOps(ops);
  testing::internal::CaptureStderr();
  fe_EditorEditURL(nullptr, nullptr, nullptr, "file:///b");
  fe_EditorReflowDocument(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"edit file:///b", "reflow"}));
  testing::internal::CaptureStderr();
  fe_EditorShowAny(nullptr, nullptr, nullptr);  // the others keep their defaults
  EXPECT_NE(testing::internal::GetCapturedStderr().find("fe_EditorShowAny"), std::string::npos);
  FE_ResetEditorWindowOps();
}

}  // namespace
