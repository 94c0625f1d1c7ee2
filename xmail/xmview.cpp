// The mail view base: pane binding, the command-name tables and command
// state answered by the pane, and the operations every mail view shares
// (new mail, the next batch of news, mark read up to a date). Command names
// are interned, so the tables are looked up by pointer.
#include "xmail/xmview.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#include <X11/Xlib.h>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_date.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xmail/xmfront.h"
#include "xmail/xmnewmail.h"

// Notification names, passed by pointer to broadcast and subscribe. Of the six,
// bannerNeedsUpdating is the one sent below, by onPaneChange.
const char* VOR_MNView::bannerNeedsUpdating = "VOR_MNView::bannerNeedsUpdating";
const char* VOR_MNView::MNChromeNeedsUpdating = "VOR_MNView::MNChromeNeedsUpdating";
const char* VOR_MNView::folderDeleted = "VOR_MNView::folderDeleted";
const char* VOR_MNView::foldersHaveChanged = "VOR_MNView::foldersHaveChanged";
const char* VOR_MNView::newsgroupsHaveChanged = "VOR_MNView::newsgroupsHaveChanged";
const char* VOR_MNView::folderChromeNeedsUpdating = "VOR_MNView::folderChromeNeedsUpdating";

namespace {

// One row of a lookup table. Several names may share a number, as the three composeMessage names
// share 51, but a name should stand only once in a table, because Intern keeps the first row and
// drops a later one.
struct NameNumber {
  const char* name;
  int32_t number;
};

// clang-format off
const NameNumber kPaneCommands[] = {
    {"getNewMessages", 0}, {"getNextNNewMsgs", 1}, {"updateMessageCount", 2}, {"sendMessagesInOutbox", 3},
    {"openFolder", 4}, {"newFolder", 5}, {"compressFolders", 6}, {"compressAllFolders", 7}, {"renameFolder", 8},
    {"addNewsgroup", 9}, {"emptyTrash", 10}, {"unsubscribe", 11}, {"editConfiguration", 12}, {"print", 13},
    {"newNewsgroup", 14}, {"moderateDiscussion", 15}, {"newCategory", 16}, {"resort", 17}, {"sortBackward", 18},
    {"sortByDate", 19}, {"sortBySubject", 20}, {"sortBySender", 21}, {"sortByMessageNumber", 22},
    {"sortByThread", 23}, {"sortByPriority", 24}, {"sortByStatus", 25}, {"sortBySize", 26}, {"sortByFlag", 27},
    {"sortByUnread", 28}, {"viewAllThreads", 29}, {"viewKilledThreads", 30}, {"viewThreadsWithNew", 31},
    {"viewWatchedThreadsWithNew", 32}, {"viewNew", 33}, {"rot13Message", 34}, {"viewAttachmentsInline", 35},
    {"viewAttachmentsAsLinks", 36}, {"wrapLongLines", 37}, {"undo", 38}, {"redo", 39}, {"deleteMessage", 40},
    {"deleteFolder", 41}, {"cancelMessages", 42}, {"openAddrBook", 44}, {"editAddress", 45},
    {"addSenderToAddressBook", 46}, {"addAllToAddressBook", 47}, {"composeArticle", 48},
    {"composeArticleHTML", 48}, {"composeArticlePlain", 48}, {"replyToNewsgroup", 49},
    {"replyToSenderAndNewsgroup", 50}, {"composeMessage", 51}, {"composeMessageHTML", 51},
    {"composeMessagePlain", 51}, {"replyToSender", 52}, {"replyToAll", 53}, {"forwardMessage", 54},
    {"forwardMessageAttachment", 55}, {"forwardMessageQuoted", 56}, {"forwardMessageInLine", 57},
    {"markMessageRead", 58}, {"markMessageUnread", 59}, {"toggleMessageRead", 60}, {"markMessages", 61},
    {"unmarkMessages", 62}, {"ignoreThread", 63}, {"toggleThreadKilled", 63}, {"watchThread", 64},
    {"toggleThreadWatched", 64}, {"saveMessagesAs", 65}, {"saveMessagesAsAndDelete", 66},
    {"retrieveMarkedMessages", 67}, {"retrieveSelectedMessages", 68}, {"openMessageAsDraft", 69},
    {"editMessage", 69}, {"markThreadRead", 70}, {"markAllMessagesRead", 71}, {"showAllMessages", 72},
    {"showOnlyUnreadMessages", 73}, {"showBriefHeaders", 74}, {"showNormalHeaders", 75}, {"showAllHeaders", 76},
    {"saveMsg", 80}, {"saveAsTemplate", 83}, {"toggleSubscribe", 98}, {"setSubscribe", 99},
    {"clearSubscribe", 100}, {"fetchGroupList", 101}, {"expandAll", 102}, {"collapseAll", 103},
    {"clearNewGroups", 104}, {"getNewGroups", 105},
};
// Numbers for MSG_QueryNavigation, a separate series from the pane commands: 1 here is
// nextMessage, there getNextNNewMsgs. No name stands in both tables, so commandEnabled can try one
// after the other.
const NameNumber kMotions[] = {
    {"nextMessage", 1}, {"previousMessage", 2}, {"firstUnreadMessage", 4}, {"nextUnreadMessage", 5},
    {"previousUnreadMessage", 6}, {"nextUnreadThread", 8}, {"nextUnreadNewsgroup", 11},
    {"nextUnreadCollection", 11}, {"nextCollection", 12}, {"back", 15}, {"forward", 16},
    {"firstFlaggedMessage", 17}, {"nextFlaggedMessage", 18}, {"previousFlaggedMessage", 19},
};
// No row may use 0, since priorityForCommand returns 0 for a name that is not a priority command.
const NameNumber kPriorities[] = {
    {"setPriorityLowest", 2}, {"setPriorityLow", 3}, {"setPriorityNormal", 4}, {"setPriorityHigh", 5},
    {"setPriorityHighest", 6},
};
// clang-format on

using Table = std::unordered_map<const char*, int32_t>;

// The map hashes and compares the pointer, not the text, so each key must be the pointer
// VOR_CommandNameIntern returns; a raw literal used as a key would not be found.
template <size_t N>
Table Intern(const NameNumber (&rows)[N]) {
  Table table;
  for (const NameNumber& row : rows) table.emplace(VOR_CommandNameIntern(row.name), row.number);
  return table;
}

// Interns the name it is given, so a caller may pass any copy of the text. The caller picks the
// value for a missing name because 0 is a real pane command, getNewMessages.
int32_t Look(const Table& table, const char* command, int32_t missing) {
  auto it = table.find(VOR_CommandNameIntern(command));
  return it == table.end() ? missing : it->second;
}

// The label "getNextNNewMsgs" answers with, owned by the module.
char g_nextLabel[100];

}  // namespace

