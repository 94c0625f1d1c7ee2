// The folder pane: the model of a mail window's folder list, one line per
// visible node of the master's folder tree in display order, each with a
// flag byte whose bit 0x10 closes it (its subfolders are not shown). It
// follows the tree's change notices and runs the folder-list commands:
// get new mail, new folder, rename, delete (into the Trash or for good),
// moves with their checks, message counts, the account page, undo and
// redo. IMAP folders are renamed, deleted and moved by the server, through
// loads on the pane's queue; the tree follows the server's answers.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "mail/folders/msgundo.h"
#include "mail/panes/msglpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/msgruletrack.h"

class MSG_IMAPFolderInfoMail;

class MSG_FolderPane : public MSG_LinedPane {
 public:
  static constexpr uint8_t kClosedLine = 0x10;

  MSG_FolderPane(ViewContext* context, MSG_Master* master) : MSG_LinedPane(context, master) {}
  ~MSG_FolderPane() override;
  int32_t PaneKind() override { return MSG_FOLDERPANE; }

  void BuildLines();
  void ToggleLine(int32_t line, int32_t* countChange) override;
  int32_t ToggleDelta(int32_t line) override;
  int32_t LineCount() override { return static_cast<int32_t>(lines_.size()); }
  MSG_FolderInfo* FolderAtLine(int32_t line);
  // -1 when not shown; with openAncestors the closed ancestors are opened
  // first.
  int32_t LineOfFolder(MSG_FolderInfo* folder, bool openAncestors);
  uint8_t LineFlags(int32_t line) const { return flags_[line]; }

