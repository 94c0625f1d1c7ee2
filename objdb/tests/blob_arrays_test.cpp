// Structured blobs: chunk streams and 32-bit value arrays (their bytes
// little-endian).
#include <gtest/gtest.h>
#include "objdb/tests/blob_test_util.h"
#include "objdb/tests/objdb_test_util.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "objdb/neoblobarrays.h"

namespace {
using namespace objdb_test;

// Checks how chunk streams and 32-bit arrays lay out their contents, comparing raw bytes as well
// as values. The helpers copy a blob's bytes or an array's values into vectors, with null bytes
// giving an empty vector. Most blobs here have no owner and stay in memory; the last test copies
// an array into a stored blob and reads it after reopening the database.
std::vector<uint8_t> Bytes(ENeoBlob& b) {
  const auto* p = static_cast<const uint8_t*>(b.getBlob());
  return p ? std::vector<uint8_t>(p, p + b.getLength()) : std::vector<uint8_t>();
}

std::vector<int32_t> Values(ENeoInt32Array& a) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < a.count(); ++i) out.push_back(a.at(i));
  return out;
}

TEST(BlobStream, ChunksAreLengthPrefixedLittleEndian) {
  ENeoBlobStream s(nullptr);
  ASSERT_TRUE(s.appendChunk(3, "abc"));
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x03, 0x00, 'a', 'b', 'c'}));
  EXPECT_TRUE(s.isChanged());
  const std::string big(300, 'z');
  ASSERT_TRUE(s.appendChunk(300, big.data()));
  // 300 is 0x012C, so the prefix at offsets 5 and 6 is 2C 01, right after the 5 bytes of the first
  // chunk.
  ASSERT_EQ(s.getLength(), 5u + 2 + 300);
  EXPECT_EQ(Bytes(s)[5], 0x2C);
  EXPECT_EQ(Bytes(s)[6], 0x01);
  ASSERT_TRUE(s.appendChunk(0, nullptr));
  EXPECT_EQ(s.getLength(), 309u);

  // Refused chunks leave the blob as it was.
  const std::vector<uint8_t> before = Bytes(s);
  // One byte over the limit, with that many bytes really there, so it is the length that is
  // refused.
  const std::string huge(ENeoBlobStream::kMaxChunk + 1, 'h');
  EXPECT_FALSE(s.appendChunk(ENeoBlobStream::kMaxChunk + 1, huge.data()));
  EXPECT_FALSE(s.appendChunk(-1, "x"));
  EXPECT_FALSE(s.appendChunk(2, nullptr));
  EXPECT_EQ(Bytes(s), before);
  EXPECT_TRUE(s.appendChunk(ENeoBlobStream::kMaxChunk, huge.data()));
}

TEST(Int32Array, ValuesAndTheirBytes) {
  ENeoInt32Array a(nullptr);
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.at(0), 0);
  EXPECT_EQ(a.address(0), nullptr);
  // Append returns the new count, not the index of the value.
  EXPECT_EQ(a.append(0x01020304), 1);
  EXPECT_EQ(a.append(-2), 2);
  EXPECT_EQ(a.append(7), 3);
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}));
  EXPECT_EQ(a.at(-1), 0);
  EXPECT_EQ(a.at(3), 0);
  EXPECT_TRUE(a.set(1, 42));
  // Index 3 equals the count: set changes values in place and does not extend the array.
  EXPECT_FALSE(a.set(3, 9));
  EXPECT_FALSE(a.set(-1, 9));
  EXPECT_EQ(Values(a), (std::vector<int32_t>{0x01020304, 42, 7}));
  ASSERT_NE(a.address(2), nullptr);
  EXPECT_EQ(*a.address(2), 7);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a.address(2)) - static_cast<uint8_t*>(a.getBlob()), 8);
  a.clear();
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.getBlob(), nullptr);
}

TEST(Int32Array, RemoveRange) {
  struct Case {
    // A start outside the array removes nothing, even where the range would reach into it, as -1,
    // 2 does. A count past the end is cut: 2, 99 takes the values at indexes 2 to 4 and leaves 1,
    // 2.
    int32_t index, n;
    std::vector<int32_t> want;
  } cases[] = {
      {0, 1, {2, 3, 4, 5}}, {4, 1, {1, 2, 3, 4}},    {1, 3, {1, 5}},           {2, 99, {1, 2}},
      {0, 5, {}},           {5, 1, {1, 2, 3, 4, 5}}, {-1, 2, {1, 2, 3, 4, 5}}, {1, 0, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    ENeoInt32Array a(nullptr);
    for (int32_t v = 1; v <= 5; ++v) a.append(v);
    a.removeRange(c.index, c.n);
    EXPECT_EQ(Values(a), c.want) << c.index << "," << c.n;
    if (c.want.empty()) {
      EXPECT_EQ(a.getLength(), 0u);
    }
  }
}

// A stored array is read on first use and written when changed.
TEST(Int32Array, StoredInItsOwnBlock) {
  TempDir dir("odb");
  NeoID id = 0;
  {
    CNeoDatabase* db = CreateDatabase(dir / "a");
    CNeoBlob* b = StoreBlob(db, "");
    ENeoInt32Array values(nullptr);
    for (int32_t v : {10, -20, 30}) values.append(v);
    NeoProtected(db, [&] { b->blob().assignFrom(values); });
    ASSERT_EQ(db->commit(), 0);
    id = b->getID();
    b->release();
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(dir / "a");
  CNeoBlob* b = LookupBlob(db, id);
  ASSERT_NE(b, nullptr);
  // In 32 bits -20 is 0xFFFFFFEC, so EC comes first. The database was reopened, so these bytes
  // come from the file.
  EXPECT_EQ(Bytes(b->blob()), (std::vector<uint8_t>{10, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF, 30, 0, 0, 0}));
  b->release();
  CloseDatabase(db);
}

}  // namespace
