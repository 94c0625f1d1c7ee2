// The running program under Xvfb loads an https page whose certificate comes
// from an authority it does not know: the New Site Certificate dialog window
// appears over the browser at the wizard's size while the load waits on it,
// and the program goes on; a user clicks through the wizard with XTest and
// the page arrives. A server asking for a client certificate gets the one a
// user chooses in the dialog, after the user types the token's password.
// A page's key-generation element makes a key after the token's first
// password is typed into the set-up dialog. The servers run in child
// processes (this program's own SSL server for the https pages).
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/wmsession.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/ssl/secname.h"
#include "security/token/secb64.h"
#include "security/token/secrand.h"
#include "security/ui/suipkcs12.h"
#include "ssltest.h"

using namespace ssltest;

namespace {

// The wizard's buttons, as a user sees them: the viewable windows of a
// push button's size inside the dialog (the page asks for 80 pixels), left
// to right, with their place on the screen.
struct Button {
  Window window;
  int x, y;
};
std::vector<Button> ButtonsOf(Display* d, Window top) {
  std::vector<Button> out;
  std::vector<Window> todo{top};
  while (!todo.empty()) {
    Window w = todo.back();
    todo.pop_back();
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
      todo.push_back(kids[i]);
      if (a.width < 70 || a.width > 110 || a.height < 16 || a.height > 40) continue;
      int rx = 0, ry = 0;
      Window child;
      XTranslateCoordinates(d, kids[i], DefaultRootWindow(d), a.width / 2, a.height / 2, &rx, &ry, &child);
      out.push_back({kids[i], rx, ry});
    }
    if (kids) XFree(kids);
  }
  std::sort(out.begin(), out.end(), [](const Button& a, const Button& b) { return a.x < b.x; });
  return out;
}

// The sizes of the viewable windows under top, for a failure's message.
std::string Tree(Display* d, Window top, int depth = 0) {
  std::string out;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, top, &root, &parent, &kids, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    out += std::string(size_t(depth) * 2, ' ') + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
           std::to_string(a.width) + "x" + std::to_string(a.height) + "\n";
    out += Tree(d, kids[i], depth + 1);
  }
  if (kids) XFree(kids);
  return out;
}

// The buttons of the button frame at the dialog's bottom (a page may have
// buttons of its own, as More Info).
std::vector<Button> BottomButtons(Display* d, Window dialog) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, dialog, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, dialog, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  std::vector<Button> out = ButtonsOf(d, dialog);
  out.erase(std::remove_if(out.begin(), out.end(), [&](const Button& b) { return b.y <= y + a.height - 50; }),
            out.end());
  return out;
}

bool SameButtons(const std::vector<Button>& a, const std::vector<Button>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].window != b[i].window) return false;
  return true;
}

void Click(Display* d, const Button& b) {
  XTestFakeMotionEvent(d, -1, b.x, b.y, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
}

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
    // Its first page shows, with Next and Cancel in the button frame at
    // the bottom.
    std::vector<Button> buttons;
    EXPECT_TRUE(cvtest::WaitUntil([&] { return (buttons = ButtonsOf(display, dialog)).size() == 2; }, 30000))
        << Tree(display, dialog);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    for (const Button& b : buttons) EXPECT_GT(b.y, y + a.height - 50);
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

// A user answers the wizard: Next on the first page (Next, Cancel), Next
// on the three middle ones (Back, Next, Cancel; "for this session" is
// chosen), Finish on the last (Back, Finish, Cancel); the page held for
// the certificate then arrives in the browser window. The button frame is
// written by its parent's script, so each click also checks that the
// written page's objects outlive the writer's script.
TEST(CertificateWindow, AUserClicksThroughTheWizardAndThePageArrives) {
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
  cvtest::TempDir home{"certclick"};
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
  int event, error, major, minor;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "Xvfb lacks XTest";
  Window dialog = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  struct Step {
    size_t buttons;  // on the page
    size_t press;    // which, from the left
  } steps[] = {{2, 0}, {3, 1}, {3, 1}, {3, 1}, {3, 1}};
  std::vector<Button> shown;
  for (size_t k = 0; k < std::size(steps); k++) {
    const Step& step = steps[k];
    std::vector<Button> now;
    // Each page comes with buttons of its own.
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          now = BottomButtons(display, dialog);
          return now.size() == step.buttons && !SameButtons(now, shown);
        },
        30000))
        << "page " << k + 1 << ": " << now.size() << " buttons\n"
        << Tree(display, dialog);
    shown = now;
    Click(display, now[step.press]);
  }
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "Dialog") == None; }, 30000));
  // The load the dialog held goes on: the page's title shows.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        Window root, parent, *kids = nullptr;
        unsigned int n = 0;
        bool found = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n))
          for (unsigned int i = 0; i < n && !found; ++i)
            found = cvtest::WindowTitle(display, kids[i]).find("Secret page") != std::string::npos;
        if (kids) XFree(kids);
        return found;
      },
      30000))
      << run.Output();
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
}

// The profile's cert7.db and key3.db as the program finds them: the root
// trusted, Alice's certificate and her key on the built-in token under a
// password.
void MakeProfileDatabases(Pki& pki, const std::string& profile, const char* password) {
  SRAND_EnsureGlobal();
  auto db = std::make_unique<certtest::Db>(profile);
  SecKeyDB* keys = SKEYDB_OpenFixed(0, (profile + "/key3.db").c_str());
  ASSERT_NE(keys, nullptr);
  SKEYDB_SetDefault(keys);
  const SecTokenDatabase* before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(P11W_InitUserPassword(slot, "", password), 0);
  ASSERT_EQ(P11W_Login(slot, password), 0);
  SPKCS12_ResetPolicyForTest();
  SPKCS12_ApplyPolicy();
  SPKCS12_EnableCipher(0x20001, 1);
  ASSERT_TRUE(pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("alice.pem"), "-inkey", pki.Path("alice.key"),
                       "-name", "Alice", "-passout", "pass:file pw", "-out", pki.Path("alice.p12")}));
  std::string file = cvtest::ReadFile(pki.Path("alice.p12"));
  SuiPkcs12Import request{};
  request.slot = P11W_AddRefSlot(slot);
  request.keep = true;
  request.password = "file pw";
  request.data = reinterpret_cast<const uint8_t*>(file.data());
  request.dataLength = uint32_t(file.size());
  int cancelled = 0;
  EXPECT_EQ(SUI_ImportPkcs12(&request, &cancelled), 0) << request.error;
  P11W_ReleaseSlot(request.slot);  // a kept request is the caller's
  std::vector<uint8_t> der = pki.Der("ca");
  SecDatum d = certtest::Item(der);
  SecCertificate* root = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  ASSERT_NE(root, nullptr);
  SecTrustWords trust = {0x18, 0x18, 0x18};
  EXPECT_EQ(SCERTDB_MakePermanent(root, "root", &trust), 0);
  SCERT_Release(root);
  P11W_Logout(slot);
  P11W_ReleaseSlot(slot);
  P11W_ShutdownModuleListForTest();
  P11W_SetTokenDatabase(before);
  SKEYDB_SetDefault(nullptr);
  SKEYDB_Close(keys);
  db.reset();
  SPKCS12_ResetPolicyForTest();
}

