// The message view. The pane reports the shown message's attachments
// through its display hook; the panel is then filled and sized to at most
// seven tenths of the view, unless the user gave it a height of their own,
// which is kept until another message loads.
#include "xmail/xmmsgview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/PanedW.h>

#include "addrbook/containers/ldirserver.h"
#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "charset/csunicode.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgpane.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "mime/mimedisp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/htmlview.h"
#include "xframe/menu.h"
#include "xmail/readattach.h"
#include "xmail/xmfront.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmthreadview.h"
#include "xmail/xmwindows.h"

// These names are the keys with which other components subscribe to this view. The spacebar notice
// carries no data; messageHasChanged carries the new message key as its call data, and
// lastMsgDeleted carries the value the pane reported.
const char* VOR_MsgView::spacebarAtMsgBottom = "VOR_MsgView::spacebarAtMsgBottom";
const char* VOR_MsgView::messageHasChanged = "VOR_MsgView::messageHasChanged";
const char* VOR_MsgView::lastMsgDeleted = "VOR_MsgView::lastMsgDeleted";

namespace {

// The data pointer is the view that loadMessage registered together with kHooks, which is what
// makes the cast here and in ToggleHook valid.
void DisplayHook(MSG_Pane*, void* data, int32_t count, bool finished) {
  static_cast<VOR_MsgView*>(data)->attachmentsKnown(count, finished);
}
void ToggleHook(MSG_Pane*, void* data) {
  VOR_ReadAttachPanel* panel = static_cast<VOR_MsgView*>(data)->attachPanel();
  // An empty panel is left as it is, so a message without attachments cannot bring up a blank
  // pane.
  if (panel->itemCount() > 0) panel->setManaged(!panel->isManaged());
}
// The address of this table also marks a pane as belonging to a VOR_MsgView: fe_MsgViewOfPane
// compares against it, so there must be just one such table.
const MSG_MessagePaneCallbacks kHooks = {DisplayHook, ToggleHook};

// The braces zero the fields not set here, so an item without a submenu carries null.
VOR_MenuItemSpec Item(const char* name, int kind, VOR_MenuItemSpec* submenu = nullptr) {
  VOR_MenuItemSpec item{};
  item.name = name;
  item.kind = kind;
  item.submenu = submenu;
  return item;
}

// PREF_ReadBool gives 0 on success. A preference that cannot be read counts as false here, but as
// true in InlineAttachments below.
bool ReuseThreadWindow() {
  bool value = false;
  return PREF_ReadBool("mailnews.reuse_thread_window", &value) == 0 && value;
}

bool InlineAttachments() {
  bool value = true;
  return PREF_ReadBool("mail.inline_attachments", &value) != 0 || value;
}

}  // namespace

namespace {

// Raw 8-bit UTF-8 in a summary line (a header sent without encoded words)
// reads as UTF-8 when it is valid as such: Latin-1 text almost never is.
// The stored line may end inside a character.
bool RawUtf8(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const int32_t length = static_cast<int32_t>(strlen(text));
  // Pure ASCII, the empty string included, returns here and takes the normal header decoding,
  // where encoded words are handled. The buffer below is therefore never empty.
  if (std::none_of(bytes, bytes + length, [](unsigned char c) { return c >= 0x80; })) return false;
  // One 16-bit unit per input byte is enough, since UTF-8 spends at least one byte on each unit it
  // yields.
  std::vector<uint16_t> units(static_cast<size_t>(length));
  int32_t consumed = 0, invalid = 0;
  I18N_Utf8ToUcs2N(bytes, length, &consumed, &invalid, units.data(), length);
  // Up to two unread bytes at the end are accepted. A three-byte character cut after its second
  // byte leaves 2 and passes; 3 or more unread bytes fail, as does a single invalid sequence.
  return invalid == 0 && length - consumed < 3;
}

// Turns a stored header into text in the window's charset. Raw UTF-8 is converted directly,
// anything else goes through the header decoder, and if either gives null the stored bytes are
// returned unchanged.
std::string LineHeader(ViewContext* context, const char* text) {
  const int window = I18N_WindowCharsetOrDefault(context);
  char* decoded = nullptr;
  // CS_AUTO is masked off for the comparison, so a UTF-8 window with that bit set still counts as
  // UTF-8 and skips the conversion.
  if ((window & ~CS_AUTO) != CS_UTF8 && RawUtf8(text)) {
    unsigned char* converted = nullptr;
    const int32_t n = I18N_ConvertCopy(CS_UTF8, window, reinterpret_cast<const unsigned char*>(text),
                                       static_cast<int32_t>(strlen(text)), &converted);
    if (converted) {
      // The string is built from the returned length, with a negative count treated as empty. The
      // converter's buffer is ours to free once it has been copied.
      std::string out(reinterpret_cast<char*>(converted), static_cast<size_t>(n > 0 ? n : 0));
      free(converted);
      return out;
    }
  } else {
    decoded = I18N_DecodeHeaderForDisplay(text, window, false);
  }
  std::string out = decoded ? decoded : text;
  free(decoded);
  return out;
}

}  // namespace

