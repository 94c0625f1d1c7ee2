// The line index accessors, the named anchors a fragment can scroll to, the
// embed data list history gives back, and the release of what elements own.
// Element records of browser pages live in the page's pool; those of editor
// pages are freed one by one here, once nothing of the page names them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "image/imglib.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/loscript.h"
#include "layout/lyrcomp.h"
#include "layout/pa_parse.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/viewcontext.h"

// Takes slots 0 to lineCount - 2: with a lineCount of 5, slot 3 is the last one accepted, and 4
// returns null with the index unchanged. LO_FirstLineBaseline relies on the same rule when it
// reads slot 0 only for a lineCount above 1.
LO_Item* LO_SetLineStart(LO_DocState* state, LO_Item* element, int32_t index) {
  if (!state || index < 0 || index > state->lineCount - 2) return nullptr;
  state->lineIndex[index] = element;
  return element;
}

// Takes over the name on every path: it is freed when the anchor is refused or memory runs out,
// and otherwise belongs to the record until LO_FreeNamedAnchors. Returns 1 only when the anchor
// has been listed.
int LO_AddNamedAnchor(LO_DocState* state, char* name) {
  LO_PageState* page = state->page;
  if (!name || page->lineLimitActive) {
    free(name);
    return 0;
  }
  LO_NamedAnchor* a = nullptr;
  // Laying out again meets the same anchors a second time, so a record of that exact name is
  // unlinked and used again instead of being doubled. The first pass makes no such search, and two
  // anchors of one name then both stay in the list.
  if (state->relayout) {
    for (LO_NamedAnchor** p = &page->namedAnchors; *p; p = &(*p)->next)
      if (strcmp((*p)->name, name) == 0) {
        a = *p;
        *p = a->next;
        free(a->name);
        break;
      }
  }
  if (!a) {
    if (!(a = static_cast<LO_NamedAnchor*>(calloc(1, sizeof(LO_NamedAnchor))))) {
      free(name);
      LO_SetError(state);
      return 0;
    }
    a->index = LO_NextLayerIndex(page, 2, &a->layerId);  // a reused one keeps its number
  }
  a->name = name;
  // A reused record still holds the place and element of the earlier layout. Both are cleared
  // until LO_SetNamedAnchorPosition gives new ones.
  a->x = a->y = 0;
  a->element = nullptr;
  // The newest anchor goes to the head. LO_SetNamedAnchorPosition stops at the first match, so
  // with duplicate names it places the one added last.
  a->next = page->namedAnchors;
  page->namedAnchors = a;
  return 1;
}

void LO_SetNamedAnchorPosition(LO_DocState* state, const char* name, LO_Item* element) {
  // Without an element, the anchor takes the last one of the open line, or else the end of the
  // previous line. When there is neither, it stays at 0, 0 with no element.
  if (!element) element = state->lineTail ? state->lineTail : state->previousLineEnd;
  for (LO_NamedAnchor* a = state->page->namedAnchors; a; a = a->next)
    if (strcmp(a->name, name) == 0) {
      a->element = element;
      a->x = element ? element->any.x : 0;
      a->y = element ? element->any.y : 0;
      return;
    }
}

// Reads anchor positions again after elements have moved, and settles the scroll target once the
// wanted fragment turns up. States of a kind other than 0 are left alone.
void LO_UpdateNamedAnchors(ViewContext* context, LO_DocState* state, int32_t firstId) {
  if (state->kind != 0) return;
  LO_PageState* page = state->page;
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next) {
    // The bound is exclusive: with a firstId of 40, an anchor on element 41 is read again and one
    // on element 40 keeps its position.
    if (a->element && a->element->any.elementId > firstId) {
      a->x = a->element->any.x;
      a->y = a->element->any.y;
    }
    // A scrollTarget of -1 means that none is chosen yet. The fragment is freed and nulled on its
    // first match, so it is used once and later anchors skip the comparison.
    if (state->scrollTarget == -1 && page->fragment && strcmp(a->name, page->fragment) == 0) {
      free(page->fragment);
      page->fragment = nullptr;
      // An anchor that has no element aims at the page's nextElementId instead.
      state->scrollTarget = a->element ? a->element->any.elementId : page->nextElementId;
      if (state->drawingHeld && context->ops && context->ops->setDocPosition)
        context->ops->setDocPosition(context, 1, 0, a->y);
    }
  }
}

