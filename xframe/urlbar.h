// The location bar: the toolbox item of browser windows that shows the
// address of the page ("Location:") and lets the user type one ("Go To:")
// or pick one of the last ten, which a history file keeps between runs.
// Return or a pick broadcasts "VOR_URLBar::navigateToURL" with a new URL
// record (the receiver owns it). Main thread only.
#pragma once

#include "xframe/dragnotify.h"
#include "xframe/toolbox.h"

struct fe_IconPixmaps;
class VOR_Button;
class VOR_Frame;
class VOR_LocationDrag;
class VOR_QuickfileDrop;
class VOR_PopupMenu;
struct URLRecord;

class VOR_URLBar : public VOR_ToolboxItem {
 public:
  VOR_URLBar(VOR_Frame* frame, VOR_Toolbox* toolbox, URLRecord* url);
  ~VOR_URLBar() override;

  void update() override {}
  // Shows the record's address (empty for none, the splash page or
  // "about:blank") and puts the unedited label back.
  int setURL(URLRecord* url);
  // Puts the address at the top of the drop-down list (once) and writes
  // the history file.
  void addToHistory(URLRecord* url);

  Widget comboBox() const { return combo_; }
  Widget textField() const;
  Widget label() const { return label_; }
  // The page icon left of the label; dragging it drags the shown address.
  VOR_Button* proxyIcon() const { return proxyIcon_; }
  VOR_LocationDrag* locationDrag() const { return locationDrag_; }
  // The bookmark button left of the page icon: its menu files the page or
  // goes to a bookmark; bookmarks dropped on it are filed through the menu.
  VOR_Button* quickfileButton() const { return quickfileButton_; }
  VOR_QuickfileDrop* quickfileDrop() const { return quickfileDrop_; }
  // The related-links button at the right ("browser.related.enabled").
  VOR_Button* relatedButton() const { return relatedButton_; }
  // Hands the loading page's address to the related-links menu.
  void relatedURL(const char* address);
  virtual void relatedShowingChanged();

  static const char* navigateToURL;

  // The history file's list, most recent first; the first line is a
  // header and lines that are blank or start with "#" are no addresses.
  static int readHistoryFile(const char* path, char lines[][1024], int room);

 private:
  void setLabel(bool edited);
  void loadHistory();
  void writeHistory();
  void navigate(const char* text);
  static void TextModified(Widget, XtPointer closure, XtPointer call);
  static void TextActivated(Widget, XtPointer closure, XtPointer call);
  static void ListSelected(Widget, XtPointer closure, XtPointer call);
  static void TextButtonPress(Widget, XtPointer closure, XEvent* event, Boolean* more);
  static void RelatedShowingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  void makeRelatedButton();
  void layout();

  VOR_Frame* frame_;
  XmString editedLabel_ = nullptr;
  XmString uneditedLabel_ = nullptr;
  XmString quillotLabel_ = nullptr;
  Widget form_ = nullptr;
  Widget label_ = nullptr;
  Widget combo_ = nullptr;
  bool settingText_ = false;
  bool edited_ = false;
  VOR_PopupMenu* textPopup_ = nullptr;
  VOR_Button* proxyIcon_ = nullptr;
  VOR_LocationDrag* locationDrag_ = nullptr;
  VOR_Button* quickfileButton_ = nullptr;
  VOR_QuickfileDrop* quickfileDrop_ = nullptr;
  VOR_Button* relatedButton_ = nullptr;
};

// A small picture the user drags inside the program (the mail windows' page
// icons): the drag carries a type, data and a drop callback through the
// process-wide drag record. A press (not button 3) and a move of more than
// 4 pixels start it; the release drops and ends it.
class VOR_ProxyIcon : public VOR_Component {
 public:
  VOR_ProxyIcon(VOR_Component* top, Widget parent, const char* name, fe_IconPixmaps* icon);

  void setIcon(fe_IconPixmaps* icon);
  // A type of 0 makes the icon not draggable.
  void setDragInfo(int type, void* data, fe_DragCallback dropCallback);
  bool dragRunning() const { return (dragState_ & kRunning) != 0; }

 private:
  static constexpr int kPressed = 4, kRunning = 64;
  static void Event(Widget, XtPointer closure, XEvent* event, Boolean* more);
  void handle(XEvent* event, Boolean* more);
  void startDrag();

  fe_IconPixmaps* icon_ = nullptr;
  int dragType_ = 0;
  void* dragData_ = nullptr;
  fe_DragCallback dropCallback_ = nullptr;
  int dragState_ = 0;
  int startX_ = 0, startY_ = 0, lastX_ = 0, lastY_ = 0;
  bool handled_ = false;
};
