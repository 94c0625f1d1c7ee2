// The undo log. Each ring is a doubly linked circular list whose head is the
// newest record; a batch is its action records followed (newer) by one
// batch-end record. Records come from a fixed-size block pool.
//
// Invariants: outside a replay every batch of the undo ring ends in a
// batch-end record; the batch count is the number of batch ends in the undo
// ring; a broken log records nothing until its outermost batch ends.
#include "history/undo.h"

#include <new>

#include "runtime/xp_pool.h"

namespace {

struct Record {
  int kind;  // 1 action, 0 batch end
  Record* next;
  Record* previous;
  void* data;
  UNDO_UndoFunc undo;
  UNDO_FreeFunc free;
  UNDO_BatchFunc batchFunc;
  void* batchValue;
};

// A ring's newest record, with next pointing to older ones.
struct Ring {
  Record* newest = nullptr;
  bool Empty() const { return !newest; }
  Record* Oldest() const { return newest ? newest->previous : nullptr; }
  void Push(Record* r) {
    if (!newest) {
      r->next = r->previous = r;
    } else {
      r->next = newest;
      r->previous = newest->previous;
      newest->previous->next = r;
      newest->previous = r;
    }
    newest = r;
  }
  void Unlink(Record* r) {
    if (r->next == r) {
      newest = nullptr;
    } else {
      r->previous->next = r->next;
      r->next->previous = r->previous;
      if (newest == r) newest = r->next;
    }
    r->next = r->previous = nullptr;
  }
};

}  // namespace

struct UNDO_Log {
  Ring undo;
  Ring redo;
  bool undoing = false;
  bool redoing = false;
  bool batchHasActions = false;
  int32_t batchCount = 0;
  XPBlockPool pool;
  int32_t depth = 0;
  bool broken = false;
  int32_t limit = 10;
};

namespace {

void Discard(UNDO_Log* log, Ring& ring, Record* r) {
  ring.Unlink(r);
  if (r->kind == 1 && r->free) r->free(r->data);
  XP_BlockPoolFree(&log->pool, r);
}

void Empty(UNDO_Log* log, Ring& ring) {
  // Oldest first, so a record's data goes before the data of later ones
  // that may build on it.
  while (!ring.Empty()) Discard(log, ring, ring.Oldest());
}

// Drops the oldest batch of the undo ring, up to and including its end.
void DropOldestBatch(UNDO_Log* log) {
  while (Record* r = log->undo.Oldest()) {
    bool end = r->kind == 0;
    Discard(log, log->undo, r);
    if (end) break;
  }
  log->batchCount--;
}

int Replay(UNDO_Log* log, Ring& from) {
  UNDO_BeginBatch(log);
  Record* end = from.newest;
  UNDO_BatchFunc func = end->kind == 0 ? end->batchFunc : nullptr;
  void* value = end->kind == 0 ? end->batchValue : nullptr;
  if (end->kind == 0) Discard(log, from, end);
  int status = 0;
  while (Record* r = from.newest) {
    if (r->kind == 0) break;
    from.Unlink(r);
    status = r->undo ? r->undo(r->data) : 0;
    if (r->free) r->free(r->data);
    XP_BlockPoolFree(&log->pool, r);
    if (status != 0) break;
  }
  if (status != 0) UNDO_Clear(log);
  UNDO_EndBatch(log, func, value);
  return status;
}

}  // namespace

UNDO_Log* UNDO_New(int32_t limit) {
  auto* log = new (std::nothrow) UNDO_Log;
  if (!log) return nullptr;
  log->limit = limit > 0 ? limit : 1;
  XP_BlockPoolInit(&log->pool, sizeof(Record));
  return log;
}

void UNDO_Free(UNDO_Log* log) {
  if (!log) return;
  Empty(log, log->undo);
  Empty(log, log->redo);
  XP_BlockPoolReleaseAll(&log->pool);
  delete log;
}

