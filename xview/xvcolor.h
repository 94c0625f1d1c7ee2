// Colour records and visuals of the document view that the window
// framework's display factory builds on.
#pragma once

#include <X11/Xlib.h>

// A colormap and what it was made for. A private record owns its X colormap.
struct fe_ColormapInfo {
  Screen* screen;
  Visual* visual;
  Colormap colormap;
  bool isPrivate;
};

fe_ColormapInfo* fe_NewColormapInfo(Screen* screen, Visual* visual, Colormap colormap, bool isPrivate);
// Frees the record (and a private record's colormap); the display factory
// forgets it when it was the shared one.
void fe_FreeColormapInfo(fe_ColormapInfo* info);
Colormap fe_ColormapId(fe_ColormapInfo* info);

// "default" (or null, empty) is the screen's default visual, "best" its
// deepest; otherwise a
// visual id in decimal or 0x hex. Null when the text names no visual of the
// screen.
Visual* fe_ParseVisual(Screen* screen, const char* text);

// The visual every window uses once chosen (null until then), and the colour
// record of the screen's default visual and colormap, made once.
extern Visual* fe_chosenVisual;
extern fe_ColormapInfo* fe_defaultColormapInfo;

// Set by the display factory so that freeing its shared record makes it
// forget it.
extern void (*fe_forgetColormapHook)(fe_ColormapInfo* info);
