// A calendar invitation read in the program's own mail window under Xvfb:
// the message pane shows the invitation form (its title band in the form's
// colour), not the calendar's raw text, and no error note in red.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const char kInvitation[] =
    "From boss@example.test Mon Jan  8 09:00:00 2024\n"
    "From: Boss <boss@example.test>\n"
    "To: Tess Reader <tess@example.org>\n"
    "Subject: Invitation: Budget review\n"
    "Date: Mon, 08 Jan 2024 09:00:00 +0000\n"
    "Message-ID: <inv1@example.test>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\n"
    "\n"
    "--alt\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "\n"
    "Please come.\n"
    "\n"
    "--alt\n"
    "Content-Type: text/calendar; charset=utf-8; method=REQUEST\n"
    "\n"
    "BEGIN:VCALENDAR\n"
    "PRODID:-//t//t//EN\n"
    "VERSION:2.0\n"
    "METHOD:REQUEST\n"
    "BEGIN:VEVENT\n"
    "UID:e1\n"
    "DTSTAMP:20240101T000000Z\n"
    "SUMMARY:Budget review\n"
    "ORGANIZER:MAILTO:boss@example.test\n"
    "DTSTART:20240115T153000Z\n"
    "DTEND:20240115T163000Z\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION:MAILTO:tess@example.org\n"
    "END:VEVENT\n"
    "END:VCALENDAR\n"
    "\n"
    "--alt--\n"
    "\n";

// Pixels of exactly one colour in the lower part of the window, where the
// message pane is (the list above and the status line below left out).
int CountColour(Display* display, Window window, unsigned long colour) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return -1;
  const int x = a.width * 30 / 100, y = a.height * 40 / 100, w = a.width * 68 / 100, h = a.height * 55 / 100;
  XImage* image =
      XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return -1;
  int n = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      if ((XGetPixel(image, col, row) & 0xffffff) == colour) ++n;
  XDestroyImage(image);
  return n;
}

TEST(InvitationWindow, TheMessagePaneShowsTheInvitationForm) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::TempDir home{"invitation"};
  const std::string mail = home / "Mail";
  ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", mail}), 0);
  std::ofstream((mail + "/Inbox").c_str(), std::ios::trunc) << kInvitation;
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                             << "user_pref(\"taskbar.floating\", false);\n"
                                                             << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
                                                             << "user_pref(\"mail.use_3pane\", true);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  options.env = {"TZ=UTC"};
  ASSERT_TRUE(run.Start({CV_CORVANIS, "-mail"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window window = None;
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return (window = cvtest::ViewableTopLevel(display, "MailThread")) != None; }, 60000))
      << run.Output();
  // The first message opens in the pane by itself; its subject titles the window.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::WindowTitle(display, window).find("Invitation: Budget review") != std::string::npos; },
      60000))
      << cvtest::WindowTitle(display, window);
  // The form's title band ("Event Request") is a cell of #006666; raw text
  // would show none. Several hundred pixels of it make it the band, not a
  // stray pixel of another picture.
  int band = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (band = CountColour(display, window, 0x006666)) > 2000; }, 60000))
      << band << " band pixels";
  // No error note: the form finds its locale data beside the program.
  EXPECT_EQ(CountColour(display, window, 0xff0000), 0);
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

}  // namespace
