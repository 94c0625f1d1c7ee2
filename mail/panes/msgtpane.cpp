/*
 * Shows one folder's messages as the rows of a MessageDBView and turns window commands into
 * changes to that view, its summary and, for IMAP folders, the server. Loading a folder closes the
 * old one, drops its view, opens a new view by folder kind and tells the window with notice 3,
 * then notice 4 once the folder counts as loaded. An IMAP selection or a postponed upgrade
 * finishes that sequence later, through callbacks that first check the pane still waits for them.
 * The pane's listener is subscribed to the current view, and updates are bracketed so that its key
 * notices wait for the outermost one to end. The functions at the end check the pane's kind before
 * they pass a call on.
 */
#include "mail/panes/msgtpane.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msglistthread.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgview.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

namespace {

// Returned by key navigation when there is no view to move in, and by MSG_NavigateFromKey for a
// pane that is not a thread pane.
constexpr MsgStatus kNoView = static_cast<MsgStatus>(0xff00ffe1u);

// An IMAP folder's marks are undone on its server too.
MarkMessageUndoAction* NewMarkUndoAction(MSG_Pane* pane, int32_t command, MSG_FolderInfo* folder) {
  if (folder && folder->FolderKind() == 1) return new IMAPMarkMessageUndoAction(pane, command, folder);
  return new MarkMessageUndoAction(pane, command, folder);
}

// The table built from this is indexed by command number minus 19, so its rows must stay in
// command order without gaps. Command 21 reads kSorts[2], which gives "By Sender" and sort key 20.
struct SortCommand {
  int32_t command;
  const char* label;
  uint32_t key;
};
// clang-format off
constexpr SortCommand kSorts[] = {
    {19, "By Date", 18},           {20, "By Subject", 19}, {21, "By Sender", 20},
    {22, "By Order Received", 21}, {23, "By Thread", 22},  {24, "By Priority", 23},
    {25, "By Status", 24},         {26, "By Size", 25},    {27, "By Flag", 26},
    {28, "By Unread", 27},
};
// clang-format on

bool PrefBool(const char* name) {
  // A preference that cannot be read counts as false, whatever the call left in value.
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}

// A failed read gives 0, which sends RunCommand's forward command down its default branch.
int32_t PrefInt(const char* name) {
  int32_t value = 0;
  return PREF_ReadInt(name, &value) == 0 ? value : 0;
}

// Null lines or a count of zero or less give an empty vector. Ascending order matters to the
// callers: deletion walks the result backwards, and DeleteOnServer takes its last entry as the
// lowest row on screen.
std::vector<int32_t> SortedLines(const int32_t* lines, int32_t count) {
  std::vector<int32_t> out(lines, lines + (lines && count > 0 ? count : 0));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

MSG_ThreadPane::MSG_ThreadPane(ViewContext* context, MSG_Master* master)
    : MSG_LinedPane(context, master), listener_(this) {}

MSG_ThreadPane::~MSG_ThreadPane() {
  // CloseFolder commits the summary through view_, so it has to run while the view is still held.
  CloseFolder();
  ReleaseView();
}

void MSG_ThreadPane::SetMessageView(void* view) {
  // The view's summary closing: the view lets go of itself afterwards.
  if (!view && view_) {
    view_->Unsubscribe(&listener_);
    view_->Close();
  }
  // The pointer comes in as void*, and this cast adjusts nothing, so the caller must pass exactly
  // a MessageDBView pointer. A non-null view is stored without subscribing the listener.
  view_ = static_cast<MessageDBView*>(view);
}

void MSG_ThreadPane::ReleaseView() {
  if (!view_) return;
  MessageDBView* old = view_;
  // The member is cleared before the old view is closed, so a call that reaches the pane during
  // the two steps below finds no view instead of one that is going away.
  view_ = nullptr;
  old->Unsubscribe(&listener_);
  old->Close();
}

void MSG_ThreadPane::CloseFolder() {
  // Leaves folder_ and view_ as they are; the caller replaces them afterwards. LoadFolderUrl
  // therefore calls this before it assigns the new folder, or the commit, the flag change and the
  // broadcast would mix the old view with the new folder.
  if (!folder_) return;
  if (view_ && view_->Database()) view_->Database()->Commit(false);
  folder_->ClearFlagBits(folderflag::kGotNew);
  if (Master()) Master()->BroadcastFolderUpdated(folder_);
}

// The outermost update holds the listener's key notices until it ends.
void MSG_ThreadPane::NoticeBegin(int32_t code, int32_t first, int32_t count) {
  if (updateDepth_++ == 0) listener_.HoldNotices();
  MSG_LinedPane::NoticeBegin(code, first, count);
}

void MSG_ThreadPane::NoticeEnd(int32_t code, int32_t first, int32_t count) {
  // The base class ends its update first, so the key notices held since the outermost NoticeBegin
  // go out only after the larger change has been closed. The depth test keeps an unmatched end
  // from taking the counter below zero.
  MSG_LinedPane::NoticeEnd(code, first, count);
  if (updateDepth_ > 0 && --updateDepth_ == 0) listener_.ReleaseNotices();
}

// The answer is kept in showsRecipients_: -1 not worked out, 0 no, 1 yes. LoadFolderUrl sets it
// back to -1. The queue flag counts only on the folder itself, while the sent flag also counts on
// a parent, so a plain mail folder kept below the sent folder shows recipients too.
bool MSG_ThreadPane::FolderShowsRecipients() {
  if (showsRecipients_ >= 0) return showsRecipients_ == 1;
  bool shows = false;
  for (MSG_FolderInfo* f = folder_; f && !shows; f = f->Parent()) {
    uint32_t flags = f->FlagWord();
    if (f == folder_ && (flags & folderflag::kQueue)) shows = true;
    if ((flags & folderflag::kSent) && !(flags & folderflag::kInbox)) shows = true;
    // A folder that is neither local mail nor an IMAP box ends the walk here, so its parents'
    // flags have no say.
    if (f == folder_ && !(flags & (folderflag::kMail | folderflag::kImapBox))) break;
  }
  showsRecipients_ = shows ? 1 : 0;
  return shows;
}

MsgStatus MSG_ThreadPane::LoadFolderUrl(MSG_FolderInfo* folder, const char* url) {
  showsRecipients_ = -1;
  // Loading the folder already shown repeats notice 3 and nothing else: the view, its sort and its
  // rows stay. The cached recipients answer has been dropped above, so changed folder flags are
  // still picked up.
  if (folder && folder == folder_) {
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(folder));
    return eSUCCESS;
  }
  CloseFolder();
  folder_ = folder;
  // With no folder the pane just lets its view go; the window gets no pane notice from here.
  if (!folder) {
    ReleaseView();
    return eSUCCESS;
  }
  uint32_t flags = folder->FlagWord();
  // Such folders have no message rows of their own. The pane keeps them as its folder with a null
  // view, and the window gets notice 3 without notice 4.
  bool nothingToList =
      (flags & 0x2) || folder->FolderKind() == 5 || ((flags & folderflag::kDirectory) && folder->TreeDepth() <= 1);
  BeginCommandNotices();
  NoticeBegin(4, 0, 0);
  ReleaseView();
  // Each way out below must call this exactly once. A missed call would leave updateDepth_ raised,
  // the listener would go on holding its key notices, and QueryCommandState would keep the pane's
  // commands disabled.
  auto finish = [&] {
    NoticeEnd(4, 0, 0);
    EndCommandNotices();
  };
  if (nothingToList) {
    finish();
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(folder));
    return eSUCCESS;
  }
  if (folder->FolderKind() == 1) {
    bool selecting = false;
    MsgStatus shown = LoadImapFolder(static_cast<MSG_IMAPFolderInfoMail*>(folder), &selecting);
    finish();
    // What the summary holds is listed now; the folder counts as loaded
    // when the selection's load ends, its new headers in.
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(folder));
    // Notice 4 waits for ImapFolderUpToDate while a selection is running. A folder that cannot be
    // selected, or one whose playback or upgrade goes first, gets it here, since selecting stays
    // false for those.
    if (shown == eSUCCESS && !selecting) FE_NotifyPaneChange(this, true, 4, reinterpret_cast<uintptr_t>(folder));
    return shown;
  }
  if (folder->FolderKind() == 2) {
    MsgStatus shown = LoadNewsgroup(static_cast<MSG_FolderInfoNews*>(folder));
    finish();
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(folder));
    // The group counts as loaded with what its summary holds. The fetch starts after both notices,
    // and its result does not change the status returned here.
    if (shown == eSUCCESS) {
      FE_NotifyPaneChange(this, true, 4, reinterpret_cast<uintptr_t>(folder));
      FetchNewArticles();
    }
    return shown;
  }
  MSG_FolderInfoMail* mail = folder->AsMailFolder();
  if (!mail || folder->FolderKind() != 0 || !mail->Path()) {
    finish();
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(folder));
    return static_cast<MsgStatus>(MsgErrNotViewUrl);
  }
  std::string own = std::string("mailbox:") + mail->Path();
  MessageDBView* view = nullptr;
  // An address given by the caller is opened in place of the folder's plain mailbox address.
  MsgStatus status = static_cast<MsgStatus>(MessageDBView::OpenViewForUrl(url ? url : own.c_str(), 0, &view, false));
  if (status == static_cast<MsgStatus>(MsgErrListLater) && view) {
    // A large folder: its rows come in steps, and the job tells the window
    // when the folder is loaded.
    view_ = view;
    view_->Subscribe(&listener_);
    // The update is closed before the listing job starts, so this load's bracket does not hold
    // back the key notices of rows the job adds.
    finish();
    status = StartListThreads();
    folder->RecountAndAnnounce();
    return status;
  }
  if (status != eSUCCESS && status != static_cast<MsgStatus>(MsgErrListLater)) {
    if (view) view->Close();
    view = nullptr;
    // A missing or stale summary is built again from the mailbox, then the
    // view opens on it.
    MailDB* db = nullptr;
    // The steps lead to one of two states, a usable summary or an error. An out-of-date summary is
    // recreated first. A summary that was just created is then parsed from the mailbox, and so is
    // one that opens without error but holds no messages.
    MsgError opened = MailDB::OpenSummary(mail->Path(), true, &db, false);
    if (opened == MsgErrSummaryOutOfDate) opened = MailDB::RecreateSummary(mail->Path(), &db);
    if ((opened == 0 || opened == MsgErrSummaryCreated) && db) {
      if (opened == MsgErrSummaryCreated || db->GetFolderInfoRecord()->MessageCount() == 0) {
        ParseMailboxState parser(mail->Path());
        parser.SetSummary(db);
        parser.SetFolder(folder);
        parser.SetContext(WindowContext());
        // The parse runs to its end inside this call, so the load does not return until the whole
        // mailbox has been read. The summary is committed before the view opens on it.
        if (parser.BeginOpenFolder() == kMsgParseContinue)
          while (parser.ParseMoreFolder() == kMsgParseContinue) {
          }
        parser.CloseFolder();
        db->Commit(false);
        // The parse ran here instead of as a queued load, so nothing else
        // ends its progress: without this the window keeps "Building
        // summary file" when no message follows to replace it.
        ViewContext* context = WindowContext();
        if (context && context->ops && context->ops->allTransfersComplete) context->ops->allTransfersComplete(context);
      }
      status = static_cast<MsgStatus>(MessageDBView::OpenViewForDB(db, 0, &view, true));
      // The view goes on using the summary, so this gives up just the reference taken above, and
      // only after the view has opened.
      db->Close(true);
    } else {
      // An open that reports 0 without handing over a summary must still come back as a failure,
      // hence the second choice.
      status = static_cast<MsgStatus>(opened ? opened : MsgErrFailure);
    }
  }
  if (view) {
    view_ = view;
    view_->Subscribe(&listener_);
  }
  finish();
  // A failed load is told through the return value alone, without notices 3 and 4. The folder's
  // counts are announced either way.
  if (status == eSUCCESS) {
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(folder));
    FE_NotifyPaneChange(this, true, 4, reinterpret_cast<uintptr_t>(folder));
  }
  folder->RecountAndAnnounce();
  return status;
}

