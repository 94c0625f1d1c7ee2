// Document layers: "_DOCUMENT" at the root holds the "_BODY" block, whose
// "_CONTENT" layer paints the document through LO_DrawDocumentRect; blocks
// may have a "_BACKGROUND" layer behind their content; blinking text gets
// small layers in the "_BLINKGROUP" group that one timer per window hides
// and shows every 750 ms.
#include "layout/lolayers.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "image/imglib.h"
#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"

namespace {

constexpr char kBlinkGroup[] = "_BLINKGROUP";
constexpr uint32_t kBlinkMillis = 750;
// Stands for the whole of a layer when damage is reported, so callers need not know the layer's
// real box.
constexpr LYR_Rect kUnbounded{LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE};

// A timer of 0 means none is pending. State 0 means the blink group is shown and 1 means it is
// hidden, which is also what LO_BlinkState hands out.
struct Blink {
  uint32_t timer = 0;
  int state = 0;
};
// Per window; the timer runs on the main thread only.
std::map<ViewContext*, Blink>& Blinks() {
  static std::map<ViewContext*, Blink> blinks;
  return blinks;
}

// The parent's content layer, looked for from the back: image and blink
// layers go in front of it, so a look from the front passed every one made
// before (a page of 100,000 images took minutes to lay out).
LYR_Layer* ContentLayerOf(LYR_Layer* parent) {
  // Layers may be unnamed (blink layers are), so the name is tested before it is compared. A null
  // parent or one without a content layer gives null, and callers then skip the linking.
  for (LYR_Layer* k = parent ? parent->lastChild : nullptr; k; k = k->prevSibling)
    if (k->name && strcmp(k->name, "_CONTENT") == 0) return k;
  return nullptr;
}

// Zeroed memory matters here: callers fill in just the fields their kind uses, and the painters
// and destroy hooks test the others for null. The client is plain malloc memory, so it is released
// with free, by hand until a layer has taken it and by the layer's destroy hook after that.
LO_LayerClient* NewClient(ViewContext* context, int32_t kind) {
  auto* c = static_cast<LO_LayerClient*>(calloc(1, sizeof(LO_LayerClient)));
  if (c) {
    c->kind = kind;
    c->context = context;
  }
  return c;
}

LO_LayerClient* ClientOf(LYR_Layer* l) { return static_cast<LO_LayerClient*>(LYR_OwnerData(l)); }

// Releases the client and its colour copy but not a backdrop element. Layers that can hold one use
// BackgroundGone or CellBackdropGone, which free the backdrop first and then come here.
void FreeClient(LYR_Layer* l) {
  if (LO_LayerClient* c = ClientOf(l)) {
    free(c->color);
    free(c);
  }
}

// Painters call this in pairs, with the surface before drawing and with null afterwards, so that
// the front end does not keep a surface past the paint call. An early return therefore has to come
// before the first call of the pair.
void SetDrawable(ViewContext* context, void* drawable) {
  if (context->ops && context->ops->setDrawable) context->ops->setDrawable(context, drawable);
}

// The region visitor takes a plain function pointer, so its lambda can capture nothing; what it
// needs travels in this struct through the closure pointer, which stays valid because the visit
// ends before the struct leaves scope.
struct PaintArea {
  ViewContext* context;
  LYR_Layer* layer;
};

void PaintContent(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client) return;
  ViewContext* context = client->context;
  SetDrawable(context, drawable);
  PaintArea area{context, layer};
  LYR_VisitRegionRects(
      region,
      [](void* cl, const LYR_Rect* r) {
        auto* a = static_cast<PaintArea*>(cl);
        LYR_Rect box = *r;
        // Region rectangles arrive in window coordinates while the document is drawn in the
        // layer's own, so a copy is converted; the visitor's rectangle is const.
        LYR_RectWinToLayer(LYR_CompositorOf(a->layer), a->layer, &box);
        // The two rectangle types order their fields differently: LYR_Rect is top, left, bottom,
        // right and LO_Rect is left, top, right, bottom. Copying them across by position would
        // swap the axes.
        LO_Rect rect{box.left, box.top, box.right, box.bottom};
        LO_DrawDocumentRect(a->context, &rect);
      },
      &area);
  SetDrawable(context, nullptr);
}

// Records the size in the page state before telling the front end, so that a callback reading the
// page sees the new numbers. A box of top 0, left 0, bottom 900, right 640 gives width 640 and
// height 900. The front end is told even when the context has no page state.
void ReportSize(ViewContext* context, const LYR_Rect* bbox) {
  LO_PageState* page = LO_LookupPageState(context->documentId);
  int32_t width = bbox->right - bbox->left, height = bbox->bottom - bbox->top;
  if (page) {
    page->docWidth = width;
    page->docHeight = height;
  }
  if (context->ops && context->ops->setDocDimension) context->ops->setDocDimension(context, 1, width, height);
}

// Box-change hook of the "_DOCUMENT" layer, which links BodyGrew to ReportSize: a new box stored
// for the document layer becomes the size the front end hears of.
void DocumentSizeChanged(LYR_Layer* layer, const LYR_Rect* bbox) {
  if (LO_LayerClient* c = ClientOf(layer)) ReportSize(c->context, bbox);
}

// The document layer grows to hold every child.
void BodyGrew(LYR_Layer* body, const LYR_Rect*) {
  LYR_Layer* doc = LYR_ParentOf(body);
  if (!doc) return;
  LYR_Rect all{0, 0, 0, 0};
  // The first child's box replaces the zero box instead of being joined with it; otherwise the
  // hull would take in the origin even when no child reaches it. Children at 10..50 and 30..90
  // give 10..90, not 0..90.
  bool first = true;
  for (LYR_Layer* k = doc->firstChild; k; k = LYR_BackSibling(k)) {
    LYR_Rect box;
    LYR_BoxAtOrigin(k, &box);
    if (first) all = box;
    else LYR_RectHull(&all, &box, &all);
    first = false;
  }
  // Storing the box on the document layer is what carries the change on to DocumentSizeChanged.
  // With no children the zero box is stored.
  LYR_StoreBox(doc, &all);
}

bool PrintsOrDrawsObjects(const ViewContext* context) { return context->type == VC_PostScript || context->type == 14; }

// One finished frame counts as complete, so an animated backdrop can be drawn before its last
// frame has arrived.
bool ImageComplete(const LO_Item* e) {
  return e && (e->image.status == IMG_MsgFrameComplete || e->image.status == IMG_MsgImageComplete);
}

// The choice of colour and image is made once per paint call and carried here, so the visitor
// applies the same decision to the whole region.
struct BackgroundPaint {
  ViewContext* context;
  LYR_Layer* layer;
  LO_LayerClient* client;
  const uint8_t* color;
  LO_Item* image;  // drawn when complete
  bool fill;
};

