// The message window over the mbox profile: its banner's subtitle and
// counts, the attachment panel filled from the displayed message's MIME
// tree (labels, at most seven tenths of the view, none without
// attachments), closing when its folder's last message goes, the same
// message opened twice without reuse raising the first window, its picture
// against a stored reference, and every label showing a text of its own.
#include <gtest/gtest.h>
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/mailviews.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <X11/IntrinsicP.h>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgview.h"
#include "mail/store/threadhdr.h"
#include "mime/mimedisp.h"
#include "mime/mimehdrs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/femail.h"
#include "runtime/xp_file.h"
#include "security/ui/suiadvisor.h"
#include "widgets/Label.h"
#include "widgets/Primitive.h"
#include "xframe/attachpanel.h"
#include "xframe/command.h"
#include "xframe/htmlview.h"
#include "xframe/toolbox.h"
#include "xmail/readattach.h"
#include "xmail/xmbanner.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmmsgview.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"

namespace xmtest {
namespace {

std::string LabelText(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text =
      s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
        : nullptr;
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

// The display's HTML goes nowhere: the window has no parser here.
int SinkPut(void*, const char*, int32_t) { return 0; }
void SinkComplete(void*) {}
void SinkAbort(void*, int) {}
unsigned SinkReady(void*) { return UINT_MAX; }
NetStream* SinkConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("sink", SinkPut, SinkComplete, SinkAbort, SinkReady, nullptr, context);
}

class MessageWindow : public Profile {
 protected:
  void SetUp() override {
    Profile::SetUp();
    if (HasFatalFailure()) return;
    // The keys of the Inbox's messages by subject, from a list of its own.
    lister_ = MSG_NewThreadPane(nullptr, master_);
    ASSERT_EQ(MSG_LoadFolder(lister_, Inbox()), 0);
    std::vector<MessageLine> rows(static_cast<size_t>(MSG_LineCount(lister_)));
    ASSERT_TRUE(MSG_GetThreadRows(lister_, 0, static_cast<int32_t>(rows.size()), rows.data()));
    for (const MessageLine& r : rows) keys_[fe_LineSubject(nullptr, r)] = r.key;
  }
  void TearDown() override {
    if (lister_) MSG_DisposePane(lister_);
    Profile::TearDown();
  }
  VOR_MsgFrame* Open(const char* subject, bool reuse = false) {
    ViewContext* context = fe_OpenMessageWindow(X()->top(), nullptr, nullptr, Inbox(), keys_.at(subject), reuse);
    VOR_Frame* frame = VOR_FrameForContext(context);
    EXPECT_NE(frame, nullptr);
    auto* window = static_cast<VOR_MsgFrame*>(frame);
    EXPECT_TRUE(X()->WaitViewable(window->shell()));
    return window;
  }
  int MessageWindows() { return XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(5)); }
  Widget BannerLabel(VOR_MsgFrame* window, const char* name) {
    return XtNameToWidget(window->banner()->mainWidget(), (std::string("*") + name).c_str());
  }
  // The message's bytes through the display converter into the window,
  // as its load would bring them.
  void Display(VOR_MsgFrame* window, const std::string& subject) {
    static bool registered = false;
    if (!registered) {
      for (OutputFormat f : {1, 5, 7, 8, 30})
        for (const char* type : {"internal/parser", "*"}) NET_AddContentConverter(type, f, nullptr, SinkConverter);
      registered = true;
    }
    std::ifstream in(dir_ + "/Inbox", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string box = all.str();
    // The message is the mbox entry holding its subject line.
    size_t at = box.find("Subject: " + subject);
    ASSERT_NE(at, std::string::npos);
    size_t start = box.rfind("\nFrom ", at);
    start = start == std::string::npos ? box.find('\n') + 1 : box.find('\n', start + 1) + 1;
    size_t end = box.find("\nFrom ", at);
    std::string message = box.substr(start, end == std::string::npos ? std::string::npos : end - start);
    URLRecord* record = NET_AllocURLRecord("mailbox:/tmp/Inbox?id=v1@example.org", 0);
    record->contentType = strdup("message/rfc822");
    NetStream* stream = MIME_OpenMessageDisplayStream(1, nullptr, record, window->getContext());
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(stream->putBlock(stream->data, message.data(), static_cast<int32_t>(message.size())), 0);
    stream->complete(stream->data);
    free(stream);
    NET_ReleaseURLRecord(record);
  }

  MSG_Pane* lister_ = nullptr;
  std::map<std::string, MessageKey> keys_;
};

TEST_F(MessageWindow, BannerNamesTheMessageItsAuthorAndFolder) {
  VOR_MsgFrame* window = Open("Caf\xE9 menu");
  EXPECT_EQ(LabelText(BannerLabel(window, "title")), "Message:");
  EXPECT_EQ(LabelText(BannerLabel(window, "subtitle")), "'Caf\xE9 menu' from Dora Dean in Inbox Folder");
  EXPECT_EQ(LabelText(BannerLabel(window, "info")),
            std::to_string(Inbox()->UnreadCount()) + " Unread, " + std::to_string(Inbox()->MessageTotal()) + " Total");
  EXPECT_EQ(window->msgView()->shownKey(), keys_.at("Caf\xE9 menu"));
  // Reused, the window takes the next message and its subtitle.
  EXPECT_EQ(Open("Zebra crossing", true), window);
  EXPECT_EQ(LabelText(BannerLabel(window, "subtitle")), "'Zebra crossing' from Fay Fox in Inbox Folder");
  EXPECT_EQ(MessageWindows(), 1);
}

TEST_F(MessageWindow, AttachmentPanelListsTheMessagesPartsWithinItsShare) {
  VOR_MsgFrame* window = Open("Contact card");
  window->resize(700, 500);
  X()->Drain();
  VOR_MsgView* view = window->msgView();
  VOR_ReadAttachPanel* panel = view->attachPanel();
  view->attachmentsKnown(0, true);
  EXPECT_FALSE(panel->isManaged());
  Display(window, "Contact card");
  MimeAttachmentData* list = nullptr;
  ASSERT_EQ(MIME_AttachmentList(window->getContext(), &list), 0);
  int32_t count = 0;
  for (MimeAttachmentData* a = list; a && a->url; ++a) ++count;
  MIME_FreeAttachmentList(list);
  ASSERT_EQ(count, 2);
  view->attachmentsKnown(count, true);
  ASSERT_TRUE(panel->isManaged());
  ASSERT_EQ(panel->itemCount(), 2);
  EXPECT_STREQ(panel->items()[0]->label(), "Office_card.vcf");
  // The part without name, description or type of its own is the MIME
  // default's text.
  EXPECT_STRNE(panel->items()[1]->label(), "");
  EXPECT_EQ(panel->selectedItem(), panel->items()[0]);
  ASSERT_TRUE(Eventually([&] { return panel->height() > 1; }));
  EXPECT_GT(view->panelHeight(), 0);
  EXPECT_LE(view->panelHeight(), view->mainWidget()->core.height * 7 / 10);
  EXPECT_LE(panel->height(), view->mainWidget()->core.height * 7 / 10 + 1);
  // The next message starts without a panel.
  view->loadMessage(Inbox(), keys_.at("Zebra crossing"));
  EXPECT_EQ(panel->itemCount(), 0);
  view->attachmentsKnown(0, true);
  EXPECT_FALSE(panel->isManaged());
}

TEST_F(MessageWindow, ClosesWhenItsFoldersLastMessageGoes) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  ASSERT_EQ(MessageWindows(), 1);
  FE_NotifyPaneChange(window->msgView()->pane(), false, 5, keys_.at("Zebra crossing"));
  EXPECT_TRUE(Eventually([&] { return MessageWindows() == 0; }));
}

TEST_F(MessageWindow, TheSameMessageTwiceWithoutReuseRaisesTheFirst) {
  VOR_MsgFrame* first = Open("Quarterly plans");
  VOR_MsgFrame* again = Open("Quarterly plans");
  EXPECT_EQ(again, first);
  EXPECT_EQ(MessageWindows(), 1);
  VOR_MsgFrame* other = Open("Zebra crossing");
  EXPECT_NE(other, first);
  EXPECT_EQ(MessageWindows(), 2);
  EXPECT_EQ(fe_FindMessageFrame(Inbox(), keys_.at("Zebra crossing")), other);
  EXPECT_EQ(fe_FindMessageFrame(Inbox(), keys_.at("Contact card")), nullptr);
}

// Space at the end of the folder's last unread message: the message-list
// window of the next folder with unread mail opens (or, reused, switches)
// and this window shows that folder's first unread message.
TEST_F(MessageWindow, SpaceAtTheLastUnreadMessageGoesOnToTheNextFolder) {
  MSG_FolderInfoMail* lists = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Lists").c_str());
  ASSERT_NE(lists, nullptr);
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "reused list window" : "new list window");
    PREF_WriteBool("mailnews.reuse_thread_window", reuse);
    if (reuse) {
      ASSERT_NE(fe_OpenThreadWindow(X()->top(), nullptr, nullptr, Inbox(), false, false, -1), nullptr);
    }
    // Everything in the Inbox is read but the message shown.
    for (int32_t line = 0; line < MSG_LineCount(lister_); ++line) {
      MessageLine row{};
      ASSERT_TRUE(MSG_GetThreadRows(lister_, line, 1, &row));
      if (!(row.flags & 1) && row.key != keys_.at("Contact card")) MSG_RunPaneCommand(lister_, 58, &line, 1);
    }
    VOR_MsgFrame* window = Open("Contact card");
    int32_t shown = MSG_FindLineOfKey(lister_, keys_.at("Contact card"), true);
    MSG_RunPaneCommand(lister_, 58, &shown, 1);
    // The folder list would have counted the other folder's unread mail.
    MSG_Pane* opener = MSG_NewThreadPane(nullptr, master_);
    ASSERT_EQ(MSG_LoadFolder(opener, lists), 0);
    MSG_DisposePane(opener);
    lists->LoadCounts(true);
    ASSERT_EQ(lists->UnreadCount(), 1);
    // The body's view reached its end on Space.
    window->msgView()->htmlView()->broadcast(VOR_HTMLView::spacebarAtPageBottom);
    ASSERT_TRUE(Eventually([&] { return window->msgView()->shownFolder() == lists; }));
    MessageLine line{};
    ASSERT_TRUE(fe_MessageLineOf(lists, window->msgView()->shownKey(), &line));
    EXPECT_EQ(fe_LineSubject(nullptr, line), "List news");
    EXPECT_EQ(LabelText(BannerLabel(window, "subtitle")), "'List news' from List Keeper in Lists Folder");
    EXPECT_EQ(MessageWindows(), 1);
    XPObjectList* lister = VOR_VellumoApp::singleton()->framesOfType(6);
    ASSERT_EQ(XP_ListLength(lister), 1);
    auto* listWindow = dynamic_cast<VOR_ThreadFrame*>(static_cast<VOR_Frame*>(XP_ListFirst(lister)));
    ASSERT_NE(listWindow, nullptr);
    EXPECT_EQ(listWindow->shownFolder(), lists);
    EXPECT_EQ(listWindow->threadView()->waitingMessageView(), nullptr);
    // Nothing unread is left anywhere: Space stays on the message.
    const MessageKey last = window->msgView()->shownKey();
    int32_t at = MSG_FindLineOfKey(listWindow->threadView()->pane(), last, true);
    MSG_RunPaneCommand(listWindow->threadView()->pane(), 58, &at, 1);
    lists->LoadCounts(true);
    window->msgView()->htmlView()->broadcast(VOR_HTMLView::spacebarAtPageBottom);
    X()->Drain();
    EXPECT_EQ(window->msgView()->shownFolder(), lists);
    EXPECT_EQ(window->msgView()->shownKey(), last);
    // The next round starts from the same unread messages.
    MSG_RunPaneCommand(listWindow->threadView()->pane(), 59, &at, 1);
    CloseFrames();
    MSG_RunPaneCommand(lister_, 59, &shown, 1);
  }
  PREF_WriteBool("mailnews.reuse_thread_window", false);
}

