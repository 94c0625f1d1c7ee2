// Image requests, display groups, the shared display-interface slots and the
// notification of request and group observers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/imgint.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/rtprintf.h"

// Connects image requests to shared image containers and tells request and group observers what
// happens to them. IMG_RequestImage gets a container from the cache, links the request and its
// group to it, then starts a load or replays what is already decoded. During the load the img_
// functions pass messages to the container's requests, while GroupCount keeps totals per group.
// IMG_ReleaseImageRequest undoes the links; when the last request goes, the container is destroyed
// or left idle in the cache. Containers and groups point at each other through two link lists that
// must change together.
const uint8_t IMG_DisplayInterfaceId[16] = {0x44, 0x5D, 0x77, 0x38, 0x63, 0x59, 0x52, 0x23,
                                            0x7D, 0x55, 0x76, 0x7F, 0x2A, 0x5B, 0x0A, 0x4B};

const char* img_Text(int32_t id) { return FE_MessageText(static_cast<XPMessageId>(id)); }

// ---- Display interface slots 0 to 7 ---------------------------------------------

void* IMG_DisplayQueryInterface(IMG_DisplayInterface* self, int32_t, const uint8_t id[16], IfcException*) {
  // The pointer is returned without raising the reference count.
  return id && memcmp(id, IMG_DisplayInterfaceId, 16) == 0 ? self : nullptr;
}

IMG_DisplayInterface* IMG_DisplayAddRef(IMG_DisplayInterface* self, int32_t, IfcException*) {
  self->refCount++;
  return self;
}

intptr_t IMG_DisplayRelease(IMG_DisplayInterface* self, int32_t, IfcException* exc) {
  // The old value decides: 1 means this was the last reference, so the object is freed and must
  // not be touched again. With 2, one reference remains and 2 is returned.
  int32_t before = self->refCount--;
  if (before == 1) return self->ops->freeObject(self, 7, exc);
  return before;
}

uint32_t IMG_DisplayHash(IMG_DisplayInterface* self, int32_t) {
  auto a = reinterpret_cast<uintptr_t>(self);
  // Widening to 64 bits first keeps the shift by 32 defined where pointers have only 32 bits.
  return static_cast<uint32_t>(a ^ (static_cast<uint64_t>(a) >> 32));
}

bool IMG_DisplayEquals(IMG_DisplayInterface* self, int32_t, IMG_DisplayInterface* other) { return self == other; }

IMG_DisplayInterface* IMG_DisplayClone(IMG_DisplayInterface* self, int32_t) {
  auto* copy = static_cast<IMG_DisplayInterface*>(malloc(sizeof(IMG_DisplayInterface)));
  if (!copy) return nullptr;
  copy->ops = self->ops;
  // The copy shares the operations table but starts with its own single reference, whatever the
  // count of the source.
  copy->refCount = 1;
  return copy;
}

int32_t IMG_DisplayFinalize(IMG_DisplayInterface*, int32_t) { return 0; }

intptr_t IMG_DisplayFreeObject(IMG_DisplayInterface* self, int32_t, IfcException*) {
  free(self);
  return 0;
}

IMG_DisplayInterface* IMG_NewDisplayInterface(const IMG_DisplayOps* table, IfcException* exc) {
  auto* di = static_cast<IMG_DisplayInterface*>(malloc(sizeof(IMG_DisplayInterface)));
  if (!di) {
    if (exc) *exc = IFC_OUT_OF_MEMORY;
    return nullptr;
  }
  di->ops = table;
  di->refCount = 1;
  // An exception that was already pending when the caller came in also makes the creation fail.
  if (exc && *exc) {
    free(di);
    return nullptr;
  }
  return di;
}

// ---- Net contexts -----------------------------------------------------------------

IMG_NetContext* IMG_NewNetContext(ViewContext* context, int32_t reloadMethod) {
  auto* n = static_cast<IMG_NetContext*>(malloc(sizeof(IMG_NetContext)));
  if (!n) return nullptr;
  n->context = context;
  n->reloadMethod = reloadMethod;
  return n;
}

IMG_NetContext* IMG_CloneNetContext(const IMG_NetContext* from) {
  // Null comes back both for a null source and for a failed allocation, so a caller that cares
  // must look at the source as well.
  return from ? IMG_NewNetContext(from->context, from->reloadMethod) : nullptr;
}

void IMG_FreeNetContext(IMG_NetContext* n) { free(n); }