std::string fe_LineSubject(ViewContext* context, const MessageLine& line) {
  // The reply prefix is not taken from the subject text: flag 0x10 on the line stands for it, and
  // it is put back here for display.
  return ((line.flags & 0x10) ? "Re: " : "") + LineHeader(context, line.subject);
}

std::string fe_LineAuthor(ViewContext* context, const MessageLine& line) { return LineHeader(context, line.author); }

// Opens the folder's summary for one lookup and closes it again whether or not the key was found.
// A null folder, kMsgKeyNone or a summary that will not open gives false before any lookup.
bool fe_MessageLineOf(MSG_FolderInfo* folder, MessageKey key, MessageLine* line) {
  if (!folder || key == kMsgKeyNone) return false;
  NeoFolderInfo* info = nullptr;
  MailDB* summary = nullptr;
  if (folder->OpenSummaryInfo(&info, &summary) != 0 || !summary) return false;
  bool found = summary->GetMessageLine(key, line) == 0;
  summary->Close(false);
  return found;
}

VOR_MsgView* fe_MsgViewOfPane(MSG_Pane* pane) {
  void* data = nullptr;
  // The data pointer is cast only after the hooks prove to be this file's own table. The hooks are
  // installed by loadMessage, not by the constructor, so a pane whose view has not loaded anything
  // yet gives null.
  return MSG_MessageViewHooks(pane, &data) == &kHooks ? static_cast<VOR_MsgView*>(data) : nullptr;
}

// Builds the HTML view and the attachment panel inside one paned window, in that order, which puts
// the panel below the text. A caller may pass an existing pane; with null the view makes a message
// pane of its own.
VOR_MsgView::VOR_MsgView(VOR_Component* top, Widget parent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane)
    : VOR_MNView(top, parentView, context, pane) {
  paned_ = XtVaCreateWidget("msgViewPane", xmPanedWindowWidgetClass, parent, XmNshadowThickness, 0, XmNmarginWidth, 0,
                            XmNmarginHeight, 0, nullptr);
  setMainWidget(paned_);
  htmlView_ = new VOR_HTMLView(top, paned_, this, context);
  addSubview(htmlView_);
  htmlView_->manage();
  panel_ = new VOR_ReadAttachPanel(context, top);
  panel_->createWidgets(paned_);
  // The panel starts one pixel high, so it takes no visible room before attachments are known.
  // XmNskipAdjust keeps the paned window from resizing this pane by itself, leaving its height to
  // sizePanel and to the user's drag.
  XtVaSetValues(panel_->mainWidget(), XmNskipAdjust, True, XmNpaneMinimum, 1, XmNpaneMaximum, 1000, XmNheight, 1,
                nullptr);
  // Dragging the sash reaches this class only as a ConfigureNotify on the panel, so this handler
  // is how a height chosen by the user is noticed.
  XtAddEventHandler(panel_->mainWidget(), StructureNotifyMask, False, PanelConfigured, this);
  if (!pane) {
    pane = MSG_NewMessagePane(context, fe_EnsureMailMaster());
    attachPane(pane);
  } else {
    attachPane(pane);
  }
  htmlView_->subscribe(VOR_HTMLView::spacebarAtPageBottom, this, SpacebarHandler);
  htmlView_->subscribe(VOR_HTMLView::popupNeedsShowing, this, PopupHandler);
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::refreshMsgWindow, this, RefreshHandler);
  // Only a view whose top is a message window (frame of type 5) listens for finished connections.
  // The flag records that, so the destructor undoes exactly the subscriptions made here.
  if (top && top->isKind(4) && static_cast<VOR_Frame*>(top)->getType() == 5) {
    top->subscribe(VOR_Frame::allConnectionsCompleteCallback, this, ConnectionsHandler);
    subscribedToFrame_ = true;
  }
}

