// The editor in the real program under its own Xvfb, driven as a user
// drives it: menus opened by a click and items chosen by their mnemonics, text typed into the
// field under the pointer, answers by Return. What the windows hold is read
// from outside through the resource-editor protocol; what the program did
// is read from the files it wrote and from the servers it talked to.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"
#include "xeditor/tests/program/editres.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const std::string kProgram = CV_CORVANIS;

// Bytes no text conversion leaves alone.
std::string Binary(char seed, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((seed * 31 + i * 7) & 0xFF);
  s[3] = '\n';
  s[10] = '\r';
  return s;
}

class EditorProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new cvtest::Xvfb;
    if (!xvfb_->Start("1280x1024x24")) {
      delete xvfb_;
      xvfb_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(xvfb_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    options_.display = xvfb_->display();
    options_.home = home_.path();
    mkdir((home_ / ".corvanis").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                                << "user_pref(\"taskbar.floating\", false);\n";
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    editres_ = std::make_unique<cvtest::Editres>(display_);
  }
  void TearDown() override {
    if (run_.Running()) {
      run_.Signal(SIGTERM);
      run_.Wait(10000);
    }
    editres_.reset();
    if (display_) XCloseDisplay(display_);
  }

  // A page with two pictures in the editor, File > Publish..., the
  // location typed into the dialog's field, Return.
  void PublishTwoPictures(const std::string& location);
  // Opens the page for editing and waits for its window with the title.
  void StartEditing(const std::string& page, const std::string& title) {
    ASSERT_TRUE(run_.Start({kProgram, "-edit", page}, options_, home_ / "log"));
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (editor_ = TopLevel("Editor")) != None || !run_.Running(); }, 30000))
        << run_.Output();
    ASSERT_NE(editor_, None) << run_.Output();
    ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(editor_) == "Corvanis Pagesmith: " + title; }, 20000))
        << Title(editor_);
    WaitForTheLoadsEnd();
    Focus(editor_);
  }
  // The editor refuses keys and clicks until the page's load has ended,
  // and it draws the caret as the load ends: the page's text may be drawn
  // long before. A picture drawn after that may cover the caret: an
  // exposure now and then, as any window moved over the page makes, has
  // the program draw it again.
  void WaitForTheLoadsEnd() {
    int polls = 0;
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          Window view = Innermost(editor_);
          if (CaretDrawn(view)) return true;
          if (++polls % 50 == 0 && view != None) {
            XClearArea(display_, view, 0, 0, 0, 0, True);
            XFlush(display_);
          }
          return false;
        },
        30000))
        << "no caret in the page" << run_.Output();
  }
  // Whether the caret is drawn in the view: a stem at least 10 pixels
  // high, with a bar of 5 pixels across each end.
  bool CaretDrawn(Window view) {
    XWindowAttributes a;
    if (view == None || !XGetWindowAttributes(display_, view, &a)) return false;
    XImage* image = XGetImage(display_, view, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    auto ink = [&](int x, int y) { return (XGetPixel(image, x, y) & 0xFFFFFF) == 0; };
    auto bar = [&](int x, int y) {
      for (int dx = -2; dx <= 2; ++dx)
        if (!ink(x + dx, y)) return false;
      return true;
    };
    bool found = false;
    // Clear of the view's edges, which may be drawn dark.
    for (int x = 6; x < a.width - 6 && !found; ++x)
      for (int y = 4; y < a.height - 4 && !found; ++y) {
        if (!ink(x, y)) continue;
        int end = y;
        while (end + 1 < a.height - 4 && ink(x, end + 1)) ++end;
        found = end - y + 1 >= 10 && bar(x, y) && bar(x, end);
        y = end;
      }
    XDestroyImage(image);
    return found;
  }

  std::string Title(Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }
  // The viewable top-level window whose class hint has the name, or None.
  Window TopLevel(const std::string& wanted) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetClassHint(display_, kids[i], &hint)) {
          if (hint.res_name && hint.res_name == wanted && XGetWindowAttributes(display_, kids[i], &a) &&
              a.map_state == IsViewable)
            found = kids[i];
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    return found;
  }
  // Top-level windows that bypass the window manager (menus) on screen.
  int ShownPopups() {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    int shown = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.width > 5)
          ++shown;
      }
      if (kids) XFree(kids);
    }
    return shown;
  }
  // The left edge of the pulldown on screen, or -1.
  int PopupLeft() {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    int left = -1;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.width > 5 && a.x >= 0)
          left = a.x;
      }
      if (kids) XFree(kids);
    }
    return left;
  }
  // The editor windows on screen.
  int Editors() {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    int count = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (!XGetClassHint(display_, kids[i], &hint)) continue;
        if (hint.res_name && std::string(hint.res_name) == "Editor" && XGetWindowAttributes(display_, kids[i], &a) &&
            a.map_state == IsViewable)
          ++count;
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      if (kids) XFree(kids);
    }
    return count;
  }
  Window WaitTopLevel(const std::string& name, int timeoutMs = 20000) {
    Window w = None;
    cvtest::WaitUntil([&] { return (w = TopLevel(name)) != None || !run_.Running(); }, timeoutMs);
    return w;
  }

  // The editor's page, or None.
  Window PageView() {
    auto tree = Widgets();
    const auto* node = Find(tree, "Editor", "editorDrawingArea");
    return node && node->window > 2 ? node->window : None;
  }
  void Origin(Window w, int* x, int* y) {
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, x, y, &child);
  }
  void Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }
  // Clicks into a window near its left edge, at half its height.
  void ClickInto(Window w) {
    int x = 0, y = 0;
    Origin(w, &x, &y);
    XWindowAttributes a;
    XGetWindowAttributes(display_, w, &a);
    Click(x + 4, y + a.height / 2);
  }
  // Without a window manager nothing gives a new window the keys: the
  // click a user would make does for the editor's page, which takes the
  // focus itself; a dialog gets it as a click-to-focus window manager
  // gives it.
  void Focus(Window w) {
    auto focused = [&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(display_, &focus, &revert);
      return focus == w;
    };
    int x = 0, y = 0;
    Origin(w, &x, &y);
    XWindowAttributes a;
    XGetWindowAttributes(display_, w, &a);
    for (int tries = 0; tries < 5 && !focused(); ++tries) {
      Click(x + a.width / 2, y + a.height / 2);
      cvtest::WaitUntil(focused, 3000);
    }
  }
  void FocusDialog(Window w) {
    XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  void Key(KeySym sym, KeySym modifier = NoSymbol) {
    KeyCode m = modifier != NoSymbol ? XKeysymToKeycode(display_, modifier) : 0;
    KeyCode k = XKeysymToKeycode(display_, sym);
    if (m) XTestFakeKeyEvent(display_, m, True, 0);
    XTestFakeKeyEvent(display_, k, True, 0);
    XTestFakeKeyEvent(display_, k, False, 0);
    if (m) XTestFakeKeyEvent(display_, m, False, 0);
    XSync(display_, False);
  }
  void Type(const std::string& text) {
    static const struct {
      char ch;
      const char* name;
    } named[] = {{' ', "space"}, {'.', "period"}, {':', "colon"}, {'/', "slash"}, {'-', "minus"}, {'_', "underscore"}};
    for (char ch : text) {
      std::string name(1, ch);
      for (const auto& n : named)
        if (n.ch == ch) name = n.name;
      KeySym sym = XStringToKeysym(name.c_str());
      KeyCode code = XKeysymToKeycode(display_, sym);
      bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      Key(sym, shifted ? XK_Shift_L : NoSymbol);
    }
  }
  // The left edges of the menubar's titles, in order. A pulldown has no
  // name an outside client can read, the resource-editor protocol cannot
  // place a gadget of a 64-bit program, and the arrow keys and F10 are the
  // page's own: a pulldown comes up at its title's left edge, so clicks
  // along the bar find each title once.
  const std::vector<int>& MenuTitles() {
    if (!titles_.empty()) return titles_;
    auto tree = Widgets();
    const auto* bar = Find(tree, "Editor", "menuBar");
    if (!bar || bar->window <= 2) return titles_;
    int x = 0, y = 0;
    Origin(bar->window, &x, &y);
    XWindowAttributes a;
    XGetWindowAttributes(display_, bar->window, &a);
    // One click at a time, each menu taken down before the next: a loaded
    // machine may show a pulldown late, and a click on a posted menu's
    // title would take it down.
    for (int cx = x + 4; cx < x + a.width / 2 && titles_.size() < 6; cx += 8) {
      Click(cx, y + a.height / 2);
      int left = -1;
      cvtest::WaitUntil([&] { return (left = PopupLeft()) >= 0; }, 3000);
      if (left >= 0 && (titles_.empty() || left > titles_.back())) titles_.push_back(left);
      for (int tries = 0; tries < 3 && PopupLeft() >= 0; ++tries) {
        Key(XK_Escape);
        cvtest::WaitUntil([&] { return PopupLeft() < 0; }, 2000);
      }
    }
    return titles_;
  }
  // Opens the menubar's menu at index (File is 0) by a click on its title
  // and activates the item of the mnemonic.
  void MenuItem(int menu, KeySym mnemonic) {
    OpenMenu(menu);
    Key(mnemonic);
  }
  void OpenMenu(int menu) {
    const auto& titles = MenuTitles();
    ASSERT_GT(titles.size(), static_cast<size_t>(menu));
    auto tree = Widgets();
    const auto* bar = Find(tree, "Editor", "menuBar");
    ASSERT_NE(bar, nullptr);
    int x = 0, y = 0;
    Origin(bar->window, &x, &y);
    XWindowAttributes a;
    XGetWindowAttributes(display_, bar->window, &a);
    int before = ShownPopups();
    Click(titles[menu] + 6, y + a.height / 2);
    ASSERT_TRUE(cvtest::WaitUntil([&] { return ShownPopups() > before; }, 10000));
  }

  // The innermost window under the middle of w, from the server's window
  // tree alone: for the editor, its page, where Focus clicks.
  Window Innermost(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return None;
    Window at = w, child = None;
    int cx = a.width / 2, cy = a.height / 2;
    while (XTranslateCoordinates(display_, at, at, cx, cy, &cx, &cy, &child) && child != None) {
      int nx = 0, ny = 0;
      Window ignored;
      XTranslateCoordinates(display_, at, child, cx, cy, &nx, &ny, &ignored);
      at = child;
      cx = nx;
      cy = ny;
    }
    return at;
  }
  // The width of the page's first line of ink (text, and the caret beside
  // it), 0 before anything is drawn.
  int FirstLineWidth(Window view) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, view, &a)) return 0;
    XImage* image = XGetImage(display_, view, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    int left = a.width, right = -1, top = -1;
    // Clear of the view's edges, which may be drawn dark.
    for (int y = 4; y < a.height - 4; ++y) {
      bool ink = false;
      for (int x = 4; x < a.width - 4; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) {
          ink = true;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      if (ink && top < 0) top = y;
      if (!ink && top >= 0) break;
    }
    XDestroyImage(image);
    return right < left ? 0 : right - left + 1;
  }

  // The program's widgets, read from its editor window.
  std::vector<cvtest::Editres::Node> Widgets() {
    std::vector<cvtest::Editres::Node> tree;
    EXPECT_TRUE(editres_->Tree(editor_, &tree)) << editres_->error();
    return tree;
  }
  // The first widget called name below the first widget called under.
  static const cvtest::Editres::Node* Find(const std::vector<cvtest::Editres::Node>& tree, const std::string& under,
                                           const std::string& name) {
    const cvtest::Editres::Node* parent = nullptr;
    for (const auto& n : tree) {
      if (!parent && n.name == under) parent = &n;
      if (parent && n.name == name && n.path.size() > parent->path.size() &&
          std::equal(parent->path.begin(), parent->path.end(), n.path.begin()))
        return &n;
    }
    return nullptr;
  }

  static inline cvtest::Xvfb* xvfb_ = nullptr;
  cvtest::TempDir home_{"cv-edprog"};
  cvtest::ProgramRun::Options options_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
  Window editor_ = None;
  std::unique_ptr<cvtest::Editres> editres_;
  std::vector<int> titles_;
};

