// The scripting services' table and the thin calls through it.
#include "runtime/frontend/fescripting.h"

#include "runtime/frontend/feservice.h"

namespace {

// Lets scripting and the preferences reach code that sits above them, through a table of three
// slots. A call forwards its arguments unchanged and returns the slot's bool, where false means
// that the thing was not done. The defaults report the missing slot and return false, so callers
// handle an absent service like an ordinary failure.
bool DefaultDefineAutoInstall(ScriptContext*, ScriptObject*) {
  FE_ReportMissingSlot("lk_DefineAutoInstall");
  return false;
}

bool DefaultShowHTMLAlert(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_ShowHTMLAlert");
  return false;
}

bool DefaultStartSoftwareInstall(ViewContext*, const char*, int32_t) {
  FE_ReportMissingSlot("FE_StartSoftwareInstall");
  return false;
}

constexpr FE_ScriptingOps kDefaults = {DefaultDefineAutoInstall, DefaultShowHTMLAlert, DefaultStartSoftwareInstall};

// In slot order.
constexpr const char* kSlotNames[] = {"lk_DefineAutoInstall", "FE_ShowHTMLAlert", "FE_StartSoftwareInstall"};

// Different files fill different slots, which works because an install leaves the slots it passes
// as null untouched.
constinit FE_ScriptingOps g_services = kDefaults;
FE_ServiceRecord g_record("FE_ScriptingOps", "runtime/frontend/fescripting.cpp", &g_services, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallScriptingOps(const FE_ScriptingOps& ops, const char* by) { FE_InstallSlots(g_services, ops, by); }

// Drops the installs of all those files at once; each must install again to be back.
void FE_ResetScriptingOps() { g_services = kDefaults; }

bool lk_DefineAutoInstall(ScriptContext* cx, ScriptObject* global) { return g_services.defineAutoInstall(cx, global); }

bool FE_ShowHTMLAlert(ViewContext* context, const char* html) { return g_services.showHTMLAlert(context, html); }

bool FE_StartSoftwareInstall(ViewContext* context, const char* address, int32_t flags) {
  return g_services.startSoftwareInstall(context, address, flags);
}
