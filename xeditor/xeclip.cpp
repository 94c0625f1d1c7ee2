// Cut, copy and paste of the editor view over the program clipboard, the
// Motif clipboard and the X selections. The editor's own data (the element
// stream) travels as "CORVANIS_HTML"; other clients get plain text. A reply
// from another client is handed to the core with its exact length, so the
// core's reader never looks past what arrived.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <Xm/CutPaste.h>
#include <Xm/Xm.h>

#include "editor/edtapi.h"
#include "editor/edtinsert.h"
#include "layout/loscript.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xeditor/xeview_int.h"
#include "xview/xvclip.h"
#include "xview/xvselect.h"

namespace {

// fe_EditorPaste tells the two Motif formats apart by comparing with this array's address, so the
// format chosen there has to be this very array and not an equal string.
const char kHtmlFormat[] = "CORVANIS_HTML";

Widget Top(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
}

void Bell(ViewContext* context) {
  if (Widget top = Top(context)) XBell(XtDisplay(top), 0);
}

// A null widget returns before the flag is set, so a later call with a real widget still registers
// the format. After that the flag holds for the whole process.
void RegisterHtmlFormat(Widget widget) {
  static bool registered = false;
  if (registered || !widget) return;
  XmClipboardRegisterFormat(XtDisplay(widget), const_cast<char*>(kHtmlFormat), 8);
  registered = true;
}

// The Motif clipboard's length of a format, with the lock retried for about
// a second (another client may hold it); 0 when it has no data or the lock
// never came.
unsigned long MotifLength(Widget widget, const char* format) {
  if (!widget || !XtIsRealized(widget)) return 0;
  Display* d = XtDisplay(widget);
  Window w = XtWindow(widget);
  int status = ClipboardLocked;
  // At most 50 tries with 20 ms between them, and the calling thread blocks meanwhile. Any status
  // other than ClipboardLocked ends the loop at once.
  for (int i = 0; i < 50 && (status = XmClipboardLock(d, w)) == ClipboardLocked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (status != ClipboardSuccess) return 0;
  unsigned long length = 0;
  if (XmClipboardInquireLength(d, w, const_cast<char*>(format), &length) != ClipboardSuccess) length = 0;
  XmClipboardUnlock(d, w, False);
  return length;
}

// A selection's answer can come after the window has gone, so the context is checked as live
// before its shell is touched. The type of the reply, not the type asked for, picks the insertion;
// a type not named here is dropped without a message.
void InsertReply(ViewContext* context, Atom type, const char* value, unsigned long length) {
  if (!context || !value || !length || !fe_ContextIsLive(context)) return;
  Widget top = Top(context);
  if (!top) return;
  int result = 0;
  if (type == XInternAtom(XtDisplay(top), kHtmlFormat, False)) {
    result = EDIT_PasteClipboardData(context, value, static_cast<int32_t>(length));
  } else if (type == XA_STRING || type == XInternAtom(XtDisplay(top), "UTF8_STRING", False)) {
    // EDIT_InsertPlainText takes no length, so the reply is copied with a terminator after exactly
    // that many bytes. A zero byte inside the reply ends the text earlier.
    char* text = strndup(value, length);
    if (!text) return;
    result = EDIT_InsertPlainText(context, text);
    free(text);
  } else {
    return;
  }
  if (result) fe_EditorShowEditError(context, result);
}

// A request for another client's selection: text as UTF8_STRING first (what
// most clients offer), then as STRING.
struct SelectionAsk {
  ViewContext* context;
  Atom selection;
  Time time;
  // Set when the STRING request goes out, which limits one ask to two requests.
  bool plainString;
};

// The ask record passes from request to request and is deleted here once no further request
// follows. A reply counts when it has a nonzero length in 8-bit units; otherwise the same record
// is used for a second request as STRING, provided the context is still live.
void SelectionReceived(Widget w, XtPointer closure, Atom*, Atom* type, XtPointer value, unsigned long* length,
                       int* format) {
  auto* ask = static_cast<SelectionAsk*>(closure);
  bool got = value && type && length && *length && format && *format == 8;
  if (got) InsertReply(ask->context, *type, static_cast<char*>(value), *length);
  XtFree(static_cast<char*>(value));
  if (!got && !ask->plainString && fe_ContextIsLive(ask->context)) {
    ask->plainString = true;
    XtGetSelectionValue(w, ask->selection, XA_STRING, SelectionReceived, ask, ask->time);
    return;
  }
  delete ask;
}

void AskSelection(ViewContext* context, Atom selection, Time time) {
  Widget top = Top(context);
  if (!top) return;
  // The record lives on the heap because the answer arrives after this function has returned;
  // SelectionReceived deletes it.
  auto* ask = new SelectionAsk{context, selection, time, false};
  XtGetSelectionValue(top, selection, XInternAtom(XtDisplay(top), "UTF8_STRING", False), SelectionReceived, ask, time);
}

bool PutClipboard(ViewContext* context, const char* text, int32_t textLength, const char* data, int32_t dataLength,
                  Time time) {
  Widget top = Top(context);
  if (!top) return false;
  RegisterHtmlFormat(top);
  char* textCopy = text && textLength > 0 ? strndup(text, static_cast<size_t>(textLength)) : nullptr;
  fe_OwnClipboardText(top, time, textCopy, data && dataLength > 0 ? data : nullptr, dataLength > 0 ? dataLength : 0);
  free(textCopy);
  return true;
}

// Asks the core whether the operation is allowed, takes both forms of the selection, then stores
// them. Returns true when something was handed to the clipboard.
bool CutOrCopy(ViewContext* context, Time time, bool cut) {
  // Zero means allowed and any other code is the reason for refusal. Codes 2 and 3 get an alert;
  // the rest, such as 1, ring the bell.
  if ((cut ? EDIT_CanCut(context, true) : EDIT_CanCopy(context, true)) != 0) {
    int code = cut ? EDIT_CanCut(context, true) : EDIT_CanCopy(context, true);
    if (code == 2 || code == 3) fe_EditorShowEditError(context, code);
    else Bell(context);
    return false;
  }
  char *text = nullptr, *data = nullptr;
  int32_t textLength = 0, dataLength = 0;
  int result = cut ? EDIT_CutSelection(context, &text, &textLength, &data, &dataLength)
                   : EDIT_CopySelection(context, &text, &textLength, &data, &dataLength);
  bool stored = false;
  if (result) fe_EditorShowEditError(context, result);
  else if ((text && textLength > 0) || (data && dataLength > 0))
    stored = PutClipboard(context, text, textLength, data, dataLength, time);
  free(text);
  free(data);
  return stored;
}

}  // namespace

void fe_EditorShowEditError(ViewContext* context, int result) {
  const char* text = nullptr;
  switch (result) {
    case 1: text = "Cannot copy or cut at this time, try again later."; break;
    case 2: text = "Nothing is selected."; break;
    case 3: text = "The selection includes a table cell boundary.\nDeleting and copying are not allowed."; break;
    default: break;
  }
  if (text) FE_ShowAlert(context, text);
}

bool fe_EditorCanCut(ViewContext* context) { return EDIT_CanCut(context, true) == 0; }
bool fe_EditorCanCopy(ViewContext* context) { return EDIT_CanCopy(context, true) == 0; }

// Looks through the sources in the order in which fe_EditorPaste tries them. With a shell the
// answer is yes even when none of them holds data, so a paste that was offered can still end in
// the bell.
bool fe_EditorCanPaste(ViewContext* context) {
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->feData && c->feData->clipboardText && *c->feData->clipboardText) return true;
  int32_t length = 0;
  if (fe_ClipboardData(&length) && length > 0) return true;
  if (fe_ClipboardText() && *fe_ClipboardText()) return true;
  Widget top = Top(context);
  // Another client may hold CLIPBOARD; the paste asks it then.
  return top != nullptr;
}