void EditorProgram::PublishTwoPictures(const std::string& location) {
  cvtest::WriteFile(home_ / "a.gif", Binary('a', 300));
  cvtest::WriteFile(home_ / "b.gif", Binary('b', 5000));
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page,
                    "<html><head><title>Two pictures</title></head><body><p>One <img src=\"a.gif\"> two "
                    "<img src=\"b.gif\"></p></body></html>\n");
  StartEditing(page, "Two pictures");

  MenuItem(0, XK_u);
  Window dialog = WaitTopLevel("publishFilesDialog_popup");
  ASSERT_NE(dialog, None) << run_.Output();
  EXPECT_EQ(Title(dialog), "Corvanis: Publish Files");
  auto tree = Widgets();
  const auto* field = Find(tree, "publishDrop", "Text");
  ASSERT_NE(field, nullptr);
  ASSERT_GT(field->window, 2u);
  FocusDialog(dialog);
  ClickInto(field->window);
  Key(XK_End);
  Key(XK_Home, XK_Shift_L);
  Type(location);
  Key(XK_Return);
}

// File > Publish..., the location typed into the dialog's field, Return:
// the page and its two pictures arrive on the server byte for byte, the
// page pointing at them by their bare names.
TEST_F(EditorProgram, APageWithTwoImagesPublishedThroughTheDialogArrivesIntact) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location / { dav_methods PUT; create_full_put_path on; }"})) << nginx.error();
  const std::string a = Binary('a', 300), b = Binary('b', 5000);
  PublishTwoPictures(nginx.url() + "/site/page.html");
  if (HasFatalFailure()) return;

  auto arrived = [&](const std::string& name, const std::string& want) {
    return cvtest::WaitUntil([&] { return cvtest::ReadFile(nginx.root() + "/site/" + name) == want; }, 30000);
  };
  EXPECT_TRUE(arrived("a.gif", a));
  EXPECT_TRUE(arrived("b.gif", b));
  std::string html;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return (html = cvtest::ReadFile(nginx.root() + "/site/page.html")).find("</html>") != std::string::npos; },
      30000))
      << run_.Output();
  EXPECT_NE(html.find("SRC=\"a.gif\""), std::string::npos) << html;
  EXPECT_NE(html.find("SRC=\"b.gif\""), std::string::npos) << html;
  EXPECT_NE(html.find("<title>Two pictures</title>"), std::string::npos) << html;
  // The local files are left as they were.
  EXPECT_EQ(cvtest::ReadFile(home_ / "a.gif"), a);
  // The upload went through the editor's own upload dialog.
  EXPECT_EQ(run_.Output().find("FE_OpenTransferDialog"), std::string::npos) << run_.Output();
}

