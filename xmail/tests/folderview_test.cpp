// The folder window over a real mbox profile written by python3's mailbox:
// the tree's lines with their counts and depths, the delete labels, the
// click that waits for a second click, folding that keeps a selection
// visible, the Inbox opener, the trash a window shows, the texts of every
// widget, and the per-server preference names.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/xmtest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <Xm/CascadeBG.h>
#include <Xm/ComboBox.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"
#include "widgets/Cascade.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/menu.h"
#include "xframe/outliner.h"
#include "xframe/toolbox.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfoldermenu.h"
#include "xmail/xmfolderprompt.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmfront.h"
#include "xmail/xmserverprefs.h"
#include "xmail/xmview.h"
#include "xmail/xmwindows.h"

namespace {

using xmtest::Alerts;

// Folders and their messages: "u" unread, "r" read. A '/' nests a folder
// in its parent's ".sbd" directory.
const char kProfile[] = R"(
import mailbox, os, sys
root = sys.argv[1]
folders = {"Inbox": "uur", "Drafts": "r", "Templates": "", "Trash": "u",
           "Projects": "r", "Projects/Alpha": "uu", "Projects/Alpha/Deep": "ru"}
for name, flags in folders.items():
    parts = name.split("/")
    directory = os.path.join(root, *[p + ".sbd" for p in parts[:-1]])
    os.makedirs(directory, exist_ok=True)
    box = mailbox.mbox(os.path.join(directory, parts[-1]))
    for i, flag in enumerate(flags):
        m = mailbox.mboxMessage()
        m["From"] = "sender@example.com"
        m["To"] = "reader@example.com"
        m["Subject"] = "%s %d" % (name, i)
        m["Date"] = "Mon, 28 Dec 2026 10:00:00 +0000"
        m["X-Vellumo-Status"] = "0001" if flag == "r" else "0000"
        m.set_payload("body %d\n" % i)
        box.add(m)
    box.flush()
    box.close()
)";

// Each call numbers a new directory, lets the script write the folders into it and returns its
// path, so the changes one test makes to its mailboxes stay out of the next one. It does not set
// the mail.directory preference: the caller does, before the mail master is made.
std::string MakeProfile() {
  // Not "profile": the mail-view fixture numbers its own from 1 in the same
  // scratch folder, and a folder of theirs has stale summaries for these.
  static int serial = 0;
  std::string dir = xmtest::Scratch() + "/folderprofile" + std::to_string(++serial);
  mkdir(dir.c_str(), 0700);
  std::string script = xmtest::Scratch() + "/profile.py";
  cvtest::WriteFile(script, kProfile);
  std::string out;
  EXPECT_EQ(cvtest::RunCommand({"python3", script, dir}, &out), 0) << out;
  // Counts come from summaries; Templates has none, so its counts are
  // unknown.
  for (const char* mbox :
       {"Inbox", "Drafts", "Trash", "Projects", "Projects.sbd/Alpha", "Projects.sbd/Alpha.sbd/Deep"}) {
    // The list gives paths as they lie on disk, not the script's names: "Projects/Alpha/Deep"
    // there is "Projects.sbd/Alpha.sbd/Deep" here. A folder added to the script has no summary
    // until it is added to this list too.
    const std::string path = dir + "/" + mbox;
    MailDB* db = nullptr;
    // The expected result is the one for a summary made just now, so a summary left in the
    // directory fails here instead of handing old counts to the tests.
    EXPECT_EQ(MailDB::OpenSummary(path.c_str(), true, &db, false), MsgErrSummaryCreated) << path;
    if (!db) continue;
    ParseMailboxState reader(path.c_str());
    reader.SetSummary(db);
    // The parser works in steps and has to be called until it stops asking to continue. Only then
    // does the summary hold every message, and the reader is closed before the database it fills.
    int step = reader.BeginOpenFolder();
    while (step == kMsgParseContinue) step = reader.ParseMoreFolder();
    reader.CloseFolder();
    db->Close(true);
  }
  return dir;
}

class FolderWindow : public ::testing::Test {
 protected:
  // Without a display no test here can run, so the assertion names the program to install instead
  // of letting the first widget call crash.
  void SetUp() override {
    ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    Open();
  }
  // The windows go first, because their panes were made on the mail master that the next call
  // forgets. Alerts are collected for the whole process and would otherwise count in the next
  // test.
  void TearDown() override {
    xmtest::DeleteFrames();
    fe_ForgetMailStateForTests();
    Alerts().clear();
  }
  // The mail master exists before the window when a test wants to set it
  // up first.
  void Open(void (*beforeWindow)(MSG_Master*) = nullptr) {
    // The order matters: old mail state is forgotten, the preference names the new profile, and
    // only then is the master made, by the hook's call or by the window. A test may call this
    // again after deleting the frames; frame and view then point at the new window.
    fe_ForgetMailStateForTests();
    PREF_WriteString("mail.directory", MakeProfile().c_str());
    if (beforeWindow) beforeWindow(fe_EnsureMailMaster());
    ASSERT_NE(fe_OpenFolderWindow(xmtest::X()->top(), nullptr, nullptr, nullptr), nullptr);
    frame = fe_FolderFrame();
    ASSERT_NE(frame, nullptr);
    view = frame->folderView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(xmtest::X()->WaitViewable(frame->shell()));
    // Folders with subfolders may start closed: open them all.
    for (int row = 0; row < view->outliner()->rowCount(); ++row) {
      // rowCount() is read anew on each pass, so the lines that an opened folder adds are visited
      // too. Opening Projects puts Alpha on the next row, where the loop opens it in turn and so
      // brings up Deep.
      bool expandable = false, expanded = false;
      view->acquireRow(row);
      view->treeInfo(&expandable, &expanded, nullptr, nullptr);
      view->releaseRow();
      if (expandable && !expanded) {
        // The row is released before this click, since opening a folder changes the very lines an
        // acquired row belongs to.
        OutlinerExpanderData expander{row, 0};
        view->expanderClicked(&expander);
      }
    }
  }
  // Command names are compared by pointer, as FilingFrame below does, so a plain literal would not
  // match; it has to be interned first.
  const char* N(const char* name) { return VOR_CommandNameIntern(name); }
  // The line of the folder whose display name is given, -1 when none.
  int Line(const std::string& name) {
    // The search goes by the text shown in the first column, so a folder inside a closed parent
    // gives -1, which the folding tests use as their proof. A line number holds only until lines
    // are folded, added or moved; look it up again after that.
    for (int row = 0; row < view->outliner()->rowCount(); ++row) {
      view->acquireRow(row);
      // The text is copied into a string while the row is still held; cellText answers for the
      // acquired row and not for a row passed to it.
      std::string text = view->cellText(0);
      view->releaseRow();
      if (text == name) return row;
    }
    return -1;
  }
  struct Row {
    std::string name, unread, total;
    int depth;
    int style;
  };
  // Reads one line as the outliner would draw it: columns 0, 1 and 2 are the name, the unread
  // count and the total, all as text, because unknown counts and server lines show marks instead
  // of numbers. The style is that of the name column.
  Row RowAt(int row) {
    Row r;
    view->acquireRow(row);
    r.name = view->cellText(0);
    r.unread = view->cellText(1);
    r.total = view->cellText(2);
    view->treeInfo(nullptr, nullptr, &r.depth, nullptr);
    r.style = view->cellStyle(0);
    view->releaseRow();
    return r;
  }
  MSG_FolderInfo* FolderAt(int row) { return view->folderAtLine(row); }
  std::vector<int> Selected() {
    const int* rows = nullptr;
    int count = 0;
    view->outliner()->selectedRows(&rows, &count);
    // The outliner lends its own array, so the rows are copied; a later change of the selection
    // does not alter a result already taken. With nothing selected the range is empty.
    return std::vector<int>(rows, rows + count);
  }
  // Hands the view a click directly, without an X event. A double click is two calls, first with
  // clicks 1 and then with 2, because the first press of a real one also arrives as a single click
  // and starts the delay.
  void Click(int row, int clicks) {
    OutlinerClickData click{row, 0, 2, 2, 0, 0, clicks, 1};
    view->clicked(&click);
  }
  // The closure is a vector in the body of the subscribing test, while the view lives on until
  // TearDown. Those tests therefore unsubscribe with the same four arguments before they end, or a
  // late announcement would write to a vector that is gone.
  static void Heard(VOR_NotificationCenter*, VOR_NotificationCenter*, void* heard, void* folder) {
    static_cast<std::vector<MSG_FolderInfo*>*>(heard)->push_back(static_cast<MSG_FolderInfo*>(folder));
  }

