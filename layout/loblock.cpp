// Positioned blocks: LAYER (out of the flow, placed against its parent
// block) and ILAYER (inflow, placed relative to where it stands). Each block
// has a record in the page's layer table, a block layer with a content layer
// painting its cell, and while open a state of its own that its tags flow
// into. Records live until the page goes; the table and the layer stack are
// the page's. Automatic clip edges follow the content, up through the
// ancestors; a block's box never leaves its record's bounds.
#include "layout/loblock.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>

#include "docscript/lkevent.h"
#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "layout/lodisplay.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/loscript.h"
#include "layout/loscriptlayer.h"
#include "layout/lyrcomp.h"
#include "layout/pa_parse.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"

// What a block needs while it is open. BeginBlock or ReopenBlock makes it and LO_EndBlock frees
// it, whereas the layer record lives on. A record with a null info is therefore a closed block, a
// test used throughout. It owns its strings; the layer, cell and states are borrowed pointers.
struct LO_BlockInfo {
  ViewContext* context;
  // Becomes null once LO_EndBlock has freed the state, so code that reaches the info must check
  // it.
  LO_DocState* state;      // the state the block's tags flow into
  LO_DocState* enclosing;  // the state the block stands in
  int32_t savedX, savedY;
  char* name;
  char* above;
  char* below;
  // Filled in when neither ABOVE nor BELOW was given; a value of 0 or more takes precedence in
  // PlaceAmongSiblings.
  int32_t zOrder;  // -1 when none
  // The MATCH value of the opening tag; if present, LO_EndLayerTag accepts just an end tag with
  // the same value.
  char* match;
  uint8_t inflow;
  int32_t clipMask;
  LYR_Layer* layer;
  LO_Item* cell;
  // Decides in LO_EndBlock how an inflow block joins the flow: up to one line it sits within the
  // current line, with more it ends that line.
  int32_t lines;  // lines the block's content has had
  char* source;   // the address the content is loaded from, or null
  // Set when source is merely the referrer of a script's reload, not the address of the content;
  // LO_BlockScriptOrigin then looks further out.
  uint8_t fromDocument;
  uint8_t reopened;  // a script's reload: the cell already stands in the page
};

namespace {

// Bounds for blocks without a limit. Clipping a box to them changes nothing, so GrowOne and
// LO_SetBlockBBox need no special case.
constexpr LYR_Rect kUnbounded{LYR_UNBOUNDED_MIN, LYR_UNBOUNDED_MIN, LYR_UNBOUNDED_MAX, LYR_UNBOUNDED_MAX};
constexpr int32_t kTableStep = 50;
constexpr uint32_t kEventLoad = 0x80000;
// A block's source is written into the document, cached on the way.
constexpr OutputFormat kSourceFormat = 87;

// The common form in which LAYER tags, styles and scripts hand their wishes to BeginBlock. The
// Given flags separate an absent value from a real 0. Strings are heap copies freed by the
// destructor, so BeginBlock duplicates what it keeps; the tag is borrowed.
struct BlockParams {
  bool leftGiven = false, topGiven = false, widthGiven = false, heightGiven = false;
  int32_t left = 0, top = 0, width = 0, height = 0;
  char* name = nullptr;
  char* id = nullptr;
  char* above = nullptr;
  char* below = nullptr;
  bool zGiven = false;
  int32_t z = 0;
  char* visibility = nullptr;
  char* bgColor = nullptr;
  char* backdrop = nullptr;
  bool clipGiven = false;
  LYR_Rect clip{0, 0, 0, 0};
  // One bit per edge, all four set: unless a clip says otherwise, each edge follows the content.
  int32_t clipMask = 15;
  char* overflow = nullptr;
  char* source = nullptr;
  PARSE_Tag* tag = nullptr;