// ---- Lists -------------------------------------------------------------------------

namespace {

bool LinkHas(IMG_Link* list, void* item) {
  for (; list; list = list->next)
    if (list->item == item) return true;
  return false;
}

bool LinkAdd(IMG_Link** list, void* item) {
  // Adds at the front without looking for duplicates; LinkGroup checks with LinkHas first.
  auto* l = static_cast<IMG_Link*>(malloc(sizeof(IMG_Link)));
  if (!l) return false;
  l->item = item;
  l->next = *list;
  *list = l;
  return true;
}

void LinkRemove(IMG_Link** list, void* item) {
  // The loop holds the address of the pointer that leads to each link, so removing the head needs
  // no special case. Only the first match is removed.
  for (IMG_Link** p = list; *p; p = &(*p)->next)
    if ((*p)->item == item) {
      IMG_Link* dead = *p;
      *p = dead->next;
      free(dead);
      return;
    }
}

void LinkFree(IMG_Link** list) {
  while (*list) {
    IMG_Link* dead = *list;
    *list = dead->next;
    free(dead);
  }
}

void NotifyGroup(IMG_DisplayGroup* g, int32_t message) {
  IMG_GroupMessageData d{g->displayContext, g};
  XP_ObserverListNotify(g->observers, message, &d);
}

// Changes a counter and notifies only at its edges: going from 0 to 1 sends upMessage, going from
// 1 to 0 sends downMessage, and going from 1 to 2 sends nothing. A message of -1 is suppressed.
// The edge tests rely on steps of one.
void GroupCount(IMG_DisplayGroup* g, int32_t* counter, int32_t delta, int32_t upMessage, int32_t downMessage) {
  int32_t before = *counter;
  *counter += delta;
  if (delta > 0 && before == 0 && upMessage >= 0) NotifyGroup(g, upMessage);
  if (delta < 0 && before == 1 && downMessage >= 0) NotifyGroup(g, downMessage);
}

void LinkGroup(IMG_ImageContainer* c, IMG_DisplayGroup* g) {
  // A group with several requests for the same image is linked, and therefore counted, once.
  if (LinkHas(c->groups, g)) return;
  if (!LinkAdd(&g->containers, c)) return;
  // Both directions are linked or neither is: if the second link fails, the first is taken back.
  if (!LinkAdd(&c->groups, g)) {
    LinkRemove(&g->containers, c);
    return;
  }
  g->containerCount++;
  // The looping flag selects the counter here just as it does in UnlinkGroup and img_ImageDone, so
  // flag and counters have to change together.
  if (c->looping) GroupCount(g, &g->loopingCount, 1, IMG_GroupStartedLooping, -1);
  else if (c->state <= IMG_StateNextPart) GroupCount(g, &g->loadingCount, 1, IMG_GroupStartedLoading, -1);
}

void UnlinkGroup(IMG_ImageContainer* c, IMG_DisplayGroup* g) {
  LinkRemove(&c->groups, g);
  LinkRemove(&g->containers, c);
  g->containerCount--;
  if (c->looping) {
    GroupCount(g, &g->loopingCount, -1, -1, IMG_GroupFinishedLooping);
  } else if (c->state != IMG_StateComplete) {
    GroupCount(g, &g->loadingCount, -1, -1, IMG_GroupFinishedLoading);
    if (c->aborted) g->abortedCount--;
  }
}

// Last percentage sent, shared by all containers. It starts at -1 so that a first value of 0 is
// still reported.
int32_t gLastPercent = -1;

void Deliver(IMG_ImageRequest* r, int32_t message, IMG_MessageData* data) {
  IMG_MessageData local{};
  if (!data) data = &local;
  // Set anew for each receiver, which lets img_Notify reuse one data block for all requests of a
  // container.
  data->request = r;
  XP_ObserverListNotify(r->observers, message, data);
}

}  // namespace

// Also true for a container without requests.
bool img_AllRequestsStopped(IMG_ImageContainer* c) {
  for (IMG_ImageRequest* r = c->firstRequest; r; r = r->next)
    if (!r->stopped) return false;
  return true;
}

