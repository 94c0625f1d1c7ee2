// Script objects of layout's objects. Layout numbers forms, images, links,
// named anchors, applets and embeds as it lays them out and asks the script
// thread for an object only where the tag names one or has handlers; the
// rest are made when a script asks for a collection. Lookups run on the
// script thread under the layout lock, which layout holds while it builds
// the lists, so no list is read half-built.
//
// Only the document itself (layer 0) has lists until positioned blocks
// keep their own; a form asked for in another layer is looked for in the
// document, as forms are found in enclosing layers.
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "docscript/lkscript.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "script/jsapi.h"

namespace {

LO_PageState* PageOf(ViewContext* context) { return context ? LO_LookupPageState(context->documentId) : nullptr; }

bool Scripted(const PARSE_Tag* tag) { return tag && PARSE_TagHasScriptAttributes(tag); }

constexpr const char* kWindowHandlers[10] = {"onload",      "onunload",   "onfocus",    "onblur", "onhelp",
                                             "onmouseover", "onmouseout", "ondragdrop", "onmove", "onresize"};

// Lists newest first are numbered from the oldest: the newest is count - 1.
template <typename Next>
LO_Item* ByIndexNewestFirst(LO_Item* newest, int32_t index, Next next) {
  int32_t count = 0;
  for (LO_Item* e = newest; e; e = next(e)) ++count;
  for (LO_Item* e = newest; e; e = next(e))
    if (--count == index) return e;
  return nullptr;
}

LO_Item* NextApplet(LO_Item* e) { return e->java.nextApplet; }
LO_Item* NextEmbed(LO_Item* e) { return e->embed.nextEmbed; }

}  // namespace

// ---- Registration while laying out (main thread) ----

void LO_ReflectForm(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_FormRecord* form) {
  if (!form || state->relayout || !Scripted(tag)) return;
  lk_ReflectObject(context, form, tag, form->layerId, form->number, LK_REFLECT_FORM);
  lk_PostFormDone(context, form);
}

void LO_EndReflectedForm(ViewContext* context) { lk_PostFormDone(context, nullptr); }

void LO_ReflectFormElement(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Item* element) {
  LO_PageState* page = state->page;
  if (!element || state->relayout || !Scripted(tag)) return;
  LO_FormRecord* form = page->forms;
  for (; form; form = form->next)
    if (form->number == page->formCount) break;
  if (form) lk_PostFormElementReflect(context, form, element, tag);
}

bool LO_TakeImagePlace(LO_PageState* page, LO_Item* image) {
  LO_ImageElement& im = image->image;
  if (im.dataFlags & LO_IMG_LISTED) return false;
  // A cell laid out again: the image takes the place of the one its first
  // layout made at the same index, with its script object (the old one
  // goes with the cell's old content).
  LO_Item* before = nullptr;
  for (LO_Item* old = page->firstImage; old; before = old, old = old->image.nextImage) {
    if (old == image || !(old->image.dataFlags & LO_IMG_REFLECTED) || old->image.imageIndex != im.imageIndex ||
        old->image.layerId != im.layerId)
      continue;
    LO_ForgetImageLookup(page);
    im.nextImage = old->image.nextImage;
    if (before) before->image.nextImage = image;
    else page->firstImage = image;
    if (page->lastImage == old) page->lastImage = image;
    old->image.nextImage = nullptr;
    old->image.dataFlags &= ~(LO_IMG_LISTED | LO_IMG_REFLECTED);
    im.scriptObject = old->image.scriptObject;
    old->image.scriptObject = nullptr;
    // Off the list, the old one's texts would go only with the content it
    // stood in, which a relayout further out may have let go already.
    if (old->image.ownsTexts) {
      for (char** text : {&old->image.address, &old->image.lowAddress, &old->image.altText, &old->image.mapName,
                          &old->image.formName}) {
        free(*text);
        *text = nullptr;
      }
      old->image.ownsTexts = 0;
    }
    im.dataFlags |= LO_IMG_LISTED;
    return true;
  }
  return false;
}

