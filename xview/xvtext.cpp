// Widget text helpers.
#include "xview/xvtext.h"

#include <cstdlib>
#include <cstring>

#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <Xm/XmIm.h>

#include "charset/csconv.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"

// Converts widget text between the locale's charset and the charset a caller works in, and keeps
// the typed value of password fields beside the stars they show. Both converters return the
// pointer they were given when nothing was converted, so the callers here compare pointers before
// they free. A password field's buffer hangs on the widget as user data and as the callbacks'
// closure: MaskTyped edits it, fe_GetPasswordFieldValue copies it out and Wipe releases it. Once a
// field is marked routed, MaskTyped takes edits only between fe_BeginKeyResend and
// fe_EndKeyResend.
char* fe_TextFromLocale(int charset, char* text) {
  int locale = FE_LocaleCharsetID(1);
  if (!text || !*text || (charset & ~0x800) == (locale & ~0x800)) return text;
  unsigned char* out = nullptr;
  int32_t length = I18N_ConvertCopy(locale, charset, reinterpret_cast<unsigned char*>(text),
                                    static_cast<int32_t>(strlen(text)), &out);
  if (!out || length < 0) return text;
  if (reinterpret_cast<char*>(out) == text) return text;
  return reinterpret_cast<char*>(out);
}

char* fe_GetWidgetText(Widget widget) {
  char* value = nullptr;
  XtVaGetValues(widget, XmNvalue, &value, nullptr);
  if (!value) return nullptr;
  char* converted = fe_TextFromLocale(FE_DocCharsetOf(nullptr) & ~0x800, value);
  // Motif hands out XmNvalue as an XtMalloc copy, so unconverted text can go straight to the
  // caller.
  if (converted == value) return value;
  // The caller frees with XtFree.
  char* result = XtNewString(converted);
  // Two allocators meet here: the conversion is released with free, the widget's copy with XtFree.
  free(converted);
  XtFree(value);
  return result;
}

char* fe_TextToLocale(int charset, char* text) {
  int locale = FE_LocaleCharsetID(1);
  if (!text || !*text || (charset & ~0x800) == (locale & ~0x800)) return text;
  unsigned char* out = nullptr;
  int32_t length = I18N_ConvertCopy(charset, locale, reinterpret_cast<unsigned char*>(text),
                                    static_cast<int32_t>(strlen(text)), &out);
  if (!out || length < 0) return text;
  return reinterpret_cast<char*>(out);
}

void fe_SetWidgetText(Widget widget, const char* text) {
  char* plain = const_cast<char*>(text ? text : "");
  char* converted = fe_TextToLocale(FE_DocCharsetOf(nullptr) & ~0x800, plain);
  XtVaSetValues(widget, XmNvalue, converted, nullptr);
  if (converted != plain) free(converted);
}

void fe_SetTextOrFieldString(Widget widget, const char* text) {
  if (!widget) return;
  char* plain = const_cast<char*>(text && *text ? text : "");
  char* converted = fe_TextToLocale(FE_DocCharsetOf(nullptr) & ~0x800, plain);
  if (XmIsTextField(widget)) XmTextFieldSetString(widget, converted);
  else if (XmIsText(widget)) XmTextSetString(widget, converted);
  if (converted != plain) free(converted);
}

// The nesting of keys and edits the form key routing sends again once
// scripts let them stand.
namespace {
// A count, not a flag, so the end of an inner re-send does not end the outer one.
int gResending = 0;
}  // namespace

bool fe_FormKeyResending() { return gResending > 0; }
void fe_BeginKeyResend() { ++gResending; }
void fe_EndKeyResend() { --gResending; }

// ---- Password fields ----
//
// The field shows a star for every character; the typed value lives in a
// buffer of 2N + 2 bytes hung on the field's user data: byte 0 is the routed
// flag, the value follows, NUL-terminated. The value never holds more than N
// characters, so no edit can run past the buffer.

