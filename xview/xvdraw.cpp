// Element drawing of the X view: text runs and their decorations, line
// feed marks, rules, bullets, image feedback, plain and 3-D borders and the
// table frames. Every routine draws into the view's current drawable with
// its origin and clip region, except the paragraph marks, which go straight
// to the drawing area's window. Elements wholly outside the visible area are
// culled before any X request.
#include "xview/xvdraw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "fonts/fbmodule.h"
#include "fonts/fbroker.h"
#include "layout/layout.h"
#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvfont.h"
#include "xview/xvint.h"

namespace {

// Most bytes handed to a font in one call. It must stay even, or a run of two-byte characters
// would be split in the middle of one.
constexpr int kChunk = 600;

Display* DisplayOf(ViewContext* c) { return XtDisplay(reinterpret_cast<Widget>(c->feData->shell)); }
Widget Area(ViewContext* c) { return reinterpret_cast<Widget>(c->feData->drawingArea); }

// The shell is required as well as the drawable because DisplayOf takes the display from it.
bool CanDraw(ViewContext* c) { return c && c->feData && c->feData->drawable && c->feData->shell; }

// Gives every field a fixed value, so those outside the mask do not carry stack contents into the
// GC cache.
void BlankValues(XGCValues* v) { memset(v, 0xff, sizeof *v); }

// For GCs that must respect the drawable's current clip region; callers fill only the fields named
// in the mask.
GC DrawableGC(ViewContext* c, unsigned long mask, XGCValues* v) {
  fe_Drawable* d = c->feData->drawable;
  return fe_LookupGCInCache(DisplayOf(c), d->xDrawable, mask, v, d->clipRegion);
}

// Document to drawable coordinates: x 100, offset 5, scroll 40 and origin 0 give 65.
int ViewX(ViewContext* c, const LO_Any& a) {
  return a.x + a.xOffset - c->feData->scrollX + c->feData->drawable->xOrigin;
}
int ViewY(ViewContext* c, const LO_Any& a) {
  return a.y + a.yOffset - c->feData->scrollY + c->feData->drawable->yOrigin;
}

// Skipped when it lies wholly right of, below, left of or above the view.
bool Culled(ViewContext* c, int x, int y, int width, int height) {
  FrontEndViewData* fe = c->feData;
  // Edges that just touch are kept: x equal to the visible width still draws, and so does a
  // 20-wide element at -20, while a 10-wide one there is culled.
  if (x > 0 && x > fe->visibleWidth) return true;
  if (y > 0 && y > fe->visibleHeight) return true;
  if (x + width < 0) return true;
  if (y + height < 0) return true;
  return false;
}

// The charset is left untouched when there is no style, so callers set it to 0 first.
fe_FontHandle* FontOf(ViewContext* c, LO_TextStyle* attr, int16_t* charset) {
  if (!attr) return nullptr;
  *charset = attr->charset;
  return fe_LoadFontFromFace(c, attr, charset, attr->fontFace, attr->size, attr->fontMask);
}

// Width, font ascent and descent of bytes [0, length) measured in chunks.
struct Extent {
  int width = 0, ascent = 0, descent = 0, lbearing = 0, rbearing = 0;
};
// Widths add up over the chunks, while the bearings keep the largest value seen. 1300 bytes are
// measured as 600, 600 and 100; a length of 0 makes no font call and returns zeros.
Extent Measure(fe_FontHandle* font, int charset, const char* text, int length) {
  Extent e;
  for (int at = 0; at < length; at += kChunk) {
    int n = std::min(kChunk, length - at);
    int ascent = 0, descent = 0;
    XCharStruct overall{};
    fe_HandleTextExtents(font, charset, text + at, n, &ascent, &descent, &overall);
    e.ascent = ascent;
    // Takes the deeper of the font's descent and the one these characters really have.
    e.descent = std::max(descent, static_cast<int>(overall.descent));
    e.width += overall.width;
    e.lbearing = std::max(e.lbearing, static_cast<int>(overall.lbearing));
    e.rbearing = std::max(e.rbearing, static_cast<int>(overall.rbearing));
  }
  return e;
}

void DrawString(ViewContext* c, fe_FontHandle* font, int charset, GC gc, GC background, int x, int y, const char* text,
                int length, bool fill) {
  Display* d = DisplayOf(c);
  Drawable to = c->feData->drawable->xDrawable;
  switch (font->type) {
    case FE_FONT_8BIT:
      if (fill) XDrawImageString(d, to, gc, x, y, text, length);
      else XDrawString(d, to, gc, x, y, text, length);
      break;
    case FE_FONT_16BIT: {
      // Lengths are in bytes everywhere else, but Xlib counts two-byte characters here: 10 bytes
      // are 5 characters.
      auto* wide = reinterpret_cast<const XChar2b*>(text);
      if (fill) XDrawImageString16(d, to, gc, x, y, wide, length / 2);
      else XDrawString16(d, to, gc, x, y, wide, length / 2);
      break;
    }
    case FE_FONT_COMPOSITE: {
      // The charset, not the font, picks the drawing functions. This is the only font type that
      // uses the separate background GC, and a kind without the wanted function draws nothing.
      const fe_FontKindOps* kind = fe_FontKindOf(charset);
      if (!kind) break;
      if (fill && kind->drawImageString) kind->drawImageString(d, to, font->font, gc, background, x, y, text, length);
      else if (!fill && kind->drawString) kind->drawString(d, to, font->font, gc, x, y, text, length);
      break;
    }
    case FE_FONT_BROKER: {
      // A rendering context for this display, drawable and GC, filling the
      // background for image strings.
      auto* renderable = static_cast<FB_Object*>(font->font);
      if (!fe_FontBroker || !renderable || !renderable->ops) break;
      // The order is fixed: display, drawable, GC, then 1 to fill the background or 0 to leave it.
      uintptr_t words[4] = {reinterpret_cast<uintptr_t>(d), static_cast<uintptr_t>(to), reinterpret_cast<uintptr_t>(gc),
                            fill ? 1u : 0u};
      FB_Object* rc = FB_NewRenderingContext(fe_FontBroker, 1, 0, words, 4);
      if (!rc) break;
      const auto* ops = static_cast<const FB_RenderableFontOps*>(renderable->ops);
      // The method is passed its own slot number, the offset of drawText in the table counted in
      // pointers. The rendering context lives for this one string and is released whether or not
      // anything was drawn.
      if (ops->drawText)
        ops->drawText(renderable, static_cast<int32_t>(offsetof(FB_RenderableFontOps, drawText) / sizeof(void*)), rc, x,
                      y, 0, text, length, nullptr);
      FB_Release(rc);
      break;
    }
    default: break;
  }
}

// Draws bytes [start, end) of a text element.
void PaintTextSpan(ViewContext* c, LO_TextElement* t, int start, int end) {
  if (!CanDraw(c)) return;
  FrontEndViewData* fe = c->feData;
  // The selection bounds are both inclusive while end is exclusive. With a selection of 3 to 7,
  // the span 3 to 8 counts as selected but 0 to 8 does not, so a partly selected span is drawn
  // plain.
  bool selected = (t->attrFlags & LO_ELE_SELECTED) && t->selStart <= start && end - 1 <= t->selEnd;
  fe_FontHandle* font = nullptr;
  GC gc = fe_TextAttrGC(c, t->style, &font, &selected, false);
  if (!gc || !font) return;
  int16_t charset = t->style->charset;
  int ascent = 0, descent = 0;
  fe_HandleAscentDescent(font, charset, &ascent, &descent);
  int x = ViewX(c, t->any);
  // Text is placed by its baseline, so the font's ascent is added to the top of the element.
  int baseline = t->any.y + t->any.yOffset + ascent - fe->scrollY + fe->drawable->yOrigin;
  if (t->textLength == 0 || !Area(c) || !XtWindow(Area(c))) return;
  if (x > 0 && x > fe->visibleWidth) return;
  // The offset and ascent appear on both sides and cancel out, so this really compares the top of
  // the line with the visible height. Text whose baseline is below the edge but whose top still
  // shows is drawn.
  if (baseline > 0 && baseline > t->any.yOffset + ascent + fe->visibleHeight) return;
  if (x + t->any.width < 0) return;
  if (baseline + t->any.lineHeight < 0) return;
  // Ends outside the text are pulled in before anything is measured or read: for 10 bytes, -2 to
  // 15 becomes 0 to 10.
  if (start < 0) start = 0;
  if (end > t->textLength) end = t->textLength;
  if (end - start > kChunk) end = start + kChunk;
  if (end <= start) return;
  // Moves right past the bytes before the span, so a partial redraw lands exactly where the full
  // text had them.
  if (start > 0) x += Measure(font, charset, t->text, start).width;
  // Selected text always paints its background, or the highlight would not show; the style's
  // noBackground counts only for unselected text.
  bool fill = selected || !t->style->noBackground;
  GC background = gc;
  // Composite fonts paint the background with a second GC whose foreground is the background
  // colour. If it cannot be had, the text GC stands in.
  if (fill && font->type == FE_FONT_COMPOSITE) {
    fe_FontHandle* ignored = nullptr;
    if (GC b = fe_TextAttrGC(c, t->style, &ignored, &selected, true)) background = b;
  }
  DrawString(c, font, charset, gc, background, x, baseline, t->text + start, end - start, fill);

  uint8_t flags = t->style->attrFlags;
  bool spelling = t->style->overlayFlags & 0x1;
  if (!(flags & (LO_ATTR_UNDERLINE | LO_ATTR_STRIKEOUT)) && !spelling) return;
  // A whole element uses the width from layout, so its lines match the laid-out box; a part has to
  // be measured.
  int length =
      start == 0 && end == t->textLength ? t->any.width : Measure(font, charset, t->text + start, end - start).width;
  // Keeps the line inside the element's line box. With line height 20, offset 2 and ascent 12 the
  // limit is 5, so a font asking for 7 gets 5.
  int offset = std::min(fe_UnderlineOffset(charset), t->any.lineHeight - t->any.yOffset - ascent - 1);
  Display* d = DisplayOf(c);
  Drawable to = fe->drawable->xDrawable;
  if (flags & LO_ATTR_UNDERLINE) XDrawLine(d, to, gc, x, baseline + offset, x + length, baseline + offset);
  // Drawn after the underline and at the same height, so the red line covers it.
  if (spelling) {
    XGCValues v;
    BlankValues(&v);
    v.foreground = fe_ContextPixelForRGB(c, 255, 0, 0);
    Widget top = reinterpret_cast<Widget>(fe->shell);
    GC red = fe_LookupGCInCache(d, XtWindow(top), GCForeground, &v, nullptr);
    XDrawLine(d, to, red, x, baseline + offset, x + length, baseline + offset);
  }
  if (flags & LO_ATTR_STRIKEOUT) {
    int y = baseline + fe_StrikeOffset(charset, font);
    // Thickness is an eighth of the ascent: 15 gives 1 and a plain line, 16 gives 2 and a filled
    // bar.
    if (ascent / 8 < 2) XDrawLine(d, to, gc, x, y, x + length, y);
    else XFillRectangle(d, to, gc, x, y, length, ascent / 8);
  }
}

}  // namespace

