// The program's clipboard and the cut, copy, paste and paste-quoted
// commands: text moves between the focused text widget, the document
// selection, the program's clipboard (offered on CLIPBOARD) and the Motif
// clipboard. Main thread, inside X callbacks and command actions.
#include "xview/xvclip.h"

#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <Xm/CutPaste.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "layout/layout.h"
#include "mail/store/msglines.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xview/xvselect.h"
#include "xview/xvtext.h"

namespace {

// CLIPBOARD requests are answered from this record: fe_OwnClipboardText fills it, ConvertClipboard
// reads it and ClearContents empties it. text is a malloc string or null. data is a separate
// malloc block or null, and length counts its bytes without the zero added behind it. Either may
// be present without the other.
struct Contents {
  char* text = nullptr;
  char* data = nullptr;
  int32_t length = 0;
  Time time = 0;
  Widget owner = nullptr;
};
Contents gClip;

// The reset drops the owner along with both blocks, so a later loss reported for that widget
// matches nothing.
void ClearContents() {
  free(gClip.text);
  free(gClip.data);
  gClip = Contents{};
}

Atom Clipboard(Display* d) { return XInternAtom(d, "CLIPBOARD", False); }

// Xt releases a converted value with XtFree when the selection has no done procedure, as here, so
// the copy must come from XtMalloc. The extra zero byte is not part of the length reported to the
// requestor.
XtPointer Copy(const void* bytes, size_t n) {
  auto* out = static_cast<char*>(XtMalloc(static_cast<Cardinal>(n + 1)));
  memcpy(out, bytes, n);
  out[n] = 0;
  return out;
}

// Xt calls this for each request on the selection. True means that type, value, length and format
// are all set; False refuses the target. TARGETS and TIMESTAMP are answered even when there is no
// text, while the string targets and LENGTH need it.
Boolean ConvertClipboard(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value, unsigned long* length,
                         int* format) {
  Display* d = XtDisplay(w);
  if (*selection != Clipboard(d)) return False;
  Atom text = XInternAtom(d, "TEXT", False);
  if (*target == XInternAtom(d, "TARGETS", False)) {
    // Xlib takes format 32 data as an array of long, whatever the size of a long, so the atoms are
    // widened and the length counts items, not bytes.
    long atoms[5] = {static_cast<long>(XInternAtom(d, "TARGETS", False)),
                     static_cast<long>(XInternAtom(d, "TIMESTAMP", False)), static_cast<long>(text),
                     static_cast<long>(XA_STRING), static_cast<long>(XInternAtom(d, "LENGTH", False))};
    *type = XA_ATOM;
    *value = Copy(atoms, sizeof atoms);
    *length = 5;
    *format = 32;
    return True;
  }
  if (*target == XInternAtom(d, "TIMESTAMP", False)) {
    long t = static_cast<long>(gClip.time);
    *type = XInternAtom(d, "TIMESTAMP", False);
    *value = Copy(&t, sizeof t);
    *length = 1;
    *format = 32;
    return True;
  }
  // The editor's own data goes to whoever asks for its format by name.
  Atom html = XInternAtom(d, "CORVANIS_HTML", False);
  if (*target == html && gClip.data && gClip.length > 0) {
    *type = html;
    *value = Copy(gClip.data, static_cast<size_t>(gClip.length));
    *length = static_cast<unsigned long>(gClip.length);
    *format = 8;
    return True;
  }
  // A request for the editor's format with no data block arrives here too, matches none of the
  // targets below and is refused.
  if (!gClip.text) return False;
  if (*target == XA_STRING || *target == text) {
    *type = XA_STRING;
    *value = Copy(gClip.text, strlen(gClip.text));
    *length = strlen(gClip.text);
    *format = 8;
    return True;
  }
  // The length given is that of the plain text, never that of the data block.
  if (*target == XInternAtom(d, "LENGTH", False)) {
    long n = static_cast<long>(strlen(gClip.text));
    *type = XA_INTEGER;
    *value = Copy(&n, sizeof n);
    *length = 1;
    *format = 32;
    return True;
  }
  return False;
}

// When a second widget takes CLIPBOARD, the first one's loss is reported after gClip already
// describes the second. Comparing the owner keeps that late report from wiping the new contents.
void LoseClipboard(Widget w, Atom*) {
  if (w == gClip.owner) ClearContents();
}

// KeyPress to ButtonRelease covers the key and button events, whose structures have time in the
// same place, so reading xkey serves all four. Other events, or none, give the last timestamp Xt
// has seen.
Time EventTime(Widget w, XEvent* event) {
  if (event && event->type >= KeyPress && event->type <= ButtonRelease) return event->xkey.time;
  return XtLastTimestampProcessed(XtDisplay(w));
}

}  // namespace