// Space with unread mail left in the folder stays in it: the next unread
// message shows in the same window and no message-list window opens.
TEST_F(MessageWindow, SpaceGoesOnToTheFoldersNextUnreadMessage) {
  // Café menu, shown and then read, and Contact card are the Inbox's
  // unread messages.
  for (int32_t line = 0; line < MSG_LineCount(lister_); ++line) {
    MessageLine row{};
    ASSERT_TRUE(MSG_GetThreadRows(lister_, line, 1, &row));
    if (!(row.flags & 1) && row.key != keys_.at("Contact card")) MSG_RunPaneCommand(lister_, 58, &line, 1);
  }
  VOR_MsgFrame* window = Open("Caf\xE9 menu");
  window->msgView()->htmlView()->broadcast(VOR_HTMLView::spacebarAtPageBottom);
  ASSERT_TRUE(Eventually([&] { return window->msgView()->shownKey() != keys_.at("Caf\xE9 menu"); }));
  EXPECT_EQ(window->msgView()->shownFolder(), Inbox());
  EXPECT_EQ(window->msgView()->shownKey(), keys_.at("Contact card"));
  EXPECT_EQ(LabelText(BannerLabel(window, "subtitle")), "'Contact card' from Eve Evans in Inbox Folder");
  EXPECT_EQ(XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(6)), 0);
}

