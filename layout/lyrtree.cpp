// The compositor's records and its layer tree: creation and destruction,
// linking by position or depth, geometry (absolute origins, clipped boxes,
// effective visibility), flags, enumeration in stacking order and the named
// groups. The child list runs front to back. Geometry changes only mark the
// compositor; damage is worked out once per frame (lyrpaint.cpp).
#include <cstdlib>
#include <cstring>
#include <new>

#include "layout/lyrint.h"
#include "runtime/rthash.h"
#include "runtime/xp_list.h"

namespace {

// The clip used for a layer with no clipping ancestor. LYR_Rect lists its members as top, left,
// bottom, right, so both minimums come first.
constexpr LYR_Rect kUnbounded{LYR_UNBOUNDED_MIN, LYR_UNBOUNDED_MIN, LYR_UNBOUNDED_MAX, LYR_UNBOUNDED_MAX};

// Index -1 in last means an empty chain. On a failed allocation capacity stays 0 and the false
// result makes LYR_NewCompositor undo its work.
bool HoverChainInit(LYR_HoverChain* h) {
  h->layers = static_cast<LYR_Layer**>(calloc(20, sizeof(LYR_Layer*)));
  h->capacity = h->layers ? 20 : 0;
  h->last = -1;
  return h->layers != nullptr;
}

// Subtree geometry from the parent's clip, inherited visibility and origin.
int ComputeGeometry(LYR_Layer* l, const LYR_Rect& parentClip, bool parentVisible, int32_t px, int32_t py) {
  // The origin must be known before the box is moved and before the recursion, since children add
  // their own offsets to it.
  l->x = px + l->offsetX;
  l->y = py + l->offsetY;
  // ownVisibility lets a layer show below a hidden parent, but its own concealed flag still wins.
  bool flag = !l->concealed && (parentVisible || l->ownVisibility);
  if (l->clipSelf) {
    LYR_Rect box = l->bbox;
    LYR_RectMove(&box, l->x, l->y);
    // A hole counts as visible only when the parent's clip covers its whole box. With a clip of
    // 0..100 and a box of 90..120, an ordinary layer is visible as 90..100, while a hole is not
    // visible, though its clipped box is still stored.
    if (l->hole) {
      l->visible = flag && LYR_RectCovers(&parentClip, &box);
      LYR_RectClip(&box, &parentClip, &l->clippedBox);
    } else {
      LYR_RectClip(&box, &parentClip, &l->clippedBox);
      l->visible = flag && !LYR_RectVoid(&l->clippedBox);
    }
  } else {
    // Such a layer takes over the parent's clip unchanged. Its bbox plays no part here, so an
    // empty bbox doesn't make it invisible.
    l->clippedBox = parentClip;
    l->visible = flag;
  }
  // Copied by value, so each child gets the same clip whatever the recursion writes. Children are
  // cut to this layer only if the layer is itself clipped; otherwise the outer clip passes
  // through.
  const LYR_Rect childClip = (l->clipChildren && l->clipSelf) ? l->clippedBox : parentClip;
  int any = 0;
  for (LYR_Layer* c = l->firstChild; c; c = c->nextSibling) any |= ComputeGeometry(c, childClip, flag, l->x, l->y);
  l->descendantVisible = any ? 1 : 0;
  return l->visible;
}

// Walks the whole subtree because a layer may already have children when it is linked. A null
// compositor is passed down in the same way.
void SetCompositor(LYR_Layer* l, LYR_Compositor* c) {
  l->compositor = c;
  for (LYR_Layer* k = l->firstChild; k; k = k->nextSibling) SetCompositor(k, c);
}

// Takes l out of the sibling list only. The parent and compositor pointers stay, so
// LYR_UnlinkChild can still use them afterwards. Where a neighbour is absent, the parent's first
// or last pointer is moved instead.
void Unlink(LYR_Layer* parent, LYR_Layer* l) {
  if (l->prevSibling) l->prevSibling->nextSibling = l->nextSibling;
  else parent->firstChild = l->nextSibling;
  if (l->nextSibling) l->nextSibling->prevSibling = l->prevSibling;
  else parent->lastChild = l->prevSibling;
  l->prevSibling = l->nextSibling = nullptr;
}

// The sibling `behind` must already be in the parent's list. lastChild needs no change, because
// `behind` still follows l.
void LinkBefore(LYR_Layer* parent, LYR_Layer* l, LYR_Layer* behind) {  // l directly in front of `behind`
  l->nextSibling = behind;
  l->prevSibling = behind->prevSibling;
  if (behind->prevSibling) behind->prevSibling->nextSibling = l;
  else parent->firstChild = l;
  behind->prevSibling = l;
}

// The mirror of LinkBefore: here only lastChild may need to move, as `front` stays ahead of l.
void LinkAfter(LYR_Layer* parent, LYR_Layer* l, LYR_Layer* front) {  // l directly behind `front`
  l->prevSibling = front;
  l->nextSibling = front->nextSibling;
  if (front->nextSibling) front->nextSibling->prevSibling = l;
  else parent->lastChild = l;
  front->nextSibling = l;
}

// Finishes each kind of linking. Compositor and parent are set first, because lyr_LayerChanged
// schedules through the one and reads origin and clip from the other. Damage comes last, since it
// needs the fresh visible flag and clipped boxes. Without a compositor nothing is computed; that
// happens when the tree is attached as a root.
void Joined(LYR_Layer* parent, LYR_Layer* l) {
  SetCompositor(l, parent->compositor);
  l->parent = parent;
  if (LYR_Compositor* c = parent->compositor) {
    lyr_LayerChanged(l);
    if (l->visible) lyr_DamageSubtree(c, l);
  }
}

}  // namespace

