// The search pane, and the panes' side of the search library: what a
// search frame asks of a pane, a URL queue or the folder tree, and the
// folder tree's answers to the filter lists and rule trackers.
#include "mail/panes/msgspane.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "addrbook/containers/ldirserver.h"
#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmdn.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgruletrack.h"
#include "mail/store/msgsearchframe.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Pane handles cross the search library as untyped pointers and may outlive their pane, so
// PaneExists is asked before the cast. The hooks below get null for a closed pane and give up
// quietly.
MSG_Pane* LivePane(void* pane) { return pane && MSG_Pane::PaneExists(pane) ? static_cast<MSG_Pane*>(pane) : nullptr; }

// The folder marked Trash in the tree (none when no folder has the mark).
MSG_FolderInfo* TrashOf(MSG_Master* master) {
  // At most one folder is gathered, so with several marked folders the first one found is used.
  // The count is tested as well as the pointer, and a null master gives null.
  MSG_FolderInfo* trash = nullptr;
  return master && master->GatherFoldersWithFlags(folderflag::kTrash, &trash, 1) > 0 ? trash : nullptr;
}

// Null counts as "not news", so a caller that must have a folder tests for null separately.
bool IsNewsFolder(MSG_FolderInfo* folder) { return folder && (folder->FlagWord() & folderflag::kNewsgroup); }

// The exit routine of each URL that RunUrlQueue appends. It receives no pane, so it finds the
// frame through the window context and passes the status on.
void UrlExit(URLRecord*, int32_t status, ViewContext* context) {
  MSG_SearchUrlFinished(MSG_SearchFrame::FromContext(context), status);
}

// Opens the stored headers of a scope's folder. Null stands for every failure: no folder, a
// summary that does not open, or an open that reports success without a database.
MessageDB* OpenServerSummary(const MSG_ScopeFolder& scope) {
  auto* folder = static_cast<MSG_FolderInfo*>(scope.folder);
  if (!folder) return nullptr;
  // A newsgroup's headers are in its news summary, which it opens itself.
  if (folder->FolderKind() == 2) {
    // The call needs somewhere to put its error, but the value is dropped here. The caller learns
    // of a failure from the returned pointer alone.
    uint32_t error = 0;
    return static_cast<MSG_FolderInfoNews*>(folder)->OpenNewsSummary(false, &error);
  }
  MailDB* summary = nullptr;
  NeoFolderInfo* info = nullptr;
  if (folder->OpenSummaryInfo(&info, &summary) != 0 || !summary) return nullptr;
  return summary;
}

// Carries out one action on messages of a single folder. Mode 0 copies and 1 moves to destination,
// 2 deletes by way of the Trash, and 3 deletes outright. RunCommand and CopyOrMoveToFolder use the
// same numbers.
int32_t ActOnKeys(void* paneHandle, void* folderHandle, const XPUint32Array& keys, int mode, void* destination) {
  MSG_Pane* pane = LivePane(paneHandle);
  auto* folder = static_cast<MSG_FolderInfo*>(folderHandle);
  if (!pane || !folder) return eNO_SUCH_FOLDER;
  auto* target = static_cast<MSG_FolderInfo*>(destination);
  // A delete becomes a move to the Trash. From an Inbox with a Trash present, target is the Trash
  // and mode stays 2, which the queue call below reads as a move. Messages already in the Trash,
  // or a tree without one, fall to mode 3, since there is nowhere left to move them.
  if (mode == 2) {
    MSG_FolderInfo* trash = TrashOf(pane->Master());
    if (folder == trash || !trash) mode = 3;
    else target = trash;
  }
  // Copy, move and move to Trash share this path, and any mode but 0 asks for the originals to go.
  // Success means that QueueCopyInto accepted the keys.
  if (mode <= 2) {
    if (!target) return eNO_SUCH_FOLDER;
    return folder->QueueCopyInto(target, keys, mode != 0, pane) ? eSUCCESS : eUNKNOWN;
  }
  if (folder->FolderKind() != 0) return eUNKNOWN;  // deleting on a server waits for its own path
  MailDB* summary = nullptr;
  NeoFolderInfo* info = nullptr;
  if (folder->OpenSummaryInfo(&info, &summary) != 0 || !summary) return eNO_SUCH_FOLDER;
  const MsgError r = summary->DeleteMessages(keys, nullptr);
  // The summary is closed before the result is looked at, so that a failed delete does not leave
  // it open.
  summary->Close(true);
  return r == 0 ? eSUCCESS : eUNKNOWN;
}

