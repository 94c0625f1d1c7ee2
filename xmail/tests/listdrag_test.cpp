// Moving messages and folders between the mail lists, over a real mbox
// profile on Xvfb: which transfer a target takes, drags (XTest) of message
// lines onto the folder window's lines (a move; with Mod1 a copy; a
// refused target says so in the status line), a folder dragged into
// another, the move and copy commands a folder menu runs, priorities kept
// in the summary, the context menu and the folder icons. The mbox files
// are read back with python3's mailbox after each transfer.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "mail/panes/msgmove.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "xframe/menu.h"
#include "xframe/outliner.h"
#include "xmail/xmfoldericons.h"
#include "xmail/xmfolderlines.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmmsgview.h"
#include "xview/xvimage.h"

namespace xmtest {
namespace {

// The subjects of an mbox's messages that are not marked expunged, as
// python's mailbox reads the file.
std::vector<std::string> LiveSubjects(const std::string& path) {
  const char* script =
      "import mailbox, sys\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "    status = int(m.get('X-Vellumo-Status', '0'), 16)\n"
      "    if not status & 8: print(m['Subject'])\n";
  std::string out;
  EXPECT_EQ(cvtest::RunCommand({"python3", "-c", script, path}, &out), 0) << out;
  std::vector<std::string> subjects;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    subjects.push_back(out.substr(start, end - start));
  return subjects;
}

bool Holds(const std::vector<std::string>& subjects, const std::string& subject) {
  for (const std::string& s : subjects)
    if (s == subject) return true;
  return false;
}

// The status texts a frame was told to show.
struct StatusRecorder : VOR_NotificationCenter {
  std::vector<std::string> texts;
  static void Record(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
    static_cast<StatusRecorder*>(self)->texts.push_back(call ? static_cast<const char*>(call) : "");
  }
  bool Saw(const std::string& text) const {
    for (const std::string& t : texts)
      if (t == text) return true;
    return false;
  }
};

class ListTransfers : public ThreadWindow {
 protected:
  void SetUp() override {
    RunWindowLoads();
    ThreadWindow::SetUp();
    if (HasFatalFailure()) return;
    MSG_FolderInfoMail* root = master_->LocalMailRoot();
    ASSERT_EQ(MSG_CreateFolder(master_, root, "Archive"), 0);
    lists_ = root->FindFolderWithPath((dir_ + "/Lists").c_str());
    archive_ = root->FindFolderWithPath((dir_ + "/Archive").c_str());
    ASSERT_NE(lists_, nullptr);
    ASSERT_NE(archive_, nullptr);
    Load(Inbox());
    ASSERT_TRUE(Settles([&] { return view_->outliner()->rowCount() == 6; }));
  }
  void TearDown() override {
    if (folderFrame_) folderFrame_->unsubscribe(VOR_View::statusNeedsUpdating, &folderStatus_, StatusRecorder::Record);
    if (frame_) frame_->unsubscribe(VOR_View::statusNeedsUpdating, &status_, StatusRecorder::Record);
    // The folder window does not close on request while the last mail
    // window closes with it: it goes outright.
    if (folderFrame_) DeleteFrames();
    ThreadWindow::TearDown();
    xfdouble::shell().openURL = nullptr;
  }
  // The folder window beside the message list, where drops land.
  void OpenFolderWindow() {
    ASSERT_NE(fe_OpenFolderWindow(X()->top(), nullptr, nullptr, nullptr), nullptr);
    folderFrame_ = fe_FolderFrame();
    ASSERT_NE(folderFrame_, nullptr);
    folders_view_ = folderFrame_->folderView();
    XtVaSetValues(folderFrame_->shell(), XmNx, 820, XmNy, 0, XmNwidth, 400, XmNheight, 500, nullptr);
    ASSERT_TRUE(X()->WaitViewable(folders_view_->outliner()->mainWidget()));
    frame_->subscribe(VOR_View::statusNeedsUpdating, &status_, StatusRecorder::Record);
    folderFrame_->subscribe(VOR_View::statusNeedsUpdating, &folderStatus_, StatusRecorder::Record);
    // The rows are drawn (and the drag icons made) before a drag starts.
    X()->Drain();
  }
  Widget FolderGrid() { return folders_view_->outliner()->mainWidget(); }
  int FolderLine(MSG_FolderInfo* folder) { return fe_LineOfFolder(folders_view_->pane(), folder, true); }
  XRectangle FolderCell(int row) {
    XRectangle r = {0, 0, 0, 0};
    EXPECT_TRUE(VorGridCellRect(FolderGrid(), VorGRID_CONTENT, row, 0, &r));
    return r;
  }
  // Presses on the source cell, moves in steps past the drag slop, then
  // over the target cell, and releases there (with Mod1 held when asked).
  void Drag(Widget from, XRectangle source, Widget to, XRectangle target, bool mod1) {
    usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000);
    X()->MoveTo(from, source.x + 8, source.y + 3);
    X()->Press();
    for (int step = 1; step <= 4; ++step) X()->MoveTo(from, source.x + 8 + step * 6, source.y + 3 + step * 2);
    X()->MoveTo(to, target.x + 10, target.y + 3);
    X()->MoveTo(to, target.x + 12, target.y + 4);
    KeyCode alt = XKeysymToKeycode(X()->display(), XK_Alt_L);
    if (mod1) XTestFakeKeyEvent(X()->display(), alt, True, CurrentTime);
    X()->Release();
    if (mod1) XTestFakeKeyEvent(X()->display(), alt, False, CurrentTime);
    X()->Drain();
  }
  void DragLine(const std::string& subject, MSG_FolderInfo* target, bool mod1) {
    const int line = Line(subject);
    ASSERT_GE(line, 0) << subject;
    const int targetLine = FolderLine(target);
    ASSERT_GE(targetLine, 0);
    Drag(Grid(), Cell(line, 0), FolderGrid(), FolderCell(targetLine), mod1);
  }
  std::string PathOf(const char* name) { return dir_ + "/" + name; }

