// The live-context table: without the shell every slot fails and names
// itself (no context is live or found, no load starts); installed doubles
// get the calls, and a partial install keeps the other defaults.
#include "runtime/frontend/tests/fetest.h"

#include <string>

#include "runtime/frontend/fecontexts.h"

namespace {

// Exercises the context table in two states. With the defaults alone, each case must give its
// failure answer; after two partial installs, calls must reach the doubles from both, while a slot
// given by neither still reports itself. The contexts are made-up addresses that serve only as
// identities, so the doubles may store and compare them but must not look inside. Each test resets
// the table first, because it is shared.
TEST(ContextTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetContextOps();
  // Non-null, so that a default's null answer cannot be mistaken for the argument handed back.
  auto* any = reinterpret_cast<ViewContext*>(0x10);
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fecontexts.cpp",
      {
          {"fe_AddLiveContext", [any] { return fe_AddLiveContext(any), true; }},
          {"fe_RemoveLiveContext", [any] { return fe_RemoveLiveContext(any), true; }},
          {"fe_ContextIsLive", [any] { return !fe_ContextIsLive(any); }},
          {"fe_PromoteContext", [any] { return fe_PromoteContext(any), true; }},
          {"fe_LiveContextAt", [] { return fe_LiveContextAt(0) == nullptr; }},
          {"fe_ContextForWidget", [] { return fe_ContextForWidget(nullptr) == nullptr; }},
          {"fe_FindReusableBrowser", [any] { return fe_FindReusableBrowser(any) == nullptr; }},
          // An unprotected context closes when the window manager asks.
          {"fe_ContextProtected", [any] { return !fe_ContextProtected(any); }},
          {"fe_RemoteServeShell", [any] { return fe_RemoteServeShell(any), true; }},
          {"fe_StartLoadWithFormat", [any] { return fe_StartLoadWithFormat(any, nullptr, 0) < 0; }},
          {"fe_StopLoading", [any] { return fe_StopLoading(any), true; }},
          {"fe_Refresh", [any] { return fe_Refresh(any), true; }},
          {"fe_ViewSource", [any] { return fe_ViewSource(any), true; }},
          {"fe_ViewPageInfo", [any] { return fe_ViewPageInfo(any), true; }},
          {"fe_ShowSecurityInfo", [any] { return fe_ShowSecurityInfo(any), true; }},
          {"fe_MailPage", [any] { return fe_MailPage(any), true; }},
          {"fe_MailLink", [any] { return fe_MailLink(any), true; }},
          {"fe_CopyURLToSelections", [any] { return fe_CopyURLToSelections(any, "http://a/", nullptr), true; }},
      });
}

TEST(ContextTable, InstalledSlotsAnswerAndTheOthersKeepTheirDefaults) {
  // Static, because the slots are plain function pointers: only a lambda without captures converts
  // to one, and it can still reach static variables.
  static ViewContext* front = nullptr;
  static ViewContext* secured = nullptr;
  FE_ResetContextOps();
  FE_ContextOps ops{};
  ops.promoteContext = [](ViewContext* c) { front = c; };
  // Reads what the promote double stored, so after promoting `a` index 0 gives `a` and index 1
  // gives null.
  ops.liveContextAt = [](int index) { return index == 0 ? front : nullptr; };
  FE_InstallContextOps(ops);
  FE_ContextOps more{};
  more.showSecurityInfo = [](ViewContext* c) { secured = c; };
  FE_InstallContextOps(more);  // a later install keeps the earlier slots
  auto* a = reinterpret_cast<ViewContext*>(0x20);
  // One capture spans the calls to all three installed slots; the empty text below proves that
  // none of them fell through to a default.
  testing::internal::CaptureStderr();
  fe_PromoteContext(a);
  fe_ShowSecurityInfo(a);
  EXPECT_EQ(fe_LiveContextAt(0), a);
  EXPECT_EQ(fe_LiveContextAt(1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // `secured` is set only by the second install's double, while the checks on index 0 cover the
  // first install.
  EXPECT_EQ(secured, a);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fe_ContextIsLive(a));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("fe_ContextIsLive"), std::string::npos);
  FE_ResetContextOps();
  // The list must still name fe_PromoteContext with its file, although a double had been installed
  // in that slot earlier.
  EXPECT_NE(fetest::DefaultSlotList().find("runtime/frontend/fecontexts.cpp fe_PromoteContext\n"), std::string::npos);
}

}  // namespace
