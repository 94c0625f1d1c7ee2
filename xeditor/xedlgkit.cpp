// The editor dialogs' toolkit (see xedlgkit.h). A modal dialog's answer
// word lives in the waiting frame, so every callback that points at it is
// taken off before the wait returns: a dialog destroyed later (by its
// window, or by the caller) writes into nothing freed.
#include "xeditor/xedlgkit.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include <X11/Shell.h>
#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xdialogs/colorpicker.h"
#include "xdialogs/dialogs.h"
#include "xview/xvcolor.h"

namespace {

// A null answer word is ignored, so the answer callbacks can be installed without one.
void Store(XtPointer answer, int value) {
  if (answer) *static_cast<int*>(answer) = value;
}

// The search starts at the widget itself, so a shell answers itself. A null widget, or one with no
// shell above it, gives null, and callers must check for that.
Widget NearestShell(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// Null for a null context or one without front-end data; the dialogs here then give up at once
// with their "nothing chosen" answer.
Widget ContextShell(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
}

// The caller owns the string and frees it with XmStringFree. The LtoR form turns newlines into
// line separators, so a message of several lines keeps them, and a null text becomes an empty
// string.
XmString Text(const char* text) {
  return XmStringCreateLtoR(const_cast<char*>(text ? text : ""), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
}

// Read-only fields remember the background they had as editable fields.
std::unordered_map<Widget, Pixel>& EditableBackgrounds() {
  // Allocated once and never freed, so a destroy callback that runs late in the program's life
  // still finds the map.
  static auto* map = new std::unordered_map<Widget, Pixel>;
  return *map;
}
// Dropping the entry with the widget matters because a later widget can get the same address and
// would otherwise inherit a stale colour.
void ForgetBackground(Widget w, XtPointer, XtPointer) { EditableBackgrounds().erase(w); }

// Several codes share one sentence because different dialogs number the same kind of value
// differently: the rule dialog's width is 17 and the image page's is 6, and both give the width
// line. An unknown code gives an empty line.
const char* RangeLine(int code) {
  switch (code) {
    case 1:
    case 8: return "You can have between 1 and 100 rows.";
    case 2:
    case 9: return "You can have between 1 and 100 columns.";
    case 3: return "For border width, you can have 0 to 10000 pixels.";
    case 4: return "For cell spacing, you can have 0 to 10000 pixels.";
    case 5: return "For cell padding, you can have 0 to 10000 pixels.";
    case 6:
    case 10:
    case 17: return "For width, you can have between 1 and 10000 pixels,\nor between 1 and 100%.";
    case 7:
    case 11: return "For height, you can have between 1 and 10000 pixels,\nor between 1 and 100%.";
    case 12: return "For width, you can have between 1 and 10000 pixels.";
    case 13:
    case 18: return "For height, you can have between 1 and 10000 pixels.";
    case 14:
    case 15:
    case 16: return "For space, you can have between 1 and 10000 pixels.";
    default: return "";
  }
}

// Each button carries its own answer in its user data, so one callback serves all three buttons of
// fe_AskYesNoCancel.
void Pressed(Widget w, XtPointer answer, XtPointer) { Store(answer, static_cast<int>(fe_GetUserData(w))); }

}  // namespace

// The closure of these four callbacks is the address of the waiting function's answer word.
// Storing a value there is what ends the wait, since the loops run only while the word is still
// kDialogPending.
void fe_DialogAnswerOk(Widget, XtPointer answer, XtPointer) { Store(answer, kDialogOk); }
void fe_DialogAnswerApply(Widget, XtPointer answer, XtPointer) { Store(answer, kDialogApply); }
void fe_DialogAnswerCancel(Widget, XtPointer answer, XtPointer) { Store(answer, kDialogCancel); }
void fe_DialogAnswerDestroyed(Widget, XtPointer answer, XtPointer) { Store(answer, kDialogDestroyed); }

// The first caller's thread is taken as the main one, so the very first call must come from it;
// later calls are compared with that. Where asserts are compiled out nothing is checked, and the
// cast to void keeps the variable from counting as unused.
void fe_DialogAssertMainThread() {
  static const std::thread::id main = std::this_thread::get_id();
  assert(std::this_thread::get_id() == main);
  (void)main;
}

// Shows the dialog and handles events until it has an answer, then returns that answer with the
// dialog still alive unless it was destroyed. The caller reads the fields after this and then
// calls fe_DialogDone. A null dialog counts as cancelled.
int fe_DialogRun(Widget dialog, const std::function<bool(int answer)>& accept, const std::function<void()>& step) {
  fe_DialogAssertMainThread();
  if (!dialog) return kDialogCancel;
  int answer = kDialogPending;
  struct Hook {
    Widget widget;
    const char* callback;
    XtCallbackProc proc;
  };
  // Destruction is watched for every dialog, but the buttons only for a selection box. With
  // another kind of widget the wait ends only when the widget is destroyed or the program is
  // exiting.
  std::vector<Hook> hooks = {{dialog, XmNdestroyCallback, fe_DialogAnswerDestroyed}};
  if (XmIsSelectionBox(dialog)) {
    hooks.push_back({dialog, XmNokCallback, fe_DialogAnswerOk});
    hooks.push_back({dialog, XmNcancelCallback, fe_DialogAnswerCancel});
    hooks.push_back({dialog, XmNapplyCallback, fe_DialogAnswerApply});
  }
  for (const Hook& h : hooks) XtAddCallback(h.widget, h.callback, h.proc, &answer);
  XtManageChild(dialog);
  fe_DisableBackingStore(XtParent(dialog));
  for (;;) {
    while (answer == kDialogPending && !fe_ExitPending()) {
      // The step runs before each round of events and may itself bring the answer, for instance by
      // destroying the dialog. The second test then avoids blocking for one more event.
      if (step) step();
      if (answer == kDialogPending) fe_MainLoopOnce();
    }
    // Still pending here means that the loop stopped for a program exit, which is treated as
    // Cancel, so nothing is applied.
    if (answer == kDialogPending) {
      answer = kDialogCancel;
      break;
    }
    // Only OK and Apply are put to the accept function. When it refuses, say after a range error,
    // the word goes back to pending and the same dialog waits on with what the user typed. Cancel
    // and destruction end the wait unasked.
    if ((answer == kDialogOk || answer == kDialogApply) && accept && !accept(answer)) {
      answer = kDialogPending;
      continue;
    }
    break;
  }
  // After destruction the widgets and their callback lists are gone, so they must not be touched.
  if (answer != kDialogDestroyed)
    for (const Hook& h : hooks) XtRemoveCallback(h.widget, h.callback, h.proc, &answer);
  return answer;
}

// A dialog made by the toolkit's convenience functions sits in a shell of its own, so the parent
// is destroyed; destroying the child alone would leave the shell behind. After kDialogDestroyed
// there is nothing left to destroy.
void fe_DialogDone(Widget dialog, int answer) {
  if (answer != kDialogDestroyed && dialog) XtDestroyWidget(XtParent(dialog) ? XtParent(dialog) : dialog);
}

// ---- Fields ----

char* fe_GetFieldText(Widget field) {
  // An empty field and a missing one both give null. The text is copied with strdup so that
  // callers release it with free, while the toolkit's own string must go back through XtFree.
  if (!field) return nullptr;
  char* value = XmIsTextField(field) ? XmTextFieldGetString(field) : XmTextGetString(field);
  char* out = value && *value ? strdup(value) : nullptr;
  XtFree(value);
  return out;
}

// Setting the text from code runs the value-changed callbacks just as typing does. With notify
// false they are taken off for the change and put back afterwards in the same order, so filling a
// dialog does not look like an edit by the user.
void fe_SetFieldText(Widget field, const char* text, bool notify) {
  if (!field) return;
  std::vector<XtCallbackRec> kept;
  if (!notify) {
    XtCallbackList list = nullptr;
    XtVaGetValues(field, XmNvalueChangedCallback, &list, nullptr);
    // The records are copied because the list belongs to the widget and is no longer valid once
    // the callbacks are removed.
    for (XtCallbackList l = list; l && l->callback; ++l) kept.push_back(*l);
    XtRemoveAllCallbacks(field, XmNvalueChangedCallback);
  }
  if (XmIsTextField(field)) XmTextFieldSetString(field, const_cast<char*>(text ? text : ""));
  else XmTextSetString(field, const_cast<char*>(text ? text : ""));
  for (const XtCallbackRec& r : kept) XtAddCallback(field, XmNvalueChangedCallback, r.callback, r.closure);
}

void fe_SetFieldNumber(Widget field, int32_t n) { fe_SetFieldText(field, std::to_string(n).c_str(), false); }

// Accepts digits with optional blanks around them and gives -1 for anything else: " 42 " gives 42,
// while "-5", "12 px" and an empty or null text give -1. As no valid result is negative, -1 is
// free to mean "no number", and the range checks can reject it like any other bad value.
int32_t fe_ParseFieldNumber(const char* text) {
  if (!text) return -1;
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (!isdigit(static_cast<unsigned char>(*p))) return -1;
  int64_t value = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + (*p++ - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is:
    // 2147483647 is accepted, 2147483648 gives -1.
    if (value > INT32_MAX) return -1;
  }
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  return *p ? -1 : static_cast<int32_t>(value);
}

int32_t fe_GetFieldNumber(Widget field) {
  char* text = fe_GetFieldText(field);
  int32_t n = fe_ParseFieldNumber(text);
  free(text);
  return n;
}

// A read-only field takes its parent's background, so its own colour has to be kept for the way
// back. The entry stays in the map when the field becomes editable again, so the colour is
// recorded once, at the first switch to read-only.
void fe_SetFieldEditable(Widget field, bool editable) {
  if (!field) return;
  auto& backgrounds = EditableBackgrounds();
  auto found = backgrounds.find(field);
  Pixel background = 0;
  if (editable) {
    if (found == backgrounds.end()) {
      XtVaGetValues(field, XmNbackground, &background, nullptr);
    } else {
      background = found->second;
    }
  } else {
    // Without this test a second read-only call would record the parent's colour as the field's
    // own, and would add the destroy callback again.
    if (found == backgrounds.end()) {
      Pixel own = 0;
      XtVaGetValues(field, XmNbackground, &own, nullptr);
      backgrounds[field] = own;
      XtAddCallback(field, XmNdestroyCallback, ForgetBackground, nullptr);
    }
    XtVaGetValues(XtParent(field), XmNbackground, &background, nullptr);
  }
  XtVaSetValues(field, XmNeditable, editable, XmNcursorPositionVisible, editable, XmNtraversalOn, editable,
                XmNbackground, background, nullptr);
}

// ---- Messages ----

void fe_DialogShowError(ViewContext*, Widget widget, const char* text) {
  // The message hangs on the shell around the widget, so it belongs to the dialog in which the
  // value was typed. Without a shell nothing is shown.
  Widget shell = NearestShell(widget);
  if (shell) fe_BuildMessageDialog(shell, "error", text, false, nullptr, true, false, nullptr);
}

void fe_DialogShowMessage(ViewContext*, Widget widget, const char* text) {
  Widget shell = NearestShell(widget);
  if (shell) fe_BuildMessageDialog(shell, "message", text, false, nullptr, false, false, nullptr);
}

// Codes 1 and 9, for example, give "Some values are out of range:", a blank line, the rows line,
// the columns line, another blank line and the plural request. A single code selects the singular
// wording at both ends, and a count of 0 gives an empty text.
std::string fe_DialogRangeText(const int* codes, int count) {
  if (count <= 0) return {};
  std::string text = count == 1 ? "The following value is out of range:" : "Some values are out of range:";
  text += "\n\n";
  for (int i = 0; i < count; ++i) (text += RangeLine(codes[i])) += "\n";
  text += count == 1 ? "\nPlease enter a new value and try again." : "\nPlease enter new values and try again.";
  return text;
}

void fe_DialogRangeError(ViewContext* context, Widget widget, const int* codes, int count) {
  if (count <= 0) return;
  fe_DialogShowError(context, widget, fe_DialogRangeText(codes, count).c_str());
}

// ---- Option menus ----

intptr_t fe_GetUserData(Widget widget) {
  // The number was stored as a pointer-sized value, so it is read back by a cast and never
  // dereferenced. A null widget gives 0.
  XtPointer data = nullptr;
  if (widget) XtVaGetValues(widget, XmNuserData, &data, nullptr);
  return reinterpret_cast<intptr_t>(data);
}

// Builds the pulldown first, with one button per table entry named after it and holding its value
// as user data, then the option menu that refers to it. The table's order is therefore the index
// order that fe_TableIndexOfValue and fe_OptionMenuSetIndex work with.
Widget fe_CreateOptionMenuFromTable(Widget parent, const char* name, const EditorParamName* table, int count,
                                    XtCallbackProc activate, XtPointer closure, const char* pulldownName) {
  Widget shell = NearestShell(parent);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // The pulldown lives in a menu shell of its own. It is given the visual, colormap and depth of
  // the surrounding shell together, since X requires the three to match; without a visual none is
  // passed and the toolkit's defaults hold.
  if (shell) XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[3];
  Cardinal n = 0;
  if (visual) {
    XtSetArg(args[n], XtNvisual, visual), ++n;
    XtSetArg(args[n], XtNcolormap, colormap), ++n;
    XtSetArg(args[n], XtNdepth, depth), ++n;
  }
  Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char*>(pulldownName ? pulldownName : name), args, n);
  for (int i = 0; i < count; ++i) {
    Widget b = XtVaCreateManagedWidget(table[i].name, xmPushButtonGadgetClass, pulldown, XmNuserData,
                                       reinterpret_cast<XtPointer>(static_cast<intptr_t>(table[i].value)), nullptr);
    if (activate) XtAddCallback(b, XmNactivateCallback, activate, closure);
  }
  // The first entry shows until the caller chooses one.
  WidgetList kids = nullptr;
  Cardinal made = 0;
  XtVaGetValues(pulldown, XmNchildren, &kids, XmNnumChildren, &made, nullptr);
  Arg margs[2];
  Cardinal m = 0;
  XtSetArg(margs[m], XmNsubMenuId, pulldown), ++m;
  if (made) XtSetArg(margs[m], XmNmenuHistory, kids[0]), ++m;
  Widget menu = fe_NewOptionMenu(parent, name, margs, m);
  // The option menu's built-in label is hidden, since the dialogs place labels of their own.
  if (Widget label = XmOptionLabelGadget(menu)) XtUnmanageChild(label);
  XtManageChild(menu);
  return menu;
}

// Returns the button now shown, so the caller can read its value with fe_GetUserData. A negative
// index, one past the last entry or a menu without a pulldown changes nothing and gives null.
Widget fe_OptionMenuSetIndex(Widget menu, int index) {
  Widget pulldown = nullptr;
  if (!menu) return nullptr;
  XtVaGetValues(menu, XmNsubMenuId, &pulldown, nullptr);
  if (!pulldown || index < 0) return nullptr;
  WidgetList kids = nullptr;
  Cardinal count = 0;
  XtVaGetValues(pulldown, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
  if (static_cast<Cardinal>(index) >= count) return nullptr;
  XtVaSetValues(menu, XmNmenuHistory, kids[index], nullptr);
  return kids[index];
}

// The value comes from the user data of the button last chosen. 0 is also the answer without a
// menu or a choice, so it cannot be told apart from an entry whose value is 0.
intptr_t fe_OptionMenuValue(Widget menu) {
  Widget current = nullptr;
  if (menu) XtVaGetValues(menu, XmNmenuHistory, &current, nullptr);
  return fe_GetUserData(current);
}

// An unknown value gives 0 and not -1, so the result can go straight to fe_OptionMenuSetIndex and
// shows the first entry, the tables' fallback.
int fe_TableIndexOfValue(const EditorParamName* table, int count, int32_t value) {
  for (int i = 0; i < count; ++i)
    if (table[i].value == value) return i;
  return 0;
}

// ---- Layout ----

namespace {
// For the name "size" this makes "sizeFrame" and "sizeTitle", leaving "size" itself for the work
// area the callers add. No label text is set, so the title comes from the resources for that
// widget name, or is the name itself.
Widget TitledFrame(Widget parent, const char* name) {
  std::string base(name);
  Widget frame = XtVaCreateManagedWidget((base + "Frame").c_str(), xmFrameWidgetClass, parent, XmNshadowType,
                                         XmSHADOW_ETCHED_IN, nullptr);
  XtVaCreateManagedWidget((base + "Title").c_str(), xmLabelGadgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD,
                          nullptr);
  return frame;
}
}  // namespace

Widget fe_FramedForm(Widget parent, const char* name) {
  Widget frame = TitledFrame(parent, name);
  return XtVaCreateManagedWidget(name, xmFormWidgetClass, frame, XmNchildType, XmFRAME_WORKAREA_CHILD, nullptr);
}

Widget fe_FramedRowCol(Widget parent, const char* name, unsigned char orientation) {
  Widget frame = TitledFrame(parent, name);
  return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, frame, XmNchildType, XmFRAME_WORKAREA_CHILD,
                                 XmNorientation, orientation, nullptr);
}

Widget fe_ToggleButtonGadget(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmToggleButtonGadgetClass, parent, XmNindicatorType, XmN_OF_MANY, nullptr);
}

