// IMG and IMAGE tags: the element's attributes and size, the request for its
// picture, and its place in the line or beside it. An image whose size is
// neither given nor known yet blocks layout until the image library reports
// it (loimgsize.cpp hands the size back and places the element).
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "image/imglib.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"
#include "net/neturlutil.h"

namespace {

int32_t Scale(int32_t value) { return value > 0 ? value : 1; }

char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

// A cleaned address made absolute against the base; null when empty.
char* AbsoluteParam(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, const char* name, const char* given) {
  char* text = Param(context, tag, name);
  if (!text) return nullptr;
  int32_t n = LO_CleanAddress(text, static_cast<int32_t>(strlen(text)));
  text[n] = 0;
  LO_PageState* page = state->page;
  const char* base = given ? given : page->baseAddress ? page->baseAddress : page->documentAddress;
  char* absolute = base ? NET_ResolveAgainstBase(base, text) : strdup(text);
  free(text);
  return absolute;
}

bool SameDocument(const char* a, const char* b) {
  if (!a || !b) return false;
  const char* ha = strchr(a, '#');
  const char* hb = strchr(b, '#');
  size_t na = ha ? static_cast<size_t>(ha - a) : strlen(a);
  size_t nb = hb ? static_cast<size_t>(hb - b) : strlen(b);
  return na == nb && strncmp(a, b, na) == 0;
}

// A copy of the attribute in the document's link colour.
LO_TextStyle* LinkColoured(LO_DocState* state, LO_TextStyle* style) {
  if (!style) return style;
  LO_TextStyle t = *style;
  t.feFont = nullptr;
  t.next = nullptr;
  memcpy(t.fgColor, state->colors[LO_COLOR_LINK], 3);
  LO_TextStyle* s = LO_InternTextStyle(state, &t);
  return s ? s : style;
}

// WIDTH and HEIGHT: a percentage of the room the state allows, else pixels.
int32_t ImageLength(ViewContext*, LO_DocState* state, char* text, bool horizontal, int32_t scale) {
  if (!text) return 0;
  bool percent = false;
  int32_t v = LO_ParseLength(text, &percent);
  free(text);
  if (v < 0) v = 0;
  if (!percent) return v * scale;
  if (horizontal) {
    if (!state->percentWidthOk) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(state->rightMargin - state->leftMargin) * v / 100);
  }
  if (!state->percentHeightOk) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(state->height) * v / 100);
}

// BORDER, HSPACE, VSPACE: at most 10,000 pixels, as for embeds and
// applets, so that an object's sizes add up without overflowing.
int32_t NonNegative(char* text) {
  if (!text) return -1;
  long v = strtol(text, nullptr, 10);
  free(text);
  return v < 0 ? 0 : v > 10000 ? 10000 : static_cast<int32_t>(v);
}

}  // namespace

LO_Item* LO_NewImageElement(ViewContext* context, LO_DocState* state, void* editorElement, LO_TextStyle* style) {
  LO_Item* e = LO_AllocElement(context, state, LO_IMAGE, editorElement, 0);
  if (!e) return nullptr;
  LO_ImageElement& im = e->image;
  im.style = style ? style : LO_DefaultTextStyle(state, context);
  im.alignment = 5;
  im.formId = -1;
  im.borderWidth = -1;
  im.ownsTexts = 1;
  return e;
}

void LO_PlaceImage(ViewContext* context, LO_DocState* state, LO_Item* e) {
  if (!e || e->type != LO_IMAGE) return;
  LO_ImageElement& im = e->image;
  if (im.any.width == 0) im.any.width = 50;
  if (im.any.height == 0) im.any.height = 50;
  int32_t border = im.borderWidth < 0 ? 0 : im.borderWidth;
  LO_PlaceObject(context, state, e, im.alignment, im.any.width, im.any.height, border, im.vSpace, im.hSpace);
  state->buildingKind = LO_IMAGE;
}