void img_Notify(IMG_ImageContainer* c, int32_t message, IMG_MessageData* data) {
  IMG_ImageRequest* next = nullptr;
  for (IMG_ImageRequest* r = c->firstRequest; r; r = next) {
    // Read before the delivery, because an observer may release the very request that is being
    // notified.
    next = r->next;
    // A stopped request hears nothing more except its own destruction.
    if (r->stopped && message != IMG_MsgDestroyed) continue;
    // Description and progress concern only requests that show the image as a document of its own
    // (isView).
    if ((message == IMG_MsgDescription || message == IMG_MsgProgress) && !r->isView) continue;
    Deliver(r, message, data);
  }
}

void img_NotifyRequestIcon(IMG_ImageRequest* r, int32_t message, int32_t icon) {
  IMG_MessageData d{};
  d.iconNumber = icon;
  // Zeroed first, since IMG_GetIconDimensions leaves both untouched for a null group.
  int32_t w = 0, h = 0;
  IMG_GetIconDimensions(r->group, icon, &w, &h);
  d.iconWidth = static_cast<uint16_t>(w);
  d.iconHeight = static_cast<uint16_t>(h);
  Deliver(r, message, &d);
}

void img_NotifyIcon(IMG_ImageContainer* c, int32_t message, int32_t icon) {
  IMG_ImageRequest* next = nullptr;
  for (IMG_ImageRequest* r = c->firstRequest; r; r = next) {
    next = r->next;
    if (!r->stopped) img_NotifyRequestIcon(r, message, icon);
  }
}

void img_SendDescription(IMG_ImageContainer* c) {
  const char* kind = c->imageType == IMG_TypeGIF    ? "GIF"
                     : c->imageType == IMG_TypeXBM  ? "XBM"
                     : c->imageType == IMG_TypeJPEG ? "JPEG"
                     : c->imageType == IMG_TypePNG  ? "PNG"
                                                    : "";
  bool anyView = false;
  // Looks for a view request first, so that no text is built when nobody would receive it.
  for (IMG_ImageRequest* r = c->firstRequest; r; r = r->next) anyView |= r->isView != 0;
  if (!anyView) return;
  char* text =
      PR_PrintfNew(img_Text(14553), kind, static_cast<int>(c->source->width), static_cast<int>(c->source->height));
  if (!text) return;
  IMG_MessageData d{};
  d.description = text;
  img_Notify(c, IMG_MsgDescription, &d);
  // The text lives only for the duration of the notification; an observer that wants to keep it
  // must copy it.
  free(text);
}

void img_SendProgress(IMG_ImageContainer* c) {
  // A looping animation has finished loading once, so its repeats report no progress.
  if (c->looping) return;
  int32_t percent;
  if (c->contentLength > 0) {
    // The product needs 64 bits: 30,000,000 bytes times 100 no longer fits in 32. With a content
    // length of 40,000,000 the result is 75.
    percent = static_cast<int32_t>(static_cast<int64_t>(c->bytesReceived) * 100 / c->contentLength);
  } else if (c->image && c->image->height) {
    // Without a content length the decoded part stands in for the bytes: for types other than GIF,
    // 150 of 600 rows give 25 percent.
    if (c->imageType == IMG_TypeGIF) percent = img_GIFPercent(c);
    else percent = static_cast<int32_t>(static_cast<int64_t>(c->decodedHeight) * 100 / c->image->height);
  } else {
    return;
  }
  // Many small writes yield the same percentage; only a change is passed on.
  if (percent == gLastPercent) return;
  gLastPercent = percent;
  IMG_MessageData d{};
  d.percent = percent;
  img_Notify(c, IMG_MsgProgress, &d);
}

void img_MarkAborted(IMG_ImageContainer* c) {
  // The flag makes this run once per container, so that repeated calls neither notify again nor
  // raise the groups' aborted counts twice.
  if (c->aborted) return;
  c->aborted = 1;
  img_NotifyIcon(c, IMG_MsgAborted, IMG_IconDelayed);
  for (IMG_Link* l = c->groups; l; l = l->next) {
    auto* g = static_cast<IMG_DisplayGroup*>(l->item);
    GroupCount(g, &g->abortedCount, 1, IMG_GroupAborted, -1);
  }
}

void img_StartLooping(IMG_ImageContainer* c) {
  c->looping = 1;
  for (IMG_Link* l = c->groups; l; l = l->next) {
    auto* g = static_cast<IMG_DisplayGroup*>(l->item);
    // The container moves from the loading to the looping count in each group, so observers hear
    // that loading finished before they hear that looping started.
    GroupCount(g, &g->loadingCount, -1, -1, IMG_GroupFinishedLoading);
    GroupCount(g, &g->loopingCount, 1, IMG_GroupStartedLooping, -1);
  }
}

