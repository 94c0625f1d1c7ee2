// The scripting table: without document scripting the preferences'
// software-installation hook fails and names itself; a double installed in
// the slot answers instead until a reset.
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fescripting.h"

namespace {

TEST(ScriptingTable, TheHookNobodyInstalledFailsAndNamesItself) {
  FE_ResetScriptingOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fescripting.cpp",
      {{"lk_DefineAutoInstall", [] { return !lk_DefineAutoInstall(nullptr, nullptr); }},
       {"FE_ShowHTMLAlert", [] { return !FE_ShowHTMLAlert(nullptr, "<B>x</B>"); }},
       {"FE_StartSoftwareInstall", [] { return !FE_StartSoftwareInstall(nullptr, "http://h/a.jar", 0); }}});

  FE_ScriptingOps mine{};
  mine.defineAutoInstall = [](ScriptContext*, ScriptObject*) { return true; };
  FE_InstallScriptingOps(mine);
  EXPECT_TRUE(lk_DefineAutoInstall(nullptr, nullptr));
  FE_ResetScriptingOps();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(lk_DefineAutoInstall(nullptr, nullptr));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("lk_DefineAutoInstall"), std::string::npos);
}

}  // namespace
