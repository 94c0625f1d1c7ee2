// Paged files and the page cache.
#include "addrbook/model/abpaged.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr uint32_t kCacheTag = 0x41625063;  // "AbPc"
constexpr uint32_t kPagedTag = 0x50675A66;  // "PgZf"
// The step by which EnsureFileLength lengthens the real file, so that a run of small appends does
// not ask for a new length each time.
constexpr uint32_t kGrowStep = 16384;
constexpr uint32_t kRecordBytes = 28;  // the estimate per page record
constexpr uint8_t kDirty = 'd';
// Marks a record whose buffer is the start of a heap block. Pages cut from the rest of that block
// leave the mark at zero, because TearDown frees a block once, through its first page.
constexpr uint8_t kOwn = 'n';

void CacheDiagnostic(const char*) {}

// Takes a record out of its bucket chain or out of the use order; both are circular lists. A null
// next link means the record is in no list, so unlinking it again is harmless. The links are
// cleared afterwards to keep that test valid.
void Unlink(ab_PageRecord* r, bool hash) {
  if (hash) {
    if (r->hashNext) {
      r->hashNext->hashPrev = r->hashPrev;
      r->hashPrev->hashNext = r->hashNext;
    }
    r->hashNext = r->hashPrev = nullptr;
  } else {
    if (r->lruNext) {
      r->lruNext->lruPrev = r->lruPrev;
      r->lruPrev->lruNext = r->lruNext;
    }
    r->lruNext = r->lruPrev = nullptr;
  }
}
}  // namespace

// One settings object serves the whole process. A paged file copies the values when it is
// constructed, so a later change here reaches only files made after it.
AB_PagingSettings& AB_PagingSettings::Get() {
  static AB_PagingSettings settings;
  return settings;
}

// ab_PageCache

ab_PageCache::ab_PageCache(ab_Env* ev, const ab_Usage& usage, uint32_t pageSize, uint32_t maxBytes, ab_ZincFile* file,
                           uint32_t growBytes, uint32_t startBytes)
    : ab_Object(usage),
      mCache_PageSize(pageSize),
      mCache_MaxBytes(maxBytes),
      mCache_GrowBytes(growBytes),
      mCache_StartBytes(startBytes) {
  // The sizes must be normalised before ProbeMemory, which computes its total from the page count
  // derived here.
  Normalise();
  // The list head stands in the ring itself: lruNext is the page unused for longest, lruPrev the
  // most recent. An empty ring points at itself.
  mCache_Lru.lruNext = mCache_Lru.lruPrev = &mCache_Lru;
  if (ev->Good() && file && file->AcquireHandle()) {
    if (ProbeMemory(ev)) {
      // The file and the tag are set only after both the handle and the memory probe succeeded. On
      // a failed probe the handle is given back at once, so mCache_File being set means that a
      // handle is held.
      mCache_File = file;
      mCache_Tag = kCacheTag;
    } else {
      file->ReleaseHandle();
    }
  }
}

ab_PageCache::~ab_PageCache() {
  // Releases memory only. Changed pages are written by CloseObject, which has to run while the
  // file is still held.
  if (IsSetUp() || mCache_Scratch) {
    ab_Env* ev = ab_Env::GetSimpleEnv();
    if (ev) TearDown(ev);
  }
}

void ab_PageCache::CloseObject(ab_Env* ev) {
  if (!IsOpenObject()) return;
  MarkClosing();
  if (IsActive()) {
    // Pages are flushed before the file is let go, since FlushAllPages returns without writing
    // once mCache_File is null.
    FlushAllPages(ev);
    if (ab_ZincFile* f = mCache_File) {
      mCache_File = nullptr;
      f->ReleaseHandle();
    }
    TearDown(ev);
    mCache_Tag = 0;
  }
  MarkShut();
}

// Brings the four sizes into a consistent state and derives the rest from them. It has to run
// after any of them changes. The page size becomes a power of two from 256 to 32768, which the
// masks below depend on; a request for 5000 gives 8192.
void ab_PageCache::Normalise() {
  uint32_t size = mCache_PageSize;
  if (size < 256) size = 256;
  if (size > 32768) size = 32768;
  uint32_t p = 256;
  while (p < size) p <<= 1;
  mCache_PageSize = p;
  mCache_ScratchSize = 2 * p;
  mCache_PageMask = p - 1;
  // Clears the offset within a page: with pages of 4096, position 5000 becomes 4096.
  mCache_BaseMask = ~mCache_PageMask;
  // Growth is counted in whole pages and is at least one, so a grow size of zero ends up as one
  // page.
  mCache_GrowPages = mCache_GrowBytes / p;
  if (mCache_GrowPages < 1) mCache_GrowPages = 1;
  mCache_GrowBytes = mCache_GrowPages * p;
  if (mCache_MaxBytes < p) mCache_MaxBytes = p;
  if (mCache_MaxBytes > 0x10000000) mCache_MaxBytes = 0x10000000;
  // Rounded up, so a limit of 10000 bytes with pages of 4096 allows 3 pages, slightly more than
  // was asked.
  mCache_MaxPages = (mCache_MaxBytes + p - 1) / p;
  if (mCache_StartBytes < p) mCache_StartBytes = p;
  if (mCache_StartBytes > mCache_MaxBytes) mCache_StartBytes = mCache_MaxBytes;
}

// One bucket per page up to 2048 pages, with a floor of 32. Beyond that the surplus is divided by
// a number that rises with its size, so the table grows more slowly than the page count. For 10240
// pages the surplus is 8192, a runs 8, 4, 2, 1 while i reaches 4, and the result is 8192 / 4 +
// 2048 = 4096.
uint32_t ab_PageCache::ComputeBucketCount(uint32_t m) {
  if (m < 32) return 32;
  if (m <= 2048) return m;
  uint32_t d = m - 2048, a = d / 1024, i = 2;
  for (;;) {
    a /= 2;
    if (a <= 1) break;
    ++i;
    if (i > 31) break;
  }
  return d / i + 2048;
}

