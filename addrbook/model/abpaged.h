// Paged files: ab_PagedZincFile sits in front of the object database's plain
// file, keeps the file's contents in an ab_PageCache (fixed-size pages in
// hash buckets, least recently used replaced, buffers carved from blocks,
// the start of the file read at once, neighbouring dirty pages written
// together), keeps the logical end of file itself and grows the file on
// disk in 16 KB steps. Error codes, not environments, at the file
// interface; the paged file keeps an environment for its cache's faults.
#pragma once

#include <cstdint>

#include "addrbook/base/abenv.h"
#include "addrbook/base/abzincfile.h"

// The values are fixed numbers with gaps, so a new code needs an unused number of its own rather
// than a place in a running count. All of them fit in an int32_t, the type the file functions
// return.
enum : uint32_t {
  ab_Fault_kCacheNoFile = 800,
  ab_Fault_kCacheInactive = 801,
  ab_Fault_kCacheNoBuckets = 802,
  ab_Fault_kCacheNullPage = 804,
  ab_Fault_kPageNoBuffer = 805,
  ab_Fault_kPairNotJoined = 806,
  ab_Fault_kPageBeyondFile = 807,
  ab_Fault_kNoPageToReuse = 808,
  ab_Fault_kCacheNotOpen = 810,
  ab_Fault_kCacheSetUp = 811,
  ab_Fault_kNoFreeRecord = 812,
  ab_Fault_kCacheReadFailed = 813,
  ab_Fault_kLengthUnread = 814,
  ab_Fault_kLengthUnset = 815,
  ab_Fault_kPageWriteFailed = 816,
  ab_Fault_kScratchSmall = 817,
  ab_Fault_kPagesApart = 818,
  ab_Fault_kPagesNotFull = 819,
  ab_Fault_kCacheActive = 820,
  ab_Fault_kNotPagedFile = 976,
  ab_Fault_kPagedNoEnv = 977,
  ab_Fault_kPagedNoCache = 978,
  ab_Fault_kNoCover = 979,
  ab_Code_kNoCache = 980,
  ab_Fault_kPastEnd = 982,
  ab_Fault_kNoRoom = 983,
  ab_Fault_kCacheShort = 985,
  ab_Fault_kOffsetPastPage = 986,
  ab_Fault_kShortRead = 987,
  ab_Fault_kShortWrite = 988,
};

// Carries the links of two doubly linked lists at once, a hash chain and the least-recently-used
// order, so one record can sit in both without extra allocation. Code that takes a record out of
// use has to mend the neighbours in both lists.
struct ab_PageRecord {
  ab_PageRecord* hashNext;
  ab_PageRecord* hashPrev;
  ab_PageRecord* lruNext;
  ab_PageRecord* lruPrev;
  // Buffers are carved from larger blocks, so this pointer may lie in the middle of an allocation.
  // Only a buffer whose record is marked in own begins a block and can be given back to the
  // allocator.
  uint8_t* buffer;
  // Signed and 64 bits wide so that -1 lies outside the range of uint32_t file positions; position
  // 0 is a real page.
  int64_t position;  // -1 when unbound
  // Sixteen bits limit a page to 65535 bytes. The largest page LoadPagingPrefs allows is 32 * 1024
  // = 32768 bytes, which fits.
  uint16_t fill;
  uint8_t dirty;  // 'd'
  uint8_t own;    // 'n': the buffer begins a block
};

// Being active and being set up are separate states: IsActive tests a tag, IsSetUp tests whether
// the record array exists. Check the one that matters, since neither test looks at the other's
// field.
class ab_PageCache : public ab_Object {
 public:
  // The two pairs of sizes stand on either side of the file argument. All four are uint32_t, so
  // the compiler does not notice when two of them are swapped.
  ab_PageCache(ab_Env* ev, const ab_Usage& usage, uint32_t pageSize, uint32_t maxBytes, ab_ZincFile* file,
               uint32_t growBytes, uint32_t startBytes);
  ~ab_PageCache() override;
  void CloseObject(ab_Env* ev) override;

