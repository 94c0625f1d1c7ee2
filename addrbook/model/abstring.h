// Growable model strings with owned or borrowed text, the 256-byte string
// sink that appends to them, open-addressing integer maps, and the progress
// record (thumb) of stepped imports and exports.
#pragma once

#include <cstdint>

#include "addrbook/base/abenv.h"

class ab_StdioFile;

enum : uint32_t {
  ab_String_kMaxCapacity = 49152,
  ab_Fault_kStringLength = 875,
  ab_Fault_kStringTooLong = 877,
  ab_Fault_kStringPosition = 878,
  ab_Fault_kCountClamped = 879,
  ab_Fault_kBufferCursor = 880,
  ab_Fault_kMapZeroKey = 625,
  ab_Fault_kMapFull = 626,
  ab_Fault_kMapNoSlot = 627,
  ab_Fault_kMapEmptySlot = 629,
  ab_Fault_kMapNoKeys = 630,
  ab_Fault_kMapChanged = 775,
};

class ab_String : public ab_Object {
 public:
  ab_String(ab_Env* ev, const ab_Usage& usage, const char* text);
  ~ab_String() override;
  void CloseObject(ab_Env* ev) override;

  bool ClearString(ab_Env* ev);
  bool GrowString(ab_Env* ev, uint32_t size);
  bool SetBorrowedText(ab_Env* ev, const char* text);
  bool TruncateString(ab_Env* ev, uint32_t pos);
  bool PutBlockAt(ab_Env* ev, const void* bytes, uint32_t count, uint32_t pos);
  bool InsertText(ab_Env* ev, const char* text, uint32_t pos);
  bool AppendText(ab_Env* ev, const char* text) { return InsertText(ev, text, mString_Length); }

  bool IsWritable() const { return !mString_ReadOnly; }
  bool IsReadOnly() const { return mString_ReadOnly; }
  bool IsOwned() const { return mString_Owned; }
  uint32_t StringLength() const { return mString_Length; }
  uint32_t StringCapacity() const { return mString_Capacity; }
  const char* StringContent() const { return mString_Content; }

 private:
  void Reset();
  char* mString_Content;
  uint32_t mString_Capacity = 1;
  uint32_t mString_Length = 0;
  bool mString_Owned = false;
  bool mString_ReadOnly = true;
};

// A staging buffer that appends to a string 256 bytes at a time.
struct AB_StringSink {
  static constexpr uint32_t kRoom = 256;
  char* sSink_At = nullptr;
  char* sSink_End = nullptr;
  ab_String* sSink_String = nullptr;
  char sSink_Buf[kRoom + 1] = {};

  void InitSink(ab_Env* ev, ab_String* string);
  void Put(ab_Env* ev, char c) {
    if (sSink_At < sSink_End) *sSink_At++ = c;
    else SinkPutChar(ev, c);
  }
  int SinkPutChar(ab_Env* ev, int c);
  void SinkFlush(ab_Env* ev);
};

struct ab_IntMapMethods {
  uint32_t (*sMethods_Hash)(ab_Env* ev, uint32_t key);
  bool (*sMethods_Equal)(ab_Env* ev, uint32_t a, uint32_t b);
  void (*sMethods_Describe)(ab_Env* ev, uint32_t key, char* outText);
};

// One step of the minimal standard generator (48271, 2^31 - 1); 0 steps to 1.
uint32_t AB_NextRandom(uint32_t seed);

class ab_IntMap;

struct AB_IntMapIter {
  ab_IntMap* sIter_Map;
  uint32_t sIter_Index;
  uint32_t sIter_Seed;
  explicit AB_IntMapIter(ab_IntMap* map);
  uint32_t FirstInt(ab_Env* ev, int32_t* outValue);
  uint32_t NextInt(ab_Env* ev, int32_t* outValue);
  uint32_t HereInt(ab_Env* ev, int32_t* outValue);

 private:
  uint32_t ScanFrom(ab_Env* ev, uint32_t start, int32_t* outValue);
};

class ab_IntMap : public ab_Object {
 public:
  static constexpr uint32_t kMaxCapacity = 12288;
  ab_IntMap(ab_Env* ev, const ab_Usage& usage, const ab_IntMapMethods* methods, uint32_t capacity,
            bool keepValues = false);
  ~ab_IntMap() override;
  void CloseObject(ab_Env* ev) override;

