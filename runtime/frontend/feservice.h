// Front-end service tables: how code below the front end calls up into it.
//
// A service (timers and events, alerts and prompts, windows, mail notices,
// ...) is one struct of function pointers, `FE_<Service>Ops`, declared in its
// own header here beside the thin functions lower layers call by their usual
// names (`FE_TimerAdd`, `FE_Alert`, `fe_...`). Each thin function calls its
// slot; nothing else about the call changes. The pattern of a table:
//
//   fetimers.h    struct FE_TimerOps { uint32_t (*timerAdd)(...); ... };
//                 void FE_InstallTimerOps(const FE_TimerOps& ops,
//                                         const char* by = __builtin_FILE());
//                 void FE_ResetTimerOps();
//                 uint32_t FE_TimerAdd(...);          // the thin functions
//   fetimers.cpp  the defaults (the service's stand-ins, all in this one
//                 place), the live table (constinit, so a test's doubles may
//                 install from static initialisers), its FE_ServiceRecord,
//                 the installer and the thin functions.
//
// Every slot holds a function at all times. Until something installs it, it
// holds its default, which fails loudly: it calls FE_ReportMissingSlot with
// the public name (one line on stderr) and returns an error (0, false, null,
// a negative status), never success or Cancel. The program fills the slots
// from one list, fe_InstallFrontEndServices (shell/feservices.cpp), which its
// entry runs before a second thread exists; no static initialiser of the
// product installs anything. A test binary runs its own list of the real
// installers it needs (tests/support/wiring.cmake) early in static
// initialisation, then its doubles (FE_AtStart below) replace what they
// double: a null slot in what is installed keeps the slot's current
// function, and FE_Reset<Service>Ops puts the defaults back. Slots are read
// without a lock: install only at start-up.
//
// Each table registers an FE_ServiceRecord naming its file and slots, and
// each install notes the installing file (the caller's, by default), so the
// program can list the defaults still installed (FE_PrintDefaultSlots: the
// live stand-ins that cmake/standins.txt records) and who filled each slot
// (FE_PrintSlotInstallers). The program prints the first and exits when
// CV_LIST_DEFAULT_SLOTS is set, the second when CV_LIST_SLOT_INSTALLERS is;
// each table's header opens by naming the files that fill it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

// One line on stderr: "corvanis: front-end slot <name> is not installed".
void FE_ReportMissingSlot(const char* slot);

// A registered table: its live slots, their defaults and public names.
struct FE_ServiceRecord {
  const char* table;  // "FE_TimerOps"
  const char* file;   // the defaults' file, from the root of the tree
  const void* live;
  const void* defaults;
  const char* const* slots;  // public names, one per slot, in slot order
  size_t slotCount;
  FE_ServiceRecord* next;

  template <class Ops, size_t N>
  FE_ServiceRecord(const char* table, const char* file, const Ops* live, const Ops* defaults,
                   const char* const (&names)[N])
      : table(table), file(file), live(live), defaults(defaults), slots(names), slotCount(N), next(nullptr) {
    static_assert(N * sizeof(void (*)()) == sizeof(Ops), "one public name per slot");
    Register();
  }

 private:
  void Register();
};

// The first registered table (the rest follow through next).
const FE_ServiceRecord* FE_ServiceRecords();
// For each slot of every table still holding its default: "<file> <name>",
// one a line, sorted. The count of such slots.
size_t FE_PrintDefaultSlots(FILE* out);
// For each slot of every table: "<name> <file>", one a line, sorted, where
// file is the one whose install put the slot's function there (from the
// root of the tree) or, for a slot holding its default, the defaults' file.
// Then each slot of every registered view-context table, as
// "ViewContextOps(<table>).<slot> <file>", or "... none, does nothing" for
// a null slot. The count of lines.
size_t FE_PrintSlotInstallers(FILE* out);

// The view-context tables (runtime/viewcontext.h) have no defaults: a
// context points at one fixed table, and a null slot does nothing. The
// program registers its tables at start-up so that the listing covers them;
// by is the file that filled the table. A later registration of a name
// replaces the earlier one; a null table takes the name out.
struct ViewContextOps;
void FE_RegisterContextOps(const char* name, const ViewContextOps* table, const char* by = __builtin_FILE());

// Notes that the slot at index of the live table was filled by the file by
// (FE_InstallSlots calls it).
void FE_NoteSlotInstaller(const void* live, size_t index, const char* by);

// Copies every non-null slot of given into table, noting by as the
// installer of each. A table holds nothing but function pointers, so it is
// handled as an array of them.
template <class Ops>
void FE_InstallSlots(Ops& table, const Ops& given, const char* by) {
  using Slot = void (*)();
  static_assert(std::is_trivially_copyable_v<Ops> && sizeof(Ops) % sizeof(Slot) == 0);
  auto* to = reinterpret_cast<unsigned char*>(&table);
  const auto* from = reinterpret_cast<const unsigned char*>(&given);
  for (size_t at = 0; at < sizeof(Ops); at += sizeof(Slot)) {
    Slot slot;
    std::memcpy(&slot, from + at, sizeof slot);
    if (!slot) continue;
    std::memcpy(to + at, &slot, sizeof slot);
    FE_NoteSlotInstaller(&table, at / sizeof(Slot), by);
  }
}

// Runs an installer during static initialisation, for a test binary's
// doubles: `const FE_AtStart kDoubles([] { FE_InstallEventOps(...); });`.
// The tables are constant-initialised, so this may run before any of them.
// The binary's list of real installers runs FE_EARLY, before its doubles.
#define FE_EARLY __attribute__((init_priority(1000)))
struct FE_AtStart {
  explicit FE_AtStart(void (*install)()) { install(); }
};