// The word is the complete wanted state, not a set of bits to turn on, so the work is driven by
// the bits that differ from the present state.
void lyr_ApplyFlagWord(LYR_Layer* l, uint32_t word, int* result) {
  uint32_t old = LYR_FlagWord(l);
  *result = 1;
  if (word == old) return;
  uint32_t diff = word ^ old;
  // Goes through the setter, which recomputes the geometry if visibility may change.
  if (diff & LYR_F_CONCEALED) LYR_SetHiddenFlag(l, (word & LYR_F_CONCEALED) ? 1 : 0);
  // Affects how hidden ancestors are inherited, so the geometry of the subtree has to be worked
  // out again.
  if (diff & LYR_F_OWN_VISIBILITY) {
    l->ownVisibility = (word & LYR_F_OWN_VISIBILITY) ? 1 : 0;
    lyr_LayerChanged(l);
  }
  if (diff & LYR_F_SOLID) l->solid = (word & LYR_F_SOLID) ? 1 : 0;
  if (diff & LYR_F_DIRECT_PAINT) {
    l->directPaint = (word & LYR_F_DIRECT_PAINT) ? 1 : 0;
    l->bufferedPaint = 0;
  }
  if (diff & LYR_F_BUFFERED_PAINT) {
    l->bufferedPaint = (word & LYR_F_BUFFERED_PAINT) ? 1 : 0;
    l->directPaint = 0;
  }
  // The field has the opposite sense to the bit: a set bit stores 0.
  if (diff & LYR_F_UNLISTED) l->listed = (word & LYR_F_UNLISTED) ? 0 : 1;
  if (diff & LYR_F_HOLE) l->hole = (word & LYR_F_HOLE) ? 1 : 0;
  // These three are read only by LYR_MakeLayer. A request to change one leaves the field alone and
  // reports 0, while the other bits of the same word still take effect.
  if (diff & (LYR_F_SPARE_08 | LYR_F_KEEP_CHILDREN_INSIDE | LYR_F_TAKE_PARENT_CLIP)) *result = 0;
}

namespace {

// Finds where an upward walk enters the subtree of s. Children with negative depth lie behind
// their parent and the last child is backmost, so following negative last children ends at the
// rearmost layer.
LYR_Layer* DeepestBackNegative(LYR_Layer* s) {
  while (s->lastChild && s->lastChild->zOrder < 0) s = s->lastChild;
  return s;
}

// The counterpart for walking down: children of depth 0 or more lie in front of their parent, so
// the chain of first children leads to the frontmost layer.
LYR_Layer* DeepestFrontNonNegative(LYR_Layer* s) {
  while (s->firstChild && s->firstChild->zOrder >= 0) s = s->firstChild;
  return s;
}

// One step towards the front. With children of depth 2, 1 and -1 under P, and no grandchildren,
// the walk goes from -1 to P, then 1, then 2, then on to whatever lies in front of P. intoChildren
// is false when the climb comes back to a parent whose children are already done.
LYR_Layer* StepUpOnce(LYR_Layer* l, bool intoChildren) {
  // The list is sorted by falling depth, so a first child of 0 or more proves that the backward
  // search below finds a layer and needs no null test.
  if (intoChildren && l->firstChild && l->firstChild->zOrder >= 0) {
    LYR_Layer* c = l->lastChild;
    while (c->zOrder < 0) c = c->prevSibling;
    return c;
  }
  LYR_Layer* s = l->prevSibling;
  // Negative siblings come before the parent in this direction. When the next one forward is not
  // negative, or there is none, it is the parent's own turn.
  if (l->zOrder < 0) return (s && s->zOrder < 0) ? DeepestBackNegative(s) : l->parent;
  if (s) return DeepestBackNegative(s);
  // The parent's front children are used up, so the search continues beside the parent. A root
  // with nothing in front gives null and ends the walk.
  return l->parent ? StepUpOnce(l->parent, false) : nullptr;
}

// The same scheme towards the back: first the negative children, then the siblings behind. The
// parent itself comes between its last non-negative child and its first negative one.
LYR_Layer* StepDownOnce(LYR_Layer* l, bool intoChildren) {
  // A negative last child guarantees that the forward search below stops at a layer.
  if (intoChildren && l->lastChild && l->lastChild->zOrder < 0) {
    LYR_Layer* c = l->firstChild;
    while (c->zOrder >= 0) c = c->nextSibling;
    return c;
  }
  LYR_Layer* s = l->nextSibling;
  // From a child in front of the parent, the step leads to the next sibling only if that one is in
  // front of the parent too; otherwise to the parent.
  if (l->zOrder >= 0) return (s && s->zOrder >= 0) ? DeepestFrontNonNegative(s) : l->parent;
  if (s) return DeepestFrontNonNegative(s);
  return l->parent ? StepDownOnce(l->parent, false) : nullptr;
}

// The hash table wants nonzero for equal keys, the opposite of what strcmp returns.
int NameEqual(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}
RtHashNumber GroupHashKey(const void* key) { return LYR_GroupHash(static_cast<const char*>(key)); }

// Releases the list but must not touch its objects: LYR_FreeCompositor has freed the layer tree
// before this walk. The entries themselves are left to PR_HashTableFree.
int FreeGroupList(RtHashEntry* he, int, void*) {
  XP_ListFree(static_cast<XPObjectList*>(he->value));
  return RT_HASH_NEXT;
}

// The table is made by the first LYR_JoinSet, so a compositor without groups has none to search.
XPObjectList* GroupOf(LYR_Compositor* c, const char* name) {
  return c->groups ? static_cast<XPObjectList*>(PR_HashTableFind(c->groups, name)) : nullptr;
}

}  // namespace

