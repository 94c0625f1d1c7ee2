// The mail back end's front-end services and getting new mail: temporary
// names, free space, the remembered password, the new-mail state with its
// hidden window and command, and movemail from the system spool into the
// Inbox, with a leftover of an interrupted move taken in first.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "xmail/tests/xmtest.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "mail/panes/msgiface.h"
#include "mail/protocols/pop3.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "xdialogs/mailwarn.h"
#include "xframe/command.h"
#include "xmail/xmentry.h"
#include "xmail/xmfront.h"
#include "xmail/xmnewmail.h"
#include "xmail/xmview.h"

namespace {

using xmtest::Alerts;

// The script goes into a preference or is run by path, so the mode is set outright to 0755,
// whatever mode the written file came with. Returning the path lets a caller name, write and use
// the script in one expression.
std::string Executable(const std::string& path, const std::string& body) {
  cvtest::WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

TEST(MailFiles, TemporaryNamesCountUpBesideThePath) {
  const std::string base = xmtest::Scratch() + "/outgoing";
  // The seeds differ from 26, so the checks below show that each call wrote its out kind.
  int kinds[2] = {-1, -1};
  char* first = FE_MakeTempMailFileName(nullptr, base.c_str(), 22, &kinds[0]);
  char* second = FE_MakeTempMailFileName(nullptr, base.c_str(), 22, &kinds[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A name is the base, the process id and a number, joined by dots. The number's starting value
  // isn't assumed: it is read from the first name, and the second must be one higher, so "….7" has
  // to be followed by "….8".
  const std::string stem = base + "." + std::to_string(getpid()) + ".";
  ASSERT_EQ(std::string(first).rfind(stem, 0), 0u) << first;
  const unsigned n = std::stoul(first + stem.size());
  EXPECT_EQ(std::string(second), stem + std::to_string(n + 1));
  EXPECT_EQ(kinds[0], 26);
  EXPECT_EQ(kinds[1], 26);
  free(first);
  free(second);
  // A name no path can be made of leaves the out kind alone.
  int kind = 7;
  EXPECT_EQ(FE_MakeTempMailFileName(nullptr, std::string(2000, 'x').c_str(), 22, &kind), nullptr);
  EXPECT_EQ(kind, 7);
}

TEST(MailFiles, FreeSpaceIsSixtyFourBitsAndAGibibyteWhenUnknown) {
  EXPECT_EQ(FE_BytesFreeOnDisk(nullptr, "/no/such/directory/anywhere"), 1073741824);
  struct statvfs fs;
  ASSERT_EQ(statvfs(xmtest::Scratch().c_str(), &fs), 0);
  // One block less than the count for unprivileged users, times the fragment size: 1000 free
  // blocks of 4096 bytes give 999 * 4096 = 4091904. The count is unsigned, so a full disk is
  // handled apart; 0 - 1 would wrap to a huge figure.
  const int64_t expected = fs.f_bavail ? static_cast<int64_t>(fs.f_bavail - 1) * static_cast<int64_t>(fs.f_frsize) : 0;
  const int64_t got = FE_BytesFreeOnDisk(nullptr, xmtest::Scratch().c_str());
  // Other writers on the disk move the figure a little between the calls.
  EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expected), 64.0 * 1024 * 1024);
  EXPECT_GE(got, 0);
  // An empty path is the current directory.
  EXPECT_NE(FE_BytesFreeOnDisk(nullptr, ""), 1073741824);
  // Only the first 200 characters count: here a directory, then slashes.
  std::string cut = xmtest::Scratch();
  // Trailing slashes still name the same directory, so the first 200 characters are a valid path
  // and the missing directory added below lies wholly behind the cut. Were it counted, the lookup
  // would fail and give the gibibyte. This needs a scratch path of at most 200 characters; a
  // longer one would itself be cut here.
  cut.resize(200, '/');
  EXPECT_NE(FE_BytesFreeOnDisk(nullptr, (cut + "no/such/place").c_str()), 1073741824);
}

TEST(MailFiles, TypedPasswordIsKeptObscuredOnlyWhenAsked) {
  const struct {
    bool remember, protect;
    const char* kept;
  } cases[] = {
      {false, false, ""}, {true, false, "b2JzY3VyZWQ="}, {false, true, "b2JzY3VyZWQ="}, {true, true, "b2JzY3VyZWQ="}};
  // Either flag alone is enough to keep the password, and the string is stored just as it was
  // passed in. The value written first differs from both expected results, so a call that left the
  // preference alone would fail in all four cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("remember ") + (c.remember ? "on" : "off") + ", protect " + (c.protect ? "on" : "off"));
    // A password kept from before is dropped when neither flag asks for it.
    PREF_WriteString("mail.pop_password", "b2xkIG9uZQ==");
    PREF_WriteBool("mail.remember_password", c.remember);
    PREF_WriteBool("mail.password_protect_local_cache", c.protect);
    FE_RememberMailPassword(nullptr, "b2JzY3VyZWQ=");
    char* kept = nullptr;
    ASSERT_EQ(PREF_ReadStringCopy("mail.pop_password", &kept), 0);
    EXPECT_STREQ(kept, c.kept);
    free(kept);
  }
  // Preferences outlive the test, so the flags and the kept password are put back for those that
  // run later.
  PREF_WriteBool("mail.remember_password", false);
  PREF_WriteBool("mail.password_protect_local_cache", false);
  PREF_WriteString("mail.pop_password", "");
}

TEST(MailFiles, NoDeliveryHookLetsTheSendProceed) {
  // With the variable set, the call below could run a real hook, so the test stops here unless the
  // environment is free of it.
  ASSERT_EQ(getenv("ZQ_MSG_DELIVERY_HOOK"), nullptr);
  EXPECT_EQ(FE_RunDeliveryHook(nullptr, "/nonexistent/message"), 0);
}

// A view that records the new-mail state it hears.
struct BiffView : VOR_MNView {
  BiffView() : VOR_MNView(nullptr, nullptr, nullptr, nullptr) {}
  // States are appended in the order they arrive, repeats included, so a test can compare the
  // whole sequence and not just the last state.
  void onBiffState(VOR_NotificationCenter*, void*, int32_t state) override { heard.push_back(state); }
  std::vector<int32_t> heard;
};

// The master, the biff window and the state belong to the process, not to a test, so they are
// forgotten both before and after each one. The command is cleared before the second forgetting,
// so that a master made later doesn't pick up this test's script.
class Biff : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    fe_ForgetMailStateForTests();
  }
  void TearDown() override {
    PREF_WriteString("mail.biff.command", "");
    fe_ForgetMailStateForTests();
  }
};

