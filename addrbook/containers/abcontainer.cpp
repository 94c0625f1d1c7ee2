// Containers over the address-book model. A container owns the environment
// of its database and checks it after every model call: a fault is a failed
// operation here, never reported further, and is cleared before the next.
// Open containers are listed in two registries; a listed container leaves
// its registry when it closes.
#include "addrbook/containers/abcontainer.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/abvcard.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/model/abneostore.h"
#include "addrbook/model/abstore.h"
#include "addrbook/model/abtable.h"
#include "charset/csdoc.h"
#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The list holds plain pointers and takes no reference of its own, so a container must be unlisted
// before it is destroyed. As a function static the list is built at its first use, independent of
// the initialization order of other globals.
std::vector<AB_DirectoryContainerInfo*>& DirectoryRegistry() {
  static std::vector<AB_DirectoryContainerInfo*> list;
  return list;
}

std::vector<AB_MListContainerInfo*>& ListRegistry() {
  static std::vector<AB_MListContainerInfo*> list;
  return list;
}

// Taking out a container that is not in the list changes nothing. An emptied list also asks for
// its storage to be let go.
template <class T>
void Unlist(std::vector<T*>& list, T* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
  if (list.empty()) list.shrink_to_fit();
}

// A null text becomes an owned empty one, so a null result here means that memory ran out.
char* Dup(const char* s) { return strdup(s ? s : ""); }
bool Empty(const char* s) { return !s || !*s; }

// Returns 0 for an id without a column, and callers test for that. The miss is remembered too,
// because looked[] and not the column value tells whether an id was resolved. Ids above
// AB_attribLast fall outside both arrays and are looked up again on each call.
ab_column_uid ColumnOf(AB_AttribID id) {
  // Fixed for the run; every cell of every row drawn asks.
  static ab_column_uid known[AB_attribLast + 1];
  static bool looked[AB_attribLast + 1];
  if (id <= AB_attribLast && looked[id]) return known[id];
  const char* name = AB_AttributeColumnName(id);
  const ab_column_uid column = name ? AB_ColumnNameToToken(name) : 0;
  if (id <= AB_attribLast) {
    known[id] = column;
    looked[id] = true;
  }
  return column;
}

// A preference that cannot be read counts as off.
bool PrefFlag(const char* name) {
  bool v = false;
  return PREF_ReadBool(name, &v) >= 0 && v;
}

// The cell text of a value by its attribute's form; empty for a null text.
std::string CellText(const AB_EntryValue& v, int16_t from, int16_t to) {
  // The switch picks the union member that is valid for the attribute; reading a numeric value
  // through the default branch would treat the number as a text pointer. AB_attribModTime has no
  // case here, which is why SetEntryAttributes and AddEntry skip it before they ask for the text.
  // ValueFromRow reads the same forms back: "t" for an entry type of 1, "f" for 0.
  switch (v.attrib) {
    case AB_attribEntryType: return v.u.number == 1 ? "t" : "f";
    case AB_attribHTMLMail: return v.u.boolValue ? "t" : "f";
    case AB_attribSecurity:
    case AB_attribUseServer:
    case AB_attribWinCSID: return std::to_string(v.u.shortValue);
    default: break;
  }
  if (Empty(v.u.string)) return "";
  // A conversion that yields null falls back to the unconverted text, so the cell is still
  // written.
  char* c = LDIR_ConvertText(from, to, v.u.string);
  std::string s = c ? c : v.u.string;
  std::free(c);
  return s;
}

// These ids have no cell to read. The display name joins them when last-name-first is on, but that
// depends on the container and is tested by the callers.
bool IsComputed(AB_AttribID a) { return a == AB_attribUnknown || a == AB_attribFullAddress || a == AB_attribVCard; }

}  // namespace

// --- AB_ContainerInfo --------------------------------------------------------

AB_ContainerInfo::AB_ContainerInfo(ViewContext* context)
    : ab_View(ab_Usage::GetHeap(), 0xFFFFFFFFu), context_(context) {
  // The preference is read once here and kept as a flag. Later changes arrive through
  // LastFirstPreferenceChanged, which also sorts again.
  if (PrefFlag("mail.addr_book.lastnamefirst")) flags_ |= AB_ContainerLastFirst;
}

// Frees the description and nothing else. The databases must be gone by now: Close hands over the
// current one and Destroy closes the parked ones.
AB_ContainerInfo::~AB_ContainerInfo() { std::free(description_); }

// Parked databases are closed here and not in the destructor, because CloseDatabase belongs to the
// derived classes and a virtual call from the base destructor would no longer reach them. A
// separate stack environment is used for the final release, since the databases' own environments
// have been let go by then.
void AB_ContainerInfo::Destroy() {
  for (AB_ContainerDB* db : retired_) {
    CloseDatabase(db);
    delete db;
  }
  retired_.clear();
  ab_Env ev(ab_Usage::GetStack());
  ReleaseObject(&ev);
}

// Takes over db: the caller must drop its pointer, as Close does, because the record is either
// deleted at once or parked in retired_.
void AB_ContainerInfo::RetireDatabase(AB_ContainerDB* db) {
  if (!db) return;
  // Inside the model's own notice its tables and store must stay: they are
  // let go when the container is destroyed.
  if (inModelNotice_) {
    retired_.push_back(db);
    return;
  }
  CloseDatabase(db);
  delete db;
}

// The flag makes RetireDatabase park the database while the model is still on the call stack. The
// extra reference keeps this container alive while Close runs, and a container that is already
// closing or closed ignores the notice.
void AB_ContainerInfo::CloseFromModel() {
  if (state_ != AB_ObjectOpen) return;
  inModelNotice_ = true;
  Acquire();
  Close();
  Release();
  inModelNotice_ = false;
}

AB_Status AB_ContainerInfo::Close() {
  // A container closed when its model went away closes once: the last
  // release then only destroys it.
  if (state_ != AB_ObjectOpen) return AB_SUCCESS;
  // The state changes before the listeners hear of it. A listener that calls back during the
  // notice gets 0 from GetEntryIDForIndex and a failure from GetChildContainers, and
  // EnsureDatabase will not open a new database.
  state_ = AB_ObjectClosing;
  AB_NotifyContainerClosing(this, this);
  if (db_) {
    RetireDatabase(db_);
    db_ = nullptr;
  }
  if ((flags_ & AB_ContainerDeleted) && IsDirectory()) {
    if (LDIR_ServerRec* s = GetDIRServer()) {
      LDIR_SetServerFlag(s, LDIR_FLAG_DELETED);
      LDIR_ReleaseServer(s);
    }
  }
  state_ = AB_ObjectClosed;
  return AB_SUCCESS;
}

// Null until an environment exists. The model calls below therefore test db_ and its table or row
// first.
AB_Env AB_ContainerInfo::Handle() const { return db_ && db_->env ? db_->env->AsHandle() : nullptr; }
// Faults stay in the environment until cleared, so a leftover one would make the next operation
// look failed. Read Faulted() before calling this; afterwards the result of the call is lost.
void AB_ContainerInfo::ForgetFaults() {
  if (db_ && db_->env) db_->env->ClearFaults();
}
bool AB_ContainerInfo::Faulted() const { return db_ && db_->env && db_->env->Bad(); }

// Gives 0 when the container has no server record. The const_cast is there because GetDIRServer is
// not a const method.
int16_t AB_ContainerInfo::StoredCharset() const {
  const LDIR_ServerRec* s = const_cast<AB_ContainerInfo*>(this)->GetDIRServer();
  return s ? s->charset : 0;
}

// Keeps its own copy, so the caller may free its text afterwards. The old text is freed first;
// passing the container's own description_ would read freed memory.
void AB_ContainerInfo::SetDescription(const char* text) {
  std::free(description_);
  description_ = text ? strdup(text) : nullptr;
}

