// The running program under Xvfb loads an https page whose certificate comes
// from an authority it does not know: the New Site Certificate dialog window
// appears over the browser at the wizard's size while the load waits on it,
// and the program goes on. The server is this program's own SSL server in a
// child process.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "ssltest.h"

using namespace ssltest;

namespace {

TEST(CertificateWindow, AnUnknownAuthorityOpensTheDialogWindow) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SSOCK_InitSecurity();
  SSOCK_ApplyBuiltinPolicy();
  ASSERT_TRUE(pki.Root("ca", "/CN=Unknown Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  Identity server;
  ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  Listener listener;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      if (fork() == 0) {
        if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
          char buf[4096];
          SSOCK_Read(fd, buf, sizeof buf);
          WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Secret page</title>hello");
        }
        SSOCK_Close(fd);
        _exit(0);
      }
      close(fd);
    }
  }
  cvtest::TempDir home{"certwindow"};
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"security.warn_entering_secure\", false);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  std::string url = "https://localhost:" + std::to_string(listener.port) + "/";
  ASSERT_TRUE(run.Start({CV_CORVANIS, url}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window dialog = None;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  if (dialog != None) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, dialog, &a));
    // The wizard's size, inside the screen.
    EXPECT_EQ(a.width, 550);
    EXPECT_EQ(a.height, 350);
  }
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
}

}  // namespace