// The banner's up button ("mommy") opens the shown folder's list.
TEST_F(MessageWindow, UpOpensTheFoldersMessageList) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  ASSERT_NE(window->banner()->upButton(), nullptr);
  Widget up = window->banner()->upButton()->mainWidget();
  ASSERT_TRUE(X()->WaitViewable(up));
  X()->Click(up, up->core.width / 2, up->core.height / 2);
  EXPECT_TRUE(Eventually([&] { return fe_FindThreadFrame(Inbox()) != nullptr; }));
  auto* list = dynamic_cast<VOR_ThreadFrame*>(fe_FindThreadFrame(Inbox()));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(X()->WaitViewable(list->shell()));
  EXPECT_EQ(MessageWindows(), 1);
}

// A list still finding the next unread message for a message window that
// closes meanwhile forgets the window.
TEST_F(MessageWindow, AWindowClosedWhileAListFindsItsMessageIsForgotten) {
  ViewContext* opened = fe_OpenThreadWindow(X()->top(), nullptr, nullptr, Inbox(), false, false, -1);
  auto* list = dynamic_cast<VOR_ThreadFrame*>(opened ? VOR_FrameForContext(opened) : nullptr);
  ASSERT_NE(list, nullptr);
  VOR_MsgFrame* window = Open("Zebra crossing");
  list->threadView()->setWaitingMessageView(window->msgView());
  window->doClose();
  EXPECT_TRUE(Eventually([&] { return list->threadView()->waitingMessageView() == nullptr; }));
}

