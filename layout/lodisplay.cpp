// Element display: every laid-out element reaches the window through one
// dispatch, LO_DrawElement, which adds the origin for the call and takes it
// off again; the selected part of a text run is drawn with its colours
// exchanged. Only image painting divides by the context's scale.
#include "layout/lodisplay.h"

#include <utility>

#include "charset/csmbtext.h"
#include "history/ghist.h"
#include "image/imglib.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feconvert.h"

namespace {

constexpr int kLoc = 1;
constexpr uint16_t kShownInLayer = LO_ELE_SHOWN_IN_LAYER;
// The front end's kind for contexts that draw objects themselves.
constexpr uint32_t kObjectDrawingKind = 14;

// An unset or negative scale counts as 1, so the divisions in image painting cannot divide by
// zero.
int32_t Scale(int32_t v) { return v > 0 ? v : 1; }

void DrawText(ViewContext* context, LO_Item* e) {
  const ViewContextOps* ops = context->ops;
  LO_TextElement& t = e->text;
  if (context->compositor && t.style && (t.style->attrFlags & LO_ATTR_BLINK)) {
    // Blinking text lives in its own layer, which paints it.
    if (!(t.attrFlags & kShownInLayer)) {
      // The flag set below keeps a repaint from making a second layer for the same text.
      LO_MakeBlinkLayer(context, e, LYR_SearchName(context->compositor, "_BODY"));
      t.attrFlags |= kShownInLayer;
    }
    return;
  }
  if (!(t.attrFlags & LO_ELE_SELECTED)) {
    if (ops->drawText) ops->drawText(context, kLoc, e);
    return;
  }
  // The run is drawn in up to three inclusive byte ranges. With length 10 and selection 3 to 5
  // these are 0 to 2, 3 to 5 in exchanged colours, and 6 to 9; an empty first or last range is
  // skipped.
  int32_t s = 0, last = 0;
  LO_SelectedTextRange(e, &s, &last);
  int32_t length = t.textLength;
  if (s > 0 && ops->drawTextRange) ops->drawTextRange(context, kLoc, e, 0, s - 1);
  LO_TextStyle* own = t.style;
  LO_TextStyle swapped{};
  if (own) {
    LO_CopyTextStyle(own, &swapped);
    for (int i = 0; i < 3; ++i) std::swap(swapped.fgColor[i], swapped.bgColor[i]);
    // The front end's font is set on the copy explicitly, so the selected bytes are drawn in the
    // same font as their neighbours.
    swapped.feFont = own->feFont;
    t.style = &swapped;
  }
  if (ops->drawTextRange) ops->drawTextRange(context, kLoc, e, s, last);
  // swapped lives on this stack frame, so the element must have its own style back before the tail
  // is drawn and before the function returns.
  t.style = own;
  if (last < length - 1 && ops->drawTextRange) ops->drawTextRange(context, kLoc, e, last + 1, length - 1);
}

void DrawLineFeed(ViewContext* context, LO_Item* e) {
  if (!context->ops->drawLineFeed) return;
  LO_LineFeed& f = e->lineFeed;
  LO_TextStyle* own = f.style;
  LO_TextStyle swapped{};
  if ((f.attrFlags & LO_ELE_SELECTED) && own) {
    LO_CopyTextStyle(own, &swapped);
    for (int i = 0; i < 3; ++i) std::swap(swapped.fgColor[i], swapped.bgColor[i]);
    swapped.feFont = nullptr;
    f.style = &swapped;
  }
  context->ops->drawLineFeed(context, kLoc, e);
  // Restores the element's style in every case; when nothing was exchanged this changes nothing.
  f.style = own;
}

void Border(ViewContext* context, LO_ImageElement& im, int32_t x, int32_t y, int32_t w, int32_t h, int32_t b) {
  // A border of zero or less draws nothing. Without a style the border is black.
  if (b <= 0 || !context->ops->drawBorder) return;
  uint8_t rgb[3] = {0, 0, 0};
  if (im.style) {
    rgb[0] = im.style->fgColor[0];
    rgb[1] = im.style->fgColor[1];
    rgb[2] = im.style->fgColor[2];
  }
  context->ops->drawBorder(context, kLoc, x, y, w, h, b, rgb[0], rgb[1], rgb[2], 0);
}

// Text conversion prints the alternative text in place of any picture.
bool WrittenAsText(ViewContext* context, LO_ImageElement& im) {
  // ShowWhole and ShowPart return at once when this gives true, so text conversion draws neither
  // picture nor border.
  if (context->type != VC_TextConvert) return false;
  XLATE_TextImageWriter(context, kLoc, reinterpret_cast<LO_Item*>(&im));
  return true;
}

// left and top are the outer corner of the bordered box, so the picture starts b further in and
// the outer size is the picture plus 2 * b. Icons are placed in unscaled coordinates, while images
// have position and size divided by the scale.
void ShowWhole(ViewContext* context, LO_ImageElement& im, int32_t left, int32_t top) {
  if (WrittenAsText(context, im)) return;
  int32_t b = im.borderWidth, sx = Scale(context->convertPixX), sy = Scale(context->convertPixY);
  if (im.isIcon) {
    IMG_DisplayIcon(static_cast<IMG_DisplayGroup*>(context->imageGroup), im.iconNumber, left + b, top + b);
  } else if (im.request) {
    IMG_DisplayImage(im.request, (left + b) / sx, (top + b) / sy, 0, 0, im.any.width / sx, im.any.height / sy);
  }
  Border(context, im, left, top, im.any.width + 2 * b, im.any.height + 2 * b, b);
}

// px, py, pw and ph are the visible part of the bordered box. They are cut down to the picture
// itself, whose corner is (x0, y0), and the image library gets the offset into the picture and the
// size of the piece.
void ShowPart(ViewContext* context, LO_ImageElement& im, int32_t left, int32_t top, int32_t px, int32_t py, int32_t pw,
              int32_t ph) {
  if (WrittenAsText(context, im)) return;
  int32_t b = im.borderWidth, sx = Scale(context->convertPixX), sy = Scale(context->convertPixY);
  int32_t x0 = left + b, y0 = top + b;
  int32_t edgeX = px, w = pw, edgeY = py, h = ph;
  // Removes the left border from the visible part: with left 0, b 2, px 0 and pw 50, x0 is 2 and w
  // becomes 48.
  if (px < x0) {
    w = px + pw - x0;
    edgeX = x0;
  }
  // Cuts at the picture's right edge: with x0 2, width 100, edgeX 60 and w 44, the piece would
  // reach 104, so w becomes 42.
  if (edgeX + w > x0 + im.any.width) w = x0 + im.any.width - edgeX;
  if (py < y0) {
    h = py + ph - y0;
    edgeY = y0;
  }
  if (edgeY + h > y0 + im.any.height) h = y0 + im.any.height - edgeY;
  // When only border is visible, w or h drops below 1 and the picture is skipped. An icon is drawn
  // whole, since its call takes no partial area.
  if (w >= 1 && h >= 1) {
    if (im.isIcon) IMG_DisplayIcon(static_cast<IMG_DisplayGroup*>(context->imageGroup), im.iconNumber, x0, y0);
    else if (im.request)
      IMG_DisplayImage(im.request, x0 / sx, y0 / sy, (edgeX - x0) / sx, (edgeY - y0) / sy, w / sx, h / sy);
  }
  Border(context, im, px - b, py - b, pw + 2 * b, ph + 2 * b, b);
}

}  // namespace

