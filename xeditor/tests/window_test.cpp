// The editor window in the test's own display, with the shell's doubles
// (loads are recorded, not run) and the program's fallback resources: what
// opens and what is refused, the labels every widget shows, the shared
// toolbar arrangement, the commands' reports and refresh notices, and the
// caret's drawing.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "history/ghist.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xeframe.h"
#include "xeditor/xeview_int.h"
#include "xeditor/xewindows.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/toolbox.h"

namespace {

std::vector<std::string> g_alerts;
void RecordAlert(ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); }
const FE_AtStart kAlerts([] {
  FE_AlertOps ops = {};
  ops.showAlert = RecordAlert;
  FE_InstallAlertOps(ops);
});

class EditorFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xeditor-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefs_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefs_.empty()) unlink(prefs_.c_str());
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    xfdouble::shell() = xfdouble::Shell{};
    xfdouble::shell().top = x_->top();
    PREF_WriteBool("taskbar.floating", false);
    // The last window's close must not end the test program.
    VOR_AppExitHook = [](int) {};
    g_alerts.clear();
  }
  void TearDown() override {
    x_->Drain();
    VOR_VellumoApp* app = VOR_VellumoApp::singleton();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListFirst(app->allFrames()))) delete f;
    x_->Drain();
    VOR_VellumoApp::destroyForTests();
    xfdouble::shell().live.clear();
  }
  std::vector<VOR_EditorFrame*> Editors() {
    std::vector<VOR_EditorFrame*> out;
    XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->getType() == 2) out.push_back(static_cast<VOR_EditorFrame*>(f));
    return out;
  }
  VOR_EditorFrame* Open() {
    fe_EditorOpenWindow(x_->top(), nullptr, nullptr, nullptr);
    x_->Drain();
    auto editors = Editors();
    return editors.empty() ? nullptr : editors.back();
  }
  void Run(VOR_Frame* frame, const char* command, std::vector<const char*> params) {
    std::vector<char*> p;
    for (const char* s : params) p.push_back(const_cast<char*>(s));
    VOR_CommandRequest request(VOR_CommandRequest::Action, frame->mainWidget(), nullptr, p.data(),
                               static_cast<Cardinal>(p.size()));
    dispatchCommand(frame, VOR_CommandNameIntern(command), nullptr, &request);
  }

  static inline cvtest::XToolkit* x_ = nullptr;
  static inline std::string prefs_;
};

TEST_F(EditorFrames, ANewWindowLoadsTheEmptyPageAndAboutPagesAreRefused) {
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->getContext(), nullptr);
  EXPECT_EQ(frame->getContext()->type, static_cast<uint32_t>(VC_Editor));
  ASSERT_FALSE(xfdouble::shell().loadsInto.empty());
  EXPECT_EQ(xfdouble::shell().loadsInto.back(), "about:editfilenew");

  // From a window: "about:blank" is an about page, refused with the alert.
  fe_EditorEditURL(frame->getContext(), frame, nullptr, "about:blank");
  x_->Drain();
  EXPECT_EQ(Editors().size(), 1u);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "This document is an about document. The editor\ncannot edit about documents.");
  // The test is exact: other spellings are not an about page to it.
  fe_EditorEditURL(nullptr, nullptr, nullptr, "ABOUT:blank");
  x_->Drain();
  EXPECT_EQ(Editors().size(), 2u);

  // A locked-out editor opens nothing and says so.
  xfdouble::shell().editorLockedOut = true;
  fe_EditorEditURL(frame->getContext(), frame, nullptr, "file:///tmp/x.html");
  x_->Drain();
  EXPECT_EQ(Editors().size(), 2u);
  EXPECT_EQ(g_alerts.back(), "That functionality has been disabled");
}

TEST_F(EditorFrames, ShowAnyRaisesTheWindowThereIs) {
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(fe_EditorShowAny(nullptr, nullptr, nullptr), frame->getContext());
  x_->Drain();
  EXPECT_EQ(Editors().size(), 1u);
}

