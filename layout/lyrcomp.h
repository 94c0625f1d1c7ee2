// The layer compositor: a tree of rectangular layers per document view, the
// damage collected between frames and the painting of it in stacking order.
// Every operation accepts a null record and does nothing, except the few that
// say they require a layer. Operations on a layer that belongs to a
// compositor run under that compositor's re-entrant "compositor-monitor", so
// the script thread may call them too; painters and notices run with it held.
#pragma once

#include <cstdint>

#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feregions.h"
#include "runtime/rttime.h"
#include "runtime/viewcontext.h"

struct RtMonitor;
struct RtHashTable;
struct LYR_Compositor;
struct LYR_Layer;
struct LYR_Surface;

inline constexpr int32_t LYR_UNBOUNDED_MIN = -1073741824;
inline constexpr int32_t LYR_UNBOUNDED_MAX = 1073741823;

// Drawable access modes.
enum { LYR_ACCESS_END = 0, LYR_ACCESS_READ = 1, LYR_ACCESS_WRITE = 2, LYR_ACCESS_READ_WRITE = 3 };

struct LYR_SurfaceOps {
  int (*access)(LYR_Surface* drawable, int mode);
  void (*prepare)(LYR_Surface* drawable);
  void (*giveBack)(LYR_Surface* drawable);
  void (*dispose)(LYR_Surface* drawable);
  void (*placeOrigin)(LYR_Surface* drawable, int32_t x, int32_t y);
  void (*readOrigin)(LYR_Surface* drawable, int32_t* x, int32_t* y);
  void (*limit)(LYR_Surface* drawable, LYR_Region region);
  void (*unlimit)(LYR_Surface* drawable);
  void (*blit)(LYR_Surface* source, LYR_Surface* destination, LYR_Region region);
  void (*resize)(LYR_Surface* drawable, uint32_t width, uint32_t height);
};

struct LYR_Surface {
  LYR_Compositor* compositor;
  LYR_SurfaceOps operations;
  void* clientData;
  LYR_Region limitRegion;
  int32_t kind;
  int32_t originX, originY;
  uint16_t width, height;
};

struct LYR_Event {
  uint32_t type;
  void* feEvent;
  int32_t feEventSize;
  int32_t x, y;
  intptr_t which;  // a layer for enter, leave, focus and blur
  int32_t modifiers;
  int32_t keyPressOnly;
};

enum {
  LYR_EV_MOUSE_DOWN = 0,
  LYR_EV_MOUSE_UP,
  LYR_EV_MOUSE_DOUBLE,
  LYR_EV_MOUSE_MOVE,
  LYR_EV_KEY_DOWN,
  LYR_EV_KEY_UP,
  LYR_EV_MOUSE_ENTER,
  LYR_EV_MOUSE_LEAVE,
  LYR_EV_FOCUS,
  LYR_EV_BLUR
};

struct LYR_LayerHooks {
  void (*paint)(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region);
  void (*reserved1)();
  int (*event)(LYR_Layer* layer, LYR_Event* event);
  void (*destroy)(LYR_Layer* layer);
  void (*reserved4)();
  void (*reserved5)();
  void (*moved)(LYR_Layer* layer, int32_t dx, int32_t dy);
  void (*visibilityChanged)(LYR_Layer* layer, int visible);
  void (*bboxChanged)(LYR_Layer* layer, const LYR_Rect* bbox);
};

// Creation-mask bits.
enum : uint32_t {
  LYR_F_CONCEALED = 0x001,
  LYR_F_DIRECT_PAINT = 0x002,
  LYR_F_BUFFERED_PAINT = 0x004,
  LYR_F_SPARE_08 = 0x008,
  LYR_F_KEEP_CHILDREN_INSIDE = 0x010,
  LYR_F_TAKE_PARENT_CLIP = 0x020,
  LYR_F_UNLISTED = 0x040,
  LYR_F_SOLID = 0x080,
  LYR_F_HOLE = 0x100,
  LYR_F_OWN_VISIBILITY = 0x200,
};

struct LYR_Layer {
  char* name;
  LYR_Rect bbox;
  LYR_Rect clippedBox;  // document coordinates
  int32_t x, y;
  int32_t offsetX, offsetY;
  int32_t zOrder;
  LYR_LayerHooks callbacks;
  uint8_t visible;
  uint8_t descendantVisible;
  // The flag bytes, in creation-mask order.
  uint8_t concealed, clipChildren, clipSelf, bufferedPaint, directPaint, spare, solid, listed, hole, ownVisibility;
  void* clientData;
  LYR_Compositor* compositor;
  LYR_Layer* parent;
  LYR_Layer* prevSibling;  // in front
  LYR_Layer* nextSibling;  // behind
  LYR_Layer* firstChild;   // front-most
  LYR_Layer* lastChild;
  // Repaint bookkeeping.
  uint8_t underOffscreen, drawSelf, drawChildren;
  uint8_t prevVisible;
  LYR_Rect prevClippedBox;
  int32_t prevX, prevY;
  LYR_Rect windowBox;
  LYR_Region drawRegion;
};

