// The toolbox, its items, the command toolbar and command buttons. A button
// widget carries its button object as "instancePointer", an item widget its
// item object as user data and a menu gadget its spec entry as user data, so
// every callback finds its object from the widget alone. Buttons a user
// defines in resources own their spec entry, submenu and parameter list,
// which go with the widget.
#include "xframe/toolbox.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeBG.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Separator.h>
#include <Xm/ToggleBG.h>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_str.h"
#include "widgets/BmCascade.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Oriented.h"
#include "widgets/Primitive.h"
#include "widgets/ToolBar.h"
#include "widgets/ToolBox.h"
#include "widgets/ToolItem.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/logo.h"
#include "xframe/view.h"
#include "xview/xvicon.h"

// Builds toolbars from spec tables and user resources, and turns button presses and menu choices
// into frame commands. A pressed button broadcasts its command and call data; the toolbar
// subscribed to it, asks the frame whether the command is known and enabled, then dispatches it.
// Menu gadgets skip the toolbar and dispatch to the frame from their own callbacks. State travels
// the other way: notifications from the frame and the application make the toolbar refresh
// sensitivity, icons, toggles and labels. Command names are compared by pointer throughout, so a
// name has to be interned before it is compared.
const char* VOR_Button::doCommandCallback = "VOR_Button::doCommandCallback";
const char* VOR_Toolbox::toolbarClose = "VOR_Toolbox::toolbarClose";
const char* VOR_Toolbox::toolbarOpen = "VOR_Toolbox::toolbarOpen";
const char* VOR_Toolbox::toolbarSwap = "VOR_Toolbox::toolbarSwap";
const char* VOR_Toolbox::toolbarSnap = "VOR_Toolbox::toolbarSnap";

namespace {

bool Live(Widget w) { return VorIsLiveWidget(w); }

// The kind test takes the place of a dynamic cast: null and components that do not report kind 4
// both give null, so callers only test the result.
VOR_Frame* FrameOf(VOR_Component* c) { return c && c->isKind(4) ? static_cast<VOR_Frame*>(c) : nullptr; }

// Gives null for dead widgets and for non-buttons such as separators, so loops can pass toolbar
// children in without filtering them first.
VOR_Button* ButtonOf(Widget w) {
  if (!Live(w) || !VorIsButton(w)) return nullptr;
  return static_cast<VOR_Button*>(VorInstancePointer(w));
}

// Returns the pointer that buildMenu stored, not a copy, so a spec array must outlive the gadgets
// made from it.
VOR_MenuItemSpec* EntryOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<VOR_MenuItemSpec*>(data);
}

// Collects visual, colormap and depth for a new menu shell. X rejects a window whose visual, depth
// and colormap do not fit together, so the three are passed as a set. Writes at most three
// entries, which the caller's array must have room for.
Cardinal DisplayArgs(Widget of, Arg* args) {
  Cardinal n = 0;
  // The visual is a shell resource, while colormap and depth sit in every widget's core part,
  // hence the walk up to the shell for the visual alone.
  Widget shell = of;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Visual* visual = nullptr;
  if (shell) XtVaGetValues(shell, XmNvisual, &visual, nullptr);
  if (visual) XtSetArg(args[n], const_cast<char*>(XmNvisual), visual), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNcolormap), of->core.colormap), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNdepth), of->core.depth), ++n;
  return n;
}

// A prefix test that ignores case: "sep", "Separator" and "--" all match, and so does any other
// name that begins with "sep" or a dash. Null does not match.
bool IsSeparatorName(const char* s) { return s && (strncasecmp(s, "sep", 3) == 0 || s[0] == '-'); }

// What a user button owns; freed with its widget.
struct UserButton {
  // Points into this same struct (name, submenu), so a UserButton must stay at one address from
  // the time the entry is filled until it is freed.
  VOR_ToolbarItemSpec entry;
  // Holds "userCommand" plus a number: 11 characters, up to 10 digits and the terminator make 22,
  // which fits.
  char name[32];
  // A single block ending in a zeroed entry. The item names inside are interned strings or
  // literals and are not freed with it.
  VOR_MenuItemSpec* submenu;
  // Null, or a two-slot list whose second slot is the null terminator, so only slot 0 holds a
  // string to free.
  char** params;
};

// Has the shape of an Xt callback so that it can run as a destroy callback, and is also called
// directly when no widget was made. The list needs its null test because slot 0 is read; the
// submenu does not, since free accepts null.
void FreeUserButton(Widget, XtPointer closure, XtPointer) {
  auto* u = static_cast<UserButton*>(closure);
  if (u->params) {
    free(u->params[0]);
    free(u->params);
  }
  free(u->submenu);
  delete u;
}

}  // namespace

// ---- VOR_Button --------------------------------------------------------------------

VOR_Button::VOR_Button(VOR_Component* top, Widget parent, const char* name, fe_IconGroup* const icons[4])
    : VOR_Component(top),
      name_(strdup(name ? name : FE_MessageText(kMsgUntitled))),
      command_(VOR_CommandNameIntern(name_)) {
  // Kind 1 is the plain button without a menu. The initialisers intern command_ from name_, and
  // members are initialised in declaration order, so name_ must stay declared ahead of command_.
  create(parent, 1, icons);
}

VOR_Button::VOR_Button(VOR_Component* top, Widget parent, const char* name, VOR_MenuItemSpec* menu,
                       fe_IconGroup* const icons[4])
    : VOR_Component(top),
      name_(strdup(name ? name : FE_MessageText(kMsgUntitled))),
      command_(VOR_CommandNameIntern(name_)) {
  // Kind 4 is a cascade with a fixed menu. The cascade has to exist before the next line can ask
  // it for its submenu.
  create(parent, 4, icons);
  if (menu) buildMenu(VorCascadeSubMenu(main_), menu);
}

