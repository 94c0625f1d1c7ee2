// The slots of every front-end table as they are when the snapshot is
// taken, put back when it goes. A fixture that installs doubles for its own
// tests keeps one: resetting a table instead would also drop the doubles
// the binary installed at start for every test, and the tests that run
// after it in the same process would meet the defaults.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/frontend/feservice.h"

namespace cvtest {

class SlotSnapshot {
 public:
  SlotSnapshot() {
    for (const FE_ServiceRecord* r = FE_ServiceRecords(); r; r = r->next) {
      const auto* from = static_cast<const unsigned char*>(r->live);
      saved_.emplace_back(r, std::vector<unsigned char>(from, from + Size(r)));
    }
  }
  ~SlotSnapshot() { Restore(); }
  SlotSnapshot(const SlotSnapshot&) = delete;
  SlotSnapshot& operator=(const SlotSnapshot&) = delete;

  // Puts the saved slots back; the snapshot stays for another restore.
  void Restore() const {
    // The live tables are plain variables; the records only show them
    // read-only.
    for (const auto& [record, bytes] : saved_) std::memcpy(const_cast<void*>(record->live), bytes.data(), bytes.size());
  }

 private:
  static size_t Size(const FE_ServiceRecord* r) { return r->slotCount * sizeof(void (*)()); }
  std::vector<std::pair<const FE_ServiceRecord*, std::vector<unsigned char>>> saved_;
};

}  // namespace cvtest