  ~BlockParams() {
    for (char* s : {name, id, above, below, visibility, bgColor, backdrop, overflow, source}) free(s);
  }
};

// Limits to a billion either way, so two clamped values add up to at most 2,000,000,000, which
// still fits an int32_t.
int32_t Clamp(long long v) {
  if (v > 1000000000LL) return 1000000000;
  if (v < -1000000000LL) return -1000000000;
  return static_cast<int32_t>(v);
}

// An integer with an optional percent sign: scaled, or a share of room.
int32_t Length(const char* text, int32_t scale, int32_t room, bool percentOk) {
  if (!text) return 0;
  // Parsing stops at the first character that is no digit, so units are ignored. With scale 2,
  // "20" gives 40; with room 600, "50%" gives 600 * 50 / 100 = 300, unscaled because room is in
  // pixels already. A percentage where none is allowed gives 0.
  long long v = strtoll(text, nullptr, 10);
  v = Clamp(v);
  if (strchr(text, '%')) return percentOk ? Clamp(static_cast<long long>(room) * v / 100) : 0;
  return Clamp(v * (scale > 0 ? scale : 1));
}

bool Separator(char c) { return c == ',' || isspace(static_cast<unsigned char>(c)); }

char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

LO_PageState* PageOfContext(ViewContext* context) {
  return context ? LO_LookupPageState(context->documentId) : nullptr;
}

LO_LayerRecord* NewRecord() {
  auto* r = static_cast<LO_LayerRecord*>(calloc(1, sizeof(LO_LayerRecord)));
  if (r) {
    r->bounds = kUnbounded;
    r->clipMask = 15;
    r->documentWidth = r->documentHeight = 0;
  }
  return r;
}

// Makes id a valid index, in steps of 50: with capacity 50, id 120 leads to 150. New slots are set
// to null because lookups and LO_FreeLayerRecords take null as "no block". On failure the old
// table stays in use.
bool GrowTable(LO_PageState* page, int32_t id) {
  if (id < page->layerCapacity) return true;
  int32_t capacity = page->layerCapacity;
  while (capacity <= id) capacity += kTableStep;
  auto* grown = static_cast<LO_LayerRecord**>(
      realloc(page->layerRecords, sizeof(LO_LayerRecord*) * static_cast<size_t>(capacity)));
  if (!grown) return false;
  for (int32_t i = page->layerCapacity; i < capacity; ++i) grown[i] = nullptr;
  page->layerRecords = grown;
  page->layerCapacity = capacity;
  return true;
}

// The document's record (id 0), made the first time it is needed.
LO_LayerRecord* DocumentRecord(LO_PageState* page) {
  if (!page) return nullptr;
  if (page->layerCapacity > 0 && page->layerRecords[0]) return page->layerRecords[0];
  if (!GrowTable(page, 0)) return nullptr;
  LO_LayerRecord* r = NewRecord();
  if (!r) return nullptr;
  page->layerRecords[0] = r;
  // Makes the first block take id 1, since BeginBlock uses lastLayerId + 1 and id 0 is the
  // document's.
  if (page->lastLayerId < 0 || page->layerStack == nullptr) page->lastLayerId = 0;
  // Percentage heights of blocks directly in the document are taken from this height.
  if (page->head) r->declaredHeight = page->head->height;
  return r;
}

// The document's record does not hold its layer; that is the page's bodyLayer, which may be null.
LYR_Layer* LayerOfRecord(LO_PageState* page, LO_LayerRecord* r) {
  if (!r) return nullptr;
  return r->id == 0 ? page->bodyLayer : r->layer;
}

// Adds up the offsets from the layer to the root. ReadTagParams subtracts the sum to turn PAGEX
// into a LEFT: PAGEX 300 inside a layer standing at 120 becomes 180.
int32_t AbsoluteX(LYR_Layer* l) {
  int32_t x = 0;
  for (; l; l = LYR_ParentOf(l)) x += LYR_LayerXInParent(l);
  return x;
}
int32_t AbsoluteY(LYR_Layer* l) {
  int32_t y = 0;
  for (; l; l = LYR_ParentOf(l)) y += LYR_LayerYInParent(l);
  return y;
}

LO_LayerClient* ClientOf(LYR_Layer* l) { return static_cast<LO_LayerClient*>(LYR_OwnerData(l)); }

// Null for the document's layer, content layers and others that are no block, so callers use it as
// the test for a block as well. The kind is checked before the owner data is read as a client.
LO_LayerRecord* RecordOfBlockLayer(LYR_Layer* layer) {
  if (!layer || LO_LayerClientKind(layer) != LO_LAYER_BLOCK) return nullptr;
  return ClientOf(layer)->record;
}

void Damage(LYR_Layer* layer, const LYR_Rect& r) {
  if (LYR_Compositor* c = LYR_CompositorOf(layer)) LYR_DamageLayerRect(c, layer, &r, 0);
}

bool GrowOne(LO_LayerRecord* r, const LYR_Rect& rect);

// The block's box, in its parent's coordinates, reaches the parent: its
// automatic edges take it in (and so on up), or the document grows to it.
void ReachParent(LO_LayerRecord* r) {
  LYR_Rect box;
  LYR_FetchBox(r->layer, &box);
  LYR_RectMove(&box, LYR_LayerXInParent(r->layer), LYR_LayerYInParent(r->layer));
  LYR_Layer* parent = LYR_ParentOf(r->layer);
  // Climbs one level per call and stops at the first ancestor whose box did not change, since the
  // boxes further out cannot be affected then.
  if (LO_LayerRecord* up = parent ? RecordOfBlockLayer(parent) : nullptr) {
    if (GrowOne(up, box)) ReachParent(up);
    return;
  }
  LO_PageState* page = LO_PageStateOfLayer(r->layer);
  // Blocks directly in the body widen the page's block extent, which here only grows. It is stored
  // before LO_SetDocumentSize is called, because the call itself passes just the document's own
  // size.
  if (!page || !parent || parent != page->bodyLayer) return;
  if (box.right <= page->blocksRight && box.bottom <= page->blocksBottom) return;
  if (box.right > page->blocksRight) page->blocksRight = box.right;
  if (box.bottom > page->blocksBottom) page->blocksBottom = box.bottom;
  LO_SetDocumentSize(page->context, page->docWidth, page->docHeight);
}

// Lets the automatic edges of the block take in rect (block coordinates);
// true when the box changed.
bool GrowOne(LO_LayerRecord* r, const LYR_Rect& rect) {
  LYR_Rect box;
  LYR_FetchBox(r->layer, &box);
  LYR_Rect grown = box;
  // Edges move outward only, and fixed ones not at all. With an automatic right edge at 100, a
  // rect reaching 140 and bounds ending at 120, the edge goes to 120. The next call with the same
  // rect finds no change and returns false, which ends the climb in ReachParent.
  if ((r->clipMask & LO_CLIP_AUTO_LEFT) && rect.left < grown.left) grown.left = rect.left;
  if ((r->clipMask & LO_CLIP_AUTO_TOP) && rect.top < grown.top) grown.top = rect.top;
  if ((r->clipMask & LO_CLIP_AUTO_RIGHT) && rect.right > grown.right) grown.right = rect.right;
  if ((r->clipMask & LO_CLIP_AUTO_BOTTOM) && rect.bottom > grown.bottom) grown.bottom = rect.bottom;
  LYR_RectClip(&grown, &r->bounds, &grown);
  if (LYR_RectSame(&grown, &box)) return false;
  LYR_StoreBox(r->layer, &grown);
  return true;
}

void GrowClip(LO_LayerRecord* r, const LYR_Rect& rect) {
  if (r && r->layer && GrowOne(r, rect)) ReachParent(r);
}

void FreeInfo(LO_BlockInfo* info) {
  if (!info) return;
  free(info->name);
  free(info->above);
  free(info->below);
  free(info->match);
  free(info->source);
  free(info);
}

// Depth comes first, then the named sibling to stand above, then the one to stand below. A name
// not found among the parent's children falls through to the plain link at the end, so the layer
// is always linked.
void PlaceAmongSiblings(LYR_Layer* parent, LYR_Layer* layer, const LO_BlockInfo* info) {
  if (info->zOrder >= 0) {
    LYR_LinkChildByDepth(parent, layer, info->zOrder);
    return;
  }
  if (info->above)
    if (LYR_Layer* s = LYR_ChildNamed(parent, info->above)) {
      LYR_LinkChild(parent, layer, s, 1);
      return;
    }
  if (info->below)
    if (LYR_Layer* s = LYR_ChildNamed(parent, info->below)) {
      LYR_LinkChild(parent, layer, s, 0);
      return;
    }
  LYR_LinkChild(parent, layer, nullptr, 0);
}

// A block's origin relative to its parent block's: its place in the flow
// for inflow blocks, (0, 0) for the others.
void CreationOrigin(LYR_Layer* layer, int32_t* x, int32_t* y) {
  LO_LayerClient* c = LO_LayerClientKind(layer) == LO_LAYER_BLOCK ? ClientOf(layer) : nullptr;
  *x = c ? c->originX : 0;
  *y = c ? c->originY : 0;
}

// A usable name starts with neither a digit nor an underscore; null and empty strings are refused.
bool StartsName(const char* s) { return s && *s && !isdigit(static_cast<unsigned char>(*s)) && *s != '_'; }

// Opens a block and leaves it on top of both the layer stack and the state stack, so that the
// following tags flow into it. LO_EndBlock undoes this. Null means that nothing was opened; what
// had been allocated is freed, and callers must not close a block.
LO_LayerRecord* BeginBlock(ViewContext* context, LO_DocState* state, BlockParams& p, bool inflow) {
  LO_PageState* page = state->page;
  LO_LayerRecord* parent = LO_TopLayerRecord(page);
  if (!parent) {
    page->errorFlag = 1;
    return nullptr;
  }
  LYR_Layer* parentLayer = LayerOfRecord(page, parent);
  if (!parentLayer) return nullptr;
  // Comes before state->x and state->y are read below, since finishing pending text and closing a
  // line can move the flow position.
  LO_FlushPending(context, state);
  if (inflow && state->blockRecord && state->blockRecord->info && state->blockRecord->info->inflow)
    LO_CloseLine(context, state, 0, 0);

  LO_LayerRecord* r = NewRecord();
  auto* info = static_cast<LO_BlockInfo*>(calloc(1, sizeof(LO_BlockInfo)));
  if (!r || !info) {
    free(r);
    free(info);
    page->errorFlag = 1;
    return nullptr;
  }
  r->info = info;
  info->context = context;
  // LO_EndBlock puts the finished cell into this state, which must therefore outlive the block.
  info->enclosing = state;
  info->inflow = inflow;
  info->savedX = state->x;
  info->savedY = state->y;
  info->zOrder = -1;
  if (p.tag) info->match = Param(context, p.tag, "match");

  // The content's coordinates at the block layer's (0, 0).
  int32_t originX = inflow ? state->x : 0, originY = inflow ? state->y : 0;
  // The flow position relative to the parent's content. With state->x 40 and the parent's contentX
  // 10, relX is 30.
  int32_t relX = inflow ? originX - parent->contentX : 0, relY = inflow ? originY - parent->contentY : 0;
  // These go to LO_MoveBlock, which adds the layer's origin. An ILAYER defaults to 0, no shift
  // from its place in the flow; a LAYER has origin 0 and defaults to the flow position itself. In
  // the example above both end up at 30 in the parent.
  int32_t x = p.leftGiven ? p.left : inflow ? 0 : state->x - parent->contentX;
  int32_t y = p.topGiven ? p.top : inflow ? 0 : state->y - parent->contentY;
  // Without a WIDTH the block reaches to the right margin: margin 600 and LEFT 100 give 500. A
  // start beyond the margin gives 0 instead of a negative width.
  int32_t width = p.widthGiven ? p.width : state->rightMargin - (p.leftGiven ? p.left : state->x);
  if (width < 0) width = 0;

  LYR_Rect clip{0, 0, 0, 0};
  int32_t mask = 15;
  if (p.clipGiven) {
    clip = p.clip;
    mask = p.clipMask;
  } else if (p.widthGiven) {
    // A starting size, not a limit: the mask still has the right edge automatic, so wider content
    // moves it out.
    clip.right = width;
  }
  if (p.heightGiven) {
    // Kept as the base for percentage heights of blocks nested in this one.
    r->declaredHeight = p.height;
    if (mask & LO_CLIP_AUTO_BOTTOM) clip.bottom = p.height;
    // Any OVERFLOW other than "none" or "visible" turns width and height into hard bounds, which
    // the automatic edges cannot pass.
    if (p.overflow && strcasecmp(p.overflow, "none") != 0 && strcasecmp(p.overflow, "visible") != 0)
      r->bounds = LYR_Rect{0, 0, p.height, width};
  }
  // The ID serves as the name when NAME is absent; a NAME that is present but unusable is not
  // replaced by it.
  const char* name = StartsName(p.name) ? p.name : !p.name && StartsName(p.id) ? p.id : nullptr;
  if (name) info->name = strdup(name);
  // One wish counts: ABOVE before BELOW before Z-INDEX.
  if (p.above) info->above = strdup(p.above);
  else if (p.below) info->below = strdup(p.below);
  else if (p.zGiven) info->zOrder = p.z;
  // Compares three letters, so "hide" and "hidden" both count.
  bool hidden = p.visibility && strncasecmp(p.visibility, "hid", 3) == 0;
  bool inherits = !p.visibility || strcasecmp(p.visibility, "inherit") == 0;

  // The block's own state: out of the flow a fresh one of the block's width,
  // inflow one that goes on where the flow stands.
  int32_t height = p.heightGiven ? p.height : state->height;
  LO_DocState* s = LO_NewDocState(context, page, inflow ? state->width : width, height, 0, 0, state);
  LO_Item* cell = s ? LO_AllocElement(context, s, LO_CELL, nullptr, 0) : nullptr;
  if (!s || !cell) {
    if (s) LO_FreeDocState(context, s);
    FreeInfo(info);
    free(r);
    page->errorFlag = 1;
    return nullptr;
  }
  // Takes over settings from the surrounding state before the lines below replace what is
  // particular to a block.
  LO_InheritForSubdocRelayout(context, s, state);
  s->inPositionedBlock = 1;
  // Ties the state to its record; LO_AddBlockLine and LO_ElementLayerOf find the block this way.
  s->blockRecord = r;
  s->percentWidthOk = state->percentWidthOk;
  if (inflow) {
    // An inflow block goes on with the margins and position of the flow around it. The list stack
    // gets the same margins, as it keeps its own copy.
    s->leftInset = state->leftInset;
    s->rightInset = state->rightInset;
    s->leftMargin = state->leftMargin;
    s->rightMargin = state->rightMargin;
    s->x = s->runStartX = state->x;
    s->y = state->y;
    s->listStack->leftMargin = s->leftMargin;
    s->listStack->rightMargin = s->rightMargin;
  }
  info->state = s;
  cell->any.elementId = page->nextElementId++;
  cell->any.x = s->x;
  cell->any.y = s->y;
  info->cell = r->cell = cell;

  // The content layer comes first because the block layer is built around it. From then on freeing
  // the block layer's subtree covers both, which is why the content is freed by itself only when
  // the block layer failed.
  LYR_Layer* content = LO_NewBlockContentLayer(context, originX, originY, s, cell);
  LYR_Layer* layer = content ? LO_NewBlockLayer(context, info->name, relX, relY, 1, 1, content, nullptr,
                                                inflow ? LO_IgnoreLayerEvent : LO_LayerEventHandler, nullptr)
                             : nullptr;
  if (!layer) {
    if (content) LYR_FreeLayer(content);
    LO_FreeDocState(context, s);
    FreeInfo(info);
    free(r);
    page->errorFlag = 1;
    return nullptr;
  }
  cell->cell.ownLayer = layer;
  info->layer = r->layer = layer;
  ClientOf(layer)->record = r;
  // Records which content coordinates lie at the layer's (0, 0); CellBox and LO_AddBlockLine
  // subtract them to get from page positions to layer positions.
  r->contentX = originX;
  r->contentY = originY;
  // The content layer has no limit of its own, so what shows is decided by the block layer's box,
  // the one that GrowOne and LO_SetBlockBBox change.
  LYR_Rect everything = kUnbounded;
  LYR_StoreBox(content, &everything);
  LYR_SetHiddenFlag(content, 0);

  int32_t id = page->lastLayerId + 1;
  if (!GrowTable(page, id)) {
    LYR_FreeSubtree(layer);
    LO_FreeDocState(context, s);
    FreeInfo(info);
    free(r);
    page->errorFlag = 1;
    return nullptr;
  }
  if (LO_LayerRecord* old = page->layerRecords[id]) {
    // Laid out again: the new record takes over the old one's script object.
    r->scriptObject = old->scriptObject;
    // Cleared on the old record first, so that the object has one holder while the old content is
    // torn down.
    old->scriptObject = nullptr;
    LO_FreeLayerRecordContent(context, old);
    free(old);
  }
  // The record enters the table before scripting hears of it below, so a lookup by this id already
  // finds it.
  r->id = id;
  page->layerRecords[id] = r;
  page->lastLayerId = id;
  if (id > page->highestLayerId) page->highestLayerId = id;

  // Must precede ReachParent, which finds the parent through the layer tree.
  PlaceAmongSiblings(parentLayer, layer, info);
  // A second layout of the same tags reports nothing, since the block was reflected the first
  // time.
  if (!state->relayout) lk_ReflectObject(context, layer, p.tag, parent->id, id, LK_REFLECT_LAYER);
  bool painted = false;
  if (p.bgColor) {
    uint8_t rgb[3];
    if (LO_ParseColorString(p.bgColor, &rgb[0], &rgb[1], &rgb[2])) {
      LO_SetBlockBgColor(layer, rgb);
      painted = true;
    }
  }
  if (p.backdrop) {
    LO_SetBlockBackdropURL(layer, p.backdrop);
    painted = true;
  }
  // Set when there is neither a background colour nor a backdrop; a colour that cannot be parsed
  // counts as none.
  if (!painted) LYR_UpdateLayerFlags(layer, LYR_F_BUFFERED_PAINT, 1);

  // The mask is in place before the box is stored, and the layer is moved before ReachParent,
  // which reports the box at its final position to the parent.
  r->clipMask = info->clipMask = mask;
  LO_MoveBlock(layer, x, y);
  LO_SetBlockBBox(layer, &clip);
  ReachParent(r);
  LYR_SetHiddenFlag(layer, hidden ? 1 : 0);
  // A missing VISIBILITY means the same as "inherit": the layer has no visibility of its own.
  LYR_UpdateLayerFlags(layer, LYR_F_OWN_VISIBILITY, inherits ? 0 : 1);

  // Pushing is the last step, so an error further up never leaves a half-made block on the stack.
  r->below = page->layerStack;
  page->layerStack = r;
  ++page->openBlocks;
  LO_PushDocState(page, s);
  lk_PostCurrentLayer(context, id);
  return r;
}

// Fills p from a tag, with percentages resolved against the surrounding block or the document.
// Strings go to p, which frees them; numbers are converted at once and their text is freed here.
void ReadTagParams(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, BlockParams& p) {
  LO_PageState* page = state->page;
  int32_t sx = context->convertPixX > 0 ? context->convertPixX : 1;
  int32_t sy = context->convertPixY > 0 ? context->convertPixY : 1;
  LO_LayerRecord* parent = LO_TopLayerRecord(page);
  bool inside = parent && parent->id != 0;
  // Directly in the document a percentage is a share of the state's width; inside a block it is a
  // share of the space between the margins.
  int32_t roomX = inside ? state->rightMargin - state->leftMargin : state->width;
  int32_t roomY = parent ? parent->declaredHeight : 0;
  bool percentOk = state->percentWidthOk;
  LYR_Layer* current = LayerOfRecord(page, parent);
  if (char* v = Param(context, tag, "left")) {
    p.leftGiven = true;
    p.left = Length(v, sx, roomX, percentOk);
    free(v);
  } else if (char* px = Param(context, tag, "pagex")) {
    p.leftGiven = true;
    p.left = Clamp(static_cast<long long>(Length(px, sx, roomX, percentOk)) - AbsoluteX(current));
    free(px);
  }
  if (char* v = Param(context, tag, "top")) {
    p.topGiven = true;
    p.top = Length(v, sy, roomY, true);
    free(v);
  } else if (char* py = Param(context, tag, "pagey")) {
    p.topGiven = true;
    p.top = Clamp(static_cast<long long>(Length(py, sy, roomY, true)) - AbsoluteY(current));
    free(py);
  }
  if (char* v = Param(context, tag, "clip")) {
    p.clipGiven = LO_ParseBlockClip(v, sx, sy, roomX, roomY, &p.clip, &p.clipMask);
    free(v);
  }
  if (char* v = Param(context, tag, "width")) {
    p.widthGiven = true;
    p.width = Length(v, sx, roomX, percentOk);
    free(v);
  }
  if (char* v = Param(context, tag, "height")) {
    p.heightGiven = true;
    p.height = Length(v, sy, roomY, true);
    free(v);
  }
  p.overflow = Param(context, tag, "overflow");
  p.name = Param(context, tag, "name");
  p.id = Param(context, tag, "id");
  p.above = Param(context, tag, "above");
  p.below = Param(context, tag, "below");
  if (char* v = Param(context, tag, "z-index")) {
    p.zGiven = true;
    p.z = Clamp(strtoll(v, nullptr, 10));
    free(v);
  }
  p.visibility = Param(context, tag, "visibility");
  p.bgColor = Param(context, tag, "bgcolor");
  p.backdrop = LO_BackgroundURL(context, state, tag, 0);
  p.source = Param(context, tag, "src");
  p.tag = tag;
}

// Measures one line: the right edge is returned and the bottom stored. The walk ends at the line
// feed, which is included. An image at x 10, 100 wide with a border of 2, reaches 10 + 100 + 4 =
// 114.
int32_t LineRight(LO_Item* first, int32_t* bottom) {
  int32_t right = first ? first->any.x : 0;
  *bottom = first ? first->any.y : 0;
  for (LO_Item* e = first; e; e = e->any.next) {
    int32_t w = e->any.width, h = e->any.height;
    if (e->type == LO_IMAGE) {
      w += 2 * e->image.borderWidth;
      h += 2 * e->image.borderWidth;
    }
    if (e->any.x + e->any.xOffset + w > right) right = e->any.x + e->any.xOffset + w;
    int32_t b = e->any.y + e->any.yOffset + h;
    // A line feed's vertical offset is left out, so its bottom is counted from the line's top.
    if (e->type == LO_LINEFEED) b = e->any.y + e->any.height;
    if (b > *bottom) *bottom = b;
    if (e->type == LO_LINEFEED) break;
  }
  return right;
}

// The cell's box in the block layer's coordinates.
LYR_Rect CellBox(const LO_LayerRecord* r) {
  // Rectangles are in the order top, left, bottom, right. A cell at x 50, y 80, 200 wide and 30
  // high, with content origin (40, 80), gives top 0, left 10, bottom 30, right 210.
  const LO_Any& a = r->cell->any;
  return LYR_Rect{a.y - r->contentY, a.x - r->contentX, a.y - r->contentY + a.height, a.x - r->contentX + a.width};
}

// Enlarges the cell around the block's placed floats and hands it the list. Taking the list from
// the state keeps LO_FreeDocState from seeing elements that the cell now owns.
void TakeFloats(LO_LayerRecord* r, LO_DocState* s) {
  LO_Item* cell = r->cell;
  if (!s->floats) return;
  LO_Any& a = cell->any;
  int32_t right = a.x + a.width, bottom = a.y + a.height;
  for (LO_Item* f = s->floats; f; f = f->any.next) {
    // A negative y marks a float still waiting for its line; it has no place to measure yet but
    // stays in the list.
    if (f->any.y < 0) continue;
    LO_Rect b;
    LO_ElementBounds(f, &b);
    if (b.left < a.x) a.x = b.left;
    if (b.right > right) right = b.right;
    if (b.bottom > bottom) bottom = b.bottom;
  }
  // The right edge was fixed before a.x moved left, so the width covers both sides: a cell from 50
  // to 150 with a float starting at 20 becomes 130 wide.
  a.width = right - a.x;
  a.height = bottom - a.y;
  cell->cell.floatList = s->floats;
  s->floats = nullptr;
  r->documentWidth = a.width;
  r->documentHeight = a.height;
  LYR_Rect box = CellBox(r);
  GrowClip(r, box);
  Damage(r->layer, box);
}

// An out-of-flow block's cell joins its enclosing state's placed elements
// (behind the floats still waiting for their line, which are kept first).
void AddOutOfFlowCell(LO_DocState* state, LO_Item* cell) {
  // Holding the address of the link makes the empty list, the front and the middle one case.
  LO_Item** link = &state->floats;
  LO_Item* prev = nullptr;
  while (*link && (*link)->any.y < 0) {
    prev = *link;
    link = &(*link)->any.next;
  }
  cell->any.next = *link;
  cell->any.prev = prev;
  if (*link) (*link)->any.prev = cell;
  *link = cell;
}

}  // namespace