// The indicator type only gives the round look. That one button excludes the others must come from
// the parent's radio behaviour.
Widget fe_RadioButtonGadget(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmToggleButtonGadgetClass, parent, XmNindicatorType, XmONE_OF_MANY, nullptr);
}

Widget fe_DialogLabel(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmLabelGadgetClass, parent, nullptr);
}

Widget fe_DialogTextField(Widget parent, const char* name, int columns) {
  Arg args[1];
  XtSetArg(args[0], XmNcolumns, columns);
  Widget field = fe_NewTextField(parent, name, args, 1);
  XtManageChild(field);
  return field;
}

Widget fe_FolderAddTab(Widget folder, const char* name) { return VorFolderAddPage(folder, name); }

// A null widget above attaches to the form's own edge, so the first row of a column needs no
// special case. The widget's parent must be a form, since these are constraint resources.
void fe_AttachBelow(Widget w, Widget above, int offset) {
  if (above) XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset, nullptr);
  else XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, offset, nullptr);
}

void fe_AttachRightOf(Widget w, Widget left, int offset) {
  if (left) XtVaSetValues(w, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left, XmNleftOffset, offset, nullptr);
  else XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, offset, nullptr);
}

// ---- Change listeners ----

void fe_AddListener(PropertiesListener** list, Widget widget, uint32_t mask, PropertiesListenerProc callback,
                    XtPointer closure) {
  // The new entry goes to the front, so the listener added last is called first. The head pointer
  // must be null before the first call.
  if (!list || !callback) return;
  auto* l = reinterpret_cast<PropertiesListener*>(XtMalloc(sizeof(PropertiesListener)));
  *l = PropertiesListener{*list, widget, callback, closure, mask};
  *list = l;
}

