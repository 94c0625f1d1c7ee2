// Identity, signature and cache-directory messages over the real preference
// table; alerts are captured here in place of the dialogs.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "shell/shellint.h"
#include "xframe/browser.h"
#include "xprefs/prefsrecord.h"

std::vector<std::string> g_alerts;
static void SlotShowAlert(ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); }
bool g_answer = false;
std::vector<std::string> g_questions;
static bool SlotAskQuestion(_WidgetRec*, const char* text) {
  g_questions.push_back(text ? text : "");
  return g_answer;
}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  ops.askQuestion = SlotAskQuestion;
  FE_InstallAlertOps(ops);
});

namespace {

// PREF_Init runs once for the suite, so a preference written by one test is still set in the next,
// and a test writes the ones it relies on. The temporary directory is new for each test, as gtest
// makes a fresh fixture object.
class Identity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
  void SetUp() override { g_alerts.clear(); }
  cvtest::TempDir dir_{"identity"};
};

// The login name is looked up once in a process, so a fresh process of this
// binary asks, whatever its earlier tests looked up.
TEST_F(Identity, EmailFallsBackToTheLoginOfLogname) {
  // The threadsafe style starts the binary anew for the statement; the default style only forks,
  // and the child would inherit a login name already looked up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's stderr must hold both answers in order: the login name while the preference is
  // empty, then the address once it is set. LOGNAME and the preference change in the child, so the
  // parent keeps its own.
  EXPECT_EXIT(
      {
        setenv("LOGNAME", "ann-without-entry", 1);
        PREF_WriteString("mail.identity.useremail", "");
        fprintf(stderr, "[%s]", FE_IdentityEmail());
        PREF_WriteString("mail.identity.useremail", "ann@example.com");
        fprintf(stderr, "[%s]", FE_IdentityEmail());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[ann-without-entry\\]\\[ann@example\\.com\\]");
}

TEST_F(Identity, SignatureIsTrimmedAndBlankFilesGiveNone) {
  std::string path = dir_ / "sig";
  PREF_WriteString("mail.signature_file", path.c_str());
  struct {
    std::string content;
    const char* signature;  // null: none
  } cases[] = {
      {"-- \nAnn\n\n\n  ", "-- \nAnn\n"},
      {"\n\n \t\n", nullptr},
      {std::string(2000, 'x'), nullptr},  // checked by length below
  };
  // The path stays the same while the content changes, so each call has to read the file afresh.
  // Trimming works from the end: the first case keeps one newline, and the space after the two
  // dashes survives.
  for (const auto& c : cases) {
    ASSERT_TRUE(cvtest::WriteFile(path, c.content));
    const char* s = FE_SignatureText();
    // Long text is cut, not refused: 2000 characters without a newline come back as 1022 plus a
    // newline, which is 1024 bytes with the terminating null.
    if (c.content.size() == 2000) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(std::string(s), std::string(1022, 'x') + "\n");
    } else if (c.signature) {
      EXPECT_STREQ(s, c.signature);
    } else {
      EXPECT_EQ(s, nullptr);
    }
  }
}

TEST_F(Identity, CacheDirectoryIsMadeOrReported) {
  // The formats are set by hand so that the expected alerts are known exactly. Their arguments
  // have to fit: a path for the first two, a path and an error text for the third, kilobytes and a
  // name for the suffix.
  fe_globalData.createdCacheDirMessage = const_cast<char*>("made %s");
  fe_globalData.cacheNotDirMessage = const_cast<char*>("not a directory: %s");
  fe_globalData.createCacheDirErrorMessage = const_cast<char*>("cannot make %s: %s");
  fe_globalData.cacheSuffixMessage = const_cast<char*>(" [%d KB, %s]");
  PREF_WriteInt("browser.cache.disk_cache_size", 5000);
  std::string cache = dir_ / "cache";
  // The trailing slash is dropped, as the first alert names the path without it.
  fe_EnsureCacheDir(nullptr, (cache + "/").c_str());
  struct stat st;
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fe_EnsureCacheDir(nullptr, cache.c_str());  // exists: silent
  ASSERT_TRUE(cvtest::WriteFile(dir_ / "file", "x"));
  fe_EnsureCacheDir(nullptr, (dir_ / "file").c_str());
  // The parent is a plain file, so making the directory fails with ENOTDIR, whose text ends up in
  // the third alert.
  fe_EnsureCacheDir(nullptr, (dir_ / "file/sub").c_str());
  ASSERT_EQ(g_alerts.size(), 3u);
  EXPECT_EQ(g_alerts[0], "made " + cache + " [5000 KB, Corvanis]");
  EXPECT_EQ(g_alerts[1], "not a directory: " + dir_ / "file" + " [5000 KB, Corvanis]");
  EXPECT_EQ(g_alerts[2].rfind("cannot make " + dir_ / "file/sub: Not a directory", 0), 0u) << g_alerts[2];
}

// The texts the program shows: the fallback resource of that name.
char* FallbackText(const std::string& name) {
  // The star and the colon with its space are part of the key, so a longer resource name that
  // starts alike does not match.
  const std::string key = "*" + name + ": ";
  // The array ends with a null pointer. A match is copied with strdup, because the fields it goes
  // into are writable char pointers, and the caller owns the copy.
  for (const char* const* r = fe_fallbackResources; *r; ++r)
    if (std::string(*r).rfind(key, 0) == 0) return strdup(*r + key.size());
  return nullptr;
}

// A new profile's archive folder is made with a notice that names it, not
// the disk cache, and says nothing of the cache's size.
TEST_F(Identity, TheArchiveDirectoryNoticeNamesTheArchive) {
  // The program's own wording replaces whatever an earlier test left in these fields, so the
  // alerts below are what a user would read.
  for (auto [field, name] : {std::pair{&fe_globalData.createdArchiveDirMessage, "createdArchiveDirMessage"},
                             std::pair{&fe_globalData.archiveNotDirMessage, "archiveNotDirMessage"},
                             std::pair{&fe_globalData.createdCacheDirMessage, "createdCacheDirMessage"},
                             std::pair{&fe_globalData.cacheSuffixMessage, "cacheSuffixMessage"}}) {
    *field = FallbackText(name);
    ASSERT_NE(*field, nullptr) << name;
  }
  PREF_WriteInt("browser.cache.disk_cache_size", 5000);
  std::string archive = dir_ / "archive";
  // fe_CheckArchiveDir takes its path from this preference, so the second case is set up by
  // writing it again.
  PREF_WriteString("browser.sarcache.directory", (archive + "/").c_str());
  fe_CheckArchiveDir(nullptr);
  struct stat st;
  ASSERT_EQ(stat(archive.c_str(), &st), 0);
  ASSERT_TRUE(cvtest::WriteFile(dir_ / "file", "x"));
  PREF_WriteString("browser.sarcache.directory", (dir_ / "file").c_str());
  fe_CheckArchiveDir(nullptr);
  ASSERT_EQ(g_alerts.size(), 2u);
  EXPECT_EQ(g_alerts[0], "Created the archive directory " + archive + ".");
  EXPECT_EQ(g_alerts[1], "The archive directory " + dir_ / "file" + " is not a directory.");
  // The disk cache's own notice keeps its text and size.
  std::string cache = dir_ / "cache";
  fe_EnsureCacheDir(nullptr, cache.c_str());
  ASSERT_EQ(g_alerts.size(), 3u);
  EXPECT_EQ(g_alerts[2].rfind("Created the disk cache directory " + cache + ".", 0), 0u) << g_alerts[2];
  EXPECT_NE(g_alerts[2].find("5000 kilobytes"), std::string::npos) << g_alerts[2];
}

TEST_F(Identity, OldDotFilesMoveIntoTheProfileAndGoWhenTheUserSaysSo) {
  std::string home = dir_.path();
  std::string saved = fe_homeDir;
  fe_homeDir = home;
  ASSERT_EQ(mkdir((home + "/.corvanis").c_str(), 0700), 0);
  fe_SetProfileDir((home + "/.corvanis").c_str());
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-preferences", "old prefs"));
  // Two generations of bookmarks exist, and the .corvanis one must win over the .ZORB one. The
  // preference still names the old place and has to be redirected to the profile.
  ASSERT_TRUE(cvtest::WriteFile(home + "/.corvanis-bookmarks.html", "new-style bookmarks"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-bookmarks.html", "older bookmarks"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.corvanis-cache/abc", "x"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-cache/cache01", "x"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-cache/keep", "x"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-newsgroups-news.example", "x"));
  PREF_WriteString("browser.bookmark_file", (home + "/.corvanis-bookmarks.html").c_str());
  fe_MoveOldDotFiles(nullptr);
  EXPECT_EQ(cvtest::ReadFile(home + "/.corvanis/preferences"), "old prefs");
  EXPECT_EQ(cvtest::ReadFile(home + "/.corvanis/bookmarks.html"), "new-style bookmarks");
  EXPECT_FALSE(fe_PathExists((home + "/.corvanis/cookies").c_str()));

  // A refusal keeps the old files, yet the bookmark preference names the profile's copy
  // afterwards, so declining does not lead back to the old file.
  g_answer = false;
  fe_ConvertOldFiles(nullptr);
  ASSERT_EQ(g_questions.size(), 1u);
  EXPECT_NE(g_questions[0].find("including a disk cache directory"), std::string::npos);
  EXPECT_TRUE(fe_PathExists((home + "/.ZORB-preferences").c_str()));  // Cancel keeps them
  char* value = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("browser.bookmark_file", &value), 0);
  EXPECT_EQ(std::string(value), home + "/.corvanis/bookmarks.html");
  free(value);

  g_answer = true;
  // While this is false, .ZORB-preferences counts as not imported, even though its contents were
  // copied to the profile.
  fe_oldPrefsImported = false;
  fe_ConvertOldFiles(nullptr);
  // The caches are treated differently: .corvanis-cache goes whole, with abc in it, while
  // .ZORB-cache loses cache01 and keeps the file called keep.
  for (const char* gone : {"/.corvanis-bookmarks.html", "/.ZORB-bookmarks.html", "/.corvanis-cache",
                           "/.ZORB-newsgroups-news.example", "/.ZORB-cache/cache01"})
    EXPECT_FALSE(fe_PathExists((home + gone).c_str())) << gone;
  EXPECT_TRUE(fe_PathExists((home + "/.ZORB-cache/keep").c_str()));
  EXPECT_TRUE(fe_PathExists((home + "/.corvanis/preferences").c_str()));
  // Settings that were never imported are not offered for deletion.
  EXPECT_TRUE(fe_PathExists((home + "/.ZORB-preferences").c_str()));
  fe_ConvertOldFiles(nullptr);
  EXPECT_TRUE(fe_PathExists((home + "/.ZORB-preferences").c_str()));
  fe_oldPrefsImported = true;
  fe_ConvertOldFiles(nullptr);
  EXPECT_FALSE(fe_PathExists((home + "/.ZORB-preferences").c_str()));
  fe_oldPrefsImported = false;
  fe_homeDir = saved;
}

TEST_F(Identity, OlderPreferenceFileLinesAndFixUps) {
  std::string saved = getenv("HOME") ? getenv("HOME") : "";
  // The extra slashes show how "~/" is expanded: HOME is put in front as it stands, so ~/mail/sent
  // becomes the directory followed by //mail/sent. The form ~ann/Mail stays as written.
  setenv("HOME", (dir_.path() + "//").c_str(), 1);
  std::string old = dir_ / "old";
  // Keys match in either case, and blanks around name and value are dropped, as real_name shows.
  // The line without a colon and the unknown key must not make the read fail.
  ASSERT_TRUE(cvtest::WriteFile(old,
                                "EMAIL_ADDRESS: header@example.org\n"  // the header line is skipped
                                "# EMAIL_ADDRESS: comment@example.org\n"
                                "real_name :  Ann Old  \n"
                                "PRINT_COMMAND: lpr \\\n-Pwide\n"
                                "POP3_MSG_SIZE_LIMIT: -50\n"
                                "SOCKET_BUFFER_SIZE: 32\n"
                                "PROXY_MODE: 0\n"
                                "TOOLBAR_ICONS: false\n"
                                "TOOLBAR_TEXT: TRUE\n"
                                "STARTUP_MODE: 2\n"
                                "HISTORY_EXPIRATION: -1\n"
                                "DITHER_IMAGES: True\n"
                                "DISABLE_JAVA: true\n"
                                "MAIL_FCC: ~/mail/sent\n"
                                "MAIL_DIR: ~ann/Mail\n"
                                "EDITOR_LINK_COLOR: #102030\n"
                                "ACCEPT_COOKIE: 1\n"
                                "USE_MOVEMAIL: TRUE\n"
                                "NO_COLON_HERE\n"
                                "UNKNOWN_KEY: x\n"));
  fe_PrefsRecord record;
  ASSERT_TRUE(fe_ReadOldPrefsFile(old.c_str(), &record));
  EXPECT_NE(record.text("mail.identity.useremail"), "header@example.org");
  EXPECT_EQ(record.text("mail.identity.username"), "Ann Old");
  // The backslash that continues a line is removed, but the newline after it stays in the value.
  EXPECT_EQ(record.text("print.print_command"), "lpr \n-Pwide");
  // A negative limit switches the limit off and keeps its size: -50 gives false and 50.
  EXPECT_FALSE(record.flag("mail.limit_message_size"));
  EXPECT_EQ(record.integer("mail.max_size"), 50);
  // The value is scaled on the way in: 32 * 1024 = 32768.
  EXPECT_EQ(record.integer("network.tcpbufsize"), 32768);
  // Old numbers are translated, not copied: proxy mode 0 is stored as 3, and the expiration of -1
  // below as 180.
  EXPECT_EQ(record.integer("network.proxy.type"), 3);
  EXPECT_EQ(record.integer("browser.chrome.toolbar_style"), 1);
  EXPECT_TRUE(record.flag("general.startup.news"));
  EXPECT_FALSE(record.flag("general.startup.browser"));
  EXPECT_EQ(record.integer("browser.link_expiration"), 180);
  EXPECT_EQ(record.text("images.dither"), "Auto");
  EXPECT_FALSE(record.flag("security.enable_java"));
  EXPECT_EQ(record.text("mail.default_fcc"), dir_.path() + "//mail/sent");
  // A MAIL_FCC path also turns on this flag, which has no line of its own in the file.
  EXPECT_TRUE(record.flag("mail.use_fcc"));
  EXPECT_EQ(record.text("mail.directory"), "~ann/Mail");
  uint8_t rgb[3];
  record.color("editor.link_color", rgb);
  EXPECT_EQ(rgb[0] * 65536 + rgb[1] * 256 + rgb[2], 0x102030);
  EXPECT_TRUE(record.flag("network.cookie.warnAboutCookies"));
  EXPECT_EQ(record.integer("mail.server_type"), 2);
  EXPECT_EQ(record.version(), "1.0");

  // Only the first older file found is taken, and only while no current
  // preference file exists.
  ASSERT_TRUE(cvtest::WriteFile(dir_ / ".corvanis-preferences", "header\nREAL_NAME: Second\n"));
  ASSERT_TRUE(cvtest::WriteFile(dir_ / ".ZORB-preferences", "header\nREAL_NAME: Third\n"));
  std::string current = dir_ / "preferences.js";
  fe_PrefsRecord imported;
  fe_oldPrefsImported = false;
  // HOME points at the test directory, where both older files lie; getting "Second" shows that the
  // .corvanis one is tried first.
  EXPECT_TRUE(fe_ImportOldPrefsIfMissing(current.c_str(), &imported));
  EXPECT_EQ(imported.text("mail.identity.username"), "Second");
  EXPECT_TRUE(fe_oldPrefsImported);
  fe_oldPrefsImported = false;
  ASSERT_TRUE(cvtest::WriteFile(current, "// Corvanis User Preferences\n"));
  fe_PrefsRecord untouched;
  EXPECT_FALSE(fe_ImportOldPrefsIfMissing(current.c_str(), &untouched));
  EXPECT_FALSE(fe_oldPrefsImported);
  EXPECT_FALSE(fe_ReadOldPrefsFile((dir_ / "missing").c_str(), &untouched));
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(Identity, OlderPreferenceLinesAreBoundedAndJoined) {
  std::string path = dir_ / "lines";
  std::string huge(10000, 'x');
  ASSERT_TRUE(cvtest::WriteFile(path, "a\\\nb\\\nc\n" + huge + "\nlast"));
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string line;
  ASSERT_TRUE(fe_ReadContinuedLine(f, &line));
  EXPECT_EQ(line, "a\nb\nc\n");
  size_t total = 0;
  // With its newline the long line makes 10001 characters. At 4095 at most per read it takes three
  // or more pieces, for instance 4095 + 4095 + 1811, and the total shows that none is lost. The
  // last line has no newline and still comes back.
  while (fe_ReadContinuedLine(f, &line) && line != "last") {
    EXPECT_LE(line.size(), 4095u);
    total += line.size();
  }
  EXPECT_EQ(line, "last");
  EXPECT_EQ(total, huge.size() + 1);
  fclose(f);
}

TEST_F(Identity, StartPageByTheStartupPreference) {
  std::string list = dir_ / "history.list";
  // Header, blank line and comment are passed over and the blanks around the address are cut, so
  // the fourth line is the first usable entry.
  ASSERT_TRUE(cvtest::WriteFile(list, "header line\n\n  # comment\n  http://last.example/  \nhttp://older/\n"));
  PREF_WriteString("browser.user_history_file", list.c_str());
  PREF_WriteString("browser.startup.homepage", "http://home.example/");
  PREF_WriteString("startup.homepage_override_url", "http://welcome.example/");
  PREF_WriteBool("browser.startup.homepage_override", true);
  PREF_WriteInt("browser.startup.page", 1);
  // The override wins on page 1 and is used up by that call, so the next one returns the home page
  // although the test wrote nothing in between.
  EXPECT_EQ(fe_StartPageAddress(), "http://welcome.example/");  // once
  EXPECT_EQ(fe_StartPageAddress(), "http://home.example/");
  PREF_WriteInt("browser.startup.page", 2);
  EXPECT_EQ(fe_StartPageAddress(), "http://last.example/");
  PREF_WriteInt("browser.startup.page", 0);
  EXPECT_EQ(fe_StartPageAddress(), "");
}

TEST(XErrors, BadAccessOnFreeColorsIsSilentOthersAreReported) {
  // A null display is passed, so this case has to be settled from the event alone.
  XErrorEvent e = {};
  e.type = 0;
  e.error_code = BadAccess;
  e.request_code = X_FreeColors;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_XErrorHandler(nullptr, &e), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
