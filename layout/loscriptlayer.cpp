// Positioned blocks for scripts' layer objects: reads and changes of a block
// by its layer id. Only listed block layers count: the document's own
// layers, backgrounds and contents stay out of scripts' sight.
#include "layout/loscriptlayer.h"

#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "layout/loblock.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"

namespace {

// The block's id when scripts see it, else 0.
int32_t VisibleId(ViewContext* context, LYR_Layer* layer) {
  // Null and unlisted layers both give 0, so callers can pass a lookup's result on without testing
  // it.
  return layer && layer->listed ? LO_LayerIdOfLayer(context, layer) : 0;
}

// A block's layer by id; 0 is no block.
LYR_Layer* BlockLayer(ViewContext* context, int32_t id) {
  if (id <= 0) return nullptr;
  LYR_Layer* l = LO_LayerOfLayerId(context, id);
  // The id is mapped back from the layer found, so an unlisted layer fails here; a null layer maps
  // to 0, which no positive id equals.
  return VisibleId(context, l) == id ? l : nullptr;
}

// The layer whose children are the block's script-visible children: the
// block's own, or the body's for the document.
LYR_Layer* ParentLayer(ViewContext* context, int32_t parentId) {
  // Id 0 skips the listed test that BlockLayer makes. Any other id must pass it, and a null result
  // makes the child walks below come out empty.
  return parentId == 0 ? LO_LayerOfLayerId(context, 0) : BlockLayer(context, parentId);
}

int32_t ParentIdOf(ViewContext* context, LYR_Layer* layer) {
  LYR_Layer* parent = LYR_ParentOf(layer);
  // -1 tells a layer outside any tree from one whose parent scripts cannot see, which gives 0;
  // ApplyChanges tests the sign before it restacks.
  if (!parent) return -1;
  return VisibleId(context, parent);
}

int32_t Sibling(ViewContext* context, LYR_Layer* layer, bool front) {
  // Unlisted layers are stepped over rather than ending the walk, so the answer is the nearest
  // sibling that scripts can see.
  for (LYR_Layer* k = front ? LYR_FrontSibling(layer) : LYR_BackSibling(layer); k;
       k = front ? LYR_FrontSibling(k) : LYR_BackSibling(k))
    if (int32_t id = VisibleId(context, k)) return id;
  return 0;
}

int32_t Stacked(ViewContext* context, LYR_Layer* layer, bool up) {
  for (LYR_Layer* k = up ? LYR_StepUp(layer) : LYR_StepDown(layer); k; k = up ? LYR_StepUp(k) : LYR_StepDown(k))
    if (int32_t id = VisibleId(context, k)) return id;
  return 0;
}

void SetClipEdge(LYR_Layer* layer, int change, int32_t value) {
  static const int32_t kAuto[4] = {LO_CLIP_AUTO_LEFT, LO_CLIP_AUTO_TOP, LO_CLIP_AUTO_RIGHT, LO_CLIP_AUTO_BOTTOM};
  // Three orders must agree: the clip changes in the enum, kAuto and edges. LO_LAYER_CLIP_RIGHT,
  // 8, less LO_LAYER_CLIP_LEFT, 6, gives 2, the right edge in both arrays. The index is not
  // checked, so change must be one of the four clip changes.
  int edge = change - LO_LAYER_CLIP_LEFT;
  LYR_Rect box;
  LYR_FetchBox(layer, &box);
  int32_t* edges[4] = {&box.left, &box.top, &box.right, &box.bottom};
  *edges[edge] = value;
  // An edge set by a script stops following the content; the other three keep their bits.
  LO_SetBlockClipMask(layer, LO_BlockClipMask(layer) & ~kAuto[edge]);
  LO_SetBlockBBox(layer, &box);
}

// Restacks the block directly above or below another one, in that one's
// parent, taking its z-index.
bool Restack(ViewContext* context, LYR_Layer* layer, int32_t otherId, bool above) {
  LYR_Layer* other = BlockLayer(context, otherId);
  // Every refusal comes before the unlinking, so a false result leaves the tree as it was.
  if (!other || other == layer || !LYR_ParentOf(layer) || !LYR_ParentOf(other)) return false;
  // A block cannot go beside one of its own descendants: it would become
  // its own ancestor, cut off from the tree.
  for (LYR_Layer* up = LYR_ParentOf(other); up; up = LYR_ParentOf(up))
    if (up == layer) return false;
  LYR_UnlinkChild(LYR_ParentOf(layer), layer);
  LYR_LinkChild(LYR_ParentOf(other), layer, other, above ? 0 : 1);
  return true;
}

}  // namespace

