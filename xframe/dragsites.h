// The drag sources and drop sites windows attach to their widgets: a
// document's links and images, the location bar's address, and drops of
// addresses and files on browser windows and toolbars. Sources offer
// _CORVANIS_URL, the desktop's file targets and STRING, copy only (and link
// for a local file); sites take _CORVANIS_URL, the desktop's targets and
// STRING, copy only. Script addresses are never dragged, and a dropped one
// is never run. Main thread only.
#pragma once

#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "runtime/viewcontext.h"
#include "xframe/dnd.h"

class VOR_Frame;

// The link or image link under the press in a document view.
class VOR_HTMLDrag : public VOR_DragCorvanis {
 public:
  VOR_HTMLDrag(Widget widget, ViewContext* context);
  ~VOR_HTMLDrag() override;
  bool dragStart(int x, int y) override;
  void targets() override;
  void operations() override;
  char* getTargetData(Atom target) override;
  void dragComplete() override;
  void buttonPressed(XEvent* event) override;
  // The layer of the document the last press landed in (the document view
  // notes it); null for the document itself.
  static void setDragLayer(void* layer);
  // What would be dragged from the view point (the press, before the
  // scroll origin and the noted layer are taken in), or "" for nothing.
  static std::string addressAt(ViewContext* context, int32_t x, int32_t y);
  // What would be dragged from the element at the document point.
  static std::string addressOf(ViewContext* context, LO_Item* element, int32_t docX, int32_t docY);

 private:
  ViewContext* context_;
  URLRecord* dragURL_ = nullptr;
};

// Makes an HTML drag on the widget for the context; it goes with the widget.
void attachHTMLDrag(Widget widget, ViewContext* context);

// The address the location bar shows.
class VOR_LocationDrag : public VOR_DragCorvanis {
 public:
  explicit VOR_LocationDrag(Widget widget) : VOR_DragCorvanis(widget) {}
  ~VOR_LocationDrag() override;
  void setDragURL(URLRecord* url);
  bool dragStart(int x, int y) override;
  void targets() override;
  void operations() override;
  char* getTargetData(Atom target) override;
  void dragComplete() override;
  const char* dragURLText() const { return dragURLText_; }

 private:
  char* dragURLText_ = nullptr;
};

// What an attachment panel tells the drag over its buttons.
class VOR_AttachmentSource {
 public:
  virtual ~VOR_AttachmentSource() = default;
  // The attachment the push button stands for (its XmNuserData); false
  // when it shows none or the attachment has no address.
  virtual bool attachmentOf(Widget button, std::string* url, std::string* name, std::string* contentType) = 0;
  virtual void selectAttachment(Widget button) = 0;
  // The context that loads an attachment saved for a desktop drop.
  virtual ViewContext* attachmentContext() = 0;
};

// An attachment of a message, dragged as its address, or to the desktop as
// a file saved on demand into a private drag directory that goes with the
// drag.
class VOR_ReadAttachDrag : public VOR_DragCorvanis {
 public:
  VOR_ReadAttachDrag(Widget widget, VOR_AttachmentSource* panel);
  ~VOR_ReadAttachDrag() override;
  bool dragStart(int x, int y) override;
  void targets() override;
  void operations() override;
  char* getTargetData(Atom target) override;
  void dragComplete() override;
  // The button the press landed on (the panel's buttons are children of
  // the widget).
  bool startOn(Widget button);
  const char* attachmentURL() const { return url_.empty() ? nullptr : url_.c_str(); }
  const char* attachmentName() const { return name_.empty() ? nullptr : name_.c_str(); }
  const char* tempDir() const { return tempDir_; }
  const char* tempFile() const { return tempFile_; }

 private:
  VOR_AttachmentSource* panel_;
  std::string url_, name_;
  char* tempDir_ = nullptr;
  char* tempFile_ = nullptr;
};

// Drop sites whose windows do not take drops yet: the site is there and
// refuses every drop, saying once per drag what it cannot do.
class VOR_RefusingDrop : public VOR_DropCorvanis {
 public:
  VOR_RefusingDrop(Widget widget, const char* what) : VOR_DropCorvanis(widget), what_(what) {}
  void operations() override;
  void targets() override;
  Atom acceptDrop(unsigned operation, const Atom* offered, int count) override;
  void dragIn() override;
  void dragOut() override { told_ = false; }
  bool processTargets(Atom*, char**, int) override { return false; }
  const char* refusal() const { return what_; }

