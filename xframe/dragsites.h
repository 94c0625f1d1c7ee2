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

// Addresses and files dropped on a toolbar, each handed to addEntry.
class VOR_ToolbarDrop : public VOR_DropCorvanis {
 public:
  explicit VOR_ToolbarDrop(Widget widget) : VOR_DropCorvanis(widget) {}
  void operations() override;
  void targets() override;
  bool processTargets(Atom* types, char** values, int count) override;
  virtual void addEntry(const char* url, const char* title) = 0;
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

// The addresses a drop carries, in order: FILE_NAME as "file:" paths, every
// entry of a _CORVANIS_URL list, STRING as it is; empty values and
// "javascript:" addresses left out.
std::vector<std::string> VOR_DroppedAddresses(Atom* types, char** values, int count);
