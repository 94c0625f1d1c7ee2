// A window's history views: the numbered items of its history menu and its
// "history" dialog, rebuilt from its session history after every load. The
// views are kept here by context and forgotten when their widgets go.
// Main thread only.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/SelectioB.h>
#include <Xm/ToggleBG.h>

#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvtext.h"

namespace {

// Shows a window's session history as menu items and as lines in a dialog, both newest first.
// Views() maps a context to its two widgets; making either one registers RebuildViews as the
// rebuild hook, and fe_RefreshHistoryViews then refills whichever of them is live. Choosing an
// item or line is turned back into a 1-based history index, from which a URL record is made and
// loaded. Destroy callbacks take widgets out of the map, so a context without views has no entry
// there.
constexpr int kUntitled = 1464;
constexpr int kUntitledAddress = 1532;
constexpr int kFixedMenuItems = 7;
// Counts the "historyTruncated" label too: with 40 entries the menu shows the 29 newest and the
// label in place 30, while 30 entries fit without it.
constexpr int32_t kMenuPlaces = 30;

struct HistoryViews {
  Widget menu = nullptr;
  Widget dialog = nullptr;
};

std::unordered_map<ViewContext*, HistoryViews>& Views() {
  static std::unordered_map<ViewContext*, HistoryViews> views;
  return views;
}

HistoryViews* ViewsOf(ViewContext* context) {
  auto it = Views().find(context);
  return it == Views().end() ? nullptr : &it->second;
}

// A widget can be marked for destruction while its pointer is still in the map; such a widget must
// not be changed or reused.
bool Live(Widget w) { return w && !w->core.being_destroyed; }

// Clears the slot that holds this widget and leaves the other. The context's entry goes when both
// are empty, so pointers from ViewsOf must not be used after this call.
void Forget(ViewContext* context, Widget gone) {
  auto it = Views().find(context);
  if (it == Views().end()) return;
  if (it->second.menu == gone) it->second.menu = nullptr;
  if (it->second.dialog == gone) it->second.dialog = nullptr;
  if (!it->second.menu && !it->second.dialog) Views().erase(it);
}

void ViewDestroyed(Widget w, XtPointer closure, XtPointer) { Forget(static_cast<ViewContext*>(closure), w); }

// Indexes start at 1, so the first index without an entry ends the count; an empty history gives
// 0.
int32_t EntryCount(ViewHistory* list) {
  int32_t n = 0;
  while (SHL_EntryAtIndex(list, n + 1)) ++n;
  return n;
}

const char* Untitled() { return FE_MessageText(kUntitled); }

// A menu item's text: the title, else the address's last path component,
// else "Untitled".
std::string PageLabel(const HistoryEntry* entry) {
  const char* title = SHL_EntryTitle(entry);
  const char* address = SHL_EntryAddress(entry);
  // A title equal to the "Untitled" text counts as no title, so that the address can supply a
  // better label.
  if (title && *title && strcasecmp(title, Untitled()) != 0) return std::string(title, strnlen(title, 200));
  if (address && *address && strcmp(address, FE_MessageText(kUntitledAddress)) != 0) {
    const char* slash = strrchr(address, '/');
    // An address ending in "/a/b.html" gives "b.html". One that ends in a slash has no last
    // component and falls through to "Untitled"; one without a slash is used whole.
    if (slash && slash[1]) return slash + 1;
    if (!slash) return address;
  }
  return Untitled();
}

std::string DialogLine(const HistoryEntry* entry) {
  const char* title = SHL_EntryTitle(entry);
  const char* address = SHL_EntryAddress(entry);
  if (!title || !*title || strcmp(title, Untitled()) == 0) title = Untitled();
  char line[1024];
  // The title is padded or cut to 35 bytes to keep the addresses in a column. With two spaces and
  // at most 900 bytes of address the line takes 937 bytes, which fits the buffer.
  snprintf(line, sizeof line, "%-35.35s  %.900s", title, address && *address ? address : "???");
  return line;
}

// Menu items carry the entry's 1-based index as their user data.
void ItemActivated(Widget w, XtPointer closure, XtPointer) { fe_HistoryItemActivated(w, closure); }

// The widget name follows the place in the menu, so the newest entry is "historyItem1", while the
// user data holds the history index that activation needs. The current entry becomes a set toggle
// and the others push buttons; both lead to ItemActivated.
Widget MakeItem(Widget menu, ViewContext* context, const HistoryEntry* entry, int32_t index, int place, bool current) {
  char name[255];
  snprintf(name, sizeof name, "historyItem%d", place);
  int charset = I18N_WindowCharsetOrDefault(context);
  std::string text = PageLabel(entry);
  char cut[64];
  I18N_MidTruncate(charset, text.c_str(), cut, 35);
  XmString label = fe_XmStringForCharset(cut, charset, nullptr, XmFONT_IS_FONT, nullptr);
  if (!label) label = XmStringCreateLocalized(cut);
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNlabelString, label), ++n;
  XtSetArg(args[n], XmNuserData, static_cast<XtPointer>(reinterpret_cast<void*>(static_cast<intptr_t>(index)))), ++n;
  Widget item;
  if (current) {
    XtSetArg(args[n], XmNset, True), ++n;
    XtSetArg(args[n], XmNvisibleWhenOff, False), ++n;
    XtSetArg(args[n], XmNindicatorType, XmN_OF_MANY), ++n;
    item = XmCreateToggleButtonGadget(menu, name, args, n);
    XtAddCallback(item, XmNvalueChangedCallback, ItemActivated, context);
  } else {
    item = XmCreatePushButtonGadget(menu, name, args, n);
    XtAddCallback(item, XmNactivateCallback, ItemActivated, context);
  }
  XmStringFree(label);
  return item;
}

