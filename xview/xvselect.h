// X selections of document views: a view owns PRIMARY while text of its
// document is selected and CLIPBOARD after a copy, answering the usual
// targets; losing PRIMARY to another client drops the document's selection.
// Main thread.
#pragma once

#include <X11/Intrinsic.h>

#include "runtime/viewcontext.h"

// The document's selected text becomes the view's PRIMARY (or CLIPBOARD).
void fe_OwnDocumentSelection(ViewContext* context, Time time, bool clipboard);
// Takes the text (owned from now on; null gives the selection up).
void fe_OwnViewSelection(ViewContext* context, Time time, bool clipboard, char* text);
void fe_DisownViewSelection(ViewContext* context, Time time, bool clipboard);
// Asks for PRIMARY as a string and loads it as an address into a browser
// window; nothing while the document has a selection.
void fe_PasteURL(ViewContext* context);
