// The view's PRIMARY and CLIPBOARD under Xvfb, with xclip as the other
// client: it reads what the view offers, and taking PRIMARY from the view
// makes the view give its text up.
#include "xview/tests/xvfixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "xview/xvclip.h"
#include "xview/xvselect.h"

namespace {

// Runs a client with DISPLAY set to the view's server, feeding it input and
// keeping the toolkit's events going until it exits; its output.
std::string RunClient(xvtest::Server* s, std::vector<const char*> argv, const std::string& input = "") {
  // The client reads its input from in[0] and writes its output to out[1]; this process keeps the
  // opposite ends.
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "<pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The originals go once they are duplicated. If the client kept in[1] open, its own standard
    // input would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    setenv("DISPLAY", DisplayString(s->display()), 1);
    argv.push_back(nullptr);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    // 127 is the shell's code for a command that could not be run, and the parent tests for it
    // below. _exit skips the exit handlers and static destructors copied from the test process,
    // which share its X connection.
    _exit(127);
  }
  // The parent drops the client's ends, so that read returns 0 once the client side has closed its
  // output.
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) input.size();
  close(in[1]);
  // A blocking read would deadlock: the client may be waiting for selection data that this same
  // process has to serve from its event loop.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  int status = 0;
  // Each round serves the pending toolkit events, takes what output there is, and then sleeps.
  // With no output yet, read returns -1 and the loop goes on; only 0 ends it.
  for (;;) {
    while (XtAppPending(s->app())) XtAppProcessEvent(s->app(), XtIMAll);
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    if (n == 0) break;  // the client closed its output
    // Waits on both the client's output and the X connection, so a selection request wakes the
    // loop at once. The 50 ms limit lets toolkit timers run too.
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {ConnectionNumber(s->display()), POLLIN, 0}};
    poll(p, 2, 50);
  }
  close(out[0]);
  waitpid(pid, &status, 0);
  // Death by a signal or code 127 fails the test. Other exit codes are accepted, and the caller
  // judges the output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) ADD_FAILURE() << "xclip did not run: install xclip";
  return text;
}

class XSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    s = xvtest::Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    c = xvtest::NewContext(s, VC_Browser, 200, 100);
    s->Drain();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped early, so c may be null. Both selections
    // are given up while the context and its widgets still exist.
    if (c) {
      fe_DisownViewSelection(c, CurrentTime, false);
      fe_DisownViewSelection(c, CurrentTime, true);
      xvtest::FreeContext(c);
    }
  }
  xvtest::Server* s = nullptr;
  ViewContext* c = nullptr;
};

TEST_F(XSelection, AnotherClientReadsPrimaryAndClipboard) {
  // The third argument picks the selection, false for PRIMARY and true for CLIPBOARD. Different
  // texts are offered at once to show that the two are kept apart.
  fe_OwnViewSelection(c, CurrentTime, false, strdup("picked text"));
  fe_OwnViewSelection(c, CurrentTime, true, strdup("copied text"));
  EXPECT_EQ(RunClient(s, {"xclip", "-o", "-selection", "primary"}), "picked text");
  EXPECT_EQ(RunClient(s, {"xclip", "-o", "-selection", "clipboard"}), "copied text");
  std::string targets = RunClient(s, {"xclip", "-o", "-selection", "primary", "-t", "TARGETS"});
  for (const char* t : {"TARGETS", "TIMESTAMP", "TEXT", "STRING", "LENGTH", "CLIENT_WINDOW", "PROCESS"})
    EXPECT_NE(targets.find(t), std::string::npos) << t;
}

// The shell puts xclip in the background with its output sent to /dev/null. RunClient therefore
// sees end of file when the shell exits, while xclip lives on as the owner of PRIMARY.
TEST_F(XSelection, LosingPrimaryToAnotherClientDropsTheViewsText) {
  fe_OwnViewSelection(c, CurrentTime, false, strdup("mine"));
  ASSERT_NE(c->feData->primaryText, nullptr);
  // xclip takes PRIMARY and serves it until someone else takes it.
  RunClient(s, {"sh", "-c", "(printf theirs | xclip -i -selection primary -loops 1) </dev/null >/dev/null 2>&1 &"});
  // The loss arrives as an event some time after the shell has exited. The loop polls for it at
  // most 200 times, about five seconds when nothing else arrives.
  for (int i = 0; i < 200 && c->feData->primaryText; ++i) {
    while (XtAppPending(s->app())) XtAppProcessEvent(s->app(), XtIMAll);
    struct pollfd p = {ConnectionNumber(s->display()), POLLIN, 0};
    poll(&p, 1, 25);
  }
  EXPECT_EQ(c->feData->primaryText, nullptr);
  // Serve xclip's one read so it exits.
  RunClient(s, {"xclip", "-o", "-selection", "primary"});
}

}  // namespace