TEST_F(Biff, MasterMakesTheHiddenBiffWindowOnce) {
  MSG_Master* master = fe_EnsureMailMaster();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(FE_MailMaster(), master);
  EXPECT_EQ(fe_MailMasterObject(), master);
  ViewContext* biff = fe_BiffContext();
  ASSERT_NE(biff, nullptr);
  EXPECT_EQ(biff->type, VC_Biff);
  VOR_Frame* frame = VOR_FrameForContext(biff);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->getType(), 14);
  EXPECT_STREQ(XtName(frame->shell()), "biff");
  // Pending events are handled first, so a window about to show itself would have done so before
  // the check.
  xmtest::X()->Drain();
  EXPECT_FALSE(frame->isManaged());
  // The state stays unknown until a check reports.
  EXPECT_EQ(fe_BiffState(), 2);
}

TEST_F(Biff, StateReachesViewsAndTheCommand) {
  const std::string out = xmtest::Scratch() + "/biff.out";
  // The command gets the state's name as its first argument. The script appends one line per run,
  // so the file holds the order and the number of runs; for the same reason it has to be removed
  // before counting starts.
  const std::string script = Executable(xmtest::Scratch() + "/biff.sh", "echo \"$1\" >> '" + out + "'\n");
  unlink(out.c_str());
  PREF_WriteString("mail.biff.command", script.c_str());
  BiffView view;  // makes the master, which reads the command
  // The check starting reports unknown first; only the states below count.
  unlink(out.c_str());
  for (int32_t state : {0, 1, 2, 9}) FE_BiffStateChanged(state);
  EXPECT_EQ(view.heard, (std::vector<int32_t>{0, 1, 2, 9}));
  // States 0, 1, 2 and 9 map to these four names. The file is read without waiting, so each run
  // must have finished by the time FE_BiffStateChanged returns.
  EXPECT_EQ(cvtest::ReadFile(out), "NewMail\nNoMail\nUnknown\nError\n");
  EXPECT_EQ(fe_BiffState(), 9);
  // At quit the check stops with state 1, which no window hears.
  fe_ShutdownMail();
  EXPECT_EQ(fe_BiffState(), 1);
  // Still the four from the loop: the shutdown changed the stored state but told the view nothing.
  EXPECT_EQ(view.heard.size(), 4u);
}

