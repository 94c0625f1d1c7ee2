/*
 * Drives frames, the application object and command dispatch on a real X display through the
 * Frames fixture. A test makes its frames, usually adds a recording view that lists the commands
 * reaching it, issues commands by one of the entry routes (direct, dispatcher, remote, Xt action,
 * key, minibuffer) and compares the lists. Closing and exiting finish on a later turn of the event
 * loop, so a test drains the loop before it looks at the frame list or at g_quits, which collects
 * the exit codes. Values put in the xfdouble shell stand in for program state, and some must be
 * set before the first frame is made.
 */
#include "xframe/tests/frames.h"

#include <sys/stat.h>

#include <fstream>

#include <Xm/TextF.h>

#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xframe/dialog.h"
#include "xframe/menu.h"
#include "xframe/xframe.h"

namespace xftest {
namespace {

// Counts a frame's busy and not-busy notices separately, so that a bracket that opens without
// closing shows up as a mismatch.
struct Counter : VOR_NotificationCenter {
  int busy = 0, notBusy = 0;
  static void Busy(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
    // The cast holds because watch() subscribes this object itself, and the centre hands the
    // subscriber back as self.
    static_cast<Counter*>(self)->busy++;
  }
  static void NotBusy(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
    static_cast<Counter*>(self)->notBusy++;
  }
  // The frame keeps a pointer to this object. A Counter on the stack must therefore be
  // unsubscribed from both notices, with the same handlers, before it goes out of scope while the
  // frame lives on.
  void watch(VOR_Frame* f) {
    f->subscribe(VOR_Frame::frameBusyCallback, this, Busy);
    f->subscribe(VOR_Frame::frameNotBusyCallback, this, NotBusy);
  }
};

const char* Cmd(const char* name) { return VOR_CommandNameIntern(name); }

TEST_F(Frames, SlowCommandsRunInsideTheBusyBracket) {
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"selectAll", "reload", "copy"});
  f->manage();
  Counter counter;
  counter.watch(f);
  struct {
    const char* command;
    // The number expected of both notices: 1 means one complete bracket around the command, 0
    // means it ran or was turned down with no notice at all.
    int busy;
  } rows[] = {{"selectAll", 0}, {"copy", 0}, {"reload", 1}, {"close", 0}};
  for (auto r : rows) {
    // Cleared for each row, so a count belongs to one command and not to the ones before it.
    counter.busy = counter.notBusy = 0;
    dispatchCommand(f, Cmd(r.command), nullptr, nullptr);
    EXPECT_EQ(counter.busy, r.busy) << r.command;
    EXPECT_EQ(counter.notBusy, r.busy) << r.command;
  }
  // The order is that of the rows, not of addView(). "close" is missing because it never reaches
  // the view.
  EXPECT_EQ(view->runs, (std::vector<std::string>{"selectAll", "copy", "reload"}));
  f->unsubscribe(VOR_Frame::frameBusyCallback, &counter, Counter::Busy);
  f->unsubscribe(VOR_Frame::frameNotBusyCallback, &counter, Counter::NotBusy);
}

TEST_F(Frames, CloseIsEnabledOnlyWithMoreThanOneCountedWindow) {
  // Each array ends with an empty entry, since installMenubarSpec() is given no length.
  static VOR_MenuItemSpec file[] = {
      {"close", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}, {}};
  static VOR_MenuItemSpec bar[] = {
      {"file", VOR_MenuItemSpec::Cascade, file, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}, {}};
  auto* first = new TestFrame(x_->top(), 0);
  first->installMenubarSpec(bar);
  first->manage();
  Widget cascade = first->menubar()->findItem("file", 4);
  ASSERT_NE(cascade, nullptr);
  XmAnyCallbackStruct cb = {XmCR_CASCADING, nullptr};
  // Runs the cascade button's callbacks directly, as posting the menu would, so the test needs no
  // pointer events. The close item is looked up only afterwards.
  XtCallCallbacks(cascade, XmNcascadingCallback, &cb);
  Widget close = first->menubar()->findItem("close", 1);
  ASSERT_NE(close, nullptr);
  // With one counted window the command and its menu item must agree: both are off.
  EXPECT_FALSE(first->commandEnabled(Cmd("close"), nullptr, nullptr));
  EXPECT_FALSE(XtIsSensitive(close));
  auto* second = new TestFrame(x_->top(), 0);
  EXPECT_TRUE(first->commandEnabled(Cmd("close"), nullptr, nullptr));
  EXPECT_TRUE(XtIsSensitive(close));  // refreshed by the frame-list change
  // Uncounted windows change nothing.
  auto* history = new TestFrame(x_->top(), 16, nullptr, nullptr, false);
  // Three frames exist now, but the third was made with false as its last argument, so it is left
  // out and the count stays 2.
  EXPECT_EQ(VOR_VellumoApp::singleton()->countedWindows(), 2);
  second->doClose();
  x_->Drain();
  // The count went from 2 back to 1. The item turns insensitive without the menu being posted
  // again, and the uncounted frame does not keep it on.
  EXPECT_FALSE(XtIsSensitive(close));
  EXPECT_TRUE(g_quits.empty());
  (void)history;
}

