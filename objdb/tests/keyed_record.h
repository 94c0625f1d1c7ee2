// A stored record of two unsigned words whose first is indexed under "ukey":
// the objects of the stress test and of the benchmark against Berkeley DB.
// The class number is the template argument, so that each user takes its own.
#pragma once

#include "objdb/neocoerce.h"
#include "objdb/neopersist.h"
#include "objdb/neostream.h"

namespace objdb_test {

inline constexpr NeoTag kKeyedRecordKey = NeoTag4("ukey");

// The key of the i-th record: a mix that spreads consecutive numbers.
inline uint32_t KeyedRecordKeyOf(uint32_t i) { return (i * 2654435761u) ^ 0x5bd1e995u; }

template <int32_t ClassNumber>
class KeyedRecord : public CNeoPersist {
 public:
  static CNeoPersist* Make() { return new KeyedRecord; }
  int32_t classNumber() const override { return ClassNumber; }
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 8; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    key = stream->readULong(kKeyedRecordKey);
    value = stream->readULong(NeoTag4("valu"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(key, kKeyedRecordKey);
    stream->writeULong(value, NeoTag4("valu"));
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kKeyedRecordKey) return NeoCoerceValue(&key, kNeoTypeULong, out, type) == 0;
    return CNeoPersist::valueByTag(tag, type, out);
  }
  // Two numbers and nothing to clean up.
  uint32_t plainSize() const override { return sizeof(KeyedRecord); }
  uint32_t key = 0;
  uint32_t value = 0;
};

}  // namespace objdb_test