// True means that a database record exists, not that opening it worked: the status of OpenDatabase
// is dropped and a failed open leaves db_ set with a null table. Callers must test the table
// itself. A failed open is also not tried again while db_ stays set.
bool AB_ContainerInfo::EnsureDatabase() {
  if (state_ != AB_ObjectOpen) return db_ != nullptr;
  if (!db_) {
    // db_ is set before OpenDatabase runs, because the directory version compares its argument
    // with db_ to decide whether to start an import.
    db_ = new AB_ContainerDB;
    OpenDatabase(db_);
  }
  return db_ != nullptr;
}

// Unlike the counting and lookup methods below, this and GetStore open the database when needed.
// GetNumEntries reports 0 for a container that has not been opened yet.
ab_Table* AB_ContainerInfo::GetTable() { return EnsureDatabase() ? db_->table : nullptr; }
ab_Store* AB_ContainerInfo::GetStore() { return EnsureDatabase() ? db_->store : nullptr; }

uint32_t AB_ContainerInfo::GetNumEntries() {
  if (!db_ || !db_->table) return 0;
  const uint32_t n = AB_Table_CountRows(db_->table, Handle());
  ForgetFaults();
  return n;
}

// Indexes count from 0 and table positions from 1, so index 0 asks for position 1. Entry id 0
// means no entry, and it is the answer for a closing container, an index past the end or a model
// fault.
uint32_t AB_ContainerInfo::GetEntryIDForIndex(uint32_t index) {
  if (state_ == AB_ObjectClosing || !db_ || !db_->table) return 0;
  if (index == 0xFFFFFFFFu || index >= GetNumEntries()) return 0;
  const uint32_t id = AB_Table_RowAt(db_->table, Handle(), index + 1);
  const bool bad = Faulted();
  ForgetFaults();
  return bad ? 0 : id;
}

// The reverse of GetEntryIDForIndex: position 1 gives index 0. Position 0 means that the row is
// not in the table, and it turns into 0xFFFFFFFF, as does a fault or an id of 0.
uint32_t AB_ContainerInfo::GetIndexForEntryID(uint32_t id) {
  if (!db_ || !db_->table || !id) return 0xFFFFFFFFu;
  const uint32_t pos = AB_Table_PositionOf(db_->table, Handle(), id);
  const bool bad = Faulted();
  ForgetFaults();
  return bad || pos == 0 ? 0xFFFFFFFFu : pos - 1;
}

uint32_t AB_ContainerInfo::GetNumChildContainers() {
  if (!db_ || !db_->listTable) return 0;
  const uint32_t n = AB_Table_CountRows(db_->listTable, Handle());
  ForgetFaults();
  return n;
}

// *count goes in as the room in out and comes back as the number of slots filled in. With room for
// 10 and 3 lists it returns 3; with room for 2 it returns 2.
AB_Status AB_ContainerInfo::GetChildContainers(AB_ContainerInfo** out, int32_t* count) {
  if (!count) return AB_INVALID_ARGUMENT;
  if (state_ != AB_ObjectOpen || !db_ || !db_->listTable || !out) {
    *count = 0;
    return AB_FAILURE;
  }
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(GetNumChildContainers()), *count);
  for (int32_t i = 0; i < n; ++i) {
    out[i] = nullptr;
    const uint32_t id = AB_Table_RowAt(db_->listTable, Handle(), static_cast<uint32_t>(i) + 1);
    ForgetFaults();
    // The status is not looked at, so a list that cannot be opened leaves a null slot inside the
    // counted range and callers must test each pointer. A non-null slot carries a reference that
    // the caller releases.
    if (id) AB_GetContainerForList(context_, this, id, &out[i]);
  }
  *count = n;
  return AB_SUCCESS;
}

// An entry type of 0 is a list and 1 a person. An entry that cannot be read counts as no list.
bool AB_ContainerInfo::IsMailingList(uint32_t id) {
  AB_EntryValue* v = nullptr;
  if (ReadEntryAttribute(0, id, AB_attribEntryType, &v, false) != AB_SUCCESS || !v) return false;
  const bool list = v->u.number == 0;
  AB_ReleaseEntryValues(v, 1);
  return list;
}

AB_Status AB_ContainerInfo::UpdateProperties() {
  RefreshDescription();
  RefreshDepth();
  AB_NotifyContainerAttribChange(this, this, AB_NoticeProperties, nullptr);
  return AB_SUCCESS;
}

// The record is allocated before the property is looked up, so it belongs to the caller even when
// GetProperty then reports an unknown property.
AB_Status AB_ContainerInfo::GetPropertyNew(uint32_t id, AB_ContainerPropertyValue** out) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = static_cast<AB_ContainerPropertyValue*>(std::calloc(1, sizeof(AB_ContainerPropertyValue)));
  if (!*out) return AB_OUT_OF_MEMORY;
  return GetProperty(id, *out);
}

AB_Status AB_ContainerInfo::GetProperty(uint32_t id, AB_ContainerPropertyValue* v) {
  if (!v) return AB_FAILURE;
  v->property = id;
  // Clears the whole word first, because the cases below write members of different widths and a
  // flag would otherwise leave the other bytes undefined.
  v->u.word = 0;
  switch (id) {
    case AB_propContainerType: v->u.number = GetType(); return AB_SUCCESS;
    case AB_propDescription: v->u.string = Dup(description_); return v->u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
    case AB_propNumChildren: v->u.number = static_cast<int32_t>(GetNumChildContainers()); return AB_SUCCESS;
    case AB_propDepth: v->u.number = depth_; return AB_SUCCESS;
    // The pointer is handed out without a new reference; a caller that keeps it must acquire the
    // container.
    case AB_propContainer: v->u.word = reinterpret_cast<intptr_t>(this); return AB_SUCCESS;
    // A directory of the LDAP type can be edited only while it works on its replica; the other
    // container types are editable.
    case AB_propEditable: v->u.boolValue = GetType() != AB_LDAPContainer || IsUsingReplica(); return AB_SUCCESS;
    case AB_propReplicated: {
      const LDIR_ServerRec* s = IsDirectory() ? GetDIRServer() : nullptr;
      v->u.boolValue = s && s->replication;
      return AB_SUCCESS;
    }
    case AB_propNeedsConversion: v->u.boolValue = NeedsConversion(); return AB_SUCCESS;
    default: return AB_INVALID_ATTRIBUTE;
  }
}

AB_Status AB_ContainerInfo::SetProperty(const AB_ContainerPropertyValue* v) {
  if (!v) return AB_FAILURE;
  // The description is the one property that can be set. It changes in memory here and no listener
  // is told.
  if (v->property != AB_propDescription) return AB_INVALID_ATTRIBUTE;
  SetDescription(v->u.string);
  return AB_SUCCESS;
}

char* AB_ContainerInfo::GetDescription() { return description_ ? strdup(description_) : nullptr; }

// Answers from the kind of the file on disk, so it applies only before the database is opened;
// OpenDatabase moves such a file into a new store. The cast to the directory class relies on the
// IsDirectory test above it.
bool AB_ContainerInfo::NeedsConversion() {
  if (db_ || !IsDirectory()) return false;
  auto* dir = static_cast<AB_DirectoryContainerInfo*>(this);
  char* path = dir->GetDatabaseFileName();
  if (!path) return false;
  ab_Env ev(ab_Usage::GetStack());
  const bool import = AB_Store_KindOfFile(path, &ev) == AB_FileKind_kImport;
  std::free(path);
  return import;
}

// --- columns -----------------------------------------------------------------