// The area's top left width x height pixels against the stored picture of
// that name, text left out; CV_WRITE_REFERENCE=1 stores it.
void ExpectLooksLike(Display* display, Window window, int width, int height, const char* name) {
  cvtest::WindowArea area;
  area.window = window;
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, window, &a));
  area.width = a.width;
  area.height = a.height;
  const std::string path = std::string(CV_SOURCE_DIR "/tests/ssl/") + name + ".ppm";
  const int differing = cvtest::SettledPixelsDifferingBesideText(display, area, width, height, path);
  ASSERT_GE(differing, 0) << name << ": no reference of " << width << "x" << height << " in " << a.width << "x"
                          << a.height;
  EXPECT_LE(differing, width * height / 50) << name;
}

// The text field of the password prompt: the widest viewable part of a
// field's height.
bool ClickPasswordField(Display* display, Window prompt) {
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(display, prompt, &parts);
  const cvtest::WindowArea* field = nullptr;
  for (const cvtest::WindowArea& p : parts)
    if (p.window != prompt && p.height >= 20 && p.height <= 50 && (!field || p.width > field->width)) field = &p;
  if (!field) return false;
  cvtest::ClickAt(display, field->rootX + 10, field->rootY + field->height / 2);
  return true;
}

// The top-level window whose title holds text, or None.
Window Titled(Display* display, const std::string& text) {
  Window root, parent, *kids = nullptr, found = None;
  unsigned int n = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n))
    for (unsigned int i = 0; i < n && found == None; ++i)
      if (cvtest::WindowTitle(display, kids[i]).find(text) != std::string::npos) found = kids[i];
  if (kids) XFree(kids);
  return found;
}

bool TitleShows(Display* display, const std::string& text) { return Titled(display, text) != None; }

// WM_NAME in whatever encoding the window gave it, as the window manager
// reads it.
std::string WmName(Display* display, Window window) {
  XTextProperty property{};
  std::string out;
  if (!XGetWMName(display, window, &property) || !property.value) return out;
  char** list = nullptr;
  int count = 0;
  if (XmbTextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
    for (int i = 0; i < count; i++) out += list[i];
    XFreeStringList(list);
  }
  XFree(property.value);
  return out;
}

// A site asks for a client certificate of the authority that issued
// Alice's: the program offers hers in the choose-certificate dialog, and
// Continue asks the token's password to present it (a wrong one first, then
// the right one, both typed by XTest); the page the server makes for that
// certificate arrives. Cancel goes on without one and asks nothing (this
// server then refuses the handshake).
class ClientCertificateWindow : public ::testing::TestWithParam<bool> {};

TEST_P(ClientCertificateWindow, AUserTypesTheTokenPasswordChoosesTheCertificateAndThePageArrives) {
  const bool present = GetParam();
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Client Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2,
                        "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth",
                        {"-days", "365", "-sha1"}));
  cvtest::TempDir home{"clientcert"};
  mkdir((home / ".corvanis").c_str(), 0700);
  // Cache folders from an earlier run: no first-run notices over the dialogs.
  mkdir((home / ".corvanis/cache").c_str(), 0700);
  mkdir((home / ".corvanis/archive").c_str(), 0700);
  MakeProfileDatabases(pki, home / ".corvanis", "tokenpw");
  if (HasFatalFailure()) return;
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"security.warn_entering_secure\", false);\n";

  // The server's own database, where the client's certificate lands.
  certtest::Db serverDb(pki.dir(), "server.db");
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SSOCK_InitSecurity();
  SSOCK_ApplyBuiltinPolicy();
  Identity server;
  ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
  std::vector<uint8_t> caDer = pki.Der("ca");
  SecDatum caItem = {0, caDer.data(), uint32_t(caDer.size())}, caSubject = {};
  ASSERT_EQ(SCERT_ExtractSubject(&caItem, &caSubject), 0);
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, &caSubject, 1), 0);
  SMEM_Free(caSubject.data);
  Listener listener;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      if (fork() == 0) {
        if (Secure(fd, true) == 0 && SSOCK_SetOption(fd, SSOCK_OPT_REQUEST_CLIENT_CERT, 1) == 0 &&
            SSOCK_ForceHandshake(fd) == 0) {
          std::string who = "nobody";
          if (SecCertificate* c = SSOCK_GetPeerCertificate(fd)) {
            char* cn = SNAME_GetCommonName(&c->subject);
            who = cn ? cn : "?";
            SMEM_Free(cn);
            SCERT_Release(c);
          }
          char buf[4096];
          SSOCK_Read(fd, buf, sizeof buf);
          WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Hello " + who + "</title>hello");
        }
        SSOCK_Close(fd);
        _exit(0);
      }
      close(fd);
    }
  }
  // The server goes with the test, however it ends.
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{child};

  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  std::string url = "https://localhost:" + std::to_string(listener.port) + "/";
  ASSERT_TRUE(run.Start({CV_CORVANIS, url}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int event, error, major, minor;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "Xvfb lacks XTest";

  // The choice first: the list of certificates reads the token without
  // its password.
  Window dialog = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, dialog, &a));
  EXPECT_EQ(a.width, 550);
  EXPECT_EQ(a.height, 350);
  // The page's title names the window (a title in another charset than
  // Latin-1 goes as compound text).
  EXPECT_TRUE(cvtest::WaitUntil([&] { return WmName(display, dialog) == "Corvanis: Select A Certificate"; }, 30000))
      << "WM_NAME \"" << WmName(display, dialog) << "\"";
  // Cancel and Continue, in the button frame.
  std::vector<Button> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, dialog)).size() == 2; }, 30000))
      << Tree(display, dialog);
  ExpectLooksLike(display, dialog, 120, 80, "client_certificate");
  Click(display, buttons[present ? 1 : 0]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "Dialog") == None; }, 30000));

  if (present) {
    // Presenting it signs with its key, which needs the token's password.
    Window prompt = None;
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] { return (prompt = cvtest::ViewableTopLevel(display, "password_popup")) != None; }, 60000))
        << run.Output();
    ExpectLooksLike(display, prompt, 60, 60, "token_password");
    ASSERT_TRUE(ClickPasswordField(display, prompt)) << "no password field";
    // TypeKeys types no space.
    cvtest::TypeKeys(display, "wrongpw", {"Return"});
    // A wrong password asks again, in a prompt of its own.
    Window again = None;
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          again = cvtest::ViewableTopLevel(display, "password_popup");
          return again != None && again != prompt;
        },
        60000))
        << run.Output();
    ASSERT_TRUE(ClickPasswordField(display, again)) << "no password field";
    cvtest::TypeKeys(display, "tokenpw", {"Return"});
    EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "password_popup") == None; }, 30000))
        << "the prompt stayed";
  }
  if (present) {
    EXPECT_TRUE(cvtest::WaitUntil([&] { return TitleShows(display, "Hello Alice"); }, 30000)) << run.Output();
  } else {
    // This server wants a certificate on the first handshake: the load
    // ends in an error, no password was asked and no page came.
    EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "error_popup") != None; }, 30000))
        << run.Output();
    EXPECT_EQ(cvtest::ViewableTopLevel(display, "password_popup"), None);
    EXPECT_FALSE(TitleShows(display, "Hello"));
  }
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
}

