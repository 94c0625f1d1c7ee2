// The element pool: per document, a chain of 16,384-byte blocks behind a
// three-word header. Elements are never freed one by one; blocks kept from an
// earlier document are refilled from their start. Editor contexts have no
// pool: each record comes alone from the allocator and is known to the
// page's editor memory until it is freed (lostore.cpp frees them one by one
// as relayouts replace them); each text is the allocation of the element
// that shows it, and goes with it. The page's end frees what is left.
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "layout/lointernal.h"

namespace {

LO_PoolBlock* NewBlock() {
  LO_PoolBlock* b = static_cast<LO_PoolBlock*>(malloc(sizeof(LO_PoolBlock) + kPoolBlockBytes));
  if (!b) return nullptr;
  b->next = nullptr;
  b->fill = reinterpret_cast<char*>(b + 1);
  b->end = b->fill + kPoolBlockBytes;
  return b;
}

char* BlockStart(LO_PoolBlock* b) { return reinterpret_cast<char*>(b + 1); }

}  // namespace

struct LO_EditorMemory {
  std::unordered_set<LO_Item*> records;
};

namespace {
void (*gEditorUnlink)(LO_Item* element) = nullptr;

void FreeOwnedTexts(LO_Item* e) {
  if (e->type == LO_TEXT) {
    free(e->text.text);
    e->text.text = nullptr;
  } else if (e->type == LO_CELL) {
    free(e->cell.backdrop);
    e->cell.backdrop = nullptr;
  }
}
}  // namespace

void LO_SetEditorUnlink(void (*unlink)(LO_Item* element)) { gEditorUnlink = unlink; }

LO_EditorMemory* LO_NewEditorMemory() { return new (std::nothrow) LO_EditorMemory; }

int64_t LO_FreeEditorMemory(LO_EditorMemory* memory) {
  if (!memory) return 0;
  auto records = static_cast<int64_t>(memory->records.size());
  for (LO_Item* e : memory->records) {
    if (gEditorUnlink) gEditorUnlink(e);
    FreeOwnedTexts(e);
    free(e);
  }
  delete memory;
  return records;
}

bool LO_IsEditorRecord(const LO_PageState* page, const LO_Item* e) {
  return page && page->editorMemory && e && page->editorMemory->records.count(const_cast<LO_Item*>(e));
}

void LO_ReleaseEditorRecord(LO_PageState* page, LO_Item* e) {
  if (!LO_IsEditorRecord(page, e)) return;
  page->editorMemory->records.erase(e);
  if (gEditorUnlink) gEditorUnlink(e);
  FreeOwnedTexts(e);
  free(e);
}

int64_t LO_EditorRecordCount(const LO_PageState* page) {
  return page && page->editorMemory ? static_cast<int64_t>(page->editorMemory->records.size()) : 0;
}

std::vector<LO_Item*> LO_EditorRecords(const LO_PageState* page) {
  std::vector<LO_Item*> out;
  if (page && page->editorMemory) out.assign(page->editorMemory->records.begin(), page->editorMemory->records.end());
  return out;
}

char* LO_AllocText(LO_DocState* state, int32_t bytes) {
  LO_PageState* page = state ? state->page : nullptr;
  if (!page || bytes <= 0) return nullptr;
  if (page->pool) return static_cast<char*>(LO_PoolAllocate(page->pool, bytes));
  if (!page->editorMemory) return nullptr;
  return static_cast<char*>(malloc(static_cast<size_t>(bytes)));
}

LO_ElementPool* LO_NewElementPool() {
  LO_ElementPool* pool = static_cast<LO_ElementPool*>(calloc(1, sizeof(LO_ElementPool)));
  if (!pool) return nullptr;
  pool->first = pool->current = NewBlock();
  if (!pool->first) {
    free(pool);
    return nullptr;
  }
  return pool;
}

void* LO_PoolAllocate(LO_ElementPool* pool, int32_t bytes) {
  if (!pool || bytes <= 0 || bytes > kPoolBlockBytes) return nullptr;
  size_t need = (static_cast<size_t>(bytes) + 7) & ~static_cast<size_t>(7);
  LO_PoolBlock* b = pool->current;
  while (static_cast<size_t>(b->end - b->fill) < need) {
    if (!b->next) {
      b->next = NewBlock();
      if (!b->next) return nullptr;
    }
    b = b->next;
    b->fill = BlockStart(b);
    pool->current = b;
  }
  void* p = b->fill;
  b->fill += need;
  return p;
}

int64_t LO_FreeElementPool(LO_ElementPool* pool) {
  if (!pool) return 0;
  int64_t bytes = 0;
  for (LO_PoolBlock* b = pool->first; b;) {
    LO_PoolBlock* next = b->next;
    bytes += static_cast<int64_t>(sizeof(LO_PoolBlock) + kPoolBlockBytes);
    free(b);
    b = next;
  }
  free(pool);
  return bytes;
}

int32_t LO_ElementBytes(int16_t kind) {
  if (kind == LO_TEXT) return static_cast<int32_t>(sizeof(LO_TextElement));
  if (kind == LO_LINEFEED) return static_cast<int32_t>(sizeof(LO_LineFeed));
  return static_cast<int32_t>(sizeof(LO_Item));
}

LO_Item* LO_AllocElement(ViewContext*, LO_DocState* state, int16_t kind, void* editorElement, int32_t editorOffset) {
  LO_PageState* page = state ? state->page : nullptr;
  if (!page || (!page->pool && !page->editorMemory)) {
    if (state) LO_SetError(state);
    return nullptr;
  }
  LO_Item* e = nullptr;
  // Editor records stay whole: editor code copies them as unions.
  size_t bytes = sizeof(LO_Item);
  if (page->pool) {
    bytes = static_cast<size_t>(LO_ElementBytes(kind));
    e = static_cast<LO_Item*>(LO_PoolAllocate(page->pool, static_cast<int32_t>(bytes)));
  } else if ((e = static_cast<LO_Item*>(malloc(sizeof(LO_Item))))) {
    try {
      page->editorMemory->records.insert(e);
    } catch (...) {
      free(e);
      e = nullptr;
    }
  }
  if (!e) {
    LO_SetError(state);
    return nullptr;
  }
  memset(e, 0, bytes);
  ++page->layoutWork;
  e->type = kind;
  e->any.editorElement = editorElement;
  e->any.editorOffset = editorOffset;
  state->keepOffset = 0;
  return e;
}