// A listener runs when its mask shares at least one bit with the change: mask 0x3 hears bits 0x2
// but not 0x4. The next link is read after the callback returns, so a callback must not free the
// list it is called from.
void fe_NotifyListeners(PropertiesListener* list, Widget cause, uint32_t bits, XtPointer callData) {
  PropertiesChange change{{nullptr, nullptr}, bits, cause, callData};
  for (PropertiesListener* l = list; l; l = l->next)
    if (l->mask & bits) l->callback(l->widget, l->closure, &change);
}

// The closures stay with their owners, and the caller's head pointer is left as it was, so it must
// not be used again.
void fe_FreeListeners(PropertiesListener* list) {
  while (list) {
    PropertiesListener* next = list->next;
    XtFree(reinterpret_cast<char*>(list));
    list = next;
  }
}

// ---- Colours ----

Widget fe_CreateDrawnButton(Widget parent, const char* name) {
  // A swatch shows its colour, not a text.
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  Widget w = XtVaCreateManagedWidget(name, xmDrawnButtonWidgetClass, parent, XmNshadowType, XmSHADOW_ETCHED_IN,
                                     XmNpushButtonEnabled, True, XmNlabelString, empty, nullptr);
  XmStringFree(empty);
  return w;
}

// A null colour gives the swatch its parent's background, so it looks empty. The context's own
// colour allocation is preferred, with the widget's as the fallback when no context is found.
void fe_SetSwatchColor(Widget swatch, const uint8_t* rgb) {
  if (!swatch) return;
  Pixel pixel = 0;
  ViewContext* context = fe_ContextForWidget(swatch);
  if (rgb && context) pixel = fe_ContextPixelForRGB(context, rgb[0], rgb[1], rgb[2]);
  else if (rgb) pixel = fe_WidgetPixelForRGB(swatch, rgb[0], rgb[1], rgb[2]);
  else XtVaGetValues(XtParent(swatch), XmNbackground, &pixel, nullptr);
  XtVaSetValues(swatch, XmNbackground, pixel, nullptr);
}

