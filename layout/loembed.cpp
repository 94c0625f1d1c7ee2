// SPACER and EMBED: room or a blank box placed like an image, and the
// elements plug-ins draw in. An embed's size comes from its attributes or
// the plug-in host; one still without a size is given 50 x 50 rather than
// holding layout up, since nothing would place it later.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/loscript.h"
#include "net/neturlutil.h"

namespace {

// Used when a tag has no ALIGN; otherwise the result of LO_ParseImageAlign replaces it.
constexpr int32_t kAlignBaseline = 5;

// Null means the attribute is missing. A string that comes back belongs to the caller, who must
// free it.
char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

// A scale of zero or less counts as 1, so multiplying by it never wipes out a size.
int32_t ScaleOf(int32_t v) { return v > 0 ? v : 1; }

// WIDTH or HEIGHT: pixels times the scale (at least 1), or a percentage of
// the room where percentages may be resolved (else whenPercentUnknown).
// Missing: -1.
int32_t Length(char* text, int32_t scale, int32_t room, bool percentOk, int32_t whenPercentUnknown) {
  if (!text) return -1;
  bool percent = false;
  int32_t v = LO_ParseLength(text, &percent);
  // The text is used up here, so callers pass Param's result straight in and must not free it
  // again.
  free(text);
  if (percent) {
    if (!percentOk) return whenPercentUnknown;
    // Multiplied in 64 bits because room times a large percentage can overflow 32. A room of 600
    // at 50% gives 300; 0% gives 1.
    int64_t r = static_cast<int64_t>(room) * v / 100;
    return static_cast<int32_t>(r < 1 ? 1 : r);
  }
  int64_t px = static_cast<int64_t>(v) * scale;
  // A given length ends up between 1 and 100000, so a negative result can only mean a missing
  // attribute. 40 at scale 2 gives 80; 0 gives 1.
  return static_cast<int32_t>(px < 1 ? 1 : px > 100000 ? 100000 : px);
}

}  // namespace

// ---- SPACER ----

void LO_BlockSpacer(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  int32_t align = kAlignBaseline;
  if (char* text = Param(context, tag, "align")) {
    bool floats = false;
    align = LO_ParseImageAlign(text, &floats);
    free(text);
  }
  int32_t sx = ScaleOf(context->convertPixX), sy = ScaleOf(context->convertPixY);
  // A percentage that can't be resolved yet comes back as 0, not -1, so it still counts as given
  // below and ends up 1 wide.
  int32_t w =
      Length(Param(context, tag, "width"), sx, state->rightMargin - state->leftMargin, state->percentWidthOk, 0);
  int32_t h = Length(Param(context, tag, "height"), sy, state->height, state->percentHeightOk, 0);
  // With neither side given nothing is placed. With one given, the other becomes 1: HEIGHT=30
  // alone makes a box 1 wide and 30 high, times the scale.
  if (w < 0 && h < 0) return;
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  // The null element means only room is taken: no layout element stands for the spacer.
  LO_PlaceObject(context, state, nullptr, align, w, h, 0, 0, 0);
  state->buildingKind = 0;
}

void LO_LayoutSpacer(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  // A missing or unrecognised TYPE stays horizontal.
  int kind = 0;  // 0 horizontal, 1 vertical, 2 block
  if (char* type = Param(context, tag, "type")) {
    if (strcasecmp(type, "line") == 0 || strcasecmp(type, "vert") == 0 || strcasecmp(type, "vertical") == 0) kind = 1;
    else if (strcasecmp(type, "block") == 0) kind = 2;
    free(type);
  }
  long size = 0;
  if (char* text = Param(context, tag, "size")) {
    size = strtol(text, nullptr, 10);
    free(text);
  }
  // Capped while still a long, so the casts to int32_t below lose nothing. Text that is no number
  // has already become 0.
  if (size > 100000) size = 100000;
  // Tested before the size check because a block takes WIDTH and HEIGHT and ignores SIZE; one
  // without SIZE must still be placed.
  if (kind == 2) {
    LO_BlockSpacer(context, state, tag);
    return;
  }
  if (size <= 0) return;
  if (kind == 0) {
    LO_AddBreakPoint(context, state);
    state->x += static_cast<int32_t>(size) * ScaleOf(context->convertPixX);
  } else {
    LO_SeparateBlock(context, state, 0, 1);
    state->y += static_cast<int32_t>(size) * ScaleOf(context->convertPixY);
  }
}

