// A user reads IMAP mail: `corvanis -mail` under its own Xvfb on a profile
// whose server is Debian's dovecot (server type 1). The message-list window
// opens on the server's INBOX, lists its messages and shows the one a click
// picks; the subfolder picked in the folder list lists its own. What the
// program did is read back from the server with python's imaplib: a shown
// message is marked read there.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"
#include "tests/support/xtoolkit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "prefs/prefobscure.h"

namespace {

const std::string kProgram = CV_CORVANIS;

using Area = cvtest::WindowArea;
using Panes = cvtest::MailPanes;
using cvtest::ClickAt;

// The three-pane window's parts, its message area too.
bool FindPanes(Display* display, Window shell, Panes* panes) {
  return cvtest::FindMailPanes(display, shell, panes) && panes->message.window != 0;
}

unsigned long Pixel(Display* display, const Area& area, int x, int y) {
  XImage* image = XGetImage(display, area.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0UL;
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p;
}

// The pixels of the window's rows [top, bottom] between x0 and x1.
std::vector<unsigned long> Strip(Display* display, const Area& area, const std::pair<int, int>& band, int x0, int x1) {
  std::vector<unsigned long> pixels;
  XImage* image =
      XGetImage(display, area.window, x0, band.first, x1 - x0, band.second - band.first + 1, AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int y = 0; y <= band.second - band.first; ++y)
    for (int x = 0; x < x1 - x0; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// Where the runs of columns holding dark pixels in the band's rows start,
// split at gaps wider than minGap.
std::vector<int> RunStarts(Display* display, const Area& area, const std::pair<int, int>& band, int x0, int x1,
                           int minGap) {
  std::vector<int> starts;
  std::vector<unsigned long> pixels = Strip(display, area, band, x0, x1);
  const int width = x1 - x0, rows = band.second - band.first + 1;
  int gap = 1000;
  for (int x = 0; x < width && !pixels.empty(); ++x) {
    bool dark = false;
    for (int y = 0; y < rows && !dark; ++y) {
      unsigned long p = pixels[static_cast<size_t>(y * width + x)];
      dark = ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 150;
    }
    if (dark && gap > minGap) starts.push_back(x0 + x);
    gap = dark ? 0 : gap + 1;
  }
  return starts;
}

// Where two pictures of one width differ, for a failure's message.
std::string Differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, int width) {
  if (a.size() != b.size() || width <= 0) return "sizes " + std::to_string(a.size()) + ", " + std::to_string(b.size());
  int n = 0, x0 = width, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      const int x = static_cast<int>(i % static_cast<size_t>(width)),
                y = static_cast<int>(i / static_cast<size_t>(width));
      ++n, x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  return std::to_string(n) + " pixels in x " + std::to_string(x0) + ".." + std::to_string(x1) + ", y " +
         std::to_string(y0) + ".." + std::to_string(y1);
}

// Whether w is the area's window or one inside it.
bool Inside(Display* display, Window w, Window area) {
  while (w != None && w != area) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, w, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    if (w == root) return false;
    w = parent;
  }
  return w == area;
}

// The columns at the area's left that a neighbour's window covers in some
// row (a pane's sash reaches over the next pane's edge): what shows there
// is the neighbour's, which moves with its own layout.
int CoveredLeftColumns(Display* display, const Area& area) {
  const Window root = DefaultRootWindow(display);
  for (int x = 0; x < area.width / 2; ++x) {
    bool covered = false;
    for (int y = 0; y < area.height && !covered; ++y) {
      Window from = root, child = None, deepest = root;
      int tx, ty;
      while (XTranslateCoordinates(display, root, from, area.rootX + x, area.rootY + y, &tx, &ty, &child) &&
             child != None)
        deepest = from = child;
      covered = !Inside(display, deepest, area.window);
    }
    if (!covered) return x;
  }
  return 0;
}

std::string Message(const std::string& from, const std::string& subject, const std::string& date,
                    const std::string& body) {
  return "From: " + from + "\r\nTo: test@example.org\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body;
}

class ImapMailWindow : public ::testing::Test {
 protected:
  // "uid subject seen" per message of the mailbox, by imaplib.
  std::string Oracle(const std::string& mailbox) {
    return server_.Oracle(
        "m.select(sys.argv[1], readonly=True)\n"
        "typ, data = m.uid('search', None, 'ALL')\n"
        "for uid in data[0].split():\n"
        "    typ, d = m.uid('fetch', uid, '(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
        "    subject = email.message_from_bytes(d[0][1])['Subject']\n"
        "    print(uid.decode(), subject, int(b'\\\\Seen' in d[0][0]))\n",
        {mailbox});
  }
  enum Extra { kNothing, kHeadings, kRepaint };
  // Reads the INBOX and its subfolder as a user would; kHeadings also sorts
  // the INBOX by clicks on the message list's heading, kRepaint shows
  // another message and the first again.
  void Session(Extra extra);
  cvtest::TempDir home_{"mailimap"};
  cvtest::DovecotImap server_;
};

void ImapMailWindow::Session(Extra extra) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  ASSERT_TRUE(server_.Start()) << server_.error() << " (install dovecot-imapd: scripts/setup)";
  ASSERT_TRUE(server_.Save(
      "INBOX", Message("Bob <bob@example.org>", "alpha", "Mon, 2 Jan 2006 10:00:00 +0000", "first body\r\n")));
  ASSERT_TRUE(server_.Save(
      "INBOX", Message("Amy <amy@example.org>", "beta", "Tue, 3 Jan 2006 10:00:00 +0000", "second body\r\n")));
  ASSERT_TRUE(server_.Save(
      "INBOX", Message("Cy <cy@example.org>", "gamma", "Wed, 4 Jan 2006 10:00:00 +0000", "third body\r\n")));
  ASSERT_TRUE(server_.Doveadm({"mailbox", "create", "-u", "test", "INBOX.sub"})) << server_.error();
  ASSERT_TRUE(server_.Save(
      "INBOX.sub", Message("Di <di@example.org>", "delta", "Thu, 5 Jan 2006 10:00:00 +0000", "filed body\r\n")));
  ASSERT_EQ(Oracle("INBOX"), "1 alpha 0\n2 beta 0\n3 gamma 0\n");

  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << cvtest::ImapProfilePrefs(home_.path(), host, obscured);
  free(obscured);

  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = cvtest::StartMailProgram(&run, kProgram, xvfb.display(), home_.path(), &display);
  ASSERT_NE(window, static_cast<Window>(None))
      << (run.Running() ? "running: " : "ended " + std::to_string(run.Wait(1000)) + ": ") << run.Output();
  Panes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindPanes(display, window, &panes); }, 30000));
  // Lines of text at least a few pixels high; focus borders are thinner.
  auto lines = [&](const Area& area, int x0, int x1) {
    std::vector<std::pair<int, int>> kept;
    for (const auto& band : cvtest::TextBands(display, area, x0, x1, 1))
      if (band.second - band.first >= 3) kept.push_back(band);
    return kept;
  };
  auto clickLine = [&](const Area& area, const std::pair<int, int>& band) {
    ClickAt(display, area.rootX + 60, area.rootY + (band.first + band.second) / 2);
  };
  int subjectEnd = panes.messages.width / 4;
  // A pane's top left against the stored picture of that name, text left
  // out; CV_WRITE_REFERENCE=1 stores it.
  auto expectLooksLike = [&](const Area& area, int width, int height, const char* name) {
    const std::string path = std::string(CV_SOURCE_DIR "/shell/tests/data/") + name + ".ppm";
    const int differing = cvtest::SettledPixelsDifferingBesideText(display, area, width, height, path);
    ASSERT_GE(differing, 0) << name << ": no reference of " << width << "x" << height << " in " << area.width << "x"
                            << area.height;
    EXPECT_LE(differing, width * height / 50) << name;
  };
  // The list's heading and rows: icons, subjects and senders.
  const int listWidth = 240, listHeight = 160;

  // The INBOX lists its three messages under the heading, by date.
  std::vector<std::pair<int, int>> listed;
  // The panes are found again on each try: on a loaded machine the window
  // may still be settling its layout when they were first found.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        if (!FindPanes(display, window, &panes)) return false;
        subjectEnd = panes.messages.width / 4;
        return (listed = lines(panes.messages, 30, subjectEnd)).size() == 4;
      },
      60000))
      << listed.size() << " lines; " << run.Output();
  ASSERT_EQ(listed.size(), 4u);
  // Once the selection that brings its headers in has ended, the folder
  // counts as loaded: its first line is selected and shown, as in a local
  // folder, so the server marks alpha read.
  std::string inbox;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (inbox = Oracle("INBOX")) == "1 alpha 1\n2 beta 0\n3 gamma 0\n"; }, 60000))
      << inbox << run.Output();
  expectLooksLike(panes.messages, listWidth, listHeight, "imapwindow_inbox");
  expectLooksLike(panes.folders, 250, 140, "imapwindow_folders");
  // The toolbar's buttons, which show no text, against the stored picture;
  // CV_WRITE_REFERENCE=1 stores it.
  {
    const int width = panes.toolbar.width < 300 ? panes.toolbar.width : 300;
    int differing =
        cvtest::PixelsDifferingFromReference(display, panes.toolbar.window, 0, 0, width, panes.toolbar.height,
                                             CV_SOURCE_DIR "/shell/tests/data/imapwindow_toolbar.ppm");
    ASSERT_GE(differing, 0) << "no reference of this size";
    EXPECT_LE(differing, width * panes.toolbar.height / 100);
  }

  // A click on the second line shows "beta": the program fetched it, so
  // the server marks it read, and only it. The message area shows at
  // least the Subject, Date, From and To rows and the body line.
  const size_t shownLines = 5;
  std::vector<std::pair<int, int>> text;
  clickLine(panes.messages, listed[2]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (inbox = Oracle("INBOX")) == "1 alpha 1\n2 beta 1\n3 gamma 0\n"; }, 60000))
      << inbox << run.Output();
  auto messageLines = [&] { return lines(panes.message, 0, panes.message.width); };
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (text = messageLines()).size() >= shownLines; }, 60000))
      << text.size() << " lines in the message area; " << run.Output();
  expectLooksLike(panes.messages, listWidth, listHeight, "imapwindow_selected");
  expectLooksLike(panes.message, 400, 110, "imapwindow_message");

  if (extra == kRepaint) {
    // Another message, then beta again: beta's pixels come back as they
    // were, with nothing of the other message left under them.
    const int x0 = CoveredLeftColumns(display, panes.message);
    auto picture = [&] {
      return Strip(display, panes.message, {0, panes.message.height - 1}, x0, panes.message.width);
    };
    // Its lines may show before the last of its paint (the background, the
    // attachment icons): beta's picture is the one that then stays.
    auto settled = [&] {
      std::vector<unsigned long> last = picture();
      int same = 0;
      EXPECT_TRUE(cvtest::WaitUntil(
          [&] {
            std::vector<unsigned long> now = picture();
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 5;
          },
          30000));
      return last;
    };
    const std::vector<unsigned long> beta = settled();
    clickLine(panes.messages, listed[3]);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return Oracle("INBOX") == "1 alpha 1\n2 beta 1\n3 gamma 1\n"; }, 60000));
    EXPECT_TRUE(cvtest::WaitUntil([&] { return picture() != beta && messageLines().size() >= shownLines; }, 60000));
    clickLine(panes.messages, listed[2]);
    std::vector<unsigned long> again;
    EXPECT_TRUE(cvtest::WaitUntil([&] { return (again = picture()) == beta; }, 30000))
        << "beta is not shown as it was: " << Differing(beta, again, panes.message.width - x0) << " from column " << x0;
    XCloseDisplay(display);
    run.Signal(SIGTERM);
    EXPECT_NE(run.Wait(20000), -1);
    return;
  }

  if (extra == kHeadings) {
    // Heading clicks: Sender sorts by sender (beta's Amy first); Date sorts
    // by date, and Date again reverses that order. The heading shows the
    // subject icon, "Subject", "Sender", the unread icon, "Date". A line is
    // compared by its whole row: the rows of text found above differ in
    // height with their letters. The selected line (beta, the second) is
    // the band of rows whose colour differs from the empty list's below.
    const int blankX = panes.messages.width - 40;
    const unsigned long empty = Pixel(display, panes.messages, blankX, panes.messages.height - 10);
    const int middle = (listed[2].first + listed[2].second) / 2;
    int top = middle, bottom = middle;
    ASSERT_NE(Pixel(display, panes.messages, blankX, middle), empty) << "no selected line";
    while (top > listed[1].second && Pixel(display, panes.messages, blankX, top - 1) != empty) --top;
    while (bottom < listed[3].first && Pixel(display, panes.messages, blankX, bottom + 1) != empty) ++bottom;
    ASSERT_GT(top, listed[1].second);
    ASSERT_LT(bottom, listed[3].first);
    const int pitch = bottom - top + 1;
    auto row = [&](size_t i) {
      const int first = top + (static_cast<int>(i) - 2) * pitch;
      return Strip(display, panes.messages, {first, first + pitch - 1}, 30, subjectEnd);
    };
    const std::vector<unsigned long> alpha = row(1), beta = row(2), gamma = row(3);
    ASSERT_NE(alpha, gamma);
    std::vector<int> heads = RunStarts(display, panes.messages, listed[0], 2, panes.messages.width - 20, 4);
    ASSERT_GE(heads.size(), 5u);
    auto heading = [&](int x) {
      usleep(600000);  // apart by more than a double click
      ClickAt(display, panes.messages.rootX + x + 3, panes.messages.rootY + (listed[0].first + listed[0].second) / 2);
    };
    heading(heads[2]);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return row(1) == beta && row(2) == alpha && row(3) == gamma; }, 30000))
        << "not by sender";
    heading(heads[4]);
    std::vector<unsigned long> first;
    EXPECT_TRUE(cvtest::WaitUntil(
        [&] {
          first = row(1);
          return (first == alpha || first == gamma) && row(2) == beta;
        },
        30000))
        << "not by date";
    heading(heads[4]);
    const std::vector<unsigned long>& last = first == alpha ? gamma : alpha;
    EXPECT_TRUE(cvtest::WaitUntil([&] { return row(1) == last && row(3) == first; }, 30000)) << "not reversed";
  }

  // The folder list shows the INBOX selected with its subfolder on the
  // next line.
  std::vector<std::pair<int, int>> folders = lines(panes.folders, 20, 150);
  // The selected line is the one whose row is mostly neither background
  // nor text.
  const unsigned long plain = Pixel(display, panes.folders, panes.folders.width - 30, panes.folders.height - 10);
  size_t selected = folders.size();
  int most = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    int marked = 0;
    const int y = (folders[i].first + folders[i].second) / 2;
    for (int x = 0; x < panes.folders.width; x += 4) {
      unsigned long p = Pixel(display, panes.folders, x, y);
      if (p != plain && ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) >= 150) ++marked;
    }
    if (marked > most) most = marked, selected = i;
  }
  ASSERT_LT(selected + 1, folders.size()) << "no selected folder line above another";
  clickLine(panes.folders, folders[selected + 1]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (listed = lines(panes.messages, 30, subjectEnd)).size() == 2; }, 60000))
      << listed.size() << " lines; " << run.Output();
  ASSERT_EQ(listed.size(), 2u);
  clickLine(panes.messages, listed[1]);
  std::string sub;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (sub = Oracle("INBOX.sub")) == "1 delta 1\n"; }, 60000))
      << sub << run.Output();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (text = messageLines()).size() >= shownLines; }, 60000))
      << text.size() << " lines in the message area";
  EXPECT_EQ(Oracle("INBOX"), "1 alpha 1\n2 beta 1\n3 gamma 0\n");
  if (extra == kNothing) {
    expectLooksLike(panes.messages, listWidth, listHeight, "imapwindow_subfolder");
    expectLooksLike(panes.message, 400, 110, "imapwindow_submessage");
  }

  XCloseDisplay(display);
  run.Signal(SIGTERM);
  EXPECT_NE(run.Wait(20000), -1);
}