// Undoes the cast in attachPane, which stores the VOR_MNView address as void*. Both ends must use
// exactly this type: in a subclass with several bases another base may have a different address,
// and nothing would adjust it.
VOR_MNView* fe_PaneView(MSG_Pane* pane) { return static_cast<VOR_MNView*>(MSG_FrontEndViewOf(pane)); }

// Only stores the pane; the pane learns of its view when attachPane is called.
VOR_MNView::VOR_MNView(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane)
    : VOR_View(topComponent, parentView, context), pane_(pane) {
  fe_EnsureMailMaster();
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::biffStateChanged, this, BiffHandler);
}

// Must name the same notification, object and handler as the constructor, or the application would
// go on calling a destroyed view. The pane is not disposed here; dropPane does that.
VOR_MNView::~VOR_MNView() {
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::biffStateChanged, this, BiffHandler);
}

// Static entry point that passes the notification on to the virtual onBiffState. The state travels
// in the pointer value itself, so callData is converted to a number and must not be dereferenced.
void VOR_MNView::BiffHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* clientData,
                             void* callData) {
  static_cast<VOR_MNView*>(self)->onBiffState(center, clientData,
                                              static_cast<int32_t>(reinterpret_cast<intptr_t>(callData)));
}

// Links both ways, view to pane and pane to view. A null pane only clears the view's side. The
// pane held before is not disposed, so call dropPane first when it should end.
void VOR_MNView::attachPane(MSG_Pane* pane) {
  pane_ = pane;
  if (pane_) MSG_AttachFrontEndView(pane_, static_cast<void*>(this));
}

// Ends the pane for good. Without a pane it does nothing, so a second call is harmless.
void VOR_MNView::dropPane() {
  if (!pane_) return;
  // Activity in the context is stopped while the pane still exists, since it may be working on
  // that pane.
  if (context_) XP_StopContextTree(context_);
  MSG_Pane* pane = pane_;
  // Cleared before the disposal, so that code called back from MSG_DisposePane finds no pane here
  // and a nested dropPane returns at once.
  pane_ = nullptr;
  MSG_DisposePane(pane);
}

