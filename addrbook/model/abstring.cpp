// Model strings, the string sink, integer maps and thumbs.
#include "addrbook/model/abstring.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "addrbook/model/abfile.h"

namespace {
char gEmptyText[1] = {0};
const char kConflictFileName[] = "ab.import.conflicts";
}  // namespace

// ab_String

ab_String::ab_String(ab_Env* ev, const ab_Usage& usage, const char* text)
    : ab_Object(usage), mString_Content(gEmptyText) {
  if (!text) return;
  std::size_t len = std::strlen(text);
  if (len + 1 > ab_String_kMaxCapacity) {
    ev->NewModelFault(ab_Fault_kStringTooLong);
    return;
  }
  char* copy = static_cast<char*>(ev->HeapAlloc(len + 1));
  if (!copy) return;
  std::memcpy(copy, text, len + 1);
  mString_Content = copy;
  mString_Capacity = static_cast<uint32_t>(len + 1);
  mString_Length = static_cast<uint32_t>(len);
  mString_Owned = true;
  mString_ReadOnly = false;
}

ab_String::~ab_String() {
  if (mString_Owned) std::free(mString_Content);
  mString_Owned = false;
}

void ab_String::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    ClearString(ev);
    MarkShut();
  }
}

void ab_String::Reset() {
  mString_Content = gEmptyText;
  mString_Capacity = 1;
  mString_Length = 0;
  mString_Owned = false;
  mString_ReadOnly = true;
}

bool ab_String::ClearString(ab_Env* ev) {
  if (mString_Owned) ev->HeapFree(mString_Content);
  Reset();
  return ev->Good();
}

bool ab_String::GrowString(ab_Env* ev, uint32_t size) {
  if (mString_ReadOnly && size < mString_Capacity) size = mString_Capacity + 1;
  if (mString_Capacity < size) {
    if (size + 32 <= ab_String_kMaxCapacity - 1) size += 32;
    if (size > ab_String_kMaxCapacity) {
      ev->NewModelFault(ab_Fault_kStringTooLong);
      return false;
    }
    if (mString_Length >= mString_Capacity) {
      ev->NewModelFault(ab_Fault_kStringLength);
      return false;
    }
    char* block = static_cast<char*>(ev->HeapAlloc(size));
    if (!block) return false;
    std::size_t n = std::strlen(mString_Content);
    std::memcpy(block, mString_Content, n + 1);
    ClearString(ev);
    mString_Content = block;
    mString_Capacity = size;
    mString_Length = static_cast<uint32_t>(n);
    mString_Owned = true;
    mString_ReadOnly = false;
  }
  return ev->Good();
}

bool ab_String::SetBorrowedText(ab_Env* ev, const char* text) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  ClearString(ev);
  if (text) {
    mString_Content = const_cast<char*>(text);  // read only: copied before any change
    mString_Length = static_cast<uint32_t>(std::strlen(text));
    mString_Capacity = mString_Length + 1;
  }
  return ev->Good();
}

bool ab_String::TruncateString(ab_Env* ev, uint32_t pos) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  if (pos < mString_Length && IsWritable()) {
    mString_Length = pos;
    if (pos < mString_Capacity) mString_Content[pos] = 0;
  }
  return ev->Good();
}

bool ab_String::PutBlockAt(ab_Env* ev, const void* bytes, uint32_t count, uint32_t pos) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  if (pos > mString_Length) {
    ev->NewModelFault(ab_Fault_kStringPosition);
    return false;
  }
  uint32_t end = pos + count;
  if (mString_Capacity < end + 1 || mString_ReadOnly) {
    if (!GrowString(ev, end + 1)) return false;
  }
  if (count) std::memcpy(mString_Content + pos, bytes, count);
  if (end > mString_Length) {
    mString_Length = end;
    mString_Content[end] = 0;
  }
  return ev->Good();
}