// Paints colour first and picture on top of it. The same painter serves document, block and cell
// backgrounds, which backgroundKind tells apart as 0, 1 and 2.
void PaintBackground(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client) return;
  ViewContext* context = client->context;
  static const uint8_t kWhite[3] = {255, 255, 255};
  const uint8_t* color = client->color;
  LO_Item* image = client->backdrop;
  if (PrintsOrDrawsObjects(context)) {
    image = nullptr;  // no backdrop images on paper
    // Cells keep their own colour in these contexts, while document and block backgrounds turn
    // white, even when no colour was set for them.
    if (client->backgroundKind != 2) color = kWhite;
  }
  bool complete = ImageComplete(image);
  // The colour is needed wherever the picture may leave gaps: there is none, it is not finished,
  // it has transparent parts, or a repeat mask stops its tiling. A finished opaque picture with
  // mask 0 covers the area by itself, so filling beneath it would be wasted work.
  bool fill = color && (!image || !complete || image->image.transparent || client->repeatMask);
  // From here on a non-null image means one that can be drawn now. This has to follow the fill
  // decision, which still needs to know that a picture is expected.
  if (!(image && !image->image.isIcon && complete && image->image.request)) image = nullptr;
  if (!fill && !image) return;
  SetDrawable(context, drawable);
  BackgroundPaint paint{context, layer, client, color, image, fill};
  FE_RgnVisitRects(
      region,
      [](void* cl, const LYR_Rect* r) {
        auto* p = static_cast<BackgroundPaint*>(cl);
        ViewContext* cx = p->context;
        // The compositor puts the surface's origin at the layer's, so a
        // block's background fills in the layer's own coordinates.
        LYR_Rect box = *r;
        LYR_RectWinToLayer(LYR_CompositorOf(p->layer), p->layer, &box);
        if (p->fill && cx->ops && cx->ops->eraseBackground)
          cx->ops->eraseBackground(cx, 1, box.left, box.top, static_cast<uint32_t>(box.right - box.left),
                                   static_cast<uint32_t>(box.bottom - box.top), const_cast<uint8_t*>(p->color));
        if (!p->image) return;
        const LO_ImageElement& im = p->image->image;
        box = *r;
        LYR_RectWinToLayer(LYR_CompositorOf(p->layer), p->layer, &box);
        // Tiling stops at the picture where the repeat mask says so.
        if ((p->client->repeatMask & 2) && box.right > im.any.width) box.right = im.any.width;
        if ((p->client->repeatMask & 1) && box.bottom > im.any.height) box.bottom = im.any.height;
        // A rectangle wholly past the picture turns inside out when cut: 60 to 100 becomes 60 to
        // 40 for a picture 40 wide. There is nothing to draw then, and a negative width must not
        // reach the image library.
        if (box.right <= box.left || box.bottom <= box.top) return;
        // Layer coordinates are divided by the context's scale for the image library, so a left
        // edge of 300 at scale 15 is passed as 20. A scale of zero or less counts as 1, which
        // keeps the division defined.
        int32_t sx = cx->convertPixX > 0 ? cx->convertPixX : 1;
        int32_t sy = cx->convertPixY > 0 ? cx->convertPixY : 1;
        IMG_DisplayImage(im.request, 0, 0, box.left / sx, box.top / sy, (box.right - box.left) / sx,
                         (box.bottom - box.top) / sy);
      },
      &paint);
  SetDrawable(context, nullptr);
}

// Undoes LO_BackdropImageOf and the address copy made by LO_SetBackdropImageURL. The requests are
// released while the element still exists, since their observer refers to it; freeing the element
// first would leave the observer with a dangling pointer.
void FreeBackdrop(LO_Item* e) {
  if (!e) return;
  LO_ImageElement& im = e->image;
  IMG_ReleaseImageRequest(im.request);  // its observer lets go of the element
  if (im.lowRequest) IMG_ReleaseImageRequest(im.lowRequest);
  free(im.address);
  free(im.style);
  free(e);
}

// The backdrop has to go before the client, which holds the sole pointer to it used here.
void BackgroundGone(LYR_Layer* l) {
  if (LO_LayerClient* c = ClientOf(l)) {
    FreeBackdrop(c->backdrop);
    c->backdrop = nullptr;
  }
  FreeClient(l);
}

// Draws one text element into its own small layer. The element keeps its document position, so it
// is moved for the length of the draw and then put back.
void PaintBlink(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->element) return;
  ViewContext* context = client->context;
  LO_Item* e = client->element;
  SetDrawable(context, drawable);
  int32_t dx = LYR_LayerXInParent(layer), dy = LYR_LayerYInParent(layer);
  // The layer sits at the text's position plus its offset, so taking the layer's position away
  // leaves the text at the layer's origin. With x 100 and offset 5 the layer is at 105, x becomes
  // -5, and x plus offset is 0.
  e->any.x -= dx;
  e->any.y -= dy;
  LO_TextStyle* style = e->text.style;
  uint8_t saved = style ? style->attrFlags : 0;
  // The style is reached through a pointer and changed in place, so the saved flags must be
  // written back after the draw or the text would stop counting as blinking.
  if (style) style->attrFlags &= static_cast<uint8_t>(~LO_ATTR_BLINK);
  (void)region;  // the drawable is limited to it already
  LO_DrawElement(context, e, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE);
  if (style) style->attrFlags = saved;
  e->any.x += dx;
  e->any.y += dy;
  SetDrawable(context, nullptr);
}

// Leaves the blink group before the client is freed, so that the next timer tick or group walk
// does not meet a layer that is gone.
void BlinkLayerGone(LYR_Layer* layer) {
  if (LYR_Compositor* c = LYR_CompositorOf(layer)) LYR_LeaveSet(c, layer, kBlinkGroup);
  FreeClient(layer);
}

// Each run is a single shot that books the next one. The context is looked up in the map first, so
// once LO_StopBlinking has erased the entry a late call ends here without touching the context or
// booking again.
void BlinkTimer(void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  auto it = Blinks().find(context);
  if (it == Blinks().end()) return;
  Blink& b = it->second;
  // State starts at 0, so the first tick hides the group and the second shows it: shown for 750
  // ms, hidden for 750 ms, a full cycle of 1500 ms.
  if (b.state == 1) {
    LYR_ShowSet(context->compositor, kBlinkGroup);
    b.state = 0;
  } else {
    LYR_HideSet(context->compositor, kBlinkGroup);
    b.state = 1;
  }
  // The new timer's id replaces the one that has just fired, because LO_StopBlinking can cancel
  // only the id stored here.
  b.timer = FE_TimerAdd(BlinkTimer, context, kBlinkMillis);
}

}  // namespace

// ---- Document layers ----