 private:
  const char* what_;
  bool told_ = false;
};

class VOR_View;
// Links, images, files and text dropped into an HTML editor view: the
// editor's insertions at the drop point are not built, so it refuses.
class VOR_EditorDrop : public VOR_RefusingDrop {
 public:
  VOR_EditorDrop(Widget widget, VOR_View* view)
      : VOR_RefusingDrop(widget, "dropping into the editor is not built yet"), view_(view) {}
  VOR_View* view() const { return view_; }

 private:
  VOR_View* view_;
};
// Addresses and files dropped on a toolbar, each handed to addEntry.
class VOR_ToolbarDrop : public VOR_DropCorvanis {
 public:
  explicit VOR_ToolbarDrop(Widget widget) : VOR_DropCorvanis(widget) {}
  void operations() override;
  void targets() override;
  bool processTargets(Atom* types, char** values, int count) override;
  virtual void addEntry(const char* url, const char* title) = 0;
};

class VOR_PersonalToolbar;
class VOR_BookmarkBase;
// Bookmarks dropped on the personal toolbar: on a link button next to it,
// into a folder's cascade (an empty one at once; else through its menu,
// posted with accents to pick the place), on the bar's empty part at its end.
class VOR_PersonalDrop : public VOR_ToolbarDrop {
 public:
  VOR_PersonalDrop(Widget widget, VOR_PersonalToolbar* toolbar) : VOR_ToolbarDrop(widget), toolbar_(toolbar) {}
  void dragIn() override;
  void dragOut() override;
  void dragMotion() override;
  void dropComplete() override;
  void addEntry(const char* url, const char* title) override;
  Widget raisedItem() const { return raisedItem_; }
  Widget dropItem() const { return dropItem_; }
  // The item a drop at the point lands on (tests, motion).
  void setDropPoint(int x, int y) {
    dropX_ = x;
    dropY_ = y;
  }

 private:
  VOR_PersonalToolbar* toolbar_;
  Widget raisedItem_ = nullptr;
  Widget dropItem_ = nullptr;
};
// Bookmarks dropped on the location bar's quick-file button: its menu is
// posted with accents so that the user picks where the bookmark goes.
class VOR_QuickfileDrop : public VOR_ToolbarDrop {
 public:
  VOR_QuickfileDrop(Widget widget, VOR_BookmarkBase* bookmarkBase)
      : VOR_ToolbarDrop(widget), bookmarkBase_(bookmarkBase) {}
  void dragIn() override;
  void dragOut() override;
  void dropComplete() override;
  void addEntry(const char* url, const char* title) override;
  void setBookmarkBase(VOR_BookmarkBase* base) { bookmarkBase_ = base; }

 private:
  VOR_BookmarkBase* bookmarkBase_;
  bool pending_ = false;
};

// Addresses and files dropped on a browser window: the first loads in it,
// every later page address in a new window; none when the drag came from
// this same window or a script's "dragdrop" handler cancelled it.
class VOR_BrowserDrop : public VOR_DropCorvanis {
 public:
  VOR_BrowserDrop(Widget widget, VOR_Frame* frame);
  ~VOR_BrowserDrop() override;
  void operations() override;
  void targets() override;
  bool processTargets(Atom* types, char** values, int count) override;
  bool dropFromSameWindow();
  bool fromSameWindow() const { return fromSameWindow_; }

 private:
  static void DragDropDone(ViewContext* context, LO_Item*, uint32_t, void* closure, int status);
  void loadDropped(int status);
  VOR_Frame* frame_;
  char** droppedURLs_ = nullptr;
  int droppedCount_ = 0;
  bool fromSameWindow_ = false;
};

// The "file:" address of a path: its "%", "#" and "?" escaped, as they are
// the file's own and not the address's escapes, query and fragment.
std::string VOR_FileAddress(const char* path);

// The addresses a drop carries, in order: FILE_NAME as "file:" paths, every
// entry of a _CORVANIS_URL list, STRING as it is; empty values and
// "javascript:" addresses left out.
std::vector<std::string> VOR_DroppedAddresses(Atom* types, char** values, int count);