  void FolderInserted(MSG_FolderInfo* folder, MSG_Pane* instigator) override;
  void FolderRemoved(MSG_FolderInfo* folder) override;
  // The folder's line is drawn again (its counts or name changed), moved
  // first to its sorted place when its parent's order changed, then the
  // window hears of the folder.
  void FolderUpdated(MSG_FolderInfo* folder) override;
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  // Renames a local folder (an undo entry recorded unless an undo runs)
  // and rebuilds the lines, or queues an IMAP folder's rename on the
  // server. -1 when a pane shows one of its subfolders (an alert says
  // which); eNO_SUCH_FOLDER for a name its parent already has, one holding
  // "/" or, for IMAP, the server's delimiter (alerted); without a name one
  // is asked (a cancelled prompt changes nothing); eUNKNOWN without a
  // folder, when no prompt can be shown, or for other folders.
  MsgStatus RenameFolder(MSG_FolderInfo* folder, const char* name);
  // The server renames the folder; an undo entry renames it back. With a
  // tracker that watched the folder, its rules follow once the server has
  // renamed it (and stay as they are when it did not).
  MsgStatus RenameImapFolder(MSG_FolderInfo* folder, const char* name,
                             std::unique_ptr<MSG_RuleTracker> tracker = nullptr);
  // The server renamed or moved a mailbox: a rule tracker waiting for that
  // answer applies its decisions with the folder's new path.
  static void ImapMailboxRenamed(MSG_Master* master, const char* host, const char* oldName, const char* newName);
  // Each IMAP line's folder asks its server for its counts; newsgroups
  // (a server line: all its groups) are marked and their server asked for
  // theirs. eUNKNOWN when nothing was asked.
  MsgStatus UpdateCounts(const int32_t* lines, int32_t count);
  // Asks a group's name and subscribes to it on the default news server;
  // eUNKNOWN for a name that is no group (or no server), nothing when
  // cancelled.
  MsgStatus AddNewsgroup();
  // Every IMAP server line marked for it lists its folders again.
  void DiscoverMarkedServers();
  // One tick of the count walk: the first line whose local folder or
  // newsgroup has no counts yet reads them from its summary, and the walk
  // goes on while one was found.
  void CountNextFolder();
  // A 1 ms timer for the count walk, unless one is pending or every line
  // has its counts.
  void StartCountTimer();
  // A composition to the selected newsgroups, all of one news server, from
  // the first selected newsgroup on (-469 for groups of two servers); with
  // no newsgroup among them its newsgroups are empty; without lines a new
  // message.
  MsgStatus ComposeToSelectedGroups(const int32_t* lines, int32_t count);
  // Asks a name for a new folder under the line's folder and has the
  // master make it; a cancelled prompt makes nothing (eSUCCESS).
  MsgStatus NewFolder(int32_t line);
  // Repeats the titled prompt until the name is free under the parent and
  // makes no file outside its directory; null when cancelled (new string).
  char* AskFolderName(MSG_FolderInfo* parent, const char* title, MSG_FolderInfo* defaultFolder);
  // Deletes the folders of the lines (one inside another selected folder
  // goes with it): into the local Trash, or for good when forced or already
  // there; newsgroups are unsubscribed.
  MsgStatus DeleteFolders(const int32_t* lines, int32_t count, bool forced);
  MsgStatus DeleteFolderList(const std::vector<MSG_FolderInfo*>& folders, bool forced);
  MsgStatus DeleteForGood(MSG_FolderInfo* folder);
  // 0 allowed, -1 refused silently, else the message to show.
  int32_t CheckMove(MSG_FolderInfo* folder, MSG_FolderInfo* oldParent, MSG_FolderInfo* destination);
  // CheckMove with its message shown, and the question for a special folder.
  int32_t ConfirmMove(MSG_FolderInfo* folder, MSG_FolderInfo* destination);
  // The drag test of the lines' folders onto a destination: 0 when every
  // one may move there, else the first refusal of CheckMove.
  int32_t DropStatus(const int32_t* lines, int32_t count, MSG_FolderInfo* destination);
  MsgStatus MoveFoldersOfLines(const int32_t* lines, int32_t count, MSG_FolderInfo* destination, bool notify);
  MsgStatus MoveFolders(const std::vector<MSG_FolderInfo*>& folders, MSG_FolderInfo* destination, bool notify);
  // A local folder goes under the destination with its files; an undo
  // entry is recorded unless an undo runs.
  MsgStatus MoveLocalFolder(MSG_FolderInfo* folder, MSG_FolderInfo* destination);
  // The undo of a move: the destination takes the folder back and this
  // pane's lines follow.
  MsgStatus ReAddFolder(MSG_FolderInfo* folder, MSG_FolderInfo* destination);
  // Exit routine of the pane's folder-command loads: the window hears the
  // folder list changed. The same when such a load is interrupted.
  static void FolderUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  static void FolderUrlInterrupted(MSG_UrlQueue* queue, URLRecord* record, int32_t status, ViewContext* context);

