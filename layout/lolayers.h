// Layout's layers in a window with a compositor: the document, body and
// content layers of each document, block backgrounds and blinking text.
// Each layer carries an LO_LayerClient; its destroy hook frees it.
#pragma once

#include <cstdint>

#include "layout/layout.h"
#include "layout/lyrcomp.h"
#include "runtime/viewcontext.h"

enum : int32_t {
  LO_LAYER_BLINK = 0,
  LO_LAYER_IMAGE = 1,
  LO_LAYER_BLOCK_CONTENT = 2,
  LO_LAYER_BODY_CONTENT = 3,
  LO_LAYER_BACKGROUND = 4,
  LO_LAYER_BLOCK = 5,
  LO_LAYER_EMBED = 6
};

struct LO_LayerClient {
  int32_t kind;
  ViewContext* context;
  // blink, image, embed
  LO_Item* element;
  // body content
  LYR_Layer* self;
  // background
  uint8_t* color;          // three bytes, owned; null when none
  LO_Item* backdrop;       // the backdrop image element, owned; null until needed
  int32_t repeatMask;      // 1 no vertical tiling, 2 no horizontal tiling
  int32_t backgroundKind;  // 0 the document's, 1 a block's, 2 a cell's
  // block
  int32_t originX, originY;
  LYR_Layer* content;
  LYR_Layer* background;
  // block content: the block's state and the cell holding its elements
  LO_DocState* state;
  LO_Item* cell;
  // embed
  uint8_t windowed;
  // positioned block: its record in the page's layer table
  struct LO_LayerRecord* record;
};

// Backdrop images of backgrounds and cell backdrops.
LO_Item* LO_BackdropImageOf(LYR_Layer* background, int create);
LO_Item* LO_BlockBackdropImage(LYR_Layer* block);
void LO_SetBackdropImageURL(ViewContext* context, IMG_DisplayGroup* group, LO_Item* backdrop, const char* address,
                            int32_t reloadMethod);
void LO_SetBlockBackdropURL(LYR_Layer* block, const char* text);
const char* LO_BlockBackdropURL(LYR_Layer* block);
void LO_SetBlockBackdropRepeat(LYR_Layer* block, int32_t repeatMask);
// The icon, alternative text and frame drawn for an image not yet drawable.
void LO_DrawImagePlaceholder(ViewContext* context, LO_Item* image, int32_t icon, int32_t x, int32_t y);

int LO_MakeDocumentLayers(ViewContext* context, LYR_Layer** documentLayer, LYR_Layer** bodyLayer);
void LO_DestroyDocumentLayers(ViewContext* context);
LYR_Layer* LO_NewBlockLayer(ViewContext* context, const char* name, int32_t x, int32_t y, int enumerable,
                            int clipChildren, LYR_Layer* content, void (*bboxChanged)(LYR_Layer*, const LYR_Rect*),
                            int (*event)(LYR_Layer*, LYR_Event*), void (*destroy)(LYR_Layer*));
ViewContext* LO_ContextOfLayer(LYR_Layer* layer);
// The event callback of the body and of positioned blocks: posts what a
// document script may see and leaves the default action to its completion;
// non-zero when posted or handled. Inflow blocks take none (always 0).
int LO_LayerEventHandler(LYR_Layer* layer, LYR_Event* event);
int LO_IgnoreLayerEvent(LYR_Layer* layer, LYR_Event* event);
int32_t LO_LayerClientKind(LYR_Layer* layer);
int LO_IsDocumentLayer(LYR_Layer* layer);
struct LO_PageState;
LO_PageState* LO_PageStateOfLayer(LYR_Layer* layer);
// Moves a block and the origins recorded for it and its content.
void LO_ShiftBlock(LYR_Layer* block, int32_t dx, int32_t dy);

LYR_Layer* LO_NewBackgroundLayer(ViewContext* context, int forDocument);
LYR_Layer* LO_BackgroundLayerOf(LYR_Layer* block, int create);
void LO_SetBackgroundColor(LYR_Layer* background, const uint8_t* rgb);
void LO_SetBlockBgColor(LYR_Layer* block, const uint8_t* rgb);
const uint8_t* LO_BlockBgColor(LYR_Layer* block);

LYR_Layer* LO_MakeBlinkLayer(ViewContext* context, LO_Item* text, LYR_Layer* parent);
void LO_MoveBlinkLayers(ViewContext* context);
// The blink layers of the texts the predicate names go (their texts are
// being freed).
void LO_DropBlinkLayers(ViewContext* context, bool (*gone)(LO_Item* text, void* closure), void* closure);
void LO_StopBlinking(ViewContext* context);
// 0 shown, 1 hidden; -1 when the window has no blink timer.
int LO_BlinkState(ViewContext* context);

// The content layer of a positioned block, painting the block's cell.
LYR_Layer* LO_NewBlockContentLayer(ViewContext* context, int32_t originX, int32_t originY, LO_DocState* state,
                                   LO_Item* cell);
// The cell element of a block's content; null for other layers.
LO_Item* LO_CellOfLayer(LYR_Layer* layer);
LYR_Layer* LO_MakeCellBackdropLayer(ViewContext* context, LO_Item* cell, LYR_Layer* block);

LYR_Layer* LO_MakeImageLayer(ViewContext* context, LO_Item* image, LYR_Layer* parent);
// Places and shows the image's layer the first time.
void LO_ShowImageLayer(ViewContext* context, LO_Item* image);

// Form elements, plug-ins and applets; other kinds get no layer.
LYR_Layer* LO_MakeEmbedLayer(ViewContext* context, LO_DocState* state, LO_Item* element);
void LO_SetEmbedWindowed(LO_Item* element, int windowed);
// Lets the front end move, show or hide the element's native window.
void LO_PlaceElementWindow(LO_Item* element);