// A server that refuses the upload: its answer is not read into the page
// being edited (the program fell over on it), and the user is told.
TEST_F(EditorProgram, APublishTheServerRefusesIsReportedAndLeavesThePageBeingEdited) {
  cvtest::Nginx nginx;
  const std::string log = nginx.dir() + "/put.log";
  ASSERT_TRUE(nginx.Start({"access_log " + log + "; location / { }"})) << nginx.error();
  PublishTwoPictures(nginx.url() + "/site/page.html");
  if (HasFatalFailure()) return;
  // The answer has gone out once the server logged it.
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(log).find("\"PUT ") != std::string::npos; }, 30000));
  // Two questions the program answers from its loop: the answer, already
  // in its socket, has been read by then.
  for (int i = 0; i < 2; ++i) {
    auto tree = Widgets();
    EXPECT_NE(Find(tree, "Editor", "editorDrawingArea"), nullptr);
  }
  EXPECT_TRUE(run_.Running()) << run_.Output();
  EXPECT_EQ(Title(editor_), "Corvanis Pagesmith: Two pictures");
  EXPECT_EQ(Editors(), 1);
  Window alert = WaitTopLevel("error_popup", 30000);
  ASSERT_NE(alert, None) << run_.Output();
  EXPECT_EQ(Title(alert), "Corvanis: Error");
  FocusDialog(alert);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel("error_popup") == None; }, 20000));
  EXPECT_TRUE(run_.Running()) << run_.Output();
}

// Two pages for editing, the second from a port nothing listens on: its
// alert shows over its window, which goes once the alert is answered,
// asking nothing; the first window and the program stay.
TEST_F(EditorProgram, APageThatFailsToLoadShowsItsAlertAndThenItsWindowGoes) {
  const std::string page = home_ / "good.html";
  cvtest::WriteFile(page, "<html><head><title>Good</title></head><body><p>fine</p></body></html>\n");
  const std::string bad = "http://127.0.0.1:" + std::to_string(cvtest::FreePort()) + "/x.html";
  ASSERT_TRUE(run_.Start({kProgram, "-edit", page, bad}, options_, home_ / "log"));
  Window alert = WaitTopLevel("error_popup", 30000);
  ASSERT_NE(alert, None) << run_.Output();
  EXPECT_EQ(Editors(), 2) << "the window goes after the alert, not before it";
  FocusDialog(alert);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Editors() == 1 || !run_.Running(); }, 20000)) << run_.Output();
  EXPECT_TRUE(run_.Running()) << run_.Output();
  EXPECT_EQ(Editors(), 1);
  EXPECT_EQ(TopLevel("saveFile_popup"), None);
  EXPECT_EQ(TopLevel("error_popup"), None);
}

// With autosave on, a page saved before and changed since is saved when the
// program is told to end, with nobody asked.
TEST_F(EditorProgram, AutosaveWritesTheChangedPageWhenTheProgramEnds) {
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"editor.auto_save\", true);\n"
      << "user_pref(\"editor.auto_save_delay\", 30);\n";
  const std::string page = home_ / "kept.html";
  cvtest::WriteFile(page, "<html><head><title>Kept</title></head><body><p>old</p></body></html>\n");
  StartEditing(page, "Kept");
  // The page is read from the screen, not asked of the program: the program
  // then runs nothing for the test, and the leak check at its end sees only
  // its own work.
  Window view = Innermost(editor_);
  ASSERT_NE(view, None);
  int width = 0;
  // The line's text, wider than a caret alone.
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (width = FirstLineWidth(view)) >= 12; }, 20000)) << run_.Output();
  // Each letter is on the page, the page changed, before the next key and
  // before the program is told to end. Wide letters: the caret, drawn or
  // not at either end of the line, moves an edge by at most 3 pixels.
  for (char letter : std::string("mw")) {
    int before = width;
    Type(std::string(1, letter));
    EXPECT_TRUE(cvtest::WaitUntil([&] { return (width = FirstLineWidth(view)) >= before + 6; }, 20000))
        << letter << ": " << before << " -> " << width;
  }
  run_.Signal(SIGTERM);
  EXPECT_EQ(run_.Wait(30000), 0) << run_.Output();
  EXPECT_NE(cvtest::ReadFile(page).find("mw"), std::string::npos) << cvtest::ReadFile(page) << run_.Output();
}

// In a UTF-8 locale the keyboard gives "é" as two bytes; typed into a
// Latin-1 page it is the page's one letter, which a Latin-1 page is saved
// with as its named entity.
TEST_F(EditorProgram, ALetterTypedInAUtf8LocaleIsSavedInThePagesCharset) {
  options_.env.push_back("LC_ALL=C.UTF-8");
  // A spare key of the server gives the letter.
  int low = 0, high = 0;
  XDisplayKeycodes(display_, &low, &high);
  KeyCode spare = 0;
  for (int code = high; code >= low && !spare; --code) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(code), 1, &per);
    bool empty = true;
    for (int i = 0; syms && i < per; ++i) empty = empty && syms[i] == NoSymbol;
    if (syms) XFree(syms);
    if (empty) spare = static_cast<KeyCode>(code);
  }
  ASSERT_NE(spare, 0);
  KeySym eacute[] = {XK_eacute, XK_eacute};
  XChangeKeyboardMapping(display_, spare, 2, eacute, 1);
  XSync(display_, False);
  const std::string page = home_ / "latin.html";
  cvtest::WriteFile(page,
                    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                    "<title>Latin</title></head><body><p>caf</p></body></html>\n");
  StartEditing(page, "Latin");
  Key(XK_End, XK_Control_L);
  XTestFakeKeyEvent(display_, spare, True, 0);
  XTestFakeKeyEvent(display_, spare, False, 0);
  XSync(display_, False);
  std::string saved;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        Key(XK_s, XK_Alt_L);
        return cvtest::WaitUntil(
            [&] { return (saved = cvtest::ReadFile(page)).find("caf&eacute;") != std::string::npos; }, 2000);
      },
      30000))
      << saved << run_.Output();
  EXPECT_EQ(saved.find("Atilde"), std::string::npos) << saved;
  KeySym none[] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(display_, spare, 2, none, 1);
  XSync(display_, False);
}