bool ab_String::InsertText(ab_Env* ev, const char* text, uint32_t pos) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  if (pos > mString_Length) {
    ev->NewModelFault(ab_Fault_kStringPosition);
    return false;
  }
  uint32_t n = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
  if (mString_Capacity < mString_Length + n + 1 || mString_ReadOnly) {
    if (!GrowString(ev, mString_Length + n + 1)) return false;
  }
  std::memmove(mString_Content + pos + n, mString_Content + pos, mString_Length - pos);
  if (n) std::memcpy(mString_Content + pos, text, n);
  mString_Length += n;
  mString_Content[mString_Length] = 0;
  return ev->Good();
}

// AB_StringSink

void AB_StringSink::InitSink(ab_Env* ev, ab_String* string) {
  sSink_At = sSink_Buf;
  sSink_End = sSink_Buf + kRoom;
  sSink_String = string;
  if (!string) ev->NewModelFault(ab_Fault_kNullObject);
  else if (!string->IsOpenObject()) ev->NewModelFault(ab_Fault_kNotOpen);
}

int AB_StringSink::SinkPutChar(ab_Env* ev, int c) {
  if (c == 0) return 0;
  SinkFlush(ev);
  if (ev->Good() && sSink_At < sSink_End) *sSink_At++ = static_cast<char>(c);
  return c;
}

void AB_StringSink::SinkFlush(ab_Env* ev) {
  if (sSink_At < sSink_Buf || sSink_At > sSink_End) {
    ev->NewModelFault(ab_Fault_kBufferCursor);
    return;
  }
  if (sSink_At == sSink_Buf) return;
  uint32_t n = static_cast<uint32_t>(sSink_At - sSink_Buf);
  if (n > kRoom) {
    sSink_End = sSink_Buf + kRoom;
    ev->NewModelFault(ab_Fault_kCountClamped);
    n = kRoom;
  }
  if (ev->Good()) {
    sSink_Buf[n] = 0;
    // The sink drops NUL bytes, so the staged bytes are one text.
    sSink_String->AppendText(ev, sSink_Buf);
    sSink_At = sSink_Buf;
  }
}

// ab_IntMap

uint32_t AB_NextRandom(uint32_t seed) {
  if (seed == 0) return 1;
  int32_t s = static_cast<int32_t>(seed);
  int32_t hi = s / 44488;
  int32_t lo = s % 44488;
  int64_t t = 48271LL * lo - 3399LL * hi;
  if (t <= 0) t += 2147483647;
  return static_cast<uint32_t>(t);
}

namespace {
uint32_t DefaultHash(ab_Env*, uint32_t key) { return AB_NextRandom(key); }
bool DefaultEqual(ab_Env*, uint32_t a, uint32_t b) { return a == b; }
void DefaultDescribe(ab_Env*, uint32_t, char* outText) {
  if (outText) *outText = 0;
}
}  // namespace

const ab_IntMapMethods& ab_IntMap::DefaultMethods() {
  static const ab_IntMapMethods methods = {DefaultHash, DefaultEqual, DefaultDescribe};
  return methods;
}

ab_IntMap::ab_IntMap(ab_Env* ev, const ab_Usage& usage, const ab_IntMapMethods* methods, uint32_t capacity,
                     bool keepValues)
    : ab_Object(usage), mMap_Methods(DefaultMethods()), mMap_KeepsValues(keepValues) {
  if (capacity < 3) capacity = 3;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  InitMap(ev, methods, capacity);
}

ab_IntMap::~ab_IntMap() {
  std::free(mMap_Keys);
  std::free(mMap_Values);
}

void ab_IntMap::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    FreeArrays(ev);
    MarkShut();
  }
}

void ab_IntMap::FreeArrays(ab_Env* ev) {
  ev->HeapFree(mMap_Keys);
  ev->HeapFree(mMap_Values);
  mMap_Keys = nullptr;
  mMap_Values = nullptr;
}