namespace {

// Directory attribute kind -> entry attribute.
// clang-format off
const AB_AttribID kKindAttribs[LDIR_ATTR_COUNT] = {
    AB_attribDisplayName, AB_attribGivenName, AB_attribFamilyName, AB_attribEmailAddress, AB_attribWorkPhone,
    AB_attribCompanyName, AB_attribDepartmentName, AB_attribLocality, AB_attribStreetAddress, AB_attribEmailAddress,
    AB_attribCarLicense, AB_attribBusinessCategory, AB_attribDepartmentNumber, AB_attribNotes,
    AB_attribEmployeeType, AB_attribFaxPhone, AB_attribManager, AB_attribObjectClass, AB_attribPOAddress,
    AB_attribZipCode, AB_attribSecretary, AB_attribTitle, AB_attribCustom1, AB_attribCustom1 + 1,
    AB_attribCustom1 + 2, AB_attribCustom1 + 3, AB_attribCustom5, AB_attribNickName, AB_attribCellularPhone,
    AB_attribPager, AB_attribHomePhone,
};
// clang-format on

}  // namespace

// Column 0 is the entry type and is not part of the server's own list, so column i is found at
// kinds[i - 1]: column 3 reads kinds[2]. The caller owns the record and its text.
AB_ColumnInfo* AB_ContainerInfo::GetColumnInfo(int32_t index) {
  if (index < 0 || index >= GetNumColumns()) return nullptr;
  auto* info = static_cast<AB_ColumnInfo*>(std::calloc(1, sizeof(AB_ColumnInfo)));
  if (!info) return nullptr;
  if (index == 0) {
    info->attribID = AB_attribEntryType;
    info->displayString = strdup("Type");
  } else {
    int32_t* kinds = nullptr;
    int n = 0;
    LDIR_ServerRec* s = GetDIRServer();
    if (s && LDIR_ColumnIds(s, &kinds, &n) == 0 && index - 1 < n) {
      const int32_t kind = kinds[index - 1];
      // The kind is a position in kKindAttribs, so that table must keep the order of the directory
      // attribute kinds. A kind outside it gives AB_attribUnknown, which is then never marked
      // sortable.
      info->attribID = kind >= 0 && kind < LDIR_ATTR_COUNT ? kKindAttribs[kind] : AB_attribUnknown;
      const char* label = LDIR_AttributeLabel(s, kind);
      info->displayString = strdup(label ? label : "");
    } else {
      info->displayString = strdup("");
    }
    std::free(kinds);
  }
  info->sortable = info->attribID != AB_attribUnknown && IsSortable(info->attribID);
  return info;
}

// *count is the room in out and is not changed. Unused slots are set to 0, and the first 0 marks
// the end: with room for 5 and two usable kinds the result is the entry type, two ids, 0, 0. Kinds
// outside the table are skipped and the later ids move up.
AB_Status AB_ContainerInfo::GetColumnAttribIDs(AB_AttribID* out, int32_t* count) {
  if (!out || !count || *count < 1) return AB_INVALID_ARGUMENT;
  LDIR_ServerRec* s = GetDIRServer();
  int32_t* kinds = nullptr;
  int n = 0;
  if (!s || LDIR_ColumnIds(s, &kinds, &n) != 0) return AB_FAILURE;
  out[0] = AB_attribEntryType;
  for (int32_t i = 1; i < *count; ++i) out[i] = 0;
  int32_t used = 1;
  for (int i = 0; i < n && used < *count; ++i)
    if (kinds[i] >= 0 && kinds[i] < LDIR_ATTR_COUNT) out[used++] = kKindAttribs[kinds[i]];
  std::free(kinds);
  return AB_SUCCESS;
}

// --- reading and writing entries ---------------------------------------------

AB_Status AB_ContainerInfo::ValueFromRow(uint32_t id, AB_AttribID a, int16_t from, int16_t to, bool flag,
                                         AB_EntryValue* out) {
  out->attrib = a;
  out->u.word = 0;
  // A true flag asks for the stored display name even when last-name-first is on. GetDisplayName
  // depends on it: it reads the stored name through this method and would otherwise call itself
  // without end.
  const bool computedName = a == AB_attribDisplayName && LastFirst() && !flag;
  // The helpers below reread db_->row through ReadEntryAttribute or GetEntryAttributes and so
  // overwrite the cells that the caller had loaded. For the attributes further down, the row of
  // this id must already be in db_->row.
  if (IsComputed(a) || computedName) {
    char* text = a == AB_attribFullAddress   ? GetFullAddress(id)
                 : a == AB_attribVCard       ? GetEntryText(id)
                 : a == AB_attribDisplayName ? GetDisplayName(id)
                                             : nullptr;
    if (!text) return AB_FAILURE;
    out->u.string = text;
    return AB_SUCCESS;
  }
  const ab_column_uid column = ColumnOf(a);
  if (!column) return AB_INVALID_ATTRIBUTE;
  const char* cell = db_->row->GetString(db_->env, column);
  // An empty cell is a valid value for a text but not for a number or a flag. Those take the
  // attribute's default, as does a cell that is missing altogether.
  if (!cell || (!*cell && AB_AttributeValueKind(a) != AB_ValueKind::kText)) return AB_DefaultEntryValue(a, out);
  switch (a) {
    case AB_attribEntryType: out->u.number = *cell == 't' ? 1 : 0; return AB_SUCCESS;
    case AB_attribHTMLMail: out->u.boolValue = *cell == 't'; return AB_SUCCESS;
    case AB_attribSecurity:
    case AB_attribUseServer:
    case AB_attribWinCSID: out->u.shortValue = static_cast<int16_t>(std::atoi(cell)); return AB_SUCCESS;
    // The modification time is kept as hexadecimal text: a cell of "ff" reads as 255.
    case AB_attribModTime: out->u.number = static_cast<int32_t>(std::strtoul(cell, nullptr, 16)); return AB_SUCCESS;
    default: break;
  }
  // An empty text is not converted but still returned as a heap text, so the caller can free each
  // text value the same way.
  out->u.string = *cell ? LDIR_ConvertText(from, to, cell) : strdup("");
  return out->u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
}

// *count goes in as the number of ids in attribs and comes back as the number of values made.
// Attributes that fail are left out and computed ones come last, so values do not line up with
// attribs; find them by their id, as AB_FindEntryValue does.
AB_Status AB_ContainerInfo::GetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs,
                                                       AB_EntryValue** out, uint16_t* count, bool flag) {
  if (!out || !count) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  // This test also covers a missing database: GetNumEntries gives 0 without a table, so db_ may be
  // used freely below.
  if (index == 0xFFFFFFFFu || index >= GetNumEntries()) return AB_FAILURE;
  auto* values = static_cast<AB_EntryValue*>(std::calloc(std::max<uint16_t>(*count, 1), sizeof(AB_EntryValue)));
  if (!values) return AB_OUT_OF_MEMORY;
  ab_Env* ev = db_->env;
  // The shared row still holds the cells of the last entry read and is cleared first. A row that
  // cannot be read is reported as success with no values and a null array.
  if (!db_->row || !AB_Row_ClearCells(db_->row, Handle()) || !AB_Row_ReadRowAt(db_->row, Handle(), index + 1) ||
      ev->Bad()) {
    ForgetFaults();
    std::free(values);
    *count = 0;
    return AB_SUCCESS;
  }
  const uint32_t id = AB_Table_RowAt(db_->table, Handle(), index + 1);
  int16_t stored = StoredCharset();
  // A charset stored with the entry overrides the one of the directory.
  if (const char* cs = db_->row->GetString(ev, AB_Column_kCharset); cs && *cs) stored = std::atoi(cs);
  // A charset of 0 asks for the texts in the charset they are stored in.
  const int16_t window = charset ? charset : stored;
  // Computed attributes reread the row; take the stored ones first.
  std::vector<AB_AttribID> later;
  uint16_t made = 0;
  for (uint16_t i = 0; i < *count; ++i) {
    const AB_AttribID a = attribs[i];
    if (IsComputed(a) || (a == AB_attribDisplayName && LastFirst() && !flag)) {
      later.push_back(a);
      continue;
    }
    // made moves on only after a success, so the slot of a failed attribute is used again by the
    // next one.
    if (ValueFromRow(id, a, stored, window, flag, &values[made]) == AB_SUCCESS) ++made;
  }
  for (AB_AttribID a : later)
    if (ValueFromRow(id, a, stored, window, flag, &values[made]) == AB_SUCCESS) ++made;
  ForgetFaults();
  *count = made;
  *out = values;
  return AB_SUCCESS;
}

