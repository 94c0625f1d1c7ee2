// The task dialogs on a real server: the location a user types and where it
// opens, find with its empty text, wrap question and miss, print set-up and
// print jobs to files and through commands (a command that fails or stops
// reading is a failed print), and every label showing a text of its own.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "convert/xlate.h"
#include "layout/layout.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/taskdialogs.h"
#include "xview/xvscroll.h"

// The text converter's image writer and sizer, as start-up installs them.
static const FE_AtStart kConverterServices([] { XLATE_InstallServices(); });

namespace {

cvtest::XToolkit* g_x = nullptr;
std::vector<ViewContext*> g_live;
std::vector<std::string> g_browserOpened, g_editorOpened;

// What the converter double does with a job.
enum class Converter { Writes, WritesMuch, Fails, AfterTheCommandsShellEnds };
Converter g_converter = Converter::Writes;
int g_jobs = 0;
// The embed data a job was handed, and what its request carried.
void* g_savedData = nullptr;
LO_SavedObjectList* g_requestObjects = nullptr;
std::string g_fontName;
int g_fontWidth = 0;
// Where the print command's shell writes its process id.
std::string g_shellPidFile;

// Polls every 10 ms for up to ten seconds.
template <typename F>
bool Within10s(F condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

// True once the process is a zombie or gone.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The program's reaper: every child that has ended, without looking.
void ReapAll(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

}  // namespace

// The shell's side: the main loop, the live windows, new windows.
static void TestMainLoopOnce() { XtAppProcessEvent(g_x->app(), XtIMAll); }
static ViewContext* TestLiveContextAt(int index) {
  return index >= 0 && index < static_cast<int>(g_live.size()) ? g_live[index] : nullptr;
}
static _WidgetRec* TestTopLevelShell() { return g_x ? g_x->top() : nullptr; }
static ViewContext* TestFindReusableBrowser(ViewContext*) { return nullptr; }
static bool TestLoadURLInto(ViewContext*, URLRecord* url, bool) {
  g_browserOpened.push_back(url->address);
  return true;
}
static void TestProtectContext(ViewContext* context) { context->feData->deleteNesting++; }
static void TestUnprotectContext(ViewContext* context) { context->feData->deleteNesting--; }
static ViewContext* TestContextForWidget(_WidgetRec*) { return g_live.empty() ? nullptr : g_live[0]; }
static void TestPromoteContext(ViewContext*) {}
// The document view's calls up: nothing is drawn in these windows.
static void TestRepaintRect(ViewContext*, int32_t, int32_t, int32_t, int32_t) {}
static void TestNoteViewSize(ViewContext*) {}
static int TestSetWindowGravityMode(_XDisplay*, const char*, unsigned long) { return 0; }
static const FE_AtStart kContextDoubles([] {
  FE_ContextOps live = {};
  live.liveContextAt = TestLiveContextAt;
  live.findReusableBrowser = TestFindReusableBrowser;
  live.contextForWidget = TestContextForWidget;
  live.promoteContext = TestPromoteContext;
  FE_InstallContextOps(live);
  FE_ViewShellOps views = {};
  views.repaintRect = TestRepaintRect;
  views.noteViewSize = TestNoteViewSize;
  views.setWindowGravityMode = TestSetWindowGravityMode;
  FE_InstallViewShellOps(views);
  fe_WindowGravityMode = 0;
});
static ViewContext* TestNewWindowContext(ViewContext*, URLRecord* url, const char*, WindowChrome*) {
  g_browserOpened.push_back(url->address);
  NET_ReleaseURLRecord(url);
  return g_live.empty() ? nullptr : g_live[0];
}
static ViewContext* TestEditOrRaise(ViewContext*, VOR_Frame*, WindowChrome*, const char* address) {
  g_editorOpened.push_back(address);
  return nullptr;
}
static const FE_AtStart kEditorWindows([] {
  FE_EditorWindowOps ops{};
  ops.editOrRaise = TestEditOrRaise;
  FE_InstallEditorWindowOps(ops);
});
// The converter: a page of PostScript, or a lot of it, or a job that does
// not start.
int XLATE_ToPostScript(ViewContext*, URLRecord* url, void* saved, XLATE_PrintSetup* setup) {
  ++g_jobs;
  g_savedData = saved;
  g_requestObjects = url->savedObjects;
  g_fontName = setup->otherFontName ? setup->otherFontName : "";
  g_fontWidth = setup->otherFontWidth;
  if (g_converter == Converter::Fails) return -1;
  if (g_converter == Converter::AfterTheCommandsShellEnds) {
    pid_t shell = 0;
    Within10s([&] {
      std::ifstream in(g_shellPidFile);
      return static_cast<bool>(in >> shell) && shell > 0;
    });
    EXPECT_TRUE(shell > 0 && Within10s([&] { return Ended(shell); }));
  }
  int copies = g_converter == Converter::WritesMuch ? 20000 : 1;
  for (int i = 0; i < copies; ++i)
    fprintf(setup->out, "%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 %d %d\nshowpage\n", setup->paperWidth,
            setup->paperHeight);
  setup->status = 0;  // the load went well
  setup->completion(setup);
  return 0;
}

namespace {

bool g_confirmAnswer = false;
std::vector<std::string> g_confirmAsked;
int AskConfirm(ViewContext*, const char* text) {
  g_confirmAsked.push_back(text);
  return g_confirmAnswer;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Activate(Widget button) {
  XmAnyCallbackStruct cb = {XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(button, XmNactivateCallback, &cb);
}

class TaskDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);  // as the program runs
    g_x = new cvtest::XToolkit;
    if (!g_x->Start("corvanis", cvtest::FallbackResources())) {
      delete g_x;
      g_x = nullptr;
      return;
    }
    char dir[] = "/tmp/xdialogs-task-XXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
    PREF_Init((dir_ + "/prefs.js").c_str());
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) system(("rm -rf '" + dir_ + "'").c_str());
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_x, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    window_ = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, g_x->display(), XtNwidth, 300,
                                 XtNheight, 200, nullptr);
    XtVaCreateManagedWidget("area", xmRowColumnWidgetClass, window_, XtNwidth, 300, XtNheight, 200, nullptr);
    XtRealizeWidget(window_);
    XtPopup(window_, XtGrabNone);
    ASSERT_TRUE(g_x->WaitViewable(window_));
    fe_ = {};
    fe_.shell = window_;
    ops_ = {};
    ops_.askConfirm = AskConfirm;
    context_ = {};
    context_.feData = &fe_;
    context_.ops = &ops_;
    g_live = {&context_};
    g_browserOpened.clear();
    g_editorOpened.clear();
    g_confirmAsked.clear();
    g_converter = Converter::Writes;
    g_jobs = 0;
  }
  void TearDown() override {
    g_live.clear();
    XtDestroyWidget(window_);
    g_x->Drain();
  }
  // The live dialog shell called name on or above the widget.
  static Widget FindShell(Widget under, const char* name) {
    for (Cardinal i = under->core.num_popups; i-- > 0;) {
      Widget p = under->core.popup_list[i];
      if (p->core.being_destroyed) continue;
      if (strcmp(XtName(p), name) == 0 && XmIsDialogShell(p)) return p;
      if (Widget deeper = FindShell(p, name)) return deeper;
    }
    return nullptr;
  }
  static std::string MessageOf(Widget shell) {
    Widget box = shell ? XtNameToWidget(shell, "*dialog") : nullptr;
    if (!box && shell) box = XtNameToWidget(shell, "*message");
    if (!box) return "(none)";
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    char* text = nullptr;
    XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    std::string out = text ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
  }
  // The error messages shown so far, each taken down.
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    while (Widget e = FindShell(window_, "error_popup")) {
      out.push_back(MessageOf(e));
      XtDestroyWidget(e);
    }
    g_x->Drain();
    return out;
  }
  // Answers the next question from the loop, recording its text.
  static void AnswerLater(bool yes, std::string* asked) {
    auto* f = new std::function<void()>([yes, asked] {
      Widget q = nullptr;
      for (size_t i = 0; i < g_live.size() && !q; ++i) q = FindShell(g_live[i]->feData->shell, "question_popup");
      if (!q) return;
      *asked = MessageOf(q);
      Widget box = XtNameToWidget(q, "*dialog");
      if (!box) box = XtNameToWidget(q, "*question");
      Widget button = XmMessageBoxGetChild(box, yes ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON);
      Activate(button);
    });
    XtAppAddTimeOut(
        g_x->app(), 50,
        [](XtPointer p, XtIntervalId*) {
          auto* fn = static_cast<std::function<void()>*>(p);
          (*fn)();
          delete fn;
        },
        f);
  }

  static std::string dir_;
  Widget window_ = nullptr;
  FrontEndViewData fe_;
  ViewContextOps ops_;
  ViewContext context_;
};
std::string TaskDialogs::dir_;