// Opening a page that an editor window shows raises that window, whichever
// way the address of the file is spelt (the file chooser gives "file:/p",
// the command line "file:///p").
TEST_F(EditorFrames, OpeningAFileAlreadyOpenRaisesItsWindow) {
  cvtest::TempDir dir{"xeditor-open"};
  const std::string path = dir / "page.html";
  cvtest::WriteFile(path, "<p>x</p>");
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ViewContext* context = frame->getContext();
  const std::string shown = "file://" + path;
  URLRecord* url = NET_AllocURLRecord(shown.c_str(), 0);
  ASSERT_NE(url, nullptr);
  SHL_PushEntry(context, SHL_EntryFromURL(context, url, nullptr));
  NET_ReleaseURLRecord(url);
  for (const std::string& asked : {shown, "file:" + path}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(fe_EditorEditOrRaise(nullptr, nullptr, nullptr, asked.c_str()), context);
    x_->Drain();
    EXPECT_EQ(Editors().size(), 1u);
  }
}

// The hook the Java integration opens editors through: nothing without a
// window to start from; from an editor window, the window showing the page
// is raised and answered, another page opens in a new window (null).
TEST_F(EditorFrames, JavaOpensEditorsFromTheFirstEditorWindow) {
  EXPECT_EQ(fe_EditorOpenAddress("file:///tmp/none.html"), nullptr);
  x_->Drain();
  EXPECT_TRUE(Editors().empty()) << "no window to start from";
  cvtest::TempDir dir{"xeditor-java"};
  const std::string path = dir / "page.html";
  cvtest::WriteFile(path, "<p>x</p>");
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ViewContext* context = frame->getContext();
  const std::string shown = "file://" + path;
  URLRecord* url = NET_AllocURLRecord(shown.c_str(), 0);
  ASSERT_NE(url, nullptr);
  SHL_PushEntry(context, SHL_EntryFromURL(context, url, nullptr));
  NET_ReleaseURLRecord(url);
  // The program's context list, which the shell's doubles leave empty.
  XP_ContextListAdd(context);
  EXPECT_EQ(fe_EditorOpenAddress(shown.c_str()), context);
  x_->Drain();
  EXPECT_EQ(Editors().size(), 1u);
  EXPECT_EQ(fe_EditorOpenAddress((shown + "x").c_str()), nullptr);
  x_->Drain();
  EXPECT_EQ(Editors().size(), 2u);
  XP_ContextListRemove(context);
}

// Every label, button and cascade of the frame, its menus and toolbars
// shows a text of its own, never its widget name.
void Walk(Widget w, std::vector<std::string>* bad) {
  if (!w || w->core.being_destroyed) return;
  if (XmIsLabel(w) || XmIsLabelGadget(w)) {
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    XmString label = nullptr;
    XtVaGetValues(w, XmNlabelString, &label, nullptr);
    char* text = nullptr;
    if (label) XmStringGetLtoR(label, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    if (type == XmSTRING && text && strcmp(text, XtName(w)) == 0 && strlen(text) > 1) bad->push_back(XtName(w));
    XtFree(text);
    if (label) XmStringFree(label);
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Walk(c->composite.children[i], bad);
  }
  // A gadget has no popup list.
  if (!XtIsWidget(w)) return;
  for (Cardinal i = 0; i < w->core.num_popups; ++i) Walk(w->core.popup_list[i], bad);
}

TEST_F(EditorFrames, LabelsShowingTheirNames) {
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  x_->Drain();
  std::vector<std::string> bad;
  Walk(frame->shell(), &bad);
  std::string all;
  for (const std::string& b : bad) all += b + " ";
  EXPECT_TRUE(bad.empty()) << all;
}

TEST_F(EditorFrames, AHiddenFormattingToolbarStaysHiddenInNewWindows) {
  VOR_EditorFrame* first = Open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->formatToolbar(), nullptr);
  EXPECT_TRUE(first->formatToolbar()->isManaged()) << "shown by default";
  VOR_CommandRequest request(VOR_CommandRequest::Callback, first->mainWidget());
  EXPECT_TRUE(first->commandChecked(VOR_CommandNameIntern("toggleFormatToolbar"), nullptr, &request));
  Run(first, "toggleFormatToolbar", {});
  EXPECT_FALSE(first->formatToolbar()->isManaged());
  EXPECT_FALSE(first->commandChecked(VOR_CommandNameIntern("toggleFormatToolbar"), nullptr, &request));
  VOR_EditorFrame* second = Open();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->formatToolbar(), nullptr);
  EXPECT_FALSE(second->formatToolbar()->isManaged());
  Run(second, "toggleFormatToolbar", {});
  PREF_WriteBool("custtoolbar.Pagesmith.Formatting_Toolbar.showing", true);
}

