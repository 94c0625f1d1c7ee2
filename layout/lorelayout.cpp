// Laying a range of lines out again: new lines built in a scratch state take
// the place of old ones in the main state's line index and element chain;
// what follows is renumbered and moved by the change in height, and the
// caller learns which stretch to repaint.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/loscript.h"
#include "layout/lyrcomp.h"

void LO_RenumberElements(LO_Item* e, int32_t dy, int32_t* nextId) {
  if (!e) return;
  e->any.elementId = (*nextId)++;
  e->any.y += dy;
  if (e->type == LO_CELL) {
    if (LYR_Layer* own = e->cell.ownLayer) {
      // A positioned block's content moves with its origins.
      if (LO_LayerClientKind(own) == LO_LAYER_BLOCK) {
        auto* client = static_cast<LO_LayerClient*>(LYR_OwnerData(own));
        if (client->record) client->record->contentY += dy;
        LO_ShiftBlock(own, 0, dy);
      } else {
        LYR_ShiftLayer(own, 0, dy);
      }
    }
    if (LYR_Layer* backdrop = e->cell.backdropLayer) LYR_ShiftLayer(backdrop, 0, dy);
    for (LO_Item* list : {e->cell.cellList, e->cell.floatList})
      for (LO_Item* k = list; k; k = k->any.next) LO_RenumberElements(k, dy, nextId);
  } else if (e->type == LO_IMAGE && e->image.layer && dy) {
    LYR_ShiftLayer(e->image.layer, 0, dy);
  }
}

namespace {

LO_Item* LastOf(LO_Item* e) {
  while (e && e->any.next) e = e->any.next;
  return e;
}

int32_t Bottom(LO_Item* lastOfLine) {
  return lastOfLine ? lastOfLine->any.y +
                          (lastOfLine->any.lineHeight > 0 ? lastOfLine->any.lineHeight : lastOfLine->any.height)
                    : 0;
}

}  // namespace

bool LO_SpliceLines(ViewContext* context, LO_DocState* main, int32_t first, int32_t end, LO_DocState* scratch,
                    int32_t* topOut, int32_t* heightOut) {
  int32_t topValue = 0, heightValue = 0;
  int32_t* top = topOut ? topOut : &topValue;
  int32_t* height = heightOut ? heightOut : &heightValue;
  *top = *height = 0;
  int32_t lines = main->lineCount - 1;
  if (first < 0 || first > lines || end > lines) return false;
  if (end < 0 || end < first) end = lines;
  int32_t scratchLines = scratch ? scratch->lineCount - 1 : 0;
  int32_t newLines = lines - (end - first) + scratchLines;
  if (newLines + 1 > main->lineCapacity) {
    auto* index =
        static_cast<LO_Item**>(realloc(main->lineIndex, sizeof(LO_Item*) * static_cast<size_t>(newLines + 1)));
    if (!index) {
      LO_SetError(main);
      return false;
    }
    main->lineIndex = index;
    main->lineCapacity = main->lineRoom = newLines + 1;
  }
  LO_Item* firstOld = first < lines ? main->lineIndex[first] : nullptr;
  LO_Item* before = firstOld ? firstOld->any.prev : LastOf(lines > 0 ? main->lineIndex[0] : nullptr);
  LO_Item* tail = end < lines ? main->lineIndex[end] : nullptr;
  int32_t oldTop = firstOld ? firstOld->any.y : main->y;
  int32_t oldBottom = tail ? tail->any.y : main->y;
  int32_t nextId = firstOld ? firstOld->any.elementId : main->page->nextElementId;
  *top = lines < 2 && first == 0 ? 0 : oldTop;

  // The old range leaves the chain; its elements are freed at the end.
  LO_Item* oldEnd = tail ? tail->any.prev : LastOf(firstOld);
  if (tail) tail->any.prev = nullptr;
  if (oldEnd) oldEnd->any.next = nullptr;
  if (before) before->any.next = nullptr;

  // The index: the kept lines after the range move to their new places.
  memmove(main->lineIndex + first + scratchLines, main->lineIndex + end,
          sizeof(LO_Item*) * static_cast<size_t>(lines - end + 1));
  LO_Item* newFirst = scratchLines > 0 ? scratch->lineIndex[0] : nullptr;
  for (int32_t i = 0; i < scratchLines; ++i) main->lineIndex[first + i] = scratch->lineIndex[i];
  main->lineCount = newLines + 1;
  main->lineIndex[newLines] = nullptr;

  // The new lines follow the element before the range, renumbered and
  // moved to the old top.
  LO_Item* last = before;
  if (newFirst) {
    int32_t dy = oldTop - newFirst->any.y;
    newFirst->any.prev = before;
    if (before) before->any.next = newFirst;
    for (LO_Item* e = newFirst; e; e = e->any.next) {
      LO_RenumberElements(e, dy, &nextId);
      last = e;
    }
    scratch->lineIndex[0] = nullptr;
    scratch->lineCount = 1;
    scratch->previousLineEnd = nullptr;
  }
  int32_t newBottom = last && newFirst ? Bottom(last) : oldTop;
  bool moved = false;
  if (tail) {
    int32_t dy = newBottom - tail->any.y;
    moved = dy != 0;
    tail->any.prev = last;
    if (last) last->any.next = tail;
    LO_Item* end2 = tail;
    for (LO_Item* e = tail; e; e = e->any.next) {
      LO_RenumberElements(e, dy, &nextId);
      end2 = e;
    }
    for (LO_Item* e = main->lineHead; e; e = e->any.next) LO_RenumberElements(e, dy, &nextId);
    main->previousLineEnd = end2;
    main->y += dy;
  } else {
    main->previousLineEnd = last;
    for (LO_Item* e = main->lineHead; e; e = e->any.next) LO_RenumberElements(e, newBottom - main->y, &nextId);
    main->y = newBottom;
  }
  if (first == 0 && newFirst) newFirst->any.prev = nullptr;
  if (nextId > main->page->nextElementId) main->page->nextElementId = nextId;
  if (scratchLines > 0) {
    *height = moved || !tail ? -1 : newBottom - *top;
    int32_t wide = scratch->maxContentWidth + 15;
    if (wide > main->maxContentWidth) main->maxContentWidth = wide;
    LO_SetDocumentSize(context, main->maxContentWidth, main->y + main->bottomInset);
  } else {
    *height = oldBottom - *top;
  }
  LO_FreeElementChain(context, firstOld);
  return true;
}