void img_ImageDone(IMG_ImageContainer* c) {
  img_DetachStream(c);
  IMG_FlushRows(c);
  img_Control(c, c->image, 2);
  if (c->mask) img_Control(c, c->mask, 2);
  // A container that is already complete has left the counters, so a second call must not lower
  // them again.
  if (c->state != IMG_StateComplete) {
    for (IMG_Link* l = c->groups; l; l = l->next) {
      auto* g = static_cast<IMG_DisplayGroup*>(l->item);
      if (c->looping) GroupCount(g, &g->loopingCount, -1, -1, IMG_GroupFinishedLooping);
      else GroupCount(g, &g->loadingCount, -1, -1, IMG_GroupFinishedLoading);
    }
  }
  // Cleared only now, because the loop above needs the flag to pick the counter to lower.
  c->looping = 0;
  c->state = IMG_StateComplete;
}

// ---- Display groups ------------------------------------------------------------------

IMG_DisplayGroup* IMG_CreateDisplayGroup(void* displayContext, IMG_DisplayInterface* di) {
  // On success the group takes over the caller's reference to the display interface: none is added
  // here, yet IMG_DestroyDisplayGroup releases one. On failure the reference stays with the
  // caller.
  if (!di) return nullptr;
  auto* g = static_cast<IMG_DisplayGroup*>(calloc(1, sizeof(IMG_DisplayGroup)));
  if (!g) return nullptr;
  if (XP_ObserverListNew(g, &g->observers) != 0) {
    free(g);
    return nullptr;
  }
  g->displayInterface = di;
  g->displayContext = displayContext;
  g->progressive = 1;
  return g;
}

void IMG_DestroyDisplayGroup(IMG_DisplayGroup* g) {
  if (!g) return;
  // Must come first: releasing the requests still notifies the group's observers and uses its
  // counters and lists.
  IMG_ReleaseGroupRequests(g);
  XP_ObserverListFree(g->observers);
  IMG_DropColorSpace(g->colorSpace);
  IfcException exc = nullptr;
  g->displayInterface->ops->release(g->displayInterface, 2, &exc);
  IfcException_Free(exc);
  LinkFree(&g->containers);
  free(g);
}

void IMG_SetDisplayAttributes(IMG_DisplayGroup* g, uint32_t mask, const IMG_DisplayAttributes* a) {
  if (!g || !a) return;
  if (mask & IMG_AttrContext) g->displayContext = a->displayContext;
  if (mask & IMG_AttrType) g->displayType = a->displayType;
  if (mask & IMG_AttrColorSpace) {
    IMG_ColorSpace* old = g->colorSpace;
    // The new colour space is held before the old one is dropped, so setting the same object again
    // cannot free it in between.
    g->colorSpace = IMG_HoldColorSpace(a->colorSpace);
    IMG_DropColorSpace(old);
  }
  if (mask & IMG_AttrProgressive) g->progressive = a->progressive;
  // Evaluated after the colour space, so one call can set both. A depth of 1 forces mode 1,
  // whatever mode was asked for.
  if (mask & IMG_AttrDither) g->ditherMode = g->colorSpace && g->colorSpace->pixelDepth == 1 ? 1 : a->ditherMode;
}

int IMG_AddGroupObserver(IMG_DisplayGroup* g, IMG_GroupObserver callback, void* closure) {
  // Turns the list's zero for success into 1; a null group or a failed add gives 0.
  return g && XP_ObserverListAdd(g->observers, callback, closure) == 0 ? 1 : 0;
}

int IMG_RemoveGroupObserver(IMG_DisplayGroup* g, IMG_GroupObserver callback, void* closure) {
  return g ? XP_ObserverListRemove(g->observers, callback, closure) : 0;
}

void IMG_StopDisplayGroup(IMG_DisplayGroup* g) {
  if (!g) return;
  // Only marks the requests: the load itself is not cancelled here, but img_Notify now skips them
  // and img_AllRequestsStopped can become true.
  for (IMG_Link* l = g->containers; l; l = l->next)
    for (IMG_ImageRequest* r = static_cast<IMG_ImageContainer*>(l->item)->firstRequest; r; r = r->next)
      if (r->group == g) r->stopped = 1;
}

