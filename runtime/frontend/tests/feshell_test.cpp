// The shell table: without the shell every slot fails and names itself, and
// a modal wait that asks whether to end is told to; installed doubles get
// the calls.
#include "runtime/frontend/tests/fetest.h"

#include <cerrno>
#include <string>

#include "runtime/frontend/feshell.h"

namespace {

// Exercises the table in two states. After a reset, the shared helper runs one lambda per slot and
// checks the fallback answer, the exact stderr line and the entry in the default-slot listing.
// Functions without a result end their lambda in a comma and true, so for them the message and the
// listing are the real checks. With two doubles installed, the calls must reach them silently
// while another slot still falls back. The table outlives a test, so both tests reset it first.
TEST(ShellTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetShellOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feshell.cpp",
      {
          {"fe_TopLevelShell", [] { return fe_TopLevelShell() == nullptr; }},
          {"fe_MainLoopOnce", [] { return fe_MainLoopOnce(), true; }},
          // A wait with no loop to run would never end: it is told to.
          {"fe_ExitPending", [] { return fe_ExitPending(); }},
          {"fe_SaveUserPrefs", [] { return fe_SaveUserPrefs() == ENOSYS; }},
          {"fe_LoadURLInto", [] { return !fe_LoadURLInto(nullptr, nullptr, false); }},
          {"fe_ContextTreeActive", [] { return !fe_ContextTreeActive(nullptr); }},
          {"fe_BuiltinMovemail", [] { return !fe_BuiltinMovemail(nullptr, "/var/mail/a", "/tmp/b"); }},
          // Diagnostics still begin with a name.
          {"fe_ProgramName", [] { return std::string(fe_ProgramName()) == "corvanis"; }},
          {"fe_VersionText", [] { return *fe_VersionText() == '\0'; }},
          {"fe_GlobalText", [] { return fe_GlobalText("title") == nullptr; }},
          {"fe_SetupTextTree", [] { return fe_SetupTextTree(nullptr), true; }},
          {"fe_ProtectContext", [] { return fe_ProtectContext(nullptr), true; }},
          {"fe_UnprotectContext", [] { return fe_UnprotectContext(nullptr), true; }},
          {"fe_ContextCharset", [] { return fe_ContextCharset(nullptr) == 0; }},
          {"fe_LogoCommand", [] { return fe_LogoCommand(nullptr, nullptr, nullptr), true; }},
          {"fe_CustomLogoAnimation", [] { return fe_CustomLogoAnimation() == nullptr; }},
          {"fe_CalendarAvailable", [] { return !fe_CalendarAvailable(); }},
          {"fe_ConferenceAvailable", [] { return !fe_ConferenceAvailable(); }},
          {"fe_AltMailOpenSession", [] { return !fe_AltMailOpenSession(); }},
          {"fe_AltMailShowMessageCenter", [] { return !fe_AltMailShowMessageCenter(); }},
          {"fe_AltMailShowMailBox", [] { return !fe_AltMailShowMailBox(); }},
          {"fe_AltMailCompose", [] { return !fe_AltMailCompose("", "", "", "", "", ""); }},
          {"fe_StartupDone", [] { return fe_StartupDone(); }},
      });
}

TEST(ShellTable, AnInstalledSlotAnswers) {
  // Static, so the lambda below can change it without a capture.
  static int steps = 0;
  FE_ResetShellOps();
  FE_ShellOps ops{};
  ops.mainLoopOnce = [] { ++steps; };
  // Answers false where the default answers true, so the later EXPECT_FALSE passes only if this
  // double was reached.
  ops.exitPending = [] { return false; };
  FE_InstallShellOps(ops);
  testing::internal::CaptureStderr();
  fe_MainLoopOnce();
  fe_MainLoopOnce();
  EXPECT_FALSE(fe_ExitPending());
  // A default writes its name to stderr, so empty output shows that none of the three calls fell
  // back.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(steps, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_SaveUserPrefs(), ENOSYS);  // the others keep their defaults
  EXPECT_NE(testing::internal::GetCapturedStderr().find("fe_SaveUserPrefs"), std::string::npos);
  // Takes the doubles out again so that they do not answer in a later test.
  FE_ResetShellOps();
}

}  // namespace
