// Tables, row sets, row contents, the store view that relays a store's
// notices to a table, the name set, column set and defaults, and the plain
// table entries.
#include "addrbook/model/abtable.h"

#include <cstring>
#include <new>

#include "addrbook/model/abstore.h"

namespace {
// Implements an address book table as a model whose parts are counted objects it shares with other
// tables. A change travels from the store to ab_TableStoreView, then to ab_Table::SeeStoreChange,
// then to ab_RowSet::SeeChange, which readdresses it to the table and its views. The view and the
// row set each hold a reference on the table that holds them, so a table has to be closed as well
// as released. The plain entries at the end turn a handle into an ab_Env, check that the table is
// open and pass the call to a part. Failures are recorded in ab_Env, so a non-null object alone
// does not prove success.
template <class T, class... Args>
T* NewHeap(ab_Env* ev, Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
}

// Clears the field before releasing the object, so code that runs during the release and looks at
// the field finds null rather than an object on its way out. A null field is left alone, which
// lets closing code run over half-built owners.
template <class T>
void Drop(ab_Env* ev, T*& field) {
  if (T* p = field) {
    field = nullptr;
    p->ReleaseObject(ev);
  }
}

// A template carries only a column and a size; its content pointer is null and the other two
// members are zero.
constexpr AB_Cell Tmpl(ab_column_uid token, uint32_t size) { return AB_Cell{token, size, 0, 0, nullptr}; }

// The closing zero column is what the counting loops and row makers stop at. It is not part of
// kPersonCellCount: the array holds 28 records for a count of 27, and the assertion below keeps
// the two in step.
const AB_Cell kPersonCells[] = {Tmpl(AB_Column_kFullName, 256),    Tmpl(AB_Column_kEmail, 256),
                                Tmpl(AB_Column_kCompanyName, 128), Tmpl(AB_Column_kLocality, 128),
                                Tmpl(AB_Column_kNickname, 64),     Tmpl(AB_Column_kGivenName, 64),
                                Tmpl(AB_Column_kMiddleName, 64),   Tmpl(AB_Column_kFamilyName, 64),
                                Tmpl(AB_Column_kCompanyName, 128), Tmpl(AB_Column_kRegion, 62),
                                Tmpl(AB_Column_kInfo, 1024),       Tmpl(AB_Column_kHtmlMail, 8),
                                Tmpl(AB_Column_kTitle, 64),        Tmpl(AB_Column_kStreetAddress, 256),
                                Tmpl(AB_Column_kZip, 48),          Tmpl(AB_Column_kCountry, 48),
                                Tmpl(AB_Column_kWorkPhone, 48),    Tmpl(AB_Column_kHomePhone, 48),
                                Tmpl(AB_Column_kFax, 48),          Tmpl(AB_Column_kSecurity, 16),
                                Tmpl(AB_Column_kQuorAddress, 256), Tmpl(AB_Column_kUseServer, 16),
                                Tmpl(AB_Column_kCharset, 16),      Tmpl(AB_Column_kPostalAddress, 128),
                                Tmpl(AB_Column_kIsPerson, 4),      Tmpl(AB_Column_kDistName, 512),
                                Tmpl(AB_Column_kModTime, 18),      Tmpl(0, 0)};
constexpr uint32_t kPersonCellCount = 27;
static_assert(sizeof kPersonCells / sizeof kPersonCells[0] == kPersonCellCount + 1);

const AB_Cell kListCells[] = {Tmpl(AB_Column_kFullName, 256), Tmpl(AB_Column_kNickname, 64),
                              Tmpl(AB_Column_kCharset, 16),   Tmpl(AB_Column_kDistName, 512),
                              Tmpl(AB_Column_kInfo, 1024),    Tmpl(0, 0)};
// No assertion ties this count to kListCells, so change both together. CopyTemplates reads the
// record at index 5 as the terminator, and a larger count would read past the array.
constexpr uint32_t kListCellCount = 5;

// The first entry names two columns, given name and family name, while the others leave the second
// one zero. The zero record ends the list for readers that scan for a zero sColumn_Uid.
const AB_Column kDefaultColumns[] = {{"givenname", "Name", AB_Column_kGivenName, AB_Column_kFamilyName, 64, 1},
                                     {nullptr, "Email", AB_Column_kEmail, 0, 256, 1},
                                     {"companyname", "Organization", AB_Column_kCompanyName, 0, 128, 1},
                                     {"locality", "City", AB_Column_kLocality, 0, 128, 1},
                                     {"nickname", "Nickname", AB_Column_kNickname, 0, 64, 1},
                                     {nullptr, nullptr, 0, 0, 0, 0}};
constexpr uint32_t kDefaultColumnCount = 5;

// Returns the full count n whatever the room, and reports through outCount how many real records
// were written. With n 27 and room 32 it writes 28 records, terminator included, and reports 27.
// With room 10 it writes 10, reports 10 and still returns 27. A null out or zero room writes
// nothing and reports 0.
template <class T>
uint32_t CopyTemplates(const T* table, uint32_t n, T* out, uint32_t room, uint32_t* outCount) {
  uint32_t copied = 0;
  if (out && room) {
    // The terminator is copied only when room is at least n + 1. A room of exactly n takes every
    // record but leaves the output unterminated, so callers must go by the count.
    uint32_t k = room < n + 1 ? room : n + 1;
    for (uint32_t i = 0; i < k; ++i) out[i] = table[i];
    copied = room < n ? room : n;
  }
  if (outCount) *outCount = copied;
  return n;
}
}  // namespace

// Name set, column set, defaults

ab_NameSet::ab_NameSet(ab_Env* ev, const ab_Usage& usage, ab_Store* store)
    : ab_Part(ev, usage, AB_ModelCounters::Get().NewPartId(), store) {}

