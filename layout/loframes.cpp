// Frame grids: releasing a document's grid, and keeping it with the
// session-history entry when its document is left with every cell loaded,
// so that going back shows the same documents in the cells.
#include <cstdlib>
#include <cstring>

#include "history/ghist.h"
#include "layout/lointernal.h"
#include "runtime/xp_list.h"

namespace {

void FreeSavedHistory(ViewHistory* history) {
  if (!history) return;
  if (history->list) {
    while (void* entry = XP_ListPopFront(history->list)) SHL_ReleaseEntry(nullptr, static_cast<HistoryEntry*>(entry));
    XP_ListFree(history->list);
  }
  free(history);
}

// A copy of the context's list holding its own references.
ViewHistory* CopyHistory(const ViewHistory& from) {
  auto* copy = static_cast<ViewHistory*>(calloc(1, sizeof(ViewHistory)));
  if (!copy) return nullptr;
  *copy = from;
  copy->list = XP_ListMake();
  copy->current = nullptr;
  if (!copy->list) {
    free(copy);
    return nullptr;
  }
  XPObjectList* cursor = from.list;
  while (void* e = from.list ? XP_ListStepObject(&cursor) : nullptr) {
    auto* entry = static_cast<HistoryEntry*>(e);
    XP_ListPushBack(copy->list, SHL_RetainEntry(entry));
    if (entry == from.current) copy->current = entry;
  }
  return copy;
}

}  // namespace

void LO_FreeFrameCell(LO_FrameCell* cell) {
  if (!cell) return;
  free(cell->address);
  free(cell->name);
  free(cell->borderColor);
  FreeSavedHistory(cell->history);
  free(cell->slots);  // their entries were let go by the grid, which knows how many
  // A nested grid still being read links back to the one that owns this
  // cell: only the nested one goes here.
  if (cell->nested) cell->nested->enclosing = nullptr;
  LO_FreeFrameset(cell->nested);
  free(cell);
}

void LO_FreeFrameset(LO_Frameset* frameset) {
  while (frameset) {
    LO_Frameset* enclosing = frameset->enclosing;
    for (LO_FrameCell* c = frameset->firstCell; c;) {
      LO_FrameCell* next = c->next;
      if (c->slots)
        for (int32_t i = 0; i < frameset->gridCapacity; ++i)
          if (c->slots[i].entry) SHL_ReleaseEntry(nullptr, c->slots[i].entry);
      LO_FreeFrameCell(c);
      c = next;
    }
    for (LO_FrameEdge* e = frameset->edges; e;) {
      LO_FrameEdge* next = e->next;
      free(e->cells);
      free(e);
      e = next;
    }
    free(frameset->rowSizes);
    free(frameset->columnSizes);
    free(frameset);
    frameset = enclosing;
  }
}

LO_SavedFrameset* LO_MakeSavedFrameset() {
  auto* saved = static_cast<LO_SavedFrameset*>(calloc(1, sizeof(LO_SavedFrameset)));
  if (saved) saved->references = 1;
  return saved;
}

LO_SavedFrameset* LO_HoldSavedFrameset(LO_SavedFrameset* saved) {
  if (saved) ++saved->references;
  return saved;
}

void LO_FreeFramesetData(ViewContext*, LO_SavedFrameset* saved) {
  if (!saved) return;
  LO_FreeFrameset(saved->frameset);
  saved->frameset = nullptr;
}

void LO_DropSavedFrameset(LO_SavedFrameset* saved) {
  if (!saved || --saved->references > 0) return;
  LO_FreeFramesetData(nullptr, saved);
  free(saved);
}

int LO_FrameCellDocumentStatus(const LO_FrameCell* cell) {
  if (!cell || !cell->context) return 1;
  LO_PageState* page = LO_LookupPageState(cell->context->documentId);
  if (!page) return -1;
  return page->finished && page->lastStatus >= 0 ? 1 : page->lastStatus;
}

char* LO_FrameCellAddress(const LO_FrameCell* cell) {
  if (!cell) return nullptr;
  const char* address = cell->address;
  if (cell->context)
    if (LO_PageState* page = LO_LookupPageState(cell->context->documentId))
      if (page->documentAddress) address = page->documentAddress;
  return address ? strdup(address) : nullptr;
}

void LO_SetDocumentGrid(ViewContext* context, LO_Frameset* frameset) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page) {
    LO_FreeFrameset(frameset);
    return;
  }
  if (page->grid != frameset) LO_FreeFrameset(page->grid);
  page->grid = frameset;
}

void LO_KeepOrFreeGrid(LO_PageState* page) {
  LO_Frameset* grid = page->grid;
  page->grid = nullptr;
  if (!grid) return;
  bool keep = page->savedFrameset && page->finished && page->lastStatus == 1;
  for (LO_FrameCell* c = grid->firstCell; keep && c; c = c->next) keep = LO_FrameCellDocumentStatus(c) == 1;
  if (!keep) {
    LO_FreeFrameset(grid);
    return;
  }
  // Each cell remembers what its window shows now and its own history, as
  // the windows go with the document.
  for (LO_FrameCell* c = grid->firstCell; c; c = c->next) {
    if (char* address = LO_FrameCellAddress(c)) {
      free(c->address);
      c->address = address;
    }
    if (c->context && !c->history && c->context->history.list) c->history = CopyHistory(c->context->history);
    c->context = nullptr;
  }
  LO_FreeFramesetData(nullptr, page->savedFrameset);
  page->savedFrameset->frameset = grid;
  page->savedFrameset->width = grid->width;
  page->savedFrameset->height = grid->height;
}