void LO_AppendImage(LO_PageState* page, LO_Item* image) {
  LO_ImageElement& im = image->image;
  if (im.dataFlags & LO_IMG_LISTED) return;
  im.nextImage = nullptr;
  if (page->lastImage) page->lastImage->image.nextImage = image;
  else page->firstImage = image;
  page->lastImage = image;
  im.dataFlags |= LO_IMG_LISTED;
}

void LO_RegisterImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Item* image, bool registerOnly) {
  LO_PageState* page = state->page;
  if (!image || image->type != LO_IMAGE) return;
  LO_ImageElement& im = image->image;
  if (im.dataFlags & LO_IMG_REFLECTED) return;
  im.dataFlags |= LO_IMG_REFLECTED;
  im.imageIndex = LO_NextLayerIndex(page, 0, &im.layerId);
  bool tookOver = page->relayoutDepth > 0 && LO_TakeImagePlace(page, image);
  if (!(im.dataFlags & LO_IMG_LISTED)) LO_AppendImage(page, image);
  if (!context) return;
  // One taken over was asked for by its first layout already.
  if (Scripted(tag) && !tookOver) lk_ReflectObject(context, image, tag, im.layerId, im.imageIndex, LK_REFLECT_IMAGE);
  if (!registerOnly) lk_PostImageEvent(context, image, 0);
}

void LO_RegisterNamedAnchor(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_NamedAnchor* anchor) {
  if (!anchor || state->relayout || !Scripted(tag)) return;
  lk_ReflectObject(context, anchor, tag, anchor->layerId, anchor->index, LK_REFLECT_ANCHOR);
}

void LO_RegisterLink(ViewContext* context, LO_DocState*, PARSE_Tag* tag, LO_LinkRecord* link) {
  if (!link || !Scripted(tag)) return;
  lk_ReflectObject(context, link, tag, link->layerId, link->index, LK_REFLECT_LINK);
}

void LO_ReflectEventHandlers(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (!tag || tag->isEnd) return;
  LO_PageState* page = state->page;
  char* texts[10];
  bool any = false;
  for (int i = 0; i < 10; ++i) any |= (texts[i] = LO_TagParamValue(context, tag, kWindowHandlers[i])) != nullptr;
  if (!any) return;
  // Inside a block the handlers are the block's own.
  if (LO_LayerRecord* block = page->layerStack) {
    for (char* t : texts) free(t);
    lk_ReflectObject(context, block->layer, tag, block->below ? block->below->id : 0, block->id, LK_REFLECT_LAYER);
    return;
  }
  char* id = LO_TagParamValue(context, tag, "id");
  char* tagText = tag->text ? strndup(tag->text, static_cast<size_t>(tag->textLength)) : nullptr;
  bool body = tag->type != P_GRID;  // FRAMESET
  if (body) {
    if (texts[0]) page->bodyOnload = 1;
    if (texts[1]) page->bodyOnunload = 1;
  } else {
    for (int i = 0; i < 10; ++i) {
      free(page->framesetHandlers[i]);
      page->framesetHandlers[i] = texts[i] ? strdup(texts[i]) : nullptr;
    }
  }
  lk_PostWindowHandlers(context, texts, id, tagText, body, tag->line == 0xFFFF ? 0 : tag->line);
}

void LO_RestoreEventHandlers(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, char* const saved[10]) {
  LO_PageState* page = state->page;
  char* texts[10];
  for (int i = 0; i < 10; ++i) texts[i] = saved[i] ? strdup(saved[i]) : nullptr;
  if (tag && tag->type == P_BODY) {
    if (texts[0]) page->bodyOnload = 1;
    if (texts[1]) page->bodyOnunload = 1;
  }
  for (int i = 0; i < 10; ++i) {
    free(page->framesetHandlers[i]);
    page->framesetHandlers[i] = saved[i] ? strdup(saved[i]) : nullptr;
  }
  lk_PostWindowHandlers(context, texts, nullptr, nullptr, false, 0);
}

