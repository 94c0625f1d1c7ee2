// The collected heap. Owns its segments (regular ones from PR_SegmentAlloc,
// big ones holding a single block from malloc), the start bitmaps, the free
// lists, the type table, the root finders and the finalizer thread.
//
// Invariants:
// - every block, free item, fragment and filler starts with a 32-bit header
//   and has its start bit set; walking a segment header by header from its
//   base ends exactly at its limit;
// - a free item is a type-255 header of at least 12 bytes followed by its
//   next-item pointer; everything after its first 12 bytes is zero, so a
//   fresh block needs only its first two body words cleared;
// - all of it changes only under "gc-lock"; a collection also holds
//   "single-lock", so no other thread runs while it traces and sweeps.
// Words of stacks and registers are scanned as 8-byte words; a candidate is
// rounded down to 4 and moved back to its block's start bit.
#include "runtime/rtgc.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/rtdump.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace {

// This is a four-byte header plus an eight-byte next pointer, the least a listed free item needs.
// Smaller leftovers of 4 or 8 bytes still get a header, but never go on a list or count in
// info.freeBytes.
constexpr uint32_t kMinItem = 12;
constexpr uint32_t kMaxBlock = GC_SIZE_MASK;
constexpr size_t kBigThreshold = 16 * 1024;
constexpr size_t kBigCollectBytes = 0xFFFFF;
constexpr size_t kDefaultSegment = 0x40000;

// The record is malloc memory kept apart from the blocks. A regular segment is carved up through
// the free lists; a big one holds a single block, after a 4-byte filler when alignment asks for
// it, and leaves the table once that block dies.
struct Segment {
  char* base;
  char* limit;
  uint32_t* bits;  // one per 4-byte word
  bool big;
  size_t mapped;  // bytes from PR_SegmentAlloc (0 for big segments)
  Segment* nextDeferred;
};

// Nodes live in malloc memory, which the collector does not scan, so a node by itself does not
// keep its block alive. Only the nodes that a root finder walks do that.
struct Node {  // finalizable, final-queue and weak nodes
  Node* next;
  uint32_t* header;
};

struct RootFinder {
  RootFinder* next;
  GCRootFinder routine;
  const char* name;
  void* argument;
};

struct TypeRecord {
  GCType d;
  uint32_t flags;
};

// The trace stack is a chain of these chunks, so a long linked structure costs heap chunks and not
// machine stack depth. PushTrace compares the count with 100, so that test and the array size must
// change together.
struct TraceBlock {
  TraceBlock* next;
  int count;
  uint32_t* entries[100];
};

// The lists, table and counters below are shared by every allocating thread, and the functions
// named with Locked expect their caller to hold this monitor already.
RtMonitor* gcLock;
bool initialised;
bool enabled;
GCInfo info;
Segment* segments[GC_MAX_SEGMENTS];  // sorted by base
int segmentCount;
uintptr_t lowest = UINTPTR_MAX, highest;
Segment* memo;
uint32_t* freeLists[GC_LIST_COUNT];
// These bound the classes that may hold items, so a search can skip empty lists. The starting
// pair, low above high, means all lists are empty and makes the search loop run zero times.
int lowClass = GC_LIST_COUNT, highClass = -1;
TypeRecord types[GC_TYPE_COUNT];
RootFinder* rootFinders;
Node* finalizable;
Node* finalQueue;
Node* weakList;
Node* weakFree;
Segment* deferredSegments;
bool deferred;
size_t bigCounter;
GCHook beforeHook, afterHook, summaryHook;
void* beforeArg;
void* afterArg;
void* summaryArg;
RtThread* finalizer;
TraceBlock* traceTop;
TraceBlock* traceSpare;
// Register, private-data and queue scans call through these two pointers. They normally mark;
// PR_GcDumpRoots points them at its listing routines for the length of a dump and then puts the
// marking ones back.
GCTraceRange traceRange;
GCTracePointer tracePointer;

inline uint32_t SizeOf(uint32_t h) { return h & GC_SIZE_MASK; }
inline int TypeOf(uint32_t h) { return static_cast<int>(h >> GC_TYPE_SHIFT); }
// Only type and size go in, so a rebuilt header starts with its mark, final and user flag bits
// clear.
inline uint32_t MakeHeader(int type, uint32_t size) {
  return (static_cast<uint32_t>(type) << GC_TYPE_SHIFT) | (size & GC_SIZE_MASK);
}
inline void* BodyOf(uint32_t* h) { return h + 1; }

// The pointer sits right after a 4-byte header and so may not be 8-byte aligned; memcpy makes the
// unaligned access legal.
uint32_t* NextItem(uint32_t* item) {
  uint32_t* n;
  memcpy(&n, item + 1, sizeof n);
  return n;
}
void SetNextItem(uint32_t* item, uint32_t* n) { memcpy(item + 1, &n, sizeof n); }

// Below 128 bytes each class holds one exact size: 12 gives 3 and 124 gives 31. From 128 up a
// class covers a doubling: 128 to 255 gives 32, 300 gives 33, 1024 gives 35. The last class takes
// everything larger, so items in the upper classes can still be too small for a request.
int ClassOf(uint32_t size) {
  if (size < 128) return static_cast<int>(size / 4);
  int c = 32;
  for (uint32_t s = size / 128; s > 1; s >>= 1) c++;
  return c < GC_LIST_COUNT ? c : GC_LIST_COUNT - 1;
}

size_t WordIndex(const Segment* s, const void* p) {
  return static_cast<size_t>(static_cast<const char*>(p) - s->base) / 4;
}
void SetStart(Segment* s, const void* p) {
  size_t i = WordIndex(s, p);
  s->bits[i / 32] |= 1u << (i % 32);
}
void ClearStart(Segment* s, const void* p) {
  size_t i = WordIndex(s, p);
  s->bits[i / 32] &= ~(1u << (i % 32));
}