void LO_FreeNamedAnchors(LO_PageState* page) {
  // Each record is unlinked before it is freed, so the list ends null and a second call finds
  // nothing to do.
  while (LO_NamedAnchor* a = page->namedAnchors) {
    page->namedAnchors = a->next;
    free(a->name);
    free(a);
  }
}

// Releases what an element owns but not the record itself, which LO_FreeElement and
// LO_FreeElementChain deal with. Freed fields are nulled, so that a record whose data goes twice
// does not free the same text or layer again.
void LO_FreeElementData(ViewContext* context, LO_Item* e) {
  if (!e) return;
  e->any.editorElement = nullptr;
  if (e->type == LO_IMAGE) {
    if (e->image.request) IMG_ReleaseImageRequest(e->image.request);
    if (e->image.lowRequest) IMG_ReleaseImageRequest(e->image.lowRequest);
    e->image.request = e->image.lowRequest = nullptr;
    // The texts are freed only when this element owns them. Clearing the flag along with the
    // pointers keeps a later call from entering here again.
    if (e->image.ownsTexts) {
      free(e->image.address);
      free(e->image.lowAddress);
      free(e->image.altText);
      free(e->image.mapName);
      free(e->image.formName);
      e->image.formName = nullptr;
      e->image.address = e->image.lowAddress = e->image.altText = e->image.mapName = nullptr;
      e->image.ownsTexts = 0;
    }
    // A background's layer is the background's, not the picture's.
    if (LYR_Layer* l = e->image.dataFlags & LO_IMG_BACKGROUND ? nullptr : e->image.layer) {
      // The layer leaves its parent before it is freed, or the parent would keep a pointer to
      // freed memory.
      LYR_UnlinkChild(LYR_ParentOf(l), l);
      LYR_FreeLayer(l);
      e->image.layer = nullptr;
    }
  }
  // Picks the address of the layer field for this type, so that one block below can both free the
  // layer and clear the link. Types without such a field give null here.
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
  switch (e->type) {
    case LO_FORM_ELE:
      e->form.value = nullptr;  // the value stays in the page's form-data list
      break;
    case LO_CELL:
      // This calls back into the chain free. On an editor page the contents are already in the set
      // being freed, so BeingFreed turns them away and nothing is released twice.
      LO_FreeElementChain(context, e->cell.cellList);
      LO_FreeElementChain(context, e->cell.floatList);
      e->cell.cellList = e->cell.cellListEnd = e->cell.floatList = nullptr;
      free(e->cell.bgColor);
      e->cell.bgColor = nullptr;
      break;
    case LO_EMBED: {
      LO_EmbedElement& em = e->embed;
      // The front end's hook runs first, while the attributes and the source of the embed can
      // still be read.
      if (context && context->ops && context->ops->freeEmbed) context->ops->freeEmbed(context, e);
      for (int32_t i = 0; i < em.attributeCount; ++i) {
        if (em.attributeNames) free(em.attributeNames[i]);
        if (em.attributeValues) free(em.attributeValues[i]);
      }
      free(em.attributeNames);
      free(em.attributeValues);
      em.attributeNames = em.attributeValues = nullptr;
      free(em.source);
      em.source = nullptr;
      em.attributeCount = 0;
      // History gives the plug-in its saved data back at the same number.
      if (em.savedData && LO_SaveEmbedData(context, em.savedData, NPH_FreeSavedEmbedData, em.embedNumber))
        em.savedData = nullptr;
      break;
    }
    case LO_EDGE:
      if (context && context->ops && context->ops->freeEdge) context->ops->freeEdge(context, e);
      free(e->edge.borderColor);
      e->edge.borderColor = nullptr;
      break;
    case LO_JAVA: {
      LO_JavaElement& j = e->java;
      // The session stays with the page's kept data; its window hides.
      if (j.session && context && context->ops && context->ops->hideJavaApp)
        context->ops->hideJavaApp(context, j.session);
      j.session = nullptr;
      for (char** text : {&j.documentBase, &j.code, &j.codeBase, &j.archive, &j.name}) {
        free(*text);
        *text = nullptr;
      }
      // The two arrays are tested separately, since paramCount may be above zero while one of them
      // is null.
      for (int32_t i = 0; i < j.paramCount; ++i) {
        if (j.paramNames) free(j.paramNames[i]);
        if (j.paramValues) free(j.paramValues[i]);
      }
      free(j.paramNames);
      free(j.paramValues);
      j.paramNames = j.paramValues = nullptr;
      j.paramCount = 0;
      break;
    }
    default: break;  // text and image strings live in the pool
  }
}

