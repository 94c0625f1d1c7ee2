// The shell's tests run its code without fe_Main: the service tables get the
// slots start-up gives them, early, so that a test's own doubles win.
#include <gtest/gtest.h>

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
