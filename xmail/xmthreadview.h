// The message list: the lines of a thread pane (one folder or newsgroup)
// in an outliner, with a message view below it that shows the displayed
// message. Clicks select, sort, open and close threads and toggle read and
// flag marks; the view keeps the displayed message on the right line while
// the pane changes its lines and picks the next one when it is deleted; it
// collapses and expands the message view, remembering that per folder.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "mail/store/msgchange.h"
#include "mail/store/msghdr.h"
#include "xmail/xmdrag.h"
#include "xmail/xmlistview.h"

class MSG_FolderInfo;
class VOR_MsgView;
class VOR_PopupMenu;

// Which message icon a line shows: 0 drafts, 1 templates, 2..5 the local
// set, 6..9 the IMAP set, 10..12 the marked icons.
int fe_MessageIcon(uint32_t folderFlags, uint32_t lineFlags);
// The outline indicator's icon: -1 none; else 2 × pair + (collapsed ? 1 :
// 0), pairs 0 ignored, 1 watched, 2 new messages, 3 plain thread.
int fe_ThreadIcon(uint32_t lineFlags, int children, int newChildren);
// Whether a line is drawn bold.
bool fe_MessageLineBold(uint32_t lineFlags, int newChildren);
// The tree bytes of line `line` among lines of the levels given: two bytes
// a depth from 0 to the line's level, the first whether a line of that
// depth follows below before one of a lower depth.
std::vector<unsigned char> fe_ThreadPipes(const std::vector<int>& levels, int line);
// The line to show after a deletion: the last recorded line lowered by one
// for each earlier recorded line below it, clamped to the last line; -1
// when none remains.
int32_t fe_LineAfterDeletion(const std::vector<int32_t>& recorded, int32_t lineCount);

class VOR_ThreadView : public VOR_MNListView, public VOR_MailDragSource {
 public:
  VOR_ThreadView(VOR_Component* top, Widget parent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane);
  ~VOR_ThreadView() override;

  const char* className() override { return "VOR_ThreadView::className"; }
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  void onPaneChange(bool asynchronous, int32_t code, uintptr_t value) override;
  void linesChanging(bool asynchronous, int32_t kind, int32_t first, int32_t count) override;
  void linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) override;

  // Outlinable.
  void* rowKey(int row) override;
  int rowForKey(void* key) override;
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override;
  fe_IconPixmaps* columnHeaderIcon(int column) override;
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int column) override;
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override;
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData* expander) override;
  const char* cellTipText(int row, int column) override;

  virtual void onConnectionsDone();
  virtual void onStartGetMail();
  virtual void onDoneGetMail();
  virtual void onSpacebarAtBottom();
  virtual void onMessageShown(MessageKey key);
  virtual void onMessageDeleted(int32_t line);

  // The selected lines dropped on a folder: moved or copied as the target
  // takes them, or the refusal in the window's status line.
  void dropOnFolder(MSG_FolderInfo* target, int operation) override;
  // The names of the context menu last built ("--" for separators).
  const std::vector<const char*>& popupItems() const { return popupNames_; }
  VOR_PopupMenu* popupMenu() const { return popupMenu_; }

  void loadFolder(MSG_FolderInfo* folder);
  // Line -1 keeps the displayed message.
  void showLine(int32_t line);
  void toggleMessagePane();
  // Picks the message to show once the displayed one was deleted.
  void afterDeletion();
  void stepPastKeptDeletions(const std::vector<int32_t>& lines, MessageKey shown);
  void setPendingGetMail(bool on) { getMailOnLoad_ = on; }
  // A folder load started here has not ended yet (a local folder with a
  // good summary ends inside loadFolder).
  bool folderLoading() const { return loadHold_ > 0; }
  void setSelectOnLoad(MessageKey key) { setPendingAction(4, static_cast<int32_t>(key)); }
  void setPendingAction(int action, int32_t value) {
    pendingAction_ = action;
    pendingValue_ = value;
  }
  void setWaitingMessageView(VOR_MsgView* view) { waitingView_ = view; }
  VOR_MsgView* waitingMessageView() const { return waitingView_; }

  MSG_FolderInfo* shownFolder() const { return shownFolder_; }
  VOR_MsgView* messageView() const { return messageView_; }
  int32_t displayedLine() const { return displayedLine_; }
  MessageKey displayedKey() const { return displayedKey_; }
  bool messagePaneShown() const { return messagePaneShown_; }
  int pendingAction() const { return pendingAction_; }
  const std::string& arrowLabel() const { return arrowText_; }
  bool threadedHeading() const { return threadedHeading_; }
  // Runs a command by name as a button would, when it is enabled.
  bool runIfEnabled(const char* name);

  static const char* messageDeleted;

 private:
  void runPendingAction();
  // After Undo or Redo: the message the step brought back is selected and
  // shown, in its folder.
  void selectUndoneMessage();
  void updateSortIndicator();
  // Whether every selected line is read (and one is selected).
  bool selectionRead();
  void setArrowLabel(int32_t line);
  void selectedLines(std::vector<int32_t>* lines);
  void openMessageWindow(int32_t line, bool reuse);
  bool isMessagePaneCommand(const char* command);
  bool rowOf(int32_t line, MessageLine* out);
  void showPopup(VOR_CommandRequest* request);
  void setDragSource();
  static void ArrowActivated(Widget, XtPointer closure, XtPointer);
  static void RevealTimer(XtPointer closure, XtIntervalId*);
  static void DeletedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void SpaceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ShownHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void ConnectionsHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void StartMailHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void DoneMailHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  Widget paned_ = nullptr;
  Widget arrowForm_ = nullptr;
  Widget arrow_ = nullptr;
  Widget arrowLabel_ = nullptr;
  std::string arrowText_;
  VOR_MsgView* messageView_ = nullptr;
  VOR_MsgView* waitingView_ = nullptr;
  MSG_FolderInfo* shownFolder_ = nullptr;
  int32_t displayedLine_ = -1;
  MessageKey displayedKey_ = kMsgKeyNone;
  bool messagePaneShown_ = true;
  int pendingAction_ = 0;
  bool linePicked_ = false;  // a line clicked since the folder began to load
  int32_t pendingValue_ = 0;
  bool getMailOnLoad_ = false;
  int32_t changedLine_ = -1;
  int32_t insertionStart_ = -1;
  int32_t insertionCount_ = 0;
  int32_t insertionAsked_ = 0;
  std::vector<int32_t> deletedLines_;
  int loadHold_ = 0;
  bool draftsFolder_ = false;
  bool templatesFolder_ = false;
  bool threadedHeading_ = false;
  XtIntervalId revealTimer_ = 0;
  int32_t revealLine_ = -1;
  VOR_PopupMenu* popupMenu_ = nullptr;
  std::vector<const char*> popupNames_;
  bool dragIconSet_ = false;
  // The acquired row.
  int32_t row_ = -1;
  MessageLine line_{};
  std::vector<unsigned char> pipes_;
  char text_[1024];
  char shortText_[100];
};
