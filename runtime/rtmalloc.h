/* Process heap: internal to the runtime.
 *
 * The runtime's allocator serves every allocation of the process. With the
 * build option CORVANIS_EXPORT_ALLOCATOR on it is exported under the C
 * library's own names (malloc, free, realloc, calloc, memalign, cfree,
 * posix_memalign, aligned_alloc, valloc, pvalloc, malloc_usable_size,
 * reallocarray); the _PR_ names below are the same functions, always
 * present, so that runtime code, tests and benchmarks can reach the heap
 * without the C library's names.
 *
 * The heap takes memory only by moving the program break. Whole pages are
 * tracked by a page directory; requests up to 2048 bytes come from chunk
 * runs with free bitmaps, in 22 classes from 32 to 2048 bytes (16-byte
 * steps to 128, then about four per doubling, sized to fill a page). Below
 * 256 bytes a run is one page; from 256 up it is 2 to 8 pages holding 10 to
 * 31 chunks, and its first chunk sits at an offset (a multiple of 64) that
 * changes from run to run, so that the chunks of many runs spread over the
 * cache sets. Power-of-two chunks therefore align to their size only below
 * 256 bytes; the aligned entry points take care of larger alignments.
 *
 * Each size class keeps its partly used runs in address order (not one
 * place early, as a literal reading of its insertion walk would), and a top
 * free run over its retention limit, made of blocks each within the limit,
 * waits up to 64 frees (or until it reaches eight times the limit) before the
 * excess goes back to the system.
 *
 * Each kernel thread keeps a small cache of free chunks per class (at most
 * 8 KB or 16 chunks of a class), shared by the user-level threads that run on
 * it: small allocations and frees that the cache serves take no lock. A
 * cached chunk counts as allocated to its page; a thread's cache goes back
 * to the heap when the thread ends. Directories the heap outgrows are kept,
 * since the caches read the directory without the lock.
 *
 * Locking. Every entry point runs its work under a small spin lock, which is
 * what keeps a stray operating-system thread (one some library started) from
 * corrupting the heap. On top of that, once PR_Init has made the monitor
 * "heap-lock", it stores into the two hooks below a routine that enters and
 * one that exits that monitor; every entry point then enters the monitor
 * before the spin lock and exits it after. While either hook is null
 * (before PR_Init) there is no monitor. Rules for the hooks:
 *   - set both; they are called only on the operating-system
 *     thread that first used the heap (in the program the main thread: the
 *     C library allocates before main); stray threads use the spin lock
 *     alone;
 *   - they must not allocate (an allocation inside the hook would re-enter
 *     the heap before the lock is held);
 *   - the monitor must be re-entrant: runtime code may hold "heap-lock"
 *     and still allocate.
 * A signal handler that can interrupt the heap must not allocate.
 */
#ifndef CORVANIS_RUNTIME_RTMALLOC_H
#define CORVANIS_RUNTIME_RTMALLOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The heap lock the thread package installs once it starts; null before.
// One definition in every program that has the thread package, whether the
// allocator is linked or not, so neither side needs to know of the other.
#ifdef __cplusplus
inline void (*_pr_heap_lock_enter)(void) = nullptr;
inline void (*_pr_heap_lock_exit)(void) = nullptr;
#else
extern void (*_pr_heap_lock_enter)(void);
extern void (*_pr_heap_lock_exit)(void);
#endif

void* _PR_Malloc(size_t size);
void _PR_Free(void* ptr);
void* _PR_Realloc(void* ptr, size_t size);
void* _PR_Calloc(size_t count, size_t size);
void* _PR_Memalign(size_t alignment, size_t size);
int _PR_PosixMemalign(void** out, size_t alignment, size_t size);
void* _PR_AlignedAlloc(size_t alignment, size_t size);
void* _PR_Valloc(size_t size);
void* _PR_Pvalloc(size_t size);
void* _PR_Reallocarray(void* ptr, size_t count, size_t size);
size_t _PR_MallocUsableSize(void* ptr);

/* Inspection, for tests and dumps. */

/* The directory word of the page holding p: 0 not the heap's, 1 free page,
 * 2 first page of a page allocation, 3 following page, anything larger the
 * address of the page's chunk record. */
uintptr_t _PR_HeapPageWord(const void* p);

typedef struct RtHeapRun {
  uintptr_t first; /* first page address */
  uintptr_t end;   /* one past the last byte */
} RtHeapRun;

/* Copies up to max free runs in address order; returns how many exist. */
size_t _PR_HeapRuns(RtHeapRun* out, size_t max);

/* The program break as the heap last set it. */
uintptr_t _PR_HeapEnd(void);

/* Per-thread caches of free chunks on (1, the default) or off (0). Off
 * gives the calling thread's cached chunks back at once and every other
 * thread's at its next refill; tests that look at where chunks land turn
 * them off. */
void _PR_HeapThreadCaches(int on);

/* Walks the whole heap checking its invariants. Returns 0 when sound,
 * otherwise -1 with a reason in why (at most len bytes, terminated). */
int _PR_HeapCheck(char* why, size_t len);

#ifdef __cplusplus
}
#endif

#endif