VOR_Button::VOR_Button(VOR_Component* top, Widget parent, const char* name, VOR_MenuGenerator generator, void* closure,
                       fe_IconGroup* const icons[4])
    : VOR_Component(top),
      name_(strdup(name ? name : FE_MessageText(kMsgUntitled))),
      command_(VOR_CommandNameIntern(name_)) {
  // Kind 8 is a cascade filled by a generator, which is handed the cascade button itself rather
  // than its submenu. It runs once, here, and gets a null frame when the top component is not a
  // frame.
  create(parent, 8, icons);
  if (generator) generator(main_, closure, FrameOf(top_));
}

// Only the strdup'ed name is owned; the interned command is left alone.
VOR_Button::~VOR_Button() { free(name_); }

// Shared by the three constructors. The icons are stored first because setIconState(0) near the
// end reads them, and the widget must exist before callbacks and icons can be attached to it.
void VOR_Button::create(Widget parent, int kind, fe_IconGroup* const icons[4]) {
  kind_ = kind;
  for (int i = 0; i < 4; ++i) icons_[i] = icons ? icons[i] : nullptr;
  Arg args[1];
  // Passed as a creation argument, so ButtonOf can find the object from the moment the widget
  // exists.
  XtSetArg(args[0], const_cast<char*>(XmNinstancePointer), this);
  setMainWidget(kind == 1 ? VorCreateButton(parent, name_, args, 1) : VorCreateCascade(parent, name_, args, 1));
  XtAddCallback(main_, XmNactivateCallback, Activated, this);
  fe_RegisterTipClient(main_, TipCallback, this);
  setIconState(0);
  // From here on the widget's destruction deletes the object, so the code that creates a button
  // does not delete it.
  deleteOnWidgetDestroy();
}

// Packs the press into a record and broadcasts it. Record and request live on this stack frame, so
// a subscriber must finish with them before it returns. Without call data the event is simply
// null.
void VOR_Button::Activated(Widget w, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_Button*>(closure);
  XEvent* event = call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr;
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w, event);
  VOR_ButtonCommand record = {self->command_, self->callData_, &request};
  self->broadcast(doCommandCallback, &record);
}

void VOR_Button::TipCallback(Widget, XtPointer closure, TipCallbackData* data) {
  static_cast<VOR_Button*>(closure)->tipText(data);
}

// Reason 2 asks for the longer documentation string and reason 1 for the tip. For other reasons,
// or when the top component has no string, the caller's text stays as it was.
void VOR_Button::tipText(TipCallbackData* data) {
  if (!data || !data->text || !top_) return;
  const char* text = data->reason == 2   ? top_->commandDocString(command_)
                     : data->reason == 1 ? top_->commandTipString(command_)
                                         : nullptr;
  if (text) *data->text = const_cast<char*>(text);
}

// An index outside 0 to 3, or one with no icon group, keeps the current picture and index. A
// cascade made by addButton has only group 0, so asking it for state 2 changes nothing.
void VOR_Button::setIconState(int index) {
  if (index == iconIndex_ || index < 0 || index > 3 || !icons_[index]) return;
  applyIconGroup(icons_[index]);
  iconIndex_ = index;
}

// Leaves iconIndex_ as it is, so a later setIconState with the current index returns early and
// this group stays on show.
void VOR_Button::setIconGroup(fe_IconGroup* group) {
  if (group) applyIconGroup(group);
}

// Makes the normal and raised pixmaps for this widget's own colours and sets whatever exists in
// one XtSetValues call. A mask goes along only with its pixmap, and a missing pixmap leaves the
// widget's present one in place.
void VOR_Button::applyIconGroup(fe_IconGroup* group) {
  if (!Live(main_)) return;
  Pixel fg = VorForegroundOf(main_), bg = main_->core.background_pixel;
  fe_IconPixmaps* normal = fe_MakeIcon(&group->icons[FE_ICON_NORMAL], group->states[FE_ICON_NORMAL], main_, fg, bg);
  fe_IconPixmaps* raised = fe_MakeIcon(&group->icons[FE_ICON_RAISED], group->states[FE_ICON_RAISED], main_, fg, bg);
  Arg args[4];
  Cardinal n = 0;
  if (normal && normal->pixmap) {
    XtSetArg(args[n], const_cast<char*>(XtNpixmap), normal->pixmap), ++n;
    if (normal->mask) XtSetArg(args[n], const_cast<char*>(XmNpixmapMask), normal->mask), ++n;
  }
  if (raised && raised->pixmap) {
    XtSetArg(args[n], const_cast<char*>(XmNraisedPixmap), raised->pixmap), ++n;
    if (raised->mask) XtSetArg(args[n], const_cast<char*>(XmNraisedPixmapMask), raised->mask), ++n;
  }
  if (n) XtSetValues(main_, args, n);
}

void VOR_Button::setPretendSensitive(bool sensitive) {
  if (Live(main_)) VorSetPretendSensitive(main_, sensitive);
}

// Plain buttons (kind 1) have no menu to delay, so the call does nothing for them.
void VOR_Button::setPopupDelay(int milliseconds) {
  if (Live(main_) && kind_ != 1) XtVaSetValues(main_, XmNmappingDelay, milliseconds, nullptr);
}