// Builds the GC for a text style and hands back the loaded font through font, which is null if
// loading failed but is not written when the context cannot draw or there is no style. The GC
// comes from the cache, so callers do not free it.
GC fe_TextAttrGC(ViewContext* context, LO_TextStyle* attr, fe_FontHandle** font, const bool* selected,
                 bool backgroundAsForeground) {
  if (!CanDraw(context) || !attr) return nullptr;
  int16_t charset = 0;
  fe_FontHandle* handle = FontOf(context, attr, &charset);
  if (font) *font = handle;
  if (!handle) return nullptr;
  FrontEndViewData* fe = context->feData;
  unsigned long fg = fe_ContextPixelForRGB(context, attr->fgColor[0], attr->fgColor[1], attr->fgColor[2]);
  unsigned long bg = fe_ContextPixelForRGB(context, attr->bgColor[0], attr->bgColor[1], attr->bgColor[2]);
  // Replaces both colours before the swap below, so the background GC of selected text gets the
  // selection background.
  if (selected && *selected) {
    fg = fe->selectionForeground;
    bg = fe->selectionBackground;
  }
  if (backgroundAsForeground) fg = bg;
  XGCValues v;
  BlankValues(&v);
  v.foreground = fg;
  v.background = bg;
  unsigned long mask = GCForeground | GCBackground;
  // Only these two types have a server font to put in the GC; the others are drawn from the
  // handle's own font.
  if ((handle->type == FE_FONT_8BIT || handle->type == FE_FONT_16BIT) && handle->font) {
    v.font = static_cast<XFontStruct*>(handle->font)->fid;
    mask |= GCFont;
  }
  return DrawableGC(context, mask, &v);
}