// An unknown token gives null and a fault in the environment, so a lookup that misses also stops
// later steps that test ev->Good().
const char* ab_NameSet::GetName(ab_Env* ev, ab_column_uid token) {
  const char* name = AB_ColumnTokenToName(token);
  if (!name) ev->NewModelFault(ab_Fault_kUnknownColumnToken);
  return name;
}

ab_column_uid ab_NameSet::GetToken(ab_Env* ev, const char* name) {
  ab_column_uid token = AB_ColumnNameToToken(name);
  if (!token) ev->NewModelFault(ab_Fault_kUnknownColumnName);
  return token;
}

ab_ColumnSet::ab_ColumnSet(ab_Env* ev, const ab_Usage& usage, ab_Store* store)
    : ab_Part(ev, usage, AB_ModelCounters::Get().NewPartId(), store) {}

// In these hooks the comma operator raises the fault before the result is evaluated. The bool
// forms therefore report the state of the environment after the fault, and the others return 0.
uint32_t ab_ColumnSet::ColumnHook1(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
bool ab_ColumnSet::ColumnHook2(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), ev->Good(); }
bool ab_ColumnSet::ColumnHook3(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), ev->Good(); }
uint32_t ab_ColumnSet::ColumnHook4(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
uint32_t ab_ColumnSet::ColumnHook5(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
uint32_t ab_ColumnSet::ColumnHook6(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
uint32_t ab_ColumnSet::ColumnHook7(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
uint32_t ab_ColumnSet::ColumnHook8(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }

ab_Defaults::ab_Defaults(ab_Env* ev, const ab_Usage& usage, ab_Store* store)
    : ab_Part(ev, usage, AB_ModelCounters::Get().NewPartId(), store) {}

namespace {
// Last step of the three row makers. If the environment is bad after the cells were added, the row
// is closed and released here, so the caller gets either a filled row it must release or null. An
// environment that was already bad on entry has the same effect.
ab_Row* GiveCellsOrDrop(ab_Env* ev, ab_Row* row) {
  if (row && ev->Bad()) {
    row->CloseObject(ev);
    row->ReleaseObject(ev);
    return nullptr;
  }
  return row;
}
}  // namespace

ab_Row* ab_Defaults::MakeDefaultPersonRow(ab_Env* ev, ab_Table* table) {
  ab_Row* row = NewHeap<ab_Row>(ev, ev, ab_Usage::GetHeap(), table, 30);
  if (row) row->AddCells(ev, kPersonCells);
  return GiveCellsOrDrop(ev, row);
}

ab_Row* ab_Defaults::MakeRowFromCells(ab_Env* ev, ab_Table* table, const AB_Cell* templates) {
  // Counts up to the first zero column, so the template array must end in one. A null array counts
  // as 0 and the row is built with 1.
  uint32_t n = 0;
  while (templates && templates[n].sCell_Column) ++n;
  ab_Row* row = NewHeap<ab_Row>(ev, ev, ab_Usage::GetHeap(), table, n + 1);
  if (row) row->AddCells(ev, templates);
  return GiveCellsOrDrop(ev, row);
}

ab_Row* ab_Defaults::MakeRowFromColumns(ab_Env* ev, ab_Table* table, const AB_Column* columns) {
  uint32_t n = 0;
  while (columns && columns[n].sColumn_Uid) ++n;
  ab_Row* row = NewHeap<ab_Row>(ev, ev, ab_Usage::GetHeap(), table, n + 1);
  if (row) row->AddColumns(ev, columns);
  return GiveCellsOrDrop(ev, row);
}

uint32_t ab_Defaults::GetDefaultPersonCells(ab_Env*, AB_Cell* out, uint32_t room, uint32_t* outCount) {
  return CopyTemplates(kPersonCells, kPersonCellCount, out, room, outCount);
}

uint32_t ab_Defaults::GetDefaultListCells(ab_Env*, AB_Cell* out, uint32_t room, uint32_t* outCount) {
  return CopyTemplates(kListCells, kListCellCount, out, room, outCount);
}

uint32_t ab_Defaults::GetDefaultColumns(ab_Env*, AB_Column* out, uint32_t room, uint32_t* outCount) {
  return CopyTemplates(kDefaultColumns, kDefaultColumnCount, out, room, outCount);
}

// ab_RowSet

ab_RowSet::ab_RowSet(ab_Env* ev, const ab_Usage& usage, uint32_t id, ab_Store* store, ab_Table* table)
    : ab_Part(ev, usage, id, store) {
  // The table is stored only when its reference was really taken, so a non-null mRowSet_Table
  // always stands for one reference to give back. After a fault the field stays null and closing
  // has nothing to release.
  if (!table) ev->NewModelFault(ab_Fault_kRowSetNoTable);
  else if (ev->Good() && table->AcquireObject(ev)) mRowSet_Table = table;
}

void ab_RowSet::CloseObject(ab_Env* ev) {
  // Closing runs once. Marking the object as closing before the table is released makes a nested
  // call to CloseObject return here.
  if (IsOpenObject()) {
    MarkClosing();
    ReleaseTable(ev);
    ClosePart(ev);
    MarkShut();
  }
}

void ab_RowSet::ReleaseTable(ab_Env* ev) { Drop(ev, mRowSet_Table); }

// Moves the set to another table, or to none when table is null. The new reference is taken first,
// so a failed acquire leaves the old binding in place; the old table is released last, once the
// field no longer points at it.
void ab_RowSet::BindTable(ab_Env* ev, ab_Table* table) {
  if (table == mRowSet_Table) return;
  if (table && !table->AcquireObject(ev)) return;
  ab_Table* old = mRowSet_Table;
  mRowSet_Table = table;
  if (old) old->ReleaseObject(ev);
}

// Turns a store notice into either the end of this table or a notice from it. A closing notice
// closes the table, and so does a cut of the list itself; a cut of some other row is passed on as
// a change.
void ab_RowSet::SeeChange(ab_Env* ev, const ab_Change* change) {
  if (!IsOpenOrClosingObject() || !mRowSet_Table) return;
  ab_Table* table = mRowSet_Table;
  // The list can be named by the id of the set or by that of its table. TableOverNewSet gives both
  // the same id, but a table made in another way may differ.
  bool aboutList = change->mChange_RowId == PartId() || change->mChange_RowId == table->PartId();
  if ((change->mChange_Kinds & ab_Change_kClosing) || ((change->mChange_Kinds & ab_Change_kCutRow) && aboutList)) {
    // Closing the table also closes this set, which drops its reference on the table. The extra
    // reference keeps the table alive until its close has finished, and the local pointer is
    // needed because the member is null by then. Touch no member of the set after this.
    table->AcquireObject(ev);
    table->CloseObject(ev);
    table->ReleaseObject(ev);
    return;
  }
  // The notice is const, so a stack copy is changed instead. It takes the table's id as its model
  // and gains the all-rows kind beside the kinds it came with, so the table's own views see it as
  // a change of their model.
  ab_Change copy(*change, ab_Usage::GetStack());
  copy.mChange_ModelId = table->PartId();
  copy.mChange_Kinds |= ab_Change_kAllRows;
  table->ChangeModel(ev, &copy);
}

uint32_t ab_RowSet::RowSetHook2(ab_Env* ev, ab_Table*) {
  ev->NewModelFault(ab_Fault_kNotSupported);
  return 0;
}

void ab_RowSet::SetAscending(ab_Env* ev, bool ascending) {
  uint8_t flag = ascending ? 1 : 0;
  if (flag == mRowSet_Ascending) return;
  // The flag is stored before the notice goes out, so a view that reads the set in response
  // already finds the new direction. Setting the present direction again sends nothing.
  mRowSet_Ascending = flag;
  SendReorderNotice(ev);
}

// The base set finds nothing and returns 0 without a fault; a derived set can override this with a
// real lookup.
uint32_t ab_RowSet::FindRowByValue(ab_Env*, const char*, ab_column_uid) { return 0; }

void ab_RowSet::SendReorderNotice(ab_Env* ev) {
  if (!mRowSet_Table) {
    ev->NewModelFault(ab_Fault_kRowSetNoTable);
    return;
  }
  // This goes straight to the bound table and not through the store, because a new order concerns
  // this table's views and leaves the stored rows as they are.
  ab_Change change(ab_Usage::GetStack(), mRowSet_Table, ab_Change_kAllRows);
  mRowSet_Table->ChangeModel(ev, &change);
}

// ab_RowContent

ab_RowContent::ab_RowContent(ab_Env* ev, const ab_Usage& usage, ab_Store* store, ab_Table* table)
    : ab_Part(ev, usage, AB_ModelCounters::Get().NewPartId(), store) {
  if (!table) ev->NewModelFault(ab_Fault_kRowContentNoTable);
  else if (ev->Good() && table->AcquireObject(ev)) mContent_Table = table;
}

void ab_RowContent::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    ReleaseTable(ev);
    ClosePart(ev);
    MarkShut();
  }
}

void ab_RowContent::ReleaseTable(ab_Env* ev) { Drop(ev, mContent_Table); }

// Asks the row set of the content's own table, not that of a derived table which shares the
// content. It reads the set through RowSetPart rather than GetRowSet, so a missing or closed set
// gives 0 instead of a fault and a closed table.
uint32_t ab_RowContent::PositionOfRow(ab_Env* ev, uint32_t rowId) {
  ab_Table* t = mContent_Table;
  if (!t || !t->IsOpenObject()) return 0;
  ab_RowSet* set = t->RowSetPart();
  return set && set->IsOpenObject() ? set->PositionOf(ev, rowId) : 0;
}

// Opens the source list and the new list as child tables and walks the source by position. Each
// member ends up as a row id in this content, either matched or newly stored, and that id is added
// to the new list. The walk ends at the first row that cannot be read or the first fault; members
// added before that stay.
void ab_RowContent::CopyListMembers(ab_Env* ev, ab_Filter* filter, ab_RowContent*, uint32_t sourceListId,
                                    ab_Table* sourceTable, uint32_t newListId, ab_Table* table) {
  AB_Env h = ev->AsHandle();
  ab_Table* from = AB_Table_AcquireChildTable(sourceTable, h, sourceListId);
  // The target list is opened only if the source was, so a failed source leaves a single pointer
  // to clean up.
  ab_Table* to = from ? AB_Table_AcquireChildTable(table, h, newListId) : nullptr;
  if (from && to) {
    uint32_t n = AB_Table_CountRows(from, h);
    // Caps the walk at 65536 members; those beyond it are not copied.
    if (n > 65536) n = 65536;
    ab_Row scratch(ev, ab_Usage::GetStack(), from, 64);
    // Positions start at 1, since 0 means that a row is absent. One scratch row serves the whole
    // walk and is cleared before each read.
    for (uint32_t pos = 1; pos <= n && ev->Good(); ++pos) {
      scratch.ClearCells(ev);
      if (!AB_Row_ReadRowAt(&scratch, h, pos)) break;
      // Conversion comes before the search, so the match is made on the same text that a new row
      // would be stored with.
      if (filter) scratch.ConvertCharsets(ev, filter);
      uint32_t id = FindMatchingRow(ev, &scratch);
      if (!id && ev->Good()) id = NewRow(ev, &scratch);
      if (id && ev->Good()) AB_Table_AddRow(to, h, id);
    }
    // The scratch row was built on the source table, so it is closed before that table is.
    scratch.CloseObject(ev);
  }
  for (ab_Table* t : {from, to})
    if (t) {
      // Release alone would not free these tables, because the view and row set of each still
      // refer to it; closing ends those references first.
      t->CloseObject(ev);
      t->ReleaseObject(ev);
    }
}

// ab_TableStoreView

ab_TableStoreView::ab_TableStoreView(ab_Env* ev, const ab_Usage& usage, ab_Store* store, ab_Table* table)
    : ab_View(usage, 0xFFFFFFFF) {
  if (!store || !table) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return;
  }
  // Both references are taken before the view is registered, so no notice can arrive while a
  // pointer is missing. If a step fails, the view is left partly built and NewStoreView closes it.
  if (store->AcquireObject(ev)) mView_Store = store;
  if (ev->Good() && table->AcquireObject(ev)) mView_Table = table;
  if (ev->Good()) store->AddView(ev, this);
}

void ab_TableStoreView::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    // The view leaves the store's list while it still holds the store, so it gets no more notices
    // once its pointers are gone. A store that is no longer open is not asked.
    if (mView_Store && mView_Store->IsOpenObject()) mView_Store->CutView(ev, this);
    Drop(ev, mView_Table);
    Drop(ev, mView_Store);
    CloseView(ev);
    MarkShut();
  }
}