// Shows a hit in the message pane belonging to the given context. Without such a pane, a message
// key or a folder there is nothing to load, and each of these cases returns the same error as a
// failed load.
int32_t OpenHit(void*, ViewContext* context, MSG_ResultElement* result) {
  MSG_Pane* messagePane = context ? MSG_Pane::FindPane(context, MSG_MESSAGEPANE, false) : nullptr;
  MSG_SearchTermValue key;
  if (!messagePane || result->GetValue(attribMessageKey, &key) != SearchError_Success) return SearchError_HostNotFound;
  // The hit does not name its folder directly: its adapter leads to the frame, and the frame knows
  // the folder. Each link may be null.
  auto* folder = static_cast<MSG_FolderInfo*>(
      result->adapter && result->adapter->Frame() ? result->adapter->Frame()->FolderOfResult(result) : nullptr);
  if (!folder) return SearchError_HostNotFound;
  return MSG_LoadMessage(messagePane, folder, key.u.number) == 0 ? SearchError_Success : SearchError_HostNotFound;
}

// True means that the pane took the load, not that it finished. The results and the end of the
// load arrive later.
bool LoadUrl(void* paneHandle, const char* url) {
  MSG_Pane* pane = LivePane(paneHandle);
  if (!pane) return false;
  URLRecord* record = NET_AllocURLRecord(url, 0);
  if (!record) return false;
  record->internalLoad = 1;
  // A news server's own search or profile request: its end only stops the
  // progress bar (the answer lines came in as results).
  if (strncmp(url, "news:", 5) == 0 || strncmp(url, "snews:", 6) == 0)
    record->preExitRoutine = [](URLRecord*, int32_t, ViewContext* context) {
      if (MSG_SearchFrame* frame = MSG_SearchFrame::FromContext(context)) frame->StopProgressTimer();
    };
  return pane->RunUrl(record, false) >= 0;
}

// Appends the URLs in order, each with UrlExit, so the frame hears the end of every one. An empty
// list is refused because no exit routine would ever report for it. The first URL that cannot be
// appended ends the loop, and those before it stay queued.
bool RunUrlQueue(void* paneHandle, const std::vector<std::string>& urls, MSG_SearchFrame*) {
  MSG_Pane* pane = LivePane(paneHandle);
  if (!pane || urls.empty()) return false;
  for (const std::string& url : urls)
    if (!MSG_UrlQueue::AppendTextForPane(url.c_str(), UrlExit, pane)) return false;
  return true;
}

// Both halves of a line notice come through here, with begin choosing the half. A pane that closed
// between the two drops the second one.
void Notice(void* paneHandle, int32_t kind, int32_t index, int32_t count, bool begin) {
  MSG_Pane* pane = LivePane(paneHandle);
  if (!pane) return;
  if (begin) pane->NoticeBegin(kind, index, count);
  else pane->NoticeEnd(kind, index, count);
}

// Without a master the first live one stands in, so a caller that has no tree at hand still gets
// an answer. The empty string covers no master, no Trash and a Trash without a file path.
std::string TrashPath(MSG_Master* master) {
  if (!master) {
    const std::vector<MSG_Master*>& live = MSG_Master::LiveMasters();
    master = live.empty() ? nullptr : live.front();
  }
  MSG_FolderInfo* trash = TrashOf(master);
  MSG_FolderInfoMail* mail = trash ? trash->AsMailFolder() : nullptr;
  return mail && mail->Path() ? mail->Path() : "";
}

std::string SentPath(MSG_Master* master) {
  if (!master) {
    const std::vector<MSG_Master*>& live = MSG_Master::LiveMasters();
    master = live.empty() ? nullptr : live.front();
  }
  // Follows the same steps as TrashPath, but looks the folder up by its Sent mark.
  MSG_FolderInfo* sent = master ? master->FolderForFlag(folderflag::kSent, false) : nullptr;
  MSG_FolderInfoMail* mail = sent ? sent->AsMailFolder() : nullptr;
  return mail && mail->Path() ? mail->Path() : "";
}

