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

// Until the document view manages top-level shells itself, a window is
// neither raised nor focused on request.
__attribute__((weak)) void fe_RaiseContextShell(ViewContext*) {}
__attribute__((weak)) void fe_FocusContext(ViewContext*, void*) {}
