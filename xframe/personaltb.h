// The personal toolbar: a toolbar in the browser window's toolbox showing
// one bookmark folder, the personal toolbar folder, as buttons (links) and
// cascades (folders); and the process-wide setting of which folder that is.
// It follows bookmark changes, the toolbar style and a change of folder at
// once. Main thread only.
#pragma once

#include <ctime>

#include "xframe/bmmenu.h"
#include "xframe/toolbox.h"

class VOR_Logo;
class VOR_PersonalDrop;

class VOR_PersonalToolbar : public VOR_ToolboxItem, public VOR_BookmarkBase {
 public:
  VOR_PersonalToolbar(ViewContext* bookmarkContext, VOR_Toolbox* toolbox, const char* name, VOR_Frame* frame);
  ~VOR_PersonalToolbar() override;

  void update() override {}
  void bookmarksChanged() override { rebuild(); }
  void rebuild() override;
  void toolbarAppearanceChanged() override;
  void toolbarFolderChanged() override;
  void configureToolbarCascade(Widget widget, BMK_Node* entry) override;
  void configureToolbarButton(Widget widget, BMK_Node* entry) override;

  // Appends a new link to the personal toolbar folder, made when missing.
  void addBookmark(const char* address, const char* title, time_t lastModified);
  Widget toolbarWidget() const { return toolbar_; }
  void setRaised(bool raised);
  BMK_Node* shownFolder() const { return folder_; }
  VOR_PersonalDrop* dropSite() const { return drop_; }

  // The same without a toolbar: the folder of the bookmark window's tree.
  static void addToFolder(const char* address, const char* title, time_t lastModified);
  // The folder, made (with the default items) when it is missing; null
  // without a bookmark context.
  static BMK_Node* createFolder();

 private:
  Widget toolbar_ = nullptr;
  VOR_PersonalDrop* drop_ = nullptr;
  BMK_Node* folder_ = nullptr;
};

// The personal toolbar folder: null without a bookmark context or when none
// is wanted; else the first folder depth-first from the root whose name is
// the setting.
BMK_Node* fe_PersonalToolbarFolder();
bool fe_HasPersonalToolbarFolder();
// The setting's name (a new string), or null when none is wanted.
char* fe_PersonalToolbarFolderName();
// A folder becomes the personal toolbar folder (anything else: none); with
// notify every personal toolbar and bookmark view follows.
void fe_SetPersonalToolbarFolder(BMK_Node* entry, bool notify);
