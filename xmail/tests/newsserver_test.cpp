// The add-news-server dialog on Xvfb: the port follows Secure until one is
// typed, invalid input keeps the dialog with its alert, a valid OK adds
// the host, and every label has its text.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <string>

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgmast.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "xmail/xmfront.h"
#include "xmail/xmnewsserver.h"

namespace xmtest {
namespace {

// The text field hands out a copy that the caller must free, so it goes into a string first.
// XtFree takes null as well.
std::string Port(VOR_NewsServerDialog* d) {
  char* text = XmTextFieldGetString(d->portField());
  std::string out = text ? text : "";
  XtFree(text);
  return out;
}

// The last True makes Motif call the toggle's callbacks, as a user's click would. Without it the
// button would change but the port would not follow.
void Secure(VOR_NewsServerDialog* d, bool on) { XmToggleButtonSetState(d->secureToggle(), on ? True : False, True); }

TEST_F(Profile, AddServerPortFollowsSecureUntilTypedAndBadInputKeepsTheDialog) {
  // No modal loop runs in this test: the dialog is made directly, ok() is called by hand, and the
  // test deletes the dialog at the end.
  auto* dialog = new VOR_NewsServerDialog(X()->top(), nullptr);
  std::vector<std::string> named;
  for (const std::string& n : NameLabels(XtParent(dialog->dialogWidget())))
    if (n != "OK" && n != "Cancel") named.push_back(n);
  EXPECT_EQ(named, std::vector<std::string>{});
  dialog->manage();
  ExpectDialogLooksLike(XtParent(dialog->dialogWidget()), "addnewsserver");
  EXPECT_EQ(Port(dialog), "119");
  Secure(dialog, true);
  // 563 is the standard port for news over TLS, and 119 the one for plain news.
  EXPECT_EQ(Port(dialog), "563");
  Secure(dialog, false);
  EXPECT_EQ(Port(dialog), "119");
  XmTextFieldSetString(dialog->portField(), const_cast<char*>("8119"));
  Secure(dialog, true);
  EXPECT_EQ(Port(dialog), "8119");
  XmTextFieldSetString(dialog->portField(), const_cast<char*>(""));
  Secure(dialog, false);
  // An emptied field no longer counts as typed, so the port follows Secure again.
  EXPECT_EQ(Port(dialog), "119");
  // A good name stays in place through the cases below, so the port alone decides each result.
  XmTextFieldSetString(dialog->serverField(), const_cast<char*>("news.example.org"));
  struct Case {
    const char* port;
    bool valid;
  };
  // Both ends of the range 1 to 65535 are tried along with their outside neighbours 0 and 65536.
  // "12x" must be refused as a whole, not read as 12.
  const Case cases[] = {{"0", false}, {"-5", false}, {"65536", false}, {"12x", false},
                        {"", false},  {"1", true},   {"65535", true},  {"119", true}};
  for (const Case& c : cases) {
    XmTextFieldSetString(dialog->portField(), const_cast<char*>(c.port));
    // Cleared in each round, so the count below belongs to this port only: one alert for a
    // refusal, none for an accepted port.
    Alerts().clear();
    EXPECT_EQ(dialog->ok(), c.valid) << c.port;
    EXPECT_EQ(Alerts().size(), c.valid ? 0u : 1u) << c.port;
  }
  XmTextFieldSetString(dialog->portField(), const_cast<char*>("0"));
  Alerts().clear();
  dialog->ok();
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Make sure both the server name and port are filled in and are valid.");
  // A name with a command in it is no host name.
  XmTextFieldSetString(dialog->serverField(), const_cast<char*>("news\r\nQUIT"));
  EXPECT_FALSE(dialog->ok());
  XmTextFieldSetString(dialog->serverField(), const_cast<char*>(""));
  EXPECT_FALSE(dialog->ok());
  delete dialog;
}

TEST_F(Profile, AddServerOkMakesTheHost) {
  const std::string news = Scratch() + "/news-added";
  mkdir(news.c_str(), 0700);
  XP_SetNewsDirectorySetting(news.c_str());
  XP_SetNewsHostResolver([](const char*) { return true; });
  PREF_WriteBool("news.enabled", true);
  // Ends the master the profile started, so the next one is made with the news settings above.
  fe_ShutdownMail();
  ASSERT_NE(fe_EnsureMailMaster(), nullptr);
  // The timer is set before the dialog runs because that call blocks. It fires inside the dialog's
  // own loop, where running() gives the dialog to fill in and accept.
  XtAppAddTimeOut(
      X()->app(), 1,
      [](XtPointer, XtIntervalId*) {
        VOR_NewsServerDialog* d = VOR_NewsServerDialog::running();
        XmTextFieldSetString(d->serverField(), const_cast<char*>("news.example.org"));
        // The port is never typed here, so turning Secure on moves it from 119 to 563, which the
        // host must then carry.
        XmToggleButtonSetState(d->secureToggle(), True, True);
        d->ok();
      },
      nullptr);
  MSG_NewsHost* host = fe_RunAddNewsServerDialog(X()->top(), nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host->HostName(), "news.example.org");
  EXPECT_EQ(host->Port(), 563);
  EXPECT_TRUE(host->IsSecure());
  // The server is there at the next start, with no group subscribed yet.
  fe_ShutdownMail();
  // The host pointer belonged to the master just shut down and is not used again. The new master
  // has to find the server by name, security and port together.
  MSG_Master* master = fe_EnsureMailMaster();
  ASSERT_NE(master, nullptr);
  EXPECT_NE(master->LookupNewsHost("news.example.org", true, 563), nullptr);
  PREF_ClearUserPref("news.enabled");
  XP_SetNewsDirectorySetting(nullptr);
  XP_SetNewsHostResolver(nullptr);
}

}  // namespace
}  // namespace xmtest
