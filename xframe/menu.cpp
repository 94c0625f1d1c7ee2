// Menus. Each item widget carries its spec entry as user data; the entry
// names the command, so every refresh and callback goes back to the frame
// with the same interned name. Pulldowns start empty and fill on their first
// cascading, then refresh on every later one.
#include "xframe/menu.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "prefs/prefapi.h"
#include "widgets/BmCascade.h"
#include "xframe/bmmenu.h"
#include "xframe/frame.h"
#include "xframe/listmenus.h"

namespace {

// Fields go by position and follow the struct's order in menu.h. The null command makes CommandOf
// fall back on the name, so "openHistory" is both widget name and command.
#define CV_PUSH(n) \
  { n, VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0 }
#define CV_SEP \
  { "--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0 }
// The preference name goes in twice: as call data, where createItem reads it to find the label and
// value, and as the first parameter, which goes out with the command request. All these items
// share one command, so the parameter tells them apart.
#define CV_PLACE(pref)                                                                                          \
  {                                                                                                             \
    "openCustomUrl", VOR_MenuItemSpec::ConfigPush, nullptr, nullptr, nullptr, const_cast<char*>(pref), nullptr, \
        nullptr, {pref, nullptr}, 0                                                                             \
  }
// The null name stops the loop in createItems; an array without it would be read past its end.
#define CV_END \
  { nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0 }

// clang-format off
VOR_MenuItemSpec g_placesMenu[] = {
    CV_PLACE("menu.places.item_0"),  CV_PLACE("menu.places.item_1"),  CV_PLACE("menu.places.item_2"),
    CV_PLACE("menu.places.item_3"),  CV_PLACE("menu.places.item_4"),  CV_PLACE("menu.places.item_5"),
    CV_PLACE("menu.places.item_6"),  CV_PLACE("menu.places.item_7"),  CV_PLACE("menu.places.item_8"),
    CV_PLACE("menu.places.item_9"),  CV_PLACE("menu.places.item_10"), CV_PLACE("menu.places.item_11"),
    CV_PLACE("menu.places.item_12"), CV_PLACE("menu.places.item_13"), CV_PLACE("menu.places.item_14"),
    CV_PLACE("menu.places.item_15"), CV_PLACE("menu.places.item_16"), CV_PLACE("menu.places.item_17"),
    CV_PLACE("menu.places.item_18"), CV_PLACE("menu.places.item_19"), CV_PLACE("menu.places.item_20"),
    CV_PLACE("menu.places.item_21"), CV_PLACE("menu.places.item_22"), CV_PLACE("menu.places.item_23"),
    CV_PLACE("menu.places.item_24"), CV_END};
// clang-format on
// The folders to file into and the bookmarks themselves are generated.
VOR_MenuItemSpec g_bookmarksMenu[] = {
    CV_PUSH("addBookmark"),
    {"fileBookmarksSubmenu",
     VOR_MenuItemSpec::GeneratedBmCascade,
     nullptr,
     nullptr,
     nullptr,
     reinterpret_cast<void*>(1),
     VOR_BookmarkMenuGenerator,
     nullptr,
     {},
     0},
    CV_PUSH("openBookmarks"),
    CV_SEP,
    {"placesSubmenu", VOR_MenuItemSpec::Cascade, g_placesMenu, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    CV_SEP,
    {"bookmarkPlaceHolder",
     VOR_MenuItemSpec::Generator,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     VOR_BookmarkMenuGenerator,
     nullptr,
     {},
     0},
    CV_END};
VOR_MenuItemSpec g_toolsMenu[] = {CV_PUSH("openHistory"), CV_PUSH("viewSecurity"), CV_PUSH("openFolders"),
                                  CV_PUSH("javaConsole"), CV_END};
VOR_MenuItemSpec g_serverToolsMenu[] = {CV_PUSH("pageServices"),       CV_PUSH("editConfiguration"),
                                        CV_PUSH("manageMailingList"),  CV_PUSH("managePublicFolders"),
                                        CV_PUSH("moderateDiscussion"), CV_END};

}  // namespace

// Outside the unnamed namespace because menu.h declares it for other menubars. The pulldown
// contents stay private to this file and are reached through the submenu pointers.
VOR_MenuItemSpec VOR_WindowMenuSpec[] = {
    {"openOrBringUpBrowser", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"openInbox", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"openEditor", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"openCalendar", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"openRadio", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"openConference", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"bookmarksSubmenu",
     VOR_MenuItemSpec::Cascade,
     g_bookmarksMenu,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {},
     0},
    {"openNewsgroups", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"openAddrBook", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"toolsSubmenu", VOR_MenuItemSpec::Cascade, g_toolsMenu, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"serverToolsSubmenu",
     VOR_MenuItemSpec::Cascade,
     g_serverToolsMenu,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     {},
     0},
    {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"frameListPlaceHolder",
     VOR_MenuItemSpec::Generator,
     nullptr,
     nullptr,
     nullptr,
     nullptr,
     VOR_FrameListMenuGenerator,
     nullptr,
     {},
     0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};

namespace {

// Xt marks a widget as being destroyed before it frees it, so a widget can still be reachable
// while it must no longer be changed. Null counts as not live.
bool Live(Widget w) { return w && !w->core.being_destroyed; }

// The user data is cast unchecked, so an item in these menus must carry a spec entry or nothing
// there. Don't call this on a pulldown: its user data holds a cascade widget, set by
// FirstCascading.
VOR_MenuItemSpec* EntryOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<VOR_MenuItemSpec*>(data);
}

// Looks for the entry's command, then the entry's name, then the widget's own name when there is
// no entry. The result is interned, which lets updateCommandIn compare pointers.
const char* CommandOf(Widget w, VOR_MenuItemSpec* entry) {
  if (!entry) return VOR_CommandNameIntern(XtName(w));
  return VOR_CommandNameIntern(entry->command ? entry->command : entry->name);
}

// Stops at the first null or at 8, whichever comes first. A places entry, {pref, nullptr}, gives
// 1; a null entry gives 0.
Cardinal ParamCount(VOR_MenuItemSpec* entry) {
  Cardinal n = 0;
  while (entry && n < 8 && entry->params[n]) ++n;
  return n;
}

// Motif has separate widget and gadget classes for the same button, and the test for one does not
// accept the other, so both are asked.
bool IsCascade(Widget w) { return XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w); }
bool IsToggle(Widget w) { return XmIsToggleButton(w) || XmIsToggleButtonGadget(w); }
bool IsPush(Widget w) { return XmIsPushButton(w) || XmIsPushButtonGadget(w); }

// With notify set, Motif also runs the valueChanged callbacks, which can dispatch a command. Pass
// false when the toggle only has to show a state.
void SetToggle(Widget w, bool on, bool notify) {
  if (XmIsToggleButtonGadget(w)) XmToggleButtonGadgetSetState(w, on, notify);
  else XmToggleButtonSetState(w, on, notify);
}
bool ToggleState(Widget w) {
  return XmIsToggleButtonGadget(w) ? XmToggleButtonGadgetGetState(w) : XmToggleButtonGetState(w);
}

// A pulldown that is being destroyed is reported as null, which Children turns into an empty list,
// so callers can loop over the result without a test.
Widget SubmenuOf(Widget cascade) {
  Widget sub = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &sub, nullptr);
  return Live(sub) ? sub : nullptr;
}

// Returns a copy of the child list, so a caller may create or destroy items while it loops; the
// widget's own array can move or shrink under it. A null, dying or childless widget gives an empty
// list.
std::vector<Widget> Children(Widget w) {
  std::vector<Widget> kids;
  if (!Live(w) || !XtIsComposite(w)) return kids;
  auto* c = reinterpret_cast<CompositeWidget>(w);
  kids.assign(c->composite.children, c->composite.children + c->composite.num_children);
  return kids;
}

// Handed to the preference code as its string maker. The result is an XmString behind a void
// pointer, and createItem frees it with XmStringFree.
void* MakeCompound(const char* text) { return XmStringCreateLocalized(const_cast<char*>(text)); }

// Writes up to three arguments, so the caller's array needs room for at least that many. Without a
// factory it writes none and the menu takes its defaults.
Cardinal DisplayArgs(Arg* args) {
  Cardinal n = 0;
  if (VOR_DisplayFactory* f = VOR_DisplayFactory::theFactory()) {
    // The increment stands outside XtSetArg because that macro evaluates its first argument twice;
    // args[n++] would skip slots.
    XtSetArg(args[n], XmNvisual, f->visual()), ++n;
    XtSetArg(args[n], XmNdepth, f->depth()), ++n;
    if (fe_ColormapInfo* c = f->sharedColormap()) XtSetArg(args[n], XmNcolormap, c->colormap), ++n;
  }
  return n;
}

// Groups live for the whole run; the table owns them so they go with it at exit.
std::vector<std::unique_ptr<VOR_RadioGroup>>& Groups() {
  static std::vector<std::unique_ptr<VOR_RadioGroup>> groups;
  return groups;
}

}  // namespace