// The formatting toolbar by the pointer: the alignment pulldown's centre
// entry centres the caret's paragraph (the saved page says so); the colour
// swatch opens its picker, and a click on the page outside it only closes
// it.
TEST_F(EditorProgram, TheToolbarCentresTheParagraphAndItsColourPickerClosesOnAClickOutside) {
  const std::string page = home_ / "align.html";
  cvtest::WriteFile(page, "<html><head><title>Align</title></head><body><p>middle</p></body></html>\n");
  StartEditing(page, "Align");
  // Wide enough for the whole toolbar on one row.
  XResizeWindow(display_, editor_, 1100, 700);
  XSync(display_, False);
  XWindowAttributes wide;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        usleep(50000);
        return XGetWindowAttributes(display_, editor_, &wide) && wide.width == 1100;
      },
      10000));
  usleep(500000);
  auto tree = Widgets();
  const auto* align = Find(tree, "editorFormattingToolbar", "setAlignmentStyle");
  const auto* swatch = Find(tree, "setFontColor", "label");
  const auto* area = Find(tree, "Editor", "editorDrawingArea");
  ASSERT_NE(align, nullptr);
  ASSERT_NE(swatch, nullptr);
  ASSERT_NE(area, nullptr);
  ASSERT_GT(align->window, 2u);
  ASSERT_GT(swatch->window, 2u);
  EXPECT_NE(Find(tree, "editorFormattingToolbar", "setFontFace"), nullptr);

  // Pressed on the button, which brings the pulldown up.
  int before = ShownPopups();
  int ax = 0, ay = 0;
  Origin(align->window, &ax, &ay);
  XTestFakeMotionEvent(display_, -1, ax + 6, ay + 6, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XSync(display_, False);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return ShownPopups() > before; }, 10000)) << run_.Output();
  // The pulldown's second entry of three.
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  int mx = -1, my = -1, mh = 0;
  XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    // The pulldown of three pictures, not a tip.
    if (XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
        a.width > 5 && a.height > mh)
      mx = a.x, my = a.y, mh = a.height;
  }
  if (kids) XFree(kids);
  ASSERT_GE(mx, 0);
  // Let go on the button, the pulldown stays; then a click on the entry.
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
  usleep(200000);
  Click(mx + 10, my + mh / 2);
  std::string saved;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        Key(XK_s, XK_Alt_L);
        return cvtest::WaitUntil([&] { return (saved = cvtest::ReadFile(page)).find("center") != std::string::npos; },
                                 2000);
      },
      30000))
      << saved << run_.Output();

  // The picker: the tall pulldown under the swatch.
  int sx = 0, sy = 0;
  Origin(swatch->window, &sx, &sy);
  auto pickerUp = [&] {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    bool up = false;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.height > 100 && a.y > sy && a.x <= sx + 4)
          up = true;
      }
      if (kids) XFree(kids);
    }
    return up;
  };
  ClickInto(swatch->window);
  ASSERT_TRUE(cvtest::WaitUntil(pickerUp, 10000)) << run_.Output();
  ClickInto(area->window);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !pickerUp(); }, 10000));
  EXPECT_TRUE(run_.Running());
}

// A red picture as a GIF: 128 colours, every code 8 bits wide (a clear code
// before the table would need wider ones).
std::string RedGif(int width, int height) {
  std::string g = "GIF89a";
  auto le16 = [&](int v) {
    g += static_cast<char>(v & 0xFF);
    g += static_cast<char>((v >> 8) & 0xFF);
  };
  le16(width);
  le16(height);
  g += static_cast<char>(0xF6);
  g += '\0';
  g += '\0';
  for (int i = 0; i < 128; ++i) g += i == 1 ? std::string("\xFF\x00\x00", 3) : std::string(3, '\0');
  g += ',';
  le16(0);
  le16(0);
  le16(width);
  le16(height);
  g += '\0';
  g += static_cast<char>(7);
  std::string codes;
  int sinceClear = 0;
  for (int i = 0; i < width * height; ++i) {
    if (sinceClear == 0) codes += static_cast<char>(0x80);
    codes += static_cast<char>(1);
    if (++sinceClear == 120) sinceClear = 0;
  }
  codes += static_cast<char>(0x81);
  for (size_t at = 0; at < codes.size(); at += 255) {
    std::string block = codes.substr(at, 255);
    g += static_cast<char>(block.size());
    g += block;
  }
  g += '\0';
  g += ';';
  return g;
}

}  // namespace

namespace {

// The widget classes whose text the user reads off the widget itself.
bool ShowsALabel(const std::string& cls) {
  static const char* const classes[] = {
      "XmLabel",        "XmLabelGadget",        "XmPushButton",    "XmPushButtonGadget",
      "XmToggleButton", "XmToggleButtonGadget", "XmCascadeButton", "XmCascadeButtonGadget"};
  for (const char* c : classes)
    if (cls == c) return true;
  return false;
}
// The boxes' own buttons, the selection box's hidden labels and the few
// labels whose text is the same word as their name.
bool SameWordByDesign(const std::string& name) {
  static const char* const words[] = {"OK",        "Cancel", "Apply", "Help",   "Items",
                                      "Selection", "pixels", "above", "minutes"};
  for (const char* w : words)
    if (name == w) return true;
  return false;
}

struct MenuDialog {
  const char* what;
  int menu;                       // in the menubar, File first
  std::vector<KeySym> mnemonics;  // a cascade's first, then the item's
  const char* shell;
  const char* title;
};

}  // namespace

