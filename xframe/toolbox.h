// The toolbox of a frame and what sits in it: the item base class, the
// command toolbar built from toolbar-spec arrays and from buttons users
// define in X resources ("userCommand%d"), and the command buttons used in
// toolbars. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"
#include "xframe/menu.h"

class VOR_Frame;
class VOR_Logo;
class VOR_Toolbox;
struct fe_IconGroup;
struct TipCallbackData;
struct VOR_CommandRequest;

// One entry of a toolbar-spec array; an entry with a null name ends it.
struct VOR_ToolbarItemSpec {
  enum { Push = 1, Cascade = 4, Separator = 7, GeneratedCascade = 8 };
  const char* name;  // the command; "--" for separators
  int kind;
  fe_IconGroup* icons[4];  // sets 1 to 3 may be null
  VOR_MenuItemSpec* subMenu;
  VOR_MenuGenerator generator;
  void* closure;
  int popupDelay;  // milliseconds before the pulldown of a cascade opens
};

// A row of a frame's toolbar: a command and the name of its icon group (no
// icon: a separator); a cascade has its submenu or a generator, which gets
// the command's name as its closure.
struct VOR_ToolbarRow {
  const char* name;
  const char* icon;
  VOR_MenuItemSpec* subMenu = nullptr;
  VOR_MenuGenerator generator = nullptr;
  int popupDelay = 0;  // milliseconds a press waits before the pulldown opens
};

// Fills out with the rows' toolbar-spec entries and the ending entry (out
// holds count + 1) and returns it.
VOR_ToolbarItemSpec* VOR_ToolbarFromRows(const VOR_ToolbarRow* rows, int count, VOR_ToolbarItemSpec* out);

// What a button's activation broadcasts.
struct VOR_ButtonCommand {
  const char* command;
  void* callData;
  VOR_CommandRequest* request;
};

class VOR_Button : public VOR_Component {
 public:
  // A push button (kind 1).
  VOR_Button(VOR_Component* top, Widget parent, const char* name, fe_IconGroup* const icons[4]);
  // A cascade whose pulldown is built from a menu spec (kind 4).
  VOR_Button(VOR_Component* top, Widget parent, const char* name, VOR_MenuItemSpec* menu, fe_IconGroup* const icons[4]);
  // A cascade whose pulldown a generator fills (kind 8).
  VOR_Button(VOR_Component* top, Widget parent, const char* name, VOR_MenuGenerator generator, void* closure,
             fe_IconGroup* const icons[4]);
  ~VOR_Button() override;

  virtual void tipText(TipCallbackData* data);

  void setIconState(int index);
  void setPretendSensitive(bool sensitive);
  void setPopupDelay(int milliseconds);
  void setIconGroup(fe_IconGroup* group);
  const char* name() const { return name_; }
  const char* command() const { return command_; }
  void setCommand(const char* command) { command_ = command; }
  int buttonKind() const { return kind_; }
  void* callData() const { return callData_; }
  void setCallData(void* data) { callData_ = data; }
  int iconIndex() const { return iconIndex_; }

  static const char* doCommandCallback;

 private:
  void create(Widget parent, int kind, fe_IconGroup* const icons[4]);
  void buildMenu(Widget menu, VOR_MenuItemSpec* spec);
  void applyIconGroup(fe_IconGroup* group);
  static void Activated(Widget, XtPointer closure, XtPointer call);
  static void TipCallback(Widget, XtPointer closure, TipCallbackData* data);
  static void GadgetActivated(Widget, XtPointer closure, XtPointer call);
  static void GadgetChanged(Widget, XtPointer closure, XtPointer call);
  static void GadgetArmed(Widget, XtPointer closure, XtPointer call);
  static void GadgetDisarmed(Widget, XtPointer closure, XtPointer call);

  char* name_;
  fe_IconGroup* icons_[4] = {};
  int iconIndex_ = -1;
  const char* command_;
  int kind_ = 1;
  void* callData_ = nullptr;
};

class VOR_ToolboxItem : public VOR_Component {
 public:
  VOR_ToolboxItem(VOR_Component* top, VOR_Toolbox* toolbox);

  virtual void update() = 0;
  virtual void setToolbarSpec(VOR_ToolbarItemSpec*) {}
  virtual void hideButton(const char*, int) {}
  virtual void showButton(const char*, int) {}
  virtual void toggleShowing();
  virtual int position();
  virtual void setPosition(int index);
  virtual bool isOpen();
  virtual void setOpen(bool open);
  virtual void setShowing(bool showing);
  virtual void showLogo();
  virtual void hideLogo();
  virtual bool logoShown() { return logoShown_; }
  virtual VOR_Logo* logo() { return logo_; }
  virtual VOR_Toolbox* toolbox() { return toolbox_; }
  virtual void addDragDescendant(Widget widget);
  virtual void updateLogo();

 protected:
  VOR_Logo* logo_ = nullptr;
  bool logoShown_ = false;
  VOR_Toolbox* toolbox_;
};

class VOR_Toolbox : public VOR_Component {
 public:
  VOR_Toolbox(VOR_Component* top, Widget parent);

  int itemCount();
  VOR_ToolboxItem* itemAt(int index);
  // The first item, in index order, that is alive, managed and open.
  VOR_ToolboxItem* logoItem();
  void addDragDescendant(Widget widget);

  static const char* toolbarClose;
  static const char* toolbarOpen;
  static const char* toolbarSwap;
  static const char* toolbarSnap;

 private:
  static void NewItem(Widget, XtPointer closure, XtPointer call);
  static void Closed(Widget, XtPointer closure, XtPointer call);
  static void Opened(Widget, XtPointer closure, XtPointer call);
  static void Swapped(Widget, XtPointer closure, XtPointer call);
  static void Snapped(Widget, XtPointer closure, XtPointer call);
};

class VOR_Toolbar : public VOR_ToolboxItem {
 public:
  VOR_Toolbar(VOR_Frame* frame, VOR_Toolbox* toolbox, VOR_ToolbarItemSpec* spec);
  ~VOR_Toolbar() override;

  virtual Widget buttonByName(const char* name, int kind);
  void update() override;
  void setToolbarSpec(VOR_ToolbarItemSpec* spec) override;
  void hideButton(const char* name, int kind) override;
  void showButton(const char* name, int kind) override;
  virtual void chromeChanged();
  virtual void commandChanged(const char* command);
  virtual void appearanceChanged();
  virtual void runButton(VOR_ButtonCommand* record);
  void refreshButton(Widget widget);

  Widget toolBarWidget() const { return toolBar_; }
  VOR_Button* securityButton() const { return securityButton_; }
  VOR_Frame* frame() const { return frame_; }

 private:
  void buildSpec(VOR_ToolbarItemSpec* spec);
  void buildUserButtons();
  void addButton(VOR_ToolbarItemSpec* entry, const char* command, void* callData);
  static void RunButtonHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void CommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_Frame* frame_;
  VOR_ToolbarItemSpec* spec_ = nullptr;
  Widget toolBar_ = nullptr;
  VOR_Button* securityButton_ = nullptr;
};

// The pulldown generator of the back and forward user buttons (closure 0
// back, 1 forward).
void VOR_BackForwardMenuGenerator(Widget cascade, void* closure, VOR_Frame* frame);
