// The folder menus (xmfoldermenu.h). Each folder item and each cascade that
// is still to be filled carries a record of its menu and folder, freed
// with the widget.
#include "xmail/xmfoldermenu.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <Xm/CascadeBG.h>
#include <Xm/LabelG.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgmast.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xmail/xmfront.h"
#include "xmail/xmview.h"

namespace {

// Builds a menu of mail folders one level at a time, as its parts are opened. Opening the main
// cascade runs Cascading, which takes itself off and calls fill(); a folder with children becomes
// a cascade that SubCascading fills at its first opening. A chosen item reaches Activate, which
// runs the command on the frame with the folder. A folder change only arms the next fill, which
// destroys the old items and starts again. Each record belongs to one widget, and the menu object
// to its cascade.
struct Item {
  VOR_FolderMenu* menu;
  MSG_FolderInfo* folder;
};

// Runs as the widget is destroyed. Two widgets must not share a record, or it would be deleted
// twice.
void FreeItem(Widget, XtPointer closure, XtPointer) { delete static_cast<Item*>(closure); }

// Never null, so callers can search or format the result directly.
const char* NameOf(MSG_FolderInfo* folder) {
  const char* name = folder->BestDisplayName();
  if (!name || !*name) name = folder->FolderName();
  return name ? name : "";
}

// Folder names can come from servers: labels are bounded.
XmString Label(const char* text) {
  // Keeps at most 511 bytes. The caller frees the returned string with XmStringFree.
  char bounded[512];
  snprintf(bounded, sizeof bounded, "%s", text);
  return XmStringCreateLocalized(bounded);
}

Widget Pulldown(Widget parent, const char* name) {
  Widget shell = parent;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  if (shell) XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  Arg args[3];
  Cardinal n = 0;
  if (visual) {
    XtSetArg(args[n], XmNvisual, visual), ++n;
    XtSetArg(args[n], XmNcolormap, colormap), ++n;
    XtSetArg(args[n], XmNdepth, depth), ++n;
  }
  return XmCreatePulldownMenu(parent, const_cast<char*>(name), args, n);
}

void Separator(Widget menu) {
  Arg args[1];
  XtSetArg(args[0], XmNshadowThickness, 2);
  XtManageChild(XmCreateSeparatorGadget(menu, const_cast<char*>("sep"), args, 1));
}

Dimension PreferredHeight(Widget w) {
  // Asks the widget what height it wants, since one not yet laid out may not have its final
  // height. The answer counts only if CWHeight is set; otherwise the current height is used.
  XtWidgetGeometry want{};
  XtQueryGeometry(w, nullptr, &want);
  if (want.request_mode & CWHeight) return want.height;
  Dimension height = 0;
  XtVaGetValues(w, XmNheight, &height, nullptr);
  return height;
}

// Whether the menu and three more items of the given height would not fit
// the screen's height.
bool Full(Widget menu, Dimension itemHeight) {
  // A long, because Dimension has 16 bits and a sum of many items could wrap.
  long height = 0;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i)
    if (XtIsManaged(children[i])) height += PreferredHeight(children[i]);
  // On a screen 1080 high with items of 25, 40 items give 1000 + 75 and still fit; 41 give 1025 +
  // 75 and the menu is full.
  return height + 3L * itemHeight > HeightOfScreen(XtScreen(menu));
}

}  // namespace

VOR_FolderMenu::VOR_FolderMenu(Widget cascade, const char* command, VOR_Frame* frame)
    : frame_(frame), cascade_(cascade), command_(VOR_CommandNameIntern(command)) {
  XtVaGetValues(cascade, XmNsubMenuId, &submenu_, nullptr);
  if (submenu_) {
    Cardinal count = 0;
    XtVaGetValues(submenu_, XmNnumChildren, &count, nullptr);
    // The items present now are the menu's own and survive each fill, so they must be made before
    // this object.
    fixedItems_ = static_cast<int>(count);
  }
  VOR_VellumoApp::singleton()->subscribe(VOR_MNView::foldersHaveChanged, this, ChangedHandler);
  XtAddCallback(cascade, XmNdestroyCallback, CascadeDestroyed, this);
  installFill();
}