  VOR_FolderFrame* frame = nullptr;
  VOR_FolderView* view = nullptr;
};

TEST_F(FolderWindow, ListsTheTreeWithCountsAndDepths) {
  // The outliner keeps its own number of rows, which has to agree with the pane's lines after all
  // the unfolding done in Open.
  ASSERT_EQ(view->outliner()->rowCount(), MSG_LineCount(view->pane()));
  // The counts follow from the script's flags: "uur" for Inbox gives 2 unread of 3, and "ru" for
  // Deep gives 1 of 2. The depth counts from the server's line at 0, so Projects is 1, Alpha 2 and
  // Deep 3.
  struct Want {
    const char* name;
    const char* unread;
    const char* total;
    int depth;
  };
  // clang-format off
  const Want kWant[] = {
      {"Inbox", "2", "3", 1}, {"Drafts", "0", "1", 1}, {"Templates", "???", "0", 1}, {"Trash", "1", "1", 1},
      {"Projects", "0", "1", 1}, {"Alpha", "2", "2", 2}, {"Deep", "1", "2", 3},
  };
  // clang-format on
  for (const Want& w : kWant) {
    int line = Line(w.name);
    ASSERT_GE(line, 0) << w.name;
    Row r = RowAt(line);
    EXPECT_EQ(r.unread, w.unread) << w.name;
    EXPECT_EQ(r.total, w.total) << w.name;
    EXPECT_EQ(r.depth, w.depth) << w.name;
    // Unread mail is drawn bold.
    EXPECT_EQ(r.style,
              std::string(w.unread) != "0" && std::string(w.unread) != "???" ? VOR_OutlinerBold : VOR_OutlinerPlain)
        << w.name;
  }
  // The local mail line above them is a server's line: no counts.
  Row server = RowAt(0);
  EXPECT_EQ(server.depth, 0);
  EXPECT_EQ(server.unread, "---");
  EXPECT_EQ(server.total, "---");
  // So is the default news server's line, even before it has any groups.
  int news = -1;
  // The news server is looked for by its flag bit and not by its name, and the search ends at the
  // first line that carries it.
  for (int row = 0; row < view->outliner()->rowCount() && news < 0; ++row)
    if (FolderAt(row) && (FolderAt(row)->FlagWord() & 0x2)) news = row;
  ASSERT_GE(news, 0) << "no news server line";
  Row host = RowAt(news);
  EXPECT_EQ(host.name, "news");
  EXPECT_EQ(host.depth, 0);
  EXPECT_EQ(host.unread, "---");
  EXPECT_EQ(host.total, "---");
  // A child's line comes below its parent's, which the depths alone would not show.
  EXPECT_LT(Line("Alpha"), Line("Deep"));
  EXPECT_LT(Line("Projects"), Line("Alpha"));
}

