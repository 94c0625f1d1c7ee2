/*
 * Checks how MSG_Prefs turns stored preferences into folder paths, header modes, copy folders and
 * own addresses, and how a change reaches registered receivers and the SMTP and POP3 modules. The
 * fixture points HOME at a per-process path, writes a known set of preferences and only then
 * builds the object. The tests go on writing preferences and read the results from that live
 * object, so change notices must be on. TearDown puts back HOME but not the preferences, so a test
 * that needs another starting value writes it itself.
 */
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mail/panes/msgprefs.h"
#include "mail/protocols/pop3state.h"
#include "mail/protocols/smtp.h"
#include "prefs/prefapi.h"

namespace {

// Records the codes it is sent, in order. With leaveFrom set it also unregisters itself from
// inside the callback, so the sender's list of receivers changes while a notice is being
// delivered.
class Receiver : public MSG_PrefsNotify {
 public:
  void PrefsChanged(int32_t code) override {
    codes.push_back(code);
    if (leaveFrom) leaveFrom->RemoveNotify(this);
  }
  std::vector<int32_t> codes;
  MSG_Prefs* leaveFrom = nullptr;
};

class MailPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);  // as start-up turns it on
    home = std::string(::testing::TempDir()) + "panes_home_" + std::to_string(getpid());
    const char* old = std::getenv("HOME");
    // An empty optional means HOME was not set at all, which TearDown must restore with unsetenv
    // rather than with an empty value.
    oldHome = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("HOME", home.c_str(), 1);
    // The trailing slash is deliberate: the tests expect "/Mail" and "/Mail/Trash" under home,
    // with no doubled slash.
    PREF_WriteString("mail.directory", "~/Mail/");
    PREF_WriteBool("mail.use_fcc", false);
    PREF_WriteString("mail.default_fcc", "");
    PREF_WriteInt("mail.show_headers", 1);
    prefs = new MSG_Prefs;
  }
  // Later tests in the process expand "~" too.
  void TearDown() override {
    delete prefs;
    if (oldHome) setenv("HOME", oldHome->c_str(), 1);
    else unsetenv("HOME");
  }
  std::string home;
  std::optional<std::string> oldHome;
  MSG_Prefs* prefs = nullptr;
};

TEST_F(MailPrefsTest, MailDirectoryFromHome) {
  // MailDirectory's result is only read here, while each string from SpecialFolderLocation belongs
  // to the caller and is freed.
  EXPECT_EQ(std::string(prefs->MailDirectory()), home + "/Mail");
  char* junk = prefs->SpecialFolderLocation(0x2);
  EXPECT_EQ(std::string(junk), home + "/Mail/###");
  free(junk);
  char* trash = prefs->SpecialFolderLocation(MSG_FOLDER_FLAG_TRASH);
  EXPECT_EQ(std::string(trash), home + "/Mail/Trash");
  free(trash);
}

// "~" stands for the home directory only alone or before "/"; anything else
// (another user's "~name", a URL) is the path as written.
TEST_F(MailPrefsTest, PathSettingsExpandOnlyTheHomeDirectory) {
  const std::pair<const char*, std::string> cases[] = {
      {"~/Mail", home + "/Mail"},       {"file://~/Mail", home + "/Mail"}, {"~", home + "/"},
      {"/var/mail/me", "/var/mail/me"}, {"~other/Mail", "~other/Mail"},    {"mailbox:/x/y", "mailbox:/x/y"},
  };
  for (const auto& [written, expected] : cases) {
    PREF_WriteString("mail.test_path", written);
    char* got = MSG_Prefs::ReadPathPref("mail.test_path");
    ASSERT_NE(got, nullptr) << written;
    EXPECT_EQ(std::string(got), expected) << written;
    free(got);
  }
}

TEST_F(MailPrefsTest, HeaderDisplayMode) {
  const struct {
    int32_t pref;
    // 0, 1 and 2 map to 74, 75 and 76. Out of range, 7 gives the same mode as 2, but -1 gives 75,
    // the mode of 1, not that of 0.
    int32_t mode;
  } steps[] = {{0, 74}, {2, 76}, {7, 76}, {1, 75}, {-1, 75}};
  for (const auto& s : steps) {
    PREF_WriteInt("mail.show_headers", s.pref);
    EXPECT_EQ(prefs->HeaderDisplayMode(), s.mode) << s.pref;
  }
}

TEST_F(MailPrefsTest, DefaultFccGateAndMailDirectory) {
  PREF_WriteString("mail.default_fcc", "/elsewhere/Sent");
  // While mail.use_fcc is false the folder is null even though a path is stored.
  EXPECT_EQ(prefs->DefaultFcc(), nullptr);
  PREF_WriteBool("mail.use_fcc", true);
  EXPECT_STREQ(prefs->DefaultFcc(), "/elsewhere/Sent");
  // A copy folder that names the mail directory itself cannot be a folder file, so "Sent" is
  // appended to it.
  PREF_WriteString("mail.default_fcc", (home + "/Mail").c_str());
  EXPECT_EQ(std::string(prefs->DefaultFcc()), home + "/Mail/Sent");
  char* sent = prefs->SpecialFolderLocation(MSG_FOLDER_FLAG_SENTMAIL);
  EXPECT_EQ(std::string(sent), home + "/Mail/Sent");
  free(sent);
}

