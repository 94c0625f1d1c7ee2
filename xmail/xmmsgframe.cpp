// The message window. Its banner follows the message the view shows; the
// window closes when the last message of its folder goes, and asks to close
// when its folder is deleted.
#include "xmail/xmmsgframe.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "net/neturlutil.h"
#include "runtime/xp_list.h"
#include "xframe/app.h"
#include "xframe/toolbox.h"
#include "xmail/xmbanner.h"
#include "xmail/xmmsgview.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmview.h"
#include "xview/xvicon.h"

namespace {

// Built once and used by each message window. It starts zeroed, so a null name in the first entry
// means not built yet.
VOR_ToolbarItemSpec g_toolbar[24];

// Lists the mail and the news variants of a button side by side; loadMessage shows the one that
// suits the folder.
VOR_ToolbarItemSpec* MessageToolbar() {
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {
      {"getNewMessages", "GetMsg"},
      {"composeMessage", "Compose", VOR_MailToolbarPulldown("composeMessage"), nullptr, kMailPulldownDelay},
      {"composeArticle", "Compose", VOR_MailToolbarPulldown("composeArticle"), nullptr, kMailPulldownDelay},
      {"--", nullptr},
      {"replyToSender", "Reply", VOR_MailToolbarPulldown("replyToSender"), nullptr, kMailPulldownDelay},
      {"replyToNewsgroup", "Reply", VOR_MailToolbarPulldown("replyToNewsgroup"), nullptr, kMailPulldownDelay},
      {"replyToAll", "ReplyAll", VOR_MailToolbarPulldown("replyToAll"), nullptr, kMailPulldownDelay},
      {"forwardMessage", "Forward"},
      {"--", nullptr},
      {"copyMessage", "File"},
      {"moveMessage", "File"},
      {"nextUnreadMessage", "Next", VOR_MailToolbarPulldown("nextUnreadMessage"), nullptr, kMailPulldownDelay},
      {"print", "Print"},
      {"viewSecurity", "MixSecurity"},
      {"markMessageRead", "MarkRead", VOR_MailToolbarPulldown("markMessageRead"), nullptr, kMailPulldownDelay},
      {"deleteMessage", "Trash"},
      {"stopLoading", "Stop"}};
  // The strict comparison keeps at least one entry beyond the rows: 17 rows in 24 entries now.
  // Raise the array size when adding rows up to that limit.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  return VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
}

// A null folder is not a newsgroup, so it gets the mail buttons.
bool IsNewsgroup(MSG_FolderInfo* folder) { return folder && (folder->FlagWord() & 0x1); }

}  // namespace