TEST_F(FolderWindow, DeleteLabelFollowsTheSelection) {
  struct Case {
    std::vector<const char*> selected;
    const char* label;
  };
  // The label depends on how many lines are selected: none and one both give the singular, two
  // give the plural. Both delete commands have to answer alike.
  const Case kCases[] = {
      {{}, "Delete Folder"},
      {{"Alpha"}, "Delete Folder"},
      {{"Alpha", "Trash"}, "Delete Folders"},
  };
  for (const Case& c : kCases) {
    view->outliner()->clearSelection();
    for (const char* name : c.selected) view->outliner()->addRowToSelection(Line(name));
    for (const char* command : {"deleteFolder", "deleteAny"}) {
      char* label = view->commandLabel(N(command), nullptr, nullptr);
      ASSERT_NE(label, nullptr);
      EXPECT_STREQ(label, c.label) << c.selected.size() << " selected";
    }
  }
  // Row 0 is the local mail server's line, and there the same command speaks of a server instead
  // of a folder.
  view->outliner()->selectOnlyRow(0);
  EXPECT_STREQ(view->commandLabel(N("deleteFolder"), nullptr, nullptr), "Delete Mail Server");
  // The new-folder label names a subfolder below the top level.
  view->outliner()->selectOnlyRow(Line("Alpha"));
  char* sub = view->commandLabel(N("newFolder"), nullptr, nullptr);
  ASSERT_NE(sub, nullptr);
  // The text must not be the resource's own name, which is no wording for a user.
  EXPECT_STRNE(sub, "newSubFolderCmdString");
  view->outliner()->selectOnlyRow(0);
  char* top = view->commandLabel(N("newFolder"), nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  // The first label is read again after the second was asked for, so the two answers must not
  // share one buffer: with a shared one both pointers would show the same text and this check
  // would fail.
  EXPECT_STRNE(top, sub);
}

TEST_F(FolderWindow, SingleClickAnnouncesTheFolderAfterTheDelay) {
  std::vector<MSG_FolderInfo*> heard;
  view->subscribe(VOR_FolderView::folderSelected, view, Heard, &heard);
  const int alpha = Line("Alpha");
  Click(alpha, 1);
  // The selection moves at once; only the announcement waits for the delay.
  EXPECT_EQ(Selected(), std::vector<int>{alpha});
  // Nothing yet: a second click may follow.
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(view->clickPending());
  ASSERT_TRUE(xmtest::Eventually([&] { return !heard.empty(); }));
  // Comparing the whole vector also checks the number: one click gives one announcement, not one
  // for the selection and another for the timer.
  EXPECT_EQ(heard, std::vector<MSG_FolderInfo*>{FolderAt(alpha)});
  EXPECT_EQ(Selected(), std::vector<int>{alpha});
  view->unsubscribe(VOR_FolderView::folderSelected, view, Heard, &heard);
}

TEST_F(FolderWindow, DoubleClickCancelsTheAnnouncementAndRestoresTheSelection) {
  std::vector<MSG_FolderInfo*> heard;
  view->subscribe(VOR_FolderView::folderSelected, view, Heard, &heard);
  const int trash = Line("Trash"), alpha = Line("Alpha");
  // Trash is selected before the first click so that there is something to restore. The first
  // click moves the selection to Alpha and the second, which turns it into a double click, has to
  // bring Trash back.
  view->outliner()->selectOnlyRow(trash);
  Click(alpha, 1);
  Click(alpha, 2);
  EXPECT_FALSE(view->clickPending());
  EXPECT_EQ(Selected(), std::vector<int>{trash});
  // Well past the delay nothing is announced.
  XtAppContext app = xmtest::X()->app();
  // The wait is a timer in the same application context as the click's delay. An announcement
  // still pending would fall due before these 1500 ms and be heard by the time the flag is set.
  bool waited = false;
  XtAppAddTimeOut(
      app, 1500, [](XtPointer flag, XtIntervalId*) { *static_cast<bool*>(flag) = true; }, &waited);
  ASSERT_TRUE(xmtest::Eventually([&] { return waited; }));
  EXPECT_TRUE(heard.empty());
  // A double click on a server's line folds it instead of opening it.
  const int lines = view->outliner()->rowCount();
  Click(0, 1);
  Click(0, 2);
  EXPECT_EQ(Line("Inbox"), -1);
  EXPECT_EQ(view->outliner()->rowCount(), MSG_LineCount(view->pane()));
  Click(0, 1);
  Click(0, 2);
  EXPECT_EQ(view->outliner()->rowCount(), lines);
  view->unsubscribe(VOR_FolderView::folderSelected, view, Heard, &heard);
}

// Where the top-level window of the widget is in the stacking order (no
// window manager: the shells are the root's children, bottom first).
int StackPosition(Widget w) {
  // The result is an index into XQueryTree's list, which runs from bottom to top, so of two shells
  // the one with the higher index lies above the other. A window that is not a child of the root
  // gives -1.
  Display* d = XtDisplay(w);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  int position = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
    for (unsigned int i = 0; i < count; ++i)
      if (children[i] == XtWindow(w)) position = static_cast<int>(i);
  // Xlib allocates the list and the caller frees it; it stays null when there are no children.
  if (children) XFree(children);
  return position;
}

TEST_F(FolderWindow, SingleClickOnAFolderAWindowShowsRaisesThatWindowAfterTheDelay) {
  std::vector<MSG_FolderInfo*> heard;
  view->subscribe(VOR_FolderView::folderSelected, view, Heard, &heard);
  const int alpha = Line("Alpha");
  ViewContext* shown = fe_OpenThreadWindow(xmtest::X()->top(), nullptr, nullptr, FolderAt(alpha), false, false, -1);
  VOR_Frame* list = shown ? VOR_FrameForContext(shown) : nullptr;
  ASSERT_NE(list, nullptr);
  // The list window has to be on screen before the folder window is raised. If it were mapped
  // later it could come out on top, and the starting order checked below would not hold.
  ASSERT_TRUE(xmtest::X()->WaitViewable(list->shell()));
  frame->raise();
  xmtest::X()->Drain();
  ASSERT_LT(StackPosition(list->shell()), StackPosition(frame->shell()));
  // The clock starts before the click, so the measured time can't come out shorter than the real
  // delay. Only a lower limit is checked, since a slow machine may take any time longer.
  const auto start = std::chrono::steady_clock::now();
  Click(alpha, 1);
  // Straight after the click the order is still the old one: raising the window at once would
  // cover the line that a second click is meant to hit.
  EXPECT_LT(StackPosition(list->shell()), StackPosition(frame->shell()));
  ASSERT_TRUE(xmtest::Eventually([&] { return StackPosition(list->shell()) > StackPosition(frame->shell()); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  // The shown window is raised, not announced again nor doubled.
  EXPECT_TRUE(heard.empty());
  // The number is the frame type under which the thread window counts. One frame before the click
  // and one after it shows that the window was reused.
  EXPECT_EQ(XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(6)), 1);
  EXPECT_EQ(Selected(), std::vector<int>{alpha});
  view->unsubscribe(VOR_FolderView::folderSelected, view, Heard, &heard);
}

TEST_F(FolderWindow, DoubleClickOpensTheFolder) {
  const int trash = Line("Trash"), alpha = Line("Alpha");
  view->outliner()->selectOnlyRow(trash);
  // No window shows Alpha yet, so the frame found after the two clicks must be the one they
  // opened.
  ASSERT_EQ(fe_FindThreadFrame(FolderAt(alpha)), nullptr);
  Click(alpha, 1);
  Click(alpha, 2);
  // The frame is looked up with no wait in between: the second click opens the window directly and
  // does not go through the delay of a single click.
  VOR_Frame* opened = fe_FindThreadFrame(FolderAt(alpha));
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(xmtest::X()->WaitViewable(opened->shell()));
  EXPECT_EQ(XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(6)), 1);
  EXPECT_EQ(Selected(), std::vector<int>{trash});
  // Again on a folder a window shows: that window, no second one.
  Click(alpha, 1);
  Click(alpha, 2);
  EXPECT_EQ(fe_FindThreadFrame(FolderAt(alpha)), opened);
  EXPECT_EQ(XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(6)), 1);
}

TEST_F(FolderWindow, FoldingOverASelectedChildSelectsTheParent) {
  // Both lines are looked up while everything is open. Projects lies above the lines that vanish,
  // so its number stays right and the same expander data can serve for folding and unfolding.
  const int projects = Line("Projects"), deep = Line("Deep");
  view->outliner()->selectOnlyRow(deep);
  OutlinerExpanderData expander{projects, 0};
  view->expanderClicked(&expander);
  EXPECT_EQ(Line("Alpha"), -1);
  // Deep lies two levels below Projects. The selection goes to the line that was folded, not to
  // Alpha, which is hidden as well.
  EXPECT_EQ(Selected(), std::vector<int>{projects});
  view->expanderClicked(&expander);
  // Deep is back after one click on Projects, so Alpha kept its open state while it was hidden.
  EXPECT_GE(Line("Deep"), 0);
}

// The widget of that name below w (popups included), or null.
Widget Named(Widget w, const char* name) {
  // A null widget is a valid argument and gives null, so the result of one failed search can be
  // passed straight into the next, as AnswerRename does.
  if (!w) return nullptr;
  if (strcmp(XtName(w), name) == 0) return w;
  if (!XtIsWidget(w)) return nullptr;  // gadgets have no popups or children
  // Dialog shells made with a popup parent are not in the list of normal children, so the popups
  // are searched too, and before the children. The first match in that order wins.
  for (Cardinal i = 0; i < w->core.num_popups; ++i)
    if (Widget f = Named(w->core.popup_list[i], name)) return f;
  if (XtIsComposite(w)) {
    // Only a composite widget has this part in its record; the cast would read foreign memory for
    // any other widget, hence the test above.
    CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      if (Widget f = Named(c->composite.children[i], name)) return f;
  }
  return nullptr;
}

// Types the name into the rename prompt under the shell once it shows.
const char* g_renameTo = nullptr;
// A timeout that looks for the prompt every 20 ms. Xt timeouts fire once, so it arms itself again
// until the dialog exists and is managed. The closure is the shell to search below, and g_renameTo
// is read only when the answer is given, so it has to be set before the command runs.
void AnswerRename(XtPointer closure, XtIntervalId*) {
  Widget shell = Named(static_cast<Widget>(closure), "Rename Folder_popup");
  Widget box = Named(shell, "dialog"), field = Named(shell, "text");
  if (!box || !field || !XtIsManaged(box)) {
    XtAppAddTimeOut(xmtest::X()->app(), 20, AnswerRename, closure);
    return;
  }
  XmTextFieldSetString(field, const_cast<char*>(g_renameTo));
  // The callback is called by hand with the reason a press of OK would give, so the prompt's own
  // handler takes the name from the text field and its loop can end.
  XmAnyCallbackStruct ok{XmCR_OK, nullptr};
  XtCallCallbacks(box, XmNokCallback, &ok);
}

// Renamed so that its sorted place changes, from this window (which asks
// the name) or from another pane, a folder's line moves there and stays
// the selected one.
TEST_F(FolderWindow, ARenamedFolderMovesToItsPlaceAndStaysSelected) {
  MSG_Master* master = fe_MailMasterObject();
  // Zeta sorts after Projects and thereby after Deep, the last line of that subtree, so the first
  // rename has a real distance to move.
  ASSERT_EQ(MSG_CreateFolder(master, master->LocalMailRoot(), "Zeta"), 0);
  ASSERT_GT(Line("Zeta"), Line("Deep"));
  // The second pane belongs to a context with no window of its own. The context lies in the test's
  // body and has to outlive the pane, which is disposed at the end.
  ViewContext elsewhere{};
  MSG_Pane* other = MSG_NewFolderPane(&elsewhere, master);
  ASSERT_NE(other, nullptr);

  // Each case starts from the name the previous one left, so the order can't be changed: Zeta to
  // Apple moves up, Apple to Zulu down, Zulu to Aardvark up again. The second letter tells the
  // direction below: 'p' and 'a' are the two names that belong before Projects, while the 'u' of
  // Zulu belongs after Deep.
  struct Case {
    const char* from;
    const char* to;
    bool here;
  } cases[] = {{"Zeta", "Apple", false}, {"Apple", "Zulu", true}, {"Zulu", "Aardvark", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    MSG_FolderInfo* folder = FolderAt(Line(c.from));
    ASSERT_NE(folder, nullptr);
    view->outliner()->selectOnlyRow(Line(c.from));
    if (c.here) {
      // The name and the timer have to be in place before the command, because runCommand does not
      // return until the prompt has been answered.
      g_renameTo = c.to;
      // The name prompt waits in its own loop: answered once it shows.
      XtAppAddTimeOut(xmtest::X()->app(), 20, AnswerRename, frame->shell());
      view->runCommand(N("renameFolder"), nullptr, nullptr);
    } else {
      ASSERT_EQ(MSG_RenameFolder(other, folder, c.to), 0);
    }
    ASSERT_STREQ(folder->FolderName(), c.to);
    const int line = Line(c.to);
    ASSERT_GE(line, 0);
    // The folder object is the same one as before the rename; only its name and its line have
    // changed, so the pointer taken earlier is still good.
    EXPECT_EQ(FolderAt(line), folder);
    EXPECT_EQ(Selected(), std::vector<int>{line});
    // In the tree's order: before the others at its level, or after them.
    if (c.to[1] == 'a' || c.to[1] == 'p') EXPECT_LT(line, Line("Projects"));
    else EXPECT_GT(line, Line("Deep"));
    EXPECT_EQ(view->outliner()->rowCount(), MSG_LineCount(view->pane()));
  }
  MSG_DisposePane(other);
}

// New Msg over a newsgroup line composes to that group on its server; the
// HTML variant sets the window's format switch first.
TEST_F(FolderWindow, NewMsgOverANewsgroupAddressesIt) {
  // The window that SetUp opened has to go, because the news settings below must be in place
  // before the mail master is made. Open makes a new master and window at the end of these lines.
  xmtest::DeleteFrames();
  const std::string news = xmtest::Scratch() + "/news-newmsg";
  mkdir(news.c_str(), 0700);
  cvtest::WriteFile(news + "/.newsrc", "alt.test: 1-3\n");
  XP_SetNewsDirectorySetting(news.c_str());
  // The resolver answers yes for every host, so the test does not depend on a name lookup for a
  // server that does not exist.
  XP_SetNewsHostResolver([](const char*) { return true; });
  PREF_WriteBool("news.enabled", true);
  PREF_WriteString("network.hosts.nntp_server", "news.example");
  // Plain composition is made the default, so that asking for HTML is the case in which the format
  // has to be inverted.
  PREF_WriteBool("mail.html_compose", false);
  // The subscription is made through the hook, between the making of the master and that of the
  // window, so the group already has its line when the window first lists the tree.
  Open([](MSG_Master* master) { ASSERT_NE(master->SubscribeToGroup(master->DefaultNewsHost(), "alt.test"), nullptr); });
  const int group = Line("alt.test");
  ASSERT_GE(group, 0);
  // The shell double records the URLs it is asked to load, and nothing is composed for real.
  auto& loads = xfdouble::shell().loads;
  // The format does not travel in the URL: both commands over the group expect the same address
  // and differ only in the window's switch. Over a mail folder the newsgroup part stays empty. The
  // plain command comes once more after the HTML one, which shows that it turns the switch off
  // again.
  struct Case {
    const char* command;
    int line;
    const char* url;
  } cases[] = {
      {"composeMessage", group, "mailto:?newsgroups=alt.test&newshost=news.example"},
      {"composeMessageHTML", group, "mailto:?newsgroups=alt.test&newshost=news.example"},
      {"composeMessage", Line("Inbox"), "mailto:?newsgroups="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    view->outliner()->selectOnlyRow(c.line);
    loads.clear();
    view->runCommand(N(c.command), nullptr, nullptr);
    EXPECT_EQ(loads, std::vector<std::string>{c.url});
    EXPECT_EQ(frame->getContext()->feData->invertHtmlCompose != 0, std::string(c.command) == "composeMessageHTML");
  }
  frame->getContext()->feData->invertHtmlCompose = 0;
  // Back to the defaults (news is on by default), not to "off".
  PREF_ClearUserPref("news.enabled");
  PREF_ClearUserPref("mail.html_compose");
  PREF_ClearUserPref("network.hosts.nntp_server");
  XP_SetNewsDirectorySetting(nullptr);
  XP_SetNewsHostResolver(nullptr);
}

TEST_F(FolderWindow, OpenersReuseTheOneWindowAndSelectTheInbox) {
  fe_OpenFoldersWindow(xmtest::X()->top(), nullptr, nullptr);
  // SetUp already opened the window, so the opener has to come back to that frame instead of
  // making a second one.
  EXPECT_EQ(fe_FolderFrame(), frame);
  view->outliner()->clearSelection();
  ASSERT_NE(fe_OpenFolderWindowAtInbox(xmtest::X()->top(), nullptr, nullptr), nullptr);
  EXPECT_EQ(Selected(), std::vector<int>{Line("Inbox")});
  EXPECT_TRUE(Alerts().empty());
  // A folder hidden in a closed parent is revealed.
  OutlinerExpanderData expander{Line("Projects"), 0};
  view->expanderClicked(&expander);
  // Alpha has no line while Projects is folded, so it is reached through its parent's children and
  // not through Line.
  MSG_FolderInfo* alpha = FolderAt(Line("Projects"))->ChildAt(0);
  fe_OpenFolderWindow(xmtest::X()->top(), nullptr, nullptr, alpha);
  // Line finds Alpha again only if the opener unfolded Projects; otherwise it would give -1 and
  // the comparison would fail.
  EXPECT_EQ(Selected(), std::vector<int>{Line("Alpha")});
  // The news opener selects the first news server.
  EXPECT_NE(fe_OpenNewsWindow(xmtest::X()->top(), nullptr, nullptr), nullptr);
  ASSERT_EQ(Selected().size(), 1u);
  EXPECT_TRUE(FolderAt(Selected()[0])->FlagWord() & 0x2);
  // A folder's own tree depth is 1 for a server, while the outliner shows the same line at depth
  // 0; the two counts differ by one.
  EXPECT_EQ(FolderAt(Selected()[0])->TreeDepth(), 1);
}

TEST_F(FolderWindow, NoInboxIsAnnounced) {
  // Local mail always gets an Inbox; one that lost its flag is none.
  FolderAt(Line("Inbox"))->ClearFlagBits(folderflag::kInbox);
  Alerts().clear();
  fe_OpenFolderWindowAtInbox(xmtest::X()->top(), nullptr, nullptr);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Default Inbox folder does not exist.\nYou will not be able to get new messages!");
}

TEST_F(FolderWindow, EmptyingATrashAWindowShowsDeletesNothing) {
  MSG_FolderInfo* trash = FolderAt(Line("Trash"));
  // A pane that shows the folder is enough to count as viewing it; no second window is needed. It
  // is disposed below, before TearDown forgets the master it was made on.
  MSG_Pane* shown = MSG_NewThreadPane(frame->getContext(), fe_MailMasterObject());
  ASSERT_NE(shown, nullptr);
  shown->SetShownFolder(trash);
  // The trash that is meant is the one of the selected folder's server, so Inbox is selected here
  // and the alert still names Trash.
  view->outliner()->selectOnlyRow(Line("Inbox"));
  Alerts().clear();
  view->runCommand(N("emptyTrash"), nullptr, nullptr);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0],
            "Can't delete message folder 'Trash' because you are viewing\nits contents. Please close those windows "
            "and try again.");
  EXPECT_EQ(RowAt(Line("Trash")).total, "1");
  MSG_DisposePane(shown);
}

// The menu command compacts the selected folder: the message deleted from
// its summary leaves the file, and the other two stay listed.
void CompactLoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  // Gives back the reference taken in RunCompactLoad. For status 4 the record is left alone.
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
// The window's loads run for real, as the shell starts them.
int RunCompactLoad(ViewContext* context, URLRecord* url) {
  // The reference is taken before the load starts, so the record still exists when the end
  // callback gets it, even if the load ends early.
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, CompactLoadEnded);
}

