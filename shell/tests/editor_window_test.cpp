// The editor window end to end, as a user drives it: the program under its
// own Xvfb opens a local page for editing ("-edit"), takes typed keys at
// the caret, saves with Alt+S (the file holds the edit and tidy finds no
// error in it), copies to the X clipboard that another client (xclip)
// reads, cuts and pastes back, and closes without a question once saved.
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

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

class EditorWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new cvtest::Xvfb;
    if (!xvfb_->Start("1024x768x24")) {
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
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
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
  // The viewable top-level window of the class name, or None.
  Window WindowOfClass(const char* wanted) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetClassHint(display_, kids[i], &hint)) {
          if (hint.res_name && std::string(hint.res_name) == wanted && XGetWindowAttributes(display_, kids[i], &a) &&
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
  void Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }
  void Chord(KeySym modifier, KeySym sym) {
    KeyCode m = XKeysymToKeycode(display_, modifier), k = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, m, True, 0);
    XTestFakeKeyEvent(display_, k, True, 0);
    XTestFakeKeyEvent(display_, k, False, 0);
    XTestFakeKeyEvent(display_, m, False, 0);
    XSync(display_, False);
  }
  void Type(const std::string& text) {
    for (char ch : text) {
      KeySym sym = ch == ' ' ? XK_space : ch == '.' ? XK_period : XStringToKeysym(std::string(1, ch).c_str());
      KeyCode code = XKeysymToKeycode(display_, sym);
      KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
      bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      if (shifted) XTestFakeKeyEvent(display_, shift, True, 0);
      XTestFakeKeyEvent(display_, code, True, 0);
      XTestFakeKeyEvent(display_, code, False, 0);
      if (shifted) XTestFakeKeyEvent(display_, shift, False, 0);
      XSync(display_, False);
    }
  }
  // The page takes edits once its load has finished; until then the
  // editor refuses every key and click, and the paragraph-style box of the
  // formatting toolbar (the leftmost short field above the page, the page
  // being the largest leaf) stays empty. It names the caret's paragraph
  // style from then on.
  bool PageTakesEdits(Window w) {
    std::vector<cvtest::WindowArea> all, leaves;
    cvtest::ViewableAreas(display_, w, &all);
    cvtest::WindowArea page, style;
    for (const cvtest::WindowArea& a : all)
      if (a.children == 0) {
        leaves.push_back(a);
        if (a.width * a.height > page.width * page.height) page = a;
      }
    for (const cvtest::WindowArea& a : leaves)
      if (a.rootY + a.height <= page.rootY && a.height >= 15 && a.height <= 30 && a.width >= 60 && a.width <= 300 &&
          (!style.window || a.rootX < style.rootX || (a.rootX == style.rootX && a.rootY < style.rootY)))
        style = a;
    if (!style.window) return false;
    XImage* image = XGetImage(display_, style.window, 0, 0, style.width, style.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool text = false;
    for (int y = 0; y < style.height && !text; ++y)
      for (int x = 0; x < style.width && !text; ++x) text = cvtest::PixelLevel(XGetPixel(image, x, y)) < 150;
    XDestroyImage(image);
    return text;
  }
  // The window's top-left in root coordinates.
  void Origin(Window w, int* x, int* y) {
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, x, y, &child);
  }
  std::string Clipboard() {
    std::string out;
    cvtest::RunCommand({"xclip", "-display", xvfb_->display(), "-o", "-selection", "clipboard"}, &out);
    return out;
  }

  static inline cvtest::Xvfb* xvfb_ = nullptr;
  cvtest::TempDir home_{"cv-editor"};
  cvtest::ProgramRun::Options options_;
  Display* display_ = nullptr;
};