// The group's summary as it stands; its new headers come from the server
// (FetchNewArticles) and reach the view through the summary's notices.
MsgStatus MSG_ThreadPane::LoadNewsgroup(MSG_FolderInfoNews* group) {
  // The error is preset to 0 so that a summary that fails to open without giving a reason is still
  // reported as MsgErrFailure.
  uint32_t error = 0;
  NewsGroupDB* db = group->OpenNewsSummary(true, &error);
  if (!db) return static_cast<MsgStatus>(error ? error : MsgErrFailure);
  MessageDBView* view = nullptr;
  MsgStatus status = static_cast<MsgStatus>(MessageDBView::OpenViewForDB(db, 0, &view, true));
  db->Close(true);
  if (view) {
    view_ = view;
    view_->Subscribe(&listener_);
  }
  // Having a view is what counts: any status that came along with one is dropped, and
  // LoadFolderUrl then sends both notices and starts the fetch.
  return view ? eSUCCESS : status;
}

MsgStatus MSG_ThreadPane::FetchNewArticles() {
  // Being offline or showing something other than a newsgroup is no error: there is nothing to
  // fetch, and the summary's rows stay listed.
  if (!folder_ || folder_->FolderKind() != 2 || NET_WorkingOffline()) return eSUCCESS;
  char* url = static_cast<MSG_FolderInfoNews*>(folder_)->MakeUrl(nullptr, -1);
  if (!url) return static_cast<MsgStatus>(MsgErrOutOfMemory);
  URLRecord* record = NET_AllocURLRecord(url, 0);
  free(url);
  if (!record) return static_cast<MsgStatus>(MsgErrOutOfMemory);
  return RunUrl(record, false) < 0 ? static_cast<MsgStatus>(MsgErrFailure) : eSUCCESS;
}