bool LO_ViewScriptLayer(ViewContext* context, int32_t layerId, LO_ScriptLayerView* view) {
  LYR_Layer* l = BlockLayer(context, layerId);
  // A refusal leaves the view untouched, so a caller that reads it regardless must have zeroed it
  // first, as RestoreLayer does.
  if (!l || !view) return false;
  *view = LO_ScriptLayerView{};
  view->name = LYR_NameOf(l);
  view->left = LO_BlockLeft(l);
  view->top = LO_BlockTop(l);
  view->pageX = LYR_LayerOffsetX(l);
  view->pageY = LYR_LayerOffsetY(l);
  view->zIndex = LYR_StackValue(l);
  view->hidden = LYR_HiddenFlag(l) != 0;
  view->ownVisibility = (LYR_FlagWord(l) & LYR_F_OWN_VISIBILITY) != 0;
  if (const uint8_t* rgb = LO_BlockBgColor(l)) {
    view->hasBgColor = true;
    memcpy(view->bgColor, rgb, 3);
  }
  LYR_Rect box;
  LYR_FetchBox(l, &box);
  view->clipLeft = box.left;
  view->clipTop = box.top;
  view->clipRight = box.right;
  view->clipBottom = box.bottom;
  view->parentId = ParentIdOf(context, l);
  view->siblingAbove = Sibling(context, l, true);
  view->siblingBelow = Sibling(context, l, false);
  view->above = Stacked(context, l, true);
  view->below = Stacked(context, l, false);
  return true;
}

int32_t LO_ScriptLayerCount(ViewContext* context, int32_t parentId) {
  LYR_Layer* parent = ParentLayer(context, parentId);
  int32_t n = 0;
  for (LYR_Layer* k = parent ? parent->firstChild : nullptr; k; k = LYR_BackSibling(k))
    if (VisibleId(context, k)) ++n;
  return n;
}

int32_t LO_ScriptLayerAt(ViewContext* context, int32_t parentId, int32_t index) {
  LYR_Layer* parent = ParentLayer(context, parentId);
  if (index < 0) return 0;
  // Runs from the bottommost child up; index drops only on a visible child, because the id is
  // tested first. With children 4, an unlisted one and 9, index 1 passes 4, skips the unlisted one
  // and returns 9.
  for (LYR_Layer* k = parent ? parent->lastChild : nullptr; k; k = LYR_FrontSibling(k))
    if (int32_t id = VisibleId(context, k); id && index-- == 0) return id;
  return 0;
}

int32_t LO_ScriptLayerNamed(ViewContext* context, int32_t parentId, const char* name) {
  LYR_Layer* parent = ParentLayer(context, parentId);
  if (!name) return 0;
  // Goes from the topmost child down, so of two children with one name the upper is found. Names
  // must match exactly, case included.
  for (LYR_Layer* k = parent ? parent->firstChild : nullptr; k; k = LYR_BackSibling(k))
    if (int32_t id = VisibleId(context, k); id && k->name && strcmp(k->name, name) == 0) return id;
  return 0;
}