// Gives one left offset that clears the widest label, so that the fields beside the labels line
// up. Labels 60 and 85 wide in a form with a margin of 10 give 85 + 10 + 4 = 99.
Dimension fe_LabelColumnOffset(const Widget* widgets, int count) {
  Dimension widest = 0, margin = 0;
  for (int i = 0; i < count; ++i) widest = std::max(widest, fe_WidgetWidth(widgets[i]));
  if (count > 0 && widgets[0] && XtParent(widgets[0]) && XmIsForm(XtParent(widgets[0])))
    XtVaGetValues(XtParent(widgets[0]), XmNmarginWidth, &margin, nullptr);
  return static_cast<Dimension>(widest + margin + 4);
}

// The array is both the starting colour and the result, and is written only on OK. The answer is 4
// for OK and 0 for everything else, the value fe_EditorPickColor tests for.
int fe_EditorChooseColor(ViewContext* context, uint8_t rgb[3]) {
  fe_DialogAssertMainThread();
  Widget top = ContextShell(context);
  if (!top || !rgb) return 0;
  Widget dialog = fe_CreateColorPickerDialog(top, "setColors");
  if (!dialog) return 0;
  fe_ColorPickerDialogSetRGB(dialog, rgb[0], rgb[1], rgb[2]);
  int answer = fe_DialogRun(dialog);
  // The colour has to be read before fe_DialogDone destroys the picker.
  if (answer == kDialogOk) fe_ColorPickerDialogGetRGB(dialog, rgb);
  fe_DialogDone(dialog, answer);
  return answer == kDialogOk ? 4 : 0;
}

