// Image requests of image elements and backdrops: what to ask the image
// library for, whether to load now or wait for the user, and what its
// messages change in the element (size, transparency, decoded area, load
// state, the icon that stands in for a picture that failed).
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "docscript/lkscript.h"
#include "image/imglib.h"
#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feconvert.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_observer.h"

namespace {

// Script events of an image: load, abort, error.
constexpr int32_t kEventLoad = 1, kEventAbort = 2, kEventError = 3;

constexpr uint32_t kTextConversion = 7, kPostScript = 8, kObjectDrawing = 14, kKind15 = 15;
constexpr int32_t kScriptAddressKind = 21;
constexpr LYR_Rect kUnbounded{LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE};

struct Delayed {
  bool all = false;
  std::string address;  // empty: none
};
Delayed& DelayedChoice() {
  static Delayed d;
  return d;
}

struct ObserverClosure {
  ViewContext* context;
  LO_Item* element;
  XPObserverList* list;
};

// Every closure a request may still tell something, so an element moved to
// another pool can take its closures over (main thread only). Never
// destroyed: the last window's groups release their requests while exit()
// runs, after static destructors would have emptied it.
std::unordered_set<ObserverClosure*>& Closures() {
  static auto* closures = new std::unordered_set<ObserverClosure*>;
  return *closures;
}
void FreeClosure(ObserverClosure* c) {
  Closures().erase(c);
  free(c);
}

int32_t Scale(int32_t value) { return value > 0 ? value : 1; }

bool InternalAddress(const char* address) {
  return address && (address[0] == 'i' || strncmp(address, "/qx-", 4) == 0 || strncmp(address, "/zq-", 4) == 0);
}

LYR_Compositor* CompositorOf(LYR_Layer* layer) { return layer ? LYR_CompositorOf(layer) : nullptr; }

void Invalidate(LYR_Layer* layer, const LYR_Rect* rect) {
  if (LYR_Compositor* c = CompositorOf(layer)) LYR_DamageLayerRect(c, layer, rect, 1);
}

void ShowIcon(ViewContext* context, LO_Item* e, const IMG_MessageData* d) {
  LO_ImageElement& im = e->image;
  if (im.dataFlags & LO_IMG_NO_ICON) return;
  im.isIcon = 1;
  im.iconNumber = d ? d->iconNumber : IMG_IconNotFound;
  int32_t iw = d ? d->iconWidth : 0, ih = d ? d->iconHeight : 0;
  if (im.any.width == 0 || im.any.height == 0) {
    int32_t w = iw, h = ih;
    if (!InternalAddress(im.address)) {
      w += 8;
      h += 8;
      if (im.altText && im.altLength > 0 && im.style) {
        LO_TextMetrics m{};
        LO_MeasureText(context, im.style, im.altText, im.altLength, &m);
        w = m.width + iw + 16;
        int32_t th = m.ascent + m.descent;
        h = th > ih + 8 ? th : ih + 8;
      }
    }
    if (im.any.width == 0) im.any.width = w;
    if (im.any.height == 0) im.any.height = h;
    if (!(im.dataFlags & LO_IMG_BACKGROUND))
      LO_QueueImageSize(context, im.any.elementId, im.any.width, im.any.height, 0, 0);
  }
  if (im.layer && !(im.dataFlags & LO_IMG_BACKGROUND)) {
    LYR_Rect box{0, 0, ih, iw};
    LYR_StoreBox(im.layer, &box);
    LYR_UpdateLayerFlags(im.layer, LYR_F_SOLID, 0);
    Invalidate(im.layer, &kUnbounded);
  }
}

// Requests given up while they told their observers something: the library
// may still use such a request once its observers return, so it is released
// from a timer.
std::vector<IMG_ImageRequest*>& Retired() {
  static auto* list = new std::vector<IMG_ImageRequest*>;
  return *list;
}
uint32_t gRetireTimer = 0;
std::vector<IMG_ImageRequest*>* gReleasing = nullptr;  // the timer's batch

void Forget(std::vector<IMG_ImageRequest*>& list, IMG_ImageRequest* r) {
  for (IMG_ImageRequest*& p : list)
    if (p == r) p = nullptr;
}

// A retired request can still be freed by the library before the timer
// runs (its display group goes with its window); the timer must not free it
// again.
void RetiredObserver(void* subject, int32_t message, void* data, void*) {
  if (message != IMG_MsgDestroyed) return;
  auto* d = static_cast<IMG_MessageData*>(data);
  auto* r = d && d->request ? d->request : static_cast<IMG_ImageRequest*>(subject);
  Forget(Retired(), r);
  if (gReleasing) Forget(*gReleasing, r);
}

void ReleaseRetired(void*) {
  gRetireTimer = 0;
  std::vector<IMG_ImageRequest*> list;
  list.swap(Retired());
  gReleasing = &list;
  for (size_t i = 0; i < list.size(); ++i)
    if (IMG_ImageRequest* r = list[i]) {
      list[i] = nullptr;
      IMG_ReleaseImageRequest(r);
    }
  gReleasing = nullptr;
}

void Retire(IMG_ImageRequest* r) {
  if (!r) return;
  for (IMG_ImageRequest* p : Retired())
    if (p == r) return;
  // Short of memory for the observer it is still retired: releasing it
  // here could free it under the library's own walk of its observers.
  (void)XP_ObserverListAdd(r->observers, RetiredObserver, nullptr);
  Retired().push_back(r);
  if (!gRetireTimer) gRetireTimer = FE_TimerAdd(ReleaseRetired, nullptr, 0);
}

// The low-resolution picture takes the place of the request that told the
// closure it failed; that request leaves the element at once (its observer
// and closure go) and is released later. The closure is freed.
void ShowLowResolution(LO_ImageElement& im, ObserverClosure* c) {
  IMG_ImageRequest* old = im.request;
  im.request = im.lowRequest;
  im.lowRequest = nullptr;
  if (!old || old == im.request) return;
  if (im.observers == c->list) im.observers = nullptr;
  XP_ObserverListRemove(c->list, LO_ImageObserver, c);
  FreeClosure(c);
  Retire(old);
}

// With a low-resolution picture, that one is shown again; otherwise the
// icon stands in when nothing of the picture can be drawn.
// A held image (listed, not yet registered) gets what it missed when its
// tag is laid out.
void PostEvent(ViewContext* context, LO_Item* e, int32_t code) {
  uint32_t flags = e->image.dataFlags;
  bool held = (flags & LO_IMG_LISTED) && !(flags & LO_IMG_REFLECTED);
  if (!(flags & LO_IMG_NO_EVENTS) && !held) lk_PostImageEvent(context, e, code);
}

void FallBack(ViewContext* context, LO_Item* e, ObserverClosure* c, int32_t message, const IMG_MessageData* d,
              int32_t event) {
  LO_ImageElement& im = e->image;
  if (im.lowRequest) {
    ShowLowResolution(im, c);
    return;
  }
  im.status = static_cast<int16_t>(message);
  im.loadState = 2;
  bool nothingDecoded = im.validBottom <= im.validTop || im.validRight <= im.validLeft;
  if (im.any.width == 0 || im.any.height == 0 || nothingDecoded) ShowIcon(context, e, d);
  PostEvent(context, e, event);
}

}  // namespace

