// The bookmark window: the bookmark tree in an outliner, its menus and the
// view callbacks the bookmark library draws, batches and opens through.
// One per process, made hidden when the first window's context is made, so
// that its context is the bookmark context of the menus and the glue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xframe/frame.h"
#include "xframe/outliner.h"
#include "xframe/view.h"
#include "xview/xvimage.h"

struct BMK_FindSpec;
struct BMK_Node;
struct WindowChrome;
class VOR_Dialog;
class VOR_BookmarkPropDialog;
class VOR_BookmarkWhatsNewDialog;
struct fe_DragState;

// What a row's icon shows (the Name column's picture).
enum VOR_BookmarkIcon {
  VOR_BmIconBookmark,
  VOR_BmIconChanged,
  VOR_BmIconNews,
  VOR_BmIconMail,
  VOR_BmIconFolderAlias,
  VOR_BmIconToolbarOpen,
  VOR_BmIconToolbarClosed,
  VOR_BmIconFolder,  // + 4 menu folder, + 2 new-bookmarks folder, + 1 collapsed
  VOR_BmIconCount = VOR_BmIconFolder + 8
};

class VOR_BookmarkView : public VOR_View, public VOR_Outlinable {
 public:
  VOR_BookmarkView(VOR_Component* top, Widget parent, ViewContext* context);
  ~VOR_BookmarkView() override;

  // Outlinable.
  void* rowKey(int) override { return nullptr; }
  int rowForKey(void*) override { return 0; }
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override;
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int column) override;
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override;
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData* expander) override;
  VOR_Outliner* outliner() override { return outliner_; }
  const char* cellTipText(int, int) override { return nullptr; }
  const char* cellDocText(int, int) override { return nullptr; }

  // Commands.
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  // What the bookmark library asks of the window (lines count from 1;
  // 0xFFFF as the last line: all).
  void refreshRows(int32_t first, int32_t last);
  void bookmarksChanged();
  void startBatch() { ++batchDepth_; }
  void endBatch();
  void setClipboard(const void* data, int32_t size);
  const void* clipboard(int32_t* size);
  void scrollIntoView(BMK_Node* entry);
  void editProperties();
  void showPropertiesOf(BMK_Node* entry);
  void entryGoingAway(BMK_Node* entry);
  void showFind(BMK_FindSpec* spec);
  void whatsNewStatus(const char* address, int32_t done, int32_t total, const char* timeLeft);
  void whatsNewDone(int32_t checked, int32_t reached, int32_t changed);
  // Renames through the library; the personal toolbar's folder setting
  // follows a rename of that folder.
  void renameEntry(BMK_Node* entry, const char* name);
  void dialogGone(VOR_Dialog* dialog);

  // The popup menu for the row (-1: outside the rows), placed at the event.
  void showPopup(XEvent* event, int row);
  Widget popup() const { return popup_; }
  // Addresses dropped on a row: into a folder the library would drop into,
  // else after the row's entry. False when no row is under the drop.
  bool dropAddresses(int row, bool lower, const std::vector<std::string>& addresses);
  // The program's own drags of rows and columns over the list.
  void inProcessDrag(int phase, fe_DragState* drag, XEvent* event);
  // The row's icon kind (the Name column).
  int rowIconKind(BMK_Node* entry);

  VOR_BookmarkPropDialog* propertiesDialog() const { return propDialog_; }
  VOR_BookmarkWhatsNewDialog* whatsNewDialog() const { return whatsNew_; }

  const char* sortCommand() const { return sortCommand_; }
  bool descending() const { return descending_; }

 private:
  BMK_Node* onlySelected();
  void fold(BMK_Node* folder);
  void sortBy(const char* command);
  void moveSelected(int32_t toLine);

  void runThroughFrame(const char* command, XEvent* event);
  static void PopupItem(Widget w, XtPointer closure, XtPointer);
  static void ButtonPressed(Widget, XtPointer closure, XEvent* event, Boolean*);

  VOR_Outliner* outliner_ = nullptr;
  Widget popup_ = nullptr;
  VOR_BookmarkPropDialog* propDialog_ = nullptr;
  VOR_BookmarkWhatsNewDialog* whatsNew_ = nullptr;
  fe_IconPixmaps icons_[VOR_BmIconCount] = {};
  Display* iconsDisplay_ = nullptr;
  const char* sortCommand_;
  bool descending_ = true;
  std::string clipboard_;
  bool hasClipboard_ = false;
  int batchDepth_ = 0;
  bool refreshPending_ = false;
  BMK_Node* acquired_ = nullptr;
  int acquiredDepth_ = 0;
  unsigned char* pipes_ = nullptr;
  int pipesRoom_ = 0;
  std::string text_;
};

class VOR_BookmarkFrame : public VOR_Frame {
 public:
  VOR_BookmarkFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_BookmarkFrame() override;
  VOR_BookmarkView* bookmarkView() const { return bookmarkView_; }
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;

 private:
  VOR_BookmarkView* bookmarkView_ = nullptr;
};

// Makes the window unless it exists.
void fe_CreateBookmarkWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome);
// Makes it when needed, shows it and answers its context.
ViewContext* fe_ShowBookmarkWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome);
// Null when there is no window.
ViewContext* fe_BookmarkWindowContext();
VOR_BookmarkFrame* fe_BookmarkWindow();
// Makes the window once per process under the parent of the context's
// top-level widget; frames call it while they make their contexts.
void fe_EnsureBookmarkWindow(ViewContext* context);