LYR_Layer* LO_NewBlockLayer(ViewContext* context, const char* name, int32_t x, int32_t y, int enumerable,
                            int clipChildren, LYR_Layer* content, void (*bboxChanged)(LYR_Layer*, const LYR_Rect*),
                            int (*event)(LYR_Layer*, LYR_Event*), void (*destroy)(LYR_Layer*)) {
  // Makes a concealed layer at 0, 0; x and y are merely recorded in the client as the block's
  // origin. On failure the result is null and content still belongs to the caller, who must free
  // it. On success content is a child of the new layer and goes with its subtree.
  LO_LayerClient* client = NewClient(context, LO_LAYER_BLOCK);
  if (!client) return nullptr;
  client->originX = x;
  client->originY = y;
  client->content = content;
  uint32_t mask = LYR_F_CONCEALED;
  if (clipChildren) mask |= LYR_F_KEEP_CHILDREN_INSIDE;
  if (!enumerable) mask |= LYR_F_UNLISTED;
  LYR_LayerHooks hooks{};
  hooks.bboxChanged = bboxChanged;
  hooks.event = event;
  // A caller's own destroy hook replaces FreeClient rather than adding to it, so that hook has to
  // release the client too.
  hooks.destroy = destroy ? destroy : FreeClient;
  LYR_Layer* l = LYR_MakeLayer(name, 0, 0, nullptr, &hooks, mask, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  if (content) LYR_LinkChild(l, content, nullptr, 0);
  return l;
}

// Builds from the inside out: content, then body around it, then document around the body. A
// failure frees what was built so far and returns 0, but the old tree has already gone by then and
// the compositor is left without a root. The page state is not updated here; the caller gets the
// new layers through the two optional pointers.
int LO_MakeDocumentLayers(ViewContext* context, LYR_Layer** documentLayer, LYR_Layer** bodyLayer) {
  LYR_Compositor* c = context ? context->compositor : nullptr;
  if (!c) return 0;
  if (LYR_Layer* old = LYR_RootOf(c)) {  // the document before this one
    // Detached before it is freed, so the compositor does not hold a root that is being destroyed.
    LYR_AttachRoot(c, nullptr);
    LYR_FreeSubtree(old);
  }
  LO_LayerClient* cc = NewClient(context, LO_LAYER_BODY_CONTENT);
  if (!cc) return 0;
  LYR_LayerHooks contentHooks{};
  contentHooks.paint = PaintContent;
  contentHooks.destroy = FreeClient;
  LYR_Layer* content =
      LYR_MakeLayer("_CONTENT", 0, 0, nullptr, &contentHooks, LYR_F_TAKE_PARENT_CLIP | LYR_F_UNLISTED, cc);
  if (!content) {
    // No layer took the client, so no destroy hook will free it. Once the layer exists, its hook
    // does this instead.
    free(cc);
    return 0;
  }
  cc->self = content;
  LYR_Layer* body = LO_NewBlockLayer(context, "_BODY", 0, 0, 0, 1, content, BodyGrew, LO_LayerEventHandler, nullptr);
  if (!body) {
    // The content layer was not linked to a body, so it is freed alone. Further down the body
    // already holds it, and the whole subtree is freed.
    LYR_FreeLayer(content);
    return 0;
  }
  // Block layers start out concealed; the body and document layers must be shown here or nothing
  // of the page would appear.
  LYR_SetHiddenFlag(body, 0);
  LYR_Layer* doc = LO_NewBlockLayer(context, "_DOCUMENT", 0, 0, 0, 0, body, DocumentSizeChanged, nullptr, nullptr);
  if (!doc) {
    LYR_FreeSubtree(body);
    return 0;
  }
  LYR_SetHiddenFlag(doc, 0);
  LYR_AttachRoot(c, doc);
  if (documentLayer) *documentLayer = doc;
  if (bodyLayer) *bodyLayer = body;
  return 1;
}

void LO_DestroyDocumentLayers(ViewContext* context) {
  LYR_Compositor* c = context ? context->compositor : nullptr;
  if (!c) return;
  LYR_Layer* root = LYR_RootOf(c);
  LYR_AttachRoot(c, nullptr);
  LYR_FreeSubtree(root);
  // The page's pointers would dangle after the free. Cleared, they also send LO_SetDocumentSize
  // down its path without layers.
  if (LO_PageState* page = LO_LookupPageState(context->documentId)) page->documentLayer = page->bodyLayer = nullptr;
}

// Sets the size of the laid-out document. With no compositor, page state or body layer, the size
// goes straight to the front end as given.
void LO_SetDocumentSize(ViewContext* context, int32_t width, int32_t height) {
  if (!context) return;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!context->compositor || !page || !page->bodyLayer) {
    if (context->ops && context->ops->setDocDimension) context->ops->setDocDimension(context, 1, width, height);
    return;
  }
  // Positioned blocks may reach past the flowing text, and the document must still hold them. A
  // width of 600 with blocks reaching 750 becomes 750.
  if (page->blocksRight > width) width = page->blocksRight;
  if (page->blocksBottom > height) height = page->blocksBottom;
  // Field order is top, left, bottom, right, so height comes before width.
  LYR_Rect box{0, 0, height, width};
  LYR_StoreBox(page->bodyLayer, &box);
  // The page's recorded size may have been brought up to date by the hooks that the stored box
  // sets off. If it covers the new size both ways, nothing is left to report; a recorded 800 by
  // 1000 against a wanted 800 by 1200 is still reported.
  if (page->docWidth >= width && page->docHeight >= height) return;
  ReportSize(context, &box);
}

ViewContext* LO_ContextOfLayer(LYR_Layer* l) {
  LO_LayerClient* c = l ? ClientOf(l) : nullptr;
  return c ? c->context : nullptr;
}

// Gives -1 for a null layer or one without a client, so callers can test for a kind without
// checking the pointer first, and may use ClientOf freely once the kind has matched.
int32_t LO_LayerClientKind(LYR_Layer* l) {
  LO_LayerClient* c = l ? ClientOf(l) : nullptr;
  return c ? c->kind : -1;
}

// Compares with the layer recorded in the page state, not with the layer's name, so the answer is
// 0 until the page has been given its document layer.
int LO_IsDocumentLayer(LYR_Layer* l) {
  ViewContext* context = LO_ContextOfLayer(l);
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  return page && page->documentLayer == l ? 1 : 0;
}

LO_PageState* LO_PageStateOfLayer(LYR_Layer* l) {
  ViewContext* context = LO_ContextOfLayer(l);
  return context ? LO_LookupPageState(context->documentId) : nullptr;
}

// Moves a block and keeps the recorded origins in step. The content layer is a child and is not
// shifted itself, but PaintBlockContent subtracts its client's origin, so leaving that one behind
// would draw the cell off by dx and dy.
void LO_ShiftBlock(LYR_Layer* block, int32_t dx, int32_t dy) {
  if (LO_LayerClientKind(block) != LO_LAYER_BLOCK) return;
  LYR_ShiftLayer(block, dx, dy);
  LO_LayerClient* client = ClientOf(block);
  client->originX += dx;
  client->originY += dy;
  if (LO_LayerClient* content = client->content ? ClientOf(client->content) : nullptr) {
    content->originX += dx;
    content->originY += dy;
  }
}

// ---- Backgrounds ----

LYR_Layer* LO_NewBackgroundLayer(ViewContext* context, int forDocument) {
  LO_LayerClient* client = NewClient(context, LO_LAYER_BACKGROUND);
  if (!client) return nullptr;
  client->backgroundKind = forDocument ? 0 : 1;
  LYR_LayerHooks hooks{};
  hooks.paint = PaintBackground;
  hooks.destroy = BackgroundGone;
  LYR_Layer* l = LYR_MakeLayer("_BACKGROUND", 0, 0, nullptr, &hooks, LYR_F_TAKE_PARENT_CLIP | LYR_F_UNLISTED, client);
  if (!l) free(client);
  return l;
}

LYR_Layer* LO_DocumentBackgroundBlock(LO_PageState* page) { return page ? page->documentLayer : nullptr; }

