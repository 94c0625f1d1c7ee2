// Internal to the address book's object-database store: what the store
// (abneostore.cpp) and its row sets (abneorowsets.cpp) share.
#pragma once

#include <new>
#include <utility>

#include "addrbook/model/abneostore.h"

namespace abneo {

// A new T, or none with the model's out-of-memory fault on ev.
template <class T, class... Args>
T* Make(ab_Env* ev, Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
}

constexpr NeoTag kCn = NeoTag4("cn  "), kMail = NeoTag4("mail"), kDn = NeoTag4("dn  "), kNick = NeoTag4("nick");

}  // namespace abneo

// The store's top row set, sorted by the column; none with a fault on ev.
ab_RowSet* AB_NewNeoTopRowSet(ab_Env* ev, uint32_t id, ab_NeoStore* store, ab_Table* table, ab_column_uid sort);
// The members of a mailing list's row, in list order; none with a fault.
ab_RowSet* AB_NewNeoChildRowSet(ab_Env* ev, uint32_t listRowId, ab_NeoStore* store, ab_Table* table);
