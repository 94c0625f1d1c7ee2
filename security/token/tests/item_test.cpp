// The last-error value, heap wrappers, security pools, items and policy
// records.
#include <gtest/gtest.h>

#include <cstring>

#include "security/token/secerr.h"
#include "security/token/secitem.h"

// clang names the address sanitizer through __has_feature, gcc by a macro.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_CLANG_ASAN 1
#endif
#endif
#ifndef CV_CLANG_ASAN
// gcc leaves this at 0 even with the sanitizer on, which is why the test of huge requests also
// checks gcc's own macro.
#define CV_CLANG_ASAN 0
#endif

namespace {

// An error is set, then an allocation and a free succeed, and the error must still be there.
// Callers may therefore read it only after a call has reported failure.
TEST(SecError, SuccessNeverClearsTheLastError) {
  EXPECT_EQ(SERR_Set(SECERR_BAD_DER), SECERR_BAD_DER);
  void* p = SMEM_Alloc(16);
  ASSERT_NE(p, nullptr);
  SMEM_Free(p);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
  // Pins the numeric values, so that a code added or moved in a way that shifts these three fails
  // here.
  EXPECT_EQ(SECERR_NO_MEMORY, -8173);
  EXPECT_EQ(SECERR_CRL_NOT_YET_VALID, -8079);
  EXPECT_EQ(SSLERR_FORTEZZA_PQG, -12267);
}

TEST(SecMemory, ZeroSizedBlocksAndHugeRequests) {
  void* a = SMEM_Alloc(0);
  auto* z = static_cast<uint8_t*>(SMEM_ZAlloc(0));
  // A block of size zero is still a real pointer, which leaves null to mean failure.
  ASSERT_NE(a, nullptr);
  ASSERT_NE(z, nullptr);
  // Reading z[0] relies on a zero-sized request having at least one cleared byte behind it.
  EXPECT_EQ(z[0], 0);
  SMEM_Free(a);
  SMEM_WipeFree(z, 1);
  SMEM_Free(nullptr);
  SMEM_WipeFree(nullptr, 10);
#if !defined(__SANITIZE_ADDRESS__) && !CV_CLANG_ASAN
  // (The address sanitizer's allocator aborts on such a request instead.)
  SERR_Set(0);
  EXPECT_EQ(SMEM_Alloc(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_NO_MEMORY);
#endif
}

TEST(SecPool, AlignmentChunksAndGrow) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  ASSERT_NE(pool, nullptr);
  auto* a = static_cast<uint8_t*>(SPOOL_Alloc(pool, 1));
  auto* b = static_cast<uint8_t*>(SPOOL_Alloc(pool, 1));
  // One-byte requests are rounded up to 8, so neighbouring blocks start 8 bytes apart.
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);

  // Larger than a chunk: a chunk of its own.
  auto* big = static_cast<uint8_t*>(SPOOL_ZAlloc(pool, 10000));
  ASSERT_NE(big, nullptr);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(big[i], 0);

  // Newest block grows in place; an older one moves and keeps its bytes.
  auto* n = static_cast<uint8_t*>(SPOOL_Alloc(pool, 16));
  std::memset(n, 0x11, 16);
  EXPECT_EQ(SPOOL_Grow(pool, n, 16, 40), n);
  auto* old = static_cast<uint8_t*>(SPOOL_Alloc(pool, 8));
  std::memset(old, 0x22, 8);
  // This block takes the space right after old. Growing old in place would now run into it, so
  // Grow has to move it.
  SPOOL_Alloc(pool, 8);
  auto* moved = static_cast<uint8_t*>(SPOOL_Grow(pool, old, 8, 24));
  EXPECT_NE(moved, old);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(moved[i], 0x22);

  char* s = SPOOL_StrDup(pool, "security");
  EXPECT_STREQ(s, "security");
  // Frees all the blocks at once, including the one Grow left behind.
  SPOOL_Free(pool);
  SPOOL_Free(nullptr);
}

TEST(SecPool, RewindFreesLaterChunksAndReusesSpace) {
  ArenaPool* pool = SPOOL_New(512);
  SPOOL_Alloc(pool, 100);
  void* mark = SPOOL_Checkpoint(pool);
  auto* first = SPOOL_Alloc(pool, 64);
  // Two blocks of 300 do not fit in 512 bytes, so the loop keeps opening chunks.
  for (int i = 0; i < 20; ++i) SPOOL_Alloc(pool, 300);  // spans many chunks
  SPOOL_Rewind(pool, mark);
  EXPECT_EQ(pool->current->next, nullptr);
  // The same address as first shows that allocation resumes exactly at the mark.
  EXPECT_EQ(SPOOL_Alloc(pool, 64), first);
  SPOOL_Free(pool);
}