// The view opens on what the summary holds now; the selection then brings
// the summary up to date with the server, and the view follows its notices.
MsgStatus MSG_ThreadPane::LoadImapFolder(MSG_IMAPFolderInfoMail* folder, bool* selecting) {
  *selecting = false;
  // Forgetting the earlier selection first means that its late end no longer matches
  // selectRecord_, so SelectEnded ignores it and the window is not told that the new folder is
  // loaded too soon.
  selecting_ = nullptr;
  selectRecord_ = nullptr;
  // Success without a view: LoadFolderUrl released the old one already, so the folder shows an
  // empty list.
  if (folder->IsNoselect()) return eSUCCESS;
  // Offline, the local copies of a guarded account open only for its
  // password.
  if (MSG_Master* master = Master();
      master && master->HasStoredImapPassword(folder) && master->CheckLocalCachePassword(WindowContext(), folder) != 0)
    return static_cast<MsgStatus>(MsgErrFailure);
  ImapMailDB* db = folder->OpenImapSummary(true);
  if (!db) return static_cast<MsgStatus>(MsgErrFailure);
  MessageDBView* view = nullptr;
  auto status = static_cast<MsgStatus>(MessageDBView::OpenViewForDB(db, 0, &view, true));
  db->Close(true);
  if (!view) return status == eSUCCESS ? static_cast<MsgStatus>(MsgErrFailure) : status;
  view_ = view;
  view_->Subscribe(&listener_);
  // Work queued while offline reaches the server first; the playback
  // selects the folder when it is done.
  if (!NET_WorkingOffline() && folder->HasOfflineOps() && MSG_PlaybackOfflineImap(this, folder)) return eSUCCESS;
  // The first folder opened online may have to wait for the server's
  // switch to subscriptions; the summary is shown meanwhile.
  upgradeFolder_ = nullptr;
  if (MSG_Master* master = Master(); master && !NET_WorkingOffline()) {
    // The check that may start an upgrade is skipped while one is running. Either way the
    // selection is put off, and the rows already in the summary stay visible.
    if (master->ImapUpgradeRunning() ||
        master->CheckImapSubscriptionUpgrade(WindowContext(), false, this, folder->Host())) {
      // Only the pane the upgrade belongs to remembers the folder, because ImapUpgradeFinished
      // picks the postponed selection up from this field.
      if (master->ImapUpgradePane() == this) upgradeFolder_ = folder;
      master->ShowUpgradeProgress();
      return eSUCCESS;
    }
  }
  StartImapSelect(folder, selecting);
  return eSUCCESS;
}

void MSG_ThreadPane::ImapUpgradeFinished(int32_t status) {
  MSG_FolderInfo* folder = upgradeFolder_;
  // Cleared before the tests, so one postponed folder leads to at most one selection. A failed
  // upgrade, or another folder shown in the meantime, ends the matter here.
  upgradeFolder_ = nullptr;
  if (status < 0 || !folder || folder != folder_ || folder->FolderKind() != 1) return;
  bool selecting = false;
  StartImapSelect(static_cast<MSG_IMAPFolderInfoMail*>(folder), &selecting);
  if (!selecting) FE_NotifyPaneChange(this, true, 4, reinterpret_cast<uintptr_t>(folder));
}

void MSG_ThreadPane::StartImapSelect(MSG_IMAPFolderInfoMail* folder, bool* selecting) {
  char* url = folder->SelectUrl();
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  // When no record can be made, selecting keeps the false its caller set, and the caller then
  // sends notice 4 itself.
  if (!record) return;
  // The pane's own command, not an address from outside.
  record->internalLoad = 1;
  record->preExitRoutine = SelectEnded;
  // Both fields are set before the load starts, because the exit routine may run inside RunUrl and
  // compares its record with selectRecord_. Set afterwards, a quick end would be ignored and the
  // pane would wait for a selection that is already over.
  selecting_ = folder;
  selectRecord_ = record;
  if (RunUrl(record, true) < 0) {
    NET_ReleaseURLRecord(record);
    selecting_ = nullptr;
    selectRecord_ = nullptr;
    return;
  }
  // A load that ended before RunUrl returned has told the window already.
  *selecting = selecting_ == folder;
}

void MSG_ThreadPane::SelectEnded(URLRecord* record, int32_t, ViewContext*) {
  // The pane may have been closed while the load ran, so the pointer is looked up among the
  // existing panes before it is used, and the kind is checked before the cast to a thread pane.
  void* owner = record ? record->mailData : nullptr;
  if (!owner || !MSG_Pane::PaneExists(owner) || static_cast<MSG_Pane*>(owner)->PaneKind() != MSG_THREADPANE) return;
  auto* pane = static_cast<MSG_ThreadPane*>(owner);
  // A selection stopped by the next one (its start stops the window's
  // loads) ends while the pane already waits for the new one.
  if (record != pane->selectRecord_) return;
  // selecting_ may be null by now if ImapFolderUpToDate was already called for this selection;
  // then there is nothing left to tell.
  pane->selectRecord_ = nullptr;
  if (pane->selecting_) pane->ImapFolderUpToDate(pane->selecting_);
}