INSTANTIATE_TEST_SUITE_P(ContinueOrCancel, ClientCertificateWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Continue" : "Cancel"; });

// The toolbar's Security button opens the security advisor over the browser
// window: four fifths of the 800 by 600 screen wide, three quarters high,
// its banner drawn.
TEST(SecurityAdvisorWindow, TheSecurityButtonOpensTheAdvisor) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::TempDir home{"advisor"};
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n";
  mkdir((home / ".corvanis/cache").c_str(), 0700);
  mkdir((home / ".corvanis/archive").c_str(), 0700);
  std::ofstream((home / "page.html").c_str()) << "<title>Plain page</title>nothing secret";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(run.Start({CV_CORVANIS, "file://" + (home / "page.html")}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window browser = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (browser = Titled(display, "Plain page")) != None; }, 60000))
      << run.Output();
  // The toolbar: the row of the most children at the window's top; its
  // buttons, left to right, are Back, Forward, Reload, Home, Search, Places,
  // Guide, Print, Security, Shop and Stop.
  std::vector<cvtest::WindowArea> buttons;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> parts;
        cvtest::ViewableAreas(display, browser, &parts);
        const cvtest::WindowArea* row = nullptr;
        for (const cvtest::WindowArea& p : parts)
          if (p.rootY < 150 && (!row || p.children > row->children)) row = &p;
        buttons.clear();
        if (!row) return false;
        std::vector<cvtest::WindowArea> inRow;
        cvtest::ViewableAreas(display, row->window, &inRow);
        for (const cvtest::WindowArea& p : inRow)
          if (p.window != row->window && p.width >= 24 && p.height >= 24) buttons.push_back(p);
        std::sort(buttons.begin(), buttons.end(),
                  [](const cvtest::WindowArea& x, const cvtest::WindowArea& y) { return x.rootX < y.rootX; });
        return buttons.size() == 11;
      },
      30000))
      << buttons.size() << " toolbar buttons";
  const cvtest::WindowArea& security = buttons[8];
  // A loaded program may miss the first click, as a user would click again.
  Window advisor = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        cvtest::ClickAt(display, security.rootX + security.width / 2, security.rootY + security.height / 2);
        return cvtest::WaitUntil([&] { return (advisor = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 5000);
      },
      60000))
      << run.Output();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, advisor, &a));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 450);
  // Its pages come after the window: the first text drawn shows they did.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<bool> ink = cvtest::InkPicture(display, advisor, 0, 0, a.width, a.height);
        return std::count(ink.begin(), ink.end(), true) > 100;
      },
      30000));
  ExpectLooksLike(display, advisor, 320, 200, "security_advisor");
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

// The fields of a dialog's page: viewable windows of a text field's shape
// above the button frame, top to bottom.
std::vector<Button> FieldsOf(Display* d, Window dialog) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, dialog, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, dialog, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(d, dialog, &parts);
  std::vector<Button> out;
  for (const cvtest::WindowArea& p : parts)
    if (p.width >= 100 && p.width <= 400 && p.height >= 18 && p.height <= 40 && p.rootY < y + a.height - 60 &&
        p.children == 0)
      out.push_back({p.window, p.rootX + 10, p.rootY + p.height / 2});
  std::sort(out.begin(), out.end(), [](const Button& l, const Button& r) { return l.y < r.y; });
  return out;
}