// Builds banner, message view, menus and toolbar, then subscribes to the view and to the
// application. The frame type 5 is what fe_FindMessageFrame and fe_OpenMessageWindow ask
// framesOfType for before casting to VOR_MsgFrame, so the numbers must stay the same.
VOR_MsgFrame::VOR_MsgFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame("MailMsg", toplevel, parentFrame, 5, chrome, false, true, true, true, true) {
  geometryPrefix_ = "mail.msg";
  // A frame without a toolbox gets no banner, which is why refreshInfo and onMessageShown test
  // banner_.
  if (toolbox_) {
    banner_ = new VOR_MNBanner(this, toolbox_, "Message:", "", "");
    banner_->setUpButton(nullptr);
    banner_->manage();
  }
  msgView_ = new VOR_MsgView(this, viewParent_, nullptr, context_, nullptr);
  XtVaSetValues(msgView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(msgView_);
  installMenubarSpec(VOR_MessageListMenubar());
  installToolbarSpec(MessageToolbar());
  msgView_->manage();
  msgView_->subscribe(VOR_MsgView::spacebarAtMsgBottom, this, SpaceHandler);
  msgView_->subscribe(VOR_MsgView::messageHasChanged, this, ShownHandler);
  msgView_->subscribe(VOR_MsgView::lastMsgDeleted, this, LastHandler);
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  // The application object is shared and can outlast this window, so the destructor takes back
  // these four subscriptions. A subscription added here needs its match there.
  app->subscribe("VOR_MNView::lastMsgWasDeleted", this, LastHandler);
  app->subscribe(VOR_MNView::folderDeleted, this, FolderDeletedHandler);
  app->subscribe("VOR_MNView::MNChromeNeedsUpdating", this, MailChromeHandler);
  app->subscribe("VOR_MNView::folderChromeNeedsUpdating", this, FolderChromeHandler);
  layoutChrome(true);
}

// Without this a later notice would reach a handler with a deleted frame. Name, object and handler
// repeat those given to subscribe.
VOR_MsgFrame::~VOR_MsgFrame() {
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->unsubscribe("VOR_MNView::lastMsgWasDeleted", this, LastHandler);
  app->unsubscribe(VOR_MNView::folderDeleted, this, FolderDeletedHandler);
  app->unsubscribe("VOR_MNView::MNChromeNeedsUpdating", this, MailChromeHandler);
  app->unsubscribe("VOR_MNView::folderChromeNeedsUpdating", this, FolderChromeHandler);
}

// Mail and news buttons swap in pairs: one Compose, one Reply and one File button stay visible,
// and deleteMessage gives way to markMessageRead in a newsgroup. The choice is made anew on each
// load because a window can be reused for a folder of the other kind.
void VOR_MsgFrame::loadMessage(MSG_FolderInfo* folder, MessageKey key) {
  if (toolbar_) {
    const bool news = IsNewsgroup(folder);
    for (const char* name : {"composeMessage", "deleteMessage", "replyToSender", "moveMessage"})
      VOR_ShowMailToolbarButton(toolbar_, name, !news);
    for (const char* name : {"markMessageRead", "composeArticle", "replyToNewsgroup", "copyMessage"})
      VOR_ShowMailToolbarButton(toolbar_, name, news);
  }
  msgView_->loadMessage(folder, key);
  // Brings the banner up to date at once; the view's messageHasChanged notice runs the same method
  // again when it comes.
  onMessageShown();
}

// Shows the folder's counts, or clears them when the view shows no folder. A negative unread count
// is shown as 0.
void VOR_MsgFrame::refreshInfo() {
  if (!banner_) return;
  MSG_FolderInfo* folder = msgView_->shownFolder();
  if (!folder) return banner_->setInfo(nullptr);
  char info[100];
  snprintf(info, sizeof info, "%d Unread, %d Total",
           static_cast<int>(folder->UnreadCount() > 0 ? folder->UnreadCount() : 0),
           static_cast<int>(folder->MessageTotal()));
  banner_->setInfo(info);
}

// Runs from loadMessage and on the view's notice, and reads folder and key from the view, so the
// banner follows what the view reports as shown.
void VOR_MsgFrame::onMessageShown() {
  if (banner_) {
    banner_->setTitle("Message:");
    refreshInfo();
    MSG_FolderInfo* folder = msgView_->shownFolder();
    MessageLine line{};
    // When the folder has no line for the key, the subtitle is cleared so that the previous
    // message's subject does not stay up.
    if (folder && fe_MessageLineOf(folder, msgView_->shownKey(), &line)) {
      std::string subject = fe_LineSubject(context_, line);
      std::string author = fe_LineAuthor(context_, line);
      char text[1200];
      // snprintf cuts a very long subject or author to fit the 1200 bytes, terminator included.
      snprintf(text, sizeof text, "'%s' from %s in %s Folder", subject.c_str(), author.c_str(),
               folder->BestDisplayName());
      banner_->setSubtitle(text);
    } else {
      banner_->setSubtitle(nullptr);
    }
  }
  // Sent even without a banner, since listeners to this notice do not depend on it.
  broadcast(VOR_View::chromeNeedsUpdating);
}

// Space at the end of a message moves on to the next unread one. The enabled test makes it do
// nothing when the command is not available.
void VOR_MsgFrame::onSpacebarAtBottom() {
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  const char* next = VOR_CommandNameIntern("nextUnreadMessage");
  if (commandEnabled(next, nullptr, &request)) runCommand(next, nullptr, &request);
}

// Goes through the "close" command, while a deleted folder calls requestClose directly.
void VOR_MsgFrame::onLastMessageDeleted() {
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  runCommand(VOR_CommandNameIntern("close"), nullptr, &request);
}

// The folder is compared by address and not read, so the notice may concern a folder this window
// has nothing to do with.
void VOR_MsgFrame::onFolderDeleted(VOR_NotificationCenter*, void*, MSG_FolderInfo* folder) {
  if (folder && folder == msgView_->shownFolder()) requestClose();
}

// Carries no folder, so it refreshes whatever is shown; onFolderChrome does the same for one
// folder.
void VOR_MsgFrame::onMailChrome() {
  broadcast(VOR_View::chromeNeedsUpdating);
  refreshInfo();
}

void VOR_MsgFrame::onFolderChrome(VOR_NotificationCenter*, void*, MSG_FolderInfo* folder) {
  if (folder != msgView_->shownFolder()) return;
  broadcast(VOR_View::chromeNeedsUpdating);
  refreshInfo();
}

// The static handlers get the subscriber back as the second argument, the frame passed to
// subscribe, and forward to the member function.
void VOR_MsgFrame::SpaceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgFrame*>(self)->onSpacebarAtBottom();
}
void VOR_MsgFrame::ShownHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgFrame*>(self)->onMessageShown();
}
void VOR_MsgFrame::LastHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgFrame*>(self)->onLastMessageDeleted();
}
void VOR_MsgFrame::FolderDeletedHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                        void* call) {
  // The call data is cast unchecked, so whoever sends this notice must pass an MSG_FolderInfo
  // pointer; the folder chrome notice has the same rule.
  static_cast<VOR_MsgFrame*>(self)->onFolderDeleted(center, client, static_cast<MSG_FolderInfo*>(call));
}
void VOR_MsgFrame::MailChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgFrame*>(self)->onMailChrome();
}
void VOR_MsgFrame::FolderChromeHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                       void* call) {
  static_cast<VOR_MsgFrame*>(self)->onFolderChrome(center, client, static_cast<MSG_FolderInfo*>(call));
}