// Get Msg on the toolbar brings what came since, every time it is pressed;
// Delete on the toolbar marks the shown message deleted on the server and in the list (its
// row changes) and the selection moves to the next message, which shows
// (the server marks it read).
TEST_F(ImapMailWindow, GetMsgWorksAgainAndADeleteMovesOn) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  ASSERT_TRUE(server_.Start()) << server_.error() << " (install dovecot-imapd: scripts/setup)";
  ASSERT_TRUE(server_.Save(
      "INBOX", Message("Bob <bob@example.org>", "alpha", "Mon, 2 Jan 2006 10:00:00 +0000", "first body\r\n")));
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << cvtest::ImapProfilePrefs(home_.path(), host, obscured);
  free(obscured);

  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = cvtest::StartMailProgram(&run, kProgram, xvfb.display(), home_.path(), &display);
  ASSERT_NE(window, static_cast<Window>(None)) << run.Output();
  Panes panes;
  auto lines = [&] {
    std::vector<std::pair<int, int>> kept;
    if (!FindPanes(display, window, &panes)) return kept;
    for (const auto& band : cvtest::TextBands(display, panes.messages, 30, panes.messages.width / 4, 1))
      if (band.second - band.first >= 3) kept.push_back(band);
    return kept;
  };
  std::vector<std::pair<int, int>> listed;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (listed = lines()).size() == 2; }, 60000))
      << listed.size() << " lines; " << run.Output();
  std::string inbox;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (inbox = Oracle("INBOX")) == "1 alpha 1\n"; }, 60000))
      << inbox << run.Output();
  // The toolbar's buttons from the left: Get Msg first, ..., Delete, Stop.
  auto button = [&](bool getMsg) {
    std::vector<cvtest::WindowArea> all, buttons;
    cvtest::ViewableAreas(display, panes.toolbar.window, &all);
    for (const cvtest::WindowArea& b : all)
      if (b.window != panes.toolbar.window && b.width >= 16 && b.height >= 16) buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return a.rootX < b.rootX; });
    ASSERT_GE(buttons.size(), 3u) << "no toolbar buttons";
    const cvtest::WindowArea& b = getMsg ? buttons.front() : buttons[buttons.size() - 2];
    ClickAt(display, b.rootX + b.width / 2, b.rootY + b.height / 2);
  };
  auto getMsg = [&] { button(true); };
  const char* subjects[] = {"beta", "gamma"};
  const char* dates[] = {"Tue, 3 Jan 2006 10:00:00 +0000", "Wed, 4 Jan 2006 10:00:00 +0000"};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(server_.Save("INBOX", Message("Amy <amy@example.org>", subjects[i], dates[i], "more\r\n")));
    getMsg();
    EXPECT_TRUE(cvtest::WaitUntil([&] { return (listed = lines()).size() == 3 + i; }, 60000))
        << "Get Msg #" << i + 1 << ": " << listed.size() << " lines; " << run.Output();
    ASSERT_EQ(listed.size(), 3 + i);
  }

  // alpha, the first line, is shown; Delete marks it deleted there and the
  // next line, beta, is shown.
  ClickAt(display, panes.messages.rootX + 60, panes.messages.rootY + (listed[1].first + listed[1].second) / 2);
  const std::vector<bool> before = cvtest::InkPicture(display, panes.messages.window, 0, listed[1].first,
                                                      panes.messages.width / 2, listed[1].second - listed[1].first + 1);
  button(false);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        inbox = server_.Oracle(
            "m.select('INBOX', readonly=True)\n"
            "typ, d = m.fetch('1:*', '(FLAGS)')\n"
            "for line in d:\n"
            "    print(int(b'\\\\Deleted' in line), int(b'\\\\Seen' in line))\n");
        return inbox == "1 1\n0 0\n0 0\n" || inbox == "1 1\n0 1\n0 0\n";
      },
      60000))
      << inbox << run.Output();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Oracle("INBOX") == "1 alpha 1\n2 beta 1\n3 gamma 0\n"; }, 60000))
      << Oracle("INBOX") << run.Output();
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        return cvtest::InkPicture(display, panes.messages.window, 0, listed[1].first, panes.messages.width / 2,
                                  listed[1].second - listed[1].first + 1) != before;
      },
      30000))
      << "the deleted line looks as before";
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  EXPECT_NE(run.Wait(20000), -1);
}

TEST_F(ImapMailWindow, TheInboxAndASubfolderListTheirMessagesAndAClickShowsOne) { Session(kNothing); }

TEST_F(ImapMailWindow, HeadingClicksSortBySenderAndDateTwiceReverses) { Session(kHeadings); }

// A message paints no background of its own and its icons are painted
// through the shared backing pixmap: nothing of the message shown before
// may come back from it under the next one.
TEST_F(ImapMailWindow, AMessageShownAgainLooksAsItDidFirst) { Session(kRepaint); }

}  // namespace
