// The line index accessors, the named anchors a fragment can scroll to, the
// embed data list history gives back, and the release of what elements own.
// Element records themselves live in the page's pool.
#include <cstdlib>
#include <cstring>

#include "image/imglib.h"
#include "layout/lointernal.h"
#include "layout/lyrcomp.h"

LO_Item* LO_SetLineStart(LO_DocState* state, LO_Item* element, int32_t index) {
  if (!state || index < 0 || index > state->lineCount - 2) return nullptr;
  state->lineIndex[index] = element;
  return element;
}

int LO_AddNamedAnchor(LO_DocState* state, char* name) {
  LO_PageState* page = state->page;
  if (!name || page->lineLimitActive) {
    free(name);
    return 0;
  }
  LO_NamedAnchor* a = nullptr;
  if (state->relayout) {
    for (LO_NamedAnchor** p = &page->namedAnchors; *p; p = &(*p)->next)
      if (strcmp((*p)->name, name) == 0) {
        a = *p;
        *p = a->next;
        free(a->name);
        break;
      }
  }
  if (!a && !(a = static_cast<LO_NamedAnchor*>(calloc(1, sizeof(LO_NamedAnchor))))) {
    free(name);
    LO_SetError(state);
    return 0;
  }
  a->name = name;
  a->x = a->y = 0;
  a->element = nullptr;
  a->next = page->namedAnchors;
  page->namedAnchors = a;
  return 1;
}

void LO_SetNamedAnchorPosition(LO_DocState* state, const char* name, LO_Item* element) {
  if (!element) element = state->lineTail ? state->lineTail : state->previousLineEnd;
  for (LO_NamedAnchor* a = state->page->namedAnchors; a; a = a->next)
    if (strcmp(a->name, name) == 0) {
      a->element = element;
      a->x = element ? element->any.x : 0;
      a->y = element ? element->any.y : 0;
      return;
    }
}

void LO_UpdateNamedAnchors(ViewContext* context, LO_DocState* state, int32_t firstId) {
  if (state->kind != 0) return;
  LO_PageState* page = state->page;
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next) {
    if (a->element && a->element->any.elementId > firstId) {
      a->x = a->element->any.x;
      a->y = a->element->any.y;
    }
    if (state->scrollTarget == -1 && page->fragment && strcmp(a->name, page->fragment) == 0) {
      free(page->fragment);
      page->fragment = nullptr;
      state->scrollTarget = a->element ? a->element->any.elementId : page->nextElementId;
      if (state->drawingHeld && context->ops && context->ops->setDocPosition)
        context->ops->setDocPosition(context, 1, 0, a->y);
    }
  }
}

void LO_FreeNamedAnchors(LO_PageState* page) {
  while (LO_NamedAnchor* a = page->namedAnchors) {
    page->namedAnchors = a->next;
    free(a->name);
    free(a);
  }
}

void LO_FreeElementData(ViewContext*, LO_Item* e) {
  if (!e) return;
  e->any.editorElement = nullptr;
  if (e->type == LO_IMAGE) {
    if (e->image.request) IMG_ReleaseImageRequest(e->image.request);
    e->image.request = nullptr;
    if (LYR_Layer* l = e->image.layer) {
      LYR_UnlinkChild(LYR_ParentOf(l), l);
      LYR_FreeLayer(l);
      e->image.layer = nullptr;
    }
  }
  LYR_Layer** layer = e->type == LO_FORM_ELE ? &e->form.layer
                      : e->type == LO_EMBED  ? &e->embed.layer
                      : e->type == LO_JAVA   ? &e->java.layer
                      : e->type == LO_CELL   ? &e->cell.backdropLayer
                                             : nullptr;
  if (layer && *layer) {
    LYR_Layer* l = *layer;
    LYR_UnlinkChild(LYR_ParentOf(l), l);
    LYR_FreeLayer(l);  // its destroy hook clears the link
    *layer = nullptr;
  }
  // Text and other strings of the kinds built so far live in the pool.
}

void LO_FreeElement(ViewContext* context, LO_Item* e, bool withData) {
  if (withData) LO_FreeElementData(context, e);
}

void LO_FreeElementChain(ViewContext* context, LO_Item* first) {
  LO_AcquireLayoutLock();
  for (LO_Item* e = first; e;) {
    LO_Item* next = e->any.next;
    LO_FreeElement(context, e, true);
    e = next;
  }
  LO_ReleaseLayoutLock();
}

int64_t LO_FreeRecycleList(ViewContext* context, LO_Item* first) {
  if (!context || !context->isEditor) return 0;
  LO_AcquireLayoutLock();
  int64_t records = 0;
  for (LO_Item* e = first; e;) {
    LO_Item* next = e->any.next;
    e->any.next = e->any.prev = nullptr;  // the pool keeps the memory
    ++records;
    e = next;
  }
  LO_ReleaseLayoutLock();
  return records * static_cast<int64_t>(sizeof(LO_Item));
}

bool LO_SaveEmbedData(ViewContext* context, void* data, void (*cleanup)(void*), int32_t index) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || index < 0) return false;
  if (index >= page->embedCount) {
    auto* bigger = static_cast<LO_EmbedData*>(realloc(page->embedData, sizeof(LO_EmbedData) * (index + 1)));
    if (!bigger) {
      page->errorFlag = 1;
      return false;
    }
    for (int32_t i = page->embedCount; i <= index; ++i) bigger[i] = LO_EmbedData{};
    page->embedData = bigger;
    page->embedCount = index + 1;
  }
  page->embedData[index] = LO_EmbedData{data, cleanup};
  return true;
}

void LO_RunEmbedCleanups(LO_PageState* page) {
  for (int32_t i = 0; i < page->embedCount; ++i)
    if (page->embedData[i].cleanup) page->embedData[i].cleanup(page->embedData[i].data);
  free(page->embedData);
  page->embedData = nullptr;
  page->embedCount = 0;
}

void LO_SetDefaultTarget(ViewContext* context, const char* text) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page) return;
  char* copy = text ? strdup(text) : nullptr;
  free(page->defaultTarget);
  page->defaultTarget = copy;
}