// ---- Layer changes ----

void lyr_LayerChanged(LYR_Layer* l) {
  if (LYR_Compositor* c = l->compositor) {
    c->geometryChanged = 1;
    lyr_ScheduleFrame(c);
  }
  bool inherited = true;
  for (LYR_Layer* a = l->parent; a; a = a->parent)
    if (a->concealed) inherited = false;
  LYR_Rect clip = kUnbounded;
  // The nearest clipping ancestor is enough, since its clippedBox already includes the clips
  // further out. If that ancestor takes its parent's clip, its clippedBox holds exactly that clip,
  // which agrees with the rule for children in ComputeGeometry.
  for (LYR_Layer* a = l->parent; a; a = a->parent)
    if (a->clipChildren) {
      clip = a->clippedBox;
      break;
    }
  int32_t px = l->parent ? l->parent->x : 0, py = l->parent ? l->parent->y : 0;
  // Ancestors are not recomputed here, so they are told directly that something below them is now
  // visible.
  if (ComputeGeometry(l, clip, inherited, px, py))
    for (LYR_Layer* a = l->parent; a; a = a->parent) a->descendantVisible = 1;
}

// Adds the boxes as last computed. Joined calls it after the recompute to cover the new area;
// LYR_UnlinkChild calls it without one to cover the area being left.
void lyr_DamageSubtree(LYR_Compositor* c, LYR_Layer* l) {
  struct Walk {
    static void Run(LYR_Compositor* c, LYR_Layer* l) {
      lyr_AddDocDamage(c, &l->clippedBox);
      // If the layer clips its children, their boxes lie inside its own, and descending would add
      // no area. Otherwise children may reach outside and are added one by one.
      if (!l->clipChildren)
        for (LYR_Layer* k = l->firstChild; k; k = k->nextSibling) Run(c, k);
    }
  };
  Walk::Run(c, l);
  if (c->enabled) lyr_ScheduleFrame(c);
}

// ---- Compositor and drawables ----

LYR_Compositor* LYR_NewCompositor(LYR_Surface* window, LYR_Surface* backing, int32_t originX, int32_t originY,
                                  uint32_t width, uint32_t height, uint32_t frameRate) {
  // Zeroed memory matters for the failure path below: a hover chain that was never reached has a
  // null pointer, which free accepts.
  auto* c = static_cast<LYR_Compositor*>(calloc(1, sizeof(LYR_Compositor)));
  if (!c) return nullptr;
  c->monitor = PR_MonitorNewNamed("compositor-monitor");
  if (!c->monitor) {
    free(c);
    return nullptr;
  }
  c->window = window;
  c->backing = backing;
  c->originX = originX;
  c->originY = originY;
  // Height stands before width because bottom precedes right in LYR_Rect.
  c->windowRect = LYR_Rect{0, 0, static_cast<int32_t>(height), static_cast<int32_t>(width)};
  // Microseconds per frame: a rate of 25 gives 40000. Rate 0 gives 0 instead of a division by
  // zero.
  c->framePeriod = frameRate ? 1e6f / static_cast<float>(frameRate) : 0.0f;
  c->windowRegion = FE_RgnFromRect(&c->windowRect);
  c->updateRegion = FE_RgnNew();
  bool ok = c->windowRegion && c->updateRegion && HoverChainInit(&c->hover[0]) && HoverChainInit(&c->hover[1]);
  if (!ok) {
    FE_RgnFree(c->windowRegion);
    FE_RgnFree(c->updateRegion);
    free(c->hover[0].layers);
    free(c->hover[1].layers);
    PR_MonitorFree(c->monitor);
    free(c);
    return nullptr;
  }
  // The surfaces are tied to the compositor only after the last step that can fail, so after a
  // null result they are untouched and still belong to the caller.
  if (window) window->compositor = c;
  if (backing) backing->compositor = c;
  if (window && window->operations.prepare) window->operations.prepare(window);
  return c;
}

