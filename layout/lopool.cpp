// The element pool: per document, a chain of 16,384-byte blocks, each with a
// three-word header. Elements are never freed one by one; blocks kept from an
// earlier document are refilled from their start. Editor contexts have no
// pool: each record comes alone from the allocator and is known to the
// page's editor memory until it is freed (lostore.cpp frees them one by one
// as relayouts replace them); each text is the allocation of the element
// that shows it, and goes with it. The page's end frees what is left.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "layout/lointernal.h"

namespace {

// Every block header is a record with two words behind the three the chain
// reads: where its bytes came from, and how many blocks came before it.
struct Region;
struct BlockRecord {
  LO_PoolBlock block;  // first, so that a block is its record
  Region* region;      // null: the bytes are an allocation of their own
  int32_t ordinal;
};

// A large document's blocks come from regions of whole huge pages: one fault
// maps what took 512, and faults were most of what laying out a long
// document cost. A region's blocks are appended to the chain together and
// the region is done with when the last of them is freed.
constexpr size_t kRegionBytes = size_t{2} << 20;
constexpr int32_t kRegionBlocks = static_cast<int32_t>(kRegionBytes / kPoolBlockBytes);
// Blocks a document takes from the heap before regions: a small page never
// takes a region, a region at most adds a quarter to what a document holds, and
// pages of a few megabytes laid out one after another keep refilling the
// heap's warm pages (fresh huge pages cost their clearing each time).
constexpr int32_t kHeapBlocks = 512;

struct Region {
  char* base;
  int32_t live;
  BlockRecord records[kRegionBlocks];
};

// The regions of freed documents (up to 64 MiB) wait for the next
// document's blocks: their pages are mapped already, while a fresh huge page
// is cleared first and, on a loaded machine, made quoting a 10 MB message
// take up to three times as long. Slots, not a list, so that taking
// and giving back are one atomic step each on any thread. A kept region's
// pages are marked free: the system may still take them when short of
// memory (the next fault then clears a fresh one).
constexpr int kKeptRegions = 32;
std::atomic<Region*> gKept[kKeptRegions];

Region* TakeKeptRegion() {
  for (auto& slot : gKept)
    if (slot.load(std::memory_order_relaxed))
      if (Region* r = slot.exchange(nullptr, std::memory_order_acquire)) return r;
  return nullptr;
}

bool KeepRegion(Region* r) {
  madvise(r->base, kRegionBytes, MADV_FREE);
  for (auto& slot : gKept) {
    Region* none = nullptr;
    if (!slot.load(std::memory_order_relaxed) &&
        slot.compare_exchange_strong(none, r, std::memory_order_release, std::memory_order_relaxed))
      return true;
  }
  return false;
}

Region* MapRegion() {
  // Twice the size, so that an aligned region lies within it.
  void* got = mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  char* raw = static_cast<char*>(got);
  char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kRegionBytes - 1) & ~(kRegionBytes - 1));
  if (base > raw) munmap(raw, static_cast<size_t>(base - raw));
  if (base + kRegionBytes < raw + 2 * kRegionBytes)
    munmap(base + kRegionBytes, static_cast<size_t>(raw + 2 * kRegionBytes - (base + kRegionBytes)));
  Region* r = static_cast<Region*>(malloc(sizeof(Region)));
  if (!r) {
    munmap(base, kRegionBytes);
    return nullptr;
  }
  madvise(base, kRegionBytes, MADV_HUGEPAGE);  // a hint: small pages still work
  r->base = base;
  return r;
}

LO_PoolBlock* RegionBlocks(int32_t ordinal) {
  Region* r = TakeKeptRegion();
  if (!r && !(r = MapRegion())) return nullptr;
  char* base = r->base;
  r->live = kRegionBlocks;
  for (int32_t i = 0; i < kRegionBlocks; ++i) {
    BlockRecord& rec = r->records[i];
    rec.block.next = i + 1 < kRegionBlocks ? &r->records[i + 1].block : nullptr;
    rec.block.fill = base + static_cast<size_t>(i) * kPoolBlockBytes;
    rec.block.end = rec.block.fill + kPoolBlockBytes;
    rec.region = r;
    rec.ordinal = ordinal + i;
  }
  return &r->records[0].block;
}

// A block's bytes are an allocation of their own, whole pages with nothing
// past them: behind the header they took a fifth page for its last few
// bytes, a fault more for every four pages of a long document.
LO_PoolBlock* NewBlock(int32_t ordinal) {
  if (ordinal >= kHeapBlocks)
    if (LO_PoolBlock* b = RegionBlocks(ordinal)) return b;
  BlockRecord* rec = static_cast<BlockRecord*>(malloc(sizeof(BlockRecord)));
  char* bytes = rec ? static_cast<char*>(malloc(kPoolBlockBytes)) : nullptr;
  if (!bytes) {
    free(rec);
    return nullptr;
  }
  rec->block.next = nullptr;
  rec->block.fill = bytes;
  rec->block.end = bytes + kPoolBlockBytes;
  rec->region = nullptr;
  rec->ordinal = ordinal;
  return &rec->block;
}

BlockRecord* RecordOf(LO_PoolBlock* b) { return reinterpret_cast<BlockRecord*>(b); }