bool fe_EditorPickColor(ViewContext* context, uint8_t rgb[3]) {
  // The caller's array must not be null, since it is read here before any check.
  uint8_t copy[3] = {rgb[0], rgb[1], rgb[2]};
  if (fe_EditorChooseColor(context, copy) != 4) return false;
  memcpy(rgb, copy, 3);
  return true;
}

// ---- Question and hint boxes ----

int fe_AskYesNoCancel(ViewContext* context, const char* name, const char* text) {
  // Yes answers kDialogOk, No kDialogApply and Cancel kDialogCancel; a missing shell or a program
  // exit also counts as Cancel. Callers can get kDialogDestroyed too, when the box goes away
  // unanswered.
  fe_DialogAssertMainThread();
  Widget top = ContextShell(context);
  if (!top) return kDialogCancel;
  // Brings the editor window up first, so that the question does not belong to a hidden one. The
  // raise needs a window, which exists only once the shell is realized.
  XtPopup(top, XtGrabNone);
  if (XtIsRealized(top)) XMapRaised(XtDisplay(top), XtWindow(top));
  Arg args[] = {{const_cast<char*>(XmNdialogStyle), XmDIALOG_FULL_APPLICATION_MODAL},
                {const_cast<char*>(XmNautoUnmanage), False},
                {const_cast<char*>(XmNdefaultButtonType), XmDIALOG_OK_BUTTON}};
  Widget box = XmCreateQuestionDialog(top, const_cast<char*>(name), args, XtNumber(args));
  XmString s = Text(text);
  XtVaSetValues(box, XmNmessageString, s, nullptr);
  XmStringFree(s);
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  int answer = kDialogPending;
  // The box's own Cancel sits at the end; its buttons carry their answers.
  const std::pair<const char*, int> buttons[] = {{"yes", kDialogOk}, {"no", kDialogApply}, {"cancel", kDialogCancel}};
  std::vector<Widget> made;
  for (const auto& [label, code] : buttons) {
    Widget b = XtVaCreateManagedWidget(label, xmPushButtonGadgetClass, box, XmNuserData,
                                       reinterpret_cast<XtPointer>(static_cast<intptr_t>(code)), nullptr);
    XtAddCallback(b, XmNactivateCallback, Pressed, &answer);
    made.push_back(b);
  }
  XtAddCallback(box, XmNdestroyCallback, fe_DialogAnswerDestroyed, &answer);
  XtManageChild(box);
  while (answer == kDialogPending && !fe_ExitPending()) fe_MainLoopOnce();
  if (answer == kDialogPending) answer = kDialogCancel;
  if (answer != kDialogDestroyed) {
    // When this runs inside another callback, the toolkit puts off the destruction until that
    // dispatch ends. The callback would then write to an answer word that no longer exists, so it
    // is taken off first.
    XtRemoveCallback(box, XmNdestroyCallback, fe_DialogAnswerDestroyed, &answer);
    XtDestroyWidget(XtParent(box));
  }
  return answer;
}