// Everything that holds a raw pointer to this view is told to let go before the members are
// destroyed: the HTML view, the application, the frame, the pane's hooks and any list waiting to
// hand over a message.
VOR_MsgView::~VOR_MsgView() {
  htmlView_->unsubscribe(VOR_HTMLView::spacebarAtPageBottom, this, SpacebarHandler);
  htmlView_->unsubscribe(VOR_HTMLView::popupNeedsShowing, this, PopupHandler);
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::refreshMsgWindow, this, RefreshHandler);
  if (subscribedToFrame_) top_->unsubscribe(VOR_Frame::allConnectionsCompleteCallback, this, ConnectionsHandler);
  // The hooks go before the pane is dropped and the panel deleted, because a late attachment
  // report would otherwise reach a view that is being torn down.
  if (pane()) MSG_SetMessageViewHooks(pane(), nullptr, nullptr);
  // A list still finding a message for this view must not hand it over.
  for (XPObjectList* cursor = VOR_VellumoApp::singleton()->framesOfType(6); void* object = XP_ListStepObject(&cursor);)
    if (auto* window = dynamic_cast<VOR_ThreadFrame*>(static_cast<VOR_Frame*>(object)))
      if (window->threadView() && window->threadView()->waitingMessageView() == this)
        window->threadView()->setWaitingMessageView(nullptr);
  dropPane();
  delete panel_;
  panel_ = nullptr;
  delete popupMenu_;
}

// Records what is shown, resets the panel and then starts the load. The hooks and the empty panel
// must be in place before MSG_LoadMessage, since the pane reports attachments through those hooks.
void VOR_MsgView::loadMessage(MSG_FolderInfo* folder, MessageKey key) {
  shownFolder_ = folder;
  shownKey_ = key;
  // Either of the bits 0x1 and 0x10000 puts the view in news mode, which changes the delete
  // command, its label and the popup menu. A null folder keeps the previous mode.
  if (folder) newsMode_ = (folder->FlagWord() & 0x10001) != 0;
  MSG_SetMessageViewHooks(pane(), &kHooks, this);
  // Emptying the panel is what lets it stay at one pixel: panelResized springs a small panel back
  // open while it still holds items.
  panel_->clear();
  panel_->setHeight(1);
  panelHeight_ = userPanelHeight_ = 0;
  MSG_LoadMessage(pane(), folder, key);
}

// Called as the pane learns of attachments, possibly more than once for a message. A count of zero
// hides the panel only when the report is complete; an incomplete zero changes nothing, as more
// may follow. A positive incomplete count shows the panel still empty, and the complete report
// fills it.
void VOR_MsgView::attachmentsKnown(int32_t count, bool complete) {
  if (count <= 0) {
    if (complete) {
      panel_->unmanage();
      panel_->clear();
    }
    return;
  }
  panel_->clear();
  if (complete) {
    MimeAttachmentData* list = nullptr;
    MSG_AttachmentList(pane(), &list, nullptr);
    panel_->showAttachments(pane(), list);
    // With both heights at zero, a complete list is sized afresh from its own contents, not from a
    // height left by an earlier layout.
    panelHeight_ = userPanelHeight_ = 0;
    if (panel_->height() > 9) sizePanel();
    else panel_->setHeight(1);
  }
  panel_->manage();
  // The panel's preferred height is known once it holds its items.
  if (complete) sizePanel();
}

