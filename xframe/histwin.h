// The history window: the global history in a six-column outliner that
// sorts by any column, opens, bookmarks and saves its rows. One per process,
// hidden rather than destroyed when closed. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "xframe/frame.h"
#include "xframe/outliner.h"
#include "xframe/view.h"
#include "xview/xvimage.h"

struct GH_Notice;
struct GH_ViewList;
struct GH_ViewFilter;
struct WindowChrome;

// One history row as the window shows it (a copy: the store's record is
// overwritten by the next read).
struct VOR_HistoryRow {
  std::string address;
  time_t lastVisit = 0;
  time_t firstVisit = 0;
  int32_t visitCount = 0;
  std::string title;
};

class VOR_HistoryView : public VOR_View, public VOR_Outlinable {
 public:
  VOR_HistoryView(VOR_Component* top, Widget parent, ViewContext* context);
  ~VOR_HistoryView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char*, void*, VOR_CommandRequest*) override { return nullptr; }
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  // The record of row i (descending order counted in), false for none.
  bool rowRecord(int row, VOR_HistoryRow* out);

  void* rowKey(int row) override;
  int rowForKey(void*) override { return 0; }
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override;
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool*, bool*, int*, unsigned char**) override {}
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int column) override;
  void releaseRow() override {}
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData*) override {}
  VOR_Outliner* outliner() override { return outliner_; }
  const char* cellTipText(int, int) override { return nullptr; }
  const char* cellDocText(int, int) override { return nullptr; }

  void refresh();
  void sort(int column, bool descending);
  // The program's own drags over the list: the row under the pointer is
  // boxed; a dragged heading moves its column.
  void inProcessDrag(int phase, fe_DragState* drag, XEvent* event);
  int sortColumn() const { return sortColumn_; }
  bool descending() const { return descending_; }
  int rowCount() const { return rowCount_; }

 private:
  void saveSelection();
  void restoreSelection();
  int onlySelectedRow();
  static void Changed(GH_Notice* notice);
  static void RefreshTimer(XtPointer closure, XtIntervalId*);

  GH_ViewList* historyCursor_ = nullptr;
  int rowCount_ = 0;
  bool refreshPending_ = false;
  XtIntervalId refreshTimer_ = 0;
  int sortColumn_ = 3;
  bool descending_ = false;
  const GH_ViewFilter* filter_ = nullptr;
  VOR_HistoryRow currentRow_;
  bool haveRow_ = false;
  VOR_Outliner* outliner_ = nullptr;
  std::vector<std::string> savedSelection_;
  std::string cell_;
};

class VOR_HistoryFrame : public VOR_Frame {
 public:
  VOR_HistoryFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_HistoryFrame() override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  VOR_HistoryView* historyView() const { return historyView_; }

 private:
  VOR_HistoryView* historyView_ = nullptr;
};

// A cell's text as the list shows it: at most 1,023 bytes, never cutting a
// UTF-8 character.
void VOR_HistoryCellCopy(std::string* out, const char* text);

// Makes the history window on first use and shows it; its context, or null
// while the profile's databases are locked out.
ViewContext* fe_ShowHistory(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
// The window, or null before its first showing.
VOR_HistoryFrame* fe_HistoryFrame();
