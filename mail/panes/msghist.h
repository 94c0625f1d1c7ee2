// The undo history that the panes of one window share (the folder library's
// UndoManager) and the back/forward history of one pane: the messages it
// showed, across folders, oldest first. While a back or forward step is
// being shown (navigation state 1 or 2) nothing is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/folders/msgundo.h"
#include "mail/panes/msgzap.h"
#include "mail/store/msgchange.h"

class MSG_Pane;
class MSG_FolderInfo;

class BacktrackManager : public MSG_ZapIt {
 public:
  explicit BacktrackManager(MSG_Pane* pane) : pane_(pane) {}
  virtual ~BacktrackManager();

  // 0, or -207 when no entry can be made.
  int AddEntry(MSG_FolderInfo* folder, MessageKey key);
  bool CanGoBack() const;
  bool CanGoForward() const;
  // The key to show, or kMsgKeyNone when no entry was examined; *folder is
  // set only when the chosen entry lies in another folder than the current.
  MessageKey GoBack(MSG_FolderInfo** folder);
  MessageKey GoForward(MSG_FolderInfo** folder);
  void SetNavigationState(int32_t state) { navigation_ = state; }
  int32_t GetNavigationState() const { return navigation_; }
  void Clear();
  void RemoveFolder(MSG_FolderInfo* folder);
  void RemoveEntriesForFolder(MSG_FolderInfo* folder) { RemoveFolder(folder); }
  MSG_Pane* Pane() const { return pane_; }

  // Read-only views for the pane and for tests.
  int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }
  MessageKey EntryKey(int32_t index) const { return entries_[index].key; }
  MSG_FolderInfo* EntryFolder(int32_t index) const { return entries_[index].folder; }
  int32_t CurrentIndex() const { return current_; }
  MessageKey CurrentKey() const { return currentKey_; }
  MSG_FolderInfo* CurrentFolder() const { return currentFolder_; }

 protected:
  // Whether the message still exists: a newsgroup's always counts, a mail
  // folder's when its summary has a header for the key.
  virtual bool MessageExists(MSG_FolderInfo* folder, MessageKey key);

 private:
  struct Entry {
    MSG_FolderInfo* folder;
    MessageKey key;
  };
  MessageKey Step(int direction, MSG_FolderInfo** folder);

  MSG_Pane* pane_;
  std::vector<Entry> entries_;
  int32_t current_ = -1;
  int32_t navigation_ = 0;
  MSG_FolderInfo* currentFolder_ = nullptr;
  MessageKey currentKey_ = kMsgKeyNone;
};