void MSG_ThreadPane::ImapFolderUpToDate(MSG_FolderInfo* folder) {
  // Told once per selection; another folder shown since then has had its
  // own notices.
  if (!folder || folder != selecting_) return;
  selecting_ = nullptr;
  if (folder != folder_) return;
  folder->RecountAndAnnounce();
  FE_NotifyPaneChange(this, true, 4, reinterpret_cast<uintptr_t>(folder));
}

MsgStatus MSG_ThreadPane::KeyOfMessageId(const char* messageId, MessageKey* key) {
  // The output is set before any test, so a caller sees kMsgKeyNone after every failure. eUNKNOWN
  // means there was nothing to search with, eID_NOT_FOUND that the open summary does not have the
  // message.
  if (key) *key = kMsgKeyNone;
  if (!view_ || !view_->Database() || !messageId || !key) return eUNKNOWN;
  *key = view_->Database()->KeyForMessageId(messageId);
  return *key == kMsgKeyNone ? eID_NOT_FOUND : eSUCCESS;
}

URLRecord* MSG_ThreadPane::MessageUrlRecord(MessageKey key) {
  if (!view_ || !view_->Database()) return nullptr;
  std::string url = LocalMessageUrl(folder_, view_->Database(), key);
  return url.empty() ? nullptr : NET_AllocURLRecord(url.c_str(), 0);
}

int32_t MSG_ThreadPane::LineCount() { return view_ ? view_->Size() : 0; }

void MSG_ThreadPane::ToggleLine(int32_t line, int32_t* countChange) {
  // Without a view the change is reported as 0, so the window's line count stays right.
  int32_t delta = 0;
  if (view_) view_->ToggleExpansion(line, &delta);
  if (countChange) *countChange = delta;
}

int32_t MSG_ThreadPane::ToggleDelta(int32_t line) { return view_ ? view_->ThreadCountAt(line) : 0; }

int32_t MSG_ThreadPane::FindLineOfKey(MessageKey key, bool expand) {
  return view_ ? view_->FindIndexForKey(key, expand) : -1;
}

MessageKey MSG_ThreadPane::KeyAtLine(int32_t line) { return view_ ? view_->KeyAt(line) : kMsgKeyNone; }

MsgStatus MSG_ThreadPane::NavigateFromKey(int32_t motion, MessageKey key, MessageKey* keyOut, int32_t* lineOut) {
  // Returns before the outputs are written, so without a view the caller's variables keep their
  // old values. With a view, a move that finds nothing hands back kMsgKeyNone and -1.
  if (!view_) return kNoView;
  int32_t row = view_->FindIndexForKey(key, true);
  int32_t threadRow = -1;
  MessageKey found = kMsgKeyNone;
  int32_t foundRow = -1;
  MsgError r = view_->Navigate(row, motion, &found, &foundRow, &threadRow, true);
  if (keyOut) *keyOut = found;
  if (lineOut) *lineOut = foundRow;
  return static_cast<MsgStatus>(r);
}

MsgStatus MSG_ThreadPane::Navigate(int32_t motion, int32_t startLine, MessageKey* key, int32_t* line,
                                   int32_t* threadLine, MSG_FolderInfo** folder) {
  return NavigateInView(view_, motion, startLine, key, line, threadLine, folder);
}

MsgStatus MSG_ThreadPane::QueryNavigation(int32_t motion, int32_t line, bool* enabled, const char** label) {
  return QueryNavigationInView(view_, motion, line, enabled, label);
}

bool MSG_ThreadPane::GetRows(int32_t first, int32_t count, MSG_MessageRow* rows) {
  if (!view_ || !view_->Database() || !rows) return false;
  // Here the view fills the whole block in one call, and a block that is only partly filled makes
  // the result false. The recipients path below goes row by row and returns true even when some
  // rows could not be read.
  if (!FolderShowsRecipients()) {
    int32_t filled = 0;
    view_->GetMessageLines(first, count, rows, &filled);
    return filled == count;
  }
  MessageDB* db = view_->Database();
  for (int32_t i = 0; i < count; ++i) {
    // Zeroed first, so a row the view cannot give stays blank instead of showing what the caller's
    // buffer held before.
    std::memset(&rows[i], 0, sizeof rows[i]);
    int32_t filled = 0;
    if (view_->GetMessageLines(first + i, 1, &rows[i], &filled) != 0) continue;
    NeoMessageHdr* h = db->HeaderForKey(rows[i].key);
    // The class is checked before the cast, as only mail headers have recipients to show; other
    // rows keep the author the view gave. A long list is cut to the size of the field, and a
    // missing one leaves it empty.
    if (h && h->classNumber() == MailMessageHdr::kClassID) {
      char* text = static_cast<MailMessageHdr*>(h)->RecipientsText(db->Database());
      std::snprintf(rows[i].author, sizeof rows[i].author, "%s", text ? text : "");
      std::free(text);
    }
    if (h) h->release();
  }
  return true;
}

int32_t MSG_ThreadPane::ThreadLevel(int32_t line) {
  // Rows have a depth only under the thread sort; under any other sort each row is at level 0.
  if (!view_ || view_->SortType() != viewsort::kThread) return 0;
  return view_->LevelAt(line);
}

MsgStatus MSG_ThreadPane::SwitchViewKind(uint32_t kind) {
  if (!view_ || !folder_) return eSUCCESS;
  MSG_FolderInfoMail* mail = folder_->AsMailFolder();
  if (!mail || !mail->Path()) return eSUCCESS;
  BeginCommandNotices();
  NoticeBegin(3, 0, 0);
  std::string url = std::string("mailbox:") + mail->Path();
  MessageDBView* next = nullptr;
  MsgError r = MessageDBView::OpenViewForUrl(url.c_str(), kind, &next, true);
  if (next) {
    MessageDBView* old = view_;
    // The old view announces the swap while the pane's listener is still subscribed to it, and it
    // is closed only after view_ points to the new one. If no new view was opened, the old one
    // stays in use.
    old->NotifyViewSwapped(next, 0);
    old->Unsubscribe(&listener_);
    view_ = next;
    old->Close();
    if (r == 0 || r == MsgErrListLater) view_->Subscribe(&listener_);
  }
  NoticeEnd(3, 0, 0);
  EndCommandNotices();
  return static_cast<MsgStatus>(r);
}

