// The roaming table, its default (no dialog: no decision) and the thin
// function callers reach it by.
#include "runtime/frontend/feroaming.h"

#include "runtime/frontend/feservice.h"

namespace {

// Passes the conflict question through a one-slot table to the installed dialog. The answer comes
// back through the callback rather than a return value, and the default still calls it, so a
// caller waiting for its answer is not left hanging.
void DefaultShowLIConflictDialog(FE_LIAnswerFunction answer, void* closure, const char*, const char*, const char*,
                                 const char*) {
  FE_ReportMissingSlot("FE_ShowLIConflictDialog");
  // Runs before the function returns, so closure must already be usable. 2 is neither button (0 or
  // 1) and leaves bit 31 clear, so it does not read as a decision for the remaining items.
  if (answer) answer(closure, 2);
}

constexpr FE_RoamingOps kDefaults = {DefaultShowLIConflictDialog};
constexpr const char* kSlotNames[] = {"FE_ShowLIConflictDialog"};

constinit FE_RoamingOps g_services = kDefaults;
FE_ServiceRecord g_record("FE_RoamingOps", "runtime/frontend/feroaming.cpp", &g_services, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallRoamingOps(const FE_RoamingOps& ops, const char* by) { FE_InstallSlots(g_services, ops, by); }
void FE_ResetRoamingOps() { g_services = kDefaults; }

void FE_ShowLIConflictDialog(FE_LIAnswerFunction answer, void* closure, const char* title, const char* message,
                             const char* first, const char* second) {
  g_services.showLIConflictDialog(answer, closure, title, message, first, second);
}
