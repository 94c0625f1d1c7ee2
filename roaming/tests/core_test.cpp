// The roaming core: the login over a real HTTP store, the start-up download
// (the roaming preference file first, its values deciding what follows), the
// exit upload, the login's failures, and the helpers the dialogs use.
#include "roaming/tests/roamtest.h"
#include "tests/support/nginx_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"

namespace {

// Texts of all alerts shown, from both the plain and the waiting form. It is a global because the
// lambda that fills it captures nothing; SetUp empties it for each test.
std::vector<std::string> g_alerts;

class Core : public roamtest::RoamingTest {
 protected:
  // Prepares a user whose name and password match the account that StartStore creates, with
  // roaming on but no server address yet.
  void SetUp() override {
    RoamingTest::SetUp();
    roamtest::StartNet();
    g_alerts.clear();
    FE_AlertOps ops = {};
    ops.showAlert = ops.showAlertAndWait = [](ViewContext*, const char* text) { g_alerts.push_back(text); };
    FE_InstallAlertOps(ops);
    PREF_WriteBool("li.enabled", true);
    PREF_WriteString("li.login.name", "ann");
    // The preference holds the obscured form of the password. The returned string belongs to the
    // caller.
    char* pw = SUI_ObscureString("secret");
    PREF_WriteString("li.login.password", pw);
    free(pw);
    // All items start switched off, so a test moves just the files it enables itself.
    for (const char* c :
         {"liprefs", "bookmarks", "cookies", "filters", "addressbook", "globalhistory", "security", "javasecurity"})
      PREF_WriteBool((std::string("li.client.") + c).c_str(), false);
  }
  void TearDown() override {
    RoamingTest::TearDown();
    roamtest::StopNet();
    FE_ResetAlertOps();
  }
  // Sets up a password-protected WebDAV folder for "ann" and points the preferences at it. False
  // means that openssl or nginx could not be run; the tests then stop with nginx's error text.
  bool StartStore() {
    std::string htpasswd;
    if (cvtest::RunCommand({"openssl", "passwd", "-apr1", "secret"}, &htpasswd) != 0) return false;
    std::string file = nginx.dir() + "/htpasswd";
    cvtest::WriteFile(file, "ann:" + htpasswd);
    // The stored preference file turns the cookies on, although SetUp turned them off locally.
    // That is what lets a test see whether downloaded values decide what is fetched next.
    cvtest::WriteFile(nginx.root() + "/roam/ann/liprefs", "user_pref(\"li.client.cookies\", true);\n");
    cvtest::WriteFile(nginx.root() + "/roam/ann/cookies", "server cookies\n");
    std::string block = "location /roam/ { dav_methods PUT DELETE MKCOL MOVE; client_body_temp_path " + nginx.dir() +
                        "/body; auth_basic \"roam\"; auth_basic_user_file " + file + "; }";
    // The server has to be up before its port goes into the base URL below.
    if (!nginx.Start({block})) return false;
    PREF_WriteString("li.protocol", "HTTP");  // any case
    // No scheme: it is added; the user's name comes in for $USERID.
    PREF_WriteString("li.server.http.baseURL", ("127.0.0.1:" + std::to_string(nginx.port()) + "/roam/$userid").c_str());
    return true;
  }
  // Runs a login to its end and returns 0 or a negated LIResult. Positive means still running, so
  // the starting value 99 would keep the wait going if the login never wrote to the state.
  int32_t Login(bool guest = false) {
    int32_t state = 99;
    LI_Login(&state, guest, false);
    EXPECT_TRUE(roamtest::RunUntil([&] { return state <= 0; }));
    return state;
  }
  cvtest::Nginx nginx;
};

TEST_F(Core, LogsInDownloadsThePreferenceFileFirstAndUploadsAtExit) {
  ASSERT_TRUE(StartStore()) << nginx.error();
  // Just the preference file is enabled here; the cookies can only arrive if its contents are
  // applied before the other items are chosen.
  PREF_WriteBool("li.client.liprefs", true);
  EXPECT_EQ(Login(), 0);
  EXPECT_TRUE(LI_State().active);
  // Starting at -1 makes the check below prove that the call itself set the counter.
  int32_t count = -1;
  LI_DownloadAtStartup(&count);
  EXPECT_GT(count, 0);
  ASSERT_TRUE(roamtest::RunUntil([&] { return count <= 0; }));
  // The downloaded preference file enabled the cookies, which followed.
  EXPECT_TRUE(PREF_BoolValue("li.client.cookies"));
  EXPECT_EQ(cvtest::ReadFile(Local("cookies")), "server cookies\n");
  EXPECT_NE(cvtest::ReadFile(Local("locindep.dat")).find("cookies\tCookies File\t"), std::string::npos);

  // Changed here only: it goes back at exit, nothing else does.
  WriteLocal("cookies", "new cookies\n", time(nullptr) + 5);
  // The exit order: shutdown first, then the upload, which must still work after it.
  LI_Shutdown();
  LI_UploadAtExit(&count);
  ASSERT_TRUE(roamtest::RunUntil([&] { return count <= 0; }));
  EXPECT_EQ(cvtest::ReadFile(nginx.root() + "/roam/ann/cookies"), "new cookies\n");
  EXPECT_FALSE(LI_State().active);  // the pass ends the roaming session
  struct stat st;
  ASSERT_EQ(stat(Local("locindep.dat").c_str(), &st), 0);
  // The record file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(g_alerts.empty());
}

TEST_F(Core, AWrongPasswordFailsTheLoginWithTheAuthorizationAlert) {
  ASSERT_TRUE(StartStore()) << nginx.error();
  // Replaces the password from SetUp; the server's password file was made from "secret".
  char* pw = SUI_ObscureString("wrong");
  PREF_WriteString("li.login.password", pw);
  free(pw);
  EXPECT_EQ(Login(), -LI_REFUSED);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "An authorization error occurred,\nplease try retyping your password.");
  EXPECT_FALSE(LI_State().active);
}

