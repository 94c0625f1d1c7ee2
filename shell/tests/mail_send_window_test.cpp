// A user sends mail: `corvanis -mail` under its own Xvfb on a profile whose
// mail server is Debian's dovecot (POP3) and whose SMTP server is aiosmtpd
// storing into a Maildir. What reached the server is read back with
// python3's email parser.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"
#include "tests/support/xtoolkit.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "prefs/prefobscure.h"

namespace {

const std::string kProgram = CV_CORVANIS;

std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : cvtest::FindProgram("python3");
}

using Area = cvtest::WindowArea;
using cvtest::ClickAt;

// Every viewable window below w with its place on the screen, in stacking
// (creation) order.
void Areas(Display* display, Window w, std::vector<Area>* out) { cvtest::ViewableAreas(display, w, out); }

void ClickIn(Display* display, const Area& area, int x, int y) { ClickAt(display, area.rootX + x, area.rootY + y); }

// XTest typing into whatever has the focus.
void Type(Display* display, const std::string& text) {
  const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
  for (char c : text) {
    KeySym sym = c == ' ' ? XK_space : c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    if (c == '@') sym = XK_at;
    if (c == '.') sym = XK_period;
    if (c == '-') sym = XK_minus;
    KeyCode code = XKeysymToKeycode(display, sym);
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shift) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    XSync(display, False);
    usleep(2000);
  }
}

class SendWindow : public ::testing::Test {
 protected:
  // Servers, profile and program; the Outbox file of that name holds the
  // text when one is given.
  void Start(const std::string& outboxName = "", const std::string& outbox = "", const std::string& extraPrefs = "") {
    ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    ASSERT_TRUE(pop_.Start("")) << pop_.error() << " (install dovecot-pop3d: scripts/setup)";
    const std::string python = Python();
    ASSERT_FALSE(python.empty()) << cvtest::MissingProgram("python3", "python3");
    ASSERT_EQ(cvtest::RunCommand({python, "-c", "import aiosmtpd"}), 0)
        << cvtest::MissingProgram("aiosmtpd", "python3-aiosmtpd");
    smtpPort_ = cvtest::FreePort();
    ASSERT_TRUE(smtp_.Start({python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(smtpPort_), "-c",
                             "aiosmtpd.handlers.Mailbox", home_ / "Maildir"},
                            home_ / "smtp.log", {}, true));
    ASSERT_TRUE(cvtest::WaitForPort(smtpPort_)) << cvtest::ReadFile(home_ / "smtp.log");

    // The program's default mail directory, where its default Sent folder
    // lies too.
    const std::string mail = home_ / "zqmail";
    mkdir(mail.c_str(), 0700);
    cvtest::WriteFile(mail + "/Inbox", "");
    if (!outboxName.empty()) cvtest::WriteFile(mail + "/" + outboxName, outbox);
    char* obscured = SUI_ObscureString(cvtest::DovecotPop3::kPassword);
    mkdir((home_ / ".corvanis").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        // Pictures only: toolbar labels would make the stored picture depend
        // on the fonts.
        << "user_pref(\"browser.chrome.toolbar_style\", 0);\n"
        << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
        << "user_pref(\"mail.server_type\", 0);\n"
        << "user_pref(\"network.hosts.pop_server\", \"127.0.0.1:" << pop_.port() << "\");\n"
        << "user_pref(\"mail.pop_name\", \"" << cvtest::DovecotPop3::kUser << "\");\n"
        << "user_pref(\"mail.remember_password\", true);\n"
        << "user_pref(\"mail.pop_password\", \"" << obscured << "\");\n"
        << "user_pref(\"network.hosts.smtp_server\", \"127.0.0.1:" << smtpPort_ << "\");\n"
        << "user_pref(\"mail.smtp.ssl\", 0);\n"
        << "user_pref(\"mail.auth_login\", false);\n"
        << "user_pref(\"mail.identity.username\", \"Me Myself\");\n"
        << "user_pref(\"mail.identity.useremail\", \"me@example.test\");\n"
        << "user_pref(\"mail.use_3pane\", true);\n"
        << "user_pref(\"mail.threadpane.3pane\", true);\n"
        << extraPrefs;
    free(obscured);

    window_ = cvtest::StartMailProgram(&run_, kProgram, xvfb_.display(), home_.path(), &display_);
    ASSERT_NE(window_, static_cast<Window>(None))
        << (run_.Running() ? "running: " : "ended " + std::to_string(run_.Wait(1000)) + ": ") << run_.Output();
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
  // The files aiosmtpd stored.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    const std::string box = home_ / "Maildir/new";
    if (DIR* d = opendir(box.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(box + "/" + e->d_name);
      closedir(d);
    }
    return out;
  }
  std::string Why() { return (run_.Running() ? "running: " : "ended: ") + run_.Output(); }

  cvtest::TempDir home_{"mailsend"};
  cvtest::Xvfb xvfb_;
  cvtest::DovecotPop3 pop_;
  cvtest::Process smtp_;
  int smtpPort_ = -1;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
  Window window_ = None;
};

// The viewable leaf windows below w (widgets that draw themselves).
std::vector<Area> Leaves(Display* display, Window w) {
  std::vector<Area> all, leaves;
  Areas(display, w, &all);
  for (const Area& a : all)
    if (a.children == 0) leaves.push_back(a);
  return leaves;
}

// A toolbar's buttons from the left: the window with the most children
// (ending above `below`), its button-sized leaves sorted by place.
std::vector<Area> ToolbarButtons(Display* display, Window shell, int below = INT_MAX) {
  std::vector<Area> all;
  Areas(display, shell, &all);
  Area bar;
  for (const Area& a : all)
    if (a.children > bar.children && a.rootY + a.height <= below) bar = a;
  std::vector<Area> buttons;
  for (const Area& a : all)
    if (a.children == 0 && a.width > 15 && a.height > 15 && a.rootY >= bar.rootY &&
        a.rootY + a.height <= bar.rootY + bar.height && a.rootX >= bar.rootX && a.rootX < bar.rootX + bar.width)
      buttons.push_back(a);
  std::sort(buttons.begin(), buttons.end(), [](const Area& a, const Area& b) { return a.rootX < b.rootX; });
  return buttons;
}

// The composition window's fields found by their shape: the body is the
// largest leaf; the subject the widest single-line field just above it (an
// HTML body's formatting toolbar lies between them); the
// To row's address field the wide, short leaf above that.
struct ComposeParts {
  Area shell, address, subject, body, send;
};
bool FindComposeParts(Display* display, Window shell, ComposeParts* parts) {
  *parts = ComposeParts{};
  std::vector<Area> all;
  Areas(display, shell, &all);
  if (all.empty()) return false;
  parts->shell = all.front();
  std::vector<Area> leaves = Leaves(display, shell);
  for (const Area& a : leaves)
    if (a.width * a.height > parts->body.width * parts->body.height) parts->body = a;
  if (!parts->body.window) return false;
  for (const Area& a : leaves)
    if (a.height >= 18 && a.height <= 50 && a.width > 150 && a.rootY + a.height <= parts->body.rootY &&
        a.rootY > parts->body.rootY - 160 && a.width > parts->subject.width)
      parts->subject = a;
  if (!parts->subject.window) return false;
  for (const Area& a : leaves)
    if (a.height >= 10 && a.height < 30 && a.width > 100 && a.rootY + a.height < parts->subject.rootY &&
        a.rootY > parts->shell.rootY + 60 && (!parts->address.window || a.rootY < parts->address.rootY))
      parts->address = a;
  // The main toolbar, not the formatting toolbar under the subject.
  std::vector<Area> buttons = ToolbarButtons(display, shell, parts->subject.rootY);
  if (!buttons.empty()) parts->send = buttons.front();
  return parts->address.window && parts->send.window;
}

// New Msg (the toolbar starts with Get Msg, then New Msg) and the
// composition window it opens, with its fields found.
void OpenComposition(Display* display, Window mailWindow, const std::function<std::string()>& why, Window* compose,
                     ComposeParts* parts) {
  std::vector<Area> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = ToolbarButtons(display, mailWindow)).size() >= 2; }, 30000));
  ClickIn(display, buttons[1], buttons[1].width / 2, buttons[1].height / 2);
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (*compose = cvtest::ViewableTopLevel(display, "Composition")) != None; }, 60000))
      << why();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindComposeParts(display, *compose, parts); }, 30000));
}