// Makes one child per entry up to the first null name. The gadget's name doubles as its command:
// the callbacks and refreshButton get the command back from XtName, so a renamed entry runs a
// different command.
void VOR_Button::buildMenu(Widget menu, VOR_MenuItemSpec* spec) {
  if (!Live(menu)) return;
  std::vector<Widget> made;
  for (VOR_MenuItemSpec* e = spec; e && e->name; ++e) {
    Arg args[6];
    Cardinal n = 0;
    XtSetArg(args[n], const_cast<char*>(XmNuserData), e), ++n;
    char* name = const_cast<char*>(e->name);
    Widget w = nullptr;
    switch (e->kind) {
      case VOR_MenuItemSpec::Push: w = XmCreatePushButtonGadget(menu, name, args, n); break;
      case VOR_MenuItemSpec::Toggle:
        w = XmCreateToggleButtonGadget(menu, name, args, n);
        // Only the toggle's own signal is attached here; its arm and disarm callbacks are added
        // after the switch.
        XtAddCallback(w, XmNvalueChangedCallback, GadgetChanged, this);
        break;
      case VOR_MenuItemSpec::Separator:
        XtSetArg(args[n], const_cast<char*>(XmNseparatorType), XmDOUBLE_LINE), ++n;
        w = XmCreateSeparatorGadget(menu, name, args, n);
        break;
      case VOR_MenuItemSpec::ConfigPush: {
        // For this kind callData is a preference name, and the preference supplies label and
        // mnemonic. A missing name or a result other than 1 leaves w null, which drops the entry
        // from the menu.
        const char* pref = static_cast<const char*>(e->callData);
        char* label = nullptr;
        void* compound = nullptr;
        char mnemonic = 0;
        if (!pref || PREF_ConfigMenuLabel(pref, &label, &compound, &mnemonic) != 1) break;
        // A configured label of "-" turns the entry into a separator.
        if (label && strcmp(label, "-") == 0) {
          XtSetArg(args[n], const_cast<char*>(XmNseparatorType), XmDOUBLE_LINE), ++n;
          w = XmCreateSeparatorGadget(menu, name, args, n);
        } else {
          if (compound) XtSetArg(args[n], const_cast<char*>(XmNlabelString), compound), ++n;
          if (mnemonic) XtSetArg(args[n], const_cast<char*>(XmNmnemonic), static_cast<KeySym>(mnemonic)), ++n;
          w = XmCreatePushButtonGadget(menu, name, args, n);
        }
        // Motif copies the label string into the gadget, so both strings can be released once it
        // is made.
        if (compound) XmStringFree(static_cast<XmString>(compound));
        free(label);
        break;
      }
      case VOR_MenuItemSpec::GeneratedCascade:
      case VOR_MenuItemSpec::GeneratedBmCascade: {
        Arg dargs[4];
        // Prefers the top component's widget as the source of the display settings and falls back
        // to the menu.
        Cardinal dn = DisplayArgs(top_ && top_->mainWidget() ? top_->mainWidget() : menu, dargs);
        // The pulldown comes first because the cascade takes it as a creation argument.
        Widget pulldown = XmCreatePulldownMenu(menu, const_cast<char*>("pulldown"), dargs, dn);
        XtSetArg(args[n], const_cast<char*>(XmNsubMenuId), pulldown), ++n;
        w = e->kind == VOR_MenuItemSpec::GeneratedBmCascade ? VorCreateBmCascade(menu, name, args, n)
                                                            : XmCreateCascadeButtonGadget(menu, name, args, n);
        if (e->generator) e->generator(w, e->callData, FrameOf(top_));
        break;
      }
      // The generator gets the whole button to work on. No gadget is made here, so w stays null
      // and the code after the switch is skipped.
      case VOR_MenuItemSpec::Generator:
        if (e->generator) e->generator(main_, e->callData, FrameOf(top_));
        break;
      default: break;
    }
    if (!w) continue;
    // Separators and cascades pass through without callbacks.
    if (XmIsPushButtonGadget(w)) {
      XtAddCallback(w, XmNactivateCallback, GadgetActivated, this);
      XtAddCallback(w, XmNarmCallback, GadgetArmed, this);
      XtAddCallback(w, XmNdisarmCallback, GadgetDisarmed, this);
    } else if (XmIsToggleButtonGadget(w)) {
      XtAddCallback(w, XmNarmCallback, GadgetArmed, this);
      XtAddCallback(w, XmNdisarmCallback, GadgetDisarmed, this);
    }
    // A hidden entry still gets its gadget but is not managed, so it takes no space in the menu.
    if (!e->hidden) made.push_back(w);
  }
  // Managing the children together lets the menu lay itself out once instead of once per item.
  if (!made.empty()) XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
}

// The toggle's new state is not read here. The frame gets the command plus a request naming the
// gadget, and refreshButton later sets the toggle from the frame's answer.
void VOR_Button::GadgetChanged(Widget w, XtPointer closure, XtPointer) {
  VOR_Frame* frame = FrameOf(static_cast<VOR_Button*>(closure)->top_);
  if (!frame) return;
  const char* command = VOR_CommandNameIntern(XtName(w));
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w);
  if (frame->knowsCommand(command, nullptr, &request)) dispatchCommand(frame, command, nullptr, &request);
}

// An ordinary item runs the command it is named after, without parameters. The frame is asked with
// the same parameters that are then dispatched, so its answer may depend on them.
void VOR_Button::GadgetActivated(Widget w, XtPointer closure, XtPointer call) {
  VOR_Frame* frame = FrameOf(static_cast<VOR_Button*>(closure)->top_);
  if (!frame) return;
  VOR_MenuItemSpec* e = EntryOf(w);
  const char* command = VOR_CommandNameIntern(XtName(w));
  char** params = nullptr;
  Cardinal count = 0;
  // A configured item may have a command that differs from its gadget name, with the entry's name
  // as the fallback.
  if (e && e->kind == VOR_MenuItemSpec::ConfigPush) {
    command = VOR_CommandNameIntern(e->command ? e->command : e->name);
    // Counting stops at the first null or at 8, so a list of two strings followed by null gives a
    // count of 2.
    params = const_cast<char**>(e->params);
    while (count < 8 && e->params[count]) ++count;
  }
  XEvent* event = call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr;
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w, event, params, count);
  if (frame->knowsCommand(command, params, &request) && frame->commandEnabled(command, params, &request))
    dispatchCommand(frame, command, params, &request);
}