// Finds a block's background layer and makes it on first demand if create is set. Queries pass 0
// so that asking does not add a layer. A layer that is not a block gives null.
LYR_Layer* LO_BackgroundLayerOf(LYR_Layer* block, int create) {
  if (LO_LayerClientKind(block) != LO_LAYER_BLOCK) return nullptr;
  LO_LayerClient* client = ClientOf(block);
  if (!client->background && create) {
    LO_PageState* page = LO_LookupPageState(client->context->documentId);
    // The body layer counts as the document too, so a colour set on either one reaches the front
    // end as the page colour. The page state must already hold its layer pointers at this moment,
    // because the kind is fixed when the layer is made.
    bool forDocument = page && (page->bodyLayer == block || page->documentLayer == block);
    client->background = LO_NewBackgroundLayer(client->context, forDocument ? 1 : 0);
    // Linked at the back, behind the block's content and other children.
    if (client->background) LYR_LinkChild(block, client->background, nullptr, 1);
  }
  return client->background;
}

void LO_SetBackgroundColor(LYR_Layer* background, const uint8_t* rgb) {
  if (LO_LayerClientKind(background) != LO_LAYER_BACKGROUND) return;
  LO_LayerClient* client = ClientOf(background);
  free(client->color);
  client->color = nullptr;
  // The three bytes are copied, so the caller keeps its own. If the allocation fails, the layer is
  // left as though no colour had been given.
  if (rgb && (client->color = static_cast<uint8_t*>(malloc(3)))) memcpy(client->color, rgb, 3);
  // The layer may be marked solid if a colour fills it or if an opaque picture covers it. This is
  // worked out anew on each change, since clearing the colour can leave the picture as the sole
  // cover.
  bool opaqueImage = client->backdrop && client->backdrop->image.request && !client->backdrop->image.transparent;
  LYR_UpdateLayerFlags(background, LYR_F_SOLID, client->color || opaqueImage ? 1 : 0);
  // Only the document's colour is passed on to the page state and the front end. A non-null copy
  // also means rgb was not null, which makes reading rgb below valid.
  if (client->backgroundKind == 0 && client->color) {
    ViewContext* context = client->context;
    if (LO_PageState* page = LO_LookupPageState(context->documentId)) page->hasBgColor = 1;
    if (context->ops && context->ops->setBackgroundColor)
      context->ops->setBackgroundColor(context, rgb[0], rgb[1], rgb[2]);
  }
  LYR_DamageLayerRect(LYR_CompositorOf(background), background, &kUnbounded, 0);
}

// A layer that is not a block yields a null background, which LO_SetBackgroundColor turns away by
// its kind, so the call then does nothing.
void LO_SetBlockBgColor(LYR_Layer* block, const uint8_t* rgb) {
  LO_SetBackgroundColor(LO_BackgroundLayerOf(block, 1), rgb);
}

// The pointer refers to the layer's own copy and lasts only until the colour is next set or the
// layer is destroyed.
const uint8_t* LO_BlockBgColor(LYR_Layer* block) {
  LYR_Layer* bg = LO_BackgroundLayerOf(block, 0);
  return bg ? ClientOf(bg)->color : nullptr;
}

// The backdrop is an ordinary image element that is not part of the page's text, made on first
// demand and owned by the background layer's client. FreeBackdrop releases it together with the
// style allocated here.
LO_Item* LO_BackdropImageOf(LYR_Layer* background, int create) {
  if (LO_LayerClientKind(background) != LO_LAYER_BACKGROUND) return nullptr;
  LO_LayerClient* client = ClientOf(background);
  if (client->backdrop || !create) return client->backdrop;
  auto* e = static_cast<LO_Item*>(calloc(1, sizeof(LO_Item)));
  auto* style = static_cast<LO_TextStyle*>(calloc(1, sizeof(LO_TextStyle)));
  // Either allocation may have failed alone; free accepts null, so both are simply released.
  if (!e || !style) {
    free(e);
    free(style);
    return nullptr;
  }
  e->type = LO_IMAGE;
  e->any.elementId = -1;
  e->image.style = style;
  e->image.attrFlags = client->backgroundKind == 2 ? LO_ELE_CELL_BACKDROP : LO_ELE_BLOCK_BACKDROP;
  e->image.dataFlags = LO_IMG_BACKGROUND;
  // LO_SetBackdropImageURL finds the layer through this link and tells by its kind that the
  // element is a background.
  e->image.layer = background;
  client->backdrop = e;
  return e;
}

LO_Item* LO_BlockBackdropImage(LYR_Layer* block) { return LO_BackdropImageOf(LO_BackgroundLayerOf(block, 1), 1); }

// Drops the old picture and starts loading a new one, or just clears it if address is null or
// cannot be copied. The element keeps its own copy of the address. Elements whose layer is not a
// background go through the same reset but skip the layer flags.
void LO_SetBackdropImageURL(ViewContext* context, IMG_DisplayGroup* group, LO_Item* e, const char* address,
                            int32_t reloadMethod) {
  if (!e || e->type != LO_IMAGE) return;
  LO_ImageElement& im = e->image;
  // Noted before the request is released, because the pointer is cleared right after and the flags
  // below depend on whether there was a picture before.
  bool replaced = im.request != nullptr;
  IMG_ReleaseImageRequest(im.request);
  im.request = nullptr;
  free(im.address);
  im.address = nullptr;
  im.isIcon = 0;
  im.iconNumber = 0;
  // Together with the cleared request this keeps the old picture's completion from being taken for
  // the new one's, so PaintBackground falls back to the colour while loading.
  im.status = 0;
  im.transparent = 0;
  LYR_Layer* layer = im.layer;
  bool background = LO_LayerClientKind(layer) == LO_LAYER_BACKGROUND;
  if (address && (im.address = strdup(address))) {
    if (background) {
      im.any.width = im.any.height = 0;  // the picture's own size
      if (replaced) {
        // Until the new picture is known, what lies behind shows through.
        LYR_UpdateLayerFlags(layer, LYR_F_SOLID, 0);
        LYR_UpdateLayerFlags(layer, LYR_F_BUFFERED_PAINT, 1);
      }
    }
    LO_RequestElementImage(context, group, e, reloadMethod);
    return;
  }
  if (background) {
    // Without a picture only the colour can make the layer solid, and the area the old picture
    // covered has to be repainted.
    LYR_UpdateLayerFlags(layer, LYR_F_SOLID, ClientOf(layer)->color ? 1 : 0);
    LYR_DamageLayerRect(LYR_CompositorOf(layer), layer, &kUnbounded, 0);
  }
}

// Sets or, with null text, clears a block's backdrop. A relative address is resolved against the
// page's base address, else the document's own address; with neither, the text is used as it
// stands.
void LO_SetBlockBackdropURL(LYR_Layer* block, const char* text) {
  LO_LayerClient* client = ClientOf(block);
  if (!client || LO_LayerClientKind(block) != LO_LAYER_BLOCK) return;
  ViewContext* context = client->context;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  char* absolute = nullptr;
  if (text) {
    const char* base = page && page->baseAddress ? page->baseAddress : page ? page->documentAddress : nullptr;
    absolute = base ? NET_ResolveAgainstBase(base, text) : strdup(text);
    // A failure to build the address returns early and leaves the present backdrop as it was,
    // instead of clearing it.
    if (!absolute) return;
  }
  LO_SetBackdropImageURL(context, static_cast<IMG_DisplayGroup*>(context->imageGroup), LO_BlockBackdropImage(block),
                         absolute, page ? page->loadMethod : 0);
  // LO_SetBackdropImageURL has made its own copy, so this one can go; it is null when the backdrop
  // was being cleared.
  free(absolute);
}

