// Rows and cells, their typed stores and normalizing, and the LDIF record of
// a row.
#include "addrbook/model/abrow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "addrbook/model/abfile.h"
#include "addrbook/model/abtable.h"
#include "runtime/xp_base64.h"

// Cell rules

bool AB_Cell_Init(AB_Cell* cell, ab_Env* ev, ab_column_uid token, uint32_t size) {
  // A cell needs at least one byte for its closing NUL, so a request for 0 becomes 1.
  if (size == 0) size = 1;
  if (size > ab_Row_kMaxCellSize) {
    ev->NewModelFault(ab_Fault_kCellTooBig);
    return false;
  }
  // Column tokens carry 2 in their two lowest bits: 22 (binary 10110) passes, 20 does not. A
  // zeroed cell has column 0, so an unused slot can never pass for a real column.
  if ((token & 3) != 2) {
    ev->NewModelFault(ab_Fault_kBadCellToken);
    return false;
  }
  // The cell is assigned after the allocation has succeeded, so a failed call leaves it as it was.
  // The zeroed content makes the new cell an empty string.
  char* content = static_cast<char*>(ev->HeapAlloc(size));
  if (!content) return false;
  std::memset(content, 0, size);
  *cell = AB_Cell{token, size, 0, 0, content};
  return true;
}

// Enlarges the content and never shrinks it; a smaller or equal size succeeds at once. The length
// and the text stay, but the content moves, so pointers taken from the cell earlier are stale
// after a real growth.
bool AB_Cell_Grow(AB_Cell* cell, ab_Env* ev, uint32_t size) {
  if (size <= cell->sCell_Size) return true;
  if (size > ab_Row_kMaxCellSize) {
    ev->NewModelFault(ab_Fault_kCellTooBig);
    return false;
  }
  // The new buffer is obtained before the old one is freed, so running out of memory leaves the
  // cell intact. Clearing it first keeps the bytes beyond the old size zero.
  char* content = static_cast<char*>(ev->HeapAlloc(size));
  if (!content) return false;
  std::memset(content, 0, size);
  if (cell->sCell_Content) {
    std::memcpy(content, cell->sCell_Content, cell->sCell_Size);
    ev->HeapFree(cell->sCell_Content);
  }
  cell->sCell_Content = content;
  cell->sCell_Size = size;
  return true;
}

// Copies the text and cuts it to fit; the target is not enlarged and keeps its own size and
// column. With a size of 4, "hello" arrives as "hel" with length 3. A caller that needs the whole
// value must grow the cell first.
bool AB_Cell_Copy(AB_Cell* cell, ab_Env* ev, const AB_Cell* other) {
  if (cell->sCell_Size == 0 || !cell->sCell_Content) {
    ev->NewModelFault(ab_Fault_kCellZeroSize);
    return false;
  }
  // One byte holds the NUL and nothing more, so any source gives an empty string here, even one
  // that would fail the length check below.
  if (cell->sCell_Size == 1) {
    cell->sCell_Content[0] = 0;
    cell->sCell_Length = 0;
    return true;
  }
  // A length beyond the source's own size would make the copy read past its buffer.
  if (other->sCell_Length > other->sCell_Size) {
    ev->NewModelFault(ab_Fault_kCellLengthOverSize);
    return false;
  }
  uint32_t n = other->sCell_Length;
  if (n > cell->sCell_Size - 1) n = cell->sCell_Size - 1;
  if (n) std::memcpy(cell->sCell_Content, other->sCell_Content, n);
  cell->sCell_Content[n] = 0;
  cell->sCell_Length = n;
  return true;
}

namespace {
// The common end of the typed writers. Text that is too long is cut without a fault: "12345" in a
// cell of size 5 becomes "1234". Unlike AB_Cell_Copy it sets the extent along with the length.
bool WriteFormatted(AB_Cell* cell, ab_Env* ev, const char* text) {
  if (!cell->sCell_Content || cell->sCell_Size == 0) {
    ev->NewModelFault(ab_Fault_kCellNoContent);
    return false;
  }
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  if (n > cell->sCell_Size - 1) n = cell->sCell_Size - 1;
  std::memcpy(cell->sCell_Content, text, n);
  cell->sCell_Content[n] = 0;
  cell->sCell_Length = cell->sCell_Extent = n;
  return true;
}

bool WriteTimeFormat(AB_Cell* cell, ab_Env* ev, time_t value, const char* format) {
  // Every row read writes its entry's time: entries made together share it,
  // so the last text of each format is kept (with the zone it was made in).
  struct Last {
    const char* format = nullptr;
    time_t value = 0;
    long zone = 0;
    int daylight = 0;
    char text[64] = "";
  };
  static Last last[2];
  // One slot for each of the two formats, told apart by the second character: "%Y..." goes to slot
  // 0 and "%d..." to slot 1. Interleaved dates and times thus do not push each other out. A third
  // format would have to share a slot, which the comparison of the format pointer allows for.
  Last& l = last[format[1] == 'Y' ? 0 : 1];
  if (l.format != format || l.value != value || l.zone != ::timezone || l.daylight != ::daylight) {
    struct tm local;
    // Emptied first, so a time that localtime_r cannot convert gives an empty cell and not the
    // text of the value before it.
    l.text[0] = 0;
    if (localtime_r(&value, &local)) std::strftime(l.text, sizeof l.text, format, &local);
    l.format = format;
    l.value = value;
    l.zone = ::timezone;
    l.daylight = ::daylight;
  }
  return WriteFormatted(cell, ev, l.text);
}
}  // namespace

bool AB_Cell_WriteHex(AB_Cell* cell, ab_Env* ev, uint32_t value) {
  // "%08lX", without the formatter: once per row read.
  static const char kDigits[] = "0123456789ABCDEF";
  char text[9];
  // Takes the lowest four bits at each step and fills from the right, which gives the leading
  // zeros without extra work: 0x2A becomes "0000002A".
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  text[8] = 0;
  return WriteFormatted(cell, ev, text);
}

bool AB_Cell_WriteShort(AB_Cell* cell, ab_Env* ev, uint16_t value) {
  char text[8];
  // Digits are produced lowest first and so are written backwards from the end. The largest value,
  // 65535, needs five digits and the NUL, which fits in eight bytes. The do loop runs at least
  // once, so 0 gives "0".
  char* p = text + sizeof text - 1;
  *p = 0;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value);
  return WriteFormatted(cell, ev, p);
}

bool AB_Cell_WriteDate(AB_Cell* cell, ab_Env* ev, time_t value) {
  return WriteTimeFormat(cell, ev, value, "%d%b%Y %I:%M:%S%p");
}

