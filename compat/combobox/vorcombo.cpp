// The combo box layer over XmComboBox. Motif's box also calls its selection
// callbacks for Return in the text field; the layer tells the two apart so
// that one Return is one activation and a pick is one selection.
#include "compat/combobox/vorcombo.h"

#include <cstdlib>

#include <Xm/ComboBox.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

namespace {

// Carries a caller's procedure and closure through Xt's single closure pointer. RunSelection and
// RunPost unwrap it; each registration allocates its own, and FreeHook deletes it when the box is
// destroyed.
struct Hook {
  XtCallbackProc proc;
  XtPointer closure;
};

// Turns Motif's callback into the layer's: key events and calls without an item are dropped, then
// the 1-based position is worked out and passed on.
void RunSelection(Widget box, XtPointer closure, XtPointer call) {
  auto* hook = static_cast<Hook*>(closure);
  auto* cbs = static_cast<XmComboBoxCallbackStruct*>(call);
  // Return in the text field arrives here as well, as a key event.
  if (cbs && cbs->event && (cbs->event->type == KeyPress || cbs->event->type == KeyRelease)) return;
  if (!cbs || !cbs->item_or_text) return;
  // Motif counts from 0 here; the layer's positions are the list's own.
  Widget list = VorComboBoxList(box);
  // The list's own selection tells equal items apart.
  int* selected = nullptr;
  int selectedCount = 0;
  int position = 0;
  // With the list A, B, A and the last row picked, the selection gives 3, where a search by item
  // would stop at 1. The search below is used only when there isn't exactly one selected row.
  if (list && XmListGetSelectedPos(list, &selected, &selectedCount) && selectedCount == 1) position = selected[0];
  // XmListGetSelectedPos allocates the array and leaves freeing it to the caller. If it found
  // nothing the pointer is still null, which XtFree accepts.
  XtFree(reinterpret_cast<char*>(selected));
  if (position <= 0 && list) position = XmListItemPos(list, cbs->item_or_text);
  if (position <= 0) return;
  // The structure lives on this stack frame, and its event and item are borrowed from Motif's call
  // data, so a callback that needs them later must copy them.
  VorComboBoxCallbackStruct out{VorCR_SELECT, cbs->event, cbs->item_or_text, position};
  hook->proc(box, hook->closure, &out);
}

void FreeHook(Widget, XtPointer closure, XtPointer) { delete static_cast<Hook*>(closure); }

}  // namespace

Widget VorCreateComboBox(Widget parent, const char* name, int visibleItems, ArgList args, Cardinal count) {
  // The box's kind is fixed at creation.
  auto* all = reinterpret_cast<ArgList>(XtMalloc(static_cast<Cardinal>(sizeof(Arg) * (count + 2))));
  for (Cardinal i = 0; i < count; ++i) all[i] = args[i];
  // The caller's arguments fill indices 0 to count - 1 and the layer's two follow: with count 3
  // they sit at 3 and 4 of 5.
  XtSetArg(all[count], XmNcomboBoxType, XmDROP_DOWN_COMBO_BOX);
  XtSetArg(all[count + 1], XmNvisibleItemCount, visibleItems);
  Widget box = XtCreateWidget(name, xmComboBoxWidgetClass, parent, all, count + 2);
  XtFree(reinterpret_cast<char*>(all));
  return box;
}

Widget VorComboBoxTextField(Widget box) {
  Widget text = nullptr;
  if (box) XtVaGetValues(box, XmNtextField, &text, nullptr);
  return text;
}

Widget VorComboBoxList(Widget box) {
  Widget list = nullptr;
  if (box) XtVaGetValues(box, XmNlist, &list, nullptr);
  return list;
}

void VorComboBoxAddActivateCallback(Widget box, XtCallbackProc proc, XtPointer closure) {
  // Registered on the text field itself, so proc receives that widget, not the box, along with
  // Motif's own call data.
  if (Widget text = VorComboBoxTextField(box)) XtAddCallback(text, XmNactivateCallback, proc, closure);
}

void VorComboBoxAddSelectionCallback(Widget box, XtCallbackProc proc, XtPointer closure) {
  auto* hook = new Hook{proc, closure};
  XtAddCallback(box, XmNselectionCallback, RunSelection, hook);
  XtAddCallback(box, XmNdestroyCallback, FreeHook, hook);
}

int VorComboBoxItemCount(Widget box) {
  int n = 0;
  if (Widget list = VorComboBoxList(box)) XtVaGetValues(list, XmNitemCount, &n, nullptr);
  return n;
}

void VorComboBoxAddItem(Widget box, XmString item, int position, bool unique) {
  Widget list = VorComboBoxList(box);
  if (!list || !item) return;
  if (unique && XmListItemExists(list, item)) return;
  // The Unselected form keeps a new item from showing as selected when it equals one already
  // selected.
  XmListAddItemUnselected(list, item, position);
}

void VorComboBoxDeletePos(Widget box, int position) {
  Widget list = VorComboBoxList(box);
  // The range check matters because Motif takes position 0 to mean the last item: an unchecked 0
  // would delete the bottom row.
  if (list && position >= 1 && position <= VorComboBoxItemCount(box)) XmListDeletePos(list, position);
}

bool VorComboBoxDeleteItem(Widget box, XmString item) {
  Widget list = VorComboBoxList(box);
  if (!list || !item) return false;
  int position = XmListItemPos(list, item);
  if (position <= 0) return false;
  XmListDeletePos(list, position);
  return true;
}