bool LO_ParseBlockClip(const char* text, int32_t scaleX, int32_t scaleY, int32_t roomX, int32_t roomY, LYR_Rect* clip,
                       int32_t* mask) {
  // Four values are left, top, right, bottom; two are width and height. Reading stops after four,
  // and a count other than two or four gives an empty clip with automatic edges and false.
  int32_t values[4] = {0, 0, 0, 0};
  int32_t bits = 0, count = 0;
  const char* s = text ? text : "";
  while (count < 4) {
    while (*s && Separator(*s)) ++s;
    if (!*s) break;
    bool x = count % 2 == 0;  // tokens 1 and 3 (from 1) are x lengths
    if (strncasecmp(s, "auto", 4) == 0) {
      values[count] = 0;
      // Each token shifts one bit in, so the last token ends up in bit 0. "10,20,300,auto" gives
      // mask 1, the bottom edge, and the clip top 20, left 10, bottom 0, right 300. For two tokens
      // the bits fall on right and bottom, matching the edges they set.
      bits = (bits << 1) | 1;
      s += 4;
    } else {
      values[count] = Length(s, x ? scaleX : scaleY, x ? roomX : roomY, true);
      bits <<= 1;
      while (*s && !Separator(*s)) ++s;
    }
    ++count;
  }
  if (count == 2) {
    *clip = LYR_Rect{0, 0, values[1], values[0]};
  } else if (count == 4) {
    *clip = LYR_Rect{values[1], values[0], values[3], values[2]};
  } else {
    *clip = LYR_Rect{0, 0, 0, 0};
    *mask = 15;
    return false;
  }
  *mask = bits;
  return true;
}