// Folders that are not mail folders, newsgroups among them, give an empty path, as null does.
std::string PathOf(void* folder) {
  MSG_FolderInfoMail* mail = folder ? static_cast<MSG_FolderInfo*>(folder)->AsMailFolder() : nullptr;
  return mail && mail->Path() ? mail->Path() : "";
}

// Tells whether a filter's target still exists. The answer decides whether a filter may go on
// moving messages, so "cannot tell" has to count as yes.
bool KnowsFolder(MSG_Master* master, const char* path) {
  if (!master) {
    const std::vector<MSG_Master*>& live = MSG_Master::LiveMasters();
    master = live.empty() ? nullptr : live.front();
  }
  if (!master) return true;  // no tree to hold the folder: nothing to check against
  // The address must lead to a mail folder: one that resolves to a newsgroup counts as unknown,
  // and so does a null path.
  MSG_FolderInfo* folder = path ? master->ResolveFolderUrl(path, false) : nullptr;
  return folder && folder->AsMailFolder();
}

// Tells the user that a filter was turned off. The alert needs a window, so without a parser, a
// live receipt pane or a context nothing is shown.
void TargetGone(ParseNewMailState* parser, const char* filterName, const char* path) {
  auto* pane = parser ? static_cast<MSG_Pane*>(parser->ReceiptPane()) : nullptr;
  ViewContext* context = pane && MSG_Pane::PaneExists(pane) ? pane->WindowContext() : nullptr;
  if (!context) return;
  const std::string text = std::string("The filter \"") + (filterName ? filterName : "") +
                           "\" has been turned off: the folder it moves messages to,\n" + (path ? path : "") +
                           ",\nno longer exists. The message stays in the Inbox.";
  FE_ShowAlert(context, text.c_str());
}

void* LocalInbox(MSG_Master* master) { return master ? master->FolderForFlag(folderflag::kInbox, false) : nullptr; }

// Searches depth first, the folder itself before its children, and stops at the first match. The
// path must not be null, because it goes straight to strcmp.
MSG_IMAPFolderInfoMail* ImapFolderAt(MSG_FolderInfo* folder, const char* path) {
  if (!folder) return nullptr;
  auto* box = dynamic_cast<MSG_IMAPFolderInfoMail*>(folder);
  if (box && box->Path() && strcmp(box->Path(), path) == 0) return box;
  for (int i = 0; i < folder->ChildCount(); ++i)
    if (MSG_IMAPFolderInfoMail* found = ImapFolderAt(folder->ChildAt(i), path)) return found;
  return nullptr;
}

// Turns a local path into the server's name for the folder. ImapPathOfName goes the other way. The
// tree is read only once it exists, and a path that belongs to no server folder gives an empty
// string.
std::string ImapNameOfPath(MSG_Master* master, void*, const char* path) {
  if (!master || !path || !master->TreeExists()) return {};
  MSG_IMAPFolderInfoMail* box = ImapFolderAt(master->FolderTreeRoot(), path);
  return box && box->OnlineName() ? box->OnlineName() : "";
}

// The server folder of that name under host (any host when null).
MSG_IMAPFolderInfoMail* ImapFolderNamed(MSG_FolderInfo* folder, MSG_IMAPHost* host, const char* name) {
  if (!folder) return nullptr;
  auto* box = dynamic_cast<MSG_IMAPFolderInfoMail*>(folder);
  // Two servers may both have a folder of one name, so the host is compared before the name. With
  // a null host the first name match in tree order wins.
  if (box && (!host || box->Host() == host) && box->OnlineName() && strcmp(box->OnlineName(), name) == 0) return box;
  for (int i = 0; i < folder->ChildCount(); ++i)
    if (MSG_IMAPFolderInfoMail* found = ImapFolderNamed(folder->ChildAt(i), host, name)) return found;
  return nullptr;
}

// Chooses the server on which a filter list's names are looked up: that of the list's own folder
// when it is an IMAP folder, else the first server. Null, when there is no server table, makes
// ImapFolderNamed accept any host.
MSG_IMAPHost* HostOfListFolder(MSG_Master* master, void* folder) {
  auto* box = folder ? dynamic_cast<MSG_IMAPFolderInfoMail*>(static_cast<MSG_FolderInfo*>(folder)) : nullptr;
  if (box) return box->Host();
  MSG_IMAPHostTable* table = master ? master->ImapHostTable() : nullptr;
  return table ? table->FirstHost() : nullptr;
}