struct LYR_HoverChain {
  LYR_Layer** layers;
  int32_t capacity;
  int32_t last;  // -1 when empty
};

struct LYR_Compositor {
  uint32_t generation;
  LYR_Surface* window;
  LYR_Surface* backing;
  uint32_t frameTimer;
  int32_t originX, originY;
  LYR_Rect windowRect;
  LYR_Region windowRegion;
  LYR_Region updateRegion;
  LYR_Layer* root;
  uint8_t geometryChanged;
  uint8_t enabled;
  uint8_t offscreenOn, offscreenSuppressed, backingReady;
  float framePeriod;
  int32_t slack[32];
  int32_t slackIndex;
  RtTime nextFrameDue;
  RtHashTable* groups;
  LYR_Layer* grabLayer;
  LYR_Layer* focusLayer;
  LYR_Layer* hoverLayer;
  LYR_HoverChain hover[2];
  int32_t currentHover;
  RtMonitor* monitor;
  int32_t idleFrames;
  // While a document opens (from enabling until the frame timer first runs
  // idle), a change does not wait for the adaptive timer's next tick: a
  // prompt repaint follows at the next turn of the loop, or, after another
  // prompt repaint, once the 60-per-second cap allows.
  uint8_t opening;
  uint8_t inPrompt, lastWasPrompt;
  uint32_t promptTimer;
  RtTime lastRepaint;   // start of the last repaint that painted
  RtTime frameTimerAt;  // when the pending frame timer runs; 0 while it runs
};

// ---- Compositor and drawables ----
LYR_Compositor* LYR_NewCompositor(LYR_Surface* window, LYR_Surface* backing, int32_t originX, int32_t originY,
                                  uint32_t width, uint32_t height, uint32_t frameRate);
void LYR_FreeCompositor(LYR_Compositor* compositor);
LYR_Surface* LYR_MakeSurface(uint32_t width, uint32_t height, int32_t kind, const LYR_SurfaceOps* ops,
                             void* clientData);
void LYR_FreeSurface(LYR_Surface* drawable);
void* LYR_SurfaceOwnerData(LYR_Surface* drawable);

// ---- Layers ----
LYR_Layer* LYR_MakeLayer(const char* name, int32_t offsetX, int32_t offsetY, const LYR_Rect* bbox,
                         const LYR_LayerHooks* hooks, uint32_t mask, void* clientData);
// A layer that still has children first lets go of each of them, so none
// keeps a pointer to it.
void LYR_FreeLayer(LYR_Layer* layer);
void LYR_FreeSubtree(LYR_Layer* layer);
void LYR_AttachRoot(LYR_Compositor* compositor, LYR_Layer* layer);
LYR_Layer* LYR_RootOf(LYR_Compositor* compositor);
void LYR_LinkChild(LYR_Layer* parent, LYR_Layer* layer, LYR_Layer* sibling, int after);
void LYR_LinkChildByDepth(LYR_Layer* parent, LYR_Layer* layer, int32_t z);
void LYR_UnlinkChild(LYR_Layer* parent, LYR_Layer* layer);
void LYR_PlaceLayer(LYR_Layer* layer, int32_t offsetX, int32_t offsetY);
void LYR_ShiftLayer(LYR_Layer* layer, int32_t dx, int32_t dy);
void LYR_SizeLayer(LYR_Layer* layer, int32_t width, int32_t height);
void LYR_StoreBox(LYR_Layer* layer, const LYR_Rect* rect);
void LYR_FetchBox(LYR_Layer* layer, LYR_Rect* out);
void LYR_BoxAtOrigin(LYR_Layer* layer, LYR_Rect* out);
void LYR_SetHiddenFlag(LYR_Layer* layer, int hidden);
int LYR_HiddenFlag(LYR_Layer* layer);
uint32_t LYR_FlagWord(LYR_Layer* layer);
int LYR_UpdateLayerFlags(LYR_Layer* layer, uint32_t bits, int on);
int32_t LYR_LayerOffsetX(LYR_Layer* layer);
int32_t LYR_LayerOffsetY(LYR_Layer* layer);
int32_t LYR_LayerXInParent(LYR_Layer* layer);
int32_t LYR_LayerYInParent(LYR_Layer* layer);
int32_t LYR_StackValue(LYR_Layer* layer);
const char* LYR_NameOf(LYR_Layer* layer);
void* LYR_OwnerData(LYR_Layer* layer);
LYR_Compositor* LYR_CompositorOf(LYR_Layer* layer);
LYR_Layer* LYR_ParentOf(LYR_Layer* layer);
LYR_Layer* LYR_FrontSibling(LYR_Layer* layer);
LYR_Layer* LYR_BackSibling(LYR_Layer* layer);
LYR_Layer* LYR_StepUp(LYR_Layer* layer);
LYR_Layer* LYR_StepDown(LYR_Layer* layer);
LYR_Layer* LYR_ChildNamed(LYR_Layer* parent, const char* name);
LYR_Layer* LYR_SearchName(LYR_Compositor* compositor, const char* name);
LYR_Layer* LYR_ChildAtBackIndex(LYR_Layer* parent, int32_t n);
int32_t LYR_ListedChildCount(LYR_Layer* parent);
using LYR_LayerFn = int (*)(LYR_Layer* layer, void* closure);
int LYR_VisitChildren(LYR_Layer* parent, LYR_LayerFn function, void* closure);
void LYR_ReplaceHooks(LYR_Layer* layer, const LYR_LayerHooks* hooks);