void IMG_ReleaseGroupRequests(IMG_DisplayGroup* g) {
  if (!g) return;
  // The head is read again on each pass, because a release may unlink the container and even
  // destroy it. A container with several requests of this group stays linked until the last of
  // them is released.
  while (g->containers) {
    auto* c = static_cast<IMG_ImageContainer*>(g->containers->item);
    c->reloaded = 0;
    IMG_ImageRequest* r = c->firstRequest;
    while (r && r->group != g) r = r->next;
    if (!r) {  // a stale link: drop it
      LinkRemove(&g->containers, c);
      continue;
    }
    IMG_ReleaseImageRequest(r);
  }
}

// ---- Requests -------------------------------------------------------------------------

namespace {

// Keeps the requests in order of arrival, so firstRequest is the oldest one still attached.
void AppendRequest(IMG_ImageContainer* c, IMG_ImageRequest* r) {
  r->next = nullptr;
  if (c->lastRequest) c->lastRequest->next = r;
  else c->firstRequest = r;
  c->lastRequest = r;
}

void RemoveRequest(IMG_ImageContainer* c, IMG_ImageRequest* r) {
  IMG_ImageRequest* prev = nullptr;
  for (IMG_ImageRequest* p = c->firstRequest; p; prev = p, p = p->next)
    if (p == r) {
      if (prev) prev->next = r->next;
      else c->firstRequest = r->next;
      // Without this step back, the next AppendRequest would write through a request that is gone.
      if (c->lastRequest == r) c->lastRequest = prev;
      r->next = nullptr;
      return;
    }
}

// Brings a request that joins late up to date: it gets the size, the mask, the area decoded so far
// and, for a complete image, the completion messages, in that order.
void Replay(IMG_ImageContainer* c, IMG_ImageRequest* r) {
  IMG_MessageData d{};
  d.width = static_cast<uint16_t>(c->targetWidth);
  d.height = static_cast<uint16_t>(c->targetHeight);
  Deliver(r, IMG_MsgDimensions, &d);
  if (r->isView) img_SendDescription(c);
  if (c->mask) Deliver(r, IMG_MsgTransparent, nullptr);
  IMG_MessageData u{};
  u.updateX = c->decodedX;
  u.updateY = c->decodedY;
  u.updateWidth = c->decodedWidth;
  u.updateHeight = c->decodedHeight;
  Deliver(r, IMG_MsgPixmapUpdate, &u);
  if (c->state == IMG_StateComplete) {
    Deliver(r, IMG_MsgFrameComplete, nullptr);
    Deliver(r, IMG_MsgImageComplete, nullptr);
  }
}

bool EqualNetContexts(const IMG_NetContext* a, const IMG_NetContext* b) {
  // Two null contexts do not count as equal.
  return a && b && a->context == b->context && a->reloadMethod == b->reloadMethod;
}

}  // namespace