// Tells the frame's subscribers which command the pointer rests on; GadgetDisarmed sends the
// matching end with the same interned name.
void VOR_Button::GadgetArmed(Widget w, XtPointer closure, XtPointer) {
  if (VOR_Frame* frame = FrameOf(static_cast<VOR_Button*>(closure)->top_))
    frame->broadcast(Command::commandArmedCallback, const_cast<char*>(VOR_CommandNameIntern(XtName(w))));
}

void VOR_Button::GadgetDisarmed(Widget w, XtPointer closure, XtPointer) {
  if (VOR_Frame* frame = FrameOf(static_cast<VOR_Button*>(closure)->top_))
    frame->broadcast(Command::commandDisarmedCallback, const_cast<char*>(VOR_CommandNameIntern(XtName(w))));
}

// ---- VOR_ToolboxItem ---------------------------------------------------------------

VOR_ToolboxItem::VOR_ToolboxItem(VOR_Component* top, VOR_Toolbox* toolbox) : VOR_Component(top), toolbox_(toolbox) {}

void VOR_ToolboxItem::toggleShowing() { setShowing(!isManaged()); }

// Gives -1 once the toolbox or the item's widget is gone, so callers must be ready for it.
int VOR_ToolboxItem::position() {
  if (!toolbox_ || !Live(toolbox_->mainWidget()) || !Live(main_)) return -1;
  return VorToolBoxItemGetIndex(toolbox_->mainWidget(), main_);
}

void VOR_ToolboxItem::setPosition(int index) {
  if (toolbox_ && Live(toolbox_->mainWidget()) && Live(main_))
    VorToolBoxItemSetPosition(toolbox_->mainWidget(), main_, index);
}

bool VOR_ToolboxItem::isOpen() {
  return toolbox_ && Live(toolbox_->mainWidget()) && Live(main_) &&
         VorToolBoxItemGetOpen(toolbox_->mainWidget(), main_);
}

void VOR_ToolboxItem::setOpen(bool open) {
  if (toolbox_ && Live(toolbox_->mainWidget()) && Live(main_))
    VorToolBoxItemSetOpen(toolbox_->mainWidget(), main_, open);
}

void VOR_ToolboxItem::setShowing(bool showing) {
  if (showing) manage();
  else unmanage();
}

// The flag is kept even while there is no logo; updateLogo applies it later, as the toolbar's
// constructor does after making the logo.
void VOR_ToolboxItem::showLogo() {
  logoShown_ = true;
  updateLogo();
}

void VOR_ToolboxItem::hideLogo() {
  logoShown_ = false;
  updateLogo();
}

void VOR_ToolboxItem::addDragDescendant(Widget widget) {
  if (toolbox_) toolbox_->addDragDescendant(widget);
}

void VOR_ToolboxItem::updateLogo() {
  if (logo_) logo_->setManaged(logoShown_);
}

// ---- VOR_Toolbox -------------------------------------------------------------------

VOR_Toolbox::VOR_Toolbox(VOR_Component* top, Widget parent) : VOR_Component(top) {
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], const_cast<char*>(XmNusePreferredWidth), False), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNusePreferredHeight), False), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNheight), 200), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNmarginLeft), 0), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNmarginRight), 0), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNmarginTop), 0), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNmarginBottom), 0), ++n;
  setMainWidget(VorCreateToolBox(parent, "toolBox", args, n));
  Pixel fg = VorForegroundOf(main_), bg = main_->core.background_pixel;
  // Room for 12 pixmaps, a normal and a raised one for each of six groups, plus the two sizes
  // added after the loop.
  Arg pixmaps[14];
  Cardinal np = 0;
  Dimension closedHeight = 0, openedWidth = 0;
  for (int i = 0; i < 6; ++i) {
    fe_IconGroup* group = fe_ToolboxTabGroup(i);
    // The group's pixmaps and sizes are filled in by this call, so it must come before the reads
    // below. Normal pixmaps use names 0 to 5 and raised ones 6 to 11: group 2 sets names 2 and 8.
    fe_MakeIconGroup(group, main_, fg, bg);
    if (group->icons[FE_ICON_NORMAL].pixmap)
      XtSetArg(pixmaps[np], const_cast<char*>(VorTabPixmapNames[i]), group->icons[FE_ICON_NORMAL].pixmap), ++np;
    if (group->icons[FE_ICON_RAISED].pixmap)
      XtSetArg(pixmaps[np], const_cast<char*>(VorTabPixmapNames[i + 6]), group->icons[FE_ICON_RAISED].pixmap), ++np;
  }
  closedHeight = fe_ToolboxTabGroup(1)->icons[FE_ICON_NORMAL].height;  // horizontal
  openedWidth = fe_ToolboxTabGroup(5)->icons[FE_ICON_NORMAL].width;    // vertical
  // A size of zero means no icon was measured, and the widget then keeps its own default.
  if (closedHeight) XtSetArg(pixmaps[np], const_cast<char*>(XmNclosedHeight), closedHeight), ++np;
  if (openedWidth) XtSetArg(pixmaps[np], const_cast<char*>(XmNtabOpenedWidth), openedWidth), ++np;
  XtSetValues(main_, pixmaps, np);
  XtAddCallback(main_, XmNnewItemCallback, NewItem, this);
  XtAddCallback(main_, XmNcloseCallback, Closed, this);
  XtAddCallback(main_, XmNopenCallback, Opened, this);
  XtAddCallback(main_, XmNswapCallback, Swapped, this);
  XtAddCallback(main_, XmNsnapCallback, Snapped, this);
  deleteOnWidgetDestroy();
}

