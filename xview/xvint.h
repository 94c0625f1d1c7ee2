// Internal to the document view: the drawing slots the operation table
// takes from the element drawing code.
#pragma once

#include <cstdint>

#include "layout/layout.h"
#include "runtime/viewcontext.h"

// The view's window no longer shows what the shared backing pixmap holds of
// it (a new document, a cleared or scrolled view): its backing record's
// generation is set apart from the pixmap's, so the pixmap's contents are not
// reused and the next repaint through it starts from the view's background.
void fe_ForgetBackingPicture(ViewContext* c);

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
void fe_DrawTableSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawCellSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawSubDocSlot(ViewContext* c, int loc, LO_Item* item);
void fe_DrawEdgeSlot(ViewContext* c, int loc, LO_Item* item);
// Plug-in windows of embeds (xvembed.cpp).
void fe_SizeEmbedSlot(ViewContext* c, LO_Item* item);
void fe_DrawEmbedSlot(ViewContext* c, int loc, LO_Item* item);
void fe_FreeEmbedSlot(ViewContext* c, LO_Item* item);
void fe_FreeEdgeSlot(ViewContext* c, LO_Item* item);
// Applet windows through the Java glue (xvapplet.cpp); the callbacks are the
// ones the draw slot hands the glue.
struct BJ_AppletWindowCallbacks;
void fe_SizeJavaAppSlot(ViewContext* c, LO_Item* applet, void* layoutValue);
void fe_DrawJavaAppSlot(ViewContext* c, int loc, LO_Item* applet);
void fe_HideJavaAppSlot(ViewContext* c, void* session);
void fe_FreeJavaAppSlot(ViewContext* c, void* applet);
const BJ_AppletWindowCallbacks* fe_AppletWindowCallbacks();
// Layout moves a frame edge to a new position: LO_MoveFrameEdge in
// layout/layout.h.

// The form slots of the operation table, filled in by the form widgets when
// the program links them (the pointer actions do); until then a form
// element gets no widget.
struct fe_FormSlotTable {
  int (*create)(ViewContext* c, LO_Item* item);
  void (*read)(ViewContext* c, LO_Item* item, int destroy);
  void (*reset)(ViewContext* c, LO_Item* item);
  void (*toggle)(ViewContext* c, LO_Item* item, int state);
  void (*arm)(ViewContext* c, LO_Item* item);
  void (*draw)(ViewContext* c, int loc, LO_Item* item);
};
extern const fe_FormSlotTable* fe_formSlots;
