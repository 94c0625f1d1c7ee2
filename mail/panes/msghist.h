// The undo history that the panes of one window share (the folder library's
// UndoManager) and the back/forward history of one pane, which records
// nothing yet.
#pragma once

#include <cstdint>

#include "mail/folders/msgundo.h"
#include "mail/panes/msgzap.h"

class MSG_Pane;
class MSG_FolderInfo;

class BacktrackManager : public MSG_ZapIt {
 public:
  explicit BacktrackManager(MSG_Pane* pane) : pane_(pane) {}
  bool CanGoBack() const { return false; }
  bool CanGoForward() const { return false; }
  void RemoveEntriesForFolder(MSG_FolderInfo*) {}
  MSG_Pane* Pane() const { return pane_; }

 private:
  MSG_Pane* pane_;
};