// The nearest start bit at or before the word; null when there is none.
uint32_t* StartAtOrBefore(const Segment* s, const void* p) {
  // The mask drops start bits that lie after the word. For word 37, w is 1 and the shift is 26,
  // which leaves 0x3F, bits 0 to 5. If bit 4 is the highest one set there, clz is 27 and idx is 32
  // + 31 - 27 = 36.
  size_t i = WordIndex(s, p);
  size_t w = i / 32;
  uint32_t bits = s->bits[w] & (0xFFFFFFFFu >> (31 - i % 32));
  for (;;) {
    if (bits) {
      size_t idx = w * 32 + 31 - static_cast<size_t>(__builtin_clz(bits));
      return reinterpret_cast<uint32_t*>(s->base + idx * 4);
    }
    if (w == 0) return nullptr;
    bits = s->bits[--w];
  }
}

// The overall bounds reject most non-pointers cheaply, then the last segment found is tried, then
// a binary search runs. The search relies on the table being sorted by base with no overlaps.
// Limits are exclusive.
Segment* FindSegment(uintptr_t p) {
  if (p < lowest || p >= highest) return nullptr;
  if (memo && p >= reinterpret_cast<uintptr_t>(memo->base) && p < reinterpret_cast<uintptr_t>(memo->limit)) return memo;
  int lo = 0, hi = segmentCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    Segment* s = segments[mid];
    if (p < reinterpret_cast<uintptr_t>(s->base)) {
      hi = mid - 1;
    } else if (p >= reinterpret_cast<uintptr_t>(s->limit)) {
      lo = mid + 1;
    } else {
      memo = s;
      return s;
    }
  }
  return nullptr;
}

void RecomputeBounds() {
  lowest = UINTPTR_MAX;
  highest = 0;
  for (int i = 0; i < segmentCount; i++) {
    lowest = std::min(lowest, reinterpret_cast<uintptr_t>(segments[i]->base));
    highest = std::max(highest, reinterpret_cast<uintptr_t>(segments[i]->limit));
  }
}

// The caller must have written the item's header first, since the class comes from its size. The
// low and high bounds are widened here, otherwise a search could pass over the new item.
void PushItem(uint32_t* item) {
  int c = ClassOf(SizeOf(*item));
  SetNextItem(item, freeLists[c]);
  freeLists[c] = item;
  lowClass = std::min(lowClass, c);
  highClass = std::max(highClass, c);
}

// Turns [p, p+size) into free items (or a fragment) on the lists, zeroing
// what the invariant wants zero.
void MakeFree(Segment* s, char* p, size_t size) {
  // Sizes beyond what one header can express are cut into several adjacent items, each with its
  // own header and start bit, so the area can still be walked header by header.
  while (size > 0) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(size, kMaxBlock & ~3u));
    // Never leave a tail too small for its own header and item.
    if (size - piece > 0 && size - piece < kMinItem) piece -= kMinItem;
    uint32_t* h = reinterpret_cast<uint32_t*>(p);
    *h = MakeHeader(GC_FREE_TYPE, piece);
    SetStart(s, h);
    if (piece >= kMinItem) {
      // The first 12 bytes are left alone because the header is already written and PushItem fills
      // in the next pointer. Old block contents after that must be wiped here, as allocation will
      // not clear them.
      memset(p + kMinItem, 0, piece - kMinItem);
      PushItem(h);
      info.freeBytes += piece;
    } else {
      memset(p + 4, 0, piece - 4);
    }
    p += piece;
    size -= piece;
  }
}

bool InsertSegment(Segment* s) {
  if (segmentCount >= GC_MAX_SEGMENTS) return false;
  // Larger bases shift up one slot to make room, which keeps the order that FindSegment's binary
  // search needs.
  int i = segmentCount;
  while (i > 0 && segments[i - 1]->base > s->base) {
    segments[i] = segments[i - 1];
    i--;
  }
  segments[i] = s;
  segmentCount++;
  RecomputeBounds();
  info.segmentCount = segmentCount;
  return true;
}

void RemoveSegment(Segment* s) {
  int i = 0;
  while (i < segmentCount && segments[i] != s) i++;
  if (i == segmentCount) return;
  for (; i + 1 < segmentCount; i++) segments[i] = segments[i + 1];
  segmentCount--;
  // The record will be freed later, so a remembered pointer to it must go now or FindSegment would
  // read freed memory.
  if (memo == s) memo = nullptr;
  RecomputeBounds();
  info.segmentCount = segmentCount;
}

Segment* NewSegmentRecord(char* base, size_t size) {
  Segment* s = static_cast<Segment*>(calloc(1, sizeof(Segment)));
  if (!s) return nullptr;
  // One bit stands for each 4-byte word, rounded up, with a spare word at the end. For 0x40000
  // bytes that is 65536 bits, so 2048 + 1 = 2049 bitmap words.
  s->bits = static_cast<uint32_t*>(calloc((size / 4 + 31) / 32 + 1, sizeof(uint32_t)));
  if (!s->bits) {
    free(s);
    return nullptr;
  }
  s->base = base;
  s->limit = base + size;
  return s;
}

// Needs gcLock. On failure nothing is left behind: whichever of the mapping, record and bitmap
// were obtained are given back, and the counters are touched only after the table insert has
// succeeded.
bool AddRegularSegment(size_t size) {
  if (segmentCount >= GC_MAX_SEGMENTS) return false;
  size_t page = static_cast<size_t>(getpagesize());
  // Rounds up to whole pages, which works because a page size is a power of two. With 4096-byte
  // pages 0x40001 becomes 0x41000.
  size = (size + page - 1) & ~(page - 1);
  char* base = static_cast<char*>(PR_SegmentAlloc(size));
  if (!base) return false;
  memset(base, 0, size);
  Segment* s = NewSegmentRecord(base, size);
  if (!s) {
    PR_SegmentFree(base, size);
    return false;
  }
  s->mapped = size;
  if (!InsertSegment(s)) {
    free(s->bits);
    free(s);
    PR_SegmentFree(base, size);
    return false;
  }
  info.allocBytes += size;
  MakeFree(s, base, size);
  return true;
}

// The segment must already be out of the table. Big memory came from malloc and regular memory
// from PR_SegmentAlloc, so each goes back the way it came.
void ReleaseSegment(Segment* s) {
  if (s->big) free(s->base);
  else PR_SegmentFree(s->base, s->mapped);
  free(s->bits);
  free(s);
}