namespace {

// Blocks whose content is loading, by request: the document and the cell
// layout waits on. An entry whose page went finds no page of that id.
struct SourceLoad {
  int32_t documentId;
  LO_Item* cell;
};
std::map<URLRecord*, SourceLoad>& SourceLoads() {
  static std::map<URLRecord*, SourceLoad> loads;
  return loads;
}

// Loads being started, innermost last, with whether their exit ran yet.
std::vector<std::pair<URLRecord*, bool>>& Starting() {
  static std::vector<std::pair<URLRecord*, bool>> starting;
  return starting;
}

}  // namespace

// Starts a load and sees to it that the exit routine runs once even when the start fails with -1:
// some failures run it from inside the call, others not at all. The exit routine must call
// LO_NoteLoadExit for this to work.
int LO_BeginOwnLoad(URLRecord* url, int32_t format, ViewContext* context,
                    void (*exit)(URLRecord*, int32_t, ViewContext*)) {
  Starting().emplace_back(url, false);
  int status = NET_BeginURLLoad(url, format, context, exit);
  // Looked up afresh after the call, because loads started meanwhile may have moved the vector.
  // They have removed their own entries, so the last one is this load's again.
  bool exited = Starting().back().second;
  Starting().pop_back();
  if (status == -1 && !exited) exit(url, -1, context);
  return status;
}

// Finds nothing when the load ends later, after LO_BeginOwnLoad has returned, and then has no
// effect.
void LO_NoteLoadExit(URLRecord* url) {
  for (auto& [starting, exited] : Starting())
    if (starting == url) exited = true;
}

namespace {

// A load's exit routine owns its record: the network library hands it over
// and keeps none (but for a load handed over to another owner, status 4).
void ReleaseLoadRecord(URLRecord* url, int32_t status) {
  if (url && status != 4) NET_ReleaseURLRecord(url);
}

// Runs on success and failure alike, so a source that cannot be loaded does not hold up the page.
void SourceDone(URLRecord* url, int32_t status, ViewContext* context) {
  LO_NoteLoadExit(url);
  auto it = SourceLoads().find(url);
  if (it != SourceLoads().end()) {
    // Copied and erased before layout resumes, since the resumed tags can start further loads and
    // change the map.
    SourceLoad load = it->second;
    SourceLoads().erase(it);
    LO_PageState* page = LO_LookupPageState(load.documentId);
    // The context may show another document by now; its layout must not be resumed for this load.
    if (page && context && context->documentId == load.documentId) {
      page->insertion[0] = nullptr;
      // As for an OBJECT's DATA: a replay running goes on by itself.
      if (page->blockingElement == load.cell) {
        page->blockingElement = nullptr;
        LO_ResumeLayout(context, LO_CurrentDocState(page), page->head);
      }
    }
  }
  ReleaseLoadRecord(url, status);
}

// The referrer of a block's source: the nearest enclosing block that loads
// one, else the document.
const char* SourceReferrer(LO_PageState* page, LO_LayerRecord* r) {
  // Starts below r, as r's own source is the one being requested.
  for (LO_LayerRecord* b = r ? r->below : nullptr; b; b = b->below)
    if (b->info && b->info->source) return b->info->source;
  return page->documentAddress;
}

// Builds a tag as if the parser had read it. The caller owns the result, and the callers here
// check it for null.
PARSE_Tag* LayerTag(int type, bool end, const char* text) {
  PARSE_Tag t{};
  t.type = static_cast<PARSE_TagType>(type);
  t.isEnd = end ? 1 : 0;
  t.text = const_cast<char*>(text);
  t.textLength = static_cast<int32_t>(strlen(text));
  return PARSE_CopyTagRecord(&t);
}

// The block's content comes from its source: layout waits on the cell while
// the source's tags are written in front of the held ones, then the block
// closes and the tag's own content goes into a suppressed block.
void LoadBlockSource(ViewContext* context, LO_LayerRecord* r, PARSE_Tag* tag, const char* source) {
  LO_PageState* page = PageOfContext(context);
  LO_BlockInfo* info = r ? r->info : nullptr;
  if (!page || !info || !page->parser) return;
  const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
  char* absolute = base ? NET_ResolveAgainstBase(base, source) : strdup(source);
  URLRecord* url = absolute ? NET_AllocURLRecord(absolute, page->loadMethod) : nullptr;
  const char* referrer = SourceReferrer(page, r);
  if (url && referrer) url->referrer = strdup(referrer);
  char* newBase = absolute ? strdup(absolute) : nullptr;
  PARSE_Tag* close = LayerTag(tag->type, true, ">");
  PARSE_Tag* hide = LayerTag(tag->type, false, " suppress>");
  // Everything that can fail has been allocated by now, so on failure the page's tag list and base
  // address are still unchanged.
  if (!url || !newBase || !close || !hide || (referrer && !url->referrer)) {
    if (url) NET_ReleaseURLRecord(url);
    free(absolute);
    free(newBase);
    PARSE_FreeTagRecord(close);
    PARSE_FreeTagRecord(hide);
    page->errorFlag = 1;
    return;
  }
  // Ownership passes on: absolute now belongs to the info, and newBase to the page below.
  info->source = absolute;
  info->fromDocument = 0;
  // Layout waits on this cell until SourceDone clears it. SourceDone compares the same pointer
  // before resuming.
  page->blockingElement = info->cell;
  if (!page->pendingHead && !page->replaying) PARSE_HoldBusy(page->parser);
  // The list becomes end tag, suppressed LAYER, then the tags held before. The source's tags are
  // inserted at the head, so they are laid out inside the block before the end tag closes it.
  close->next = hide;
  hide->next = page->pendingHead;
  // pendingTail holds the address of the last next field; for an empty list that is now the one in
  // hide.
  if (!page->pendingHead) page->pendingTail = &hide->next;
  page->pendingHead = close;
  page->insertion[0] = &page->pendingHead;
  free(page->baseAddress);
  // Relative addresses in the source's content are resolved against the source, not the document.
  page->baseAddress = newBase;
  // Registered before the start, because the exit routine can run inside LO_BeginOwnLoad and must
  // find the entry.
  SourceLoads()[url] = SourceLoad{page->documentId, info->cell};
  LO_BeginOwnLoad(url, kSourceFormat, context, SourceDone);
}

}  // namespace