// Asks for roughly the cache's full need in one piece and frees it again, so that a shortage shows
// at construction. Nothing is reserved by this: the later allocations can still fail and are
// checked themselves.
bool ab_PageCache::ProbeMemory(ab_Env* ev) {
  std::size_t scratch = mCache_ScratchSize > 2 * mCache_PageSize ? mCache_ScratchSize : 2 * mCache_PageSize;
  std::size_t bytes = scratch + 65536 + static_cast<std::size_t>(mCache_MaxPages) * kRecordBytes +
                      ComputeBucketCount(mCache_MaxPages) * 8u + mCache_StartBytes;
  void* probe = std::malloc(bytes);
  if (!probe) {
    ev->NewModelFault(ab_Fault_kNoHeapMemory);
    return false;
  }
  std::free(probe);
  return true;
}

void ab_PageCache::NewCacheStateFault(ab_Env* ev) const {
  if (!IsOpenObject()) ev->NewModelFault(ab_Fault_kCacheNotOpen);
  else if (IsActive()) ev->NewModelFault(ab_Fault_kCacheActive);
  else ev->NewModelFault(ab_Fault_kCacheInactive);
}

// Builds the page tables on the first GetPage, not at construction. If an allocation fails,
// mCache_Buckets stays null, and GetPage uses that to detect the failure.
void ab_PageCache::SetUpPages(ab_Env* ev) {
  if (IsSetUp()) {
    ev->NewModelFault(ab_Fault_kCacheSetUp);
    return;
  }
  mCache_ChunkCursor = mCache_ChunkEnd = nullptr;
  mCache_NextRecord = 0;
  mCache_PairPos = mCache_PairSize = 0;
  mCache_Lru.lruNext = mCache_Lru.lruPrev = &mCache_Lru;
  mCache_BucketCount = ComputeBucketCount(mCache_MaxPages);
  if (mCache_ScratchSize < 2 * mCache_PageSize) mCache_ScratchSize = 2 * mCache_PageSize;
  mCache_Scratch = static_cast<uint8_t*>(ev->HeapAlloc(mCache_ScratchSize));
  if (mCache_Scratch) std::memset(mCache_Scratch, 0, mCache_ScratchSize);
  if (ev->Bad()) return;
  mCache_Buckets = static_cast<ab_PageRecord*>(ev->HeapAlloc(mCache_BucketCount * sizeof(ab_PageRecord)));
  mCache_Records =
      mCache_Buckets ? static_cast<ab_PageRecord*>(ev->HeapAlloc(mCache_MaxPages * sizeof(ab_PageRecord))) : nullptr;
  if (!mCache_Records) {
    // Buckets and records exist together or not at all, so testing one of them is enough.
    ev->HeapFree(mCache_Buckets);
    mCache_Buckets = nullptr;
    return;
  }
  // The zeroed own marks matter: TearDown walks all records, including those that never received a
  // buffer.
  std::memset(mCache_Records, 0, mCache_MaxPages * sizeof(ab_PageRecord));
  std::memset(mCache_Buckets, 0, mCache_BucketCount * sizeof(ab_PageRecord));
  // Each bucket is a list head linked to itself, which lets LinkBucket and Lookup work without a
  // null test.
  for (uint32_t i = 0; i < mCache_BucketCount; ++i)
    mCache_Buckets[i].hashNext = mCache_Buckets[i].hashPrev = &mCache_Buckets[i];
  PrimeFromStart(ev);
}

// Reads the beginning of the file in one call and cuts it into pages, instead of reading page by
// page. What is left of the block serves as buffers for later pages. This relies on the file
// length being known before the first page is requested.
void ab_PageCache::PrimeFromStart(ab_Env* ev) {
  if (!mCache_File) {
    ev->NewModelFault(ab_Fault_kCacheNoFile);
    return;
  }
  uint8_t* block = static_cast<uint8_t*>(ev->HeapAlloc(mCache_StartBytes));
  if (!block) return;
  uint32_t pages = mCache_StartBytes / mCache_PageSize;
  mCache_ChunkCursor = block;
  // Counts whole pages only, so that the cursor meets the end exactly.
  mCache_ChunkEnd = block + pages * mCache_PageSize;
  uint32_t n = mCache_FileLength < mCache_StartBytes ? mCache_FileLength : mCache_StartBytes;
  if (n > 0 && mCache_File->ReadAt(0, block, n) != 0) ev->NewModelFault(ab_Fault_kCacheReadFailed);
  // Only full pages are entered. With 10000 bytes read and pages of 4096, two pages are primed,
  // and the remaining 1808 bytes are read again by ReadPage when they are wanted. After a failed
  // read no page is entered.
  uint32_t primed = ev->Good() ? n / mCache_PageSize : 0;
  if (primed > mCache_MaxPages) primed = mCache_MaxPages;
  bool firstOwned = false;
  for (uint32_t i = 0; i < primed; ++i) {
    ab_PageRecord* r = &mCache_Records[mCache_NextRecord++];
    r->buffer = block + i * mCache_PageSize;
    r->own = i == 0 ? kOwn : 0;
    firstOwned |= i == 0;
    r->position = static_cast<int64_t>(i) * mCache_PageSize;
    r->fill = static_cast<uint16_t>(mCache_PageSize > 0xFFFF ? 0xFFFF : mCache_PageSize);
    r->dirty = 0;
    LinkBucket(Bucket(static_cast<uint32_t>(r->position)), r);
    r->lruPrev = mCache_Lru.lruPrev;
    r->lruNext = &mCache_Lru;
    mCache_Lru.lruPrev->lruNext = r;
    mCache_Lru.lruPrev = r;
    mCache_ChunkCursor += mCache_PageSize;
  }
  // The block is owned by the first page taken from it, primed or not.
  if (!firstOwned) mCache_ChunkOwnerPending = block;
}