std::string ImapPathOfName(MSG_Master* master, void* folder, const char* name) {
  if (!master || !name || !master->TreeExists()) return {};
  MSG_IMAPFolderInfoMail* box = ImapFolderNamed(master->FolderTreeRoot(), HostOfListFolder(master, folder), name);
  return box && box->Path() ? box->Path() : "";
}

// Anything stat can reach counts, whether or not it can be read. A name that yields no path counts
// as absent, and free accepts the null.
bool FileExists(const char* name, int kind) {
  char* path = XP_FileTypePath(name, kind);
  struct stat st {};
  const bool exists = path && stat(path, &st) == 0;
  free(path);
  return exists;
}

// A newsgroup's list is its group's rules file; an IMAP folder's, its
// server's, except that the first server shares the profile's file until
// the list is first saved there.
bool RulesFileOf(MSG_Master* master, void* folderPointer, int32_t type, std::string* name, int* kind,
                 std::string* migrateTo) {
  // True comes with name and kind filled in. False leaves both as they were, and migrateTo is set
  // only when the list is still in the shared file, where it carries the name the list should be
  // saved under.
  auto* folder = static_cast<MSG_FolderInfo*>(folderPointer);
  if (!folder) return false;
  // Either sign of news leads here, but only a newsgroup has such a file: a news list asked of a
  // mail folder is refused.
  if (type == filterListNews || folder->FolderKind() == 2) {
    if (folder->FolderKind() != 2) return false;
    const char* rules = static_cast<MSG_FolderInfoNews*>(folder)->RulesName();
    if (!rules) return false;
    *name = rules;
    *kind = XPFile_NewsRules;
    return true;
  }
  auto* box = dynamic_cast<MSG_IMAPFolderInfoMail*>(folder);
  MSG_IMAPHost* host = box ? box->Host() : nullptr;
  // The rules file is named after the host, so a server without a name cannot have one.
  if (!host || !host->HostName() || !*host->HostName()) return false;
  const std::string hostName = host->HostName();
  // The server's directory may not be there before its first summary.
  if (char* path = XP_FileTypePath(hostName.c_str(), XPFile_MailRules)) {
    std::string dir = path;
    free(path);
    const size_t slash = dir.rfind('/');
    // mkdir makes one level at a time, so the parent comes first. For "/p/imap/host/rules" the
    // directory is "/p/imap/host": "/p/imap" is made, then "/p/imap/host". The results are not
    // looked at, because a directory that already exists fails too. The tests for a slash beyond
    // position 0 keep the root out of it.
    if (slash != std::string::npos && slash > 0) {
      dir.resize(slash);
      const size_t parent = dir.rfind('/');
      if (parent != std::string::npos && parent > 0) mkdir(dir.substr(0, parent).c_str(), 0700);
      mkdir(dir.c_str(), 0700);
    }
  }
  MSG_IMAPHostTable* table = master ? master->ImapHostTable() : nullptr;
  const bool first = table && table->FirstHost() == host;
  // All three conditions are needed. Another server does not share, a first server with its own
  // file has stopped sharing, and with neither file present the server's own name is used from the
  // start.
  if (first && !FileExists(hostName.c_str(), XPFile_MailRules) && FileExists("", XPFile_MailRules)) {
    *migrateTo = hostName;
    return false;
  }
  *name = hostName;
  *kind = XPFile_MailRules;
  return true;
}

// A group whose rules were saved filters its next articles with them.
void FiltersChanged(MSG_Master*, void* folder) {
  auto* info = static_cast<MSG_FolderInfo*>(folder);
  // Lists of mail folders need nothing here: the reload below concerns group summaries only.
  if (!info || info->FolderKind() != 2) return;
  if (NewsGroupDB* open = static_cast<MSG_FolderInfoNews*>(info)->OpenSummary()) open->LoadFilters();
}

bool Offline() { return NET_WorkingOffline(); }

}  // namespace

// --- the pane ---------------------------------------------------------------------

MSG_SearchPane::MSG_SearchPane(ViewContext* context, MSG_Master* master) : MSG_ThreadPane(context, master) {}

MSG_SearchPane::~MSG_SearchPane() = default;

// The frame is looked up afresh on each call instead of being kept, since it is attached to the
// window and not owned by the pane. It may be missing, so every method below tests for null.
MSG_SearchFrame* MSG_SearchPane::Frame() { return MSG_SearchFrame::FromPane(this); }

