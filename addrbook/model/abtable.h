// Tables and their parts: a table is a model over an ordered set of row ids
// (the row set) and the cells behind them (the row content), with the name
// set, column set and defaults that every table of a store shares. Stored
// implementations of the row set and row content live with the store.
#pragma once

#include <cstdint>

#include "addrbook/model/abrow.h"

// Declares a table and the parts it is put together from, along with the plain functions that
// reach them through a handle. A table answers questions of order and membership through its row
// set, and those about cells and stored rows through its row content. Derived tables for searches,
// members or parents get a row set of their own and share the remaining parts with their parent.
// Objects are counted, setters take their own reference, and inline part getters lend a pointer
// without adding one. Row ids and positions use 0 for none.
class ab_RowSet;
class ab_RowContent;
class ab_Defaults;
class ab_NameSet;
class ab_ColumnSet;
class ab_TableStoreView;

// The kinds leave out 0 because DerivedTable reads a zero kind as the kind of the parent. The
// fault numbers tell apart which part was missing or not open.
enum : uint32_t {
  ab_Table_kTop = 2,
  ab_Table_kMembers = 4,
  ab_Table_kParents = 5,
  ab_Table_kSubSet = 6,
  ab_Table_kSearch = 7,
  ab_Fault_kNoDefaults = 265,
  ab_Fault_kNoNameSet = 266,
  ab_Fault_kNoColumnSet = 267,
  ab_Fault_kNoStoreView = 272,
  ab_Fault_kUnknownColumnName = 350,
  ab_Fault_kUnknownColumnToken = 351,
  ab_Fault_kRowSetNoTable = 686,
  ab_Fault_kRowSetNotOpen = 687,
  ab_Fault_kRowContentNoTable = 927,
};

// The standard names and tokens, per table.
class ab_NameSet : public ab_Part {
 public:
  ab_NameSet(ab_Env* ev, const ab_Usage& usage, ab_Store* store);
  virtual const char* GetName(ab_Env* ev, ab_column_uid token);
  virtual ab_column_uid GetToken(ab_Env* ev, const char* name);
  // Creates nothing: the name must already be known, and an unknown one raises a fault and returns
  // 0, as in GetToken.
  virtual ab_column_uid NewToken(ab_Env* ev, const char* name) { return GetToken(ev, name); }
};

// A column interface whose operations this system does not support.
class ab_ColumnSet : public ab_Part {
 public:
  ab_ColumnSet(ab_Env* ev, const ab_Usage& usage, ab_Store* store);
  virtual uint32_t ColumnHook1(ab_Env* ev);
  virtual bool ColumnHook2(ab_Env* ev);
  virtual bool ColumnHook3(ab_Env* ev);
  virtual uint32_t ColumnHook4(ab_Env* ev);
  virtual uint32_t ColumnHook5(ab_Env* ev);
  virtual uint32_t ColumnHook6(ab_Env* ev);
  virtual uint32_t ColumnHook7(ab_Env* ev);
  virtual uint32_t ColumnHook8(ab_Env* ev);
};

// Default cell layouts of new rows and the default display columns.
class ab_Defaults : public ab_Part {
 public:
  ab_Defaults(ab_Env* ev, const ab_Usage& usage, ab_Store* store);
  // The three makers return a heap row whose reference belongs to the caller, or null with the
  // fault left in the environment.
  virtual ab_Row* MakeDefaultPersonRow(ab_Env* ev, ab_Table* table);
  virtual ab_Row* MakeRowFromCells(ab_Env* ev, ab_Table* table, const AB_Cell* templates);
  virtual ab_Row* MakeRowFromColumns(ab_Env* ev, ab_Table* table, const AB_Column* columns);
  // The return value is the number of templates there are, while outCount receives the number
  // written. Passing a null out is a way to learn the size first.
  virtual uint32_t GetDefaultPersonCells(ab_Env* ev, AB_Cell* out, uint32_t room, uint32_t* outCount);
  virtual uint32_t GetDefaultListCells(ab_Env* ev, AB_Cell* out, uint32_t room, uint32_t* outCount);
  virtual uint32_t GetDefaultColumns(ab_Env* ev, AB_Column* out, uint32_t room, uint32_t* outCount);
};

// An ordered list of row ids bound to one table at a time. The base class handles the binding,
// notices and direction; storage, order and search are left to derived classes.
class ab_RowSet : public ab_Part {
 public:
  ab_RowSet(ab_Env* ev, const ab_Usage& usage, uint32_t id, ab_Store* store, ab_Table* table);
  void CloseObject(ab_Env* ev) override;

