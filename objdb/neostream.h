// Typed streams. CNeoStream is the abstract typed stream every stored object
// reads and writes its fields through; CNeoContainerStream is the random-
// access implementation over a byte container: big-endian values, reads and
// writes buffered through a process-wide pool of 1024-byte buffers, nested
// lists. Field tags name values but are not stored.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

class CNeoFormat;
class CNeoPersist;
class CNeoSelect;
class CNeoDatabase;

class CNeoStream {
 public:
  CNeoStream() = default;
  virtual ~CNeoStream() = default;
  CNeoStream(const CNeoStream&) = delete;
  CNeoStream& operator=(const CNeoStream&) = delete;

  virtual void close() {}
  virtual void flush(bool) {}
  virtual NeoTag fileCreator() { return 0; }
  virtual NeoMark getLength() { return fLength; }
  virtual NeoMark getMark() { return fMark; }
  virtual NeoTag streamKind() = 0;
  virtual NeoTag fileType() { return 0; }
  virtual bool isContainer() { return false; }
  virtual bool isOpen() { return true; }
  virtual bool isTransient() { return false; }
  virtual void setFileCreator(NeoTag) {}
  virtual void setLength(NeoMark length, bool resize);
  virtual void setMark(NeoMark mark);
  virtual void setFileType(NeoTag) {}
  virtual void endElement() {}
  virtual void endList() {}
  virtual void endGroup() {}
  virtual int16_t listCount() { return 0; }
  virtual bool listHasItems() { return false; }
  virtual NeoTag mapTag(NeoTag tag) { return tag; }
  virtual NeoTag listTag() { return kNeoNullTag; }
  virtual NeoTag peekTag() { return 0; }
  virtual bool nextListItem() { return false; }
  virtual void writeSelectHeader(int32_t, CNeoSelect*, NeoTag) {}
  virtual void beginList(NeoTag) {}
  virtual void writeLongTriple(int32_t) {}
  virtual void readBits(void* buffer, uint32_t length, NeoTag tag);
  // A new block (malloc) of length bytes read at mark; the mark is restored.
  virtual void* readBlockAt(NeoMark mark, uint32_t* length);
  virtual bool readBoolean(NeoTag tag);
  virtual char readChar(NeoTag tag);
  virtual void readChunk(void* buffer, uint32_t length, NeoTag tag) = 0;
  virtual double readDouble(NeoTag tag);
  virtual int32_t readLongInto(int32_t* out, NeoTag tag);
  virtual float readFloat(NeoTag tag);
  virtual CNeoSelect* readSelect(NeoTag) { return nullptr; }
  virtual int32_t readLong(NeoTag tag);
  virtual NeoID readID(NeoTag tag);
  virtual long double readExtended(NeoTag tag);
  // Reads a counted string into buffer (capacity 0 means 255), NUL-terminated.
  virtual void readPString(char* buffer, uint32_t capacity, NeoTag tag);
  virtual void beginReadObject(CNeoPersist*) {}
  virtual void endReadObject() {}
  virtual int16_t readShort(NeoTag tag);
  virtual void readCString(char* buffer, uint32_t length, NeoTag tag);
  virtual uint32_t readULong(NeoTag tag);
  virtual uint16_t readUShort(NeoTag tag);
  virtual void writeBits(const void* buffer, uint32_t length, NeoTag tag);
  virtual void writeBlockAt(const void* bytes, NeoMark mark, uint32_t length, NeoTag tag);
  virtual void writeBoolean(bool value, NeoTag tag);
  virtual void writeChar(char value, NeoTag tag);
  virtual void writeChunk(const void* buffer, uint32_t length, NeoTag tag) = 0;
  virtual void writeDouble(const double* value, NeoTag tag);
  virtual void writeShortFrom(const int16_t* value, NeoTag tag);
  virtual void writeFloat(const float* value, NeoTag tag);
  virtual void writeLong(int32_t value, NeoTag tag);
  virtual void writeID(NeoID value, NeoTag tag);
  virtual void writeExtended(const long double* value, NeoTag tag);
  virtual void writePString(const char* string, uint32_t capacity, NeoTag tag);
  virtual void beginWriteObject(CNeoPersist*) {}
  virtual void writeSelectPair(CNeoSelect* first, CNeoSelect* second);
  virtual void writeShort(int16_t value, NeoTag tag);
  virtual void writeChars(const void* buffer, uint32_t length, NeoTag tag);
  virtual void writeULong(uint32_t value, NeoTag tag);
  virtual void writeUShort(uint16_t value, NeoTag tag);

