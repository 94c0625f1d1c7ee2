// The folder pane's lines (msgfpane.h). Invariant: lines_ and flags_ have
// the same length, and every listed child of an open line follows it with
// its own visible descendants.
#include "mail/panes/msgfpane.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgremotecopy.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/nntp.h"
#include "mail/store/msgruletrack.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

// An id without a text gives "", so callers can pass the result on as a string or a pattern
// without a null check.
const char* Text(int id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// Filled from a message pattern with up to two texts.
std::string Fill(const char* pattern, const char* a, const char* b = "") {
  // A result longer than 1199 bytes is cut there, still terminated. A pattern with a single %s
  // simply ignores the second text.
  char text[1200];
  std::snprintf(text, sizeof text, pattern, a ? a : "", b ? b : "");
  return text;
}

// Must hold before askTextTitled is called: the window, its table and the slot itself may each be
// null.
bool CanPrompt(ViewContext* context) { return context && context->ops && context->ops->askTextTitled; }

// A folder name becomes a file in its parent's directory: a slash, or the
// names "." and "..", would reach outside it.
bool NameMakesFileInside(const char* name) {
  // Null is refused, but an empty name passes: the two rename functions take it as "no change".
  return name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Kept apart from the other answers of CheckMove: 0 allows a move, -1 refuses it without a word,
// and the rest are message numbers for Text.
constexpr int32_t kMoveIntoOwnChild = 1;  // no message number of its own
const char* MoveRefusalText(int32_t id) {
  return id == kMoveIntoOwnChild ? "Can't move a folder into a folder it contains" : Text(id);
}

// True for a newsgroup and for a folder of another kind that carries flag 0x2, such as the server
// lines NewsHostOfNode accepts.
bool IsNewsNode(MSG_FolderInfo* f) { return f && (f->FolderKind() == 2 || (f->FlagWord() & 0x2)); }

// The news server of a server line, else null.
MSG_NewsHost* NewsHostOfNode(MSG_FolderInfo* f) {
  // Both tests are needed before the cast: a folder of kind 3 without the flag is no server line
  // and gives null.
  if (!f || f->FolderKind() != 3 || !(f->FlagWord() & 0x2)) return nullptr;
  return static_cast<MSG_NewsFolderInfoContainer*>(f)->Host();
}

// The kind number is what makes the static cast valid; there is no check at run time behind it.
// Other kinds and null give null, so callers can test the result instead of the kind.
MSG_IMAPFolderInfoMail* AsImap(MSG_FolderInfo* f) {
  return f && f->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(f) : nullptr;
}

// The IMAP host of a server folder or server node.
MSG_IMAPHost* ImapHostOf(MSG_FolderInfo* f) {
  // A server folder and a server node are different classes that both know their host. Comparing
  // two results of this function tells whether two lines belong to the same server.
  if (MSG_IMAPFolderInfoMail* imap = AsImap(f)) return imap->Host();
  return f && f->FolderKind() == 5 ? static_cast<MSG_IMAPFolderInfoContainer*>(f)->Host() : nullptr;
}

// The closure is the bare pane pointer, which is why the destructor takes a waiting timer away.
void CountTimerFired(void* closure) { static_cast<MSG_FolderPane*>(closure)->CountNextFolder(); }

}  // namespace

// A newsgroup the user is not subscribed to keeps its folder in the tree but gets no line. The
// functions that turn children into lines must ask this first, or the list would show such groups.
bool MSG_FolderPane::Listed(MSG_FolderInfo* folder) {
  if (!folder) return false;
  if (folder->FolderKind() == 2) return static_cast<MSG_FolderInfoNews*>(folder)->Subscribed();
  return true;
}

// Collects the folders that show below this one in line order, each child directly followed by its
// own descendants. Whether the folder itself is open is not looked at, so a closed one gives what
// would appear on opening it; callers that want only present lines test the closed bit first. With
// an open child A holding A1 and a closed child B holding B1, the result is A, A1, B.
void MSG_FolderPane::VisibleDescendants(MSG_FolderInfo* folder, std::vector<MSG_FolderInfo*>* out) {
  for (int i = 0; i < folder->ChildCount(); ++i) {
    MSG_FolderInfo* child = folder->ChildAt(i);
    if (!Listed(child)) continue;
    out->push_back(child);
    auto at = std::find(lines_.begin(), lines_.end(), child);
    // A child that has a line is judged by the line's closed bit. One without a line is judged by
    // the folder's own flag, which is also what InsertLines will copy into its new line.
    bool open =
        at != lines_.end() ? !(flags_[at - lines_.begin()] & kClosedLine) : !(child->FlagWord() & folderflag::kElided);
    if (open) VisibleDescendants(child, out);
  }
}

// Takes an index from 0 to the line count and does not check it. It sends no notice either: the
// caller brackets it with NoticeBegin and NoticeEnd so that the window follows the change.
void MSG_FolderPane::InsertLines(int32_t at, const std::vector<MSG_FolderInfo*>& folders) {
  lines_.insert(lines_.begin() + at, folders.begin(), folders.end());
  std::vector<uint8_t> bytes;
  // A line keeps only the low byte of the folder's flag word, as it is at this moment. Later
  // changes of the folder do not reach the line by themselves.
  for (MSG_FolderInfo* f : folders) bytes.push_back(static_cast<uint8_t>(f->FlagWord() & 0xff));
  flags_.insert(flags_.begin() + at, bytes.begin(), bytes.end());
}

// The range must lie inside the list; nothing is checked or announced here. Both arrays lose the
// same range, or the flags after it would belong to the wrong folders.
void MSG_FolderPane::RemoveLines(int32_t at, int32_t count) {
  lines_.erase(lines_.begin() + at, lines_.begin() + at + count);
  flags_.erase(flags_.begin() + at, flags_.begin() + at + count);
}

MSG_FolderPane::~MSG_FolderPane() {
  // A timer firing later would call CountNextFolder on a pane that is gone.
  if (countTimer_) FE_TimerRemove(countTimer_);
}

void MSG_FolderPane::BuildLines() {
  lines_.clear();
  flags_.clear();
  // The root has no line of its own; its children are the top lines. Without a master or a tree
  // the list just stays empty.
  MSG_FolderInfo* root = Master() ? Master()->FolderTreeRoot() : nullptr;
  if (!root) return;
  NoticeBegin(4, 0, 0);
  for (int i = 0; i < root->ChildCount(); ++i) {
    MSG_FolderInfo* child = root->ChildAt(i);
    if (!Listed(child)) continue;
    InsertLines(LineCount(), {child});
    // A child of kind 4 gets its own line but nothing below it, even when its folder is marked
    // open.
    if (!(child->FlagWord() & folderflag::kElided) && child->FolderKind() != 4) {
      std::vector<MSG_FolderInfo*> below;
      VisibleDescendants(child, &below);
      InsertLines(LineCount(), below);
    }
  }
  NoticeEnd(4, 0, 0);
  StartCountTimer();
}

// Finds the first local folder or newsgroup (kinds 0 and 2) whose unread count is still -1, or
// gives -1 when none is left. Folders in uncountable_ were tried already and are passed over.
int32_t MSG_FolderPane::FirstUncountedLine() {
  for (size_t i = 0; i < lines_.size(); ++i) {
    MSG_FolderInfo* f = lines_[i];
    if ((f->FolderKind() == 0 || f->FolderKind() == 2) && f->UnreadCount() == -1 && !uncountable_.count(f))
      return static_cast<int32_t>(i);
  }
  return -1;
}

// At most one timer waits at a time. Each firing counts a single folder and then comes back here
// for the next, so the window can handle its events between two folders.
void MSG_FolderPane::StartCountTimer() {
  if (countTimer_ || FirstUncountedLine() < 0) return;
  countTimer_ = FE_TimerAdd(CountTimerFired, this, 1);
}

void MSG_FolderPane::CountNextFolder() {
  // The timer that called this is spent. If its id stayed here, StartCountTimer would think one
  // was still waiting and the counting would stop after this folder.
  countTimer_ = 0;
  const int32_t line = FirstUncountedLine();
  if (line < 0) return;
  MSG_FolderInfo* folder = lines_[line];
  folder->LoadCounts(false);
  if (MSG_Master* master = Master()) master->BroadcastFolderUpdated(folder);
  // A folder whose summary gives no counts stays at -1: the walk passes it
  // by from now on rather than spin on it or stop before the others.
  if (folder->UnreadCount() == -1) uncountable_.insert(folder);
  StartCountTimer();
}

// Tells by how much ToggleLine would change the line count, without doing it. With three folders
// visible below, a closed line gives 3 and an open one gives -3; an invalid line gives 0.
int32_t MSG_FolderPane::ToggleDelta(int32_t line) {
  if (!IsValidLine(line)) return 0;
  std::vector<MSG_FolderInfo*> below;
  VisibleDescendants(lines_[line], &below);
  int32_t n = static_cast<int32_t>(below.size());
  return (flags_[line] & kClosedLine) ? n : -n;
}

void MSG_FolderPane::ToggleLine(int32_t line, int32_t* countChange) {
  if (countChange) *countChange = 0;
  if (!IsValidLine(line)) return;
  MSG_FolderInfo* folder = lines_[line];
  std::vector<MSG_FolderInfo*> below;
  // The same set serves both directions, since the folder's own state plays no part: on closing
  // these are the lines that go, on opening the ones that come.
  VisibleDescendants(folder, &below);
  NoticeBegin(2, line, 1);
  flags_[line] ^= kClosedLine;
  // The line's bit and the folder's flag are flipped, not set, so they have to agree beforehand.
  // InsertLines and InsertFolderLines see to that.
  folder->ToggleFlagBits(folderflag::kElided);
  NoticeEnd(2, line, 1);
  bool nowClosed = flags_[line] & kClosedLine;
  int32_t delta = static_cast<int32_t>(below.size()) * (nowClosed ? -1 : 1);
  NoticeBegin(1, line + 1, delta);
  if (nowClosed) RemoveLines(line + 1, static_cast<int32_t>(below.size()));
  else InsertLines(line + 1, below);
  NoticeEnd(1, line + 1, delta);
  if (countChange) *countChange = delta;
  LineToggled(folder, nowClosed);
}

// Runs once the lines are right again, because it may start loads. Closing stops the window's
// loads for server-side kinds; opening restarts the counting for folders that just came into view
// and then asks the news or IMAP server, depending on the line.
void MSG_FolderPane::LineToggled(MSG_FolderInfo* folder, bool closed) {
  if (closed) {
    const int kind = folder->FolderKind();
    if (kind == 1 || kind == 3 || kind == 5)
      if (ViewContext* context = WindowContext()) XP_StopContextTree(context);
    return;
  }
  StartCountTimer();
  // An opened news server line refreshes its groups' counts and then asks
  // the server what groups are new.
  if (MSG_NewsHost* news = NewsHostOfNode(folder)) {
    if (revealing_) return;
    MSG_FolderInfo* first = folder->ChildCount() > 0 ? folder->ChildAt(0) : nullptr;
    if (first && (first->FolderKind() == 2 || first->FolderKind() == 4) && folder->TreeDepth() < 2) {
      // The host is only marked here. The search for new groups begins when the count refresh
      // ends: NewsHostUrlDone calls NextNewGroupsCheck, which looks for marked hosts.
      newGroupsWanted_.insert(news);
      news->SetAllCheckFlags(true);
      LoadNewsHostUrl(news);
    }
    return;
  }
  // A folder whose server said it has children it did not list yet, even
  // when none shows, asks for them now; a server node lists everything.
  MSG_IMAPHost* host = ImapHostOf(folder);
  // Local folders have no IMAP host and are finished here.
  if (!host || !host->HostName()) return;
  if (MSG_IMAPFolderInfoMail* imap = AsImap(folder)) {
    if (imap->NeedsListing())
      QueueImapFolderCommand(MSG_ImapDiscoverChildrenUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar()),
                             nullptr);
  } else {
    QueueImapFolderCommand(MSG_ImapDiscoverAllBoxesUrl(host->HostName()), nullptr);
  }
}

