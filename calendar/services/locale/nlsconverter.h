// The converter object of the locale glue. A converter turns bytes of one
// charset into hub text (32-bit units) or hub text into bytes. The base class
// converts by itself, table-driven, from a component list, mapping tables and
// the shift-table array; TTwoStageConverter chains two converters through the
// hub. Converter libraries outside the program build on these formats.
//
// Conversion contract (all lengths in bytes, also for hub text): `written`
// receives the bytes produced, `consumed` the input bytes used; unconsumed
// input is the caller's to present again. A terminator (zero unit after hub
// text, zero byte after bytes) follows the output whenever it fits and is not
// counted. Result 1 when all input was used, 2 when the output stopped the
// conversion, or a negative status.
#pragma once

#include <cstdint>

#include "calendar/services/locale/nlsbase.h"

// Mapping table: word 0 item count, word 1 index of the format array (4 bits
// per item), word 2 index of the cells (begin, end, value per item), word 3
// index of the value array. Formats: 0 range shift, 1 range table, 2 single.
using NlsMappingTable = uint16_t;
uint32_t NlsMapCode(const NlsMappingTable* table, uint32_t code);  // 0xFFFD: no match

// Shift table: record count, type, then for type 2 records of 8 bytes: kind,
// length, lowest and highest lead byte, code range begin and end (high byte
// first).
struct NlsShiftTable {
  int16_t count;
  int16_t type;
  const uint8_t* records;
};
// Entry for the low six bits of a table identifier; null for empty entries.
const NlsShiftTable* NlsShiftTableFor(uint16_t tableId);

struct NlsComponentRecord {
  uint16_t tableId;  // 0 ends the list
  uint8_t lowLead;
  uint8_t highLead;
};
struct NlsComponentList {
  uint16_t charsetId;  // not read by the converter
  NlsComponentRecord records[5];
};
struct NlsTableRef {
  uint16_t tableId;  // 0 ends the list
  const NlsMappingTable* table;
};

class TEncodingConverter {
 public:
  TEncodingConverter(const char* source, const char* target, const NlsComponentList* components,
                     const NlsTableRef* fromHubTables, const NlsTableRef* toHubTables, uint16_t charsetId,
                     uint16_t expansion, const void* tableData, int32_t reserved, uint8_t direction);

  // Slot order is part of the contract with converter libraries.
  virtual void Reset();
  virtual ~TEncodingConverter();
  virtual void Release();
  virtual int32_t EstimateOutput(const void* input, int32_t length, int32_t* result);
  virtual int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                          int32_t* consumed);
  virtual int32_t Status();
  virtual int32_t ToHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                        int32_t* consumed);
  virtual int32_t FromHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                          int32_t* consumed);

  const char* SourceName() const { return source_; }
  const char* TargetName() const { return target_; }
  uint16_t CharsetId() const { return charsetId_; }
  uint8_t Direction() const { return direction_; }

 protected:
  struct TableBlock {
    const NlsMappingTable* map[4];
    const NlsShiftTable* shift[4];
    uint16_t id[4];
    uint8_t range[4][2];
  };

  const NlsComponentList* components_;
  const NlsTableRef* toHubTables_;
  const NlsTableRef* fromHubTables_;
  uint16_t charsetId_;
  const char* source_;
  const char* target_;
  int32_t reserved_;
  const void* tableData_;
  uint16_t expansion_;
  uint8_t direction_;
  TableBlock fromHubBlock_;
  TableBlock toHubBlock_;
  int32_t componentCount_ = 0;
  int32_t status_ = kNlsOk;

 private:
  struct FastTables;
  int32_t SetUpTables();
  int32_t FastToHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                    int32_t* consumed);
  int32_t FastFromHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                      int32_t* consumed);

  // Every answer of a charset of single bytes, worked out once per process;
  // null when the components are not all single bytes.
  const FastTables* fast_ = nullptr;
};

class TTwoStageConverter : public TEncodingConverter {
 public:
  // Takes ownership of both stages.
  TTwoStageConverter(const char* source, const char* target, TEncodingConverter* first, TEncodingConverter* second);
  ~TTwoStageConverter() override;
  void Reset() override;
  int32_t EstimateOutput(const void* input, int32_t length, int32_t* result) override;
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;

 private:
  uint32_t* buffer_ = nullptr;  // hub text still to go through the second stage
  int32_t bufferBytes_ = 0;
  TEncodingConverter* second_;
  TEncodingConverter* first_;
  int32_t firstStatus_ = kNlsOk;  // a failure of the first stage, reported once drained
};

class TAutoDetector {
 public:
  virtual void Release();
  virtual void CharsetName(char* buffer) = 0;
  virtual int32_t Detect(const unsigned char* data, int32_t length, NlsCharsetGuess* guess) = 0;
  virtual ~TAutoDetector();
};

using NlsConverterFactory = TEncodingConverter* (*)();