// Each of the editor's main dialogs, opened from its menu as a user opens
// it, shows under its own title with its labels, and Escape takes it down.
TEST_F(EditorProgram, EveryMainDialogOpensFromItsMenuWithItsLabels) {
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page, "<html><head><title>Dialogs</title></head><body><p>Some words.</p></body></html>\n");
  StartEditing(page, "Dialogs");
  const MenuDialog dialogs[] = {
      {"File > Publish...", 0, {XK_u}, "publishFilesDialog_popup", "Corvanis: Publish Files"},
      {"Insert > Link...", 3, {XK_l}, "textPropertiesDialog_popup", "Corvanis: Properties"},
      {"Insert > Target...", 3, {XK_t}, "targetPropertiesDialog_popup", "Corvanis: Target Properties"},
      {"Insert > Image...", 3, {XK_i}, "imagePropertiesDialog_popup", "Corvanis: Properties"},
      {"Insert > Table > Table...", 3, {XK_e, XK_t}, "tableCreateDialog_popup", "Corvanis: New Table Properties"},
      {"Insert > HTML Tag...", 3, {XK_h}, "htmlPropertiesDialog_popup", "Corvanis: HTML Tag"},
      {"Format > Text Color...", 4, {XK_c}, "setColors_popup", "Corvanis: Set Colors"},
      {"Format > Page Colors and Properties",
       4,
       {XK_g},
       "documentPropertiesDialog_popup",
       "Corvanis: Document Properties"},
  };
  for (const MenuDialog& d : dialogs) {
    SCOPED_TRACE(d.what);
    Focus(editor_);
    int menus = ShownPopups();
    MenuItem(d.menu, d.mnemonics[0]);
    for (size_t k = 1; k < d.mnemonics.size(); ++k) {
      // A cascade's submenu comes up over its menu first.
      ASSERT_TRUE(cvtest::WaitUntil([&] { return ShownPopups() > menus + static_cast<int>(k); }, 10000));
      Key(d.mnemonics[k]);
    }
    Window shell = WaitTopLevel(d.shell);
    ASSERT_NE(shell, None) << run_.Output();
    EXPECT_EQ(Title(shell), d.title);

    // The dialog's own widgets, with the labels in the fallback resources
    // (their texts cannot be read from outside: the protocol's 32-bit
    // widget ids name no widget of a 64-bit program; the in-process label
    // walk reads them).
    auto tree = Widgets();
    const cvtest::Editres::Node* top = nullptr;
    for (const auto& n : tree)
      if (n.name + "_popup" == d.shell) top = &n;
    ASSERT_NE(top, nullptr);
    int labels = 0;
    for (const auto& n : tree)
      if (n.path.size() > top->path.size() && std::equal(top->path.begin(), top->path.end(), n.path.begin()) &&
          ShowsALabel(n.cls) && !SameWordByDesign(n.name))
        ++labels;
    EXPECT_GT(labels, 0);

    // Escape is Cancel: the dialog goes and the window takes keys again.
    FocusDialog(shell);
    Key(XK_Escape);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel(d.shell) == None; }, 10000));
  }
}

// File > New > Page From Template... without a template set asks whether
// to set one; OK opens the editor preferences where it is entered.
TEST_F(EditorProgram, PageFromTemplateWithoutATemplateOffersThePreferences) {
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page, "<html><head><title>Template</title></head><body><p>x</p></body></html>\n");
  StartEditing(page, "Template");
  // The New cascade's submenu comes up over the File menu.
  int menus = ShownPopups();
  MenuItem(0, XK_n);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return ShownPopups() > menus + 1; }, 10000));
  Key(XK_t);
  Window question = WaitTopLevel("question_popup");
  ASSERT_NE(question, None) << run_.Output();
  EXPECT_EQ(Title(question), "Corvanis: Question");
  FocusDialog(question);
  Key(XK_Return);
  Window prefs = WaitTopLevel("editorPreferencesDialog_popup");
  ASSERT_NE(prefs, None) << run_.Output();
  EXPECT_EQ(Title(prefs), "Corvanis: Editor Preferences");
  auto tree = Widgets();
  EXPECT_NE(Find(tree, "editorPreferencesDialog", "templateText"), nullptr);
  FocusDialog(prefs);
  Key(XK_Escape);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel("editorPreferencesDialog_popup") == None; }, 10000));
}

// A picture dragged by its right edge from 100 to 150 pixels and saved:
// the page gives it its new width (the height stays).
TEST_F(EditorProgram, AnImageDraggedByItsRightEdgeIsSavedWiderAndAsHighAsBefore) {
  cvtest::WriteFile(home_ / "a.gif", RedGif(100, 50));
  std::string page = home_ / "page.html";
  cvtest::WriteFile(
      page, "<html><head><title>Resize</title></head><body><img src=\"a.gif\" width=100 height=50></body></html>\n");
  StartEditing(page, "Resize");

  // The page's view.
  auto tree = Widgets();
  const auto* node = Find(tree, "Editor", "editorDrawingArea");
  ASSERT_NE(node, nullptr);
  Window view = node->window > 2 ? node->window : None;
  ASSERT_NE(view, None);
  // Where a red block about width pixels wide is drawn: the extent of its
  // red, since the caret beside the picture stands over its first or last
  // columns and cuts each row's red in two.
  int left = -1, top = -1;
  auto found = [&](int width) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, view, &a);
    XImage* image = XGetImage(display_, view, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    left = top = -1;
    int right = -1;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0xFF0000) {
          if (top < 0) top = y;
          if (left < 0 || x < left) left = x;
          right = std::max(right, x);
        }
    XDestroyImage(image);
    if (top >= 0 && (right - left + 1 < width - 4 || right - left + 1 > width)) top = -1;
    return top >= 0;
  };
  // On a loaded machine the page may still settle under the first drag, as
  // a user sees; the user then drags again.
  bool resized = false;
  for (int attempt = 0; attempt < 3 && !resized; ++attempt) {
    ASSERT_TRUE(cvtest::WaitUntil([&] { return found(100); }, 20000)) << run_.Output();
    int ox = 0, oy = 0;
    Origin(view, &ox, &oy);
    const int y = oy + top + 25;
    // A press soon after the click that gave the focus would be a double
    // click (the image's dialog): the user's pause, past the toolkit's
    // double-click time (200 ms; the program sets none).
    usleep(700 * 1000);
    XTestFakeMotionEvent(display_, -1, ox + left + 98, y, 0);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XSync(display_, False);
    // The hand moves once the program has the press (a round trip through
    // its event loop): pointer motion sent before it took the press can
    // arrive as none at all.
    Widgets();
    // The right edge follows the pointer to 150 pixels from the left one.
    for (int step = 1; step <= 13; ++step) {
      XTestFakeMotionEvent(display_, -1, ox + left + 98 + 4 * step, y, 0);
      XSync(display_, False);
    }
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
    resized = cvtest::WaitUntil([&] { return found(150); }, 5000);
  }
  EXPECT_TRUE(resized) << run_.Output();
  Key(XK_s, XK_Alt_L);
  std::string saved;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return (saved = lower(cvtest::ReadFile(page))).find("width=150") != std::string::npos; }, 20000))
      << saved << run_.Output();
  EXPECT_NE(saved.find("height=50"), std::string::npos) << saved;
}