MSG_FolderInfo* MSG_FolderPane::FolderAtLine(int32_t line) { return IsValidLine(line) ? lines_[line] : nullptr; }

// Gives the folder's line or -1. With openAncestors it first brings the parent into view by
// calling itself, so ancestors open from the outside in: for C in B in A, both closed, A opens,
// then B, then C is found. The climb ends with -1 at a folder that has no parent.
int32_t MSG_FolderPane::LineOfFolder(MSG_FolderInfo* folder, bool openAncestors) {
  auto at = std::find(lines_.begin(), lines_.end(), folder);
  if (at != lines_.end()) return static_cast<int32_t>(at - lines_.begin());
  if (!openAncestors || !folder || !folder->Parent()) return -1;
  MSG_FolderInfo* parent = folder->Parent();
  int32_t parentLine = LineOfFolder(parent, true);
  if (parentLine < 0) return -1;
  if (flags_[parentLine] & kClosedLine) {
    // Showing a folder opens its ancestors without asking their servers.
    revealing_ = true;
    ToggleLine(parentLine, nullptr);
    revealing_ = false;
  }
  // Asked again without opening anything, so a folder that still has no line, such as an
  // unsubscribed group, gives -1 instead of another round.
  return LineOfFolder(folder, false);
}

void MSG_FolderPane::FolderInserted(MSG_FolderInfo* folder, MSG_Pane* instigator) {
  // The base class hears of the folder when it got its lines and also when it is merely hidden
  // under a closed parent, but not when it was listed already or may not be listed.
  if (InsertFolderLines(folder)) MSG_LinedPane::FolderInserted(folder, instigator);
}

bool MSG_FolderPane::InsertFolderLines(MSG_FolderInfo* folder) {
  MSG_FolderInfo* parent = folder ? folder->Parent() : nullptr;
  // A folder that already has a line is refused, so an insertion announced twice adds no second
  // line.
  if (!parent || LineOfFolder(folder, false) >= 0 || !Listed(folder)) return false;
  MSG_FolderInfo* root = Master() ? Master()->FolderTreeRoot() : nullptr;
  // For a child of the root the parent line is -1, which makes the first possible place,
  // parentLine + 1, the top of the list.
  int32_t parentLine = parent == root ? -1 : LineOfFolder(parent, false);
  if (parentLine >= 0 && parent->ChildCount() == 1) {
    // A parent's first child shows at once: its line opens, and its folder
    // (closed by the tree on taking a first subfolder) agrees with the line.
    NoticeBegin(2, parentLine, 1);
    flags_[parentLine] = static_cast<uint8_t>((flags_[parentLine] | folderflag::kDirectory) & ~kClosedLine);
    parent->ClearFlagBits(folderflag::kElided);
    NoticeEnd(2, parentLine, 1);
  }
  // Nothing to insert while the parent is closed or hidden: when it opens, VisibleDescendants
  // picks the folder up from the tree. True all the same, since the folder was accepted.
  if (parent != root && (parentLine < 0 || (flags_[parentLine] & kClosedLine))) return true;
  // The line goes after the preceding sibling's last visible descendant.
  int32_t at = parentLine + 1;
  for (int i = 0; i < parent->ChildCount() && parent->ChildAt(i) != folder; ++i) {
    int32_t sibling = LineOfFolder(parent->ChildAt(i), false);
    if (sibling < 0) continue;
    std::vector<MSG_FolderInfo*> below;
    if (!(flags_[sibling] & kClosedLine)) VisibleDescendants(parent->ChildAt(i), &below);
    at = sibling + 1 + static_cast<int32_t>(below.size());
  }
  std::vector<MSG_FolderInfo*> added{folder};
  // The folder may arrive with subfolders, for instance after a move. If it is open, their lines
  // have to come along in the same insertion.
  if (!(folder->FlagWord() & folderflag::kElided)) VisibleDescendants(folder, &added);
  NoticeBegin(1, at, static_cast<int32_t>(added.size()));
  InsertLines(at, added);
  NoticeEnd(1, at, static_cast<int32_t>(added.size()));
  return true;
}

void MSG_FolderPane::FolderUpdated(MSG_FolderInfo* folder) {
  int32_t line = LineOfFolder(folder, false);
  if (line >= 0 && OutOfPlace(folder)) {
    // Its lines go and come back at its sorted place, in one change that
    // keeps the window's selection on the same folders. Only the lines
    // move: the folder itself stays, with its undo entries and windows.
    NoticeBegin(0, 0, 0);
    // Removing comes first because InsertFolderLines refuses a folder that still has a line.
    // Calling it directly instead of FolderInserted keeps the base class from taking the shift for
    // a new folder.
    RemoveFolderLines(folder);
    InsertFolderLines(folder);
    NoticeEnd(0, 0, LineCount());
    line = LineOfFolder(folder, false);
  }
  if (line >= 0) {
    // Nothing changes between these two calls. The pair only announces that this line has new
    // content, such as a name or a count.
    NoticeBegin(2, line, 1);
    NoticeEnd(2, line, 1);
  }
  MSG_LinedPane::FolderUpdated(folder);
}

bool MSG_FolderPane::OutOfPlace(MSG_FolderInfo* folder) {
  MSG_FolderInfo* parent = folder->Parent();
  if (!parent || !folder->AsMailFolder() || folder->TreeDepth() <= 1) return false;
  int32_t previous = -1;
  for (int i = 0; i < parent->ChildCount(); ++i) {
    const int32_t line = LineOfFolder(parent->ChildAt(i), false);
    if (line < 0) continue;
    if (line < previous) return true;
    previous = line;
  }
  return false;
}

void MSG_FolderPane::FolderRemoved(MSG_FolderInfo* folder) {
  // Its subfolders go with it: none of the walk's marks may outlive them.
  uncountable_.clear();
  // Clearing all the marks above costs little: a folder that is still there and has no count is
  // tried once more and marked again.
  RemoveFolderLines(folder);
  MSG_LinedPane::FolderRemoved(folder);
}