// An unknown id becomes index 0xFFFFFFFF, which the index version answers with AB_FAILURE.
AB_Status AB_ContainerInfo::GetEntryAttributes(int16_t charset, uint32_t id, const AB_AttribID* attribs,
                                               AB_EntryValue** out, uint16_t* count, bool flag) {
  return GetEntryAttributesForIndex(charset, GetIndexForEntryID(id), attribs, out, count, flag);
}

// Reads by entry id without looking up a position. It loads the shared row anew, so cells read
// before the call are gone after it. *out is set only on success, and the caller then releases it
// as a one-record array.
AB_Status AB_ContainerInfo::ReadEntryAttribute(int16_t charset, uint32_t id, AB_AttribID a, AB_EntryValue** out,
                                               bool flag) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!db_ || !db_->row) return AB_FAILURE;
  auto* v = static_cast<AB_EntryValue*>(std::calloc(1, sizeof(AB_EntryValue)));
  if (!v) return AB_OUT_OF_MEMORY;
  AB_Status st = AB_FAILURE;
  if (AB_Row_ClearCells(db_->row, Handle()) && AB_Row_ReadTableRow(db_->row, Handle(), id) && db_->env->Good()) {
    int16_t stored = StoredCharset();
    if (const char* cs = db_->row->GetString(db_->env, AB_Column_kCharset); cs && *cs) stored = std::atoi(cs);
    st = ValueFromRow(id, a, stored, charset ? charset : stored, flag, v);
  }
  ForgetFaults();
  if (st != AB_SUCCESS) {
    std::free(v);
    return st;
  }
  *out = v;
  return AB_SUCCESS;
}

// Loads the present row first and replaces the given cells, so attributes that are not named keep
// their values when the whole row is written back. Attributes without a column are passed over
// silently.
AB_Status AB_ContainerInfo::SetEntryAttributes(ViewContext* context, uint32_t id, const AB_EntryValue* values,
                                               uint16_t count) {
  if (!db_ || !db_->row || !values) return AB_FAILURE;
  ForgetFaults();
  ab_Env* ev = db_->env;
  if (!AB_Row_ClearCells(db_->row, Handle()) || !AB_Row_ReadTableRow(db_->row, Handle(), id) || ev->Bad()) {
    ForgetFaults();
    return AB_FAILURE;
  }
  const int16_t from = AB_WindowCharsetOfContext(context);
  bool failed = false;
  for (uint16_t i = 0; i < count && !failed; ++i) {
    const ab_column_uid column = ColumnOf(values[i].attrib);
    if (!column || values[i].attrib == AB_attribModTime) continue;
    failed = !db_->row->PutString(ev, CellText(values[i], from, StoredCharset()).c_str(), column);
  }
  // The table is touched only after the cells were all accepted. A failed cell ends the loop and
  // leaves the stored entry as it was, since the changes so far exist only in db_->row.
  if (!failed) db_->row->UpdateTableRow(ev, id);
  failed = failed || ev->Bad();
  ForgetFaults();
  return failed ? AB_FAILURE : AB_SUCCESS;
}

AB_Status AB_ContainerInfo::SetEntryAttributesForIndex(ViewContext* context, uint32_t index,
                                                       const AB_EntryValue* values, uint16_t count) {
  return SetEntryAttributes(context, GetEntryIDForIndex(index), values, count);
}

AB_Status AB_ContainerInfo::AddEntry(ViewContext* context, const AB_EntryValue* values, uint16_t count,
                                     int16_t sourceCharset, uint32_t* outId, bool ask) {
  if (outId) *outId = 0;
  if (!db_) return AB_FAILURE;
  if (!db_->row) return AB_SUCCESS;
  ab_Env* ev = db_->env;
  ForgetFaults();
  // Drops the cells of the last entry read; without this they would end up in the new entry
  // wherever values does not name them.
  AB_Row_ClearCells(db_->row, Handle());
  uint32_t existing = 0;
  const AB_EntryValue* email = AB_FindEntryValue(AB_attribEmailAddress, const_cast<AB_EntryValue*>(values), count);
  // The e-mail address alone decides whether an entry exists already; names are not compared.
  if (email && !Empty(email->u.string)) existing = AB_Table_FindRowByEmail(db_->table, Handle(), email->u.string);
  ForgetFaults();
  // The question needs both a context and ask. Without them an existing entry is handled as if the
  // user had agreed.
  if (existing && context && ask) {
    std::string who;
    const AB_EntryValue* name = AB_FindEntryValue(AB_attribDisplayName, const_cast<AB_EntryValue*>(values), count);
    if (name && !Empty(name->u.string)) {
      who = name->u.string;
    } else {
      const AB_EntryValue* g = AB_FindEntryValue(AB_attribGivenName, const_cast<AB_EntryValue*>(values), count);
      const AB_EntryValue* f = AB_FindEntryValue(AB_attribFamilyName, const_cast<AB_EntryValue*>(values), count);
      char* made = nullptr;
      // Builds a name for the question when no display name was given; if that is empty too, the
      // e-mail address stands in. email cannot be null here, because existing is found only
      // through it.
      AB_MakeDisplayName(g ? g->u.string : nullptr, f ? f->u.string : nullptr, &made, true);
      who = Empty(made) ? email->u.string : made;
      std::free(made);
    }
    // The name is placed by replacement: it may hold a "%".
    std::string prompt = "An entry already exists for %s.  Would you like to replace it?";
    prompt.replace(prompt.find("%s"), 2, who);
    // A front end without a confirm operation counts as a no. The entry is then left alone, and
    // the caller gets success with the id of the existing entry.
    const bool yes = context->ops && context->ops->askConfirm && context->ops->askConfirm(context, prompt.c_str());
    if (!yes) {
      if (outId) *outId = existing;
      return AB_SUCCESS;
    }
  }
  const int16_t from = sourceCharset ? sourceCharset : StoredCharset();
  AB_Status st = AB_SUCCESS;
  for (uint16_t i = 0; i < count; ++i) {
    const ab_column_uid column = ColumnOf(values[i].attrib);
    if (!column) {
      // An attribute without a column does not stop the entry from being added. The other cells
      // are written and the caller gets AB_INVALID_ATTRIBUTE together with the new id, so the
      // status alone does not tell that nothing was stored.
      st = AB_INVALID_ATTRIBUTE;
      continue;
    }
    if (values[i].attrib == AB_attribModTime) continue;
    db_->row->PutString(ev, CellText(values[i], from, StoredCharset()).c_str(), column);
  }
  if (existing) db_->row->ResetTableRow(ev, existing);
  const uint32_t id = AB_Row_NewTableRow(db_->row, Handle(), 0);
  if (outId) *outId = ev->Good() ? id : 0;
  if (ev->Bad() && st == AB_SUCCESS) st = AB_FAILURE;
  ForgetFaults();
  return st;
}

// The base class has no entries of its own to remove and ignores the request; the personal address
// book and the mailing list replace it.
AB_Status AB_ContainerInfo::DeleteEntries(const uint32_t*, int32_t) { return AB_SUCCESS; }

// --- computed attributes -----------------------------------------------------