namespace {

// The records of one editor free, with the contents of their cells, so that
// the page's lists are swept once for all of them.
struct EditorFree {
  // The set answers whether a record is going, and its insert filters out duplicates.
  std::unordered_set<LO_Item*> doomed;
  // The same records in the order they were found, a cell ahead of its contents.
  std::vector<LO_Item*> order;
  // The free that was under way when this one began, so that nested frees form a stack.
  EditorFree* outer = nullptr;
};
// The free being carried out: a cell's contents freed from its data are in
// it already.
EditorFree* gFreeing = nullptr;

// Gives null for a browser context and also for an editor context whose page has no editor memory.
// Callers then treat the records as the pool's and free at most their data.
LO_PageState* EditorPage(ViewContext* context) {
  if (!context || !context->isEditor) return nullptr;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  return page && page->editorMemory ? page : nullptr;
}

// Searches the current free and those around it, since a record may have been collected several
// levels further out.
bool BeingFreed(LO_Item* e) {
  for (EditorFree* f = gFreeing; f; f = f->outer)
    if (f->doomed.count(e)) return true;
  return false;
}

// Adds a record once, and with withData also everything inside a cell, at any depth.
// LO_IsEditorRecord is asked first, so that the type of a record no longer held is never read. A
// record of an enclosing free is left to that free.
void Collect(EditorFree& f, LO_PageState* page, LO_Item* e, bool withData) {
  if (!LO_IsEditorRecord(page, e) || BeingFreed(e) || !f.doomed.insert(e).second) return;
  f.order.push_back(e);
  if (withData && e->type == LO_CELL)
    for (LO_Item* list : {e->cell.cellList, e->cell.floatList})
      for (LO_Item* k = list; LO_IsEditorRecord(page, k); k = k->any.next) Collect(f, page, k, true);
}

// Drops every pointer of the page and its states to a doomed record: the
// image, embed, applet and made-cell lists, named anchors and links, forms'
// element arrays, object frames, blocks' cells, what layout waits on, held
// images and the states' selection and open elements.
void Unlink(LO_PageState* page, const std::unordered_set<LO_Item*>& doomed) {
  // The lists of one kind are walked only when a record of that kind goes.
  uint32_t kinds = 0;
  // Gathers one bit per type present: types 3 and 5 would give 8 + 32 = 40. The range test keeps
  // the shift within the 32 bits.
  for (LO_Item* e : doomed)
    if (e->type >= 0 && e->type < 32) kinds |= 1u << e->type;
  auto has = [&](int16_t kind) { return (kinds & (1u << kind)) != 0; };
  // Looks the address up without reading the record behind it.
  auto gone = [&](LO_Item* e) { return e && doomed.count(e) != 0; };
  auto clear = [&](LO_Item*& e) {
    if (gone(e)) e = nullptr;
  };
  // Relinks the survivors of a list in place and returns the last one, or null when none is left.
  // With A, B, C and B doomed, A's link comes to point at C, and C is returned.
  auto sweep = [&](LO_Item** head, auto next) {
    LO_Item** link = head;
    LO_Item* last = nullptr;
    for (LO_Item* e = *head; e;) {
      // The following record is read before any link is written, because next gives a reference to
      // the very field that may be rewritten.
      LO_Item* following = next(e);
      if (!gone(e)) {
        *link = e;
        link = &next(e);
        last = e;
      }
      e = following;
    }
    *link = nullptr;
    return last;
  };
  if (has(LO_IMAGE)) {
    LO_ForgetImageLookup(page);
    // The image list has a tail pointer as well, which must follow the last survivor. It becomes
    // null together with the head when every image goes.
    page->lastImage = sweep(&page->firstImage, [](LO_Item* e) -> LO_Item*& { return e->image.nextImage; });
  }
  if (has(LO_EMBED)) sweep(&page->embeds, [](LO_Item* e) -> LO_Item*& { return e->embed.nextEmbed; });
  if (has(LO_JAVA)) sweep(&page->applets, [](LO_Item* e) -> LO_Item*& { return e->java.nextApplet; });
  if (has(LO_CELL)) sweep(&page->madeCells, [](LO_Item* e) -> LO_Item*& { return e->cell.nextMade; });
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next) clear(a->element);
  for (int32_t i = 0; i < page->linkCount; ++i)
    if (LO_LinkRecord* l = page->links[i]) clear(l->lastElement);
  // Closes the gaps in place and keeps the order: a, b, c without b becomes a, c with a count of
  // 2. The loop starts from null when no form element is going.
  for (LO_FormRecord* form = has(LO_FORM_ELE) ? page->forms : nullptr; form; form = form->next) {
    int32_t kept = 0;
    for (int32_t i = 0; i < form->elementCount; ++i)
      if (!gone(form->elements[i])) form->elements[kept++] = form->elements[i];
    form->elementCount = kept;
  }
  for (LO_ObjectFrame* list : {page->openObjects, page->finishedObjects})
    for (LO_ObjectFrame* f = list; f; f = f->next) {
      clear(f->applet);
      clear(f->element);
    }
  for (int32_t i = 0; page->layerRecords && i < page->layerCapacity; ++i)
    if (LO_LayerRecord* r = page->layerRecords[i]) clear(r->cell);
  clear(page->blockingElement);
  clear(page->scriptPlaceholder);
  // The layoutLink of a pending tag is taken for an element only on the two image types, so the
  // type is tested before the cast.
  for (PARSE_Tag* t = page->pendingHead; t; t = t->next)
    if ((t->type == P_IMAGE || t->type == P_NEW_IMAGE) && gone(static_cast<LO_Item*>(t->layoutLink)))
      t->layoutLink = nullptr;
  bool blinking = false;
  // Blink layers are dropped only when a doomed text is shown in one, which spares the call for
  // most frees.
  for (LO_Item* e : doomed) blinking = blinking || (e->type == LO_TEXT && (e->text.attrFlags & LO_ELE_SHOWN_IN_LAYER));
  if (blinking)
    LO_DropBlinkLayers(
        page->context,
        [](LO_Item* text, void* set) { return static_cast<std::unordered_set<LO_Item*>*>(set)->count(text) != 0; },
        const_cast<std::unordered_set<LO_Item*>*>(&doomed));
  for (LO_DocState* s = page->head; s; s = s->next) {
    LO_SelectionState& sel = s->selection;
    // A selection that loses either end is cleared whole, offsets included, since an offset means
    // nothing without its element. The insertion point is judged on its own.
    if (gone(sel.startElement) || gone(sel.endElement)) {
      sel.startElement = sel.endElement = nullptr;
      sel.startOffset = sel.endOffset = 0;
    }
    if (gone(sel.insertElement)) {
      sel.insertElement = nullptr;
      sel.insertOffset = 0;
    }
    clear(s->selectElement);
    clear(s->textAreaElement);
    clear(s->currentApplet);
    clear(s->earlierWrapElement);
    clear(s->earlierWrapSourceOf);
  }
}

