// The front end's preference record against a real preference store and
// file: the table, the kinds' readers and writers, the password kept out of
// the file, the proxy host split, and a file written and read back as a
// restart reads it.
#include <gtest/gtest.h>
#include "xprefs/tests/prefsfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "xprefs/prefsrecord.h"

namespace {

// A file that cannot be opened reads as an empty string, so a check that some text is absent means
// something only after a store that succeeded.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test works on its own directory and file. The path also goes into the global prefsPath,
// which the shell double saves to, so a store given a null path is checked by reading that file.
class PrefsRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/xprefs-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    xptest::prefsPath = dir_ + "/preferences.js";
    // The unnamed stream closes at the end of this statement, so the line is on disk before
    // PREF_Init reads the file.
    std::ofstream(xptest::prefsPath) << "// Corvanis User Preferences\n";
    PREF_Init(xptest::prefsPath.c_str());
  }
  void TearDown() override {
    PREF_Cleanup();
    std::string cmd = "rm -rf " + dir_;
    (void)system(cmd.c_str());
  }
  std::string dir_;
};

}  // namespace

TEST(PrefsTable, RowsAreUniqueAndKnown) {
  // Adding or removing a row means changing this count, and the security total below if the row is
  // marked so.
  EXPECT_EQ(fe_prefTableCount, 264);
  std::set<std::string> names;
  int security = 0;
  for (int i = 0; i < fe_prefTableCount; ++i) {
    EXPECT_TRUE(names.insert(fe_prefTable[i].name).second) << fe_prefTable[i].name;
    security += fe_prefTable[i].security;
    // Looking a name up must lead back to the row it came from.
    EXPECT_EQ(fe_PrefRowIndex(fe_prefTable[i].name), i);
  }
  EXPECT_EQ(security, 11);
  // Row 0 has to stay the version row: VersionComparison sets values[0] by position, not by name.
  EXPECT_STREQ(fe_prefTable[0].name, "browser.vor.prefs_version");
  EXPECT_EQ(fe_PrefRowIndex("no.such.pref"), -1);
}

TEST(PrefsTable, TildeExpansion) {
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  // The expected home ends in exactly one slash: with HOME=/home/ann, "~/a/b" gives
  // "/home/ann/a/b" and a lone "~" gives "/home/ann/".
  if (home.empty() || home.back() != '/') home += '/';
  EXPECT_EQ(fe_ExpandTilde("~/a/b"), home + "a/b");
  EXPECT_EQ(fe_ExpandTilde("~"), home);
  // Only a tilde that stands alone or before a slash at the start is expanded; another user's home
  // and a tilde further in stay as written.
  EXPECT_EQ(fe_ExpandTilde("~ann/x"), "~ann/x");
  EXPECT_EQ(fe_ExpandTilde("/abs/~/x"), "/abs/~/x");
}

TEST(PrefsTable, VersionComparison) {
  fe_PrefsRecord r;
  r.values[0].text = "0.9";
  fe_CheckPrefsVersion(&r);
  EXPECT_GT(r.upgrade, 0);
  // The same record is used again, so an empty version must set upgrade back to 0 and not leave
  // the earlier positive result.
  r.values[0].text = "";
  fe_CheckPrefsVersion(&r);
  EXPECT_EQ(r.upgrade, 0);
  // Byte order: "10.0" sorts before "9.0" and before "1.0" does not.
  EXPECT_LT(fe_CompareVersions("10.0", "9.0"), 0);
}

