// Layer events to scripts: the event callback of the document's layers.
// An event a document script may care about is posted to the script thread
// with copies of the compositor event (and the front end's record) kept for
// the completion, which runs the front end's default action when the scripts
// leave it wanted; any other event runs the default action at once.
#include <cstdlib>
#include <cstring>

#include "docscript/lkevent.h"
#include "layout/layout.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"

namespace {

enum : uint32_t {
  kMouseDown = 1,
  kMouseUp = 2,
  kMouseOver = 4,
  kMouseOut = 8,
  kMouseMove = 16,
  kDblClick = 128,
  kKeyDown = 256,
  kKeyUp = 512,
  kKeyPress = 1024,
  kFocus = 4096,
  kBlur = 8192,
};

struct Pending {
  LYR_Layer* layer;
  LYR_Event event;  // feEvent points at the copy below, or is null
  void* feCopy;
};

void Completed(ViewContext* context, LO_Item*, uint32_t, void* closure, int status) {
  auto* p = static_cast<Pending*>(closure);
  if (status == LK_EVENT_OK) FE_LayerEventDefault(context, p->layer, &p->event);
  free(p->feCopy);
  free(p);
}

// Which script capture bits the window (and, for a frame cell, the windows
// around it) holds.
uint32_t CaptureMask(ViewContext* c) {
  uint32_t mask = 0;
  for (; c; c = c->isGridCell ? c->gridParent : nullptr) mask |= lk_ContextCaptureMask(c);
  return mask;
}

bool PlainLink(LO_Item* element, uint32_t mask, uint32_t bit) {
  if (!element || (mask & bit)) return false;
  LO_LinkRecord* anchor = nullptr;
  if (element->type == LO_TEXT) anchor = element->text.anchor;
  else if (element->type == LO_IMAGE) anchor = element->image.anchor;
  return anchor && anchor->scriptHandlers != 1;
}

lk_Event* NewScriptEvent(uint32_t type, LYR_Layer* layer, const LYR_Event* e, int32_t layerId,
                         LYR_Compositor* compositor) {
  auto* s = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!s) return nullptr;
  s->type = type;
  s->layerId = layerId;
  s->x = e->x;
  s->y = e->y;
  if (type != kFocus && type != kBlur) {
    s->pageX = LYR_LayerOffsetX(layer) + e->x;
    s->pageY = LYR_LayerOffsetY(layer) + e->y;
    // The view's own screen position is not known to layout yet: screen
    // coordinates are the view's.
    s->screenX = s->pageX - LYR_ViewOriginX(compositor);
    s->screenY = s->pageY - LYR_ViewOriginY(compositor);
    if (type != kMouseOver && type != kMouseOut) s->which = static_cast<uint32_t>(e->which);
  }
  s->modifiers = static_cast<uint32_t>(e->modifiers);
  return s;
}

}  // namespace

int LO_IgnoreLayerEvent(LYR_Layer*, LYR_Event*) { return 0; }

int LO_LayerEventHandler(LYR_Layer* layer, LYR_Event* e) {
  ViewContext* context = LO_ContextOfLayer(layer);
  if (!context || !e) return 0;
  if (context->isEditor) return FE_LayerEventDefault(context, layer, e);
  uint32_t mask = CaptureMask(context);
  // Positioned blocks are not numbered yet, so every layer counts as the body.
  int32_t layerId = 0;
  LO_Item* element = nullptr;
  if (e->type >= LYR_EV_MOUSE_ENTER && e->type <= LYR_EV_BLUR) {
    if (layerId == 0) return FE_LayerEventDefault(context, layer, e);
  } else {
    element = LO_HitTestElement(context, e->x, e->y, layer);
    if (element && element->type == LO_FORM_ELE) {
      int32_t dx = e->x - element->any.x - element->any.xOffset;
      int32_t dy = e->y - element->any.y - element->any.yOffset;
      if (dx < 0 || dx > element->any.width || dy < 0 || dy > element->any.height) element = nullptr;
    }
  }
  uint32_t type = 0;
  switch (e->type) {
    case LYR_EV_MOUSE_DOWN:
      if (PlainLink(element, mask, kMouseDown)) return FE_LayerEventDefault(context, layer, e);
      type = kMouseDown;
      break;
    case LYR_EV_MOUSE_UP:
      if (PlainLink(element, mask, kMouseUp)) return FE_LayerEventDefault(context, layer, e);
      type = kMouseUp;
      break;
    case LYR_EV_MOUSE_DOUBLE: type = kDblClick; break;
    case LYR_EV_MOUSE_MOVE:
      if (!(mask & kMouseMove)) return FE_LayerEventDefault(context, layer, e);
      type = kMouseMove;
      break;
    case LYR_EV_KEY_DOWN: type = kKeyPress; break;
    case LYR_EV_KEY_UP: type = kKeyUp; break;
    case LYR_EV_MOUSE_ENTER: type = kMouseOver; break;
    case LYR_EV_MOUSE_LEAVE: type = kMouseOut; break;
    case LYR_EV_FOCUS: type = kFocus; break;
    case LYR_EV_BLUR: type = kBlur; break;
    default: return FE_LayerEventDefault(context, layer, e);
  }
  if (type == kKeyPress && !e->keyPressOnly) {
    if (lk_Event* down = NewScriptEvent(kKeyDown, layer, e, layerId, context->compositor))
      lk_PostElementEvent(context, element, down, nullptr, nullptr);
  }
  lk_Event* s = NewScriptEvent(type, layer, e, layerId, context->compositor);
  auto* p = static_cast<Pending*>(calloc(1, sizeof(Pending)));
  if (!s || !p) {
    free(s);
    free(p);
    return 0;
  }
  p->layer = layer;
  p->event = *e;
  if (e->feEvent && e->feEventSize > 0) {
    p->feCopy = malloc(static_cast<size_t>(e->feEventSize));
    if (!p->feCopy) {
      free(s);
      free(p);
      return 0;
    }
    memcpy(p->feCopy, e->feEvent, static_cast<size_t>(e->feEventSize));
  }
  p->event.feEvent = p->feCopy;
  lk_PostElementEvent(context, element, s, Completed, p);
  return 1;
}