namespace {

int MeasureText(ViewContext* c, LO_Item* item, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  if (!m) return 0;
  m->width = 0;
  m->ascent = 14;
  m->descent = 3;
  m->leftBearing = m->rightBearing = 0;
  if (!item || !item->text.style) return 0;
  int16_t charset = 0;
  fe_FontHandle* font = FontOf(c, item->text.style, &charset);
  if (!font) return 0;
  Extent e = Measure(font, charset, item->text.text, item->text.textLength);
  if (item->text.textLength > 0) {
    m->ascent = static_cast<int16_t>(e.ascent);
    m->descent = static_cast<int16_t>(e.descent);
  }
  m->width = e.width;
  m->leftBearing = static_cast<int16_t>(e.lbearing);
  m->rightBearing = static_cast<int16_t>(e.rbearing);
  return 0;
}

void DrawText(ViewContext* c, int, LO_Item* item) {
  if (item) PaintTextSpan(c, &item->text, 0, item->text.textLength);
}

// Here last is inclusive, while PaintTextSpan wants an exclusive end, hence the added 1.
void DrawTextRange(ViewContext* c, int, LO_Item* item, int32_t first, int32_t last) {
  if (item) PaintTextSpan(c, &item->text, first, last + 1);
}

void GetTextFrame(ViewContext* c, LO_Item* item, int32_t first, int32_t last, void* out) {
  // The slot's rectangle is the compositor's: top, left, bottom, right.
  auto* r = static_cast<LYR_Rect*>(out);
  if (!item || !r) return;
  LO_TextElement& t = item->text;
  r->left = t.any.x + t.any.xOffset;
  r->top = t.any.y + t.any.yOffset;
  r->right = r->left;
  r->bottom = r->top;
  int16_t charset = 0;
  fe_FontHandle* font = FontOf(c, t.style, &charset);
  if (!font) return;  // no font: an empty frame at the element's corner
  // For 10 bytes of text, first 2 and last 4 measure bytes 0 and 1 for the left edge and then 3
  // bytes for the width.
  if (first < 0) first = 0;
  if (last >= t.textLength) last = t.textLength - 1;
  Extent before = Measure(font, charset, t.text, first);
  r->left += before.width;
  // A last before first gives a length of 0, and so a frame with no width at that position.
  Extent span = Measure(font, charset, t.text + first, std::max(0, static_cast<int>(last - first + 1)));
  r->right = r->left + span.width;
  // Taking the larger height covers both ends: at first 0 nothing precedes the span, and for an
  // empty span only the text before it has a height.
  r->bottom = r->top + std::max(before.ascent + before.descent, span.ascent + span.descent);
}

// Paragraph marks, LSB leftmost rows.
const unsigned char kMarkBits[] = {0x00, 0xBC, 0xFC, 0xE0, 0xE0, 0x72, 0x3E, 0x1E, 0x1E, 0x3E};
// One byte per row; the sizes in MarkBitmap and DrawLineFeed must agree with these tables.
const unsigned char kPilcrowBits[] = {0xFE, 0x4F, 0x4F, 0x4F, 0x4F, 0x4E, 0x48, 0x48,
                                      0x48, 0x48, 0x48, 0x48, 0x48, 0x48, 0x48};

// Keeps one bitmap of each kind between calls and makes it again when the display differs from the
// one it was made on.
Pixmap MarkBitmap(Display* d, Drawable on, bool pilcrow) {
  static Display* made[2] = {nullptr, nullptr};
  static Pixmap maps[2] = {None, None};
  int i = pilcrow ? 1 : 0;
  if (made[i] != d || !maps[i]) {
    if (maps[i] && made[i] == d) XFreePixmap(d, maps[i]);
    maps[i] = pilcrow ? XCreateBitmapFromData(d, on, reinterpret_cast<const char*>(kPilcrowBits), 8, 15)
                      : XCreateBitmapFromData(d, on, reinterpret_cast<const char*>(kMarkBits), 7, 10);
    made[i] = d;
  }
  return maps[i];
}

void DrawLineFeed(ViewContext* c, int, LO_Item* item) {
  if (!c || !c->feData || !item || !c->isEditor || !c->displayParagraphMarks) return;
  LO_LineFeed& lf = item->lineFeed;
  if (lf.breakKind == 0) return;
  // No mark follows an element whose editor offset is negative.
  if (lf.any.prev && lf.any.prev->any.editorOffset < 0) return;
  Widget area = Area(c);
  if (!area || !XtWindow(area) || !lf.style) return;
  bool pilcrow = lf.breakKind == 2;
  int w = pilcrow ? 8 : 7, h = pilcrow ? 15 : 10;
  Display* d = XtDisplay(area);
  Pixmap mark = MarkBitmap(d, XtWindow(area), pilcrow);
  // Unlike ViewX, this adds no drawable origin, because the target is the window itself.
  short x = static_cast<short>(lf.any.x + lf.any.xOffset - c->feData->scrollX);
  short y = static_cast<short>(lf.any.y + lf.any.yOffset - c->feData->scrollY);
  // A selected mark is drawn in the style's background colour.
  const uint8_t* rgb = (lf.attrFlags & LO_ELE_SELECTED) ? lf.style->bgColor : lf.style->fgColor;
  XGCValues v;
  BlankValues(&v);
  v.foreground = fe_ContextPixelForRGB(c, rgb[0], rgb[1], rgb[2]);
  v.graphics_exposures = False;
  // The mark serves as its own clip mask, moved to where it is drawn, so only its set bits are
  // painted and the background shows through the rest.
  v.clip_x_origin = x;
  v.clip_y_origin = y;
  v.clip_mask = mark;
  GC gc = fe_LookupGCInCache(
      d, XtWindow(area), GCForeground | GCGraphicsExposures | GCClipXOrigin | GCClipYOrigin | GCClipMask, &v, nullptr);
  // A line lower than the mark cuts off its bottom rows.
  XCopyPlane(d, mark, XtWindow(area), gc, 0, 0, w, std::min(h, static_cast<int>(lf.any.height)), x, y, 1);
}

void DrawRule(ViewContext* c, int, LO_Item* item) {
  if (!CanDraw(c) || !item) return;
  LO_HorizRule& r = item->rule;
  int x = ViewX(c, r.any), y = ViewY(c, r.any);
  if (Culled(c, x, y, r.any.width, r.any.lineHeight)) return;
  // Rules with a negative editor offset show only in an editor that displays paragraph marks.
  if (r.any.editorOffset < 0 && !(c->isEditor && c->displayParagraphMarks)) return;
  bool selected = r.attrFlags & 0x04;
  FrontEndViewData* fe = c->feData;
  if (r.attrFlags & 0x20) {
    // At least 2 high, which leaves one pixel each for the top and bottom shadow.
    fe_BevelRect(c, fe->drawable, x, y, r.any.width, std::max<int>(r.thickness, 2), 1, 7 /* shadow in */, selected);
    return;
  }
  Display* d = DisplayOf(c);
  Widget top = reinterpret_cast<Widget>(fe->shell);
  XGCValues v;
  BlankValues(&v);
  v.foreground = fe->defaultForeground;
  // The GC is made on the shell's window, so X accepts it for the drawable only while both have
  // the same depth.
  GC gc = fe_LookupGCInCache(d, XtWindow(top), GCForeground, &v, fe->drawable->clipRegion);
  XFillRectangle(d, fe->drawable->xDrawable, gc, x, y, r.any.width, r.any.height);
  if (selected) {
    BlankValues(&v);
    v.foreground = fe->defaultForeground;
    v.background = fe->selectionBackground;
    v.line_width = 1;
    v.line_style = LineDoubleDash;
    GC dash =
        fe_LookupGCInCache(d, XtWindow(top), GCForeground | GCBackground | GCLineWidth | GCLineStyle, &v, nullptr);
    // XDrawRectangle covers one pixel more than the size it is given, so 1 is taken off to stay
    // within the rule.
    XDrawRectangle(d, fe->drawable->xDrawable, dash, x, y, r.any.width - 1, r.any.height - 1);
  }
}

void DrawBullet(ViewContext* c, int, LO_Item* item) {
  if (!CanDraw(c) || !item) return;
  LO_Bullet& b = item->bullet;
  int x = ViewX(c, b.any), y = ViewY(c, b.any);
  if (Culled(c, x, y, b.any.width, b.any.height)) return;
  // Bullets keep their style colours even inside a selection. The GC call still loads the style's
  // font, so without a font no bullet is drawn.
  bool selected = false;
  GC gc = fe_TextAttrGC(c, b.style, nullptr, &selected, false);
  if (!gc) return;
  Display* d = DisplayOf(c);
  Drawable to = c->feData->drawable->xDrawable;
  int w = b.any.width, h = b.any.height;
  // Even sizes drop by one, 8 becoming 7, so the arcs have a centre pixel.
  int ow = w % 2 ? w : w - 1, oh = h % 2 ? h : h - 1;
  // X measures arcs in 64ths of a degree, so 360 * 64 is a full circle. Kind 1 is a disc, 7 a
  // ring, 8 an open box and 9 a bar 2 pixels wide at the left edge; other kinds draw nothing.
  switch (b.bulletKind) {
    case 1: XFillArc(d, to, gc, x, y, ow, oh, 0, 360 * 64); break;
    case 7: XDrawArc(d, to, gc, x, y, ow, oh, 0, 360 * 64); break;
    case 8: XDrawRectangle(d, to, gc, x, y, w, h); break;
    case 9: XFillRectangle(d, to, gc, x, y, 2, h); break;
    default: break;
  }
}

void DrawBorder(ViewContext* c, int, int32_t x, int32_t y, int32_t width, int32_t height, int32_t bw, uint8_t red,
                uint8_t green, uint8_t blue, int style) {
  if (!CanDraw(c) || bw <= 0) return;
  FrontEndViewData* fe = c->feData;
  XGCValues v;
  BlankValues(&v);
  v.function = GXcopy;
  v.foreground = fe_ContextPixelForRGB(c, red, green, blue);
  v.line_width = bw;
  GC gc = DrawableGC(c, GCFunction | GCForeground | GCLineWidth, &v);
  int vx = x - fe->scrollX + fe->drawable->xOrigin, vy = y - fe->scrollY + fe->drawable->yOrigin;
  // X centres a wide line on its path, so the path is moved in by half the width. A border of 4
  // around 100 runs from 2 to 98 and covers 0 to 100. Styles other than 0 and 2 draw nothing.
  if (style == 0)
    XDrawRectangle(DisplayOf(c), fe->drawable->xDrawable, gc, vx + bw / 2, vy + bw / 2, width - bw, height - bw);
  else if (style == 2) fe_BevelRect(c, fe->drawable, vx, vy, width, height, bw, 7 /* shadow in */);
}

void DrawFeedback(ViewContext* c, int, LO_Item* item) {
  if (!CanDraw(c) || !item || item->type != LO_IMAGE || !c->isEditor || !Area(c)) return;
  LO_ImageElement& im = item->image;
  // Only images with this layout flag get the dashed frame, and only in an editor.
  if (!(im.layoutFlags & 4)) return;
  FrontEndViewData* fe = c->feData;
  XGCValues v;
  BlankValues(&v);
  v.foreground = fe->defaultForeground;
  v.background = fe->selectionBackground;
  v.line_width = 1;
  v.line_style = LineDoubleDash;
  GC gc = DrawableGC(c, GCForeground | GCBackground | GCLineWidth | GCLineStyle, &v);
  // Encloses the image and its border on both sides: width 50 with border 2 gives 53, which X
  // draws as 54 pixels.
  XDrawRectangle(DisplayOf(c), fe->drawable->xDrawable, gc, ViewX(c, im.any), ViewY(c, im.any),
                 im.any.width + 2 * im.borderWidth - 1, im.any.height + 2 * im.borderWidth - 1);
}

}  // namespace