bool LO_ChangeScriptLayer(ViewContext* context, int32_t layerId, int change, int32_t a, int32_t b) {
  LYR_Layer* l = BlockLayer(context, layerId);
  if (!l) return false;
  switch (change) {
    case LO_LAYER_MOVE_TO: LO_MoveBlock(l, a, b); return true;
    case LO_LAYER_MOVE_BY: LYR_ShiftLayer(l, a, b); return true;
    case LO_LAYER_RESIZE:
      LYR_SizeLayer(l, a, b);
      // The given size now fixes the right and bottom edges, so they stop following the content;
      // left and top keep their bits.
      LO_SetBlockClipMask(l, LO_BlockClipMask(l) & ~(LO_CLIP_AUTO_RIGHT | LO_CLIP_AUTO_BOTTOM));
      return true;
    case LO_LAYER_Z_INDEX: {
      LYR_Layer* parent = LYR_ParentOf(l);
      if (!parent) return false;
      // The layer is taken out first, then linked back at the place its new z-index gives it among
      // the same siblings.
      LYR_UnlinkChild(parent, l);
      LYR_LinkChildByDepth(parent, l, a);
      return true;
    }
    case LO_LAYER_VISIBILITY:
      LYR_SetHiddenFlag(l, a);
      // LO_LAYER_HIDDEN below changes the hidden flag alone and leaves this one as it is.
      LYR_UpdateLayerFlags(l, LYR_F_OWN_VISIBILITY, b);
      return true;
    case LO_LAYER_HIDDEN: LYR_SetHiddenFlag(l, a); return true;
    case LO_LAYER_CLIP_LEFT:
    case LO_LAYER_CLIP_TOP:
    case LO_LAYER_CLIP_RIGHT:
    case LO_LAYER_CLIP_BOTTOM: SetClipEdge(l, change, a); return true;
    case LO_LAYER_ABOVE: return Restack(context, l, a, true);
    case LO_LAYER_BELOW: return Restack(context, l, a, false);
    case LO_LAYER_BG_COLOR: {
      // 0x336699 splits into 0x33, 0x66 and 0x99. A negative value fills the bytes too, but null
      // is passed in their place.
      uint8_t rgb[3] = {uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
      LO_SetBlockBgColor(l, a < 0 ? nullptr : rgb);
      return true;
    }
    default: return false;
  }
}

const char* LO_ScriptLayerBackdropURL(ViewContext* context, int32_t layerId) {
  LYR_Layer* block = BlockLayer(context, layerId);
  return block ? LO_BlockBackdropURL(block) : nullptr;
}

bool LO_SetScriptLayerBackdrop(ViewContext* context, int32_t layerId, const char* address) {
  LYR_Layer* block = BlockLayer(context, layerId);
  if (!block) return false;
  LO_SetBlockBackdropURL(block, address);
  return true;
}

// ---- A rebuilt block takes back what scripts changed ----------------------------------

void LO_ClearLayerAttributes(LO_LayerAttributes* a) {
  if (!a) return;
  // Each malloc'ed text of the record has to be in this list or it leaks. The pointers are nulled,
  // so clearing a record twice does no harm.
  for (char** text : {&a->belowName, &a->aboveName, &a->visibility, &a->backdrop, &a->source}) {
    free(*text);
    *text = nullptr;
  }
}

namespace {

// Carries one request from LO_AskLayerAttributes to RestoreLayer, which frees it. It comes from
// calloc and goes by free, so its members must need no constructor or destructor.
struct RestoreClosure {
  ViewContext* context;
  int32_t documentId;
  int32_t layerId;
  LO_LayerAttributes attributes;
};

// Under the layout lock: the block's place, stacking, visibility, colour
// and clip as the script left them.
void ApplyChanges(ViewContext* context, int32_t id, const LO_LayerAttributes& a) {
  LO_ScriptLayerView view{};
  if (!LO_ViewScriptLayer(context, id, &view)) return;
  // The move takes both coordinates, so one the script left alone comes from the view read above:
  // left 40 given, with the top at 12, moves the block to 40, 12.
  if (a.leftGiven || a.topGiven)
    LO_ChangeScriptLayer(context, id, LO_LAYER_MOVE_TO, a.leftGiven ? a.left : view.left,
                         a.topGiven ? a.top : view.top);
  // Done before the placement by name, which then overrides the place this z-index gave.
  if (a.zIndexGiven) LO_ChangeScriptLayer(context, id, LO_LAYER_Z_INDEX, a.zIndex, 0);
  // Placed beside a block named so among its siblings; one not laid out
  // (yet) leaves the stacking as it is.
  if (view.parentId >= 0) {
    if (int32_t other = a.aboveName ? LO_ScriptLayerNamed(context, view.parentId, a.aboveName) : 0)
      LO_ChangeScriptLayer(context, id, LO_LAYER_ABOVE, other, 0);
    // Comes after the placement above, so when both names are found this one decides.
    if (int32_t other = a.belowName ? LO_ScriptLayerNamed(context, view.parentId, a.belowName) : 0)
      LO_ChangeScriptLayer(context, id, LO_LAYER_BELOW, other, 0);
  }
  if (a.visibility) {
    // "hide" gives hidden 1 and own visibility 1, "inherit" gives 0 and 0, and other text, such as
    // "show", gives 0 and 1.
    bool hidden = strcmp(a.visibility, "hide") == 0;
    bool inherit = strcmp(a.visibility, "inherit") == 0;
    LO_ChangeScriptLayer(context, id, LO_LAYER_VISIBILITY, hidden ? 1 : 0, inherit ? 0 : 1);
  }
  if (a.bgColorNone) {
    LO_ChangeScriptLayer(context, id, LO_LAYER_BG_COLOR, -1, 0);
  } else if (a.bgColor[0]) {
    char* end = nullptr;
    long rgb = strtol(a.bgColor, &end, 16);
    // The whole text must be a hex number in range: "ff8000" gives 0xFF8000, while trailing
    // characters or a minus value leave the colour as it is.
    if (end && !*end && rgb >= 0 && rgb <= 0xFFFFFF)
      LO_ChangeScriptLayer(context, id, LO_LAYER_BG_COLOR, int32_t(rgb), 0);
  }
  if (a.hasClip) {
    // Setting an edge also clears its auto bit, so edges that still follow the content must be
    // skipped or they would be frozen at the recorded value.
    if (!(a.clipAuto & LO_CLIP_AUTO_LEFT)) LO_ChangeScriptLayer(context, id, LO_LAYER_CLIP_LEFT, a.clipLeft, 0);
    if (!(a.clipAuto & LO_CLIP_AUTO_TOP)) LO_ChangeScriptLayer(context, id, LO_LAYER_CLIP_TOP, a.clipTop, 0);
    if (!(a.clipAuto & LO_CLIP_AUTO_RIGHT)) LO_ChangeScriptLayer(context, id, LO_LAYER_CLIP_RIGHT, a.clipRight, 0);
    if (!(a.clipAuto & LO_CLIP_AUTO_BOTTOM)) LO_ChangeScriptLayer(context, id, LO_LAYER_CLIP_BOTTOM, a.clipBottom, 0);
  }
}

// On the browser thread, once the script thread filled the record; no
// record when the request was dropped (the window may be gone).
intptr_t RestoreLayer(void* closure, void* attributes) {
  auto* r = static_cast<RestoreClosure*>(closure);
  LO_LayerAttributes* a = &r->attributes;
  // Without a record the context may be dangling, so it is replaced by null before anything reads
  // it.
  ViewContext* context = attributes ? r->context : nullptr;
  // The window may have gone on to another document since the request, where the same layer id
  // could mean another block.
  if (context && context->documentId == r->documentId) {
    LO_AcquireLayoutLock();
    ApplyChanges(context, r->layerId, *a);
    LO_ReleaseLayoutLock();
    // A null backdrop means the script changed nothing; an empty one becomes null, which removes
    // the picture.
    if (a->backdrop) LO_SetScriptLayerBackdrop(context, r->layerId, *a->backdrop ? a->backdrop : nullptr);
    // Content a script loaded comes again from its address.
    if (a->source) {
      LO_PageState* page = LO_LookupPageState(r->documentId);
      LO_ScriptLayerView view{};
      LO_AcquireLayoutLock();
      bool known = LO_ViewScriptLayer(context, r->layerId, &view);
      LO_ReleaseLayoutLock();
      // With no width given, the clip box after the changes supplies it: left 10 and right 210
      // give 200.
      int32_t width = a->widthGiven ? a->width : view.clipRight - view.clipLeft;
      if (known && page) LO_LoadLayerSource(context, r->layerId, a->source, page->documentAddress, width);
    }
  }
  // Reached on each path, applied or not, so the record's texts and the closure are freed once.
  LO_ClearLayerAttributes(a);
  free(r);
  return 0;
}

}  // namespace

void LO_AskLayerAttributes(ViewContext* context, int32_t layerId) {
  // Zeroed memory reads as a record in which nothing was changed: no value given and each text
  // null.
  auto* r = static_cast<RestoreClosure*>(calloc(1, sizeof(RestoreClosure)));
  if (!r) return;
  r->context = context;
  r->documentId = context->documentId;
  r->layerId = layerId;
  // Zero would mean that scripts had set all four edges, so the auto bits are the one field that
  // needs a starting value.
  r->attributes.clipAuto = LO_CLIP_AUTO_LEFT | LO_CLIP_AUTO_TOP | LO_CLIP_AUTO_RIGHT | LO_CLIP_AUTO_BOTTOM;
  // The record to fill lies inside r, so r must stay allocated until RestoreLayer has run and must
  // not be freed here.
  lk_PostLayerAttributes(context, layerId, &r->attributes, RestoreLayer, r);
}