MsgStatus MSG_ThreadPane::MarkLines(int32_t command, const int32_t* lines, int32_t count) {
  // Needs an open view, which RunCommand has checked. The lines are turned into keys before
  // anything is marked, because a mark can change the rows and line numbers would then name other
  // messages. Lines out of range are skipped.
  MessageDB* db = view_->Database();
  std::vector<MessageKey> keys;
  for (int32_t i = 0; i < count; ++i)
    if (view_->IsValidIndex(lines[i])) keys.push_back(view_->KeyAt(lines[i]));
  MsgError last = 0;
  for (MessageKey key : keys) {
    switch (command) {
      case MSG_CMD_MarkMessagesRead: last = db->MarkRead(key, true, nullptr); break;
      case MSG_CMD_MarkMessagesUnread: last = db->MarkRead(key, false, nullptr); break;
      case MSG_CMD_ToggleMessageRead: {
        bool read = false;
        db->IsRead(key, &read);
        last = db->MarkRead(key, !read, nullptr);
        break;
      }
      case MSG_CMD_MarkMessages: last = db->MarkMarked(key, true, nullptr); break;
      case MSG_CMD_UnmarkMessages: last = db->MarkMarked(key, false, nullptr); break;
      default: break;
    }
  }
  db->Commit(false);
  // Must come after the marks are made: StoreFlagsOnServer reads the new states back from the
  // summary to decide what to send.
  if (folder_ && folder_->FolderKind() == 1) StoreFlagsOnServer(command, keys);
  return static_cast<MsgStatus>(last);
}

// An IMAP folder's messages are deleted on the server; the summary follows:
// under delete model 0 they stay, marked deleted, else they leave the list.
MsgStatus MSG_ThreadPane::DeleteOnServer(const std::vector<int32_t>& sorted) {
  // The cast relies on the caller having found folder kind 1. The server's part comes first, and
  // the summary is changed only once the request is started or recorded.
  auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(folder_);
  std::vector<uint32_t> keys;
  for (int32_t line : sorted)
    if (view_->IsValidIndex(line)) keys.push_back(view_->KeyAt(line));
  // A server that keeps deleted messages in its Trash gets them moved there.
  if (MSG_FolderInfo* trash = MSG_ImapTrashForDelete(folder_)) {
    XPUint32Array moved;
    for (uint32_t key : keys) moved.Append(key);
    // The third argument asks for a move; the template command passes false there for a plain
    // copy.
    return folder_->QueueCopyInto(trash, moved, true, this) ? eSUCCESS : eUNKNOWN;
  }
  if (MSG_ImapDeleteLacksTrash(folder_)) return eUNKNOWN;
  const bool offline = NET_WorkingOffline();
  if (offline) {
    // The server hears of it when the folder is played back.
    if (folder->RecordFlagChangesOffline(keys, 0x8, true) != 0) return eUNKNOWN;  // \Deleted
  } else {
    char* url = folder->DeleteMessagesUrl(keys);
    URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
    free(url);
    // Leaving here, or when the load does not start, means the summary is untouched and the
    // messages stay listed as they were.
    if (!record) return eUNKNOWN;
    record->internalLoad = 1;
    if (RunUrl(record, true) < 0) {
      NET_ReleaseURLRecord(record);
      return eUNKNOWN;
    }
  }
  const int32_t model = folder->Host() ? folder->Host()->DeleteModel() : 0;
  // An undo would talk to the server; offline deletes keep none.
  if (UndoManager* undo = offline ? nullptr : UndoHistory()) {
    XPUint32Array recorded;
    for (uint32_t key : keys) recorded.Append(key);
    // The undo keeps the key of the row after the last selected one. For rows 3, 5 and 6 that is
    // the key at row 7, or kUndoNoKey when the list ends at 6. It has to be read now, before the
    // deletions below shift the rows.
    const int32_t after = sorted.empty() ? -1 : sorted.back() + 1;
    const uint32_t next = view_->IsValidIndex(after) ? view_->KeyAt(after) : kUndoNoKey;
    undo->AddUndoObject(new IMAPDeleteMessagesUndoAction(this, folder_, keys.empty() ? kUndoNoKey : keys.front(), next,
                                                         recorded, model, false));
  }
  MessageDB* db = view_->Database();
  if (model == 0) {
    for (uint32_t key : keys) db->MarkImapDeleted(key, true, nullptr);
  } else {
    // Works from the last row up, so the indexes still to come stay right. With rows 3 and 5,
    // deleting 3 first would move the second message to row 4 and index 5 would hit its neighbour.
    for (size_t i = sorted.size(); i-- > 0;) view_->DeleteByIndex(sorted[i], true);
  }
  db->Commit(false);
  return eSUCCESS;
}

// The server keeps an IMAP folder's read and flagged states: each change
// goes to it as a flag command on the pane's loads.
void MSG_ThreadPane::StoreFlagsOnServer(int32_t command, const std::vector<MessageKey>& keys) {
  auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(folder_);
  MessageDB* db = view_->Database();
  std::vector<uint32_t> on, off;
  bool marking = command == MSG_CMD_MarkMessages || command == MSG_CMD_UnmarkMessages;
  if (!marking && command != MSG_CMD_MarkMessagesRead && command != MSG_CMD_MarkMessagesUnread &&
      command != MSG_CMD_ToggleMessageRead)
    return;
  // The command itself does not say what to send for a toggle, so each message's present state
  // decides. If a toggle made message 10 read and message 11 unread, 10 goes on the list that adds
  // the flag and 11 on the one that removes it.
  for (MessageKey key : keys) {
    bool set = false;
    if (marking) db->IsMarked(key, &set);
    else db->IsRead(key, &set);
    (set ? on : off).push_back(key);
  }
  const uint16_t flag = marking ? 0x4 : 0x1;  // \Flagged, \Seen
  if (NET_WorkingOffline()) {
    // Queued on the messages, played back when the program goes online.
    if (!on.empty()) folder->RecordFlagChangesOffline(on, flag, true);
    if (!off.empty()) folder->RecordFlagChangesOffline(off, flag, false);
    return;
  }
  for (bool add : {true, false}) {
    char* url = folder->ServerFlagsUrl(add ? on : off, flag, add);
    URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
    free(url);
    // A list for which no address or record can be made is passed over without stopping the other
    // one.
    if (!record) continue;
    record->internalLoad = 1;
    if (RunUrl(record, true) < 0) NET_ReleaseURLRecord(record);
  }
}

