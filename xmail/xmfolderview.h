// The folder window ("Message Center"): VOR_FolderView lists the mail
// master's folder tree (local mail, IMAP servers, news servers and their
// folders) in an outliner over a folder pane, and runs the folder commands;
// VOR_FolderFrame is the one window that shows it. A plain click waits
// 650 ms for a second click before it brings up or announces the folder.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>

#include "xframe/frame.h"
#include "xmail/xmdrag.h"
#include "xmail/xmlistview.h"

class MSG_FolderInfo;
class VOR_MNBanner;
class VOR_PopupMenu;
struct WindowChrome;
struct fe_DragState;

class VOR_FolderView : public VOR_MNListView, public VOR_MailDragSource {
 public:
  // Makes a folder pane over the mail master when none is given.
  VOR_FolderView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context,
                 MSG_Pane* pane);
  ~VOR_FolderView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  void onPaneChange(bool asynchronous, int32_t code, uintptr_t value) override;
  // A change of all lines (a folder moving to its sorted place among them)
  // keeps the selection on the same folders, through the outliner's row
  // keys; the line bookkeeping of the list views is for removed lines.
  void linesChanging(bool asynchronous, int32_t kind, int32_t first, int32_t count) override;
  void linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) override;
  // Called when the top component is realized; nothing to do yet.
  virtual void afterRealize() {}

  // Outlinable.
  void* rowKey(int row) override;
  int rowForKey(void* key) override;
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override;
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int column) override;
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override { acquired_ = nullptr; }
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData* expander) override;

  // The folder's line (its parents opened) becomes the only selected line.
  void selectFolder(MSG_FolderInfo* folder, bool updateChrome);
  // The folder of a line, or null.
  MSG_FolderInfo* folderAtLine(int32_t line) const;
  // The folder of the first selected line, or null.
  MSG_FolderInfo* firstSelectedFolder() const;
  bool clickPending() const { return clickTimer_ != 0; }
  // The context menu last shown, or null.
  VOR_PopupMenu* popupMenu() const { return popup_; }

  // Dragged folders: moved on a move drop when the target takes them.
  void dropOnFolder(MSG_FolderInfo* target, int operation) override;
  // A drag of the program's own over the list (phases of fe_DragCallback).
  void inProcessDrag(int phase, fe_DragState* drag, XEvent* event);
  // The line the drop feedback marks, or -1.
  int32_t dropLine() const { return dropLine_; }

  // Broadcast from the view with the folder a single click settled on.
  static const char* folderSelected;

 private:
  // Level 1 with the directory flag: a server's line, not a folder.
  bool isServerLine(int32_t line) const;
  bool keyedChange_ = false;
  void saveSelection();
  void restoreSelection();
  void afterCommand();
  void openSelected();
  void showPopup(VOR_CommandRequest* request);
  static void ClickTimeout(XtPointer closure, XtIntervalId*);
  static void AfterRealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  MSG_FolderInfo* acquired_ = nullptr;
  int32_t acquiredLine_ = -1;
  std::string cell_;
  VOR_PopupMenu* popup_ = nullptr;
  XtIntervalId clickTimer_ = 0;
  int32_t clickLine_ = -1;
  bool clickShift_ = false;
  int* savedSelection_ = nullptr;
  int savedCount_ = 0;
  int32_t dropLine_ = -1;
  bool dragIconSet_ = false;
};

class VOR_FolderFrame : public VOR_Frame {
 public:
  VOR_FolderFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_FolderFrame() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  // Shows the window and selects the folder.
  virtual void showFolder(MSG_FolderInfo* folder);
  // Shows the window with the line at index selected, or for 0 the first
  // Inbox (an alert when there is none).
  virtual void showInbox(int32_t index);
  virtual void onMailChrome() {}

  VOR_FolderView* folderView() const { return folderView_; }
  VOR_MNBanner* banner() const { return banner_; }

 private:
  VOR_FolderView* folderView_ = nullptr;
  VOR_MNBanner* banner_ = nullptr;
};

// The one folder window, or null.
VOR_FolderFrame* fe_FolderFrame();
// Make the window on first use; with a folder it is shown at that folder.
ViewContext* fe_OpenFolderWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder);
ViewContext* fe_OpenFolderWindowAtInbox(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome);
// At the first news server, or only shown when there is none.
ViewContext* fe_OpenNewsWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome);