void LYR_FreeCompositor(LYR_Compositor* c) {
  if (!c) return;
  lyr_CancelFrame(c);
  // The layers go while the compositor is still whole, because LYR_FreeLayer reads and clears its
  // grab, focus, hover and root fields.
  if (c->root) LYR_FreeSubtree(c->root);
  c->root = nullptr;
  FE_RgnFree(c->windowRegion);
  FE_RgnFree(c->updateRegion);
  if (c->groups) {
    PR_HashTableWalk(c->groups, FreeGroupList, nullptr);
    PR_HashTableFree(c->groups);
  }
  // The compositor owns both surfaces once it was created with them: they are handed back through
  // their operations and then freed.
  if (c->window) {
    if (c->window->operations.giveBack) c->window->operations.giveBack(c->window);
    LYR_FreeSurface(c->window);
  }
  if (c->backing) {
    // The backing is given back only if backingReady is set; creation prepares just the window.
    if (c->backingReady && c->backing->operations.giveBack) c->backing->operations.giveBack(c->backing);
    LYR_FreeSurface(c->backing);
  }
  free(c->hover[0].layers);
  free(c->hover[1].layers);
  PR_MonitorFree(c->monitor);
  free(c);
}

LYR_Surface* LYR_MakeSurface(uint32_t width, uint32_t height, int32_t kind, const LYR_SurfaceOps* ops,
                             void* clientData) {
  // A surface without client data is refused, so null here can mean a missing argument as well as
  // lack of memory.
  if (!clientData) return nullptr;
  auto* d = static_cast<LYR_Surface*>(calloc(1, sizeof(LYR_Surface)));
  if (!d) return nullptr;
  // The table is copied, so the caller's may be temporary. With null ops the operations stay null,
  // which is why they are tested before each call.
  if (ops) d->operations = *ops;
  d->clientData = clientData;
  d->kind = kind;
  d->width = static_cast<uint16_t>(width);
  d->height = static_cast<uint16_t>(height);
  return d;
}

void LYR_FreeSurface(LYR_Surface* d) {
  if (!d) return;
  // dispose runs while the record is still valid, so it can reach clientData.
  if (d->operations.dispose) d->operations.dispose(d);
  free(d);
}

void* LYR_SurfaceOwnerData(LYR_Surface* d) { return d ? d->clientData : nullptr; }

// ---- Layers ----

LYR_Layer* LYR_MakeLayer(const char* name, int32_t offsetX, int32_t offsetY, const LYR_Rect* bbox,
                         const LYR_LayerHooks* hooks, uint32_t mask, void* clientData) {
  auto* l = static_cast<LYR_Layer*>(calloc(1, sizeof(LYR_Layer)));
  if (!l) return nullptr;
  // The layer owns a copy of its name, released in LYR_FreeLayer. A null name is allowed, and name
  // searches skip such a layer.
  if (name && !(l->name = strdup(name))) {
    free(l);
    return nullptr;
  }
  // Without a box the layer keeps an empty one at 0,0. Unless it takes its parent's clip, it stays
  // invisible until it gets a size.
  if (bbox) l->bbox = *bbox;
  if (hooks) l->callbacks = *hooks;
  l->offsetX = offsetX;
  l->offsetY = offsetY;
  l->concealed = (mask & LYR_F_CONCEALED) ? 1 : 0;
  l->clipChildren = (mask & LYR_F_KEEP_CHILDREN_INSIDE) ? 1 : 0;
  // Stored inverted, as is listed below: with a zero mask the layer clips itself and is listed.
  l->clipSelf = (mask & LYR_F_TAKE_PARENT_CLIP) ? 0 : 1;
  l->bufferedPaint = (mask & LYR_F_BUFFERED_PAINT) ? 1 : 0;
  l->directPaint = (mask & LYR_F_DIRECT_PAINT) ? 1 : 0;
  l->spare = (mask & LYR_F_SPARE_08) ? 1 : 0;
  l->solid = (mask & LYR_F_SOLID) ? 1 : 0;
  l->listed = (mask & LYR_F_UNLISTED) ? 0 : 1;
  l->hole = (mask & LYR_F_HOLE) ? 1 : 0;
  l->ownVisibility = (mask & LYR_F_OWN_VISIBILITY) ? 1 : 0;
  l->clientData = clientData;
  return l;
}

// Frees one layer only. Its children are detached and live on, so use LYR_FreeSubtree to release
// them too.
void LYR_FreeLayer(LYR_Layer* l) {
  if (!l) return;
  LYR_Compositor* c = l->compositor;
  LYR_Guard guard(c);
  while (l->firstChild) LYR_UnlinkChild(l, l->firstChild);
  if (c) {
    // The compositor must drop its plain pointers to this layer before the memory goes.
    if (c->grabLayer == l) c->grabLayer = nullptr;
    if (c->focusLayer == l) c->focusLayer = nullptr;
    if (c->hoverLayer == l) {
      c->hoverLayer = nullptr;
      c->hover[c->currentHover].last = -1;
    }
    if (c->root == l) c->root = nullptr;
    ++c->generation;
  }
  // Unlinking comes before the destroy hook, which therefore sees a layer that is already out of
  // the tree, with no parent or children.
  if (l->parent) LYR_UnlinkChild(l->parent, l);
  if (l->callbacks.destroy) l->callbacks.destroy(l);
  FE_RgnFree(l->drawRegion);
  free(l->name);
  free(l);
}