int VOR_Toolbox::itemCount() {
  Cardinal count = 0;
  if (Live(main_)) XtVaGetValues(main_, XmNitemCount, &count, nullptr);
  return static_cast<int>(count);
}

// The cast must name the type that was stored: items put themselves in user data as
// VOR_ToolboxItem pointers. A negative index gives null, which the callbacks below rely on.
VOR_ToolboxItem* VOR_Toolbox::itemAt(int index) {
  if (!Live(main_) || index < 0) return nullptr;
  Widget item = VorToolBoxItemGetByIndex(main_, static_cast<Cardinal>(index));
  return item ? static_cast<VOR_ToolboxItem*>(VorGetUserDataOf(item)) : nullptr;
}

// Finds the first item, in toolbox order, that is both managed and open. With item 0 closed and
// item 1 open the result is item 1; with none open it is null.
VOR_ToolboxItem* VOR_Toolbox::logoItem() {
  int count = itemCount();
  for (int i = 0; i < count; ++i) {
    Widget item = VorToolBoxItemGetByIndex(main_, static_cast<Cardinal>(i));
    if (Live(item) && XtIsManaged(item) && VorToolBoxItemGetOpen(main_, item))
      return static_cast<VOR_ToolboxItem*>(VorGetUserDataOf(item));
  }
  return nullptr;
}

void VOR_Toolbox::addDragDescendant(Widget widget) {
  if (Live(main_) && Live(widget)) VorToolBoxAddDragDescendant(main_, widget);
}

void VOR_Toolbox::NewItem(Widget, XtPointer, XtPointer call) {
  if (auto* data = static_cast<VorToolBoxCallbackStruct*>(call))
    if (data->tab) fe_InstallTipHandlers(data->tab);
}

// Without call data the index becomes -1, itemAt gives null, and subscribers still hear the event
// but with a null item. Opened works the same way.
void VOR_Toolbox::Closed(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_Toolbox*>(closure);
  auto* data = static_cast<VorToolBoxCallbackStruct*>(call);
  self->broadcast(toolbarClose, self->itemAt(data ? data->index : -1));
}

void VOR_Toolbox::Opened(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_Toolbox*>(closure);
  auto* data = static_cast<VorToolBoxCallbackStruct*>(call);
  self->broadcast(toolbarOpen, self->itemAt(data ? data->index : -1));
}

// The swap event has its own struct and names a widget instead of an index, so the item comes
// straight from that widget's user data. Subscribers must cast it to VOR_ToolboxItem, the type it
// was stored as.
void VOR_Toolbox::Swapped(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_Toolbox*>(closure);
  auto* data = static_cast<VorToolBoxSwapCallbackStruct*>(call);
  self->broadcast(toolbarSwap, data && data->swapped ? VorGetUserDataOf(data->swapped) : nullptr);
}

void VOR_Toolbox::Snapped(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_Toolbox*>(closure);
  auto* data = static_cast<VorToolBoxCallbackStruct*>(call);
  self->broadcast(toolbarSnap, data && data->item ? VorGetUserDataOf(data->item) : nullptr);
}

// ---- VOR_Toolbar -------------------------------------------------------------------

VOR_Toolbar::VOR_Toolbar(VOR_Frame* frame, VOR_Toolbox* toolbox, VOR_ToolbarItemSpec* spec)
    : VOR_ToolboxItem(frame, toolbox), frame_(frame), spec_(spec) {
  Arg args[2];
  // Cast to the base class before it becomes an untyped pointer, because the toolbox casts it back
  // to exactly that type.
  XtSetArg(args[0], const_cast<char*>(XmNuserData), static_cast<VOR_ToolboxItem*>(this));
  setMainWidget(VorCreateToolItem(toolbox->mainWidget(), "toolBarItem", args, 1));
  toolBar_ = XtVaCreateManagedWidget("toolBar", vorToolBarWidgetClass, main_, XmNorientation, XmHORIZONTAL,
                                     XmNusePreferredHeight, True, XmNusePreferredWidth, False, nullptr);
  logo_ = new VOR_Logo(frame, main_, "logo", 100);
  logo_->manage();
  // Needs both toolBar_ and logo_, as it sets the button layout of one and the size of the other.
  appearanceChanged();
  updateLogo();
  deleteOnWidgetDestroy();
  // A null spec gives an empty toolbar, which setToolbarSpec can fill later.
  if (spec_) {
    buildSpec(spec_);
    buildUserButtons();
  }
  addDragDescendant(main_);
  addDragDescendant(toolBar_);
  addDragDescendant(XtParent(toolBar_));
  frame_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
  frame_->subscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  // The application sends the same command notification as the frame, so a change announced there
  // reaches the toolbars of all frames.
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->subscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  app->subscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
}

// Mirrors the constructor's four subscriptions with the same arguments. The application object is
// shared, so a subscription left behind would call into a deleted toolbar.
VOR_Toolbar::~VOR_Toolbar() {
  frame_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
  frame_->unsubscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->unsubscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  app->unsubscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
}

// This and the next three are static adapters: the notification centre passes back the subscriber
// as the second argument, and each casts it to the toolbar and forwards.
void VOR_Toolbar::ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_Toolbar*>(self)->chromeChanged();
}
void VOR_Toolbar::CommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Toolbar*>(self)->commandChanged(static_cast<const char*>(call));
}
void VOR_Toolbar::AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_Toolbar*>(self)->appearanceChanged();
}
void VOR_Toolbar::RunButtonHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Toolbar*>(self)->runButton(static_cast<VOR_ButtonCommand*>(call));
}