VOR_FolderMenu::~VOR_FolderMenu() {
  VOR_VellumoApp::singleton()->unsubscribe(VOR_MNView::foldersHaveChanged, this, ChangedHandler);
}

void VOR_FolderMenu::installFill() {
  // Xt would add the same callback twice, and one opening would then fill the menu twice. With the
  // flag, several change notices in a row cost one fill.
  if (fillInstalled_) return;
  XtAddCallback(cascade_, XmNcascadingCallback, Cascading, this);
  fillInstalled_ = true;
}

void VOR_FolderMenu::onFoldersChanged() { installFill(); }

void VOR_FolderMenu::Cascading(Widget cascade, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_FolderMenu*>(closure);
  // Taken off so that later openings reuse the items; onFoldersChanged() puts it back. Xt finds
  // the callback by function and closure, so both must match installFill().
  XtRemoveCallback(cascade, XmNcascadingCallback, Cascading, self);
  self->fillInstalled_ = false;
  self->fill();
}

void VOR_FolderMenu::fill() {
  if (!submenu_) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(submenu_, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  // Copied: destroying changes the list.
  std::vector<Widget> old(children + (fixedItems_ < static_cast<int>(count) ? fixedItems_ : count), children + count);
  for (Widget w : old) {
    // In a callback Xt puts off the real destruction, so the old items can still be among the
    // children while the new ones are added. Unmanaged, they are not counted by Full().
    XtUnmanageChild(w);
    XtDestroyWidget(w);
  }
  MSG_Master* master = fe_MailMasterObject();
  MSG_FolderInfo* root = master ? master->FolderTreeRoot() : nullptr;
  // Without a folder tree the menu keeps just its fixed items.
  if (!root) return;
  for (int i = 0; i < root->ChildCount(); ++i) {
    MSG_FolderInfo* top = root->ChildAt(i);
    // A top-level node without the mail flag is left out with everything under it.
    if (!(top->FlagWord() & folderflag::kMail)) continue;
    Separator(submenu_);
    XmString text = Label(NameOf(top));
    Arg args[1];
    XtSetArg(args[0], XmNlabelString, text);
    XtManageChild(XmCreateLabelGadget(submenu_, const_cast<char*>("label"), args, 1));
    XmStringFree(text);
    Separator(submenu_);
    addChildren(submenu_, top);
  }
}

// Follows the "more" buttons to the last menu of the chain and returns it if it has room;
// otherwise adds a new button and continues in its empty pulldown.
Widget VOR_FolderMenu::menuWithRoom(Widget menu) {
  for (;;) {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    // A continuation is known by its name and by being the last child, so within a chain nothing
    // may be added after it.
    Widget more =
        count > 0 && strcmp(XtName(children[count - 1]), "mailNewsMoreButton") == 0 ? children[count - 1] : nullptr;
    if (more) {
      Widget pulldown = nullptr;
      XtVaGetValues(more, XmNsubMenuId, &pulldown, nullptr);
      menu = pulldown;
      continue;
    }
    // The last item's height stands for the next one's. An empty menu gives 0, which Full() never
    // finds too high, so a new pulldown is accepted at once and the loop ends.
    Dimension itemHeight = count > 0 ? PreferredHeight(children[count - 1]) : 0;
    if (!Full(menu, itemHeight)) return menu;
    Widget pulldown = Pulldown(menu, "mailNewsMorePulldown");
    Arg args[1];
    XtSetArg(args[0], XmNsubMenuId, pulldown);
    XtManageChild(XmCreateCascadeButtonGadget(menu, const_cast<char*>("mailNewsMoreButton"), args, 1));
    menu = pulldown;
  }
}

void VOR_FolderMenu::addChildren(Widget menu, MSG_FolderInfo* folder) {
  // Passes the same menu for each child; addFolder() finds the end of the chain anew each time.
  for (int i = 0; i < folder->ChildCount(); ++i) addFolder(menu, folder->ChildAt(i));
}

void VOR_FolderMenu::addFolder(Widget menu, MSG_FolderInfo* folder) {
  menu = menuWithRoom(menu);
  if (!folder->HasChildren()) {
    const char* name = NameOf(folder);
    // An item without children shows just the last part of its name: "lists/dev" becomes "dev".
    const char* slash = strrchr(name, '/');
    XmString text = Label(slash ? slash + 1 : name);
    Arg args[2];
    XtSetArg(args[0], XmNlabelString, text);
    XtSetArg(args[1], XmNuserData, 0);
    Widget item = XmCreatePushButtonGadget(menu, const_cast<char*>(command_), args, 2);
    // The gadget keeps its own copy of the label, so this one is freed here.
    XmStringFree(text);
    auto* record = new Item{this, folder};
    XtAddCallback(item, XmNactivateCallback, Activate, record);
    XtAddCallback(item, XmNdestroyCallback, FreeItem, record);
    XtManageChild(item);
    return;
  }
  // Left empty until it is first opened, so a large tree costs only the levels the user visits.
  Widget pulldown = Pulldown(menu, "folderCascadeMenu");
  XmString text = Label(NameOf(folder));
  Arg args[2];
  XtSetArg(args[0], XmNsubMenuId, pulldown);
  XtSetArg(args[1], XmNlabelString, text);
  Widget cascade = XmCreateCascadeButtonGadget(menu, const_cast<char*>("folderCascadeButton"), args, 2);
  XmStringFree(text);
  auto* record = new Item{this, folder};
  XtAddCallback(cascade, XmNcascadingCallback, SubCascading, record);
  XtAddCallback(cascade, XmNdestroyCallback, FreeItem, record);
  XtManageChild(cascade);
}

void VOR_FolderMenu::SubCascading(Widget cascade, XtPointer closure, XtPointer) {
  auto* record = static_cast<Item*>(closure);
  // Removed first, or a second opening would add the items again. It is never put back: after a
  // folder change fill() replaces the whole cascade.
  XtRemoveCallback(cascade, XmNcascadingCallback, SubCascading, record);
  Widget pulldown = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &pulldown, nullptr);
  if (!pulldown) return;
  char here[500];
  snprintf(here, sizeof here, "%s", "File Here");
  XmString text = XmStringCreateLocalized(here);
  Arg args[2];
  XtSetArg(args[0], XmNlabelString, text);
  XtSetArg(args[1], XmNuserData, 0);
  // A cascade only opens its menu and cannot be chosen, so this item stands for the folder itself.
  Widget item = XmCreatePushButtonGadget(pulldown, const_cast<char*>(record->menu->command_), args, 2);
  XmStringFree(text);
  // A record of its own, because the item and the cascade each free theirs when destroyed.
  auto* own = new Item{record->menu, record->folder};
  XtAddCallback(item, XmNactivateCallback, Activate, own);
  XtAddCallback(item, XmNdestroyCallback, FreeItem, own);
  XtManageChild(item);
  Separator(pulldown);
  record->menu->addChildren(pulldown, record->folder);
}

void VOR_FolderMenu::Activate(Widget, XtPointer closure, XtPointer) {
  auto* record = static_cast<Item*>(closure);
  VOR_FolderMenu* self = record->menu;
  // The frame is asked first, with the folder as parameter; without a frame the choice does
  // nothing.
  if (self->frame_ && self->frame_->knowsCommand(self->command_, record->folder, nullptr))
    self->frame_->runCommand(self->command_, record->folder, nullptr);
}

void VOR_FolderMenu::CascadeDestroyed(Widget, XtPointer closure, XtPointer) {
  // The one place that deletes the object, which must therefore be made with new. The destructor
  // leaves the widget callbacks in place, so deleting it earlier would leave them a dangling
  // pointer.
  delete static_cast<VOR_FolderMenu*>(closure);
}

void VOR_FolderMenu::ChangedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_FolderMenu*>(self)->onFoldersChanged();
}

void VOR_FolderMenuGenerate(Widget cascade, void* command, VOR_Frame* frame) {
  // The pointer is not kept, since the object deletes itself with the cascade.
  if (cascade && command) new VOR_FolderMenu(cascade, static_cast<const char*>(command), frame);
}
