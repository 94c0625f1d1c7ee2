// Document layers: "_DOCUMENT" at the root holds the "_BODY" block, whose
// "_CONTENT" layer paints the document through LO_DrawDocumentRect; blocks
// may have a "_BACKGROUND" layer behind their content; blinking text gets
// small layers in the "_BLINKGROUP" group that one timer per window hides
// and shows every 750 ms.
#include "layout/lolayers.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "shell/fe_entry.h"

namespace {

constexpr char kBlinkGroup[] = "_BLINKGROUP";
constexpr uint32_t kBlinkMillis = 750;
constexpr LYR_Rect kUnbounded{LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE};

struct Blink {
  uint32_t timer = 0;
  int state = 0;
};
// Per window; the timer runs on the main thread only.
std::map<ViewContext*, Blink>& Blinks() {
  static std::map<ViewContext*, Blink> blinks;
  return blinks;
}

LO_LayerClient* NewClient(ViewContext* context, int32_t kind) {
  auto* c = static_cast<LO_LayerClient*>(calloc(1, sizeof(LO_LayerClient)));
  if (c) {
    c->kind = kind;
    c->context = context;
  }
  return c;
}

LO_LayerClient* ClientOf(LYR_Layer* l) { return static_cast<LO_LayerClient*>(LYR_OwnerData(l)); }

void FreeClient(LYR_Layer* l) {
  if (LO_LayerClient* c = ClientOf(l)) {
    free(c->color);
    free(c);
  }
}

void SetDrawable(ViewContext* context, void* drawable) {
  if (context->ops && context->ops->setDrawable) context->ops->setDrawable(context, drawable);
}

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
        LYR_RectWinToLayer(LYR_CompositorOf(a->layer), a->layer, &box);
        LO_Rect rect{box.left, box.top, box.right, box.bottom};
        LO_DrawDocumentRect(a->context, &rect);
      },
      &area);
  SetDrawable(context, nullptr);
}

void ReportSize(ViewContext* context, const LYR_Rect* bbox) {
  LO_PageState* page = LO_LookupPageState(context->documentId);
  int32_t width = bbox->right - bbox->left, height = bbox->bottom - bbox->top;
  if (page) {
    page->docWidth = width;
    page->docHeight = height;
  }
  if (context->ops && context->ops->setDocDimension) context->ops->setDocDimension(context, 1, width, height);
}

void DocumentSizeChanged(LYR_Layer* layer, const LYR_Rect* bbox) {
  if (LO_LayerClient* c = ClientOf(layer)) ReportSize(c->context, bbox);
}

// The document layer grows to hold every child.
void BodyGrew(LYR_Layer* body, const LYR_Rect*) {
  LYR_Layer* doc = LYR_ParentOf(body);
  if (!doc) return;
  LYR_Rect all{0, 0, 0, 0};
  bool first = true;
  for (LYR_Layer* k = doc->firstChild; k; k = LYR_BackSibling(k)) {
    LYR_Rect box;
    LYR_BoxAtOrigin(k, &box);
    if (first) all = box;
    else LYR_RectHull(&all, &box, &all);
    first = false;
  }
  LYR_StoreBox(doc, &all);
}

void PaintBackground(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client) return;
  ViewContext* context = client->context;
  uint8_t white[3] = {255, 255, 255};
  const uint8_t* color = client->color;
  if (context->type == VC_PostScript && client->backgroundKind != 2) color = white;
  if (!color || !context->ops || !context->ops->eraseBackground) return;
  SetDrawable(context, drawable);
  struct Fill {
    ViewContext* context;
    LYR_Layer* layer;
    const uint8_t* color;
  } fill{context, layer, color};
  FE_RgnVisitRects(
      region,
      [](void* cl, const LYR_Rect* r) {
        auto* f = static_cast<Fill*>(cl);
        LYR_Rect box = *r;
        LYR_RectWinToDoc(LYR_CompositorOf(f->layer), &box);
        f->context->ops->eraseBackground(f->context, 1, box.left, box.top, static_cast<uint32_t>(box.right - box.left),
                                         static_cast<uint32_t>(box.bottom - box.top),
                                         const_cast<uint8_t*>(f->color));
      },
      &fill);
  SetDrawable(context, nullptr);
}