void ab_TableStoreView::SeeBeginModelFlux(ab_Env* ev, ab_Model*) {
  if (IsOpenOrClosingObject() && mView_Table) mView_Table->BeginFlux(ev);
}

void ab_TableStoreView::SeeEndModelFlux(ab_Env* ev, ab_Model*) {
  if (IsOpenOrClosingObject() && mView_Table) mView_Table->EndFlux(ev);
}

// The guard admits a view that is closing, but mView_Table becomes null during the close, and from
// then on notices are ignored.
void ab_TableStoreView::SeeChangedModel(ab_Env* ev, ab_Model*, const ab_Change* change) {
  if (IsOpenOrClosingObject() && mView_Table) mView_Table->SeeStoreChange(ev, change);
}

void ab_TableStoreView::SeeClosingModel(ab_Env* ev, ab_Model*, const ab_Change* change) {
  if (IsOpenOrClosingObject() && mView_Table) mView_Table->CloseSafely(ev, change);
}

// ab_Table

ab_Table::ab_Table(ab_Env* ev, const ab_Usage& usage, uint32_t id, ab_Store* store, uint32_t kind)
    : ab_Model(ev, usage, id, store), mTable_Kind(kind) {}

void ab_Table::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseTable(ev);
    MarkShut();
  }
}

