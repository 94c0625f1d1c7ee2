// Colour records and the visual parser.
#include "xview/xvcolor.h"

#include <X11/Xutil.h>
#include <strings.h>

#include <cstdlib>

Visual* fe_chosenVisual = nullptr;
fe_ColormapInfo* fe_defaultColormapInfo = nullptr;
void (*fe_forgetColormapHook)(fe_ColormapInfo* info) = nullptr;

fe_ColormapInfo* fe_NewColormapInfo(Screen* screen, Visual* visual, Colormap colormap, bool isPrivate) {
  auto* info = static_cast<fe_ColormapInfo*>(calloc(1, sizeof(fe_ColormapInfo)));
  if (!info) return nullptr;
  info->screen = screen;
  info->visual = visual;
  info->colormap = colormap;
  info->isPrivate = isPrivate;
  return info;
}

void fe_FreeColormapInfo(fe_ColormapInfo* info) {
  if (!info) return;
  if (fe_forgetColormapHook) fe_forgetColormapHook(info);
  if (info == fe_defaultColormapInfo) fe_defaultColormapInfo = nullptr;
  if (info->isPrivate && info->colormap) XFreeColormap(DisplayOfScreen(info->screen), info->colormap);
  free(info);
}

Colormap fe_ColormapId(fe_ColormapInfo* info) { return info ? info->colormap : None; }

Visual* fe_ParseVisual(Screen* screen, const char* text) {
  if (!text || !*text || strcasecmp(text, "default") == 0) return DefaultVisualOfScreen(screen);
  if (strcasecmp(text, "best") == 0) {
    // The deepest visual of the screen; the default one among equals.
    XVisualInfo want;
    want.screen = XScreenNumberOfScreen(screen);
    int n = 0;
    XVisualInfo* all = XGetVisualInfo(DisplayOfScreen(screen), VisualScreenMask, &want, &n);
    Visual* best = DefaultVisualOfScreen(screen);
    int depth = DefaultDepthOfScreen(screen);
    for (int i = 0; i < n; ++i)
      if (all[i].depth > depth) {
        depth = all[i].depth;
        best = all[i].visual;
      }
    if (all) XFree(all);
    return best;
  }
  char* end = nullptr;
  unsigned long id = strtoul(text, &end, 0);
  if (!end || *end) return nullptr;
  XVisualInfo want;
  want.visualid = id;
  want.screen = XScreenNumberOfScreen(screen);
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(DisplayOfScreen(screen), VisualIDMask | VisualScreenMask, &want, &n);
  Visual* visual = found && n > 0 ? found[0].visual : nullptr;
  if (found) XFree(found);
  return visual;
}
