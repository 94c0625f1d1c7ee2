// Typed values, buffering and lists of the streams.
#include "objdb/neostream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neoformat.h"
#include "objdb/neopersist.h"
#include "objdb/neoselect.h"

namespace {
// One pool serves the container streams together; it stays null until a stream first asks for a
// buffer.
NeoStreamBuffer* gPool = nullptr;

}  // namespace

NeoStreamBuffer* NeoStreamBufferPool() {
  if (!gPool) {
    // calloc leaves inUse at 0 in every entry, so a new pool starts out with all its buffers free.
    gPool = static_cast<NeoStreamBuffer*>(std::calloc(kNeoStreamBufferCount, sizeof(NeoStreamBuffer)));
    if (!gPool) throw std::bad_alloc();
  }
  return gPool;
}

void NeoFreeStreamBufferPool() {
  // No stream may still hold a buffer at this point, since its pointer would lead into freed
  // memory. Clearing gPool lets the next request build a new pool.
  std::free(gPool);
  gPool = nullptr;
}

// --- CNeoStream: typed values over readChunk/writeChunk ---

void CNeoStream::setLength(NeoMark length, bool) { fLength = length; }

void CNeoStream::setMark(NeoMark mark) { fMark = mark; }

// The base stream passes the bytes on unchanged; the container stream overrides this and runs each
// byte through NeoReverseBits.
void CNeoStream::readBits(void* buffer, uint32_t length, NeoTag tag) { readChunk(buffer, length, tag); }

// Reads a block from elsewhere in the stream into malloc'ed memory that passes to the caller. A
// mark of 0 or a length of 0 means no block: the result is nullptr and *length becomes 0, so
// callers can test either one.
void* CNeoStream::readBlockAt(NeoMark mark, uint32_t* length) {
  if (mark == 0 || *length == 0) {
    *length = 0;
    return nullptr;
  }
  uint32_t n = *length;
  // A stored length that runs past the end of the data is damage, not a
  // request for that much memory.
  if (static_cast<uint64_t>(mark) + n > getLength()) {
    NeoRaiseFailure(kNeoStructural);
    *length = 0;
    return nullptr;
  }
  void* block = std::malloc(n);
  NeoFailNil(block);
  NeoAccountMemory(static_cast<int32_t>(n));
  NeoTry(
      [&] {
        NeoMark saved = getMark();
        setMark(mark);
        readChunk(block, n, kNeoNullTag);
        // The old position is put back only if it lies before the end of the data; a stream that
        // stood at its end stays where the block read left it.
        if (saved < getLength()) setMark(saved);
      },
      [&] {
        std::free(block);
        block = nullptr;
        // Undoes the accounting for the block just freed, so the count of memory in use does not
        // drift when a read fails.
        NeoMemory().inUse -= static_cast<int32_t>(n);
        *length = 0;
      });
  return block;
}

bool CNeoStream::readBoolean(NeoTag tag) {
  uint8_t b = 0;
  readChunk(&b, 1, tag);
  // Any nonzero byte counts as true; writeBoolean stores true as 0xFF.
  return b != 0;
}

char CNeoStream::readChar(NeoTag tag) {
  char c = 0;
  readChunk(&c, 1, tag);
  return c;
}