  // This and GetPageForWrite share one lookup and differ only in the last argument, true for
  // reading and false for writing.
  ab_PageRecord* GetPageForRead(ab_Env* ev, uint32_t pos) { return GetPage(ev, pos, true); }
  ab_PageRecord* GetPageForWrite(ab_Env* ev, uint32_t pos) { return GetPage(ev, pos, false); }
  ab_PageRecord* GetPage(ab_Env* ev, uint32_t pos, bool read);
  void FlushAllPages(ab_Env* ev);
  void ForgetPages(ab_Env* ev);
  // Stores the number and nothing else: neither the file nor a page is touched, and the
  // environment is unused. The caller must therefore pass a length that is already true of the
  // file; EnsureFileLength is the call that takes part in growing it.
  void SetKnownLength(ab_Env*, uint32_t length) { mCache_FileLength = length; }
  uint32_t KnownLength() const { return mCache_FileLength; }
  void EnsureFileLength(ab_Env* ev, uint32_t length);
  void SetCacheGrowBytes(ab_Env* ev, uint32_t value);
  void SetCachePageSize(ab_Env* ev, uint32_t value);
  void SetCacheMaxBytes(ab_Env* ev, uint32_t value);
  void SetCacheStartBytes(ab_Env* ev, uint32_t value);
  void NewCacheStateFault(ab_Env* ev) const;

  // The tag starts at 0, so a cache does not count as active until the tag has been set to this
  // value.
  bool IsActive() const { return mCache_Tag == 0x41625063; }
  bool IsSetUp() const { return mCache_Records != nullptr; }
  uint32_t PageSize() const { return mCache_PageSize; }
  uint32_t MaxBytes() const { return mCache_MaxBytes; }
  uint32_t GrowBytes() const { return mCache_GrowBytes; }
  uint32_t StartBytes() const { return mCache_StartBytes; }
  uint32_t MaxPages() const { return mCache_MaxPages; }
  // Works the number out from the page limit instead of reading mCache_BucketCount, so the answer
  // does not depend on whether the buckets have been allocated.
  uint32_t BucketCount() const { return ComputeBucketCount(mCache_MaxPages); }
  static uint32_t ComputeBucketCount(uint32_t maxPages);
  // The statistics are unsigned 32-bit counters and wrap to 0 after 4294967295; compare
  // differences rather than totals over a long run.
  uint32_t Hits() const { return mCache_Hits; }
  uint32_t Misses() const { return mCache_Misses; }
  uint32_t PageReads() const { return mCache_Reads; }
  uint32_t PageWrites() const { return mCache_Writes; }

 private:
  void Normalise();
  bool ProbeMemory(ab_Env* ev);
  void SetUpPages(ab_Env* ev);
  void PrimeFromStart(ab_Env* ev);
  void TearDown(ab_Env* ev);
  ab_PageRecord* Bucket(uint32_t pos) const;
  void LinkBucket(ab_PageRecord* head, ab_PageRecord* r);
  void MoveToRecent(ab_PageRecord* r);
  uint8_t* AttachBuffer(ab_Env* ev, ab_PageRecord* r);
  ab_PageRecord* NewPage(ab_Env* ev, uint32_t pos, ab_PageRecord* bucket, bool read);
  ab_PageRecord* ReusePage(ab_Env* ev, uint32_t pos, ab_PageRecord* bucket, bool read);
  ab_PageRecord* FindAndUnbindLruPage(ab_Env* ev);
  void ReadPage(ab_Env* ev, ab_PageRecord* r);
  void WritePage(ab_Env* ev, ab_PageRecord* r);
  int32_t WritePagePair(ab_Env* ev, ab_PageRecord* page, ab_PageRecord* neighbour);
  ab_PageRecord* Lookup(uint32_t pos) const;
  void Reconfigure(ab_Env* ev);

  uint32_t mCache_FileLength = 0;
  uint32_t mCache_PageSize;
  uint32_t mCache_MaxBytes;
  ab_ZincFile* mCache_File = nullptr;
  uint32_t mCache_GrowBytes;
  uint32_t mCache_StartBytes;
  uint32_t mCache_PageMask = 0;
  uint32_t mCache_BaseMask = 0;
  uint32_t mCache_MaxPages = 0;
  uint32_t mCache_GrowPages = 0;
  ab_PageRecord mCache_Lru{};  // head: next is least recently used
  uint8_t* mCache_ChunkCursor = nullptr;
  uint8_t* mCache_ChunkOwnerPending = nullptr;  // start block until its first page is taken
  uint8_t* mCache_ChunkEnd = nullptr;
  ab_PageRecord* mCache_Records = nullptr;
  uint32_t mCache_NextRecord = 0;
  ab_PageRecord* mCache_Buckets = nullptr;
  uint32_t mCache_BucketCount = 0;
  uint32_t mCache_WritesSinceFlush = 0, mCache_Hits = 0, mCache_Misses = 0, mCache_Reads = 0, mCache_Writes = 0;
  uint8_t* mCache_Scratch = nullptr;
  uint32_t mCache_ScratchSize = 0;
  uint32_t mCache_PairPos = 0, mCache_PairSize = 0;
  uint32_t mCache_Tag = 0;
};