struct LoginCase {
  const char* why;
  bool guest;
  const char* name;
  bool password;
  const char* base;
  // The expected final state, an LIResult with its sign turned; 0 would mean success.
  int32_t state;
};

TEST_F(Core, LoginFailuresComeLaterAsNegatedResults) {
  const LoginCase cases[] = {
      {"no password", false, "ann", false, "http://h/", -LI_NO_PASSWORD},
      {"a guest without a name", true, "", true, "http://h/", -LI_NO_NAME},
      {"no server address", false, "ann", true, "", -LI_NO_SERVER},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Clears what the former case left in the roaming state, so that each login starts afresh.
    LI_ResetForTests();
    PREF_WriteString("li.protocol", "http");
    PREF_WriteString("li.login.name", c.name);
    PREF_WriteString("li.server.http.baseURL", c.base);
    // The plain "x" is enough, as these cases depend on a password being present, not on its being
    // right.
    if (!c.password) PREF_ClearUserPref("li.login.password");
    else PREF_WriteString("li.login.password", "x");
    int32_t state = 99;
    LI_Login(&state, c.guest, false);
    // Even a failure that needs no server is delivered by a timer, so right after the call the
    // state still reads as running.
    EXPECT_GT(state, 0) << "reported later";
    roamtest::Drain();
    EXPECT_EQ(state, c.state);
  }
}

// State 0 means "nothing to do" as well as success. Whether roaming is really on shows in the
// active flag, and a start-up download without it ends at once with 0.
TEST_F(Core, AnUnknownProtocolLeavesRoamingOff) {
  PREF_WriteString("li.protocol", "gopher");
  int32_t state = 99;
  LI_Login(&state, false, false);
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(LI_State().active);
  LI_DownloadAtStartup(&state);
  EXPECT_EQ(state, 0);
}

TEST_F(Core, AnInterruptedGuestDownloadUploadsNothing) {
  auto* store = new roamtest::FakeStorage;
  LI_Activate(store);
  PREF_WriteBool("li.enabled", false);  // so that the end of the pass keeps the store
  PREF_WriteBool("li.client.cookies", true);
  WriteLocal("cookies", "c");
  // Both flags are needed to hold the upload back. Further down just guest is cleared while
  // interrupted stays set, and the file is sent.
  LI_State().guest = true;
  LI_State().interrupted = true;
  int32_t count = -1;
  LI_UploadAtExit(&count);
  EXPECT_EQ(count, 0);
  // Draining shows that no transfer was merely put off to a timer.
  roamtest::Drain();
  EXPECT_TRUE(store->calls.empty());
  LI_State().guest = false;  // a normal session still uploads
  LI_UploadAtExit(&count);
  roamtest::Drain();
  EXPECT_EQ(store->Count("put cookies"), 1);
}

