// What layout posts about the objects it lays out: reflection requests,
// form elements, the form being laid out, image events and a window's BODY
// or FRAMESET handlers. Every handler finds its element again by its
// number under the layout lock: between the post and the handler the
// element may have been laid out again (a table cell) or freed, so the
// pointer layout gave is only used for what layout never frees under us: a
// script Image's own element. A positioned block's record is passed on as
// layout gave it, since layout offers scripting no look-up of blocks by id.
#include <cstdlib>
#include <cstring>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/pa_parse.h"

using namespace lk;

namespace {

// The request's own copy of the tag: its type, line and attribute text,
// which is all the reflection reads.
PARSE_Tag* CopyTag(const PARSE_Tag* tag) {
  auto* copy = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!copy) return nullptr;
  copy->type = tag->type;
  copy->isEnd = tag->isEnd;
  copy->line = tag->line;
  copy->textLength = tag->textLength;
  copy->sourceLength = tag->sourceLength;
  if (tag->text && !(copy->text = strndup(tag->text, size_t(tag->textLength > 0 ? tag->textLength : 0)))) {
    free(copy);
    return nullptr;
  }
  return copy;
}

void FreeTag(PARSE_Tag* tag) {
  if (!tag) return;
  free(tag->text);
  free(tag);
}

struct ReflectRecord {
  LkPostHead head;
  int32_t kind;
  void* object;  // a positioned block's layer record (kind 7)
  PARSE_Tag* tag;
  int32_t layerId;
  int32_t index;
};

void FreeReflect(RtEvent* e) {
  auto* r = reinterpret_cast<ReflectRecord*>(e);
  FreeTag(r->tag);
  free(r);
}

void* RunReflect(RtEvent* e) {
  auto* r = reinterpret_cast<ReflectRecord*>(e);
  ViewContext* c = r->head.context;
  LkDecoder* d = DecoderOfCurrentDocument(&r->head);
  if (!d) return nullptr;
  lk_Layout().acquireLayoutLock();
  int32_t layer = r->layerId, index = r->index;
  switch (r->kind) {
    case LK_REFLECT_APPLET:
      // No index: an applet's Java object came, so the page's applets
      // (named ones on the document too) are reflected now.
      if (index < 0) lk_Layout().reflectAllApplets(c, layer);
      else if (LO_Item* a = lk_Layout().appletByIndex(c, layer, index)) lk_ReflectApplet(c, a, r->tag, layer, index);
      break;
    case LK_REFLECT_FORM:
      if (LO_FormRecord* f = lk_Layout().formById(c, layer, index)) lk_ReflectForm(c, f, r->tag, layer, index);
      break;
    case LK_REFLECT_LINK:
      if (LO_LinkRecord* l = lk_Layout().linkByIndex(c, layer, index)) lk_ReflectLink(c, l, r->tag, layer, index);
      break;
    case LK_REFLECT_ANCHOR:
      if (LO_NamedAnchor* a = lk_Layout().namedAnchorByIndex(c, layer, index))
        lk_ReflectNamedAnchor(c, a, r->tag, layer, index);
      break;
    case LK_REFLECT_EMBED:
      if (LO_Item* m = lk_Layout().embedByIndex(c, layer, index)) lk_ReflectEmbed(c, m, r->tag, layer, index);
      break;
    case LK_REFLECT_IMAGE:
      if (LO_Item* i = lk_Layout().imageByIndex(c, layer, index)) lk_ReflectImage(c, i, r->tag, layer, index);
      break;
    case LK_REFLECT_LAYER: lk_ReflectLayer(c, r->object, r->tag, layer, index); break;
    default: break;
  }
  lk_Layout().releaseLayoutLock();
  PutDecoder(d);
  return nullptr;
}

struct FormElementRecord {
  LkPostHead head;
  int32_t formNumber;
  int32_t formLayer;
  int32_t elementIndex;  // in its form, -1 when the form did not list it
  PARSE_Tag* tag;
};

void FreeFormElement(RtEvent* e) {
  auto* r = reinterpret_cast<FormElementRecord*>(e);
  FreeTag(r->tag);
  free(r);
}

void* RunFormElement(RtEvent* e) {
  auto* r = reinterpret_cast<FormElementRecord*>(e);
  ViewContext* c = r->head.context;
  LkDecoder* d = DecoderOfCurrentDocument(&r->head);
  if (!d) return nullptr;
  lk_Layout().acquireLayoutLock();
  if (LO_FormRecord* form = lk_Layout().formById(c, r->formLayer, r->formNumber))
    if (LO_Item* element = lk_Layout().formElementByIndex(form, r->elementIndex))
      lk_ReflectFormElementTag(c, form, element, r->elementIndex, r->tag);
  lk_Layout().releaseLayoutLock();
  PutDecoder(d);
  return nullptr;
}

