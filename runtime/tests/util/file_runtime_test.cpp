/*
 * Checks path mapping and temporary name making once PR_Init has run, against a scratch directory.
 */
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <string>

#include "runtime/rtinit.h"
#include "runtime/xp_file.h"

namespace {

// With the runtime started the map runs under "TempName-lock".
TEST(FileMapUnderRuntime, MapsAndMakesNamesWithTheLock) {
  PR_Init("util-test", 24, 0, 0);
  ASSERT_TRUE(PR_InitDone());
  cvtest::TempDir dir("xprt");
  XP_SetTempDirectorySetting(dir.path().c_str());
  // Repeated so that each call also runs after earlier ones have taken and released the lock.
  for (int i = 0; i < 3; ++i) {
    char* p = XP_FileTypePath("f", XPFile_Temporary);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), dir / "f");
    std::free(p);
    char* t = XP_MakeTempPath(XPFile_Temporary, "rt");
    ASSERT_NE(t, nullptr);
    std::free(t);
  }
  XP_SetTempDirectorySetting(nullptr);
}

}  // namespace