void LO_FreePageReflection(LO_PageState* page) {
  for (char*& text : page->framesetHandlers) {
    free(text);
    text = nullptr;
  }
  LO_ForgetImageLookup(page);
}

// ---- Lookups of the script thread (under the layout lock) ----

LO_PageState* LO_ReflectionState(ViewContext* context) {
  LO_PageState* page = PageOf(context);
  return page && page->head ? page : nullptr;
}

LO_FormRecord* LO_FormById(ViewContext* context, int32_t, int32_t number) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return nullptr;
  for (LO_FormRecord* f = page->forms; f; f = f->next)
    if (f->number == number) return f;
  return nullptr;
}

LO_Item* LO_FormElementByIndex(LO_FormRecord* form, int32_t index) {
  if (!form || index < 0 || index >= form->elementCount) return nullptr;
  LO_Item* e = form->elements[index];
  return e && e->form.value ? e : nullptr;
}

// The page's numbered images by layer and number, and the last image of
// the list taken in: every image's load event looks its image up, and a
// walk of the list for each made a page of 100,000 images take minutes
// after its layout. Images only join the list at its end until the index
// is forgotten.
struct LO_ImageLookup {
  std::unordered_map<int64_t, LO_Item*> byNumber;
  LO_Item* last = nullptr;
};

namespace {
int64_t NumberKey(int32_t layerId, int32_t index) {
  return static_cast<int64_t>(layerId) << 32 | static_cast<uint32_t>(index);
}
}  // namespace

void LO_ForgetImageLookup(LO_PageState* page) {
  if (!page->imageLookup) return;
  // The script thread looks up under the layout lock.
  LO_AcquireLayoutLock();
  delete page->imageLookup;
  page->imageLookup = nullptr;
  LO_ReleaseLayoutLock();
}

LO_Item* LO_ImageByIndex(ViewContext* context, int32_t layerId, int32_t index) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return nullptr;
  auto wanted = [&](LO_Item* e) {
    return (e->image.dataFlags & LO_IMG_REFLECTED) && e->image.imageIndex == index && e->image.layerId == layerId;
  };
  if (!page->imageLookup) page->imageLookup = new (std::nothrow) LO_ImageLookup;
  if (LO_ImageLookup* lookup = page->imageLookup) {
    for (LO_Item* e = lookup->last ? lookup->last->image.nextImage : page->firstImage; e; e = e->image.nextImage) {
      if (e->image.dataFlags & LO_IMG_REFLECTED)
        lookup->byNumber.emplace(NumberKey(e->image.layerId, e->image.imageIndex), e);
      lookup->last = e;
    }
    auto it = lookup->byNumber.find(NumberKey(layerId, index));
    if (it != lookup->byNumber.end() && wanted(it->second)) return it->second;
  }
  // One numbered after it joined the list (held while layout waited) is
  // found the long way, once.
  for (LO_Item* e = page->firstImage; e; e = e->image.nextImage)
    if (wanted(e)) {
      if (page->imageLookup) page->imageLookup->byNumber[NumberKey(layerId, index)] = e;
      return e;
    }
  return nullptr;
}

LO_LinkRecord* LO_LinkByIndex(ViewContext* context, int32_t layerId, int32_t index) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page || index < 0) return nullptr;
  if (layerId == 0) {
    LO_LinkRecord* l = index < page->linkCount ? page->links[index] : nullptr;
    return l && l->layerId == 0 ? l : nullptr;
  }
  for (int32_t i = 0; i < page->linkCount; ++i)
    if (page->links[i]->layerId == layerId && page->links[i]->index == index) return page->links[i];
  return nullptr;
}

LO_NamedAnchor* LO_NamedAnchorByIndex(ViewContext* context, int32_t layerId, int32_t index) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return nullptr;
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next)
    if (a->index == index && a->layerId == layerId) return a;
  return nullptr;
}

