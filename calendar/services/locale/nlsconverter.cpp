// Table-driven converter base and the two-stage converter. The tables are
// constant data; mapping needs no allocation and stays linear over the few
// items a table has.
#include "calendar/services/locale/nlsconverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

uint32_t NlsMapCode(const NlsMappingTable* table, uint32_t code) {
  if (!table) return 0xFFFD;
  const uint16_t n = table[0];
  const uint16_t* formats = table + table[1];
  const uint16_t* cells = table + table[2];
  const uint16_t* values = table + table[3];
  for (uint32_t k = 0; k < n; ++k) {
    unsigned format = (formats[k / 4] >> ((k % 4) * 4)) & 0xF;
    uint32_t begin = cells[k * 3], end = cells[k * 3 + 1], value = cells[k * 3 + 2];
    switch (format) {
      case 0:
        if (begin <= code && code <= end) return (code - begin + value) & 0xFFFF;
        break;
      case 1:
        if (begin <= code && code <= end) return values[value + code - begin];
        break;
      case 2:
        if (code == begin) return value;
        break;
      default: break;
    }
  }
  return 0xFFFD;
}

namespace {

// Records: kind, length, lowest lead, highest lead, begin high, begin low,
// end high, end low.
const uint8_t kShiftJisRecords[] = {
    0, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F,  //
    0, 1, 0xA1, 0xDF, 0x00, 0xA1, 0x00, 0xDF,  //
    1, 2, 0x81, 0x9F, 0x81, 0x40, 0x9F, 0xFC,  //
    1, 2, 0xE0, 0xFC, 0xE0, 0x40, 0xFC, 0xFC,
};
const uint8_t kBig5Records[] = {
    0, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F,  //
    1, 2, 0xA1, 0xFE, 0xA1, 0x40, 0xFE, 0xFE,
};
const uint8_t kKanaRecords[] = {
    0, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F,  //
    3, 2, 0x8E, 0x8E, 0x00, 0xA1, 0x00, 0xDF,
};
const uint8_t kUtf8Records[] = {
    0, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F,  //
    4, 2, 0xC0, 0xDF, 0x00, 0x00, 0x07, 0xFF,  //
    5, 3, 0xE0, 0xEF, 0x08, 0x00, 0xFF, 0xFF,
};

const NlsShiftTable kSingleByte = {0, 0, nullptr};
const NlsShiftTable kShiftJis = {4, 2, kShiftJisRecords};
const NlsShiftTable kBig5 = {2, 2, kBig5Records};
const NlsShiftTable kEuc = {0, 3, nullptr};
const NlsShiftTable kEucThree = {0, 4, nullptr};
const NlsShiftTable kEucFour = {0, 5, nullptr};
const NlsShiftTable kKana = {2, 2, kKanaRecords};
const NlsShiftTable kUtf8 = {3, 2, kUtf8Records};

struct ShiftArray {
  const NlsShiftTable* entries[64] = {};
  constexpr ShiftArray() {
    for (int i : {0, 1, 2, 6, 10, 11, 29}) entries[i] = &kSingleByte;
    for (int i = 14; i <= 23; ++i) entries[i] = &kSingleByte;
    for (int i = 39; i <= 46; ++i) entries[i] = &kSingleByte;
    entries[4] = &kShiftJis;
    entries[7] = entries[37] = &kBig5;
    for (int i : {8, 12, 24, 26, 28, 31}) entries[i] = &kEuc;
    entries[25] = &kEucFour;
    entries[30] = &kEucThree;
    entries[27] = &kKana;
    entries[34] = &kUtf8;
  }
};
constexpr ShiftArray kShiftArray;

// Code for the bytes at p (remaining bytes left); 0 bytes used when the shift
// table cannot read a character there.
uint32_t CodeFromBytes(const NlsShiftTable* st, const uint8_t* p, int32_t left, int* used) {
  *used = 0;
  switch (st->type) {
    case 0: *used = 1; return p[0];
    case 1:
      if (left < 2) return 0;
      *used = 2;
      return p[0] * 256u + p[1];
    case 3:
      if (left < 2) return 0;
      *used = 2;
      return (p[0] * 256u + p[1]) & 0x7F7F;
    case 4:
      if (left < 3 || p[0] != 0x8F) return 0;
      *used = 3;
      return (p[1] * 256u + p[2]) & 0x7F7F;
    case 5:
      if (left < 4 || p[0] != 0x8E || p[1] != 0xA2) return 0;
      *used = 4;
      return (p[2] * 256u + p[3]) & 0x7F7F;
    case 2:
      for (int r = 0; r < st->count; ++r) {
        const uint8_t* rec = st->records + r * 8;
        if (p[0] < rec[2] || p[0] > rec[3]) continue;
        int len = rec[1];
        if (len < 1 || len > left) return 0;
        uint32_t code;
        switch (rec[0]) {
          case 0: code = p[0]; break;
          case 1:
            if (len < 2) return 0;
            code = p[0] * 256u + p[1];
            break;
          case 2:
            if (len < 2) return 0;
            code = (p[0] * 256u + p[1]) & 0x7F7F;
            break;
          case 3:
            if (len < 2) return 0;
            code = p[1];
            break;
          case 4:
            if (len < 2) return 0;
            code = (p[0] & 0x1Fu) * 64 + (p[1] & 0x3Fu);
            break;
          case 5:
            if (len < 3) return 0;
            code = (p[0] & 0x0Fu) * 4096 + (p[1] & 0x3Fu) * 64 + (p[2] & 0x3Fu);
            break;
          default: return 0;
        }
        *used = len;
        return code;
      }
      return 0;
    default: return 0;
  }
}

// Bytes for a code into out (room for 4); the count, or 0 when the shift
// table has no form for it.
int BytesFromCode(const NlsShiftTable* st, uint32_t code, uint8_t* out) {
  uint8_t hi = (code >> 8) & 0xFF, lo = code & 0xFF;
  switch (st->type) {
    case 0: out[0] = lo; return 1;
    case 1:
      out[0] = hi;
      out[1] = lo;
      return 2;
    case 3:
      out[0] = hi | 0x80;
      out[1] = lo | 0x80;
      return 2;
    case 4:
      out[0] = 0x8F;
      out[1] = hi | 0x80;
      out[2] = lo | 0x80;
      return 3;
    case 5:
      out[0] = 0x8E;
      out[1] = 0xA2;
      out[2] = hi | 0x80;
      out[3] = lo | 0x80;
      return 4;
    case 2:
      for (int r = 0; r < st->count; ++r) {
        const uint8_t* rec = st->records + r * 8;
        if (hi < rec[4] || hi > rec[6] || lo < rec[5] || lo > rec[7]) continue;
        switch (rec[0]) {
          case 0: out[0] = lo; return 1;
          case 1:
            out[0] = hi;
            out[1] = lo;
            return 2;
          case 2:
            out[0] = hi | 0x80;
            out[1] = lo | 0x80;
            return 2;
          case 3:
            out[0] = 0x8E;
            out[1] = lo;
            return 2;
          case 4:
            out[0] = 0xC0 | ((code / 64) & 0x1F);
            out[1] = 0x80 | (code & 0x3F);
            return 2;
          case 5:
            out[0] = 0xE0 | (hi / 16);
            out[1] = 0x80 | ((code / 64) & 0x3F);
            out[2] = 0x80 | (code & 0x3F);
            return 3;
          default: return 0;
        }
      }
      return 0;
    default: return 0;
  }
}

const NlsMappingTable* FindTable(const NlsTableRef* list, uint16_t id) {
  for (; list && list->tableId != 0; ++list)
    if (list->tableId == id) return list->table;
  return nullptr;
}

}  // namespace