// ---- Menus --------------------------------------------------------------------------

VOR_Menu::VOR_Menu(VOR_Frame* frame, VOR_MenuItemSpec* spec, Widget widget)
    : VOR_Component(widget, frame), frame_(frame) {
  // The items are made before the subscriptions below, so a notice sent by a generator during the
  // build does not reach a half-filled menu.
  if (spec) setMenuSpec(spec);
  if (frame_) {
    frame_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
    frame_->subscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  }
}

// Takes back the same event, object and handler that the constructor registered. The frame is
// called here, so it has to be alive when its menu goes.
VOR_Menu::~VOR_Menu() {
  if (frame_) {
    frame_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
    frame_->unsubscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  }
}

void VOR_Menu::ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_Menu*>(self)->update();
}
// The call data is the command name, and updateCommandIn compares it by address. A sender must
// pass the interned string; an equal text elsewhere in memory matches no item.
void VOR_Menu::CommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Menu*>(self)->updateCommand(static_cast<const char*>(call));
}

// Adds the items to whatever the menu already holds; earlier items are not removed. A null spec
// only clears the stored pointer.
void VOR_Menu::setMenuSpec(VOR_MenuItemSpec* spec) {
  spec_ = spec;
  if (spec && Live(main_)) createItems(main_, spec, true);
}

