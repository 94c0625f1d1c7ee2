// The undo history that the panes of one window share and the back/forward
// history of one pane. Nothing records actions into them yet, so neither
// can go anywhere; what panes rely on now is who holds them and for how long.
#pragma once

#include <cstdint>

#include "mail/panes/msgzap.h"

class MSG_Pane;
class MSG_FolderInfo;

// Reference-counted: the creating pane holds the first reference, every
// pane that shares it retains it.
class UndoManager : public MSG_ZapIt {
 public:
  UndoManager(MSG_Pane* owner, int32_t limit) : owner_(owner), limit_(limit), refs_(1) {}
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  void Retain() { refs_++; }
  // Deletes the history with its last reference; the count left.
  int32_t Release();
  int32_t RefCount() const { return refs_; }
  int32_t Limit() const { return limit_; }
  MSG_Pane* Owner() const { return owner_; }
  bool CanUndo() const { return false; }
  bool CanRedo() const { return false; }
  // Drops the entries that refer to the folder.
  void RemoveFolder(MSG_FolderInfo*) {}

 private:
  ~UndoManager() = default;
  MSG_Pane* owner_;
  int32_t limit_;
  int32_t refs_;
};

inline int32_t UndoManager::Release() {
  int32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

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
