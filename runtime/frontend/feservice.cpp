// The registry of front-end service tables and the report of a slot called
// while still holding its default.
#include "runtime/frontend/feservice.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/viewcontext.h"

namespace {
// Keeps two registries, the linked list of service records and the list of view-context tables,
// and turns both into sorted text listings. Records link themselves in from their constructors,
// while installs leave notes keyed by table address and slot index. A listing walks the records,
// compares each live slot with its default and looks up the note only where they differ. The list
// head is constant-initialised, so a record constructed in another source file can link itself
// before this file's own initialisers have run.
constinit FE_ServiceRecord* g_records = nullptr;

// Installs run during static initialisation too, so the map is made on
// first use.
std::map<std::pair<const void*, size_t>, const char*>& Installers() {
  // Keyed by live table and slot index, so a later install of the same slot overwrites the earlier
  // note. The file name is held as a bare pointer and must outlive the listing, as a
  // __builtin_FILE() literal does.
  static std::map<std::pair<const void*, size_t>, const char*> installers;
  return installers;
}

struct ContextTable {
  std::string name;
  const ViewContextOps* table;
  const char* by;
};

std::vector<ContextTable>& ContextTables() {
  static std::vector<ContextTable> tables;
  return tables;
}

// The installer's file from the root of the tree: the compiler names it as
// it was given, so the part before this file's own place in the tree goes.
std::string FromRoot(const char* file) {
  static const std::string self = __FILE__;
  // The literal must match this file's place in the tree. With __FILE__ as
  // "/src/runtime/frontend/feservice.cpp" the root is "/src/", and "/src/shell/altmail.cpp"
  // becomes "shell/altmail.cpp".
  static const std::string root = self.substr(0, self.size() - std::strlen("runtime/frontend/feservice.cpp"));
  std::string path = file ? file : "(unknown)";
  if (!root.empty() && path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
  while (path.compare(0, 3, "../") == 0) path.erase(0, 3);
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  return path;
}
}  // namespace

void FE_NoteSlotInstaller(const void* live, size_t index, const char* by) { Installers()[{live, index}] = by; }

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
  // Construction order across source files is not fixed, so sorting keeps the listing the same
  // from one link to the next.
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
  return lines.size();
}

size_t FE_PrintSlotInstallers(FILE* out) {
  using Slot = void (*)();
  std::vector<std::string> lines;
  for (const FE_ServiceRecord* r = g_records; r; r = r->next) {
    for (size_t i = 0; i < r->slotCount; ++i) {
      const auto* live = static_cast<const unsigned char*>(r->live) + i * sizeof(Slot);
      const auto* fallback = static_cast<const unsigned char*>(r->defaults) + i * sizeof(Slot);
      std::string by = r->file;
      // The comparison comes before the lookup because a reset restores the default but leaves the
      // old note in the map. A changed slot with no note prints "(unknown)".
      if (std::memcmp(live, fallback, sizeof(Slot)) != 0) {
        auto found = Installers().find({r->live, i});
        by = FromRoot(found != Installers().end() ? found->second : nullptr);
      }
      lines.push_back(std::string(r->slots[i]) + " " + by);
    }
  }
  for (const ContextTable& t : ContextTables()) {
    const auto* slots = reinterpret_cast<const unsigned char*>(t.table);
    // The names array sets the count, so it must follow the table's member order, one name per
    // pointer.
    for (size_t i = 0; i < std::size(kViewContextOpsSlotNames); ++i) {
      Slot slot;
      std::memcpy(&slot, slots + i * sizeof(Slot), sizeof slot);
      lines.push_back("ViewContextOps(" + t.name + ")." + kViewContextOpsSlotNames[i] + " " +
                      (slot ? FromRoot(t.by) : std::string("none, does nothing")));
    }
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
  return lines.size();
}

void FE_RegisterContextOps(const char* name, const ViewContextOps* table, const char* by) {
  if (!name) return;
  auto& tables = ContextTables();
  // Erasing first makes one path serve both replacement and, with a null table, removal.
  std::erase_if(tables, [&](const ContextTable& t) { return t.name == name; });
  if (table) tables.push_back({name, table, by});
}
