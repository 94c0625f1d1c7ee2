// The registry of front-end service tables and the report of a slot called
// while still holding its default.
#include "runtime/frontend/feservice.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
constinit FE_ServiceRecord* g_records = nullptr;
}

void FE_ReportMissingSlot(const char* slot) {
  std::fprintf(stderr, "corvanis: front-end slot %s is not installed\n", slot ? slot : "(unnamed)");
}

void FE_ServiceRecord::Register() {
  next = g_records;
  g_records = this;
}

const FE_ServiceRecord* FE_ServiceRecords() { return g_records; }

size_t FE_PrintDefaultSlots(FILE* out) {
  using Slot = void (*)();
  std::vector<std::string> lines;
  for (const FE_ServiceRecord* r = g_records; r; r = r->next) {
    for (size_t i = 0; i < r->slotCount; ++i) {
      const auto* live = static_cast<const unsigned char*>(r->live) + i * sizeof(Slot);
      const auto* fallback = static_cast<const unsigned char*>(r->defaults) + i * sizeof(Slot);
      if (std::memcmp(live, fallback, sizeof(Slot)) == 0) lines.push_back(std::string(r->file) + " " + r->slots[i]);
    }
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
  return lines.size();
}