// Replaces everything after the fixed items at the top of the menu. A realized menu is unrealized
// for the change and realized again at the end.
void RebuildMenu(ViewContext* context, Widget menu, ViewHistory* list, int32_t count) {
  bool realized = XtIsRealized(menu);
  if (realized) XtUnrealizeWidget(menu);
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
  if (n > kFixedMenuItems) {
    // Destroying children can change the menu's own child list, so the items are copied out first
    // and the list is read again afterwards.
    std::vector<Widget> extra(kids + kFixedMenuItems, kids + n);
    fe_DestroyMenuItems(extra.data(), static_cast<Cardinal>(extra.size()));
  }
  int32_t places = count < kMenuPlaces ? count : kMenuPlaces;
  if (places > 0) {
    XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    std::vector<Widget> fixed(kids, kids + (n < kFixedMenuItems ? n : kFixedMenuItems));
    for (Widget w : fixed) XtVaSetValues(w, XtNwidth, 10, nullptr);
  }
  int32_t current = SHL_IndexOfEntry(list, SHL_CurrentEntry(list));
  std::vector<Widget> made;
  int place = 0;
  for (int32_t index = count; index >= 1 && place < places; --index) {
    ++place;
    if (place == places && count > places) {
      made.push_back(XmCreateLabelGadget(menu, const_cast<char*>("historyTruncated"), nullptr, 0));
      break;
    }
    made.push_back(MakeItem(menu, context, SHL_EntryAtIndex(list, index), index, place, index == current));
  }
  if (!made.empty()) XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
  if (realized) XtRealizeWidget(menu);
}

void RefreshDialog(Widget dialog, ViewHistory* list, int32_t count) {
  int32_t current = SHL_IndexOfEntry(list, SHL_CurrentEntry(list));
  std::vector<XmString> lines;
  int selected = 0;  // 1-based line of the current entry
  for (int32_t index = count; index >= 1; --index) {
    lines.push_back(XmStringCreateLocalized(const_cast<char*>(DialogLine(SHL_EntryAtIndex(list, index)).c_str())));
    if (index == current) selected = static_cast<int>(lines.size());
  }
  Dimension width = 0, height = 0;
  XtVaGetValues(dialog, XmNwidth, &width, XmNheight, &height, nullptr);
  // The size just read is set again together with the items, so that the box does not take a new
  // size from the new list.
  XtVaSetValues(dialog, XmNwidth, width, XmNheight, height, XmNlistItems, lines.empty() ? nullptr : lines.data(),
                XmNlistItemCount, static_cast<int>(lines.size()), nullptr);
  // The list widget keeps its own copies of the strings, so these are freed here.
  for (XmString s : lines) XmStringFree(s);
  Widget items = XmSelectionBoxGetChild(dialog, XmDIALOG_LIST);
  if (selected <= 0 || !items) return;
  // False keeps the selection from calling the list's callbacks, as no user chose this line.
  XmListSelectPos(items, selected, False);
  int top = 0, visible = 0;
  XtVaGetValues(items, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
  if (selected >= top + visible) XmListSetBottomPos(items, selected);
}

void DialogButtons(Widget, XtPointer closure, XtPointer call) {
  auto* reason = static_cast<XmAnyCallbackStruct*>(call);
  fe_HistoryDialogCallback(static_cast<ViewContext*>(closure), reason ? reason->reason : XmCR_CANCEL);
}

// Returns null when the window has no live shell. The caller must enter the dialog in the map,
// since nothing here does, and RebuildViews finds it only there.
Widget MakeDialog(ViewContext* context) {
  Widget window = context->feData ? context->feData->shell : nullptr;
  if (!Live(window)) return nullptr;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(window, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[7];
  Cardinal n = 0;
  XtSetArg(args[n], XtNvisual, visual), ++n;
  XtSetArg(args[n], XtNcolormap, colormap), ++n;
  XtSetArg(args[n], XtNdepth, depth), ++n;
  XtSetArg(args[n], XtNtransientFor, window), ++n;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_MODELESS), ++n;
  // OK and Apply must leave the dialog up; fe_HistoryDialogCallback unmanages it on Cancel.
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  Widget dialog = XmCreateSelectionDialog(window, const_cast<char*>("history"), args, n);
  XtVaSetValues(XtParent(dialog), XtNallowShellResize, False, nullptr);
  XtAddCallback(dialog, XmNokCallback, DialogButtons, context);
  XtAddCallback(dialog, XmNapplyCallback, DialogButtons, context);
  XtAddCallback(dialog, XmNcancelCallback, DialogButtons, context);
  for (unsigned char child :
       {XmDIALOG_SEPARATOR, XmDIALOG_TEXT, XmDIALOG_SELECTION_LABEL, XmDIALOG_LIST_LABEL, XmDIALOG_HELP_BUTTON})
    fe_UnmanageIfPresent(XmSelectionBoxGetChild(dialog, child));
  XtManageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON));
  XtAddCallback(dialog, XmNdestroyCallback, ViewDestroyed, context);
  fe_DisableBackingStore(dialog);
  return dialog;
}