// Neighbouring pages fall into neighbouring buckets. With pages of 4096 and 32 buckets, positions
// 40960 (page 10) and 172032 (page 42) share bucket 10.
ab_PageRecord* ab_PageCache::Bucket(uint32_t pos) const {
  return &mCache_Buckets[(pos / mCache_PageSize) % mCache_BucketCount];
}

void ab_PageCache::LinkBucket(ab_PageRecord* head, ab_PageRecord* r) {
  r->hashNext = head->hashNext;
  r->hashPrev = head;
  head->hashNext->hashPrev = r;
  head->hashNext = r;
}

void ab_PageCache::MoveToRecent(ab_PageRecord* r) {
  Unlink(r, false);
  r->lruPrev = mCache_Lru.lruPrev;
  r->lruNext = &mCache_Lru;
  mCache_Lru.lruPrev->lruNext = r;
  mCache_Lru.lruPrev = r;
}

ab_PageRecord* ab_PageCache::Lookup(uint32_t pos) const {
  ab_PageRecord* head = Bucket(pos);
  for (ab_PageRecord* r = head->hashNext; r != head; r = r->hashNext)
    if (r->position == static_cast<int64_t>(pos)) return r;
  return nullptr;
}

// Gives a record its buffer, first from the rest of the current block, then from a new one. With
// four grow pages of 4096, a block of 16384 bytes is allocated: this record takes and owns its
// start, and the next three calls cut their buffers from it without allocating.
uint8_t* ab_PageCache::AttachBuffer(ab_Env* ev, ab_PageRecord* r) {
  if (mCache_ChunkCursor && mCache_ChunkCursor < mCache_ChunkEnd) {
    uint8_t* buffer = mCache_ChunkCursor;
    mCache_ChunkCursor += mCache_PageSize;
    if (mCache_ChunkCursor > mCache_ChunkEnd) {
      CacheDiagnostic("<ab_PageCache::attach_buffer:partial:buf/>");
    } else {
      r->buffer = buffer;
      // The start of a block that primed no page is still waiting for an owner. The record that
      // receives it takes over the freeing, and clearing the pending pointer keeps TearDown from
      // freeing the block twice.
      r->own = buffer == mCache_ChunkOwnerPending ? kOwn : 0;
      if (r->own) mCache_ChunkOwnerPending = nullptr;
      return buffer;
    }
  }
  mCache_ChunkCursor = mCache_ChunkEnd = nullptr;
  uint32_t pages = mCache_GrowBytes ? mCache_GrowPages : 1;
  uint8_t* block = static_cast<uint8_t*>(ev->HeapAlloc(pages * mCache_PageSize));
  if (!block) return nullptr;
  if (pages > 1) {
    mCache_ChunkCursor = block + mCache_PageSize;
    mCache_ChunkEnd = block + pages * mCache_PageSize;
  }
  r->buffer = block;
  r->own = kOwn;
  return block;
}

// Finds or loads the page containing pos, which may lie anywhere inside it. Without read, the page
// comes back marked dirty and with a fill of zero, and the caller must supply its contents and its
// fill. Finish with the record before asking for another page, because a later miss may bind it to
// a different position.
ab_PageRecord* ab_PageCache::GetPage(ab_Env* ev, uint32_t pos, bool read) {
  if (!IsOpenObject() || !IsActive()) {
    NewCacheStateFault(ev);
    return nullptr;
  }
  if (!IsSetUp()) SetUpPages(ev);
  if (!mCache_Buckets) {
    if (ev->Good()) ev->NewModelFault(ab_Fault_kCacheNoBuckets);
    return nullptr;
  }
  pos &= mCache_BaseMask;
  if (ab_PageRecord* r = Lookup(pos)) {
    ++mCache_Hits;
    MoveToRecent(r);
    return r;
  }
  ++mCache_Misses;
  ab_PageRecord* bucket = Bucket(pos);
  // Unused records are taken first; a page is evicted only when all records are in use.
  if (mCache_NextRecord < mCache_MaxPages) return NewPage(ev, pos, bucket, read);
  return ReusePage(ev, pos, bucket, read);
}

ab_PageRecord* ab_PageCache::NewPage(ab_Env* ev, uint32_t pos, ab_PageRecord* bucket, bool read) {
  if (mCache_NextRecord >= mCache_MaxPages) {
    ev->NewModelFault(ab_Fault_kNoFreeRecord);
    return nullptr;
  }
  ab_PageRecord* r = &mCache_Records[mCache_NextRecord];
  if (!AttachBuffer(ev, r)) {
    // Short of memory: an existing page serves instead.
    if (ev->ErrorCount() == 1 && ev->TopFaultCode() == ab_Fault_kNoHeapMemory) {
      ev->ClearFaults();
      return ReusePage(ev, pos, bucket, read);
    }
    return nullptr;
  }
  ++mCache_NextRecord;
  r->position = pos;
  r->fill = 0;
  LinkBucket(bucket, r);
  r->lruNext = r->lruPrev = nullptr;
  MoveToRecent(r);
  if (read) {
    ReadPage(ev, r);
    r->dirty = 0;
  } else {
    r->dirty = kDirty;
  }
  return ev->Good() ? r : nullptr;
}