// The element's position and the clip must share one frame: LO_DrawElement calls this after adding
// the origin to the element.
void LO_DrawImageDirect(ViewContext* context, LO_Item* e, int32_t cx, int32_t cy, int32_t cw, int32_t ch) {
  LO_ImageElement& im = e->image;
  int32_t b = im.borderWidth;
  int32_t left = im.any.x + im.any.xOffset, top = im.any.y + im.any.yOffset;
  int32_t right = left + im.any.width + 2 * b, bottom = top + im.any.height + 2 * b;
  if (right < cx || cx + cw < left || bottom < cy || cy + ch < top) return;
  // The visible part is the overlap of the clip and the bordered box.
  int32_t vx = cx > left ? cx : left;
  int32_t vw = (cx + cw < right ? cx + cw : right) - vx;
  int32_t vy = cy > top ? cy : top;
  int32_t vh = (cy + ch < bottom ? cy + ch : bottom) - vy;
  // Up to two missing units still count as whole: for a picture 100 wide without border, 98
  // visible units take ShowWhole and 97 take ShowPart.
  if (vw < im.any.width - 2 || vh < im.any.height - 2) ShowPart(context, im, left, top, vx, vy, vw, vh);
  else ShowWhole(context, im, left, top);
}

void LO_SelectedTextRange(LO_Item* e, int32_t* start, int32_t* end) {
  LO_TextElement& t = e->text;
  int32_t length = t.textLength;
  // A negative bound is an open one: the start then means byte 0 and the end means the last byte.
  int32_t s = t.selStart < 0 ? 0 : t.selStart;
  int32_t last = t.selEnd < 0 ? length - 1 : t.selEnd;
  int charset = t.style ? t.style->charset : 0;
  if ((charset & CS_MULTIBYTE) && t.text && length > 0) {
    // I18N_CharStartOf(text, n) is the start of the character that holds
    // byte n - 1.
    if (s > 0 && s < length) {
      // The start rounds down to the first byte of its character. For a two-byte character at
      // bytes 4 and 5, a start of 5 asks with 6 and becomes 4.
      int32_t first = I18N_CharStartOf(charset, t.text, s + 1);
      s = first < 0 ? 0 : first;
    }
    if (last >= 0 && last < length) {
      int32_t first = I18N_CharStartOf(charset, t.text, last + 1);
      if (first < 0) first = 0;
      // The end rounds up to the character's last byte: in the same example an end of 4 becomes 4
      // + 1 = 5. The limit below covers a character cut off by the end of the text.
      last = first + I18N_TrailByteCount(charset, static_cast<unsigned char>(t.text[first]));
      if (last > length - 1) last = length - 1;
    }
    // Open bounds are not written back, so they go on meaning the edge of the text.
    if (t.selStart >= 0) t.selStart = static_cast<int16_t>(s);
    if (t.selEnd >= 0) t.selEnd = static_cast<int16_t>(last);
  }
  *start = s;
  *end = last;
}