// Undoes the table's ties in order: the view first, so that store notices stop before the parts
// disappear, and the model last. The view and the row set give up their references on this table
// along the way, so whoever calls CloseObject must hold a reference of its own.
void ab_Table::CloseTable(ab_Env* ev) {
  if (ab_TableStoreView* view = mTable_View) {
    mTable_View = nullptr;
    view->CloseObject(ev);
    view->ReleaseObject(ev);
  }
  Drop(ev, mTable_Defaults);
  Drop(ev, mTable_NameSet);
  Drop(ev, mTable_ColumnSet);
  // The row set is closed and not just released, because it refers back to this table. The row
  // content below is only released: derived tables share it with their parent, and closing it here
  // would take it from them.
  if (ab_RowSet* set = mTable_RowSet) {
    mTable_RowSet = nullptr;
    set->CloseObject(ev);
    set->ReleaseObject(ev);
  }
  Drop(ev, mTable_RowContent);
  CloseModel(ev);
}

// The view's constructor takes a reference on this table and registers with the store. mTable_View
// is set only after full success; a failed view is closed, which undoes whatever part of that was
// done.
bool ab_Table::NewStoreView(ab_Env* ev, ab_Store* store) {
  ab_TableStoreView* view = NewHeap<ab_TableStoreView>(ev, ev, ab_Usage::GetHeap(), store, this);
  if (!view) return false;
  if (ev->Bad()) {
    view->CloseObject(ev);
    view->ReleaseObject(ev);
    return false;
  }
  mTable_View = view;
  return true;
}

// The view holds a reference on the table and the table on the view; closing
// the table closes the view, which lets both go.
ab_Table* ab_Table::NewTopTable(ab_Env* ev, uint32_t id, ab_Store* store, uint32_t kind) {
  ab_Table* table = NewHeap<ab_Table>(ev, ev, ab_Usage::GetHeap(), id, store, kind);
  if (!table) return nullptr;
  if (ev->Good()) table->NewStoreView(ev, store);
  if (ev->Good()) {
    ab_Defaults* d = NewHeap<ab_Defaults>(ev, ev, ab_Usage::GetHeap(), store);
    if (d) {
      table->SetDefaults(ev, d);
      // SetDefaults took a reference for the table, so the one from creation is given back and the
      // table alone keeps the part. The next two parts follow the same pattern.
      d->ReleaseObject(ev);
    }
    ab_NameSet* n = ev->Good() ? NewHeap<ab_NameSet>(ev, ev, ab_Usage::GetHeap(), store) : nullptr;
    if (n) {
      table->SetNameSet(ev, n);
      n->ReleaseObject(ev);
    }
    ab_ColumnSet* c = ev->Good() ? NewHeap<ab_ColumnSet>(ev, ev, ab_Usage::GetHeap(), store) : nullptr;
    if (c) {
      table->SetColumnSet(ev, c);
      c->ReleaseObject(ev);
    }
  }
  if (ev->Bad()) {
    // The close breaks the ring between table and view; without it the release would leave both in
    // memory.
    table->CloseObject(ev);
    table->ReleaseObject(ev);
    return nullptr;
  }
  return table;
}

