// The message list over a profile of real mbox folders, in the
// message-list window on Xvfb: the rules of icons, weight, tree and
// deletion; columns and decoded cells; heading clicks through XTest (Date
// twice reverses, the Subject heading threads near its left edge and sorts
// further right); the displayed message through deletions; the collapsed
// message pane kept per folder; the next folder on Space, the window's
// banner and folder list following; a closed window's picker gone; and what
// a double click opens in Drafts, Templates and elsewhere.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <algorithm>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/panes/msgtpane.h"
#include "runtime/xp_file.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmmsgview.h"

namespace {

std::vector<MessageKey> g_drafts;

}  // namespace

// Drafts open in a composition window, which is not built: the test sees
// what was asked.
int MSG_OpenDraft(MSG_Pane*, MSG_FolderInfo*, MessageKey key) {
  g_drafts.push_back(key);
  return 0;
}

namespace xmtest {
namespace {

TEST(ThreadRules, MessageIcons) {
  const struct {
    uint32_t folder, line;
    int icon;
  } cases[] = {
      {0x400000 | 0x400, 0x80, 1},
      {0x400, 0x200000, 0},
      {0, 0x200000, 2},
      {0, 0x10000000, 3},
      {0, 0x10010000, 5},
      {0, 0, 4},
      {0, 0x10000, 5},
      {0x2000, 0, 8},
      {0x2000, 0x200000, 6},
      {0, 0x80 | 0x200000, 10},
      {0, 0x80 | 0x10000000, 11},
      {0x2000, 0x80, 12},
      {0, 0x80 | 0x10000, 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fe_MessageIcon(c.folder, c.line), c.icon) << std::hex << c.folder << " " << c.line;
}

TEST(ThreadRules, ThreadIconsAndWeight) {
  const struct {
    uint32_t flags;
    int children, fresh, icon;
  } icons[] = {
      {0x40000 | 0x100, 0, 0, 0}, {0x40000 | 0x20, 2, 0, 1}, {0x100, 0, 0, 2}, {0x100 | 0x20, 1, 0, 3}, {0, 0, 0, -1},
      {0x10000, 2, 0, 4},         {0x20, 2, 1, 5},           {0, 3, 0, 6},     {0x20, 3, 0, 7},
  };
  for (const auto& c : icons) EXPECT_EQ(fe_ThreadIcon(c.flags, c.children, c.fresh), c.icon) << std::hex << c.flags;
  const struct {
    uint32_t flags;
    int fresh;
    bool bold;
  } weights[] = {{0, 0, true},           {0x1, 0, false}, {0x40, 0, false},       {0x1 | 0x20, 2, true},
                 {0x1 | 0x20, 0, false}, {0x1, 3, false}, {0x40 | 0x20, 2, false}};
  for (const auto& w : weights) EXPECT_EQ(fe_MessageLineBold(w.flags, w.fresh), w.bold) << std::hex << w.flags;
}

TEST(ThreadRules, TreePipesAndTheLineAfterADeletion) {
  const std::vector<int> levels = {0, 1, 2, 1, 0};
  EXPECT_EQ(fe_ThreadPipes(levels, 0), (std::vector<unsigned char>{1, 0}));
  EXPECT_EQ(fe_ThreadPipes(levels, 1), (std::vector<unsigned char>{1, 1, 1, 0}));
  EXPECT_EQ(fe_ThreadPipes(levels, 2), (std::vector<unsigned char>{1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(fe_ThreadPipes(levels, 3), (std::vector<unsigned char>{1, 1, 0, 0}));
  EXPECT_EQ(fe_ThreadPipes(levels, 9), std::vector<unsigned char>{});
  const struct {
    std::vector<int32_t> recorded;
    int32_t count, line;
  } cases[] = {
      {{2}, 5, 2}, {{4}, 4, 3}, {{0}, 0, -1}, {{1, 3}, 4, 2}, {{3, 1}, 4, 1}, {{0, 1, 2}, 2, 0}, {{}, 5, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(fe_LineAfterDeletion(c.recorded, c.count), c.line);
}

// A line's subject and sender show in the charset of the list's window,
// whether the summary holds UTF-8 (a decoded or raw UTF-8 header), encoded
// words or raw Latin-1.
TEST(ThreadRules, LineTextInTheWindowCharset) {
  const struct {
    const char* stored;
    int window;
    uint32_t flags;
    const char* shown;
  } cases[] = {
      {"Caf\xC3\xA9 menu", 2, 0, "Caf\xE9 menu"},
      {"Caf\xC3\xA9 menu", 2, 0x10, "Re: Caf\xE9 menu"},
      {"Caf\xC3\xA9 menu", 290, 0, "Caf\xC3\xA9 menu"},
      {"=?utf-8?q?Caf=C3=A9?= menu", 2, 0, "Caf\xE9 menu"},
      {"=?UTF-8?B?Q2Fmw6kgbWVudQ==?=", 290, 0, "Caf\xC3\xA9 menu"},
      {"=?iso-8859-1?q?Caf=E9?=", 2, 0, "Caf\xE9"},
      {"Caf\xE9 menu", 2, 0, "Caf\xE9 menu"},
      {"na\xC3\xAFve caf\xC3", 2, 0, "na\xEFve caf"},  // cut inside the last character
      {"plain", 2, 0, "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ViewContext window{};
    window.charset.docCharset = static_cast<int16_t>(c.window);
    window.charset.displayCharset = static_cast<int16_t>(c.window);
    MessageLine line{};
    snprintf(line.subject, sizeof line.subject, "%s", c.stored);
    snprintf(line.author, sizeof line.author, "%s", c.stored);
    line.flags = c.flags;
    EXPECT_EQ(fe_LineSubject(&window, line), c.shown);
    EXPECT_EQ(fe_LineAuthor(&window, line), std::string(c.shown).substr((c.flags & 0x10) ? 4 : 0));
  }
}

TEST_F(ThreadWindow, ColumnsAndCellsOfTheInbox) {
  Load(Inbox());
  ASSERT_EQ(view_->outliner()->rowCount(), 6);
  EXPECT_EQ(view_->outliner()->visibleColumns(), 5);
  const char* const names[] = {"Subject", "Sender", "Unread", "Date", "Priority", "Flag", "Status", "Size"};
  for (int c = 0; c < 8; ++c) EXPECT_STREQ(view_->columnName(c), names[c]);
  EXPECT_STREQ(view_->columnHeaderText(1), "Sender");
  EXPECT_STREQ(view_->columnHeaderText(7), "Size");
  EXPECT_EQ(view_->columnHeaderText(2), nullptr);
  EXPECT_NE(view_->columnHeaderIcon(2), nullptr);
  // Stored by date: the RFC 2047 subject decoded into the window's Latin-1,
  // "Re: " put back.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Quarterly plans", "Caf\xE9 menu", "Re: Quarterly plans",
                                                  "Re: Quarterly plans", "Contact card", "Zebra crossing"}));
  EXPECT_EQ(Column(1)[0], "Ann Archer");
  for (const std::string& date : Column(3)) EXPECT_FALSE(date.empty());
  EXPECT_EQ(Column(4)[0], "Normal");
  // Read lines are plain, unread bold; the flagged one shows its mark.
  ASSERT_NE(view_->acquireRow(0), nullptr);
  EXPECT_EQ(view_->cellStyle(0), VOR_OutlinerPlain);
  fe_IconPixmaps* readIcon = view_->cellIcon(2);
  view_->releaseRow();
  ASSERT_NE(view_->acquireRow(2), nullptr);
  EXPECT_EQ(view_->cellStyle(0), VOR_OutlinerBold);
  EXPECT_NE(view_->cellIcon(2), readIcon);
  view_->releaseRow();
  ASSERT_NE(view_->acquireRow(1), nullptr);
  EXPECT_NE(view_->cellIcon(5), readIcon);
  view_->releaseRow();
  // The first line is displayed once the folder is loaded.
  EXPECT_EQ(view_->displayedLine(), 0);
  EXPECT_EQ(view_->arrowLabel(), "Quarterly plans");
}

TEST_F(ThreadWindow, HeadingClicksSortReverseAndThread) {
  Load(Inbox());
  ASSERT_EQ(Toggle(19), 1);  // by date
  // Date (position 3) twice: by date again, then backwards.
  ClickCell(-1, 3);
  const bool first = Toggle(18) == 1;
  ClickCell(-1, 3);
  EXPECT_EQ(Toggle(19), 1);
  EXPECT_NE(Toggle(18) == 1, first);
  EXPECT_EQ(view_->outliner()->sortColumn(), 3);
  std::vector<std::string> reversed = Subjects();
  ClickCell(-1, 3);
  std::vector<std::string> again = Subjects();
  EXPECT_EQ(std::vector<std::string>(again.rbegin(), again.rend()), reversed);

  // Further right on Subject sorts by subject.
  XRectangle subject = Cell(-1, 0);
  ClickCell(-1, 0, subject.width / 2);
  EXPECT_EQ(Toggle(20), 1);
  EXPECT_FALSE(view_->threadedHeading());
  // Near its left edge it threads: the replies go under their root.
  ClickCell(-1, 0, 3);
  EXPECT_EQ(Toggle(23), 1);
  EXPECT_TRUE(view_->threadedHeading());
  EXPECT_EQ(view_->outliner()->rowCount(), 4);
  int root = Line("Quarterly plans");
  ASSERT_GE(root, 0);
  EXPECT_EQ(MSG_LineOpenDelta(view_->pane(), root), 2);
}

// View > Sort moves the heading's arrow at once, and Ascending and
// Descending turn it, both enabled while a folder is shown.
TEST_F(ThreadWindow, ViewSortMovesTheArrowAndBothDirectionsAreOffered) {
  Load(Inbox());
  ASSERT_EQ(Toggle(19), 1);  // by date
  // The heading cell's picture as the screen shows it.
  auto picture = [&](int position) {
    X()->Drain();
    XRectangle r = Cell(-1, position);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(X()->display(), XtWindow(Grid()), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  };
  auto run = [&](const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    frame_->runCommand(VOR_CommandNameIntern(command), nullptr, &request);
  };
  const auto dateSorted = picture(3), subjectPlain = picture(0);
  ASSERT_FALSE(dateSorted.empty());
  run("sortBySubject");
  ASSERT_EQ(Toggle(20), 1);
  EXPECT_EQ(view_->outliner()->sortColumn(), 0);
  const auto subjectSorted = picture(0);
  EXPECT_NE(subjectSorted, subjectPlain);  // the arrow came
  EXPECT_NE(picture(3), dateSorted);       // and left the date
  for (const char* direction : {"sortAscending", "sortDescending"})
    EXPECT_TRUE(view_->commandEnabled(VOR_CommandNameIntern(direction), nullptr, nullptr)) << direction;
  run("sortDescending");
  EXPECT_EQ(Toggle(18), 1);
  EXPECT_TRUE(view_->commandChecked(VOR_CommandNameIntern("sortDescending"), nullptr, nullptr));
  EXPECT_NE(picture(0), subjectSorted);  // the arrow turned
  run("sortAscending");
  EXPECT_NE(Toggle(18), 1);
  EXPECT_EQ(picture(0), subjectSorted);
}

// Message > Mark > As Read is a toggle: on a read selection it marks the
// messages unread again. Edit > Preferences opens the preferences at the
// mail pages for this window.
ViewContext* g_preferencesFor = nullptr;

TEST_F(ThreadWindow, AsReadTogglesBackToUnreadAndPreferencesOpenForTheWindow) {
  Load(Inbox());
  auto bold = [&](int row) {
    if (!view_->acquireRow(row)) return false;
    const bool b = view_->cellStyle(0) == VOR_OutlinerBold;
    view_->releaseRow();
    return b;
  };
  // A read line other than the one displayed, selected alone.
  int read = -1;
  for (int row = 0; row < view_->outliner()->rowCount() && read < 0; ++row)
    if (row != view_->displayedLine() && !bold(row)) read = row;
  ASSERT_GE(read, 0);
  view_->outliner()->selectOnlyRow(read);
  auto run = [&](const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    frame_->runCommand(VOR_CommandNameIntern(command), nullptr, &request);
    X()->Drain();
  };
  EXPECT_TRUE(view_->commandChecked(VOR_CommandNameIntern("markMessageRead"), nullptr, nullptr));
  run("markMessageRead");
  EXPECT_TRUE(bold(read));
  EXPECT_FALSE(view_->commandChecked(VOR_CommandNameIntern("markMessageRead"), nullptr, nullptr));
  run("markMessageRead");
  EXPECT_FALSE(bold(read));

  auto* saved = VOR_OpenPreferencesHook;
  VOR_OpenPreferencesHook = [](VOR_Component*, ViewContext* context) { g_preferencesFor = context; };
  g_preferencesFor = nullptr;
  run("editPreferences");
  VOR_OpenPreferencesHook = saved;
  ASSERT_NE(g_preferencesFor, nullptr);
  EXPECT_EQ(g_preferencesFor, frame_->getContext());
  EXPECT_EQ(g_preferencesFor->type, VC_Mail);
}

// Message > Add Sender to Address Book, chosen from the menu with a message
// selected, makes a card of its sender in the personal address book; Add
// All makes one of each of its recipients and copy recipients.
TEST_F(ThreadWindow, AddSenderAndAddAllMakeCardsOfTheSelectedMessagesAddresses) {
  Load(Inbox());
  // The book's file lives in the profile: this test's own.
  char old[XP_MAX_PATH + 1] = "";
  const std::string oldProfile = XP_ProfileDirectory(old) ? old : "";
  XP_SetProfileDirectory(dir_.c_str());
  struct Restore {
    std::string path;
    ~Restore() { XP_SetProfileDirectory(path.c_str()); }
  } restore{oldProfile};
  LDIR_ServerRec* local = nullptr;
  ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
  AB_ContainerInfo* book = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(frame_->getContext(), local, &book), AB_SUCCESS);
  ASSERT_NE(book, nullptr);
  auto cards = [&] {
    std::vector<std::string> found;
    for (uint32_t i = 0; i < book->GetNumEntries(); ++i) {
      AB_EntryValue* value = nullptr;
      if (AB_GetEntryAttribute(book, book->GetEntryIDForIndex(i), AB_attribFullAddress, &value) == AB_SUCCESS &&
          value) {
        if (value->u.string) found.push_back(value->u.string);
        AB_ReleaseEntryValues(value, 1);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> before = cards();
  for (const char* name : {"addSenderToAddressBook", "addAllToAddressBook"}) {
    view_->outliner()->clearSelection();
    EXPECT_FALSE(view_->commandEnabled(VOR_CommandNameIntern(name), nullptr, nullptr)) << name;  // nothing selected
  }
  ClickCell(0, 1);
  ASSERT_EQ(view_->displayedLine(), 0);
  ChooseFromMenu(frame_->shell(), "messageMenu", "addSenderToAddressBook");
  std::vector<std::string> expected = before;
  expected.push_back("Ann Archer <ann@example.org>");
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(Eventually([&] { return cards() == expected; })) << testing::PrintToString(cards());

  ChooseFromMenu(frame_->shell(), "messageMenu", "addAllToAddressBook");
  expected.push_back("Tess Reader <tess@example.org>");
  expected.push_back("Carl Copy <carl@example.org>");
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(Eventually([&] { return cards() == expected; })) << testing::PrintToString(cards());
  book->Release();
}

TEST_F(ThreadWindow, DeletingTheDisplayedMessageShowsTheOneThatTookItsLine) {
  // Trash deletes at once (nothing to move to).
  Load(Trash());
  ASSERT_EQ(view_->outliner()->rowCount(), 3);
  auto showAndDelete = [&](int line) {
    view_->outliner()->selectOnlyRow(line);
    view_->showLine(line);
    Run("deleteMessage");
  };
  showAndDelete(1);
  const std::vector<std::string> left = Subjects();
  ASSERT_EQ(left.size(), 2u);
  // The next message comes from the event loop, once the pane is done.
  ASSERT_TRUE(Eventually([&] { return view_->messageView()->shownKey() == MSG_KeyOfLine(view_->pane(), 1); }));
  EXPECT_EQ(view_->displayedLine(), 1);
  EXPECT_EQ(view_->arrowLabel(), left[1]);
  EXPECT_EQ(view_->messageView()->shownKey(), MSG_KeyOfLine(view_->pane(), 1));
  // The last line: the new last one.
  showAndDelete(1);
  ASSERT_TRUE(Eventually([&] { return view_->messageView()->shownKey() == MSG_KeyOfLine(view_->pane(), 0); }));
  EXPECT_EQ(view_->outliner()->rowCount(), 1);
  EXPECT_EQ(view_->displayedLine(), 0);
  // Every message: nothing.
  showAndDelete(0);
  ASSERT_TRUE(Eventually([&] { return view_->messageView()->shownKey() == kMsgKeyNone; }));
  EXPECT_EQ(view_->displayedLine(), -1);
  EXPECT_EQ(view_->arrowLabel(), "");
}

// A line clicked while the folder's load is still ending stays shown: the
// end of the load shows the first line only when the user picked none.
TEST_F(ThreadWindow, ALineClickedBeforeTheLoadEndsStaysShown) {
  ASSERT_GE(view_->outliner()->rowCount(), 3);
  view_->onPaneChange(false, 3, 0);  // loaded; its selection still running
  ClickCell(2, 0, 40);
  ASSERT_TRUE(Eventually([&] { return view_->displayedLine() == 2; }));
  view_->onPaneChange(false, 4, 0);  // the selection ended
  X()->Drain();
  EXPECT_EQ(view_->displayedLine(), 2);
  EXPECT_EQ(view_->messageView()->shownKey(), MSG_KeyOfLine(view_->pane(), 2));
}

TEST_F(ThreadWindow, TheCollapsedMessagePaneIsKeptPerFolder) {
  // Trash records its pane open, the Inbox its pane closed.
  Load(Trash());
  Run("toggleMessageExpansion");
  Run("toggleMessageExpansion");
  Load(Inbox());
  ASSERT_TRUE(view_->messagePaneShown());
  Run("toggleMessageExpansion");
  EXPECT_FALSE(view_->messagePaneShown());
  EXPECT_FALSE(view_->messageView()->isManaged());
  Load(Trash());
  EXPECT_TRUE(view_->messagePaneShown());
  Load(Inbox());
  EXPECT_FALSE(view_->messagePaneShown());
  // The arrow turns it back on.
  Widget arrow = XtNameToWidget(view_->mainWidget(), "*arrowb");
  ASSERT_NE(arrow, nullptr);
  X()->Click(arrow, arrow->core.width / 2, arrow->core.height / 2);
  EXPECT_TRUE(view_->messagePaneShown());
  Load(Trash());
  Load(Inbox());
  EXPECT_TRUE(view_->messagePaneShown());
}

TEST_F(ThreadWindow, SpaceAtTheLastUnreadMessageGoesOnToTheNextFolder) {
  Load(Inbox());
  // Every unread Inbox message but the last is read first.
  std::vector<int32_t> unread;
  for (int row = 0; row < view_->outliner()->rowCount(); ++row) {
    MessageLine line{};
    ASSERT_TRUE(MSG_GetThreadRows(view_->pane(), row, 1, &line));
    if (!(line.flags & 1)) unread.push_back(row);
  }
  ASSERT_GE(unread.size(), 2u);
  for (size_t i = 0; i + 1 < unread.size(); ++i) MSG_RunPaneCommand(view_->pane(), 58, &unread[i], 1);
  view_->outliner()->selectOnlyRow(unread.back());
  view_->showLine(unread.back());
  MSG_RunPaneCommand(view_->pane(), 58, &unread.back(), 1);
  // The folder list would have read the folders and shown their counts.
  MSG_FolderInfoMail* lists = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Lists").c_str());
  ASSERT_NE(lists, nullptr);
  MSG_Pane* opener = MSG_NewThreadPane(nullptr, master_);
  ASSERT_EQ(MSG_LoadFolder(opener, lists), 0);
  MSG_DisposePane(opener);
  lists->LoadCounts(true);
  ASSERT_EQ(lists->UnreadCount(), 1);
  // The message view reached its end on Space.
  view_->messageView()->broadcast(VOR_MsgView::spacebarAtMsgBottom);
  ASSERT_TRUE(Eventually([&] { return view_->shownFolder() != Inbox(); }));
  EXPECT_EQ(view_->shownFolder(), lists);
  ASSERT_TRUE(Eventually([&] { return view_->displayedLine() >= 0; }));
  EXPECT_EQ(view_->arrowLabel(), "List news");
  // The window follows: its banner picks the folder and counts its two
  // messages (the unread one may be read by now), the folder list selects it.
  EXPECT_TRUE(Eventually([&] { return frame_->folderPicker()->selectedFolder() == lists; }));
  EXPECT_EQ(frame_->threePaneView()->folderView()->firstSelectedFolder(), lists);
  const std::string info = LabelOf(frame_->banner()->infoWidget());
  EXPECT_TRUE(info.ends_with(" Unread, 2 Total")) << info;
}

TEST_F(ThreadWindow, AClosedWindowLeavesNoFolderPickerListening) {
  CloseFrames();
  // A folder made once the window is gone is announced to the application,
  // whose listeners must all still be alive.
  ASSERT_EQ(MSG_CreateFolder(master_, master_->LocalMailRoot(), "Archive"), 0);
  MSG_FolderInfo* archive = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Archive").c_str());
  ASSERT_NE(archive, nullptr);
  VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  OpenWindow(Inbox());
  if (HasFatalFailure()) return;
  VOR_FolderDropdown* picker = frame_->folderPicker();
  ASSERT_NE(picker, nullptr);
  int listed = 0;
  for (int i = 0; i < picker->itemCount(); ++i) listed += picker->itemAt(i) == archive;
  EXPECT_EQ(listed, 1);
}

// Records the commands run, then does what the thread pane does.
struct RecordingPane : MSG_ThreadPane {
  using MSG_ThreadPane::MSG_ThreadPane;
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override {
    runs.push_back({command, count > 0 ? lines[0] : -1});
    return MSG_ThreadPane::RunCommand(command, lines, count);
  }
  std::vector<std::pair<int32_t, int32_t>> runs;
};

class DoubleClicks : public ThreadWindow {
 protected:
  void SetUp() override {
    ThreadWindow::SetUp();
    if (HasFatalFailure()) return;
    // The window's own pane gives way to one that records what the list
    // runs; the first folder of the test is loaded into it at once, so
    // that no line of the Inbox outlives its pane.
    pane_ = new RecordingPane(frame_->getContext(), master_);
    MSG_Pane* own = view_->pane();
    MSG_AttachFrontEndView(own, nullptr);
    view_->attachPane(pane_);
    MSG_DisposePane(own);
    Load(Drafts());
    ASSERT_EQ(view_->outliner()->rowCount(), Drafts()->MessageTotal());
    g_drafts.clear();
    // The list alone: every row the test clicks is in view.
    Run("toggleMessageExpansion");
  }
  void DoubleClick(int row, bool shift = false) {
    // Message windows open over the list: once mapped they move aside and
    // the list comes up, and the click waits until the list is the window
    // under the pointer.
    XPObjectList* cursor = VOR_VellumoApp::singleton()->framesOfType(5);
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->shell() && X()->WaitViewable(f->shell())) f->moveTo(805, 0);
    view_->outliner()->scrollRowIntoView(row);
    X()->Drain();
    // A point of the row as the outliner itself maps points to rows.
    XRectangle r = Cell(row, 3);
    int y = -1;
    for (int at = 0; at < Grid()->core.height && y < 0; ++at)
      if (view_->outliner()->rowAtPoint(r.x + 8, at, nullptr) == row) y = at + 2;
    ASSERT_GE(y, 0) << "row " << row << " is not in view; grid " << Grid()->core.height << " high, rows "
                    << view_->outliner()->rowCount() << " paned " << view_->mainWidget()->core.height << " frame "
                    << frame_->getHeight();
    usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000);
    X()->MoveTo(Grid(), r.x + 8, y);
    ASSERT_TRUE(Eventually([&] {
      XRaiseWindow(X()->display(), XtWindow(frame_->shell()));
      X()->Drain();
      // The deepest window under the pointer is the list's.
      Window root = DefaultRootWindow(X()->display()), at = root, child = 0;
      int rx, ry, wx, wy;
      unsigned mask;
      XQueryPointer(X()->display(), root, &root, &child, &rx, &ry, &wx, &wy, &mask);
      while (child) {
        at = child;
        XTranslateCoordinates(X()->display(), root, at, rx, ry, &wx, &wy, &child);
      }
      return at == XtWindow(Grid());
    }));
    KeyCode shiftKey = XKeysymToKeycode(X()->display(), XK_Shift_L);
    if (shift) XTestFakeKeyEvent(X()->display(), shiftKey, True, CurrentTime);
    for (int i = 0; i < 2; ++i) {
      XTestFakeButtonEvent(X()->display(), 1, True, CurrentTime);
      XTestFakeButtonEvent(X()->display(), 1, False, CurrentTime);
    }
    if (shift) XTestFakeKeyEvent(X()->display(), shiftKey, False, CurrentTime);
    X()->Drain();
  }
  int MessageWindows() { return XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(5)); }
  RecordingPane* pane_ = nullptr;
};

TEST_F(DoubleClicks, DraftsEditTemplatesStartANewMessageOthersOpenAWindow) {
  Load(Drafts());
  DoubleClick(0);
  EXPECT_EQ(g_drafts, std::vector<MessageKey>{MSG_KeyOfLine(view_->pane(), 0)});
  EXPECT_EQ(MessageWindows(), 0);

  Load(Templates());
  pane_->runs.clear();
  DoubleClick(0);
  EXPECT_EQ(pane_->runs, (std::vector<std::pair<int32_t, int32_t>>{{69, 0}}));
  EXPECT_EQ(MessageWindows(), 0);

  Load(Inbox());
  PREF_WriteBool("mailnews.reuse_message_window", true);
  DoubleClick(1);
  ASSERT_EQ(MessageWindows(), 1);
  auto* first = static_cast<VOR_MsgFrame*>(XP_ListFirst(VOR_VellumoApp::singleton()->framesOfType(5)));
  EXPECT_EQ(first->msgView()->shownKey(), MSG_KeyOfLine(view_->pane(), 1));
  DoubleClick(2);  // reused
  EXPECT_EQ(MessageWindows(), 1);
  EXPECT_EQ(first->msgView()->shownKey(), MSG_KeyOfLine(view_->pane(), 2));
  DoubleClick(3, true);  // Shift: a new one
  EXPECT_EQ(MessageWindows(), 2);
  PREF_WriteBool("mailnews.reuse_message_window", false);
  DoubleClick(3);  // the window that shows it already
  EXPECT_EQ(MessageWindows(), 2);
  DoubleClick(4);
  EXPECT_EQ(MessageWindows(), 3);
  EXPECT_TRUE(g_drafts.size() == 1);
}

}  // namespace
}  // namespace xmtest
