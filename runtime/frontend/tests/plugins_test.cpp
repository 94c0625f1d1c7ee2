// The plug-in services' table: a slot nobody installed answers as a program
// without plug-ins and names itself once on the error output; an installed
// slot replaces only itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/frontend/plugins.h"

namespace {

// Pairs a slot's name with a call that reports whether the fallback answer came back. The first
// test makes each call twice under separate captures: the first must print the name, the second
// must print nothing. The second test installs two doubles and shows that a third slot still falls
// back. The once-only message is state kept between calls, so both tests begin with a reset.
struct Case {
  const char* slot;
  std::function<bool()> callFails;  // true when the call answered "no plug-in"
};

TEST(PluginServices, EverySlotNobodyInstalledFailsAndNamesItselfOnce) {
  FE_ResetPluginServices();
  const Case cases[] = {
      {"NPL_ClaimsURL", [] { return !NPL_ClaimsURL(nullptr, 0, nullptr, nullptr); }},
      {"NPL_StreamDone", [] { return NPL_StreamDone(nullptr, -1, nullptr), true; }},
      {"NPL_PreparePrintEmbeds",
       [] {
         // Counts as the fallback only if the result is 0 and the out pointer is null after the
         // call.
         LO_SavedObjectList* block = nullptr;
         return NPL_PreparePrintEmbeds(nullptr, &block) == 0 && block == nullptr;
       }},
      {"NPH_PluginNameForType", [] { return NPH_PluginNameForType("application/x-test") == nullptr; }},
      {"NPH_FreeSavedEmbedData", [] { return NPH_FreeSavedEmbedData(nullptr), true; }},
      {"NPH_EnablePluginForType", [] { return NPH_EnablePluginForType("application/x-test", "p", true) < 0; }},
      {"NPH_MakeEmbedApp", [] { return NPH_MakeEmbedApp(nullptr, nullptr) == nullptr; }},
      {"NPH_StartEmbed", [] { return !NPH_StartEmbed(nullptr, nullptr, nullptr); }},
      {"NPH_EmbedWindowChanged", [] { return NPH_EmbedWindowChanged(nullptr, nullptr), true; }},
      {"NPH_DestroyEmbed", [] { return NPH_DestroyEmbed(nullptr, nullptr), true; }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    bool failed = c.callFails();
    std::string first = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // The answer is ignored this time; the repeat is there to show that the message does not come
    // again.
    c.callFails();
    std::string second = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed) << c.slot;
    EXPECT_NE(first.find(c.slot), std::string::npos) << c.slot << " logged: " << first;
    EXPECT_EQ(second, "") << c.slot;
  }
}

TEST(PluginServices, AnInstalledSlotReplacesOnlyItself) {
  FE_ResetPluginServices();
  PluginServices mine{};
  mine.pluginNameForType = [](const char*) -> char* { return nullptr; };
  // Returns 0 where the default is negative, so the result alone shows which one answered.
  mine.enablePluginForType = [](const char*, const char*, bool) { return 0; };
  FE_InstallPluginServices(mine);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NPH_EnablePluginForType("application/x-test", "p", false), 0);
  EXPECT_EQ(NPH_PluginNameForType("application/x-test"), nullptr);
  // The name double returns null just as the default does, so silence is what proves that it was
  // reached.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(NPH_StartEmbed(nullptr, nullptr, nullptr));
  // The test above has already used up this slot's message when both run in one process, so the
  // set-up here must have armed it again.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("NPH_StartEmbed"), std::string::npos);
  FE_ResetPluginServices();
}

}  // namespace