  MSG_FolderInfo* lists_ = nullptr;
  MSG_FolderInfo* archive_ = nullptr;
  VOR_FolderFrame* folderFrame_ = nullptr;
  VOR_FolderView* folders_view_ = nullptr;
  StatusRecorder status_, folderStatus_;
};

TEST_F(ListTransfers, WhichTransferATargetTakes) {
  int32_t line = 0;
  MSG_Pane* pane = view_->pane();
  struct Case {
    MSG_FolderInfo* target;
    int allowed, effect;
  } cases[] = {
      {Drafts(), 3, 2},  // local to local: a move
      {Drafts(), 1, 1},
      {Drafts(), 2, 2},
      {Inbox(), 3, 0},                   // into the shown folder
      {master_->LocalMailRoot(), 3, 0},  // a top-level line
      {nullptr, 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MSG_DragEffect(pane, &line, 1, c.target, c.allowed), c.effect);
  EXPECT_STREQ(MSG_FolderFilePath(Drafts()), PathOf("Drafts").c_str());
  EXPECT_EQ(MSG_FolderFilePath(nullptr), nullptr);
  // No folder has that path: nothing moves.
  EXPECT_NE(MSG_MoveLinesToPath(pane, &line, 1, (dir_ + "/Nowhere").c_str()), 0);
}

TEST_F(ListTransfers, DroppedMessagesMoveAndWithMod1Copy) {
  OpenFolderWindow();
  if (HasFatalFailure()) return;
  DragLine("Zebra crossing", Drafts(), false);
  ASSERT_TRUE(Settles([&] { return view_->outliner()->rowCount() == 5; }));
  ASSERT_TRUE(Settles([&] { return Holds(LiveSubjects(PathOf("Drafts")), "Zebra crossing"); }));
  EXPECT_FALSE(Holds(LiveSubjects(PathOf("Inbox")), "Zebra crossing"));
  EXPECT_EQ(Line("Zebra crossing"), -1);

  DragLine("Contact card", Drafts(), true);
  ASSERT_TRUE(Settles([&] { return Holds(LiveSubjects(PathOf("Drafts")), "Contact card"); }));
  EXPECT_TRUE(Holds(LiveSubjects(PathOf("Inbox")), "Contact card"));
  EXPECT_EQ(view_->outliner()->rowCount(), 5);

  // A top-level line takes no messages: the window says so, nothing moves.
  DragLine("Contact card", master_->LocalMailRoot(), false);
  ASSERT_TRUE(Settles([&] { return status_.Saw("Cannot drop into the targeted destination folder."); }));
  X()->Drain();
  EXPECT_EQ(view_->outliner()->rowCount(), 5);
  EXPECT_EQ(LiveSubjects(PathOf("Inbox")).size(), 5u);
}

TEST_F(ListTransfers, AFolderDroppedOnAFolderMovesIntoItButNeverIntoItsOwnChild) {
  OpenFolderWindow();
  if (HasFatalFailure()) return;
  Drag(FolderGrid(), FolderCell(FolderLine(lists_)), FolderGrid(), FolderCell(FolderLine(archive_)), false);
  const std::string moved = PathOf("Archive.sbd/Lists");
  ASSERT_TRUE(Settles([&] { return lists_->Parent() == archive_; }));
  struct stat st;
  EXPECT_EQ(stat(moved.c_str(), &st), 0);
  EXPECT_NE(stat(PathOf("Lists").c_str(), &st), 0);
  EXPECT_EQ(LiveSubjects(moved), (std::vector<std::string>{"List digest", "List news"}));
  EXPECT_STREQ(MSG_FolderFilePath(lists_), moved.c_str());
  EXPECT_GE(FolderLine(lists_), 0);

  // A folder never goes into its own subfolder.
  Drag(FolderGrid(), FolderCell(FolderLine(archive_)), FolderGrid(), FolderCell(FolderLine(lists_)), false);
  ASSERT_TRUE(Settles([&] { return folderStatus_.Saw("Cannot drop into the targeted destination folder."); }));
  EXPECT_EQ(stat(moved.c_str(), &st), 0);
  EXPECT_EQ(lists_->Parent(), archive_);
}

TEST_F(ListTransfers, MoveAndCopyCommandsTakeTheSelectedLinesToTheChosenFolder) {
  const int zebra = Line("Zebra crossing");
  const int card = Line("Contact card");
  view_->outliner()->selectOnlyRow(zebra);
  view_->outliner()->addRowToSelection(card);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, view_->mainWidget());
  view_->runCommand(VOR_CommandNameIntern("copyMessage"), archive_, &request);
  ASSERT_TRUE(Settles([&] { return LiveSubjects(PathOf("Archive")).size() == 2; }));
  EXPECT_EQ(view_->outliner()->rowCount(), 6);

  view_->outliner()->selectOnlyRow(Line("Caf\xE9 menu"));
  view_->runCommand(VOR_CommandNameIntern("moveMessage"), archive_, &request);
  ASSERT_TRUE(Settles([&] { return view_->outliner()->rowCount() == 5; }));
  // The file keeps the subject in its RFC 2047 form.
  const std::string cafe = "=?utf-8?q?Caf=C3=A9?= menu";
  ASSERT_TRUE(Settles([&] { return Holds(LiveSubjects(PathOf("Archive")), cafe); }));
  EXPECT_FALSE(Holds(LiveSubjects(PathOf("Inbox")), cafe));
  // Without a target nothing happens.
  view_->outliner()->selectOnlyRow(0);
  view_->runCommand(VOR_CommandNameIntern("moveMessage"), nullptr, &request);
  X()->Drain();
  EXPECT_EQ(view_->outliner()->rowCount(), 5);
}

// Edit > Undo after a delete, chosen with the pointer: the message comes
// back from the Trash and the list selects and shows it again; Redo takes
// it away once more.
TEST_F(ListTransfers, UndoSelectsAndShowsTheMessageItBroughtBack) {
  // The Trash was looked at before: it has its summary, which the undo
  // takes the message out of.
  Load(Trash());
  ASSERT_TRUE(Settles([&] { return view_->shownFolder() == Trash() && !view_->folderLoading(); }));
  Load(Inbox());
  ASSERT_TRUE(Settles([&] { return view_->shownFolder() == Inbox() && !view_->folderLoading(); }));
  const int rows = view_->outliner()->rowCount();
  ASSERT_GE(rows, 3);
  ClickCell(1, 0, 40);
  ASSERT_TRUE(Settles([&] { return view_->displayedLine() == 1; }));
  const MessageKey key = MSG_KeyOfLine(view_->pane(), 1);
  const std::string subject = Subjects()[1];
  ChooseFromMenu(frame_->shell(), "editMenu", "deleteAny");
  ASSERT_TRUE(
      Settles([&] { return view_->outliner()->rowCount() == rows - 1 && view_->messageView()->shownKey() != key; }));
  ASSERT_EQ(Line(subject), -1);
  // Another line is the selection now: the undo must move it.
  view_->outliner()->selectOnlyRow(0);
  view_->showLine(0);

  ChooseFromMenu(frame_->shell(), "editMenu", "undo");
  ASSERT_TRUE(Settles([&] { return view_->messageView()->shownKey() == key; }));
  EXPECT_EQ(view_->outliner()->rowCount(), rows);
  const int back = Line(subject);
  ASSERT_GE(back, 0);
  EXPECT_EQ(MSG_KeyOfLine(view_->pane(), back), key);
  EXPECT_EQ(view_->displayedLine(), back);
  const int* selected = nullptr;
  int count = 0;
  view_->outliner()->selectedRows(&selected, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(selected[0], back);

  ChooseFromMenu(frame_->shell(), "editMenu", "redo");
  ASSERT_TRUE(Settles([&] { return view_->outliner()->rowCount() == rows - 1; }));
  EXPECT_EQ(Line(subject), -1);
  EXPECT_TRUE(Settles([&] { return view_->messageView()->shownKey() != key; }));
}

TEST_F(ListTransfers, PrioritiesAreKeptInTheSummary) {
  view_->outliner()->selectOnlyRow(Line("Zebra crossing"));
  view_->outliner()->addRowToSelection(Line("Contact card"));
  Run("setPriorityHighest");
  auto priorityOf = [&](const std::string& subject) {
    const int line = Line(subject);
    return line < 0 ? std::string("(none)") : Column(4)[static_cast<size_t>(line)];
  };
  EXPECT_EQ(priorityOf("Zebra crossing"), "Highest");
  EXPECT_EQ(priorityOf("Contact card"), "Highest");
  EXPECT_EQ(priorityOf("Quarterly plans"), "Normal");
  view_->outliner()->selectOnlyRow(Line("Contact card"));
  Run("setPriorityLow");
  EXPECT_EQ(priorityOf("Contact card"), "Low");
  // Read again by a fresh master from the summary.
  CloseFrames();
  FreshMaster(dir_);
  master_ = fe_EnsureMailMaster();
  MSG_FolderInfo* inbox = master_->LocalMailRoot()->FindFolderWithPath(PathOf("Inbox").c_str());
  ASSERT_NE(inbox, nullptr);
  OpenWindow(inbox);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Settles([&] { return view_->outliner()->rowCount() == 6; }));
  EXPECT_EQ(priorityOf("Zebra crossing"), "Highest");
  EXPECT_EQ(priorityOf("Contact card"), "Low");
}

// The window's translations come from the program's resources.
class RightButton : public ListTransfers {
 protected:
  void SetUp() override {
    char* type = nullptr;
    XrmValue value{};
    ASSERT_TRUE(XrmGetResource(XtDatabase(X()->display()), "corvanis.messagewinGlobalTranslations",
                               "Corvanis.MessagewinGlobalTranslations", &type, &value) &&
                value.addr)
        << "no translations for the message-list window";
    xfdouble::shell().texts["messagewinGlobalTranslations"] = static_cast<const char*>(value.addr);
    ListTransfers::SetUp();
  }
  void TearDown() override {
    ListTransfers::TearDown();
    xfdouble::shell().texts.erase("messagewinGlobalTranslations");
  }
};

// The right button over a line opens the list's context menu there.
TEST_F(RightButton, OverALineOpensTheContextMenu) {
  const int card = Line("Contact card");
  XRectangle cell = Cell(card, 0);
  usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000);
  X()->MoveTo(Grid(), cell.x + 8, cell.y + 3);
  X()->Press(3);
  EXPECT_TRUE(Eventually([&] { return view_->popupMenu() != nullptr; }));
  X()->Release(3);
  EXPECT_TRUE(view_->outliner()->rowIsSelected(card));
  if (view_->popupMenu()) view_->popupMenu()->unmanage();
}