LO_Item* LO_AppletByIndex(ViewContext* context, int32_t layerId, int32_t index) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page || layerId != 0 || !js_HostJavaEnabled()) return nullptr;
  return ByIndexNewestFirst(page->applets, index, NextApplet);
}

LO_Item* LO_EmbedByIndex(ViewContext* context, int32_t layerId, int32_t index) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page || layerId != 0 || !js_HostJavaEnabled()) return nullptr;
  return ByIndexNewestFirst(page->embeds, index, NextEmbed);
}

bool LO_ViewNamedAnchor(LO_NamedAnchor* anchor, LO_NamedAnchorView* view) {
  if (!anchor || !view) return false;
  *view = {anchor->name, anchor->x, anchor->y, anchor->element, &anchor->scriptObject};
  return true;
}

char* LO_TagAttribute(const PARSE_Tag* tag, const char* name) {
  return tag ? PARSE_AttributeValue(tag, name, 0) : nullptr;
}

int32_t LO_ReflectAllForms(ViewContext* context, int32_t layerId) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return 0;
  int32_t count = 0;
  for (LO_FormRecord* f = page->forms; f; f = f->next) {
    if (f->layerId != layerId) continue;
    ++count;
    if (!f->scriptObject) lk_ReflectForm(context, f, nullptr, layerId, f->number);
  }
  return count;
}

int32_t LO_ReflectAllFormElements(ViewContext* context, LO_FormRecord* form) {
  if (!LO_ReflectionState(context) || !form) return 0;
  for (int32_t i = 0; i < form->elementCount; ++i)
    if (LO_Item* e = LO_FormElementByIndex(form, i); e && !e->form.scriptObject)
      lk_ReflectFormElement(context, form, e, i);
  return form->elementCount;
}

int32_t LO_ReflectAllImages(ViewContext* context, int32_t layerId) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return 0;
  int32_t count = 0;
  for (LO_Item* e = page->firstImage; e; e = e->image.nextImage) {
    if (!(e->image.dataFlags & LO_IMG_REFLECTED)) continue;  // its tag waits for its turn
    if (e->image.layerId != layerId) continue;
    ++count;
    if (!e->image.scriptObject) lk_ReflectImage(context, e, nullptr, layerId, e->image.imageIndex);
  }
  return count;
}

int32_t LO_ReflectAllLinks(ViewContext* context, int32_t layerId) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < page->linkCount; ++i) {
    LO_LinkRecord* l = page->links[i];
    if (l->layerId != layerId) continue;
    ++count;
    if (!l->scriptObject) lk_ReflectLink(context, l, nullptr, layerId, l->index);
  }
  return count;
}

int32_t LO_ReflectAllNamedAnchors(ViewContext* context, int32_t layerId) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page) return 0;
  int32_t count = 0;
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next) {
    if (a->layerId != layerId) continue;
    ++count;
    if (!a->scriptObject) lk_ReflectNamedAnchor(context, a, nullptr, layerId, a->index);
  }
  return count;
}

int32_t LO_ReflectAllApplets(ViewContext* context, int32_t layerId) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page || layerId != 0 || !js_HostJavaEnabled()) return 0;
  int32_t count = 0;
  for (LO_Item* e = page->applets; e; e = e->java.nextApplet) ++count;
  int32_t index = count;
  for (LO_Item* e = page->applets; e; e = e->java.nextApplet)
    if (--index, !e->java.scriptObject) lk_ReflectApplet(context, e, nullptr, layerId, index);
  return count;
}

int32_t LO_ReflectAllEmbeds(ViewContext* context, int32_t layerId) {
  LO_PageState* page = LO_ReflectionState(context);
  if (!page || layerId != 0 || !js_HostJavaEnabled()) return 0;
  int32_t count = 0;
  for (LO_Item* e = page->embeds; e; e = e->embed.nextEmbed) ++count;
  int32_t index = count;
  for (LO_Item* e = page->embeds; e; e = e->embed.nextEmbed)
    if (--index, !e->embed.scriptObject) lk_ReflectEmbed(context, e, nullptr, layerId, index);
  return count;
}