// Works on the list alone: unlike VorComboBoxSelectPos it doesn't call XmComboBoxUpdate. Among
// equal items the first is selected, and an absent item changes nothing.
void VorComboBoxSelectItem(Widget box, XmString item) {
  Widget list = VorComboBoxList(box);
  if (!list || !item) return;
  int position = XmListItemPos(list, item);
  if (position <= 0) return;
  XmListSelectPos(list, position, False);
  XmListSetPos(list, position);
}

char* VorComboBoxItemText(Widget box, int position) {
  Widget list = VorComboBoxList(box);
  if (!list || position < 1 || position > VorComboBoxItemCount(box)) return nullptr;
  XmStringTable items = nullptr;
  // This yields the list's own table, not a copy, so it must not be freed or changed. Position 1
  // is items[0].
  XtVaGetValues(list, XmNitems, &items, nullptr);
  char* text = nullptr;
  if (items)
    text = static_cast<char*>(
        XmStringUnparse(items[position - 1], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  return text;
}

Widget VorCreateDropDownList(Widget parent, const char* name, int columns, int visibleItems, ArgList args,
                             Cardinal count) {
  // Must equal the number of XtSetArg calls below, which fill indices count to count + 5; it sizes
  // both the allocation and the count passed on.
  constexpr Cardinal kOwn = 6;
  auto* all = reinterpret_cast<ArgList>(XtMalloc(static_cast<Cardinal>(sizeof(Arg) * (count + kOwn))));
  for (Cardinal i = 0; i < count; ++i) all[i] = args[i];
  XtSetArg(all[count], XmNcomboBoxType, XmDROP_DOWN_LIST);
  XtSetArg(all[count + 1], XmNvisibleItemCount, visibleItems);
  XtSetArg(all[count + 2], XmNshadowThickness, 1);
  XtSetArg(all[count + 3], XmNmarginWidth, 0);
  XtSetArg(all[count + 4], XmNmarginHeight, 0);
  XtSetArg(all[count + 5], XmNcolumns, columns);
  Widget box = XtCreateWidget(name, xmComboBoxWidgetClass, parent, all, count + kOwn);
  XtFree(reinterpret_cast<char*>(all));
  return box;
}

void VorComboBoxSelectPos(Widget box, int position) {
  Widget list = VorComboBoxList(box);
  if (!list) return;
  if (position < 1 || position > VorComboBoxItemCount(box)) {
    // Any position outside the list clears the selection, not just 0.
    XmListDeselectAllItems(list);
  } else {
    XmListSelectPos(list, position, False);
    XmListSetPos(list, position);
  }
  // Selecting through the list calls doesn't refresh the box's text, so the box is told to take it
  // from the list again.
  XmComboBoxUpdate(box);
}

int VorComboBoxSelectedPos(Widget box) {
  Widget list = VorComboBoxList(box);
  int* selected = nullptr;
  int count = 0;
  int position = 0;
  // Should several rows be selected, the first one reported is returned.
  if (list && XmListGetSelectedPos(list, &selected, &count) && count > 0) position = selected[0];
  XtFree(reinterpret_cast<char*>(selected));
  return position;
}

namespace {
// Null text becomes an empty string. The caller owns the result and must free it with
// XmStringFree.
XmString Item(const char* text, bool bold) {
  return XmStringGenerate(const_cast<char*>(text ? text : ""), nullptr, XmCHARSET_TEXT,
                          const_cast<char*>(bold ? "BOLD" : XmFONTLIST_DEFAULT_TAG));
}
}  // namespace

void VorComboBoxSetItems(Widget box, const char* const* texts, const bool* bold, int count) {
  Widget list = VorComboBoxList(box);
  if (!list) return;
  XmListDeleteAllItems(list);
  if (count <= 0) {
    XmComboBoxUpdate(box);
    return;
  }
  auto* items = reinterpret_cast<XmString*>(XtMalloc(static_cast<Cardinal>(sizeof(XmString) * count)));
  // A null bold array means no item is bold.
  for (int i = 0; i < count; ++i) items[i] = Item(texts[i], bold && bold[i]);
  XmListAddItemsUnselected(list, items, count, 0);
  // The list made its own copies while adding, so these strings and the array holding them are
  // released here.
  for (int i = 0; i < count; ++i) XmStringFree(items[i]);
  XtFree(reinterpret_cast<char*>(items));
  XmComboBoxUpdate(box);
}

void VorComboBoxReplacePos(Widget box, int position, const char* text, bool bold) {
  Widget list = VorComboBoxList(box);
  if (!list || position < 1 || position > VorComboBoxItemCount(box)) return;
  // The list's replace drops its table of selected items without freeing
  // it: the selection is emptied first and set again after.
  int selected = VorComboBoxSelectedPos(box);
  if (selected > 0) XmListDeselectAllItems(list);
  XmString item = Item(text, bold);
  XmListReplaceItemsPosUnselected(list, &item, 1, position);
  XmStringFree(item);
  // One item replaces one item, so no position shifts and the saved number still names the same
  // row.
  if (selected > 0) XmListSelectPos(list, selected, False);
  XmComboBoxUpdate(box);
}

namespace {
void RunPost(Widget box, XtPointer closure, XEvent* event, Boolean*) {
  auto* hook = static_cast<Hook*>(closure);
  // The call data is null here, so proc must not read a callback structure from it.
  if (event->type == ButtonPress) hook->proc(box, hook->closure, nullptr);
}
}  // namespace

void VorComboBoxAddPostCallback(Widget box, XtCallbackProc proc, XtPointer closure) {
  auto* hook = new Hook{proc, closure};
  // Ahead of the box's own press handling, which posts the list.
  XtInsertEventHandler(box, ButtonPressMask, False, RunPost, hook, XtListHead);
  XtAddCallback(box, XmNdestroyCallback, FreeHook, hook);
}