UndoMarkChangeListener::~UndoMarkChangeListener() {
  // The action exists only if some key was collected, so a command that changed nothing leaves no
  // empty step in the undo history. If the pane is gone or keeps no history, the action is
  // released here.
  if (!action_) return;
  UndoManager* undo = MSG_Pane::PaneExists(pane_) ? pane_->UndoHistory() : nullptr;
  if (undo) undo->AddUndoObject(action_);
  else action_->Release();
}

void UndoMarkChangeListener::KeyChanged(MessageKey key, uint32_t flags, ChangeListener*) {
  // For the mark-read command the mask is 0x1: flags of 0x5 give 1 and the key is collected, flags
  // of 0x4 give 0 and it is passed over. A command not listed has mask 0 and collects nothing.
  uint32_t mask = command_ == MSG_CMD_MarkMessagesRead || command_ == MSG_CMD_ToggleMessageRead ? 0x1u
                  : command_ == MSG_CMD_MarkMessagesUnread                                      ? ~0x1u
                  : command_ == MSG_CMD_MarkMessages                                            ? 0x4u
                  : command_ == MSG_CMD_UnmarkMessages                                          ? ~0x4u
                                                                                                : 0u;
  if (!(flags & mask)) return;
  if (!action_) action_ = NewMarkUndoAction(pane_, command_, folder_);
  action_->AddKey(key);
  changed_.push_back(key);
}

MsgStatus MSG_ThreadPane::MarkReadCollecting(int32_t command, const int32_t* lines, int32_t count) {
  MessageDB* db = view_->Database();
  MsgError status = 0;
  NoticeBegin(0, 0, 0);
  {
    // The collector listens beside the pane's own listener, just for the length of this change. It
    // is given the plain mark-read command for both callers, so marking a thread and marking the
    // whole folder are undone alike. The inner block makes its destructor file the undo before the
    // update ends.
    UndoMarkChangeListener collect(this, folder_, MSG_CMD_MarkMessagesRead);
    view_->Subscribe(&collect);
    if (command == MSG_CMD_MarkAllRead) {
      XPUint32Array keys;
      status = db->MarkAllRead(WindowContext(), &keys);
    } else {
      // Keys are gathered first, as marking a thread can move rows. Each key then has its whole
      // thread marked, which is why the collector is needed to learn which messages really
      // changed.
      std::vector<MessageKey> keys;
      for (int32_t line : SortedLines(lines, count))
        if (view_->IsValidIndex(line)) keys.push_back(view_->KeyAt(line));
      for (MessageKey key : keys)
        if (MsgError r = view_->SetThreadReadByKey(key, true); r != 0) status = r;
    }
    db->Commit(false);
    // The view must drop the collector before the block ends and destroys it.
    view_->Unsubscribe(&collect);
    // An IMAP folder's read marks are the server's to keep.
    if (folder_ && folder_->FolderKind() == 1) StoreFlagsOnServer(MSG_CMD_MarkMessagesRead, collect.Changed());
  }
  NoticeEnd(0, 0, 0);
  if (folder_) folder_->RecountAndAnnounce();
  return static_cast<MsgStatus>(status);
}

MsgStatus MSG_ThreadPane::ReplyOrForward(int32_t command, const int32_t* lines, int32_t count) {
  if (count != 1 || !lines) return eUNKNOWN;
  MessageKey key = KeyAtLine(lines[0]);
  if (key == kMsgKeyNone) return eUNKNOWN;
  // A message pane that already shows the message runs the command itself. The folder is compared
  // as well as the key, because a key names a message only within its own folder's summary.
  for (MSG_Pane* p = Master() ? FirstPane() : nullptr; p; p = p->NextPane())
    if (p->Master() == Master() && p->PaneKind() == MSG_MESSAGEPANE && p->ShownFolder() == folder_ &&
        static_cast<MSG_MessagePane*>(p)->ShownKey() == key)
      return p->RunCommand(command, nullptr, 0);
  // No window shows it: a hidden message pane loads it and runs the command.
  auto* hidden = new MSG_MessagePane(WindowContext(), Master());
  if (!hidden) return eOUT_OF_MEMORY;
  return hidden->ShowMessageForCommand(folder_, key, command);
}

