// History menus. Items carry (menu, entry index) records freed with them;
// an index is looked up again when the item is chosen, so a list that
// changed meanwhile never hands out a stale entry.
#include "xframe/histmenu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/LabelG.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>

#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "widgets/Cascade.h"
#include "widgets/Util.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/htmlview.h"
#include "xframe/toolbox.h"
#include "xframe/view.h"
#include "xview/xvtext.h"

namespace {

// Message number for the text that stands in for a missing title; VOR_HistoryItemText also
// compares real titles with that text.
constexpr int kUntitled = 1464;
// Counts the truncation label as a slot. With 30 entries 30 are listed; with 31 or more the menu
// holds 29 entries and the label.
constexpr int kHistoryMenuMax = 30;
constexpr int kBackForwardMax = 15;

// Xt sets being_destroyed in the first phase of destruction and frees the widget later, so the
// flag can still be read in between. The pointer must be null or not yet freed. Gadgets can be
// passed too, since they keep the flag at the same place.
bool Live(Widget w) { return w && !w->core.being_destroyed; }

// The closure shared by a menu item's callbacks. It holds a position and not an entry pointer, so
// nothing here dangles if an entry is freed while the menu exists.
struct Item {
  VOR_Frame* frame;
  int32_t index;  // 1-based in the back-and-forward list
};

// The item belongs to its widget. The other callbacks use the same pointer, so it is freed no
// earlier than the widget's destruction.
void ItemDestroyed(Widget, XtPointer closure, XtPointer) { delete static_cast<Item*>(closure); }

// The result points into the context, so it is good only as long as the context is.
ViewHistory* ListOf(VOR_Frame* frame) {
  ViewContext* context = frame ? frame->getContext() : nullptr;
  return context ? &context->history : nullptr;
}

// Probes upward from index 1 until a lookup gives null, so an empty list counts 0 and the cost
// grows with the list.
int32_t EntryCount(ViewHistory* list) {
  int32_t n = 0;
  while (SHL_EntryAtIndex(list, n + 1)) ++n;
  return n;
}

// The caller owns the result and frees it with XmStringFree. If the charset conversion gives null,
// the plain text is used so that the item still has a label.
XmString ItemString(const HistoryEntry* entry, int charset) {
  std::string text = VOR_HistoryItemText(entry, charset);
  XmString s = fe_XmStringForCharset(text.c_str(), charset, nullptr, XmFONT_IS_FONT, nullptr);
  return s ? s : XmStringCreateLocalized(const_cast<char*>(text.c_str()));
}

// Runs for push buttons and for the checked toggle alike. An index that no longer has an entry
// ends quietly, before any URL record is made.
void Choose(Widget w, XtPointer closure, XtPointer call) {
  auto* item = static_cast<Item*>(closure);
  ViewContext* context = item->frame ? item->frame->getContext() : nullptr;
  HistoryEntry* entry = context ? SHL_EntryAtIndex(&context->history, item->index) : nullptr;
  if (!entry) return;
  SHL_SetEntryVisitTime(entry, static_cast<int64_t>(time(nullptr)));
  URLRecord* url = SHL_URLFromEntry(context, entry);
  if (!url) return;
  XEvent* event = call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr;
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w, event);
  const char* command = VOR_CommandNameIntern("openUrl");
  // The URL record is released here only when the command is refused; otherwise it is handed to
  // runCommand, so it must not be touched afterwards.
  if (item->frame->commandEnabled(command, url, &request)) item->frame->runCommand(command, url, &request);
  else NET_ReleaseURLRecord(url);
}

// Sends the address of the armed item as status text, and an empty text if the entry is gone.
// Disarm sends the empty text again when the pointer leaves.
void Arm(Widget, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  ViewContext* context = item->frame ? item->frame->getContext() : nullptr;
  HistoryEntry* entry = context ? SHL_EntryAtIndex(&context->history, item->index) : nullptr;
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  item->frame->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(address ? address : ""));
}

void Disarm(Widget, XtPointer closure, XtPointer) {
  static_cast<Item*>(closure)->frame->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(""));
}

// A toggle gadget reports a choice through its value-changed list and a push button through
// activate, so the flag must match the kind of widget. The destroy callback takes over the new
// item.
void Attach(Widget w, VOR_Frame* frame, int32_t index, bool toggle) {
  auto* item = new Item{frame, index};
  XtAddCallback(w, XmNdestroyCallback, ItemDestroyed, item);
  XtAddCallback(w, toggle ? XmNvalueChangedCallback : XmNactivateCallback, Choose, item);
  XtAddCallback(w, XmNarmCallback, Arm, item);
  XtAddCallback(w, XmNdisarmCallback, Disarm, item);
}

}  // namespace