namespace {

// Layer-hosted elements are placed and shown once; the layer paints them
// afterwards.
void ShowInLayer(LYR_Layer* layer, uint16_t* flags, int32_t x, int32_t y) {
  // A missing layer leaves the flag clear, so a later draw can still show the element once it has
  // a layer.
  if (!layer || (*flags & kShownInLayer)) return;
  // The layer is placed before it is unhidden, so it does not appear at an earlier position.
  LYR_PlaceLayer(layer, x, y);
  LYR_SetHiddenFlag(layer, 0);
  *flags |= kShownInLayer;
}

// Gives a * b / c rounded to nearest for non-negative values, halves upward: 50 * 3 / 4 is (300 +
// 4) / 8 = 38. The 64-bit parameters keep the product of two 32-bit sizes from overflowing, and a
// zero divisor gives 0.
int32_t RoundedRatio(int64_t a, int64_t b, int64_t c) {
  return c ? static_cast<int32_t>((a * b * 2 + c) / (2 * c)) : 0;
}

// The image's layer shows the picture, so only the border is drawn here.
void DrawLayeredImage(ViewContext* context, LO_Item* e) {
  LO_ImageElement& im = e->image;
  LO_ShowImageLayer(context, e);
  int32_t b = im.borderWidth;
  if (b <= 0) return;
  int32_t width = im.any.width, height = im.any.height;
  if (context->type == kObjectDrawingKind && im.request) {
    // Such contexts frame the image at its natural size.
    int32_t w0 = 0, h0 = 0;
    IMG_GetTargetSize(im.request, &w0, &h0);
    // A missing natural dimension follows from the laid-out proportions: a natural width of 200
    // for an image laid out at 100 by 50 gives a height of 200 * 50 / 100 = 100.
    if (w0 > 0 && h0 <= 0 && width > 0) h0 = RoundedRatio(w0, height, width);
    else if (h0 > 0 && w0 <= 0 && height > 0) w0 = RoundedRatio(h0, width, height);
    // The natural size replaces the laid-out one only when both dimensions are known; the scale
    // turns it into layout units.
    if (w0 > 0 && h0 > 0) {
      width = w0 * Scale(context->convertPixX);
      height = h0 * Scale(context->convertPixY);
    }
  }
  int32_t savedW = im.any.width, savedH = im.any.height;
  im.any.width = width;
  im.any.height = height;
  Border(context, im, im.any.x + im.any.xOffset, im.any.y + im.any.yOffset, width + 2 * b, height + 2 * b, b);
  im.any.width = savedW;
  im.any.height = savedH;
}

void DrawCell(ViewContext* context, LO_Item* e) {
  bool documentColors = true;
  PREF_ReadBool("browser.use_document_colors", &documentColors);
  // The cell's backdrop layer is revealed only while document colours are allowed. The flag starts
  // as true, which is the value used if the read leaves it alone.
  if (documentColors && context->compositor && e->cell.backdropLayer) LYR_SetHiddenFlag(e->cell.backdropLayer, 0);
  if (context->ops->drawCell) context->ops->drawCell(context, kLoc, e);
}

void DrawSubDoc(ViewContext* context, LO_Item* e) {
  LO_SubDoc& sd = e->subdoc;
  if (!sd.state) return;
  if (context->ops->drawSubDoc) context->ops->drawSubDoc(context, kLoc, e);
  // LO_DrawElement has already added the outer origin to sd.any, so nested documents accumulate
  // their offsets. The origin must be set before LO_DrawRect draws the inner state.
  sd.state->originX = sd.any.x + sd.any.xOffset + sd.borderWidth;
  sd.state->originY = sd.any.y + sd.any.yOffset + sd.borderWidth;
  LO_Rect area{0, 0, sd.any.xOffset + sd.any.width, sd.any.yOffset + sd.any.height};
  LO_DrawRect(context, sd.state, &area);
}

}  // namespace