// True only when the user ticked the box that stops the hint. Without a shell, or when the hint is
// destroyed, the answer is false, so the hint will be shown again.
bool fe_ShowHint(ViewContext* context, const char* text) {
  fe_DialogAssertMainThread();
  Widget top = ContextShell(context);
  if (!top) return false;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(top, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[] = {{const_cast<char*>(XmNdialogStyle), XmDIALOG_FULL_APPLICATION_MODAL},
                {const_cast<char*>(XmNdefaultButtonType), XmDIALOG_OK_BUTTON},
                {const_cast<char*>(XtNvisual), reinterpret_cast<XtArgVal>(visual)},
                {const_cast<char*>(XtNcolormap), static_cast<XtArgVal>(colormap)},
                {const_cast<char*>(XtNdepth), static_cast<XtArgVal>(depth)},
                {const_cast<char*>(XtNtransientFor), reinterpret_cast<XtArgVal>(top)}};
  Widget box = XmCreateInformationDialog(top, const_cast<char*>("hintDialog"), args, XtNumber(args));
  XmString s = Text(text);
  XtVaSetValues(box, XmNmessageString, s, nullptr);
  XmStringFree(s);
  Widget row = XtVaCreateManagedWidget("dontDisplayAgainRow", xmRowColumnWidgetClass, box, nullptr);
  Widget check = fe_ToggleButtonGadget(row, "dontDisplayAgain");
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  int answer = kDialogPending;
  XtAddCallback(box, XmNokCallback, fe_DialogAnswerOk, &answer);
  XtAddCallback(box, XmNdestroyCallback, fe_DialogAnswerDestroyed, &answer);
  XtManageChild(box);
  while (answer == kDialogPending && !fe_ExitPending()) fe_MainLoopOnce();
  // The check box is destroyed along with the dialog, so its state can be read only after this
  // test, and before the destruction below.
  if (answer == kDialogDestroyed) return false;
  bool set = XmToggleButtonGadgetGetState(check);
  XtRemoveCallback(box, XmNdestroyCallback, fe_DialogAnswerDestroyed, &answer);
  XtDestroyWidget(XtParent(box));
  return set;
}

// Makes a one-line name: leading blanks, line breaks included, are skipped, inner blanks become
// spaces, and the first later line break or control character ends it. With size 6, "  ab\tcd ef"
// gives "ab cd", five characters and the terminator.
char* fe_SelectionToName(char* buffer, const char* text, size_t size) {
  if (!buffer || size == 0) return buffer;
  size_t n = 0;
  const char* p = text ? text : "";
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  for (; *p && n + 1 < size; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\r' || c == '\n') break;
    if (isspace(c)) c = ' ';
    else if (!isprint(c) && c < 0xa0) break;
    buffer[n++] = static_cast<char>(c);
  }
  while (n > 0 && buffer[n - 1] == ' ') --n;
  buffer[n] = '\0';
  return buffer;
}