IMG_ImageRequest* IMG_RequestImage(const char* url, IMG_DisplayGroup* group, XPObserverList* observers,
                                   const IMG_Pixel* background, uint32_t width, uint32_t height,
                                   const IMG_NetContext* netContext) {
  if (!group) return nullptr;
  int32_t reload = netContext ? netContext->reloadMethod : 0;
  auto* r = static_cast<IMG_ImageRequest*>(calloc(1, sizeof(IMG_ImageRequest)));
  if (!r) return nullptr;
  r->group = group;
  r->netContext = IMG_CloneNetContext(netContext);
  // A null clone is a failure only if there was something to clone.
  if (netContext && !r->netContext) {
    free(r);
    return nullptr;
  }
  // From here on the request owns the observer list, and IMG_ReleaseImageRequest frees it. The
  // failure returns above leave it with the caller.
  r->observers = observers;
  if (observers) XP_ObserverListSetSubject(observers, r);

  if (!url) {
    // A request without a container is still returned; the observers learn the outcome, and the
    // caller releases it as usual.
    img_NotifyRequestIcon(r, IMG_MsgNotFound, IMG_IconDelayed);
    return r;
  }
  static const char kReconnect[] = "internal-external-reconnect:";
  // A cheap filter: only addresses that can be icon names or carry the reconnect prefix pay for
  // the lookups below.
  if (url[0] == 'i' || strncmp(url, "/qx-", 4) == 0 || strncmp(url, "/zq-", 4) == 0) {
    int32_t icon = IMG_InternalIconNumber(url);
    if (icon) {
      img_NotifyRequestIcon(r, IMG_MsgInternalIcon, icon);
      return r;
    }
    if (strncmp(url, kReconnect, sizeof kReconnect - 1) == 0) {
      // Skips the 28 characters of the prefix (sizeof also counts the terminator), so that the
      // cache is asked for the real address.
      url += sizeof kReconnect - 1;
      r->isView = 1;
    }
  }
  IMG_ImageContainer* c = IMG_CacheGetContainer(group, reload, url, background, group->ditherMode,
                                                static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!c) {
    img_NotifyRequestIcon(r, IMG_MsgNoContainer, IMG_IconDelayed);
    // No container will take over the view that is waiting, so it has to be failed here.
    if (r->isView) img_FailPendingView();
    return r;
  }
  r->container = c;
  AppendRequest(c, r);
  LinkGroup(c, group);

  int32_t state = c->state;
  bool joined = state != IMG_StateNew;
  // A container that already existed is not fed by the new view's stream, so the pending view is
  // ended. Only a new container takes it over, through img_StartLoad.
  if (r->isView && joined) img_FailPendingView();
  switch (state) {
    case IMG_StateNew:
      if (reload == 2 || reload == 3) c->reloaded = 1;
      if (img_StartLoad(c, r, r->isView != 0) < 0) {
        // The request leaves the container before it is freed.
        RemoveRequest(c, r);
        UnlinkGroup(c, group);
        r->container = nullptr;
        // The container is destroyed only if no other request is attached, and it leaves the cache
        // first so that no lookup can find freed memory.
        if (!c->firstRequest) {
          c->inUse = 0;
          img_CacheRemove(c);
          img_DestroyContainer(c);
        }
        img_NotifyRequestIcon(r, IMG_MsgNoContainer, IMG_IconDelayed);
      }
      break;
    case IMG_StateSizeKnown:
    case IMG_StateNextPart:
    case IMG_StateComplete: Replay(c, r); break;
    case IMG_StateFailed: img_NotifyRequestIcon(r, IMG_MsgImageError, IMG_IconBadData); break;
    case IMG_StateAborted: img_NotifyRequestIcon(r, IMG_MsgNoImage, IMG_IconDelayed); break;
    case IMG_StateNotFound: img_NotifyRequestIcon(r, IMG_MsgNotFound, IMG_IconNotFound); break;
    case IMG_StateNotInCache:
      // The pending view stream already failed: the restart is a normal load.
      img_StartLoad(c, r, false);
      break;
    default: break;
  }
  // Once the request exists, failures are reported by message and not by a null result.
  return r;
}

void IMG_ReleaseImageRequest(IMG_ImageRequest* r) {
  if (!r) return;
  IMG_MessageData d{};
  // Sent while the request is still linked to its container and group, so observers can still
  // query it.
  Deliver(r, IMG_MsgDestroyed, &d);
  XP_ObserverListFree(r->observers);
  r->observers = nullptr;
  IMG_ImageContainer* c = r->container;
  IMG_DisplayGroup* g = r->group;
  // Icon requests, null addresses and failed starts have no container, so there is nothing to
  // unlink.
  if (!c) {
    IMG_FreeNetContext(r->netContext);
    free(r);
    return;
  }
  RemoveRequest(c, r);
  bool sameGroupLeft = false;
  // The group's requests share one link to the container, which must stay until the last of them
  // leaves.
  for (IMG_ImageRequest* p = c->firstRequest; p; p = p->next) sameGroupLeft |= p->group == g;
  if (sameGroupLeft) {
    IMG_FreeNetContext(r->netContext);
    free(r);
    return;
  }
  UnlinkGroup(c, g);
  if (c->firstRequest) {
    IMG_ImageRequest* first = c->firstRequest;
    // The container had borrowed this group, which may soon be destroyed; it moves on to the group
    // of the oldest remaining request.
    if (c->displayGroup == g) {
      IfcException exc = nullptr;
      c->displayGroup = first->group;
      c->displayType = first->group->displayType;
      (void)exc;
    }
    if (EqualNetContexts(c->netContext, r->netContext)) {
      IMG_NetContext* copy = IMG_CloneNetContext(first->netContext);
      // If the copy fails, the old context is kept. A null copy is accepted only when the
      // remaining request has no context itself.
      if (copy || !first->netContext) {
        IMG_FreeNetContext(c->netContext);
        c->netContext = copy;
      }
    }
  }
  IMG_FreeNetContext(r->netContext);
  free(r);
  if (c->firstRequest) return;

  c->loopsLeft = 0;
  if (c->abort) {
    // The handlers are cleared before the decoder is aborted, so nothing can write into the freed
    // decoder state or abort it a second time.
    IMG_DecoderAbort abort = c->abort;
    c->abort = nullptr;
    c->write = nullptr;
    c->complete = nullptr;
    c->writeReady = nullptr;
    abort(c);
  }
  img_CancelFlushTimer(c);
  if (g->containerCount == 0) {
    LinkFree(&g->containers);
    g->loadingCount = 0;
    g->abortedCount = 0;
  }
  bool scriptUrl = c->url && NET_SchemeKind(c->url) == 21;
  // Only a complete container with a part count of zero may stay in the cache; a partial image
  // could not serve a later request. Everything else is destroyed at once.
  if (c->state != IMG_StateComplete || c->partCount != 0 || scriptUrl) {
    c->inUse = 0;
    img_CacheRemove(c);
    img_DestroyContainer(c);
    return;
  }
  img_RemoveEquivalent(c);
  // The container stays in the cache without requests, and a later IMG_RequestImage can be
  // answered from it through Replay.
  c->inUse = 0;
}

