// Blob fields: stored in their own block, read on first use, dropped when
// clean, and refused when their block runs past the end of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objdb/neoblob.h"
#include "objdb/tests/objdb_test_util.h"

namespace {
using namespace objdb_test;

class BlobRecord : public CNeoPersist {
 public:
  int32_t classNumber() const override { return 61; }
  int32_t storedSize(const CNeoFormat* format) const override {
    return CNeoPersist::storedSize(format) + ENeoBlob::storedFieldSize();
  }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    blob.readField(stream, NeoTag4("blob"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    blob.writeField(stream, NeoTag4("blob"));
  }
  ENeoBlob blob{this};
};

std::string Text(ENeoBlob& b) {
  const char* p = static_cast<const char*>(b.getBlob());
  return p ? std::string(p, b.getLength()) : std::string();
}

TEST(Blob, StoredLazilyAndReusedAtSameLength) {
  TempDir dir("odb");
  const std::string path = dir / "blob";
  int32_t mark = 0;
  NeoMark blobMark = 0;
  {
    CNeoDatabase* db = CreateDatabase(path);
    auto* r = new BlobRecord;
    NeoProtected(db, [&] {
      r->reserveSpace();
      r->blob.setBytes("hello blob", 10);
      r->noteChange(kNeoChanged);
    });
    EXPECT_NE(r->blob.getMark(), 0u);
    blobMark = r->blob.getMark();
    NeoProtected(db, [&] { r->blob.setBytes("HELLO BLOB", 10); });
    EXPECT_EQ(r->blob.getMark(), blobMark);
    ASSERT_EQ(db->commit(), 0);
    mark = r->getMark();
    r->release();
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  auto* back = new BlobRecord;
  back->setMark(mark);
  NeoProtected(db, [&] {
    back->readFields(db->fileStream(), kNeoObjectTag);
    EXPECT_FALSE(back->blob.isLoaded());
    EXPECT_EQ(Text(back->blob), "HELLO BLOB");
    EXPECT_TRUE(back->blob.dropCachedBytes());
    EXPECT_FALSE(back->blob.isLoaded());
    EXPECT_EQ(Text(back->blob), "HELLO BLOB");
    back->blob.setBytes("changed", 7);
    EXPECT_FALSE(back->blob.dropCachedBytes());
  });
  back->release();
  CloseDatabase(db);
}

TEST(Blob, BlockPastEndOfFileIsAFailure) {
  TempDir dir("odb");
  const std::string path = dir / "blob";
  int32_t mark = 0;
  {
    CNeoDatabase* db = CreateDatabase(path);
    auto* r = new BlobRecord;
    NeoProtected(db, [&] {
      r->reserveSpace();
      r->blob.setBytes("0123456789abcdef", 16);
      r->noteChange(kNeoChanged);
    });
    ASSERT_EQ(db->commit(), 0);
    mark = r->getMark();
    r->release();
    CloseDatabase(db);
  }
  // Stretch the stored length far beyond the file.
  std::vector<uint8_t> bytes = ReadFile(path);
  const size_t lengthAt = static_cast<size_t>(mark) + 10;  // after flags, version and the blob's mark
  const uint32_t storedMark = NeoGetBE32(&bytes[lengthAt - 4]);
  ASSERT_EQ(NeoGetBE32(&bytes[lengthAt]), 16u);
  ASSERT_GE(storedMark, 256u);
  NeoPutBE32(&bytes[lengthAt], static_cast<uint32_t>(bytes.size()));
  WriteFile(path, bytes);

  CNeoDatabase* db = OpenDatabase(path);
  auto* back = new BlobRecord;
  back->setMark(mark);
  int16_t code = 0;
  const bool failed = NeoCatch(
      [&] {
        NeoProtected(db, [&] {
          back->readFields(db->fileStream(), kNeoObjectTag);
          back->blob.getBlob();
        });
      },
      &code);
  EXPECT_TRUE(failed);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(back->blob.isLoaded());
  back->release();
  CloseDatabase(db);
}

}  // namespace