// A page's key-generation element on a fresh profile: Send opens the key
// dialog, OK there asks for the token's first password (typed twice by
// XTest into the page's fields), and the form goes out with a signed public
// key and challenge that openssl verifies.
TEST(KeyGenerationWindow, SendMakesAKeyAfterTheFirstPasswordAndOpensslVerifiesIt) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  cvtest::TempDir home{"keygen"};
  mkdir((home / ".corvanis").c_str(), 0700);
  mkdir((home / ".corvanis/cache").c_str(), 0700);
  mkdir((home / ".corvanis/archive").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"security.warn_submit_insecure\", false);\n";
  const std::string posted = home / "posted";
  Listener listener;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char buf[8192];
      size_t head = std::string::npos;
      while ((head = request.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      std::string reply;
      if (request.compare(0, 5, "POST ") == 0 && head != std::string::npos) {
        std::string lower = request.substr(0, head);
        for (char& ch : lower) ch = char(tolower(static_cast<unsigned char>(ch)));
        size_t at = lower.find("content-length:");
        size_t length = at == std::string::npos ? 0 : strtoul(request.c_str() + at + 15, nullptr, 10);
        while (request.size() < head + 4 + length) {
          ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, size_t(n));
        }
        cvtest::WriteFile(posted, request.substr(head + 4));
        reply = "<title>Key sent</title>thanks";
      } else {
        reply =
            "<title>Key page</title><form method=post action=/submit><keygen name=key challenge=abc>"
            "<p><input type=submit value=Send></form>";
      }
      std::string out =
          "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" +
          reply;
      if (write(fd, out.data(), out.size()) < 0) _exit(1);
      close(fd);
    }
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{child};

  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(
      run.Start({CV_CORVANIS, "http://127.0.0.1:" + std::to_string(listener.port) + "/"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window browser = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (browser = Titled(display, "Key page")) != None; }, 60000))
      << run.Output();
  // Send: the lowest widget of a push button's size on the page, under the
  // key-size menu.
  Button send{None, 0, 0};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> parts;
        cvtest::ViewableAreas(display, browser, &parts);
        send = {None, 0, 0};
        for (const cvtest::WindowArea& p : parts)
          if (p.children == 0 && p.width >= 30 && p.width <= 120 && p.height >= 16 && p.height <= 60 && p.rootY > 150 &&
              p.rootY + p.height < 590 && p.rootY > send.y)
            send = {p.window, p.rootX + p.width / 2, p.rootY + p.height / 2};
        return send.window != None;
      },
      30000))
      << Tree(display, browser);
  Click(display, send);

  Window dialog = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  std::vector<Button> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, dialog)).size() >= 2; }, 30000))
      << Tree(display, dialog);
  ExpectLooksLike(display, dialog, 120, 60, "key_generation");
  // More Info, OK, Cancel.
  ASSERT_EQ(buttons.size(), 3u);
  Click(display, buttons[1]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "Dialog") != dialog; }, 30000));
  // The token's first password.
  Window setup = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (setup = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  std::vector<Button> fields;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (fields = FieldsOf(display, setup)).size() == 2; }, 30000))
      << Tree(display, setup);
  for (const Button& f : fields) {
    Click(display, f);
    cvtest::TypeKeys(display, "firstpw");
  }
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, setup)).size() >= 2; }, 30000));
  ExpectLooksLike(display, setup, 120, 60, "token_first_password");
  ASSERT_EQ(buttons.size(), 3u);
  Click(display, buttons[1]);

  EXPECT_TRUE(cvtest::WaitUntil([&] { return TitleShows(display, "Key sent"); }, 60000)) << run.Output();
  std::string body = cvtest::ReadFile(posted);
  ASSERT_EQ(body.compare(0, 4, "key="), 0) << "posted: " << body;
  std::string spkac;
  for (size_t i = 4; i < body.size(); i++) {
    if (body[i] == '%' && i + 2 < body.size()) {
      spkac += char(strtol(body.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (body[i] != '&') {
      spkac += body[i] == '+' ? ' ' : body[i];
    } else {
      break;
    }
  }
  cvtest::WriteFile(pki.Path("req.spkac"), "SPKAC=" + spkac + "\n");
  std::string out;
  EXPECT_EQ(cvtest::RunCommand({"sh", "-c", "openssl spkac -in '" + pki.Path("req.spkac") + "' -verify 2>&1"}, &out), 0)
      << out;
  EXPECT_NE(out.find("Challenge String: abc"), std::string::npos) << out;
  EXPECT_NE(out.find("Signature OK"), std::string::npos) << out;
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

// The form holding a Motif dialog's "show again" toggle: the one window
// inside the dialog (its label, buttons and the toggle are gadgets).
bool ToggleForm(Display* d, Window shell, cvtest::WindowArea* out) {
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(d, shell, &parts);
  for (const cvtest::WindowArea& p : parts)
    if (p.children == 0 && p.window != shell && p.width > 150 && p.height >= 15 && p.height <= 60) {
      *out = p;
      return true;
    }
  return false;
}

// A link from an https page to an http one: the leaving-secure warning asks
// first. Its toggle unticked writes the warning's preference off, Cancel
// keeps the secure page and sends no request; the next click loads the
// plain page without asking.
TEST(TransitionWarning, LeavingASecurePageAsksAndCancelStopsTheLoad) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Client Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2,
                        "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth",
                        {"-days", "365", "-sha1"}));
  cvtest::TempDir home{"leaving"};
  mkdir((home / ".corvanis").c_str(), 0700);
  mkdir((home / ".corvanis/cache").c_str(), 0700);
  mkdir((home / ".corvanis/archive").c_str(), 0700);
  MakeProfileDatabases(pki, home / ".corvanis", "tokenpw");
  if (HasFatalFailure()) return;
  const std::string prefs = home / ".corvanis/preferences.js";
  std::ofstream(prefs.c_str()) << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
                               << "user_pref(\"security.warn_entering_secure\", false);\n";

  // The plain server counts the requests it gets in a file.
  const std::string requests = home / "requests";
  Listener plain;
  pid_t plainChild = fork();
  ASSERT_GE(plainChild, 0);
  if (plainChild == 0) {
    int count = 0;
    for (;;) {
      int fd = accept(plain.fd, nullptr, nullptr);
      if (fd < 0) continue;
      char buf[4096];
      if (read(fd, buf, sizeof buf) > 0) cvtest::WriteFile(requests, std::to_string(++count));
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Plain page</title>plain";
      if (write(fd, reply.data(), reply.size()) < 0) _exit(1);
      close(fd);
    }
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reapPlain{plainChild};

  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SSOCK_InitSecurity();
  SSOCK_ApplyBuiltinPolicy();
  Identity server;
  ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  const std::string page =
      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Secure page</title><a href=\"http://127.0.0.1:" +
      std::to_string(plain.port) + "/\"><font size=7>Leave&nbsp;the&nbsp;secure&nbsp;page</font></a>";
  Listener secure;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      int fd = accept(secure.fd, nullptr, nullptr);
      if (fd < 0) continue;
      if (fork() == 0) {
        if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
          char buf[4096];
          SSOCK_Read(fd, buf, sizeof buf);
          WriteAll(fd, page);
        }
        SSOCK_Close(fd);
        _exit(0);
      }
      close(fd);
    }
  }
  Reap reapSecure{child};

  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(
      run.Start({CV_CORVANIS, "https://localhost:" + std::to_string(secure.port) + "/"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window browser = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (browser = Titled(display, "Secure page")) != None; }, 60000))
      << run.Output();
  // The link: the start of the document area, the largest part of the
  // window below the toolbars.
  cvtest::WindowArea view{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> parts;
        cvtest::ViewableAreas(display, browser, &parts);
        view = {};
        for (const cvtest::WindowArea& p : parts)
          if (p.window != browser && p.rootY > 60 && p.width * p.height > view.width * view.height) view = p;
        return view.width > 400;
      },
      30000))
      << Tree(display, browser);
  auto clickLink = [&] { cvtest::ClickAt(display, view.rootX + 40, view.rootY + 25); };

  clickLink();
  Window warning = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (warning = cvtest::ViewableTopLevel(display, "leavingSecureDialog_popup")) != None; }, 60000))
      << run.Output() << Tree(display, browser);
  // The toggle's indicator sits at its left offset in the form.
  cvtest::WindowArea form{};
  ASSERT_TRUE(cvtest::WaitUntil([&] { return ToggleForm(display, warning, &form); }, 30000)) << Tree(display, warning);
  cvtest::ClickAt(display, form.rootX + 108, form.rootY + form.height / 2);
  // Cancel Loading: the dialog's cancel key.
  cvtest::TypeKeys(display, "", {"Escape"});
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "leavingSecureDialog_popup") == None; }, 30000));
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        return cvtest::ReadFile(prefs).find("user_pref(\"security.warn_leaving_secure\", false);") != std::string::npos;
      },
      30000))
      << cvtest::ReadFile(prefs);
  // The secure page stays and the plain server got nothing.
  EXPECT_TRUE(TitleShows(display, "Secure page"));
  EXPECT_EQ(cvtest::ReadFile(requests), "");

  // Unasked now: the second click loads the plain page.
  // A loaded program may miss a click, as a user would click again.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        clickLink();
        return cvtest::WaitUntil(
            [&] {
              return TitleShows(display, "Plain page") ||
                     cvtest::ViewableTopLevel(display, "leavingSecureDialog_popup") != None;
            },
            5000);
      },
      60000))
      << run.Output();
  EXPECT_TRUE(TitleShows(display, "Plain page"));
  EXPECT_EQ(cvtest::ViewableTopLevel(display, "leavingSecureDialog_popup"), None);
  EXPECT_EQ(cvtest::ReadFile(requests), "1");
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
}