void RebuildViews(ViewContext* context) {
  HistoryViews* views = context ? ViewsOf(context) : nullptr;
  if (!views) return;
  ViewHistory* list = &context->history;
  int32_t count = EntryCount(list);
  // The dialog is refreshed on its own too: a window may have a dialog and
  // no history menu (every framed browser window).
  if (Live(views->menu)) RebuildMenu(context, views->menu, list, count);
  if (Live(views->dialog)) RefreshDialog(views->dialog, list, count);
}

}  // namespace

// Replaces the context's history menu, or drops it when pulldown is null. The items appear at the
// next refresh, not here.
void fe_SetHistoryMenu(ViewContext* context, Widget pulldown) {
  if (!context) return;
  if (HistoryViews* views = ViewsOf(context); views && Live(views->menu))
    XtRemoveCallback(views->menu, XmNdestroyCallback, ViewDestroyed, context);
  if (!pulldown) {
    if (HistoryViews* views = ViewsOf(context)) Forget(context, views->menu);
    return;
  }
  fe_SetHistoryViewsRebuild(RebuildViews);
  Views()[context].menu = pulldown;
  XtAddCallback(pulldown, XmNdestroyCallback, ViewDestroyed, context);
}

Widget fe_HistoryDialogOf(ViewContext* context) {
  HistoryViews* views = ViewsOf(context);
  return views && Live(views->dialog) ? views->dialog : nullptr;
}

// Reuses a live dialog, else makes one. The hook and the map entry have to be set before the
// refresh, which would otherwise not find the new dialog and would leave its list empty.
void fe_ShowHistoryDialog(ViewContext* context) {
  if (!context) return;
  Widget dialog = fe_HistoryDialogOf(context);
  if (!dialog) {
    dialog = MakeDialog(context);
    if (!dialog) return;
    fe_SetHistoryViewsRebuild(RebuildViews);
    Views()[context].dialog = dialog;
  }
  fe_RefreshHistoryViews(context);
  XtManageChild(dialog);
}

// Looks the entry up by the index stored in the item when the menu was built. A missing index or
// entry, or a failed URL record, makes the click do nothing.
void fe_HistoryItemActivated(Widget item, void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  XtPointer data = nullptr;
  XtVaGetValues(item, XmNuserData, &data, nullptr);
  auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
  HistoryEntry* entry = context && index > 0 ? SHL_EntryAtIndex(&context->history, index) : nullptr;
  if (!entry) return;
  URLRecord* url = SHL_URLFromEntry(context, entry);
  if (!url) return;
  fe_StampHotlistVisit(context, entry, BMK_OldListEntries());
  fe_LoadURLInto(context, url, false);
}

void fe_HistoryDialogCallback(ViewContext* context, int reason) {
  Widget dialog = fe_HistoryDialogOf(context);
  if (!dialog) return;
  if (reason == XmCR_CANCEL) {
    XtUnmanageChild(dialog);
    return;
  }
  if (reason != XmCR_OK && reason != XmCR_APPLY) return;
  ViewHistory* list = &context->history;
  int32_t count = EntryCount(list);
  Widget items = XmSelectionBoxGetChild(dialog, XmDIALOG_LIST);
  int* positions = nullptr;
  int selected = 0;
  // Motif allocates the positions only when something is selected, so there is nothing to free on
  // this return.
  if (count == 0 || !items || !XmListGetSelectedPos(items, &positions, &selected) || selected < 1) return;
  int line = positions[0];
  XtFree(reinterpret_cast<char*>(positions));
  HistoryEntry* entry = line >= 1 && line <= count ? SHL_EntryAtIndex(list, count - line + 1) : nullptr;
  URLRecord* url = entry ? SHL_URLFromEntry(context, entry) : nullptr;
  if (!url) return;
  // Apply bookmarks the entry and releases the URL record here; OK instead passes the record on to
  // the load.
  if (reason == XmCR_APPLY) {
    fe_AddBookmark(context, SHL_EntryTitle(entry), url, static_cast<long>(SHL_EntryVisitTime(entry)));
    NET_ReleaseURLRecord(url);
    return;
  }
  fe_StampHotlistVisit(context, entry, BMK_OldListEntries());
  fe_LoadURLInto(context, url, false);
}

// Does nothing: the views read titles when they are rebuilt, through PageLabel and DialogLine.
void fe_TitleChangedHook() {}
