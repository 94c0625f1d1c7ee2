// The collected heap: a conservative tracing heap beside the allocator, for
// clients (the hosted Java machine) that register object kinds as types.
// Every thread's registers and stack are scanned as roots; types scan their
// own bodies precisely; finalizers run on the "finalizer" thread; weak
// references to dead blocks are cleared. All state is under "gc-lock".
//
// Stacks are scanned conservatively: a stale word left in a live frame can
// keep a dead block for another collection.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Block header bits (one 32-bit word in front of every block).
enum {
  GC_MARK = 0x1,            // reached while tracing
  GC_FINAL = 0x2,           // finalization pending
  GC_SIZE_MASK = 0x3FFFFC,  // block size, header included
  GC_FLAGS_SHIFT = 22,      // two client bits
  GC_TYPE_SHIFT = 24,
  GC_FREE_TYPE = 255,  // free item, fragment or filler
  GC_MAX_SEGMENTS = 400,
  GC_LIST_COUNT = 59,
  GC_TYPE_COUNT = 256,
  GC_ALIGN_8 = 0x2  // PR_GcAlloc flag: 8-byte body alignment
};

typedef void (*GCScanFn)(void* body);
typedef void (*GCFinalizeFn)(void* body);
typedef void (*GCDumpFn)(FILE* file, void* body, int detailed, int reserved);
typedef void (*GCSummarizeFn)(void* body, void* argument);
typedef void (*GCFreeFn)(void* body);
// Byte offset in the body of the word that holds the weak reference.
typedef size_t (*GCWeakOffsetFn)(void* body);

// The descriptor a client registers, in this order.
typedef struct GCType {
  GCScanFn scan;
  GCFinalizeFn finalize;
  GCDumpFn dump;
  GCSummarizeFn summarize;
  GCFreeFn free;
  GCWeakOffsetFn weakOffset;
  int32_t kind;  // the character shown in dumps
  int32_t spare;
} GCType;

enum { GC_TYPE_IN_USE = 1, GC_TYPE_FINALIZER = 2, GC_TYPE_WEAK = 4 };

typedef void (*GCTraceRange)(void** base, int32_t count);
typedef void (*GCTracePointer)(void* pointer);
typedef void (*GCRootFinder)(void* argument);
typedef void (*GCHook)(void* argument);
typedef int (*GCFindRoutine)(uint32_t* header, void* argument);

typedef struct GCInfo {
  GCTraceRange processRootBlock;
  GCTracePointer processRootPointer;
  // The pair the root dump swaps in while it walks the roots.
  GCTraceRange liveBlock;
  GCTracePointer livePointer;
  size_t freeBytes;
  size_t busyBytes;
  size_t allocBytes;  // total heap bytes
  size_t maxHeapBytes;
  size_t segmentSize;
  int32_t segmentCount;
  int32_t bigSegmentCount;
  int32_t collections;
  int32_t logFlags;
} GCInfo;

int PR_GcInit(int32_t logFlags, size_t initialHeap, size_t segmentSize);
GCInfo* PR_GcInfo(void);
int PR_GcRegisterType(const GCType* type);
int PR_GcRegisterRoots(GCRootFinder routine, const char* name, void* argument);
void PR_GcSetBeforeHook(GCHook routine, void* argument);
GCHook PR_GcGetBeforeHook(void** argument);
void PR_GcSetAfterHook(GCHook routine, void* argument);
GCHook PR_GcGetAfterHook(void** argument);
void PR_GcSetSummaryHook(GCHook routine, void* argument);
void PR_GcEnable(int flag);

void* PR_GcAlloc(size_t bytes, int type, int flags);
void* PR_GcAllocPlain(size_t bytes, int type);
void PR_GcCollect(void);
void PR_GcCollectAndFinalize(void);
int PR_GcWaitFinalized(void);

int PR_GcGetFlags(const void* address);
int PR_GcSetFlags(const void* address, int flags);
int PR_GcFindObject(const void* address, GCFindRoutine routine, void* argument);
int PR_GcFindObjects(void** base, int32_t count, GCFindRoutine routine, void* argument);

void PR_GcDumpHeap(FILE* file, int detailed);
void PR_GcDumpRoots(FILE* file, int detailed);
void PR_GcDumpSummary(FILE* file, int detailed);
void PR_GcDumpToFile(int detailed);
void PR_GcSummaryToFile(void);
void PR_GcNativeHeapDump(void);

#ifdef __cplusplus
}
#endif