// ---- The editor's relayout ----

namespace {

// Lays out one tag chain; each tag is freed unless layout kept it. Tags go
// into the scratch state with the page's head pointing at it, or with
// keepLast into the innermost state the scratch state opened.
void LayOutChain(ViewContext* context, LO_DocState* scratch, PARSE_Tag* tags, int32_t* editOffset, bool keepLast) {
  LO_PageState* page = scratch->page;
  while (tags) {
    PARSE_Tag* tag = tags;
    tags = tag->next;
    tag->next = nullptr;
    if (page->errorFlag) {
      PARSE_FreeTagRecord(tag);
      continue;
    }
    LO_DocState* into = scratch;
    if (keepLast)
      while (into->next) into = into->next;
    bool textWithOffset = tag->type == P_TEXT && *editOffset > 0;
    if (textWithOffset) {
      into->editorOffset = *editOffset;
      into->keepOffset = 1;
      *editOffset = 0;
    }
    LO_DocState* head = page->head;
    page->head = scratch;
    page->top = nullptr;
    if (LO_TagPassesFilter(context, into, tag)) LO_LayoutTag(context, into, tag);
    page->head = head;
    page->top = nullptr;
    if (textWithOffset) into->keepOffset = 0;
    if (page->tagTaken) page->tagTaken = 0;
    else PARSE_FreeTagRecord(tag);
  }
}

void FreeTags(PARSE_Tag* tags) {
  while (tags) {
    PARSE_Tag* next = tags->next;
    PARSE_FreeTagRecord(tags);
    tags = next;
  }
}

bool IsTableTag(const PARSE_Tag* tags) { return tags && tags->type == P_TABLE; }

// The line whose first element has the id, or the line holding it.
int32_t LineOfElement(LO_DocState* main, int32_t id) {
  if (id < 0) return -1;
  int32_t lines = main->lineCount - 1;
  for (int32_t i = 0; i < lines; ++i) {
    LO_Item* start = main->lineIndex[i];
    int32_t nextStart = i + 1 < lines && main->lineIndex[i + 1] ? main->lineIndex[i + 1]->any.elementId : INT32_MAX;
    if (start && id >= start->any.elementId && id < nextStart) return start->any.elementId == id ? i : i + 1;
  }
  return -1;
}

// Quote bars at the head of the line the prefix tags left open stay; the
// rest of what the prefix laid out goes.
void DropPrefixLayout(ViewContext* context, LO_DocState* s) {
  LO_FlushPending(context, s);
  if (s->lineCount > 1) LO_FreeElementChain(context, s->lineIndex[0]);
  LO_Item* bars = nullptr;
  LO_Item* barsTail = nullptr;
  LO_AcquireLayoutLock();
  {
    for (LO_Item* e = s->lineHead; e;) {
      LO_Item* next = e->any.next;
      e->any.prev = e->any.next = nullptr;
      if (e->type == LO_BULLET && e->bullet.bulletKind == LO_BULLET_QUOTE) {
        e->any.prev = barsTail;
        if (barsTail) barsTail->any.next = e;
        else bars = e;
        barsTail = e;
      } else {
        LO_FreeElementChain(context, e);
      }
      e = next;
    }
  }
  LO_ReleaseLayoutLock();
  s->lineIndex[0] = nullptr;
  s->lineCount = 1;
  s->previousLineEnd = nullptr;
  s->lineHead = bars;
  s->lineTail = barsTail;
}

}  // namespace

