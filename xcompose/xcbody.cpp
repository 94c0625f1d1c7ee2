// The plain-text body (see xcbody.h). The body text is rebuilt, never
// re-resourced, when wrapping changes, because Motif fixes word wrap and
// horizontal scrolling of a scrolled text when it is made.
#include "xcompose/xcbody.h"

#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/Text.h>

#include "charset/csdoc.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"
#include "xcompose/xcspell.h"
#include "xframe/command.h"
#include "xview/xvtext.h"

// Holds a message's plain-text body in a Motif text widget and moves text between it and the
// composition code. Text put in is converted to the locale, and text taken out is converted back
// and wrapped when long lines are to be wrapped. The context's feData is shared with the rest of
// the window: it carries the current widget, the wrap setting and the modified and saved flags. A
// rebuild replaces the widget, so a pointer to it must not be kept across setWrap. Focus and
// clicks are announced to the top component as broadcasts.
const char* VOR_TextEditorView::textFocusIn = "VOR_TextEditorView::textFocusIn";
const char* VOR_TextEditorView::textClicked = "VOR_TextEditorView::textClicked";

namespace {

bool g_pendingClick = false;  // one per process: a press the next release ends

bool Is(const char* a, const char* b) { return a && strcmp(a, b) == 0; }

}  // namespace

namespace {

// Works on a copy because the converter may change its input in place. It may also return that
// same pointer, so the copy is freed just when the result is another one. The caller frees the
// result, which is null for null text or when a step fails.
char* Converted(ViewContext* context, const char* text, char* (*convert)(int, char*)) {
  if (!text) return nullptr;
  const int window = I18N_DocToWindowCharset(fe_ContextCharset(context));
  char* copy = strdup(text);
  if (!copy) return nullptr;
  char* out = convert(window, copy);
  if (out != copy) free(copy);
  return out;
}

}  // namespace

char* fe_ComposeTextFromLocale(ViewContext* context, const char* text) {
  return Converted(context, text, fe_TextFromLocale);
}

char* fe_ComposeTextToLocale(ViewContext* context, const char* text) {
  return Converted(context, text, fe_TextToLocale);
}

// Returns a new string in each case but null text or no memory. If wrapping fails, the text goes
// out unwrapped rather than not at all.
char* fe_ComposeBodyForSending(const char* text, bool wrap, int32_t column, uint16_t charset) {
  if (!text) return nullptr;
  if (!wrap) return strdup(text);
  if (column <= 0) column = 72;
  char* wrapped = XP_WrapText(charset, text, column, true);
  return wrapped ? wrapped : strdup(text);
}

VOR_TextEditorView::VOR_TextEditorView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane,
                                       ViewContext* context)
    : VOR_MNView(topComponent, parentView, context, pane) {}

VOR_TextEditorView::~VOR_TextEditorView() {
  if (text_) XtRemoveEventHandler(text_, ButtonPressMask | ButtonReleaseMask, False, ButtonHandler, this);
  // The context can outlive the view, so its pointer is cleared, but not if it already names
  // another widget.
  if (context_ && context_->feData && context_->feData->bodyText == text_) context_->feData->bodyText = nullptr;
  if (fontList_) XmFontListFree(fontList_);
}

void VOR_TextEditorView::createWidgets(Widget parent, bool wrap) {
  form_ = XtVaCreateWidget("plainTextForm", xmFormWidgetClass, parent, nullptr);
  setMainWidget(form_);
  makeText(wrap, false);
}