MsgStatus MSG_ThreadPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  // Apart from new mail, which the default branch passes to the base class, a command without an
  // open view does nothing and reports success. The cases below therefore use view_ without
  // testing it.
  if (command != MSG_CMD_MailNew && (!view_ || !view_->Database())) return eSUCCESS;
  // The general forward command becomes a particular one by preference: 1 gives 56, 2 gives 57,
  // anything else 55. Of these, 55 and 56 go to ReplyOrForward, while 57 reaches the base class.
  if (command == 54) {
    int32_t mode = PrefInt("mail.forward_message_mode");
    command = mode == 1 ? 56 : mode == 2 ? 57 : 55;
  }
  BeginCommandNotices();
  bool lowered = false;
  // Ends the command bracket at most once. Cases whose work must run outside it, such as the view
  // switch with its own bracket, call this early; the call after the switch serves the others.
  auto lower = [&] {
    if (!lowered) EndCommandNotices();
    lowered = true;
  };
  MsgStatus status = eSUCCESS;
  switch (command) {
    case MSG_CMD_CompressFolder: status = folder_ ? CompactFolder(folder_) : eUNKNOWN; break;
    case 18:
      NoticeBegin(3, 0, 0);
      status = static_cast<MsgStatus>(view_->Sort(view_->SortType(), view_->SortOrder() == 1 ? 2 : 1));
      NoticeEnd(3, 0, 0);
      break;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28: {
      // Under this preference sorting by date becomes command 22, whose table row gives key 21.
      int32_t chosen = command == 19 && PrefBool("mailnews.sort_by_date_received") ? 22 : command;
      uint32_t key = kSorts[chosen - 19].key;
      if (chosen == 21 && FolderShowsRecipients()) key = viewsort::kRecipient;
      // Choosing the current sort again flips its order, and a new sort starts at order 1. With
      // the view on key 19 in order 1, command 20 gives order 2, and command 22 after that gives
      // key 21 in order 1.
      uint32_t order = key == view_->SortType() ? (view_->SortOrder() == 1 ? 2 : 1) : 1;
      NoticeBegin(3, 0, 0);
      status = static_cast<MsgStatus>(view_->Sort(key, order));
      NoticeEnd(3, 0, 0);
      break;
    }
    case 29:
    case 30:
    case 31:
    case 32:
    case 33: {
      // Command 30 keeps the current view type but flips bit 4 in the folder record, so it must go
      // on to reopen the same kind for the rows to follow. The other commands stop early when
      // their kind is already shown.
      uint32_t kind = command == 29 ? 1 : command == 31 ? 2 : command == 32 ? 5 : command == 33 ? 4 : view_->ViewType();
      if (command == 30) {
        NeoFolderInfo* info = view_->Database()->GetFolderInfoRecord();
        if (info) {
          if (info->TestFlags(4)) info->AndFlags(~4u);
          else info->OrFlags(4);
        }
      } else if (view_->ViewType() == kind) {
        break;
      }
      lower();
      status = SwitchViewKind(kind);
      break;
    }
    case MSG_CMD_DeleteMessage:
    case MSG_CMD_DeleteNoTrash:
    case MSG_CMD_MarkMessagesRead:
    case MSG_CMD_MarkMessagesUnread:
    case MSG_CMD_ToggleMessageRead:
    case MSG_CMD_MarkMessages:
    case MSG_CMD_UnmarkMessages: {
      std::vector<int32_t> sorted = SortedLines(lines, count);
      int32_t n = static_cast<int32_t>(sorted.size());
      if (command != MSG_CMD_DeleteMessage && command != MSG_CMD_DeleteNoTrash) {
        // Recorded ahead of the marks, while the line numbers still name the messages the user
        // selected. Deletions are left out; DeleteOnServer adds its own undo step.
        auto* action = NewMarkUndoAction(this, command, folder_);
        for (int32_t line : sorted) action->AddKey(KeyAtLine(line));
        UndoManager* undo = UndoHistory();
        if (undo) undo->AddUndoObject(action);
        else delete action;
      }
      lower();
      NoticeBegin(0, 0, 0);
      if ((command == MSG_CMD_DeleteMessage || command == MSG_CMD_DeleteNoTrash) && folder_->FolderKind() == 1) {
        status = DeleteOnServer(sorted);
      } else if (command == MSG_CMD_DeleteMessage || command == MSG_CMD_DeleteNoTrash) {
        MSG_FolderInfo* trash = FolderWithFlag(folderflag::kTrash);
        // Rows are deleted at once when the command asks for that, when the folder is itself the
        // Trash, or when there is no Trash. Otherwise the messages are queued as a move into it.
        // IMAP folders never get here, having gone to DeleteOnServer.
        bool now = command == MSG_CMD_DeleteNoTrash || (folder_->FlagWord() & folderflag::kTrash) || !trash;
        if (now) {
          for (int32_t i = n - 1; i >= 0; --i) view_->DeleteByIndex(sorted[static_cast<size_t>(i)], true);
          view_->Database()->Commit(false);
        } else {
          XPUint32Array keys;
          for (int32_t line : sorted)
            if (view_->IsValidIndex(line)) keys.Append(view_->KeyAt(line));
          status = folder_->QueueCopyInto(trash, keys, true, this) ? eSUCCESS : eUNKNOWN;
        }
      } else {
        status = MarkLines(command, sorted.data(), n);
      }
      NoticeEnd(0, 0, 0);
      break;
    }
    case MSG_CMD_MarkThreadRead:
    case MSG_CMD_MarkAllRead:
      lower();
      status = MarkReadCollecting(command, lines, count);
      break;
    case MSG_CMD_AddSender:
    case MSG_CMD_AddAll: {
      std::vector<int32_t> sorted = SortedLines(lines, count);
      lower();
      status = AddToAddressBook(command, sorted.data(), static_cast<int32_t>(sorted.size()), nullptr);
      break;
    }
    case MSG_CMD_PostNew:
      status = eUNKNOWN;  // composition is not reached from here yet
      break;
    case 49:
    case 50:
    case 52:
    case 53:
    case 55:
    case 56:
      lower();
      status = ReplyOrForward(command, lines, count);
      break;
    case 83: {
      MSG_FolderInfo* templates = FolderWithFlag(folderflag::kTemplates);
      // Without a templates folder the command does nothing and still returns success.
      if (!templates) break;
      XPUint32Array keys;
      for (int32_t line : SortedLines(lines, count))
        if (view_->IsValidIndex(line)) keys.Append(view_->KeyAt(line));
      status = folder_->QueueCopyInto(templates, keys, false, this) ? eSUCCESS : eUNKNOWN;
      break;
    }
    case 102:
    case 103:
      NoticeBegin(0, 0, 0);
      status = static_cast<MsgStatus>(command == 102 ? view_->ExpandAll() : view_->CollapseAll());
      NoticeEnd(0, 0, 0);
      break;
    default:
      lower();
      status = MSG_Pane::RunCommand(command, lines, count);
      break;
  }
  lower();
  return status;
}