void LYR_FreeSubtree(LYR_Layer* l) {
  if (!l) return;
  LYR_Guard guard(l->compositor);
  // The next sibling is read first, because the recursive call frees k. Children go before their
  // parent, so their destroy hooks run first.
  for (LYR_Layer* k = l->firstChild; k;) {
    LYR_Layer* next = k->nextSibling;
    LYR_FreeSubtree(k);
    k = next;
  }
  LYR_FreeLayer(l);
}

// A null layer just clears the root. Otherwise the whole subtree is bound to the compositor first,
// since lyr_LayerChanged schedules the frame through the layer's own pointer.
void LYR_AttachRoot(LYR_Compositor* c, LYR_Layer* l) {
  if (!c) return;
  LYR_Guard guard(c);
  c->root = l;
  if (!l) return;
  SetCompositor(l, c);
  lyr_LayerChanged(l);
  lyr_DamageSubtree(c, l);
}

LYR_Layer* LYR_RootOf(LYR_Compositor* c) { return c ? c->root : nullptr; }

// The layer must not be in a list yet, and a given sibling must already be a child of this parent;
// neither is checked. Without a sibling, `after` puts the layer at the very back, otherwise it
// goes to the very front.
void LYR_LinkChild(LYR_Layer* parent, LYR_Layer* l, LYR_Layer* sibling, int after) {
  if (!parent || !l) return;
  LYR_Guard guard(parent->compositor);
  if (sibling) {
    if (after) LinkAfter(parent, l, sibling);
    else LinkBefore(parent, l, sibling);
    // Taking over the neighbour's depth keeps the list sorted, which LYR_LinkChildByDepth and the
    // stepping functions depend on. Placed behind a sibling of depth 3, the layer gets depth 3 as
    // well.
    l->zOrder = sibling->zOrder;
  } else if (!parent->firstChild) {
    // With no neighbour to copy from, the layer keeps the depth it had.
    parent->firstChild = parent->lastChild = l;
    l->prevSibling = l->nextSibling = nullptr;
  } else if (after) {
    LYR_Layer* next = parent->lastChild;
    LinkAfter(parent, l, next);
    l->zOrder = next->zOrder;
  } else {
    LYR_Layer* next = parent->firstChild;
    LinkBefore(parent, l, next);
    l->zOrder = next->zOrder;
  }
  Joined(parent, l);
}

void LYR_LinkChildByDepth(LYR_Layer* parent, LYR_Layer* l, int32_t z) {
  if (!parent || !l) return;
  LYR_Guard guard(parent->compositor);
  // Stops at the first child whose depth is not greater, so a newcomer goes in front of its
  // equals. Adding depth 3 to 5, 3, 1 gives 5, new 3, old 3, 1.
  LYR_Layer* k = parent->firstChild;
  while (k && k->zOrder > z) k = k->nextSibling;
  if (k) LinkBefore(parent, l, k);
  else if (parent->lastChild) LinkAfter(parent, l, parent->lastChild);
  else parent->firstChild = parent->lastChild = l;
  l->zOrder = z;
  Joined(parent, l);
}

void LYR_UnlinkChild(LYR_Layer* parent, LYR_Layer* l) {
  // A layer that belongs to another parent is left alone, as Unlink would otherwise damage the
  // ends of the wrong list.
  if (!parent || !l || l->parent != parent) return;
  LYR_Compositor* c = l->compositor;
  LYR_Guard guard(c);
  Unlink(parent, l);
  if (c) {
    if (c->grabLayer == l) c->grabLayer = nullptr;
    if (c->focusLayer == l) {
      // Focus is cleared before the blur event goes out, so the handler already finds it gone. The
      // layer's parent pointer is still set at that moment.
      c->focusLayer = nullptr;
      if (l->callbacks.event) {
        LYR_Event blur{};
        blur.type = LYR_EV_BLUR;
        l->callbacks.event(l, &blur);
      }
    }
  }
  l->parent = nullptr;
  // visible and clippedBox still describe the old place, so this marks the area the layer
  // uncovers.
  if (c && l->visible) lyr_DamageSubtree(c, l);
  if (c && c->hoverLayer == l) {
    c->hover[c->currentHover].last = -1;
    c->hoverLayer = nullptr;
  }
}

// The position is relative to the parent. An unchanged one returns early, so no frame is scheduled
// for nothing.
void LYR_PlaceLayer(LYR_Layer* l, int32_t x, int32_t y) {
  if (!l) return;
  LYR_Guard guard(l->compositor);
  if (l->offsetX == x && l->offsetY == y) return;
  l->offsetX = x;
  l->offsetY = y;
  lyr_LayerChanged(l);
}

void LYR_ShiftLayer(LYR_Layer* l, int32_t dx, int32_t dy) {
  if (l) LYR_PlaceLayer(l, l->offsetX + dx, l->offsetY + dy);
}

void LYR_SizeLayer(LYR_Layer* l, int32_t width, int32_t height) {
  if (!l) return;
  LYR_Guard guard(l->compositor);
  // The left and top edges stay: with left at 10, a width of 50 puts right at 60.
  int32_t right = l->bbox.left + width, bottom = l->bbox.top + height;
  if (right == l->bbox.right && bottom == l->bbox.bottom) return;
  l->bbox.right = right;
  l->bbox.bottom = bottom;
  lyr_LayerChanged(l);
}