double CNeoStream::readDouble(NeoTag tag) {
  uint8_t b[8] = {};
  readChunk(b, 8, tag);
  uint64_t bits = 0;
  // The most significant byte comes first in the stream, whatever the machine's own order: 3F F0
  // followed by six zero bytes gives 1.0.
  for (int i = 0; i < 8; ++i) bits = bits << 8 | b[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

int32_t CNeoStream::readLongInto(int32_t* out, NeoTag tag) { return *out = readLong(tag); }

float CNeoStream::readFloat(NeoTag tag) {
  uint32_t bits = readULong(tag);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

int32_t CNeoStream::readLong(NeoTag tag) { return static_cast<int32_t>(readULong(tag)); }

NeoID CNeoStream::readID(NeoTag tag) { return readULong(tag); }

long double CNeoStream::readExtended(NeoTag tag) {
  uint8_t b[12] = {};
  readChunk(b, 12, tag);
  // x87 extended: ten significant bytes, least significant first in memory.
  uint8_t raw[sizeof(long double)] = {};
  // The stored form has the most significant byte first and the last two of its 12 bytes unused.
  // For 1.0 the stream holds 3F FF 80 and zeros, which land in raw[9], raw[8] and raw[7].
  for (int i = 0; i < 10; ++i) raw[i] = b[9 - i];
  long double v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

void CNeoStream::readPString(char* buffer, uint32_t capacity, NeoTag tag) {
  // A capacity of 0 is taken as 255. Anything above 256 is cut to 256, the most that a one-byte
  // count and a terminator can need.
  if (capacity == 0 || capacity > 256) capacity = capacity == 0 ? 255 : 256;
  uint8_t stored = 0;
  readChunk(&stored, 1, tag);
  // One byte is kept back for the terminator. With a stored count of 10 and a capacity of 8, 7
  // characters are read, the NUL goes to buffer[7] and the 3 left over are skipped.
  uint32_t n = std::min<uint32_t>(stored, capacity - 1);
  if (n) readChunk(buffer, n, tag);
  buffer[n] = '\0';
  // The rest of a string that did not fit is skipped so that the next field
  // is read from its own bytes.
  if (stored > n) {
    uint8_t skip[256];
    readChunk(skip, stored - n, tag);
  }
}

int16_t CNeoStream::readShort(NeoTag tag) { return static_cast<int16_t>(readUShort(tag)); }

void CNeoStream::readCString(char* buffer, uint32_t length, NeoTag tag) {
  // Leaves an empty string if the read delivers nothing. No terminator is added after the read, so
  // it has to be among the stored bytes.
  buffer[0] = '\0';
  readChunk(buffer, length, tag);
}

uint32_t CNeoStream::readULong(NeoTag tag) {
  // Starting from zeros makes any byte the read does not fill count as 0 instead of leaving it
  // undefined.
  uint8_t b[4] = {};
  readChunk(b, 4, tag);
  return NeoGetBE32(b);
}

uint16_t CNeoStream::readUShort(NeoTag tag) {
  uint8_t b[2] = {};
  readChunk(b, 2, tag);
  return NeoGetBE16(b);
}

void CNeoStream::writeBits(const void* buffer, uint32_t length, NeoTag tag) { writeChunk(buffer, length, tag); }

void CNeoStream::writeBlockAt(const void* bytes, NeoMark mark, uint32_t length, NeoTag tag) {
  if (!bytes) return;
  // The position is saved and restored around the write, so a caller in the middle of a sequential
  // write can store a block elsewhere and carry on.
  NeoMark saved = getMark();
  setMark(mark);
  writeChunk(bytes, length, tag);
  setMark(saved);
}

void CNeoStream::writeBoolean(bool value, NeoTag tag) {
  uint8_t b = value ? 0xFF : 0x00;
  writeChunk(&b, 1, tag);
}

void CNeoStream::writeChar(char value, NeoTag tag) { writeChunk(&value, 1, tag); }

void CNeoStream::writeDouble(const double* value, NeoTag tag) {
  uint64_t bits;
  std::memcpy(&bits, value, 8);
  uint8_t b[8];
  for (int i = 7; i >= 0; --i) {
    b[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
  writeChunk(b, 8, tag);
}

void CNeoStream::writeShortFrom(const int16_t* value, NeoTag tag) { writeShort(*value, tag); }

void CNeoStream::writeFloat(const float* value, NeoTag tag) {
  uint32_t bits;
  std::memcpy(&bits, value, 4);
  writeULong(bits, tag);
}

void CNeoStream::writeLong(int32_t value, NeoTag tag) { writeULong(static_cast<uint32_t>(value), tag); }

void CNeoStream::writeID(NeoID value, NeoTag tag) { writeULong(value, tag); }

void CNeoStream::writeExtended(const long double* value, NeoTag tag) {
  uint8_t raw[sizeof(long double)];
  std::memcpy(raw, value, sizeof raw);
  uint8_t b[12] = {};
  for (int i = 0; i < 10; ++i) b[i] = raw[9 - i];
  writeChunk(b, 12, tag);
}

void CNeoStream::writePString(const char* string, uint32_t capacity, NeoTag tag) {
  if (capacity == 0) capacity = 256;
  std::size_t len = string ? std::strlen(string) : 0;
  // The capacity includes the count byte: a 40-character text with capacity 32 is stored as the
  // count 31 and 31 characters. A null string is stored as a single 0 byte, and no padding follows
  // a short text.
  uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(len, capacity - 1));
  if (n > 255) n = 255;
  uint8_t count = static_cast<uint8_t>(n);
  writeChunk(&count, 1, tag);
  if (n) writeChunk(string, n, tag);
}

void CNeoStream::writeSelectPair(CNeoSelect* first, CNeoSelect* second) {
  for (CNeoSelect* select : {first, second}) {
    // A null select leaves no trace in the stream, not even a placeholder, so a reader cannot tell
    // from the bytes which of the two was left out.
    if (!select) continue;
    writeLong(static_cast<int32_t>(select->getTag()), kNeoNullTag);
    select->writeTo(this, select->getTag());
  }
}

void CNeoStream::writeShort(int16_t value, NeoTag tag) { writeUShort(static_cast<uint16_t>(value), tag); }

void CNeoStream::writeChars(const void* buffer, uint32_t length, NeoTag tag) { writeChunk(buffer, length, tag); }

void CNeoStream::writeULong(uint32_t value, NeoTag tag) {
  uint8_t b[4];
  NeoPutBE32(b, value);
  writeChunk(b, 4, tag);
}

void CNeoStream::writeUShort(uint16_t value, NeoTag tag) {
  uint8_t b[2];
  NeoPutBE16(b, value);
  writeChunk(b, 2, tag);
}

// --- CNeoContainerStream ---

CNeoContainerStream::CNeoContainerStream(CNeoDatabase* database) : fDatabase(database) {
  fLength = database ? database->getLength() : 0;
}

CNeoContainerStream::~CNeoContainerStream() {
  // Releasing a buffer writes nothing. Bytes still waiting in the write buffer must have gone out
  // through flush or close before the stream is destroyed.
  if (fReadBuffer) releaseBuffer(fReadBuffer);
  if (fWriteBuffer) releaseBuffer(fWriteBuffer);
  fReadBuffer = fWriteBuffer = nullptr;
}

NeoStreamBuffer* CNeoContainerStream::acquireBuffer(bool forWrite) {
  NeoStreamBuffer* pool = NeoStreamBufferPool();
  for (int i = 0; i < kNeoStreamBufferCount; ++i) {
    NeoStreamBuffer* b = &pool[i];
    // A buffer holding unwritten data is never taken from its stream. A read buffer can be,
    // because its content can be read again and the owner's fMark still holds the true position.
    if (b->inUse && b->isWrite) continue;
    if (b->inUse) {
      // A read buffer of any stream may be taken; its owner forgets it.
      auto* previous = static_cast<CNeoContainerStream*>(b->owner);
      if (previous && previous->fReadBuffer == b) previous->fReadBuffer = nullptr;
    }
    b->inUse = 1;
    b->owner = this;
    b->isWrite = forWrite;
    b->pending = 0;
    if (forWrite) {
      b->start = 0;
      b->position = 0;
      b->highWater = 0;
      // Ties data[0] to the current position in the container; setMark later uses this to
      // translate marks into buffer offsets.
      b->baseMark = fMark;
    } else {
      // A position at kSize means the buffer is used up, so readChunk goes past it until
      // beginReadObject has filled it.
      b->start = NeoStreamBuffer::kSize;
      b->position = NeoStreamBuffer::kSize;
      b->highWater = 0;
      b->baseMark = fMark;
    }
    return b;
  }
  // Every buffer holds unwritten data: the caller goes to the container
  // directly.
  return nullptr;
}

void CNeoContainerStream::releaseBuffer(NeoStreamBuffer* buffer) {
  if (!buffer) return;
  // A buffer that has since passed to another stream stays in use there; only this stream's own
  // pointers to it are cleared.
  if (buffer->owner == this) {
    buffer->inUse = 0;
    buffer->owner = nullptr;
  }
  if (fReadBuffer == buffer) fReadBuffer = nullptr;
  if (fWriteBuffer == buffer) fWriteBuffer = nullptr;
}

void CNeoContainerStream::dropReadBuffer() {
  if (fReadBuffer) releaseBuffer(fReadBuffer);
}

void CNeoContainerStream::forgetWriteBuffer() {
  if (fWriteBuffer) releaseBuffer(fWriteBuffer);
}

void CNeoContainerStream::flushWriteBuffer() {
  NeoStreamBuffer* wb = fWriteBuffer;
  if (!wb) return;
  // After a step back inside the buffer, position is lower than the bytes already filled. Taking
  // the larger value keeps the tail from being lost.
  uint32_t n = std::max(wb->position, wb->highWater);
  if (n == 0) {
    releaseBuffer(wb);
    return;
  }
  writeAt(wb->data, n);
  // The buffer stays attached while writeAt runs and is released afterwards, unless it has been
  // detached in the meantime.
  if (fWriteBuffer == wb) releaseBuffer(wb);
}

void CNeoContainerStream::close() {
  if (isOpen()) flush(false);
}

void CNeoContainerStream::flush(bool) {
  dropReadBuffer();
  NeoStreamBuffer* wb = fWriteBuffer;
  if (!wb) return;
  // Moves the mark to the end of the buffered bytes before they go out: with position 10 and
  // highWater 30 it advances by 20. A caller that wants another position must therefore set it
  // after the flush.
  if (wb->highWater > wb->position) fMark += wb->highWater - wb->position;
  flushWriteBuffer();
}

void CNeoContainerStream::setMark(NeoMark mark) {
  // A mark equal to the length is allowed, since that is where appending starts.
  if (mark > fLength) {
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  if (mark == fMark) return;
  if (NeoStreamBuffer* wb = fWriteBuffer) {
    uint32_t filled = std::max(wb->position, wb->highWater);
    if (mark >= wb->baseMark && mark <= wb->baseMark + filled) {
      // A move inside the buffered bytes needs no flush. With baseMark 100 and 40 bytes filled,
      // mark 110 sets position to 10 and keeps highWater at 40, so all 40 bytes are still written
      // later. endList relies on this to patch its count cheaply.
      wb->highWater = filled;
      wb->position = mark - wb->baseMark;
      fMark = mark;
      return;
    }
  }
  if (NeoStreamBuffer* rb = fReadBuffer) {
    // Only steps back are served from the read buffer, as peekTag needs; a step forward drops it.
    // With baseMark 200 and start 900, mark 210 gives position 910.
    if (rb->position < NeoStreamBuffer::kSize && mark >= rb->baseMark && mark < fMark) {
      rb->position = rb->start + (mark - rb->baseMark);
      fMark = mark;
      return;
    }
  }
  flush(false);
  // Must come after the flush, which may itself move fMark.
  fMark = mark;
}

void CNeoContainerStream::readBits(void* buffer, uint32_t length, NeoTag tag) {
  auto* p = static_cast<uint8_t*>(buffer);
  if (length <= 4) {
    // Up to 4 bytes are converted straight from the buffer when it has them; otherwise the bytes
    // are read first and then converted in place.
    if (const uint8_t* room = readRoom(length)) {
      for (uint32_t i = 0; i < length; ++i) p[i] = NeoReverseBits(room[i]);
      return;
    }
  }
  readChunk(buffer, length, tag);
  for (uint32_t i = 0; i < length; ++i) p[i] = NeoReverseBits(p[i]);
}

void CNeoContainerStream::writeBits(const void* buffer, uint32_t length, NeoTag tag) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  if (length <= 4) {
    if (uint8_t* room = writeRoom(length)) {
      for (uint32_t i = 0; i < length; ++i) room[i] = NeoReverseBits(p[i]);
      return;
    }
  }
  writeBitsThrough(p, length, tag);
}

void CNeoContainerStream::writeBitsThrough(const uint8_t* p, uint32_t length, NeoTag tag) {
  // The caller's bytes are const, so they are converted in a local copy, piece by piece: 150 bytes
  // go out as 64, 64 and 22.
  uint8_t local[64];
  while (length > 0) {
    uint32_t n = std::min<uint32_t>(length, sizeof local);
    for (uint32_t i = 0; i < n; ++i) local[i] = NeoReverseBits(p[i]);
    writeChunk(local, n, tag);
    p += n;
    length -= n;
  }
}

void CNeoContainerStream::readChunk(void* buffer, uint32_t length, NeoTag) {
  if (length == 0) return;
  // beginList and endList use this flag to tell reading from writing when there is no write
  // buffer.
  fWriting = false;
  // Bytes still in the write buffer must reach the container first.
  if (fWriteBuffer) flushWriteBuffer();
  auto* out = static_cast<uint8_t*>(buffer);
  NeoStreamBuffer* rb = fReadBuffer;
  if (!rb || rb->position >= NeoStreamBuffer::kSize) {
    readAt(out, length);
    fMark += length;
    return;
  }
  uint32_t n = std::min(length, NeoStreamBuffer::kSize - rb->position);
  std::memcpy(out, rb->data + rb->position, n);
  rb->position += n;
  // fMark moves on before the rest is fetched, so the second read continues where the buffer
  // ended. With 6 bytes buffered and 10 wanted, 6 are copied and 4 come from the container.
  fMark += n;
  if (n < length) {
    readAt(out + n, length - n);
    fMark += length - n;
    releaseBuffer(rb);
  } else if (rb->position >= NeoStreamBuffer::kSize) {
    releaseBuffer(rb);
  }
}

void CNeoContainerStream::beginReadObject(CNeoPersist* object) {
  fWriting = false;
  // Has to come before setMark, because flushing can move fMark to the end of the buffered bytes.
  if (fWriteBuffer) flush(false);
  setMark(static_cast<NeoMark>(object->getMark()));
  int32_t size = object->storedSize(fInputFormat);
  if (size <= 0) return;
  // An object larger than the buffer has only its first kSize bytes read ahead; readChunk gets the
  // rest directly.
  uint32_t b = std::min<uint32_t>(static_cast<uint32_t>(size), NeoStreamBuffer::kSize);
  NeoStreamBuffer* rb = fReadBuffer ? fReadBuffer : acquireBuffer(false);
  if (!rb) return;
  fReadBuffer = rb;
  // The bytes are placed against the end of the buffer, so position reaching kSize means used up
  // whatever the object's size. A 100-byte object starts at kSize - 100.
  rb->start = rb->position = NeoStreamBuffer::kSize - b;
  rb->baseMark = fMark;
  // A short read at the end of the file leaves zeros, never stale bytes.
  std::memset(rb->data + rb->start, 0, b);
  readAt(rb->data + rb->start, b);
}

void CNeoContainerStream::writeChunk(const void* buffer, uint32_t length, NeoTag) {
  if (length == 0) return;
  fWriting = true;
  const auto* in = static_cast<const uint8_t*>(buffer);
  NeoStreamBuffer* wb = fWriteBuffer;
  if (!wb) {
    // Bytes read ahead could go stale once writing starts, so they are given up first.
    dropReadBuffer();
    wb = acquireBuffer(true);
    fWriteBuffer = wb;
  }
  if (!wb) {
    writeAt(in, length);
  } else if (length > NeoStreamBuffer::kSize - wb->position) {
    flushWriteBuffer();
    if (length < NeoStreamBuffer::kSize) {
      wb = acquireBuffer(true);
      fWriteBuffer = wb;
      if (wb) {
        std::memcpy(wb->data, in, length);
        wb->position = length;
        wb->highWater = length;
      } else {
        writeAt(in, length);
      }
    } else {
      writeAt(in, length);
    }
  } else {
    std::memcpy(wb->data + wb->position, in, length);
    wb->position += length;
    if (wb->highWater < wb->position) wb->highWater = wb->position;
  }
  // Advanced only now, because a buffer acquired above takes its baseMark from the mark at which
  // this chunk begins.
  fMark += length;
  if (fMark > fLength) fLength = fMark;
}

uint32_t CNeoContainerStream::readULong(NeoTag tag) {
  if (const uint8_t* b = readRoom(4)) return NeoGetBE32(b);
  // The call names the base class because an unqualified one would come back to this override
  // without end.
  return CNeoStream::readULong(tag);
}

uint16_t CNeoContainerStream::readUShort(NeoTag tag) {
  if (const uint8_t* b = readRoom(2)) return NeoGetBE16(b);
  return CNeoStream::readUShort(tag);
}

void CNeoContainerStream::writeULong(uint32_t value, NeoTag tag) {
  if (uint8_t* b = writeRoom(4)) NeoPutBE32(b, value);
  else CNeoStream::writeULong(value, tag);
}

void CNeoContainerStream::writeUShort(uint16_t value, NeoTag tag) {
  if (uint8_t* b = writeRoom(2)) NeoPutBE16(b, value);
  else CNeoStream::writeUShort(value, tag);
}

void CNeoContainerStream::beginWriteObject(CNeoPersist* object) {
  const NeoMark mark = static_cast<NeoMark>(object->getMark());
  // Records written one after the other: the bytes between the end of the
  // last record and the next one are either that record's block padding,
  // which carries no meaning, or bytes the file holds as zeros (grown and
  // not written since); either way the buffer takes them as zeros instead
  // of being written out for a gap.
  NeoStreamBuffer* wb = fWriteBuffer;
  // The gap may be filled in the buffer only if the mark stands at the end of the buffered bytes,
  // the new mark still fits in the buffer, and the gap lies wholly in the last record's padding or
  // in the range known to be zero. In any other case setMark decides, and that usually means a
  // flush.
  if (wb && mark > fMark && mark <= fLength && wb->position >= wb->highWater && fMark == wb->baseMark + wb->position &&
      mark - wb->baseMark <= NeoStreamBuffer::kSize &&
      ((fMark >= fPadStart && mark <= fPadEnd) || (fMark >= fZeroFrom && mark <= fZeroEnd))) {
    // Block padding is a few bytes: one store of zeros covers it (what
    // lies past the new position is not part of the written bytes).
    static constexpr uint8_t kZeros[16] = {};
    // For a gap of 5, 16 zeros are stored but position and highWater advance by 5 only. The second
    // test keeps the fixed 16-byte store inside the buffer.
    if (mark - fMark <= sizeof kZeros && wb->position + sizeof kZeros <= NeoStreamBuffer::kSize)
      std::memcpy(wb->data + wb->position, kZeros, sizeof kZeros);
    else std::memset(wb->data + wb->position, 0, mark - fMark);
    wb->position = wb->highWater = mark - wb->baseMark;
    fMark = mark;
  } else {
    setMark(mark);
  }
  const int32_t size = object->storedSize(fOutputFormat);
  fPadStart = size > 0 ? mark + static_cast<NeoMark>(size) : 0;
  // Records are padded to a multiple of 8: 13 bytes at mark 1000 give a padding range from 1013 to
  // 1016. A size of 16 gives an empty range, and a size of 0 or less clears both ends so that no
  // gap passes as padding.
  fPadEnd = size > 0 ? mark + ((static_cast<NeoMark>(size) + 7) & ~NeoMark{7}) : 0;
  fWriting = true;
}

void CNeoContainerStream::beginList(NeoTag) {
  if (fListLevel + 1 >= kNeoListLevels) {
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  bool writing = fWriteBuffer != nullptr || fWriting;
  if (fListLevel > 0) ++fLists[fListLevel].count;
  ListLevel& level = fLists[++fListLevel];
  level.count = 0;
  level.index = 0;
  level.tag = NeoTag4("list");
  if (writing) {
    // The number of entries is not known yet, so a 0 is written to hold its place and its mark is
    // kept for endList.
    level.countMark = fMark;
    writeShort(0, kNeoNullTag);
  } else {
    level.countMark = 0;
    level.count = readShort(kNeoNullTag);
  }
}

void CNeoContainerStream::endList() {
  if (fListLevel <= 0) return;
  ListLevel& level = fLists[fListLevel];
  bool writing = fWriteBuffer != nullptr || fWriting;
  // An empty list needs no patch, since the 0 written by beginList is already right.
  if (writing && level.count > 0) {
    NeoMark saved = fMark;
    // For a list begun at mark 200 that ends at 260 with 3 entries, this goes back to 200, writes
    // 3 over the 0 and returns to 260.
    setMark(level.countMark);
    writeShort(level.count, kNeoNullTag);
    setMark(saved);
  }
  --fListLevel;
}

NeoTag CNeoContainerStream::peekTag() {
  NeoMark saved = fMark;
  NeoTag tag = readULong(kNeoNullTag);
  fLists[fListLevel].tag = tag;
  // Puts the four bytes back, so the next read sees the same tag again.
  setMark(saved);
  return tag;
}

bool CNeoContainerStream::nextListItem() {
  ListLevel& level = fLists[fListLevel];
  // Meant to be called after an item has been handled, not before the first one. With a count of 3
  // it answers true, true, false; with a count of 0 it answers false at once.
  ++level.index;
  return level.index < level.count;
}

// Writes the fields in the order in which readSelect takes them. The list is left open for the
// select's own flags and value, so the caller has to close it with endList.
void CNeoContainerStream::writeSelectHeader(int32_t classID, CNeoSelect* select, NeoTag listTag) {
  writeLong(classID, kNeoNullTag);
  writeLong(static_cast<int32_t>(select->getOperator()), kNeoNullTag);
  writeLong(static_cast<int32_t>(select->getTag()), kNeoNullTag);
  beginList(listTag);
  // A select with operator 7 is stored as matching anything, even when its own flag is off.
  writeBoolean(select->matchesAnything() || select->getOperator() == 7, kNeoNullTag);
}

void CNeoContainerStream::writeLongTriple(int32_t value) {
  writeLong(value, kNeoNullTag);
  // The three values fill the places of class tag, operator and tag that readSelect expects, with
  // 2 as the operator.
  writeLong(2, kNeoNullTag);
  writeLong(value, kNeoNullTag);
}

CNeoSelect* CNeoContainerStream::readSelect(NeoTag listTag) {
  const NeoTag classTag = readULong(kNeoNullTag);
  uint32_t op = readULong(kNeoNullTag);
  NeoTag tag = readULong(kNeoNullTag);
  beginList(listTag);
  CNeoSelect* select = nullptr;
  // An unknown class tag gives nullptr, and the list's content is left unread.
  if (NeoSelectFactory factory = NeoFindSelectFactory(classTag)) {
    select = factory();
    // The operator and tag have already been taken from the stream, so they are handed over;
    // readFrom continues with the list's content.
    if (select) select->readFrom(this, tag, op, listTag);
  }
  endList();
  return select;
}