const NlsShiftTable* NlsShiftTableFor(uint16_t tableId) { return kShiftArray.entries[tableId & 63]; }

TEncodingConverter::TEncodingConverter(const char* source, const char* target, const NlsComponentList* components,
                                       const NlsTableRef* fromHubTables, const NlsTableRef* toHubTables,
                                       uint16_t charsetId, uint16_t expansion, const void* tableData, int32_t reserved,
                                       uint8_t direction)
    : components_(components),
      toHubTables_(toHubTables),
      fromHubTables_(fromHubTables),
      charsetId_(charsetId),
      source_(source),
      target_(target),
      reserved_(reserved),
      tableData_(tableData),
      expansion_(expansion),
      direction_(direction) {
  std::memset(&fromHubBlock_, 0, sizeof fromHubBlock_);
  std::memset(&toHubBlock_, 0, sizeof toHubBlock_);
  if (tableData_) status_ = SetUpTables();
}

int32_t TEncodingConverter::SetUpTables() {
  TableBlock& block = direction_ == 0 ? toHubBlock_ : fromHubBlock_;
  const NlsTableRef* list = direction_ == 0 ? toHubTables_ : fromHubTables_;
  for (int k = 0; k < 4; ++k) {
    block.map[k] = nullptr;
    block.shift[k] = nullptr;
    block.id[k] = 0;
    block.range[k][0] = 0xFF;
    block.range[k][1] = 0x00;
  }
  componentCount_ = 0;
  if (!components_) return kNlsOk;
  for (int k = 0; k < 4 && components_->records[k].tableId != 0; ++k) {
    const NlsComponentRecord& rec = components_->records[k];
    block.id[k] = rec.tableId;
    block.range[k][0] = rec.lowLead;
    block.range[k][1] = rec.highLead;
    block.map[k] = FindTable(list, rec.tableId);
    if (!block.map[k]) return kNlsMissingTable;
    block.shift[k] = NlsShiftTableFor(rec.tableId);
    componentCount_ = k + 1;
  }
  return kNlsOk;
}