// The address typed into the To row and the subject into its field.
void TypeAddressAndSubject(Display* display, Window compose, ComposeParts* parts, const std::string& to,
                           const std::string& subject) {
  // No window manager: the keys go to the window under the pointer, which
  // gives them to the field clicked last.
  ClickIn(display, parts->address, 10, parts->address.height / 2);
  Type(display, to);
  ClickIn(display, parts->subject, 10, parts->subject.height / 2);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindComposeParts(display, compose, parts); }, 30000));
  Type(display, subject);
}

bool HasDarkPixels(Display* display, const Area& area) {
  XImage* image = XGetImage(display, area.window, 0, 0, area.width, area.height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool dark = false;
  for (int y = 0; y < area.height && !dark; ++y)
    for (int x = 0; x < area.width && !dark; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      dark = ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 150;
    }
  XDestroyImage(image);
  return dark;
}

struct Rect {
  int x, y, width, height;
};

// The window's pixels against the P6 picture at path, leaving out the
// masked rectangles (window coordinates): how many differ by more than a
// small amount, or -1 when the picture is missing or of another size.
// CV_WRITE_REFERENCE=1 stores the window first.
int PixelsDifferingOutside(Display* display, Window window, const std::vector<Rect>& masks, const std::string& path) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return -1;
  if (cvtest::PixelsDifferingFromReference(display, window, 0, 0, a.width, a.height, path) < 0) return -1;
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return -1;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  std::vector<unsigned char> reference(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size()));
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool masked = false;
      for (const Rect& m : masks) masked = masked || (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height);
      if (masked) continue;
      unsigned long p = XGetPixel(image, x, y);
      const unsigned char* r = &reference[(static_cast<size_t>(y) * w + x) * 3];
      int d = abs(static_cast<int>((p >> 16) & 0xff) - r[0]) + abs(static_cast<int>((p >> 8) & 0xff) - r[1]) +
              abs(static_cast<int>(p & 0xff) - r[2]);
      if (d > 48) ++differing;
    }
  XDestroyImage(image);
  return differing;
}