TEST_F(Frames, ASecondExitReturnsFalseAtOnce) {
  auto* a = new TestFrame(x_->top(), 0);
  auto* b = new TestFrame(x_->top(), 2);
  a->manage();
  b->manage();
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  // True means the exit was accepted, not that it is finished: the frames are still there when the
  // call returns. A call during that time is refused, so the shutdown is not started twice.
  EXPECT_TRUE(app->exit(0));
  EXPECT_FALSE(app->exit(0));
  EXPECT_TRUE(g_quits.empty());  // the windows go on the loop's next turn
  x_->Drain();
  // One code for two windows and two calls: the quit happens once, after the last frame has gone.
  EXPECT_EQ(g_quits, std::vector<int>{0});
  EXPECT_EQ(XP_ListLength(app->allFrames()), 0);
}

TEST_F(Frames, AProtectedWindowStopsTheExit) {
  auto* browser = new TestFrame(x_->top(), 0);
  auto* editor = new TestFrame(x_->top(), 2);
  // Protection on one context refuses the whole exit, so the unprotected browser window stays open
  // too.
  fe_ProtectContext(editor->getContext());
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  EXPECT_FALSE(app->exit(0));
  // A refused exit must leave the exiting state off, or the exit after the unprotect below would
  // be turned away as a second one.
  EXPECT_FALSE(app->isExiting());
  // Draining first lets any closing that was wrongly queued take effect before the frames are
  // counted.
  x_->Drain();
  EXPECT_EQ(FramesBesideBookmarks(), 2);
  fe_UnprotectContext(editor->getContext());
  EXPECT_TRUE(app->exit(0));
  (void)browser;
}

TEST_F(Frames, ClosingTheLastBrowserEndsTheProgramWhileTheBookmarksAreHidden) {
  // Made uncounted and never managed, so this frame exists but does not keep the program running.
  auto* bookmarks = new TestFrame(x_->top(), 13, nullptr, nullptr, false);
  auto* browser = new TestFrame(x_->top(), 0);
  browser->manage();
  // Closes the frame directly. The "close" command would not do here, being disabled when only one
  // counted window is left.
  browser->doClose();
  x_->Drain();
  EXPECT_EQ(g_quits, std::vector<int>{0});
  (void)bookmarks;
}

TEST_F(Frames, RemoteRequestsGoThroughTheAliasesAndDropTheActionName) {
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"reload", "openPageChooseFile"});
  f->manage();
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  auto remote = [&](std::vector<std::string> words) {
    // The pointers refer to the lambda's own copy of the words, which gives writable strings that
    // last until remoteCommand() returns.
    std::vector<char*> p;
    for (auto& w : words) p.push_back(w.data());
    app->remoteCommand(f->shell(), nullptr, p.data(), static_cast<Cardinal>(p.size()));
  };
  // The leading action name is dropped and the "<remote>" mark is taken as the origin, which
  // leaves "reload" with no arguments.
  remote({"vorDoCommand", "reload", "<remote>"});
  remote({"openFile", "a", "<remote>"});
  remote({"vorDoCmd"});  // nothing left to run
  ASSERT_EQ(view->runs, (std::vector<std::string>{"reload", "openPageChooseFile"}));
  EXPECT_EQ(view->origins, (std::vector<int>{VOR_CommandRequest::Remote, VOR_CommandRequest::Remote}));
  // Neither the command name nor the mark is counted: "openFile a <remote>" arrives as
  // openPageChooseFile with the single argument "a".
  EXPECT_EQ(view->counts, (std::vector<int>{0, 1}));
  // The shell's entry: "quit" is "exit".
  char quit[] = "quit", mark[] = "<remote>";
  char* args[] = {quit, mark};
  // Returns 0 for a request it accepted. The exit itself still waits for the loop, hence the drain
  // before g_quits is read.
  EXPECT_EQ(fe_FrameCommandDispatch(f->shell(), nullptr, args, 2), 0);
  x_->Drain();
  EXPECT_EQ(g_quits, std::vector<int>{0});
}

