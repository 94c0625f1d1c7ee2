// The icon palette of the front end's built-in icons, allocated in each
// window's colormap the first time the window needs it. Apart from the other
// helpers so that only programs drawing icons link the colour allocation.
#include <cstdlib>

#include "shell/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xview/xvcolor.h"

// The first eight are the icons' own; the rest fill the ramps and primaries
// the icon artwork draws with.
const uint16_t fe_iconPalette[36][3] = {
    {0, 0, 0},             {32896, 0, 0},         {13107, 13107, 26214}, {26214, 26214, 52428},
    {49344, 49344, 49344}, {32896, 32896, 32896}, {39321, 39321, 65535}, {0, 0, 32896},
    {65535, 65535, 65535}, {65535, 0, 0},         {0, 32896, 0},         {0, 65535, 0},
    {0, 0, 65535},         {65535, 65535, 0},     {32896, 32896, 0},     {0, 65535, 65535},
    {0, 32896, 32896},     {65535, 0, 65535},     {32896, 0, 32896},     {13107, 13107, 13107},
    {26214, 26214, 26214}, {39321, 39321, 39321}, {52428, 52428, 52428}, {56797, 56797, 56797},
    {65535, 52428, 0},     {52428, 26214, 0},     {26214, 13107, 0},     {65535, 52428, 52428},
    {52428, 0, 0},         {0, 52428, 0},         {0, 26214, 52428},     {0, 13107, 26214},
    {26214, 39321, 52428}, {39321, 52428, 65535}, {65535, 65535, 52428}, {52428, 52428, 39321},
};
unsigned long* fe_iconColors = nullptr;
bool fe_iconColorsAllocated = false;

void fe_AllocateIconColors(ViewContext* context) {
  if (!context || !context->feData || context->feData->iconColorsAllocated) return;
  if (!fe_iconColors) {
    fe_iconColors = static_cast<unsigned long*>(calloc(256, sizeof(unsigned long)));
    if (!fe_iconColors) return;
  }
  for (size_t i = 0; i < 36; ++i)
    fe_iconColors[i] = fe_PermanentPixelForRGB(context, fe_iconPalette[i][0] >> 8, fe_iconPalette[i][1] >> 8,
                                               fe_iconPalette[i][2] >> 8);
  context->feData->iconColorsAllocated = 1;
  fe_iconColorsAllocated = true;
}
