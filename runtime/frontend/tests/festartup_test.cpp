// The start-up table: without the shell every slot fails and names itself;
// the frames' switches still read as a record with every switch off, and
// the editor stays locked out.
#include "runtime/frontend/tests/fetest.h"

#include <string>

#include "runtime/frontend/festartup.h"

namespace {

// Covers the table's fallbacks, the state of the default settings record, and installed doubles.
// The first test hands its lambdas to the shared helper, which checks the answer, the stderr line
// and the default-slot listing. The other two look at who owns the settings record: writes to the
// default one must be gone at the next call, while writes to an installed one must stay. Each test
// resets the table before it starts.
TEST(StartupTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetStartupOps();
  fetest::ExpectEveryCaseMissing("runtime/frontend/festartup.cpp",
                                 {
                                     {"fe_ProfileDir", [] { return fe_ProfileDir() == nullptr; }},
                                     {"fe_RestartArgCount", [] { return fe_RestartArgCount() == 0; }},
                                     {"fe_RestartArgs", [] { return fe_RestartArgs() == nullptr; }},
                                     {"fe_FrameSettings",
                                      [] {
                                        // Fetched once and kept: the helper compares stderr with a
                                        // single message line, so a second call that printed again
                                        // would break the match.
                                        FE_FrameSettings* s = fe_FrameSettings();
                                        return s && !s->iconic && !s->ignoreGeometryPrefs &&
                                               !s->dontSaveGeometryPrefs && !s->sessionManagement &&
                                               !s->perWindowSession && !s->noRestacking && !s->holdRestacking;
                                      }},
                                     {"fe_EditorLockedOut", [] { return fe_EditorLockedOut(); }},
                                     {"fe_CalendarProgramPath", [] { return fe_CalendarProgramPath() == nullptr; }},
                                     {"fe_ConferenceProgramPath", [] { return fe_ConferenceProgramPath() == nullptr; }},
                                     {"fe_HostOnDemandAvailable", [] { return !fe_HostOnDemandAvailable(); }},
                                     {"fe_HostOnDemandPath", [] { return fe_HostOnDemandPath() == nullptr; }},
                                     {"fe_ShowJavaConsole", [] { return fe_ShowJavaConsole(), true; }},
                                     {"fe_FrameShutdownServices", [] { return fe_FrameShutdownServices(), true; }},
                                     {"fe_SetupTextWidget", [] { return fe_SetupTextWidget(nullptr), true; }},
                                     {"fe_IsSplashAddress", [] { return !fe_IsSplashAddress("about:"); }},
                                 });
}

// A caller that raised a switch of the default record does not leave it
// raised for the next caller.
TEST(StartupTable, TheDefaultSwitchesStayOff) {
  FE_ResetStartupOps();
  // Calls that reach the default write to stderr; the capture keeps those lines out of the test
  // log.
  testing::internal::CaptureStderr();
  fe_FrameSettings()->holdRestacking = true;
  fe_FrameSettings()->iconic = true;
  // Each check fetches the record anew, so it sees what the next caller would see and not a
  // pointer kept from the write.
  EXPECT_FALSE(fe_FrameSettings()->holdRestacking);
  EXPECT_FALSE(fe_FrameSettings()->iconic);
  // Read just to end the capture; the text is not checked here.
  testing::internal::GetCapturedStderr();
}

TEST(StartupTable, InstalledSlotsAnswer) {
  static FE_FrameSettings settings{};
  FE_ResetStartupOps();
  FE_StartupOps ops{};
  ops.frameSettings = [] { return &settings; };
  ops.profileDir = [] { return "/home/u/.corvanis"; };
  FE_InstallStartupOps(ops);
  testing::internal::CaptureStderr();
  fe_FrameSettings()->holdRestacking = true;
  // The write went through the returned pointer, so finding it in the static record shows the
  // caller got that very record and not a copy.
  EXPECT_TRUE(settings.holdRestacking);
  EXPECT_STREQ(fe_ProfileDir(), "/home/u/.corvanis");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  FE_ResetStartupOps();
}

}  // namespace