Rect Within(const Area& outer, const Area& inner) {
  return {inner.rootX - outer.rootX, inner.rootY - outer.rootY, inner.width, inner.height};
}

// Checks one stored message with python3's email parser: prints "OK" or
// what is wrong.
const char kCheck[] = R"PY(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
problems = []
def want(name, value):
    got = m.get(name)
    if got is None or str(got) != value:
        problems.append('%s: %r' % (name, got))
want('To', sys.argv[2]); want('Subject', sys.argv[3])
if 'me@example.test' not in str(m.get('From')): problems.append('From: %r' % m.get('From'))
if m.is_multipart(): problems.append('multipart')
elif m.get_content().strip() != sys.argv[4]: problems.append('body %r' % m.get_content())
if m.defects: problems.append('defects %r' % m.defects)
print('OK' if not problems else '; '.join(problems))
)PY";

TEST_F(SendWindow, NewMsgTypedAndSentArrivesAsTypedAndTheWindowCloses) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));

  const std::string to = "friend@example.test", subject = "Greetings from the test", body = "A body typed by hand.";
  ASSERT_NO_FATAL_FAILURE(TypeAddressAndSubject(display_, compose, &parts, to, subject));
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, body);
  // The pointer off the toolbar, so that no button shows raised.
  XTestFakeMotionEvent(display_, -1, parts.body.rootX + parts.body.width / 2, parts.body.rootY + parts.body.height - 20,
                       CurrentTime);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return HasDarkPixels(display_, parts.body); }, 30000)) << "no typed body";
  usleep(500000);
  ASSERT_TRUE(FindComposeParts(display_, compose, &parts));

  // The window just before Send against the stored one; what shows text
  // (menu bar, fields, body, status line) is left out, so that other fonts
  // leave the picture alone. CV_WRITE_REFERENCE=1 stores it.
  {
    std::vector<Rect> masks = {Within(parts.shell, parts.address), Within(parts.shell, parts.subject),
                               Within(parts.shell, parts.body)};
    masks.push_back({0, 0, parts.shell.width, parts.send.rootY - parts.shell.rootY - 4});
    masks.push_back({0, parts.shell.height - 24, parts.shell.width, 24});
    int differing =
        PixelsDifferingOutside(display_, compose, masks, CV_SOURCE_DIR "/shell/tests/data/sendwindow_compose.ppm");
    ASSERT_GE(differing, 0) << "no reference of this size";
    EXPECT_LE(differing, parts.shell.width * parts.shell.height / 50);
  }

  ClickIn(display_, parts.send, parts.send.width / 2, parts.send.height / 2);
  std::vector<std::string> sent;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return (sent = Messages()).size() == 1 && cvtest::ViewableTopLevel(display_, "Composition") == None; },
      60000))
      << sent.size() << " messages; " << Why();
  ASSERT_EQ(sent.size(), 1u);
  cvtest::WriteFile(home_ / "check.py", kCheck);
  std::string out;
  cvtest::RunCommand({Python(), home_ / "check.py", sent[0], to, subject, body}, &out);
  EXPECT_EQ(out, "OK\n") << cvtest::ReadFile(sent[0]);
  // aiosmtpd records the envelope's recipients.
  EXPECT_NE(cvtest::ReadFile(sent[0]).find("X-RcptTo: " + to), std::string::npos);
  EXPECT_NE(cvtest::ViewableTopLevel(display_, "MailThread"), None);
}

// With HTML composition chosen the body is the HTML editor: a word typed
// bold (Alt+B) goes out as text/html with the <b> around it.
const char kHtmlCheck[] = R"PY(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
problems = []
if str(m.get('Subject')) != sys.argv[2]: problems.append('Subject: %r' % m.get('Subject'))
part = m.get_body(preferencelist=('html',))
if part is None: problems.append('no text/html part: %s' % m.get_content_type())
else:
    html = part.get_content().lower()
    if '<b>bold</b>' not in html.replace('\n', ''): problems.append('html %r' % html)
    if 'plain ' not in html: problems.append('html %r' % html)
if m.defects: problems.append('defects %r' % m.defects)
print('OK' if not problems else '; '.join(problems))
)PY";

TEST_F(SendWindow, AnHtmlCompositionWithABoldWordArrivesAsHtml) {
  // A recipient not known to read HTML gets it as the preference says (2:
  // HTML), without the question.
  ASSERT_NO_FATAL_FAILURE(Start("", "",
                                "user_pref(\"mail.html_compose\", true);\n"
                                "user_pref(\"mail.default_html_action\", 2);\n"));
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));
  const std::string to = "friend@example.test", subject = "Html from the test";
  ASSERT_NO_FATAL_FAILURE(TypeAddressAndSubject(display_, compose, &parts, to, subject));
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, "plain ");
  const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L), b = XKeysymToKeycode(display_, XK_b);
  auto altB = [&] {
    XTestFakeKeyEvent(display_, alt, True, CurrentTime);
    XTestFakeKeyEvent(display_, b, True, CurrentTime);
    XTestFakeKeyEvent(display_, b, False, CurrentTime);
    XTestFakeKeyEvent(display_, alt, False, CurrentTime);
    XSync(display_, False);
  };
  altB();
  Type(display_, "bold");
  altB();
  Type(display_, " end");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return HasDarkPixels(display_, parts.body); }, 30000)) << "no typed body";
  ClickIn(display_, parts.send, parts.send.width / 2, parts.send.height / 2);
  std::vector<std::string> sent;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (sent = Messages()).size() == 1; }, 60000))
      << sent.size() << " messages; " << Why();
  ASSERT_EQ(sent.size(), 1u);
  cvtest::WriteFile(home_ / "check.py", kHtmlCheck);
  std::string out;
  cvtest::RunCommand({Python(), home_ / "check.py", sent[0], subject}, &out);
  EXPECT_EQ(out, "OK\n") << cvtest::ReadFile(sent[0]);
}