// Binds the longest unused record to a new position. Its buffer and own mark stay with it, so
// block ownership is not affected by eviction.
ab_PageRecord* ab_PageCache::ReusePage(ab_Env* ev, uint32_t pos, ab_PageRecord* bucket, bool read) {
  ab_PageRecord* r = FindAndUnbindLruPage(ev);
  if (!r) {
    if (ev->Good()) ev->NewModelFault(ab_Fault_kCacheNullPage);
    return nullptr;
  }
  r->position = pos;
  r->fill = 0;
  LinkBucket(bucket, r);
  MoveToRecent(r);
  if (read) {
    ReadPage(ev, r);
    r->dirty = 0;
  } else {
    r->dirty = kDirty;
  }
  return ev->Good() ? r : nullptr;
}

ab_PageRecord* ab_PageCache::FindAndUnbindLruPage(ab_Env* ev) {
  ab_PageRecord* r = mCache_Lru.lruNext;
  if (r == &mCache_Lru) {
    ev->NewModelFault(ab_Fault_kNoPageToReuse);
    return nullptr;
  }
  if (r->position < 0) return nullptr;
  // The write comes before the unbinding, because WritePage needs the record's position.
  if (r->dirty) WritePage(ev, r);
  // Checks that the bucket chain really leads to this record before it is unlinked.
  ab_PageRecord* found = Lookup(static_cast<uint32_t>(r->position));
  if (found != r) {
    CacheDiagnostic("<find_and_unbind_lru_page/>");
    return nullptr;
  }
  Unlink(r, true);
  r->position = -1;
  return r;
}

// Fills the buffer from the file and records how many bytes are valid. With a length of 10000 and
// pages of 4096, the page at 8192 gets 1808 bytes. A page starting exactly at the end is accepted
// with a fill of zero and no file access.
void ab_PageCache::ReadPage(ab_Env* ev, ab_PageRecord* r) {
  if (!mCache_File) {
    ev->NewModelFault(ab_Fault_kCacheNoFile);
    return;
  }
  if (r->position > static_cast<int64_t>(mCache_FileLength)) {
    ev->NewModelFault(ab_Fault_kPageBeyondFile);
    return;
  }
  // The check above keeps this subtraction from wrapping around.
  uint32_t left = mCache_FileLength - static_cast<uint32_t>(r->position);
  uint32_t n = left < mCache_PageSize ? left : mCache_PageSize;
  r->fill = 0;
  if (n == 0) return;
  if (!r->buffer) {
    ev->NewModelFault(ab_Fault_kPageNoBuffer);
    return;
  }
  ++mCache_Reads;
  if (mCache_File->ReadAt(static_cast<uint32_t>(r->position), r->buffer, n) != 0) {
    ev->NewModelFault(ab_Fault_kCacheReadFailed);
    return;
  }
  // Set only after a successful read, so a failed one leaves no bytes counted as valid.
  r->fill = static_cast<uint16_t>(n);
}

// Writes one page, together with an adjacent one if that is also full and dirty, which saves a
// separate write later. The page before is preferred to the page after. The dirty marks are
// cleared only when the file reports success.
void ab_PageCache::WritePage(ab_Env* ev, ab_PageRecord* r) {
  if (!mCache_File) {
    ev->NewModelFault(ab_Fault_kCacheNoFile);
    return;
  }
  if (r->position < 0 || !r->buffer) {
    ev->NewModelFault(ab_Fault_kPageNoBuffer);
    return;
  }
  if (r->fill > mCache_PageSize) r->fill = static_cast<uint16_t>(mCache_PageSize);
  ++mCache_WritesSinceFlush;
  ++mCache_Writes;
  uint32_t pos = static_cast<uint32_t>(r->position);
  ab_PageRecord* neighbour = nullptr;
  if (pos >= mCache_PageSize) {
    ab_PageRecord* before = Lookup(pos - mCache_PageSize);
    if (before && before->dirty && before->fill == mCache_PageSize) neighbour = before;
  }
  if (!neighbour) {
    ab_PageRecord* after = Lookup(pos + mCache_PageSize);
    if (after && after->dirty && after->fill == mCache_PageSize) neighbour = after;
  }
  int32_t code;
  uint32_t end;
  // Both pages must be full, as the pair is written as a single run of two page sizes with no room
  // for a gap.
  if (neighbour && mCache_Scratch && r->fill == mCache_PageSize) {
    code = WritePagePair(ev, r, neighbour);
    end = (pos < neighbour->position ? static_cast<uint32_t>(neighbour->position) : pos) + mCache_PageSize;
  } else {
    // A single write that overlaps the range noted for the last pair makes the scratch copy
    // outdated, so the range is dropped. With a pair at 4096 to 12288, writing the page at 8192
    // clears it.
    if (mCache_PairSize && pos < mCache_PairPos + mCache_PairSize && pos + mCache_PageSize > mCache_PairPos)
      mCache_PairPos = mCache_PairSize = 0;
    code = mCache_File->WriteAt(pos, r->buffer, r->fill);
    end = pos + r->fill;
    if (code == 0) r->dirty = 0;
  }
  if (code != 0) {
    if (ev->Good()) ev->NewModelFault(ab_Fault_kPageWriteFailed);
    return;
  }
  // The known length only grows here; rewriting an earlier page leaves it as it is.
  if (end > mCache_FileLength) mCache_FileLength = end;
}

