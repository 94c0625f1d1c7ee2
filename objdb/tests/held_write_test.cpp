// Writes held back and gathered by the database file must leave the same
// bytes, read back the same at every moment, and come back the same after a
// rollback, as writing each piece at once would.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <fcntl.h>

#include <random>
#include <vector>

#include "addrbook/base/abenv.h"
#include "objdb/neozincfile.h"

namespace {

class HeldWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    file = NeoZincFile::create(ab_Env::CurrentEnv());
    file->SetPathName(path.c_str());
  }
  void TearDown() override { file->ReleaseBoth(nullptr); }

  // The file as plain writes would leave it: zeros wherever nothing was
  // written below the end.
  void Put(std::vector<uint8_t>& model, uint32_t at, const std::vector<uint8_t>& bytes) {
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), model.begin() + at);
  }

  objdb_test::TempDir dir{"odbheld"};
  std::string path = dir / "file";
  NeoZincFile* file = nullptr;
};

// Small records with padding gaps at rising marks, going back to fill a
// skipped length, rewrites of old bytes, grown and cut lengths, and reads
// in between, against a model of plain writes.
TEST_F(HeldWrites, MatchPlainWritesThroughReadsLengthsAndRollback) {
  for (unsigned seed : {7u, 11u, 23u, 99u, 1234u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<uint8_t> start(3000);
    for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(i * 13 + 1);
    objdb_test::WriteFile(path, start);
    ASSERT_EQ(file->OpenFile(O_RDWR), 0);
    uint32_t length = 0;
    ASSERT_EQ(file->GetFileLength(&length), 0);
    ASSERT_EQ(length, 3000u);
    ASSERT_EQ(file->BeginJournal(), 0);

    std::vector<uint8_t> model = start;
    uint32_t mark = 3000;
    for (int step = 0; step < 4000; ++step) {
      const int what = static_cast<int>(rng() % 20);
      if (what < 10) {  // the next record, a padding gap or a skipped block after the last
        std::vector<uint8_t> bytes(1 + rng() % 40, static_cast<uint8_t>(step));
        mark += rng() % 4 == 0 ? rng() % 320 : rng() % 8;
        ASSERT_EQ(file->WriteAt(mark, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        Put(model, mark, bytes);
        mark += static_cast<uint32_t>(bytes.size());
      } else if (what < 13) {  // back over bytes written or skipped lately
        const uint32_t at = mark > 60 ? mark - 1 - rng() % 60 : 0;
        std::vector<uint8_t> bytes(1 + rng() % 6, static_cast<uint8_t>(0xA0 + step % 16));
        ASSERT_EQ(file->WriteAt(at, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        Put(model, at, bytes);
        mark = std::max<uint32_t>(mark, at + static_cast<uint32_t>(bytes.size()));
      } else if (what < 15) {  // an old record rewritten in place
        const uint32_t at = rng() % 2900;
        std::vector<uint8_t> bytes(1 + rng() % 30, static_cast<uint8_t>(0x55 ^ step));
        ASSERT_EQ(file->WriteAt(at, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        Put(model, at, bytes);
        mark = std::max<uint32_t>(mark, at + static_cast<uint32_t>(bytes.size()));
      } else if (what < 19) {  // a read anywhere, held bytes included
        const uint32_t at = rng() % (static_cast<uint32_t>(model.size()) + 10);
        const uint32_t size = 1 + rng() % 300;
        std::vector<uint8_t> got(size, 0xEE), want(size, 0xEE);
        for (uint32_t i = 0; i < size && at + i < model.size(); ++i) want[i] = model[at + i];
        ASSERT_EQ(file->ReadAt(at, got.data(), size), 0);
        ASSERT_EQ(got, want) << "step " << step << " at " << at;
      } else if (step % 2) {  // the file grown ahead of the records
        const uint32_t grown = static_cast<uint32_t>(model.size()) + rng() % 500;
        ASSERT_EQ(file->SetFileLength(grown), 0);
        model.resize(grown, 0);
      } else {  // or cut back
        const uint32_t cut = std::max<uint32_t>(3000, static_cast<uint32_t>(model.size()) - rng() % 200);
        ASSERT_EQ(file->SetFileLength(cut), 0);
        model.resize(cut);
        mark = std::min(mark, cut);
      }
    }
    ASSERT_EQ(file->GetFileLength(&length), 0);
    EXPECT_EQ(length, model.size());
    ASSERT_EQ(file->FlushFile(), 0);
    EXPECT_EQ(objdb_test::ReadFile(path), model);

    // A commit that never ended puts every old byte back.
    ASSERT_EQ(file->CloseFileHandle(), 0);
    ASSERT_EQ(file->OpenFile(O_RDWR), 0);
    EXPECT_EQ(objdb_test::ReadFile(path), start);
    ASSERT_EQ(file->CloseFileHandle(), 0);
  }
}

// Held bytes reach the file by the close, whatever ends the file's use.
TEST_F(HeldWrites, CloseWritesWhatIsHeld) {
  ASSERT_EQ(file->CreateFile(), 0);
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  uint32_t length = 0;
  ASSERT_EQ(file->GetFileLength(&length), 0);
  const std::vector<uint8_t> a(10, 1), b(5, 2);
  ASSERT_EQ(file->WriteAt(0, a.data(), 10), 0);
  ASSERT_EQ(file->WriteAt(14, b.data(), 5), 0);
  ASSERT_EQ(file->CloseFileHandle(), 0);
  std::vector<uint8_t> want(19, 0);
  std::fill(want.begin(), want.begin() + 10, 1);
  std::fill(want.begin() + 14, want.end(), 2);
  EXPECT_EQ(objdb_test::ReadFile(path), want);
}

}  // namespace