// Only the first array is remembered in spec_. Later ones add items, but menuSpec() goes on
// returning the first.
void VOR_Menu::appendSpec(VOR_MenuItemSpec* spec) {
  if (!spec_) {
    setMenuSpec(spec);
    return;
  }
  if (Live(main_)) createItems(main_, spec, true);
}

Widget VOR_Menu::addMenuItem(const char* name, int kind, VOR_MenuItemSpec* submenu, const char* radioGroup,
                             void* unread, void* callData, VOR_MenuGenerator generator, int position) {
  // The entry must outlive its widget: the widget carries it as user data.
  auto* entry = static_cast<VOR_MenuItemSpec*>(calloc(1, sizeof(VOR_MenuItemSpec)));
  // The zeroed entry has no command, no parameters and is not hidden, so the name also serves as
  // the command.
  if (!entry) return nullptr;
  // The strings and the submenu array are stored as pointers, not copied, so they have to live as
  // long as the item.
  entry->name = name;
  entry->kind = kind;
  entry->submenu = submenu;
  entry->radioGroup = radioGroup;
  entry->unread = unread;
  entry->callData = callData;
  entry->generator = generator;
  // Built as a non-top-level item, unmanaged; unlike createItems, this path passes a position on.
  Widget w = createItem(main_, entry, false, position);
  if (w) XtManageChild(w);
  return w;
}

// Creates the items of one array in order, then manages them in a single call, so the menu lays
// itself out once and not after each item.
void VOR_Menu::createItems(Widget parent, VOR_MenuItemSpec* spec, bool topLevel) {
  std::vector<Widget> created;
  for (VOR_MenuItemSpec* e = spec; e && e->name; ++e) {
    Widget w = createItem(parent, e, topLevel);
    // Null is normal here: a Generator entry makes its own items, and a ConfigPush entry without a
    // configured label or separator makes none.
    if (!w) continue;
    // Motif places the menu help widget at the far end of the menubar. It has to be a cascade of
    // this very parent, hence the top-level test.
    if (topLevel && !strcmp(e->name, "helpMenu") && IsCascade(w)) XtVaSetValues(parent, XmNmenuHelpWidget, w, nullptr);
    // A hidden entry still gets its widget, left unmanaged, so showItem can bring it up later.
    if (!e->hidden) created.push_back(w);
  }
  if (!created.empty()) XtManageChildren(created.data(), static_cast<Cardinal>(created.size()));
}