char* AB_ContainerInfo::GetDisplayName(uint32_t id) {
  AB_EntryValue *type = nullptr, *given = nullptr, *family = nullptr, *stored = nullptr;
  ReadEntryAttribute(0, id, AB_attribEntryType, &type, true);
  ReadEntryAttribute(0, id, AB_attribDisplayName, &stored, true);
  char* out = nullptr;
  if (type && type->u.number == 0) {
    out = Dup(stored ? stored->u.string : nullptr);
  } else {
    ReadEntryAttribute(0, id, AB_attribGivenName, &given, true);
    ReadEntryAttribute(0, id, AB_attribFamilyName, &family, true);
    if ((given && !Empty(given->u.string)) || (family && !Empty(family->u.string)))
      AB_MakeDisplayName(given ? given->u.string : nullptr, family ? family->u.string : nullptr, &out, false);
    else out = Dup(stored ? stored->u.string : nullptr);
  }
  AB_ReleaseEntryValues(type, type ? 1 : 0);
  AB_ReleaseEntryValues(given, given ? 1 : 0);
  AB_ReleaseEntryValues(family, family ? 1 : 0);
  AB_ReleaseEntryValues(stored, stored ? 1 : 0);
  return out ? out : Dup("");
}

// The name is read with true, so addresses carry the stored display name even when the panes show
// the last name first. The result is null only when there is neither a name nor an e-mail value,
// and ValueFromRow turns that into AB_FAILURE.
char* AB_ContainerInfo::GetFullAddress(uint32_t id) {
  AB_EntryValue *email = nullptr, *name = nullptr, *type = nullptr, *info = nullptr;
  ReadEntryAttribute(0, id, AB_attribEmailAddress, &email, true);
  ReadEntryAttribute(0, id, AB_attribDisplayName, &name, true);
  ReadEntryAttribute(0, id, AB_attribEntryType, &type, true);
  ReadEntryAttribute(0, id, AB_attribInfo, &info, true);
  const char* n = name ? name->u.string : nullptr;
  const char* e = email ? email->u.string : nullptr;
  char* out = nullptr;
  if (type && type->u.number == 0) {
    const char* i = info ? info->u.string : nullptr;
    // A list has no mailbox, so its info text takes that place, or its name when info is empty:
    // "Team" with info "staff" gives "Team <staff>", and without info "Team <Team>".
    const char* box = !Empty(i) ? i : !Empty(n) ? n : nullptr;
    if (box) out = Dup((std::string(n ? n : "") + " <" + box + ">").c_str());
  } else if (!Empty(e)) {
    out = MSG_JoinNameAndMailbox(n ? n : "", e);
  }
  // Reached by a person without an e-mail address, who is shown by name alone. With no name
  // either, an empty e-mail value still gives an empty text.
  if (!out && !Empty(n)) out = Dup(n);
  if (!out && e) out = Dup(e);
  AB_ReleaseEntryValues(email, email ? 1 : 0);
  AB_ReleaseEntryValues(name, name ? 1 : 0);
  AB_ReleaseEntryValues(type, type ? 1 : 0);
  AB_ReleaseEntryValues(info, info ? 1 : 0);
  return out;
}

// The model has no vCard writer for rows yet.
char* AB_ContainerInfo::GetEntryText(uint32_t id) {
  // The attributes a card carries.
  static const AB_AttribID kCard[] = {
      AB_attribDisplayName, AB_attribFamilyName,    AB_attribGivenName,   AB_attribCompanyName, AB_attribDepartmentName,
      AB_attribPOAddress,   AB_attribStreetAddress, AB_attribLocality,    AB_attribRegion,      AB_attribZipCode,
      AB_attribCountry,     AB_attribEmailAddress,  AB_attribTitle,       AB_attribWorkPhone,   AB_attribFaxPhone,
      AB_attribHomePhone,   AB_attribInfo,          AB_attribCoolAddress, AB_attribUseServer,   AB_attribHTMLMail,
      AB_attribPager,       AB_attribCellularPhone, AB_attribHomeURL};
  // The card list must not contain AB_attribVCard: reading that attribute calls this method and
  // would recurse.
  AB_EntryValue* values = nullptr;
  uint16_t count = sizeof kCard / sizeof kCard[0];
  if (GetEntryAttributes(0, id, kCard, &values, &count, false) != AB_SUCCESS) return nullptr;
  // Empty texts are no part of the card.
  uint16_t kept = 0;
  // Packs the records to the front and frees the dropped texts on the way. With texts in records 0
  // and 2 and none in 1, record 2 moves to slot 1 and kept ends at 2. Only the first kept records
  // may be used or released afterwards; the ones behind them hold stale copies of pointers.
  for (uint16_t i = 0; i < count; ++i) {
    const bool text = AB_AttributeValueKind(values[i].attrib) == AB_ValueKind::kText;
    if (text && (!values[i].u.string || !*values[i].u.string)) {
      std::free(values[i].u.string);
      continue;
    }
    values[kept++] = values[i];
  }
  char* card = nullptr;
  VCARD_FromEntryValues(values, kept, &card);
  AB_ReleaseEntryValues(values, kept);
  return card;
}

// --- sorting, type-down and search -------------------------------------------

bool AB_ContainerInfo::IsSortable(AB_AttribID a) {
  // With last-name-first on, the display name is made from several cells and has no column of its
  // own, so the family name column answers for it. SortBy makes the same swap.
  if (a == AB_attribDisplayName && LastFirst()) a = AB_attribFamilyName;
  if (!db_ || !db_->table) return false;
  const ab_column_uid column = ColumnOf(a);
  if (!column) return false;
  const bool can = AB_Table_CanSortBy(db_->table, Handle(), column);
  ForgetFaults();
  return can;
}

AB_Status AB_ContainerInfo::SortBy(AB_AttribID attrib, bool ascending) {
  // Remembers what was asked for. sortAttrib_ keeps the display name even when the family name
  // column does the sorting, so that LastFirstPreferenceChanged can tell that the order depends on
  // the preference.
  const AB_AttribID as = attrib;
  if (attrib == AB_attribDisplayName && LastFirst()) attrib = AB_attribFamilyName;
  if (IsComputed(attrib)) return AB_INVALID_ATTRIBUTE;
  if (!db_ || !db_->table) return AB_SUCCESS;
  AB_Status st = AB_SUCCESS;
  // A column that cannot be sorted is no error: the order stays as it is, and the direction below
  // is still applied.
  if (IsSortable(attrib == AB_attribFamilyName && as == AB_attribDisplayName ? as : attrib)) {
    if (AB_Table_SortBy(db_->table, Handle(), ColumnOf(attrib)) && !Faulted()) sortAttrib_ = as;
    else st = AB_FAILURE;
    ForgetFaults();
  }
  // The direction is sent to the table only when it changes, and is recorded only when the table
  // took it, so sortAscending_ keeps matching the table.
  if (ascending != sortAscending_) {
    AB_Table_SetAscending(db_->table, Handle(), ascending);
    if (!Faulted()) sortAscending_ = ascending;
    ForgetFaults();
  }
  return st;
}

void AB_ContainerInfo::LastFirstPreferenceChanged() {
  const bool now = PrefFlag("mail.addr_book.lastnamefirst");
  if (now == LastFirst()) return;
  // The flag must change before SortBy, which reads it to choose between the display name and
  // family name columns. Other sort orders do not depend on it, but the listeners are told in any
  // case because the names shown change.
  flags_ = now ? flags_ | AB_ContainerLastFirst : flags_ & ~AB_ContainerLastFirst;
  if (sortAttrib_ == AB_attribDisplayName) SortBy(AB_attribDisplayName, sortAscending_);
  AB_NotifyContainerAttribChange(this, this, AB_NoticeSortOrder, nullptr);
}

// A text without a match still succeeds and leaves the line at defaultLine, so the pane is told in
// that case too.
AB_Status AB_ContainerInfo::TypeDown(MSG_Pane* pane, const char* text, int32_t defaultLine, int32_t* outLine) {
  int32_t line = defaultLine;
  const AB_Status st = FindTypedLine(text, &line);
  if (outLine) *outLine = line;
  // The pane's window selects the line.
  if (st == AB_SUCCESS && pane) FE_NotifyPaneChange(pane, true, 17, static_cast<uintptr_t>(line));
  return st;
}