 private:
  void VisibleDescendants(MSG_FolderInfo* folder, std::vector<MSG_FolderInfo*>* out);
  void InsertLines(int32_t at, const std::vector<MSG_FolderInfo*>& folders);
  void RemoveLines(int32_t at, int32_t count);
  // The folder's line and its visible descendants' go in under its parent
  // at its place among its siblings; false when it has a line already or
  // is not listed.
  bool InsertFolderLines(MSG_FolderInfo* folder);
  // Its parent's children no longer show in their order.
  bool OutOfPlace(MSG_FolderInfo* folder);
  void RebuildLines();
  void QueueListChangedNotice();
  int TransferFolder(MSG_FolderInfo* folder, MSG_FolderInfo* oldParent, MSG_FolderInfo* destination);
  MsgStatus RenameLocalFolder(MSG_FolderInfo* folder, const char* name);
  bool AllMail(const int32_t* lines, int32_t count);
  // Every line given, and each a newsgroup.
  bool AllNews(const int32_t* lines, int32_t count);
  // The folder's line and its visible descendants' go, with one notice.
  void RemoveFolderLines(MSG_FolderInfo* folder);
  static bool Listed(MSG_FolderInfo* folder);
  // The IMAP command (taken, null refused) on the pane's queue, with the
  // interrupt notice; false when it was not queued.
  bool QueueImapFolderCommand(char* url, NetExitRoutine exit, URLRecord** queued = nullptr);
  // The command with a tracker that waits for the server's answer about
  // the folder (null: no tracker); false when it was not queued.
  bool QueueTrackedImapCommand(char* url, MSG_IMAPFolderInfoMail* folder, std::unique_ptr<MSG_RuleTracker> tracker);
  static void TrackedUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  MsgStatus DeleteImapFolder(MSG_FolderInfo* folder, bool forced, bool* confirmed, bool* stop);
  // A news or IMAP server line: asked, then the server and its folders go.
  MsgStatus DeleteServer(MSG_FolderInfo* folder, MSG_NewsHost* news);
  MsgStatus LoadNewsHostUrl(MSG_NewsHost* host);
  static void NewsHostUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  // After a load of this pane ended well: the first server line opened for
  // a new-groups check and not yet checked asks its server, one per call.
  void NextNewGroupsCheck(int32_t status);
  MsgStatus ListNewGroups(MSG_NewsHost* host);
  static void NewGroupsUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  // The host, when the master still has it.
  MSG_NewsHost* LiveNewsHost(MSG_NewsHost* host);
  // With a tracker, as for a rename: it waits for the server's answer.
  MsgStatus MoveImapFolder(MSG_FolderInfo* folder, MSG_FolderInfo* destination,
                           std::unique_ptr<MSG_RuleTracker> tracker = nullptr);
  int32_t FirstUncountedLine();
  // After a line opened or closed: an opened IMAP folder the server has
  // not listed the children of, or server node, is listed; closing a
  // container or server line stops the window's loads. An opened news
  // server line refreshes its counts and then checks for new groups.
  void LineToggled(MSG_FolderInfo* folder, bool closed);
  bool deletingToTrash_ = false;  // a move that is a delete asks about its rules as one
  bool Ask(const char* text);
  MSG_FolderInfo* LocalTrash();

  std::vector<MSG_FolderInfo*> lines_;
  std::vector<uint8_t> flags_;
  uint32_t countTimer_ = 0;
  std::set<MSG_FolderInfo*> uncountable_;  // the count walk found no counts for them
  // Servers whose line was opened for a new-groups check, and those asked.
  std::set<MSG_NewsHost*> newGroupsWanted_, newGroupsChecked_;
  MSG_NewsHost* listingHost_ = nullptr;  // whose new-groups listing runs
  uint32_t listingTime_ = 0;             // when it was asked
  bool revealing_ = false;               // opening lines to show a folder
};

// Undoing a folder rename gives the old name back; redoing the new one.
class RenameFolderUndoAction : public UndoAction {
 public:
  RenameFolderUndoAction(MSG_FolderPane* pane, MSG_FolderInfo* folder, const char* oldName, const char* newName);
  ~RenameFolderUndoAction() override;
  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == folder_; }

 private:
  MSG_FolderPane* pane_;
  MSG_FolderInfo* folder_;
  char* oldName_;
  char* newName_;
};

// Undoing a folder move puts it back under its old parent; redoing under
// the new one.
class MoveFolderUndoAction : public UndoAction {
 public:
  MoveFolderUndoAction(MSG_FolderPane* pane, MSG_FolderInfo* oldParent, MSG_FolderInfo* folder,
                       MSG_FolderInfo* newParent)
      : pane_(pane), oldParent_(oldParent), folder_(folder), newParent_(newParent) {}
  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override {
    return folder == oldParent_ || folder == folder_ || folder == newParent_;
  }

 private:
  MSG_FolderPane* pane_;
  MSG_FolderInfo* oldParent_;
  MSG_FolderInfo* folder_;
  MSG_FolderInfo* newParent_;
};