// First fit, starting at the smallest class that could hold the request. The returned block has
// type 0 and no start bit yet; the caller sets both the real type and the bit before it lets go of
// gcLock.
uint32_t* TakeFromLists(uint32_t need, bool align8, Segment** segOut) {
  const uint32_t want = need;
  for (int c = std::max(ClassOf(want), lowClass); c <= highClass; c++) {
    uint32_t** link = &freeLists[c];
    // After the first step link is the address of the next field inside the previous item, not a
    // list head. That field may be unaligned, which is why unlinking writes through it with
    // memcpy.
    for (uint32_t* item = *link; item; link = reinterpret_cast<uint32_t**>(item + 1), item = NextItem(item)) {
      uint32_t isz = SizeOf(*item);
      // Needed for classes from 32 up, where sizes are mixed: a 130-byte request and a 128-byte
      // item share class 32.
      if (isz < want) continue;
      Segment* s = FindSegment(reinterpret_cast<uintptr_t>(item));
      uint32_t rest = isz - want;
      char* blockStart;
      uint32_t blockSize;
      // Read before anything else is changed, because PushItem may overwrite this field when the
      // item moves to another list.
      uint32_t* next = NextItem(item);
      if (rest < kMinItem) {
        // The whole item goes with the block.
        memcpy(link, &next, sizeof next);
        info.freeBytes -= isz;
        blockStart = reinterpret_cast<char*>(item);
        blockSize = isz;
      } else {
        // The block comes off the item's end; the item stays where it is
        // unless it now belongs to a smaller class.
        *item = MakeHeader(GC_FREE_TYPE, rest);
        info.freeBytes -= want;
        // Taking 20 bytes from a 140-byte item leaves 120, which moves from class 32 to class 30.
        // Taking 20 from 300 leaves 280, still class 33, so the item keeps its place and its
        // links.
        if (ClassOf(rest) != c) {
          memcpy(link, &next, sizeof next);
          PushItem(item);
        }
        blockStart = reinterpret_cast<char*>(item) + rest;
        blockSize = want;
      }
      // When this list has run empty, both bounds are pulled in past empty classes. If they cross,
      // no items remain and the starting pair is restored, so that PushItem's min and max work
      // again.
      if (!freeLists[c]) {
        while (lowClass <= highClass && !freeLists[lowClass]) lowClass++;
        while (highClass >= lowClass && !freeLists[highClass]) highClass--;
        if (lowClass > highClass) {
          lowClass = GC_LIST_COUNT;
          highClass = -1;
        }
      }
      // The body follows a 4-byte header, so the header must sit at 4 modulo 8. A start at 0x1000
      // gets a filler there, the header at 0x1004 and the body at 0x1008. Callers asking for
      // alignment have already added the 4 spare bytes; if the start is right as it is, they stay
      // in the block.
      if (align8 && (reinterpret_cast<uintptr_t>(blockStart) % 8) == 0) {
        uint32_t* filler = reinterpret_cast<uint32_t*>(blockStart);
        *filler = MakeHeader(GC_FREE_TYPE, 4);
        SetStart(s, filler);
        blockStart += 4;
        blockSize -= 4;
      }
      *segOut = s;
      uint32_t* h = reinterpret_cast<uint32_t*>(blockStart);
      *h = MakeHeader(0, blockSize);
      return h;
    }
  }
  return nullptr;
}

uint32_t* AllocBig(uint32_t need, bool align8, Segment** segOut);

void CollectLocked();
void FreeDeferred();

// --- tracing ---------------------------------------------------------------

void PushTrace(uint32_t* h) {
  if (!traceTop || traceTop->count == 100) {
    TraceBlock* b = traceSpare;
    if (b) traceSpare = b->next;
    else b = static_cast<TraceBlock*>(malloc(sizeof(TraceBlock)));
    if (!b) {
      // No memory for the stack: scan at once rather than lose the block.
      types[TypeOf(*h)].d.scan(BodyOf(h));
      return;
    }
    b->count = 0;
    b->next = traceTop;
    traceTop = b;
  }
  traceTop->entries[traceTop->count++] = h;
}

// Scanning a block may push more entries, so the loop ends only when the whole chain is empty.
// Emptied chunks move to the spare list and are reused by later pushes and later collections.
void Drain() {
  while (traceTop) {
    if (traceTop->count == 0) {
      TraceBlock* b = traceTop;
      traceTop = b->next;
      b->next = traceSpare;
      traceSpare = b;
      continue;
    }
    uint32_t* h = traceTop->entries[--traceTop->count];
    GCScanFn scan = types[TypeOf(*h)].d.scan;
    if (scan) scan(BodyOf(h));
  }
}

// The block a word points into, or null.
uint32_t* BlockOf(uintptr_t v) {
  Segment* s = FindSegment(v);
  if (!s) return nullptr;
  uint32_t* h = StartAtOrBefore(s, reinterpret_cast<void*>(v & ~uintptr_t{3}));
  if (!h) return nullptr;
  // The start bit tells only where the nearest block begins, so its size must show that the word
  // really falls inside it. The end is exclusive. Free items and fillers are returned too; callers
  // that care test the type.
  if (reinterpret_cast<uintptr_t>(h) + SizeOf(*h) <= v) return nullptr;
  return h;
}

// Takes any value at all, since stack words may be numbers that merely look like addresses. The
// mark is set before the block is pushed, so cycles end and no block is queued twice. Blocks of a
// type without a scan routine are marked but not looked into.
void MarkWord(uintptr_t v) {
  if (v < lowest || v >= highest) return;
  uint32_t* h = BlockOf(v);
  if (!h) return;
  uint32_t hd = *h;
  if (TypeOf(hd) == GC_FREE_TYPE || (hd & GC_MARK)) return;
  *h = hd | GC_MARK;
  if (types[TypeOf(hd)].d.scan) PushTrace(h);
}

// AddressSanitizer is turned off because a conservative scan may read stack words that the tool
// regards as out of bounds.
__attribute__((no_sanitize("address"))) void MarkRange(void** base, int32_t count) {
  const char* p = reinterpret_cast<const char*>(base);
  for (int32_t i = 0; i < count; i++) {
    uintptr_t v;
    memcpy(&v, p + static_cast<size_t>(i) * sizeof(void*), sizeof v);
    MarkWord(v);
  }
}