TEST(LocationText, IsTrimmedToItsFirstLine) {
  struct {
    const char* in;
    size_t size;
    const char* out;
  } cases[] = {
      {"  http://h/a  \nsecond line\n", 100, "http://h/a"},
      {"\n\nhttp://h/b", 100, "http://h/b"},  // blank lines first are blanks
      {"a\tb\vc\fd", 100, "a b c d"},
      {"  \t ", 100, ""},
      {"abcdef", 4, "abc"},
      {"x\r\ny", 100, "x"},
      {"", 10, ""},
  };
  for (const auto& c : cases) {
    char out[128];
    fe_CleanLocationText(out, c.in, c.size);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  char inPlace[] = "   in place  \nmore";
  fe_CleanLocationText(inPlace, inPlace, sizeof inPlace);
  EXPECT_STREQ(inPlace, "in place");
}

TEST_F(TaskDialogs, OpenLocationOpensTheFirstLineWhereTheButtonSays) {
  fe_SetLastOpenedLocation(nullptr);  // as at the start of the program
  fe_OpenPageDialog(&context_);
  Widget shell = FindShell(window_, "openURLDialog_popup");
  ASSERT_NE(shell, nullptr);
  Widget field = XtNameToWidget(shell, "*openURLText");
  Widget browser = XtNameToWidget(shell, "*openInBrowser");
  Widget editor = XtNameToWidget(shell, "*openInEditor");
  ASSERT_TRUE(field && browser && editor);
  ASSERT_TRUE(g_x->WaitViewable(field));
  // The user clicks into the field, types with blanks around the address
  // and clicks the browser button (a gadget: on its parent's window).
  g_x->Click(field, 5, field->core.height / 2);
  for (KeySym k : {XK_space, XK_h, XK_colon, XK_slash, XK_slash, XK_h, XK_slash, XK_a, XK_space}) {
    if (k == XK_colon) {
      KeyCode shift = XKeysymToKeycode(g_x->display(), XK_Shift_L);
      XTestFakeKeyEvent(g_x->display(), shift, True, CurrentTime);
      g_x->Key(XK_semicolon);
      XTestFakeKeyEvent(g_x->display(), shift, False, CurrentTime);
      continue;
    }
    g_x->Key(k);
  }
  char* typed = XmTextFieldGetString(field);
  EXPECT_STREQ(typed, " h://h/a ");
  XtFree(typed);
  XmTextFieldSetString(field, const_cast<char*>("  http://h/a  \nhttp://other/"));  // pasted: two lines
  g_x->Click(XtParent(browser), browser->core.x + browser->core.width / 2, browser->core.y + browser->core.height / 2);
  g_x->Drain();
  EXPECT_EQ(g_browserOpened, std::vector<std::string>{"http://h/a"});
  EXPECT_EQ(FindShell(window_, "openURLDialog_popup"), nullptr);
  EXPECT_STREQ(fe_LastOpenedLocation(), "http://h/a");

  // The next dialog offers it; an empty location opens nothing.
  fe_OpenPageDialog(&context_);
  shell = FindShell(window_, "openURLDialog_popup");
  ASSERT_NE(shell, nullptr);
  field = XtNameToWidget(shell, "*openURLText");
  char* offered = XmTextFieldGetString(field);
  EXPECT_STREQ(offered, "http://h/a");
  XtFree(offered);
  XmTextFieldSetString(field, const_cast<char*>("   "));
  Activate(XtNameToWidget(shell, "*openInBrowser"));
  g_x->Drain();
  EXPECT_EQ(g_browserOpened.size(), 1u);
  EXPECT_EQ(FindShell(window_, "openURLDialog_popup"), nullptr);

  // The editor button opens in an editor window; Cancel opens nothing.
  fe_OpenPageDialog(&context_);
  shell = FindShell(window_, "openURLDialog_popup");
  XmTextFieldSetString(XtNameToWidget(shell, "*openURLText"), const_cast<char*>("file:/tmp/x.html"));
  Activate(XtNameToWidget(shell, "*openInEditor"));
  g_x->Drain();
  EXPECT_EQ(g_editorOpened, std::vector<std::string>{"file:/tmp/x.html"});
  fe_OpenPageDialog(&context_);
  shell = FindShell(window_, "openURLDialog_popup");
  Widget box = XtNameToWidget(shell, "*openURLDialog");
  Activate(XmSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  g_x->Drain();
  EXPECT_EQ(FindShell(window_, "openURLDialog_popup"), nullptr);
  EXPECT_EQ(g_browserOpened.size(), 1u);
  EXPECT_EQ(g_editorOpened.size(), 1u);

  // With the editor turned off its button cannot be pressed.
  PREF_WriteBool("browser.editor.disabled", true);
  fe_OpenPageDialog(&context_);
  shell = FindShell(window_, "openURLDialog_popup");
  EXPECT_FALSE(XtIsSensitive(XtNameToWidget(shell, "*openInEditor")));
  PREF_WriteBool("browser.editor.disabled", false);
  XtDestroyWidget(shell);
}

TEST_F(TaskDialogs, FindSaysWhatItCouldNotDo) {
  EXPECT_EQ(fe_OpenFindDialog(&context_, false), 0);
  FindState* find = fe_FindStateOf(&context_);
  ASSERT_NE(find, nullptr);
  ASSERT_NE(find->dialog, nullptr);
  EXPECT_TRUE(XtIsManaged(find->dialog));
  Widget box = find->dialog;

  // OK with nothing typed.
  Activate(XmSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
  g_x->Drain();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Nothing to search for."});
  EXPECT_TRUE(XtIsManaged(find->dialog));  // the dialog stays

  // A miss forward asks to wrap; yes searches again and misses again.
  XmTextFieldSetString(find->field, const_cast<char*>("needle"));
  std::string asked;
  AnswerLater(true, &asked);
  EXPECT_EQ(fe_FindNext(find), FIND_NotFound);
  EXPECT_EQ(asked, "End of document reached; continue from beginning?");
  EXPECT_EQ(Errors(), std::vector<std::string>{"Search string not found."});
  EXPECT_STREQ(find->text, "needle");

  // Backwards: the other question; no stops there.
  XmToggleButtonGadgetSetState(find->backwardsToggle, True, False);
  asked.clear();
  AnswerLater(false, &asked);
  EXPECT_EQ(fe_FindNext(find), FIND_Declined);
  EXPECT_EQ(asked, "Beginning of document reached; continue from end?");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(find->backwards, 1);

  // Apply clears the text; Cancel only takes the dialog down, and the next
  // find shows the same one with the text kept.
  Activate(XmSelectionBoxGetChild(box, XmDIALOG_APPLY_BUTTON));
  char* now = XmTextFieldGetString(find->field);
  EXPECT_STREQ(now, "");
  XtFree(now);
  XmTextFieldSetString(find->field, const_cast<char*>("kept"));
  Activate(XmSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  EXPECT_FALSE(XtIsManaged(find->dialog));
  fe_OpenFindDialog(&context_, false);
  EXPECT_EQ(find->dialog, box);
  EXPECT_TRUE(XtIsManaged(box));
  // Find again runs the search without the dialog's help.
  XtUnmanageChild(box);
  asked.clear();
  AnswerLater(false, &asked);
  EXPECT_EQ(fe_OpenFindDialog(&context_, true), FIND_Declined);
  EXPECT_STREQ(find->text, "kept");
  // The window going takes its record with it.
  XtDestroyWidget(XtParent(box));
  g_x->Drain();
  EXPECT_EQ(fe_FindStateOf(&context_), nullptr);
}

TEST_F(TaskDialogs, PaperSizesInPoints) {
  struct {
    int paper;
    int width, height;
  } cases[] = {{0, 612, 792}, {1, 612, 1008}, {2, 540, 720}, {3, 589, 833}, {7, 612, 792}};
  for (const auto& c : cases) {
    PREF_WriteInt("print.print_paper_size", c.paper);
    PREF_WriteBool("print.print_landscape", c.paper == 1);
    XLATE_PrintSetup setup;
    fe_InitPrintSetup(&setup);
    EXPECT_EQ(setup.paperWidth, c.width) << c.paper;
    EXPECT_EQ(setup.paperHeight, c.height) << c.paper;
    EXPECT_EQ(setup.landscape, c.paper == 1);
  }
}

TEST_F(TaskDialogs, PrintJobsToFilesAndCommands) {
  URLRecord* url = NET_AllocURLRecord("http://h/page.html", 0);
  std::string out = dir_ + "/out.ps";
  unlink(out.c_str());

  // Into a file.
  fe_PrintDocument(&context_, url, true, out.c_str());
  EXPECT_EQ(g_jobs, 1);
  EXPECT_NE(Read(out).find("%!PS-Adobe-3.0"), std::string::npos);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(fe_.activeTransfers, 0);
  EXPECT_EQ(fe_.syncTransferPending, 0);

  // An existing file is only overwritten when the user says so.
  std::ofstream(out) << "keep me";
  g_confirmAnswer = false;
  fe_PrintDocument(&context_, url, true, out.c_str());
  ASSERT_EQ(g_confirmAsked.size(), 1u);
  EXPECT_EQ(g_confirmAsked[0], "Overwrite existing file " + out + "?");
  EXPECT_EQ(Read(out), "keep me");
  EXPECT_EQ(g_jobs, 1);
  fe_PrintDocument(&context_, url, true, "");
  EXPECT_EQ(Errors(), std::vector<std::string>{"No output file specified."});

  // Through the print command, trimmed first.
  PREF_WriteString("print.print_command", "   ");
  fe_PrintDocument(&context_, url, false, nullptr);
  EXPECT_EQ(Errors(), std::vector<std::string>{"No print command specified."});
  std::string piped = dir_ + "/piped.ps";
  PREF_WriteString("print.print_command", ("  cat > '" + piped + "'  ").c_str());
  fe_PrintDocument(&context_, url, false, nullptr);
  EXPECT_NE(Read(piped).find("showpage"), std::string::npos);
  EXPECT_TRUE(Errors().empty());
  char* command = nullptr;
  PREF_CopyStringValue("print.print_command", &command);
  EXPECT_EQ(std::string(command), "cat > '" + piped + "'");
  free(command);

  // A command that fails, or stops reading, is a failed print.
  PREF_WriteString("print.print_command", "cat > /dev/null; exit 3");
  fe_PrintDocument(&context_, url, false, nullptr);
  std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Printing failed: cat > /dev/null; exit 3", 0), 0u) << errors[0];
  g_converter = Converter::WritesMuch;
  PREF_WriteString("print.print_command", "true");
  fe_PrintDocument(&context_, url, false, nullptr);
  errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Printing failed: true"), std::string::npos);

  // The document charset's PostScript font comes from the resources.
  char charset[128] = "";
  I18N_CharsetNameInto(I18N_WindowCharsetOrDefault(&context_), charset);
  XrmDatabase db = XtDatabase(g_x->display());
  XrmPutStringResource(&db, (std::string("corvanis.documentFonts.") + charset + ".psname").c_str(), "Ryumin-Light");
  XrmPutStringResource(&db, (std::string("corvanis.documentFonts.") + charset + ".pswidth").c_str(), "600");
  unlink(out.c_str());
  fe_PrintDocument(&context_, url, true, out.c_str());
  EXPECT_EQ(g_fontName, "Ryumin-Light");
  EXPECT_EQ(g_fontWidth, 600);

  // A job that does not start ends its transfer and says so.
  g_converter = Converter::Fails;
  unlink(out.c_str());
  fe_PrintDocument(&context_, url, true, out.c_str());
  errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Printing failed: " + out), std::string::npos);
  EXPECT_EQ(fe_.activeTransfers, 0);
  EXPECT_EQ(fe_.busy, 0);
  NET_ReleaseURLRecord(url);
}

// A print command whose shell ends before the job closes (it leaves its
// work to a background process, as a spooler does) printed well, also when
// the program reaps its other children on SIGCHLD: the reaper must not take
// the command's status from the close.
TEST_F(TaskDialogs, APrintCommandEndingBeforeTheCloseIsNotTakenByTheReaper) {
  struct sigaction reaper {
  }, before{};
  reaper.sa_handler = ReapAll;
  sigfillset(&reaper.sa_mask);
  reaper.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &reaper, &before);
  URLRecord* url = NET_AllocURLRecord("http://h/page.html", 0);
  std::string piped = dir_ + "/spooled.ps";
  g_shellPidFile = dir_ + "/shell.pid";
  unlink(g_shellPidFile.c_str());
  PREF_WriteString("print.print_command",
                   ("exec 3<&0; cat > '" + piped + "' <&3 & echo $$ > '" + g_shellPidFile + "'; exit 0").c_str());
  g_converter = Converter::AfterTheCommandsShellEnds;
  fe_PrintDocument(&context_, url, false, nullptr);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_TRUE(Within10s([&] { return Read(piped).find("showpage") != std::string::npos; }));
  struct sigaction now {};
  sigaction(SIGCHLD, &before, &now);
  EXPECT_EQ(now.sa_handler, ReapAll);
  NET_ReleaseURLRecord(url);
}

TEST_F(TaskDialogs, PrintSetUpKeepsOneOfEachAndWritesThePreferences) {
  PREF_WriteString("print.print_command", "lpr");
  PREF_WriteInt("print.print_paper_size", 9);  // unknown: shows A4
  PREF_WriteBool("print.print_reversed", false);
  fe_PrintSetupDialog(&context_);
  Widget shell = FindShell(window_, "printSetup_popup");
  ASSERT_NE(shell, nullptr);
  auto W = [&](const char* name) { return XtNameToWidget(shell, (std::string("*") + name).c_str()); };
  auto Set = [&](const char* name) { return XmToggleButtonGadgetGetState(W(name)) != 0; };
  EXPECT_TRUE(Set("toPrinterToggle"));
  EXPECT_FALSE(Set("toFileToggle"));
  EXPECT_TRUE(Set("a4Toggle"));
  EXPECT_TRUE(Set("firstFirstToggle"));
  EXPECT_FALSE(XtIsSensitive(W("fileNameText")));
  EXPECT_FALSE(XtIsSensitive(W("browseButton")));
  char* file = XmTextFieldGetString(W("fileNameText"));
  EXPECT_STREQ(file, "corvanis.ps");
  XtFree(file);
  char* cmd = XmTextFieldGetString(W("printCommandText"));
  EXPECT_STREQ(cmd, "lpr");
  XtFree(cmd);

  // A click on the other toggle of a pair moves the choice.
  XmToggleButtonGadgetSetState(W("lastFirstToggle"), True, True);
  EXPECT_FALSE(Set("firstFirstToggle"));
  XmToggleButtonGadgetSetState(W("legalToggle"), True, True);
  EXPECT_FALSE(Set("a4Toggle"));
  XmToggleButtonGadgetSetState(W("toFileToggle"), True, True);
  EXPECT_FALSE(Set("toPrinterToggle"));
  EXPECT_TRUE(XtIsSensitive(W("fileNameText")));
  EXPECT_FALSE(XtIsSensitive(W("printCommandText")));
  // Clicking the set one again keeps it set.
  XmToggleButtonGadgetSetState(W("toFileToggle"), False, True);
  EXPECT_TRUE(Set("toFileToggle"));

  // OK writes the settings; without a page there is nothing to print.
  Widget box = XtNameToWidget(shell, "*printSetup");
  Activate(XmSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
  g_x->Drain();
  EXPECT_EQ(FindShell(window_, "printSetup_popup"), nullptr);
  int32_t paper = -1;
  bool reversed = false;
  PREF_ReadInt("print.print_paper_size", &paper);
  PREF_ReadBool("print.print_reversed", &reversed);
  EXPECT_EQ(paper, 1);
  EXPECT_TRUE(reversed);
  EXPECT_TRUE(fe_PrintToFile());
  EXPECT_EQ(Errors(), std::vector<std::string>{"No document has yet been loaded in this window."});
  EXPECT_EQ(g_jobs, 0);

  // The next dialog starts with the file; choosing the printer again is
  // kept as well.
  fe_PrintSetupDialog(&context_);
  shell = FindShell(window_, "printSetup_popup");
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(Set("toFileToggle"));
  XmToggleButtonGadgetSetState(W("toPrinterToggle"), True, True);
  Activate(XmSelectionBoxGetChild(XtNameToWidget(shell, "*printSetup"), XmDIALOG_OK_BUTTON));
  g_x->Drain();
  EXPECT_FALSE(fe_PrintToFile());
  Errors();
}

// Every label, button and toggle shows a text of its own.
void WalkLabels(Widget w, std::vector<std::string>* named, int* seen) {
  if (XmIsLabel(w) || XmIsLabelGadget(w)) {
    ++*seen;
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* text =
        s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
          : nullptr;
    // Motif names the dialog buttons after their English texts.
    bool motifButton = !strcmp(XtName(w), "OK") || !strcmp(XtName(w), "Cancel");
    if (XtIsManaged(w) && text && strcmp(text, XtName(w)) == 0 && !motifButton) named->push_back(XtName(w));
    XtFree(text);
    XmStringFree(s);
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) WalkLabels(c->composite.children[i], named, seen);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) WalkLabels(w->core.popup_list[i], named, seen);
}

// The open-file chooser opens what the user picks as a file address, in a
// window of the asking window's kind; other kinds and Cancel open nothing.
TEST_F(TaskDialogs, OpenFileOpensThePickedFileInAWindowOfItsKind) {
  std::string picked = dir_ + "/picked.html";
  std::ofstream(picked) << "<p>x</p>";
  struct Case {
    ViewContextType kind;
    bool ok;
    std::vector<std::string> browser, editor;
  };
  const Case cases[] = {
      {VC_Browser, true, {"file:" + picked}, {}},
      {VC_Editor, true, {}, {"file:" + picked}},
      {VC_Mail, true, {}, {}},
      {VC_Browser, false, {}, {}},
  };
  for (const Case& c : cases) {
    g_browserOpened.clear();
    g_editorOpened.clear();
    context_.type = c.kind;
    bool ok = c.ok;
    std::string title;
    auto* answer = new std::function<void()>([this, ok, picked, &title] {
      Widget box = nullptr;
      for (Cardinal i = 0; i < window_->core.num_popups && !box; ++i)
        if (!strcmp(XtName(window_->core.popup_list[i]), "fileSelector_popup"))
          box = XtNameToWidget(window_->core.popup_list[i], "fileSelector");
      if (!box) return;
      char* t = nullptr;
      XtVaGetValues(XtParent(box), XtNtitle, &t, nullptr);
      title = t ? t : "";
      XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char*>(picked.c_str()));
      Activate(XmFileSelectionBoxGetChild(box, ok ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON));
    });
    XtAppAddTimeOut(
        g_x->app(), 50,
        [](XtPointer p, XtIntervalId*) {
          auto* fn = static_cast<std::function<void()>*>(p);
          (*fn)();
          delete fn;
        },
        answer);
    fe_OpenFileDialog(&context_);
    EXPECT_EQ(title, "Open File") << c.kind;
    EXPECT_EQ(g_browserOpened, c.browser) << c.kind << " " << c.ok;
    EXPECT_EQ(g_editorOpened, c.editor) << c.kind << " " << c.ok;
  }
  context_.type = VC_Browser;
}

// Printing hands the converter the page's own embed data beside the
// request, whose block the plug-in host fills for the job; the request
// gets its own block back afterwards.
TEST_F(TaskDialogs, PrintingCarriesTheEmbedDataToTheConverter) {
  URLRecord* url = NET_AllocURLRecord("http://h/page.html", 0);
  LO_SavedObjectList* own = LO_MakeSavedObjectList();
  ASSERT_NE(own, nullptr);
  url->savedObjects = own;
  std::string out = dir_ + "/embeds.ps";
  unlink(out.c_str());
  g_savedData = nullptr;
  g_requestObjects = own;
  fe_PrintDocument(&context_, url, true, out.c_str());
  EXPECT_EQ(g_jobs, 1);
  EXPECT_EQ(g_savedData, own);
  EXPECT_NE(g_requestObjects, own);  // the job's block is not the entry's
  EXPECT_EQ(url->savedObjects, own);
  EXPECT_TRUE(Errors().empty());
  url->savedObjects = nullptr;
  LO_DropSavedObjectList(own);
  NET_ReleaseURLRecord(url);
}

// A protocol module whose load ends after a few polls, and the main loop's
// polls that drive it.
int g_polls = 0;
int g_pollsNeeded = 0;
int SlowLoad(ConnectionEntry* e) {
  e->serviceAlways = 1;
  return 0;
}
int SlowProcess(ConnectionEntry* e) {
  if (++g_polls < g_pollsNeeded) return 0;
  e->status = 0;
  return -1;
}
void SlowInterrupt(ConnectionEntry* e, bool) { e->status = -201; }
const NetProtocolModule kSlow = {SlowLoad, SlowProcess, SlowInterrupt, nullptr};
void PollLater(XtPointer, XtIntervalId*) {
  NET_PollConnections(-2, 0);  // mode 0 serves the serve-always entries
  XtAppAddTimeOut(g_x->app(), 5, PollLater, nullptr);
}

// A synchronous load waits for the load's end and answers its status; one
// that cannot start answers at once; either way the window is not busy
// afterwards and the caller keeps its reference.
TEST_F(TaskDialogs, SynchronousLoadsWaitForTheirEnd) {
  int completes = 0;
  static int* counter;
  counter = &completes;
  ops_.allTransfersComplete = [](ViewContext*) { ++*counter; };
  NET_SetProtocolModule(URL_GOPHER, &kSlow);
  XtIntervalId poller = XtAppAddTimeOut(g_x->app(), 5, PollLater, nullptr);
  URLRecord* url = NET_AllocURLRecord("gopher://h/doc", 0);
  g_polls = 0;
  g_pollsNeeded = 3;
  EXPECT_EQ(fe_LoadURLSynchronously(&context_, window_, "loading", url, FO_PRESENT, nullptr), 0);
  EXPECT_GE(g_polls, 3);
  EXPECT_GE(completes, 1);  // the engine reports the window idle too
  EXPECT_EQ(fe_.syncTransferPending, 0);
  EXPECT_EQ(fe_.activeTransfers, 0);
  EXPECT_EQ(url->refCount, 1);
  NET_ReleaseURLRecord(url);
  NET_SetProtocolModule(URL_GOPHER, nullptr);
  XtRemoveTimeOut(poller);

  // No module serves the address: the load never starts.
  url = NET_AllocURLRecord("gopher://h/doc", 0);
  g_polls = 0;
  EXPECT_LT(fe_LoadURLSynchronously(&context_, window_, "loading", url, FO_PRESENT, nullptr), 0);
  EXPECT_EQ(g_polls, 0);
  EXPECT_EQ(fe_.syncTransferPending, 0);
  EXPECT_EQ(fe_.activeTransfers, 0);
  EXPECT_EQ(fe_.busy, 0);
  EXPECT_EQ(url->refCount, 1);
  NET_ReleaseURLRecord(url);
  Errors();
  ops_.allTransfersComplete = nullptr;
}

TEST_F(TaskDialogs, EveryLabelShowsItsOwnText) {
  fe_OpenPageDialog(&context_);
  fe_OpenFindDialog(&context_, false);
  XtSetSensitive(window_, True);
  fe_PrintSetupDialog(&context_);
  std::vector<std::string> named;
  int seen = 0;
  for (const char* name : {"openURLDialog_popup", "findDialog_popup", "printSetup_popup"}) {
    Widget shell = FindShell(window_, name);
    ASSERT_NE(shell, nullptr) << name;
    char* title = nullptr;
    XtVaGetValues(shell, XtNtitle, &title, nullptr);
    EXPECT_EQ(std::string(title ? title : "").rfind("Corvanis: ", 0), 0u) << name;
    WalkLabels(shell, &named, &seen);
  }
  EXPECT_GT(seen, 30);
  EXPECT_TRUE(named.empty()) << named.size() << " " << (named.empty() ? "" : named[0]);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.newWindowContext = TestNewWindowContext;
    FE_InstallWindowOps(ops);
  }
});

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.mainLoopOnce = TestMainLoopOnce;
  ops.topLevelShell = TestTopLevelShell;
  ops.loadURLInto = TestLoadURLInto;
  ops.protectContext = TestProtectContext;
  ops.unprotectContext = TestUnprotectContext;
  FE_InstallShellOps(ops);
});