// Adds to what the toolbar already holds and removes nothing. The security button is forgotten
// first; addButton sets it again if the new spec has one.
void VOR_Toolbar::setToolbarSpec(VOR_ToolbarItemSpec* spec) {
  spec_ = spec;
  securityButton_ = nullptr;
  if (!spec) return;
  buildSpec(spec);
  buildUserButtons();
}

// Makes one child from a spec entry. A null command keeps the one the button derived from its
// name; user buttons pass theirs, because their names are only "userCommand" and a number.
void VOR_Toolbar::addButton(VOR_ToolbarItemSpec* e, const char* command, void* callData) {
  VOR_Button* button = nullptr;
  // Keeps the delay within 0 to 5000 milliseconds: -1 becomes 0 and 9000 becomes 5000.
  int delay = e->popupDelay < 0 ? 0 : e->popupDelay > 5000 ? 5000 : e->popupDelay;
  // Cascades get the first icon only, so they have no other icon states to switch to.
  fe_IconGroup* first[4] = {e->icons[0], nullptr, nullptr, nullptr};
  switch (e->kind) {
    case VOR_ToolbarItemSpec::Push: button = new VOR_Button(frame_, toolBar_, e->name, e->icons); break;
    case VOR_ToolbarItemSpec::GeneratedCascade:
      button = new VOR_Button(frame_, toolBar_, e->name, e->generator, e->closure, first);
      button->setPopupDelay(delay);
      break;
    case VOR_ToolbarItemSpec::Cascade:
      button = new VOR_Button(frame_, toolBar_, e->name, e->subMenu, first);
      button->setPopupDelay(delay);
      break;
    case VOR_ToolbarItemSpec::Separator:
      // Managed at once, then the method returns, as there is no button object to carry a command
      // or subscription.
      XtVaCreateManagedWidget(e->name, xmSeparatorWidgetClass, toolBar_, nullptr);
      return;
    default: return;
  }
  if (command) button->setCommand(command);
  if (callData) button->setCallData(callData);
  button->manage();
  button->subscribe(VOR_Button::doCommandCallback, this, RunButtonHandler);
  // Matched by entry name, not by command. update() gives this button the icon of the frame's
  // security status.
  if (strcmp(e->name, "viewSecurity") == 0) securityButton_ = button;
}

void VOR_Toolbar::buildSpec(VOR_ToolbarItemSpec* spec) {
  for (VOR_ToolbarItemSpec* e = spec; e && e->name; ++e)
    if (VorSubResourceIsEnabled(toolBar_, e->name, "UserCommand", True)) addButton(e, nullptr, nullptr);
}