// Returns the new item unmanaged, or null when the entry yields none. The topLevel flag matters
// only to Generator entries. At most four of the eight argument slots are used: user data,
// position, label and mnemonic.
Widget VOR_Menu::createItem(Widget parent, VOR_MenuItemSpec* e, bool topLevel, int position) {
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNuserData, e), ++n;
  // The default of -1 leaves the resource out, and the item goes after the existing ones.
  if (position >= 0) XtSetArg(args[n], XmNpositionIndex, position), ++n;
  char* name = const_cast<char*>(e->name);
  Widget w = nullptr;
  switch (e->kind) {
    case VOR_MenuItemSpec::Label: w = XmCreateLabelGadget(parent, name, args, n); break;
    case VOR_MenuItemSpec::Push: w = XmCreatePushButtonGadget(parent, name, args, n); break;
    // The preferences decide what this entry becomes. A value of "-" gives a separator even if
    // there is a label, a label gives a push button, and neither gives nothing. With only item_0
    // and item_2 of the places configured, the pulldown shows two items and no gap.
    case VOR_MenuItemSpec::ConfigPush: {
      const char* pref = static_cast<const char*>(e->callData);
      if (!pref) return nullptr;
      // Set before the label is asked for, so that the compound string that comes back is one
      // XmStringFree can release.
      PREF_SetCompoundStringMaker(MakeCompound);
      char* label = nullptr;
      char* value = nullptr;
      void* compound = nullptr;
      char mnemonic = 0;
      bool hasLabel = PREF_ConfigMenuLabel(pref, &label, &compound, &mnemonic) == 1;
      bool hasValue = PREF_ConfigMenuURL(pref, &value) == 1;
      if (hasValue && !strcmp(value, "-")) {
        w = XmCreateSeparatorGadget(parent, name, args, n);
      } else if (hasLabel) {
        XtSetArg(args[n], XmNlabelString, compound), ++n;
        if (mnemonic) XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>(mnemonic)), ++n;
        w = XmCreatePushButtonGadget(parent, name, args, n);
      }
      // The button has its own copy of the label by now, so all three results can be released.
      // They are freed on every outcome, including when no widget was made.
      if (compound) XmStringFree(static_cast<XmString>(compound));
      free(label);
      free(value);
      // A separator leaves before the activate, arm and disarm callbacks are added below, as it
      // has no such callback lists.
      if (!w || XmIsSeparatorGadget(w)) return w;
      break;
    }
    // Toggles report through valueChanged and not activate, so this case adds its own callbacks
    // and returns early.
    case VOR_MenuItemSpec::Toggle:
      w = XmCreateToggleButtonGadget(parent, name, args, n);
      if (e->radioGroup) {
        // Joining the group adds its ValueChanged first and RadioChanged follows. Xt runs
        // callbacks in the order added, so the other members are already off when the command is
        // dispatched.
        getRadioGroup(e->radioGroup, frame_)->addButton(w);
        XtAddCallback(w, XmNvalueChangedCallback, RadioChanged, this);
      } else {
        XtAddCallback(w, XmNvalueChangedCallback, ToggleChanged, this);
      }
      XtAddCallback(w, XmNarmCallback, Arm, this);
      XtAddCallback(w, XmNdisarmCallback, Disarm, this);
      return w;
    case VOR_MenuItemSpec::Cascade:
    case VOR_MenuItemSpec::BmCascade:
    case VOR_MenuItemSpec::GeneratedCascade:
    case VOR_MenuItemSpec::GeneratedBmCascade: {
      Arg pargs[4];
      Cardinal pn = DisplayArgs(pargs);
      // A menu shell is a window of its own, so it gets the factory's visual, depth and colormap;
      // X refuses a window whose visual, depth and colormap don't agree.
      Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char*>("pulldown"), pargs, pn);
      XtSetArg(args[n], XmNsubMenuId, pulldown), ++n;
      bool bookmarks = e->kind == VOR_MenuItemSpec::BmCascade || e->kind == VOR_MenuItemSpec::GeneratedBmCascade;
      w = bookmarks ? VorCreateBmCascade(parent, name, args, n) : XmCreateCascadeButtonGadget(parent, name, args, n);
      // The pulldown stays empty until this callback fills it from the submenu array.
      XtAddCallback(w, XmNcascadingCallback, FirstCascading, this);
      // Inside this case the comparison picks kinds 8 and 9. Their generator runs at once with the
      // new cascade, not at the first opening.
      if (e->kind >= VOR_MenuItemSpec::GeneratedCascade && e->generator) e->generator(w, e->callData, frame_);
      return w;
    }
    case VOR_MenuItemSpec::Separator: return XmCreateSeparatorGadget(parent, name, args, n);
    // The entry is only a place in the order: the generator adds its items to the menu at this
    // point, and no widget comes back to be managed. At top level there is no cascade, so it gets
    // null.
    case VOR_MenuItemSpec::Generator:
      if (e->generator) {
        // The cascade being filled is the one whose pulldown this is.
        Widget filled = nullptr;
        if (!topLevel) XtVaGetValues(parent, XmNuserData, &filled, nullptr);
        e->generator(topLevel ? nullptr : filled, e->callData, frame_);
      }
      return nullptr;
    default: return nullptr;
  }
  if (!w) return nullptr;
  XtAddCallback(w, XmNactivateCallback, Activate, this);
  XtAddCallback(w, XmNarmCallback, Arm, this);
  XtAddCallback(w, XmNdisarmCallback, Disarm, this);
  return w;
}