// Used for the first widget and for each rebuild. Every callback and handler is set here, so a
// rebuilt text behaves as the first one did.
void VOR_TextEditorView::makeText(bool wrap, bool rebuilt) {
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
  XtSetArg(args[n], XmNwordWrap, wrap), n++;
  XtSetArg(args[n], XmNscrollHorizontal, !wrap), n++;
  XtSetArg(args[n], XmNscrollVertical, True), n++;
  XtSetArg(args[n], XmNeditable, True), n++;
  XtSetArg(args[n], XmNcursorPositionVisible, True), n++;
  // A new widget would start with the default font; passing our copy keeps what setFont chose
  // through a rebuild.
  if (fontList_) XtSetArg(args[n], XmNfontList, fontList_), n++;
  text_ = XmCreateScrolledText(form_, const_cast<char*>("mailto_bodyText"), args, n);
  // The attachments go on the parent, the scrolled window Motif puts around the text, since that
  // is the form's child.
  XtVaSetValues(XtParent(text_), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  if (rebuilt)
    if (const char* keys = fe_GlobalText("editingTranslations"))
      if (*keys) XtOverrideTranslations(text_, XtParseTranslationTable(keys));
  XtAddCallback(text_, XmNmodifyVerifyCallback, ModifyCallback, this);
  XtAddCallback(text_, XmNfocusCallback, FocusCallback, this);
  XtAddEventHandler(text_, ButtonPressMask | ButtonReleaseMask, False, ButtonHandler, this);
  XtManageChild(text_);
  if (context_ && context_->feData) context_->feData->bodyText = text_;
}

void VOR_TextEditorView::setFont(XmFontList fontList) {
  if (!text_ || !fontList) return;
  if (fontList_) XmFontListFree(fontList_);
  fontList_ = XmFontListCopy(fontList);
  XtVaSetValues(text_, XmNfontList, fontList_, nullptr);
}

// Records the setting even without a widget, as getMessageBody reads it from the context. The
// widget is rebuilt if its resources differ from what is wanted; cursor and text are saved first
// and put back after.
void VOR_TextEditorView::setWrap(bool wrap) {
  if (context_ && context_->feData) context_->feData->wrapLongLines = wrap;
  if (!text_) return;
  Boolean wordWrap = False, horizontal = False;
  XtVaGetValues(text_, XmNwordWrap, &wordWrap, XmNscrollHorizontal, &horizontal, nullptr);
  // Wrapping needs word wrap on and horizontal scrolling off, and no wrapping the reverse. When
  // both already fit, the widget is left in place with its selection.
  if (static_cast<bool>(wordWrap) == wrap && static_cast<bool>(horizontal) == !wrap) return;
  XmTextPosition cursor = XmTextGetInsertionPosition(text_);
  char* value = XmTextGetString(text_);
  // Xt may put off the real destruction until the current event is done, so the handler is taken
  // off now and can't run for the old widget.
  XtRemoveEventHandler(text_, ButtonPressMask | ButtonReleaseMask, False, ButtonHandler, this);
  XtUnmanageChild(XtParent(text_));
  XtDestroyWidget(XtParent(text_));
  if (context_ && context_->feData) context_->feData->bodyText = nullptr;
  makeText(wrap, true);
  // Setting the text fires the modify callback. The flag keeps a change of wrapping from marking
  // the message as edited.
  quietInsert_ = true;
  XmTextSetString(text_, value ? value : const_cast<char*>(""));
  quietInsert_ = false;
  XtFree(value);
  XmTextSetInsertionPosition(text_, cursor);
  XmProcessTraversal(text_, XmTRAVERSE_CURRENT);
}

void VOR_TextEditorView::insertText(const char* text, bool leaveCursorAtStart, bool) {
  if (!text_ || !text) return;
  char* local = fe_ComposeTextToLocale(context_, text);
  if (!local) return;
  XmTextPosition start = XmTextGetInsertionPosition(text_);
  // The length inserted is measured as the growth of the text. With 10 characters, the cursor at 4
  // and three inserted, the end moves from 10 to 13; if the cursor still stands at 4, it is set to
  // 7.
  const XmTextPosition before = XmTextGetLastPosition(text_);
  quietInsert_ = true;
  XmTextInsert(text_, start, local);
  quietInsert_ = false;
  free(local);
  // Positions count characters, not bytes.
  const XmTextPosition inserted = XmTextGetLastPosition(text_) - before;
  XmTextPosition now = XmTextGetInsertionPosition(text_);
  if (leaveCursorAtStart) XmTextSetInsertionPosition(text_, start);
  else if (now == start) XmTextSetInsertionPosition(text_, start + inserted);
}

// Hands out a new string, which the caller gives back through freeMessageBody, with its length in
// bytes. Without a widget the body is empty text, not null.
void VOR_TextEditorView::getMessageBody(char** body, int32_t* length, int32_t* flags) {
  *body = nullptr;
  if (flags) *flags = 0;
  char* value = text_ ? XmTextGetString(text_) : nullptr;
  bool wrap = context_ && context_->feData && context_->feData->wrapLongLines;
  int32_t column = 72;
  // A preference that can't be read, or is zero or less, falls back to 72 columns.
  if (PREF_ReadInt("mailnews.wraplength", &column) != PREF_NOERROR || column <= 0) column = 72;
  char* text = fe_ComposeTextFromLocale(context_, value ? value : "");
  XtFree(value);
  *body = fe_ComposeBodyForSending(text ? text : "", wrap, column, context_ ? fe_ContextCharset(context_) : 0);
  free(text);
  if (length) *length = *body ? static_cast<int32_t>(strlen(*body)) : 0;
}

void VOR_TextEditorView::freeMessageBody(char* body) { free(body); }

// True when the text was edited since it was last marked as saved; ModifyCallback sets both flags
// on each edit.
bool VOR_TextEditorView::isModified() {
  return context_ && context_->feData && !context_->feData->bodySaved && context_->feData->bodyModified;
}

bool VOR_TextEditorView::bodyHasFocus() {
  if (!text_) return false;
  // Either sign will do: the destination is the text last edited or selected in, and may still
  // name the body after the focus has moved to a menu.
  return XmGetDestination(XtDisplay(text_)) == text_ || XmGetFocusWidget(text_) == text_;
}

bool VOR_TextEditorView::knowsCommand(const char* command, void*, VOR_CommandRequest*) {
  for (const char* name : {"getNewMessages", "addNewsgroup", "delete", "showPopup", "spellCheck", "selectAll"})
    if (Is(command, name)) return true;
  return false;
}

bool VOR_TextEditorView::commandEnabled(const char* command, void*, VOR_CommandRequest*) {
  if (Is(command, "showPopup")) return true;
  if (Is(command, "spellCheck")) return vor_SpellCheckAvailable(context_);
  if (Is(command, "delete") || Is(command, "selectAll")) return bodyHasFocus();
  return false;
}

void VOR_TextEditorView::runCommand(const char* command, void*, VOR_CommandRequest* request) {
  if (!bodyHasFocus()) return;
  XEvent* event = request ? request->event : nullptr;
  if (Is(command, "delete")) {
    XtCallActionProc(text_, "delete-next-character", event, nullptr, 0);
  } else if (Is(command, "selectAll")) {
    // Taking the selection needs the time of the user's action. Key and button events hold it at
    // the same place, so xkey serves for both; other events have none to rely on there, and
    // CurrentTime is used.
    Time time = event && (event->type == KeyPress || event->type == ButtonPress) ? event->xkey.time : CurrentTime;
    XmTextSetSelection(text_, 0, XmTextGetLastPosition(text_), time);
  } else if (Is(command, "spellCheck")) {
    vor_SpellCheckText(context_);
  }
}

void VOR_TextEditorView::ModifyCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_TextEditorView*>(closure);
  // Text set by the program, in insertText and setWrap, is no edit by the user and leaves the
  // flags alone.
  if (self->quietInsert_) return;
  if (self->context_ && self->context_->feData) {
    self->context_->feData->bodyModified = 1;
    self->context_->feData->bodySaved = 0;
  }
}

void VOR_TextEditorView::FocusCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_TextEditorView*>(closure);
  if (VOR_Component* top = self->topComponent()) top->broadcast(textFocusIn, w);
}

void VOR_TextEditorView::ButtonHandler(Widget w, XtPointer closure, XEvent* event, Boolean*) {
  auto* self = static_cast<VOR_TextEditorView*>(closure);
  if (event->type == ButtonPress) {
    // The right button is left out because it belongs to the popup. A click is announced on
    // release, and the flag is cleared first, so one press gives one broadcast.
    if (event->xbutton.button != Button3) g_pendingClick = true;
  } else if (event->type == ButtonRelease && g_pendingClick) {
    g_pendingClick = false;
    if (VOR_Component* top = self->topComponent()) top->broadcast(textClicked, w);
  }
}
