// Helpers of the blob tests: a sequential stream that is no container, the
// bytes of a blob as a string, and a stored CNeoBlob made and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objdb/neoblob.h"
#include "objdb/neoblobobject.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neostream.h"

namespace objdb_test {

// Writes append at the mark and reads follow it, like a stream over a
// clipboard or a transfer buffer: no marks of records, no blocks.
class SequentialStream : public CNeoStream {
 public:
  NeoTag streamKind() override { return NeoTag4("hndl"); }
  void readChunk(void* buffer, uint32_t length, NeoTag) override {
    if (static_cast<uint64_t>(fMark) + length > bytes.size()) {
      NeoRaiseFailure(kNeoStructural);
      return;
    }
    std::memcpy(buffer, bytes.data() + fMark, length);
    fMark += length;
  }
  void writeChunk(const void* buffer, uint32_t length, NeoTag) override {
    if (bytes.size() < fMark + length) bytes.resize(fMark + length);
    std::memcpy(bytes.data() + fMark, buffer, length);
    fMark += length;
    if (fLength < fMark) fLength = fMark;
  }
  void rewind() { fMark = 0; }
  std::vector<uint8_t> bytes;
};

inline std::string Text(ENeoBlob& b) {
  const char* p = static_cast<const char*>(b.getBlob());
  return p ? std::string(p, b.getLength()) : std::string();
}

inline std::string Text(CNeoBlob* b) { return Text(b->blob()); }

// A new CNeoBlob in db holding text; referenced, committed.
inline CNeoBlob* StoreBlob(CNeoDatabase* db, const std::string& text) {
  NeoRegisterBlobClass();
  auto* b = new CNeoBlob;
  db->insertObject(b);
  NeoProtected(db, [&] { b->blob().setBytes(text.data(), static_cast<uint32_t>(text.size())); });
  EXPECT_EQ(db->commit(), 0);
  return b;
}

inline CNeoBlob* LookupBlob(CNeoDatabase* db, NeoID id) {
  return static_cast<CNeoBlob*>(db->lookupObject(kNeoBlobClassID, id));
}

}  // namespace objdb_test
