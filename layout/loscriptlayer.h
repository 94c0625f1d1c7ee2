// Positioned blocks as scripts' layer objects see them: what a layer object
// reads of its block, its script-visible neighbours and children, and the
// changes it makes. Ids are the page's layer ids (0 is the document); a
// block is script-visible when its layer is listed. Every call runs under
// "layout-lock" on the script thread; the compositor takes its own monitor.
#pragma once

#include <cstdint>

struct ViewContext;

// What a layer object reads of its block. Texts are layout's and live as
// long as the block.
struct LO_ScriptLayerView {
  const char* name;      // the layer's name, or null
  int32_t left, top;     // in its parent block (the document for a top-level one)
  int32_t pageX, pageY;  // in the document
  int32_t zIndex;
  bool hidden;         // its own hidden flag
  bool ownVisibility;  // shown whatever its parent
  bool hasBgColor;
  uint8_t bgColor[3];
  // The clip rectangle, in the block's own coordinates.
  int32_t clipLeft, clipTop, clipRight, clipBottom;
  // The enclosing block's id: 0 for a top-level block (its parent is the
  // document), -1 when it is in no layer tree.
  int32_t parentId;
  // Script-visible neighbours by id, 0 for none: among its siblings, and in
  // the document's whole stacking order.
  int32_t siblingAbove, siblingBelow, above, below;
};
// False when the window's document has no such block.
bool LO_ViewScriptLayer(ViewContext* context, int32_t layerId, LO_ScriptLayerView* view);

// The script-visible children of a block (0: the document's top-level ones):
// their count, the id of child number index counted from the bottommost
// up, and the id of the one of that name (0 for none).
int32_t LO_ScriptLayerCount(ViewContext* context, int32_t parentId);
int32_t LO_ScriptLayerAt(ViewContext* context, int32_t parentId, int32_t index);
int32_t LO_ScriptLayerNamed(ViewContext* context, int32_t parentId, const char* name);

// The changes a layer object makes, with their arguments a and b.
enum LO_ScriptLayerChange : int {
  LO_LAYER_MOVE_TO = 0,     // left a, top b in the parent
  LO_LAYER_MOVE_BY = 1,     // by a, b
  LO_LAYER_RESIZE = 2,      // clip right = left + a, bottom = top + b
  LO_LAYER_Z_INDEX = 3,     // a: restacked among its siblings
  LO_LAYER_VISIBILITY = 4,  // hidden a, shown whatever its parent b
  LO_LAYER_HIDDEN = 5,      // hidden a
  LO_LAYER_CLIP_LEFT = 6,   // one clip edge to a
  LO_LAYER_CLIP_TOP = 7,
  LO_LAYER_CLIP_RIGHT = 8,
  LO_LAYER_CLIP_BOTTOM = 9,
  LO_LAYER_ABOVE = 10,     // directly above block a, in a's parent, with its z-index
  LO_LAYER_BELOW = 11,     // directly below block a
  LO_LAYER_BG_COLOR = 12,  // 0xRRGGBB a, or none for a negative a
};
// False when the block (or the other block) is gone or cannot take it.
bool LO_ChangeScriptLayer(ViewContext* context, int32_t layerId, int change, int32_t a, int32_t b);
// The address of the block's background picture, or null (none, or no
// such block); layout's text, read under the layout lock.
const char* LO_ScriptLayerBackdropURL(ViewContext* context, int32_t layerId);
// The block's background picture becomes the address (made absolute
// against the page's base; null removes it); false when the block is gone.
bool LO_SetScriptLayerBackdrop(ViewContext* context, int32_t layerId, const char* address);

// What scripts changed on a block, given back to the block when the
// document is laid out again for a resize (filled on the script thread by
// lk_LayerRestoreAttributes). Texts are malloc'ed and go with the record.
struct LO_LayerAttributes {
  int32_t leftGiven, left;
  int32_t topGiven, top;
  int32_t widthGiven, width;  // the width a script's load gave
  char* belowName;            // placed directly below the block of that name
  char* aboveName;            // placed directly above it
  int32_t zIndexGiven, zIndex;
  char* visibility;     // "hide", "show" or "inherit"
  char bgColor[10];     // "%x" of 0xRRGGBB, "" for none given
  int32_t bgColorNone;  // the script removed the colour
  char* backdrop;       // the background picture's address ("" removed)
  char* source;         // the address a script loaded into the block
  uint8_t hasClip;
  int32_t clipTop, clipLeft, clipBottom, clipRight;
  uint8_t clipAuto;  // edges that still follow the content: 8 left, 2 right, 4 top, 1 bottom
};
// Frees the texts of the record (not the record).
void LO_ClearLayerAttributes(LO_LayerAttributes* attributes);
// Posts the script thread's fill of a rebuilt block's attributes, which
// then come back to the block on the browser thread (layout, once it laid
// the block's tags out again).
void LO_AskLayerAttributes(ViewContext* context, int32_t layerId);
