// Blob fields: stored in their own block, read on first use, dropped when
// clean, refused when their block runs past the end of the file, carried
// inline through streams that are no database file, and moved below when
// the file is compacted.
#include <gtest/gtest.h>
#include "objdb/tests/blob_test_util.h"
#include "objdb/tests/objdb_test_util.h"

#include <cstring>
#include <string>

#include "objdb/neoblob.h"
#include "objdb/neoblobobject.h"
#include "objdb/neofreespace.h"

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

NeoMark Allocate(CNeoDatabase* db, int32_t size) {
  NeoMark mark = 0;
  NeoProtected(db, [&] { mark = NeoAllocateSpace(size); });
  return mark;
}

void Release(CNeoDatabase* db, NeoMark mark, int32_t size) {
  NeoProtected(db, [&] { NeoReleaseSpace(mark, size); });
}

// An object copied through a stream that is no database file takes its
// blob's bytes along, even when they were never loaded, and can be stored
// in another database with them.
TEST(Blob, CopiedThroughANonFileStreamKeepsItsBytes) {
  TempDir dir("odb");
  const std::string text = "bytes that travel inline";
  NeoID id = 0;
  {
    CNeoDatabase* db = CreateDatabase(dir / "from");
    CNeoBlob* b = StoreBlob(db, text);
    id = b->getID();
    b->release();
    CloseDatabase(db);
  }
  CNeoDatabase* from = OpenDatabase(dir / "from");
  CNeoBlob* original = LookupBlob(from, id);
  ASSERT_NE(original, nullptr);
  EXPECT_FALSE(original->blob().isLoaded());
  SequentialStream stream;
  NeoProtected(from, [&] { original->writeFields(&stream, kNeoObjectTag); });
  // Loaded for the copy only, and dropped again; the original is unchanged.
  EXPECT_FALSE(original->blob().isLoaded());
  EXPECT_FALSE(original->blob().isChanged());
  // After the base record (flags and version): the length, then the bytes.
  ASSERT_EQ(stream.bytes.size(), 6 + 4 + text.size());
  EXPECT_EQ(NeoGetBE32(&stream.bytes[6]), text.size());
  EXPECT_EQ(std::string(stream.bytes.begin() + 10, stream.bytes.end()), text);

  CNeoDatabase* to = CreateDatabase(dir / "to");
  auto* copy = new CNeoBlob;
  stream.rewind();
  NeoProtected(to, [&] { copy->readFields(&stream, kNeoObjectTag); });
  EXPECT_EQ(Text(copy), text);
  EXPECT_TRUE(copy->isChanged());
  to->insertObject(copy);
  ASSERT_EQ(to->commit(), 0);
  const NeoID copyID = copy->getID();
  copy->release();
  original->release();
  CloseDatabase(from);
  CloseDatabase(to);

  to = OpenDatabase(dir / "to");
  CNeoBlob* back = LookupBlob(to, copyID);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Text(back), text);
  back->release();
  CloseDatabase(to);
}

// Inline lengths are outside input: one beyond the stream's data is refused
// before anything is allocated, and the blob keeps what it had.
TEST(Blob, InlineLengthPastTheStreamIsRefused) {
  SequentialStream stream;
  stream.writeULong(0x7FFFFFF0u, NeoTag4("BBIn"));
  stream.writeChunk("abc", 3, 0);
  stream.rewind();
  ENeoBlob blob(nullptr);
  blob.setBytes("kept", 4);
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([&] { blob.readField(&stream, NeoTag4("blob")); }, &code));
  EXPECT_EQ(code, kNeoStructural);
  EXPECT_EQ(Text(blob), "kept");
}