void MarkPointer(void* p) { MarkWord(reinterpret_cast<uintptr_t>(p)); }

__attribute__((no_sanitize("address"))) void ScanSpan(const char* from, const char* to) {
  // Rounded down to 8 so that every 8-byte stack slot is read whole; the loop stops before a word
  // that would cross the end.
  from = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(from) & ~uintptr_t{7});
  for (const char* p = from; p + sizeof(void*) <= to; p += sizeof(void*)) {
    uintptr_t v;
    memcpy(&v, p, sizeof v);
    MarkWord(v);
  }
}

// The top of the thread's stack. The first thread runs on the process's own
// stack, whose real top lies above the frame that started the runtime.
const char* StackTop(RtThread* t) {
  if (t->stack && (t->stack->flags & RT_STACK_IN_USE)) return t->stack->top;
  static const char* processTop;
  if (!processTop) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) processTop = static_cast<char*>(addr) + size;
      pthread_attr_destroy(&attr);
    }
  }
  if (processTop) return processTop;
  return t->stack ? t->stack->top : nullptr;
}

// Treats three places as roots: saved registers, the stack from the stack pointer up to its top,
// and the values of thread-private data. The stack pointer is read after PR_ThreadRegisters,
// because for the running thread that call captures it.
int ScanOneThread(RtThread* t, int, void*) {
  const char* sp;
  void* regs;
  int words = 0;
  if (t == PR_ThreadSelf()) {
    // The captured stack pointer lies below the registers this frame saved.
    regs = PR_ThreadRegisters(t, 1, &words);
    sp = reinterpret_cast<const char*>(t->context.rsp);
  } else {
    regs = PR_ThreadRegisters(t, 0, &words);
    sp = reinterpret_cast<const char*>(t->context.rsp);
  }
  // The register count is in 32-bit words; scan them as 8-byte words.
  traceRange(static_cast<void**>(regs), words / 2);
  const char* top = StackTop(t);
  if (sp && top && sp < top) ScanSpan(sp, top);
  for (RtThreadPrivate* pd = t->privateData; pd; pd = pd->next) tracePointer(pd->value);
  return 1;
}

void ScanThreads(void*) { PR_ThreadEnumerate(ScanOneThread, nullptr); }

// Blocks waiting for their finalizer have already left the finalizable list, so this root is what
// keeps them and what they reference alive through further collections.
void ScanFinalQueue(void*) {
  for (Node* n = finalQueue; n; n = n->next) tracePointer(BodyOf(n->header));
}

void ScanWeakFree(void*) {
  for (Node* n = weakFree; n; n = n->next) tracePointer(BodyOf(n->header));
}

// Like MarkWord, but for a header already known to be valid, so no segment lookup is needed.
void MarkBlock(uint32_t* h) {
  if (*h & GC_MARK) return;
  *h |= GC_MARK;
  if (types[TypeOf(*h)].d.scan) PushTrace(h);
}

// --- sweeping --------------------------------------------------------------

void SweepSegment(Segment* s) {
  char* p = s->base;
  bool allFree = true;
  while (p < s->limit) {
    uint32_t* h = reinterpret_cast<uint32_t*>(p);
    uint32_t hd = *h;
    uint32_t size = SizeOf(hd);
    if (size == 0) break;  // damaged; stop rather than loop
    if (TypeOf(hd) != GC_FREE_TYPE && (hd & GC_MARK)) {
      *h = hd & ~static_cast<uint32_t>(GC_MARK | GC_FINAL);
      allFree = false;
      p += size;
      continue;
    }
    // A run of dead blocks and free space becomes one free area.
    char* run = p;
    while (p < s->limit) {
      uint32_t* q = reinterpret_cast<uint32_t*>(p);
      uint32_t qd = *q;
      uint32_t qs = SizeOf(qd);
      if (qs == 0) break;
      int type = TypeOf(qd);
      if (type != GC_FREE_TYPE && (qd & GC_MARK)) break;
      if (type != GC_FREE_TYPE) {
        // Called before the memory is wiped, so the type's free routine still sees the body's
        // contents.
        if (types[type].d.free) types[type].d.free(BodyOf(q));
        info.busyBytes -= qs;
      } else if (qs >= kMinItem) {
        // Old free bytes are taken off the count because MakeFree adds the merged area back.
        // Fragments under 12 bytes were never counted.
        info.freeBytes -= qs;
      }
      // Each old start bit goes, otherwise a stray word could later resolve to a header that no
      // longer exists in the merged area. MakeFree sets the new ones.
      ClearStart(s, q);
      p += qs;
    }
    // A wholly dead big segment must not reach the free lists, as its memory is about to be given
    // back.
    if (s->big && run == s->base && p >= s->limit) break;
    MakeFree(s, run, static_cast<size_t>(p - run));
  }
  if (s->big && allFree) {
    RemoveSegment(s);
    info.allocBytes -= static_cast<size_t>(s->limit - s->base);
    info.bigSegmentCount--;
    // The segment leaves the table now, but its memory stays until FreeDeferred runs, after the
    // single lock has been released.
    s->nextDeferred = deferredSegments;
    deferredSegments = s;
    deferred = true;
  }
}

