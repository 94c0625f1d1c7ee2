#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <db_185.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtmonitor.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/tokendb.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suistartup.h"

namespace {

class SecurityStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/suistartupXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    XP_SetProfileDirectory(dir_.c_str());
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    P11W_ShutdownModuleListForTest();
  }
  void TearDown() override {
    if (SecCertDB* certs = SCERTDB_GetDefault()) {
      SCERTDB_SetDefault(nullptr);
      SCERTDB_Close(certs);
      delete certs;
    }
    SKEYDB_Close(SKEYDB_GetDefault());
    P11W_ShutdownModuleListForTest();
    P11W_SetTokenDatabase(nullptr);
    PREF_Cleanup();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

// Start-up gives the token layer its module database in the profile, the
// key database's table and the user's password mode.
TEST_F(SecurityStartup, ModuleListComesFromTheProfileAndAskModeFromPrefs) {
  ASSERT_GE(PREF_WriteInt("security.ask_for_password", 2), 0);
  ASSERT_GE(PREF_WriteInt("security.password_lifetime", 12), 0);
  SUI_Startup();
  std::string db = dir_ + "/secmodule.db";
  struct stat st;
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(P11W_SetTokenDatabase(nullptr), nullptr);
  SecSlot* key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  int ask = 0, timeout = 0;
  P11W_GetAskPassword(key, &ask, &timeout);
  EXPECT_EQ(ask, 1);
  EXPECT_EQ(timeout, 12);
  P11W_ReleaseSlot(key);

  // The next run reads the saved mode back from the file.
  P11W_ShutdownModuleListForTest();
  std::string path = db;
  P11W_InitModuleList(path.c_str());
  key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  P11W_GetAskPassword(key, &ask, &timeout);
  EXPECT_EQ(ask, 1);
  EXPECT_EQ(timeout, 12);
  P11W_ReleaseSlot(key);
}

// Start-up opens both databases in the profile, installs the secure-socket
// tables and turns on exactly the ciphers the preferences enable.
TEST_F(SecurityStartup, DatabasesSocketsAndCipherEnables) {
  ASSERT_GE(PREF_WriteBool("security.ssl2.rc4_128", true), 0);
  ASSERT_GE(PREF_WriteBool("security.ssl2.des_64", false), 0);
  SUI_Startup();
  for (const char* name : {"/key3.db", "/cert7.db"}) {
    struct stat st;
    ASSERT_EQ(stat((dir_ + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_NE(SCERTDB_GetDefault(), nullptr);
  EXPECT_NE(SKEYDB_GetDefault(), nullptr);
  EXPECT_EQ(SSOCK_Ssl2Enabled() & (1u << 1 | 1u << 6), 1u << 1);
  EXPECT_EQ(SSOCK_Ssl2Allowed() & (1u << 1), 1u << 1);

  SUI_InstallServices();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_NE(SSOCK_AttachState(sv[0]), nullptr);
  ViewContext cx{};
  // A plain socket has nothing to attach.
  EXPECT_EQ(SUI_AttachSocketToContext(sv[0], "www.example.org", &cx), -1);
  ASSERT_EQ(SSOCK_SetOption(sv[0], SSOCK_OPT_SECURITY, 1), 0);
  EXPECT_EQ(SUI_AttachSocketToContext(sv[0], "www.example.org", nullptr), -1);
  ASSERT_EQ(SUI_AttachSocketToContext(sv[0], "https://www.example.org:443/", &cx), 0);
  EXPECT_STREQ(SSOCK_PeerHostName(sv[0]), "https://www.example.org:443/");
  SecureSocket* ss = SSOCK_FindState(sv[0]);
  EXPECT_EQ(ss->security->promptContext, &cx);
  // The front end checks the certificate and asks about a rejected one.
  EXPECT_EQ(ss->security->authCertificate, SUI_AuthCertificate);
  EXPECT_EQ(ss->security->badCertificate, SUI_BadCertHandler);
  SSOCK_Close(sv[0]);
  close(sv[1]);
  FE_ResetSecurityOps();
}

// Shutdown closes what start-up opened: no default database is left, the
// files stay whole, and the next start-up opens them again.
TEST_F(SecurityStartup, ShutdownClosesBothDatabasesAndTheyOpenAgain) {
  SUI_Startup();
  ASSERT_NE(SCERTDB_GetDefault(), nullptr);
  ASSERT_NE(SKEYDB_GetDefault(), nullptr);
  SUI_Shutdown();
  SecCertDB* closed = SCERTDB_GetDefault();
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->permanent, nullptr);
  EXPECT_EQ(closed->temp, nullptr);
  EXPECT_EQ(SKEYDB_GetDefault(), nullptr);
  EXPECT_EQ(P11W_SetTokenDatabase(nullptr), nullptr);
  SUI_Shutdown();  // a second one has nothing left to close
  SCERTDB_SetDefault(nullptr);
  PR_MonitorFree(closed->monitor);
  delete closed;
  P11W_ShutdownModuleListForTest();
  SUI_Startup();
  EXPECT_NE(SCERTDB_GetDefault(), nullptr);
  EXPECT_NE(SKEYDB_GetDefault(), nullptr);
  for (const char* name : {"/key3.db", "/cert7.db"}) {
    struct stat st;
    EXPECT_EQ(stat((dir_ + name).c_str(), &st), 0) << name;
  }
  SUI_Shutdown();
}

// Every record of a 1.85 hash file, by key.
std::map<std::string, std::string> RecordsOf(const std::string& path) {
  std::map<std::string, std::string> out;
  DB* db = dbopen(path.c_str(), O_RDONLY, 0600, DB_HASH, nullptr);
  if (!db) return out;
  DBT k, v;
  for (int rc = db->seq(db, &k, &v, R_FIRST); rc == 0; rc = db->seq(db, &k, &v, R_NEXT))
    out[std::string(static_cast<char*>(k.data), k.size)] = std::string(static_cast<char*>(v.data), v.size);
  db->close(db);
  return out;
}

// Left for later, a new profile's three files are not made by the start-up
// itself; a change makes its own file at once, the later call makes the
// others with the records an immediate start-up would have written, and
// the next start-up reads them back.
TEST_F(SecurityStartup, ANewProfilesFilesWaitUntilLaterOrTheFirstChange) {
  ASSERT_GE(PREF_WriteInt("security.ask_for_password", 2), 0);
  SUI_SetNewFilesAfterStartup(true);
  SUI_Startup();
  SUI_SetNewFilesAfterStartup(false);
  auto there = [&](const char* name) { return std::filesystem::exists(dir_ + name); };
  for (const char* name : {"/key3.db", "/cert7.db", "/secmodule.db"}) EXPECT_FALSE(there(name)) << name;
  SecCertDB* certs = SCERTDB_GetDefault();
  SecKeyDB* keys = SKEYDB_GetDefault();
  ASSERT_NE(certs, nullptr);
  ASSERT_NE(keys, nullptr);

  SecDatum* pw = SKEYDB_HashPassword("secret", SKEYDB_GlobalSalt(keys));
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(SKEYDB_SetPassword(keys, pw), 0);
  SDATUM_Release(pw, 1);
  EXPECT_TRUE(there("/key3.db"));
  EXPECT_FALSE(there("/cert7.db"));
  ASSERT_EQ(SUI_WriteNewDatabaseFiles(), 0);
  for (const char* name : {"/key3.db", "/cert7.db", "/secmodule.db"}) {
    struct stat st;
    ASSERT_EQ(stat((dir_ + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(SUI_WriteNewDatabaseFiles(), 0);  // nothing left to make

  // The same records as a file made at once.
  std::string other = dir_ + "/atonce";
  ASSERT_TRUE(std::filesystem::create_directory(other));
  SecCertDB atOnce;
  ASSERT_EQ(SCERTDB_OpenFixed(&atOnce, (other + "/cert7.db").c_str(), 0), 0);
  SCERTDB_Close(&atOnce);
  PR_MonitorFree(atOnce.monitor);
  auto made = RecordsOf(dir_ + "/cert7.db");
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(made, RecordsOf(other + "/cert7.db"));

  // The next run finds the password and the saved ask mode.
  SUI_Shutdown();
  SCERTDB_SetDefault(nullptr);
  PR_MonitorFree(certs->monitor);
  delete certs;
  P11W_ShutdownModuleListForTest();
  SUI_Startup();
  ASSERT_NE(SKEYDB_GetDefault(), nullptr);
  EXPECT_EQ(SKEYDB_HasPassword(SKEYDB_GetDefault()), 0);
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  int ask = 0, timeout = 0;
  P11W_GetAskPassword(slot, &ask, &timeout);
  EXPECT_EQ(ask, 1);
  P11W_ReleaseSlot(slot);
}

// What was left for later is made by a change of the certificates or, at
// the latest, by the shutdown.
TEST_F(SecurityStartup, ACertificateChangeOrTheShutdownMakesTheFilesLeftForLater) {
  SUI_SetNewFilesAfterStartup(true);
  SUI_Startup();
  SUI_SetNewFilesAfterStartup(false);
  ASSERT_FALSE(std::filesystem::exists(dir_ + "/cert7.db"));
  ASSERT_EQ(SCERTDB_SetContentVersion(SCERTDB_GetDefault()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/cert7.db"));
  EXPECT_EQ(SCERTDB_GetContentVersion(SCERTDB_GetDefault()), SCERTDB_CONTENT_VERSION);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/key3.db"));
  SUI_Shutdown();
  for (const char* name : {"/key3.db", "/cert7.db", "/secmodule.db"})
    EXPECT_TRUE(std::filesystem::exists(dir_ + name)) << name;
  EXPECT_EQ(RecordsOf(dir_ + "/key3.db").count("global-salt"), 1u);
}

// An outside module installed where VELLUMO_HOME names may take the
// start-up over: answering 0 it does, and nothing of the built-in start-up
// runs; any other answer lets it run.
TEST_F(SecurityStartup, AnOutsideModuleMayTakeTheStartUpOver) {
  std::string home = dir_ + "/install";
  ASSERT_TRUE(std::filesystem::create_directory(home));
  std::filesystem::copy_file(CV_OUTSIDE_MODULE, home + "/tqskw.so");
  std::string mark = dir_ + "/called";
  setenv("VELLUMO_HOME", home.c_str(), 1);
  setenv("TQ_MARK", mark.c_str(), 1);
  struct Case {
    const char* answer;
    bool builtIn;
  } cases[] = {{"0", false}, {"5", true}};
  for (const Case& c : cases) {
    setenv("TQ_ANSWER", c.answer, 1);
    std::filesystem::remove(mark);
    SUI_Startup();
    EXPECT_TRUE(std::filesystem::exists(mark)) << c.answer;
    EXPECT_EQ(SCERTDB_GetDefault() != nullptr, c.builtIn) << c.answer;
    EXPECT_EQ(SKEYDB_GetDefault() != nullptr, c.builtIn) << c.answer;
    EXPECT_EQ(std::filesystem::exists(dir_ + "/cert7.db"), c.builtIn) << c.answer;
  }
  for (const char* name : {"VELLUMO_HOME", "TQ_MARK", "TQ_ANSWER"}) unsetenv(name);
}

// The proxy's certificate preference: none, automatic or a nickname.
TEST_F(SecurityStartup, TheProxyCertificateComesFromItsPreference) {
  struct Case {
    const char* text;
    const char* nickname;
  } cases[] = {{nullptr, nullptr},
               {"undefined", nullptr},
               {"Select Automatically", nullptr},
               {"Proxy ID", "Proxy ID"},
               {"", ""}};
  for (const Case& c : cases) {
    SUI_SetDefaultProxyCert(c.text);
    char* nickname = SUI_ProxyCertNickname();
    EXPECT_STREQ(nickname, c.nickname) << (c.text ? c.text : "(none)");
    free(nickname);
  }
  ASSERT_GE(PREF_WriteString("security.default_proxy_cert", "Gateway Key"), 0);
  SUI_Startup();
  char* nickname = SUI_ProxyCertNickname();
  EXPECT_STREQ(nickname, "Gateway Key");
  free(nickname);
  SUI_SetDefaultProxyCert(nullptr);
}

TEST(SecurityStartupNames, AskModesAndKeyDatabaseNames) {
  for (auto [pref, mode] : {std::pair{0, 0}, {1, -1}, {2, 1}, {7, 0}}) EXPECT_EQ(SUI_AskModeFromPref(pref), mode);
  XP_SetProfileDirectory("/tmp/p");
  for (auto [version, name] : {std::pair{3, "/tmp/p/key3.db"}, {2, "/tmp/p/key.db"}}) {
    char* path = SUI_KeyDBFileName(nullptr, version);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, name);
    free(path);
  }
  for (auto [version, name] : {std::pair{7, "/tmp/p/cert7.db"}, {5, "/tmp/p/cert5.db"}, {4, "/tmp/p/cert.db"}}) {
    char* path = SUI_CertDBFileName(nullptr, version);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, name);
    free(path);
  }
}

}  // namespace