  bool InitMap(ab_Env* ev, const ab_IntMapMethods* methods, uint32_t capacity);
  bool PutInt(ab_Env* ev, uint32_t key, int32_t value);
  bool AddInt(ab_Env* ev, uint32_t key) { return PutInt(ev, key, -1); }
  int32_t GetInt(ab_Env* ev, uint32_t key);
  bool HasInt(ab_Env* ev, uint32_t key) { return GetInt(ev, key) != 0; }
  bool ClearMap(ab_Env* ev);
  void GetMapMethods(ab_IntMapMethods* out) const { *out = mMap_Methods; }

  uint32_t Capacity() const { return mMap_Capacity; }
  uint32_t SlotCount() const { return mMap_Slots; }
  uint32_t MemberCount() const { return mMap_Members; }
  uint32_t Seed() const { return mMap_Seed; }

 private:
  friend struct AB_IntMapIter;
  static const ab_IntMapMethods& DefaultMethods();
  // The key's slot, or slot count when none was found.
  uint32_t FindSlot(ab_Env* ev, uint32_t key) const;
  bool Grow(ab_Env* ev);
  void FreeArrays(ab_Env* ev);

  uint32_t mMap_Seed = 0x600D5EED;
  uint32_t mMap_Capacity = 0;
  uint32_t mMap_Slots = 0;
  uint32_t mMap_Members = 0;
  uint32_t* mMap_Keys = nullptr;
  int32_t* mMap_Values = nullptr;
  ab_IntMapMethods mMap_Methods;
  bool mMap_KeepsValues;
};

enum : uint32_t {
  ab_Thumb_kLdif = 0x6C646966,  // "ldif"
  ab_Thumb_kHtml = 0x68746D6C,  // "html"
};

class ab_Thumb : public ab_Object {
 public:
  explicit ab_Thumb(const ab_Usage& usage);
  void CloseObject(ab_Env* ev) override;

  uint32_t GetConflictPolicy(ab_Env* ev);
  const char* GetConflictFileName(ab_Env* ev);
  ab_StdioFile* GetConflictFile(ab_Env* ev);
  ab_IntMap* GetIdMap(ab_Env* ev);
  uint32_t StreamBufferSize() const;

  bool IsDone() const { return mThumb_Phase > 2; }
  bool IsSecondPass() const { return mThumb_Phase > 1; }
  bool IsFirstPass() const { return mThumb_Phase < 2; }
  void MarkDone() { mThumb_Phase = 3; }
  uint32_t IdMapCount() const;

  ab_IntMap* mThumb_IdMap = nullptr;
  uint32_t mThumb_ConflictPolicy = 0;
  char* mThumb_ConflictFileName = nullptr;
  ab_StdioFile* mThumb_ConflictFile = nullptr;
  uint32_t mThumb_FilePos = 0;
  uint32_t mThumb_RowsDone = 0;
  int32_t mThumb_MaxRows = -1;
  int32_t mThumb_MaxBytes = -1;
  uint32_t mThumb_FileSize = 0;
  uint32_t mThumb_RowCount = 0;
  uint32_t mThumb_Phase = 0;
  uint32_t mThumb_Format = ab_Thumb_kLdif;
  uint32_t mThumb_ListsFound = 0;
  uint32_t mThumb_ListsLinked = 0;
  uint32_t mThumb_StepCount = 0;
  bool mThumb_SecondPassStarted = false;

 private:
  void AskConflictSettings(ab_Env* ev);
  bool mThumb_Asked = false;
};

ab_Thumb* AB_Thumb_New(ab_Object* store, AB_Env ev, int32_t maxRows, int32_t maxBytes);
bool AB_Thumb_IsDone(ab_Thumb* thumb, AB_Env ev);
void AB_Thumb_SetQuotas(ab_Thumb* thumb, AB_Env ev, int32_t records, int32_t bytes);
uint32_t AB_Thumb_GetProgress(ab_Thumb* thumb, AB_Env ev, uint32_t* outSize, uint32_t* outPhase);
uint32_t AB_Thumb_GetCounts(ab_Thumb* thumb, AB_Env ev, uint32_t* outRowCount);
uint32_t AB_Thumb_GetFormat(ab_Thumb* thumb, AB_Env ev);
