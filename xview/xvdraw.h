// The X operation table of document views and the drawing of layout's
// elements: the GC cache every drawing routine shares, text, rules,
// bullets, borders and 3-D frames, backgrounds, new documents and window
// titles. Everything draws into the view's current fe_Drawable. Main thread
// only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"

struct LO_TextStyle;
struct fe_FontHandle;

// A GC for the request, made at most once while it stays among the 30 most
// recently made. Callers fill the whole values record with 0xFF bytes before
// setting the fields of the mask, so that equal requests compare equal.
GC fe_LookupGCInCache(Display* display, Drawable drawable, unsigned long mask, XGCValues* values, Region clip);
GC fe_WidgetGC(Widget widget, unsigned long mask, XGCValues* values);
GC fe_WidgetGCClipped(Widget widget, unsigned long mask, XGCValues* values, Region clip);
// The cache's slot count in use and whether it wrapped (for tests).
int fe_GCCacheCount();
// Frees every cached GC (before their display closes).
void fe_ResetGCCache();

// The GC for a text attribute in the current drawable, or null without a
// font; *font gets the font handle. A true *selected takes the selection
// colours; backgroundAsForeground draws with the background colour.
GC fe_TextAttrGC(ViewContext* context, LO_TextStyle* attr, fe_FontHandle** font, const bool* selected,
                 bool backgroundAsForeground);

// Motif shadows around the rectangle (shadow type 7 in, 8 out): the view's
// shadow colours on its default background, else white and black stippled.
void fe_BevelRect(ViewContext* context, fe_Drawable* drawable, int x, int y, int width, int height, int thickness,
                  int shadowType, bool dashed);
void fe_BevelRect(ViewContext* context, fe_Drawable* drawable, int x, int y, int width, int height, int thickness,
                  int shadowType);

// Table borders by style. The rectangle is in view coordinates and may be
// moved in (a one-outline solid frame insets it by half its width).
struct fe_FrameRect {
  int x, y, width, height;
};
struct fe_FrameWidths {
  int left, top, right, bottom;
};
void fe_PaintSolidFrame(ViewContext* context, fe_FrameRect* rect, const fe_FrameWidths& widths, unsigned long pixel);
void fe_PaintDoubleFrame(ViewContext* context, fe_FrameRect* rect, const fe_FrameWidths& widths, unsigned long pixel);
void fe_PaintBevelFrame(ViewContext* context, const fe_FrameRect& rect, const fe_FrameWidths& widths,
                        unsigned long topLeft, unsigned long bottomRight);
// Styles 1 to 8 of a table border of the colour (red, green, blue).
void fe_PaintTableBorder(ViewContext* context, fe_FrameRect rect, const fe_FrameWidths& widths, int style, uint8_t red,
                         uint8_t green, uint8_t blue);

// FE_DefaultGridEdgeWidth: runtime/frontend/fedocview.h.
void FE_ImageElementRelocated(ViewContext* context, LO_Item* image);
void fe_DiscardViewDocument(ViewContext* context);

// The window title of a context (setDocumentTitle).
void fe_SetContextTitle(ViewContext* context, const char* title);
// The title to show: the title unless it is "Untitled", then the address's
// last path component, then "Untitled"; cut to 200 characters.
void fe_TitleFallbackName(const char* title, const char* address, char* buffer, int size);
// The window title text for a context kind and name (before encoding).
void fe_WindowTitleText(ViewContext* context, const char* name, char* buffer, int size);

// The view's own region calls (xvregion.cpp), which fill the region slots.
// A copy of source into destination (a new region when null); null when no
// region could be made.
LYR_Region fe_XRegionDup(LYR_Region source, LYR_Region destination);
// Calls function for each rectangle of the region, in the region's order.
void fe_XRegionVisitRects(LYR_Region region, FE_RgnRectFn function, void* closure);