int32_t MSG_SearchPane::LineCount() {
  MSG_SearchFrame* frame = Frame();
  return frame ? frame->ResultCount() : 0;
}

// A line without a hit, or a hit without a key attribute, answers MSG_MESSAGEKEYNONE, because 0
// could be taken for a real key.
MessageKey MSG_SearchPane::KeyAtLine(int32_t line) {
  MSG_SearchFrame* frame = Frame();
  MSG_ResultElement* result = frame ? frame->ResultAt(line) : nullptr;
  const MSG_SearchTermValue* key = result ? result->Find(attribMessageKey) : nullptr;
  return key ? key->u.number : MSG_MESSAGEKEYNONE;
}

// The frame's scopes hold folder pointers (FillScope puts them there), so it must hear of the
// removal as well as the base pane.
void MSG_SearchPane::FolderRemoved(MSG_FolderInfo* folder) {
  if (MSG_SearchFrame* frame = Frame()) frame->FolderDeleted(folder);
  MSG_Pane::FolderRemoved(folder);
}

// Only the two deletes are carried out. Any other command is refused rather than handed to the
// thread pane, whose lines are rows of a folder and not hits.
MsgStatus MSG_SearchPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  MSG_SearchFrame* frame = Frame();
  if (!frame) return eNO_SUCH_FOLDER;
  if (command == MSG_CMD_DeleteMessage) return frame->ActOnResults(lines, count, 2, nullptr);
  if (command == MSG_CMD_DeleteNoTrash) return frame->ActOnResults(lines, count, 3, nullptr);
  return eNO_SUCH_FOLDER;
}

// The out parameters are optional, so each is tested before it is written. Commands other than the
// two deletes are reported enabled, unchecked and without a label.
MsgStatus MSG_SearchPane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                            int32_t* checkState, const char** label, bool* secondFlag) {
  MSG_SearchFrame* frame = Frame();
  if (!frame) return eNO_SUCH_FOLDER;
  if (checkState) *checkState = 0;
  if (secondFlag) *secondFlag = false;
  if (label) *label = nullptr;
  bool on = true;
  if (command == MSG_CMD_DeleteMessage || command == MSG_CMD_DeleteNoTrash) {
    // One hit without a folder, or one in a newsgroup, disables the command for the whole
    // selection. With a news hit second of three, the loop ends after i = 1.
    for (int32_t i = 0; i < count && on; ++i) {
      auto* folder = static_cast<MSG_FolderInfo*>(frame->FolderOfResult(frame->ResultAt(lines[i])));
      if (!folder || IsNewsFolder(folder)) on = false;
    }
    // Deleting through the Trash asks more than deleting outright: a selection, a Trash folder,
    // and a yes from that folder's HoldsCopyLock.
    if (on && command == MSG_CMD_DeleteMessage) {
      MSG_FolderInfo* trash = TrashOf(Master());
      on = count > 0 && trash && trash->HoldsCopyLock(nullptr);
    }
    if (label) *label = "Delete Selected Messages";
  }
  if (enabled) *enabled = on;
  return eSUCCESS;
}

MsgStatus MSG_SearchPane::MoveToFolder(const int32_t* lines, int32_t count, MSG_FolderInfo* folder) {
  return CopyOrMoveToFolder(lines, count, folder, true);
}

MsgStatus MSG_SearchPane::CopyOrMoveToFolder(const int32_t* lines, int32_t count, MSG_FolderInfo* folder, bool isMove) {
  MSG_SearchFrame* frame = Frame();
  if (!frame) return eNO_SUCH_FOLDER;
  return frame->ActOnResults(lines, count, isMove ? 1 : 0, folder);
}

