// Open a location: the dialog that asks for an address and opens it in a
// browser or an editor window, the cleaning of what was typed, and the
// last location opened, offered the next time.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/PushBG.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>

#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/filesel.h"
#include "xdialogs/propdialog.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvtext.h"

namespace {

// Runs the open-location dialog without waiting for it: fe_OpenPageDialog builds the widgets,
// hangs the callbacks on them and returns. This heap record then carries the context and widgets
// from one callback to the next. It is deleted exactly once, by Open when a button or Cancel ends
// the dialog, or by Forget when the dialog is destroyed some other way. Open cleans the typed text
// with fe_CleanLocationText, remembers it, takes the dialog down and only then opens the address.
struct OpenLocationState {
  ViewContext* context;
  Widget dialog, field, editorButton, browserButton;
};

// A fixed set, independent of the locale, that also takes characters above 127, which isspace may
// not be given as negative values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// Serves both open buttons and Cancel. For Cancel the widget is the dialog itself, which matches
// neither button, so where stays -1 and the dialog just closes.
void Open(Widget button, XtPointer closure, XtPointer call) {
  auto* state = static_cast<OpenLocationState*>(closure);
  if (!call || button->core.being_destroyed) return;
  std::string address;
  int where = -1;
  if (button == state->browserButton || button == state->editorButton) {
    char* typed = fe_GetWidgetText(state->field);
    if (typed) {
      // Cleaning never lengthens the text, so a buffer of the typed length plus one cannot cut it.
      std::string buffer(strlen(typed) + 1, '\0');
      fe_CleanLocationText(buffer.data(), typed, buffer.size());
      address = buffer.c_str();
      XtFree(typed);
    }
    // Blank input opens nothing and leaves the last location as it was, though the dialog still
    // closes.
    if (!address.empty()) {
      // Stored before a path is turned into a file address, so the next dialog offers the path as
      // it was typed.
      fe_SetLastOpenedLocation(address.c_str());
      where = button == state->editorButton ? static_cast<int>(VC_Editor) : 0;
    }
  }
  // Copied out because the record is gone before the address is opened.
  ViewContext* context = state->context;
  Widget dialog = state->dialog;
  // Destruction would otherwise run Forget and delete the record a second time.
  XtRemoveAllCallbacks(dialog, XmNdestroyCallback);
  XtUnmanageChild(dialog);
  XtDestroyWidget(XtParent(dialog));
  delete state;
  // A path (Choose File fills one in) names a file: its blank, "#", "?"
  // and "%" are the name's, not a search's or the address's.
  if (!address.empty() && address[0] == '/') address = NET_AddressOf("file:", address.c_str());
  if (where >= 0) fe_OpenLocationIn(context, address.c_str(), where);
}

void Forget(Widget, XtPointer closure, XtPointer) { delete static_cast<OpenLocationState*>(closure); }

// Only fills in the field; the dialog stays up until a button is pressed.
void Choose(Widget, XtPointer closure, XtPointer) {
  auto* state = static_cast<OpenLocationState*>(closure);
  fe_BrowsePathIntoField(state->context, state->field, false);
}

}  // namespace

// Keeps the first line that is not blank, trimmed at both ends: "  my", a tab, "page ", a newline
// and "rest" give "my page". With size 5 the same text is cut to "my p".
void fe_CleanLocationText(char* destination, const char* text, size_t size) {
  if (!destination || size == 0) return;
  if (!text) {
    *destination = '\0';
    return;
  }
  while (*text && IsSpace(*text)) ++text;
  size_t length = 0;
  while (text[length] && text[length] != '\n' && text[length] != '\r') ++length;
  while (length > 0 && IsSpace(text[length - 1])) --length;
  // Leaves room for the closing null; size is at least 1 here, so the subtraction cannot wrap.
  if (length > size - 1) length = size - 1;
  // memmove: the destination may be the text itself.
  memmove(destination, text, length);
  destination[length] = '\0';
  for (size_t i = 0; i < length; ++i)
    if (destination[i] == '\t' || destination[i] == '\v' || destination[i] == '\f') destination[i] = ' ';
}

void fe_OpenPageDialog(ViewContext* context) {
  Widget dialog = fe_CreatePropertyDialog(context, "openURLDialog", false, true, true, true, true);
  if (!dialog) return;
  // Made only once the dialog exists, so the early return leaks nothing. The null widgets are
  // filled in before any callback can use them.
  auto* state = new OpenLocationState{context, dialog, nullptr, nullptr, nullptr};
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, dialog, nullptr, 0);
  Widget label =
      XtVaCreateManagedWidget("label", xmLabelGadgetClass, form, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                              XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  Widget choose =
      XtVaCreateManagedWidget("choose", xmPushButtonGadgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                              label, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // The field is fitted between the label above and the Choose button at its right, so both have
  // to exist first.
  Arg args[] = {{const_cast<char*>(XmNtopAttachment), XmATTACH_WIDGET},
                {const_cast<char*>(XmNtopWidget), reinterpret_cast<XtArgVal>(label)},
                {const_cast<char*>(XmNleftAttachment), XmATTACH_FORM},
                {const_cast<char*>(XmNrightAttachment), XmATTACH_WIDGET},
                {const_cast<char*>(XmNrightWidget), reinterpret_cast<XtArgVal>(choose)},
                {const_cast<char*>(XmNbottomAttachment), XmATTACH_FORM},
                {const_cast<char*>(XmNcursorPositionVisible), True}};
  state->field = fe_NewTextField(form, "openURLText", args, XtNumber(args));
  fe_SetTextOrFieldString(state->field, fe_LastOpenedLocation() ? fe_LastOpenedLocation() : "");
  XtManageChild(state->field);
  state->browserButton = XtCreateManagedWidget("openInBrowser", xmPushButtonGadgetClass, dialog, nullptr, 0);
  state->editorButton = XtCreateManagedWidget("openInEditor", xmPushButtonGadgetClass, dialog, nullptr, 0);
  bool editorDisabled = false;
  // If the preference cannot be read, the editor button stays usable.
  if (PREF_ReadBool("browser.editor.disabled", &editorDisabled) == 0 && editorDisabled)
    XtSetSensitive(state->editorButton, False);
  XtVaSetValues(dialog, XmNdefaultButton,
                context && context->type == VC_Editor ? state->editorButton : state->browserButton, nullptr);

  XtAddCallback(choose, XmNactivateCallback, Choose, state);
  XtAddCallback(state->browserButton, XmNactivateCallback, Open, state);
  XtAddCallback(state->editorButton, XmNactivateCallback, Open, state);
  XtAddCallback(dialog, XmNcancelCallback, Open, state);
  // Covers a dialog closed from its frame or destroyed along with its parent, where Open does not
  // run.
  XtAddCallback(dialog, XmNdestroyCallback, Forget, state);
  // This callback is given the text field, not the state record.
  XtAddCallback(dialog, XmNapplyCallback, fe_ClearTextCallback, state->field);
  fe_DisableBackingStore(dialog);
  XtManageChild(dialog);
}