// Works in three steps whose order matters. First every pointer to the records is dropped, then
// their data is freed while all records can still be read, and only then are the records released.
// Releasing one earlier would let a cell's data free walk into freed contents.
void FreeCollected(ViewContext* context, LO_PageState* page, EditorFree& f, bool withData) {
  if (f.order.empty()) return;
  Unlink(page, f.doomed);
  // The set is published before any data is freed, so that nested calls recognise its records. It
  // lives on the caller's stack, so gFreeing has to be put back before returning.
  f.outer = gFreeing;
  gFreeing = &f;
  for (LO_Item* e : f.order)
    if (withData) LO_FreeElementData(context, e);
  gFreeing = f.outer;
  for (LO_Item* e : f.order) LO_ReleaseEditorRecord(page, e);
}

}  // namespace

// On a browser page only the data goes, and without withData nothing happens at all. On an editor
// page the record is released too, after the page has been swept of pointers to it.
void LO_FreeElement(ViewContext* context, LO_Item* e, bool withData) {
  LO_PageState* page = EditorPage(context);
  if (!page || !LO_IsEditorRecord(page, e)) {
    if (withData) LO_FreeElementData(context, e);
    return;
  }
  // An enclosing free already holds this record and will release it when its own turn comes.
  if (BeingFreed(e)) return;
  EditorFree f;
  Collect(f, page, e, withData);
  FreeCollected(context, page, f, withData);
}

