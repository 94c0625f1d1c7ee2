// The plug-in table: a slot nobody installed answers as a program without
// plug-ins and names itself on stderr; an installed slot replaces only
// itself. NPL_ClaimsURL is no slot: it never claims a load.
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feplugins.h"

namespace {

// Covers the plug-in table: the defaults must answer as if there were no plug-ins, and one
// installed function must leave its neighbours alone. The error differs by kind of answer: a
// negative number, null, false, or for the value query just something other than 0. NPL_ClaimsURL
// is checked apart from the cases because it must refuse without printing anything. Both tests
// reset the table first, so neither depends on what ran before it.
TEST(PluginTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetPluginOps();
  // Captured by reference for the print case, which requires a negative status and also that no
  // saved block was handed back through this pointer.
  LO_SavedObjectList* block = nullptr;
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feplugins.cpp",
      {
          {"NPL_StreamDone", [] { return NPL_StreamDone(nullptr, -1, nullptr), true; }},
          {"NPL_PreparePrintEmbeds", [&] { return NPL_PreparePrintEmbeds(nullptr, &block) < 0 && !block; }},
          {"NPH_PluginNameForType", [] { return NPH_PluginNameForType("application/x-test") == nullptr; }},
          {"NPH_FreeSavedEmbedData", [] { return NPH_FreeSavedEmbedData(nullptr), true; }},
          {"NPH_EnablePluginForType", [] { return NPH_EnablePluginForType("application/x-test", "p", true) < 0; }},
          {"NPH_MakeEmbedApp", [] { return NPH_MakeEmbedApp(nullptr, nullptr) == nullptr; }},
          {"NPH_StartEmbed", [] { return !NPH_StartEmbed(nullptr, nullptr, nullptr); }},
          {"NPH_EmbedWindowChanged", [] { return NPH_EmbedWindowChanged(nullptr, nullptr), true; }},
          {"NPH_DestroyEmbed", [] { return NPH_DestroyEmbed(nullptr, nullptr), true; }},
          {"NPL_MarkEmbedsReloading", [] { return NPL_MarkEmbedsReloading(nullptr), true; }},
          {"NPH_GetJavaEnv", [] { return NPH_GetJavaEnv() == nullptr; }},
          {"FE_ScanPlugins", [] { return FE_ScanPlugins(), true; }},
          {"FE_LoadPluginLibrary", [] { return FE_LoadPluginLibrary(nullptr, nullptr) == nullptr; }},
          {"FE_UnloadPluginLibrary", [] { return FE_UnloadPluginLibrary(nullptr) < 0; }},
          {"FE_PluginGetValue", [] { return FE_PluginGetValue(nullptr, 1, nullptr) != 0; }},
          {"NPH_PrintEmbed", [] { return !NPH_PrintEmbed(nullptr, nullptr, 0, 0, 1, 1, stdout); }},
      });
  // The expected text is empty, so a missing-slot message here would fail the test even though the
  // answer is false.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(NPL_ClaimsURL(nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PluginTable, AnInstalledSlotReplacesOnlyItself) {
  FE_ResetPluginOps();
  FE_PluginOps mine{};
  // Returns 0 where the default gives a negative number, so the result alone shows which of the
  // two answered. The lambda captures nothing, which lets it convert to a plain function pointer.
  mine.enablePluginForType = [](const char*, const char*, bool) { return 0; };
  FE_InstallPluginOps(mine);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NPH_EnablePluginForType("application/x-test", "p", false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // This slot was null in the installed table, so its default must still refuse and print its
  // name.
  EXPECT_FALSE(NPH_StartEmbed(nullptr, nullptr, nullptr));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("NPH_StartEmbed"), std::string::npos);
  FE_ResetPluginOps();
}

}  // namespace