void LYR_StoreBox(LYR_Layer* l, const LYR_Rect* r) {
  if (!l || !r) return;
  LYR_Guard guard(l->compositor);
  if (LYR_RectSame(r, &l->bbox)) return;
  l->bbox = *r;
  // Reversed edges are pulled together into an empty box, so 20..5 becomes 20..20.
  if (l->bbox.right < l->bbox.left) l->bbox.right = l->bbox.left;
  if (l->bbox.bottom < l->bbox.top) l->bbox.bottom = l->bbox.top;
  lyr_LayerChanged(l);
}

void LYR_FetchBox(LYR_Layer* l, LYR_Rect* out) {
  if (l && out) *out = l->bbox;
}

// Gives the box's size placed at the layer's absolute origin and leaves out bbox.left and
// bbox.top. With x at 100 and a box of 5..25, the result runs 100..120.
void LYR_BoxAtOrigin(LYR_Layer* l, LYR_Rect* out) {
  if (!l || !out) return;
  out->left = l->x;
  out->top = l->y;
  out->right = l->x + (l->bbox.right - l->bbox.left);
  out->bottom = l->y + (l->bbox.bottom - l->bbox.top);
}

void LYR_SetHiddenFlag(LYR_Layer* l, int hidden) {
  if (!l) return;
  LYR_Guard guard(l->compositor);
  uint8_t h = hidden ? 1 : 0;
  if (l->concealed == h) return;
  l->concealed = h;
  // Recomputes when the request contradicts the present state: hiding a layer that is visible, or
  // showing one that is not.
  if (h == l->visible) lyr_LayerChanged(l);
}

int LYR_HiddenFlag(LYR_Layer* l) { return l ? l->concealed : 0; }

// Packs the fields into the bits that LYR_MakeLayer reads. lyr_ApplyFlagWord compares against this
// word, so the three must agree on each bit, including the two inverted ones.
uint32_t LYR_FlagWord(LYR_Layer* l) {
  uint32_t w = 0;
  if (l->concealed) w |= LYR_F_CONCEALED;
  if (l->clipChildren) w |= LYR_F_KEEP_CHILDREN_INSIDE;
  if (!l->clipSelf) w |= LYR_F_TAKE_PARENT_CLIP;
  if (l->bufferedPaint) w |= LYR_F_BUFFERED_PAINT;
  if (l->directPaint) w |= LYR_F_DIRECT_PAINT;
  if (l->spare) w |= LYR_F_SPARE_08;
  if (l->solid) w |= LYR_F_SOLID;
  if (!l->listed) w |= LYR_F_UNLISTED;
  if (l->hole) w |= LYR_F_HOLE;
  if (l->ownVisibility) w |= LYR_F_OWN_VISIBILITY;
  return w;
}

int LYR_UpdateLayerFlags(LYR_Layer* l, uint32_t bits, int on) {
  LYR_Guard guard(l->compositor);
  // Starts from the current word, so bits that weren't named come out unchanged in the comparison.
  uint32_t word = on ? (LYR_FlagWord(l) | bits) : (LYR_FlagWord(l) & ~bits);
  int applied = 1;
  lyr_ApplyFlagWord(l, word, &applied);  // 0 when creation-only bits were asked for; they stay
  return on;
}

// This and the next one return the absolute origin worked out by ComputeGeometry; the offsets
// within the parent come from the two after them.
int32_t LYR_LayerOffsetX(LYR_Layer* l) { return l->x; }
int32_t LYR_LayerOffsetY(LYR_Layer* l) { return l->y; }
int32_t LYR_LayerXInParent(LYR_Layer* l) { return l->offsetX; }
int32_t LYR_LayerYInParent(LYR_Layer* l) { return l->offsetY; }
int32_t LYR_StackValue(LYR_Layer* l) { return l->zOrder; }
const char* LYR_NameOf(LYR_Layer* l) { return l ? l->name : nullptr; }
void* LYR_OwnerData(LYR_Layer* l) { return l ? l->clientData : nullptr; }
LYR_Compositor* LYR_CompositorOf(LYR_Layer* l) { return l ? l->compositor : nullptr; }
LYR_Layer* LYR_ParentOf(LYR_Layer* l) { return l ? l->parent : nullptr; }
LYR_Layer* LYR_FrontSibling(LYR_Layer* l) { return l ? l->prevSibling : nullptr; }
LYR_Layer* LYR_BackSibling(LYR_Layer* l) { return l ? l->nextSibling : nullptr; }

LYR_Layer* LYR_StepUp(LYR_Layer* l) {
  if (!l) return nullptr;
  LYR_Guard guard(l->compositor);
  // Unlisted layers are stepped over but not cut off: the walk still passes through them to their
  // children.
  do l = StepUpOnce(l, true);
  while (l && !l->listed);
  return l;
}

LYR_Layer* LYR_StepDown(LYR_Layer* l) {
  if (!l) return nullptr;
  LYR_Guard guard(l->compositor);
  do l = StepDownOnce(l, true);
  while (l && !l->listed);
  return l;
}