  CNeoFormat* inputFormat() const { return fInputFormat; }
  CNeoFormat* outputFormat() const { return fOutputFormat; }
  void setInputFormat(CNeoFormat* f) { fInputFormat = f; }
  void setOutputFormat(CNeoFormat* f) { fOutputFormat = f; }

 protected:
  NeoMark fMark = 0;
  NeoMark fLength = 0;
  CNeoFormat* fInputFormat = nullptr;
  CNeoFormat* fOutputFormat = nullptr;
};

// One buffer of the process-wide pool.
struct NeoStreamBuffer {
  static constexpr uint32_t kSize = 1024;
  uint32_t inUse;
  uint32_t start;  // first valid byte; kSize when a read buffer is empty
  void* owner;
  uint32_t position;   // next byte
  uint32_t highWater;  // furthest position written
  uint32_t pending;
  NeoMark baseMark;  // container mark of byte 0 of data
  bool isWrite;
  uint8_t data[kSize];
};

constexpr int kNeoStreamBufferCount = 20;
constexpr int kNeoListLevels = 10;

class CNeoContainerStream : public CNeoStream {
 public:
  explicit CNeoContainerStream(CNeoDatabase* database);
  ~CNeoContainerStream() override;

  void close() override;
  void flush(bool sync) override;
  NeoTag fileCreator() override { return fCreator; }
  NeoTag fileType() override { return fType; }
  bool isContainer() override { return true; }
  void setFileCreator(NeoTag code) override { fCreator = code; }
  void setMark(NeoMark mark) override;
  void setFileType(NeoTag code) override { fType = code; }
  void endElement() override { endList(); }
  void endList() override;
  int16_t listCount() override { return fLists[fListLevel].count; }
  bool listHasItems() override { return fLists[fListLevel].count > 0; }
  NeoTag listTag() override { return fLists[fListLevel].tag; }
  NeoTag peekTag() override;
  bool nextListItem() override;
  void writeSelectHeader(int32_t classID, CNeoSelect* select, NeoTag listTag) override;
  void beginList(NeoTag tag) override;
  void writeLongTriple(int32_t value) override;
  void readBits(void* buffer, uint32_t length, NeoTag tag) override;
  void readChunk(void* buffer, uint32_t length, NeoTag tag) override;
  CNeoSelect* readSelect(NeoTag listTag) override;
  void beginReadObject(CNeoPersist* object) override;
  void writeBits(const void* buffer, uint32_t length, NeoTag tag) override;
  void writeChunk(const void* buffer, uint32_t length, NeoTag tag) override;
  void beginWriteObject(CNeoPersist* object) override;
  // Values of 1, 2 and 4 bytes go straight between the value and the pool
  // buffer when it has room, else through readChunk and writeChunk.
  uint32_t readULong(NeoTag tag) override;
  uint16_t readUShort(NeoTag tag) override;
  void writeULong(uint32_t value, NeoTag tag) override;
  void writeLong(int32_t value, NeoTag tag) override { writeULong(static_cast<uint32_t>(value), tag); }
  void writeUShort(uint16_t value, NeoTag tag) override;
  void writeShort(int16_t value, NeoTag tag) override { writeUShort(static_cast<uint16_t>(value), tag); }

  // The raw container (implemented by the file stream).
  virtual void create() = 0;
  virtual bool exists() = 0;
  virtual NeoMark physicalLength() = 0;
  virtual char* pathBuffer() = 0;
  virtual void copyFileName(char* buffer) = 0;
  virtual void copyFullPath(char* buffer) = 0;
  virtual bool isReadOnly() { return fReadOnly; }
  virtual void open(int32_t flags) = 0;
  virtual void setPath(const char* path) = 0;
  virtual void setFileName(const unsigned char* countedName) = 0;
  virtual void readAt(void* buffer, uint32_t length) = 0;
  virtual void writeAt(const void* buffer, uint32_t length) = 0;