// Looks without creating, so a block that has no background or no picture gives null. The string
// belongs to the image element and is freed when its address is next replaced.
const char* LO_BlockBackdropURL(LYR_Layer* block) {
  LYR_Layer* bg = LO_BackgroundLayerOf(block, 0);
  LO_Item* e = bg ? ClientOf(bg)->backdrop : nullptr;
  return e ? e->image.address : nullptr;
}

// The mask is read at paint time: 0 tiles both ways, 1 stops downward tiling, 2 stops sideways
// tiling, and 3 shows the picture once.
void LO_SetBlockBackdropRepeat(LYR_Layer* block, int32_t repeatMask) {
  if (LYR_Layer* bg = LO_BackgroundLayerOf(block, 1)) ClientOf(bg)->repeatMask = repeatMask;
}

// ---- Blinking ----

LYR_Layer* LO_MakeBlinkLayer(ViewContext* context, LO_Item* text, LYR_Layer* parent) {
  if (!context || !context->compositor || !text) return nullptr;
  LO_LayerClient* client = NewClient(context, LO_LAYER_BLINK);
  if (!client) return nullptr;
  client->element = text;
  LYR_LayerHooks hooks{};
  hooks.paint = PaintBlink;
  hooks.destroy = BlinkLayerGone;
  LYR_Rect box{0, 0, text->any.height, text->any.width};
  LYR_Layer* l = LYR_MakeLayer(nullptr, text->any.x + text->any.xOffset, text->any.y + text->any.yOffset, &box, &hooks,
                               LYR_F_UNLISTED, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  if (LYR_Layer* content = ContentLayerOf(parent)) LYR_LinkChild(parent, l, content, 0);
  LYR_JoinSet(context->compositor, l, kBlinkGroup);
  // Indexing creates the entry for a context met for the first time, with timer 0, and that starts
  // the timer. Later blink layers in the same window find it running and join its rhythm.
  Blink& b = Blinks()[context];
  if (!b.timer) {
    b.state = 0;
    b.timer = FE_TimerAdd(BlinkTimer, context, kBlinkMillis);
  }
  return l;
}

// The callback decides which text elements are going, and their layers are removed. It is called
// during the walk over the group, so it should just answer and not free layers itself.
void LO_DropBlinkLayers(ViewContext* context, bool (*gone)(LO_Item* text, void* closure), void* closure) {
  if (!context || !context->compositor) return;
  struct Visit {
    bool (*gone)(LO_Item*, void*);
    void* closure;
    std::vector<LYR_Layer*> layers;
  } visit{gone, closure, {}};
  LYR_VisitSet(
      context->compositor, kBlinkGroup,
      [](LYR_Layer* l, void* data) {
        auto* v = static_cast<Visit*>(data);
        if (LO_LayerClient* c = ClientOf(l))
          if (c->element && v->gone(c->element, v->closure)) v->layers.push_back(l);
        return 1;
      },
      &visit);
  // Freed after the walk: a layer leaves the set as it goes.
  for (LYR_Layer* l : visit.layers) {
    LYR_UnlinkChild(LYR_ParentOf(l), l);
    LYR_FreeLayer(l);
  }
}

// To be called after text has moved. It uses the same position formula as LO_MakeBlinkLayer, which
// PaintBlink depends on to bring the text to the layer's origin. Sizes are left alone.
void LO_MoveBlinkLayers(ViewContext* context) {
  if (!context || !context->compositor) return;
  LYR_VisitSet(
      context->compositor, kBlinkGroup,
      [](LYR_Layer* l, void*) {
        if (LO_LayerClient* c = ClientOf(l))
          if (LO_Item* e = c->element) LYR_PlaceLayer(l, e->any.x + e->any.xOffset, e->any.y + e->any.yOffset);
        return 1;
      },
      nullptr);
}

// Has to run before the context is freed, as the map and the pending timer both hold its pointer.
// The blink layers stay in their group, in whichever state the last tick left them.
void LO_StopBlinking(ViewContext* context) {
  auto it = Blinks().find(context);
  if (it == Blinks().end()) return;
  if (it->second.timer) FE_TimerRemove(it->second.timer);
  Blinks().erase(it);
}

// Gives -1 if the window has no blink timer, 0 while the text is shown and 1 while it is hidden.
int LO_BlinkState(ViewContext* context) {
  auto it = Blinks().find(context);
  return it == Blinks().end() || !it->second.timer ? -1 : it->second.state;
}

// ---- Positioned-block content and cell backdrops ----

namespace {

struct CellPaint {
  ViewContext* context;
  LYR_Layer* layer;
  LO_LayerClient* client;
};

// Paints a positioned block by drawing the cell that holds its items. A client without a cell
// paints nothing.
void PaintBlockContent(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->cell) return;
  ViewContext* context = client->context;
  SetDrawable(context, drawable);
  CellPaint paint{context, layer, client};
  LYR_VisitRegionRects(
      region,
      [](void* cl, const LYR_Rect* r) {
        auto* p = static_cast<CellPaint*>(cl);
        LYR_Rect box = *r;
        LYR_RectWinToLayer(LYR_CompositorOf(p->layer), p->layer, &box);
        // The items keep document coordinates, so the block's origin is subtracted to reach the
        // layer's. With an origin of 300, 50, an item at 310, 60 is drawn at 10, 10.
        LO_DrawCellContents(p->context, p->client->cell, -p->client->originX, -p->client->originY, box.left, box.top,
                            box.right - box.left, box.bottom - box.top);
      },
      &paint);
  SetDrawable(context, nullptr);
}

// The cell's link is cleared only if it still points to this layer, since a newer layer may have
// taken its place. This reads the cell, so the cell must outlive its backdrop layer.
void CellBackdropGone(LYR_Layer* layer) {
  if (LO_LayerClient* c = ClientOf(layer)) {
    FreeBackdrop(c->backdrop);
    c->backdrop = nullptr;
  }
  if (LO_LayerClient* c = ClientOf(layer))
    if (c->element && c->element->type == LO_CELL && c->element->cell.backdropLayer == layer)
      c->element->cell.backdropLayer = nullptr;
  FreeClient(layer);
}

// Turns a cell's tile mode into the bits PaintBackground tests, where a set bit stops tiling in
// one direction. Mode 3 sets both, so the picture appears once; other values tile both ways.
int32_t RepeatMaskOfTile(int32_t tileMode) {
  switch (tileMode) {
    case 1: return 1;  // repeat-x: no vertical tiling
    case 2: return 2;  // repeat-y: no horizontal tiling
    case 3: return 3;
    default: return 0;
  }
}

}  // namespace

// Makes the content layer without linking it; it can be passed as content to LO_NewBlockLayer. The
// origin should match the block's, because LO_ShiftBlock moves both by the same amount and does
// not set them equal.
LYR_Layer* LO_NewBlockContentLayer(ViewContext* context, int32_t originX, int32_t originY, LO_DocState* state,
                                   LO_Item* cell) {
  LO_LayerClient* client = NewClient(context, LO_LAYER_BLOCK_CONTENT);
  if (!client) return nullptr;
  client->originX = originX;
  client->originY = originY;
  client->state = state;
  client->cell = cell;
  LYR_LayerHooks hooks{};
  hooks.paint = PaintBlockContent;
  hooks.destroy = FreeClient;
  LYR_Layer* l = LYR_MakeLayer("_CONTENT", 0, 0, nullptr, &hooks, LYR_F_TAKE_PARENT_CLIP | LYR_F_UNLISTED, client);
  if (!l) free(client);
  return l;
}