void LO_BeginLayerTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (!context || !context->compositor || !state->page->bodyLayer) return;
  BlockParams p;
  ReadTagParams(context, state, tag, p);
  LO_LayerRecord* r = BeginBlock(context, state, p, tag->type == P_ILAYER);
  // When existing tags are laid out again the source is not requested a second time.
  if (r && p.source && !state->relayout) LoadBlockSource(context, r, tag, p.source);
}

namespace {

// A style length in pixels, scaled.
int32_t StylePixels(STY_Level* level, const char* name, int32_t scale, bool* given) {
  char* text = level->GetText(name);
  *given = text != nullptr;
  if (!text) return 0;
  double v = strtod(text, nullptr);
  free(text);
  // The fraction is cut off before scaling: "12.7px" at scale 2 gives 24, not 25. Units are
  // ignored.
  return Clamp(static_cast<long long>(v) * (scale > 0 ? scale : 1));
}

// "clip": top, right, bottom, left (or width and height), optionally as
// rect(...); false for another count.
bool StyleClip(const char* text, int32_t sx, int32_t sy, LYR_Rect* clip) {
  const char* s = text;
  while (*s && isspace(static_cast<unsigned char>(*s))) ++s;
  if (strncasecmp(s, "rect(", 5) == 0) s += 5;
  int32_t v[4] = {0, 0, 0, 0};
  int count = 0;
  // Counts up to five so that a list too long is noticed and refused rather than cut to four.
  while (*s && count < 5) {
    while (*s && (Separator(*s) || *s == ')')) ++s;
    if (!*s) break;
    char* end = nullptr;
    double d = strtod(s, &end);
    if (end == s) {  // an unreadable value counts as 0
      while (*s && !Separator(*s) && *s != ')') ++s;
    } else {
      s = end;
      while (*s && !Separator(*s) && *s != ')') ++s;  // the unit
    }
    if (count < 4) v[count] = Clamp(static_cast<long long>(d));
    ++count;
  }
  if (count == 2) {
    *clip = LYR_Rect{0, 0, Clamp(static_cast<long long>(v[1]) * sy), Clamp(static_cast<long long>(v[0]) * sx)};
    return true;
  }
  if (count != 4) return false;
  *clip = LYR_Rect{Clamp(static_cast<long long>(v[0]) * sy), Clamp(static_cast<long long>(v[3]) * sx),
                   Clamp(static_cast<long long>(v[2]) * sy), Clamp(static_cast<long long>(v[1]) * sx)};
  return true;
}

}  // namespace

// Opens a block for an element whose style has a position: "absolute" acts like LAYER, "relative"
// like ILAYER. False means that the element is laid out as usual. Elements without an end tag are
// refused, as nothing would close the block.
bool LO_BeginStyledBlock(ViewContext* context, LO_DocState* state, STY_Level* level, PARSE_Tag* tag) {
  if (!context || !context->compositor || !state->page->bodyLayer || !level || !tag || tag->isEnd) return false;
  if (LO_TagHasNoEnd(tag->type)) return false;
  char* position = level->GetText("position");
  bool absolute = position && strcasecmp(position, "absolute") == 0;
  bool relative = position && strcasecmp(position, "relative") == 0;
  free(position);
  if (!absolute && !relative) return false;
  int32_t sx = context->convertPixX > 0 ? context->convertPixX : 1;
  int32_t sy = context->convertPixY > 0 ? context->convertPixY : 1;
  BlockParams p;
  p.name = Param(context, tag, "name");
  p.id = Param(context, tag, "id");
  p.left = StylePixels(level, "left", sx, &p.leftGiven);
  p.top = StylePixels(level, "top", sy, &p.topGiven);
  p.height = StylePixels(level, "height", sy, &p.heightGiven);
  if (char* clip = level->GetText("clip")) {
    p.clipGiven = StyleClip(clip, sx, sy, &p.clip);
    // A readable clip fixes all four edges; otherwise they follow the content.
    p.clipMask = p.clipGiven ? 0 : 15;
    free(clip);
  }
  if (char* z = level->GetText("zIndex")) {
    p.zGiven = true;
    p.z = Clamp(strtoll(z, nullptr, 10));
    free(z);
  }
  p.visibility = level->GetText("visibility");
  p.overflow = level->GetText("overflow");
  if (char* color = level->GetText("layerBackgroundColor")) {
    uint8_t rgb[3];
    if (LO_ParseStyleColor(color, &rgb[0], &rgb[1], &rgb[2])) {
      // Written as text because BeginBlock parses colours from tags: 255, 0, 128 becomes
      // "#ff0080", seven characters and the terminator, which just fill the buffer.
      char hex[8];
      snprintf(hex, sizeof hex, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
      p.bgColor = strdup(hex);
    }
    free(color);
  }
  if (char* image = level->GetText("layerBackgroundImage")) {
    if (strcasecmp(image, "none") != 0) {
      LO_UnwrapStyleURL(image);
      LO_PageState* page = state->page;
      const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
      p.backdrop = base ? NET_ResolveAgainstBase(base, image) : strdup(image);
    }
    free(image);
  }
  if (!BeginBlock(context, state, p, relative)) return false;
  // The element's end closes the block.
  level->SetText("POP_LAYER", "1", 0x7FFFFFFF);
  return true;
}

// Ignores end tags that have no block to close: the document's own record, a record no longer
// open, or a MATCH that differs or is absent when the block has one.
void LO_EndLayerTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_LayerRecord* r = LO_TopLayerRecord(state->page);
  if (!r || r->id == 0 || !r->info) return;
  if (r->info->match) {
    char* match = Param(context, tag, "match");
    bool same = match && strcmp(match, r->info->match) == 0;
    free(match);
    if (!same) return;
  }
  LO_EndBlock(context, state, true);
}

// Takes a finished line into the block's cell: the elements join its list, its box grows around
// them, and the layer's automatic edges follow.
void LO_AddBlockLine(ViewContext* context, LO_DocState* state, LO_Item* first) {
  LO_LayerRecord* r = state->blockRecord;
  if (!r || !r->info || !first) return;
  LO_BlockInfo* info = r->info;
  LO_Item* cell = r->cell;
  LO_Any& a = cell->any;
  if (!cell->cell.cellList) cell->cell.cellList = first;
  for (LO_Item* e = first; e; e = e->any.next) {
    // Moves along to the line feed, so the list's end is known for the next line.
    cell->cell.cellListEnd = e;
    if (e->type == LO_LINEFEED) break;
  }
  int32_t bottom = 0;
  int32_t right = LineRight(first, &bottom);
  if (first->any.x < a.x) {
    // The width grows by as much as x moves left, so the right edge stays: x 50 and width 100 with
    // a line starting at 30 become x 30 and width 120, still ending at 150.
    a.width += a.x - first->any.x;
    a.x = first->any.x;
  }
  if (right - a.x > a.width) a.width = right - a.x;
  if (bottom - a.y > a.height) a.height = bottom - a.y;
  ++info->lines;
  r->documentWidth = a.width;
  r->documentHeight = a.height;
  // Blocks filled by a script keep the box they have; their content does not move the edges here.
  if (!r->madeByScript) GrowClip(r, CellBox(r));
  LYR_Rect line{first->any.y - r->contentY, first->any.x - r->contentX, bottom - r->contentY, right - r->contentX};
  Damage(r->layer, line);
  (void)context;
}

