// Interim built-in icons of the document view: the real icon groups load
// each group's pixmaps into the icon table on first use and the built-in
// icon data gives the converters every icon's pixels. Until they exist no
// icon has a pixmap (images that fail draw the 50 x 50 box) and no icon has
// built-in data (the converters get 0 x 0). Test binaries may replace them.
#include "shell/fe_entry.h"
#include "xview/xvimage.h"

__attribute__((weak)) void fe_LoadIconGroupFor(ViewContext*, int) {}
__attribute__((weak)) const fe_IconData* fe_BuiltinIconData(int) { return nullptr; }
__attribute__((weak)) const fe_IconColor* fe_BuiltinIconColors() { return nullptr; }

// Interim frame-cell windows of framesets: the real ones make a child
// context with its own drawing area inside the parent's view and load the
// cell's document into it. Until they exist no cell gets a window (the
// frameset's edges are drawn, its cells stay empty) and there is none to
// move.
__attribute__((weak)) ViewContext* FE_MakeGridWindow(ViewContext*, ViewHistory*, HistoryEntry*, int32_t, int32_t,
                                                     int32_t, int32_t, const char*, const char*, int32_t, int32_t,
                                                     bool) {
  return nullptr;
}
__attribute__((weak)) void FE_RestructureGridWindow(ViewContext*, int32_t, int32_t, int32_t, int32_t) {}

// Until the document view manages top-level shells itself, a window is
// neither raised nor focused on request.
__attribute__((weak)) void fe_RaiseContextShell(ViewContext*) {}
__attribute__((weak)) void fe_FocusContext(ViewContext*, void*) {}
