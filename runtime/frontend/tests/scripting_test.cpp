// The scripting services' table: without document scripting the
// software-installation hook fails and names itself once; a double
// installed in the slot answers instead.
#include <gtest/gtest.h>

#include <string>

#include "runtime/frontend/scripting.h"

namespace {

TEST(ScriptingServices, TheHookNobodyInstalledFailsAndNamesItselfOnce) {
  FE_ResetScriptingServices();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(lk_DefineAutoInstall(nullptr, nullptr));
  EXPECT_FALSE(lk_DefineAutoInstall(nullptr, nullptr));
  std::string logged = testing::internal::GetCapturedStderr();
  size_t first = logged.find("lk_DefineAutoInstall");
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find("lk_DefineAutoInstall", first + 1), std::string::npos) << logged;

  ScriptingServices mine{};
  mine.defineAutoInstall = [](ScriptContext*, ScriptObject*) { return true; };
  FE_InstallScriptingServices(mine);
  EXPECT_TRUE(lk_DefineAutoInstall(nullptr, nullptr));
  FE_ResetScriptingServices();
  EXPECT_FALSE(lk_DefineAutoInstall(nullptr, nullptr));
}

}  // namespace