// Caller holds gcLock and must call FreeDeferred afterwards. The order matters: mark from roots,
// rescue blocks that need finalizing, clear weak links, then sweep, which destroys the mark bits
// that the earlier steps read.
void CollectLocked() {
  PR_SingleLockEnter();
  if (beforeHook) beforeHook(beforeArg);
  // Free items are already headers of free blocks: emptying the lists is all.
  for (int c = 0; c < GC_LIST_COUNT; c++) freeLists[c] = nullptr;
  lowClass = GC_LIST_COUNT;
  highClass = -1;

  for (RootFinder* r = rootFinders; r; r = r->next) r->routine(r->argument);
  Drain();

  // Unreached blocks with finalizers are kept for their finalizer.
  for (Node* n = finalizable; n; n = n->next)
    if (!(*n->header & GC_MARK)) *n->header |= GC_FINAL;
  // Every unreached block was flagged before any is marked here. If A refers to B and both await
  // finalizing, both are queued by this collection; marking A and tracing it first would have made
  // B look reachable. Nodes are appended at the tail, so they run in the order they are met.
  Node** link = &finalizable;
  while (Node* n = *link) {
    if (*n->header & GC_FINAL) {
      MarkBlock(n->header);
      *link = n->next;
      Node** tail = &finalQueue;
      while (*tail) tail = &(*tail)->next;
      n->next = nullptr;
      *tail = n;
    } else {
      link = &n->next;
    }
  }
  // Keeps alive whatever the queued blocks refer to, since their finalizers may use it.
  Drain();

  // Runs after the second drain, so a link to a block that is only waiting for its finalizer is
  // kept. A link whose target is still unmarked is set to null before the sweep frees that target.
  // Nodes of dead weak blocks are set aside for FreeDeferred.
  link = &weakList;
  while (Node* n = *link) {
    if (*n->header & GC_MARK) {
      GCWeakOffsetFn off = types[TypeOf(*n->header)].d.weakOffset;
      if (off) {
        char* body = static_cast<char*>(BodyOf(n->header));
        uintptr_t target;
        size_t o = off(body);
        memcpy(&target, body + o, sizeof target);
        uint32_t* th = target ? BlockOf(target) : nullptr;
        if (th && TypeOf(*th) != GC_FREE_TYPE && !(*th & GC_MARK)) {
          target = 0;
          memcpy(body + o, &target, sizeof target);
        }
      }
      link = &n->next;
    } else {
      *link = n->next;
      n->next = weakFree;
      weakFree = n;
      deferred = true;
    }
  }

  // A sweep may remove big segments from the table: walk a copy.
  Segment* walk[GC_MAX_SEGMENTS];
  int count = segmentCount;
  memcpy(walk, segments, sizeof(Segment*) * static_cast<size_t>(count));
  for (int i = 0; i < count; i++) SweepSegment(walk[i]);

  info.collections++;
  if (afterHook) afterHook(afterArg);
  // Any collection restarts the count of big bytes, whatever caused it.
  bigCounter = 0;
  PR_SingleLockExit();
  // Wakes the finalizer thread, which waits on gcLock and can proceed once the caller releases it.
  if (finalQueue) PR_MonitorNotify(gcLock);
}

// Needs gcLock. The flag makes the usual call, with nothing set aside, cost a single test.
void FreeDeferred() {
  if (!deferred) return;
  deferred = false;
  while (Segment* s = deferredSegments) {
    deferredSegments = s->nextDeferred;
    ReleaseSegment(s);
  }
  while (Node* n = weakFree) {
    weakFree = n->next;
    free(n);
  }
}

uint32_t* AllocBig(uint32_t need, bool align8, Segment** segOut) {
  // Big blocks come straight from malloc and never exhaust the free lists, so this counter is what
  // makes them trigger collections: one runs once more than 1048575 bytes have been requested
  // since the last.
  if (bigCounter > kBigCollectBytes) CollectLocked();
  bigCounter += need;
  // Room for a filler. An aligned request for 20000 bytes arrives as 20008 and takes 20012; if
  // malloc returns a multiple of 8, 4 bytes are filler, the block has 20008 and its body starts at
  // base + 8.
  size_t size = need + (align8 ? 4 : 0);
  char* base = static_cast<char*>(malloc(size));
  if (!base) return nullptr;
  memset(base, 0, size);
  Segment* s = NewSegmentRecord(base, size);
  if (!s) {
    free(base);
    return nullptr;
  }
  s->big = true;
  if (!InsertSegment(s)) {
    free(s->bits);
    free(s);
    free(base);
    return nullptr;
  }
  info.allocBytes += size;
  info.bigSegmentCount++;
  char* p = base;
  if (align8 && (reinterpret_cast<uintptr_t>(p) % 8) == 0) {
    uint32_t* filler = reinterpret_cast<uint32_t*>(p);
    *filler = MakeHeader(GC_FREE_TYPE, 4);
    SetStart(s, filler);
    p += 4;
  }
  uint32_t* h = reinterpret_cast<uint32_t*>(p);
  *h = MakeHeader(0, static_cast<uint32_t>(s->limit - p));
  *segOut = s;
  return h;
}

// Kept out of line so that the block's address lives in a frame below FinalizerLoop's, where
// ScrubStackBelow can overwrite it. The node is gone after this, so the finalizer runs once; the
// block itself is freed by a later collection that finds it unreached.
__attribute__((noinline)) void RunFinalizer(Node* n) {
  uint32_t* h = n->header;
  free(n);
  GCFinalizeFn fin = types[TypeOf(*h)].d.finalize;
  if (fin) fin(BodyOf(h));
}

__attribute__((noinline)) void ScrubStackBelow() {
  // Volatile keeps the compiler from dropping stores to an array that nobody reads.
  volatile char area[4096];
  for (size_t i = 0; i < sizeof area; i++) area[i] = 0;
}

void FinalizerLoop(void*, void*) {
  PR_MonitorEnter(gcLock);
  for (;;) {
    // The queue is looked at before waiting, so a wake-up sent before this
    // thread first ran is not lost.
    while (Node* n = finalQueue) {
      finalQueue = n->next;
      // Released while the finalizer runs, so other threads can allocate and collect meanwhile.
      PR_MonitorExit(gcLock);
      RunFinalizer(n);
      // The finalized body must not stay behind as a root on this stack.
      ScrubStackBelow();
      PR_MonitorEnter(gcLock);
    }
    // Wakes threads in PR_GcWaitFinalized, which wait on the same monitor for the queue to empty.
    PR_MonitorNotify(gcLock);
    PR_MonitorWait(gcLock, RT_INTERVAL_NO_TIMEOUT);
  }
}

// --- dumps -----------------------------------------------------------------