void LO_FreeElementChain(ViewContext* context, LO_Item* first) {
  // Freeing a cell's data enters this function again while the lock is held, so the lock has to
  // allow nesting by the same thread.
  LO_AcquireLayoutLock();
  if (LO_PageState* page = EditorPage(context)) {
    // A chain ends at a record no longer held (one freed with another
    // chain), whose next field is not to be read.
    EditorFree f;
    // Reading next after Collect is sound, because collecting frees nothing. The whole chain is
    // then unlinked in one sweep of the page.
    for (LO_Item* e = first; LO_IsEditorRecord(page, e); e = e->any.next) Collect(f, page, e, true);
    FreeCollected(context, page, f, true);
  } else {
    for (LO_Item* e = first; e;) {
      // The successor is read before the element is handed on to be freed.
      LO_Item* next = e->any.next;
      LO_FreeElement(context, e, true);
      e = next;
    }
  }
  LO_ReleaseLayoutLock();
}

bool LO_SetEditorText(LO_Item* text, const char* bytes, int32_t length) {
  // The upper bound comes from textLength, which holds 16 bits: 32767 bytes are accepted and 32768
  // are refused.
  if (!LO_EditorPageOf(text) || text->type != LO_TEXT || length < 0 || length > INT16_MAX) return false;
  char* copy = nullptr;
  if (length > 0) {
    if (!bytes || !(copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1)))) return false;
    memcpy(copy, bytes, static_cast<size_t>(length));
    copy[length] = 0;
  }
  // The old text goes only after the copy is complete. A failed allocation thus leaves the element
  // as it was, and bytes may point into the old text. A length of 0 stores null.
  free(text->text.text);
  text->text.text = copy;
  text->text.textLength = static_cast<int16_t>(length);
  return true;
}