// The table is built on the first call and kept. "back" gives 15; a name that is no motion, such
// as "deleteMessage", gives -1.
int32_t VOR_MNView::motionForCommand(const char* command) {
  static const Table table = Intern(kMotions);
  return Look(table, command, -1);
}

// Returns -1 for a name without a pane number; test for a negative value, not for zero. The HTML
// and plain compose names give the same number as the neutral one, so the format has to travel
// separately, through setComposeFormat.
int32_t VOR_MNView::paneCommandForName(const char* command) {
  static const Table table = Intern(kPaneCommands);
  return Look(table, command, -1);
}

int VOR_MNView::priorityForCommand(const char* command) {
  static const Table table = Intern(kPriorities);
  return Look(table, command, 0);
}

// Claims these names whether or not they are enabled at the moment. Other pane commands, such as
// deleteMessage, are left to the base class here, so having a number in the table is not enough to
// be known.
bool VOR_MNView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"composeMessage", "composeMessageHTML", "composeMessagePlain", "composeArticle",
                                   "composeArticleHTML", "composeArticlePlain", "editConfiguration",
                                   "moderateDiscussion", "getNextNNewMsgs", "cleanUpDisk"}))
    return true;
  return VOR_View::knowsCommand(command, callData, request);
}

// The first source that can answer decides: the fixed cases, then the pane's command state, then
// its navigation state, then the base class.
bool VOR_MNView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "editMailFilterRules")) return true;
  // Has to come before the table lookup: addNewsgroup also has a pane number, 9, and would
  // otherwise be decided by the pane.
  if (VOR_CommandIsOneOf(command, {"addNewsgroup", "inviteToNewsgroup"})) return !XP_ContextTreeBusy(context_);
  int32_t number = paneCommandForName(command);
  bool enabled = false;
  // A zero result means the pane answered, and its answer stands even when it is "disabled". Any
  // other result falls through to the next source.
  if (number >= 0 && MSG_QueryCommandState(pane_, number, nullptr, 0, &enabled, nullptr, nullptr, nullptr) == 0)
    return enabled;
  int32_t motion = motionForCommand(command);
  if (motion >= 0 && MSG_QueryNavigation(pane_, motion, 0, &enabled, nullptr) == 0) return enabled;
  return VOR_View::commandEnabled(command, callData, request);
}

bool VOR_MNView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  int32_t number = paneCommandForName(command);
  if (number >= 0) {
    // The query's result is not looked at. Starting from 2 makes a state the query leaves
    // untouched read as unchecked, since only 1 counts as checked.
    int32_t state = 2;
    MSG_QueryCommandState(pane_, number, nullptr, 0, nullptr, &state, nullptr, nullptr);
    return state == 1;
  }
  return VOR_View::commandChecked(command, callData, request);
}

// Some results are string literals with const cast away and one is a shared buffer, so callers
// must neither write to nor free them. Null means that no label is supplied.
char* VOR_MNView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "deleteMessage"))
    return main_ ? labelResource(newsMode_ ? "cancelMessageCmdString" : "deleteMessageCmdString") : nullptr;
  if (VOR_CommandIs(command, "nextCollection")) return const_cast<char*>(newsMode_ ? "Group" : "Folder");
  if (VOR_CommandIs(command, "nextUnreadCollection"))
    return const_cast<char*>(newsMode_ ? "Unread Group" : "Unread Folder");
  if (VOR_CommandIs(command, "getNextNNewMsgs")) {
    int32_t count = 0;
    if (PREF_ReadInt("news.max_articles", &count) != 0) return nullptr;
    // With the preference at 100 this gives "Get Next 100 Messages". The buffer is shared by all
    // views and holds until the next call for this command.
    snprintf(g_nextLabel, sizeof g_nextLabel, "Get Next %d Messages", count);
    return g_nextLabel;
  }
  // Answered here so that the base class is not asked for a label for these commands.
  if (VOR_CommandIsOneOf(
          command, {"replyToSender", "replyToAll", "replyToNewsgroup", "replyToSenderAndNewsgroup", "forwardMessage",
                    "forwardMessageAttachment", "forwardMessageQuoted", "forwardMessageInLine"}))
    return nullptr;
  return VOR_View::commandLabel(command, callData, request);
}