void fe_ClearAllClipboards(Display* display) {
  ClearContents();
  Time now = display ? XtLastTimestampProcessed(display) : CurrentTime;
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->feData && c->feData->clipboardText) fe_DisownViewSelection(c, now, true);
}

// The old contents are freed before the new ones are copied, so text and data must not point into
// what fe_ClipboardText or fe_ClipboardData returned. With neither text nor data, the present
// contents stay.
void fe_OwnClipboardText(Widget widget, Time time, const char* text, const char* data, int32_t length) {
  if (!widget || (!text && !data)) return;
  fe_ClearAllClipboards(XtDisplay(widget));
  gClip.text = text ? strdup(text) : nullptr;
  // If this allocation fails, data stays null and length 0, and the text is still offered.
  if (data && length > 0) {
    gClip.data = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (gClip.data) {
      memcpy(gClip.data, data, static_cast<size_t>(length));
      gClip.data[length] = 0;
      gClip.length = length;
    }
  }
  gClip.time = time;
  // Set before XtOwnSelection, so that a loss reported for the previous owner no longer matches in
  // LoseClipboard.
  gClip.owner = widget;
  XtOwnSelection(widget, Clipboard(XtDisplay(widget)), time, ConvertClipboard, LoseClipboard, nullptr);
}

void fe_DisownClipboardText(Widget widget, Time time) {
  if (!widget) return;
  XtDisownSelection(widget, Clipboard(XtDisplay(widget)), time);
  if (widget == gClip.owner) ClearContents();
}

const char* fe_ClipboardText() { return gClip.text; }

const char* fe_ClipboardData(int32_t* length) {
  if (length) *length = gClip.data ? gClip.length : 0;
  return gClip.data;
}

// On any status but success, text is null and length is 0. On success the caller frees the string.
int fe_RetrieveMotifClipboard(Widget widget, const char* format, char** text, unsigned long* length) {
  *text = nullptr;
  *length = 0;
  // The Motif calls need a window; the widget holding the program's clipboard supplies it, and the
  // caller's widget does so only when there is none.
  Widget from = gClip.owner ? gClip.owner : widget;
  Display* d = XtDisplay(from);
  Window window = XtWindow(from);
  int status = XmClipboardLock(d, window);
  if (status != ClipboardSuccess) return status;
  unsigned long size = 0;
  status = XmClipboardInquireLength(d, window, const_cast<char*>(format), &size);
  // From here on every way out must unlock, or other clients stay shut out of the Motif clipboard.
  // An item of length 0 is reported as no data.
  if (status != ClipboardSuccess || size == 0) {
    XmClipboardUnlock(d, window, False);
    return status == ClipboardSuccess ? ClipboardNoData : status;
  }
  char* buffer = static_cast<char*>(malloc(size + 1));
  if (!buffer) {
    XmClipboardUnlock(d, window, False);
    return ClipboardFail;
  }
  unsigned long got = 0;
  long id = 0;
  status = XmClipboardRetrieve(d, window, const_cast<char*>(format), buffer, size, &got, &id);
  XmClipboardUnlock(d, window, False);
  if (status != ClipboardSuccess) {
    free(buffer);
    return status;
  }
  buffer[got] = 0;
  *text = buffer;
  *length = got;
  return status;
}

// Sources are tried in order: the first live view holding clipboard text, the program's clipboard,
// then the Motif clipboard. Only the first sets from, which later decides the character set.
char* fe_TextToPaste(Widget widget, ViewContext** from) {
  if (from) *from = nullptr;
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->feData && c->feData->clipboardText) {
      if (from) *from = c;
      return strdup(c->feData->clipboardText);
    }
  if (gClip.text) return strdup(gClip.text);
  char* text = nullptr;
  unsigned long length = 0;
  // An unrealized widget has no window, so the Motif clipboard is not tried for it.
  if (widget && XtWindow(widget) && fe_RetrieveMotifClipboard(widget, "STRING", &text, &length) == ClipboardSuccess)
    return text;
  free(text);
  return nullptr;
}