namespace {

// Steps shared by an image laid out in turn and one made early while its
// tag is held: the attributes, the insecure check, the layer and the
// request. Held, the border waits for the tag's turn (-1) and the
// element is not registered yet.
LO_Item* BuildImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, const char* base, bool held) {
  LO_PageState* page = state->page;
  int32_t sx = Scale(context->convertPixX), sy = Scale(context->convertPixY);
  LO_Item* e = LO_NewImageElement(context, state, tag->editorLink, LO_TopTextStyle(state));
  if (!e) return nullptr;
  LO_ImageElement& im = e->image;
  if (!held) {
    im.any.elementId = page->nextElementId++;
    im.any.x = state->x;
    im.any.y = state->y;
    im.anchor = state->activeAnchor;
    im.borderWidth = im.anchor ? 2 : 0;
    if (im.anchor) im.dataFlags |= LO_IMG_IN_LINK;
  } else {
    im.any.elementId = page->nextElementId++;  // the size the library reports finds it by this
  }

  if (char* ismap = Param(context, tag, "ismap")) {
    im.dataFlags |= LO_IMG_ISMAP;
    free(ismap);
  }
  if (char* usemap = Param(context, tag, "usemap")) {
    int32_t n = LO_CleanAddress(usemap, static_cast<int32_t>(strlen(usemap)));
    usemap[n] = 0;
    const char* against = usemap[0] == '#' ? page->documentAddress : page->baseAddress;
    char* absolute = against ? NET_ResolveAgainstBase(against, usemap) : nullptr;
    free(usemap);
    if (absolute && SameDocument(absolute, page->documentAddress)) {
      const char* hash = strrchr(absolute, '#');
      im.mapName = strdup(hash ? hash + 1 : absolute);
    }
    free(absolute);
    if (im.mapName) {
      im.borderWidth = 2;
      im.style = LinkColoured(state, im.style);
    }
  }

  bool floats = false;
  if (char* align = Param(context, tag, "align")) {
    im.alignment = LO_ParseImageAlign(align, &floats);
    free(align);
  }
  if (floats) im.layoutFlags |= LO_IMG_FLOATS;

  im.address = AbsoluteParam(context, state, tag, "src", base);
  im.lowAddress = AbsoluteParam(context, state, tag, "lowsrc", base);

  if (held)
    if (char* suppress = Param(context, tag, "suppress")) {
      im.suppress = strncasecmp(suppress, "true", 4) == 0 ? 1 : strncasecmp(suppress, "false", 5) == 0 ? 2 : 0;
      free(suppress);
    }
  if (char* alt = Param(context, tag, "alt")) {
    im.altLength = LO_StripControlWhitespace(alt, static_cast<int32_t>(strlen(alt)));
    alt[im.altLength] = 0;
    im.altText = alt;
  }

  im.any.width = ImageLength(context, state, Param(context, tag, "width"), true, sx);
  im.any.height = ImageLength(context, state, Param(context, tag, "height"), false, sy);
  int32_t border = NonNegative(Param(context, tag, "border"));
  if (border >= 0) im.borderWidth = border;
  if (im.borderWidth >= 0) im.borderWidth *= sx;
  int32_t vspace = NonNegative(Param(context, tag, "vspace"));
  im.vSpace = (vspace < 0 ? 0 : vspace) * sy;
  int32_t hspace = NonNegative(Param(context, tag, "hspace"));
  im.hSpace = (hspace < 0 ? (floats ? 3 : 0) : hspace) * sx;

  im.address = LO_SecureImageAddress(context, state, im.address);
  im.lowAddress = LO_SecureImageAddress(context, state, im.lowAddress);

  if (held) {
    // Listed now so the document frees it even if its tag never comes.
    if (page->lastImage) page->lastImage->image.nextImage = e;
    else page->firstImage = e;
    page->lastImage = e;
    im.dataFlags |= LO_IMG_LISTED;
  } else {
    LO_RegisterImage(context, state, tag, e);
  }
  if (context->compositor && page->bodyLayer) LO_MakeImageLayer(context, e, LO_ElementLayerOf(state));
  if (im.address || im.lowAddress)
    LO_RequestElementImage(context, static_cast<IMG_DisplayGroup*>(context->imageGroup), e, page->loadMethod);
  return e;
}