// The toolbar in pixmap-only style (no text, so no font differs between
// machines) against the stored picture; CV_WRITE_REFERENCE=1 stores it.
TEST_F(MessageWindow, LooksLikeItsReference) {
  PREF_WriteInt("browser.chrome.toolbar_style", 0);
  VOR_MsgFrame* window = Open("Zebra crossing");
  Widget bar = window->toolbar()->mainWidget();
  XTestFakeMotionEvent(X()->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  X()->Drain();
  const int width = bar->core.width < 400 ? bar->core.width : 400;
  const int height = bar->core.height;
  ASSERT_GT(height, 10);
  int differing = cvtest::PixelsDifferingFromReference(X()->display(), XtWindow(bar), 0, 0, width, height,
                                                       CV_SOURCE_DIR "/xmail/tests/data/msgwindow.ppm");
  ASSERT_GE(differing, 0) << "no reference of this size";
  EXPECT_LE(differing, width * height / 100);
  PREF_WriteInt("browser.chrome.toolbar_style", 2);
}

// Deleting moves the shown message to the Trash and the window goes on to
// another; Edit > Undo, chosen with the pointer, brings it back and the
// window shows it again.
TEST_F(MessageWindow, UndoShowsTheMessageTheDeleteTookAway) {
  RunWindowLoads();
  struct Restore {
    ~Restore() { xfdouble::shell().openURL = nullptr; }
  } restore;
  // The Trash was looked at before: the undo takes the message out of its
  // summary.
  ASSERT_EQ(MSG_LoadFolder(lister_, Trash()), 0);
  ASSERT_EQ(MSG_LoadFolder(lister_, Inbox()), 0);
  VOR_MsgFrame* window = Open("Zebra crossing");
  const MessageKey key = keys_.at("Zebra crossing");
  ASSERT_TRUE(Settles([&] { return window->msgView()->shownKey() == key; }));
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  window->runCommand(VOR_CommandNameIntern("deleteMessage"), nullptr, &request);
  ASSERT_TRUE(
      Settles([&] { return window->msgView()->shownKey() != key && window->msgView()->shownKey() != kMsgKeyNone; }));
  ChooseFromMenu(window->shell(), "editMenu", "undo");
  EXPECT_TRUE(Settles([&] { return window->msgView()->shownKey() == key; }));
  EXPECT_EQ(window->msgView()->shownFolder(), Inbox());
}

// The toolbar's Trash button, clicked with the pointer, deletes the shown
// message as the menu's Delete does: it goes to the Trash and the window
// shows another.
TEST_F(MessageWindow, TheToolbarsTrashButtonDeletesTheShownMessage) {
  RunWindowLoads();
  struct Restore {
    ~Restore() { xfdouble::shell().openURL = nullptr; }
  } restore;
  ASSERT_EQ(MSG_LoadFolder(lister_, Trash()), 0);
  const int32_t trashBefore = MSG_LineCount(lister_);
  ASSERT_EQ(MSG_LoadFolder(lister_, Inbox()), 0);
  const int32_t inboxBefore = MSG_LineCount(lister_);
  VOR_MsgFrame* window = Open("Zebra crossing");
  const MessageKey key = keys_.at("Zebra crossing");
  ASSERT_TRUE(Settles([&] { return window->msgView()->shownKey() == key; }));
  Widget trash = window->toolbar()->buttonByName("deleteMessage", VOR_ToolbarItemSpec::Push);
  ASSERT_NE(trash, nullptr);
  // Shown greyed, a button still takes the click but runs nothing.
  ASSERT_TRUE(Settles([&] { return XtIsManaged(trash) && VorIsPretendSensitive(trash); }))
      << "the Trash button is greyed";
  X()->Click(trash, 8, 8);
  ASSERT_TRUE(
      Settles([&] { return window->msgView()->shownKey() != key && window->msgView()->shownKey() != kMsgKeyNone; }));
  ASSERT_EQ(MSG_LoadFolder(lister_, Inbox()), 0);
  EXPECT_EQ(MSG_LineCount(lister_), inboxBefore - 1);
  ASSERT_EQ(MSG_LoadFolder(lister_, Trash()), 0);
  EXPECT_EQ(MSG_LineCount(lister_), trashBefore + 1);
}

// Message > Ignore Thread and Watch Thread, chosen with the pointer, set the
// displayed message's thread states; a priority item stores the priority.
TEST_F(MessageWindow, SecurityShowsTheWindowsSecurityInformation) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  auto& shown = xfdouble::shell().securityInfo;
  shown.clear();
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  const char* security = VOR_CommandNameIntern("viewSecurity");
  ASSERT_TRUE(window->commandEnabled(security, nullptr, &request));
  window->runCommand(security, nullptr, &request);
  EXPECT_EQ(shown, std::vector<ViewContext*>{window->getContext()});
  shown.clear();
}