TEST_F(Frames, DisabledHotKeysLetOnlyExitSecurityAndTheClipboardThrough) {
  // Zeroed first, so every chrome field not set below is off.
  WindowChrome chrome = {};
  chrome.resizable = chrome.closable = chrome.hotKeysDisabled = 1;
  auto* f = new TestFrame(x_->top(), 0, &chrome);
  RecordingView* view = f->addView({"reload", "copy"});
  f->manage();
  String reload[] = {const_cast<char*>("reload")};
  String copy[] = {const_cast<char*>("copy")};
  // The same command as the first list, but marked remote, to show that the block applies to local
  // actions only.
  String remoteReload[] = {const_cast<char*>("reload"), const_cast<char*>("<remote>")};
  Cardinal one = 1, two = 2;
  // Of the three calls this one is swallowed. "copy" passes as a clipboard command and the marked
  // "reload" passes as a remote one, so the view sees two runs.
  VOR_VellumoApp::DoCommandAction(view->mainWidget(), nullptr, reload, &one);
  VOR_VellumoApp::DoCommandAction(view->mainWidget(), nullptr, copy, &one);
  VOR_VellumoApp::DoCommandAction(view->mainWidget(), nullptr, remoteReload, &two);
  EXPECT_EQ(view->runs, (std::vector<std::string>{"copy", "reload"}));
  EXPECT_EQ(view->origins, (std::vector<int>{VOR_CommandRequest::Action, VOR_CommandRequest::Remote}));
}

TEST_F(Frames, ClickGroupsPickTheCommandBySingleOrDoubleClick) {
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"back", "forward"});
  f->manage();
  const char* words[] = {"single", "{", "back", "}", "double", "{", "forward", "}"};
  String params[8];
  for (int i = 0; i < 8; ++i) params[i] = const_cast<char*>(words[i]);
  Cardinal n = 8;
  // A made-up button press. Only its time changes between the calls, and that alone decides
  // between single and double click.
  XEvent e = {};
  e.xbutton.type = ButtonPress;
  e.xbutton.display = x_->display();
  e.xbutton.time = 100000;
  VOR_VellumoApp::DoClickAction(view->mainWidget(), &e, params, &n);
  // 50 ms after the first press this counts as a double click and picks "forward". The next press
  // comes 100000 ms later, is single again and picks "back".
  e.xbutton.time += 50;
  VOR_VellumoApp::DoClickAction(view->mainWidget(), &e, params, &n);
  e.xbutton.time += 100000;
  VOR_VellumoApp::DoClickAction(view->mainWidget(), &e, params, &n);
  EXPECT_EQ(view->runs, (std::vector<std::string>{"back", "forward", "back"}));
  // A group without its closing brace ends the scan.
  const char* broken[] = {"{", "back"};
  String bp[] = {const_cast<char*>(broken[0]), const_cast<char*>(broken[1])};
  Cardinal two = 2;
  // Moved well past the last press, so the malformed list is not also read as part of a double
  // click.
  e.xbutton.time += 100000;
  VOR_VellumoApp::DoClickAction(view->mainWidget(), &e, bp, &two);
  // Still the three earlier runs: the unclosed group ran nothing.
  EXPECT_EQ(view->runs.size(), 3u);
}