bool AB_Cell_WriteTime(AB_Cell* cell, ab_Env* ev, time_t value) {
  return WriteTimeFormat(cell, ev, value, "%Y%m%d%H%M%SZ");
}

bool AB_Cell_WriteBool(AB_Cell* cell, ab_Env* ev, bool value) {
  // A letter and its NUL need two bytes. Without this check WriteFormatted would cut the value to
  // an empty string and still report success.
  if (cell->sCell_Size < 2) {
    ev->NewModelFault(ab_Fault_kCellTooSmallForBool);
    return false;
  }
  return WriteFormatted(cell, ev, value ? "t" : "f");
}

// Also blanks the column and the pointer, so freeing the same cell again finds no content to free.
void AB_Cell_Free(AB_Cell* cell, ab_Env* ev) {
  if (cell->sCell_Content) ev->HeapFree(cell->sCell_Content);
  *cell = AB_Cell{0, 0, 0, 0, nullptr};
}

// ab_Row

ab_Row::ab_Row(ab_Env* ev, const ab_Usage& usage, ab_Table* table, uint32_t capacity) : ab_Object(usage) {
  // The smallest capacity is 3 and requests above the limit are cut to it. If the allocation fails
  // the capacity stays 0, and NextFreeCell then reports a fault instead of handing out a slot.
  if (capacity <= 2) capacity = 3;
  if (capacity > ab_Row_kMaxCapacity) capacity = ab_Row_kMaxCapacity;
  mRow_Cells = static_cast<AB_Cell*>(ev->HeapAlloc(capacity * sizeof(AB_Cell)));
  if (mRow_Cells) {
    std::memset(mRow_Cells, 0, capacity * sizeof(AB_Cell));
    mRow_Capacity = capacity;
  }
  // The row holds a reference to its table, recorded only if acquiring it succeeded. A constructor
  // cannot return an error, so callers check the environment afterwards.
  if (!table) ev->NewModelFault(ab_Fault_kRowNoTable);
  else if (table->AcquireObject(ev)) mRow_Table = table;
}

// Has no environment to work with, so it frees the cells directly and does not give back the table
// reference; that happens in CloseRow. After a close the count is 0 and the array null, and
// nothing is freed twice.
ab_Row::~ab_Row() {
  // Storage left by a row that was never closed.
  for (uint32_t i = 0; i < mRow_Count; ++i) std::free(mRow_Cells[i].sCell_Content);
  std::free(mRow_Cells);
  mRow_Cells = nullptr;
  mRow_Count = mRow_Capacity = 0;
}

void ab_Row::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseRow(ev);
    MarkShut();
  }
}

void ab_Row::CloseRow(ab_Env* ev) {
  // The field is cleared before the release, so the row does not point at a table after giving up
  // its reference.
  if (ab_Table* table = mRow_Table) {
    mRow_Table = nullptr;
    table->ReleaseObject(ev);
  }
  for (uint32_t i = 0; i < mRow_Count; ++i) AB_Cell_Free(&mRow_Cells[i], ev);
  ev->HeapFree(mRow_Cells);
  mRow_Cells = nullptr;
  mRow_Count = mRow_Capacity = 0;
  // This counter moves when cells are moved or dropped: on closing, growing the array and cutting
  // a cell. A change in it means that AB_Cell pointers obtained earlier may be stale; changes to
  // values do not count.
  ++mRow_Changes;
}

// Searches from the front, which is enough because AddCell keeps columns unique. The result points
// into the row's array and holds until the array grows, a cell is cut or the row closes. A row
// that is not open gives null without a fault.
AB_Cell* ab_Row::FindCell(ab_Env*, ab_column_uid token) const {
  if (!IsOpenObject()) return nullptr;
  for (uint32_t i = 0; i < mRow_Count; ++i)
    if (mRow_Cells[i].sCell_Column == token) return &mRow_Cells[i];
  return nullptr;
}

AB_Cell* ab_Row::CellAt(ab_Env* ev, uint32_t pos) const {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return nullptr;
  }
  // Positions start at 1. Position 0 and those past the last cell give null without a fault, so a
  // caller can walk up until null.
  return pos && pos <= mRow_Count ? &mRow_Cells[pos - 1] : nullptr;
}

// Returns the total number of cells, whatever was copied, so a caller can tell that its array was
// too short: with 5 cells and n = 3, three are copied and 5 is returned. The copies share the
// row's content pointers and must not be freed.
uint32_t ab_Row::GetCells(ab_Env* ev, AB_Cell* out, uint32_t n, uint32_t* outCopied) const {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    if (outCopied) *outCopied = 0;
    return 0;
  }
  uint32_t k = n < mRow_Count ? n : mRow_Count;
  if (out) {
    for (uint32_t i = 0; i < k; ++i) out[i] = mRow_Cells[i];
    // A zero cell ends the list when there is room for it, in the form AddCells reads. When the
    // array is exactly filled there is no end mark, and the caller has to use the copied count.
    if (k < n) out[k] = AB_Cell{0, 0, 0, 0, nullptr};
  } else {
    k = 0;
  }
  if (outCopied) *outCopied = k;
  return mRow_Count;
}

// An absent column and an empty value look the same to callers: both give null. The text belongs
// to the row and lasts until that cell is written, grown or cut.
const char* ab_Row::GetValue(ab_Env* ev, ab_column_uid token) const {
  const AB_Cell* cell = FindCell(ev, token);
  return cell && cell->sCell_Length && cell->sCell_Content && *cell->sCell_Content ? cell->sCell_Content : nullptr;
}

const char* ab_Row::GetString(ab_Env* ev, ab_column_uid token) const {
  const char* v = GetValue(ev, token);
  return v ? v : "";
}

// Each output is optional and is set to null when its column has no value. The result tells
// whether at least one of the three names is there.
bool ab_Row::GetNames(ab_Env* ev, const char** given, const char** family, const char** full) const {
  const char* g = GetValue(ev, AB_Column_kGivenName);
  const char* f = GetValue(ev, AB_Column_kFamilyName);
  const char* n = GetValue(ev, AB_Column_kFullName);
  if (given) *given = g;
  if (family) *family = f;
  if (full) *full = n;
  return g || f || n;
}