// Window > Tools > Security, chosen with the pointer, asks for the security
// information of the message window itself; the advisor's findings for that
// window are those of the message it shows.
TEST_F(MessageWindow, SecurityFromTheWindowMenuAsksForThisWindowsFindings) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  ASSERT_NO_FATAL_FAILURE(Display(window, "Zebra crossing"));
  auto& shown = xfdouble::shell().securityInfo;
  shown.clear();
  auto viewable = [](Widget w) {
    XWindowAttributes a;
    return w && XtWindowOfObject(w) && XGetWindowAttributes(X()->display(), XtWindowOfObject(w), &a) &&
           a.map_state == IsViewable;
  };
  Widget menu = XtNameToWidget(window->shell(), "*menuBar*windowMenu");
  ASSERT_NE(menu, nullptr);
  X()->Click(menu, 6, 6);
  Widget tools = nullptr;
  ASSERT_TRUE(Eventually([&] { return viewable(tools = XtNameToWidget(window->shell(), "*menuBar*toolsSubmenu")); }));
  X()->Click(tools, 8, 4);
  Widget submenu = nullptr;
  XtVaGetValues(tools, XmNsubMenuId, &submenu, nullptr);
  ASSERT_NE(submenu, nullptr);
  Widget security = nullptr;
  ASSERT_TRUE(Eventually([&] { return viewable(security = XtNameToWidget(submenu, "viewSecurity")); }));
  ASSERT_TRUE(XtIsSensitive(security));
  X()->Click(security, 8, 4);
  EXPECT_TRUE(Eventually([&] { return shown == std::vector<ViewContext*>{window->getContext()}; }));
  URLRecord* record = NET_AllocURLRecord("mailbox:/tmp/Inbox?id=v1@example.org", 0);
  EXPECT_EQ(SUI_AdvisorContext(window->getContext(), record), 2);
  const std::string vars = SUI_AdvisorVariablesFor(window->getContext(), record);
  NET_ReleaseURLRecord(record);
  EXPECT_NE(vars.find("var sa_info_context=2;"), std::string::npos) << vars.substr(0, 300);
  EXPECT_NE(vars.find("var sa_sign_error=1;"), std::string::npos);  // a plain message: not signed
  shown.clear();
}