// Fills the pulldown on its first opening, then puts Cascading in its own place so the items are
// not built twice. An entry without a submenu, such as a generated cascade, skips the building but
// still makes the switch.
void VOR_Menu::FirstCascading(Widget w, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_Menu*>(closure);
  VOR_MenuItemSpec* entry = EntryOf(w);
  Widget pulldown = SubmenuOf(w);
  if (pulldown && entry && entry->submenu) {
    // A kind-10 generator inside learns its cascade from the pulldown.
    XtVaSetValues(pulldown, XmNuserData, w, nullptr);
    // Passing false lets a Generator entry look up its cascade in the pulldown's user data, which
    // is why that is set first.
    self->createItems(pulldown, entry->submenu, false);
  }
  XtRemoveCallback(w, XmNcascadingCallback, FirstCascading, closure);
  XtAddCallback(w, XmNcascadingCallback, Cascading, closure);
  // Runs the list again, now with Cascading on it, so the new items get their labels and
  // sensitivity before they are first seen.
  XtCallCallbacks(w, XmNcascadingCallback, call);
}

void VOR_Menu::Cascading(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Menu*>(closure);
  for (Widget item : Children(SubmenuOf(w))) self->updateItem(item);
}

// Asks the frame for label, toggle state and sensitivity, in that order. A cascade gets only its
// label here and then passes the refresh on to its items; a pulldown that was never filled has
// none, so this ends at once.
void VOR_Menu::updateItem(Widget item) {
  if (!frame_ || !Live(item)) return;
  VOR_MenuItemSpec* entry = EntryOf(item);
  const char* command = CommandOf(item, entry);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, item, nullptr,
                             entry ? const_cast<char**>(entry->params) : nullptr, ParamCount(entry));
  void* callData = entry ? entry->callData : nullptr;
  // Without an entry the item keeps the label it was created with. A null answer from the frame
  // also leaves the label alone.
  if (entry)
    if (char* label = frame_->commandLabel(command, callData, &request)) {
      XmString s = XmStringCreateLocalized(label);
      XtVaSetValues(item, XmNlabelString, s, nullptr);
      XmStringFree(s);
    }
  if (IsCascade(item)) {
    for (Widget child : Children(SubmenuOf(item))) updateItem(child);
    return;
  }
  bool toggle = IsToggle(item);
  // No notification: otherwise a mere refresh would run ToggleChanged or RadioChanged and dispatch
  // the command.
  if (toggle) SetToggle(item, frame_->commandChecked(command, callData, &request), false);
  // Labels and separators keep their sensitivity. For the rest, the frame is asked whether the
  // command is enabled only if it knows the command.
  if (toggle || IsPush(item))
    XtSetSensitive(
        item, frame_->knowsCommand(command, callData, &request) && frame_->commandEnabled(command, callData, &request));
}