TEST_F(Biff, CommandLongerThan256CharactersRunsNothing) {
  const std::string marker = xmtest::Scratch() + "/long.out";
  const std::string script = Executable(xmtest::Scratch() + "/long.sh", "touch '" + marker + "'\n");
  unlink(marker.c_str());
  // The "#" turns the rest of the line into a shell comment, so the padding sets the length to
  // exactly 257 without changing what the script does.
  std::string command = script + " #";
  command.resize(257, 'x');
  PREF_WriteString("mail.biff.command", command.c_str());
  fe_EnsureMailMaster();
  FE_BiffStateChanged(0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // One shorter it runs.
  fe_ForgetMailStateForTests();
  command.resize(256);
  PREF_WriteString("mail.biff.command", command.c_str());
  // The command is read when the master is made. That is why the state was forgotten before the
  // shorter command was written, and why a new master is made only now.
  fe_EnsureMailMaster();
  FE_BiffStateChanged(0);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

// A message-list view stand-in: "getNewMessages" gets new mail, as the
// message-list view does.
struct MailView : VOR_MNView {
  MailView(VOR_Frame* frame, MSG_Pane* pane) : VOR_MNView(frame, nullptr, frame->getContext(), nullptr) {
    attachPane(pane);
    setMainWidget(XtVaCreateManagedWidget("view", coreWidgetClass, frame->viewParentWidget(), XtNwidth, 200, XtNheight,
                                          100, nullptr));
  }
  ~MailView() override { dropPane(); }
  bool knowsCommand(const char* c, void* d, VOR_CommandRequest* r) override {
    // Command names are interned, so equal names share one pointer and == is enough. A plain
    // string literal passed as the command would not match.
    return c == VOR_CommandNameIntern("getNewMessages") || VOR_MNView::knowsCommand(c, d, r);
  }
  void runCommand(const char* c, void* d, VOR_CommandRequest* r) override {
    if (c == VOR_CommandNameIntern("getNewMessages")) {
      // Counts only fetches that arrive as a command. The tests call fetchNewMail directly, which
      // leaves this at 0, so a count of 1 means the command was run from elsewhere.
      ++fetches;
      fetchNewMail();
    } else {
      VOR_MNView::runCommand(c, d, r);
    }
  }
  int fetches = 0;
};

// Each test gets a spool holding one message, a script standing in for movemail, and a view on a
// thread pane to fetch through. SetUp writes every preference the fetch depends on, so a test may
// change one without restoring it for the next test of this fixture.
class Movemail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    Alerts().clear();
    // The spool's path is remembered once it has been looked up, so it must be forgotten whenever
    // MAIL changes; otherwise the path of an earlier test would be used.
    fe_ForgetMailSpoolPath();
    inbox = xmtest::MailDirectory() + "/Inbox";
    recovery = xmtest::MailDirectory() + "/.corvanis.mail-recovery";
    // The store keeps the Inbox open across tests: each looks only at what
    // it adds.
    inboxStart = access(inbox.c_str(), F_OK) == 0 ? cvtest::ReadFile(inbox).size() : 0;
    // A leftover would be taken in ahead of the spool and change the course of the fetch, so only
    // tests that write one themselves have it.
    unlink(recovery.c_str());
    spool = xmtest::Scratch() + "/spool";
    cvtest::WriteFile(spool, "From ann@x.org Mon Jan  2 10:00:00 2006\nSubject: spooled\n\nfrom the spool\n");
    setenv("MAIL", spool.c_str(), 1);
    PREF_WriteBool("mail.use_movemail", true);
    // The warning is a dialog that waits for an answer, so it stays off except in the tests that
    // supply one.
    PREF_WriteBool("mail.movemail_warn", false);
    PREF_WriteBool("mail.leave_on_server", false);
    PREF_WriteBool("mail.use_builtin_movemail", false);
    // Moves like movemail: the spool's messages into the destination, the
    // spool left empty; every run is counted.
    runs = xmtest::Scratch() + "/movemail.runs";
    // The script creates this file on its first run, so its absence is the tests' proof that the
    // program never ran.
    unlink(runs.c_str());
    program =
        Executable(xmtest::Scratch() + "/movemail", "echo run >> '" + runs + "'\ncat \"$1\" > \"$2\" && : > \"$1\"\n");
    PREF_WriteString("mail.movemail_program", program.c_str());
    frame = new xmtest::MailFrame;
    pane = MSG_NewThreadPane(frame->getContext(), fe_EnsureMailMaster());
    ASSERT_NE(pane, nullptr);
    view = new MailView(frame, pane);
    frame->attachView(view);
  }
  void TearDown() override {
    xmtest::DeleteFrames();
    unsetenv("MAIL");
    fe_ForgetMailSpoolPath();
    PREF_WriteBool("mail.use_movemail", false);
  }
  // What the Inbox gained in this test.
  std::string Added() {
    // An Inbox that has grown from 300 to 380 bytes yields its last 80. A missing Inbox, or one no
    // longer than at the start, yields an empty string.
    std::string text = access(inbox.c_str(), F_OK) == 0 ? cvtest::ReadFile(inbox) : "";
    return text.size() > inboxStart ? text.substr(inboxStart) : "";
  }
  std::string inbox, recovery, spool, runs, program;
  size_t inboxStart = 0;
  xmtest::MailFrame* frame = nullptr;
  MSG_Pane* pane = nullptr;
  MailView* view = nullptr;
};