int LO_RelayoutFromSource(ViewContext* context, const LO_RelayoutTagStream* stream, int32_t lineIndex,
                          int32_t editOffset, bool keepLast) {
  if (!context || !stream || !stream->nextTag) return -1;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  LO_DocState* main = LO_MainDocState(context);
  if (!page || !main) return -1;
  if (lineIndex < 0 || lineIndex > main->lineCount - 1) lineIndex = 0;
  LO_DocState* s = LO_NewDocState(context, page, main->width, main->height, main->leftInset, main->topInset, main);
  if (!s) return -1;
  context->editorFlags |= 0x2;
  memcpy(s->colors, main->colors, sizeof s->colors);
  s->drawingHeld = 1;
  s->relayout = 1;
  s->scratch = 1;

  LO_FreeElementChain(context, main->floats);
  main->floats = nullptr;

  int32_t noOffset = 0;
  if (stream->prefixTags) LayOutChain(context, s, stream->prefixTags(stream->source), &noOffset, false);
  DropPrefixLayout(context, s);

  int32_t endLine = -1;
  bool reachedEnd = false;
  while (!page->errorFlag) {
    int32_t closingFirst = 0;
    if (stream->atEnd && stream->atEnd(stream->source, &closingFirst)) {
      reachedEnd = true;
      PARSE_Tag* closing = nullptr;
      if (closingFirst) {
        LayOutChain(context, s, stream->nextTag(stream->source), &editOffset, keepLast);
        endLine = stream->endElement ? LineOfElement(main, stream->endElement(stream->source)) : -1;
      } else {
        endLine = stream->endElement ? LineOfElement(main, stream->endElement(stream->source)) : -1;
        closing = stream->nextTag(stream->source);
        if (IsTableTag(closing)) LO_FlushDocState(context, s);
        else LayOutChain(context, s, closing, &editOffset, keepLast), closing = nullptr;
      }
      FreeTags(closing);
      break;
    }
    PARSE_Tag* tags = stream->nextTag(stream->source);
    if (!tags) break;
    LayOutChain(context, s, tags, &editOffset, keepLast);
  }
  if (!reachedEnd) LO_FlushDocState(context, s);
  if (endLine < 0 || endLine <= lineIndex) endLine = main->lineCount - 1;

  // Mail quotations still open get their bars down to the last new line.
  for (LO_ListLevel* level = s->listStack; level; level = level->next)
    if (level->quoteKind == 1 && s->lineCount > 1)
      LO_AddQuotationBars(context, s, level->lineCount, s->lineCount - 2, level->quoteLeft);

  int32_t top = 0, height = 0;
  LO_Item* laid = s->lineCount > 1 ? s->lineIndex[0] : nullptr;
  int32_t laidLines = s->lineCount - 1;
  // The new lines move to where the old ones began; their floats with them.
  int32_t floatDy =
      (lineIndex < main->lineCount - 1 && main->lineIndex[lineIndex] ? main->lineIndex[lineIndex]->any.y : main->y) -
      (laid ? laid->any.y : 0);
  bool spliced = LO_SpliceLines(context, main, lineIndex, endLine, s, &top, &height);
  if (spliced && laid && s->floats) {
    int32_t nextId = page->nextElementId;
    LO_Item* last = nullptr;
    for (LO_Item* f = s->floats; f; f = f->any.next) {
      if (f->any.y >= 0) LO_RenumberElements(f, floatDy, &nextId);
      last = f;
    }
    page->nextElementId = nextId;
    last->any.next = main->floats;
    if (main->floats) main->floats->any.prev = last;
    main->floats = s->floats;
    s->floats = nullptr;
  }
  // What stands on no new line (floats of nothing spliced, a line the range
  // left open) goes with the scratch state.
  LO_FreeElementChain(context, s->floats);
  LO_FreeElementChain(context, s->lineHead);
  s->floats = s->lineHead = s->lineTail = nullptr;
  LO_FreeDocState(context, s);
  context->editorFlags &= static_cast<uint8_t>(~0x2);
  if (!spliced) return -1;
  // The new lines run from the first laid element to the first kept line.
  if (stream->link && laid) {
    int32_t next = lineIndex + laidLines;
    LO_Item* kept = next < main->lineCount - 1 ? main->lineIndex[next] : nullptr;
    for (LO_Item* e = laid; e && e != kept; e = e->any.next)
      if (e->any.editorElement) stream->link(context, e);
  }
  if (stream->refresh) stream->refresh(context, top, height);
  return 0;
}
