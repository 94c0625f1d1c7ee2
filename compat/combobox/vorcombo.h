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

// A drop-down list: a box whose text cannot be edited, only picked from the
// list, `columns` wide, with a shadow of 1 and no margins, on the visual,
// colormap and depth given in args (the caller's top shell's).
Widget VorCreateDropDownList(Widget parent, const char* name, int columns, int visibleItems, ArgList args,
                             Cardinal count);
// Selects the item at position (1-based) and shows it in the box without
// calling back; 0 clears the selection.
void VorComboBoxSelectPos(Widget box, int position);
// The selected position (1-based), 0 when none.
int VorComboBoxSelectedPos(Widget box);
// Replaces every item; items that are not null are shown in the "BOLD"
// rendition when bold[i] is set.
void VorComboBoxSetItems(Widget box, const char* const* texts, const bool* bold, int count);
// Replaces one item (1-based) keeping whether it is selected.
void VorComboBoxReplacePos(Widget box, int position, const char* text, bool bold);
// Called with the box before its list is posted (a button press on it).
void VorComboBoxAddPostCallback(Widget box, XtCallbackProc proc, XtPointer closure);