// Accepts either a block or its content layer. The document's body gives null, because its content
// layer is of another kind and holds no cell.
LO_Item* LO_CellOfLayer(LYR_Layer* layer) {
  if (LO_LayerClientKind(layer) == LO_LAYER_BLOCK) {
    LO_LayerClient* block = ClientOf(layer);
    layer = block->content;
  }
  if (LO_LayerClientKind(layer) != LO_LAYER_BLOCK_CONTENT) return nullptr;
  return ClientOf(layer)->cell;
}

// Makes a concealed background layer the size of the cell and records it in the cell. The picture
// and colour are set after the link, through the same functions that block backgrounds use.
LYR_Layer* LO_MakeCellBackdropLayer(ViewContext* context, LO_Item* cell, LYR_Layer* block) {
  if (!context || !context->compositor || !cell || cell->type != LO_CELL) return nullptr;
  LO_LayerClient* client = NewClient(context, LO_LAYER_BACKGROUND);
  if (!client) return nullptr;
  client->backgroundKind = 2;
  client->repeatMask = RepeatMaskOfTile(cell->cell.tileMode);
  client->element = cell;
  LO_LayerClient* owner = LO_LayerClientKind(block) == LO_LAYER_BLOCK ? ClientOf(block) : nullptr;
  // Cell positions are in document coordinates, but a child layer is placed relative to its block.
  // A cell at 340 in a block whose origin is 300 goes to 40; without a block the position is used
  // unchanged.
  int32_t bx = owner ? owner->originX : 0, by = owner ? owner->originY : 0;
  LYR_LayerHooks hooks{};
  hooks.paint = PaintBackground;
  hooks.destroy = CellBackdropGone;
  LYR_Rect box{0, 0, cell->any.height, cell->any.width};
  LYR_Layer* l = LYR_MakeLayer(nullptr, cell->any.x + cell->any.xOffset - bx, cell->any.y + cell->any.yOffset - by,
                               &box, &hooks, LYR_F_CONCEALED | LYR_F_UNLISTED, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  if (block) {
    // Goes just in front of the block's own background if there is one, else to the very back, so
    // in both cases the cell's contents are painted over it.
    if (LYR_Layer* bg = LO_BackgroundLayerOf(block, 0)) LYR_LinkChild(block, l, bg, 0);
    else LYR_LinkChild(block, l, nullptr, 1);
  }
  cell->cell.backdropLayer = l;
  if (cell->cell.backdrop) {
    LO_PageState* page = LO_LookupPageState(context->documentId);
    const char* base = page && page->baseAddress ? page->baseAddress : page ? page->documentAddress : nullptr;
    char* absolute = base ? NET_ResolveAgainstBase(base, cell->cell.backdrop) : strdup(cell->cell.backdrop);
    int32_t method = page ? page->loadMethod : 0;
    // A load method of 4 is replaced by 0 for cell backdrops; other methods are passed on from the
    // page as they are.
    if (absolute)
      LO_SetBackdropImageURL(context, static_cast<IMG_DisplayGroup*>(context->imageGroup), LO_BackdropImageOf(l, 1),
                             absolute, method == 4 ? 0 : method);
    free(absolute);
  }
  // Set after the picture, so the solid flag is worked out with both known. The layer's kind is 2,
  // so the page colour is not touched.
  if (cell->cell.bgColor) LO_SetBackgroundColor(l, cell->cell.bgColor);
  return l;
}

// ---- Image layers ----

namespace {

struct ImagePaint {
  ViewContext* context;
  LYR_Layer* layer;
  LO_Item* image;
};

// Paints a picture, its icon or its placeholder at the layer's origin. The border is not part of
// the layer, which LO_MakeImageLayer places inside it.
void PaintImage(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->element) return;
  ViewContext* context = client->context;
  LO_Item* e = client->element;
  SetDrawable(context, drawable);
  ImagePaint paint{context, layer, e};
  FE_RgnVisitRects(
      region,
      [](void* cl, const LYR_Rect* r) {
        auto* p = static_cast<ImagePaint*>(cl);
        LO_ImageElement& im = p->image->image;
        if (im.isIcon) {
          // A broken picture gets the placeholder with its icon; an internal
          // icon address is drawn as the icon alone.
          const char* a = im.address;
          bool internal = a && (a[0] == 'i' || strncmp(a, "/qx-", 4) == 0 || strncmp(a, "/zq-", 4) == 0);
          if (internal) IMG_DisplayIcon(static_cast<IMG_DisplayGroup*>(p->context->imageGroup), im.iconNumber, 0, 0);
          else LO_DrawImagePlaceholder(p->context, p->image, im.iconNumber, 0, 0);
          return;
        }
        if (!im.request) return;
        int32_t sx = p->context->convertPixX > 0 ? p->context->convertPixX : 1;
        int32_t sy = p->context->convertPixY > 0 ? p->context->convertPixY : 1;
        // This context type gets the whole picture from its top left corner, not just the exposed
        // part that the other types are given below.
        if (p->context->type == 14) {
          IMG_DisplayImage(im.request, 0, 0, 0, 0, im.any.width / sx, im.any.height / sy);
          return;
        }
        LYR_Rect box = *r;
        LYR_RectWinToLayer(LYR_CompositorOf(p->layer), p->layer, &box);
        IMG_DisplayImage(im.request, 0, 0, box.left / sx, box.top / sy, (box.right - box.left) / sx,
                         (box.bottom - box.top) / sy);
      },
      &paint);
  if (context->ops && context->ops->drawFeedback) {
    // The editor's selection outline, drawn at the layer's origin.
    LO_ImageElement& im = e->image;
    // The layer's position already includes the element's x, y, offsets and border, so these are
    // zeroed for the callback or they would count twice. The whole base part is saved and put
    // back, as layout still needs it.
    LO_Any saved = im.any;
    int32_t border = im.borderWidth;
    im.any.x = im.any.y = im.any.yOffset = 0;
    im.any.xOffset = 0;
    im.borderWidth = 0;
    context->ops->drawFeedback(context, 1, e);
    im.any = saved;
    im.borderWidth = border;
  }
  SetDrawable(context, nullptr);
}

// Clears the element's link only if it still names this layer, which keeps a replacement layer
// linked.
void ImageLayerGone(LYR_Layer* layer) {
  if (LO_LayerClient* c = ClientOf(layer))
    if (c->element && c->element->image.layer == layer) c->element->image.layer = nullptr;
  FreeClient(layer);
}

}  // namespace