TEST_F(ListTransfers, TheContextMenuActsOnTheLineUnderThePointer) {
  const int card = Line("Contact card");
  XRectangle cell = Cell(card, 0);
  X()->MoveTo(Grid(), cell.x + 8, cell.y + 3);
  XEvent press{};
  press.xbutton.type = ButtonPress;
  press.xbutton.display = X()->display();
  press.xbutton.window = XtWindow(Grid());
  press.xbutton.button = Button3;
  press.xbutton.x = cell.x + 8;
  press.xbutton.y = cell.y + 3;
  view_->outliner()->selectOnlyRow(0);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, Grid());
  request.event = &press;
  view_->runCommand(VOR_CommandNameIntern("showPopup"), nullptr, &request);
  ASSERT_NE(view_->popupMenu(), nullptr);
  EXPECT_TRUE(view_->outliner()->rowIsSelected(card));
  EXPECT_FALSE(view_->outliner()->rowIsSelected(0));
  EXPECT_EQ(view_->displayedLine(), card);
  const std::vector<const char*>& items = view_->popupItems();
  auto has = [&](const char* name) {
    for (const char* i : items)
      if (std::string(i) == name) return true;
    return false;
  };
  // Mail moves; only news copies and edits.
  EXPECT_TRUE(has("fileSubmenu"));
  EXPECT_FALSE(has("copySubmenu"));
  EXPECT_FALSE(has("replyToNewsgroup"));
  for (const char* name :
       {"openSelected", "replyToSender", "replyToAll", "forwardMessage", "forwardMessageQuoted", "addToAddressBook",
        "ignoreThread", "watchThread", "deleteMessage", "saveMessagesAs", "print"})
    EXPECT_TRUE(has(name)) << name;
  EXPECT_EQ(NameLabels(view_->popupMenu()->mainWidget()), std::vector<std::string>{});
  view_->popupMenu()->unmanage();
}