// Example: in a view 400 pixels high the limit is 280, so a panel that prefers 350 gets 280 and
// one that prefers 90 gets 90. The result is kept in panelHeight_ so that panelResized can tell
// this size from one the user dragged.
void VOR_MsgView::sizePanel() {
  const int preferred = panel_->layoutHeight();
  const int limit = paned_->core.height * 7 / 10;
  const int h = preferred < limit ? preferred : limit;
  panel_->setHeight(h);
  panelHeight_ = h;
}

// Heights of 9 or less count as collapsed. If sizePanel set 120, an event at 120 is ignored and a
// drag to 200 is stored as the user's height. If the panel then drops to 1 while it has items, it
// goes back to 200; with no stored height it is sized again.
void VOR_MsgView::panelResized() {
  const int h = panel_->height();
  if (h > 9) {
    if (h != panelHeight_) userPanelHeight_ = h;
  } else if (panel_->itemCount() > 0) {
    if (userPanelHeight_) panel_->setHeight(userPanelHeight_);
    else sizePanel();
  }
}

void VOR_MsgView::PanelConfigured(Widget w, XtPointer closure, XEvent* event, Boolean*) {
  if (event->type != ConfigureNotify) return;
  auto* view = static_cast<VOR_MsgView*>(closure);
  // ConfigureNotify also arrives for moves and width changes. Comparing with the last height seen
  // filters those out, and keeps a height set from panelResized from being handled twice.
  if (w->core.height == view->lastPanelHeight_) return;
  view->lastPanelHeight_ = w->core.height;
  view->panelResized();
}

void VOR_MsgView::onPaneChange(bool async, int32_t code, uintptr_t value) {
  switch (code) {
    case 1:
      // The broadcast goes out before shownFolder_ and shownKey_ are updated, so a subscriber
      // should take the new key from the call data and not ask this view for it.
      broadcast(messageHasChanged, reinterpret_cast<void*>(value));
      shownFolder_ = MSG_GetCurrentFolder(pane());
      shownKey_ = static_cast<MessageKey>(value);
      VOR_MNView::onPaneChange(async, code, value);
      return;
    case 5:
      broadcast(lastMsgDeleted, reinterpret_cast<void*>(value));
      VOR_MNView::onPaneChange(async, code, value);
      return;
    // Code 6 stops here and is deliberately not passed to the base class, unlike the other codes.
    case 6: return;
    default: VOR_MNView::onPaneChange(async, code, value);
  }
}

void VOR_MsgView::onConnectionsDone() {
  // The message-list window that shows the folder picks the next message
  // once it knows the lines it lost.
  deletedHere_ = false;
}

void VOR_MsgView::onSpacebarAtPageBottom() { broadcast(spacebarAtMsgBottom); }

// The refresh goes straight to the HTML view as a command, so the message is not loaded again
// through loadMessage and the attachment panel keeps its state.
void VOR_MsgView::onRefreshWindow() {
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  htmlView_->runCommand(VOR_CommandNameIntern("refresh"), nullptr, &request);
}