// Makes a table that shares the parent's defaults, name set, column set and row content. A zero
// id, null rowSet or zero kind is taken from the parent. If building fails after allocation, the
// result is a closed table rather than null, so the caller must test the environment and still
// release it.
ab_Table* ab_Table::DerivedTable(ab_Env* ev, ab_Table* parent, ab_RowSet* rowSet, uint32_t id, uint32_t kind) {
  if (!parent) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return nullptr;
  }
  if (!id) id = parent->PartId();
  if (!rowSet) rowSet = parent->mTable_RowSet;
  if (!kind) kind = parent->mTable_Kind;
  ab_Table* table = NewHeap<ab_Table>(ev, ev, ab_Usage::GetHeap(), id, parent->GetPartStore(), kind);
  if (!table) return nullptr;
  // CheckParts raises a fault for an incomplete parent, which makes the Good test below skip the
  // sharing as well.
  if (ev->Good() && parent->CheckParts(ev)) table->NewStoreView(ev, parent->GetPartStore());
  if (ev->Good()) {
    table->SetDefaults(ev, parent->mTable_Defaults);
    table->SetNameSet(ev, parent->mTable_NameSet);
    table->SetColumnSet(ev, parent->mTable_ColumnSet);
    table->SetRowSet(ev, rowSet);
    table->SetRowContent(ev, parent->mTable_RowContent);
    table->mTable_Flag = parent->mTable_Flag;
    if (ev->Bad()) {
      // The parts are released here without being closed. Had the row set stayed in its field,
      // CloseObject below would close it, though the caller or the parent may still be using it.
      Drop(ev, table->mTable_Defaults);
      Drop(ev, table->mTable_NameSet);
      Drop(ev, table->mTable_ColumnSet);
      Drop(ev, table->mTable_RowSet);
      Drop(ev, table->mTable_RowContent);
    }
  }
  if (ev->Bad()) table->CloseObject(ev);
  return table;
}

// Shared by the five setters. The new part is acquired before the old one is released, so a failed
// acquire changes nothing; null empties the field. Setting the part already held returns early and
// leaves its count as it was.
template <class T>
void ab_Table::SetPart(ab_Env* ev, T*& field, T* part) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return;
  }
  if (part == field) return;
  if (part && !part->AcquireObject(ev)) return;
  T* old = field;
  field = part;
  if (old) old->ReleaseObject(ev);
}

void ab_Table::SetDefaults(ab_Env* ev, ab_Defaults* p) { SetPart(ev, mTable_Defaults, p); }
void ab_Table::SetNameSet(ab_Env* ev, ab_NameSet* p) { SetPart(ev, mTable_NameSet, p); }
void ab_Table::SetColumnSet(ab_Env* ev, ab_ColumnSet* p) { SetPart(ev, mTable_ColumnSet, p); }
void ab_Table::SetRowContent(ab_Env* ev, ab_RowContent* p) { SetPart(ev, mTable_RowContent, p); }

void ab_Table::SetRowSet(ab_Env* ev, ab_RowSet* p) {
  SetPart(ev, mTable_RowSet, p);
  // Binding makes the set refer back to this table, a ring that CloseTable breaks. The field is
  // compared with p so that a set which was not accepted is not bound.
  if (ev->Good() && p && mTable_RowSet == p) p->BindTable(ev, this);
}

// Returns a borrowed pointer with no added reference. A missing part counts as a broken table: the
// fault is raised and the table is closed at once, so callers need their own reference on it.
template <class T>
T* ab_Table::GetPart(ab_Env* ev, T* field, uint32_t fault) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kTableNotOpen);
    return nullptr;
  }
  if (!field) {
    ev->NewModelFault(fault);
    CloseObject(ev);
    return nullptr;
  }
  return field;
}

ab_Defaults* ab_Table::GetDefaults(ab_Env* ev) { return GetPart(ev, mTable_Defaults, ab_Fault_kNoDefaults); }
ab_NameSet* ab_Table::GetNameSet(ab_Env* ev) { return GetPart(ev, mTable_NameSet, ab_Fault_kNoNameSet); }
ab_ColumnSet* ab_Table::GetColumnSet(ab_Env* ev) { return GetPart(ev, mTable_ColumnSet, ab_Fault_kNoColumnSet); }
ab_RowSet* ab_Table::GetRowSet(ab_Env* ev) { return GetPart(ev, mTable_RowSet, ab_Fault_kNoTableRowSet); }
ab_RowContent* ab_Table::GetRowContent(ab_Env* ev) {
  return GetPart(ev, mTable_RowContent, ab_Fault_kNoTableRowContent);
}

// Tests all six parts without stopping at the first gap, so one call records a fault for each
// missing part. Unlike GetPart it leaves the table open.
bool ab_Table::CheckParts(ab_Env* ev) const {
  if (!mTable_View) ev->NewModelFault(ab_Fault_kNoStoreView);
  if (!mTable_Defaults) ev->NewModelFault(ab_Fault_kNoDefaults);
  if (!mTable_NameSet) ev->NewModelFault(ab_Fault_kNoNameSet);
  if (!mTable_ColumnSet) ev->NewModelFault(ab_Fault_kNoColumnSet);
  if (!mTable_RowSet) ev->NewModelFault(ab_Fault_kNoTableRowSet);
  if (!mTable_RowContent) ev->NewModelFault(ab_Fault_kNoTableRowContent);
  return mTable_View && mTable_Defaults && mTable_NameSet && mTable_ColumnSet && mTable_RowSet && mTable_RowContent;
}

