// Paged files and the page cache over a counting file double, and the
// paging preferences with a double of the preference reader.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "addrbook/model/abpaged.h"
#include "prefs/prefapi.h"

namespace {

// A file over a byte string that counts the calls the cache makes.
class CountingZincFile : public ab_ZincFile {
 public:
  // The call is logged before the range check, so a refused read counts too. A read that would
  // pass the end of data copies nothing and returns 1; it never gives a short result.
  int32_t ReadAt(uint32_t pos, void* buffer, uint32_t size) override {
    reads.push_back({pos, size});
    if (pos + size > data.size()) return 1;
    std::memcpy(buffer, data.data() + pos, size);
    return 0;
  }
  // A write beyond the end stretches data and fills any gap with zero bytes. It leaves lengths
  // alone, so that list shows just the explicit SetFileLength calls.
  int32_t WriteAt(uint32_t pos, const void* bytes, uint32_t size) override {
    writes.push_back({pos, size});
    if (data.size() < pos + size) data.resize(pos + size);
    std::memcpy(data.data() + pos, bytes, size);
    return 0;
  }
  const char* GetLeafName() override { return "f"; }
  int32_t CopyLeafName(char*, uint32_t) override { return 0; }
  const char* GetPathName() override { return "f"; }
  int32_t CopyPathName(char*, uint32_t) override { return 0; }
  int32_t SetPathName(const char*) override { return 0; }
  const char* GetFileSpec() override { return "f"; }
  int32_t SetFileSpec(const char*) override { return 0; }
  int32_t CreateFile() override { return 0; }
  int32_t DeleteFile() override { return 0; }
  bool FileExists() override { return true; }
  bool SameFileSpec(const char*) override { return false; }
  bool SamePathName(const char*) override { return false; }
  int32_t OpenFile(int32_t) override { return 0; }
  bool IsFileOpen() override { return true; }
  int32_t CloseFileHandle() override { return 0; }
  int32_t GetFileLength(uint32_t* out) override {
    *out = static_cast<uint32_t>(data.size());
    return 0;
  }
  int32_t SetFileLength(uint32_t length) override {
    lengths.push_back(length);
    data.resize(length);
    return 0;
  }
  int32_t GetFilePos(uint32_t*) override { return 0; }
  int32_t SetFilePos(uint32_t) override { return 0; }
  // Reads and writes at the current position return 1, so paging code that used them in place of
  // ReadAt and WriteAt would get an error here.
  int32_t ReadFile(void*, uint32_t) override { return 1; }
  int32_t WriteFile(const void*, uint32_t) override { return 1; }
  int32_t FlushFile() override { return 0; }
  int32_t SyncFile() override { return 0; }

  // The equality operator lets whole call logs be compared with EXPECT_EQ, which checks the order
  // and number of the calls as well.
  struct Call {
    uint32_t pos, size;
    bool operator==(const Call& o) const { return pos == o.pos && size == o.size; }
  };
  std::string data;
  std::vector<Call> reads, writes;
  std::vector<uint32_t> lengths;
};

// The real preference table: its built-in defaults are removed so that a
// setting the test does not make reads as missing.
void ClearPagingPrefs() {
  // The static makes PREF_Init run once per process, while its result is checked at each call. A
  // failed ASSERT_TRUE leaves this helper but not the test that called it.
  static const bool ready = PREF_Init(nullptr) == 1;
  ASSERT_TRUE(ready);
  PREF_RemoveBranch("mailnews.file_buffer");
}

}  // namespace

