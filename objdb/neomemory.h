// The kit's memory budget: every kit object is allocated through it, and
// when the budget is full the allocation asks the purge hook to free memory
// (the database registers one that purges the current database), giving the
// budget more room after repeated futile purges. Main-thread state without
// locks.
#pragma once

#include <cstddef>
#include <cstdint>

struct NeoMemoryState {
  int32_t inUse = 0;
  int32_t budget = 1048576;
  int32_t inUseBeforePurge = 0;
  int16_t futilePurges = 0;
};
NeoMemoryState& NeoMemory();
void NeoSetMemoryBudget(int32_t bytes);
// Frees about `bytes` of kit memory; false when nothing could be asked to.
using NeoPurgeHook = bool (*)(int32_t bytes);
// Sets the hook purges go to (null: none) and returns the previous one.
NeoPurgeHook NeoSetPurgeHook(NeoPurgeHook hook);
// Asks the purge hook to free bytes; false when there is no hook.
bool NeoPurgeMemory(int32_t bytes);
// Budgeted allocation of size bytes (the loop of CNeoObject::operator new).
void* NeoBudgetedAlloc(std::size_t size);
void NeoBudgetedFree(void* p, std::size_t size);
// Counts bytes held elsewhere (blob bytes) against the budget, purging first.
void NeoAccountMemory(int32_t bytes);
void NeoNewHandler();
void NeoInstallNewHandler();

// Base of every object of the kit: allocated through the budget.
class CNeoObject {
 public:
  virtual ~CNeoObject() = default;
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);
};
