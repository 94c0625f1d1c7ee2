// Motif shadows and the table frames of the X view: the four solid bands or
// one outline, the double frame, and the 3-D frames whose colours come from
// Motif's shadow calculation. Over a background image or a document colour
// every 3-D border is stippled white and black, since shadow colours of the
// default background would not show there.
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/DrawP.h>
#include <Xm/Xm.h>

#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvdraw.h"

namespace {

// The shell is kept in feData as another type, so it is cast back to a Widget here. Nothing is
// tested: context, feData and shell must already be known to be set, which CanDraw establishes.
Display* DisplayOf(ViewContext* c) { return XtDisplay(reinterpret_cast<Widget>(c->feData->shell)); }
// Tests from the outside in, so a null context or null feData ends the chain before it is
// dereferenced. The GC and shadow helpers below rely on a caller having passed this test.
bool CanDraw(ViewContext* c) { return c && c->feData && c->feData->drawable && c->feData->shell; }
// Gives every field a fixed value, so that those left out of the mask never hold stack garbage
// when the struct goes to the GC cache. Call it before setting fields, since it overwrites them
// all.
void BlankValues(XGCValues* v) { memset(v, 0xff, sizeof *v); }
// Both the target and the clip region come from the view's current drawable, so whoever wants to
// paint elsewhere must swap that pointer first, as fe_BevelRect does.
GC DrawableGC(ViewContext* c, unsigned long mask, XGCValues* v) {
  fe_Drawable* d = c->feData->drawable;
  return fe_LookupGCInCache(DisplayOf(c), d->xDrawable, mask, v, d->clipRegion);
}

// The 8 x 2 checkerboard, made again for another display.
Pixmap Stipple(Display* d, Drawable on) {
  static Display* made = nullptr;
  static Pixmap pixmap = None;
  static const char bits[] = {0x55, static_cast<char>(0xAA)};
  // One pixmap serves all calls as long as the display stays the same, because a pixmap id means
  // nothing on another display. The rows 0x55 and 0xAA set alternate pixels, shifted by one from
  // row to row.
  if (made != d || !pixmap) {
    pixmap = XCreateBitmapFromData(d, on, bits, 8, 2);
    made = d;
  }
  return pixmap;
}

bool PlainBackground(FrontEndViewData* fe) {
  // Both 0 and all bits set count as no tile. Even without a tile, a background pixel other than
  // the default makes this false.
  return (fe->backgroundTile == 0 || fe->backgroundTile == ~0UL) && fe->backgroundPixel == fe->defaultBackground;
}

// Picks the pair of GCs that every shadow drawn through fe_BevelRect uses, and the one for uneven
// stippled frames. v describes the top shadow and w the bottom one; they share one mask, so a
// field added to it must be set in both.
void BevelGCs(ViewContext* c, bool dashed, GC* top, GC* bottom) {
  FrontEndViewData* fe = c->feData;
  XGCValues v;
  unsigned long mask = GCForeground;
  BlankValues(&v);
  XGCValues w;
  BlankValues(&w);
  if (PlainBackground(fe)) {
    v.foreground = fe->topShadowPixel;
    w.foreground = fe->bottomShadowPixel;
  } else {
    Pixmap s = Stipple(DisplayOf(c), fe->drawable->xDrawable);
    v.foreground = fe_ContextPixelForRGB(c, 255, 255, 255);
    w.foreground = fe_ContextPixelForRGB(c, 0, 0, 0);
    // FillStippled paints only where the stipple has a set bit, so the background shows through
    // the other half of the pixels.
    v.fill_style = w.fill_style = FillStippled;
    v.stipple = w.stipple = s;
    // Moving the origin against the scroll position ties the pattern to the document instead of
    // the window. Parts painted before and after a scroll then meet without a seam: with scrollY 5
    // the origin is -5, which shifts the two-row pattern by one row.
    v.ts_x_origin = w.ts_x_origin = -fe->scrollX;
    v.ts_y_origin = w.ts_y_origin = -fe->scrollY;
    mask |= GCFillStyle | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin;
  }
  if (dashed) {
    // LineDoubleDash draws the gaps between dashes in the background pixel, so the background has
    // to be set and in the mask too.
    v.background = w.background = fe->selectionBackground;
    v.line_style = w.line_style = LineDoubleDash;
    mask |= GCBackground | GCLineStyle;
  }
  *top = DrawableGC(c, mask, &v);
  *bottom = DrawableGC(c, mask, &w);
}

void FillBand(ViewContext* c, GC gc, int x, int y, int w, int h) {
  // XFillRectangle takes unsigned sizes, so a negative one would turn into a huge band. A frame
  // side of width 0 also ends here.
  if (w <= 0 || h <= 0) return;
  XFillRectangle(DisplayOf(c), c->feData->drawable->xDrawable, gc, x, y, w, h);
}

}  // namespace