void UNDO_Clear(UNDO_Log* log) {
  if (!log) return;
  Empty(log, log->undo);
  Empty(log, log->redo);
  log->batchCount = 0;
  log->batchHasActions = false;
  if (log->depth > 0) log->broken = true;
}

int UNDO_Add(UNDO_Log* log, UNDO_UndoFunc undo, UNDO_FreeFunc free, void* data, UNDO_BatchFunc batchFunc,
             void* batchValue) {
  if (!log) return 0;
  if (log->broken) {
    if (free) free(data);
    if (batchFunc) batchFunc(batchValue);
    return 0;
  }
  auto* r = static_cast<Record*>(XP_BlockPoolAllocZero(&log->pool));
  if (!r) {
    UNDO_Clear(log);
    if (free) free(data);
    if (batchFunc) batchFunc(batchValue);
    return UNDO_OUT_OF_MEMORY;
  }
  r->kind = 1;
  r->data = data;
  r->undo = undo;
  r->free = free;
  bool own = log->depth == 0;
  if (own) UNDO_BeginBatch(log);
  (log->undoing ? log->redo : log->undo).Push(r);
  log->batchHasActions = true;
  if (own) UNDO_EndBatch(log, batchFunc, batchValue);
  return 0;
}

void UNDO_BeginBatch(UNDO_Log* log) {
  if (!log) return;
  if (log->depth++ == 0 || log->undoing || log->redoing) log->batchHasActions = false;
}

void UNDO_EndBatch(UNDO_Log* log, UNDO_BatchFunc batchFunc, void* batchValue) {
  if (!log || log->depth == 0) return;
  if (--log->depth > 0) return;
  if (log->broken) {
    log->broken = false;
    UNDO_Clear(log);
    return;
  }
  bool acted = log->batchHasActions;
  log->batchHasActions = false;
  // A new edit makes redo impossible.
  if (!log->undoing && acted) Empty(log, log->redo);
  Ring& ring = log->undoing ? log->redo : log->undo;
  if (ring.Empty() || ring.newest->kind == 0) return;
  auto* end = static_cast<Record*>(XP_BlockPoolAllocZero(&log->pool));
  if (!end) {
    UNDO_Clear(log);
    return;
  }
  end->kind = 0;
  end->batchFunc = batchFunc;
  end->batchValue = batchValue;
  ring.Push(end);
  if (!log->undoing && ++log->batchCount > log->limit) DropOldestBatch(log);
}

int UNDO_Undo(UNDO_Log* log) {
  if (!log || log->undo.Empty()) return 0;
  log->undoing = true;
  int status = Replay(log, log->undo);
  log->undoing = false;
  if (log->batchCount > 0) log->batchCount--;
  return status;
}

int UNDO_Redo(UNDO_Log* log) {
  if (!log || log->redo.Empty()) return 0;
  // Detached while it runs, so the replay's own end of batch cannot empty
  // the ring it is taken from.
  Ring detached = log->redo;
  log->redo = Ring{};
  log->redoing = true;
  int status = Replay(log, detached);
  log->redoing = false;
  if (status != 0) {
    Empty(log, detached);
  } else {
    Empty(log, log->redo);
    log->redo = detached;
  }
  return status;
}

bool UNDO_CanUndo(const UNDO_Log* log) { return log && !log->undo.Empty(); }
bool UNDO_CanRedo(const UNDO_Log* log) { return log && !log->redo.Empty(); }

void* UNDO_BatchValue(const UNDO_Log* log, bool redo) {
  if (!log) return nullptr;
  const Ring& ring = redo ? log->redo : log->undo;
  return ring.newest && ring.newest->kind == 0 ? ring.newest->batchValue : nullptr;
}

bool UNDO_IsUndoing(const UNDO_Log* log) { return log && log->undoing; }
int32_t UNDO_BatchCount(const UNDO_Log* log) { return log ? log->batchCount : 0; }