// ---- Groups ----
int LYR_JoinSet(LYR_Compositor* compositor, LYR_Layer* layer, const char* name);
void LYR_LeaveSet(LYR_Compositor* compositor, LYR_Layer* layer, const char* name);
void LYR_HideSet(LYR_Compositor* compositor, const char* name);
void LYR_ShowSet(LYR_Compositor* compositor, const char* name);
int LYR_VisitSet(LYR_Compositor* compositor, const char* name, LYR_LayerFn function, void* closure);
uint32_t LYR_GroupHash(const char* name);

// ---- Rectangles ----
void LYR_RectCopy(const LYR_Rect* src, LYR_Rect* dst);
int LYR_RectSame(const LYR_Rect* a, const LYR_Rect* b);
LYR_Rect* LYR_RectMove(LYR_Rect* r, int32_t dx, int32_t dy);
int LYR_RectHasPoint(const LYR_Rect* r, int32_t x, int32_t y);
int LYR_RectOverlap(const LYR_Rect* a, const LYR_Rect* b);
int LYR_RectCovers(const LYR_Rect* a, const LYR_Rect* b);
void LYR_RectClip(const LYR_Rect* a, const LYR_Rect* b, LYR_Rect* out);
void LYR_RectHull(const LYR_Rect* a, const LYR_Rect* b, LYR_Rect* out);
int LYR_RectVoid(const LYR_Rect* r);
void LYR_RectWinToDoc(LYR_Compositor* compositor, LYR_Rect* r);
void LYR_RectWinToLayer(LYR_Compositor* compositor, LYR_Layer* layer, LYR_Rect* r);
void LYR_RectLayerToWin(LYR_Compositor* compositor, LYR_Layer* layer, LYR_Rect* r);

// ---- Damage, frames and painting ----
void LYR_DamageDocRect(LYR_Compositor* compositor, const LYR_Rect* rect, int now);
void LYR_DamageLayerRect(LYR_Compositor* compositor, LYR_Layer* layer, const LYR_Rect* rect, int now);
void LYR_DamageLayerRegion(LYR_Compositor* compositor, LYR_Layer* layer, LYR_Region region, int now);
int LYR_PaintNow(LYR_Compositor* compositor);
void LYR_SetViewSize(LYR_Compositor* compositor, int32_t width, int32_t height);
void LYR_SetViewOrigin(LYR_Compositor* compositor, int32_t x, int32_t y);
int32_t LYR_ViewOriginX(LYR_Compositor* compositor);
int32_t LYR_ViewOriginY(LYR_Compositor* compositor);
void LYR_ViewRect(LYR_Compositor* compositor, LYR_Rect* out);
void LYR_EnablePainting(LYR_Compositor* compositor, int enabled);
int LYR_SetBufferMode(LYR_Compositor* compositor, int mode);
int LYR_BufferMode(LYR_Compositor* compositor);
void LYR_SetFramesPerSecond(LYR_Compositor* compositor, uint32_t rate);
uint32_t LYR_FramesPerSecond(LYR_Compositor* compositor);
void LYR_VisitRegionRects(LYR_Region region, FE_RgnRectFn function, void* closure);

// ---- Event routing ----
// Hands an event to the layer that takes it; the handler's result, 0 when no
// layer took it. x and y may come back relative to the taking layer.
int LYR_RouteEvent(LYR_Compositor* compositor, LYR_Event* event);
int LYR_SetMouseCapture(LYR_Compositor* compositor, LYR_Layer* layer);
int LYR_HasMouseCapture(LYR_Compositor* compositor, LYR_Layer* layer);
int LYR_HoldsKeys(LYR_Compositor* compositor, LYR_Layer* layer);
LYR_Layer* LYR_KeyHolder(LYR_Compositor* compositor);
