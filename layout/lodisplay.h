// Element display: the one dispatch that hands elements to the window's
// drawing slots, the selected range of text runs and its repaint.
#pragma once

#include <cstdint>

#include "layout/layout.h"
#include "runtime/viewcontext.h"

struct LYR_Layer;

// Coordinates of the element are relative to the origin; the clip limits
// what reaches the front end.
void LO_DrawElement(ViewContext* context, LO_Item* element, int32_t originX, int32_t originY, int32_t clipX,
                    int32_t clipY, int32_t clipWidth, int32_t clipHeight);
// A clip that holds every document position.
inline constexpr int32_t LO_CLIP_ALL_ORIGIN = -1000000000;
inline constexpr int32_t LO_CLIP_ALL_SIZE = 2000000000;

// Every element of the cell's list, then of its floats.
void LO_DrawCellContents(ViewContext* context, LO_Item* cell, int32_t originX, int32_t originY, int32_t clipX,
                         int32_t clipY, int32_t clipWidth, int32_t clipHeight);
// Links drawn in the link or visited colour take the one the global history
// now gives; colours the document chose stay.
void LO_RefreshLinkColors(ViewContext* context);
// Repaints the link the element belongs to, in the active-link colour while
// armed.
void LO_FlashLink(ViewContext* context, LO_Item* element, int armed);

// The clip is in the coordinates of the element's position.
void LO_DrawImageDirect(ViewContext* context, LO_Item* image, int32_t clipX, int32_t clipY, int32_t clipWidth,
                        int32_t clipHeight);
// Normalised inclusive byte range; multibyte charsets round to whole
// characters, written back where a bound was set.
void LO_SelectedTextRange(LO_Item* text, int32_t* start, int32_t* end);
// Repaints the element's selected range, through the compositor when there
// is one (the layer named "_BODY" unless one is given).
void LO_RefreshTextRange(ViewContext* context, LO_Item* text, LYR_Layer* layer);
