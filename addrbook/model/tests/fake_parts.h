// Test doubles of the stored parts: a row set over a vector of ids and a row
// content over a map of cell values, enough to drive tables and rows.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "addrbook/model/abfile.h"
#include "addrbook/model/abstore.h"
#include "addrbook/model/abstring.h"
#include "addrbook/model/abtable.h"

namespace abtest {

// Keeps an address book in memory so that tables and rows can run without a database file.
// FakeBook ties the parts together: a table asks its row set which ids it shows and in what order,
// and its row content for the cells behind an id. Positions count from 1, and 0 stands for no row
// or no position. A list's members live in the content's map, and a set handed out for that list
// edits the map's vector itself. The tests read the public vectors, maps and counters directly to
// see what the model did.
class FakeStore : public ab_Store {
 public:
  explicit FakeStore(ab_Env* ev, uint16_t charset = 2)
      : ab_Store(ev, ab_Usage::GetHeap(), "fake.qa2", 0, nullptr, charset) {}
  ab_Table* GetTopTable(ab_Env*) override { return top; }
  // Null means either that no top table is set or that AcquireObject failed; a table that comes
  // back carries a reference the caller must release.
  ab_Table* AcquireTopTable(ab_Env* ev) override { return top && top->AcquireObject(ev) ? top : nullptr; }
  void OpenStoreContent(ab_Env*) override { mStore_ContentState = ab_Store_kContentOpen; }
  void SaveStoreContent(ab_Env*) override {}
  void CloseStoreContent(ab_Env*) override { mStore_ContentState = ab_Store_kContentShut; }
  uint32_t BeginBatch(ab_Env*, uint32_t interval) override { return interval; }
  void EndBatch(ab_Env*) override {}
  bool ImportBinaryDb(ab_Env*, ab_File*, ab_Thumb*) override { return false; }
  bool ImportCurrentDb(ab_Env*, ab_File*, ab_Thumb*) override { return false; }
  ab_Table* top = nullptr;
};

class FakeRowSet : public ab_RowSet {
 public:
  FakeRowSet(ab_Env* ev, ab_Store* store, ab_Table* table, ab_column_uid sort = 0,
             std::vector<uint32_t>* backing = nullptr)
      : ab_RowSet(ev, ab_Usage::GetHeap(), AB_ModelCounters::Get().NewPartId(), store, table),
        ids(backing ? *backing : own) {
    mRowSet_SortColumn = sort;
  }
  // An id already in the set stays where it is, whatever pos says, and adds doesn't count it; so
  // adds tells real insertions from repeated ones.
  uint32_t AddRow(ab_Env*, uint32_t id, uint32_t pos) override {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return id;
    // pos is the place the new id will have, from 1; 0 or a place past the end appends. With ids
    // {8, 16}, adding 24 at 2 gives {8, 24, 16}, and at 3 gives {8, 16, 24}.
    if (pos == 0 || pos > ids.size()) ids.push_back(id);
    else ids.insert(ids.begin() + (pos - 1), id);
    ++adds;
    return id;
  }
  uint32_t RowAt(ab_Env*, uint32_t pos) override { return pos && pos <= ids.size() ? ids[pos - 1] : 0; }
  uint32_t PositionOf(ab_Env*, uint32_t id) override {
    auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? 0 : static_cast<uint32_t>(it - ids.begin() + 1);
  }
  uint32_t CountRows(ab_Env*) override { return static_cast<uint32_t>(ids.size()); }
  // start is a position from 1, and 0 also means the first row. For ids {8, 16, 24}, start 2 and
  // capacity 5 write 16 and 24 and return 2; a start past the end returns 0 and leaves out
  // untouched.
  uint32_t GetRows(ab_Env*, uint32_t* out, uint32_t capacity, uint32_t start) override {
    uint32_t n = 0;
    for (uint32_t i = start ? start - 1 : 0; i < ids.size() && n < capacity; ++i) out[n++] = ids[i];
    return n;
  }
  bool CutRow(ab_Env*, uint32_t id) override {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids.erase(it);
    return true;
  }
  uint32_t RowSetHook11(ab_Env* ev, uint32_t, uint32_t) override {
    ev->NewModelFault(ab_Fault_kNotSupported);
    return 0;
  }
  ab_RowSet* AcquireSubSet(ab_Env* ev) override { return Copy(ev, mRowSet_SortColumn); }
  ab_RowSet* NewSearch(ab_Env* ev, const char*, const ab_column_uid*) override { return Copy(ev, 0); }
  // Looks only at the low three bits of the token: 70 is 8 * 8 + 6 and can be sorted by, 7 can't.
  bool CanSortBy(ab_Env*, ab_column_uid column) override { return (column & 7) == 6; }
  // Records the column and sends the notice but leaves ids in their order, so a test can check the
  // notice and the column, not a sorted result.
  bool SortBy(ab_Env* ev, ab_column_uid column) override {
    mRowSet_SortColumn = column;
    SendReorderNotice(ev);
    return true;
  }
  ab_column_uid SortColumn(ab_Env*) override { return mRowSet_SortColumn; }
  ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid column) override { return Copy(ev, column); }

  std::vector<uint32_t> own;
  std::vector<uint32_t>& ids;  // a member set writes through to its list
  int adds = 0;

 private:
  FakeRowSet* Copy(ab_Env* ev, ab_column_uid sort) {
    auto* set = new FakeRowSet(ev, GetPartStore(), RowSetTable(), sort);
    // ids is a reference, so this assignment copies the list into the new set's own vector. Later
    // edits of either set don't show in the other, even when the source writes through to a list
    // in the content. The new set's adds starts again at 0.
    set->ids = ids;
    return set;
  }
};