// The address typed last, straight before a click into the HTML body: the
// click commits it, and the message still goes out to it when sent.
TEST_F(SendWindow, AnAddressEditedLastAndLeftByAClickIntoTheHtmlBodyIsSentTo) {
  ASSERT_NO_FATAL_FAILURE(Start("", "",
                                "user_pref(\"mail.html_compose\", true);\n"
                                "user_pref(\"mail.default_html_action\", 2);\n"));
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));
  const std::string subject = "Clicked into the body";
  ClickIn(display_, parts.subject, 10, parts.subject.height / 2);
  Type(display_, subject);
  ClickIn(display_, parts.address, 10, parts.address.height / 2);
  Type(display_, "late@example.test");
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, "plain ");
  const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L), b = XKeysymToKeycode(display_, XK_b);
  auto altB = [&] {
    XTestFakeKeyEvent(display_, alt, True, CurrentTime);
    XTestFakeKeyEvent(display_, b, True, CurrentTime);
    XTestFakeKeyEvent(display_, b, False, CurrentTime);
    XTestFakeKeyEvent(display_, alt, False, CurrentTime);
    XSync(display_, False);
  };
  altB();
  Type(display_, "bold");
  altB();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return HasDarkPixels(display_, parts.body); }, 30000)) << "no typed body";
  ClickIn(display_, parts.send, parts.send.width / 2, parts.send.height / 2);
  std::vector<std::string> sent;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (sent = Messages()).size() == 1; }, 60000))
      << sent.size() << " messages; " << Why();
  ASSERT_EQ(sent.size(), 1u);
  const std::string message = cvtest::ReadFile(sent[0]);
  EXPECT_NE(message.find("late@example.test"), std::string::npos) << message;
  cvtest::WriteFile(home_ / "check.py", kHtmlCheck);
  std::string out;
  cvtest::RunCommand({Python(), home_ / "check.py", sent[0], subject}, &out);
  EXPECT_EQ(out, "OK\n") << message;
}

// In an HTML composition the subject had the keys, then a word of the body
// is selected: Copy puts the body's word on the clipboard, not the
// subject's text (read by another client, xclip).
TEST_F(SendWindow, CopyInTheHtmlBodyTakesTheBodysWordNotTheSubjects) {
  ASSERT_NO_FATAL_FAILURE(Start("", "", "user_pref(\"mail.html_compose\", true);\n"));
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));
  // The HTML body's formatting toolbar comes in after the window maps and
  // moves the body down: a click at the body's first place can land on it.
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        return FindComposeParts(display_, compose, &parts) &&
               parts.body.rootY - (parts.subject.rootY + parts.subject.height) > 30;
      },
      30000))
      << "no formatting toolbar above the body";
  ClickIn(display_, parts.subject, 10, parts.subject.height / 2);
  Type(display_, "abc");
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, "hello");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return HasDarkPixels(display_, parts.body); }, 30000)) << "no typed body";
  // A double click on the word selects it; Alt+C is the editor's Copy.
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L), alt = XKeysymToKeycode(display_, XK_Alt_L),
                c = XKeysymToKeycode(display_, XK_c);
  const std::string xclip = cvtest::FindProgram("xclip");
  ASSERT_FALSE(xclip.empty()) << cvtest::MissingProgram("xclip", "xclip");
  std::string clipboard;
  auto holds = [&](const char* selection, std::string* text) {
    text->clear();
    cvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), xclip, "-selection", selection, "-o"}, text);
    return text->find("hello") != std::string::npos;
  };
  // The word selected again and Alt+C with and without Shift, in turn,
  // until the clipboard holds it: on a loaded machine the first double
  // click can be taken before the typed word is laid out. The keys go only
  // once the selection shows the word, or they copy nothing.
  bool shifted = false;
  std::string primary;
  auto copied = [&] {
    shifted = !shifted;
    cvtest::DoubleClickAt(display_, parts.body.rootX + 20, parts.body.rootY + 16);
    if (!cvtest::WaitUntil([&] { return holds("primary", &primary); }, 3000)) return false;
    XTestFakeKeyEvent(display_, alt, True, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, c, True, CurrentTime);
    XTestFakeKeyEvent(display_, c, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XTestFakeKeyEvent(display_, alt, False, CurrentTime);
    XSync(display_, False);
    return cvtest::WaitUntil([&] { return holds("clipboard", &clipboard); }, 3000);
  };
  EXPECT_TRUE(cvtest::WaitUntil(copied, 40000))
      << "clipboard: " << clipboard << "; primary: " << primary << "; " << Why();
  EXPECT_EQ(clipboard.find("abc"), std::string::npos) << clipboard;
}

