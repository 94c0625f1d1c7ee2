/*
 * Runs the reading of locked configuration files against real encoded input. Tests get their files
 * from Encode, which writes a script into a temporary directory and runs the encoder on it, and
 * then pass the path, the bytes or a list of directories to the preference module that the fixture
 * has just initialised. A good file must apply and hold against later user values, while a damaged
 * one must change nothing. The installation directory and the environment variable are
 * process-wide, so the search test puts both back itself.
 */
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <string>

#include "preffixture.h"

namespace {

// Locked files come from the encoder administrators use, not from a copy of
// its algorithm in the test.
std::string Encode(const cvtest::TempDir& dir, const std::string& script, const std::string& name = "corvanis.cfg") {
  std::string src = dir / (name + ".js"), out = dir / name;
  EXPECT_TRUE(cvtest::WriteFile(src, script));
  // The encoder's exit status is checked with EXPECT because ASSERT needs a function returning
  // void; the path is returned even after a failure.
  std::string tool = std::string(CV_SOURCE_DIR) + "/scripts/encode-locked-config";
  EXPECT_EQ(cvtest::RunCommand({"python3", tool, src, out}), 0);
  return out;
}

using LockedConfig = PrefModuleTest;

TEST_F(LockedConfig, ValidFileLocksAgainstLaterUserValues) {
  cvtest::TempDir dir("lockcfg");
  std::string path = Encode(dir,
                            "with (PrefConfig) {\n"
                            "defaultPref(\"admin.default\", 7);\n"
                            "lockPref(\"browser.startup.homepage\", \"http://intra.example/\");\n}\n");
  ASSERT_EQ(PREF_ReadLockedConfig(path.c_str()), 0);
  int32_t i = 0;
  EXPECT_EQ(PREF_ReadInt("admin.default", &i), 0);
  EXPECT_EQ(i, 7);
  // The user's file comes later and must not override the lock.
  std::string user = dir / "prefs.js";
  cvtest::WriteFile(user, "user_pref(\"browser.startup.homepage\", \"http://mine/\");\n");
  // A user value for a locked name is no error: the read still returns 0, and the lock shows only
  // in the value read back.
  ASSERT_EQ(PREF_ReadFile(user.c_str(), true, false, false, false), 0);
  char* home = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("browser.startup.homepage", &home), 0);
  EXPECT_STREQ(home, "http://intra.example/");
  free(home);
}

TEST_F(LockedConfig, RefusedFilesApplyNothing) {
  cvtest::TempDir dir("lockcfg");
  const std::string script = "defaultPref(\"admin.marker\", 1);\n";
  // Unshifted: the plain script itself.
  std::string plain = dir / "plain.cfg";
  // Sixteen pairs of zeros make a line of 3 + 47 + 1 = 51 bytes, the length of a real header, so
  // this file is not refused for being short.
  cvtest::WriteFile(plain, "// 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n" + script);
  // Edited after the digest was made: one shifted byte of the script changed.
  std::string edited = Encode(dir, script, "edited.cfg");
  std::string bytes = cvtest::ReadFile(edited);
  // The script ends in 1, a bracket, a semicolon and a line feed, so size - 4 hits the digit 1;
  // the length stays the same.
  bytes[bytes.size() - 4] ^= 1;
  cvtest::WriteFile(edited, bytes);
  // 50 bytes: one short of a header.
  std::string shortFile = dir / "short.cfg";
  cvtest::WriteFile(shortFile, cvtest::ReadFile(Encode(dir, "", "empty.cfg")).substr(0, 50));
  for (const std::string& p : {plain, edited, shortFile}) {
    EXPECT_EQ(PREF_ReadLockedConfig(p.c_str()), -2) << p;
    EXPECT_EQ(PREF_GetType("admin.marker"), PREF_ERROR) << p;
  }
  // A file that is not there gives -1, apart from the -2 of a refused one. Neither raises an
  // alert, so callers must look at the result.
  EXPECT_EQ(PREF_ReadLockedConfig((dir / "missing.cfg").c_str()), -1);
  EXPECT_TRUE(CapturedAlerts().empty());
}

TEST_F(LockedConfig, HeaderOnlyFilePassesAndSetsNothing) {
  cvtest::TempDir dir("lockcfg");
  std::string path = Encode(dir, "");
  ASSERT_EQ(cvtest::ReadFile(path).size(), 51u);
  char* before = nullptr;
  PREF_ListChildren("", &before);
  EXPECT_EQ(PREF_ReadLockedConfig(path.c_str()), 0);
  char* after = nullptr;
  PREF_ListChildren("", &after);
  EXPECT_STREQ(before, after);
  free(before);
  free(after);
}

TEST_F(LockedConfig, VerifyDecodesInPlaceEitherWay) {
  cvtest::TempDir dir("lockcfg");
  std::string bytes = cvtest::ReadFile(Encode(dir, "x"));
  std::string copy = bytes;
  // Verification overwrites its buffer, so it gets a copy and bytes stays encoded for the short
  // case below.
  EXPECT_TRUE(PREF_VerifyLockedConfig(&copy[0], copy.size()));
  EXPECT_EQ(copy.substr(0, 3), "// ");
  EXPECT_EQ(copy.back(), 'x');
  std::string bad = bytes.substr(0, 50);
  EXPECT_FALSE(PREF_VerifyLockedConfig(&bad[0], bad.size()));
  EXPECT_EQ(bad.substr(0, 3), "// ");
}

TEST_F(LockedConfig, StartupSearchSetsTheInstallationDirectory) {
  cvtest::TempDir a("appdefs"), b("appdefs");
  // Encode's default file name is the one the search looks for, so the two must stay equal.
  // Directory a stays empty and has to be passed over.
  Encode(b, "PrefConfig.lockPref(\"admin.found\", true);\n");
  unsetenv("VELLUMO_HOME");
  const char* dirs[] = {a.path().c_str(), b.path().c_str(), nullptr};
  EXPECT_EQ(PREF_FindLockedConfig(dirs), 0);
  EXPECT_EQ(std::string(PREF_ConfigDirectory()), b.path() + "/");
  bool found = false;
  EXPECT_EQ(PREF_ReadBool("admin.found", &found), 0);
  EXPECT_TRUE(found);
  // Nothing anywhere: no installation directory, so no lock-file store;
  // never the working directory.
  PREF_SetConfigDirectory(nullptr);
  const char* none[] = {a.path().c_str(), nullptr};
  EXPECT_EQ(PREF_FindLockedConfig(none), 1);
  EXPECT_STREQ(PREF_ConfigDirectory(), "");
  // The listed directory still holds no file, so this hit can come only from the variable.
  setenv("VELLUMO_HOME", b.path().c_str(), 1);
  EXPECT_EQ(PREF_FindLockedConfig(none), 0);
  EXPECT_EQ(std::string(PREF_ConfigDirectory()), b.path() + "/");
  unsetenv("VELLUMO_HOME");
  PREF_SetConfigDirectory(nullptr);
}

}  // namespace