// Searches the column the table is sorted by, so typing finds family names when those give the
// order. *outLine is written only on a match, as position minus 1; an empty text succeeds and
// leaves it alone.
AB_Status AB_ContainerInfo::FindTypedLine(const char* text, int32_t* outLine) {
  if (!db_ || !db_->table) return AB_FAILURE;
  char* converted = LDIR_ConvertText(0, StoredCharset(), text ? text : "");
  if (!Empty(converted)) {
    const ab_column_uid column = AB_Table_SortColumn(db_->table, Handle());
    const uint32_t id = AB_Table_FindRowByValue(db_->table, Handle(), converted, column);
    const uint32_t pos = id ? AB_Table_PositionOf(db_->table, Handle(), id) : 0;
    if (pos && !Faulted() && outLine) *outLine = static_cast<int32_t>(pos - 1);
    ForgetFaults();
  }
  std::free(converted);
  return AB_SUCCESS;
}

// AB_INVALID_ARGUMENT also covers a container whose database is not open. On success the caller
// frees the id array.
AB_Status AB_ContainerInfo::SearchLocal(const AB_AttribID* attribs, uint16_t count, const char* text, int16_t charset,
                                        uint32_t** outIds, uint32_t* outCount) {
  if (outIds) *outIds = nullptr;
  if (outCount) *outCount = 0;
  if (!db_ || !db_->table || !text || !count || !attribs || !outIds || !outCount) return AB_INVALID_ARGUMENT;
  char* converted = LDIR_ConvertText(charset, StoredCharset(), text);
  std::vector<ab_column_uid> columns;
  for (uint16_t i = 0; i < count; ++i)
    if (ab_column_uid c = ColumnOf(attribs[i]); c && std::find(columns.begin(), columns.end(), c) == columns.end())
      columns.push_back(c);
  // The model reads the columns up to a 0, so this end mark must stay last.
  columns.push_back(0);
  ab_Table* found = AB_Table_AcquireSearchTable(db_->table, Handle(), converted ? converted : text, columns.data());
  std::free(converted);
  AB_Status st = AB_SUCCESS;
  if (found) {
    const uint32_t n = AB_Table_CountRows(found, Handle());
    // At least one element is allocated, so an empty result table gives a non-null array with a
    // count of 0. When no table comes back at all, the array is null and the status is still
    // success.
    auto* ids = static_cast<uint32_t*>(std::malloc(std::max<uint32_t>(n, 1) * sizeof(uint32_t)));
    if (!ids) {
      st = AB_OUT_OF_MEMORY;
    } else {
      uint32_t made = 0;
      // A fault ends the loop early, and the ids gathered so far are returned as the result.
      for (uint32_t pos = 1; pos <= n && !Faulted(); ++pos) ids[made++] = AB_Table_RowAt(found, Handle(), pos);
      *outIds = ids;
      *outCount = made;
    }
    AB_Object_Close(found, Handle());
    AB_Object_Release(found, Handle());
  }
  ForgetFaults();
  return st;
}

// --- model notices -----------------------------------------------------------

void AB_ContainerInfo::SeeBeginModelFlux(ab_Env*, ab_Model*) {}
void AB_ContainerInfo::SeeEndModelFlux(ab_Env*, ab_Model*) {}

void AB_ContainerInfo::SeeChangedModel(ab_Env*, ab_Model*, const ab_Change* c) {
  // Inside a batch single changes are dropped; SeeEndModelFlux sends one notice for the whole list
  // when the batch ends.
  if (!c || (db_ && db_->fluxDepth != 0)) return;
  const uint32_t k = c->mChange_Kinds;
  int32_t code = AB_NoticeAll;
  uint32_t index = 0, id = 0;
  // One change may carry several kinds, and the order of the tests decides: a change of the whole
  // list comes first, then a removal, an addition and a changed row. A kind not tested here is
  // passed on as a change of everything.
  if (k & 0x20000) {
    code = AB_NoticeAll;
  } else if (k & ab_Change_kCutRow) {
    code = AB_NoticeRemoved;
  } else if (k & (ab_Change_kAddMember | ab_Change_kAddRow)) {
    code = AB_NoticeAdded;
  } else if (k & ab_Change_kPutRow) {
    code = AB_NoticeChanged;
  }
  if (!(k & 0x20000)) {
    id = c->mChange_RowId;
    // Model positions count from 1, so position 5 becomes index 4. Without a position the index is
    // looked up by id, and is 0xFFFFFFFF when the row is no longer in the table.
    if (c->mChange_Position > 0) index = static_cast<uint32_t>(c->mChange_Position - 1);
    else index = GetIndexForEntryID(id);
  }
  AB_NotifyEntriesChanged(this, this, code, index, id, nullptr);
}

void AB_ContainerInfo::SeeClosingModel(ab_Env*, ab_Model*, const ab_Change*) {
  // The container closes with its model and stays until released.
  CloseFromModel();
}

// --- directories and personal address books ----------------------------------

AB_DirectoryContainerInfo::AB_DirectoryContainerInfo(ViewContext* context, LDIR_ServerRec* server)
    : AB_ContainerInfo(context), server_(server) {
  // Held for the container's life: the list may drop the record meanwhile.
  LDIR_AcquireServer(server_);
  // Listing happens in the constructor, so the container can be found and shared before its
  // database is open.
  RefreshDescription();
  DirectoryRegistry().push_back(this);
}

// Copies the text out of the server record; a description changed there shows up after the next
// call.
void AB_DirectoryContainerInfo::RefreshDescription() { SetDescription(server_ ? server_->description : nullptr); }

// Null when the record names no file yet; a name is given by OpenDatabase. The caller frees the
// path.
char* AB_DirectoryContainerInfo::GetDatabaseFileName() {
  if (!server_ || Empty(server_->fileName)) return nullptr;
  return LDIR_AddressBookFilePath(server_->fileName);
}

// Unlisting comes first, so AB_GetContainerForServer cannot hand out a container that is closing.
// The server record is given up after the base close, which may still ask for it. A second call
// does no harm: the flag is off, the base returns early and server_ is null.
AB_Status AB_DirectoryContainerInfo::Close() {
  if (flags_ & AB_ContainerListed) {
    Unlist(DirectoryRegistry(), this);
    flags_ &= ~AB_ContainerListed;
  }
  AB_ContainerInfo::Close();
  if (LDIR_ServerRec* s = std::exchange(server_, nullptr)) LDIR_ReleaseServer(s);
  SetDescription(nullptr);
  return AB_SUCCESS;
}