struct ImageEventRecord {
  LkPostHead head;
  int32_t code;
  LO_Item* element;  // a script-made image's own element, else none
  int32_t layerId;
  int32_t index;  // -1 for a script-made image
};

void* RunImageEvent(RtEvent* e) {
  auto* r = reinterpret_cast<ImageEventRecord*>(e);
  ViewContext* c = r->head.context;
  LkDecoder* d = DecoderOfCurrentDocument(&r->head);
  if (!d) return nullptr;
  // A script's own image may have been collected since the event was
  // posted: only one its decoder still lists is read.
  if (r->index < 0) {
    bool listed = false;
    for (LkElement* k = d->elements; k && !listed; k = k->next) listed = k->own == r->element;
    if (!listed) {
      PutDecoder(d);
      return nullptr;
    }
  }
  lk_Layout().acquireLayoutLock();
  LO_Item* image = r->index >= 0 ? lk_Layout().imageByIndex(c, r->layerId, r->index) : r->element;
  auto* object = image && image->type == LO_IMAGE ? static_cast<ScriptObject*>(image->image.scriptObject) : nullptr;
  lk_Layout().releaseLayoutLock();
  if (object) lk_ImageEventReady(c, object, r->code);
  PutDecoder(d);
  return nullptr;
}

}  // namespace

void lk::PostReflectObject(ViewContext* context, void* object, const PARSE_Tag* tag, int32_t layerId, int32_t index,
                           int32_t kind) {
  // Applets and embeds are Java objects: the virtual machine starts first.
  if (kind == LK_REFLECT_APPLET || kind == LK_REFLECT_EMBED) lk_StartJava(context);
  auto* r = NewPost<ReflectRecord>();
  if (!r) return;
  if (tag && !(r->tag = CopyTag(tag))) {
    free(r);
    return;
  }
  r->kind = kind;
  r->object = kind == LK_REFLECT_LAYER ? object : nullptr;
  r->layerId = layerId;
  r->index = index;
  Post(&r->head, context, RunReflect, FreeReflect, Route::Full);
}

void lk::PostReflectFormElement(ViewContext* context, LO_FormRecord* form, LO_Item* element, const PARSE_Tag* tag) {
  if (!form || !element) return;
  int32_t index = -1;
  for (int32_t i = 0; i < form->elementCount; ++i)
    if (form->elements[i] == element) index = i;
  if (index < 0) return;
  auto* r = NewPost<FormElementRecord>();
  if (!r) return;
  if (tag && !(r->tag = CopyTag(tag))) {
    free(r);
    return;
  }
  r->formNumber = form->number;
  r->formLayer = form->layerId;
  r->elementIndex = index;
  Post(&r->head, context, RunFormElement, FreeFormElement, Route::Full);
}

void lk::PostImageEvent(ViewContext* context, LO_Item* image, int32_t code) {
  if (!image || image->type != LO_IMAGE) return;
  auto* r = NewPost<ImageEventRecord>();
  if (!r) return;
  r->code = code;
  const LO_ImageElement& im = image->image;
  if (im.dataFlags & LO_IMG_REFLECTED) {
    r->layerId = im.layerId;
    r->index = im.imageIndex;
  } else if (image->any.elementId == -1) {
    r->element = image;  // made by a script's Image constructor: its object keeps it
    r->index = -1;
  } else {
    free(r);  // not numbered yet, so it has no script object to tell
    return;
  }
  Post(&r->head, context, RunImageEvent, FreePost, Route::Base);
}

// ---- The public entry points ----------------------------------------------------

void lk_ReflectObject(ViewContext* context, void* object, const PARSE_Tag* tag, int32_t layerId, int32_t index,
                      int32_t kind) {
  if (lk_testDoubles.reflectObject) return lk_testDoubles.reflectObject(context, object, tag, layerId, index, kind);
  lk::PostReflectObject(context, object, tag, layerId, index, kind);
}

void lk_PostFormElementReflect(ViewContext* context, LO_FormRecord* form, LO_Item* element, const PARSE_Tag* tag) {
  if (lk_testDoubles.postFormElementReflect) return lk_testDoubles.postFormElementReflect(context, form, element, tag);
  lk::PostReflectFormElement(context, form, element, tag);
}

void lk_PostImageEvent(ViewContext* context, LO_Item* image, int32_t code) {
  if (lk_testDoubles.postImageEvent) return lk_testDoubles.postImageEvent(context, image, code);
  lk::PostImageEvent(context, image, code);
}
