// The icon palette of the front end's built-in icons, allocated in each
// window's colormap the first time the window needs it. Apart from the other
// helpers so that only programs drawing icons link the colour allocation.
#include <cstdlib>

#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xview/xvcolor.h"
#include "xview/xvicon.h"

unsigned long* fe_iconColors = nullptr;
bool fe_iconColorsAllocated = false;

void fe_AllocateIconColors(ViewContext* context) {
  if (!context || !context->feData || context->feData->iconColorsAllocated) return;
  if (!fe_iconColors) {
    fe_iconColors = static_cast<unsigned long*>(calloc(256, sizeof(unsigned long)));
    if (!fe_iconColors) return;
  }
  int rgb[36][3];
  for (size_t i = 0; i < 36; ++i)
    for (size_t k = 0; k < 3; ++k) rgb[i][k] = fe_iconPalette[i][k] >> 8;
  fe_AllocPixelsForRGB(context, rgb, 36, FE_COLOR_PERMANENT, fe_iconColors);
  context->feData->iconColorsAllocated = 1;
  fe_iconColorsAllocated = true;
}