MsgStatus MSG_FolderPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  // Whatever the window is loading is stopped before the command is looked at, even when the
  // command is then refused.
  if (ViewContext* context = WindowContext()) XP_StopContextTree(context);
  MSG_FolderInfo* first = lines && count > 0 ? FolderAtLine(lines[0]) : nullptr;
  switch (command) {
    case MSG_CMD_GetNewMail: return GetNewMailFor(this, first, true);
    case MSG_CMD_ManageMailAccount: return ManageMailAccount(first);
    case MSG_CMD_NewNewsgroup: return first ? RequestNewNewsgroup(first, first->FolderKind() == 4) : eUNKNOWN;
    case MSG_CMD_ModerateNewsgroup: return first ? OpenModerationPage(first) : eUNKNOWN;
    case MSG_CMD_NewFolder: return count == 1 && first ? NewFolder(lines[0]) : eUNKNOWN;
    case MSG_CMD_RenameFolder:
      if (!first || !AllMail(lines, count)) return eUNKNOWN;
      return RenameFolder(first, nullptr);
    case MSG_CMD_UpdateMessageCount: return UpdateCounts(lines, count);
    case MSG_CMD_DeleteFolder: return DeleteFolders(lines, count, false);
    case MSG_CMD_DeleteNoTrash: return DeleteFolders(lines, count, true);
    // DeleteFolderList unsubscribes newsgroups instead of deleting them, so both commands share
    // that path. The test keeps mail folders in the selection from being deleted by this command.
    case MSG_CMD_Unsubscribe: return AllNews(lines, count) ? DeleteFolders(lines, count, false) : eUNKNOWN;
    case MSG_CMD_AddNewsgroup: return AddNewsgroup();
    case MSG_CMD_Undo:
    case MSG_CMD_Redo: {
      UndoManager* undo = UndoHistory();
      int32_t r = !undo ? 0 : command == MSG_CMD_Undo ? undo->Undo() : undo->Redo();
      // The manager's answers 1 and 2 count as carried out. Without a history the answer is 0 and
      // thus a failure.
      return r >= 1 && r <= 2 ? eSUCCESS : eUNKNOWN;
    }
    case MSG_CMD_MailNew: return ComposeToSelectedGroups(lines, count);
    case MSG_CMD_PostNew: return first && AllNews(lines, count) ? ComposeToGroup(first) : eUNKNOWN;
    case 13: return eUNKNOWN;
    case MSG_CMD_CompressFolder: {
      MsgStatus status = eUNKNOWN;
      for (int32_t i = 0; lines && i < count; ++i) {
        MSG_FolderInfo* f = FolderAtLine(lines[i]);
        // Lines that hold no mail or stand at the top level are passed over. The result is that of
        // the last folder compacted, or eUNKNOWN when none qualified.
        if (f && f->HoldsMail() && f->TreeDepth() > 1) status = CompactFolder(f);
      }
      return status;
    }
    case MSG_CMD_EmptyTrash: return EmptyTrash(first);
    default: return MSG_LinedPane::RunCommand(command, lines, count);
  }
}

MsgStatus MSG_FolderPane::AddNewsgroup() {
  MSG_Master* master = Master();
  ViewContext* context = WindowContext();
  if (!master || !master->NewsHostList() || !context || !context->ops || !context->ops->askText) return eUNKNOWN;
  char* name = context->ops->askText(context, "Type in a newsgroup to add to the list:", "");
  // A cancelled question is not an error, here and in the other commands that ask for a name.
  if (!name) return eSUCCESS;  // cancelled
  const std::string url = std::string("news:") + name;
  // The prompt hands over a malloc'd string, freed as soon as the address holds its own copy.
  std::free(name);
  return master->SubscribeToNewsUrl(url.c_str()) ? eSUCCESS : eUNKNOWN;
}

namespace {

// One question covers every rule a folder operation touches; No cancels it.
void AskAboutRules(void* data, XPPtrArray*, XPUint32Array* decisions, bool isDelete) {
  auto* context = static_cast<ViewContext*>(data);
  // A window that cannot ask counts as a "no", so no rule is changed and no operation goes ahead
  // unasked.
  const bool yes = context && context->ops && context->ops->askConfirm &&
                   context->ops->askConfirm(context, Text(isDelete ? 15133 : 15132)) != 0;
  const uint32_t decision = yes ? (isDelete ? 0 : 2) : 3;
  for (uint32_t i = 0; i < decisions->Count(); ++i) decisions->SetItem(i, decision);
}

MSG_TrackedFolder Tracked(MSG_FolderInfo* folder) {
  return {folder, folder->AsMailFolder() != nullptr, folder->FolderKind() == 1};
}

}  // namespace

// With a null name the user is asked; a given name, as from undo or from a delete into the Trash,
// is checked and refused rather than asked about again. Success for an IMAP folder means the
// command is queued: its name changes when the server answers.
MsgStatus MSG_FolderPane::RenameFolder(MSG_FolderInfo* folder, const char* name) {
  if (!folder) return eUNKNOWN;
  if (folder->HasChildren() && Master()) {
    for (MSG_Pane* p = FirstPane(); p; p = p->NextPane()) {
      MSG_FolderInfo* shown = p->Master() == Master() ? p->ShownFolder() : nullptr;
      // A pane showing the folder itself does not stand in the way; one showing a folder somewhere
      // below it does.
      if (!shown || shown == folder || !folder->IsAncestorOf(shown, true)) continue;
      if (ViewContext* context = WindowContext()) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "Can't delete message folder '%s' because you are viewing\nits contents. Please close those "
                      "windows and try again.",
                      shown->BestDisplayName() ? shown->BestDisplayName() : "");
        FE_ShowAlert(context, text);
      }
      return -1;
    }
  }
  MSG_FolderInfo* parent = folder->Parent();
  char* asked = nullptr;
  if (!name) {
    if (!CanPrompt(WindowContext())) return eUNKNOWN;
    asked = AskFolderName(parent, "Rename Folder", folder);
    if (!asked) return eSUCCESS;
    name = asked;
  } else if (!NameMakesFileInside(name) ||
             (parent && parent->ChildByName(name) && parent->ChildByName(name) != folder)) {
    return eNO_SUCH_FOLDER;
  }
  // The tracker rewrites the rules once the folder has its new path: a
  // local one at once, an IMAP one when the server has renamed it.
  auto tracker = std::make_unique<MSG_RuleTracker>(Master(), AskAboutRules, WindowContext());
  const MSG_TrackedFolder watched = Tracked(folder);
  MsgStatus status = eUNKNOWN;
  // False from the tracker stops the rename before anything is touched. An IMAP rename takes the
  // tracker over. For a local folder it stays in this function and is destroyed on return, when
  // the folder already has its new path.
  if (tracker->WatchFolders(&watched, 1))
    status = folder->FolderKind() == 1 ? RenameImapFolder(folder, name, std::move(tracker))
                                       : RenameLocalFolder(folder, name);
  // Not freed earlier, because name may point into it. Freeing null, when the caller gave the
  // name, does nothing.
  std::free(asked);
  return status;
}

MsgStatus MSG_FolderPane::RenameImapFolder(MSG_FolderInfo* folder, const char* name,
                                           std::unique_ptr<MSG_RuleTracker> tracker) {
  // Whatever does not reach the server leaves the rules as they are.
  struct Unused {
    // A reference, so that it sees the tracker leave: once moved into the queueing call it is null
    // here and nothing is abandoned. Each early return finds it still set and drops it.
    std::unique_ptr<MSG_RuleTracker>& t;
    ~Unused() {
      if (t) t->Abandon();
    }
  } unused{tracker};
  MSG_IMAPFolderInfoMail* imap = AsImap(folder);
  MSG_IMAPHost* host = imap ? imap->Host() : nullptr;
  if (!host || !host->HostName()) return eUNKNOWN;
  const char* current = folder->FolderName() ? folder->FolderName() : "";
  if (!name || !*name || std::strcmp(name, current) == 0) return eSUCCESS;
  const char delimiter = imap->DelimiterChar();
  // A name holding the server's hierarchy delimiter would name a folder on another level. With '/'
  // as the delimiter, "a/b" means b inside a.
  if (delimiter != kImapNoDelimiter && std::strchr(name, delimiter)) {
    if (ViewContext* context = WindowContext()) {
      const char shown[2] = {delimiter, 0};
      FE_ShowAlert(context, Fill(Text(-477), shown).c_str());
    }
    return eNO_SUCH_FOLDER;
  }
  // Copied for the undo entry, since the other pointer leads into the folder's own name.
  std::string old = current;
  // Its kept connection has it selected under the old name.
  if (MSG_Master* master = Master()) master->CloseCachedImapConnections(host);
  if (!QueueTrackedImapCommand(MSG_ImapRenameFolderUrl(host->HostName(), imap->OnlineName(), delimiter, name), imap,
                               std::move(tracker)))
    return eUNKNOWN;
  UndoManager* undo = UndoHistory();
  // Recorded only while neither undo nor redo runs. Undoing comes back through this same function
  // and would otherwise add a new entry for its own work.
  if (undo && undo->State() == 0) undo->AddUndoObject(new IMAPRenameFolderUndoAction(this, folder, old.c_str(), name));
  return eSUCCESS;
}