char* BlockStart(const LO_PoolBlock* b) { return b->end - kPoolBlockBytes; }

void FreeBlock(LO_PoolBlock* b) {
  BlockRecord* rec = RecordOf(b);
  if (Region* r = rec->region) {
    if (--r->live == 0 && !KeepRegion(r)) {
      munmap(r->base, kRegionBytes);
      free(r);
    }
    return;
  }
  free(BlockStart(b));
  free(rec);
}

}  // namespace

namespace {

// The editor memory's records: a set of pointers in one array, probed in
// line. A page holds a record for every element it shows, and a node per
// record was most of what freeing a large page cost.
class RecordSet {
 public:
  size_t size() const { return size_; }
  bool count(LO_Item* e) const {
    if (slots_.empty()) return false;
    for (size_t i = Home(e);; i = (i + 1) & Mask()) {
      if (slots_[i] == e) return true;
      if (!slots_[i]) return false;
    }
  }
  // A record already held stays held once. Throws std::bad_alloc when the
  // array cannot grow.
  void insert(LO_Item* e) {
    if ((size_ + dead_ + 1) * 2 > slots_.size()) Grow();
    size_t free = SIZE_MAX, i = Home(e);
    for (; slots_[i]; i = (i + 1) & Mask()) {
      if (slots_[i] == e) return;
      if (slots_[i] == Dead() && free == SIZE_MAX) free = i;
    }
    if (free != SIZE_MAX) {
      i = free;
      --dead_;
    }
    slots_[i] = e;
    ++size_;
  }
  void erase(LO_Item* e) {
    if (slots_.empty()) return;
    for (size_t i = Home(e); slots_[i]; i = (i + 1) & Mask())
      if (slots_[i] == e) {
        slots_[i] = Dead();
        --size_;
        ++dead_;
        return;
      }
  }
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (LO_Item* e : slots_)
      if (e && e != Dead()) visit(e);
  }
  // ForEach for visits that read each record and the text it owns: the
  // array's order is the hash's, so every record and text would be a cache
  // miss; both are fetched a few slots ahead of their visit.
  template <typename Visit>
  void ForEachFetchingAhead(Visit visit) const {
    constexpr size_t kRecordAhead = 16, kTextAhead = 8;
    const size_t n = slots_.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kRecordAhead < n) {
        if (LO_Item* f = Live(i + kRecordAhead)) {
          __builtin_prefetch(f);
          __builtin_prefetch(&f->text.text);
        }
      }
      if (i + kTextAhead < n) {
        if (LO_Item* f = Live(i + kTextAhead); f && f->type == LO_TEXT && f->text.text)
          __builtin_prefetch(f->text.text);
      }
      if (LO_Item* e = Live(i)) visit(e);
    }
  }

 private:
  static LO_Item* Dead() { return reinterpret_cast<LO_Item*>(uintptr_t{1}); }
  LO_Item* Live(size_t i) const { return slots_[i] && slots_[i] != Dead() ? slots_[i] : nullptr; }
  size_t Mask() const { return slots_.size() - 1; }
  size_t Home(LO_Item* e) const {
    uint64_t h = reinterpret_cast<uintptr_t>(e) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & Mask();
  }
  void Grow() {
    size_t want = slots_.empty() ? 64 : slots_.size();
    while ((size_ + 1) * 2 > want) want *= 2;
    if (size_ * 4 > want) want *= 2;  // room to fill before the next growth
    std::vector<LO_Item*> old(want, nullptr);
    old.swap(slots_);
    dead_ = 0;
    size_ = 0;
    for (LO_Item* e : old)
      if (e && e != Dead()) {
        size_t i = Home(e);
        while (slots_[i]) i = (i + 1) & Mask();
        slots_[i] = e;
        ++size_;
      }
  }
  std::vector<LO_Item*> slots_;
  size_t size_ = 0;
  size_t dead_ = 0;
};

}  // namespace

struct LO_EditorMemory {
  RecordSet records;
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
  memory->records.ForEachFetchingAhead([](LO_Item* e) {
    if (gEditorUnlink) gEditorUnlink(e);
    FreeOwnedTexts(e);
    free(e);
  });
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
  if (page && page->editorMemory) {
    out.reserve(page->editorMemory->records.size());
    page->editorMemory->records.ForEach([&out](LO_Item* e) { out.push_back(e); });
  }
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
  pool->first = pool->current = NewBlock(0);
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
      b->next = NewBlock(RecordOf(b)->ordinal + 1);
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

void LO_TrimElementPool(LO_ElementPool* pool) {
  if (!pool || !pool->current) return;
  for (LO_PoolBlock* b = pool->current->next; b;) {
    LO_PoolBlock* next = b->next;
    FreeBlock(b);
    b = next;
  }
  pool->current->next = nullptr;
}

int64_t LO_FreeElementPool(LO_ElementPool* pool) {
  if (!pool) return 0;
  int64_t bytes = 0;
  for (LO_PoolBlock* b = pool->first; b;) {
    LO_PoolBlock* next = b->next;
    bytes += static_cast<int64_t>(sizeof(LO_PoolBlock) + kPoolBlockBytes);
    FreeBlock(b);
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