  CNeoDatabase* database() const { return fDatabase; }
  bool hasReadBuffer() const { return fReadBuffer != nullptr; }
  bool hasWriteBuffer() const { return fWriteBuffer != nullptr; }
  int16_t listLevel() const { return fListLevel; }

 protected:
  NeoStreamBuffer* acquireBuffer(bool forWrite);
  // writeBits past the room of the write buffer (the bytes reversed into a
  // local piece at a time).
  void writeBitsThrough(const uint8_t* p, uint32_t length, NeoTag tag);
  void releaseBuffer(NeoStreamBuffer* buffer);
  void dropReadBuffer();
  // Writes out and releases the write buffer (through writeAt).
  void flushWriteBuffer();
  // Called by writeAt implementations when they wrote the write buffer.
  void forgetWriteBuffer();
  NeoStreamBuffer* writeBuffer() const { return fWriteBuffer; }
  // Room for n more bytes in the buffers as they stand: the write buffer at
  // its position, or the prefetched bytes of the read buffer (no write
  // buffer held).
  uint8_t* writeRoom(uint32_t n) {
    NeoStreamBuffer* wb = fWriteBuffer;
    if (!wb || wb->position + n > NeoStreamBuffer::kSize) return nullptr;
    uint8_t* at = wb->data + wb->position;
    wb->position += n;
    if (wb->highWater < wb->position) wb->highWater = wb->position;
    fWriting = true;
    fMark += n;
    if (fMark > fLength) fLength = fMark;
    return at;
  }
  const uint8_t* readRoom(uint32_t n) {
    NeoStreamBuffer* rb = fReadBuffer;
    if (fWriteBuffer || !rb || rb->position + n >= NeoStreamBuffer::kSize) return nullptr;
    const uint8_t* at = rb->data + rb->position;
    rb->position += n;
    fWriting = false;
    fMark += n;
    return at;
  }

  NeoStreamBuffer* fReadBuffer = nullptr;
  NeoStreamBuffer* fWriteBuffer = nullptr;
  bool fReadOnly = false;
  // Lists must know whether they are being written or read even when no
  // write buffer is held (a mark move flushes it).
  bool fWriting = false;
  // Block padding of the record last begun: from the end of its stored
  // size to the end of its 8-byte block (0, 0 when none).
  NeoMark fPadStart = 0;
  NeoMark fPadEnd = 0;
  // A stretch of the container known to hold zeros: grown by the file and
  // not written since (empty when fZeroFrom >= fZeroEnd).
  NeoMark fZeroFrom = 0;
  NeoMark fZeroEnd = 0;
  void noteContainerWrite(NeoMark at, uint32_t length) {
    const NeoMark end = at + length;
    if (end > fZeroFrom && at < fZeroEnd) fZeroFrom = end;
  }
  void noteContainerResize(NeoMark oldLength, NeoMark newLength) {
    if (newLength > oldLength) {
      if (fZeroFrom >= fZeroEnd || fZeroEnd != oldLength) fZeroFrom = oldLength;
      fZeroEnd = newLength;
    } else if (fZeroEnd > newLength) {
      fZeroEnd = newLength;
    }
  }
  void forgetZeros() { fZeroFrom = fZeroEnd = 0; }
  NeoTag fCreator = 0;
  NeoTag fType = 0;
  int16_t fListLevel = 0;
  struct ListLevel {
    int16_t count;
    NeoMark countMark;
    int16_t index;
    NeoTag tag;
  } fLists[kNeoListLevels] = {};
  CNeoDatabase* fDatabase;
};

// The buffer pool: made by the kit's set-up, reachable for tests.
NeoStreamBuffer* NeoStreamBufferPool();
void NeoFreeStreamBufferPool();

// Select classes that can be rebuilt from a stream, by type tag (records of
// the select registry; a known tag gets the new factory).
typedef CNeoSelect* (*NeoSelectFactory)();
void NeoRegisterSelectFactory(NeoTag tag, NeoSelectFactory factory);
NeoSelectFactory NeoFindSelectFactory(NeoTag tag);