// Takes over the malloc'd address and frees it in every case, so callers can pass the result of a
// URL builder straight in; null gives false. True means queued, not carried out.
bool MSG_FolderPane::QueueImapFolderCommand(char* url, NetExitRoutine exit, URLRecord** queued) {
  URLRecord* record = url ? NET_AllocURLRecord(url, 3) : nullptr;
  std::free(url);
  if (!record) return false;
  record->internalLoad = 1;
  // The exit routines get no pane argument. They take the pane from here and ask PaneExists before
  // using it.
  record->mailData = this;
  if (queued) *queued = record;
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendForPane(record, exit, this);
  if (queue) queue->AddInterruptRoutine(&MSG_FolderPane::FolderUrlInterrupted);
  return true;
}

namespace {

// A rule tracker whose folder the server renames or moves: it waits for
// the server's answer (the master's tracker slot stays taken meanwhile).
struct PendingTracker {
  MSG_Master* master;
  // Only compared with the record of a load that ended or was interrupted; nothing is read through
  // it.
  URLRecord* record;
  std::string host, oldName;
  std::unique_ptr<MSG_RuleTracker> tracker;
};

std::vector<std::unique_ptr<PendingTracker>>& PendingTrackers() {
  // Allocated once and never destroyed. A tracker still waiting when the program ends is therefore
  // not destroyed by static cleanup, which would apply its decisions.
  static auto* pending = new std::vector<std::unique_ptr<PendingTracker>>;
  return *pending;
}

}  // namespace

// Queues the command and files the tracker under host and old name until one of three things
// happens: ImapMailboxRenamed brings the server's answer, TrackedUrlDone ends the load without
// one, or FolderUrlInterrupted reports that the load was stopped. The first lets the rules follow
// the folder; the other two leave them alone.
bool MSG_FolderPane::QueueTrackedImapCommand(char* url, MSG_IMAPFolderInfoMail* folder,
                                             std::unique_ptr<MSG_RuleTracker> tracker) {
  URLRecord* record = nullptr;
  const std::string oldName = folder && folder->OnlineName() ? folder->OnlineName() : "";
  MSG_IMAPHost* host = folder ? folder->Host() : nullptr;
  if (!QueueImapFolderCommand(url, &MSG_FolderPane::TrackedUrlDone, &record)) {
    // Without a queued command no answer can come, so the rules are released from the operation
    // here.
    if (tracker) tracker->Abandon();
    return false;
  }
  if (tracker && host && host->HostName())
    PendingTrackers().push_back(std::make_unique<PendingTracker>(
        PendingTracker{Master(), record, host->HostName(), oldName, std::move(tracker)}));
  else if (tracker) tracker->Abandon();
  return true;
}

void MSG_FolderPane::ImapMailboxRenamed(MSG_Master* master, const char* host, const char* oldName,
                                        const char* newName) {
  auto& pending = PendingTrackers();
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    PendingTracker& p = **it;
    // The entry must match in master, host and old name, since the same mailbox name can exist on
    // two servers.
    if (p.master != master || !host || !oldName || p.host != host || p.oldName != oldName) continue;
    // Looked up under the new name, so the tree must already show the rename when this is called.
    // If there is no new name, or no folder by it, the rules stay as they were.
    MSG_IMAPFolderInfoMail* moved = newName && master ? master->FindImapFolder(host, newName) : nullptr;
    if (moved && moved->Path()) p.tracker->SetFollowPath(0, moved->Path());
    else p.tracker->Abandon();
    pending.erase(it);  // applies the decisions and saves the rules
    return;
  }
}

void MSG_FolderPane::TrackedUrlDone(URLRecord* record, int32_t status, ViewContext* context) {
  // No answer about the folder came: the rules stay as they are.
  auto& pending = PendingTrackers();
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if ((*it)->record == record) {
      (*it)->tracker->Abandon();
      pending.erase(it);
      break;
    }
  // From here on it is an ordinary folder command. If the server's answer came first, its entry is
  // gone already and the loop above found nothing.
  FolderUrlDone(record, status, context);
}

// News and IMAP take different ways. Newsgroups are only marked in the loop and then refreshed by
// one load of their host; each IMAP folder gets a status command of its own. Success means at
// least one request went out.
MsgStatus MSG_FolderPane::UpdateCounts(const int32_t* lines, int32_t count) {
  bool queued = false;
  MSG_NewsHost* news = nullptr;
  for (int32_t i = 0; lines && i < count; ++i) {
    MSG_FolderInfo* folder = FolderAtLine(lines[i]);
    if (MSG_NewsHost* host = NewsHostOfNode(folder)) {
      host->SetAllCheckFlags(true);
      news = host;
      // A news server's line stands for all its groups and ends the loop: lines after it are not
      // looked at.
      break;
    }
    if (folder && folder->FolderKind() == 2) {
      auto* group = static_cast<MSG_FolderInfoNews*>(folder);
      group->SetCheckFlag(true);
      // One news host is asked per command, the one of the first group, unless a server line
      // further down takes its place.
      if (!news) news = group->Host();
      continue;
    }
    MSG_IMAPFolderInfoMail* imap = AsImap(folder);
    MSG_IMAPHost* host = imap ? imap->Host() : nullptr;
    // A mailbox the server marks as not selectable holds no messages to count.
    if (!host || !host->HostName() || imap->IsNoselect()) continue;
    if (QueueImapFolderCommand(MSG_ImapFolderStatusUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar()),
                               nullptr))
      queued = true;
  }
  if (news && LoadNewsHostUrl(news) == eSUCCESS) queued = true;
  return queued ? eSUCCESS : eUNKNOWN;
}

// The host's address asks the server for the counts of the groups marked
// for it; the pane's refresh host tells the news module whose they are.
MsgStatus MSG_FolderPane::LoadNewsHostUrl(MSG_NewsHost* host) {
  if (NET_WorkingOffline()) return eUNKNOWN;
  URLRecord* record = NET_AllocURLRecord(host->ServerUrlPrefix(), 0);
  if (!record) return eOUT_OF_MEMORY;
  record->preExitRoutine = NewsHostUrlDone;
  // Set before the load starts, because NewsHostUrlDone reads it, and that may run before RunUrl
  // returns if the load ends at once.
  SetRefreshHost(host);
  int r = RunUrl(record, false);
  if (r >= 0) return eSUCCESS;
  // Refused, or ended at once: the record is still ours.
  NET_ReleaseURLRecord(record);
  return r;
}

void MSG_FolderPane::NewsHostUrlDone(URLRecord* record, int32_t status, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  // The pane may have closed while the load ran, so the pointer is looked up among the living
  // panes before anything is read through it.
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  auto* self = static_cast<MSG_Pane*>(pane);
  // A count refresh that ended early leaves no groups marked for the next.
  if (self->PaneKind() != MSG_FOLDERPANE) return;
  if (MSG_NewsHost* host = self->RefreshHost()) host->SetAllCheckFlags(false);
  self->SetRefreshHost(nullptr);
  // The new-groups check waits for the count refresh to end. It gets the status along, and a
  // failed refresh stops it there.
  static_cast<MSG_FolderPane*>(self)->NextNewGroupsCheck(status);
}

// A host may be removed while its listing runs. The pointer is only compared with the master's
// list, never followed, and null comes back when it is no longer there.
MSG_NewsHost* MSG_FolderPane::LiveNewsHost(MSG_NewsHost* host) {
  msg_NewsHostArray* hosts = Master() ? Master()->NewsHostList() : nullptr;
  for (int32_t i = 0; host && hosts && i < hosts->Count(); ++i)
    if (hosts->At(i) == host) return host;
  return nullptr;
}

void MSG_FolderPane::NextNewGroupsCheck(int32_t status) {
  // While listingHost_ is set a listing is under way. Its end calls this again, so servers are
  // asked one after another.
  if (status < 0 || listingHost_) return;
  msg_NewsHostArray* hosts = Master() ? Master()->NewsHostList() : nullptr;
  for (int32_t i = 0; hosts && i < hosts->Count(); ++i) {
    MSG_NewsHost* host = hosts->At(i);
    if (!newGroupsWanted_.count(host) || newGroupsChecked_.count(host) || host->GroupFolders().empty()) continue;
    // Marked before the listing starts and whatever its outcome, so this pane asks a host once and
    // the chain through NewGroupsUrlDone comes to an end.
    newGroupsChecked_.insert(host);
    ListNewGroups(host);
    return;
  }
}

// Unlike the subscription window, the folder list leaves its window's other
// loads alone: the article being read in the same window goes on.
MsgStatus MSG_FolderPane::ListNewGroups(MSG_NewsHost* host) {
  if (!host) return eUNKNOWN;
  if (NET_WorkingOffline()) return eUNKNOWN;
  // A host with a stored date is asked only for groups made since then; one without a date for its
  // whole list.
  std::string url = std::string(host->ServerUrlPrefix()) + "/" + (host->LastGroupDate() ? "?newgroups" : "*");
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  if (!record) return eOUT_OF_MEMORY;
  record->preExitRoutine = NewGroupsUrlDone;
  listingHost_ = host;
  // The time of the start, not of the end. If a listing runs from 10:00 to 10:05, the stored date
  // is 10:00, so a group made at 10:02 is still found by the next check.
  listingTime_ = static_cast<uint32_t>(time(nullptr));
  int r = RunUrl(record, false);
  // A load that never started will not clear this, and a leftover host would block all later
  // checks.
  if (r < 0) listingHost_ = nullptr;
  return r < 0 ? r : eSUCCESS;
}