// A file attached through File > Attach > File... (the menus by their
// mnemonics, the path typed into the file dialog) goes out as a part of its
// own, named and with its bytes, beside the typed body.
const char kAttachmentCheck[] = R"PY(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
problems = []
if str(m.get('Subject')) != sys.argv[2]: problems.append('Subject: %r' % m.get('Subject'))
if not m.is_multipart(): problems.append('not multipart: %s' % m.get_content_type())
else:
    files = [p for p in m.iter_attachments() if p.get_filename() == 'report.txt']
    if len(files) != 1: problems.append('attachments %r' % [p.get_filename() for p in m.iter_attachments()])
    elif files[0].get_payload(decode=True).replace(b'\r\n', b'\n') != open(sys.argv[3], 'rb').read():
        problems.append('attached %r' % files[0].get_payload(decode=True))
    body = m.get_body(preferencelist=('plain',))
    if body is None or 'see the file' not in body.get_content(): problems.append('body %r' % body)
if m.defects: problems.append('defects %r' % m.defects)
print('OK' if not problems else '; '.join(problems))
)PY";

void PressKey(Display* display, KeySym sym, KeySym modifier = NoSymbol) {
  const KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
  const KeyCode key = XKeysymToKeycode(display, sym);
  if (mod) XTestFakeKeyEvent(display, mod, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  if (mod) XTestFakeKeyEvent(display, mod, False, CurrentTime);
  XSync(display, False);
  usleep(20000);
}

TEST_F(SendWindow, AFileAttachedThroughTheFileMenuArrivesAsItsOwnPart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string file = home_ / "report.txt";
  cvtest::WriteFile(file, "attached by the test\nsecond line\n");
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));
  const std::string to = "friend@example.test", subject = "With a file";
  ASSERT_NO_FATAL_FAILURE(TypeAddressAndSubject(display_, compose, &parts, to, subject));
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, "see the file");

  // File (Alt+F), Attach (t), File... (F): the file dialog.
  Window dialog = None;
  for (int attempt = 0; attempt < 3 && dialog == None; ++attempt) {
    ClickIn(display_, parts.body, 10, 10);
    PressKey(display_, XK_f, XK_Alt_L);
    usleep(300000);
    PressKey(display_, XK_t);
    usleep(300000);
    PressKey(display_, XK_f);
    cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display_, "fileBrowser_popup")) != None; },
                      10000);
    if (dialog == None) PressKey(display_, XK_Escape);
  }
  ASSERT_NE(dialog, None) << "no file dialog; " << Why();
  EXPECT_EQ(cvtest::WindowTitle(display_, dialog), "Corvanis: Attach File");
  // The selection field: the lowest field as wide as the filter field, the
  // dialog's topmost wide single-line field, and right below it.
  Area field;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        field = Area{};
        Area filter;
        const std::vector<Area> leaves = Leaves(display_, dialog);
        for (const Area& a : leaves)
          if (a.height >= 18 && a.height <= 45 && a.width > 200 && (!filter.window || a.rootY < filter.rootY))
            filter = a;
        for (const Area& a : leaves)
          if (filter.window && a.window != filter.window && a.rootX == filter.rootX && a.width == filter.width &&
              a.height == filter.height && (!field.window || a.rootY > field.rootY))
            field = a;
        return field.window != None;
      },
      20000));
  // What the dialog put there goes: the field's whole text is selected
  // (Ctrl+/; its Home and End move in the file list) and the typed path
  // replaces it.
  ClickIn(display_, field, field.width - 5, field.height / 2);
  usleep(200000);
  PressKey(display_, XK_slash, XK_Control_L);
  Type(display_, file + "\n");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "fileBrowser_popup") == None; }, 20000))
      << "the dialog stays; " << Why();

  // The window shows its attachments now; Send is still the first button.
  std::vector<Area> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return !(buttons = ToolbarButtons(display_, compose)).empty(); }, 20000));
  ClickIn(display_, buttons.front(), buttons.front().width / 2, buttons.front().height / 2);
  std::vector<std::string> sent;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (sent = Messages()).size() == 1; }, 60000))
      << sent.size() << " messages; " << Why();
  ASSERT_EQ(sent.size(), 1u);
  cvtest::WriteFile(home_ / "check.py", kAttachmentCheck);
  std::string out;
  cvtest::RunCommand({Python(), home_ / "check.py", sent[0], subject, file}, &out);
  EXPECT_EQ(out, "OK\n") << cvtest::ReadFile(sent[0]);
}

// Prints "page" for a message whose text is the address and which carries
// the page as an attachment of the page's own type (text/html), "link" for
// the address alone, else what is wrong.
const char kPageCheck[] = R"PY(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
address, subject, text = sys.argv[2], sys.argv[3], sys.argv[4]
problems = []
if str(m.get('Subject')) != subject: problems.append('Subject: %r' % m.get('Subject'))
body = m.get_body(preferencelist=('plain',))
if body is None or address not in body.get_content(): problems.append('no address in the text')
# Not iter_attachments: it passes over an inline text/html part.
pages = [p for p in m.walk() if not p.is_multipart() and p is not body and text.encode() in p.get_payload(decode=True)]
problems += ['the page as %s' % p.get_content_type() for p in pages if p.get_content_type() != 'text/html']
if problems: print('; '.join(problems))
else: print('page' if pages else 'link')
)PY";