void VOR_Menu::update() {
  for (Widget item : Children(main_)) updateItem(item);
}

// Refreshes sensitivity alone; labels and toggle states wait for the next full update. The command
// must be interned, since the match is by pointer, and frame_ must be set, which updateCommand
// checks.
void VOR_Menu::updateCommandIn(Widget menu, const char* command) {
  for (Widget item : Children(menu)) {
    if (IsCascade(item)) {
      updateCommandIn(SubmenuOf(item), command);
      continue;
    }
    VOR_MenuItemSpec* entry = EntryOf(item);
    if (CommandOf(item, entry) != command) continue;
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item);
    XtSetSensitive(item, frame_->commandEnabled(command, entry ? entry->callData : nullptr, &request));
  }
}

// Looks inside the cascades only. Items lying directly in this menu, as in a popup, are refreshed
// by update().
void VOR_Menu::updateCommand(const char* command) {
  if (!frame_ || !command) return;
  for (Widget item : Children(main_))
    if (IsCascade(item)) updateCommandIn(SubmenuOf(item), command);
}

void VOR_Menu::run(Widget widget, XEvent* event) {
  if (!frame_) return;
  VOR_MenuItemSpec* entry = EntryOf(widget);
  const char* command = CommandOf(widget, entry);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, widget, event,
                             entry ? const_cast<char**>(entry->params) : nullptr, ParamCount(entry));
  // Kept in a local because a command may close the menu it came from. After the dispatch no
  // member of this object and no entry is read; the command name is interned and does not belong
  // to the menu.
  VOR_Frame* frame = frame_;
  dispatchCommand(frame, command, entry ? entry->callData : nullptr, &request);
  frame->broadcast(Command::commandDispatchedCallback, const_cast<char*>(command));
}

// Code that runs the callbacks itself may pass no call data; the command then goes out with a null
// event.
void VOR_Menu::Activate(Widget w, XtPointer closure, XtPointer call) {
  static_cast<VOR_Menu*>(closure)->run(w, call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr);
}
void VOR_Menu::ToggleChanged(Widget w, XtPointer closure, XtPointer call) {
  static_cast<VOR_Menu*>(closure)->run(w, call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr);
}
// Choosing B while A is on brings two calls: A's with set 0, as the group clears it, and B's with
// set 1. Only the second dispatches, so one click gives one command.
void VOR_Menu::RadioChanged(Widget w, XtPointer closure, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (cb && cb->set) static_cast<VOR_Menu*>(closure)->run(w, cb->event);
}
// Sends out the same interned name that a dispatch would use, so a listener can match armed,
// disarmed and dispatched commands by pointer.
void VOR_Menu::Arm(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Menu*>(closure);
  if (self->frame_) self->frame_->broadcast(Command::commandArmedCallback, const_cast<char*>(CommandOf(w, EntryOf(w))));
}
void VOR_Menu::Disarm(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Menu*>(closure);
  if (self->frame_)
    self->frame_->broadcast(Command::commandDisarmedCallback, const_cast<char*>(CommandOf(w, EntryOf(w))));
}

namespace {
// The numbers are the spec kinds. Look for a ConfigPush item as 1, since 2 matches nothing.
// Motif's push, toggle and cascade buttons descend from its label, so 0 accepts those as well.
bool KindMatches(Widget w, int kind) {
  switch (kind) {
    case 0: return XmIsLabel(w) || XmIsLabelGadget(w);
    case 1: return IsPush(w);
    case 3: return IsToggle(w);
    case 4: return IsCascade(w);
    case 7: return XmIsSeparator(w) || XmIsSeparatorGadget(w);
    default: return false;
  }
}

// Searches depth first and returns the first match, testing a cascade before its contents. Names
// are compared as text, so the caller's string need not be interned. An entry with a command is
// found by that command and not by its name.
Widget FindIn(Widget menu, const char* name, int kind) {
  for (Widget item : Children(menu)) {
    VOR_MenuItemSpec* entry = EntryOf(item);
    const char* command = entry ? (entry->command ? entry->command : entry->name) : XtName(item);
    if (command && !strcmp(command, name) && KindMatches(item, kind)) return item;
    if (IsCascade(item))
      if (Widget found = FindIn(SubmenuOf(item), name, kind)) return found;
  }
  return nullptr;
}
}  // namespace