void DumpSegment(FILE* f, Segment* s, int detailed) {
  fprintf(f, "\n   Address: Length\n0x%p: Beginning of segment\n", static_cast<void*>(s->base));
  char* p = s->base;
  while (p < s->limit) {
    uint32_t* h = reinterpret_cast<uint32_t*>(p);
    uint32_t size = SizeOf(*h);
    int type = TypeOf(*h);
    if (size == 0) break;
    // Items under 12 bytes are fragments or alignment fillers and are listed as unknown kind, not
    // as free space.
    if (type == GC_FREE_TYPE) {
      if (size >= kMinItem) fprintf(f, "0x%p: 0x%.6X -  FREE\n", static_cast<void*>(p), size);
      else fprintf(f, "0x%p: 0x%.6X ?  UNKNOWN KIND %d\n", static_cast<void*>(p), size, type);
    } else {
      const TypeRecord& t = types[type];
      int kind = (t.flags & GC_TYPE_IN_USE) && t.d.kind ? t.d.kind : '?';
      fprintf(f, "0x%p: 0x%.6X %c  ", static_cast<void*>(p), size, kind);
      if (t.d.dump) t.d.dump(f, BodyOf(h), detailed, 0);
      fputc('\n', f);
      if (detailed) {
        uint32_t words = size / 4;
        for (uint32_t i = 0; i < words; i++) {
          if (i % 4 == 0) fprintf(f, "%22s", "");
          fprintf(f, "0x%.8X ", h[i]);
          if (i % 4 == 3 || i + 1 == words) fputc('\n', f);
        }
      }
    }
    p += size;
  }
  if (p > s->limit) fprintf(f, "SEGMENT OVERRUN (end should be at 0x%p)\n", static_cast<void*>(s->limit));
  fprintf(f, "0x%p: End of segment\n\n", static_cast<void*>(s->limit));
}

// The listing callbacks have no file parameter, so PR_GcDumpRoots leaves the file here while it
// holds gcLock.
FILE* rootDumpFile;
void DumpRootRange(void** base, int32_t count) {
  const char* p = reinterpret_cast<const char*>(base);
  for (int32_t i = 0; i < count; i++) {
    uintptr_t v;
    memcpy(&v, p + static_cast<size_t>(i) * sizeof(void*), sizeof v);
    if (v >= lowest && v < highest) {
      uint32_t* h = BlockOf(v);
      if (h && TypeOf(*h) != GC_FREE_TYPE)
        fprintf(rootDumpFile, "\t0x%p -> 0x%p\n", static_cast<void*>(h + 1), reinterpret_cast<void*>(v));
    }
  }
}
void DumpRootPointer(void* p) { DumpRootRange(&p, 1); }

int DumpThreadRoots(RtThread* t, int, void*) {
  fprintf(rootDumpFile, "\n\tRoots for zqpr thread 0x%x: %s\n", static_cast<unsigned>(t->id),
          PR_ThreadName(t) ? PR_ThreadName(t) : "");
  return ScanOneThread(t, 0, nullptr);
}