void fe_BevelRect(ViewContext* context, fe_Drawable* drawable, int x, int y, int width, int height, int thickness,
                  int shadowType, bool dashed) {
  if (!CanDraw(context) || !drawable || width <= 0 || height <= 0) return;
  fe_Drawable* saved = context->feData->drawable;
  // The helpers read target and clip region from the context, so the given drawable is put there
  // for the duration of the call. The early return comes before the swap, so the saved pointer is
  // always restored.
  context->feData->drawable = drawable;
  GC top, bottom;
  BevelGCs(context, dashed, &top, &bottom);
  XmeDrawShadows(DisplayOf(context), drawable->xDrawable, top, bottom, x, y, width, height, thickness,
                 static_cast<unsigned>(shadowType));
  context->feData->drawable = saved;
}

void fe_BevelRect(ViewContext* context, fe_Drawable* drawable, int x, int y, int width, int height, int thickness,
                  int shadowType) {
  fe_BevelRect(context, drawable, x, y, width, height, thickness, shadowType, false);
}

// With four equal sides r comes back as the inset outline; with unequal sides it is left
// unchanged. Callers that use r afterwards see this difference.
void fe_PaintSolidFrame(ViewContext* context, fe_FrameRect* r, const fe_FrameWidths& w, unsigned long pixel) {
  if (!CanDraw(context)) return;
  XGCValues v;
  BlankValues(&v);
  v.foreground = pixel;
  if (w.left == w.top && w.top == w.right && w.right == w.bottom) {
    int bw = w.left;
    v.line_width = bw;
    GC gc = DrawableGC(context, GCForeground | GCLineWidth, &v);
    // X centres a wide line on its path, so the path moves in by half the width to keep the stroke
    // inside the frame. For a width of 4, a 100 by 50 rectangle at 0,0 becomes 96 by 46 at 2,2,
    // and the stroke reaches from 0 to 100 across.
    fe_FrameRect inset{r->x + bw / 2, r->y + bw / 2, r->width - bw, r->height - bw};
    XDrawRectangle(DisplayOf(context), context->feData->drawable->xDrawable, gc, inset.x, inset.y, inset.width,
                   inset.height);
    *r = inset;
    return;
  }
  GC gc = DrawableGC(context, GCForeground, &v);
  // The bands overlap in the corners, which does no harm because all four use one solid pixel.
  FillBand(context, gc, r->x, r->y, w.left, r->height);
  FillBand(context, gc, r->x, r->y, r->width, w.top);
  FillBand(context, gc, r->x + r->width - w.right, r->y, w.right, r->height);
  FillBand(context, gc, r->x, r->y + r->height - w.bottom, r->width, w.bottom);
}

void fe_PaintDoubleFrame(ViewContext* context, fe_FrameRect* r, const fe_FrameWidths& w, unsigned long pixel) {
  // Each line takes about a third of its side, rounded to the nearest pixel: 3 gives 1, and 5
  // gives 2, which leaves a gap of 1 between two lines of 2.
  fe_FrameWidths thin{(w.left + 1) / 3, (w.top + 1) / 3, (w.right + 1) / 3, (w.bottom + 1) / 3};
  fe_PaintSolidFrame(context, r, thin, pixel);
  int dl = w.left - thin.left, dt = w.top - thin.top, dr = w.right - thin.right, db = w.bottom - thin.bottom;
  r->x += dl;
  r->y += dt;
  r->width -= dl + dr;
  r->height -= dt + db;
  fe_PaintSolidFrame(context, r, thin, pixel);
}

