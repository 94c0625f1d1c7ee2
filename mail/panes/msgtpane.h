// The thread pane: the message list of one folder. Its lines are the rows
// of a sorted, possibly threaded message view over the folder's summary; it
// opens folders, runs the list's commands (sort, view kind, marking,
// deleting, expanding) and answers their state for menus, and hands line
// records to the window. Message windows find the message of a line here.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/panes/msglpane.h"
#include "mail/panes/msgplistener.h"
#include "mail/store/msghdr.h"

class MSG_IMAPFolderInfoMail;
class MSG_FolderInfoNews;
class MessageDBView;

class ThreadPaneListener : public PaneListener {
 public:
  explicit ThreadPaneListener(MSG_Pane* pane) : PaneListener(pane) {}
  ~ThreadPaneListener() override = default;
};

// The thread pane's line record for the window.
using MSG_MessageRow = MessageLine;

class MarkMessageUndoAction;
class MSG_FolderInfo;

// Collects, while a command marks messages without a list of lines, the
// keys whose flags it changed; going away it hands the undo entry it built
// (if any) to the pane's undo history.
class UndoMarkChangeListener : public ChangeListener {
 public:
  UndoMarkChangeListener(MSG_Pane* pane, MSG_FolderInfo* folder, int32_t command)
      : pane_(pane), folder_(folder), command_(command) {}
  ~UndoMarkChangeListener() override;
  UndoMarkChangeListener(const UndoMarkChangeListener&) = delete;
  UndoMarkChangeListener& operator=(const UndoMarkChangeListener&) = delete;
  void KeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator) override;
  // The keys the command changed so far, in the order it changed them.
  const std::vector<MessageKey>& Changed() const { return changed_; }

 private:
  MSG_Pane* pane_;
  MSG_FolderInfo* folder_;
  int32_t command_;
  MarkMessageUndoAction* action_ = nullptr;
  std::vector<MessageKey> changed_;
};

class MSG_ThreadPane : public MSG_LinedPane {
 public:
  MSG_ThreadPane(ViewContext* context, MSG_Master* master);
  ~MSG_ThreadPane() override;

  int32_t PaneKind() override { return MSG_THREADPANE; }
  void* MessageView() override { return view_; }
  // Takes the caller's reference to the view; the old one is released.
  void SetMessageView(void* view) override;
  MessageDBView* View() const { return view_; }
  MSG_FolderInfo* ShownFolder() override { return folder_; }
  void SetShownFolder(MSG_FolderInfo* folder) override { folder_ = folder; }
  MsgStatus LoadFolder(MSG_FolderInfo* folder, int32_t) override { return LoadFolderUrl(folder, nullptr); }
  // The URL (null: the folder's own) names what to open.
  MsgStatus LoadFolderUrl(MSG_FolderInfo* folder, const char* url);
  void NoticeBegin(int32_t code, int32_t first, int32_t count) override;
  void NoticeEnd(int32_t code, int32_t first, int32_t count) override;

  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  MsgStatus Navigate(int32_t motion, int32_t startLine, MessageKey* key, int32_t* line, int32_t* threadLine,
                     MSG_FolderInfo** folder) override;
  MsgStatus QueryNavigation(int32_t motion, int32_t line, bool* enabled, const char** label) override;

  void ToggleLine(int32_t line, int32_t* countChange) override;
  int32_t ToggleDelta(int32_t line) override;
  int32_t LineCount() override;
  MsgStatus KeyOfMessageId(const char* messageId, MessageKey* key) override;
  // A new record (load method 0) for the shown local folder's message of
  // the key ("mailbox:PATH?id=ID&number=KEY"), kMsgKeyNone giving the
  // folder's own; null without a folder, view, database or such message.
  URLRecord* MessageUrlRecord(MessageKey key) override;
  int32_t LineOfKey(MessageKey key) override { return FindLineOfKey(key, false); }
  // The row of the key, opening its collapsed thread when asked; -1 when
  // not shown or without a view.
  int32_t FindLineOfKey(MessageKey key, bool expand);
  // -1 (kMsgKeyNone) without a view or out of range.
  virtual MessageKey KeyAtLine(int32_t line);
  // The view's navigation from a message key; 0xff00ffe1 without a view.
  virtual MsgStatus NavigateFromKey(int32_t motion, MessageKey key, MessageKey* keyOut, int32_t* lineOut);
  // Records for count rows from first; true when all were filled.
  bool GetRows(int32_t first, int32_t count, MSG_MessageRow* rows);
  // The thread level of the row; 0 outside the thread sort or on failure.
  int32_t ThreadLevel(int32_t line);
  ThreadPaneListener* Listener() { return &listener_; }
  // The subscription upgrade this pane waited for has ended: with a status
  // of 0 or more the IMAP folder it put off is selected now, else dropped.
  void ImapUpgradeFinished(int32_t status);
  // Asks the group's server for the headers the summary lacks.
  MsgStatus FetchNewArticles();

 private:
  // The selection of the IMAP folder (after playback and upgrade checks).
  void StartImapSelect(MSG_IMAPFolderInfoMail* folder, bool* selecting);
  // eSUCCESS with *selecting set when the server's selection was started:
  // its end (SelectEnded) tells the window that the folder is loaded.
  MsgStatus LoadImapFolder(MSG_IMAPFolderInfoMail* folder, bool* selecting);
  MsgStatus LoadNewsgroup(MSG_FolderInfoNews* group);
  static void SelectEnded(URLRecord* record, int32_t status, ViewContext* context);
  // The selection's load has ended, its new headers are in: the window
  // hears that the folder is loaded. Not before: the window then shows a
  // message in the same context, and a load started there stops the
  // context's other loads, the selection with them.
  void ImapFolderUpToDate(MSG_FolderInfo* folder);
  void StoreFlagsOnServer(int32_t command, const std::vector<MessageKey>& keys);
  MsgStatus DeleteOnServer(const std::vector<int32_t>& sorted);
  void CloseFolder();
  void ReleaseView();
  bool FolderShowsRecipients();
  MsgStatus SwitchViewKind(uint32_t kind);
  MsgStatus MarkLines(int32_t command, const int32_t* lines, int32_t count);
  // Commands 70 (the lines' threads) and 71 (every message) mark read,
  // recording one undo entry of what changed.
  MsgStatus MarkReadCollecting(int32_t command, const int32_t* lines, int32_t count);
  MsgStatus ReplyOrForward(int32_t command, const int32_t* lines, int32_t count);

  ThreadPaneListener listener_;
  MSG_FolderInfo* folder_ = nullptr;
  // The IMAP folder whose selection is running, until it ends.
  MSG_FolderInfo* selecting_ = nullptr;
  URLRecord* selectRecord_ = nullptr;  // its load, compared only
  // The IMAP folder whose selection waits for the subscription upgrade.
  MSG_FolderInfo* upgradeFolder_ = nullptr;
  MessageDBView* view_ = nullptr;
  int32_t updateDepth_ = 0;
  int8_t showsRecipients_ = -1;  // not yet known
};