TEST_F(EditorWindow, TypeSaveCopyCutPasteAndClose) {
  ASSERT_FALSE(cvtest::FindProgram("xclip").empty()) << cvtest::MissingProgram("xclip", "xclip");
  ASSERT_FALSE(cvtest::FindProgram("tidy").empty()) << cvtest::MissingProgram("tidy", "tidy");
  std::string page = home_ / "page.html";
  cvtest::WriteFile(page, "<html><head><title>Edit me</title></head><body><p>Hello world.</p></body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-edit", page}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = WindowOfClass("Editor")) != None || !run.Running(); }, 30000))
      << run.Output();
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis Pagesmith: Edit me"; }, 20000)) << Title(w);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return PageTakesEdits(w); }, 30000)) << "the page never finished loading";

  // A click in the page gives the view the focus and the caret; the caret
  // goes to the end of the page and the typed words follow the text.
  int x = 0, y = 0;
  Origin(w, &x, &y);
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  // The click sets the input focus on the window once the program has taken
  // it; a click that came before the view could take it is given again.
  auto focused = [&] {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == w;
  };
  for (int tries = 0; tries < 5; ++tries) {
    Click(x + a.width / 2, y + a.height / 2);
    if (cvtest::WaitUntil(focused, 3000)) break;
  }
  Chord(XK_Control_L, XK_End);
  Type(" Typed words.");
  Chord(XK_Alt_L, XK_s);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::ReadFile(page).find("Hello world. Typed words.") != std::string::npos; }, 20000))
      << cvtest::ReadFile(page) << run.Output();
  std::string tidy;
  int status = cvtest::RunCommand({"tidy", "-q", "-e", page}, &tidy);
  EXPECT_LT(status, 2) << tidy << cvtest::ReadFile(page);

  // Select all and copy: another client reads the text from CLIPBOARD.
  Chord(XK_Alt_L, XK_a);
  Chord(XK_Alt_L, XK_c);
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return Clipboard().find("Hello world. Typed words.") != std::string::npos; }, 10000))
      << Clipboard();

  // The editor's own data is there too, under its format's name.
  std::string data;
  cvtest::RunCommand({"xclip", "-display", xvfb_->display(), "-o", "-selection", "clipboard", "-t", "CORVANIS_HTML"},
                     &data);
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(data.substr(0, 8), std::string("\xAF\x54\x39\xC4\x00\x00\x04\x00", 8));

  // Cut empties the page, paste brings the text back; saved again.
  Chord(XK_Alt_L, XK_x);
  Chord(XK_Alt_L, XK_s);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(page).find("Typed") == std::string::npos; }, 20000))
      << cvtest::ReadFile(page);
  Chord(XK_Alt_L, XK_v);
  Chord(XK_Alt_L, XK_s);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::ReadFile(page).find("Hello world. Typed words.") != std::string::npos; }, 20000))
      << cvtest::ReadFile(page);

  // Saved: closing asks nothing, and the last window's close ends the run.
  Chord(XK_Alt_L, XK_w);
  EXPECT_EQ(run.Wait(20000), 0) << run.Output();
}

// Typing as a user does: a blank typed just before Bold stays before the
// bold word, and Return at the end of a link leaves no empty link and no
// link on what is typed next.
TEST_F(EditorWindow, ABlankBeforeBoldAndReturnAfterALink) {
  std::string page = home_ / "typing.html";
  cvtest::WriteFile(page,
                    "<html><head><title>Typing</title></head><body><p>Hello</p>"
                    "<p>See <a href=\"x.html\">link</a></p></body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-edit", page}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = WindowOfClass("Editor")) != None || !run.Running(); }, 30000))
      << run.Output();
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis Pagesmith: Typing"; }, 20000)) << Title(w);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return PageTakesEdits(w); }, 30000)) << "the page never finished loading";
  int x = 0, y = 0;
  Origin(w, &x, &y);
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  auto focused = [&] {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == w;
  };
  for (int tries = 0; tries < 5; ++tries) {
    Click(x + a.width / 2, y + a.height / 2);
    if (cvtest::WaitUntil(focused, 3000)) break;
  }
  // The end of the page is the end of the link.
  Chord(XK_Control_L, XK_End);
  KeyCode ret = XKeysymToKeycode(display_, XK_Return);
  XTestFakeKeyEvent(display_, ret, True, 0);
  XTestFakeKeyEvent(display_, ret, False, 0);
  XSync(display_, False);
  Type("after");
  // The end of the first line.
  Chord(XK_Control_L, XK_Home);
  KeyCode end = XKeysymToKeycode(display_, XK_End);
  XTestFakeKeyEvent(display_, end, True, 0);
  XTestFakeKeyEvent(display_, end, False, 0);
  XSync(display_, False);
  Type(" ");
  Chord(XK_Alt_L, XK_b);
  Type("bold");
  Chord(XK_Alt_L, XK_s);
  auto lower = [&] {
    std::string text = cvtest::ReadFile(page);
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  };
  EXPECT_TRUE(cvtest::WaitUntil([&] { return lower().find("bold") != std::string::npos; }, 20000)) << run.Output();
  const std::string saved = lower();
  EXPECT_NE(saved.find("hello <b>bold</b>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\"></a>"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("<a href=\"x.html\">link</a>"), saved.rfind("<a href=")) << saved;
  const size_t after = saved.find("after");
  ASSERT_NE(after, std::string::npos) << saved;
  EXPECT_EQ(saved.find("</a>", after), std::string::npos) << saved;
  Chord(XK_Alt_L, XK_w);
  EXPECT_EQ(run.Wait(20000), 0) << run.Output();
}

}  // namespace