// Returns the first message window that shows exactly this folder and key, or null.
// XP_ListStepObject moves the cursor on and ends the loop with null.
VOR_MsgFrame* fe_FindMessageFrame(MSG_FolderInfo* folder, MessageKey key) {
  XPObjectList* frames = VOR_VellumoApp::singleton()->framesOfType(5);
  for (XPObjectList* cursor = frames; void* object = XP_ListStepObject(&cursor);) {
    auto* frame = static_cast<VOR_MsgFrame*>(object);
    VOR_MsgView* view = frame->msgView();
    if (view && view->shownFolder() == folder && view->shownKey() == key) return frame;
  }
  return nullptr;
}

// With reuse, the first message window is taken whatever it shows. Without it, a window already
// showing this message is raised and not loaded again. Otherwise a new window is made, the one
// case where parent, parentFrame and chrome are used.
ViewContext* fe_OpenMessageWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder,
                                  MessageKey key, bool reuse) {
  VOR_MsgFrame* frame = nullptr;
  if (reuse) {
    frame = static_cast<VOR_MsgFrame*>(XP_ListFirst(VOR_VellumoApp::singleton()->framesOfType(5)));
  } else if ((frame = fe_FindMessageFrame(folder, key))) {
    frame->manage();
    frame->raise();
    return frame->getContext();
  }
  if (!frame) frame = new VOR_MsgFrame(parent, parentFrame, chrome);
  frame->manage();
  frame->loadMessage(folder, key);
  return frame->getContext();
}

