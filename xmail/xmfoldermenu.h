// VOR_FolderMenu: fills a mail window's move or copy cascade ("fileSubmenu"
// with "moveMessage", "copySubmenu" with "copyMessage") with the mail and
// news folder tree; choosing a folder runs the command with the folder as
// its parameter. The menu is filled when it next opens after the folders
// changed, and a menu that would run off the screen continues in
// "mailNewsMoreButton" submenus. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/notify.h"

class MSG_FolderInfo;
class VOR_Frame;

class VOR_FolderMenu : public VOR_NotificationCenter {
 public:
  VOR_FolderMenu(Widget cascade, const char* command, VOR_Frame* frame);
  ~VOR_FolderMenu() override;

  virtual void onFoldersChanged();

  // Fills the menu now (what its next opening does).
  void fill();
  Widget submenu() const { return submenu_; }

 private:
  void addFolder(Widget menu, MSG_FolderInfo* folder);
  void addChildren(Widget menu, MSG_FolderInfo* folder);
  Widget menuWithRoom(Widget menu);
  void installFill();
  static void Cascading(Widget, XtPointer closure, XtPointer);
  static void SubCascading(Widget cascade, XtPointer closure, XtPointer);
  static void Activate(Widget item, XtPointer closure, XtPointer);
  static void CascadeDestroyed(Widget, XtPointer closure, XtPointer);
  static void ChangedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_Frame* frame_;
  Widget cascade_;
  Widget submenu_ = nullptr;
  int fixedItems_ = 0;
  const char* command_;
  bool fillInstalled_ = false;
};

// The menu machinery's generator: callData is the command name.
void VOR_FolderMenuGenerate(Widget cascade, void* command, VOR_Frame* frame);