void LO_SetDelayedImageURL(const char* address, bool all) {
  Delayed& d = DelayedChoice();
  d.all = all;
  d.address = address && !all ? address : "";
}

bool LO_DelayedImageChosen(const char* address) {
  const Delayed& d = DelayedChoice();
  return d.all || (address && !d.address.empty() && d.address == address);
}

void LO_ImageObserver(void* subject, int32_t message, void* data, void* closure) {
  auto* c = static_cast<ObserverClosure*>(closure);
  auto* d = static_cast<IMG_MessageData*>(data);
  if (!c || !c->element) return;
  ViewContext* context = c->context;
  LO_Item* e = c->element;
  LO_ImageElement& im = e->image;
  auto* request = d && d->request ? d->request : static_cast<IMG_ImageRequest*>(subject);
  if (request && message != IMG_MsgDestroyed && im.lowRequest != request) im.request = request;
  bool background = im.dataFlags & LO_IMG_BACKGROUND;
  int32_t sx = Scale(context->convertPixX), sy = Scale(context->convertPixY);
  switch (message) {
    case IMG_MsgDimensions:
      if (!d) break;
      im.any.width = d->width * sx;
      im.any.height = d->height * sy;
      if (!background) LO_QueueImageSize(context, im.any.elementId, im.any.width, im.any.height, 0, 0);
      break;
    case IMG_MsgTransparent:
      im.transparent = 1;
      if (im.layer) {
        LYR_UpdateLayerFlags(im.layer, LYR_F_SOLID, 0);
        LYR_UpdateLayerFlags(im.layer, LYR_F_BUFFERED_PAINT, 1);
      }
      break;
    case IMG_MsgPixmapUpdate:
      im.isIcon = 0;
      if (background || !d) break;
      {
        int32_t left = d->updateX * sx, top = d->updateY * sy;
        int32_t right = left + d->updateWidth * sx, bottom = top + d->updateHeight * sy;
        bool empty = im.validBottom <= im.validTop || im.validRight <= im.validLeft;
        if (empty) {
          im.validLeft = left, im.validTop = top, im.validRight = right, im.validBottom = bottom;
        } else {
          if (left < im.validLeft) im.validLeft = left;
          if (top < im.validTop) im.validTop = top;
          if (right > im.validRight) im.validRight = right;
          if (bottom > im.validBottom) im.validBottom = bottom;
        }
        if (im.layer) {
          LYR_Rect valid{im.validTop, im.validLeft, im.validBottom, im.validRight};
          LYR_StoreBox(im.layer, &valid);
          LYR_Rect update{top, left, bottom, right};
          Invalidate(im.layer, &update);
        }
      }
      break;
    case IMG_MsgFrameComplete:
      PostEvent(context, e, kEventLoad);
      im.loadState = 2;
      if (background) {
        if (im.layer) {
          if (LYR_Compositor* comp = CompositorOf(im.layer)) LYR_DamageLayerRect(comp, im.layer, &kUnbounded, 0);
          if (!im.transparent) LYR_UpdateLayerFlags(im.layer, LYR_F_SOLID, 1);
          if (im.status == IMG_MsgFrameComplete) LYR_UpdateLayerFlags(im.layer, LYR_F_BUFFERED_PAINT, 1);
        }
      } else if (!im.transparent && im.layer) {
        LYR_UpdateLayerFlags(im.layer, LYR_F_SOLID, 1);
        LYR_UpdateLayerFlags(im.layer, LYR_F_BUFFERED_PAINT, 0);
      }
      im.status = IMG_MsgFrameComplete;
      break;
    case IMG_MsgImageComplete:
      im.status = IMG_MsgImageComplete;
      im.loadState = 2;
      if (im.lowAddress && !im.lowRequest && im.address && request == im.request && context->type != kPostScript &&
          context->type != kObjectDrawing) {
        // The low-resolution picture is shown; now the real one is asked for.
        im.lowRequest = im.request;
        im.request = nullptr;
        LO_RequestElementImage(context, static_cast<IMG_DisplayGroup*>(context->imageGroup), e,
                               LO_DocumentReloadMethod(context));
      }
      break;
    case IMG_MsgDestroyed:
      if (im.request == request) im.request = nullptr;
      if (im.lowRequest == request) im.lowRequest = nullptr;
      if (im.observers == c->list) im.observers = nullptr;
      XP_ObserverListRemove(c->list, LO_ImageObserver, closure);
      FreeClosure(c);
      return;
    case IMG_MsgAborted: FallBack(context, e, c, message, d, kEventAbort); break;
    case IMG_MsgNotInCache:
      if (im.lowRequest) {
        ShowLowResolution(im, c);  // c is gone
      } else {
        im.status = IMG_MsgNotInCache;
        im.loadState = 2;
        ShowIcon(context, e, d);
        PostEvent(context, e, kEventLoad);
      }
      break;
    case IMG_MsgNotFound:
    case 13:
    case IMG_MsgNoImage:
    case IMG_MsgImageError:
    case IMG_MsgNoContainer: FallBack(context, e, c, message, d, kEventError); break;
    case IMG_MsgInternalIcon:
      im.loadState = 2;
      ShowIcon(context, e, d);
      break;
    default: break;
  }
}