void IMG_DisplayImage(IMG_ImageRequest* r, int32_t x, int32_t y, int32_t xOffset, int32_t yOffset, int32_t width,
                      int32_t height) {
  if (!r || !r->container || !r->group || !r->group->displayContext) return;
  IMG_ImageContainer* c = r->container;
  IMG_PixmapHeader* img = c->image;
  if (!img || !img->bits) return;
  IMG_DisplayInterface* di = r->group->displayInterface;
  int32_t tw = c->targetWidth, th = c->targetHeight;
  // While the image is incomplete, the requested area is cut to the decoded one. With rows 0 to 39
  // decoded and 50 rows wanted from row 30, yo is 30 and bottom is 40, so 10 rows are drawn.
  if (c->decodedWidth < img->width || c->decodedHeight < img->height) {
    int32_t xo = std::max<int32_t>(c->decodedX, xOffset);
    int32_t yo = std::max<int32_t>(c->decodedY, yOffset);
    int32_t right = std::min<int32_t>(c->decodedX + c->decodedWidth, xOffset + width);
    int32_t bottom = std::min<int32_t>(c->decodedY + c->decodedHeight, yOffset + height);
    // Nothing of the requested area has been decoded yet.
    if (right - xo <= 0 || bottom - yo <= 0) return;
    di->ops->displayPixmap(di, 12, r->group->displayContext, img, c->mask, x, y, xo, yo, right - xo, bottom - yo, tw,
                           th);
    return;
  }
  if (width == 0 || height == 0) return;
  di->ops->displayPixmap(di, 12, r->group->displayContext, img, c->mask, x, y, xOffset, yOffset, width, height, tw, th);
}

void IMG_DisplayIcon(IMG_DisplayGroup* g, int32_t icon, int32_t x, int32_t y) {
  if (g) g->displayInterface->ops->displayIcon(g->displayInterface, 13, g->displayContext, x, y, icon);
}

void IMG_GetIconDimensions(IMG_DisplayGroup* g, int32_t icon, int32_t* width, int32_t* height) {
  if (g) g->displayInterface->ops->iconDimensions(g->displayInterface, 14, g->displayContext, width, height, icon);
}

void IMG_GetNaturalSize(IMG_ImageRequest* r, int32_t* width, int32_t* height) {
  // The natural size is the one the decoder found in the file, while IMG_GetTargetSize gives the
  // size the image is shown at. Both give zeros without a container, and either pointer may be
  // null.
  bool have = r && r->container && r->container->source;
  if (width) *width = have ? static_cast<int32_t>(r->container->source->width) : 0;
  if (height) *height = have ? static_cast<int32_t>(r->container->source->height) : 0;
}

void IMG_GetTargetSize(IMG_ImageRequest* r, int32_t* width, int32_t* height) {
  bool have = r && r->container;
  if (width) *width = have ? r->container->targetWidth : 0;
  if (height) *height = have ? r->container->targetHeight : 0;
}

// The header still belongs to the container, so the pointer must not be used after the request is
// released.
IMG_PixmapHeader* IMG_GetImageHeader(IMG_ImageRequest* r) { return r && r->container ? r->container->image : nullptr; }

IMG_PixmapHeader* IMG_GetMaskHeader(IMG_ImageRequest* r) { return r && r->container ? r->container->mask : nullptr; }