void LO_DrawElement(ViewContext* context, LO_Item* e, int32_t ox, int32_t oy, int32_t cx, int32_t cy, int32_t cw,
                    int32_t ch) {
  if (!context || !e || !context->ops) return;
  const ViewContextOps* ops = context->ops;
  int16_t type = e->type;
  LO_Rect box;
  // The bounds are read before the element is moved, which is why the origin is added to them by
  // hand.
  LO_ElementBounds(e, &box);
  int32_t left = box.left + ox, top = box.top + oy, right = box.right + ox, bottom = box.bottom + oy;
  bool container = type == LO_SUBDOC || type == LO_TABLE || type == LO_CELL || type == LO_JAVA;
  // An element that only touches the clip's edge is skipped. Containers go on regardless of their
  // own bounds; the contents of a cell are then tested one by one when LO_DrawCellContents calls
  // back here.
  if (!container && (top >= cy + ch || bottom <= cy || left >= cx + cw || right <= cx)) return;
  // Drawing slots and layer placement read the position from the element itself, so it is moved
  // for the duration of the call. Each case must leave by break: an early return would skip the
  // subtraction at the end and the element would drift with every repaint.
  e->any.x += ox;
  e->any.y += oy;
  LYR_Compositor* c = context->compositor;
  switch (type) {
    case LO_TEXT:
      if (e->text.text) DrawText(context, e);
      break;
    case LO_LINEFEED: DrawLineFeed(context, e); break;
    case LO_HRULE:
      if (ops->drawRule) ops->drawRule(context, kLoc, e);
      break;
    case LO_IMAGE:
      if (c && e->image.layer) DrawLayeredImage(context, e);
      else LO_DrawImageDirect(context, e, cx, cy, cw, ch);  // the clip is in the moved frame already
      break;
    case LO_BULLET:
      if (ops->drawBullet) ops->drawBullet(context, kLoc, e);
      break;
    case LO_FORM_ELE:
      // Without a compositor the front end draws the form element; with one, its layer is placed
      // and shown. Embeds and applets follow the same split.
      if (!c) {
        if (ops->drawFormElement) ops->drawFormElement(context, kLoc, e);
      } else {
        ShowInLayer(e->form.layer, &e->form.attrFlags, e->any.x + e->any.xOffset + e->form.hSpace,
                    e->any.y + e->any.yOffset + e->form.vSpace);
      }
      break;
    case LO_SUBDOC: DrawSubDoc(context, e); break;
    case LO_TABLE:
      if (ops->drawTable) ops->drawTable(context, kLoc, e);
      break;
    case LO_CELL:
      // A cell with a layer of its own is skipped here together with its contents.
      if (!e->cell.ownLayer) {
        DrawCell(context, e);
        // Children keep document positions, so they take the same origin.
        e->any.x -= ox;
        e->any.y -= oy;
        LO_DrawCellContents(context, e, ox, oy, cx, cy, cw, ch);
        e->any.x += ox;
        e->any.y += oy;
      }
      break;
    case LO_EMBED:
      if (!c) {
        if (ops->drawEmbed) ops->drawEmbed(context, kLoc, e);
      } else if (!(e->embed.attrFlags & LO_ELE_EMBED_HIDDEN)) {
        ShowInLayer(e->embed.layer, &e->embed.attrFlags, e->any.x + e->any.xOffset, e->any.y + e->any.yOffset);
      }
      break;
    case LO_EDGE:
      if (e->edge.visible && ops->drawEdge) ops->drawEdge(context, kLoc, e);
      break;
    case LO_JAVA:
      if (!c) {
        if (ops->drawJavaApp) ops->drawJavaApp(context, kLoc, e);
      } else {
        ShowInLayer(e->java.layer, &e->java.attrFlags, e->any.x + e->any.xOffset, e->any.y + e->any.yOffset);
      }
      break;
    default: break;  // placeholders and objects draw nothing
  }
  e->any.x -= ox;
  e->any.y -= oy;
}