// Items of a pulldown that has not been opened yet do not exist and are not found.
Widget VOR_Menu::findItem(const char* name, int kind) { return name ? FindIn(main_, name, kind) : nullptr; }
void VOR_Menu::hideItem(const char* name, int kind) {
  if (Widget w = findItem(name, kind)) XtUnmanageChild(w);
}
// Also reveals an item whose entry was marked hidden, as createItems left it unmanaged.
void VOR_Menu::showItem(const char* name, int kind) {
  if (Widget w = findItem(name, kind)) XtManageChild(w);
}

// ---- Menubar and popups --------------------------------------------------------------

namespace {
// A function, because the widget must exist before the VOR_Menu constructor runs. The frame has to
// be non-null and have its form already.
Widget MakeMenuBar(VOR_Frame* frame) {
  return XmCreateMenuBar(frame->formWidget(), const_cast<char*>("menuBar"), nullptr, 0);
}
}  // namespace

VOR_MenuBar::VOR_MenuBar(VOR_Frame* frame, VOR_MenuItemSpec* spec) : VOR_Menu(frame, spec, MakeMenuBar(frame)) {}

// The display settings go after the caller's arguments. Null args are fine with a count of 0, as
// the popup constructor passes them.
Widget createPopupMenuWidget(Widget parent, const char* name, ArgList args, Cardinal count) {
  std::vector<Arg> all(args, args + count);
  Arg extra[4];
  Cardinal n = DisplayArgs(extra);
  all.insert(all.end(), extra, extra + n);
  return XmCreatePopupMenu(parent, const_cast<char*>(name), all.data(), static_cast<Cardinal>(all.size()));
}

VOR_PopupMenu::VOR_PopupMenu(const char* name, VOR_Frame* frame, Widget parent, VOR_MenuItemSpec* spec)
    : VOR_Menu(frame, nullptr, createPopupMenuWidget(parent, name, nullptr, 0)) {
  if (spec) setMenuSpec(spec);
}

namespace {
// Works on the copied child list, so destroying items does not disturb the loop.
void DestroyItems(Widget menu) {
  for (Widget item : Children(menu)) {
    if (XmIsCascadeButtonGadget(item))
      if (Widget sub = SubmenuOf(item)) {
        // The pulldown lives in a menu shell, not under its cascade, so destroying the cascade
        // would leave it behind. Its own submenus go first, while their cascades can still name
        // them.
        DestroyItems(sub);
        XtDestroyWidget(XtParent(sub));
      }
    XtDestroyWidget(item);
  }
}
}  // namespace

// A toggle destroyed here leaves its radio group through MemberDestroyed. Clearing main_
// afterwards keeps the base destructors from finding the widget.
VOR_PopupMenu::~VOR_PopupMenu() {
  if (Live(main_)) DestroyItems(main_);
  main_ = nullptr;
}

// Refreshes first, so the menu comes up with current states. Managing a popup menu is what posts
// it, so call placeAtEvent before this.
void VOR_PopupMenu::manage() {
  update();
  if (Live(main_)) XtManageChild(main_);
}

void VOR_PopupMenu::placeAtEvent(XButtonPressedEvent* event) {
  if (Live(main_) && event) XmMenuPosition(main_, event);
}

// Binds both keys to an empty action list in place of the default one. Gadgets have no
// translations, so this reaches only real widgets that are in the menu at the time of the call.
void VOR_PopupMenu::ignoreArrowKeys() {
  static XtTranslations table = XtParseTranslationTable(":<Key>osfLeft:\t\t\t\n:<Key>osfRight:\t\t\t");
  for (Widget item : Children(main_))
    if (XmIsPrimitive(item)) XtOverrideTranslations(item, table);
}

