// Front-end service tables: how code below the front end calls up into it.
//
// A service (timers and events, alerts and prompts, windows, mail notices,
// ...) is one struct of function pointers, `FE_<Service>Ops`, declared in its
// own header here beside the thin functions lower layers call by their usual
// names (`FE_TimerAdd`, `FE_Alert`, `fe_...`). Each thin function calls its
// slot; nothing else about the call changes. The pattern of a table:
//
//   fetimers.h    struct FE_TimerOps { uint32_t (*timerAdd)(...); ... };
//                 void FE_InstallTimerOps(const FE_TimerOps& ops);
//                 void FE_ResetTimerOps();
//                 uint32_t FE_TimerAdd(...);          // the thin functions
//   fetimers.cpp  the defaults (the service's stand-ins, all in this one
//                 place), the live table (constinit, so installs from static
//                 initialisers are safe), its FE_ServiceRecord, the installer
//                 and the thin functions.
//
// Every slot holds a function at all times. Until something installs it, it
// holds its default, which fails loudly: it calls FE_ReportMissingSlot with
// the public name (one line on stderr) and returns an error (0, false, null,
// a negative status), never success or Cancel. The shell and the X front end
// install their slots during start-up, before a second thread exists; a test
// binary installs its doubles the same way (a null slot in what is installed
// keeps the slot's current function) and FE_Reset<Service>Ops puts the
// defaults back. Slots are read without a lock: install only at start-up.
//
// Each table registers an FE_ServiceRecord naming its file and slots, so the
// program can list the defaults still installed (FE_PrintDefaultSlots): the
// live stand-ins that cmake/standins.txt records.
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

// Copies every non-null slot of given into table. A table holds nothing but
// function pointers, so it is handled as an array of them.
template <class Ops>
void FE_InstallSlots(Ops& table, const Ops& given) {
  using Slot = void (*)();
  static_assert(std::is_trivially_copyable_v<Ops> && sizeof(Ops) % sizeof(Slot) == 0);
  auto* to = reinterpret_cast<unsigned char*>(&table);
  const auto* from = reinterpret_cast<const unsigned char*>(&given);
  for (size_t at = 0; at < sizeof(Ops); at += sizeof(Slot)) {
    Slot slot;
    std::memcpy(&slot, from + at, sizeof slot);
    if (slot) std::memcpy(to + at, &slot, sizeof slot);
  }
}

// Runs an installer during static initialisation, for a test binary's
// doubles: `const FE_AtStart kDoubles([] { FE_InstallEventOps(...); });`.
// The tables are constant-initialised, so this may run before any of them.
struct FE_AtStart {
  explicit FE_AtStart(void (*install)()) { install(); }
};