uint32_t ab_Table::FindRowByDistName(ab_Env* ev, const char* text) {
  if (text && mTable_RowContent && mTable_RowContent->IsOpenObject())
    return mTable_RowContent->FindRowByDistName(ev, text);
  return 0;
}

void ab_Table::BeginFlux(ab_Env* ev) {
  if (IsOpenObject() && mModel_Views.IsNotEmpty()) BeginModelFlux(ev);
}

void ab_Table::EndFlux(ab_Env* ev) {
  if (IsOpenObject() && mModel_Views.IsNotEmpty()) EndModelFlux(ev);
}

void ab_Table::SeeStoreChange(ab_Env* ev, const ab_Change* change) {
  // Without views nobody would hear the result, so the notice is dropped before the row set is
  // examined. With views, a missing or closed row set is a fault and ends the table.
  if (!IsOpenObject() || mModel_Views.IsEmpty()) return;
  if (!mTable_RowSet) {
    ev->NewModelFault(ab_Fault_kNoTableRowSet);
    CloseObject(ev);
    return;
  }
  if (!mTable_RowSet->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kRowSetNotOpen);
    CloseObject(ev);
    return;
  }
  mTable_RowSet->SeeChange(ev, change);
}

void ab_Table::CloseSafely(ab_Env* ev, const ab_Change*) {
  // The notice comes from the store view, whose own reference on the table ends during the close.
  // The extra one keeps the table alive until CloseObject returns.
  AcquireObject(ev);
  CloseObject(ev);
  ReleaseObject(ev);
}

// Plain entries

namespace {
ab_Env* EnvOf(AB_Env h) { return ab_Env::FromHandle(h); }

// Gate for the plain entries. A null table and a closed one raise the same fault, and the caller
// then returns its own empty value.
bool OpenTable(ab_Table* table, ab_Env* ev) {
  if (!table || !table->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kTableNotOpen);
    return false;
  }
  return true;
}

// A derived table over a new row set: the table takes the set's id and holds
// it; the caller's reference to the set is dropped.
ab_Table* TableOverNewSet(ab_Env* ev, ab_Table* parent, ab_RowSet* set, uint32_t kind) {
  if (!set) return nullptr;
  ab_Table* table = nullptr;
  // The set's id becomes the table's id, and binding moves the set from its earlier table to the
  // new one.
  if (ev->Good()) table = ab_Table::DerivedTable(ev, parent, set, set->PartId(), kind);
  set->ReleaseObject(ev);
  // DerivedTable can hand back a closed table along with a fault. Only its last reference is left
  // to drop, and the caller sees a plain null.
  if (table && ev->Bad()) {
    table->ReleaseObject(ev);
    return nullptr;
  }
  return table;
}
}  // namespace

ab_Table* AB_Table_GetTopTable(ab_Table* table, AB_Env h) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(table, ev)) return nullptr;
  ab_Store* store = table->GetOpenStore(ev);
  return store ? store->GetTopTable(ev) : nullptr;
}

uint32_t AB_Table_GetKind(ab_Table* t, AB_Env h) { return OpenTable(t, EnvOf(h)) ? t->Kind() : 0; }
uint32_t AB_Table_GetId(ab_Table* t, AB_Env h) { return OpenTable(t, EnvOf(h)) ? t->PartId() : 0; }
uint32_t AB_Table_GetUsage(ab_Table* t, AB_Env h) { return OpenTable(t, EnvOf(h)) ? t->ObjectUsage() : 0; }
uint32_t AB_Table_GetFlag(ab_Table* t, AB_Env h) { return OpenTable(t, EnvOf(h)) ? t->Flag() : 0; }
// Unlike its neighbours, this entry has no open check: a null table gives 0 without a fault, and
// the rest is left to AcquireObject.
uint32_t AB_Table_Acquire(ab_Table* t, AB_Env h) { return t ? t->AcquireObject(EnvOf(h)) : 0; }

void AB_Object_Close(ab_Object* object, AB_Env h) {
  if (object) object->CloseObject(EnvOf(h));
}

const char* AB_Table_NameOfColumn(ab_Table* t, AB_Env h, ab_column_uid token) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return nullptr;
  ab_NameSet* names = t->GetNameSet(ev);
  return names ? names->GetName(ev, token) : nullptr;
}

ab_column_uid AB_Table_ColumnOfName(ab_Table* t, AB_Env h, const char* name) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return 0;
  ab_NameSet* names = t->GetNameSet(ev);
  return names ? names->GetToken(ev, name) : 0;
}

// If the table is not open or has no defaults, outCount is not written, so callers should set it
// beforehand. With room 3 the standard defaults write 3 columns, report 3 and return 5.
uint32_t AB_Table_GetDefaultColumns(ab_Table* t, AB_Env h, AB_Column* out, uint32_t room, uint32_t* outCount) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return 0;
  ab_Defaults* d = t->GetDefaults(ev);
  return d ? d->GetDefaultColumns(ev, out, room, outCount) : 0;
}

ab_Row* AB_Table_NewDefaultRow(ab_Table* t, AB_Env h) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return nullptr;
  ab_Defaults* d = t->GetDefaults(ev);
  return d ? d->MakeDefaultPersonRow(ev, t) : nullptr;
}

