// A calendar answer posted to "mailto:" reaches a real SMTP server: the
// header block carries the caller's lines, the body goes out unchanged.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mail/protocols/mailtopost.h"
#include "mail/protocols/smtp.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

std::vector<std::string> g_postAlerts;
void PostAlert(ViewContext*, const char* text) { g_postAlerts.push_back(text); }

// Every message file the Mailbox handler wrote under dir/new.
std::vector<std::string> Messages(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir((dir + "/new").c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(cvtest::ReadFile(dir + "/new/" + e->d_name));
  closedir(d);
  return out;
}

TEST(MailtoPostTest, CalendarReplyReachesTheServer) {
  // The Debian package installs for the system's interpreter, which a
  // developer's PATH may hide behind another one.
  const std::string python =
      access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : cvtest::FindProgram("python3");
  ASSERT_FALSE(python.empty()) << cvtest::MissingProgram("python3", "python3-aiosmtpd");
  ASSERT_EQ(cvtest::RunCommand({python, "-c", "import aiosmtpd"}), 0)
      << cvtest::MissingProgram("aiosmtpd", "python3-aiosmtpd");
  static bool prefsReady = PREF_Init(nullptr) == 1;
  ASSERT_TRUE(prefsReady);
  PREF_WriteInt("mail.smtp.ssl", 0);
  PREF_WriteBool("mail.auth_login", false);
  cvtest::TempDir dir("mailto");
  const std::string box = dir / "box";
  const int port = cvtest::FreePort();
  cvtest::Process server;
  ASSERT_TRUE(server.Start({python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                            "aiosmtpd.handlers.Mailbox", box},
                           dir / "server.log"));
  ASSERT_TRUE(cvtest::WaitForPort(port)) << cvtest::ReadFile(dir / "server.log");

  ViewContextOps ops{};
  ops.showAlert = PostAlert;
  ViewContext context{};
  context.ops = &ops;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
  NET_RegisterSmtpModule();
  const char* headers =
      "Content-Type: text/calendar; method=REPLY; charset=UTF-8; component=VEVENT\r\n"
      "Content-Dispostion: inline; filename=\"event.ics\"";
  const std::string body = "BEGIN:VCALENDAR\r\nMETHOD:REPLY\r\nEND:VCALENDAR\r\n";
  ASSERT_GE(NET_PostMailtoMessage(&context, "boss@example.test", "Accept: Planning", headers, body.c_str()), 0);
  for (int i = 0; i < 10000 && Messages(box).empty(); ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  // The server has the message before the load has said goodbye.
  for (int i = 0; i < 10000 && NET_WindowHasLoads(&context); ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  EXPECT_FALSE(NET_WindowHasLoads(&context));
  NET_SetProtocolModule(URL_MAILTO, nullptr);
  const std::vector<std::string> messages = Messages(box);
  ASSERT_EQ(messages.size(), 1u) << cvtest::ReadFile(dir / "server.log");
  const std::string& m = messages[0];
  EXPECT_NE(m.find("Subject: Accept: Planning"), std::string::npos) << m;
  EXPECT_NE(m.find("To: boss@example.test"), std::string::npos) << m;
  EXPECT_NE(m.find("Content-Type: text/calendar; method=REPLY; charset=UTF-8; component=VEVENT"), std::string::npos)
      << m;
  EXPECT_NE(m.find("Content-Dispostion: inline; filename=\"event.ics\""), std::string::npos) << m;
  EXPECT_NE(m.find("METHOD:REPLY"), std::string::npos) << m;
  EXPECT_TRUE(g_postAlerts.empty());
}

}  // namespace
