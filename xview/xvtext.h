// Widget text helpers of the document view: text read from Motif widgets
// (held in the locale's charset) in the program's window charset.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

// The text in the given charset: the same pointer when the charset is the
// locale's, the text is null or empty, or no conversion applies; otherwise a
// new string the caller frees.
char* fe_TextFromLocale(int charset, char* text);
// The widget's "value" in the default window charset, a new string
// (XtMalloc); null when the widget has no value.
char* fe_GetWidgetText(Widget widget);
// The text in the locale's charset, with the same rules the other way.
char* fe_TextToLocale(int charset, char* text);
// A compound string of the text in the charset. For the Unicode charsets
// with a pseudo-font given, one segment per charset run and the pseudo-font's
// list; otherwise the text in the locale's charset under the default tag.
// With a font, *fontList gets a new list of that font (of the font type);
// else it is null.
XmString fe_XmStringForCharset(const char* text, int charset, XtPointer font, XmFontType fontType,
                               XmFontList* fontList);
// The same in the window charset of the default document charset, no font.
XmString fe_XmStringFromText(const char* text);
// Sets "value" (a text widget's, a text field's) from the window charset.
void fe_SetWidgetText(Widget widget, const char* text);
// XmTextSetString or XmTextFieldSetString; other widgets are left alone.
void fe_SetTextOrFieldString(Widget widget, const char* text);

// Turns a text field into a password field of at most `limit` characters
// (at least 1); a field with user data already is left alone. Typed or
// pasted text beyond the limit is cut; the kept value is wiped when the
// field goes.
void fe_MakePasswordField(Widget field, int32_t limit);
// Edits of the field pass through the form key routing from now on.
void fe_SetPasswordRouted(Widget field);
// A copy (malloc) of the typed value, "" for a field without a buffer.
char* fe_GetPasswordFieldValue(Widget field);
// Whether the form key routing is re-sending a key just now, and the
// nesting around such a re-send.
bool fe_FormKeyResending();
void fe_BeginKeyResend();
void fe_EndKeyResend();
// The selected text of a text or text-field widget in the window charset, a
// new string (malloc); null when nothing is selected.
char* fe_GetTextSelection(Widget widget);