// Send Page from a browser window's popup and Send Link from its File menu:
// each opens a composition titled by the page that carries the page's
// address, which reaches the recipient (the page as its attachment, the
// link in the body).
TEST_F(SendWindow, SendPageAndSendLinkMailThePagesAddress) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
  cvtest::WriteFile(nginx.root() + "/shared.html",
                    "<html><head><title>Shared page</title></head><body><p>Worth sending.</p></body></html>\n");
  const std::string page = nginx.url() + "/shared.html";
  ASSERT_NO_FATAL_FAILURE(Start());
  cvtest::ProgramRun::Options options;
  options.display = xvfb_.display();
  options.home = home_.path();
  std::string answer;
  ASSERT_EQ(cvtest::RunProgram({kProgram, "-remote", "openURL(" + page + ",new-window)"}, options, &answer), 0)
      << answer;
  Window browser = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        return (browser = cvtest::ViewableTopLevel(display_, "Skeinwalk")) != None &&
               cvtest::WindowTitle(display_, browser) == "Corvanis: Shared page";
      },
      30000))
      << Why();
  int sent = 0;
  // Send Page from the page's popup (button 3 on the document, then d),
  // Send Link from the File menu (Alt+F, then l), with the pointer over the
  // window, which takes the keys without a window manager.
  for (bool fromPopup : {true, false}) {
    Window compose = None;
    for (int attempt = 0; attempt < 3 && compose == None; ++attempt) {
      XWindowAttributes a{};
      XGetWindowAttributes(display_, browser, &a);
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(display_, browser, DefaultRootWindow(display_), a.width / 2, a.height / 2, &x, &y, &child);
      XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
      XSetInputFocus(display_, browser, RevertToParent, CurrentTime);
      if (fromPopup) {
        XTestFakeButtonEvent(display_, 3, True, CurrentTime);
        XTestFakeButtonEvent(display_, 3, False, CurrentTime);
        XSync(display_, False);
      } else {
        PressKey(display_, XK_f, XK_Alt_L);
      }
      usleep(300000);
      PressKey(display_, fromPopup ? XK_d : XK_l);
      cvtest::WaitUntil([&] { return (compose = cvtest::ViewableTopLevel(display_, "Composition")) != None; }, 20000);
      if (compose == None) PressKey(display_, XK_Escape);
    }
    // The keys follow the pointer again, as in the other tests.
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    ASSERT_NE(compose, None) << "no composition; " << Why();
    EXPECT_EQ(cvtest::WindowTitle(display_, compose), "Shared page");
    ComposeParts parts;
    ASSERT_TRUE(cvtest::WaitUntil([&] { return FindComposeParts(display_, compose, &parts); }, 30000));
    ClickIn(display_, parts.address, 10, parts.address.height / 2);
    Type(display_, "friend@example.test");
    ClickIn(display_, parts.body, 10, 10);
    ASSERT_TRUE(cvtest::WaitUntil([&] { return FindComposeParts(display_, compose, &parts); }, 30000));
    ClickIn(display_, parts.send, parts.send.width / 2, parts.send.height / 2);
    ++sent;
    std::vector<std::string> messages;
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          return (messages = Messages()).size() == static_cast<size_t>(sent) &&
                 cvtest::ViewableTopLevel(display_, "Composition") == None;
        },
        60000))
        << messages.size() << " messages; " << Why();
  }
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  cvtest::WriteFile(home_ / "check.py", kPageCheck);
  std::vector<std::string> kinds;
  for (const std::string& m : messages) {
    std::string out;
    cvtest::RunCommand({Python(), home_ / "check.py", m, page, "Shared page", "Worth sending."}, &out);
    kinds.push_back(out);
  }
  std::sort(kinds.begin(), kinds.end());
  // Send Link: the address alone; Send Page: the address and the page.
  EXPECT_EQ(kinds, (std::vector<std::string>{"link\n", "page\n"}))
      << cvtest::ReadFile(messages[0]) << cvtest::ReadFile(messages[1]);
}

// The address field widens with the window, and an address typed into the
// To row stays when the row's type becomes Cc: through the type cell's
// menu: the message goes out with it as Cc.
// The pixels of a rectangle of a window (window coordinates), to tell two
// pictures of it apart.
std::vector<unsigned long> PixelsOf(Display* display, Window window, const Rect& r) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(display, window, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
  if (!image) return out;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffff);
  XDestroyImage(image);
  return out;
}