bool ab_IntMap::InitMap(ab_Env* ev, const ab_IntMapMethods* methods, uint32_t capacity) {
  if (methods) mMap_Methods = *methods;
  FreeArrays(ev);
  mMap_Capacity = mMap_Slots = mMap_Members = 0;
  if (ev->Good()) {
    uint32_t slots = capacity * 5 / 4;
    mMap_Keys = static_cast<uint32_t*>(ev->HeapAlloc(slots * sizeof(uint32_t)));
    if (mMap_Keys && mMap_KeepsValues) mMap_Values = static_cast<int32_t*>(ev->HeapAlloc(slots * sizeof(int32_t)));
    if (ev->Good()) {
      std::memset(mMap_Keys, 0, slots * sizeof(uint32_t));
      if (mMap_Values) std::memset(mMap_Values, 0, slots * sizeof(int32_t));
      mMap_Capacity = capacity;
      mMap_Slots = slots;
    }
  }
  return ev->Good();
}

uint32_t ab_IntMap::FindSlot(ab_Env* ev, uint32_t key) const {
  if (!mMap_Keys || !mMap_Slots) return mMap_Slots;
  uint32_t start = mMap_Methods.sMethods_Hash(ev, key) % mMap_Slots;
  uint32_t i = start;
  if (mMap_Keys[i] == 0 || mMap_Keys[i] == key) return i;
  for (;;) {
    i = (i + 1) % mMap_Slots;
    if (i == start || ev->Bad()) return mMap_Slots;
    if (mMap_Keys[i] == 0 || mMap_Methods.sMethods_Equal(ev, key, mMap_Keys[i])) return i;
  }
}

bool ab_IntMap::Grow(ab_Env* ev) {
  uint32_t capacity = mMap_Capacity * 4 / 3;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  ab_IntMap bigger(ev, ab_Usage::GetStack(), &mMap_Methods, capacity, mMap_KeepsValues);
  for (uint32_t i = 0; i < mMap_Slots && ev->Good(); ++i)
    if (mMap_Keys[i]) bigger.PutInt(ev, mMap_Keys[i], mMap_Values ? mMap_Values[i] : -1);
  if (ev->Good()) {
    std::swap(mMap_Keys, bigger.mMap_Keys);
    std::swap(mMap_Values, bigger.mMap_Values);
    mMap_Capacity = bigger.mMap_Capacity;
    mMap_Slots = bigger.mMap_Slots;
    mMap_Members = bigger.mMap_Members;
    ++mMap_Seed;
  }
  bigger.CloseObject(ev);
  return ev->Good();
}

bool ab_IntMap::PutInt(ab_Env* ev, uint32_t key, int32_t value) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  if (key == 0) {
    ev->NewModelFault(ab_Fault_kMapZeroKey);
    return false;
  }
  if (mMap_Members >= mMap_Capacity && !Grow(ev)) return false;
  if (mMap_Members >= mMap_Capacity) {
    ev->NewModelFault(ab_Fault_kMapFull);
    return false;
  }
  uint32_t slot = FindSlot(ev, key);
  if (slot >= mMap_Slots) {
    if (ev->Good()) ev->NewModelFault(ab_Fault_kMapNoSlot);
    return false;
  }
  ++mMap_Seed;
  mMap_Keys[slot] = key;
  if (mMap_Values) mMap_Values[slot] = value;
  ++mMap_Members;
  return ev->Good();
}

int32_t ab_IntMap::GetInt(ab_Env* ev, uint32_t key) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  if (key == 0) return 0;
  uint32_t slot = FindSlot(ev, key);
  if (slot >= mMap_Slots || mMap_Keys[slot] == 0) return 0;
  return mMap_Values ? mMap_Values[slot] : -1;
}

bool ab_IntMap::ClearMap(ab_Env* ev) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  mMap_Members = 0;
  if (mMap_Keys) std::memset(mMap_Keys, 0, mMap_Slots * sizeof(uint32_t));
  if (mMap_Values) std::memset(mMap_Values, 0, mMap_Slots * sizeof(int32_t));
  return ev->Good();
}

AB_IntMapIter::AB_IntMapIter(ab_IntMap* map)
    : sIter_Map(map), sIter_Index(0x0FFFFFFF), sIter_Seed(map ? map->mMap_Seed - 1 : 0) {}