bool LO_RequestElementImage(ViewContext* context, IMG_DisplayGroup* group, LO_Item* e, int32_t reloadMethod) {
  if (!context || !e || e->type != LO_IMAGE) return false;
  LO_ImageElement& im = e->image;
  if (context->type == kTextConversion) {
    // The text converter prints the alternative text instead.
    TXT_LayoutImage(e);
    return false;
  }
  if (!group) return false;
  // The low-resolution picture first, while there is one to show.
  bool sourceOnly = context->type == kPostScript || context->type == kObjectDrawing;
  const char* address = im.lowAddress && !im.lowRequest && !sourceOnly ? im.lowAddress : im.address;
  if (!address) return false;
  bool load = context->type == kPostScript || context->type == kObjectDrawing || context->type == kKind15;
  if (!load) {
    bool always = true;
    PREF_ReadBool("general.always_load_images", &always);
    load = always || LO_DelayedImageChosen(address);
  }
  int32_t method = NET_SchemeKind(address) == kScriptAddressKind ? 0 : reloadMethod;
  if (!load) method = context->type == kObjectDrawing ? 2 : 4;
  IMG_Pixel bg{};
  const IMG_Pixel* background = nullptr;
  if (context->type == kPostScript) {
    bg = IMG_Pixel{0, 255, 255, 255};
    background = &bg;
  } else if (context->type == kObjectDrawing ||
             ((im.dataFlags & LO_IMG_BACKGROUND) &&
              !((im.dataFlags & LO_IMG_NO_EVENTS) && (im.dataFlags & LO_IMG_NO_BG_COLOR)))) {
    if (LO_DocState* main = LO_MainDocState(context)) {
      bg = IMG_Pixel{0, main->colors[LO_COLOR_BG][0], main->colors[LO_COLOR_BG][1], main->colors[LO_COLOR_BG][2]};
      background = &bg;
    }
  }
  auto* closure = static_cast<ObserverClosure*>(calloc(1, sizeof(ObserverClosure)));
  XPObserverList* list = nullptr;
  if (!closure || XP_ObserverListNew(nullptr, &list) != 0 || XP_ObserverListAdd(list, LO_ImageObserver, closure) != 0) {
    XP_ObserverListFree(list);
    free(closure);
    return false;
  }
  *closure = ObserverClosure{context, e, list};
  Closures().insert(closure);
  IMG_NetContext* net = IMG_NewNetContext(context, method);
  im.requestWidth = im.any.width;
  im.requestHeight = im.any.height;
  im.loadState = load ? 1 : 0;
  im.loadFlags = load ? 0 : LO_LOAD_PUT_OFF;
  im.observers = list;
  int32_t sx = Scale(context->convertPixX), sy = Scale(context->convertPixY);
  IMG_ImageRequest* r = IMG_RequestImage(address, group, list, background, static_cast<uint32_t>(im.any.width / sx),
                                         static_cast<uint32_t>(im.any.height / sy), net);
  IMG_FreeNetContext(net);
  if (!r) {
    // The library never took the list: nothing will tell the closure.
    if (im.observers == list) im.observers = nullptr;
    XP_ObserverListFree(list);
    FreeClosure(closure);
    im.loadState = 0;
    return false;
  }
  // A request the element gave up while it was made is not its request.
  if (r != im.lowRequest && im.observers == list) im.request = r;
  return true;
}