namespace {

// The value of a query field ("name=") of the URL, percent-decoded; empty
// when the URL has none.
std::string QueryField(const char* url, const char* name) {
  // Each round starts on the '?' or '&' before a field and steps over it. For "number" in
  // "?id=7&number=12" the second field is 9 characters long, so the value has 9 - 6 - 1 = 2
  // characters, "12".
  const char* query = strchr(url, '?');
  const size_t length = strlen(name);
  for (const char* p = query; p && *p;) {
    ++p;
    const size_t part = strcspn(p, "&");
    // The length test keeps the '=' inside this field, and the '=' test stops "number" from
    // matching a field such as "numbers=3".
    if (part > length && strncmp(p, name, length) == 0 && p[length] == '=') {
      std::string value(p + length + 1, part - length - 1);
      // The decoder works in place, so it gets a writable, terminated copy.
      std::vector<char> text(value.begin(), value.end());
      text.push_back('\0');
      NET_DecodePercentInPlace(text.data());
      return text.data();
    }
    p += part;
  }
  return "";
}

// Tells a field that is present but empty from one that is missing; QueryField answers both with
// an empty string.
bool HasQueryField(const char* url, const char* name) {
  const char* query = strchr(url, '?');
  const size_t length = strlen(name);
  for (const char* p = query; p && *p;) {
    ++p;
    if (strncmp(p, name, length) == 0 && p[length] == '=') return true;
    p += strcspn(p, "&");
  }
  return false;
}

// A key written in decimal with nothing after it.
bool ParseKey(const std::string& text, MessageKey* key) {
  // The digit test bars the signs and leading blanks strtoull would accept, and at most ten digits
  // cannot overflow the 64-bit value.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long value = strtoull(text.c_str(), nullptr, 10);
  // kMsgKeyNone stands for no message, so it and anything larger is refused before the cast could
  // cut it down.
  if (value >= kMsgKeyNone) return false;
  *key = static_cast<MessageKey>(value);
  return true;
}

// "IMAP://host?fetch>UID>" delimiter and folder ">" UID: the folder of the
// configured host and the UID; anything else (sequence numbers, sets) is
// not one message.
bool ImapFetchOf(MSG_Master* master, const char* url, MSG_FolderInfo** folder, MessageKey* key) {
  const char* host = url + 7;
  const char* query = strchr(host, '?');
  if (!query || strncasecmp(query, "?fetch>UID>", 11) != 0) return false;
  std::string fields = query + 11;
  // Cutting at the last '>' leaves any '>' within the folder name alone. A cut at 0 means there is
  // not even a delimiter before it.
  const size_t cut = fields.rfind('>');
  if (cut == std::string::npos || cut < 1) return false;
  std::string name = fields.substr(1, cut - 1);  // after the hierarchy delimiter
  // Sets such as "1:5" or "3,4" fail the digit test here.
  if (!ParseKey(fields.substr(cut + 1), key)) return false;
  *folder = master->FindImapFolder(std::string(host, query).c_str(), name.c_str());
  return *folder != nullptr;
}

}  // namespace

// Resolves a URL to one message: first as an IMAP fetch by UID, else by finding the folder and
// then the message by "number" or "id". Go by the outputs only after a true return.
bool fe_MessageOfUrl(MSG_Master* master, const char* url, MSG_FolderInfo** folder, MessageKey* key) {
  *folder = nullptr;
  *key = kMsgKeyNone;
  if (!master || !url) return false;
  // This way out does not look the message up in the folder's summary. An IMAP URL of another form
  // goes on to the general lookup below.
  if (strncasecmp(url, "IMAP://", 7) == 0 && ImapFetchOf(master, url, folder, key)) return true;
  MSG_FolderInfo* found = master->FolderForUrl(url, false);
  if (!found) return false;
  if (found->FolderKind() == 0) {
    // A load builds the summary of a local folder that has none or whose
    // summary is stale, as opening its list would.
    MSG_Pane* lister = MSG_NewThreadPane(nullptr, master);
    // The pane exists just for this load and is disposed whether or not the load worked.
    const bool loaded = lister && MSG_LoadFolder(lister, found) == 0;
    if (lister) MSG_DisposePane(lister);
    if (!loaded) return false;
  }
  MessageKey wanted = kMsgKeyNone;
  // A number takes precedence over an id, and a malformed one fails the whole call without trying
  // the id.
  if (HasQueryField(url, "number")) {
    if (!ParseKey(QueryField(url, "number"), &wanted)) return false;
  } else {
    std::string id = QueryField(url, "id");
    // The id is looked up without its angle brackets: "<a@b>" becomes "a@b". Each end is tested
    // for emptiness again, since a lone ">" is empty after the first step.
    if (!id.empty() && id.back() == '>') id.pop_back();
    if (!id.empty() && id.front() == '<') id.erase(0, 1);
    if (id.empty()) return false;
    NeoFolderInfo* info = nullptr;
    MailDB* summary = nullptr;
    // A summary opened here must be closed again, which happens right after the lookup.
    if (found->OpenSummaryInfo(&info, &summary) != 0 || !summary) return false;
    wanted = summary->KeyForMessageId(id.c_str());
    summary->Close(false);
  }
  MessageLine line{};
  // A key can parse well and still name nothing, so the folder must have a line for it before the
  // outputs are filled in.
  if (wanted == kMsgKeyNone || !fe_MessageLineOf(found, wanted, &line)) return false;
  *folder = found;
  *key = wanted;
  return true;
}
