// The installers against the real preference table and the real modules,
// read back from the modules' own state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/panes/msgiface.h"
#include "mail/protocols/nntp.h"
#include "mail/protocols/pop3state.h"
#include "mail/protocols/smtp.h"
#include "net/netprefs.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "xdialogs/mailwarn.h"
#include "xframe/prefinstall.h"

namespace {

// Installing a preference changes process-wide state in several modules, so each test starts from
// what TearDown restores. A test that writes a preference missing from the list there has to clear
// it itself, as the cache test does.
class Installers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
  void TearDown() override {
    for (const char* name :
         {"network.hosts.smtp_server", "network.proxy.type", "network.proxy.autoconfig_url", "mail.use_movemail",
          "mail.remember_password", "mail.pop_password", "mail.pop_name", "network.hosts.nntp_server",
          "news.server_port", "browser.download_directory", "news.directory"})
      PREF_ClearUserPref(name);
    // Clearing a preference does not undo an install: the password and the spool path stay in
    // their modules until they are reset here.
    NET_SetPop3Password(nullptr);
    MSG_BiffSetSpoolPath(nullptr);
    fe_ForgetMailSpoolPath();
  }
};

// The shell keeps its own copy; the one before goes (asan sees a leak or
// a double free), and the kept list itself may be handed back.
TEST(ListPref, TheShellKeepsACopyAndFreesTheListBefore) {
  // Must start null, because the installer frees whatever the pointer holds before storing the new
  // copy.
  char* kept = nullptr;
  std::string page = "a,b,c";
  fe_InstallListPref(&kept, page.c_str());
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, page.c_str());
  page = "changed";
  EXPECT_STREQ(kept, "a,b,c");
  // Source and kept list are the same memory here, so the copy has to be made before the old block
  // is freed.
  fe_InstallListPref(&kept, kept);
  EXPECT_STREQ(kept, "a,b,c");
  fe_InstallListPref(&kept, "d");
  EXPECT_STREQ(kept, "d");
  // Null empties the slot, which also frees the last copy and leaves the test nothing to release.
  fe_InstallListPref(&kept, nullptr);
  EXPECT_EQ(kept, nullptr);
  fe_InstallListPref(nullptr, "ignored");
}

TEST(HistoryExpiration, DaysBecomeSecondsClampedAndZeroNeverExpires) {
  // 24855 days are 2147472000 seconds, just under INT32_MAX (2147483647); one day more makes
  // 2147558400 and is clamped. 1LL << 40 has all its low 32 bits zero, so a day count cut to 32
  // bits would come out as "never" (-1) instead of the clamp.
  struct {
    int64_t days;
    int32_t seconds;
  } cases[] = {
      {0, -1}, {-4, -1}, {9, 777600}, {1, 86400}, {24855, 2147472000}, {24856, INT32_MAX}, {1LL << 40, INT32_MAX}};
  for (auto c : cases) EXPECT_EQ(fe_HistoryExpirationSeconds(c.days), c.seconds) << c.days;
}

TEST_F(Installers, TheSmtpRelayIsTheHostAfterTheAtSign) {
  // The split is at the first at sign: "a@b@c" gives "b@c", not "c". Without one, the whole text
  // is the host.
  struct {
    const char* pref;
    const char* relay;
  } cases[] = {{"user@mail.example", "mail.example"}, {"mail.example", "mail.example"}, {"a@b@c", "b@c"}};
  for (auto c : cases) {
    PREF_WriteString("network.hosts.smtp_server", c.pref);
    fe_InstallSMTPPrefs();
    EXPECT_STREQ(NET_SmtpServer(), c.relay) << c.pref;
  }
}

TEST_F(Installers, ProxyModeThreeActsAsNoProxies) {
  // Going back to 1 between 3 and 0 makes each of them show a real change to 3, not a value left
  // from the step before.
  for (int mode : {1, 3, 1, 0}) {
    PREF_WriteInt("network.proxy.type", mode);
    fe_InstallProxyPrefs();
    EXPECT_EQ(NET_ProxyType(), mode == 1 ? 1 : 3) << mode;
  }
  PREF_WriteInt("network.proxy.type", 7);
  fe_InstallProxyPrefs();
  EXPECT_EQ(NET_ProxyType(), 3);  // an unknown mode changes nothing
  PREF_WriteString("network.proxy.autoconfig_url", "http://proxy.example/auto.pac");
  PREF_WriteInt("network.proxy.type", 2);
  fe_InstallProxyPrefs();
  EXPECT_EQ(NET_ProxyType(), 2);
  EXPECT_STREQ(NET_ProxySetting(7), "http://proxy.example/auto.pac");
}

