// Borders of tables, cells and sub-documents. Culled like every element;
// tables pick their frame painter by border style, cells and sub-documents
// are a plain inset shadow of their border width.
#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>

#include "layout/layout.h"
#include "runtime/viewcontext.h"
#include "xview/xvdraw.h"
#include "xview/xvint.h"

namespace {

bool CanDraw(ViewContext* c) { return c && c->feData && c->feData->drawable && c->feData->shell; }

// The element's view rectangle; false when it lies wholly outside the view.
bool Place(ViewContext* c, const LO_Any& a, int* x, int* y) {
  FrontEndViewData* fe = c->feData;
  *x = a.x + a.xOffset - fe->scrollX + fe->drawable->xOrigin;
  *y = a.y + a.yOffset - fe->scrollY + fe->drawable->yOrigin;
  if (*x > 0 && *x > fe->visibleWidth) return false;
  if (*y > 0 && *y > fe->visibleHeight) return false;
  if (*x + a.width < 0) return false;
  if (*y + a.lineHeight < 0) return false;
  return true;
}

constexpr int kShadowIn = 7;

}  // namespace

void fe_DrawTableSlot(ViewContext* c, int, LO_Item* item) {
  if (!CanDraw(c) || !item) return;
  const LO_Table& t = item->table;
  int x, y;
  if (!Place(c, t.any, &x, &y)) return;
  fe_FrameWidths w{static_cast<int16_t>(t.borderLeft), static_cast<int16_t>(t.borderTop),
                   static_cast<int16_t>(t.borderRight), static_cast<int16_t>(t.borderBottom)};
  if (w.left <= 0 && w.top <= 0 && w.right <= 0 && w.bottom <= 0) return;
  fe_PaintTableBorder(c, fe_FrameRect{x, y, t.any.width, t.any.height}, w, t.borderStyle, t.borderColor[0],
                      t.borderColor[1], t.borderColor[2]);
}

void fe_DrawCellSlot(ViewContext* c, int, LO_Item* item) {
  if (!CanDraw(c) || !item) return;
  const LO_Cell& cell = item->cell;
  int x, y;
  if (!Place(c, cell.any, &x, &y)) return;
  fe_BevelRect(c, c->feData->drawable, x, y, cell.any.width, cell.any.height, cell.borderWidth, kShadowIn);
}

void fe_DrawSubDocSlot(ViewContext* c, int, LO_Item* item) {
  if (!CanDraw(c) || !item) return;
  const LO_SubDoc& s = item->subdoc;
  int x, y;
  if (!Place(c, s.any, &x, &y)) return;
  fe_BevelRect(c, c->feData->drawable, x, y, s.any.width, s.any.height, s.borderWidth, kShadowIn);
}