namespace {

// The clipboard commands of a window with a document view and a form's
// text widgets of its own.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    s = xvtest::Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    c = xvtest::NewContext(s, VC_Browser, 300, 200);
    Widget shell = reinterpret_cast<Widget>(c->feData->shell);
    Widget form = XmCreateRowColumn(shell, const_cast<char*>("fields"), nullptr, 0);
    field = XmCreateTextField(form, const_cast<char*>("textForm"), nullptr, 0);
    area = XmCreateText(form, const_cast<char*>("formText"), nullptr, 0);
    // A text widget is single-line by default; the quoted paste below needs one that holds several
    // lines.
    XtVaSetValues(area, XmNeditMode, XmMULTI_LINE_EDIT, nullptr);
    button = XmCreatePushButton(form, const_cast<char*>("formButton"), nullptr, 0);
    // The children are managed before their parent, so the row-column lays them out together.
    for (Widget w : {field, area, button}) XtManageChild(w);
    XtManageChild(form);
    XtRealizeWidget(shell);
    // The shell is a popup, which realizing does not map. Keyboard traversal needs the fields to
    // be viewable.
    XtMapWidget(shell);
    s->Drain();
    // The clipboard belongs to the program and not to a window, so text from an earlier test could
    // still be in it.
    fe_ClearAllClipboards(s->display());
  }
  void TearDown() override {
    if (c) {
      // The field owns the clipboard text in these tests, so ownership ends before FreeContext
      // destroys the shell and the field with it.
      fe_DisownClipboardText(field, CurrentTime);
      fe_ClearAllClipboards(s->display());
      fe_DisownViewSelection(c, CurrentTime, false);
      fe_DisownViewSelection(c, CurrentTime, true);
      xvtest::FreeContext(c);
    }
  }
  // The commands act on the widget with the keyboard focus, so the focus events are handled before
  // the caller goes on.
  void Focus(Widget w) {
    XmProcessTraversal(w, XmTRAVERSE_CURRENT);
    s->Drain();
  }
  std::string Text(Widget w) {
    // Text and text field widgets have separate calls for this. Both return a copy to be freed
    // with XtFree, which accepts null.
    char* t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
  }
  xvtest::Server* s = nullptr;
  ViewContext* c = nullptr;
  Widget field = nullptr, area = nullptr, button = nullptr;
};

// The field holds 8 characters and allows 10, so just "ab" of "abcdef" fits at the insertion
// position 8. The clipboard itself keeps the whole text.
TEST_F(Clipboard, PasteStopsAtTheFieldsMaximumLength) {
  XtVaSetValues(field, XmNmaxLength, 10, nullptr);
  XmTextFieldSetString(field, const_cast<char*>("12345678"));
  XmTextFieldSetInsertionPosition(field, 8);
  fe_OwnClipboardText(field, CurrentTime, "abcdef", nullptr, 0);
  EXPECT_STREQ(fe_ClipboardText(), "abcdef");
  Focus(field);
  ASSERT_EQ(XmGetFocusWidget(field), field);
  // The last argument selects the command: 0 cuts, 1 copies, 2 pastes and 3 pastes as a quotation.
  fe_ClipboardCommand(c, nullptr, 2);
  EXPECT_EQ(Text(field), "12345678ab");
  // Another client sees the program's clipboard.
  EXPECT_EQ(RunClient(s, {"xclip", "-o", "-selection", "clipboard"}), "abcdef");
}

// The copied text has no newline at its end, yet the quoted result does: the last line is closed
// as well as prefixed.
TEST_F(Clipboard, PasteQuotedPrefixesEveryLine) {
  fe_OwnClipboardText(field, CurrentTime, "one\ntwo", nullptr, 0);
  Focus(area);
  fe_ClipboardCommand(c, nullptr, 3);
  EXPECT_EQ(Text(area), "> one\n> two\n");
}

TEST_F(Clipboard, CutAndCopyTakeTheWidgetsSelection) {
  XmTextFieldSetString(field, const_cast<char*>("hello world"));
  // Positions 0 to 5 cover "hello". The selection is stamped with the time of the last event
  // handled, as X expects of a selection owner.
  XmTextFieldSetSelection(field, 0, 5, XtLastTimestampProcessed(s->display()));
  Focus(field);
  fe_ClipboardCommand(c, nullptr, 0);
  EXPECT_STREQ(fe_ClipboardText(), "hello");
  EXPECT_EQ(Text(field), " world");
  // A view that offered CLIPBOARD gives it up when the program's
  // clipboard takes new text.
  fe_OwnViewSelection(c, CurrentTime, true, strdup("view text"));
  // Without this check the final one could pass merely because the view never held the text.
  ASSERT_NE(c->feData->clipboardText, nullptr);
  XmTextFieldSetSelection(field, 1, 6, XtLastTimestampProcessed(s->display()));
  fe_ClipboardCommand(c, nullptr, 1);
  EXPECT_STREQ(fe_ClipboardText(), "world");
  EXPECT_EQ(c->feData->clipboardText, nullptr);
}