// The drawing routines here read an element's position afresh at each call, so they keep nothing
// that would need updating.
void FE_ImageElementRelocated(ViewContext*, LO_Item*) {}

// Slots the table in xvops.cpp takes from here.
int fe_MeasureTextSlot(ViewContext* c, LO_Item* item, void* out) { return MeasureText(c, item, out); }
// These wrappers only forward; they give the table functions it can link to, since the real ones
// are local to this source.
void fe_DrawTextSlot(ViewContext* c, int loc, LO_Item* item) { DrawText(c, loc, item); }
void fe_DrawTextRangeSlot(ViewContext* c, int loc, LO_Item* item, int32_t first, int32_t last) {
  DrawTextRange(c, loc, item, first, last);
}
// The untyped out must point to an LYR_Rect; for fe_MeasureTextSlot it must be an LO_TextMetrics.
void fe_GetTextFrameSlot(ViewContext* c, LO_Item* item, int32_t first, int32_t last, void* out) {
  GetTextFrame(c, item, first, last, out);
}
void fe_DrawLineFeedSlot(ViewContext* c, int loc, LO_Item* item) { DrawLineFeed(c, loc, item); }
void fe_DrawRuleSlot(ViewContext* c, int loc, LO_Item* item) { DrawRule(c, loc, item); }
void fe_DrawBulletSlot(ViewContext* c, int loc, LO_Item* item) { DrawBullet(c, loc, item); }
void fe_DrawBorderSlot(ViewContext* c, int loc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t bw, uint8_t r,
                       uint8_t g, uint8_t b, int style) {
  DrawBorder(c, loc, x, y, w, h, bw, r, g, b, style);
}
void fe_DrawFeedbackSlot(ViewContext* c, int loc, LO_Item* item) { DrawFeedback(c, loc, item); }