ab_Row* AB_Table_NewRowFromColumns(ab_Table* t, AB_Env h, const AB_Column* columns, uint32_t count) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return nullptr;
  ab_Defaults* d = t->GetDefaults(ev);
  if (!d) return nullptr;
  // The descriptors need not end in a zero record: take count of them.
  AB_Column* copy = static_cast<AB_Column*>(ev->HeapAlloc((count + 1) * sizeof(AB_Column)));
  if (!copy) return nullptr;
  for (uint32_t i = 0; i < count; ++i) copy[i] = columns[i];
  // MakeRowFromColumns scans for a zero record and this one ends its scan. A zero sColumn_Uid
  // among the caller's own records would end it sooner.
  copy[count] = AB_Column{nullptr, nullptr, 0, 0, 0, 0};
  ab_Row* row = d->MakeRowFromColumns(ev, t, copy);
  ev->HeapFree(copy);
  return row;
}

namespace {
ab_Row* NewRowFromDefaults(ab_Table* t, AB_Env h, bool list) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return nullptr;
  ab_Defaults* d = t->GetDefaults(ev);
  if (!d) return nullptr;
  // One slot more than the room of 32 passed below, so the terminator has a place even when all 32
  // are filled. Person cells give n 27 and list cells give n 5.
  AB_Cell cells[33];
  uint32_t n = 0;
  if (list) d->GetDefaultListCells(ev, cells, 32, &n);
  else d->GetDefaultPersonCells(ev, cells, 32, &n);
  cells[n] = AB_Cell{0, 0, 0, 0, nullptr};
  return AB_Table_NewRowWithCells(t, h, cells);
}
}  // namespace

ab_Row* AB_Table_NewPersonRow(ab_Table* t, AB_Env h) { return NewRowFromDefaults(t, h, false); }
ab_Row* AB_Table_NewListRow(ab_Table* t, AB_Env h) { return NewRowFromDefaults(t, h, true); }

// Builds the row directly, without the defaults part, so any open table will do. The cells must
// end in a zero column; the caller owns the returned row.
ab_Row* AB_Table_NewRowWithCells(ab_Table* t, AB_Env h, const AB_Cell* cells) {
  ab_Env* ev = EnvOf(h);
  if (!OpenTable(t, ev)) return nullptr;
  uint32_t n = 0;
  while (cells && cells[n].sCell_Column) ++n;
  ab_Row* row = NewHeap<ab_Row>(ev, ev, ab_Usage::GetHeap(), t, n + 1);
  if (!row) return nullptr;
  row->AddCells(ev, cells);
  if (ev->Bad()) {
    row->ReleaseObject(ev);
    return nullptr;
  }
  return row;
}

// Searches by example: a stack row with just the email cell is matched against the table. A null
// table or an empty address gives 0 without a fault, and a fault on the way turns any id found
// into 0.
uint32_t AB_Table_FindRowByEmail(ab_Table* t, AB_Env h, const char* email) {
  ab_Env* ev = EnvOf(h);
  if (!t || !email || !*email) return 0;
  ab_Row scratch(ev, ab_Usage::GetStack(), t, 4);
  uint32_t id = 0;
  if (scratch.PutString(ev, email, AB_Column_kEmail)) id = scratch.FindTableRow(ev);
  scratch.CloseObject(ev);
  return ev->Good() ? id : 0;
}

// Declares ev and set in the calling function, so use it once per function and as its first
// statement. The fail argument may be left empty in a void function. GetRowSet closes a table that
// has no row set.
#define AB_TABLE_ROWSET(t, h, fail)   \
  ab_Env* ev = EnvOf(h);              \
  if (!OpenTable(t, ev)) return fail; \
  ab_RowSet* set = t->GetRowSet(ev);  \
  if (!set) return fail

#define AB_TABLE_CONTENT(t, h, fail)             \
  ab_Env* ev = EnvOf(h);                         \
  if (!OpenTable(t, ev)) return fail;            \
  ab_RowContent* content = t->GetRowContent(ev); \
  if (!content) return fail

bool AB_Table_CanSortBy(ab_Table* t, AB_Env h, ab_column_uid column) {
  AB_TABLE_ROWSET(t, h, false);
  return set->CanSortBy(ev, column);
}

// An unknown name raises a fault in the name set and gives token 0, so the sort test is skipped.
bool AB_Table_CanSortByName(ab_Table* t, AB_Env h, const char* name) {
  ab_column_uid token = AB_Table_ColumnOfName(t, h, name);
  return token && AB_Table_CanSortBy(t, h, token);
}

bool AB_Table_SortBy(ab_Table* t, AB_Env h, ab_column_uid column) {
  AB_TABLE_ROWSET(t, h, false);
  return set->SortBy(ev, column);
}

bool AB_Table_SortByName(ab_Table* t, AB_Env h, const char* name) {
  ab_column_uid token = AB_Table_ColumnOfName(t, h, name);
  return token && AB_Table_SortBy(t, h, token);
}

void AB_Table_SetAscending(ab_Table* t, AB_Env h, bool ascending) {
  AB_TABLE_ROWSET(t, h, );
  // Here too an unchanged direction is filtered out, so an overriding SetAscending is called only
  // for a real change.
  if (set->IsAscending() != ascending) set->SetAscending(ev, ascending);
}

bool AB_Table_IsAscending(ab_Table* t, AB_Env h) {
  AB_TABLE_ROWSET(t, h, false);
  return set->IsAscending();
}

ab_column_uid AB_Table_SortColumn(ab_Table* t, AB_Env h) {
  AB_TABLE_ROWSET(t, h, 0);
  return set->SortColumn(ev);
}

// False is also the answer when the table or its row set is unavailable, so it proves an order
// only while the environment is good.
bool AB_Table_IsUnsorted(ab_Table* t, AB_Env h) {
  AB_TABLE_ROWSET(t, h, false);
  return set->SortColumn(ev) == 0;
}