// The composition's Security button opens the advisor over the window;
// ticking its Encrypt this message box and OK turn the composition's
// encryption on, which the Options tab's Encrypted box shows.
TEST_F(SendWindow, TheSecurityButtonsAdvisorTurnsEncryptionOn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [&] { return Why(); }, &compose, &parts));
  ASSERT_NO_FATAL_FAILURE(TypeAddressAndSubject(display_, compose, &parts, "carol@example.test", "Sealed"));
  // Send, Quote, Address, Attach, Options, Spelling, Save, Security, Stop.
  std::vector<Area> buttons = ToolbarButtons(display_, compose, parts.subject.rootY);
  ASSERT_EQ(buttons.size(), 9u);
  const Area security = buttons[7];
  // The Options tab, between the toolbar and the subject (no caret there).
  const Rect options = {0, buttons[0].rootY + buttons[0].height + 8 - parts.shell.rootY, parts.shell.width,
                        parts.subject.rootY - 8 - (buttons[0].rootY + buttons[0].height + 8)};
  ASSERT_GT(options.height, 20);
  const std::vector<unsigned long> addresses = PixelsOf(display_, compose, options);
  ClickIn(display_, buttons[4], buttons[4].width / 2, buttons[4].height / 2);
  std::vector<unsigned long> before;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<unsigned long> now = PixelsOf(display_, compose, options);
        bool settled = now != addresses && now == before;
        before = now;
        return settled;
      },
      30000))
      << "the Options tab did not show";
  Window advisor = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        ClickIn(display_, security, security.width / 2, security.height / 2);
        return cvtest::WaitUntil([&] { return (advisor = cvtest::ViewableTopLevel(display_, "Dialog")) != None; },
                                 5000);
      },
      60000))
      << Why();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, advisor, &a));
  EXPECT_EQ(a.width, 768);
  EXPECT_EQ(a.height, 576);
  int ax = 0, ay = 0;
  Window child;
  XTranslateCoordinates(display_, advisor, DefaultRootWindow(display_), 0, 0, &ax, &ay, &child);
  // The page's two boxes (Encrypt, then Sign) right of the index, and its OK
  // and Cancel at the top right.
  std::vector<Area> boxes, top;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<Area> all;
        Areas(display_, advisor, &all);
        boxes.clear();
        top.clear();
        for (const Area& p : all) {
          if (p.children != 0) continue;
          if (p.width >= 10 && p.width <= 40 && p.height >= 10 && p.height <= 40 && p.rootX > ax + a.width / 4)
            boxes.push_back(p);
          if (p.height >= 18 && p.height <= 60 && p.width >= 30 && p.width <= 120 && p.rootY < ay + 60 &&
              p.rootX > ax + a.width / 2)
            top.push_back(p);
        }
        return boxes.size() == 2 && top.size() == 2;
      },
      30000))
      << boxes.size() << " boxes, " << top.size() << " buttons at the top";
  std::sort(boxes.begin(), boxes.end(), [](const Area& l, const Area& r) { return l.rootY < r.rootY; });
  std::sort(top.begin(), top.end(), [](const Area& l, const Area& r) { return l.rootX < r.rootX; });
  ClickIn(display_, boxes[0], boxes[0].width / 2, boxes[0].height / 2);
  XSync(display_, False);
  ClickIn(display_, top[0], top[0].width / 2, top[0].height / 2);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "Dialog") == None; }, 30000)) << Why();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return PixelsOf(display_, compose, options) != before; }, 30000))
      << "the Encrypted box did not change";
  EXPECT_TRUE(run_.Running()) << Why();
}

TEST_F(SendWindow, TheAddressFieldWidensAndARowTypeChangedToCcKeepsItsAddress) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));
  const std::string cc = "friend@example.test", subject = "Copied";
  ClickIn(display_, parts.address, 10, parts.address.height / 2);
  // The address field widens with the window.
  const int narrow = parts.address.width;
  XResizeWindow(display_, compose, parts.shell.width + 200, parts.shell.height);
  XSync(display_, False);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return FindComposeParts(display_, compose, &parts) && parts.address.width >= narrow + 150; }, 30000))
      << narrow << " -> " << parts.address.width;
  ASSERT_TRUE(FindComposeParts(display_, compose, &parts));
  Type(display_, cc);
  // A pause as a user makes, long enough for the name completion to run.
  usleep(1500000);
  // The middle of the type cell, left of the icon column before the
  // address; its menu lists To:, Cc:, ...
  // The menu's shell: a viewable override-redirect window on the root.
  auto popup = [&] {
    Window root, parent, *kids = nullptr, found = None;
    unsigned int n = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n);
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(display_, kids[i], &wa) && wa.map_state == IsViewable && wa.override_redirect &&
          wa.width > 20 && wa.height > 40)
        found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  };
  // One click brings the menu, and it stays up for the next click.
  ASSERT_TRUE(FindComposeParts(display_, compose, &parts));
  ClickAt(display_, parts.address.rootX - 60, parts.address.rootY + parts.address.height / 2);
  Window menu = None;
  cvtest::WaitUntil([&] { return (menu = popup()) != None; }, 30000);
  ASSERT_NE(menu, None) << "no type menu; " << Why();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, menu, &a));
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display_, menu, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  ClickAt(display_, x + a.width / 2, y + a.height * 3 / 12);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return popup() == None; }, 30000)) << "the type menu stays";
  ClickIn(display_, parts.subject, 10, parts.subject.height / 2);
  Type(display_, subject);
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, "body");
  ClickIn(display_, parts.send, parts.send.width / 2, parts.send.height / 2);
  std::vector<std::string> sent;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (sent = Messages()).size() == 1; }, 60000)) << Why();
  ASSERT_EQ(sent.size(), 1u);
  const std::string text = cvtest::ReadFile(sent[0]);
  std::string lower = text;
  for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(lower.find("\ncc: " + cc), std::string::npos) << text;
  EXPECT_EQ(lower.find("\nto: "), std::string::npos) << text;
  EXPECT_NE(text.find("X-RcptTo: " + cc), std::string::npos) << text;
}