// Copies both pages into the scratch buffer in file order, whichever of them was asked for, and
// writes them with one call. The checks repeat what WritePage has chosen, so that a different
// caller cannot write pages that are short or not adjacent.
int32_t ab_PageCache::WritePagePair(ab_Env* ev, ab_PageRecord* page, ab_PageRecord* neighbour) {
  if (!mCache_Scratch || !neighbour->buffer) return ev->NewModelFault(ab_Fault_kPairNotJoined);
  if (mCache_ScratchSize < 2 * mCache_PageSize) return ev->NewModelFault(ab_Fault_kScratchSmall);
  if (page->fill != mCache_PageSize || neighbour->fill != mCache_PageSize)
    return ev->NewModelFault(ab_Fault_kPagesNotFull);
  ab_PageRecord* low = page->position < neighbour->position ? page : neighbour;
  ab_PageRecord* high = low == page ? neighbour : page;
  if (high->position - low->position != mCache_PageSize) return ev->NewModelFault(ab_Fault_kPagesApart);
  std::memcpy(mCache_Scratch, low->buffer, mCache_PageSize);
  std::memcpy(mCache_Scratch + mCache_PageSize, high->buffer, mCache_PageSize);
  mCache_PairPos = static_cast<uint32_t>(low->position);
  mCache_PairSize = 2 * mCache_PageSize;
  int32_t code = mCache_File->WriteAt(mCache_PairPos, mCache_Scratch, mCache_PairSize);
  if (code == 0) low->dirty = high->dirty = 0;
  return code;
}

void ab_PageCache::FlushAllPages(ab_Env* ev) {
  if (!IsOpenObject() || !IsActive() || !IsSetUp() || !mCache_File) return;
  // Goes in order of use and stops at the first fault. A page already written as another's partner
  // has lost its dirty mark and is skipped.
  for (ab_PageRecord* r = mCache_Lru.lruNext; r != &mCache_Lru && ev->Good(); r = r->lruNext)
    if (r->dirty && r->position >= 0) WritePage(ev, r);
  mCache_WritesSinceFlush = 0;
}

// Drops the contents of every page without writing them, so callers that want to keep changes must
// flush first. Records keep their buffers; a position of -1 means bound to no page.
void ab_PageCache::ForgetPages(ab_Env*) {
  if (!IsOpenObject() || !IsActive() || !IsSetUp()) return;
  for (ab_PageRecord* r = mCache_Lru.lruNext; r != &mCache_Lru; r = r->lruNext) {
    r->dirty = 0;
    r->position = -1;
    r->hashNext = r->hashPrev = nullptr;
  }
  // The chains are reset as a whole because the loop above cleared the records' links without
  // unlinking them one by one.
  for (uint32_t i = 0; i < mCache_BucketCount; ++i)
    mCache_Buckets[i].hashNext = mCache_Buckets[i].hashPrev = &mCache_Buckets[i];
}

// Lengthens the real file to the next multiple of kGrowStep: a need of 20000 bytes gives 32768.
// The file can therefore be longer than the data, and the paged file keeps its own end in
// mPaged_End.
void ab_PageCache::EnsureFileLength(ab_Env* ev, uint32_t length) {
  if (mCache_FileLength >= length) return;
  length = (length + kGrowStep - 1) / kGrowStep * kGrowStep;
  if (!mCache_File) {
    ev->NewModelFault(ab_Fault_kCacheNoFile);
    return;
  }
  if (mCache_File->SetFileLength(length) != 0) {
    ev->NewModelFault(ab_Fault_kLengthUnset);
    return;
  }
  mCache_FileLength = length;
}

// Frees everything without writing. Buffers are released through the records that own a block, so
// the records must be freed after this loop.
void ab_PageCache::TearDown(ab_Env* ev) {
  mCache_Lru.lruNext = mCache_Lru.lruPrev = &mCache_Lru;
  ev->HeapFree(mCache_Scratch);
  mCache_Scratch = nullptr;
  if (mCache_Records) {
    for (uint32_t i = 0; i < mCache_MaxPages; ++i) {
      if (mCache_Records[i].own == kOwn) ev->HeapFree(mCache_Records[i].buffer);
      mCache_Records[i] = ab_PageRecord{};
    }
  }
  // A block from which no page was taken yet.
  ev->HeapFree(mCache_ChunkOwnerPending);
  mCache_ChunkOwnerPending = nullptr;
  ev->HeapFree(mCache_Records);
  ev->HeapFree(mCache_Buckets);
  mCache_Records = nullptr;
  mCache_Buckets = nullptr;
  mCache_ChunkCursor = mCache_ChunkEnd = nullptr;
  mCache_NextRecord = 0;
}

// Writes and frees the pages while the old sizes still hold: TearDown loops over mCache_MaxPages,
// which Normalise may change. The setters therefore call this first and store the new value
// afterwards. The tables are built again by the next GetPage.
void ab_PageCache::Reconfigure(ab_Env* ev) {
  if (IsSetUp()) {
    FlushAllPages(ev);
    TearDown(ev);
  }
}

void ab_PageCache::SetCacheGrowBytes(ab_Env* ev, uint32_t v) {
  Reconfigure(ev);
  mCache_GrowBytes = v;
  Normalise();
}
void ab_PageCache::SetCachePageSize(ab_Env* ev, uint32_t v) {
  Reconfigure(ev);
  mCache_PageSize = v;
  Normalise();
}
void ab_PageCache::SetCacheMaxBytes(ab_Env* ev, uint32_t v) {
  Reconfigure(ev);
  mCache_MaxBytes = v;
  Normalise();
}
void ab_PageCache::SetCacheStartBytes(ab_Env* ev, uint32_t v) {
  Reconfigure(ev);
  mCache_StartBytes = v;
  Normalise();
}

// ab_CoverZincFile

ab_CoverZincFile::ab_CoverZincFile(ab_ZincFile* cover) { SetCover(cover); }

int32_t ab_CoverZincFile::NoCover() { return ab_Fault_kNoCover; }

void ab_CoverZincFile::SetCover(ab_ZincFile* file) {
  // Without this test, setting the same file again would release it before acquiring it.
  if (file == mCover_File) return;
  if (ab_ZincFile* old = mCover_File) {
    mCover_File = nullptr;
    int32_t handles = 0;
    old->ReleaseBoth(&handles);
  }
  int32_t handles = 0;
  // If the new file cannot be acquired, there is no cover at all; the old one has already been
  // released.
  if (file && file->AcquireBoth(&handles)) mCover_File = file;
}