// Reads userCommand1, userCommand2 and so on from the resources until a number has no commandName.
// A gap ends the scan: with 1, 2 and 4 defined, 4 is not reached. An entry that is skipped as
// unusable does not end it.
void VOR_Toolbar::buildUserButtons() {
  struct Values {
    String name, data, icon, submenu;
  };
  XtResource resources[] = {
      {const_cast<char*>("commandName"), const_cast<char*>("CommandName"), const_cast<char*>(XtRString), sizeof(String),
       XtOffsetOf(Values, name), const_cast<char*>(XtRImmediate), const_cast<char*>("Error")},
      {const_cast<char*>("commandData"), const_cast<char*>("CommandData"), const_cast<char*>(XtRString), sizeof(String),
       XtOffsetOf(Values, data), const_cast<char*>(XtRImmediate), nullptr},
      {const_cast<char*>("commandIcon"), const_cast<char*>("CommandIcon"), const_cast<char*>(XtRString), sizeof(String),
       XtOffsetOf(Values, icon), const_cast<char*>(XtRImmediate), nullptr},
      {const_cast<char*>("commandSubMenu"), const_cast<char*>("CommandSubMenu"), const_cast<char*>(XtRString),
       sizeof(String), XtOffsetOf(Values, submenu), const_cast<char*>(XtRImmediate), nullptr},
  };
  for (int number = 1;; ++number) {
    char part[32];
    snprintf(part, sizeof part, "userCommand%d", number);
    Values v = {};
    XtGetSubresources(toolBar_, &v, part, "UserCommand", resources, XtNumber(resources), nullptr, 0);
    // "Error" is the default given in the table above, so it marks a number that was not set.
    if (!v.name || strcmp(v.name, "Error") == 0) break;
    if (IsSeparatorName(v.name)) {
      // A local entry is enough, because addButton uses it only while making the separator and
      // nothing keeps a pointer to it.
      VOR_ToolbarItemSpec separator = {"--", VOR_ToolbarItemSpec::Separator, {}, nullptr, nullptr, nullptr, 0};
      addButton(&separator, nullptr, nullptr);
      continue;
    }
    // The submenu: known command names and separators, in order.
    std::vector<VOR_MenuItemSpec> items;
    if (v.submenu) {
      // strtok_r writes into its input, and the resource string is not ours to change.
      char* copy = strdup(v.submenu);
      char* save = nullptr;
      for (char* word = strtok_r(copy, ",", &save); word; word = strtok_r(nullptr, ",", &save)) {
        char* name = XP_TrimInPlace(word);
        if (!*name) continue;
        VOR_MenuItemSpec item = {};
        if (IsSeparatorName(name)) {
          item.name = "--";
          item.kind = VOR_MenuItemSpec::Separator;
        } else {
          const char* command = VOR_CommandNameIntern(name);
          // Unknown names are dropped quietly. If the frame knows back and forward but not bogus,
          // "back, sep, bogus, forward" becomes back, a separator and forward.
          if (!frame_->knowsCommand(command, nullptr, nullptr)) continue;
          // The interned name is stored rather than the word itself, since the copy is freed after
          // the loop.
          item.name = command;
          item.kind = VOR_MenuItemSpec::Push;
        }
        items.push_back(item);
      }
      free(copy);
    }
    // The user-facing name openUrl stands for openTargetUrl, the command that takes its address
    // from commandData.
    const char* command = VOR_CommandNameIntern(strcmp(v.name, "openUrl") == 0 ? "openTargetUrl" : v.name);
    // An unknown command is tolerated if there is a submenu to open; with neither, the entry is
    // skipped.
    if (!frame_->knowsCommand(command, nullptr, nullptr)) command = nullptr;
    if (!command && items.empty()) continue;
    auto* u = new UserButton{};
    snprintf(u->name, sizeof u->name, "userCommand%d", number);
    if (!items.empty()) {
      // One zeroed slot more than there are items, so buildMenu finds a null name to stop at:
      // three items take four slots.
      u->submenu = static_cast<VOR_MenuItemSpec*>(calloc(items.size() + 1, sizeof(VOR_MenuItemSpec)));
      memcpy(u->submenu, items.data(), items.size() * sizeof(VOR_MenuItemSpec));
    }
    VOR_MenuGenerator generator = nullptr;
    void* closure = nullptr;
    // These two get a generated menu, with closure 0 for back and 1 for forward. A submenu given
    // by the user wins, because the entry's kind is then Cascade and the generator is not used.
    if (command == VOR_CommandNameIntern("back") || command == VOR_CommandNameIntern("forward")) {
      generator = VOR_BackForwardMenuGenerator;
      closure = reinterpret_cast<void*>(static_cast<intptr_t>(command == VOR_CommandNameIntern("forward")));
    }
    // An icon named in the resources comes first, then the one that goes by the command's name.
    fe_IconGroup* icon = v.icon ? fe_IconGroupByName(v.icon) : command ? fe_IconGroupByName(command) : nullptr;
    if (!icon) icon = fe_IconGroupByName("");
    // Filled only after name and submenu are final, since it points at both. A button with a
    // command waits 350 ms before its menu opens; one with just a menu has nothing to press and
    // waits 0.
    u->entry = {u->name,
                u->submenu  ? VOR_ToolbarItemSpec::Cascade
                : generator ? VOR_ToolbarItemSpec::GeneratedCascade
                            : VOR_ToolbarItemSpec::Push,
                {icon, nullptr, nullptr, nullptr},
                u->submenu,
                generator,
                closure,
                command ? 350 : 0};
    if (command == VOR_CommandNameIntern("openTargetUrl") && v.data) {
      // Two zeroed slots make a null-terminated list of one. It travels as the button's call data,
      // and runButton unpacks it for this command alone.
      u->params = static_cast<char**>(calloc(2, sizeof(char*)));
      if (u->params) u->params[0] = strdup(v.data);
    }
    // addButton returns nothing, so the new widget is found by count: with 5 children before and 6
    // after, it is the one at index 5.
    Cardinal before = VorNumChildren(toolBar_);
    addButton(&u->entry, command, u->params);
    Widget made = VorNumChildren(toolBar_) > before ? VorChildrenList(toolBar_)[before] : nullptr;
    // The button keeps pointers into u for as long as it lives, so u is freed on destruction, or
    // right away if no child appeared.
    if (made) XtAddCallback(made, XmNdestroyCallback, FreeUserButton, u);
    else FreeUserButton(nullptr, u, nullptr);
  }
}

// The kind must match, and then either the command or the widget name. A user button called
// userCommand2 that runs back is found under both names. The first match wins.
Widget VOR_Toolbar::buttonByName(const char* name, int kind) {
  if (!Live(toolBar_) || !name) return nullptr;
  const char* interned = VOR_CommandNameIntern(name);
  for (Cardinal i = 0; i < VorNumChildren(toolBar_); ++i) {
    Widget c = VorChildrenList(toolBar_)[i];
    VOR_Button* b = ButtonOf(c);
    if (b && b->buttonKind() == kind && (b->command() == interned || strcmp(b->name(), name) == 0)) return c;
  }
  return nullptr;
}

// Only unmanages the button; it stays a child, so showButton can find it and bring it back.
void VOR_Toolbar::hideButton(const char* name, int kind) {
  if (Widget w = buttonByName(name, kind)) XtUnmanageChild(w);
}

void VOR_Toolbar::showButton(const char* name, int kind) {
  if (Widget w = buttonByName(name, kind)) XtManageChild(w);
}

void VOR_Toolbar::update() {
  if (!Live(toolBar_)) return;
  // Walks a copy, so a change to the child list during a refresh cannot upset the loop.
  std::vector<Widget> kids(VorChildrenList(toolBar_), VorChildrenList(toolBar_) + VorNumChildren(toolBar_));
  for (Widget c : kids) {
    VOR_Button* b = ButtonOf(c);
    if (!b) continue;
    // The status is used directly as an icon index; a value without an icon leaves the picture
    // unchanged.
    if (b == securityButton_) b->setIconState(frame_->securityStatus());
    refreshButton(c);
  }
}