// On failure the record may be left with an environment but no table. That is a valid state which
// CloseDatabase can clean up, and callers recognize it by the null table.
AB_Status AB_DirectoryContainerInfo::OpenDatabase(AB_ContainerDB* db) {
  *db = AB_ContainerDB{};
  db->env = AB_Env_FromHandle(AB_Env_New());
  if (!db->env || !server_) return AB_FAILURE;
  // A record without a file gets a new name, saved to the preferences at once so that the next run
  // opens the same file.
  if (Empty(server_->fileName)) {
    std::free(server_->fileName);
    server_->fileName = LDIR_MakeFileName(GetType() == AB_LDAPContainer ? "ldap" : "abook");
    LDIR_StoreServerPrefs(server_);
  }
  char* path = DatabasePathFor(db);
  if (!path) return AB_FAILURE;
  int kind = AB_Store_KindOfFile(path, db->env);
  db->env->ClearFaults();
  std::string importFrom;
  // The old file is left in place as the source of the import. Its name is dropped from the record
  // before the path is asked for again, so the record no longer points at it.
  if (kind == AB_FileKind_kImport) {
    importFrom = path;
    std::free(server_->fileName);
    server_->fileName = nullptr;
    LDIR_StoreServerPrefs(server_);
    std::free(path);
    path = DatabasePathFor(db);
    if (!path) return AB_FAILURE;
  }
  // Collation and charset are fixed when the file of a personal address book is about to be
  // created. access() fails for a missing file; an existing file leaves the record as it is. After
  // an import switch, path is already the new one.
  if (GetType() == AB_PABContainer && Empty(server_->locale) && access(path, F_OK) != 0) {
    server_->charset = static_cast<int16_t>(I18N_LocaleCharset(0));
    const char* loc = std::setlocale(LC_COLLATE, nullptr);
    server_->locale = strdup(loc ? loc : "C");
    LDIR_StoreServerPrefs(server_);
  }
  // kind still describes the file first found and is not worked out again for the new path, so the
  // import kind must be accepted here as well.
  if (kind == AB_FileKind_kNative || kind == AB_FileKind_kImport) {
    AB_Env h = db->env->AsHandle();
    db->store = AB_Store_OpenStore(h, path, 0x80000, server_->locale, static_cast<uint16_t>(server_->charset));
    // A store returned together with a fault is released at once, so the steps below can rely on
    // the pointer alone.
    if (db->store && db->env->Bad()) {
      db->store->ReleaseObject(db->env);
      db->store = nullptr;
    }
    if (db->store) db->store->OpenStoreContent(db->env);
    if (db->store && db->env->Good()) db->table = db->store->AcquireTopTable(db->env);
    if (db->table) {
      if (GetType() == AB_LDAPContainer) db->store->SetNoMerge(true);
      // From here on the table reports its changes to this container. CloseDatabase must cut the
      // view again before it lets the table go.
      db->table->AddView(db->env, this);
      db->row = AB_Table_NewDefaultRow(db->table, h);
      db->listTable = AB_Table_AcquireSubTable(db->table, h);
    }
  }
  std::free(path);
  db->env->ClearFaults();
  // The older file goes into the new store, in the background when large.
  if (db->table && !importFrom.empty() && db == db_) StartImport(context_, importFrom.c_str(), true);
  return db->table ? AB_SUCCESS : AB_FAILURE;
}

// Works from the dependents inward: row, tables, store, and the environment last, because each
// call before needs it. Faults are cleared between the steps so that one failure does not spoil
// the next. Without an environment nothing was opened, as OpenDatabase makes it first.
void AB_DirectoryContainerInfo::CloseDatabase(AB_ContainerDB* db) {
  ab_Env* ev = db->env;
  if (!ev) return;
  AB_Env h = ev->AsHandle();
  if (db->row) AB_Row_Release(db->row, h);
  ev->ClearFaults();
  if (db->table) {
    // Cutting the view before the close keeps this container from being told of the closing it
    // does itself.
    if (db->table->IsOpenObject()) db->table->CutView(ev, this);
    AB_Object_Close(db->table, h);
    AB_Object_Release(db->table, h);
    ev->ClearFaults();
  }
  if (db->listTable) {
    AB_Object_Close(db->listTable, h);
    AB_Object_Release(db->listTable, h);
    ev->ClearFaults();
  }
  if (db->store) {
    // Saving must come before the content is closed. A failed save is cleared and the store closes
    // all the same.
    db->store->SaveStoreContent(ev);
    ev->ClearFaults();
    db->store->CloseStoreContent(ev);
    ev->ClearFaults();
    db->store->CloseObject(ev);
    ev->ClearFaults();
    db->store->ReleaseObject(ev);
    ev->ClearFaults();
  }
  *db = AB_ContainerDB{};
  // h was taken before the record was reset; db->env is already null at this point.
  AB_Env_Release(h);
}

AB_PABContainerInfo::AB_PABContainerInfo(ViewContext* context, LDIR_ServerRec* server)
    : AB_DirectoryContainerInfo(context, server) {}

// The result carries a new reference that the caller must release.
AB_PABContainerInfo* AB_PABContainerInfo::GetPABContainer() {
  Acquire();
  return this;
}

// Fills in the user's own card from the entry with the user's e-mail address. It does nothing when
// a card exists already, so an existing card is not overwritten.
void AB_PABContainerInfo::AdoptOwnCard() {
  if (AB_HasOwnCard()) return;
  const char* mine = FE_IdentityEmail();
  if (!mine || !*mine || !db_ || !db_->table) return;
  const uint32_t id = AB_Table_FindRowByEmail(db_->table, Handle(), mine);
  ForgetFaults();
  if (!id) return;
  if (char* card = GetEntryText(id)) {
    VCARD_SaveIdentityCard(card);
    std::free(card);
  }
}

bool AB_PABContainerInfo::IsValidEntryID(uint32_t id) { return id != 0 && GetIndexForEntryID(id) != 0xFFFFFFFFu; }

AB_Status AB_PABContainerInfo::DeleteEntries(const uint32_t* ids, int32_t count) {
  if (!db_) return AB_FAILURE;
  if (!db_->store || !ids) return AB_FAILURE;
  // From 5 entries on the cuts are wrapped in a batch, while 4 or fewer are reported one by one.
  // Begin and end must stay paired.
  const bool batch = count > 4;
  if (batch) db_->store->BeginBatch(db_->env, 100);
  for (int32_t i = 0; i < count; ++i) {
    // A row that cannot be cut is skipped: its fault is cleared, the rest go on, and the method
    // still reports success.
    AB_Table_CutRow(db_->table, Handle(), ids[i]);
    ForgetFaults();
  }
  if (batch) db_->store->EndBatch(db_->env);
  ForgetFaults();
  return AB_SUCCESS;
}

// Batches may nest, so they are counted; SeeChangedModel stays silent while the count is above 0.
void AB_PABContainerInfo::SeeBeginModelFlux(ab_Env*, ab_Model*) {
  if (db_) ++db_->fluxDepth;
}

void AB_PABContainerInfo::SeeEndModelFlux(ab_Env*, ab_Model*) {
  // An end without a counted begin is ignored, so the depth does not drop below 0. That can happen
  // when the database was opened while a batch was running.
  if (!db_ || db_->fluxDepth == 0) return;
  if (--db_->fluxDepth == 0) AB_NotifyEntriesChanged(this, this, AB_NoticeAll, 0, 0, nullptr);
}

// --- mailing lists -----------------------------------------------------------

AB_NonDirectoryContainerInfo::AB_NonDirectoryContainerInfo(ViewContext* context, AB_ContainerInfo* parent,
                                                           uint32_t listId)
    : AB_ContainerInfo(context), parent_(parent), listId_(listId) {
  // The list keeps its parent alive, since its database shares the parent's store.
  // AB_MListContainerInfo::Close gives this reference back.
  if (parent_) parent_->Acquire();
}

// A list is a row in its parent, so the parent deletes it by its id.
AB_Status AB_NonDirectoryContainerInfo::DeleteSelf() {
  return parent_ ? parent_->DeleteEntries(&listId_, 1) : AB_FAILURE;
}

// The list's name is its stored display name in the parent. When it cannot be read, the old
// description stays.
void AB_NonDirectoryContainerInfo::RefreshDescription() {
  AB_EntryValue* v = nullptr;
  if (parent_ && parent_->ReadEntryAttribute(0, listId_, AB_attribDisplayName, &v, true) == AB_SUCCESS && v) {
    SetDescription(v->u.string);
    AB_ReleaseEntryValues(v, 1);
  }
}

// One level below the parent: a parent at depth 0 puts the list at 1. A list without a readable
// parent also gets 1.
void AB_NonDirectoryContainerInfo::RefreshDepth() {
  AB_ContainerPropertyValue v{};
  depth_ = parent_ && parent_->GetProperty(AB_propDepth, &v) == AB_SUCCESS ? v.u.number + 1 : 1;
}