void MSG_FolderPane::NewGroupsUrlDone(URLRecord* record, int32_t status, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  auto* self = static_cast<MSG_Pane*>(pane);
  if (self->PaneKind() != MSG_FOLDERPANE) return;
  auto* folders = static_cast<MSG_FolderPane*>(self);
  MSG_NewsHost* host = folders->LiveNewsHost(folders->listingHost_);
  // Cleared before the early return, so that a host removed in the meantime does not hold up the
  // others.
  folders->listingHost_ = nullptr;
  if (!host) return;
  if (status == -227) status = 0;  // the end of the list
  // A failed listing keeps the date, so the next check asks again.
  if (status >= 0) host->SetLastGroupDate(folders->listingTime_);
  host->WriteHostInfo();
  folders->NextNewGroupsCheck(status);
}

void MSG_FolderPane::DiscoverMarkedServers() {
  // Walks a copy, because queued commands may bring folders in and change lines_ during the loop.
  for (MSG_FolderInfo* folder : std::vector<MSG_FolderInfo*>(lines_)) {
    if (folder->FolderKind() != 5) continue;
    auto* server = static_cast<MSG_IMAPFolderInfoContainer*>(folder);
    if (!server->Rediscover() || !server->Host() || !server->Host()->HostName()) continue;
    // The mark goes before the command is queued, so another call in the meantime does not ask the
    // same server twice.
    server->SetRediscover(false);
    QueueImapFolderCommand(MSG_ImapDiscoverAllBoxesUrl(server->Host()->HostName()), nullptr);
  }
}

MsgStatus MSG_FolderPane::RenameLocalFolder(MSG_FolderInfo* folder, const char* name) {
  const char* current = folder->FolderName() ? folder->FolderName() : "";
  if (!*name || std::strcmp(name, current) == 0) return eSUCCESS;
  if (!folder->AsMailFolder() || folder->FolderKind() != 0) return eUNKNOWN;
  // Copied first: RenameFolder changes the name that current points to, and the undo entry needs
  // the old one.
  std::string old = current;
  UndoManager* undo = UndoHistory();
  int r = folder->RenameFolder(name);
  if (r != 0) return r;
  if (undo && undo->State() == 0) undo->AddUndoObject(new RenameFolderUndoAction(this, folder, old.c_str(), name));
  // The new name can change the folder's sorted place, so the whole list is built again from the
  // tree.
  RebuildLines();
  return eSUCCESS;
}

void MSG_FolderPane::RebuildLines() {
  // This outer pair encloses the one inside BuildLines, so the emptying is part of the announced
  // change too.
  NoticeBegin(4, 0, 0);
  lines_.clear();
  flags_.clear();
  BuildLines();
  NoticeEnd(4, 0, 0);
}

// The names are copies of its own, freed by the destructor. Pane and folder are borrowed; DoUndo
// asks whether the pane still exists before using it.
RenameFolderUndoAction::RenameFolderUndoAction(MSG_FolderPane* pane, MSG_FolderInfo* folder, const char* oldName,
                                               const char* newName)
    : pane_(pane), folder_(folder), oldName_(strdup(oldName)), newName_(strdup(newName)) {}

RenameFolderUndoAction::~RenameFolderUndoAction() {
  std::free(oldName_);
  std::free(newName_);
}

int32_t RenameFolderUndoAction::DoUndo() {
  if (!manager_ || !pane_ || !MSG_Pane::PaneExists(pane_) || !oldName_ || !newName_) return kUndoFailed;
  // State 1 means an undo is running, anything else a redo. After renaming "Work" to "Jobs", undo
  // asks for "Work" and redo for "Jobs". The given name spares the user a prompt, and the running
  // state keeps the rename from being recorded again.
  const char* name = manager_->State() == 1 ? oldName_ : newName_;
  return pane_->RenameFolder(folder_, name) == eSUCCESS ? kUndoDone : kUndoFailed;
}

// A window that cannot ask answers no, so a deletion or move that needs consent does not happen
// without it.
bool MSG_FolderPane::Ask(const char* text) {
  ViewContext* context = WindowContext();
  return context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, text) != 0;
}

// An empty selection gives false, so a true answer also promises that the first line exists.
// QueryCommandState relies on that when it uses first without a check.
bool MSG_FolderPane::AllMail(const int32_t* lines, int32_t count) {
  if (!lines || count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    MSG_FolderInfo* f = FolderAtLine(lines[i]);
    if (!f || !f->AsMailFolder()) return false;
  }
  return true;
}

// Only subscribed groups' own lines (kind 2) pass; a news server line makes the answer false.
bool MSG_FolderPane::AllNews(const int32_t* lines, int32_t count) {
  if (!lines || count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    MSG_FolderInfo* f = FolderAtLine(lines[i]);
    if (!f || f->FolderKind() != 2) return false;
  }
  return true;
}

MsgStatus MSG_FolderPane::ComposeToSelectedGroups(const int32_t* lines, int32_t count) {
  if (!lines || count <= 0) return MSG_LinedPane::RunCommand(MSG_CMD_MailNew, lines, count);
  std::string host, groups;
  bool seen = false;
  for (int32_t i = 0; i < count; ++i) {
    MSG_FolderInfo* f = FolderAtLine(lines[i]);
    if (!f || f->FolderKind() != 2 || !f->FolderName()) continue;
    const std::string text = NewsHostTextOf(f);
    // The first group found sets the server, and later ones must match it regardless of case. Two
    // groups a.b and c.d of one server give "a.b,c.d"; a group whose server is unknown or
    // different ends the command with -469.
    if (!seen) host = text;
    // One article goes to one server.
    if (text.empty() || strcasecmp(text.c_str(), host.c_str()) != 0) return -469;
    seen = true;
    if (!groups.empty()) groups += ',';
    groups += f->FolderName();
  }
  bool sign = false;
  PREF_ReadBool("mail.crypto_sign_outgoing_news", &sign);
  // When no group was among the lines, no server is passed.
  return RunComposeUrl(ComposeUrl(nullptr, nullptr, groups.c_str(), nullptr, nullptr, nullptr,
                                  host.empty() ? nullptr : host.c_str(), false, sign));
}

MSG_FolderInfo* MSG_FolderPane::LocalTrash() {
  MSG_FolderInfoMail* root = Master() ? Master()->LocalMailRoot() : nullptr;
  if (!root) return nullptr;
  MSG_FolderInfo* trash = nullptr;
  return root->GatherByFlags(folderflag::kTrash, &trash, 1) > 0 ? trash : nullptr;
}

// Its conditions have to follow those of RunCommand and the functions behind it, or the menu would
// offer what is then refused. Commands not listed here are answered by the base class; each output
// pointer may be null.
MsgStatus MSG_FolderPane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                            int32_t* checkState, const char** label, bool* secondFlag) {
  MSG_FolderInfo* first = lines && count > 0 ? FolderAtLine(lines[0]) : nullptr;
  bool on = false;
  const char* text = nullptr;
  switch (command) {
    case MSG_CMD_NewFolder:
      text = "New Folder...";
      on = count == 1 && first && first->MayHaveChildren() && !IsNewsNode(first);
      break;
    case MSG_CMD_NewNewsgroup:
      text = "New Newsgroup";
      on = first && HasNewGroupPage(first);
      break;
    case MSG_CMD_ModerateNewsgroup:
      text = "Manage Newsgroups";
      on = first && HasModerationPage(first);
      break;
    case MSG_CMD_PostNew:
      text = "New Newsgroup Message";
      on = count == 1 && AllNews(lines, count);
      break;
    case MSG_CMD_UpdateMessageCount:
      // A news server's line counts as news: its groups are refreshed.
      text = "Update Message Counts";
      on = AllNews(lines, count) || (count == 1 && NewsHostOfNode(first));
      for (int32_t i = 0; lines && i < count && !on; ++i) on = AsImap(FolderAtLine(lines[i])) != nullptr;
      break;
    case MSG_CMD_Unsubscribe:
      text = "Unsubscribe";
      on = AllNews(lines, count);
      break;
    case MSG_CMD_AddNewsgroup:
      text = "Add Newsgroup...";
      on = Master() && Master()->NewsHostList();
      break;
    case MSG_CMD_RenameFolder:
      text = "Rename selected folder";
      on = count == 1 && AllMail(lines, count) && first->MayRename();
      break;
    case MSG_CMD_DeleteFolder:
      text = "Delete Folder";
      on = lines && count > 0;
      for (int32_t i = 0; on && i < count; ++i) {
        MSG_FolderInfo* f = FolderAtLine(lines[i]);
        // A folder with flag 0x2 must be the only one selected, since DeleteFolderList ends its
        // work after a server line and the others would stay.
        on = f && f->MayDelete() && (!(f->FlagWord() & 0x2) || count == 1);
      }
      break;
    case MSG_CMD_CompressFolder:
      text = "Compact This Folder";
      for (int32_t i = 0; lines && i < count && !on; ++i) {
        MSG_FolderInfo* f = FolderAtLine(lines[i]);
        on = f && f->HoldsMail() && f->TreeDepth() > 1;
      }
      break;
    case MSG_CMD_EmptyTrash:
      text = "Empty Trash Folder";
      // An IMAP folder's line empties its server's Trash.
      on = first && first->FolderKind() == 1 ? true : LocalTrash() != nullptr;
      break;
    case MSG_CMD_Undo:
    case MSG_CMD_Redo:
      text = command == MSG_CMD_Undo ? "Undo" : "Redo";
      on = UndoHistory() && (command == MSG_CMD_Undo ? UndoHistory()->CanUndo() : UndoHistory()->CanRedo());
      break;
    default: return MSG_LinedPane::QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag);
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = 0;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return eSUCCESS;
}