TEST_F(Frames, TheMinibufferRunsItsTextWithoutBusyNotices) {
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"reload"});
  f->manage();
  f->runCommand(Cmd("openMiniBuffer"), nullptr, nullptr);
  // The minibuffer becomes the frame's bottom component; the cast yields null if something else is
  // there.
  auto* minibuffer = dynamic_cast<VOR_Minibuffer*>(f->bottomComponent());
  ASSERT_NE(minibuffer, nullptr);
  EXPECT_STREQ(XtName(minibuffer->mainWidget()), "minibuffertext");
  EXPECT_TRUE(minibuffer->isManaged());
  Counter counter;
  counter.watch(f);
  // The text has to be in the field before the activate callbacks run, since they take the command
  // from it. Calling them stands in for pressing Return.
  XmTextFieldSetString(minibuffer->mainWidget(), const_cast<char*>("reload"));
  XmAnyCallbackStruct cb = {XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(minibuffer->mainWidget(), XmNactivateCallback, &cb);
  EXPECT_EQ(view->runs, std::vector<std::string>{"reload"});
  // "reload" gives one busy notice when it goes through dispatchCommand(), but none by this route.
  EXPECT_EQ(counter.busy, 0);
  // Opening it again replaces it.
  openMinibufferForContext(f->getContext());
  EXPECT_NE(f->bottomComponent(), nullptr);
  f->unsubscribe(VOR_Frame::frameBusyCallback, &counter, Counter::Busy);
  f->unsubscribe(VOR_Frame::frameNotBusyCallback, &counter, Counter::NotBusy);
}

TEST_F(Frames, UnknownCommandsRingAndMenubarToggles) {
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  // The frame has no view, and "reload" is known only through one. "editMailFilterRules" below is
  // answered by the frame itself.
  EXPECT_FALSE(f->knowsCommand(Cmd("reload"), nullptr, nullptr));
  EXPECT_FALSE(f->commandEnabled(Cmd("reload"), nullptr, nullptr));
  EXPECT_TRUE(f->knowsCommand(Cmd("editMailFilterRules"), nullptr, nullptr));
  f->runCommand(Cmd("reload"), nullptr, nullptr);  // the bell; nothing else
  EXPECT_TRUE(f->menubar()->isManaged());
  f->runCommand(Cmd("toggleMenubar"), nullptr, nullptr);
  EXPECT_FALSE(f->menubar()->isManaged());
  f->runCommand(Cmd("toggleMenubar"), nullptr, nullptr);
  EXPECT_TRUE(f->menubar()->isManaged());
  // With the editor locked out the two commands are refused differently: "openEditor" is disabled,
  // while "newBlank" is not known at all.
  xfdouble::shell().editorLockedOut = true;
  EXPECT_FALSE(f->commandEnabled(Cmd("openEditor"), nullptr, nullptr));
  EXPECT_FALSE(f->knowsCommand(Cmd("newBlank"), nullptr, nullptr));
}

