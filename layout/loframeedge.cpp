// Dragging a frame edge: the cells on either side follow the edge and the
// edges across them stretch with them. Apart from the rest of the frameset
// code so a front end's tests may stand in for it alone.
#include "layout/lointernal.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"

void LO_MoveFrameEdge(ViewContext* context, LO_Item* element, int32_t x, int32_t y) {
  if (!element || element->type != LO_EDGE) return;
  auto* edge = static_cast<LO_FrameEdge*>(element->edge.edge);
  if (!edge || !element->edge.movable) return;
  bool v = edge->vertical;
  int32_t to = v ? x : y;
  if (to < edge->lowest) to = edge->lowest;
  if (to > edge->highest) to = edge->highest;
  int32_t old = v ? edge->x : edge->y;
  int32_t d = to - old;
  if (d == 0) return;
  int32_t size = v ? edge->width : edge->height;
  for (int32_t i = 0; i < edge->cellCount; ++i) {
    LO_FrameCell* c = edge->cells[i];
    int32_t& start = v ? c->x : c->y;
    int32_t& extent = v ? c->width : c->height;
    // The edges across the cell: top and bottom of a vertical edge's cells.
    LO_FrameEdge* across[2] = {c->edges[v ? 0 : 2], c->edges[v ? 1 : 3]};
    if (start < old) {
      extent += d;
      for (LO_FrameEdge* a : across)
        if (a && (v ? a->x + a->width : a->y + a->height) == old) {
          (v ? a->width : a->height) += d;
          LO_DrawFrameEdge(context, a);
        }
      if (LO_FrameEdge* other = c->edges[v ? 2 : 0]) LO_ComputeEdge(other);
    } else {
      start += d;
      extent -= d;
      for (LO_FrameEdge* a : across)
        if (a && (v ? a->x : a->y) == old + size) {
          (v ? a->x : a->y) += d;
          (v ? a->width : a->height) -= d;
          LO_DrawFrameEdge(context, a);
        }
      if (LO_FrameEdge* other = c->edges[v ? 3 : 1]) LO_ComputeEdge(other);
    }
    if (c->context) FE_RestructureGridWindow(c->context, c->x, c->y, c->width, c->height);
  }
  (v ? edge->x : edge->y) = to;
  LO_ComputeEdge(edge);
  LO_DrawFrameEdge(context, edge);
}