void TEncodingConverter::Reset() {}
TEncodingConverter::~TEncodingConverter() = default;
void TEncodingConverter::Release() { delete this; }

int32_t TEncodingConverter::EstimateOutput(const void*, int32_t length, int32_t* result) {
  if (result) *result = length * expansion_ + 4;
  return expansion_;
}

int32_t TEncodingConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                                    int32_t* consumed) {
  return direction_ == 0 ? ToHub(output, written, capacity, input, length, consumed)
                         : FromHub(output, written, capacity, input, length, consumed);
}

int32_t TEncodingConverter::Status() { return status_; }

int32_t TEncodingConverter::ToHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                                  int32_t* consumed) {
  if (!output || !written || capacity <= 0 || !input || length <= 0 || !consumed) return kNlsBadArgument;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  int32_t units = 0, i = 0;
  while (i < length && in[i] != 0 && capacity - units * 4 > 4) {
    uint8_t b = in[i];
    if (b < 0x20) {
      out[units++] = b;
      ++i;
      continue;
    }
    uint32_t unit = 0xFFFD;
    int used = 1;
    for (int k = 0; k < componentCount_; ++k) {
      const NlsShiftTable* st = toHubBlock_.shift[k];
      if (!toHubBlock_.map[k] || !st) continue;
      if (b < toHubBlock_.range[k][0] || b > toHubBlock_.range[k][1]) continue;
      int n;
      uint32_t code = CodeFromBytes(st, in + i, length - i, &n);
      if (n == 0) continue;
      uint32_t mapped = NlsMapCode(toHubBlock_.map[k], code);
      if (mapped != 0xFFFD) {
        unit = mapped;
        used = n;
        break;
      }
    }
    out[units++] = unit;
    i += used;
  }
  if (capacity - units * 4 >= 4) out[units] = 0;
  *written = units * 4;
  *consumed = i;
  return i == length ? kNlsOk : kNlsOutputFull;
}