// ---- EMBED ----

void LO_PlaceEmbed(ViewContext* context, LO_DocState* state, LO_Item* e) {
  LO_EmbedElement& em = e->embed;
  bool hidden = em.attrFlags & LO_ELE_EMBED_HIDDEN;
  // A hidden embed keeps its zero size. For others arriving from LO_SetupEmbed, a side is 0 only
  // if the sizeEmbed hook left it so, and it gets 50 here.
  if (!hidden) {
    if (em.any.width == 0) em.any.width = 50;
    if (em.any.height == 0) em.any.height = 50;
  }
  LO_PlaceObject(context, state, e, em.alignment, em.any.width, em.any.height, em.borderWidth, em.vSpace, em.hSpace);
  state->buildingKind = LO_EMBED;
}

// Expects an element that already has its id, position and attribute arrays, as LO_LayoutEmbedTag
// prepares it. With isObject set, the address is read from DATA instead of SRC and HIDDEN is not
// looked at.
void LO_SetupEmbed(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Item* e, bool isObject,
                   bool objectFlag) {
  LO_PageState* page = state->page;
  LO_EmbedElement& em = e->embed;
  em.any.lineHeight = state->lineHeight;
  em.alignment = kAlignBaseline;
  em.borderWidth = em.vSpace = em.hSpace = 0;
  em.tag = nullptr;  // the dispatcher frees the tag after it
  if (objectFlag) em.attrFlags |= LO_ELE_EMBED_OBJECT;
  LO_ExpandEntitiesInValues(context, em.attributeValues, em.attributeCount, tag ? tag->line : 0);
  // The total grows on a first layout only, while the counter that numbers embeds moves on in both
  // cases. That number is the key to saved data and to the earlier element in the page's list.
  if (!state->relayout) ++page->embedTotal;
  em.embedNumber = page->embedCounter++;
  if (!isObject)
    if (char* hidden = Param(context, tag, "hidden")) {
      // HIDDEN hides unless its value is no, false or off, in either case of letters.
      if (strcasecmp(hidden, "no") != 0 && strcasecmp(hidden, "false") != 0 && strcasecmp(hidden, "off") != 0)
        em.attrFlags |= LO_ELE_EMBED_HIDDEN;
      free(hidden);
    }
  bool hidden = em.attrFlags & LO_ELE_EMBED_HIDDEN;
  if (char* align = Param(context, tag, "align")) {
    bool floats = false;
    em.alignment = LO_ParseImageAlign(align, &floats);
    if (floats) em.attrFlags |= LO_EMBED_FLOATS;
    free(align);
  }
  if (char* src = Param(context, tag, isObject ? "data" : "src")) {
    // Cleaning may shorten the address, so it is cut at the returned length before being resolved.
    int32_t n = LO_CleanAddress(src, static_cast<int32_t>(strlen(src)));
    src[n] = 0;
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    // Without any base the address is copied, since src itself is freed next.
    em.source = base ? NET_ResolveAgainstBase(base, src) : strdup(src);
    free(src);
  }
  int32_t sx = ScaleOf(context->convertPixX), sy = ScaleOf(context->convertPixY);
  int32_t width =
      Length(Param(context, tag, "width"), sx, state->rightMargin - state->leftMargin, state->percentWidthOk, 50);
  int32_t height = Length(Param(context, tag, "height"), sy, state->height, state->percentHeightOk, 50);
  bool hasWidth = width >= 0, hasHeight = height >= 0;
  if (int32_t styled = LO_StyleWidth(context, state); styled > 0) width = styled;
  if (int32_t styled = LO_StyleHeight(context, state); styled > 0) height = styled;
  if (!hasWidth) width = hasHeight ? height : 50;
  if (!hasHeight) height = hasWidth ? width : 50;
  em.any.width = width;
  em.any.height = height;
  if (char* v = Param(context, tag, "vspace")) {
    long n = strtol(v, nullptr, 10);
    // Clamped to 0..10000 before scaling: 5 at scale 2 gives 10, and -3 gives 0.
    em.vSpace = static_cast<int32_t>(n < 0 ? 0 : n > 10000 ? 10000 : n) * sy;
    free(v);
  }
  if (char* h = Param(context, tag, "hspace")) {
    long n = strtol(h, nullptr, 10);
    em.hSpace = static_cast<int32_t>(n < 0 ? 0 : n > 10000 ? 10000 : n) * sx;
    free(h);
  }
  if (void* saved = LO_SavedEmbedData(context, em.embedNumber)) em.savedData = saved;
  // An embed met again keeps its instance; only new ones wait for one.
  if (!state->relayout && !em.savedData) ++page->embedsStarting;
  // Laid out again, it takes the place (and script object) of the one its
  // first layout made under the same number: the page lists each once.
  LO_Item** at = nullptr;
  // Walks the links rather than the elements, so the head of the list and an inner entry are
  // replaced the same way. The element itself is skipped in case it is already listed.
  if (state->relayout)
    for (LO_Item** p = &page->embeds; *p && !at; p = &(*p)->embed.nextEmbed)
      if (*p != e && (*p)->embed.embedNumber == em.embedNumber) at = p;
  if (at) {
    LO_Item* old = *at;
    // The new element takes over the rest of the list and the script object; the old one's
    // pointers are cleared so that both never refer to the same ones.
    em.nextEmbed = old->embed.nextEmbed;
    em.scriptObject = old->embed.scriptObject;
    old->embed.scriptObject = nullptr;
    old->embed.nextEmbed = nullptr;
    *at = e;
  } else {
    // A new embed goes to the head, so the list runs from newest to oldest.
    em.nextEmbed = page->embeds;
    page->embeds = e;
  }
  if (context->compositor) em.layer = LO_MakeEmbedLayer(context, state, e);
  // The hook sees the size worked out from the attributes and may change it. A hidden embed is
  // zeroed only afterwards, so whatever the hook sets gives it no room.
  if (context->ops && context->ops->sizeEmbed) context->ops->sizeEmbed(context, e);
  if (hidden) em.any.width = em.any.height = 0;
  LO_PlaceEmbed(context, state, e);
}

// Takes one off the count LO_SetupEmbed raises for new embeds without saved data. It returns true
// once for each embed counted, and false when none is left or the page is unknown.
bool LO_TakeStartingEmbed(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || page->embedsStarting <= 0) return false;
  --page->embedsStarting;
  return true;
}

void LO_LayoutEmbedTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (context->type == 14) {  // a window that never shows plug-ins
    if (char* hidden = Param(context, tag, "hidden")) {
      free(hidden);
      return;
    }
  }
  LO_Item* e = LO_AllocElement(context, state, LO_EMBED, tag->editorLink, 0);
  if (!e) return;
  LO_PageState* page = state->page;
  // Id, position and attributes are filled in first because LO_SetupEmbed expands the attribute
  // values and places the element before it returns.
  e->any.elementId = page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  int charset = context->charset.docCharset & 0x7FF;
  e->embed.attributeCount = PARSE_AllAttributes(tag, &e->embed.attributeNames, &e->embed.attributeValues, charset);
  // A negative count becomes 0, so later code can use it as an array length.
  if (e->embed.attributeCount < 0) e->embed.attributeCount = 0;
  LO_SetupEmbed(context, state, tag, e, false, false);
}