namespace {

// With N = 8 the buffer has 18 bytes, of which the flag, eight characters and the NUL use ten.
struct PasswordBuffer {
  int32_t limit;  // N
  char* bytes;    // 2N + 2
};

PasswordBuffer* BufferOf(Widget field) {
  XtPointer data = nullptr;
  XtVaGetValues(field, XmNuserData, &data, nullptr);
  return static_cast<PasswordBuffer*>(data);
}

// Applies the pending edit to the kept value first, then turns the text the widget will insert
// into stars. With limit 4 and value "abcd", pasting "XYZ" over positions 1 to 3 leaves "ad",
// which has room for two more: the value becomes "aXYd" and the widget receives "**".
void MaskTyped(Widget field, XtPointer closure, XtPointer callData) {
  auto* buffer = static_cast<PasswordBuffer*>(closure);
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(callData);
  if (!buffer || !cb || cb->reason != XmCR_MODIFYING_TEXT_VALUE) return;
  // A routed field's edit arrives again during the re-send; taking it both times would enter it
  // twice.
  if (buffer->bytes[0] && !fe_FormKeyResending()) return;
  char* value = buffer->bytes + 1;
  int32_t length = static_cast<int32_t>(strlen(value));
  int32_t start = static_cast<int32_t>(cb->startPos), end = static_cast<int32_t>(cb->endPos);
  // The positions come from the widget, so they are clamped to the kept value before they serve as
  // offsets.
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (end < start) end = start;
  if (end > length) end = length;
  // The extra byte carries the NUL along, here and in the move that opens the gap below.
  memmove(value + start, value + end, static_cast<size_t>(length - end + 1));
  length -= end - start;
  XmTextBlock block = cb->text;
  int32_t inserted = block && block->ptr ? block->length : 0;
  // What does not fit in the field's N characters is cut before it enters
  // the buffer.
  if (inserted > buffer->limit - length) inserted = buffer->limit - length;
  if (inserted < 0) inserted = 0;
  if (inserted > 0) {
    memmove(value + start + inserted, value + start, static_cast<size_t>(length - start + 1));
    memcpy(value + start, block->ptr, static_cast<size_t>(inserted));
  }
  if (block && block->ptr) {
    // The widget inserts the shortened length, so its stars stay as many as the kept characters
    // and later positions still match.
    block->length = inserted;
    for (int32_t i = 0; i < inserted; ++i) block->ptr[i] = '*';
  }
  (void)field;
}

void Wipe(Widget field, XtPointer closure, XtPointer) {
  auto* buffer = static_cast<PasswordBuffer*>(closure);
  // Cleared before the release, so that BufferOf cannot find a freed buffer.
  XtVaSetValues(field, XmNuserData, nullptr, nullptr);
  if (!buffer) return;
  // Through volatile the zeroing cannot be optimised away as dead writes ahead of free.
  volatile char* b = buffer->bytes;
  for (int32_t i = 0; i < 2 * buffer->limit + 2; ++i) b[i] = 0;
  free(buffer->bytes);
  free(buffer);
}

}  // namespace

void fe_MakePasswordField(Widget field, int32_t limit) {
  if (!field || limit < 1 || BufferOf(field)) return;
  auto* buffer = static_cast<PasswordBuffer*>(calloc(1, sizeof(PasswordBuffer)));
  if (!buffer) return;
  buffer->limit = limit;
  buffer->bytes = static_cast<char*>(calloc(2 * static_cast<size_t>(limit) + 2, 1));
  if (!buffer->bytes) {
    free(buffer);
    return;
  }
  XtAddCallback(field, XmNmodifyVerifyCallback, MaskTyped, buffer);
  XtAddCallback(field, XmNdestroyCallback, Wipe, buffer);
  XtVaSetValues(field, XmNuserData, buffer, XmNmaxLength, limit, nullptr);
  // Takes the field away from the input method.
  XmImUnregister(field);
}

void fe_SetPasswordRouted(Widget field) {
  if (PasswordBuffer* b = field ? BufferOf(field) : nullptr) b->bytes[0] = 1;
}

char* fe_GetPasswordFieldValue(Widget field) {
  PasswordBuffer* b = field ? BufferOf(field) : nullptr;
  return strdup(b ? b->bytes + 1 : "");
}

char* fe_GetTextSelection(Widget widget) {
  if (!widget) return nullptr;
  char* selected = nullptr;
  if (XmIsTextField(widget)) selected = XmTextFieldGetSelection(widget);
  else if (XmIsText(widget)) selected = XmTextGetSelection(widget);
  if (!selected) return nullptr;
  char* converted = fe_TextFromLocale(FE_DocCharsetOf(nullptr) & ~0x800, selected);
  // Copied even when unconverted, so the caller can use free in both cases while the selection
  // itself goes back through XtFree.
  char* out = strdup(converted);
  if (converted != selected) free(converted);
  XtFree(selected);
  return out;
}