// Places an element whose size is known, or makes layout wait for it.
void PlaceOrWait(ViewContext* context, LO_DocState* state, LO_Item* e) {
  LO_PageState* page = state->page;
  LO_ImageElement& im = e->image;
  int32_t sx = Scale(context->convertPixX), sy = Scale(context->convertPixY);
  if ((im.any.width <= 0 || im.any.height <= 0) && page->relayoutDepth > 0) {
    // A cell laid out again cannot wait: the picture's size is the one an
    // earlier element of the same address learnt.
    for (LO_Item* k = page->firstImage; k; k = k->image.nextImage)
      if (k != e && k->image.address && im.address && strcmp(k->image.address, im.address) == 0 && k->any.width > 0 &&
          k->any.height > 0) {
        if (im.any.width <= 0) im.any.width = k->any.width;
        if (im.any.height <= 0) im.any.height = k->any.height;
      }
    if (im.any.width <= 0 || im.any.height <= 0) {
      int32_t w = 0, h = 0;
      if (im.request) IMG_GetTargetSize(im.request, &w, &h);
      if (im.any.width <= 0) im.any.width = w * sx;
      if (im.any.height <= 0) im.any.height = h * sy;
    }
  }
  if (im.any.width > 0 && im.any.height > 0) {
    LO_PlaceImage(context, state, e);
  } else if (page->relayoutDepth > 0) {
    LO_PlaceImage(context, state, e);  // the size comes with a later layout
  } else {
    page->blockingElement = e;
  }
}

}  // namespace

void LO_LayoutImageTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (tag->layoutLink) {
    LO_FinishHeldImage(context, state, tag);
    return;
  }
  if (LO_Item* e = BuildImage(context, state, tag, nullptr, false)) PlaceOrWait(context, state, e);
}

void LO_PrepareHeldImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, const char* base) {
  if (!tag || tag->isEnd || tag->layoutLink || (tag->type != P_IMAGE && tag->type != P_NEW_IMAGE)) return;
  // A script entity in the tag is only known at its turn.
  if (tag->text && strstr(tag->text, "&{")) return;
  LO_PageState* page = state->page;
  // A STYLE attribute waits for scripting at the tag's turn: no early
  // level for it.
  bool inlineStyle = tag->text && strcasestr(tag->text, "style");
  bool pushed = !inlineStyle && LO_PushTagStyle(context, state, tag) == 1;
  LO_Item* e = BuildImage(context, state, tag, base, true);
  if (pushed && page->styleStack) page->styleStack->Pop();
  tag->layoutLink = e;
}

void LO_FinishHeldImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  auto* e = static_cast<LO_Item*>(tag->layoutLink);
  tag->layoutLink = nullptr;
  if (!e || e->type != LO_IMAGE) return;
  LO_ImageElement& im = e->image;
  // It is in the document's list already; now it takes its index there.
  LO_RegisterImage(context, state, tag, e);
  // What the library reported while the tag was held reaches scripts now.
  if (!(im.dataFlags & LO_IMG_NO_EVENTS)) {
    int16_t st = im.status;
    int32_t event = st == 5 || st == 7 || st == 11 ? 1 : st == 10 ? 2 : (st >= 12 && st <= 15) || st == 17 ? 3 : 0;
    if (event) lk_PostImageEvent(context, e, event);
  }
  im.any.elementId = page->nextElementId++;
  im.any.x = state->x;
  im.any.y = state->y;
  im.anchor = state->activeAnchor;
  if (im.borderWidth < 0) im.borderWidth = (im.anchor || im.mapName ? 2 : 0) * Scale(context->convertPixX);
  im.style = LO_TopTextStyle(state);
  if (im.anchor) im.dataFlags |= LO_IMG_IN_LINK;
  if (im.mapName || im.anchor) im.style = LinkColoured(state, im.style);
  PlaceOrWait(context, state, e);
}
