// The match protocol of selects.
#include "objdb/neoselect.h"

#include "objdb/neonode.h"
#include "objdb/neopersist.h"
#include "objdb/neostream.h"

CNeoSelect::CNeoSelect(NeoTag tag) : fTag(tag) {}

int16_t CNeoSelect::answer(int16_t raw, int16_t* order) const {
  if (matchesAnything()) raw = kNeoSatisfied;
  int16_t result;
  if (fOperator & static_cast<uint32_t>(raw))
    result = kNeoSatisfied;
  else if (fOperator & 2)
    result = raw;
  else if (fOperator & 1)
    result = kNeoBefore;
  else
    result = kNeoAfter;
  if (order) *order = result;
  return result;
}

void CNeoSelect::readFrom(CNeoStream*, NeoTag tag, uint32_t op, NeoTag) {
  fTag = tag;
  fOperator = op;
}

void CNeoSelect::writeTo(CNeoStream*, NeoTag) {}

bool NeoSelectTargetValue(void* target, int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (!target) return false;
  if (index < 0) return static_cast<CNeoPersist*>(target)->valueByTag(tag, type, out);
  return static_cast<CNeoNode*>(target)->valueOfEntry(index, tag, type, out);
}

namespace {
template <class T>
int16_t rawCompare(T entry, T key) {
  return entry < key ? 1 : (entry == key ? 2 : 4);
}
}  // namespace

int16_t CNeoLongSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  int32_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("long"), &v);
  return answer(rawCompare(v, fValue), order);
}

void CNeoLongSelect::readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) {
  CNeoSelect::readFrom(stream, tag, op, elementTag);
  fValue = stream->readLong(elementTag);
}

void CNeoLongSelect::writeTo(CNeoStream* stream, NeoTag elementTag) { stream->writeLong(fValue, elementTag); }

int16_t CNeoUnsignedLongSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  uint32_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("ulng"), &v);
  return answer(rawCompare(v, fValue), order);
}

void CNeoUnsignedLongSelect::readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) {
  CNeoSelect::readFrom(stream, tag, op, elementTag);
  fValue = stream->readULong(elementTag);
}

void CNeoUnsignedLongSelect::writeTo(CNeoStream* stream, NeoTag elementTag) {
  stream->writeULong(fValue, elementTag);
}
