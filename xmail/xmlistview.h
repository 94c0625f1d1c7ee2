// VOR_MNListView: a mail view that shows a lined pane in an outliner. It
// answers commands over the selected lines and keeps the selection on the
// right lines while the pane inserts, deletes and changes lines: the pane
// announces each change before and after (FE_ListChangeStarting and
// FE_ListChangeFinished), the view hears both before the outliner, and the
// selection is settled once, when the outermost change finishes. The
// outliner itself keeps the selected rows by their keys (rowKey and
// rowForKey of the subclass); the view moves the selection off deleted
// lines.
#pragma once

#include <cstdint>

#include "xframe/outliner.h"
#include "xmail/xmview.h"

class VOR_MNListView : public VOR_MNView, public VOR_Outlinable {
 public:
  VOR_MNListView(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane);
  ~VOR_MNListView() override;

  int kind() override { return 3; }
  // List views refresh no banner on pane notices unless they say so.
  void onPaneChange(bool, int32_t, uintptr_t) override {}

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  // Change kinds: 1 lines inserted (count > 0) or deleted (count < 0) at
  // first, 2 lines changed in place, others rebuild or reorder.
  virtual void linesChanging(bool asynchronous, int32_t kind, int32_t first, int32_t count);
  virtual void linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count);
  // Selects only that line and reveals it; a line outside the pane's lines
  // clears the selection.
  virtual void selectLine(int32_t line);
  // The same, then forgets what a change in progress remembered.
  virtual void selectLineAndForget(int32_t line);

  // Outlinable: rows and columns are the subclass's.
  VOR_Outliner* outliner() override { return outliner_; }
  const char* cellTipText(int, int) override { return nullptr; }
  const char* cellDocText(int, int) override { return nullptr; }

  // The three-pane view shows which list has the keyboard focus.
  void showFocus(bool focused);

  // Broadcast from the top component with the list view a click went to.
  static const char* changeFocus;

 protected:
  // Made by the subclass.
  VOR_Outliner* outliner_ = nullptr;

 private:
  void forget();
  bool wasSaved(int32_t line) const;

  int32_t* savedLines_ = nullptr;
  int32_t savedCount_ = 0;
  int32_t selectedLine_ = -1;
  int32_t changedLine_ = -1;
  int32_t targetLine_ = -1;
};