AB_MListContainerInfo::AB_MListContainerInfo(ViewContext* context, AB_ContainerInfo* parent, uint32_t listId)
    : AB_NonDirectoryContainerInfo(context, parent, listId) {
  // Both refreshes read through parent_, which the base constructor has set by now.
  RefreshDescription();
  RefreshDepth();
  ListRegistry().push_back(this);
}

AB_MListContainerInfo* AB_MListContainerInfo::GetMListContainer() {
  Acquire();
  return this;
}

AB_Status AB_MListContainerInfo::Close() {
  if (state_ != AB_ObjectOpen) return AB_SUCCESS;
  if (flags_ & AB_ContainerListed) {
    Unlist(ListRegistry(), this);
    flags_ &= ~AB_ContainerListed;
  }
  SetDescription(nullptr);
  AB_ContainerInfo::Close();
  // The parent is released after the base close, which lets go of the table and store taken from
  // it. Setting parent_ to null makes later calls fail cleanly, as DeleteSelf and
  // RefreshDescription test it.
  if (parent_) parent_->Release();
  parent_ = nullptr;
  return AB_SUCCESS;
}

AB_Status AB_MListContainerInfo::OpenDatabase(AB_ContainerDB* db) {
  *db = AB_ContainerDB{};
  db->env = AB_Env_FromHandle(AB_Env_New());
  if (!db->env || !parent_) return AB_FAILURE;
  // A list has no file of its own and can open only when its parent does, so the parent is opened
  // first if needed.
  parent_->EnsureDatabase();
  AB_ContainerDB* pdb = parent_->Database();
  if (!pdb || !pdb->table || !pdb->store) return AB_FAILURE;
  AB_Env h = db->env->AsHandle();
  db->store = pdb->store;
  // The store is the parent's, but the list holds its own reference and its own environment. Its
  // faults do not mix with the parent's, and CloseDatabase here has one reference to give back.
  db->store->AcquireObject(db->env);
  db->table = AB_Table_AcquireChildTable(pdb->table, h, listId_);
  if (db->table && db->env->Good()) {
    db->table->AddView(db->env, this);
    db->row = AB_Table_NewDefaultRow(db->table, h);
  }
  // Undoes a half-finished open, so a table that stays set is one that can be used. The store
  // reference stays in the record for CloseDatabase to release.
  if (db->env->Bad() && db->table) {
    db->table->CutView(db->env, this);
    AB_Object_Release(db->table, h);
    db->table = nullptr;
  }
  db->env->ClearFaults();
  return db->table ? AB_SUCCESS : AB_FAILURE;
}

void AB_MListContainerInfo::CloseDatabase(AB_ContainerDB* db) {
  ab_Env* ev = db->env;
  if (!ev) return;
  AB_Env h = ev->AsHandle();
  if (db->row) AB_Row_Release(db->row, h);
  ev->ClearFaults();
  if (db->table) {
    if (db->table->IsOpenObject()) db->table->CutView(ev, this);
    AB_Object_Close(db->table, h);
    AB_Object_Release(db->table, h);
    ev->ClearFaults();
  }
  if (db->store) {
    // The parent may have closed the content already, so saving is tried only while it is open.
    // The store is then released but not closed, because the parent and other lists may still use
    // it.
    if (db->store->IsContentOpen()) db->store->SaveStoreContent(ev);
    ev->ClearFaults();
    db->store->ReleaseObject(ev);
    ev->ClearFaults();
  }
  *db = AB_ContainerDB{};
  AB_Env_Release(h);
}

AB_Status AB_MListContainerInfo::DeleteEntries(const uint32_t* ids, int32_t count) {
  if (!db_) return AB_FAILURE;
  if (!db_->store || !ids) return AB_SUCCESS;
  const bool batch = count > 4;
  if (batch) db_->store->BeginBatch(db_->env, 100);
  for (int32_t i = 0; i < count; ++i) {
    // The table here is the child table of the list, so the cut is made there and not through the
    // parent's table.
    AB_Table_CutRow(db_->table, Handle(), ids[i]);
    ForgetFaults();
  }
  if (batch) db_->store->EndBatch(db_->env);
  ForgetFaults();
  return AB_SUCCESS;
}

// A closing notice can arrive as an ordinary change. It closes the container only when none of the
// kinds that the base method handles is set; otherwise the change is reported as usual. A null
// change gives no kinds and is ignored by the base.
void AB_MListContainerInfo::SeeChangedModel(ab_Env* ev, ab_Model* model, const ab_Change* c) {
  const uint32_t k = c ? c->mChange_Kinds : 0;
  const bool earlier = k & (0x20000 | ab_Change_kCutRow | ab_Change_kAddMember | ab_Change_kAddRow | ab_Change_kPutRow);
  if ((k & ab_Change_kClosing) && !earlier) {
    CloseFromModel();
    return;
  }
  AB_ContainerInfo::SeeChangedModel(ev, model, c);
}

// --- creation and registries -------------------------------------------------

AB_Status AB_GetContainerForServer(ViewContext* context, LDIR_ServerRec* server, AB_ContainerInfo** out) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!server) return AB_FAILURE;
  // An open container is shared, so two callers asking for one server get the same object. A
  // different record matches too when it names the same server and base. Either way the caller
  // owns one reference.
  for (AB_DirectoryContainerInfo* c : DirectoryRegistry()) {
    LDIR_ServerRec* s = c->GetDIRServer();
    if (s == server || LDIR_SameServerAndBase(s, server)) {
      c->Acquire();
      *out = c;
      return AB_SUCCESS;
    }
  }
  if (server->dirType == LDIR_DIRECTORY) {
    // A directory opens its result database when first asked.
    *out = new AB_LDAPContainerInfo(context, server);
    return AB_SUCCESS;
  }
  if (server->dirType != LDIR_PERSONAL_AB) return AB_OUT_OF_MEMORY;
  auto* c = new AB_PABContainerInfo(context, server);
  // A personal address book is opened at once so that a failure shows here. The test is on the
  // table, since the record exists even after a failed open. Release gives up the reference the
  // new container started with.
  c->EnsureDatabase();
  if (!c->Database() || !c->Database()->table) {
    c->Release();
    return AB_FAILURE;
  }
  *out = c;
  return AB_SUCCESS;
}

AB_Status AB_GetContainerForList(ViewContext* context, AB_ContainerInfo* parent, uint32_t listId,
                                 AB_ContainerInfo** out) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!parent || !listId) return AB_FAILURE;
  // A list is known by its parent and its id together, because the same id can occur under another
  // parent. The parent is compared by address.
  for (AB_MListContainerInfo* c : ListRegistry()) {
    if (c->Parent() == parent && c->ListId() == listId) {
      c->Acquire();
      *out = c;
      return AB_SUCCESS;
    }
  }
  auto* c = new AB_MListContainerInfo(context, parent, listId);
  // The constructor has listed the container and acquired the parent already, so a failed open
  // must go through Release and not merely drop the pointer.
  c->EnsureDatabase();
  if (!c->Database() || !c->Database()->table) {
    c->Release();
    return AB_FAILURE;
  }
  *out = c;
  return AB_SUCCESS;
}

// Compares addresses and never follows c, so a pointer to a container that is already gone can be
// asked about. Listed pointers are cast to AB_ContainerInfo first, because the address of that
// base part is what callers hold, and it may differ from the address of the derived object.
bool AB_IsOpenContainer(const void* c) {
  if (!c) return false;
  for (AB_DirectoryContainerInfo* d : DirectoryRegistry())
    if (static_cast<const void*>(static_cast<AB_ContainerInfo*>(d)) == c) return true;
  for (AB_MListContainerInfo* l : ListRegistry())
    if (static_cast<const void*>(static_cast<AB_ContainerInfo*>(l)) == c) return true;
  return false;
}

int32_t AB_CountOpenDirectoryContainers() { return static_cast<int32_t>(DirectoryRegistry().size()); }
int32_t AB_CountOpenListContainers() { return static_cast<int32_t>(ListRegistry().size()); }
