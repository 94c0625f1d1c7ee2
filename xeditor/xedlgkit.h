// Internal header of the editor windows (xeditor): the small toolkit
// the editor's property dialogs share on top of Motif (answers and the modal
// loop, field text and numbers, option menus from name/value tables, titled
// frames, the range message, the question and hint boxes). Not for other
// folders. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <X11/Intrinsic.h>

#include "xeditor/xecommands.h"

struct ViewContext;

// The answers the dialogs' buttons store: OK or Yes, Apply or No (or the
// dialog's other button), Cancel, and the dialog was destroyed.
enum : int { kDialogPending = 0, kDialogOk = 4, kDialogApply = 1, kDialogCancel = 2, kDialogDestroyed = 22 };

void fe_DialogAnswerOk(Widget, XtPointer answer, XtPointer);
void fe_DialogAnswerApply(Widget, XtPointer answer, XtPointer);
void fe_DialogAnswerCancel(Widget, XtPointer answer, XtPointer);
void fe_DialogAnswerDestroyed(Widget, XtPointer answer, XtPointer);

// Asserts that the caller runs on the program's main thread.
void fe_DialogAssertMainThread();

// The modal pattern: the answer callbacks go on the prompt dialog's OK,
// Cancel and Apply buttons and its destruction; the dialog is managed
// without backing store and the main loop steps until an answer. An answer
// (OK or Apply) that `accept` refuses is cleared and the wait goes on.
// Answers the final answer; the program ending meanwhile answers Cancel.
// The dialog is left alive unless the answer is kDialogDestroyed.
// `step`, when given, runs before every main-loop step (the dialogs keep
// their Apply button's sensitivity there).
int fe_DialogRun(Widget dialog, const std::function<bool(int answer)>& accept = nullptr,
                 const std::function<void()>& step = nullptr);
// Destroys the dialog unless it is gone already (answer 22).
void fe_DialogDone(Widget dialog, int answer);

// Field text: a new string (free) or null when empty; set with or without
// the value-changed callbacks.
char* fe_GetFieldText(Widget field);
void fe_SetFieldText(Widget field, const char* text, bool notify);
void fe_SetFieldNumber(Widget field, int32_t n);
// The decimal value of the text: -1 when missing, blank, or holding
// anything but digits with blanks around them.
int32_t fe_ParseFieldNumber(const char* text);
int32_t fe_GetFieldNumber(Widget field);
// Editable fields get the text-field background, read-only ones the
// parent's, so that they read as labels.
void fe_SetFieldEditable(Widget field, bool editable);

// Messages over the shell that holds the widget.
void fe_DialogShowError(ViewContext* context, Widget widget, const char* text);
void fe_DialogShowMessage(ViewContext* context, Widget widget, const char* text);
// The out-of-range message for the codes, and the box showing it.
std::string fe_DialogRangeText(const int* codes, int count);
void fe_DialogRangeError(ViewContext* context, Widget widget, const int* codes, int count);

// Option menus from name/value tables: one push button gadget per entry,
// named after it, its value as XmNuserData; the callback (may be null) on
// every button. The option menu has no label. Answers the option menu.
Widget fe_CreateOptionMenuFromTable(Widget parent, const char* name, const EditorParamName* table, int count,
                                    XtCallbackProc activate, XtPointer closure, const char* pulldownName = nullptr);
// The menu's index-th button made current (returned), null out of range.
Widget fe_OptionMenuSetIndex(Widget menu, int index);
// The current button's user data of an option menu.
intptr_t fe_OptionMenuValue(Widget menu);
int fe_TableIndexOfValue(const EditorParamName* table, int count, int32_t value);
intptr_t fe_GetUserData(Widget widget);

// An etched frame named name + "Frame" with a label gadget name + "Title"
// as its title; the form or row column named name inside (answered).
Widget fe_FramedForm(Widget parent, const char* name);
Widget fe_FramedRowCol(Widget parent, const char* name, unsigned char orientation);
// Toggle gadgets with check-box or radio indicators (managed).
Widget fe_ToggleButtonGadget(Widget parent, const char* name);
Widget fe_RadioButtonGadget(Widget parent, const char* name);
Widget fe_DialogLabel(Widget parent, const char* name);
// A managed text field of the columns.
Widget fe_DialogTextField(Widget parent, const char* name, int columns);
// A page form in a tab folder whose tab shows "tabLabelString" (or the name).
Widget fe_FolderAddTab(Widget folder, const char* name);
// Attachments on a form child (null sibling: the form's edge).
void fe_AttachBelow(Widget w, Widget above, int offset = 4);
void fe_AttachRightOf(Widget w, Widget left, int offset = 4);

// The change bus between the pages of one dialog. A listener hears every
// notification whose bits meet its mask (newest listener first) and leaves
// alone the widget that caused the change.
struct PropertiesChange {
  XtPointer reserved[2];
  uint32_t bits;
  Widget cause;
  XtPointer callData;
};
using PropertiesListenerProc = void (*)(Widget widget, XtPointer closure, const PropertiesChange* change);
struct PropertiesListener {
  PropertiesListener* next;
  Widget widget;
  PropertiesListenerProc callback;
  XtPointer closure;
  uint32_t mask;
};
void fe_AddListener(PropertiesListener** list, Widget widget, uint32_t mask, PropertiesListenerProc callback,
                    XtPointer closure);
void fe_NotifyListeners(PropertiesListener* list, Widget cause, uint32_t bits, XtPointer callData = nullptr);
void fe_FreeListeners(PropertiesListener* list);

// A drawn button to show a colour on; its background is the colour's pixel
// in the widget's context, or the parent's background without a colour.
Widget fe_CreateDrawnButton(Widget parent, const char* name);
void fe_SetSwatchColor(Widget swatch, const uint8_t* rgb);
// The width of the widest widget plus its parent's margin: the offset of
// the fields that follow a column of labels.
Dimension fe_LabelColumnOffset(const Widget* widgets, int count);

// The colour picker dialog "setColors" started with the colour: 4 and the
// colour written back after OK, 0 otherwise.
int fe_EditorChooseColor(ViewContext* context, uint8_t rgb[3]);
// True when a colour was picked (then written into rgb).
bool fe_EditorPickColor(ViewContext* context, uint8_t rgb[3]);

// The question with Yes (4), No (1) and Cancel (2); 22 when destroyed.
int fe_AskYesNoCancel(ViewContext* context, const char* name, const char* text);
// The hint with its "do not show again" box: true when the box was set.
bool fe_ShowHint(ViewContext* context, const char* text);

// One line of at most size - 1 characters from the start of a selection.
char* fe_SelectionToName(char* buffer, const char* text, size_t size);