int32_t ab_CoverZincFile::CloseFile() {
  if (ab_ZincFile* f = mCover_File) {
    mCover_File = nullptr;
    int32_t handles = 0;
    f->ReleaseBoth(&handles);
  }
  return 0;
}

// ab_PagedZincFile

ab_PagedZincFile::ab_PagedZincFile(ab_ZincFile* cover, ab_Env* ev) : ab_CoverZincFile(cover) {
  AB_PagingSettings& s = AB_PagingSettings::Get();
  mPaged_PageSize = s.pageSize;
  mPaged_MaxBytes = s.maxBytes;
  mPaged_GrowBytes = s.growBytes;
  mPaged_StartBytes = s.startBytes;
  // Without an env no cache is made, and operations that need one report the missing env through
  // GetCache.
  if (!ev) return;
  if (ev->AcquireObject(ev)) mPaged_Env = ev;
  ab_PageCache* cache = nullptr;
  try {
    // The cache is given the cover, not this object, so its reads and writes go straight to the
    // real file and do not come back through the paging.
    cache = new ab_PageCache(ev, ab_Usage::GetHeap(), mPaged_PageSize, mPaged_MaxBytes, cover, mPaged_GrowBytes,
                             mPaged_StartBytes);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
  }
  if (cache && ev->Bad()) {
    cache->ReleaseObject(ev);
    cache = nullptr;
  }
  if (cache) {
    mPaged_Cache = cache;
    // The cache may have adjusted the sizes. BeginBlock masks with mPaged_PageSize, so it must be
    // the same power of two that the cache uses.
    ReadBackSettings();
    mPaged_Tag = kPagedTag;
  }
}

ab_PagedZincFile::~ab_PagedZincFile() {
  if (mPaged_Cache || mPaged_Env) CloseFile();
}

void ab_PagedZincFile::ReadBackSettings() {
  mPaged_PageSize = mPaged_Cache->PageSize();
  mPaged_MaxBytes = mPaged_Cache->MaxBytes();
  mPaged_GrowBytes = mPaged_Cache->GrowBytes();
  mPaged_StartBytes = mPaged_Cache->StartBytes();
}

// Can be called repeatedly, since each member is cleared once released. The cache is closed before
// the cover goes, because closing writes its dirty pages, and the env is released after it because
// that close needs it.
int32_t ab_PagedZincFile::CloseFile() {
  if (mPaged_Env && mPaged_Cache) {
    mPaged_Cache->CloseObject(mPaged_Env);
    mPaged_Cache->ReleaseObject(mPaged_Env);
  }
  mPaged_Cache = nullptr;
  if (ab_Env* ev = mPaged_Env) {
    mPaged_Env = nullptr;
    ev->ReleaseObject(ev);
  }
  return ab_CoverZincFile::CloseFile();
}

// With no env of its own, the file reports to the top env if there is one; the code is returned in
// either case.
int32_t ab_PagedZincFile::NoEnvFault() {
  if (ab_Env* top = ab_Env::TopEnv()) top->NewModelFault(ab_Fault_kPagedNoEnv);
  return ab_Fault_kPagedNoEnv;
}

int32_t ab_PagedZincFile::NoCover() {
  if (mPaged_Env) mPaged_Env->NewModelFault(ab_Fault_kNoCover);
  else NoEnvFault();
  return ab_Fault_kNoCover;
}

// The common entry of the operations that use pages. It clears old faults from the env, so a
// caller who wants them must look before starting the next operation. Null means that a fault has
// been raised.
ab_PageCache* ab_PagedZincFile::GetCache() {
  if (!mPaged_Env) {
    NoEnvFault();
    return nullptr;
  }
  if (mPaged_Env->Bad()) mPaged_Env->ClearFaults();  // one operation's faults stay its own
  if (mPaged_Tag != kPagedTag) {
    mPaged_Env->NewModelFault(ab_Fault_kNotPagedFile);
    return nullptr;
  }
  if (!mPaged_Cache) {
    mPaged_Env->NewModelFault(ab_Fault_kPagedNoCache);
    return nullptr;
  }
  return mPaged_Cache;
}

void ab_PagedZincFile::SetCacheGrowBytes(uint32_t v) {
  if (ab_PageCache* c = GetCache()) {
    c->SetCacheGrowBytes(mPaged_Env, v);
    ReadBackSettings();
  }
}
void ab_PagedZincFile::SetCachePageSize(uint32_t v) {
  if (ab_PageCache* c = GetCache()) {
    c->SetCachePageSize(mPaged_Env, v);
    ReadBackSettings();
  }
}
void ab_PagedZincFile::SetCacheMaxBytes(uint32_t v) {
  if (ab_PageCache* c = GetCache()) {
    c->SetCacheMaxBytes(mPaged_Env, v);
    ReadBackSettings();
  }
}
void ab_PagedZincFile::SetCacheStartBytes(uint32_t v) {
  if (ab_PageCache* c = GetCache()) {
    c->SetCacheStartBytes(mPaged_Env, v);
    ReadBackSettings();
  }
}

// Splits pos into page base and offset: with pages of 4096, position 5000 gives 4096 and 904. The
// null page tells NextWritePage and NextReadPage that their first call must stay on this page
// instead of advancing.
void ab_PagedZincFile::BeginBlock(uint32_t pos) {
  mPaged_Page = nullptr;
  mPaged_PageBase = pos & ~(mPaged_PageSize - 1);
  mPaged_Offset = pos - mPaged_PageBase;
  mPaged_At = nullptr;
  mPaged_Room = 0;
}