// Another viewable top-level window of the resource name than those given.
Window OtherTopLevel(Display* d, const char* name, const std::vector<Window>& not_these) {
  Window root, parent, *kids = nullptr, found = None;
  unsigned int n = 0;
  XSync(d, False);
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return None;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XClassHint hint{};
    XWindowAttributes a;
    if (!XGetClassHint(d, kids[i], &hint)) continue;
    if (hint.res_name && strcmp(hint.res_name, name) == 0 && XGetWindowAttributes(d, kids[i], &a) &&
        a.map_state == IsViewable && std::find(not_these.begin(), not_these.end(), kids[i]) == not_these.end())
      found = kids[i];
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (kids) XFree(kids);
  return found;
}

// The leaf windows of a push button's or field's height inside window,
// within its visible area and right of x0 (relative), as the screen has them.
std::vector<cvtest::WindowArea> ControlsOf(Display* d, Window window, int x0, int x1) {
  XWindowAttributes a;
  std::vector<cvtest::WindowArea> out;
  if (!XGetWindowAttributes(d, window, &a)) return out;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(d, window, &parts);
  for (const cvtest::WindowArea& p : parts)
    if (p.window != window && p.children == 0 && p.height >= 16 && p.height <= 45 && p.rootX >= x + x0 &&
        p.rootX < x + x1 && p.rootY + p.height < y + a.height - 10)
      out.push_back(p);
  std::sort(out.begin(), out.end(), [](const cvtest::WindowArea& l, const cvtest::WindowArea& r) {
    return l.rootY != r.rootY ? l.rootY < r.rootY : l.rootX < r.rootX;
  });
  return out;
}

// Keys for a file path (TypeKeys knows letters and digits only).
void TypePath(Display* d, const std::string& text) {
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (char ch : text) {
    const char* name = nullptr;
    bool shifted = false;
    switch (ch) {
      case '/': name = "slash"; break;
      case '.': name = "period"; break;
      case '-': name = "minus"; break;
      case '_': name = "underscore", shifted = true; break;
      default: shifted = isupper(static_cast<unsigned char>(ch)) != 0; break;
    }
    KeySym sym = name ? XStringToKeysym(name) : XStringToKeysym(std::string(1, ch).c_str());
    KeyCode code = XKeysymToKeycode(d, sym);
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  }
  XSync(d, False);
}

void ClickArea(Display* d, const cvtest::WindowArea& p) {
  cvtest::ClickAt(d, p.rootX + p.width / 2, p.rootY + p.height / 2);
}

// A notice is a page in a dialog, laid out again as it settles: the button
// of an earlier layout can be replaced by the time a click lands on it (a
// loaded machine under the sanitizers shows it). Its one button is clicked
// until no dialog but those kept is left.
bool DismissNotice(Display* d, Window notice, const std::vector<Window>& kept) {
  return cvtest::WaitUntil(
      [&] {
        std::vector<Button> buttons = BottomButtons(d, notice);
        if (buttons.size() == 1) Click(d, buttons[0]);
        return cvtest::WaitUntil([&] { return OtherTopLevel(d, "Dialog", kept) == None; }, 5000);
      },
      60000);
}

// Yours, then Import a Certificate... in the security advisor of a fresh
// profile: the token's first password is set up first, then the file is
// chosen and its password typed, and the certificate made by openssl lands
// in the profile's database with its key.
TEST(Pkcs12ImportWindow, AFreshProfileSetsUpThePasswordChoosesTheFileAndImports) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Import Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  ASSERT_TRUE(pki.Issue("bob", "/O=Example/CN=Bob/emailAddress=bob@example.com", "ca", 3,
                        "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth",
                        {"-days", "365", "-sha1"}));
  ASSERT_TRUE(pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("bob.pem"), "-inkey", pki.Path("bob.key"),
                       "-name", "Bob Import", "-passout", "pass:filepw", "-out", pki.Path("bob.p12")}));
  cvtest::TempDir home{"p12import"};
  mkdir((home / ".corvanis").c_str(), 0700);
  mkdir((home / ".corvanis/cache").c_str(), 0700);
  mkdir((home / ".corvanis/archive").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(run.Start({CV_CORVANIS, "about:security?advisor"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window advisor = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (advisor = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  // The page buttons down the left: Yours is the seventh.
  std::vector<cvtest::WindowArea> nav;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (nav = ControlsOf(display, advisor, 0, 200)).size() >= 7; }, 30000))
      << Tree(display, advisor);
  // Its page ends in Get a Certificate... and Import a Certificate...: the
  // lowest row right of the page buttons, the wider two.
  auto importButton = [&](cvtest::WindowArea* out) {
    std::vector<cvtest::WindowArea> page = ControlsOf(display, advisor, 200, 640);
    if (page.empty()) return false;
    int bottom = page.back().rootY;
    std::vector<cvtest::WindowArea> row;
    for (const cvtest::WindowArea& p : page)
      if (p.rootY == bottom && p.width > 120) row.push_back(p);
    if (row.size() != 2) return false;
    *out = row[1];
    return true;
  };
  cvtest::WindowArea import{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        ClickArea(display, nav[6]);
        return cvtest::WaitUntil([&] { return importButton(&import); }, 5000);
      },
      60000))
      << Tree(display, advisor);
  Window setup = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        ClickArea(display, import);
        return cvtest::WaitUntil([&] { return (setup = OtherTopLevel(display, "Dialog", {advisor})) != None; }, 5000);
      },
      60000))
      << run.Output();
  // The token's first password, typed twice; More Info, OK, Cancel.
  std::vector<Button> fields, buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (fields = FieldsOf(display, setup)).size() == 2; }, 30000))
      << Tree(display, setup);
  for (const Button& f : fields) {
    Click(display, f);
    cvtest::TypeKeys(display, "firstpw");
  }
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, setup)).size() == 3; }, 30000));
  Click(display, buttons[1]);

  // The file: its path typed over the selection field, the lower of the
  // chooser's two wide fields.
  Window chooser = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (chooser = cvtest::ViewableTopLevel(display, "fileSelector_popup")) != None; }, 60000))
      << run.Output();
  cvtest::WindowArea selection{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> wide;
        for (const cvtest::WindowArea& p : ControlsOf(display, chooser, 0, 10000))
          if (p.width > 300) wide.push_back(p);
        if (wide.size() != 2) return false;
        selection = wide[1];
        return true;
      },
      30000))
      << Tree(display, chooser);
  cvtest::ClickAt(display, selection.rootX + selection.width - 4, selection.rootY + selection.height / 2);
  cvtest::TypeKeys(display, "", {"End"});
  for (int i = 0; i < 300; i++) cvtest::TypeKeys(display, "", {"BackSpace"});
  TypePath(display, pki.Path("bob.p12"));
  cvtest::TypeKeys(display, "", {"Return"});

  // The file's password.
  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (prompt = cvtest::ViewableTopLevel(display, "password_popup")) != None; }, 60000))
      << run.Output();
  ASSERT_TRUE(ClickPasswordField(display, prompt)) << "no password field";
  cvtest::TypeKeys(display, "filepw", {"Return"});
  // The notice of success, over the advisor.
  Window notice = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        return (notice = OtherTopLevel(display, "Dialog", {advisor, setup})) != None;
      },
      60000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, notice)).size() == 1; }, 30000))
      << Tree(display, notice);
  EXPECT_TRUE(DismissNotice(display, notice, {advisor})) << Tree(display, notice);
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);

  // The certificate is in the profile, under the file's name for it.
  certtest::Db db(home / ".corvanis");
  SecCertificate* c = SCERTDB_LookupByNicknameOrEmail(&db.db, "Bob Import");
  ASSERT_NE(c, nullptr);
  char* cn = SNAME_GetCommonName(&c->subject);
  EXPECT_STREQ(cn, "Bob");
  SMEM_Free(cn);
  SCERT_Release(c);
}