// A double click on a picture opens its Image dialog (the first click of
// it only puts the caret beside the picture).
TEST_F(EditorProgram, ADoubleClickOnAPictureOpensItsDialog) {
  cvtest::WriteFile(home_ / "a.gif", RedGif(100, 50));
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page,
                    "<html><head><title>Twice</title></head><body><p>x<img src=\"a.gif\" width=100 height=50> "
                    "y</p></body></html>\n");
  StartEditing(page, "Twice");
  auto tree = Widgets();
  const auto* node = Find(tree, "Editor", "editorDrawingArea");
  ASSERT_NE(node, nullptr);
  Window view = node->window > 2 ? node->window : None;
  ASSERT_NE(view, None);
  // The red block's top left corner in the view.
  int left = -1, top = -1;
  auto found = [&] {
    XWindowAttributes a;
    XGetWindowAttributes(display_, view, &a);
    XImage* image = XGetImage(display_, view, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    left = top = -1;
    for (int y = 0; y < a.height && top < 0; ++y)
      for (int x = 0; x + 60 <= a.width && top < 0; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0xFF0000 && (XGetPixel(image, x + 60, y) & 0xFFFFFF) == 0xFF0000) {
          left = x;
          top = y;
        }
    XDestroyImage(image);
    return top >= 0;
  };
  ASSERT_TRUE(cvtest::WaitUntil(found, 20000)) << run_.Output();
  int ox = 0, oy = 0;
  Origin(view, &ox, &oy);
  // Past the double-click time of the click that gave the focus; on a
  // loaded machine the user tries again.
  Window dialog = None;
  for (int attempt = 0; attempt < 3 && dialog == None; ++attempt) {
    usleep(700 * 1000);
    XTestFakeMotionEvent(display_, -1, ox + left + 40, oy + top + 25, 0);
    XSync(display_, False);
    for (int click = 0; click < 2; ++click) {
      XTestFakeButtonEvent(display_, 1, True, 0);
      XTestFakeButtonEvent(display_, 1, False, 0);
    }
    XSync(display_, False);
    dialog = WaitTopLevel("imagePropertiesDialog_popup", 8000);
  }
  ASSERT_NE(dialog, None) << run_.Output();
  // The dialog is about this picture.
  bool field = false;
  for (const auto& n : Widgets()) field = field || (n.name == "imageFile" && n.cls.find("Text") != std::string::npos);
  EXPECT_TRUE(field);
  // Cancelled as a user does; the program then ends at once.
  FocusDialog(dialog);
  Key(XK_Escape);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel("imagePropertiesDialog_popup") == None; }, 10000));
}

namespace {

// The height of the red block whose rows are about width pixels wide, or 0
// when none is drawn in the window.
int RedBlockHeight(Display* display, Window view, int width) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, view, &a)) return 0;
  XImage* image = XGetImage(display, view, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  int rows = 0;
  for (int y = 0; y < a.height; ++y) {
    int longest = 0;
    for (int x = 0; x < a.width; ++x) {
      int run = 0;
      while (x + run < a.width && (XGetPixel(image, x + run, y) & 0xFFFFFF) == 0xFF0000) ++run;
      longest = std::max(longest, run);
      x += run;
    }
    // The caret may stand over the block's last column.
    if (longest >= width - 4 && longest <= width) ++rows;
  }
  XDestroyImage(image);
  return rows;
}

// A picture whose tag gives no size is drawn at its own size once it has
// loaded, not left at the small placeholder the editor lays it out at
// first.
TEST_F(EditorProgram, APictureWithoutASizeIsShownAtItsOwnSize) {
  cvtest::WriteFile(home_ / "a.gif", RedGif(100, 50));
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page,
                    "<html><head><title>Own size</title></head><body><p>x<img src=\"a.gif\"></p></body></html>\n");
  StartEditing(page, "Own size");
  auto tree = Widgets();
  const auto* node = Find(tree, "Editor", "editorDrawingArea");
  ASSERT_NE(node, nullptr);
  Window view = node->window > 2 ? node->window : None;
  ASSERT_NE(view, None);
  int rows = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (rows = RedBlockHeight(display_, view, 100)) >= 46; }, 20000))
      << rows << " rows\n"
      << run_.Output();
  EXPECT_LE(rows, 50);
  // The relayout for the picture's size repainted the caret's line and
  // showed the caret again.
  EXPECT_TRUE(cvtest::WaitUntil([&] { return CaretDrawn(view); }, 10000));
}

}  // namespace

namespace {

// Insert > Image..., the picture's name typed, Return: the picture is
// loaded for its size first, goes in at that size and is saved with it.
TEST_F(EditorProgram, AnInsertedPictureGoesInAtItsOwnSize) {
  cvtest::WriteFile(home_ / "a.gif", RedGif(100, 50));
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page, "<html><head><title>Insert</title></head><body><p>x</p></body></html>\n");
  StartEditing(page, "Insert");
  MenuItem(3, XK_i);
  Window dialog = WaitTopLevel("imagePropertiesDialog_popup");
  ASSERT_NE(dialog, None) << run_.Output();
  auto tree = Widgets();
  const cvtest::Editres::Node* field = nullptr;
  for (const auto& n : tree)
    if (n.name == "imageFile" && n.cls.find("Text") != std::string::npos) field = &n;
  ASSERT_NE(field, nullptr);
  ASSERT_GT(field->window, 2u);
  FocusDialog(dialog);
  ClickInto(field->window);
  Type("a.gif");
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel("imagePropertiesDialog_popup") == None; }, 10000));

  auto widgets = Widgets();
  const auto* node = Find(widgets, "Editor", "editorDrawingArea");
  ASSERT_NE(node, nullptr);
  Window view = node->window > 2 ? node->window : None;
  ASSERT_NE(view, None);
  int rows = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (rows = RedBlockHeight(display_, view, 100)) >= 46; }, 20000))
      << rows << " rows\n"
      << run_.Output();
  Focus(editor_);
  Key(XK_s, XK_Alt_L);
  std::string saved;
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return (saved = cvtest::ReadFile(page)).find("a.gif") != std::string::npos; }, 20000))
      << saved << run_.Output();
  for (char& ch : saved) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(saved.find("height=50"), std::string::npos) << saved;
  EXPECT_NE(saved.find("width=100"), std::string::npos) << saved;
}

// The middle of the first line of dark pixels in the view (the page's first
// line of text with the caret beside it), once it spans minWidth pixels.
bool InkMiddle(Display* display, Window view, int minWidth, int* atX, int* atY) {
  XWindowAttributes a;
  XGetWindowAttributes(display, view, &a);
  XImage* image = XGetImage(display, view, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  int left = a.width, right = -1, top = -1, bottom = -1;
  // Clear of the view's edges, which may be drawn dark; the band of rows
  // ends at the first row without ink.
  for (int y = 4; y < a.height - 4; ++y) {
    bool ink = false;
    for (int x = 4; x < a.width - 4; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0) {
        ink = true;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    if (ink && top < 0) top = y;
    if (ink) bottom = y;
    if (!ink && top >= 0) break;
  }
  XDestroyImage(image);
  if (top < 0 || right - left < minWidth) return false;
  *atX = (left + right) / 2;
  *atY = (top + bottom) / 2;
  return true;
}

std::string Clipboard(const std::string& display) {
  std::string out;
  std::string command = "xclip -o -selection clipboard -display " + display + " 2>/dev/null";
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// Button 3 on selected text brings up the context menu over the selection:
// its Copy puts the selected words on the clipboard.
TEST_F(EditorProgram, AButtonThreePressOnTheSelectionOpensTheMenuWhoseCopyTakesIt) {
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page, "<html><head><title>Menu</title></head><body><p>alpha beta</p></body></html>\n");
  StartEditing(page, "Menu");
  auto widgets = Widgets();
  const auto* node = Find(widgets, "Editor", "editorDrawingArea");
  ASSERT_NE(node, nullptr);
  Window view = node->window > 2 ? node->window : None;
  ASSERT_NE(view, None);
  int inkX = -1, inkY = -1;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return InkMiddle(display_, view, 40, &inkX, &inkY); }, 20000)) << run_.Output();
  MenuItem(1, XK_a);
  int ox = 0, oy = 0;
  Origin(view, &ox, &oy);
  bool copied = false;
  std::string trace;
  // A loaded machine may take the first press before the menu is ready.
  for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
    int before = ShownPopups();
    XTestFakeMotionEvent(display_, -1, ox + inkX, oy + inkY, 0);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 3, True, 0);
    XTestFakeButtonEvent(display_, 3, False, 0);
    XSync(display_, False);
    if (!cvtest::WaitUntil([&] { return ShownPopups() > before; }, 8000)) {
      trace += "no menu; ";
      continue;
    }
    Key(XK_c);
    copied =
        cvtest::WaitUntil([&] { return Clipboard(xvfb_->display()).find("alpha beta") != std::string::npos; }, 8000);
    trace += copied ? "copied; " : "menu, clipboard \"" + Clipboard(xvfb_->display()) + "\"; ";
  }
  EXPECT_TRUE(copied) << "at " << inkX << "," << inkY << ": " << trace << run_.Output();
}