TEST(SecItem, AllocCopyCloneRelease) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  // With no item passed in, the structure comes from the pool along with its buffer, and
  // SPOOL_Free releases both.
  SecDatum* it = SDATUM_Alloc(pool, nullptr, 5);
  ASSERT_NE(it, nullptr);
  std::memcpy(it->data, "hello", 5);
  it->len = 5;
  SecDatum copy = {};
  ASSERT_EQ(SDATUM_CopyInto(pool, &copy, it), 0);
  EXPECT_EQ(SDATUM_Compare(&copy, it), 0);
  EXPECT_NE(copy.data, it->data);

  uint8_t byte = 1;
  // dest starts with a pointer and a length of 9, so the checks show that copying an empty item
  // overwrites both.
  SecDatum zeroLen = {0, &byte, 0}, dest = {7, &byte, 9};
  EXPECT_EQ(SDATUM_CopyInto(nullptr, &dest, &zeroLen), 0);
  EXPECT_EQ(dest.data, nullptr);
  EXPECT_EQ(dest.len, 0u);

  SecDatum* clone = SDATUM_Clone(it);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->type, 0u);
  EXPECT_EQ(std::memcmp(clone->data, "hello", 5), 0);
  // The 1 releases the structure too, as Clone allocated it.
  SDATUM_WipeRelease(clone, 1);
  EXPECT_EQ(SDATUM_Clone(nullptr), nullptr);

  SecDatum heap = {};
  ASSERT_NE(SDATUM_Alloc(nullptr, &heap, 3), nullptr);
  heap.len = 3;
  // With 0 the structure stays, which it must because it is on the stack; its buffer is freed and
  // its fields are reset.
  SDATUM_Release(&heap, 0);
  EXPECT_EQ(heap.data, nullptr);
  EXPECT_EQ(heap.len, 0u);
  SDATUM_Release(nullptr, 1);
  SPOOL_Free(pool);
}

// The first differing byte decides, so {1,2,3} sorts before {2} although it is longer. With an
// equal prefix the shorter comes first: {1,2} before {1,2,3}.
TEST(SecItem, CompareOrdersByBytesThenLength) {
  uint8_t ab[] = {1, 2}, abc[] = {1, 2, 3}, b[] = {2};
  SecDatum two = {0, ab, 2}, three = {0, abc, 3}, high = {0, b, 1}, e1 = {}, e2 = {};
  struct {
    const SecDatum *x, *y;
    int want;
  } cases[] = {{&two, &three, -1},  {&three, &two, 1}, {&e1, &e2, 0},
               {&three, &high, -1}, {&high, &two, 1},  {&e1, &two, -1}};
  for (auto& c : cases) EXPECT_EQ(SDATUM_Compare(c.x, c.y), c.want);
}

TEST(SecItem, FillRandomGivesFreshBytes) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecDatum a = {}, b = {};
  ASSERT_EQ(SDATUM_FillRandom(pool, &a, 16), 0);
  ASSERT_EQ(SDATUM_FillRandom(pool, &b, 16), 0);
  EXPECT_EQ(a.len, 16u);
  EXPECT_NE(SDATUM_Compare(&a, &b), 0);
  void* mark = SPOOL_Checkpoint(pool);
  // The failed call must return the pool to where it stood, which the unchanged checkpoint shows.
  EXPECT_EQ(SDATUM_FillRandom(pool, nullptr, 8), -1);
  EXPECT_EQ(SPOOL_Checkpoint(pool), mark);
  SPOOL_Free(pool);
}

TEST(SecPolicy, IteratorSkipsDisallowedEntries) {
  // count 4, one pad byte, then the policy bytes.
  const uint8_t record[] = {4, 0, 1, 0, 1, 1};
  // Runs parallel to the policy bytes 1, 0, 1, 1, so 0xc002 is the one disallowed.
  const int32_t ids[] = {0xc001, 0xc002, 0xc003, 0xc004};
  SecPolicyIterator* all = SPOL_NewIterator(0, record, ids);
  SecPolicyIterator* allowed = SPOL_NewIterator(1, record, ids);
  std::vector<int32_t> a, b;
  // -1 marks the end of the list and so cannot serve as an id.
  for (int32_t id; (id = SPOL_Next(all)) != -1;) a.push_back(id);
  for (int32_t id; (id = SPOL_Next(allowed)) != -1;) b.push_back(id);
  EXPECT_EQ(a, (std::vector<int32_t>{0xc001, 0xc002, 0xc003, 0xc004}));
  EXPECT_EQ(b, (std::vector<int32_t>{0xc001, 0xc003, 0xc004}));
  EXPECT_EQ(SPOL_Next(allowed), -1);
  EXPECT_EQ(SPOL_PolicyOf(0xc003, record, ids), 1);
  EXPECT_EQ(SPOL_PolicyOf(0xc002, record, ids), 0);
  // An unknown id gives the same 0 as a disallowed one.
  EXPECT_EQ(SPOL_PolicyOf(0x1234, record, ids), 0);
  SPOL_FreeIterator(all);
  SPOL_FreeIterator(allowed);
  SPOL_FreeIterator(nullptr);
}

}  // namespace