  virtual void SeeChange(ab_Env* ev, const ab_Change* change);
  virtual uint32_t RowSetHook2(ab_Env* ev, ab_Table* other);
  virtual void SetAscending(ab_Env* ev, bool ascending);
  virtual uint32_t FindRowByValue(ab_Env* ev, const char* text, ab_column_uid column);
  // Callers without a wanted place pass pos 0, and real positions start at 1. The result is passed
  // on unchanged by AB_Table_AddRow.
  virtual uint32_t AddRow(ab_Env* ev, uint32_t rowId, uint32_t pos) = 0;
  virtual uint32_t RowAt(ab_Env* ev, uint32_t pos) = 0;
  // Must return 0 for a row that is not in the set; AB_Table_PlaceRowAt relies on that to refuse
  // such rows.
  virtual uint32_t PositionOf(ab_Env* ev, uint32_t rowId) = 0;
  virtual uint32_t CountRows(ab_Env* ev) = 0;
  virtual uint32_t GetRows(ab_Env* ev, uint32_t* out, uint32_t capacity, uint32_t start) = 0;
  virtual bool CutRow(ab_Env* ev, uint32_t rowId) = 0;
  virtual uint32_t RowSetHook11(ab_Env* ev, uint32_t a, uint32_t b) = 0;
  // This, NewSearch and SortedBy hand over a reference with the returned set. TableOverNewSet
  // releases it after the new table has taken its own, so an implementation must not return a set
  // it has not acquired for the caller.
  virtual ab_RowSet* AcquireSubSet(ab_Env* ev) = 0;
  virtual ab_RowSet* NewSearch(ab_Env* ev, const char* text, const ab_column_uid* columns) = 0;
  virtual bool CanSortBy(ab_Env* ev, ab_column_uid column) = 0;
  virtual bool SortBy(ab_Env* ev, ab_column_uid column) = 0;
  // Returns 0 for a set in no column order, which is how AB_Table_IsUnsorted tells.
  virtual ab_column_uid SortColumn(ab_Env* ev) = 0;
  virtual ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid column) = 0;

  void BindTable(ab_Env* ev, ab_Table* table);
  void ReleaseTable(ab_Env* ev);
  void SendReorderNotice(ab_Env* ev);
  ab_Table* RowSetTable() const { return mRowSet_Table; }
  bool IsAscending() const { return mRowSet_Ascending != 0; }

 protected:
  // Counted reference, null before binding and after closing. The table refers to the set in turn,
  // so one of them must be closed before either can go.
  ab_Table* mRowSet_Table = nullptr;
  ab_column_uid mRowSet_SortColumn = 0;
  uint32_t mRowSet_SortTag = 0;
  // Held as 0 or 1, because SetAscending compares it with a value normalised that way. New sets
  // start ascending.
  uint8_t mRowSet_Ascending = 1;
};

// Access to the cells behind the row ids, shared by a table and those derived from it. An id is
// therefore valid in all of them, even where their row sets differ.
class ab_RowContent : public ab_Part {
 public:
  ab_RowContent(ab_Env* ev, const ab_Usage& usage, ab_Store* store, ab_Table* table);
  void CloseObject(ab_Env* ev) override;

  virtual uint32_t FindRowByDistName(ab_Env* ev, const char* text) = 0;
  // Returns the id of a stored row that matches, or 0. CopyListMembers calls NewRow after a 0, so
  // a false 0 here would store a member twice.
  virtual uint32_t FindMatchingRow(ab_Env* ev, ab_Row* row) = 0;
  virtual uint32_t NewRow(ab_Env* ev, ab_Row* row) = 0;
  virtual bool CutRow(ab_Env* ev, uint32_t rowId) = 0;
  // Returns the id the row has in this content, which need not equal rowId in the other one.
  // AB_Table_CopyRow takes 0 as failure and adds nothing to its table.
  virtual uint32_t CopyRow(ab_Env* ev, ab_RowContent* other, uint32_t rowId) = 0;
  virtual bool ReadRowLimited(ab_Env* ev, ab_Row* row, uint32_t rowId, uint32_t maxSize) = 0;
  virtual bool ReadRow(ab_Env* ev, ab_Row* row, uint32_t rowId) = 0;
  virtual bool ResetRow(ab_Env* ev, ab_Row* row, uint32_t rowId) = 0;
  virtual bool UpdateRow(ab_Env* ev, ab_Row* row, uint32_t rowId) = 0;
  virtual uint32_t ContentHook10(ab_Env* ev, uint32_t rowId) = 0;
  virtual uint32_t CountMembers(ab_Env* ev, uint32_t rowId) = 0;
  // Like AcquireParents, returns a set with a reference for the caller, which the plain entries
  // pass to a new table. Null makes those entries return null.
  virtual ab_RowSet* AcquireChildren(ab_Env* ev, uint32_t rowId) = 0;
  virtual uint32_t ContentHook13(ab_Env* ev, uint32_t rowId) = 0;
  virtual ab_RowSet* AcquireParents(ab_Env* ev, uint32_t rowId) = 0;

