// Messages read in the running program's mail window under Xvfb: an
// enriched-text body laid out by its commands (a centred line stands away
// from the left margin and is no wider than its letters), and a signed
// message naming the window by its subject rather than its address.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const char kLetters[] = "MMMMMMMMMMMMMMMM";

std::string Enriched() {
  return std::string(
             "From ann@example.test Mon Jan  8 09:00:00 2024\n"
             "From: Ann <ann@example.test>\n"
             "To: Tess Reader <tess@example.org>\n"
             "Subject: Enriched letters\n"
             "Date: Mon, 08 Jan 2024 09:00:00 +0000\n"
             "Message-ID: <enr1@example.test>\n"
             "MIME-Version: 1.0\n"
             "Content-Type: text/enriched\n"
             "\n") +
         kLetters + "\n\n<center><bold>" + kLetters + "</bold></center>\n\n";
}

// Signed by no one the program knows: the signature fails, the message
// still shows with its stamp.
const char kSigned[] =
    "From ann@example.test Mon Jan  8 09:00:00 2024\n"
    "From: Ann <ann@example.test>\n"
    "To: Tess Reader <tess@example.org>\n"
    "Subject: Signed greetings\n"
    "Date: Mon, 08 Jan 2024 09:00:00 +0000\n"
    "Message-ID: <sig1@example.test>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha1; boundary=\"sig\"\n"
    "\n"
    "--sig\n"
    "Content-Type: text/plain\n"
    "\n"
    "Hello.\n"
    "--sig\n"
    "Content-Type: application/pkcs7-signature; name=smime.p7s\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "MIAGCSqGSIb3DQEHAqCAMIACAQExADCABgkqhkiG9w0BBwEAAKCAMAAAADEAAAAAAAA=\n"
    "--sig--\n"
    "\n";

// One line of text in the message pane: the rows it spans and the columns
// of its dark pixels.
struct Band {
  int top = 0, bottom = 0, left = 0, right = 0;
};

// The lines of dark pixels in the lower part of the window, where the
// message pane is (the list above and the status line below left out).
std::vector<Band> TextBands(Display* display, Window window) {
  std::vector<Band> bands;
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return bands;
  const int x = a.width * 30 / 100, y = a.height * 40 / 100, w = a.width * 66 / 100, h = a.height * 55 / 100;
  XImage* image =
      XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return bands;
  bool open = false;
  for (int row = 0; row < h; ++row) {
    int left = -1, right = -1;
    for (int col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      if (((p >> 16) & 0xff) < 0x50 && ((p >> 8) & 0xff) < 0x50 && (p & 0xff) < 0x50) {
        if (left < 0) left = col;
        right = col;
      }
    }
    if (left < 0) {
      open = false;
      continue;
    }
    if (!open) bands.push_back(Band{row, row, left, right});
    Band& b = bands.back();
    b.bottom = row;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
    open = true;
  }
  XDestroyImage(image);
  return bands;
}

// The program over a profile whose Inbox holds the one message; the 3-pane
// window shows it by itself.
class MessageInWindow : public ::testing::Test {
 protected:
  void Start(const std::string& message) {
    ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    const std::string mail = home / "Mail";
    ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", mail}), 0);
    std::ofstream((mail + "/Inbox").c_str(), std::ios::trunc) << message;
    mkdir((home / ".corvanis").c_str(), 0700);
    std::ofstream((home / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                               << "user_pref(\"taskbar.floating\", false);\n"
                                                               << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
                                                               << "user_pref(\"mail.use_3pane\", true);\n";
    cvtest::ProgramRun::Options options;
    options.display = xvfb.display();
    options.home = home.path();
    options.env = {"TZ=UTC"};
    ASSERT_TRUE(run.Start({CV_CORVANIS, "-mail"}, options, home / "log"));
    display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(
        cvtest::WaitUntil([&] { return (window = cvtest::ViewableTopLevel(display, "MailThread")) != None; }, 60000))
        << run.Output();
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
    if (run.Running()) {
      run.Signal(SIGTERM);
      run.Wait(20000);
    }
  }
  bool TitleHas(const std::string& text) {
    return cvtest::WaitUntil([&] { return cvtest::WindowTitle(display, window).find(text) != std::string::npos; },
                             60000);
  }

  cvtest::Xvfb xvfb;
  cvtest::TempDir home{"msgwindow"};
  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = None;
};

TEST_F(MessageInWindow, EnrichedTextIsLaidOutByItsCommands) {
  ASSERT_NO_FATAL_FAILURE(Start(Enriched()));
  ASSERT_TRUE(TitleHas("Enriched letters")) << cvtest::WindowTitle(display, window);
  // The body's two lines are the last two lines of the pane: the plain
  // letters at the left margin, then the same letters centred. Shown as
  // plain text, the second would start at the margin too, and its commands
  // would make it more than twice as wide.
  Band plain, centred;
  const bool laidOut = cvtest::WaitUntil(
      [&] {
        std::vector<Band> bands = TextBands(display, window);
        if (bands.size() < 2) return false;
        plain = bands[bands.size() - 2];
        centred = bands.back();
        const int plainWidth = plain.right - plain.left, centredWidth = centred.right - centred.left;
        return plainWidth > 40 && centred.left - plain.left > 80 && centredWidth < plainWidth * 3 / 2;
      },
      60000);
  EXPECT_TRUE(laidOut) << "plain " << plain.left << ".." << plain.right << ", centred " << centred.left << ".."
                       << centred.right;
}

TEST_F(MessageInWindow, ASignedMessageNamesTheWindowByItsSubject) {
  ASSERT_NO_FATAL_FAILURE(Start(kSigned));
  EXPECT_TRUE(TitleHas("Signed greetings")) << cvtest::WindowTitle(display, window);
  EXPECT_EQ(cvtest::WindowTitle(display, window).find("mailbox:"), std::string::npos);
}

}  // namespace