namespace {
void FreeHeldTags(LO_PageState* page) {
  for (PARSE_Tag* t = page->pendingHead; t;) {
    PARSE_Tag* next = t->next;
    PARSE_FreeTagRecord(t);
    t = next;
  }
  page->pendingHead = nullptr;
  // An empty list has its tail at its own head. The insertion points are cleared as well, because
  // they may point into tags just freed.
  page->pendingTail = &page->pendingHead;
  for (auto& at : page->insertion) at = nullptr;
}
}  // namespace

// Closes the innermost block: finishes its state, puts its cell into the surroundings, pops the
// stacks and frees the info. It returns without doing anything for the document's record or while
// an inner state is still current, so callers test r->info or the stack to see whether it closed.
void LO_EndBlock(ViewContext* context, LO_DocState* state, bool notify) {
  LO_PageState* page = state->page;
  LO_LayerRecord* r = LO_TopLayerRecord(page);
  if (!context || !context->compositor || !r || r->id == 0 || !r->info) return;
  LO_BlockInfo* info = r->info;
  LO_DocState* s = info->state;
  // Tags of a table or cell still open inside the block keep it open.
  if (LO_CurrentDocState(page) != s) return;
  // The last line must reach the cell, through the block's record, before the floats are added and
  // the state goes.
  LO_FlushDocState(context, s);
  TakeFloats(r, s);
  LO_PopDocState(page, s);
  LO_DocState* enclosing = info->enclosing;
  LO_Item* cell = r->cell;
  // The elements are the cell's now; the state goes with its lists.
  s->lineHead = s->lineTail = s->previousLineEnd = nullptr;
  LO_FreeDocState(context, s);
  info->state = nullptr;

  if (info->inflow) {
    // The block takes its place in the flow: the line it stands on is at
    // least as tall as the block, and content longer than a line ends it.
    LYR_Rect box;
    LYR_FetchBox(r->layer, &box);
    // For a block whose content starts at y 100, shifted by TOP 10 and with a box 50 high, this is
    // 160. With the line at y 100 the line height becomes at least 60.
    int32_t below = r->contentY + LO_BlockTop(r->layer) + box.bottom;
    cell->any.y = r->contentY;
    int32_t needed = below - enclosing->y;
    if (needed > enclosing->lineHeight) enclosing->lineHeight = needed;
    if (info->lines <= 1) {
      // The flow moves on by the part of the cell that lies beyond the current x; a cell that ends
      // further left moves it not at all.
      int32_t w = cell->any.x + cell->any.width - enclosing->x;
      cell->any.xOffset = 0;
      cell->any.yOffset = 0;
      LO_AppendToLine(context, enclosing, cell, 0);
      if (w > 0) enclosing->x += w;
      enclosing->lineIsEmpty = 0;
      int32_t extent = enclosing->x + enclosing->rightInset;
      if (extent > enclosing->maxContentWidth) enclosing->maxContentWidth = extent;
    } else {
      LO_AppendToLine(context, enclosing, cell, 0);
      enclosing->lineIsEmpty = 0;
      int32_t extent = cell->any.x + cell->any.width + enclosing->rightInset;
      if (extent > enclosing->maxContentWidth) enclosing->maxContentWidth = extent;
      // Content of several lines has no sensible end on the current line, so the flow goes on
      // below the block.
      LO_LineBreakOp(context, enclosing, 0, 0);
    }
  } else if (!info->reopened) {
    // A new number, so the cell counts after the elements inside it. A reopened block skips this
    // branch, since its cell is already in the page's list and would be linked twice.
    cell->any.elementId = page->nextElementId++;
    AddOutOfFlowCell(enclosing, cell);
  }
  // The stack is popped before scripting is told the current layer, so LO_CurrentLayerId already
  // answers with the outer block.
  page->layerStack = r->below;
  r->below = nullptr;
  --page->openBlocks;
  lk_PostCurrentLayer(context, LO_CurrentLayerId(page));
  if (r->madeByScript) {
    // A script's content ends its own load; a page still loading finishes
    // by itself later.
    if (info->reopened && page->finished && page->head && !page->parser) {
      // What is left of the written content must not be laid out after the block has closed;
      // completing the document starts from an empty list.
      FreeHeldTags(page);
      page->finished = 0;
      LO_CompleteDocument(context, page->head, kEventLoad);
    }
    LYR_Rect box;
    LYR_FetchBox(r->layer, &box);
    if (LYR_Compositor* c = context->compositor) LYR_DamageLayerRect(c, r->layer, &box, 1);
  }
  // A block of a document rebuilt for a resize loads nothing new; once its
  // tags are laid out, what scripts did to it comes back.
  if (notify) lk_PostDocumentEvent(context, kEventLoad, nullptr, nullptr, r->id, page->rebuild ? 1 : 0);
  if (page->rebuild && !r->madeByScript && !info->reopened) LO_AskLayerAttributes(context, r->id);
  // Detached before it is freed. LO_EndBlockOfState takes the null info as the sign that the block
  // closed.
  r->info = nullptr;
  FreeInfo(info);
}

void LO_EndOpenBlocks(ViewContext* context, LO_PageState* page) {
  while (LO_InsideBlock(page)) {
    LO_LayerRecord* r = LO_TopLayerRecord(page);
    LO_DocState* s = r->info ? r->info->state : nullptr;
    // The same condition under which LO_EndBlock refuses. Without the break, a block with a table
    // still open inside would keep the loop going for ever.
    if (!s || LO_CurrentDocState(page) != s) break;
    LO_EndBlock(context, s, true);
  }
}

// Closes the block without a load event, provided the state belongs to the innermost block and is
// current. The result tells whether it really closed.
bool LO_EndBlockOfState(ViewContext* context, LO_DocState* state) {
  LO_LayerRecord* r = LO_TopLayerRecord(state->page);
  if (!r || !r->info || r->info->state != state || LO_CurrentDocState(state->page) != state) return false;
  LO_EndBlock(context, state, false);
  return r->info == nullptr;
}

// Empties a record but leaves the record itself to the caller. It can be called on a closed block,
// an open one or one already emptied.
void LO_FreeLayerRecordContent(ViewContext* context, LO_LayerRecord* r, bool readForms) {
  if (!r) return;
  if (r->info) {
    if (LO_DocState* s = r->info->state) {
      // Taken off the page's state stack before it is freed, so that the page is not left with a
      // dangling current state.
      if (s->page) LO_PopDocState(s->page, s);
      LO_FreeDocState(context, s);
    }
    FreeInfo(r->info);
    r->info = nullptr;
  }
  // Form values are read before the layer goes, so that they can be given back to the block when
  // it is laid out again.
  if (readForms && r->id != 0 && context) LO_CollectLayerFormValues(context, r->id, 1);
  // Id 0 is left out because the body's layer belongs to the page. Unlinking comes first, so the
  // parent keeps no pointer to freed layers.
  if (r->layer && r->id != 0) {
    LO_AcquireLayoutLock();
    if (LYR_Layer* parent = LYR_ParentOf(r->layer)) LYR_UnlinkChild(parent, r->layer);
    LYR_FreeSubtree(r->layer);
    LO_ReleaseLayoutLock();
    r->layer = nullptr;
  }
  // Scripting owns the object and lets it go with the document.
  r->scriptObject = nullptr;
}

void LO_FreeLayerRecords(LO_PageState* page) {
  if (!page) return;
  // Layers that are still in the compositor's tree go with it.
  bool layersLive = page->bodyLayer != nullptr;
  // Goes from the highest id down. A nested block opens after the one around it and has a higher
  // id, so its layer is freed before the outer subtree that contains it.
  for (int32_t i = page->layerCapacity - 1; i >= 0; --i) {
    LO_LayerRecord* r = page->layerRecords[i];
    if (!r) continue;
    if (!layersLive) r->layer = nullptr;
    // The page freed the states of blocks still open with its own.
    if (r->info) r->info->state = nullptr;
    LO_FreeLayerRecordContent(page->context, r, false);
    free(r);
  }
  free(page->layerRecords);
  page->layerRecords = nullptr;
  page->layerCapacity = 0;
  page->layerStack = nullptr;
  page->openBlocks = 0;
}

// The innermost open block, or the document's record when there is none. Null is possible when
// that record cannot be allocated.
LO_LayerRecord* LO_TopLayerRecord(LO_PageState* page) {
  if (!page) return nullptr;
  return page->layerStack ? page->layerStack : DocumentRecord(page);
}