TEST_F(MessageWindow, ThreadStatesAndPriorityFromTheMessageMenu) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  const MessageKey key = keys_.at("Zebra crossing");
  auto* view = static_cast<MessageDBView*>(window->msgView()->pane()->MessageView());
  ASSERT_NE(view, nullptr);
  MessageDB* db = view->Database();
  auto threadFlags = [&] {
    NeoThreadMessageHdr* thread = db->ThreadForKey(key);
    const uint32_t flags = thread ? thread->Flags() : 0;
    if (thread) thread->release();
    return flags;
  };
  for (const char* item : {"ignoreThread", "watchThread"})
    EXPECT_TRUE(window->msgView()->commandEnabled(VOR_CommandNameIntern(item), nullptr, nullptr)) << item;
  ChooseFromMenu(window->shell(), "messageMenu", "ignoreThread");
  EXPECT_TRUE(Eventually([&] { return (threadFlags() & NeoThreadMessageHdr::kFlagIgnored) != 0; }));
  bool read = false;
  EXPECT_EQ(db->IsRead(key, &read), 0);
  EXPECT_TRUE(read);
  ChooseFromMenu(window->shell(), "messageMenu", "watchThread");
  EXPECT_TRUE(Eventually([&] { return (threadFlags() & NeoThreadMessageHdr::kFlagWatched) != 0; }));
  EXPECT_FALSE(threadFlags() & NeoThreadMessageHdr::kFlagIgnored);

  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  const char* high = VOR_CommandNameIntern("setPriorityHigh");
  ASSERT_TRUE(window->msgView()->commandEnabled(high, nullptr, nullptr));
  window->runCommand(high, nullptr, &request);
  X()->Drain();
  MessageLine line{};
  ASSERT_TRUE(window->msgView()->pane() && MSG_GetThreadRows(lister_, MSG_FindLineOfKey(lister_, key, true), 1, &line));
  EXPECT_EQ(line.priority, 5);
}

// Add Sender and Add All from the message window's menu take the shown
// message's addresses from its headers into the personal address book.
TEST_F(MessageWindow, AddSenderAndAddAllFromTheMessageMenu) {
  char old[XP_MAX_PATH + 1] = "";
  const std::string oldProfile = XP_ProfileDirectory(old) ? old : "";
  XP_SetProfileDirectory(dir_.c_str());
  struct Restore {
    std::string path;
    ~Restore() { XP_SetProfileDirectory(path.c_str()); }
  } restore{oldProfile};
  VOR_MsgFrame* window = Open("Quarterly plans");
  // The headers as the mailbox load hands them to the window's pane.
  MimeHeaderSet* headers = MimeHeaderSet_New();
  for (const char* line :
       {"From: Ann Archer <ann@example.org>\n", "To: Tess Reader <tess@example.org>\n",
        "Cc: Carl Copy <carl@example.org>\n", "Subject: Quarterly plans\n", "Message-ID: <q1@example.org>\n", "\n"})
    ASSERT_EQ(MimeHeaderSet_AddLine(line, static_cast<int32_t>(strlen(line)), headers), 0);
  MSG_ShownMessageHeaders(window->getContext(), window->msgView()->pane(), headers);
  MimeHeaderSet_Free(headers);
  LDIR_ServerRec* local = nullptr;
  ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
  AB_ContainerInfo* book = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(window->getContext(), local, &book), AB_SUCCESS);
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
  std::vector<std::string> expected = cards();
  ChooseFromMenu(window->shell(), "messageMenu", "addSenderToAddressBook");
  expected.push_back("Ann Archer <ann@example.org>");
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(Eventually([&] { return cards() == expected; })) << testing::PrintToString(cards());
  ChooseFromMenu(window->shell(), "messageMenu", "addAllToAddressBook");
  for (const char* more : {"Tess Reader <tess@example.org>", "Carl Copy <carl@example.org>"}) expected.push_back(more);
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(Eventually([&] { return cards().size() >= expected.size(); }));
  // The sender again: the book keeps one card of each address.
  EXPECT_EQ(cards(), expected);
  book->Release();
}