// The capacity passed must be at least the current cell count, since all cells are moved over. On
// failure the old array stays in use.
bool ab_Row::GrowCells(ab_Env* ev, uint32_t capacity) {
  AB_Cell* cells = static_cast<AB_Cell*>(ev->HeapAlloc(capacity * sizeof(AB_Cell)));
  if (!cells) return false;
  std::memset(cells, 0, capacity * sizeof(AB_Cell));
  for (uint32_t i = 0; i < mRow_Count; ++i) {
    cells[i] = mRow_Cells[i];
    // The content pointer now belongs to the new array; blanking the old entry leaves one owner.
    mRow_Cells[i] = AB_Cell{0, 0, 0, 0, nullptr};
  }
  ev->HeapFree(mRow_Cells);
  mRow_Cells = cells;
  mRow_Capacity = capacity;
  ++mRow_Changes;
  return true;
}

AB_Cell* ab_Row::NextFreeCell(ab_Env* ev) {
  if (mRow_Count >= mRow_Capacity) {
    ev->NewModelFault(ab_Fault_kNoFreeCell);
    return nullptr;
  }
  // Keep one slot in hand: grow by a quarter plus one when the last is taken.
  if (mRow_Capacity - mRow_Count == 1) GrowCells(ev, mRow_Capacity * 5 / 4 + 1);
  if (mRow_Count >= mRow_Capacity) {
    ev->NewModelFault(ab_Fault_kNoFreeCell);
    return nullptr;
  }
  return &mRow_Cells[mRow_Count];
}

// Asking for a column that is already there enlarges its cell if needed and keeps the value, so a
// column occurs once in a row and callers need not look first. The returned pointer is good until
// the array next changes.
AB_Cell* ab_Row::AddCell(ab_Env* ev, ab_column_uid token, uint32_t size) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return nullptr;
  }
  if ((token & 3) != 2) {
    ev->NewModelFault(ab_Fault_kBadCellToken);
    return nullptr;
  }
  if (size == 0) {
    ev->NewModelFault(ab_Fault_kCellZeroSize);
    return nullptr;
  }
  if (AB_Cell* cell = FindCell(ev, token)) {
    AB_Cell_Grow(cell, ev, size);
    return ev->Good() ? cell : nullptr;
  }
  AB_Cell* slot = NextFreeCell(ev);
  if (!slot || ev->Bad()) return nullptr;
  if (!AB_Cell_Init(slot, ev, token, size)) return nullptr;
  // Counted only after the cell has been set up, so a failed attempt leaves its slot outside the
  // row.
  ++mRow_Count;
  return ev->Good() ? slot : nullptr;
}

// Reads until a cell whose column is 0, so the array must end with one. Columns and sizes are
// taken over, the values are not; CopyValues brings those.
bool ab_Row::AddCells(ab_Env* ev, const AB_Cell* cells) {
  for (; cells && cells->sCell_Column && ev->Good(); ++cells) AddCell(ev, cells->sCell_Column, cells->sCell_Size);
  return ev->Good();
}

bool ab_Row::AddColumns(ab_Env* ev, const AB_Column* columns) {
  for (; columns && columns->sColumn_Uid && ev->Good(); ++columns)
    AddCell(ev, columns->sColumn_Uid, columns->sColumn_CellSize);
  return ev->Good();
}

// Stores a value, adding or enlarging the cell as needed. The input must not be a cell of this
// row, nor share its text with the cell being replaced: AddCell may replace the array or free the
// old content before the copy is made.
bool ab_Row::PutCell(ab_Env* ev, const AB_Cell* in) {
  // Room for the text and its NUL, but at least 12 bytes, so short values can change a little
  // without a new allocation: length 3 asks for 12, length 20 for 21.
  uint32_t size = in->sCell_Length + 1 > 12 ? in->sCell_Length + 1 : 12;
  AB_Cell* cell = AddCell(ev, in->sCell_Column, size);
  if (!cell) return false;
  if (in->sCell_Length) std::memcpy(cell->sCell_Content, in->sCell_Content, in->sCell_Length);
  cell->sCell_Content[in->sCell_Length] = 0;
  cell->sCell_Length = in->sCell_Length;
  cell->sCell_Extent = 0;
  return ev->Good();
}

bool ab_Row::PutString(ab_Env* ev, const char* text, ab_column_uid token) {
  if (!text) text = "";
  std::size_t n = std::strlen(text);
  // Checked on the full std::size_t before narrowing to 32 bits. Equality is refused too, because
  // the NUL needs one more byte.
  if (n >= ab_Row_kMaxCellSize) {
    ev->NewModelFault(ab_Fault_kCellTooBig);
    return false;
  }
  // A temporary cell that borrows the text. PutCell reads its column, length and content and does
  // not write through it, so the size can stay 0 and the const can be cast away.
  AB_Cell in{token, 0, static_cast<uint32_t>(n), 0, const_cast<char*>(text)};
  return PutCell(ev, &in);
}

// Finds the cell for a typed store. A cell smaller than threshold is enlarged to minSize even when
// create is false; a missing one is added only when create is true. For dates (64 and 128) a
// 32-byte cell grows to 128 and a 100-byte one stays as it is.
AB_Cell* ab_Row::TypedCell(ab_Env* ev, ab_column_uid token, bool create, uint32_t threshold, uint32_t minSize) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return nullptr;
  }
  AB_Cell* cell = FindCell(ev, token);
  if ((!cell && create) || (cell && cell->sCell_Size < threshold)) cell = AddCell(ev, token, minSize);
  return cell;
}

// With create false and no such column nothing is stored, and the result is still true as long as
// the environment is good. The same holds for the other typed stores below. The threshold of 64
// matches the text buffer in WriteTimeFormat, so a date is not cut.
bool ab_Row::PutDate(ab_Env* ev, time_t value, ab_column_uid token, bool create) {
  if (AB_Cell* c = TypedCell(ev, token, create, 64, 128)) AB_Cell_WriteDate(c, ev, value);
  return ev->Good();
}

bool ab_Row::PutTime(ab_Env* ev, time_t value, ab_column_uid token, bool create) {
  if (AB_Cell* c = TypedCell(ev, token, create, 64, 128)) AB_Cell_WriteTime(c, ev, value);
  return ev->Good();
}

bool ab_Row::PutHex(ab_Env* ev, uint32_t value, ab_column_uid token, bool create) {
  if (AB_Cell* c = TypedCell(ev, token, create, 32, 32)) AB_Cell_WriteHex(c, ev, value);
  return ev->Good();
}

bool ab_Row::PutShort(ab_Env* ev, uint16_t value, ab_column_uid token, bool create) {
  if (AB_Cell* c = TypedCell(ev, token, create, 16, 16)) AB_Cell_WriteShort(c, ev, value);
  return ev->Good();
}

bool ab_Row::PutBool(ab_Env* ev, bool value, ab_column_uid token, bool create) {
  if (AB_Cell* c = TypedCell(ev, token, create, 4, 4)) AB_Cell_WriteBool(c, ev, value);
  return ev->Good();
}

