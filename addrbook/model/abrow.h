// Rows and cells: an address-book entry travels through the model as an
// ab_Row, a growable array of cells, each the NUL-terminated value of one
// column token. Also the charset filter and the LDIF text form of a row with
// the line writer and reader that import and export share.
#pragma once

#include <cstdint>
#include <ctime>

#include "addrbook/model/abcolumn.h"
#include "addrbook/model/abmodel.h"

class ab_Table;
class ab_Stream;
class ab_Filter;

struct AB_Cell {
  uint32_t sCell_Column;
  uint32_t sCell_Size;    // bytes allocated for the content, NUL included
  uint32_t sCell_Length;  // bytes of the value
  uint32_t sCell_Extent;  // length written by the last formatted store
  char* sCell_Content;
};

// Display column record (default columns of a table).
struct AB_Column {
  const char* sColumn_Name;
  const char* sColumn_DisplayString;
  ab_column_uid sColumn_Uid;
  ab_column_uid sColumn_SecondUid;
  uint16_t sColumn_CellSize;
  uint8_t sColumn_CanSort;
};

enum : uint32_t {
  ab_Row_kMaxCellSize = 32768,
  ab_Row_kMaxCapacity = 4096,
  ab_Fault_kNoTableRowSet = 268,
  ab_Fault_kNoTableRowContent = 269,
  ab_Fault_kTableNotOpen = 270,
  ab_Fault_kRowNoTable = 303,
  ab_Fault_kBadRowToken = 305,
  ab_Fault_kNoFreeCell = 306,
  ab_Fault_kBadCellToken = 501,
  ab_Fault_kCellNoContent = 502,
  ab_Fault_kCellZeroSize = 503,
  ab_Fault_kCellTooBig = 504,
  ab_Fault_kCellTooSmallForBool = 505,
  ab_Fault_kCellLengthOverSize = 506,
};

class ab_Row : public ab_Object {
 public:
  ab_Row(ab_Env* ev, const ab_Usage& usage, ab_Table* table, uint32_t capacity);
  ~ab_Row() override;
  void CloseObject(ab_Env* ev) override;

  AB_Cell* FindCell(ab_Env* ev, ab_column_uid token) const;
  AB_Cell* GetCell(ab_Env* ev, ab_column_uid token) const { return FindCell(ev, token); }
  AB_Cell* CellAt(ab_Env* ev, uint32_t pos) const;
  uint32_t GetCells(ab_Env* ev, AB_Cell* out, uint32_t n, uint32_t* outCopied) const;
  uint32_t CountCells() const { return mRow_Count; }
  uint32_t CellCapacity() const { return mRow_Capacity; }
  const AB_Cell* Cells() const { return mRow_Cells; }
  uint32_t ChangeCount() const { return mRow_Changes; }
  const char* GetString(ab_Env* ev, ab_column_uid token) const;
  const char* GetValue(ab_Env* ev, ab_column_uid token) const;
  bool GetNames(ab_Env* ev, const char** given, const char** family, const char** full) const;

  AB_Cell* AddCell(ab_Env* ev, ab_column_uid token, uint32_t size);
  bool AddCells(ab_Env* ev, const AB_Cell* cells);
  bool AddColumns(ab_Env* ev, const AB_Column* columns);
  bool PutCell(ab_Env* ev, const AB_Cell* cell);
  bool PutString(ab_Env* ev, const char* text, ab_column_uid token);
  bool PutDate(ab_Env* ev, time_t value, ab_column_uid token, bool create);
  bool PutTime(ab_Env* ev, time_t value, ab_column_uid token, bool create);
  bool PutHex(ab_Env* ev, uint32_t value, ab_column_uid token, bool create);
  bool PutShort(ab_Env* ev, uint16_t value, ab_column_uid token, bool create);
  bool PutBool(ab_Env* ev, bool value, ab_column_uid token, bool create);
  bool CutCell(ab_Env* ev, ab_column_uid token);
  bool ClearCells(ab_Env* ev);
  bool CopyValues(ab_Env* ev, const ab_Row* other);
  ab_Row* Duplicate(ab_Env* ev) const;
  bool SetTable(ab_Env* ev, ab_Table* table);
  ab_Table* GetTable(ab_Env* ev) const;
  ab_Table* Table() const { return mRow_Table; }

  bool ConvertCharsets(ab_Env* ev, ab_Filter* filter);
  bool PickAnyPhone(ab_Env* ev);
  bool FillFullName(ab_Env* ev);
  bool MergePostalAddress(ab_Env* ev);
  bool Normalize(ab_Env* ev);
  bool IsList(ab_Env* ev) const;
  bool IsPerson(ab_Env* ev) const { return !IsList(ev); }

  uint32_t FindTableRow(ab_Env* ev);
  uint32_t NewTableRow(ab_Env* ev, uint32_t pos);
  bool ReadRowAt(ab_Env* ev, uint32_t pos);
  bool ReadTableRow(ab_Env* ev, uint32_t rowId);
  bool ReadTableRowLimited(ab_Env* ev, uint32_t rowId, uint32_t maxSize);
  uint32_t UpdateTableRow(ab_Env* ev, uint32_t rowId);
  uint32_t ResetTableRow(ab_Env* ev, uint32_t rowId);