// True means that the widget takes text, not that something was inserted: a full widget or a
// failed copy also gives true, so no bell rings.
bool fe_InsertPasteText(Widget widget, const char* text, int charset) {
  bool field = widget && XmIsTextField(widget), area = widget && XmIsText(widget);
  // Anything but a text widget cannot take text: the caller rings the bell.
  if (!field && !area) return false;
  Boolean pendingDelete = True;
  XtVaGetValues(widget, XmNpendingDelete, &pendingDelete, nullptr);
  // The selection goes before the room is measured, so the characters it occupied count as room
  // for the new text.
  if (pendingDelete) {
    if (field) XmTextFieldRemove(widget);
    else XmTextRemove(widget);
  }
  char* copy = strdup(text ? text : "");
  if (!copy) return true;
  char* local = fe_TextToLocale(charset, copy);
  int maximum = 0;
  XtVaGetValues(widget, XmNmaxLength, &maximum, nullptr);
  long have = field ? XmTextFieldGetLastPosition(widget) : XmTextGetLastPosition(widget);
  // With a maximum of 10 and 7 characters present, room is 3 and "hello" goes in as "hel". A
  // maximum of 0 or less sets no limit here, so room is the whole length.
  long room = maximum > 0 ? maximum - have : static_cast<long>(strlen(local));
  size_t n = strlen(local);
  if (room > 0) {
    if (static_cast<size_t>(room) < n) local[room] = 0;
    XmTextPosition at = field ? XmTextFieldGetInsertionPosition(widget) : XmTextGetInsertionPosition(widget);
    if (field) XmTextFieldInsert(widget, at, local);
    else XmTextInsert(widget, at, local);
  }
  // fe_TextToLocale may hand back its argument, and then there is just one block to free.
  if (local != copy) free(local);
  free(copy);
  return true;
}

void fe_ClipboardCommand(ViewContext* c, XEvent* event, int kind) {
  Widget top = c && c->feData ? reinterpret_cast<Widget>(c->feData->shell) : nullptr;
  if (!top) return;
  Display* d = XtDisplay(top);
  Time time = EventTime(top, event);
  Widget focus = XmGetFocusWidget(top);
  if (!focus) {
    XBell(d, 0);
    return;
  }
  // Copy prefers the view's document selection, even when a text widget has the focus. Cut does
  // not come this way.
  if (kind == 1 && c->feData->primaryText) {
    fe_OwnDocumentSelection(c, time, true);
    return;
  }
  bool field = XmIsTextField(focus), area = XmIsText(focus);
  if (kind <= 1) {
    if (!field && !area) {
      XBell(d, 0);
      return;
    }
    char* selected = fe_GetTextSelection(focus);
    // An empty selection ends the command without the bell and leaves the clipboard as it was.
    if (!selected) return;
    fe_OwnClipboardText(focus, time, selected, nullptr, 0);
    free(selected);
    // The text is removed only after the clipboard has been given its copy.
    if (kind == 0) {
      if (field) XmTextFieldRemove(focus);
      else XmTextRemove(focus);
    }
    return;
  }
  ViewContext* from = nullptr;
  char* text = fe_TextToPaste(focus, &from);
  if (!text) {
    XBell(d, 0);
    return;
  }
  if (kind == 3) {
    // Quoting makes a new string, so the unquoted one is freed and text always names the one block
    // freed at the end.
    char* quoted = MSG_QuoteText(text);
    free(text);
    text = quoted;
    if (!text) return;
  }
  int charset = FE_DocCharsetOf(from) & ~0x800;
  if (!fe_InsertPasteText(focus, text, charset)) XBell(d, 0);
  free(text);
}

// The focused text widget comes first, then the document; the bell rings only when LO_SelectAll
// reports nothing selected.
void fe_SelectAllCommand(ViewContext* c, XEvent* event) {
  Widget top = c && c->feData ? reinterpret_cast<Widget>(c->feData->shell) : nullptr;
  if (!top) return;
  Time time = EventTime(top, event);
  Widget focus = XmGetFocusWidget(top);
  if (focus && XmIsTextField(focus)) {
    XmTextFieldSetSelection(focus, 0, XmTextFieldGetLastPosition(focus), time);
  } else if (focus && XmIsText(focus)) {
    XmTextSetSelection(focus, 0, XmTextGetLastPosition(focus), time);
  } else if (LO_SelectAll(c)) {
    fe_OwnDocumentSelection(c, time, false);
  } else {
    XBell(XtDisplay(top), 0);
  }
}

namespace {

// Shared body of the four callbacks below. A null context is looked up from the widget, and
// without call data the command runs on the last timestamp.
void Command(Widget w, ViewContext* c, XtPointer call, int kind) {
  if (!c) c = fe_ContextForWidget(w);
  if (!c) return;
  fe_PromoteContext(c);
  fe_ClipboardCommand(c, call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr, kind);
}

}  // namespace

void fe_ClipboardCut(Widget w, ViewContext* c, XtPointer call) { Command(w, c, call, 0); }
void fe_ClipboardCopy(Widget w, ViewContext* c, XtPointer call) { Command(w, c, call, 1); }
void fe_ClipboardPaste(Widget w, ViewContext* c, XtPointer call) { Command(w, c, call, 2); }
void fe_ClipboardPasteQuoted(Widget w, ViewContext* c, XtPointer call) { Command(w, c, call, 3); }