TEST_F(Movemail, SpoolIsMovedIntoTheInbox) {
  view->fetchNewMail();
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(Alerts().empty()) << Alerts().front();
  EXPECT_NE(Added().find("Subject: spooled"), std::string::npos);
  EXPECT_EQ(cvtest::ReadFile(spool), "");
  // Taken in: the move's file is gone and the new-mail state is "none".
  EXPECT_NE(access(recovery.c_str(), F_OK), 0);
  EXPECT_EQ(fe_BiffState(), 1);
}

TEST_F(Movemail, LeftoverIsTakenInBeforeTheSpoolThenMailIsFetchedAgain) {
  cvtest::WriteFile(recovery, "From bob@x.org Mon Jan  2 09:00:00 2006\nSubject: leftover\n\ninterrupted\n");
  view->fetchNewMail();
  // The leftover is in and the spool untouched...
  EXPECT_NE(Added().find("Subject: leftover"), std::string::npos);
  EXPECT_NE(cvtest::ReadFile(spool), "");
  // No file of runs means the program wasn't started during the first fetch.
  EXPECT_NE(access(runs.c_str(), F_OK), 0);
  // ... then "getNewMessages" runs again from the main loop and moves it.
  ASSERT_TRUE(xmtest::Eventually([&] { return cvtest::ReadFile(spool).empty(); }));
  // The first fetch was a direct call and isn't counted, so this one is the queued command.
  EXPECT_EQ(view->fetches, 1);
  const std::string text = Added();
  EXPECT_LT(text.find("Subject: leftover"), text.find("Subject: spooled"));
  EXPECT_NE(access(recovery.c_str(), F_OK), 0);
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(Movemail, EmptyLeftoverIsRemovedAndTheSpoolMoved) {
  cvtest::WriteFile(recovery, "");
  view->fetchNewMail();
  EXPECT_NE(Added().find("Subject: spooled"), std::string::npos);
  // One run shows that an empty leftover costs no second round: it is dropped and the spool moved
  // within the same call.
  EXPECT_EQ(cvtest::ReadFile(runs), "run\n");
}

TEST_F(Movemail, FailingProgramIsNamedWithItsStatus) {
  // The script exits before touching either file, so the spool must keep its message and the Inbox
  // must gain nothing.
  const std::string failing = Executable(xmtest::Scratch() + "/failing-movemail", "exit 3\n");
  PREF_WriteString("mail.movemail_program", failing.c_str());
  view->fetchNewMail();
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "\"" + failing + "\" exited with status 3");
  EXPECT_NE(cvtest::ReadFile(spool), "");
  EXPECT_EQ(Added(), "");
}