  // The LDIF record; a list row writes its members from the table's child
  // table of listRowId (0 writes none).
  bool WriteLdif(ab_Env* ev, ab_Stream* stream, ab_Table* table, ab_Filter* filter, uint32_t listRowId = 0);
  // Into a buffer of at least 256 bytes.
  void FormDistName(ab_Env* ev, char* out) const;
  static const char* LdifAttributeName(ab_column_uid token);

 private:
  void CloseRow(ab_Env* ev);
  AB_Cell* NextFreeCell(ab_Env* ev);
  bool GrowCells(ab_Env* ev, uint32_t capacity);
  bool CheckTokens(ab_Env* ev);
  AB_Cell* TypedCell(ab_Env* ev, ab_column_uid token, bool create, uint32_t threshold, uint32_t minSize);
  bool WriteLdifMembers(ab_Env* ev, ab_Table* table, ab_Stream* stream, ab_Filter* filter, uint32_t listRowId);

  ab_Table* mRow_Table = nullptr;
  uint32_t mRow_Changes = 0x2A;
  uint32_t mRow_Capacity = 0;
  uint32_t mRow_Count = 0;
  AB_Cell* mRow_Cells = nullptr;
};

// Cell rules shared by rows and stored records.
bool AB_Cell_Init(AB_Cell* cell, ab_Env* ev, ab_column_uid token, uint32_t size);
bool AB_Cell_Grow(AB_Cell* cell, ab_Env* ev, uint32_t size);
bool AB_Cell_Copy(AB_Cell* cell, ab_Env* ev, const AB_Cell* other);
bool AB_Cell_WriteHex(AB_Cell* cell, ab_Env* ev, uint32_t value);
bool AB_Cell_WriteShort(AB_Cell* cell, ab_Env* ev, uint16_t value);
bool AB_Cell_WriteDate(AB_Cell* cell, ab_Env* ev, time_t value);
bool AB_Cell_WriteTime(AB_Cell* cell, ab_Env* ev, time_t value);
bool AB_Cell_WriteBool(AB_Cell* cell, ab_Env* ev, bool value);
void AB_Cell_Free(AB_Cell* cell, ab_Env* ev);

// Charset filter: converts values from a source to a target charset.
class ab_Filter : public ab_Object {
 public:
  ab_Filter(ab_Env* ev, const ab_Usage& usage, uint16_t source, uint16_t target);
  void CloseObject(ab_Env* ev) override;
  void ResolveCharsets();
  // A new heap text, or null when the charsets are equal (keep the input).
  char* ConvertString(ab_Env* ev, const char* text);
  static void FreeString(char* text);
  uint16_t SourceCharset() const { return mFilter_Source; }
  uint16_t TargetCharset() const { return mFilter_Target; }

 private:
  uint16_t mFilter_Source;
  uint16_t mFilter_Target;
};

// LDIF lines.
char* AB_LdifPutLine(const char* name, const char* value, uint32_t length);
char* AB_LdifNextLine(char** cursor);
bool AB_LdifParseLine(char* line, char** outName, char** outValue, uint32_t* outLength);

// Plain entries for the container layer.
AB_Cell* AB_Row_GetCell(ab_Row* row, AB_Env ev, ab_column_uid token);
AB_Cell* AB_Row_CellAt(ab_Row* row, AB_Env ev, uint32_t pos);
uint32_t AB_Row_GetCells(ab_Row* row, AB_Env ev, AB_Cell* out, uint32_t n, uint32_t* outCopied);
uint32_t AB_Row_CountCells(ab_Row* row, AB_Env ev);
AB_Cell* AB_Row_AddCell(ab_Row* row, AB_Env ev, ab_column_uid token, uint32_t size);
bool AB_Row_AddCells(ab_Row* row, AB_Env ev, const AB_Cell* cells);
bool AB_Row_PutCell(ab_Row* row, AB_Env ev, const AB_Cell* cell);
bool AB_Row_PutString(ab_Row* row, AB_Env ev, const char* text, ab_column_uid token);
bool AB_Row_CutCell(ab_Row* row, AB_Env ev, ab_column_uid token);
bool AB_Row_ClearCells(ab_Row* row, AB_Env ev);
bool AB_Row_CopyValues(ab_Row* row, AB_Env ev, const ab_Row* other);
ab_Row* AB_Row_Duplicate(ab_Row* row, AB_Env ev);
bool AB_Row_SetTable(ab_Row* row, AB_Env ev, ab_Table* table);
ab_Table* AB_Row_GetTable(ab_Row* row, AB_Env ev);
uint32_t AB_Row_FindTableRow(ab_Row* row, AB_Env ev);
uint32_t AB_Row_NewTableRow(ab_Row* row, AB_Env ev, uint32_t pos);
bool AB_Row_ReadRowAt(ab_Row* row, AB_Env ev, uint32_t pos);
bool AB_Row_ReadTableRow(ab_Row* row, AB_Env ev, uint32_t rowId);
bool AB_Row_ReadTableRowLimited(ab_Row* row, AB_Env ev, uint32_t rowId, uint32_t maxSize);
uint32_t AB_Row_Acquire(ab_Row* row, AB_Env ev);
uint32_t AB_Row_Release(ab_Row* row, AB_Env ev);
