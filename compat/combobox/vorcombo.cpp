// The combo box layer over XmComboBox. Motif's box also calls its selection
// callbacks for Return in the text field; the layer tells the two apart so
// that one Return is one activation and a pick is one selection.
#include "compat/combobox/vorcombo.h"

#include <cstdlib>

#include <Xm/ComboBox.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

namespace {

struct Hook {
  XtCallbackProc proc;
  XtPointer closure;
};

void RunSelection(Widget box, XtPointer closure, XtPointer call) {
  auto* hook = static_cast<Hook*>(closure);
  auto* cbs = static_cast<XmComboBoxCallbackStruct*>(call);
  // Return in the text field arrives here as well, as a key event.
  if (cbs && cbs->event && (cbs->event->type == KeyPress || cbs->event->type == KeyRelease)) return;
  if (!cbs || !cbs->item_or_text) return;
  // Motif counts from 0 here; the layer's positions are the list's own.
  Widget list = VorComboBoxList(box);
  int position = list ? XmListItemPos(list, cbs->item_or_text) : 0;
  if (position <= 0) return;
  VorComboBoxCallbackStruct out{VorCR_SELECT, cbs->event, cbs->item_or_text, position};
  hook->proc(box, hook->closure, &out);
}

void FreeHook(Widget, XtPointer closure, XtPointer) { delete static_cast<Hook*>(closure); }

}  // namespace

Widget VorCreateComboBox(Widget parent, const char* name, int visibleItems, ArgList args, Cardinal count) {
  // The box's kind is fixed at creation.
  auto* all = reinterpret_cast<ArgList>(XtMalloc(static_cast<Cardinal>(sizeof(Arg) * (count + 2))));
  for (Cardinal i = 0; i < count; ++i) all[i] = args[i];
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
  XmListAddItemUnselected(list, item, position);
}

void VorComboBoxDeletePos(Widget box, int position) {
  Widget list = VorComboBoxList(box);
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
  XtVaGetValues(list, XmNitems, &items, nullptr);
  char* text = nullptr;
  if (items)
    text = static_cast<char*>(
        XmStringUnparse(items[position - 1], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  return text;
}