TEST_F(Movemail, UnusableMailVariableFindsNoSpool) {
  // The slash makes this 1024 characters, one more than a spool path may have.
  const std::string tooLong = "/" + std::string(1023, 'm');
  for (const std::string& value : {std::string("relative/spool"), tooLong}) {
    SCOPED_TRACE(value.substr(0, 20));
    Alerts().clear();
    fe_ForgetMailSpoolPath();
    setenv("MAIL", value.c_str(), 1);
    EXPECT_EQ(fe_MailSpoolPath(), nullptr);
    view->fetchNewMail();
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0], "Please set the $MAIL environment variable to the\nlocation of your mail-spool file.");
  }
  EXPECT_NE(access(runs.c_str(), F_OK), 0);
  // 1023 characters are still a spool path.
  fe_ForgetMailSpoolPath();
  // The slash and 1022 more characters make 1023. No such file exists, so the lookup judges the
  // value's form and not whether the file is there.
  setenv("MAIL", tooLong.substr(0, 1023).c_str(), 1);
  EXPECT_NE(fe_MailSpoolPath(), nullptr);
}

TEST_F(Movemail, LeaveOnServerRefusesTheSpool) {
  PREF_WriteBool("mail.leave_on_server", true);
  view->fetchNewMail();
  ASSERT_EQ(Alerts().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the alert's
  // opening words.
  EXPECT_EQ(Alerts()[0].rfind("The ``Leave on Server'' option only works when", 0), 0u);
  EXPECT_NE(access(runs.c_str(), F_OK), 0);
}

}  // namespace

