// The message-dialog builder, its answer record and the widget-building
// helpers, for the front end's windows and dialogs.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xdialogs/xdcalls.h"

// What every modal chooser reports through: the request's context and the
// answer (-1 pending, 1 OK, 0 Cancel, 2 the third button, 3 destroyed
// without a button).
struct fe_AnswerBase {
  ViewContext* owner;
  int32_t answer;
};

// The record a modal dialog's callbacks fill for the code waiting on it;
// lives in the waiting frame for the wait.
struct DialogAnswer {
  fe_AnswerBase base;
  char* text;      // owned; the text field's value when destroyed
  char* password;  // owned
  Widget shell;
  Widget textWidget;
  Widget passwordWidget;
};

// Builds a message box "dialog" in a dialog shell named name + "_popup"
// over the right window. Non-modal: 0 at once. Modal without defaultText:
// 1 for OK, else 0 (as intptr_t). Modal with defaultText: the typed text (a
// new string) for OK, else null. passwordMode kPasswordOnly: one password
// field, whose value is the answer; another non-null passwordMode: a user
// field and a password field, the password (a new string) stored there on
// OK.
extern char** const kPasswordOnly;

// The dialogs' own alert and questions, which fill the alert slots: an
// alert over the context's window (none for the biff window); a modal
// OK/Cancel question over widget's window, true for OK; the same over the
// context's window, false without a window.
void fe_ShowContextAlert(ViewContext* context, const char* text);
bool fe_AskWidgetQuestion(Widget widget, const char* text);
bool fe_AskContextConfirm(ViewContext* context, const char* text);
intptr_t fe_BuildMessageDialog(Widget parent, const char* name, const char* message, bool withCancel,
                               const char* defaultText, bool modal, bool selectText, char** passwordMode);

// The prompts' field helpers: Clear empties a field and focuses it; the
// keepers copy a field's text (or hidden password) into the answer when the
// dialog goes.
void fe_ClearTextCallback(Widget, XtPointer field, XtPointer);
void fe_KeepTextOnDestroy(Widget, XtPointer answer, XtPointer);
void fe_KeepPasswordOnDestroy(Widget, XtPointer answer, XtPointer);
void fe_KeepSecondPasswordOnDestroy(Widget, XtPointer answer, XtPointer);
// A text field that keeps what is typed apart and shows "*" for each
// character, at most limit of them; wiped when the field goes.
void fe_MakeSecretField(Widget text, int limit);
// A new copy of what was typed into a secret field ("" for nothing).
char* fe_SecretFieldValue(Widget text);
// Zeroes a secret string, then frees it.
void fe_FreeSecret(char* text);

void fe_AnswerOk(Widget, XtPointer answer, XtPointer);
void fe_AnswerCancel(Widget, XtPointer answer, XtPointer);
void fe_AnswerApply(Widget, XtPointer answer, XtPointer);
void fe_AnswerDestroyed(Widget, XtPointer answer, XtPointer);
void fe_DestroyDialogShellCallback(Widget, XtPointer, XtPointer);
// Runs main-loop steps until the answer is no longer pending. When the
// program is to end meanwhile, the dialog (any widget of it) is destroyed
// and the answer is 3.
void fe_WaitForAnswer(fe_AnswerBase* answer, Widget dialog);

// The context the next dialog takes its title from (a script's alert).
extern ViewContext* fe_scriptDialogContext;

// ---- Widget-building helpers -------------------------------------------------------

void fe_UnmanageIfPresent(Widget w);
void fe_DisableBackingStore(Widget w);
Widget fe_NewTextField(Widget parent, const char* name, ArgList args, Cardinal count);
Widget fe_NewTextArea(Widget parent, const char* name, ArgList args, Cardinal count);
void fe_SelectAllText(Widget text);
XmString fe_XmStringToFit(const char* text, XmStringCharSet tag, XmFontList fontList, Dimension maximum);
Dimension fe_WidgetWidth(Widget w);
Dimension fe_MaxWidth(Widget first, ...);
void fe_AttachRightOfWidest(Widget w, ...);
void fe_ForceRelayout(Widget w);
Widget fe_NewOptionMenu(Widget parent, const char* name, ArgList args, Cardinal count);
void fe_DestroyMenuItems(WidgetList items, Cardinal count);
// The pixels the icon palette's colours (xview/xvicon.h) got, by palette
// index, in the colormap of the window that allocated them last.
extern unsigned long* fe_iconColors;  // 256 entries once allocated
extern bool fe_iconColorsAllocated;
// Allocates the palette in the window's colormap, once per window.
void fe_AllocateIconColors(ViewContext* context);

// ---- Tool tips and documentation strings ------------------------------------------
// What a widget's text callback gets: reason 1 tip, 2 documentation string;
// the callback may store a text in *text and move x and y within the widget.
struct LYR_Layer;
struct TipCallbackData {
  int reason;
  XEvent* event;
  char** text;
  int x, y;
};
using fe_TipTextCallback = void (*)(Widget widget, XtPointer data, TipCallbackData* tip);
// Registers the widget (a gadget through its parent) for tips and the status
// line's documentation strings; the callback may be null (resources only).
// A tip shows 500 ms after the pointer rests on the widget, while
// "browser.chrome.toolbar_tips" is true; keys and buttons hide it.
void fe_RegisterTipClient(Widget widget, fe_TipTextCallback callback, XtPointer data);
// A grid of fixed colours to pick from (a drawing area of that name), and
// the colour of its cell under a point: its index, or -1 between cells or
// past the last.
Widget fe_CreateColorMatrix(Widget parent, const char* name, ArgList args, Cardinal count);
int fe_ColorMatrixHit(Widget matrix, int x, int y, uint8_t rgb[3]);
void fe_InstallTipHandlers(Widget widget);
// A toggle button whose own tip shows only while it is set (the marker
// callback says so).
Widget fe_NewTipToggle(Widget parent, const char* name, ArgList args, Cardinal count);
void fe_TipFollowsToggle(Widget widget, XtPointer data, TipCallbackData* tip);
// Forgets the current tip widget, takes a shown tip down, stops the timer.
void fe_HideTips();
// A tip window is up.
bool fe_TipShown();
// Document views: an image's alternative text shows as a tip 20 pixels
// below the pointer after it rests 500 ms. The view's motion code tracks
// with kinds 1 and 3 (moved or entered, at a document point, with the text
// of the image element there, or null), 2 (moved off an element) and 4
// (left the view).
void fe_TipsForDocumentView(ViewContext* context);
void fe_NoTipsForDocumentView(ViewContext* context);
void fe_DocumentTipTrack(ViewContext* context, LYR_Layer* layer, int32_t x, int32_t y, int kind, const char* altText);
// The document views' pointer motion reaches the tips through the tips
// table (runtime/frontend/fetips.h): installs fe_DocumentTipTrack there.
void fe_InstallTipSlots();
// The window's top-level widget has popup children.
bool fe_ContextHasPopups(ViewContext* context);