// reserveSpace marks the bytes changed even when they have a block already;
// a write to the file clears the flag even with no bytes loaded; setDirty
// records the change in the blob's own database.
TEST(Blob, ChangedFlagFollowsReserveWriteAndDirty) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "a");
  CNeoDatabase* other = CreateDatabase(dir / "b");
  CNeoBlob* b = StoreBlob(db, "0123456789");
  const NeoMark mark = b->blob().getMark();
  ASSERT_NE(mark, 0u);
  EXPECT_FALSE(b->isChanged());
  NeoProtected(db, [&] { b->blob().reserveSpace(); });
  EXPECT_TRUE(b->isChanged());
  EXPECT_EQ(b->blob().getMark(), mark);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_FALSE(b->isChanged());

  EXPECT_TRUE(b->dropCachedBytes());
  ASSERT_EQ(other->commit(), 0);
  ASSERT_FALSE(db->hasChanges());
  NeoMakeDatabaseCurrent(other);
  b->setDirty(true);
  EXPECT_EQ(NeoCurrentDatabase(), other);
  EXPECT_TRUE(db->hasChanges());
  EXPECT_FALSE(other->hasChanges());
  ASSERT_EQ(db->commit(), 0);
  EXPECT_FALSE(b->isChanged());
  EXPECT_FALSE(b->blob().isLoaded());
  EXPECT_EQ(Text(b), "0123456789");
  b->release();
  CloseDatabase(other);
  CloseDatabase(db);
}

// Bytes of another length give their block back (the next block of that
// size is the old one); a locked blob keeps its block.
TEST(Blob, AnotherLengthGivesTheBlockBackUnlessLocked) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "a");
  CNeoBlob* b = StoreBlob(db, std::string(16, 'x'));
  Allocate(db, 64);  // so that the blob's block does not end the file
  const NeoMark old = b->blob().getMark();
  NeoProtected(db, [&] { b->blob().setBytes("a longer text than before", 25); });
  EXPECT_NE(b->blob().getMark(), old);
  EXPECT_NE(b->blob().getMark(), 0u);
  EXPECT_EQ(Allocate(db, 16), old);

  EXPECT_FALSE(b->blob().setLocked(true));
  const NeoMark locked = b->blob().getMark();
  NeoProtected(db, [&] { b->blob().releaseSpace(); });
  EXPECT_EQ(b->blob().getMark(), locked);
  EXPECT_TRUE(b->blob().setLocked(false));
  NeoProtected(db, [&] { b->blob().releaseSpace(); });
  EXPECT_EQ(b->blob().getMark(), 0u);
  EXPECT_EQ(Text(b), "a longer text than before");
  b->release();
  CloseDatabase(db);
}

TEST(Blob, ReadRangeFromFileAndMemory) {
  TempDir dir("odb");
  NeoID id = 0;
  {
    CNeoDatabase* db = CreateDatabase(dir / "a");
    CNeoBlob* b = StoreBlob(db, "0123456789");
    id = b->getID();
    b->release();
    CloseDatabase(db);
  }
  struct Case {
    uint32_t offset, count;
    bool ok;
    const char* want;
  } cases[] = {
      {0, 10, true, "0123456789"}, {2, 3, true, "234"}, {8, 10, true, "89"},
      {9, 1, true, "9"},           {10, 1, false, ""},  {50, 1, false, ""},
  };
  CNeoDatabase* db = OpenDatabase(dir / "a");
  CNeoBlob* b = LookupBlob(db, id);
  ASSERT_NE(b, nullptr);
  for (bool loaded : {false, true}) {
    if (loaded) {
      EXPECT_EQ(Text(b), "0123456789");
    }
    for (const Case& c : cases) {
      char out[16] = {};
      bool ok = false;
      NeoProtected(db, [&] { ok = b->blob().readRange(c.offset, c.count, out); });
      EXPECT_EQ(ok, c.ok) << c.offset << " loaded " << loaded;
      EXPECT_STREQ(out, c.want) << c.offset << " loaded " << loaded;
      EXPECT_EQ(b->blob().isLoaded(), loaded);
    }
  }
  ENeoBlob empty(nullptr);
  char out[4];
  EXPECT_FALSE(empty.readRange(0, 1, out));
  b->release();
  CloseDatabase(db);
}