void VOR_MsgView::showPopup(VOR_NotificationCenter*, void*, void* buttonEvent) {
  // The old menu goes first because the item list it was built from is static and is rebuilt
  // below. Without a frame the method then returns with no menu.
  delete popupMenu_;
  popupMenu_ = nullptr;
  if (parent_) parent_->broadcast("VOR_MNListView::changeFocus", parent_);
  VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
  if (!frame) return;
  // The item arrays are static so that the pointers given to the menu outlive this call. The
  // lambdas below can use spec without capturing it for the same reason.
  static std::vector<VOR_MenuItemSpec> spec;
  static VOR_MenuItemSpec addressBook[3] = {
      Item("addSenderToAddressBook", VOR_MenuItemSpec::Push), Item("addAllToAddressBook", VOR_MenuItemSpec::Push), {}};
  static VOR_MenuItemSpec fileMenu[5] = {Item("editMessage", VOR_MenuItemSpec::Push),
                                         Item("deleteMessage", VOR_MenuItemSpec::Push),
                                         Item("saveMessagesAs", VOR_MenuItemSpec::Push),
                                         Item("print", VOR_MenuItemSpec::Push),
                                         {}};
  spec.clear();
  auto push = [](const char* name) { spec.push_back(Item(name, VOR_MenuItemSpec::Push)); };
  auto separator = [] { spec.push_back(Item("--", VOR_MenuItemSpec::Separator)); };
  URLRecord* link = htmlView_->linkURL();
  const char* address = link ? link->address : nullptr;
  // The link items need a non-empty address that is not one of the schemes tested below. The test
  // ignores case and looks at the prefix: "Mailto:" turns the items off, while "http:" leaves them
  // on.
  bool onLink = address && *address;
  for (const char* scheme : {"mailto:", "telnet:", "tn3270:", "rlogin:", "addbook:"})
    if (onLink && strncasecmp(address, scheme, strlen(scheme)) == 0) onLink = false;
  if (onLink) {
    push("openURLNewWindow");
    push("editLink");
    separator();
  }
  push("replyToSender");
  push("replyToAll");
  if (newsMode_) {
    push("replyToNewsgroup");
    push("replyToSenderAndNewsgroup");
  }
  push("forwardMessage");
  push("forwardMessageQuoted");
  spec.push_back(Item("addToAddressBook", VOR_MenuItemSpec::Cascade, addressBook));
  spec.push_back(Item("fileSubmenu", VOR_MenuItemSpec::Cascade, fileMenu));
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  if (commandEnabled(VOR_CommandNameIntern("stopLoading"), nullptr, &request)) {
    separator();
    push("stopLoading");
  }
  if (onLink) {
    separator();
    push("saveURL");
    push("copyLink");
  }
  if (commandEnabled(VOR_CommandNameIntern("rot13Message"), nullptr, &request)) {
    separator();
    push("rot13Message");
  }
  // The empty item ends the list, as it does in the two submenu arrays.
  spec.push_back({});
  popupMenu_ = new VOR_PopupMenu("popup", frame, htmlView_->mainWidget(), spec.data());
  if (buttonEvent) popupMenu_->placeAtEvent(static_cast<XButtonPressedEvent*>(buttonEvent));
  popupMenu_->manage();
}

// The line is asked for anew each time, because a message's line can change while its key does
// not. Callers treat a negative result as no selection and pass a count of 0 with it.
int32_t VOR_MsgView::displayedLine() {
  MSG_Pane* p = pane();
  if (!p || shownKey_ == kMsgKeyNone) return -1;
  return MSG_GetLineOfKey(p, shownKey_);
}

