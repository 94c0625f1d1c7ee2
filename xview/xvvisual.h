// Visual choice and visual queries of the document view: the visual every
// window is made on, picked once from the "visualID" resource text, and the
// small questions about visuals the colour, icon and image code asks.
#pragma once

#include <X11/Xlib.h>

// "best", "default", a class name or a visual id ("0x21" or "33"); never
// null. Unknown texts, ids and classes say so on standard error and give
// the default visual; a DirectColor choice becomes the deepest TrueColor.
Visual* fe_VisualFromName(Screen* screen, const char* text);
Visual* fe_BestVisual(Screen* screen);
// The first listed visual of the class, replaced by a later one only when it
// is deeper (or as deep with a larger colormap), at most 24 bits deep, and
// for PseudoColor 1 or 8 bits deep. Null when the screen has none.
Visual* fe_DeepestVisualOfClass(Screen* screen, int visualClass);
Visual* fe_VisualById(Screen* screen, VisualID id);
// "0x%02x (%s depth: %2d, cmap: %3d)"; the caller frees it (free).
char* fe_VisualDescription(Screen* screen, Visual* visual);
int fe_ScreenIndex(Screen* screen);
int fe_VisualDepth(Display* display, Visual* visual);
int fe_VisualColormapSize(Display* display, Visual* visual);
// Bits per pixel of the pixmap format of the visual's depth, else the depth.
int fe_VisualBitsPerPixel(Display* display, Visual* visual);
int fe_VisualClass(Display* display, Visual* visual);
