// VorComboBox: the editable drop-down combo box the location bar needs, over
// Motif's XmComboBox. The list keeps unique items, new ones go in at a given
// position (1 is the top), and Return in the text field runs the activate
// callbacks; picking from the list runs the selection callbacks with reason
// VorCR_SELECT. Main thread only.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

// The reason of the selection callbacks of a pick from the list.
constexpr int VorCR_SELECT = 128;

struct VorComboBoxCallbackStruct {
  int reason;  // VorCR_SELECT
  XEvent* event;
  XmString itemOrText;  // owned by the box
  int itemPosition;     // 1-based
};

// An unmanaged drop-down box with an editable text field, `visibleItems`
// rows in its list.
Widget VorCreateComboBox(Widget parent, const char* name, int visibleItems, ArgList args, Cardinal count);
Widget VorComboBoxTextField(Widget box);
Widget VorComboBoxList(Widget box);

// Return in the text field.
void VorComboBoxAddActivateCallback(Widget box, XtCallbackProc proc, XtPointer closure);
// A pick from the list (not a key in the text field).
void VorComboBoxAddSelectionCallback(Widget box, XtCallbackProc proc, XtPointer closure);

int VorComboBoxItemCount(Widget box);
// Adds the item at position (1-based; 0 appends); with unique set an item
// already present is left where it is and nothing is added.
void VorComboBoxAddItem(Widget box, XmString item, int position, bool unique);
void VorComboBoxDeletePos(Widget box, int position);
// Deletes the first item equal to item; false when none is.
bool VorComboBoxDeleteItem(Widget box, XmString item);
// Selects the item in the list without calling back and scrolls it to the top.
void VorComboBoxSelectItem(Widget box, XmString item);
// The item at position as text (malloc'ed), or null.
char* VorComboBoxItemText(Widget box, int position);