// Claims the commands this view answers for. Being listed does not make a command available;
// commandEnabled decides that. Other names go to the base class.
bool VOR_MsgView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"saveAs",
                                   "saveMessagesAs",
                                   "saveAsTemplate",
                                   "addSenderToAddressBook",
                                   "addAllToAddressBook",
                                   "getNewMessages",
                                   "getNextNNewMsgs",
                                   "print",
                                   "sendMessagesInOutbox",
                                   "nextMessage",
                                   "previousMessage",
                                   "firstUnreadMessage",
                                   "nextUnreadMessage",
                                   "previousUnreadMessage",
                                   "nextUnreadThread",
                                   "nextUnreadNewsgroup",
                                   "nextUnreadCollection",
                                   "nextCollection",
                                   "firstFlaggedMessage",
                                   "nextFlaggedMessage",
                                   "previousFlaggedMessage",
                                   "undo",
                                   "redo",
                                   "search",
                                   "deleteMessage",
                                   "editPreferences",
                                   "markMessageRead",
                                   "markMessageUnread",
                                   "markMessageByDate",
                                   "markAllMessagesRead",
                                   "markThreadRead",
                                   "markMessageForLater",
                                   "markMessages",
                                   "unmarkMessages",
                                   "replyToSender",
                                   "replyToAll",
                                   "replyToNewsgroup",
                                   "replyToSenderAndNewsgroup",
                                   "forwardMessage",
                                   "forwardMessageAttachment",
                                   "forwardMessageQuoted",
                                   "forwardMessageInLine",
                                   "showAllHeaders",
                                   "showNormalHeaders",
                                   "showBriefHeaders",
                                   "viewAttachmentsInline",
                                   "viewAttachmentsAsLinks",
                                   "rot13Message",
                                   "moveMessage",
                                   "copyMessage",
                                   "newFolder",
                                   "renameFolder",
                                   "emptyTrash",
                                   "compressAllFolders",
                                   "compressFolders",
                                   "addNewsgroup",
                                   "updateMessageCount",
                                   "printSetup",
                                   "printPreview",
                                   "editMessage",
                                   "toggleThreadKilled",
                                   "toggleThreadWatched",
                                   "setPriorityLowest",
                                   "setPriorityLow",
                                   "setPriorityNormal",
                                   "setPriorityHigh",
                                   "setPriorityHighest",
                                   "setPriorityNone",
                                   "ignoreThread",
                                   "watchThread",
                                   "moderateDiscussion",
                                   "wrapLongLines",
                                   "mommy",
                                   "viewSecurity"}))
    return true;
  return VOR_MNView::knowsCommand(command, callData, request);
}

// The tests run from special cases to general ones: fixed rules first, then the pane's own answer
// for a command, then its answer for a navigation motion. When the pane call fails, or no message
// is shown, the base class decides.
bool VOR_MsgView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  const bool displayed = shownKey_ != kMsgKeyNone;
  if (VOR_CommandIsOneOf(command, {"addSenderToAddressBook", "addAllToAddressBook"})) {
    LDIR_ServerRec* book = nullptr;
    // Without a local address book both commands are off. With one, the check is not finished and
    // goes on to the tests below.
    if (LDIR_FindLocalAddressBook(LDIR_ServerList(), &book) != 0 || !book) return false;
  }
  if (VOR_CommandIsOneOf(command, {"print", "copyMessage", "moveMessage", "markMessageByDate"})) return displayed;
  // A priority of zero reads as "not a priority command", so setPriorityNone is tested by name.
  // runCommand uses the same pair of tests.
  if (priorityForCommand(command) || VOR_CommandIs(command, "setPriorityNone")) return displayed;
  if (VOR_CommandIsOneOf(command, {"mommy", "newFolder", "viewSecurity"})) return true;
  if (VOR_CommandIs(command, "addNewsgroup")) return VOR_MNView::commandEnabled(command, callData, request);
  // In a newsgroup deleting means cancelling, so the question is asked again under that name. The
  // second call does not match this line, so it goes no deeper.
  if (newsMode_ && VOR_CommandIsOneOf(command, {"deleteMessage", "deleteAny"}))
    return commandEnabled(VOR_CommandNameIntern("cancelMessages"), callData, request);
  if (displayed) {
    int32_t line = displayedLine();
    int32_t number = paneCommandForName(command);
    if (number >= 0) {
      bool enabled = false;
      if (MSG_QueryCommandState(pane(), number, &line, line >= 0 ? 1 : 0, &enabled, nullptr, nullptr, nullptr) == 0)
        return enabled;
    }
    int32_t motion = motionForCommand(command);
    if (motion >= 0) {
      bool enabled = false;
      if (MSG_QueryNavigation(pane(), motion, line, &enabled, nullptr) == 0) return enabled;
    }
  }
  return VOR_MNView::commandEnabled(command, callData, request);
}

bool VOR_MsgView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  int32_t number = paneCommandForName(command);
  // Only an answer of exactly 1 counts as checked; any other result shows the item unchecked.
  if (number >= 0) return MSG_QueryToggleState(pane(), number, nullptr, 0) == 1;
  return VOR_MNView::commandChecked(command, callData, request);
}