// Returns the size of the records walked, so three records give 3 * sizeof(LO_Item), whether or
// not each was released. Outside an editor it returns 0 and leaves the list alone. The data the
// elements own is not freed here.
int64_t LO_FreeRecycleList(ViewContext* context, LO_Item* first) {
  if (!context || !context->isEditor) return 0;
  LO_AcquireLayoutLock();
  int64_t records = 0;
  LO_PageState* page = EditorPage(context);
  for (LO_Item* e = first; e;) {
    LO_Item* next = e->any.next;
    // The links are cleared after next is saved, so that a record that stays in its pool no longer
    // points at its former neighbours.
    e->any.next = e->any.prev = nullptr;
    // A record of a pool (a page that became an editor's) stays there.
    if (page) LO_ReleaseEditorRecord(page, e);
    ++records;
    e = next;
  }
  LO_ReleaseLayoutLock();
  return records * static_cast<int64_t>(sizeof(LO_Item));
}

// Makes the page's list at the first save. On false the caller still owns the data; errorFlag is
// raised only when the list could not be made or the entry not recorded.
bool LO_SaveEmbedData(ViewContext* context, void* data, void (*cleanup)(void*), int32_t index) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || index < 0) return false;
  if (!page->savedObjects && !(page->savedObjects = LO_MakeSavedObjectList())) {
    page->errorFlag = 1;
    return false;
  }
  if (!LO_RecordSavedEmbed(page->savedObjects, data, cleanup, index)) {
    page->errorFlag = 1;
    return false;
  }
  return true;
}

bool LO_RecordSavedEmbed(LO_SavedObjectList* list, void* data, void (*cleanup)(void*), int32_t index) {
  if (!list || index < 0) return false;
  if (index >= list->count) {
    auto* bigger = static_cast<LO_EmbedData*>(realloc(list->entries, sizeof(LO_EmbedData) * (index + 1)));
    if (!bigger) return false;
    // Skipped numbers become empty entries: with a count of 2 and an index of 5, entries 2 to 5
    // are zeroed, 5 is then filled and the count becomes 6. Without this the final cleanup would
    // read garbage.
    for (int32_t i = list->count; i <= index; ++i) bigger[i] = LO_EmbedData{};
    list->entries = bigger;
    list->count = index + 1;
  }
  list->entries[index] = LO_EmbedData{data, cleanup};
  return true;
}

// The data stays the list's own, and the caller only borrows it. An entry that was merely skipped
// over gives null, just like an index out of range.
void* LO_SavedEmbedData(ViewContext* context, int32_t index) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  LO_SavedObjectList* list = page ? page->savedObjects : nullptr;
  if (!list || index < 0 || index >= list->count) return nullptr;
  return list->entries[index].data;
}

void LO_SetDefaultTarget(ViewContext* context, const char* text) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page) return;
  // Copied before the old target is freed, so text may be the page's current target. A null text
  // clears it.
  char* copy = text ? strdup(text) : nullptr;
  free(page->defaultTarget);
  page->defaultTarget = copy;
}

int32_t LO_FirstLineBaseline(LO_Item* e) {
  LO_Item* first = nullptr;
  if (!e) return 0;
  if (e->type == LO_CELL) {
    first = e->cell.cellList;
  } else if (e->type == LO_SUBDOC && e->subdoc.state) {
    LO_DocState* s = e->subdoc.state;
    // A lineCount above 1 means that slot 0 holds the first line. Otherwise the elements start
    // from the state's lineHead.
    first = s->lineCount > 1 ? s->lineIndex[0] : s->lineHead;
  }
  // The baseline is kept by the linefeed that ends a line, so the first one found answers for the
  // first line. Without a linefeed the result is 0.
  for (LO_Item* k = first; k; k = k->any.next)
    if (k->type == LO_LINEFEED) return k->lineFeed.baseline;
  return 0;
}

void LO_SetEditorViewSize(ViewContext* context) {
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return;
  int32_t x = 0, y = 0, width = 0, height = 0;
  FE_EditorViewGeometry(context, &x, &y, &width, &height);
  state->width = width;
  state->height = height;
}

