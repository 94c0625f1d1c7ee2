// Event routing through the layer tree: the mouse grab, the key focus, or the
// front-most layer under the point takes an event; mouse events that a layer
// takes move the hover chain (leave and enter events) and, for a first-button
// press, the key focus.
//
// The tree is read under the compositor's monitor so the script thread cannot
// relink it mid-walk; the monitor is let go around every handler call, since a
// handler may post to the script thread and wait on it. A handler that frees a
// layer moves the generation count, and the walk then stops at once without
// touching anything it had in hand.
#include <cstdlib>

#include "layout/lyrcomp.h"
#include "layout/lyrint.h"

namespace {

bool IsMouse(uint32_t type) { return type <= LYR_EV_MOUSE_MOVE; }
bool IsKey(uint32_t type) { return type == LYR_EV_KEY_DOWN || type == LYR_EV_KEY_UP; }

// Calls a layer's handler with the monitor let go once (the caller's own hold,
// if any, stays: the monitor is re-entrant).
int CallHandler(LYR_Compositor* c, LYR_Layer* l, LYR_Event* e) {
  if (c->monitor) PR_MonitorExit(c->monitor);
  int result = l->callbacks.event(l, e);
  if (c->monitor) PR_MonitorEnter(c->monitor);
  return result;
}

bool FillChain(LYR_HoverChain* chain, LYR_Layer* l) {
  chain->last = -1;
  for (LYR_Layer* k = l; k; k = k->parent) {
    if (chain->last + 1 >= chain->capacity) {
      auto* grown = static_cast<LYR_Layer**>(realloc(chain->layers, sizeof(LYR_Layer*) * (chain->capacity + 5)));
      if (!grown) return false;
      chain->layers = grown;
      chain->capacity += 5;
    }
    chain->layers[++chain->last] = k;
  }
  return true;
}

void SendCrossing(LYR_Compositor* c, LYR_Layer* to, uint32_t type, intptr_t which, const LYR_Event* seen) {
  if (!to->callbacks.event) return;
  LYR_Event e{};
  e.type = type;
  e.which = which;
  e.x = seen->x;
  e.y = seen->y;
  CallHandler(c, to, &e);
}

// Returns false when a handler freed a layer, so the caller must stop.
bool UpdateHoverAndFocus(LYR_Compositor* c, LYR_Layer* l, const LYR_Event* e) {
  uint32_t generation = c->generation;
  if (l != c->hoverLayer) {
    LYR_HoverChain* old = &c->hover[c->currentHover];
    LYR_HoverChain* fresh = &c->hover[1 - c->currentHover];
    if (!FillChain(fresh, l)) {
      fresh->last = -1;
      return true;
    }
    int32_t i = old->last, j = fresh->last;
    while (i >= 0 && j >= 0 && old->layers[i] == fresh->layers[j]) {
      --i;
      --j;
    }
    LYR_Layer* oldHover = c->hoverLayer;
    c->currentHover = 1 - c->currentHover;
    c->hoverLayer = l;
    for (; i >= 0; --i) {
      SendCrossing(c, old->layers[i], LYR_EV_MOUSE_LEAVE, reinterpret_cast<intptr_t>(l), e);
      if (c->generation != generation) return false;
    }
    for (; j >= 0; --j) {
      SendCrossing(c, fresh->layers[j], LYR_EV_MOUSE_ENTER, reinterpret_cast<intptr_t>(oldHover), e);
      if (c->generation != generation) return false;
    }
  }
  if (e->type == LYR_EV_MOUSE_DOWN && e->which == 1 && l != c->focusLayer) {
    LYR_Layer* oldFocus = c->focusLayer;
    if (l->callbacks.event) {
      LYR_Event focus{};
      focus.type = LYR_EV_FOCUS;
      focus.which = reinterpret_cast<intptr_t>(oldFocus);
      int accepted = CallHandler(c, l, &focus);
      if (c->generation != generation) return false;
      if (!accepted) return true;
    }
    if (oldFocus && oldFocus->callbacks.event) {
      LYR_Event blur{};
      blur.type = LYR_EV_BLUR;
      blur.which = reinterpret_cast<intptr_t>(l);
      CallHandler(c, oldFocus, &blur);
      if (c->generation != generation) return false;
    }
    c->focusLayer = l;
  }
  return true;
}

int DispatchByPosition(LYR_Compositor* c, LYR_Layer* l, LYR_Event* e, uint32_t generation) {
  if (l->concealed) return 0;
  for (LYR_Layer* k = l->firstChild; k;) {
    LYR_Layer* behind = k->nextSibling;
    int r = DispatchByPosition(c, k, e, generation);
    if (c->generation != generation) return 1;
    if (r) return r;
    k = behind;
  }
  const LYR_Rect& box = l->clippedBox;
  if (!l->callbacks.event || e->x < box.left || e->x >= box.right || e->y < box.top || e->y >= box.bottom) return 0;
  int32_t ox = l->x, oy = l->y;
  e->x -= ox;
  e->y -= oy;
  int r = CallHandler(c, l, e);
  if (c->generation != generation) return 1;
  if (r && IsMouse(e->type) && !UpdateHoverAndFocus(c, l, e)) return 1;
  e->x += ox;
  e->y += oy;
  return r;
}

}  // namespace

int LYR_RouteEvent(LYR_Compositor* c, LYR_Event* e) {
  if (!c || !e) return 0;
  LYR_Guard guard(c);
  if (!c->root) return 0;
  uint32_t generation = c->generation;
  if (c->grabLayer && IsMouse(e->type)) {
    LYR_Layer* g = c->grabLayer;
    if (!g->callbacks.event) return 0;
    e->x -= g->x;
    e->y -= g->y;
    int r = CallHandler(c, g, e);
    if (c->generation == generation && r) UpdateHoverAndFocus(c, g, e);
    return r;
  }
  if (c->focusLayer && IsKey(e->type)) {
    LYR_Layer* f = c->focusLayer;
    if (!f->callbacks.event) return 0;
    e->x -= f->x;
    e->y -= f->y;
    return CallHandler(c, f, e);
  }
  return DispatchByPosition(c, c->root, e, generation);
}

int LYR_SetMouseCapture(LYR_Compositor* c, LYR_Layer* layer) {
  if (!c) return 0;
  LYR_Guard guard(c);
  c->grabLayer = layer;
  return 1;
}

int LYR_HasMouseCapture(LYR_Compositor* c, LYR_Layer* layer) { return c && c->grabLayer == layer ? 1 : 0; }

int LYR_HoldsKeys(LYR_Compositor* c, LYR_Layer* layer) { return c && c->focusLayer == layer ? 1 : 0; }

LYR_Layer* LYR_KeyHolder(LYR_Compositor* c) { return c ? c->focusLayer : nullptr; }