// Answers 0 when nothing may be dropped. The target must lie deeper than the top level of the
// tree, hold mail and not be a newsgroup.
int32_t MSG_SearchPane::DragEffect(const int32_t* lines, int32_t count, MSG_FolderInfo* folder, int32_t requested) {
  MSG_SearchFrame* frame = Frame();
  if (!frame || !folder || folder->TreeDepth() <= 1 || IsNewsFolder(folder) || !folder->HoldsMail()) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (!frame->FolderOfResult(frame->ResultAt(lines[i]))) return 0;
  // The first hit stands for the whole selection when the kind of source is judged. The loop above
  // only makes sure that each hit has a folder.
  auto* source = count > 0 ? static_cast<MSG_FolderInfo*>(frame->FolderOfResult(frame->ResultAt(lines[0]))) : nullptr;
  if (!source) return 0;
  const bool sourceLocal = source->FolderKind() == 0, destLocal = folder->FolderKind() == 0;
  // Between a local and a server folder, or out of a newsgroup, only a copy is offered: a request
  // of 3 gives 1, and a request of 2 gives 0.
  if (sourceLocal != destLocal || IsNewsFolder(source)) return requested & 1;
  // Within one kind a move wins when both are requested: 3 gives 2, while 1 stays 1.
  return (requested & 2) ? 2 : requested;
}

MSG_Pane* MSG_NewSearchPane(ViewContext* context, MSG_Master* master) { return new MSG_SearchPane(context, master); }

int32_t MSG_FilterLogOpen(ViewContext* context) {
  if (!context) return FilterError_NullPointer;
  // A failure travels down the chain: no path gives no address, and no address gives no record, so
  // the one test of record covers all three. Both strings are freed on every way out.
  char* path = XP_FileTypePath("", XPFile_MailFilterLog);
  char* url = path ? XP_PathToFileURL(path) : nullptr;
  free(path);
  // Reloaded, so that entries written since it was last shown appear.
  URLRecord* record = url ? NET_AllocURLRecord(url, 2) : nullptr;
  free(url);
  if (!record) return FilterError_FileError;
  // Other loads of the window (a message being fetched) go on.
  const int answer = MSG_FireUrlInContext(context, record, true);
  if (answer >= 0) return FilterError_Success;
  NET_ReleaseURLRecord(record);  // a refused record stays the caller's
  return FilterError_FileError;
}

// --- the hooks --------------------------------------------------------------------

void MSG_RegisterSearchHooks() {
  // Each table is filled completely before it is installed. The two lambdas capture nothing and
  // differ only in the flag they give to Notice, so they fit the table's separate begin and end
  // entries.
  MSG_SearchPaneOps ops;
  ops.startingUpdate = [](void* p, int32_t k, int32_t i, int32_t c) { Notice(p, k, i, c, true); };
  ops.endingUpdate = [](void* p, int32_t k, int32_t i, int32_t c) { Notice(p, k, i, c, false); };
  ops.loadUrl = LoadUrl;
  ops.runUrlQueue = RunUrlQueue;
  ops.openHit = OpenHit;
  ops.openServerSummary = OpenServerSummary;
  ops.actOnKeys = ActOnKeys;
  MSG_SetSearchPaneOps(ops);
  MSG_SearchFrame::SetOfflineTest(Offline);

  // These entries let the filter code ask about folders by path or name without knowing the folder
  // classes.
  MSG_FilterHooks filters;
  filters.trashPath = TrashPath;
  filters.imapNameOfPath = ImapNameOfPath;
  filters.sentPath = SentPath;
  filters.imapPathOfName = ImapPathOfName;
  filters.rulesFileOf = RulesFileOf;
  filters.filtersChanged = FiltersChanged;
  filters.deletedReceipt = MSG_ReceiptForFilterDeleted;
  filters.knowsFolder = KnowsFolder;
  filters.targetGone = TargetGone;
  MSG_SetFilterHooks(filters);

  MSG_RuleTrackerHooks tracker;
  tracker.pathOf = PathOf;
  tracker.localInbox = LocalInbox;
  MSG_SetRuleTrackerHooks(tracker);
}

// --- the search window's menus and scopes -----------------------------------------