MsgStatus MSG_ThreadPane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                            int32_t* checkState, const char** label, bool* secondFlag) {
  bool on = false;
  int32_t check = 0;
  const char* text = nullptr;
  bool selected = lines && count > 0;
  // True only for a selection that is not empty and whose lines are all in the view; a single
  // stale line number disables the command.
  auto validLines = [&] {
    if (!selected || !view_) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!view_->IsValidIndex(lines[i])) return false;
    return true;
  };
  // Sort commands are switched off while a command bracket is open, so a sort cannot be offered in
  // the middle of another command.
  bool deferred = CommandNoticeDepth() > 0;
  bool newsgroup = folder_ && folder_->FolderKind() == 2;
  switch (command) {
    case MSG_CMD_CompressFolder:
      on = folder_ && folder_->AsMailFolder() != nullptr;
      text = "Compact This Folder";
      break;
    case 18:
      on = !deferred;
      // In the check states, 1 marks the choice in force, 2 one that is not, and 0, the preset, a
      // command without such a state.
      check = view_ && view_->SortOrder() == 2 ? 1 : 2;
      text = "Ascending";
      break;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28: {
      uint32_t key = kSorts[command - 19].key;
      // Uses the same replacement key as RunCommand, or the check would never show in a folder
      // listed by recipients. The label remains "By Sender".
      if (command == 21 && FolderShowsRecipients()) key = viewsort::kRecipient;
      on = !deferred;
      check = view_ && view_->SortType() == key ? 1 : 2;
      text = kSorts[command - 19].label;
      break;
    }
    case 29:
    case 31:
    case 32:
    case 33: {
      uint32_t kind = command == 29 ? 1 : command == 31 ? 2 : command == 32 ? 5 : 4;
      on = true;
      check = view_ && view_->ViewType() == kind ? 1 : 2;
      text = command == 29   ? "All"
             : command == 31 ? "Threads with Unread"
             : command == 32 ? "Watched Threads with Unread"
                             : "New";
      break;
    }
    case 30: {
      // Offered only in the view of type 1, though the check still shows the bit stored in the
      // folder record under the other types.
      on = view_ && view_->ViewType() == 1;
      NeoFolderInfo* info = view_ && view_->Database() ? view_->Database()->GetFolderInfoRecord() : nullptr;
      check = info && info->TestFlags(4) ? 1 : 2;
      text = "Ignored Threads";
      break;
    }
    case MSG_CMD_DeleteMessage:
    case MSG_CMD_DeleteNoTrash: {
      MSG_FolderInfo* trash = FolderWithFlag(folderflag::kTrash);
      on = selected && (command == MSG_CMD_DeleteNoTrash || (trash && trash->HoldsCopyLock(nullptr)));
      text = count > 1 ? "Delete Selected Messages" : "Delete Message";
      break;
    }
    case MSG_CMD_AddSender:
    case MSG_CMD_AddAll:
      on = selected;
      text = command == MSG_CMD_AddSender ? "Sender" : "All";
      break;
    case MSG_CMD_PostNew:
      on = newsgroup;
      text = "New Newsgroup Message";
      break;
    case 49:
    case 50:
      on = newsgroup && count == 1 && validLines();
      text = command == 49 ? "to Newsgroup" : "to Sender and Newsgroup";
      break;
    case 52:
    case 53:
    case 56:
      on = count == 1 && validLines();
      text = command == 52 ? "to Sender Only" : command == 53 ? "to Sender and All Recipients" : "Forward Quoted";
      break;
    case 54:
    case 55:
      on = validLines();
      text = "Forward As Attachment";
      break;
    case MSG_CMD_ToggleMessageRead: on = selected; break;
    case MSG_CMD_MarkMessagesRead:
    case MSG_CMD_MarkMessagesUnread:
    case MSG_CMD_MarkMessages:
    case MSG_CMD_UnmarkMessages:
      // The base class is asked just for the label; the null outputs leave the enabled state to be
      // decided here.
      MSG_Pane::QueryCommandState(command, lines, count, nullptr, nullptr, &text, nullptr);
      on = selected;
      break;
    case MSG_CMD_MarkThreadRead:
      MSG_Pane::QueryCommandState(command, lines, count, nullptr, nullptr, &text, nullptr);
      on = validLines();
      break;
    case MSG_CMD_MarkAllRead:
      MSG_Pane::QueryCommandState(command, lines, count, nullptr, nullptr, &text, nullptr);
      on = view_ && view_->Database();
      break;
    case 83:
      on = validLines();
      text = "Template";
      break;
    case 102:
    case 103: on = view_ && view_->Size() > 0; break;
    // Returns straight away, so the tests below apply only to the commands this pane answers for
    // itself.
    default: return MSG_Pane::QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag);
  }
  if (!view_) on = false;
  // Inside an update the rows are in flux, so line numbers cannot be relied on and the commands
  // stay off until it ends.
  if (NoticeDepth() > 0) on = false;
  if (enabled) *enabled = on;
  if (checkState) *checkState = check;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return eSUCCESS;
}

namespace {
// Null and panes of any other kind both give null, so the functions below can return a plain
// default for them: kNoView, kMsgKeyNone, -1, false or 0.
MSG_ThreadPane* AsThreadPane(MSG_Pane* pane) {
  return pane && pane->PaneKind() == MSG_THREADPANE ? static_cast<MSG_ThreadPane*>(pane) : nullptr;
}
}  // namespace

bool msg_KeyForReferenceInWindow(ViewContext* context, const char* reference, uint32_t* key) {
  if (!context || !reference || !key) return false;
  // The context's thread pane is tried first, and a second search with kind 0 follows only if
  // there is none. The caller's key is written only when the message was found.
  MSG_Pane* pane = MSG_Pane::FindPane(context, MSG_THREADPANE, true);
  if (!pane) pane = MSG_Pane::FindPane(context, 0, true);
  MessageKey found = kMsgKeyNone;
  if (!pane || pane->KeyOfMessageId(reference, &found) != eSUCCESS || found == kMsgKeyNone) return false;
  *key = found;
  return true;
}

MSG_Pane* MSG_NewThreadPane(ViewContext* context, MSG_Master* master) { return new MSG_ThreadPane(context, master); }

int MSG_NavigateFromKey(MSG_Pane* pane, int32_t motion, MessageKey key, MessageKey* keyOut, int32_t* lineOut) {
  MSG_ThreadPane* thread = AsThreadPane(pane);
  return thread ? thread->NavigateFromKey(motion, key, keyOut, lineOut) : kNoView;
}

MessageKey MSG_KeyOfLine(MSG_Pane* pane, int32_t line) {
  MSG_ThreadPane* thread = AsThreadPane(pane);
  return thread ? thread->KeyAtLine(line) : kMsgKeyNone;
}

int32_t MSG_FindLineOfKey(MSG_Pane* pane, MessageKey key, bool expand) {
  MSG_ThreadPane* thread = AsThreadPane(pane);
  return thread ? thread->FindLineOfKey(key, expand) : -1;
}

bool MSG_GetThreadRows(MSG_Pane* pane, int32_t first, int32_t count, MSG_MessageRow* rows) {
  MSG_ThreadPane* thread = AsThreadPane(pane);
  return thread && thread->GetRows(first, count, rows);
}

int32_t MSG_GetThreadLevel(MSG_Pane* pane, int32_t line) {
  MSG_ThreadPane* thread = AsThreadPane(pane);
  return thread ? thread->ThreadLevel(line) : 0;
}
