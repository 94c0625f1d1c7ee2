// The editor's formatting toolbar: combo boxes that show and set the
// paragraph style and the font size, toggles for bold, italic, underline
// and the two lists, and push buttons for clearing styles and indenting.
// Every item works through the command of its name found on the frame, so
// the toolbar knows nothing of editing; items refresh when the frame asks
// menus and toolbars to re-read their states.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <Xm/ComboBox.h>
#include <Xm/Frame.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "widgets/ToolItem.h"
#include "xeditor/xewindows.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/notify.h"
#include "xframe/toolbox.h"
#include "xframe/view.h"

namespace {

struct ItemSpec {
  const char* name;
  int kind;  // 1 push, 3 toggle, 6 combo
};
const ItemSpec kFormatting[] = {{"setParagraphStyle", 6},
                                {"setFontSize", 6},
                                {"toggleCharacterStyleBold", 3},
                                {"toggleCharacterStyleItalic", 3},
                                {"toggleCharacterStyleUnderline", 3},
                                {"clearAllStyles", 1},
                                {"insertBulletedList", 3},
                                {"insertNumberedList", 3},
                                {"outdent", 1},
                                {"indent", 1}};

class VOR_EditorToolbar : public VOR_ToolboxItem {
 public:
  VOR_EditorToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) : VOR_ToolboxItem(frame, toolbox), frame_(frame) {
    Arg args[1];
    XtSetArg(args[0], const_cast<char*>(XmNuserData), static_cast<VOR_ToolboxItem*>(this));
    setMainWidget(VorCreateToolItem(toolbox->mainWidget(), "editorFormattingToolbar", args, 1));
    Widget outer = XtVaCreateManagedWidget("editorFormattingToolbarFrame", xmFrameWidgetClass, main_, XmNshadowType,
                                           XmSHADOW_OUT, XmNshadowThickness, 1, nullptr);
    row_ = XtVaCreateManagedWidget("editorFormattingToolbar", xmRowColumnWidgetClass, outer, XmNorientation,
                                   XmHORIZONTAL, XmNpacking, XmPACK_TIGHT, nullptr);
    for (const ItemSpec& spec : kFormatting) addItem(spec);
    deleteOnWidgetDestroy();
    addDragDescendant(main_);
    addDragDescendant(outer);
    frame_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
    frame_->subscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  }
  ~VOR_EditorToolbar() override {
    frame_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
    frame_->unsubscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  }

  void manage() override {
    refresh(nullptr, true);
    VOR_ToolboxItem::manage();
  }
  void update() override { refresh(nullptr, false); }

 private:
  struct Item {
    VOR_EditorToolbar* owner;
    const char* command;  // interned
    int kind;
    Widget widget;
    bool filled = false;
    int count = 0;
  };

  VOR_AbstractCommand* commandOf(const Item& item) { return frame_->findCommand(item.command); }

  void addItem(const ItemSpec& spec) {
    auto* item = new Item{this, VOR_CommandNameIntern(spec.name), spec.kind, nullptr};
    if (spec.kind == 6) {
      std::string frameName = std::string(spec.name) + "Frame";
      Widget box = XtVaCreateManagedWidget(frameName.c_str(), xmFrameWidgetClass, row_, XmNshadowType, XmSHADOW_IN,
                                           XmNshadowThickness, 1, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
      item->widget = XtVaCreateManagedWidget(spec.name, xmComboBoxWidgetClass, box, XmNcomboBoxType, XmDROP_DOWN_LIST,
                                             XmNuserData, item, nullptr);
      XtAddCallback(item->widget, XmNselectionCallback, ComboSelected, item);
    } else if (spec.kind == 3) {
      item->widget = XtVaCreateManagedWidget(spec.name, xmToggleButtonWidgetClass, row_, XmNindicatorOn, False,
                                             XmNshadowThickness, 2, XmNuserData, item, nullptr);
      XtAddCallback(item->widget, XmNvalueChangedCallback, Activated, item);
    } else {
      item->widget = XtVaCreateManagedWidget(spec.name, xmPushButtonWidgetClass, row_, XmNuserData, item, nullptr);
      XtAddCallback(item->widget, XmNactivateCallback, Activated, item);
    }
    XtAddCallback(item->widget, XmNdestroyCallback, ItemGone, item);
    items_.push_back(item);
  }

  void refresh(const char* only, bool always) {
    if (!always && !isManaged()) return;
    for (Item* item : items_) {
      if (only && item->command != only) continue;
      refreshItem(item);
    }
  }

  void refreshItem(Item* item) {
    VOR_AbstractCommand* command = commandOf(*item);
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget);
    if (!command) {
      XtSetSensitive(item->widget, False);
      return;
    }
    XtSetSensitive(item->widget, command->isEnabled(frame_, &request));
    if (item->kind == 3) {
      bool on = command->isSelected(frame_, &request) || !command->isDeterminate(frame_, &request);
      XmToggleButtonSetState(item->widget, on, False);
    } else if (item->kind == 6) {
      if (!item->filled) fill(item, command);
      int chosen = chosenIndex(item, command, &request);
      inUpdate_ = true;
      if (chosen >= 0 && chosen < item->count) XtVaSetValues(item->widget, XmNselectedPosition, chosen, nullptr);
      inUpdate_ = false;
    }
  }