class FakeRowContent : public ab_RowContent {
 public:
  using Cells = std::vector<std::pair<ab_column_uid, std::string>>;
  FakeRowContent(ab_Env* ev, ab_Store* store, ab_Table* table) : ab_RowContent(ev, ab_Usage::GetHeap(), store, table) {}

  uint32_t FindRowByDistName(ab_Env*, const char* dn) override {
    for (auto& [id, cells] : rows)
      for (auto& [t, v] : cells)
        if (t == AB_Column_kDistName && v == dn) return id;
    return 0;
  }
  // Matches on the email cell alone, compared exactly, and returns the lowest matching id because
  // the map is ordered. A row without an email matches nothing. finds goes up on each call, hit or
  // miss, so tests can tell whether a lookup took place.
  uint32_t FindMatchingRow(ab_Env* ev, ab_Row* row) override {
    ++finds;
    const char* mail = row->GetValue(ev, AB_Column_kEmail);
    for (auto& [id, cells] : rows)
      for (auto& [t, v] : cells)
        if (mail && t == AB_Column_kEmail && v == mail) return id;
    return 0;
  }
  uint32_t NewRow(ab_Env* ev, ab_Row* row) override {
    // Ids are multiples of 8: the first row gets 8, the second 16. An id isn't used again after
    // CutRow, since next only grows.
    uint32_t id = next++ * 8;
    Cells& cells = rows[id];
    for (uint32_t i = 1; i <= row->CountCells(); ++i) {
      const AB_Cell* c = row->CellAt(ev, i);
      // Empty cells are not stored, so reading the row back doesn't put them, and Value gives ""
      // for them just as for a column that was never there.
      if (c->sCell_Length) cells.emplace_back(c->sCell_Column, c->sCell_Content);
    }
    return id;
  }
  // Removes the cells only. The id stays in any row set or member list that holds it, and the
  // row's own entry in members stays too.
  bool CutRow(ab_Env*, uint32_t id) override { return rows.erase(id) != 0; }
  uint32_t CopyRow(ab_Env*, ab_RowContent*, uint32_t) override { return 0; }
  bool ReadRowLimited(ab_Env* ev, ab_Row* row, uint32_t id, uint32_t) override { return ReadRow(ev, row, id); }
  bool ReadRow(ab_Env* ev, ab_Row* row, uint32_t id) override {
    auto it = rows.find(id);
    if (it == rows.end()) {
      ev->NewModelFault(457);
      return false;
    }
    for (auto& [t, v] : it->second) row->PutString(ev, v.c_str(), t);
    return ev->Good();
  }
  bool ResetRow(ab_Env*, ab_Row*, uint32_t) override { return false; }
  bool UpdateRow(ab_Env*, ab_Row*, uint32_t) override { return false; }
  uint32_t ContentHook10(ab_Env* ev, uint32_t) override { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
  uint32_t CountMembers(ab_Env*, uint32_t id) override { return static_cast<uint32_t>(members[id].size()); }
  // A list without members yet still gets an empty set, which creates its entry in members; a row
  // that is no list gets null unless it already has an entry there.
  ab_RowSet* AcquireChildren(ab_Env* ev, uint32_t id) override {
    if (!members.count(id) && !(rows.count(id) && IsListRow(id))) return nullptr;
    // The set keeps a pointer to this vector. Adding other entries to a std::map doesn't move it,
    // but the content must outlive the set.
    return new FakeRowSet(ev, GetPartStore(), ContentTable(), 0, &members[id]);
  }
  uint32_t ContentHook13(ab_Env* ev, uint32_t) override { return ev->NewModelFault(ab_Fault_kNotSupported), 0; }
  ab_RowSet* AcquireParents(ab_Env*, uint32_t) override { return nullptr; }

  // The first kIsPerson cell decides: a value starting with 't' is a person, another non-empty
  // value such as "false" is a list. Without that cell the row counts as no list.
  bool IsListRow(uint32_t id) {
    for (auto& [t, v] : rows[id])
      if (t == AB_Column_kIsPerson) return !v.empty() && v[0] != 't';
    return false;
  }
  std::string Value(uint32_t id, ab_column_uid column) {
    for (auto& [t, v] : rows[id])
      if (t == column) return v;
    return "";
  }
  std::map<uint32_t, Cells> rows;
  std::map<uint32_t, std::vector<uint32_t>> members;
  uint32_t next = 1;
  int finds = 0;
};

// A store with a top table over the two doubles.
struct FakeBook {
  // The order matters: the table needs the store, and both doubles need the store and the table
  // before the table can be given them.
  explicit FakeBook(ab_Env* ev, uint16_t charset = 2) : store(new FakeStore(ev, charset)) {
    table = ab_Table::NewTopTable(ev, AB_ModelCounters::Get().NewPartId(), store, ab_Table_kTop);
    set = new FakeRowSet(ev, store, table, AB_Column_kFullName);
    content = new FakeRowContent(ev, store, table);
    table->SetRowSet(ev, set);
    table->SetRowContent(ev, content);
    store->top = table;
  }
  // Lets go of the references the constructor made, the store last because the other parts were
  // built on it. The pointers are not cleared, so the book can't be used afterwards.
  void Close(ab_Env* ev) {
    set->ReleaseObject(ev);
    content->ReleaseObject(ev);
    store->CloseObject(ev);  // closes the table through its store view
    table->ReleaseObject(ev);
    store->ReleaseObject(ev);
  }
  FakeStore* store;
  ab_Table* table;
  FakeRowSet* set;
  FakeRowContent* content;
};

}  // namespace abtest