namespace {

// Declared ahead because Watch passes it to the timer, while its body needs the complete
// WarningAnswer.
void AnswerWarning(XtPointer closure, XtIntervalId*);

// Answers the movemail warning once it shows: records its labels, unticks
// "Show this Alert Next Time" when asked, then presses OK or Cancel.
struct WarningAnswer {
  WarningAnswer(Widget p, bool pressOk, bool untickToggle) : parent(p), ok(pressOk), untick(untickToggle) {}
  // A question never asked leaves its timer running.
  ~WarningAnswer() {
    // A pending timer holds a pointer to this object, so it must go before the object does. A
    // timer that has fired has already set its id to 0 and must not be removed again.
    if (timer) XtRemoveTimeOut(timer);
  }
  void Watch() { timer = XtAppAddTimeOut(xmtest::X()->app(), 20, AnswerWarning, this); }
  XtIntervalId timer = 0;
  Widget parent;
  bool ok;
  bool untick;
  bool asked = false;
  std::string text;
  std::vector<std::string> nameLabels;
  std::vector<std::pair<std::string, std::string>> labels;
};

// Dialogs are popups of some shell below the top-level one.
Widget FindManaged(Widget w, const char* name) {
  // Searches depth first, popups before children, and returns the first managed widget of that
  // name. A dialog already dismissed can stay in the tree for a while, so widgets being destroyed
  // are skipped along with all below them.
  if (!w || w->core.being_destroyed) return nullptr;
  if (strcmp(XtName(w), name) == 0 && XtIsManaged(w)) return w;
  // Gadgets have no popup list, so only true widgets are asked for theirs; likewise only
  // composites have children to walk.
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i)
      if (Widget d = FindManaged(w->core.popup_list[i], name)) return d;
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      if (Widget d = FindManaged(c->composite.children[i], name)) return d;
  }
  return nullptr;
}
Widget FindWarning(Widget top) { return FindManaged(top, "movemailWarnDialog"); }

void AnswerWarning(XtPointer closure, XtIntervalId*) {
  auto* a = static_cast<WarningAnswer*>(closure);
  Widget dialog = FindWarning(xmtest::X()->top());
  // An Xt timeout fires once, so its id is spent here. While no dialog shows, Watch sets a new one
  // and the search repeats 20 ms later.
  a->timer = 0;
  if (!dialog) {
    a->Watch();
    return;
  }
  a->asked = true;
  // Everything is recorded before the button is pressed, since the press ends the dialog.
  a->text = xmtest::LabelOf(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  xmtest::Labels(dialog, &a->labels);
  a->nameLabels = xmtest::NameLabels(XtParent(dialog));
  // The final True also runs the toggle's callbacks, as a click by the user would.
  if (a->untick) XmToggleButtonGadgetSetState(XtNameToWidget(dialog, "*toggle"), False, True);
  Widget button = XmSelectionBoxGetChild(dialog, a->ok ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON);
  XmPushButtonCallbackStruct press{XmCR_ACTIVATE, nullptr, 1};
  XtCallCallbacks(button, XmNactivateCallback, &press);
}

}  // namespace

class MovemailWarning : public Movemail {
 protected:
  // The timer must be set before the fetch, which asks its question and waits for the answer
  // inside the call. By the time this returns, the dialog has been answered and the move done or
  // given up.
  void Ask(WarningAnswer* answer) {
    answer->parent = frame->shell();
    PREF_WriteBool("mail.movemail_warn", true);
    answer->Watch();
    view->fetchNewMail();
  }
};

