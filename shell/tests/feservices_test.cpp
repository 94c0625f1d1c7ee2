// The shell's tests run its code without fe_Main: the service tables get the
// slots start-up gives them, early, so that a test's own doubles win.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "shell/shellint.h"

static const FE_AtStart kShellServices FE_EARLY([] { fe_InstallFrontEndServices(); });

TEST(FrontEndServices, ShellInstallsTheEventAndAlertSlots) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintDefaultSlots(out);
  fclose(out);
  EXPECT_EQ(std::string(text).find("runtime/frontend/feevents.cpp"), std::string::npos) << text;
  EXPECT_EQ(std::string(text).find("runtime/frontend/fealerts.cpp FE_"), std::string::npos) << text;
  free(text);
}

// The program's own listing, as a user asks for it, covers the browser's
// view-context table.
TEST(FrontEndServices, TheProgramListsTheBrowsersViewContextTable) {
  FILE* run = popen("CV_LIST_SLOT_INSTALLERS=1 DISPLAY= '" CV_CORVANIS "'", "r");
  ASSERT_NE(run, nullptr);
  std::string text;
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, run)) > 0;) text.append(block, n);
  EXPECT_EQ(pclose(run), 0);
  for (const char* line : {"\nViewContextOps(browser).openDocWindow xview/xvops.cpp\n",
                           "\nViewContextOps(browser).spareDrawHook xview/xvops.cpp\n"})
    EXPECT_NE(("\n" + text).find(line), std::string::npos) << line << text;
}