namespace {

bool ScopeIsNews(int32_t scopeKind, MSG_FolderInfo* folder) {
  // The folder can make a scope news even when the kind says mail. With a null folder the kind
  // alone decides.
  return scopeKind == scopeNewsgroup || (folder && (folder->FlagWord() & (folderflag::kNewsgroup | 0x2)));
}

// The preference's value is used only when the read succeeds. After a failed read the fallback is
// returned, whatever was left in the variable.
bool ReadBool(const char* name, bool fallback) {
  bool on = fallback;
  return PREF_ReadBool(name, &on) == 0 ? on : fallback;
}

// Picks the table of attributes and operators for a scope. News is tested first, then a folder of
// kind 1 with searching on the server turned on. Everything else, a null folder included, uses the
// offline mail table. Null means the table could not be had.
MSG_SearchValidityTable* TableOfScope(int32_t scopeKind, MSG_FolderInfo* folder) {
  int32_t kind = searchScopeOfflineMail;
  if (ScopeIsNews(scopeKind, folder)) kind = searchScopeNews;
  else if (folder && folder->FolderKind() == 1 && ReadBool("mailnews.searchServer", false))
    kind = searchScopeOnlineMail;
  MSG_SearchValidityTable* table = nullptr;
  return MSG_SearchValidityManager::GetTable(kind, &table) == SearchError_Success ? table : nullptr;
}

// The preference read hands over an allocated copy, which is freed here after copying. An unset
// preference gives an empty string.
std::string CustomHeaders() {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy("mailnews.customHeaders", &value) == 0 && value) out = value;
  std::free(value);
  return out;
}

// The count goes in as the room in items and comes back as the number of entries. News scopes pass
// no custom headers, so the preference is not read for them.
int32_t AttributesOf(MSG_SearchValidityTable* table, bool news, MSG_SearchMenuItem* items, int* count) {
  if (!table || !count) return SearchError_NullPointer;
  const std::string custom = news ? std::string() : CustomHeaders();
  return MSG_GetAttributesOfTable(table, custom.c_str(), items, count);
}

// Both filter menus draw on this one table, so the operators offered fit the attributes offered.
MSG_SearchValidityTable* FilterTable() {
  MSG_SearchValidityTable* table = nullptr;
  return MSG_SearchValidityManager::GetTable(searchScopeOnlineMailFilter, &table) == SearchError_Success ? table
                                                                                                         : nullptr;
}

// Gathers what the search library needs to know about a folder into one plain record, so that it
// can run a scope without the folder classes. Missing strings become empty ones.
void FillScope(MSG_FolderInfo* folder, MSG_ScopeFolder* out) {
  out->folder = folder;
  out->name = folder->FolderName() ? folder->FolderName() : "";
  out->flags = folder->FlagWord();
  out->messageCount = folder->MessageTotal();
  // The IMAP test has to precede the general mail test: a server folder taken by the later branch
  // would get a path but lose its host, online name and delimiter.
  if (auto* box = dynamic_cast<MSG_IMAPFolderInfoMail*>(folder)) {
    out->isImap = true;
    out->path = box->Path() ? box->Path() : "";
    out->imapHost = box->Host() && box->Host()->HostName() ? box->Host()->HostName() : "";
    out->imapPath = box->OnlineName() ? box->OnlineName() : "";
    out->imapDelimiter = box->DelimiterChar();
  } else if (MSG_FolderInfoMail* mail = folder->AsMailFolder()) {
    out->path = mail->Path() ? mail->Path() : "";
  } else if (auto* group = dynamic_cast<MSG_FolderInfoNews*>(folder)) {
    out->isNews = true;
    out->newsGroup = out->name;
    // The address is allocated for the caller, so it is copied into the scope and then freed.
    char* url = group->MakeUrl(nullptr, -1);
    if (url) out->newsUrl = url;
    std::free(url);
    // What the server can search is recorded with each group. A group without a host keeps the
    // record's initial values.
    if (MSG_NewsHost* host = group->Host()) {
      out->hostHasSearch = host->ServerHasExtension("SEARCH");
      out->hostHasProfile = host->ServerHasExtension("PROFILE");
      out->isCategory = host->IsCategoryContainer(out->newsGroup.c_str());
      if (const char* prefix = host->ServerUrlPrefix()) out->hostPrefix = prefix;
    }
  }
}