TEST_F(PrefsRecord, KindsRoundTripThroughTheFileAndARestart) {
  fe_PrefsRecord r;
  fe_ReadAllPrefRows(&r);
  r.setText("browser.startup.homepage", "http://example.invalid/");
  r.setFlag("browser.underline_anchors", false);
  r.setInt("browser.cache.disk_cache_size", 12345);
  const uint8_t rgb[3] = {0x12, 0xab, 0xef};
  r.setColor("browser.anchor_color", rgb);
  // Set with a tilde, but expected after the restart as a path that begins with the home
  // directory.
  r.setText("browser.download_directory", "~/Downloads");
  r.setText("security.ciphers", "not-written");
  ASSERT_TRUE(fe_StorePrefsRecord(nullptr, &r));
  std::string file = ReadFile(xptest::prefsPath);
  EXPECT_NE(file.find("\"browser.cache.disk_cache_size\", 12345"), std::string::npos) << file;
  EXPECT_NE(file.find("http://example.invalid/"), std::string::npos);
  EXPECT_EQ(file.find("not-written"), std::string::npos) << "security rows are left out";
  struct stat st;
  ASSERT_EQ(stat(xptest::prefsPath.c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A restart: a new store from the file, a new record from the store.
  PREF_Cleanup();
  PREF_Init(xptest::prefsPath.c_str());
  fe_PrefsRecord again;
  fe_ReadAllPrefRows(&again);
  EXPECT_EQ(again.text("browser.startup.homepage"), "http://example.invalid/");
  EXPECT_FALSE(again.flag("browser.underline_anchors"));
  EXPECT_EQ(again.integer("browser.cache.disk_cache_size"), 12345);
  uint8_t back[3];
  again.color("browser.anchor_color", back);
  EXPECT_EQ(memcmp(back, rgb, 3), 0);
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  // rfind with position 0 can only match at the start, so a result of 0 means "begins with home".
  EXPECT_EQ(again.text("browser.download_directory").rfind(home, 0), 0u);
}

TEST_F(PrefsRecord, UnrememberedPasswordStaysOutOfTheFile) {
  fe_PrefsRecord r;
  fe_ReadAllPrefRows(&r);
  r.setFlag("mail.remember_password", false);
  r.setText("mail.pop_password", "c2VjcmV0");
  ASSERT_TRUE(fe_StorePrefsRecord(nullptr, &r));
  EXPECT_EQ(ReadFile(xptest::prefsPath).find("c2VjcmV0"), std::string::npos);
  EXPECT_EQ(r.text("mail.pop_password"), "c2VjcmV0") << "the record keeps it";
  // The password is not set again: the second store can write it only because the first one left
  // it in the record.
  r.setFlag("mail.remember_password", true);
  ASSERT_TRUE(fe_StorePrefsRecord(nullptr, &r));
  EXPECT_NE(ReadFile(xptest::prefsPath).find("c2VjcmV0"), std::string::npos);
  // The publishing password: only when the user asked to save it.
  r.setText("editor.publish_password", "cHVibGlzaA==");
  r.setFlag("editor.publish_save_password", false);
  ASSERT_TRUE(fe_StorePrefsRecord(nullptr, &r));
  EXPECT_EQ(ReadFile(xptest::prefsPath).find("cHVibGlzaA=="), std::string::npos);
  EXPECT_EQ(r.text("editor.publish_password"), "cHVibGlzaA==");
}

TEST_F(PrefsRecord, StoreAllSplitsProxyPorts) {
  fe_PrefsRecord r;
  fe_ReadAllPrefRows(&r);
  // The store-all call cuts this at the colon: "proxy.example" stays in the host row and 3128 goes
  // to the row network.proxy.http_port.
  r.setText("network.proxy.http", "proxy.example:3128");
  r.setText("network.hosts.socks_server", "socks.example:1081");
  ASSERT_TRUE(fe_StoreAllPrefsRecord(nullptr, &r));
  EXPECT_EQ(r.text("network.proxy.http"), "proxy.example");
  EXPECT_EQ(r.integer("network.proxy.http_port"), 3128);
  EXPECT_EQ(r.integer("network.hosts.socks_serverport"), 1081);
  int32_t port = 0;
  // Reads the store itself, since the checks above see only the record; port starts at 0, so a
  // read that sets nothing fails the check.
  PREF_ReadInt("network.proxy.http_port", &port);
  EXPECT_EQ(port, 3128);
}

TEST_F(PrefsRecord, WatchersFollowChanges) {
  fe_WatchPrefsRecord();
  // Only the store is written here; the global record has to follow through its watcher.
  PREF_WriteInt("browser.cache.memory_cache_size", 4321);
  EXPECT_EQ(fe_globalPrefs.integer("browser.cache.memory_cache_size"), 4321);
}

TEST_F(PrefsRecord, FailedSaveReportsFailureAndKeepsTheOldFile) {
  // Written after SetUp has already loaded the store, so 77 is in the file alone and marks it as
  // untouched.
  std::ofstream(xptest::prefsPath)
      << "// Corvanis User Preferences\nuser_pref(\"browser.cache.disk_cache_size\", 77);\n";
  fe_PrefsRecord r;
  fe_ReadAllPrefRows(&r);
  r.setInt("browser.cache.disk_cache_size", 88);
  // The directory "missing" is never made, so no file can be created under this path.
  std::string dirPath = dir_ + "/missing/preferences.js";
  EXPECT_FALSE(fe_StorePrefsRecord(dirPath.c_str(), &r));
  EXPECT_NE(ReadFile(xptest::prefsPath).find("77"), std::string::npos);
}
