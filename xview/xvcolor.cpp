// Colour records: what a colormap is and what the program knows of its
// cells. Records are built from the server's visual description; a TrueColor
// record has no cell tables. Only X calls here, so the window framework can
// make records without the rest of the view.
#include "xview/xvcolor.h"

#include <strings.h>

#include <cstdlib>

Visual* fe_chosenVisual = nullptr;
fe_ColormapInfo* fe_defaultColormapInfo = nullptr;
void (*fe_forgetColormapHook)(fe_ColormapInfo* info) = nullptr;
unsigned fe_colorPrecisionMask = 0;

namespace {

void FreeTables(fe_ColormapInfo* info) {
  if (info->visualInfo) XFree(info->visualInfo);
  free(info->cells);
  free(info->cellFlags);
  free(info->documentUses);
}

// Servers that keep 8 bits a component answer white as 0xff00.
void LearnPrecision(fe_ColormapInfo* info) {
  XColor white{};
  white.red = white.green = white.blue = 0xffff;
  white.flags = DoRed | DoGreen | DoBlue;
  fe_colorPrecisionMask = XAllocColor(info->display, info->colormap, &white) && white.red == 0xff00 ? 0xff00 : 0xffff;
}

}  // namespace

fe_ColormapInfo* fe_MakeColormapInfo(Screen* screen, Visual* visual, Colormap colormap, bool isPrivate) {
  auto* info = static_cast<fe_ColormapInfo*>(calloc(1, sizeof(fe_ColormapInfo)));
  if (!info) return nullptr;
  info->screen = screen;
  info->display = DisplayOfScreen(screen);
  info->visual = visual;
  info->colormap = colormap;
  int screenNumber = XScreenNumberOfScreen(screen);
  XVisualInfo want;
  want.visualid = XVisualIDFromVisual(visual);
  want.screen = screenNumber;
  int n = 0;
  info->visualInfo = XGetVisualInfo(info->display, VisualIDMask | VisualScreenMask, &want, &n);
  if (!info->visualInfo || n == 0) {
    FreeTables(info);
    free(info);
    return nullptr;
  }
  if (info->visualInfo->c_class != TrueColor) {
    int cells = info->visualInfo->colormap_size;
    info->cellCount = cells;
    if (info->visualInfo->c_class == PseudoColor) info->isPrivate = isPrivate;
    info->cells = static_cast<XColor*>(calloc(cells, sizeof(XColor)));
    info->cellFlags = static_cast<uint8_t*>(malloc(cells));
    info->documentUses = static_cast<uint16_t*>(calloc(cells, sizeof(uint16_t)));
    if (!info->cells || !info->cellFlags || !info->documentUses) {
      FreeTables(info);
      free(info);
      return nullptr;
    }
    for (int i = 0; i < cells; ++i) {
      info->cellFlags[i] = FE_CELL_FREE;
      info->cells[i].pixel = i;
    }
    info->reuseMask = info->isPrivate ? 0x40 : 0x50;
  }
  info->ownsColormap = isPrivate;
  if (fe_colorPrecisionMask == 0) LearnPrecision(info);
  return info;
}

fe_ColormapInfo* fe_NewColormapInfo(Screen* screen, Visual* visual, Colormap colormap, bool isPrivate) {
  return fe_MakeColormapInfo(screen, visual, colormap, isPrivate);
}

void fe_FreeColormapInfo(fe_ColormapInfo* info) {
  if (!info) return;
  if (fe_forgetColormapHook) fe_forgetColormapHook(info);
  if (info == fe_defaultColormapInfo) fe_defaultColormapInfo = nullptr;
  if (info->ownsColormap && info->colormap) XFreeColormap(info->display, info->colormap);
  FreeTables(info);
  free(info);
}

Colormap fe_ColormapId(fe_ColormapInfo* info) { return info ? info->colormap : None; }
Colormap fe_ColormapOfInfo(fe_ColormapInfo* info) { return fe_ColormapId(info); }

int fe_ColormapDepth(fe_ColormapInfo* info) {
  if (!info || info->cellCount <= 0) return 0;  // TrueColor records keep no cell count
  int depth = 0;
  while ((2 << depth) <= info->cellCount) ++depth;
  return depth;
}