TEST_F(FolderWindow, CompactFoldersShrinksTheSelectedMailbox) {
  // The compaction runs as a mailbox URL, which needs its protocol module registered. The openURL
  // hook then starts the load, where the shell double alone would not.
  NET_RegisterMailboxModule();
  xfdouble::shell().openURL = RunCompactLoad;
  // A destructor resets the hook, because a failed ASSERT returns from the middle of the test and
  // would skip a plain statement at the end. Later tests would then start real loads.
  struct Restore {
    ~Restore() { xfdouble::shell().openURL = nullptr; }
  } restore;
  MSG_FolderInfoMail* inbox = FolderAt(Line("Inbox"))->AsMailFolder();
  ASSERT_NE(inbox, nullptr);
  const std::string path = inbox->Path();
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &db, false), 0u);
  XPUint32Array keys;
  ASSERT_EQ(db->ListAllKeys(&keys), 0u);
  ASSERT_EQ(keys.Count(), 3u);
  // Only the first of the three messages is deleted, so the compaction has both something to drop
  // and something to keep.
  XPUint32Array first;
  first.Append(keys.Item(0));
  ASSERT_EQ(db->DeleteMessages(first, nullptr), 0u);
  db->Close(true);
  // The size is taken after the deletion, so whatever deleting may do to the file is not mistaken
  // for compaction.
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  view->outliner()->selectOnlyRow(Line("Inbox"));
  ASSERT_TRUE(view->commandEnabled(N("compressFolders"), nullptr, nullptr));
  view->runCommand(N("compressFolders"), nullptr, nullptr);
  // The shell's loop polls the loads; here the test does.
  struct stat after = before;
  // Up to 2000 rounds of at least 5 ms each, about ten seconds, bound the wait. The file is looked
  // up by its path each time, so the new size is also seen if another file has taken its place.
  for (int i = 0; i < 2000 && after.st_size == before.st_size; ++i) {
    NET_PollConnections(-1, 2);
    xmtest::X()->Drain();
    usleep(5000);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
  }
  EXPECT_LT(after.st_size, before.st_size);
  // Once the load has ended the new summary is in place and matches.
  for (int i = 0; i < 2000 && XP_ContextTreeBusy(frame->getContext()); ++i) {
    NET_PollConnections(-1, 2);
    xmtest::X()->Drain();
    usleep(5000);
  }
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &db, false), 0u);
  keys.Clear();
  db->ListAllKeys(&keys);
  EXPECT_EQ(keys.Count(), 2u);
  db->Close(false);
  EXPECT_TRUE(Alerts().empty());
}