char* VOR_MsgView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  // One buffer serves every view, so a returned label holds until the next call that fills it, and
  // the caller must not free it. Text from the pane is cut to 99 characters.
  static char label[100];
  if (newsMode_ && VOR_CommandIsOneOf(command, {"deleteMessage", "cancelMessages"}))
    return const_cast<char*>("Cancel Message");
  if (VOR_CommandIsOneOf(
          command, {"composeMessageHTML", "composeArticlePlain", "addSenderToAddressBook", "addAllToAddressBook",
                    "replyToSender", "replyToAll", "replyToNewsgroup", "replyToSenderAndNewsgroup", "findInObject"}))
    return nullptr;
  if (VOR_CommandIs(command, "emptyTrash")) return const_cast<char*>(fe_EmptyTrashLabel(shownFolder_));
  if (VOR_CommandIs(command, "compressFolders")) return const_cast<char*>(fe_CompressLabel(shownFolder_));
  int32_t number = paneCommandForName(command);
  if (number >= 0 && !VOR_CommandIs(command, "getNextNNewMsgs") && shownKey_ != kMsgKeyNone) {
    int32_t line = displayedLine();
    const char* text = nullptr;
    if (MSG_QueryCommandState(pane(), number, &line, line >= 0 ? 1 : 0, nullptr, nullptr, &text, nullptr) == 0 &&
        text) {
      snprintf(label, sizeof label, "%s", text);
      return label;
    }
  }
  return VOR_MNView::commandLabel(command, callData, request);
}

// Commands with their own handling come first and return. What is left is either a navigation
// motion or a pane command number, and a motion wins if a name has both. The order matters, since
// an early match keeps the command from reaching the pane.
void VOR_MsgView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  MSG_Pane* p = pane();
  if (VOR_CommandIs(command, "viewSecurity")) return fe_ShowSecurityInfo(context_);
  if (VOR_CommandIs(command, "mommy")) {
    if (shownFolder_)
      fe_OpenThreadWindow(fe_TopLevelShell(), nullptr, nullptr, shownFolder_, ReuseThreadWindow(), false, -1);
    return;
  }
  if (VOR_CommandIs(command, "markMessageByDate")) return markReadUpToDate();
  if (VOR_CommandIs(command, "print")) {
    htmlView_->runCommand(command, callData, request);
    top_->broadcast(VOR_View::chromeNeedsUpdating);
    return;
  }
  if (priorityForCommand(command) || VOR_CommandIs(command, "setPriorityNone")) {
    // The priority is set by key, not by line, so it does not depend on the pane finding the
    // message's line.
    if (shownKey_ != kMsgKeyNone) MSG_SetPriority(p, shownKey_, priorityForCommand(command));
    return;
  }
  if (newsMode_ && VOR_CommandIsOneOf(command, {"deleteMessage", "cancelMessages"})) {
    int32_t line = displayedLine();
    MSG_RunPaneCommand(p, 42, &line, line >= 0 ? 1 : 0);
    deletedHere_ = true;
    return;
  }
  // Both names act as one toggle: the preference, not the name chosen, decides. If attachments are
  // inline now, or the preference cannot be read, either command becomes viewAttachmentsAsLinks.
  if (VOR_CommandIsOneOf(command, {"viewAttachmentsInline", "viewAttachmentsAsLinks"}))
    command = VOR_CommandNameIntern(InlineAttachments() ? "viewAttachmentsAsLinks" : "viewAttachmentsInline");
  if (VOR_CommandIs(command, "getNewMessages")) return fetchNewMail();
  int32_t motion = motionForCommand(command);
  int32_t number = paneCommandForName(command);
  if (motion < 0) {
    // Names without a pane number, and the numbers 48 and 51, are left to the base class.
    if (number < 0 || number == 48 || number == 51) return VOR_MNView::runCommand(command, callData, request);
    // Loading is stopped before command 40 runs; stopping afterwards could also cut off work the
    // command itself has started.
    if (number == 40 && context_) XP_StopContextTree(context_);
    int32_t line = displayedLine();
    MSG_RunPaneCommand(p, number, &line, line >= 0 ? 1 : 0);
    if (number == 40 || number == 42) deletedHere_ = true;
    if (number == 38 || number == 39) showUndoneMessage();
    // The folder is read after showUndoneMessage, which may have loaded a message from another
    // folder, so the notice names the folder shown now.
    VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", shownFolder_);
    return;
  }
  MessageKey key = kMsgKeyNone;
  int32_t line = -1, threadLine = -1;
  MSG_FolderInfo* folder = nullptr;
  if (MSG_NavigateLines(p, motion, displayedLine(), &key, &line, &threadLine, &folder) != 0) return;
  // A target in another folder is handed over even when its key is kMsgKeyNone; showInFolder copes
  // with that. Within the same folder both a line and a key are needed, otherwise the current
  // message stays.
  if (folder && folder != shownFolder_) return showInFolder(folder, key, motion);
  if (line >= 0 && key != kMsgKeyNone) loadMessage(shownFolder_, key);
}