// Compaction: an unchanged blob stays unless asked to load; loaded, it takes
// the free block below and gives its old one back, and reads back there.
TEST(Blob, RelocateMovesTheBytesBelow) {
  TempDir dir("odb");
  const std::string text(40, 'm');
  CNeoDatabase* db = CreateDatabase(dir / "a");
  const NeoMark hole = Allocate(db, 48);
  CNeoBlob* b = StoreBlob(db, text);
  Allocate(db, 64);
  Release(db, hole, 48);
  const NeoMark old = b->blob().getMark();
  ASSERT_GT(old, hole);
  ASSERT_TRUE(b->dropCachedBytes());
  bool moved = true;
  NeoProtected(db, [&] { moved = b->blob().relocateBytes(db->fileStream(), false, true); });
  EXPECT_FALSE(moved);
  EXPECT_EQ(b->blob().getMark(), old);
  {
    NeoBlobInUse inUse(b->blob());
    NeoProtected(db, [&] { moved = b->blob().relocateBytes(db->fileStream(), true, true); });
    EXPECT_FALSE(moved);
  }
  NeoProtected(db, [&] { moved = b->blob().relocateBytes(db->fileStream(), true, true); });
  EXPECT_TRUE(moved);
  EXPECT_EQ(b->blob().getMark(), hole);
  EXPECT_TRUE(b->isChanged());
  EXPECT_EQ(Allocate(db, 40), old);
  ASSERT_EQ(db->commit(), 0);
  const NeoID id = b->getID();
  b->release();
  CloseDatabase(db);

  db = OpenDatabase(dir / "a");
  b = LookupBlob(db, id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->blob().getMark(), hole);
  EXPECT_EQ(Text(b), text);
  b->release();
  CloseDatabase(db);
}

// The wanted count is cleared once the purge in progress has freed it.
TEST(Blob, DropCachedBytesCountsTowardsThePurge) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "a");
  CNeoBlob* b = StoreBlob(db, std::string(100, 'p'));
  struct Case {
    int32_t wanted;
    int32_t after;
  } cases[] = {{60, 0}, {100, 0}, {101, 101}};
  for (const Case& c : cases) {
    EXPECT_EQ(Text(b).size(), 100u);
    NeoMemory().inUseBeforePurge = NeoMemory().inUse;
    int32_t wanted = c.wanted;
    EXPECT_TRUE(b->dropCachedBytes(&wanted));
    EXPECT_EQ(wanted, c.after) << c.wanted;
    EXPECT_FALSE(b->blob().isLoaded());
  }
  NeoProtected(db, [&] { b->blob().setBytes("changed", 7); });
  int32_t wanted = 1;
  EXPECT_FALSE(b->dropCachedBytes(&wanted));
  EXPECT_EQ(wanted, 1);
  EXPECT_EQ(Text(b), "changed");
  // Bytes without a block could not be read again.
  ENeoBlob loose(nullptr);
  loose.setBytes("loose", 5);
  loose.setDirty(false);
  EXPECT_FALSE(loose.dropCachedBytes());
  b->release();
  CloseDatabase(db);
}

TEST(Blob, AssignFromCopiesInPlaceOrAnew) {
  ENeoBlob target(nullptr);
  target.setBytes("abcd", 4);
  target.setDirty(false);
  const void* before = target.getBlob();
  ENeoBlob same(nullptr), longer(nullptr), empty(nullptr);
  same.setBytes("wxyz", 4);
  longer.setBytes("longer", 6);

  target.assignFrom(same);
  EXPECT_EQ(target.getBlob(), before);  // equal lengths: in place
  EXPECT_EQ(Text(target), "wxyz");
  EXPECT_TRUE(target.isChanged());
  EXPECT_FALSE(same.isInUse());

  target.assignFrom(longer);
  EXPECT_EQ(Text(target), "longer");
  EXPECT_NE(target.getBlob(), longer.getBlob());

  target.assignFrom(empty);
  EXPECT_EQ(target.getLength(), 0u);
  EXPECT_EQ(target.getBlob(), nullptr);
}

TEST(Blob, FlagsAndHandle) {
  ENeoBlob plain(nullptr);
  EXPECT_EQ(plain.flags(), ENeoBlob::kOwnsBytes);
  ENeoBlob held(nullptr, true);
  EXPECT_TRUE(held.isHandle());
  void** handle = held.handle();
  EXPECT_EQ(*handle, nullptr);
  held.setBlobCopy(nullptr, 0);  // at least one byte, length 0
  EXPECT_NE(*handle, nullptr);
  EXPECT_EQ(held.getLength(), 0u);
  held.setBytes("moved", 5);
  EXPECT_EQ(held.handle(), handle);
  EXPECT_EQ(std::string(static_cast<const char*>(*handle), 5), "moved");
}

}  // namespace