void HeapDumpRoutine(FILE* f, void* arg) { PR_GcDumpHeap(f, static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
void SummaryRoutine(FILE* f, void*) { PR_GcDumpSummary(f, 0); }

}  // namespace

extern "C" {

// A second call does nothing and returns 0. The monitor and the root finders come before the
// finalizer thread starts, since that thread enters gcLock at once, and allocation is enabled only
// after the first segment has been requested.
int PR_GcInit(int32_t logFlags, size_t initialHeap, size_t segmentSize) {
  if (initialised) return 0;
  initialised = true;
  info.segmentSize = segmentSize ? segmentSize : kDefaultSegment;
  info.maxHeapBytes = GC_MAX_SEGMENTS * info.segmentSize;
  if (!logFlags) {
    // Base 0 lets the variable be written in decimal, octal or 0x form. It is consulted only when
    // the caller passes zero flags.
    if (const char* env = getenv("GCLOG")) logFlags = static_cast<int32_t>(strtol(env, nullptr, 0));
  }
  info.logFlags = logFlags;
  info.processRootBlock = MarkRange;
  info.processRootPointer = MarkPointer;
  info.liveBlock = DumpRootRange;
  info.livePointer = DumpRootPointer;
  traceRange = MarkRange;
  tracePointer = MarkPointer;
  gcLock = PR_MonitorNewNamed("gc-lock");
  // Registered newest first: the weak free list, then threads, then the queue.
  PR_GcRegisterRoots(ScanFinalQueue, "scan final queue", nullptr);
  PR_GcRegisterRoots(ScanThreads, "scan threads", nullptr);
  finalizer = PR_ThreadCreate("finalizer", 1, 0);
  if (!finalizer) abort();
  finalizer->flags |= RT_THREAD_SYSTEM;
  if (PR_ThreadStart(finalizer, FinalizerLoop, nullptr, nullptr) < 0) abort();
  PR_MonitorEnter(gcLock);
  AddRegularSegment(std::max(initialHeap, info.segmentSize));
  PR_MonitorExit(gcLock);
  enabled = true;
  return PR_GcRegisterRoots(ScanWeakFree, "scan weak free list", nullptr);
}

GCInfo* PR_GcInfo(void) { return &info; }

int PR_GcRegisterType(const GCType* type) {
  if (!type) return -1;
  // The lowest unused slot becomes the type number, which is what PR_GcAlloc expects. Returns -1
  // when no slot is left; the free type's own number is never handed out.
  for (int i = 0; i < GC_FREE_TYPE; i++) {
    if (!(types[i].flags & GC_TYPE_IN_USE)) {
      types[i].d = *type;
      types[i].flags =
          GC_TYPE_IN_USE | (type->finalize ? GC_TYPE_FINALIZER : 0) | (type->weakOffset ? GC_TYPE_WEAK : 0);
      return i;
    }
  }
  return -1;
}

int PR_GcRegisterRoots(GCRootFinder routine, const char* name, void* argument) {
  RootFinder* r = static_cast<RootFinder*>(calloc(1, sizeof(RootFinder)));
  if (!r) return -1;
  r->routine = routine;
  // The name is kept as a pointer, so the string must outlive the registration.
  r->name = name;
  r->argument = argument;
  // The monitor does not exist before PR_GcInit, so an earlier registration goes ahead without it.
  if (gcLock) PR_MonitorEnter(gcLock);
  r->next = rootFinders;
  rootFinders = r;
  if (gcLock) PR_MonitorExit(gcLock);
  return 0;
}

void PR_GcSetBeforeHook(GCHook routine, void* argument) {
  beforeHook = routine;
  beforeArg = argument;
}
GCHook PR_GcGetBeforeHook(void** argument) {
  if (argument) *argument = beforeArg;
  return beforeHook;
}
void PR_GcSetAfterHook(GCHook routine, void* argument) {
  afterHook = routine;
  afterArg = argument;
}
GCHook PR_GcGetAfterHook(void** argument) {
  if (argument) *argument = afterArg;
  return afterHook;
}
void PR_GcSetSummaryHook(GCHook routine, void* argument) {
  summaryHook = routine;
  summaryArg = argument;
}
void PR_GcEnable(int flag) { enabled = flag != 0; }

void* PR_GcAlloc(size_t bytes, int type, int flags) {
  if (!enabled || type < 0 || type >= GC_FREE_TYPE) return nullptr;
  const bool align8 = (flags & GC_ALIGN_8) != 0;
  // Rounds up to 4 and adds the header, plus 4 more when a filler may be needed: 10 bytes need 12
  // + 4 = 16, or 20 when aligned.
  size_t need = ((bytes + 3) & ~size_t{3}) + (align8 ? 8 : 4);
  // Testing bytes as well catches a huge request whose rounded sum has wrapped round to a small
  // number.
  if (bytes > kMaxBlock || need > kMaxBlock) return nullptr;
  const TypeRecord& t = types[type];
  Node* fin = nullptr;
  Node* weak = nullptr;
  // Nodes are obtained before the lock is taken and before any block exists, so running out of
  // memory here leaves no half-registered block to undo.
  if (t.flags & GC_TYPE_FINALIZER) {
    fin = static_cast<Node*>(calloc(1, sizeof(Node)));
    if (!fin) return nullptr;
  }
  if (t.flags & GC_TYPE_WEAK) {
    weak = static_cast<Node*>(calloc(1, sizeof(Node)));
    if (!weak) {
      free(fin);
      return nullptr;
    }
  }
  PR_MonitorEnter(gcLock);
  uint32_t need32 = static_cast<uint32_t>(need);
  Segment* s = nullptr;
  uint32_t* h = nullptr;
  // When the segment table is full a big request also tries the free lists, as a new segment of
  // its own could not be entered.
  if (need < kBigThreshold || segmentCount >= GC_MAX_SEGMENTS) {
    h = TakeFromLists(need32, align8, &s);
    if (!h) {
      CollectLocked();
      // The heap grows if under a fifth of it is free after the collection, or if the free total
      // cannot cover the request. With 262144 bytes allocated, the heap grows when fewer than
      // 52428 are free.
      if (info.allocBytes < info.maxHeapBytes && (info.freeBytes < info.allocBytes / 5 || info.freeBytes < need))
        AddRegularSegment(std::max(info.segmentSize, need));
      h = TakeFromLists(need32, align8, &s);
      // Enough free bytes in total may still be split into pieces that are too small, so a last
      // try adds a segment whatever the test above decided.
      if (!h && AddRegularSegment(std::max(info.segmentSize, need))) h = TakeFromLists(need32, align8, &s);
    }
  } else {
    h = AllocBig(need32, align8, &s);
  }
  if (!h) {
    PR_MonitorExit(gcLock);
    free(fin);
    free(weak);
    return nullptr;
  }
  *h = MakeHeader(type, SizeOf(*h));
  SetStart(s, h);
  info.busyBytes += SizeOf(*h);
  // These two words may still hold an old next pointer. The min covers short blocks: an 8-byte
  // block has only 4 bytes of body to clear.
  memset(h + 1, 0, std::min<size_t>(8, SizeOf(*h) - 4));
  if (fin) {
    fin->header = h;
    fin->next = finalizable;
    finalizable = fin;
  }
  if (weak) {
    weak->header = h;
    weak->next = weakList;
    weakList = weak;
  }
  // Only now may segments set aside by a collection above be released.
  FreeDeferred();
  PR_MonitorExit(gcLock);
  return BodyOf(h);
}

// Always aligns the body to 8 and makes no finalizer or weak node, so a block from here never has
// its type's finalizer run or its weak link cleared, even if the type asks for them.
void* PR_GcAllocPlain(size_t bytes, int type) {
  if (!enabled || type < 0 || type >= GC_FREE_TYPE) return nullptr;
  size_t need = ((bytes + 3) & ~size_t{3}) + 8;
  if (bytes > kMaxBlock || need > kMaxBlock) return nullptr;
  PR_MonitorEnter(gcLock);
  Segment* s = nullptr;
  uint32_t* h;
  if (need < kBigThreshold || segmentCount >= GC_MAX_SEGMENTS) {
    h = TakeFromLists(static_cast<uint32_t>(need), true, &s);
    if (!h) {
      CollectLocked();
      AddRegularSegment(std::max(info.segmentSize, need));
      h = TakeFromLists(static_cast<uint32_t>(need), true, &s);
    }
  } else {
    h = AllocBig(static_cast<uint32_t>(need), true, &s);
  }
  if (!h) {
    PR_MonitorExit(gcLock);
    return nullptr;
  }
  *h = MakeHeader(type, SizeOf(*h));
  SetStart(s, h);
  info.busyBytes += SizeOf(*h);
  memset(h + 1, 0, std::min<size_t>(8, SizeOf(*h) - 4));
  FreeDeferred();
  PR_MonitorExit(gcLock);
  return BodyOf(h);
}

void PR_GcCollect(void) {
  if (!initialised) return;
  PR_MonitorEnter(gcLock);
  CollectLocked();
  FreeDeferred();
  PR_MonitorExit(gcLock);
}

// Finalizers may drop the last references to further blocks, so it collects again until a round
// leaves nothing to wait for.
void PR_GcCollectAndFinalize(void) {
  if (!initialised) return;
  do {
    PR_GcCollect();
  } while (PR_GcWaitFinalized());
}

// Returns 1 if the queue was not empty on entry, which tells PR_GcCollectAndFinalize to go round
// again. gcLock is given up during each wait, so the finalizer can take nodes.
int PR_GcWaitFinalized(void) {
  if (!initialised) return 0;
  int waited = 0;
  PR_MonitorEnter(gcLock);
  while (finalQueue) {
    waited = 1;
    PR_MonitorNotify(gcLock);
    // Bounded: another waiter may take the wake-up meant for the finalizer.
    PR_MonitorWait(gcLock, 50000);
  }
  PR_MonitorExit(gcLock);
  return waited;
}

// Caller holds gcLock. Unlike BlockOf it does not check that the address lies within the block's
// size. An address outside the heap gives null, which the flag functions report as 0.
static uint32_t* HeaderForAddress(const void* address, bool abortIfNone) {
  uintptr_t v = reinterpret_cast<uintptr_t>(address);
  Segment* s = FindSegment(v);
  if (!s) return nullptr;
  uint32_t* h = StartAtOrBefore(s, reinterpret_cast<void*>(v & ~uintptr_t{3}));
  if (!h && abortIfNone) abort();
  return h;
}

int PR_GcGetFlags(const void* address) {
  if (!gcLock) return 0;
  PR_MonitorEnter(gcLock);
  uint32_t* h = HeaderForAddress(address, true);
  int flags = h ? static_cast<int>((*h >> GC_FLAGS_SHIFT) & 3) : 0;
  PR_MonitorExit(gcLock);
  return flags;
}

// Only the low two bits of flags are stored; type, size and collector bits stay as they were.
// Returns the previous two bits.
int PR_GcSetFlags(const void* address, int flags) {
  if (!gcLock) return 0;
  PR_MonitorEnter(gcLock);
  uint32_t* h = HeaderForAddress(address, true);
  int old = 0;
  if (h) {
    old = static_cast<int>((*h >> GC_FLAGS_SHIFT) & 3);
    *h = (*h & ~(3u << GC_FLAGS_SHIFT)) | ((static_cast<uint32_t>(flags) & 3) << GC_FLAGS_SHIFT);
  }
  PR_MonitorExit(gcLock);
  return old;
}

// The routine receives the header, not the body, and runs with gcLock held. It may be given a free
// item, so it has to look at the type itself.
int PR_GcFindObject(const void* address, GCFindRoutine routine, void* argument) {
  if (!gcLock || !routine) return 0;
  PR_MonitorEnter(gcLock);
  uint32_t* h = BlockOf(reinterpret_cast<uintptr_t>(address));
  int r = h ? routine(h, argument) : 0;
  PR_MonitorExit(gcLock);
  return r;
}

// Calls the routine for each word that resolves, duplicates included, and returns the answer of
// the last such call, or 0 if no word resolved.
int PR_GcFindObjects(void** base, int32_t count, GCFindRoutine routine, void* argument) {
  if (!gcLock || !routine) return 0;
  int r = 0;
  PR_MonitorEnter(gcLock);
  for (int32_t i = 0; i < count; i++) {
    uintptr_t v;
    memcpy(&v, reinterpret_cast<char*>(base) + static_cast<size_t>(i) * sizeof(void*), sizeof v);
    uint32_t* h = BlockOf(v);
    if (h) r = routine(h, argument);
  }
  PR_MonitorExit(gcLock);
  return r;
}

void PR_GcDumpHeap(FILE* file, int detailed) {
  if (!file) return;
  fputs(
      "\nThe kinds are:\n U unscanned block\n W weak link block\n S scanned block\n F scanned and final block\n"
      " C class record\n X context record\n - free list item\n ? other\n",
      file);
  if (gcLock) PR_MonitorEnter(gcLock);
  for (int i = 0; i < segmentCount; i++) DumpSegment(file, segments[i], detailed);
  fputs("End of heap\n", file);
  if (gcLock) PR_MonitorExit(gcLock);
  // Done after gcLock is released; PR_GcDumpRoots takes it again together with the single lock.
  if (detailed) PR_GcDumpRoots(file, detailed);
}

void PR_GcDumpRoots(FILE* file, int) {
  if (!file || !gcLock) return;
  PR_MonitorEnter(gcLock);
  PR_SingleLockEnter();
  rootDumpFile = file;
  traceRange = info.liveBlock;
  tracePointer = info.livePointer;
  for (RootFinder* r = rootFinders; r; r = r->next) {
    fprintf(file, "\n===== Roots for %s\n", r->name ? r->name : "");
    // The thread finder is replaced by one that prints a heading with id and name before each
    // thread.
    if (r->routine == ScanThreads) PR_ThreadEnumerate(DumpThreadRoots, nullptr);
    else r->routine(r->argument);
  }
  traceRange = MarkRange;
  tracePointer = MarkPointer;
  rootDumpFile = nullptr;
  PR_SingleLockExit();
  PR_MonitorExit(gcLock);
}

void PR_GcDumpSummary(FILE* file, int) {
  if (!gcLock) return;
  PR_MonitorEnter(gcLock);
  for (int i = 0; i < segmentCount; i++) {
    Segment* s = segments[i];
    for (char* p = s->base; p < s->limit;) {
      uint32_t* h = reinterpret_cast<uint32_t*>(p);
      uint32_t size = SizeOf(*h);
      if (size == 0) break;
      int type = TypeOf(*h);
      if (type != GC_FREE_TYPE && types[type].d.summarize) types[type].d.summarize(BodyOf(h), file);
      p += size;
    }
  }
  PR_MonitorExit(gcLock);
  // Called after gcLock has been released, unlike the per-type summarize routines, which run
  // inside it.
  if (summaryHook) summaryHook(summaryArg);
}

void PR_GcDumpToFile(int detailed) {
  PR_DumpAppend("memory.out", "Dumping memory", HeapDumpRoutine,
                reinterpret_cast<void*>(static_cast<intptr_t>(detailed)));
}

void PR_GcSummaryToFile(void) { PR_DumpAppend("memory.out", "Memory Summary", SummaryRoutine, nullptr); }

void PR_GcNativeHeapDump(void) { fputs("Native heap dumping is currently implemented only for Windows32.\n", stderr); }

}  // extern "C"
