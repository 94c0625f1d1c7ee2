// The list-view base: commands over the outliner's selected lines, and the
// selection kept on the right lines while the pane changes them. The view
// remembers the selection when the outermost change starts and settles it
// once, when the outermost change finishes; the outliner's change depth
// (0 before the outermost start, 1 while the outermost end is heard) tells
// which change is outermost.
#include "xmail/xmlistview.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mail/panes/msgiface.h"
#include "xframe/command.h"
#include "xmail/xmwindows.h"

namespace {}  // namespace

const char* VOR_MNListView::changeFocus = "VOR_MNListView::changeFocus";

VOR_MNListView::VOR_MNListView(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane)
    : VOR_MNView(topComponent, parentView, context, pane) {}

VOR_MNListView::~VOR_MNListView() { free(savedLines_); }

void VOR_MNListView::forget() {
  targetLine_ = -1;
  changedLine_ = -1;
  free(savedLines_);
  savedLines_ = nullptr;
  savedCount_ = 0;
}

bool VOR_MNListView::wasSaved(int32_t line) const {
  if (!savedLines_) return line == selectedLine_;
  for (int32_t i = 0; i < savedCount_; ++i)
    if (savedLines_[i] == line) return true;
  return false;
}

void VOR_MNListView::selectLine(int32_t line) {
  if (!outliner_) return;
  // The view settles the selection before the outliner hears the change
  // end, so its rows are brought to the pane's count first: a line past
  // the new end then clears the selection. No line clears it anyway, and
  // the outliner redraws the changed rows itself (a search adding its hits
  // one by one would redraw the whole list for each).
  if (pane_ && line >= 0) {
    int32_t total = MSG_LineCount(pane_);
    if (total != outliner_->rowCount()) outliner_->rowsChanged(0, total, total);
  }
  outliner_->selectAndReveal(line);
}

void VOR_MNListView::selectLineAndForget(int32_t line) {
  if (!outliner_) return;
  selectLine(line);
  forget();
}

void VOR_MNListView::showFocus(bool focused) {
  if (outliner_) outliner_->setFocusBorder(focused);
}

void VOR_MNListView::linesChanging(bool, int32_t kind, int32_t, int32_t) {
  if (!outliner_ || outliner_->changeDepth() != 0 || kind == 2) return;
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  free(savedLines_);
  savedLines_ = nullptr;
  savedCount_ = 0;
  if (count <= 0) return;
  savedLines_ = static_cast<int32_t*>(malloc(sizeof(int32_t) * count));
  if (!savedLines_) return;
  for (int i = 0; i < count; ++i) savedLines_[i] = rows[i];
  savedCount_ = count;
}

void VOR_MNListView::linesChanged(bool, int32_t kind, int32_t first, int32_t count) {
  if (!outliner_) return;
  const bool outermost = outliner_->changeDepth() == 1;
  bool settle = false;  // step 5: reselect selectedLine
  if (kind == 2) {
    changedLine_ = first;
    return;
  }
  if (kind == 1 && count < 0) {
    if (changedLine_ == -1 || first != changedLine_ + 1) {
      if (wasSaved(first)) targetLine_ = first;
    } else {
      int32_t last = savedLines_ && savedCount_ > 0 ? savedLines_[savedCount_ - 1] : selectedLine_;
      auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
      if (u(changedLine_) <= u(last) && u(last) < u(first - count)) {
        if (outermost) selectLineAndForget(changedLine_);
        else selectedLine_ = changedLine_;
      } else {
        if (targetLine_ != -1 && targetLine_ >= first) targetLine_ += count;
        if (selectedLine_ != -1 && selectedLine_ >= first) selectedLine_ += count;
        settle = true;
      }
    }
  } else if (kind == 1 && count > 0) {
    if (changedLine_ != -1 && first == changedLine_ + 1 && selectedLine_ == changedLine_) {
      if (outermost) selectLineAndForget(selectedLine_);
    } else {
      if (selectedLine_ != -1 && selectedLine_ >= first) selectedLine_ += count;
      if (targetLine_ != -1 && targetLine_ > first) targetLine_ += count;
      settle = true;
    }
  }
  if (settle && outermost) selectLineAndForget(selectedLine_);
  if (!outermost) return;
  if (targetLine_ != -1) selectLine(targetLine_);
  else if (selectedLine_ != -1) selectLineAndForget(selectedLine_);
  forget();
  // Settled: a line kept from this change must not come back at a later,
  // unrelated one.
  selectedLine_ = -1;
}

bool VOR_MNListView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "selectAll") || VOR_CommandIs(command, "editMailFilterRules")) return true;
  return VOR_MNView::knowsCommand(command, callData, request);
}

bool VOR_MNListView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  const int* rows = nullptr;
  int count = 0;
  if (outliner_) outliner_->selectedRows(&rows, &count);
  int32_t number = paneCommandForName(command);
  bool enabled = false;
  if (number >= 0 && MSG_QueryCommandState(pane_, number, rows, count, &enabled, nullptr, nullptr, nullptr) == 0)
    return enabled;
  int32_t motion = motionForCommand(command);
  if (motion < 0 && VOR_CommandIs(command, "selectAll")) return true;
  if (motion >= 0 && MSG_QueryNavigation(pane_, motion, count > 0 ? rows[0] : -1, &enabled, nullptr) == 0)
    return enabled;
  return VOR_MNView::commandEnabled(command, callData, request);
}

bool VOR_MNListView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  int32_t number = paneCommandForName(command);
  if (number >= 0 && knowsCommand(command, callData, request))
    return MSG_QueryToggleState(pane_, number, nullptr, 0) == 1;
  return VOR_MNView::commandChecked(command, callData, request);
}

char* VOR_MNListView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (!outliner_) return nullptr;
  for (const char* own : {"composeMessageHTML", "composeMessagePlain", "composeArticleHTML", "composeArticlePlain",
                          "addNewsgroup", "renameFolder"})
    if (VOR_CommandIs(command, own)) return nullptr;
  if (!VOR_CommandIs(command, "getNextNNewMsgs")) {
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    const char* label = nullptr;
    int32_t number = paneCommandForName(command);
    if (number >= 0) {
      if (MSG_QueryCommandState(pane_, number, rows, count, nullptr, nullptr, &label, nullptr) == 0)
        return const_cast<char*>(label);
    } else if (int32_t motion = motionForCommand(command); motion >= 0) {
      if (MSG_QueryNavigation(pane_, motion, count > 0 ? rows[0] : -1, nullptr, &label) == 0)
        return const_cast<char*>(label);
    }
  }
  return VOR_MNView::commandLabel(command, callData, request);
}

void VOR_MNListView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "selectAll")) {
    // Collapsed threads and folders open first, so that all is all.
    runCommand(VOR_CommandNameIntern("expandAll"), nullptr, nullptr);
    if (outliner_) outliner_->selectAllRows();
    return;
  }
  if (VOR_CommandIs(command, "editMailFilterRules")) {
    fe_OpenMailFilterDialog(topComponent() ? topComponent()->mainWidget() : nullptr, context_, pane_);
    return;
  }
  int32_t number = paneCommandForName(command);
  if (number >= 0) {
    const int* rows = nullptr;
    int count = 0;
    if (outliner_) outliner_->selectedRows(&rows, &count);
    MSG_RunPaneCommand(pane_, number, rows, count);
    return;
  }
  VOR_MNView::runCommand(command, callData, request);
}