void PaintBlink(LYR_Surface* drawable, LYR_Layer* layer, LYR_Region region) {
  LO_LayerClient* client = ClientOf(layer);
  if (!client || !client->element) return;
  ViewContext* context = client->context;
  LO_Item* e = client->element;
  SetDrawable(context, drawable);
  int32_t dx = LYR_LayerXInParent(layer), dy = LYR_LayerYInParent(layer);
  e->any.x -= dx;
  e->any.y -= dy;
  LO_TextStyle* style = e->text.style;
  uint8_t saved = style ? style->attrFlags : 0;
  if (style) style->attrFlags &= static_cast<uint8_t>(~LO_ATTR_BLINK);
  (void)region;  // the drawable is limited to it already
  LO_DrawElement(context, e, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE);
  if (style) style->attrFlags = saved;
  e->any.x += dx;
  e->any.y += dy;
  SetDrawable(context, nullptr);
}

void BlinkLayerGone(LYR_Layer* layer) {
  if (LYR_Compositor* c = LYR_CompositorOf(layer)) LYR_LeaveSet(c, layer, kBlinkGroup);
  FreeClient(layer);
}

void BlinkTimer(void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  auto it = Blinks().find(context);
  if (it == Blinks().end()) return;
  Blink& b = it->second;
  if (b.state == 1) {
    LYR_ShowSet(context->compositor, kBlinkGroup);
    b.state = 0;
  } else {
    LYR_HideSet(context->compositor, kBlinkGroup);
    b.state = 1;
  }
  b.timer = FE_TimerAdd(BlinkTimer, context, kBlinkMillis);
}

}  // namespace

// ---- Document layers ----

LYR_Layer* LO_NewBlockLayer(ViewContext* context, const char* name, int32_t x, int32_t y, int enumerable,
                            int clipChildren, LYR_Layer* content, void (*bboxChanged)(LYR_Layer*, const LYR_Rect*),
                            int (*event)(LYR_Layer*, LYR_Event*), void (*destroy)(LYR_Layer*)) {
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
  hooks.destroy = destroy ? destroy : FreeClient;
  LYR_Layer* l = LYR_MakeLayer(name, 0, 0, nullptr, &hooks, mask, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  if (content) LYR_LinkChild(l, content, nullptr, 0);
  return l;
}

int LO_MakeDocumentLayers(ViewContext* context, LYR_Layer** documentLayer, LYR_Layer** bodyLayer) {
  LYR_Compositor* c = context ? context->compositor : nullptr;
  if (!c) return 0;
  if (LYR_Layer* old = LYR_RootOf(c)) {  // the document before this one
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
    free(cc);
    return 0;
  }
  cc->self = content;
  LYR_Layer* body = LO_NewBlockLayer(context, "_BODY", 0, 0, 0, 1, content, BodyGrew, nullptr, nullptr);
  if (!body) {
    LYR_FreeLayer(content);
    return 0;
  }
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
  if (LO_PageState* page = LO_LookupPageState(context->documentId)) page->documentLayer = page->bodyLayer = nullptr;
}

void LO_SetDocumentSize(ViewContext* context, int32_t width, int32_t height) {
  if (!context) return;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!context->compositor || !page || !page->bodyLayer) {
    if (context->ops && context->ops->setDocDimension) context->ops->setDocDimension(context, 1, width, height);
    return;
  }
  LYR_Rect box{0, 0, height, width};
  LYR_StoreBox(page->bodyLayer, &box);
  if (page->docWidth >= width && page->docHeight >= height) return;
  ReportSize(context, &box);
}

ViewContext* LO_ContextOfLayer(LYR_Layer* l) {
  LO_LayerClient* c = l ? ClientOf(l) : nullptr;
  return c ? c->context : nullptr;
}