// Asks until the name is usable or the user cancels, which gives null. The caller frees the
// result.
char* MSG_FolderPane::AskFolderName(MSG_FolderInfo* parent, const char* title, MSG_FolderInfo* defaultFolder) {
  ViewContext* context = WindowContext();
  if (!CanPrompt(context)) return nullptr;
  const char* shown = defaultFolder && defaultFolder->BestDisplayName() ? defaultFolder->BestDisplayName() : "";
  std::string def = shown;
  for (;;) {
    char* name = context->ops->askTextTitled(context, title, "Enter the new name for your folder:", def.c_str());
    if (!name) return nullptr;
    if (!NameMakesFileInside(name)) {
      FE_ShowAlert(context, "A folder name may not hold \"/\" nor be \".\" or \"..\".");
    } else if (parent && parent->ChildByName(name) && parent->ChildByName(name) != defaultFolder) {
      FE_ShowAlert(context, Text(kMsgErrFolderExists));
    } else {
      return name;
    }
    // What was typed becomes the next suggestion, so the user can correct it. It is copied before
    // the original is freed.
    def = name;
    std::free(name);
  }
}

MsgStatus MSG_FolderPane::NewFolder(int32_t line) {
  MSG_FolderInfo* parent = FolderAtLine(line);
  if (!parent || IsNewsNode(parent) || !parent->MayHaveChildren()) return eUNKNOWN;
  // The same flag makes CheckMove refuse a destination: such a folder takes no new children.
  if (parent->SummaryFolderFlags() & 0x20) {
    if (WindowContext()) FE_ShowAlert(WindowContext(), Text(-455));
    return eUNKNOWN;
  }
  if (!CanPrompt(WindowContext())) return eUNKNOWN;
  char* name = AskFolderName(parent, "New Folder", parent);
  if (!name) return eSUCCESS;
  MsgStatus status = Master() ? Master()->CreateFolder(this, parent, name, false) : eUNKNOWN;
  std::free(name);
  return status;
}

MsgStatus MSG_FolderPane::DeleteFolders(const int32_t* lines, int32_t count, bool forced) {
  // A sorted copy, so folders are handled from top to bottom however they were selected. With null
  // lines or no count it is empty, and the result is eUNKNOWN.
  std::vector<int32_t> sorted(lines, lines + (lines && count > 0 ? count : 0));
  std::sort(sorted.begin(), sorted.end());
  std::vector<MSG_FolderInfo*> chosen;
  // Lines become folder pointers before anything is deleted, because each removal shifts the line
  // numbers after it.
  for (int32_t line : sorted)
    if (MSG_FolderInfo* f = FolderAtLine(line)) chosen.push_back(f);
  // One inside another chosen folder goes with it.
  std::vector<MSG_FolderInfo*> outer;
  for (MSG_FolderInfo* f : chosen) {
    bool inside = false;
    for (MSG_FolderInfo* g : chosen)
      if (g != f && g->IsAncestorOf(f, true)) inside = true;
    if (!inside) outer.push_back(f);
  }
  if (outer.empty()) return eUNKNOWN;
  return DeleteFolderList(outer, forced);
}

// Whatever the answer, the rest of the selection is left alone: a removed
// server's lines are rebuilt, a "no" cancels.
MsgStatus MSG_FolderPane::DeleteServer(MSG_FolderInfo* folder, MSG_NewsHost* news) {
  MSG_Master* master = Master();
  MSG_IMAPHost* imap = news ? nullptr : ImapHostOf(folder);
  MSG_Host* host = news ? static_cast<MSG_Host*>(news) : imap;
  if (!master || !host) return eUNKNOWN;
  // Put together while the host still exists, since the label belongs to it.
  std::string question =
      Fill(news ? "Are you sure you want to remove the news server %s\nand all of the newsgroups in it?"
                : "Are you sure you want to remove the mail host %s?",
           host->Label());
  if (!Ask(question.c_str())) return eSUCCESS;
  int r;
  if (news) {
    // Open connections to the server are closed first, while its name can still be read from the
    // host.
    NET_CloseNewsConnectionsTo(news->HostName());
    r = master->RemoveNewsHost(news);
  } else {
    r = master->RemoveConfiguredImapHost(imap);
  }
  RebuildLines();
  return r == 0 ? eSUCCESS : eUNKNOWN;
}

MsgStatus MSG_FolderPane::DeleteFolderList(const std::vector<MSG_FolderInfo*>& folders, bool forced) {
  ViewContext* context = WindowContext();
  MSG_Prefs* prefs = PrefsObject();
  // When the preference does not ask for confirmation, it counts as already given. Otherwise a
  // single yes covers all folders of the command, local and IMAP alike.
  bool confirmed = !(prefs && prefs->ConfirmMoveFoldersToTrash());
  MsgStatus result = eSUCCESS;
  for (MSG_FolderInfo* folder : folders) {
    MSG_NewsHost* newsHost = NewsHostOfNode(folder);
    if (newsHost || folder->FolderKind() == 5) {
      result = DeleteServer(folder, newsHost);
      break;
    }
    if (folder->FolderKind() == 2) {
      auto* group = static_cast<MSG_FolderInfoNews*>(folder);
      MSG_NewsHost* host = group->Host();
      const char* name = group->FolderName();
      // Either mark is enough: the folder's own flag, or the group record kept by the host.
      bool isVirtual = (folder->FlagWord() & 0x8000) || (host && name && host->GroupFlag(name, grouprec::kVirtual));
      std::string question = Fill("Are you sure you want to unsubscribe from %s?", folder->BestDisplayName());
      if (isVirtual)
        question = Fill(
                       "%s is a virtual newsgroup. If you\ndelete it, the server will stop putting messages in the\n"
                       "newsgroup unless you save your search criteria again.\n\n",
                       name ? name : folder->BestDisplayName()) +
                   question;
      // A no spares only this group; the rest of the selection goes on.
      if (!Ask(question.c_str())) continue;
      // The server keeps filling a virtual group until its profile is
      // dropped; a name that is no safe group name never goes into the
      // command.
      if (isVirtual && host && name && MSG_IsSafeNewsGroupName(name) && !NET_WorkingOffline()) {
        // Sent before the group is unsubscribed, while its name is still at hand.
        std::string url = std::string(host->ServerUrlPrefix()) + "/dummy?profile/PROFILE DEL " + name;
        if (URLRecord* record = NET_AllocURLRecord(url.c_str(), 0)) RunUrl(record, false);
      }
      if (host) host->UnsubscribeFolder(group);
      continue;
    }
    if (!folder->AsMailFolder()) {
      if (context) FE_ShowAlert(context, Text(-443));
      continue;
    }
    if (folder->FolderKind() == 1) {
      bool stop = false;
      MsgStatus r = DeleteImapFolder(folder, forced, &confirmed, &stop);
      if (r != eSUCCESS) result = r;
      if (stop) break;
      continue;
    }
    MSG_FolderInfo* trash = LocalTrash();
    if (!trash) {
      if (context) FE_ShowAlert(context, "Could not locate Trash folder!");
      continue;
    }
    if (folder == trash && !forced) {  // the Trash cannot go into itself
      result = eUNKNOWN;
      continue;
    }
    // What lies in the Trash already, or is deleted with force, is removed for good, without a
    // move.
    if (forced || trash->IsAncestorOf(folder, true)) {
      MsgStatus r = DeleteForGood(folder);
      if (r != eSUCCESS) result = r;
      continue;
    }
    // A copy, as the rename below replaces the folder's own name and the alerts still have to show
    // the old one.
    std::string oldName = folder->FolderName() ? folder->FolderName() : "";
    std::string renamedTo;
    if (trash->HasChildNamed(oldName.c_str())) {
      // The free name is chosen with the current parent in mind too, because the folder is renamed
      // where it is before it moves.
      char* free = trash->FreeChildName(oldName.c_str(), folder->Parent());
      MsgStatus renamed = free ? RenameFolder(folder, free) : eUNKNOWN;
      if (free && renamed == eSUCCESS) renamedTo = free;
      std::free(free);
      if (renamedTo.empty()) {
        if (context)
          FE_ShowAlert(context, Fill("The Trash already contains a folder named '%s.'\nPlease either empty the trash "
                                     "or rename this folder.",
                                     oldName.c_str())
                                    .c_str());
        result = eUNKNOWN;
        continue;
      }
    }
    if (!confirmed) {
      // A no here ends the whole command, so later folders are not asked about.
      if (!Ask("Are you sure you want to move the selected folders into the Trash?")) break;
      confirmed = true;
    }
    // Makes MoveFolders ask the rule question meant for deletion. It is taken back right after the
    // call, or an ordinary drag would ask it as well.
    deletingToTrash_ = true;
    MsgStatus moved = MoveFolders({folder}, trash, false);
    deletingToTrash_ = false;
    if (moved != eSUCCESS) result = moved;
    if (!renamedTo.empty() && context)
      FE_ShowAlert(context, Fill("The Trash already contained a folder named '%s.'\nThe folder which you just "
                                 "deleted can be found in the Trash\nunder the new name '%s.'",
                                 oldName.c_str(), renamedTo.c_str())
                                .c_str());
  }
  QueueListChangedNotice();
  return result;
}