// The last cell moves into the gap, so the order of the cells can change: cutting B from A B C D
// leaves A D C. A loop by position must look at the same position again after a cut. A missing
// column gives false without a fault.
bool ab_Row::CutCell(ab_Env* ev, ab_column_uid token) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  AB_Cell* cell = FindCell(ev, token);
  if (!cell) return false;
  ++mRow_Changes;
  AB_Cell_Free(cell, ev);
  if (mRow_Count <= 1) {
    mRow_Count = 0;
    return true;
  }
  // The moved cell hands over its content pointer, and the vacated slot is blanked so that two
  // cells do not own one buffer.
  AB_Cell* last = &mRow_Cells[mRow_Count - 1];
  if (cell != last) {
    *cell = *last;
    *last = AB_Cell{0, 0, 0, 0, nullptr};
  }
  --mRow_Count;
  return true;
}

// Empties the values but keeps the columns and their buffers, so a row can be used for one read
// after another without allocating its cells again.
bool ab_Row::ClearCells(ab_Env* ev) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  for (uint32_t i = 0; i < mRow_Count; ++i) {
    mRow_Cells[i].sCell_Length = 0;
    if (mRow_Cells[i].sCell_Content) mRow_Cells[i].sCell_Content[0] = 0;
  }
  return ev->Good();
}

// This row's columns decide what is copied. Columns found only in the other row are ignored, and
// those the other lacks are emptied; with a null row everything is emptied. Values are cut to this
// row's cell sizes.
bool ab_Row::CopyValues(ab_Env* ev, const ab_Row* other) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  for (uint32_t i = 0; i < mRow_Count && ev->Good(); ++i) {
    AB_Cell* cell = &mRow_Cells[i];
    if (const AB_Cell* src = other ? other->FindCell(ev, cell->sCell_Column) : nullptr) {
      AB_Cell_Copy(cell, ev, src);
    } else {
      cell->sCell_Length = 0;
      if (cell->sCell_Content) cell->sCell_Content[0] = 0;
    }
  }
  return ev->Good();
}

// Works in two passes, first the columns with the source's sizes, then the values through
// CopyValues. The caller gets its own reference and must release it. An environment that was bad
// beforehand also ends in null.
ab_Row* ab_Row::Duplicate(ab_Env* ev) const {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return nullptr;
  }
  ab_Row* row = nullptr;
  try {
    row = new ab_Row(ev, ab_Usage::GetHeap(), mRow_Table, mRow_Count);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
  for (uint32_t i = 0; i < mRow_Count && ev->Good(); ++i)
    row->AddCell(ev, mRow_Cells[i].sCell_Column, mRow_Cells[i].sCell_Size);
  if (ev->Good()) row->CopyValues(ev, this);
  if (ev->Bad()) {
    // Closing gives back the table reference and the cells, which the destructor alone would not
    // do for the table; the release then drops the row.
    row->CloseObject(ev);
    row->ReleaseObject(ev);
    return nullptr;
  }
  return row;
}

// Goes through all cells even after finding a bad one, so a fault is noted for each bad token.
bool ab_Row::CheckTokens(ab_Env* ev) {
  for (uint32_t i = 0; i < mRow_Count; ++i)
    if ((mRow_Cells[i].sCell_Column & 3) != 2) ev->NewModelFault(ab_Fault_kBadRowToken);
  return ev->Good();
}

bool ab_Row::SetTable(ab_Env* ev, ab_Table* table) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  if (!table) {
    ev->NewModelFault(ab_Fault_kRowNoTable);
    return false;
  }
  if (!CheckTokens(ev)) return false;
  // The new table is acquired before the old one is released, and the row changes over only if
  // that worked. Setting the table it already has changes nothing and leaves the reference count
  // alone.
  if (table != mRow_Table && table->AcquireObject(ev)) {
    ab_Table* old = mRow_Table;
    mRow_Table = table;
    if (old) old->ReleaseObject(ev);
  }
  return ev->Good();
}

// Lends the row's own reference: a caller that wants to keep the table must acquire it. A row
// without a table gives null and no fault, while a table that has been closed gives null with one.
ab_Table* ab_Row::GetTable(ab_Env* ev) const {
  if (mRow_Table && !mRow_Table->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kTableNotOpen);
    return nullptr;
  }
  return mRow_Table;
}

// A row is a list when its person cell holds something that does not begin with a lower-case 't'.
// A missing or empty cell means it is not a list.
bool ab_Row::IsList(ab_Env* ev) const {
  const AB_Cell* cell = FindCell(ev, AB_Column_kIsPerson);
  return cell && cell->sCell_Length && cell->sCell_Content && cell->sCell_Content[0] != 't';
}

bool ab_Row::ConvertCharsets(ab_Env* ev, ab_Filter* filter) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  for (uint32_t i = 0; i < mRow_Count && ev->Good(); ++i) {
    AB_Cell* cell = &mRow_Cells[i];
    if (!cell->sCell_Length) continue;
    // This cell names the character set of the others, so it is given the filter's target number
    // instead of being converted as text. The number needs up to five digits and a NUL, which
    // eight bytes hold.
    if (cell->sCell_Column == AB_Column_kCharset) {
      if (cell->sCell_Size <= 7) AB_Cell_Grow(cell, ev, 8);
      if (ev->Good()) AB_Cell_WriteShort(cell, ev, filter->TargetCharset());
      continue;
    }
    char* converted = filter->ConvertString(ev, cell->sCell_Content);
    // A null result leaves the cell's value as it is and goes on to the next cell.
    if (!converted) continue;
    uint32_t n = static_cast<uint32_t>(std::strlen(converted));
    if (n + 1 > cell->sCell_Size) AB_Cell_Grow(cell, ev, n + 1);
    // After a failed growth the copy is skipped, but control still reaches FreeString below, so
    // the converted text is released in either case.
    if (ev->Good()) {
      std::memcpy(cell->sCell_Content, converted, n + 1);
      cell->sCell_Length = n;
    }
    ab_Filter::FreeString(converted);
  }
  return ev->Good();
}

// Copies the first phone number that has a value, in the order of this list, so a work number wins
// over a home number. If there is none, the any-phone cell keeps what it held.
bool ab_Row::PickAnyPhone(ab_Env* ev) {
  static const ab_column_uid kPhones[] = {AB_Column_kWorkPhone, AB_Column_kHomePhone, AB_Column_kCellPhone,
                                          AB_Column_kPager, AB_Column_kFax};
  for (ab_column_uid t : kPhones)
    if (const char* v = GetValue(ev, t)) return PutString(ev, v, AB_Column_kAnyPhone);
  return ev->Good();
}