LYR_Layer* LYR_ChildNamed(LYR_Layer* parent, const char* name) {
  if (!parent || !name) return nullptr;
  for (LYR_Layer* k = parent->firstChild; k; k = k->nextSibling)
    if (k->name && strcmp(k->name, name) == 0) return k;
  return nullptr;
}

// Searches breadth first, so a match nearer the root wins over a deeper one, and within one parent
// the front child wins.
LYR_Layer* LYR_SearchName(LYR_Compositor* c, const char* name) {
  if (!c || !name || !c->root) return nullptr;
  LYR_Guard guard(c);
  XPObjectList* queue = XP_ListMake();
  if (!queue) return nullptr;
  XP_ListPushBack(queue, c->root);
  LYR_Layer* found = nullptr;
  // A null from the empty queue ends the loop. A match leaves early, and the queue is freed below
  // in both cases.
  while (auto* l = static_cast<LYR_Layer*>(XP_ListPopFront(queue))) {
    if (l->name && strcmp(l->name, name) == 0) {
      found = l;
      break;
    }
    for (LYR_Layer* k = l->firstChild; k; k = k->nextSibling) XP_ListPushBack(queue, k);
  }
  XP_ListFree(queue);
  return found;
}

// Index 0 is the backmost listed child. With A listed, B unlisted and C listed from front to back,
// index 1 counts C, moves to B, and the last loop skips B to give A. Too large an index gives
// null.
LYR_Layer* LYR_ChildAtBackIndex(LYR_Layer* parent, int32_t n) {
  if (!parent) return nullptr;
  LYR_Guard guard(parent->compositor);
  LYR_Layer* k = parent->lastChild;
  while (k && n > 0) {
    if (k->listed) --n;
    k = k->prevSibling;
  }
  while (k && !k->listed) k = k->prevSibling;
  return k;
}

int32_t LYR_ListedChildCount(LYR_Layer* parent) {
  if (!parent) return 0;
  LYR_Guard guard(parent->compositor);
  int32_t n = 0;
  // listed is 0 or 1, so the sum is the count.
  for (LYR_Layer* k = parent->firstChild; k; k = k->nextSibling) n += k->listed;
  return n;
}

int LYR_VisitChildren(LYR_Layer* parent, LYR_LayerFn function, void* closure) {
  if (!parent) return 0;
  LYR_Guard guard(parent->compositor);
  if (!function) return 1;
  for (LYR_Layer* k = parent->firstChild; k;) {
    // Saved beforehand so that the function may unlink or free the layer it is given. It must not
    // remove the following one.
    LYR_Layer* next = k->nextSibling;
    if (!function(k, closure)) return 0;
    k = next;
  }
  return 1;
}

void LYR_ReplaceHooks(LYR_Layer* l, const LYR_LayerHooks* hooks) {
  if (!l) return;
  if (hooks) {
    l->callbacks = *hooks;
  } else {
    // Null hooks switch off painting, events and the destroy call, so LYR_FreeLayer then frees the
    // layer without notice.
    l->callbacks.paint = nullptr;
    l->callbacks.reserved1 = nullptr;
    l->callbacks.event = nullptr;
    l->callbacks.destroy = nullptr;
  }
}

// ---- Groups ----

uint32_t LYR_GroupHash(const char* name) {
  // Each byte is mixed in after turning the hash left by 4 bits, so the high bits come back at the
  // bottom. For "ab", 0x61 becomes 0x610, and with 0x62 that gives 0x672. A null name hashes to 0.
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p)
    h = (h >> 28) ^ (h << 4) ^ *p;
  return h;
}

int LYR_JoinSet(LYR_Compositor* c, LYR_Layer* l, const char* name) {
  if (!c || !l || !name) return 0;
  LYR_Guard guard(c);
  if (!c->groups) {
    c->groups = PR_HashTableCreate(10, GroupHashKey, NameEqual, PR_SameKey, nullptr, nullptr);
    if (!c->groups) return 0;
  }
  if (XPObjectList* list = GroupOf(c, name)) {
    XP_ListPushFront(list, l);
    return 0;
  }
  XPObjectList* list = XP_ListMake();
  if (!list) return 0;
  // The list enters the table while still empty, so a failed insertion can simply free it.
  if (!PR_HashTableInsert(c->groups, name, list)) {
    XP_ListFree(list);
    return 0;
  }
  XP_ListPushFront(list, l);
  return 1;
}

void LYR_LeaveSet(LYR_Compositor* c, LYR_Layer* l, const char* name) {
  if (!c || !l || !name) return;
  LYR_Guard guard(c);
  XPObjectList* list = GroupOf(c, name);
  if (!list) return;
  XP_ListErase(list, l);
  // A group disappears with its last member. The entry leaves the table before the list is freed,
  // so the table never points at a freed list.
  if (XP_ListLength(list) == 0) {
    PR_HashTableErase(c->groups, name);
    XP_ListFree(list);
  }
}