int g_refreshes = 0;
void CountRefresh(VOR_NotificationCenter*, VOR_NotificationCenter*, void*, void*) { ++g_refreshes; }

TEST_F(EditorFrames, CommandsReportWhatTheyDoNotUnderstandAndTypingSendsNoRefresh) {
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Run(frame, "moveCursor", {"NextWord"});
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "Syntax error in action handler: moveCursor(NextWord)");
  Run(frame, "insertLineBreak", {"middle"});
  EXPECT_EQ(g_alerts.back(), "Syntax error in action handler: insertLineBreak(middle)");

  g_refreshes = 0;
  frame->subscribe(VOR_View::chromeNeedsUpdating, frame, CountRefresh);
  Run(frame, "insertKey", {});
  EXPECT_EQ(g_refreshes, 0);
  Run(frame, "moveCursor", {"next"});
  EXPECT_EQ(g_refreshes, 1);
  frame->unsubscribe(VOR_View::chromeNeedsUpdating, frame, CountRefresh);
}

// A page that failed to load closes its window once the load's alert is
// down, asking nothing; a load that went well, an upload's failure and a
// failure without its record leave the window open.
TEST_F(EditorFrames, AFailedLoadClosesTheWindowAfterItsAlertWithoutAQuestion) {
  VOR_EditorFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ViewContext* context = frame->getContext();
  URLRecord* url = NET_AllocURLRecord("http://127.0.0.1:1/x.html", 0);
  ASSERT_NE(url, nullptr);
  char* uploads[] = {const_cast<char*>("/tmp/a.html"), nullptr};
  struct Case {
    int32_t status;
    bool withRecord;
    bool upload;
  } const stays[] = {{0, true, false}, {4, true, false}, {-1, false, false}, {-1, true, true}};
  for (const Case& c : stays) {
    url->uploadFiles = c.upload ? uploads : nullptr;
    FE_EditorLoadFinished(context, c.withRecord ? url : nullptr, c.status);
    x_->Drain();
    EXPECT_EQ(Editors().size(), 1u) << c.status << " " << c.withRecord << " " << c.upload;
  }
  url->uploadFiles = nullptr;

  // The alert is up: the window waits for it.
  Widget shell = frame->shell();
  Widget alert = XmCreateMessageDialog(shell, const_cast<char*>("alert"), nullptr, 0);
  XtManageChild(alert);
  x_->Drain();
  FE_EditorLoadFinished(context, url, -205);
  for (int i = 0; i < 5; ++i) {
    x_->Drain();
    usleep(20000);
  }
  ASSERT_EQ(Editors().size(), 1u);
  XtDestroyWidget(XtParent(alert));
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        x_->Drain();
        return Editors().empty();
      },
      10000));
  EXPECT_TRUE(g_alerts.empty());
  NET_ReleaseURLRecord(url);
}

// "editorImInputEnabled" off: a new window registers no input method and
// the spot follows no caret; on (the default) it registers, and the spot
// sits at the caret's lower right once the caret shows.
TEST_F(EditorFrames, TheInputMethodIsUsedOnlyWhenTheResourceAllowsIt) {
  XrmDatabase db = XtDatabase(x_->display());
  for (bool enabled : {false, true}) {
    XrmPutStringResource(&db, "*editorImInputEnabled", enabled ? "True" : "False");
    EXPECT_EQ(fe_EditorImInputEnabled(), enabled);
    VOR_EditorFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    ViewContext* context = frame->getContext();
    EditorViewState* s = fe_EditorState(context);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->imRegistered, enabled);
    XPoint none = fe_EditorImSpotLocation(context);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 16);
    fe_EditorSetCaretRect(context, 30, 40, 5, 12);
    fe_EditorShowCaret(context);
    fe_EditorImFocusIn(context);
    fe_EditorImFocusOut(context);
    XPoint spot = fe_EditorImSpotLocation(context);
    EXPECT_EQ(spot.x, 35 - context->feData->scrollX);
    EXPECT_EQ(spot.y, 50 - context->feData->scrollY);
    delete frame;
    x_->Drain();
  }
}