// Forwards the file operations to the file it covers.
class ab_CoverZincFile : public ab_ZincFile {
 public:
  explicit ab_CoverZincFile(ab_ZincFile* cover);
  int32_t CloseFile() override;
  // What the int32_t forwarders below answer when no file is covered. It is virtual, so
  // ab_PagedZincFile can put its own answer in their place without overriding each forwarder.
  virtual int32_t NoCover();  // 38
  void SetCover(ab_ZincFile* file);
  ab_ZincFile* Cover() const { return mCover_File; }
  ab_ZincFile* CoveredFile() override { return mCover_File; }

  // Without a covered file the forwarders answer by result type: pointers come back null, bools
  // false, and int32_t results come from NoCover(). Callers of the name getters must therefore be
  // ready for null.
  const char* GetLeafName() override { return mCover_File ? mCover_File->GetLeafName() : nullptr; }
  int32_t CopyLeafName(char* b, uint32_t n) override {
    return mCover_File ? mCover_File->CopyLeafName(b, n) : NoCover();
  }
  const char* GetPathName() override { return mCover_File ? mCover_File->GetPathName() : nullptr; }
  int32_t CopyPathName(char* b, uint32_t n) override {
    return mCover_File ? mCover_File->CopyPathName(b, n) : NoCover();
  }
  int32_t SetPathName(const char* t) override { return mCover_File ? mCover_File->SetPathName(t) : NoCover(); }
  const char* GetFileSpec() override { return mCover_File ? mCover_File->GetFileSpec() : nullptr; }
  int32_t SetFileSpec(const char* s) override { return mCover_File ? mCover_File->SetFileSpec(s) : NoCover(); }
  int32_t CreateFile() override { return mCover_File ? mCover_File->CreateFile() : NoCover(); }
  int32_t DeleteFile() override { return mCover_File ? mCover_File->DeleteFile() : NoCover(); }
  // False can mean that the file does not exist or that nothing is covered; the bool forwarders do
  // not tell the two apart.
  bool FileExists() override { return mCover_File && mCover_File->FileExists(); }
  bool SameFileSpec(const char* s) override { return mCover_File && mCover_File->SameFileSpec(s); }
  bool SamePathName(const char* t) override { return mCover_File && mCover_File->SamePathName(t); }
  int32_t OpenFile(int32_t f) override { return mCover_File ? mCover_File->OpenFile(f) : NoCover(); }
  bool IsFileOpen() override { return mCover_File && mCover_File->IsFileOpen(); }
  int32_t CloseFileHandle() override { return mCover_File ? mCover_File->CloseFileHandle() : NoCover(); }
  int32_t GetFileLength(uint32_t* o) override { return mCover_File ? mCover_File->GetFileLength(o) : NoCover(); }
  int32_t SetFileLength(uint32_t l) override { return mCover_File ? mCover_File->SetFileLength(l) : NoCover(); }
  int32_t GetFilePos(uint32_t* o) override { return mCover_File ? mCover_File->GetFilePos(o) : NoCover(); }
  int32_t SetFilePos(uint32_t p) override { return mCover_File ? mCover_File->SetFilePos(p) : NoCover(); }
  int32_t ReadFile(void* b, uint32_t n) override { return mCover_File ? mCover_File->ReadFile(b, n) : NoCover(); }
  int32_t WriteFile(const void* b, uint32_t n) override {
    return mCover_File ? mCover_File->WriteFile(b, n) : NoCover();
  }
  int32_t FlushFile() override { return mCover_File ? mCover_File->FlushFile() : NoCover(); }
  int32_t SyncFile() override { return mCover_File ? mCover_File->SyncFile() : NoCover(); }

 protected:
  // Counted separately from the creator's reference: AB_NeoOpenDbFile releases its own reference
  // to the plain file once the paged file stands over it.
  ab_ZincFile* mCover_File = nullptr;
};

// All four values are in bytes, while the preferences give the last three in pages. With a 4 KB
// page and a max_pages of 100, LoadPagingPrefs stores 4096 * 100 = 409600. The defaults amount to
// 256 pages in the cache and 16 pages each for growing and starting.
struct AB_PagingSettings {
  uint32_t pageSize = 2048;
  uint32_t maxBytes = 524288;
  uint32_t growBytes = 32768;
  uint32_t startBytes = 32768;
  // Returns a reference to the shared settings, so what LoadPagingPrefs writes stays in force for
  // later callers. A preference that cannot be read leaves its earlier value standing.
  static AB_PagingSettings& Get();
};