// Security (the menu item and the button) opens the advisor for the window.
TEST_F(FolderWindow, SecurityShowsTheWindowsSecurityInformation) {
  auto& shown = xfdouble::shell().securityInfo;
  shown.clear();
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  ASSERT_TRUE(frame->commandEnabled(N("viewSecurity"), nullptr, &request));
  frame->runCommand(N("viewSecurity"), nullptr, &request);
  // The whole vector is compared, so the request must arrive once and for this window's context.
  EXPECT_EQ(shown, std::vector<ViewContext*>{frame->getContext()});
  shown.clear();
}

TEST_F(FolderWindow, EveryWidgetShowsItsText) {
  // Motif shows a label's own widget name when no text is set for it. The helper lists such
  // labels, so an empty list means that each one has found its text.
  EXPECT_EQ(xmtest::NameLabels(frame->shell()), std::vector<std::string>{});
  // The banner names the window's owner.
  EXPECT_EQ(xmtest::LabelOf(frame->banner()->titleWidget()).rfind("Message Center for ", 0), 0u);
}

TEST_F(FolderWindow, ToolbarOffersTheMessageCentersCommands) {
  ASSERT_NE(frame->toolbar(), nullptr);
  std::vector<std::string> names;
  WidgetList children = nullptr;
  Cardinal count = 0;
  // The children come in the order they were made. The array belongs to the toolbar and is not
  // freed; buttons that exist but are not managed are skipped, since the user does not see them.
  XtVaGetValues(frame->toolbar()->toolBarWidget(), XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i)
    if (XtIsManaged(children[i])) names.push_back(XtName(children[i]));
  EXPECT_EQ(names,
            (std::vector<std::string>{"getNewMessages", "composeMessage", "newFolder", "addNewsgroup", "stopLoading"}));
  // New Msg offers plain and HTML composition from its pulldown.
  Widget compose = frame->toolbar()->buttonByName("composeMessage", 4);
  ASSERT_NE(compose, nullptr);
  Widget menu = VorCascadeSubMenu(compose);
  ASSERT_NE(menu, nullptr);
  for (const char* item : {"composeMessagePlain", "composeMessageHTML"}) {
    Widget w = XtNameToWidget(menu, item);
    ASSERT_NE(w, nullptr) << item;
    // A label equal to the widget's name would mean that the item has no text of its own.
    EXPECT_NE(xmtest::LabelOf(w), item);
  }
  EXPECT_EQ(xmtest::LabelOf(frame->toolbar()->buttonByName("newFolder", 1)), "New Folder");
}

// The name brings its own leading dot and the host goes in as it is, dots included: "h" with an
// empty name gives "mail.imap.server.h" with nothing after it. Without a host there is no name at
// all.
struct ServerPrefCase {
  const char* host;
  const char* name;
  const char* want;  // null: no name
};

TEST(ServerPrefs, NamesAndValues) {
  // clang-format off
  const ServerPrefCase kCases[] = {
      {"imaphost", ".delete_model", "mail.imap.server.imaphost.delete_model"},
      {"mail.example.com", ".dual_use_folders", "mail.imap.server.mail.example.com.dual_use_folders"},
      {"h", "", "mail.imap.server.h"},
      {nullptr, ".delete_model", nullptr},
  };
  // clang-format on
  for (const ServerPrefCase& c : kCases) {
    char* name = fe_ServerPrefName(c.host, c.name);
    if (!c.want) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.want);
    }
    // The name is allocated for the caller, who frees it. In the case without a host this is
    // free(nullptr), which does nothing.
    free(name);
  }
  fe_ServerPrefSetInt("imaphost", ".delete_model", 0);
  // The variable starts at -1, a value that was not stored, so a read that reports success without
  // setting it would be noticed. The same holds for dual, which starts as the opposite of the
  // stored value.
  int32_t model = -1;
  EXPECT_EQ(fe_ServerPrefGetInt("imaphost", ".delete_model", &model), 0);
  EXPECT_EQ(model, 0);
  int32_t direct = -1;
  // Reading through the full name shows that the helpers store an ordinary preference and keep no
  // table of their own.
  PREF_ReadInt("mail.imap.server.imaphost.delete_model", &direct);
  EXPECT_EQ(direct, 0);
  fe_ServerPrefSetBool("imaphost", ".dual_use_folders", false);
  bool dual = true;
  EXPECT_EQ(fe_ServerPrefGetBool("imaphost", ".dual_use_folders", &dual), 0);
  EXPECT_FALSE(dual);
  fe_ServerPrefSetString("imaphost", ".namespace", "INBOX.");
  char* text = nullptr;
  EXPECT_EQ(fe_ServerPrefGetString("imaphost", ".namespace", &text), 0);
  EXPECT_STREQ(text, "INBOX.");
  free(text);
  // Without a host nothing is written and reads fail.
  fe_ServerPrefSetInt(nullptr, ".delete_model", 5);
  EXPECT_EQ(fe_ServerPrefGetInt(nullptr, ".delete_model", &model), -1);
  EXPECT_EQ(fe_ServerPrefGetBool(nullptr, ".x", &dual), -1);
  EXPECT_EQ(fe_ServerPrefGetString(nullptr, ".x", &text), -1);
  EXPECT_FALSE(fe_ServerPrefLocked(nullptr, ".delete_model"));
  EXPECT_FALSE(fe_ServerPrefLocked("imaphost", ".delete_model"));
}

// The folder command labels name the folder's server and, for IMAP, follow
// that server's delete model; a folder of a server not yet known is treated
// as one that moves deleted messages.
TEST(FolderLabels, FollowTheServerAndItsDeleteModel) {
  // The first host gets no delete model and stands for a server not yet known. The names differ
  // from the "imaphost" of the test above, whose preferences stay set in this process. The hosts
  // are declared before the folders that point to them and are therefore destroyed after them.
  MSG_IMAPHost plain("labelhost", false, "u", false, 0, false, false, false, nullptr, nullptr, nullptr);
  MSG_IMAPHost marking("markhost", false, "u", false, 0, false, false, false, nullptr, nullptr, nullptr);
  MSG_IMAPHost moving("movehost", false, "u", false, 0, false, false, false, nullptr, nullptr, nullptr);
  fe_ServerPrefSetInt("markhost", ".delete_model", 0);
  fe_ServerPrefSetInt("movehost", ".delete_model", 2);
  MSG_FolderInfoMail local(strdup("/nowhere/Inbox"), 2, 0);
  MSG_FolderInfoMail group(strdup("/nowhere/group"), 2, 0);
  // This flag bit alone makes the folder a newsgroup, which has no mail server to name and so gets
  // the general labels.
  group.AddFlagBits(0x1);
  MSG_IMAPFolderInfoMail unset(strdup("/nowhere/imap1"), 2, 0, &plain);
  MSG_IMAPFolderInfoMail marked(strdup("/nowhere/imap2"), 2, 0, &marking);
  MSG_IMAPFolderInfoMail moved(strdup("/nowhere/imap3"), 2, 0, &moving);
  MSG_IMAPFolderInfoMail hostless(strdup("/nowhere/imap4"), 2, 0, nullptr);
  MSG_IMAPFolderInfoContainer server("markhost", 1, &marking);
  // The trash label names the server whenever there is one. The compact label has three forms:
  // folders outside IMAP compact all, IMAP with model 0 compacts this folder, and IMAP with
  // another model, with none set or without a host says just "Compact Folders".
  struct Case {
    const char* what;
    MSG_FolderInfo* folder;
    const char* server;  // null: none
    const char* trash;
    const char* compact;
  };
  // clang-format off
  const Case kCases[] = {
      {"no folder", nullptr, nullptr, "Empty Trash Folder", "Compact All Folders"},
      {"local", &local, "Local Mail", "Empty Trash on Local Mail", "Compact All Folders"},
      {"newsgroup", &group, nullptr, "Empty Trash Folder", "Compact All Folders"},
      {"IMAP, model unset", &unset, "labelhost", "Empty Trash on labelhost", "Compact Folders"},
      {"IMAP, model 0", &marked, "markhost", "Empty Trash on markhost", "Compact This Folder"},
      {"IMAP, model 2", &moved, "movehost", "Empty Trash on movehost", "Compact Folders"},
      {"IMAP, no host", &hostless, nullptr, "Empty Trash Folder", "Compact Folders"},
      {"IMAP server, model 0", &server, "markhost", "Empty Trash on markhost", "Compact This Folder"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const char* server = fe_FolderServerName(c.folder);
    if (c.server) EXPECT_STREQ(server, c.server);
    else EXPECT_EQ(server, nullptr);
    EXPECT_STREQ(fe_EmptyTrashLabel(c.folder), c.trash);
    EXPECT_STREQ(fe_CompressLabel(c.folder), c.compact);
  }
  // The model is read each time, not kept.
  fe_ServerPrefSetInt("markhost", ".delete_model", 1);
  EXPECT_STREQ(fe_CompressLabel(&marked), "Compact Folders");
}

}  // namespace