// Returns whether the command is a compose command, and records the format as a difference from
// the mail.html_compose preference. The return value does not depend on there being front-end data
// to record it in.
bool VOR_MNView::setComposeFormat(const char* command, VOR_CommandRequest* request) {
  FrontEndViewData* fe = context_ ? context_->feData : nullptr;
  if (VOR_CommandIsOneOf(command, {"composeMessage", "composeArticle"})) {
    // Shift on the button composes in the other format.
    XEvent* event = request ? request->event : nullptr;
    // The event type is tested first because xbutton is valid only for button events. Started from
    // the keyboard or without an event, the command clears the flag, which also removes a value
    // left by an earlier compose.
    bool shifted = event && event->type == ButtonRelease && (event->xbutton.state & ShiftMask);
    if (fe) fe->invertHtmlCompose = shifted;
  } else if (VOR_CommandIsOneOf(command, {"composeMessageHTML", "composeArticleHTML"})) {
    // HTML is wanted whatever the preference says: with the preference on nothing is inverted,
    // with it off the flag is set. The plain case below is the mirror image.
    if (fe) fe->invertHtmlCompose = !PREF_BoolValue("mail.html_compose");
  } else if (VOR_CommandIsOneOf(command, {"composeMessagePlain", "composeArticlePlain"})) {
    if (fe) fe->invertHtmlCompose = PREF_BoolValue("mail.html_compose");
  } else {
    return false;
  }
  return true;
}

// The compose format is set first, so that it is in place when the pane command runs. The enabled
// state is not checked on the general path; callers do that beforehand.
void VOR_MNView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const bool compose = setComposeFormat(command, request);
  if (!compose && VOR_CommandIs(command, "cleanUpDisk")) {
    fe_MailCleanUpDisk(this);
    return;
  }
  // Must precede the general path: this name has pane number 1 and would otherwise go straight to
  // MSG_RunPaneCommand, past the check and download in fetchMoreArticles.
  if (!compose && VOR_CommandIs(command, "getNextNNewMsgs")) {
    fetchMoreArticles();
    return;
  }
  // Motions end up here too, since they have no pane command number. Compose names all have one,
  // so they go on to the pane.
  if (!compose && paneCommandForName(command) < 0) {
    VOR_View::runCommand(command, callData, request);
    return;
  }
  MSG_RunPaneCommand(pane_, paneCommandForName(command), nullptr, 0);
}

// Passes on only the code, packed into the pointer; a listener converts it back as BiffHandler
// does. The value and the asynchronous flag are dropped, so a subclass that needs them must
// override this.
void VOR_MNView::onPaneChange(bool, int32_t code, uintptr_t) {
  broadcast(bannerNeedsUpdating, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}

// The new-mail shell icons come with the mail icon set of the document
// view; until then every window keeps the icon it has.
void VOR_MNView::onBiffState(VOR_NotificationCenter*, void*, int32_t) {}

void VOR_MNView::fetchMoreArticles() {
  bool enabled = false;
  // Command 1 is getNextNNewMsgs in the pane table. Asking again here covers direct callers that
  // did not go through commandEnabled; a refusal ends quietly.
  if (MSG_QueryCommandState(pane_, 1, nullptr, 0, &enabled, nullptr, nullptr, nullptr) != 0 || !enabled) return;
  fe_MailDownload(this, 1);
}

void VOR_MNView::fetchNewMail() { fe_FetchNewMail(this); }

void VOR_MNView::markReadUpToDate() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char today[32];
  // tm_mon counts from 0 and tm_year from 1900, so 7 March 2024 (2, 7, 124) becomes "03/07/24",
  // the form the prompt asks for.
  snprintf(today, sizeof today, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  VOR_Frame* frame = VOR_FrameForContext(context_);
  if (!frame) return;
  char* answer = frame->promptInDialog("markReadUpToDate", "Mark messages read up to: (MM/DD/YY)", today);
  // No answer means nothing is marked and no alert is shown. Otherwise the string is ours to free,
  // once it has been parsed.
  if (!answer) return;
  time_t date = XP_ParseDateText(answer, false);
  free(answer);
  // 0 is the parser's mark for unreadable text, so it is refused before anything reaches the pane.
  if (date == 0) FE_ShowAlert(context_, "The date must be valid,\nand must be in the form MM/DD/YY.");
  else MSG_MarkReadUpToDate(pane_, 0, static_cast<uint32_t>(date));
}