TEST_F(Clipboard, SelectAllInAFocusedFieldSelectsItsText) {
  XmTextFieldSetString(field, const_cast<char*>("every word"));
  Focus(field);
  fe_SelectAllCommand(c, nullptr);
  char* selected = XmTextFieldGetSelection(field);
  ASSERT_NE(selected, nullptr);
  EXPECT_STREQ(selected, "every word");
  XtFree(selected);
}

// A direct insertion reports false for a widget that holds no text. The command must then return
// normally, and the text must not end up in the field that owns the clipboard.
TEST_F(Clipboard, PastingIntoAButtonRingsTheBellInsteadOfEndingTheProgram) {
  EXPECT_FALSE(fe_InsertPasteText(button, "text", 2));
  fe_OwnClipboardText(field, CurrentTime, "text", nullptr, 0);
  Focus(button);
  fe_ClipboardCommand(c, nullptr, 2);
  EXPECT_EQ(Text(field), "");
}

}  // namespace

namespace {

// A middle-button paste: xclip owns PRIMARY; the address loads in the whole
// window even from a frame cell; script addresses and nothing load nothing.
TEST_F(XSelection, APastedAddressLoadsInTheWholeWindow) {
  // The cell is a child of c, so an address pasted into it has to be opened in c.
  ViewContext* cell = xvtest::NewContext(s, VC_Browser, 100, 50);
  cell->gridParent = c;
  cell->isGridCell = 1;
  struct Case {
    const char* text;
    bool loads;
  } const cases[] = {
      {"http://example.com/pasted", true}, {"javascript:alert(1)", false}, {"  KAFFA:x", false}, {"", false}};
  for (const Case& k : cases) {
    // The records are shared by the whole test program, so each case starts with empty ones.
    xvtest::doubles().opened.clear();
    xvtest::doubles().openedIn.clear();
    // Drops the previous owner first; otherwise the wait below could take it for the new xclip.
    // XSync makes sure the server has done this before the client starts.
    XSetSelectionOwner(s->display(), XA_PRIMARY, None, CurrentTime);
    XSync(s->display(), False);
    // xclip keeps PRIMARY until another client takes it; -l 1 serves one request.
    pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", DisplayString(s->display()), 1);
      int fd[2];
      if (pipe(fd) != 0) _exit(2);
      // The short text fits in the pipe's buffer, so it can be written before anything reads it.
      // Closing the write end then lets xclip find the end of its input.
      if (write(fd[1], k.text, strlen(k.text)) < 0) _exit(2);
      close(fd[1]);
      dup2(fd[0], 0);
      // With -quiet xclip stays in the foreground, so pid is the process that serves the request
      // and its exit can be waited for.
      execlp("xclip", "xclip", "-selection", "primary", "-t", "STRING", "-l", "1", "-quiet",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait for xclip to own the selection.
    Atom primary = XA_PRIMARY;
    for (int i = 0; i < 400 && XGetSelectionOwner(s->display(), primary) == None; ++i) usleep(5000);
    ASSERT_NE(XGetSelectionOwner(s->display(), primary), None) << "xclip did not take PRIMARY: install xclip";
    fe_PasteURL(cell);
    int status = 0;
    // The paste is answered through events, so they are drained until xclip has served its one
    // request and exited. At 2 ms a round the sleeps alone allow four seconds.
    for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
      s->Drain();
      usleep(2000);
    }
    s->Drain();
    // If the loop has already reaped xclip, this returns -1 and not 0, so the signal goes only to
    // a child that is still running.
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    if (k.loads) {
      ASSERT_EQ(xvtest::doubles().opened.size(), 1u) << k.text;
      EXPECT_EQ(xvtest::doubles().opened[0], k.text);
      EXPECT_EQ(xvtest::doubles().openedIn[0], c);
    } else {
      EXPECT_TRUE(xvtest::doubles().opened.empty()) << k.text;
    }
  }
  // Unlinks the cell from c, which the fixture frees later.
  cell->gridParent = nullptr;
  xvtest::FreeContext(cell);
}

}  // namespace