// The window belongs to the shell above the menu, and it is zero until that shell is realized.
void VOR_PopupMenu::raiseMenuWindow() {
  if (Live(main_) && XtParent(main_) && XtWindow(XtParent(main_)))
    XRaiseWindow(XtDisplay(main_), XtWindow(XtParent(main_)));
}

// ---- Radio groups -----------------------------------------------------------------------

VOR_RadioGroup* getRadioGroup(const char* name, VOR_Frame* frame) {
  // A group is identified by name and frame together, so two frames can each have a group of the
  // same name.
  for (const auto& g : Groups())
    if (g->frame() == frame && !strcmp(g->name(), name)) return g.get();
  // The table holds pointers, so a group stays at its address when the vector grows; buttons keep
  // that address as callback closure. The constructor is private, which rules out make_unique.
  Groups().push_back(std::unique_ptr<VOR_RadioGroup>(new VOR_RadioGroup(name, frame)));
  return Groups().back().get();
}

VOR_RadioGroup::VOR_RadioGroup(const char* name, VOR_Frame* frame) : name_(strdup(name)), frame_(frame) {}

VOR_RadioGroup::~VOR_RadioGroup() {
  free(name_);
  free(buttons_);
}

void VOR_RadioGroup::addButton(Widget button) {
  // Grows from 0 to 4, then doubles: the fifth button makes it 8. If memory runs out, the old
  // array stays valid and the button is left out of the group.
  if (count_ == capacity_) {
    int grown = capacity_ ? capacity_ * 2 : 4;
    auto* more = static_cast<Widget*>(realloc(buttons_, sizeof(Widget) * static_cast<size_t>(grown)));
    if (!more) return;
    buttons_ = more;
    capacity_ = grown;
  }
  buttons_[count_++] = button;
  // This changes only the look of the indicator; setSelected is what keeps one member on at a
  // time.
  XtVaSetValues(button, XmNindicatorType, XmONE_OF_MANY, nullptr);
  XtAddCallback(button, XmNvalueChangedCallback, ValueChanged, this);
  // Groups outlive their menus: a member leaves when its widget dies.
  XtAddCallback(button, XmNdestroyCallback, MemberDestroyed, this);
}

void VOR_RadioGroup::MemberDestroyed(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_RadioGroup*>(closure)->removeButton(w);
}

// The last member fills the gap, so order is not kept: removing A from {A, B, C} leaves {C, B}. A
// widget that is no member is ignored.
void VOR_RadioGroup::removeButton(Widget button) {
  for (int i = 0; i < count_; ++i)
    if (buttons_[i] == button) {
      // Both callbacks carry this group as closure, so they go too; a button that lives on then no
      // longer affects the group.
      XtRemoveCallback(button, XmNvalueChangedCallback, ValueChanged, this);
      XtRemoveCallback(button, XmNdestroyCallback, MemberDestroyed, this);
      buttons_[i] = buttons_[--count_];
      if (selected_ == button) selected_ = nullptr;
      return;
    }
}

// Switches the other members off with notification, which runs their ValueChanged again; inUpdate_
// stops that from starting another round. The given button is not switched on here: ValueChanged
// calls this once it already is.
void VOR_RadioGroup::setSelected(Widget button) {
  if (inUpdate_) return;
  inUpdate_ = true;
  selected_ = button;
  for (int i = 0; i < count_; ++i)
    if (buttons_[i] != button && Live(buttons_[i]) && ToggleState(buttons_[i])) SetToggle(buttons_[i], false, true);
  inUpdate_ = false;
}

// With A on, a click on B arrives with set 1 and setSelected clears A. A's own call then has set 0
// while inUpdate_ is true, so A stays off. A click on B again has set 0 outside an update, and B
// is put back on silently.
void VOR_RadioGroup::ValueChanged(Widget w, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_RadioGroup*>(closure);
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (cb && cb->set) self->setSelected(w);
  else if (!self->inUpdate_) SetToggle(w, true, false);  // a member is never switched off by a click
}