TEST(FolderIcons, ByDepthKindAndState) {
  struct Case {
    int depth;
    uint32_t flags;
    bool open, secure;
    int icon;
  } cases[] = {
      {0, 0x2, false, true, 0},       {0, 0x2, false, false, 1},     {0, 0x2000, false, false, 2},
      {0, 0x0, true, false, 3},       {1, 0x1, false, false, 4},     {1, 0x20001, false, false, 5},
      {1, 0x21000, true, false, 6},   {1, 0x1000, true, false, 15},  {1, 0x1000, false, false, 16},
      {1, 0x101000, true, false, 17}, {1, 0x401400, true, false, 7}, {1, 0x400, false, false, 12},
      {1, 0x100, true, false, 19},    {1, 0x800, true, false, 31},   {1, 0x200800, false, false, 32},
      {1, 0x200, false, false, 24},   {2, 0x0, true, false, 27},     {2, 0x200000, false, false, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fe_FolderIcon(c.depth, c.flags, c.open, c.secure), c.icon) << c.depth << " " << std::hex << c.flags;
}

// Every folder icon is drawn unlike every other, so that the kinds (and
// their open and shared states) can be told apart in the list.
TEST_F(ListTransfers, NoTwoFolderIconsAreAlike) {
  OpenFolderWindow();
  if (HasFatalFailure()) return;
  Widget w = folders_view_->outliner()->mainWidget();
  std::map<std::vector<unsigned long>, int> seen;
  for (int icon = 0; icon < kFolderIconCount; ++icon) {
    fe_IconPixmaps* pixmaps = fe_FolderIconPixmaps(w, icon);
    ASSERT_NE(pixmaps, nullptr) << icon;
    XImage* image = XGetImage(XtDisplay(w), pixmaps->pixmap, 0, 0, pixmaps->width, pixmaps->height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr) << icon;
    std::vector<unsigned long> pixels;
    for (int y = 0; y < pixmaps->height; ++y)
      for (int x = 0; x < pixmaps->width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    auto [at, added] = seen.emplace(pixels, icon);
    EXPECT_TRUE(added) << "icon " << icon << " looks like icon " << at->second;
  }
}

TEST_F(ListTransfers, FolderLinesShowTheirKindsIcons) {
  OpenFolderWindow();
  if (HasFatalFailure()) return;
  auto iconOf = [&](MSG_FolderInfo* folder) {
    folders_view_->acquireRow(FolderLine(folder));
    fe_IconPixmaps* icon = folders_view_->cellIcon(0);
    EXPECT_EQ(folders_view_->cellIcon(1), nullptr);
    folders_view_->releaseRow();
    return icon;
  };
  fe_IconPixmaps* inbox = iconOf(Inbox());
  ASSERT_NE(inbox, nullptr);
  EXPECT_NE(iconOf(Drafts()), inbox);
  EXPECT_NE(iconOf(master_->LocalMailRoot()), iconOf(lists_));
  EXPECT_EQ(iconOf(lists_), iconOf(archive_));
}

}  // namespace
}  // namespace xmtest
