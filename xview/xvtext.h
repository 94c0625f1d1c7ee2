// Widget text helpers of the document view: text read from Motif widgets
// (held in the locale's charset) in the program's window charset.
#pragma once

#include <X11/Intrinsic.h>

// The text in the given charset: the same pointer when the charset is the
// locale's, the text is null or empty, or no conversion applies; otherwise a
// new string the caller frees.
char* fe_TextFromLocale(int charset, char* text);
// The widget's "value" in the default window charset, a new string
// (XtMalloc); null when the widget has no value.
char* fe_GetWidgetText(Widget widget);
