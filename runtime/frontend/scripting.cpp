// The scripting services' table and the thin calls through it.
#include "runtime/frontend/scripting.h"

#include "runtime/frontend/slots.h"

namespace {

// Keeps a one-slot table behind lk_DefineAutoInstall, which calls the function installed last or,
// failing that, the default that returns false.
bool DefaultDefineAutoInstall(ScriptContext*, ScriptObject*) {
  FE_SlotNotInstalled("lk_DefineAutoInstall");
  return false;
}

constexpr ScriptingServices kDefaults = {DefaultDefineAutoInstall};

ScriptingServices g_services = kDefaults;

}  // namespace

void FE_InstallScriptingServices(const ScriptingServices& s) {
  // Skipping null keeps the slot callable, as the forwarder does not check it.
  if (s.defineAutoInstall) g_services.defineAutoInstall = s.defineAutoInstall;
}

void FE_ResetScriptingServices() {
  g_services = kDefaults;
  FE_ForgetSlotReports();
}

bool lk_DefineAutoInstall(ScriptContext* cx, ScriptObject* global) { return g_services.defineAutoInstall(cx, global); }