// Leaves an existing full name alone. Otherwise the first source with a value is taken whole,
// family name before given name; they are not joined.
bool ab_Row::FillFullName(ab_Env* ev) {
  if (GetValue(ev, AB_Column_kFullName)) return ev->Good();
  static const ab_column_uid kSources[] = {AB_Column_kFamilyName, AB_Column_kGivenName, AB_Column_kCompanyName,
                                           AB_Column_kOrgUnit,    AB_Column_kEmail,     AB_Column_kTitle,
                                           AB_Column_kLocality};
  for (ab_column_uid t : kSources) {
    if (const char* v = GetValue(ev, t)) {
      // The value may move when the row grows; store a copy.
      char* copy = ev->CopyString(v);
      if (copy) PutString(ev, copy, AB_Column_kFullName);
      ev->HeapFree(copy);
      break;
    }
  }
  return ev->Good();
}

// Puts the postal address in front of the street address and empties the postal one: "Box 1" and
// "Main St" become "Box 1\nMain St" in the street cell. A second call finds no postal address and
// changes nothing, so normalizing twice does not double the text.
bool ab_Row::MergePostalAddress(ab_Env* ev) {
  const char* p = GetValue(ev, AB_Column_kPostalAddress);
  if (!p) return ev->Good();
  const char* s = GetValue(ev, AB_Column_kStreetAddress);
  std::size_t pn = std::strlen(p), sn = s ? std::strlen(s) : 0;
  // The two extra bytes are for the newline and the NUL. The text is joined in a buffer of its own
  // because p and s point into the cells that are about to be overwritten.
  char* merged = static_cast<char*>(ev->HeapAlloc(pn + sn + 2));
  if (!merged) return false;
  std::memcpy(merged, p, pn);
  if (s) {
    merged[pn] = '\n';
    std::memcpy(merged + pn + 1, s, sn + 1);
  } else {
    merged[pn] = 0;
  }
  PutString(ev, "", AB_Column_kPostalAddress);
  if (ev->Good()) PutString(ev, merged, AB_Column_kStreetAddress);
  ev->HeapFree(merged);
  return ev->Good();
}

bool ab_Row::Normalize(ab_Env* ev) {
  if (MergePostalAddress(ev)) FillFullName(ev);
  return ev->Good();
}

// Table-bound operations

namespace {
// Fetches the table's row set and insists that it is open. If it is not, the fault is noted and
// the whole table is closed, so later calls do not go on with half of it. A null set is passed on
// for the caller to test.
ab_RowSet* OpenRowSet(ab_Env* ev, ab_Table* table) {
  if (!table) {
    ev->NewModelFault(ab_Fault_kRowNoTable);
    return nullptr;
  }
  ab_RowSet* set = table->GetRowSet(ev);
  if (set && !set->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    table->CloseObject(ev);
    return nullptr;
  }
  return set;
}

ab_RowContent* OpenRowContent(ab_Env* ev, ab_Table* table) {
  if (!table) {
    ev->NewModelFault(ab_Fault_kRowNoTable);
    return nullptr;
  }
  ab_RowContent* content = table->GetRowContent(ev);
  if (content && !content->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    table->CloseObject(ev);
    return nullptr;
  }
  return content;
}
}  // namespace

// Looks for a stored row that matches this one. Row ids start above 0 here, so 0 stands both for
// no match and for a failure; the environment tells them apart.
uint32_t ab_Row::FindTableRow(ab_Env* ev) {
  if (ev->Bad()) return 0;
  ab_RowContent* content = OpenRowContent(ev, mRow_Table);
  return content ? content->FindMatchingRow(ev, this) : 0;
}

uint32_t ab_Row::NewTableRow(ab_Env* ev, uint32_t pos) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  ab_RowContent* content = OpenRowContent(ev, mRow_Table);
  if (!content) return 0;
  // Two steps: the content store creates the row and yields its id, then the row set takes that id
  // in at the wanted position. The id is returned only if the environment is still good after
  // both.
  uint32_t id = content->NewRow(ev, this);
  if (id && ev->Good()) {
    if (ab_RowSet* set = OpenRowSet(ev, mRow_Table)) set->AddRow(ev, id, pos);
  }
  return ev->Good() ? id : 0;
}

bool ab_Row::ReadRowAt(ab_Env* ev, uint32_t pos) {
  ab_RowSet* set = OpenRowSet(ev, mRow_Table);
  if (!set) return false;
  // The row set turns a position into an id, and the read itself goes by id. The environment is
  // checked between the two so that a failed lookup does not start a read.
  uint32_t id = set->RowAt(ev, pos);
  return ev->Good() && ReadTableRow(ev, id);
}

bool ab_Row::ReadTableRow(ab_Env* ev, uint32_t rowId) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  ab_RowContent* content = OpenRowContent(ev, mRow_Table);
  return content && content->ReadRow(ev, this, rowId) && ev->Good();
}

bool ab_Row::ReadTableRowLimited(ab_Env* ev, uint32_t rowId, uint32_t maxSize) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  ab_RowContent* content = OpenRowContent(ev, mRow_Table);
  return content && content->ReadRowLimited(ev, this, rowId, maxSize) && ev->Good();
}

// Writes this row over the stored one and returns its position in the row set, or 0 on failure.
// The position is asked for after the update, so it is the one that holds then. ResetTableRow
// follows the same pattern with the store's reset call.
uint32_t ab_Row::UpdateTableRow(ab_Env* ev, uint32_t rowId) {
  ab_RowContent* content = OpenRowContent(ev, mRow_Table);
  if (!content || !content->UpdateRow(ev, this, rowId)) return 0;
  ab_RowSet* set = OpenRowSet(ev, mRow_Table);
  return set && ev->Good() ? set->PositionOf(ev, rowId) : 0;
}

uint32_t ab_Row::ResetTableRow(ab_Env* ev, uint32_t rowId) {
  ab_RowContent* content = OpenRowContent(ev, mRow_Table);
  if (!content || !content->ResetRow(ev, this, rowId)) return 0;
  ab_RowSet* set = OpenRowSet(ev, mRow_Table);
  return set && ev->Good() ? set->PositionOf(ev, rowId) : 0;
}

// LDIF record