// The layer stays concealed until LO_ShowImageLayer places and shows it. It covers the picture
// without its border: x 20 with a border of 3 puts the layer at 23, with the picture's own width
// and height.
LYR_Layer* LO_MakeImageLayer(ViewContext* context, LO_Item* image, LYR_Layer* parent) {
  if (!context || !context->compositor || !image || image->type != LO_IMAGE) return nullptr;
  LO_LayerClient* client = NewClient(context, LO_LAYER_IMAGE);
  if (!client) return nullptr;
  client->element = image;
  LYR_LayerHooks hooks{};
  hooks.paint = PaintImage;
  hooks.destroy = ImageLayerGone;
  LO_ImageElement& im = image->image;
  LYR_Rect box{0, 0, im.any.height, im.any.width};
  const char* name = im.address;
  LYR_Layer* l =
      LYR_MakeLayer(name, im.any.x + im.any.xOffset + im.borderWidth, im.any.y + im.any.yOffset + im.borderWidth, &box,
                    &hooks, LYR_F_CONCEALED | LYR_F_UNLISTED | LYR_F_SOLID, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  if (LYR_Layer* content = ContentLayerOf(parent)) LYR_LinkChild(parent, l, content, 0);
  im.layer = l;
  return l;
}

namespace {

// A picture still to come (loading, or waiting for the user) gets the
// placeholder where it will be.
bool NeedsPlaceholder(const LO_ImageElement& im) {
  // Not drawable means loading now (state 1), or not started because loading was put off. In other
  // states there is either a picture to draw or none to wait for.
  bool drawable = !(im.loadState == 1 || (im.loadState == 0 && (im.loadFlags & LO_LOAD_PUT_OFF)));
  if (drawable || im.isIcon) return false;
  if (im.address && NET_SchemeKind(im.address) == 21) return false;  // a script address
  if (im.attrFlags & LO_ELE_NO_DELAY_ICON) return false;
  return im.status != IMG_MsgFrameComplete && im.status != IMG_MsgImageComplete;
}

}  // namespace

// The first call places and shows the layer and marks the element; while the mark stays set, later
// calls do not move it again. The placeholder is drawn straight to the context, so it uses the
// full position and not the layer's origin.
void LO_ShowImageLayer(ViewContext* context, LO_Item* image) {
  if (!image || image->type != LO_IMAGE || !image->image.layer) return;
  LO_ImageElement& im = image->image;
  bool placeholder = NeedsPlaceholder(im);
  int32_t x = im.any.xOffset + im.any.x + im.borderWidth, y = im.any.yOffset + im.any.y + im.borderWidth;
  if (!(im.attrFlags & LO_ELE_SHOWN_IN_LAYER)) {
    LYR_PlaceLayer(im.layer, x, y);
    LYR_SetHiddenFlag(im.layer, 0);
    im.attrFlags |= LO_ELE_SHOWN_IN_LAYER;
  } else if (im.any.width != im.requestWidth || im.any.height != im.requestHeight) {
    placeholder = false;  // the picture's own size is known: it draws itself
  }
  if (placeholder && context) LO_DrawImagePlaceholder(context, image, IMG_IconDelayed, x, y);
}

// Draws icon, alternative text and outline inside the picture's box, leaving out what does not
// fit. PaintImage calls it with 0, 0 and LO_ShowImageLayer with the element's position.
void LO_DrawImagePlaceholder(ViewContext* context, LO_Item* image, int32_t icon, int32_t x, int32_t y) {
  if (!context || !image || image->type != LO_IMAGE) return;
  LO_ImageElement& im = image->image;
  auto* group = static_cast<IMG_DisplayGroup*>(context->imageGroup);
  int32_t iw = 0, ih = 0;
  if (group) IMG_GetIconDimensions(group, icon, &iw, &ih);
  // The icon is set 4 in from the corner, so a 16 by 16 icon needs a box of at least 20 by 20.
  // Without an image group its size is unknown and it is left out.
  bool iconDrawn = group && iw + 4 <= im.any.width && ih + 4 <= im.any.height;
  if (iconDrawn) IMG_DisplayIcon(group, icon, x + 4, y + 4);
  const ViewContextOps* ops = context->ops;
  if (im.altText && im.altLength > 0 && ops && ops->drawText) {
    // Every byte zero: "{}" promises only the union's first member, and
    // clang leaves the text element's fields past it as they were.
    LO_Item text;
    std::memset(&text, 0, sizeof text);
    text.type = LO_TEXT;
    text.text.text = im.altText;
    text.text.textLength = static_cast<int16_t>(im.altLength);
    text.text.style = im.style;
    // Marks the text as having no selection; zeroes would name its first character.
    text.text.selStart = text.text.selEnd = -1;
    LO_TextMetrics m{};
    if (im.style) LO_MeasureText(context, im.style, im.altText, im.altLength, &m);
    text.any.width = m.width;
    text.any.height = m.ascent + m.descent;
    // Text starts 3 past the icon: with x 0 and an icon 16 wide, the icon spans 4 to 20 and the
    // text begins at 23. Downwards it is centred on the icon, so text 10 high beside an icon 16
    // high starts 3 below the icon's top.
    text.any.x = iconDrawn ? x + iw + 7 : x + 4;
    text.any.y = iconDrawn ? y + 4 + (ih - text.any.height) / 2 : y + 4;
    // Measured box in top, left, bottom, right order. It stands if the front end has no
    // getTextFrame to replace it.
    LYR_Rect frame{text.any.y, text.any.x, text.any.y + text.any.height, text.any.x + text.any.width};
    if (ops->getTextFrame) ops->getTextFrame(context, &text, 0, im.altLength - 1, &frame);
    bool fits =
        frame.left >= x && frame.top >= y && frame.right <= x + im.any.width && frame.bottom <= y + im.any.height;
    // The text is drawn whole or not at all, so a long description does not run out of a small
    // picture's box.
    if (fits) ops->drawText(context, 1, &text);
  }
  // An outline is drawn just for pictures without a border of their own.
  if (im.borderWidth <= 0 && ops && ops->drawBorder)
    ops->drawBorder(context, 1, x, y, im.any.width, im.any.height, 1, 0, 0, 0, 2);
}

// ---- Form widgets, plug-ins and applets ----

namespace {

constexpr uint32_t kObjectDrawingKind = 14;

// Form elements, plug-ins and applets each keep their flags in their own part of the union, so the
// type picks the field. Other types give null, which callers must either test for or have ruled
// out by type beforehand.
uint16_t* LayerFlagsOf(LO_Item* e) {
  switch (e->type) {
    case LO_FORM_ELE: return &e->form.attrFlags;
    case LO_EMBED: return &e->embed.attrFlags;
    case LO_JAVA: return &e->java.attrFlags;
    default: return nullptr;
  }
}

LYR_Layer** LayerLinkOf(LO_Item* e) {
  switch (e->type) {
    case LO_FORM_ELE: return &e->form.layer;
    case LO_EMBED: return &e->embed.layer;
    case LO_JAVA: return &e->java.layer;
    default: return nullptr;
  }
}

// Hands back the horizontal spacing in a and the vertical in b, on one side of the element; both
// are 0 for other types.
void Spacing(LO_Item* e, int32_t* a, int32_t* b) {
  switch (e->type) {
    case LO_FORM_ELE: *a = e->form.hSpace, *b = e->form.vSpace; break;
    case LO_EMBED: *a = e->embed.hSpace, *b = e->embed.vSpace; break;
    case LO_JAVA: *a = e->java.hSpace, *b = e->java.vSpace; break;
    default: *a = *b = 0; break;
  }
}

// Moves a native window to where its layer now is. The front end reads the position from the
// element, so the layer's position is lent to it for the call and the layout position restored
// afterwards. Windowless elements are left alone.
void PlaceNativeWindow(LYR_Layer* layer) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->windowed || !client->element) return;
  ViewContext* context = client->context;
  LO_Item* e = client->element;
  int32_t savedX = e->any.x, savedY = e->any.y;
  e->any.x = LYR_LayerOffsetX(layer) - e->any.xOffset;
  e->any.y = LYR_LayerOffsetY(layer) - e->any.yOffset;
  if (e->type == LO_FORM_ELE) {
    // The layer was placed inside the spacing, so a form element's spacing comes off as well. For
    // a layer at 120 with offset 4 and spacing 6, x becomes 110, and 110 + 4 + 6 is 120 again.
    e->any.x -= e->form.hSpace;
    e->any.y -= e->form.vSpace;
  }
  const ViewContextOps* ops = context->ops;
  if (ops) {
    if (e->type == LO_FORM_ELE && ops->drawFormElement) ops->drawFormElement(context, 1, e);
    else if (e->type == LO_EMBED && ops->drawEmbed) ops->drawEmbed(context, 1, e);
    else if (e->type == LO_JAVA && ops->drawJavaApp) ops->drawJavaApp(context, 1, e);
  }
  e->any.x = savedX;
  e->any.y = savedY;
}

