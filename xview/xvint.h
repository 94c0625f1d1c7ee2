// Internal to the document view: the drawing slots the operation table
// takes from the element drawing code.
#pragma once

#include <cstdint>

#include "shell/viewcontext.h"

int fe_MeasureTextSlot(ViewContext* c, LO_Item* item, void* out);
void fe_DrawTextSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawTextRangeSlot(ViewContext* c, int loc, LO_Item* item, int32_t first, int32_t last);
void fe_GetTextFrameSlot(ViewContext* c, LO_Item* item, int32_t first, int32_t last, void* out);
void fe_DrawLineFeedSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawRuleSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawBulletSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawBorderSlot(ViewContext* c, int loc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t bw, uint8_t r,
                       uint8_t g, uint8_t b, int style);
void fe_DrawFeedbackSlot(ViewContext* c, int loc, LO_Item* item);