namespace {
// Attribute names that differ from the column names; null means none.
struct LdifName {
  uint32_t index;
  const char* name;
};
// The index is the column token divided by 8. Several columns share an attribute, such as 2, 23
// and 33 with "cn", so the table cannot be read backwards to find a column from its attribute.
const LdifName kLdifRenames[] = {
    {0, "person"},
    {1, "xvellumomodtime"},
    {2, "cn"},
    {3, "xvellumonickname"},
    {4, nullptr},
    {5, "sn"},
    {6, "o"},
    {7, "st"},
    {8, "mail"},
    {9, "description"},
    {10, "xvellumousehtmlmail"},
    {13, "streetaddress"},
    {14, "postalcode"},
    {15, "countryname"},
    {16, "telephonenumber"},
    {18, nullptr},
    {19, "xvellumoconference"},
    {20, "xvellumouseconferenceserver"},
    {21, "pagerphone"},
    {22, "facsimiletelephonenumber"},
    {23, "cn"},
    {33, "cn"},
    {34, "mail"},
    {36, "o"},
    {37, "ou"},
    {43, "dn"},
    {50, "sn"},
    {66, "postOfficeBox"},
    {77, nullptr},
    {107, "xvellumodatemodtime"},
    {108, "xvellumoanyphone"},
};
}  // namespace

const char* ab_Row::LdifAttributeName(ab_column_uid token) {
  // Standard columns have 6 in the low three bits and their index above them: 70 gives 70 & 7 = 6
  // and 70 / 8 = 8, which is "mail". Other tokens have no attribute name, and WriteLdif leaves
  // their cells out.
  if ((token & 7) != 6) return nullptr;
  uint32_t index = token / 8;
  if (index >= AB_Column_kStandardCount) return nullptr;
  for (const LdifName& r : kLdifRenames)
    if (r.index == index) return r.name;
  return AB_ColumnTokenToName(token);
}

// The output must have room for 256 bytes. A stored distinguished name comes first, then one made
// from full name and email, or from whichever of them exists. The precisions keep every form
// within the buffer: 3 + 110 + 6 + 110 characters and the NUL make 230 bytes.
void ab_Row::FormDistName(ab_Env* ev, char* out) const {
  if (const char* dn = GetValue(ev, AB_Column_kDistName)) {
    std::snprintf(out, 256, "%.250s", dn);
    return;
  }
  const char* cn = GetString(ev, AB_Column_kFullName);
  const char* mail = GetString(ev, AB_Column_kEmail);
  if (*cn && *mail) std::snprintf(out, 256, "cn=%.110s,mail=%.110s", cn, mail);
  else if (*cn) std::snprintf(out, 256, "cn=%.210s", cn);
  else if (*mail) std::snprintf(out, 256, "mail=%.210s", mail);
  else std::snprintf(out, 256, "x-dn=missing-cn-and-missing-mail");
}

namespace {
// Whether a value can stand as it is after "name: ": a control character
// would end its line (and start an attribute or record of the file's
// reader), a leading colon or blank would read as another form.
bool IsPlainLdifValue(const unsigned char* v, uint32_t length) {
  if (length && (v[0] == ':' || v[0] == ' ')) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (v[i] < 0x20 || v[i] == 0x7F) return false;
  return true;
}

void PutLdifLine(ab_Env* ev, ab_Stream* stream, const char* name, const char* value, uint32_t length) {
  char* line = AB_LdifPutLine(name, value, length);
  if (!line) {
    ev->NewModelFault(ab_Fault_kNoHeapMemory);
    return;
  }
  stream->PutString(ev, line);
  // AB_LdifPutLine allocates with malloc, so the line goes back through free and not through the
  // environment's heap.
  std::free(line);
}

// DNs are made of names and addresses; a plain one goes out unfolded, as
// it always did.
void PutLdifDistName(ab_Env* ev, ab_Stream* stream, const char* name, const char* dn) {
  const auto length = static_cast<uint32_t>(std::strlen(dn));
  if (!IsPlainLdifValue(reinterpret_cast<const unsigned char*>(dn), length)) {
    PutLdifLine(ev, stream, name, dn, length);
    return;
  }
  stream->PutString(ev, name);
  stream->PutString(ev, ": ");
  stream->PutString(ev, dn);
  stream->PutString(ev, "\n");
}
}  // namespace

// Writes one record: the dn line, which LDIF wants first, the attributes in cell order, the object
// classes and a blank line. A fault stops the output between lines, so a record may be left
// incomplete and the result must be checked.
bool ab_Row::WriteLdif(ab_Env* ev, ab_Stream* stream, ab_Table* table, ab_Filter* filter, uint32_t listRowId) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return false;
  }
  char dn[256];
  FormDistName(ev, dn);
  PutLdifDistName(ev, stream, "dn", dn);
  bool list = false;
  for (uint32_t i = 0; i < mRow_Count && ev->Good(); ++i) {
    const AB_Cell* cell = &mRow_Cells[i];
    // The cell may stand anywhere in the row, so the answer is kept until the object classes are
    // written after the loop. A row without this cell is written as a person.
    if (cell->sCell_Column == AB_Column_kIsPerson) {
      char c = cell->sCell_Content ? cell->sCell_Content[0] : 0;
      list = c != 't' && c != 'T';
      continue;
    }
    // This value has already gone out through FormDistName as the dn line.
    if (cell->sCell_Column == AB_Column_kDistName) continue;
    if (!cell->sCell_Length || !cell->sCell_Content || !*cell->sCell_Content) continue;
    const char* name = LdifAttributeName(cell->sCell_Column);
    if (!name) continue;
    if (cell->sCell_Column == AB_Column_kHtmlMail) {
      bool yes = cell->sCell_Content[0] == 't' || cell->sCell_Content[0] == 'T';
      PutLdifLine(ev, stream, name, yes ? "TRUE" : "FALSE", yes ? 4 : 5);
    } else {
      PutLdifLine(ev, stream, name, cell->sCell_Content, cell->sCell_Length);
    }
  }
  if (ev->Good()) {
    PutLdifLine(ev, stream, "objectclass", "top", 3);
    if (!list) {
      PutLdifLine(ev, stream, "objectclass", "person", 6);
    } else {
      PutLdifLine(ev, stream, "objectclass", "groupOfNames", 12);
      // Members are looked up by the list's row id; with 0 the group is written without them.
      if (listRowId) WriteLdifMembers(ev, table, stream, filter, listRowId);
    }
  }
  // The blank line ends the record; AB_LdifNextLine stops at it when reading.
  if (ev->Good()) stream->PutString(ev, "\n");
  return ev->Good();
}