// The built-in copy folders name the default mail directory's Sent folder;
// left there while the profile moves the directory, they follow it, for
// news as for mail, and a chosen one stays.
TEST_F(MailPrefsTest, CopyFolderLeftAtDefaultFollowsTheMailDirectory) {
  PREF_WriteBool("mail.use_fcc", true);
  PREF_WriteBool("news.use_fcc", true);
  // The header number picks the setting: 32 reads the mail copy folder and 0x8000 the news one.
  for (auto [name, header] : {std::pair{"mail.default_fcc", 32u}, std::pair{"news.default_fcc", 0x8000u}}) {
    SCOPED_TRACE(name);
    PREF_ClearUserPref(name);
    ASSERT_STREQ(prefs->DefaultHeader(header), (home + "/Mail/Sent").c_str());
    PREF_WriteString(name, "~/Kept");
    EXPECT_STREQ(prefs->DefaultHeader(header), (home + "/Kept").c_str());
  }
  // The sent-mail folder follows the copy folder the loop left at "~/Kept", not the mail
  // directory's own Sent.
  char* sent = prefs->SpecialFolderLocation(MSG_FOLDER_FLAG_SENTMAIL);
  EXPECT_EQ(std::string(sent), home + "/Kept");
  free(sent);
}

TEST_F(MailPrefsTest, ReceiverLeavingInsideItsNotice) {
  // Both start false, before anyone registers, so the later writes of true are real changes and
  // these first ones are not recorded.
  PREF_WriteBool("mail.auto_quote", false);
  PREF_WriteBool("mail.wrap_long_lines", false);
  Receiver leaving, staying;
  leaving.leaveFrom = prefs;
  prefs->AddNotify(&leaving);
  prefs->AddNotify(&staying);
  PREF_WriteBool("mail.auto_quote", true);
  PREF_WriteBool("mail.wrap_long_lines", true);
  EXPECT_EQ(leaving.codes, (std::vector<int32_t>{4}));
  // The first change sends 4 and the second 9. The receiver registered after the leaving one must
  // still get 4, so a removal during delivery may not skip its neighbour.
  EXPECT_EQ(staying.codes, (std::vector<int32_t>{4, 9}));
  PREF_WriteString("network.hosts.smtp_server", "smtp.example");
  EXPECT_EQ(staying.codes.size(), 2u);
  // The receiver is a local that dies before TearDown deletes prefs, so it must be unregistered
  // first.
  prefs->RemoveNotify(&staying);
}

TEST_F(MailPrefsTest, CustomHeadersAndOwnAddresses) {
  // Colon, space and comma all separate names, and a run such as ": " yields no empty entry, hence
  // three. Indexes run from 0 to 2; 3 and -1 give null.
  PREF_WriteString("mailnews.customHeaders", "X-One: X-Two,X-Three");
  EXPECT_EQ(prefs->CustomHeaderCount(), 3);
  char* second = prefs->CustomHeaderAt(1);
  EXPECT_STREQ(second, "X-Two");
  free(second);
  EXPECT_EQ(prefs->CustomHeaderAt(3), nullptr);
  EXPECT_EQ(prefs->CustomHeaderAt(-1), nullptr);
  PREF_WriteString("mail.identity.useremail.aliases", "me@a.example, *@b.example");
  PREF_WriteString("mail.identity.reply_to", "List <list@b.example>");
  EXPECT_TRUE(prefs->IsOwnAddress("ME@a.example"));
  EXPECT_TRUE(prefs->IsOwnAddress("x@b.example"));
  // The wildcard *@b.example would match this address, but the reply-to address is excluded from
  // the user's own.
  EXPECT_FALSE(prefs->IsOwnAddress("list@b.example"));
  EXPECT_FALSE(prefs->IsOwnAddress("x@c.example"));
}

}  // namespace

namespace {

TEST_F(MailPrefsTest, AccountPushedToTheProtocolModules) {
  PREF_WriteString("network.hosts.smtp_server", "me@smtp.example");
  PREF_WriteString("mail.pop_name", "alice");
  prefs->MailDirectory();  // any reading operation pushes
  EXPECT_STREQ(NET_SmtpServer(), "smtp.example");
  EXPECT_STREQ(NET_GetPop3UserName(), "alice");
  // Once the first push is done, a changed name reaches the POP3 module without another read
  // through prefs.
  PREF_WriteString("mail.pop_name", "bob");
  EXPECT_STREQ(NET_GetPop3UserName(), "bob");

  // A new server or server kind forgets the remembered password.
  // (Values other than the current ones, so that the change is seen.)
  for (const char* pref : {"network.hosts.pop_server", "mail.server_type"}) {
    // Set again on each pass, since the previous pass ends with the password forgotten; the
    // assertion below proves there is one to lose.
    NET_SetPop3Password("secret");
    ASSERT_NE(NET_GetPop3PasswordObscured(), nullptr);
    if (std::string(pref) == "mail.server_type") {
      int32_t kind = 0;
      PREF_ReadInt(pref, &kind);
      PREF_WriteInt(pref, kind == 1 ? 0 : 1);
    } else {
      char* old = nullptr;
      PREF_CopyStringValue(pref, &old);
      PREF_WriteString(pref, old && std::string(old) == "pop1.example" ? "pop2.example" : "pop1.example");
      std::free(old);
    }
    EXPECT_EQ(NET_GetPop3PasswordObscured(), nullptr) << pref;
  }
}

}  // namespace