int32_t TEncodingConverter::FromHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                                    int32_t* consumed) {
  if (!output || !written || capacity <= 0 || !input || length < 0 || !consumed) return kNlsBadArgument;
  const uint32_t* in = static_cast<const uint32_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  const int32_t units = length / 4;
  int32_t o = 0, u = 0;
  for (; u < units && capacity - o >= 2; ++u) {
    uint32_t code = in[u] & 0xFFFF;
    int k = 0;
    uint32_t answer = 0xFFFD;
    for (; k < componentCount_; ++k) {
      if (!fromHubBlock_.map[k]) continue;
      answer = NlsMapCode(fromHubBlock_.map[k], code);
      if (answer != 0xFFFD) break;
    }
    if (k == componentCount_) {
      out[o++] = code <= 0x20 ? static_cast<uint8_t>(code) : '?';
      continue;
    }
    uint8_t bytes[4];
    int n = fromHubBlock_.shift[k] ? BytesFromCode(fromHubBlock_.shift[k], answer, bytes) : 0;
    if (n == 0 || n + 1 > capacity - o) {
      out[o++] = '?';
      continue;
    }
    std::memcpy(out + o, bytes, n);
    o += n;
  }
  if (o < capacity) out[o] = 0;
  *written = o;
  *consumed = u * 4;
  return u == units ? kNlsOk : kNlsOutputFull;
}

TTwoStageConverter::TTwoStageConverter(const char* source, const char* target, TEncodingConverter* first,
                                       TEncodingConverter* second)
    : TEncodingConverter(source, target, nullptr, nullptr, nullptr, 0, 4, nullptr, 0, 0),
      second_(second),
      first_(first) {}

TTwoStageConverter::~TTwoStageConverter() {
  std::free(buffer_);
  if (second_) second_->Release();
  if (first_) first_->Release();
}

void TTwoStageConverter::Reset() {
  std::free(buffer_);
  buffer_ = nullptr;
  bufferBytes_ = 0;
  firstStatus_ = kNlsOk;
}

int32_t TTwoStageConverter::EstimateOutput(const void* input, int32_t length, int32_t* result) {
  return second_->EstimateOutput(input, length, result);
}

int32_t TTwoStageConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                                    int32_t* consumed) {
  if (!written || !consumed) return kNlsBadArgument;
  *consumed = 0;
  *written = 0;
  if (bufferBytes_ == 0) {
    std::free(buffer_);
    // One unit more than the input has bytes: every built-in reader makes at
    // most one unit per byte, and the terminator must fit behind them.
    int64_t units = std::max<int64_t>(length, capacity) + 1;
    buffer_ = static_cast<uint32_t*>(std::malloc(units * 4));
    if (!buffer_) return kNlsNoMemory;
    int32_t produced = 0, used = 0;
    int32_t r = first_->Convert(buffer_, &produced, static_cast<int32_t>(units * 4), input, length, &used);
    *consumed = used;
    bufferBytes_ = produced;
    firstStatus_ = r < 0 ? r : kNlsOk;
    if (r == kNlsOutputFull && used < length) firstStatus_ = kNlsOutputFull;
  }
  int32_t out = 0, used = 0;
  int32_t r = second_->Convert(output, &out, capacity, buffer_, bufferBytes_, &used);
  *written = out;
  if (r != kNlsOk && used < bufferBytes_) {
    int32_t rest = bufferBytes_ - used;
    uint32_t* tail = static_cast<uint32_t*>(std::malloc(rest));
    if (!tail) return kNlsNoMemory;
    std::memcpy(tail, reinterpret_cast<uint8_t*>(buffer_) + used, rest);
    std::free(buffer_);
    buffer_ = tail;
    bufferBytes_ = rest;
    return kNlsOutputFull;
  }
  std::free(buffer_);
  buffer_ = nullptr;
  bufferBytes_ = 0;
  int32_t status = firstStatus_;
  firstStatus_ = kNlsOk;
  return status;
}

void TAutoDetector::Release() { delete this; }
TAutoDetector::~TAutoDetector() = default;