// Numbers images, links and named anchors separately for each layer, returning the current count
// and then raising it. With no block open the page's counters serve, and layerId is 0.
int32_t LO_NextLayerIndex(LO_PageState* page, int kind, int32_t* layerId) {
  LO_LayerRecord* r = page->layerStack;
  if (layerId) *layerId = r ? r->id : 0;
  if (!r) {
    switch (kind) {
      case 0: return page->imageCount++;
      case 1: return page->linkCount;  // the page's array position
      default: return page->namedAnchorCount++;
    }
  }
  switch (kind) {
    case 0: return r->imageCount++;
    case 1: return r->linkCount++;
    default: return r->namedAnchorCount++;
  }
}

bool LO_InsideBlock(LO_PageState* page) { return page && page->layerStack != nullptr; }

int32_t LO_CurrentLayerId(LO_PageState* page) { return page && page->layerStack ? page->layerStack->id : 0; }

// Elements of an inflow block belong to the layer of the nearest enclosing block out of the flow,
// or to the body. The walk goes out through the enclosing states for as long as the blocks are
// inflow and open.
LYR_Layer* LO_ElementLayerOf(LO_DocState* state) {
  if (!state) return nullptr;
  LO_LayerRecord* r = state->blockRecord;
  while (r && r->info && r->info->inflow) r = r->info->enclosing->blockRecord;
  return r && r->layer ? r->layer : state->page->bodyLayer;
}

// ---- The layer table ----

LO_LayerRecord* LO_LayerRecordById(ViewContext* context, int32_t id) {
  LO_PageState* page = PageOfContext(context);
  if (!page || id < 0) return nullptr;
  if (id == 0) return DocumentRecord(page);
  if (id > page->highestLayerId || id >= page->layerCapacity) return nullptr;
  return page->layerRecords[id];
}

LYR_Layer* LO_LayerOfLayerId(ViewContext* context, int32_t id) {
  LO_LayerRecord* r = LO_LayerRecordById(context, id);
  return r ? LayerOfRecord(PageOfContext(context), r) : nullptr;
}

void* LO_ScriptObjectOfLayerId(ViewContext* context, int32_t id) {
  LO_LayerRecord* r = LO_LayerRecordById(context, id);
  return r ? r->scriptObject : nullptr;
}

void LO_SetScriptObjectOfLayerId(ViewContext* context, int32_t id, void* object) {
  if (LO_LayerRecord* r = LO_LayerRecordById(context, id)) r->scriptObject = object;
}

int32_t LO_HighestLayerId(ViewContext* context) {
  LO_PageState* page = PageOfContext(context);
  return page ? page->highestLayerId : 0;
}

// Layers that are no block give 0, the document's id, so scripts see such layers as part of the
// document.
int32_t LO_LayerIdOfLayer(ViewContext*, LYR_Layer* layer) {
  LO_LayerRecord* r = RecordOfBlockLayer(layer);
  return r ? r->id : 0;
}

void* LO_ScriptObjectOfLayer(ViewContext* context, LYR_Layer* layer) {
  return LO_ScriptObjectOfLayerId(context, LO_LayerIdOfLayer(context, layer));
}

// Falls back to the record of the document that the layer stands in.
LO_LayerRecord* LO_LayerRecordOfLayer(LYR_Layer* layer) {
  if (LO_LayerRecord* r = RecordOfBlockLayer(layer)) return r;
  return DocumentRecord(LO_PageStateOfLayer(layer));
}

void LO_BlockOrigin(LYR_Layer* layer, int32_t* x, int32_t* y) {
  int32_t ox = 0, oy = 0;
  if (RecordOfBlockLayer(layer)) CreationOrigin(layer, &ox, &oy);
  if (x) *x = ox;
  if (y) *y = oy;
}

// ---- Geometry ----

int32_t LO_BlockLeft(LYR_Layer* layer) {
  int32_t ox, oy;
  CreationOrigin(layer, &ox, &oy);
  return layer ? LYR_LayerXInParent(layer) - ox : 0;
}

int32_t LO_BlockTop(LYR_Layer* layer) {
  int32_t ox, oy;
  CreationOrigin(layer, &ox, &oy);
  return layer ? LYR_LayerYInParent(layer) - oy : 0;
}

// Takes positions as scripts and tags see them and adds the creation origin, the reverse of
// LO_BlockLeft and LO_BlockTop. An ILAYER created at 30 and moved to 5 is placed at 35, and
// LO_BlockLeft gives 5 again.
void LO_MoveBlock(LYR_Layer* layer, int32_t left, int32_t top) {
  int32_t ox, oy;
  CreationOrigin(layer, &ox, &oy);
  LYR_PlaceLayer(layer, Clamp(static_cast<long long>(left) + ox), Clamp(static_cast<long long>(top) + oy));
}

void LO_SetBlockBBox(LYR_Layer* layer, const LYR_Rect* rect) {
  if (!layer || !rect) return;
  LYR_Rect box = *rect;
  // Keeps the box within the record's bounds, as GrowOne does, so that no caller can set a box
  // larger than a clipped OVERFLOW allows.
  if (LO_LayerRecord* r = RecordOfBlockLayer(layer)) LYR_RectClip(&box, &r->bounds, &box);
  LYR_StoreBox(layer, &box);
}

int32_t LO_BlockWrapWidth(LYR_Layer* layer) {
  LO_LayerRecord* r = RecordOfBlockLayer(layer);
  if (!r) return 0;
  // While the block is open its margins are the answer; after closing the state is gone and the
  // width of the content stands in.
  if (r->info && r->info->state) return r->info->state->rightMargin - r->info->state->leftMargin;
  return r->documentWidth;
}

void LO_SetBlockClipMask(LYR_Layer* layer, int32_t mask) {
  // Keeps the four edge bits. The box itself stays as it is until something is set or grown.
  if (LO_LayerRecord* r = RecordOfBlockLayer(layer)) r->clipMask = mask & 15;
}

int32_t LO_BlockClipMask(LYR_Layer* layer) {
  LO_LayerRecord* r = RecordOfBlockLayer(layer);
  return r ? r->clipMask : 0;
}

// Gives -1 without a record. The document answers with the page's width until a script fixes one,
// and from then on with the fixed value.
int32_t LO_DocumentWidthOf(LYR_Layer* layer) {
  LO_LayerRecord* r = LO_LayerRecordOfLayer(layer);
  if (!r) return -1;
  if (r->id == 0 && !r->widthFixed)
    if (LO_PageState* page = LO_PageStateOfLayer(layer)) return page->docWidth;
  return r->documentWidth;
}

int32_t LO_DocumentHeightOf(LYR_Layer* layer) {
  LO_LayerRecord* r = LO_LayerRecordOfLayer(layer);
  if (!r) return -1;
  if (r->id == 0 && !r->heightFixed)
    if (LO_PageState* page = LO_PageStateOfLayer(layer)) return page->docHeight;
  return r->documentHeight;
}

void LO_SetDocumentWidth(LYR_Layer* layer, int32_t width) {
  LO_PageState* page = LO_PageStateOfLayer(layer);
  if (!page || !LO_IsDocumentLayer(layer)) return;
  LO_LayerRecord* r = DocumentRecord(page);
  if (!r) return;
  r->documentWidth = width;
  r->widthFixed = 1;
  // Passes on a height that a script fixed earlier, so that setting one dimension does not undo
  // the other.
  LO_SetDocumentSize(page->context, width, r->heightFixed ? r->documentHeight : page->docHeight);
}

void LO_SetDocumentHeight(LYR_Layer* layer, int32_t height) {
  LO_PageState* page = LO_PageStateOfLayer(layer);
  if (!page || !LO_IsDocumentLayer(layer)) return;
  LO_LayerRecord* r = DocumentRecord(page);
  if (!r) return;
  r->documentHeight = height;
  r->heightFixed = 1;
  LO_SetDocumentSize(page->context, r->widthFixed ? r->documentWidth : page->docWidth, height);
}

int32_t LO_NewScriptLayer(ViewContext* context, int32_t width, int32_t parentId) {
  LO_PageState* page = PageOfContext(context);
  LO_DocState* state = page ? LO_CurrentDocState(page) : nullptr;
  // Three results: 0 when no layer can be made at this moment, -1 when making it failed, otherwise
  // the new id.
  if (!state || page->insideWritten || LO_InsideBlock(page) || !context->compositor) return 0;
  // The parent is found before the new block takes the next id: a parent
  // that is gone (or an id not made yet) makes no block, and the block can
  // never become its own parent.
  LYR_Layer* parent = parentId > 0 ? LO_LayerOfLayerId(context, parentId) : nullptr;
  if (parentId > 0 && !parent) return -1;
  BlockParams p;
  p.widthGiven = true;
  p.width = width;
  p.leftGiven = p.topGiven = true;
  // BeginBlock takes this as hidden, so the empty layer does not show until a script says so.
  p.visibility = strdup("hide");
  int32_t before = page->lastLayerId;
  LO_LayerRecord* r = BeginBlock(context, state, p, false);
  if (!r) return -1;
  // Closed at once and without a load event; content comes later through ReopenBlock. madeByScript
  // is set only afterwards, so this closing skips the steps meant for script content.
  LO_EndBlock(context, r->info->state, false);
  if (page->lastLayerId == before) return -1;
  r->madeByScript = 1;
  if (parent && parent != r->layer && parent != LYR_ParentOf(r->layer)) {
    // BeginBlock linked the layer under the document, as no block is open here; it is moved under
    // the requested parent.
    if (LYR_Layer* old = LYR_ParentOf(r->layer)) LYR_UnlinkChild(old, r->layer);
    LYR_LinkChild(parent, r->layer, nullptr, 0);
  }
  return r->id;
}