TEST_F(Frames, InstalledFilesPreferTheLanguageDirectory) {
  char dir[] = "/tmp/xframe-install-XXXXXX";
  // mkdtemp() writes the final name over the X characters, so the template must be a writable
  // array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string base = dir;
  mkdir((base + "/de").c_str(), 0700);
  std::ofstream(base + "/bookmark.htm") << "x";
  char buffer[1024];
  // The doubled slash at the end of the directory must not appear in the result. The "de"
  // directory exists but does not hold the file yet, so the search moves on to the base directory.
  EXPECT_EQ(VOR_VellumoApp::findInstalledFile(buffer, (base + "//").c_str(), "de", "bookmark.htm", 1), 0);
  EXPECT_EQ(std::string(buffer), base + "/bookmark.htm");  // falls back beside the language
  std::ofstream(base + "/de/bookmark.htm") << "y";
  EXPECT_EQ(VOR_VellumoApp::findInstalledFile(buffer, base.c_str(), "de", "bookmark.htm", 1), 0);
  EXPECT_EQ(std::string(buffer), base + "/de/bookmark.htm");
  // With 0 as the last argument a directory is an acceptable match; with 1, as in the next check,
  // the same name fails.
  EXPECT_EQ(VOR_VellumoApp::findInstalledFile(buffer, base.c_str(), nullptr, "de", 0), 0);
  EXPECT_EQ(VOR_VellumoApp::findInstalledFile(buffer, base.c_str(), nullptr, "de", 1), -1);  // not a file
  EXPECT_EQ(VOR_VellumoApp::findInstalledFile(buffer, nullptr, nullptr, "x", 1), -1);
  std::string longDir(901, 'a');
  EXPECT_EQ(VOR_VellumoApp::findInstalledFile(buffer, longDir.c_str(), nullptr, "x", 1), -1);
  // Files go first and the inner directory before the outer one, because rmdir() removes only
  // empty directories.
  unlink((base + "/de/bookmark.htm").c_str());
  unlink((base + "/bookmark.htm").c_str());
  rmdir((base + "/de").c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

TEST_F(Frames, KeyBindingsOfTheFrameTypeReachTheView) {
  // Parsed once per run: the tables are the program's, set before the first frame.
  // F8 is in both: the frame type's table lies over the global one.
  xfdouble::shell().texts["globalTranslations"] =
      "#override\n<Key>F5: vorDoCommand(reload)\n<Key>F8: vorDoCommand(reload)";
  // The table for the kind of frame made below. It adds F6 and binds F8 again, this time to
  // "copy".
  xfdouble::shell().texts["browserGlobalTranslations"] =
      "#override\n<Key>F6: vorDoCommand(copy)\n<Key>F8: vorDoCommand(copy)";
  xfdouble::shell().texts["abGlobalTranslations"] = "#override\n<Key>F7: vorDoCommand(copy)";
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"reload", "copy"});
  Widget text = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, f->viewParentWidget(), XmNtopAttachment,
                                        XmATTACH_WIDGET, XmNtopWidget, view->mainWidget(), nullptr);
  f->manage();
  // XSetInputFocus() on a window that is not yet viewable is a BadMatch error, so the test waits
  // for the shell to be mapped.
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  XSetInputFocus(x_->display(), XtWindow(f->shell()), RevertToParent, CurrentTime);
  // With the focus on the shell, the server delivers keys to the window under the pointer inside
  // it, so the pointer has to be over the view.
  x_->MoveTo(view->mainWidget(), 20, 20);
  x_->Key(XK_F5);
  x_->Key(XK_F6);
  x_->Key(XK_F7);  // another frame type's table: not installed here
  x_->Key(XK_F8);
  // Four keys give three runs: F5 reload, F6 copy, F7 nothing, F8 copy. A "reload" in last place
  // would mean the global table had won over the frame type's.
  EXPECT_EQ(view->runs, (std::vector<std::string>{"reload", "copy", "copy"}));
  // A text field keeps its own editing keys first but still has the globals.
  XtTranslations translations = nullptr;
  XtVaGetValues(text, XtNtranslations, &translations, nullptr);
  EXPECT_NE(translations, nullptr);
}

TEST_F(Frames, ConfirmExitRefusedLeavesEveryWindowOpen) {
  // Static because the context stores its address and may use it after this function's locals are
  // gone. The lambda captures nothing, so it can be a plain function pointer, and its counter must
  // be static as well.
  static ViewContextOps ops = {};
  static int asked = 0;
  ops.askConfirm = [](ViewContext*, const char*) {
    ++asked;
    // 0 is the user's refusal.
    return 0;
  };
  auto* a = new TestFrame(x_->top(), 0);
  auto* b = new TestFrame(x_->top(), 0);
  a->getContext()->ops = &ops;
  // Only the first frame asks. The setting belongs to the context the exit is run from, which is
  // why the later exit through the other frame goes ahead unasked.
  a->getContext()->feData->confirmExit = 1;
  a->runCommand(Cmd("exit"), nullptr, nullptr);
  x_->Drain();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(FramesBesideBookmarks(), 2);
  EXPECT_FALSE(VOR_VellumoApp::singleton()->isExiting());
  b->runCommand(Cmd("exit"), nullptr, nullptr);  // no confirmation asked there
  x_->Drain();
  EXPECT_EQ(g_quits, std::vector<int>{0});
}

