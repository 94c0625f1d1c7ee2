// The program's clipboard (offered on CLIPBOARD by the widget that took it)
// and the cut, copy, paste and paste-quoted commands of text widgets and
// document views. Main thread.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "runtime/viewcontext.h"

// Makes copies of the text and data block the program's clipboard contents
// and the widget their CLIPBOARD owner; every view offering CLIPBOARD gives
// it up first.
void fe_OwnClipboardText(Widget widget, Time time, const char* text, const char* data, int32_t length);
void fe_DisownClipboardText(Widget widget, Time time);
void fe_ClearAllClipboards(Display* display);
const char* fe_ClipboardText();
const char* fe_ClipboardData(int32_t* length);
// The Motif clipboard item of the format (a new string); the Motif status,
// 1 for success.
int fe_RetrieveMotifClipboard(Widget widget, const char* format, char** text, unsigned long* length);
// What a paste inserts (a new string) and the view it came from (null when
// not from a view); null when there is nothing.
char* fe_TextToPaste(Widget widget, ViewContext** from);
// Inserts at the insertion point, after removing the selection when the
// widget deletes pending text, no more than the widget's maximum length
// lets in. False (nothing done) for widgets other than text widgets.
bool fe_InsertPasteText(Widget widget, const char* text, int charset);
// kind 0 cut, 1 copy, 2 paste, 3 paste quoted; the bell when it cannot act.
void fe_ClipboardCommand(ViewContext* context, XEvent* event, int kind);
// Selects all text of the focused text widget, else the whole document
// (which becomes the view's PRIMARY).
void fe_SelectAllCommand(ViewContext* context, XEvent* event);
void fe_ClipboardCut(Widget widget, ViewContext* context, XtPointer callData);
void fe_ClipboardCopy(Widget widget, ViewContext* context, XtPointer callData);
void fe_ClipboardPaste(Widget widget, ViewContext* context, XtPointer callData);
void fe_ClipboardPasteQuoted(Widget widget, ViewContext* context, XtPointer callData);