std::string VOR_HistoryItemText(const HistoryEntry* entry, int charset) {
  const char* untitled = FE_MessageText(kUntitled);
  std::string text;
  const char* title = entry ? SHL_EntryTitle(entry) : nullptr;
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  // A stored title equal to the untitled text counts as no title, so the address gets its chance.
  if (title && *title && strcmp(title, untitled) != 0) {
    text.assign(title, strnlen(title, 200));
  } else if (address && *address && strcmp(address, "about:blank") != 0) {
    const char* slash = strrchr(address, '/');
    // "docs/page.html" gives "page.html"; "docs/" has nothing after its last slash and is kept
    // whole.
    text = slash && slash[1] ? slash + 1 : address;
  }
  // Reached with empty text for a null entry, for about:blank and for an entry with neither title
  // nor address.
  if (text.empty()) text = untitled;
  // One byte more than the limit passed below, for the closing NUL.
  char buffer[41];
  I18N_MidTruncate(charset, text.c_str(), buffer, 40);
  return buffer;
}

// ---- The history menu ---------------------------------------------------------------

VOR_HistoryMenu::VOR_HistoryMenu(Widget cascade, void*, VOR_Frame* frame)
    : frame_(frame),
      cascade_(cascade),
      submenu_(VorCascadeSubMenu(cascade)),
      fixed_(submenu_ ? static_cast<int>(VorNumChildren(submenu_)) : 0) {
  // By now fixed_ holds the number of children the submenu already had, which rebuild keeps, so
  // permanent items must exist before this object is made. fixed_ is computed from submenu_, so
  // submenu_ must stay declared before it.
  if (frame_) frame_->subscribe(VOR_HTMLView::newURLLoading, this, LoadingHandler);
  XtRemoveCallback(cascade_, XmNcascadingCallback, Cascading, this);
  XtAddCallback(cascade_, XmNcascadingCallback, Cascading, this);
  XtAddCallback(cascade_, XmNdestroyCallback, Destroyed, this);
}

// Reached through Destroyed, cascade_ is null and just the subscription is undone. Deleted while
// the cascade lives, it also takes back both callbacks, which would otherwise be called with a
// freed object.
VOR_HistoryMenu::~VOR_HistoryMenu() {
  if (frame_) frame_->unsubscribe(VOR_HTMLView::newURLLoading, this, LoadingHandler);
  if (Live(cascade_)) {
    XtRemoveCallback(cascade_, XmNcascadingCallback, Cascading, this);
    XtRemoveCallback(cascade_, XmNdestroyCallback, Destroyed, this);
  }
}

void VOR_HistoryMenu::Destroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_HistoryMenu*>(closure);
  // Cleared first so that the destructor leaves the dying widget's callback lists alone.
  self->cascade_ = nullptr;
  delete self;
}

void VOR_HistoryMenu::LoadingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_HistoryMenu*>(self)->refreshOnNextOpen();
}

// A page load costs no menu work; it just arms the next opening.
void VOR_HistoryMenu::refreshOnNextOpen() {
  if (!Live(cascade_)) return;
  pending_ = true;
  // Removing before adding keeps one registration however many pages load between two openings.
  // XtRemoveCallback does nothing when the pair is not there.
  XtRemoveCallback(cascade_, XmNcascadingCallback, Cascading, this);
  XtAddCallback(cascade_, XmNcascadingCallback, Cascading, this);
}

void VOR_HistoryMenu::Cascading(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_HistoryMenu*>(closure);
  // Takes itself off the list, so further openings reuse the menu until refreshOnNextOpen arms it
  // again. pending_ starts true, which makes the first opening build the list.
  XtRemoveCallback(w, XmNcascadingCallback, Cascading, closure);
  if (!self->pending_) return;
  self->pending_ = false;
  self->rebuild();
}

void VOR_HistoryMenu::rebuild() {
  ViewHistory* list = ListOf(frame_);
  if (!list || !Live(submenu_)) return;
  bool realized = XtIsRealized(submenu_);
  if (realized) XtUnrealizeWidget(submenu_);
  // Works on a copy because destroying children can change the submenu's own array. Inside event
  // dispatch Xt delays the final removal, so children from an earlier rebuild may still be listed;
  // Live skips them.
  std::vector<Widget> kids(VorChildrenList(submenu_), VorChildrenList(submenu_) + VorNumChildren(submenu_));
  for (size_t i = static_cast<size_t>(fixed_); i < kids.size(); ++i)
    if (Live(kids[i])) {
      XtUnmanageChild(kids[i]);
      XtDestroyWidget(kids[i]);
    }
  int charset = I18N_WindowCharsetOrDefault(frame_->getContext());
  int32_t n = EntryCount(list);
  int32_t current = SHL_IndexOfEntry(list, SHL_CurrentEntry(list));
  std::vector<Widget> made;
  int slot = 0;
  // Runs from the newest entry down. With 40 entries, slots 1 to 29 show indexes 40 to 12 and slot
  // 30 becomes the label.
  for (int32_t index = n; index >= 1; --index) {
    ++slot;
    if (slot == kHistoryMenuMax && n > kHistoryMenuMax) {
      // No label is set here, so the text comes from the resources for this name, or else is the
      // name itself.
      made.push_back(XmCreateLabelGadget(submenu_, const_cast<char*>("historyTruncated"), nullptr, 0));
      break;
    }
    HistoryEntry* entry = SHL_EntryAtIndex(list, index);
    XmString label = ItemString(entry, charset);
    Arg args[4];
    Cardinal count = 0;
    // XtSetArg is a macro that uses its first argument more than once, so count must be raised
    // outside it.
    XtSetArg(args[count], XmNlabelString, label), ++count;
    Widget w;
    if (index == current) {
      XtSetArg(args[count], XmNset, True), ++count;
      XtSetArg(args[count], XmNvisibleWhenOff, False), ++count;
      XtSetArg(args[count], XmNindicatorType, XmONE_OF_MANY), ++count;
      w = XmCreateToggleButtonGadget(submenu_, const_cast<char*>("openUrl"), args, count);
    } else {
      w = XmCreatePushButtonGadget(submenu_, const_cast<char*>("openUrl"), args, count);
    }
    // The gadget keeps its own copy of the label.
    XmStringFree(label);
    Attach(w, frame_, index, index == current);
    made.push_back(w);
  }
  // Managing the items in one call lets the menu lay itself out once instead of per item.
  if (!made.empty()) XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
  if (realized) XtRealizeWidget(submenu_);
}