// View > Page Source shows the page being edited in a window of its own.
TEST_F(EditorProgram, PageSourceOpensTheEditedPageInAWindowOfItsOwn) {
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page, "<html><head><title>Source</title></head><body><p>seen</p></body></html>\n");
  StartEditing(page, "Source");
  auto others = [&] {
    std::vector<std::string> titles;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (kids[i] != editor_ && XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable &&
            !a.override_redirect) {
          std::string t = Title(kids[i]);
          if (!t.empty()) titles.push_back(t);
        }
      }
      if (kids) XFree(kids);
    }
    return titles;
  };
  MenuItem(2, XK_o);
  std::vector<std::string> titles;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        titles = others();
        return std::any_of(titles.begin(), titles.end(),
                           [](const std::string& t) { return t.find("View Document Source") != std::string::npos; });
      },
      20000))
      << (titles.empty() ? std::string("no other window") : titles[0]) << run_.Output();
}

#ifdef CV_EDITOR_PLUGIN
// A plug-in archive in the user's plug-in folder: its tools are listed
// under Tools and run on the page in the Java VM. A tool that changes the
// page and then gives up leaves the page as it was; one that succeeds
// changes it, works in the page's folder, and its change undoes in one step.
TEST_F(EditorProgram, AnInstalledPluginRunsFromTheToolsMenuAndUndoesInOneStep) {
  ASSERT_EQ(mkdir((home_ / ".corvanis/plugins").c_str(), 0700), 0);
  cvtest::WriteFile(home_ / ".corvanis/plugins/cpedtest.jar", cvtest::ReadFile(CV_EDITOR_PLUGIN));
  ASSERT_EQ(mkdir((home_ / "site").c_str(), 0700), 0);
  const std::string page = home_ / "site/page.html";
  cvtest::WriteFile(page, "<html><head><title>Loud</title></head><body><p>quiet words</p></body></html>\n");
  StartEditing(page, "Loud");
  // The pulldowns on screen, as (x, y, width, height).
  auto pulldowns = [&] {
    std::vector<std::array<int, 4>> out;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.width > 5)
          out.push_back({a.x, a.y, a.width, a.height});
      }
      if (kids) XFree(kids);
    }
    return out;
  };
  // Tools (Check Spelling, then the plug-in cascade), the cascade, and the
  // tool at its row: each menu clicked at the middle of the row wanted.
  auto tool = [&](int index, int tools) {
    auto before = pulldowns();
    // The pulldown on screen now that was not before.
    auto newest = [&](std::array<int, 4>* found) {
      for (const auto& p : pulldowns())
        if (std::find(before.begin(), before.end(), p) == before.end()) {
          *found = p;
          return true;
        }
      return false;
    };
    OpenMenu(5);
    std::array<int, 4> menu{}, cascade{};
    ASSERT_TRUE(cvtest::WaitUntil([&] { return newest(&menu); }, 10000));
    before.push_back(menu);
    Click(menu[0] + 20, menu[1] + menu[3] * 3 / 4);
    ASSERT_TRUE(cvtest::WaitUntil([&] { return newest(&cascade); }, 10000));
    Click(cascade[0] + 10, cascade[1] + cascade[3] * (2 * index + 1) / (2 * tools));
  };
  auto exists = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  };
  tool(1, 2);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return exists(home_ / "site/botched"); }, 90000)) << run_.Output();
  // The next tool starts once the first run has ended.
  bool shouted = false;
  for (int attempt = 0; attempt < 5 && !shouted; ++attempt) {
    tool(0, 2);
    shouted = cvtest::WaitUntil([&] { return exists(home_ / "site/shouted"); }, 20000);
  }
  ASSERT_TRUE(shouted) << run_.Output();
  EXPECT_NE(cvtest::ReadFile(home_ / "site/shouted").find("page.html"), std::string::npos);
  std::string saved;
  auto saves = [&](const std::string& wanted) {
    return cvtest::WaitUntil(
        [&] {
          Key(XK_s, XK_Alt_L);
          return cvtest::WaitUntil([&] { return (saved = cvtest::ReadFile(page)).find(wanted) != std::string::npos; },
                                   2000);
        },
        30000);
  };
  EXPECT_TRUE(saves("LOUD WORDS")) << saved << run_.Output();
  EXPECT_EQ(saved.find("BOTCHED"), std::string::npos) << saved;
  Key(XK_z, XK_Alt_L);
  EXPECT_TRUE(saves("quiet words")) << saved << run_.Output();
  EXPECT_EQ(saved.find("LOUD"), std::string::npos) << saved;
}
#endif

}  // namespace

namespace {

// A page never saved has no address of its own to resolve a picture's name
// against: a picture inserted by its full local path shows at once, at its
// own size, as it does in a saved page.
TEST_F(EditorProgram, APictureInsertedByItsPathIntoANewPageShowsAtOnce) {
  const std::string picture = home_ / "new.gif";
  cvtest::WriteFile(picture, RedGif(100, 50));
  ASSERT_TRUE(run_.Start({kProgram, "-edit"}, options_, home_ / "log"));
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (editor_ = TopLevel("Editor")) != None || !run_.Running(); }, 30000))
      << run_.Output();
  ASSERT_NE(editor_, None) << run_.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(editor_).find("Untitled") != std::string::npos; }, 20000))
      << Title(editor_);
  WaitForTheLoadsEnd();
  Focus(editor_);
  MenuItem(3, XK_i);
  Window dialog = WaitTopLevel("imagePropertiesDialog_popup");
  ASSERT_NE(dialog, None) << run_.Output();
  auto tree = Widgets();
  const cvtest::Editres::Node* field = nullptr;
  for (const auto& n : tree)
    if (n.name == "imageFile" && n.cls.find("Text") != std::string::npos) field = &n;
  ASSERT_NE(field, nullptr);
  ASSERT_GT(field->window, 2u);
  FocusDialog(dialog);
  ClickInto(field->window);
  Type(picture);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel("imagePropertiesDialog_popup") == None; }, 10000));

  auto widgets = Widgets();
  const auto* node = Find(widgets, "Editor", "editorDrawingArea");
  ASSERT_NE(node, nullptr);
  Window view = node->window > 2 ? node->window : None;
  ASSERT_NE(view, None);
  int rows = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (rows = RedBlockHeight(display_, view, 100)) >= 46; }, 20000))
      << rows << " rows\n"
      << run_.Output();
  EXPECT_LE(rows, 50);
}

}  // namespace

