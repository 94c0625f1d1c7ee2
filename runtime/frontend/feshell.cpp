// The shell table, its defaults and the thin functions callers reach it by.
// Without the shell there is no application shell and no main loop, every
// modal wait ends at once, and nothing is saved, loaded or moved.
#include "runtime/frontend/feshell.h"

#include <cerrno>

#include "runtime/frontend/feservice.h"

namespace {

_WidgetRec* DefaultTopLevelShell() {
  FE_ReportMissingSlot("fe_TopLevelShell");
  return nullptr;
}
void DefaultMainLoopOnce() { FE_ReportMissingSlot("fe_MainLoopOnce"); }
bool DefaultExitPending() {
  FE_ReportMissingSlot("fe_ExitPending");
  return true;
}
int DefaultSaveUserPrefs() {
  FE_ReportMissingSlot("fe_SaveUserPrefs");
  return ENOSYS;
}
bool DefaultLoadURLInto(ViewContext*, URLRecord*, bool) {
  FE_ReportMissingSlot("fe_LoadURLInto");
  return false;
}
bool DefaultContextTreeActive(ViewContext*) {
  FE_ReportMissingSlot("fe_ContextTreeActive");
  return false;
}
bool DefaultBuiltinMovemail(ViewContext*, const char*, const char*) {
  FE_ReportMissingSlot("fe_BuiltinMovemail");
  return false;
}

constexpr FE_ShellOps kDefaults = {
    DefaultTopLevelShell, DefaultMainLoopOnce,      DefaultExitPending,     DefaultSaveUserPrefs,
    DefaultLoadURLInto,   DefaultContextTreeActive, DefaultBuiltinMovemail,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_TopLevelShell", "fe_MainLoopOnce",      "fe_ExitPending",     "fe_SaveUserPrefs",
    "fe_LoadURLInto",   "fe_ContextTreeActive", "fe_BuiltinMovemail",
};

constinit FE_ShellOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_ShellOps", "runtime/frontend/feshell.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallShellOps(const FE_ShellOps& ops) { FE_InstallSlots(g_ops, ops); }
void FE_ResetShellOps() { g_ops = kDefaults; }

_WidgetRec* fe_TopLevelShell() { return g_ops.topLevelShell(); }
void fe_MainLoopOnce() { g_ops.mainLoopOnce(); }
bool fe_ExitPending() { return g_ops.exitPending(); }
int fe_SaveUserPrefs() { return g_ops.saveUserPrefs(); }
bool fe_LoadURLInto(ViewContext* context, URLRecord* url, bool noRedirect) {
  return g_ops.loadURLInto(context, url, noRedirect);
}
bool fe_ContextTreeActive(ViewContext* context) { return g_ops.contextTreeActive(context); }
bool fe_BuiltinMovemail(ViewContext* context, const char* spool, const char* destination) {
  return g_ops.builtinMovemail(context, spool, destination);
}
