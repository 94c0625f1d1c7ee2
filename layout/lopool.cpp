// The element pool: per document, a chain of 16,384-byte blocks behind a
// three-word header. Elements are never freed one by one; blocks kept from an
// earlier document are refilled from their start.
#include <cstdlib>
#include <cstring>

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

LO_Item* LO_AllocElement(ViewContext*, LO_DocState* state, int16_t kind, void* editorElement, int32_t editorOffset) {
  LO_PageState* page = state ? state->page : nullptr;
  if (!page || !page->pool) {
    if (state) LO_SetError(state);
    return nullptr;
  }
  LO_Item* e = static_cast<LO_Item*>(LO_PoolAllocate(page->pool, static_cast<int32_t>(sizeof(LO_Item))));
  if (!e) {
    LO_SetError(state);
    return nullptr;
  }
  memset(e, 0, sizeof(LO_Item));
  e->type = kind;
  e->any.editorElement = editorElement;
  e->any.editorOffset = editorOffset;
  state->keepOffset = 0;
  return e;
}