TEST_F(MovemailWarning, CancelMovesNothingAndEveryLabelHasItsText) {
  WarningAnswer answer(nullptr, false, false);
  Ask(&answer);
  ASSERT_TRUE(answer.asked);
  // (The label's lines come back joined.)
  EXPECT_NE(answer.text.find("will move your mail from " + spool + "to " + xmtest::MailDirectory() + "/Inbox."),
            std::string::npos)
      << answer.text;
  EXPECT_EQ(answer.nameLabels, std::vector<std::string>{});
  std::vector<std::string> texts;
  for (const auto& [name, text] : answer.labels) texts.push_back(text);
  for (const char* want : {"Continue Movemail", "Cancel Movemail", "Show this Alert Next Time"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  // Cancel has to stop the fetch before the program starts, not merely discard what it moved.
  EXPECT_NE(access(runs.c_str(), F_OK), 0);
  EXPECT_NE(cvtest::ReadFile(spool), "");
}

TEST_F(MovemailWarning, UntickedWarningIsSavedAndTheMoveGoesOn) {
  WarningAnswer answer(nullptr, true, true);
  Ask(&answer);
  ASSERT_TRUE(answer.asked);
  EXPECT_EQ(cvtest::ReadFile(spool), "");
  bool warn = true;
  // The preference is checked twice: its value in the running process here, then its line in the
  // saved file, which a later session would read.
  ASSERT_EQ(PREF_ReadBool("mail.movemail_warn", &warn), 0);
  EXPECT_FALSE(warn);
  EXPECT_NE(cvtest::ReadFile(xmtest::Scratch() + "/prefs.js").find("\"mail.movemail_warn\", false"), std::string::npos);
  // The next move asks nothing.
  cvtest::WriteFile(spool, "From ann@x.org Mon Jan  2 12:00:00 2006\nSubject: again\n\nagain\n");
  // Ask isn't used for the second move because it would switch the warning back on.
  WarningAnswer none(frame->shell(), true, false);
  none.Watch();
  view->fetchNewMail();
  EXPECT_EQ(cvtest::ReadFile(spool), "");
  xmtest::X()->Drain();
  EXPECT_FALSE(none.asked);
}

TEST_F(MovemailWarning, NoQuestionWithoutMovemail) {
  // The warning itself is switched on below, so only the disabled movemail can keep the question
  // away. The watcher then never finds a dialog, and its destructor removes the waiting timer.
  PREF_WriteBool("mail.use_movemail", false);
  WarningAnswer answer(frame->shell(), true, false);
  PREF_WriteBool("mail.movemail_warn", true);
  answer.Watch();
  view->fetchNewMail();
  xmtest::X()->Drain();
  EXPECT_FALSE(answer.asked);
  EXPECT_NE(access(runs.c_str(), F_OK), 0);
}

namespace {

// Types an answer into the prompt once it shows and presses OK.
struct PromptAnswer {
  // Creating the object is enough to start watching, so it must exist before the call that
  // prompts. The members' initial values are set before this body runs, so the timer's id stored
  // here isn't reset to 0.
  explicit PromptAnswer(std::string text) : typed(std::move(text)) {
    timer = XtAppAddTimeOut(xmtest::X()->app(), 20, Answer, this);
  }
  ~PromptAnswer() {
    if (timer) XtRemoveTimeOut(timer);
  }
  static void Answer(XtPointer closure, XtIntervalId*) {
    auto* a = static_cast<PromptAnswer*>(closure);
    a->timer = 0;
    Widget box = FindManaged(xmtest::X()->top(), "dialog");
    // "dialog" is too common a name to go by alone, so its parent must be the prompt's shell. Any
    // other match counts as no prompt yet, and the timer is set again.
    if (box && strcmp(XtName(XtParent(box)), "prompt_popup") != 0) box = nullptr;
    Widget field = box ? XtNameToWidget(box, "*text") : nullptr;
    if (!field) {
      a->timer = XtAppAddTimeOut(xmtest::X()->app(), 20, Answer, a);
      return;
    }
    // The text field returns an allocated copy, which is freed with XtFree. It is taken before the
    // typed answer replaces the default the prompt offered.
    char* shown = XmTextFieldGetString(field);
    a->offered = shown ? shown : "";
    XtFree(shown);
    XmTextFieldSetString(field, const_cast<char*>(a->typed.c_str()));
    XmPushButtonCallbackStruct press{XmCR_ACTIVATE, nullptr, 1};
    XtCallCallbacks(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), XmNactivateCallback, &press);
  }
  std::string typed, offered;
  XtIntervalId timer = 0;
};

}  // namespace

TEST_F(Movemail, MarkReadUpToDateOffersTodayAndRefusesANonDate) {
  PromptAnswer answer("not a date at all");
  view->markReadUpToDate();
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char today[40];
  // Months count from 0 and years from 1900, so 2 January 2006 has tm_mon 0 and tm_year 106 and
  // gives "01/02/06".
  snprintf(today, sizeof today, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  EXPECT_EQ(answer.offered, today);
  // The refusal is a single alert, and the prompt isn't repeated: the answer has no timer left to
  // fill in a second one.
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "The date must be valid,\nand must be in the form MM/DD/YY.");
}