// View > Wrap Long Lines and the inline-attachments item, chosen with the
// pointer, flip their preferences; rot13 is the window's own switch.
TEST_F(MessageWindow, DisplayTogglesFromTheViewMenu) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  auto* pane = static_cast<MSG_MessagePane*>(window->msgView()->pane());
  PREF_WriteBool("mail.wrap_long_lines", false);
  PREF_WriteBool("mail.inline_attachments", true);
  const char* wrap = VOR_CommandNameIntern("wrapLongLines");
  EXPECT_FALSE(window->msgView()->commandChecked(wrap, nullptr, nullptr));
  ChooseFromMenu(window->shell(), "viewMenu", "wrapLongLines");
  bool value = false;
  EXPECT_TRUE(Eventually([&] { return PREF_ReadBool("mail.wrap_long_lines", &value) == 0 && value; }));
  EXPECT_TRUE(window->msgView()->commandChecked(wrap, nullptr, nullptr));
  ChooseFromMenu(window->shell(), "viewMenu", "viewAttachmentsInline");
  EXPECT_TRUE(Eventually([&] { return PREF_ReadBool("mail.inline_attachments", &value) == 0 && !value; }));

  const char* rot13 = VOR_CommandNameIntern("rot13Message");
  ASSERT_TRUE(window->msgView()->commandEnabled(rot13, nullptr, nullptr));
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  window->runCommand(rot13, nullptr, &request);
  X()->Drain();
  EXPECT_TRUE(pane->Rot13Flag());
  EXPECT_EQ(pane->ShownKey(), keys_.at("Zebra crossing"));
  window->runCommand(rot13, nullptr, &request);
  X()->Drain();
  EXPECT_FALSE(pane->Rot13Flag());
  PREF_WriteBool("mail.inline_attachments", true);
  PREF_WriteBool("mail.wrap_long_lines", false);
}

TEST_F(MessageWindow, EveryLabelShowsItsOwnText) {
  VOR_MsgFrame* window = Open("Contact card");
  Display(window, "Contact card");
  window->msgView()->attachmentsKnown(2, true);
  window->msgView()->attachPanel()->showProperties();
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(window->shell(), &named, &seen, VorIsLabel);
  EXPECT_GE(seen, 3 + 13 + 2 + 3 + 8);  // banner, toolbar, items, popup, properties
  EXPECT_EQ(named, std::vector<std::string>{});
}

// The right button over the message body opens its context menu, every
// entry of it and of its submenus with a text of its own.
TEST_F(MessageWindow, TheBodysContextMenuShowsItsLabels) {
  VOR_MsgFrame* window = Open("Zebra crossing");
  Display(window, "Zebra crossing");
  Widget area = XtNameToWidget(window->msgView()->htmlView()->mainWidget(), "*drawingArea");
  ASSERT_NE(area, nullptr);
  X()->MoveTo(area, area->core.width / 2, area->core.height / 2);
  X()->Press(3);
  Widget shell = nullptr;
  EXPECT_TRUE(Eventually([&] {
    shell = XtNameToWidget(area, "*popup_popup");
    if (!shell) shell = XtNameToWidget(window->msgView()->htmlView()->mainWidget(), "*popup_popup");
    XWindowAttributes a;
    return shell && XtIsRealized(shell) && XGetWindowAttributes(X()->display(), XtWindow(shell), &a) &&
           a.map_state == IsViewable;
  }));
  X()->Release(3);
  ASSERT_NE(shell, nullptr);
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(shell, &named, &seen);
  // The submenus, filled when they first cascade.
  for (const char* cascade : {"addToAddressBook", "fileSubmenu"}) {
    Widget w = XtNameToWidget(XtNameToWidget(shell, "*popup") ? XtNameToWidget(shell, "*popup") : shell, cascade);
    ASSERT_NE(w, nullptr) << cascade;
    XtCallCallbacks(w, XmNcascadingCallback, nullptr);
    Widget submenu = nullptr;
    XtVaGetValues(w, XmNsubMenuId, &submenu, nullptr);
    ASSERT_NE(submenu, nullptr) << cascade;
    cvtest::LabelsShowingTheirNames(submenu, &named, &seen);
  }
  EXPECT_GE(seen, 6 + 2 + 4);
  EXPECT_EQ(named, std::vector<std::string>{});
  XtPopdown(shell);
}

}  // namespace
}  // namespace xmtest
