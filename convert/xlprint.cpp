// Print set-up defaults.
#include "convert/xlate.h"

// Clears the whole record first, so fields not assigned here stay zero or null.
void XLATE_DefaultPrintSetup(XLATE_PrintSetup* setup) {
  *setup = {};
  setup->width = 612;
  setup->height = 792;
  setup->left = setup->right = setup->top = setup->bottom = 72;
  setup->otherFontCharset = -1;
}
