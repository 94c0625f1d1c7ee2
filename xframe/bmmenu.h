// Bookmark folders as widgets: the items of the bookmarks menus and of the
// personal toolbar, their labels and icons, the status line while the
// pointer is on one, opening and filing, and the insertion of a dropped
// bookmark where the item's accent shows. VOR_BookmarkMenu fills a menu's
// cascade (the bookmarks menu, the folder-only "file bookmark" menu) on its
// next opening after the bookmarks changed. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xframe/notify.h"

class VOR_Frame;
struct BMK_Node;
struct ViewContext;

class VOR_BookmarkBase : public VOR_NotificationCenter {
 public:
  VOR_BookmarkBase(ViewContext* bookmarkContext, VOR_Frame* frame, bool foldersOnly, bool fancy);
  ~VOR_BookmarkBase() override;

  virtual void startDrop();
  virtual void endDrop();
  virtual bool isDropping();
  virtual void itemArmed(Widget widget, BMK_Node* entry);
  virtual void itemDisarmed(Widget widget, BMK_Node* entry);
  virtual void itemActivated(Widget widget, BMK_Node* entry);
  virtual void itemCascaded(Widget, BMK_Node*) {}
  virtual void itemEntered(Widget widget, BMK_Node* entry) { itemArmed(widget, entry); }
  virtual void itemLeft(Widget widget, BMK_Node* entry) { itemDisarmed(widget, entry); }
  virtual void bookmarksChanged() {}
  virtual void rebuild() {}
  virtual void toolbarAppearanceChanged() {}
  virtual void toolbarFolderChanged() {}
  virtual void configureToolbarCascade(Widget, BMK_Node*) {}
  virtual void configureToolbarButton(Widget, BMK_Node*) {}
  virtual void configureBmButton(Widget widget, BMK_Node* entry);
  virtual void configureBmCascade(Widget widget, BMK_Node* entry);
  virtual void configureButton(Widget, BMK_Node*) {}
  virtual void configureCascade(Widget, BMK_Node*) {}
  virtual void configureSeparator(Widget, BMK_Node*) {}

  // Item builders; each answers the new (managed) widget.
  Widget createCascade(Widget menu, BMK_Node* folder, bool withoutSubmenu);
  Widget createMenuButton(Widget menu, BMK_Node* entry);
  Widget createSeparator(Widget parent);
  Widget createToolbarCascade(Widget toolbar, BMK_Node* folder);
  Widget createToolbarButton(Widget toolbar, BMK_Node* entry);
  // The entry and its following siblings.
  void addItems(Widget menu, BMK_Node* first);

  BMK_Node* rootFolder();
  BMK_Node* newBookmarksFolder();
  BMK_Node* menuFolder();
  BMK_Node* findTopFolder(const char* name);
  static BMK_Node* findFolderByName(BMK_Node* folder, const char* name);
  static BMK_Node* findEntryByAddress(BMK_Node* entry, const char* address);
  static BMK_Node* previousSibling(BMK_Node* entry);
  static bool hasSubfolders(BMK_Node* folder);

  void setDropAddress(const char* address);
  void setDropTitle(const char* title);
  void setDropLastModified(time_t when);
  const std::string& dropAddress() const { return dropAddress_; }
  const std::string& dropTitle() const { return dropTitle_; }
  time_t dropLastModified() const { return dropLastModified_; }
  // The title a dropped address gets: the page's (when asked and the frame
  // shows that address), else the first bookmark's of that address, else
  // the address; "http://" and "file://" come off a longer title.
  static void dropTitleFor(VOR_Frame* frame, ViewContext* bookmarkContext, const char* address, bool usePageTitle,
                           std::string* title, time_t* lastModified);
  static void shortenDropTitle(std::string* title);
  void insertAfter(const char* address, const char* title, time_t lastModified, BMK_Node* entry);
  void insertBefore(const char* address, const char* title, time_t lastModified, BMK_Node* entry);
  void insertInto(const char* address, const char* title, time_t lastModified, BMK_Node* folder);

  // A new compound string; the caller frees it.
  XmString entryLabel(BMK_Node* entry);
  void entryIcons(BMK_Node* entry, Pixmap* pixmap, Pixmap* mask, Pixmap* armed, Pixmap* armedMask);

  ViewContext* bookmarkContext() const { return context_; }
  VOR_Frame* frame() const { return frame_; }
  bool foldersOnly() const { return foldersOnly_; }
  bool fancy() const { return fancy_; }

 protected:
  // The unmap watch on a menu's shell: a drop mode ends with its menu.
  void watchMenuShell(Widget menu);
  // Files the frame's page into the folder.
  void fileCurrentPage(BMK_Node* folder);
  static void ShellUnmapped(Widget w, XtPointer closure, XEvent* event, Boolean*);

  ViewContext* context_;
  VOR_Frame* frame_;
  bool foldersOnly_;
  bool fancy_;
  int labelCharset_ = 0;
  std::string dropAddress_, dropTitle_;
  time_t dropLastModified_ = 0;

 private:
  struct Item;
  Widget menuFor(Widget menu);
  Item* attach(Widget widget, BMK_Node* entry);
  void fillSubmenu(Widget cascade, BMK_Node* folder);
  static void ItemDestroyed(Widget, XtPointer closure, XtPointer);
  static void ItemActivate(Widget w, XtPointer closure, XtPointer);
  static void ItemArm(Widget w, XtPointer closure, XtPointer);
  static void ItemDisarm(Widget w, XtPointer closure, XtPointer);
  static void ItemEnter(Widget w, XtPointer closure, XtPointer);
  static void ItemLeave(Widget w, XtPointer closure, XtPointer);
  static void FolderCascading(Widget w, XtPointer closure, XtPointer);
  static void BookmarksHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void FolderHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
};

class VOR_BookmarkMenu : public VOR_BookmarkBase {
 public:
  VOR_BookmarkMenu(ViewContext* bookmarkContext, Widget cascade, VOR_Frame* frame, bool foldersOnly, bool fancy);
  ~VOR_BookmarkMenu() override;

  void startDrop() override;
  void endDrop() override;
  void bookmarksChanged() override;
  void rebuild() override;
  virtual void startFiling();
  virtual void endFiling();

  Widget cascade() const { return cascade_; }
  Widget submenu() const { return submenu_; }
  int fixedItemCount() const { return fixed_; }
  // The menu object filling a cascade, or null.
  static VOR_BookmarkMenu* forCascade(Widget cascade);

 private:
  void setFixedSensitive(bool sensitive);
  static void CascadeDestroyed(Widget, XtPointer closure, XtPointer);
  static void RebuildOnCascading(Widget, XtPointer closure, XtPointer);

  Widget cascade_;
  Widget submenu_;
  int fixed_;
  bool rebuildPending_ = true;
};

// The generator of "bookmarkPlaceHolder" and "fileBookmarksSubmenu": a
// bookmark menu over the cascade with the global bookmark context, fancy
// items, folders only when the call data is not null.
void VOR_BookmarkMenuGenerator(Widget cascade, void* foldersOnly, VOR_Frame* frame);

// The label text of an entry, cut in the middle to fit the 40-byte buffer
// (39 bytes and the end) in the charset.
void VOR_BookmarkLabelText(BMK_Node* entry, int charset, char (&buffer)[40]);