TEST_F(Core, ChangedSettingsTellTheUserWhenTheyTakeEffect) {
  // Notification has to be on before the watchers are installed, or the writes below might go
  // unnoticed.
  PREF_SetNotify(true);
  LI_WatchPrefs();
  // Nothing has been written since the watch began, so there is no change to report and no alert.
  EXPECT_FALSE(LI_ApplyPrefChanges());
  PREF_WriteString("li.server.http.baseURL", "http://other/");
  PREF_WriteString("li.protocol", "http");
  EXPECT_TRUE(LI_ApplyPrefChanges());
  // Two settings changed but one alert tells of both.
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "Your new Wayfold preference\nwill take effect the next time\nyou restart Orchestrelle.");
  // Enabled with no name: the alert, and "li.enabled" off again a second later.
  PREF_WriteBool("li.enabled", false);
  // Takes in the switch to off, so that turning roaming on below is a change of its own. Its
  // alerts are dropped by the clear that follows.
  LI_ApplyPrefChanges();
  PREF_WriteString("li.login.name", "");
  PREF_WriteBool("li.enabled", true);
  g_alerts.clear();
  EXPECT_TRUE(LI_ApplyPrefChanges());
  ASSERT_EQ(g_alerts.size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this is a prefix test.
  EXPECT_EQ(g_alerts[0].rfind("You must specify a username", 0), 0u);
  // The setting is still on at this point; a timer turns it off, and Drain runs that timer.
  EXPECT_TRUE(PREF_BoolValue("li.enabled"));
  roamtest::Drain();
  EXPECT_FALSE(PREF_BoolValue("li.enabled"));
}

TEST_F(Core, ShutdownKeepsThePasswordOnlyWhenAskedTo) {
  LI_Shutdown();
  struct stat st;
  ASSERT_EQ(stat(Local("liprefs.js").c_str(), &st), 0);
  // No access for group or others, whatever the owner's bits are.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  char* pw = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("li.login.password", &pw), 0);
  EXPECT_STREQ(pw, "");  // the user value went, the default is empty
  free(pw);
  // Not even the preference's name may appear in the written file.
  std::string file = cvtest::ReadFile(Local("liprefs.js"));
  EXPECT_EQ(file.find("li.login.password"), std::string::npos);
}

TEST(RoamingText, TimeStampsReadAsCtimeWithoutTheNewline) {
  // This is 2 January 1999, 03:04:05 GMT, the moment that the generalized stamps below spell out.
  // ctime_r gives local time, so the expected text is built here rather than written down, and
  // holds in any time zone.
  time_t t = 915246245;
  char buf[64];
  ctime_r(&t, buf);
  // Drops the newline that ctime_r appends. The two generalized forms expect this text, while the
  // decimal stamp expects buf whole, newline included. A two-digit year 99 reads as 1999, and a
  // stamp that can't be parsed gives "0".
  std::string expected(buf, strlen(buf) - 1);
  struct Case {
    const char* stamp;
    std::string text;
  } cases[] = {
      {"19990102030405Z", expected}, {"990102030405Z", expected},     {"0", "0"}, {"", "0"},
      {"1999010203040xZ", "0"},      {"915246245", std::string(buf)},
  };
  for (const Case& c : cases) {
    char* text = LI_FormatTimeStamp(c.stamp);
    EXPECT_EQ(text, c.text) << c.stamp;
    free(text);
  }
}

TEST(RoamingText, TheUserIsSubstitutedInEveryCase) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"http://h/$USERID/", "http://h/ann/"},
      {"uid=$userid,o=x", "uid=ann,o=x"},
      {"cn=%USERID%", "cn=ann"},
      {"none", "none"},
  };
  for (const Case& c : cases) {
    char* s = LI_SubstituteUserID("ann", c.text);
    EXPECT_STREQ(s, c.result);
    free(s);
  }
  EXPECT_EQ(LI_SubstituteUserID("ann", nullptr), nullptr);
  // 600 characters exceed the limit of 511 even with nothing to substitute.
  std::string longText(600, 'x');
  EXPECT_EQ(LI_SubstituteUserID("ann", longText.c_str()), nullptr);  // never cut
}

}  // namespace