// Keeps its own position and end of file, so the position and length calls are overridden here
// instead of being forwarded: the covered file's values need not agree with what users of this
// object have read and written.
class ab_PagedZincFile : public ab_CoverZincFile {
 public:
  // Construction can fail without throwing. As AB_NeoOpenDbFile does, test IsPagedFile() and the
  // environment before using the object, and be ready for bad_alloc from new.
  ab_PagedZincFile(ab_ZincFile* cover, ab_Env* ev);
  int32_t CloseFile() override;
  int32_t NoCover() override;

  int32_t ReadAt(uint32_t pos, void* buffer, uint32_t size) override;
  int32_t WriteAt(uint32_t pos, const void* bytes, uint32_t size) override;
  // Adds nothing to ReadAt but the starting position, so any advance of mPaged_Pos after a read
  // has to happen inside ReadAt.
  int32_t ReadFile(void* buffer, uint32_t size) override { return ReadAt(mPaged_Pos, buffer, size); }
  int32_t WriteFile(const void* bytes, uint32_t size) override;
  int32_t GetFilePos(uint32_t* out) override;
  int32_t SetFilePos(uint32_t pos) override;
  int32_t GetFileLength(uint32_t* out) override;
  int32_t SetFileLength(uint32_t length) override;
  int32_t OpenFile(int32_t flags) override;
  int32_t CloseFileHandle() override;
  int32_t DeleteFile() override;
  int32_t FlushFile() override;
  int32_t SyncFile() override;

  ab_PageCache* GetCache();
  int32_t NoEnvFault();
  bool IsPagedFile() const { return mPaged_Tag == 0x50675A66; }
  uint32_t EndOfFile() const { return mPaged_End; }
  ab_Env* Env() const { return mPaged_Env; }
  void SetCacheGrowBytes(uint32_t v);
  void SetCachePageSize(uint32_t v);
  void SetCacheMaxBytes(uint32_t v);
  void SetCacheStartBytes(uint32_t v);

  ~ab_PagedZincFile() override;

 private:
  void ReadBackSettings();
  void BeginBlock(uint32_t pos);
  bool NextWritePage(ab_PageCache* cache, uint32_t remaining);
  bool NextReadPage(ab_PageCache* cache);
  uint32_t WriteBlock(ab_PageCache* cache, const uint8_t* bytes, uint32_t size, uint32_t pos);
  uint32_t ReadBlock(ab_PageCache* cache, uint8_t* buffer, uint32_t size, uint32_t pos);
  // A specific code wins. Otherwise a fault noted in the environment becomes 1, so cache faults
  // reach callers who see only error codes: Answer(38) gives 38, and Answer(0) gives 1 with a bad
  // environment and 0 with a good one or none.
  int32_t Answer(int32_t code) const { return code ? code : (mPaged_Env && mPaged_Env->Bad() ? 1 : 0); }

  ab_Env* mPaged_Env = nullptr;
  ab_PageCache* mPaged_Cache = nullptr;
  uint32_t mPaged_Pos = 0;
  uint32_t mPaged_End = 0;
  // These have no default initializers, unlike the other fields, so the constructor must set all
  // four before anything reads them.
  uint32_t mPaged_PageSize, mPaged_MaxBytes, mPaged_GrowBytes, mPaged_StartBytes;
  ab_PageRecord* mPaged_Page = nullptr;
  uint32_t mPaged_PageBase = 0;
  uint32_t mPaged_Offset = 0;
  uint8_t* mPaged_At = nullptr;
  // Signed and wider than the sizes it is worked out from, so a subtraction can go below zero
  // instead of wrapping.
  int64_t mPaged_Room = 0;
  uint32_t mPaged_Tag = 0;
};

// Preferences "mailnews.file_buffer.*" (abpagingprefs.cpp).
bool PagingAllowed();
// Called for each database file opened with paging, before the paged file is made, so a changed
// preference takes effect at the next open. The page size is read first because the other three
// are multiplied by it; if it is missing, 2048 is the multiplier.
void LoadPagingPrefs();
// The file object under a database file: paged over the plain file when
// the preferences allow paging.
ab_ZincFile* AB_NeoOpenDbFile(ab_Env* ev);
// Makes AB_NeoOpenDbFile the object database's file factory, for every
// database file opened from then on (mail summaries too).
void AB_InstallDbFileFactory();