// Writes a "member" line for each row of the list's child table. A list without a child table is
// no error. One scratch row serves all members, emptied before each read so that values of the
// previous member do not stay behind.
bool ab_Row::WriteLdifMembers(ab_Env* ev, ab_Table* table, ab_Stream* stream, ab_Filter* filter, uint32_t listRowId) {
  ab_Table* members = AB_Table_AcquireChildTable(table, ev->AsHandle(), listRowId);
  if (!members) return ev->Good();
  uint32_t n = AB_Table_CountRows(members, ev->AsHandle());
  uint32_t* ids = nullptr;
  uint32_t got = 0;
  if (n > 0 && ev->Good()) {
    ids = static_cast<uint32_t*>(ev->HeapAlloc((n + 3) * sizeof(uint32_t)));
    if (ids) got = AB_Table_GetRows(members, ev->AsHandle(), ids, n, 1);
  }
  ab_Row scratch(ev, ab_Usage::GetStack(), members, 32);
  scratch.AddCell(ev, AB_Column_kFullName, 256);
  scratch.AddCell(ev, AB_Column_kEmail, 256);
  for (uint32_t i = 0; i < got && ev->Good(); ++i) {
    scratch.ClearCells(ev);
    if (scratch.ReadTableRow(ev, ids[i])) scratch.PickAnyPhone(ev);
    if (filter && ev->Good()) scratch.ConvertCharsets(ev, filter);
    char dn[256];
    scratch.FormDistName(ev, dn);
    PutLdifDistName(ev, stream, "member", dn);
  }
  // The scratch row lives on the stack and holds a reference to the member table, which its
  // destructor does not give back. It is therefore closed here, before this function releases its
  // own reference.
  scratch.CloseObject(ev);
  ev->HeapFree(ids);
  members->ReleaseObject(ev);
  return ev->Good();
}

// LDIF lines

namespace {
bool IsLdifSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

// Writes value characters and folds long lines. The count restarts at 1 for the blank that begins
// a continuation line, so such a line takes 76 more characters before the next fold.
struct LineOut {
  char* p;
  uint32_t c;
  void Put(char ch) {
    if (c > 76) {
      *p++ = '\n';
      *p++ = ' ';
      c = 1;
    }
    *p++ = ch;
    ++c;
  }
};
}  // namespace

// Returns a malloc'd line that the caller must free. The value may hold any bytes, since its
// length is passed and a NUL among them leads to base64. A null value is written as an empty one.
char* AB_LdifPutLine(const char* name, const char* value, uint32_t length) {
  if (!name) name = "";
  if (!value) length = 0;
  std::size_t nameLen = std::strlen(name);
  // Base64 turns every three bytes, or part of three, into four characters. This also covers a
  // plain value, which is not longer than its encoded form. For 100 bytes it gives 136, and with
  // up to three folds of two bytes the room is nameLen + 147.
  std::size_t b64 = (static_cast<std::size_t>(length) + 2) / 3 * 4;
  // Name, "::", space, the encoded value with a fold every 76 columns, the
  // final newline and the NUL.
  std::size_t room = nameLen + 3 + b64 + 2 * (b64 / 70 + 2) + 2;
  char* out = static_cast<char*>(std::malloc(room));
  if (!out) return nullptr;
  char* start = out + nameLen;
  std::memcpy(out, name, nameLen);
  const auto* v = reinterpret_cast<const unsigned char*>(value);
  const bool plain = IsPlainLdifValue(v, length);
  LineOut o{start, static_cast<uint32_t>(nameLen + 1)};
  *o.p++ = ':';
  *o.p++ = ' ';
  for (uint32_t i = 0; plain && i < length; ++i) o.Put(static_cast<char>(v[i]));
  if (!plain) {
    // Starts again right after the name, overwriting the ": " written for the plain form; the
    // second colon tells a reader that the value is base64.
    o.p = start;
    *o.p++ = ':';
    *o.p++ = ':';
    *o.p++ = ' ';
    o.c = static_cast<uint32_t>(nameLen + 3);
    for (uint32_t i = 0; i < length; i += 3) {
      uint32_t n = length - i < 3 ? length - i : 3;
      // Packs up to three bytes into 24 bits and takes them out six at a time. A short last group
      // is filled with zero bits and marked with '=': the bytes of "ab" give "YWI=".
      uint32_t w = v[i] << 16 | (n > 1 ? v[i + 1] << 8 : 0) | (n > 2 ? v[i + 2] : 0);
      o.Put(kXPBase64Alphabet[(w >> 18) & 63]);
      o.Put(kXPBase64Alphabet[(w >> 12) & 63]);
      o.Put(n > 1 ? kXPBase64Alphabet[(w >> 6) & 63] : '=');
      o.Put(n > 2 ? kXPBase64Alphabet[w & 63] : '=');
    }
  }
  *o.p++ = '\n';
  *o.p = 0;
  return out;
}

// Cuts the next logical line out of the buffer in place and moves the cursor past it. Null means
// the end of the text or a blank line, and the cursor then stays where it is: a caller must step
// over the newline itself to reach the next record.
char* AB_LdifNextLine(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* line = *cursor;
  if (*line == '\n' || *line == 0) return nullptr;
  char* p = line;
  for (;;) {
    char* nl = std::strchr(p, '\n');
    if (!nl) {
      *cursor = p + std::strlen(p);
      return line;
    }
    unsigned char next = static_cast<unsigned char>(nl[1]);
    // A newline followed by a blank is a fold, so the line goes on. Both characters become 0x01,
    // keeping the text in place without moving it; AB_LdifParseLine removes them later. "cn: ab\n
    // cd" is thus parsed as "abcd".
    if (next != '\n' && next != 0 && IsLdifSpace(next)) {
      nl[0] = 0x01;
      nl[1] = 0x01;
      p = nl + 2;
      continue;
    }
    *nl = 0;
    *cursor = nl + 1;
    return line;
  }
}

