// The undo log: recorded actions grouped into batches, a bounded number of
// batches kept for undo and the undone ones kept for redo until a new edit.
// Each action's undo function performs the inverse and records its own
// inverse, so undo and redo are the same replay. Main thread only.
#pragma once

#include <cstdint>

struct UNDO_Log;

// Performs the inverse of an action; 0, or a failure that clears the log.
using UNDO_UndoFunc = int (*)(void* data);
// Called with the data when its record is discarded (after a replay too).
using UNDO_FreeFunc = void (*)(void* data);
// Belongs to a batch: given to the batch's end and handed back when the
// batch is replayed; also called with its value for data freed unrecorded.
using UNDO_BatchFunc = void (*)(void* value);

constexpr int UNDO_OUT_OF_MEMORY = -207;

// A new empty log keeping at most `limit` batches; null when memory is short.
UNDO_Log* UNDO_New(int32_t limit);
void UNDO_Free(UNDO_Log* log);
// Discards both rings; inside an open batch the log refuses recording
// until that batch ends.
void UNDO_Clear(UNDO_Log* log);
// 0, or UNDO_OUT_OF_MEMORY (the whole log is then cleared). A broken log
// frees the data at once and answers 0.
int UNDO_Add(UNDO_Log* log, UNDO_UndoFunc undo, UNDO_FreeFunc free, void* data, UNDO_BatchFunc batchFunc,
             void* batchValue);
void UNDO_BeginBatch(UNDO_Log* log);
void UNDO_EndBatch(UNDO_Log* log, UNDO_BatchFunc batchFunc, void* batchValue);
// Replays the newest batch of the undo or the redo ring; 0, or the failure
// of an undo function (the log is then cleared).
int UNDO_Undo(UNDO_Log* log);
int UNDO_Redo(UNDO_Log* log);
bool UNDO_CanUndo(const UNDO_Log* log);
bool UNDO_CanRedo(const UNDO_Log* log);
// The value of the newest batch of the undo ring (redo: false) or the redo
// ring; null when the ring is empty.
void* UNDO_BatchValue(const UNDO_Log* log, bool redo);
// Whether a batch is being undone (its actions record into the redo ring).
bool UNDO_IsUndoing(const UNDO_Log* log);
int32_t UNDO_BatchCount(const UNDO_Log* log);