namespace {
// The result 1 keeps LYR_VisitSet going through the rest of the group.
int HideOne(LYR_Layer* l, void*) {
  LYR_SetHiddenFlag(l, 1);
  return 1;
}
int ShowOne(LYR_Layer* l, void*) {
  LYR_SetHiddenFlag(l, 0);
  return 1;
}
}  // namespace

void LYR_HideSet(LYR_Compositor* c, const char* name) { LYR_VisitSet(c, name, HideOne, nullptr); }
void LYR_ShowSet(LYR_Compositor* c, const char* name) { LYR_VisitSet(c, name, ShowOne, nullptr); }

int LYR_VisitSet(LYR_Compositor* c, const char* name, LYR_LayerFn function, void* closure) {
  if (!c || !name) return 0;
  LYR_Guard guard(c);
  XPObjectList* list = GroupOf(c, name);
  // An unknown group counts as a completed visit; 0 is kept for missing arguments and for a
  // function that stopped the walk.
  if (!list || !function) return 1;
  // The list's head holds no layer, so the walk starts at the node after it. Reading next first
  // lets the function take its own layer out of the group.
  for (XPObjectList* n = list->next; n;) {
    XPObjectList* next = n->next;
    if (!function(static_cast<LYR_Layer*>(n->object), closure)) return 0;
    n = next;
  }
  return 1;
}

// ---- Rectangles ----

void LYR_RectCopy(const LYR_Rect* src, LYR_Rect* dst) { *dst = *src; }
int LYR_RectSame(const LYR_Rect* a, const LYR_Rect* b) {
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}
// Layers a page places far off move to the edge of the coordinates rather
// than wrapping around to the other side.
LYR_Rect* LYR_RectMove(LYR_Rect* r, int32_t dx, int32_t dy) {
  auto moved = [](int32_t v, int32_t d) {
    // The sum of two 32-bit values fits in 64 bits, so the limits can be tested after adding:
    // 2147483000 plus 1000 gives INT32_MAX. Edges are limited one by one, so a box pushed far
    // enough ends with equal edges and counts as void.
    int64_t m = int64_t{v} + d;
    return m > INT32_MAX ? INT32_MAX : m < INT32_MIN ? INT32_MIN : static_cast<int32_t>(m);
  };
  r->left = moved(r->left, dx);
  r->right = moved(r->right, dx);
  r->top = moved(r->top, dy);
  r->bottom = moved(r->bottom, dy);
  return r;
}
// Right and bottom are exclusive: 0..10 holds 0 but not 10, so neighbouring boxes never share a
// point.
int LYR_RectHasPoint(const LYR_Rect* r, int32_t x, int32_t y) {
  return r->left <= x && x < r->right && r->top <= y && y < r->bottom;
}
// Boxes that only touch, such as 0..10 and 10..20, do not overlap.
int LYR_RectOverlap(const LYR_Rect* a, const LYR_Rect* b) {
  return b->left < a->right && a->left < b->right && b->top < a->bottom && a->top < b->bottom;
}
// Equal edges count as covered, so a hole that exactly fills the parent's clip is still visible.
int LYR_RectCovers(const LYR_Rect* a, const LYR_Rect* b) {
  return a->right >= b->right && b->left >= a->left && a->bottom >= b->bottom && b->top >= a->top;
}
void LYR_RectClip(const LYR_Rect* a, const LYR_Rect* b, LYR_Rect* out) {
  // Without this test, disjoint boxes would yield reversed edges, which LYR_RectVoid does not
  // recognise. The zero box is void.
  if (!LYR_RectOverlap(a, b)) {
    *out = LYR_Rect{0, 0, 0, 0};
    return;
  }
  // Built in a local, so out may be the same rectangle as a or b.
  LYR_Rect r;
  r.top = a->top > b->top ? a->top : b->top;
  r.left = a->left > b->left ? a->left : b->left;
  r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  r.right = a->right < b->right ? a->right : b->right;
  *out = r;
}
// An empty box is not treated specially: joining 0..0 with 50..60 gives 0..60.
void LYR_RectHull(const LYR_Rect* a, const LYR_Rect* b, LYR_Rect* out) {
  LYR_Rect r;
  r.top = a->top < b->top ? a->top : b->top;
  r.left = a->left < b->left ? a->left : b->left;
  r.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
  r.right = a->right > b->right ? a->right : b->right;
  *out = r;
}
// Compares for equality only and relies on edges being in order.
int LYR_RectVoid(const LYR_Rect* r) { return r->right == r->left || r->bottom == r->top; }
// The origin is the document position of the window's corner: with originY at 200, window row 10
// is document row 210.
void LYR_RectWinToDoc(LYR_Compositor* c, LYR_Rect* r) {
  if (c && r) LYR_RectMove(r, c->originX, c->originY);
}
// Window to document to layer in one move: with originY 200 and a layer at y 150, window row 10
// becomes row 60 of the layer.
void LYR_RectWinToLayer(LYR_Compositor* c, LYR_Layer* l, LYR_Rect* r) {
  if (c && l && r) LYR_RectMove(r, c->originX - l->x, c->originY - l->y);
}
void LYR_RectLayerToWin(LYR_Compositor* c, LYR_Layer* l, LYR_Rect* r) {
  if (c && l && r) LYR_RectMove(r, l->x - c->originX, l->y - c->originY);
}