// Nested cells recurse through LO_DrawElement, with the same origin and clip at every depth.
void LO_DrawCellContents(ViewContext* context, LO_Item* cell, int32_t ox, int32_t oy, int32_t cx, int32_t cy,
                         int32_t cw, int32_t ch) {
  if (!cell || cell->type != LO_CELL) return;
  for (LO_Item* e = cell->cell.cellList; e; e = e->any.next) LO_DrawElement(context, e, ox, oy, cx, cy, cw, ch);
  for (LO_Item* e = cell->cell.floatList; e; e = e->any.next) LO_DrawElement(context, e, ox, oy, cx, cy, cw, ch);
}

// Without a compositor the range is drawn at once; with one, its rectangle is only marked as
// damaged in the layer.
void LO_RefreshTextRange(ViewContext* context, LO_Item* e, LYR_Layer* layer) {
  if (!context || !e || e->type != LO_TEXT) return;
  int32_t s = 0, last = 0;
  LO_SelectedTextRange(e, &s, &last);
  LYR_Compositor* c = context->compositor;
  if (!c) {
    if (context->ops && context->ops->drawTextRange) context->ops->drawTextRange(context, kLoc, e, s, last);
    return;
  }
  if (!layer) layer = LYR_SearchName(c, "_BODY");
  if (!layer || !context->ops || !context->ops->getTextFrame) return;
  LYR_Rect frame{};
  context->ops->getTextFrame(context, e, s, last, &frame);
  // The frame is moved into the layer's coordinates: a left edge of 120 in a layer at offset 20
  // becomes 100.
  LYR_RectMove(&frame, -LYR_LayerOffsetX(layer), -LYR_LayerOffsetY(layer));
  LYR_DamageLayerRect(c, layer, &frame, 0);
}

namespace {

struct Recolor {
  ViewContext* context;
  LO_DocState* state;
  LYR_Layer* body;
};

bool SameColor(const uint8_t a[3], const uint8_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// self is the cell whose list is being walked. If that list contains the cell itself, the test
// against self keeps the recursion from never ending.
void RecolorList(Recolor& r, LO_Item* first, LO_Item* self) {
  for (LO_Item* e = first; e; e = e->any.next) {
    if (e->type == LO_CELL && e != self) {
      RecolorList(r, e->cell.cellList, e);
      RecolorList(r, e->cell.floatList, e);
      continue;
    }
    LO_TextStyle* style = LO_ElementTextStyle(e);
    LO_LinkRecord* anchor = LO_ElementAnchor(e);
    if (!style || !anchor || !(style->attrFlags & LO_ATTR_ANCHOR)) continue;
    const uint8_t* link = r.state->colors[LO_COLOR_LINK];
    const uint8_t* visited = r.state->colors[LO_COLOR_VISITED];
    // A colour the document set for the text stays.
    if (!SameColor(style->fgColor, link) && !SameColor(style->fgColor, visited)) continue;
    // Styles are interned and may be shared with other elements, so the colour is changed in a
    // copy and the element is given the interned result.
    LO_TextStyle copy;
    LO_CopyTextStyle(style, &copy);
    // A link counts as visited when it has an address and the history does not answer -1; a link
    // without an address takes the unvisited colour.
    const uint8_t* want = anchor->address && GH_VisitedState(anchor->address) != -1 ? visited : link;
    for (int i = 0; i < 3; ++i) copy.fgColor[i] = want[i];
    LO_TextStyle* interned = LO_InternTextStyle(r.state, &copy);
    // Getting the same style back means the colour was already right, so no repaint is needed. If
    // interning fails, the element keeps its old style.
    if (!interned || interned == style) continue;
    LO_SetElementTextStyle(e, interned);
    if (e->type != LO_TEXT && e->type != LO_IMAGE) continue;
    LYR_Layer* layer = anchor->layer ? static_cast<LYR_Layer*>(anchor->layer) : r.body;
    // As in LO_DrawElement, the state's origin is added only around the repaint and taken off
    // straight after.
    e->any.x += r.state->originX;
    e->any.y += r.state->originY;
    LO_RepaintElement(e, layer, 0);
    e->any.x -= r.state->originX;
    e->any.y -= r.state->originY;
  }
}

}  // namespace

void LO_RefreshLinkColors(ViewContext* context) {
  if (!context || !context->compositor) return;
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return;
  LO_PageState* page = state->page;
  Recolor r{context, state, page ? page->bodyLayer : nullptr};
  // lineCount is one more than the number of finished lines, so the index has a first element only
  // above 1. The line still being built hangs on lineHead and is walked separately.
  if (state->lineCount > 1) RecolorList(r, state->lineIndex[0], nullptr);
  RecolorList(r, state->lineHead, nullptr);
}
