// The location bar: the toolbox item of browser windows that shows the
// address of the page ("Location:") and lets the user type one ("Go To:")
// or pick one of the last ten, which a history file keeps between runs.
// Return or a pick broadcasts "VOR_URLBar::navigateToURL" with a new URL
// record (the receiver owns it). Main thread only.
#pragma once

#include "xframe/toolbox.h"

class VOR_Button;
class VOR_Frame;
class VOR_LocationDrag;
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
};
