// Dropping the oldest lines of a line-limited document: the lines that stay
// are copied into a fresh element pool, moved up, and every record that
// pointed at an old element (the image, embed and applet lists, image
// observers, element layers, OBJECT frames, links, named anchors, the
// blocking element, held images) is pointed at its copy before the old pool
// goes. Documents holding elements whose references this copy cannot follow
// (tables, cells, blocks, forms, script objects, blinking text), on any
// line, keep their pool and only unlink the lines.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "layout/lodisplay.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lotable.h"
#include "layout/pa_parse.h"

namespace {

using Remap = std::unordered_map<LO_Item*, LO_Item*>;

bool Copyable(const LO_Item* e) {
  switch (e->type) {
    case LO_TEXT: return !(e->text.style && (e->text.style->attrFlags & LO_ATTR_BLINK));
    case LO_LINEFEED:
    case LO_HRULE:
    case LO_BULLET: return true;
    case LO_IMAGE: return !e->image.scriptObject;
    case LO_EMBED: return !e->embed.scriptObject;
    case LO_JAVA: return !e->java.scriptObject;
    case LO_BLOCKING:
    case LO_SCRIPT: return true;
    default: return false;
  }
}

bool ChainCopyable(LO_Item* first, LO_Item* stop) {
  for (LO_Item* e = first; e && e != stop; e = e->any.next)
    if (!Copyable(e)) return false;
  return true;
}

char* PoolText(LO_ElementPool* pool, const char* text, int32_t length) {
  if (!text) return nullptr;
  auto* copy = static_cast<char*>(LO_PoolAllocate(pool, length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  return copy;
}

LO_Item* Copy(LO_ElementPool* pool, LO_Item* e, int32_t dy, Remap& map) {
  auto it = map.find(e);
  if (it != map.end()) return it->second;
  const int32_t bytes = LO_ElementBytes(e->type);
  auto* c = static_cast<LO_Item*>(LO_PoolAllocate(pool, bytes));
  if (!c) return nullptr;
  memcpy(c, e, static_cast<size_t>(bytes));
  if (e->type == LO_TEXT && e->text.text) {
    c->text.text = PoolText(pool, e->text.text, e->text.textLength);
    if (!c->text.text) return nullptr;
  }
  c->any.y -= dy;
  c->any.next = c->any.prev = nullptr;
  map[e] = c;
  return c;
}

// Copies a chain; the copies are linked in the same order.
bool CopyChain(LO_ElementPool* pool, LO_Item* first, int32_t dy, Remap& map, LO_Item** head, LO_Item** tail) {
  *head = *tail = nullptr;
  for (LO_Item* e = first; e; e = e->any.next) {
    LO_Item* c = Copy(pool, e, dy, map);
    if (!c) return false;
    c->any.prev = *tail;
    if (*tail) (*tail)->any.next = c;
    else *head = c;
    *tail = c;
  }
  return true;
}

LO_Item* Mapped(const Remap& map, LO_Item* e) {
  auto it = e ? map.find(e) : map.end();
  return it != map.end() ? it->second : e;
}

// The old behaviour: the lines go from the index, their elements stay in
// the pool until the document is discarded.
void UnlinkLines(LO_DocState* state, int32_t n, int32_t dy) {
  int32_t lines = state->lineCount - 1;
  state->lineIndex[n]->any.prev = nullptr;
  memmove(state->lineIndex, state->lineIndex + n, sizeof(LO_Item*) * static_cast<size_t>(lines - n + 1));
  state->lineCount -= n;
  for (LO_Item* e = state->lineIndex[0]; e; e = e->any.next) e->any.y -= dy;
  for (LO_Item* e = state->lineHead; e; e = e->any.next) e->any.y -= dy;
  for (LO_Item* f = state->floats; f; f = f->any.next)
    if (f->any.y >= 0) f->any.y -= dy;
}

// A page list linked through each element's own next field keeps the copies
// in its order; elements that went with their lines leave it.
template <typename Next>
void RemapList(LO_Item** head, const Remap& map, const std::unordered_set<LO_Item*>& dropped, Next next) {
  LO_Item** link = head;
  for (LO_Item* e = *head; e;) {
    LO_Item* following = next(e);
    if (dropped.count(e)) {
      e = following;
      continue;
    }
    LO_Item* now = Mapped(map, e);
    *link = now;
    link = &next(now);
    e = following;
  }
  *link = nullptr;
}

LYR_Layer* ElementLayer(LO_Item* e) {
  switch (e->type) {
    case LO_IMAGE: return e->image.layer;
    case LO_EMBED: return e->embed.layer;
    case LO_JAVA: return e->java.layer;
    default: return nullptr;
  }
}

// Every listed embed and applet stands on a line or among the floats, so
// each is either dropped or copied.
bool ListsOnLines(LO_PageState* page, LO_DocState* state) {
  if (!page->embeds && !page->applets) return true;
  std::unordered_set<LO_Item*> placed;
  for (LO_Item* chain : {state->lineIndex[0], state->lineHead, state->floats})
    for (LO_Item* e = chain; e; e = e->any.next) placed.insert(e);
  for (LO_Item* e = page->embeds; e; e = e->embed.nextEmbed)
    if (!placed.count(e)) return false;
  for (LO_Item* e = page->applets; e; e = e->java.nextApplet)
    if (!placed.count(e)) return false;
  return true;
}

// Elements of kinds the copy cannot follow stand anywhere in the pool, not
// only on lines: cells (tables, boxes, columns, blocks) with the element a
// table is placing, and form fields. Pages holding any keep their pool.
bool OnlyLineElements(LO_PageState* page) {
  if (page->madeCells) return false;
  for (LO_FormRecord* f = page->forms; f; f = f->next)
    if (f->elementCount > 0) return false;
  for (int32_t i = 0; page->layerRecords && i < page->layerCapacity; ++i)
    if (LO_LayerRecord* r = page->layerRecords[i])
      if (r->cell) return false;
  return true;
}

// A pointer to an element that neither stays nor went with its line.
LO_Item* MappedOrNone(const Remap& map, LO_Item* e) {
  auto it = e ? map.find(e) : map.end();
  return it != map.end() ? it->second : nullptr;
}

}  // namespace

int32_t LO_DropFirstLines(ViewContext* context, LO_DocState* state, int32_t n) {
  LO_PageState* page = state->page;
  int32_t lines = state->lineCount - 1;
  if (n <= 0 || lines < 2 || n >= lines) return 0;
  int32_t dy = state->lineIndex[n]->any.y - state->lineIndex[0]->any.y;
  LO_DropSelection(context);
  memset(&state->selection, 0, sizeof state->selection);
  LO_Item* keptFirst = state->lineIndex[n];
  LO_Item* blocking = page->blockingElement;
  bool copyable = page->pool && ChainCopyable(state->lineIndex[0], nullptr) &&
                  ChainCopyable(state->lineHead, nullptr) && ChainCopyable(state->floats, nullptr) &&
                  (!blocking || Copyable(blocking)) &&
                  (!page->scriptPlaceholder || Copyable(page->scriptPlaceholder)) && OnlyLineElements(page);
  // Elements of other states (cells being built) may point anywhere.
  copyable = copyable && page->head == state && !state->next && ListsOnLines(page, state);
  LO_ElementPool* fresh = copyable ? LO_NewElementPool() : nullptr;
  if (copyable && !fresh) page->errorFlag = 1;
  if (!fresh) {
    UnlinkLines(state, n, dy);
    state->y -= dy;
    LO_ShiftFloatMargins(context, state, dy);
    return dy;
  }

  // The dropped lines' elements give up what they own.
  std::unordered_set<LO_Item*> dropped;
  for (LO_Item* e = state->lineIndex[0]; e && e != keptFirst; e = e->any.next) {
    LO_FreeElementData(context, e);
    dropped.insert(e);
  }

  Remap map;
  LO_Item *head = nullptr, *tail = nullptr, *openHead = nullptr, *openTail = nullptr;
  bool ok = CopyChain(fresh, keptFirst, dy, map, &head, &tail) &&
            CopyChain(fresh, state->lineHead, dy, map, &openHead, &openTail);
  // Floats that stay; the others go.
  LO_Item *floatHead = nullptr, *floatTail = nullptr;
  for (LO_Item* f = state->floats; ok && f; f = f->any.next) {
    if (f->any.y >= 0 && f->any.y - dy < 0) {
      LO_FreeElementData(context, f);
      dropped.insert(f);
      continue;
    }
    LO_Item* c = Copy(fresh, f, f->any.y >= 0 ? dy : 0, map);
    if (!c) {
      ok = false;
      break;
    }
    c->any.prev = floatTail;
    if (floatTail) floatTail->any.next = c;
    else floatHead = c;
    floatTail = c;
  }
  // The element layout waits on stands on no line; it is copied too.
  if (ok && blocking) ok = Copy(fresh, blocking, 0, map) != nullptr;
  // So are the script's placeholders, the early elements of held IMG tags
  // and every listed image.
  if (ok && page->scriptPlaceholder) ok = Copy(fresh, page->scriptPlaceholder, 0, map) != nullptr;
  for (PARSE_Tag* t = page->pendingHead; ok && t; t = t->next)
    if ((t->type == P_IMAGE || t->type == P_NEW_IMAGE || t->type == P_ZQRX_REBLOCK) && t->layoutLink)
      ok = Copy(fresh, static_cast<LO_Item*>(t->layoutLink), 0, map) != nullptr;
  if (!ok) {
    // Out of memory half way: nothing was changed but the dropped lines'
    // data, so the old pool stays in use.
    LO_FreeElementPool(fresh);
    page->errorFlag = 1;
    UnlinkLines(state, n, dy);
    state->y -= dy;
    LO_ShiftFloatMargins(context, state, dy);
    return dy;
  }

  // The line index from 0, over the copies.
  int32_t kept = lines - n;
  for (int32_t i = 0; i < kept; ++i) state->lineIndex[i] = map[state->lineIndex[i + n]];
  for (int32_t i = kept; i <= lines; ++i) state->lineIndex[i] = nullptr;
  state->lineCount = kept + 1;
  state->previousLineEnd = tail;
  state->lineHead = openHead;
  state->lineTail = openTail;
  state->floats = floatHead;
  state->earlierWrapElement = MappedOrNone(map, state->earlierWrapElement);
  state->earlierWrapSourceOf = MappedOrNone(map, state->earlierWrapSourceOf);
  state->y -= dy;
  LO_ShiftFloatMargins(context, state, dy);

  // Everything that named an old element names its copy.
  page->blockingElement = Mapped(map, page->blockingElement);
  page->scriptPlaceholder = Mapped(map, page->scriptPlaceholder);
  for (PARSE_Tag* t = page->pendingHead; t; t = t->next)
    if (t->layoutLink && (t->type == P_IMAGE || t->type == P_NEW_IMAGE || t->type == P_ZQRX_REBLOCK))
      t->layoutLink = Mapped(map, static_cast<LO_Item*>(t->layoutLink));
  // The image list keeps the copies; an image on no line that stays (none
  // should) gives up its data, as the old pool goes.
  LO_Item** link = &page->firstImage;
  LO_Item* last = nullptr;
  LO_ForgetImageLookup(page);
  for (LO_Item* im = page->firstImage; im;) {
    LO_Item* next = im->image.nextImage;
    auto it = map.find(im);
    if (it == map.end()) {
      if (!dropped.count(im)) LO_FreeElementData(context, im);
      im = next;
      continue;
    }
    *link = it->second;
    link = &it->second->image.nextImage;
    last = it->second;
    im = next;
  }
  *link = nullptr;
  page->lastImage = last;
  RemapList(&page->embeds, map, dropped, [](LO_Item* e) -> LO_Item*& { return e->embed.nextEmbed; });
  RemapList(&page->applets, map, dropped, [](LO_Item* e) -> LO_Item*& { return e->java.nextApplet; });
  for (LO_ObjectFrame* list : {page->openObjects, page->finishedObjects})
    for (LO_ObjectFrame* f = list; f; f = f->next) {
      if (f->applet && dropped.count(f->applet)) f->applet = nullptr;
      f->applet = Mapped(map, f->applet);
      // Only compared with what layout waits on, which was copied.
      f->element = MappedOrNone(map, f->element);
    }
  state->currentApplet = Mapped(map, state->currentApplet);
  for (auto& [old, copy] : map) {
    LYR_Layer* layer = ElementLayer(copy);
    if (copy->type == LO_IMAGE) {
      LO_RetargetImageElement(old, copy);
    } else if (layer) {
      if (auto* client = static_cast<LO_LayerClient*>(LYR_OwnerData(layer)))
        if (client->element == old) client->element = copy;
    }
    if (layer && copy->any.y != old->any.y) LYR_ShiftLayer(layer, 0, copy->any.y - old->any.y);
  }
  for (int32_t i = 0; i < page->linkCount; ++i)
    if (LO_LinkRecord* l = page->links[i]) {
      auto it = l->lastElement ? map.find(l->lastElement) : map.end();
      l->lastElement = it != map.end() ? it->second : nullptr;
    }
  for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next) {
    auto it = a->element ? map.find(a->element) : map.end();
    if (it != map.end()) {
      a->element = it->second;
      a->y = it->second->any.y;
    } else if (a->element) {
      a->element = nullptr;  // dropped with its line
      a->y = 0;
    }
  }
  LO_ForgetTableMemo(page);  // its copies lie in the pool that goes
  LO_FreeElementPool(page->pool);
  page->pool = fresh;
  return dy;
}
