// Positioned blocks as the rest of the program sees them: the page's layer
// table by id (0 is the document), a block's geometry for scripts, and the
// CLIP attribute reader. Blocks themselves are opened and closed by layout.
#pragma once

#include <cstdint>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"

struct ViewContext;
struct LYR_Layer;
struct LO_LayerRecord;

// Clip-mask bits: the edges that follow the content as it grows.
enum : int32_t { LO_CLIP_AUTO_LEFT = 8, LO_CLIP_AUTO_TOP = 4, LO_CLIP_AUTO_RIGHT = 2, LO_CLIP_AUTO_BOTTOM = 1 };

// CLIP="right,bottom" or "left,top,right,bottom", tokens apart by blanks or
// commas, "auto" for an edge that follows the content. Lengths are scaled
// by scaleX and scaleY; a percentage takes its share of roomX or roomY. False
// (and mask 15) for another count of tokens.
bool LO_ParseBlockClip(const char* text, int32_t scaleX, int32_t scaleY, int32_t roomX, int32_t roomY, LYR_Rect* clip,
                       int32_t* mask);

// ---- The layer table (the script side runs these under "layout-lock") ----
LO_LayerRecord* LO_LayerRecordById(ViewContext* context, int32_t id);
LYR_Layer* LO_LayerOfLayerId(ViewContext* context, int32_t id);
void* LO_ScriptObjectOfLayerId(ViewContext* context, int32_t id);
void LO_SetScriptObjectOfLayerId(ViewContext* context, int32_t id, void* object);
int32_t LO_HighestLayerId(ViewContext* context);
// 0 for the document and body layers and for layers that are no block.
int32_t LO_LayerIdOfLayer(ViewContext* context, LYR_Layer* layer);
void* LO_ScriptObjectOfLayer(ViewContext* context, LYR_Layer* layer);
// The block's own record, or the document's for other layers.
LO_LayerRecord* LO_LayerRecordOfLayer(LYR_Layer* layer);
void LO_BlockOrigin(LYR_Layer* layer, int32_t* x, int32_t* y);

// ---- A block's geometry (arguments are the block layer) ----
int32_t LO_BlockLeft(LYR_Layer* layer);
int32_t LO_BlockTop(LYR_Layer* layer);
void LO_MoveBlock(LYR_Layer* layer, int32_t left, int32_t top);
// The rectangle, cut to the block's bounds, becomes the layer's box.
void LO_SetBlockBBox(LYR_Layer* layer, const LYR_Rect* rect);
int32_t LO_BlockWrapWidth(LYR_Layer* layer);
void LO_SetBlockClipMask(LYR_Layer* layer, int32_t mask);
int32_t LO_BlockClipMask(LYR_Layer* layer);
// -1 without a record.
int32_t LO_DocumentWidthOf(LYR_Layer* layer);
int32_t LO_DocumentHeightOf(LYR_Layer* layer);
// Only for the document layer: the value is kept and the document resized.
void LO_SetDocumentWidth(LYR_Layer* layer, int32_t width);
void LO_SetDocumentHeight(LYR_Layer* layer, int32_t height);
// A hidden block of the given width under the parent block, made by a
// script: its id, -1 when none was made, 0 without a page or while a block
// is open.
int32_t LO_NewScriptLayer(ViewContext* context, int32_t width, int32_t parentId);
// A script replaces a block's content: its elements, forms and child layers
// go and the block opens again, out of the flow at the given width, for the
// tags written next (document.open in a layer). False without a page, while
// a written stream runs or a block is open, or for no such block.
bool LO_PrepareLayerLoad(ViewContext* context, int32_t layerId, const char* source, int32_t width);
// The same with the content loaded from the address (resolved against the
// page's base), which becomes the block's base; the load's end closes it.
bool LO_LoadLayerSource(ViewContext* context, int32_t layerId, const char* address, const char* referrer,
                        int32_t width);