TEST_F(Installers, TheSpoolFileFollowsMovemailAndARelativeMailGivesNone) {
  const char* saved = getenv("MAIL");
  // Copied because setenv may invalidate the text getenv returned; afterwards the old pointer
  // serves just to tell whether MAIL was set.
  std::string keep = saved ? saved : "";
  PREF_WriteBool("mail.use_movemail", true);
  setenv("MAIL", "/var/mail/someone", 1);
  fe_InstallPOPPrefs();
  EXPECT_STREQ(MSG_BiffSpoolPath(), "/var/mail/someone");
  // MAIL still names the file, so the path has to go because of the preference alone.
  PREF_WriteBool("mail.use_movemail", false);
  fe_InstallPOPPrefs();
  EXPECT_EQ(MSG_BiffSpoolPath(), nullptr);
  fe_ForgetMailSpoolPath();
  setenv("MAIL", "mail/someone", 1);
  PREF_WriteBool("mail.use_movemail", true);
  fe_InstallPOPPrefs();
  EXPECT_EQ(MSG_BiffSpoolPath(), nullptr);
  // A MAIL that was unset is removed again, not left as an empty string.
  if (saved) setenv("MAIL", keep.c_str(), 1);
  else unsetenv("MAIL");
}

TEST_F(Installers, ThePopPasswordReachesTheClientOnlyWhileRemembered) {
  NET_SetPop3Password("typed");
  PREF_WriteBool("mail.remember_password", true);
  PREF_WriteString("mail.pop_password", "c2VjcmV0");
  fe_InstallMailDirPrefs();
  EXPECT_STREQ(NET_GetPop3PasswordObscured(), "c2VjcmV0");
  // The stored password preference stays set; turning off remembering is enough to clear the
  // client's copy.
  PREF_WriteBool("mail.remember_password", false);
  fe_InstallMailDirPrefs();
  EXPECT_EQ(NET_GetPop3PasswordObscured(), nullptr);
}

TEST_F(Installers, TheNewsHostGoesOutWithItsPort) {
  PREF_WriteString("network.hosts.nntp_server", "news.example");
  PREF_WriteInt("news.server_port", 8119);
  fe_InstallNewsPrefs();
  fe_InstallNewsHostPrefs();
  EXPECT_STREQ(fe_InstalledNewsHost(), "news.example");
  EXPECT_STREQ(NET_NewsHost(), "news.example:8119");
  // The port is still 8119, yet an empty host must give null and not ":8119".
  PREF_WriteString("network.hosts.nntp_server", "");
  fe_InstallNewsPrefs();
  fe_InstallNewsHostPrefs();
  EXPECT_EQ(NET_NewsHost(), nullptr);
}

// The newsrc files are read where "news.directory" says, not always in HOME.
TEST_F(Installers, TheNewsDirectoryPlacesTheNewsrcFiles) {
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  // The path is the caller's to free; a null one becomes text so that a failed comparison can
  // print it.
  auto newsrc = [] {
    char* path = XP_FileTypePath("", XPFile_Newsrc);
    std::string text = path ? path : "(null)";
    free(path);
    return text;
  };
  // A trailing slash is not doubled, and an empty preference falls back to HOME.
  struct {
    const char* pref;
    std::string path;
  } cases[] = {{"~/News", std::string(home) + "/News/.newsrc"},
               {"/var/spool/news/", "/var/spool/news/.newsrc"},
               {"~", std::string(home) + "/.newsrc"},
               {"", std::string(home) + "/.newsrc"}};
  for (const auto& c : cases) {
    PREF_WriteString("news.directory", c.pref);
    fe_InstallNewsPrefs();
    EXPECT_EQ(newsrc(), c.path) << c.pref;
  }
  // The loop ended on HOME's newsrc, so another directory is installed first; otherwise the
  // built-in default could pass on a leftover value.
  PREF_WriteString("news.directory", "/var/spool/news");
  fe_InstallNewsPrefs();
  PREF_ClearUserPref("news.directory");
  fe_InstallNewsPrefs();  // the built-in "~"
  EXPECT_EQ(newsrc(), std::string(home) + "/.newsrc");
}

TEST_F(Installers, TheDownloadDirectoryExpandsHome) {
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  PREF_WriteString("browser.download_directory", "~/Downloads");
  fe_InstallDownloadPrefs();
  EXPECT_EQ(std::string(XP_DownloadDirectorySetting()), std::string(home) + "/Downloads");
  // TearDown does not reset this setting, so it is dropped here.
  XP_SetDownloadDirectorySetting(nullptr);
}

}  // namespace

TEST_F(Installers, TheCacheDirectoryIsHandedOnlyWhenItExists) {
  // A writable array, since mkdtemp replaces the X's in place.
  char dir[] = "/tmp/prefinstall-cache-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  XP_SetCacheDirectorySetting(nullptr);
  PREF_WriteString("browser.cache.directory", (std::string(dir) + "/missing").c_str());
  fe_InstallCachePrefs();
  char* path = XP_FileTypePath("cache1", XPFile_CacheFile);
  ASSERT_NE(path, nullptr);
  // rfind from position 0 tests for a prefix: npos means the path lies outside the directory, 0
  // that it begins with it.
  EXPECT_EQ(std::string(path).rfind(dir, 0), std::string::npos) << path;
  free(path);
  PREF_WriteString("browser.cache.directory", dir);
  fe_InstallCachePrefs();
  path = XP_FileTypePath("cache1", XPFile_CacheFile);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path).rfind(dir, 0), 0u) << path;
  free(path);
  XP_SetCacheDirectorySetting(nullptr);
  PREF_ClearUserPref("browser.cache.directory");
  rmdir(dir);
}
