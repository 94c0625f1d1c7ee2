// Internal header of the editor windows (xeditor): the per-context
// state of an editor view (caret, auto-scroll, save progress) and the
// operations the view's files share. Not for other folders.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "editor/edtsizer.h"

struct ViewContext;
union LO_Item;

struct EditorViewState {
  // The caret rectangle in document coordinates and its two flags.
  int32_t caretX = 0, caretY = 0, caretWidth = 0, caretHeight = 0;
  bool drawn = false;
  bool wanted = false;
  // A drag held outside the view: the pending step and where it goes.
  XtIntervalId scrollTimer = 0;
  int32_t pointerX = 0, pointerY = 0, stepX = 0, stepY = 0;
  // The open progress dialog and the handshake with a waiting save.
  Widget progress = nullptr;
  bool saveRunning = false;
  int32_t saveStatus = 0;
  void* saveData = nullptr;
  // What an upload's dialog was closed with (the network library's text).
  std::string transferText;
  bool focusHandler = false;
  bool imRegistered = false;
  // The pointer shapes over text and while the view is busy.
  Cursor textCursor = 0, busyCursor = 0;
  // A resize by the pointer runs, with the outline shown.
  bool sizing = false;
  EditSizingRect sizingRect;
};

// The context's state, made on first use; null for a null context.
EditorViewState* fe_EditorState(ViewContext* context);
// The state goes with its timers (the context is closing).
void fe_EditorForgetState(ViewContext* context);

// ---- Caret (xecaret.cpp) ----
void fe_EditorSetCaretRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
void fe_EditorShowCaret(ViewContext* context);
void fe_EditorHideCaret(ViewContext* context);
void fe_EditorCaretFocusIn(ViewContext* context);
void fe_EditorCaretFocusOut(ViewContext* context);
void fe_EditorClearCaretState(ViewContext* context);
void fe_EditorCaretAfterRepaint(ViewContext* context, int32_t ignored, int32_t top, int32_t ignored2, int32_t height);
// The three lines of the caret into the window, offset by the scroll
// origin; the width made odd. Answers the width drawn.
int fe_EditorDrawCaretLines(Display* display, Drawable window, GC gc, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// The vertical (or horizontal) scroll-to-caret step: the new origin, or the
// old one when the caret is in view.
int32_t fe_EditorCaretScrollTarget(int32_t origin, int32_t visible, int32_t document, int32_t caret, int32_t size);
void fe_EditorViewStart(ViewContext* context);
void fe_EditorScrollToCaret(ViewContext* context);
void fe_EditorAutoScroll(ViewContext* context, int32_t x, int32_t y);

// ---- Pointer and keys (xecaret.cpp) ----
Time fe_EditorEventTime(ViewContext* context, XEvent* event);
void fe_EditorSelectAt(ViewContext* context, XEvent* event);
void fe_EditorSelectGrab(ViewContext* context, XEvent* event);
void fe_EditorSelectExtend(ViewContext* context, XEvent* event);
void fe_EditorSelectEnd(ViewContext* context, XEvent* event);
void fe_EditorKeyInput(ViewContext* context, Widget widget, XEvent* event);
void fe_EditorTab(ViewContext* context, bool forward, bool insert);
// Whether the document point lies strictly inside a selected element's
// box (a text end's selected part only).
bool fe_EditorPointInSelection(ViewContext* context, int32_t x, int32_t y);
bool fe_EditorPointInSelectionAlias(ViewContext* context, int32_t x, int32_t y);

// Pointer motion over an editor's drawing area (the action
// "editor-motion"): the pointer shape and the address of the link under
// the pointer in the status line.
void fe_EditorMotion(Widget widget, XEvent* event, String* params, Cardinal* count);
// The status address of an image at a document point: the client-side map's
// area, else the link; a server-side map's address, shortened, with the
// point on the image (coords set).
std::string fe_EditorAreaAddress(ViewContext* context, LO_Item* image, int32_t x, int32_t y, bool* coords);
// "name(arg,arg)" of an action call, "<unknown>" for an index outside the
// table; and the alert that reports the call made on the wrong window.
std::string fe_FormatActionCall(const char* const* names, int nameCount, int action, char** args, int count);
void fe_EditorActionError(ViewContext* context, int action, char** args, int count);

// ---- Input method (xecaret.cpp), inert when "editorImInputEnabled" is off ----
bool fe_EditorImInputEnabled();
XPoint fe_EditorImSpotLocation(ViewContext* context);
void fe_EditorImRegister(ViewContext* context);
void fe_EditorImSetSpot(ViewContext* context);
void fe_EditorImFocusIn(ViewContext* context);
void fe_EditorImFocusOut(ViewContext* context);

// ---- Clipboard (xeclip.cpp) ----
bool fe_EditorCanCut(ViewContext* context);
bool fe_EditorCanCopy(ViewContext* context);
bool fe_EditorCanPaste(ViewContext* context);
void fe_EditorCut(ViewContext* context, Time time);
void fe_EditorCopy(ViewContext* context, Time time);
void fe_EditorPaste(ViewContext* context, Time time);
void fe_EditorPastePrimary(ViewContext* context, Time time);
void fe_EditorOwnPrimary(ViewContext* context, Time time);
void fe_EditorDisownSelection(ViewContext* context, Time time);
void fe_EditorPutClipboardText(ViewContext* context, const char* text, Time time);
// The core's non-zero result as an alert (bell for a refusal).
void fe_EditorShowEditError(ViewContext* context, int result);

// ---- Saving and closing (xesave.cpp) ----
bool fe_EditorDocumentIsLocalFile(ViewContext* context);
bool fe_EditorSave(ViewContext* context);
bool fe_EditorSaveAsLocalFile(ViewContext* context);
bool fe_EditorSaveToAddress(ViewContext* context, const char* address);
int fe_EditorSaveChanges(ViewContext* context, bool mustSaveLocally, bool autosave);
int fe_EditorSaveChangesIfNeeded(ViewContext* context);
void fe_EditorReload(ViewContext* context, bool forced);
// The reason line of a save error code.
const char* fe_EditorSaveErrorReason(int32_t code, char* buffer, size_t size);
// The progress text for a dialog kind, file name, done and total.
void fe_EditorProgressText(int kind, const char* name, int32_t done, int32_t total, char* buffer, size_t size);
// The front-end table slots of saving (runtime/frontend/feeditor.h).
void fe_InstallEditorSaveSlots();