// ---- Back and forward ------------------------------------------------------------

VOR_BackForwardMenu::VOR_BackForwardMenu(Widget cascade, bool forward, VOR_Frame* frame)
    : frame_(frame), cascade_(cascade), submenu_(VorCascadeSubMenu(cascade)), forward_(forward) {
  // Motif takes this delay in milliseconds.
  XtVaSetValues(cascade_, XmNmappingDelay, 300, nullptr);
  // Stays registered, unlike the history menu's, so the list is made anew at each opening and
  // needs no load notice.
  XtAddCallback(cascade_, XmNcascadingCallback, Cascading, this);
  XtAddCallback(cascade_, XmNdestroyCallback, Destroyed, this);
}

VOR_BackForwardMenu::~VOR_BackForwardMenu() {
  if (Live(cascade_)) {
    XtRemoveCallback(cascade_, XmNcascadingCallback, Cascading, this);
    XtRemoveCallback(cascade_, XmNdestroyCallback, Destroyed, this);
  }
}

void VOR_BackForwardMenu::Destroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_BackForwardMenu*>(closure);
  self->cascade_ = nullptr;
  delete self;
}

void VOR_BackForwardMenu::Cascading(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_BackForwardMenu*>(closure)->rebuild();
}

void VOR_BackForwardMenu::rebuild() {
  if (!Live(submenu_)) return;
  // Emptied before the checks below, so a window without a list or a current entry shows an empty
  // menu and not old pages.
  VorChildrenDestroy(submenu_);
  ViewHistory* list = ListOf(frame_);
  if (!list) return;
  int charset = I18N_WindowCharsetOrDefault(frame_->getContext());
  int32_t n = EntryCount(list);
  int32_t current = SHL_IndexOfEntry(list, SHL_CurrentEntry(list));
  if (current <= 0) return;
  std::vector<Widget> made;
  int step = forward_ ? 1 : -1;
  // Starts beside the current entry and walks away from it. With 20 entries and the fifth current,
  // forward shows 6 to 20, just reaching the limit of 15, and back shows 4, 3, 2, 1.
  for (int32_t index = current + step, i = 0; index >= 1 && index <= n && i < kBackForwardMax; index += step, ++i) {
    HistoryEntry* entry = SHL_EntryAtIndex(list, index);
    char text[64];
    std::string title = VOR_HistoryItemText(entry, charset);
    // The number and two spaces take four bytes, so a title of 40 bytes makes 44 and fits. The
    // second cut to 40 then shortens it again, number included.
    snprintf(text, sizeof text, "%2d  %s", static_cast<int>(i + 1), title.c_str());
    char cut[41];
    I18N_MidTruncate(charset, text, cut, 40);
    XmString label = fe_XmStringForCharset(cut, charset, nullptr, XmFONT_IS_FONT, nullptr);
    if (!label) label = XmStringCreateLocalized(cut);
    Arg args[1];
    XtSetArg(args[0], XmNlabelString, label);
    Widget w = XmCreatePushButtonGadget(submenu_, const_cast<char*>("openTargetUrl"), args, 1);
    XmStringFree(label);
    Attach(w, frame_, index, false);
    made.push_back(w);
  }
  if (!made.empty()) XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
}

void VOR_HistoryMenuGenerator(Widget cascade, void* callData, VOR_Frame* frame) {
  // Nobody keeps the pointer: the object deletes itself when the cascade is destroyed.
  if (Live(cascade) && VorCascadeSubMenu(cascade)) new VOR_HistoryMenu(cascade, callData, frame);
}

void VOR_BackForwardMenuGenerator(Widget cascade, void* closure, VOR_Frame* frame) {
  if (!Live(cascade) || !VorCascadeSubMenu(cascade)) return;
  // User buttons pass 0 or 1; the toolbar's rows pass their command's name.
  auto value = reinterpret_cast<uintptr_t>(closure);
  // The small values must be ruled out before strcmp, which would otherwise read address 0 or 1 as
  // a string. Null, and a name other than "forward", mean back.
  bool forward = value == 1 || (value > 1 && strcmp(static_cast<const char*>(closure), "forward") == 0);
  new VOR_BackForwardMenu(cascade, forward, frame);
}