// Moves to the next page of a write and sets mPaged_At and mPaged_Room to the space in it. The
// page is marked dirty here, before the caller copies its bytes.
bool ab_PagedZincFile::NextWritePage(ab_PageCache* cache, uint32_t remaining) {
  ab_Env* ev = mPaged_Env;
  if (mPaged_Page) {
    mPaged_PageBase += mPaged_PageSize;
    mPaged_Offset = 0;
  }
  // The file is lengthened to cover the whole page first, because ReadPage refuses a page that
  // starts beyond the known length.
  cache->EnsureFileLength(ev, mPaged_PageBase + mPaged_PageSize);
  if (ev->Good() && cache->KnownLength() < mPaged_End) ev->NewModelFault(ab_Fault_kCacheShort);
  if (ev->Bad()) return false;
  ab_PageRecord* page;
  // A page that will be overwritten completely needs no read. Any other page is read first, so
  // that the bytes around the written part survive.
  if (mPaged_Offset == 0 && remaining >= mPaged_PageSize) {
    page = cache->GetPageForWrite(ev, mPaged_PageBase);
    if (page) page->fill = static_cast<uint16_t>(mPaged_PageSize > 0xFFFF ? 0xFFFF : mPaged_PageSize);
  } else {
    page = cache->GetPageForRead(ev, mPaged_PageBase);
    if (page) {
      uint32_t want = mPaged_Offset + remaining >= mPaged_PageSize ? mPaged_PageSize : mPaged_Offset + remaining;
      // The fill only grows: writing into the middle of a page must not cut off valid bytes behind
      // it.
      if (want > page->fill) page->fill = static_cast<uint16_t>(want);
    }
  }
  mPaged_Page = page;
  if (!page || ev->Bad()) return false;
  page->dirty = 'd';
  if (mPaged_Offset > mPaged_PageSize) {
    ev->NewModelFault(ab_Fault_kOffsetPastPage);
    return false;
  }
  mPaged_At = page->buffer + mPaged_Offset;
  mPaged_Room = static_cast<int64_t>(mPaged_PageSize) - mPaged_Offset;
  return true;
}

// Moves to the next page of a read. False without a fault means that there are no more bytes.
bool ab_PagedZincFile::NextReadPage(ab_PageCache* cache) {
  ab_Env* ev = mPaged_Env;
  if (mPaged_Page) {
    mPaged_PageBase += mPaged_PageSize;
    mPaged_Offset = 0;
  }
  mPaged_Room = 0;
  if (mPaged_PageBase >= mPaged_End) return false;
  cache->EnsureFileLength(ev, mPaged_PageBase + mPaged_PageSize);
  if (ev->Good() && cache->KnownLength() < mPaged_End) ev->NewModelFault(ab_Fault_kCacheShort);
  if (ev->Bad()) return false;
  ab_PageRecord* page = cache->GetPageForRead(ev, mPaged_PageBase);
  mPaged_Page = page;
  if (!page || ev->Bad()) return false;
  uint32_t upto = page->fill;
  // The page may hold padding beyond the data, so the logical end limits it too. With an end of
  // 10000, the page at 8192 offers at most 1808 bytes.
  if (mPaged_End - mPaged_PageBase < upto) upto = mPaged_End - mPaged_PageBase;
  int64_t valid = static_cast<int64_t>(upto) - mPaged_Offset;
  if (valid > 0) {
    mPaged_At = page->buffer + mPaged_Offset;
    mPaged_Room = valid;
  }
  return valid > 0;
}

// Copies page by page and returns the bytes taken. Writing 5000 bytes at 4000 with pages of 4096
// puts 96 in the first page, 4096 in the second, which is not read beforehand, and 808 in the
// third.
uint32_t ab_PagedZincFile::WriteBlock(ab_PageCache* cache, const uint8_t* bytes, uint32_t size, uint32_t pos) {
  ab_Env* ev = mPaged_Env;
  if (pos > mPaged_End || ev->Bad()) {
    ev->NewModelFault(ab_Fault_kPastEnd);
    return 0;
  }
  cache->EnsureFileLength(ev, pos + size);
  BeginBlock(pos);
  uint32_t done = 0;
  while (done < size && ev->Good() && NextWritePage(cache, size - done)) {
    if (mPaged_Room <= 0) {
      ev->NewModelFault(ab_Fault_kNoRoom);
      break;
    }
    uint32_t n = size - done < mPaged_Room ? size - done : static_cast<uint32_t>(mPaged_Room);
    std::memcpy(mPaged_At, bytes + done, n);
    done += n;
  }
  return done;
}

// Cuts the request at the logical end and returns what was copied; ReadAt turns a shortfall into a
// fault.
uint32_t ab_PagedZincFile::ReadBlock(ab_PageCache* cache, uint8_t* buffer, uint32_t size, uint32_t pos) {
  ab_Env* ev = mPaged_Env;
  if (pos >= mPaged_End) return 0;
  BeginBlock(pos);
  uint32_t want = size < mPaged_End - pos ? size : mPaged_End - pos;
  uint32_t done = 0;
  while (want > 0 && ev->Good() && NextReadPage(cache)) {
    if (mPaged_Room <= 0) {
      ev->NewModelFault(ab_Fault_kNoRoom);
      break;
    }
    uint32_t n = want < mPaged_Room ? want : static_cast<uint32_t>(mPaged_Room);
    std::memcpy(buffer + done, mPaged_At, n);
    done += n;
    want -= n;
  }
  return done;
}