// An empty address loads nothing: its exit runs once the folder work queued
// before it for the pane is done.
void MSG_FolderPane::QueueListChangedNotice() {
  MSG_UrlQueue::AppendTextForPane("", &MSG_FolderPane::FolderUrlDone, this, 0);
}

void MSG_FolderPane::FolderUrlDone(URLRecord* record, int32_t, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  if (pane && MSG_Pane::PaneExists(pane)) FE_NotifyPaneChange(static_cast<MSG_Pane*>(pane), false, 12, 0);
}

void MSG_FolderPane::FolderUrlInterrupted(MSG_UrlQueue* queue, URLRecord* record, int32_t, ViewContext*) {
  auto& pending = PendingTrackers();
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if ((*it)->record == record) {
      (*it)->tracker->Abandon();
      pending.erase(it);
      break;
    }
  // Taken from the queue, not from the record as in FolderUrlDone.
  MSG_Pane* pane = queue ? queue->GetPane() : nullptr;
  if (pane && MSG_Pane::PaneExists(pane)) FE_NotifyPaneChange(pane, false, 12, 0);
}

// Into the server's Trash when the server deletes so, else for good. A
// cancelled question sets stop.
MsgStatus MSG_FolderPane::DeleteImapFolder(MSG_FolderInfo* folder, bool forced, bool* confirmed, bool* stop) {
  ViewContext* context = WindowContext();
  MSG_IMAPHost* host = ImapHostOf(folder);
  // A server that does not delete by moving to its Trash gets a real deletion.
  if (!host || !host->DeleteIsMoveToTrash()) return DeleteForGood(folder);
  MSG_FolderInfo* trash = host->TrashForDelete();
  if (!trash) {
    if (context) FE_ShowAlert(context, "Could not locate Trash folder!");
    return eSUCCESS;
  }
  if (trash->SummaryFolderFlags() & imapsummary::kNoinferiors) {
    // Nothing can go under this Trash: a delete there cannot be undone.
    return Ask(Text(-457)) ? DeleteForGood(folder) : eSUCCESS;
  }
  if (folder == trash && !forced) return eUNKNOWN;
  if (forced || trash->IsAncestorOf(folder, true)) return DeleteForGood(folder);
  const char* name = folder->FolderName() ? folder->FolderName() : "";
  // Unlike a local folder, one on a server is not given a free name: the user has to settle the
  // clash.
  if (trash->HasChildNamed(name)) {
    if (context)
      FE_ShowAlert(context, Fill("The Trash already contains a folder named '%s.'\nPlease either empty the trash or "
                                 "rename this folder.",
                                 name)
                                .c_str());
    return eUNKNOWN;
  }
  if (!*confirmed) {
    if (!Ask("Are you sure you want to move the selected folders into the Trash?")) {
      *stop = true;
      return eSUCCESS;
    }
    *confirmed = true;
  }
  deletingToTrash_ = true;
  MsgStatus moved = MoveFolders({folder}, trash, false);
  deletingToTrash_ = false;
  return moved;
}

MsgStatus MSG_FolderPane::DeleteForGood(MSG_FolderInfo* folder) {
  if (!folder) return eUNKNOWN;
  // The check comes before the rule question, so a folder that may not be deleted raises no
  // question about its rules.
  if (CheckFolderDeletion(folder, true) != 0) return eUNKNOWN;
  MSG_RuleTracker tracker(Master(), AskAboutRules, WindowContext());
  const MSG_TrackedFolder watched = Tracked(folder);
  if (!tracker.WatchFoldersForDelete(&watched, 1)) return eUNKNOWN;
  if (MSG_IMAPFolderInfoMail* imap = AsImap(folder)) {
    MSG_IMAPHost* host = imap->Host();
    if (!host || !host->HostName()) return eUNKNOWN;
    if (MSG_Master* master = Master()) master->CloseCachedImapConnections(host);
    // The server's answer takes the folder and its subfolders out of the tree.
    return QueueImapFolderCommand(MSG_ImapDeleteFolderUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar()),
                                  nullptr)
               ? eSUCCESS
               : eUNKNOWN;
  }
  MSG_FolderInfoMail* root = Master() ? Master()->LocalMailRoot() : nullptr;
  if (!folder->AsMailFolder() || !root) return eUNKNOWN;
  int r = root->DeleteFolderFromSubtree(folder, true);
  return r == 0 ? eSUCCESS : r;
}

// The one place that decides whether a folder may move: 0 allows it, -1 refuses silently,
// kMoveIntoOwnChild and the others name a text. It asks and shows nothing, so DropStatus can call
// it during a drag and ConfirmMove before the real move. The order matters, as later tests build
// on cases already settled.
int32_t MSG_FolderPane::CheckMove(MSG_FolderInfo* folder, MSG_FolderInfo* oldParent, MSG_FolderInfo* destination) {
  if (!folder || !destination || destination == oldParent || destination == folder) return -1;
  const bool fromImap = folder->FolderKind() == 1, toImap = destination->FolderKind() == 1;
  if (NET_WorkingOffline() && (fromImap || toImap || (destination->FolderKind() == 5 && folder->FolderKind() != 5)))
    return 15039;
  // Between servers, or out to local mail, the hierarchy is copied instead
  // (MSG_NeedsRemoteFolderCopy); as a move it stays on its own server.
  if (fromImap && (toImap || destination->FolderKind() == 5) && ImapHostOf(folder) != ImapHostOf(destination))
    return -1;
  if (folder->FolderKind() == 5) return -1;  // a server node stays where it is
  // May be null when there is no local Trash. The destination is not null here, so the comparisons
  // below then simply fail.
  MSG_FolderInfo* trash = LocalTrash();
  bool folderNews = folder->FolderKind() == 2 || folder->FolderKind() == 3;
  bool destNews = destination->FolderKind() == 2 || destination->FolderKind() == 3;
  if (folder->FlagWord() & 0x2) return destination == trash ? 0 : -1;
  // One is news and the other mail: news may go only to the Trash, and mail dropped on news gets a
  // text of its own.
  if (folderNews != destNews) {
    if (folderNews) return destination == trash ? 0 : -462;
    return -461;
  }
  // Newsgroups keep the order of their host; they never move among themselves.
  if (folderNews) return -1;
  if (folder->IsAncestorOf(destination, true)) return kMoveIntoOwnChild;
  if (destination->SummaryFolderFlags() & 0x20) return -454;
  // Both bits must be set: the Inbox on a server stays put, while a local Inbox gets past this
  // test.
  if ((folder->FlagWord() & (folderflag::kInbox | folderflag::kImapBox)) == (folderflag::kInbox | folderflag::kImapBox))
    return -451;
  // A server node is not a mail folder, yet an IMAP folder may go there, which puts it at the top
  // level of its server.
  if (!destination->AsMailFolder() && !(fromImap && destination->FolderKind() == 5)) return -1;
  return 0;
}

int32_t MSG_FolderPane::ConfirmMove(MSG_FolderInfo* folder, MSG_FolderInfo* destination) {
  // A null folder comes back as -1 here, so the code below can use the folder without a check.
  int32_t r = CheckMove(folder, folder ? folder->Parent() : nullptr, destination);
  ViewContext* context = WindowContext();
  if (r != 0) {
    if (r != -1 && context) FE_ShowAlert(context, MoveRefusalText(r));
    return r;
  }
  // Applies to a folder with one of these flags directly below a top-level one. The same folder
  // deeper in the tree moves without a question.
  if (folder->TreeDepth() == 2 && (folder->FlagWord() & 0x401d00)) {
    const char* name = folder->BestDisplayName() ? folder->BestDisplayName() : "";
    std::string q = Fill(
        "Are you sure you want to move %s away from its default \nlocation? Next time Corvanis runs, a "
        "new %s folder \nwill be created in the default location",
        name, name);
    // A no gives -1, so the caller treats it like a silent refusal.
    if (!Ask(q.c_str())) return -1;
  }
  return 0;
}