// Adds a folder and then what lies below it, parents before children. The first real error ends
// the walk, and scopes added before it remain.
int32_t AddTree(MSG_SearchFrame* frame, int32_t scopeKind, MSG_FolderInfo* folder, bool subfolders, bool onServer) {
  int32_t result = SearchError_Success;
  // A server or a container is no folder to search; its children are.
  const bool searchable = folder->AsMailFolder() || dynamic_cast<MSG_FolderInfoNews*>(folder);
  if (searchable) {
    MSG_ScopeFolder scope;
    FillScope(folder, &scope);
    // The kind is taken from the folder itself, so a walk labels each scope correctly whatever the
    // caller asked for.
    const int32_t kind = scope.isNews ? scopeNewsgroup : scopeMailFolder;
    result = frame->AddScope(kind, scope);
    // A directory answer means only that this level holds no messages of its own. Taken as an
    // error it would cut off the children.
    if (result == SearchError_ScopeIsDirectory) result = SearchError_Success;
    // A folder that was just added is the last scope. The pointer is compared because AddScope may
    // have added nothing, and the flag would then land on an earlier folder's scope.
    if (MSG_ScopeTerm* added = frame->ScopeAt(frame->ScopeCount() - 1); added && added->folder.folder == folder)
      added->useServer = onServer;
  }
  // Without subfolders the walk ends at a searchable folder, but it goes through a server or
  // container in any case.
  if (result != SearchError_Success || (searchable && !subfolders)) return result;
  for (int i = 0; i < folder->ChildCount() && result == SearchError_Success; ++i) {
    MSG_FolderInfo* child = folder->ChildAt(i);
    // A news host lists only subscribed groups.
    if (auto* group = dynamic_cast<MSG_FolderInfoNews*>(child); group && !group->Subscribed()) continue;
    result = AddTree(frame, scopeKind, child, subfolders, onServer);
  }
  return result;
}

}  // namespace

int32_t MSG_GetSearchAttributeCount(int32_t scopeKind, MSG_FolderInfo* folder, int* count) {
  if (!count) return SearchError_NullPointer;
  // The items are scratch and are thrown away. The array is there because counting goes through
  // the same call that fills the menu, with its size as the limit.
  MSG_SearchMenuItem items[kNumSearchAttributes + 32];
  *count = static_cast<int>(sizeof items / sizeof items[0]);
  return AttributesOf(TableOfScope(scopeKind, folder), ScopeIsNews(scopeKind, folder), items, count);
}

int32_t MSG_GetSearchAttributes(int32_t scopeKind, MSG_FolderInfo* folder, MSG_SearchMenuItem* items, int* count) {
  return AttributesOf(TableOfScope(scopeKind, folder), ScopeIsNews(scopeKind, folder), items, count);
}

int32_t MSG_GetSearchOperators(int32_t scopeKind, MSG_FolderInfo* folder, int32_t attribute, MSG_SearchMenuItem* items,
                               int* count) {
  return MSG_GetOperatorsOfTable(TableOfScope(scopeKind, folder), attribute, items, count);
}

int32_t MSG_GetFilterAttributes(MSG_SearchMenuItem* items, int* count) {
  return AttributesOf(FilterTable(), false, items, count);
}

int32_t MSG_GetFilterOperators(int32_t attribute, MSG_SearchMenuItem* items, int* count) {
  return MSG_GetOperatorsOfTable(FilterTable(), attribute, items, count);
}

int32_t MSG_AddLdapSearchScope(MSG_Pane* pane, LDIR_ServerRec* server) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  if (!frame) return SearchError_InvalidPane;
  // The server name is the one text that cannot be missing. The description and the search base
  // fall back to empty strings.
  if (!server || !server->serverName) return SearchError_InvalidScope;
  MSG_DirectoryServer scope;
  // The scope carries the address book's record itself beside the values copied from it, so the
  // record must stay alive while the scope uses it.
  scope.record = server;
  scope.description = server->description ? server->description : "";
  scope.host = server->serverName;
  scope.port = server->port;
  scope.secure = server->isSecure != 0;
  scope.searchBase = server->searchBase ? server->searchBase : "";
  scope.maxHits = server->maxHits;
  scope.efficientWildcards = server->efficientWildcards != 0;
  return frame->AddDirectoryScope(scope);
}

int32_t MSG_SearchFrameAddScopeTree(MSG_Pane* pane, int32_t scopeKind, MSG_FolderInfo* folder) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  if (!frame) return SearchError_InvalidPane;
  if (!folder) return SearchError_InvalidScope;
  // Both preferences are read once and passed down, so the whole tree is added under the same
  // settings.
  const bool subfolders = ReadBool("mailnews.searchSubFolders", false);
  const bool onServer = ReadBool("mailnews.searchServer", false);
  // Choosing a server or container means everything in it. With the preference off, an Inbox gives
  // false || !true, so it is added alone, while an IMAP server gives false || !false, so its
  // nested folders are added too.
  return AddTree(frame, scopeKind, folder, subfolders || !(folder->AsMailFolder() || IsNewsFolder(folder)), onServer);
}