namespace {

// The picker and the new-folder dialog over the same profile.
class FolderPicker : public FolderWindow {
 protected:
  void SetUp() override {
    FolderWindow::SetUp();
    // The picker is built inside the folder window's own frame, so the base SetUp has to run
    // first, and the picker is deleted before the base TearDown removes that frame.
    picker = new VOR_FolderDropdown(frame, frame->viewParentWidget());
    picker->subscribe(VOR_FolderDropdown::folderSelected, picker, Heard, &heard);
  }
  void TearDown() override {
    delete picker;
    FolderWindow::TearDown();
  }
  // The label includes the indentation, one space per depth, so Alpha is found only as "  Alpha".
  // The result counts from 0, while Motif's lists count from 1, which is why calls on the widget
  // add 1.
  int Position(const std::string& label) {
    for (int i = 0; i < picker->itemCount(); ++i)
      if (picker->labelAt(i) == label) return i;
    return -1;
  }
  VOR_FolderDropdown* picker = nullptr;
  std::vector<MSG_FolderInfo*> heard;
};

TEST_F(FolderPicker, ListsTheTreeIndentedByDepth) {
  picker->refresh();
  // clang-format off
  const char* const kLabels[] = {"Local Mail", " Inbox", " Drafts", " Templates", " Trash", " Projects", "  Alpha",
                                 "   Deep"};
  // clang-format on
  for (const char* label : kLabels) EXPECT_GE(Position(label), 0) << '"' << label << '"';
  EXPECT_LT(Position(" Projects"), Position("  Alpha"));
  EXPECT_LT(Position("  Alpha"), Position("   Deep"));
  // The widget shows the same items.
  ASSERT_EQ(VorComboBoxItemCount(picker->mainWidget()), picker->itemCount());
  char* text = VorComboBoxItemText(picker->mainWidget(), Position("  Alpha") + 1);
  EXPECT_STREQ(text, "  Alpha");
  // The text is a copy made for the caller and is released with Xt's own function.
  XtFree(text);
}

TEST_F(FolderPicker, RefreshWithNothingPickedAnnouncesTheFirstPickable) {
  // The filter answers 3 for the server lines and 7 for the rest, and here only the latter can be
  // picked. Item 0 is the local mail line, so the first pickable one is item 1.
  picker->setFilter([](MSG_FolderInfo* f) { return f->TreeDepth() == 1 ? 3 : 7; });
  picker->refresh();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], picker->itemAt(1));
  EXPECT_EQ(picker->selectedFolder(), heard[0]);
  // A second refresh keeps the folder and announces nothing.
  picker->refresh();
  EXPECT_EQ(heard.size(), 1u);
  // A line that cannot be picked falls back to the last pick.
  picker->pick(0);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], heard[0]);
}

TEST_F(FolderPicker, ShowingAFolderIsNotAPick) {
  picker->refresh();
  // The refresh has already announced the first pickable folder, which must not count below.
  heard.clear();
  MSG_FolderInfo* trash = FolderAt(Line("Trash"));
  picker->showFolder(trash, false);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(picker->selectedFolder(), trash);
  picker->showFolder(trash, true);
  EXPECT_EQ(heard, std::vector<MSG_FolderInfo*>{trash});
  // The user's pick in the list comes through the box.
  heard.clear();
  const int alpha = Position("  Alpha");
  // The last argument makes the list call its selection callback, so the pick takes the same way
  // through the combo box as the user's.
  XmListSelectPos(VorComboBoxList(picker->mainWidget()), alpha + 1, True);
  xmtest::X()->Drain();
  EXPECT_EQ(heard, std::vector<MSG_FolderInfo*>{picker->itemAt(alpha)});
  // A new folder elsewhere rebuilds the list and keeps the pick.
  ASSERT_EQ(MSG_CreateFolder(fe_MailMasterObject(), FolderAt(Line("Projects")), "Beta"), 0);
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  EXPECT_GE(Position("  Beta"), 0);
  // Beta sorts after Alpha, so Alpha keeps its position in the rebuilt list and the old index
  // still names it.
  EXPECT_EQ(picker->selectedFolder(), picker->itemAt(alpha));
}

// A rename elsewhere (the folder list's rename command) reaches the name the
// picker shows for its folder, not only its list.
TEST_F(FolderPicker, TheShownFolderRenamedShowsItsNewName) {
  picker->refresh();
  MSG_FolderInfo* deep = FolderAt(Line("Deep"));
  ASSERT_NE(deep, nullptr);
  picker->showFolder(deep, false);
  // Reads the text field of the box, which holds a copy of the picked label. Rebuilding the list
  // alone would leave the old name standing there.
  auto shown = [&] {
    char* text = XmTextFieldGetString(VorComboBoxTextField(picker->mainWidget()));
    std::string out = text ? text : "";
    XtFree(text);
    return out;
  };
  ASSERT_EQ(shown(), "   Deep");
  ASSERT_EQ(MSG_RenameFolder(view->pane(), deep, "Deeper"), 0);
  // The broadcast follows the rename, since the picker takes the name from the folder at that
  // moment.
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  EXPECT_EQ(picker->selectedFolder(), deep);
  EXPECT_EQ(shown(), "   Deeper");
}

// Takes a position counted from 1, as Motif does, and gives false for one outside the list. The
// items belong to the list widget and are only read.
bool BoldItem(Widget box, int position) {
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(VorComboBoxList(box), XmNitems, &items, XmNitemCount, &count, nullptr);
  if (position < 1 || position > count) return false;
  bool bold = false;
  XmStringContext context = nullptr;
  if (!XmStringInitContext(&context, items[position - 1])) return false;
  XtPointer value = nullptr;
  unsigned int length = 0;
  for (XmStringComponentType type;
       (type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END;) {
    // The font tag may be stored as a rendition or as a plain tag, so both kinds count. The loop
    // has no early exit: each value has to be freed, and the context after the last one.
    if ((type == XmSTRING_COMPONENT_RENDITION_BEGIN || type == XmSTRING_COMPONENT_TAG) &&
        strcmp(static_cast<char*>(value), "BOLD") == 0)
      bold = true;
    XtFree(static_cast<char*>(value));
    value = nullptr;
  }
  XmStringFreeContext(context);
  return bold;
}

TEST_F(FolderPicker, IsAThirtyColumnPickListOnTheShellsColoursWithUnreadFoldersBold) {
  Widget box = picker->mainWidget();
  unsigned char type = 0;
  short columns = 0;
  // The starting values of each pair differ on purpose, 0 against -1 and 0 against 1, so the
  // comparisons below can't succeed just because nothing was read.
  int visible = 0, depth = 0, shellDepth = -1;
  Colormap colormap = 0, shellColormap = 1;
  XtVaGetValues(box, XmNcomboBoxType, &type, XmNcolumns, &columns, XmNvisibleItemCount, &visible, XmNcolormap,
                &colormap, XmNdepth, &depth, nullptr);
  XtVaGetValues(frame->shell(), XmNcolormap, &shellColormap, XmNdepth, &shellDepth, nullptr);
  EXPECT_EQ(type, XmDROP_DOWN_LIST);
  EXPECT_EQ(columns, 30);
  EXPECT_EQ(visible, 20);
  EXPECT_EQ(colormap, shellColormap);
  EXPECT_EQ(depth, shellDepth);
  // The setting comes before the refresh because the refresh builds the items, and with them their
  // fonts.
  picker->setBoldUnread(true);
  picker->refresh();
  const int inbox = Position(" Inbox"), drafts = Position(" Drafts");
  ASSERT_GE(inbox, 0);
  ASSERT_GE(drafts, 0);
  ASSERT_GT(picker->itemAt(inbox)->UnreadCount(), 0);
  ASSERT_EQ(picker->itemAt(drafts)->UnreadCount(), 0);
  EXPECT_TRUE(BoldItem(box, inbox + 1));
  EXPECT_FALSE(BoldItem(box, drafts + 1));
  for (int i = 0; i < picker->itemCount(); ++i)
    EXPECT_EQ(BoldItem(box, i + 1), picker->itemAt(i)->UnreadCount() > 0) << picker->labelAt(i);
  // Without the setting no folder is bold.
  FolderPicker::TearDown();
  FolderPicker::SetUp();
  picker->refresh();
  EXPECT_FALSE(BoldItem(picker->mainWidget(), Position(" Inbox") + 1));
}

TEST_F(FolderPicker, AListThatChangedIsRebuiltWhenPressedBeforeItShows) {
  picker->refresh();
  XtManageChild(picker->mainWidget());
  ASSERT_TRUE(xmtest::X()->WaitViewable(picker->mainWidget()));
  // A change marks the list; a folder made after it is not listed yet.
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  ASSERT_EQ(MSG_CreateFolder(fe_MailMasterObject(), FolderAt(Line("Projects")), "Gamma"), 0);
  ASSERT_LT(Position("  Gamma"), 0);
  Widget box = picker->mainWidget();
  // The press lands near the right edge at half height, where the box has its arrow.
  xmtest::X()->Click(box, box->core.width - 6, box->core.height / 2);
  EXPECT_GE(Position("  Gamma"), 0);
  EXPECT_EQ(VorComboBoxItemCount(box), picker->itemCount());
  // The list sits in a popup shell of its own, some levels up. That shell is the window which has
  // to appear.
  Widget shell = XtParent(VorComboBoxList(box));
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(xmtest::X()->WaitViewable(shell));
  xmtest::X()->Key(XK_Escape);
  EXPECT_TRUE(xmtest::Eventually([&] {
    XWindowAttributes a{};
    // A window that no longer exists counts as closed as well, hence the first half of the
    // condition.
    return !XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) || a.map_state != IsViewable;
  }));
  // Motif's box cannot be destroyed alone while it holds the focus (its
  // window is destroyed with it in the program).
  XtUnmanageChild(box);
  xmtest::X()->Drain();
}