// Yours, Alice's certificate in the list, then Export: the token's password
// is asked (every time a key leaves it), then the new file's password twice
// (a mismatch asks again), then the file; openssl reads the file back with
// that password, certificate and key.
TEST(Pkcs12ExportWindow, TheTokenPasswordThenTheFilesTwiceThenTheFileAndOpensslReadsIt) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Export Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2,
                        "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth",
                        {"-days", "365", "-sha1"}));
  cvtest::TempDir home{"p12export"};
  const std::string profile = home / ".corvanis";
  mkdir(profile.c_str(), 0700);
  mkdir((profile + "/cache").c_str(), 0700);
  mkdir((profile + "/archive").c_str(), 0700);
  ASSERT_NO_FATAL_FAILURE(MakeProfileDatabases(pki, profile, "tokenpw"));
  std::ofstream((profile + "/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n";
  const std::string exported = home / "alice-out.p12";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(run.Start({CV_CORVANIS, "about:security?advisor"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window advisor = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (advisor = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  std::vector<cvtest::WindowArea> nav;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (nav = ControlsOf(display, advisor, 0, 200)).size() >= 7; }, 30000))
      << Tree(display, advisor);
  // Yours: the certificate list (the page's tallest part) above the row of
  // View, Verify, Delete and Export.
  auto yours = [&](cvtest::WindowArea* list, cvtest::WindowArea* exportButton) {
    std::vector<cvtest::WindowArea> parts;
    cvtest::ViewableAreas(display, advisor, &parts);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, advisor, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const cvtest::WindowArea* tallest = nullptr;
    for (const cvtest::WindowArea& p : parts)
      if (p.window != advisor && p.rootX > x + 200 && p.children == 0 && p.height > 60 && p.height < 300 &&
          (!tallest || p.height > tallest->height))
        tallest = &p;
    if (!tallest) return false;
    std::vector<cvtest::WindowArea> row;
    for (const cvtest::WindowArea& p : ControlsOf(display, advisor, 200, 640))
      if (p.rootY > tallest->rootY + tallest->height && p.rootY < tallest->rootY + tallest->height + 60)
        row.push_back(p);
    if (row.size() != 4) return false;
    *list = *tallest;
    *exportButton = row[3];
    return true;
  };
  cvtest::WindowArea list{}, exportButton{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        ClickArea(display, nav[6]);
        return cvtest::WaitUntil([&] { return yours(&list, &exportButton); }, 5000);
      },
      60000))
      << Tree(display, advisor);
  ExpectLooksLike(display, advisor, 320, 200, "pkcs12_export");
  // The first (only) certificate of the list, highlighted once chosen.
  auto highlighted = [&] {
    XImage* image = XGetImage(display, DefaultRootWindow(display), list.rootX + 4, list.rootY + 6, list.width - 8, 10,
                              AllPlanes, ZPixmap);
    if (!image) return false;
    int dark = 0;
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < list.width - 8; x++) {
        unsigned long p = XGetPixel(image, x, y);
        if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 150) dark++;
      }
    XDestroyImage(image);
    return dark > (list.width - 8) * 10 / 3;
  };
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        cvtest::ClickAt(display, list.rootX + 30, list.rootY + 10);
        return cvtest::WaitUntil(highlighted, 5000);
      },
      30000));
  auto prompt = [&](const char* answer) {
    Window p = None;
    if (!cvtest::WaitUntil([&] { return (p = cvtest::ViewableTopLevel(display, "password_popup")) != None; }, 60000))
      return false;
    if (!ClickPasswordField(display, p)) return false;
    cvtest::TypeKeys(display, answer, {"Return"});
    return cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "password_popup") != p; }, 30000);
  };
  ClickArea(display, exportButton);
  ASSERT_TRUE(prompt("tokenpw")) << "the token's password\n" << run.Output();
  ASSERT_TRUE(prompt("exportpw")) << "the file's password";
  ASSERT_TRUE(prompt("typo")) << "again, mistyped";
  ASSERT_TRUE(prompt("exportpw")) << "asked again after the mismatch";
  ASSERT_TRUE(prompt("exportpw")) << "and confirmed";
  Window chooser = None;
  bool chosen = cvtest::WaitUntil(
      [&] { return (chooser = cvtest::ViewableTopLevel(display, "fileSelector_popup")) != None; }, 60000);
  ASSERT_TRUE(chosen) << run.Output();
  cvtest::WindowArea selection{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<cvtest::WindowArea> wide;
        for (const cvtest::WindowArea& p : ControlsOf(display, chooser, 0, 10000))
          if (p.width > 300) wide.push_back(p);
        if (wide.size() != 2) return false;
        selection = wide[1];
        return true;
      },
      30000))
      << Tree(display, chooser);
  cvtest::ClickAt(display, selection.rootX + selection.width - 4, selection.rootY + selection.height / 2);
  cvtest::TypeKeys(display, "", {"End"});
  for (int i = 0; i < 300; i++) cvtest::TypeKeys(display, "", {"BackSpace"});
  TypePath(display, exported);
  cvtest::TypeKeys(display, "", {"Return"});
  // The notice of success, over the advisor.
  Window notice = None;
  std::vector<Button> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (notice = OtherTopLevel(display, "Dialog", {advisor})) != None; }, 60000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, notice)).size() == 1; }, 30000))
      << Tree(display, notice);
  EXPECT_TRUE(DismissNotice(display, notice, {advisor})) << Tree(display, notice);
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);

  std::string out;
  ASSERT_TRUE(pki.Run({"pkcs12", "-legacy", "-info", "-nodes", "-passin", "pass:exportpw", "-in", exported}, &out))
      << out;
  EXPECT_NE(out.find("-----BEGIN CERTIFICATE-----"), std::string::npos) << out;
  EXPECT_NE(out.find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << out;
  EXPECT_NE(out.find("Alice"), std::string::npos) << out;
  EXPECT_NE(cvtest::RunCommand({cvtest::FindProgram("openssl"), "pkcs12", "-legacy", "-info", "-nodes", "-passin",
                                "pass:typo", "-in", exported},
                               nullptr),
            0);
}