  uint32_t PositionOfRow(ab_Env* ev, uint32_t rowId);
  // The members of a copied list follow it: each found again in this row
  // content or stored as a new row, and added to the new list.
  void CopyListMembers(ab_Env* ev, ab_Filter* filter, ab_RowContent* source, uint32_t sourceListId,
                       ab_Table* sourceTable, uint32_t newListId, ab_Table* table);
  // ab_Table::CloseTable releases a row content without closing it, so the content's reference on
  // its table has to be ended by this call or by closing the content.
  void ReleaseTable(ab_Env* ev);
  ab_Table* ContentTable() const { return mContent_Table; }

 protected:
  ab_Table* mContent_Table = nullptr;
};

class ab_Table : public ab_Model {
 public:
  ab_Table(ab_Env* ev, const ab_Usage& usage, uint32_t id, ab_Store* store, uint32_t kind);
  void CloseObject(ab_Env* ev) override;

  // This and the three methods below are called by the table's store view as notices arrive. The
  // flux calls are passed on only while the table is open and has views of its own.
  virtual void BeginFlux(ab_Env* ev);
  virtual void EndFlux(ab_Env* ev);
  virtual void SeeStoreChange(ab_Env* ev, const ab_Change* change);
  virtual void CloseSafely(ab_Env* ev, const ab_Change* change);

  static ab_Table* NewTopTable(ab_Env* ev, uint32_t id, ab_Store* store, uint32_t kind);
  // Check the environment after this call: a fault can come back with a closed table that still
  // needs a release.
  static ab_Table* DerivedTable(ab_Env* ev, ab_Table* parent, ab_RowSet* rowSet, uint32_t id, uint32_t kind);

  void SetDefaults(ab_Env* ev, ab_Defaults* part);
  void SetNameSet(ab_Env* ev, ab_NameSet* part);
  void SetColumnSet(ab_Env* ev, ab_ColumnSet* part);
  // Also binds the set to this table, which moves it away from any table it was bound to before.
  void SetRowSet(ab_Env* ev, ab_RowSet* part);
  void SetRowContent(ab_Env* ev, ab_RowContent* part);
  // These getters raise a fault and close the table when the part is missing. RowSetPart and
  // RowContentPart below just return null, which suits code that only wants to look.
  ab_Defaults* GetDefaults(ab_Env* ev);
  ab_NameSet* GetNameSet(ab_Env* ev);
  ab_ColumnSet* GetColumnSet(ab_Env* ev);
  ab_RowSet* GetRowSet(ab_Env* ev);
  ab_RowContent* GetRowContent(ab_Env* ev);
  bool CheckParts(ab_Env* ev) const;
  uint32_t FindRowByDistName(ab_Env* ev, const char* text);

  uint32_t Kind() const { return mTable_Kind; }
  uint8_t Flag() const { return mTable_Flag; }
  ab_RowSet* RowSetPart() const { return mTable_RowSet; }
  ab_RowContent* RowContentPart() const { return mTable_RowContent; }

 private:
  void CloseTable(ab_Env* ev);
  bool NewStoreView(ab_Env* ev, ab_Store* store);
  template <class T>
  void SetPart(ab_Env* ev, T*& field, T* part);
  template <class T>
  T* GetPart(ab_Env* ev, T* field, uint32_t fault);

  uint32_t mTable_Kind;
  // Holds a reference on the table in return; null until NewStoreView succeeds. CloseTable clears
  // it first.
  ab_TableStoreView* mTable_View = nullptr;
  ab_Defaults* mTable_Defaults = nullptr;
  ab_NameSet* mTable_NameSet = nullptr;
  ab_ColumnSet* mTable_ColumnSet = nullptr;
  // Closed together with the table, unlike the other shared parts, which are only released.
  ab_RowSet* mTable_RowSet = nullptr;
  ab_RowContent* mTable_RowContent = nullptr;
  uint8_t mTable_Flag = 0;
};

// Relays a store's notices to one table.
class ab_TableStoreView : public ab_View {
 public:
  ab_TableStoreView(ab_Env* ev, const ab_Usage& usage, ab_Store* store, ab_Table* table);
  void CloseObject(ab_Env* ev) override;
  void SeeBeginModelFlux(ab_Env* ev, ab_Model* model) override;
  void SeeEndModelFlux(ab_Env* ev, ab_Model* model) override;
  void SeeChangedModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;
  void SeeClosingModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;

 private:
  // Both pointers are counted and dropped on close, the table before the store. The view can be
  // registered only after both are set.
  ab_Store* mView_Store = nullptr;
  ab_Table* mView_Table = nullptr;
};

