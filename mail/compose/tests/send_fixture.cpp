#include "mail/compose/tests/send_fixture.h"

#include <sys/stat.h>

#include <cstring>

#include "convert/xlate.h"
#include "history/ghist.h"
#include "mail/compose/msgcompfields.h"
#include "mail/protocols/nntp.h"
#include "mail/protocols/smtp.h"
#include "mail/store/msgregistry.h"
#include "mime/mimedisp.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "net/netscript.h"
#include "net/protocols/file.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/xp_file.h"

// HTML bodies turn into text through the text converter, whose image writer
// and sizer start-up installs.
static const FE_AtStart kConverterServices([] { XLATE_InstallServices(); });

// No login name is known here (a sent message has no Sender line unless a
// test gives one), and no document scripting hears that a window's loads
// are done.
static const FE_AtStart kQuietDoubles([] {
  FE_IdentityOps identity = {};
  identity.userLoginName = []() -> const char* { return nullptr; };
  FE_InstallIdentityOps(identity);
  NET_ScriptOps script = {};
  script.postDocumentEvent = [](ViewContext*, uint32_t, void (*)(void*), void*, int32_t, int) {};
  NET_InstallScriptOps(script);
});

namespace composetest {

std::vector<std::string> SendTest::alerts, SendTest::questions;
int SendTest::answer = 0;

void RecordExit(ViewContext*, void* feData, int status, const char* text) {
  auto* r = static_cast<SendResult*>(feData);
  r->calls++;
  r->status = status;
  r->text = text ? text : "";
}

std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : cvtest::FindProgram("python3");
}

bool SmtpSink::Start(std::string* why) {
  std::string python = Python();
  if (python.empty() || cvtest::RunCommand({python, "-c", "import aiosmtpd"}) != 0) {
    *why = cvtest::MissingProgram("aiosmtpd", "python3-aiosmtpd");
    return false;
  }
  port_ = cvtest::FreePort();
  if (!proc_.Start({python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port_), "-c",
                    "aiosmtpd.handlers.Mailbox", box()},
                   dir_ / "log") ||
      !cvtest::WaitForPort(port_)) {
    *why = "aiosmtpd did not start: " + cvtest::ReadFile(dir_ / "log");
    return false;
  }
  return true;
}

std::vector<std::string> SmtpSink::Messages() const {
  std::vector<std::string> out;
  if (DIR* d = opendir((box() + "/new").c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(cvtest::ReadFile(box() + "/new/" + e->d_name));
    closedir(d);
  }
  return out;
}

void* (*gComposeWindow)(ViewContext*, void*, const char*, int) = nullptr;

void SendTest::SetUp() {
  gComposeWindow = nullptr;
  Compose::SetUp();
  alerts.clear();
  questions.clear();
  answer = 0;
  ops.showAlert = [](ViewContext*, const char* text) { alerts.push_back(text ? text : ""); };
  ops.askConfirm = [](ViewContext*, const char* text) {
    questions.push_back(text ? text : "");
    return answer;
  };
  context.ops = &ops;
  pane = new MSG_Pane(&context, nullptr);
  // Folder summaries need the store's classes, as the program registers
  // them at start-up.
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  PREF_WriteInt("mail.smtp.ssl", 0);
  PREF_WriteBool("mail.auth_login", false);
  PREF_WriteString("mail.directory", dir.path().c_str());
  // Folders an earlier test of the process named lie in its removed
  // directory: each test starts from the folders of its own.
  for (const char* name : {"mail.default_drafts", "mail.default_templates", "mail.default_fcc"})
    PREF_ClearUserPref(name);
  // Our own temporary directory, so that left-over files can be counted.
  mkdir((dir / "tmp").c_str(), 0700);
  XP_SetTempDirectorySetting((dir / "tmp").c_str());
  // Files typed by their names, so that typing and encoding choices show.
  PREF_WriteBool("mail.file_attach_binary", false);
  static bool typesRead = (NET_InitFileTypes(nullptr, nullptr), true);
  (void)typesRead;
  NET_RegisterFileModule();
  NET_RegisterSmtpModule();
  NET_RegisterNewsModule();
  MSG_InstallStreamConverters();
}

void SendTest::TearDown() {
  delete pane;
  // What a message display left on the window: the program's windows
  // forget it when they go.
  MIME_ForgetDisplayedMessage(&context);
  GH_Close();  // the loads' visits opened the history store, which the program closes at exit
  XP_SetTempDirectorySetting(nullptr);
}

void SendTest::RunUntil(const SendResult& result, int maxMs) {
  for (int i = 0; i < maxMs && result.calls == 0; ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
}

void SendTest::RunUntil(bool (*done)(void*), void* closure, int maxMs) {
  for (int i = 0; i < maxMs && !done(closure); ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
}

MSG_CompositionFields* SendTest::Fields(const char* to) {
  auto* f = new MSG_CompositionFields;
  f->SetFromText("Ann Example <ann@example.com>");
  f->SetToText(to);
  f->SetSubjectText("Hello");
  return f;
}

std::string SendTest::RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::string path = dir / "check.py";
  cvtest::WriteFile(path, script);
  std::vector<std::string> argv = {Python(), path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  cvtest::RunCommand(argv, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int SendTest::TempFileCount() {
  char* dirName = XP_TempDirCopy();
  int n = 0;
  if (DIR* d = opendir(dirName ? dirName : "/tmp")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "zq", 2) == 0) n++;
    closedir(d);
  }
  free(dirName);
  return n;
}

}  // namespace composetest