void fe_EditorCut(ViewContext* context, Time time) { CutOrCopy(context, time, true); }
void fe_EditorCopy(ViewContext* context, Time time) { CutOrCopy(context, time, false); }

void fe_EditorPutClipboardText(ViewContext* context, const char* text, Time time) {
  if (text) PutClipboard(context, text, static_cast<int32_t>(strlen(text)), nullptr, 0, time);
}

// The variable result steers the whole function: below zero means that no source has been used
// yet, 0 is a paste that worked and a positive value is an edit error. Each later source runs only
// while it is still negative, so an error from one source is reported instead of being hidden by
// trying the next.
void fe_EditorPaste(ViewContext* context, Time time) {
  Widget top = Top(context);
  if (!context || !top) return;
  int result = -1;
  for (int i = 0; result < 0 && fe_LiveContextAt(i); ++i) {
    ViewContext* c = fe_LiveContextAt(i);
    if (c->feData && c->feData->clipboardText && *c->feData->clipboardText) {
      char* text = strdup(c->feData->clipboardText);
      result = text ? EDIT_InsertPlainText(context, text) : 1;
      free(text);
    }
  }
  int32_t length = 0;
  if (result < 0) {
    if (const char* data = fe_ClipboardData(&length); data && length > 0) {
      char* copy = static_cast<char*>(malloc(static_cast<size_t>(length)));
      if (copy) {
        memcpy(copy, data, static_cast<size_t>(length));
        result = EDIT_PasteClipboardData(context, copy, length);
        free(copy);
      }
    } else if (const char* text = fe_ClipboardText(); text && *text) {
      char* copy = strdup(text);
      result = copy ? EDIT_InsertPlainText(context, copy) : 1;
      free(copy);
    }
  }
  if (result < 0) {
    RegisterHtmlFormat(top);
    // The editor's own format is preferred, because plain text would lose the element stream.
    // STRING is asked about only when the first length is 0.
    const char* format = MotifLength(top, kHtmlFormat) ? kHtmlFormat : MotifLength(top, "STRING") ? "STRING" : nullptr;
    char* value = nullptr;
    unsigned long size = 0;
    if (format && fe_RetrieveMotifClipboard(top, format, &value, &size) == ClipboardSuccess && value && size) {
      if (format == kHtmlFormat) result = EDIT_PasteClipboardData(context, value, static_cast<int32_t>(size));
      else result = EDIT_InsertPlainText(context, value);
    }
    free(value);
  }
  if (result < 0) {
    // The last source: another client's CLIPBOARD, which answers later.
    Display* d = XtDisplay(top);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    if (XGetSelectionOwner(d, clipboard) != None) AskSelection(context, clipboard, time);
    else Bell(context);
    // No error is shown on this path, since the paste has not happened yet; InsertReply reports
    // the outcome when the answer arrives.
    return;
  }
  if (result) fe_EditorShowEditError(context, result);
}

void fe_EditorPastePrimary(ViewContext* context, Time time) { AskSelection(context, XA_PRIMARY, time); }

void fe_EditorOwnPrimary(ViewContext* context, Time time) {
  if (!context) return;
  char* text = LO_CopySelectedText(context);
  if (text) fe_OwnViewSelection(context, time, false, text);
}

void fe_EditorDisownSelection(ViewContext* context, Time time) {
  // A context that holds no primary text has nothing to give up, so the call is skipped for it.
  if (context && context->feData && context->feData->primaryText) fe_DisownViewSelection(context, time, false);
}