// ---- Field values ----

namespace {

void FreeText(char*& text) {
  free(text);
  text = nullptr;
}

void FreeOptions(LO_SelectValue& v) {
  for (int32_t i = 0; v.options && i < v.optionCount; ++i) {
    FreeText(v.options[i].text);
    FreeText(v.options[i].value);
  }
  free(v.options);
  v.options = nullptr;
  v.optionCount = 0;
}

}  // namespace

// The type decides which fields are freed, so it must still be the one they were filled under. The
// structure itself stays with the caller.
void LO_FreeFieldValueContents(LO_FieldValue* v) {
  if (!v) return;
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_FILE:
      FreeText(v->text.name);
      FreeText(v->text.defaultValue);
      FreeText(v->text.current);
      break;
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX:
      FreeText(v->toggle.name);
      FreeText(v->toggle.value);
      break;
    case LO_FIELD_HIDDEN:
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON:
    case LO_FIELD_READONLY:
      FreeText(v->plain.name);
      FreeText(v->plain.value);
      break;
    case LO_FIELD_SELECT_ONE:
    case LO_FIELD_SELECT_MULTIPLE:
      FreeText(v->select.name);
      FreeOptions(v->select);
      break;
    case LO_FIELD_TEXTAREA:
      FreeText(v->area.name);
      FreeText(v->area.defaultText);
      FreeText(v->area.current);
      break;
    case LO_FIELD_KEYGEN:
      FreeText(v->keygen.name);
      FreeText(v->keygen.challenge);
      FreeText(v->keygen.keyType);
      FreeText(v->keygen.pqg);
      FreeText(v->keygen.key);
      break;
    case LO_FIELD_OBJECT: FreeText(v->object.name); break;
    default: break;
  }
}

// Frees less than LO_FreeFieldValueContents: the current text of text fields and text areas and
// the options of a select are kept. A keygen field loses everything in both.
void LO_FreeFieldValueNames(LO_FieldValue* v) {
  if (!v) return;
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_FILE:
      FreeText(v->text.name);
      FreeText(v->text.defaultValue);
      break;
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX:
      FreeText(v->toggle.name);
      FreeText(v->toggle.value);
      break;
    case LO_FIELD_HIDDEN:
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON:
    case LO_FIELD_READONLY:
      FreeText(v->plain.name);
      FreeText(v->plain.value);
      break;
    case LO_FIELD_TEXTAREA:
      FreeText(v->area.name);
      FreeText(v->area.defaultText);
      break;
    case LO_FIELD_SELECT_ONE:
    case LO_FIELD_SELECT_MULTIPLE: FreeText(v->select.name); break;
    case LO_FIELD_OBJECT: FreeText(v->object.name); break;
    case LO_FIELD_KEYGEN: LO_FreeFieldValueContents(v); break;
    default: break;
  }
}

// ---- Saved state shared with history ----

LO_FormValueList* LO_MakeFormValueList() {
  auto* list = static_cast<LO_FormValueList*>(calloc(1, sizeof(LO_FormValueList)));
  if (list) list->references = 1;
  return list;
}

LO_FormValueList* LO_HoldFormValueList(LO_FormValueList* list) {
  if (list) ++list->references;
  return list;
}

// Empties the list but leaves the list record and its reference count, so other holders still have
// a valid, empty list.
void LO_FreeFormDataList(ViewContext* context, LO_FormValueList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    // The widget data goes before the contents, while the field value is still whole. Keygen
    // fields are passed over here.
    if (list->values[i] && list->values[i]->type != LO_FIELD_KEYGEN && list->values[i]->feData)
      fe_FreeFormWidgetData(context, list->values[i]);
    LO_FreeFieldValueContents(list->values[i]);
    free(list->values[i]);
  }
  free(list->values);
  list->values = nullptr;
  // Capacity must fall to 0 together with the null array; LO_NextFieldValue then allocates afresh
  // instead of writing through null.
  list->count = list->capacity = list->nextIndex = 0;
}