int32_t MSG_FolderPane::DropStatus(const int32_t* lines, int32_t count, MSG_FolderInfo* destination) {
  if (!lines || count <= 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    MSG_FolderInfo* f = FolderAtLine(lines[i]);
    // The first line that may not move decides for the whole selection. Nothing is shown, since
    // this only tells whether a drop would be accepted.
    int32_t r = CheckMove(f, f ? f->Parent() : nullptr, destination);
    if (r != 0) return r;
  }
  return 0;
}

MsgStatus MSG_FolderPane::MoveFoldersOfLines(const int32_t* lines, int32_t count, MSG_FolderInfo* destination,
                                             bool notify) {
  std::vector<MSG_FolderInfo*> folders;
  // Folders are collected first: each move shifts lines, and the given numbers would soon name
  // others.
  for (int32_t i = 0; lines && i < count; ++i)
    if (MSG_FolderInfo* f = FolderAtLine(lines[i])) folders.push_back(f);
  return MoveFolders(folders, destination, notify);
}

MsgStatus MSG_FolderPane::MoveFolders(const std::vector<MSG_FolderInfo*>& folders, MSG_FolderInfo* destination,
                                      bool notify) {
  if (ViewContext* context = WindowContext()) XP_StopContextTree(context);
  MsgStatus result = eSUCCESS;
  for (MSG_FolderInfo* folder : folders) {
    // To another server the hierarchy is made again there, messages and
    // all; the dragged folder stays.
    if (MSG_NeedsRemoteFolderCopy(folder, destination)) {
      if (NET_WorkingOffline()) {
        if (ViewContext* context = WindowContext()) FE_ShowAlert(context, Text(15039));
        result = eUNKNOWN;
        continue;
      }
      if (!MSG_StartRemoteFolderCopy(this, folder, destination)) result = eUNKNOWN;
      continue;
    }
    if (ConfirmMove(folder, destination) != 0) {
      result = eUNKNOWN;
      continue;
    }
    if (folder->FolderKind() == 2 || folder->FolderKind() == 3) {
      // A newsgroup dropped on the Trash is unsubscribed: not built yet.
      result = eUNKNOWN;
      continue;
    }
    // A folder deleted into the Trash asks to disable its rules instead.
    auto tracker = std::make_unique<MSG_RuleTracker>(Master(), AskAboutRules, WindowContext());
    const MSG_TrackedFolder watched = Tracked(folder);
    // A refused question skips this folder only; the others still get their turn.
    if (!(deletingToTrash_ ? tracker->WatchFoldersForDelete(&watched, 1) : tracker->WatchFolders(&watched, 1))) {
      result = eUNKNOWN;
      continue;
    }
    // As in RenameFolder, an IMAP move takes the tracker along, while for a local folder it is
    // destroyed at the end of this round, after the files have moved.
    MsgStatus r = folder->FolderKind() == 1 ? MoveImapFolder(folder, destination, std::move(tracker))
                                            : MoveLocalFolder(folder, destination);
    if (r != eSUCCESS) result = r;
  }
  if (notify) QueueListChangedNotice();
  return result;
}

// The server moves the hierarchy; its answer gives the folder its new
// place in the tree.
MsgStatus MSG_FolderPane::MoveImapFolder(MSG_FolderInfo* folder, MSG_FolderInfo* destination,
                                         std::unique_ptr<MSG_RuleTracker> tracker) {
  MSG_IMAPFolderInfoMail* imap = AsImap(folder);
  MSG_IMAPHost* host = imap ? imap->Host() : nullptr;
  // The command moves a mailbox within one server, so both ends must have the same host object.
  if (!host || !host->HostName() || ImapHostOf(destination) != host) {
    if (tracker) tracker->Abandon();
    return eUNKNOWN;
  }
  MSG_IMAPFolderInfoMail* parent = AsImap(destination);
  if (MSG_Master* master = Master()) master->CloseCachedImapConnections(host);
  // A server node as destination has no mailbox name; an empty parent name with delimiter 0 then
  // stands for it.
  char* url = MSG_ImapMoveFolderHierarchyUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar(),
                                             parent ? parent->OnlineName() : "", parent ? parent->DelimiterChar() : 0);
  return QueueTrackedImapCommand(url, imap, std::move(tracker)) ? eSUCCESS : eUNKNOWN;
}

MsgStatus MSG_FolderPane::MoveLocalFolder(MSG_FolderInfo* folder, MSG_FolderInfo* destination) {
  MSG_FolderInfo* oldParent = folder ? folder->Parent() : nullptr;
  if (!oldParent || !folder->AsMailFolder() || !destination || !destination->AsMailFolder()) return eUNKNOWN;
  // Announced while the folder still hangs under its old parent, so panes can find and drop its
  // lines before the tree changes.
  if (MSG_Master* master = Master()) master->BroadcastFolderRemoved(folder);
  int r = TransferFolder(folder, oldParent, destination);
  if (r != 0) {
    // The folder stays where it was; its lines come back.
    if (MSG_Master* master = Master()) master->BroadcastFolderInserted(folder, this);
    return r;
  }
  if (MSG_Master* master = Master()) {
    // The old parent's line is refreshed first. The insertion comes after the transfer because
    // InsertFolderLines reads the new place from the folder's parent.
    master->BroadcastFolderUpdated(oldParent);
    master->BroadcastFolderInserted(folder, this);
  }
  // Recorded after the announcements, which drop entries naming the folder.
  UndoManager* undo = UndoHistory();
  if (undo && undo->State() == 0) undo->AddUndoObject(new MoveFolderUndoAction(this, oldParent, folder, destination));
  return eSUCCESS;
}

// The destination takes the folder with its files; on failure it is back
// under its old parent.
int MSG_FolderPane::TransferFolder(MSG_FolderInfo* folder, MSG_FolderInfo* oldParent, MSG_FolderInfo* destination) {
  // Taken off the old parent before the new one gets it, so the folder is never a child of both.
  oldParent->DetachChild(folder);
  int r = destination->TakeFolder(folder, nullptr);
  if (r != 0) {
    oldParent->InsertChild(folder);
    return r;
  }
  // Detached while its files were still there, the old parent kept its
  // subfolder directory; asked again it takes the emptied one away.
  oldParent->DetachChild(folder);
  return 0;
}

void MSG_FolderPane::RemoveFolderLines(MSG_FolderInfo* folder) {
  int32_t line = LineOfFolder(folder, false);
  if (line < 0) return;
  std::vector<MSG_FolderInfo*> below;
  if (!(flags_[line] & kClosedLine)) VisibleDescendants(folder, &below);
  int32_t n = 1 + static_cast<int32_t>(below.size());
  NoticeBegin(1, line, -n);
  RemoveLines(line, n);
  NoticeEnd(1, line, -n);
}

// The way back for undo and redo of a local move. It changes this pane's lines itself instead of
// broadcasting a removal as MoveLocalFolder does, because such announcements drop the undo entries
// that name the folder, and one of them is running right now.
MsgStatus MSG_FolderPane::ReAddFolder(MSG_FolderInfo* folder, MSG_FolderInfo* destination) {
  MSG_FolderInfo* oldParent = folder ? folder->Parent() : nullptr;
  if (!oldParent || !destination || !destination->AsMailFolder() || destination == oldParent) return eUNKNOWN;
  if (folder->IsAncestorOf(destination, true)) return eUNKNOWN;
  RemoveFolderLines(folder);
  int r = TransferFolder(folder, oldParent, destination);
  if (r != 0) {
    // TransferFolder has put the folder back under its old parent, so this restores its lines
    // there.
    FolderInserted(folder, this);
    return r;
  }
  int32_t parentLine = LineOfFolder(oldParent, false);
  if (parentLine >= 0) {
    // The old parent may have lost its last subfolder. The line keeps its own closed bit and takes
    // the other low bits fresh from the folder; 0xef leaves out 0x10.
    flags_[parentLine] = static_cast<uint8_t>((flags_[parentLine] & kClosedLine) | (oldParent->FlagWord() & 0xef));
    NoticeBegin(2, parentLine, 1);
    NoticeEnd(2, parentLine, 1);
  }
  FolderInserted(folder, this);
  return eSUCCESS;
}

int32_t MoveFolderUndoAction::DoUndo() {
  if (!manager_ || !pane_ || !MSG_Pane::PaneExists(pane_) || !folder_) return kUndoFailed;
  // State 1 is an undo and leads back to the old parent; a redo leads to the new one again.
  MSG_FolderInfo* target = manager_->State() == 1 ? oldParent_ : newParent_;
  return pane_->ReAddFolder(folder_, target) == eSUCCESS ? kUndoDone : kUndoFailed;
}

MSG_Pane* MSG_NewFolderPane(ViewContext* context, MSG_Master* master) {
  auto* pane = new MSG_FolderPane(context, master);
  // A separate step after construction: a pane made without it has no lines, and its folder
  // counting does not start.
  if (pane) pane->BuildLines();
  return pane;
}