// Reads at pos and leaves the file position behind the last byte copied, even when fewer bytes
// came than were asked for. Starting exactly at the end passes the check, but then ends as a short
// read.
int32_t ab_PagedZincFile::ReadAt(uint32_t pos, void* buffer, uint32_t size) {
  ab_PageCache* cache = GetCache();
  if (!cache) return ab_Code_kNoCache;
  if (pos > mPaged_End) {
    mPaged_Env->NewModelFault(ab_Fault_kPastEnd);
    return ab_Code_kNoCache;
  }
  // An empty request answers with this code but raises no fault and leaves the position alone.
  if (size == 0) return ab_Code_kNoCache;
  uint32_t n = ReadBlock(cache, static_cast<uint8_t*>(buffer), size, pos);
  mPaged_Pos = pos + n;
  if (n < size && mPaged_Env->Good()) mPaged_Env->NewModelFault(ab_Fault_kShortRead);
  return mPaged_Env->Bad() ? 1 : 0;
}

int32_t ab_PagedZincFile::WriteAt(uint32_t pos, const void* bytes, uint32_t size) {
  ab_PageCache* cache = GetCache();
  if (!cache) return ab_Code_kNoCache;
  // Writing may begin at the end, which appends, but not beyond it, so no gap of undefined bytes
  // can arise.
  if (pos > mPaged_End) {
    mPaged_Env->NewModelFault(ab_Fault_kPastEnd);
    return ab_Code_kNoCache;
  }
  if (size == 0) return ab_Code_kNoCache;
  uint32_t n = WriteBlock(cache, static_cast<const uint8_t*>(bytes), size, pos);
  mPaged_Pos = pos + n;
  // The end moves by what was really written, also after a partial write.
  if (pos + n > mPaged_End) mPaged_End = pos + n;
  if (n < size && mPaged_Env->Good()) mPaged_Env->NewModelFault(ab_Fault_kShortWrite);
  return mPaged_Env->Bad() ? 1 : 0;
}

int32_t ab_PagedZincFile::WriteFile(const void* bytes, uint32_t size) {
  if (size == 0) return ab_Code_kNoCache;
  return WriteAt(mPaged_Pos, bytes, size);
}

int32_t ab_PagedZincFile::GetFilePos(uint32_t* out) {
  if (out) *out = mPaged_Pos;
  return GetCache() ? 0 : static_cast<int32_t>(ab_Code_kNoCache);
}

int32_t ab_PagedZincFile::SetFilePos(uint32_t pos) {
  ab_PageCache* cache = GetCache();
  if (!cache) return ab_Code_kNoCache;
  // The end itself is a valid position: the next WriteFile appends there.
  if (pos > mPaged_End) mPaged_Env->NewModelFault(ab_Fault_kPastEnd);
  else mPaged_Pos = pos;
  return 0;
}

int32_t ab_PagedZincFile::GetFileLength(uint32_t* out) {
  // Answers the logical end, not the length of the real file, which may have been rounded up.
  if (out) *out = mPaged_End;
  return 0;
}

int32_t ab_PagedZincFile::SetFileLength(uint32_t length) {
  ab_PageCache* cache = GetCache();
  if (!mCover_File) return NoCover();
  int32_t code = mCover_File->SetFileLength(length);
  // The logical end and the cache's known length follow only when the cover has accepted the new
  // length, so they stay in step with it.
  if (code == 0) {
    mPaged_End = length;
    if (cache) cache->SetKnownLength(mPaged_Env, length);
  }
  return code;
}

int32_t ab_PagedZincFile::OpenFile(int32_t flags) {
  ab_PageCache* cache = GetCache();
  // Reset before opening, so that a failed open leaves an empty file instead of the previous one's
  // position and end.
  mPaged_Pos = mPaged_End = 0;
  if (cache) cache->SetKnownLength(mPaged_Env, 0);
  if (!mCover_File) return NoCover();
  int32_t code = mCover_File->OpenFile(flags);
  if (code != 0) return code;
  uint32_t length = 0;
  if (mCover_File->GetFileLength(&length) != 0) {
    if (mPaged_Env) mPaged_Env->NewModelFault(ab_Fault_kLengthUnread);
  } else {
    mPaged_End = length;
    // The cache must know the length before the first page is requested, since both priming and
    // ReadPage limit themselves by it.
    if (cache) cache->SetKnownLength(mPaged_Env, length);
  }
  return Answer(0);
}

int32_t ab_PagedZincFile::CloseFileHandle() {
  if (ab_PageCache* cache = GetCache()) {
    // The order matters: flushing needs the cover still open, and forgetting discards whatever was
    // not flushed. Without the forgetting, a later open could find the old file's pages in the
    // cache.
    cache->FlushAllPages(mPaged_Env);
    cache->ForgetPages(mPaged_Env);
    cache->SetKnownLength(mPaged_Env, 0);
  }
  mPaged_Pos = mPaged_End = 0;
  if (!mCover_File) return NoCover();
  return Answer(mCover_File->CloseFileHandle());
}

int32_t ab_PagedZincFile::DeleteFile() {
  if (ab_PageCache* cache = GetCache()) {
    cache->FlushAllPages(mPaged_Env);
    cache->ForgetPages(mPaged_Env);
    cache->SetKnownLength(mPaged_Env, 0);
  }
  mPaged_Pos = mPaged_End = 0;
  if (!mCover_File) return NoCover();
  return Answer(mCover_File->DeleteFile());
}

int32_t ab_PagedZincFile::FlushFile() {
  // Dirty pages go to the cover first; otherwise the cover would flush without them. A missing
  // cache does not stop the cover's own flush.
  if (ab_PageCache* cache = GetCache()) cache->FlushAllPages(mPaged_Env);
  if (!mCover_File) return NoCover();
  return Answer(mCover_File->FlushFile());
}

int32_t ab_PagedZincFile::SyncFile() {
  // As in FlushFile, the pages must reach the cover before it is asked to sync.
  if (ab_PageCache* cache = GetCache()) cache->FlushAllPages(mPaged_Env);
  if (!mCover_File) return NoCover();
  return Answer(mCover_File->SyncFile());
}
