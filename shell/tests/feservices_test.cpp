// The shell's tests run its code without fe_Main: the service tables get the
// shell's slots as start-up would give them.
#include <gtest/gtest.h>

#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "shell/shellint.h"

static const FE_AtStart kShellServices([] { fe_InstallFrontEndServices(); });

TEST(FrontEndServices, ShellInstallsEveryEventSlot) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintDefaultSlots(out);
  fclose(out);
  EXPECT_EQ(std::string(text).find("runtime/frontend/feevents.cpp"), std::string::npos) << text;
  free(text);
}
