// The memory budget (see neomemory.h).
#include "objdb/neomemory.h"

#include <cstdlib>
#include <new>

#include "objdb/neofail.h"

namespace {
NeoMemoryState gMemory;
std::new_handler gOuterNewHandler = nullptr;
bool gNewHandlerInstalled = false;
NeoPurgeHook gPurgeHook = nullptr;
}  // namespace

NeoMemoryState& NeoMemory() { return gMemory; }

void NeoSetMemoryBudget(int32_t bytes) { gMemory.budget = bytes; }

NeoPurgeHook NeoSetPurgeHook(NeoPurgeHook hook) {
  NeoPurgeHook previous = gPurgeHook;
  gPurgeHook = hook;
  return previous;
}

bool NeoPurgeMemory(int32_t bytes) { return gPurgeHook && gPurgeHook(bytes); }

void* NeoBudgetedAlloc(std::size_t size) {
  if (gMemory.budget == 0) gMemory.budget = 1048576;
  int16_t futile = 0;
  const int32_t want = static_cast<int32_t>(size);
  void* block = nullptr;
  for (;;) {
    if (static_cast<int64_t>(gMemory.inUse) + want <= gMemory.budget) {
      block = std::malloc(size ? size : 1);
      if (block) break;
    }
    gMemory.inUseBeforePurge = gMemory.inUse;
    gMemory.futilePurges = futile;
    NeoPurgeMemory(gMemory.inUse + want - gMemory.budget);
    if (gMemory.inUse == gMemory.inUseBeforePurge) ++futile;
    if (futile > 4) {
      gMemory.budget += 102400;
      // Once the budget is no obstacle, only the system allocator is; give
      // it one more try and then report the shortage.
      if (static_cast<int64_t>(gMemory.inUse) + want <= gMemory.budget) {
        block = std::malloc(size ? size : 1);
        if (block) break;
        if (futile > 9) {
          NeoFailNil(nullptr);
          return nullptr;
        }
      }
    }
  }
  gMemory.inUse += want;
  return block;
}

void NeoBudgetedFree(void* p, std::size_t size) {
  if (!p) return;
  gMemory.inUse -= static_cast<int32_t>(size);
  std::free(p);
}

void NeoAccountMemory(int32_t bytes) {
  if (gMemory.budget == 0) gMemory.budget = 1048576;
  int16_t futile = 0;
  while (static_cast<int64_t>(gMemory.inUse) + bytes > gMemory.budget) {
    gMemory.inUseBeforePurge = gMemory.inUse;
    gMemory.futilePurges = futile;
    NeoPurgeMemory(gMemory.inUse + bytes - gMemory.budget);
    if (gMemory.inUse == gMemory.inUseBeforePurge) ++futile;
    if (futile > 4) gMemory.budget += 102400;
  }
  gMemory.inUse += bytes;
}

void NeoNewHandler() {
  for (int i = 0; i < 5; ++i) {
    NeoPurgeMemory(1);
    if (gMemory.inUse != gMemory.inUseBeforePurge) return;
  }
  if (gOuterNewHandler) {
    gOuterNewHandler();
    return;
  }
  // No frame to take failure 12: end the allocation as the language does.
  if (!NeoTopFailFrame()) throw std::bad_alloc();
  NeoRaiseFailure(kNeoNoMemory, nullptr);
}

void NeoInstallNewHandler() {
  if (gNewHandlerInstalled) return;
  gOuterNewHandler = std::set_new_handler(NeoNewHandler);
  gNewHandlerInstalled = true;
}

void* CNeoObject::operator new(std::size_t size) { return NeoBudgetedAlloc(size); }

void CNeoObject::operator delete(void* p, std::size_t size) { NeoBudgetedFree(p, size); }