TEST_F(Frames, ShiftReleasedOnComposeInvertsTheHtmlChoice) {
  auto* f = new TestFrame(x_->top(), 0);
  FrontEndViewData* fe = f->getContext()->feData;
  XEvent release = {};
  release.xbutton.type = ButtonRelease;
  release.xbutton.state = ShiftMask;
  VOR_CommandRequest shifted(VOR_CommandRequest::Callback, f->shell(), &release);
  // Holds back what the compose attempts print; the captured text is dropped at the end.
  testing::internal::CaptureStderr();
  f->runCommand(Cmd("composeMessage"), nullptr, &shifted);
  EXPECT_TRUE(fe->invertHtmlCompose);
  // The request refers to this event and does not copy its state, so the same request now reads as
  // a release without Shift.
  release.xbutton.state = 0;
  f->runCommand(Cmd("composeMessage"), nullptr, &shifted);
  EXPECT_FALSE(fe->invertHtmlCompose);
  // Set by hand to show that a run without a request neither sets nor clears the flag.
  fe->invertHtmlCompose = 1;
  f->runCommand(Cmd("composeMessage"), nullptr, nullptr);  // no request: left as it is
  EXPECT_TRUE(fe->invertHtmlCompose);
  // The flag means "the opposite of the preference". With HTML preferred, asking for plain text
  // sets it and asking for HTML clears it.
  PREF_WriteBool("mail.html_compose", true);
  f->runCommand(Cmd("composeMessagePlain"), nullptr, nullptr);
  EXPECT_TRUE(fe->invertHtmlCompose);
  f->runCommand(Cmd("composeMessageHTML"), nullptr, nullptr);
  EXPECT_FALSE(fe->invertHtmlCompose);
  // The composition itself opens through the mail library and its window.
  testing::internal::GetCapturedStderr();
}

TEST_F(Frames, CloseAfterDialogsWaitsForThePopups) {
  auto* f = new TestFrame(x_->top(), 0);
  // A second counted window, so that closing the first does not end the program.
  auto* other = new TestFrame(x_->top(), 0);
  f->manage();
  Widget popup = XtCreatePopupShell("popup", transientShellWidgetClass, f->shell(), nullptr, 0);
  // Only asks for the close. The frame stays as long as its shell has a popup child, even when the
  // loop is drained.
  f->closeAfterDialogs();
  x_->Drain();
  // The index starts at 1, and 0 means the frame is not in the list.
  EXPECT_GT(XP_ListIndexOf(VOR_VellumoApp::singleton()->allFrames(), f), 0);
  XtDestroyWidget(popup);
  x_->Drain();
  EXPECT_EQ(XP_ListIndexOf(VOR_VellumoApp::singleton()->allFrames(), f), 0);
  (void)other;
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

TEST_F(Frames, LabelsAndDocumentationComeFromResourcesUnderTheShell) {
  XrmDatabase db = XtDatabase(x_->display());
  // The path runs through the shell's name, so the strings belong to the frame and not to one menu
  // item. The database is passed by address because Xrm may replace it.
  XrmPutStringResource(&db, "corvanis.Skeinwalk.hideMenubarCmdString", "Hide Menubar");
  XrmPutStringResource(&db, "corvanis.Skeinwalk.showMenubarCmdString", "Show Menubar");
  XrmPutStringResource(&db, "corvanis.Skeinwalk.openInbox.documentationString", "Opens the Inbox");
  auto* f = new TestFrame(x_->top(), 0);
  // The label names what the command would do next: "Hide" while the menu bar is shown, "Show"
  // once it is hidden.
  EXPECT_STREQ(f->commandLabel(Cmd("toggleMenubar"), nullptr, nullptr), "Hide Menubar");
  f->runCommand(Cmd("toggleMenubar"), nullptr, nullptr);
  EXPECT_STREQ(f->commandLabel(Cmd("toggleMenubar"), nullptr, nullptr), "Show Menubar");
  EXPECT_STREQ(f->commandDocString(Cmd("openInbox")), "Opens the Inbox");
  // No such resource was stored, and the answer is null, not an empty string, so callers must
  // check for it.
  EXPECT_EQ(f->commandDocString(Cmd("openFolders")), nullptr);
  EXPECT_EQ(f->commandLabel(Cmd("reload"), nullptr, nullptr), nullptr);  // no view
}

}  // namespace
}  // namespace xftest
