// The icon palette of the front end's built-in icons, allocated in each
// window's colormap the first time the window needs it. Apart from the other
// helpers so that only programs drawing icons link the colour allocation.
#include <cstdlib>

#include "shell/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xview/xvcolor.h"

// The built-in icons' colours, by the palette index their pixels carry.
const uint16_t fe_iconPalette[36][3] = {
    {0, 0, 0}, {32896, 0, 0}, {13107, 13107, 26214}, {26214, 26214, 52428},
    {49344, 49344, 49344}, {32896, 32896, 32896}, {39321, 39321, 65535}, {0, 0, 32896},
    {65535, 65535, 65535}, {8738, 8738, 8738}, {0, 0, 65535}, {65535, 65535, 0},
    {39321, 0, 26214}, {32896, 32896, 0}, {0, 32896, 32896}, {16962, 39578, 42919},
    {0, 65535, 65535}, {0, 65535, 0}, {0, 14135, 15420}, {0, 32896, 0},
    {65535, 26214, 13107}, {65535, 0, 0}, {65535, 26214, 52428}, {32639, 32639, 32639},
    {52428, 52428, 65535}, {65535, 65535, 52428}, {65535, 65535, 49087}, {54484, 54484, 65535},
    {48059, 48059, 48059}, {32896, 32896, 65535}, {20817, 20817, 47802}, {52428, 39321, 26214},
    {39321, 26214, 39321}, {13107, 65535, 39321}, {0, 39321, 65535}, {6682, 24415, 26471},
};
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