int32_t LO_LayerClientKind(LYR_Layer* l) {
  LO_LayerClient* c = l ? ClientOf(l) : nullptr;
  return c ? c->kind : -1;
}

int LO_IsDocumentLayer(LYR_Layer* l) {
  ViewContext* context = LO_ContextOfLayer(l);
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  return page && page->documentLayer == l ? 1 : 0;
}

LO_PageState* LO_PageStateOfLayer(LYR_Layer* l) {
  ViewContext* context = LO_ContextOfLayer(l);
  return context ? LO_LookupPageState(context->documentId) : nullptr;
}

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
  hooks.destroy = FreeClient;
  LYR_Layer* l = LYR_MakeLayer("_BACKGROUND", 0, 0, nullptr, &hooks, LYR_F_TAKE_PARENT_CLIP | LYR_F_UNLISTED, client);
  if (!l) free(client);
  return l;
}

LYR_Layer* LO_BackgroundLayerOf(LYR_Layer* block, int create) {
  if (LO_LayerClientKind(block) != LO_LAYER_BLOCK) return nullptr;
  LO_LayerClient* client = ClientOf(block);
  if (!client->background && create) {
    LO_PageState* page = LO_LookupPageState(client->context->documentId);
    bool forDocument = page && (page->bodyLayer == block || page->documentLayer == block);
    client->background = LO_NewBackgroundLayer(client->context, forDocument ? 1 : 0);
    if (client->background) LYR_LinkChild(block, client->background, nullptr, 1);
  }
  return client->background;
}

void LO_SetBackgroundColor(LYR_Layer* background, const uint8_t* rgb) {
  if (LO_LayerClientKind(background) != LO_LAYER_BACKGROUND) return;
  LO_LayerClient* client = ClientOf(background);
  free(client->color);
  client->color = nullptr;
  if (rgb && (client->color = static_cast<uint8_t*>(malloc(3)))) memcpy(client->color, rgb, 3);
  LYR_UpdateLayerFlags(background, LYR_F_SOLID, client->color ? 1 : 0);
  if (client->backgroundKind == 0 && client->color) {
    ViewContext* context = client->context;
    if (LO_PageState* page = LO_LookupPageState(context->documentId)) page->hasBgColor = 1;
    if (context->ops && context->ops->setBackgroundColor)
      context->ops->setBackgroundColor(context, rgb[0], rgb[1], rgb[2]);
  }
  LYR_DamageLayerRect(LYR_CompositorOf(background), background, &kUnbounded, 0);
}

void LO_SetBlockBgColor(LYR_Layer* block, const uint8_t* rgb) {
  LO_SetBackgroundColor(LO_BackgroundLayerOf(block, 1), rgb);
}

const uint8_t* LO_BlockBgColor(LYR_Layer* block) {
  LYR_Layer* bg = LO_BackgroundLayerOf(block, 0);
  return bg ? ClientOf(bg)->color : nullptr;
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
  LYR_Layer* l = LYR_MakeLayer(nullptr, text->any.x + text->any.xOffset, text->any.y + text->any.yOffset, &box,
                               &hooks, LYR_F_UNLISTED, client);
  if (!l) {
    free(client);
    return nullptr;
  }
  if (LYR_Layer* content = LYR_ChildNamed(parent, "_CONTENT")) LYR_LinkChild(parent, l, content, 0);
  LYR_JoinSet(context->compositor, l, kBlinkGroup);
  Blink& b = Blinks()[context];
  if (!b.timer) {
    b.state = 0;
    b.timer = FE_TimerAdd(BlinkTimer, context, kBlinkMillis);
  }
  return l;
}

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

void LO_StopBlinking(ViewContext* context) {
  auto it = Blinks().find(context);
  if (it == Blinks().end()) return;
  if (it->second.timer) FE_TimerRemove(it->second.timer);
  Blinks().erase(it);
}

int LO_BlinkState(ViewContext* context) {
  auto it = Blinks().find(context);
  return it == Blinks().end() || !it->second.timer ? -1 : it->second.state;
}