namespace {

// What the saved page holds, in lower case.
std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return text;
}

// "ab ", Bold, "cd" typed as a user types them, into an empty page and
// after a word a page holds, Bold given by its key and by its toolbar
// button: the blank stays before the bold word.
TEST_F(EditorProgram, ABlankTypedJustBeforeBoldIsKept) {
  const struct {
    const char* body;
    bool button;
    const char* expect;
  } cases[] = {
      {"", false, "ab <b>cd</b>"},
      {"", true, "ab <b>cd</b>"},
      {"<p>Hello</p>", true, "helloab <b>cd</b>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.body) + (c.button ? " toolbar button" : " Alt+B"));
    if (run_.Running()) {
      run_.Signal(SIGTERM);
      run_.Wait(10000);
    }
    titles_.clear();
    const std::string page = home_ / ("blank" + std::to_string(n++) + ".html");
    cvtest::WriteFile(page, std::string("<html><head><title>Blank</title></head><body>") + c.body + "</body></html>\n");
    StartEditing(page, "Blank");
    Key(XK_End, XK_Control_L);
    Type("ab ");
    if (c.button) {
      auto tree = Widgets();
      const cvtest::Editres::Node* bold = nullptr;
      for (const auto& w : tree)
        if (w.name == "toggleCharacterStyleBold" && w.window > 2) bold = &w;
      ASSERT_NE(bold, nullptr);
      int x = 0, y = 0;
      Origin(bold->window, &x, &y);
      XWindowAttributes a;
      XGetWindowAttributes(display_, bold->window, &a);
      Click(x + a.width / 2, y + a.height / 2);
      // The keys stay the window's, as a window manager keeps them; a click
      // into the page would move the caret.
      FocusDialog(editor_);
    } else {
      Key(XK_b, XK_Alt_L);
    }
    Type("cd");
    Key(XK_s, XK_Alt_L);
    std::string saved;
    EXPECT_TRUE(cvtest::WaitUntil(
        [&] { return (saved = Lower(cvtest::ReadFile(page))).find("cd") != std::string::npos; }, 20000))
        << saved << run_.Output();
    EXPECT_NE(saved.find(c.expect), std::string::npos) << saved;
  }
}

// A click in the page below its text puts the caret at the end of the last
// line (right of it, as the click is), where a typed key then lands.
TEST_F(EditorProgram, AClickBelowTheTextPutsTheCaretOnTheLastLine) {
  std::string page = home_ / "below.html";
  cvtest::WriteFile(page, "<html><head><title>Below</title></head><body><p>first</p><p>last line</p></body></html>\n");
  StartEditing(page, "Below");
  Window view = PageView();
  ASSERT_NE(view, None);
  // From the start of the page, so that a click that does nothing shows.
  Key(XK_Home, XK_Control_L);
  int ox = 0, oy = 0;
  Origin(view, &ox, &oy);
  XWindowAttributes a;
  XGetWindowAttributes(display_, view, &a);
  // Past the double-click time of the click that gave the focus.
  usleep(700 * 1000);
  Click(ox + a.width * 3 / 4, oy + a.height - 10);
  Type("zq");
  Key(XK_s, XK_Alt_L);
  std::string saved;
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return (saved = Lower(cvtest::ReadFile(page))).find("zq") != std::string::npos; }, 20000))
      << saved << run_.Output();
  EXPECT_NE(saved.find("last linezq"), std::string::npos) << saved;
}

}  // namespace

namespace {

// Insert > Table > Table... with "Table width" unticked, then the table's
// properties with it ticked and unticked again, each saved: the page holds
// a WIDTH exactly while the box is ticked. The box is a gadget, which no
// outside client can place: a click on its label, left of its text field,
// ticks it as a user's does.
TEST_F(EditorProgram, TableWidthIsWrittenOnlyWhileItsBoxIsTicked) {
  const std::string page = home_ / "table.html";
  cvtest::WriteFile(page, "<html><head><title>Table</title></head><body><p>x</p></body></html>\n");
  StartEditing(page, "Table");
  Key(XK_End, XK_Control_L);
  auto toggleWidthAndAnswer = [&](const std::string& shellName) {
    Window shell = WaitTopLevel(shellName);
    ASSERT_NE(shell, None) << run_.Output();
    auto tree = Widgets();
    const cvtest::Editres::Node* text = nullptr;
    for (const auto& n : tree)
      if (n.name == "tableWidthText" && n.window > 2) text = &n;
    ASSERT_NE(text, nullptr);
    int x = 0, y = 0;
    Origin(text->window, &x, &y);
    XWindowAttributes a;
    XGetWindowAttributes(display_, text->window, &a);
    Click(x - 60, y + a.height / 2);
    FocusDialog(shell);
    Key(XK_Return);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return TopLevel(shellName) == None; }, 10000));
    // The keys back to the page as a window manager gives them: a click
    // into the page, below the table, would take the caret out of it.
    FocusDialog(editor_);
  };
  // The saved table once the page holds one and has changed from before.
  std::string saved;
  auto save = [&] {
    const std::string before = saved;
    Key(XK_s, XK_Alt_L);
    EXPECT_TRUE(cvtest::WaitUntil(
        [&] {
          saved = Lower(cvtest::ReadFile(page));
          return saved != before && saved.find("<table") != std::string::npos;
        },
        20000))
        << saved << run_.Output();
    size_t at = saved.find("<table");
    return at == std::string::npos ? std::string() : saved.substr(at, saved.find('>', at) - at);
  };
  int menus = ShownPopups();
  MenuItem(3, XK_e);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return ShownPopups() > menus + 1; }, 10000));
  Key(XK_t);
  toggleWidthAndAnswer("tableCreateDialog_popup");
  EXPECT_EQ(save().find("width"), std::string::npos) << saved;

  MenuItem(4, XK_t);
  toggleWidthAndAnswer("tablePropertiesDialog_popup");
  EXPECT_NE(save().find("width=\"100%\""), std::string::npos) << saved;

  MenuItem(4, XK_t);
  toggleWidthAndAnswer("tablePropertiesDialog_popup");
  EXPECT_EQ(save().find("width"), std::string::npos) << saved;
}

}  // namespace