// A composition window forgets its HTML body's view state as it closes,
// through the editor-window table: the caret it had drawn is not the
// caret of the next context made at the same address.
TEST_F(EditorFrames, AForgottenViewStateLeavesNothingForTheNextContextAtItsAddress) {
  ViewContext body{};
  body.type = VC_Compose;
  fe_EditorSetCaretRect(&body, 30, 40, 5, 12);
  fe_EditorShowCaret(&body);
  ASSERT_TRUE(fe_EditorState(&body)->drawn);
  fe_EditorForgetViewState(&body);
  body = ViewContext{};
  body.type = VC_Compose;
  EditorViewState* fresh = fe_EditorState(&body);
  EXPECT_FALSE(fresh->drawn);
  EXPECT_FALSE(fresh->wanted);
  EXPECT_EQ(fresh->caretWidth, 0);
  EXPECT_EQ(fresh->caretHeight, 0);
  fe_EditorForgetState(&body);
}

TEST_F(EditorFrames, ACaretOfEvenWidthIsDrawnOneWiderWithTheStemInTheMiddle) {
  Display* d = x_->display();
  Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), 20, 20, DefaultDepth(d, DefaultScreen(d)));
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
  XFillRectangle(d, p, gc, 0, 0, 20, 20);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  EXPECT_EQ(fe_EditorDrawCaretLines(d, p, gc, 2, 2, 4, 10), 5);
  XImage* image = XGetImage(d, p, 0, 0, 20, 20, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  auto black = [&](int x, int y) { return XGetPixel(image, x, y) == BlackPixel(d, DefaultScreen(d)); };
  for (int x = 2; x < 7; ++x) {
    EXPECT_TRUE(black(x, 2)) << "top bar " << x;
    EXPECT_TRUE(black(x, 11)) << "bottom bar " << x;
  }
  EXPECT_FALSE(black(7, 2));
  for (int y = 2; y < 12; ++y) EXPECT_TRUE(black(4, y)) << "stem " << y;
  EXPECT_FALSE(black(3, 6));
  EXPECT_FALSE(black(5, 6));
  XDestroyImage(image);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
}

std::vector<std::string> Words(char** words) {
  std::vector<std::string> out;
  for (char** w = words; w && *w; ++w) out.push_back(*w);
  return out;
}

TEST(EditorExternal, CommandsSplitIntoWordsWithTheFileAndRun) {
  using V = std::vector<std::string>;
  const struct {
    const char* command;
    V words;
  } cases[] = {
      {"xterm -e vi %f", {"xterm", "-e", "vi", "/tmp/a.html"}},
      {"  \tedit\t --file=%f.bak  %f%f ", {"edit", "--file=/tmp/a.html.bak", "/tmp/a.html/tmp/a.html"}},
      {"nofile", {"nofile"}},
  };
  for (const auto& c : cases) {
    char** words = fe_SplitCommand(c.command, "/tmp/a.html");
    EXPECT_EQ(Words(words), c.words) << c.command;
    fe_FreeCommand(words);
  }
  EXPECT_EQ(fe_SplitCommand("   ", "/tmp/a.html"), nullptr);
  EXPECT_EQ(fe_SplitCommand(nullptr, "/tmp/a.html"), nullptr);
  char** long_word = fe_SplitCommand((std::string(5000, 'x') + " b").c_str(), "");
  ASSERT_EQ(Words(long_word).size(), 2u);
  EXPECT_EQ(strlen(long_word[0]), 4094u);
  fe_FreeCommand(long_word);
  // Forty words outgrow the first block of the array.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "w" + std::to_string(i) + " ";
  char** forty = fe_SplitCommand(many.c_str(), "");
  EXPECT_EQ(Words(forty).size(), 40u);
  EXPECT_STREQ(forty[39], "w39");
  fe_FreeCommand(forty);

  ViewContext context{};
  g_alerts.clear();
  fe_EditorRunExternal(&context, " ", "/tmp/a.html");
  EXPECT_EQ(g_alerts, (V{"Empty command specified!"}));
  // The program runs with the file, and the editor does not wait for it.
  cvtest::TempDir dir{"edext"};
  std::string made = dir / "made";
  fe_EditorRunExternal(&context, "touch %f", made.c_str());
  EXPECT_TRUE(cvtest::WaitUntil([&] { return access(made.c_str(), F_OK) == 0; }, 20000));
  g_alerts.clear();
  fe_EditorRunExternal(&context, "/nonexistent/program %f", made.c_str());
  EXPECT_TRUE(g_alerts.empty());
}

}  // namespace
