// Widget text helpers.
#include "xview/xvtext.h"

#include <cstdlib>
#include <cstring>

#include <Xm/Xm.h>

#include "charset/csconv.h"
#include "shell/fe_entry.h"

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
  if (converted == value) return value;
  // The caller frees with XtFree.
  char* result = XtNewString(converted);
  free(converted);
  XtFree(value);
  return result;
}