class NewFolderDialog : public FolderWindow {
 protected:
  void SetUp() override {
    FolderWindow::SetUp();
    dialog = new VOR_FolderPromptDialog(frame->mainWidget(), "newFolderDialog", frame, view);
    // The parent starts as the local mail line, so names typed by the tests become top-level
    // folders unless a test shows another one. Showing it announces nothing.
    dialog->picker()->showFolder(FolderAt(0), false);
    dialog->manage();
    ASSERT_TRUE(xmtest::X()->WaitViewable(XtParent(dialog->dialogWidget())));
    Alerts().clear();
  }
  void TearDown() override {
    // The dialog object goes away with its widget, so it is not deleted as well. A test that has
    // seen it destroyed sets the pointer to null to skip this step.
    if (dialog) XtDestroyWidget(dialog->mainWidget());
    FolderWindow::TearDown();
  }
  // Types the name and confirms without pressing the button; the result tells whether the dialog
  // accepted it.
  bool Ok(const char* name) {
    XmTextFieldSetString(dialog->nameField(), const_cast<char*>(name));
    return dialog->ok();
  }
  std::string Directory() {
    // Asks the preference instead of remembering a path, so it names the directory of the profile
    // opened last.
    char* dir = nullptr;
    PREF_ReadStringCopy("mail.directory", &dir);
    std::string out = dir ? dir : "";
    free(dir);
    return out;
  }
  VOR_FolderPromptDialog* dialog = nullptr;
};

TEST_F(NewFolderDialog, CreatesTheFolderOnDisk) {
  // Motif names the dialog buttons after their English texts.
  std::vector<std::string> named = xmtest::NameLabels(XtParent(dialog->dialogWidget()));
  named.erase(
      std::remove_if(named.begin(), named.end(), [](const std::string& n) { return n == "OK" || n == "Cancel"; }),
      named.end());
  EXPECT_EQ(named, std::vector<std::string>{});
  ASSERT_TRUE(Ok("Receipts"));
  EXPECT_TRUE(dialog->done());
  ASSERT_NE(dialog->result(), nullptr);
  EXPECT_STREQ(dialog->result()->BestDisplayName(), "Receipts");
  struct stat st;
  // The tree having the folder is not enough; its mailbox file has to exist in the mail directory
  // too.
  EXPECT_EQ(stat((Directory() + "/Receipts").c_str(), &st), 0);
  EXPECT_TRUE(Alerts().empty());
  // The folder list shows it.
  EXPECT_GE(Line("Receipts"), 0);
}

// The window manager's close is Cancel: the dialog stays for its caller to
// destroy once run() ends (it was destroyed at once, with its object, under
// the loop that waits for it).
TEST_F(NewFolderDialog, TheWindowManagersCloseCancels) {
  bool destroyed = false;
  Widget shell = XtParent(dialog->dialogWidget());
  // The flag is set by the shell's destroy callback, because after a destruction the dialog
  // pointer could not be asked any more.
  XtAddCallback(
      shell, XmNdestroyCallback, [](Widget, XtPointer flag, XtPointer) { *static_cast<bool*>(flag) = true; },
      &destroyed);
  XmTextFieldSetString(dialog->nameField(), const_cast<char*>("Closed"));
  cvtest::SendDeleteWindow(XtDisplay(shell), XtWindow(shell));
  xmtest::X()->Drain();
  if (destroyed) {
    dialog = nullptr;  // gone with its widget
    FAIL() << "the close destroyed the dialog";
  }
  EXPECT_TRUE(dialog->done());
  EXPECT_EQ(dialog->result(), nullptr);
  EXPECT_TRUE(xmtest::Eventually([&] {
    XWindowAttributes a{};
    return !XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) || a.map_state != IsViewable;
  }));
  struct stat st;
  // A name had been typed, so a close that was handled as OK would have left this file behind.
  EXPECT_NE(stat((Directory() + "/Closed").c_str(), &st), 0);
}

TEST_F(NewFolderDialog, RefusesExistingNamesAndPathsAndStaysOpen) {
  const std::string dir = Directory();
  // "Inbox" exists already. The others are paths or directory names and not folder names; they are
  // refused with the same alert before anything reaches the disk.
  for (const char* name : {"Inbox", "../Escaped", "a/b", "..", "."}) {
    Alerts().clear();
    EXPECT_FALSE(Ok(name)) << name;
    EXPECT_FALSE(dialog->done()) << name;
    ASSERT_EQ(Alerts().size(), 1u) << name;
    EXPECT_EQ(Alerts()[0], "A folder with that name already exists.") << name;
  }
  struct stat st;
  // The first check looks one level above the mail directory, the second for the front part of
  // "a/b", which must not have been made either.
  EXPECT_NE(stat((dir + "/../Escaped").c_str(), &st), 0);
  EXPECT_NE(stat((dir + "/a").c_str(), &st), 0);
  // An empty name does nothing at all.
  Alerts().clear();
  EXPECT_FALSE(Ok(""));
  EXPECT_FALSE(dialog->done());
  EXPECT_TRUE(Alerts().empty());
  dialog->cancel();
  EXPECT_TRUE(dialog->done());
  EXPECT_EQ(dialog->result(), nullptr);
}

TEST_F(NewFolderDialog, ASubfolderGoesIntoItsParentsDirectory) {
  dialog->picker()->showFolder(FolderAt(Line("Alpha")), false);
  ASSERT_TRUE(Ok("Gamma"));
  ASSERT_NE(dialog->result(), nullptr);
  // The parent is compared by pointer, so the folder must hang below the Alpha of this tree. On
  // disk it lies in Alpha.sbd beside Deep.
  EXPECT_EQ(dialog->result()->Parent(), FolderAt(Line("Alpha")));
  struct stat st;
  EXPECT_EQ(stat((Directory() + "/Projects.sbd/Alpha.sbd/Gamma").c_str(), &st), 0);
}

}  // namespace