// The two colours count only over the plain default background; otherwise BevelGCs supplies white
// and black.
void fe_PaintBevelFrame(ViewContext* context, const fe_FrameRect& r, const fe_FrameWidths& w, unsigned long topLeft,
                        unsigned long bottomRight) {
  if (!CanDraw(context)) return;
  FrontEndViewData* fe = context->feData;
  if (!PlainBackground(fe)) {
    // Over an image or a document colour every 3-D border is stippled.
    if (w.left == w.top && w.top == w.right && w.right == w.bottom)
      fe_BevelRect(context, fe->drawable, r.x, r.y, r.width, r.height, w.left, XmSHADOW_OUT);
    else {
      GC top, bottom;
      BevelGCs(context, false, &top, &bottom);
      int x = r.x, y = r.y, W = r.width, h = r.height, L = w.left, T = w.top, R = w.right, B = w.bottom;
      // An L-shaped polygon along the left and top sides, cut diagonally at its two ends. For a
      // 100 by 50 frame at 0,0 with left 4, top 2, right 6 and bottom 3 it runs 4,2; 4,47; 0,50;
      // 0,0; 100,0; 94,2.
      XPoint tl[6] = {{short(x + L), short(y + T)}, {short(x + L), short(y + h - B)}, {short(x), short(y + h)},
                      {short(x), short(y)},         {short(x + W), short(y)},         {short(x + W - R), short(y + T)}};
      // Shares the diagonals at bottom left and top right with the first polygon, so the two
      // colours meet there in a mitre.
      XPoint br[6] = {
          {short(x + W - R), short(y + h - B)}, {short(x + L), short(y + h - B)}, {short(x), short(y + h)},
          {short(x + W), short(y + h)},         {short(x + W), short(y)},         {short(x + W - R), short(y + T)}};
      // The L shape is not convex, so the Convex hint would be wrong here.
      XFillPolygon(DisplayOf(context), fe->drawable->xDrawable, top, tl, 6, Nonconvex, CoordModeOrigin);
      XFillPolygon(DisplayOf(context), fe->drawable->xDrawable, bottom, br, 6, Nonconvex, CoordModeOrigin);
    }
    return;
  }
  XGCValues v;
  BlankValues(&v);
  v.foreground = topLeft;
  GC top = DrawableGC(context, GCForeground, &v);
  BlankValues(&v);
  v.foreground = bottomRight;
  GC bottom = DrawableGC(context, GCForeground, &v);
  if (w.left == w.top && w.top == w.right && w.right == w.bottom) {
    // The shadow type stays XmSHADOW_OUT even for sunken frames; callers get that look by
    // exchanging the two colours.
    XmeDrawShadows(DisplayOf(context), fe->drawable->xDrawable, top, bottom, r.x, r.y, r.width, r.height, w.left,
                   XmSHADOW_OUT);
    return;
  }
  int x = r.x, y = r.y, W = r.width, h = r.height, L = w.left, T = w.top, R = w.right, B = w.bottom;
  XPoint tl[6] = {{short(x + L), short(y + T)}, {short(x + L), short(y + h - B)}, {short(x), short(y + h)},
                  {short(x), short(y)},         {short(x + W), short(y)},         {short(x + W - R), short(y + T)}};
  XPoint br[6] = {
      {short(x + W - R), short(y + h - B)}, {short(x + L), short(y + h - B)}, {short(x), short(y + h)},
      {short(x + W), short(y + h)},         {short(x + W), short(y)},         {short(x + W - R), short(y + T)}};
  XFillPolygon(DisplayOf(context), fe->drawable->xDrawable, top, tl, 6, Nonconvex, CoordModeOrigin);
  XFillPolygon(DisplayOf(context), fe->drawable->xDrawable, bottom, br, 6, Nonconvex, CoordModeOrigin);
}

// Styles 1 to 3 are solid, 4 double, 5 a groove, 6 a ridge, 7 sunken and 8 raised; any other value
// draws nothing. The rectangle is passed by value, so changes made by the solid and double
// painters do not reach the caller.
void fe_PaintTableBorder(ViewContext* context, fe_FrameRect rect, const fe_FrameWidths& w, int style, uint8_t red,
                         uint8_t green, uint8_t blue) {
  if (!CanDraw(context)) return;
  unsigned long pixel = fe_ContextPixelForRGB(context, red, green, blue);
  if (style >= 1 && style <= 3) {
    fe_PaintSolidFrame(context, &rect, w, pixel);
    return;
  }
  if (style == 4) {
    fe_PaintDoubleFrame(context, &rect, w, pixel);
    return;
  }
  if (style < 5 || style > 8) return;
  Widget top = reinterpret_cast<Widget>(context->feData->shell);
  Pixel fg, light, dark, select;
  // Motif derives all four colours from the border colour taken as a background; only light and
  // dark are used below.
  XmGetColors(XtScreen(top), fe_ColormapOfContext(context), pixel, &fg, &light, &dark, &select);
  if (style == 8) {
    fe_PaintBevelFrame(context, rect, w, light, dark);
  } else if (style == 7) {
    fe_PaintBevelFrame(context, rect, w, dark, light);
  } else {
    // Groove and ridge are two nested bevels, each half as wide as the side: 6 gives 3 outside and
    // 3 inside.
    fe_FrameWidths half{
        static_cast<int>(static_cast<unsigned>(w.left) >> 1), static_cast<int>(static_cast<unsigned>(w.top) >> 1),
        static_cast<int>(static_cast<unsigned>(w.right) >> 1), static_cast<int>(static_cast<unsigned>(w.bottom) >> 1)};
    bool groove = style == 5;
    fe_PaintBevelFrame(context, rect, half, groove ? dark : light, groove ? light : dark);
    fe_FrameRect inner{rect.x + half.left, rect.y + half.top, rect.width - half.left - half.right,
                       rect.height - half.top - half.bottom};
    // The colours are exchanged against the outer bevel. A groove is dark then light on its top
    // and left sides, so it looks cut in; a ridge is the reverse.
    fe_PaintBevelFrame(context, inner, half, groove ? light : dark, groove ? dark : light);
  }
}