// Plain entries.
ab_Table* AB_Table_GetTopTable(ab_Table* table, AB_Env ev);
// These read-only entries return 0 with a fault for a null or closed table, so 0 is an answer only
// if the environment is good.
uint32_t AB_Table_GetKind(ab_Table* table, AB_Env ev);
uint32_t AB_Table_GetId(ab_Table* table, AB_Env ev);
uint32_t AB_Table_GetUsage(ab_Table* table, AB_Env ev);
uint32_t AB_Table_GetFlag(ab_Table* table, AB_Env ev);
uint32_t AB_Table_Acquire(ab_Table* table, AB_Env ev);
// Closes without releasing. The caller's reference remains and must still be given back.
void AB_Object_Close(ab_Object* object, AB_Env ev);
const char* AB_Table_NameOfColumn(ab_Table* table, AB_Env ev, ab_column_uid token);
ab_column_uid AB_Table_ColumnOfName(ab_Table* table, AB_Env ev, const char* name);
uint32_t AB_Table_GetDefaultColumns(ab_Table* table, AB_Env ev, AB_Column* out, uint32_t room, uint32_t* outCount);
ab_Row* AB_Table_NewDefaultRow(ab_Table* table, AB_Env ev);
// Takes count records with no need for a terminator, while AB_Table_NewRowWithCells has no count
// and reads up to a zero column.
ab_Row* AB_Table_NewRowFromColumns(ab_Table* table, AB_Env ev, const AB_Column* columns, uint32_t count);
ab_Row* AB_Table_NewPersonRow(ab_Table* table, AB_Env ev);
ab_Row* AB_Table_NewListRow(ab_Table* table, AB_Env ev);
ab_Row* AB_Table_NewRowWithCells(ab_Table* table, AB_Env ev, const AB_Cell* cells);
uint32_t AB_Table_FindRowByEmail(ab_Table* table, AB_Env ev, const char* email);
bool AB_Table_CanSortBy(ab_Table* table, AB_Env ev, ab_column_uid column);
bool AB_Table_CanSortByName(ab_Table* table, AB_Env ev, const char* name);
bool AB_Table_SortBy(ab_Table* table, AB_Env ev, ab_column_uid column);
bool AB_Table_SortByName(ab_Table* table, AB_Env ev, const char* name);
void AB_Table_SetAscending(ab_Table* table, AB_Env ev, bool ascending);
bool AB_Table_IsAscending(ab_Table* table, AB_Env ev);
ab_column_uid AB_Table_SortColumn(ab_Table* table, AB_Env ev);
bool AB_Table_IsUnsorted(ab_Table* table, AB_Env ev);
// The Acquire entries return a table the caller must release, or null. This one may return the
// same table it was given.
ab_Table* AB_Table_AcquireSortedBy(ab_Table* table, AB_Env ev, ab_column_uid column);
uint32_t AB_Table_FindRowByValue(ab_Table* table, AB_Env ev, const char* text, ab_column_uid column);
ab_Table* AB_Table_AcquireSearchTable(ab_Table* table, AB_Env ev, const char* text, const ab_column_uid* columns);
ab_Table* AB_Table_AcquireSubTable(ab_Table* table, AB_Env ev);
ab_Table* AB_Table_AcquireChildTable(ab_Table* table, AB_Env ev, uint32_t listRowId);
ab_Table* AB_Table_AcquireParentTable(ab_Table* table, AB_Env ev, uint32_t rowId);
uint32_t AB_Table_CountMembers(ab_Table* table, AB_Env ev, uint32_t listRowId);
uint32_t AB_Table_CountRows(ab_Table* table, AB_Env ev);
uint32_t AB_Table_RowAt(ab_Table* table, AB_Env ev, uint32_t pos);
uint32_t AB_Table_GetRows(ab_Table* table, AB_Env ev, uint32_t* out, uint32_t capacity, uint32_t start);
uint32_t AB_Table_PositionOf(ab_Table* table, AB_Env ev, uint32_t rowId);
// Adds an id to this table's set and copies no cells, so the id should already belong to the
// table's row content.
uint32_t AB_Table_AddRow(ab_Table* table, AB_Env ev, uint32_t rowId);
uint32_t AB_Table_PlaceRowAt(ab_Table* table, AB_Env ev, uint32_t rowId, uint32_t pos);
// Removes the row from this table's set only; AB_Table_DeleteRow goes to the row content instead.
bool AB_Table_CutRow(ab_Table* table, AB_Env ev, uint32_t rowId);
uint32_t AB_Table_DeleteRow(ab_Table* table, AB_Env ev, uint32_t rowId);
// Returns the id in the receiving table, which differs from rowId when the row had to be copied
// between contents.
uint32_t AB_Table_CopyRow(ab_Table* table, AB_Env ev, ab_Table* source, uint32_t rowId);