bool LO_InScriptCreatedBlock(LO_PageState* page) {
  return page && page->layerStack && page->layerStack->madeByScript && page->layerStack->info;
}

void LO_FinishWrittenBlock(ViewContext* context, LO_DocState* state) {
  LO_PageState* page = state ? state->page : nullptr;
  if (!page || !LO_InsideBlock(page)) return;
  // Tags still waiting belong to the block, so it cannot close yet. An end tag added at the tail
  // closes it once they have been laid out.
  if (page->blockingElement || page->pendingHead) {
    if (PARSE_Tag* end = LayerTag(P_LAYER, true, ">")) {
      *page->pendingTail = end;
      page->pendingTail = &end->next;
    } else {
      page->errorFlag = 1;
    }
    return;
  }
  LO_EndBlock(context, LO_CurrentDocState(page), true);
}

namespace {

// The block's child layers other than its content and background go, those
// of blocks inside it first (their records stay, without layers).
void DropChildLayers(ViewContext* context, LYR_Layer* layer) {
  for (LYR_Layer* child = layer->firstChild; child;) {
    // Read in advance, since the child may be unlinked or freed in this round.
    LYR_Layer* next = child->nextSibling;
    int kind = LO_LayerClientKind(child);
    if (kind == LO_LAYER_BLOCK) {
      DropChildLayers(context, child);
      if (LO_LayerRecord* inner = RecordOfBlockLayer(child)) {
        // Frees the inner block's layer as well, so child must not be touched afterwards; that is
        // why the loop goes straight on to the next one.
        LO_FreeLayerRecordContent(context, inner);
        child = next;
        continue;
      }
    }
    // The block's content and background layers stay, as the reopened block uses them again.
    if (kind != LO_LAYER_BLOCK_CONTENT && kind != LO_LAYER_BACKGROUND) {
      LYR_UnlinkChild(layer, child);
      LYR_FreeSubtree(child);
    }
    child = next;
  }
}

// Opens a closed block again with empty content and a fresh state. It refuses while another block
// is open, for the document itself, and for a block that is already open. LO_EndBlock closes it as
// usual.
LO_LayerRecord* ReopenBlock(ViewContext* context, int32_t layerId, const char* source, int32_t width) {
  LO_PageState* page = PageOfContext(context);
  LO_DocState* main = page ? LO_CurrentDocState(page) : nullptr;
  if (!main || page->insideWritten || LO_InsideBlock(page) || !context->compositor || layerId <= 0) return nullptr;
  LO_LayerRecord* r = LO_LayerRecordById(context, layerId);
  if (!r || !r->layer || !r->cell || r->info) return nullptr;
  // Form values are saved before the elements that hold them are freed.
  LO_CollectLayerFormValues(context, layerId, 1);
  LO_AcquireLayoutLock();
  LO_FreeElementData(context, r->cell);
  DropChildLayers(context, r->layer);
  LO_ReleaseLayoutLock();

  auto* info = static_cast<LO_BlockInfo*>(calloc(1, sizeof(LO_BlockInfo)));
  LO_DocState* s = info ? LO_NewDocState(context, page, width > 0 ? width : 0, main->height, 0, 0, main) : nullptr;
  if (info && source && !(info->source = strdup(source))) {
    if (s) LO_FreeDocState(context, s);
    s = nullptr;
  }
  if (!s) {
    FreeInfo(info);
    page->errorFlag = 1;
    return nullptr;
  }
  LO_InheritForSubdocRelayout(context, s, main);
  s->inPositionedBlock = 1;
  s->blockRecord = r;
  s->percentWidthOk = main->percentWidthOk;
  info->context = context;
  info->state = s;
  info->enclosing = main;
  info->savedX = main->x;
  info->savedY = main->y;
  info->zOrder = -1;
  info->layer = r->layer;
  // At this point source is the referrer of the new content; LO_LoadLayerSource clears the flag
  // when it stores the content's own address.
  info->fromDocument = 1;
  info->reopened = 1;
  // The cell stays where the page keeps it; only its content is new.
  LO_Item* cell = r->cell;
  // The common part shares its storage with the cell, so the memset would wipe the element's id
  // and list links. They are put back so that the neighbours still connect.
  LO_Any keep = cell->any;
  memset(&cell->cell, 0, sizeof cell->cell);
  cell->any = keep;
  cell->type = LO_CELL;
  cell->any.x = s->x;
  cell->any.y = s->y;
  cell->any.width = cell->any.height = 0;
  cell->cell.ownLayer = r->layer;
  info->cell = cell;
  info->clipMask = r->clipMask = LO_BlockClipMask(r->layer);
  r->info = info;
  r->madeByScript = 1;
  r->documentWidth = r->documentHeight = 0;
  r->contentX = r->contentY = 0;
  // Images, links and anchors of the new content are numbered from 0 again.
  r->imageCount = r->linkCount = r->namedAnchorCount = 0;
  r->below = page->layerStack;
  page->layerStack = r;
  ++page->openBlocks;
  LO_PushDocState(page, s);
  lk_PostCurrentLayer(context, r->id);
  return r;
}

// Script loads by request: the page and the block they fill. The stream's
// end closes the block; a load that fails without one closes it here, so a
// lost server never leaves the page with a block open for good.
std::map<URLRecord*, std::pair<int32_t, int32_t>>& ScriptLoads() {
  static std::map<URLRecord*, std::pair<int32_t, int32_t>> loads;
  return loads;
}

void ScriptSourceDone(URLRecord* url, int32_t status, ViewContext* context) {
  LO_NoteLoadExit(url);
  auto it = ScriptLoads().find(url);
  if (it != ScriptLoads().end()) {
    auto [documentId, layerId] = it->second;
    ScriptLoads().erase(it);
    LO_PageState* page = LO_LookupPageState(documentId);
    // Closes the block on failure only, and only if that very layer is still the innermost; it may
    // have been closed meanwhile, or the context may show another document.
    if (status < 0 && page && context && context->documentId == documentId && LO_InScriptCreatedBlock(page) &&
        page->layerStack->id == layerId)
      LO_FinishWrittenBlock(context, LO_CurrentDocState(page));
  }
  ReleaseLoadRecord(url, status);
}

}  // namespace

// The address that scripts in the current content count as coming from: the nearest open block
// with a source of its own, else the document.
const char* LO_BlockScriptOrigin(LO_PageState* page) {
  if (!page) return nullptr;
  for (LO_LayerRecord* b = page->layerStack; b; b = b->below)
    if (b->info && b->info->source && !b->info->fromDocument) return b->info->source;
  return page->documentAddress;
}

// Opens the block for content that a script writes itself; no load is started.
bool LO_PrepareLayerLoad(ViewContext* context, int32_t layerId, const char* source, int32_t width) {
  return ReopenBlock(context, layerId, source, width) != nullptr;
}

bool LO_LoadLayerSource(ViewContext* context, int32_t layerId, const char* address, const char* referrer,
                        int32_t width) {
  if (!address) return false;
  LO_LayerRecord* r = ReopenBlock(context, layerId, referrer, width);
  if (!r) return false;
  LO_PageState* page = PageOfContext(context);
  r->info->fromDocument = 0;
  const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
  char* absolute = base ? NET_ResolveAgainstBase(base, address) : strdup(address);
  char* newBase = absolute ? strdup(absolute) : nullptr;
  URLRecord* url = absolute ? NET_AllocURLRecord(absolute, page->loadMethod) : nullptr;
  if (url && referrer) url->referrer = strdup(referrer);
  // The block is already open here, but its source and the page's base address have not been
  // replaced yet.
  if (!url || !newBase || (referrer && !url->referrer)) {
    if (url) NET_ReleaseURLRecord(url);
    free(absolute);
    free(newBase);
    page->errorFlag = 1;
    return false;
  }
  // The block's content, and the scripts in it, come from that address.
  free(r->info->source);
  r->info->source = absolute;
  free(page->baseAddress);
  page->baseAddress = newBase;
  // Entered before the load starts, because ScriptSourceDone may run inside LO_BeginOwnLoad and
  // has to find the page and block there.
  ScriptLoads()[url] = {page->documentId, layerId};
  return LO_BeginOwnLoad(url, kSourceFormat, context, ScriptSourceDone) >= 0;
}