namespace {

// The element's requests leave it at once (observers and closures go); the
// library may still be telling them something, so they are released later.
void DropRequests(LO_Item* e) {
  LO_ImageElement& im = e->image;
  std::vector<ObserverClosure*> mine;
  for (ObserverClosure* c : Closures())
    if (c->element == e) mine.push_back(c);
  for (ObserverClosure* c : mine) {
    XP_ObserverListRemove(c->list, LO_ImageObserver, c);
    FreeClosure(c);
  }
  im.observers = nullptr;
  IMG_ImageRequest* request = im.request;
  IMG_ImageRequest* low = im.lowRequest;
  im.request = im.lowRequest = nullptr;
  Retire(request);
  if (low != request) Retire(low);
}

}  // namespace

bool LO_LoadScriptImage(ViewContext* context, LO_Item* e, const char* address) {
  if (!context || !e || e->type != LO_IMAGE) return false;
  LO_ImageElement& im = e->image;
  char* copy = nullptr;
  if (address && !(copy = strdup(address))) return false;
  DropRequests(e);
  if (copy) {
    // A script's own element keeps malloc'd texts its object frees; a
    // layout element whose texts are the pool's takes copies, so that the
    // new address can be owned with them.
    bool own = e->any.elementId == -1;
    if (own || im.ownsTexts) {
      free(im.address);
    } else {
      for (char** text : {&im.lowAddress, &im.altText, &im.mapName})
        if (*text) *text = strdup(*text);
      im.ownsTexts = 1;
    }
    im.address = copy;
  }
  im.status = 0;
  im.isIcon = 0;
  im.validTop = im.validLeft = im.validBottom = im.validRight = 0;
  if (im.layer) Invalidate(im.layer, &kUnbounded);
  return LO_RequestElementImage(context, static_cast<IMG_DisplayGroup*>(context->imageGroup), e,
                                LO_DocumentReloadMethod(context));
}

void LO_ReleaseScriptImage(LO_Item* e) {
  if (e && e->type == LO_IMAGE) DropRequests(e);
}

void LO_RetargetImageElement(LO_Item* old, LO_Item* copy) {
  for (ObserverClosure* c : Closures())
    if (c->element == old) c->element = copy;
  if (LYR_Layer* layer = copy && copy->type == LO_IMAGE ? copy->image.layer : nullptr)
    if (auto* client = static_cast<LO_LayerClient*>(LYR_OwnerData(layer)))
      if (client->element == old) client->element = copy;
}
