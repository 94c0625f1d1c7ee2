// Table-driven converter base and the two-stage converter. The tables are
// constant data; mapping needs no allocation and stays linear over the few
// items a table has.
#include "calendar/services/locale/nlsconverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Turns charset bytes into 32-bit hub units and back by walking component tables: a shift table
// makes a code from bytes, a mapping table turns it into a unit, and writing runs them the other
// way round. Construction fixes a table converter's direction, sets up its tables and, if all
// components are single-byte, looks for flat tables shared by the process. Flat loops and table
// walks must give the same answers, so a change to one needs its twin. The two-stage converter
// joins two converters through a hub buffer that can last over several calls.
uint32_t NlsMapCode(const NlsMappingTable* table, uint32_t code) {
  if (!table) return 0xFFFD;
  const uint16_t n = table[0];
  // Words 1 to 3 of the table are offsets, counted in 16-bit words from its start, to the formats,
  // the cells and the values.
  const uint16_t* formats = table + table[1];
  const uint16_t* cells = table + table[2];
  const uint16_t* values = table + table[3];
  for (uint32_t k = 0; k < n; ++k) {
    // Four formats share a word, lowest bits first: item 5 sits in word 1, bits 4 to 7.
    unsigned format = (formats[k / 4] >> ((k % 4) * 4)) & 0xF;
    uint32_t begin = cells[k * 3], end = cells[k * 3 + 1], value = cells[k * 3 + 2];
    switch (format) {
      case 0:
        // A run with a constant distance: with begin 0x41, end 0x5A and value 0x61, code 0x43
        // gives 0x63. The first item that matches wins, so the order of overlapping items matters.
        if (begin <= code && code <= end) return (code - begin + value) & 0xFFFF;
        break;
      case 1:
        // Here value is an index: with begin 0xA1 and value 10, code 0xA3 reads values[12]. A
        // stored 0xFFFD counts as unmapped for the callers.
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
// The code is the second byte alone: 8E B1 reads as 0xB1, and 0xB1 is written as 8E B1.
const uint8_t kKanaRecords[] = {
    0, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F,  //
    3, 2, 0x8E, 0x8E, 0x00, 0xA1, 0x00, 0xDF,
};
// The one-byte record must stay first: 0x41 also lies inside the second record's range and would
// otherwise be written as two bytes.
const uint8_t kUtf8Records[] = {
    0, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F,  //
    4, 2, 0xC0, 0xDF, 0x00, 0x00, 0x07, 0xFF,  //
    5, 3, 0xE0, 0xEF, 0x08, 0x00, 0xFF, 0xFF,
};

// The values are record count, type and records. Only type 2 walks records, so the other types
// have none.
const NlsShiftTable kSingleByte = {0, 0, nullptr};
const NlsShiftTable kShiftJis = {4, 2, kShiftJisRecords};
const NlsShiftTable kBig5 = {2, 2, kBig5Records};
const NlsShiftTable kEuc = {0, 3, nullptr};
const NlsShiftTable kEucThree = {0, 4, nullptr};
const NlsShiftTable kEucFour = {0, 5, nullptr};
const NlsShiftTable kKana = {2, 2, kKanaRecords};
const NlsShiftTable kUtf8 = {3, 2, kUtf8Records};

// Indexed by table id; ids not listed stay null, which the walks must allow for. Being constexpr,
// the array is ready before any constructor of a static object runs.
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
  // Needs at least one byte left. Types 3 to 5 drop the high bits to reach the table's code: A4 A2
  // becomes 0x2422, and 8F B0 A1 becomes 0x3021.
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
        // The first record whose lead range holds the byte is final: if its character is cut off,
        // the answer is 0 and no later record is tried.
        if (p[0] < rec[2] || p[0] > rec[3]) continue;
        int len = rec[1];
        if (len < 1 || len > left) return 0;
        uint32_t code;
        switch (rec[0]) {
          case 0: code = p[0]; break;
          case 1:
            // len is already known to fit in what is left, so this check is what keeps p[1] inside
            // the input.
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
  // The code is split into two bytes, so only its low 16 bits count; answers from NlsMapCode do
  // not exceed them.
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
        // High and low byte are tested separately, so a record is a box and not a plain number
        // range: 0x8230 lies between 0x8140 and 0x9FFC, yet Shift_JIS refuses it because 0x30 is
        // below 0x40.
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
            // For 0xE9 this gives C3 A9: 0xE9 / 64 is 3, and the low six bits are 0x29.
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
  // Id 0 ends the list, so no table can be filed under it.
  for (; list && list->tableId != 0; ++list)
    if (list->tableId == id) return list->table;
  return nullptr;
}

}  // namespace

// The mask keeps any id inside the 64 entries; the result is null for an id without a shift table.
const NlsShiftTable* NlsShiftTableFor(uint16_t tableId) { return kShiftArray.entries[tableId & 63]; }

// A charset whose components all read and write single bytes answers every
// byte and every 16-bit unit the same each time: the answers of the table
// walk are kept in flat tables, worked out once per process for each set of
// tables, so a character costs a load or two.
struct TEncodingConverter::FastTables {
  // Together with count and direction this is the key For searches by, compared byte for byte.
  TableBlock block;
  int32_t count;
  uint8_t direction;
  uint32_t readAsciiEnd = 0;   // bytes 1 up to this one read as themselves
  uint32_t writeAsciiEnd = 0;  // units up to this one write as themselves
  uint32_t units[256];         // reading: the unit of each byte
  uint16_t page[256];          // writing: the page of each high byte in pages
  uint8_t* pages = nullptr;

  static const FastTables* For(const TableBlock& block, int32_t count, uint8_t direction);

  // What the table walk answers for one byte or one unit.
  static uint32_t UnitOf(const TableBlock& b, int32_t count, uint8_t byte) {
    // Mirrors the loop of ToHub, controls included, for a single byte. Since one byte is offered,
    // a longer character could not be read here.
    if (byte < 0x20) return byte;
    for (int k = 0; k < count; ++k) {
      if (!b.map[k] || !b.shift[k] || byte < b.range[k][0] || byte > b.range[k][1]) continue;
      int n;
      uint32_t code = CodeFromBytes(b.shift[k], &byte, 1, &n);
      if (n == 0) continue;
      uint32_t mapped = NlsMapCode(b.map[k], code);
      if (mapped != 0xFFFD) return mapped;
    }
    return 0xFFFD;
  }
  // Mirrors FromHub: the first component that maps the unit decides, even if its shift table then
  // has no single byte for the answer and '?' results. Unmapped units up to 0x20 are kept.
  static uint8_t ByteOf(const TableBlock& b, int32_t count, uint32_t code) {
    for (int k = 0; k < count; ++k) {
      if (!b.map[k]) continue;
      uint32_t answer = NlsMapCode(b.map[k], code);
      if (answer == 0xFFFD) continue;
      uint8_t bytes[4];
      return b.shift[k] && BytesFromCode(b.shift[k], answer, bytes) == 1 ? bytes[0] : '?';
    }
    return code <= 0x20 ? static_cast<uint8_t>(code) : '?';
  }

  // Whether an item of a mapping table can match a unit of page hi.
  static bool Touches(const NlsMappingTable* table, uint32_t hi) {
    const uint16_t n = table[0];
    const uint16_t* formats = table + table[1];
    const uint16_t* cells = table + table[2];
    for (uint32_t k = 0; k < n; ++k) {
      unsigned format = (formats[k / 4] >> ((k % 4) * 4)) & 0xF;
      // A format 2 item matches begin alone, so its end cell must not widen the range. An item
      // from 0x00A0 to 0x0110 touches pages 0 and 1.
      uint32_t begin = cells[k * 3], end = format == 2 ? begin : cells[k * 3 + 1];
      if (format <= 2 && begin <= end && begin >> 8 <= hi && hi <= end >> 8) return true;
    }
    return false;
  }

  // Builds in a fixed order: units, page numbers, page contents, then the two ASCII limits, which
  // are read off the finished tables.
  bool Fill() {
    for (uint32_t b = 0; b < 256; ++b) units[b] = UnitOf(block, count, static_cast<uint8_t>(b));
    // Pages: 0 for units nothing maps ('?'), then one for each high byte an
    // item reaches; the first page of units holds the controls kept as they are.
    uint32_t used = 1;
    for (uint32_t hi = 0; hi < 256; ++hi) {
      // High byte 0 gets a page of its own even if no item reaches it, because unmapped units up
      // to 0x20 are written as themselves and not as '?'.
      bool touched = hi == 0;
      for (int k = 0; k < count && !touched; ++k) touched = block.map[k] && Touches(block.map[k], hi);
      page[hi] = touched ? static_cast<uint16_t>(used++) : 0;
    }
    pages = new (std::nothrow) uint8_t[used * 256];
    if (!pages) return false;
    std::memset(pages, '?', 256);
    for (uint32_t hi = 0; hi < 256; ++hi)
      if (page[hi])
        for (uint32_t lo = 0; lo < 256; ++lo) pages[page[hi] * 256 + lo] = ByteOf(block, count, hi * 256 + lo);
    // Starts at 1 because a zero byte ends the text. The limit is the first byte that differs: if
    // 0x5C reads as 0xA5, it is 0x5C and FastToHub gives up its ASCII shortcut.
    uint32_t end = 1;
    while (end < 0x80 && units[end] == end) ++end;
    readAsciiEnd = end;
    // Also exclusive, but starts at 0, since a zero unit does not end the text when writing.
    end = 0;
    while (end < 0x80 && pages[page[0] * 256 + end] == end) ++end;
    writeAsciiEnd = end;
    return true;
  }
};

const TEncodingConverter::FastTables* TEncodingConverter::FastTables::For(const TableBlock& block, int32_t count,
                                                                          uint8_t direction) {
  // One multi-byte component rules flat tables out, as a byte's meaning then depends on its
  // neighbours. A null shift is no obstacle; both walks allow for it.
  for (int k = 0; k < count; ++k)
    if (block.shift[k] && block.shift[k]->type != 0) return nullptr;
  if (count == 0) return nullptr;
  // Few charsets are single-byte tables: a short list, kept to the end.
  static std::mutex lock;
  static FastTables* made[16];
  static int madeCount = 0;
  // Held through Fill as well, so two threads asking for the same set cannot both build it.
  // Finished entries are neither changed nor freed, so converters read them without the lock.
  std::lock_guard<std::mutex> hold(lock);
  for (int k = 0; k < madeCount; ++k)
    if (made[k]->count == count && made[k]->direction == direction &&
        std::memcmp(&made[k]->block, &block, sizeof block) == 0)
      return made[k];
  // A full list is no failure: the converter falls back to the table walk, with the same answers.
  if (madeCount == 16) return nullptr;
  FastTables* t = new (std::nothrow) FastTables;
  if (!t) return nullptr;
  std::memcpy(&t->block, &block, sizeof block);
  t->count = count;
  t->direction = direction;
  if (!t->Fill()) {
    delete t;
    return nullptr;
  }
  made[madeCount++] = t;
  return t;
}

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
  // Clears padding too, since FastTables::For compares whole blocks with memcmp; stray bytes would
  // make equal sets look different and use up the list.
  std::memset(&fromHubBlock_, 0, sizeof fromHubBlock_);
  std::memset(&toHubBlock_, 0, sizeof toHubBlock_);
  // A constructor returns nothing, so a missing table shows only in Status().
  if (tableData_) status_ = SetUpTables();
}

int32_t TEncodingConverter::SetUpTables() {
  TableBlock& block = direction_ == 0 ? toHubBlock_ : fromHubBlock_;
  const NlsTableRef* list = direction_ == 0 ? toHubTables_ : fromHubTables_;
  for (int k = 0; k < 4; ++k) {
    block.map[k] = nullptr;
    block.shift[k] = nullptr;
    block.id[k] = 0;
    // An empty range, 0xFF down to 0x00, which no byte can match, so unused slots stay out of the
    // reading loop.
    block.range[k][0] = 0xFF;
    block.range[k][1] = 0x00;
  }
  componentCount_ = 0;
  if (!components_) return kNlsOk;
  // Four components at most; a shorter list ends at table id 0.
  for (int k = 0; k < 4 && components_->records[k].tableId != 0; ++k) {
    const NlsComponentRecord& rec = components_->records[k];
    block.id[k] = rec.tableId;
    block.range[k][0] = rec.lowLead;
    block.range[k][1] = rec.highLead;
    block.map[k] = FindTable(list, rec.tableId);
    // Returns before the count is raised, so componentCount_ covers only components whose mapping
    // table was found, and fast_ is not looked up.
    if (!block.map[k]) return kNlsMissingTable;
    block.shift[k] = NlsShiftTableFor(rec.tableId);
    componentCount_ = k + 1;
  }
  // Must come after the loop: the whole block is the search key.
  fast_ = FastTables::For(block, componentCount_, direction_);
  return kNlsOk;
}

void TEncodingConverter::Reset() {}
TEncodingConverter::~TEncodingConverter() = default;
// The object must come from new and must not be touched after this call.
void TEncodingConverter::Release() { delete this; }

int32_t TEncodingConverter::EstimateOutput(const void*, int32_t length, int32_t* result) {
  // The extra 4 bytes hold the terminating unit. Ten bytes at expansion 4 give 44, just enough for
  // ToHub to write ten units and its zero.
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
  // An empty input is an error here, while FromHub accepts it.
  if (!output || !written || capacity <= 0 || !input || length <= 0 || !consumed) return kNlsBadArgument;
  if (fast_ && direction_ == 0) return FastToHub(output, written, capacity, input, length, consumed);
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  int32_t units = 0, i = 0;
  // Stops at a zero byte or when only the terminator's room is left: a capacity of 12 bytes takes
  // two units and the zero.
  while (i < length && in[i] != 0 && capacity - units * 4 > 4) {
    uint8_t b = in[i];
    if (b < 0x20) {
      out[units++] = b;
      ++i;
      continue;
    }
    // If no component can read the character, one byte is used up and 0xFFFD written, so reading
    // goes on at the very next byte.
    uint32_t unit = 0xFFFD;
    int used = 1;
    for (int k = 0; k < componentCount_; ++k) {
      const NlsShiftTable* st = toHubBlock_.shift[k];
      if (!toHubBlock_.map[k] || !st) continue;
      if (b < toHubBlock_.range[k][0] || b > toHubBlock_.range[k][1]) continue;
      int n;
      uint32_t code = CodeFromBytes(st, in + i, length - i, &n);
      // Too few bytes or the wrong form for this component; a later one may still read the lead
      // byte.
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
  // written leaves the terminator out, and under 4 bytes of capacity there is none.
  if (capacity - units * 4 >= 4) out[units] = 0;
  *written = units * 4;
  *consumed = i;
  // A zero byte before the end also gives kNlsOutputFull, so callers must look at consumed to see
  // where reading stopped.
  return i == length ? kNlsOk : kNlsOutputFull;
}

int32_t TEncodingConverter::FromHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                                    int32_t* consumed) {
  if (!output || !written || capacity <= 0 || !input || length < 0 || !consumed) return kNlsBadArgument;
  if (fast_ && direction_ == 1) return FastFromHub(output, written, capacity, input, length, consumed);
  const uint32_t* in = static_cast<const uint32_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  // length is in bytes; a remainder of one to three bytes is left out of the count.
  const int32_t units = length / 4;
  int32_t o = 0, u = 0;
  // Two bytes of room mean one for output and one for the terminator. Zero units are converted
  // like others and do not end the text.
  for (; u < units && capacity - o >= 2; ++u) {
    // Beyond 16 bits no table reaches: cut to 16 it would name another letter.
    if (in[u] > 0xFFFF) {
      out[o++] = '?';
      continue;
    }
    uint32_t code = in[u];
    int k = 0;
    uint32_t answer = 0xFFFD;
    for (; k < componentCount_; ++k) {
      if (!fromHubBlock_.map[k]) continue;
      answer = NlsMapCode(fromHubBlock_.map[k], code);
      if (answer != 0xFFFD) break;
    }
    // k reaches the count only if no component mapped the unit. Controls and the space then pass
    // through, so they survive tables that leave them out.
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

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// Taking 1 from a zero byte sets its high bit, and ~w drops bytes that had it set already: 0x00
// gives 0x80, while 0x01 and 0x80 give 0. A borrow can mark a wrong byte only above a real zero,
// so the yes or no for the word is exact.
inline bool HasZeroByte(uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; }

}  // namespace

// Eight bytes at a time: plain ASCII widened as it is, any other word of
// bytes without a zero through the table; a zero byte ends the text.
int32_t TEncodingConverter::FastToHub(void* output, int32_t* written, int32_t capacity, const void* input,
                                      int32_t length, int32_t* consumed) {
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  const uint32_t* units = fast_->units;
  // One unit per byte while more than a unit's room is left after it.
  const int32_t room = capacity > 4 ? (capacity - 5) / 4 + 1 : 0;
  // The same limit as the loop in ToHub: 12 bytes give (12 - 5) / 4 + 1 = 2 units.
  const int32_t n = std::min(length, room);
  // Bytes 1 to 0x7E read as themselves when readAsciiEnd is 0x7F or more:
  // a word of them has no high bit even after one is added to each byte.
  const bool ascii = fast_->readAsciiEnd >= 0x7F;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    // Copied because the input may start at any address, where a direct 64-bit load could be
    // misaligned.
    std::memcpy(&w, in + i, 8);
    // The byte loop below then finds the exact place of the zero, so units before it in this word
    // are still written.
    if (HasZeroByte(w)) break;
    if (ascii && ((w | (w + kOnes)) & kHighs) == 0) {
      for (int j = 0; j < 8; ++j) out[i + j] = in[i + j];
    } else {
      for (int j = 0; j < 8; ++j) out[i + j] = units[in[i + j]];
    }
  }
  for (; i < n && in[i] != 0; ++i) out[i] = units[in[i]];
  if (capacity - i * 4 >= 4) out[i] = 0;
  *written = i * 4;
  *consumed = i;
  return i == length ? kNlsOk : kNlsOutputFull;
}

namespace {

// A unit's byte from the writing pages; one beyond 16 bits has none.
inline uint8_t PagedByte(const uint16_t* page, const uint8_t* pages, uint32_t c) {
  // For 0x20AC, page[0x20] picks the page and 0xAC the place in it. High bytes that no item
  // reaches have page 0, which is all '?'.
  return c > 0xFFFF ? '?' : pages[page[c >> 8] * 256u + (c & 0xFF)];
}

}  // namespace

// Eight units at a time: ASCII narrowed as it is, others through the pages.
int32_t TEncodingConverter::FastFromHub(void* output, int32_t* written, int32_t capacity, const void* input,
                                        int32_t length, int32_t* consumed) {
  const uint32_t* in = static_cast<const uint32_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  const uint16_t* page = fast_->page;
  const uint8_t* pages = fast_->pages;
  const uint32_t asciiEnd = fast_->writeAsciiEnd;
  const int32_t units = length / 4;
  // One byte per unit while two bytes of room are left.
  const int32_t n = std::min(units, capacity - 1);
  int32_t u = 0;
  for (; u + 8 <= n; u += 8) {
    bool plain = true;
    // One unit at or above the limit sends all eight through the pages, which give the same bytes
    // for the ASCII among them.
    for (int j = 0; j < 8; ++j) plain &= in[u + j] < asciiEnd;
    if (plain) {
      for (int j = 0; j < 8; ++j) out[u + j] = static_cast<uint8_t>(in[u + j]);
    } else {
      for (int j = 0; j < 8; ++j) out[u + j] = PagedByte(page, pages, in[u + j]);
    }
  }
  for (; u < n; ++u) out[u] = PagedByte(page, pages, in[u]);
  // u is at most capacity - 1, so the terminator has its place.
  if (u < capacity) out[u] = 0;
  *written = u;
  *consumed = u * 4;
  return u == units ? kNlsOk : kNlsOutputFull;
}

// Takes over both stages and releases them in the destructor, so neither may be shared with
// another owner. The base gets no table data and sets up no tables.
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

// Drops hub text still waiting from an unfinished call, together with the first stage's remembered
// status.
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
  // Zero means no hub text is waiting. Otherwise this call only writes out what is left: input is
  // not read and consumed stays 0.
  if (bufferBytes_ == 0) {
    std::free(buffer_);
    // One unit more than the input has bytes: every built-in reader makes at
    // most one unit per byte, and the terminator must fit behind them.
    int64_t units = std::max<int64_t>(length, capacity) + 1;
    // With 10 input bytes and a capacity of 6 this is 11 units, or 44 bytes, which lets ToHub read
    // all ten bytes.
    buffer_ = static_cast<uint32_t*>(std::malloc(units * 4));
    if (!buffer_) return kNlsNoMemory;
    int32_t produced = 0, used = 0;
    int32_t r = first_->Convert(buffer_, &produced, static_cast<int32_t>(units * 4), input, length, &used);
    *consumed = used;
    bufferBytes_ = produced;
    // The first stage's result is held back, because units it made before stopping must still go
    // through the second stage.
    firstStatus_ = r < 0 ? r : kNlsOk;
    if (r == kNlsOutputFull && used < length) firstStatus_ = kNlsOutputFull;
  }
  int32_t out = 0, used = 0;
  // bufferBytes_ may be 0 here if the first stage made nothing; FromHub allows that and still
  // writes its terminator.
  int32_t r = second_->Convert(output, &out, capacity, buffer_, bufferBytes_, &used);
  *written = out;
  // Output ran out before the hub text did. If 24 of 40 bytes were used, the other 16 move to a
  // new buffer, and the caller must call again to get them.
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
  // Reported only once the buffer is empty, then cleared, so a failure in reading shows up after
  // the text before it and does not carry over to the next input.
  int32_t status = firstStatus_;
  firstStatus_ = kNlsOk;
  return status;
}

void TAutoDetector::Release() { delete this; }
TAutoDetector::~TAutoDetector() = default;