ab_Table* AB_Table_AcquireSortedBy(ab_Table* t, AB_Env h, ab_column_uid column) {
  AB_TABLE_ROWSET(t, h, nullptr);
  // A table already in that order is returned itself with one more reference, so the caller owes a
  // release either way. Closing the result in this case closes t for its other users too.
  if (set->SortColumn(ev) == column) return t->AcquireObject(ev) ? t : nullptr;
  // Kind 0 makes the derived table keep the kind of t, since a new order does not change what the
  // table lists.
  return TableOverNewSet(ev, t, set->SortedBy(ev, column), 0);
}

uint32_t AB_Table_FindRowByValue(ab_Table* t, AB_Env h, const char* text, ab_column_uid column) {
  AB_TABLE_ROWSET(t, h, 0);
  return set->FindRowByValue(ev, text, column);
}

ab_Table* AB_Table_AcquireSearchTable(ab_Table* t, AB_Env h, const char* text, const ab_column_uid* columns) {
  AB_TABLE_ROWSET(t, h, nullptr);
  return TableOverNewSet(ev, t, set->NewSearch(ev, text, columns), ab_Table_kSearch);
}

ab_Table* AB_Table_AcquireSubTable(ab_Table* t, AB_Env h) {
  AB_TABLE_ROWSET(t, h, nullptr);
  return TableOverNewSet(ev, t, set->AcquireSubSet(ev), ab_Table_kSubSet);
}

ab_Table* AB_Table_AcquireChildTable(ab_Table* t, AB_Env h, uint32_t listRowId) {
  AB_TABLE_CONTENT(t, h, nullptr);
  return TableOverNewSet(ev, t, content->AcquireChildren(ev, listRowId), ab_Table_kMembers);
}

ab_Table* AB_Table_AcquireParentTable(ab_Table* t, AB_Env h, uint32_t rowId) {
  AB_TABLE_CONTENT(t, h, nullptr);
  return TableOverNewSet(ev, t, content->AcquireParents(ev, rowId), ab_Table_kParents);
}

uint32_t AB_Table_CountMembers(ab_Table* t, AB_Env h, uint32_t listRowId) {
  AB_TABLE_CONTENT(t, h, 0);
  return content->CountMembers(ev, listRowId);
}

uint32_t AB_Table_CountRows(ab_Table* t, AB_Env h) {
  AB_TABLE_ROWSET(t, h, 0);
  return set->CountRows(ev);
}

uint32_t AB_Table_RowAt(ab_Table* t, AB_Env h, uint32_t pos) {
  AB_TABLE_ROWSET(t, h, 0);
  return set->RowAt(ev, pos);
}

uint32_t AB_Table_GetRows(ab_Table* t, AB_Env h, uint32_t* out, uint32_t capacity, uint32_t start) {
  AB_TABLE_ROWSET(t, h, 0);
  return set->GetRows(ev, out, capacity, start);
}

uint32_t AB_Table_PositionOf(ab_Table* t, AB_Env h, uint32_t rowId) {
  AB_TABLE_ROWSET(t, h, 0);
  return set->PositionOf(ev, rowId);
}

uint32_t AB_Table_AddRow(ab_Table* t, AB_Env h, uint32_t rowId) {
  AB_TABLE_ROWSET(t, h, 0);
  // Position 0 means that the caller names no place.
  return set->AddRow(ev, rowId, 0);
}

uint32_t AB_Table_PlaceRowAt(ab_Table* t, AB_Env h, uint32_t rowId, uint32_t pos) {
  AB_TABLE_ROWSET(t, h, 0);
  // Moves a row already present and does not insert one. In a sorted set the order decides the
  // place, so the call returns 0, as it does for an absent row, without a fault of its own.
  if (set->SortColumn(ev) != 0 || set->PositionOf(ev, rowId) == 0) return 0;
  return set->AddRow(ev, rowId, pos);
}

bool AB_Table_CutRow(ab_Table* t, AB_Env h, uint32_t rowId) {
  AB_TABLE_ROWSET(t, h, false);
  return set->CutRow(ev, rowId);
}

// Cuts the row from the row content, where AB_Table_CutRow takes it only from this table's set.
// The return value is the position before the cut, so 0 can mean a row that was not in this table
// but was still passed to the content.
uint32_t AB_Table_DeleteRow(ab_Table* t, AB_Env h, uint32_t rowId) {
  ab_Env* ev = EnvOf(h);
  // Read first, because the row may have no position after the cut. This call also checks t: a
  // null or closed table raises a fault and the next line returns before t is used.
  uint32_t pos = AB_Table_PositionOf(t, h, rowId);
  if (ev->Bad()) return 0;
  ab_RowContent* content = t->GetRowContent(ev);
  if (content) content->CutRow(ev, rowId);
  return pos;
}

// Tables over the same row content share row ids, so row 12 is simply added to the set of t and 12
// is returned. Otherwise the content copies the row and the new id is added and returned. Copying
// a table onto itself gives 0 without a fault.
uint32_t AB_Table_CopyRow(ab_Table* t, AB_Env h, ab_Table* source, uint32_t rowId) {
  ab_Env* ev = EnvOf(h);
  if (t == source) return 0;
  if (!OpenTable(t, ev) || !OpenTable(source, ev)) return 0;
  ab_RowContent* mine = t->GetRowContent(ev);
  ab_RowContent* theirs = mine ? source->GetRowContent(ev) : nullptr;
  if (!theirs) return 0;
  uint32_t id = rowId;
  if (mine != theirs) {
    id = mine->CopyRow(ev, theirs, rowId);
    if (!id) return 0;
  }
  ab_RowSet* set = t->GetRowSet(ev);
  if (set) set->AddRow(ev, id, 0);
  return ev->Good() ? id : 0;
}