// Only the last holder frees. With two references the first drop leaves 1 and returns, and the
// second empties and frees the list.
void LO_DropFormValueList(LO_FormValueList* list) {
  if (!list || --list->references > 0) return;
  LO_FreeFormDataList(nullptr, list);
  free(list);
}

void LO_ReleaseSavedState(LO_PageState* page) {
  if (LO_FormValueList* forms = page->formValues) {
    // What the widgets hold now is what showing the page again restores.
    forms->restored = 1;
    forms->current = 1;
    LO_DropFormValueList(forms);
  }
  LO_DropSavedObjectList(page->savedObjects);
  LO_DropSavedFrameset(page->savedFrameset);
  page->formValues = nullptr;
  page->savedObjects = nullptr;
  page->savedFrameset = nullptr;
}

// Hands out field values in order, one per call. A value already at this place is returned with
// its contents when its kind matches, which is how a field gets its former state back; fields must
// therefore come in the same order each time.
LO_FieldValue* LO_NextFieldValue(ViewContext* context, int32_t kind) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  LO_FormValueList* list = page ? page->formValues : nullptr;
  if (!list) return nullptr;
  int32_t index = list->nextIndex;
  if (index >= list->capacity) {
    // Room grows from 0 to 8, then 16, 32 and so on. The new places are nulled because null marks
    // a value not made yet.
    int32_t capacity = list->capacity ? list->capacity * 2 : 8;
    auto* bigger = static_cast<LO_FieldValue**>(realloc(list->values, sizeof(LO_FieldValue*) * capacity));
    if (!bigger) {
      page->errorFlag = 1;
      return nullptr;
    }
    for (int32_t i = list->capacity; i < capacity; ++i) bigger[i] = nullptr;
    list->values = bigger;
    list->capacity = capacity;
  }
  LO_FieldValue*& value = list->values[index];
  if (!value) {
    value = static_cast<LO_FieldValue*>(calloc(1, sizeof(LO_FieldValue)));
    if (!value) {
      page->errorFlag = 1;
      return nullptr;
    }
    value->type = kind;
  } else if (value->type != kind) {
    // The old contents are freed while the type still says which they are; zeroing first would
    // lose the pointers.
    LO_FreeFieldValueContents(value);
    *value = LO_FieldValue{};
    value->type = kind;
  }
  list->nextIndex = index + 1;
  // The count only rises here. Values beyond the cursor, left by a longer earlier pass, are still
  // counted and so still get freed.
  if (list->count < list->nextIndex) list->count = list->nextIndex;
  return value;
}

LO_SavedObjectList* LO_MakeSavedObjectList() {
  auto* list = static_cast<LO_SavedObjectList*>(calloc(1, sizeof(LO_SavedObjectList)));
  if (list) list->references = 1;
  return list;
}

LO_SavedObjectList* LO_HoldSavedObjectList(LO_SavedObjectList* list) {
  if (list) ++list->references;
  return list;
}

void LO_DropSavedObjectList(LO_SavedObjectList* list) {
  if (!list || --list->references > 0) return;
  // Skipped numbers have no cleanup and are passed over. The others get their data back through
  // the function saved with it.
  for (int32_t i = 0; i < list->count; ++i)
    if (list->entries[i].cleanup) list->entries[i].cleanup(list->entries[i].data);
  free(list->entries);
  free(list);
}

// Frees the record itself as well, so the caller's pointer is dead afterwards.
void LO_FreeEmbedParams(LO_EmbedParams* params) {
  if (!params) return;
  for (int32_t i = 0; i < params->count; ++i) {
    if (params->names) free(params->names[i]);
    if (params->values) free(params->values[i]);
  }
  free(params->names);
  free(params->values);
  free(params->source);
  free(params->contentType);
  free(params);
}