uint32_t AB_IntMapIter::ScanFrom(ab_Env*, uint32_t start, int32_t* outValue) {
  ab_IntMap* m = sIter_Map;
  for (uint32_t i = start; m->mMap_Keys && i < m->mMap_Slots; ++i) {
    if (m->mMap_Keys[i]) {
      sIter_Index = i;
      if (outValue) *outValue = m->mMap_Values ? m->mMap_Values[i] : -1;
      return m->mMap_Keys[i];
    }
  }
  sIter_Index = m->mMap_Slots;
  if (outValue) *outValue = 0;
  return 0;
}

uint32_t AB_IntMapIter::FirstInt(ab_Env* ev, int32_t* outValue) {
  if (!sIter_Map || !sIter_Map->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  sIter_Seed = sIter_Map->mMap_Seed;
  return ScanFrom(ev, 0, outValue);
}

uint32_t AB_IntMapIter::NextInt(ab_Env* ev, int32_t* outValue) {
  if (!sIter_Map || !sIter_Map->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  if (sIter_Seed != sIter_Map->mMap_Seed) {
    ev->NewModelFault(ab_Fault_kMapChanged);
    return 0;
  }
  return ScanFrom(ev, sIter_Index + 1, outValue);
}

uint32_t AB_IntMapIter::HereInt(ab_Env* ev, int32_t* outValue) {
  ab_IntMap* m = sIter_Map;
  if (!m || sIter_Seed != m->mMap_Seed) {
    ev->NewModelFault(ab_Fault_kMapChanged);
    return 0;
  }
  if (!m->mMap_Keys) {
    ev->NewModelFault(ab_Fault_kMapNoKeys);
    return 0;
  }
  if (sIter_Index >= m->mMap_Slots || m->mMap_Keys[sIter_Index] == 0) {
    ev->NewModelFault(ab_Fault_kMapEmptySlot);
    return 0;
  }
  if (outValue) *outValue = m->mMap_Values ? m->mMap_Values[sIter_Index] : -1;
  return m->mMap_Keys[sIter_Index];
}

// ab_Thumb

ab_Thumb::ab_Thumb(const ab_Usage& usage) : ab_Object(usage) {}

void ab_Thumb::CloseObject(ab_Env* ev) {
  if (!IsOpenObject()) return;
  MarkClosing();
  if (mThumb_IdMap) {
    ab_IntMap* map = mThumb_IdMap;
    mThumb_IdMap = nullptr;
    map->ReleaseObject(ev);
  }
  if (mThumb_ConflictFile) {
    ab_StdioFile* file = mThumb_ConflictFile;
    mThumb_ConflictFile = nullptr;
    if (file->IsOpenObject() && file->IsActive()) file->FileFlush(ev);
    file->CloseStdio(ev);
    file->ReleaseObject(ev);
  }
  ev->HeapFree(mThumb_ConflictFileName);
  mThumb_ConflictFileName = nullptr;
  MarkShut();
}

void ab_Thumb::AskConflictSettings(ab_Env* ev) {
  mThumb_Asked = true;
  uint32_t policy = 2;
  const char* name = kConflictFileName;
  char buffer[256] = {};
  if (AB_ConflictCallback ask = ev->GetConflictCallback()) {
    policy = ask(ev->AsHandle(), buffer);
    if (policy > 7) policy = 2;
    buffer[sizeof buffer - 1] = 0;
    if (ev->Good() && buffer[0]) name = buffer;
  }
  if (!mThumb_ConflictPolicy) mThumb_ConflictPolicy = policy;
  if (!mThumb_ConflictFileName) mThumb_ConflictFileName = ev->CopyString(name);
}

uint32_t ab_Thumb::GetConflictPolicy(ab_Env* ev) {
  if (!mThumb_ConflictPolicy && !mThumb_Asked) AskConflictSettings(ev);
  return mThumb_ConflictPolicy ? mThumb_ConflictPolicy : 2;
}

const char* ab_Thumb::GetConflictFileName(ab_Env* ev) {
  if (!mThumb_ConflictFileName && !mThumb_Asked) AskConflictSettings(ev);
  return mThumb_ConflictFileName ? mThumb_ConflictFileName : kConflictFileName;
}

ab_StdioFile* ab_Thumb::GetConflictFile(ab_Env* ev) {
  if (mThumb_ConflictFile) return mThumb_ConflictFile;
  const char* name = GetConflictFileName(ev);
  if (ev->Bad()) return nullptr;
  ab_StdioFile* file = nullptr;
  try {
    file = new ab_StdioFile(ev, ab_Usage::GetHeap(), name, "a+");
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
  if (ev->Good()) mThumb_ConflictFile = file;
  else file->ReleaseObject(ev);
  return mThumb_ConflictFile;
}

ab_IntMap* ab_Thumb::GetIdMap(ab_Env* ev) {
  if (mThumb_IdMap) return mThumb_IdMap;
  ab_IntMap* map = nullptr;
  try {
    map = new ab_IntMap(ev, ab_Usage::GetHeap(), nullptr, 512);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
  if (ev->Good()) mThumb_IdMap = map;
  else map->ReleaseObject(ev);
  return mThumb_IdMap;
}

uint32_t ab_Thumb::IdMapCount() const { return mThumb_IdMap ? mThumb_IdMap->MemberCount() : 0; }

uint32_t ab_Thumb::StreamBufferSize() const {
  uint32_t rows = static_cast<uint32_t>(mThumb_MaxRows);
  uint32_t bytes = static_cast<uint32_t>(mThumb_MaxBytes);
  uint32_t b = rows <= 49151 ? rows * 512 : rows;
  uint32_t size = b > bytes ? b : bytes;
  if (size < 16384) {
    if (16384 - size <= 1024) return 16384;
    size += 1024;
    return size < 4096 ? 4096 : size;
  }
  if (size == 16384) return 16384;
  if (size > 49152) return 49152;
  size += 1024;
  return size > 49152 ? 49152 : size;
}

ab_Thumb* AB_Thumb_New(ab_Object*, AB_Env h, int32_t maxRows, int32_t maxBytes) {
  ab_Env* ev = ab_Env::FromHandle(h);
  if (!ev || ev->Bad()) return nullptr;
  ab_Thumb* thumb = nullptr;
  try {
    thumb = new ab_Thumb(ab_Usage::GetHeap());
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
  thumb->mThumb_MaxRows = maxRows ? maxRows : 1;
  thumb->mThumb_MaxBytes = maxBytes ? maxBytes : 256;
  return thumb;
}

bool AB_Thumb_IsDone(ab_Thumb* thumb, AB_Env h) {
  if (!thumb->IsOpenObject()) {
    ab_Env::FromHandle(h)->NewModelFault(ab_Fault_kNotOpen);
    return true;
  }
  return thumb->IsDone();
}

void AB_Thumb_SetQuotas(ab_Thumb* thumb, AB_Env h, int32_t records, int32_t bytes) {
  if (!thumb->IsOpenObject()) {
    ab_Env::FromHandle(h)->NewModelFault(ab_Fault_kNotOpen);
    return;
  }
  thumb->mThumb_MaxRows = records ? records : 1;
  thumb->mThumb_MaxBytes = bytes ? bytes : 256;
}

uint32_t AB_Thumb_GetProgress(ab_Thumb* thumb, AB_Env h, uint32_t* outSize, uint32_t* outPhase) {
  if (!thumb->IsOpenObject()) {
    ab_Env::FromHandle(h)->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  if (thumb->mThumb_FileSize == 0) thumb->mThumb_FileSize = 1;
  if (outSize) *outSize = thumb->mThumb_FileSize;
  if (outPhase) *outPhase = thumb->mThumb_Phase;
  return thumb->mThumb_FilePos;
}

uint32_t AB_Thumb_GetCounts(ab_Thumb* thumb, AB_Env h, uint32_t* outRowCount) {
  if (!thumb->IsOpenObject()) {
    ab_Env::FromHandle(h)->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  if (outRowCount) *outRowCount = thumb->mThumb_RowCount;
  return thumb->mThumb_RowsDone;
}

uint32_t AB_Thumb_GetFormat(ab_Thumb* thumb, AB_Env h) {
  if (!thumb->IsOpenObject()) {
    ab_Env::FromHandle(h)->NewModelFault(ab_Fault_kNotOpen);
    return 0x3F3F3F3F;
  }
  return thumb->mThumb_Format;
}