void EmbedVisibility(LYR_Layer* layer, int visible) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->element) return;
  // The flag is changed before the front end is called, because that call passes the element, and
  // the element is where the hidden state is recorded.
  if (uint16_t* flags = LayerFlagsOf(client->element)) {
    if (visible) *flags = static_cast<uint16_t>(*flags & ~LO_ELE_LAYER_HIDDEN);
    else *flags |= LO_ELE_LAYER_HIDDEN;
  }
  PlaceNativeWindow(layer);
}

// The new position is read from the layer itself, so the distances passed in are not needed.
void EmbedMoved(LYR_Layer* layer, int32_t, int32_t) { PlaceNativeWindow(layer); }

void EmbedPaintWindowed(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client) return;
  SetDrawable(client->context, drawable);
  PlaceNativeWindow(layer);
  SetDrawable(client->context, nullptr);
}

void EmbedPaintWindowless(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->element) return;
  ViewContext* context = client->context;
  SetDrawable(context, drawable);
  if (context->ops && context->ops->drawEmbed) context->ops->drawEmbed(context, 1, client->element);
  SetDrawable(context, nullptr);
}

// The front end's windowless-plug-in hook takes no events yet.
int EmbedEvent(LYR_Layer*, LYR_Event*) { return 0; }

// Clears the element's link if it still points here, so later calls such as LO_PlaceElementWindow
// find no layer instead of a freed one.
void EmbedLayerGone(LYR_Layer* layer) {
  if (LO_LayerClient* c = ClientOf(layer))
    if (c->element)
      if (LYR_Layer** link = LayerLinkOf(c->element))
        if (*link == layer) *link = nullptr;
  FreeClient(layer);
}

// Replaces the full set of hooks, so it serves both a new layer and a switch between windowed and
// windowless. The destroy hook is set in either case; without it a switch would leak the client. A
// windowed layer paints only in the object-drawing context, and elsewhere follows moves and
// visibility.
void SetEmbedHooks(LYR_Layer* layer, LO_LayerClient* client) {
  LYR_LayerHooks hooks{};
  hooks.destroy = EmbedLayerGone;
  if (client->windowed) {
    hooks.visibilityChanged = EmbedVisibility;
    hooks.moved = EmbedMoved;
    if (client->context->type == kObjectDrawingKind) hooks.paint = EmbedPaintWindowed;
  } else {
    hooks.paint = EmbedPaintWindowless;
    hooks.event = EmbedEvent;
  }
  LYR_ReplaceHooks(layer, &hooks);
}

}  // namespace

// Makes the layer for a form element, plug-in or applet, hidden at first. Types without a name
// below are refused, which is why the flag and link lookups further on can be dereferenced without
// a test.
LYR_Layer* LO_MakeEmbedLayer(ViewContext* context, LO_DocState* state, LO_Item* e) {
  if (!context || !context->compositor || !e) return nullptr;
  const char* name = e->type == LO_FORM_ELE ? "_FORM_ELEMENT"
                     : e->type == LO_EMBED  ? "_PLUGIN"
                     : e->type == LO_JAVA   ? "_JAVA_APPLET"
                                            : nullptr;
  if (!name) return nullptr;
  LO_LayerClient* client = NewClient(context, LO_LAYER_EMBED);
  if (!client) return nullptr;
  client->element = e;
  *LayerFlagsOf(e) |= LO_ELE_LAYER_HIDDEN;
  int32_t a = 0, b = 0;
  Spacing(e, &a, &b);
  uint32_t mask = LYR_F_CONCEALED | LYR_F_UNLISTED;
  // Plug-ins start as windowless and may be changed later by LO_SetEmbedWindowed; form elements
  // and applets start with a native window.
  client->windowed = e->type != LO_EMBED;
  // A native window shows through a hole in the layers, except in the object-drawing context,
  // where the element is painted.
  if (client->windowed && context->type != kObjectDrawingKind) mask |= LYR_F_HOLE;
  // Spacing is taken off on both sides: a width of 200 with a spacing of 10 leaves 180, starting
  // 10 further in.
  LYR_Rect box{0, 0, e->any.height - 2 * b, e->any.width - 2 * a};
  LYR_Layer* l =
      LYR_MakeLayer(name, e->any.x + e->any.xOffset + a, e->any.y + e->any.yOffset + b, &box, nullptr, mask, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  // The layer was made without hooks, so they must be set before it is linked and can be shown,
  // moved or destroyed.
  SetEmbedHooks(l, client);
  LO_PageState* page = state ? state->page : LO_LookupPageState(context->documentId);
  // With a layout state the element goes into the layer being laid out; without one it goes into
  // the page's body layer.
  LYR_Layer* parent = state ? LO_ElementLayerOf(state) : page ? page->bodyLayer : nullptr;
  if (parent) LYR_LinkChild(parent, l, nullptr, 0);
  *LayerLinkOf(e) = l;
  return l;
}

// Switches an existing layer between native window and windowless painting. The client's setting
// is changed first, because SetEmbedHooks chooses by it. An element with no layer is left
// unchanged.
void LO_SetEmbedWindowed(LO_Item* e, int windowed) {
  LYR_Layer** link = e ? LayerLinkOf(e) : nullptr;
  LYR_Layer* l = link ? *link : nullptr;
  LO_LayerClient* client = l ? ClientOf(l) : nullptr;
  if (!client) return;
  client->windowed = windowed ? 1 : 0;
  SetEmbedHooks(l, client);
  // A windowless layer that is not solid has to be painted together with what lies behind it, so
  // it asks for buffered painting; a solid one does not.
  if (!windowed) LYR_UpdateLayerFlags(l, LYR_F_BUFFERED_PAINT, (LYR_FlagWord(l) & LYR_F_SOLID) ? 0 : 1);
  if (client->context->type != kObjectDrawingKind) LYR_UpdateLayerFlags(l, LYR_F_HOLE, windowed ? 1 : 0);
  LYR_Rect box{0, 0, e->any.height, e->any.width};
  LYR_StoreBox(l, &box);
  // A hidden layer waits: its visibility hook places the window when the layer is shown.
  if (windowed && !LYR_HiddenFlag(l)) PlaceNativeWindow(l);
}

// Brings the native window back in line with its layer on request. Elements without a layer, and
// windowless ones, are passed over.
void LO_PlaceElementWindow(LO_Item* e) {
  LYR_Layer** link = e ? LayerLinkOf(e) : nullptr;
  if (link && *link) PlaceNativeWindow(*link);
}