// SIGTERM while the close question of a typed message waits ends the
// program as a SIGTERM at rest does: the question goes as cancelled,
// nothing is sent, the preference file is written and the lock goes.
TEST_F(SendWindow, ASignalWhileTheCloseQuestionWaitsEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Window compose = None;
  ComposeParts parts;
  ASSERT_NO_FATAL_FAILURE(OpenComposition(
      display_, window_, [this] { return Why(); }, &compose, &parts));
  ClickIn(display_, parts.address, 10, parts.address.height / 2);
  Type(display_, "friend@example.test");
  ClickIn(display_, parts.body, 10, 10);
  Type(display_, "Not sent.");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return HasDarkPixels(display_, parts.body); }, 30000)) << "no typed body";
  cvtest::SendDeleteWindow(display_, compose);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::ViewableTopLevel(display_, "composeCloseWarning_popup") != None || !run_.Running(); },
      30000))
      << Why();
  ASSERT_TRUE(run_.Running());
  run_.Signal(SIGTERM);
  EXPECT_EQ(run_.Wait(20000), 0) << Why();
  EXPECT_TRUE(Messages().empty());
  EXPECT_NE(cvtest::ReadFile(home_ / ".corvanis/preferences.js").find("This is a generated file!"), std::string::npos)
      << "the preference file was written";
  EXPECT_NE(access((home_ / ".corvanis/lock").c_str(), F_OK), 0);
}

// Messages another program (or an earlier run) queued, with no summary of
// the Outbox beside them: closing the last mail window asks once, "yes"
// delivers them and keeps the window; the next close asks nothing. The
// Outbox under its own name, or under the older name the folder tree
// accepts in its place.
class SendWindowOutbox : public SendWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(SendWindowOutbox, ClosingTheLastWindowWithASummarylessOutboxAsksAndYesSends) {
  const std::string name = GetParam();
  std::string queued;
  for (const char* subject : {"queued one", "queued two"})
    queued += std::string("From - Mon Jan  1 00:00:00 2001\nX-Vellumo-Status: 0800\nFrom: me@example.test\n") +
              "To: later@example.test\nSubject: " + subject + "\n\nwaiting " + subject + "\n\n";
  ASSERT_NO_FATAL_FAILURE(Start(name, queued));
  ASSERT_NE(access((home_ / ("zqmail/." + name + ".summary")).c_str(), F_OK), 0);
  usleep(500000);
  cvtest::SendDeleteWindow(display_, window_);
  Window question = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (question = cvtest::ViewableTopLevel(display_, "sendNow_popup")) != None; }, 30000))
      << Why();
  // The buttons are gadgets, found by no window of their own: a click on the
  // dialog gives it the keys, and Return presses its default button, Yes.
  std::vector<Area> dialog;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        dialog.clear();
        Areas(display_, question, &dialog);
        return !dialog.empty() && dialog.front().height > 30;
      },
      30000));
  usleep(300000);
  ClickIn(display_, dialog.front(), dialog.front().width / 2, 6);
  usleep(300000);
  Type(display_, "\n");
  std::vector<std::string> sent;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (sent = Messages()).size() == 2; }, 60000))
      << sent.size() << " messages; " << Why();
  {
    // Each parses cleanly, without the queue's own header lines.
    cvtest::WriteFile(home_ / "subjects.py",
                      "import sys, email, email.policy\n"
                      "out = []\n"
                      "for f in sys.argv[1:]:\n"
                      "    m = email.message_from_binary_file(open(f, 'rb'), policy=email.policy.default)\n"
                      "    bad = m.defects or m.get('X-Vellumo-Status') or str(m['To']) != 'later@example.test'\n"
                      "    out.append(('BAD ' if bad else '') + str(m['Subject']))\n"
                      "print(', '.join(sorted(out)))\n");
    std::vector<std::string> argv = {Python(), home_ / "subjects.py"};
    argv.insert(argv.end(), sent.begin(), sent.end());
    std::string out;
    cvtest::RunCommand(argv, &out);
    EXPECT_EQ(out, "queued one, queued two\n");
  }
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(home_ / ("zqmail/" + name)).empty(); }, 30000));
  EXPECT_EQ(access((home_ / "zqmail/Unsent Messages").c_str(), F_OK) == 0, name == "Unsent Messages")
      << "no second queue folder";
  EXPECT_NE(cvtest::ViewableTopLevel(display_, "MailThread"), None) << "the window stays";
  EXPECT_EQ(cvtest::ViewableTopLevel(display_, "sendNow_popup"), None);

  // Nothing waits any more: the window closes unasked and the program ends.
  cvtest::SendDeleteWindow(display_, window_);
  EXPECT_NE(run_.Wait(30000), -1) << Why();
  EXPECT_EQ(cvtest::ViewableTopLevel(display_, "sendNow_popup"), None);
}

INSTANTIATE_TEST_SUITE_P(Names, SendWindowOutbox, ::testing::Values("Unsent Messages", "Outbox"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'O' ? "Outbox" : "UnsentMessages");
                         });

}  // namespace
