// VOR_FolderDropdown: a drop-down list of the folder tree, each folder
// indented by its depth, that announces the folder the user picks. A
// filter decides per folder whether it is listed (1), its children are
// visited (2) and it can be picked (4). The message-list window's banner,
// the search and filter windows and the new-folder dialog use it. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/component.h"

class MSG_FolderInfo;

class VOR_FolderDropdown : public VOR_Component {
 public:
  using Filter = int (*)(MSG_FolderInfo* folder);

  VOR_FolderDropdown(VOR_Component* topComponent, Widget parent);
  ~VOR_FolderDropdown() override;

  virtual void onFoldersChanged();
  virtual void onFolderChrome(VOR_NotificationCenter* center, void* clientData, MSG_FolderInfo* folder);

  void setFilter(Filter filter);
  // Picking a server line or news host also opens the folder window at it.
  void setOpenServers(bool open) { openServers_ = open; }
  void setBoldUnread(bool bold);
  // Rebuilds the list, keeping the folder shown, or announcing the first
  // pickable one when none was.
  void refresh();
  MSG_FolderInfo* selectedFolder();
  void showFolder(MSG_FolderInfo* folder, bool announce);
  // position counts from 0; one that cannot be picked gives the last pick.
  void pick(int position);
  // Shows the listed folder whose file is at path.
  void showPath(const char* path);

  int itemCount() const { return static_cast<int>(items_.size()); }
  MSG_FolderInfo* itemAt(int position) const;
  // The label of the item (position from 0), as listed.
  const char* labelAt(int position) const;

  // Broadcast from the picker with the picked folder.
  static const char* folderSelected;

 private:
  void rebuild();
  void visit(MSG_FolderInfo* folder);
  void makeLabel(MSG_FolderInfo* folder, std::vector<char>* out) const;
  int positionOf(MSG_FolderInfo* folder) const;
  static void Selected(Widget, XtPointer closure, XtPointer call);
  static void Posting(Widget, XtPointer closure, XtPointer);
  static void ChangedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ChromeHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* clientData,
                            void* folder);

  Filter filter_;
  std::vector<MSG_FolderInfo*> items_;
  std::vector<bool> pickable_;
  std::vector<std::vector<char>> labels_;
  int selected_ = -1;
  bool openServers_ = false;
  bool boldUnread_ = false;
  bool dirty_ = false;
};