  void fill(Item* item, VOR_AbstractCommand* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(frame_, &request);
    int count = command->getParamCount(frame_, &request);
    Widget list = nullptr;
    XtVaGetValues(item->widget, XmNlist, &list, nullptr);
    for (int i = 0; names && i < count; ++i) {
      // Each entry reads the resource of its parameter name, else the name.
      char* label = nullptr;
      XtResource r = {names[i], const_cast<char*>("SetParagraphStyle"), XmRString, sizeof(char*), 0, XmRString,
                      names[i]};
      XtGetSubresources(XtParent(item->widget), &label, XtName(item->widget), const_cast<char*>("XmComboBox"), &r, 1,
                        nullptr, 0);
      XmString s = XmStringCreateLocalized(label ? label : names[i]);
      XmComboBoxAddItem(item->widget, s, 0, False);
      XmStringFree(s);
    }
    item->count = count;
    XtVaSetValues(item->widget, XmNvisibleItemCount, count > 0 ? count : 1, nullptr);
    item->filled = true;
  }

  // The position of the current value in the parameter list, -1 for none:
  // the entry whose command state (isSelected with that parameter) is on.
  int chosenIndex(Item* item, VOR_AbstractCommand* command, VOR_CommandRequest*) {
    VOR_CommandRequest probe(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(frame_, &probe);
    int count = command->getParamCount(frame_, &probe);
    for (int i = 0; names && i < count; ++i) {
      char* one[1] = {names[i]};
      VOR_CommandRequest with(VOR_CommandRequest::Callback, item->widget, nullptr, one, 1);
      if (command->isSelected(frame_, &with)) return i;
    }
    return -1;
  }

  void run(Item* item, XEvent* event, char** params, Cardinal count) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget, event, params, count);
    if (VOR_AbstractCommand* command = commandOf(*item)) command->doCommand(frame_, &request);
    else frame_->runCommand(item->command, nullptr, &request);
    frame_->broadcast(Command::commandDispatchedCallback, const_cast<char*>(item->command));
  }

  static void Activated(Widget, XtPointer closure, XtPointer call) {
    auto* item = static_cast<Item*>(closure);
    auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
    item->owner->run(item, cbs ? cbs->event : nullptr, nullptr, 0);
  }
  static void ComboSelected(Widget, XtPointer closure, XtPointer call) {
    auto* item = static_cast<Item*>(closure);
    if (item->owner->inUpdate_) return;
    (void)call;
    VOR_AbstractCommand* command = item->owner->commandOf(*item);
    if (!command) return;
    VOR_CommandRequest probe(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(item->owner->frame_, &probe);
    int position = -1;
    XtVaGetValues(item->widget, XmNselectedPosition, &position, nullptr);
    if (!names || position < 0 || position >= item->count) return;
    char* one[1] = {names[position]};
    item->owner->run(item, nullptr, one, 1);
  }
  static void ItemGone(Widget, XtPointer closure, XtPointer) {
    auto* item = static_cast<Item*>(closure);
    auto& items = item->owner->items_;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) items.erase(items.begin() + static_cast<long>(i));
    delete item;
  }
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
    static_cast<VOR_EditorToolbar*>(self)->refresh(nullptr, false);
  }
  static void CommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
    static_cast<VOR_EditorToolbar*>(self)->refresh(VOR_CommandNameIntern(static_cast<const char*>(call)), false);
  }

  VOR_Frame* frame_;
  Widget row_ = nullptr;
  std::vector<Item*> items_;
  bool inUpdate_ = false;
};

}  // namespace

VOR_ToolboxItem* fe_MakeEditorFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) {
  if (!frame || !toolbox || !toolbox->mainWidget()) return nullptr;
  return new VOR_EditorToolbar(frame, toolbox);
}
