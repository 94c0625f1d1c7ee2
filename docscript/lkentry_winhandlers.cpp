// A BODY's or FRAMESET's window handlers from layout, in an object of its
// own: layout's tests check them with a double.
#include "docscript/lkint.h"

void lk_PostWindowHandlers(ViewContext* context, char* handlers[10], char* id, char* tagText, bool, int32_t line) {
  lk_PostBodyHandlers(context, handlers, id, tagText, line > 0 ? uint32_t(line) : 0, true);
}