// A page's script hands crypto.importPKCS12Blob an openssl-made file as
// base64, four times, one attempt a second: the token's password first, then
// the file's each time. A wrong one ends in the import's alert, a cancelled
// prompt in nothing, text that is no PKCS #12 in the import's alert (none of
// them lets the script go on), and the right one imports Bob's certificate
// and key, says so, and the script goes on with "success". The page's title
// keeps everything it told, since its next attempt starts on its own clock,
// not when the test has looked.
TEST(Pkcs12BlobPage, APageScriptImportsAnOpensslBlobAfterItsPasswords) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Blob Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  const char* ext = "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth";
  ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2, ext,
                        {"-days", "365", "-sha1"}));
  ASSERT_TRUE(
      pki.Issue("bob", "/O=Example/CN=Bob/emailAddress=bob@example.com", "ca", 3, ext, {"-days", "365", "-sha1"}));
  ASSERT_TRUE(pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("bob.pem"), "-inkey", pki.Path("bob.key"),
                       "-name", "Bob Blob", "-passout", "pass:blobpw", "-out", pki.Path("bob.p12")}));
  const std::string der = cvtest::ReadFile(pki.Path("bob.p12"));
  char* encoded = SB64_Encode(reinterpret_cast<const uint8_t*>(der.data()), uint32_t(der.size()));
  ASSERT_NE(encoded, nullptr);
  std::string blob;
  for (const char* c = encoded; *c; ++c)
    if (*c != '\n') blob += *c;
  free(encoded);

  cvtest::TempDir home{"p12blob"};
  const std::string profile = home / ".corvanis";
  mkdir(profile.c_str(), 0700);
  mkdir((profile + "/cache").c_str(), 0700);
  mkdir((profile + "/archive").c_str(), 0700);
  ASSERT_NO_FATAL_FAILURE(MakeProfileDatabases(pki, profile, "tokenpw"));
  std::ofstream((profile + "/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"javascript.classic_error_alerts\", false);\n"
      << "user_pref(\"javascript.console.open_on_error\", false);\n";
  std::ofstream((home / "blob.html").c_str())
      << "<html><head><title>Blob page</title><script>\n"
      << "var blob = '" << blob << "';\n"
      << "var steps = [['wrong', blob], ['cancelled', blob], ['garbled', '*** not base64 ***'], ['right', blob]];\n"
      << "var i = 0, w = null, told = '';\n"
      << "function tell(text) {\n"
      << "  told += '[' + text + ']';\n"
      << "  if (!w) w = window.open('', 'report', 'width=300,height=100');\n"
      << "  w.document.open(); w.document.write('<title>' + told + '</title>' + told); w.document.close();\n"
      << "}\n"
      << "setInterval(function() {\n"
      << "  if (i >= steps.length) return;\n"
      << "  var s = steps[i++];\n"
      << "  tell('asked ' + s[0]);\n"
      << "  var r = crypto.importPKCS12Blob(s[1]);\n"
      << "  tell(s[0] + ' ' + r);\n"
      << "}, 1000);\n"
      << "</script></head><body>Importing.</body></html>\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(run.Start({CV_CORVANIS, "file://" + (home / "blob.html")}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // The page's title as the window manager reads it (the locale's
  // encoding, not always STRING).
  auto shows = [&](const char* text) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n))
      for (unsigned int i = 0; i < n && !found; ++i) found = WmName(display, kids[i]).find(text) != std::string::npos;
    if (kids) XFree(kids);
    return found;
  };
  auto titles = [&] {
    std::string all;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n))
      for (unsigned int i = 0; i < n; ++i)
        if (std::string t = WmName(display, kids[i]); !t.empty()) all += "[" + t + "]";
    if (kids) XFree(kids);
    return all;
  };
  auto title = [&](const char* text) { return cvtest::WaitUntil([&] { return shows(text); }, 30000); };
  // The import's alert is modeless and the page tries again a second after
  // a failure, so the next password prompt may come up before the alert is
  // closed; being modal, the prompt then takes the alert's input until it is
  // answered. The test does what a user has to: answer the prompt that is
  // up, then close the alerts, whatever order they came in. Each answer is
  // one prompt's: the token's password, the file's (wrong), a cancel, the
  // right one for text that is no blob, the right one.
  const char* answers[] = {"tokenpw", "nope", nullptr, "blobpw", "blobpw"};
  size_t given = 0;
  std::vector<Window> alerts;        // each import alert seen, in order
  std::vector<size_t> alertedAfter;  // the answers given when it was seen
  Window answered = None;
  bool noticed = false;
  std::string fault;
  bool done = cvtest::WaitUntil(
      [&] {
        std::vector<Window> up = cvtest::ManagedWindows(display, "Dialog");
        for (Window a : up)
          if (std::find(alerts.begin(), alerts.end(), a) == alerts.end()) {
            alerts.push_back(a);
            alertedAfter.push_back(given);
          }
        if (Window p = cvtest::ViewableTopLevel(display, "password_popup"); p != None) {
          if (p == answered) return false;  // still going
          if (given == std::size(answers)) return !(fault = "a prompt after the last answer").empty();
          XRaiseWindow(display, p);
          if (!ClickPasswordField(display, p)) return false;  // not laid out yet
          cvtest::TypeKeys(display, answers[given] ? answers[given] : "", {answers[given] ? "Return" : "Escape"});
          answered = p;
          ++given;
          return false;
        }
        if (Window n = cvtest::ViewableTopLevel(display, "error_popup"); n != None) {
          if (given < std::size(answers)) return !(fault = "a notice before the last answer").empty();
          // Only the right attempt let the script go on to its notice.
          if (!noticed) {
            EXPECT_TRUE(title("[asked wrong][asked cancelled][asked garbled][asked right][right success]")) << titles();
          }
          noticed = true;
          // Return again while it stays up, with the pointer over it: a key
          // typed while the focus is elsewhere leaves the notice up.
          {
            XWindowAttributes a;
            Window child;
            int rx = 0, ry = 0;
            if (XGetWindowAttributes(display, n, &a) &&
                XTranslateCoordinates(display, n, DefaultRootWindow(display), 0, 0, &rx, &ry, &child)) {
              XTestFakeMotionEvent(display, -1, rx + a.width / 2, ry + a.height / 4, 0);
              XSync(display, False);
            }
          }
          cvtest::TypeKeys(display, "", {"Return"});
          cvtest::WaitUntil(
              [&] {
                XWindowAttributes a;
                return !XGetWindowAttributes(display, n, &a) || a.map_state != IsViewable;
              },
              5000);
          return false;
        }
        if (!up.empty()) {
          std::vector<Button> buttons = BottomButtons(display, up.front());
          if (buttons.size() != 1) return false;  // not laid out yet
          XRaiseWindow(display, up.front());
          Click(display, buttons[0]);
          // A prompt may come first; the loop then answers it and clicks again.
          cvtest::WaitUntil(
              [&] {
                XWindowAttributes a;
                return !XGetWindowAttributes(display, up.front(), &a) || a.map_state != IsViewable ||
                       cvtest::ViewableTopLevel(display, "password_popup") != None;
              },
              30000);
          return false;
        }
        return noticed;
      },
      180000);
  ASSERT_TRUE(done) << given << " answers, " << alerts.size() << " alerts " << titles() << run.Output();
  ASSERT_TRUE(fault.empty()) << fault << " " << titles();
  // A wrong password and text that is no PKCS #12 alert, a cancel does not.
  ASSERT_EQ(alerts.size(), 2u) << titles();
  EXPECT_GE(alertedAfter[0], 2u);
  EXPECT_GE(alertedAfter[1], 4u);
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);

  certtest::Db db(profile);
  SecCertificate* c = SCERTDB_LookupByNicknameOrEmail(&db.db, "Bob Blob");
  ASSERT_NE(c, nullptr);
  char* cn = SNAME_GetCommonName(&c->subject);
  EXPECT_STREQ(cn, "Bob");
  SMEM_Free(cn);
  SCERT_Release(c);
}