namespace {

// A mail window that records the folder commands it runs.
struct FilingFrame : xmtest::MailFrame {
  // The move is known only when a folder comes along as call data, since without one there is
  // nowhere to file. Names are compared by their interned pointers.
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override {
    if (command == VOR_CommandNameIntern("moveMessage")) return callData != nullptr;
    return xmtest::MailFrame::knowsCommand(command, callData, request);
  }
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override {
    if (command == VOR_CommandNameIntern("moveMessage")) {
      // The target is only noted; no message moves.
      filed.push_back(static_cast<MSG_FolderInfo*>(callData));
      return;
    }
    xmtest::MailFrame::runCommand(command, callData, request);
  }
  std::vector<MSG_FolderInfo*> filed;
};

// Motif calls this callback just before a submenu opens, and that is when the folder menus fill
// themselves. Calling it by hand fills them without showing anything.
void Cascade(Widget cascade) {
  XmAnyCallbackStruct call{XmCR_CASCADING, nullptr};
  XtCallCallbacks(cascade, XmNcascadingCallback, &call);
}

// Gives null for a cascade without a submenu, which ends the walk over the menus in the test
// below.
Widget SubmenuOf(Widget cascade) {
  Widget menu = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &menu, nullptr);
  return menu;
}

std::vector<Widget> Children(Widget menu) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  std::vector<Widget> out;
  for (Cardinal i = 0; i < count; ++i)
    if (XtIsManaged(children[i])) out.push_back(children[i]);
  return out;
}

TEST(FolderMenu, ManyFoldersContinueInMoreSubmenusAndFileTheChosenOne) {
  ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
  fe_ForgetMailStateForTests();
  const std::string dir = MakeProfile();
  ASSERT_TRUE(cvtest::WriteFile(dir + "/Many", ""));
  mkdir((dir + "/Many.sbd").c_str(), 0700);
  for (int i = 0; i < 300; ++i) {
    char name[16];
    // Three digits make the order by name equal the order by number, so F000 has to come first and
    // F299 last.
    snprintf(name, sizeof name, "F%03d", i);
    ASSERT_TRUE(cvtest::WriteFile(dir + "/Many.sbd/" + name, ""));
  }
  // The extra folders are written before the preference is set and the master made, so they are
  // there when the tree is read. This test has no fixture and does these steps itself.
  PREF_WriteString("mail.directory", dir.c_str());
  ASSERT_NE(fe_EnsureMailMaster(), nullptr);

  auto* frame = new FilingFrame;
  Widget bar = XmCreateMenuBar(frame->viewParentWidget(), const_cast<char*>("bar"), nullptr, 0);
  Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char*>("pulldown"), nullptr, 0);
  Arg args[1];
  XtSetArg(args[0], XmNsubMenuId, pulldown);
  Widget cascade = XmCreateCascadeButtonGadget(bar, const_cast<char*>("fileSubmenu"), args, 1);
  XtManageChild(cascade);
  XtManageChild(bar);
  // The generator gets the command that each entry shall run on the frame, here the one
  // FilingFrame records.
  VOR_FolderMenuGenerate(cascade, const_cast<char*>("moveMessage"), frame);
  Cascade(cascade);

  // The local mail heading, then its folders; "Many" is a cascade.
  Widget many = nullptr;
  for (Widget w : Children(pulldown))
    if (!strcmp(XtName(w), "folderCascadeButton") && xmtest::LabelOf(w) == "Many") many = w;
  ASSERT_NE(many, nullptr);
  Cascade(many);
  std::vector<std::string> labels;
  std::vector<Widget> items;
  int menus = 0;
  const int screen = HeightOfScreen(XtScreenOfObject(many));
  // Follows the chain of submenus: each "more" button leads to the next menu and the last menu has
  // none. The entries are gathered over all of them in order, so the result reads like one long
  // list.
  for (Widget menu = SubmenuOf(many); menu;) {
    ++menus;
    Widget next = nullptr;
    long height = 0;
    for (Widget w : Children(menu)) {
      // The menus have never been shown and have no real layout, so the items are asked for the
      // size they want. Their sum has to fit the screen's height.
      XtWidgetGeometry want{};
      XtQueryGeometry(w, nullptr, &want);
      height += want.height;
      if (!strcmp(XtName(w), "mailNewsMoreButton")) next = SubmenuOf(w);
      if (!strcmp(XtName(w), "moveMessage")) {
        labels.push_back(xmtest::LabelOf(w));
        items.push_back(w);
      }
    }
    EXPECT_LE(height, screen) << "menu " << menus;
    menu = next;
  }
  EXPECT_GT(menus, 1);
  // The 300 folders and one "File Here" at the top. That entry stands for Many itself, because its
  // own button only opens the submenu and can't be chosen; the activations below check both kinds.
  ASSERT_EQ(labels.size(), 301u);
  EXPECT_EQ(labels.front(), "File Here");
  EXPECT_EQ(labels[1], "F000");
  EXPECT_EQ(labels.back(), "F299");

  XtCallCallbacks(items.back(), XmNactivateCallback, nullptr);
  ASSERT_EQ(frame->filed.size(), 1u);
  EXPECT_STREQ(frame->filed[0]->BestDisplayName(), "F299");
  XtCallCallbacks(items.front(), XmNactivateCallback, nullptr);
  ASSERT_EQ(frame->filed.size(), 2u);
  EXPECT_STREQ(frame->filed[1]->BestDisplayName(), "Many");

  // New folders refill the menu at its next opening.
  ASSERT_EQ(MSG_CreateFolder(fe_MailMasterObject(), fe_MailMasterObject()->LocalMailRoot(), "Zeta"), 0);
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  Cascade(cascade);
  bool zeta = false;
  for (Widget w : Children(pulldown)) zeta = zeta || xmtest::LabelOf(w) == "Zeta";
  EXPECT_TRUE(zeta);
  xmtest::DeleteFrames();
  fe_ForgetMailStateForTests();
}

}  // namespace

namespace {

// The names of the items of the menu a right click on the line shows.
std::vector<std::string> PopupItems(VOR_FolderView* view, int row) {
  // Returns an empty list when no point of the grid belongs to the line or when no menu was made.
  // The line is scrolled into view first, since only visible lines have a position.
  Widget grid = view->outliner()->mainWidget();
  view->outliner()->scrollRowIntoView(row);
  xmtest::X()->Drain();
  XEvent event{};
  event.type = ButtonPress;
  event.xbutton.button = 3;
  event.xbutton.window = XtWindow(grid);
  event.xbutton.display = XtDisplay(grid);
  bool found = false;
  // The outliner maps points to rows but not the other way, so points at x 10 are tried downwards
  // every 2 pixels until one falls on the line.
  for (int y = 0; y < 2000 && !found; y += 2) {
    if (view->outliner()->rowAtPoint(10, y, nullptr) == row) {
      event.xbutton.x = 10;
      event.xbutton.y = y;
      found = true;
    }
  }
  std::vector<std::string> names;
  if (!found) return names;
  // The button event is never sent to the server; it travels in the request, where the command
  // reads the pointer's position from it.
  VOR_CommandRequest request(VOR_CommandRequest::Action, grid, &event);
  view->runCommand(VOR_CommandNameIntern("showPopup"), nullptr, &request);
  if (!view->popupMenu()) return names;
  for (Widget w : Children(view->popupMenu()->mainWidget()))
    if (strcmp(XtName(w), "--") != 0) names.push_back(XtName(w));
  return names;
}

TEST_F(FolderWindow, ContextMenuFollowsTheLineUnderThePointer) {
  using V = std::vector<std::string>;
  EXPECT_EQ(PopupItems(view, 0), (V{"newFolder", "updateMessageCount", "viewProperties"}));
  // The right click also selects the line it was made on, so the menu's commands work on the
  // folder under the pointer.
  EXPECT_EQ(Selected(), std::vector<int>{0});
  const int alpha = Line("Alpha");
  EXPECT_EQ(PopupItems(view, alpha),
            (V{"openFolder", "openFolderInNew", "newFolder", "deleteFolder", "renameFolder", "compressFolders",
               "addNewsgroup", "unsubscribe", "composeMessage", "search", "managePublicFolders", "viewProperties"}));
  EXPECT_EQ(Selected(), std::vector<int>{alpha});
  int news = -1;
  for (int row = 0; row < view->outliner()->rowCount(); ++row)
    if (FolderAt(row)->FlagWord() & 0x2) news = row;
  ASSERT_GE(news, 0);
  EXPECT_EQ(PopupItems(view, news), (V{"addNewsgroup", "updateMessageCount", "deleteFolder", "viewProperties"}));
  // Every item has its text.
  EXPECT_EQ(xmtest::NameLabels(view->popupMenu()->mainWidget()), V{});
  // The menu kept by the view is the one shown last, here that of the news line, so Alpha's has to
  // be made again before its texts can be checked.
  PopupItems(view, alpha);
  EXPECT_EQ(xmtest::NameLabels(view->popupMenu()->mainWidget()), V{});
}

}  // namespace