namespace {

// The page size becomes a power of two from 256 to 32768: 3000 gives 4096, and 524288 / 4096 gives
// 128 pages. A part page counts as a whole one, so 5000 bytes at 4096 make 2 pages. Bucket counts
// follow the page count between 32 and 3072.
TEST(PageCache, SettingsAreNormalised) {
  struct Case {
    uint32_t pageSize, maxBytes, pages, buckets, finalPage;
  } cases[] = {{2048, 524288, 256, 256, 2048}, {3000, 524288, 128, 128, 4096},    {100, 1024, 4, 32, 256},
               {4096, 5000, 2, 32, 4096},      {2048, 8388608, 4096, 3072, 2048}, {65536, 1, 1, 32, 32768}};
  for (const Case& c : cases) {
    ab_Env ev(ab_Usage::GetStack());
    ab_PageCache cache(&ev, ab_Usage::GetStack(), c.pageSize, c.maxBytes, nullptr, 0, 0);
    EXPECT_EQ(cache.PageSize(), c.finalPage) << c.pageSize;
    EXPECT_EQ(cache.MaxPages(), c.pages) << c.pageSize << "/" << c.maxBytes;
    EXPECT_EQ(cache.BucketCount(), c.buckets) << c.maxBytes;
    EXPECT_FALSE(cache.IsActive());  // no file
    cache.CloseObject(&ev);
  }
}

// Make is a separate step, not part of the set-up, so that a test can fill plain->data and change
// the shared paging settings before the paged file is built and opened.
struct PagedFixture : ::testing::Test {
  ab_Env ev{ab_Usage::GetStack()};
  CountingZincFile* plain = new CountingZincFile;
  ab_PagedZincFile* paged = nullptr;
  void Make() {
    paged = new ab_PagedZincFile(plain, &ev);
    ASSERT_TRUE(paged->IsPagedFile());
    ASSERT_EQ(paged->OpenFile(0), 0);
  }
  // The paged file is released before the plain file it was built on. The null check covers a test
  // that ends before Make has run.
  void TearDown() override {
    int32_t handles = 0;
    if (paged) paged->ReleaseBoth(&handles);
    plain->ReleaseBoth(&handles);
    EXPECT_TRUE(ev.Good()) << ev.TopFaultCode();
  }
};

TEST_F(PagedFixture, GrowsTheFileInSteps) {
  Make();
  EXPECT_EQ(paged->WriteAt(0, "0123456789", 10), 0);
  uint32_t end = 0;
  paged->GetFileLength(&end);
  // Two lengths are in play: the paged file reports the 10 bytes written, while the file below has
  // already been extended to 16384 in one step.
  EXPECT_EQ(end, 10u);
  EXPECT_EQ(plain->data.size(), 16384u);
  EXPECT_EQ(plain->lengths, (std::vector<uint32_t>{16384}));
  char back[10];
  EXPECT_EQ(paged->ReadAt(0, back, 10), 0);
  EXPECT_EQ(std::string(back, 10), "0123456789");
  // The read above is answered through the paged file. The bytes below are compared only after the
  // flush, because a write may stay in the cache until then.
  EXPECT_EQ(paged->FlushFile(), 0);
  EXPECT_EQ(plain->data.substr(0, 10), "0123456789");

  EXPECT_EQ(paged->ReadAt(10, back, 4), 1);  // at the end: nothing to read
  EXPECT_EQ(paged->Env()->TopFaultCode(), ab_Fault_kShortRead);
  // The return value is 0 even though 11 lies past the end at 10; the refusal shows only as a
  // fault in Env().
  EXPECT_EQ(paged->SetFilePos(11), 0);
  EXPECT_EQ(paged->Env()->TopFaultCode(), ab_Fault_kPastEnd);
  EXPECT_EQ(paged->SetFilePos(3), 0);  // the next operation starts clean
  EXPECT_TRUE(paged->Env()->Good());
}

TEST_F(PagedFixture, NeighbouringDirtyPagesGoOutInOneWrite) {
  Make();
  std::string two(4096, 'a');
  // Two pages of 2048 bytes with different letters, so that pages joined in the wrong order would
  // fail the last comparison.
  two.replace(2048, 2048, std::string(2048, 'b'));
  EXPECT_EQ(paged->WriteAt(0, two.data(), 4096), 0);
  // Only the start of the file is read, once; whole pages written are not read first.
  EXPECT_EQ(plain->reads, (std::vector<CountingZincFile::Call>{{0, 16384}}));
  // Empties the log so that it holds the flush's writes alone: pages 0 and 2048 must leave as one
  // write of 4096 bytes.
  plain->writes.clear();
  paged->FlushFile();
  EXPECT_EQ(plain->writes, (std::vector<CountingZincFile::Call>{{0, 4096}}));
  EXPECT_EQ(plain->data.substr(0, 4096), two);
}

TEST_F(PagedFixture, StartIsReadAtOnceAndPagesAreReused) {
  // 5000 bytes are two whole pages of 2048 and 904 bytes of a third.
  plain->data.assign(5000, 'x');
  // The settings are one object shared by the whole process, so they are reset before use, set
  // before Make, and put back at the end for later tests.
  AB_PagingSettings::Get() = AB_PagingSettings{};
  AB_PagingSettings::Get().maxBytes = 4 * 2048;  // four pages
  Make();
  char b[8];
  EXPECT_EQ(paged->ReadAt(0, b, 8), 0);
  EXPECT_EQ(plain->reads, (std::vector<CountingZincFile::Call>{{0, 5000}}));  // primed: two whole pages
  EXPECT_EQ(paged->ReadAt(4096, b, 8), 0);                                    // the partial third page on demand
  EXPECT_EQ(plain->reads.size(), 2u);
  EXPECT_EQ(plain->reads.back().pos, 4096u);
  // All four pages dirty, then a fifth: the least recently used pair goes
  // back in one write and its record is reused.
  std::string pages(8192, 'p');
  // Covers offsets 0 to 8191, which is pages 0, 2048, 4096 and 6144: exactly the four that fit, so
  // nothing has to be written yet.
  paged->WriteAt(0, pages.data(), 8192);
  EXPECT_TRUE(plain->writes.empty());
  paged->WriteAt(8192, pages.data(), 2048);
  EXPECT_EQ(plain->writes, (std::vector<CountingZincFile::Call>{{0, 4096}}));
  paged->FlushFile();
  // Five pages of 2048 bytes make 10240. Some reached the file when records were reused and the
  // rest by the flush, and no byte may be lost between the two.
  EXPECT_EQ(plain->data.substr(0, 10240), std::string(10240, 'p'));
  AB_PagingSettings::Get() = AB_PagingSettings{};
}

TEST(PagingPrefs, DefaultsFallbacksAndLimits) {
  ClearPagingPrefs();
  EXPECT_FALSE(PagingAllowed());  // no preference: no paging
  // The preference is a refusal, so false is the value that allows paging.
  PREF_WriteBool("mailnews.file_buffer.paging.never", false);
  EXPECT_TRUE(PagingAllowed());
  struct Case {
    int32_t kilo, max;
    uint32_t pageSize, maxBytes;
  } cases[] = {{2, 256, 2048, 524288}, {0, 0, 1024, 1024}, {64, 10, 32768, 327680}};
  // The page size is given in units of 1024 bytes, and maxBytes is the final page size times the
  // page count. Zeros are raised to one page of 1024; 64 is cut to 32768 bytes, and 10 such pages
  // give 327680.
  for (const Case& c : cases) {
    // Starting from fresh settings keeps one case's result from passing as the next one's.
    AB_PagingSettings::Get() = AB_PagingSettings{};
    PREF_WriteInt("mailnews.file_buffer.page_size_kilo", c.kilo);
    PREF_WriteInt("mailnews.file_buffer.max_pages", c.max);
    LoadPagingPrefs();
    EXPECT_EQ(AB_PagingSettings::Get().pageSize, c.pageSize) << c.kilo;
    EXPECT_EQ(AB_PagingSettings::Get().maxBytes, c.maxBytes) << c.max;
    EXPECT_EQ(AB_PagingSettings::Get().growBytes, 32768u);  // missing: unchanged
  }
  AB_PagingSettings::Get() = AB_PagingSettings{};
}

}  // namespace