// A page's script asks the privilege manager for a privilege: the Java
// Security dialog opens over the browser; Grant with Remember ticked and OK
// gives it, the same request later is not asked again, and Cancel on
// another one refuses it (the script meets the refusal as an exception).
TEST(PrivilegeWindow, GrantWithRememberIsKeptAndCancelRefuses) {
  ASSERT_FALSE(cvtest::FindProgram("java").empty()) << cvtest::MissingProgram("java", "default-jdk");
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::Nginx nginx;
  const std::string log = nginx.dir() + "/access.log";
  ASSERT_TRUE(nginx.Start({"access_log " + log + " combined;"}))
      << nginx.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
  // What the page tells comes back as the queries of the report frame's
  // loads.
  cvtest::WriteFile(nginx.root() + "/top.html",
                    "<html><head><title>Privilege page</title></head><frameset rows=\"*,40\"><frame name=\"page\" "
                    "src=\"priv.html\"><frame name=\"report\" src=\"tell.html\"></frameset></html>\n");
  cvtest::WriteFile(nginx.root() + "/tell.html", "<html><body>Told.</body></html>\n");
  cvtest::WriteFile(nginx.root() + "/priv.html",
                    "<html><head><title>Privilege page</title><script>\n"
                    "var told = [];\n"
                    "function tell(what) { told.push(what); }\n"
                    "setInterval(function() { if (told.length) parent.report.location.href = 'tell.html?' + "
                    "escape(told.shift()); }, 250);\n"
                    "onerror = function(m) { tell('error: ' + m); return true; };\n"
                    "var steps = ['UniversalBrowserRead', 'UniversalBrowserRead', 'UniversalBrowserWrite'];\n"
                    "var i = 0;\n"
                    "setInterval(function() {\n"
                    "  if (i >= steps.length) return;\n"
                    "  var t = steps[i++];\n"
                    "  Packages.corvanis.security.PrivilegeManager.enablePrivilege(t);\n"
                    "  tell(i + ' granted');\n"
                    "}, 2000);\n"
                    "</script></head><body>Asking.</body></html>\n");
  cvtest::TempDir home{"privwin"};
  mkdir((home / ".corvanis").c_str(), 0700);
  mkdir((home / ".corvanis/cache").c_str(), 0700);
  mkdir((home / ".corvanis/archive").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"javascript.classic_error_alerts\", false);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(run.Start({CV_CORVANIS, "-no-about-splash", nginx.url() + "/top.html"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  auto told = [&] { return cvtest::ReadFile(log); };
  auto shows = [&](const char* text) {
    std::string query = "GET /tell.html?";
    for (const char* c = text; *c; ++c) query += *c == ' ' ? std::string("%20") : std::string(1, *c);
    return told().find(query + " ") != std::string::npos;
  };
  // The dialog: 600 by 400, titled Java Security.
  auto dialog = [&] {
    Window found = None;
    cvtest::WaitUntil(
        [&] {
          found = cvtest::ViewableTopLevel(display, "Dialog");
          return found != None && WmName(display, found).find("Java Security") != std::string::npos;
        },
        90000);
    return found;
  };
  // The page's toggles, top to bottom and left to right: Grant, Deny,
  // Remember.
  auto toggles = [&](Window shell) {
    std::vector<cvtest::WindowArea> parts, out;
    cvtest::ViewableAreas(display, shell, &parts);
    for (const cvtest::WindowArea& p : parts)
      if (p.children == 0 && p.window != shell && p.width >= 10 && p.width <= 40 && p.height >= 10 && p.height <= 40)
        out.push_back(p);
    std::sort(out.begin(), out.end(), [](const cvtest::WindowArea& l, const cvtest::WindowArea& r) {
      return l.rootY != r.rootY ? l.rootY < r.rootY : l.rootX < r.rootX;
    });
    return out;
  };
  Window asked = dialog();
  ASSERT_NE(asked, None) << told() << run.Output();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, asked, &a));
  EXPECT_EQ(a.width, 600);
  EXPECT_EQ(a.height, 400);
  std::vector<cvtest::WindowArea> marks;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (marks = toggles(asked)).size() == 3; }, 30000)) << Tree(display, asked);
  ExpectLooksLike(display, asked, 320, 200, "privilege_request");
  ClickArea(display, marks[0]);
  ClickArea(display, marks[2]);
  std::vector<Button> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, asked)).size() == 2; }, 30000))
      << Tree(display, asked);
  Click(display, buttons[0]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return shows("1 granted"); }, 60000)) << run.Output();
  // Remembered: the same privilege is not asked for again.
  EXPECT_TRUE(cvtest::WaitUntil([&] { return shows("2 granted"); }, 60000));
  // Another: Cancel refuses it, whatever the toggles say.
  asked = dialog();
  ASSERT_NE(asked, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (marks = toggles(asked)).size() == 3; }, 30000)) << Tree(display, asked);
  ClickArea(display, marks[0]);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = BottomButtons(display, asked)).size() == 2; }, 30000));
  Click(display, buttons[1]);
  // The refusal ends the script's handler as an exception.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return told().find("grant%20the%20UniversalBrowserWrite%20privilege") != std::string::npos; }, 60000))
      << told();
  EXPECT_FALSE(shows("3 granted"));
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

}  // namespace