// Works inside the line: it cuts off the name, closes up the folds and decodes base64 over the
// same bytes. The results point into the line and live as long as it does. On false the outputs
// are not set, though the line may already be changed.
bool AB_LdifParseLine(char* line, char** outName, char** outValue, uint32_t* outLength) {
  if (!line) return false;
  while (IsLdifSpace(static_cast<unsigned char>(*line))) ++line;
  if (!*line) return false;
  char* colon = std::strchr(line, ':');
  if (!colon) return false;
  char* nameEnd = colon;
  while (nameEnd > line && IsLdifSpace(static_cast<unsigned char>(nameEnd[-1]))) --nameEnd;
  *nameEnd = 0;
  char* v = colon + 1;
  bool base64 = *v == ':';
  if (base64) ++v;
  while (*v && (IsLdifSpace(static_cast<unsigned char>(*v)) || *v == 0x01)) ++v;
  // Drop the continuation markers: this joins folded lines.
  char* w = v;
  // Plain text may lose its 0x01 bytes here because AB_LdifPutLine sends any value with control
  // characters out as base64.
  for (char* r = v; *r; ++r)
    if (*r != 0x01) *w++ = *r;
  *w = 0;
  // A name without a value is refused, so an empty attribute counts as a line that cannot be
  // parsed.
  if (!*v) return false;
  uint32_t length = static_cast<uint32_t>(w - v);
  if (base64) {
    auto* in = reinterpret_cast<unsigned char*>(v);
    auto* out = in;
    uint32_t i = 0;
    bool ended = false;
    // Decodes four characters into at most three bytes, so the output cannot overtake the input it
    // shares a buffer with. "YWI=" gives 24, 22 and 8, then the pad: 24 << 2 | 22 >> 4 = 97 and
    // (22 & 15) << 4 | 8 >> 2 = 98, which is "ab".
    for (; i + 4 <= length && !ended; i += 4) {
      int q[4];
      for (int k = 0; k < 4; ++k) {
        unsigned char c = in[i + k];
        if (c == '=') {
          q[k] = -2;
        } else {
          q[k] = XP_Base64Value(c);
          if (q[k] < 0) return false;
        }
      }
      // Padding can stand only in the last two places, since one byte already needs two
      // characters.
      if (q[0] == -2 || q[1] == -2) return false;
      *out++ = static_cast<unsigned char>(q[0] << 2 | q[1] >> 4);
      if (q[2] == -2) {
        ended = true;
        break;
      }
      *out++ = static_cast<unsigned char>((q[1] & 15) << 4 | q[2] >> 2);
      if (q[3] == -2) {
        ended = true;
        break;
      }
      *out++ = static_cast<unsigned char>((q[2] & 3) << 6 | q[3]);
    }
    if (!ended && i != length) return false;  // an incomplete last group
    *out = 0;
    // Decoded data may contain NUL bytes, so callers should go by this length and not by strlen.
    length = static_cast<uint32_t>(out - in);
  }
  *outName = line;
  *outValue = v;
  *outLength = length;
  return true;
}

// Plain entries

#define AB_ROW_EV(h) ab_Env* ev = ab_Env::FromHandle(h)

// These functions offer the row's methods to callers that hold an environment handle; the handle
// is turned back into an ab_Env first. The row pointer is used unchecked and must not be null.
AB_Cell* AB_Row_GetCell(ab_Row* row, AB_Env h, ab_column_uid token) {
  AB_ROW_EV(h);
  return row->GetCell(ev, token);
}
AB_Cell* AB_Row_CellAt(ab_Row* row, AB_Env h, uint32_t pos) {
  AB_ROW_EV(h);
  return row->CellAt(ev, pos);
}
uint32_t AB_Row_GetCells(ab_Row* row, AB_Env h, AB_Cell* out, uint32_t n, uint32_t* outCopied) {
  AB_ROW_EV(h);
  return row->GetCells(ev, out, n, outCopied);
}
uint32_t AB_Row_CountCells(ab_Row* row, AB_Env) { return row->CountCells(); }
AB_Cell* AB_Row_AddCell(ab_Row* row, AB_Env h, ab_column_uid token, uint32_t size) {
  AB_ROW_EV(h);
  return row->AddCell(ev, token, size);
}
bool AB_Row_AddCells(ab_Row* row, AB_Env h, const AB_Cell* cells) {
  AB_ROW_EV(h);
  return row->AddCells(ev, cells);
}
bool AB_Row_PutCell(ab_Row* row, AB_Env h, const AB_Cell* cell) {
  AB_ROW_EV(h);
  return row->PutCell(ev, cell);
}
bool AB_Row_PutString(ab_Row* row, AB_Env h, const char* text, ab_column_uid token) {
  AB_ROW_EV(h);
  return row->PutString(ev, text, token);
}
bool AB_Row_CutCell(ab_Row* row, AB_Env h, ab_column_uid token) {
  AB_ROW_EV(h);
  return row->CutCell(ev, token);
}
bool AB_Row_ClearCells(ab_Row* row, AB_Env h) {
  AB_ROW_EV(h);
  return row->ClearCells(ev);
}
bool AB_Row_CopyValues(ab_Row* row, AB_Env h, const ab_Row* other) {
  AB_ROW_EV(h);
  return row->CopyValues(ev, other);
}
ab_Row* AB_Row_Duplicate(ab_Row* row, AB_Env h) {
  AB_ROW_EV(h);
  return row->Duplicate(ev);
}
bool AB_Row_SetTable(ab_Row* row, AB_Env h, ab_Table* table) {
  AB_ROW_EV(h);
  return row->SetTable(ev, table);
}
ab_Table* AB_Row_GetTable(ab_Row* row, AB_Env h) {
  AB_ROW_EV(h);
  return row->GetTable(ev);
}
uint32_t AB_Row_FindTableRow(ab_Row* row, AB_Env h) {
  AB_ROW_EV(h);
  return row->FindTableRow(ev);
}
uint32_t AB_Row_NewTableRow(ab_Row* row, AB_Env h, uint32_t pos) {
  AB_ROW_EV(h);
  // Adding through this entry tidies the caller's row itself, merging addresses and filling in the
  // full name, before it is stored. The method ab_Row::NewTableRow stores the row as it stands.
  row->Normalize(ev);
  return ev->Good() ? row->NewTableRow(ev, pos) : 0;
}
bool AB_Row_ReadRowAt(ab_Row* row, AB_Env h, uint32_t pos) {
  AB_ROW_EV(h);
  // The plain read entries also fill the any-phone cell after a successful read, which the methods
  // of the same names leave to their callers. This may add a cell to the row, so cell pointers
  // taken before the read should be fetched again.
  return row->ReadRowAt(ev, pos) && row->PickAnyPhone(ev);
}
bool AB_Row_ReadTableRow(ab_Row* row, AB_Env h, uint32_t rowId) {
  AB_ROW_EV(h);
  return row->ReadTableRow(ev, rowId) && row->PickAnyPhone(ev);
}
bool AB_Row_ReadTableRowLimited(ab_Row* row, AB_Env h, uint32_t rowId, uint32_t maxSize) {
  AB_ROW_EV(h);
  return row->ReadTableRowLimited(ev, rowId, maxSize) && row->PickAnyPhone(ev);
}
uint32_t AB_Row_Acquire(ab_Row* row, AB_Env h) {
  AB_ROW_EV(h);
  return row->AcquireObject(ev);
}
uint32_t AB_Row_Release(ab_Row* row, AB_Env h) {
  AB_ROW_EV(h);
  return row->ReleaseObject(ev);
}
