// Menus built from static spec arrays that name commands. Items ask their
// frame for label, sensitivity and toggle state on every chrome refresh;
// pulldowns are built the first time they open. Radio groups tie toggles of
// one frame together. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"

class VOR_Frame;

using VOR_MenuGenerator = void (*)(Widget widget, void* callData, VOR_Frame* frame);

// The widget keeps a pointer to its entry, so an entry must stay in place as long as its item. The
// arrays are initialized by position: adding or moving a field means changing every one of them.
struct VOR_MenuItemSpec {
  // The values are relied on as numbers: createItem compares with GeneratedCascade, and the lookup
  // behind findItem switches on the bare digits.
  enum {
    Label = 0,
    Push = 1,
    ConfigPush = 2,  // label and value from a configuration preference
    Toggle = 3,
    Cascade = 4,
    BmCascade = 5,
    Separator = 7,
    GeneratedCascade = 8,
    GeneratedBmCascade = 9,
    Generator = 10,
  };
  const char* name;  // null ends an array
  int kind;
  // Read when a cascade first opens, not when it is created.
  VOR_MenuItemSpec* submenu;
  // Only toggles use it. Null makes the toggle independent.
  const char* radioGroup;
  void* unread;
  // For ConfigPush, the name of the preference. It also goes to the generator and along with the
  // frame's command queries and dispatches.
  void* callData;
  VOR_MenuGenerator generator;
  const char* command;    // null: the name
  const char* params[9];  // up to 8, null-terminated
  // The item is created but not managed.
  unsigned char hidden;
};

// The window menu every menubar includes.
extern VOR_MenuItemSpec VOR_WindowMenuSpec[];

// Holds the items of one menu and links them to a frame. The widget callbacks carry this object as
// closure, so it must not go while its items can still fire.
class VOR_Menu : public VOR_Component {
 public:
  VOR_Menu(VOR_Frame* frame, VOR_MenuItemSpec* spec, Widget widget);
  ~VOR_Menu() override;

  virtual void update();
  virtual void updateCommand(const char* command);

  void setMenuSpec(VOR_MenuItemSpec* spec);
  void appendSpec(VOR_MenuItemSpec* spec);
  Widget addMenuItem(const char* name, int kind, VOR_MenuItemSpec* submenu, const char* radioGroup, void* unread,
                     void* callData, VOR_MenuGenerator generator, int position);
  Widget findItem(const char* name, int kind);
  void hideItem(const char* name, int kind);
  void showItem(const char* name, int kind);
  VOR_Frame* frame() const { return frame_; }
  VOR_MenuItemSpec* menuSpec() const { return spec_; }

 protected:
  void createItems(Widget parent, VOR_MenuItemSpec* spec, bool topLevel);
  Widget createItem(Widget parent, VOR_MenuItemSpec* entry, bool topLevel, int position = -1);
  void updateItem(Widget item);
  void updateCommandIn(Widget menu, const char* command);

  // May be null: the items are still built, but refreshes and commands then do nothing.
  VOR_Frame* frame_;
  VOR_MenuItemSpec* spec_ = nullptr;

 private:
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void CommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void FirstCascading(Widget, XtPointer closure, XtPointer call);
  static void Cascading(Widget, XtPointer closure, XtPointer call);
  static void Activate(Widget, XtPointer closure, XtPointer call);
  static void Arm(Widget, XtPointer closure, XtPointer);
  static void Disarm(Widget, XtPointer closure, XtPointer);
  static void ToggleChanged(Widget, XtPointer closure, XtPointer call);
  static void RadioChanged(Widget, XtPointer closure, XtPointer call);
  void run(Widget widget, XEvent* event);
};

class VOR_MenuBar : public VOR_Menu {
 public:
  VOR_MenuBar(VOR_Frame* frame, VOR_MenuItemSpec* spec);
};

class VOR_PopupMenu : public VOR_Menu {
 public:
  VOR_PopupMenu(const char* name, VOR_Frame* frame, Widget parent, VOR_MenuItemSpec* spec = nullptr);
  ~VOR_PopupMenu() override;
  void manage() override;
  void placeAtEvent(XButtonPressedEvent* event);
  void ignoreArrowKeys();
  void raiseMenuWindow();
};

Widget createPopupMenuWidget(Widget parent, const char* name, ArgList args, Cardinal count);

// Made by getRadioGroup alone, which keeps one per name and frame. It refers to its buttons
// without owning them.
class VOR_RadioGroup {
 public:
  virtual ~VOR_RadioGroup();
  void addButton(Widget button);
  void removeButton(Widget button);
  void setSelected(Widget button);
  // Null before the first choice, and again once the chosen button leaves the group.
  Widget selected() const { return selected_; }
  const char* name() const { return name_; }
  VOR_Frame* frame() const { return frame_; }
  bool inUpdate() const { return inUpdate_; }

 private:
  friend VOR_RadioGroup* getRadioGroup(const char* name, VOR_Frame* frame);
  VOR_RadioGroup(const char* name, VOR_Frame* frame);
  static void ValueChanged(Widget, XtPointer closure, XtPointer call);
  static void MemberDestroyed(Widget w, XtPointer closure, XtPointer);

  // A private copy, so the caller's string may go.
  char* name_;
  VOR_Frame* frame_;
  // True while setSelected switches the other members off.
  bool inUpdate_ = false;
  Widget selected_ = nullptr;
  // Only the first count_ slots are in use; capacity_ is the room allocated.
  Widget* buttons_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

VOR_RadioGroup* getRadioGroup(const char* name, VOR_Frame* frame);