// Sets the button from its own command, then brings its menu items up to date. An enabled push
// item makes the button usable again even if its own command is disabled, since the menu must stay
// reachable. Toggles do not count towards this.
void VOR_Toolbar::refreshButton(Widget widget) {
  VOR_Button* b = ButtonOf(widget);
  if (!b || XtParent(widget) != toolBar_) return;
  b->setPretendSensitive(frame_->commandEnabled(b->command(), nullptr, nullptr));
  // Plain buttons have no menu. Back and forward stop here as well, so the gadgets in their menus
  // are not looked up as commands.
  if (b->buttonKind() == 1 || b->command() == VOR_CommandNameIntern("back") ||
      b->command() == VOR_CommandNameIntern("forward"))
    return;
  Widget menu = VorCascadeSubMenu(widget);
  if (!Live(menu)) return;
  for (Cardinal i = 0; i < VorNumChildren(menu); ++i) {
    Widget g = VorChildrenList(menu)[i];
    if (!Live(g)) continue;
    const char* command = VOR_CommandNameIntern(XtName(g));
    bool push = XmIsPushButtonGadget(g), toggle = XmIsToggleButtonGadget(g);
    if (!push && !toggle) continue;
    if (push) {
      bool enabled = frame_->commandEnabled(command, nullptr, nullptr);
      XtSetSensitive(g, enabled);
      if (enabled) b->setPretendSensitive(true);
    } else {
      // The final False suppresses the value-changed callback; otherwise a mere refresh would
      // reach GadgetChanged and dispatch the command.
      XmToggleButtonGadgetSetState(g, frame_->commandChecked(command, nullptr, nullptr), False);
    }
    // With no label from the frame the gadget keeps its present text.
    if (char* label = frame_->commandLabel(command, nullptr, nullptr)) {
      XmString s = XmStringCreateLocalized(label);
      XtVaSetValues(g, XmNlabelString, s, nullptr);
      XmStringFree(s);
    }
  }
}

void VOR_Toolbar::chromeChanged() { update(); }

// Updates just the buttons whose own command this is; menu items wait for update(). The match is
// by pointer, so the sender must pass an interned name.
void VOR_Toolbar::commandChanged(const char* command) {
  if (!Live(toolBar_) || !command) return;
  for (Cardinal i = 0; i < VorNumChildren(toolBar_); ++i) {
    VOR_Button* b = ButtonOf(VorChildrenList(toolBar_)[i]);
    if (b && b->command() == command) b->setPretendSensitive(frame_->commandEnabled(command, nullptr, nullptr));
  }
}

// Style 0 shows pixmaps only, 1 labels only, and other values show the label below the pixmap. The
// logo takes size 0 with that last, taller layout and size 1 with the others.
void VOR_Toolbar::appearanceChanged() {
  int32_t style = 2;
  PREF_ReadInt("browser.chrome.toolbar_style", &style);
  unsigned char layout = style == 0   ? XmBUTTON_PIXMAP_ONLY
                         : style == 1 ? XmBUTTON_LABEL_ONLY
                                      : XmBUTTON_LABEL_ON_BOTTOM;
  if (Live(toolBar_)) XtVaSetValues(toolBar_, XmNbuttonLayout, layout, nullptr);
  if (logo_) logo_->setSize(layout == XmBUTTON_LABEL_ON_BOTTOM ? 0 : 1);
}

// Runs a press reported by one of the buttons, after the frame confirms that it knows the command
// and has it enabled. Those two questions see the call data as the button sent it, before the list
// is unpacked.
void VOR_Toolbar::runButton(VOR_ButtonCommand* record) {
  if (!record || !record->command) return;
  if (!frame_->knowsCommand(record->command, record->callData, record->request) ||
      !frame_->commandEnabled(record->command, record->callData, record->request))
    return;
  // A user button's parameter list is the request's parameters; the frame
  // takes the first (the address) as the call data.
  void* callData = record->callData;
  VOR_CommandRequest* request = record->request;
  // The call data is tested too, so an openTargetUrl button without an address goes through
  // unchanged with null.
  bool listed = callData && record->command == VOR_CommandNameIntern("openTargetUrl");
  char** params = listed ? static_cast<char**>(callData) : nullptr;
  // Takes widget and event from the original request and adds the one parameter. It is declared at
  // this level so that it outlives both the dispatch and the broadcast below.
  VOR_CommandRequest withParams(VOR_CommandRequest::Callback, request ? request->widget : nullptr,
                                request ? request->event : nullptr, params, listed ? 1 : 0);
  if (listed) {
    request = &withParams;
    // For a list of an address and null, the frame gets the address as call data and the list as
    // the request's parameters, with a count of 1.
    callData = params[0];
  }
  dispatchCommand(frame_, record->command, callData, request);
  // Reports what was really dispatched, with the unpacked call data, and only after the dispatch
  // has returned.
  VOR_ButtonCommand sent = {record->command, callData, request};
  frame_->broadcast(Command::commandDispatchedCallback, &sent);
}

// Turns a compact row table into the null-terminated form that buildSpec walks. out needs count +
// 1 slots: three rows write entries 0 to 3. Names and submenus are borrowed from the rows, so they
// must outlive the result.
VOR_ToolbarItemSpec* VOR_ToolbarFromRows(const VOR_ToolbarRow* rows, int count, VOR_ToolbarItemSpec* out) {
  for (int i = 0; i < count; ++i) {
    const VOR_ToolbarRow& r = rows[i];
    // A row without an icon means a separator; its other fields are ignored.
    if (!r.icon) {
      out[i] = {"--", VOR_ToolbarItemSpec::Separator, {}, nullptr, nullptr, nullptr, 0};
      continue;
    }
    // A submenu takes precedence over a generator when a row has both.
    const int kind = r.subMenu     ? VOR_ToolbarItemSpec::Cascade
                     : r.generator ? VOR_ToolbarItemSpec::GeneratedCascade
                                   : VOR_ToolbarItemSpec::Push;
    // A generator receives the row's name as its closure. The const is cast away only to fit the
    // type, so the generator must not write to it.
    out[i] = {r.name,      kind,        {fe_IconGroupByName(r.icon), nullptr, nullptr, nullptr},
              r.subMenu,   r.generator, r.generator ? const_cast<char*>(r.name) : nullptr,
              r.popupDelay};
  }
  // The empty entry's null name is the end mark.
  out[count] = {};
  return out;
}