// Shows the message that an undo or redo wants selected. If the pane has none, nothing changes; if
// it names no folder, the shown one is meant. The motion of -1 passed on keeps showInFolder from
// starting a search for unread mail.
void VOR_MsgView::showUndoneMessage() {
  MSG_FolderInfo* folder = nullptr;
  MessageKey key = kMsgKeyNone;
  if (!MSG_GetUndoSelection(pane(), &folder, &key)) return;
  if (!folder) folder = shownFolder_;
  // Inside a message list the list selects it (and shows it here).
  if (dynamic_cast<VOR_ThreadView*>(parentView())) return showInFolder(folder, key, -1);
  loadMessage(folder, key);
}

// A view inside a message list lets that list load the folder and select the key, and the motion
// plays no part. A view in its own window opens or reuses a list window instead.
void VOR_MsgView::showInFolder(MSG_FolderInfo* folder, MessageKey key, int32_t motion) {
  if (auto* list = dynamic_cast<VOR_ThreadView*>(parentView())) {
    // The key has to be set before loadFolder, because the list applies it when the folder loads.
    list->setSelectOnLoad(key);
    list->loadFolder(folder);
    return;
  }
  VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
  // The window opener takes -1 for "no particular message", so kMsgKeyNone is translated before
  // the cast.
  ViewContext* opened = fe_OpenThreadWindow(fe_TopLevelShell(), frame, nullptr, folder, ReuseThreadWindow(), false,
                                            key == kMsgKeyNone ? -1 : static_cast<int32_t>(key));
  auto* window = dynamic_cast<VOR_ThreadFrame*>(opened ? VOR_FrameForContext(opened) : nullptr);
  if (motion != 5 || !window) return;
  // The list finds the folder's first unread message and hands it back
  // here; a load that already ended is asked again, which runs it at once.
  VOR_ThreadView* list = window->threadView();
  list->setPendingAction(5, 0);
  // The list keeps this as a plain pointer. The destructor searches the list windows and clears
  // it, so the view may close while the list is still looking.
  list->setWaitingMessageView(this);
  // While the folder is still loading, the end of that load picks up the pending action, so a
  // second load is not started.
  if (!list->folderLoading()) list->loadFolder(folder);
}

// This and the handlers below are plain functions for the notification center. The cast holds
// because the constructor passes this view as the subscriber each time; PopupHandler also passes
// on the button event as call data.
void VOR_MsgView::SpacebarHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgView*>(self)->onSpacebarAtPageBottom();
}
void VOR_MsgView::PopupHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client, void* call) {
  static_cast<VOR_MsgView*>(self)->showPopup(center, client, call);
}
void VOR_MsgView::RefreshHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgView*>(self)->onRefreshWindow();
}
void VOR_MsgView::ConnectionsHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MsgView*>(self)->onConnectionsDone();
}
